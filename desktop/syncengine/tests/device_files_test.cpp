// The handheld's mailbox files copied in and back over a real docking link.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/file_set_commit.h"
#include "mailboxdb/mailbox_database.h"
#include "platform/text.h"
#include "platform/testing/qt_app.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

constexpr const char* kWork = "C:\\Temp\\Work\\";
const std::string kDeviceFolder = "Program Files/Varnholt/pdaclient/ofuser/";

class DeviceFilesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (HasFatalFailure()) return;
    CreateDevice(CreateOptions(), InstallLibraries());
    if (HasFatalFailure()) return;
    MakeDeviceDatabase(3);
    DockAndStart();
    if (HasFatalFailure()) return;
    m_app->SetDeviceMailboxDirectory(kDeviceMailbox);
    m_app->SetWorkingDirectory(kWork);
    Messages().clear();
  }
  virtual std::vector<std::string> CreateOptions() const { return {}; }
  virtual bool InstallLibraries() const { return false; }

  std::string WorkFile(const std::string& name) const { return ReadHostFile(DesktopHostPath(kWork + name)); }
  bool WorkHas(const std::string& name) const { return HostFileExists(DesktopHostPath(kWork + name)); }
  std::string DevicePath(const std::string& name) const { return m_machines.DeviceHostPath(kDeviceFolder + name); }
  std::vector<platform::UINT> Codes() const {
    std::vector<platform::UINT> codes;
    for (const ReportedMessage& m : Messages()) codes.push_back(m.code);
    return codes;
  }
  size_t Count(platform::UINT code) const {
    const std::vector<platform::UINT> codes = Codes();
    return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
  }
};

TEST_F(DeviceFilesTest, TheSevenDatabaseFilesAreCopiedInWhole) {
  EXPECT_EQ(m_app->ReadDeviceDatabases(kWork), 0);
  for (const auto& [name, bytes] : DeviceSet()) {
    SCOPED_TRACE(name);
    if (name == "Idx01.db") {
      EXPECT_FALSE(WorkHas(name)) << "the Today index is not read";
    } else {
      EXPECT_EQ(WorkFile(name), bytes);
    }
  }
  EXPECT_EQ(Count(WM_SYNC_PROGRESS_STEP), 8u);
  EXPECT_EQ(Codes().back(), WM_SYNC_HIDE_PROGRESS);
  EXPECT_TRUE(HasLine("0  Device Database Directory: \\Program Files\\Varnholt\\pdaclient\\ofuser"));
}

TEST_F(DeviceFilesTest, AMissingFileIsMadeNewWhileTheOthersAreStillCopied) {
  std::filesystem::remove(DevicePath("User01.db"));
  std::filesystem::remove(DevicePath("01{02}.idx"));
  EXPECT_EQ(m_app->ReadDeviceDatabases(kWork), 2);
  EXPECT_EQ(WorkFile("Msg01.db"), ReadHostFile(DevicePath("Msg01.db")));
  EXPECT_EQ(WorkFile("01{04}.idx"), ReadHostFile(DevicePath("01{04}.idx")));
  EXPECT_FALSE(WorkHas("User01.db"));
  const auto created = std::count(Lines().begin(), Lines().end(), "0    Device Database Not Found - Create");
  EXPECT_EQ(created, 2);
}

// Without the message store the others are still copied: what they show of
// the mailbox (records, an earlier docking) decides whether the store is
// lost or the handheld new (SalvageWorkingStore).
TEST_F(DeviceFilesTest, WithoutTheMessageStoreTheOthersAreStillCopied) {
  std::filesystem::remove(DevicePath("Msg01.db"));
  EXPECT_EQ(m_app->ReadDeviceDatabases(kWork), 2);
  EXPECT_FALSE(WorkHas("Msg01.db"));
  for (const auto& [name, bytes] : DeviceSet()) {
    if (name != "Idx01.db") {
      EXPECT_EQ(WorkFile(name), bytes) << name;
    }
  }
}

