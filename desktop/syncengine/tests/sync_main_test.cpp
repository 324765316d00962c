// The Sync driver over real machines: the order of its steps, what it
// reports to the status list, the failures and stops that end a run and
// the clean-up by how far it got.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <functional>
#include <map>
#include <thread>

#include "deskfoundation/text_utils.h"
#include "engine_fixture.h"
#include "mailboxdb/database_lock.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/file_set_commit.h"
#include "mailboxdb/folder_list.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "platform/gwapi.h"
#include "platform/machine_clock.h"
#include "platform/notify.h"
#include "platform/sqlite_database.h"
#include "platform/text.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"
#include "platform/testing/qt_app.h"
#include "mailboxdb/user_store.h"
#include "settings_damage.h"
#include "syncengine/fault_points.h"
#include "syncengine/message_sync.h"
#include "template_post_office.h"

namespace gw = platform::gw;
using platform::COleDateTime;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

// Every live record of the handheld's message store, in index order; a live
// entry that cannot be read fails the test.
std::vector<CItemRecord> ReadDeviceRecords() {
  std::vector<CItemRecord> records;
  CMailboxDatabase db;
  EXPECT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
  for (platform::DWORD entry = 0; entry < db.GetPrimaryIndex()->GetCount(); ++entry) {
    if (db.GetPrimaryIndex()->IsTombstone(entry) != 0) continue;
    CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1);
    EXPECT_EQ(db.GetPrimaryIndex()->ReadItemAt(entry, &item, ITEM_IO_WHOLE), 0) << "entry " << entry;
    records.push_back(item);
  }
  db.Close();
  return records;
}

using platform::testing::WaitForTheNextSecond;

class SyncDriverTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (HasFatalFailure()) return;
    CreateDevice();
    InstallGroupware();
    if (HasFatalFailure()) return;
    m_session.m_nSyncTypeAB = 3;
    m_session.m_bCreateAlarmsGW = 0;
    m_session.m_bLimitItemsGW = 0;
    gw::User jane;
    ASSERT_TRUE(m_po->FindUser("jdoe", jane));
    m_jane = jane.id;
  }

  void TearDown() override {
    // The engine's lines tell why a run failed.
    if (HasFailure()) {
      for (const std::string& line : Lines()) std::printf("  | %s\n", line.c_str());
    }
    EngineTest::TearDown();
  }

  int64_t AddMail(const std::string& subject) {
    gw::Item item;
    item.ownerId = m_jane;
    gw::Folder mailbox;
    EXPECT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_MAILBOX, mailbox));
    item.folderId = mailbox.id;
    item.className = "GW.MESSAGE.MAIL";
    item.boxType = gw::BOX_INCOMING;
    item.subject = subject;
    item.body = "Body of " + subject;
    return m_po->AddItem(item);
  }

  // The status list's states and moves, in order ("K2", "S2", "N", ...).
  std::vector<std::string> StatusReports() const {
    std::vector<std::string> reports;
    for (const ReportedMessage& m : Messages()) {
      if (m.code == WM_SYNC_SET_KIND) reports.push_back("K" + std::to_string(m.value));
      if (m.code == WM_SYNC_SET_STATE) reports.push_back("S" + std::to_string(m.value));
      if (m.code == WM_SYNC_NEXT_ENTRY) reports.push_back("N");
    }
    return reports;
  }

  // Jane's special folders, her Mailbox chosen in the session's folder list.
  struct JanesFolders {
    gw::Folder mailbox, cabinet, root;
  };
  JanesFolders ChooseJanesMailbox() {
    JanesFolders folders;
    EXPECT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_MAILBOX, folders.mailbox));
    EXPECT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_CABINET, folders.cabinet));
    EXPECT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_ROOT, folders.root));
    m_session.m_folderList.push_back(std::make_unique<FolderEntry>("Mailbox", gw::FOLDER_MAILBOX, 1,
                                                                   folders.mailbox.folderId, folders.root.folderId));
    return folders;
  }
  // A folder of Jane's made in the post office and chosen in the session's
  // folder list.
  gw::Folder AddChosenFolder(int64_t parent, const std::string& parentId, const std::string& name) {
    gw::Folder folder;
    EXPECT_TRUE(m_po->GetFolder(m_po->AddFolder(m_jane, parent, name, gw::FOLDER_USER), folder));
    m_session.m_folderList.push_back(std::make_unique<FolderEntry>(name, gw::FOLDER_USER, 1, folder.folderId, parentId));
    return folder;
  }

  // The status list's states, moves and step texts ("S3", "N", "T:text"),
  // recorded from now on.
  void RecordRowReports() {
    m_rowReports.clear();
    OnMessage() = [this](const ReportedMessage& m) {
      if (m.code == WM_SYNC_SET_STATE) m_rowReports.push_back("S" + std::to_string(m.value));
      if (m.code == WM_SYNC_NEXT_ENTRY) m_rowReports.push_back("N");
      if (m.code == WM_SYNC_STEP_TEXT) m_rowReports.push_back("T:" + m_shared.GetStepText());
    };
  }
  // How the merge's entry (the second of the mail part) was left: the last
  // state or step text reported before the move to the third.
  std::string MergeEntryEnd() const {
    const auto first = std::find(m_rowReports.begin(), m_rowReports.end(), "N");
    if (first == m_rowReports.end()) return {};
    const auto second = std::find(first + 1, m_rowReports.end(), "N");
    return second == first + 1 ? std::string() : *(second - 1);
  }
  std::vector<std::string> m_rowReports;

  // Where each record of the handheld's message store begins, in order.
  std::vector<platform::DWORD> DeviceRecordPositions() {
    std::vector<platform::DWORD> positions;
    CMailboxDatabase db;
    EXPECT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
    for (platform::DWORD entry = 0; entry < db.GetPrimaryIndex()->GetCount(); ++entry) {
      positions.push_back(db.GetPrimaryIndex()->GetEntry(entry) & ~INDEX_TOMBSTONE);
    }
    db.Close();
    std::sort(positions.begin(), positions.end());
    return positions;
  }

  std::vector<std::string> DeviceSubjects() {
    std::vector<std::string> subjects;
    for (const CItemRecord& item : ReadDeviceRecords()) subjects.push_back(WideToAnsi(item.m_strSubject));
    std::sort(subjects.begin(), subjects.end());
    return subjects;
  }

  // A docking to its end: the run's result (-1 when the agent could not
  // start). The user directory it used is kept.
  int Docking() {
    DockAndStart();
    if (HasFatalFailure()) return -1;
    m_deviceId = m_app->DeviceId();
    const int result = m_app->SyncMain(&m_session);
    m_userDirectory = m_app->GetUserDirectory();
    m_app->ExitInstance();
    m_app.reset();
    m_machines.Undock();
    return result;
  }

  // A new handheld, whose first docking brings the post office's items over.
  void NewHandheldDocked() {
    for (const auto& [name, bytes] : DeviceSet()) {
      std::filesystem::remove(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/" + name));
    }
    MakeDeviceDatabase(0);
    ASSERT_EQ(Docking(), 0);
  }

  // The first two fields of the journal lines of the handheld's mailbox as
  // it is now: the device id its last docking read and its generation.
  std::string Tie() {
    CMailboxDatabase db;
    EXPECT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
    char generation[24];
    std::snprintf(generation, sizeof generation, "%016llX",
                  static_cast<unsigned long long>(db.GetSettings()->m_qwGeneration));
    db.Close();
    return m_deviceId + "\t" + generation + "\t";
  }

  // A mail written on the handheld to Bob, under a local id with its mark
  // (as this build's client gives it; 0: none, as an earlier client's).
  void AppendHandheldMail(const std::string& localId, const std::string& subject, const std::string& body,
                          platform::DWORD mark = CItemRecord::NewLocalIdMark()) {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
    CItemRecord mail(db.GetSettings(), ITEM_KIND_MAIL, 1);
    mail.m_strItemId = platform::Utf8ToUtf16(localId);
    mail.SetLocalIdMark(mark);
    mail.m_strSubject = platform::Utf8ToUtf16(subject);
    mail.m_strMessage = platform::Utf8ToUtf16(body);
    mail.m_dwBoxType = ITEM_BOX_SENT;
    mail.m_dwStatus |= ITEM_STATUS_MADE_ON_HANDHELD | ITEM_STATUS_READ;
    ASSERT_EQ(mail.AddRecipient(AddressEntry(std::string_view("Bob Smith"), std::string_view("bob@example.org"),
                                             ADDRESS_KIND_TO)),
              0);
    mail.ComputeLength();
    ASSERT_GE(db.GetMessageStore()->Append(&mail, 1), 0);
    db.Close();
  }

  // The handheld's record with that id changed as the client's form saves
  // it: the change dated by the handheld's clock.
  void ChangeOnHandheld(const std::string& id, const std::function<void(CItemRecord&)>& change) {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
    bool changed = false;
    for (platform::DWORD entry = 0; entry < db.GetPrimaryIndex()->GetCount() && !changed; ++entry) {
      CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1);
      if (db.GetPrimaryIndex()->ReadItemAt(entry, &item, ITEM_IO_WHOLE) != 0) continue;
      if (WideToAnsi(item.m_strItemId) != id) continue;
      change(item);
      item.ComputeLength();
      ASSERT_EQ(db.GetPrimaryIndex()->ReplaceItem(&item, entry, ITEM_IO_WHOLE, 1, 0), 0);
      changed = true;
    }
    db.Close();
    ASSERT_TRUE(changed) << id;
  }

  // The handheld's record with that id deleted there "here and in my
  // mailbox", as the client's Delete does it.
  void DeleteEverywhereOnHandheld(const std::string& id) {
    ChangeOnHandheld(id, [](CItemRecord& item) {
      item.m_dwAction = ITEM_ACTION_DELETE_EVERYWHERE;
      item.m_dwStatus |= ITEM_STATUS_DELETED;
    });
  }

  // A note posted on the handheld into the Mailbox (which the search
  // reads), under a local id, dated now (or `start`).
  void AppendHandheldNote(const std::string& localId, const std::string& subject,
                          platform::DWORD mark = CItemRecord::NewLocalIdMark(),
                          std::optional<COleDateTime> start = std::nullopt) {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
    CItemRecord made(db.GetSettings(), ITEM_KIND_NOTE, 1);
    made.m_strItemId = platform::Utf8ToUtf16(localId);
    made.SetLocalIdMark(mark);
    made.m_strSubject = platform::Utf8ToUtf16(subject);
    made.m_strMessage = u"Milk, bread";
    made.m_dtStart = start ? *start : COleDateTime::GetCurrentTime();
    made.m_dwBoxType = ITEM_BOX_POSTED;
    made.m_dwStatus |= ITEM_STATUS_POSTED | ITEM_STATUS_MADE_ON_HANDHELD;
    ASSERT_GE(db.GetMessageStore()->Append(&made, 1), 0);
    db.Close();
  }

  // pdaclient's item of `row` deleted on the handheld, and the deletion
  // carried by a docking cut off before the search: the item is in
  // pdaclient's trash. `itemId` its id.
  void TrashedByACutOffDocking(int64_t row, std::string& itemId) {
    gw::Item basics;
    ASSERT_TRUE(m_po->GetItemBasics(row, basics));
    itemId = basics.itemId;
    DeleteEverywhereOnHandheld(itemId);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(DockingCutOffBeforeTheSearch(), 1);
    ASSERT_TRUE(m_po->IsInTrash(row));
  }

  // A docking cut off once the handheld's records are carried: the handheld
  // goes as the search begins, before the copy-back. The run's result.
  int DockingCutOffBeforeTheSearch() {
    OnLine() = [&](const std::string& line) {
      if (line == "Get pdaclient Messages") m_machines.Undock();
    };
    const int result = Docking();
    OnLine() = nullptr;
    return result;
  }

  // A docking during which the person works at the desk (`reached`: the
  // work ran at its hold point): whatever was done there, the docking
  // completes with no error line, nothing named left out, and no status.
  void DockingWithWorkAtTheDesk(const std::function<bool()>& reached) {
    Lines().clear();
    m_session.m_nStatus = 0;
    m_session.SetStatusText("");
    EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
    ASSERT_TRUE(reached());
    EXPECT_EQ(m_session.m_nStatus, 0u) << m_session.GetStatusText();
    EXPECT_EQ(m_session.GetStatusText(), "");
    EXPECT_FALSE(HasLineContaining("left out"));
    EXPECT_FALSE(HasLineContaining("Error"));
  }
  // The docking after it has nothing to do: it completes, logs no line with
  // `none`, and leaves the handheld with `subjects`.
  void NextDockingHasNothingToDo(const std::string& none, const std::vector<std::string>& subjects) {
    Lines().clear();
    EXPECT_EQ(Docking(), 0);
    EXPECT_EQ(m_session.m_nStatus, 0u);
    EXPECT_FALSE(HasLineContaining(none));
    EXPECT_EQ(DeviceSubjects(), subjects);
  }

  // The mails the person filed into "Private", a folder not chosen for the
  // handheld, left the handheld at the docking that just ran, each with its
  // line; the next docking has nothing to do.
  void ExpectFiledIntoPrivateAndGone(const std::vector<std::string>& subjects) {
    for (const std::string& subject : subjects) {
      EXPECT_TRUE(HasLineContaining("Filed in pdaclient into \"Private\", a folder not chosen for the handheld, "
                                    "removed from the handheld: \"" + subject + "\""))
          << subject;
    }
    EXPECT_EQ(DeviceSubjects(), std::vector<std::string>{"kept mail"});
    NextDockingHasNothingToDo("Filed in pdaclient", {"kept mail"});
  }

  // The journal of items made as a docking killed between a mail's sending
  // and the line that says it was sent leaves it: without its "made" lines.
  void KillBeforeTheWholeLine(const std::string& journal) {
    std::string lines;
    {
      std::ifstream in(journal);
      for (std::string line; std::getline(in, line);) {
        if (line.find("\tmade\t") == std::string::npos) lines += line + "\n";
      }
    }
    ASSERT_NE(lines.find("\tsending\t"), std::string::npos) << lines;
    std::ofstream(journal, std::ios::trunc) << lines;
  }

  // While it lives, the post office refuses every change of the items'
  // columns named (triggers a second connection makes, and takes away at
  // the end), as a post office refuses a write it will not take.
  class Refusal {
   public:
    Refusal(const std::string& postOffice, std::vector<std::string> columns) : m_columns(std::move(columns)) {
      platform::sqlite::OpenError error;
      m_other = platform::sqlite::Database::Open(postOffice, platform::sqlite::Create::No, error);
      if (m_other == nullptr) {
        ADD_FAILURE() << error.text;
        return;
      }
      for (const std::string& column : m_columns) {
        const std::string trigger = "CREATE TRIGGER refuse_" + column + " BEFORE UPDATE OF " + column +
                                    " ON items BEGIN SELECT RAISE(ABORT, 'refused'); END";
        EXPECT_EQ(m_other->exec(trigger.c_str()), SQLITE_OK);
      }
    }
    ~Refusal() {
      if (m_other == nullptr) return;
      for (const std::string& column : m_columns) {
        EXPECT_EQ(m_other->exec(("DROP TRIGGER refuse_" + column).c_str()), SQLITE_OK);
      }
    }
    Refusal(const Refusal&) = delete;
    Refusal& operator=(const Refusal&) = delete;

   private:
    std::vector<std::string> m_columns;
    std::unique_ptr<platform::sqlite::Database> m_other;
  };

  // An item of Jane's own in her Mailbox (posted), of a class.
  int64_t AddPosted(const std::string& className, const std::string& subject, const std::string& body) {
    gw::Folder mailbox;
    EXPECT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_MAILBOX, mailbox));
    gw::Item item;
    item.ownerId = m_jane;
    item.folderId = mailbox.id;
    item.className = className;
    item.boxType = gw::BOX_PERSONAL;
    item.subject = subject;
    item.body = body;
    return m_po->AddItem(item);
  }

  // How many items of a subject a special folder of a user holds.
  int Copies(int64_t owner, int32_t type, const std::string& subject) {
    gw::Folder folder;
    EXPECT_TRUE(m_po->FindSpecialFolder(owner, type, folder));
    int count = 0;
    for (const int64_t row : m_po->FolderItems(folder.id)) {
      gw::ItemRow item;
      EXPECT_TRUE(m_po->GetItemRow(row, item));
      count += std::get<std::string>(item[gw::ItemField::Subject]) == subject;
    }
    return count;
  }

  // The handheld's mailbox put back as a copy of it held it (a restore of
  // a backup, or a second handheld set up from one): its files as they were.
  void PutBackDeviceSet(const std::vector<std::pair<std::string, std::string>>& copy) {
    for (const std::u16string& name : DatabaseFileSetNames(1)) {
      std::filesystem::remove(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/" + platform::Utf16ToUtf8(name)));
    }
    for (const auto& [name, bytes] : copy) {
      std::ofstream(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/" + name),
                    std::ios::binary | std::ios::trunc)
          << bytes;
    }
  }

  // The generation in the handheld's settings; set, the settings written.
  uint64_t DeviceGeneration(std::optional<uint64_t> set = std::nullopt) {
    CMailboxDatabase db;
    EXPECT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
    if (set) {
      db.GetSettings()->m_qwGeneration = *set;
      db.GetSettings()->m_bChanged = true;
      EXPECT_EQ(db.GetUserStore()->WriteSettings(), 0);
    }
    const uint64_t generation = db.GetSettings()->m_qwGeneration;
    db.Close();
    return generation;
  }

  // Jane's item of a subject in a special folder of hers (0 when none).
  gw::ItemRow JanesItem(int32_t type, const std::string& subject) {
    gw::Folder folder;
    EXPECT_TRUE(m_po->FindSpecialFolder(m_jane, type, folder));
    gw::ItemRow found;
    for (const int64_t row : m_po->FolderItems(folder.id)) {
      gw::ItemRow item;
      EXPECT_TRUE(m_po->GetItemRow(row, item));
      if (std::get<std::string>(item[gw::ItemField::Subject]) == subject) found = item;
    }
    return found;
  }

  // The item ids the handheld's records carry, with how many records carry each.
  std::map<std::string, int> DeviceItemIds() {
    std::map<std::string, int> ids;
    for (const CItemRecord& item : ReadDeviceRecords()) ++ids[WideToAnsi(item.m_strItemId)];
    return ids;
  }

  int64_t m_jane = 0;
  std::string m_userDirectory;
  std::string m_deviceId;
};

// (N, S7) pairs at the end of a list of reports.
size_t trailingNotDonePairs(const std::vector<std::string>& reports) {
  size_t pairs = 0;
  for (size_t n = reports.size(); n >= 2 && reports[n - 2] == "N" && reports[n - 1] == "S7"; n -= 2) ++pairs;
  return pairs;
}

TEST_F(SyncDriverTest, WithBothPartsSwitchedOffOnlyTheStartAndTheEndRun) {
  m_session.m_nSyncTypeGW = 3;
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  Lines().clear();
  Messages().clear();
  EXPECT_EQ(m_app->SyncMain(&m_session), 0);
  EXPECT_TRUE(StatusReports().empty());
  EXPECT_TRUE(HasLine("0 Connect To pdaclient"));
  EXPECT_TRUE(HasLine("0 Sync finished"));
  EXPECT_FALSE(HasLineContaining("Start Sync"));
}

TEST_F(SyncDriverTest, AFailedLoginEndsTheRunBeforeTheStatusList) {
  m_session.m_strPassword = "wrong";
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  Messages().clear();
  EXPECT_EQ(m_app->SyncMain(&m_session), 1);
  EXPECT_EQ(m_session.m_nStatus, SYNC_ERROR_LOGIN);
  EXPECT_TRUE(StatusReports().empty());
  EXPECT_TRUE(HasLine("0 Sync finished"));
}

TEST_F(SyncDriverTest, AResetMarkerFailsTheMailPartAndMarksTheRestNotDone) {
  MakeDeviceDatabase(2);
  WriteHostFile(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/default.ini"), "reset");
  const auto before = DeviceSet();
  m_session.m_nSyncTypeAB = 0;  // the contacts part never runs after a failed mail part
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  Messages().clear();
  EXPECT_EQ(m_app->SyncMain(&m_session), 1);
  const std::vector<std::string> reports = StatusReports();
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports[0], "K2");
  EXPECT_EQ(reports[1], "S2");
  EXPECT_EQ(std::count(reports.begin(), reports.end(), "S6"), 1);
  EXPECT_EQ(trailingNotDonePairs(reports), 5u);
  EXPECT_TRUE(HasLineContaining("Error: Unable to read the handheld's mailbox files for the synchronization of "
                                "instance: " + std::to_string(m_session.m_nInstance)));
  EXPECT_FALSE(HasLineContaining("Reading offline contacts"));
  EXPECT_EQ(DeviceSet(), before);
  EXPECT_FALSE(HostFileExists(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/default.ini")));
}

TEST_F(SyncDriverTest, AUserFolderWithAWildcardFailsBeforeTheHandheldIsRead) {
  MakeDeviceDatabase(2);
  m_session.m_strLastDeviceId = "dev?ce";
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  Messages().clear();
  EXPECT_EQ(m_app->SyncMain(&m_session), 1);
  EXPECT_EQ(trailingNotDonePairs(StatusReports()), 5u);
  EXPECT_FALSE(HasLineContaining("Device Database Directory"));
}

TEST_F(SyncDriverTest, AFailingMergeStepFailsTheRunAndLeavesTheHandheldAlone) {
  AddMail("a mail");
  MakeDeviceDatabase(2);
  ASSERT_EQ(Docking(), 0);
  // The journal of the items made is a folder now: "Read Journals" fails. (A
  // damaged handheld folder block no longer fails its step: the folders are
  // taken again from the post office.)
  const std::string journal = DesktopHostPath(m_userDirectory + "ZVMade.lst");
  std::filesystem::remove(journal);
  std::filesystem::create_directories(journal);
  AddMail("another mail");
  const auto before = DeviceSet();
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  Messages().clear();
  Lines().clear();
  EXPECT_EQ(m_app->SyncMain(&m_session), 1);
  const std::string failed = "Error: The mail synchronization failed: Read Journals - the journal ";
  EXPECT_TRUE(HasLineContaining(failed));
  EXPECT_EQ(m_session.GetStatusText().rfind(failed, 0), 0u) << m_session.GetStatusText();
  EXPECT_EQ(trailingNotDonePairs(StatusReports()), 4u);
  EXPECT_FALSE(HasLineContaining("Put Device Messages"));
  EXPECT_EQ(DeviceSet(), before);
}

TEST_F(SyncDriverTest, AFailedSearchEndsTheRunWithItsCause) {
  AddMail("a mail");
  MakeDeviceDatabase(2);
  // The search of the chosen folders runs on a connection of its own; the
  // post office is gone by the time it opens one.
  gw::Folder root, mailbox;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_ROOT, root));
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_MAILBOX, mailbox));
  m_session.m_folderList.push_back(
      std::make_unique<FolderEntry>("Mailbox", gw::FOLDER_MAILBOX, 1, mailbox.folderId, root.folderId));
  const std::string office = m_po->HostPath();
  OnLine() = [&](const std::string& line) {
    if (line == "Get pdaclient Messages") std::filesystem::rename(office, office + ".away");
  };
  const auto before = DeviceSet();
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  // A search that never completes would end the step only at this limit.
  m_app->m_pMessageSync->SetQueryTiming(std::chrono::seconds(20), std::chrono::milliseconds(20));
  const int result = m_app->SyncMain(&m_session);
  OnLine() = nullptr;
  std::filesystem::rename(office + ".away", office);
  EXPECT_EQ(result, 1);
  const std::string line =
      "Error: The mail synchronization failed: Get pdaclient Messages - The pdaclient search failed: the post "
      "office could not be searched";
  EXPECT_EQ(m_session.GetStatusText(), line);
  EXPECT_TRUE(HasLineContaining(line));
  EXPECT_FALSE(HasLineContaining("did not complete"));
  EXPECT_EQ(DeviceSet(), before);
}

TEST_F(SyncDriverTest, AStopDuringTheMergeEndsTheRunAsStopped) {
  for (int i = 0; i < 5; ++i) AddMail("mail " + std::to_string(i));
  MakeDeviceDatabase(3);
  const auto before = DeviceSet();
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  Messages().clear();
  // The stop comes while the handheld records are read.
  StopAfterProgressSteps() = 10;
  EXPECT_EQ(m_app->SyncMain(&m_session), 1);
  EXPECT_EQ(m_session.m_nStatus, SYNC_ERROR_CANCELLED);
  EXPECT_EQ(m_session.GetStatusText(), "");
  EXPECT_FALSE(HasLineContaining("Put Device Messages"));
  EXPECT_EQ(DeviceSet(), before);
}

