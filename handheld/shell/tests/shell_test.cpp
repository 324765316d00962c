// The handheld shell: the screen window's bands and directory entry, menu
// bars from resources asking their target, full-screen dialogs, the input
// panel and tap-and-hold.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <string>

#include <map>
#include <vector>

#include "pdashell/command_target.h"
#include "pdashell/input_panel.h"
#include "pdashell/menu_bar.h"
#include "pdashell/popup_menu.h"
#include "pdashell/screen.h"
#include "pdashell/screen_box.h"
#include "pdashell/screen_keeper.h"
#include "pdashell/shell_dialog.h"
#include "pdashell/tap_and_hold.h"
#include "platform/machine.h"
#include "handheld_machine.h"
#include "platform/testing/qt_app.h"
#include "platform/messagebox.h"
#include "platform/window_directory.h"

namespace platform {
namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testing::GuiAppEnvironment);

// Records commands; handles the ids it is told about.
class RecordingTarget : public CommandTarget {
 public:
  bool OnCommand(UINT id) override {
    if (!m_states.count(id)) return false;
    m_given.push_back(id);
    return true;
  }
  bool OnUpdateCommand(UINT id, CommandState& state) override {
    const auto found = m_states.find(id);
    if (found == m_states.end()) return false;
    state = found->second;
    return true;
  }
  std::map<UINT, CommandState> m_states;
  std::vector<UINT> m_given;
};

class ShellTest : public HandheldMachineTest {
 protected:
  void TearDown() override {
    SipShowIM(SIPF_OFF);
    HandheldMachineTest::TearDown();
  }
  // A picture of the screen for a person to look at ($KV_PNG_DIR).
  static void savePicture(const char* name) {
    const char* folder = std::getenv("KV_PNG_DIR");
    if (folder && *folder) GrabHandheldScreen().save(QString::fromLocal8Bit(folder) + "/" + name);
  }
  static bool onScreen(const QWidget* window) {
    const bool inside = HandheldScreenRect().contains(window->geometry());
    if (!inside) ADD_FAILURE() << "at " << window->x() << "," << window->y() << " " << window->width() << "x" << window->height();
    return inside;
  }
  // A child's rectangle in global coordinates.
  static QRect globalRect(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }
  // Where two pictures of the same size differ in colour outside `skip`:
  // "" when nowhere, else the number of pixels and the first of them.
  static std::string differences(const QImage& a, const QImage& b, const QRect& skip = {}) {
    if (a.size() != b.size()) return "sizes differ";
    int count = 0;
    QPoint first;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        if (skip.contains(x, y) || (a.pixel(x, y) & 0xFFFFFF) == (b.pixel(x, y) & 0xFFFFFF)) continue;
        if (count++ == 0) first = QPoint(x, y);
      }
    }
    if (count == 0) return {};
    return std::to_string(count) + " pixels from " + std::to_string(first.x()) + "," + std::to_string(first.y());
  }
};

TEST_F(ShellTest, ScreenWindowHasThreeBandsAndIsFoundByTitleBeforeItShows) {
  ScreenWindow window("TestFrame");
  window.SetTitle(QStringLiteral("pdaclient"));
  // Found by exact title (as another program looks for it) before it shows.
  EXPECT_EQ(FindWindow(u"", u"pdaclient"), window.GetSafeHwnd());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.size(), QSize(240, 320));
  EXPECT_EQ(window.Strip()->geometry(), QRect(0, 0, 240, 26));
  EXPECT_EQ(window.WorkArea()->geometry(), QRect(0, 26, 240, 268));
  EXPECT_EQ(window.GetMenuBar()->geometry(), QRect(0, 294, 240, 26));
  EXPECT_EQ(window.Strip()->Title(), QStringLiteral("pdaclient"));

  RecordingTarget target;
  target.m_states[32808] = CommandState{};
  window.SetCommandTarget(&target);
  EXPECT_FALSE(window.Strip()->TriggerAction());  // no exit action yet
  window.SetExitCommand(32808);
  EXPECT_TRUE(window.Strip()->TriggerAction());
  EXPECT_EQ(target.m_given, std::vector<UINT>{32808});
}

