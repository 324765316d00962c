/*
 * Tests CTaskPanel inside ConsoleWindow, a dialog built from resource template 506. Its panel and
 * caption controls are subclassed, three groups of entries are added, and entry commands go to a
 * MainWindow that records each WM_COMMAND id. Clicks go through click, which moves and clicks the
 * mouse in the panel's viewport and then pumps messages, so posted commands reach MainWindow
 * before the test reads them. The entry and caption helpers turn a hit rectangle from content
 * coordinates into viewport coordinates by subtracting the scroll value, so clicks still land
 * correctly after scrolling. Pictures are read pixel by pixel against the panel's colours, the
 * caption gradient and the icon strip.
 */
#include "deskfoundation/task_panel.h"

#include <QScrollBar>

#include <vector>

#include "control_pictures.h"
#include "deskfoundation/gradient_wnd.h"
#include "deskfoundation/message_box.h"
#include "platform/resource_dialog.h"

namespace {

using namespace controls_test;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

// Expected panel background, group body fill and caption text colour, compared with pixels read
// from the pictures.
constexpr COLORREF kPanelBack = RGB(99, 117, 214);
constexpr COLORREF kBodyFill = RGB(214, 223, 247);
constexpr COLORREF kText = RGB(33, 93, 198);

// The program's main window, which receives the entries' commands.
class MainWindow : public platform::Window {
 public:
  // Records each WM_COMMAND's wParam, which carries the clicked entry's command id, and answers
  // every message with 0.
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override {
    if (message == platform::WM_COMMAND) commands.push_back(static_cast<platform::UINT>(wParam));
    (void)lParam;
    return 0;
  }
  std::vector<platform::UINT> commands;
};

// The console's main window as far as the navigation goes (template 506):
// the task panel c1002 with the icon strip and four groups, and the caption
// bar c2028.
class ConsoleWindow : public platform::ResourceDialog {
 public:
  ConsoleWindow() : ResourceDialog(506) {
    // Attaches the panel and caption objects to controls 1002 and 2028 of the template before
    // anything is added to them.
    EXPECT_TRUE(m_panel.SubclassDlgItem(1002, this));
    EXPECT_TRUE(m_caption.SubclassDlgItem(2028, this));
    // Start and end are the same colour, so the bar is drawn flat; the picture test checks this
    // colour.
    m_caption.m_clrGradientStart = m_caption.m_clrGradientEnd = RGB(3, 21, 118);
    EXPECT_TRUE(m_panel.AddBitmap(14094));
    // AddGroup returns the group's index, which every later call takes. The flag sets whether the
    // group starts folded: Login starts open, the other two start folded.
    m_login = m_panel.AddGroup("Login", platform::FALSE);
    // After the text come the command id sent to the main window and the icon index in the strip,
    // with -1 meaning no icon.
    m_panel.AddItem(m_login, "Login", 5059, 0, 1);
    m_panel.AddItem(m_login, "Connection", 5077, 3, 2);
    m_mail = m_panel.AddGroup("Mail and Calendar", platform::TRUE);
    for (const char* text : {"Environment", "Items", "Folders", "Search", "Advanced"}) {
      // The id is 5061 plus the item count before the add, giving 5061 to 5065; Folders, the third
      // entry, gets 5063.
      m_panel.AddItem(m_mail, text, 5061 + static_cast<platform::UINT>(m_panel.GetGroup(m_mail)->GetItemCount()), 1, 0);
    }
    m_status = m_panel.AddGroup("Status", platform::TRUE);
    m_panel.AddItem(m_status, "Status", 5060, 2, 0);
    m_panel.AddItem(m_status, "Information without a picture", 5057, -1, 0);
    m_caption.SetWindowText("Login: Login");
    resize(560, 380);
    SetMainWindow(m_main.GetSafeHwnd());
  }
  // Clears the registration so commands no longer target m_main once the window is destroyed.
  ~ConsoleWindow() override { SetMainWindow(0); }
  // An entry's hit area in the panel's viewport.
  QPoint entry(int group, int index) const {
    QRect hit = m_panel.GetGroup(group)->GetItem(index)->m_rcHit;
    hit.translate(0, -m_panel.verticalScrollBar()->value());
    return hit.center();
  }
  QPoint caption(int group) const {
    QRect hit = m_panel.GetGroup(group)->GetCaptionHitRect();
    hit.translate(0, -m_panel.verticalScrollBar()->value());
    return hit.center();
  }
  void click(QPoint at) {
    QTest::mouseMove(m_panel.viewport(), at);
    // The move comes before the press, so the panel has a hover position for the click just as
    // with a real pointer.
    QTest::mouseClick(m_panel.viewport(), Qt::LeftButton, {}, at);
    platform::PumpMessages();
  }

