#include "mailboxdb/sorted_index.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>

#include "mailboxdb/item_filter.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/primary_index.h"
#include "mailboxdb/query_cursor.h"

using platform::BYTE;
using platform::DWORD;

namespace {
// Entries per block before a block is split in two.
constexpr size_t BLOCK_LIMIT = 1024;
// Waiting entries are merged into the list when they are at least this
// part of it, else inserted one by one.
constexpr size_t MERGE_RATIO = 16;
// Sorts a run of sender or subject keys into `order` (run positions, equal
// texts in run order) through one packed copy of the key texts, so
// the comparisons stay in a small piece of memory. False when a text holds
// surrogates: those compare by code point, left to ItemSortKeys::Compare.
bool SortTextRun(int type, const std::vector<const ItemSortKeys*>& keys, std::vector<uint32_t>& order) {
  struct Text {
    size_t offset;
    uint32_t length;
    uint32_t run;
  };
  const bool sender = type == INDEX_TYPE_SENDER;
  size_t total = 0;
  for (const ItemSortKeys* pKeys : keys) {
    if (sender ? pKeys->bSenderSurrogates : pKeys->bSubjectSurrogates) return false;
    total += (sender ? pKeys->strSenderKey : pKeys->strSubjectKey).size();
  }
  std::vector<char16_t> units;
  units.reserve(total);
  std::vector<Text> texts(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::u16string& key = sender ? keys[i]->strSenderKey : keys[i]->strSubjectKey;
    texts[i] = Text{units.size(), static_cast<uint32_t>(key.size()), static_cast<uint32_t>(i)};
    units.insert(units.end(), key.begin(), key.end());
  }
  // A three-way radix quicksort: texts are split by their unit at one depth
  // and each part sorted on, so long common beginnings (subjects that differ
  // only at their end) are compared once, not at every comparison. Texts
  // equal to their end keep run order. The parts wait on a list of their
  // own, never on the call stack, whatever the texts are.
  const char16_t* base = units.data();
  const auto suffix = [base](const Text& t, size_t depth) {
    return std::u16string_view(base + t.offset + std::min<size_t>(depth, t.length), t.length - std::min<size_t>(depth, t.length));
  };
  struct Part {
    size_t begin;
    size_t count;
    size_t depth;
  };
  std::vector<Part> parts{{0, texts.size(), 0}};
  while (!parts.empty()) {
    const Part part = parts.back();
    parts.pop_back();
    Text* a = texts.data() + part.begin;
    const size_t n = part.count;
    const size_t depth = part.depth;
    if (n < 12) {
      for (size_t i = 1; i < n; ++i) {
        const Text t = a[i];
        size_t j = i;
        for (; j > 0; --j) {
          const int order = ItemSortKeys::CompareUnits(suffix(a[j - 1], depth), suffix(t, depth));
          if (order < 0 || (order == 0 && a[j - 1].run < t.run)) break;
          a[j] = a[j - 1];
        }
        a[j] = t;
      }
      continue;
    }
    const auto unit = [&](const Text& t) -> int32_t { return depth < t.length ? int32_t{base[t.offset + depth]} : -1; };
    const int32_t x = unit(a[0]), y = unit(a[n / 2]), z = unit(a[n - 1]);
    const int32_t pivot = std::max(std::min(x, y), std::min(std::max(x, y), z));
    size_t lt = 0, i = 0, gt = n;
    while (i < gt) {
      const int32_t u = unit(a[i]);
      if (u < pivot) {
        std::swap(a[lt++], a[i++]);
      } else if (u > pivot) {
        std::swap(a[i], a[--gt]);
      } else {
        ++i;
      }
    }
    if (lt > 1) parts.push_back({part.begin, lt, depth});
    if (n - gt > 1) parts.push_back({part.begin + gt, n - gt, depth});
    if (gt - lt > 1) {
      if (pivot < 0) {
        std::sort(a + lt, a + gt, [](const Text& l, const Text& r) { return l.run < r.run; });
      } else {
        // The texts of the middle part may share more than this unit (a
        // common beginning): the next depth that can split them is past
        // all they share.
        const std::u16string_view first = suffix(a[lt], depth + 1);
        size_t common = first.size();
        for (size_t k = lt + 1; k < gt && common > 0; ++k) {
          const std::u16string_view other = suffix(a[k], depth + 1);
          size_t same = 0;
          const size_t limit = std::min(common, other.size());
          while (same < limit && first[same] == other[same]) ++same;
          common = same;
        }
        parts.push_back({part.begin + lt, gt - lt, depth + 1 + common});
      }
    }
  }
  for (size_t i = 0; i < texts.size(); ++i) order[i] = texts[i].run;
  return true;
}

// Sorts run positions by a number each, equal numbers in run order: a
// radix sort from the lowest digit up, over the bits in which the numbers
// differ.
void SortNumberRun(const std::vector<uint64_t>& numbers, std::vector<uint32_t>& order) {
  constexpr unsigned DIGIT_BITS = 11;
  constexpr size_t BUCKETS = size_t{1} << DIGIT_BITS;
  const auto [low, high] = std::minmax_element(numbers.begin(), numbers.end());
  if (low == numbers.end()) return;
  const uint64_t base = *low;
  const int bits = std::bit_width(*high - base);
  std::vector<uint32_t> from(numbers.size());
  for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint32_t>(i);
  std::vector<uint32_t> to(numbers.size());
  std::vector<size_t> starts(BUCKETS);
  for (int shift = 0; shift < bits; shift += DIGIT_BITS) {
    const auto digit = [&](uint32_t run) { return static_cast<size_t>(((numbers[run] - base) >> shift) & (BUCKETS - 1)); };
    std::fill(starts.begin(), starts.end(), 0);
    for (const uint32_t run : from) ++starts[digit(run)];
    size_t sum = 0;
    for (size_t& start : starts) sum += std::exchange(start, sum);
    for (const uint32_t run : from) to[starts[digit(run)]++] = run;
    from.swap(to);
  }
  order = std::move(from);
}

}  // namespace

