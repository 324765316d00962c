// The binding and the handheld files and registry over a real devicehost.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <link.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "deskfoundation/device_files.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/rapi_binding.h"
#include "device_fixture.h"
#include "platform/error.h"
#include "platform/link_protocol.h"
#include "platform/messages.h"
#include "platform/mutex.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/testing/machines.h"
#include "platform/text.h"

using namespace platform;

namespace {

std::vector<std::string> g_boxes;
void RecordBox(DWORD, UINT, const char* text) { g_boxes.push_back(text); }

class RapiLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    SetMessageBoxHook(RecordBox);
    ASSERT_TRUE(machines.CreateDevice({"--name", "Tester"}));
  }
  void TearDown() override {
    if (g_pRapiBinding != nullptr) {
      delete g_pRapiBinding;
      g_pRapiBinding = nullptr;
    }
    SetMessageBoxHook(nullptr);
  }
  // Docks (with the serve options) and connects the process's binding.
  void DockAndConnect(const std::vector<std::string>& options = {}) {
    ASSERT_TRUE(machines.Dock(options));
    g_pRapiBinding = new CRapiBinding;
    g_pRapiBinding->m_dwConnectWaitMs = 10000;
    ASSERT_GE(g_pRapiBinding->Connect(nullptr), 0);
  }

  int argc = 1;
  char name[8] = "test";
  char* argv[1] = {name};
  QCoreApplication app{argc, argv};
  DockedMachines machines;
};

std::string Pattern(size_t size, unsigned seed = 0) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7 + seed) & 0xFF);
  return bytes;
}

// The names beside a handheld file that begin with its name and a dot: what
// writers leave there.
std::vector<std::string> Beside(const std::string& hostPath) {
  const std::filesystem::path target(hostPath);
  const std::string stem = target.filename().string() + ".";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(stem, 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Pulls the cable unless the work it watches is over by the limit: a call
// that would wait for good (the rule under test broken) then ends, and the
// test can say so instead of hanging.
class CableWatch {
 public:
  CableWatch(DockedMachines& machines, std::chrono::seconds limit)
      : m_thread([this, &machines, limit] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (!m_done.wait_for(lock, limit, [this] { return m_over; })) {
            m_pulled = true;
            machines.Kill();
          }
        }) {}
  ~CableWatch() { Over(); }
  // The work is over; true when it was over before the cable had to be pulled.
  bool Over() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_over = true;
    }
    m_done.notify_all();
    if (m_thread.joinable()) m_thread.join();
    return !m_pulled;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_over = false;
  bool m_pulled = false;
  std::thread m_thread;
};

}  // namespace

TEST_F(RapiLinkTest, ConnectTimesOutWithNothingDockedAndConnectsOnceAHandheldDocks) {
  CRapiBinding binding;
  binding.m_dwConnectWaitMs = 300;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(binding.Connect(nullptr), E_FAIL);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_EQ(binding.m_bRapiInitialised, 0);
  EXPECT_EQ(binding.GetDeviceId(), "");

  // The handheld docks while the binding waits.
  ASSERT_TRUE(machines.Dock());
  binding.m_dwConnectWaitMs = 10000;
  EXPECT_GE(binding.Connect(nullptr), 0);
  EXPECT_EQ(binding.m_bRapiInitialised, 1);
  EXPECT_TRUE(g_boxes.empty()) << (g_boxes.empty() ? "" : g_boxes[0]);
}

TEST_F(RapiLinkTest, AQuitDuringTheConnectWaitEndsItAndSurvivesForTheCallersLoop) {
  CRapiBinding binding;
  PostQuitMessage(7);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(binding.Connect(nullptr), E_FAIL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  int exitCode = 0;
  EXPECT_FALSE(PumpMessages(&exitCode));
  EXPECT_EQ(exitCode, 7);
}

TEST_F(RapiLinkTest, MissingLibrariesCountAsNotInstalled) {
  ASSERT_EQ(std::remove((machines.home() + "/drive_c/Windows/System32/ceutil.dll").c_str()), 0);
  CRapiBinding binding;
  EXPECT_FALSE(binding.LoadRapi());
  EXPECT_FALSE(binding.LoadRapi());  // already bound
  EXPECT_TRUE(binding.LoadCeUtil());
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0],
            "Error: Active Sync is not installed.  You will need to install Active Sync before you will be able "
            "to sync with your device.");
  EXPECT_TRUE(binding.ReadPartnership());
}

TEST_F(RapiLinkTest, PartnershipComesFromTheDesktopRegistryOnceDocked) {
  CRapiBinding binding;
  ASSERT_FALSE(binding.LoadCeUtil());
  EXPECT_TRUE(binding.ReadPartnership()) << "no handheld has docked yet";
  EXPECT_EQ(binding.m_pPartnership, nullptr);
  ASSERT_TRUE(machines.Dock());
  EXPECT_FALSE(binding.ReadPartnership());
  ASSERT_NE(binding.m_pPartnership, nullptr);
  EXPECT_EQ(binding.m_pPartnership->displayName, "Tester");
  EXPECT_EQ(binding.m_pPartnership->briefcasePath, "C:\\My Documents\\Tester My Documents");
  EXPECT_NE(binding.m_pPartnership->deviceId, 0u);
}

