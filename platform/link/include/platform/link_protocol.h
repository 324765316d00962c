#pragma once
// The docking link's wire format, shared by the desktop's rapi library and
// the emulated handheld (devicehost): frames, and the layout of every
// operation's arguments and reply, written once below and used by both sides.
//
// A frame is a u32 body length (little-endian) followed by the body, at most
// kMaxFrame bytes. A request body is a u16 operation code and the operation's
// arguments; a reply body is the Status (i32 result: the BOOL, LONG, DWORD or
// HRESULT the entry returns; u32 the handheld's last error) and the
// operation's reply data, which is always there, zero or empty when the call
// failed. A body holds exactly its fields: bytes after them make it
// malformed.
//
// Field kinds (the platform byte codec's):
//   u8, u16, u32, i32, u64   little-endian numbers
//   text                     u32 count of UTF-16 units, then the units
//                            (UTF-16LE); no zero unit; each field names its
//                            largest count
//   bytes                    u32 count, then the bytes; each field names its
//                            largest count
//
// The first request of a connection is Hello. Its request and its reply's
// Status keep their layout in every version of the protocol, so that two
// versions can tell each other apart: a handheld that speaks another version
// answers with a result of 1 and ERROR_REVISION_MISMATCH and its own version
// in the reply data, then closes. A handheld that cannot serve the
// connection now (too many at once) answers ERROR_BUSY, one of another user
// ERROR_ACCESS_DENIED, without waiting for the Hello.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_codec.h"

