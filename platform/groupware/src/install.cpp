// Installing the client into a desktop machine, reading the installed
// profile, and reading the running client's shared block.

#include "platform/gwinstall.h"

#include <cstdio>
#include <cstring>

#include "platform/com.h"
#include "platform/datetime.h"
#include "platform/file.h"
#include "platform/gwapi.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/shared_memory.h"
#include "platform/text.h"

namespace platform::gw {
namespace {

// Opens the key under root, creating it when absent, and writes name as a REG_SZ whose byte count
// includes the terminating NUL. The handle is closed whether or not the write worked. Returns true
// only when both the create and the write succeed. An empty name writes the key's default value,
// which the CLSID entries in InstallClient rely on.
bool SetText(HKEY root, const std::string& key, const std::string& name, const std::string& value) {
  HKEY handle = nullptr;
  if (RegCreateKeyEx(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LONG rc = RegSetValueEx(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>(value.size() + 1));
  RegCloseKey(handle);
  return rc == ERROR_SUCCESS;
}

// Same create-then-write path as SetText, storing the value as a REG_DWORD of its four native
// bytes.
bool SetNumber(HKEY root, const std::string& key, const std::string& name, uint32_t value) {
  HKEY handle = nullptr;
  if (RegCreateKeyEx(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LONG rc = RegSetValueEx(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(handle);
  return rc == ERROR_SUCCESS;
}

// Reads only under HKEY_LOCAL_MACHINE. The caller's value changes only when the entry exists, is
// REG_DWORD and is exactly four bytes, so a caller's default survives a missing or mistyped entry.
bool GetNumber(const std::string& key, const std::string& name, uint32_t& value) {
  HKEY handle = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = sizeof(value);
  uint32_t read = 0;
  const LONG rc = RegQueryValueEx(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(&read), &size);
  RegCloseKey(handle);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(read)) return false;
  value = read;
  return true;
}

// Any failure from RegGetString, including a missing key, gives an empty string, so an absent
// value and an empty one read the same.
std::string GetText(const std::string& key, const std::string& name) {
  std::string text;
  if (RegGetString(HKEY_LOCAL_MACHINE, key, name, text) != ERROR_SUCCESS) return {};
  return text;
}

// A DATE (local time) as the file's last-write time, and back.
bool DateToFileTime(double date, FILETIME& fileTime) {
  // The DATE becomes a SYSTEMTIME and then a FILETIME still in local time, which
  // LocalFileTimeToFileTime turns into the UTC form SetFileTime takes. The && chain stops at the
  // first step that fails.
  SYSTEMTIME st{};
  FILETIME local{};
  return VariantTimeToSystemTime(date, &st) && SystemTimeToFileTime(&st, &local) &&
         LocalFileTimeToFileTime(&local, &fileTime);
}

bool WriteDatedFile(const std::string& path, const std::string& content, double date, std::string& error) {
  // CREATE_ALWAYS truncates any existing file, and sharing 0 keeps other openers out while it is
  // written and dated.
  HANDLE file = CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot write " + path;
    return false;
  }
  DWORD written = 0;
  FILETIME fileTime{};
  // The date is set only after the whole content was written, so written must equal the size. Any
  // failure after the open, including a short write, reports the date message.
  const bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written) &&
                  written == content.size() && DateToFileTime(date, fileTime) &&
                  SetFileTime(file, nullptr, nullptr, &fileTime);
  CloseHandle(file);
  if (!ok) error = "cannot set the date of " + path;
  return ok;
}

// Reverses DateToFileTime: the UTC last-write time goes to local time, then to a SYSTEMTIME, then
// to a DATE. A file that cannot be opened, or any failed conversion, gives 0. Read and write
// sharing let the file be read while another process holds it open.
double ReadFileDate(const std::string& path) {
  HANDLE file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return 0;
  FILETIME written{};
  FILETIME local{};
  SYSTEMTIME st{};
  double date = 0;
  if (!GetFileTime(file, nullptr, nullptr, &written) || !FileTimeToLocalFileTime(&written, &local) ||
      !FileTimeToSystemTime(&local, &st) || !SystemTimeToVariantTime(&st, &date)) {
    date = 0;
  }
  CloseHandle(file);
  return date;
}

// Makes every folder of a Windows path ("C:\a\b\").
bool MakeFolders(const std::string& folder) {
  // Starts at 3 to skip the drive root. Each prefix that ends before a backslash is created if
  // missing, and so is the whole string when i reaches the size. For "C:\a\b\" the prefixes tried
  // are "C:\a", "C:\a\b" and "C:\a\b\".
  for (size_t i = 3; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '\\') {
      const std::string part = folder.substr(0, i);
      if (GetFileAttributes(part) == INVALID_FILE_ATTRIBUTES && !CreateDirectory(part)) return false;
    }
  }
  return true;
}

std::string VersionNameOf(uint32_t build) {
  // Thresholds run from the highest down, so the first one reached wins. Build 2600 fails 3007,
  // passes 2500 and gives "6.5". Anything below 2017, 0 included, gives "5.5".
  if (build >= 3007) return "7.0";
  if (build >= 2500) return "6.5";
  if (build >= 2017) return "6.0";
  return "5.5";
}

}  // namespace

bool InstallClient(const InstallOptions& options, std::string& error) {
  std::string folder = options.clientFolder;
  // Only the "X:\" drive form is accepted, and the size check keeps the three index reads in
  // range. A trailing backslash is then added so file names can be appended directly.
  if (folder.size() < 3 || folder[1] != ':' || folder[2] != '\\') {
    error = "the client folder must be a Windows path such as C:\\Program Files\\Varnholt\\pdaclient\\";
    return false;
  }
  if (folder.back() != '\\') folder += '\\';
  if (options.libraryPath.empty() || options.postOffice.empty()) {
    error = "the client library and the post office must be named";
    return false;
  }
  const double now = COleDateTime::GetCurrentTime().m_dt;
  // A zero date in the options means none was given, and the current local time is used instead.
  const double grpwareDate = options.grpwareDate != 0 ? options.grpwareDate : now;
  const double gwcma1Date = options.gwcma1Date != 0 ? options.gwcma1Date : now;
  if (!EnsureMachineLayout(Machine::Desktop) || !MakeFolders(folder)) {
    error = "cannot make the client folder " + folder;
    return false;
  }
  // WriteDatedFile fills error itself, so its message is passed through unchanged.
  if (!WriteDatedFile(folder + "grpware.exe", "pdaclient client program\n", grpwareDate, error) ||
      !WriteDatedFile(folder + "gwcma1.dll", "pdaclient Object API\n", gwcma1Date, error)) {
    return false;
  }
  COleDateTime date(grpwareDate);
  char dateText[16];
  // The 16 bytes hold "YYYY/MM/DD" and its NUL for four-digit years. The text is used only when
  // options.versionDate is empty.
  std::snprintf(dateText, sizeof(dateText), "%04d/%02d/%02d", date.GetYear(), date.GetMonth(), date.GetDay());
  const std::string session = GuidToString(CLSID_GWSession);
  const std::string token = GuidToString(CLSID_GWTokenCommands);
  const std::string progId = Utf16ToUtf8(GW_SESSION_PROGID);
  // The chain stops at the first failed write and leaves the keys already written in place. The
  // ProgID points at the session CLSID, whose ProgID subkey points back, and both class ids use
  // the same in-process library.
  bool ok = SetText(HKEY_CLASSES_ROOT, progId + "\\CLSID", "", session) &&
            SetText(HKEY_CLASSES_ROOT, "CLSID\\" + session, "", "pdaclient Session") &&
            SetText(HKEY_CLASSES_ROOT, "CLSID\\" + session + "\\ProgID", "", progId) &&
            SetText(HKEY_CLASSES_ROOT, "CLSID\\" + session + "\\InprocServer32", "", options.libraryPath) &&
            SetText(HKEY_CLASSES_ROOT, "CLSID\\" + token + "\\InprocServer32", "", options.libraryPath) &&
            SetNumber(HKEY_LOCAL_MACHINE, kClientProfileKey, "ApiMajor", static_cast<uint32_t>(options.apiMajor)) &&
            SetNumber(HKEY_LOCAL_MACHINE, kClientProfileKey, "ApiMinor", static_cast<uint32_t>(options.apiMinor)) &&
            SetNumber(HKEY_LOCAL_MACHINE, kClientProfileKey, "Build", options.build) &&
            SetText(HKEY_LOCAL_MACHINE, kClientProfileKey, "PostOffice", options.postOffice) &&
            SetText(HKEY_LOCAL_MACHINE, kClientProfileKey, "VersionName",
                    options.versionName.empty() ? VersionNameOf(options.build) : options.versionName) &&
            SetText(HKEY_LOCAL_MACHINE, kClientProfileKey, "VersionDate",
                    options.versionDate.empty() ? std::string(dateText) : options.versionDate) &&
            SetText(HKEY_LOCAL_MACHINE, kAppPathKey, "", folder + "grpware.exe") &&
            SetText(HKEY_LOCAL_MACHINE, kAppPathKey, "Path", folder);
  // Written only on request and only after every other key succeeded, as decimal text, unlike the
  // profile's REG_DWORD Build.
  if (ok && options.writeBuildNumber) {
    ok = SetText(HKEY_LOCAL_MACHINE, kClientKey, "BuildNumber", std::to_string(options.build));
  }
  if (!ok) error = "cannot write the client's registry keys";
  return ok;
}

bool ReadClientProfile(ClientProfile& profile) {
  uint32_t major = 0, minor = 0, build = 0;
  // The three numbers are required; profile stays untouched when any is missing. The texts that
  // follow are optional and read as empty when absent.
  if (!GetNumber(kClientProfileKey, "ApiMajor", major) || !GetNumber(kClientProfileKey, "ApiMinor", minor) ||
      !GetNumber(kClientProfileKey, "Build", build)) {
    return false;
  }
  profile.apiMajor = static_cast<int32_t>(major);
  profile.apiMinor = static_cast<int32_t>(minor);
  profile.build = build;
  profile.postOffice = GetText(kClientProfileKey, "PostOffice");
  profile.versionName = GetText(kClientProfileKey, "VersionName");
  profile.versionDate = GetText(kClientProfileKey, "VersionDate");
  profile.clientFolder = GetText(kAppPathKey, "Path");
  // Brings the folder to InstallClient's trailing-backslash form so "gwcma1.dll" can be appended.
  // gwcma1Date is 0 when there is no folder or the file's date cannot be read.
  if (!profile.clientFolder.empty() && profile.clientFolder.back() != '\\') profile.clientFolder += '\\';
  profile.gwcma1Date = profile.clientFolder.empty() ? 0 : ReadFileDate(profile.clientFolder + "gwcma1.dll");
  return true;
}

bool ReadRunningUser(std::string& userId) {
  // Fails when no block has that name, when it is smaller than kRunningMapSize, when it cannot be
  // mapped, or when its first four bytes differ from kRunningMagic. userId is assigned only on
  // success.
  HSHAREDMEM block = OpenSharedMemory(std::string(kRunningMapName));
  if (block == nullptr) return false;
  bool ok = false;
  if (SharedMemorySize(block) >= kRunningMapSize) {
    const auto* view = static_cast<const unsigned char*>(MapSharedMemory(block));
    if (view != nullptr) {
      uint32_t magic = 0;
      // Copying the four bytes out avoids reading a possibly unaligned uint32_t in place.
      std::memcpy(&magic, view, sizeof(magic));
      if (magic == kRunningMagic) {
        const char* text = reinterpret_cast<const char*>(view + kRunningUserOffset);
        // strnlen stops at kRunningUserSize - 1 bytes, so a user text with no NUL in its slot
        // still ends inside the block.
        userId.assign(text, strnlen(text, kRunningUserSize - 1));
        ok = true;
      }
      UnmapSharedMemory(const_cast<unsigned char*>(view));
    }
  }
  CloseHandle(block);
  return ok;
}

}  // namespace platform::gw