TEST_F(ShellTest, MenuBarAsksTheTargetAndDisablesCommandsNobodyHandles) {
  MenuBar bar;
  RecordingTarget target;
  target.m_states[101] = CommandState{};
  target.m_states[103] = CommandState{true, true};
  target.m_states[201] = CommandState{false, std::nullopt};
  target.m_states[202] = CommandState{};
  bar.SetCommandTarget(&target);
  ASSERT_TRUE(bar.LoadContents(200, {300}));
  EXPECT_EQ(bar.MenuButtonCount(), 2);
  EXPECT_EQ(bar.MenuButton(0)->text(), QStringLiteral("New"));
  // 104 has no handler: its text button is disabled.
  EXPECT_FALSE(bar.MenuButton(1)->isEnabled());
  ASSERT_NE(bar.CommandButton(201), nullptr);
  EXPECT_FALSE(bar.CommandButton(201)->isEnabled());
  EXPECT_TRUE(bar.CommandButton(202)->isEnabled());

  QMenu* popup = bar.OpenPopup(0);
  ASSERT_NE(popup, nullptr);
  auto entry = [popup](const char* name) { return popup->findChild<QAction*>(QString::fromLatin1(name)); };
  ASSERT_NE(entry("c101"), nullptr);
  EXPECT_TRUE(entry("c101")->isEnabled());
  EXPECT_FALSE(entry("c102")->isEnabled());
  ASSERT_NE(entry("c103"), nullptr);
  EXPECT_TRUE(entry("c103")->isChecked());
  EXPECT_EQ(bar.OpenPopup(1), nullptr);  // a command, not a pop-up

  // A chosen entry reaches the target once the pop-up has gone.
  entry("c101")->trigger();
  EXPECT_TRUE(target.m_given.empty());
  EXPECT_TRUE(QTest::qWaitFor([&target] { return !target.m_given.empty(); }, 5000));
  EXPECT_EQ(target.m_given, std::vector<UINT>{101});
  popup->close();

  // A disabled command is not given.
  EXPECT_FALSE(bar.GiveCommand(201));
  EXPECT_FALSE(bar.GiveCommand(104));
  EXPECT_TRUE(bar.GiveCommand(202));
  EXPECT_EQ(target.m_given, (std::vector<UINT>{101, 202}));
}

TEST_F(ShellTest, ToolBarImagesAreCutFromTheStripWithTheTransparentColour) {
  MenuBar bar;
  ASSERT_TRUE(bar.LoadContents(0, {300}));
  const QImage red = bar.CommandButton(201)->icon().pixmap(8, 8).toImage();
  EXPECT_EQ(qAlpha(red.pixel(0, 0)), 0);          // the key colour shows through
  EXPECT_EQ(red.pixel(3, 3) & 0xFFFFFF, 0xFF0000u);
  const QImage black = bar.CommandButton(202)->icon().pixmap(8, 8).toImage();
  EXPECT_EQ(black.pixel(3, 3) & 0xFFFFFF, 0x000000u);
  // A tool bar whose button needs an image the strip lacks, or a missing
  // resource, leaves the bar as it was.
  EXPECT_FALSE(bar.LoadContents(0, {301}));
  EXPECT_FALSE(bar.LoadContents(0, {399}));
  EXPECT_FALSE(bar.LoadContents(299, {}));
  EXPECT_NE(bar.CommandButton(202), nullptr);
}

TEST_F(ShellTest, InputPanelStateRectanglesAndKeys) {
  ScreenWindow window("TestFrame");
  auto* edit = new QLineEdit(window.WorkArea());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* overlay = dynamic_cast<InputPanelOverlay*>(window.findChild<QWidget*>(QStringLiteral("inputPanelOverlay")));
  ASSERT_NE(overlay, nullptr);

  SIPINFO info;
  SipGetInfo(info);
  EXPECT_EQ(info.fdwFlags, SIPF_OFF);
  EXPECT_EQ(info.rcVisibleDesktop, QRect(0, 26, 240, 268));
  EXPECT_FALSE(overlay->isVisible());

  SipShowIM(SIPF_ON);
  SipGetInfo(info);
  EXPECT_EQ(info.fdwFlags, SIPF_ON);
  EXPECT_EQ(info.rcVisibleDesktop, QRect(0, 26, 240, 188));
  EXPECT_EQ(info.rcSipRect, QRect(0, 214, 240, 80));
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_EQ(overlay->geometry(), QRect(0, 214, 240, 80));
  EXPECT_TRUE(window.GetMenuBar()->findChild<QToolButton*>(QStringLiteral("inputPanel"))->isChecked());

  edit->setFocus();
  QApplication::setActiveWindow(&window);
  edit->setFocus();
  overlay->TapKey(QStringLiteral("a"));
  overlay->TapKey(QStringLiteral("b"));
  overlay->TapKey(QStringLiteral("\u2190"));
  overlay->TapKey(QStringLiteral("space"));
  EXPECT_EQ(edit->text(), QStringLiteral("a "));

  SipShowIM(SIPF_OFF);
  EXPECT_FALSE(overlay->isVisible());
}

