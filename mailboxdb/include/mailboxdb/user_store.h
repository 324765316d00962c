#pragma once
// The per-user part of the mailbox database, in one file UserNN.db:
//
//   offset 0     u8    frame kind, 6
//   offset 1     u32   image length, 4432
//   offset 5     4432  settings image (device_user_record.h)
//   offset 4437  u8    6 again (trailer)
//   offset 4438  u32   4432 again
//   offset 4442  the first typed block; the blocks follow one another to
//                the end of the file.
//
// A typed block:
//   +0   u8   block kind: 3 alarm list, 5 folder tree, 8 text list,
//             9 identity list
//   +1   u32  reserved body length L
//   +5   u32  count of elements
//   +9   the body, up to L bytes
//   then the same 9 bytes again as a trailer, right after the written body.
// The next block begins at block position + L + 18; the rest of the reserved
// space keeps whatever it held. The settings image's block table records the
// offset and L of the live block of each kind (the last one of the kind in
// the chain); offset 0 means no block.
//
// Identity list body: the entries in order, each
//   +0  u32  presence bits: 1 name, 2 address
//   +4  u32  flag word: bit 0 set = not the primary identity; the other bits
//            are kept as read
//   +8  u8   255 for a new entry; kept as read
//   +9  name, then address, as u8-counted UTF-16LE texts when present
// Text list body: the texts one after another as u16-counted texts.
//
// Every read is bounded by the block's reserved length and the file's size.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mailboxdb/alarm_list.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/folder_list.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/index_file.h"
#include "platform/byte_codec.h"
#include "platform/file.h"
#include "platform/wintypes.h"

class CMailboxDatabase;

constexpr platform::BYTE USER_STORE_FRAME_KIND = 6;
// Where the settings image begins: after its frame {u8 kind, u32 length}.
constexpr platform::DWORD USER_STORE_SETTINGS_AT = 5;
constexpr platform::DWORD USER_STORE_FIRST_BLOCK = 4442;
constexpr platform::DWORD USER_BLOCK_HEAD_LENGTH = 9;

// One identity of the mailbox owner.
struct UserIdentity {
  std::u16string m_strName;
  std::u16string m_strAddress;
  platform::DWORD m_dwFlags = 0;  // bit 0 set: not the primary identity
  platform::BYTE m_bValue = 255;
};
constexpr platform::DWORD IDENTITY_NOT_PRIMARY = 0x1;

class UserIdentityList {
 public:
  // Adds an entry when at least one text is not empty: 0, -1 both empty, -10
  // no memory for the entry.
  int Add(std::u16string_view name, std::u16string_view address, bool bPrimary);
  void Clear() { m_entries.clear(); }
  int Count() const { return static_cast<int>(m_entries.size()); }
  const UserIdentity& GetAt(int index) const { return m_entries.at(static_cast<size_t>(index)); }
  UserIdentity& GetAt(int index) { return m_entries.at(static_cast<size_t>(index)); }

  // The block's length: 9 per entry plus 1 + 2n for each present text.
  platform::DWORD ByteSize() const;
  // Parses a whole block: 0, -3 short head, -4 head kind is not 9, -16 an
  // entry cannot be read, -6 short trailer, -7 trailer kind is not 9. On an
  // error the list is left as it was.
  int Read(platform::ByteReader& reader);
  // Appends a whole block: 0, -12 empty list, -35 a text over 255 units.
  int Write(platform::ByteWriter& writer) const;

 private:
  std::vector<UserIdentity> m_entries;
};

class CUserStore {
 public:
  // Nothing is opened. The database (not owned) may be null; it serves the
  // alarm rebuild and tells whether the default tree is the engine's.
  CUserStore(CMailboxDatabase* pDatabase, const DatabaseDirectory& directory, platform::BYTE fileSet = 1);
  // Writes back what changed (settings, identity list, folder tree), closes.
  ~CUserStore();
  CUserStore(const CUserStore&) = delete;
  CUserStore& operator=(const CUserStore&) = delete;

