#include "deskfoundation/device_files.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <cstring>
#include <set>
#include <vector>

#include "deskfoundation/desktop_files.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/rapi_binding.h"
#include "deskfoundation/text_utils.h"
#include "platform/byte_codec.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/link_protocol.h"
#include "platform/mutex.h"
#include "platform/text.h"

using namespace platform;

namespace {

constexpr DWORD kChunk = platform::link::kMaxIoChunk;
// The largest registry value the desktop reads from the handheld.
constexpr DWORD kMaxRegistryValue = 1024 * 1024;

CRapiBinding* Binding() { return g_pRapiBinding; }

thread_local DeviceFaultSink t_faultSink;
// Why this thread's last write of a handheld file failed (DeviceWriteError).
thread_local DWORD t_writeError = 0;

void reportFault(const std::string& line) {
  if (t_faultSink) {
    t_faultSink(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

}  // namespace

DeviceFaultSink SetDeviceFaultSink(DeviceFaultSink sink) {
  DeviceFaultSink earlier = std::move(t_faultSink);
  t_faultSink = std::move(sink);
  return earlier;
}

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

namespace {

// A handheld file open for reading; closed when the reader goes.
class DeviceFileReader {
 public:
  explicit DeviceFileReader(CRapiBinding& binding) : m_b(binding) {}
  ~DeviceFileReader() {
    if (m_file != INVALID_HANDLE_VALUE) m_b.CeCloseHandle(m_file);
  }
  DeviceFileReader(const DeviceFileReader&) = delete;
  DeviceFileReader& operator=(const DeviceFileReader&) = delete;

  static bool Usable(const CRapiBinding* b) {
    return b != nullptr && b->CeCreateFile != nullptr && b->CeReadFile != nullptr && b->CeGetFileSize != nullptr &&
           b->CeSetFilePointer != nullptr && b->CeCloseHandle != nullptr && b->CeGetLastError != nullptr;
  }

  bool Open(const std::string& path) {
    m_file = m_b.CeCreateFile(AnsiToWide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return m_file != INVALID_HANDLE_VALUE;
  }
  // The file's size; false when the size call fails or the file is 4 GiB or
  // more.
  bool Size(DWORD& size) {
    DWORD high = 0;
    size = m_b.CeGetFileSize(m_file, &high);
    return !(size == INVALID_FILE_SIZE && m_b.CeGetLastError() != ERROR_SUCCESS) && high == 0;
  }
  bool Seek(DWORD offset) {
    return !(m_b.CeSetFilePointer(m_file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) ==
                 INVALID_SET_FILE_POINTER &&
             m_b.CeGetLastError() != ERROR_SUCCESS);
  }
  // Reads up to `count` bytes; the link splits a large read itself.
  bool Read(BYTE* into, DWORD count, DWORD& got) {
    got = 0;
    return m_b.CeReadFile(m_file, into, count, &got, nullptr) != 0;
  }

 private:
  CRapiBinding& m_b;
  HANDLE m_file = INVALID_HANDLE_VALUE;
};

// Pieces a large file travels in, between the machines: the desktop reads or
// writes one piece while the link carries it, so a large file never has to
// fit in memory whole.
constexpr DWORD kDesktopPiece = 4u * 1024u * 1024u;

// ReadDeviceFile's work once the file is open and its size known.
bool ReadIntoMemory(DeviceFileReader& reader, DWORD size, CMemFile* memoryFile, DWORD offset, DWORD length) {
  // No more is read than the file holds past the offset.
  const DWORD available = offset < size ? size - offset : 0;
  DWORD left = length == 0 ? available : std::min(length, available);
  bool ok = reader.Seek(offset);
  memoryFile->SeekToBegin();
  // Room for the whole read at once, so the memory file is not grown (and
  // copied) again and again as the pieces arrive; its length stays as it was.
  const ULONGLONG oldLength = memoryFile->GetLength();
  if (ok && left > oldLength && memoryFile->SetLength(left)) memoryFile->SetLength(oldLength);
  std::vector<BYTE> buffer(std::min(left, kDesktopPiece));
  while (ok && left > 0) {
    DWORD read = 0;
    if (!reader.Read(buffer.data(), std::min(left, kDesktopPiece), read)) {
      ok = false;
      break;
    }
    if (read == 0) break;
    if (!memoryFile->Write(buffer.data(), read)) ok = false;
    left -= read;
  }
  memoryFile->Flush();
  memoryFile->SeekToBegin();
  return ok;
}

}  // namespace

BOOL ReadDeviceFile(const std::string& path, CMemFile* memoryFile, DWORD offset, DWORD length, BOOL checkExistence) {
  if (memoryFile == nullptr || path.empty()) return 0;
  if (checkExistence && !DeviceFileExists(path, FALSE)) return 0;
  CRapiBinding* b = Binding();
  if (!DeviceFileReader::Usable(b)) return 0;
  DeviceFileReader reader(*b);
  if (!reader.Open(path)) return 0;
  // The size call's failure is a failure of the read.
  DWORD size = 0;
  if (!reader.Size(size)) {
    memoryFile->SeekToBegin();
    return 0;
  }
  return ReadIntoMemory(reader, size, memoryFile, offset, length) ? 1 : 0;
}

namespace {

// A handheld file written anew, by one of possibly several writers at once
// (two desktop programs, or two copies started one after the other while the
// first still runs). Each writer claims an id of its own, held as the named
// desktop mutex "KvDeviceWrite-<id>" for the whole write, and writes its
// bytes to "<target>.<id>.kvpart" beside the target. Only a whole new file
// takes the target's place: the old target first moves aside to
// "<target>.<id>.kvold", the new file moves in, and the old one is deleted.
// When the new file cannot move in, the old one moves back; when another
// writer's file landed in between, that one is moved aside in turn, so the
// last whole file wins and no writer reports a file it did not write.
//
// Before it writes, a writer clears what writers that no longer run left
// beside the target (their mutex is gone; the names without an id are left
// by older versions): a backup without a target is the last whole copy and
// moves back into place, the rest is deleted. What live writers have there
// stays.
class DeviceFileReplacement {
 public:
  DeviceFileReplacement(CRapiBinding& binding, const std::string& path)
      : m_b(binding), m_target(AnsiToWide(path)) {}
  ~DeviceFileReplacement() {
    if (m_file != INVALID_HANDLE_VALUE) Abandon();
    if (m_claim != nullptr) platform::CloseHandle(m_claim);
  }
  DeviceFileReplacement(const DeviceFileReplacement&) = delete;
  DeviceFileReplacement& operator=(const DeviceFileReplacement&) = delete;

  static bool Usable(const CRapiBinding* b) {
    return b != nullptr && b->CeCreateFile != nullptr && b->CeWriteFile != nullptr && b->CeCloseHandle != nullptr &&
           b->CeMoveFile != nullptr && b->CeDeleteFile != nullptr && b->CeGetLastError != nullptr &&
           b->CeFindFirstFile != nullptr && b->CeFindNextFile != nullptr && b->CeFindClose != nullptr;
  }

  // Claims an id, clears what dead writers left, creates the temporary file.
  bool Open() {
    if (!Claim()) return false;
    ClearLeftovers();
    m_file = m_b.CeCreateFile(m_part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (m_file == INVALID_HANDLE_VALUE) m_error = m_b.CeGetLastError();
    return m_file != INVALID_HANDLE_VALUE;
  }

  // Appends every byte, in chunks of what one request carries; false when a
  // write fails or falls short.
  bool Write(const BYTE* data, DWORD size) {
    while (size > 0) {
      const DWORD chunk = std::min(size, kChunk);
      DWORD written = 0;
      if (!m_b.CeWriteFile(m_file, data, chunk, &written, nullptr)) {
        m_error = m_b.CeGetLastError();
        return false;
      }
      if (written != chunk) {
        // A write the handheld took in part: its storage is full.
        m_error = ERROR_DISK_FULL;
        return false;
      }
      data += chunk;
      size -= chunk;
    }
    return true;
  }

  // Closes the new file and puts it in the target's place: true only when
  // this writer's whole file is what moved in. On failure the temporary file
  // is gone and the target is as it was.
  bool Commit() {
    const bool closed = m_b.CeCloseHandle(m_file) != 0;
    m_file = INVALID_HANDLE_VALUE;
    // Another writer's file may land between the moves; it is then the
    // current file and moves aside in turn (a few times at most).
    for (int attempt = 0; closed && attempt < 4; ++attempt) {
      bool hadTarget = false;
      if (!MoveTargetAside(hadTarget)) break;
      if (m_b.CeMoveFile(m_part.c_str(), m_target.c_str())) {
        // The new file is in place; a backup that cannot be deleted now is
        // cleared by a later writer.
        m_b.CeDeleteFile(m_backup.c_str());
        return true;
      }
      const DWORD error = m_b.CeGetLastError();
      m_error = error;
      if (error == ERROR_ALREADY_EXISTS) {
        // The old file this writer moved aside is older than the one now in
        // place.
        if (hadTarget) m_b.CeDeleteFile(m_backup.c_str());
        continue;
      }
      // Put the old file back; when a newer one took the place meanwhile the
      // backup is not needed. If the link broke it waits for a later writer.
      if (hadTarget && !m_b.CeMoveFile(m_backup.c_str(), m_target.c_str()) &&
          m_b.CeGetLastError() == ERROR_ALREADY_EXISTS)
        m_b.CeDeleteFile(m_backup.c_str());
      break;
    }
    if (!closed) m_error = m_b.CeGetLastError();
    m_b.CeDeleteFile(m_part.c_str());
    return false;
  }

  // The handheld's error of the step that failed (0 before any did).
  DWORD Error() const { return m_error; }

  // What dead writers left beside the target, cleared without writing it.
  static void ClearLeftoversOf(CRapiBinding& binding, const std::string& path) {
    DeviceFileReplacement target(binding, path);
    target.ClearLeftovers();
  }

  // Closes and deletes the temporary file (when the link still answers).
  void Abandon() {
    if (m_file != INVALID_HANDLE_VALUE) m_b.CeCloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    m_b.CeDeleteFile(m_part.c_str());
  }

 private:
  static constexpr char16_t kPartSuffix[] = u".kvpart";
  static constexpr char16_t kBackupSuffix[] = u".kvold";
  static constexpr size_t kIdLength = 8;

  static std::string ClaimName(const std::u16string& id) { return "KvDeviceWrite-" + WideToAnsi(id); }

  // A fresh id whose mutex this writer creates and holds.
  bool Claim() {
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
      char id[kIdLength + 1];
      std::snprintf(id, sizeof(id), "%08x", static_cast<unsigned>(random()));
      const std::u16string wide = AnsiToWide(id);
      platform::HMUTEX claim = platform::CreateMutex(ClaimName(wide), true);
      if (claim == nullptr) return false;
      if (platform::GetLastError() == ERROR_ALREADY_EXISTS) {
        platform::CloseHandle(claim);
        continue;
      }
      m_claim = claim;
      m_id = wide;
      m_part = m_target + u"." + wide + kPartSuffix;
      m_backup = m_target + u"." + wide + kBackupSuffix;
      return true;
    }
    return false;
  }

  // Whether `name` is a writer's file beside the target: true with the id
  // ("" for the names of older versions) and whether it is a backup.
  bool IsWriterFile(const std::u16string& name, std::u16string& id, bool& backup) const {
    const std::u16string stem = m_target.substr(m_target.find_last_of(u'\\') + 1) + u".";
    if (name.size() <= stem.size() || !EqualsNoCase(std::u16string_view(name).substr(0, stem.size()), stem))
      return false;
    std::u16string rest = name.substr(stem.size());
    for (const std::u16string_view suffix : {std::u16string_view(kPartSuffix), std::u16string_view(kBackupSuffix)}) {
      const std::u16string_view bare = suffix.substr(1);
      if (EqualsNoCase(rest, bare)) {
        id.clear();
      } else if (rest.size() == kIdLength + suffix.size() &&
                 EqualsNoCase(std::u16string_view(rest).substr(kIdLength), suffix) &&
                 std::all_of(rest.begin(), rest.begin() + kIdLength, [](char16_t c) {
                   return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
                 })) {
        id = rest.substr(0, kIdLength);
      } else {
        continue;
      }
      backup = suffix == kBackupSuffix;
      return true;
    }
    return false;
  }

  // A writer of that id still runs when its mutex exists.
  static bool IsLive(const std::u16string& id) {
    if (id.empty()) return false;
    platform::HMUTEX claim = platform::OpenMutex(ClaimName(id));
    if (claim == nullptr) return false;
    platform::CloseHandle(claim);
    return true;
  }

  // What writers that no longer run left beside the target (a backup
  // without a target moves back into place, the rest is deleted).
  void ClearLeftovers() {
    const std::u16string folder = m_target.substr(0, m_target.find_last_of(u'\\') + 1);
    // Each name once, whatever the handheld repeats.
    std::set<std::u16string> parts, backups;
    CE_FIND_DATA data;
    const std::u16string pattern = m_target + u".*";
    HANDLE search = m_b.CeFindFirstFile(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return;
    size_t entries = 0;
    do {
      // A listing longer than a folder can be never ends by itself.
      if (++entries > DEVICE_SEARCH_MAX_ENTRIES) {
        reportFault("Error: The handheld's listing of " + WideToAnsi(pattern) + " went on past " +
                    std::to_string(DEVICE_SEARCH_MAX_ENTRIES) +
                    " entries, more than a folder of the handheld holds; the listing was ended there");
        break;
      }
      const std::u16string name = data.cFileName;
      std::u16string id;
      bool backup = false;
      if (!IsWriterFile(name, id, backup) || id == m_id) continue;
      std::set<std::u16string>& found = backup ? backups : parts;
      if (found.count(folder + name) == 0 && !IsLive(id)) found.insert(folder + name);
    } while (m_b.CeFindNextFile(search, &data));
    m_b.CeFindClose(search);
    // The last whole copy of a target that is missing goes back into place.
    if (!backups.empty() && !DeviceFileExists(WideToAnsi(m_target), FALSE)) {
      for (auto it = backups.begin(); it != backups.end(); ++it) {
        if (m_b.CeMoveFile(it->c_str(), m_target.c_str())) {
          backups.erase(it);
          break;
        }
      }
    }
    for (const std::u16string& file : parts) m_b.CeDeleteFile(file.c_str());
    for (const std::u16string& file : backups) m_b.CeDeleteFile(file.c_str());
  }

  // Moves the target to this writer's backup name; `hadTarget` false (and
  // true returned) when there is no target.
  bool MoveTargetAside(bool& hadTarget) {
    hadTarget = m_b.CeMoveFile(m_target.c_str(), m_backup.c_str()) != 0;
    return hadTarget || m_b.CeGetLastError() == ERROR_FILE_NOT_FOUND;
  }

  CRapiBinding& m_b;
  const std::u16string m_target;
  std::u16string m_id, m_part, m_backup;
  platform::HMUTEX m_claim = nullptr;
  HANDLE m_file = INVALID_HANDLE_VALUE;
  DWORD m_error = 0;
};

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

void ClearDeviceWriteLeftovers(const std::string& folder) {
  CRapiBinding* b = Binding();
  if (!DeviceFileReplacement::Usable(b) || folder.empty()) return;
  const std::string base = folder.back() == '\\' ? folder : folder + "\\";
  // The targets whose writers' files lie in the folder, each once.
  std::set<std::string> targets;
  for (const char* suffix : {".kvpart", ".kvold"}) {
    CE_FIND_DATA data;
    HANDLE search = b->CeFindFirstFile(AnsiToWide(base + "*" + suffix).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) continue;
    size_t entries = 0;
    do {
      if (++entries > DEVICE_SEARCH_MAX_ENTRIES) break;
      std::string name = WideToAnsi(data.cFileName);
      if (name.size() <= std::strlen(suffix)) continue;
      name.resize(name.size() - std::strlen(suffix));
      // "<target>.<id>" (or "<target>" of an older version).
      const size_t dot = name.find_last_of('.');
      if (dot != std::string::npos && name.size() - dot - 1 == 8 &&
          name.find_first_not_of("0123456789abcdefABCDEF", dot + 1) == std::string::npos) {
        name.resize(dot);
      }
      if (!name.empty()) targets.insert(base + name);
    } while (b->CeFindNextFile(search, &data));
    b->CeFindClose(search);
  }
  for (const std::string& target : targets) DeviceFileReplacement::ClearLeftoversOf(*b, target);
}

DWORD DeviceWriteError() { return t_writeError; }

BOOL WriteDeviceFile(CMemFile* memoryFile, const std::string& path, DWORD offset, DWORD length) {
  t_writeError = 0;
  if (memoryFile == nullptr || path.empty()) return 0;
  CRapiBinding* b = Binding();
  if (!DeviceFileReplacement::Usable(b)) return 0;
  const ULONGLONG total = memoryFile->GetLength();
  if (offset > total) return 0;
  if (length == 0 || length > total - offset) length = static_cast<DWORD>(total - offset);
  DeviceFileReplacement replacement(*b, path);
  const auto failed = [&] {
    t_writeError = replacement.Error();
    return BOOL{0};
  };
  if (!replacement.Open()) return failed();
  // The bytes are sent straight from the memory file; its position is not moved.
  memoryFile->Flush();
  const BYTE* bytes = length != 0 ? memoryFile->Data() + offset : nullptr;
  if (!replacement.Write(bytes, length)) {
    replacement.Abandon();
    return failed();
  }
  return replacement.Commit() ? 1 : failed();
}

int CopyDeviceFileToDesktop(const std::string& devicePath, const std::string& desktopPath) {
  if (devicePath.empty() || !DeviceFileExists(devicePath, FALSE)) return 1;
  CRapiBinding* b = Binding();
  if (!DeviceFileReader::Usable(b)) return 1;
  DeviceFileReader reader(*b);
  DWORD size = 0;
  if (!reader.Open(devicePath) || !reader.Size(size)) return 1;
  if (size <= kDesktopPiece) {
    CMemFile memoryFile(1024);
    if (!ReadIntoMemory(reader, size, &memoryFile, 0, 0)) return 1;
    return SaveFileFromMemory(&memoryFile, desktopPath, 0, 0, TRUE) ? 0 : 1;
  }
  // A large file goes a piece at a time from the link into the new desktop
  // file, which replaces the old one only when it is whole.
  DesktopFileWriter writer;
  if (!writer.Begin(desktopPath, size, TRUE)) return 1;
  std::vector<BYTE> piece(kDesktopPiece);
  for (DWORD left = size; left > 0;) {
    DWORD got = 0;
    if (!reader.Read(piece.data(), std::min(left, kDesktopPiece), got) || got == 0) return 1;
    if (!writer.Append(piece.data(), got)) break;  // Commit says why
    left -= got;
  }
  return writer.Commit() ? 0 : 1;
}

int CopyDesktopFileToDevice(const std::string& desktopPath, const std::string& devicePath) {
  t_writeError = 0;
  CMemFile memoryFile(1024);
  uint64_t size = 0;
  if (!DesktopFileSize(desktopPath, size) || size <= kDesktopPiece) {
    // Whole at once (and a file that cannot be opened is left to
    // LoadFileToMemory, which says why).
    if (!LoadFileToMemory(desktopPath, &memoryFile, 0, 0, TRUE)) return 1;
    memoryFile.Flush();
    return WriteDeviceFile(&memoryFile, devicePath, 0, 0) ? 0 : 1;
  }
  // A large file goes a piece at a time from the desktop file to the link,
  // through one buffer.
  DesktopFileReader reader;
  if (!reader.Open(desktopPath)) return 1;
  size = reader.Size();
  CRapiBinding* b = Binding();
  if (!DeviceFileReplacement::Usable(b)) return 1;
  DeviceFileReplacement replacement(*b, devicePath);
  const auto failed = [&] {
    t_writeError = replacement.Error();
    return 1;
  };
  if (!replacement.Open()) return failed();
  std::vector<BYTE> piece(kDesktopPiece);
  for (uint64_t offset = 0; offset < size; offset += kDesktopPiece) {
    const auto length = static_cast<DWORD>(std::min<uint64_t>(kDesktopPiece, size - offset));
    if (!reader.ReadAt(offset, piece.data(), length) || !replacement.Write(piece.data(), length)) {
      replacement.Abandon();
      return failed();
    }
  }
  return replacement.Commit() ? 0 : failed();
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
      // Up to the first terminator (the first string of a multi-string).
      result = WideToAnsi(UnitsUntilZero(std::span<const BYTE>(data.data(), std::min<DWORD>(size, maxLength + 1))));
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
  const std::vector<BYTE> bytes = TerminatedUnits(AnsiToWide(value));
  b->CeRegSetValueEx(key, AnsiToWide(valueName).c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
  CloseDeviceRegKey(key);
}
