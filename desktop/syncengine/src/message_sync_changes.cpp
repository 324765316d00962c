// CMessageSync, what changed since the last docking and which change is the
// later one.
//
// Each side is compared with what the last docking saw of that same side,
// never with the other machine's clock, so a change travels whatever zone
// either machine is in and however its clock moved:
// - the handheld changed a record when its modified time differs from its
//   last synchronization (CItemRecord::ChangedSinceSynchronized: the engine
//   writes every record with the two equal, every change saved on the
//   handheld dates it anew by the handheld's clock);
// - the groupware changed an item when its modified time no longer matches
//   the mark the record keeps of it (m_dwGroupwareMark: the item's modified
//   time as the engine last read it).
// Only where both changed does time decide, and then in zone-free time: the
// groupware's date in the desktop's zone, the handheld's in the zone its
// client noted with the change, the handheld's clock set against the
// desktop's as the copy-in read it.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "deskfoundation/date_format.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "platform/datetime.h"
#include "syncengine/message_sync.h"
#include "syncengine/sync_engine_app.h"

using platform::COleDateTime;

namespace {

// The marks of items without a modified time: a number no modified time
// folds to but by the wrap of the count.
constexpr platform::DWORD kNoModifiedTime = 1;

bool valid(const COleDateTime& date) { return date.GetStatus() == COleDateTime::valid && date.m_dt != 0.0; }

// Whole seconds since 1970 of a wall-clock reading taken as UTC.
bool wallSeconds(const COleDateTime& date, int64_t& seconds) {
  platform::SYSTEMTIME st;
  platform::FILETIME ft;
  if (!date.GetAsSystemTime(st) || !platform::SystemTimeToFileTime(&st, &ft)) return false;
  int64_t nanoseconds = 0;
  platform::UnixFromFileTime(ft, seconds, nanoseconds);
  return true;
}

// Whole seconds since 1970 of a reading of the desktop's clock, in the zone
// the desktop is in (the offset in force at that instant).
bool desktopUtcSeconds(const COleDateTime& date, int64_t& seconds) {
  platform::SYSTEMTIME st;
  platform::FILETIME local;
  platform::FILETIME utc;
  if (!date.GetAsSystemTime(st) || !platform::SystemTimeToFileTime(&st, &local) ||
      !platform::LocalFileTimeToFileTime(&local, &utc)) {
    return false;
  }
  int64_t nanoseconds = 0;
  platform::UnixFromFileTime(utc, seconds, nanoseconds);
  return true;
}

}  // namespace

platform::DWORD CMessageSync::GroupwareMark(const COleDateTime& modified) {
  if (!valid(modified)) return kNoModifiedTime;
  // The groupware keeps whole seconds: the count of them since the DATE's
  // day zero, to 32 bits (0 is "no mark").
  const auto seconds = static_cast<int64_t>((modified - COleDateTime(0.0)).GetTotalSeconds());
  const auto mark = static_cast<platform::DWORD>(static_cast<uint64_t>(seconds));
  return mark == 0 ? kNoModifiedTime : mark;
}

bool CMessageSync::SameGroupwareItem(const CItemRecord& record, const COleDateTime& modified) {
  return record.m_dwGroupwareMark != 0 && record.m_dwGroupwareMark == GroupwareMark(modified);
}

bool CMessageSync::GroupwareChangedSince(const CItemRecord& record, const COleDateTime& modified) {
  if (record.m_dwGroupwareMark != 0) return record.m_dwGroupwareMark != GroupwareMark(modified);
  // A record an earlier engine wrote keeps no mark: as that engine did, an
  // item dated after the record's last synchronization (both by the
  // desktop's clock) changed since.
  if (!record.m_dtLastSync || !valid(*record.m_dtLastSync)) return true;
  return valid(modified) && CompareDateTime(modified, *record.m_dtLastSync, platform::TRUE) > 0;
}

bool CMessageSync::HandheldChangeSeconds(const CItemRecord& record, int64_t& seconds) const {
  if (!record.m_dtModified || !valid(*record.m_dtModified)) return false;
  int32_t zone = 0;
  if (record.ModifiedZoneOffset(zone)) {
    if (!wallSeconds(*record.m_dtModified, seconds)) return false;
    seconds -= zone;
  } else if (!desktopUtcSeconds(*record.m_dtModified, seconds)) {
    // A change an earlier client dated: in the desktop's zone, as it was read.
    return false;
  }
  if (const std::optional<int64_t> ahead = m_steps.HandheldClockAhead()) seconds -= *ahead;
  return true;
}

