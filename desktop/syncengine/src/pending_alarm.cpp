/*
 * Builds the handheld alarm for one record. PendingAlarmOfRecord reads the record's pending alarm
 * time and drops alarms that are missing or not later than now. For the rest it fills a
 * PendingAlarm whose dialog text MakeAlarmText puts together from the subject, the start and end
 * times and the place, cut to the handheld's length limit.
 */
#include "syncengine/pending_alarm.h"

#include "deskfoundation/date_format.h"
#include "mailboxdb/item_record.h"
#include "platform/text.h"
#include "syncengine/sync_engine_app.h"

std::string MakeAlarmText(const std::string& subject, const platform::COleDateTime& start,
                          const platform::COleDateTime& end, const std::string& place) {
  std::string text = subject + "\n" + FormatTime(start, 0);
  // The end time is shown only when it is valid and after the start; an end equal to the start, or
  // the default date that value_or supplies, adds nothing.
  if (end.GetStatus() == platform::COleDateTime::valid && end > start) text += " - " + FormatTime(end, 0);
  if (!place.empty()) text += " (" + place + ")";
  // At most 250 characters, as the handheld counts them, never half of one.
  std::u16string units = platform::Utf8ToUtf16(text);
  if (units.size() > ITEM_ALARM_TEXT_MAX) {
    size_t keep = ITEM_ALARM_TEXT_MAX;
    // If the last kept unit is the first half of a surrogate pair, keeping it would leave a lone
    // half, so it goes too and the text ends one unit short of the limit.
    if (units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF) --keep;
    units.resize(keep);
    text = platform::Utf16ToUtf8(units);
  }
  return text;
}

bool PendingAlarmOfRecord(const CItemRecord& record, const platform::COleDateTime& now, PendingAlarm& alarm) {
  const ItemDate time = record.GetPendingAlarm();
  // A result of zero or less means the alarm is at or before now, so it is no longer pending; on
  // false the caller's alarm is left untouched.
  if (!time || CompareDateTime(*time, now, platform::FALSE) <= 0) return false;
  const platform::COleDateTime start = record.m_dtStart.value_or(platform::COleDateTime());
  const platform::COleDateTime end = record.m_dtEnd.value_or(platform::COleDateTime());
  // Resetting first gives every field not set below its default value.
  alarm = PendingAlarm();
  alarm.m_dwHandle = record.m_dwAlarmHandle;
  alarm.m_dtAlarm = *time;
  alarm.m_dtEnd = end;
  alarm.m_dwPosition = record.m_dwPosition;
  alarm.m_strApplication = platform::Utf16ToUtf8(ITEM_ALARM_APPLICATION);
  alarm.m_strDialogText = MakeAlarmText(platform::Utf16ToUtf8(record.m_strSubject), start, end,
                                        platform::Utf16ToUtf8(record.m_strPlace));
  return true;
}