TEST_F(SyncDriverTest, TheContactsPartRunsItsStepsWithNothingMapped) {
  m_session.m_nSyncTypeGW = 3;
  m_session.m_nSyncTypeAB = 0;
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  Messages().clear();
  EXPECT_EQ(m_app->SyncMain(&m_session), 0);
  EXPECT_TRUE(HasLineContaining("Nothing to do - No pdaclient Address Books are mapped"));
  EXPECT_TRUE(HasLineContaining("Update pdaclient Records"));
  EXPECT_EQ(trailingNotDonePairs(StatusReports()), 0u);
  EXPECT_TRUE(HasLine("1 Sync finished"));
}

TEST_F(SyncDriverTest, AMailPartRunsFromTheHandheldsFilesBackToThem) {
  AddMail("first mail");
  AddMail("second mail");
  MakeDeviceDatabase(0);
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(m_app->SyncMain(&m_session), 0);
  EXPECT_EQ(DeviceSubjects(), (std::vector<std::string>{"first mail", "second mail"}));
  const std::vector<std::string> reports = StatusReports();
  EXPECT_EQ(std::count(reports.begin(), reports.end(), "S6"), 0);
  EXPECT_EQ(trailingNotDonePairs(reports), 0u);
  EXPECT_TRUE(HasLine("0 Sync finished"));
}

// The docking reads the post office's side once and compares it with the
// handheld's as sets. What the post office's user changes after that read,
// while the docking still runs, is not lost: the next docking carries it (an
// item renamed, one deleted into the trash).
TEST_F(SyncDriverTest, APostOfficeChangeMadeWhileADockingRunsTravelsAtTheNextDocking) {
  AddMail("first mail");
  const int64_t renamed = AddMail("second mail");
  const int64_t deleted = AddMail("third mail");
  MakeDeviceDatabase(0);
  ASSERT_EQ(Docking(), 0);
  ASSERT_EQ(DeviceSubjects(), (std::vector<std::string>{"first mail", "second mail", "third mail"}));
  // In the next second, so the changes are later than anything the first
  // docking wrote.
  WaitForTheNextSecond();
  bool changed = false;
  OnLine() = [&](const std::string& line) {
    if (changed || line != "Put Device Messages") return;
    changed = true;
    EXPECT_TRUE(m_po->SetItemField(renamed, gw::ItemField::Subject, std::string("second mail, renamed")));
    EXPECT_TRUE(m_po->DeleteItem(deleted));
  };
  EXPECT_EQ(Docking(), 0);
  OnLine() = nullptr;
  ASSERT_TRUE(changed);
  // That docking had read both items as they were.
  EXPECT_EQ(DeviceSubjects(), (std::vector<std::string>{"first mail", "second mail", "third mail"}));
  EXPECT_EQ(Docking(), 0);
  EXPECT_EQ(DeviceSubjects(), (std::vector<std::string>{"first mail", "second mail, renamed"}));
}

// At a point where the run holds, the person's work at the desk: called on
// the run's thread when the run reaches `point`, the first time only.
class AtHoldPoint {
 public:
  AtHoldPoint(std::string point, std::function<void()> work) : m_point(std::move(point)), m_work(std::move(work)) {
    SetHoldPointHook(
        [](void* context, std::string_view reached) {
          auto* self = static_cast<AtHoldPoint*>(context);
          if (reached != self->m_point || self->m_reached) return;
          self->m_reached = true;
          self->m_work();
        },
        this);
  }
  ~AtHoldPoint() { SetHoldPointHook(nullptr, nullptr); }
  AtHoldPoint(const AtHoldPoint&) = delete;
  AtHoldPoint& operator=(const AtHoldPoint&) = delete;
  bool Reached() const { return m_reached; }

 private:
  std::string m_point;
  std::function<void()> m_work;
  bool m_reached = false;
};

// A mail the person moves to the Trash in pdaclient while the run reads the
// mailbox (the search has listed it, the run has not read it yet) is a
// deletion, as the next docking would take it: the run completes without an
// error, nothing is named left out (it said "left out: its folder is of a
// kind the handheld does not show" and ended "Completed, 1 left out", a
// false alarm for something the person did), and the record leaves the
// handheld. Three at once: a mail on the handheld that was changed at the
// desk (so the run reads it whole), a mail new at the desk (not brought), and
// a mail whose record an earlier run left under a key the handheld's tree
// lacks (the filing step after the search meets its item in the Trash).
TEST_F(SyncDriverTest, AMailDeletedAtTheDeskWhileTheRunReadsTheMailboxIsADeletionNotLeftOut) {
  AddMail("kept mail");
  const int64_t onHandheld = AddMail("mail on the handheld");
  const int64_t misfiled = AddMail("mail filed under no folder of the handheld");
  MakeDeviceDatabase(0);
  ASSERT_EQ(Docking(), 0);
  ASSERT_EQ(DeviceSubjects(), (std::vector<std::string>{"kept mail", "mail filed under no folder of the handheld",
                                                        "mail on the handheld"}));
  gw::Item basics;
  ASSERT_TRUE(m_po->GetItemBasics(misfiled, basics));
  {
    // Stored again as the engine files a record: its marks kept, so it
    // holds no change of the handheld's.
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
    bool moved = false;
    for (platform::DWORD entry = 0; entry < db.GetPrimaryIndex()->GetCount() && !moved; ++entry) {
      CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1);
      if (db.GetPrimaryIndex()->ReadItemAt(entry, &item, ITEM_IO_WHOLE) != 0 ||
          WideToAnsi(item.m_strItemId) != basics.itemId) {
        continue;
      }
      const platform::DWORD old = item.m_dwPosition;
      item.m_strFolderKey = u"F99999";
      const platform::COleDateTime modified = *item.m_dtModified;
      ASSERT_GE(db.GetMessageStore()->Append(&item, 1, &modified), 0);
      ASSERT_EQ(db.GetPrimaryIndex()->DeleteByPosition(old), 0);
      moved = true;
    }
    db.Close();
    ASSERT_TRUE(moved);
  }
  WaitForTheNextSecond();
  ASSERT_TRUE(m_po->SetItemField(onHandheld, gw::ItemField::Subject, std::string("mail on the handheld, changed")));
  const int64_t fresh = AddMail("mail new at the desk");
  AtHoldPoint desk("searching", [&] {
    EXPECT_TRUE(m_po->DeleteItem(onHandheld));
    EXPECT_TRUE(m_po->DeleteItem(fresh));
    EXPECT_TRUE(m_po->DeleteItem(misfiled));
  });
  DockingWithWorkAtTheDesk([&] { return desk.Reached(); });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(HasLineContaining("Deleted in pdaclient during the synchronization, removed from the handheld: "
                                "\"mail on the handheld, changed\""));
  EXPECT_TRUE(HasLineContaining("Deleted in pdaclient during the synchronization, removed from the handheld: "
                                "\"mail filed under no folder of the handheld\""));
  EXPECT_EQ(DeviceSubjects(), std::vector<std::string>{"kept mail"});
  // Nothing is left for the next docking to do.
  NextDockingHasNothingToDo("Deleted in", {"kept mail"});
}

// The person empties the trash in pdaclient while the run's search reads
// the mailbox: mails the search counted (one on the handheld, one new at the
// desk, each deleted and then purged) are gone by the time the run reads
// them. The whole mail part failed ("The items the pdaclient search found
// could not be read", no copy-back); now they are deletions, as mails moved
// to the trash are: the run completes, the handheld's copy goes, the new
// one is not brought, and the next docking has nothing to do. A record the
// search does not list because it lies outside the date window is no
// purge: pdaclient still has it, and it stays.
TEST_F(SyncDriverTest, TheTrashEmptiedAtTheDeskWhileTheRunReadsTheMailboxIsDeletionsNotAFailure) {
  AddMail("kept mail");
  const int64_t onHandheld = AddMail("mail on the handheld");
  MakeDeviceDatabase(0);
  // A note of last year's, written on the handheld: pdaclient keeps it, and
  // no search of the date window lists it (it is no purge).
  AppendHandheldNote("ZV.2FC: 1 :77", "old note", CItemRecord::NewLocalIdMark(),
                     COleDateTime::GetCurrentTime() - platform::COleDateTimeSpan(365, 0, 0, 0));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(Docking(), 0);
  ASSERT_EQ(DeviceSubjects(), (std::vector<std::string>{"kept mail", "mail on the handheld", "old note"}));
  const int64_t fresh = AddMail("mail new at the desk");
  AtHoldPoint desk("searching", [&] {
    EXPECT_TRUE(m_po->DeleteItem(onHandheld));
    EXPECT_TRUE(m_po->DeleteItem(fresh));
    EXPECT_EQ(m_po->EmptyTrash(m_jane), 2);
  });
  DockingWithWorkAtTheDesk([&] { return desk.Reached(); });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(HasLineContaining("2 items the search found were purged in pdaclient"));
  EXPECT_TRUE(HasLineContaining("Deleted in pdaclient during the synchronization, removed from the handheld: "
                                "\"mail on the handheld\""));
  EXPECT_EQ(DeviceSubjects(), (std::vector<std::string>{"kept mail", "old note"}));
  NextDockingHasNothingToDo("Deleted in", {"kept mail", "old note"});
  // One item purged: the verb agrees with its count, as the nouns do.
  const int64_t one = AddMail("mail purged alone");
  AtHoldPoint alone("searching", [&] {
    EXPECT_TRUE(m_po->DeleteItem(one));
    EXPECT_EQ(m_po->EmptyTrash(m_jane), 1);
  });
  DockingWithWorkAtTheDesk([&] { return alone.Reached(); });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(HasLineContaining("1 item the search found was purged in pdaclient"));
  EXPECT_EQ(DeviceSubjects(), (std::vector<std::string>{"kept mail", "old note"}));
}

// A mail the person files in pdaclient into a folder the folder list does
// not choose for the handheld has one outcome, whenever she files it: the
// handheld's copy leaves it and nothing is named left out (the handheld
// could hold it; she chose where it lies). Filed before the docking it
// stayed on the handheld for good (status 0: the search never met it again);
// filed while the search read the mailbox it was "left out" (status 5). And
// one filed there while the search read it that the handheld never had is
// not brought. The next docking has nothing to do.
TEST_F(SyncDriverTest, AMailFiledAtTheDeskIntoAFolderNotChosenLeavesTheHandheldWheneverItIsFiled) {
  const auto [mailbox, cabinet, root] = ChooseJanesMailbox();
  gw::Folder kept;
  ASSERT_TRUE(m_po->GetFolder(m_po->AddFolder(m_jane, root.id, "Private", gw::FOLDER_USER), kept));
  AddMail("kept mail");
  const int64_t before = AddMail("filed before the docking");
  const int64_t during = AddMail("filed during the search");
  MakeDeviceDatabase(0);
  ASSERT_EQ(Docking(), 0);
  ASSERT_EQ(DeviceSubjects(),
            (std::vector<std::string>{"filed before the docking", "filed during the search", "kept mail"}));
  WaitForTheNextSecond();
  ASSERT_TRUE(m_po->MoveItem(before, kept.id));
  const int64_t fresh = AddMail("new at the desk, filed during the search");
  AtHoldPoint desk("searching", [&] {
    EXPECT_TRUE(m_po->MoveItem(during, kept.id));
    EXPECT_TRUE(m_po->MoveItem(fresh, kept.id));
  });
  DockingWithWorkAtTheDesk([&] { return desk.Reached(); });
  ASSERT_FALSE(HasFatalFailure());
  ExpectFiledIntoPrivateAndGone({"filed before the docking", "filed during the search"});
}

// A mail written on the handheld and sent is the sent item in Sent Items
// from then on; filed by the person into a folder not chosen for the
// handheld, it leaves the handheld as a mail received does, whenever she
// files it. Filed before the next docking it stayed in the handheld's Sent
// Items for good (the record made on the handheld was never looked up);
// filed while the search read the mailbox it left.
TEST_F(SyncDriverTest, AMailSentFromTheHandheldAndFiledAtTheDeskIntoAFolderNotChosenLeavesTheHandheldAsAReceivedOneDoes) {
  const auto [mailbox, cabinet, root] = ChooseJanesMailbox();
  gw::Folder sentItems, kept;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_SENT_ITEMS, sentItems));
  m_session.m_folderList.push_back(std::make_unique<FolderEntry>("Sent Items", gw::FOLDER_SENT_ITEMS, 1,
                                                                 sentItems.folderId, root.folderId));
  m_session.m_bItemsOutgoingGW = 1;
  ASSERT_TRUE(m_po->GetFolder(m_po->AddFolder(m_jane, root.id, "Private", gw::FOLDER_USER), kept));
  AddMail("kept mail");
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  AppendHandheldMail("ZV.2FC: 1 :81", "sent, filed before the docking", "One");
  AppendHandheldMail("ZV.2FC: 1 :82", "sent, filed during the search", "Two");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(Docking(), 0) << m_session.GetStatusText();
  ASSERT_EQ(DeviceSubjects(), (std::vector<std::string>{"kept mail", "sent, filed before the docking",
                                                        "sent, filed during the search"}));
  // Jane's sent item of a subject.
  const auto sentItem = [&](const std::string& subject) {
    for (const int64_t row : m_po->FolderItems(sentItems.id)) {
      gw::ItemRow item;
      EXPECT_TRUE(m_po->GetItemRow(row, item));
      if (std::get<std::string>(item[gw::ItemField::Subject]) == subject) return row;
    }
    return int64_t{0};
  };
  const int64_t before = sentItem("sent, filed before the docking");
  const int64_t during = sentItem("sent, filed during the search");
  ASSERT_NE(before, 0);
  ASSERT_NE(during, 0);
  WaitForTheNextSecond();
  ASSERT_TRUE(m_po->MoveItem(before, kept.id));
  AtHoldPoint desk("searching", [&] { EXPECT_TRUE(m_po->MoveItem(during, kept.id)); });
  DockingWithWorkAtTheDesk([&] { return desk.Reached(); });
  ASSERT_FALSE(HasFatalFailure());
  ExpectFiledIntoPrivateAndGone({"sent, filed before the docking", "sent, filed during the search"});
}

// The desktop's disk fills once the handheld's set is back: the copies of
// the databases into the user folder and its archive fail (the process may
// write no file past 2 KB from the copy-back's first rename on, as a full
// disk refuses them). The run logged "Unable to copy file" for each and
// ended as if nothing had happened (its result 0, which the agent shows as
// "completed without an error"); now it fails and says why, the handheld
// holding the run's set and the desktop's older copies left whole. Once
// there is room, the next docking keeps the copies again.
TEST_F(SyncDriverTest, ADesktopDiskFullAfterTheCopyBackFailsTheRunAndKeepsTheOlderCopies) {
  AddMail("first mail");
  MakeDeviceDatabase(0);
  ASSERT_EQ(Docking(), 0);
  const std::string user = DesktopHostPath(m_userDirectory);
  const std::string keptBefore = platform::testing::ReadFile(user + "/User01.db");
  ASSERT_FALSE(keptBefore.empty());
  AddMail("second mail");

  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit unlimited = limit;
  limit.rlim_cur = 2048;
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct Full {
    rlimit limit;
    bool set = false;
  } full{limit};
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  m_app->SetCommitObserver(
      [](void* context, size_t) {
        auto* f = static_cast<Full*>(context);
        if (!f->set) f->set = setrlimit(RLIMIT_FSIZE, &f->limit) == 0;
      },
      &full);
  Lines().clear();
  m_session.SetStatusText("");
  const int result = m_app->SyncMain(&m_session);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
  std::signal(SIGXFSZ, previous);
  m_app->ExitInstance();
  m_app.reset();
  m_machines.Undock();
  ASSERT_TRUE(full.set);
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(HasLineContaining("Error: Unable to copy file: ")) << "the disk did not fill";
  EXPECT_EQ(m_session.GetStatusText().rfind("Error: Unable to keep the desktop's copy of the handheld's databases: ", 0), 0u)
      << m_session.GetStatusText();
  EXPECT_EQ(DeviceSubjects(), (std::vector<std::string>{"first mail", "second mail"}));
  EXPECT_EQ(platform::testing::ReadFile(user + "/User01.db"), keptBefore);

  Lines().clear();
  m_session.SetStatusText("");
  EXPECT_EQ(Docking(), 0);
  EXPECT_FALSE(HasLineContaining("Unable to copy file"));
  EXPECT_NE(platform::testing::ReadFile(user + "/User01.db"), keptBefore);
}

// A copy-back that failed is tried again after a pause, unless trying again
// cannot help. The link gone (the handheld undocked at the copy-back's first
// rename): the run ends at once, without a second try. The handheld refusing
// a move (the link up), then the front end's stop set as the pause begins:
// the pause ends at once. The run waited the whole pause (4 s) either way,
// so a handheld docked again meanwhile waited for an agent that could no
// longer take it. The pause is a minute here, and the time is the rule under
// test: a run that waited it ends only after it.
TEST_F(SyncDriverTest, ACopyBackIsNotTriedAgainOnceTheLinkIsGoneOrTheRunIsStopped) {
  AddMail("first mail");
  for (const bool linkGone : {true, false}) {
    SCOPED_TRACE(linkGone ? "the link gone" : "a stop during the pause");
    m_machines.Undock();
    // A new mailbox, nothing of the row before left (a set it began to put
    // in place among it).
    const std::string folder = m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    MakeDeviceDatabase(0);
    DockAndStart(linkGone ? std::vector<std::string>{} : std::vector<std::string>{"--fail-move", "1"});
    ASSERT_FALSE(HasFatalFailure());
    constexpr platform::DWORD kPauseMs = 60000;
    m_app->SetRetryPause(kPauseMs);
    if (linkGone) {
      m_app->SetCommitObserver(
          [](void* context, size_t replaced) {
            if (replaced == 1) static_cast<DockedMachines*>(context)->Kill();
          },
          &m_machines);
    }
    int pauses = 0;
    OnLine() = [&](const std::string& line) {
      if (line.find("The copy to the handheld is tried again") == std::string::npos) return;
      ++pauses;
      // The stop as the front end sets it, once the run is about to wait.
      m_shared.SetStopFlag(m_shared.GetInstance(), 1);
    };
    Lines().clear();
    m_session.m_nStatus = 0;
    const auto began = std::chrono::steady_clock::now();
    const int result = m_app->SyncMain(&m_session);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(kPauseMs)) << "the run waited the pause";
    OnLine() = nullptr;
    m_shared.SetStopFlag(m_shared.GetInstance(), 0);
    m_app->ExitInstance();
    m_app.reset();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(std::count(Lines().begin(), Lines().end(), "0 Put Device Messages"), 1);
    EXPECT_EQ(pauses, linkGone ? 0 : 1);
    if (!linkGone) {
      EXPECT_EQ(m_session.m_nStatus, SYNC_ERROR_CANCELLED);
    }
  }
}

// Nobody watches: the question whether this account may take over another
// account's mailbox on the handheld is answered No from the table of
// unattended answers, and the mail part that it leaves undone fails with its
// reason in the log and its entry in the status list, never "finished" as
// if it had run.
TEST_F(SyncDriverTest, AnUnattendedRunLeavesAnotherAccountsMailboxAloneAndSaysWhy) {
  AddMail("first mail");
  MakeDeviceDatabase(1, "someone@else.org");
  m_session.m_bUnattended = 1;
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  Messages().clear();
  EXPECT_EQ(m_app->SyncMain(&m_session), 1);
  EXPECT_TRUE(HasLineContaining("Answered without a user (No): handheld mailbox of another account"));
  EXPECT_TRUE(HasLineContaining("because only a person may let this account's mail replace"));
  EXPECT_TRUE(HasLineContaining("Error: The handheld's mailbox is not set up or belongs to another account"));
  const std::vector<std::string> reports = StatusReports();
  EXPECT_EQ(std::count(reports.begin(), reports.end(), "S6"), 1) << ::testing::PrintToString(reports);
  EXPECT_GT(trailingNotDonePairs(reports), 0u) << ::testing::PrintToString(reports);
  EXPECT_EQ(DeviceSubjects(), std::vector<std::string>{"Item 1"});
}

// "Delete DB GW" empties the handheld's mailbox, to be filled again from the
// post office; what was done on the handheld since the last docking (a mail
// read, a mail deleted, a note rewritten, a mail written) reaches the post
// office first, as a docking carries it. While the post office refuses that
// work, nothing is deleted: the handheld keeps its mailbox and the option
// stays, and the run fails saying why; the next run carries the work (the
// mail sent once) and empties the mailbox. The status list keeps its one
// entry, and a file of the set already missing does not keep the others.
TEST_F(SyncDriverTest, EmptyingTheHandheldMailboxCarriesItsWorkFirst) {
  gw::User bob;
  ASSERT_TRUE(m_po->FindUser("bsmith", bob));
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused ? "refused first" : "taken");
    const std::string tag = refused ? " (refused first)" : " (taken)";
    const int64_t readRow = AddMail("Read on the handheld" + tag);
    const int64_t deletedRow = AddMail("Deleted on the handheld" + tag);
    const int64_t noteRow = AddPosted("GW.MESSAGE.NOTE", "Shopping list" + tag, "Milk");
    NewHandheldDocked();
    ASSERT_FALSE(HasFatalFailure());

    // What the user does on the handheld, as the client records it.
    std::map<int64_t, std::string> ids;
    for (const int64_t row : {readRow, deletedRow, noteRow}) {
      gw::Item basics;
      ASSERT_TRUE(m_po->GetItemBasics(row, basics));
      ids[row] = basics.itemId;
    }
    {
      CMailboxDatabase db;
      ASSERT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
      // The records first: a rewritten record goes to the end of the store.
      std::vector<std::pair<platform::DWORD, CItemRecord>> changed;
      for (platform::DWORD entry = 0; entry < db.GetPrimaryIndex()->GetCount(); ++entry) {
        CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1);
        if (db.GetPrimaryIndex()->IsTombstone(entry) != 0) continue;
        ASSERT_EQ(db.GetPrimaryIndex()->ReadItemAt(entry, &item, ITEM_IO_WHOLE), 0);
        const std::string id = WideToAnsi(item.m_strItemId);
        if (id == ids[readRow]) {
          item.m_dwStatus |= ITEM_STATUS_OPENED | ITEM_STATUS_READ;
        } else if (id == ids[deletedRow]) {
          item.m_dwStatus |= ITEM_STATUS_DELETED;
          item.m_dwAction = ITEM_ACTION_DELETE_EVERYWHERE;
        } else if (id == ids[noteRow]) {
          item.m_strSubject = platform::Utf8ToUtf16("Shopping list for Saturday" + tag);
          item.m_strMessage = u"Milk, bread";
        } else {
          continue;
        }
        item.ComputeLength();
        changed.emplace_back(entry, item);
      }
      ASSERT_EQ(changed.size(), 3u);
      for (auto& [entry, item] : changed) {
        ASSERT_EQ(db.GetPrimaryIndex()->ReplaceItem(&item, entry, ITEM_IO_WHOLE, 1, 0), 0);
      }
      db.Close();
    }
    const std::string written = "Written on the handheld" + tag;
    AppendHandheldMail(refused ? "ZV.2FC: 1 :61" : "ZV.2FC: 1 :62", written, "Hello Bob");
    ASSERT_FALSE(HasFatalFailure());
    std::filesystem::remove(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/01{02}.idx"));
    m_session.m_bDeleteDBGW = 1;

    if (refused) {
      const auto before = DeviceSet();
      m_session.SetStatusText("");
      {
        const Refusal read(m_po->HostPath(), {"opened"});
        EXPECT_EQ(Docking(), 1);
      }
      EXPECT_EQ(m_session.GetStatusText().rfind("Error: The handheld's mailbox was not emptied", 0), 0u)
          << m_session.GetStatusText();
      EXPECT_NE(m_session.GetStatusText().find("did not reach pdaclient"), std::string::npos)
          << m_session.GetStatusText();
      EXPECT_EQ(m_session.m_bDeleteDBGW, 1);
      EXPECT_EQ(m_session.m_nOneShotsDone & SYNC_ONE_SHOT_DELETE_DB, 0u);
      EXPECT_EQ(DeviceSet(), before);
      EXPECT_LE(Copies(bob.id, gw::FOLDER_MAILBOX, written), 1);
    }

    Messages().clear();
    m_session.SetStatusText("");
    m_session.m_nOneShotsDone = 0;
    EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
    EXPECT_EQ(m_session.m_bDeleteDBGW, 0);
    EXPECT_NE(m_session.m_nOneShotsDone & SYNC_ONE_SHOT_DELETE_DB, 0u);
    EXPECT_TRUE(DeviceSet().empty());
    EXPECT_EQ(trailingNotDonePairs(StatusReports()), 5u);
    const auto field = [&](int64_t row, gw::ItemField which) { return m_po->GetItemField(row, which); };
    EXPECT_EQ(std::get<int64_t>(field(readRow, gw::ItemField::Opened)), 1);
    EXPECT_TRUE(m_po->IsInTrash(deletedRow));
    EXPECT_EQ(std::get<std::string>(field(noteRow, gw::ItemField::Subject)), "Shopping list for Saturday" + tag);
    EXPECT_EQ(std::get<std::string>(field(noteRow, gw::ItemField::Body)), "Milk, bread");
    EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, written), 1);
  }
}

