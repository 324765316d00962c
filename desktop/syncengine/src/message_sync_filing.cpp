// CMessageSync, where each record is filed on the handheld: under a folder
// that the handheld's tree holds and its client shows. A record under a key
// the tree lacks shows in no folder of the client, while the Today screen
// counts it; so an item goes under its own folder, which the tree is given
// where the search covers it (the whole account without a folder list, the
// chosen folders with one: the Checklist among them), or it is left out and
// the run says so.

#include <optional>
#include <string>
#include <vector>

#include "deskfoundation/text_utils.h"
#include "groupware/gw_account.h"
#include "groupware/gw_message.h"
#include "mailboxdb/folder_list.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "mailboxdb/user_store.h"
#include "syncengine/message_sync.h"
#include "syncengine/run_context.h"
#include "syncengine/sync_engine_app.h"
#include "syncrunner/session_lists.h"

using platform::COleDateTime;
using platform::BYTE;
using platform::DWORD;

namespace {

// The folders the client's tree leaves out, with everything below them:
// its hidden kinds (IsHiddenFolderKind), and a folder of type 3 below
// another.
void readTreeKeys(const CFolderRecord& folder, bool shown, std::unordered_map<std::u16string, bool>& keys) {
  shown = shown && !IsHiddenFolderKind(folder.m_dwType);
  if (!folder.m_strKey.empty()) keys.try_emplace(folder.m_strKey, shown);
  if (const CFolderList* children = folder.GetChildren()) {
    for (const auto& child : *children) readTreeKeys(*child, shown && child->m_dwType != 3, keys);
  }
}

}  // namespace

bool CMessageSync::ShowsFolder(const std::string& key) { return ShowsFolder(AnsiToWide(key)); }

bool CMessageSync::ShowsFolder(const std::u16string& key) {
  if (!m_bTreeFolderKeysRead) {
    m_treeFolderKeys.clear();
    CUserStore* const store = m_run.Database() ? m_run.Database()->GetUserStore() : nullptr;
    if (store != nullptr && store->GetFolderTree() != nullptr) readTreeKeys(*store->GetFolderTree(), true, m_treeFolderKeys);
    m_bTreeFolderKeysRead = true;
  }
  const auto found = m_treeFolderKeys.find(key);
  return found != m_treeFolderKeys.end() && found->second;
}

std::string CMessageSync::HandheldFolderKey(const std::string& groupwareKey, std::string& why) {
  why.clear();
  const std::string key = groupwareKey.empty() ? SpecialFolderId(FOLDER_TYPE_MAILBOX) : groupwareKey;
  if (key.empty()) {
    why = "it is in no folder";
    return std::string();
  }
  if (IsFolderLeftOut(key)) {
    why = "its folder is not on the handheld";
    return std::string();
  }
  if (ShowsFolder(key)) return key;
  const auto kindNotShown = [&why] {
    why = "its folder is of a kind the handheld does not show";
    return std::string();
  };
  if (m_treeFolderKeys.count(AnsiToWide(key)) != 0) return kindNotShown();
  AccountFolder folder;
  if (!FindAccountFolder(key, folder)) {
    why = "its folder is not one of this account's folders";
    return std::string();
  }
  if (IsHiddenFolderKind(static_cast<DWORD>(folder.type)) || folder.type == static_cast<int>(FOLDER_TYPE_TRASH)) {
    return kindNotShown();
  }
  if (!chosen(key)) {
    why = "its folder \"" + folder.name + "\" is not among the folders chosen for the handheld";
    return std::string();
  }
  // The folder goes to the handheld (with the folders above it that the
  // tree lacks); one the tree cannot take is left out with its items.
  std::string addWhy;
  if (AddDeviceFolder(folder.name, folder.type, key, folder.parentId, 0, addWhy) != 0) {
    LeaveOutFolder(key, folder.name, addWhy);
    why = "its folder is not on the handheld";
    return std::string();
  }
  m_bTreeFolderKeysRead = false;
  return ShowsFolder(key) ? key : kindNotShown();
}

