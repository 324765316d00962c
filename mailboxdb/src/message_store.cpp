#include "mailboxdb/message_store.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "mailboxdb/item_record.h"
#include "mailboxdb/primary_index.h"
#include "mailboxdb/sorted_index.h"
#include "platform/byte_codec.h"
#include "platform/datetime.h"
#include "platform/machine_clock.h"
#include "platform/text.h"

using platform::LoadU32;
using platform::ByteReader;
using platform::ByteWriter;
using platform::StoreU32;
using platform::BYTE;
using platform::DWORD;
using platform::File;

// Layout of "MsgNN.db" (all little-endian, unaligned):
//
//   offset 0    frame {7, 324}
//   offset 5    the 324-byte header
//   offset 329  frame {7, 324}
//   offset 334  records and free blocks back to back, to the end of the file
//
// A frame is {u8 kind, u32 length L}: kind 7 the header, 1 a live record, 2 a
// free block. A record or free block is its frame, L bytes of body and the
// same frame again as a trailer, L + 10 bytes in all, so the file can be
// walked from either end. A record's position is the offset of its leading
// frame; 0 is never a record. The body of a live record is the item's stored
// body (item_record.cpp).
//
// The header:
//    0  u32  8
//    4  u32  17
//    8  u8   format version, major (1)
//    9  u8   format version, minor (1)
//   10  u16  0
//   12  u32  0
//   16  16 bytes zero
//   32  292 bytes zero (an empty title)

namespace {

constexpr size_t SCAN_BUFFER = 1024 * 1024;
// The first read of a record takes this much, so most records come in one.
constexpr size_t RECORD_GUESS = 1024;
// The least the view of the store maps, and the step its size grows by.
constexpr uint64_t VIEW_MINIMUM = 1u << 20;

std::vector<uint8_t> NewHeader() {
  std::vector<uint8_t> header(STORE_HEADER_LENGTH, 0);
  StoreU32(header.data(), 8);
  StoreU32(header.data() + 4, 17);
  header[8] = 1;
  header[9] = 1;
  return header;
}

void PutFrame(uint8_t* p, BYTE kind, DWORD length) {
  p[0] = kind;
  StoreU32(p + 1, length);
}

// One positioned read per call (the file position is not used), so a record
// read costs one system call.
bool ReadFileAt(File& file, uint64_t position, void* buffer, size_t count, size_t& got) {
  got = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (got < count) {
    DWORD read = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - got, 0x40000000u));
    if (!file.ReadAt(position + got, out + got, chunk, read)) return false;
    if (read == 0) break;
    got += read;
  }
  return true;
}

// Compaction reads the old store from its end and writes the new one
// through buffers of this size.
constexpr size_t COMPACT_READ_BUFFER = 1024 * 1024;
constexpr size_t COMPACT_WRITE_BUFFER = 1024 * 1024;

// Reads a file back to front through a buffer, for the compaction.
class BackReader {
 public:
  BackReader(File& file, uint64_t length) : m_file(file), m_length(length) {}

  // The n bytes at a position, or null when they cannot be read.
  const uint8_t* Get(uint64_t position, size_t count) {
    if (position > m_length || count > m_length - position) return nullptr;
    if (position >= m_start && position + count <= m_start + m_bytes.size()) return m_bytes.data() + (position - m_start);
    // The window ends with the wanted bytes and reaches back from them.
    const uint64_t end = position + count;
    const uint64_t start = end - std::min<uint64_t>(end, std::max(count, COMPACT_READ_BUFFER));
    m_bytes.resize(static_cast<size_t>(end - start));
    size_t got = 0;
    if (!ReadFileAt(m_file, start, m_bytes.data(), m_bytes.size(), got) || got != m_bytes.size()) {
      m_bytes.clear();
      return nullptr;
    }
    m_start = start;
    return m_bytes.data() + (position - start);
  }

 private:
  File& m_file;
  uint64_t m_length;
  uint64_t m_start = 0;
  std::vector<uint8_t> m_bytes;
};

// Reads a file front to back through a buffer, for the scans.
class ScanReader {
 public:
  ScanReader(File& file, uint64_t length) : m_file(file), m_length(length) {}

  // The n bytes at a position, or null when the file ends before them.
  const uint8_t* Get(uint64_t position, size_t count) {
    if (position > m_length || count > m_length - position) return nullptr;
    if (position >= m_start && position + count <= m_start + m_bytes.size()) return m_bytes.data() + (position - m_start);
    const size_t want = std::max(count, SCAN_BUFFER);
    m_bytes.resize(static_cast<size_t>(std::min<uint64_t>(want, m_length - position)));
    size_t got = 0;
    if (!ReadFileAt(m_file, position, m_bytes.data(), m_bytes.size(), got) || got < count) {
      m_bytes.clear();
      return nullptr;
    }
    m_bytes.resize(got);
    m_start = position;
    return m_bytes.data();
  }

 private:
  File& m_file;
  uint64_t m_length;
  uint64_t m_start = 0;
  std::vector<uint8_t> m_bytes;
};

