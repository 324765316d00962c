// The exports of our rapi library: each entry turns its arguments into one
// request to the docked handheld (devicehost) and its reply back into the
// originals' results. Reads and writes larger than one request allows are
// split here, so a caller may read or write a whole file in one call.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "link_client.h"
#include "platform/error.h"
#include "platform/module.h"
#include "platform/rapi.h"

using namespace platform;
using platform::link::Answer;
using platform::link::CallHandheld;

namespace platform::link {
HRESULT StartLink(RAPIINIT* init);
HRESULT EndLink();
}  // namespace platform::link

// C linkage keeps the entry names unmangled, and default visibility exports them from the shared
// library even when the build hides symbols by default.
#define RAPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A text argument; false (ERROR_INVALID_PARAMETER) for null or an over-long one.
bool TextArg(const char16_t* text, std::u16string& out) {
  // A null text is a parameter error recorded in the link's last error, which callers read back
  // through CeGetLastError.
  if (text == nullptr) {
    link::SetRapiLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The limit is counted in UTF-16 units after the copy, so a text of kMaxText units passes and
  // one of kMaxText + 1 gives ERROR_FILENAME_EXCED_RANGE instead of ERROR_INVALID_PARAMETER.
  out = text;
  if (out.size() > link::kMaxText) {
    link::SetRapiLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

// Handles travel as 32-bit ids and a HANDLE here is only that id widened to pointer size; for
// example, id 7 becomes the pointer value 7, and HandleId gives 7 back.
uint32_t HandleId(HANDLE h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }
HANDLE HandleFromId(uint32_t id) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(id)); }
bool ValidHandle(HANDLE h) {
  const auto v = reinterpret_cast<uintptr_t>(h);
  // Zero, the all-ones invalid value and anything wider than 32 bits could not have come from
  // HandleFromId, so refusing them means HandleId never truncates a value it is given.
  if (h == INVALID_HANDLE_VALUE || v == 0 || v > 0xFFFFFFFFu) {
    link::SetRapiLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}
// Keys are not refused on this side: a value wider than 32 bits becomes id 0, and whatever id
// results is sent to the handheld, whose answer the registry entry returns.
uint32_t KeyId(HKEY key) {
  const auto v = reinterpret_cast<uintptr_t>(key);
  return v > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(v);
}
HKEY KeyFromId(uint32_t id) { return reinterpret_cast<HKEY>(static_cast<uintptr_t>(id)); }

// A reply's data did not have the promised shape: the link is not trusted.
bool Malformed() {
  // Returns false so a caller can write ok = Malformed() and fall into its usual failure path with
  // ERROR_INVALID_DATA recorded.
  link::SetRapiLastError(ERROR_INVALID_DATA);
  return false;
}

// The FALSE result converts to 0 in the entries below that return DWORD, LONG or int.
BOOL NotSupported() {
  link::SetRapiLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

// The reply stream of a stream-mode invocation: the bytes the export wrote.
class ReplyStream final : public platform::ComObject<IRAPIStream> {
 public:
  // The stream keeps its own vector of the reply's bytes, and every Read is served from it.
  explicit ReplyStream(std::vector<uint8_t> bytes) : ComObject(IID_IRAPIStream), m_bytes(std::move(bytes)) {}

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    if (buffer == nullptr && count != 0) return E_POINTER;
    // m_pos never passes the size, so the subtraction cannot wrap; for example, with 10 bytes,
    // m_pos 8 and count 5, n is 2, and a later Read gives 0 bytes with S_OK.
    const size_t n = std::min<size_t>(count, m_bytes.size() - m_pos);
    if (n != 0) std::memcpy(buffer, m_bytes.data() + m_pos, n);
    m_pos += n;
    if (read != nullptr) *read = static_cast<ULONG>(n);
    return S_OK;
  }
  // The stream is read-only: it reports nothing written and E_NOTIMPL.
  HRESULT Write(const void*, ULONG, ULONG* written) override {
    if (written != nullptr) *written = 0;
    return E_NOTIMPL;
  }

 private:
  // A private destructor means the object can be neither a local nor deleted from outside; its
  // lifetime is left to the base class.
  ~ReplyStream() = default;
  std::vector<uint8_t> m_bytes;
  // Bytes already handed out by Read; it only grows, up to the size of m_bytes.
  size_t m_pos = 0;
};

}  // namespace

// ---- Connection ------------------------------------------------------------

RAPI_EXPORT HRESULT CeRapiInitEx(RAPIINIT* init) { return link::StartLink(init); }
RAPI_EXPORT HRESULT CeRapiUninit() { return link::EndLink(); }
// The library's end routine (platform/module.h): nothing of the link outlives
// the library.
RAPI_EXPORT void KvLibraryEnd(HMODULE) { link::ReleaseLink(); }
// Only the Ex form starts the link; the plain form always answers E_NOTIMPL.
RAPI_EXPORT HRESULT CeRapiInit() { return E_NOTIMPL; }
// The code is the link's own last error as set by these entries, for example ERROR_INVALID_HANDLE
// from ValidHandle, not the thread's system error.
RAPI_EXPORT DWORD CeGetLastError() { return link::RapiLastError(); }

// ---- Files -----------------------------------------------------------------

RAPI_EXPORT HANDLE CeCreateFile(const char16_t* fileName, DWORD access, DWORD share, void*, DWORD disposition,
                                DWORD flagsAndAttributes, HANDLE) {
  std::u16string path;
  // The security attributes and template handle are ignored; only the path and the four flag words
  // are sent.
  if (!TextArg(fileName, path)) return INVALID_HANDLE_VALUE;
  Answer<link::CreateFileRequest> a;
  // A zero result from the handheld means failure, and any other result is the id of the new
  // handle.
  if (!CallHandheld(link::CreateFileRequest{path, access, share, disposition, flagsAndAttributes}, a) ||
      a.status.result == 0)
    return INVALID_HANDLE_VALUE;
  return HandleFromId(static_cast<uint32_t>(a.status.result));
}

RAPI_EXPORT BOOL CeReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void*) {
  // *read is zeroed before any check, so it holds a defined count on every return path.
  if (read != nullptr) *read = 0;
  if (!ValidHandle(file)) return FALSE;
  // A null buffer with a nonzero count is reported as not supported; a count of 0 skips the loop
  // and returns TRUE with 0 read.
  if (buffer == nullptr && toRead != 0) return NotSupported();
  DWORD total = 0;
  while (total < toRead) {
    // Each request asks for at most kMaxIoChunk bytes; a read of two and a half chunks becomes
    // three requests, and the last asks for half a chunk.
    const DWORD chunk = std::min<DWORD>(toRead - total, link::kMaxIoChunk);
    link::Status status;
    uint32_t size = 0;
    // The bytes land in the caller's buffer as they come off the link.
    if (!link::CallHandheldForBytes(link::ReadFileRequest{HandleId(file), chunk}, status,
                                    static_cast<uint8_t*>(buffer) + total, chunk, size) ||
        status.result == 0) {
      // The bytes that already arrived stay counted, so the caller learns how much of its buffer
      // holds data.
      if (read != nullptr) *read = total;
      return FALSE;
    }
    total += size;
    // For example, with 100 bytes left in the file, a 4096-byte chunk returns size 100, the loop
    // ends and TRUE is returned with the total including those 100.
    if (size < chunk) break;  // end of the file
  }
  if (read != nullptr) *read = total;
  return TRUE;
}

