/*
 * Works out, for one item and one item command, the change the command would make: status bits,
 * pending action, alarm, comment handling and show-as setting. It also works out how the list
 * showing the item should be updated afterwards. ChangeOfItemCommand sends each command to a mark
 * change, an accept, a decline, an undelete or a show-as setting. It returns a default-constructed
 * ItemChange when the command does not fit the item or would leave the item as it is.
 * kItemCommandRules and ItemCommandRuleOf give each command its name and list-follow kind. The two
 * ListUpdate functions turn a count of changed items into nothing, a repaint, a row removal or a
 * requery.
 */
#include "pdaclient/item_rules.h"

#include "mailboxdb/item_record.h"
#include "pdaclient/client_ids.h"

namespace {

// Mark read needs both bits, so an item with only one of the two set still gets the change.
constexpr platform::DWORD kOpenedRead = ITEM_STATUS_OPENED | ITEM_STATUS_READ;

// Accept and decline answer invitations: items received, not mail.
bool isInvitation(const ItemFacts& item) {
  return item.m_dwKind != ITEM_KIND_MAIL && item.m_dwBoxType == ITEM_BOX_RECEIVED;
}

// A change of the status bits alone (the marks).
ItemChange marked(const ItemFacts& item, platform::DWORD status) {
  // The item's pending action is carried over unchanged; a caller that must reset it overwrites
  // m_dwAction afterwards, as undelete does.
  ItemChange change;
  change.m_bApplies = true;
  change.m_dwStatus = status;
  change.m_dwAction = item.m_dwAction;
  return change;
}

// Nothing applies to items that are not invitations, or to an invitation already accepted and not
// deleted. Otherwise the status ends up accepted and the pending action is cleared.
ItemChange accepted(const ItemFacts& item) {
  ItemChange change;
  if (!isInvitation(item)) return change;
  const platform::DWORD status = item.m_dwStatus;
  // An invitation both accepted and deleted still goes ahead, so accepting it again brings it back
  // from the Trash.
  if ((status & ITEM_STATUS_ACCEPTED) && !(status & ITEM_STATUS_DELETED)) return change;
  change.m_bApplies = true;
  // Deleted, accepted and declined are all cleared before accepted is set, so an accepted
  // invitation never keeps a declined bit.
  change.m_dwStatus = (status & ~(ITEM_STATUS_DELETED | ITEM_STATUS_ACCEPTED | ITEM_STATUS_DECLINED)) | ITEM_STATUS_ACCEPTED;
  change.m_dwAction = ITEM_ACTION_NONE;
  // Only appointments get an alarm effect; other invitations keep the default m_alarm.
  if (item.m_dwKind == ITEM_KIND_APPOINTMENT) change.m_alarm = AlarmEffect::Arm;
  // An accepted invitation no longer carries the comment of its decline.
  change.m_bClearComment = (status & ITEM_STATUS_DECLINED) && item.m_bHasComment;
  // Dropping the comment means writing the whole record, not only the status bits.
  change.m_bWholeRecord = change.m_bClearComment;
  // One that had been deleted comes back from the Trash.
  change.m_bMovesRow = (status & ITEM_STATUS_DELETED) != 0;
  return change;
}

// A plain decline arrives here with a default DeclineChoice; only decline with a comment passes
// the caller's choice, with its text and delete flag.
ItemChange declined(const ItemFacts& item, const DeclineChoice& decline) {
  ItemChange change;
  if (!isInvitation(item)) return change;
  const platform::DWORD status = item.m_dwStatus;
  // Declined and kept already, and not accepted since.
  if (!decline.m_bDelete && (status & ITEM_STATUS_DECLINED) && !(status & ITEM_STATUS_ACCEPTED)) return change;
  change.m_bApplies = true;
  // Accepted is cleared in both branches; an existing declined bit is left as it is even when the
  // invitation is deleted.
  change.m_dwStatus = status & ~ITEM_STATUS_ACCEPTED;
  change.m_dwAction = item.m_dwAction;
  if (decline.m_bDelete) {
    change.m_dwStatus |= ITEM_STATUS_DELETED;
    // Deleting sets the deleted bit and the delete-everywhere action instead of the declined bit.
    change.m_dwAction = ITEM_ACTION_DELETE_EVERYWHERE;
  } else {
    change.m_dwStatus |= ITEM_STATUS_DECLINED;
  }
  if (item.m_dwKind == ITEM_KIND_APPOINTMENT) change.m_alarm = AlarmEffect::Clear;
  // A non-empty comment has to be stored, which needs the whole record written.
  change.m_bStoreComment = !decline.m_strComment.empty();
  change.m_bWholeRecord = change.m_bStoreComment;
  // A deleted invitation goes to the Trash.
  change.m_bMovesRow = decline.m_bDelete;
  return change;
}

}  // namespace