  // Whether the user store file of a directory reads, written to in no way:
  // 0 when its settings read whole (`settings`, when given, receives them),
  // 1 when there is no file, else the code of OpenFile or ReadSettings.
  static int CheckFile(const DatabaseDirectory& directory, platform::BYTE fileSet = 1,
                       CDeviceUserRecord* settings = nullptr);

  // Makes the settings record when there is none and opens the file: a new
  // file is written with the settings at once, an existing one is read.
  // 0, or the code of OpenFile or ReadSettings; a file whose settings cannot
  // be read is closed again, so nothing is written over it.
  int Open();
  // Opens the file, created when missing and emptied with bRecreate; a new or
  // emptied file gets the settings with a new mailbox generation
  // (CDeviceUserRecord::m_qwGeneration). 0 for a new file, -11 when it existed
  // (and is kept), -101 when it cannot be opened, or a WriteSettings code.
  int OpenFile(bool bRecreate);
  // -1 when nothing is open.
  int Close();
  // 0 open, -1 no file or not opened, -2 the file handle is not valid.
  int IsOpen() const;

  // Reads the settings frame at offset 0: 0, -1 no record, -2 not open, -5
  // short frame, -7 frame kind is not 6 (its length is ignored), -8 the image
  // cannot be read whole.
  int ReadSettings();
  // Writes frame, image and frame at offset 0 and flushes: 0, -1 no record,
  // -3 not open, -5 seek failed, -7 write failed.
  int WriteSettings();

  // Places a block of `length` reserved bytes of the kind (1 to 9) and leaves
  // the file positioned where its head goes. `position` is the block table's
  // offset for the kind (0 for none) and returns where the block goes. 0, -1
  // bad kind, -7 first seek failed, -27 the file cannot be extended, -35 /
  // -37 seek failed, -45 tail too large, -46 block end past the end of the
  // file, -51 tail read short, -57 tail move failed.
  int WriteBlock(platform::BYTE kind, platform::DWORD& position, platform::DWORD length);
  // Rescans the chain into the block table and writes the settings: 0, -1 no
  // record, -7 / -8 seek or read failure, -42 a block of another kind than
  // 3, 5, 8 and 9 (the settings are not written then).
  int RefreshBlockTable();
  // Writes every block anew behind the settings, the file cut there first:
  // the identity list, the folder tree, the alarm list and the text list,
  // each as the store holds it, read first where it is not loaded yet. A
  // damaged block head breaks the chain for every block behind it (its
  // length says where the next one lies), so a store whose blocks were
  // damaged is made whole again this way; a block that does not read any
  // more is left out (the folder tree and the alarm list are made again
  // from the mailbox). 0, -3 not open, -100 no settings record, -7 the file
  // cannot be cut, or the first code of a block's write.
  int RewriteBlocks();

  // Folder tree (block kind 5).
  // Replaces the store's tree with the stored one: 0, -100 no record, -2 not
  // open, -4 no folder block, -26 seek or read failure, -15 short head, -27
  // head kind is not 5, -30 the nodes cannot be read, -28 the head's length
  // is not the table's or its count not the number of nodes, -35 short
  // trailer, -37 trailer kind is not 5, -38 the trailer differs from the
  // head. On an error the store's tree stays as it was.
  int ReadFolderTree();
  // Writes the given tree (null: the store's own) and refreshes the table:
  // 0, -1 no tree, -100, -3 not open, -6 the nodes cannot be written (a
  // folder with more than 255 children, a text over 255 units, a tree
  // deeper than the reader takes; nothing is written then), -7 write
  // failure, WriteBlock and RefreshBlockTable codes.
  int WriteFolderTree(CFolderRecord* root = nullptr);
  // Without a stored tree, builds the default tree as the store's tree and
  // records its keys in the settings (not written); with one, reads it (1
  // when that fails). Otherwise 0.
  int CreateDefaultFolders();
  // Builds the default tree as the store's tree whatever is stored, and
  // records its keys in the settings (not written): a new database's, or the
  // start of a tree taken again when the stored one is damaged. 0, -8 no
  // memory (the store's tree stays as it was), -100 no settings record.
  int MakeDefaultFolders();
  // The root when its key is the key, else the exact search below it.
  int FindFolder(std::u16string_view key, CFolderRecord*& out) const;
  // The pre-order walk with exact, case-sensitive keys: -1 no list, -2 empty
  // list, -3 `out` already set, -4 empty key, else 0 (the caller tests out).
  static int FindFolderIn(const CFolderList* list, std::u16string_view key, CFolderRecord*& out);

