/*
 * Keeps one user file, named after the file set. The file starts with a settings frame; from
 * USER_STORE_FIRST_BLOCK it holds a chain of blocks, each a 9-byte head (kind, body length,
 * count), the body and a trailer repeating the head. The settings record holds a table with each
 * kind's block offset and length: the Read methods load a block through that table and parse it,
 * and the Write methods build the whole framed block in a ByteWriter and pass it to StoreBlock.
 * StoreBlock gets room from WriteBlock, writes the bytes, then has RefreshBlockTable walk the
 * chain again and store the new table through WriteSettings. Block reads and writes need the file
 * opened first, through Open or OpenFile.
 */
#include "mailboxdb/user_store.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/primary_index.h"
#include "platform/text.h"

using platform::LoadU32;
using platform::ByteReader;
using platform::ByteWriter;
using platform::BYTE;
using platform::DWORD;

namespace {

// The settings frame: {u8 6, u32 4432}, the image, the frame again.
constexpr DWORD FRAME_LENGTH = USER_STORE_SETTINGS_AT;
// A block's trailer and head together.
constexpr uint64_t BLOCK_FRAMES = 2 * USER_BLOCK_HEAD_LENGTH;
// The largest tail that WriteBlock moves in memory. A user store holds a
// settings image and a few small lists; a longer tail is a damaged file.
constexpr uint64_t MAX_TAIL = 64ull << 20;

// The four kinds RefreshBlockTable accepts in the chain; any other kind ends its walk with an
// error.
bool IsTableKind(BYTE kind) {
  return kind == USER_BLOCK_ALARMS || kind == USER_BLOCK_FOLDERS || kind == USER_BLOCK_TEXTS ||
         kind == USER_BLOCK_IDENTITIES;
}

// Writes the 9-byte frame, one kind byte and two 32-bit values, used both before and after a
// block's body.
void PutBlockHead(ByteWriter& writer, BYTE kind, DWORD length, DWORD count) {
  writer.PutU8(kind);
  writer.PutU32(length);
  writer.PutU32(count);
}

// Reads a 9-byte head or trailer; false when it is short.
bool GetBlockHead(ByteReader& reader, BYTE& kind, DWORD& length, DWORD& count) {
  if (reader.Remaining() < USER_BLOCK_HEAD_LENGTH) return false;
  reader.GetU8(kind);
  reader.GetU32(length);
  reader.GetU32(count);
  return true;
}

}  // namespace

// ---- Identity list -------------------------------------------------------------

int UserIdentityList::Add(std::u16string_view name, std::u16string_view address, bool bPrimary) {
  // An identity needs a name or an address; with both empty nothing is added and -1 is returned.
  if (name.empty() && address.empty()) return -1;
  try {
    UserIdentity identity;
    identity.m_strName = name;
    identity.m_strAddress = address;
    identity.m_dwFlags = bPrimary ? 0 : IDENTITY_NOT_PRIMARY;
    m_entries.push_back(std::move(identity));
  } catch (const std::bad_alloc&) {
    return -10;
  }
  return 0;
}

// Counts the body only, without head and trailer: 9 fixed bytes per identity plus, for each
// non-empty text, one byte and two per unit; a name of 2 units and no address gives 9 + 1 + 4 =
// 14.
DWORD UserIdentityList::ByteSize() const {
  DWORD size = 0;
  for (const UserIdentity& identity : m_entries) {
    size += 9;
    for (const std::u16string* text : {&identity.m_strName, &identity.m_strAddress})
      if (!text->empty()) size += 1 + 2 * static_cast<DWORD>(text->size());
  }
  return size;
}

int UserIdentityList::Read(ByteReader& reader) {
  BYTE kind = 0;
  DWORD length = 0, count = 0;
  if (!GetBlockHead(reader, kind, length, count)) return -3;
  if (kind != USER_BLOCK_IDENTITIES) return -4;
  // Every entry takes at least 9 bytes: a count beyond that is damage.
  if (count > reader.Remaining() / 9) return -16;
  // Entries are collected aside and moved in only once the trailer has been read, so a failed read
  // leaves m_entries as it was.
  std::vector<UserIdentity> read;
  try {
    read.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
      UserIdentity identity;
      DWORD presence = 0;
      if (reader.Remaining() < 9) return -16;
      reader.GetU32(presence);
      reader.GetU32(identity.m_dwFlags);
      reader.GetU8(identity.m_bValue);
      // Presence bit 0x1 marks a stored name and 0x2 a stored address; an absent one stays empty.
      if ((presence & 0x1) && !reader.GetText8(identity.m_strName)) return -16;
      if ((presence & 0x2) && !reader.GetText8(identity.m_strAddress)) return -16;
      read.push_back(std::move(identity));
    }
  } catch (const std::bad_alloc&) {
    return -15;
  }
  // The trailer must follow the last entry directly; only its kind is compared with the head.
  if (!GetBlockHead(reader, kind, length, count)) return -6;
  if (kind != USER_BLOCK_IDENTITIES) return -7;
  m_entries = std::move(read);
  return 0;
}

