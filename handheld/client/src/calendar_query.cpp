/*
 * Builds the item filter for a calendar's date window, then walks the key-date index and hands
 * each hit to a callback. The callback receives a newly made record and its entry.
 */
#include "pdaclient/calendar_query.h"

#include "mailboxdb/item_filter.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/query_cursor.h"
#include "mailboxdb/sorted_index.h"
#include "pdaclient/client_app.h"

// The view filter is changed in place. When kinds is FilterKinds, an "all" or "mail" kind becomes
// not-mail. When bReplaceBox is set, no box or the sent box becomes not-sent. Flags are ORed in,
// so any already set stay. The status and box tests are added only when they are non-zero.
void MakeCalendarFilter(ItemFilter& filter, ViewFilter& calendar, CalendarKinds kinds, bool bReplaceBox,
                        const platform::COleDateTime& from, const platform::COleDateTime& to) {
  if (kinds == CalendarKinds::FilterKinds && (calendar.kind == FILTER_KIND_ALL || calendar.kind == FILTER_KIND_MAIL)) {
    calendar.kind = FILTER_KIND_NOT_MAIL;
  }
  if (bReplaceBox && (calendar.box == 0 || calendar.box == ITEM_BOX_SENT)) calendar.box = FILTER_BOX_NOT_SENT;
  filter.m_dwKindCase = kinds == CalendarKinds::Appointments ? FILTER_KIND_APPOINTMENTS : calendar.kind;
  filter.m_dwStatusCase = calendar.status;
  filter.m_dwBoxType = calendar.box;
  filter.m_dwDateSelector = FILTER_DATE_KEY;
  filter.m_dtWindowStart = from;
  filter.m_dtWindowEnd = to;
  filter.m_dwDeletedValue = 0;
  filter.m_dwFlags |= FILTER_DATE | FILTER_DATE_START | FILTER_DATE_END | FILTER_DELETED |
                      FILTER_APPOINTMENT_WINDOW | FILTER_KIND;
  if (filter.m_dwStatusCase != 0) filter.m_dwFlags |= FILTER_STATUS;
  if (filter.m_dwBoxType != 0) filter.m_dwFlags |= FILTER_BOX_TYPE;
}

// Returns false when the database is closed, the index is missing, or nothing is found. Otherwise
// it returns true, even if the first hit fails to load. Each hit gets a fresh record, because take
// consumes it.
bool QueryCalendarItems(CClientApp& app, ItemFilter& filter, const CalendarItemTaker& take) {
  CMailboxDatabase* database = app.GetDatabase();
  if (!database || !database->IsOpen()) return false;
  CSortedIndex* index = database->GetSortedIndex(INDEX_TYPE_KEY_DATE);
  if (!index) return false;
  auto newItem = [database] { return std::make_unique<CItemRecord>(database->GetSettings(), ITEM_KIND_MAIL, 1); };
  QueryCursor cursor(INDEX_TYPE_KEY_DATE);
  if (app.FindFirst(cursor, filter, INDEX_TYPE_KEY_DATE) != 0 || !cursor.m_bFound) return false;
  // The hits are read from the index the query walks (not the list's sort
  // index, which may be another one).
  auto item = newItem();
  int position = cursor.m_nPosition;
  platform::DWORD entry = 0;
  if (index->LoadEntryItem(position, item.get(), ITEM_IO_WHOLE, &entry) == 0) take(std::move(item), entry);
  for (item = newItem(); app.ReadNextInIndex(cursor, filter, *item) == 0; item = newItem()) {
    take(std::move(item), cursor.m_dwEntry);
  }
  return true;
}