// A stop at every progress step of a run: each stopped run fails as stopped
// and leaves the handheld's files the old set or the whole new one, the post
// office as it was; the run that is not stopped brings everything.
TEST_F(SyncDriverTest, AStopAtAnyStepLeavesBothSidesWhole) {
  for (int i = 0; i < 4; ++i) AddMail("mail " + std::to_string(i));
  MakeDeviceDatabase(0);
  const auto before = DeviceSet();
  const std::string groupware = m_po->Dump();
  const std::vector<std::string> all = {"mail 0", "mail 1", "mail 2", "mail 3"};
  ASSERT_TRUE(m_machines.Dock());
  bool completed = false;
  int stops = 0;
  for (int step = 1; step <= 300 && !completed; ++step) {
    StartEngine();
    ASSERT_FALSE(HasFatalFailure());
    Lines().clear();
    Messages().clear();
    m_session.m_nStatus = 0;
    m_shared.SetStopFlag(m_shared.GetInstance(), 0);
    StopAfterProgressSteps() = step;
    const int result = m_app->SyncMain(&m_session);
    m_app->ExitInstance();
    m_app.reset();
    if (result == 0) {
      // The run ended before this many steps, or the stop came after its
      // last poll: it is complete.
      EXPECT_NE(m_session.m_nStatus, SYNC_ERROR_CANCELLED) << "step " << step;
      completed = true;
      break;
    }
    ++stops;
    EXPECT_EQ(result, 1) << "step " << step;
    EXPECT_EQ(m_session.m_nStatus, SYNC_ERROR_CANCELLED) << "step " << step;
    const auto now = DeviceSet();
    if (now != before) {
      EXPECT_EQ(DeviceSubjects(), all) << "step " << step;
    }
    std::string dump = m_po->Dump();
    EXPECT_EQ(dump, groupware) << "step " << step;
    if (HasFailure()) break;
  }
  StopAfterProgressSteps() = 0;
  EXPECT_TRUE(completed);
  EXPECT_GT(stops, 5);
  EXPECT_EQ(DeviceSubjects(), all);
}

// The handheld undocked after each file of the copy-back is in place: the
// run fails, and the handheld's files are the old set or the new one when
// the database opens next.
TEST_F(SyncDriverTest, AnUndockDuringTheCopyBackLeavesAWholeSet) {
  for (int i = 0; i < 3; ++i) AddMail("mail " + std::to_string(i));
  const std::vector<std::string> all = {"mail 0", "mail 1", "mail 2"};
  struct Undock {
    DockedMachines* machines;
    size_t after;
  };
  for (size_t after = 1; after <= 8; ++after) {
    m_machines.Undock();
    for (const auto& [name, bytes] : DeviceSet()) {
      std::filesystem::remove(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/" + name));
    }
    MakeDeviceDatabase(0);
    DockAndStart();
    ASSERT_FALSE(HasFatalFailure());
    Undock undock{&m_machines, after};
    m_app->SetCommitObserver(
        [](void* context, size_t replaced) {
          auto* u = static_cast<Undock*>(context);
          if (replaced == u->after) u->machines->Kill();
        },
        &undock);
    const int result = m_app->SyncMain(&m_session);
    m_app->ExitInstance();
    m_app.reset();
    const bool undocked = !m_machines.IsDocked();
    const std::vector<std::string> subjects = DeviceSubjects();
    // Undocked before its last rename the run fails; either way the
    // handheld holds the old set or the whole new one.
    if (undocked && subjects.empty()) {
      EXPECT_EQ(result, 1) << "after " << after;
    }
    EXPECT_TRUE(subjects.empty() || subjects == all) << "after " << after << ": " << subjects.size();
    if (!undocked) break;
  }
}

// The handheld refuses the copy-back's first try once and takes the second:
// the run succeeds without an error line and the handheld holds the new set.
// Rows: the move of a file's new copy into place refused (the session's first
// move); after the first replacement, the old files still to be replaced
// read-only until the first try has failed, so that try ends between the
// renames with its set pending.
TEST_F(SyncDriverTest, ACopyBackRefusedOnceSucceedsAtTheNextTry) {
  AddMail("first mail");
  AddMail("second mail");
  const std::string folder = m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/");
  // The old files the commit has not replaced yet (a new copy still beside
  // them), made read-only or writable again.
  struct Held {
    std::string folder;
    std::vector<std::string> files;
    void Hold() {
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".zvnew")) continue;
        files.push_back(folder + name.substr(0, name.size() - 6));
        std::filesystem::permissions(files.back(), std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                                       std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove);
      }
    }
    void Free() {
      for (const std::string& file : files) {
        std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
      }
      files.clear();
    }
  };
  for (const bool betweenTheRenames : {false, true}) {
    SCOPED_TRACE(betweenTheRenames ? "a replacement refused" : "a copy refused");
    m_machines.Undock();
    for (const auto& [name, bytes] : DeviceSet()) std::filesystem::remove(folder + name);
    MakeDeviceDatabase(0);
    DockAndStart(betweenTheRenames ? std::vector<std::string>{} : std::vector<std::string>{"--fail-move", "1"});
    ASSERT_FALSE(HasFatalFailure());
    Held held{folder, {}};
    if (betweenTheRenames) {
      m_app->SetCommitObserver(
          [](void* context, size_t replaced) {
            if (replaced == 1) static_cast<Held*>(context)->Hold();
          },
          &held);
    }
    // The first try's failure: the handheld lets go before the next try.
    int refusals = 0;
    OnLine() = [&](const std::string& line) {
      if (line.find("Error: Unable to update device database: ") == std::string::npos) return;
      ++refusals;
      held.Free();
    };
    Lines().clear();
    Messages().clear();
    const int result = m_app->SyncMain(&m_session);
    OnLine() = nullptr;
    held.Free();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(std::count(Lines().begin(), Lines().end(), "0 Put Device Messages"), 2);
    EXPECT_FALSE(HasLineContaining("Unable to copy databases to device"));
    EXPECT_EQ(m_session.GetStatusText(), "");
    EXPECT_EQ(trailingNotDonePairs(StatusReports()), 0u);
    m_app->ExitInstance();
    m_app.reset();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.ends_with(".zvnew") || name == "ZVFileSet.lst") << name << " left on the handheld";
    }
    EXPECT_EQ(DeviceSubjects(), (std::vector<std::string>{"first mail", "second mail"}));
  }
}

}  // namespace

// A damaged message store on the handheld: a run keeps every record it can
// read, the handheld's own new item among them, leaves out only what cannot
// be read, marks the reading entry not done, fails, and keeps the files as
// they were in the archive. Rows: a record's frame overwritten (4 bytes), the
// store cut inside a record.
TEST_F(SyncDriverTest, ADamagedMessageStoreKeepsEveryReadableRecord) {
  const std::string store = m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/Msg01.db");
  const struct {
    const char* name;
    bool cut;  // else the third record's frame length is overwritten
  } cases[] = {{"frame", false}, {"cut", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, bytes] : DeviceSet()) {
      std::filesystem::remove(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/" + name));
    }
    if (!c.cut) {
      for (int i = 1; i <= 5; ++i) AddMail(std::string(c.name) + " mail " + std::to_string(i));
    }
    MakeDeviceDatabase(0);
    DockAndStart();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(m_app->SyncMain(&m_session), 0);
    m_app->ExitInstance();
    m_app.reset();
    m_machines.Undock();

    // Work done on the handheld since, after the records from the post office.
    {
      CMailboxDatabase db;
      ASSERT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
      CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1);
      item.m_strItemId = platform::Utf8ToUtf16(std::string("ZV.2FC: 1 :") + (c.cut ? "2" : "1"));
      item.m_strSubject = platform::Utf8ToUtf16(std::string("Written on the handheld ") + c.name);
      item.m_dwBoxType = ITEM_BOX_POSTED;
      item.m_dwStatus |= ITEM_STATUS_POSTED | ITEM_STATUS_MADE_ON_HANDHELD;
      ASSERT_GE(db.GetMessageStore()->Append(&item, 1), 0);
      db.Close();
    }
    const std::vector<platform::DWORD> positions = DeviceRecordPositions();
    ASSERT_GE(positions.size(), 6u);
    std::string bytes = ReadHostFile(store);
    size_t damagedAt = positions[2];
    if (c.cut) {
      // Cut inside the record before the handheld's own: it and the
      // record after it cannot be read.
      damagedAt = positions[positions.size() - 2];
      bytes.resize(damagedAt + 20);
    } else {
      for (size_t i = 1; i <= 4; ++i) bytes[damagedAt + i] = '\xAA';
    }
    WriteHostFile(store, bytes);
    const std::string damaged = bytes;

    DockAndStart();
    ASSERT_FALSE(HasFatalFailure());
    Lines().clear();
    Messages().clear();
    EXPECT_EQ(m_app->SyncMain(&m_session), 1);
    EXPECT_TRUE(HasLineContaining("Error: Unreadable part of the handheld's message store at offset " +
                                  std::to_string(damagedAt)));
    EXPECT_NE(m_session.GetStatusText().find("The handheld's message store was damaged"), std::string::npos)
        << m_session.GetStatusText();
    // The reading entry is not done; the run goes on to the end.
    const std::vector<std::string> reports = StatusReports();
    const auto firstNext = std::find(reports.begin(), reports.end(), "N");
    EXPECT_NE(std::find(reports.begin(), firstNext, "S7"), firstNext);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "S6"), 0);
    EXPECT_TRUE(HasLineContaining("Put Device DBs Completed"));
    // Every readable record is there, and the post office's records came
    // back from it; the handheld's own item reached the post office unless
    // it could not be read.
    const std::vector<std::string> subjects = DeviceSubjects();
    const std::string own = std::string("Written on the handheld ") + c.name;
    if (c.cut) {
      EXPECT_EQ(std::count(subjects.begin(), subjects.end(), own), 0);
      EXPECT_EQ(m_po->Dump().find(own), std::string::npos);
    } else {
      EXPECT_EQ(std::count(subjects.begin(), subjects.end(), own), 1);
      EXPECT_NE(m_po->Dump().find(own), std::string::npos);
      for (int i = 1; i <= 5; ++i) {
        const std::string mail = std::string(c.name) + " mail " + std::to_string(i);
        EXPECT_EQ(std::count(subjects.begin(), subjects.end(), mail), 1) << mail;
      }
    }
    // The files as they came are in the archive.
    bool kept = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(DesktopHostPath(m_app->GetUserDirectory()))) {
      if (entry.path().filename() == "Msg01.db" && entry.path().parent_path().filename().string().rfind("Damaged ", 0) == 0) {
        kept = kept || ReadHostFile(entry.path().string()) == damaged;
      }
    }
    EXPECT_TRUE(kept);
    m_app->ExitInstance();
    m_app.reset();
    m_machines.Undock();
  }
}

// "Delete DB GW" on a damaged message store: what cannot be read can never
// be carried, so it does not keep the mailbox. The readable work reaches the
// post office, the mailbox is emptied (the files as they were kept in the
// archive), the run fails saying what was left out, and the next docking
// fills the handheld and succeeds. (Waiting for the damaged records left the
// damaged store on the handheld and failed every docking after.)
TEST_F(SyncDriverTest, EmptyingADamagedMailboxLeavesOutOnlyWhatCannotBeRead) {
  for (int i = 1; i <= 5; ++i) AddMail("mail " + std::to_string(i));
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  AppendHandheldMail("ZV.2FC: 1 :7", "Written before the emptying", "Hello Bob");
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<platform::DWORD> positions = DeviceRecordPositions();
  ASSERT_GE(positions.size(), 6u);
  const std::string store = m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/Msg01.db");
  std::string bytes = ReadHostFile(store);
  for (size_t i = 1; i <= 4; ++i) bytes[positions[2] + i] = '\xAA';
  WriteHostFile(store, bytes);
  m_session.m_bDeleteDBGW = 1;

  m_session.SetStatusText("");
  EXPECT_EQ(Docking(), 1);
  EXPECT_NE(m_session.GetStatusText().find("The handheld's message store was damaged"), std::string::npos)
      << m_session.GetStatusText();
  EXPECT_EQ(m_session.m_bDeleteDBGW, 0);
  EXPECT_TRUE(DeviceSet().empty());
  gw::User bob;
  ASSERT_TRUE(m_po->FindUser("bsmith", bob));
  EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, "Written before the emptying"), 1);
  bool kept = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(DesktopHostPath(m_userDirectory))) {
    if (entry.path().filename() == "Msg01.db" && entry.path().parent_path().filename().string().rfind("Damaged ", 0) == 0) {
      kept = kept || ReadHostFile(entry.path().string()) == bytes;
    }
  }
  EXPECT_TRUE(kept);

  MakeDeviceDatabase(0);
  m_session.SetStatusText("");
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  const std::vector<std::string> subjects = DeviceSubjects();
  for (int i = 1; i <= 5; ++i) {
    const std::string mail = "mail " + std::to_string(i);
    EXPECT_EQ(std::count(subjects.begin(), subjects.end(), mail), 1) << mail;
  }
}

// A copy-back that cannot write the set (a file of the working copy gone)
// fails the run with its cause in the status line, also with the log off;
// nothing is archived and the handheld keeps its set.
TEST_F(SyncDriverTest, ACopyBackThatWroteNothingFailsWithItsCause) {
  AddMail("a mail");
  MakeDeviceDatabase(0);
  const auto before = DeviceSet();
  m_session.m_bLogEnabledGW = 0;
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  Messages().clear();
  // When the writing entry begins, the working copy's user store goes.
  int entries = 0;
  CSyncEngineApp* const app = m_app.get();
  OnMessage() = [&](const ReportedMessage& m) {
    if (m.code == WM_SYNC_NEXT_ENTRY && ++entries == 2) {
      std::filesystem::remove(DesktopHostPath(app->GetWorkingDirectory() + "User01.db"));
    }
  };
  EXPECT_EQ(m_app->SyncMain(&m_session), 1);
  OnMessage() = nullptr;
  EXPECT_EQ(m_session.GetStatusText().rfind("Error: Unable to copy databases to device: Error: File does not exist: ", 0),
            0u)
      << m_session.GetStatusText();
  EXPECT_NE(m_session.GetStatusText().find("User01.db"), std::string::npos);
  EXPECT_EQ(trailingNotDonePairs(StatusReports()), 3u);
  EXPECT_EQ(DeviceSet(), before);
  EXPECT_FALSE(std::filesystem::exists(DesktopHostPath(m_app->GetUserDirectory() + "Msg01.db")));
}

// The post office refuses every write through a docking: once busy (a second
// connection holds a write transaction the whole time), once full (its file
// cannot grow: the process may write no file past a size its journal is
// already above). The handheld's read mark, deletion, completion and new
// item stay on the handheld, the run fails saying so after one refused write
// (the others are not tried), and the next docking brings every change over
// once.
TEST_F(SyncDriverTest, ARefusedPostOfficeWriteKeepsTheHandheldsChangesForTheNextDocking) {
  for (const bool busy : {true, false}) {
    SCOPED_TRACE(busy ? "busy" : "full");
    const std::string tag = busy ? " (busy)" : " (full)";
    // The post office's items and a first docking that brings them over.
    const int64_t readRow = AddMail("Read on the handheld" + tag);
    const int64_t deletedRow = AddMail("Deleted on the handheld" + tag);
    gw::Item task;
    task.ownerId = m_jane;
    gw::Folder mailbox;
    ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_MAILBOX, mailbox));
    task.folderId = mailbox.id;
    task.className = "GW.MESSAGE.TASK";
    task.boxType = gw::BOX_INCOMING;
    task.subject = "Completed on the handheld" + tag;
    const int64_t taskRow = m_po->AddItem(task);
    NewHandheldDocked();
    ASSERT_FALSE(HasFatalFailure());

    // What the user does on the handheld, as the client records it.
    std::string readId, deletedId, taskId;
    {
      gw::Item item;
      ASSERT_TRUE(m_po->GetItemBasics(readRow, item));
      readId = item.itemId;
      ASSERT_TRUE(m_po->GetItemBasics(deletedRow, item));
      deletedId = item.itemId;
      ASSERT_TRUE(m_po->GetItemBasics(taskRow, item));
      taskId = item.itemId;
    }
    const std::string madeSubject = "Made on the handheld" + tag;
    {
      CMailboxDatabase db;
      ASSERT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
      for (platform::DWORD entry = 0; entry < db.GetPrimaryIndex()->GetCount(); ++entry) {
        CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1);
        if (db.GetPrimaryIndex()->IsTombstone(entry) != 0) continue;  // a record rewritten elsewhere
        ASSERT_EQ(db.GetPrimaryIndex()->ReadItemAt(entry, &item, ITEM_IO_WHOLE), 0);
        const std::string id = WideToAnsi(item.m_strItemId);
        if (id == readId) item.m_dwStatus |= ITEM_STATUS_OPENED | ITEM_STATUS_READ;
        if (id == deletedId) {
          item.m_dwStatus |= ITEM_STATUS_DELETED;
          item.m_dwAction = ITEM_ACTION_DELETE_EVERYWHERE;
        }
        if (id == taskId) item.m_dwStatus |= ITEM_STATUS_COMPLETED;
        if (id == readId || id == deletedId || id == taskId) {
          ASSERT_EQ(db.GetMessageStore()->Update(&item, item.m_dwPosition, ITEM_IO_HEAD), 0);
        }
      }
      CItemRecord made(db.GetSettings(), ITEM_KIND_MAIL, 1);
      made.m_strItemId = platform::Utf8ToUtf16(std::string("ZV.2FC: 1 :") + (busy ? "11" : "12"));
      made.m_strSubject = platform::Utf8ToUtf16(madeSubject);
      made.m_dwBoxType = ITEM_BOX_POSTED;
      made.m_dwStatus |= ITEM_STATUS_POSTED | ITEM_STATUS_MADE_ON_HANDHELD;
      ASSERT_GE(db.GetMessageStore()->Append(&made, 1), 0);
      db.Close();
    }
    const std::string groupware = m_po->Dump();

    // The docking with the post office refusing every write. A busy post
    // office refuses after the busy timeout, which this docking shortens: the
    // product's 30 s bound is not the point here.
    std::optional<platform::testing::ScopedVariable> shortWait;
    if (busy) shortWait.emplace(platform::sqlite::kBusyTimeoutVariable, "1000");
    platform::sqlite::OpenError error;
    std::unique_ptr<platform::sqlite::Database> other =
        platform::sqlite::Database::Open(m_po->HostPath(), platform::sqlite::Create::No, error);
    ASSERT_NE(other, nullptr) << error.text;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit unlimited = limit;
    if (busy) {
      ASSERT_EQ(other->exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    } else {
      // The post office's journal grows past what the process may write.
      ASSERT_EQ(other->exec("PRAGMA wal_autocheckpoint=0"), SQLITE_OK);
      for (int round = 0; std::filesystem::file_size(m_po->HostPath() + "-wal") < 1024 * 1024; ++round) {
        ASSERT_LT(round, 10000);
        ASSERT_EQ(other->exec("UPDATE items SET body = body || 'x'"), SQLITE_OK);
        ASSERT_EQ(other->exec("UPDATE items SET body = substr(body, 1, length(body) - 1)"), SQLITE_OK);
      }
      std::signal(SIGXFSZ, SIG_IGN);
      limit.rlim_cur = 512 * 1024;
    }
    DockAndStart();
    ASSERT_FALSE(HasFatalFailure());
    Lines().clear();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int refused = m_app->SyncMain(&m_session);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    other.reset();
    shortWait.reset();
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(std::count_if(Lines().begin(), Lines().end(),
                            [](const std::string& line) { return line.find("Error: pdaclient refused to write") != std::string::npos; }),
              1);
    // The line a person acts on: the count in words, what was done by kind
    // and subject, and the post office's own reason (not which field the
    // engine was writing).
    const std::string status = m_session.GetStatusText();
    EXPECT_EQ(status.rfind("Error: 4 changes made on the handheld did not reach pdaclient and are kept there for the "
                           "next synchronization: the ",
                           0),
              0u)
        << status;
    EXPECT_NE(status.find(" and 1 more (pdaclient refused them: "), std::string::npos) << status;
    if (busy) {
      EXPECT_NE(status.find("(pdaclient refused them: database is locked)"), std::string::npos) << status;
    }
    EXPECT_EQ(status.find("mark"), std::string::npos) << status;
    EXPECT_EQ(status.find("(s)"), std::string::npos) << status;
    const auto names = [&](const std::string& what) { return status.find(what) != std::string::npos; };
    EXPECT_TRUE(names("the deletion of the mail \"Deleted on the handheld" + tag + "\"") ||
                names("the change to the mail \"Read on the handheld" + tag + "\"") ||
                names("the change to the task \"Completed on the handheld" + tag + "\""))
        << status;
    EXPECT_EQ(m_po->Dump(), groupware);
    m_app->ExitInstance();
    m_app.reset();
    m_machines.Undock();
    // The handheld still holds every change.
    {
      int kept = 0;
      for (const CItemRecord& item : ReadDeviceRecords()) {
        const std::string id = WideToAnsi(item.m_strItemId);
        kept += id == readId && (item.m_dwStatus & ITEM_STATUS_READ) != 0;
        kept += id == deletedId && item.m_dwAction == ITEM_ACTION_DELETE_EVERYWHERE;
        kept += id == taskId && (item.m_dwStatus & ITEM_STATUS_COMPLETED) != 0;
        kept += WideToAnsi(item.m_strSubject) == madeSubject && id.rfind("ZV", 0) == 0;
      }
      EXPECT_EQ(kept, 4);
    }

    // The next docking brings each change over, once.
    DockAndStart();
    ASSERT_FALSE(HasFatalFailure());
    Lines().clear();
    m_session.SetStatusText("");
    EXPECT_EQ(m_app->SyncMain(&m_session), 0);
    m_app->ExitInstance();
    m_app.reset();
    m_machines.Undock();
    const auto field = [&](int64_t row, gw::ItemField which) {
      const gw::FieldValue value = m_po->GetItemField(row, which);
      return std::holds_alternative<int64_t>(value) ? std::get<int64_t>(value) : -1;
    };
    EXPECT_EQ(field(readRow, gw::ItemField::Opened), 1);
    EXPECT_TRUE(m_po->IsInTrash(deletedRow));
    EXPECT_EQ(field(taskRow, gw::ItemField::Completed), 1);
    const std::string dump = m_po->Dump();
    size_t made = 0;
    for (size_t at = dump.find(madeSubject); at != std::string::npos; at = dump.find(madeSubject, at + 1)) ++made;
    EXPECT_EQ(made, 1u);
    const std::vector<std::string> subjects = DeviceSubjects();
    EXPECT_EQ(std::count(subjects.begin(), subjects.end(), "Deleted on the handheld" + tag), 0);
    EXPECT_EQ(std::count(subjects.begin(), subjects.end(), madeSubject), 1);
  }
}

