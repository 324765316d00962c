// CMessageSync, the groupware side: the folders that take part, the filter
// text of the options, the search over the chosen folders (or the whole
// account), the retrieval loop that hands each found item to the transfer,
// and the look-ups by id.

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <unordered_set>

#include "deskfoundation/date_format.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/text_utils.h"
#include "groupware/gw_account.h"
#include "groupware/gw_contents_table.h"
#include "groupware/gw_folder.h"
#include "groupware/gw_message.h"
#include "groupware/gw_messages.h"
#include "groupware/gw_query.h"
#include "groupware/gw_session.h"
#include "groupware/message_classes.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/item_record.h"
#include "platform/text.h"
#include "syncengine/fault_points.h"
#include "syncengine/message_sync.h"
#include "syncengine/sync_engine_app.h"
#include "syncrunner/session_lists.h"
#include "syncrunner/sync_session.h"

using platform::BYTE;
using platform::COleDateTime;

namespace {

// The client build from which notes of the system's own classes can be
// kept out by the filter itself.
constexpr int kBuildWithClassFilter = 2017;
// After this many items the retrieval gives free heap memory back.
constexpr int kTrimEvery = 255;

// How far a wall clock moves back when its machine changes zone, at most:
// from the zone furthest east to the one furthest west.
const platform::COleDateTimeSpan kZoneMoveAllowance(0, 26, 0, 0);

// The filter language's date: "%Y/%m/%d".
std::string filterDate(const COleDateTime& date) { return FormatDate(date, 10); }

// Moves a date by units of a type (0 days, 1 weeks, 2 months, 3 years); the
// time becomes 00:00:00.
void moveDate(COleDateTime& date, int units, int type) {
  switch (type) {
    case 0: AddToDate(date, 0, 0, units); break;
    case 1: AddToDate(date, 0, 0, 7 * units); break;
    case 2: AddToDate(date, 0, units, 0); break;
    case 3: AddToDate(date, units, 0, 0); break;
    default: break;
  }
}

}  // namespace

// ---- Folders ------------------------------------------------------------------------

BYTE CMessageSync::ListGroupwareFolders() {
  CGWAccount* const account = Account();
  if (account == nullptr || m_run.Session() == nullptr) return 1;
  LogBanner("pdaclient Folders");
  // The front end may edit the folder list: copy what takes part under the lock.
  std::vector<std::unique_ptr<FolderEntry>> work;
  {
    std::lock_guard<std::recursive_mutex> lock(m_run.EngineLock());
    const SyncSession& session = Session();
    for (const auto& entry : session.m_folderList) {
      if (entry->m_nSelected == 0 && session.m_bAllFolders == 0) continue;
      work.push_back(std::make_unique<FolderEntry>(*entry));
      Log(entry->m_strName, 1);
    }
  }
  if (!work.empty()) account->GetFolders();
  for (auto& entry : work) {
    if (!entry->m_strFolderId.empty() && m_folderEntries.Find(entry->m_strFolderId) != nullptr) continue;
    const int type = entry->m_nType;
    if (type >= 0 && IsSpecialFolderKind(static_cast<platform::DWORD>(type))) {
      CGWFolder* const folder = SpecialFolder(type);
      if (folder == nullptr) continue;
      entry->SetFolder(folder, platform::TRUE);
    } else if (type == FOLDER_TYPE_USER) {
      CGWFolders* const folders = account->GetFolderCollection();
      auto folder = std::make_unique<CGWFolder>();
      if (folders == nullptr || !folders->GetItemByName(entry->m_strFolderId, folder.get(), platform::TRUE)) continue;
      entry->SetFolder(folder.release(), platform::FALSE);
    } else {
      continue;
    }
    const std::string id = entry->GetFolder()->GetFolderId();
    entry->m_strFolderId = id;
    if ((id.empty() && type != FOLDER_TYPE_ROOT) || m_folderEntries.Find(id) != nullptr) continue;
    FolderEntry& kept = *entry;
    m_folderEntries.Put(id, std::move(entry));
    if (Session().m_bFolderWalk != 0 && WalkSubfolders(kept) != 0) Log("Error: Unable to read the subfolders of " + kept.m_strName, 1);
  }
  ScanAccountFolders(*account);
  return 0;
}

