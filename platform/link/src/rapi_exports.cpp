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
using platform::link::CallHandheld;
using platform::link::FrameReader;
using platform::link::FrameWriter;
using platform::link::Op;
using platform::link::Reply;

namespace platform::link {
HRESULT StartLink(RAPIINIT* init);
HRESULT EndLink();
}  // namespace platform::link

#define RAPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

FrameWriter Request(Op op) {
  FrameWriter w;
  w.U16(static_cast<uint16_t>(op));
  return w;
}

// A text argument; false (ERROR_INVALID_PARAMETER) for null or an over-long one.
bool TextArg(const char16_t* text, std::u16string& out) {
  if (text == nullptr) {
    link::SetRapiLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  out = text;
  if (out.size() > link::kMaxText) {
    link::SetRapiLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

uint32_t HandleId(HANDLE h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }
HANDLE HandleFromId(uint32_t id) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(id)); }
bool ValidHandle(HANDLE h) {
  const auto v = reinterpret_cast<uintptr_t>(h);
  if (h == INVALID_HANDLE_VALUE || v == 0 || v > 0xFFFFFFFFu) {
    link::SetRapiLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}
uint32_t KeyId(HKEY key) {
  const auto v = reinterpret_cast<uintptr_t>(key);
  return v > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(v);
}

// A reply's data did not have the promised shape: the link is not trusted.
void Malformed() { link::SetRapiLastError(ERROR_INVALID_DATA); }

bool ReadFindData(FrameReader& r, CE_FIND_DATA* data) {
  CE_FIND_DATA d;
  uint64_t c = 0, a = 0, w = 0;
  std::u16string name;
  if (!r.U32(d.dwFileAttributes) || !r.U64(c) || !r.U64(a) || !r.U64(w) || !r.U32(d.nFileSizeHigh) ||
      !r.U32(d.nFileSizeLow) || !r.U32(d.dwOID) || !r.Text(name, 259))
    return false;
  d.ftCreationTime = FILETIME::FromValue(c);
  d.ftLastAccessTime = FILETIME::FromValue(a);
  d.ftLastWriteTime = FILETIME::FromValue(w);
  std::copy(name.begin(), name.end(), d.cFileName);
  d.cFileName[name.size()] = u'\0';
  if (data != nullptr) *data = d;
  return true;
}

BOOL NotSupported() {
  link::SetRapiLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

// The reply stream of a stream-mode invocation: the bytes the export wrote.
class ReplyStream final : public platform::ComObject<IRAPIStream> {
 public:
  explicit ReplyStream(std::vector<uint8_t> bytes) : ComObject(IID_IRAPIStream), m_bytes(std::move(bytes)) {}

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    if (buffer == nullptr && count != 0) return E_POINTER;
    const size_t n = std::min<size_t>(count, m_bytes.size() - m_pos);
    if (n != 0) std::memcpy(buffer, m_bytes.data() + m_pos, n);
    m_pos += n;
    if (read != nullptr) *read = static_cast<ULONG>(n);
    return S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG* written) override {
    if (written != nullptr) *written = 0;
    return E_NOTIMPL;
  }

 private:
  ~ReplyStream() = default;
  std::vector<uint8_t> m_bytes;
  size_t m_pos = 0;
};

}  // namespace

// ---- Connection ------------------------------------------------------------

RAPI_EXPORT HRESULT CeRapiInitEx(RAPIINIT* init) { return link::StartLink(init); }
RAPI_EXPORT HRESULT CeRapiUninit() { return link::EndLink(); }
// The library's end routine (platform/module.h): nothing of the link outlives
// the library.
RAPI_EXPORT void KvLibraryEnd(HMODULE) { link::ReleaseLink(); }
RAPI_EXPORT HRESULT CeRapiInit() { return E_NOTIMPL; }
RAPI_EXPORT DWORD CeGetLastError() { return link::RapiLastError(); }

// ---- Files -----------------------------------------------------------------

RAPI_EXPORT HANDLE CeCreateFile(const char16_t* fileName, DWORD access, DWORD share, void*, DWORD disposition,
                                DWORD flagsAndAttributes, HANDLE) {
  std::u16string path;
  if (!TextArg(fileName, path)) return INVALID_HANDLE_VALUE;
  FrameWriter w = Request(Op::CreateFile);
  w.Text(path).U32(access).U32(share).U32(disposition).U32(flagsAndAttributes);
  Reply reply;
  if (!CallHandheld(w, reply)) return INVALID_HANDLE_VALUE;
  if (reply.result == 0) return INVALID_HANDLE_VALUE;
  return HandleFromId(static_cast<uint32_t>(reply.result));
}

RAPI_EXPORT BOOL CeReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void*) {
  if (read != nullptr) *read = 0;
  if (!ValidHandle(file)) return FALSE;
  if (buffer == nullptr && toRead != 0) return NotSupported();
  DWORD total = 0;
  while (total < toRead) {
    const DWORD chunk = std::min<DWORD>(toRead - total, link::kMaxIoChunk);
    FrameWriter w = Request(Op::ReadFile);
    w.U32(HandleId(file)).U32(chunk);
    Reply reply;
    uint32_t size = 0;
    // The bytes land in the caller's buffer as they come off the link.
    if (!link::CallHandheldForBytes(w, reply, static_cast<uint8_t*>(buffer) + total, chunk, size) ||
        reply.result == 0) {
      if (read != nullptr) *read = total;
      return FALSE;
    }
    total += size;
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
  do {
    const DWORD chunk = std::min<DWORD>(toWrite - total, link::kMaxIoChunk);
    // The request ends with the chunk as a byte string, sent from the caller's buffer.
    FrameWriter w = Request(Op::WriteFile);
    w.U32(HandleId(file)).U32(chunk);
    Reply reply;
    uint32_t done = 0;
    const bool ok = CallHandheld(w, static_cast<const uint8_t*>(buffer) + total, chunk, reply) &&
                    reply.Data().U32(done) && done <= chunk;
    if (ok) total += done;
    if (!ok || reply.result == 0 || done < chunk) {
      if (written != nullptr) *written = total;
      return FALSE;
    }
  } while (total < toWrite);
  if (written != nullptr) *written = total;
  return TRUE;
}

RAPI_EXPORT DWORD CeSetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
  if (!ValidHandle(file)) return INVALID_SET_FILE_POINTER;
  FrameWriter w = Request(Op::SetFilePointer);
  w.U32(HandleId(file)).I32(distance).U8(distanceHigh != nullptr ? 1 : 0)
      .I32(distanceHigh != nullptr ? *distanceHigh : 0).U32(method);
  Reply reply;
  if (!CallHandheld(w, reply)) return INVALID_SET_FILE_POINTER;
  int32_t high = 0;
  if (!reply.Data().I32(high)) {
    Malformed();
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh != nullptr && reply.lastError == ERROR_SUCCESS) *distanceHigh = high;
  return static_cast<DWORD>(reply.result);
}

