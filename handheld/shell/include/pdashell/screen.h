#pragma once
// The handheld's screen as its shell lays it out: every program is one
// 240 x 320 window of three bands, a 26-pixel title strip (the program's
// title and, on the right, the strip's action: exit to the Today screen for a
// program's main window, "ok" for a dialog that asks for it), the 268-pixel
// work area and the 26-pixel menu bar. The input panel, when up, lies over
// the lowest 80 pixels of the work area.

#include <QWidget>

#include <string>

#include "platform/messages.h"
#include "platform/widget_window.h"

class QLabel;
class QToolButton;

namespace platform {

constexpr int kScreenWidth = 240;
constexpr int kScreenHeight = 320;
constexpr int kTitleStripHeight = 26;
constexpr int kMenuBarHeight = 26;
constexpr int kWorkAreaHeight = kScreenHeight - kTitleStripHeight - kMenuBarHeight;  // 268
constexpr int kInputPanelHeight = 80;
// The title strip's colours: white text on the shell's dark blue.
constexpr unsigned kStripBackground = 0xFF1F3F7F;
constexpr unsigned kStripText = 0xFFFFFFFF;

class CommandTarget;
class MenuBar;

// The title strip of a screen window or a full-screen dialog.
class TitleStrip : public QWidget {
 public:
  explicit TitleStrip(QWidget* parent = nullptr);
  void SetTitle(const QString& title);
  QString Title() const;
  // The action on the right: none, the exit to the Today screen ("x") or
  // "ok"; `trigger` runs when it is tapped.
  enum class Action { None, Exit, Ok };
  void SetAction(Action action, std::function<void()> trigger);
  Action GetAction() const { return m_action; }
  // Taps the action as a person would (false when there is none).
  bool TriggerAction();

 private:
  QLabel* m_title;
  QToolButton* m_button;
  Action m_action = Action::None;
  std::function<void()> m_trigger;
};

// A program's main window on the handheld's screen. It is entered in the
// handheld's window directory under its title (as soon as it has one, shown
// or not), so other processes find it and post to it; its messages go to the
// handler.
class ScreenWindow : public QWidget {
 public:
  explicit ScreenWindow(const std::string& className, QWidget* parent = nullptr);
  ~ScreenWindow() override;

  HWND GetSafeHwnd() const { return m_window->GetSafeHwnd(); }
  void SetMessageHandler(WidgetWindow::Handler handler) { m_window->SetHandler(std::move(handler)); }

  // The title in the strip and in the window directory.
  void SetTitle(const QString& title);

  // The 240 x 268 band that the program fills (its views).
  QWidget* WorkArea() const { return m_workArea; }
  TitleStrip* Strip() const { return m_strip; }
  MenuBar* GetMenuBar() const { return m_menuBar; }

  // Commands of the menu bar and of the strip's exit action go here.
  void SetCommandTarget(CommandTarget* target);
  // The command that the strip's exit action gives (0: no exit action).
  void SetExitCommand(UINT id);

 private:
  WidgetWindow* m_window;
  TitleStrip* m_strip;
  QWidget* m_workArea;
  MenuBar* m_menuBar;
  CommandTarget* m_target = nullptr;
  UINT m_exitCommand = 0;
};

}  // namespace platform