bool CMessageSync::GroupwareChangeIsLater(const CItemRecord& record, const COleDateTime& modified,
                                          std::optional<int64_t> carried) const {
  if (!record.m_dtModified || !valid(*record.m_dtModified)) return true;
  int64_t groupware = 0;
  if (carried) {
    // The item holds a handheld's change the engine carried, and nothing
    // changed it since: it is as late as that change, not as its arrival.
    groupware = *carried;
  } else if (!valid(modified) || !desktopUtcSeconds(modified, groupware)) {
    return false;
  }
  int64_t handheld = 0;
  if (!HandheldChangeSeconds(record, handheld)) return true;
  return groupware > handheld;
}

// ---- The note of a carried change ------------------------------------------------------

namespace {
constexpr char kCarriedWord[] = "handheld ";
constexpr char kCarriedAt[] = " at ";
}  // namespace

std::string CMessageSync::CarriedChangeNote(int64_t handheldSeconds, const COleDateTime& modified) {
  char text[96];
  std::snprintf(text, sizeof text, "%s%lld%s%.17g", kCarriedWord, static_cast<long long>(handheldSeconds), kCarriedAt,
                modified.m_dt);
  return text;
}

std::optional<int64_t> CMessageSync::CarriedChangeOf(const std::string& note, const COleDateTime& modified) {
  // "handheld <seconds since 1970, UTC> at <the item's modified time after
  // the carrying write, a DATE number>"; anything else is no note.
  if (note.rfind(kCarriedWord, 0) != 0 || !valid(modified)) return std::nullopt;
  const size_t at = note.find(kCarriedAt);
  if (at == std::string::npos) return std::nullopt;
  const std::string secondsText = note.substr(sizeof kCarriedWord - 1, at - (sizeof kCarriedWord - 1));
  const std::string dateText = note.substr(at + sizeof kCarriedAt - 1);
  char* end = nullptr;
  const long long seconds = std::strtoll(secondsText.c_str(), &end, 10);
  if (secondsText.empty() || *end != '\0') return std::nullopt;
  const double left = std::strtod(dateText.c_str(), &end);
  if (dateText.empty() || *end != '\0' || !std::isfinite(left)) return std::nullopt;
  // Any later change of the item moved its modified time: it then counts
  // as itself.
  if (GroupwareMark(COleDateTime(left)) != GroupwareMark(modified)) return std::nullopt;
  return static_cast<int64_t>(seconds);
}

namespace {
constexpr char kDeletedWord[] = "deleted on";
}  // namespace

std::string CMessageSync::DeletionNote(const std::string& deviceId, double recordModified, platform::DWORD action,
                                       const COleDateTime& modified) {
  char text[160];
  std::snprintf(text, sizeof text, "%s %s changed %.17g action %u at %.17g", kDeletedWord, deviceId.c_str(),
                recordModified, static_cast<unsigned>(action), modified.m_dt);
  return text;
}

std::optional<CMessageSync::CarriedDeletion> CMessageSync::CarriedDeletionOf(const std::string& note) {
  // "deleted on <device id> changed <the record's modified time> action
  // <its action> at <the item's modified time after the deletion>", the
  // times DATE numbers; anything else is no note of a deletion.
  if (note.rfind(kDeletedWord, 0) != 0 || note.size() > 512) return std::nullopt;
  char device[96] = {};
  double changed = 0, at = 0;
  unsigned action = 0;
  int end = 0;
  if (std::sscanf(note.c_str() + sizeof kDeletedWord - 1, " %95s changed %lf action %u at %lf%n", device, &changed,
                  &action, &at, &end) != 4 ||
      sizeof kDeletedWord - 1 + static_cast<size_t>(end) != note.size() || !std::isfinite(changed) ||
      !std::isfinite(at)) {
    return std::nullopt;
  }
  return CarriedDeletion{device, changed, action, at};
}

COleDateTime CMessageSync::DesktopTimeOf(int64_t seconds) {
  const platform::FILETIME utc = platform::FileTimeFromUnix(seconds, 0);
  platform::FILETIME local;
  platform::SYSTEMTIME st;
  if (!platform::FileTimeToLocalFileTime(&utc, &local) || !platform::FileTimeToSystemTime(&local, &st)) {
    return COleDateTime(0.0);
  }
  return COleDateTime(st);
}

platform::BYTE CMessageSync::WriteSynchronizedMark(CItemRecord& record) {
  CMessageStore* const store = m_run.Database() ? m_run.Database()->GetMessageStore() : nullptr;
  const COleDateTime now = COleDateTime::GetCurrentTime();
  record.MarkSynchronized(now);
  if (store == nullptr || store->Update(&record, record.m_dwPosition, ITEM_IO_HEAD, &now) != 0) {
    Log("Error: Unable to update record", 3);
    return 1;
  }
  return 0;
}