TEST_F(RapiLinkTest, CopiesFilesBothWaysWholeAndByteForByte) {
  DockAndConnect();
  // Whole in one request, in several, and large files a piece at a time.
  for (size_t size : {size_t{0}, size_t{1}, size_t{1024 * 1024 + 3}, size_t{5 * 1024 * 1024},
                      size_t{9 * 1024 * 1024 + 5}}) {
    SCOPED_TRACE(size);
    const std::string bytes = Pattern(size);
    WriteHostFile(machines.home() + "/drive_c/Temp/out.bin", bytes);
    ASSERT_EQ(CopyDesktopFileToDevice("C:\\Temp\\out.bin", "\\Temp\\copy.bin"), 0);
    EXPECT_EQ(ReadHostFile(machines.DeviceHostPath("Temp/copy.bin")), bytes);
    ASSERT_EQ(CopyDeviceFileToDesktop("\\Temp\\copy.bin", "C:\\Temp\\back.bin"), 0);
    EXPECT_EQ(ReadHostFile(machines.home() + "/drive_c/Temp/back.bin"), bytes);
  }
  EXPECT_TRUE(Beside(machines.DeviceHostPath("Temp/copy.bin")).empty());

  // A shorter file replaces a longer one completely.
  WriteHostFile(machines.home() + "/drive_c/Temp/short.bin", "abc");
  ASSERT_EQ(CopyDesktopFileToDevice("C:\\Temp\\short.bin", "\\Temp\\copy.bin"), 0);
  EXPECT_EQ(ReadHostFile(machines.DeviceHostPath("Temp/copy.bin")), "abc");

  // A part of a file, and never more than it holds past the offset.
  WriteHostFile(machines.DeviceHostPath("Temp/part.bin"), "0123456789");
  CMemFile memory;
  ASSERT_TRUE(ReadDeviceFile("\\Temp\\part.bin", &memory, 6, 100, TRUE));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory.Data()), memory.GetLength()), "6789");
  EXPECT_TRUE(ReadDeviceFile("\\Temp\\part.bin", &memory, 20, 0, TRUE));
  EXPECT_TRUE(g_boxes.empty());

  // A large file copied back onto a desktop file that cannot be written:
  // refused with the desktop's message, the file as it was.
  const std::string readOnly = machines.home() + "/drive_c/Temp/ro.bin";
  WriteHostFile(readOnly, "keep");
  WriteHostFile(machines.DeviceHostPath("Temp/large.bin"), Pattern(5 * 1024 * 1024));
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  EXPECT_EQ(CopyDeviceFileToDesktop("\\Temp\\large.bin", "C:\\Temp\\ro.bin"), 1);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "Error 02: Unable to open file:\n\nC:\\Temp\\ro.bin");
  EXPECT_EQ(ReadHostFile(readOnly), "keep");
}

// A handheld whose storage is full (devicehost's --storage-limit): a copy
// that does not fit, whole or a piece at a time, fails, leaves the handheld
// file as it was and nothing beside it, and says why as the handheld said it
// (DeviceWriteError: the copy's own clean-up answers no error of its own);
// the next copy that fits says nothing.
TEST_F(RapiLinkTest, ACopyTheHandheldHasNoRoomForSaysSo) {
  uint64_t used = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(machines.device() + "/root")) {
    if (entry.is_regular_file()) used += entry.file_size();
  }
  WriteHostFile(machines.DeviceHostPath("Temp/copy.bin"), "old");
  DockAndConnect({"--storage-limit", std::to_string(used / 1024 + 64)});
  for (size_t size : {size_t{100 * 1024}, size_t{5 * 1024 * 1024}}) {
    SCOPED_TRACE(size);
    WriteHostFile(machines.home() + "/drive_c/Temp/out.bin", Pattern(size));
    EXPECT_EQ(CopyDesktopFileToDevice("C:\\Temp\\out.bin", "\\Temp\\copy.bin"), 1);
    EXPECT_EQ(DeviceWriteError(), ERROR_DISK_FULL);
    EXPECT_EQ(ReadHostFile(machines.DeviceHostPath("Temp/copy.bin")), "old");
    EXPECT_TRUE(Beside(machines.DeviceHostPath("Temp/copy.bin")).empty());
  }
  CMemFile memory;
  const std::string large = Pattern(100 * 1024);
  ASSERT_TRUE(memory.Write(large.data(), static_cast<UINT>(large.size())));
  EXPECT_FALSE(WriteDeviceFile(&memory, "\\Temp\\copy.bin", 0, 0));
  EXPECT_EQ(DeviceWriteError(), ERROR_DISK_FULL);
  // A copy that fails before the handheld is asked is not the handheld's.
  EXPECT_EQ(CopyDesktopFileToDevice("C:\\Temp\\none.bin", "\\Temp\\copy.bin"), 1);
  EXPECT_EQ(DeviceWriteError(), 0u);
  WriteHostFile(machines.home() + "/drive_c/Temp/out.bin", "new");
  EXPECT_EQ(CopyDesktopFileToDevice("C:\\Temp\\out.bin", "\\Temp\\copy.bin"), 0);
  EXPECT_EQ(DeviceWriteError(), 0u);
  EXPECT_EQ(ReadHostFile(machines.DeviceHostPath("Temp/copy.bin")), "new");
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(RapiLinkTest, MissingFilesFailWithTheHandheldsError) {
  DockAndConnect();
  EXPECT_EQ(CopyDeviceFileToDesktop("\\Temp\\none.bin", "C:\\Temp\\none.bin"), 1);
  EXPECT_EQ(CopyDesktopFileToDevice("C:\\Temp\\none.bin", "\\Temp\\none.bin"), 1);
  EXPECT_TRUE(g_boxes.empty()) << "a missing file fails quietly";
  EXPECT_FALSE(HostFileExists(machines.home() + "/drive_c/Temp/none.bin"));
  CMemFile memory;
  EXPECT_FALSE(ReadDeviceFile("\\Temp\\none.bin", &memory, 0, 0, FALSE));
  EXPECT_FALSE(DeviceFileExists("\\Temp\\none.bin"));
  EXPECT_TRUE(DeviceFileExists("\\"));
  EXPECT_TRUE(DeviceFileExists("\"\\Temp\\\""));
  EXPECT_FALSE(DeviceFileExists("\\Temp", FALSE) && !DeviceFileExists("\\Temp\\", TRUE));

  g_boxes.clear();
  SetLastError(ERROR_SUCCESS);  // the desktop thread has no error to show
  EXPECT_FALSE(DeleteDeviceFile("\\Temp\\none.bin", TRUE));
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "Error: Unable to delete file (" + FormatErrorText(ERROR_FILE_NOT_FOUND) +
                            ")\n\n\\Temp\\none.bin");

  EXPECT_EQ(CreateDeviceDirectory(std::string(261, 'a'), TRUE), 0);
  EXPECT_EQ(g_boxes.size(), 1u) << "too long a path fails without a message";
  EXPECT_EQ(EnsureDeviceDirectoryTree("\\My Documents\\a\\b\\c", TRUE, FALSE), 1);
  EXPECT_TRUE(DeviceFileExists("\\My Documents\\a\\b\\c", TRUE));
}