// ---- SortedEntryList ----------------------------------------------------------

size_t SortedEntryList::Locate(size_t position, size_t& blockStart) const {
  // The last block whose first position is at or before the position; a
  // position just past the end belongs to the last block.
  const auto next = std::upper_bound(m_starts.begin(), m_starts.end(), position);
  const size_t block = next == m_starts.begin() ? 0 : static_cast<size_t>(next - m_starts.begin()) - 1;
  blockStart = m_starts.empty() ? 0 : m_starts[block];
  return block;
}

void SortedEntryList::RecountFrom(size_t block) {
  m_starts.resize(m_blocks.size());
  size_t start = block == 0 ? 0 : m_starts[block - 1] + m_blocks[block - 1].size();
  for (size_t i = block; i < m_blocks.size(); ++i) {
    m_starts[i] = start;
    start += m_blocks[i].size();
  }
}

uint32_t SortedEntryList::At(size_t position) const {
  size_t start = 0;
  const size_t block = Locate(position, start);
  return m_blocks[block][position - start];
}

void SortedEntryList::Insert(size_t position, uint32_t value) {
  if (m_blocks.empty()) m_blocks.emplace_back();
  size_t start = 0;
  const size_t block = Locate(position, start);
  std::vector<uint32_t>& values = m_blocks[block];
  values.insert(values.begin() + static_cast<std::ptrdiff_t>(position - start), value);
  ++m_size;
  if (values.size() > BLOCK_LIMIT) {
    std::vector<uint32_t> upper(values.begin() + BLOCK_LIMIT / 2, values.end());
    values.resize(BLOCK_LIMIT / 2);
    m_blocks.insert(m_blocks.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(upper));
  }
  RecountFrom(block);
}

void SortedEntryList::Erase(size_t position) {
  size_t start = 0;
  const size_t block = Locate(position, start);
  std::vector<uint32_t>& values = m_blocks[block];
  values.erase(values.begin() + static_cast<std::ptrdiff_t>(position - start));
  --m_size;
  if (values.empty()) m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(block));
  RecountFrom(block < m_blocks.size() ? block : (m_blocks.empty() ? 0 : m_blocks.size() - 1));
}