int CMessageSync::WalkSubfolders(FolderEntry& entry) {
  CGWFolder* const folder = entry.GetFolder();
  if (folder == nullptr || !folder->GetSubfolders() || folder->GetSubfolderCollection() == nullptr) return 0;
  CGWFolders& subfolders = *folder->GetSubfolderCollection();
  const std::string parentId = entry.m_strFolderId;
  for (int i = 1; i <= subfolders.GetCount(); ++i) {
    auto sub = std::make_unique<CGWFolder>();
    if (!subfolders.GetItem(i, sub.get(), platform::TRUE)) return 1;
    if (sub->GetType() == 14) continue;
    int count = 0;
    if (sub->GetSubfolders() && sub->GetSubfolderCollection() != nullptr) count = sub->GetSubfolderCollection()->GetCount();
    auto child = std::make_unique<FolderEntry>(sub->GetName(), sub->GetType(), 1, sub->GetFolderId(), parentId, count);
    child->SetFolder(sub.release(), platform::FALSE);
    const std::string id = child->m_strFolderId;
    if (id.empty()) {
      if (count > 0 && WalkSubfolders(*child) != 0) return 1;
      continue;
    }
    FolderEntry& kept = *child;
    m_folderEntries.Put(id, std::move(child));
    if (count > 0 && WalkSubfolders(kept) != 0) return 1;
  }
  return 0;
}

void CMessageSync::ScanAccountFolders(CGWAccount& account) {
  account.GetFolders();
  CGWFolders* const folders = account.GetFolderCollection();
  if (folders == nullptr) return;
  for (int i = 1; i <= folders->GetCount(); ++i) {
    auto folder = std::make_unique<CGWFolder>();
    if (!folders->GetItem(i, folder.get(), platform::TRUE)) continue;
    // Folder number 2: a folder another user shares with the account.
    if (folder->GetFolderNumber() != 2 || folder->GetFolderId().empty()) continue;
    folder->GetPath(&account);
    const std::string id = folder->GetFolderId();
    m_accountFolders[id] = std::move(folder);
  }
}

// ---- The filter ---------------------------------------------------------------------

void CMessageSync::DateWindow(const COleDateTime& now, std::string& from, std::string& to) const {
  const SyncSession& s = Session();
  COleDateTime start;
  const bool hasStart = !s.m_strStartDateGW.empty() && ParseDateText(s.m_strStartDateGW, start, true, false);
  if (hasStart) from = filterDate(start);
  COleDateTime end;
  if (!s.m_strEndDateGW.empty() && ParseDateText(s.m_strEndDateGW, end, true, false)) {
    AddDays(end, 1);
    to = filterDate(end);
  }
  if (s.m_bBeforeGW != 0) {
    COleDateTime base = hasStart ? start : now;
    if (s.m_nBeforeUnitGW >= 1) moveDate(base, -s.m_nBeforeUnitGW, s.m_nBeforeTypeGW);
    from = filterDate(base);
  }
  if (s.m_nRetrieveTypeGW == 1 && !from.empty()) {
    // Since the last connection: from the second after its time, a day and
    // two hours earlier. The time is the desktop's wall clock then, and the
    // post office dates its items by the wall clock: a desktop that moved to
    // a zone further west since (or out of summer time) dates a change made
    // after the connection before it. No zone lies more than 26 hours from
    // another; what the wider window brings that the handheld has already is
    // passed over by the records' marks of their items.
    COleDateTime time;
    if (ParseDateText(s.m_strStartDateGW, time, false, true)) {
      COleDateTime since = start + platform::COleDateTimeSpan(0, time.GetHour(), time.GetMinute(), time.GetSecond());
      if (s.m_bBeforeGW == 0) {
        since -= kZoneMoveAllowance;
        from = filterDate(since);
      }
      since += platform::COleDateTimeSpan(0, 0, 0, 1);
      from += " AT " + FormatTime(since, 1);
    }
  }
  if (s.m_bAfterGW != 0) {
    COleDateTime base = hasStart ? start : now;
    if (s.m_nAfterUnitGW >= 1) moveDate(base, s.m_nAfterUnitGW, s.m_nAfterTypeGW);
    AddDays(base, 1);
    to = filterDate(base);
  }
}

