/*
 * Drives CCheckTreeCtrl inside a dialog built from a resource template and checks the check-box
 * states it keeps in each item's state image. FolderPanel fills the tree with two small branches
 * and gives every item an unchecked box. Its WidgetWindow records each message the tree sends to
 * its owner. Tests set the six state indices directly, call SetItemCheck, click or press Space,
 * and compare the indices that result. The cases show 0 as no box, 1 unchecked, 2 checked, 3
 * unchecked with a checked item below and 4 checked with a marked item below.
 */
#include "deskfoundation/check_tree_ctrl.h"

#include <QTest>

#include <map>
#include <vector>

#include "control_pictures.h"
#include "platform/resource_dialog.h"
#include "platform/resources.h"
#include "platform/widget_window.h"

namespace {

using namespace controls_test;

// Registered at namespace scope so the GUI application exists before any test constructs a widget.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

// One message as the panel's window received it, kept in arrival order so a test can check which
// item the tree reported and which tree sent it.
struct Message {
  platform::UINT message;
  platform::WPARAM wParam;
  platform::LPARAM lParam;
};

// The console's folder panel as far as the tree goes: template 501 with the
// tree c1005 and a window that records the messages it receives.
class FolderPanel : public platform::ResourceDialog {
 public:
  FolderPanel() : ResourceDialog(501) {
    // The tree control takes over the template's child 1005; every later call on m_tree depends on
    // it being attached.
    EXPECT_TRUE(m_tree.SubclassDlgItem(1005, this));
    m_states.Create(16, 16, ILC_COLOR8 | ILC_MASK, 4, 1);
    // The second argument is the image list's mask colour, so the bitmap's pure green pixels are
    // drawn transparent.
    m_states.Add(platform::LoadBitmap(7704), RGB(0, 255, 0));
    m_tree.SetImageList(&m_states, TVSIL_STATE);
    // Set after the state images are attached; with it false the control must behave as a plain
    // tree, as the last-but-one test checks.
    m_tree.m_bCheckBoxes = platform::TRUE;
    // Mailbox holds Inbox (which holds Archive) and Sent Items; Cabinet holds Projects. states()
    // and setStates() use the six handles in this order.
    m_mailbox = add("Mailbox", nullptr);
    m_inbox = add("Inbox", m_mailbox);
    m_archive = add("Archive", m_inbox);
    m_sent = add("Sent Items", m_mailbox);
    m_cabinet = add("Cabinet", nullptr);
    m_projects = add("Projects", m_cabinet);
    resize(260, 220);
  }
  // Inserts the item last under `parent` (at the root for nullptr) and gives it state image 1, the
  // unchecked box, so every item starts with a box.
  HTREEITEM add(const char* text, HTREEITEM parent) {
    HTREEITEM item = m_tree.InsertItem(text, parent);
    m_tree.SetItemState(item, INDEXTOSTATEIMAGEMASK(1), TVIS_STATEIMAGEMASK);
    return item;
  }
  // The state image index sits in bits 12 to 15 of the item state; masking and shifting by 12
  // turns INDEXTOSTATEIMAGEMASK(3), which is 0x3000, back into 3.
  int state(HTREEITEM item) const { return static_cast<int>(m_tree.GetItemState(item, TVIS_STATEIMAGEMASK) >> 12); }
  std::vector<int> states() const {
    return {state(m_mailbox), state(m_inbox), state(m_archive), state(m_sent), state(m_cabinet), state(m_projects)};
  }
  // Writes the indices straight into the items without going through the control's check logic, in
  // the order Mailbox, Inbox, Archive, Sent, Cabinet, Projects. A shorter vector leaves the
  // remaining items as they are, and at most six values fit.
  void setStates(const std::vector<int>& states) {
    HTREEITEM items[] = {m_mailbox, m_inbox, m_archive, m_sent, m_cabinet, m_projects};
    for (size_t i = 0; i < states.size(); ++i) {
      m_tree.SetItemState(items[i], INDEXTOSTATEIMAGEMASK(static_cast<platform::UINT>(states[i])), TVIS_STATEIMAGEMASK);
    }
  }
  // Centre of the item's state icon in viewport coordinates: the point a mouse click must hit to
  // reach the check box rather than the label.
  QPoint stateIconOf(HTREEITEM item) const { return m_tree.GetItemParts(item).stateIcon.center(); }