void SortedEntryList::Clear() {
  m_blocks.clear();
  m_starts.clear();
  m_size = 0;
}

void SortedEntryList::Assign(const std::vector<uint32_t>& values) {
  Clear();
  for (size_t i = 0; i < values.size(); i += BLOCK_LIMIT / 2) {
    const size_t end = std::min(values.size(), i + BLOCK_LIMIT / 2);
    m_blocks.emplace_back(values.begin() + static_cast<std::ptrdiff_t>(i),
                          values.begin() + static_cast<std::ptrdiff_t>(end));
  }
  m_size = values.size();
  RecountFrom(0);
}

std::vector<uint32_t> SortedEntryList::ToVector() const {
  std::vector<uint32_t> values;
  values.reserve(m_size);
  for (const auto& block : m_blocks) values.insert(values.end(), block.begin(), block.end());
  return values;
}

bool SortedEntryList::Find(uint32_t value, size_t& position) const {
  for (size_t block = 0; block < m_blocks.size(); ++block) {
    const auto found = std::find(m_blocks[block].begin(), m_blocks[block].end(), value);
    if (found != m_blocks[block].end()) {
      position = m_starts[block] + static_cast<size_t>(found - m_blocks[block].begin());
      return true;
    }
  }
  return false;
}

// ---- CSortedIndex ---------------------------------------------------------------

CSortedIndex::CSortedIndex(MailboxParts* pDatabase, int type, const DatabaseDirectory& directory, BYTE fileSet)
    : CIndexFile(pDatabase, type, directory, fileSet) {}

CSortedIndex::~CSortedIndex() = default;

CPrimaryIndex* CSortedIndex::Primary() const { return m_pDatabase ? m_pDatabase->GetPrimaryIndex() : nullptr; }

int CSortedIndex::OpenForUse(int bLoad) {
  const int opened = OpenFile(0);
  if (opened == -101) return -101;
  int result = 0;
  if (opened == -12) {
    m_dwFlags = 0;
  } else {
    m_dwFlags |= INDEX_FLAG_EXISTED;
    if (bLoad) {
      std::vector<uint32_t> values;
      result = ReadEntries(values);
      if (result == 0) {
        m_entries.Assign(values);
        m_pending.clear();
        m_bHasList = true;
        m_dwFlags |= INDEX_FLAG_LOADED;
      }
    }
  }
  CloseFile();
  return result;
}

int CSortedIndex::EnsureLoaded() {
  if (!(m_dwFlags & INDEX_FLAG_LOADED)) {
    if (const int result = OpenForUse(1); result != 0) return result;
  }
  return IsEmpty();
}

int CSortedIndex::Save() {
  Settle();
  if (OpenFile(0) == -101) return -101;
  const int result = WriteEntries(m_entries.ToVector());
  CloseFile();
  return result;
}

int CSortedIndex::Empty() {
  m_entries.Clear();
  m_pending.clear();
  m_bHasList = true;
  m_dwFlags |= INDEX_FLAG_LOADED;
  const int opened = OpenFile(1);
  CloseFile();
  return opened == -101 ? -1 : 0;
}

int CSortedIndex::Close() {
  const int result = (m_dwFlags & INDEX_FLAG_LOADED) ? Save() : 0;
  Discard();
  return result;
}

void CSortedIndex::Discard() {
  m_entries.Clear();
  m_pending.clear();
  m_bHasList = false;
  m_dwFlags = 0;
}

int CSortedIndex::IsEmpty() const {
  if (!m_bHasList) return -1;
  return m_entries.Size() == 0 && m_pending.empty() ? -2 : 0;
}

bool CSortedIndex::IsLiveAt(size_t position) const {
  const CPrimaryIndex* pPrimary = Primary();
  return pPrimary && pPrimary->IsTombstone(m_entries.At(position)) == 0;
}

bool CSortedIndex::KeysAt(size_t position, const ItemSortKeys*& pKeys) {
  CPrimaryIndex* pPrimary = Primary();
  return pPrimary && pPrimary->GetSortKeys(m_entries.At(position), pKeys) == 0;
}

int CSortedIndex::Insert(CItemRecord* pItem, DWORD entry) {
  if (!pItem) return -1;
  return InsertKeys(ItemSortKeys::FromItem(*pItem), entry);
}

