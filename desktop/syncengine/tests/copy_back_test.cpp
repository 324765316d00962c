// The working copy going back to the handheld as one set, with the handheld's
// remote-call libraries installed: the client closed first, stops, missing
// files, a link pulled in the middle of the copy and between the renames.
// Also the handheld's facts, the deletion of its files and the contacts
// transfer files.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "deskfoundation/device_files.h"
#include "deskfoundation/rapi_binding.h"
#include "deskfoundation/registry_helpers.h"
#include "engine_fixture.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/database_lock.h"
#include "mailboxdb/file_set_commit.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/testing/programs.h"
#include "platform/testing/qt_app.h"
#include "platform/wait.h"
#include "platform/window_directory.h"
#include "transferfiles/transfer_file.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

constexpr const char* kWork = "C:\\Temp\\Work\\";
const std::string kDeviceFolder = "Program Files/Varnholt/pdaclient/ofuser/";

using FileSet = std::vector<std::pair<std::string, std::string>>;

// Whether a program of the handheld could take the mailbox writer lock now,
// as the Today rebuild asks (no wait). The lock is owned by a thread, so a
// thread of its own asks.
bool WriterLockFree() {
  bool free = false;
  std::thread([&] {
    CMailboxWriterLock lock;
    free = lock.Acquire(0);
  }).join();
  return free;
}

