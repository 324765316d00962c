#pragma once
// The message store "MsgNN.db": every item record of the database in one
// file. Records are framed so that the file can be walked both ways; a
// deleted record becomes a free block that later records reuse; compaction
// rewrites the file without free blocks. The layout is in message_store.cpp.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mailboxdb/index_file.h"
#include "platform/datetime.h"
#include "platform/file.h"
#include "platform/wintypes.h"

class CItemRecord;
struct StoredItemKeys;

// Frame kinds.
constexpr platform::BYTE STORE_FRAME_LIVE = 1;
constexpr platform::BYTE STORE_FRAME_FREE = 2;
constexpr platform::BYTE STORE_FRAME_HEADER = 7;

constexpr platform::DWORD STORE_FRAME_LENGTH = 5;
constexpr platform::DWORD STORE_HEADER_LENGTH = 324;
// Offset of the first record: two header frames around the header.
constexpr platform::DWORD STORE_FIRST_RECORD = 334;

// The old store during a compaction.
constexpr char16_t STORE_OLD_FILE_NAME[] = u"Msg.old";
// The new store while a salvage writes it.
constexpr char16_t STORE_SALVAGE_FILE_NAME[] = u"Msg.salvage";

// A free block of the store: position of its leading frame and body length.
struct FreeBlock {
  platform::DWORD dwPosition;
  platform::DWORD dwLength;
};

// A stretch of the store that no readable record or free block covers:
// where it begins and how many bytes it spans.
struct StoreDamage {
  uint64_t offset;
  uint64_t length;
};

class CMessageStore {
 public:
  CMessageStore(MailboxParts* pDatabase, const DatabaseDirectory& directory, platform::BYTE fileSet);
  // Rewrites the header when the file is open, then closes it.
  ~CMessageStore();
  CMessageStore(const CMessageStore&) = delete;
  CMessageStore& operator=(const CMessageStore&) = delete;

  // Opens "MsgNN.db", creating it with its header when absent (0). An
  // existing file: -7 when the first frame is not a header frame, -5 short
  // read, -8 short header; with bScanFreeBlocks the free list is rebuilt
  // (-2 when that fails). -101 when the file cannot be opened.
  int Open(int bScanFreeBlocks);
  // Closes the file (flushing appends not flushed yet) and forgets the free
  // list.
  void Close();
  bool IsOpen() const { return m_bOpen; }

  // Writes the item as a new record, reusing a free block that fits, and
  // sets its position; with bAddToIndexes the position is added to the
  // primary index (its code is returned). -1 no item, -6 not open, -2 no
  // room, -3 / -5 write failures, or the item's own write error. The record
  // is dated modified at `modified` when given (the engine's mark), else as
  // changed now (CItemRecord::StampChange), as every head write is.
  int Append(CItemRecord* pItem, int bAddToIndexes, const platform::COleDateTime* modified = nullptr);
  // Whether each append is flushed to the disk before Append returns (the
  // default, which the handheld's live database needs). A temporary copy
  // that is replaced whole when anything fails (the engine's working copy)
  // turns it off: its appends are flushed once, when it closes.
  void SetFlushEachAppend(bool bFlush) { m_bFlushEachAppend = bFlush; }
  // Rewrites the record at a position in place: mode 1 head and texts, 4 the
  // texts alone (the item's length must equal the stored one, else -5), 2
  // the head alone (the stored length and presence bits are kept). -2 not
  // open, -3 seek, -4 short frame, -6 not a live record, -7 / -8 / -10 a bad
  // trailer, or the item's own write error. A head write dates the item
  // modified at `modified` when given (the engine's mark, or a time it
  // keeps), else as changed now (CItemRecord::StampChange).
  int Update(CItemRecord* pItem, platform::DWORD position, int mode,
             const platform::COleDateTime* modified = nullptr);
  // Reads the record at a position (bit 31 ignored): mode 1 whole, 2 head
  // alone; sets the item's position. -1 position 0 or no item, -2 not open,
  // -4 seek, -5 short frame or trailer, -101 a free block or not a record,
  // -3 a body that cannot be read within its frame.
  int Read(CItemRecord* pItem, platform::DWORD position, int mode);
  // Turns the record at a position (bit 31 ignored) into a free block. -2
  // not open, -3 seek, -4 short frame, -5 not a live record, -6 write
  // failure, -9 the free list refused it.
  int Delete(platform::DWORD position);
  // Rewrites the file without free blocks, the live records in reverse
  // order, and refills the indexes. -1 not open, -2 nothing to do (without
  // bForce and with an empty free list), -22 "Msg.old" cannot be removed, -3
  // the store cannot be renamed, -4 / -5 / -7 / -8 the old store cannot be
  // read, -81 a record cannot be read, -82 a record cannot be written. After
  // a failure past the rename the old store is put back in place, opened
  // and its indexes rebuilt; nothing is lost.
  int Compact(int bForce);
  // Empties the indexes and adds every live record again, scanning the
  // file; with bSave writes all five index files. -10 seek, -61 a record
  // that cannot be read, -99 / -101 / -12 a bad trailer, -51 a frame of an
  // unknown kind (the scan goes on), -123 the index refused an entry.
  // Straight after a compaction, with bSave, indexes that already hold what
  // the scan would give are only saved (0, or -12).
  int RebuildIndexes(int bSave);
  // The highest serial of a local id (LocalItemSerial) among the live
  // records of the file, scanned as RebuildIndexes scans it; false when no
  // record holds one.
  bool HighestLocalSerial(platform::DWORD& serial);