namespace platform::link {

constexpr uint32_t kMagic = 0x4C44564Bu;  // "KVDL"
// 4: a remote invocation carries the time its export may work on the
// handheld (InvokeRequest::workMs).
constexpr uint32_t kProtocolVersion = 4;
// Largest frame body either side accepts.
constexpr uint32_t kMaxFrame = 16u * 1024u * 1024u;
// Largest read or write of one request; larger calls are split by the caller.
constexpr uint32_t kMaxIoChunk = 4u * 1024u * 1024u;
// Longest text (UTF-16 units) of a path or name argument.
constexpr uint32_t kMaxText = 32768;
// Longest library stem and export name of a remote invocation.
constexpr uint32_t kMaxLibraryStem = 64;
constexpr uint32_t kMaxExportName = 255;
// Longest file name of a search result, key name and value name.
constexpr uint32_t kMaxFindName = 259;
constexpr uint32_t kMaxKeyName = 255;
constexpr uint32_t kMaxValueName = 16383;
// Longest service-pack text of the version reply.
constexpr uint32_t kMaxVersionText = 127;
// Largest input, output block and stream reply of a remote invocation.
constexpr uint32_t kMaxInvokeData = 8u * 1024u * 1024u;
// The most time a remote invocation may ask to work on the handheld (about
// six days: far beyond any real call, and a wait that still fits poll()).
constexpr uint32_t kMaxInvokeWorkMs = 1u << 29;
// Open handles (files, searches, keys) one connection may hold.
constexpr uint32_t kMaxHandlesPerConnection = 1024;
// Longest name (UTF-16 units) of a named mutex, and the longest wait one
// request may spend on it (a desktop that must wait longer asks again).
constexpr uint32_t kMaxMutexName = 200;
constexpr uint32_t kMaxMutexWaitMs = 1000;
// Key arguments that name the handheld's roots rather than an opened key.
constexpr uint32_t kRootCurrentUser = 0x80000001u;
constexpr uint32_t kRootLocalMachine = 0x80000002u;

enum Role : uint32_t { RoleCalls = 0, RoleWatch = 1 };

enum class Op : uint16_t {
  Hello = 1,
  // Files.
  CreateFile = 10,
  ReadFile = 11,
  WriteFile = 12,
  SetFilePointer = 13,
  GetFileSize = 14,
  CloseHandle = 15,
  FindFirstFile = 16,
  FindNextFile = 17,
  FindClose = 18,
  DeleteFile = 19,
  CreateDirectory = 20,
  RemoveDirectory = 21,
  MoveFile = 22,
  // Registry.
  RegOpenKey = 30,
  RegCreateKey = 31,
  RegCloseKey = 32,
  RegQueryInfoKey = 33,
  RegQueryValue = 34,
  RegSetValue = 35,
  RegDeleteValue = 36,
  RegDeleteKey = 37,
  RegEnumKey = 38,
  RegEnumValue = 39,
  // System.
  GetSystemInfo = 50,
  GetVersion = 51,
  GlobalMemoryStatus = 52,
  // Remote invocation.
  Invoke = 60,
  // Named mutexes of the handheld.
  AcquireMutex = 70,
  ReleaseMutex = 71,
};

// The head of every reply.
struct Status {
  int32_t result = 0;
  uint32_t lastError = 0;
};

// ---- The operations ----------------------------------------------------------
//
// One request struct per operation: its code, its fields in wire order, and
// its reply data (a struct of the same kind). Fields() lists the fields once;
// encoding, decoding and their checks all walk that list. A byte string is
// seen where it lies (a span): when decoded it points into the frame, when
// encoded the last one of a message is sent from where it lies, not copied.

#define KV_LINK_FIELDS(...)                                                              \
  template <class M, class F>                                                             \
  static bool Fields([[maybe_unused]] M& m, [[maybe_unused]] F& f) {                      \
    return __VA_ARGS__;                                                                   \
  }

using ByteSpan = std::span<const uint8_t>;

struct NoData {
  KV_LINK_FIELDS(true)
};

// Hello -> {device name, device id, the handheld's protocol version}.
struct HelloReply {
  std::u16string deviceName;
  uint32_t deviceId = 0;
  uint32_t version = kProtocolVersion;
  KV_LINK_FIELDS(f.Text(m.deviceName, kMaxText) && f.U32(m.deviceId) && f.U32(m.version))
};
struct HelloRequest {
  static constexpr Op kOp = Op::Hello;
  using Reply = HelloReply;
  uint32_t magic = kMagic;
  uint32_t version = kProtocolVersion;
  uint32_t role = RoleCalls;
  KV_LINK_FIELDS(f.U32(m.magic) && f.U32(m.version) && f.U32(m.role))
};

// CreateFile: result = the handle number, 0 on failure.
struct CreateFileRequest {
  static constexpr Op kOp = Op::CreateFile;
  using Reply = NoData;
  std::u16string path;
  uint32_t access = 0, share = 0, disposition = 0, attributes = 0;
  KV_LINK_FIELDS(f.Text(m.path, kMaxText) && f.U32(m.access) && f.U32(m.share) && f.U32(m.disposition) &&
                 f.U32(m.attributes))
};

// ReadFile: result = BOOL; the bytes read (the only field, so a client can
// receive them straight into its buffer).
struct ReadFileReply {
  ByteSpan data;
  KV_LINK_FIELDS(f.Bytes(m.data, kMaxIoChunk))
};
struct ReadFileRequest {
  static constexpr Op kOp = Op::ReadFile;
  using Reply = ReadFileReply;
  uint32_t handle = 0, count = 0;
  KV_LINK_FIELDS(f.U32(m.handle) && f.U32(m.count))
};

// WriteFile: result = BOOL; the count written.
struct WriteFileReply {
  uint32_t written = 0;
  KV_LINK_FIELDS(f.U32(m.written))
};
struct WriteFileRequest {
  static constexpr Op kOp = Op::WriteFile;
  using Reply = WriteFileReply;
  uint32_t handle = 0;
  ByteSpan data;
  KV_LINK_FIELDS(f.U32(m.handle) && f.Bytes(m.data, kMaxIoChunk))
};

// SetFilePointer: result = the new low part; the new high part.
struct SetFilePointerReply {
  int32_t high = 0;
  KV_LINK_FIELDS(f.I32(m.high))
};
struct SetFilePointerRequest {
  static constexpr Op kOp = Op::SetFilePointer;
  using Reply = SetFilePointerReply;
  uint32_t handle = 0;
  int32_t distance = 0;
  uint8_t hasHigh = 0;  // 1: `high` is the distance's high part and the new one comes back
  int32_t high = 0;
  uint32_t method = 0;
  KV_LINK_FIELDS(f.U32(m.handle) && f.I32(m.distance) && f.U8(m.hasHigh) && f.I32(m.high) && f.U32(m.method))
};

// GetFileSize: result = the low part; the high part.
struct GetFileSizeReply {
  uint32_t high = 0;
  KV_LINK_FIELDS(f.U32(m.high))
};
struct GetFileSizeRequest {
  static constexpr Op kOp = Op::GetFileSize;
  using Reply = GetFileSizeReply;
  uint32_t handle = 0;
  KV_LINK_FIELDS(f.U32(m.handle))
};

// CloseHandle and FindClose: result = BOOL.
struct CloseHandleRequest {
  static constexpr Op kOp = Op::CloseHandle;
  using Reply = NoData;
  uint32_t handle = 0;
  KV_LINK_FIELDS(f.U32(m.handle))
};
struct FindCloseRequest {
  static constexpr Op kOp = Op::FindClose;
  using Reply = NoData;
  uint32_t handle = 0;
  KV_LINK_FIELDS(f.U32(m.handle))
};

// A search result.
struct FindData {
  uint32_t attributes = 0;
  uint64_t creationTime = 0, lastAccessTime = 0, lastWriteTime = 0;
  uint32_t sizeHigh = 0, sizeLow = 0;
  uint32_t objectId = 0;
  std::u16string name;
  KV_LINK_FIELDS(f.U32(m.attributes) && f.U64(m.creationTime) && f.U64(m.lastAccessTime) &&
                 f.U64(m.lastWriteTime) && f.U32(m.sizeHigh) && f.U32(m.sizeLow) && f.U32(m.objectId) &&
                 f.Text(m.name, kMaxFindName))
};
// FindFirstFile: result = the search's handle number, 0 on failure.
struct FindFirstFileRequest {
  static constexpr Op kOp = Op::FindFirstFile;
  using Reply = FindData;
  std::u16string pattern;
  KV_LINK_FIELDS(f.Text(m.pattern, kMaxText))
};
// FindNextFile: result = BOOL.
struct FindNextFileRequest {
  static constexpr Op kOp = Op::FindNextFile;
  using Reply = FindData;
  uint32_t handle = 0;
  KV_LINK_FIELDS(f.U32(m.handle))
};

// DeleteFile, CreateDirectory, RemoveDirectory: result = BOOL.
template <Op O>
struct PathRequest {
  static constexpr Op kOp = O;
  using Reply = NoData;
  std::u16string path;
  KV_LINK_FIELDS(f.Text(m.path, kMaxText))
};
using DeleteFileRequest = PathRequest<Op::DeleteFile>;
using CreateDirectoryRequest = PathRequest<Op::CreateDirectory>;
using RemoveDirectoryRequest = PathRequest<Op::RemoveDirectory>;

// MoveFile: result = BOOL.
struct MoveFileRequest {
  static constexpr Op kOp = Op::MoveFile;
  using Reply = NoData;
  std::u16string from, to;
  KV_LINK_FIELDS(f.Text(m.from, kMaxText) && f.Text(m.to, kMaxText))
};

// The registry calls' result is their LONG; a key argument is a root
// (kRootCurrentUser, kRootLocalMachine) or a key number of the connection.

// RegOpenKey: the opened key's number.
struct RegOpenKeyReply {
  uint32_t key = 0;
  KV_LINK_FIELDS(f.U32(m.key))
};
struct RegOpenKeyRequest {
  static constexpr Op kOp = Op::RegOpenKey;
  using Reply = RegOpenKeyReply;
  uint32_t key = 0;
  std::u16string subKey;
  uint32_t sam = 0;
  KV_LINK_FIELDS(f.U32(m.key) && f.Text(m.subKey, kMaxText) && f.U32(m.sam))
};

// RegCreateKey: the key's number and whether it was created or opened.
struct RegCreateKeyReply {
  uint32_t key = 0, disposition = 0;
  KV_LINK_FIELDS(f.U32(m.key) && f.U32(m.disposition))
};
struct RegCreateKeyRequest {
  static constexpr Op kOp = Op::RegCreateKey;
  using Reply = RegCreateKeyReply;
  uint32_t key = 0;
  std::u16string subKey;
  uint32_t sam = 0;
  KV_LINK_FIELDS(f.U32(m.key) && f.Text(m.subKey, kMaxText) && f.U32(m.sam))
};

struct RegCloseKeyRequest {
  static constexpr Op kOp = Op::RegCloseKey;
  using Reply = NoData;
  uint32_t key = 0;
  KV_LINK_FIELDS(f.U32(m.key))
};

struct RegQueryInfoKeyReply {
  uint32_t subKeys = 0, maxSubKeyLength = 0, values = 0, maxValueNameLength = 0, maxValueLength = 0;
  uint64_t lastWriteTime = 0;
  KV_LINK_FIELDS(f.U32(m.subKeys) && f.U32(m.maxSubKeyLength) && f.U32(m.values) && f.U32(m.maxValueNameLength) &&
                 f.U32(m.maxValueLength) && f.U64(m.lastWriteTime))
};
struct RegQueryInfoKeyRequest {
  static constexpr Op kOp = Op::RegQueryInfoKey;
  using Reply = RegQueryInfoKeyReply;
  uint32_t key = 0;
  KV_LINK_FIELDS(f.U32(m.key))
};

// A value's capacity argument: the caller's buffer size, or one of these.
constexpr uint32_t kCapacityTypeOnly = 0xFFFFFFFFu;
constexpr uint32_t kCapacitySizeOnly = 0xFFFFFFFEu;

// RegQueryValue (and the value part of RegEnumValue): the type, the size the
// value needs, and its bytes when they fit the capacity.
struct ValueReply {
  uint32_t type = 0, size = 0;
  ByteSpan data;
  KV_LINK_FIELDS(f.U32(m.type) && f.U32(m.size) && f.Bytes(m.data, kMaxIoChunk))
};
struct RegQueryValueRequest {
  static constexpr Op kOp = Op::RegQueryValue;
  using Reply = ValueReply;
  uint32_t key = 0;
  std::u16string name;
  uint32_t capacity = 0;
  KV_LINK_FIELDS(f.U32(m.key) && f.Text(m.name, kMaxValueName) && f.U32(m.capacity))
};

struct RegSetValueRequest {
  static constexpr Op kOp = Op::RegSetValue;
  using Reply = NoData;
  uint32_t key = 0;
  std::u16string name;
  uint32_t type = 0;
  ByteSpan data;
  KV_LINK_FIELDS(f.U32(m.key) && f.Text(m.name, kMaxValueName) && f.U32(m.type) && f.Bytes(m.data, kMaxIoChunk))
};

// RegDeleteValue, RegDeleteKey: a value name or a sub-key.
template <Op O>
struct RegNameRequest {
  static constexpr Op kOp = O;
  using Reply = NoData;
  uint32_t key = 0;
  std::u16string name;
  KV_LINK_FIELDS(f.U32(m.key) && f.Text(m.name, kMaxText))
};
using RegDeleteValueRequest = RegNameRequest<Op::RegDeleteValue>;
using RegDeleteKeyRequest = RegNameRequest<Op::RegDeleteKey>;

struct RegEnumKeyReply {
  std::u16string name;
  KV_LINK_FIELDS(f.Text(m.name, kMaxKeyName))
};
struct RegEnumKeyRequest {
  static constexpr Op kOp = Op::RegEnumKey;
  using Reply = RegEnumKeyReply;
  uint32_t key = 0, index = 0;
  KV_LINK_FIELDS(f.U32(m.key) && f.U32(m.index))
};

// RegEnumValue: the value's name, then as RegQueryValue. Its result may be
// ERROR_MORE_DATA with the name, type and size.
struct RegEnumValueReply {
  std::u16string name;
  ValueReply value;
  KV_LINK_FIELDS(f.Text(m.name, kMaxValueName) && ValueReply::Fields(m.value, f))
};
struct RegEnumValueRequest {
  static constexpr Op kOp = Op::RegEnumValue;
  using Reply = RegEnumValueReply;
  uint32_t key = 0, index = 0, capacity = 0;
  KV_LINK_FIELDS(f.U32(m.key) && f.U32(m.index) && f.U32(m.capacity))
};

// System facts: result = 1.
struct SystemInfoReply {
  uint16_t architecture = 0;
  uint32_t pageSize = 0;
  uint64_t minimumAddress = 0, maximumAddress = 0, activeProcessorMask = 0;
  uint32_t processors = 0, processorType = 0, allocationGranularity = 0;
  uint16_t level = 0, revision = 0;
  KV_LINK_FIELDS(f.U16(m.architecture) && f.U32(m.pageSize) && f.U64(m.minimumAddress) && f.U64(m.maximumAddress) &&
                 f.U64(m.activeProcessorMask) && f.U32(m.processors) && f.U32(m.processorType) &&
                 f.U32(m.allocationGranularity) && f.U16(m.level) && f.U16(m.revision))
};
struct GetSystemInfoRequest {
  static constexpr Op kOp = Op::GetSystemInfo;
  using Reply = SystemInfoReply;
  KV_LINK_FIELDS(true)
};

struct VersionReply {
  uint32_t major = 0, minor = 0, build = 0, platformId = 0;
  std::u16string servicePack;
  KV_LINK_FIELDS(f.U32(m.major) && f.U32(m.minor) && f.U32(m.build) && f.U32(m.platformId) &&
                 f.Text(m.servicePack, kMaxVersionText))
};
struct GetVersionRequest {
  static constexpr Op kOp = Op::GetVersion;
  using Reply = VersionReply;
  KV_LINK_FIELDS(true)
};

struct MemoryStatusReply {
  uint32_t load = 0;
  uint64_t totalPhys = 0, availPhys = 0, totalPageFile = 0, availPageFile = 0, totalVirtual = 0, availVirtual = 0;
  KV_LINK_FIELDS(f.U32(m.load) && f.U64(m.totalPhys) && f.U64(m.availPhys) && f.U64(m.totalPageFile) &&
                 f.U64(m.availPageFile) && f.U64(m.totalVirtual) && f.U64(m.availVirtual))
};
struct GlobalMemoryStatusRequest {
  static constexpr Op kOp = Op::GlobalMemoryStatus;
  using Reply = MemoryStatusReply;
  KV_LINK_FIELDS(true)
};

// Invoke: result = the export's HRESULT; its output block, whether it ran
// (the stream exists only then) and what it wrote to its stream. The same
// request and reply pass between devicehost and the child that runs the call.
// workMs is the time the export may work on the handheld, as the desktop
// gives it (the calling thread's SetInvokeWork, never less than the link's
// wait); the desktop waits that long plus its link's wait, and the handheld
// ends the call once it has worked that long (0x800705B4, ERROR_TIMEOUT, with
// the connection kept): one time, decided on the desktop, on both ends.
struct InvokeReply {
  ByteSpan output;
  uint8_t ran = 0;
  ByteSpan stream;
  KV_LINK_FIELDS(f.Bytes(m.output, kMaxInvokeData) && f.U8(m.ran) && f.Bytes(m.stream, kMaxInvokeData))
};
struct InvokeRequest {
  static constexpr Op kOp = Op::Invoke;
  using Reply = InvokeReply;
  std::u16string library;   // a plain stem of a library in \Windows
  std::u16string function;  // the export's name
  ByteSpan input;
  uint8_t streamMode = 0;  // 1: the caller wants the reply stream
  uint32_t workMs = 0;     // 0: the link's wait (kLinkWaitMs)
  KV_LINK_FIELDS(f.Text(m.library, kMaxLibraryStem) && f.Text(m.function, kMaxExportName) &&
                 f.Bytes(m.input, kMaxInvokeData) && f.U8(m.streamMode) && f.U32(m.workMs))
};

// AcquireMutex: takes the handheld's named mutex for this connection, waiting
// at most min(timeoutMs, kMaxMutexWaitMs). result = its handle number, 0 when
// it is not taken (lastError WAIT_TIMEOUT (258) while another holder has it).
// The connection's thread owns it until ReleaseMutex or until the connection
// ends, whichever comes first: a desktop that goes away leaves nothing held.
struct AcquireMutexRequest {
  static constexpr Op kOp = Op::AcquireMutex;
  using Reply = NoData;
  std::u16string name;
  uint32_t timeoutMs = 0;
  KV_LINK_FIELDS(f.Text(m.name, kMaxMutexName) && f.U32(m.timeoutMs))
};
// ReleaseMutex: gives up and closes a mutex handle; result = BOOL.
struct ReleaseMutexRequest {
  static constexpr Op kOp = Op::ReleaseMutex;
  using Reply = NoData;
  uint32_t handle = 0;
  KV_LINK_FIELDS(f.U32(m.handle))
};

#undef KV_LINK_FIELDS

// Calls f with a request of the operation's struct: the one place an
// operation's code is tied to its layout. False for a code that names no
// operation; otherwise what f returns.
template <class F>
bool ForOperation(uint16_t code, F&& f) {
  switch (static_cast<Op>(code)) {
    case Op::Hello: return f(HelloRequest{});
    case Op::CreateFile: return f(CreateFileRequest{});
    case Op::ReadFile: return f(ReadFileRequest{});
    case Op::WriteFile: return f(WriteFileRequest{});
    case Op::SetFilePointer: return f(SetFilePointerRequest{});
    case Op::GetFileSize: return f(GetFileSizeRequest{});
    case Op::CloseHandle: return f(CloseHandleRequest{});
    case Op::FindFirstFile: return f(FindFirstFileRequest{});
    case Op::FindNextFile: return f(FindNextFileRequest{});
    case Op::FindClose: return f(FindCloseRequest{});
    case Op::DeleteFile: return f(DeleteFileRequest{});
    case Op::CreateDirectory: return f(CreateDirectoryRequest{});
    case Op::RemoveDirectory: return f(RemoveDirectoryRequest{});
    case Op::MoveFile: return f(MoveFileRequest{});
    case Op::RegOpenKey: return f(RegOpenKeyRequest{});
    case Op::RegCreateKey: return f(RegCreateKeyRequest{});
    case Op::RegCloseKey: return f(RegCloseKeyRequest{});
    case Op::RegQueryInfoKey: return f(RegQueryInfoKeyRequest{});
    case Op::RegQueryValue: return f(RegQueryValueRequest{});
    case Op::RegSetValue: return f(RegSetValueRequest{});
    case Op::RegDeleteValue: return f(RegDeleteValueRequest{});
    case Op::RegDeleteKey: return f(RegDeleteKeyRequest{});
    case Op::RegEnumKey: return f(RegEnumKeyRequest{});
    case Op::RegEnumValue: return f(RegEnumValueRequest{});
    case Op::GetSystemInfo: return f(GetSystemInfoRequest{});
    case Op::GetVersion: return f(GetVersionRequest{});
    case Op::GlobalMemoryStatus: return f(GlobalMemoryStatusRequest{});
    case Op::Invoke: return f(InvokeRequest{});
    case Op::AcquireMutex: return f(AcquireMutexRequest{});
    case Op::ReleaseMutex: return f(ReleaseMutexRequest{});
  }
  return false;
}

// ---- Encoding and decoding ---------------------------------------------------

// A message encoded: its head, and the last byte string of the message, which
// is sent from where it lies (empty when the message ends otherwise).
struct Encoded {
  ByteWriter head;
  ByteSpan tail;
};

// Writes fields into an Encoded; refuses a text or byte string longer than
// its field allows, so a peer never sees a frame it must refuse.
class FieldWriter {
 public:
  explicit FieldWriter(Encoded& out) : m_out(out) {}
  bool U8(const uint8_t& v) { return Put([&] { m_out.head.PutU8(v); }); }
  bool U16(const uint16_t& v) { return Put([&] { m_out.head.PutU16(v); }); }
  bool U32(const uint32_t& v) { return Put([&] { m_out.head.PutU32(v); }); }
  bool I32(const int32_t& v) { return Put([&] { m_out.head.PutI32(v); }); }
  bool U64(const uint64_t& v) { return Put([&] { m_out.head.PutU64(v); }); }
  bool Text(const std::u16string& text, uint32_t maxUnits);
  bool Bytes(const ByteSpan& bytes, uint32_t maxBytes);
  // The pending byte string goes into the head once another field follows it.
  void Flush();

