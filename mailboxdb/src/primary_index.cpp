/*
 * Keeps the mailbox's primary list, where each entry number maps to an item's position in the
 * message store, and keeps the four sorted indexes (subject, sender, key date, length) in step
 * with it. An entry is never removed: deleting or replacing sets INDEX_TOMBSTONE on its value, and
 * a replacement gets a new entry at the end. m_keys runs parallel to m_entries and caches each
 * entry's sort keys, filled when an item is added or read whole and dropped when the store reports
 * a rewrite. m_liveByPosition, a reverse map from position to live entry, is built only on first
 * need and then kept current.
 */
#include "mailboxdb/primary_index.h"

#include <climits>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mailboxdb/item_record.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/sorted_index.h"
#include "platform/text.h"

using platform::BYTE;
using platform::DWORD;

namespace {

// A date as whole seconds from 1899-12-30 00:00, rounded to the nearest
// second. A negative date counts its day backwards and its time forwards.
int64_t KeySeconds(const ItemDate& date) {
  // Every invalid, null or non-finite date gives INT64_MIN, so all of them compare equal and sort
  // before every valid date.
  if (!date || date->GetStatus() != platform::COleDateTime::valid || !std::isfinite(date->m_dt)) return INT64_MIN;
  const double days = std::trunc(date->m_dt);
  // Example: -1.25 gives days -1 and fraction 0.25, so moment is -0.75 and the key is -64800, six
  // hours into the day before the epoch.
  const double moment = days + std::fabs(date->m_dt - days);
  return std::llround(moment * 86400.0);
}

// True if any UTF-16 unit is a high or low surrogate half.
bool HasSurrogates(std::u16string_view text) {
  for (const char16_t unit : text)
    if (unit >= 0xD800 && unit <= 0xDFFF) return true;
  return false;
}

// The key texts of texts without surrogates compare unit by unit as
// CompareNoCase compares the texts code point by code point.
int CompareText(const std::u16string& a, const std::u16string& aKey, bool aSurrogates, const std::u16string& b,
                const std::u16string& bKey, bool bSurrogates) {
  // The fast key comparison is only exact for texts without surrogates, so a surrogate on either
  // side forces the slower code point comparison.
  if (aSurrogates || bSurrogates) return platform::CompareNoCase(a, b);
  return ItemSortKeys::CompareUnits(aKey, bKey);
}

// The sorted indexes a new entry goes into, in this order, and Add's code
// when one refuses it.
constexpr struct {
  int type;
  int error;
} ADD_ORDER[] = {{INDEX_TYPE_SUBJECT, -10}, {INDEX_TYPE_SENDER, -11}, {INDEX_TYPE_KEY_DATE, -12}, {INDEX_TYPE_LENGTH, -13}};

// Three-way result that needs only operator< on T.
template <typename T>
int Sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// Orders texts by unit value, and a text that is a prefix of another comes first. For example,
// "ab" against "abc" is -1.
int ItemSortKeys::CompareUnits(std::u16string_view a, std::u16string_view b) {
  const size_t common = std::min(a.size(), b.size());
  size_t i = 0;
  // Four units at a time up to the first difference.
  for (; i + 4 <= common; i += 4) {
    uint64_t x = 0;
    uint64_t y = 0;
    std::memcpy(&x, a.data() + i, sizeof x);
    std::memcpy(&y, b.data() + i, sizeof y);
    // The 8-byte words are only tested for equality, so byte order does not matter. The loop below
    // finds which unit differs inside the word.
    if (x != y) break;
  }
  for (; i < common; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int64_t ItemSortKeys::SecondsOf(const ItemDate& date) { return KeySeconds(date); }

namespace {

// The keys of the head values and the two texts.
ItemSortKeys MakeKeys(DWORD length, DWORD kind, DWORD status, DWORD boxType, const ItemDate& key, std::u16string sender,
                      std::u16string subject) {
  ItemSortKeys keys;
  // Marks the keys as filled. Entries whose flag is false have their keys read from the store on
  // demand.
  keys.bKnown = true;
  keys.keySeconds = KeySeconds(key);
  keys.dtKey = key;
  keys.dwLength = length;
  keys.dwKind = kind;
  keys.dwStatus = status;
  keys.dwBoxType = boxType;
  keys.strSender = std::move(sender);
  keys.strSubject = std::move(subject);
  // Built once here so that each later comparison of texts without surrogates is a plain unit
  // compare.
  keys.strSenderKey = platform::NoCaseKeyText(keys.strSender);
  keys.strSubjectKey = platform::NoCaseKeyText(keys.strSubject);
  keys.bSenderSurrogates = HasSurrogates(keys.strSender);
  keys.bSubjectSurrogates = HasSurrogates(keys.strSubject);
  return keys;
}

}  // namespace

ItemSortKeys ItemSortKeys::FromItem(const CItemRecord& item) {
  return MakeKeys(item.m_dwLength, item.m_dwKind, item.m_dwStatus, item.m_dwBoxType, item.m_dtKey,
                  item.m_strSenderName, item.m_strSubject);
}

// Same keys as FromItem, taken from stored key data instead of a full record.
ItemSortKeys ItemSortKeys::FromStored(const StoredItemKeys& stored) {
  return MakeKeys(stored.dwLength, stored.dwKind, stored.dwStatus, stored.dwBoxType, stored.dtKey,
                  UnitsFromStored(stored.sender), UnitsFromStored(stored.subject));
}

int ItemSortKeys::Compare(int type, const ItemSortKeys& a, const ItemSortKeys& b) {
  switch (type) {
    case INDEX_TYPE_KEY_DATE:
      return Sign(a.keySeconds, b.keySeconds);
    case INDEX_TYPE_SENDER:
      return CompareText(a.strSender, a.strSenderKey, a.bSenderSurrogates, b.strSender, b.strSenderKey,
                         b.bSenderSurrogates);
    case INDEX_TYPE_SUBJECT:
      return CompareText(a.strSubject, a.strSubjectKey, a.bSubjectSurrogates, b.strSubject, b.strSubjectKey,
                         b.bSubjectSurrogates);
    case INDEX_TYPE_LENGTH:
      return Sign(a.dwLength, b.dwLength);
    default:
      // An unknown index type treats every pair as equal.
      return 0;
  }
}

CPrimaryIndex::CPrimaryIndex(MailboxParts* pDatabase, const DatabaseDirectory& directory, BYTE fileSet)
    : CIndexFile(pDatabase, INDEX_TYPE_PRIMARY, directory, fileSet) {}

CPrimaryIndex::~CPrimaryIndex() = default;

CMessageStore* CPrimaryIndex::Store() const { return m_pDatabase ? m_pDatabase->GetMessageStore() : nullptr; }

// Rebuilds the list from the file and drops every cached key and position map. The sorted indexes
// are settled first, because they refer to entry numbers that are about to change.
int CPrimaryIndex::Load() {
  SettleSortedIndexes();
  m_bBulk = false;
  m_entries.clear();
  m_keys.clear();
  m_liveByPosition.clear();
  m_bPositionsMapped = false;
  m_bHasList = true;
  m_dwFlags = 0;
  // -101 is a failure to open. -11 means the file already existed and is read. Any other code
  // leaves an empty list.
  const int opened = OpenFile(0);
  if (opened == -101) return -101;
  int result = 0;
  if (opened == -11) {
    m_dwFlags |= INDEX_FLAG_EXISTED;
    result = ReadEntries(m_entries);
  }
  CloseFile();
  // On a read error the list stays empty, but m_bHasList is already true.
  if (result != 0) {
    m_entries.clear();
    return result;
  }
  m_dwFlags |= INDEX_FLAG_LOADED;
  // One empty key slot per entry. ReadItemAt and ReadSortKeys fill them later.
  m_keys.resize(m_entries.size());
  return 0;
}

int CPrimaryIndex::Save() {
  // Writes nothing unless a list is held, meaning after Load, Empty or an add.
  if (!m_bHasList) return -1;
  if (OpenFile(0) == -101) return -101;
  const int result = WriteEntries(m_entries);
  CloseFile();
  return result;
}

// Clears the list in memory and opens the file with mode 1, then closes it at once. Unlike Load
// and Discard, m_dwFlags is left as it was.
int CPrimaryIndex::Empty() {
  SettleSortedIndexes();
  m_bBulk = false;
  m_entries.clear();
  m_keys.clear();
  m_liveByPosition.clear();
  m_bPositionsMapped = false;
  m_bHasList = true;
  const int opened = OpenFile(1);
  CloseFile();
  return opened == -101 ? -101 : 0;
}

int CPrimaryIndex::Close() {
  // The list is dropped even when the save fails; the save's code is still returned.
  const int result = m_bHasList ? Save() : 0;
  Discard();
  return result;
}

void CPrimaryIndex::Discard() {
  SettleSortedIndexes();
  m_bBulk = false;
  m_entries.clear();
  m_keys.clear();
  m_liveByPosition.clear();
  m_bPositionsMapped = false;
  m_bHasList = false;
  m_dwFlags = 0;
}

// Tombstoned entries count, so a list made only of deleted entries is not -2.
int CPrimaryIndex::IsEmpty() const {
  if (!m_bHasList) return -1;
  return m_entries.empty() ? -2 : 0;
}

// Positions start at 1, so 0 means the entry is out of range. A tombstoned value comes back with
// its flag bit set.
DWORD CPrimaryIndex::GetEntry(DWORD entry) const { return entry < m_entries.size() ? m_entries[entry] : 0; }

int CPrimaryIndex::Add(CItemRecord* pItem, DWORD position, DWORD* pEntry) {
  if (!pItem) return -1;
  if (position == 0) return -2;
  return AddKeys(ItemSortKeys::FromItem(*pItem), position, pEntry);
}

int CPrimaryIndex::AddKeys(ItemSortKeys keys, DWORD position, DWORD* pEntry) {
  if (position == 0) return -2;
  m_bHasList = true;
  // New entries always go at the end, so their entry numbers are stable.
  const DWORD entry = static_cast<DWORD>(m_entries.size());
  m_entries.push_back(position);
  m_keys.push_back(std::move(keys));
  // If the map has not been built yet, MapPositions will include this entry when it runs.
  if (m_bPositionsMapped) m_liveByPosition[position] = entry;
  if (pEntry) *pEntry = entry;
  // During a bulk add the sorted indexes wait for EndBulkAdd.
  if (!m_pDatabase || m_bBulk) return 0;
  for (const auto& step : ADD_ORDER) {
    CSortedIndex* pIndex = m_pDatabase->GetSortedIndex(step.type);
    // On a refusal, the entry stays in the list and in the indexes already passed, and the later
    // indexes are not tried.
    if (pIndex && pIndex->InsertKeys(m_keys[entry], entry) != 0) return step.error;
  }
  return 0;
}

// Entries added from here on are handed to the sorted indexes as one run.
void CPrimaryIndex::BeginBulkAdd() {
  m_bBulk = true;
  m_dwBulkFirst = static_cast<DWORD>(m_entries.size());
}

int CPrimaryIndex::EndBulkAdd() {
  if (!m_bBulk) return 0;
  m_bBulk = false;
  if (!m_pDatabase || m_dwBulkFirst >= m_entries.size()) return 0;
  std::vector<uint32_t> added;
  added.reserve(m_entries.size() - m_dwBulkFirst);
  // Example: bulk started at entry 5 with 8 entries now, so the run is {5, 6, 7}.
  for (DWORD entry = m_dwBulkFirst; entry < m_entries.size(); ++entry) added.push_back(entry);
  for (const auto& step : ADD_ORDER) {
    CSortedIndex* pIndex = m_pDatabase->GetSortedIndex(step.type);
    if (pIndex && pIndex->InsertRun(added) != 0) return step.error;
  }
  return 0;
}

int CPrimaryIndex::ReadItemAt(DWORD entry, CItemRecord* pItem, int mode) {
  if (!pItem) return -2;
  if (m_entries.empty()) return -5;
  if (entry >= m_entries.size()) return -3;
  const DWORD value = m_entries[entry];
  if (value == 0) return -4;
  // A deleted entry keeps its old position under the flag, so the value is rejected here rather
  // than read.
  if (value & INDEX_TOMBSTONE) return -101;
  CMessageStore* pStore = Store();
  if (!pStore || pStore->Read(pItem, value, mode) != 0) return -6;
  // Only a whole read carries the texts, so only a whole read may fill the key cache.
  if (mode == ITEM_IO_WHOLE && !m_keys[entry].bKnown) m_keys[entry] = ItemSortKeys::FromItem(*pItem);
  return 0;
}

int CPrimaryIndex::DeleteEntry(DWORD entry) {
  if (m_entries.empty()) return -2;
  if (entry >= m_entries.size()) return -1;
  const DWORD value = m_entries[entry];
  // Deleting twice succeeds without touching the store.
  if (value & INDEX_TOMBSTONE) return 0;
  SettleSortedIndexes();
  CMessageStore* pStore = Store();
  if (!pStore || pStore->Delete(value) != 0) return -4;
  // The position is kept under the flag, so the entry numbers of later entries do not shift.
  m_entries[entry] = value | INDEX_TOMBSTONE;
  m_liveByPosition.erase(value);
  m_keys[entry] = ItemSortKeys();
  return 0;
}

int CPrimaryIndex::DeleteByPosition(DWORD position) {
  if (position == 0) return -1;
  if (!m_bPositionsMapped) MapPositions();
  const auto found = m_liveByPosition.find(position);
  if (found != m_liveByPosition.end()) return DeleteEntry(found->second);
  CMessageStore* pStore = Store();
  // A position that no live entry names is still deleted from the store directly.
  return pStore ? pStore->Delete(position) : -4;
}

int CPrimaryIndex::ReplaceItem(CItemRecord* pItem, DWORD entry, int mode, int bRewrite, int skipType,
                               DWORD* pNewEntry) {
  if (!pItem) return -1;
  if (entry >= m_entries.size() || (m_entries[entry] & INDEX_TOMBSTONE) || m_entries[entry] == 0) return -3;
  CMessageStore* pStore = Store();
  if (!pStore) return -1;
  const DWORD oldPosition = m_entries[entry];
  SettleSortedIndexes();

  // A head rewrite in place keeps the entry. RecordRewritten uses m_dwRewritingEntry to find it
  // without building the position map.
  if (!bRewrite && mode == ITEM_IO_HEAD) {
    // The rewrite's notice names the entry's position: the entry is known.
    m_dwRewritingEntry = entry;
    const int result = pStore->Update(pItem, oldPosition, ITEM_IO_HEAD);
    m_dwRewritingEntry = NO_ENTRY;
    return result;
  }

  // The new copy is stored before the old one goes, so a failure leaves the
  // item where it was.
  DWORD newPosition = oldPosition;
  // m_dwReplacing tells RecordRewritten not to move the key date, because the entry is re-added
  // below.
  if (mode == ITEM_IO_HEAD) {
    m_dwReplacing = oldPosition;
    const int result = pStore->Update(pItem, oldPosition, ITEM_IO_HEAD);
    m_dwReplacing = 0;
    if (result != 0) return result;
  } else {
    if (const int result = pStore->Append(pItem, 0); result != 0) return result;
    newPosition = pItem->m_dwPosition;
    if (const int result = pStore->Delete(oldPosition); result != 0) {
      // Keep the index pointing at one copy only: the new record goes.
      pStore->Delete(newPosition);
      pItem->m_dwPosition = oldPosition;
      return result;
    }
  }
  // The old entry is retired and the item moves to a new entry at the end. In head mode the new
  // entry keeps the same position.
  m_entries[entry] = oldPosition | INDEX_TOMBSTONE;
  m_liveByPosition.erase(oldPosition);
  m_keys[entry] = ItemSortKeys();

  const DWORD newEntry = static_cast<DWORD>(m_entries.size());
  m_entries.push_back(newPosition);
  if (m_bPositionsMapped) m_liveByPosition[newPosition] = newEntry;
  m_keys.emplace_back();
  if (pNewEntry) *pNewEntry = newEntry;
  // A head-alone item may lack its texts: its keys come from the record.
  if (mode != ITEM_IO_HEAD) m_keys[newEntry] = ItemSortKeys::FromItem(*pItem);
  // In head mode the keys are not filled here, so GetSortKeys has to supply them.
  const ItemSortKeys* pKeys = nullptr;
  if (const int result = GetSortKeys(newEntry, pKeys); result != 0) return -12;
  const ItemSortKeys keys = *pKeys;

  // Unlike ADD_ORDER, the key-date index comes first. skipType lets the caller leave one index
  // out.
  static constexpr struct {
    int type;
    int error;
  } ORDER[] = {{INDEX_TYPE_KEY_DATE, -12}, {INDEX_TYPE_SENDER, -11}, {INDEX_TYPE_SUBJECT, -10}, {INDEX_TYPE_LENGTH, -13}};
  for (const auto& step : ORDER) {
    if (step.type == skipType || !m_pDatabase) continue;
    CSortedIndex* pIndex = m_pDatabase->GetSortedIndex(step.type);
    if (pIndex && pIndex->InsertKeys(keys, newEntry) != 0) return step.error;
  }
  return 0;
}

// Values of 0 are counted as live.
int CPrimaryIndex::CountLive() const {
  int count = 0;
  for (const uint32_t value : m_entries)
    if (!(value & INDEX_TOMBSTONE)) ++count;
  return count;
}

// Never reads the store. It returns null for a tombstoned entry or keys that are not filled yet.
const ItemSortKeys* CPrimaryIndex::KnownSortKeys(DWORD entry) const {
  if (entry >= m_entries.size() || (m_entries[entry] & INDEX_TOMBSTONE) || !m_keys[entry].bKnown) return nullptr;
  return &m_keys[entry];
}

int CPrimaryIndex::ReadSortKeys(DWORD entry, const ItemSortKeys*& pKeys) {
  if (entry >= m_entries.size()) return -3;
  if (!m_keys[entry].bKnown) {
    // A throwaway record, used only to carry the texts and head values into FromItem.
    CItemRecord item(nullptr, ITEM_KIND_MAIL, 1, platform::COleDateTime());
    if (const int result = ReadItemAt(entry, &item, ITEM_IO_WHOLE); result != 0) return result;
    m_keys[entry] = ItemSortKeys::FromItem(item);
  }
  pKeys = &m_keys[entry];
  return 0;
}

// Called before any step that retires or moves entries, so that pending work in the indexes is
// finished against the current entry numbers.
void CPrimaryIndex::SettleSortedIndexes() {
  if (!m_pDatabase) return;
  for (const auto& step : ADD_ORDER)
    if (CSortedIndex* pIndex = m_pDatabase->GetSortedIndex(step.type)) pIndex->Settle();
}

void CPrimaryIndex::MapPositions() {
  m_liveByPosition.clear();
  m_liveByPosition.reserve(m_entries.size());
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i] != 0 && !(m_entries[i] & INDEX_TOMBSTONE)) m_liveByPosition[m_entries[i]] = static_cast<uint32_t>(i);
  m_bPositionsMapped = true;
}

// Handles the store's notice that the record at a position was rewritten. The entry's cached keys
// are dropped so the next read fills them again.
void CPrimaryIndex::RecordRewritten(DWORD position, bool bKeyDateMoved) {
  SettleSortedIndexes();
  DWORD entry = NO_ENTRY;
  // The fast path applies only while ReplaceItem's in-place head rewrite is running and the
  // position still matches.
  if (m_dwRewritingEntry < m_entries.size() && m_entries[m_dwRewritingEntry] == position) {
    entry = m_dwRewritingEntry;
  } else {
    if (!m_bPositionsMapped) MapPositions();
    const auto found = m_liveByPosition.find(position);
    if (found == m_liveByPosition.end()) return;
    entry = found->second;
  }
  m_keys[entry].bKnown = false;
  // The key-date index is moved only when the date really changed, and not during a replacement,
  // which inserts the new entry itself.
  if (!bKeyDateMoved || position == m_dwReplacing || !m_pDatabase) return;
  if (CSortedIndex* pIndex = m_pDatabase->GetSortedIndex(INDEX_TYPE_KEY_DATE)) pIndex->MoveEntry(entry);
}