std::string CMessageSync::BuildQuery(const COleDateTime& now) const {
  const SyncSession& s = Session();
  std::string from, to;
  if (s.m_nRetrieveTypeGW != 0) DateWindow(now, from, to);
  struct Kind {
    int kind;
    uint8_t type;
  };
  const Kind kinds[] = {{GW_KIND_MAIL, s.m_nItemsMailTypeGW},
                        {GW_KIND_APPOINTMENT, s.m_nItemsApptTypeGW},
                        {GW_KIND_TASK, s.m_nItemsTaskTypeGW},
                        {GW_KIND_NOTE, s.m_nItemsNoteTypeGW}};
  std::string filter;
  for (const Kind& k : kinds) {
    if (k.type == 0) continue;
    const std::string clause = BuildKindClause(k.kind, from, to);
    if (clause.empty()) continue;
    filter += filter.empty() ? "(" : " OR (";
    filter += clause + ")";
  }
  return filter;
}

std::string CMessageSync::BuildKindClause(int kind, const std::string& from, const std::string& to) const {
  const SyncSession& s = Session();
  std::string clause;
  uint8_t readOption = 0;
  uint8_t typeOption = 0;
  switch (kind) {
    case GW_KIND_APPOINTMENT:
      clause = "APPOINTMENT";
      if (!from.empty()) clause += " AND DUEEND_DATE >= " + from;
      if (!to.empty()) clause += " AND START_DATE < " + to;
      readOption = s.m_nItemsApptOpenedTypeGW;
      typeOption = s.m_nItemsApptTypeGW;
      break;
    case GW_KIND_MAIL:
    case GW_KIND_DOCUMENT_REFERENCE:
    case GW_KIND_PHONE_MESSAGE:
      clause = kind == GW_KIND_MAIL ? "MAIL" : kind == GW_KIND_DOCUMENT_REFERENCE ? "DOCREFERENCE" : "PHONE_MESSAGE";
      if (!from.empty()) clause += " AND MODIFY_DATE >= " + from;
      if (!to.empty()) clause += " AND MODIFY_DATE < " + to;
      // Document references and phone messages take no further conditions.
      if (kind != GW_KIND_MAIL) return clause;
      readOption = s.m_nItemsMailOpenedTypeGW;
      typeOption = s.m_nItemsMailTypeGW;
      break;
    case GW_KIND_NOTE:
    case GW_KIND_TASK:
      clause = kind == GW_KIND_NOTE ? "NOTE" : "TASK";
      if (!from.empty()) clause += " AND START_DATE >= " + from;
      if (!to.empty()) clause += " AND START_DATE < " + to;
      readOption = kind == GW_KIND_NOTE ? s.m_nItemsNoteOpenedTypeGW : s.m_nItemsTaskOpenedTypeGW;
      typeOption = kind == GW_KIND_NOTE ? s.m_nItemsNoteTypeGW : s.m_nItemsTaskTypeGW;
      break;
    default:
      return std::string();
  }
  switch (typeOption) {
    case 4: clause += " AND ACCEPTED"; break;
    case 5: clause += " AND NOT ACCEPTED"; break;
    case 6: if (kind == GW_KIND_TASK) clause += " AND COMPLETED"; break;
    case 7: if (kind == GW_KIND_TASK) clause += " AND NOT COMPLETED"; break;
    default: break;
  }
  if (readOption == 1) clause += " AND READ";
  if (readOption == 2) clause += " AND NOT READ";
  if (s.m_nPrivateItemsGW == 0) clause += " AND PRIVATE";
  if (s.m_nPrivateItemsGW == 2) clause += " AND NOT PRIVATE";
  if (s.m_bItemsIncomingGW == 0) clause += " AND BOX_TYPE <> INCOMING";
  if (s.m_bItemsOutgoingGW == 0) clause += " AND BOX_TYPE <> OUTGOING";
  if (s.m_bItemsPostedGW == 0) clause += " AND BOX_TYPE <> PERSONAL";
  if (s.m_bItemsDraftGW == 0) clause += " AND BOX_TYPE <> DRAFT";
  if (kind == GW_KIND_NOTE && m_run.Groupware() && m_run.Groupware()->GetBuildNumber() >= kBuildWithClassFilter) {
    clause += OWN_CLASS_CONDITION;
  }
  return clause;
}