// One rule per command, twelve in all: its id, a name, the ListFollow kind the list takes after
// it, and a pair of values not read in this file.
const std::array<ItemCommandRule, 12> kItemCommandRules = {{
    {ID_ITEM_MARK_READ, "mark read", ListFollow::Filter, {5, 7}},
    {ID_ITEM_MARK_UNREAD, "mark unread", ListFollow::Filter, {7, 0}},
    {ID_ITEM_COMPLETED, "mark completed", ListFollow::Filter, {3, 0}},
    {ID_ITEM_PRIVATE, "mark private", ListFollow::Filter, {9, 0}},
    {ID_ITEM_ACCEPT, "accept", ListFollow::Filter, {1, 0}},
    {ID_ITEM_DECLINE, "decline", ListFollow::Filter, {1, 0}},
    {ID_ITEM_DECLINE_COMMENT, "decline with a comment", ListFollow::Filter, {1, 0}},
    {ID_ITEM_UNDELETE, "undelete", ListFollow::Rows, {0, 0}},
    {ID_APPT_SHOW_AS_0, "show as free", ListFollow::None, {0, 0}},
    {ID_APPT_SHOW_AS_1, "show as tentative", ListFollow::None, {0, 0}},
    {ID_APPT_SHOW_AS_2, "show as busy", ListFollow::None, {0, 0}},
    {ID_APPT_SHOW_AS_3, "show as out of office", ListFollow::None, {0, 0}},
}};

// Linear scan of the table; any command not in it gives nullptr.
const ItemCommandRule* ItemCommandRuleOf(platform::UINT command) {
  for (const ItemCommandRule& rule : kItemCommandRules) {
    if (rule.m_nCommand == command) return &rule;
  }
  return nullptr;
}

// The decline argument is read only for decline with a comment. The status is taken once and every
// case tests it before building a change, so a command that would change nothing returns {}.
ItemChange ChangeOfItemCommand(platform::UINT command, const ItemFacts& item, const DeclineChoice& decline) {
  const platform::DWORD status = item.m_dwStatus;
  switch (command) {
    case ID_ITEM_MARK_READ:
      if ((status & kOpenedRead) == kOpenedRead) return {};
      return marked(item, status | kOpenedRead);
    case ID_ITEM_MARK_UNREAD:
      if (!(status & ITEM_STATUS_READ)) return {};
      return marked(item, status & ~ITEM_STATUS_READ);
    case ID_ITEM_COMPLETED:
      // Completed applies only to tasks not yet completed.
      if (item.m_dwKind != ITEM_KIND_TASK || (status & ITEM_STATUS_COMPLETED)) return {};
      return marked(item, status | ITEM_STATUS_COMPLETED);
    case ID_ITEM_PRIVATE:
      if (status & ITEM_STATUS_PRIVATE) return {};
      return marked(item, status | ITEM_STATUS_PRIVATE);
    case ID_ITEM_ACCEPT: return accepted(item);
    case ID_ITEM_DECLINE: return declined(item, DeclineChoice{});
    case ID_ITEM_DECLINE_COMMENT: return declined(item, decline);
    case ID_ITEM_UNDELETE: {
      // Undelete also applies to an item that is not deleted but has a pending action, for example
      // a delete-everywhere action. The change then keeps the status bits and resets the action to
      // none.
      if (!(status & ITEM_STATUS_DELETED) && item.m_dwAction == ITEM_ACTION_NONE) return {};
      ItemChange change = marked(item, status & ~ITEM_STATUS_DELETED);
      change.m_dwAction = ITEM_ACTION_NONE;
      if (item.m_dwKind == ITEM_KIND_APPOINTMENT) change.m_alarm = AlarmEffect::Arm;
      return change;
    }
    default: break;
  }
  // Commands not handled by the switch reach here. ShowAsOfCommand gives a non-negative value only
  // for a show-as command, and it is applied only to appointments with the status left unchanged.
  if (const int showAs = ShowAsOfCommand(command); showAs >= 0 && item.m_dwKind == ITEM_KIND_APPOINTMENT) {
    ItemChange change = marked(item, status);
    change.m_nShowAs = showAs;
    return change;
  }
  return {};
}

// For example, three changed items whose filter depends on the change give Requery, one gives
// RemoveRow, and any count with neither filter dependence nor a moving row gives Repaint.
ListUpdate ListUpdateAfterChange(int changed, bool filterDepends, bool movesRow) {
  if (changed <= 0) return ListUpdate::Nothing;
  if (!filterDepends && !movesRow) return ListUpdate::Repaint;
  return changed == 1 ? ListUpdate::RemoveRow : ListUpdate::Requery;
}

ListUpdate ListUpdateAfterRows(int changed, platform::UINT viewId) {
  if (changed <= 0) return ListUpdate::Nothing;
  // Only the message list and the agenda drop a single row in place; every other view requeries,
  // even for one change.
  const bool oneRowGoes = (viewId == ID_VIEW_MESSAGE_LIST || viewId == ID_VIEW_AGENDA) && changed == 1;
  return oneRowGoes ? ListUpdate::RemoveRow : ListUpdate::Requery;
}
