// Whole synchronizations with real processes: a post office made and filled
// by the `postoffice` tool, a handheld made by `devicehost create` with the
// remote-call libraries installed and docked by `devicehost serve`, the
// handheld client's database made with the mailbox database library, and
// the engine library loaded by the runner's worker from a test front end.
// Every check reads both sides afterwards: the post office's rows and the
// handheld's files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "deskfoundation/text_utils.h"
#include "device_fixture.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "mailboxdb/user_store.h"
#include "platform/datetime.h"
#include "platform/gwapi.h"
#include "platform/messagebox.h"
#include "platform/path.h"
#include "platform/link_protocol.h"
#include "platform/postoffice.h"
#include "platform/rapi.h"
#include "platform/text.h"
#include "platform/testing/machines.h"
#include "platform/testing/qt_app.h"
#include "syncengine/message_sync.h"
#include "syncengine/pending_alarm.h"
#include "syncrunner/sync_messages.h"
#include "engine_run.h"
#include "handheld_mail.h"
#include "test_front_end.h"

namespace fs = std::filesystem;
namespace gw = platform::gw;
using platform::COleDateTime;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

constexpr const char16_t* kDeviceFolder = u"\\Program Files\\Varnholt\\pdaclient\\ofuser\\";

struct Record {
  std::string id;
  std::string subject;
  platform::DWORD kind = 0;
  platform::DWORD status = 0;
  platform::DWORD boxType = 0;
  double lastSync = 0;
  double modified = 0;
  double keyDate = 0;
};

std::set<std::string> idsOf(const std::vector<Record>& records) {
  std::set<std::string> ids;
  for (const Record& r : records) ids.insert(r.id);
  return ids;
}

const Record* bySubject(const std::vector<Record>& records, const std::string& subject) {
  for (const Record& r : records) {
    if (r.subject == subject) return &r;
  }
  return nullptr;
}

class SyncRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& request) {
      m_boxes.push_back(request.text);
      return platform::IDNO;
    });
    ASSERT_TRUE(m_machines.CreateDevice());
    ASSERT_EQ(RunTool(m_machines.Bin("devicehost"), {"install", m_machines.device()}), 0);
    MakePostOffice(m_itemCount);
    ASSERT_TRUE(engine_run::InstallEngine(m_machines));
    MakeHandheldDatabase();
    ASSERT_TRUE(m_machines.Dock());
    std::string error;
    m_frontEnd = engine_run::MakeFrontEnd(error);
    ASSERT_NE(m_frontEnd, nullptr) << error;
    engine_run::MessagesOnly(m_frontEnd->Settings());
  }

  void TearDown() override {
    m_frontEnd.reset();
    m_machines.Undock();
    platform::SetMessageBoxHook({});
  }

  // A post office with jdoe ("pw-jdoe") and bsmith, and `count` items of
  // every kind for jdoe, made by the tool.
  void MakePostOffice(int count) {
    std::string error;
    m_poHost = engine_run::MakePostOffice(m_machines, engine_run::JaneAndBob(), error);
    ASSERT_FALSE(m_poHost.empty()) << error;
    const std::string tool = m_machines.Bin("postoffice");
    ASSERT_EQ(RunTool(tool, {"populate", m_poHost, "jdoe", "--count", std::to_string(count)}), 0);
  }

  std::unique_ptr<gw::PostOffice> OpenPostOffice() {
    std::string error;
    auto po = gw::PostOffice::Open(m_poHost, error);
    EXPECT_NE(po, nullptr) << error;
    return po;
  }

  // The handheld client's database: its owner, and two items made on the handheld.
  void MakeHandheldDatabase() {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(kDeviceFolder)), 0);
    db.GetSettings()->SetTextAnsi("jane@example.org", USER_TEXT_ADDRESS);
    db.GetSettings()->m_bChanged = true;
    CItemRecord note(db.GetSettings(), ITEM_KIND_NOTE, 1);
    note.m_strItemId = u"ZV.2FC: 1 :1";
    note.m_dwStatus |= 0x20002 | ITEM_STATUS_SAVED_FROM_FORM;
    note.m_strSubject = u"note written on the handheld";
    note.m_dtStart = COleDateTime::GetCurrentTime();
    ASSERT_EQ(db.GetMessageStore()->Append(&note, 1), 0);
    ASSERT_EQ(AppendSentMailToBob(db, u"ZV.2FC: 1 :2", u"mail written on the handheld"), 0);
    db.GetSettings()->m_dwNewItemCounter = 3;
    db.Close();
  }

  // One job through the worker; true when the engine reported success.
  bool RunJob() { return engine_run::RunJob(*m_frontEnd, m_linesBefore, std::chrono::seconds(240)); }
  // The lines of the last job.
  std::vector<std::string> JobLines() const { return engine_run::LinesSince(*m_frontEnd, m_linesBefore); }
  bool JobLogged(const std::string& text) const { return engine_run::AnyLineHas(JobLines(), text); }

  std::vector<Record> Handheld() {
    std::vector<Record> records;
    CMailboxDatabase db;
    EXPECT_EQ(db.Open(std::u16string(kDeviceFolder)), 0);
    CPrimaryIndex& primary = *db.GetPrimaryIndex();
    for (platform::DWORD entry = 0; entry < primary.GetCount(); ++entry) {
      CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1);
      if (primary.ReadItemAt(entry, &item, ITEM_IO_WHOLE) != 0) continue;
      records.push_back({WideToAnsi(item.m_strItemId), WideToAnsi(item.m_strSubject), item.m_dwKind, item.m_dwStatus,
                         item.m_dwBoxType, item.m_dtLastSync ? item.m_dtLastSync->m_dt : 0.0,
                         item.m_dtModified ? item.m_dtModified->m_dt : 0.0,
                         item.m_dtKey ? item.m_dtKey->m_dt : 0.0});
    }
    db.Close();
    return records;
  }

  // The bytes of the handheld's database files.
  std::map<std::string, std::string> DeviceFiles() const {
    std::map<std::string, std::string> files;
    for (const char* name : {"01{00}.idx", "01{01}.idx", "01{02}.idx", "01{03}.idx", "01{04}.idx", "Msg01.db",
                             "User01.db", "Idx01.db"}) {
      const std::string host = m_machines.DeviceHostPath(std::string("Program Files/Varnholt/pdaclient/ofuser/") + name);
      if (HostFileExists(host)) files[name] = ReadHostFile(host);
    }
    return files;
  }

  // The ids of jdoe's items that the default options select: mail, calendar,
  // task and note items outside the trash, not of the system's own classes,
  // neither outgoing nor drafts, inside a week back and 30 days ahead.
  std::set<std::string> ExpectedIds(gw::PostOffice& po) {
    gw::User jane;
    EXPECT_TRUE(po.FindUser("jdoe", jane));
    const double today = std::floor(COleDateTime::GetCurrentTime().m_dt);
    const double from = today - 7;
    const double to = today + 31;
    std::set<std::string> ids;
    std::vector<int64_t> folders;
    std::vector<int64_t> pending = {0};
    while (!pending.empty()) {
      const int64_t parent = pending.back();
      pending.pop_back();
      for (const gw::Folder& folder : po.Subfolders(jane.id, parent)) {
        folders.push_back(folder.id);
        pending.push_back(folder.id);
      }
    }
    auto real = [&](int64_t id, gw::ItemField field) {
      const gw::FieldValue v = po.GetItemField(id, field);
      return std::holds_alternative<double>(v) ? std::get<double>(v) : 0.0;
    };
    for (int64_t folder : folders) {
      for (int64_t id : po.FolderItems(folder)) {
        gw::Item item;
        if (!po.GetItemBasics(id, item)) continue;
        if (item.className.find("ZELVO") != std::string::npos) continue;
        if (item.boxType == gw::BOX_OUTGOING || item.boxType == gw::BOX_DRAFT) continue;
        const double start = real(id, gw::ItemField::StartDate);
        const double end = real(id, gw::ItemField::EndDate);
        bool inWindow = false;
        if (gw::ClassIsKind(item.className, "MAIL")) {
          inWindow = item.modified >= from && item.modified < to;
        } else if (gw::ClassIsKind(item.className, "APPOINTMENT")) {
          inWindow = end >= from && start < to;
        } else if (gw::ClassIsKind(item.className, "TASK") || gw::ClassIsKind(item.className, "NOTE")) {
          inWindow = start >= from && start < to;
        }
        if (inWindow) ids.insert(item.itemId);
      }
    }
    return ids;
  }

  // One more job changes neither the post office nor any handheld record
  // (`handheld` is what the handheld held before it), and reports success.
  void ExpectRunChangesNothing(const std::vector<Record>& handheld) {
    std::string groupware;
    {
      auto po = OpenPostOffice();
      ASSERT_NE(po, nullptr);
      groupware = po->Dump();
    }
    ASSERT_TRUE(RunJob());
    auto po = OpenPostOffice();
    ASSERT_NE(po, nullptr);
    EXPECT_EQ(po->Dump(), groupware);
    const std::vector<Record> again = Handheld();
    ASSERT_EQ(again.size(), handheld.size());
    std::map<std::string, const Record*> before;
    for (const Record& r : handheld) before[r.id] = &r;
    for (const Record& r : again) {
      ASSERT_EQ(before.count(r.id), 1u) << r.subject;
      EXPECT_EQ(before[r.id]->lastSync, r.lastSync) << r.subject;
      EXPECT_EQ(before[r.id]->modified, r.modified) << r.subject;
    }
  }

  // Changes one handheld record in place as the client would: the change
  // made now.
  void ChangeHandheldRecord(const std::string& id, const std::function<void(CItemRecord&)>& change) {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(kDeviceFolder)), 0);
    CPrimaryIndex& primary = *db.GetPrimaryIndex();
    bool changed = false;
    for (platform::DWORD entry = 0; entry < primary.GetCount() && !changed; ++entry) {
      CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1);
      if (primary.ReadItemAt(entry, &item, ITEM_IO_WHOLE) != 0 || WideToAnsi(item.m_strItemId) != id) continue;
      change(item);
      item.m_dtModified = COleDateTime::GetCurrentTime();
      ASSERT_EQ(db.GetMessageStore()->Update(&item, item.m_dwPosition, ITEM_IO_HEAD), 0);
      changed = true;
    }
    db.Close();
    EXPECT_TRUE(changed) << id;
  }

  // Whether the handheld's database opens as a whole set with every record
  // readable.
  bool HandheldWhole() {
    CMailboxDatabase db;
    if (db.Open(std::u16string(kDeviceFolder)) != 0) return false;
    CPrimaryIndex& primary = *db.GetPrimaryIndex();
    bool whole = true;
    for (platform::DWORD entry = 0; entry < primary.GetCount(); ++entry) {
      CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1);
      if (primary.IsTombstone(entry) == 0 && primary.ReadItemAt(entry, &item, ITEM_IO_WHOLE) != 0) whole = false;
    }
    db.Close();
    // The opening completed a copy-back cut off between its renames; new
    // copies cut off before the list stay until the engine's next run.
    if (HostFileExists(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/ZVFileSet.lst"))) whole = false;
    return whole;
  }

  // How many of jdoe's items carry a subject.
  int CountSubject(gw::PostOffice& po, const std::string& subject) {
    gw::User jane;
    EXPECT_TRUE(po.FindUser("jdoe", jane));
    int count = 0;
    std::vector<int64_t> pending = {0};
    while (!pending.empty()) {
      const int64_t parent = pending.back();
      pending.pop_back();
      for (const gw::Folder& folder : po.Subfolders(jane.id, parent)) {
        pending.push_back(folder.id);
        for (int64_t id : po.FolderItems(folder.id)) {
          if (po.GetItemField(id, gw::ItemField::Subject) == gw::FieldValue(subject)) ++count;
        }
      }
    }
    return count;
  }

  // After a full run: the handheld holds what the options select and what
  // it made, each item made on the handheld is in the post office once.
  void ExpectInStep() {
    auto po = OpenPostOffice();
    ASSERT_NE(po, nullptr);
    const std::vector<Record> handheld = Handheld();
    std::set<std::string> expected = ExpectedIds(*po);
    for (const char* subject : {"note written on the handheld", "mail written on the handheld"}) {
      const Record* made = bySubject(handheld, subject);
      ASSERT_NE(made, nullptr) << subject;
      expected.insert(made->id);
      EXPECT_EQ(CountSubject(*po, subject), 1) << subject;
    }
    EXPECT_EQ(idsOf(handheld), expected);
  }

  int m_itemCount = 300;
  DockedMachines m_machines;
  std::unique_ptr<TestFrontEnd> m_frontEnd;
  std::string m_poHost;
  std::vector<std::string> m_boxes;
  size_t m_linesBefore = 0;
};