// Whether a head rewrite moved the record's key date to another second of
// the key date index's order. Equal stored bytes are the usual case.
bool KeyDateMoved(const uint8_t* oldHead, const uint8_t* newHead) {
  if (std::memcmp(oldHead + ITEM_HEAD_KEY_DATE, newHead + ITEM_HEAD_KEY_DATE, 8) == 0) return false;
  const auto seconds = [](const uint8_t* head) {
    CItemRecord item(nullptr, ITEM_KIND_MAIL, 1, platform::COleDateTime());
    ByteReader reader(std::span<const uint8_t>(head, ITEM_RECORD_HEAD_LENGTH));
    if (item.ReadBody(reader, ITEM_IO_HEAD) != 0) return INT64_MIN;
    return ItemSortKeys::SecondsOf(item.m_dtKey);
  };
  return seconds(oldHead) != seconds(newHead);
}

// The time a head write dates the item with: the caller's (the engine's
// mark, or a time it keeps), else a change of the item now by the machine's
// clock (CItemRecord::StampChange).
platform::COleDateTime HeadTime(CItemRecord& item, const platform::COleDateTime* modified) {
  if (modified != nullptr) return *modified;
  int32_t utcOffset = 0;
  const platform::COleDateTime now = platform::LocalTimeNow(utcOffset);
  item.StampChange(now, utcOffset);
  return *item.m_dtModified;
}

}  // namespace

CMessageStore::CMessageStore(MailboxParts* pDatabase, const DatabaseDirectory& directory, BYTE fileSet)
    : m_pDatabase(pDatabase), m_directory(directory), m_fileSet(fileSet), m_header(NewHeader()) {}

CMessageStore::~CMessageStore() {
  if (m_bOpen) WriteHeaderFrames();
  Close();
}

std::u16string CMessageStore::GetFileName() const {
  char name[16];
  std::snprintf(name, sizeof name, "Msg%02d.db", m_fileSet);
  return platform::Utf8ToUtf16(name);
}

const uint8_t* CMessageStore::Mapped(uint64_t position, size_t count) {
  if (!m_file.IsOpen() || position + count > m_fileLength) return nullptr;
  if (position + count > m_view.Capacity()) {
    // Room for the file to grow, so a store that is written to is not
    // mapped again after every append.
    uint64_t capacity = std::max<uint64_t>(m_fileLength * 2, VIEW_MINIMUM);
    capacity = (capacity + VIEW_MINIMUM - 1) / VIEW_MINIMUM * VIEW_MINIMUM;
    if (!m_view.Map(m_file, capacity)) return nullptr;
    m_view.Prefault(0, m_fileLength);
  }
  return m_view.Data() + position;
}

bool CMessageStore::ReadAt(uint64_t position, void* buffer, size_t count, size_t& got) {
  return ReadFileAt(m_file, position, buffer, count, got);
}

bool CMessageStore::WriteAt(uint64_t position, const void* buffer, size_t count) {
  m_bIndexesFromCompaction = false;
  if (count > 0xFFFFFFFFu || !m_file.WriteAt(position, buffer, static_cast<DWORD>(count))) return false;
  m_fileLength = std::max<uint64_t>(m_fileLength, position + count);
  return true;
}

int CMessageStore::ReadFrame(DWORD position, BYTE& kind, DWORD& length) {
  uint8_t frame[STORE_FRAME_LENGTH];
  size_t got = 0;
  if (!ReadAt(position, frame, sizeof frame, got)) return -3;
  if (got != sizeof frame) return -4;
  kind = frame[0];
  length = LoadU32(frame + 1);
  return 0;
}

int CMessageStore::WriteFrame(DWORD position, BYTE kind, DWORD length) {
  uint8_t frame[STORE_FRAME_LENGTH];
  PutFrame(frame, kind, length);
  return WriteAt(position, frame, sizeof frame) ? 0 : -1;
}

int CMessageStore::WriteHeaderFrames() {
  std::vector<uint8_t> bytes(STORE_FIRST_RECORD);
  PutFrame(bytes.data(), STORE_FRAME_HEADER, STORE_HEADER_LENGTH);
  std::memcpy(bytes.data() + STORE_FRAME_LENGTH, m_header.data(), STORE_HEADER_LENGTH);
  PutFrame(bytes.data() + STORE_FRAME_LENGTH + STORE_HEADER_LENGTH, STORE_FRAME_HEADER, STORE_HEADER_LENGTH);
  return WriteAt(0, bytes.data(), bytes.size()) ? 0 : -1;
}

int CMessageStore::Open(int bScanFreeBlocks) {
  Close();
  const std::u16string name = GetFileName();
  const bool existed = m_directory.Exists(name);
  if (!m_directory.OpenFile(m_file, name, File::OpenMode::CreateOrOpenShared)) return -101;
  if (!m_file.GetLength(m_fileLength)) {
    m_file.Close();
    return -101;
  }
  if (!existed) {
    if (WriteHeaderFrames() != 0 || !m_file.Flush()) {
      m_file.Close();
      return -101;
    }
    m_bOpen = true;
    return 0;
  }

  BYTE kind = 0;
  DWORD length = 0;
  const int frame = ReadFrame(0, kind, length);
  if (frame != 0 || kind != STORE_FRAME_HEADER) {
    m_file.Close();
    return frame != 0 ? -5 : -7;
  }
  std::vector<uint8_t> header(STORE_HEADER_LENGTH);
  size_t got = 0;
  if (!ReadAt(STORE_FRAME_LENGTH, header.data(), header.size(), got) || got != header.size()) {
    m_file.Close();
    return -8;
  }
  m_header = std::move(header);
  m_bOpen = true;
  if (bScanFreeBlocks && ScanFreeBlocks() != 0) {
    Close();
    return -2;
  }
  return 0;
}

