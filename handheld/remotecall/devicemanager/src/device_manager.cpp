// devicemanager: the handheld's memory and OS version, its time zone, closing
// the handheld client, refreshing the Today screen, and the installer's setup
// hooks.
// Nothing is kept between calls.

#include "devicemanager/close_application.h"
#include "platform/byte_codec.h"
#include "pdafoundation/registry_functions.h"
#include "platform/device_system.h"
#include "platform/error.h"
#include "platform/machine.h"
#include "platform/machine_clock.h"
#include "platform/messages.h"
#include "platform/window_directory.h"
#include "remotecall/remote_reply.h"

using platform::BYTE;
using platform::DWORD;

namespace {

// DeviceMemoryInfo, the reply of ZVMGetDeviceMemory (20 bytes, little-endian):
//    0  u32  available physical memory in KB (bytes / 1024, rounded down)
//    4  u32  total physical memory in KB
//    8  u32  OS major version
//   12  u32  OS minor version
//   16  u32  OS build number
constexpr size_t MEM_AVAILABLE_KB = 0;
constexpr size_t MEM_TOTAL_KB = 4;
constexpr size_t MEM_OS_MAJOR = 8;
constexpr size_t MEM_OS_MINOR = 12;
constexpr size_t MEM_OS_BUILD = 16;
constexpr size_t DEVICE_MEMORY_INFO_LENGTH = 20;

// The settings-change notice on which the Today screen reloads its items.
constexpr platform::WPARAM kTodayRefresh = 0xF2;

// The setup hooks' answers to the installer.
constexpr int codeINSTALL_INIT_CONTINUE = 0;
constexpr int codeINSTALL_EXIT_DONE = 0;
constexpr int codeUNINSTALL_INIT_CONTINUE = 0;
constexpr int codeUNINSTALL_EXIT_DONE = 0;

// The system's Today items, in the order they are taken out, and the key an
// older build registered the appointments item under.
constexpr const char16_t* kTodayItems[] = {u"GW Appointments", u"GW Mail", u"GW Notes", u"GW Tasks"};
constexpr char16_t kOldAppointmentsItem[] = u"GW Appointments.";

// The application object: loading the library makes its module a handheld one.
struct CDeviceManagerApp {
  CDeviceManagerApp() { platform::SetProcessMachine(platform::Machine::Handheld); }
} theApp;

void RefreshToday() {
  platform::BroadcastMessage(platform::WM_WININICHANGE, kTodayRefresh, 0);
  // The notice's sends are delivered; a quit met on the way stays posted.
  int exitCode = 0;
  if (!platform::PumpMessages(&exitCode)) platform::PostQuitMessage(exitCode);
}

void DisableTodayItem(const std::u16string& key) {
  PdaRegWriteString(key, u"DLL", u"", platform::HKEY_LOCAL_MACHINE);
  PdaRegWriteDword(key, u"Enabled", 0, platform::HKEY_LOCAL_MACHINE);
}

// Takes the system's items out of the Today registry, so that no item
// library stays loaded while the system is installed or removed. Registry
// failures are ignored: the installation goes on.
void RemoveTodayItems() {
  for (const char16_t* item : kTodayItems) DisableTodayItem(kTodayItemsKey + std::u16string(item));
  RefreshToday();
  for (const char16_t* item : kTodayItems) {
    PdaRegDeleteKeyTree(kTodayItemsKey + std::u16string(item), platform::HKEY_LOCAL_MACHINE);
  }
  const std::u16string old = kTodayItemsKey + std::u16string(kOldAppointmentsItem);
  DisableTodayItem(old);
  PdaRegDeleteKeyTree(old, platform::HKEY_LOCAL_MACHINE);
}

}  // namespace

REMOTE_EXPORT HRESULT ZVMGetDeviceMemory(DWORD, BYTE*, DWORD*, BYTE**, IRAPIStream* stream) {
  platform::MEMORYSTATUS memory;
  platform::GlobalMemoryStatus(&memory);
  platform::CEOSVERSIONINFO version;
  platform::GetVersionEx(&version);
  uint8_t info[DEVICE_MEMORY_INFO_LENGTH];
  platform::StoreU32(info + MEM_AVAILABLE_KB, static_cast<uint32_t>(memory.dwAvailPhys / 1024));
  platform::StoreU32(info + MEM_TOTAL_KB, static_cast<uint32_t>(memory.dwTotalPhys / 1024));
  platform::StoreU32(info + MEM_OS_MAJOR, version.dwMajorVersion);
  platform::StoreU32(info + MEM_OS_MINOR, version.dwMinorVersion);
  platform::StoreU32(info + MEM_OS_BUILD, version.dwBuildNumber);
  // Without a stream there is nothing to reply to: 1.
  return WriteRemoteReply(stream, info, sizeof(info)) == 0 ? 0 : 1;
}

// The handheld's zone now: its offset from UTC in seconds east (i32,
// little-endian, 4 bytes), so the desktop can tell the handheld's day.
REMOTE_EXPORT HRESULT ZVMGetTimeZone(DWORD, BYTE*, DWORD*, BYTE**, IRAPIStream* stream) {
  int32_t utcOffsetSeconds = 0;
  platform::LocalTimeNow(utcOffsetSeconds);
  return WriteRemoteReplyU32(stream, static_cast<uint32_t>(utcOffsetSeconds)) == 0 ? 0 : 1;
}

REMOTE_EXPORT HRESULT ZVMCloseApplication(DWORD inputSize, BYTE* input, DWORD*, BYTE**, IRAPIStream* stream) {
  const std::u16string title = RemoteInputText(inputSize, input);
  const CloseResult closed =
      title.empty() ? CloseResult::NotFound : CloseApplicationWindow(title, CLOSE_APPLICATION_WAIT_MS);
  const bool replyFailed = stream != nullptr && WriteRemoteReplyU32(stream, 0) != 0;
  // A client that is still running after the time limit is reported as a
  // time-out in either mode, so the caller does not replace its files.
  if (closed == CloseResult::StillOpen) return platform::HResultFromWin32(platform::ERROR_TIMEOUT);
  if (stream != nullptr) return replyFailed ? 1 : 0;
  return closed == CloseResult::Closed ? 1 : 0;
}

REMOTE_EXPORT HRESULT ZVMRefreshToday(DWORD, BYTE*, DWORD*, BYTE**, IRAPIStream* stream) {
  ReleaseRemoteStream(stream);
  RefreshToday();
  return 1;
}

REMOTE_EXPORT int Install_Init(platform::HWND, platform::BOOL firstCall, platform::BOOL, const char16_t*) {
  if (firstCall) RemoveTodayItems();
  return codeINSTALL_INIT_CONTINUE;
}

REMOTE_EXPORT int Install_Exit(platform::HWND, const char16_t*, platform::WORD, platform::WORD, platform::WORD,
                               platform::WORD, platform::WORD) {
  return codeINSTALL_EXIT_DONE;
}

REMOTE_EXPORT int Uninstall_Init(platform::HWND, const char16_t*) {
  RemoveTodayItems();
  return codeUNINSTALL_INIT_CONTINUE;
}

REMOTE_EXPORT int Uninstall_Exit(platform::HWND) { return codeUNINSTALL_EXIT_DONE; }