int CSortedIndex::InsertKeys(const ItemSortKeys& keys, DWORD entry) {
  if (!(m_dwFlags & INDEX_FLAG_LOADED)) {
    const int result = OpenForUse(1);
    if (result != 0 && result != -101) return -5;
    m_bHasList = true;
    m_dwFlags |= INDEX_FLAG_LOADED;
  }
  // The primary index's own keys of the entry stay as they are until it
  // settles this list: the entry can wait.
  if (const CPrimaryIndex* pPrimary = Primary(); pPrimary && pPrimary->KnownSortKeys(entry) == &keys) {
    m_pending.push_back(entry);
    return 0;
  }
  Settle();
  return InsertLoaded(keys, entry);
}

int CSortedIndex::Settle() {
  if (m_pending.empty()) return 0;
  std::vector<uint32_t> pending;
  pending.swap(m_pending);
  std::vector<uint32_t> sorted;
  if (m_entries.Size() == 0 && SortRun(pending, sorted)) {
    m_entries.Assign(sorted);
    return 0;
  }
  // A merge visits every entry of the list; one insertion a few.
  if (pending.size() * MERGE_RATIO >= m_entries.Size() && SortRun(pending, sorted) && MergeRun(sorted)) return 0;
  CPrimaryIndex* pPrimary = Primary();
  for (const uint32_t entry : pending) {
    const ItemSortKeys* pKeys = nullptr;
    if (pPrimary && pPrimary->GetSortKeys(entry, pKeys) == 0) InsertLoaded(*pKeys, entry);
  }
  return 0;
}

int CSortedIndex::InsertLoaded(const ItemSortKeys& keys, DWORD entry) {
  size_t place = 0;
  // An entry whose record cannot be read is dropped on the spot, as a walk
  // would drop it, and the search starts again without it.
  for (;;) {
    const int result = FindPlace(keys, place);
    if (result == 0) break;
    if (result > 0) {
      m_entries.Erase(static_cast<size_t>(result - 1));
      continue;
    }
    return -5;
  }
  m_entries.Insert(place, entry);
  return 0;
}

template <typename Upper>
int CSortedIndex::Bisect(const Upper& upper, size_t& place) {
  place = 0;
  const size_t count = m_entries.Size();
  if (count == 0) return 0;
  // The primary index once for the whole search (no entry is live without it).
  CPrimaryIndex* const pPrimary = Primary();
  if (pPrimary == nullptr) return 0;
  const auto liveAt = [&](size_t position) { return pPrimary->IsTombstone(m_entries.At(position)) == 0; };
  const auto keysAt = [&](size_t position, const ItemSortKeys*& pKeys) {
    return pPrimary->GetSortKeys(m_entries.At(position), pKeys) == 0;
  };
  size_t low = 0;
  while (low < count && !liveAt(low)) ++low;
  if (low == count) return 0;
  size_t high = count - 1;
  while (high > low && !liveAt(high)) --high;

  const ItemSortKeys* pKeys = nullptr;
  if (!keysAt(low, pKeys)) return static_cast<int>(low) + 1;
  if (upper(*pKeys)) {
    place = low;
    return 0;
  }
  if (!keysAt(high, pKeys)) return static_cast<int>(high) + 1;
  if (!upper(*pKeys)) {
    place = high + 1;
    return 0;
  }
  // Here low is below and high in the upper part. Bisect over the live
  // entries between the bounds; the search ends when none lies between them.
  while (high - low > 1) {
    const size_t middle = low + (high - low) / 2;
    size_t probe = middle;
    while (probe < high && !liveAt(probe)) ++probe;
    if (probe == high) {
      probe = middle;
      while (probe > low && !liveAt(probe)) --probe;
      if (probe == low) break;
    }
    if (!keysAt(probe, pKeys)) return static_cast<int>(probe) + 1;
    if (upper(*pKeys)) {
      high = probe;
    } else {
      low = probe;
    }
  }
  place = low + 1;
  return 0;
}