int UserIdentityList::Write(ByteWriter& writer) const {
  // An empty list writes nothing and returns -12.
  if (m_entries.empty()) return -12;
  // All texts are checked before anything is written, so a failure leaves the writer without a
  // partial block.
  for (const UserIdentity& identity : m_entries)
    if (identity.m_strName.size() > platform::kMaxText8Units ||
        identity.m_strAddress.size() > platform::kMaxText8Units) {
      return -35;
    }
  // The head's length is the body size alone, the same value WriteIdentityList reserves.
  PutBlockHead(writer, USER_BLOCK_IDENTITIES, ByteSize(), static_cast<DWORD>(m_entries.size()));
  for (const UserIdentity& identity : m_entries) {
    DWORD presence = 0;
    if (!identity.m_strName.empty()) presence |= 0x1;
    if (!identity.m_strAddress.empty()) presence |= 0x2;
    writer.PutU32(presence);
    writer.PutU32(identity.m_dwFlags);
    writer.PutU8(identity.m_bValue);
    if (!identity.m_strName.empty()) writer.PutText8(identity.m_strName);
    if (!identity.m_strAddress.empty()) writer.PutText8(identity.m_strAddress);
  }
  PutBlockHead(writer, USER_BLOCK_IDENTITIES, ByteSize(), static_cast<DWORD>(m_entries.size()));
  return 0;
}

// ---- The store -------------------------------------------------------------------

CUserStore::CUserStore(CMailboxDatabase* pDatabase, const DatabaseDirectory& directory, BYTE fileSet)
    : m_pDatabase(pDatabase), m_directory(directory), m_bFileSet(fileSet) {}

CUserStore::~CUserStore() {
  // Only a store still open writes back; a list that is not loaded makes its write return early
  // without touching the file.
  if (IsOpen() == 0) {
    if (m_pSettings && m_pSettings->m_bChanged) WriteSettings();
    WriteIdentityList();
    WriteFolderTree();
  }
  Close();
}

std::u16string CUserStore::GetFileName() const {
  char number[8];
  // Two digits at least: file set 3 gives User03.db, and no byte value needs more than the
  // 8-character buffer.
  std::snprintf(number, sizeof number, "%02d", static_cast<int>(m_bFileSet));
  return u"User" + platform::Utf8ToUtf16(number) + u".db";
}

std::u16string CUserStore::GetPath() const { return m_directory.PathOf(GetFileName()); }

int CUserStore::Open() {
  // The record is made once and kept across reopening, so OpenFile always has one to fill or
  // write.
  if (!m_pSettings) {
    try {
      m_pSettings = std::make_unique<CDeviceUserRecord>();
    } catch (const std::bad_alloc&) {
      return -1;
    }
  }
  const int result = OpenFile(false);
  // -11 means an existing file was opened; any other value is a new file's settings-write result
  // or a failure, returned as is.
  if (result != -11) return result;
  // A file whose settings cannot be read is closed again: writing a new
  // record's defaults over it at close would lose what it still holds.
  const int read = ReadSettings();
  if (read != 0) Close();
  return read;
}

