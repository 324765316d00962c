/*
 * Exercises CShellFolderTree against folders created on the test machine's C drive. It covers
 * filling from the machine root or from a given folder, filling branches only when first needed,
 * and selecting by mouse and by path. It also covers renaming a label, which renames the folder on
 * disk, refreshing after the disk changes, and the right-click menu that opens a folder. The
 * fixture owns one tree per test, and its helpers read children by walking GetChildItem and
 * GetNextSiblingItem. Tests that need mouse positions or pixels call showData first, and message
 * boxes are checked through the texts in ShownBoxes.
 */
#include "deskfoundation/shell_folder_tree.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <filesystem>

#include "control_pictures.h"
#include "platform/testing/programs.h"
#include "test_machine.h"

namespace {

using namespace controls_test;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

class ShellFolderTreeTest : public DesktopMachineTest {
 protected:
  void SetUp() override {
    DesktopMachineTest::SetUp();
    if (HasFatalFailure()) return;
    // .hidden checks that hidden folders are listed; the file.txt written below checks that plain
    // files are not.
    for (const char* folder : {"Data/Alpha", "Data/beta", "Data/Gamma/Sub", "Data/.hidden"}) {
      std::filesystem::create_directories(m_driveC + "/" + folder);
    }
    writeHost(m_driveC + "/Data/file.txt", "not a folder");
    // A fixed size before the tree is shown keeps the item rectangles used for clicks and pictures
    // independent of any default size.
    m_tree.resize(260, 300);
  }
  // Labels of the item's direct children in tree order; empty for a branch that has not been
  // filled.
  std::vector<std::string> children(HTREEITEM item) {
    std::vector<std::string> names;
    for (HTREEITEM child = m_tree.GetChildItem(item); child; child = m_tree.GetNextSiblingItem(child)) {
      names.push_back(m_tree.GetItemText(child));
    }
    return names;
  }
  // The first direct child whose label equals the text exactly, compared case-sensitively, or null
  // when none does.
  HTREEITEM child(HTREEITEM item, const std::string& text) {
    for (HTREEITEM c = m_tree.GetChildItem(item); c; c = m_tree.GetNextSiblingItem(c)) {
      if (m_tree.GetItemText(c) == text) return c;
    }
    return nullptr;
  }
  // The tree of C:\Data, shown and opened one level; its top item.
  HTREEITEM showData() {
    m_tree.FillRoot("C:\\Data");
    m_tree.show();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_tree));
    HTREEITEM data = m_tree.GetRootItem();
    // Expands the top item so its folder children exist for the callers' child lookups.
    m_tree.Expand(data, TVE_EXPAND);
    return data;
  }
  // Edits the item's label to the text and commits it with Enter.
  void rename(HTREEITEM item, const QString& text) {
    // ASSERT in this void helper returns from rename only; the failure is still recorded against
    // the running test.
    ASSERT_TRUE(m_tree.EditLabel(item));
    auto* editor = m_tree.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The edit is committed from the event loop; then the editor goes.
    QApplication::processEvents();
    // Runs the deferred deletion of the editor, so the next rename's findChild cannot pick up the
    // previous QLineEdit.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // gtest builds a new fixture for each test, so every test starts with an empty tree.
  CShellFolderTree m_tree;
};

TEST_F(ShellFolderTreeTest, TheRootIsTheMachinesDrivesAndBranchesFillWhenFirstExpanded) {
  // Without a path, FillRoot starts at the machine: one My Computer item with no path, and one
  // child per drive.
  ASSERT_TRUE(m_tree.FillRoot());
  HTREEITEM computer = m_tree.GetRootItem();
  EXPECT_EQ(m_tree.GetItemText(computer), "My Computer");
  EXPECT_EQ(m_tree.GetItemPath(computer), "");
  EXPECT_EQ(children(computer), (std::vector<std::string>{"C:", "Z:"}));
  HTREEITEM drive = child(computer, "C:");
  EXPECT_EQ(m_tree.GetItemPath(drive), "C:\\");
  // A drive reports children before any are added; they arrive only on the first TVE_EXPAND.
  EXPECT_TRUE(m_tree.ItemHasChildren(drive));
  EXPECT_TRUE(children(drive).empty()) << "not filled before it is expanded";
  m_tree.Expand(drive, TVE_EXPAND);
  HTREEITEM data = child(drive, "Data");
  ASSERT_NE(data, nullptr);
  m_tree.Expand(data, TVE_EXPAND);
  EXPECT_EQ(children(data), (std::vector<std::string>{".hidden", "Alpha", "beta", "Gamma"}))
      << "folders only, hidden ones too, in the machine's order";
  EXPECT_TRUE(m_tree.ItemHasChildren(child(data, "Gamma")));
  // Alpha has no subfolder, so it reports no children, while Gamma's Sub makes Gamma expandable.
  EXPECT_FALSE(m_tree.ItemHasChildren(child(data, "Alpha")));
  EXPECT_EQ(m_tree.GetItemPath(child(data, "Gamma")), "C:\\Data\\Gamma");
  // Folded and opened again: filled once.
  m_tree.Expand(data, TVE_COLLAPSE);
  m_tree.Expand(data, TVE_EXPAND);
  EXPECT_EQ(children(data).size(), 4u);
  // FillRoot fails for a folder that does not exist on disk.
  EXPECT_FALSE(m_tree.FillRoot("C:\\Nowhere"));
}

