/*
 * Opens a directory's message store, user store, primary index and four sorted indexes as one file
 * set, and closes them together. Open first finishes an interrupted file-set copy, then OpenIn
 * builds the parts: a read-only open needs every file to exist, a writable one creates the
 * directory path first. After a writable open the text indexes may be sorted again and the
 * new-item counter is moved past the highest local serial in the store. Queries run through the
 * sorted index named by the cursor's index type, and BuildTodayIndex counts matches in the key
 * date index into the today index file.
 */
#include "mailboxdb/mailbox_database.h"

#include <cstdio>
#include <new>
#include <vector>

#include "mailboxdb/device_user_record.h"
#include "mailboxdb/file_set_commit.h"
#include "mailboxdb/item_filter.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "mailboxdb/query_cursor.h"
#include "mailboxdb/sorted_index.h"
#include "mailboxdb/today_index.h"
#include "mailboxdb/user_store.h"
#include "pdafoundation/date_functions.h"
#include "pdafoundation/file_functions.h"
#include "platform/find.h"
#include "platform/text.h"

using platform::COleDateTime;
using platform::DWORD;

CMailboxDatabase::CMailboxDatabase() = default;

CMailboxDatabase::~CMailboxDatabase() { Close(); }

int CMailboxDatabase::Open(const std::u16string& directory) {
  const DatabaseDirectory folder{std::u16string_view(directory)};
  // A copy-back that an undock interrupted between its renames is finished
  // first, so that no program on the handheld reads a mix of two sets.
  if (!folder.IsEmpty()) {
    DirectoryFileSetStorage storage(folder);
    // Only this wide-string overload completes a pending file set; the narrow-string Open goes
    // straight to OpenIn.
    CompletePendingFileSet(storage, DatabaseFileSetNames(m_bFileSet), false);
  }
  return OpenIn(folder);
}

int CMailboxDatabase::Open(const std::string& directory) {
  return OpenIn(DatabaseDirectory(std::string_view(directory)));
}

bool CMailboxDatabase::CreateDirectoryPath(const DatabaseDirectory& directory) const {
  const std::u16string& text = directory.GetText();
  if (directory.GetMachine() == platform::Machine::Handheld) return PdaCreateDirectoryPath(text, 0, 1) == 1;

  // A desktop path "C:\a\b\": every level after the drive, in turn.
  const std::string path = platform::Utf16ToUtf8(text);
  const auto isFolder = [](const std::string& level) {
    const DWORD attributes = platform::GetFileAttributes(level);
    return attributes != platform::INVALID_FILE_ATTRIBUTES && (attributes & platform::FILE_ATTRIBUTE_DIRECTORY);
  };
  // The search starts at index 3, past the drive's "C:\": for "C:\a\b\" the backslashes at 4 and 6
  // give the levels "C:\a" and then "C:\a\b".
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1)) {
    const std::string level = path.substr(0, at);
    // A level that cannot be created is not reported here; only the final check below decides the
    // result.
    if (!isFolder(level)) platform::CreateDirectory(level);
  }
  // The path is checked without its trailing backslash, so "C:\a\b\" tests "C:\a\b"; a path of
  // three characters or fewer is tested as it stands.
  return isFolder(path.size() > 3 ? path.substr(0, path.size() - 1) : path);
}