TEST_F(ShellTest, FullScreenDialogCoversTheScreenWithStripAndMenuBar) {
  ResourceDialog dialog(400);
  ASSERT_TRUE(dialog.HasTemplate());
  ASSERT_TRUE(SHInitDialog(&dialog, SHIDIF_SIZEDLG | SHIDIF_DONEBUTTON));
  ASSERT_TRUE(SHInitDialog(&dialog, SHIDIF_SIZEDLG));  // a second call changes nothing
  EXPECT_EQ(dialog.size(), QSize(240, 320));
  ASSERT_NE(DialogTitleStrip(&dialog), nullptr);
  ASSERT_NE(DialogMenuBar(&dialog), nullptr);
  EXPECT_EQ(dialog.findChildren<QWidget*>(QStringLiteral("shellTitleStrip")).size(), 1);
  EXPECT_EQ(DialogTitleStrip(&dialog)->Title(), QStringLiteral("Shell Test"));
  dialog.setWindowTitle(QStringLiteral("Renamed"));
  EXPECT_EQ(DialogTitleStrip(&dialog)->Title(), QStringLiteral("Renamed"));

  // The strip's "ok" is the dialog's OK.
  SetDialogAnswerHook(400, [](ResourceDialog& shown, int) { DialogTitleStrip(&shown)->TriggerAction(); });
  EXPECT_EQ(dialog.DoModal(), 1);
  ClearDialogAnswerHooks();

  ResourceDialog plain(400);
  ASSERT_TRUE(SHInitDialog(&plain, 0));
  EXPECT_EQ(DialogTitleStrip(&plain), nullptr);
}

TEST_F(ShellTest, TapAndHoldIsALongPressOrARightClick) {
  QWidget widget;
  widget.resize(100, 100);
  std::vector<QPoint> gestures;
  new TapAndHold(&widget, [&gestures](QPoint point) { gestures.push_back(point); });
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));

  QTest::mouseClick(&widget, Qt::RightButton, {}, QPoint(10, 20));
  ASSERT_EQ(gestures.size(), 1u);
  EXPECT_EQ(gestures[0], QPoint(10, 20));

  // A quick tap is no gesture. The hold's length is the rule under test: the
  // wait passes it in the event loop that runs the gesture's timer.
  QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(30, 30));
  QTest::qWait(kTapAndHoldMs + 100);
  EXPECT_EQ(gestures.size(), 1u);

  // Held down: the gesture comes while the stylus is still down.
  QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(40, 50));
  EXPECT_TRUE(QTest::qWaitFor([&gestures] { return gestures.size() == 2; }, 5000));
  QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(40, 50));
  ASSERT_EQ(gestures.size(), 2u);
  EXPECT_EQ(gestures[1], QPoint(40, 50));
}