 private:
  template <class P>
  bool Put(P put) {
    Flush();
    put();
    return true;
  }
  Encoded& m_out;
};

// Reads fields from a body with the limits the table gives.
class FieldReader {
 public:
  explicit FieldReader(ByteReader& in) : m_in(in) {}
  bool U8(uint8_t& v) { return m_in.GetU8(v); }
  bool U16(uint16_t& v) { return m_in.GetU16(v); }
  bool U32(uint32_t& v) { return m_in.GetU32(v); }
  bool I32(int32_t& v) { return m_in.GetI32(v); }
  bool U64(uint64_t& v) { return m_in.GetU64(v); }
  // A text with no zero unit.
  bool Text(std::u16string& text, uint32_t maxUnits);
  bool Bytes(ByteSpan& bytes, uint32_t maxBytes) { return m_in.GetBytes32(bytes, maxBytes); }

 private:
  ByteReader& m_in;
};

// A request body: the operation's code and its fields.
template <class Request>
bool EncodeRequest(const Request& request, Encoded& out) {
  out.head.PutU16(static_cast<uint16_t>(Request::kOp));
  FieldWriter writer(out);
  return Request::Fields(request, writer);
}

// The fields of a request whose code was read already; false when the body
// does not hold exactly them.
template <class Request>
bool DecodeArguments(ByteReader& in, Request& request) {
  FieldReader reader(in);
  return Request::Fields(request, reader) && in.AtEnd();
}

// A reply body: the status and the reply data.
template <class Reply>
bool EncodeReply(const Status& status, const Reply& reply, Encoded& out) {
  out.head.PutI32(status.result).PutU32(status.lastError);
  FieldWriter writer(out);
  return Reply::Fields(reply, writer);
}

template <class Reply>
bool DecodeReply(ByteReader& in, Status& status, Reply& reply) {
  FieldReader reader(in);
  return in.GetI32(status.result) && in.GetU32(status.lastError) && Reply::Fields(reply, reader) && in.AtEnd();
}

// ---- Frames ------------------------------------------------------------------

enum class FrameStatus {
  Ok,
  Closed,    // the peer closed the connection before a frame began
  TooLarge,  // the announced length exceeds the limit (nothing of the body read)
  IoError,   // the connection broke inside a frame
  TimedOut,  // no frame began within the wait, or a begun one did not arrive whole in time
};

// How long a reader waits. -1: without limit.
struct FrameWait {
  int firstByteMs = -1;  // for a frame to begin
  int wholeFrameMs = -1; // for a begun frame to arrive whole, counted from its first byte
};

// A point in time (the steady clock) by which something must be done; none
// by default.
struct Deadline {
  std::chrono::steady_clock::time_point at = std::chrono::steady_clock::time_point::max();
  // `ms` from now; -1: none.
  static Deadline In(int ms) {
    Deadline d;
    if (ms >= 0) d.at = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    return d;
  }
  bool IsSet() const { return at != std::chrono::steady_clock::time_point::max(); }
  // What poll() takes: the milliseconds left (at least 0), or -1.
  int PollMs() const;
};

// Reads a frame's length, refusing one over maxSize.
FrameStatus ReadFrameLength(int fd, uint32_t& length, uint32_t maxSize = kMaxFrame, const FrameWait& wait = {});
// Reads one frame. The body grows with the bytes that arrive, never ahead of
// them by more than their own size (and a first step of 64 KiB), so a peer
// that announces a large frame and sends little holds little memory.
FrameStatus ReadFrame(int fd, std::vector<uint8_t>& body, uint32_t maxSize = kMaxFrame, const FrameWait& wait = {});
// Writes one frame: the head and the tail (sent from where it lies) as one
// body. False when the connection broke, the peer took nothing for
// stallMs (-1: waits without limit), or the body exceeds kMaxFrame (then
// nothing is sent).
bool WriteFrame(int fd, std::span<const uint8_t> head, std::span<const uint8_t> tail = {}, int stallMs = -1);
bool WriteFrame(int fd, const Encoded& message, int stallMs = -1);

// Reads exactly `size` bytes, retrying after interruptions; fails when the
// connection breaks or a byte takes longer than stallMs (-1: no limit).
bool ReadExact(int fd, void* data, size_t size, int stallMs = -1);

// The same with one deadline for the whole of it: a call of the desktop's
// link sends its request and receives its reply by the call's deadline, so a
// handheld that stops answering, or answers a byte at a time, cannot hold it
// longer. TimedOut when the deadline passed first; WriteFrameBy gives Ok,
// IoError (broken, or a body over kMaxFrame) or TimedOut; ReadExactBy Ok,
// Closed, IoError or TimedOut.
FrameStatus ReadFrameLengthBy(int fd, uint32_t& length, const Deadline& by, uint32_t maxSize = kMaxFrame);
FrameStatus ReadFrameBy(int fd, std::vector<uint8_t>& body, const Deadline& by, uint32_t maxSize = kMaxFrame);
FrameStatus WriteFrameBy(int fd, const Encoded& message, const Deadline& by);
FrameStatus ReadExactBy(int fd, void* data, size_t size, const Deadline& by);

// The operation's name as the code calls it ("ReadFile", "Invoke"), for the
// lines that say which call went wrong; "" for a code that names none.
const char* OperationName(uint16_t code);
// What a call of the operation does, as a person says it ("writing a file on
// the handheld", "running a program's part on the handheld"), for the lines a
// person reads; "a call to the handheld" for a code that names none.
const char* OperationWords(uint16_t code);
// The code of the operation of that name; false for a name that names none.
bool OperationCode(std::string_view name, uint16_t& code);

// The docking socket of the desktop machine (KESTROVANE_HOME/run/docking.sock).
std::string DockingSocketPath();

}  // namespace platform::link