TEST_F(SyncRunTest, AFullRunLeavesBothSidesInStepAndASecondRunChangesNothing) {
  ASSERT_TRUE(RunJob());
  EXPECT_TRUE(JobLogged("Put Device DBs Completed"));
  EXPECT_TRUE(m_boxes.empty());

  auto po = OpenPostOffice();
  ASSERT_NE(po, nullptr);
  std::vector<Record> handheld = Handheld();
  // The items made on the handheld are in the post office now, under their
  // groupware ids; the mail reached Bob.
  const Record* note = bySubject(handheld, "note written on the handheld");
  const Record* mail = bySubject(handheld, "mail written on the handheld");
  ASSERT_NE(note, nullptr);
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(note->id.rfind("ZV", 0), std::string::npos);
  gw::User jane, bob;
  ASSERT_TRUE(po->FindUser("jdoe", jane));
  ASSERT_TRUE(po->FindUser("bsmith", bob));
  gw::Item made;
  EXPECT_TRUE(po->FindItem(jane.id, note->id, made));
  EXPECT_TRUE(po->FindItem(jane.id, mail->id, made));
  EXPECT_EQ(made.boxType, gw::BOX_OUTGOING);
  std::vector<int64_t> found;
  ASSERT_TRUE(po->Search({gw::SearchPlace{bob.id, 0}}, "MAIL", found));
  EXPECT_EQ(found.size(), 1u);

  // The handheld holds exactly what the options select, plus what it made.
  std::set<std::string> expected = ExpectedIds(*po);
  expected.insert(note->id);
  expected.insert(mail->id);
  EXPECT_EQ(idsOf(handheld), expected);
  EXPECT_GT(expected.size(), 10u);

  // A second run: nothing changes on either side.
  po.reset();
  ExpectRunChangesNothing(handheld);
}

// What people keep: a mail to 200 people with long directory names (a list
// of 69,404 bytes as the handheld stores it) and one to a recipient whose
// address is 300 characters long, made with the post office's own tool, and
// a mail from a sender whose address is 300 characters long. The first two
// travel with the recipients a record can hold, marked cut; the third is
// left out with a log line, and the job completes saying so ("Completed, 1
// left out" and the mail named). Every other item travels, and the next job
// changes nothing.
TEST_F(SyncRunTest, AMailTheHandheldCannotHoldWholeLeavesTheRestOfTheMailboxTravelling) {
  const std::string tool = m_machines.Bin("postoffice");
  std::vector<std::string> everyone = {"item", "add", m_poHost, "jdoe", "mail", "--box", "incoming", "--subject",
                                       "To everyone"};
  // Each an address of 84 characters that is its name too: 4 + 200 x (11 +
  // 4 x 84) bytes on the handheld.
  for (int i = 0; i < 200; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", i);
    everyone.insert(everyone.end(), {"--to", "person." + std::string(number) + "." + std::string(61, 'd') + "@example.org"});
  }
  ASSERT_EQ(RunTool(tool, everyone), 0);
  const std::string longAddress = std::string(288, 'x') + "@example.org";
  ASSERT_EQ(RunTool(tool, {"item", "add", m_poHost, "jdoe", "mail", "--box", "incoming", "--subject",
                           "To a long address", "--to", "bob@example.org", "--to", longAddress}),
            0);
  std::string leftOutId;
  {
    auto po = OpenPostOffice();
    ASSERT_NE(po, nullptr);
    gw::User jane;
    gw::Folder mailbox;
    ASSERT_TRUE(po->FindUser("jdoe", jane));
    ASSERT_TRUE(po->FindSpecialFolder(jane.id, gw::FOLDER_MAILBOX, mailbox));
    gw::Item item;
    item.ownerId = jane.id;
    item.folderId = mailbox.id;
    item.boxType = gw::BOX_INCOMING;
    item.subject = "From a long address";
    item.senderName = "Someone far away";
    item.senderEmail = longAddress;
    ASSERT_GT(po->AddItem(item), 0);
    leftOutId = item.itemId;
  }

  const std::string named = "\"From a long address\": its sender's address is longer than a handheld record holds";
  EXPECT_TRUE(RunJob()) << "a job that left out only what the handheld cannot hold completes";
  EXPECT_TRUE(JobLogged("Error: Unable to write record to PDA: From a long address - left out"));
  EXPECT_TRUE(JobLogged("Completed, 1 left out"));
  EXPECT_TRUE(JobLogged(named));
  std::vector<Record> handheld = Handheld();
  {
    auto po = OpenPostOffice();
    ASSERT_NE(po, nullptr);
    std::set<std::string> expected = ExpectedIds(*po);
    ASSERT_EQ(expected.erase(leftOutId), 1u);
    for (const char* subject : {"note written on the handheld", "mail written on the handheld"}) {
      ASSERT_NE(bySubject(handheld, subject), nullptr) << subject;
      expected.insert(bySubject(handheld, subject)->id);
    }
    EXPECT_EQ(idsOf(handheld), expected);
  }
  for (const char* subject : {"To everyone", "To a long address"}) {
    const Record* cut = bySubject(handheld, subject);
    ASSERT_NE(cut, nullptr) << subject;
    EXPECT_NE(cut->status & ITEM_STATUS_RECIPIENTS_CUT, 0u) << subject;
  }

  // The next job: the same lines, and nothing changes on either side.
  ExpectRunChangesNothing(handheld);
  EXPECT_TRUE(JobLogged("Completed, 1 left out"));
  EXPECT_TRUE(JobLogged(named));
}

