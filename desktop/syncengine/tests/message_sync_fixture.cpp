/*
 * Gives the message sync tests a shared fixture. Each test gets a post office copied from a
 * template that holds two users, a groupware client installed against that copy, and sync settings
 * for the first user. RunMessageSync drives one whole sync through a fresh engine, in the order
 * its steps need, and stops at the first step that fails. Between runs, Handheld, ChangeHandheld
 * and AddHandheld open the handheld database directly to read, edit or append records. AddItem and
 * the Mail, Appointment, Task and Note builders put items into the post office, and GroupwareItem
 * reads one back.
 */
#include "message_sync_fixture.h"

#include <cmath>
#include <filesystem>
#include <thread>

#include "deskfoundation/date_format.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/text_utils.h"
#include "groupware/gw_session.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "mailboxdb/user_store.h"
#include "platform/gwapi.h"
#include "platform/gwinstall.h"
#include "platform/path.h"
#include "platform/testing/programs.h"
#include "platform/testing/qt_app.h"
#include "syncengine/message_sync.h"
#include "template_post_office.h"
#include "syncengine/sync_engine_app.h"

using platform::COleDateTime;
namespace gw = platform::gw;

namespace {

// The log callbacks are plain function pointers, so they cannot reach a fixture member; lines go
// into this function-local static instead, which SetUp clears so each test sees only its own
// lines.
std::vector<std::string>& lines() {
  static std::vector<std::string> all;
  return all;
}

// The channel number comes first, so channel 2 with "done" is stored as "2 done"; Logged matches
// on any substring of the stored line.
void recordLine(int channel, const char* text) { lines().push_back(std::to_string(channel) + " " + text); }

platform::LRESULT ignoreProgress(platform::UINT, platform::WPARAM, platform::LPARAM) { return 0; }

// Message boxes share the log's list and carry the prefix "box ", so a test can search for a box
// apart from log text; the other arguments are dropped.
void recordBox(platform::DWORD, platform::UINT, const char* text) { lines().push_back(std::string("box ") + text); }

}  // namespace

// Gives a day in OLE date units counted from today's midnight, since floor drops the time of day:
// with now at 46000.7 and days at 2 the result is 46002.0, and a negative value gives a past day.
double DayFromToday(double days) {
  const COleDateTime now = COleDateTime::GetCurrentTime();
  return std::floor(now.m_dt) + days;
}

// A step counts as failed only when its result is positive; zero and negative results both pass.
bool MessageSyncTest::RunResult::ok() const {
  for (int step : steps) {
    if (step > 0) return false;
  }
  return true;
}

void MessageSyncTest::SetUp() {
  TempMachines::SetUp();
  // A fatal failure in the base setup leaves no machines to work in, so nothing else is set up.
  if (HasFatalFailure()) return;
  platform::testing::EnsureCoreApp();
  lines().clear();
  SetMessageBoxHook(&recordBox);

  std::string error;
  // On failure the template call returns an empty path and fills error; the lambda reports success
  // only if both AddUser calls return nonzero.
  const std::string source = TemplatePostOffice(
      "message-sync-users", "Office",
      [](gw::PostOffice& po) {
        return po.AddUser("jdoe", "Jane Doe", "jane@example.org", "secret") != 0 &&
               po.AddUser("bsmith", "Bob Smith", "bob@example.org", "hunter2") != 0;
      },
      error);
  ASSERT_FALSE(source.empty()) << error;
  const std::string poPath = "C:\\PO\\office.db";
  // The copy goes to the same path that InstallClient receives below, so the installed client
  // opens this copy and not the template.
  m_po = CopyPostOffice(source, poPath, error);
  ASSERT_NE(m_po, nullptr) << error;
  gw::User user;
  // The user ids are looked up by login name; m_jane is the default owner for AddItem and
  // FolderOf.
  ASSERT_TRUE(m_po->FindUser("jdoe", user));
  m_jane = user.id;
  ASSERT_TRUE(m_po->FindUser("bsmith", user));
  m_bob = user.id;
  gw::InstallOptions options;
  options.libraryPath = TestClientLibraryPath();
  options.postOffice = poPath;
  ASSERT_TRUE(gw::InstallClient(options, error)) << error;

  m_window = std::make_unique<platform::Window>();
  // m_settings is the template each run copies; its callbacks are the recorders above, with
  // logging on and no item limit.
  m_settings = std::make_unique<SyncSession>();
  m_settings->m_hWnd = m_window->GetSafeHwnd();
  m_settings->m_pfnLog = &recordLine;
  m_settings->m_pfnMessage = &ignoreProgress;
  m_settings->m_bLogEnabledGW = 1;
  m_settings->m_bLimitItemsGW = 0;
  m_settings->m_strUserId = "jdoe";
  m_settings->m_strPassword = "secret";
}