int CMailboxDatabase::OpenIn(const DatabaseDirectory& directory) {
  // Callers close before they open again; an open set is closed here so that
  // no part of the first set is left behind unsaved.
  if (IsOpen()) Close();
  // Counted on every attempt, including ones that fail below.
  ++m_nOpenCount;
  // Cleared so that a name from an earlier failed open does not outlive it.
  m_strFailedFile.clear();
  if (directory.IsEmpty()) return 1;
  // A read-only open may create nothing, so every file must already be there; a writable open only
  // needs the folder, since the parts create missing files.
  if (m_bReadOnly ? !HasEveryFile(directory) : !CreateDirectoryPath(directory)) return 1;
  // The directory is kept only once these checks pass.
  m_directory = directory;

  try {
    m_pMessageStore = std::make_unique<CMessageStore>(this, m_directory, m_bFileSet);
    m_pUserStore = std::make_unique<CUserStore>(this, m_directory, m_bFileSet);
    m_pPrimaryIndex = std::make_unique<CPrimaryIndex>(this, m_directory, m_bFileSet);
    m_pSubjectIndex = std::make_unique<CSortedIndex>(this, INDEX_TYPE_SUBJECT, m_directory, m_bFileSet);
    m_pKeyDateIndex = std::make_unique<CSortedIndex>(this, INDEX_TYPE_KEY_DATE, m_directory, m_bFileSet);
    m_pSenderIndex = std::make_unique<CSortedIndex>(this, INDEX_TYPE_SENDER, m_directory, m_bFileSet);
    m_pLengthIndex = std::make_unique<CSortedIndex>(this, INDEX_TYPE_LENGTH, m_directory, m_bFileSet);
  } catch (const std::bad_alloc&) {
    return 1;
  }

  // Records which file failed and gives the open's failure code; the parts stay allocated until
  // Close.
  const auto failed = [this](std::u16string name) {
    m_strFailedFile = std::move(name);
    return 1;
  };
  if (m_pMessageStore->Open(1) != 0) return failed(m_pMessageStore->GetFileName());
  if (m_pUserStore->Open() != 0) return failed(m_pUserStore->GetFileName());
  if (m_pPrimaryIndex->Load() != 0) return failed(IndexFileName(m_bFileSet, INDEX_TYPE_PRIMARY));
  for (CSortedIndex* index : {m_pSubjectIndex.get(), m_pKeyDateIndex.get(), m_pSenderIndex.get(),
                              m_pLengthIndex.get()}) {
    if (index->OpenForUse(1) != 0) return failed(IndexFileName(m_bFileSet, index->GetType()));
  }
  // Both steps change the settings record, so a read-only open skips them.
  if (!m_bReadOnly) {
    ReorderTextIndexes();
    CountNewIdsPastTheStore();
  }
  return 0;
}

void CMailboxDatabase::CountNewIdsPastTheStore() {
  // The settings file may be younger than the store (made anew when it went
  // missing or could not be read) or older (put back from a copy): either
  // way its counter may stand at a serial a waiting record holds.
  CDeviceUserRecord* pSettings = GetSettings();
  DWORD highest = 0;
  if (!pSettings || !m_pMessageStore->HighestLocalSerial(highest)) return;
  // Example: highest 41 and counter 30 or 41 set the counter to 42; a counter of 42 or more stays.
  // A highest of 0xFFFFFFFF is skipped because adding one would wrap to 0.
  if (pSettings->m_dwNewItemCounter > highest || highest == 0xFFFFFFFFu) return;
  pSettings->m_dwNewItemCounter = highest + 1;
  pSettings->m_bChanged = true;
}

std::u16string CMailboxDatabase::NewLocalItemId() {
  CDeviceUserRecord* pSettings = GetSettings();
  // With no user store open there are no settings, and the id is empty.
  if (!pSettings) return {};
  const DWORD serial = pSettings->m_dwNewItemCounter;
  pSettings->m_dwNewItemCounter = serial + 1;
  // Marked changed so the user store saves the advanced counter.
  pSettings->m_bChanged = true;
  return LocalItemId(m_bFileSet, serial);
}

