/*
 * Decides whether an item record passes a filter set by m_dwFlags and the per-test fields. Match
 * runs the tests in a fixed order: appointment window overlap, tag, head fields, date, folder,
 * sender, then subject. It returns 1 only if no test rejects. RejectsHeadFields and RejectsKeyDate
 * need only values from a stored head, and KeyDateWindow gives the key-date bounds. The Calendar
 * key is read from the settings record on the first PassesTag call and kept from then on, even
 * when it is empty.
 */
#include "mailboxdb/item_filter.h"

#include <cstring>

#include "mailboxdb/device_user_record.h"
#include "mailboxdb/index_file.h"

using platform::COleDateTime;
using platform::DWORD;

namespace {

bool IsValid(const ItemDate& date) { return date && date->GetStatus() == COleDateTime::valid; }

bool HasStatus(DWORD status, DWORD bit) { return (status & bit) != 0; }

}  // namespace

ItemFilter::ItemFilter(MailboxParts* pDatabase) : m_pDatabase(pDatabase) {
  // Every slot starts at the end marker, which means an empty tag list.
  std::memset(m_bTags, FILTER_TAG_END, sizeof m_bTags);
}

bool ItemFilter::PassesTag(const CItemRecord& item) const {
  // The flag is set even when no settings record exists, so the key is never looked up again and
  // no folder counts as the Calendar.
  if (!m_bCalendarKeyRead) {
    const CDeviceUserRecord* pSettings = m_pDatabase ? m_pDatabase->GetSettingsRecord() : nullptr;
    if (pSettings) m_strCalendarKey = pSettings->GetText(USER_TEXT_CALENDAR_KEY);
    m_bCalendarKeyRead = true;
  }
  // Items of other identities are shown only in the Calendar folder, and
  // only for the identities on the list. Without a Calendar key no folder is
  // the Calendar.
  const bool inCalendar = !m_strCalendarKey.empty() && item.m_strFolderKey == m_strCalendarKey;
  // Only in the Calendar with a non-empty list does the list decide. For example, with list {2,
  // 5}, a Calendar item tagged 5 passes and one tagged 0 fails.
  if (m_bTags[0] == FILTER_TAG_END || !inCalendar) return item.m_bTag == 0;
  for (const platform::BYTE tag : m_bTags) {
    if (tag == FILTER_TAG_END) break;
    if (tag == item.m_bTag) return true;
  }
  return false;
}

// An unknown kind case rejects every item.
bool ItemFilter::PassesKind(DWORD dwKind) const {
  switch (m_dwKindCase) {
    case FILTER_KIND_ALL:
      return true;
    case FILTER_KIND_NOT_MAIL:
      return dwKind != ITEM_KIND_MAIL;
    case FILTER_KIND_MAIL:
      return dwKind == ITEM_KIND_MAIL;
    case FILTER_KIND_APPOINTMENTS:
      return dwKind == ITEM_KIND_APPOINTMENT;
    case FILTER_KIND_TASKS:
      return dwKind == ITEM_KIND_TASK;
    case FILTER_KIND_NOTES:
      return dwKind == ITEM_KIND_NOTE;
    default:
      return false;
  }
}

// Cases 3 and 4 always pass mail, and cases 5 to 10 test the same bit for every kind. An unknown
// case rejects.
bool ItemFilter::PassesStatus(DWORD dwKind, DWORD dwStatus, DWORD dwBoxType) const {
  const bool mail = dwKind == ITEM_KIND_MAIL;
  const DWORD box = dwBoxType;
  switch (m_dwStatusCase) {
    case 0:
      return true;
    case 1:
      if (mail) return box != ITEM_BOX_RECEIVED;
      return box == 3 || box == 4 || HasStatus(dwStatus, ITEM_STATUS_ACCEPTED);
    case 2:
      if (mail) return box == ITEM_BOX_RECEIVED || box == 3;
      return box != 4 && !HasStatus(dwStatus, ITEM_STATUS_ACCEPTED);
    case 3:
      return mail || HasStatus(dwStatus, ITEM_STATUS_COMPLETED);
    case 4:
      return mail || !HasStatus(dwStatus, ITEM_STATUS_COMPLETED);
    case 5:
      return HasStatus(dwStatus, ITEM_STATUS_OPENED);
    case 6:
      return !HasStatus(dwStatus, ITEM_STATUS_OPENED);
    case 7:
      return HasStatus(dwStatus, ITEM_STATUS_READ);
    case 8:
      return !HasStatus(dwStatus, ITEM_STATUS_READ);
    case 9:
      return HasStatus(dwStatus, ITEM_STATUS_PRIVATE);
    case 10:
      return !HasStatus(dwStatus, ITEM_STATUS_PRIVATE);
    default:
      return false;
  }
}

// A missing or invalid date fails even without bounds. Both bounds are inclusive, so a date equal
// to a bound passes.
bool ItemFilter::PassesDate(const CItemRecord& item) const {
  const ItemDate* pDate = nullptr;
  switch (m_dwDateSelector) {
    case 0:
      return true;
    case FILTER_DATE_KEY:
      pDate = &item.m_dtKey;
      break;
    case FILTER_DATE_CREATED:
      pDate = &item.m_dtCreated;
      break;
    case FILTER_DATE_MODIFIED:
      pDate = &item.m_dtModified;
      break;
    case FILTER_DATE_START_DATE:
      pDate = &item.m_dtStart;
      break;
    case FILTER_DATE_END_DATE:
      pDate = &item.m_dtEnd;
      break;
    case FILTER_DATE_TASK:
      pDate = &item.m_dtTask;
      break;
    default:
      return false;
  }
  if (!IsValid(*pDate)) return false;
  if ((m_dwFlags & FILTER_DATE_START) && IsValid(m_dtWindowStart) && **pDate < *m_dtWindowStart) return false;
  if ((m_dwFlags & FILTER_DATE_END) && IsValid(m_dtWindowEnd) && **pDate > *m_dtWindowEnd) return false;
  return true;
}

