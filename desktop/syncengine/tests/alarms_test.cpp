// Appointment alarms handed to the handheld as notifications, and the Today
// refresh reaching the handheld's windows.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "platform/notify.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/testing/qt_app.h"
#include "platform/wait.h"
#include "syncengine/message_sync.h"
#include "transferfiles/transfer_file.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

constexpr const char* kWork = "C:\\Temp\\Work\\";

platform::COleDateTime minutesFromNow(int minutes) {
  // Whole minutes, so that what the handheld stores compares exactly.
  platform::COleDateTime now = platform::COleDateTime::GetCurrentTime();
  now.SetDateTime(now.GetYear(), now.GetMonth(), now.GetDay(), now.GetHour(), now.GetMinute(), 0);
  return now + platform::COleDateTimeSpan(0, 0, minutes, 0);
}

// Times that went through a SYSTEMTIME compare to the second.
bool sameSecond(const platform::COleDateTime& a, const platform::COleDateTime& b) {
  return std::abs((a - b).GetTotalSeconds()) < 1.0;
}

struct Notification {
  platform::DWORD handle;
  platform::DWORD status;
  std::string application;
  platform::COleDateTime start;
  std::string text;
};

std::vector<Notification> handheldNotifications() {
  std::vector<Notification> list;
  std::vector<platform::DWORD> handles;
  if (!platform::CeGetUserNotificationHandles(handles)) return list;
  for (const platform::DWORD handle : handles) {
    platform::CE_NOTIFICATION_INFO info;
    if (!platform::CeGetUserNotification(handle, info)) continue;
    list.push_back({handle, info.dwStatus, platform::Utf16ToUtf8(info.trigger.lpszApplication),
                    platform::COleDateTime(info.trigger.stStartTime),
                    platform::Utf16ToUtf8(info.userNotification.pwszDialogText)});
  }
  return list;
}

platform::DWORD setNotification(const std::string& application, const platform::COleDateTime& start,
                                std::optional<platform::COleDateTime> end = std::nullopt) {
  platform::CE_NOTIFICATION_TRIGGER trigger;
  trigger.lpszApplication = platform::Utf8ToUtf16(application);
  start.GetAsSystemTime(trigger.stStartTime);
  end.value_or(start).GetAsSystemTime(trigger.stEndTime);
  platform::CE_USER_NOTIFICATION notification;
  notification.ActionFlags = platform::PUN_DIALOG;
  notification.pwszDialogText = u"earlier";
  return platform::CeSetUserNotificationEx(0, trigger, notification);
}

class AlarmsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (HasFatalFailure()) return;
    CreateDevice();
    if (HasFatalFailure()) return;
    DockAndStart();
    if (HasFatalFailure()) return;
    ASSERT_EQ(m_app->m_pDatabase->Open(std::string(kWork)), 0);
  }
  // An appointment of the working copy: its position in the message store.
  platform::DWORD AddAppointment(const std::string& subject, platform::DWORD status,
                                 const platform::COleDateTime& start, const platform::COleDateTime& alarm,
                                 std::optional<platform::COleDateTime> end = std::nullopt) {
    CItemRecord item(m_app->m_pDatabase->GetSettings(), ITEM_KIND_APPOINTMENT, 1);
    item.m_strItemId = platform::Utf8ToUtf16("id-" + subject);
    item.m_strSubject = platform::Utf8ToUtf16(subject);
    item.m_dwStatus = status;
    item.m_dtStart = start;
    item.m_dtEnd = end.value_or(alarm);
    // An appointment's alarm time is its task-date field, as the message
    // sync writes it and the database's alarm list reads it.
    item.m_dtTask = alarm;
    EXPECT_GE(m_app->m_pDatabase->GetMessageStore()->Append(&item, 1), 0);
    return item.m_dwPosition;
  }
  void SetStoredHandle(platform::DWORD position, platform::DWORD handle) {
    CItemRecord item(m_app->m_pDatabase->GetSettings(), ITEM_KIND_MAIL, 1);
    ASSERT_EQ(m_app->m_pDatabase->GetMessageStore()->Read(&item, position, ITEM_IO_WHOLE), 0);
    item.m_dwAlarmHandle = handle;
    ASSERT_EQ(m_app->m_pDatabase->GetMessageStore()->Update(&item, position, ITEM_IO_WHOLE), 0);
  }
  platform::DWORD StoredHandle(platform::DWORD position) {
    CItemRecord item(m_app->m_pDatabase->GetSettings(), ITEM_KIND_MAIL, 1);
    EXPECT_EQ(m_app->m_pDatabase->GetMessageStore()->Read(&item, position, ITEM_IO_WHOLE), 0);
    return item.m_dwAlarmHandle;
  }
  std::list<std::unique_ptr<PendingAlarm>>& Pending() { return m_app->m_pMessageSync->GetPendingAlarms(); }
};