void CMessageStore::Close() {
  // Entries waiting in the sorted indexes may need records read to be
  // placed: that happens while the records can still be read.
  if (m_bOpen && m_pDatabase && m_pDatabase->GetPrimaryIndex()) m_pDatabase->GetPrimaryIndex()->SettleSortedIndexes();
  m_bIndexesFromCompaction = false;
  if (m_bUnflushed && m_file.IsOpen()) m_file.Flush();
  m_bUnflushed = false;
  m_view.Unmap();
  m_file.Close();
  m_bOpen = false;
  m_freeList.clear();
  m_fileLength = 0;
}

// Free blocks are taken into the list only when they lie whole inside the
// file and their trailer repeats their frame; a block with an empty body
// holds nothing and is left out.
int CMessageStore::ScanFreeBlocks() {
  m_freeList.clear();
  ScanReader reader(m_file, m_fileLength);
  uint64_t position = STORE_FIRST_RECORD;
  while (const uint8_t* frame = reader.Get(position, STORE_FRAME_LENGTH)) {
    const BYTE kind = frame[0];
    const DWORD length = LoadU32(frame + 1);
    const uint64_t trailer = position + STORE_FRAME_LENGTH + length;
    if (kind == STORE_FRAME_FREE && length > 0 && position <= 0xFFFFFFFFu) {
      const uint8_t* end = reader.Get(trailer, STORE_FRAME_LENGTH);
      if (end && end[0] == STORE_FRAME_FREE && LoadU32(end + 1) == length) {
        if (AddFreeBlock(static_cast<DWORD>(position), length) != 0) return -5;
      }
    }
    position = trailer + STORE_FRAME_LENGTH;
  }
  return 0;
}

int CMessageStore::AddFreeBlock(DWORD position, DWORD length) {
  if (position == 0 || length == 0) return -1;
  // Before the first block at least as long, so the list stays ascending and
  // a new block goes before older ones of the same length.
  const auto place = std::lower_bound(m_freeList.begin(), m_freeList.end(), length,
                                      [](const FreeBlock& block, DWORD value) { return block.dwLength < value; });
  m_freeList.insert(place, FreeBlock{position, length});
  return 0;
}

void CMessageStore::RemoveFreeBlock(DWORD position) {
  const auto found = std::find_if(m_freeList.begin(), m_freeList.end(),
                                  [position](const FreeBlock& block) { return block.dwPosition == position; });
  if (found != m_freeList.end()) m_freeList.erase(found);
}

int CMessageStore::Allocate(DWORD length, DWORD& position) {
  if (!m_freeList.empty()) {
    const FreeBlock block = m_freeList.back();
    const bool usable = block.dwLength == length || block.dwLength >= length + 10u;
    if (usable && length + 10u > length) {
      if (block.dwLength != length) {
        BYTE kind = 0;
        DWORD stored = 0;
        if (ReadFrame(block.dwPosition, kind, stored) != 0) return -3;
        if (kind != STORE_FRAME_FREE) return -6;
        if (stored != block.dwLength) return -7;
        if (block.dwLength < length + 10u) return -8;
        // The front part becomes a free block of the record's size, which
        // the record then overwrites; the rest stays a free block whose
        // trailer is the old block's trailer. A rest with an empty body is
        // a valid block but holds nothing, so it stays out of the list.
        const DWORD rest = block.dwLength - length - 10u;
        const DWORD restPosition = block.dwPosition + length + 10u;
        if (WriteFrame(block.dwPosition, STORE_FRAME_FREE, length) != 0 ||
            WriteFrame(block.dwPosition + STORE_FRAME_LENGTH + length, STORE_FRAME_FREE, length) != 0 ||
            WriteFrame(restPosition, STORE_FRAME_FREE, rest) != 0 ||
            WriteFrame(restPosition + STORE_FRAME_LENGTH + rest, STORE_FRAME_FREE, rest) != 0) {
          return -3;
        }
        RemoveFreeBlock(block.dwPosition);
        if (rest > 0 && AddFreeBlock(restPosition, rest) != 0) return -11;
      } else {
        RemoveFreeBlock(block.dwPosition);
      }
      position = block.dwPosition;
      return 0;
    }
  }
  // Records live below 2 GiB: bit 31 of an index entry marks a deleted one.
  if (m_fileLength + length + 10u >= INDEX_TOMBSTONE) return -5;
  position = static_cast<DWORD>(m_fileLength);
  return 0;
}

