#include "deskfoundation/device_files.h"

#include <algorithm>
#include <vector>

#include "deskfoundation/desktop_files.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/rapi_binding.h"
#include "deskfoundation/text_utils.h"
#include "platform/error.h"
#include "platform/file.h"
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
      b->CeSetFilePointer == nullptr || b->CeCloseHandle == nullptr || b->CeGetLastError == nullptr)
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
  // Room for the whole read at once, so the memory file is not grown (and
  // copied) again and again as the chunks arrive; its length stays as it was.
  const ULONGLONG oldLength = memoryFile->GetLength();
  if (ok && left > oldLength && memoryFile->SetLength(left)) memoryFile->SetLength(oldLength);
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

namespace {

// A handheld file written anew. The bytes go to "<target>.kvpart" beside the
// target, and only a whole new file takes the target's place: the old target
// first moves aside to "<target>.kvold", the new file moves in, and the old
// one is deleted. When the new file cannot move in, the old one moves back,
// so a failed write leaves the target as it was. A ".kvold" left behind by a
// replacement that was cut off (the link broke between the moves) is the
// last whole copy while the target is missing: the next replacement treats it
// as the old file, and deletes it once a target is in place again.
class DeviceFileReplacement {
 public:
  DeviceFileReplacement(CRapiBinding& binding, const std::string& path)
      : m_b(binding),
        m_target(AnsiToWide(path)),
        m_part(m_target + u".kvpart"),
        m_backup(m_target + u".kvold") {}
  ~DeviceFileReplacement() {
    if (m_file != INVALID_HANDLE_VALUE) Abandon();
  }
  DeviceFileReplacement(const DeviceFileReplacement&) = delete;
  DeviceFileReplacement& operator=(const DeviceFileReplacement&) = delete;

  static bool Usable(const CRapiBinding* b) {
    return b != nullptr && b->CeCreateFile != nullptr && b->CeWriteFile != nullptr && b->CeCloseHandle != nullptr &&
           b->CeMoveFile != nullptr && b->CeDeleteFile != nullptr && b->CeGetLastError != nullptr;
  }