// Without the store, what the other files show decides: a handheld whose
// client made its files and never held a record is new, and its working copy
// is made new, as at every first docking; one whose index files name records
// lost its store, which the run says (its index files go, its settings stay).
TEST_F(DeviceFilesTest, WithoutTheMessageStoreANewHandheldIsMadeNewAndAUsedOnesStoreIsLost) {
  for (const bool used : {false, true}) {
    SCOPED_TRACE(used ? "used" : "new");
    std::filesystem::remove_all(DesktopHostPath(kWork));
    for (const auto& [name, bytes] : DeviceSet()) std::filesystem::remove(DevicePath(name));
    MakeDeviceDatabase(used ? 3 : 0);
    std::filesystem::remove(DevicePath("Msg01.db"));
    ASSERT_EQ(m_app->ReadDeviceDatabases(kWork), 2);
    std::string line;
    EXPECT_EQ(m_app->SalvageWorkingStore(kWork, line),
              used ? CSyncEngineApp::STORE_DAMAGED : CSyncEngineApp::STORE_SOUND);
    EXPECT_EQ(line, used ? "Error: The handheld's mailbox file \\Program Files\\Varnholt\\pdaclient\\ofuser\\Msg01.db "
                           "is missing: pdaclient's items come back to the handheld, and what was written on the "
                           "handheld since the last docking could not be read"
                         : "");
    EXPECT_EQ(WorkHas("User01.db"), used);
    EXPECT_FALSE(WorkHas("01{00}.idx"));
    m_app->ReleaseDeviceDatabases();
  }
}