// Changes and deletions on both sides reach the other one, the alarms of
// appointments ahead are set as the option says, records older than the
// age set leave the handheld, and a further run changes nothing.
TEST_F(SyncRunTest, ChangesDeletionsAlarmsAndOldRecordsGoBothWaysThroughWholeRuns) {
  m_frontEnd->Settings().m_bCreateAlarmsGW = 1;
  ASSERT_TRUE(RunJob());
  auto po = OpenPostOffice();
  ASSERT_NE(po, nullptr);
  gw::User jane;
  ASSERT_TRUE(po->FindUser("jdoe", jane));
  std::vector<Record> handheld = Handheld();

  // Alarms: an appointment whose alarm lies ahead carries a pending alarm,
  // no other one does (items within a minute of now are left out).
  const double now = COleDateTime::GetCurrentTime().m_dt;
  const double minute = 1.0 / 1440;
  int pending = 0;
  for (const Record& r : handheld) {
    gw::Item item;
    if (r.kind != ITEM_KIND_APPOINTMENT || !po->FindItem(jane.id, r.id, item)) continue;
    const gw::FieldValue start = po->GetItemField(item.id, gw::ItemField::StartDate);
    const gw::FieldValue lead = po->GetItemField(item.id, gw::ItemField::Alarm);
    const double alarm = std::get<double>(start) - (std::holds_alternative<double>(lead) ? std::get<double>(lead) : 0);
    const bool ahead = std::holds_alternative<double>(lead) && std::get<double>(lead) > 0 && alarm > now;
    if (std::fabs(alarm - now) < 2 * minute) continue;
    EXPECT_EQ((r.status & ITEM_STATUS_ALARM_PENDING) != 0, ahead) << r.subject;
    pending += ahead ? 1 : 0;
  }
  EXPECT_GT(pending, 0);
  // Each run arms the alarms anew (new notification handles in the
  // records): the runs below leave them alone.
  m_frontEnd->Settings().m_bCreateAlarmsGW = 0;

  // The handheld completes a task, turns the read state of an item and
  // deletes another; the post office renames a third item and deletes a
  // fourth.
  const Record* task = nullptr;
  std::vector<const Record*> mails;
  for (const Record& r : handheld) {
    if (r.id.rfind("ZV", 0) == 0 || r.boxType == ITEM_BOX_SENT) continue;
    if (r.kind == ITEM_KIND_TASK && (r.status & ITEM_STATUS_COMPLETED) == 0 && task == nullptr) {
      task = &r;
    } else if (r.kind != ITEM_KIND_TASK) {
      mails.push_back(&r);
    }
  }
  ASSERT_NE(task, nullptr);
  ASSERT_GE(mails.size(), 4u);
  const std::string taskId = task->id, readId = mails[0]->id, goneOnHandheld = mails[1]->id;
  const std::string renamed = mails[2]->id, goneInPostOffice = mails[3]->id;
  const int64_t readNow = (mails[0]->status & ITEM_STATUS_READ) != 0 ? 0 : 1;
  ChangeHandheldRecord(taskId, [](CItemRecord& r) { r.m_dwStatus |= ITEM_STATUS_COMPLETED; });
  ChangeHandheldRecord(readId, [](CItemRecord& r) { r.m_dwStatus ^= ITEM_STATUS_READ; });
  ChangeHandheldRecord(goneOnHandheld, [](CItemRecord& r) {
    r.m_dwStatus |= ITEM_STATUS_DELETED_ON_HANDHELD;
    r.m_dwAction = ACTION_DELETE;
  });
  gw::Item item;
  ASSERT_TRUE(po->FindItem(jane.id, renamed, item));
  ASSERT_TRUE(po->SetItemField(item.id, gw::ItemField::Subject, std::string("renamed in the post office")));
  ASSERT_TRUE(po->FindItem(jane.id, goneInPostOffice, item));
  ASSERT_TRUE(po->DeleteItem(item.id));
  po.reset();

  // The second run also removes records older than two days.
  SyncSession& s = m_frontEnd->Settings();
  s.m_bRemoveOldGW = 1;
  s.m_nRemoveOldValueGW = 2;
  s.m_nRemoveOldTypeGW = 0;
  ASSERT_TRUE(RunJob());
  po = OpenPostOffice();
  ASSERT_NE(po, nullptr);
  ASSERT_TRUE(po->FindItem(jane.id, taskId, item));
  EXPECT_EQ(po->GetItemField(item.id, gw::ItemField::Completed), gw::FieldValue(int64_t{1}));
  ASSERT_TRUE(po->FindItem(jane.id, readId, item));
  EXPECT_EQ(po->GetItemField(item.id, gw::ItemField::Opened), gw::FieldValue(readNow));
  ASSERT_TRUE(po->FindItem(jane.id, goneOnHandheld, item));
  EXPECT_TRUE(po->IsInTrash(item.id));

  handheld = Handheld();
  const std::set<std::string> ids = idsOf(handheld);
  EXPECT_EQ(ids.count(goneOnHandheld), 0u);
  EXPECT_EQ(ids.count(goneInPostOffice), 0u);
  const Record* changed = nullptr;
  for (const Record& r : handheld) {
    if (r.id == renamed) changed = &r;
  }
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->subject, "renamed in the post office");
  // Nothing older than the cut-off (two days back, end of day) is left,
  // and the window of a week back did bring older items.
  const double cutOff = std::floor(COleDateTime::GetCurrentTime().m_dt) - 2 + 86399.0 / 86400;
  size_t older = 0;
  std::set<std::string> selected = ExpectedIds(*po);
  for (const Record& r : handheld) {
    if (r.keyDate != 0) {
      EXPECT_GE(r.keyDate, cutOff - 1.0 / 86400) << r.subject;
    }
  }
  for (const std::string& id : selected) older += ids.count(id) == 0 ? 1 : 0;
  EXPECT_GT(older, 0u);

  // A third run with the same options changes nothing on either side.
  po.reset();
  ExpectRunChangesNothing(handheld);
}

// A smaller mailbox for the runs that are cut off on purpose.
class SyncRunCutOffTest : public SyncRunTest {
 protected:
  SyncRunCutOffTest() { m_itemCount = 40; }
};

// Both sides keep whole seconds and a run notes the second it wrote each
// record in: a change made on either side in the run's last second, straight
// after it ends, must still be later than every date the run noted, and
// travel at the next docking. Three rounds, the same post office item renamed
// (its record written by the run before) and the same handheld record turned
// read and unread each time.
TEST_F(SyncRunCutOffTest, AChangeOnEachSideInTheRunsLastSecondTravelsAtTheNextDocking) {
  auto seconds = [](double date) { return std::llround(date * 86400.0); };
  ASSERT_TRUE(RunJob());
  std::string renamed, turned;
  for (const Record& r : Handheld()) {
    if (r.id.rfind("ZV", 0) == 0 || r.boxType == ITEM_BOX_SENT || r.kind == ITEM_KIND_TASK) continue;
    if (renamed.empty()) {
      renamed = r.id;
    } else if (turned.empty()) {
      turned = r.id;
    }
  }
  ASSERT_FALSE(renamed.empty());
  ASSERT_FALSE(turned.empty());
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Straight after the run: both changes, then what the run noted.
    const double now = COleDateTime::GetCurrentTime().m_dt;
    {
      auto po = OpenPostOffice();
      ASSERT_NE(po, nullptr);
      gw::User jane;
      gw::Item item;
      ASSERT_TRUE(po->FindUser("jdoe", jane));
      ASSERT_TRUE(po->FindItem(jane.id, renamed, item));
      ASSERT_TRUE(po->SetItemField(item.id, gw::ItemField::Subject, "renamed " + std::to_string(round)));
    }
    ChangeHandheldRecord(turned, [](CItemRecord& r) { r.m_dwStatus ^= ITEM_STATUS_READ; });
    for (const Record& r : Handheld()) EXPECT_LT(seconds(r.lastSync), seconds(now)) << r.subject;
    {
      // The run ended no earlier than the stamp it left in the handheld's settings.
      CMailboxDatabase db;
      ASSERT_EQ(db.Open(std::u16string(kDeviceFolder)), 0);
      EXPECT_LE(seconds(db.GetSettings()->m_dtLastSync.m_dt), seconds(now));
      db.Close();
    }
    const std::vector<Record> handheld = Handheld();
    const Record* turnedRecord = nullptr;
    for (const Record& r : handheld) {
      if (r.id == turned) turnedRecord = &r;
    }
    ASSERT_NE(turnedRecord, nullptr);
    const int64_t opened = (turnedRecord->status & ITEM_STATUS_READ) != 0 ? 1 : 0;

    ASSERT_TRUE(RunJob());
    auto po = OpenPostOffice();
    ASSERT_NE(po, nullptr);
    gw::User jane;
    gw::Item item;
    ASSERT_TRUE(po->FindUser("jdoe", jane));
    ASSERT_TRUE(po->FindItem(jane.id, turned, item));
    EXPECT_EQ(po->GetItemField(item.id, gw::ItemField::Opened), gw::FieldValue(opened));
    bool found = false;
    for (const Record& r : Handheld()) {
      if (r.id != renamed) continue;
      found = true;
      EXPECT_EQ(r.subject, "renamed " + std::to_string(round));
    }
    EXPECT_TRUE(found);
  }
}