int CMessageStore::Append(CItemRecord* pItem, int bAddToIndexes, const platform::COleDateTime* modified) {
  if (!pItem) return -1;
  if (!m_bOpen) return -6;
  // The body is made first, so an item that cannot be stored takes no room.
  ByteWriter body;
  body.Reserve(pItem->ComputeLength());
  if (const int result = pItem->WriteBody(body, ITEM_IO_WHOLE, HeadTime(*pItem, modified)); result != 0)
    return result;
  const DWORD length = static_cast<DWORD>(body.Size());

  DWORD position = 0;
  if (Allocate(length, position) != 0) return -2;

  const uint64_t oldLength = m_fileLength;
  std::vector<uint8_t> bytes(length + 2 * STORE_FRAME_LENGTH);
  PutFrame(bytes.data(), STORE_FRAME_LIVE, length);
  std::memcpy(bytes.data() + STORE_FRAME_LENGTH, body.Bytes().data(), length);
  PutFrame(bytes.data() + STORE_FRAME_LENGTH + length, STORE_FRAME_LIVE, length);
  if (!WriteAt(position, bytes.data(), bytes.size())) {
    // A record half written at the end of the file is cut off again; one
    // in a free block leaves that block as it was marked.
    if (position >= oldLength) {
      m_file.SetLength(oldLength);
      m_fileLength = oldLength;
    } else {
      WriteFrame(position, STORE_FRAME_FREE, length);
      WriteFrame(position + STORE_FRAME_LENGTH + length, STORE_FRAME_FREE, length);
      AddFreeBlock(position, length);
    }
    return -3;
  }
  pItem->m_dwPosition = position;
  if (m_bFlushEachAppend) {
    if (!m_file.Flush()) return -5;
  } else {
    m_bUnflushed = true;
  }
  if (bAddToIndexes && m_pDatabase && m_pDatabase->GetPrimaryIndex())
    return m_pDatabase->GetPrimaryIndex()->Add(pItem, position);
  return 0;
}

int CMessageStore::Update(CItemRecord* pItem, DWORD position, int mode, const platform::COleDateTime* modified) {
  if (!pItem) return -1;
  if (!m_bOpen) return -2;
  position &= ~INDEX_TOMBSTONE;
  // The frame and the stored head in one read; a record of common size is
  // read whole with its trailer in the same call.
  m_buffer.resize(RECORD_GUESS);
  size_t got = 0;
  if (!ReadAt(position, m_buffer.data(), RECORD_GUESS, got)) return -3;
  if (got < STORE_FRAME_LENGTH) return -4;
  const BYTE kind = m_buffer[0];
  const DWORD length = LoadU32(m_buffer.data() + 1);
  if (mode != ITEM_IO_HEAD && pItem->ComputeLength() != length) return -5;
  if (kind != STORE_FRAME_LIVE || position < STORE_FIRST_RECORD || length < ITEM_RECORD_HEAD_LENGTH) return -6;
  if (got < STORE_FRAME_LENGTH + ITEM_RECORD_HEAD_LENGTH) return -4;

  // The trailer is checked before anything is written.
  const uint64_t trailerPosition = uint64_t{position} + STORE_FRAME_LENGTH + length;
  uint8_t trailer[STORE_FRAME_LENGTH];
  if (trailerPosition + STORE_FRAME_LENGTH <= uint64_t{position} + got) {
    std::memcpy(trailer, m_buffer.data() + (trailerPosition - position), STORE_FRAME_LENGTH);
  } else {
    size_t trailerGot = 0;
    if (!ReadAt(trailerPosition, trailer, sizeof trailer, trailerGot)) return -7;
    if (trailerGot != sizeof trailer) return -8;
  }
  if (trailer[0] != STORE_FRAME_LIVE) return -10;

  // A head-alone or texts-alone write keeps what the stored head says of the
  // record's length and its texts: the item may never have read its texts.
  uint8_t head[ITEM_RECORD_HEAD_LENGTH];
  std::memcpy(head, m_buffer.data() + STORE_FRAME_LENGTH, sizeof head);
  if (mode == ITEM_IO_HEAD) pItem->m_dwLength = LoadU32(head);
  if (mode != ITEM_IO_WHOLE) pItem->m_dwPresenceBits = LoadU32(head + 10);

  ByteWriter body;
  const platform::COleDateTime now = mode == ITEM_IO_TEXTS ? platform::COleDateTime() : HeadTime(*pItem, modified);
  if (const int result = pItem->WriteBody(body, mode, now); result != 0) return result;
  const uint64_t offset = uint64_t{position} + STORE_FRAME_LENGTH + (mode == ITEM_IO_TEXTS ? ITEM_RECORD_HEAD_LENGTH : 0);
  if (offset + body.Size() > trailerPosition) return -5;
  if (!WriteAt(offset, body.Bytes().data(), body.Size())) return -9;
  const bool keyDateMoved = mode != ITEM_IO_TEXTS && body.Size() >= ITEM_RECORD_HEAD_LENGTH &&
                            KeyDateMoved(head, body.Bytes().data());
  if (m_pDatabase && m_pDatabase->GetPrimaryIndex())
    m_pDatabase->GetPrimaryIndex()->RecordRewritten(position, keyDateMoved);
  return 0;
}

