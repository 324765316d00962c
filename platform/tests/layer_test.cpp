// One platform layer per process, as libraries loaded at run time meet it:
// what a library does through the layer is done in its host's process (its
// windows, thread errors, current folder, registry handles, running
// objects), what a module owns (its compiled-in resources, its current
// resource module) stays its own, and a library that uses the layer can be
// loaded and freed again and again.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "platform/com.h"
#include "platform/error.h"
#include "platform/messages.h"
#include "platform/module.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"
#include "platform/testing/qt_app.h"
#include "platform/window_directory.h"

// The running-object interface of the test library (same layout and id). It
// is implemented elsewhere, so it must not be known to this file alone (an
// interface of an unnamed namespace would be taken to have no implementation).
class ILayerCounter : public IUnknown {
 public:
  virtual int32_t Next() = 0;

 protected:
  ~ILayerCounter() = default;
};

namespace platform {
namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testing::GuiAppEnvironment);

constexpr UINT kPosted = WM_APP + 7;
constexpr UINT kWorkerDone = WM_APP + 2;

constexpr IID kCounterIid = {0x6A1C0E4B, 0x2F3D, 0x4C5E, {0x8A, 0x7B, 0x9C, 0x0D, 0x1E, 0x2F, 0x3A, 0x4B}};

class HostWindow : public Window {
 public:
  std::vector<std::pair<UINT, WPARAM>> received;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM) override {
    received.emplace_back(message, wParam);
    return 0;
  }
  size_t Count(UINT message, WPARAM wParam) const {
    size_t n = 0;
    for (const auto& [m, w] : received) n += m == message && w == wParam ? 1 : 0;
    return n;
  }
};

std::string pluginPath(char which) { return testing::BinDir() + "/kvlayer_" + which + ".so"; }