RAPI_EXPORT DWORD CeGetFileSize(HANDLE file, DWORD* sizeHigh) {
  if (!ValidHandle(file)) return INVALID_FILE_SIZE;
  FrameWriter w = Request(Op::GetFileSize);
  w.U32(HandleId(file));
  Reply reply;
  if (!CallHandheld(w, reply)) return INVALID_FILE_SIZE;
  uint32_t high = 0;
  if (!reply.Data().U32(high)) {
    Malformed();
    return INVALID_FILE_SIZE;
  }
  if (sizeHigh != nullptr) *sizeHigh = high;
  return static_cast<DWORD>(reply.result);
}

RAPI_EXPORT BOOL CeCloseHandle(HANDLE handle) {
  if (!ValidHandle(handle)) return FALSE;
  FrameWriter w = Request(Op::CloseHandle);
  w.U32(HandleId(handle));
  Reply reply;
  return CallHandheld(w, reply) ? reply.result : FALSE;
}

RAPI_EXPORT HANDLE CeFindFirstFile(const char16_t* pattern, CE_FIND_DATA* data) {
  std::u16string text;
  if (!TextArg(pattern, text)) return INVALID_HANDLE_VALUE;
  FrameWriter w = Request(Op::FindFirstFile);
  w.Text(text);
  Reply reply;
  if (!CallHandheld(w, reply) || reply.result == 0) return INVALID_HANDLE_VALUE;
  FrameReader r = reply.Data();
  if (!ReadFindData(r, data)) {
    Malformed();
    return INVALID_HANDLE_VALUE;
  }
  return HandleFromId(static_cast<uint32_t>(reply.result));
}