// A small mailbox for the runs with a hostile or damaged handheld, and Jane's
// folders of her own with mail of today in each.
class SyncRunHostileTest : public SyncRunTest {
 protected:
  SyncRunHostileTest() { m_itemCount = 24; }
  void SetUp() override {
    SyncRunTest::SetUp();
    if (HasFatalFailure()) return;
    auto po = OpenPostOffice();
    ASSERT_NE(po, nullptr);
    gw::User jane;
    gw::Folder root, cabinet;
    ASSERT_TRUE(po->FindUser("jdoe", jane));
    ASSERT_TRUE(po->FindSpecialFolder(jane.id, gw::FOLDER_ROOT, root));
    ASSERT_TRUE(po->FindSpecialFolder(jane.id, gw::FOLDER_CABINET, cabinet));
    const int64_t clients = po->AddFolder(jane.id, root.id, "Clients", gw::FOLDER_USER);
    const int64_t acme = po->AddFolder(jane.id, clients, "Acme", gw::FOLDER_USER);
    const int64_t trips = po->AddFolder(jane.id, cabinet.id, "Trips", gw::FOLDER_USER);
    ASSERT_NE(clients, 0);
    ASSERT_NE(acme, 0);
    ASSERT_NE(trips, 0);
    int n = 0;
    for (const int64_t folder : {clients, acme, trips}) {
      for (int i = 0; i < 4; ++i) AddMail(*po, "filed mail " + std::to_string(++n), folder);
    }
  }
  // A mail of today from Bob for Jane, in her Mailbox or the folder given.
  void AddMail(gw::PostOffice& po, const std::string& subject, int64_t folder = 0) {
    gw::User jane;
    gw::Folder mailbox;
    ASSERT_TRUE(po.FindUser("jdoe", jane));
    ASSERT_TRUE(po.FindSpecialFolder(jane.id, gw::FOLDER_MAILBOX, mailbox));
    gw::Item mail;
    mail.ownerId = jane.id;
    mail.folderId = folder != 0 ? folder : mailbox.id;
    mail.boxType = gw::BOX_INCOMING;
    mail.subject = subject;
    mail.senderName = "Bob Smith";
    mail.senderEmail = "bob@example.org";
    ASSERT_GT(po.AddItem(mail), 0) << subject.substr(0, 40);
  }
  std::string DeviceHostFile(const std::string& name) const {
    return m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/" + name);
  }
};

// The handheld's records by id, with the folder each is filed in.
std::map<std::string, std::string> filedRecords(const std::u16string& folder) {
  std::map<std::string, std::string> filed;
  CMailboxDatabase db;
  EXPECT_EQ(db.Open(folder), 0);
  CPrimaryIndex& primary = *db.GetPrimaryIndex();
  for (platform::DWORD entry = 0; entry < primary.GetCount(); ++entry) {
    CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1);
    if (primary.ReadItemAt(entry, &item, ITEM_IO_WHOLE) != 0) continue;
    filed[WideToAnsi(item.m_strItemId)] = WideToAnsi(item.m_strFolderKey);
  }
  db.Close();
  return filed;
}

// The handheld's folders as a person sees them: each key with its parent's
// key, and a user folder's name and kind (the system folders' names and
// kinds are the program's own).
std::map<std::string, std::string> handheldFolders(const std::u16string& folder) {
  std::map<std::string, std::string> folders;
  CMailboxDatabase db;
  EXPECT_EQ(db.Open(folder), 0);
  CUserStore* const store = db.GetUserStore();
  EXPECT_EQ(store->ReadFolderTree(), 0);
  std::function<void(const CFolderRecord&)> walk = [&](const CFolderRecord& f) {
    std::string seen = "in " + WideToAnsi(f.m_strParentKey);
    if (f.m_dwSystem == 0) seen += " " + WideToAnsi(f.m_strName) + " kind " + std::to_string(f.m_dwType);
    folders[WideToAnsi(f.m_strKey)] = seen;
    if (f.GetChildren() != nullptr) {
      for (const auto& child : *f.GetChildren()) walk(*child);
    }
  };
  if (store->GetFolderTree() != nullptr) walk(*store->GetFolderTree());
  db.Close();
  return folders;
}

