#pragma once
// The message sync against a real post office and a real working copy of
// the handheld mailbox database, in one process: a fresh desktop and
// handheld pair per test, the groupware client installed over a post office
// with two users (jdoe "Jane Doe" and bsmith "Bob Smith"), and an engine
// made afresh for every run as the runner loads it for every job.
//
// A run (RunMessageSync) logs in as jdoe, opens the working copy, calls the
// message sync's steps in the driver's order and stamps the run into the
// settings record as the end of a mail part does; it keeps the log lines.

#include <memory>
#include <string>
#include <vector>

#include "mailboxdb/item_record.h"
#include "platform/datetime.h"
#include "platform/messages.h"
#include "platform/postoffice.h"
#include "platform/testing/machines.h"
#include "syncrunner/sync_session.h"

class CSyncEngineApp;
class CMailboxDatabase;

// One handheld record as the tests compare them.
struct HandheldItem {
  std::string id;
  std::string subject;
  std::string message;
  std::string folderKey;
  platform::DWORD kind = 0;
  platform::DWORD status = 0;
  platform::DWORD action = 0;
  platform::DWORD boxType = 0;
  ItemDate start, end, task, modified, lastSync;
  std::vector<std::string> recipients;  // names
};

class MessageSyncTest : public platform::testing::TempMachines {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The settings every run copies (logging on, no item-count question).
  SyncSession& Settings() { return *m_settings; }

  // One run of the message sync: the steps' results, in order Prepare,
  // GetDeviceFolders, GetDeviceMessages, UpdateDeviceMessages,
  // GetGroupwareMessages, RemoveOldRecords; -1 for a step that did not run.
  struct RunResult {
    int steps[6] = {-1, -1, -1, -1, -1, -1};
    bool ok() const;
    unsigned written = 0;
    unsigned replaced = 0;
    size_t pendingAlarms = 0;
  };
  // `before` runs with the engine ready and the working copy open, before
  // the first step (a test sets a stop flag or looks at the maps there).
  RunResult RunMessageSync(const std::function<void(CSyncEngineApp&)>& before = {},
                           const std::function<void(CSyncEngineApp&)>& after = {});
  const std::vector<std::string>& LogLines() const;
  bool Logged(const std::string& text) const;

  // The handheld side: the working copy's records, and a change made to it
  // as the handheld client makes one.
  std::vector<HandheldItem> Handheld();
  const HandheldItem* FindBySubject(const std::vector<HandheldItem>& items, const std::string& subject) const;
  // Opens the working copy, hands every record whose subject matches to the
  // change and writes it back whole (the client's replace); false when no
  // record matched.
  bool ChangeHandheld(const std::string& subject, const std::function<void(CItemRecord&)>& change);
  // Appends a record made on the handheld ("ZV.2FC: 1 :<n>", status 0x20002).
  void AddHandheld(const std::function<void(CItemRecord&)>& fill, platform::DWORD kind);

  // The groupware side.
  int64_t AddItem(platform::gw::Item item, const std::string& folderWord = "mailbox");
  platform::gw::Item Mail(const std::string& subject, double modifiedDaysAgo = 0.0);
  platform::gw::Item Appointment(const std::string& subject, double startDaysAhead, double alarmLeadDays = 0.0);
  platform::gw::Item Task(const std::string& subject, double startDaysAhead);
  platform::gw::Item Note(const std::string& subject, double daysAhead);
  bool GroupwareItem(int64_t id, platform::gw::Item& item);
  int64_t FolderOf(int type, int64_t user = 0);

  std::unique_ptr<platform::gw::PostOffice> m_po;
  int64_t m_jane = 0;
  int64_t m_bob = 0;
  std::string m_workDir = "C:\\Temp\\jdoe\\";

 private:
  std::unique_ptr<SyncSession> m_settings;
  std::unique_ptr<platform::Window> m_window;
  int m_nextLocalId = 1;
  bool m_runJustEnded = false;
};

// Today at 00:00 plus a number of days, as a DATE.
double DayFromToday(double days);