RAPI_EXPORT BOOL CeFindNextFile(HANDLE search, CE_FIND_DATA* data) {
  if (!ValidHandle(search)) return FALSE;
  FrameWriter w = Request(Op::FindNextFile);
  w.U32(HandleId(search));
  Reply reply;
  if (!CallHandheld(w, reply) || reply.result == 0) return FALSE;
  FrameReader r = reply.Data();
  if (!ReadFindData(r, data)) {
    Malformed();
    return FALSE;
  }
  return TRUE;
}

RAPI_EXPORT BOOL CeFindClose(HANDLE search) {
  if (!ValidHandle(search)) return FALSE;
  FrameWriter w = Request(Op::FindClose);
  w.U32(HandleId(search));
  Reply reply;
  return CallHandheld(w, reply) ? reply.result : FALSE;
}

namespace {
BOOL PathCall(Op op, const char16_t* path) {
  std::u16string text;
  if (!TextArg(path, text)) return FALSE;
  FrameWriter w = Request(op);
  w.Text(text);
  Reply reply;
  return CallHandheld(w, reply) ? reply.result : FALSE;
}
}  // namespace

RAPI_EXPORT BOOL CeDeleteFile(const char16_t* path) { return PathCall(Op::DeleteFile, path); }
RAPI_EXPORT BOOL CeCreateDirectory(const char16_t* path, void*) { return PathCall(Op::CreateDirectory, path); }
RAPI_EXPORT BOOL CeRemoveDirectory(const char16_t* path) { return PathCall(Op::RemoveDirectory, path); }

RAPI_EXPORT BOOL CeMoveFile(const char16_t* from, const char16_t* to) {
  std::u16string a, b;
  if (!TextArg(from, a) || !TextArg(to, b)) return FALSE;
  FrameWriter w = Request(Op::MoveFile);
  w.Text(a).Text(b);
  Reply reply;
  return CallHandheld(w, reply) ? reply.result : FALSE;
}

// ---- Registry ----------------------------------------------------------------

