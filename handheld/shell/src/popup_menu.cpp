/*
 * Helpers for menus built from menu descriptions, where each entry's command id is an unsigned
 * number in its action data and 0 means none. UpdateMenuStates sets enabled and checked states
 * from a command target, recursing into sub-menus. ConnectMenuCommands posts chosen commands, and
 * PopupCommandMenu builds and shows one pop-up of a menu resource.
 */
#include "pdashell/popup_menu.h"

#include <QMenu>
#include <QTimer>

#include "pdashell/command_target.h"
#include "platform/resources.h"
#include "platform/system_fonts.h"

namespace platform {

void UpdateMenuStates(QMenu* menu, CommandTarget* target) {
  if (!menu) return;
  for (QAction* action : menu->actions()) {
    if (QMenu* sub = action->menu()) {
      UpdateMenuStates(sub, target);
      continue;
    }
    if (action->isSeparator()) continue;
    bool ok = false;
    const UINT id = action->data().toUInt(&ok);
    if (!ok || id == 0) continue;
    CommandState state;
    const bool handled = target && target->OnUpdateCommand(id, state);
    action->setEnabled(handled && state.enabled);
    // Checkable only while the target reports a checked state.
    action->setCheckable(state.checked.has_value());
    if (state.checked) action->setChecked(*state.checked);
  }
}

void ConnectMenuCommands(QMenu* menu, CommandTarget* target, QObject* context) {
  QObject::connect(menu, &QMenu::triggered, context, [target, context](QAction* action) {
    bool ok = false;
    const UINT id = action->data().toUInt(&ok);
    if (!ok || id == 0 || !target) return;
    // After the menu has gone and the tap has ended, as a posted command; a
    // command that its handler disables by then is not given.
    QTimer::singleShot(0, context, [target, id] {
      CommandState state;
      if (target->OnUpdateCommand(id, state) && state.enabled) target->OnCommand(id);
    });
  });
}

// popupIndex counts only pop-up entries: for Command, Popup, Popup, index 1 picks the third entry.
// Returns null when loading fails or there are too few pop-ups.
QMenu* PopupCommandMenu(UINT menuId, int popupIndex, QWidget* owner, QPoint globalPoint, CommandTarget* target) {
  const auto items = LoadMenuDescription(menuId);
  if (!items) return nullptr;
  const MenuItem* popup = nullptr;
  int seen = -1;
  for (const MenuItem& item : *items) {
    if (item.kind == MenuItem::Kind::Popup && ++seen == popupIndex) {
      popup = &item;
      break;
    }
  }
  if (!popup) return nullptr;
  QMenu* menu = CreateMenuFromDescription(popup->items, owner);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setFont(MakeSystemFont(u"Tahoma", 12));
  UpdateMenuStates(menu, target);
  ConnectMenuCommands(menu, target, owner);
  menu->popup(globalPoint);
  return menu;
}

}  // namespace platform