// Waits until a handheld program could take the writer lock (10 s at most):
// the handheld gives up a lock held over the link when the connection ends,
// a moment after the desktop has seen the link go.
bool WriterLockFreedInTime() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!WriterLockFree()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Waits (10 s at most) until the docked handheld's server is asked for the
// writer lock, which a handheld program holds: the server has a handle to
// the lock's file only while a desktop's request for it waits (or holds it).
bool HandheldAskedForWriterLock(const DockedMachines& machines) {
  std::error_code error;
  const std::filesystem::path lock =
      std::filesystem::canonical(machines.device() + "/run/mutex-" + platform::Utf16ToUtf8(kMailboxWriterLockName), error);
  const std::string handles = "/proc/" + std::to_string(machines.ServerPid()) + "/fd";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    for (const auto& handle : std::filesystem::directory_iterator(handles, error)) {
      if (!lock.empty() && std::filesystem::read_symlink(handle.path(), error) == lock) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A handheld program holding the writer lock (the client with its database
// open) until Release.
class LockHolder {
 public:
  LockHolder() {
    m_thread = std::thread([this] {
      CMailboxWriterLock lock;
      m_held = lock.Acquire(platform::INFINITE);
      while (!m_release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    while (!m_held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LockHolder() { Release(); }
  void Release() {
    m_release = true;
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  std::atomic<bool> m_held{false}, m_release{false};
  std::thread m_thread;
};

class CopyBackTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (HasFatalFailure()) return;
    CreateDevice({"--memory-total", "65536", "--memory-free", "12345", "--os", "4.20.1081"});
    if (HasFatalFailure()) return;
    MakeDeviceDatabase(3);
    m_oldSet = DeviceSet();
    Connect();
  }
  // Docks (with serve options), starts a new engine and reads the set in.
  void Connect(const std::vector<std::string>& serveOptions = {}) {
    if (m_app) m_app->ExitInstance();
    m_app.reset();
    if (m_machines.IsDocked()) m_machines.Undock();
    DockAndStart(serveOptions);
    if (HasFatalFailure()) return;
    m_app->SetDeviceMailboxDirectory(kDeviceMailbox);
    m_app->SetWorkingDirectory(kWork);
  }
  // Reads the set in and changes the working copy: one more item and a new
  // Today index. The working copy's files are the new set.
  void MakeNewSet() {
    ASSERT_EQ(m_app->ReadDeviceDatabases(kWork), 0);
    CMailboxDatabase database;
    ASSERT_EQ(database.Open(std::string(kWork)), 0);
    CItemRecord item(database.GetSettings(), ITEM_KIND_MAIL, 1);
    item.m_strItemId = u"item-new";
    item.m_strSubject = u"Written on the desktop";
    item.m_dwBoxType = ITEM_BOX_RECEIVED;  // unread mail: the Today index counts it
    ASSERT_GE(database.GetMessageStore()->Append(&item, 1), 0);
    database.GetSettings()->SetTextAnsi("Written on the desktop", USER_TEXT_ACCOUNT);
    database.GetSettings()->m_bChanged = true;
    ASSERT_EQ(database.BuildTodayIndex(1, 1, 1, 1), 0);
    database.Close();
    m_newSet.clear();
    for (const auto& [name, bytes] : m_oldSet) m_newSet.emplace_back(name, WorkFile(name));
    for (size_t i = 0; i < m_newSet.size(); ++i) {
      ASSERT_TRUE(m_newSet[i].second != m_oldSet[i].second) << m_newSet[i].first << " is the same in both sets";
    }
    Lines().clear();
    Messages().clear();
  }
  std::string WorkFile(const std::string& name) const { return ReadHostFile(DesktopHostPath(kWork + name)); }
  std::string DevicePath(const std::string& name) const { return m_machines.DeviceHostPath(kDeviceFolder + name); }
  // "old", "new" or "mix", and no temporary file or list beside the set.
  std::string DeviceState(bool allowLeftovers = false) const {
    const FileSet now = DeviceSet();
    const std::string state = now == m_oldSet ? "old" : now == m_newSet ? "new" : "mix";
    if (!allowLeftovers) {
      for (const auto& entry : std::filesystem::directory_iterator(DevicePath(""))) {
        const std::string name = entry.path().filename().string();
        // The set's own leftovers (the link's temporary files are the link's).
        if (name.ends_with(".zvnew") || name == "ZVFileSet.lst") return state + " with " + name;
      }
    }
    return state;
  }
  size_t Count(platform::UINT code) const {
    size_t n = 0;
    for (const ReportedMessage& m : Messages()) n += m.code == code;
    return n;
  }

  FileSet m_oldSet, m_newSet;
};

TEST_F(CopyBackTest, TheWorkingCopyReplacesTheWholeSet) {
  MakeNewSet();
  EXPECT_EQ(m_app->PutDeviceDatabases(kDeviceMailbox), 0);
  EXPECT_EQ(DeviceState(), "new");
  EXPECT_EQ(Count(WM_SYNC_PROGRESS_STEP), 8u);
  EXPECT_TRUE(HasLine("0  Put Device DBs Completed"));
}

TEST_F(CopyBackTest, WithoutTheTodayIndexTheSevenOthersGoAndTheResultIs2) {
  MakeNewSet();
  std::filesystem::remove(DesktopHostPath(std::string(kWork) + "Idx01.db"));
  EXPECT_EQ(m_app->PutDeviceDatabases(kDeviceMailbox), 2);
  EXPECT_TRUE(HasLine("0  Error: File does not exist: C:\\Temp\\Work\\Idx01.db"));
  const FileSet now = DeviceSet();
  ASSERT_EQ(now.size(), 8u);
  for (size_t i = 0; i < 7; ++i) EXPECT_TRUE(now[i] == m_newSet[i]) << now[i].first;
  EXPECT_TRUE(now[7] == m_oldSet[7]) << "the old Today index stays";
}

TEST_F(CopyBackTest, AMissingDatabaseFileWritesNothing) {
  MakeNewSet();
  std::filesystem::remove(DesktopHostPath(std::string(kWork) + "User01.db"));
  std::string cause;
  EXPECT_EQ(m_app->PutDeviceDatabases(kDeviceMailbox, &cause), CSyncEngineApp::PUT_NOT_WRITTEN);
  EXPECT_EQ(cause, "Error: File does not exist: C:\\Temp\\Work\\User01.db");
  EXPECT_TRUE(HasLine("0  Error: File does not exist: C:\\Temp\\Work\\User01.db"));
  EXPECT_EQ(DeviceState(), "old");
}

// From the copy-in to the copy-back the handheld's database is the engine's:
// the writer lock keeps programs that ask for it out (a Today rebuild finds
// it taken), and a set that something wrote all the same is not replaced.
TEST_F(CopyBackTest, FromTheCopyInTheSetIsTheEnginesAndAChangedOneIsNotReplaced) {
  MakeNewSet();
  EXPECT_FALSE(WriterLockFree());
  // A program that writes without the lock.
  std::string store = ReadHostFile(DevicePath("User01.db"));
  store[100] = static_cast<char>(store[100] ^ 1);
  WriteHostFile(DevicePath("User01.db"), store);
  m_oldSet = DeviceSet();
  std::string cause;
  EXPECT_EQ(m_app->PutDeviceDatabases(kDeviceMailbox, &cause), CSyncEngineApp::PUT_NOT_WRITTEN);
  EXPECT_EQ(cause.rfind("Error: The handheld's mailbox database changed during the synchronization (User01.db)", 0), 0u)
      << cause;
  EXPECT_EQ(DeviceState(), "old");
  m_app->ReleaseDeviceDatabases();
  EXPECT_TRUE(WriterLockFree());
}

TEST_F(CopyBackTest, AStopAtEveryPointOfTheCopyLeavesTheOldSet) {
  MakeNewSet();
  // 0: before the copy; n: after the n-th file was written.
  for (int stopAfter = 0; stopAfter <= 7; ++stopAfter) {
    SCOPED_TRACE("stop after " + std::to_string(stopAfter) + " files");
    m_shared.SetStopFlag(m_shared.GetInstance(), stopAfter == 0 ? 1 : 0);
    StopAfterProgressSteps() = stopAfter;
    Lines().clear();
    EXPECT_EQ(m_app->PutDeviceDatabases(kDeviceMailbox), 1);
    EXPECT_TRUE(HasLine(stopAfter == 0 ? "0  User Canceled: 0" : "0  User Canceled: 1"));
    EXPECT_EQ(DeviceState(), "old");
    EXPECT_EQ(m_session.m_nStatus, SYNC_ERROR_CANCELLED);
  }
}

TEST_F(CopyBackTest, ALinkPulledDuringTheCopyLeavesTheOldSet) {
  ASSERT_EQ(m_app->ReadDeviceDatabases(kWork), 0);
  // Written files cross the link in pieces: the third write is in the
  // second or third file.
  Connect({"--undock-after-writes", "3"});
  MakeNewSet();
  EXPECT_EQ(m_app->PutDeviceDatabases(kDeviceMailbox), 1);
  EXPECT_EQ(DeviceState(true), "old");
  // The next connection clears what the cut-off copy left.
  Connect();
  EXPECT_EQ(m_app->ReadDeviceDatabases(kWork), 0);
  EXPECT_EQ(DeviceState(), "old");
}

// The link is pulled after the k-th rename; whoever reads the set next (the
// engine at its next connection, or the client opening the database on the
// handheld) finds the whole new set.
TEST_F(CopyBackTest, ALinkPulledBetweenTheRenamesEndsWithTheNewSet) {
  struct Pull {
    DockedMachines* machines;
    size_t after;
  };
  for (const bool clientReadsFirst : {false, true}) {
    for (const size_t after : {size_t{1}, size_t{4}, size_t{7}}) {
      SCOPED_TRACE(std::string(clientReadsFirst ? "client" : "engine") + " after " + std::to_string(after));
      Connect();
      MakeNewSet();
      Pull pull{&m_machines, after};
      m_app->SetCommitObserver(
          [](void* context, size_t replaced) {
            auto* p = static_cast<Pull*>(context);
            if (replaced == p->after) p->machines->Kill();
          },
          &pull);
      EXPECT_EQ(m_app->PutDeviceDatabases(kDeviceMailbox), 1);
      EXPECT_NE(DeviceState(true), "new") << "cut off in the middle";
      if (clientReadsFirst) {
        CMailboxDatabase database;
        ASSERT_EQ(database.Open(std::u16string(kDeviceMailboxW)), 0);
        database.Close();
        // Opening rewrites the store's header: compare the other files.
        FileSet now = DeviceSet();
        for (size_t i = 0; i < now.size(); ++i) {
          if (now[i].first != "Msg01.db" && now[i].first != "User01.db") {
            EXPECT_TRUE(now[i] == m_newSet[i]) << now[i].first;
          }
        }
        EXPECT_EQ(DeviceState().find(" with "), std::string::npos);
      } else {
        Connect();
        ASSERT_EQ(m_app->ReadDeviceDatabases(kWork), 0);
        EXPECT_EQ(DeviceState(), "new");
      }
      // Back to the old set for the next round.
      for (const auto& [name, bytes] : m_oldSet) WriteHostFile(DevicePath(name), bytes);
    }
  }
}

TEST_F(CopyBackTest, TheClientIsClosedAndGoneBeforeAFileIsReplaced) {
  ASSERT_EQ(RunTool(m_machines.Bin("devicehost"), {"install-client", m_machines.device()}), 0);
  MakeNewSet();
  // A copy-back of its own, not behind this engine's copy-in (which holds
  // the writer lock until the copy-back and keeps any client out).
  m_app->ReleaseDeviceDatabases();
  // The handheld's own client, running on the handheld's database.
  platform::ProcessId client = 0;
  platform::ProcessOptions options;
  options.endWithCaller = true;
  ASSERT_TRUE(platform::StartProcess(std::u16string(u"\\Program Files\\Varnholt\\pdaclient\\pdaclient.exe"), {},
                                     options, client));
  // Its window is in the handheld's window directory.
  auto clientWindow = [] {
    const platform::Machine before = platform::ProcessMachine();
    platform::SetProcessMachine(platform::Machine::Handheld);
    const platform::HWND window = platform::FindWindow(u"", u"pdaclient");
    platform::SetProcessMachine(before);
    return window;
  };
  for (int i = 0; i < 3000 && clientWindow() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(clientWindow(), platform::HWND{0});
  struct Check {
    platform::ProcessId client;
    bool aliveAtFirstRename = true;
  } check{client};
  m_app->SetCommitObserver(
      [](void* context, size_t replaced) {
        auto* c = static_cast<Check*>(context);
        if (replaced == 1) c->aliveAtFirstRename = platform::IsProcessAlive(c->client);
      },
      &check);
  EXPECT_EQ(m_app->PutDeviceDatabases(kDeviceMailbox), 0);
  platform::DWORD code = 0;
  EXPECT_EQ(platform::WaitForProcess(client, 10000, &code), platform::WAIT_OBJECT_0);
  EXPECT_FALSE(check.aliveAtFirstRename);
  EXPECT_EQ(DeviceState(), "new");
}

TEST_F(CopyBackTest, TheCopyBackHoldsTheHandheldsWriterLockAndWaitsForIt) {
  MakeNewSet();
  m_app->ReleaseDeviceDatabases();  // a copy-back of its own, as above
  m_app->SetWriterLockWait(400);
  // Held by a handheld program the whole time: the step fails and no file
  // of the set is touched.
  {
    LockHolder client;
    EXPECT_EQ(m_app->PutDeviceDatabases(kDeviceMailbox), 1);
    EXPECT_TRUE(HasLineContaining("Error: The handheld's mailbox database is in use by another program"));
    EXPECT_EQ(DeviceState(), "old");
  }
  // Given up while the engine waits: the copy goes ahead. While it replaces
  // the files a Today rebuild finds the lock taken (and skips); afterwards
  // nothing holds it.
  m_app->SetWriterLockWait(20000);
  struct Seen {
    int calls = 0;
    bool freeDuringCopy = true;
  } seen;
  m_app->SetCommitObserver(
      [](void* context, size_t) {
        auto* s = static_cast<Seen*>(context);
        ++s->calls;
        s->freeDuringCopy = s->freeDuringCopy && WriterLockFree();
      },
      &seen);
  auto client = std::make_unique<LockHolder>();
  bool waited = false;
  std::thread later([&] {
    waited = HandheldAskedForWriterLock(m_machines);
    client->Release();
  });
  Lines().clear();
  EXPECT_EQ(m_app->PutDeviceDatabases(kDeviceMailbox), 0);
  later.join();
  EXPECT_TRUE(waited) << "the copy-back never waited for the lock";
  EXPECT_EQ(DeviceState(), "new");
  EXPECT_EQ(seen.calls, 8);
  EXPECT_FALSE(seen.freeDuringCopy);
  EXPECT_TRUE(WriterLockFree());
  // A stop while it waits ends the step as a stop, with the files untouched.
  m_app->SetCommitObserver(nullptr, nullptr);
  MakeNewSet();
  m_app->ReleaseDeviceDatabases();
  const FileSet before = DeviceSet();
  LockHolder again;
  std::thread stop([&] {
    waited = HandheldAskedForWriterLock(m_machines);
    m_shared.SetStopFlag(m_shared.GetInstance(), 1);
  });
  EXPECT_EQ(m_app->PutDeviceDatabases(kDeviceMailbox), 1);
  stop.join();
  EXPECT_TRUE(waited) << "the copy-back never waited for the lock";
  EXPECT_TRUE(HasLine("0  User Canceled: 0"));
  EXPECT_EQ(m_session.m_nStatus, SYNC_ERROR_CANCELLED);
  EXPECT_TRUE(DeviceSet() == before);
}

// The set goes in place at once, before the run's stamp; the handheld can
// change nothing before the stamp all the same: the copy-back keeps its
// writer lock, and the run's end waits for the stamp and gives it up.
TEST_F(CopyBackTest, ASetInPlaceBeforeTheRunsStampKeepsTheLockUntilTheStamp) {
  MakeNewSet();
  const platform::COleDateTime stamp =
      platform::COleDateTime::GetCurrentTime() + platform::COleDateTimeSpan(0, 0, 0, 3);
  m_app->SetCommitNotBefore(stamp);
  EXPECT_EQ(m_app->PutDeviceDatabases(kDeviceMailbox), 0);
  EXPECT_EQ(DeviceState(), "new");
  if (platform::COleDateTime::GetCurrentTime() >= stamp) GTEST_SKIP() << "the copy took longer than the stamp's lead";
  EXPECT_TRUE(m_app->HoldsWriterLockForStamp());
  EXPECT_FALSE(WriterLockFree());
  m_app->EndStampWait();
  EXPECT_GE(platform::COleDateTime::GetCurrentTime(), stamp);
  EXPECT_TRUE(WriterLockFree());
  // Once the stamp has passed, the lock goes as the copy-back's end gives
  // the copy-in's up.
  MakeNewSet();
  EXPECT_EQ(m_app->PutDeviceDatabases(kDeviceMailbox), 0);
  EXPECT_FALSE(m_app->HoldsWriterLockForStamp());
  m_app->ReleaseDeviceDatabases();
  EXPECT_TRUE(WriterLockFree());
}

TEST_F(CopyBackTest, NothingStaysLockedWhenTheLinkGoesDuringTheCopy) {
  // The cable pulled in the middle of the copy.
  ASSERT_EQ(m_app->ReadDeviceDatabases(kWork), 0);
  Connect({"--undock-after-writes", "3"});
  MakeNewSet();
  EXPECT_EQ(m_app->PutDeviceDatabases(kDeviceMailbox), 1);
  EXPECT_EQ(DeviceState(true), "old");
  EXPECT_TRUE(WriterLockFreedInTime()) << "the handheld still holds the lock of the copy-back the undock cut off";
  // A desktop whose connection ends while it holds the lock (the handheld
  // stays docked): the handheld gives the lock up with the connection.
  Connect();
  ASSERT_NE(g_pRapiBinding->CeAcquireNamedMutex, nullptr);
  platform::HANDLE held = g_pRapiBinding->CeAcquireNamedMutex(kMailboxWriterLockName, 0);
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(WriterLockFree());
  m_app->ExitInstance();
  m_app.reset();
  EXPECT_TRUE(WriterLockFreedInTime()) << "the handheld still holds the lock of a desktop whose connection ended";
}

TEST_F(CopyBackTest, TheHandheldsFactsAreLoggedAndItsVersionKept) {
  Lines().clear();
  m_app->QueryDeviceInfo(0);
  EXPECT_TRUE(Lines().empty());
  m_app->QueryDeviceInfo(1);
  EXPECT_TRUE(HasLine("0 Device OS Version: 4.20.1081"));
  EXPECT_TRUE(HasLine("0 Device Memory: 65,536"));
  EXPECT_TRUE(HasLine("0 Device Memory Available: 12,345"));
  EXPECT_EQ(m_app->GetDeviceOsMajor(), 4u);
  EXPECT_EQ(m_app->GetDeviceOsMinor(), 20u);
}

TEST_F(CopyBackTest, TheMailboxFolderComesFromTheHandheldTheSessionOrTheDefault) {
  const std::string profileKey = m_session.m_strProfileKey + "Environment";
  struct Case {
    const char* handheld;  // null: no value
    const char* session;
    const char* expected;
    const char* desktop;
  };
  const Case cases[] = {
      {nullptr, "", "\\Program Files\\Varnholt\\pdaclient\\ofuser", "\\Program Files\\Varnholt\\pdaclient"},
      {nullptr, "\\Storage\\pda", "\\Storage\\pda\\ofuser", "\\Storage\\pda"},
      {"\\Card\\Mail\\", "\\Storage\\pda", "\\Card\\Mail\\ofuser", "\\Card\\Mail\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    if (c.handheld != nullptr) {
      WriteDeviceRegString(ENGINE_SETTINGS_KEY, "Mailbox Directory", c.handheld, platform::HKEY_CURRENT_USER,
                           platform::REG_SZ);
    }
    m_session.m_strMailboxDirectory = c.session;
    ASSERT_EQ(m_app->FindMailboxDirectory(), 0);
    EXPECT_EQ(m_app->GetDeviceMailboxDirectory(), c.expected);
    EXPECT_EQ(RegReadString(profileKey, "Mailbox Directory", platform::FALSE, platform::HKEY_CURRENT_USER),
              c.desktop);
  }
}

TEST_F(CopyBackTest, DeletingTheHandheldsFilesGoesOnPastAMissingOne) {
  EXPECT_EQ(m_app->DeleteDeviceDatabases(), 0);
  EXPECT_TRUE(DeviceSet().empty());
  for (const auto& [name, bytes] : m_oldSet) EXPECT_TRUE(HasLine("0  \\Program Files\\Varnholt\\pdaclient\\ofuser\\" + name));

  for (const auto& [name, bytes] : m_oldSet) WriteHostFile(DevicePath(name), bytes);
  std::filesystem::remove(DevicePath("01{02}.idx"));
  EXPECT_EQ(m_app->DeleteDeviceDatabases(), 2);
  EXPECT_FALSE(HostFileExists(DevicePath("01{00}.idx")));
  EXPECT_FALSE(HostFileExists(DevicePath("01{01}.idx")));
  EXPECT_TRUE(DeviceSet().empty());
}

TEST_F(CopyBackTest, TheHandheldsContactsComeOverAsATransferFile) {
  ASSERT_EQ(RunTool(m_machines.Bin("devicehost"),
                    {"add-contact", m_machines.device(), "LastName=Lee", "FirstName=Ann", "Categories=Work"}),
            0);
  EXPECT_EQ(m_app->GetDeviceContacts(kWork), 0);
  const std::string file = ReadHostFile(DesktopHostPath(std::string(kWork) + "ZVGW{1}.DB"));
  CTransferFileReader reader(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
  ASSERT_EQ(reader.Open(TRANSFER_TYPE_CONTACTS), TransferStatus::Ok);
  ContactTransferRecord contact;
  ASSERT_TRUE(reader.ReadContact(contact));
  EXPECT_EQ(contact.Text(TRANSFER_POS_LAST_NAME), "Lee");
  EXPECT_FALSE(HostFileExists(m_machines.DeviceHostPath("Temp/ZVGW{1}.DB")));

  // Nothing waits for the handheld: no call, no progress.
  Messages().clear();
  EXPECT_EQ(m_app->PutDeviceContacts(std::string(kWork) + "ZVGW{3}.db", "\\Temp\\ZVGW{3}.db"), 0);
  EXPECT_TRUE(Messages().empty());
  // No answer file on the handheld.
  EXPECT_EQ(m_app->GetUpdatedDeviceContacts(kWork), 1);
  EXPECT_TRUE(HasLine("0   Error: Unable to retrieve device contacts"));
}

}  // namespace