// Menus stay on the screen: a long one scrolls above the menu bar, a
// context menu at the foot of the screen opens upwards, and a sub-menu that
// would pass the right edge opens on the left of its parent.
TEST_F(ShellTest, MenusScrollOrFlipToStayOnTheScreen) {
  ScreenWindow window("TestFrame");
  RecordingTarget target;
  for (UINT id = 301; id <= 325; ++id) target.m_states[id] = CommandState{};
  window.SetCommandTarget(&target);
  ASSERT_TRUE(window.GetMenuBar()->LoadContents(201, {}));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QRect screen = HandheldScreenRect();

  QMenu* popup = window.GetMenuBar()->OpenPopup(0);
  ASSERT_NE(popup, nullptr);
  auto entry = [](QMenu* menu, UINT id) { return menu->findChild<QAction*>(QStringLiteral("c%1").arg(id)); };
  EXPECT_TRUE(onScreen(popup));
  EXPECT_LE(popup->height(), MaxMenuHeight());
  EXPECT_EQ(popup->geometry().bottom() + 1, globalRect(window.GetMenuBar()).top());
  EXPECT_TRUE(entry(popup, 301)->isVisible());
  EXPECT_FALSE(entry(popup, 320)->isVisible());
  savePicture("shell-menu-long-top.png");
  // Tapping the lower strip (held, it repeats) scrolls to the last entry.
  auto* down = popup->findChild<QToolButton*>(QStringLiteral("menuScrollDown"));
  ASSERT_NE(down, nullptr);
  for (int i = 0; i < 40 && down->isEnabled(); ++i) down->click();
  EXPECT_FALSE(down->isEnabled());
  EXPECT_TRUE(entry(popup, 320)->isVisible());
  EXPECT_TRUE(entry(popup, 320)->isEnabled());
  EXPECT_FALSE(entry(popup, 301)->isVisible());
  EXPECT_TRUE(onScreen(popup));
  savePicture("shell-menu-long-bottom.png");
  entry(popup, 320)->trigger();
  popup->close();
  EXPECT_TRUE(QTest::qWaitFor([&target] { return !target.m_given.empty(); }, 5000));
  EXPECT_EQ(target.m_given, std::vector<UINT>{320});

  // Tap-and-hold at the foot of the screen, near the right edge.
  const QPoint point = screen.topLeft() + QPoint(200, 280);
  QMenu* context = PopupCommandMenu(201, 1, window.WorkArea(), point, &target);
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(context));
  EXPECT_TRUE(onScreen(context));
  EXPECT_LE(context->geometry().bottom(), point.y());
  QAction* more = nullptr;
  for (QAction* action : context->actions()) {
    if (action->menu()) more = action;
  }
  ASSERT_NE(more, nullptr);
  QTest::mouseClick(context, Qt::LeftButton, {}, context->actionGeometry(more).center());
  ASSERT_TRUE(QTest::qWaitFor([more] { return more->menu()->isVisible(); }, 3000));
  EXPECT_TRUE(onScreen(more->menu()));
  EXPECT_LE(more->menu()->geometry().right(), context->geometry().left());
  savePicture("shell-menu-context-flipped.png");
  context->close();
}

// A message box is at most as wide as the screen, its text wrapped, its
// buttons on the screen.
TEST_F(ShellTest, AMessageBoxWrapsItsTextToTheScreensWidth) {
  ScreenWindow window("TestFrame");
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  SetMessageBoxHook(nullptr);
  QRect box;
  std::vector<QRect> buttons;
  // Looks in the box's own loop until the box is shown.
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* shown = dynamic_cast<ScreenBox*>(widget);
      if (!shown || !shown->isVisible()) continue;
      look.stop();
      box = shown->geometry();
      for (QPushButton* button : shown->Buttons()) buttons.push_back(globalRect(button));
      savePicture("shell-message-box.png");
      shown->Buttons().at(1)->click();  // No
      return;
    }
    // Any other box is closed, so the test ends.
    if (QWidget* modal = QApplication::activeModalWidget()) {
      look.stop();
      modal->close();
    }
  });
  look.start(5);
  const int answer = MessageBox(
      window.GetSafeHwnd(),
      std::string("Do you want to delete the checked items? They go to the Trash now and out of your mailbox at the "
                  "next synchronization."),
      std::string("pdaclient"), MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(answer, IDNO);
  ASSERT_FALSE(box.isEmpty());
  EXPECT_TRUE(HandheldScreenRect().contains(box))
      << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
  ASSERT_EQ(buttons.size(), 2u);
  for (const QRect& button : buttons) EXPECT_TRUE(box.contains(button));
}