// A damaged folder file on the handheld (a bad sector, a write cut short):
// a folder whose parent is no folder of the handheld, folders whose parents
// go round in a loop, a folder of a kind no folder has, and bits flipped in
// the folder block with fixed seeds (its frame too). Each is docked twice:
// the first docking names the damage once and takes the folders again from
// the post office, so the handheld holds every record in its folder as
// before and leaves nothing out; the second finds nothing wrong and changes
// nothing of it.
TEST_F(SyncRunHostileTest, ADamagedFolderFileIsTakenAgainFromThePostOffice) {
  ASSERT_TRUE(RunJob());
  ExpectInStep();
  const std::u16string device(kDeviceFolder);
  const std::map<std::string, std::string> records = filedRecords(device);
  const std::map<std::string, std::string> folders = handheldFolders(device);
  for (const char* name : {"Clients", "Acme", "Trips"}) {
    EXPECT_TRUE(std::any_of(folders.begin(), folders.end(),
                            [&](const auto& f) { return f.second.find(name) != std::string::npos; }))
        << name;
  }
  const std::map<std::string, std::string> sound = DeviceFiles();
  // Changes the stored tree as a writer would store it.
  const auto changeTree = [&](const std::function<void(CFolderRecord&, std::map<std::string, CFolderRecord*>&)>& change) {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(device), 0);
    CUserStore* const store = db.GetUserStore();
    ASSERT_EQ(store->ReadFolderTree(), 0);
    std::map<std::string, CFolderRecord*> byName;
    std::function<void(CFolderRecord&)> walk = [&](CFolderRecord& f) {
      byName[WideToAnsi(f.m_strName)] = &f;
      if (f.GetChildren() != nullptr) {
        for (const auto& child : *f.GetChildren()) walk(*child);
      }
    };
    walk(*store->GetFolderTree());
    change(*store->GetFolderTree(), byName);
    ASSERT_EQ(store->WriteFolderTree(), 0);
    db.Close();
  };
  // Flips bits of the stored folder block (its head and trailer among them):
  // `bits` at random with the seed, or the one bit given.
  const auto flipBits = [&](unsigned seed, int bits, size_t oneBit = 0) {
    size_t at = 0, length = 0;
    {
      CMailboxDatabase db;
      ASSERT_EQ(db.Open(device), 0);
      at = db.GetSettings()->GetBlockOffset(USER_BLOCK_FOLDERS);
      length = db.GetSettings()->GetBlockLength(USER_BLOCK_FOLDERS) + 18;
      db.Close();
    }
    std::string user = ReadHostFile(DeviceHostFile("User01.db"));
    ASSERT_LE(at + length, user.size());
    std::mt19937 random(seed);
    for (int i = 0; i < bits; ++i) {
      const size_t bit = at * 8 + (bits == 1 ? oneBit : random() % (length * 8));
      user[bit / 8] = static_cast<char>(user[bit / 8] ^ (1 << (bit % 8)));
    }
    WriteHostFile(DeviceHostFile("User01.db"), user);
  };
  struct Damage {
    const char* what;
    std::function<void()> make;
    const char* named;  // what the log names, or null for whatever the flips broke
  };
  const Damage damages[] = {
      {"a parent that does not exist",
       [&] { changeTree([](CFolderRecord&, auto& byName) { byName.at("Acme")->m_strParentKey = u"F0000404"; }); },
       "the parent of the folder \"Acme\" is no folder of the handheld"},
      {"a loop",
       [&] {
         changeTree([](CFolderRecord&, auto& byName) {
           byName.at("Clients")->m_strParentKey = byName.at("Acme")->m_strKey;
         });
       },
       "lead round in a loop"},
      {"a kind out of range",
       [&] { changeTree([](CFolderRecord&, auto& byName) { byName.at("Trips")->m_dwType = 0x10004; }); },
       "the folder \"Trips\" is of kind 65540, which no folder has"},
      // The block's head: its length (bytes 1 to 4) 2^26 longer, past the
      // end of the file, so the block behind it could not be found.
      {"the folder block's length", [&] { flipBits(0, 1, 4 * 8 + 2); }, "its folder records cannot be read"},
      {"bits flipped, seed 5", [&] { flipBits(5, 30); }, nullptr},
      {"bits flipped, seed 6", [&] { flipBits(6, 30); }, nullptr},
      {"bits flipped, seed 13", [&] { flipBits(13, 30); }, nullptr},
  };
  const std::string damaged = "Error: The handheld's folder records are damaged";
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    for (const auto& [name, bytes] : sound) WriteHostFile(DeviceHostFile(name), bytes);
    damage.make();
    ASSERT_TRUE(RunJob());
    const std::vector<std::string> lines = JobLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(damaged) != std::string::npos; }),
              1);
    if (damage.named != nullptr) {
      EXPECT_TRUE(JobLogged(damage.named));
    }
    EXPECT_FALSE(JobLogged("left out"));
    EXPECT_EQ(filedRecords(device), records);
    EXPECT_EQ(handheldFolders(device), folders);

    ASSERT_TRUE(RunJob());
    EXPECT_FALSE(JobLogged(damaged));
    EXPECT_FALSE(JobLogged("left out"));
    EXPECT_EQ(filedRecords(device), records);
    EXPECT_EQ(handheldFolders(device), folders);
  }
}

// Texts from either machine carry what a person reading the log must not
// take for the program's own: a subject with CR LF and a forged line, ESC
// and BEL bytes, a NUL, a megabyte of text. Every line the engine writes is
// one line of its own: the control characters in a visible form, the long
// text cut with a mark that gives its length.
TEST_F(SyncRunHostileTest, TextsFromEitherMachineWriteNoLinesOfTheirOwnIntoTheLog) {
  struct Hostile {
    const char* what;
    std::string text;
    std::string shown;  // as the log shows it
  };
  const Hostile hostile[] = {
      {"CR", "one\rtwo", "one\\rtwo"},
      {"LF", "one\ntwo", "one\\ntwo"},
      {"CR LF with a forged line", "Invoice\r\n06:00:00  Error: forged log line",
       "Invoice\\r\\n06:00:00  Error: forged log line"},
      {"ESC", "\x1B[31mred\x1B[0m", "\\x1B[31mred\\x1B[0m"},
      {"BEL", "ding\adong", "ding\\x07dong"},
      {"NUL", std::string("nul\0byte", 8), "nul\\x00byte"},
      {"1 MB", std::string(1 << 20, 'm'), std::string(60, 'm')},
  };
  // Each as a subject from the post office and as one made on the handheld.
  {
    auto po = OpenPostOffice();
    ASSERT_NE(po, nullptr);
    for (const Hostile& h : hostile) AddMail(*po, "post office: " + h.text);
  }
  {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(kDeviceFolder)), 0);
    int n = 10;
    for (const Hostile& h : hostile) {
      CItemRecord note(db.GetSettings(), ITEM_KIND_NOTE, 1);
      note.m_strItemId = u"ZV.2FC: 1 :" + platform::Utf8ToUtf16(std::to_string(n++));
      note.m_dwStatus |= 0x20002 | ITEM_STATUS_SAVED_FROM_FORM;
      // The handheld's subject, in its own form: UTF-16, NUL and all.
      note.m_strSubject = u"handheld: " + std::u16string(h.text.begin(), h.text.end());
      note.m_dtStart = COleDateTime::GetCurrentTime();
      ASSERT_EQ(db.GetMessageStore()->Append(&note, 1), 0) << h.what;
    }
    db.GetSettings()->m_dwNewItemCounter = static_cast<platform::DWORD>(n);
    db.Close();
  }
  // The first docking names the handheld's subjects, the second the post
  // office's too, now on the handheld.
  EXPECT_TRUE(RunJob());
  std::vector<std::string> lines = JobLines();
  EXPECT_TRUE(RunJob());
  const std::vector<std::string> second = JobLines();
  lines.insert(lines.end(), second.begin(), second.end());
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), kLogLineLimit) << line.substr(0, 80);
    const auto raw = std::find_if(line.begin(), line.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u < 0x20 || u == 0x7F;
    });
    EXPECT_EQ(raw, line.end()) << "a control character in: " << line.substr(0, 200);
    // No line of the log is the forged one (after the channel and indent).
    const size_t text = line.find_first_not_of(" ", line.find(' ') + 1);
    EXPECT_NE(line.compare(text == std::string::npos ? 0 : text, 8, "06:00:00"), 0) << line;
  }
  for (const Hostile& h : hostile) {
    for (const char* from : {"post office: ", "handheld: "}) {
      EXPECT_TRUE(engine_run::AnyLineHas(lines, std::string(from) + h.shown)) << h.what << " from the " << from;
    }
  }
  // The long text is cut (a handheld record holds 64 K of it), and the mark
  // says how long the text was.
  size_t marked = 0;
  for (const std::string& line : lines) {
    const size_t at = line.find(" [... cut: ");
    if (at == std::string::npos) continue;
    ++marked;
    EXPECT_GT(std::strtoull(line.c_str() + at + 11, nullptr, 10), 64000u) << line.substr(at);
    EXPECT_EQ(line.compare(line.size() - 14, 14, " bytes in all]"), 0) << line.substr(at);
  }
  EXPECT_GE(marked, 2u);
}

