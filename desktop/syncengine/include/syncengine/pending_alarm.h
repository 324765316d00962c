#pragma once
// PendingAlarm: one appointment alarm waiting to be armed on the handheld.
// The message sync adds one for each appointment it writes with an alarm;
// before the alarm step the engine adds every other pending alarm of the
// working copy (CSyncEngineApp::CollectPendingAlarms), because the alarms
// file sent to the handheld is its whole set of the system's alarms.

#include <string>

#include "platform/datetime.h"
#include "platform/wintypes.h"

class CItemRecord;

struct PendingAlarm {
  platform::DWORD m_dwHandle = 0;      // the record's notification (0 none): the handheld sets the alarm in its place
  platform::COleDateTime m_dtAlarm;    // when the alarm fires
  platform::COleDateTime m_dtEnd;      // the appointment's end
  platform::DWORD m_dwPosition = 0;    // of the appointment's record in the working copy's message store
  std::string m_strApplication;        // ITEM_ALARM_APPLICATION
  std::string m_strArguments;          // empty
  std::string m_strDialogTitle;        // empty
  std::string m_strDialogText;         // at most ITEM_ALARM_TEXT_MAX characters
};

// The dialog text of an appointment's alarm: the subject, a line break, the
// start time, " - " and the end time (the user's time format without
// seconds), then " (place)" when there is a place; cut to 250 characters on
// a character boundary. Without an end after the start the end is left out.
std::string MakeAlarmText(const std::string& subject, const platform::COleDateTime& start,
                          const platform::COleDateTime& end, const std::string& place);

// The pending alarm of a working-copy record (CItemRecord::GetPendingAlarm)
// when its time lies after `now` (compared to the minute). The record must
// have been read whole.
bool PendingAlarmOfRecord(const CItemRecord& record, const platform::COleDateTime& now, PendingAlarm& alarm);