// The handheld's client used during a docking: once the handheld's files
// are read in, the user opens it, marks a mail read and writes a new one
// (pdauser: the client itself, driven through its frame and forms). The
// client waits until the copy-back is over and then works on the new set:
// nothing it saves is overwritten, and the next docking brings it over.
// A docking cut off between two writes of one handheld change (here the
// post office refuses the read mark and the handheld goes before the
// copy-back) leaves the item half written and newer than the handheld's
// record: the next docking completes the change, unless the item was
// edited in the post office since, which then wins as any such edit does.
// A docking that goes on to its copy-back after the refusal keeps the
// change on the handheld, and the half it wrote is no edit of the post
// office's: the next docking completes it too.
TEST_F(SyncDriverTest, AChangeHalfWrittenByACutOffDockingIsCompletedByTheNext) {
  struct Case {
    const char* tag;
    bool editedInPostOffice;
    bool undocked;  // at the refusal, before the copy-back
  };
  const Case kCases[] = {{" (alone)", false, true}, {" (edited)", true, true}, {" (copied back)", false, false}};
  for (const Case& c : kCases) {
    const bool editedInPostOffice = c.editedInPostOffice;
    SCOPED_TRACE(c.tag);
    const std::string tag = c.tag;
    const int64_t row = AddPosted("GW.MESSAGE.TASK", "Posted task" + tag, "First text");
    NewHandheldDocked();
    ASSERT_FALSE(HasFatalFailure());

    // The client's form rewrites the task and marks it read.
    std::string itemId;
    {
      gw::Item basics;
      ASSERT_TRUE(m_po->GetItemBasics(row, basics));
      itemId = basics.itemId;
    }
    const std::u16string edited = platform::Utf8ToUtf16("Edited on the handheld" + tag);
    const auto handheldTask = [&] {
      CItemRecord found(nullptr, ITEM_KIND_MAIL, 1);
      for (const CItemRecord& item : ReadDeviceRecords()) {
        if (WideToAnsi(item.m_strItemId) == itemId) found = item;
      }
      return found;
    };
    ChangeOnHandheld(itemId, [&](CItemRecord& item) {
      item.m_strSubject = edited;
      item.m_strMessage = u"Second text";
      item.m_dwStatus |= ITEM_STATUS_OPENED | ITEM_STATUS_READ;
    });
    ASSERT_FALSE(HasFatalFailure());

    // The docking that is cut off, a while later: the post office takes the
    // texts, refuses the read mark, and the handheld is gone before the
    // copy-back.
    WaitForTheNextSecond();
    {
      const Refusal read(m_po->HostPath(), {"opened"});
      OnLine() = [&](const std::string& line) {
        if (c.undocked && line.find("Error: pdaclient refused to write the read mark") != std::string::npos) {
          m_machines.Undock();
        }
      };
      DockAndStart();
      ASSERT_FALSE(HasFatalFailure());
      m_session.SetStatusText("");
      EXPECT_EQ(m_app->SyncMain(&m_session), 1);
      if (!c.undocked) {
        // One change, named by what the person did and the post office's
        // own reason (the trigger's message here).
        EXPECT_EQ(m_session.GetStatusText(),
                  "Error: 1 change made on the handheld did not reach pdaclient and is kept there for the next "
                  "synchronization: the change to the task \"Edited on the handheld" +
                      tag + "\" (pdaclient refused it: refused)");
      }
      OnLine() = nullptr;
      m_app->ExitInstance();
      m_app.reset();
      m_machines.Undock();
    }
    gw::ItemRow half;
    ASSERT_TRUE(m_po->GetItemRow(row, half));
    ASSERT_EQ(std::get<std::string>(half[gw::ItemField::Subject]), platform::Utf16ToUtf8(edited));
    ASSERT_EQ(std::get<int64_t>(half[gw::ItemField::Opened]), 0);
    ASSERT_EQ(handheldTask().m_strSubject, edited);  // the change is still to be carried
    ASSERT_EQ(handheldTask().m_dwStatus & ITEM_STATUS_READ, ITEM_STATUS_READ);
    if (editedInPostOffice) {
      WaitForTheNextSecond();
      ASSERT_TRUE(m_po->SetItemField(row, gw::ItemField::Subject, std::string("Edited in pdaclient")));
    }

    // The next docking.
    DockAndStart();
    ASSERT_FALSE(HasFatalFailure());
    Lines().clear();
    EXPECT_EQ(m_app->SyncMain(&m_session), 0);
    m_app->ExitInstance();
    m_app.reset();
    m_machines.Undock();
    gw::ItemRow after;
    ASSERT_TRUE(m_po->GetItemRow(row, after));
    const CItemRecord record = handheldTask();
    if (editedInPostOffice) {
      EXPECT_TRUE(HasLineContaining("Skip update - pdaclient Modified Date Newer"));
      EXPECT_EQ(std::get<std::string>(after[gw::ItemField::Subject]), "Edited in pdaclient");
      EXPECT_EQ(record.m_strSubject, u"Edited in pdaclient");
    } else {
      // The half the earlier docking wrote is its own, not an edit made in
      // the post office that overtook the handheld's change.
      EXPECT_FALSE(HasLineContaining("Skip update - pdaclient Modified Date Newer"));
      EXPECT_EQ(std::get<std::string>(after[gw::ItemField::Subject]), platform::Utf16ToUtf8(edited));
      EXPECT_EQ(std::get<std::string>(after[gw::ItemField::Body]), "Second text");
      EXPECT_EQ(std::get<int64_t>(after[gw::ItemField::Opened]), 1);
      EXPECT_EQ(record.m_strSubject, edited);
      EXPECT_NE(record.m_dwStatus & ITEM_STATUS_READ, 0u);
    }
  }
}

// A post office that starts refusing writes while an item is made for a
// handheld record, and refuses its removal too: the part-made item never
// reaches the handheld, the run fails saying so, and the next docking that
// can write makes it whole for the record: one item, none in the trash.
// Once the run goes on to its copy-back; once the handheld goes at the
// refusal, which leaves the post office and the desktop as a run killed
// while it makes the item does.
TEST_F(SyncDriverTest, AnItemMadePartWayIsMadeWholeByTheNextDockingAndNeverReachesTheHandheld) {
  gw::Folder mailbox;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_MAILBOX, mailbox));
  // The subjects of the items in the Mailbox, and of the handheld's records.
  const auto postOfficeSubjects = [&] {
    std::vector<std::string> subjects;
    for (const int64_t row : m_po->FolderItems(mailbox.id)) {
      gw::ItemRow item;
      EXPECT_TRUE(m_po->GetItemRow(row, item));
      subjects.push_back(std::get<std::string>(item[gw::ItemField::Subject]));
    }
    return subjects;
  };
  const auto handheldRecords = [&] {
    std::vector<std::pair<std::string, std::string>> records;  // subject, id
    for (const CItemRecord& item : ReadDeviceRecords()) {
      records.emplace_back(WideToAnsi(item.m_strSubject), WideToAnsi(item.m_strItemId));
    }
    return records;
  };
  for (const bool cutOff : {false, true}) {
    SCOPED_TRACE(cutOff ? "cut off" : "to the end");
    NewHandheldDocked();
    ASSERT_FALSE(HasFatalFailure());
    const std::string journal = DesktopHostPath(m_userDirectory + "ZVMade.lst");

    // A note posted on the handheld into the Mailbox, which the search reads.
    const std::string madeSubject = cutOff ? "Idea (cut off)" : "Idea (to the end)";
    const std::string localId = std::string("ZV.2FC: 1 :") + (cutOff ? "22" : "21");
    AppendHandheldNote(localId, madeSubject);
    ASSERT_FALSE(HasFatalFailure());

    const auto emptyItems = [&] {
      const std::vector<std::string> subjects = postOfficeSubjects();
      return std::count(subjects.begin(), subjects.end(), "");
    };
    const auto before = emptyItems();

    // The docking: the item is created, its subject and its removal refused.
    {
      const Refusal subjectAndRemoval(m_po->HostPath(), {"subject", "deleted"});
      if (cutOff) {
        OnLine() = [&](const std::string& line) {
          if (line.find("Error: pdaclient refused to write the subject") != std::string::npos) m_machines.Undock();
        };
      }
      EXPECT_EQ(Docking(), 1);
      OnLine() = nullptr;
    }
    ASSERT_EQ(emptyItems(), before + 1);  // the part-made item
    std::vector<std::pair<std::string, std::string>> records = handheldRecords();
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const auto& r) { return r.first.empty(); }), 0);
    EXPECT_EQ(std::count(records.begin(), records.end(), std::make_pair(madeSubject, localId)), 1);

    // The next docking makes the note whole, once, on both sides.
    m_session.SetStatusText("");
    EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
    EXPECT_EQ(emptyItems(), 0);
    EXPECT_TRUE(m_po->TrashItems(m_jane).empty());
    const std::vector<std::string> subjects = postOfficeSubjects();
    EXPECT_EQ(std::count(subjects.begin(), subjects.end(), madeSubject), 1);
    records = handheldRecords();
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const auto& r) { return r.first.empty(); }), 0);
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [&](const auto& r) { return r.first == madeSubject; }), 1);
    EXPECT_FALSE(std::filesystem::exists(journal));
  }
}

// A mail written on the handheld, sent by a docking that is killed before
// the journal says the mail is whole (here: the docking is cut off later,
// and its journal is left as the kill would have left it). The next docking
// takes the sent mail for the record: Bob gets it once, and Jane's copy
// stays in Sent Items.
TEST_F(SyncDriverTest, AMailSentByADockingKilledBeforeItsJournalLineIsNotSentAgain) {
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  const std::string journal = DesktopHostPath(m_userDirectory + "ZVMade.lst");
  const std::string subject = "Lunch on Friday?";
  AppendHandheldMail("ZV.2FC: 1 :31", subject, "At noon");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(DockingCutOffBeforeTheSearch(), 1);
  KillBeforeTheWholeLine(journal);
  ASSERT_FALSE(HasFatalFailure());

  gw::User bob;
  ASSERT_TRUE(m_po->FindUser("bsmith", bob));
  ASSERT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, subject), 1);
  EXPECT_EQ(Docking(), 0);
  EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, subject), 1);
  EXPECT_EQ(Copies(m_jane, gw::FOLDER_SENT_ITEMS, subject), 1);
  EXPECT_TRUE(m_po->TrashItems(m_jane).empty());
  const std::vector<std::string> subjects = DeviceSubjects();
  EXPECT_EQ(std::count(subjects.begin(), subjects.end(), subject), 1);
}

// A mail written on the handheld whose sending the post office refuses, and
// then the removal of the mail made for it, as a full disk refuses both:
// the docking fails saying a part-made item is left, and the next docking
// sends that mail: Bob gets it once, and Jane's sent item lists him once
// (the recipients the first docking added are not added again).
TEST_F(SyncDriverTest, AMailWhoseSendingAndRemovalWereRefusedGoesToEachRecipientOnce) {
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  const std::string subject = "Budget figures";
  AppendHandheldMail("ZV.2FC: 1 :41", subject, "Attached");
  ASSERT_FALSE(HasFatalFailure());
  gw::User bob;
  ASSERT_TRUE(m_po->FindUser("bsmith", bob));
  {
    const Refusal sendingAndRemoval(m_po->HostPath(), {"box_type", "deleted"});
    EXPECT_EQ(Docking(), 1);
  }
  EXPECT_TRUE(HasLineContaining("Error: A part-made item is left in pdaclient"));
  EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, subject), 0);

  m_session.SetStatusText("");
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, subject), 1);
  EXPECT_EQ(Copies(m_jane, gw::FOLDER_SENT_ITEMS, subject), 1);
  EXPECT_EQ(Copies(m_jane, gw::FOLDER_WORK_IN_PROGRESS, subject), 0);
  gw::Folder sentItems;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_SENT_ITEMS, sentItems));
  for (const int64_t row : m_po->FolderItems(sentItems.id)) {
    gw::ItemRow item;
    ASSERT_TRUE(m_po->GetItemRow(row, item));
    if (std::get<std::string>(item[gw::ItemField::Subject]) == subject) { EXPECT_EQ(m_po->Recipients(row).size(), 1u); }
  }
  EXPECT_TRUE(m_po->TrashItems(m_jane).empty());
  const std::vector<std::string> subjects = DeviceSubjects();
  EXPECT_EQ(std::count(subjects.begin(), subjects.end(), subject), 1);
}

// What the post office's keys tell a docking whose journal of items made
// is gone (deleted, or never written: the desktop's disk, a new desktop):
//  - a mail sent by a docking cut off before its copy-back is taken by its
//    record, not sent again;
//  - a note made whole by such a docking is taken by its record, not made
//    again;
//  - a note left part-made (its subject and its removal refused) whose
//    record was deleted on the handheld before the next docking is removed;
//  - a note made whole and carried to the handheld, whose record is gone
//    from the handheld afterwards (removed as old), stays: it is Jane's.
TEST_F(SyncDriverTest, ThePostOfficesKeysSayWhatWasMadeWhenTheJournalIsGone) {
  gw::User bob;
  ASSERT_TRUE(m_po->FindUser("bsmith", bob));
  gw::Folder mailbox;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_MAILBOX, mailbox));
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  const std::string journal = DesktopHostPath(m_userDirectory + "ZVMade.lst");
  // The handheld's record of a subject removed from its store (not a
  // deletion the handheld notes for the docking).
  const auto removeRecord = [&](const std::string& subject) {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
    bool removed = false;
    for (platform::DWORD entry = 0; entry < db.GetPrimaryIndex()->GetCount(); ++entry) {
      CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1);
      if (db.GetPrimaryIndex()->IsTombstone(entry) != 0) continue;
      if (db.GetPrimaryIndex()->ReadItemAt(entry, &item, ITEM_IO_WHOLE) != 0) continue;
      if (WideToAnsi(item.m_strSubject) != subject) continue;
      ASSERT_EQ(db.GetPrimaryIndex()->DeleteEntry(entry), 0);
      removed = true;
    }
    db.Close();
    ASSERT_TRUE(removed) << subject;
  };
  const auto inMailbox = [&](const std::string& subject) {
    int count = 0;
    for (const int64_t row : m_po->FolderItems(mailbox.id)) {
      count += std::get<std::string>(m_po->GetItemField(row, gw::ItemField::Subject)) == subject;
    }
    return count;
  };
  const auto deviceCount = [&](const std::string& subject) {
    const std::vector<std::string> subjects = DeviceSubjects();
    return std::count(subjects.begin(), subjects.end(), subject);
  };

  // Sent, and made whole, by a docking cut off before its copy-back.
  AppendHandheldMail("ZV.2FC: 1 :51", "Sent before the cut", "One");
  AppendHandheldNote("ZV.2FC: 1 :52", "Made before the cut");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(DockingCutOffBeforeTheSearch(), 1);
  ASSERT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, "Sent before the cut"), 1);
  ASSERT_EQ(inMailbox("Made before the cut"), 1);
  std::filesystem::remove(journal);
  Lines().clear();
  m_session.SetStatusText("");
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  EXPECT_TRUE(HasLineContaining("Sent by an earlier run"));
  EXPECT_TRUE(HasLineContaining("Made in pdaclient by an earlier run"));
  EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, "Sent before the cut"), 1);
  EXPECT_EQ(Copies(m_jane, gw::FOLDER_SENT_ITEMS, "Sent before the cut"), 1);
  EXPECT_EQ(inMailbox("Made before the cut"), 1);
  EXPECT_EQ(deviceCount("Sent before the cut"), 1);
  EXPECT_EQ(deviceCount("Made before the cut"), 1);
  for (const auto& [id, records] : DeviceItemIds()) EXPECT_EQ(records, 1) << id;

  // Left part-made, its record deleted on the handheld; and one made whole
  // and carried, whose record goes from the handheld afterwards.
  AppendHandheldNote("ZV.2FC: 1 :53", "Left part-made");
  ASSERT_FALSE(HasFatalFailure());
  {
    const Refusal subjectAndRemoval(m_po->HostPath(), {"subject", "deleted"});
    EXPECT_EQ(Docking(), 1);
  }
  const auto emptyInMailbox = [&] { return inMailbox(""); };
  ASSERT_EQ(emptyInMailbox(), 1);
  std::filesystem::remove(journal);
  removeRecord("Left part-made");
  removeRecord("Made before the cut");
  ASSERT_FALSE(HasFatalFailure());
  Lines().clear();
  m_session.SetStatusText("");
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  EXPECT_TRUE(HasLineContaining("Part-made item removed from pdaclient"));
  EXPECT_EQ(emptyInMailbox(), 0);
  EXPECT_EQ(inMailbox("Made before the cut"), 1);
  EXPECT_EQ(m_po->TrashItems(m_jane).size(), 1u);
  EXPECT_EQ(deviceCount("Left part-made"), 0);
}

// A note written on the handheld, made whole in the post office by a
// docking cut off before its copy-back, then rewritten on the handheld
// (the record still under its local id): the next docking takes the item
// the first made for it and writes the rewrite into it, so both sides show
// the rewrite, once.
TEST_F(SyncDriverTest, ANewItemRewrittenAfterTheDockingThatMadeItWasCutOffKeepsTheRewrite) {
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  AppendHandheldNote("ZV.2FC: 1 :61", "Idea");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(DockingCutOffBeforeTheSearch(), 1);
  gw::Folder mailbox;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_MAILBOX, mailbox));
  const auto inMailbox = [&](const std::string& subject) {
    int count = 0;
    for (const int64_t row : m_po->FolderItems(mailbox.id)) {
      count += std::get<std::string>(m_po->GetItemField(row, gw::ItemField::Subject)) == subject;
    }
    return count;
  };
  ASSERT_EQ(inMailbox("Idea"), 1);
  ChangeOnHandheld("ZV.2FC: 1 :61", [](CItemRecord& item) { item.m_strSubject = u"Idea, rewritten"; });
  ASSERT_FALSE(HasFatalFailure());
  m_session.SetStatusText("");
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  EXPECT_EQ(inMailbox("Idea"), 0);
  EXPECT_EQ(inMailbox("Idea, rewritten"), 1);
  const std::vector<std::string> subjects = DeviceSubjects();
  EXPECT_EQ(std::count(subjects.begin(), subjects.end(), "Idea"), 0);
  EXPECT_EQ(std::count(subjects.begin(), subjects.end(), "Idea, rewritten"), 1);
}

// The same with an earlier client's record, which carries no mark: rewritten
// with another subject, the item made for it is no longer known as its own
// (without marks its subject says whose an item is). A docking that carries
// nothing from the handheld brings that item over as the person's item, as
// every step of the message sync tells whose it is by the one rule; before,
// the search hid it as the record's by the marks alone.
TEST_F(SyncDriverTest, AnItemMadeForAnEarlierClientsRecordRewrittenSinceIsNotHiddenAsTheRecords) {
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  AppendHandheldNote("ZV.2FC: 1 :62", "Plan", 0);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(DockingCutOffBeforeTheSearch(), 1);
  ChangeOnHandheld("ZV.2FC: 1 :62", [](CItemRecord& item) { item.m_strSubject = u"Another plan"; });
  ASSERT_FALSE(HasFatalFailure());
  m_session.m_nSyncTypeGW = kSyncToDevice;
  m_session.SetStatusText("");
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  const std::vector<std::string> subjects = DeviceSubjects();
  EXPECT_EQ(std::count(subjects.begin(), subjects.end(), "Plan"), 1) << "the item made for it, as an item of its own";
  EXPECT_EQ(std::count(subjects.begin(), subjects.end(), "Another plan"), 1) << "the record, as it is";
}

// A posted note rewritten on the handheld; the docking that writes the
// rewrite into the post office is cut off before its copy-back; the
// desktop's clock goes an hour west (the end of summer time); the note is
// rewritten again on the handheld. The item's date, read in the desktop's
// new zone, lies after the second rewrite, but nothing changed the item
// since the first docking's own write: the next docking carries the second
// rewrite to both sides instead of taking the item back to the first.
TEST_F(SyncDriverTest, AnEditAfterACutOffDockingAndAWestwardMoveIsNotUndone) {
  platform::testing::SetMachineClock(m_machines.home(), "Etc/UTC", 0);
  const int64_t row = AddPosted("GW.MESSAGE.NOTE", "Shopping list", "Milk");
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  gw::Item basics;
  ASSERT_TRUE(m_po->GetItemBasics(row, basics));
  const std::string itemId = basics.itemId;
  // The client's form rewrites the note.
  const auto rewrite = [&](const std::u16string& subject, const std::u16string& text) {
    ChangeOnHandheld(itemId, [&](CItemRecord& item) {
      item.m_strSubject = subject;
      item.m_strMessage = text;
    });
  };
  const auto handheldSubject = [&] {
    for (const CItemRecord& item : ReadDeviceRecords()) {
      if (WideToAnsi(item.m_strItemId) == itemId) return item.m_strSubject;
    }
    return std::u16string();
  };
  WaitForTheNextSecond();
  rewrite(u"First rewrite", u"Milk, bread");
  ASSERT_FALSE(HasFatalFailure());

  // Cut off once the merge is done, before the copy-back.
  OnLine() = [&](const std::string& line) {
    if (line == "Put Device Messages") m_machines.Undock();
  };
  EXPECT_EQ(Docking(), 1);
  OnLine() = nullptr;
  ASSERT_EQ(std::get<std::string>(m_po->GetItemField(row, gw::ItemField::Subject)), "First rewrite");
  ASSERT_EQ(handheldSubject(), u"First rewrite");

  platform::testing::SetMachineClock(m_machines.home(), "Etc/GMT+1", 0);
  rewrite(u"Second rewrite", u"Milk, bread, eggs");
  ASSERT_FALSE(HasFatalFailure());
  Lines().clear();
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  EXPECT_FALSE(HasLineContaining("Skip update - pdaclient Modified Date Newer"));
  EXPECT_EQ(std::get<std::string>(m_po->GetItemField(row, gw::ItemField::Subject)), "Second rewrite");
  EXPECT_EQ(std::get<std::string>(m_po->GetItemField(row, gw::ItemField::Body)), "Milk, bread, eggs");
  EXPECT_EQ(handheldSubject(), u"Second rewrite");
}

// Lines of the journal of items made that name a mail no docking made (one
// Jane received, which no record holds): in the older form that names no
// handheld mailbox, and in this mailbox's form, under the local id of a
// mail just written on the handheld and under another, as made in Work In
// Progress at another time; and another handheld's line, which names the
// mail exactly as it is. None is used: the received mail keeps its folder,
// its text and its place on the handheld, the new mail goes to Bob once,
// the log says what was not used, and the other handheld's line is still
// there for it after the copy-back.
TEST_F(SyncDriverTest, JournalLinesAreUsedOnlyForTheirMailboxAndTheItemsItMade) {
  const int64_t receivedRow = AddMail("Quarterly figures");
  const int64_t otherRow = AddMail("Travel plans");
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  gw::Item received, otherReceived;
  ASSERT_TRUE(m_po->GetItemBasics(receivedRow, received));
  ASSERT_TRUE(m_po->GetItemBasics(otherRow, otherReceived));
  gw::Folder mailbox, work;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_MAILBOX, mailbox));
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_WORK_IN_PROGRESS, work));
  AppendHandheldMail("ZV.2FC: 1 :41", "Lunch on Friday?", "At noon");
  ASSERT_FALSE(HasFatalFailure());
  char created[32];
  std::snprintf(created, sizeof created, "%.17g", received.created);
  const std::string other = "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9\t00000000000000AB\tZV.2FC: 1 :41\t" +
                            received.itemId + "\tmade\t" + mailbox.folderId + "\t" + created + "\n";
  const std::string journal = DesktopHostPath(m_userDirectory + "ZVMade.lst");
  WriteHostFile(journal, "ZV.2FC: 1 :41\t" + received.itemId + "\tpart\n" +
                             Tie() + "ZV.2FC: 1 :41\t" + received.itemId + "\tpart\t" + work.folderId + "\t38000.5\n" +
                             Tie() + "ZV.2FC: 1 :7\t" + otherReceived.itemId + "\tsending\t" + work.folderId +
                             "\t38000.5\n" + other);

  Lines().clear();
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  for (const auto& [row, subject] : {std::pair{receivedRow, "Quarterly figures"}, {otherRow, "Travel plans"}}) {
    gw::ItemRow item;
    ASSERT_TRUE(m_po->GetItemRow(row, item));
    EXPECT_EQ(item.folderId, mailbox.id) << subject;
    EXPECT_FALSE(m_po->IsInTrash(row)) << subject;
    EXPECT_EQ(std::get<std::string>(item[gw::ItemField::Subject]), subject);
    EXPECT_EQ(std::get<std::string>(item[gw::ItemField::Body]), std::string("Body of ") + subject);
  }
  gw::User bob;
  ASSERT_TRUE(m_po->FindUser("bsmith", bob));
  EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, "Lunch on Friday?"), 1);
  const std::vector<std::string> subjects = DeviceSubjects();
  EXPECT_EQ(std::count(subjects.begin(), subjects.end(), "Quarterly figures"), 1);
  EXPECT_EQ(std::count(subjects.begin(), subjects.end(), "Travel plans"), 1);
  EXPECT_EQ(std::count(subjects.begin(), subjects.end(), "Lunch on Friday?"), 1);
  EXPECT_TRUE(HasLineContaining("Journal lines not used: 1 of an older form"));
  EXPECT_TRUE(HasLineContaining("Journal lines not used: 1 of another handheld's mailbox"));
  EXPECT_TRUE(HasLineContaining("Not made whole: " + received.itemId));
  EXPECT_TRUE(HasLineContaining("Not removed: " + otherReceived.itemId));
  EXPECT_EQ(ReadHostFile(journal), other);
}

// A handheld that docked, sent a mail and was cut off before the copy-back
// (killed before its journal said the mail was sent), then reset: a new
// mailbox (its database made anew, or the whole handheld made anew by
// `devicehost create`, with a device id of its own), whose local ids start
// again. The desktop's user folder still holds the journal of the older
// mailbox. A mail the new mailbox writes under the same local id, with the
// same subject, is sent, and the handheld holds one record for each item.
TEST_F(SyncDriverTest, AJournalOfAResetHandheldsOlderMailboxIsNotUsed) {
  gw::User bob;
  ASSERT_TRUE(m_po->FindUser("bsmith", bob));
  for (const bool newDevice : {false, true}) {
    SCOPED_TRACE(newDevice ? "a handheld made anew" : "a mailbox made anew");
    const std::string tag = newDevice ? " (new handheld)" : " (new mailbox)";
    NewHandheldDocked();
    ASSERT_FALSE(HasFatalFailure());
    const std::string journal = DesktopHostPath(m_userDirectory + "ZVMade.lst");
    const std::string subject = "Lunch on Friday?" + tag;
    AppendHandheldMail("ZV.2FC: 1 :1", subject, "First");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(DockingCutOffBeforeTheSearch(), 1);
    ASSERT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, subject), 1);
    KillBeforeTheWholeLine(journal);
    ASSERT_FALSE(HasFatalFailure());

    // The reset.
    if (newDevice) {
      std::filesystem::remove_all(m_machines.device());
      CreateDevice();
      ASSERT_FALSE(HasFatalFailure());
      std::filesystem::create_directories(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser"));
      MakeDeviceDatabase(0);
    } else {
      for (const auto& [name, bytes] : DeviceSet()) {
        std::filesystem::remove(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/" + name));
      }
      MakeDeviceDatabase(0);
    }
    AppendHandheldMail("ZV.2FC: 1 :1", subject, "Second");
    ASSERT_FALSE(HasFatalFailure());

    Lines().clear();
    m_session.SetStatusText("");
    EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
    EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, subject), 2);
    EXPECT_EQ(Copies(m_jane, gw::FOLDER_SENT_ITEMS, subject), 2);
    EXPECT_FALSE(HasLineContaining("by an earlier run"));
    EXPECT_TRUE(HasLineContaining(newDevice ? "of another handheld's mailbox" : "of a mailbox this handheld had before"));
    for (const auto& [id, records] : DeviceItemIds()) EXPECT_EQ(records, 1) << id;
    const std::vector<std::string> subjects = DeviceSubjects();
    EXPECT_EQ(std::count(subjects.begin(), subjects.end(), subject), 1);
  }
}