bool CMailboxDatabase::HasEveryFile(const DatabaseDirectory& directory) const {
  char number[8];
  // For file set 3 the names are "Msg03.db", "User03.db" and "03{00}.idx" through "03{04}.idx",
  // seven files in all.
  std::snprintf(number, sizeof number, "%02d", static_cast<int>(m_bFileSet));
  std::vector<std::string> names = {std::string("Msg") + number + ".db", std::string("User") + number + ".db"};
  for (int index = 0; index <= 4; ++index) names.push_back(std::string(number) + "{0" + char('0' + index) + "}.idx");
  const std::u16string folder = PdaAddBackslash(directory.GetText());
  for (const std::string& name : names) {
    const std::u16string path = folder + platform::Utf8ToUtf16(name);
    // On the desktop any readable attributes count, folder or file.
    const bool exists = directory.GetMachine() == platform::Machine::Handheld
                            ? PdaPathExists(path)
                            : platform::GetFileAttributes(platform::Utf16ToUtf8(path)) != platform::INVALID_FILE_ATTRIBUTES;
    if (!exists) return false;
  }
  return true;
}

void CMailboxDatabase::ReorderTextIndexes() {
  // The sender and subject indexes hold the order of the case-insensitive
  // comparison. Files sorted by other case data (an older build compared
  // upper-cased texts of a few scripts only) are sorted again once; the
  // settings note the order only after both files are saved, so an
  // interruption leaves the work to the next open.
  CDeviceUserRecord* pSettings = GetSettings();
  // Nothing to do without settings or when the stored order already matches the current case data.
  if (!pSettings || pSettings->m_dwTextIndexOrder == platform::CaseDataVersion()) return;
  for (CSortedIndex* index : {m_pSenderIndex.get(), m_pSubjectIndex.get()}) {
    if (index->Reorder() != 0) return;
  }
  pSettings->m_dwTextIndexOrder = platform::CaseDataVersion();
  pSettings->m_bChanged = true;
}

int CMailboxDatabase::Close() {
  if (m_bReadOnly) {
    // Each part closes its file first, so that going writes nothing.
    if (m_pMessageStore) m_pMessageStore->Close();
    if (m_pUserStore) m_pUserStore->Close();
    if (m_pPrimaryIndex) m_pPrimaryIndex->Discard();
    for (CSortedIndex* index : {m_pSubjectIndex.get(), m_pKeyDateIndex.get(), m_pSenderIndex.get(),
                                m_pLengthIndex.get()}) {
      if (index) index->Discard();
    }
  }
  // What waits in the sorted indexes is placed while the store can be read.
  if (m_pPrimaryIndex && m_pMessageStore) m_pPrimaryIndex->SettleSortedIndexes();
  // The store is destroyed only after the sorted indexes are settled, since settling may read
  // records.
  m_pMessageStore.reset();
  m_pUserStore.reset();
  if (m_pPrimaryIndex) m_pPrimaryIndex->Close();
  m_pPrimaryIndex.reset();
  // Each index is closed before its pointer is reset; Close always returns 0.
  for (std::unique_ptr<CSortedIndex>* index : {&m_pSubjectIndex, &m_pKeyDateIndex, &m_pSenderIndex,
                                               &m_pLengthIndex}) {
    if (*index) (*index)->Close();
    index->reset();
  }
  return 0;
}

CSortedIndex* CMailboxDatabase::GetSortedIndex(int indexType) {
  switch (indexType) {
    case INDEX_TYPE_KEY_DATE:
      return m_pKeyDateIndex.get();
    case INDEX_TYPE_SENDER:
      return m_pSenderIndex.get();
    case INDEX_TYPE_SUBJECT:
      return m_pSubjectIndex.get();
    case INDEX_TYPE_LENGTH:
      return m_pLengthIndex.get();
    default:
      // Any other type, including the primary index's, has no sorted index.
      return nullptr;
  }
}

CDeviceUserRecord* CMailboxDatabase::GetSettings() const {
  return m_pUserStore ? m_pUserStore->GetSettings() : nullptr;
}

// ---- Queries -------------------------------------------------------------------

