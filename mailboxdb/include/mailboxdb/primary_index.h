#pragma once
// The primary index "NN{00}.idx": the store position of every record added
// in this generation of the message store, in the order of addition. The
// number of an entry is the item's record number; a deleted record's entry
// stays as a tombstone (bit 31 set), so entry numbers stay valid until a
// compaction or a rebuild empties the index.
//
// Beside the entries the index keeps, in memory only, the four sort keys of
// each entry's item (key date, sender, subject, record length) and its kind,
// status bits and box type once they are known, so the sorted indexes compare
// keys and queries test those fields without reading records again. They are
// taken from the item when it is added and dropped whenever the record at its
// position is rewritten.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mailboxdb/index_file.h"
#include "mailboxdb/item_record.h"

class CItemRecord;

// The sort keys of one item.
struct ItemSortKeys {
  bool bKnown = false;
  int64_t keySeconds = 0;  // key date to the second; INT64_MIN when absent or invalid
  ItemDate dtKey;          // the key date as stored
  platform::DWORD dwLength = 0;
  // Head fields a query's filter tests, so it can pass over an item that
  // fails on them without reading its record.
  platform::DWORD dwKind = 0;
  platform::DWORD dwStatus = 0;
  platform::DWORD dwBoxType = 0;
  // The comparison keys of sender and subject (platform::NoCaseKeyText),
  // made once, so comparing them costs no case mapping; texts with
  // surrogates compare through CompareNoCase instead.
  std::u16string strSender;
  std::u16string strSubject;
  std::u16string strSenderKey;
  std::u16string strSubjectKey;
  bool bSenderSurrogates = false;
  bool bSubjectSurrogates = false;

  static ItemSortKeys FromItem(const CItemRecord& item);
  // The same from a stored body's keys (CItemRecord::ScanBody).
  static ItemSortKeys FromStored(const StoredItemKeys& stored);
  // A date as the key date index orders it: whole seconds, rounded;
  // INT64_MIN when absent or invalid. The rounding keeps the order of the
  // dates, so a date at or after a bound never orders before it.
  static int64_t SecondsOf(const ItemDate& date);
  // <0, 0 or >0 comparing a's key of the index type with b's: the key date to
  // the second, sender and subject without regard to case, the length by
  // number.
  static int Compare(int type, const ItemSortKeys& a, const ItemSortKeys& b);
  // <0, 0 or >0 ordering two texts unit by unit, as numbers: the order of
  // the key texts of texts without surrogates.
  static int CompareUnits(std::u16string_view a, std::u16string_view b);
};

class CPrimaryIndex : public CIndexFile {
 public:
  CPrimaryIndex(MailboxParts* pDatabase, const DatabaseDirectory& directory, platform::BYTE fileSet);
  ~CPrimaryIndex() override;

  // Creates the list and reads the file (created with a count of 0 when it
  // is absent); 0, -4 when the file holds fewer entries than its count.
  int Load();
  // Writes the count and every entry and flushes: 0, -1 without a list, -10
  // when the entries cannot be written, -101 when the file cannot be opened.
  int Save();
  // Empties the list and rewrites the file with a count of 0.
  int Empty();
  // Saves (the file recreated) and forgets the list; 0 or Save's code.
  int Close();
  // Forgets the list without saving it (a reader that must not write).
  void Discard();

  int IsEmpty() const override;
  platform::DWORD GetCount() const override { return static_cast<platform::DWORD>(m_entries.size()); }
  // The stored value of an entry (a position, bit 31 for a tombstone); 0 for
  // an entry number that does not exist.
  platform::DWORD GetEntry(platform::DWORD entry) const;

  // Appends a position and inserts the new entry number into the subject
  // (-10), sender (-11), key date (-12) and length (-13) indexes in this
  // order. -1 no item, -2 position 0. The new entry number goes to *pEntry.
  int Add(CItemRecord* pItem, platform::DWORD position, platform::DWORD* pEntry = nullptr);
  // The same with the item's keys already taken.
  int AddKeys(ItemSortKeys keys, platform::DWORD position, platform::DWORD* pEntry = nullptr);
  // Between these two calls Add only appends: the new entries go into the
  // sorted indexes at the end, each index's run sorted once, which places
  // them where one insertion after another would. For refilling empty
  // indexes (compaction, rebuild). EndBulkAdd gives 0 or Add's code of the
  // index that refused; it does nothing outside a bulk add.
  void BeginBulkAdd();
  int EndBulkAdd();