TEST_F(RapiLinkTest, RegistryStringsOfEachTypeRoundTrip) {
  DockAndConnect();
  const std::string key = "Software\\Zelvo\\pdaclient\\Kestrovane\\Environment";
  struct Case {
    const char* name;
    DWORD type;
    std::string value;
  };
  const Case cases[] = {
      {"Plain", REG_SZ, "\\Program Files\\Varnholt\\pdaclient"},
      {"Expandable", REG_EXPAND_SZ, "%windir%\\x"},
      {"Multi", REG_MULTI_SZ, "first"},
      {"Accents", REG_SZ, "D\xc3\xa9j\xc3\xa0 vu \xe2\x82\xac"},
      {"Empty", REG_SZ, ""},
  };
  for (const Case& c : cases) {
    WriteDeviceRegString(key, c.name, c.value, HKEY_CURRENT_USER, c.type);
    EXPECT_EQ(ReadDeviceRegString(key, c.name, HKEY_CURRENT_USER), c.value) << c.name;
    // Stored on the handheld as UTF-16 with its terminator and its type.
    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, std::u16string(u"Software\\Zelvo\\pdaclient\\Kestrovane\\Environment"),
                           0, KEY_READ, &opened),
              0);
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueEx(opened, std::u16string(c.name, c.name + std::strlen(c.name)), nullptr, &type, nullptr,
                              &size),
              0);
    RegCloseKey(opened);
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(size % 2, 0u);
  }
  ASSERT_EQ(RegSetDword(HKEY_CURRENT_USER, std::u16string(u"Software\\Zelvo\\pdaclient\\Kestrovane\\Environment"),
                        u"Number", 5),
            0);
  EXPECT_EQ(ReadDeviceRegString(key, "Number", HKEY_CURRENT_USER), "");
  EXPECT_EQ(ReadDeviceRegString(key, "Missing", HKEY_CURRENT_USER), "");
  EXPECT_EQ(ReadDeviceRegString("No\\Such\\Key", "Plain", HKEY_CURRENT_USER), "");
}

TEST_F(RapiLinkTest, DeviceIdIsMadeWhenMissingOrNotOfTheGeneratedForm) {
  DockAndConnect();
  const std::u16string key = u"Software\\Zelvo\\pdaclient\\Kestrovane\\Environment";
  const char* stored[] = {nullptr, "?", "..\\..\\Software", "0123456789abcdef0123456789abcdef0123",
                          "12345678-1234-1234-1234-12345678901g"};
  for (const char* value : stored) {
    SCOPED_TRACE(value != nullptr ? value : "(none)");
    RegDeleteValue(HKEY_CURRENT_USER, key);
    if (value != nullptr) {
      ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, key, u"Device ID", Utf8ToUtf16(value)), 0);
    }
    const std::string id = g_pRapiBinding->GetDeviceId();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id, ToUpperText(id));
    std::u16string kept;
    ASSERT_EQ(RegGetString(HKEY_CURRENT_USER, key, u"Device ID", kept), 0);
    EXPECT_EQ(ToUpperText(Utf16ToUtf8(kept)), id) << "the new id is written back";
    EXPECT_EQ(g_pRapiBinding->GetDeviceId(), id) << "and kept from then on";
  }
  const std::u16string lower = u"0a1b2c3d-4e5f-1a2b-8c9d-0e1f2a3b4c5d";
  ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, key, u"Device ID", lower), 0);
  EXPECT_EQ(g_pRapiBinding->GetDeviceId(), "0A1B2C3D-4E5F-1A2B-8C9D-0E1F2A3B4C5D");
  std::u16string kept;
  RegGetString(HKEY_CURRENT_USER, key, u"Device ID", kept);
  EXPECT_EQ(kept, lower);
  // Docked again, the link not yet started again: nothing can be read, and
  // no id is made up for the handheld (a made-up one named another
  // handheld's profile); the next start reads its own.
  machines.Undock();
  ASSERT_TRUE(machines.Dock());
  EXPECT_EQ(g_pRapiBinding->GetDeviceId(), "");
  ASSERT_GE(g_pRapiBinding->InitRapi(), 0);
  EXPECT_EQ(g_pRapiBinding->GetDeviceId(), "0A1B2C3D-4E5F-1A2B-8C9D-0E1F2A3B4C5D");
  RegGetString(HKEY_CURRENT_USER, key, u"Device ID", kept);
  EXPECT_EQ(kept, lower);
}

// Whether a handheld program could take the named mutex now (a thread of
// this process acting as one; no wait).
bool HandheldMutexFree(const std::u16string& name) {
  bool free = false;
  std::thread([&] {
    const HMUTEX mutex = CreateMutex(name, false);
    free = mutex != nullptr && WaitForMutex(mutex, 0) == WAIT_OBJECT_0;
    if (free) ReleaseMutex(mutex);
    if (mutex != nullptr) CloseHandle(mutex);
  }).join();
  return free;
}