int CMailboxDatabase::FindFirst(QueryCursor& cursor, ItemFilter& filter, int indexType) {
  // Any type other than sender, subject or length falls back to the key date index.
  if (indexType != INDEX_TYPE_SENDER && indexType != INDEX_TYPE_SUBJECT && indexType != INDEX_TYPE_LENGTH)
    indexType = INDEX_TYPE_KEY_DATE;
  // Stored in the cursor so that FindNext and ReadNextInIndex keep to the same index.
  cursor.m_nIndexType = indexType;
  CSortedIndex* const index = GetSortedIndex(indexType);
  // Without an open index the query fails with -1.
  if (!index) return -1;
  return index->FindFirst(cursor, filter);
}

int CMailboxDatabase::FindNext(QueryCursor& cursor, ItemFilter& filter) {
  CSortedIndex* const index = GetSortedIndex(cursor.m_nIndexType);
  if (!index) {
    // With the type cleared, later calls on this cursor keep returning 1.
    cursor.m_nIndexType = 0;
    return 1;
  }
  return index->FindNext(cursor, filter);
}

int CMailboxDatabase::ReadNextInIndex(QueryCursor& cursor, ItemFilter& filter, CItemRecord& item,
                                      bool bBackwards) {
  CSortedIndex* const index = GetSortedIndex(cursor.m_nIndexType);
  if (!index) {
    cursor.m_nIndexType = 0;
    return 1;
  }
  const int result = bBackwards ? index->FindPrevious(cursor, filter, &item) : index->FindNext(cursor, filter, &item);
  // A nonzero result from the index passes through; 0 with nothing found becomes 1, so 0 always
  // means the item was filled.
  if (result != 0) return result;
  return cursor.m_bFound ? 0 : 1;
}

// ---- Today index -----------------------------------------------------------------

std::u16string CMailboxDatabase::GetTodayIndexPath() const { return m_directory.PathOf(TODAY_INDEX_FILE_NAME); }

int CMailboxDatabase::ReadTodayEntries(CTodayIndexFile& file, int kind) {
  // Returns 1 only when the file cannot be opened; what ReadAll returns is not checked.
  if (file.Open(0) != 0) return 1;
  file.ReadAll(kind);
  file.Close();
  return 0;
}

int CMailboxDatabase::AddTodaySummary(CTodayIndexFile& file, QueryCursor& first, int kind, int count) {
  // The summary describes the first match, read through the primary index at the cursor's entry.
  if (!m_pPrimaryIndex || !first.HasNode()) return 1;
  CItemRecord item(GetSettings(), ITEM_KIND_MAIL, 1);
  if (m_pPrimaryIndex->ReadItemAt(first.m_dwEntry, &item, first.m_nReadMode) != 0) return 1;

  const char* noun = nullptr;
  ItemDate date;
  switch (kind) {
    case TODAY_KIND_APPOINTMENTS:
      noun = "Appointment";
      date = item.m_dtStart;
      break;
    case TODAY_KIND_TASKS:
      noun = "Active task";
      date = item.m_dtStart;
      break;
    case TODAY_KIND_NOTES:
      noun = "Current note";
      date = item.m_dtStart;
      break;
    case TODAY_KIND_MAIL:
      noun = "Unread message";
      date = item.m_dtCreated;
      break;
    default:
      return 1;
  }
  // Example: count 3 for mail gives "3 Unread messages", count 1 gives "1 Unread message".
  std::u16string line = platform::Utf8ToUtf16(std::to_string(count) + " " + noun + (count != 1 ? "s" : ""));
  if (kind == TODAY_KIND_APPOINTMENTS) {
    COleDateTime start;
    // An item without a start date leaves the time invalid, and that invalid time is what gets
    // formatted.
    start.SetStatus(COleDateTime::invalid);
    if (item.m_dtStart) start = *item.m_dtStart;
    line += u" (" + PdaFormatTime(start, 0) + u")";
  }

  TodayEntry entry;
  entry.m_wKind = static_cast<platform::WORD>(kind);
  // An item without the chosen date leaves the entry's default date.
  if (date) entry.m_date = *date;
  entry.m_strLines[0] = line;
  return file.Append(entry) == 0 ? 0 : 1;
}