  // Reads the record of an entry in mode 1 (whole) or 2 (head). -2 no item,
  // -5 empty index, -3 no such entry, -4 empty entry, -101 tombstone, -6 the
  // record cannot be read.
  int ReadItemAt(platform::DWORD entry, CItemRecord* pItem, int mode);
  // 0 live, -101 tombstone, -1 no such entry. (Inline: the sorted indexes
  // ask it at every step of a search.)
  int IsTombstone(platform::DWORD entry) const {
    if (entry >= m_entries.size()) return -1;
    return (m_entries[entry] & INDEX_TOMBSTONE) ? -101 : 0;
  }
  // Deletes the entry's record from the store and makes the entry a
  // tombstone; 0 also for a tombstone. -2 empty index, -1 no such entry, -4
  // when the store refuses.
  int DeleteEntry(platform::DWORD entry);
  // Deletes the record at a store position and makes its live entry a
  // tombstone, so the indexes never lead to a freed block (a later record
  // may reuse it). A record that no live entry names is deleted from the
  // store alone. 0, or the store's code.
  int DeleteByPosition(platform::DWORD position);
  // Stores a changed item read from an entry. Without bRewrite and in mode 2
  // the head is rewritten in place and nothing else changes. Otherwise the
  // old entry becomes a tombstone; in mode 2 the head is rewritten in place,
  // in any other mode the old record is deleted and the item appended anew;
  // a new entry is appended (its number to *pNewEntry) and inserted into the
  // sorted indexes key date (-12), sender (-11), subject (-10) and length
  // (-13), except the one whose type is skipType. Store errors are returned
  // as they come; -1 no item, -3 no such entry.
  int ReplaceItem(CItemRecord* pItem, platform::DWORD entry, int mode, int bRewrite, int skipType,
                  platform::DWORD* pNewEntry = nullptr);
  // The number of entries that are not tombstones.
  int CountLive() const;
  // The sorted indexes place the entries waiting in them on the keys they
  // were added with: called before an entry's keys change or an entry dies,
  // and by the store before it closes (placing may read records).
  void SettleSortedIndexes();

  // The sort keys of an entry's item, read from its record when not known
  // yet (whole read). 0, or ReadItemAt's code.
  int GetSortKeys(platform::DWORD entry, const ItemSortKeys*& pKeys) {
    if (entry < m_keys.size() && entry < m_entries.size() && m_keys[entry].bKnown) {
      pKeys = &m_keys[entry];
      return 0;
    }
    return ReadSortKeys(entry, pKeys);
  }
  // The keys of a live entry when they are known, else null; nothing is read.
  const ItemSortKeys* KnownSortKeys(platform::DWORD entry) const;
  // The record at a store position was rewritten in place: its keys are
  // read again when next needed. When its key date moved to another second,
  // its entry in the key date index moves to the new key's place, so that
  // index stays in key order.
  void RecordRewritten(platform::DWORD position, bool bKeyDateMoved);

 private:
  CMessageStore* Store() const;
  void MapPositions();
  // GetSortKeys when the keys are not known yet: read from the record.
  int ReadSortKeys(platform::DWORD entry, const ItemSortKeys*& pKeys);

  std::vector<uint32_t> m_entries;
  // By entry number; a deque, so adding keys never moves those there are.
  std::deque<ItemSortKeys> m_keys;
  // Position -> entry of the live entries, made when first needed (a record
  // rewritten in place) and kept up to date from then on.
  std::unordered_map<uint32_t, uint32_t> m_liveByPosition;
  bool m_bPositionsMapped = false;
  bool m_bBulk = false;
  platform::DWORD m_dwBulkFirst = 0;  // first entry of the bulk add
  // The position whose entry ReplaceItem is about to tombstone: its key
  // date entry is not moved.
  platform::DWORD m_dwReplacing = 0;
  // The entry whose record ReplaceItem rewrites in place, so the notice of
  // the rewrite needs no look-up by position.
  static constexpr platform::DWORD NO_ENTRY = 0xFFFFFFFFu;
  platform::DWORD m_dwRewritingEntry = NO_ENTRY;
};