// A front end and the engine it loads each start the link of their process
// (the agent reads the handheld's categories while its run's engine starts):
// a start joins the connection that is up, so what another thread of the
// process has open over it goes on, and the connection lasts until the last
// start ends. A start after the handheld went makes a new one for all.
TEST_F(RapiLinkTest, TheStartsOfOneProcessShareItsConnectionUntilTheLastEnds) {
  WriteHostFile(machines.DeviceHostPath("Temp/categories.db"), "Work, Friends");
  DockAndConnect();
  CRapiBinding& frontEnd = *g_pRapiBinding;
  ASSERT_NE(frontEnd.CeAcquireNamedMutex(u"KvFrontEnd", 0), nullptr);
  const HANDLE file = frontEnd.CeCreateFile(u"\\Temp\\categories.db", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  {
    CRapiBinding engine;
    engine.m_dwConnectWaitMs = 10000;
    ASSERT_GE(engine.Connect(nullptr), 0);
    char bytes[32] = {};
    DWORD read = 0;
    EXPECT_TRUE(frontEnd.CeReadFile(file, bytes, sizeof(bytes), &read, nullptr)) << frontEnd.CeGetLastError();
    EXPECT_EQ(std::string(bytes, read), "Work, Friends");
  }
  // The engine has ended: the front end's file and mutex are still its own.
  EXPECT_TRUE(frontEnd.CeCloseHandle(file));
  EXPECT_FALSE(HandheldMutexFree(u"KvFrontEnd"));

  // The handheld goes and comes back: the next start connects anew, and the
  // front end's calls go over that connection.
  machines.Undock();
  ASSERT_TRUE(machines.Dock());
  {
    CRapiBinding engine;
    engine.m_dwConnectWaitMs = 10000;
    ASSERT_GE(engine.Connect(nullptr), 0);
    EXPECT_TRUE(DeviceFileExists("\\Temp\\categories.db"));
    ASSERT_NE(frontEnd.CeAcquireNamedMutex(u"KvFrontEnd", 0), nullptr);
  }
  EXPECT_FALSE(HandheldMutexFree(u"KvFrontEnd"));
  // The last end closes it, and the handheld gives the mutex up with it.
  delete g_pRapiBinding;
  g_pRapiBinding = nullptr;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!HandheldMutexFree(u"KvFrontEnd") && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(HandheldMutexFree(u"KvFrontEnd")) << "the connection outlived the last start";
}

TEST_F(RapiLinkTest, AnUndockDuringACopyFailsItCleanlyAndKeepsTheOldHandheldFile) {
  WriteHostFile(machines.DeviceHostPath("Temp/db.bin"), "old contents");
  DockAndConnect({"--undock-after-writes", "2"});
  WriteHostFile(machines.home() + "/drive_c/Temp/db.bin", Pattern(9 * 1024 * 1024));  // three writes
  EXPECT_EQ(CopyDesktopFileToDevice("C:\\Temp\\db.bin", "\\Temp\\db.bin"), 1);
  EXPECT_EQ(ReadHostFile(machines.DeviceHostPath("Temp/db.bin")), "old contents");
  // Later calls fail at once.
  EXPECT_FALSE(DeviceFileExists("\\Temp\\db.bin"));
  EXPECT_EQ(g_pRapiBinding->CeGetLastError(), ERROR_DEVICE_NOT_CONNECTED);
}

TEST_F(RapiLinkTest, AFailedReplacementKeepsTheOldHandheldFileOrItsBackup) {
  // The handheld refuses the file moves with these numbers (counted over the
  // session); each write moves the target aside, the new file in, and on
  // failure the old file back.
  DockAndConnect({"--fail-move", "1", "--fail-move", "3", "--fail-move", "6", "--fail-move", "7", "--fail-move",
                  "9"});
  const std::string target = machines.DeviceHostPath("Temp/db.bin");
  WriteHostFile(target, "old");
  struct Step {
    const char* what;
    BOOL result;
    const char* target;  // null: no file at the target
    bool backupLeft;
  };
  const Step steps[] = {
      {"moving the old file aside fails", 0, "old", false},                     // move 1
      {"the new file cannot move in; the old one moves back", 0, "old", false},  // moves 2-4
      {"nor can the old one move back: it waits in the backup", 0, nullptr, true},  // moves 5-7
      {"the next failed write restores the backup", 0, "old", false},  // moves 8-10 (8: no target)
      {"a write that succeeds", 1, "new 4", false},                     // moves 11-12
  };
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    CMemFile memory;
    const std::string bytes = "new " + std::to_string(n++);
    memory.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    memory.Seek(1, CMemFile::begin);
    EXPECT_EQ(WriteDeviceFile(&memory, "\\Temp\\db.bin", 0, 0), step.result);
    EXPECT_EQ(memory.GetPosition(), 1u) << "the memory file's position is kept";
    EXPECT_EQ(HostFileExists(target), step.target != nullptr);
    if (step.target != nullptr) {
      EXPECT_EQ(ReadHostFile(target), step.target);
    }
    // Nothing but the backup of the old file stays beside it.
    const std::vector<std::string> beside = Beside(target);
    ASSERT_EQ(beside.size(), step.backupLeft ? 1u : 0u);
    if (step.backupLeft) {
      EXPECT_EQ(beside[0].substr(beside[0].size() - 6), ".kvold");
      EXPECT_EQ(ReadHostFile(machines.DeviceHostPath("Temp/" + beside[0])), "old");
    }
  }

  // A backup left beside a target that is in place is stale: it goes.
  WriteHostFile(target + ".kvold", "stale");
  WriteHostFile(machines.home() + "/drive_c/Temp/db.bin", Pattern(4 * 1024 * 1024 + 17));
  EXPECT_EQ(CopyDesktopFileToDevice("C:\\Temp\\db.bin", "\\Temp\\db.bin"), 0);
  EXPECT_EQ(ReadHostFile(target), Pattern(4 * 1024 * 1024 + 17));
  EXPECT_TRUE(Beside(target).empty());
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(RapiLinkTest, WhatEarlierCopiesLeftBesideAFileIsClearedAndALiveWritersFilesStay) {
  DockAndConnect();
  const std::string target = machines.DeviceHostPath("Temp/db.bin");
  // A writer of this desktop that still runs: its mutex is held.
  HMUTEX live = CreateMutex(std::string("KvDeviceWrite-0a1b2c3d"), true);
  ASSERT_NE(live, nullptr);
  struct Leftover {
    const char* name;
    bool stays;
  };
  const Leftover leftovers[] = {
      {"db.bin.kvpart", false},           // an older version's temporary file
      {"db.bin.kvold", false},            // and its backup, beside a target
      {"db.bin.deadbeef.kvpart", false},  // a writer that no longer runs
      {"db.bin.DEADBEEF.kvold", false},
      {"db.bin.0a1b2c3d.kvpart", true},   // the live writer's
      {"db.bin.0a1b2c3d.kvold", true},
      {"db.bin.bak", true},               // not a writer's file
      {"db.bin.12345.kvpart", true},
  };
  for (const Leftover& l : leftovers) WriteHostFile(machines.DeviceHostPath(std::string("Temp/") + l.name), l.name);
  WriteHostFile(target, "old");
  WriteHostFile(machines.home() + "/drive_c/Temp/new.bin", "new");
  ASSERT_EQ(CopyDesktopFileToDevice("C:\\Temp\\new.bin", "\\Temp\\db.bin"), 0);
  EXPECT_EQ(ReadHostFile(target), "new");
  std::vector<std::string> kept;
  for (const Leftover& l : leftovers) {
    if (l.stays) kept.push_back(l.name);
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Beside(target), kept);

  // Once that writer has ended, its files go too.
  ReleaseMutex(live);
  CloseHandle(live);
  CMemFile memory;
  memory.Write("x", 1);
  EXPECT_EQ(WriteDeviceFile(&memory, "\\Temp\\db.bin", 0, 0), 1);
  EXPECT_EQ(ReadHostFile(target), "x");
  EXPECT_EQ(Beside(target), (std::vector<std::string>{"db.bin.12345.kvpart", "db.bin.bak"}));
}

TEST_F(RapiLinkTest, TwoDesktopProgramsCopyingToOneHandheldFileAtOnceNeverCorruptIt) {
  ASSERT_TRUE(machines.Dock());
  // One file sent whole, one in pieces; each program copies its own several
  // times while the other does.
  const std::string small = Pattern(1536 * 1024 + 7, 1), large = Pattern(5 * 1024 * 1024 + 3, 2);
  WriteHostFile(machines.home() + "/drive_c/Temp/small.bin", small);
  WriteHostFile(machines.home() + "/drive_c/Temp/large.bin", large);
  const std::string results = machines.root() + "/result-";
  ProcessId children[2] = {};
  const char* sources[2] = {"C:\\Temp\\small.bin", "C:\\Temp\\large.bin"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(StartProcess(machines.Bin("deskfoundation_link_child"),
                             {"copy", sources[i], "\\Temp\\db.bin", "6", results + std::to_string(i)}, {},
                             children[i]));
  }
  for (int i = 0; i < 2; ++i) {
    DWORD code = 99;
    ASSERT_EQ(WaitForProcess(children[i], 120000, &code), WAIT_OBJECT_0);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(ReadHostFile(results + std::to_string(i)), "6 0") << "every copy landed whole";
  }
  const std::string landed = ReadHostFile(machines.DeviceHostPath("Temp/db.bin"));
  EXPECT_TRUE(landed == small || landed == large) << "the file holds " << landed.size() << " bytes of neither";
  EXPECT_TRUE(Beside(machines.DeviceHostPath("Temp/db.bin")).empty());
}

TEST_F(RapiLinkTest, AHandheldOfAnotherLinkVersionFailsTheConnectAtOnceSayingWhy) {
  // A handheld of a later version on the docking socket.
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (machines.home() + "/run/docking.sock").c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  std::thread handheld([listener] {
    const int fd = accept(listener, nullptr, nullptr);
    std::vector<uint8_t> body;
    link::ReadFrame(fd, body);
    link::Encoded answer;
    link::EncodeReply(link::Status{1, ERROR_REVISION_MISMATCH},
                      link::HelloReply{u"Later", 1, link::kProtocolVersion + 1}, answer);
    link::WriteFrame(fd, answer);
    close(fd);
  });
  CRapiBinding binding;
  binding.m_dwConnectWaitMs = 30000;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(binding.Connect(nullptr), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_REVISION_MISMATCH);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "not the time-out of the wait";
  EXPECT_EQ(binding.m_bRapiInitialised, 0);
  EXPECT_EQ(binding.LinkRefusalLine(), LinkVersionRefusalLine(link::kProtocolVersion + 1, link::kProtocolVersion));
  handheld.join();
  close(listener);
}

// A handheld of another release (devicehost playing its version of the link)
// refuses the start at once, and the binding says which side has which
// version and which to update; the refusal holds while that handheld stays
// docked, and is gone once a handheld of this release docked in its place
// and took the next start.
TEST_F(RapiLinkTest, AHandheldOfAnotherReleaseSaysWhichSideToUpdateUntilOneOfThisReleaseDocks) {
  const uint32_t ours = link::kProtocolVersion;
  struct Case {
    uint32_t handheld;
    const char* update;
  };
  for (const Case& c : {Case{ours - 1, "update the handheld to this desktop's release."},
                        Case{ours + 1, "update this desktop to the handheld's release."}}) {
    SCOPED_TRACE(c.handheld);
    ASSERT_TRUE(machines.Dock({"--link-version", std::to_string(c.handheld)}));
    CRapiBinding binding;
    ASSERT_FALSE(binding.LoadRapi());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(binding.InitRapi(), E_FAIL);
    EXPECT_EQ(GetLastError(), ERROR_REVISION_MISMATCH);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "not the time-out of the wait";
    ASSERT_NE(binding.CeGetLinkRefusal, nullptr);
    CE_LINK_REFUSAL refusal;
    EXPECT_EQ(binding.CeGetLinkRefusal(&refusal), ERROR_REVISION_MISMATCH);
    EXPECT_EQ(refusal.handheldVersion, c.handheld);
    EXPECT_EQ(refusal.desktopVersion, ours);
    const std::string line = binding.LinkRefusalLine();
    EXPECT_EQ(line, "Error: The handheld's docking link is version " + std::to_string(c.handheld) + ", this desktop's " +
                        std::to_string(ours) + ": " + c.update);
    // Asked again later, the same handheld says the same.
    EXPECT_EQ(binding.InitRapi(), E_FAIL);
    EXPECT_EQ(binding.LinkRefusalLine(), line);

    // The handheld of this release in its place: the start connects, and
    // nothing is refused any more.
    machines.Undock();
    ASSERT_TRUE(machines.Dock());
    EXPECT_GE(binding.InitRapi(), 0);
    EXPECT_EQ(binding.CeGetLinkRefusal(&refusal), 0u);
    EXPECT_EQ(binding.LinkRefusalLine(), "");
    machines.Undock();
  }
}

// The link's per-thread values (the last handheld error, the work of a
// remote call) are there in every thread before it first calls the library:
// they are in the static TLS block, not in one the loader allocates at that
// first call through __tls_get_addr. The sanitizer build's leak check guessed
// such a block's place wrong when the sanitizer's malloc put it 16 bytes
// into a page, and crashed instead of checking (the demo's second docking).
TEST_F(RapiLinkTest, TheLinksThreadValuesNeedNoBlockAllocatedAtAThreadsFirstCall) {
  CRapiBinding binding;
  ASSERT_FALSE(binding.LoadRapi());
  std::string rapi;
  ASSERT_TRUE(ToHostPath("C:\\Windows\\System32\\rapi.dll", rapi));
  struct Found {
    std::string path;
    bool seen = false;
    size_t tlsModule = 0;
    void* tlsData = nullptr;
  } found{std::filesystem::canonical(rapi).string()};
  std::thread fresh([&found] {
    // This thread has not called into the library yet.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
          auto& f = *static_cast<Found*>(data);
          std::error_code ec;
          if (info->dlpi_name == nullptr || std::filesystem::canonical(info->dlpi_name, ec).string() != f.path) return 0;
          f.seen = true;
          f.tlsModule = info->dlpi_tls_modid;
          f.tlsData = info->dlpi_tls_data;
          return 1;
        },
        &found);
  });
  fresh.join();
  ASSERT_TRUE(found.seen) << "rapi.dll is not loaded from " << found.path;
  ASSERT_NE(found.tlsModule, 0u) << "the library has no thread values at all";
  EXPECT_NE(found.tlsData, nullptr) << "the thread's block of the library's values is made only at its first call";
}