std::string CMessageSync::LoggableFilter(const std::string& filter) {
  std::string text = filter;
  const std::string condition = OWN_CLASS_CONDITION;
  for (size_t at = text.find(condition); at != std::string::npos; at = text.find(condition, at)) {
    text.erase(at, condition.size());
  }
  return text;
}

// ---- The search ---------------------------------------------------------------------

bool CMessageSync::SearchesWholeAccount() const {
  for (const auto& entry : m_folderEntries.entries) {
    if (entry->m_nSelected != 0) return entry->m_nType == 0;
  }
  return true;
}

int CMessageSync::RunQuery(CGWAccount& account, const std::string& filter, std::unique_ptr<CGWMessageList>& holder) {
  // A search that fails says why, in the log and in the step's cause.
  const auto failed = [this](const std::string& cause) {
    m_strStepCause = cause;
    Log("Error: " + cause, 1);
    return 0;
  };
  account.Refresh();
  holder = std::make_unique<CGWMessageList>();
  if (SearchesWholeAccount()) {
    // The whole account.
    if (!account.CreateAllMessages() || account.GetAllMessages() == nullptr) {
      return failed("The pdaclient search could not be made");
    }
    if (!account.GetAllMessages()->Find(filter, holder.get())) return failed("The pdaclient search failed");
    return 1;
  }

  CGWQuery query;
  if (!account.CreateQuery(&query)) return failed("The pdaclient search could not be made");
  if (!query.SetExpression(filter) || !query.GetLocations() || query.GetLocationsWrapper() == nullptr) {
    return failed("The pdaclient search could not be made");
  }
  CGWLocations& places = *query.GetLocationsWrapper();
  places.RemoveAll();
  for (const auto& entry : m_folderEntries.entries) {
    if (entry->m_nSelected == 0) continue;
    CGWFolder* folder = nullptr;
    if (entry->m_nType == FOLDER_TYPE_USER) {
      folder = entry->GetFolder();
    } else if (IsSpecialFolderKind(entry->m_nType)) {
      folder = SpecialFolder(entry->m_nType);
    }
    if (folder == nullptr) continue;
    folder->GetPath(&account);
    places.AddFolder(folder);
  }
  const auto ended = [&places](int result) {
    places.RemoveAll();
    return result;
  };
  if (!query.Start()) return ended(failed("The pdaclient search could not be started"));

  // Poll until the search completes; a search that completes empty is
  // started once more before no results are taken as the answer. A search
  // that failed never completes: its first failed poll ends the step.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  bool restarted = false;
  int lastCount = -1;
  for (;;) {
    m_steps.DispatchMessages();
    const Clock::time_point wakeUp = Clock::now() + m_queryPollInterval;
    while (Clock::now() < wakeUp) {
      std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(20), wakeUp - Clock::now()));
      m_steps.DispatchMessages();
    }
    if (Clock::now() - started > m_queryTimeLimit) {
      char line[128];
      std::snprintf(line, sizeof line, "The pdaclient search did not complete within %lld seconds",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(m_queryTimeLimit).count()));
      return ended(failed(line));
    }
    if (!query.Poll()) return ended(failed("The pdaclient search failed: the post office could not be searched"));
    query.ReadCompleted();
    query.GetResults(holder.get());
    if (holder->GetCount() != lastCount) {
      lastCount = holder->GetCount();
      m_steps.DispatchMessages();
    }
    if (m_steps.IsCancelRequested()) return ended(0);
    if (query.GetCompleted() == 0) continue;
    if (holder->GetCount() > 0 || restarted) return ended(1);
    restarted = true;
    if (!query.Start()) return ended(failed("The pdaclient search could not be started"));
  }
}

// ---- The retrieval ------------------------------------------------------------------