int CMessageStore::Read(CItemRecord* pItem, DWORD position, int mode) {
  position &= ~INDEX_TOMBSTONE;
  if (position == 0 || !pItem) return -1;
  if (!m_bOpen) return -2;
  if (position < STORE_FIRST_RECORD) return -101;
  if (position >= m_fileLength) return -5;

  // A whole record straight from the view when the file holds it (a head
  // alone, a few bytes, is as quickly read by a call as its page is mapped
  // in); else read into the buffer, a first guess at its length and then
  // the rest.
  const uint8_t* data = mode == ITEM_IO_WHOLE ? Mapped(position, STORE_FRAME_LENGTH) : nullptr;
  size_t got = STORE_FRAME_LENGTH;
  if (data == nullptr) {
    const size_t first = static_cast<size_t>(std::min<uint64_t>(RECORD_GUESS, m_fileLength - position));
    m_buffer.resize(first);
    got = 0;
    if (!ReadAt(position, m_buffer.data(), first, got)) return -4;
    if (got < STORE_FRAME_LENGTH) return -5;
    data = m_buffer.data();
  }
  const BYTE kind = data[0];
  const DWORD length = LoadU32(data + 1);
  if (kind != STORE_FRAME_LIVE) return -101;

  // Everything read must lie inside the frame and inside the file.
  const uint64_t bodyEnd = uint64_t{position} + STORE_FRAME_LENGTH + length;
  if (bodyEnd > m_fileLength) return -3;
  const size_t wanted = mode == ITEM_IO_WHOLE ? length : std::min<size_t>(length, ITEM_RECORD_HEAD_LENGTH);
  const size_t need = STORE_FRAME_LENGTH + wanted;
  if (got < need) {
    if (const uint8_t* whole = data != m_buffer.data() ? Mapped(position, need) : nullptr) {
      data = whole;
    } else {
      if (data != m_buffer.data()) m_buffer.assign(data, data + got);
      m_buffer.resize(need);
      size_t more = 0;
      if (!ReadAt(uint64_t{position} + got, m_buffer.data() + got, need - got, more) || got + more != need) return -3;
      data = m_buffer.data();
    }
  }
  ByteReader reader(std::span<const uint8_t>(data + STORE_FRAME_LENGTH, wanted));
  if (pItem->ReadBody(reader, mode) != 0) return -3;
  if (mode == ITEM_IO_WHOLE && bodyEnd + STORE_FRAME_LENGTH > m_fileLength) return -5;
  pItem->m_dwPosition = position;
  return 0;
}

int CMessageStore::Delete(DWORD position) {
  if (!m_bOpen) return -2;
  position &= ~INDEX_TOMBSTONE;
  BYTE kind = 0;
  DWORD length = 0;
  if (const int result = ReadFrame(position, kind, length); result != 0) return result;
  if (kind != STORE_FRAME_LIVE || position < STORE_FIRST_RECORD ||
      uint64_t{position} + 2 * STORE_FRAME_LENGTH + length > m_fileLength) {
    return -5;
  }
  if (WriteFrame(position, STORE_FRAME_FREE, length) != 0 ||
      WriteFrame(position + STORE_FRAME_LENGTH + length, STORE_FRAME_FREE, length) != 0) {
    return -6;
  }
  if (AddFreeBlock(position, length) != 0) return -9;
  return 0;
}

int CMessageStore::EmptyIndexes() {
  if (!m_pDatabase) return 0;
  int result = 0;
  for (const int type : {INDEX_TYPE_SUBJECT, INDEX_TYPE_KEY_DATE, INDEX_TYPE_SENDER, INDEX_TYPE_LENGTH}) {
    CSortedIndex* pIndex = m_pDatabase->GetSortedIndex(type);
    if (pIndex && pIndex->Empty() != 0) result = -1;
  }
  CPrimaryIndex* pPrimary = m_pDatabase->GetPrimaryIndex();
  if (pPrimary && pPrimary->Empty() != 0) result = -1;
  return result;
}

int CMessageStore::RestoreAfterFailedCompaction(int code) {
  // The indexes hold what was moved so far, as after one insertion each.
  if (CPrimaryIndex* pPrimary = m_pDatabase ? m_pDatabase->GetPrimaryIndex() : nullptr) pPrimary->EndBulkAdd();
  m_view.Unmap();
  m_file.Close();
  m_bOpen = false;
  const std::u16string name = GetFileName();
  m_directory.DeleteFile(name);
  if (m_directory.MoveFile(STORE_OLD_FILE_NAME, name) && Open(1) == 0) RebuildIndexes(1);
  return code;
}