  MainWindow m_main;
  CTaskPanel m_panel;
  CGradientWnd m_caption;
  int m_login = -1, m_mail = -1, m_status = -1;
};

TEST(TaskPanelTest, GroupsAndEntriesAreAddedByIndexAndFoldedByTheirCaptions) {
  ConsoleWindow window;
  // A group index past the end or below zero is refused, and GetGroup returns null on either side
  // of the range.
  EXPECT_FALSE(window.m_panel.AddItem(7, "x", 1, -1, 0));
  EXPECT_FALSE(window.m_panel.AddItem(-1, "x", 1, -1, 0));
  EXPECT_EQ(window.m_panel.GetGroup(-1), nullptr);
  EXPECT_EQ(window.m_panel.GetGroup(window.m_panel.GetGroupCount()), nullptr);
  EXPECT_EQ(window.m_panel.GetGroup(1)->GetItemCount(), 5);
  CTaskGroup* mail = window.m_panel.GetGroup(window.m_mail);
  // Mail starts folded, so its height is the system caption height alone.
  EXPECT_EQ(mail->GetHeight(), GetSystemMetrics(SM_CYCAPTION)) << "a folded group is its caption";
  // The argument is the wanted open state and the result tells whether the state changed. FALSE on
  // a folded group returns false, TRUE unfolds it, and FALSE then folds it again.
  EXPECT_FALSE(mail->ToggleCollapsed(platform::FALSE)) << "it is folded";
  EXPECT_TRUE(mail->ToggleCollapsed(platform::TRUE));
  // Once open, the height is the caption plus one item height for each of the five entries.
  EXPECT_EQ(mail->GetHeight(), GetSystemMetrics(SM_CYCAPTION) + 5 * CTaskPanel::GetItemHeight());
  EXPECT_TRUE(mail->ToggleCollapsed(platform::FALSE));
}

TEST(TaskPanelTest, AnEntryClickPostsItsCommandToTheMainWindowAndACaptionClickFolds) {
  ConsoleWindow window;
  Picture(&window, "task_panel_clicks");
  // Login's entry 1 is Connection, whose command is 5077.
  window.click(window.entry(window.m_login, 1));
  EXPECT_EQ(window.m_main.commands, std::vector<platform::UINT>{5077});
  // Beside an entry's text, and between the groups: nothing.
  const QPoint beside = window.entry(window.m_login, 1) + QPoint(120, 0);
  window.click(beside);
  window.click(QPoint(100, window.m_panel.GetGroup(window.m_mail)->GetCaptionHitRect().top() - 6));
  EXPECT_EQ(window.m_main.commands.size(), 1u);
  // A folded group's caption unfolds it; its entries then answer.
  window.click(window.caption(window.m_mail));
  EXPECT_FALSE(window.m_panel.GetGroup(window.m_mail)->IsCollapsed());
  Picture(&window, "task_panel_unfolded");
  // Mail's third entry, Folders, sends 5063.
  window.click(window.entry(window.m_mail, 2));
  EXPECT_EQ(window.m_main.commands, (std::vector<platform::UINT>{5077, 5063}));
  // Folded again, its entries neither draw nor react.
  const QPoint folders = window.entry(window.m_mail, 2);
  window.click(window.caption(window.m_mail));
  Picture(&window, "task_panel_folded_again");
  window.click(folders);
  EXPECT_EQ(window.m_main.commands.size(), 2u);
}

TEST(TaskPanelTest, ThePanelIsDrawnInItsOwnColoursWithCaptionsEntriesAndIcons) {
  ConsoleWindow window;
  QTest::mouseMove(window.m_panel.viewport(), window.entry(window.m_login, 0));
  const QImage before = Picture(&window, "task_panel");
  QTest::mouseMove(window.m_panel.viewport(), window.entry(window.m_login, 0));
  QApplication::processEvents();
  ASSERT_NE(window.m_panel.GetHoveredItem(), nullptr);
  EXPECT_EQ(window.m_panel.GetHoveredItem()->m_strText, "Login");
  EXPECT_EQ(window.m_panel.viewport()->cursor().shape(), Qt::BitmapCursor) << "the hand of the resources";
  const QImage picture = Picture(&window, "task_panel_hover");
  // Offset of the panel's viewport inside the window, added to every viewport point read from the
  // pictures.
  const QPoint origin = window.m_panel.viewport()->mapTo(&window, QPoint(0, 0));
  EXPECT_EQ(At(picture, origin + QPoint(3, 3)), kPanelBack);
  CTaskGroup* login = window.m_panel.GetGroup(window.m_login);
  // The reads below take Login's caption as starting 10 pixels down the viewport, and read its
  // right end 10 pixels inside the viewport's width.
  const int captionTop = 10;
  const int captionHeight = GetSystemMetrics(SM_CYCAPTION);
  const int right = window.m_panel.viewport()->width() - 10;
  // The caption: white at its left, the gradient's end colour at its right,
  // the text in the caption blue.
  EXPECT_GT(GetRValue(At(picture, origin + QPoint(14, captionTop + 4))), 250);
  // (strip 254 of 255: 255 + trunc(254 * (198 - 255) / 255) = 199, and so on)
  EXPECT_EQ(At(picture, origin + QPoint(right - 3, captionTop + captionHeight - 2)), RGB(199, 212, 248));
  // More than 10 pixels near kText, within a tolerance of 30, in the caption's text area show that
  // the title is drawn.
  EXPECT_GT(CountNear(picture, QRect(origin + QPoint(20, captionTop), QSize(60, captionHeight)), kText, 30), 10);
  // The folded/open picture at the caption's right end.
  EXPECT_GT(CountColor(picture, login->GetCaptionHitRect().translated(origin).adjusted(100, 0, 0, 0), RGB(33, 93, 198)), 5);
  // The body, with the icon of the second entry (a person) left of its text.
  const QRect connection = login->GetItem(1)->m_rcHit.translated(origin);
  // A point 30 pixels past the entry's hit rectangle is plain body fill.
  EXPECT_EQ(At(picture, connection.right() + 30, connection.center().y()), kBodyFill);
  // The icon sits in the leftmost 16 pixels of the entry's hit rectangle.
  EXPECT_GT(CountColor(picture, QRect(connection.left(), connection.top(), 16, connection.height()), RGB(230, 130, 30)), 20);
  // The hovered entry: its text in the highlight colour, its icon blended.
  const QRect hovered = login->GetItem(0)->m_rcHit.translated(origin);
  // Leaves out the 20 pixels at the left, where the icon sits, so only the text is counted.
  EXPECT_GT(CountNear(picture, hovered.adjusted(20, 0, 0, 0), GetSysColor(COLOR_HIGHLIGHT), 40), 10);
  EXPECT_EQ(CountColor(picture, QRect(hovered.left(), hovered.top(), 16, 16), RGB(40, 90, 200)), 0) << "blended";
  // The earlier picture still shows the icon in its own colour, so the colour missing from the
  // hover picture is down to the hover.
  EXPECT_GT(CountColor(before, QRect(hovered.left(), hovered.top(), 16, hovered.height()), RGB(40, 90, 200)), 10);
  // The caption bar beside it.
  EXPECT_EQ(At(picture, window.m_caption.mapTo(&window, QPoint(4, 4))), RGB(3, 21, 118));
}

TEST(TaskPanelTest, TallContentScrollsAndClicksLandOnTheEntryDrawnUnderTheMouse) {
  ConsoleWindow window;
  // At 200 pixels tall, with twelve more entries in three open groups, the content is taller than
  // the viewport.
  window.resize(560, 200);
  for (int i = 0; i < 3; ++i) {
    const int group = window.m_panel.AddGroup("Group " + std::to_string(i), platform::FALSE);
    // Command ids are 6000 plus 10 per group plus the entry, so the last group's fourth entry
    // sends 6023.
    for (int j = 0; j < 4; ++j) window.m_panel.AddItem(group, "Entry " + std::to_string(j), 6000 + i * 10 + j, j, 0);
  }
  Picture(&window, "task_panel_tall");
  // The paint done for the picture updates the bar, so events are processed before its visibility
  // is checked.
  QApplication::processEvents();
  ASSERT_TRUE(window.m_panel.verticalScrollBar()->isVisible());
  window.m_panel.verticalScrollBar()->setValue(window.m_panel.verticalScrollBar()->maximum());
  const QImage scrolled = Picture(&window, "task_panel_scrolled");
  const int last = window.m_panel.GetGroupCount() - 1;
  // entry subtracts the maximum scroll value; the asserts make sure the point lies inside the
  // viewport before the click.
  const QPoint target = window.entry(last, 3);
  ASSERT_GT(target.y(), 0);
  ASSERT_LT(target.y(), window.m_panel.viewport()->height());
  window.click(target);
  EXPECT_EQ(window.m_main.commands, std::vector<platform::UINT>{6023});
  // Folding everything makes the content short: the bar goes at the next paint.
  window.m_panel.verticalScrollBar()->setValue(0);
  // FALSE folds each group, leaving only their captions.
  for (int i = 0; i < window.m_panel.GetGroupCount(); ++i) window.m_panel.GetGroup(i)->ToggleCollapsed(platform::FALSE);
  window.m_panel.Refresh();
  Picture(&window, "task_panel_short");
  QApplication::processEvents();
  EXPECT_FALSE(window.m_panel.verticalScrollBar()->isVisible());
}

}  // namespace