// Two handhelds docked in turn on one desktop and mailbox use one user
// folder (the profile of the last device id). The first is cut off after it
// sent a mail and before its copy-back; the second docks to its end; then
// the first docks again: its journal lines were left to it, and its mail is
// not sent a second time (the mail's key, too, names the first handheld).
TEST_F(SyncDriverTest, ASecondHandheldLeavesTheFirstHandheldsJournalLinesAlone) {
  gw::User bob;
  ASSERT_TRUE(m_po->FindUser("bsmith", bob));
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  AppendHandheldMail("ZV.2FC: 1 :1", "From the first handheld", "One");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(DockingCutOffBeforeTheSearch(), 1);
  ASSERT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, "From the first handheld"), 1);
  const std::string firstDevice = m_deviceId;

  // The second handheld, in the first one's place on the desktop.
  const std::string first = m_machines.device() + "-first";
  std::filesystem::rename(m_machines.device(), first);
  CreateDevice();
  ASSERT_FALSE(HasFatalFailure());
  std::filesystem::create_directories(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser"));
  MakeDeviceDatabase(0);
  AppendHandheldMail("ZV.2FC: 1 :1", "From the second handheld", "Two");
  ASSERT_FALSE(HasFatalFailure());
  m_session.SetStatusText("");
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  ASSERT_NE(m_deviceId, firstDevice);
  EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, "From the second handheld"), 1);

  // The first handheld again.
  std::filesystem::remove_all(m_machines.device());
  std::filesystem::rename(first, m_machines.device());
  Lines().clear();
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  EXPECT_EQ(m_deviceId, firstDevice);
  // The sent item's key names the first handheld's record.
  EXPECT_TRUE(HasLineContaining("Sent by an earlier run"));
  EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, "From the first handheld"), 1);
  EXPECT_EQ(Copies(m_jane, gw::FOLDER_SENT_ITEMS, "From the first handheld"), 1);
  for (const auto& [id, records] : DeviceItemIds()) EXPECT_EQ(records, 1) << id;
  EXPECT_FALSE(std::filesystem::exists(DesktopHostPath(m_userDirectory + "ZVMade.lst")));
}