// The live records move from the end of the old file to the new one, one by
// one. The old file stays whole until the new one is complete, so a failure
// anywhere puts the old file back with every record in it.
int CMessageStore::Compact(int bForce) {
  if (!m_bOpen) return -1;
  if (!bForce && m_freeList.empty()) return -2;
  const std::u16string name = GetFileName();
  Close();
  if (m_directory.Exists(STORE_OLD_FILE_NAME) && !m_directory.DeleteFile(STORE_OLD_FILE_NAME)) {
    Open(1);
    return -22;
  }
  if (!m_directory.MoveFile(name, STORE_OLD_FILE_NAME)) {
    Open(1);
    return -3;
  }
  EmptyIndexes();

  if (!m_directory.OpenFile(m_file, name, File::OpenMode::CreateAndTruncate)) return RestoreAfterFailedCompaction(-4);
  m_fileLength = 0;
  m_bOpen = true;
  if (WriteHeaderFrames() != 0) return RestoreAfterFailedCompaction(-4);
  File old;
  uint64_t oldLength = 0;
  if (!m_directory.OpenFile(old, STORE_OLD_FILE_NAME, File::OpenMode::ReadOnlyShared) || !old.GetLength(oldLength) ||
      oldLength < STORE_FIRST_RECORD) {
    return RestoreAfterFailedCompaction(-4);
  }

  CPrimaryIndex* pPrimary = m_pDatabase ? m_pDatabase->GetPrimaryIndex() : nullptr;
  // The indexes take the moved records in one sort at the end.
  if (pPrimary) pPrimary->BeginBulkAdd();
  BackReader reader(old, oldLength);
  StoredItemKeys keys;
  std::vector<uint8_t> pending;  // moved records not written yet, from m_fileLength on
  const auto writePending = [&] {
    const bool written = pending.empty() || WriteAt(m_fileLength, pending.data(), pending.size());
    pending.clear();
    return written;
  };
  uint64_t position = oldLength - STORE_FRAME_LENGTH;
  for (;;) {
    const uint8_t* frame = reader.Get(position, STORE_FRAME_LENGTH);
    if (!frame) return RestoreAfterFailedCompaction(-5);
    const BYTE kind = frame[0];
    const DWORD length = LoadU32(frame + 1);
    if (kind == STORE_FRAME_HEADER) {
      if (position != STORE_FIRST_RECORD - STORE_FRAME_LENGTH) return RestoreAfterFailedCompaction(-7);
      break;
    }
    // The trailer at `position` closes a block that starts L + 5 bytes
    // before it; the block must lie after the header.
    if (uint64_t{length} + STORE_FRAME_LENGTH > position ||
        position - length - STORE_FRAME_LENGTH < STORE_FIRST_RECORD) {
      return RestoreAfterFailedCompaction(-7);
    }
    const uint64_t start = position - length - STORE_FRAME_LENGTH;
    if (kind == STORE_FRAME_LIVE) {
      const size_t size = size_t{length} + 2 * STORE_FRAME_LENGTH;
      const uint8_t* record = reader.Get(start, size);
      if (!record || record[0] != STORE_FRAME_LIVE || LoadU32(record + 1) != length)
        return RestoreAfterFailedCompaction(-81);
      // Checked as a whole read would check it, in place.
      if (CItemRecord::ScanBody(std::span<const uint8_t>(record + STORE_FRAME_LENGTH, length), keys) != 0)
        return RestoreAfterFailedCompaction(-81);
      // The record moves as it is: a move is not a change of the item, so
      // its bytes (its modified date among them) stay the same.
      const uint64_t newPosition = m_fileLength + pending.size();
      if (newPosition + size >= INDEX_TOMBSTONE) return RestoreAfterFailedCompaction(-82);
      pending.insert(pending.end(), record, record + size);
      if (pending.size() >= COMPACT_WRITE_BUFFER && !writePending()) return RestoreAfterFailedCompaction(-82);
      if (pPrimary && pPrimary->AddKeys(ItemSortKeys::FromStored(keys), static_cast<DWORD>(newPosition)) != 0)
        return RestoreAfterFailedCompaction(-82);
    }
    position = start - STORE_FRAME_LENGTH;
  }
  if (!writePending() || !m_file.Flush()) return RestoreAfterFailedCompaction(-82);
  if (pPrimary && pPrimary->EndBulkAdd() != 0) return RestoreAfterFailedCompaction(-82);
  old.Close();
  m_directory.DeleteFile(STORE_OLD_FILE_NAME);
  m_freeList.clear();
  m_bIndexesFromCompaction = pPrimary != nullptr;
  return 0;
}

int CMessageStore::SaveIndexes() {
  if (!m_pDatabase) return 0;
  int result = 0;
  for (const int type : {INDEX_TYPE_SUBJECT, INDEX_TYPE_KEY_DATE, INDEX_TYPE_SENDER, INDEX_TYPE_LENGTH}) {
    CSortedIndex* pIndex = m_pDatabase->GetSortedIndex(type);
    if (pIndex && pIndex->Save() != 0) result = -12;
  }
  CPrimaryIndex* pPrimary = m_pDatabase->GetPrimaryIndex();
  if (pPrimary && pPrimary->Save() != 0) result = -12;
  return result;
}

// Whether the indexes hold exactly what a rebuild would put in them: entry i
// of the primary index is the i-th live record of the file, its keys are
// known, and each sorted index lists every entry once, in key order with
// equal keys in entry order (the stable sort a rebuild makes). The file is
// walked by its frames alone; anything unusual (a free block, an unknown
// frame, a bad trailer) leaves the answer to a full rebuild.
bool CMessageStore::IndexesMatchFile() {
  CPrimaryIndex* pPrimary = m_pDatabase ? m_pDatabase->GetPrimaryIndex() : nullptr;
  if (!pPrimary) return false;
  const DWORD count = pPrimary->GetCount();
  if (count == 0) return false;
  ScanReader reader(m_file, m_fileLength);
  uint64_t position = STORE_FIRST_RECORD;
  DWORD entry = 0;
  while (const uint8_t* frame = reader.Get(position, STORE_FRAME_LENGTH)) {
    const DWORD length = LoadU32(frame + 1);
    if (frame[0] != STORE_FRAME_LIVE || entry >= count || pPrimary->GetEntry(entry) != position ||
        !pPrimary->KnownSortKeys(entry)) {
      return false;
    }
    const uint8_t* trailer = reader.Get(position + STORE_FRAME_LENGTH + length, STORE_FRAME_LENGTH);
    if (!trailer || trailer[0] != STORE_FRAME_LIVE || LoadU32(trailer + 1) != length) return false;
    position += uint64_t{length} + 2 * STORE_FRAME_LENGTH;
    ++entry;
  }
  if (entry != count || position != m_fileLength) return false;
  // Each sorted list holds every entry once. Their order is the
  // compaction's own stable sort of the keys it read, and no write came
  // since (the flag would be clear): it is what the rebuild's sort gives.
  std::vector<bool> seen;
  for (const int type : {INDEX_TYPE_SUBJECT, INDEX_TYPE_KEY_DATE, INDEX_TYPE_SENDER, INDEX_TYPE_LENGTH}) {
    CSortedIndex* pIndex = m_pDatabase->GetSortedIndex(type);
    if (!pIndex) continue;
    if (pIndex->GetCount() != count) return false;
    seen.assign(count, false);
    for (const DWORD value : pIndex->Entries()) {
      if (value >= count || seen[value]) return false;
      seen[value] = true;
    }
  }
  return true;
}