// The place after every live entry whose key is at or below the new key.
int CSortedIndex::FindPlace(const ItemSortKeys& key, size_t& place) {
  const int type = m_nType;
  return Bisect([&](const ItemSortKeys& stored) { return ItemSortKeys::Compare(type, key, stored) < 0; }, place);
}

int CSortedIndex::FindKeyDate(int64_t seconds, size_t& place) {
  return Bisect([seconds](const ItemSortKeys& stored) { return stored.keySeconds >= seconds; }, place);
}

int CSortedIndex::InsertRun(const std::vector<uint32_t>& entries) {
  if (!(m_dwFlags & INDEX_FLAG_LOADED)) {
    const int result = OpenForUse(1);
    if (result != 0 && result != -101) return -5;
    m_bHasList = true;
    m_dwFlags |= INDEX_FLAG_LOADED;
  }
  Settle();
  CPrimaryIndex* pPrimary = Primary();
  if (!pPrimary) return -5;
  std::vector<const ItemSortKeys*> keys(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    if (pPrimary->GetSortKeys(entries[i], keys[i]) != 0) return -5;
  if (m_entries.Size() != 0) {
    for (size_t i = 0; i < entries.size(); ++i)
      if (InsertLoaded(*keys[i], entries[i]) != 0) return -5;
    return 0;
  }
  std::vector<uint32_t> values;
  if (!SortRun(entries, values)) return -5;
  m_entries.Assign(values);
  return 0;
}

bool CSortedIndex::SortRun(const std::vector<uint32_t>& entries, std::vector<uint32_t>& values) {
  CPrimaryIndex* pPrimary = Primary();
  if (!pPrimary) return false;
  std::vector<const ItemSortKeys*> keys(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    if (pPrimary->GetSortKeys(entries[i], keys[i]) != 0) return false;
  // Each insertion goes after every equal key, so the list is the run
  // sorted by key with equal keys in run order: a stable sort.
  std::vector<uint32_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  if (m_nType == INDEX_TYPE_KEY_DATE || m_nType == INDEX_TYPE_LENGTH) {
    // Key dates as unsigned numbers of the same order.
    std::vector<uint64_t> numbers(entries.size());
    for (size_t i = 0; i < numbers.size(); ++i)
      numbers[i] = m_nType == INDEX_TYPE_KEY_DATE ? static_cast<uint64_t>(keys[i]->keySeconds) ^ (uint64_t{1} << 63)
                                                 : uint64_t{keys[i]->dwLength};
    SortNumberRun(numbers, order);
  } else if (!SortTextRun(m_nType, keys, order)) {
    const int type = m_nType;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return ItemSortKeys::Compare(type, *keys[a], *keys[b]) < 0;
    });
  }
  values.resize(order.size());
  for (size_t i = 0; i < order.size(); ++i) values[i] = entries[order[i]];
  return true;
}

// One insertion places an entry right after the last live entry whose key is
// at or below its own (live entries of the run placed before it included),
// or right before the first live entry when there is none; a list without a
// live entry takes it at its start. Dead entries (tombstones) stay where
// they are. The merge gives the same list in one pass.
bool CSortedIndex::MergeRun(const std::vector<uint32_t>& sorted) {
  CPrimaryIndex* pPrimary = Primary();
  if (!pPrimary) return false;
  const std::vector<uint32_t> list = m_entries.ToVector();
  std::vector<const ItemSortKeys*> listKeys(list.size(), nullptr);  // null for a dead entry
  for (size_t i = 0; i < list.size(); ++i) {
    if (pPrimary->IsTombstone(list[i]) != 0) continue;
    listKeys[i] = pPrimary->KnownSortKeys(list[i]);
    if (!listKeys[i]) return false;
  }
  std::vector<const ItemSortKeys*> runKeys(sorted.size());
  for (size_t i = 0; i < sorted.size(); ++i) {
    runKeys[i] = pPrimary->KnownSortKeys(sorted[i]);
    if (!runKeys[i]) return false;
  }
  std::vector<uint32_t> merged;
  merged.reserve(list.size() + sorted.size());
  const int type = m_nType;
  size_t next = 0;
  // The run's entries that order before a live entry's key.
  const auto takeBelow = [&](const ItemSortKeys* pLimit) {
    while (next < sorted.size() && (!pLimit || ItemSortKeys::Compare(type, *runKeys[next], *pLimit) < 0))
      merged.push_back(sorted[next++]);
  };
  size_t i = 0;
  while (i < list.size() && !listKeys[i]) ++i;
  if (i == list.size()) {
    takeBelow(nullptr);
    merged.insert(merged.end(), list.begin(), list.end());
  } else {
    merged.insert(merged.end(), list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i));
    takeBelow(listKeys[i]);
    while (i < list.size()) {
      merged.push_back(list[i]);
      size_t live = i + 1;
      while (live < list.size() && !listKeys[live]) ++live;
      takeBelow(live < list.size() ? listKeys[live] : nullptr);
      merged.insert(merged.end(), list.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                    list.begin() + static_cast<std::ptrdiff_t>(live));
      i = live;
    }
  }
  m_entries.Assign(merged);
  return true;
}

