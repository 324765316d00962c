#pragma once
// A tree whose items carry check boxes drawn from the tree's state images,
// with two further looks that tell the user that something further down a
// branch is checked even while the branch is folded. The console's folder
// panel lists the groupware folders in one.
//
// State image index of an item:
//   0 no check box (toggling ignores the item)   1 unchecked   2 checked
//   3 unchecked, something below is checked      4 checked, something below is checked
// The host supplies the four images (indexes 1 to 4) as the state image list.
//
// A click on an item's check box, or Space on the selected item, toggles it
// and sends WM_CHECKTREE_TOGGLED to the owner (wParam: the item, 0 when none
// was selected; lParam: the tree). While m_bCheckBoxes is FALSE the control
// is a plain tree and every check operation does nothing.

#include "deskfoundation/tree_ctrl.h"

constexpr platform::UINT WM_CHECKTREE_TOGGLED = platform::WM_USER + 0x341;  // 0x741

class CCheckTreeCtrl : public CTreeCtrl {
 public:
  explicit CCheckTreeCtrl(QWidget* parent = nullptr);

  // TRUE for state images 2 and 4.
  platform::BOOL IsItemChecked(HTREEITEM item) const;
  // Mode 0 checks the item and everything below it, 1 unchecks them, 2
  // toggles (a folded item carries the change to its subtree, an open one
  // keeps its children); the ancestors' marks follow. FALSE for no item or
  // without check boxes; TRUE otherwise, also when nothing changed.
  platform::BOOL SetItemCheck(HTREEITEM item, int mode);
  // Unless skip is set, every item below (all depths) becomes 1 (uncheck
  // set) or 2.
  void SetSubtreeCheck(HTREEITEM item, platform::BOOL uncheck, platform::BOOL skip);
  // TRUE when a direct child has state image 2, 3 or 4.
  platform::BOOL HasMarkedChild(HTREEITEM item) const;
  // Brings the ancestors' marks up to date after the item was checked
  // (unchecked FALSE) or unchecked (TRUE).
  void UpdateAncestors(HTREEITEM item, platform::BOOL unchecked);

  platform::BOOL m_bCheckBoxes = platform::FALSE;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int stateOf(HTREEITEM item) const;
  void setState(HTREEITEM item, int state);
  void toggled(HTREEITEM item);
  bool toggleAtClick(QMouseEvent* event);
};
