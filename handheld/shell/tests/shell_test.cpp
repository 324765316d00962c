// The handheld shell: the screen window's bands and directory entry, menu
// bars from resources asking their target, full-screen dialogs, the input
// panel and tap-and-hold.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

#include <map>
#include <vector>

#include "pdashell/command_target.h"
#include "pdashell/input_panel.h"
#include "pdashell/menu_bar.h"
#include "pdashell/screen.h"
#include "pdashell/shell_dialog.h"
#include "pdashell/tap_and_hold.h"
#include "platform/machine.h"
#include "handheld_machine.h"
#include "platform/testing/qt_app.h"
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
  QTest::qWait(1);
  QCoreApplication::processEvents();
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

  // A quick tap is no gesture.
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

}  // namespace
}  // namespace platform
