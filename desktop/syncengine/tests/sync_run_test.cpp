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
#include <map>
#include <set>

#include "deskfoundation/text_utils.h"
#include "device_fixture.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "platform/datetime.h"
#include "platform/gwapi.h"
#include "platform/messagebox.h"
#include "platform/path.h"
#include "platform/postoffice.h"
#include "platform/testing/qt_app.h"
#include "syncengine/message_sync.h"
#include "syncrunner/sync_messages.h"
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
};

class SyncRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& request) {
      m_boxes.push_back(request.text);
      return platform::IDNO;
    });
    ASSERT_TRUE(m_machines.CreateDevice());
    ASSERT_EQ(RunTool(m_machines.Bin("devicehost"), {"install", m_machines.device()}), 0);
    MakePostOffice(300);
    // The engine and its language library, where the worker looks for them.
    const std::string engine = m_machines.home() + "/drive_c/Engine";
    fs::create_directories(engine);
    for (const char* file : {"syncengine.so", "syncengineUS.rcc"}) {
      fs::copy_file(m_machines.Bin(file), engine + "/" + file, fs::copy_options::overwrite_existing);
    }
    MakeHandheldDatabase();
    ASSERT_TRUE(m_machines.Dock());
    m_frontEnd = std::make_unique<TestFrontEnd>();
    ASSERT_NE(m_frontEnd->Instance(), 0) << m_frontEnd->StartError();
    m_frontEnd->SetEngineFolder("C:\\Engine\\");
    SyncSession& s = m_frontEnd->Settings();
    s.m_strBasePath = "C:\\Kestrovane\\";
    s.m_strProfileKey = "Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Default User\\";
    s.m_bLogEnabledGW = 1;
    s.m_bLimitItemsGW = 0;
    s.m_nSyncTypeAB = 3;      // the address-book sync is not part of this engine yet
    s.m_bCreateAlarmsGW = 0;  // nor is the alarm transfer to the handheld
  }

  void TearDown() override {
    m_frontEnd.reset();
    m_machines.Undock();
    platform::SetMessageBoxHook({});
  }

  // A post office with jdoe ("pw-jdoe") and bsmith, and `count` items of
  // every kind for jdoe, made by the tool.
  void MakePostOffice(int count) {
    m_poHost = m_machines.home() + "/drive_c/PO/office.db";
    fs::create_directories(fs::path(m_poHost).parent_path());
    const std::string tool = m_machines.Bin("postoffice");
    ASSERT_EQ(RunTool(tool, {"create", m_poHost, "--name", "Office"}), 0);
    ASSERT_EQ(RunTool(tool, {"install", "--po", m_poHost}), 0);
    ::setenv("KV_RUN_TEST_PW", "pw-jdoe", 1);
    ASSERT_EQ(RunTool(tool, {"user", "add", m_poHost, "jdoe", "--name", "Jane Doe", "--email", "jane@example.org",
                             "--password-env", "KV_RUN_TEST_PW"}),
              0);
    ::setenv("KV_RUN_TEST_PW", "pw-bsmith", 1);
    ASSERT_EQ(RunTool(tool, {"user", "add", m_poHost, "bsmith", "--name", "Bob Smith", "--email", "bob@example.org",
                             "--password-env", "KV_RUN_TEST_PW"}),
              0);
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
    CItemRecord mail(db.GetSettings(), ITEM_KIND_MAIL, 0);
    mail.m_strItemId = u"ZV.2FC: 1 :2";
    mail.m_dwStatus |= 0x20002;
    mail.m_dwBoxType = ITEM_BOX_SENT;
    mail.m_strSubject = u"mail written on the handheld";
    mail.m_strMessage = u"Dear Bob";
    mail.AddRecipientText("Bob Smith", "");
    ASSERT_EQ(db.GetMessageStore()->Append(&mail, 1), 0);
    db.GetSettings()->m_dwNewItemCounter = 3;
    db.Close();
  }

  // One job through the worker; true when the engine reported success.
  bool RunJob() {
    // The worker records the time of a successful job's connection.
    m_frontEnd->SetLastConnection("");
    m_linesBefore = m_frontEnd->LogLines().size();
    EXPECT_TRUE(m_frontEnd->Start({"jdoe"}));
    EXPECT_TRUE(PumpUntil([&] { return !m_frontEnd->Running(); }, std::chrono::seconds(240)));
    const bool ok = !m_frontEnd->LastConnection().empty();
    if (!ok) {
      for (const std::string& line : JobLines()) std::printf("%s\n", line.c_str());
    }
    return ok;
  }
  // The lines of the last job.
  std::vector<std::string> JobLines() const {
    const std::vector<std::string> all = m_frontEnd->LogLines();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(m_linesBefore, all.size())), all.end());
  }
  bool JobLogged(const std::string& text) const {
    for (const std::string& line : JobLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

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
                         item.m_dtModified ? item.m_dtModified->m_dt : 0.0});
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

  DockedMachines m_machines;
  std::unique_ptr<TestFrontEnd> m_frontEnd;
  std::string m_poHost;
  std::vector<std::string> m_boxes;
  size_t m_linesBefore = 0;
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
  const std::string groupware = po->Dump();
  po.reset();
  ASSERT_TRUE(RunJob());
  po = OpenPostOffice();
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

}  // namespace