bool CMessageSync::chosen(const std::string& key) const {
  if (SearchesWholeAccount()) return true;
  const FolderEntry* const entry = m_folderEntries.Find(key);
  return entry != nullptr && entry->m_nSelected != 0;
}

bool CMessageSync::IsTrashFolder(const std::string& groupwareKey) {
  AccountFolder folder;
  return !groupwareKey.empty() && FindAccountFolder(groupwareKey, folder) &&
         folder.type == static_cast<int>(FOLDER_TYPE_TRASH);
}

std::optional<std::string> CMessageSync::FolderNotChosen(const std::string& groupwareKey) {
  AccountFolder folder;
  if (groupwareKey.empty() || chosen(groupwareKey) || !FindAccountFolder(groupwareKey, folder) ||
      IsHiddenFolderKind(static_cast<DWORD>(folder.type)) || folder.type == static_cast<int>(FOLDER_TYPE_TRASH)) {
    return std::nullopt;
  }
  return folder.name;
}

void CMessageSync::TakeDeletionAtTheDesk(const std::string& subject, CItemRecord* record) {
  if (record == nullptr) {
    Log("Deleted in pdaclient during the synchronization, not brought: " + QuotedName(subject), 3);
    return;
  }
  Log("Deleted in pdaclient during the synchronization, removed from the handheld: " + QuotedName(subject), 3);
  DeleteDeviceRecord(*record);  // frees the record
}

bool CMessageSync::TakeFilingAtTheDesk(const std::string& groupwareKey, const std::string& subject,
                                        CItemRecord* record) {
  if (IsTrashFolder(groupwareKey)) {
    TakeDeletionAtTheDesk(subject, record);
    return true;
  }
  const std::optional<std::string> folder = FolderNotChosen(groupwareKey);
  if (!folder) return false;
  const std::string line = "Filed in pdaclient into \"" + *folder + "\", a folder not chosen for the handheld, ";
  if (record == nullptr) {
    Log(line + "not brought: " + QuotedName(subject), 3);
    return true;
  }
  Log(line + "removed from the handheld: " + QuotedName(subject), 3);
  DeleteDeviceRecord(*record);  // frees the record
  return true;
}

bool CMessageSync::DeskWorkAppliesTo(const std::string& id, const CItemRecord& record) const {
  return !IsLocalItemId(id) && !IsKeptPending(id) && !record.IsDeleted();
}

void CMessageSync::NoteChangedAtTheDesk(const std::string& id, const CItemRecord& record, double modified) {
  // Only with a folder list (without one the search covers every folder),
  // and only for a record that keeps its mark of the item: a mail received
  // and a mail the handheld sent (the record is the sent item) alike.
  if (SearchesWholeAccount() || record.m_dwGroupwareMark == 0 || IsLocalItemId(id) ||
      SameGroupwareItem(record, COleDateTime(modified))) {
    return;
  }
  m_changedAtDesk.insert(id);
}

BYTE CMessageSync::FileWhatThePersonFiledAway() {
  CGWAccount* const account = Account();
  std::vector<std::string> ids(m_changedAtDesk.begin(), m_changedAtDesk.end());
  m_changedAtDesk.clear();
  for (const std::string& id : ids) {
    if (m_steps.IsCancelRequested()) return 1;
    const auto found = m_deviceRecords.find(id);
    if (account == nullptr || found == m_deviceRecords.end() || !DeskWorkAppliesTo(id, *found->second)) continue;
    CGWMessage message;
    if (FindGroupwareMessage(*account, id, message, false) != kInAccount) continue;
    // Filed: the item lies elsewhere than its record. (A record a folder
    // list leaves where it is, a sent mail in Sent Items that is not chosen
    // among them, is no filing of the person's.)
    const std::string folder = GetFolderKey(message);
    if (folder == WideToAnsi(found->second->m_strFolderKey)) continue;
    TakeFilingAtTheDesk(folder, WideToAnsi(found->second->m_strSubject), found->second.get());
  }
  return 0;
}