// Each of the mailbox's files alone shows that it was used: index files that
// count entries, a store with records behind its header, settings that name
// a last synchronization. What the others show, or a file that is missing,
// takes nothing away from it.
TEST_F(DeviceFilesTest, AnyOneFileOfTheMailboxShowsItWasUsed) {
  struct Case {
    const char* name;
    int items;
    bool lastSync;             // the settings name a last synchronization
    bool withoutStore;         // the working copy's store removed
    bool indexesCountNothing;  // the working copy's index files emptied to a count of 0
    bool used;
  };
  const Case cases[] = {
      {"a new handheld's files", 0, false, false, false, false},
      {"a new handheld without its store", 0, false, true, false, false},
      {"index files alone", 3, false, true, false, true},
      {"the store alone", 1, false, false, true, true},
      {"the settings alone", 0, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(DesktopHostPath(kWork));
    for (const auto& [name, bytes] : DeviceSet()) std::filesystem::remove(DevicePath(name));
    MakeDeviceDatabase(c.items);
    if (c.lastSync) {
      CMailboxDatabase database;
      ASSERT_EQ(database.Open(std::u16string(kDeviceMailboxW)), 0);
      database.GetSettings()->m_dtLastSync = platform::COleDateTime::GetCurrentTime();
      database.GetSettings()->m_bChanged = true;
      database.Close();
    }
    ASSERT_EQ(m_app->ReadDeviceDatabases(kWork), 0);
    if (c.withoutStore) std::filesystem::remove(DesktopHostPath(std::string(kWork) + "Msg01.db"));
    if (c.indexesCountNothing) {
      for (const char* index : {"01{00}.idx", "01{01}.idx", "01{02}.idx", "01{03}.idx", "01{04}.idx"}) {
        WriteHostFile(DesktopHostPath(std::string(kWork) + index), std::string(4, '\0'));
      }
    }
    EXPECT_EQ(CSyncEngineApp::MailboxShowsEarlierUse(kWork), c.used);
    m_app->ReleaseDeviceDatabases();
  }
}

// A file of the set longer than a handheld's database can be (here a sparse
// store one byte over the bound) is refused before anything is read, with
// its length and the bound in the step's line.
TEST_F(DeviceFilesTest, ADatabaseFileLargerThanAHandheldHoldsIsNotRead) {
  std::filesystem::resize_file(DevicePath("Msg01.db"), CSyncEngineApp::kMaxDeviceDatabaseBytes + 1);
  std::string cause;
  EXPECT_EQ(m_app->ReadDeviceDatabases(kWork, &cause), 1);
  EXPECT_EQ(cause, "Error: The handheld's database file Msg01.db is 268435457 bytes long, more than a handheld's "
                   "database can be (268435456 bytes): it is not read");
  for (const auto& [name, bytes] : DeviceSet()) EXPECT_FALSE(WorkHas(name)) << name;
}

TEST_F(DeviceFilesTest, AResetMarkerFailsOneReadAndIsGone) {
  WriteHostFile(DevicePath("default.ini"), "[reset]");
  EXPECT_EQ(m_app->ReadDeviceDatabases(kWork), 1);
  EXPECT_FALSE(HostFileExists(DevicePath("default.ini")));
  EXPECT_FALSE(WorkHas("Msg01.db"));
  EXPECT_EQ(m_app->ReadDeviceDatabases(kWork), 0);
  EXPECT_TRUE(WorkHas("Msg01.db"));
}

TEST_F(DeviceFilesTest, AStopBeforeTheReadReadsNothing) {
  m_shared.SetStopFlag(m_shared.GetInstance(), 1);
  EXPECT_EQ(m_app->ReadDeviceDatabases(kWork), 1);
  EXPECT_EQ(m_session.m_nStatus, SYNC_ERROR_CANCELLED);
  EXPECT_FALSE(WorkHas("Msg01.db"));
  EXPECT_EQ(Codes(), std::vector<platform::UINT>{WM_SYNC_HIDE_PROGRESS});
}

TEST_F(DeviceFilesTest, AStopAfterEachFileEndsTheReadThere) {
  const auto set = DeviceSet();
  for (int stopAfter = 1; stopAfter <= 7; ++stopAfter) {
    SCOPED_TRACE("stop after " + std::to_string(stopAfter) + " files");
    std::filesystem::remove_all(DesktopHostPath(kWork));
    m_shared.SetStopFlag(m_shared.GetInstance(), 0);
    m_session.m_nStatus = 0;
    StopAfterProgressSteps() = stopAfter;
    Messages().clear();
    EXPECT_EQ(m_app->ReadDeviceDatabases(kWork), 1);
    EXPECT_EQ(m_session.m_nStatus, SYNC_ERROR_CANCELLED);
    EXPECT_EQ(Count(WM_SYNC_PROGRESS_STEP), static_cast<size_t>(stopAfter));
    EXPECT_EQ(Codes().back(), WM_SYNC_HIDE_PROGRESS);
    for (size_t i = 0; i < set.size(); ++i) {
      EXPECT_EQ(WorkHas(set[i].first), i < static_cast<size_t>(stopAfter) && set[i].first != "Idx01.db")
          << set[i].first;
    }
    EXPECT_EQ(DeviceSet(), set) << "reading leaves the handheld's files as they were";
  }
}

TEST_F(DeviceFilesTest, ACopyBackCutOffBetweenItsRenamesIsCompletedBeforeTheRead) {
  // What a copy-back that lost the link after its second rename left.
  const std::vector<std::u16string> names = DatabaseFileSetNames(1);
  for (const std::u16string& name : names) {
    const std::string file = platform::Utf16ToUtf8(name);
    WriteHostFile(DevicePath(file + ".zvnew"), "new " + file);
  }
  std::vector<uint8_t> list = EncodeFileSetList(names);
  WriteHostFile(DevicePath("ZVFileSet.lst"), std::string(list.begin(), list.end()));
  for (size_t i = 0; i < 2; ++i) {
    const std::string file = platform::Utf16ToUtf8(names[i]);
    std::filesystem::remove(DevicePath(file));
    std::filesystem::rename(DevicePath(file + ".zvnew"), DevicePath(file));
  }
  EXPECT_EQ(m_app->ReadDeviceDatabases(kWork), 0);
  EXPECT_EQ(WorkFile("Msg01.db"), "new Msg01.db");
  EXPECT_EQ(WorkFile("01{00}.idx"), "new 01{00}.idx");
  EXPECT_EQ(ReadHostFile(DevicePath("Idx01.db")), "new Idx01.db");
  EXPECT_FALSE(HostFileExists(DevicePath("ZVFileSet.lst")));
  EXPECT_FALSE(HostFileExists(DevicePath("Msg01.db.zvnew")));
}

TEST_F(DeviceFilesTest, NewCopiesOfACopyBackCutOffBeforeItsRenamesGoAndTheOldSetIsRead) {
  const std::string old = ReadHostFile(DevicePath("Msg01.db"));
  WriteHostFile(DevicePath("Msg01.db.zvnew"), "half a new store");
  EXPECT_EQ(m_app->ReadDeviceDatabases(kWork), 0);
  EXPECT_EQ(WorkFile("Msg01.db"), old);
  EXPECT_FALSE(HostFileExists(DevicePath("Msg01.db.zvnew")));
}

TEST_F(DeviceFilesTest, AHandheldFileThatWillNotGoIsTriedThreeTimes) {
  // A folder in the file's place cannot be deleted.
  std::filesystem::create_directories(DevicePath("stuck.db"));
  EXPECT_EQ(m_app->DeleteDeviceFile("\\Program Files\\Varnholt\\pdaclient\\ofuser\\stuck.db"), 1);
  WriteHostFile(DevicePath("gone.db"), "x");
  EXPECT_EQ(m_app->DeleteDeviceFile("\\Program Files\\Varnholt\\pdaclient\\ofuser\\gone.db"), 0);
  EXPECT_FALSE(HostFileExists(DevicePath("gone.db")));
}

}  // namespace