RAPI_EXPORT LONG CeRegOpenKeyEx(HKEY key, const char16_t* subKey, DWORD, REGSAM sam, HKEY* result) {
  if (result == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  FrameWriter w = Request(Op::RegOpenKey);
  w.U32(KeyId(key)).Text(subKey != nullptr ? std::u16string(subKey) : std::u16string()).U32(sam);
  Reply reply;
  if (!CallHandheld(w, reply)) return static_cast<LONG>(ERROR_DEVICE_NOT_CONNECTED);
  uint32_t id = 0;
  if (reply.result == 0 && reply.Data().U32(id)) *result = reinterpret_cast<HKEY>(static_cast<uintptr_t>(id));
  return reply.result;
}

RAPI_EXPORT LONG CeRegCreateKeyEx(HKEY key, const char16_t* subKey, DWORD, char16_t*, DWORD, REGSAM sam, void*,
                                  HKEY* result, DWORD* disposition) {
  if (result == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  FrameWriter w = Request(Op::RegCreateKey);
  w.U32(KeyId(key)).Text(subKey != nullptr ? std::u16string(subKey) : std::u16string()).U32(sam);
  Reply reply;
  if (!CallHandheld(w, reply)) return static_cast<LONG>(ERROR_DEVICE_NOT_CONNECTED);
  uint32_t id = 0, disp = 0;
  FrameReader r = reply.Data();
  if (reply.result == 0 && r.U32(id) && r.U32(disp)) {
    *result = reinterpret_cast<HKEY>(static_cast<uintptr_t>(id));
    if (disposition != nullptr) *disposition = disp;
  }
  return reply.result;
}

RAPI_EXPORT LONG CeRegCloseKey(HKEY key) {
  FrameWriter w = Request(Op::RegCloseKey);
  w.U32(KeyId(key));
  Reply reply;
  return CallHandheld(w, reply) ? reply.result : static_cast<LONG>(ERROR_DEVICE_NOT_CONNECTED);
}

RAPI_EXPORT LONG CeRegQueryInfoKey(HKEY key, char16_t* className, DWORD* classLength, DWORD*, DWORD* subKeys,
                                   DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values,
                                   DWORD* maxValueNameLength, DWORD* maxValueLength, DWORD* securityDescriptor,
                                   FILETIME* lastWriteTime) {
  FrameWriter w = Request(Op::RegQueryInfoKey);
  w.U32(KeyId(key));
  Reply reply;
  if (!CallHandheld(w, reply)) return static_cast<LONG>(ERROR_DEVICE_NOT_CONNECTED);
  if (reply.result != 0) return reply.result;
  uint32_t sk = 0, msk = 0, v = 0, mvn = 0, mv = 0;
  uint64_t time = 0;
  FrameReader r = reply.Data();
  if (!r.U32(sk) || !r.U32(msk) || !r.U32(v) || !r.U32(mvn) || !r.U32(mv) || !r.U64(time))
    return static_cast<LONG>(ERROR_INVALID_DATA);
  if (className != nullptr && classLength != nullptr && *classLength > 0) className[0] = u'\0';
  if (classLength != nullptr) *classLength = 0;
  if (maxClassLength != nullptr) *maxClassLength = 0;
  if (securityDescriptor != nullptr) *securityDescriptor = 0;
  if (subKeys != nullptr) *subKeys = sk;
  if (maxSubKeyLength != nullptr) *maxSubKeyLength = msk;
  if (values != nullptr) *values = v;
  if (maxValueNameLength != nullptr) *maxValueNameLength = mvn;
  if (maxValueLength != nullptr) *maxValueLength = mv;
  if (lastWriteTime != nullptr) *lastWriteTime = FILETIME::FromValue(time);
  return 0;
}

namespace {
// The data part of a value reply: type, needed size, and the bytes when they fit.
LONG ReadValueReply(const Reply& reply, FrameReader& r, DWORD* type, BYTE* data, DWORD* dataSize) {
  uint32_t t = 0, size = 0;
  const uint8_t* bytes = nullptr;
  uint32_t got = 0;
  if (!r.U32(t) || !r.U32(size) || !r.BytesView(bytes, got, link::kMaxFrame)) return static_cast<LONG>(ERROR_INVALID_DATA);
  if (reply.result == 0 || reply.result == static_cast<LONG>(ERROR_MORE_DATA)) {
    if (type != nullptr) *type = t;
    if (dataSize != nullptr) {
      if (reply.result == 0 && data != nullptr) {
        if (got > *dataSize) return static_cast<LONG>(ERROR_INVALID_DATA);
        std::memcpy(data, bytes, got);
      }
      *dataSize = size;
    }
  }
  return reply.result;
}
}  // namespace

RAPI_EXPORT LONG CeRegQueryValueEx(HKEY key, const char16_t* valueName, DWORD*, DWORD* type, BYTE* data,
                                   DWORD* dataSize) {
  if (data != nullptr && dataSize == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  FrameWriter w = Request(Op::RegQueryValue);
  // The capacity: none (only the size is asked) or the caller's buffer size.
  const uint32_t capacity = dataSize == nullptr ? 0xFFFFFFFFu : (data == nullptr ? 0xFFFFFFFEu : *dataSize);
  w.U32(KeyId(key)).Text(valueName != nullptr ? std::u16string(valueName) : std::u16string()).U32(capacity);
  Reply reply;
  if (!CallHandheld(w, reply)) return static_cast<LONG>(ERROR_DEVICE_NOT_CONNECTED);
  FrameReader r = reply.Data();
  return ReadValueReply(reply, r, type, data, dataSize);
}

RAPI_EXPORT LONG CeRegSetValueEx(HKEY key, const char16_t* valueName, DWORD, DWORD type, const BYTE* data,
                                 DWORD dataSize) {
  if (data == nullptr && dataSize != 0) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  if (dataSize > link::kMaxIoChunk) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  FrameWriter w = Request(Op::RegSetValue);
  w.U32(KeyId(key)).Text(valueName != nullptr ? std::u16string(valueName) : std::u16string()).U32(type)
      .Bytes(data, dataSize);
  Reply reply;
  return CallHandheld(w, reply) ? reply.result : static_cast<LONG>(ERROR_DEVICE_NOT_CONNECTED);
}

RAPI_EXPORT LONG CeRegDeleteValue(HKEY key, const char16_t* valueName) {
  FrameWriter w = Request(Op::RegDeleteValue);
  w.U32(KeyId(key)).Text(valueName != nullptr ? std::u16string(valueName) : std::u16string());
  Reply reply;
  return CallHandheld(w, reply) ? reply.result : static_cast<LONG>(ERROR_DEVICE_NOT_CONNECTED);
}

RAPI_EXPORT LONG CeRegDeleteKey(HKEY key, const char16_t* subKey) {
  FrameWriter w = Request(Op::RegDeleteKey);
  w.U32(KeyId(key)).Text(subKey != nullptr ? std::u16string(subKey) : std::u16string());
  Reply reply;
  return CallHandheld(w, reply) ? reply.result : static_cast<LONG>(ERROR_DEVICE_NOT_CONNECTED);
}

RAPI_EXPORT LONG CeRegEnumKeyEx(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD*, char16_t* className,
                                DWORD* classLength, FILETIME* lastWriteTime) {
  if (name == nullptr || nameLength == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  FrameWriter w = Request(Op::RegEnumKey);
  w.U32(KeyId(key)).U32(index);
  Reply reply;
  if (!CallHandheld(w, reply)) return static_cast<LONG>(ERROR_DEVICE_NOT_CONNECTED);
  if (reply.result != 0) return reply.result;
  std::u16string text;
  if (!reply.Data().Text(text, 255)) return static_cast<LONG>(ERROR_INVALID_DATA);
  if (text.size() + 1 > *nameLength) {
    *nameLength = static_cast<DWORD>(text.size() + 1);
    return static_cast<LONG>(ERROR_MORE_DATA);
  }
  std::copy(text.begin(), text.end(), name);
  name[text.size()] = u'\0';
  *nameLength = static_cast<DWORD>(text.size());
  if (className != nullptr && classLength != nullptr && *classLength > 0) className[0] = u'\0';
  if (classLength != nullptr) *classLength = 0;
  if (lastWriteTime != nullptr) *lastWriteTime = FILETIME{};
  return 0;
}

RAPI_EXPORT LONG CeRegEnumValue(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD*, DWORD* type,
                                BYTE* data, DWORD* dataSize) {
  if (name == nullptr || nameLength == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  if (data != nullptr && dataSize == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  FrameWriter w = Request(Op::RegEnumValue);
  const uint32_t capacity = dataSize == nullptr ? 0xFFFFFFFFu : (data == nullptr ? 0xFFFFFFFEu : *dataSize);
  w.U32(KeyId(key)).U32(index).U32(capacity);
  Reply reply;
  if (!CallHandheld(w, reply)) return static_cast<LONG>(ERROR_DEVICE_NOT_CONNECTED);
  if (reply.result != 0 && reply.result != static_cast<LONG>(ERROR_MORE_DATA)) return reply.result;
  FrameReader r = reply.Data();
  std::u16string text;
  if (!r.Text(text, REG_MAX_VALUE_NAME)) return static_cast<LONG>(ERROR_INVALID_DATA);
  if (text.size() + 1 > *nameLength) {
    *nameLength = static_cast<DWORD>(text.size() + 1);
    return static_cast<LONG>(ERROR_MORE_DATA);
  }
  const LONG result = ReadValueReply(reply, r, type, data, dataSize);
  if (result == 0 || result == static_cast<LONG>(ERROR_MORE_DATA)) {
    std::copy(text.begin(), text.end(), name);
    name[text.size()] = u'\0';
    *nameLength = static_cast<DWORD>(text.size());
  }
  return result;
}

// ---- System ------------------------------------------------------------------

RAPI_EXPORT void CeGetSystemInfo(SYSTEM_INFO* info) {
  if (info == nullptr) return;
  Reply reply;
  if (!CallHandheld(Request(Op::GetSystemInfo), reply) || reply.result == 0) return;
  FrameReader r = reply.Data();
  SYSTEM_INFO s;
  uint16_t arch = 0, level = 0, revision = 0;
  if (!r.U16(arch) || !r.U32(s.dwPageSize) || !r.U64(s.lpMinimumApplicationAddress) ||
      !r.U64(s.lpMaximumApplicationAddress) || !r.U64(s.dwActiveProcessorMask) || !r.U32(s.dwNumberOfProcessors) ||
      !r.U32(s.dwProcessorType) || !r.U32(s.dwAllocationGranularity) || !r.U16(level) || !r.U16(revision)) {
    Malformed();
    return;
  }
  s.wProcessorArchitecture = arch;
  s.wProcessorLevel = level;
  s.wProcessorRevision = revision;
  *info = s;
}

RAPI_EXPORT BOOL CeGetVersionEx(CEOSVERSIONINFO* info) {
  if (info == nullptr) return NotSupported();
  Reply reply;
  if (!CallHandheld(Request(Op::GetVersion), reply) || reply.result == 0) return FALSE;
  FrameReader r = reply.Data();
  std::u16string csd;
  uint32_t major = 0, minor = 0, build = 0, platformId = 0;
  if (!r.U32(major) || !r.U32(minor) || !r.U32(build) || !r.U32(platformId) || !r.Text(csd, 127)) {
    Malformed();
    return FALSE;
  }
  info->dwMajorVersion = major;
  info->dwMinorVersion = minor;
  info->dwBuildNumber = build;
  info->dwPlatformId = platformId;
  std::fill(std::begin(info->szCSDVersion), std::end(info->szCSDVersion), u'\0');
  std::copy(csd.begin(), csd.end(), info->szCSDVersion);
  return TRUE;
}

RAPI_EXPORT void CeGlobalMemoryStatus(MEMORYSTATUS* status) {
  if (status == nullptr) return;
  Reply reply;
  if (!CallHandheld(Request(Op::GlobalMemoryStatus), reply) || reply.result == 0) return;
  FrameReader r = reply.Data();
  MEMORYSTATUS m;
  if (!r.U32(m.dwMemoryLoad) || !r.U64(m.dwTotalPhys) || !r.U64(m.dwAvailPhys) || !r.U64(m.dwTotalPageFile) ||
      !r.U64(m.dwAvailPageFile) || !r.U64(m.dwTotalVirtual) || !r.U64(m.dwAvailVirtual)) {
    Malformed();
    return;
  }
  m.dwLength = sizeof(MEMORYSTATUS);
  *status = m;
}

// Entries this handheld does not offer: the originals' "not supported".
RAPI_EXPORT BOOL CeCreateProcess(const char16_t*, const char16_t*, void*, void*, BOOL, DWORD, void*, const char16_t*,
                                 void*, void*) {
  return NotSupported();
}
RAPI_EXPORT DWORD CeGetTempPath(DWORD, char16_t*) { return NotSupported(); }
RAPI_EXPORT LONG CeGetDesktopDeviceCaps(int) { return NotSupported(); }
RAPI_EXPORT BOOL CeGetSystemPowerStatusEx(void*, BOOL) { return NotSupported(); }
RAPI_EXPORT BOOL CeCheckPassword(const char16_t*) { return NotSupported(); }
RAPI_EXPORT BOOL CeGetStoreInformation(void*) { return NotSupported(); }
RAPI_EXPORT int CeGetSystemMetrics(int) { return NotSupported(); }

// ---- Remote invocation -------------------------------------------------------

RAPI_EXPORT HRESULT CeRapiInvoke(const char16_t* dll, const char16_t* function, DWORD inputSize, BYTE* input,
                                 DWORD* outputSize, BYTE** output, IRAPIStream** stream, DWORD) {
  if (outputSize != nullptr) *outputSize = 0;
  if (output != nullptr) *output = nullptr;
  if (stream != nullptr) *stream = nullptr;
  std::u16string library, name;
  if (!TextArg(dll, library) || !TextArg(function, name)) return E_INVALIDARG;
  if ((input == nullptr && inputSize != 0) || inputSize > link::kMaxInvokeData) return E_INVALIDARG;
  FrameWriter w = Request(Op::Invoke);
  w.Text(library).Text(name).Bytes(input, inputSize).U8(stream != nullptr ? 1 : 0);
  Reply reply;
  if (!CallHandheld(w, reply)) return HResultFromWin32(ERROR_DEVICE_NOT_CONNECTED);
  FrameReader r = reply.Data();
  std::vector<uint8_t> out, streamBytes;
  uint8_t ran = 0;
  if (!r.Bytes(out, link::kMaxInvokeData) || !r.U8(ran) || !r.Bytes(streamBytes, link::kMaxInvokeData)) {
    Malformed();
    return E_FAIL;
  }
  if (!out.empty() && output != nullptr && outputSize != nullptr) {
    auto* copy = static_cast<BYTE*>(std::malloc(out.size()));
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::memcpy(copy, out.data(), out.size());
    *output = copy;
    *outputSize = static_cast<DWORD>(out.size());
  }
  // The stream exists once the export ran, whatever it returned.
  if (stream != nullptr && ran != 0) {
    *stream = new (std::nothrow) ReplyStream(std::move(streamBytes));
    if (*stream == nullptr) return E_OUTOFMEMORY;
  }
  return reply.result;
}
