#pragma once
// The query every calendar view runs: the items of a date range under the
// calendar filter, in ascending key date (the key-date index), each read
// whole. Appointments take part when they overlap the range; tasks and
// notes when their key date lies in it (both bounds inclusive). Items of
// every folder are shown.

#include <functional>
#include <memory>

#include "platform/datetime.h"
#include "platform/wintypes.h"

class CClientApp;
class CItemRecord;
class ItemFilter;
struct ViewFilter;

// Which kinds a view asks for.
enum class CalendarKinds {
  Appointments,  // appointments only (day and week views)
  FilterKinds,   // the calendar filter's kind case, mail never (month and agenda)
};

// Fills the filter for the range under the calendar filter. A kind case of
// 0 or 2 (mail included) becomes 1 and, with bReplaceBox, a box-type case
// of 0 or 2 becomes 5 (every box type but sent); both replacements are
// stored back into the calendar filter. The status and box-type tests take
// part when their cases are not 0; deleted items never pass.
void MakeCalendarFilter(ItemFilter& filter, ViewFilter& calendar, CalendarKinds kinds, bool bReplaceBox,
                        const platform::COleDateTime& from, const platform::COleDateTime& to);

// Runs the query on the key-date index and hands each item, read whole, to
// `take` in index order with its primary entry number; an item that cannot
// be read is skipped. Returns false when the first step finds nothing (or
// the database is not open).
using CalendarItemTaker = std::function<void(std::unique_ptr<CItemRecord> item, platform::DWORD entry)>;
bool QueryCalendarItems(CClientApp& app, ItemFilter& filter, const CalendarItemTaker& take);