TEST_F(AlarmsTest, EveryPendingAlarmOfTheWorkingCopyBecomesAHandheldNotification) {
  // This run's transfer, an unchanged appointment, and three that have no
  // alarm to arm: passed, deleted, never set.
  const platform::COleDateTime budgetStart = minutesFromNow(120);
  const platform::COleDateTime budgetAlarm = budgetStart - platform::COleDateTimeSpan(0, 0, 15, 0);
  const platform::COleDateTime dentistStart = budgetStart + platform::COleDateTimeSpan(0, 22, 0, 0);
  const platform::COleDateTime dentistAlarm = dentistStart - platform::COleDateTimeSpan(0, 0, 15, 0);
  const platform::DWORD budget = AddAppointment("Budget", ITEM_STATUS_ALARM_PENDING, budgetStart, budgetAlarm);
  const platform::DWORD dentist = AddAppointment("Dentist", ITEM_STATUS_ALARM_PENDING, dentistStart, dentistAlarm);
  AddAppointment("Passed", ITEM_STATUS_ALARM_PENDING, minutesFromNow(-30), minutesFromNow(-45));
  AddAppointment("Deleted", ITEM_STATUS_ALARM_PENDING | ITEM_STATUS_DELETED, minutesFromNow(60), minutesFromNow(50));
  AddAppointment("No alarm", 0, minutesFromNow(60), minutesFromNow(50));
  auto thisRun = std::make_unique<PendingAlarm>();
  thisRun->m_dtAlarm = budgetAlarm;
  thisRun->m_dtEnd = budgetAlarm;
  thisRun->m_dwPosition = budget;
  thisRun->m_strApplication = platform::Utf16ToUtf8(ITEM_ALARM_APPLICATION);
  thisRun->m_strDialogText = MakeAlarmText("Budget", budgetStart, minutesFromNow(180), "Room 4");
  Pending().push_back(std::move(thisRun));

  // What the handheld had: an earlier run's alarm, one already signalled, another program's.
  setNotification("ZVKC", minutesFromNow(300));
  const platform::DWORD signalled = setNotification("ZVKC", minutesFromNow(-10));
  const platform::DWORD other = setNotification("OTHER", minutesFromNow(300));

  EXPECT_EQ(m_app->CollectPendingAlarms(), 1);
  ASSERT_EQ(Pending().size(), 2u);
  EXPECT_EQ(m_app->CollectPendingAlarms(), 0) << "nothing is listed twice";
  EXPECT_EQ(m_app->ClearDeviceNotifications(platform::Utf16ToUtf8(ITEM_ALARM_APPLICATION)), 0);
  ASSERT_EQ(m_app->PutDeviceAlarmRecords(kWork), 0);

  // The file the handheld got.
  const std::string file = ReadHostFile(DesktopHostPath(std::string(kWork) + "ZVGW{5}.DB"));
  ASSERT_GE(file.size(), 32u);
  CTransferFileReader reader(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
  ASSERT_EQ(reader.Open(TRANSFER_TYPE_ALARMS), TransferStatus::Ok);
  EXPECT_EQ(reader.Header().m_dwCount, 2u);
  EXPECT_EQ(file.substr(32, 11), std::string("\x0A\0\0\0\0\0\0\0\0\0\0", 11));

  ASSERT_EQ(m_app->UpdateAlarmRecords(kWork), 0);
  const std::vector<Notification> after = handheldNotifications();
  std::vector<Notification> armed;
  bool signalledKept = false, otherKept = false;
  for (const Notification& n : after) {
    signalledKept = signalledKept || n.handle == signalled;
    otherKept = otherKept || n.handle == other;
    if (n.application == "ZVKC" && n.status == 0) armed.push_back(n);
  }
  EXPECT_TRUE(signalledKept);
  EXPECT_TRUE(otherKept);
  ASSERT_EQ(armed.size(), 2u) << "the earlier run's pending alarm was cleared";
  EXPECT_TRUE(sameSecond(armed[0].start, budgetAlarm));
  EXPECT_EQ(armed[0].text.rfind("Budget\n", 0), 0u);
  EXPECT_NE(armed[0].text.find("(Room 4)"), std::string::npos);
  EXPECT_TRUE(sameSecond(armed[1].start, dentistAlarm));
  EXPECT_EQ(armed[1].text.rfind("Dentist\n", 0), 0u);
  // Each record keeps the handle of its notification.
  EXPECT_EQ(StoredHandle(budget), armed[0].handle);
  EXPECT_EQ(StoredHandle(dentist), armed[1].handle);
  EXPECT_TRUE(HasLine("0  Device alarms transferred"));
}

// A fired alarm stays on the handheld only while a record that keeps its
// alarm names it and its appointment is not over; a docking clears the
// others (they used to stay for good), with alarms to arm (the alarms file)
// and without (the clearing alone). Pending alarms of no record go as
// before; other programs' notifications stay.
TEST_F(AlarmsTest, AFiredAlarmStaysOnlyWhileItsAppointmentIsThereAndNotOver) {
  struct Row {
    const char* name;
    const char* application;
    int alarm, end;           // minutes from now: the notification's start (its alarm) and end
    bool record;              // a record names the notification
    platform::DWORD status;   // that record's status
    bool stays;
  };
  const Row rows[] = {
      {"under way", "ZVKC", -10, 50, true, ITEM_STATUS_ALARM_PASSED, true},
      {"ahead", "ZVKC", -5, 120, true, ITEM_STATUS_ALARM_PASSED, true},
      {"over", "ZVKC", -90, -30, true, ITEM_STATUS_ALARM_PASSED, false},
      {"record gone", "ZVKC", -10, 50, false, 0, false},
      {"record deleted", "ZVKC", -10, 50, true, ITEM_STATUS_ALARM_PASSED | ITEM_STATUS_DELETED, false},
      {"armed anew", "ZVKC", -10, 50, true, ITEM_STATUS_ALARM_PENDING, false},
      {"pending of no record", "ZVKC", 60, 90, false, 0, false},
      {"another program's", "OTHER", -10, -5, false, 0, true},
  };
  // (Without alarms to arm first: the second pass adds them to the working
  // copy.)
  for (const bool armedToo : {false, true}) {
    SCOPED_TRACE(armedToo ? "with an alarm to arm" : "with none to arm");
    std::vector<platform::DWORD> existing;
    ASSERT_TRUE(platform::CeGetUserNotificationHandles(existing));
    for (const platform::DWORD handle : existing) platform::CeClearUserNotification(handle);
    Pending().clear();
    std::map<std::string, platform::DWORD> handles;
    for (const Row& row : rows) {
      if (!armedToo && (row.status & ITEM_STATUS_ALARM_PENDING) != 0) continue;
      const platform::DWORD handle =
          setNotification(row.application, minutesFromNow(row.alarm), minutesFromNow(row.end));
      ASSERT_NE(handle, 0u) << row.name;
      handles[row.name] = handle;
      if (!row.record) continue;
      // The record's alarm: one ahead for the one armed anew, the fired
      // one's time for the others.
      const bool anew = (row.status & ITEM_STATUS_ALARM_PENDING) != 0;
      const platform::DWORD position =
          AddAppointment(std::string(row.name) + (armedToo ? " 2" : ""), row.status, minutesFromNow(row.end - 60),
                         minutesFromNow(anew ? 30 : row.alarm), minutesFromNow(row.end));
      SetStoredHandle(position, handle);
    }
    if (armedToo) {
      AddAppointment("to arm", ITEM_STATUS_ALARM_PENDING, minutesFromNow(240), minutesFromNow(225),
                     minutesFromNow(300));
    }
    Lines().clear();
    SyncSession session;
    EXPECT_FALSE(m_app->SyncAlarms(session, kWork).Failed());
    std::set<platform::DWORD> left;
    for (const Notification& n : handheldNotifications()) left.insert(n.handle);
    for (const Row& row : rows) {
      if (handles.count(row.name) == 0) continue;
      EXPECT_EQ(left.count(handles[row.name]) != 0, row.stays) << row.name;
    }
    // The alarms armed: the new one (and, with the file, the one armed anew).
    int armed = 0;
    for (const Notification& n : handheldNotifications()) armed += n.application == "ZVKC" && n.status == 0 ? 1 : 0;
    EXPECT_EQ(armed, armedToo ? 2 : 0);
  }
}

TEST_F(AlarmsTest, NothingPendingWritesNoFile) {
  EXPECT_EQ(m_app->PutDeviceAlarmRecords(kWork), 2);
  EXPECT_FALSE(HostFileExists(DesktopHostPath(std::string(kWork) + "ZVGW{5}.DB")));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].code, WM_SYNC_HIDE_PROGRESS);
}