BYTE CMessageSync::FileRecordsWhereTheHandheldShowsThem() {
  CMessageStore* const store = m_run.Database() ? m_run.Database()->GetMessageStore() : nullptr;
  CPrimaryIndex* const primary = m_run.Database() ? m_run.Database()->GetPrimaryIndex() : nullptr;
  if (store == nullptr || primary == nullptr) return 1;
  if (FileWhatThePersonFiledAway() != 0) return 1;
  CGWAccount* const account = Account();
  // Mails written on the handheld that an earlier build sent and left in
  // the Mailbox: filed as every sent mail is (where pdaclient filed it),
  // unless a change of the handheld's waits in the record.
  const std::string mailbox = SpecialFolderId(FOLDER_TYPE_MAILBOX);
  std::vector<std::string> sentIds;
  for (const auto& [id, record] : m_deviceRecords) {
    if (!IsLocalItemId(id) && (record->m_dwStatus & ITEM_STATUS_MADE_ON_HANDHELD) != 0 &&
        record->m_dwBoxType == ITEM_BOX_SENT && !mailbox.empty() && WideToAnsi(record->m_strFolderKey) == mailbox &&
        !record->IsDeleted()) {
      sentIds.push_back(id);
    }
  }
  for (const std::string& id : sentIds) {
    if (m_steps.IsCancelRequested()) return 1;
    const auto found = m_deviceRecords.find(id);
    if (found == m_deviceRecords.end()) continue;
    CItemRecord& record = *found->second;
    CGWMessage sent;
    if (account == nullptr || record.ChangedSinceSynchronized() || IsKeptPending(id) ||
        FindGroupwareMessage(*account, id, sent, false) != kInAccount) {
      continue;
    }
    sent.ReadNumber6();
    if (!ItemWentOut(sent.GetBoxType()) || GetFolderKey(sent) == mailbox) continue;
    Log("Filed as every sent mail is: " + WideToAnsi(record.m_strSubject), 1);
    if (TakeSentItem(record, id, sent) != 0) return 1;
  }

  std::vector<std::string> ids;
  ids.reserve(m_deviceRecords.size());
  for (const auto& [id, record] : m_deviceRecords) {
    if (!IsLocalItemId(id) && !record->IsDeleted() &&
        !ShowsFolder(record->m_strFolderKey)) {
      ids.push_back(id);
    }
  }
  for (const std::string& id : ids) {
    if (m_steps.IsCancelRequested()) return 1;
    const auto found = m_deviceRecords.find(id);
    if (found == m_deviceRecords.end()) continue;
    CItemRecord& record = *found->second;
    const std::string subject = WideToAnsi(record.m_strSubject);
    // Under the folder its item is in now. An item that is gone is no
    // matter of this step: its record goes with it at the next docking.
    CGWMessage message;
    if (account == nullptr || FindGroupwareMessage(*account, id, message, true) == kNotFound) continue;
    std::string why;
    const std::string groupwareKey = GetFolderKey(message);
    const std::string key = HandheldFolderKey(groupwareKey, why);
    if (!key.empty()) {
      // Stored again whole (the key is a text of the record), keeping its
      // marks: a change it holds is still one.
      const DWORD old = record.m_dwPosition;
      record.m_strFolderKey = AnsiToWide(key);
      const COleDateTime modified = record.m_dtModified ? *record.m_dtModified : COleDateTime::GetCurrentTime();
      if (store->Append(&record, 1, &modified) < 0) {
        Log("Error: Unable to write record to PDA: " + subject, 3);
        return 1;
      }
      primary->DeleteByPosition(old);
      Log("Filed under a folder the handheld shows: " + subject, 1);
      continue;
    }
    // Nowhere the handheld shows it: off the handheld, unless it holds a
    // change for the groupware.
    if (record.ChangedSinceSynchronized() || IsKeptPending(id)) {
      Log("Kept for its change, under a folder the handheld does not show: " + subject + " - " + why, 1);
      continue;
    }
    if (IsTrashFolder(groupwareKey)) {
      TakeDeletionAtTheDesk(subject, &record);
      continue;
    }
    Log("Error: Unable to keep the record on the handheld: " + subject + " - left out: " + why, 1);
    LeaveOut("\"" + subject + "\"", why);
    DeleteDeviceRecord(record);
  }
  return 0;
}