void MessageSyncTest::TearDown() {
  SetMessageBoxHook(nullptr);
  m_po.reset();
  m_window.reset();
  m_settings.reset();
  TempMachines::TearDown();
}

const std::vector<std::string>& MessageSyncTest::LogLines() const { return lines(); }

bool MessageSyncTest::Logged(const std::string& text) const {
  for (const std::string& line : lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

MessageSyncTest::RunResult MessageSyncTest::RunMessageSync(const std::function<void(CSyncEngineApp&)>& before,
                                                           const std::function<void(CSyncEngineApp&)>& after) {
  RunResult run;
  // The session is built from the settings, then the window handle, both callbacks and the
  // instance are copied in by hand.
  SyncSession session(m_settings.get());
  session.m_hWnd = m_settings->m_hWnd;
  session.m_pfnLog = m_settings->m_pfnLog;
  session.m_pfnMessage = m_settings->m_pfnMessage;
  session.m_nInstance = m_settings->m_nInstance;
  auto app = std::make_unique<CSyncEngineApp>();
  EXPECT_TRUE(app->InitInstance());
  app->m_pSession = &session;
  app->m_hHostWnd = session.m_hWnd;
  app->m_nLogMode = SYNC_LOG_MAIL;
  app->m_pGWSession = std::make_unique<CGWSession>();
  app->m_pGWSession->SetRequiredVersion(2, 0, 1414);
  EXPECT_EQ(app->m_pGWSession->Start(), 1);
  EXPECT_NE(app->m_pGWSession->Login("jdoe", "", "secret", 0, 0), nullptr);
  CMessageSync& sync = *app->m_pMessageSync;
  EXPECT_EQ(sync.ListGroupwareFolders(), 0);
  CMailboxDatabase& db = *app->m_pDatabase;
  EXPECT_EQ(db.Open(m_workDir), 0);
  if (before) before(*app);
  // The live count is taken after the before hook, so records the hook adds are counted; it is
  // passed to GetDeviceMessages.
  const platform::DWORD live = static_cast<platform::DWORD>(db.GetPrimaryIndex()->CountLive());
  db.GetMessageStore()->RebuildIndexes(1);
  // Each step runs only if the one before returned 0. Step 4 also needs a sync type that sends to
  // the handheld. Step 5 needs step 3 to succeed, a step 4 result that is not positive, and
  // removal of old records to be enabled.
  run.steps[0] = sync.Prepare();
  if (run.steps[0] == 0) run.steps[1] = sync.GetDeviceFolders();
  if (run.steps[1] == 0) {
    // The store is compacted and its indexes rebuilt before messages are read; the rebuild happens
    // only when Compact returns a non-negative result.
    if (db.GetMessageStore()->Compact(0) >= 0) db.GetMessageStore()->RebuildIndexes(1);
    run.steps[2] = sync.GetDeviceMessages(live);
  }
  if (run.steps[2] == 0) run.steps[3] = sync.UpdateDeviceMessages();
  const uint8_t syncType = session.m_nSyncTypeGW;
  if (run.steps[3] == 0 && (syncType == kSyncBoth || syncType == kSyncToDevice)) run.steps[4] = sync.GetGroupwareMessages();
  if (run.steps[3] == 0 && run.steps[4] <= 0 && session.m_bRemoveOldGW != 0) run.steps[5] = sync.RemoveOldRecords();
  run.written = sync.RecordsWritten();
  run.replaced = sync.RecordsReplaced();
  run.pendingAlarms = sync.GetPendingAlarms().size();
  if (after) after(*app);
  // At the end the store is compacted again, and the indexes are rebuilt for any Compact result
  // down to -2.
  if (db.GetMessageStore()->Compact(0) >= -2) db.GetMessageStore()->RebuildIndexes(1);
  // The last-sync stamp is taken in a new second, so it lies after every record this run wrote.
  // m_runJustEnded then makes ChangeHandheld wait too, which keeps handheld edits out of the
  // stamp's second.
  platform::testing::WaitForTheNextSecond();
  db.GetSettings()->m_dtLastSync = COleDateTime::GetCurrentTime();
  db.GetSettings()->m_bChanged = true;
  db.Close();
  m_runJustEnded = true;
  app->ExitInstance();
  app.reset();
  return run;
}

// Every primary index entry is read in index order, and entries that fail to read are skipped;
// only the recipients' names are kept.
std::vector<HandheldItem> MessageSyncTest::Handheld() {
  std::vector<HandheldItem> items;
  CMailboxDatabase db;
  db.SetDesktopBuild(true);
  EXPECT_EQ(db.Open(m_workDir), 0);
  CPrimaryIndex& primary = *db.GetPrimaryIndex();
  for (platform::DWORD entry = 0; entry < primary.GetCount(); ++entry) {
    CItemRecord record(db.GetSettings(), ITEM_KIND_MAIL, 1);
    if (primary.ReadItemAt(entry, &record, ITEM_IO_WHOLE) != 0) continue;
    HandheldItem item;
    item.id = WideToAnsi(record.m_strItemId);
    item.subject = WideToAnsi(record.m_strSubject);
    item.message = WideToAnsi(record.m_strMessage);
    item.folderKey = WideToAnsi(record.m_strFolderKey);
    item.kind = record.m_dwKind;
    item.status = record.m_dwStatus;
    item.action = record.m_dwAction;
    item.boxType = record.m_dwBoxType;
    item.start = record.m_dtStart;
    item.end = record.m_dtEnd;
    item.task = record.m_dtTask;
    item.modified = record.m_dtModified;
    item.lastSync = record.m_dtLastSync;
    for (const AddressEntry& entry : record.m_recipients) item.recipients.push_back(WideToAnsi(entry.m_strName));
    items.push_back(std::move(item));
  }
  db.Close();
  return items;
}

// Returns the first item whose subject matches exactly, or nullptr; the pointer points into items
// and is valid only while that vector lives.
const HandheldItem* MessageSyncTest::FindBySubject(const std::vector<HandheldItem>& items,
                                                   const std::string& subject) const {
  for (const HandheldItem& item : items) {
    if (item.subject == subject) return &item;
  }
  return nullptr;
}

// Only the first record with a matching subject is changed, and false is returned when none
// matches.
bool MessageSyncTest::ChangeHandheld(const std::string& subject, const std::function<void(CItemRecord&)>& change) {
  CMailboxDatabase db;
  EXPECT_EQ(db.Open(m_workDir), 0);
  CPrimaryIndex& primary = *db.GetPrimaryIndex();
  bool changed = false;
  // The clock moves on first: a change made in the second of the last run
  // would not count as later than it.
  if (m_runJustEnded) platform::testing::WaitForTheNextSecond();
  m_runJustEnded = false;
  for (platform::DWORD entry = 0; entry < primary.GetCount(); ++entry) {
    CItemRecord record(db.GetSettings(), ITEM_KIND_MAIL, 1);
    if (primary.ReadItemAt(entry, &record, ITEM_IO_WHOLE) != 0) continue;
    if (WideToAnsi(record.m_strSubject) != subject) continue;
    change(record);
    // The length is recomputed after the change so ReplaceItem stores the record at its new size.
    record.ComputeLength();
    EXPECT_EQ(primary.ReplaceItem(&record, entry, ITEM_IO_WHOLE, 1, 0), 0);
    changed = true;
    break;
  }
  db.Close();
  return changed;
}

void MessageSyncTest::AddHandheld(const std::function<void(CItemRecord&)>& fill, platform::DWORD kind) {
  CMailboxDatabase db;
  ASSERT_EQ(db.Open(m_workDir), 0);
  CItemRecord record(db.GetSettings(), kind, 0);
  // m_nextLocalId grows with each added record, so records added in one test get distinct ids.
  record.m_strItemId = u"ZV.2FC: 1 :" + AnsiToWide(std::to_string(m_nextLocalId++));
  // These status bits are set before fill runs, so the fill callback can still clear or override
  // them.
  record.m_dwStatus |= 0x20002;
  fill(record);
  EXPECT_EQ(db.GetMessageStore()->Append(&record, 1), 0);
  db.Close();
}

int64_t MessageSyncTest::FolderOf(int type, int64_t user) {
  platform::gw::Folder folder;
  // A user of 0 stands for Jane.
  EXPECT_TRUE(m_po->FindSpecialFolder(user != 0 ? user : m_jane, type, folder));
  return folder.id;
}

int64_t MessageSyncTest::AddItem(platform::gw::Item item, const std::string& folderWord) {
  item.ownerId = item.ownerId != 0 ? item.ownerId : m_jane;
  if (item.folderId == 0) {
    // Any folder word other than the three named ones, the empty default included, selects the
    // mailbox.
    const int type = folderWord == "calendar" ? platform::gw::FOLDER_CALENDAR
                     : folderWord == "work"   ? platform::gw::FOLDER_WORK_IN_PROGRESS
                     : folderWord == "cabinet" ? platform::gw::FOLDER_CABINET
                                               : platform::gw::FOLDER_MAILBOX;
    item.folderId = FolderOf(type, item.ownerId);
  }
  const int64_t id = m_po->AddItem(item);
  EXPECT_NE(id, 0) << m_po->LastError();
  return id;
}

platform::gw::Item MessageSyncTest::Mail(const std::string& subject, double modifiedDaysAgo) {
  platform::gw::Item item;
  item.className = "GW.MESSAGE.MAIL";
  item.boxType = platform::gw::BOX_INCOMING;
  item.subject = subject;
  item.body = "Body of " + subject;
  item.fromText = "Bob Smith";
  item.senderName = "Bob Smith";
  item.senderEmail = "bob@example.org";
  // Created and modified are the same moment, modifiedDaysAgo days before now; dates count in
  // days.
  const double when = COleDateTime::GetCurrentTime().m_dt - modifiedDaysAgo;
  item.created = when;
  item.modified = when;
  return item;
}

platform::gw::Item MessageSyncTest::Appointment(const std::string& subject, double startDaysAhead,
                                                double alarmLeadDays) {
  platform::gw::Item item = Mail(subject);
  item.className = "GW.MESSAGE.APPOINTMENT";
  item.boxType = platform::gw::BOX_PERSONAL;
  // The appointment starts at 10:00 on the chosen day and lasts one hour (1/24 of a day); the
  // alarm lead is stored as given, in days.
  item.startDate = DayFromToday(startDaysAhead) + 10.0 / 24.0;
  item.endDate = item.startDate + 1.0 / 24.0;
  item.place = "Room 7";
  item.alarm = alarmLeadDays;
  return item;
}

platform::gw::Item MessageSyncTest::Task(const std::string& subject, double startDaysAhead) {
  platform::gw::Item item = Mail(subject);
  item.className = "GW.MESSAGE.TASK";
  item.boxType = platform::gw::BOX_PERSONAL;
  item.startDate = DayFromToday(startDaysAhead);
  // The task is due three days after its start, and its task date is the due date.
  item.endDate = item.startDate + 3;
  item.taskDate = item.endDate;
  item.priorityText = "B2";
  item.priorityNumber = 2;
  return item;
}

platform::gw::Item MessageSyncTest::Note(const std::string& subject, double daysAhead) {
  platform::gw::Item item = Mail(subject);
  item.className = "GW.MESSAGE.NOTE";
  item.boxType = platform::gw::BOX_PERSONAL;
  item.startDate = DayFromToday(daysAhead);
  return item;
}

// A field of some other type reads as an empty string, 0 or 0.0, so a missing field cannot be told
// apart from a zero value.
bool MessageSyncTest::GroupwareItem(int64_t id, platform::gw::Item& item) {
  using platform::gw::ItemField;
  if (!m_po->GetItemBasics(id, item)) return false;
  auto text = [&](ItemField field) {
    const platform::gw::FieldValue v = m_po->GetItemField(id, field);
    return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
  };
  auto number = [&](ItemField field) {
    const platform::gw::FieldValue v = m_po->GetItemField(id, field);
    return std::holds_alternative<int64_t>(v) ? std::get<int64_t>(v) : 0;
  };
  auto date = [&](ItemField field) {
    const platform::gw::FieldValue v = m_po->GetItemField(id, field);
    return std::holds_alternative<double>(v) ? std::get<double>(v) : 0.0;
  };
  item.subject = text(ItemField::Subject);
  item.body = text(ItemField::Body);
  item.place = text(ItemField::Place);
  item.opened = number(ItemField::Opened) != 0;
  item.accepted = number(ItemField::Accepted) != 0;
  item.completed = number(ItemField::Completed) != 0;
  item.alarm = date(ItemField::Alarm);
  item.startDate = date(ItemField::StartDate);
  item.endDate = date(ItemField::EndDate);
  return true;
}