BYTE CMessageSync::GetGroupwareMessages() {
  CGWAccount* const account = Account();
  if (account == nullptr || m_run.Session() == nullptr) return 1;
  const std::string filter = BuildQuery(COleDateTime::GetCurrentTime());
  LogBanner("Get pdaclient Messages");
  Log(LoggableFilter(filter), 1);
  account->Refresh();
  // Every kind switched off selects nothing: an empty filter would take the
  // whole mailbox.
  if (filter.empty()) {
    Log("No item kinds are selected: nothing to retrieve", 1);
    return 0;
  }
  std::unique_ptr<CGWMessageList> list;
  if (RunQuery(*account, filter, list) == 0 || list == nullptr) return 1;

  const SyncSession& session = Session();
  const unsigned long count = static_cast<unsigned long>(std::max(list->GetCount(), 0));
  if (session.m_bLimitItemsGW != 0 && count > session.m_nLimitItemNumberGW) {
    char text[1024];
    std::snprintf(text, sizeof text, "%s\n\n%s: %lu\n%s: %lu", LoadAppString(1467).c_str(),
                  LoadAppString(3088).c_str(), count, LoadAppString(3089).c_str(),
                  static_cast<unsigned long>(session.m_nLimitItemNumberGW));
    if (!m_steps.Questions().AskYesNo(EngineQuestion::MailSizeLimit, text)) {
      char line[128];
      std::snprintf(line, sizeof line, "*** User Aborted - Size Limit Exceeded: %lu  ***", count);
      Log(line, 2);
      m_steps.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
      return 0;
    }
  }
  char line[64];
  std::snprintf(line, sizeof line, "Total Records: %lu", count);
  Log(line, 1);
  m_steps.ShowStepText(LoadAppString(1052));
  m_steps.ReportProgress(WM_SYNC_SHOW_PROGRESS, static_cast<platform::LPARAM>(count));

  const uint8_t syncType = session.m_nSyncTypeGW;
  // The search's items once, as a set (id, modify date, hidden, class), set
  // against the handheld records in memory: only the items that differ are
  // read whole.
  ReachHoldPoint("searching");
  CGWContentsTable table;
  int cId = 0, cModified = 0, cHidden = 0, cClass = 0;
  if (!list->GetContentsTable(&table) || (cId = table.AddColumn("Id")) == 0 ||
      (cModified = table.AddColumn("Modified")) == 0 || (cHidden = table.AddColumn("Hidden")) == 0 ||
      (cClass = table.AddColumn("Class Name")) == 0 || !table.Read() ||
      table.GetRowCount() > static_cast<int>(count)) {
    m_strStepCause = "The items the pdaclient search found could not be read";
    Log("Error: " + m_strStepCause, 1);
    m_steps.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
    return 1;
  }
  // The table holds the items as they are now: one the search counted and
  // the person purged since (the trash emptied at the desk) is gone, a
  // deletion like one moved to the trash.
  const int rows = table.GetRowCount();
  const bool purgedSince = rows < static_cast<int>(count);
  std::unordered_set<std::string> listed;
  ProgressSteps progress(m_steps);
  std::vector<int> differing;
  for (int row = 1; row <= rows; ++row) {
    if (m_steps.IsCancelRequested()) return 1;
    if (purgedSince) listed.insert(table.GetText(row, cId));
    if (!m_changedAtDesk.empty()) m_changedAtDesk.erase(table.GetText(row, cId));
    if (table.GetFlag(row, cHidden)) continue;
    if (table.GetText(row, cClass).find(NOTE_CLASS_MARKER) != std::string::npos) continue;
    const auto found = m_deviceRecords.find(table.GetText(row, cId));
    const CItemRecord* const record = found == m_deviceRecords.end() ? nullptr : found->second.get();
    if (record != nullptr && syncType == kSyncBoth && UnchangedInGroupware(*record, table.GetDate(row, cModified))) {
      progress.Step();
      continue;
    }
    differing.push_back(row);
  }

  int fetched = 0;
  for (const int row : differing) {
    if (m_steps.IsCancelRequested()) return 1;
    CGWMessage message;
    if (!table.GetMessage(row, &message)) continue;
    if (++fetched % kTrimEvery == 0) malloc_trim(0);
    // What the walk item by item read first, so the transfer finds it read.
    message.ReadFlag19();
    message.ReadClassName();
    message.ReadModifyDate();
    message.ReadId();
    message.ReadNumber6();
    CItemRecord* const record = FindDeviceRecordFor(message);
    const int opened = message.ReadFlag31();
    if (!message.CreateKindWrapper(platform::TRUE)) continue;
    if (message.GetCustomNoteKindValue() >= CUSTOM_NOTE_CONTACT) continue;
    message.ReadText17();
    message.GetText45();
    message.GetText5();
    message.ReadDate11();
    progress.Step();
    m_steps.DispatchMessages();
    if (m_steps.IsCancelRequested()) return 1;
    // Reading the texts must not leave the item opened.
    message.SetOpenedFlagCache(opened);
    if (TransferItem(message, record) != 0) {
      if (message.ReadFlag31() != opened) Write("the read mark", [&] { return message.SetFlag32(opened); });
      return 1;
    }
  }
  progress.Flush();
  m_steps.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
  if (purgedSince) {
    const unsigned long purged = count - static_cast<unsigned long>(rows);
    Log(CountOf(purged, "item", "items") + " the search found " + (purged == 1 ? "was" : "were") +
            " purged in pdaclient before the synchronization read them: deletions",
        1);
    TakePurgesAtTheDesk(*account, listed);
  }
  return 0;
}