int CSortedIndex::Reorder() {
  if (!(m_dwFlags & INDEX_FLAG_LOADED) && OpenForUse(1) != 0) return -3;
  Settle();
  m_bHasList = true;
  m_dwFlags |= INDEX_FLAG_LOADED;
  CPrimaryIndex* pPrimary = Primary();
  if (!pPrimary) return -5;
  std::vector<uint32_t> live;
  live.reserve(m_entries.Size());
  for (size_t position = 0; position < m_entries.Size(); ++position) {
    const ItemSortKeys* pKeys = nullptr;
    const DWORD entry = m_entries.At(position);
    if (pPrimary->IsTombstone(entry) == 0 && pPrimary->GetSortKeys(entry, pKeys) == 0) live.push_back(entry);
  }
  // Into the emptied list, the run goes in one stable sort; a failure
  // leaves the list as it was.
  const std::vector<uint32_t> before = m_entries.ToVector();
  m_entries.Clear();
  if (const int result = InsertRun(live); result != 0) {
    m_entries.Assign(before);
    return result;
  }
  return Save();
}

void CSortedIndex::MoveEntry(DWORD entry) {
  if (!(m_dwFlags & INDEX_FLAG_LOADED)) return;
  Settle();
  size_t position = 0;
  if (!m_entries.Find(entry, position)) return;
  m_entries.Erase(position);
  CPrimaryIndex* pPrimary = Primary();
  const ItemSortKeys* pKeys = nullptr;
  if (pPrimary && pPrimary->GetSortKeys(entry, pKeys) == 0) InsertLoaded(*pKeys, entry);
}

int CSortedIndex::LoadEntryItem(int& nPosition, CItemRecord* pItem, int mode, DWORD* pEntry) {
  Settle();
  if (nPosition < 0 || static_cast<size_t>(nPosition) >= m_entries.Size()) return -1;
  if (!pItem) return -2;
  if (!(m_dwFlags & INDEX_FLAG_LOADED)) return -3;
  const DWORD entry = m_entries.At(static_cast<size_t>(nPosition));
  CPrimaryIndex* pPrimary = Primary();
  if (!pPrimary || pPrimary->ReadItemAt(entry, pItem, mode) != 0) {
    m_entries.Erase(static_cast<size_t>(nPosition));
    return -11;
  }
  if (pEntry) *pEntry = entry;
  return 0;
}

