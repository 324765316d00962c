/*
 * Checks ItemFilter::Match, which returns 1 for an item that passes and 0 for one it rejects,
 * against items built by Item. RunCases builds a fresh filter over the given parts for each case,
 * lets the case change the filter and a received mail, and compares the result. Most cases pass
 * null parts, while SettingsOnly supplies just a settings record whose Calendar key lets the
 * folder-dependent tag rule be exercised. A table-driven test covers the kind, status, box and
 * deleted cases by setting one flag and one value per row.
 */
#include "mailboxdb/item_filter.h"

#include <gtest/gtest.h>

#include <functional>

#include "mailboxdb/device_user_record.h"
#include "mailboxdb/index_file.h"

namespace {

using platform::COleDateTime;
using platform::DWORD;

// Only the settings record is asked for by the filter.
class SettingsOnly : public MailboxParts {
 public:
  CMessageStore* GetMessageStore() override { return nullptr; }
  CPrimaryIndex* GetPrimaryIndex() override { return nullptr; }
  CSortedIndex* GetSortedIndex(int) override { return nullptr; }
  const CDeviceUserRecord* GetSettingsRecord() override { return &m_settings; }
  // Held by value and handed out by address, so the record stays valid for as long as the stub;
  // the calendar test sets its Calendar key before running cases.
  CDeviceUserRecord m_settings;
};

// Made with a null settings record and a fixed time of 2024-03-04 08:00. The default received box
// and status 0 give an item that the default filter passes, so each case changes only what it
// tests.
CItemRecord Item(DWORD kind, DWORD box = ITEM_BOX_RECEIVED, DWORD status = 0) {
  CItemRecord item(nullptr, kind, 0, COleDateTime(2024, 3, 4, 8, 0, 0));
  item.m_dwBoxType = box;
  item.m_dwStatus = status;
  return item;
}

// A null setUp keeps the filter as constructed, a null item lambda keeps the plain received mail,
// and expected is Match's return value.
struct Case {
  const char* name;
  std::function<void(ItemFilter&)> setUp;
  std::function<void(CItemRecord&)> item;  // on a received mail
  int expected;
};

// The filter and item are built anew for each case, so no change leaks into the next case;
// SCOPED_TRACE puts the case name on any failure in the loop.
void RunCases(MailboxParts* pParts, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemFilter filter(pParts);
    if (c.setUp) c.setUp(filter);
    CItemRecord item = Item(ITEM_KIND_MAIL);
    if (c.item) c.item(item);
    EXPECT_EQ(filter.Match(item), c.expected);
  }
}

// Under the constructed flags, status 0x400 and tag 2 are rejected while status 0x200 passes. With
// m_dwFlags cleared the 0x400 item passes, so that rejection hangs on a bit among the default
// flags.
TEST(ItemFilterTest, DefaultFilterHidesDeletedOnHandheldAndForeignTags) {
  RunCases(nullptr, {
                        {"plain item", nullptr, nullptr, 1},
                        {"deleted on the handheld", nullptr, [](CItemRecord& i) { i.m_dwStatus = 0x400; }, 0},
                        {"deleted in the mailbox", nullptr, [](CItemRecord& i) { i.m_dwStatus = 0x200; }, 1},
                        {"tag 2", nullptr, [](CItemRecord& i) { i.m_bTag = 2; }, 0},
                        {"flag 0x1000 off", [](ItemFilter& f) { f.m_dwFlags = 0; },
                         [](CItemRecord& i) { i.m_dwStatus = 0x400; }, 1},
                    });
}

// Tag 2 passes only when the item's folder key equals the settings Calendar key and the filter's
// tag list holds 2; an empty list, another folder or a tag of 3 off the list each reject it.
TEST(ItemFilterTest, TagListAppliesOnlyInTheCalendarFolder) {
  SettingsOnly parts;
  parts.m_settings.SetText(u"CAL", USER_TEXT_CALENDAR_KEY);
  const auto withList = [](ItemFilter& f) {
    f.m_bTags[0] = 0;
    f.m_bTags[1] = 2;
  };
  const auto inCalendar = [](CItemRecord& i) {
    i.m_strFolderKey = u"CAL";
    i.m_bTag = 2;
  };
  const auto elsewhere = [](CItemRecord& i) {
    i.m_strFolderKey = u"ZV2";
    i.m_bTag = 2;
  };
  RunCases(&parts, {
                       {"calendar, tag on the list", withList, inCalendar, 1},
                       {"calendar, no list", nullptr, inCalendar, 0},
                       {"other folder, list", withList, elsewhere, 0},
                       {"other folder, no list", nullptr, elsewhere, 0},
                       {"calendar, tag 3 not on the list", withList,
                        [](CItemRecord& i) {
                          i.m_strFolderKey = u"CAL";
                          i.m_bTag = 3;
                        },
                        0},
                   });
  // Without a Calendar key no folder counts as the Calendar.
  RunCases(nullptr, {{"no settings", withList, [](CItemRecord& i) { i.m_bTag = 2; }, 0}});
}