RAPI_EXPORT BOOL CeWriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void*) {
  if (written != nullptr) *written = 0;
  if (!ValidHandle(file)) return FALSE;
  if (buffer == nullptr && toWrite != 0) return NotSupported();
  DWORD total = 0;
  // The do-while loop sends one request even when toWrite is 0, so an empty write still reaches
  // the handheld and reports on the handle.
  do {
    const DWORD chunk = std::min<DWORD>(toWrite - total, link::kMaxIoChunk);
    // The chunk is sent from the caller's buffer.
    const auto* data = static_cast<const uint8_t*>(buffer) + (buffer != nullptr ? total : 0);
    Answer<link::WriteFileRequest> a;
    bool ok = CallHandheld(link::WriteFileRequest{HandleId(file), link::ByteSpan(data, chunk)}, a);
    // A reply claiming more bytes written than were sent is treated as untrustworthy link data,
    // not as progress.
    if (ok && a.data.written > chunk) ok = Malformed();
    if (ok) total += a.data.written;
    // A short write stops the call; for example, a 4096-byte chunk of which 1000 were written adds
    // 1000 to the total and returns FALSE with that partial count.
    if (!ok || a.status.result == 0 || a.data.written < chunk) {
      if (written != nullptr) *written = total;
      return FALSE;
    }
  } while (total < toWrite);
  if (written != nullptr) *written = total;
  return TRUE;
}