// A handheld that stops answering one kind of call with the connection open
// (the link's wait is shortened to 5 s here; the product waits 30): the run
// ends within its wait, cut off, and says so (SYNC_ERROR_CUT_OFF); the next
// docking carries everything once. Each time a mail is written on the
// handheld and a new one waits in the post office before the docking that is
// cut off: at its start (the handheld's facts), in the copy-in, in the
// copy-back after the merge sent the mail.
TEST_F(SyncRunHostileTest, AHandheldThatStopsAnsweringCutsTheRunOffAndTheNextDockingCarriesEverythingOnce) {
  ASSERT_TRUE(RunJob());
  std::vector<std::string> made = {"note written on the handheld", "mail written on the handheld"};
  int n = 0;
  for (const char* operation : {"Invoke", "ReadFile", "WriteFile"}) {
    SCOPED_TRACE(operation);
    ++n;
    const std::string handheldMail = "sent from the handheld " + std::to_string(n);
    const std::string officeMail = "new in the post office " + std::to_string(n);
    {
      CMailboxDatabase db;
      ASSERT_EQ(db.Open(std::u16string(kDeviceFolder)), 0);
      const platform::DWORD local = db.GetSettings()->m_dwNewItemCounter++;
      ASSERT_EQ(AppendSentMailToBob(db, u"ZV.2FC: 1 :" + platform::Utf8ToUtf16(std::to_string(local)),
                                    platform::Utf8ToUtf16(handheldMail)),
                0);
      db.Close();
      auto po = OpenPostOffice();
      ASSERT_NE(po, nullptr);
      AddMail(*po, officeMail);
    }
    m_machines.Undock();
    ASSERT_TRUE(m_machines.Dock({"--no-reply", operation}));
    {
      platform::testing::ScopedVariable wait(platform::kLinkWaitVariable, "5000");
      EXPECT_FALSE(RunJob()) << "a run cut off does not complete";
    }
    // The call as a person says it; a remote call waits the link's wait and
    // as long again for its work.
    uint16_t code = 0;
    ASSERT_TRUE(platform::link::OperationCode(operation, code));
    const char* const waited = std::string(operation) == "Invoke" ? " (no reply within 10 seconds)" : " (no reply within 5 seconds)";
    EXPECT_TRUE(JobLogged(std::string("Error: The handheld stopped answering while the desktop was ") +
                          platform::link::OperationWords(code) + waited + ": the docking is cut off"));
    EXPECT_FALSE(JobLogged(std::string("answering (no reply to ") + operation)) << "the protocol's name of the call";
    EXPECT_TRUE(JobLogged("Error: 2002"));
    // A connection dropped for want of an answer is gone: the copy-back
    // (the WriteFile case) is not tried again on it.
    EXPECT_FALSE(JobLogged("The copy to the handheld is tried again"));
    m_machines.Undock();
    ASSERT_TRUE(m_machines.Dock());
    ASSERT_TRUE(RunJob());
    // Both sides in step: the handheld holds what the options select and
    // what it made, each once; each mail it made went out once.
    made.push_back(handheldMail);
    auto po = OpenPostOffice();
    ASSERT_NE(po, nullptr);
    const std::vector<Record> handheld = Handheld();
    std::set<std::string> expected = ExpectedIds(*po);
    for (const std::string& subject : made) {
      const Record* record = bySubject(handheld, subject);
      ASSERT_NE(record, nullptr) << subject;
      expected.insert(record->id);
      EXPECT_EQ(CountSubject(*po, subject), 1) << subject;
    }
    EXPECT_EQ(idsOf(handheld), expected);
    EXPECT_EQ(handheld.size(), expected.size()) << "a record twice";
    EXPECT_NE(bySubject(handheld, officeMail), nullptr);
  }
}