  // Looks for damage in "MsgNN.db" of a directory without opening it as a
  // store: a walk from the first record that takes each whole record
  // (frames, and a body that reads as a whole read reads it) and each whole
  // free block, and from anywhere else steps on byte by byte until one
  // begins; the bytes passed over are one damaged stretch. Header frames
  // that are not in place are a stretch at offset 0. Fills `damage` and
  // returns the number of stretches (0 for a sound store, or none). With
  // bRewrite and damage found, the file is then replaced by one with the
  // same header (a new one when it was damaged) and every record the walk
  // took, in file order, without free blocks; the index files no longer
  // match it and must be rebuilt. -1 the file cannot be read, -2 the new
  // file cannot be written or put in place (the old one then stays).
  // `records`, when given, receives the positions of the whole live records
  // the walk took, in file order.
  static int Salvage(const DatabaseDirectory& directory, platform::BYTE fileSet, bool bRewrite,
                     std::vector<StoreDamage>& damage, std::vector<uint64_t>* records = nullptr);

  platform::BYTE GetVersionMajor() const { return m_header[8]; }
  platform::BYTE GetVersionMinor() const { return m_header[9]; }
  // The free list, ascending by length (the last block is the largest).
  const std::vector<FreeBlock>& GetFreeList() const { return m_freeList; }
  std::u16string GetFileName() const;

 private:
  int CreateNewFile();
  int WriteHeaderFrames();
  int ScanFreeBlocks();
  // Walks the file's records from the first, as RebuildIndexes does: each
  // whole live record's keys to `visit` with its position, free blocks
  // passed over, a frame of an unknown kind stepped over (`unknownFrame`).
  // 0 at the end; -61 a live record that cannot be read, -99 a bad trailer,
  // or the first non-zero result of `visit`.
  int WalkLiveRecords(const std::function<int(platform::DWORD position, const StoredItemKeys& keys)>& visit,
                      bool& unknownFrame);
  int AddFreeBlock(platform::DWORD position, platform::DWORD length);
  void RemoveFreeBlock(platform::DWORD position);
  int Allocate(platform::DWORD length, platform::DWORD& position);
  int ReadFrame(platform::DWORD position, platform::BYTE& kind, platform::DWORD& length);
  int WriteFrame(platform::DWORD position, platform::BYTE kind, platform::DWORD length);
  // A record's bytes through a view of the file, when the file holds them:
  // a record read costs no call. Null when they cannot be had that way.
  const uint8_t* Mapped(uint64_t position, size_t count);
  bool ReadAt(uint64_t position, void* buffer, size_t count, size_t& got);
  bool WriteAt(uint64_t position, const void* buffer, size_t count);
  int EmptyIndexes();
  int SaveIndexes();
  bool IndexesMatchFile();
  int RestoreAfterFailedCompaction(int code);

  MailboxParts* m_pDatabase;
  DatabaseDirectory m_directory;
  platform::BYTE m_fileSet;
  platform::File m_file;
  // A view of the file for record reads, mapped on first use and again when
  // the file has outgrown it; released when the file closes. Every other
  // read and every write goes through the handle.
  platform::FileView m_view;
  bool m_bOpen = false;
  bool m_bFlushEachAppend = true;
  bool m_bUnflushed = false;
  uint64_t m_fileLength = 0;
  std::vector<FreeBlock> m_freeList;
  std::vector<uint8_t> m_header;
  std::vector<uint8_t> m_buffer;  // scratch for reading records
  // Set when a compaction has just refilled the indexes from the records it
  // wrote; any write to the file or a close clears it. A rebuild then only
  // checks the indexes against the file instead of parsing every record
  // again.
  bool m_bIndexesFromCompaction = false;
};