// Jane's two handhelds hold one note. She rewrites it on one, later on the
// other; each docks once. The later rewrite is on both sides whichever
// handheld docks first: a change a docking carried into the post office is
// as late as it was made on its handheld, not as its arrival (the first
// handheld docking after the second one's rewrite dated its own, earlier,
// rewrite by the docking and won). An edit in the post office after that
// docking counts as itself, and is later than both.
TEST_F(SyncDriverTest, TheLaterEditWinsWhicheverHandheldDocksFirst) {
  const int64_t row = AddPosted("GW.MESSAGE.NOTE", "Plan", "Draft");
  gw::Item basics;
  ASSERT_TRUE(m_po->GetItemBasics(row, basics));
  const std::string itemId = basics.itemId;
  // Handheld A, then B in its place on the desktop: both hold the note.
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  const std::string aside = m_machines.device() + "-aside";
  std::filesystem::rename(m_machines.device(), aside);
  CreateDevice();
  ASSERT_FALSE(HasFatalFailure());
  std::filesystem::create_directories(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser"));
  MakeDeviceDatabase(0);
  ASSERT_EQ(Docking(), 0);
  char in = 'B';
  const auto take = [&](char handheld) {
    if (handheld == in) return;
    const std::string other = m_machines.device() + "-other";
    std::filesystem::rename(m_machines.device(), other);
    std::filesystem::rename(aside, m_machines.device());
    std::filesystem::rename(other, aside);
    in = handheld;
  };
  const auto rewrite = [&](char handheld, const std::string& subject) {
    take(handheld);
    ChangeOnHandheld(itemId, [&](CItemRecord& item) { item.m_strSubject = platform::Utf8ToUtf16(subject); });
  };
  const auto dock = [&](char handheld) {
    take(handheld);
    Lines().clear();
    m_session.SetStatusText("");
    EXPECT_EQ(Docking(), 0) << handheld << ": " << m_session.GetStatusText();
  };
  const auto handheldSubject = [&](char handheld) {
    take(handheld);
    for (const CItemRecord& item : ReadDeviceRecords()) {
      if (WideToAnsi(item.m_strItemId) == itemId) return WideToAnsi(item.m_strSubject);
    }
    return std::string("(none)");
  };

  struct Case {
    const char* what;
    const char* dockings;  // in order; 'P' is an edit in the post office
    bool postOfficeWins;
  };
  const Case cases[] = {
      {"the earlier rewrite's handheld docks first", "BA", false},
      {"the later rewrite's handheld docks first", "AB", false},
      {"an edit in the post office between the dockings", "BPA", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    const std::string onB = "Plan, from B " + std::to_string(n);
    const std::string onA = "Plan, from A " + std::to_string(n);
    const std::string inPostOffice = "Plan, in pdaclient " + std::to_string(n);
    rewrite('B', onB);
    WaitForTheNextSecond();  // changes a second apart
    rewrite('A', onA);
    ASSERT_FALSE(HasFatalFailure());
    WaitForTheNextSecond();  // changes a second apart
    for (const char* step = c.dockings; *step != '\0'; ++step) {
      if (*step == 'P') {
        ASSERT_TRUE(m_po->SetItemField(row, gw::ItemField::Subject, inPostOffice));
      } else {
        dock(*step);
      }
    }
    const std::string latest = c.postOfficeWins ? inPostOffice : onA;
    EXPECT_EQ(std::get<std::string>(m_po->GetItemField(row, gw::ItemField::Subject)), latest);
    // The handheld that docked first has the latest once it docks again.
    dock(c.dockings[0]);
    EXPECT_EQ(handheldSubject('A'), latest);
    EXPECT_EQ(handheldSubject('B'), latest);
  }
}

// A journal that cannot be read as it must be (a named pipe, which opened
// as a file waits for a writer for ever, or one longer than any run writes)
// fails the docking at once, saying why, before anything is written into
// the post office; the handheld's writer lock is not held afterwards, and
// the handheld keeps its mail for the docking after the journal is put
// right.
TEST_F(SyncDriverTest, AJournalThatIsAPipeOrTooLongFailsTheDockingAndSaysWhy) {
  gw::User bob;
  ASSERT_TRUE(m_po->FindUser("bsmith", bob));
  for (const bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "a pipe" : "too long");
    const std::string subject = pipe ? "Past the pipe" : "Past the long journal";
    NewHandheldDocked();
    ASSERT_FALSE(HasFatalFailure());
    const std::string journal = DesktopHostPath(m_userDirectory + (pipe ? "ZVMade.lst" : "ZVCarry.lst"));
    AppendHandheldMail(pipe ? "ZV.2FC: 1 :51" : "ZV.2FC: 1 :52", subject, "Text");
    ASSERT_FALSE(HasFatalFailure());
    std::filesystem::remove(journal);
    if (pipe) {
      ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
    } else {
      std::ofstream(journal).close();
      std::filesystem::resize_file(journal, CMessageSync::kJournalBytes + 1);
    }
    // A docking that waits on the pipe is let go after a while (a peer opens
    // its other end, again and again), so the test ends: the waiting is the
    // fault.
    std::atomic<bool> done{false};
    std::atomic<bool> waited{false};
    std::signal(SIGPIPE, SIG_IGN);
    std::thread watchdog([&] {
      for (int i = 0; i < 3000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      while (pipe && !done) {
        waited = true;
        for (const int mode : {O_WRONLY, O_RDONLY}) {
          const int fd = ::open(journal.c_str(), mode | O_NONBLOCK);
          if (fd >= 0) ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    Lines().clear();
    m_session.SetStatusText("");
    const int result = Docking();
    done = true;
    watchdog.join();
    EXPECT_FALSE(waited) << "the docking waited on the pipe";
    EXPECT_EQ(result, 1);
    EXPECT_NE(m_session.GetStatusText().find("Read Journals - the journal"), std::string::npos)
        << m_session.GetStatusText();
    EXPECT_NE(m_session.GetStatusText().find(pipe ? "is not a file that holds bytes" : "is longer than a journal can be"),
              std::string::npos)
        << m_session.GetStatusText();
    EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, subject), 0);
    bool lockFree = false;
    std::thread([&] {
      CMailboxWriterLock lock;
      lockFree = lock.Acquire(0);
    }).join();
    EXPECT_TRUE(lockFree) << "the handheld's writer lock is still held";
    // Put right, the next docking sends the mail, once.
    std::filesystem::remove(journal);
    m_session.SetStatusText("");
    EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
    EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, subject), 1);
  }
}

TEST_F(SyncDriverTest, WorkDoneInTheClientDuringADockingIsNotOverwritten) {
  const int64_t mailRow = AddMail("Read during the docking");
  MakeDeviceDatabase(0);
  ASSERT_EQ(RunTool(m_machines.Bin("devicehost"), {"install-client", m_machines.device()}), 0);
  const std::string tool = m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/pdauser");
  std::error_code ec;
  std::filesystem::create_hard_link(m_machines.Bin("pdauser"), tool, ec);
  if (ec) std::filesystem::copy_file(m_machines.Bin("pdauser"), tool, std::filesystem::copy_options::overwrite_existing);
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(m_app->SyncMain(&m_session), 0);
  m_app->ExitInstance();
  m_app.reset();
  m_machines.Undock();

  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  std::thread user;
  std::atomic<bool> done{false};
  int status = -1;
  std::string output;
  OnMessage() = [&](const ReportedMessage& m) {
    // The first move of the status list: the files are read, the merge begins.
    if (m.code != WM_SYNC_NEXT_ENTRY || user.joinable()) return;
    user = std::thread([&] {
      status = platform::testing::RunForOutput(
          tool,
          {"read", "Read during the docking", "mail", "bob@example.org", "Written during the docking", "Hello Bob"},
          output, std::chrono::seconds(120));
      done = true;
    });
    // Time for the client to do its work, if it can.
    for (int i = 0; i < 1000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  EXPECT_EQ(m_app->SyncMain(&m_session), 0);
  OnMessage() = nullptr;
  ASSERT_TRUE(user.joinable());
  user.join();
  EXPECT_EQ(status, 0) << output;
  m_app->ExitInstance();
  m_app.reset();
  m_machines.Undock();
  {
    bool read = false, written = false;
    for (const CItemRecord& item : ReadDeviceRecords()) {
      read = read || (item.m_strSubject == u"Read during the docking" && (item.m_dwStatus & ITEM_STATUS_READ) != 0);
      written = written || item.m_strSubject == u"Written during the docking";
    }
    EXPECT_TRUE(read);
    EXPECT_TRUE(written);
  }
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(m_app->SyncMain(&m_session), 0);
  const gw::FieldValue opened = m_po->GetItemField(mailRow, gw::ItemField::Opened);
  EXPECT_TRUE(std::holds_alternative<int64_t>(opened) && std::get<int64_t>(opened) == 1);
  const std::string dump = m_po->Dump();
  size_t sent = 0;
  for (size_t at = dump.find("Written during the docking"); at != std::string::npos;
       at = dump.find("Written during the docking", at + 1)) {
    ++sent;
  }
  EXPECT_GE(sent, 1u);
}

namespace {

// The start times of the handheld's pending "ZVKC" notifications.
std::vector<platform::COleDateTime> armedAlarms() {
  std::vector<platform::COleDateTime> armed;
  std::vector<platform::DWORD> handles;
  if (!platform::CeGetUserNotificationHandles(handles)) return armed;
  for (const platform::DWORD handle : handles) {
    platform::CE_NOTIFICATION_INFO info;
    if (platform::CeGetUserNotification(handle, info) && info.dwStatus == 0 &&
        info.trigger.lpszApplication == ITEM_ALARM_APPLICATION) {
      armed.emplace_back(info.trigger.stStartTime);
    }
  }
  return armed;
}

platform::COleDateTime wholeMinutesFromNow(int minutes) {
  platform::COleDateTime now = platform::COleDateTime::GetCurrentTime();
  now.SetDateTime(now.GetYear(), now.GetMonth(), now.GetDay(), now.GetHour(), now.GetMinute(), 0);
  return now + platform::COleDateTimeSpan(0, 0, minutes, 0);
}

}  // namespace

// After a docking the handheld's armed alarms are exactly the pending alarms
// of the records it holds, whoever armed them: a docking without changes
// leaves an armed alarm and its record alone, an appointment the client made
// and armed keeps its alarm, the alarm of a meeting deleted in the post
// office goes, and so does the last one when no alarm is pending any more.
TEST_F(SyncDriverTest, AfterADockingTheHandheldsAlarmsAreThoseOfItsRecords) {
  m_session.m_bCreateAlarmsGW = 1;
  const int64_t meetingRow =
      AddJanesDatedItem(gw::FOLDER_CALENDAR, "GW.MESSAGE.APPOINTMENT", gw::BOX_PERSONAL, "Meeting deleted in pdaclient",
                        wholeMinutesFromNow(120).m_dt, wholeMinutesFromNow(180).m_dt, 15.0 / 1440);
  MakeDeviceDatabase(0);
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(m_app->SyncMain(&m_session), 0);
  m_app->ExitInstance();
  m_app.reset();
  m_machines.Undock();
  ASSERT_EQ(armedAlarms().size(), 1u);
  // An appointment's record: its modified date and its notification.
  const auto alarmRecord = [](const std::u16string& subject) {
    std::pair<double, platform::DWORD> found{0.0, 0};
    for (const CItemRecord& item : ReadDeviceRecords()) {
      if (item.m_strSubject == subject) found = {item.m_dtModified ? item.m_dtModified->m_dt : 0.0, item.m_dwAlarmHandle};
    }
    return found;
  };
  const std::pair<double, platform::DWORD> armedOnce = alarmRecord(u"Meeting deleted in pdaclient");
  ASSERT_NE(armedOnce.second, 0u);

  // A docking without changes leaves the appointment and its alarm as they were.
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(m_app->SyncMain(&m_session), 0);
  m_app->ExitInstance();
  m_app.reset();
  m_machines.Undock();
  EXPECT_EQ(alarmRecord(u"Meeting deleted in pdaclient"), armedOnce);
  ASSERT_EQ(armedAlarms().size(), 1u);

  // The client makes an appointment and arms its alarm; the meeting goes in
  // the post office.
  const platform::COleDateTime start = wholeMinutesFromNow(240);
  const platform::COleDateTime alarm = start - platform::COleDateTimeSpan(0, 0, 15, 0);
  platform::DWORD clientHandle = 0;
  {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
    CItemRecord item(db.GetSettings(), ITEM_KIND_APPOINTMENT, 1);
    item.m_strItemId = u"ZV.2FC: 1 :31";
    item.m_strSubject = u"Made on the handheld";
    item.m_dwBoxType = ITEM_BOX_POSTED;
    item.m_dwStatus |= ITEM_STATUS_POSTED | ITEM_STATUS_ACCEPTED | ITEM_STATUS_MADE_ON_HANDHELD;
    item.m_dtStart = start;
    item.m_dtEnd = start + platform::COleDateTimeSpan(0, 1, 0, 0);
    item.SetAlarmPending(alarm);
    platform::CE_NOTIFICATION_TRIGGER trigger;
    trigger.lpszApplication = ITEM_ALARM_APPLICATION;
    alarm.GetAsSystemTime(trigger.stStartTime);
    item.m_dtEnd->GetAsSystemTime(trigger.stEndTime);
    platform::CE_USER_NOTIFICATION notification;
    notification.ActionFlags = platform::PUN_DIALOG;
    notification.pwszDialogText = u"Made on the handheld";
    item.m_dwAlarmHandle = platform::CeSetUserNotificationEx(0, trigger, notification);
    clientHandle = item.m_dwAlarmHandle;
    ASSERT_GE(db.GetMessageStore()->Append(&item, 1), 0);
    db.Close();
  }
  ASSERT_TRUE(m_po->DeleteItem(meetingRow));
  ASSERT_EQ(armedAlarms().size(), 2u);
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(m_app->SyncMain(&m_session), 0);
  m_app->ExitInstance();
  m_app.reset();
  m_machines.Undock();
  std::vector<platform::COleDateTime> armed = armedAlarms();
  ASSERT_EQ(armed.size(), 1u);
  EXPECT_LT(std::abs((armed[0] - alarm).GetTotalSeconds()), 1.0);
  // The alarm the client armed keeps its notification.
  EXPECT_EQ(alarmRecord(u"Made on the handheld").second, clientHandle);

  // Its item goes in the post office too: no alarm is pending any more.
  gw::Item made;
  ASSERT_NE(m_po->Dump().find("Made on the handheld"), std::string::npos);
  std::string madeId;
  for (const CItemRecord& item : ReadDeviceRecords()) {
    if (item.m_strSubject == u"Made on the handheld") madeId = WideToAnsi(item.m_strItemId);
  }
  ASSERT_TRUE(m_po->FindItem(m_jane, madeId, made)) << madeId;
  ASSERT_TRUE(m_po->DeleteItem(made.id));
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(m_app->SyncMain(&m_session), 0);
  EXPECT_TRUE(armedAlarms().empty());
}

// ---- What a handheld record or folder tree cannot hold -------------------------

namespace {

// Recipients whose list on the handheld is exactly `bytes` long: a stored
// entry with a name of n and an address of m units takes 11 + 2 (n + m)
// bytes, the list's head 4. `count` recipients, or as few as can make it
// (0). Each name begins with the entry's number, each address is its own.
std::vector<gw::Recipient> recipientsOfLength(size_t bytes, size_t count = 0) {
  if (count == 0) count = (bytes - 4 + 1030) / 1031;
  if (count % 2 != bytes % 2) ++count;  // 11 bytes an entry set the parity
  size_t units = (bytes - 4 - 11 * count) / 2;
  std::vector<gw::Recipient> recipients;
  for (size_t i = 0; i < count; ++i) {
    const size_t share = units / (count - i);
    units -= share;
    const size_t address = share / 2;
    char head[32];
    std::snprintf(head, sizeof head, "%03zu ", i % 1000);
    const std::string local = "r" + std::to_string(i) + "@";
    gw::Recipient r;
    r.displayName = head + std::string(share - address - 4, 'n');
    r.address = local + std::string(address - local.size() - 12, 'd') + ".example.org";
    recipients.push_back(r);
  }
  return recipients;
}

AddressList addressListOf(const std::vector<gw::Recipient>& recipients) {
  AddressList list;
  for (const gw::Recipient& r : recipients) list.Add(AddressEntry(r.displayName, r.address, ADDRESS_KIND_TO));
  return list;
}

// Every record of the handheld by item id, and its folder tree.
std::map<std::string, CItemRecord> deviceRecords() {
  std::map<std::string, CItemRecord> records;
  for (const CItemRecord& item : ReadDeviceRecords()) records.emplace(WideToAnsi(item.m_strItemId), item);
  return records;
}

// The handheld's folders as "parent key/name" lines, and the number of
// children of each folder by key.
struct DeviceTree {
  std::map<std::string, std::u16string> names;  // key -> name
  std::map<std::string, size_t> children;       // key -> number of children
};
void walkTree(const CFolderRecord& folder, DeviceTree& tree) {
  const std::string key = WideToAnsi(folder.m_strKey);
  tree.names[key] = folder.m_strName;
  tree.children[key] = folder.GetChildCount();
  if (const CFolderList* list = folder.GetChildren()) {
    for (const auto& child : *list) walkTree(*child, tree);
  }
}
DeviceTree deviceTree() {
  DeviceTree tree;
  CMailboxDatabase db;
  EXPECT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
  EXPECT_EQ(db.GetUserStore()->ReadFolderTree(), 0);
  if (const CFolderRecord* root = db.GetUserStore()->GetFolderTree()) walkTree(*root, tree);
  db.Close();
  return tree;
}

}  // namespace

// The account's special folders a tree is not made with (the Checklist,
// type 8; Contacts, 13) reach the handheld's tree once chosen, as user
// folders do, though they hold no item yet; those every tree is made with
// (the Cabinet) are mapped onto it, never added twice.
TEST_F(SyncDriverTest, ChosenSpecialFoldersTheTreeIsNotMadeWithAreAddedToIt) {
  const JanesFolders folders = ChooseJanesMailbox();
  std::map<int32_t, gw::Folder> chosen;
  for (const int32_t type : {gw::FOLDER_TYPE_8, gw::FOLDER_TYPE_13, gw::FOLDER_CABINET}) {
    ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, type, chosen[type])) << type;
    m_session.m_folderList.push_back(
        std::make_unique<FolderEntry>(chosen[type].name, type, 1, chosen[type].folderId, folders.root.folderId));
  }
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  const DeviceTree tree = deviceTree();
  for (const int32_t type : {gw::FOLDER_TYPE_8, gw::FOLDER_TYPE_13, gw::FOLDER_CABINET}) {
    EXPECT_EQ(tree.names.count(chosen[type].folderId), 1u) << chosen[type].name;
  }
  size_t cabinets = 0;
  for (const auto& [key, name] : tree.names) cabinets += name == u"Cabinet";
  EXPECT_EQ(cabinets, 1u);
}

// A mailbox with what people keep at the limits of the handheld's format:
// recipient lists, addresses and subjects at the limit, one over and far
// over; folders with 255, 256 and 300 subfolders; folder names of 255, 256
// and more characters. A record is cut where the format allows it (a list
// at a whole recipient, marked cut; a text on a whole character) and left
// out where nothing fits, as a folder the tree cannot take is, with its
// items: each with a log line. Everything else travels, and the run
// completes: "Completed, N left out" on the merge's entry, the things left
// out named in its status text as far as it holds them. The next docking
// changes nothing.
TEST_F(SyncDriverTest, WhatARecordOrTheFolderTreeCannotHoldIsCutOrLeftOutAndTheRestTravels) {
  const auto [mailbox, cabinet, root] = ChooseJanesMailbox();
  const auto addItem = [&](gw::Item item, int64_t folder = 0) {
    item.ownerId = m_jane;
    item.folderId = folder != 0 ? folder : mailbox.id;
    if (item.className == "GW.MESSAGE.MAIL") item.boxType = gw::BOX_INCOMING;
    item.senderName = item.senderName.empty() ? "Bob Smith" : item.senderName;
    item.senderEmail = item.senderEmail.empty() ? "bob@example.org" : item.senderEmail;
    item.body = "Body of a mail";
    m_po->AddItem(item);
    return item.itemId;
  };

  // ---- Mail ----
  enum Outcome { kWhole, kCut, kLeftOut };
  struct MailLimit {
    const char* subject;
    std::function<void(gw::Item&)> fill;
    Outcome outcome;
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
  const auto withRecipients = [](size_t bytes, size_t count = 0) {
    return [bytes, count](gw::Item& item) { item.recipients = recipientsOfLength(bytes, count); };
  };
  const auto withAddress = [](size_t units) {
    return [units](gw::Item& item) {
      for (const char* name : {"First", "Long", "Last"}) {
        gw::Recipient r;
        r.displayName = name;
        r.address = std::string(name) == "Long" ? std::string(units - 12, 'a') + "@example.org" : "x@example.org";
        item.recipients.push_back(r);
      }
    };
  };
  const auto withSender = [](size_t units) {
    return [units](gw::Item& item) { item.senderEmail = std::string(units - 12, 's') + "@example.org"; };
  };
  // A subject of `units` UTF-16 units in all, ending with `tail` (ASCII
  // before it).
  const auto withSubject = [](size_t units, const std::string& tail) {
    return [units, tail](gw::Item& item) {
      const size_t tailUnits = platform::Utf8ToUtf16(tail).size();
      item.subject += std::string(units - item.subject.size() - tailUnits, 't') + tail;
    };
  };
  const MailLimit mails[] = {
      {"Recipients at the limit", withRecipients(0xFFFF), kWhole},
      {"Recipients one over", withRecipients(0x10000), kCut},
      {"Recipients far over", withRecipients(69004, 200), kCut},
      {"Recipient address at the limit", withAddress(255), kWhole},
      {"Recipient address one over", withAddress(256), kCut},
      {"Sender address at the limit", withSender(255), kWhole},
      {"Sender address one over", withSender(256), kLeftOut},
      {"Sender address far over", withSender(1000), kLeftOut},
      {"Subject at the limit", withSubject(0xFFFF, ""), kWhole},
      {"Subject one over", withSubject(0x10000, emoji), kCut},
      {"Subject far over", withSubject(100000, ""), kCut},
  };
  std::map<std::string, std::string> mailIds;  // subject -> item id
  std::map<std::string, gw::Item> sent;
  for (const MailLimit& m : mails) {
    gw::Item item;
    item.subject = m.subject;
    m.fill(item);
    sent[m.subject] = item;
    mailIds[m.subject] = addItem(item);
  }
  gw::Item plain;
  plain.subject = "The rest of the mailbox";
  const std::string plainId = addItem(plain);
  // A posted appointment whose subject and place the handheld holds cut.
  gw::Item posted;
  posted.className = "GW.MESSAGE.APPOINTMENT";
  posted.boxType = gw::BOX_PERSONAL;
  posted.subject = "Posted " + std::string(70000, 's');
  posted.place = "Room " + std::string(70000, 'p');
  posted.startDate = std::floor(COleDateTime::GetCurrentTime().m_dt) + 1 + 10.0 / 24;
  posted.endDate = posted.startDate + 1.0 / 24;
  const std::string postedId = addItem(posted);

  // ---- Folders ----
  struct FolderLimit {
    const char* name;
    int children;
    size_t onHandheld;
  };
  const FolderLimit parents[] = {{"255 subfolders", 255, 255}, {"256 subfolders", 256, 255}, {"300 subfolders", 300, 255}};
  std::map<std::string, gw::Folder> parentFolders;
  std::vector<std::string> leftOutFolders;
  std::string inLastKept, inFirstLeftOut;  // item ids
  for (const FolderLimit& p : parents) {
    const gw::Folder parent = AddChosenFolder(cabinet.id, cabinet.folderId, p.name);
    parentFolders[p.name] = parent;
    for (int i = 1; i <= p.children; ++i) {
      const gw::Folder child = AddChosenFolder(parent.id, parent.folderId, "Sub " + std::to_string(i));
      if (i > 255) leftOutFolders.push_back(child.folderId);
      if (p.children == 256 && (i == 255 || i == 256)) {
        gw::Item item;
        item.subject = "In subfolder " + std::to_string(i);
        (i == 255 ? inLastKept : inFirstLeftOut) = addItem(item, child.id);
      }
    }
  }
  struct NameLimit {
    std::string name;
    std::u16string onHandheld;
  };
  // The post office takes names of up to 256 bytes.
  const NameLimit names[] = {
      {std::string(255, 'a'), std::u16string(255, u'a')},
      {std::string(256, 'b'), std::u16string(255, u'b')},
  };
  std::vector<std::string> namedFolders;
  for (const NameLimit& n : names) {
    const gw::Folder folder = AddChosenFolder(cabinet.id, cabinet.folderId, n.name);
    namedFolders.push_back(folder.folderId);
    gw::Item item;
    item.subject = "In a folder named " + n.name.substr(0, 1);
    mailIds[item.subject] = addItem(item, folder.id);
  }

  // ---- The first docking, on a new handheld ----
  for (const auto& [name, bytes] : DeviceSet()) {
    std::filesystem::remove(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/" + name));
  }
  MakeDeviceDatabase(0);
  Lines().clear();
  Messages().clear();
  RecordRowReports();
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  const size_t leftOut = 2 + leftOutFolders.size() + 1;  // two senders, the folders, the mail in one
  const std::string summary = "Completed, " + std::to_string(leftOut) + " left out";
  EXPECT_EQ(m_session.m_nStatus, SYNC_COMPLETED_LEFT_OUT);
  // The status text holds what it can of the list, and counts the rest.
  const std::string text = m_session.GetStatusText();
  EXPECT_EQ(text.rfind(summary + "\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nthe folder \"Sub 256\": its parent folder \"256 subfolders\" holds 255 folders already"),
            std::string::npos)
      << text;
  const std::string more = " more (the synchronization's log names each)";
  EXPECT_EQ(text.size() - text.rfind(more), more.size()) << text;
  EXPECT_LT(text.size(), SYNC_STATUS_TEXT_SIZE);
  // The merge completed with what it left out; the copy-back is done.
  EXPECT_EQ(MergeEntryEnd(), "T:" + summary);
  EXPECT_TRUE(HasLineContaining("Put Device DBs Completed"));
  EXPECT_TRUE(HasLine("0 " + summary));
  EXPECT_TRUE(HasLineContaining("Error: Unable to write record to PDA: Sender address one over - left out: its "
                                "sender's address is longer than a handheld record holds"));
  EXPECT_TRUE(HasLineContaining("Error: Unable to add the folder to the handheld: Sub 256 - left out: its parent "
                                "folder \"256 subfolders\" holds 255 folders already"));

  std::map<std::string, CItemRecord> records = deviceRecords();
  EXPECT_EQ(records.count(plainId), 1u);
  for (const MailLimit& m : mails) {
    SCOPED_TRACE(m.subject);
    const auto found = records.find(mailIds[m.subject]);
    if (m.outcome == kLeftOut) {
      EXPECT_EQ(found, records.end());
      continue;
    }
    ASSERT_NE(found, records.end());
    const CItemRecord& r = found->second;
    const gw::Item& item = sent[m.subject];
    const std::u16string subject = platform::Utf8ToUtf16(item.subject);
    // Cut on a whole character: the one across the limit goes whole.
    EXPECT_EQ(r.m_strSubject, subject.substr(0, platform::Utf16PrefixLength(subject, 0xFFFF)));
    const AddressList full = addressListOf(item.recipients);
    EXPECT_EQ((r.m_dwStatus & ITEM_STATUS_RECIPIENTS_CUT) != 0, m.outcome == kCut && !full.IsEmpty());
    // The record says how many it lacks, for the handheld to name them.
    EXPECT_EQ(r.RecipientsLeftOut(), static_cast<platform::DWORD>(full.GetCount() - r.m_recipients.GetCount()));
    // The recipients travel in order, whole ones: the list ends where the
    // next one would not fit.
    EXPECT_LE(r.m_recipients.GetByteLength(), 0xFFFF);
    int next = 0;
    for (const AddressEntry& e : r.m_recipients) {
      while (next < full.GetCount() && full.GetAt(next).m_strAddress != e.m_strAddress) ++next;
      ASSERT_LT(next, full.GetCount()) << WideToAnsi(e.m_strName);
      EXPECT_EQ(e.m_strName, full.GetAt(next).m_strName);
      ++next;
    }
    if (m.outcome == kWhole) {
      EXPECT_EQ(r.m_recipients.GetCount(), full.GetCount());
    }
    if (m.outcome == kCut && full.GetByteLength() > 0xFFFF) {
      ASSERT_LT(r.m_recipients.GetCount(), full.GetCount());
      EXPECT_GT(r.m_recipients.GetByteLength() + full.GetAt(r.m_recipients.GetCount()).GetByteLength(), 0xFFFF);
    }
    if (std::string(m.subject) == "Recipient address one over") {
      ASSERT_EQ(r.m_recipients.GetCount(), 2);
      EXPECT_EQ(r.m_recipients.GetAt(1).m_strName, u"Last");
    }
  }
  EXPECT_EQ(records.count(inLastKept), 1u);
  EXPECT_EQ(records.count(inFirstLeftOut), 0u);
  for (const NameLimit& n : names) EXPECT_EQ(records.count(mailIds["In a folder named " + n.name.substr(0, 1)]), 1u);

  DeviceTree tree = deviceTree();
  EXPECT_EQ(tree.names.count(mailbox.folderId), 1u);
  for (const FolderLimit& p : parents) {
    EXPECT_EQ(tree.children[parentFolders[p.name].folderId], p.onHandheld) << p.name;
  }
  for (const std::string& id : leftOutFolders) EXPECT_EQ(tree.names.count(id), 0u);
  for (size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(tree.names[namedFolders[i]], names[i].onHandheld) << names[i].name.substr(0, 1);
  }

  // ---- The next docking changes nothing ----
  const std::string groupware = m_po->Dump();
  EXPECT_EQ(Docking(), 0);
  EXPECT_EQ(m_po->Dump(), groupware);
  const std::map<std::string, CItemRecord> after = deviceRecords();
  ASSERT_EQ(after.size(), records.size());
  for (const auto& [id, record] : after) {
    ASSERT_EQ(records.count(id), 1u) << id;
    EXPECT_EQ(record.m_dtModified, records.at(id).m_dtModified) << id;
    EXPECT_EQ(record.m_dtLastSync, records.at(id).m_dtLastSync) << id;
  }
  const DeviceTree again = deviceTree();
  EXPECT_EQ(again.names, tree.names);
  EXPECT_EQ(again.children, tree.children);

  // A change the handheld made to the posted appointment travels; its cut
  // subject and place do not flow back over the whole ones.
  ASSERT_EQ(records.count(postedId), 1u);
  EXPECT_EQ(records.at(postedId).m_strPlace.size(), 0xFFFFu);
  {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
    bool changed = false;
    for (platform::DWORD entry = 0; entry < db.GetPrimaryIndex()->GetCount() && !changed; ++entry) {
      CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1);
      if (db.GetPrimaryIndex()->ReadItemAt(entry, &item, ITEM_IO_WHOLE) != 0 || WideToAnsi(item.m_strItemId) != postedId) {
        continue;
      }
      item.m_dwStatus |= ITEM_STATUS_PRIVATE;
      item.m_dtModified = COleDateTime::GetCurrentTime();
      ASSERT_EQ(db.GetMessageStore()->Update(&item, item.m_dwPosition, ITEM_IO_HEAD), 0);
      changed = true;
    }
    db.Close();
    ASSERT_TRUE(changed);
  }
  EXPECT_EQ(Docking(), 0);
  gw::Item whole;
  ASSERT_TRUE(m_po->FindItem(m_jane, postedId, whole));
  EXPECT_EQ(m_po->GetItemField(whole.id, gw::ItemField::Private), gw::FieldValue(int64_t{1}));
  EXPECT_EQ(m_po->GetItemField(whole.id, gw::ItemField::Subject), gw::FieldValue(posted.subject));
  EXPECT_EQ(m_po->GetItemField(whole.id, gw::ItemField::Place), gw::FieldValue(posted.place));
}

namespace {

// A statement on the post office's file, as the groupware's own server runs
// what its clients ask (the store's interface moves no item and removes no
// folder); false when the post office refused it.
bool onPostOffice(const std::string& path, const std::string& sql) {
  platform::sqlite::OpenError error;
  auto db = platform::sqlite::Database::Open(path, platform::sqlite::Create::No, error);
  return db != nullptr && db->exec(sql.c_str()) == SQLITE_OK;
}

}  // namespace

// A folder with 256 subfolders: the 256th and its mail are left out, and
// the docking completes all the same ("Completed, 2 left out", the status
// code and text naming them). A synchronized mail the post office then
// moves into the folder left out leaves the handheld (no stale copy stays
// in the Mailbox) and is named among what was left out. The person makes
// room: another subfolder is removed in the post office (one of its mails
// moved to the Mailbox first, a move the post office does not date, the
// other going with it). The next docking
// takes the removed folder off the handheld, brings the folder that was
// left out with both its mails, files the moved mail under the Mailbox,
// keeps nothing of the other, and completes with nothing left out; every
// record lies in a folder the handheld has.
TEST_F(SyncDriverTest, AFolderLeftOutComesToTheHandheldOnceTheRemovalOfAnotherMakesRoom) {
  const auto [mailbox, cabinet, root] = ChooseJanesMailbox();
  const auto addMail = [&](const std::string& subject, int64_t folder) {
    gw::Item item;
    item.ownerId = m_jane;
    item.folderId = folder;
    item.boxType = gw::BOX_INCOMING;
    item.subject = subject;
    item.senderName = "Bob Smith";
    item.senderEmail = "bob@example.org";
    m_po->AddItem(item);
    return item;
  };
  // A move the post office dates as a change of the item, or one it does
  // not date (the item as its record has it, but for its folder).
  const auto moveMail = [&](const gw::Item& item, int64_t folder, bool dated) {
    ASSERT_TRUE(onPostOffice(m_po->HostPath(), "UPDATE items SET folder = " + std::to_string(folder) +
                                                   " WHERE id = " + std::to_string(item.id)));
    if (dated) {
      ASSERT_TRUE(m_po->TouchItem(item.id));
    }
  };
  const gw::Folder projects = AddChosenFolder(cabinet.id, cabinet.folderId, "Projects");
  std::map<int, gw::Folder> subs;
  for (int i = 1; i <= 256; ++i) subs[i] = AddChosenFolder(projects.id, projects.folderId, "Sub " + std::to_string(i));
  const gw::Item news = addMail("News in the Mailbox", mailbox.id);
  const gw::Item inLeftOut = addMail("In the folder left out", subs[256].id);
  const gw::Item movedOut = addMail("Moved out before the removal", subs[200].id);
  const gw::Item goesWith = addMail("Goes with the removed folder", subs[200].id);

  const auto leftOutLine = [](const std::string& what, const std::string& why) { return "\n" + what + ": " + why; };
  const std::string folderFull = "its parent folder \"Projects\" holds 255 folders already, as many as the handheld keeps";
  const std::string notOnHandheld = "its folder is not on the handheld";
  const auto folderKeyOf = [](const std::map<std::string, CItemRecord>& records, const gw::Item& item) {
    const auto found = records.find(item.itemId);
    return found == records.end() ? std::string("(none)") : WideToAnsi(found->second.m_strFolderKey);
  };

  // ---- The first docking: the 256th subfolder and its mail left out ----
  for (const auto& [name, bytes] : DeviceSet()) {
    std::filesystem::remove(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/" + name));
  }
  MakeDeviceDatabase(0);
  RecordRowReports();
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  EXPECT_EQ(m_session.m_nStatus, SYNC_COMPLETED_LEFT_OUT);
  EXPECT_EQ(m_session.GetStatusText(), "Completed, 2 left out" + leftOutLine("the folder \"Sub 256\"", folderFull) +
                                           leftOutLine("\"In the folder left out\"", notOnHandheld));
  EXPECT_EQ(MergeEntryEnd(), "T:Completed, 2 left out");
  std::map<std::string, CItemRecord> records = deviceRecords();
  EXPECT_EQ(folderKeyOf(records, news), mailbox.folderId);
  EXPECT_EQ(folderKeyOf(records, movedOut), subs[200].folderId);
  EXPECT_EQ(records.count(inLeftOut.itemId), 0u);
  EXPECT_EQ(deviceTree().children[projects.folderId], 255u);

  // ---- The post office moves a synchronized mail into the folder left out ----
  moveMail(news, subs[256].id, true);
  m_session.m_nStatus = 0;
  m_session.SetStatusText("");
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  const std::string text = m_session.GetStatusText();
  EXPECT_EQ(text.rfind("Completed, 3 left out\n", 0), 0u) << text;
  for (const std::string& line : {leftOutLine("the folder \"Sub 256\"", folderFull),
                                   leftOutLine("\"In the folder left out\"", notOnHandheld),
                                   leftOutLine("\"News in the Mailbox\"", notOnHandheld + "; its copy there was removed")}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
  records = deviceRecords();
  EXPECT_EQ(records.count(news.itemId), 0u) << "a stale copy stayed in the Mailbox";

  // ---- Room made: a subfolder removed in the post office ----
  moveMail(movedOut, mailbox.id, false);
  ASSERT_TRUE(m_po->DeleteItem(goesWith.id));
  ASSERT_TRUE(onPostOffice(m_po->HostPath(), "DELETE FROM folders WHERE id = " + std::to_string(subs[200].id)));
  m_session.m_nStatus = 0;
  m_session.SetStatusText("");
  RecordRowReports();
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  EXPECT_EQ(m_session.m_nStatus, 0u);
  EXPECT_EQ(m_session.GetStatusText(), "");
  EXPECT_EQ(MergeEntryEnd(), "S3");
  EXPECT_TRUE(HasLineContaining("Folder removed from the handheld, as pdaclient no longer has it: Sub 200"));
  const DeviceTree tree = deviceTree();
  EXPECT_EQ(tree.names.count(subs[200].folderId), 0u);
  EXPECT_EQ(tree.names.count(subs[256].folderId), 1u);
  EXPECT_EQ(tree.children.at(projects.folderId), 255u);
  records = deviceRecords();
  EXPECT_EQ(folderKeyOf(records, inLeftOut), subs[256].folderId);
  EXPECT_EQ(folderKeyOf(records, news), subs[256].folderId);
  EXPECT_EQ(folderKeyOf(records, movedOut), mailbox.folderId);
  EXPECT_EQ(records.count(goesWith.itemId), 0u);
  for (const auto& [id, record] : records) {
    EXPECT_EQ(tree.names.count(WideToAnsi(record.m_strFolderKey)), 1u) << WideToAnsi(record.m_strSubject);
  }
}

// A mail written on the handheld is, once sent, the sent item: the record
// carries its id and its mark and is filed where pdaclient files it (Sent
// Items), whichever docking sent it: one undisturbed; one cut off before
// its copy-back, whose mail the next docking finds by its key; the same
// found by the journal's line that it was made (a mail sent before there
// were keys), or by the line that its sending began. A search that takes
// sent items then leaves each record as it is (a record without its mark
// was replaced by the Sent Items copy). On a handheld that does not carry
// Sent Items the record leaves the handheld once the mail is sent, and the
// log says so.
TEST_F(SyncDriverTest, AMailWrittenOnTheHandheldIsTheSentItemInSentItemsWhicheverDockingSentIt) {
  gw::User bob;
  ASSERT_TRUE(m_po->FindUser("bsmith", bob));
  gw::Folder sentItems;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_SENT_ITEMS, sentItems));
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  const std::string journal = DesktopHostPath(m_userDirectory + "ZVMade.lst");
  // Jane's sent item of a subject.
  const auto sentItem = [&](const std::string& subject) {
    gw::ItemRow found;
    for (const int64_t row : m_po->FolderItems(sentItems.id)) {
      gw::ItemRow item;
      EXPECT_TRUE(m_po->GetItemRow(row, item));
      if (std::get<std::string>(item[gw::ItemField::Subject]) == subject) found = item;
    }
    return found;
  };

  struct Case {
    const char* subject;
    bool cutOff;        // the docking that sends it is cut off before its copy-back
    bool keyless;       // its key gone, as for a mail sent before there were keys
    bool sendingNoted;  // the journal says its sending began, not that it was made
    const char* line;   // what the next docking logs
  };
  const Case cases[] = {
      {"Sent at once", false, false, false, nullptr},
      {"Sent by a docking cut off", true, false, false, "Sent by an earlier run"},
      {"Sent before keys, noted as made", true, true, false, "Sent by an earlier run"},
      {"Sent before keys, its sending noted", true, true, true, "Sent by an earlier run"},
  };
  int localId = 70;
  std::map<std::string, CItemRecord> sentRecords;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    AppendHandheldMail("ZV.2FC: 1 :" + std::to_string(++localId), c.subject, "Body");
    ASSERT_FALSE(HasFatalFailure());
    if (c.cutOff) {
      EXPECT_EQ(DockingCutOffBeforeTheSearch(), 1);
      ASSERT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, c.subject), 1);
      if (c.sendingNoted) KillBeforeTheWholeLine(journal);
      if (c.keyless) {
        ASSERT_TRUE(m_po->SetItemField(sentItem(c.subject).id, gw::ItemField::MadeKey, gw::FieldValue{}));
      }
      ASSERT_FALSE(HasFatalFailure());
    }
    Lines().clear();
    m_session.SetStatusText("");
    EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
    if (c.line != nullptr) { EXPECT_TRUE(HasLineContaining(c.line)); }
    EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, c.subject), 1);
    const gw::ItemRow item = sentItem(c.subject);
    ASSERT_NE(item.id, 0);
    const std::map<std::string, CItemRecord> records = deviceRecords();
    const auto record = records.find(item.itemId);
    ASSERT_NE(record, records.end());
    EXPECT_EQ(WideToAnsi(record->second.m_strFolderKey), sentItems.folderId);
    EXPECT_EQ(record->second.m_dwGroupwareMark,
              CMessageSync::GroupwareMark(COleDateTime(std::get<double>(item[gw::ItemField::Modified]))));
    const std::vector<std::string> subjects = DeviceSubjects();
    EXPECT_EQ(std::count(subjects.begin(), subjects.end(), c.subject), 1);
    sentRecords.emplace(item.itemId, record->second);
  }

  // A search that takes sent items finds each record the sent item's own.
  m_session.m_bItemsOutgoingGW = 1;
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  const std::map<std::string, CItemRecord> records = deviceRecords();
  for (const auto& [id, before] : sentRecords) {
    SCOPED_TRACE(WideToAnsi(before.m_strSubject));
    const auto after = records.find(id);
    ASSERT_NE(after, records.end());
    EXPECT_EQ(after->second.m_strFolderKey, before.m_strFolderKey);
    EXPECT_EQ(after->second.m_dwStatus, before.m_dwStatus);
    ASSERT_TRUE(after->second.m_dtLastSync && before.m_dtLastSync);
    EXPECT_EQ(after->second.m_dtLastSync->m_dt, before.m_dtLastSync->m_dt) << "the record was written again";
  }

  // A handheld without Sent Items (and a search without sent items again).
  m_session.m_bItemsOutgoingGW = 0;
  {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
    CUserStore& store = *db.GetUserStore();
    ASSERT_EQ(store.ReadFolderTree(), 0);
    CFolderRecord* sent = nullptr;
    ASSERT_EQ(store.FindFolder(db.GetSettings()->GetText(USER_TEXT_SENT_KEY), sent), 0);
    ASSERT_NE(store.GetFolderTree()->GetChildren()->Remove(sent), nullptr);
    ASSERT_EQ(store.WriteFolderTree(), 0);
    db.Close();
  }
  const std::string subject = "Sent from a handheld without Sent Items";
  AppendHandheldMail("ZV.2FC: 1 :" + std::to_string(++localId), subject, "Body");
  ASSERT_FALSE(HasFatalFailure());
  Lines().clear();
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  EXPECT_TRUE(HasLineContaining("Removed from the handheld once sent: the handheld does not carry the folder "
                                "pdaclient filed it in: " + subject));
  EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, subject), 1);
  EXPECT_EQ(Copies(m_jane, gw::FOLDER_SENT_ITEMS, subject), 1);
  const std::vector<std::string> subjects = DeviceSubjects();
  EXPECT_EQ(std::count(subjects.begin(), subjects.end(), subject), 0);
}

// A posted note in Jane's Calendar, dated three weeks back (outside the
// date window), whose handheld record an earlier client's save filed in the
// Mailbox, is rewritten on the handheld: the docking that carries the
// rewrite files the record with its item again (no search brings the note
// back to replace the record). The next docking changes nothing.
TEST_F(SyncDriverTest, ARecordFiledAwayFromItsItemIsFiledWithItWhenItsChangeIsCarried) {
  gw::Folder calendar;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_CALENDAR, calendar));
  gw::Item note;
  note.ownerId = m_jane;
  note.folderId = calendar.id;
  note.className = "GW.MESSAGE.NOTE";
  note.boxType = gw::BOX_PERSONAL;
  note.subject = "Old notes";
  note.startDate = std::floor(COleDateTime::GetCurrentTime().m_dt) - 21;
  ASSERT_GT(m_po->AddItem(note), 0);
  m_session.m_nRetrieveTypeGW = 0;  // no window: the note reaches the handheld
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  m_session.m_nRetrieveTypeGW = 2;  // a week back
  const auto record = [&] { return deviceRecords().at(note.itemId); };
  ASSERT_EQ(WideToAnsi(record().m_strFolderKey), calendar.folderId);
  std::u16string mailboxKey;
  {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
    mailboxKey = db.GetSettings()->GetText(USER_TEXT_MAILBOX_KEY);
    db.Close();
  }
  ChangeOnHandheld(note.itemId, [&](CItemRecord& item) {
    item.m_strSubject = u"Old notes, rewritten";
    item.m_strFolderKey = mailboxKey;
  });
  ASSERT_FALSE(HasFatalFailure());

  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  EXPECT_EQ(std::get<std::string>(m_po->GetItemField(note.id, gw::ItemField::Subject)), "Old notes, rewritten");
  EXPECT_EQ(WideToAnsi(record().m_strFolderKey), calendar.folderId);
  EXPECT_EQ(record().m_strSubject, u"Old notes, rewritten");
  EXPECT_EQ(DeviceItemIds()[note.itemId], 1);
  EXPECT_FALSE(record().ChangedSinceSynchronized());

  const double lastSync = record().m_dtLastSync->m_dt;
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  EXPECT_EQ(record().m_dtLastSync->m_dt, lastSync);
}

