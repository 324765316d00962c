#include "deskfoundation/device_files.h"

#include <algorithm>
#include <vector>

#include "deskfoundation/desktop_files.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/rapi_binding.h"
#include "deskfoundation/text_utils.h"
#include "platform/error.h"
#include "platform/link_protocol.h"

using namespace platform;

namespace {

constexpr DWORD kChunk = platform::link::kMaxIoChunk;
// The largest registry value the desktop reads from the handheld.
constexpr DWORD kMaxRegistryValue = 1024 * 1024;

CRapiBinding* Binding() { return g_pRapiBinding; }

}  // namespace

BOOL DeleteDeviceFile(const std::string& path, BOOL showError) {
  CRapiBinding* b = Binding();
  if (b == nullptr || b->CeDeleteFile == nullptr) return 0;
  if (b->CeDeleteFile(AnsiToWide(path).c_str())) return 1;
  if (showError) {
    // The handheld's error, not this thread's.
    const DWORD error = b->CeGetLastError != nullptr ? b->CeGetLastError() : ERROR_DEVICE_NOT_CONNECTED;
    ShowMessageBox("Error: Unable to delete file (" + FormatErrorText(error) + ")\n\n" + path,
                   MB_ICONEXCLAMATION_STYLE);
  }
  return 0;
}