// A library loaded with LoadLibrary, freed when it goes.
class Library {
 public:
  explicit Library(const std::string& hostPath) : m_module(LoadLibrary(DesktopPathFromHost(hostPath))) {}
  explicit Library(HMODULE module) : m_module(module) {}
  ~Library() {
    if (m_module) FreeLibrary(m_module);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  HMODULE Module() const { return m_module; }
  template <typename F>
  F Export(const char* name) const {
    auto address = reinterpret_cast<F>(GetProcAddress(m_module, name));
    EXPECT_NE(address, nullptr) << name << ": " << GetModuleErrorDetail();
    return address;
  }
  std::string Text(unsigned id) const {
    char buffer[256] = {};
    return Export<int (*)(unsigned, char*, int)>("LayerText")(id, buffer, sizeof buffer) >= 0 ? buffer : "?";
  }

 private:
  HMODULE m_module;
};

// Delivers the calling thread's messages until `done` holds (or 10 s pass).
template <typename Done>
bool pumpUntil(Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// How many shared objects of the process have this file name.
int loadedCopies(const std::string& fileName) {
  struct Query {
    std::string suffix;
    int count = 0;
  } query{"/" + fileName};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* q = static_cast<Query*>(data);
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (name.size() >= q->suffix.size() && name.ends_with(q->suffix)) ++q->count;
        return 0;
      },
      &query);
  return query.count;
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

class LayerTest : public testing::TempMachines {
 protected:
  void SetUp() override {
    TempMachines::SetUp();
    if (HasFatalFailure()) return;
    GetCurrentDirectory(m_folder);
  }
  void TearDown() override {
    SetCurrentDirectory(m_folder);
    TempMachines::TearDown();
  }
  std::string m_folder;
};

TEST_F(LayerTest, ALibraryPostsToItsHostsWindowByHandleAndByTitle) {
  HostWindow window;
  const std::string title = "Zelvo Kestrovane Layer Test " + std::to_string(::getpid());
  ASSERT_TRUE(RegisterTopLevelWindow(window.GetSafeHwnd(), title, "LayerHost"));
  Library library(pluginPath('a'));
  ASSERT_NE(library.Module(), nullptr) << GetModuleErrorDetail();
  using PostFn = BOOL (*)(HWND, UINT, WPARAM);
  using PostByTitleFn = BOOL (*)(const char*, UINT, WPARAM);
  EXPECT_TRUE(library.Export<PostFn>("LayerPost")(window.GetSafeHwnd(), kPosted, 1)) << GetLastError();
  EXPECT_TRUE(library.Export<PostByTitleFn>("LayerPostByTitle")(title.c_str(), kPosted, 2)) << GetLastError();
  ASSERT_TRUE(pumpUntil([&] { return window.received.size() >= 2; }));
  EXPECT_EQ(window.Count(kPosted, 1), 1u);
  EXPECT_EQ(window.Count(kPosted, 2), 1u);
}

TEST_F(LayerTest, RegistryHandlesAreTheProcesssWhicheverModuleOpenedThem) {
  HKEY hostKey = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Layer", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, &hostKey, nullptr),
            ERROR_SUCCESS);
  const std::string value = "host value";
  ASSERT_EQ(RegSetValueEx(hostKey, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
  Library library(pluginPath('a'));
  using ReadFn = LONG (*)(HKEY, const char*, char*, DWORD);
  using OpenFn = LONG (*)(const char*, HKEY*);
  const auto read = library.Export<ReadFn>("LayerReadString");
  char text[64] = {};
  // The host's handle serves the library...
  ASSERT_EQ(read(hostKey, "Name", text, sizeof text), ERROR_SUCCESS);
  EXPECT_STREQ(text, "host value");
  // ...and the library's serves the host, who may close it for both.
  HKEY libraryKey = nullptr;
  ASSERT_EQ(library.Export<OpenFn>("LayerOpenKey")("Software\\Layer", &libraryKey), ERROR_SUCCESS);
  EXPECT_NE(libraryKey, hostKey);
  DWORD type = 0;
  DWORD size = sizeof text;
  EXPECT_EQ(RegQueryValueEx(libraryKey, "Name", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(libraryKey), ERROR_SUCCESS);
  EXPECT_EQ(read(libraryKey, "Name", text, sizeof text), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(hostKey), ERROR_SUCCESS);
}

TEST_F(LayerTest, RegistryCallsOfTwoModulesRunOneAtATime) {
  // The host's thread and a library's thread create, write and delete under
  // one key at once; every call of either succeeds.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Layer\\Busy", 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  Library library(pluginPath('a'));
  const auto useOnThisThread = library.Export<int (*)()>("LayerUseOnThisThread");
  std::atomic<int> libraryFailures{0};
  std::thread other([&] {
    for (int i = 0; i < 50; ++i) libraryFailures += useOnThisThread() == 1 ? 0 : 1;
  });
  int hostFailures = 0;
  for (int i = 0; i < 50; ++i) {
    const DWORD number = static_cast<DWORD>(i);
    hostFailures += RegSetValueEx(key, "n" + std::to_string(i), 0, REG_DWORD,
                                  reinterpret_cast<const BYTE*>(&number), sizeof number) == ERROR_SUCCESS
                        ? 0
                        : 1;
  }
  other.join();
  EXPECT_EQ(hostFailures, 0);
  EXPECT_EQ(libraryFailures.load(), 0);
  DWORD values = 0;
  EXPECT_EQ(RegQueryInfoKey(key, nullptr, nullptr, &values, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(values, 50u);
  RegCloseKey(key);
}

TEST_F(LayerTest, TheCurrentFolderALibrarySetsIsTheProcesss) {
  std::filesystem::create_directories(m_driveC + "/Work");
  Library library(pluginPath('a'));
  ASSERT_TRUE(library.Export<BOOL (*)(const char*)>("LayerSetCurrentDirectory")("C:\\Work"));
  std::string folder;
  ASSERT_GT(GetCurrentDirectory(folder), 0u);
  EXPECT_EQ(folder, "C:\\Work");
}

TEST_F(LayerTest, TheLastErrorALibrarySetsIsTheCallingThreads) {
  Library library(pluginPath('a'));
  SetLastError(ERROR_SUCCESS);
  library.Export<void (*)(DWORD)>("LayerSetLastError")(ERROR_DISK_FULL);
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

TEST_F(LayerTest, AnObjectALibraryAnnouncesIsFoundByTheHost) {
  ASSERT_EQ(CoInitialize(), S_OK);
  Library library(pluginPath('a'));
  const CLSID clsid = {0x1234ABCD, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
  uint32_t registration = 0;
  ASSERT_EQ(library.Export<HRESULT (*)(const CLSID*, uint32_t*)>("LayerRegisterCounter")(&clsid, &registration), S_OK);
  IUnknown* object = nullptr;
  ASSERT_EQ(GetActiveObject(clsid, &object), S_OK);
  ILayerCounter* counter = nullptr;
  ASSERT_EQ(object->QueryInterface(kCounterIid, reinterpret_cast<void**>(&counter)), S_OK);
  EXPECT_EQ(counter->Next(), 1);
  EXPECT_EQ(counter->Next(), 2);
  counter->Release();
  object->Release();
  EXPECT_EQ(RevokeActiveObject(registration), S_OK);
  EXPECT_EQ(GetActiveObject(clsid, &object), MK_E_UNAVAILABLE);
  CoUninitialize();
}

TEST_F(LayerTest, EveryModuleKeepsItsOwnResourcesAndItsOwnCurrentResourceModule) {
  Library a(pluginPath('a'));
  Library b(pluginPath('b'));
  ASSERT_TRUE(a.Module() && b.Module()) << GetModuleErrorDetail();
  EXPECT_EQ(LoadString(1), "host");
  EXPECT_EQ(a.Text(1), "alpha");
  EXPECT_EQ(b.Text(1), "beta");
  // A library's own resources are found through the handle its host has.
  EXPECT_EQ(a.Export<HMODULE (*)()>("LayerOwnModule")(), a.Module());
  EXPECT_EQ(LoadString(b.Module(), 1), "beta");
  const QColor red = LoadIcon(a.Module(), 5).pixmap(16, 16).toImage().pixelColor(8, 8);
  const QColor blue = LoadIcon(b.Module(), 5).pixmap(16, 16).toImage().pixelColor(8, 8);
  EXPECT_EQ(red, QColor(0xC0, 0x20, 0x20));
  EXPECT_EQ(blue, QColor(0x20, 0x40, 0xC0));
  EXPECT_TRUE(LoadIcon(5).isNull());  // the host has no icon 5 of its own

  // A language bundle made current by one library is that library's.
  HMODULE bundle = LoadLanguageBundle(testing::BinDir() + "/kvdemoUS.rcc", "kvdemo", "US");
  ASSERT_NE(bundle, nullptr) << GetLastError();
  a.Export<void (*)(HMODULE)>("LayerSetResourceModule")(bundle);
  EXPECT_EQ(a.Text(128), "Kestrovane Demo (US)");
  EXPECT_EQ(b.Text(1), "beta");
  EXPECT_EQ(LoadString(1), "host");
  EXPECT_EQ(GetResourceModule(), ProgramModule());
  // Freed, it stops being current for the library that had it.
  FreeLanguageBundle(bundle);
  EXPECT_EQ(a.Text(128), "");
  EXPECT_EQ(a.Text(1), "alpha");
}

TEST_F(LayerTest, ALibraryCopiedIntoAMachineFolderUsesTheLayerItsHostHasLoaded) {
  std::filesystem::copy_file(pluginPath('a'), m_device + "/Windows/kvlayer_a.so");
  HostWindow window;
  {
    Library copy(LoadLibrary(u"kvlayer_a.dll"));
    ASSERT_NE(copy.Module(), nullptr) << GetModuleErrorDetail();
    ASSERT_TRUE(copy.Export<BOOL (*)(HWND, UINT, WPARAM)>("LayerPost")(window.GetSafeHwnd(), kPosted, 3));
    EXPECT_EQ(copy.Text(1), "alpha");
    ASSERT_TRUE(pumpUntil([&] { return window.Count(kPosted, 3) == 1; }));
    EXPECT_EQ(loadedCopies("kvlayer_a.so"), 1);
    for (const char* layer : {"libplatform_base.so", "libplatform_messages.so", "libplatform_resources.so"}) {
      EXPECT_EQ(loadedCopies(layer), 1) << layer;
    }
  }
  // A program that has loaded only the module loader (as devicehost's per-call
  // children) finds the rest of the layer in the programs' folder through the
  // run paths, never beside the copy.
  const std::string out = m_base + "/host-report";
  ProcessOptions options;
  options.environment = {"KESTROVANE_DEVICE=" + m_deviceHome};
  DWORD exitCode = 1;
  ASSERT_TRUE(RunProcess(testing::BinDir() + "/platform_layer_host", {"kvlayer_a", out}, options, 20000, exitCode));
  EXPECT_EQ(exitCode, 0u);
  const std::string report = testing::ReadFile(out);
  EXPECT_EQ(report.substr(0, report.find('\n')), "text=alpha") << report;
  for (const char* layer : {"libplatform_system.so", "libplatform_messages.so", "libplatform_resources.so"}) {
    EXPECT_NE(report.find(std::string(layer) + " " + testing::BinDir() + "\n"), std::string::npos)
        << layer << " in\n" << report;
  }
}

TEST_F(LayerTest, ALibraryUsingTheLayerFromWorkersIsLoadedUsedAndFreedAThousandTimes) {
  HostWindow window;
  const std::string path = pluginPath('b');
  constexpr int kRounds = 1000;
  constexpr int kSettled = 100;  // rounds after which the process has its working set
  long settledKiB = 0;
  int failures = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::promise<int> used;
    std::promise<void> freed;
    std::thread outliving;
    int usedOk = 0;
    {
      Library library(path);
      ASSERT_NE(library.Module(), nullptr) << round << ": " << GetModuleErrorDetail();
      // A worker of the library, ended before the library goes.
      failures += library.Export<int (*)(HWND)>("LayerRunWorker")(window.GetSafeHwnd()) == 0 ? 0 : 1;
      // A thread of the host that uses the library and ends after it went.
      const auto useOnThisThread = library.Export<int (*)()>("LayerUseOnThisThread");
      outliving = std::thread([&used, wait = freed.get_future(), useOnThisThread]() mutable {
        used.set_value(useOnThisThread());
        wait.wait();
      });
      usedOk = used.get_future().get();
    }
    freed.set_value();
    outliving.join();
    failures += usedOk == 1 ? 0 : 1;
    ASSERT_EQ(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << round << ": the library was kept loaded";
    PumpMessages();
    if (round + 1 == kSettled) settledKiB = residentKiB();
  }
  ASSERT_TRUE(pumpUntil([&] { return window.received.size() >= static_cast<size_t>(kRounds); }));
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(window.Count(kWorkerDone, 1), static_cast<size_t>(kRounds));
  const long finalKiB = residentKiB();
  std::printf("resident size after %d rounds: %ld KiB, after %d: %ld KiB (%+ld KiB)\n", kSettled, settledKiB,
              kRounds, finalKiB, finalKiB - settledKiB);
  RecordProperty("ResidentKiBSettled", std::to_string(settledKiB));
  RecordProperty("ResidentKiBFinal", std::to_string(finalKiB));
  // 900 more loads, 1,800 more threads: what grows with them is a leak. (The
  // address sanitizer keeps freed memory aside for a while and checks leaks
  // itself: its figure says nothing.)
  if (!testing::kAddressSanitizer) {
    EXPECT_LT(finalKiB - settledKiB, 4 * 1024);
  }
}

}  // namespace
}  // namespace platform