int CMailboxDatabase::BuildTodayIndex(int bUnreadMail, int bAppointments, int bActiveTasks, int bCurrentNotes,
                                      const COleDateTime& now) {
  if (!IsOpen()) return 1;
  COleDateTime today = now;
  PdaCopyDateTimePart(today, now, PDA_COPY_DATE);
  COleDateTime tomorrow = today;
  PdaAddDays(tomorrow, 1);
  // Tasks and notes are dated by the day (00:00): the window ends with
  // today's last second, or it would count tomorrow's as today's. An
  // appointment at exactly 00:00 tomorrow is still counted.
  const COleDateTime lastSecond = tomorrow - platform::COleDateTimeSpan(0, 0, 0, 1);

  CTodayIndexFile file(GetTodayIndexPath(), m_directory.GetMachine());
  // Deleted first so that no entries from an earlier build remain; Open(1) then creates the file.
  file.Delete();
  if (file.Open(1) != 0) return 1;
  CSortedIndex* const keyDates = GetSortedIndex(INDEX_TYPE_KEY_DATE);
  if (!keyDates) return 1;
  if (keyDates->EnsureLoaded() != 0) return 0;  // nothing indexed: the file stays empty

  // One filter setup per kind; the flag bits and case values are copied into ItemFilter as they
  // stand.
  struct Summary {
    int wanted;
    int kind;
    DWORD flags;
    DWORD kindCase;
    DWORD statusCase;
    DWORD boxType;
    const COleDateTime* from;  // key-date window, none for mail
    const COleDateTime* to;
  };
  // Mail has no date window; appointments run from now to tomorrow, tasks and notes from today to
  // today's last second.
  const Summary summaries[] = {
      {bUnreadMail, TODAY_KIND_MAIL, 0x108F, FILTER_KIND_MAIL, 8, ITEM_BOX_RECEIVED, nullptr, nullptr},
      {bAppointments, TODAY_KIND_APPOINTMENTS, 0x10FF, FILTER_KIND_APPOINTMENTS, 1, FILTER_BOX_NOT_SENT, &now, &tomorrow},
      {bActiveTasks, TODAY_KIND_TASKS, 0x10FF, FILTER_KIND_TASKS, 4, FILTER_BOX_NOT_SENT, &today, &lastSecond},
      {bCurrentNotes, TODAY_KIND_NOTES, 0x10FF, FILTER_KIND_NOTES, 1, FILTER_BOX_NOT_SENT, &today, &lastSecond},
  };
  for (const Summary& summary : summaries) {
    // Kinds whose flag is zero are skipped and get no entry.
    if (!summary.wanted) continue;
    ItemFilter filter(this);
    filter.m_dwFlags = summary.flags;
    filter.m_dwKindCase = summary.kindCase;
    filter.m_dwStatusCase = summary.statusCase;
    filter.m_dwBoxType = summary.boxType;
    filter.m_dwDeletedValue = 0;
    if (summary.from) {
      filter.m_dwDateSelector = FILTER_DATE_KEY;
      filter.m_dtWindowStart = *summary.from;
      filter.m_dtWindowEnd = *summary.to;
    }
    QueryCursor cursor;
    if (FindFirst(cursor, filter, INDEX_TYPE_KEY_DATE) != 0 || !cursor.m_bFound) continue;
    // A copy of the cursor at the first match, so the summary can read that item while the cursor
    // moves on to count.
    QueryCursor first = cursor;
    // Example: a first match and two more successful FindNext calls give a count of 3.
    int count = 1;
    while (FindNext(cursor, filter) == 0 && cursor.m_bFound) ++count;
    // A kind whose summary cannot be written is left out; the others go on.
    AddTodaySummary(file, first, summary.kind, count);
  }
  file.Close();
  // Returns 0 even when some summaries could not be written.
  return 0;
}