BOOL DeviceFileExists(const std::string& path, BOOL mustBeFolder) {
  if (path.empty()) return 0;
  std::string name;
  for (char c : path) {
    if (c != '"') name += c;
  }
  if (!name.empty() && name.back() == '\\') {
    if (name == "\\") return 1;
    name = RemoveBackslash(name);
  }
  if (name.empty()) return 0;
  CRapiBinding* b = Binding();
  if (b == nullptr || b->CeFindFirstFile == nullptr || b->CeFindClose == nullptr) return 0;
  CE_FIND_DATA data;
  HANDLE search = b->CeFindFirstFile(AnsiToWide(name).c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return 0;
  b->CeFindClose(search);
  if (mustBeFolder && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
  return 1;
}

BOOL ReadDeviceFile(const std::string& path, CMemFile* memoryFile, DWORD offset, DWORD length, BOOL checkExistence) {
  if (memoryFile == nullptr || path.empty()) return 0;
  if (checkExistence && !DeviceFileExists(path, FALSE)) return 0;
  CRapiBinding* b = Binding();
  if (b == nullptr || b->CeCreateFile == nullptr || b->CeReadFile == nullptr || b->CeGetFileSize == nullptr ||
      b->CeSetFilePointer == nullptr || b->CeCloseHandle == nullptr)
    return 0;
  HANDLE file = b->CeCreateFile(AnsiToWide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BOOL ok = 1;
  // The size call's failure is a failure of the read, and no more is read
  // than the file holds past the offset.
  DWORD high = 0;
  const DWORD size = b->CeGetFileSize(file, &high);
  if ((size == INVALID_FILE_SIZE && b->CeGetLastError() != ERROR_SUCCESS) || high != 0) ok = 0;
  DWORD left = 0;
  if (ok) {
    const DWORD available = offset < size ? size - offset : 0;
    left = length == 0 ? available : std::min(length, available);
    if (b->CeSetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        b->CeGetLastError() != ERROR_SUCCESS)
      ok = 0;
  }
  memoryFile->SeekToBegin();
  std::vector<BYTE> buffer(std::min(left, kChunk));
  while (ok && left > 0) {
    DWORD read = 0;
    if (!b->CeReadFile(file, buffer.data(), std::min(left, kChunk), &read, nullptr)) {
      ok = 0;
      break;
    }
    if (read == 0) break;
    if (!memoryFile->Write(buffer.data(), read)) ok = 0;
    left -= read;
  }
  memoryFile->Flush();
  memoryFile->SeekToBegin();
  b->CeCloseHandle(file);
  return ok;
}

BOOL WriteDeviceFile(CMemFile* memoryFile, const std::string& path, DWORD offset, DWORD length) {
  if (memoryFile == nullptr || path.empty()) return 0;
  CRapiBinding* b = Binding();
  if (b == nullptr || b->CeCreateFile == nullptr || b->CeWriteFile == nullptr || b->CeCloseHandle == nullptr ||
      b->CeMoveFile == nullptr || b->CeDeleteFile == nullptr)
    return 0;
  const ULONGLONG total = memoryFile->GetLength();
  if (offset > total) return 0;
  if (length == 0 || length > total - offset) length = static_cast<DWORD>(total - offset);
  // The new bytes go to a temporary file beside the target first.
  const std::u16string target = AnsiToWide(path);
  const std::u16string temporary = target + u".kvpart";
  HANDLE file = b->CeCreateFile(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  memoryFile->Flush();
  const ULONGLONG position = memoryFile->GetPosition();
  memoryFile->Seek(offset, CMemFile::begin);
  std::vector<BYTE> buffer(std::min(length, kChunk));
  BOOL ok = 1;
  DWORD left = length;
  while (left > 0) {
    const UINT got = memoryFile->Read(buffer.data(), std::min(left, kChunk));
    if (got == 0) break;
    DWORD written = 0;
    if (!b->CeWriteFile(file, buffer.data(), got, &written, nullptr) || written != got) {
      ok = 0;
      break;
    }
    left -= got;
  }
  if (!b->CeCloseHandle(file)) ok = 0;
  memoryFile->Seek(static_cast<LONGLONG>(position), CMemFile::begin);
  if (ok) {
    // Replace the target: it goes only once the new file is whole.
    if (!b->CeDeleteFile(target.c_str()) && b->CeGetLastError() != ERROR_FILE_NOT_FOUND) ok = 0;
    if (ok && !b->CeMoveFile(temporary.c_str(), target.c_str())) ok = 0;
    if (ok) return 1;
  }
  b->CeDeleteFile(temporary.c_str());
  return 0;
}

int CopyDeviceFileToDesktop(const std::string& devicePath, const std::string& desktopPath) {
  CMemFile memoryFile(1024);
  if (!ReadDeviceFile(devicePath, &memoryFile, 0, 0, TRUE)) return 1;
  memoryFile.Flush();
  return SaveFileFromMemory(&memoryFile, desktopPath, 0, 0, TRUE) ? 0 : 1;
}

int CopyDesktopFileToDevice(const std::string& desktopPath, const std::string& devicePath) {
  CMemFile memoryFile(1024);
  if (!LoadFileToMemory(desktopPath, &memoryFile, 0, 0, TRUE)) return 1;
  memoryFile.Flush();
  return WriteDeviceFile(&memoryFile, devicePath, 0, 0) ? 0 : 1;
}

BOOL CreateDeviceDirectory(const std::string& path, BOOL showError) {
  if (path.empty() || path.size() > 260) return 0;
  CRapiBinding* b = Binding();
  if (b != nullptr && b->CeCreateDirectory != nullptr && b->CeCreateDirectory(AnsiToWide(path).c_str(), nullptr))
    return 1;
  if (showError) ShowMessageBox("Error: Unable to create directory:\n\n" + path, MB_ICONINFORMATION_STYLE);
  return 0;
}

BOOL EnsureDeviceDirectory(const std::string& path, BOOL create, BOOL showError) {
  const std::string folder = RemoveBackslash(path);
  if (DeviceFileExists(folder, TRUE)) return 1;
  if (DeviceFileExists(folder, FALSE)) return 0;
  if (!create) return 0;
  return CreateDeviceDirectory(folder, showError);
}

BOOL EnsureDeviceDirectoryTree(const std::string& path, BOOL create, BOOL showError) {
  if (path.empty()) return 0;
  for (size_t i = path.find('\\'); i != std::string::npos; i = path.find('\\', i + 1)) {
    const std::string part = path.substr(0, i);
    if (!part.empty()) EnsureDeviceDirectory(part, TRUE, FALSE);
  }
  return EnsureDeviceDirectory(path, create, showError);
}

BOOL OpenDeviceRegKey(const std::string& keyPath, HKEY* key, HKEY root, REGSAM access) {
  CRapiBinding* b = Binding();
  if (key == nullptr || b == nullptr || b->CeRegOpenKeyEx == nullptr) return 0;
  const LONG rc = b->CeRegOpenKeyEx(root, AnsiToWide(keyPath).c_str(), 0, access, key);
  if (rc == ERROR_SUCCESS) return 1;
  if (rc == static_cast<LONG>(ERROR_ACCESS_DENIED))
    ShowMessageBox("ERROR: Unable to open key due to insufficient user access rights.", MB_ICONEXCLAMATION_STYLE);
  return 0;
}

void CloseDeviceRegKey(HKEY key) {
  CRapiBinding* b = Binding();
  if (key != nullptr && b != nullptr && b->CeRegCloseKey != nullptr) b->CeRegCloseKey(key);
}

BOOL CreateDeviceRegKey(const std::string& keyPath, HKEY* key, HKEY root) {
  CRapiBinding* b = Binding();
  if (key == nullptr) return 0;
  *key = nullptr;
  if (b == nullptr || b->CeRegCreateKeyEx == nullptr) return 0;
  DWORD disposition = 0;
  const LONG rc = b->CeRegCreateKeyEx(root, AnsiToWide(keyPath).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key,
                                      &disposition);
  if (rc == ERROR_SUCCESS) return 1;
  if (rc == static_cast<LONG>(ERROR_ACCESS_DENIED))
    ShowMessageBox("ERROR: Unable to create key due to insufficient user access rights.", MB_ICONEXCLAMATION_STYLE);
  *key = nullptr;
  return 0;
}

std::string ReadDeviceRegString(const std::string& keyPath, const std::string& valueName, HKEY root) {
  CRapiBinding* b = Binding();
  if (b == nullptr || b->CeRegQueryInfoKey == nullptr || b->CeRegQueryValueEx == nullptr) return std::string();
  HKEY key = nullptr;
  if (!OpenDeviceRegKey(keyPath, &key, root, KEY_ALL_ACCESS)) return std::string();
  std::string result;
  DWORD values = 0, maxLength = 0;
  if (b->CeRegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, &maxLength,
                           nullptr, nullptr) == ERROR_SUCCESS &&
      values != 0 && maxLength <= kMaxRegistryValue) {
    std::vector<BYTE> data(maxLength + 2, 0);
    DWORD size = maxLength;
    DWORD type = 0;
    if (b->CeRegQueryValueEx(key, AnsiToWide(valueName).c_str(), nullptr, &type, data.data(), &size) ==
            ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ || type == 0x80000006u)) {
      // UTF-16LE up to the first terminator (the first string of a multi-string).
      std::u16string text;
      for (DWORD i = 0; i + 1 < std::min<DWORD>(size, maxLength + 1); i += 2) {
        const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == u'\0') break;
        text += c;
      }
      result = WideToAnsi(text);
    }
  }
  CloseDeviceRegKey(key);
  return result;
}

void WriteDeviceRegString(const std::string& keyPath, const std::string& valueName, const std::string& value,
                          HKEY root, DWORD type) {
  CRapiBinding* b = Binding();
  if (b == nullptr || b->CeRegSetValueEx == nullptr) return;
  HKEY key = nullptr;
  bool opened = OpenDeviceRegKey(keyPath, &key, root, KEY_READ | KEY_WRITE);
  if (!opened) opened = CreateDeviceRegKey(keyPath, &key, root);
  if (!opened) return;
  const std::u16string wide = AnsiToWide(value);
  std::vector<BYTE> bytes;
  for (char16_t c : wide) {
    bytes.push_back(static_cast<BYTE>(c));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  b->CeRegSetValueEx(key, AnsiToWide(valueName).c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
  CloseDeviceRegKey(key);
}
