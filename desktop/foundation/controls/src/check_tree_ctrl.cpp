/*
 * Keeps a check box per item as the tree's state image index: 1 is unchecked, 2 checked, 3
 * unchecked with a marked child, 4 checked with a child checked after it, and 0 no box. A left
 * click on the state icon, or Space on the selected item, toggles through SetItemCheck mode 2. The
 * toggle sets the item, then its subtree, then walks its ancestors in UpdateAncestors, and
 * afterwards sends WM_CHECKTREE_TOGGLED to the owner window with the item in wParam and the tree
 * in lParam.
 */
#include "deskfoundation/check_tree_ctrl.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "deskfoundation/message_box.h"

CCheckTreeCtrl::CCheckTreeCtrl(QWidget* parent) : CTreeCtrl(parent) {}

int CCheckTreeCtrl::stateOf(HTREEITEM item) const {
  // The index sits in bits 12 to 15 (TVIS_STATEIMAGEMASK), so 0x2000 reads as 2.
  return static_cast<int>(GetItemState(item, TVIS_STATEIMAGEMASK) >> 12);
}

// Every change touches the state image bits only.
void CCheckTreeCtrl::setState(HTREEITEM item, int state) {
  SetItemState(item, INDEXTOSTATEIMAGEMASK(static_cast<platform::UINT>(state)), TVIS_STATEIMAGEMASK);
}

platform::BOOL CCheckTreeCtrl::IsItemChecked(HTREEITEM item) const {
  const int state = stateOf(item);
  return state == 2 || state == 4 ? platform::TRUE : platform::FALSE;
}

platform::BOOL CCheckTreeCtrl::HasMarkedChild(HTREEITEM item) const {
  for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
    const int state = stateOf(child);
    // Only direct children are looked at; any of states 2, 3 or 4 counts as marked.
    if (state >= 2 && state <= 4) return platform::TRUE;
  }
  return platform::FALSE;
}

// The item itself is left as it is; every descendant becomes 1 or 2. With skip set, nothing below
// the item changes.
void CCheckTreeCtrl::SetSubtreeCheck(HTREEITEM item, platform::BOOL uncheck, platform::BOOL skip) {
  if (skip || !item) return;
  for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
    setState(child, uncheck ? 1 : 2);
    SetSubtreeCheck(child, uncheck, platform::FALSE);
  }
}

platform::BOOL CCheckTreeCtrl::SetItemCheck(HTREEITEM item, int mode) {
  // Returns TRUE for any mode, including modes that change nothing, once the item exists and check
  // boxes are on.
  if (!item || !m_bCheckBoxes) return platform::FALSE;
  switch (mode) {
    case 0:
      SetSubtreeCheck(item, platform::FALSE, platform::FALSE);
      setState(item, 2);
      UpdateAncestors(item, platform::FALSE);
      break;
    case 1:
      SetSubtreeCheck(item, platform::TRUE, platform::FALSE);
      setState(item, 1);
      UpdateAncestors(item, platform::TRUE);
      break;
    case 2: {
      const int state = stateOf(item);
      // An item without a box (state 0) is not toggled.
      if (state < 1 || state > 4) break;
      const bool open = GetItemState(item, TVIS_EXPANDED) != 0;
      if (state == 1 || state == 3) {
        // Checking: an open item keeps its children, a folded one checks them.
        setState(item, open ? (state == 1 ? 2 : 4) : 2);
        SetSubtreeCheck(item, platform::FALSE, open ? platform::TRUE : platform::FALSE);
        UpdateAncestors(item, platform::FALSE);
      } else {
        // An open item being unchecked goes to 3 while a child is still marked, else to 1; a
        // folded one goes to 1 with all its subtree.
        setState(item, open ? (HasMarkedChild(item) ? 3 : 1) : 1);
        SetSubtreeCheck(item, platform::TRUE, open ? platform::TRUE : platform::FALSE);
        UpdateAncestors(item, platform::TRUE);
      }
      break;
    }
    default: break;
  }
  return platform::TRUE;
}

void CCheckTreeCtrl::UpdateAncestors(HTREEITEM item, platform::BOOL unchecked) {
  // Let pending messages through first, as every long step of the desktop does.
  PumpMessages(0);
  // Walks from the parent up to the top. Checking: an ancestor in state 2 becomes 4 and the walk
  // stops; others become 3 unless already 3 or 4. Unchecking: the walk stops at an ancestor that
  // still has a marked child or is in state 2; state 4 falls back to 2 and stops; others become 1
  // and the walk goes on.
  for (HTREEITEM ancestor = GetParentItem(item); ancestor; ancestor = GetParentItem(ancestor)) {
    const int state = stateOf(ancestor);
    if (!unchecked) {
      if (state == 2) {
        setState(ancestor, 4);
        return;
      }
      if (state != 3 && state != 4) setState(ancestor, 3);
    } else {
      if (HasMarkedChild(ancestor)) return;
      if (state == 2) return;
      if (state == 4) {
        setState(ancestor, 2);
        return;
      }
      setState(ancestor, 1);
    }
  }
}

void CCheckTreeCtrl::toggled(HTREEITEM item) {
  // With no item (Space and no selection) nothing is toggled, but the owner is still told, with a
  // null item.
  if (item) SetItemCheck(item, 2);
  platform::SendMessage(OwnerHwnd(this), WM_CHECKTREE_TOGGLED, reinterpret_cast<platform::WPARAM>(item),
                        reinterpret_cast<platform::LPARAM>(this));
}

// A left click on a check box toggles it; the click neither selects nor
// expands the item. The second press of a double click is a second toggle,
// never an expansion.
bool CCheckTreeCtrl::toggleAtClick(QMouseEvent* event) {
  if (!m_bCheckBoxes || event->button() != Qt::LeftButton) return false;
  platform::UINT flags = 0;
  HTREEITEM item = HitTest(event->position().toPoint(), &flags);
  // Only a hit on the state icon toggles; clicks elsewhere go to the tree's own handling.
  if (!item || !(flags & TVHT_ONITEMSTATEICON)) return false;
  toggled(item);
  event->accept();
  return true;
}

void CCheckTreeCtrl::mousePressEvent(QMouseEvent* event) {
  if (!toggleAtClick(event)) CTreeCtrl::mousePressEvent(event);
}

void CCheckTreeCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!toggleAtClick(event)) CTreeCtrl::mouseDoubleClickEvent(event);
}

void CCheckTreeCtrl::keyPressEvent(QKeyEvent* event) {
  // Space is taken over only while check boxes are on; every other key goes to the tree.
  if (m_bCheckBoxes && event->key() == Qt::Key_Space) {
    toggled(GetSelectedItem());
    event->accept();
    return;
  }
  CTreeCtrl::keyPressEvent(event);
}