void CMessageSync::TakePurgesAtTheDesk(CGWAccount& account, const std::unordered_set<std::string>& listed) {
  // Which records they were the table cannot say (their rows are gone):
  // a record the search did not list whose item pdaclient no longer has
  // at all was one of them, or was purged earlier; either way it goes, as
  // the next docking's deletions would take it.
  std::vector<std::string> gone;
  for (const auto& [id, record] : m_deviceRecords) {
    if (listed.count(id) != 0 || !DeskWorkAppliesTo(id, *record)) continue;
    CGWMessage message;
    if (FindGroupwareMessage(account, id, message, true) == kNotFound) gone.push_back(id);
  }
  for (const std::string& id : gone) {
    const auto found = m_deviceRecords.find(id);
    if (found != m_deviceRecords.end()) TakeDeletionAtTheDesk(WideToAnsi(found->second->m_strSubject), found->second.get());
  }
}

bool CMessageSync::UnchangedInGroupware(const CItemRecord& record, double modified) const {
  // The item's modified time is the one the record keeps of it: the record
  // was written from it, or compared with it, and nothing changed since.
  return SameGroupwareItem(record, COleDateTime(modified));
}

CItemRecord* CMessageSync::FindDeviceRecordFor(CGWMessage& message) {
  const auto found = m_deviceRecords.find(message.GetId());
  return found == m_deviceRecords.end() ? nullptr : found->second.get();
}

CMessageSync::FoundIn CMessageSync::FindGroupwareMessage(CGWAccount& account, const std::string& id,
                                                         CGWMessage& holder, bool alsoFolders) {
  if (id.empty()) return kNotFound;
  if (account.GetAllMessages() == nullptr) account.CreateAllMessages();
  if (account.GetMessageById(id, &holder)) {
    // The item must be the one asked for, never another one the client
    // resolved the text to.
    return holder.ReadId() == id ? kInAccount : kNotFound;
  }
  if (!alsoFolders || holder.HasInterface()) return kNotFound;
  for (auto& [folderId, folder] : m_accountFolders) {
    if (!folder->GetMessages() || folder->GetMessageCollection() == nullptr) continue;
    if (folder->GetMessageCollection()->GetItemById(id, &holder, platform::TRUE)) {
      return holder.ReadId() == id ? kInSharedFolder : kNotFound;
    }
    if (holder.HasInterface()) return kNotFound;
  }
  return kNotFound;
}

std::string CMessageSync::GetFolderKey(CGWMessage& message) {
  if (!message.GetFolders() || message.GetHoldingFolders() == nullptr) return std::string();
  CGWFolders& folders = *message.GetHoldingFolders();
  if (folders.GetCount() < 1) return std::string();
  // Only the folder's id is wanted: the folder is not loaded whole.
  CGWFolder folder;
  if (!folders.GetItem(1, &folder, platform::FALSE)) return std::string();
  const std::string id = folder.ReadFolderId();
  const std::string head = id.substr(0, id.find('.'));
  if (platform::EqualsNoCase(head, "A") || platform::EqualsNoCase(head, "19")) {
    const std::string mailbox = SpecialFolderId(FOLDER_TYPE_MAILBOX);
    if (!mailbox.empty()) return mailbox;
  }
  return id;
}