int CMessageStore::WalkLiveRecords(const std::function<int(DWORD position, const StoredItemKeys& keys)>& visit,
                                   bool& unknownFrame) {
  unknownFrame = false;
  ScanReader reader(m_file, m_fileLength);
  StoredItemKeys keys;
  uint64_t position = STORE_FIRST_RECORD;
  while (const uint8_t* frame = reader.Get(position, STORE_FRAME_LENGTH)) {
    const BYTE kind = frame[0];
    const DWORD length = LoadU32(frame + 1);
    if (kind == STORE_FRAME_LIVE) {
      const uint8_t* body = reader.Get(position + STORE_FRAME_LENGTH, size_t{length} + STORE_FRAME_LENGTH);
      if (!body) return -61;
      if (CItemRecord::ScanBody(std::span<const uint8_t>(body, length), keys) != 0) return -61;
      const uint8_t* trailer = body + length;
      if (trailer[0] != STORE_FRAME_LIVE || LoadU32(trailer + 1) != length) return -99;
      if (const int visited = visit(static_cast<DWORD>(position), keys); visited != 0) return visited;
      position += uint64_t{length} + 2 * STORE_FRAME_LENGTH;
    } else if (kind == STORE_FRAME_FREE) {
      position += uint64_t{length} + 2 * STORE_FRAME_LENGTH;
    } else {
      unknownFrame = true;
      position += STORE_FRAME_LENGTH;
    }
  }
  return 0;
}

int CMessageStore::RebuildIndexes(int bSave) {
  if (!m_bOpen) return -1;
  // Straight after a compaction the indexes already hold what the scan
  // below would give; checking that is cheaper than parsing every record.
  if (bSave && m_bIndexesFromCompaction && IndexesMatchFile()) return SaveIndexes();
  EmptyIndexes();
  CPrimaryIndex* pPrimary = m_pDatabase ? m_pDatabase->GetPrimaryIndex() : nullptr;
  // The sorted indexes take the records in one sort when the scan ends,
  // also when it stops early, so they hold what one insertion each gives.
  struct BulkAdd {
    CPrimaryIndex* pPrimary;
    ~BulkAdd() {
      if (pPrimary) pPrimary->EndBulkAdd();
    }
  } bulk{pPrimary};
  if (pPrimary) pPrimary->BeginBulkAdd();
  bool unknownFrame = false;
  const int walked = WalkLiveRecords(
      [&](DWORD position, const StoredItemKeys& keys) {
        return pPrimary && pPrimary->AddKeys(ItemSortKeys::FromStored(keys), position) != 0 ? -123 : 0;
      },
      unknownFrame);
  if (walked != 0) return walked;
  int result = unknownFrame ? -51 : 0;
  if (pPrimary && pPrimary->EndBulkAdd() != 0) return -123;
  if (bSave && SaveIndexes() != 0) result = -12;
  return result;
}

bool CMessageStore::HighestLocalSerial(DWORD& serial) {
  if (!m_bOpen) return false;
  bool found = false, unknownFrame = false;
  // (A walk a damaged record stops counts the serials before it.)
  WalkLiveRecords(
      [&](DWORD, const StoredItemKeys& keys) {
        DWORD number = 0;
        if (LocalItemSerial(UnitsFromStored(keys.itemId), number) && (!found || number > serial)) {
          serial = number;
          found = true;
        }
        return 0;
      },
      unknownFrame);
  return found;
}

// ---- Salvage ----------------------------------------------------------------------

namespace {

// One small positioned read outside the scan's buffer.
bool ReadWholeAt(File& file, uint64_t position, uint8_t* out, size_t count) {
  size_t got = 0;
  return ReadFileAt(file, position, out, count, got) && got == count;
}

}  // namespace