RAPI_EXPORT DWORD CeSetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
  if (!ValidHandle(file)) return INVALID_SET_FILE_POINTER;
  // The flag byte tells the handheld whether a high part was given; without one, the distance is
  // only the 32-bit signed value.
  const link::SetFilePointerRequest request{HandleId(file), distance, static_cast<uint8_t>(distanceHigh != nullptr),
                                            distanceHigh != nullptr ? *distanceHigh : 0, method};
  Answer<link::SetFilePointerRequest> a;
  if (!CallHandheld(request, a)) return INVALID_SET_FILE_POINTER;
  // The caller's high part is replaced only when the handheld reports ERROR_SUCCESS, so a failed
  // move leaves it as it was.
  if (distanceHigh != nullptr && a.status.lastError == ERROR_SUCCESS) *distanceHigh = a.data.high;
  // The low 32 bits of the new position come from the reply's result.
  return static_cast<DWORD>(a.status.result);
}

RAPI_EXPORT DWORD CeGetFileSize(HANDLE file, DWORD* sizeHigh) {
  if (!ValidHandle(file)) return INVALID_FILE_SIZE;
  Answer<link::GetFileSizeRequest> a;
  if (!CallHandheld(link::GetFileSizeRequest{HandleId(file)}, a)) return INVALID_FILE_SIZE;
  // The high part is written whenever the call reached the handheld, whatever the result was.
  if (sizeHigh != nullptr) *sizeHigh = a.data.high;
  return static_cast<DWORD>(a.status.result);
}

