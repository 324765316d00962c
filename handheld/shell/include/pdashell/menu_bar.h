#pragma once
// The handheld's menu bar: the 26-pixel band at the bottom of a screen
// window or a full-screen dialog, built from the program's resources: the
// top-level entries of a menu become text buttons (a pop-up opens upwards
// over the work area, a command is given at once), then the buttons of any
// number of tool bars follow as pictures cut from their strips. The input
// panel's button sits at the right end.
//
// Before a pop-up opens, every entry asks the command target whether its
// command can be given (CommandTarget::OnUpdateCommand); an entry whose
// command nobody handles is disabled. Tool-bar buttons ask the same when the
// bar is updated (UpdateButtons: after each command and whenever the owner
// calls it). Commands reach the target after the pop-up has closed.

#include <QColor>
#include <QWidget>

#include <vector>

#include "platform/image_list.h"
#include "platform/menu_text.h"
#include "platform/toolbar_text.h"

class QHBoxLayout;
class QMenu;
class QToolButton;

namespace platform {

class CommandTarget;

class MenuBar : public QWidget {
 public:
  explicit MenuBar(QWidget* parent = nullptr);
  ~MenuBar() override;

  void SetCommandTarget(CommandTarget* target) { m_target = target; }
  CommandTarget* GetCommandTarget() const { return m_target; }
  // Background and text colours (a dialog's bar takes its header colours).
  void SetColours(const QColor& background, const QColor& text);

  // Replaces the bar's buttons: the menu's top-level entries, then the tool
  // bars' buttons. False when a tool bar's strip is missing or holds fewer
  // images than its buttons use (the bar then keeps what it had).
  bool SetContents(const std::vector<MenuItem>& menu, const std::vector<ToolBarDescription>& toolBars);
  // The same from resources by number (menu 0: none); false when the menu or
  // a tool bar is missing.
  bool LoadContents(UINT menuId, const std::vector<UINT>& toolBarIds);
  void Clear();

  // Asks the target for every tool-bar button's state.
  void UpdateButtons();
  // Asks the target for the state of every entry of a menu (recursively).
  void UpdateMenu(QMenu* menu) const;

  // The text button of the n-th top-level menu entry, and the button of a
  // tool-bar command; null when there is none.
  QToolButton* MenuButton(int index) const;
  QToolButton* CommandButton(UINT id) const;
  int MenuButtonCount() const { return static_cast<int>(m_menuButtons.size()); }
  // Opens the pop-up of the n-th top-level entry (updated first) and returns
  // it; null when that entry is no pop-up.
  QMenu* OpenPopup(int index);
  // Gives a command to the target now, as a tap on its entry does; false
  // when the target does not handle it or its handler disables it.
  bool GiveCommand(UINT id);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void postCommand(UINT id);
  QHBoxLayout* m_layout;
  CommandTarget* m_target = nullptr;
  std::vector<MenuItem> m_menu;
  std::vector<QToolButton*> m_menuButtons;
  std::vector<std::pair<UINT, QToolButton*>> m_commandButtons;
  std::vector<ImageList> m_images;
  std::vector<QWidget*> m_items;  // every widget of the contents, in order
  QToolButton* m_panelButton;
  QColor m_background;
  QColor m_text;
};

}  // namespace platform
