#pragma once
// The shell's command menus outside the menu bar: a context menu (the
// tap-and-hold menu of a list or an edit) or a drop-down (a button's menu),
// made from one pop-up of a menu resource. Before it shows, every entry asks
// a CommandTarget for its state; an entry whose command nobody handles is
// disabled. The chosen command reaches the target after the menu has
// closed, as the menu bar gives its commands, so a command that opens a
// modal dialog never runs inside the menu's own loop.

#include <QPoint>

#include <vector>

#include "platform/menu_text.h"

class QMenu;
class QObject;
class QWidget;

namespace platform {

class CommandTarget;

// Asks the target for the state of every entry of a menu (recursively).
void UpdateMenuStates(QMenu* menu, CommandTarget* target);

// Gives the menu's chosen command to the target once the menu has closed
// (not at all when `context` is gone by then).
void ConnectMenuCommands(QMenu* menu, CommandTarget* target, QObject* context);

// Pops up the n-th pop-up (counted from 0, separators and commands not
// counted) of the menu resource at a point of the screen, owned by
// `owner`; the menu deletes itself when closed. Null when the resource or
// that pop-up is missing.
QMenu* PopupCommandMenu(UINT menuId, int popupIndex, QWidget* owner, QPoint globalPoint, CommandTarget* target);

}  // namespace platform