TEST_F(ShellFolderTreeTest, ASelectionByMouseFillsTheItemsBranchWithoutExpandingIt) {
  HTREEITEM data = showData();
  HTREEITEM gamma = child(data, "Gamma");
  // Clicks the centre of Gamma's label; selecting fills the branch but does not expand it.
  QTest::mouseClick(m_tree.viewport(), Qt::LeftButton, {}, m_tree.GetItemParts(gamma).label.center());
  EXPECT_EQ(m_tree.GetSelectedPath(), "C:\\Data\\Gamma");
  EXPECT_EQ(children(gamma), std::vector<std::string>{"Sub"});
  // TVIS_EXPANDEDONCE is set while TVIS_EXPANDED is not, so the later Expand finds the branch
  // already filled and adds nothing.
  EXPECT_TRUE(m_tree.GetItemState(gamma, TVIS_EXPANDEDONCE));
  EXPECT_FALSE(m_tree.GetItemState(gamma, TVIS_EXPANDED));
  m_tree.Expand(gamma, TVE_EXPAND);
  EXPECT_EQ(children(gamma).size(), 1u);
  // Down to a path from the top.
  m_tree.FillRoot();
  // Path matching ignores case and a trailing backslash, and the item returned is also made the
  // selection.
  HTREEITEM sub = m_tree.SelectPath("C:\\data\\GAMMA\\Sub\\");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(m_tree.GetSelectedItem(), sub);
  EXPECT_EQ(m_tree.SelectPath("C:\\Data\\Missing"), nullptr);
  const QImage picture = Picture(&m_tree, "shell_folder_tree");
  // The label rectangle is in viewport coordinates, so it is shifted by the viewport's position
  // inside the tree to line up with the picture. More than 20 pixels near the highlight colour,
  // within a tolerance of 30, count as highlighted.
  EXPECT_GT(CountNear(picture, m_tree.GetItemParts(sub).label.translated(m_tree.viewport()->pos()),
                      GetSysColor(COLOR_HIGHLIGHT), 30),
            20)
      << "the selected folder is highlighted";
}