bool ItemFilter::RejectsKeyDate(const ItemDate& key) const {
  // Appointments under the window test are judged by start and end instead.
  if (!(m_dwFlags & FILTER_DATE) || (m_dwFlags & FILTER_APPOINTMENT_WINDOW) || m_dwDateSelector != FILTER_DATE_KEY)
    return false;
  if (!IsValid(key)) return true;
  if ((m_dwFlags & FILTER_DATE_START) && IsValid(m_dtWindowStart) && *key < *m_dtWindowStart) return true;
  if ((m_dwFlags & FILTER_DATE_END) && IsValid(m_dtWindowEnd) && *key > *m_dtWindowEnd) return true;
  return false;
}

// Returns true when the key-date window applies. A bound stays empty unless its flag is set and
// the window date is valid, and an empty bound is open.
bool ItemFilter::KeyDateWindow(ItemDate& start, ItemDate& end) const {
  start.reset();
  end.reset();
  if (!(m_dwFlags & FILTER_DATE) || (m_dwFlags & FILTER_APPOINTMENT_WINDOW) || m_dwDateSelector != FILTER_DATE_KEY)
    return false;
  if ((m_dwFlags & FILTER_DATE_START) && IsValid(m_dtWindowStart)) start = m_dtWindowStart;
  if ((m_dwFlags & FILTER_DATE_END) && IsValid(m_dtWindowEnd)) end = m_dtWindowEnd;
  return true;
}

bool ItemFilter::RejectsHeadFields(DWORD dwKind, DWORD dwStatus, DWORD dwBoxType, DWORD dwLength) const {
  if ((m_dwFlags & FILTER_HIDE_DELETED_ON_HANDHELD) && HasStatus(dwStatus, ITEM_STATUS_DELETED_ON_HANDHELD)) return true;
  // With m_dwDeletedValue 0 only items without the deleted bit pass; with any other value only
  // deleted ones pass.
  if ((m_dwFlags & FILTER_DELETED) && HasStatus(dwStatus, ITEM_STATUS_DELETED) != (m_dwDeletedValue != 0)) return true;
  if ((m_dwFlags & FILTER_KIND) && !PassesKind(dwKind)) return true;
  if (m_dwFlags & FILTER_BOX_TYPE) {
    if (m_dwBoxType == FILTER_BOX_NOT_SENT) {
      if (dwBoxType == ITEM_BOX_SENT) return true;
    } else if (m_dwBoxType != 0 && dwBoxType != m_dwBoxType) {
      return true;
    }
  }
  if ((m_dwFlags & FILTER_STATUS) && !PassesStatus(dwKind, dwStatus, dwBoxType)) return true;
  if (m_dwFlags & FILTER_LENGTH) {
    // Comparisons are strict; an unknown compare value rejects nothing.
    if (m_dwLengthCompare == FILTER_LENGTH_EQUAL && dwLength != m_dwLength) return true;
    if (m_dwLengthCompare == FILTER_LENGTH_BELOW && !(dwLength < m_dwLength)) return true;
    if (m_dwLengthCompare == FILTER_LENGTH_ABOVE && !(dwLength > m_dwLength)) return true;
  }
  return false;
}

int ItemFilter::Match(const CItemRecord& item) const {
  const bool appointmentWindow =
      (m_dwFlags & FILTER_APPOINTMENT_WINDOW) && item.m_dwKind == ITEM_KIND_APPOINTMENT;
  // Under the window test, an appointment is judged only by overlap and skips the date test. Ends
  // are inclusive and a missing date does not reject. For example, with a 9:00 to 10:00 window, an
  // appointment from 8:00 to 9:00 passes.
  if (appointmentWindow) {
    // An appointment passes when it overlaps the window.
    if (IsValid(m_dtWindowStart) && IsValid(item.m_dtEnd) && *item.m_dtEnd < *m_dtWindowStart) return 0;
    if (IsValid(m_dtWindowEnd) && IsValid(item.m_dtStart) && *item.m_dtStart > *m_dtWindowEnd) return 0;
  }
  if (!PassesTag(item)) return 0;

  if (RejectsHeadFields(item.m_dwKind, item.m_dwStatus, item.m_dwBoxType, item.m_dwLength)) return 0;

  if ((m_dwFlags & FILTER_DATE) && !appointmentWindow && !PassesDate(item)) return 0;

  // An empty filter text turns its test off. The folder must match exactly, while sender and
  // subject match as exact-case substrings.
  if ((m_dwFlags & FILTER_FOLDER) && !m_strFolderKey.empty() && item.m_strFolderKey != m_strFolderKey) return 0;
  if ((m_dwFlags & FILTER_SENDER) && !m_strSender.empty() &&
      item.m_strSenderName.find(m_strSender) == std::u16string::npos) {
    return 0;
  }
  if ((m_dwFlags & FILTER_SUBJECT) && !m_strSubject.empty() &&
      item.m_strSubject.find(m_strSubject) == std::u16string::npos) {
    return 0;
  }
  return 1;
}