// The handheld's answer is held against the alarms sent, one record for
// each in their order, before any record changes: a record that names
// another record than its alarm's (one off: it failed with "Error: Unable to
// read record" alone) and an answer for fewer alarms than were sent, its
// count lowered to match (taken without a word), are refused whole, naming
// the handheld's file and what is wrong.
TEST_F(AlarmsTest, TheAnswerFileIsCheckedBeforeAnyRecordChanges) {
  const platform::DWORD budget =
      AddAppointment("Budget", ITEM_STATUS_ALARM_PENDING, minutesFromNow(120), minutesFromNow(105));
  const platform::DWORD dentist =
      AddAppointment("Dentist", ITEM_STATUS_ALARM_PENDING, minutesFromNow(240), minutesFromNow(225));
  m_app->CollectPendingAlarms();
  auto answer = [&](uint32_t type, const std::vector<uint32_t>& positions) {
    CTransferFileWriter writer(type, static_cast<uint32_t>(positions.size()), 0);
    for (const uint32_t position : positions) {
      AlarmTransferRecord record;
      record.m_prefix.m_nKind = TRANSFER_KIND_ALARM;
      record.m_dwHandle = 77;
      record.m_dwItemRecord = position;
      writer.WriteAlarm(record);
    }
    WriteHostFile(m_machines.DeviceHostPath("Temp/ZVGW{6}.DB"),
                  std::string(writer.Bytes().begin(), writer.Bytes().end()));
  };
  const std::string refused = "0  Error: Invalid file: \\Temp\\ZVGW{6}.DB: ";
  struct Case {
    const char* name;
    bool write;
    uint32_t type;
    std::vector<uint32_t> positions;
    int result;
    std::string line;
  };
  const Case cases[] = {
      {"no answer", false, 0, {}, 0, "0   Device alarms do not exist"},
      {"wrong type", true, TRANSFER_TYPE_ALARMS, {budget, dentist}, 1,
       "0  Error: Invalid file type: C:\\Temp\\Work\\ZVGW{6}.DB"},
      {"one off", true, TRANSFER_TYPE_ALARM_UPDATE, {budget + 1, dentist}, 1,
       refused + "record 1 names the record at position " + std::to_string(budget + 1) +
           " of the message store, not the one at " + std::to_string(budget) + " its alarm was sent for"},
      {"fewer than sent", true, TRANSFER_TYPE_ALARM_UPDATE, {budget}, 1, refused + "it answers 1 of the 2 alarms sent"},
      {"position 0", true, TRANSFER_TYPE_ALARM_UPDATE, {0, 0}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lines().clear();
    if (c.write) answer(c.type, c.positions);
    std::string cause;
    EXPECT_EQ(m_app->UpdateAlarmRecords(kWork, &cause), c.result);
    if (!c.line.empty()) {
      EXPECT_TRUE(HasLine(c.line)) << ::testing::PrintToString(Lines());
    }
    if (c.line.rfind(refused, 0) == 0) {
      EXPECT_EQ("0  Error: Invalid file: " + cause, c.line);
    }
    EXPECT_EQ(StoredHandle(budget), 0u);
    EXPECT_EQ(StoredHandle(dentist), 0u);
    EXPECT_FALSE(HostFileExists(m_machines.DeviceHostPath("Temp/ZVGW{6}.DB")));
  }
}

TEST_F(AlarmsTest, TheTodayRefreshReachesTheHandheldsWindows) {
  const std::string log = m_machines.root() + "/today.log";
  platform::ProcessOptions options;
  options.environment = {"KESTROVANE_DEVICE=" + m_machines.device()};
  options.endWithCaller = true;
  platform::ProcessId today = 0;
  ASSERT_TRUE(platform::StartProcess(m_machines.Bin("fake_client"), {"Today", log}, options, today));
  // The window appends each line to a log it makes first: the file is there
  // a moment before its line.
  const auto logged = [&](const std::string& line) {
    for (int i = 0; i < 2000; ++i) {
      if (ReadHostFile(log).find(line + "\n") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  const bool ready = logged("ready");
  EXPECT_TRUE(ready) << "the Today window was never entered";
  if (ready) {
    EXPECT_EQ(m_app->RefreshToday(), 0);
    EXPECT_TRUE(HasLine("0     Refresh Today items dispatched"));
    EXPECT_TRUE(logged("settings 242")) << ReadHostFile(log);
  }
  // Ended whatever happened: a window left running keeps the test's output
  // open.
  ::kill(today, SIGTERM);
  platform::DWORD code = 0;
  platform::WaitForProcess(today, 5000, &code);
}

}  // namespace