  // Identity list (block kind 9).
  // -100 no record, -2 not open, -7 no identity block, -17 seek failed, or a
  // UserIdentityList::Read code; the store's list is replaced on success.
  int ReadIdentityList();
  // -100, -2 not open, -5 no list, WriteBlock codes, -12 empty list, -35,
  // -14 write failed, RefreshBlockTable codes.
  int WriteIdentityList();
  // Replaces the list by a new one: read from the file when the table has an
  // identity block (1 when that fails), else one primary entry with the two
  // texts (-1 when both are empty). 0 otherwise.
  int LoadOrCreateIdentityList(std::u16string_view name, std::u16string_view address);
  int LoadOrCreateIdentityList(std::string_view name, std::string_view address);  // desktop: UTF-8
  // The first entry without bit 0, else the last: 0, -1 no `out`, -2 no
  // list or an empty one.
  int GetPrimaryIdentity(UserIdentity* out) const;

  // Text list (block kind 8).
  int AddText(std::u16string_view text);
  // -100, -2, -4 no text block, -15 / -25 short head or trailer, -22 / -32
  // kind is not 8, -16 a text cannot be read.
  int ReadTextList();
  // -100, -2, -5 no list, WriteBlock codes, -7 write failed,
  // RefreshBlockTable codes.
  int WriteTextList();

  // Alarm list (block kind 3).
  // -100, -2, -4 no alarm block length, -5 no alarm block offset, -16 seek
  // failed, -18 the block cannot be read; replaces the store's list.
  int ReadAlarmList();
  // -1 no list, -100, -3 not open, AlarmList::Write codes, WriteBlock codes,
  // -7 write failed, RefreshBlockTable codes.
  int WriteAlarmList();
  // Rebuilds the store's list from the appointments of the primary index
  // (not written): 0, -1 when the index has no entries.
  int RebuildAlarmList(const platform::COleDateTime& now = platform::COleDateTime::GetCurrentTime());

  CDeviceUserRecord* GetSettings() const { return m_pSettings.get(); }
  CFolderRecord* GetFolderTree() const { return m_pFolderTree.get(); }
  // Takes over a tree as the store's own (written at close).
  void SetFolderTree(std::unique_ptr<CFolderRecord> root) { m_pFolderTree = std::move(root); }
  UserIdentityList* GetIdentityList() const { return m_pIdentities.get(); }
  AlarmList* GetAlarmList() const { return m_pAlarms.get(); }
  const std::vector<std::u16string>* GetTextList() const { return m_pTexts.get(); }
  // "User" + "%02d" of the file-set number + ".db", and its full path.
  std::u16string GetFileName() const;
  std::u16string GetPath() const;

 private:
  // Reads the head of the block at `offset` and the bytes that may belong to
  // it (its reserved length and trailer, cut at the end of the file) into
  // `bytes`, head included: 0, -1 seek failed, -2 read failed.
  int LoadBlock(platform::DWORD offset, std::vector<uint8_t>& bytes);
  // Places a block of the kind at the table's offset, writes its bytes (head,
  // body, trailer) and refreshes the table.
  int StoreBlock(platform::BYTE kind, platform::DWORD reserved, const std::vector<uint8_t>& bytes,
                 int writeError);
  bool FileLength(uint64_t& length) const;

  CMailboxDatabase* m_pDatabase;  // not owned
  std::unique_ptr<platform::File> m_pFile;
  DatabaseDirectory m_directory;
  platform::BYTE m_bFileSet;
  std::unique_ptr<CDeviceUserRecord> m_pSettings;
  std::unique_ptr<AlarmList> m_pAlarms;
  std::unique_ptr<CFolderRecord> m_pFolderTree;
  std::unique_ptr<std::vector<std::u16string>> m_pTexts;
  std::unique_ptr<UserIdentityList> m_pIdentities;
  bool m_bOpen = false;
};