// A handheld put back from a copy taken before its last docking (a restore
// of a backup; a second handheld set up from that copy is the same to the
// desktop: its device id, generation and counter of new ids) gives its next
// new mail the local id of a mail already sent. That mail is a new one and
// goes out once, whatever the earlier mail's key says: one of this build
// (the records' marks differ), one of an earlier client (no marks: the
// subjects differ), one an earlier build keyed (no mark in the key), and
// one of this build with the very subject of the mail sent before (only
// the marks tell the two apart). And the mail the copy knew nothing of is
// not sent again by it.
TEST_F(SyncDriverTest, AHandheldPutBackFromACopySendsItsNewMailOnceUnderAnIdAnEarlierMailHad) {
  gw::User bob;
  ASSERT_TRUE(m_po->FindUser("bsmith", bob));
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  const auto copy = DeviceSet();
  const uint64_t generation = DeviceGeneration();
  struct Case {
    const char* what;
    bool marks;         // the records carry marks (this build's client)
    bool earlierKey;    // the sent mail's key as an earlier build wrote it
    bool sameSubject;   // the new mail has the subject of the one sent before
  };
  const Case cases[] = {
      {"marked", true, false, false},
      {"an earlier client's", false, false, false},
      {"an earlier build's key", true, true, false},
      {"marked, the same subject", true, false, true},
  };
  int localId = 80;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "ZV.2FC: 1 :" + std::to_string(++localId);
    const std::string before = std::string("Sent before the copy went back, ") + c.what;
    const std::string after = c.sameSubject ? before : std::string("Written after the copy went back, ") + c.what;
    AppendHandheldMail(id, before, "One", c.marks ? CItemRecord::NewLocalIdMark() : 0);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
    ASSERT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, before), 1);
    if (c.earlierKey) {
      char key[128];
      std::snprintf(key, sizeof key, "%s/%016llX/part/%s", m_deviceId.c_str(), static_cast<unsigned long long>(generation),
                    id.c_str());
      ASSERT_TRUE(m_po->SetItemField(JanesItem(gw::FOLDER_SENT_ITEMS, before).id, gw::ItemField::MadeKey, std::string(key)));
    }

    PutBackDeviceSet(copy);
    ASSERT_EQ(DeviceGeneration(), generation);
    AppendHandheldMail(id, after, "Two", c.marks ? CItemRecord::NewLocalIdMark() : 0);
    ASSERT_FALSE(HasFatalFailure());
    Lines().clear();
    m_session.SetStatusText("");
    EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
    EXPECT_TRUE(HasLineContaining("Not this record's item"));
    EXPECT_FALSE(HasLineContaining("Sent by an earlier run"));
    // Each mail once: both under the one subject.
    EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, before), c.sameSubject ? 2 : 1);
    EXPECT_EQ(Copies(m_jane, gw::FOLDER_SENT_ITEMS, after), c.sameSubject ? 2 : 1);
    if (!c.sameSubject) { EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, after), 1); }
    const gw::ItemRow sent = JanesItem(gw::FOLDER_SENT_ITEMS, after);  // the newer of the two
    ASSERT_NE(sent.id, 0);
    EXPECT_EQ(deviceRecords().count(sent.itemId), 1u) << "the record is the sent item";
    const std::vector<std::string> subjects = DeviceSubjects();
    EXPECT_EQ(std::count(subjects.begin(), subjects.end(), after), 1);
    // The copy never held it, and the search brings no sent items.
    if (!c.sameSubject) { EXPECT_EQ(std::count(subjects.begin(), subjects.end(), before), 0); }
  }
}

// A settings file made anew or put back from a copy restarts the counter of
// new ids, so a later mail takes the local id of one that waits: two
// records under one id. Each is the record its mark names: the later is
// given an id of its own and both go out, once; a record of an earlier
// client (no mark) likewise, by what it carries; only a copy of a record
// (the same id and mark) is one record. The docking that does so is cut off
// after sending them, a new mail then takes the id it gave the later
// record, and the next docking gives that record another: it still finds
// what the cut-off docking sent for it, by its mark, and sends nothing
// twice. Before, the docking kept the first record under the id and
// deleted the second: the later mail never went out and was gone from the
// handheld, the docking reporting success.
TEST_F(SyncDriverTest, RecordsUnderOneLocalIdAreEachTheRecordTheirMarkNamesAndGoOutOnce) {
  gw::User bob;
  ASSERT_TRUE(m_po->FindUser("bsmith", bob));
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  const platform::DWORD first = CItemRecord::NewLocalIdMark();
  AppendHandheldMail("ZV.2FC: 1 :0", "Waiting under its id", "One", first);
  AppendHandheldMail("ZV.2FC: 1 :0", "Written after the settings came back", "Two");
  AppendHandheldMail("ZV.2FC: 1 :0", "Waiting under its id", "One", first);  // a copy of the first
  AppendHandheldMail("ZV.2FC: 1 :5", "An earlier client's waiting mail", "Three", 0);
  AppendHandheldMail("ZV.2FC: 1 :5", "An earlier client's later mail", "Four", 0);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::string> subjects = {"Waiting under its id", "Written after the settings came back",
                                       "An earlier client's waiting mail", "An earlier client's later mail"};
  EXPECT_EQ(DockingCutOffBeforeTheSearch(), 1);
  EXPECT_TRUE(HasLineContaining("Two records of the handheld under the id ZV.2FC: 1 :0"));
  EXPECT_TRUE(HasLineContaining("Two records of the handheld under the id ZV.2FC: 1 :5"));
  for (const std::string& subject : subjects) EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, subject), 1) << subject;

  // The first id the cut-off docking gave (the counter past :5).
  AppendHandheldMail("ZV.2FC: 1 :6", "Written after the cut-off docking", "Five");
  ASSERT_FALSE(HasFatalFailure());
  subjects.push_back("Written after the cut-off docking");
  Lines().clear();
  m_session.SetStatusText("");
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  EXPECT_FALSE(HasLineContaining("Not this record's item"));
  for (const std::string& subject : subjects) {
    EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, subject), 1) << subject;
    EXPECT_EQ(Copies(m_jane, gw::FOLDER_SENT_ITEMS, subject), 1) << subject;
  }
  std::vector<std::string> held = DeviceSubjects();
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(held, subjects);
  for (const auto& [id, count] : DeviceItemIds()) EXPECT_FALSE(IsLocalItemId(id)) << id;
}

// A docking that sent a mail written on the handheld, and wrote a task's
// change but for its completion (refused), is cut off; its journal's lines
// are also written under a second generation (two earlier mailboxes of the
// handheld then name its records), and the handheld's settings file names
// a third. Neither earlier mailbox is taken for the handheld's: each would
// hand its lines records they never named. Here a copy of the handheld (its
// device id and generation) rewrote a note after this handheld did, and the
// cut-off docking carried the copy's rewrite; taking either mailbox took
// that docking's write for one of this handheld's own, and this handheld's
// earlier rewrite undid the later one on both sides. What the lines say of
// a record they name (its mark; a carried change's time) is that record's
// all the same: the mail is the sent item and never goes out again (before,
// no line of either mailbox was used, and Bob had it twice), and the task's
// half-written change is completed, not taken for an edit made in
// pdaclient (its completion was lost on both sides).
TEST_F(SyncDriverTest, TwoEarlierMailboxesNamingTheRecordsProveNeitherYetWhatTheyNotedOfARecordHolds) {
  gw::User bob;
  ASSERT_TRUE(m_po->FindUser("bsmith", bob));
  const int64_t row = AddPosted("GW.MESSAGE.NOTE", "Plan", "Draft");
  const int64_t taskRow = AddPosted("GW.MESSAGE.TASK", "Task", "First text");
  gw::Item basics;
  ASSERT_TRUE(m_po->GetItemBasics(row, basics));
  const std::string noteId = basics.itemId;
  ASSERT_TRUE(m_po->GetItemBasics(taskRow, basics));
  const std::string taskId = basics.itemId;
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  const std::string mail = "Sent by a docking cut off";
  AppendHandheldMail("ZV.2FC: 1 :11", mail, "One");
  ChangeOnHandheld(taskId, [](CItemRecord& item) {
    item.m_strSubject = u"Task, edited on the handheld";
    item.m_dwStatus |= ITEM_STATUS_COMPLETED;
  });
  ASSERT_FALSE(HasFatalFailure());
  const auto copy = DeviceSet();
  const auto rewrite = [&](const std::string& subject) {
    ChangeOnHandheld(noteId, [&](CItemRecord& item) { item.m_strSubject = platform::Utf8ToUtf16(subject); });
  };
  rewrite("Plan, rewritten here");
  ASSERT_FALSE(HasFatalFailure());
  const auto mine = DeviceSet();
  PutBackDeviceSet(copy);
  WaitForTheNextSecond();
  rewrite("Plan, rewritten later on the copy");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(DockingCutOffBeforeTheSearch(), 1);
  ASSERT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, mail), 1);
  // The task's change as a docking cut off between its writes leaves it:
  // the subject written, the completion and the item's note of the change
  // not (its modified time as the subject's write left it).
  {
    platform::sqlite::OpenError error;
    auto other = platform::sqlite::Database::Open(m_po->HostPath(), platform::sqlite::Create::No, error);
    ASSERT_NE(other, nullptr) << error.text;
    ASSERT_EQ(other->exec(("UPDATE items SET completed = 0, carried_change = NULL WHERE id = " + std::to_string(taskRow)).c_str()),
              SQLITE_OK);
  }
  gw::ItemRow task;
  ASSERT_TRUE(m_po->GetItemRow(taskRow, task));
  ASSERT_EQ(std::get<std::string>(task[gw::ItemField::Subject]), "Task, edited on the handheld");

  const uint64_t generation = DeviceGeneration();
  char ours[24], second[24];
  std::snprintf(ours, sizeof ours, "\t%016llX\t", static_cast<unsigned long long>(generation));
  std::snprintf(second, sizeof second, "\t%016llX\t", static_cast<unsigned long long>(generation ^ 0xFFFFFFFFull));
  for (const char* name : {"ZVMade.lst", "ZVCarry.lst"}) {
    const std::string path = DesktopHostPath(m_userDirectory + name);
    std::string lines, again;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      lines += line + "\n";
      if (const size_t at = line.find(ours); at != std::string::npos) {
        again += line.substr(0, at) + second + line.substr(at + std::strlen(ours)) + "\n";
      }
    }
    in.close();
    ASSERT_FALSE(again.empty()) << name;
    std::ofstream(path, std::ios::trunc) << lines << again;
  }
  PutBackDeviceSet(mine);
  const uint64_t third = generation ^ 0x00FF00FF00000000ull;
  DeviceGeneration(third);

  Lines().clear();
  m_session.SetStatusText("");
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  EXPECT_TRUE(HasLineContaining("none is taken for its mailbox"));
  EXPECT_EQ(DeviceGeneration(), third);
  EXPECT_TRUE(HasLineContaining("Sent by an earlier run"));
  EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, mail), 1);
  EXPECT_EQ(Copies(m_jane, gw::FOLDER_SENT_ITEMS, mail), 1);
  gw::ItemRow note;
  ASSERT_TRUE(m_po->GetItemRow(row, note));
  EXPECT_EQ(std::get<std::string>(note[gw::ItemField::Subject]), "Plan, rewritten later on the copy");
  ASSERT_TRUE(m_po->GetItemRow(taskRow, task));
  EXPECT_EQ(std::get<std::string>(task[gw::ItemField::Subject]), "Task, edited on the handheld");
  EXPECT_EQ(std::get<int64_t>(task[gw::ItemField::Completed]), 1);
  const std::vector<std::string> subjects = DeviceSubjects();
  EXPECT_EQ(std::count(subjects.begin(), subjects.end(), mail), 1);
  EXPECT_EQ(std::count(subjects.begin(), subjects.end(), "Plan, rewritten later on the copy"), 1);
  EXPECT_EQ(std::count(subjects.begin(), subjects.end(), "Task, edited on the handheld"), 1);
}

// An earlier build's mailbox holds no generation. The first docking after
// the upgrade gives it one on the handheld before it makes anything, so a
// docking cut off after the mail went out, and then a journal lost, leave
// the next docking the key to find it by: the mail goes out once.
TEST_F(SyncDriverTest, AnEarlierBuildsMailboxKeepsTheGenerationItsFirstDockingGaveItWhateverHappensToTheJournal) {
  gw::User bob;
  ASSERT_TRUE(m_po->FindUser("bsmith", bob));
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  DeviceGeneration(0);
  const std::string subject = "Written before the upgrade";
  AppendHandheldMail("ZV.2FC: 1 :91", subject, "One");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(DockingCutOffBeforeTheSearch(), 1);
  ASSERT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, subject), 1);
  EXPECT_TRUE(HasLineContaining("The handheld's mailbox is given the generation"));
  const uint64_t given = DeviceGeneration();
  EXPECT_NE(given, 0u) << "the generation is on the handheld although the docking was cut off";
  std::filesystem::remove(DesktopHostPath(m_userDirectory + "ZVMade.lst"));

  Lines().clear();
  m_session.SetStatusText("");
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  EXPECT_TRUE(HasLineContaining("Sent by an earlier run"));
  EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, subject), 1);
  EXPECT_EQ(Copies(m_jane, gw::FOLDER_SENT_ITEMS, subject), 1);
  EXPECT_EQ(DeviceGeneration(), given);
  const std::vector<std::string> subjects = DeviceSubjects();
  EXPECT_EQ(std::count(subjects.begin(), subjects.end(), subject), 1);
}

// Once sent, a mail written on the handheld is an item like any other:
// renamed, read and moved in pdaclient, it changes on the handheld (the
// search takes sent items: the console's outgoing items are on); marked
// unread on the handheld, it changes in pdaclient. So whichever docking sent
// it: one undisturbed, one cut off (the next found it by its key), and one
// whose key an earlier build left as "part".
TEST_F(SyncDriverTest, ASentMailChangesLikeAnyItemOnBothSides) {
  m_session.m_bItemsOutgoingGW = 1;
  gw::Folder root;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_ROOT, root));
  gw::Folder kept;
  ASSERT_TRUE(m_po->GetFolder(m_po->AddFolder(m_jane, root.id, "Kept", gw::FOLDER_USER), kept));
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  const uint64_t generation = DeviceGeneration();
  struct Case {
    const char* subject;
    bool cutOff;
    bool earlierKey;
    bool move;
  };
  const Case cases[] = {
      {"Sent at once", false, false, true},
      {"Sent by a docking cut off", true, false, false},
      {"Sent under an earlier build's key", true, true, true},
  };
  int localId = 100;
  std::map<std::string, int64_t> rows;  // subject -> the sent item's row
  for (const Case& c : cases) {
    const std::string id = "ZV.2FC: 1 :" + std::to_string(++localId);
    AppendHandheldMail(id, c.subject, "Body");
    ASSERT_FALSE(HasFatalFailure());
    if (c.cutOff) {
      EXPECT_EQ(DockingCutOffBeforeTheSearch(), 1);
    } else {
      ASSERT_EQ(Docking(), 0) << m_session.GetStatusText();
    }
    const gw::ItemRow sent = JanesItem(gw::FOLDER_SENT_ITEMS, c.subject);
    ASSERT_NE(sent.id, 0) << c.subject;
    if (c.earlierKey) {
      char key[128];
      std::snprintf(key, sizeof key, "%s/%016llX/part/%s", m_deviceId.c_str(), static_cast<unsigned long long>(generation),
                    id.c_str());
      ASSERT_TRUE(m_po->SetItemField(sent.id, gw::ItemField::MadeKey, std::string(key)));
    }
    rows[c.subject] = sent.id;
  }
  m_session.SetStatusText("");
  ASSERT_EQ(Docking(), 0) << m_session.GetStatusText();

  // Renamed, read and (some) moved in pdaclient.
  for (const Case& c : cases) {
    const int64_t row = rows[c.subject];
    ASSERT_TRUE(m_po->SetItemField(row, gw::ItemField::Subject, std::string(c.subject) + ", renamed"));
    ASSERT_TRUE(m_po->SetItemField(row, gw::ItemField::Opened, int64_t{1}));
    if (!c.move) continue;
    platform::sqlite::OpenError error;
    auto other = platform::sqlite::Database::Open(m_po->HostPath(), platform::sqlite::Create::No, error);
    ASSERT_NE(other, nullptr) << error.text;
    ASSERT_EQ(other->exec(("UPDATE items SET folder = " + std::to_string(kept.id) + " WHERE id = " + std::to_string(row)).c_str()),
              SQLITE_OK);
    other.reset();
    ASSERT_TRUE(m_po->TouchItem(row));
  }
  m_session.SetStatusText("");
  ASSERT_EQ(Docking(), 0) << m_session.GetStatusText();
  gw::Folder sentItems;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_SENT_ITEMS, sentItems));
  std::map<std::string, CItemRecord> records = deviceRecords();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    gw::Item item;
    ASSERT_TRUE(m_po->GetItemBasics(rows[c.subject], item));
    const auto record = records.find(item.itemId);
    ASSERT_NE(record, records.end());
    EXPECT_EQ(WideToAnsi(record->second.m_strSubject), std::string(c.subject) + ", renamed");
    EXPECT_NE(record->second.m_dwStatus & ITEM_STATUS_READ, 0u);
    EXPECT_EQ(WideToAnsi(record->second.m_strFolderKey), c.move ? kept.folderId : sentItems.folderId);
    EXPECT_EQ(DeviceItemIds()[item.itemId], 1);
  }

  // Marked unread on the handheld.
  for (const Case& c : cases) {
    gw::Item item;
    ASSERT_TRUE(m_po->GetItemBasics(rows[c.subject], item));
    ChangeOnHandheld(item.itemId, [](CItemRecord& record) { record.m_dwStatus &= ~ITEM_STATUS_READ; });
    ASSERT_FALSE(HasFatalFailure());
  }
  m_session.SetStatusText("");
  ASSERT_EQ(Docking(), 0) << m_session.GetStatusText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    EXPECT_EQ(std::get<int64_t>(m_po->GetItemField(rows[c.subject], gw::ItemField::Opened)), 0);
  }
}

// A mail sent by a docking cut off before its copy-back, then deleted in
// pdaclient before the next docking, with the journal gone: the next
// docking finds it in the trash by its key. It is not sent again, and the
// record leaves the handheld (the deletion made in pdaclient).
TEST_F(SyncDriverTest, AMailSentByACutOffDockingAndDeletedInPdaclientIsFoundInTheTrashByItsKey) {
  gw::User bob;
  ASSERT_TRUE(m_po->FindUser("bsmith", bob));
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  const std::string subject = "Sent, then deleted";
  AppendHandheldMail("ZV.2FC: 1 :111", subject, "Body");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(DockingCutOffBeforeTheSearch(), 1);
  ASSERT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, subject), 1);
  const gw::ItemRow sent = JanesItem(gw::FOLDER_SENT_ITEMS, subject);
  ASSERT_NE(sent.id, 0);
  ASSERT_TRUE(m_po->DeleteItem(sent.id));
  std::filesystem::remove(DesktopHostPath(m_userDirectory + "ZVMade.lst"));

  Lines().clear();
  m_session.SetStatusText("");
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  EXPECT_TRUE(HasLineContaining("Sent by an earlier run: " + sent.itemId));
  EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, subject), 1);
  EXPECT_EQ(Copies(m_jane, gw::FOLDER_WORK_IN_PROGRESS, subject), 0);
  EXPECT_EQ(m_po->TrashItems(m_jane), std::vector<int64_t>{sent.id});
  const std::vector<std::string> subjects = DeviceSubjects();
  EXPECT_EQ(std::count(subjects.begin(), subjects.end(), subject), 0);
}

// The issue's story: a mail written on the handheld, the docking that sends
// it cut off before its copy-back; Jane deletes the sent mail in pdaclient
// and empties her trash (the item is gone from the post office) before the
// next docking. What the journal says decides, and the mail never goes out
// a second time:
//  - the journal says it was sent: it went out and was deleted since; the
//    record leaves the handheld, the docking succeeds, and says why;
//  - the journal says only that its sending began (the docking was killed
//    between the sending and its line): nothing shows whether it went out.
//    It is not sent again; the docking fails naming the mail and what to
//    check; the record stays on the handheld as a draft, and a draft with
//    its recipients is in Work In Progress. The docking after changes
//    nothing and succeeds.
// And a sent mail Jane only moved to a folder of her own, its key gone (a
// mail sent before there were keys): the journal's line still names it.
TEST_F(SyncDriverTest, AMailSentByACutOffDockingThenDeletedInPdaclientIsNeverSentAgain) {
  gw::User bob;
  ASSERT_TRUE(m_po->FindUser("bsmith", bob));
  gw::Folder root, work;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_ROOT, root));
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_WORK_IN_PROGRESS, work));
  const int64_t kept = m_po->AddFolder(m_jane, root.id, "Kept", gw::FOLDER_USER);
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  const std::string journal = DesktopHostPath(m_userDirectory + "ZVMade.lst");
  enum class Then { Purged, Moved };
  struct Case {
    const char* subject;
    bool sendingOnly;  // the journal as a kill before its "made" line leaves it
    Then then;
  };
  const Case cases[] = {
      {"Sent, then purged", false, Then::Purged},
      {"Its sending noted, then purged", true, Then::Purged},
      {"Sent, then moved, its key gone", false, Then::Moved},
      {"Its sending noted, then moved, its key gone", true, Then::Moved},
  };
  int localId = 130;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    const std::string id = "ZV.2FC: 1 :" + std::to_string(++localId);
    AppendHandheldMail(id, c.subject, "Body");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(DockingCutOffBeforeTheSearch(), 1);
    if (c.sendingOnly) KillBeforeTheWholeLine(journal);
    ASSERT_FALSE(HasFatalFailure());
    const gw::ItemRow sent = JanesItem(gw::FOLDER_SENT_ITEMS, c.subject);
    ASSERT_NE(sent.id, 0);
    ASSERT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, c.subject), 1);
    if (c.then == Then::Purged) {
      ASSERT_TRUE(m_po->DeleteItem(sent.id));
      ASSERT_GE(m_po->EmptyTrash(m_jane), 1);
    } else {
      ASSERT_TRUE(m_po->SetItemField(sent.id, gw::ItemField::MadeKey, gw::FieldValue{}));
      platform::sqlite::OpenError error;
      auto other = platform::sqlite::Database::Open(m_po->HostPath(), platform::sqlite::Create::No, error);
      ASSERT_NE(other, nullptr) << error.text;
      ASSERT_EQ(other->exec(("UPDATE items SET folder = " + std::to_string(kept) + " WHERE id = " +
                             std::to_string(sent.id)).c_str()),
                SQLITE_OK);
    }

    Lines().clear();
    m_session.SetStatusText("");
    const bool doubt = c.then == Then::Purged && c.sendingOnly;
    EXPECT_EQ(Docking(), doubt ? 1 : 0) << m_session.GetStatusText();
    EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, c.subject), 1);
    EXPECT_FALSE(HasLineContaining("Not taken"));
    const std::map<std::string, CItemRecord> records = deviceRecords();
    const auto record = std::find_if(records.begin(), records.end(),
                                     [&](const auto& r) { return WideToAnsi(r.second.m_strSubject) == c.subject; });
    if (c.then == Then::Moved) {
      // Taken as the sent item (filed with it, or off the handheld where it
      // does not carry the folder).
      EXPECT_TRUE(HasLineContaining("Sent by an earlier run: " + sent.itemId));
      EXPECT_FALSE(HasLineContaining("deleted in pdaclient since"));
      if (record != records.end()) { EXPECT_EQ(record->first, sent.itemId); }
      EXPECT_EQ(records.count(id), 0u);
      continue;
    }
    if (!doubt) {
      EXPECT_TRUE(HasLineContaining("Removed from the handheld: the mail went out at an earlier synchronization and "
                                    "was deleted in pdaclient since: " + std::string(c.subject)));
      EXPECT_FALSE(HasLineContaining("does not carry the folder"));
      EXPECT_EQ(record, records.end());
      EXPECT_EQ(Copies(m_jane, gw::FOLDER_WORK_IN_PROGRESS, c.subject), 0);
      continue;
    }
    // Told, and kept as a draft on both sides.
    const std::string told = "Error: Not sent again: \"" + std::string(c.subject) + "\" may have gone out";
    EXPECT_TRUE(HasLineContaining(told));
    EXPECT_NE(m_session.GetStatusText().find("Not sent again: \"" + std::string(c.subject) + "\""), std::string::npos)
        << m_session.GetStatusText();
    EXPECT_NE(m_session.GetStatusText().find("ask its recipients whether it arrived"), std::string::npos);
    const gw::ItemRow draft = JanesItem(gw::FOLDER_WORK_IN_PROGRESS, c.subject);
    ASSERT_NE(draft.id, 0);
    EXPECT_EQ(std::get<int64_t>(draft[gw::ItemField::BoxType]), gw::BOX_DRAFT);
    ASSERT_EQ(m_po->Recipients(draft.id).size(), 1u);
    EXPECT_EQ(m_po->Recipients(draft.id)[0].address, "bob@example.org");
    ASSERT_NE(record, records.end());
    EXPECT_EQ(record->first, draft.itemId);
    EXPECT_EQ(record->second.m_dwBoxType, ITEM_BOX_DRAFT);
    EXPECT_EQ(record->second.m_strMessage, u"Body");
    m_session.SetStatusText("");
    Lines().clear();
    EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
    EXPECT_FALSE(HasLineContaining("Not sent again"));
    EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, c.subject), 1);
    EXPECT_EQ(Copies(m_jane, gw::FOLDER_WORK_IN_PROGRESS, c.subject), 1);
    EXPECT_EQ(DeviceItemIds()[draft.itemId], 1);
  }
}