TEST(LinkVersionRefusalLine, NamesBothVersionsAndTheSideOfTheEarlierRelease) {
  EXPECT_EQ(LinkVersionRefusalLine(3, 4),
            "Error: The handheld's docking link is version 3, this desktop's 4: update the handheld to this desktop's "
            "release.");
  EXPECT_EQ(LinkVersionRefusalLine(5, 4),
            "Error: The handheld's docking link is version 5, this desktop's 4: update this desktop to the handheld's "
            "release.");
  // A handheld that did not say its version.
  EXPECT_EQ(LinkVersionRefusalLine(0, 4),
            "Error: The handheld speaks another version of the docking link than this desktop's (4): bring both to the "
            "same release.");
}

// A handheld that answers FindNextFile with its last entry again, for ever:
// the search for what earlier writers left beside a file ends after more
// entries than a folder of the handheld holds, says which listing it was,
// and the write goes on. The stray file beside the target is what made the
// copy-back search at all. A listing that never ends would hold the write
// for good: the test waits for it with a limit, and past that pulls the
// cable so the write can end and the test say so.
TEST_F(RapiLinkTest, AListingThatNeverEndsIsCutAfterMoreEntriesThanAFolderHolds) {
  WriteHostFile(machines.DeviceHostPath("Temp/Msg01.db.zvnew.keep"), "stray");
  WriteHostFile(machines.DeviceHostPath("Temp/Msg01.db.zvnew"), "old");
  DockAndConnect({"--endless-listing", "repeat"});
  std::vector<std::string> faults;
  const DeviceFaultSink earlier = SetDeviceFaultSink([&faults](const std::string& line) { faults.push_back(line); });
  CableWatch watch(machines, std::chrono::seconds(120));
  CMemFile memory;
  memory.Write("new", 3);
  const BOOL written = WriteDeviceFile(&memory, "\\Temp\\Msg01.db.zvnew", 0, 0);
  SetDeviceFaultSink(earlier);
  ASSERT_TRUE(watch.Over()) << "the listing never ended: the handheld had to be pulled";
  EXPECT_EQ(written, 1);
  EXPECT_EQ(ReadHostFile(machines.DeviceHostPath("Temp/Msg01.db.zvnew")), "new");
  EXPECT_EQ(ReadHostFile(machines.DeviceHostPath("Temp/Msg01.db.zvnew.keep")), "stray");
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("\\Temp\\Msg01.db.zvnew.*"), std::string::npos) << faults[0];
  EXPECT_NE(faults[0].find(std::to_string(DEVICE_SEARCH_MAX_ENTRIES)), std::string::npos) << faults[0];
}

