#pragma once
// A set of tests on an item's kind, status bits, box type, dates, record
// length, folder and texts, and the tag test that keeps the items of other
// identities out of the Calendar folder. Every list of the handheld client
// and every count of the Today index is a query with a filter.

#include <cstdint>
#include <string>

#include "mailboxdb/item_record.h"
#include "platform/wintypes.h"

class MailboxParts;

// Test flags.
constexpr platform::DWORD FILTER_KIND = 0x2;
constexpr platform::DWORD FILTER_STATUS = 0x4;
constexpr platform::DWORD FILTER_BOX_TYPE = 0x8;
constexpr platform::DWORD FILTER_DATE = 0x10;
constexpr platform::DWORD FILTER_DATE_START = 0x20;
constexpr platform::DWORD FILTER_DATE_END = 0x40;
constexpr platform::DWORD FILTER_DELETED = 0x80;
constexpr platform::DWORD FILTER_FOLDER = 0x100;
constexpr platform::DWORD FILTER_LENGTH = 0x200;
constexpr platform::DWORD FILTER_SENDER = 0x400;
constexpr platform::DWORD FILTER_SUBJECT = 0x800;
constexpr platform::DWORD FILTER_HIDE_DELETED_ON_HANDHELD = 0x1000;
constexpr platform::DWORD FILTER_APPOINTMENT_WINDOW = 0x2000;

// Kind cases (flag 0x2).
constexpr platform::DWORD FILTER_KIND_ALL = 0;
constexpr platform::DWORD FILTER_KIND_NOT_MAIL = 1;
constexpr platform::DWORD FILTER_KIND_MAIL = 2;
constexpr platform::DWORD FILTER_KIND_APPOINTMENTS = 3;
constexpr platform::DWORD FILTER_KIND_TASKS = 4;
constexpr platform::DWORD FILTER_KIND_NOTES = 5;

// Box type value 5 (flag 0x8): every box type but sent.
constexpr platform::DWORD FILTER_BOX_NOT_SENT = 5;

// Date selectors (flag 0x10).
constexpr platform::DWORD FILTER_DATE_KEY = 1;
constexpr platform::DWORD FILTER_DATE_CREATED = 2;
constexpr platform::DWORD FILTER_DATE_MODIFIED = 3;
constexpr platform::DWORD FILTER_DATE_START_DATE = 4;
constexpr platform::DWORD FILTER_DATE_END_DATE = 5;
constexpr platform::DWORD FILTER_DATE_TASK = 6;

// Length comparisons (flag 0x200).
constexpr platform::DWORD FILTER_LENGTH_EQUAL = 1;
constexpr platform::DWORD FILTER_LENGTH_BELOW = 2;
constexpr platform::DWORD FILTER_LENGTH_ABOVE = 3;

constexpr int FILTER_TAG_SLOTS = 16;
constexpr platform::BYTE FILTER_TAG_END = 0xFF;

class ItemFilter {
 public:
  // The defaults: no tag list, flag 0x1000, every case 0, no window, empty
  // texts. The database (may be null) gives the Calendar folder key.
  explicit ItemFilter(MailboxParts* pDatabase);

  // 1 when the item passes every enabled test, else 0.
  int Match(const CItemRecord& item) const;
  // True when every item with this key date fails the date window on the
  // key date, so a query can pass over it without reading the item.
  bool RejectsKeyDate(const ItemDate& key) const;
  // True when the filter fails every item whose key date is absent, invalid,
  // before `start` or after `end`; each bound is left empty when the filter
  // sets none. A query on the key date index then looks only between them.
  bool KeyDateWindow(ItemDate& start, ItemDate& end) const;
  // True when an item with these head fields fails the tests on kind,
  // status bits, box type and record length, whatever its other fields hold,
  // so a query can pass over it without reading the item. Match applies the
  // very same tests.
  bool RejectsHeadFields(platform::DWORD dwKind, platform::DWORD dwStatus, platform::DWORD dwBoxType,
                         platform::DWORD dwLength) const;

  MailboxParts* m_pDatabase;
  // Tags of the identities shown in the Calendar folder; 0xFF ends the list,
  // a first 0xFF means no list.
  platform::BYTE m_bTags[FILTER_TAG_SLOTS];
  platform::DWORD m_dwFlags = FILTER_HIDE_DELETED_ON_HANDHELD;
  platform::DWORD m_dwKindCase = 0;
  platform::DWORD m_dwStatusCase = 0;
  platform::DWORD m_dwBoxType = 0;
  platform::DWORD m_dwDateSelector = 0;
  ItemDate m_dtWindowStart;
  ItemDate m_dtWindowEnd;
  platform::DWORD m_dwLength = 0;
  platform::DWORD m_dwLengthCompare = 0;
  std::u16string m_strFolderKey;
  std::u16string m_strSender;
  std::u16string m_strSubject;
  platform::DWORD m_dwDeletedValue = 0;  // wanted state of status bit 0x200

 private:
  bool PassesTag(const CItemRecord& item) const;
  bool PassesKind(platform::DWORD dwKind) const;
  bool PassesStatus(platform::DWORD dwKind, platform::DWORD dwStatus, platform::DWORD dwBoxType) const;
  bool PassesDate(const CItemRecord& item) const;

  // The Calendar folder key, read from the settings record at the first tag
  // test and kept.
  mutable std::u16string m_strCalendarKey;
  mutable bool m_bCalendarKeyRead = false;
};