// Each row turns on one flag, stores its value in all four case fields and builds an item from the
// row's kind, box and status. For example, box type 5 passes boxes 1, 3 and 4 and rejects 2, box
// type 0 passes box 2, and kind case 1 rejects mail but passes a task.
TEST(ItemFilterTest, KindStatusAndBoxTypeCases) {
  struct Row {
    DWORD flag, value, kind, box, status;
    int expected;
  };
  const Row rows[] = {
      // kind cases
      {FILTER_KIND, 1, ITEM_KIND_MAIL, 1, 0, 0},
      {FILTER_KIND, 1, ITEM_KIND_TASK, 1, 0, 1},
      {FILTER_KIND, 2, ITEM_KIND_MAIL, 1, 0, 1},
      {FILTER_KIND, 3, ITEM_KIND_APPOINTMENT, 1, 0, 1},
      {FILTER_KIND, 3, ITEM_KIND_NOTE, 1, 0, 0},
      {FILTER_KIND, 4, ITEM_KIND_TASK, 1, 0, 1},
      {FILTER_KIND, 5, ITEM_KIND_NOTE, 1, 0, 1},
      {FILTER_KIND, 6, ITEM_KIND_NOTE, 1, 0, 0},
      // box type: 5 is every box but sent
      {FILTER_BOX_TYPE, 5, ITEM_KIND_MAIL, 1, 0, 1},
      {FILTER_BOX_TYPE, 5, ITEM_KIND_MAIL, 2, 0, 0},
      {FILTER_BOX_TYPE, 5, ITEM_KIND_MAIL, 3, 0, 1},
      {FILTER_BOX_TYPE, 5, ITEM_KIND_MAIL, 4, 0, 1},
      {FILTER_BOX_TYPE, 0, ITEM_KIND_MAIL, 2, 0, 1},
      {FILTER_BOX_TYPE, 1, ITEM_KIND_MAIL, 3, 0, 0},
      // status cases
      {FILTER_STATUS, 1, ITEM_KIND_MAIL, 1, 0, 0},
      {FILTER_STATUS, 1, ITEM_KIND_MAIL, 2, 0, 1},
      {FILTER_STATUS, 1, ITEM_KIND_APPOINTMENT, 1, 0x800, 1},
      {FILTER_STATUS, 1, ITEM_KIND_APPOINTMENT, 4, 0, 1},
      {FILTER_STATUS, 1, ITEM_KIND_APPOINTMENT, 1, 0, 0},
      {FILTER_STATUS, 2, ITEM_KIND_MAIL, 3, 0, 1},
      {FILTER_STATUS, 2, ITEM_KIND_MAIL, 2, 0, 0},
      {FILTER_STATUS, 2, ITEM_KIND_TASK, 1, 0, 1},
      {FILTER_STATUS, 2, ITEM_KIND_TASK, 4, 0, 0},
      {FILTER_STATUS, 2, ITEM_KIND_TASK, 1, 0x800, 0},
      {FILTER_STATUS, 3, ITEM_KIND_MAIL, 1, 0, 1},
      {FILTER_STATUS, 3, ITEM_KIND_TASK, 1, 0, 0},
      {FILTER_STATUS, 4, ITEM_KIND_TASK, 1, 0x2000, 0},
      {FILTER_STATUS, 4, ITEM_KIND_MAIL, 1, 0x2000, 1},
      {FILTER_STATUS, 5, ITEM_KIND_MAIL, 1, 0x2, 1},
      {FILTER_STATUS, 6, ITEM_KIND_MAIL, 1, 0x2, 0},
      {FILTER_STATUS, 7, ITEM_KIND_MAIL, 1, 0x10, 1},
      {FILTER_STATUS, 8, ITEM_KIND_MAIL, 1, 0x10, 0},
      {FILTER_STATUS, 9, ITEM_KIND_MAIL, 1, 0, 0},
      {FILTER_STATUS, 10, ITEM_KIND_MAIL, 1, 0, 1},
      {FILTER_STATUS, 11, ITEM_KIND_MAIL, 1, 0, 0},
      // the deleted state (status 0x200) against the wanted value
      {FILTER_DELETED, 0, ITEM_KIND_MAIL, 1, 0x200, 0},
      {FILTER_DELETED, 1, ITEM_KIND_MAIL, 1, 0x200, 1},
      {FILTER_DELETED, 1, ITEM_KIND_MAIL, 1, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "flag " << row.flag << " value " << row.value << " kind " << row.kind
                                    << " box " << row.box << " status " << row.status);
    // Null parts leave no settings record. The |= keeps the constructed flags, so the default
    // rejections still apply; no row uses status 0x400, and Item gives tag 0.
    ItemFilter filter(nullptr);
    filter.m_dwFlags |= row.flag;
    filter.m_dwKindCase = filter.m_dwStatusCase = filter.m_dwBoxType = filter.m_dwDeletedValue = row.value;
    EXPECT_EQ(filter.Match(Item(row.kind, row.box, row.status)), row.expected);
  }
}

