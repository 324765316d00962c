#pragma once
// The four sorted indexes: primary entry numbers ordered by one key each,
// ascending, equal keys in the order of insertion. Queries walk them with a
// QueryCursor and an ItemFilter. An entry whose item cannot be read any more
// (a tombstone, a damaged record) is dropped when a walk meets it.

#include <cstdint>
#include <vector>

#include "mailboxdb/index_file.h"

class CItemRecord;
class ItemFilter;
class QueryCursor;
struct ItemSortKeys;

// The entries of a sorted index in list order, kept in blocks so that an
// insertion or a removal moves a block's worth of numbers, not the whole list.
class SortedEntryList {
 public:
  size_t Size() const { return m_size; }
  uint32_t At(size_t position) const;
  void Insert(size_t position, uint32_t value);
  void Erase(size_t position);
  void Clear();
  void Assign(const std::vector<uint32_t>& values);
  std::vector<uint32_t> ToVector() const;
  // The first position holding a value; false when none does.
  bool Find(uint32_t value, size_t& position) const;

 private:
  // The block holding a position and the position of its first entry.
  size_t Locate(size_t position, size_t& blockStart) const;
  // Refreshes the first positions of the blocks from a block on.
  void RecountFrom(size_t block);

  std::vector<std::vector<uint32_t>> m_blocks;
  std::vector<size_t> m_starts;  // first position of each block
  size_t m_size = 0;
};

class CSortedIndex : public CIndexFile {
 public:
  CSortedIndex(MailboxParts* pDatabase, int type, const DatabaseDirectory& directory, platform::BYTE fileSet);
  ~CSortedIndex() override;

  // Opens the file (created with a count of 0 when absent) and closes it
  // again. A new file clears the flags; an existing one sets flag 0x1 and,
  // with bLoad, its entries are read and flag 0x2 set. 0, or -4 when the
  // file holds fewer entries than its count, -101 when it cannot be opened.
  int OpenForUse(int bLoad);
  // Loads the entries unless they are; then -1 without a list, -2 for an
  // empty list, 0 otherwise.
  int EnsureLoaded();
  // Writes the count and every entry and flushes: 0, -10 / -101 on a file
  // error.
  int Save();
  // Empties the list and rewrites the file with a count of 0.
  int Empty();
  // Saves when the entries are loaded, then forgets them.
  int Close();
  // Forgets the entries without saving them (a reader that must not write).
  void Discard();

  int IsEmpty() const override;
  // Entries waiting to be placed count too.
  platform::DWORD GetCount() const override {
    return static_cast<platform::DWORD>(m_entries.Size() + m_pending.size());
  }
  // The primary entry number at a list position (no check).
  platform::DWORD GetAt(int position) {
    Settle();
    return m_entries.At(static_cast<size_t>(position));
  }
  // Every entry number in list order.
  std::vector<uint32_t> Entries() {
    Settle();
    return m_entries.ToVector();
  }

  // Inserts a primary entry number at the place of the item's key: after
  // every entry with an equal key. -1 no item, -5 when the place cannot be
  // found (-21, -22, -100 when a stored entry's record cannot be read).
  int Insert(CItemRecord* pItem, platform::DWORD entry);
  // The same with the item's keys already taken. When they are the keys the
  // primary index holds for the entry, the entry only waits at the end of
  // the list: the waiting entries are placed together, before anything else
  // reads or changes the list, where one insertion after another would have
  // put them (see Settle).
  int InsertKeys(const ItemSortKeys& keys, platform::DWORD entry);
  // Places the waiting entries: into an empty list by one stable sort, into
  // a long list of entries whose keys are known by one merge, else one by
  // one. The primary index calls it before it changes an entry or its keys,
  // so the waiting entries are placed on the keys they were added with. 0.
  int Settle();
  // Inserts primary entries appended in this order, as InsertKeys one after
  // another would: into an empty index by one sort of the run (equal keys
  // keep the run's order), else one by one. 0 or -5.
  int InsertRun(const std::vector<uint32_t>& entries);
  // Sorts a loaded list again by the present comparison (after the case
  // data that ordered its texts changed): the live entries whose items can
  // be read, equal keys kept in their present order; the others are dropped,
  // as a walk drops them. Then saves the file. 0, -3 when the file cannot be
  // loaded, -5 when the keys cannot be had, or Save's code.
  int Reorder();
  // Takes a primary entry out of the list and inserts it again at the place
  // of its item's present key. An entry whose item cannot be read is only
  // taken out.
  void MoveEntry(platform::DWORD entry);

  // Reads the item of the entry at a list position through the primary
  // index. When that read fails (a tombstone included) the entry is removed,
  // the position then names the next entry and the result is -11. -1 no such
  // position, -2 no item, -3 not loaded. The entry number goes to *pEntry.
  int LoadEntryItem(int& nPosition, CItemRecord* pItem, int mode, platform::DWORD* pEntry = nullptr);

  // Starts a query at the first entry: the cursor stands on the first entry
  // whose item passes the filter (found flag 1), or on none (found flag 0).
  // 0 in both cases; -1 when the cursor's type is not this index's type,
  // EnsureLoaded's code when the index is missing or empty, -31 when the
  // last entries had to be dropped, -21 when an item cannot be read. The
  // found item is left in *pItem when one is given.
  int FindFirst(QueryCursor& cursor, const ItemFilter& filter, CItemRecord* pItem = nullptr);
  // Goes on after the current entry; -4 when the cursor stands on none.
  int FindNext(QueryCursor& cursor, const ItemFilter& filter, CItemRecord* pItem = nullptr);
  // Goes back before the current entry to the nearest passing item; -4 when
  // the cursor stands on none.
  int FindPrevious(QueryCursor& cursor, const ItemFilter& filter, CItemRecord* pItem = nullptr);

 private:
  CPrimaryIndex* Primary() const;
  // Walks from the cursor's position in a direction (+1 / -1) until an item
  // passes.
  int Walk(QueryCursor& cursor, const ItemFilter& filter, CItemRecord* pItem, int step);
  // The keys of the live entry at a position; false when its item cannot be
  // read.
  bool KeysAt(size_t position, const ItemSortKeys*& pKeys);
  bool IsLiveAt(size_t position) const;
  int FindPlace(const ItemSortKeys& key, size_t& place);
  // InsertKeys on a loaded list.
  int InsertLoaded(const ItemSortKeys& keys, platform::DWORD entry);
  // Bisects the live entries for the first whose keys are in the upper part
  // (upper(keys) true); the list is in key order, so the upper part is a
  // tail of it. Returns 0, or 1 + the position of an entry whose keys cannot
  // be read.
  template <typename Upper>
  int Bisect(const Upper& upper, size_t& place);
  // The first list position whose live entry's key date is at or after a
  // second (the list size when there is none). Returns 0, or 1 + the
  // position of an entry whose keys cannot be read.
  int FindKeyDate(int64_t seconds, size_t& place);

  // The run sorted by key, equal keys in run order: the list one insertion
  // after another into an empty list gives. False when the keys cannot be
  // had.
  bool SortRun(const std::vector<uint32_t>& entries, std::vector<uint32_t>& values);
  // Merges a run sorted by SortRun into the loaded list as one insertion
  // after another would; false (nothing changed) when a live entry of the
  // list has no known keys.
  bool MergeRun(const std::vector<uint32_t>& sorted);

  SortedEntryList m_entries;
  // Entries added after the list and not placed yet, in order of addition.
  std::vector<uint32_t> m_pending;
};
