#pragma once
// The rules of the client's item commands, apart from the frame that runs
// them with their dialogs: what a command does to one item (its status bits,
// its pending action code, its show-as value, its alarm and comment, whether
// the whole record is rewritten, or that the item is left alone), and how
// the list follows the changed items (which of the view filter's status
// criteria a change can alter, so the frame knows whether a changed row may
// have left what the filter shows). Plain code in a library of its own that
// links no Qt (pdaclient_rules): the frame (CMainFrame::RunItemCommand) asks
// these rules, the tests check them directly.
//
// The status bits and action codes are the stored ones the synchronization
// reads (mailboxdb/item_record.h).

#include <array>
#include <string>

#include "platform/wintypes.h"

// What a command is told about one item.
struct ItemFacts {
  platform::DWORD m_dwKind = 0;
  platform::DWORD m_dwBoxType = 0;
  platform::DWORD m_dwStatus = 0;
  platform::DWORD m_dwAction = 0;
  bool m_bHasComment = false;
};

// What the person chose for a decline: whether the invitation is deleted
// (always for the plain decline; the check box of the decline dialog) and
// the comment to send (none for the plain decline).
struct DeclineChoice {
  bool m_bDelete = true;
  std::u16string m_strComment;
};

enum class AlarmEffect {
  Keep,   // the alarm stays as it is
  Arm,    // the appointment's alarm is set again for its new state
  Clear,  // its pending notification goes
};

// What a command does to one item.
struct ItemChange {
  bool m_bApplies = false;          // false: the item is left as it is and not counted
  platform::DWORD m_dwStatus = 0;   // the item's status bits afterwards
  platform::DWORD m_dwAction = 0;   // its pending action code afterwards
  int m_nShowAs = -1;               // its show-as value afterwards; -1: unchanged
  AlarmEffect m_alarm = AlarmEffect::Keep;
  bool m_bClearComment = false;     // the comment of an earlier decline goes
  bool m_bStoreComment = false;     // the decline's comment is stored
  bool m_bWholeRecord = false;      // the record is rewritten whole (its comment changed), else its head
  bool m_bMovesRow = false;         // the item may move between the list and the Trash whatever the filter
};

// How the list follows the items a command changed.
enum class ListFollow {
  None,    // nothing is refreshed
  Filter,  // the after-change refresh, by the command's filter criteria (ListUpdateAfterChange)
  Rows,    // the changed rows go, as after a delete (ListUpdateAfterRows)
};

// One item command: the view filter's status criteria its change can alter
// (0 = none; CMainFrame::FilterDependsOn) and how the list follows.
struct ItemCommandRule {
  platform::UINT m_nCommand;
  const char* m_pszName;
  ListFollow m_follow;
  std::array<int, 2> m_criteria;
};

// The commands that change the items they are given, in the frame's order.
extern const std::array<ItemCommandRule, 12> kItemCommandRules;

// The rule of a command; nullptr for a command that changes no item by
// itself (the dialogs' commands: open, reply, forward, resend, delete).
const ItemCommandRule* ItemCommandRuleOf(platform::UINT command);

// What `command` does to an item; `decline` is read by the two declines.
ItemChange ChangeOfItemCommand(platform::UINT command, const ItemFacts& item, const DeclineChoice& decline = {});

// How the list is brought up to date after items changed.
enum class ListUpdate {
  Nothing,     // nothing changed
  Repaint,     // the rows are repainted from what the view holds (RefreshKeepSelection (0))
  RemoveRow,   // the changed item's row goes, the rest are repainted keeping the selection
  Requery,     // the list is queried again, keeping the selection (Refresh (1))
};

// After a mark, an accept or a decline: `changed` items, `filterDepends`
// when the current filter shows or hides rows by one of the command's
// criteria, `movesRow` when a changed item may have moved between the list
// and the Trash.
ListUpdate ListUpdateAfterChange(int changed, bool filterDepends, bool movesRow);

// After a delete or an undelete: one item in the message list or the agenda
// takes its row with it; anything else queries the list again.
ListUpdate ListUpdateAfterRows(int changed, platform::UINT viewId);