int CSortedIndex::Walk(QueryCursor& cursor, const ItemFilter& filter, CItemRecord* pItem, int step) {
  std::optional<CItemRecord> scratch;
  CItemRecord* pTarget = pItem;
  if (!pTarget) pTarget = &scratch.emplace(nullptr, ITEM_KIND_MAIL, 1, platform::COleDateTime());
  cursor.m_bFound = 0;
  const CPrimaryIndex* pKnown = Primary();
  const CPrimaryIndex* pPrimary = m_nType == INDEX_TYPE_KEY_DATE ? pKnown : nullptr;
  // A filter that bounds the key date fails every entry past the bound in
  // the walk's direction once one live entry lies past it: the key date
  // index is in key order. The bounds in seconds hold every passing date.
  int64_t first = INT64_MIN;
  int64_t last = INT64_MAX;
  bool bounded = false;
  if (pPrimary) {
    ItemDate start;
    ItemDate end;
    bounded = filter.KeyDateWindow(start, end);
    // Items without a valid key date fail and order first.
    if (bounded) first = start ? ItemSortKeys::SecondsOf(start) : INT64_MIN + 1;
    if (end) last = ItemSortKeys::SecondsOf(end);
  }
  const auto pastWindow = [&](DWORD entry) {
    const ItemSortKeys* pKeys = pPrimary->KnownSortKeys(entry);
    return pKeys && (step > 0 ? pKeys->keySeconds > last : pKeys->keySeconds < first);
  };
  while (cursor.m_nPosition >= 0 && static_cast<size_t>(cursor.m_nPosition) < m_entries.Size()) {
    // An item whose known key date or head fields fail the filter is not
    // read.
    if (pKnown) {
      const DWORD entry = m_entries.At(static_cast<size_t>(cursor.m_nPosition));
      if (bounded && pastWindow(entry)) break;
      const ItemSortKeys* pKeys = pKnown->KnownSortKeys(entry);
      if (pKeys && (filter.RejectsKeyDate(pKeys->dtKey) ||
                    filter.RejectsHeadFields(pKeys->dwKind, pKeys->dwStatus, pKeys->dwBoxType, pKeys->dwLength))) {
        cursor.m_nPosition += step;
        continue;
      }
    }
    DWORD entry = 0;
    const int result = LoadEntryItem(cursor.m_nPosition, pTarget, cursor.m_nReadMode, &entry);
    if (result == -11) {
      // The entry is gone; the next one forwards now stands at the same
      // position, the next one backwards just before it.
      if (step < 0) --cursor.m_nPosition;
      if (cursor.m_nPosition < 0 || static_cast<size_t>(cursor.m_nPosition) >= m_entries.Size()) {
        cursor.m_nPosition = -1;
        return -31;
      }
      continue;
    }
    if (result != 0) {
      cursor.m_nPosition = -1;
      return -21;
    }
    if (filter.Match(*pTarget)) {
      cursor.m_bFound = 1;
      cursor.m_dwEntry = entry;
      return 0;
    }
    // The read taught the entry's key: it may end the walk.
    if (bounded && pastWindow(entry)) break;
    cursor.m_nPosition += step;
  }
  cursor.m_nPosition = -1;
  return 0;
}

int CSortedIndex::FindFirst(QueryCursor& cursor, const ItemFilter& filter, CItemRecord* pItem) {
  if (cursor.m_nIndexType != m_nType) return -1;
  cursor.m_bFound = 0;
  cursor.m_nPosition = -1;
  if (const int result = EnsureLoaded(); result != 0) return result;
  Settle();
  cursor.m_nReadMode = ITEM_IO_WHOLE;
  cursor.m_nPosition = 0;
  // A filter that bounds the key date starts at the first entry that can
  // pass it: the key date index is in key order.
  ItemDate start;
  ItemDate end;
  if (m_nType == INDEX_TYPE_KEY_DATE && filter.KeyDateWindow(start, end)) {
    const int64_t first = start ? ItemSortKeys::SecondsOf(start) : INT64_MIN + 1;
    size_t place = 0;
    for (;;) {
      const int result = FindKeyDate(first, place);
      if (result == 0) break;
      // An entry whose item cannot be read is dropped, as a walk would.
      m_entries.Erase(static_cast<size_t>(result - 1));
    }
    cursor.m_nPosition = static_cast<int>(place);
  }
  return Walk(cursor, filter, pItem, 1);
}

int CSortedIndex::FindNext(QueryCursor& cursor, const ItemFilter& filter, CItemRecord* pItem) {
  if (!cursor.HasNode()) return -4;
  Settle();
  ++cursor.m_nPosition;
  return Walk(cursor, filter, pItem, 1);
}

int CSortedIndex::FindPrevious(QueryCursor& cursor, const ItemFilter& filter, CItemRecord* pItem) {
  if (!cursor.HasNode()) return -4;
  Settle();
  --cursor.m_nPosition;
  return Walk(cursor, filter, pItem, -1);
}