// A handheld that stops answering one kind of call, the connection left
// open: each call of that kind fails within the link's wait (shortened to
// half a second here; the product waits 30 s) with ERROR_TIMEOUT, the link
// closes the connection and says why, the calls after it fail at once, the
// handheld's file stays as it was, and the next start connects anew.
TEST_F(RapiLinkTest, ACallTheHandheldNeverAnswersFailsWithinTheLinksWait) {
  platform::testing::ScopedVariable wait(kLinkWaitVariable, "500");
  WriteHostFile(machines.DeviceHostPath("Temp/db.bin"), "old contents");
  WriteHostFile(machines.home() + "/drive_c/Temp/db.bin", "new contents");
  struct Case {
    const char* operation;
    link::Op op;
    std::function<bool()> fails;  // the call, true when it reports its failure
  };
  const Case cases[] = {
      {"ReadFile", link::Op::ReadFile,
       [] { return CopyDeviceFileToDesktop("\\Temp\\db.bin", "C:\\Temp\\read.bin") != 0; }},
      {"WriteFile", link::Op::WriteFile,
       [] { return CopyDesktopFileToDevice("C:\\Temp\\db.bin", "\\Temp\\db.bin") != 0; }},
      {"FindFirstFile", link::Op::FindFirstFile, [] { return !DeviceFileExists("\\Temp\\db.bin"); }},
      {"RegQueryValue", link::Op::RegQueryValue,
       [] { return ReadDeviceRegString("Software\\Zelvo\\pdaclient\\Kestrovane\\Environment", "Device ID",
                                       HKEY_CURRENT_USER)
                .empty(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    WriteHostFile(machines.DeviceHostPath("Temp/db.bin"), "old contents");
    // The registry value the registry call asks for is there.
    if (c.op == link::Op::RegQueryValue) {
      DockAndConnect();
      WriteDeviceRegString("Software\\Zelvo\\pdaclient\\Kestrovane\\Environment", "Device ID", "id",
                           HKEY_CURRENT_USER, REG_SZ);
      delete g_pRapiBinding;
      g_pRapiBinding = nullptr;
      machines.Undock();
    }
    DockAndConnect({"--no-reply", c.operation});
    CE_LINK_LOSS loss;
    ASSERT_NE(g_pRapiBinding->CeGetLinkLoss, nullptr);
    EXPECT_EQ(g_pRapiBinding->CeGetLinkLoss(&loss), 0u);
    {
      CableWatch watch(machines, std::chrono::seconds(60));
      EXPECT_TRUE(c.fails());
      ASSERT_TRUE(watch.Over()) << "the call waited for good: the handheld had to be pulled";
    }
    EXPECT_EQ(g_pRapiBinding->CeGetLinkLoss(&loss), ERROR_TIMEOUT);
    EXPECT_EQ(loss.operation, static_cast<DWORD>(c.op));
    EXPECT_EQ(loss.waitMs, 500u);
    // Nothing more goes over the connection; the server still serves.
    EXPECT_FALSE(DeviceFileExists("\\Temp\\db.bin"));
    EXPECT_EQ(g_pRapiBinding->CeGetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_TRUE(machines.IsDocked());
    EXPECT_EQ(ReadHostFile(machines.DeviceHostPath("Temp/db.bin")), "old contents");
    // A start connects again; the loss is forgotten.
    ASSERT_GE(g_pRapiBinding->InitRapi(), 0);
    EXPECT_EQ(g_pRapiBinding->CeGetLinkLoss(&loss), 0u);
    if (c.op != link::Op::FindFirstFile) {
      EXPECT_TRUE(DeviceFileExists("\\Temp\\db.bin"));
    }
    delete g_pRapiBinding;
    g_pRapiBinding = nullptr;
    machines.Undock();
  }
  EXPECT_TRUE(g_boxes.empty()) << (g_boxes.empty() ? "" : g_boxes[0]);
}

// A listing of more names than the bound lets the search take is not what
// the bound is for: a folder of the handheld holds up to that many names,
// and every one of them is read. 300 files of writers that no longer run lie
// beside the target (more than a few dozen, so a bound cut to a small number
// would leave some behind and say the listing never ended): the write clears
// every one and reports no fault.
TEST_F(RapiLinkTest, AListingOfHundredsOfNamesIsReadWhole) {
  DockAndConnect();
  const std::string target = machines.DeviceHostPath("Temp/db.bin");
  constexpr int kLeftovers = 300;
  for (int i = 0; i < kLeftovers; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Temp/db.bin.%08x.%s", 0xd0000000u + static_cast<unsigned>(i),
                  i % 2 == 0 ? "kvpart" : "kvold");
    WriteHostFile(machines.DeviceHostPath(name), "left");
  }
  WriteHostFile(target, "old");
  ASSERT_EQ(Beside(target).size(), static_cast<size_t>(kLeftovers));
  std::vector<std::string> faults;
  const DeviceFaultSink earlier = SetDeviceFaultSink([&faults](const std::string& line) { faults.push_back(line); });
  CMemFile memory;
  memory.Write("new", 3);
  const BOOL written = WriteDeviceFile(&memory, "\\Temp\\db.bin", 0, 0);
  SetDeviceFaultSink(earlier);
  EXPECT_EQ(written, 1);
  EXPECT_EQ(ReadHostFile(target), "new");
  EXPECT_TRUE(Beside(target).empty()) << Beside(target).size() << " left, the first " << Beside(target).front();
  EXPECT_TRUE(faults.empty()) << faults.front();
}

// A front end's stop abandons the call the run waits for on a handheld that
// answers slowly (each request carried out 4 s after it came, the link's
// wait the product's 30 s): the call in flight fails at once, as after an
// undock, and the handheld does not carry out the request it gave up; the
// calls and starts after it fail at once until the stop is over; then a
// start connects anew.
TEST_F(RapiLinkTest, AbandonedCallsEndAtOnceAndTheNextStartConnectsAnew) {
  constexpr int kSlowMs = 4000;
  WriteHostFile(machines.DeviceHostPath("Temp/kept.bin"), "kept");
  DockAndConnect({"--slow-reply", std::to_string(kSlowMs)});
  ASSERT_NE(g_pRapiBinding->CeAbandonCalls, nullptr);
  std::atomic<pid_t> caller{0};
  std::atomic<bool> deleted{true};
  std::atomic<DWORD> error{0};
  std::thread call([&] {
    caller = static_cast<pid_t>(::syscall(SYS_gettid));
    deleted = DeleteDeviceFile("\\Temp\\kept.bin", FALSE) != 0;
    error = g_pRapiBinding->CeGetLastError();
  });
  // The call waits for its reply: its thread sleeps in poll.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(kSlowMs / 2000);
  bool waiting = false;
  while (!waiting && std::chrono::steady_clock::now() < limit) {
    long syscallNumber = -1;
    if (caller != 0) {
      std::istringstream(ReadHostFile("/proc/self/task/" + std::to_string(caller.load()) + "/syscall")) >>
          syscallNumber;
    }
    waiting = syscallNumber == SYS_poll || syscallNumber == SYS_ppoll;
    if (!waiting) std::this_thread::yield();
  }
  ASSERT_TRUE(waiting) << "the call never waited for its reply";
  const auto abandoned = std::chrono::steady_clock::now();
  g_pRapiBinding->CeAbandonCalls(TRUE);
  call.join();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - abandoned);
  // Measured against the time the handheld takes to answer: the call did not
  // wait for its reply.
  EXPECT_LT(took.count(), kSlowMs / 2) << "the abandoned call waited for the handheld";
  EXPECT_FALSE(deleted);
  EXPECT_EQ(error.load(), ERROR_DEVICE_NOT_CONNECTED);
  CE_LINK_LOSS loss;
  EXPECT_EQ(g_pRapiBinding->CeGetLinkLoss(&loss), ERROR_CONNECTION_ABORTED);
  // Nothing else goes to the handheld: a call, and a start (the engine's,
  // when the stop came before it began), fail at once.
  const auto after = std::chrono::steady_clock::now();
  EXPECT_FALSE(DeviceFileExists("\\Temp\\kept.bin"));
  EXPECT_LT(g_pRapiBinding->InitRapi(), 0);
  EXPECT_EQ(GetLastError(), ERROR_CONNECTION_ABORTED);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - after).count(),
            kSlowMs / 2);
  // The request it gave up was not carried out, once the handheld saw the
  // connection end.
  machines.Undock();
  EXPECT_EQ(ReadHostFile(machines.DeviceHostPath("Temp/kept.bin")), "kept");
  ASSERT_TRUE(machines.Dock());

  // The stop is over: a start connects anew and its calls go through.
  g_pRapiBinding->CeAbandonCalls(FALSE);
  ASSERT_GE(g_pRapiBinding->InitRapi(), 0);
  EXPECT_EQ(g_pRapiBinding->CeGetLinkLoss(&loss), 0u);
  EXPECT_TRUE(DeviceFileExists("\\Temp\\kept.bin"));
}