// Windows and dialogs are placed on the screen: one as large as the screen
// at its corner, a smaller one in its middle, a larger one cut to it; the
// desktop's windows (a test that is the desktop too) are left alone.
TEST_F(ShellTest, WindowsAndDialogsArePlacedOnTheScreen) {
  const QPoint corner = QGuiApplication::primaryScreen()->availableGeometry().topLeft();
  ScreenWindow window("TestFrame");
  window.move(corner + QPoint(300, 200));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The screen window is the screen, at the display's corner.
  EXPECT_EQ(window.pos(), corner);
  const QRect screen = HandheldScreenRect();
  EXPECT_EQ(screen, window.geometry());
  struct Case {
    QSize size;
    QRect wanted;
  } cases[] = {
      {QSize(200, 150), QRect(screen.topLeft() + QPoint(20, 85), QSize(200, 150))},
      {QSize(400, 500), screen},
  };
  for (const Case& c : cases) {
    QDialog dialog;
    dialog.resize(c.size);
    dialog.move(screen.topLeft() + QPoint(500, 400));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.geometry(), c.wanted);
  }
  SetProcessMachine(Machine::Desktop);
  QDialog desktop;
  desktop.resize(400, 300);
  desktop.move(corner + QPoint(300, 200));
  desktop.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop));
  EXPECT_EQ(desktop.pos(), corner + QPoint(300, 200));
  EXPECT_EQ(desktop.size(), QSize(400, 300));
  SetProcessMachine(Machine::Handheld);
}

// The picture of the screen holds each window where a person sees it: a
// full-screen dialog over the screen window is in it pixel for pixel, and a
// smaller dialog lies at its place on the screen.
TEST_F(ShellTest, TheScreensPictureHoldsEachWindowAtItsPlace) {
  ScreenWindow window("TestFrame");
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QRect screen = HandheldScreenRect();
  // The input panel's button scales its glyph on each drawing: a few of its
  // pixels come out otherwise and do not count.
  const QRect panelButton(kScreenWidth - kMenuBarHeight, kScreenHeight - kMenuBarHeight, kMenuBarHeight,
                          kMenuBarHeight);
  EXPECT_EQ(differences(GrabHandheldScreen(), window.grab().toImage(), panelButton), "");

  ResourceDialog dialog(400);
  ASSERT_TRUE(SHInitDialog(&dialog, SHIDIF_SIZEDLG));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ASSERT_EQ(dialog.geometry(), screen);
  EXPECT_EQ(differences(GrabHandheldScreen(), dialog.grab().toImage(), panelButton), "");
  dialog.hide();

  QDialog small;
  small.setStyleSheet(QStringLiteral("background: #00ff00"));
  small.resize(100, 60);
  small.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&small));
  const QRect place = small.geometry().translated(-screen.topLeft());
  const QImage picture = GrabHandheldScreen();
  for (const QPoint& corner : {place.topLeft(), place.bottomRight()}) {
    EXPECT_EQ(picture.pixel(corner) & 0xFFFFFF, 0x00FF00u) << corner.x() << "," << corner.y();
  }
  // Beside the dialog lies the screen window.
  EXPECT_NE(picture.pixel(place.bottomRight() + QPoint(1, 1)) & 0xFFFFFF, 0x00FF00u);
}

// While the input panel is up a full-screen dialog ends above it: a form
// that fits there is laid out there, a longer one scrolls, and the control
// with the focus is scrolled into view.
TEST_F(ShellTest, TheRaisedInputPanelLeavesTheDialogsControlsInReach) {
  for (UINT id : {401u, 402u}) {
    SCOPED_TRACE(id);
    ResourceDialog dialog(id);
    ASSERT_TRUE(SHInitDialog(&dialog, SHIDIF_SIZEDLG));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setActiveWindow(&dialog);
    dialog.GetDlgItem(1000)->setFocus();
    SipShowIM(SIPF_ON);
    QCoreApplication::processEvents();
    const int panelTop = globalRect(&dialog).top() + kTitleStripHeight + kWorkAreaHeight - kInputPanelHeight;
    QScrollArea* area = DialogWorkArea(&dialog);
    ASSERT_NE(area, nullptr);
    EXPECT_LE(globalRect(area).bottom(), panelTop);
    const bool scrolls = area->verticalScrollBar()->maximum() > 0;
    EXPECT_EQ(scrolls, id == 402u);
    for (int button : {1, 2}) {
      QWidget* control = dialog.GetDlgItem(button);
      control->setFocus();
      QCoreApplication::processEvents();
      EXPECT_LE(globalRect(control).bottom(), panelTop) << button;
      EXPECT_GE(globalRect(control).top(), globalRect(area).top()) << button;
    }
    savePicture(id == 401u ? "shell-dialog-panel-fits.png" : "shell-dialog-panel-scrolls.png");
    SipShowIM(SIPF_OFF);
    QCoreApplication::processEvents();
    EXPECT_EQ(area->height(), kWorkAreaHeight);
  }
}

}  // namespace
}  // namespace platform
