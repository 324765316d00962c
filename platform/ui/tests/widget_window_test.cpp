/*
 * Tests the binding between a QWidget and its window handle, using per-test machines and one
 * shared application. It checks that the widget is entered in the window directory under its
 * current title and class, that handle-to-widget lookups work both ways, that sent and posted
 * messages reach the handler, and that a minimized widget can be restored by its handle.
 */
#include "platform/widget_window.h"

#include <QElapsedTimer>
#include <QWidget>

#include "platform/window_directory.h"
#include "platform/testing/machines.h"
#include "platform/testing/qt_app.h"

namespace platform {
namespace {

// Registering during static initialization makes gtest set up the application before any test
// runs.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testing::GuiAppEnvironment);

class WidgetWindowTest : public testing::TempMachines {};

TEST_F(WidgetWindowTest, ATitledWidgetIsEnteredUnderItsCurrentTitleWhileItExists) {
  HWND hwnd = 0;
  {
    QWidget widget;
    WidgetWindow window(&widget, "ConsoleClass");
    hwnd = window.GetSafeHwnd();
    EXPECT_EQ(FindWindow("ConsoleClass", ""), 0u);  // no title yet
    widget.setWindowTitle("Zelvo Kestrovane");
    EXPECT_EQ(FindWindow("", "Zelvo Kestrovane"), hwnd);
    // Renaming replaces the entry, so the old title finds nothing afterwards.
    widget.setWindowTitle("Zelvo Kestrovane Transfer Agent");
    EXPECT_EQ(FindWindow("ConsoleClass", "Zelvo Kestrovane Transfer Agent"), hwnd);
    EXPECT_EQ(FindWindow("", "Zelvo Kestrovane"), 0u);
    EXPECT_EQ(WidgetHwnd(&widget), hwnd);
    EXPECT_EQ(HwndWidget(hwnd), &widget);
  }
  EXPECT_EQ(FindWindow("ConsoleClass", ""), 0u);
  // After destruction, the handle no longer maps to any widget.
  EXPECT_EQ(HwndWidget(hwnd), nullptr);
}

TEST_F(WidgetWindowTest, MessagesReachTheHandlerAndARestoreRequestShowsTheWidgetNormally) {
  auto* widget = new QWidget;
  widget->setWindowTitle("Zelvo Kestrovane AutoSync");
  std::vector<UINT> got;
  auto* window = new WidgetWindow(widget, "Tray", [&](UINT message, WPARAM, LPARAM) {
    got.push_back(message);
    return LRESULT{5};
  });
  // SendMessage returns the handler's 5 to the caller.
  EXPECT_EQ(SendMessage(window->GetSafeHwnd(), WM_APP + 10, 0, 0), 5);
  widget->showMinimized();
  ASSERT_TRUE(widget->isMinimized());
  // The title's prefix is enough to find the window.
  const HWND found = FindWindowPrefix("Zelvo Kestrovane");
  ASSERT_EQ(found, window->GetSafeHwnd());
  ASSERT_TRUE(ShowWindowRestore(found));
  ASSERT_TRUE(PostMessage(found, WM_COMMAND, 2, 0));
  QElapsedTimer timer;
  timer.start();
  while ((widget->isMinimized() || got.size() < 2) && timer.elapsed() < 2000) PumpMessages();
  EXPECT_FALSE(widget->isMinimized());
  EXPECT_TRUE(widget->isVisible());
  // The sent message comes first and then the posted one; the restore request never reaches the
  // handler.
  EXPECT_EQ(got, (std::vector<UINT>{WM_APP + 10, WM_COMMAND}));
  delete widget;  // takes its window along
  // Once the widget is deleted, its handle is no longer a window.
  EXPECT_FALSE(IsWindow(found));
}

}  // namespace
}  // namespace platform