int CMessageStore::Salvage(const DatabaseDirectory& directory, BYTE fileSet, bool bRewrite,
                           std::vector<StoreDamage>& damage, std::vector<uint64_t>* positions) {
  damage.clear();
  if (positions != nullptr) positions->clear();
  const std::u16string name = CMessageStore(nullptr, directory, fileSet).GetFileName();
  if (!directory.Exists(name)) return 0;
  File file;
  uint64_t length = 0;
  if (!directory.OpenFile(file, name, File::OpenMode::ReadOnlyShared) || !file.GetLength(length)) return -1;

  // The header: both frames where they belong, else a new header.
  std::vector<uint8_t> header = NewHeader();
  {
    std::vector<uint8_t> head(STORE_FIRST_RECORD);
    const bool intact = length >= STORE_FIRST_RECORD && ReadWholeAt(file, 0, head.data(), head.size()) &&
                        head[0] == STORE_FRAME_HEADER && LoadU32(head.data() + 1) == STORE_HEADER_LENGTH &&
                        head[STORE_FIRST_RECORD - STORE_FRAME_LENGTH] == STORE_FRAME_HEADER &&
                        LoadU32(head.data() + STORE_FIRST_RECORD - STORE_FRAME_LENGTH + 1) == STORE_HEADER_LENGTH;
    if (intact) {
      header.assign(head.begin() + STORE_FRAME_LENGTH, head.begin() + STORE_FRAME_LENGTH + STORE_HEADER_LENGTH);
    } else {
      damage.push_back({0, std::min<uint64_t>(length, STORE_FIRST_RECORD)});
    }
  }

  // The walk: a whole record (frame, a body that reads as a whole read
  // reads it, the trailer) or a whole free block is taken as it is; from
  // anywhere else the walk steps on byte by byte until one begins, and the
  // bytes passed over are one damaged stretch. While it steps, a candidate
  // is read apart from the scan's buffer, which keeps moving forward.
  ScanReader reader(file, length);
  std::vector<std::pair<uint64_t, DWORD>> records;  // position and body length of each record kept
  std::vector<uint8_t> candidate;
  StoredItemKeys keys;
  uint64_t damagedFrom = UINT64_MAX;
  uint64_t position = STORE_FIRST_RECORD;
  while (position < length) {
    uint64_t next = 0;  // past a whole block that begins here, else 0
    const uint8_t* frame = reader.Get(position, STORE_FRAME_LENGTH);
    const BYTE kind = frame ? frame[0] : 0;
    const DWORD bodyLength = frame ? LoadU32(frame + 1) : 0;
    const uint64_t end = position + 2 * STORE_FRAME_LENGTH + uint64_t{bodyLength};
    if ((kind == STORE_FRAME_LIVE || kind == STORE_FRAME_FREE) && end <= length &&
        (kind == STORE_FRAME_FREE || bodyLength >= ITEM_RECORD_HEAD_LENGTH)) {
      // The body and the trailer (a free block's trailer alone).
      const uint64_t from = kind == STORE_FRAME_LIVE ? position + STORE_FRAME_LENGTH : end - STORE_FRAME_LENGTH;
      const size_t count = static_cast<size_t>(end - from);
      const uint8_t* bytes = nullptr;
      if (damagedFrom == UINT64_MAX) {
        bytes = reader.Get(from, count);
      } else {
        candidate.resize(count);
        if (ReadWholeAt(file, from, candidate.data(), count)) bytes = candidate.data();
      }
      const uint8_t* trailer = bytes ? bytes + count - STORE_FRAME_LENGTH : nullptr;
      if (trailer && trailer[0] == kind && LoadU32(trailer + 1) == bodyLength &&
          (kind == STORE_FRAME_FREE || CItemRecord::ScanBody(std::span<const uint8_t>(bytes, bodyLength), keys) == 0)) {
        if (kind == STORE_FRAME_LIVE) records.emplace_back(position, bodyLength);
        next = end;
      }
    }
    if (next != 0) {
      if (damagedFrom != UINT64_MAX) damage.push_back({damagedFrom, position - damagedFrom});
      damagedFrom = UINT64_MAX;
      position = next;
    } else {
      if (damagedFrom == UINT64_MAX) damagedFrom = position;
      ++position;
    }
  }
  if (damagedFrom != UINT64_MAX) damage.push_back({damagedFrom, length - damagedFrom});
  if (positions != nullptr) {
    for (const auto& record : records) positions->push_back(record.first);
  }
  if (damage.empty() || !bRewrite) return static_cast<int>(damage.size());

  // The records kept, behind the header, in a new file that then takes the
  // old one's place.
  File out;
  if (!directory.OpenFile(out, STORE_SALVAGE_FILE_NAME, File::OpenMode::CreateAndTruncate)) return -2;
  std::vector<uint8_t> bytes(STORE_FIRST_RECORD);
  PutFrame(bytes.data(), STORE_FRAME_HEADER, STORE_HEADER_LENGTH);
  std::memcpy(bytes.data() + STORE_FRAME_LENGTH, header.data(), STORE_HEADER_LENGTH);
  PutFrame(bytes.data() + STORE_FIRST_RECORD - STORE_FRAME_LENGTH, STORE_FRAME_HEADER, STORE_HEADER_LENGTH);
  bool written = out.WriteAt(0, bytes.data(), static_cast<DWORD>(bytes.size()));
  uint64_t outLength = bytes.size();
  for (const auto& [at, bodyLength] : records) {
    if (!written) break;
    bytes.resize(size_t{bodyLength} + 2 * STORE_FRAME_LENGTH);
    written = ReadWholeAt(file, at, bytes.data(), bytes.size()) && outLength + bytes.size() < INDEX_TOMBSTONE &&
              out.WriteAt(outLength, bytes.data(), static_cast<DWORD>(bytes.size()));
    outLength += bytes.size();
  }
  written = written && out.Flush();
  out.Close();
  file.Close();
  // The old file steps aside until the new one is in its place.
  const bool replaced = written && (!directory.Exists(STORE_OLD_FILE_NAME) || directory.DeleteFile(STORE_OLD_FILE_NAME)) &&
                        directory.MoveFile(name, STORE_OLD_FILE_NAME);
  if (!replaced || !directory.MoveFile(STORE_SALVAGE_FILE_NAME, name)) {
    if (replaced) directory.MoveFile(STORE_OLD_FILE_NAME, name);
    directory.DeleteFile(STORE_SALVAGE_FILE_NAME);
    return -2;
  }
  directory.DeleteFile(STORE_OLD_FILE_NAME);
  return static_cast<int>(damage.size());
}