  // Creates (or empties) the temporary file.
  bool Open() {
    m_file = m_b.CeCreateFile(m_part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    return m_file != INVALID_HANDLE_VALUE;
  }

  // Appends every byte, in chunks of what one request carries; false when a
  // write fails or falls short.
  bool Write(const BYTE* data, DWORD size) {
    while (size > 0) {
      const DWORD chunk = std::min(size, kChunk);
      DWORD written = 0;
      if (!m_b.CeWriteFile(m_file, data, chunk, &written, nullptr) || written != chunk) return false;
      data += chunk;
      size -= chunk;
    }
    return true;
  }

  // Closes the new file and puts it in the target's place; on failure the
  // temporary file is gone and the target is as it was.
  bool Commit() {
    const bool closed = m_b.CeCloseHandle(m_file) != 0;
    m_file = INVALID_HANDLE_VALUE;
    if (!closed || !MoveTargetAside()) {
      m_b.CeDeleteFile(m_part.c_str());
      return false;
    }
    if (!m_b.CeMoveFile(m_part.c_str(), m_target.c_str())) {
      // Put the old file back (there may be none: then this move fails too).
      m_b.CeMoveFile(m_backup.c_str(), m_target.c_str());
      m_b.CeDeleteFile(m_part.c_str());
      return false;
    }
    // The new file is in place. A backup that cannot be deleted now is
    // deleted by the next replacement.
    m_b.CeDeleteFile(m_backup.c_str());
    return true;
  }

  // Closes and deletes the temporary file (when the link still answers).
  void Abandon() {
    if (m_file != INVALID_HANDLE_VALUE) m_b.CeCloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    m_b.CeDeleteFile(m_part.c_str());
  }

 private:
  // Moves the target to the backup name. True also when there is no target.
  bool MoveTargetAside() {
    if (m_b.CeMoveFile(m_target.c_str(), m_backup.c_str())) return true;
    const DWORD error = m_b.CeGetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return true;
    if (error != ERROR_ALREADY_EXISTS) return false;
    // A backup beside a target: left by a replacement whose new file was
    // already in place. The target is the current file.
    if (!m_b.CeDeleteFile(m_backup.c_str())) return false;
    return m_b.CeMoveFile(m_target.c_str(), m_backup.c_str()) != 0;
  }

  CRapiBinding& m_b;
  const std::u16string m_target, m_part, m_backup;
  HANDLE m_file = INVALID_HANDLE_VALUE;
};

// The desktop file is sent in pieces of this size, each loaded into a memory
// file of its own size, so a large file never has to fit in memory whole.
constexpr uint64_t kDesktopPiece = 4u * kChunk;

// The size of a desktop file; false when it cannot be opened.
bool DesktopFileSize(const std::string& path, uint64_t& size) {
  HANDLE file = platform::CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return false;
  int64_t bytes = 0;
  const bool ok = platform::GetFileSizeEx(file, &bytes) && bytes >= 0;
  platform::CloseHandle(file);
  size = static_cast<uint64_t>(bytes);
  return ok;
}

}  // namespace

BOOL WriteDeviceFile(CMemFile* memoryFile, const std::string& path, DWORD offset, DWORD length) {
  if (memoryFile == nullptr || path.empty()) return 0;
  CRapiBinding* b = Binding();
  if (!DeviceFileReplacement::Usable(b)) return 0;
  const ULONGLONG total = memoryFile->GetLength();
  if (offset > total) return 0;
  if (length == 0 || length > total - offset) length = static_cast<DWORD>(total - offset);
  DeviceFileReplacement replacement(*b, path);
  if (!replacement.Open()) return 0;
  // The bytes are sent straight from the memory file; its position is not moved.
  memoryFile->Flush();
  const BYTE* bytes = length != 0 ? memoryFile->Data() + offset : nullptr;
  if (!replacement.Write(bytes, length)) {
    replacement.Abandon();
    return 0;
  }
  return replacement.Commit() ? 1 : 0;
}

int CopyDeviceFileToDesktop(const std::string& devicePath, const std::string& desktopPath) {
  CMemFile memoryFile(1024);
  if (!ReadDeviceFile(devicePath, &memoryFile, 0, 0, TRUE)) return 1;
  memoryFile.Flush();
  return SaveFileFromMemory(&memoryFile, desktopPath, 0, 0, TRUE) ? 0 : 1;
}

int CopyDesktopFileToDevice(const std::string& desktopPath, const std::string& devicePath) {
  CMemFile memoryFile(1024);
  uint64_t size = 0;
  if (!DesktopFileSize(desktopPath, size) || size <= kDesktopPiece) {
    // Whole at once (and a file that cannot be opened is left to
    // LoadFileToMemory, which says why).
    if (!LoadFileToMemory(desktopPath, &memoryFile, 0, 0, TRUE)) return 1;
    memoryFile.Flush();
    return WriteDeviceFile(&memoryFile, devicePath, 0, 0) ? 0 : 1;
  }
  CRapiBinding* b = Binding();
  if (!DeviceFileReplacement::Usable(b)) return 1;
  DeviceFileReplacement replacement(*b, devicePath);
  if (!replacement.Open()) return 1;
  for (uint64_t offset = 0; offset < size; offset += kDesktopPiece) {
    const uint64_t piece = std::min(kDesktopPiece, size - offset);
    if (!LoadFileToMemory(desktopPath, &memoryFile, offset, piece, FALSE) ||
        !replacement.Write(memoryFile.Data(), static_cast<DWORD>(piece))) {
      replacement.Abandon();
      return 1;
    }
  }
  return replacement.Commit() ? 0 : 1;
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