TEST_F(ShellFolderTreeTest, RenamingALabelRenamesTheFolderOrSaysWhyNot) {
  HTREEITEM data = showData();
  HTREEITEM gamma = child(data, "Gamma");
  // Expanding first makes Sub present, so the test can check that the renamed item's children take
  // the new path.
  m_tree.Expand(gamma, TVE_EXPAND);
  rename(gamma, "Delta");
  EXPECT_EQ(m_tree.GetItemText(gamma), "Delta");
  EXPECT_EQ(m_tree.GetItemPath(gamma), "C:\\Data\\Delta");
  EXPECT_TRUE(hostExists(m_driveC + "/Data/Delta/Sub"));
  EXPECT_FALSE(hostExists(m_driveC + "/Data/Gamma"));
  ASSERT_EQ(children(gamma), std::vector<std::string>{"Sub"});
  EXPECT_EQ(m_tree.GetItemPath(m_tree.GetChildItem(gamma)), "C:\\Data\\Delta\\Sub") << "the branch follows";
  // A successful rename shows no message box.
  EXPECT_TRUE(ShownBoxes().empty());

  // Each name must be refused with the same message, leaving Alpha unchanged both in the tree and
  // on disk.
  struct Case {
    const char* name;
    const char* why;
  } refused[] = {{"beta", "a folder of that name exists"},
                 {"..\\Escaped", "a name that leaves the folder"},
                 {"a/b", "two names"},
                 {"..", "the parent"}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.why);
    // Cleared every round, so the size check counts only the box from this rename.
    ShownBoxes().clear();
    HTREEITEM alpha = child(data, "Alpha");
    ASSERT_NE(alpha, nullptr);
    rename(alpha, c.name);
    ASSERT_EQ(ShownBoxes().size(), 1u);
    EXPECT_EQ(ShownBoxes()[0].text, "Error: Unable to rename:\n\nAlpha");
    EXPECT_EQ(m_tree.GetItemText(alpha), "Alpha");
    EXPECT_TRUE(hostExists(m_driveC + "/Data/Alpha"));
  }
  // The ..\Escaped attempt must not have created a folder at the top of the drive.
  EXPECT_FALSE(hostExists(m_driveC + "/Escaped"));
  // "My Computer" has no path: its label cannot be edited.
  m_tree.FillRoot();
  EXPECT_FALSE(m_tree.EditLabel(m_tree.GetRootItem()));
}

TEST_F(ShellFolderTreeTest, ARefreshFollowsTheDiskAndDropsAFolderThatWent) {
  m_tree.FillRoot("C:\\Data");
  HTREEITEM data = m_tree.GetRootItem();
  m_tree.Expand(data, TVE_EXPAND);
  // The disk changes after the branch was filled, so the tree still lists beta and lacks Epsilon
  // until RefreshBranch runs.
  std::filesystem::remove(m_driveC + "/Data/beta");
  std::filesystem::create_directories(m_driveC + "/Data/Epsilon");
  EXPECT_TRUE(m_tree.RefreshBranch(data));
  EXPECT_EQ(children(data), (std::vector<std::string>{".hidden", "Alpha", "Epsilon", "Gamma"}));
  HTREEITEM alpha = child(data, "Alpha");
  std::filesystem::remove(m_driveC + "/Data/Alpha");
  // Refreshing an item whose folder is gone returns false and removes the item from its parent.
  EXPECT_FALSE(m_tree.RefreshBranch(alpha));
  EXPECT_EQ(child(data, "Alpha"), nullptr);
}

TEST_F(ShellFolderTreeTest, TheRightClickMenuOpensTheFolder) {
  // A script named xdg-open goes in a private tools folder that becomes the whole PATH, so opening
  // a folder only records its argument.
  const std::string tools = m_base + "/tools";
  std::filesystem::create_directories(tools);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", tools.c_str(), 1);
  // The script writes opened.part and then renames it to opened, so WaitForFile never sees a
  // half-written file.
  ASSERT_TRUE(platform::testing::WriteFile(tools + "/xdg-open",
                                           "#!/bin/sh\nprintf '%s' \"$1\" > \"" + m_base + "/opened.part\"\n/bin/mv \"" +
                                               m_base + "/opened.part\" \"" + m_base + "/opened\"\n",
                                           0755));
  HTREEITEM data = showData();
  HTREEITEM beta = child(data, "beta");
  // Runs once the menu is open: checks that it offers one action and clicks that action.
  QTimer::singleShot(0, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[0]).center());
  });
  const QPoint at = m_tree.GetItemParts(beta).label.center();
  // The event carries the label centre in viewport coordinates and the same point in global
  // coordinates.
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, m_tree.viewport()->mapToGlobal(at));
  QApplication::sendEvent(m_tree.viewport(), &event);
  // The right-click also selects the item under it.
  EXPECT_EQ(m_tree.GetSelectedItem(), beta);
  // The script receives the folder's host path, not its C: form.
  EXPECT_EQ(platform::testing::WaitForFile(m_base + "/opened"), m_driveC + "/Data/beta");
  // Without a program to open folders the command fails and says so.
  std::filesystem::remove(tools + "/xdg-open");
  // With the script gone, InvokeCommand with 1 fails and reports the failure in a single message
  // box.
  EXPECT_FALSE(m_tree.InvokeCommand(beta, 1));
  ASSERT_EQ(ShownBoxes().size(), 1u);
  EXPECT_EQ(ShownBoxes()[0].text, "InvokeCommand failed. hr=80004005");
  ::setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