namespace {

// A call whose result is the entry's BOOL.
template <class Request>
BOOL BoolCall(const Request& request) {
  Answer<Request> a;
  // A call that could not be made gives FALSE; otherwise the handheld's result passes through as
  // the BOOL.
  return CallHandheld(request, a) ? a.status.result : FALSE;
}

// A registry call whose result is the entry's LONG; a call that could not be
// made gives its reason (ERROR_DEVICE_NOT_CONNECTED, ERROR_INVALID_DATA, ...).
template <class Request>
LONG RegCall(const Request& request, Answer<Request>& a) {
  // Registry entries return their error instead of leaving it in the last error, so the link's
  // recorded reason is turned into the LONG result.
  return CallHandheld(request, a) ? a.status.result : static_cast<LONG>(link::RapiLastError());
}

// Unlike TextArg, a null here becomes an empty name and no length check is made on this side.
std::u16string TextOrEmpty(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

void CopyFindData(const link::FindData& f, CE_FIND_DATA* data) {
  if (data == nullptr) return;
  // The entry is filled in a local and copied once, so the caller's structure is either left alone
  // (null) or replaced whole.
  CE_FIND_DATA d;
  d.dwFileAttributes = f.attributes;
  d.ftCreationTime = FILETIME::FromValue(f.creationTime);
  d.ftLastAccessTime = FILETIME::FromValue(f.lastAccessTime);
  d.ftLastWriteTime = FILETIME::FromValue(f.lastWriteTime);
  d.nFileSizeHigh = f.sizeHigh;
  d.nFileSizeLow = f.sizeLow;
  d.dwOID = f.objectId;
  std::copy(f.name.begin(), f.name.end(), d.cFileName);  // at most 259 units, by the layout
  // The terminator goes right after the name's units; nothing past it is written.
  d.cFileName[f.name.size()] = u'\0';
  *data = d;
}

}  // namespace

RAPI_EXPORT BOOL CeCloseHandle(HANDLE handle) {
  // Any kind of handle id the handheld issued is closed through this one request.
  if (!ValidHandle(handle)) return FALSE;
  return BoolCall(link::CloseHandleRequest{HandleId(handle)});
}

RAPI_EXPORT HANDLE CeFindFirstFile(const char16_t* pattern, CE_FIND_DATA* data) {
  std::u16string text;
  if (!TextArg(pattern, text)) return INVALID_HANDLE_VALUE;
  Answer<link::FindFirstFileRequest> a;
  // A nonzero result is the search id; on failure the caller's find data is not touched.
  if (!CallHandheld(link::FindFirstFileRequest{text}, a) || a.status.result == 0) return INVALID_HANDLE_VALUE;
  CopyFindData(a.data, data);
  return HandleFromId(static_cast<uint32_t>(a.status.result));
}

RAPI_EXPORT BOOL CeFindNextFile(HANDLE search, CE_FIND_DATA* data) {
  if (!ValidHandle(search)) return FALSE;
  Answer<link::FindNextFileRequest> a;
  // A zero result ends the enumeration and leaves the caller's find data unchanged.
  if (!CallHandheld(link::FindNextFileRequest{HandleId(search)}, a) || a.status.result == 0) return FALSE;
  CopyFindData(a.data, data);
  return TRUE;
}

RAPI_EXPORT BOOL CeFindClose(HANDLE search) {
  if (!ValidHandle(search)) return FALSE;
  return BoolCall(link::FindCloseRequest{HandleId(search)});
}

namespace {
// Shared by the entries whose only argument is one path: the path is checked like any text, and
// the handheld's BOOL is returned.
template <class Request>
BOOL PathCall(const char16_t* path) {
  std::u16string text;
  if (!TextArg(path, text)) return FALSE;
  return BoolCall(Request{text});
}
}  // namespace

RAPI_EXPORT BOOL CeDeleteFile(const char16_t* path) { return PathCall<link::DeleteFileRequest>(path); }
// The security attributes are ignored.
RAPI_EXPORT BOOL CeCreateDirectory(const char16_t* path, void*) { return PathCall<link::CreateDirectoryRequest>(path); }
RAPI_EXPORT BOOL CeRemoveDirectory(const char16_t* path) { return PathCall<link::RemoveDirectoryRequest>(path); }

RAPI_EXPORT BOOL CeMoveFile(const char16_t* from, const char16_t* to) {
  std::u16string a, b;
  // The source is checked first; if it fails, the target is not looked at and the recorded error
  // concerns the source.
  if (!TextArg(from, a) || !TextArg(to, b)) return FALSE;
  return BoolCall(link::MoveFileRequest{a, b});
}

// ---- Registry ----------------------------------------------------------------

RAPI_EXPORT LONG CeRegOpenKeyEx(HKEY key, const char16_t* subKey, DWORD, REGSAM sam, HKEY* result) {
  // Without a place for the key there is nothing to return, so nothing is sent.
  if (result == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  Answer<link::RegOpenKeyRequest> a;
  // The reserved options word is ignored, and a null subkey is sent as an empty name.
  const LONG rc = RegCall(link::RegOpenKeyRequest{KeyId(key), TextOrEmpty(subKey), sam}, a);
  // The key is handed out only on success; otherwise *result stays null from the line above.
  if (rc == 0) *result = KeyFromId(a.data.key);
  return rc;
}

RAPI_EXPORT LONG CeRegCreateKeyEx(HKEY key, const char16_t* subKey, DWORD, char16_t*, DWORD, REGSAM sam, void*,
                                  HKEY* result, DWORD* disposition) {
  if (result == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  Answer<link::RegCreateKeyRequest> a;
  // The class, options and security arguments are ignored; only the key, subkey and access mask
  // are sent.
  const LONG rc = RegCall(link::RegCreateKeyRequest{KeyId(key), TextOrEmpty(subKey), sam}, a);
  if (rc == 0) {
    *result = KeyFromId(a.data.key);
    // The disposition is filled only on success and only when the caller asked for it.
    if (disposition != nullptr) *disposition = a.data.disposition;
  }
  return rc;
}

RAPI_EXPORT LONG CeRegCloseKey(HKEY key) {
  Answer<link::RegCloseKeyRequest> a;
  return RegCall(link::RegCloseKeyRequest{KeyId(key)}, a);
}

RAPI_EXPORT LONG CeRegQueryInfoKey(HKEY key, char16_t* className, DWORD* classLength, DWORD*, DWORD* subKeys,
                                   DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values,
                                   DWORD* maxValueNameLength, DWORD* maxValueLength, DWORD* securityDescriptor,
                                   FILETIME* lastWriteTime) {
  Answer<link::RegQueryInfoKeyRequest> a;
  const LONG rc = RegCall(link::RegQueryInfoKeyRequest{KeyId(key)}, a);
  if (rc != 0) return rc;
  const link::RegQueryInfoKeyReply& info = a.data;
  // Class names and security descriptors are not carried by the reply, so the class is reported as
  // an empty string with lengths of 0.
  if (className != nullptr && classLength != nullptr && *classLength > 0) className[0] = u'\0';
  if (classLength != nullptr) *classLength = 0;
  if (maxClassLength != nullptr) *maxClassLength = 0;
  if (securityDescriptor != nullptr) *securityDescriptor = 0;
  if (subKeys != nullptr) *subKeys = info.subKeys;
  if (maxSubKeyLength != nullptr) *maxSubKeyLength = info.maxSubKeyLength;
  if (values != nullptr) *values = info.values;
  if (maxValueNameLength != nullptr) *maxValueNameLength = info.maxValueNameLength;
  if (maxValueLength != nullptr) *maxValueLength = info.maxValueLength;
  // The reply's time value is turned into the caller's FILETIME.
  if (lastWriteTime != nullptr) *lastWriteTime = FILETIME::FromValue(info.lastWriteTime);
  return 0;
}

namespace {

// The capacity argument of a value query: none (only the type, or only the
// size, is asked) or the caller's buffer size.
uint32_t Capacity(const BYTE* data, const DWORD* dataSize) {
  // For example, a null size pointer asks only for the type, a size with a null buffer asks only
  // for the size, and otherwise the caller's capacity, such as 256, is sent.
  return dataSize == nullptr ? link::kCapacityTypeOnly : data == nullptr ? link::kCapacitySizeOnly : *dataSize;
}

// The value part of a reply: type, needed size, and the bytes when they fit.
LONG TakeValue(LONG result, const link::ValueReply& value, DWORD* type, BYTE* data, DWORD* dataSize) {
  // Any error other than ERROR_MORE_DATA passes through, and no output is touched.
  if (result != 0 && result != static_cast<LONG>(ERROR_MORE_DATA)) return result;
  if (type != nullptr) *type = value.type;
  if (dataSize != nullptr) {
    // Bytes are copied only on full success into a buffer the caller gave; ERROR_MORE_DATA hands
    // out the type and the needed size only.
    if (result == 0 && data != nullptr) {
      // A reply carrying more bytes than the capacity the caller declared is refused before
      // anything is copied.
      if (value.data.size() > *dataSize) return static_cast<LONG>(ERROR_INVALID_DATA);
      std::copy(value.data.begin(), value.data.end(), data);
    }
    *dataSize = value.size;
  }
  return result;
}

// A name reply into the caller's buffer; ERROR_MORE_DATA (and the length it
// needs) when it does not fit.
LONG TakeName(const std::u16string& text, char16_t* name, DWORD* nameLength) {
  // The length counts the terminator on input but not on success; for example, "Sub" fits a length
  // of 4 and leaves 3, while a length of 3 gives ERROR_MORE_DATA and 4.
  if (text.size() + 1 > *nameLength) {
    *nameLength = static_cast<DWORD>(text.size() + 1);
    return static_cast<LONG>(ERROR_MORE_DATA);
  }
  std::copy(text.begin(), text.end(), name);
  name[text.size()] = u'\0';
  *nameLength = static_cast<DWORD>(text.size());
  return 0;
}

}  // namespace

RAPI_EXPORT LONG CeRegQueryValueEx(HKEY key, const char16_t* valueName, DWORD*, DWORD* type, BYTE* data,
                                   DWORD* dataSize) {
  // A buffer without its size cannot be bounded, so nothing is sent.
  if (data != nullptr && dataSize == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  Answer<link::RegQueryValueRequest> a;
  const LONG rc = RegCall(link::RegQueryValueRequest{KeyId(key), TextOrEmpty(valueName), Capacity(data, dataSize)}, a);
  return TakeValue(rc, a.data, type, data, dataSize);
}

RAPI_EXPORT LONG CeRegSetValueEx(HKEY key, const char16_t* valueName, DWORD, DWORD type, const BYTE* data,
                                 DWORD dataSize) {
  if (data == nullptr && dataSize != 0) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  // Values are not split across requests, so one larger than a single chunk is refused here.
  if (dataSize > link::kMaxIoChunk) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  Answer<link::RegSetValueRequest> a;
  return RegCall(link::RegSetValueRequest{KeyId(key), TextOrEmpty(valueName), type, link::ByteSpan(data, dataSize)},
                 a);
}

RAPI_EXPORT LONG CeRegDeleteValue(HKEY key, const char16_t* valueName) {
  Answer<link::RegDeleteValueRequest> a;
  return RegCall(link::RegDeleteValueRequest{KeyId(key), TextOrEmpty(valueName)}, a);
}

RAPI_EXPORT LONG CeRegDeleteKey(HKEY key, const char16_t* subKey) {
  Answer<link::RegDeleteKeyRequest> a;
  return RegCall(link::RegDeleteKeyRequest{KeyId(key), TextOrEmpty(subKey)}, a);
}

RAPI_EXPORT LONG CeRegEnumKeyEx(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD*, char16_t* className,
                                DWORD* classLength, FILETIME* lastWriteTime) {
  // The name buffer and its length are required, because every successful reply carries a name.
  if (name == nullptr || nameLength == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  Answer<link::RegEnumKeyRequest> a;
  const LONG rc = RegCall(link::RegEnumKeyRequest{KeyId(key), index}, a);
  if (rc != 0) return rc;
  if (const LONG taken = TakeName(a.data.name, name, nameLength); taken != 0) return taken;
  // As with QueryInfoKey, the class is reported empty.
  if (className != nullptr && classLength != nullptr && *classLength > 0) className[0] = u'\0';
  if (classLength != nullptr) *classLength = 0;
  // The reply carries no time, so a zero FILETIME is returned.
  if (lastWriteTime != nullptr) *lastWriteTime = FILETIME{};
  return 0;
}

RAPI_EXPORT LONG CeRegEnumValue(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD*, DWORD* type,
                                BYTE* data, DWORD* dataSize) {
  if (name == nullptr || nameLength == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  if (data != nullptr && dataSize == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  Answer<link::RegEnumValueRequest> a;
  const LONG rc = RegCall(link::RegEnumValueRequest{KeyId(key), index, Capacity(data, dataSize)}, a);
  // ERROR_MORE_DATA goes on, so that the value's size and the name can still be handed out.
  if (rc != 0 && rc != static_cast<LONG>(ERROR_MORE_DATA)) return rc;
  // The name must fit before anything of the value is handed out.
  if (a.data.name.size() + 1 > *nameLength) return TakeName(a.data.name, name, nameLength);
  const LONG result = TakeValue(rc, a.data.value, type, data, dataSize);
  // The check above guarantees the name fits, so TakeName's result is not needed; when the value
  // step fails with another error, the name is not written.
  if (result == 0 || result == static_cast<LONG>(ERROR_MORE_DATA)) TakeName(a.data.name, name, nameLength);
  return result;
}

// ---- System ------------------------------------------------------------------

RAPI_EXPORT void CeGetSystemInfo(SYSTEM_INFO* info) {
  // A null structure means nothing is done and no error is recorded.
  if (info == nullptr) return;
  Answer<link::GetSystemInfoRequest> a;
  // On failure the caller's structure is left as it was; the void result gives no sign of it.
  if (!CallHandheld(link::GetSystemInfoRequest{}, a) || a.status.result == 0) return;
  const link::SystemInfoReply& r = a.data;
  SYSTEM_INFO s;
  s.wProcessorArchitecture = r.architecture;
  s.dwPageSize = r.pageSize;
  s.lpMinimumApplicationAddress = r.minimumAddress;
  s.lpMaximumApplicationAddress = r.maximumAddress;
  s.dwActiveProcessorMask = r.activeProcessorMask;
  s.dwNumberOfProcessors = r.processors;
  s.dwProcessorType = r.processorType;
  s.dwAllocationGranularity = r.allocationGranularity;
  s.wProcessorLevel = r.level;
  s.wProcessorRevision = r.revision;
  *info = s;
}

RAPI_EXPORT BOOL CeGetVersionEx(CEOSVERSIONINFO* info) {
  if (info == nullptr) return NotSupported();
  Answer<link::GetVersionRequest> a;
  if (!CallHandheld(link::GetVersionRequest{}, a) || a.status.result == 0) return FALSE;
  info->dwMajorVersion = a.data.major;
  info->dwMinorVersion = a.data.minor;
  info->dwBuildNumber = a.data.build;
  info->dwPlatformId = a.data.platformId;
  // Zeroing first keeps the copied service pack text terminated.
  std::fill(std::begin(info->szCSDVersion), std::end(info->szCSDVersion), u'\0');
  std::copy(a.data.servicePack.begin(), a.data.servicePack.end(), info->szCSDVersion);  // at most 127 units
  return TRUE;
}

RAPI_EXPORT void CeGlobalMemoryStatus(MEMORYSTATUS* status) {
  if (status == nullptr) return;
  Answer<link::GlobalMemoryStatusRequest> a;
  if (!CallHandheld(link::GlobalMemoryStatusRequest{}, a) || a.status.result == 0) return;
  const link::MemoryStatusReply& r = a.data;
  MEMORYSTATUS m;
  // dwLength is set to the structure's size whatever the caller put there.
  m.dwLength = sizeof(MEMORYSTATUS);
  m.dwMemoryLoad = r.load;
  m.dwTotalPhys = r.totalPhys;
  m.dwAvailPhys = r.availPhys;
  m.dwTotalPageFile = r.totalPageFile;
  m.dwAvailPageFile = r.availPageFile;
  m.dwTotalVirtual = r.totalVirtual;
  m.dwAvailVirtual = r.availVirtual;
  *status = m;
}

// Entries this handheld does not offer: the originals' "not supported".
RAPI_EXPORT BOOL CeCreateProcess(const char16_t*, const char16_t*, void*, void*, BOOL, DWORD, void*, const char16_t*,
                                 void*, void*) {
  return NotSupported();
}
// NotSupported's FALSE becomes a 0 result here and in the entries below that do not return BOOL.
RAPI_EXPORT DWORD CeGetTempPath(DWORD, char16_t*) { return NotSupported(); }
RAPI_EXPORT LONG CeGetDesktopDeviceCaps(int) { return NotSupported(); }
RAPI_EXPORT BOOL CeGetSystemPowerStatusEx(void*, BOOL) { return NotSupported(); }
RAPI_EXPORT BOOL CeCheckPassword(const char16_t*) { return NotSupported(); }
RAPI_EXPORT BOOL CeGetStoreInformation(void*) { return NotSupported(); }
RAPI_EXPORT int CeGetSystemMetrics(int) { return NotSupported(); }

// ---- Remote invocation -------------------------------------------------------

RAPI_EXPORT HRESULT CeRapiInvoke(const char16_t* dll, const char16_t* function, DWORD inputSize, BYTE* input,
                                 DWORD* outputSize, BYTE** output, IRAPIStream** stream, DWORD) {
  // All outputs are cleared first, so every failure return leaves them empty.
  if (outputSize != nullptr) *outputSize = 0;
  if (output != nullptr) *output = nullptr;
  if (stream != nullptr) *stream = nullptr;
  std::u16string library, name;
  if (!TextArg(dll, library) || !TextArg(function, name)) return E_INVALIDARG;
  // Input larger than kMaxInvokeData is refused before anything is sent.
  if ((input == nullptr && inputSize != 0) || inputSize > link::kMaxInvokeData) return E_INVALIDARG;
  const link::InvokeRequest request{library, name, link::ByteSpan(input, inputSize),
                                    static_cast<uint8_t>(stream != nullptr), link::InvokeWorkMs()};
  Answer<link::InvokeRequest> a;
  // A call that could not be made gives the link's last error converted to an HRESULT.
  if (!CallHandheld(request, a)) return HResultFromWin32(link::RapiLastError());
  const link::InvokeReply& reply = a.data;
  // Output is copied only when there is some and the caller gave both pointers; the copy comes
  // from malloc and belongs to the caller.
  if (!reply.output.empty() && output != nullptr && outputSize != nullptr) {
    auto* copy = static_cast<BYTE*>(std::malloc(reply.output.size()));
    // The allocation failed, so no output and no stream are handed out.
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::memcpy(copy, reply.output.data(), reply.output.size());
    *output = copy;
    *outputSize = static_cast<DWORD>(reply.output.size());
  }
  // The stream exists once the export ran, whatever it returned.
  if (stream != nullptr && reply.ran != 0) {
    *stream = new (std::nothrow) ReplyStream(std::vector<uint8_t>(reply.stream.begin(), reply.stream.end()));
    // On allocation failure *stream stays null.
    if (*stream == nullptr) return E_OUTOFMEMORY;
  }
  // Otherwise the export's own result is returned as the HRESULT.
  return a.status.result;
}

// ---- Named mutexes of the handheld --------------------------------------------
//
// The link's own entries (the originals' link had none): a desktop program
// that replaces files which handheld programs guard with a named mutex holds
// that mutex on the handheld while it works. The mutex belongs to this
// process's connection: it is given up by CeReleaseNamedMutex, or by the
// handheld when the connection ends (undocked, process gone).

RAPI_EXPORT HANDLE CeAcquireNamedMutex(const char16_t* name, DWORD timeoutMs) {
  std::u16string text;
  if (!TextArg(name, text)) return nullptr;
  // An empty name or one longer than kMaxMutexName is refused; failures here return null, not
  // INVALID_HANDLE_VALUE.
  if (text.empty() || text.size() > link::kMaxMutexName) {
    link::SetRapiLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  Answer<link::AcquireMutexRequest> a;
  // The timeout goes to the handheld unchanged, and a nonzero result is the mutex's id.
  if (!CallHandheld(link::AcquireMutexRequest{text, timeoutMs}, a) || a.status.result == 0) return nullptr;
  return HandleFromId(static_cast<uint32_t>(a.status.result));
}

RAPI_EXPORT BOOL CeReleaseNamedMutex(HANDLE mutex) {
  if (!ValidHandle(mutex)) return FALSE;
  return BoolCall(link::ReleaseMutexRequest{HandleId(mutex)});
}

// ---- Deadlines ----------------------------------------------------------------
//
// The link's own entries (link_client.h says the rule): how long a remote call
// may work on the handheld, and why the connection was dropped.

RAPI_EXPORT DWORD CeSetInvokeWork(DWORD workMs) { return link::SetInvokeWork(workMs); }

// Any nonzero BOOL turns abandoning on.
RAPI_EXPORT void CeAbandonCalls(BOOL abandon) { link::AbandonCalls(abandon != 0); }

RAPI_EXPORT DWORD CeGetLinkLoss(CE_LINK_LOSS* loss) {
  const link::LinkLoss current = link::CurrentLinkLoss();
  // The structure is filled only when given; the error code is returned either way.
  if (loss != nullptr) *loss = CE_LINK_LOSS{current.error, current.op, current.waitMs};
  return current.error;
}

RAPI_EXPORT DWORD CeGetLinkRefusal(CE_LINK_REFUSAL* refusal) {
  const link::LinkRefusal current = link::CurrentLinkRefusal();
  // The refusal's error and the two sides' versions are copied into the caller's structure when
  // one is given.
  if (refusal != nullptr) *refusal = CE_LINK_REFUSAL{current.error, current.handheldVersion, current.desktopVersion};
  return current.error;
}