// A handheld whose storage fills during the copy-back (docked with room for
// its files and a few kilobytes more: the new set is written beside the old
// one and does not fit). The run said "Unable to update device database:
// ...\01{04}.idx" and "Unable to copy databases to device: ...", tried twice
// more for nothing, and left the person to guess. It now says the handheld is
// out of room and what to do, tries nothing again, and leaves the handheld's
// set as it was with nothing of the copy beside it; the next docking with
// room carries everything once.
TEST_F(SyncRunHostileTest, AHandheldThatFillsDuringTheCopyBackIsSaidToBeOutOfRoomAndTheNextDockingWithRoomConverges) {
  ASSERT_TRUE(RunJob());
  {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(kDeviceFolder)), 0);
    const platform::DWORD local = db.GetSettings()->m_dwNewItemCounter++;
    ASSERT_EQ(AppendSentMailToBob(db, u"ZV.2FC: 1 :" + platform::Utf8ToUtf16(std::to_string(local)),
                                  u"sent from a full handheld"),
              0);
    db.Close();
    auto po = OpenPostOffice();
    ASSERT_NE(po, nullptr);
    AddMail(*po, "new while the handheld is full");
  }
  const std::map<std::string, std::string> before = DeviceFiles();
  ASSERT_TRUE(m_machines.DockNearlyFull(4));
  EXPECT_FALSE(RunJob()) << "a set that did not go back is no success";
  EXPECT_TRUE(JobLogged(": the handheld is out of room"));
  EXPECT_TRUE(JobLogged("Error: The handheld is out of room: the synchronized mailbox could not be copied back to it "
                        "(\\Program Files\\Varnholt\\pdaclient\\ofuser\\"));
  EXPECT_TRUE(JobLogged(" did not fit). Nothing is lost: the handheld keeps its mailbox as it was, and the next "
                        "docking carries what this one did not. Free space on the handheld (delete files or programs "
                        "it does not need), then dock it again"));
  EXPECT_FALSE(JobLogged("Unable to copy databases to device"));
  EXPECT_FALSE(JobLogged("The copy to the handheld is tried again")) << "the same set does not fit again";
  EXPECT_EQ(DeviceFiles(), before);
  for (const auto& entry : fs::directory_iterator(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser"))) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.find(".kvpart") == std::string::npos && name.find(".zvnew") == std::string::npos &&
                name != "ZVFileSet.lst")
        << name << " left beside the set";
  }

  // Room again: everything travels once.
  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock());
  ASSERT_TRUE(RunJob());
  auto po = OpenPostOffice();
  ASSERT_NE(po, nullptr);
  const std::vector<Record> handheld = Handheld();
  std::set<std::string> expected = ExpectedIds(*po);
  for (const char* subject : {"note written on the handheld", "mail written on the handheld", "sent from a full handheld"}) {
    const Record* record = bySubject(handheld, subject);
    ASSERT_NE(record, nullptr) << subject;
    expected.insert(record->id);
    EXPECT_EQ(CountSubject(*po, subject), 1) << subject;
  }
  EXPECT_EQ(idsOf(handheld), expected);
  EXPECT_NE(bySubject(handheld, "new while the handheld is full"), nullptr);
  po.reset();
  ExpectRunChangesNothing(handheld);
}

// A handheld without room for the alarms' transfer file (docked with room
// for its files and less than a kilobyte more; the alarms go before the
// copy-back): the run said "Processing alarms" and left the person to guess.
// It now says the handheld is out of room and what to do, in the copy-back's
// words, and the handheld keeps its files as they were; the next docking
// with room carries everything once and arms the alarms.
TEST_F(SyncRunHostileTest, AHandheldWithoutRoomForTheAlarmsFileIsSaidToBeOutOfRoomAndTheNextDockingWithRoomConverges) {
  {
    // Meetings of tomorrow, each with its alarm.
    auto po = OpenPostOffice();
    ASSERT_NE(po, nullptr);
    gw::User jane;
    gw::Folder calendar;
    ASSERT_TRUE(po->FindUser("jdoe", jane) && po->FindSpecialFolder(jane.id, gw::FOLDER_CALENDAR, calendar));
    const double tomorrow = std::floor(COleDateTime::GetCurrentTime().m_dt) + 1;
    for (int i = 0; i < 6; ++i) {
      gw::Item meeting;
      meeting.ownerId = jane.id;
      meeting.folderId = calendar.id;
      meeting.className = "GW.MESSAGE.APPOINTMENT";
      meeting.boxType = gw::BOX_PERSONAL;
      meeting.subject = "Meeting " + std::to_string(i);
      meeting.startDate = tomorrow + (9 + i) / 24.0;
      meeting.endDate = meeting.startDate + 1 / 24.0;
      meeting.alarm = 15.0 / 1440;
      ASSERT_GT(po->AddItem(meeting), 0);
    }
  }
  m_frontEnd->Settings().m_bCreateAlarmsGW = 1;
  ASSERT_TRUE(RunJob());
  ASSERT_TRUE(JobLogged("Device alarms transferred"));
  {
    auto po = OpenPostOffice();
    ASSERT_NE(po, nullptr);
    AddMail(*po, "new while the handheld is full");
  }
  const std::map<std::string, std::string> before = DeviceFiles();
  ASSERT_TRUE(m_machines.DockNearlyFull(0));
  EXPECT_FALSE(RunJob()) << "alarms that did not reach the handheld are no success";
  EXPECT_TRUE(JobLogged("Error: Unable to copy to the handheld: \\Temp\\ZVGW{5}.DB: the handheld is out of room"));
  EXPECT_TRUE(JobLogged("Error: The handheld is out of room: the alarms of its appointments could not be copied to it "
                        "(\\Temp\\ZVGW{5}.DB did not fit). Nothing is lost: the handheld keeps its mailbox and its "
                        "alarms as they were, and the next docking carries what this one did not. Free space on the "
                        "handheld (delete files or programs it does not need), then dock it again"));
  EXPECT_FALSE(JobLogged("Error: Processing alarms"));
  EXPECT_EQ(DeviceFiles(), before);

  // Room again: everything travels once, and the alarms are armed.
  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock());
  ASSERT_TRUE(RunJob());
  EXPECT_TRUE(JobLogged("Device alarms transferred"));
  auto po = OpenPostOffice();
  ASSERT_NE(po, nullptr);
  EXPECT_NE(bySubject(Handheld(), "new while the handheld is full"), nullptr);
  for (const char* subject : {"note written on the handheld", "mail written on the handheld"}) {
    EXPECT_EQ(CountSubject(*po, subject), 1) << subject;
  }
}

// A stop requested at each step of a run, and the link pulled after each
// write of the copy-back: each time both sides stay whole (the handheld's
// set opens with every record, no piece of a copy-back beside it), and the
// next whole run leaves them in step with nothing made twice.
TEST_F(SyncRunCutOffTest, AStopAtEachStepAndAnUndockAtEachCopyLeaveBothSidesWhole) {
  const char* const steps[] = {"Read Device Databases", "Open Databases",     "Get Device Folders",
                               "Get Device Messages",   "Update Device Messages", "Get pdaclient Messages",
                               "Put Device Messages",   "Put Device DBs Completed"};
  for (const char* step : steps) {
    m_frontEnd->StopOnLogLine(step);
    RunJob();
    m_frontEnd->StopOnLogLine("");
    EXPECT_TRUE(HandheldWhole()) << "stop at " << step;
  }
  ASSERT_TRUE(RunJob());
  ExpectInStep();

  // The copy-back's writes: the first file, the last one, the list.
  for (const int writes : {1, 8, 9}) {
    m_machines.Undock();
    ASSERT_TRUE(m_machines.Dock({"--undock-after-writes", std::to_string(writes)}));
    RunJob();
    m_machines.Undock();
    ASSERT_TRUE(m_machines.Dock());
    EXPECT_TRUE(HandheldWhole()) << "undocked after write " << writes;
  }
  ASSERT_TRUE(RunJob());
  ExpectInStep();
}

}  // namespace