// A start that gives up on a handheld that took its connection and never
// answered the greeting (one that stopped answering: its server frozen)
// leaves the link lost for no answer, the greeting's call and the link's
// wait: the calls that then fail for the missing connection are a handheld's
// that stopped answering, and a run ends cut off saying so. One that found
// nothing docked lost no connection: the run's steps say what failed.
TEST_F(RapiLinkTest, AStartThatGivesUpOnAnUnansweredGreetingLeavesTheLinkLostForNoAnswer) {
  const platform::testing::ScopedVariable wait(kLinkWaitVariable, "1500");
  for (const bool handheld : {true, false}) {
    SCOPED_TRACE(handheld ? "a handheld that never answers its greeting" : "nothing docked");
    std::unique_ptr<SilentHandheld> silent;
    if (handheld) {
      silent = std::make_unique<SilentHandheld>(machines.home());
      ASSERT_TRUE(silent->Listening());
    }
    CRapiBinding binding;
    ASSERT_FALSE(binding.LoadRapi());
    EXPECT_LT(binding.InitRapi(), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    CE_LINK_LOSS loss;
    if (handheld) {
      EXPECT_GT(silent->Greetings(), 0) << "the start never greeted the handheld";
      ASSERT_EQ(binding.CeGetLinkLoss(&loss), ERROR_TIMEOUT);
      EXPECT_EQ(loss.operation, static_cast<DWORD>(link::Op::Hello));
      EXPECT_EQ(loss.waitMs, 1500u);
      EXPECT_EQ(binding.StoppedAnsweringLine(),
                "Error: The handheld stopped answering while the desktop was greeting the handheld (no reply within "
                "1500 milliseconds): the docking is cut off, and the next one carries what this one did not finish");
    } else {
      EXPECT_EQ(binding.CeGetLinkLoss(&loss), 0u);
      EXPECT_EQ(binding.StoppedAnsweringLine(), "");
    }
  }
}

// A handheld that stops answering as a start connects: it takes the
// connection and the greeting and says nothing (a frozen handheld). A stop's
// abandoned calls end the connecting at once, as they end a call in flight:
// the start fails with ERROR_CONNECTION_ABORTED (it waited the connect's 30 s,
// and so did a window that went, or a stop). Given back, a start connects to
// a handheld that answers.
TEST_F(RapiLinkTest, AbandonedCallsEndAConnectingWhoseGreetingTheHandheldNeverAnswers) {
  auto silent = std::make_unique<SilentHandheld>(machines.home());
  ASSERT_TRUE(silent->Listening());
  CRapiBinding binding;
  ASSERT_FALSE(binding.LoadRapi());
  std::atomic<HRESULT> result{S_OK};
  std::atomic<DWORD> error{0};
  std::thread start([&] {
    result = binding.InitRapi();
    error = GetLastError();
  });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (silent->Greetings() == 0 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const bool greeted = silent->Greetings() > 0;
  const auto abandoned = std::chrono::steady_clock::now();
  binding.CeAbandonCalls(TRUE);
  start.join();
  ASSERT_TRUE(greeted) << "the start never greeted the handheld";
  EXPECT_LT(std::chrono::steady_clock::now() - abandoned, std::chrono::seconds(2))
      << "the start waited for the handheld's greeting";
  EXPECT_LT(result.load(), 0);
  EXPECT_EQ(error.load(), ERROR_CONNECTION_ABORTED);
  binding.CeAbandonCalls(FALSE);
  silent.reset();
  ASSERT_TRUE(machines.Dock());
  EXPECT_GE(binding.InitRapi(), 0);
}