// A note written on the handheld, made whole by a docking cut off before
// its copy-back, then deleted in pdaclient: in the trash (the desktop's
// journal lost: the key tells), or purged (the journal tells). The deletion
// made in pdaclient wins, as it does for any item the handheld holds: the
// record leaves the handheld, and no second note is made.
TEST_F(SyncDriverTest, ANoteMadeByACutOffDockingAndDeletedInPdaclientLeavesTheHandheld) {
  gw::Folder mailbox;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_MAILBOX, mailbox));
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  const std::string journal = DesktopHostPath(m_userDirectory + "ZVMade.lst");
  int localId = 150;
  for (const bool purged : {false, true}) {
    SCOPED_TRACE(purged ? "purged" : "in the trash, the journal lost");
    const std::string subject = purged ? "Idea, purged" : "Idea, in the trash";
    AppendHandheldNote("ZV.2FC: 1 :" + std::to_string(++localId), subject);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(DockingCutOffBeforeTheSearch(), 1);
    const gw::ItemRow made = JanesItem(gw::FOLDER_MAILBOX, subject);
    ASSERT_NE(made.id, 0);
    ASSERT_TRUE(m_po->DeleteItem(made.id));
    if (purged) {
      ASSERT_GE(m_po->EmptyTrash(m_jane), 1);
    } else {
      std::filesystem::remove(journal);
    }
    Lines().clear();
    m_session.SetStatusText("");
    EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
    EXPECT_TRUE(HasLineContaining("Removed from the handheld: the item an earlier synchronization made for it was "
                                  "deleted in pdaclient since: " + subject));
    const std::vector<std::string> subjects = DeviceSubjects();
    EXPECT_EQ(std::count(subjects.begin(), subjects.end(), subject), 0);
    int inMailbox = 0;
    for (const int64_t row : m_po->FolderItems(mailbox.id)) {
      inMailbox += std::get<std::string>(m_po->GetItemField(row, gw::ItemField::Subject)) == subject;
    }
    EXPECT_EQ(inMailbox, 0);
  }
}

// "Delete here, CHANGED there": a note deleted on the handheld (in the
// mailbox only, or here and in the mailbox) while its subject is changed in
// pdaclient. The docking that carries the deletion moves the item to the
// trash; cut off before the handheld has its records back, the next docking
// finds the deletion carried and writes nothing of the record into the item:
// both end as the undisturbed docking does, the edit made in pdaclient kept
// in the trash. Then pdaclient's trash is emptied after such a cut-off
// docking: the record deleted here and in the mailbox leaves the handheld.
TEST_F(SyncDriverTest, ADeletionCarriedByACutOffDockingIsNotCarriedAgainAsAnEdit) {
  struct Case {
    const char* what;
    platform::DWORD action;
    bool everywhere;  // the client's "here and in my mailbox" (status deleted on the handheld)
    bool cutOff;
    bool trashEmptied;
  };
  const Case cases[] = {
      {"in the mailbox only, undisturbed", ITEM_ACTION_DELETE_IN_MAILBOX, false, false, false},
      {"in the mailbox only, cut off", ITEM_ACTION_DELETE_IN_MAILBOX, false, true, false},
      {"here and in the mailbox, undisturbed", ITEM_ACTION_DELETE_EVERYWHERE, true, false, false},
      {"here and in the mailbox, cut off", ITEM_ACTION_DELETE_EVERYWHERE, true, true, false},
      {"here and in the mailbox, cut off, the trash emptied", ITEM_ACTION_DELETE_EVERYWHERE, true, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string subject = "Shopping list " + std::to_string(++n);
    const int64_t row = AddPosted("GW.MESSAGE.NOTE", subject, "Milk");
    NewHandheldDocked();
    ASSERT_FALSE(HasFatalFailure());
    gw::Item basics;
    ASSERT_TRUE(m_po->GetItemBasics(row, basics));
    ChangeOnHandheld(basics.itemId, [&](CItemRecord& item) {
      item.m_dwAction = c.action;
      if (c.everywhere) item.m_dwStatus |= ITEM_STATUS_DELETED_ANYWHERE;
    });
    ASSERT_FALSE(HasFatalFailure());
    WaitForTheNextSecond();
    const std::string edited = subject + ", changed in pdaclient";
    ASSERT_TRUE(m_po->SetItemField(row, gw::ItemField::Subject, edited));

    m_session.SetStatusText("");
    if (c.cutOff) {
      EXPECT_EQ(DockingCutOffBeforeTheSearch(), 1);
      ASSERT_TRUE(m_po->IsInTrash(row));
      if (c.trashEmptied) {
        ASSERT_GE(m_po->EmptyTrash(m_jane), 1);
      }
      m_session.SetStatusText("");
    }
    Lines().clear();
    EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
    EXPECT_FALSE(HasLineContaining("written into the item in the trash"));
    if (!c.trashEmptied) {
      EXPECT_TRUE(m_po->IsInTrash(row));
      EXPECT_EQ(std::get<std::string>(m_po->GetItemField(row, gw::ItemField::Subject)), edited);
    }
    // The record: kept (without its action) when deleted in the mailbox
    // only, gone when deleted here too; at the next docking it goes with
    // its item.
    const std::map<std::string, CItemRecord> records = deviceRecords();
    const auto record = records.find(basics.itemId);
    if (c.everywhere) {
      EXPECT_EQ(record, records.end());
    } else {
      ASSERT_NE(record, records.end());
      EXPECT_EQ(record->second.m_dwAction, 0u);
      EXPECT_EQ(WideToAnsi(record->second.m_strSubject), subject);
    }
    EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
    EXPECT_EQ(deviceRecords().count(basics.itemId), 0u);
    if (!c.trashEmptied) { EXPECT_EQ(std::get<std::string>(m_po->GetItemField(row, gw::ItemField::Subject)), edited); }
  }
}

// A mail and a note written on the handheld and deleted there for good (here
// and in the mailbox, the handheld's trash emptied) before any docking made
// anything of them: nothing is left to carry, and the docking takes the
// records off the handheld (they stayed for good, hidden, logged "(Empty)"
// at every docking). Nothing reaches pdaclient or Bob. A record whose local
// id a key of this mailbox names, though for another record (a handheld put
// back from a copy gave the id again), is not known to have nothing: it
// waits as ever.
TEST_F(SyncDriverTest, ARecordDeletedForGoodOnTheHandheldBeforeAnyDockingMadeAnythingOfItLeavesTheHandheld) {
  gw::User bob;
  ASSERT_TRUE(m_po->FindUser("bsmith", bob));
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  const auto deletedForGood = [](CItemRecord& item) {
    item.m_dwAction = ITEM_ACTION_DELETE_EVERYWHERE;
    item.m_dwStatus |= ITEM_STATUS_DELETED_ANYWHERE;
  };
  const auto held = [&](const std::string& id) { return deviceRecords().count(id) != 0; };
  constexpr char kGoes[] = "Never synchronized: no item of pdaclient and no line of the desktop's journals names it";

  // The id of a mail sent by a docking: its key names the id from then on.
  AppendHandheldMail("ZV.2FC: 1 :203", "Sent before the copy", "Dear Bob", 0x1111);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(Docking(), 0) << m_session.GetStatusText();

  AppendHandheldMail("ZV.2FC: 1 :201", "Written, then deleted", "Dear Bob");
  AppendHandheldNote("ZV.2FC: 1 :202", "Noted, then deleted");
  AppendHandheldMail("ZV.2FC: 1 :203", "Written under a repeated id", "Dear Bob", 0x2222);
  ASSERT_FALSE(HasFatalFailure());
  for (const char* id : {"ZV.2FC: 1 :201", "ZV.2FC: 1 :202"}) ChangeOnHandheld(id, deletedForGood);
  // (The second record under the id: the first now holds the sent item's.)
  ChangeOnHandheld("ZV.2FC: 1 :203", deletedForGood);
  ASSERT_FALSE(HasFatalFailure());

  m_session.SetStatusText("");
  Lines().clear();
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  for (const char* subject : {"Written, then deleted", "Noted, then deleted"}) {
    SCOPED_TRACE(subject);
    const auto record = std::find_if(Lines().begin(), Lines().end(), [&](const std::string& line) {
      return line.find("(Empty)") != std::string::npos && line.find(subject) != std::string::npos;
    });
    ASSERT_NE(record, Lines().end());
    ASSERT_NE(record, Lines().begin());
    EXPECT_NE((record - 1)->find(kGoes), std::string::npos) << *(record - 1);
    EXPECT_EQ(Copies(m_jane, gw::FOLDER_MAILBOX, subject) + Copies(m_jane, gw::FOLDER_WORK_IN_PROGRESS, subject) +
                  Copies(m_jane, gw::FOLDER_SENT_ITEMS, subject) + Copies(bob.id, gw::FOLDER_MAILBOX, subject),
              0);
  }
  EXPECT_FALSE(held("ZV.2FC: 1 :201"));
  EXPECT_FALSE(held("ZV.2FC: 1 :202"));
  EXPECT_TRUE(held("ZV.2FC: 1 :203"));
  EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, "Sent before the copy"), 1);
  EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, "Written under a repeated id"), 0);

  // The next docking meets none of the two again.
  Lines().clear();
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  EXPECT_FALSE(HasLineContaining("then deleted"));
}

// A mail deleted on the handheld, the docking that moves it to the trash cut
// off before the handheld has its record back, then the mail taken back out
// of the trash by the person in pdaclient: the next docking moved it into
// the trash again. The deletion a cut-off docking carried is done (its line
// in the journal of carried changes names the record's change): the mail
// stays in the Mailbox and comes back to the handheld, as after an uncut
// docking; one more docking changes nothing. Both kinds of deletion.
TEST_F(SyncDriverTest, ADeletionACutOffDockingCarriedIsDoneWhenTheMailIsTakenBackOutOfTheTrash) {
  int n = 0;
  for (const bool everywhere : {true, false}) {
    SCOPED_TRACE(everywhere ? "here and in the mailbox" : "in the mailbox only");
    const std::string subject = "Taken back " + std::to_string(++n);
    const int64_t row = AddMail(subject);
    NewHandheldDocked();
    ASSERT_FALSE(HasFatalFailure());
    gw::Item basics;
    ASSERT_TRUE(m_po->GetItemBasics(row, basics));
    ChangeOnHandheld(basics.itemId, [&](CItemRecord& item) {
      item.m_dwAction = everywhere ? ITEM_ACTION_DELETE_EVERYWHERE : ITEM_ACTION_DELETE_IN_MAILBOX;
      if (everywhere) item.m_dwStatus |= ITEM_STATUS_DELETED_ANYWHERE;
    });
    ASSERT_FALSE(HasFatalFailure());
    m_session.SetStatusText("");
    EXPECT_EQ(DockingCutOffBeforeTheSearch(), 1);
    ASSERT_TRUE(m_po->IsInTrash(row));
    ASSERT_TRUE(m_po->UndeleteItem(row));
    m_session.SetStatusText("");
    Lines().clear();
    EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
    EXPECT_TRUE(HasLineContaining("Taken back out of the trash in pdaclient"));
    EXPECT_FALSE(m_po->IsInTrash(row)) << "the deletion was carried again";
    const auto onHandheld = [&] {
      const std::map<std::string, CItemRecord> records = deviceRecords();
      const auto record = records.find(basics.itemId);
      return record != records.end() && record->second.m_dwAction == 0 &&
             (record->second.m_dwStatus & ITEM_STATUS_DELETED_ON_HANDHELD) == 0;
    };
    EXPECT_TRUE(onHandheld());
    EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
    EXPECT_FALSE(m_po->IsInTrash(row));
    EXPECT_TRUE(onHandheld());
  }
}

// The same, the mail taken back out of the trash on the handheld, with the
// client library of an earlier release registered (a desktop brought to
// this release without "postoffice install"): that library has no entry
// that takes an item out of the trash (a call of it would land on another
// function), and the engine calls none. The mail keeps its change on the
// handheld and stays in pdaclient's trash, the docking fails naming the
// library and what to run, and a mail written on the handheld goes out all
// the same, though the run meets it after the refusal (the mail was taken
// back after it was written, and the compaction reverses the order of the
// store's records); with this release's library registered again, the next
// docking takes the mail back out of the trash.
TEST_F(SyncDriverTest, AMailTakenBackOnTheHandheldWaitsForALibraryThatCanTakeItBack) {
  gw::User bob;
  ASSERT_TRUE(m_po->FindUser("bsmith", bob));
  const int64_t row = AddMail("Taken back");
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  std::string itemId;
  TrashedByACutOffDocking(row, itemId);
  ASSERT_FALSE(HasFatalFailure());
  const std::string sent = "Written on the handheld";
  AppendHandheldMail("ZV.2FC: 1 :301", sent, "Dear Bob");
  ChangeOnHandheld(itemId, [](CItemRecord& item) {
    item.m_dwAction = ITEM_ACTION_NONE;
    item.m_dwStatus &= ~ITEM_STATUS_DELETED;
  });
  ASSERT_FALSE(HasFatalFailure());
  InstallClientLibrary(EarlierClientLibraryPath());
  ASSERT_FALSE(HasFatalFailure());
  const std::string library = "pdaclient's client library " + EarlierClientLibraryPath() +
                              " is of an earlier release (library version 0, this program's 1), which lacks what "
                              "this release added to it: register this release's library by running this release's "
                              "\"postoffice install\"";
  const auto onHandheld = [&] {
    const std::map<std::string, CItemRecord> records = deviceRecords();
    const auto record = records.find(itemId);
    return record != records.end() && (record->second.m_dwStatus & ITEM_STATUS_DELETED) == 0;
  };

  m_session.SetStatusText("");
  Lines().clear();
  EXPECT_EQ(Docking(), 1);
  EXPECT_TRUE(HasLineContaining(library + ". Until then a Stop does not end a wait for pdaclient's write lock"));
  EXPECT_EQ(m_session.GetStatusText(),
            "Error: 1 change made on the handheld did not reach pdaclient and is kept there for the next "
            "synchronization: the change to the mail \"Taken back\" (pdaclient refused it: " + library + ")");
  EXPECT_TRUE(m_po->IsInTrash(row));
  EXPECT_TRUE(onHandheld());
  EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, sent), 1) << "the mail the run met after the refusal stayed behind";

  InstallClientLibrary(TestClientLibraryPath());
  ASSERT_FALSE(HasFatalFailure());
  m_session.SetStatusText("");
  Lines().clear();
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  EXPECT_FALSE(HasLineContaining("earlier release"));
  EXPECT_FALSE(m_po->IsInTrash(row));
  EXPECT_TRUE(onHandheld());
  EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, sent), 1);
}

// A mail read on the handheld, the docking that carries the read mark cut
// off before the handheld has its record back (the journal of carried
// changes names the write), then the mail deleted on the handheld: the
// deletion is a change of its own, which the next docking carries (taken
// for the change an earlier docking carried, by the item's id alone, it
// never reached pdaclient and the mail left the handheld).
TEST_F(SyncDriverTest, ADeletionAfterAChangeACutOffDockingCarriedIsCarried) {
  const std::string subject = "Read, then deleted";
  const int64_t row = AddMail(subject);
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  gw::Item basics;
  ASSERT_TRUE(m_po->GetItemBasics(row, basics));
  ChangeOnHandheld(basics.itemId, [](CItemRecord& item) { item.m_dwStatus |= ITEM_STATUS_READ; });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(DockingCutOffBeforeTheSearch(), 1);
  ASSERT_NE(ReadHostFile(DesktopHostPath(m_userDirectory + "ZVCarry.lst")).find(basics.itemId), std::string::npos);
  DeleteEverywhereOnHandheld(basics.itemId);
  ASSERT_FALSE(HasFatalFailure());
  m_session.SetStatusText("");
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  EXPECT_TRUE(m_po->IsInTrash(row)) << "the deletion did not reach pdaclient";
  EXPECT_EQ(deviceRecords().count(basics.itemId), 0u);
}

// A mail written on the handheld and a mail deleted there; the docking that
// sends the one and carries the other's deletion is cut off by an undock
// before its copy-back; the person takes the deleted mail back out of the
// trash at the desk (the journal of carried changes without the deletion's
// line, as a kill between the deletion's commit and its line leaves it) or,
// every other row, out of the handheld's own trash, where the handheld
// still shows it; then the handheld's settings file is as it was, cut to
// half, emptied, its first byte changed, one bit of its generation flipped,
// or gone. The dockings after it never send the mail again and leave it
// once on each side, and the mail taken back out of the trash stays where
// the person put it, in its folder on both sides. (A settings file made
// anew named another mailbox: the mail went out twice; the deletion's line
// lost, the deletion was carried again; the mail taken back on the handheld
// stayed in the trash and left the handheld.) The docking check's table
// does the same with the agent killed at each point of the merge's writes
// (DockingFaults/CutOffThenSettings).
TEST_F(SyncDriverTest, WhatACutOffDockingDidIsDoneOnceWhateverBecomesOfTheSettingsFile) {
  gw::User bob;
  ASSERT_TRUE(m_po->FindUser("bsmith", bob));
  const std::string settings = m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/User01.db");
  int n = 0;
  for (const SettingsDamage damage : kSettingsDamages) {
    const bool atDesk = n % 2 == 0;
    ++n;
    SCOPED_TRACE(std::string(NameOf(damage)) + (atDesk ? ", taken back at the desk" : ", taken back on the handheld"));
    const std::string sent = "To Bob " + std::to_string(n);
    const std::string kept = "Taken back " + std::to_string(n);
    const int64_t row = AddMail(kept);
    NewHandheldDocked();
    ASSERT_FALSE(HasFatalFailure());
    gw::Item basics;
    ASSERT_TRUE(m_po->GetItemBasics(row, basics));
    AppendHandheldMail("ZV.2FC: 1 :" + std::to_string(200 + n), sent, "Body of " + sent);
    DeleteEverywhereOnHandheld(basics.itemId);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(DockingCutOffBeforeTheSearch(), 1);
    ASSERT_TRUE(m_po->IsInTrash(row));
    ASSERT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, sent), 1);
    if (atDesk) {
      const std::string journal = DesktopHostPath(m_userDirectory + "ZVCarry.lst");
      std::string lines;
      {
        std::ifstream in(journal);
        for (std::string line; std::getline(in, line);) {
          if (line.find(basics.itemId) == std::string::npos) lines += line + "\n";
        }
      }
      std::ofstream(journal, std::ios::trunc) << lines;
      ASSERT_TRUE(m_po->UndeleteItem(row));
    } else {
      ChangeOnHandheld(basics.itemId, [](CItemRecord& item) {
        item.m_dwAction = ITEM_ACTION_NONE;
        item.m_dwStatus &= ~ITEM_STATUS_DELETED;
      });
      ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(DamageSettingsFile(settings, damage));

    m_session.SetStatusText("");
    Docking();
    EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, sent), 1);
    EXPECT_EQ(Copies(m_jane, gw::FOLDER_SENT_ITEMS, sent), 1);
    EXPECT_FALSE(m_po->IsInTrash(row));
    m_session.SetStatusText("");
    EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
    EXPECT_EQ(Copies(bob.id, gw::FOLDER_MAILBOX, sent), 1);
    EXPECT_EQ(Copies(m_jane, gw::FOLDER_SENT_ITEMS, sent), 1);
    EXPECT_EQ(JanesItem(gw::FOLDER_MAILBOX, kept).id, row) << "the mail taken back is not in the Mailbox";
    const std::vector<std::string> subjects = DeviceSubjects();
    EXPECT_EQ(std::count(subjects.begin(), subjects.end(), sent), 1);
    EXPECT_EQ(std::count(subjects.begin(), subjects.end(), kept), 1);
    const std::map<std::string, CItemRecord> records = deviceRecords();
    const auto record = records.find(basics.itemId);
    EXPECT_TRUE(record != records.end() && (record->second.m_dwStatus & ITEM_STATUS_DELETED) == 0 &&
                record->second.m_dwAction == 0)
        << "the handheld does not hold the mail taken back as a mail of its folder";
  }
}

// Jane's two handhelds hold one mail. She deletes it on the first ("here
// and in my mailbox"), whose docking moves it to the trash, its note naming
// that handheld, and is cut off before its copy-back; then she reads the
// mail on the second, which docks. The mail in the trash is the first
// handheld's deletion, not the second one's own earlier write: it stays in
// the trash and leaves the second handheld, as any mail deleted in
// pdaclient does. (Taken for the second handheld's deletion, the read mark
// took the mail back out of the trash.)
TEST_F(SyncDriverTest, AnotherHandheldsCarriedDeletionIsADeletionInPdaclient) {
  const int64_t row = AddMail("Deleted on the first handheld");
  NewHandheldDocked();  // the second handheld
  ASSERT_FALSE(HasFatalFailure());
  const std::string second = m_machines.device() + "-second";
  std::filesystem::rename(m_machines.device(), second);
  CreateDevice();
  ASSERT_FALSE(HasFatalFailure());
  std::filesystem::create_directories(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser"));
  NewHandheldDocked();  // the first
  ASSERT_FALSE(HasFatalFailure());
  const std::string firstDevice = m_deviceId;
  std::string itemId;
  TrashedByACutOffDocking(row, itemId);
  ASSERT_FALSE(HasFatalFailure());

  std::filesystem::remove_all(m_machines.device());
  std::filesystem::rename(second, m_machines.device());
  ChangeOnHandheld(itemId, [](CItemRecord& item) { item.m_dwStatus |= ITEM_STATUS_READ; });
  ASSERT_FALSE(HasFatalFailure());
  Lines().clear();
  m_session.SetStatusText("");
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  ASSERT_NE(m_deviceId, firstDevice);
  EXPECT_FALSE(HasLineContaining("Taken back out of the trash on the handheld"));
  EXPECT_TRUE(m_po->IsInTrash(row)) << "the other handheld's deletion was undone";
  EXPECT_EQ(deviceRecords().count(itemId), 0u);
}

// A mail an earlier build sent for the handheld is its sent item in Sent
// Items, while that build left the record in the Mailbox: the first docking
// files it where every sent mail goes, and the next finds nothing to do.
TEST_F(SyncDriverTest, AMailAnEarlierBuildSentAndLeftInTheMailboxIsFiledWithItsSentItem) {
  NewHandheldDocked();
  ASSERT_FALSE(HasFatalFailure());
  const std::string subject = "Sent by an earlier build";
  AppendHandheldMail("ZV.2FC: 1 :121", subject, "Body");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(Docking(), 0) << m_session.GetStatusText();
  const gw::ItemRow sent = JanesItem(gw::FOLDER_SENT_ITEMS, subject);
  ASSERT_NE(sent.id, 0);
  gw::Folder mailbox, sentItems;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_MAILBOX, mailbox));
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_SENT_ITEMS, sentItems));
  // As the earlier build stored it: in the Mailbox, with the engine's marks.
  {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
    bool moved = false;
    for (platform::DWORD entry = 0; entry < db.GetPrimaryIndex()->GetCount() && !moved; ++entry) {
      CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1);
      if (db.GetPrimaryIndex()->IsTombstone(entry) != 0 || db.GetPrimaryIndex()->ReadItemAt(entry, &item, ITEM_IO_WHOLE) != 0 ||
          WideToAnsi(item.m_strItemId) != sent.itemId) {
        continue;
      }
      const platform::DWORD old = item.m_dwPosition;
      item.m_strFolderKey = AnsiToWide(mailbox.folderId);
      const COleDateTime modified = *item.m_dtModified;
      ASSERT_GE(db.GetMessageStore()->Append(&item, 1, &modified), 0);
      ASSERT_EQ(db.GetPrimaryIndex()->DeleteByPosition(old), 0);
      moved = true;
    }
    db.Close();
    ASSERT_TRUE(moved);
  }
  ASSERT_EQ(WideToAnsi(deviceRecords().at(sent.itemId).m_strFolderKey), mailbox.folderId);
  ASSERT_FALSE(deviceRecords().at(sent.itemId).ChangedSinceSynchronized());

  Lines().clear();
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  EXPECT_TRUE(HasLineContaining("Filed as every sent mail is: " + subject));
  EXPECT_EQ(WideToAnsi(deviceRecords().at(sent.itemId).m_strFolderKey), sentItems.folderId);
  EXPECT_EQ(DeviceItemIds()[sent.itemId], 1);
  Lines().clear();
  EXPECT_EQ(Docking(), 0) << m_session.GetStatusText();
  EXPECT_FALSE(HasLineContaining("Filed as every sent mail is"));
}
