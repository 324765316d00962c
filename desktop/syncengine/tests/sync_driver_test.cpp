// The Sync driver over real machines: the order of its steps, what it
// reports to the status list, the failures and stops that end a run and
// the clean-up by how far it got.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "deskfoundation/text_utils.h"
#include "engine_fixture.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "platform/gwapi.h"
#include "platform/text.h"
#include "platform/testing/qt_app.h"
#include "mailboxdb/user_store.h"
#include "syncengine/message_sync.h"

namespace gw = platform::gw;
using platform::COleDateTime;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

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

  std::vector<std::string> DeviceSubjects() {
    std::vector<std::string> subjects;
    CMailboxDatabase db;
    EXPECT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
    for (platform::DWORD entry = 0; entry < db.GetPrimaryIndex()->GetCount(); ++entry) {
      CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1);
      if (db.GetPrimaryIndex()->ReadItemAt(entry, &item, ITEM_IO_WHOLE) == 0) {
        subjects.push_back(WideToAnsi(item.m_strSubject));
      }
    }
    db.Close();
    std::sort(subjects.begin(), subjects.end());
    return subjects;
  }

  int64_t m_jane = 0;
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
  // The handheld's folder block is damaged: its head names another kind.
  platform::DWORD folderBlock = 0;
  {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
    ASSERT_EQ(db.GetUserStore()->CreateDefaultFolders(), 0);
    ASSERT_EQ(db.GetUserStore()->WriteFolderTree(), 0);
    folderBlock = db.GetSettings()->GetBlockOffset(USER_BLOCK_FOLDERS);
    db.Close();
  }
  ASSERT_NE(folderBlock, 0u);
  const std::string userStore = m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/User01.db");
  std::string bytes = ReadHostFile(userStore);
  ASSERT_GT(bytes.size(), folderBlock);
  bytes[folderBlock] = '\x63';
  WriteHostFile(userStore, bytes);
  const auto before = DeviceSet();
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  Messages().clear();
  EXPECT_EQ(m_app->SyncMain(&m_session), 1);
  EXPECT_TRUE(HasLineContaining("Error: The mail synchronization failed: Get Device Folders"));
  EXPECT_EQ(m_session.GetStatusText(), "Error: The mail synchronization failed: Get Device Folders");
  EXPECT_EQ(trailingNotDonePairs(StatusReports()), 4u);
  EXPECT_FALSE(HasLineContaining("Put Device Messages"));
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

TEST_F(SyncDriverTest, DeletingTheHandheldDataSkipsTheMergeAndClearsTheOption) {
  AddMail("a mail");
  MakeDeviceDatabase(2);
  // A file of the set already missing does not keep the others.
  std::filesystem::remove(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/01{02}.idx"));
  m_session.m_bDeleteDBGW = 1;
  DockAndStart();
  ASSERT_FALSE(HasFatalFailure());
  Messages().clear();
  EXPECT_EQ(m_app->SyncMain(&m_session), 0);
  EXPECT_EQ(m_session.m_bDeleteDBGW, 0);
  EXPECT_TRUE(DeviceSet().empty());
  EXPECT_FALSE(HasLineContaining("Open Databases"));
  EXPECT_EQ(trailingNotDonePairs(StatusReports()), 5u);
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
    if (now != before) EXPECT_EQ(DeviceSubjects(), all) << "step " << step;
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
    if (undocked && subjects.empty()) EXPECT_EQ(result, 1) << "after " << after;
    EXPECT_TRUE(subjects.empty() || subjects == all) << "after " << after << ": " << subjects.size();
    if (!undocked) break;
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
    std::vector<platform::DWORD> positions;
    {
      CMailboxDatabase db;
      ASSERT_EQ(db.Open(std::u16string(kDeviceMailboxW)), 0);
      CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1);
      item.m_strItemId = platform::Utf8ToUtf16(std::string("ZV.2FC: 1 :") + (c.cut ? "2" : "1"));
      item.m_strSubject = platform::Utf8ToUtf16(std::string("Written on the handheld ") + c.name);
      item.m_dwBoxType = ITEM_BOX_POSTED;
      item.m_dwStatus |= ITEM_STATUS_POSTED | ITEM_STATUS_MADE_ON_HANDHELD;
      ASSERT_GE(db.GetMessageStore()->Append(&item, 1), 0);
      for (platform::DWORD entry = 0; entry < db.GetPrimaryIndex()->GetCount(); ++entry) {
        positions.push_back(db.GetPrimaryIndex()->GetEntry(entry) & ~INDEX_TOMBSTONE);
      }
      db.Close();
    }
    std::sort(positions.begin(), positions.end());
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