int CUserStore::CheckFile(const DatabaseDirectory& directory, BYTE fileSet, CDeviceUserRecord* settings) {
  // A store with no database, used only to read the settings; the result is 1 when the file does
  // not exist.
  CUserStore store(nullptr, directory, fileSet);
  if (!directory.Exists(store.GetFileName())) return 1;
  try {
    store.m_pSettings = std::make_unique<CDeviceUserRecord>();
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const int opened = store.OpenFile(false);
  if (opened != -11) return opened;
  const int read = store.ReadSettings();
  // Closed here, so that going writes nothing back.
  store.Close();
  // The settings are copied out only when they were read whole.
  if (read == 0 && settings != nullptr) *settings = *store.m_pSettings;
  return read;
}

int CUserStore::OpenFile(bool bRecreate) {
  Close();
  std::unique_ptr<platform::File> file;
  try {
    file = std::make_unique<platform::File>();
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const std::u16string name = GetFileName();
  // Checked before opening, because the open mode creates a missing file.
  const bool bExisted = m_directory.Exists(name);
  const auto mode = bRecreate ? platform::File::OpenMode::CreateAndTruncate
                              : platform::File::OpenMode::CreateOrOpenShared;
  if (!m_directory.OpenFile(*file, name, mode)) return -101;
  m_pFile = std::move(file);
  m_bOpen = true;
  // -11 is not a failure: the file stays open for the caller to read its settings. A new or
  // truncated file instead gets its first settings frame here.
  if (bExisted && !bRecreate) return -11;
  // A store made now is a new mailbox, whatever settings it starts with.
  m_pSettings->m_qwGeneration = CDeviceUserRecord::NewGeneration();
  const int result = WriteSettings();
  // A file whose first settings write failed is not left open.
  if (result != 0) Close();
  return result;
}

int CUserStore::Close() {
  if (!m_pFile) return -1;
  m_pFile->Close();
  m_pFile.reset();
  m_bOpen = false;
  return 0;
}

// Returns 0 when open, -1 when there is no file or it was closed through Close, and -2 when the
// handle itself is no longer open.
int CUserStore::IsOpen() const {
  if (!m_pFile || !m_bOpen) return -1;
  if (!m_pFile->IsOpen()) return -2;
  return 0;
}

bool CUserStore::FileLength(uint64_t& length) const { return m_pFile && m_pFile->GetLength(length); }

int CUserStore::ReadSettings() {
  if (!m_pSettings) return -1;
  if (IsOpen() != 0) return -2;
  uint8_t frame[FRAME_LENGTH];
  DWORD got = 0;
  // Reading the frame leaves the position at FRAME_LENGTH, where ReadFromFile takes the image
  // from.
  if (!m_pFile->Seek(0, platform::FILE_BEGIN) || !m_pFile->Read(frame, FRAME_LENGTH, got)) return -6;
  if (got < FRAME_LENGTH) return -5;
  // Only the frame's kind byte is checked, not the image length stored after it.
  if (frame[0] != USER_STORE_FRAME_KIND) return -7;
  // The record is filled only from a whole image, so a short file leaves it
  // as it was.
  if (m_pSettings->ReadFromFile(*m_pFile) != 0) return -8;
  return 0;
}

int CUserStore::WriteSettings() {
  if (!m_pSettings) return -1;
  if (IsOpen() != 0) return -3;
  if (!m_pFile->Seek(0, platform::FILE_BEGIN)) return -5;
  // All zero but the kind byte and, at byte 1, the image length; the same frame goes before and
  // after the image.
  uint8_t frame[FRAME_LENGTH] = {USER_STORE_FRAME_KIND};
  platform::StoreU32(frame + 1, static_cast<uint32_t>(CDeviceUserRecord::IMAGE_LENGTH));
  if (!m_pFile->Write(frame, FRAME_LENGTH)) return -7;
  if (m_pSettings->WriteToFile(*m_pFile) != 0) return -7;
  if (!m_pFile->Write(frame, FRAME_LENGTH)) return -7;
  m_pFile->Flush();
  return 0;
}

// Finds or makes room for a block of the kind whose body is length bytes. It leaves the file
// positioned where the caller writes head, body and trailer, with that offset in position.
// position comes in as a hint, the table's offset; 0 starts the walk at the first block.
int CUserStore::WriteBlock(BYTE kind, DWORD& position, DWORD length) {
  // Kinds run from 1 to 9, the index range of RefreshBlockTable's tables.
  if (kind == 0 || kind >= 10) return -1;
  if (IsOpen() != 0) return -7;
  uint64_t fileLength = 0;
  if (!FileLength(fileLength)) return -7;

  bool bFromFirst = false;
  uint64_t at = position;
  if (at == 0) {
    at = USER_STORE_FIRST_BLOCK;
    bFromFirst = true;
  }
  if (!m_pFile->Seek(static_cast<int64_t>(at), platform::FILE_BEGIN)) return -7;
  for (;;) {
    uint8_t head[USER_BLOCK_HEAD_LENGTH];
    DWORD got = 0;
    if (!m_pFile->Seek(static_cast<int64_t>(at), platform::FILE_BEGIN)) return -35;
    if (!m_pFile->Read(head, USER_BLOCK_HEAD_LENGTH, got)) return -35;
    if (got < USER_BLOCK_HEAD_LENGTH) break;  // the end of the chain
    const DWORD oldLength = LoadU32(head + 1);
    // A mismatch at the hint means it no longer points at this kind, so the walk restarts at the
    // first block; from there each block is stepped over by its length plus its two frames.
    if (head[0] != kind) {
      if (!bFromFirst) {
        at = USER_STORE_FIRST_BLOCK;
        bFromFirst = true;
      } else {
        at += oldLength + BLOCK_FRAMES;
      }
      continue;
    }

    position = static_cast<DWORD>(at);
    // Same length: the block is rewritten in place.
    if (oldLength == length) {
      return m_pFile->Seek(static_cast<int64_t>(at), platform::FILE_BEGIN) ? 0 : -37;
    }
    // Example: a block at 1000 with length 100 ends at 1000 + 100 + 18 = 1118.
    const uint64_t oldEnd = at + oldLength + BLOCK_FRAMES;
    if (oldEnd == fileLength) {
      // The old block is the last one: the new copy goes behind it and the
      // old one stays as a dead block. The file is extended to the new
      // block's whole reserved space, so the chain walks past it to
      // whatever is appended later.
      if (oldEnd + length + BLOCK_FRAMES > 0xFFFFFFFFull) return -27;
      if (!m_pFile->SetLength(oldEnd + length + BLOCK_FRAMES)) return -27;
      if (!m_pFile->Seek(static_cast<int64_t>(oldEnd), platform::FILE_BEGIN)) return -37;
      position = static_cast<DWORD>(oldEnd);
      return 0;
    }
    // A block that claims bytes past the end of the file is damage.
    if (oldEnd > fileLength) return -46;

    // Move the blocks behind this one so that they follow its new length.
    const uint64_t tailLength = fileLength - oldEnd;
    if (tailLength > MAX_TAIL) return -45;
    std::vector<uint8_t> tail;
    try {
      tail.resize(tailLength);
    } catch (const std::bad_alloc&) {
      return -45;
    }
    if (!m_pFile->Seek(static_cast<int64_t>(oldEnd), platform::FILE_BEGIN)) return -37;
    if (!m_pFile->Read(tail.data(), static_cast<DWORD>(tailLength), got) || got != tailLength) return -51;
    const uint64_t newEnd = at + length + BLOCK_FRAMES;
    // Offsets are kept as 32-bit values, so nothing may end past 0xFFFFFFFF.
    if (newEnd + tailLength > 0xFFFFFFFFull) return -27;
    if (!m_pFile->Seek(static_cast<int64_t>(newEnd), platform::FILE_BEGIN)) return -57;
    if (!m_pFile->Write(tail.data(), static_cast<DWORD>(tailLength))) return -57;
    // When the block grows, the tail write lengthens the file itself; when it shrinks, the cut is
    // needed, or a stale copy of the tail's end would stay behind it.
    if (length < oldLength && !m_pFile->SetLength(newEnd + tailLength)) return -57;
    // The file is left at the block's start, where the caller writes the new head.
    return m_pFile->Seek(static_cast<int64_t>(at), platform::FILE_BEGIN) ? 0 : -37;
  }

  // No block of the kind: add its space at the end of the file.
  if (fileLength + length + BLOCK_FRAMES > 0xFFFFFFFFull) return -27;
  if (!m_pFile->SetLength(fileLength + length + BLOCK_FRAMES)) return -27;
  if (!m_pFile->Seek(static_cast<int64_t>(fileLength), platform::FILE_BEGIN)) return -37;
  position = static_cast<DWORD>(fileLength);
  return 0;
}

int CUserStore::RefreshBlockTable() {
  if (!m_pSettings) return -1;
  if (IsOpen() != 0) return -7;
  // The new table is made aside: a chain that cannot be walked leaves the
  // record's table as it was instead of a half-cleared one that a later
  // settings write would store.
  DWORD offsets[10] = {};
  DWORD lengths[10] = {};
  uint64_t at = USER_STORE_FIRST_BLOCK;
  for (;;) {
    uint8_t head[USER_BLOCK_HEAD_LENGTH];
    DWORD got = 0;
    if (!m_pFile->Seek(static_cast<int64_t>(at), platform::FILE_BEGIN)) return -7;
    if (!m_pFile->Read(head, USER_BLOCK_HEAD_LENGTH, got)) return -8;
    if (got < USER_BLOCK_HEAD_LENGTH) break;
    const BYTE kind = head[0];
    if (!IsTableKind(kind)) return -42;
    // Offsets past 32 bits cannot be stored, so the walk ends there.
    if (at > 0xFFFFFFFFull) break;
    // A later block of the same kind overwrites an earlier one, so the dead copy WriteBlock leaves
    // when it extends a last block loses to the new copy behind it.
    offsets[kind] = static_cast<DWORD>(at);
    lengths[kind] = LoadU32(head + 1);
    at += lengths[kind] + BLOCK_FRAMES;
  }
  // A kind with no block in the chain gets offset and length 0, clearing any stale entry.
  for (const BYTE kind : {USER_BLOCK_FOLDERS, USER_BLOCK_ALARMS, USER_BLOCK_TEXTS, USER_BLOCK_IDENTITIES}) {
    m_pSettings->SetBlockOffset(kind, offsets[kind]);
    m_pSettings->SetBlockLength(kind, lengths[kind]);
  }
  // Marked changed and stored at once, so the table on disk matches the chain.
  m_pSettings->m_bChanged = true;
  return WriteSettings();
}

// Rebuilds the chain from scratch: it loads lists not yet in memory, cuts the file back to its
// first block, clears the table and writes each loaded list anew. This also drops dead copies and
// spare reserved space.
int CUserStore::RewriteBlocks() {
  if (!m_pSettings) return -100;
  if (IsOpen() != 0) return -3;
  // What is not loaded yet is read while the table still says where it is.
  if (!m_pIdentities && m_pSettings->GetBlockOffset(USER_BLOCK_IDENTITIES) != 0) ReadIdentityList();
  if (!m_pAlarms && m_pSettings->GetBlockLength(USER_BLOCK_ALARMS) != 0) ReadAlarmList();
  if (!m_pTexts && m_pSettings->GetBlockLength(USER_BLOCK_TEXTS) != 0) ReadTextList();
  // After this, WriteBlock finds no block of any kind and appends each write at the end of the
  // file.
  if (!m_pFile->SetLength(USER_STORE_FIRST_BLOCK)) return -7;
  for (const BYTE kind : {USER_BLOCK_FOLDERS, USER_BLOCK_ALARMS, USER_BLOCK_TEXTS, USER_BLOCK_IDENTITIES}) {
    m_pSettings->SetBlockOffset(kind, 0);
    m_pSettings->SetBlockLength(kind, 0);
  }
  m_pSettings->m_bChanged = true;
  if (const int result = WriteSettings(); result != 0) return result;
  // Each write appends its block at the end of the chain and records it.
  if (m_pIdentities && m_pIdentities->Count() > 0) {
    if (const int result = WriteIdentityList(); result != 0) return result;
  }
  if (m_pFolderTree) {
    if (const int result = WriteFolderTree(); result != 0) return result;
  }
  // An empty alarm list is kept as no block, as its writer keeps it.
  if (m_pAlarms && m_pAlarms->Count() > 0) {
    if (const int result = WriteAlarmList(); result != 0) return result;
  }
  if (m_pTexts) {
    if (const int result = WriteTextList(); result != 0) return result;
  }
  return 0;
}

// Reads the head first for its length, then reads the whole block again from offset. Example: a
// 300-byte body at 2000 in a 2200-byte file gives min(318, 200) = 200 bytes. A short read shrinks
// bytes, and the parser then finds no trailer.
int CUserStore::LoadBlock(DWORD offset, std::vector<uint8_t>& bytes) {
  uint64_t fileLength = 0;
  if (!FileLength(fileLength)) return -2;
  if (offset >= fileLength) return -1;
  uint8_t head[USER_BLOCK_HEAD_LENGTH];
  DWORD got = 0;
  if (!m_pFile->Seek(offset, platform::FILE_BEGIN)) return -1;
  if (!m_pFile->Read(head, USER_BLOCK_HEAD_LENGTH, got)) return -2;
  // The block's bytes are its head, at most its reserved length of body and
  // its trailer, and never more than the file holds.
  const uint64_t want = std::min<uint64_t>(BLOCK_FRAMES + LoadU32(head + 1), fileLength - offset);
  try {
    bytes.resize(want);
  } catch (const std::bad_alloc&) {
    return -2;
  }
  if (!m_pFile->Seek(offset, platform::FILE_BEGIN)) return -1;
  if (!m_pFile->Read(bytes.data(), static_cast<DWORD>(want), got)) return -2;
  bytes.resize(got);
  return 0;
}

int CUserStore::StoreBlock(BYTE kind, DWORD reserved, const std::vector<uint8_t>& bytes, int writeError) {
  // The written block never runs past its reserved space into the next one.
  if (bytes.size() > reserved + BLOCK_FRAMES) return writeError;
  // The table's offset is WriteBlock's hint; 0, for a kind with no block yet, starts the walk at
  // the first block.
  DWORD position = m_pSettings->GetBlockOffset(kind);
  if (const int result = WriteBlock(kind, position, reserved); result != 0) return result;
  if (!m_pFile->Write(bytes.data(), static_cast<DWORD>(bytes.size()))) return writeError;
  m_pFile->Flush();
  // The table is read back from the chain, because WriteBlock may have placed this block elsewhere
  // or moved the blocks behind it.
  return RefreshBlockTable();
}

// ---- Folder tree -----------------------------------------------------------------

int CUserStore::ReadFolderTree() {
  if (!m_pSettings) return -100;
  if (IsOpen() != 0) return -2;
  const DWORD offset = m_pSettings->GetBlockOffset(USER_BLOCK_FOLDERS);
  // Offset 0 means the table records no folder block.
  if (offset == 0) return -4;
  std::unique_ptr<CFolderRecord> root;
  try {
    root = std::make_unique<CFolderRecord>();
  } catch (const std::bad_alloc&) {
    return -8;
  }
  std::vector<uint8_t> bytes;
  if (LoadBlock(offset, bytes) != 0) return -26;
  ByteReader reader(bytes);
  BYTE kind = 0;
  DWORD length = 0, count = 0;
  if (!GetBlockHead(reader, kind, length, count)) return -15;
  if (kind != USER_BLOCK_FOLDERS) return -27;
  if (root->Read(reader, true) != 0) return -30;
  // The frame is what its writer made: the head's length is the table's (it
  // says where the next block lies), its count the nodes read, and the
  // trailer repeats the head.
  if (length != m_pSettings->GetBlockLength(USER_BLOCK_FOLDERS) || count != root->Count(true)) return -28;
  BYTE trailerKind = 0;
  DWORD trailerLength = 0, trailerCount = 0;
  if (!GetBlockHead(reader, trailerKind, trailerLength, trailerCount)) return -35;
  if (trailerKind != USER_BLOCK_FOLDERS) return -37;
  if (trailerLength != length || trailerCount != count) return -38;
  // The loaded tree is replaced only after the whole frame has been checked.
  m_pFolderTree = std::move(root);
  return 0;
}

int CUserStore::WriteFolderTree(CFolderRecord* root) {
  // Without an argument the loaded tree is written; a tree passed in is stored but does not
  // replace m_pFolderTree.
  if (!root) root = m_pFolderTree.get();
  if (!root) return -1;
  if (!m_pSettings) return -100;
  if (IsOpen() != 0) return -3;
  // The body size reserved for the block and recorded in both frames.
  const DWORD reserved = root->ByteSize(true);
  const DWORD count = root->Count(true);
  ByteWriter writer;
  PutBlockHead(writer, USER_BLOCK_FOLDERS, reserved, count);
  if (root->Write(writer, true) != 0) return -6;
  PutBlockHead(writer, USER_BLOCK_FOLDERS, reserved, count);
  return StoreBlock(USER_BLOCK_FOLDERS, reserved, writer.Bytes(), -7);
}

int CUserStore::CreateDefaultFolders() {
  if (!m_pSettings) return -100;
  // A recorded folder block is read rather than replaced; if reading fails, 1 is returned and no
  // defaults are made.
  if (m_pSettings->GetBlockLength(USER_BLOCK_FOLDERS) >= 1) return ReadFolderTree() == 0 ? 0 : 1;
  return MakeDefaultFolders();
}

int CUserStore::MakeDefaultFolders() {
  if (!m_pSettings) return -100;
  const bool bDesktop = m_pDatabase && m_pDatabase->IsDesktopBuild();
  struct DefaultFolder {
    platform::UINT nameId;
    const char16_t* fallback;
    DWORD type;
    const char16_t* key;
  };
  // The trash folder's type depends on whether the database is a desktop build.
  const DefaultFolder folders[] = {
      {9001, u"Mailbox", FOLDER_TYPE_MAILBOX, u"ZV2"},
      {9006, u"Calendar", FOLDER_TYPE_CALENDAR, u"ZV6"},
      {9007, u"Work In Progress", FOLDER_TYPE_WORK_IN_PROGRESS, u"ZV7"},
      {9005, u"Cabinet", FOLDER_TYPE_CABINET, u"ZV5"},
      {9013, u"Sent Items", FOLDER_TYPE_SENT_ITEMS, u"ZV4"},
      {9012, u"Trash", bDesktop ? FOLDER_TYPE_TRASH_DESKTOP : FOLDER_TYPE_TRASH, u"ZV3"},
  };
  // The tree is built aside and kept only when every folder was added; it is not written to the
  // file here.
  std::unique_ptr<CFolderRecord> root;
  try {
    root = std::make_unique<CFolderRecord>(m_pSettings->GetText(USER_TEXT_DISPLAY_NAME), FOLDER_TYPE_ROOT, 1,
                                           u"ZV1", nullptr);
    for (const DefaultFolder& folder : folders) {
      // Each name comes from the database's text for its id, falling back to the built-in one when
      // there is no database or the text is empty.
      std::u16string name = m_pDatabase ? m_pDatabase->LoadText(folder.nameId) : std::u16string();
      if (name.empty()) name = folder.fallback;
      auto child = std::make_unique<CFolderRecord>(name, folder.type, 1, folder.key, root.get());
      // The cabinet is the only default folder given a child list at creation.
      if (folder.type == FOLDER_TYPE_CABINET && child->EnsureChildList() != 0) return -8;
      if (root->AddChild(std::move(child)) != 0) return -8;
    }
  } catch (const std::bad_alloc&) {
    return -8;
  }
  m_pFolderTree = std::move(root);
  // The settings record the keys of the root and the well-known folders; the current folder starts
  // as the mailbox.
  m_pSettings->SetText(u"ZV1", USER_TEXT_ROOT_KEY);
  m_pSettings->SetText(u"ZV2", USER_TEXT_CURRENT_KEY);
  m_pSettings->SetText(u"ZV2", USER_TEXT_MAILBOX_KEY);
  m_pSettings->SetText(u"ZV6", USER_TEXT_CALENDAR_KEY);
  m_pSettings->SetText(u"ZV4", USER_TEXT_SENT_KEY);
  m_pSettings->SetText(u"ZV3", USER_TEXT_TRASH_KEY);
  return 0;
}

int CUserStore::FindFolder(std::u16string_view key, CFolderRecord*& out) const {
  if (!m_pFolderTree) return -1;
  // out must be null on entry (-3 otherwise) and an empty key gives -4; the root is compared
  // first, then its child list is searched.
  if (out) return -3;
  if (key.empty()) return -4;
  if (m_pFolderTree->m_strKey == key) {
    out = m_pFolderTree.get();
    return 0;
  }
  return FindFolderIn(m_pFolderTree->GetChildren(), key, out);
}

int CUserStore::FindFolderIn(const CFolderList* list, std::u16string_view key, CFolderRecord*& out) {
  if (!list) return -1;
  return list->FindExact(key, out);
}

// ---- Identity list ---------------------------------------------------------------

int CUserStore::ReadIdentityList() {
  if (!m_pSettings) return -100;
  if (IsOpen() != 0) return -2;
  const DWORD offset = m_pSettings->GetBlockOffset(USER_BLOCK_IDENTITIES);
  // Offset 0 means no identity block; UserIdentityList::Read's own codes are passed through, and
  // any list already loaded is kept on failure.
  if (offset == 0) return -7;
  std::vector<uint8_t> bytes;
  if (LoadBlock(offset, bytes) != 0) return -17;
  std::unique_ptr<UserIdentityList> list;
  try {
    list = std::make_unique<UserIdentityList>();
  } catch (const std::bad_alloc&) {
    return -8;
  }
  ByteReader reader(bytes);
  if (const int result = list->Read(reader); result != 0) return result;
  m_pIdentities = std::move(list);
  return 0;
}

int CUserStore::WriteIdentityList() {
  if (!m_pSettings) return -100;
  if (IsOpen() != 0) return -2;
  if (!m_pIdentities) return -5;
  ByteWriter writer;
  if (const int result = m_pIdentities->Write(writer); result != 0) return result;
  // The reserve is the body size; Write has already put head and trailer into the writer.
  return StoreBlock(USER_BLOCK_IDENTITIES, m_pIdentities->ByteSize(), writer.Bytes(), -14);
}

int CUserStore::LoadOrCreateIdentityList(std::u16string_view name, std::u16string_view address) {
  try {
    // The list is replaced by an empty one first, so after a failed read it stays empty and 1 is
    // returned.
    m_pIdentities = std::make_unique<UserIdentityList>();
  } catch (const std::bad_alloc&) {
    return -8;
  }
  if (m_pSettings && m_pSettings->GetBlockLength(USER_BLOCK_IDENTITIES) > 0) {
    if (ReadIdentityList() != 0) return 1;
    return 0;
  }
  // With no stored block, the given name and address become the only identity, marked primary.
  return m_pIdentities->Add(name, address, true) == 0 ? 0 : -1;
}

int CUserStore::LoadOrCreateIdentityList(std::string_view name, std::string_view address) {
  return LoadOrCreateIdentityList(platform::Utf8ToUtf16(name), platform::Utf8ToUtf16(address));
}

int CUserStore::GetPrimaryIdentity(UserIdentity* out) const {
  if (!out) return -1;
  // The first entry without IDENTITY_NOT_PRIMARY is copied out; if every entry has it, the last
  // entry is.
  if (!m_pIdentities || m_pIdentities->Count() == 0) return -2;
  for (int i = 0; i < m_pIdentities->Count(); ++i) {
    if (!(m_pIdentities->GetAt(i).m_dwFlags & IDENTITY_NOT_PRIMARY)) {
      *out = m_pIdentities->GetAt(i);
      return 0;
    }
  }
  *out = m_pIdentities->GetAt(m_pIdentities->Count() - 1);
  return 0;
}

// ---- Text list ---------------------------------------------------------------------

int CUserStore::AddText(std::u16string_view text) {
  try {
    // The list is made on first use.
    if (!m_pTexts) m_pTexts = std::make_unique<std::vector<std::u16string>>();
    m_pTexts->emplace_back(text);
  } catch (const std::bad_alloc&) {
    return -8;
  }
  return 0;
}

int CUserStore::ReadTextList() {
  if (!m_pSettings) return -100;
  if (IsOpen() != 0) return -2;
  const DWORD offset = m_pSettings->GetBlockOffset(USER_BLOCK_TEXTS);
  // Both an offset and a nonzero length are needed; otherwise -4.
  if (offset == 0 || m_pSettings->GetBlockLength(USER_BLOCK_TEXTS) == 0) return -4;
  std::vector<uint8_t> bytes;
  if (LoadBlock(offset, bytes) != 0) return -16;
  ByteReader reader(bytes);
  BYTE kind = 0;
  DWORD length = 0, count = 0;
  if (!GetBlockHead(reader, kind, length, count)) return -15;
  if (kind != USER_BLOCK_TEXTS) return -22;
  // Each text takes at least its 2-byte count.
  if (count > reader.Remaining() / 2) return -16;
  auto texts = std::make_unique<std::vector<std::u16string>>();
  texts->reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    std::u16string text;
    if (!reader.GetText16(text)) return -16;
    texts->push_back(std::move(text));
  }
  // The trailer's kind must match; its length and count are not compared.
  if (!GetBlockHead(reader, kind, length, count)) return -25;
  if (kind != USER_BLOCK_TEXTS) return -32;
  m_pTexts = std::move(texts);
  return 0;
}

int CUserStore::WriteTextList() {
  if (!m_pSettings) return -100;
  if (IsOpen() != 0) return -2;
  if (!m_pTexts) return -5;
  DWORD size = 0;
  // Each text takes its 2-byte count plus two bytes per unit: "Hi" and an empty text give 6 + 2 =
  // 8.
  for (const std::u16string& text : *m_pTexts) {
    if (text.size() > platform::kMaxText16Units) return -7;
    size += 2 + 2 * static_cast<DWORD>(text.size());
  }
  // An empty list still gets a block with body length 0 and count 0, just its two frames.
  const DWORD count = static_cast<DWORD>(m_pTexts->size());
  ByteWriter writer;
  PutBlockHead(writer, USER_BLOCK_TEXTS, size, count);
  for (const std::u16string& text : *m_pTexts) writer.PutText16(text);
  PutBlockHead(writer, USER_BLOCK_TEXTS, size, count);
  return StoreBlock(USER_BLOCK_TEXTS, size, writer.Bytes(), -7);
}

// ---- Alarm list ------------------------------------------------------------------

int CUserStore::ReadAlarmList() {
  if (!m_pSettings) return -100;
  if (IsOpen() != 0) return -2;
  // A zero length is checked before the offset, which keeps the -4 and -5 results apart.
  if (m_pSettings->GetBlockLength(USER_BLOCK_ALARMS) == 0) return -4;
  const DWORD offset = m_pSettings->GetBlockOffset(USER_BLOCK_ALARMS);
  if (offset == 0) return -5;
  std::unique_ptr<AlarmList> list;
  try {
    list = std::make_unique<AlarmList>(m_pDatabase);
  } catch (const std::bad_alloc&) {
    return -11;
  }
  std::vector<uint8_t> bytes;
  if (LoadBlock(offset, bytes) != 0) return -16;
  ByteReader reader(bytes);
  if (list->Read(reader) != 0) return -18;
  m_pAlarms = std::move(list);
  return 0;
}

int CUserStore::WriteAlarmList() {
  if (!m_pAlarms) return -1;
  if (!m_pSettings) return -100;
  if (IsOpen() != 0) return -3;
  ByteWriter writer;
  if (const int result = m_pAlarms->Write(writer); result != 0) return result;
  // AlarmList::Write puts out the whole framed block; its ByteSize is the reserve passed on.
  return StoreBlock(USER_BLOCK_ALARMS, m_pAlarms->ByteSize(), writer.Bytes(), -7);
}

int CUserStore::RebuildAlarmList(const platform::COleDateTime& now) {
  CPrimaryIndex* const primary = m_pDatabase ? m_pDatabase->GetPrimaryIndex() : nullptr;
  // Needs a database whose primary index has entries; otherwise -1, and the current list is kept.
  if (!primary || primary->GetCount() == 0) return -1;
  std::unique_ptr<AlarmList> list;
  try {
    list = std::make_unique<AlarmList>(m_pDatabase);
  } catch (const std::bad_alloc&) {
    return -5;
  }
  // One record is reused for every entry.
  CItemRecord item(m_pSettings.get(), ITEM_KIND_MAIL, 1);
  for (DWORD entry = 0; entry < primary->GetCount(); ++entry) {
    // Tombstones and records that cannot be read are passed over; so are
    // items without a due alarm.
    if (primary->IsTombstone(entry) != 0) continue;
    if (primary->ReadItemAt(entry, &item, 2) != 0) continue;
    list->AddItem(&item, entry, now);
  }
  // The new list replaces the old one in memory only; WriteAlarmList stores it.
  m_pAlarms = std::move(list);
  return 0;
}