  CCheckTreeCtrl m_tree;
  CImageList m_states;
  HTREEITEM m_mailbox, m_inbox, m_archive, m_sent, m_cabinet, m_projects;
  std::vector<Message> m_messages;
  // Stands in for the owner window: every message is appended to m_messages and answered with 0.
  platform::WidgetWindow m_window{this, "FolderPanel", [this](platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
                                    m_messages.push_back({m, w, l});
                                    return platform::LRESULT{0};
                                  }};
};

TEST(CheckTreeTest, ChecksCarryToTheSubtreeAndMarkTheAncestors) {
  enum Item { Mailbox, Inbox, Archive, Sent, Cabinet, Projects };
  // before and after hold the six state indices in FolderPanel order. mode 0 checks, 1 unchecks
  // and 2 toggles; any other value must leave the tree unchanged, and SetItemCheck still returns
  // true in every case.
  struct Case {
    const char* what;
    std::vector<int> before;  // Mailbox, Inbox, Archive, Sent, Cabinet, Projects
    Item item;
    int mode;
    bool open;  // the item is expanded (all others folded)
    // Worked example: checking Archive under unchecked ancestors gives Archive 2 and both
    // ancestors 3, that is {3,3,2,1,1,1}. In the next case Inbox is already 2, so it becomes 4 and
    // the walk stops there, leaving Mailbox at 1.
    std::vector<int> after;
  } cases[] = {
      {"a leaf under unchecked ancestors marks them all", {1, 1, 1, 1, 1, 1}, Archive, 0, false, {3, 3, 2, 1, 1, 1}},
      {"the first checked ancestor becomes 4, those above stay", {1, 2, 1, 1, 1, 1}, Archive, 0, false, {1, 4, 2, 1, 1, 1}},
      {"checking a branch checks all below", {1, 1, 1, 1, 1, 1}, Mailbox, 0, false, {2, 2, 2, 2, 1, 1}},
      {"unchecking the last checked leaf walks up", {3, 3, 2, 1, 1, 1}, Archive, 1, false, {1, 1, 1, 1, 1, 1}},
      {"a sibling still checked stops the walk", {3, 3, 2, 2, 1, 1}, Archive, 1, false, {3, 1, 1, 2, 1, 1}},
      {"unchecking under a checked parent stops there", {3, 4, 2, 1, 1, 1}, Archive, 1, false, {3, 2, 1, 1, 1, 1}},
      {"toggling a folded unchecked branch checks the subtree", {1, 1, 1, 1, 1, 1}, Mailbox, 2, false, {2, 2, 2, 2, 1, 1}},
      {"toggling an open unchecked branch keeps its children", {1, 1, 1, 1, 1, 1}, Mailbox, 2, true, {2, 1, 1, 1, 1, 1}},
      {"toggling an open marked branch makes it 4", {3, 3, 2, 1, 1, 1}, Mailbox, 2, true, {4, 3, 2, 1, 1, 1}},
      {"toggling a folded marked branch checks it all", {3, 3, 2, 1, 1, 1}, Mailbox, 2, false, {2, 2, 2, 2, 1, 1}},
      {"toggling an open checked item with a marked child gives 3", {4, 2, 2, 1, 1, 1}, Mailbox, 2, true, {3, 2, 2, 1, 1, 1}},
      {"toggling an open checked item without marked children gives 1", {2, 1, 1, 1, 1, 1}, Mailbox, 2, true, {1, 1, 1, 1, 1, 1}},
      {"toggling the same item folded unchecks the subtree", {2, 2, 2, 2, 1, 1}, Mailbox, 2, false, {1, 1, 1, 1, 1, 1}},
      {"an item without a check box is not toggled", {1, 1, 1, 1, 0, 2}, Cabinet, 2, false, {1, 1, 1, 1, 0, 2}},
      {"checking an item without a check box gives it one", {1, 1, 1, 1, 0, 1}, Cabinet, 0, false, {1, 1, 1, 1, 2, 2}},
      {"unchecking one gives it an unchecked box", {1, 1, 1, 1, 0, 1}, Cabinet, 1, false, {1, 1, 1, 1, 1, 1}},
      {"another mode changes nothing", {1, 1, 1, 1, 1, 1}, Sent, 7, false, {1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new panel for each case, so no state or expansion carries over from the previous one.
    FolderPanel panel;
    panel.setStates(c.before);
    HTREEITEM items[] = {panel.m_mailbox, panel.m_inbox, panel.m_archive, panel.m_sent, panel.m_cabinet, panel.m_projects};
    // Expansion only matters when toggling: a folded branch toggles together with its whole
    // subtree, while an expanded one toggles only the item itself.
    panel.m_tree.Expand(items[c.item], c.open ? TVE_EXPAND : TVE_COLLAPSE);
    EXPECT_TRUE(panel.m_tree.SetItemCheck(items[c.item], c.mode));
    EXPECT_EQ(panel.states(), c.after);
  }
}

TEST(CheckTreeTest, IsItemCheckedAndHasMarkedChildReadTheStateImages) {
  FolderPanel panel;
  // Mailbox 4, Inbox 3, Archive 2, Sent 0 (no box). The checks below show that 2 and 4 count as
  // checked while 3 and 0 do not.
  panel.setStates({4, 3, 2, 0, 1, 1});
  EXPECT_TRUE(panel.m_tree.IsItemChecked(panel.m_mailbox));
  EXPECT_FALSE(panel.m_tree.IsItemChecked(panel.m_inbox));
  EXPECT_TRUE(panel.m_tree.IsItemChecked(panel.m_archive));
  EXPECT_FALSE(panel.m_tree.IsItemChecked(panel.m_sent));
  EXPECT_TRUE(panel.m_tree.HasMarkedChild(panel.m_mailbox)) << "Inbox is 3";
  EXPECT_FALSE(panel.m_tree.HasMarkedChild(panel.m_cabinet));
  // A null item is refused with false.
  EXPECT_FALSE(panel.m_tree.SetItemCheck(nullptr, 0));
  // With the third argument TRUE the subtree walk is skipped, so the indices read back exactly as
  // they were set.
  panel.m_tree.SetSubtreeCheck(panel.m_mailbox, platform::FALSE, platform::TRUE);
  EXPECT_EQ(panel.states(), (std::vector<int>{4, 3, 2, 0, 1, 1})) << "skip changes nothing";
}

TEST(CheckTreeTest, AClickOnTheCheckBoxTogglesWithoutSelectingAndTellsTheOwner) {
  FolderPanel panel;
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  panel.m_tree.Expand(panel.m_mailbox, TVE_EXPAND);
  panel.m_tree.setFocus();
  panel.m_tree.SelectItem(nullptr);  // a tree taking the focus selects its first item
  QWidget* viewport = panel.m_tree.viewport();
  // stateIconOf gives viewport coordinates, so the click is sent to the viewport rather than to
  // the tree widget.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, panel.stateIconOf(panel.m_sent));
  // Sent goes to 2 and its parent Mailbox to 3, the same walk that SetItemCheck performs.
  EXPECT_EQ(panel.state(panel.m_sent), 2);
  EXPECT_EQ(panel.state(panel.m_mailbox), 3);
  EXPECT_EQ(panel.m_tree.GetSelectedItem(), nullptr) << "the click does not select";
  // Exactly one notification: WM_CHECKTREE_TOGGLED with the toggled item in wParam and the tree's
  // address in lParam.
  ASSERT_EQ(panel.m_messages.size(), 1u);
  EXPECT_EQ(panel.m_messages[0].message, WM_CHECKTREE_TOGGLED);
  EXPECT_EQ(panel.m_messages[0].wParam, reinterpret_cast<platform::WPARAM>(panel.m_sent));
  EXPECT_EQ(panel.m_messages[0].lParam, reinterpret_cast<platform::LPARAM>(&panel.m_tree));
  // The check box of a folded branch: checks it all, does not expand it.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, panel.stateIconOf(panel.m_cabinet));
  EXPECT_EQ(panel.state(panel.m_projects), 2);
  EXPECT_FALSE(panel.m_tree.GetItemState(panel.m_cabinet, TVIS_EXPANDED));
  // A click on the label selects as in any tree and toggles nothing.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, panel.m_tree.GetItemParts(panel.m_inbox).label.center());
  EXPECT_EQ(panel.m_tree.GetSelectedItem(), panel.m_inbox);
  EXPECT_EQ(panel.state(panel.m_inbox), 1);
  // Still two messages, so the click on the label sent none.
  EXPECT_EQ(panel.m_messages.size(), 2u);
}

TEST(CheckTreeTest, SpaceTogglesTheSelectedItemAndWithoutOneStillTellsTheOwner) {
  FolderPanel panel;
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  panel.m_tree.setFocus();
  // The selection is cleared because taking the focus selected the first item.
  panel.m_tree.SelectItem(nullptr);
  QTest::keyClick(&panel.m_tree, Qt::Key_Space);
  ASSERT_EQ(panel.m_messages.size(), 1u);
  // Space with no selected item toggles nothing, yet the owner is still notified, with a null
  // item.
  EXPECT_EQ(panel.m_messages[0].wParam, 0u) << "no item was selected";
  panel.m_tree.SelectItem(panel.m_archive);
  QTest::keyClick(&panel.m_tree, Qt::Key_Space);
  // Same result as SetItemCheck(Archive, 0): Archive 2 and both of its ancestors 3.
  EXPECT_EQ(panel.states(), (std::vector<int>{3, 3, 2, 1, 1, 1}));
  ASSERT_EQ(panel.m_messages.size(), 2u);
  EXPECT_EQ(panel.m_messages[1].wParam, reinterpret_cast<platform::WPARAM>(panel.m_archive));
  // A second Space unchecks Archive; with no other checked item left, the walk resets both
  // ancestors to 1.
  QTest::keyClick(&panel.m_tree, Qt::Key_Space);
  EXPECT_EQ(panel.states(), (std::vector<int>{1, 1, 1, 1, 1, 1}));
}

TEST(CheckTreeTest, WithoutCheckBoxesItIsAPlainTree) {
  FolderPanel panel;
  // Switched off after the constructor gave every item state image 1, so the boxes are still set
  // but clicks and keys must not treat them as check boxes.
  panel.m_tree.m_bCheckBoxes = platform::FALSE;
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  EXPECT_FALSE(panel.m_tree.SetItemCheck(panel.m_mailbox, 0));
  QTest::mouseClick(panel.m_tree.viewport(), Qt::LeftButton, {}, panel.stateIconOf(panel.m_cabinet));
  EXPECT_EQ(panel.m_tree.GetSelectedItem(), panel.m_cabinet) << "the click selects as in any tree";
  panel.m_tree.setFocus();
  QTest::keyClick(&panel.m_tree, Qt::Key_Space);
  // Nothing was toggled and the owner received no message.
  EXPECT_EQ(panel.states(), (std::vector<int>{1, 1, 1, 1, 1, 1}));
  EXPECT_TRUE(panel.m_messages.empty());
}

TEST(CheckTreeTest, TheCheckBoxesAreDrawnFromTheStateImagesBeforeTheLabels) {
  FolderPanel panel;
  panel.m_tree.Expand(panel.m_mailbox, TVE_EXPAND);
  panel.m_tree.Expand(panel.m_inbox, TVE_EXPAND);
  // Checking Archive marks Inbox and Mailbox with 3; checking Cabinet also checks Projects, which
  // stays hidden under the folded branch.
  panel.m_tree.SetItemCheck(panel.m_archive, 0);
  panel.m_tree.SetItemCheck(panel.m_cabinet, 0);
  const QImage picture = Picture(&panel, "check_tree");
  // GetItemParts rectangles are in viewport coordinates; translating them by the viewport's offset
  // inside the panel puts them into the picture's coordinates.
  const QPoint origin = panel.m_tree.viewport()->mapTo(&panel, QPoint(0, 0));
  const COLORREF tick = RGB(33, 161, 33);
  const COLORREF mark = RGB(90, 90, 200);
  auto icon = [&](HTREEITEM item) { return panel.m_tree.GetItemParts(item).stateIcon.translated(origin); };
  // Archive and Cabinet are 2 and must show the tick colour, Sent is 1 and shows none of it, and
  // Mailbox is 3 and shows the mark colour.
  EXPECT_GT(CountColor(picture, icon(panel.m_archive), tick), 8) << "checked";
  EXPECT_EQ(CountColor(picture, icon(panel.m_sent), tick), 0) << "unchecked";
  EXPECT_GT(CountColor(picture, icon(panel.m_mailbox), mark), 8) << "unchecked with a checked item below";
  EXPECT_GT(CountColor(picture, icon(panel.m_cabinet), tick), 8);
  // The label follows the check box.
  const QRect label = panel.m_tree.GetItemParts(panel.m_archive).label.translated(origin);
  // The label's left edge lies at or past the icon's right edge, so the box is drawn before the
  // text.
  EXPECT_GE(label.left(), icon(panel.m_archive).right());
  EXPECT_GT(CountNear(picture, label, RGB(0, 0, 0), 90), 10) << "the label is drawn there";
  // Every state image has its own look.
  EXPECT_EQ(At(picture, icon(panel.m_sent).center()), RGB(255, 255, 255));
}

}  // namespace