// The appointment runs 09:00 to 10:00 with its key date at 09:00. With FILTER_APPOINTMENT_WINDOW,
// a 09:30 to 12:00 window overlaps it and passes, while one from 10:30 misses it. Without that
// flag the 09:00 key date falls before 09:30 and is rejected.
TEST(ItemFilterTest, DateWindowsLengthAndTexts) {
  const COleDateTime nine(2024, 3, 4, 9, 0, 0), ten(2024, 3, 4, 10, 0, 0);
  const auto appointment = [&](CItemRecord& i) {
    i.m_dwKind = ITEM_KIND_APPOINTMENT;
    i.m_dtStart = nine;
    i.m_dtEnd = ten;
    i.m_dtKey = nine;
  };
  // Returns a setUp that adds the flags, selects the key date and sets the window; a nullopt end
  // leaves the window with no end bound.
  const auto window = [](COleDateTime from, std::optional<COleDateTime> to, DWORD flags) {
    return [=](ItemFilter& f) {
      f.m_dwFlags |= flags;
      f.m_dwDateSelector = FILTER_DATE_KEY;
      f.m_dtWindowStart = from;
      f.m_dtWindowEnd = to;
    };
  };
  const COleDateTime half(2024, 3, 4, 9, 30, 0), noon(2024, 3, 4, 12, 0, 0), late(2024, 3, 4, 10, 30, 0);
  // both adds the appointment-window flag to keyOnly's three date flags. The "bound flags off"
  // case keeps only FILTER_DATE and passes with the same window that rejects the key date under
  // keyOnly.
  const DWORD both = FILTER_APPOINTMENT_WINDOW | FILTER_DATE | FILTER_DATE_START | FILTER_DATE_END;
  const DWORD keyOnly = FILTER_DATE | FILTER_DATE_START | FILTER_DATE_END;
  // Length comparisons 1 to 3 test equal, below and above against a bare item's 136, and
  // comparison 4 passes. The folder, sender and subject tests are case-sensitive, and an empty
  // filter folder key passes.
  RunCases(nullptr, {
      {"overlap 09:30-12:00", window(half, noon, both), appointment, 1},
      {"window from 10:30", window(late, std::nullopt, both), appointment, 0},
      {"key date 09:00 before 09:30", window(half, noon, keyOnly), appointment, 0},
      {"key date inside", window(nine, noon, keyOnly), appointment, 1},
      {"bound flags off", window(half, noon, FILTER_DATE), appointment, 1},
      {"no selected date", window(half, noon, keyOnly), [](CItemRecord& i) { i.m_dtKey.reset(); }, 0},
      {"selector 7", [](ItemFilter& f) { f.m_dwFlags |= FILTER_DATE; f.m_dwDateSelector = 7; }, nullptr, 0},
      {"length equal", [](ItemFilter& f) { f.m_dwFlags |= FILTER_LENGTH; f.m_dwLength = 136; f.m_dwLengthCompare = 1; }, nullptr, 1},
      {"length below", [](ItemFilter& f) { f.m_dwFlags |= FILTER_LENGTH; f.m_dwLength = 136; f.m_dwLengthCompare = 2; }, nullptr, 0},
      {"length above", [](ItemFilter& f) { f.m_dwFlags |= FILTER_LENGTH; f.m_dwLength = 100; f.m_dwLengthCompare = 3; }, nullptr, 1},
      {"length comparison 4", [](ItemFilter& f) { f.m_dwFlags |= FILTER_LENGTH; f.m_dwLengthCompare = 4; }, nullptr, 1},
      {"folder differs", [](ItemFilter& f) { f.m_dwFlags |= FILTER_FOLDER; f.m_strFolderKey = u"ZV2"; },
       [](CItemRecord& i) { i.m_strFolderKey = u"zv2"; }, 0},
      {"folder empty tests nothing", [](ItemFilter& f) { f.m_dwFlags |= FILTER_FOLDER; }, nullptr, 1},
      {"sender contains", [](ItemFilter& f) { f.m_dwFlags |= FILTER_SENDER; f.m_strSender = u"nn"; },
       [](CItemRecord& i) { i.m_strSenderName = u"Ann"; }, 1},
      {"sender case differs", [](ItemFilter& f) { f.m_dwFlags |= FILTER_SENDER; f.m_strSender = u"AN"; },
       [](CItemRecord& i) { i.m_strSenderName = u"Ann"; }, 0},
      {"subject contains", [](ItemFilter& f) { f.m_dwFlags |= FILTER_SUBJECT; f.m_strSubject = u"port"; },
       [](CItemRecord& i) { i.m_strSubject = u"Report"; }, 1},
  });
}

}  // namespace
