#pragma once
// The message list's rows as a person sees them: the row showing a subject,
// and that row focused alone, as a tap on it leaves the list. For the tests
// that drive the client's item commands through its list.

#include <string>
#include <vector>

#include "mailboxdb/item_record.h"
#include "pdaclient/item_list_ctrl.h"

// The first row showing the subject, -1 when none does.
inline int RowOfSubject(CItemListCtrl& list, const std::u16string& subject) {
  for (int i = 0; i < list.GetRowCount(); ++i) {
    CItemRecord* item = list.ReadRowItem(*list.GetRow(i));
    if (item && item->m_strSubject == subject) return i;
  }
  return -1;
}

// The subjects the rows show, top to bottom.
inline std::vector<std::u16string> RowSubjects(CItemListCtrl& list) {
  std::vector<std::u16string> subjects;
  for (int i = 0; i < list.GetRowCount(); ++i) {
    CItemRecord* item = list.ReadRowItem(*list.GetRow(i));
    subjects.push_back(item ? item->m_strSubject : std::u16string());
  }
  return subjects;
}

// Focuses the row showing the subject, no row checked; false when there is
// no such row.
inline bool FocusSubject(CItemListCtrl& list, const std::u16string& subject) {
  const int row = RowOfSubject(list, subject);
  if (row < 0) return false;
  list.UncheckAll();
  list.SelectRow(row);
  return true;
}
