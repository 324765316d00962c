// CMessageSync: its containers, the handheld side of the merge (identity,
// folders, reading the handheld records, deciding per record) and the
// removal of old records. The groupware side is in message_sync_groupware.cpp,
// the transfer of single items in message_sync_transfer.cpp.

#include "syncengine/fault_points.h"
#include "syncengine/message_sync.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

#include "deskfoundation/date_format.h"
#include "deskfoundation/language.h"
#include "deskfoundation/text_utils.h"
#include "groupware/gw_account.h"
#include "groupware/gw_contents_table.h"
#include "groupware/gw_query.h"
#include "groupware/gw_address.h"
#include "groupware/gw_folder.h"
#include "groupware/gw_message.h"
#include "groupware/gw_session.h"
#include "groupware/gw_trash.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/folder_list.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "mailboxdb/user_store.h"
#include "platform/text.h"
#include "syncengine/sync_engine_app.h"
#include "syncrunner/session_lists.h"
#include "syncrunner/sync_session.h"

using platform::BYTE;
using platform::COleDateTime;
using platform::DWORD;

namespace {

constexpr size_t kDashLineLength = 76;
// Every map of item ids is sized for mailboxes of tens of thousands of items.
constexpr size_t kMapBuckets = 38393;



}  // namespace

// ---- The folder-entry map ---------------------------------------------------------

FolderEntry* CMessageSync::FolderEntryMap::Find(const std::string& id) const {
  const auto found = index.find(id);
  return found == index.end() ? nullptr : entries[found->second].get();
}

void CMessageSync::FolderEntryMap::Put(const std::string& id, std::unique_ptr<FolderEntry> entry) {
  const auto found = index.find(id);
  if (found != index.end()) {
    entries[found->second] = std::move(entry);
    return;
  }
  index.emplace(id, entries.size());
  entries.push_back(std::move(entry));
}

void CMessageSync::FolderEntryMap::clear() {
  entries.clear();
  index.clear();
}

// ---- Life ---------------------------------------------------------------------------

CMessageSync::CMessageSync(EngineRunContext& run) : m_run(run), m_steps(run.Steps()) {
  m_deviceRecords.reserve(kMapBuckets);
  m_newRecords.reserve(kMapBuckets);
  m_folderEntries.index.reserve(kMapBuckets);
  m_accountFolders.reserve(kMapBuckets);
  m_deviceFolders.reserve(kMapBuckets);
}

CMessageSync::~CMessageSync() {
  m_deviceRecords.clear();
  m_newRecords.clear();
  m_folderEntries.clear();
  m_accountFolders.clear();
  m_deviceFolders.clear();
  m_pendingAlarms.clear();
}

void CMessageSync::ReleaseRecords() {
  m_deviceRecords.clear();
  m_newRecords.clear();
  m_pendingAlarms.clear();
  m_keyed.clear();
  m_earlierItems.clear();
}

// ---- What the steps share ---------------------------------------------------------

SyncSession& CMessageSync::Session() const { return *m_run.Session(); }

CGWAccount* CMessageSync::Account() const {
  return m_run.Account();
}

CGWFolder* CMessageSync::SpecialFolder(int type) const {
  CGWAccount* const account = Account();
  if (account == nullptr) return nullptr;
  if (type == static_cast<int>(FOLDER_TYPE_ROOT)) return account->GetRootFolder();
  account->GetSpecialFolder(type);
  return account->GetFolderOfType(type);
}

std::string CMessageSync::SpecialFolderId(int type) const {
  CGWFolder* const folder = SpecialFolder(type);
  return folder != nullptr ? folder->GetFolderId() : std::string();
}

void CMessageSync::Log(const std::string& text, int indent) { m_steps.LogStep(text, indent); }

void CMessageSync::LogBanner(const std::string& title) {
  const std::string dashes(kDashLineLength, '-');
  // An empty line is written as one blank: the log callback drops empty texts.
  Log(" ", 0);
  Log(dashes, 0);
  Log(title, 0);
  Log(dashes, 0);
  Log(" ", 0);
}

CFolderRecord* CMessageSync::FindDeviceFolder(const std::string& key) const {
  const auto found = m_deviceFolders.find(key);
  return found == m_deviceFolders.end() ? nullptr : found->second;
}

// ---- Identity -----------------------------------------------------------------------

BYTE CMessageSync::Prepare() {
  CGWAccount* const account = Account();
  CUserStore* const store = m_run.Database() ? m_run.Database()->GetUserStore() : nullptr;
  if (account == nullptr || store == nullptr) return 1;
  const CGWAddress* const owner = account->GetOwnerAddress();
  const std::string name = owner != nullptr ? owner->GetDisplayName() : std::string();
  const std::string address = owner != nullptr ? owner->GetEmailAddress() : std::string();
  store->LoadOrCreateIdentityList(name, address);
  return 0;
}

// ---- Folders ------------------------------------------------------------------------

namespace {

void collectPreOrder(CFolderRecord& folder, std::vector<CFolderRecord*>& out) {
  out.push_back(&folder);
  if (CFolderList* children = folder.GetChildren()) {
    for (const auto& child : *children) collectPreOrder(*child, out);
  }
}

// Gives the children of a folder whose key changed their new parent key.
void renameParentKeys(CFolderRecord& folder, const std::u16string& oldKey) {
  if (CFolderList* children = folder.GetChildren()) {
    for (const auto& child : *children) {
      if (child->m_strParentKey == oldKey) child->m_strParentKey = folder.m_strKey;
    }
  }
}

// The settings record's slots that name a folder by its key: the client
// finds its root, start, Trash, Mailbox, Sent Items and Calendar folders
// through them.
constexpr int kFolderKeySlots[] = {USER_TEXT_ROOT_KEY,    USER_TEXT_CURRENT_KEY, USER_TEXT_TRASH_KEY,
                                   USER_TEXT_MAILBOX_KEY, USER_TEXT_SENT_KEY,    USER_TEXT_CALENDAR_KEY};

// A folder whose key changed takes every mark of the settings record along.
void followFolderKey(CDeviceUserRecord* settings, const std::u16string& oldKey, const std::u16string& newKey) {
  if (settings == nullptr || oldKey.empty() || oldKey == newKey) return;
  for (const int slot : kFolderKeySlots) {
    if (settings->GetText(slot) == oldKey) settings->SetText(newKey, slot);
  }
}

}  // namespace

void CMessageSync::LinkParentKeys(CFolderRecord& folder) {
  m_deviceFolders[WideToAnsi(folder.m_strKey)] = &folder;
  Log(WideToAnsi(folder.m_strName), 1);
  if (CFolderList* children = folder.GetChildren()) {
    for (const auto& child : *children) {
      child->m_pParent = &folder;
      child->m_strParentKey = folder.m_strKey;
      LinkParentKeys(*child);
    }
  }
}

void CMessageSync::MapFolderTree(CFolderRecord& folder) {
  // A system folder takes the id of the account's special folder of its type
  // as its key; the keys of the mailbox, root and sent items folders are
  // recorded in the settings record too.
  CDeviceUserRecord* const settings = m_run.Database()->GetSettings();
  const std::string oldKey = WideToAnsi(folder.m_strKey);
  m_deviceFolders.erase(oldKey);
  const std::string id = SpecialFolderId(static_cast<int>(folder.m_dwType));
  if (id.empty()) return;
  const std::u16string oldWide = folder.m_strKey;
  folder.m_strKey = AnsiToWide(id);
  m_deviceFolders[id] = &folder;
  renameParentKeys(folder, oldWide);
  followFolderKey(settings, oldWide, folder.m_strKey);
  if (settings == nullptr) return;
  switch (folder.m_dwType) {
    case FOLDER_TYPE_MAILBOX: settings->SetTextAnsi(id, USER_TEXT_MAILBOX_KEY); break;
    case FOLDER_TYPE_ROOT: settings->SetTextAnsi(id, USER_TEXT_ROOT_KEY); break;
    case FOLDER_TYPE_SENT_ITEMS: settings->SetTextAnsi(id, USER_TEXT_SENT_KEY); break;
    default: break;
  }
}

namespace {

// What is wrong with a damaged tree, in a person's words.
std::string folderDamageText(const FolderTreeCheck& check) {
  const CFolderRecord* const folder = check.folder;
  const std::string name = folder != nullptr ? CMessageSync::QuotedName(WideToAnsi(folder->m_strName)) : "";
  const std::string type = folder != nullptr ? std::to_string(folder->m_dwType) : "";
  switch (check.damage) {
    case FolderDamage::None: return std::string();
    case FolderDamage::RootNotRoot: return "its top folder " + name + " is not a root folder";
    case FolderDamage::KindOutOfRange: return "the folder " + name + " is of kind " + type + ", which no folder has";
    case FolderDamage::FlagsInconsistent: return "the folder " + name + " carries flags no folder has";
    case FolderDamage::SystemKind:
      return "the system folder " + name + " is of kind " + type + ", which no system folder below the root has";
    case FolderDamage::NoKey: return "the folder " + name + " has no key";
    case FolderDamage::KeyTwice: return "two folders have the key of the folder " + name;
    case FolderDamage::NoSuchParent: return "the parent of the folder " + name + " is no folder of the handheld";
    case FolderDamage::ParentLoop: return "the folders above the folder " + name + " lead round in a loop";
  }
  return std::string();
}

// The settings' keys of the special folders, each with the kind of folder it
// names (the client finds these folders by them).
struct SpecialFolderSlot {
  int slot;
  DWORD type;
  const char* name;
};
constexpr SpecialFolderSlot kSpecialFolderSlots[] = {
    {USER_TEXT_ROOT_KEY, FOLDER_TYPE_ROOT, "top folder"}, {USER_TEXT_MAILBOX_KEY, FOLDER_TYPE_MAILBOX, "Mailbox"},
    {USER_TEXT_SENT_KEY, FOLDER_TYPE_SENT_ITEMS, "Sent Items"}, {USER_TEXT_TRASH_KEY, FOLDER_TYPE_TRASH, "Trash"},
    {USER_TEXT_CALENDAR_KEY, FOLDER_TYPE_CALENDAR, "Calendar"}};

const CFolderRecord* findFolder(const CFolderRecord& folder, const std::function<bool(const CFolderRecord&)>& is) {
  if (is(folder)) return &folder;
  if (const CFolderList* children = folder.GetChildren()) {
    for (const auto& child : *children) {
      if (const CFolderRecord* found = findFolder(*child, is)) return found;
    }
  }
  return nullptr;
}

}  // namespace

void CMessageSync::TakeSpecialFolderKeysAgain(const CFolderRecord& root) {
  CDeviceUserRecord* const settings = m_run.Database() ? m_run.Database()->GetSettings() : nullptr;
  if (settings == nullptr) return;
  for (const SpecialFolderSlot& special : kSpecialFolderSlots) {
    const std::u16string key = settings->GetText(special.slot);
    if (!key.empty() && findFolder(root, [&](const CFolderRecord& f) { return f.m_strKey == key; }) != nullptr) {
      continue;
    }
    // The tree's system folder of its kind: its key is pdaclient's (or is
    // mapped onto pdaclient's below, and the settings follow it). A tree
    // without one (a handheld that does not carry its Sent Items) keeps the
    // key as it is.
    const CFolderRecord* const folder = findFolder(root, [&](const CFolderRecord& f) {
      return f.m_dwSystem != 0 && (f.m_dwType == special.type ||
                                   (special.type == FOLDER_TYPE_TRASH && f.m_dwType == FOLDER_TYPE_TRASH_DESKTOP));
    });
    if (folder == nullptr || folder->m_strKey.empty()) continue;
    const std::string why = key.empty() ? "its key is empty" : "its key \"" + WideToAnsi(key) + "\" names no folder";
    settings->SetText(folder->m_strKey, special.slot);
    Log(std::string("The handheld's settings named no folder as its ") + special.name + " (" + why + "): the " +
            special.name + " folder's key is taken again from pdaclient",
        1);
  }
}

BYTE CMessageSync::ReadDeviceFolderTree(CUserStore& store) {
  // The stored tree, or the default tree of a new database.
  std::string damage;
  if (store.CreateDefaultFolders() != 0 || store.GetFolderTree() == nullptr) {
    damage = "its folder records cannot be read";
  } else {
    damage = folderDamageText(CheckFolderTree(*store.GetFolderTree()));
  }
  if (damage.empty()) {
    // A special folder's key that names no folder (a block of the settings
    // zeroed) is taken again, as a damaged tree's folders are.
    TakeSpecialFolderKeysAgain(*store.GetFolderTree());
    return 0;
  }
  // A bad sector or a write cut short on the handheld. Its folders are
  // pdaclient's: the default tree is mapped onto the account's special
  // folders as at a first docking, and the user folders come back from
  // pdaclient below (the chosen ones, and each one a record is filed in).
  Log("Error: The handheld's folder records are damaged (" + damage +
          "): its folders are taken again from pdaclient",
      1);
  if (store.MakeDefaultFolders() != 0 || store.GetFolderTree() == nullptr) {
    Log("Error: Unable to read the handheld folders", 1);
    return 1;
  }
  // The damage may lie in the block's frame too (its length says where the
  // next block lies): the file's blocks are written anew behind its
  // settings, so the tree written at the end of the run lands whole.
  if (const int rewritten = store.RewriteBlocks(); rewritten != 0) {
    Log("Error: Unable to write the handheld's folder records anew (" + std::to_string(rewritten) + ")", 1);
    return 1;
  }
  return 0;
}

BYTE CMessageSync::GetDeviceFolders() {
  CGWAccount* const account = Account();
  CUserStore* const store = m_run.Database() ? m_run.Database()->GetUserStore() : nullptr;
  if (account == nullptr || store == nullptr) return 1;
  LogBanner("Get Device Folders");

  if (ReadDeviceFolderTree(*store) != 0) return 1;
  CFolderRecord& root = *store->GetFolderTree();
  root.m_pParent = nullptr;
  m_deviceFolders.clear();
  m_removedFolderKeys.clear();
  m_removedFolders.clear();
  m_bTreeFolderKeysRead = false;
  LinkParentKeys(root);

  std::vector<CFolderRecord*> folders;
  collectPreOrder(root, folders);

  // Names and parents of user folders follow the groupware.
  for (CFolderRecord* folder : folders) {
    if (folder->m_dwSystem != 0) continue;
    const FolderEntry* entry = m_folderEntries.Find(WideToAnsi(folder->m_strKey));
    if (entry == nullptr) continue;
    const std::u16string name = StorableFolderName(AnsiToWide(entry->m_strName));
    if (!name.empty() && name != folder->m_strName) folder->m_strName = name;
    if (folder->m_pParent != nullptr && !platform::EqualsNoCase(entry->m_strParentId, WideToAnsi(folder->m_strParentKey))) {
      folder->m_strParentKey = AnsiToWide(entry->m_strParentId);
    }
  }

  // The system folders take the ids of the account's special folders. A
  // root that carries a groupware id already was mapped at an earlier run.
  for (CFolderRecord* folder : folders) {
    if (folder->m_dwSystem == 0) continue;
    if (folder->m_dwType == FOLDER_TYPE_ROOT && folder->m_strKey != u"ZV1") break;
    MapFolderTree(*folder);
  }
  if (CDeviceUserRecord* settings = m_run.Database()->GetSettings()) {
    const std::string mailboxKey = WideToAnsi(settings->GetText(USER_TEXT_MAILBOX_KEY));
    const std::string mailboxId = SpecialFolderId(FOLDER_TYPE_MAILBOX);
    CFolderRecord* const mailbox = FindDeviceFolder(mailboxKey);
    if (mailbox != nullptr && !mailboxId.empty() && mailboxKey != mailboxId) {
      const std::u16string oldWide = mailbox->m_strKey;
      m_deviceFolders.erase(mailboxKey);
      mailbox->m_strKey = AnsiToWide(mailboxId);
      m_deviceFolders[mailboxId] = mailbox;
      renameParentKeys(*mailbox, oldWide);
      followFolderKey(settings, oldWide, mailbox->m_strKey);
      settings->SetTextAnsi(mailboxId, USER_TEXT_MAILBOX_KEY);
    }
  }

  // The folders pdaclient no longer has leave the handheld first: the room
  // they leave takes a folder that was left out before.
  RemoveFoldersGoneFromGroupware(folders);

  // The chosen groupware folders that the handheld lacks: user folders and
  // the special ones no tree is made with (IsFolderKindOfEveryTree). One the
  // tree cannot take is left out; the rest of the tree is still written.
  for (const auto& entry : m_folderEntries.entries) {
    const auto type = static_cast<DWORD>(entry->m_nType);
    const bool added = type == FOLDER_TYPE_USER || (IsSpecialFolderKind(type) && !IsFolderKindOfEveryTree(type));
    if (entry->m_nType < 0 || !added) continue;
    if (entry->m_strFolderId.empty() || FindDeviceFolder(entry->m_strFolderId) != nullptr) continue;
    std::string why;
    if (AddDeviceFolder(entry->m_strName, entry->m_nType, entry->m_strFolderId, entry->m_strParentId, 0, why) != 0) {
      LeaveOutFolder(entry->m_strFolderId, entry->m_strName, why);
    }
  }
  return 0;
}

bool CMessageSync::FindAccountFolder(const std::string& id, AccountFolder& folder) {
  CGWAccount* const account = Account();
  if (account == nullptr || id.empty()) return false;
  account->GetFolders();
  CGWFolders* const folders = account->GetFolderCollection();
  CGWFolder found;
  if (folders == nullptr || !folders->GetItemByName(id, &found, platform::TRUE)) return false;
  folder.name = found.GetName();
  folder.type = found.GetType();
  folder.parentId.clear();
  if (found.GetParent(account) && found.GetParentFolder() != nullptr) {
    folder.parentId = found.GetParentFolder()->GetFolderId();
  }
  return true;
}

int CMessageSync::AddDeviceFolder(const std::string& name, int type, const std::string& id,
                                  const std::string& parentId, int depth, std::string& why) {
  if (id.empty()) {
    why = "it has no id";
    return 1;
  }
  if (depth > FOLDER_MAX_DEPTH) {
    why = "its parent folders lie too deep";
    return 1;
  }
  CFolderRecord* parent = FindDeviceFolder(parentId);
  if (parent == nullptr && IsFolderLeftOut(parentId)) {
    why = "its parent folder was left out";
    return 1;
  }
  if (parent == nullptr) {
    // The parent comes first, from the account's folders.
    why = "its parent folder is not in pdaclient";
    AccountFolder gwParent;
    if (parentId.empty() || !FindAccountFolder(parentId, gwParent)) return 1;
    std::string parentWhy;
    if (AddDeviceFolder(gwParent.name, gwParent.type, parentId, gwParent.parentId, depth + 1, parentWhy) != 0) {
      LeaveOutFolder(parentId, gwParent.name, parentWhy);
      why = "its parent folder was left out";
      return 1;
    }
    parent = FindDeviceFolder(parentId);
    if (parent == nullptr) return 1;
  }
  // What a stored tree can hold: 255 children a folder, FOLDER_MAX_DEPTH
  // levels, keys of 255 units. The name is cut to fit.
  if (parent->GetChildCount() >= FOLDER_MAX_CHILDREN) {
    why = "its parent folder \"" + WideToAnsi(parent->m_strName) + "\" holds 255 folders already, as many as the handheld keeps";
    return 1;
  }
  if (parent->Depth() + 1 > FOLDER_MAX_DEPTH) {
    why = "it lies deeper than the handheld's folders go";
    return 1;
  }
  const std::u16string key = AnsiToWide(id);
  if (key.size() > platform::kMaxText8Units || parent->m_strKey.size() > platform::kMaxText8Units) {
    why = "its id is longer than the handheld keeps";
    return 1;
  }
  try {
    auto folder = std::make_unique<CFolderRecord>(StorableFolderName(AnsiToWide(name)), static_cast<DWORD>(type),
                                                  0, key, parent);
    CFolderRecord* const added = folder.get();
    if (parent->AddChild(std::move(folder)) != 0) {
      why = "no memory";
      return 1;
    }
    m_deviceFolders[id] = added;
    m_steps.NoteDeskMoved();
    Log(name, 1);
  } catch (const std::bad_alloc&) {
    why = "no memory";
    return 1;
  }
  return 0;
}

// ---- What the handheld cannot hold ------------------------------------------------

void CMessageSync::LeaveOut(const std::string& what, const std::string& why) {
  m_leftOut.push_back(what + ": " + why);
}

void CMessageSync::LeaveOutFolder(const std::string& id, const std::string& name, const std::string& why) {
  if (!m_leftOutFolders.insert(id).second) return;
  Log("Error: Unable to add the folder to the handheld: " + name + " - left out: " + why, 1);
  LeaveOut("the folder " + QuotedName(name), why);
}

std::string CMessageSync::QuotedName(const std::string& name) {
  // A subject may run to tens of thousands of characters; the line names it.
  constexpr size_t kShownBytes = 120;
  if (name.size() <= kShownBytes) return "\"" + name + "\"";
  return "\"" + name.substr(0, platform::Utf8PrefixLength(name, kShownBytes)) + "...\"";
}

std::string CMessageSync::LeftOutSummary() const {
  if (m_leftOut.empty()) return std::string();
  return "Completed, " + std::to_string(m_leftOut.size()) + " left out";
}

std::string CMessageSync::LeftOutText(size_t room) const {
  if (m_leftOut.empty()) return std::string();
  const auto more = [](size_t count) {
    return "\nand " + std::to_string(count) + " more (the synchronization's log names each)";
  };
  std::string text = LeftOutSummary();
  for (size_t i = 0; i < m_leftOut.size(); ++i) {
    const size_t after = m_leftOut.size() - i - 1;
    const std::string line = "\n" + m_leftOut[i];
    // Each line goes in only while the count of the rest still fits after it.
    if (text.size() + line.size() + (after == 0 ? 0 : more(after).size()) > room) {
      text += more(m_leftOut.size() - i);
      break;
    }
    text += line;
  }
  return text;
}

// ---- Folders pdaclient no longer has ----------------------------------------------

void CMessageSync::RemoveFoldersGoneFromGroupware(const std::vector<CFolderRecord*>& folders) {
  CGWAccount* const account = Account();
  if (account == nullptr) return;
  account->GetFolders();
  CGWFolders* const collection = account->GetFolderCollection();
  // Only an answer from pdaclient takes a folder off the handheld: the
  // account's root is always among its folders, so a collection that does
  // not find it cannot tell what is gone.
  const std::string rootId = SpecialFolderId(FOLDER_TYPE_ROOT);
  CGWFolder probe;
  if (collection == nullptr || rootId.empty() || !collection->GetItemByName(rootId, &probe, platform::FALSE)) {
    Log("pdaclient's folders cannot be read: no handheld folder is removed in this synchronization", 1);
    return;
  }
  CDeviceUserRecord* const settings = m_run.Database()->GetSettings();
  const std::u16string mailboxKey = AnsiToWide(SpecialFolderId(FOLDER_TYPE_MAILBOX));
  for (CFolderRecord* folder : folders) {
    // System folders are the account's own; every other one the engine made
    // for a groupware folder, under its id.
    if (folder->m_dwSystem != 0 || folder->m_pParent == nullptr) continue;
    const std::string key = WideToAnsi(folder->m_strKey);
    if (key.empty() || IsLocalItemId(key) || m_removedFolderKeys.count(key) != 0) continue;
    if (m_folderEntries.Find(key) != nullptr || m_accountFolders.count(key) != 0) continue;
    CGWFolder found;
    if (collection->GetItemByName(key, &found, platform::FALSE)) continue;
    CFolderRecord* const parent = folder->m_pParent;
    CFolderList* const siblings = parent->GetChildren();
    std::unique_ptr<CFolderRecord> taken = siblings != nullptr ? siblings->Remove(folder) : nullptr;
    if (!taken) continue;
    const size_t index = m_removedFolders.size();
    std::vector<CFolderRecord*> subtree;
    collectPreOrder(*taken, subtree);
    for (CFolderRecord* gone : subtree) {
      const std::string goneKey = WideToAnsi(gone->m_strKey);
      m_removedFolderKeys[goneKey] = index;
      m_deviceFolders.erase(goneKey);
      // The client opens no folder the handheld lacks.
      if (!mailboxKey.empty()) followFolderKey(settings, gone->m_strKey, mailboxKey);
    }
    m_steps.NoteDeskMoved();
    Log("Folder removed from the handheld, as pdaclient no longer has it: " + WideToAnsi(folder->m_strName), 1);
    m_removedFolders.push_back(RemovedFolder{std::move(taken), parent});
  }
}

bool CMessageSync::PutBackRemovedFolder(size_t index) {
  RemovedFolder& removed = m_removedFolders[index];
  if (!removed.folder) return true;
  if (removed.parent->GetChildCount() >= FOLDER_MAX_CHILDREN) return false;
  CFolderRecord* const folder = removed.folder.get();
  if (removed.parent->AddChild(std::move(removed.folder)) != 0) return false;
  std::vector<CFolderRecord*> subtree;
  collectPreOrder(*folder, subtree);
  for (CFolderRecord* back : subtree) {
    const std::string key = WideToAnsi(back->m_strKey);
    m_removedFolderKeys.erase(key);
    m_deviceFolders[key] = back;
  }
  return true;
}

// ---- Handheld records -------------------------------------------------------------

BYTE CMessageSync::GetDeviceMessages(DWORD recordCount) {
  m_deviceRecords.clear();
  m_renamedByMark.clear();
  LogBanner("Get Device Messages");
  char line[64];
  std::snprintf(line, sizeof line, "Total Records: %lu", static_cast<unsigned long>(recordCount));
  Log(line, 1);
  if (recordCount == 0) return 0;
  CPrimaryIndex* const primary = m_run.Database() ? m_run.Database()->GetPrimaryIndex() : nullptr;
  if (primary == nullptr) return 1;

  m_steps.ShowStepText(LoadAppString(1049));
  m_steps.ReportProgress(WM_SYNC_SHOW_PROGRESS, static_cast<platform::LPARAM>(recordCount));
  const std::string mailboxId = SpecialFolderId(FOLDER_TYPE_MAILBOX);
  const std::string rootId = SpecialFolderId(FOLDER_TYPE_ROOT);
  const std::string cabinetId = SpecialFolderId(FOLDER_TYPE_CABINET);
  const std::string workId = SpecialFolderId(FOLDER_TYPE_WORK_IN_PROGRESS);
  const CDeviceUserRecord* const settings = m_run.Database()->GetSettings();
  BYTE result = 0;
  ProgressSteps progress(m_steps);
  // The default folder keys of a new handheld mean the account's folders.
  const auto takeFolder = [&](CItemRecord& record) {
    const std::string key = WideToAnsi(record.m_strFolderKey);
    if (key.size() < 3 || key.compare(0, 2, "ZV") != 0) return;
    const std::string* replacement = nullptr;
    switch (key[2]) {
      case '1': replacement = &rootId; break;
      case '2': replacement = &mailboxId; break;
      case '5': replacement = &cabinetId; break;
      case '7': replacement = &workId; break;
      default: break;
    }
    if (replacement != nullptr && !replacement->empty()) record.m_strFolderKey = AnsiToWide(*replacement);
  };
  // Records made on the handheld under an id another record holds: records
  // of their own, each given an id of its own once every id is known.
  std::vector<std::pair<DWORD, std::unique_ptr<CItemRecord>>> sharing;
  for (DWORD entry = 0; entry < primary->GetCount(); ++entry) {
    auto record = std::make_unique<CItemRecord>(settings, ITEM_KIND_MAIL, platform::TRUE);
    const int read = primary->ReadItemAt(entry, record.get(), ITEM_IO_WHOLE);
    if (read == -101 || read == -4) continue;  // a deleted entry
    if (read != 0) {
      Log("Error: Unable to read a handheld record", 1);
      result = 1;
      break;
    }
    const std::string id = WideToAnsi(record->m_strItemId);
    if (!id.empty()) Log(id + "  -  " + WideToAnsi(record->m_strSubject), 1);
    // A record an earlier client made has no mark of its own: it is known
    // by one made of what it carries, the same at every docking while it is
    // unchanged, so that what a docking made for it names it whatever the
    // settings file holds by then.
    if (IsLocalItemId(id) && record->LocalIdMark() == 0) record->SetLocalIdMark(MarkOfContent(*record));
    const auto held = id.empty() ? m_deviceRecords.end() : m_deviceRecords.find(id);
    if (!id.empty() && held == m_deviceRecords.end()) {
      takeFolder(*record);
      m_deviceRecords.emplace(id, std::move(record));
    } else if (!id.empty() && IsLocalItemId(id) && held->second->LocalIdMark() != record->LocalIdMark() &&
               std::none_of(sharing.begin(), sharing.end(), [&](const auto& other) {
                 return other.second->m_strItemId == record->m_strItemId &&
                        other.second->LocalIdMark() == record->LocalIdMark();
               })) {
      // A number handed out again (a settings file made anew, or put back
      // from a copy, restarted the counter): two records.
      takeFolder(*record);
      sharing.emplace_back(entry, std::move(record));
    } else if (primary->DeleteEntry(entry) != 0) {
      // A record without an id, or a copy of one under the same id (a
      // groupware item's, or a local record with the same mark): the first
      // wins.
      Log("Skipped", 3);
    }
    progress.Step();
  }
  progress.Flush();
  m_steps.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
  if (result == 0) {
    for (auto& [entry, record] : sharing) {
      if (GiveRecordItsOwnId(entry, std::move(record)) != 0) return 1;
    }
  }
  return result;
}

BYTE CMessageSync::GiveRecordItsOwnId(DWORD entry, std::unique_ptr<CItemRecord> record) {
  CMailboxDatabase* const database = m_run.Database();
  CPrimaryIndex* const primary = database != nullptr ? database->GetPrimaryIndex() : nullptr;
  if (primary == nullptr) return 1;
  const std::string shared = WideToAnsi(record->m_strItemId);
  // The counter stands past every local id of the store (the database's
  // open saw to it); an id taken here already is passed over.
  std::u16string own;
  do {
    own = database->NewLocalItemId();
  } while (!own.empty() && m_deviceRecords.count(WideToAnsi(own)) != 0);
  const std::string subject = WideToAnsi(record->m_strSubject);
  if (own.empty()) {
    Log("Error: Unable to give the handheld's record an id of its own: " + subject, 3);
    return 1;
  }
  record->m_strItemId = own;
  record->ComputeLength();
  // The record keeps its own times: it is the one the person wrote. Stored
  // under its new id before the copy under the shared one goes.
  const std::optional<COleDateTime> modified = record->m_dtModified;
  CMessageStore* const store = database->GetMessageStore();
  if (store == nullptr || store->Append(record.get(), 1, modified ? &*modified : nullptr) < 0 ||
      primary->DeleteEntry(entry) != 0) {
    Log("Error: Unable to give the handheld's record an id of its own: " + subject, 3);
    return 1;
  }
  const std::string id = WideToAnsi(own);
  Log("Two records of the handheld under the id " + shared + " (its counter of new ids handed the id out again): the "
          "later one is a record of its own and takes the id " + id + ": " + subject,
      3);
  m_renamedByMark[record->LocalIdMark()] = id;
  m_deviceRecords.emplace(id, std::move(record));
  m_steps.NoteDeskMoved();
  return 0;
}

DWORD CMessageSync::MarkOfContent(const CItemRecord& record) {
  // FNV-1a over its id, its subject and its created time: the same for the
  // record at every docking until it changes.
  uint32_t hash = 2166136261u;
  const auto add = [&](const void* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      hash ^= static_cast<const uint8_t*>(bytes)[i];
      hash *= 16777619u;
    }
  };
  add(record.m_strItemId.data(), record.m_strItemId.size() * sizeof(char16_t));
  add(record.m_strSubject.data(), record.m_strSubject.size() * sizeof(char16_t));
  const double created = record.m_dtCreated ? record.m_dtCreated->m_dt : 0.0;
  add(&created, sizeof created);
  return hash != 0 ? hash : 1;
}

namespace {

// The ids of a record map in the order of their records in the store, so a
// walk over them never depends on the map while the map changes.
std::vector<std::string> idsInStoreOrder(const std::unordered_map<std::string, std::unique_ptr<CItemRecord>>& map) {
  std::vector<std::pair<DWORD, std::string>> order;
  order.reserve(map.size());
  for (const auto& [id, record] : map) order.emplace_back(record->m_dwPosition, id);
  std::sort(order.begin(), order.end());
  std::vector<std::string> ids;
  ids.reserve(order.size());
  for (auto& [position, id] : order) ids.push_back(std::move(id));
  return ids;
}

}  // namespace

BYTE CMessageSync::UpdateDeviceMessages() {
  LogBanner("Update Device Messages");
  char line[64];
  std::snprintf(line, sizeof line, "Total Records: %lu", static_cast<unsigned long>(m_deviceRecords.size()));
  Log(line, 1);
  m_steps.ShowStepText(LoadAppString(1052));
  m_steps.ReportProgress(WM_SYNC_SHOW_PROGRESS, static_cast<platform::LPARAM>(m_deviceRecords.size()));
  if (CGWAccount* account = Account()) {
    account->Refresh();
    if (account->GetTrash() && account->GetTrashWrapper() != nullptr) account->GetTrashWrapper()->GetEntries();
  }
  const uint8_t syncType = Session().m_nSyncTypeGW;
  // The groupware side once, as a set: which of the records' items are in
  // the account and which in the trash; then what earlier runs left of the
  // items made for the records made on the handheld.
  ReadAccountItems();
  IdentifyMailbox();
  ReadEarlierItems();
  ReachHoldPoint("carrying");
  GroupwareWriteBatch batch(m_run);
  m_pBatch = &batch;
  struct BatchEnd {
    CMessageSync& sync;
    ~BatchEnd() {
      sync.CommitWrites();
      sync.m_pBatch = nullptr;
      sync.m_accountItems.clear();
      sync.m_bAccountItemsRead = false;
    }
  } batchEnd{*this};
  // pdaclient put back from a copy: what it lacks of the handheld's is
  // made again and what it holds older is marked to be carried again,
  // before any record is carried.
  if (TakeUpWhatTheDeskLacks() != 0) {
    m_steps.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
    return 1;
  }
  ProgressSteps progress(m_steps);

  for (const std::string& id : idsInStoreOrder(m_deviceRecords)) {
    if (m_steps.IsCancelRequested()) {
      progress.Flush();
      m_steps.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
      return 1;
    }
    if (!m_batchRecords.empty() && batch.Due(m_batchRecords.size())) CommitWrites();
    const auto found = m_deviceRecords.find(id);
    if (found == m_deviceRecords.end()) continue;
    CItemRecord& record = *found->second;
    const bool local = IsLocalItemId(id);
    const std::string subject = WideToAnsi(record.m_strSubject);
    std::string text = id;
    // A change the groupware did not take stays on the handheld, for the
    // next run.
    const auto keep = [&](BYTE written) {
      if (written == 0) return;
      KeepPending(record);
      text += " - kept for the next synchronization";
    };
    if (record.m_dwStatus & ITEM_STATUS_DELETED_ON_HANDHELD) {
      text += "  (Empty)";
      DeleteInGroupware(record);
      if (IsKeptPending(id)) text += " - kept for the next synchronization";
    } else if (record.m_dwAction != 0 && local) {
      // Deleted on the handheld and waiting in its trash: the deletion
      // reaches the item an earlier run made for the record, as the
      // deletion of any record's item is carried (an update).
      const bool carried = (syncType == kSyncBoth || syncType == kSyncToDesktop) && DeletesItem(record) &&
                           DeleteEarlierItem(record, false);
      text += carried ? "  (Update)" : "  (Skip)";
      if (IsKeptPending(id)) text += " - kept for the next synchronization";
    } else if (syncType == kSyncBoth || syncType == kSyncToDesktop) {
      // Changed on the handheld since the engine last wrote the record
      // (its mark), whatever either clock reads; or held older by a
      // pdaclient put back from a copy than the record's mark says.
      if (!record.ChangedSinceSynchronized() && m_carryAgain.count(id) == 0) {
        text += "  (Not Modified";
        if (!local && IsDeletedInGroupware(record, 0) == 1) {
          text += " - Deleted in GW";
          DeleteDeviceRecord(record);
        }
        text += ")";
      } else if (local) {
        text += "  (New)";
        keep(CreateGroupwareItem(record));
      } else {
        text += "  (Update)";
        m_batchRecords.push_back(id);
        const BYTE written = UpdateGroupwareItem(record);
        keep(written);
        // The change is synchronized (carried, or overtaken by a later one
        // in the groupware): the record gets the engine's mark, unless the
        // update removed it.
        const auto still = m_deviceRecords.find(id);
        if (written == 0 && still != m_deviceRecords.end() && still->second.get() == &record &&
            record.ChangedSinceSynchronized()) {
          WriteSynchronizedMark(record);
        }
      }
    }
    Log(text + "   -  " + subject, 1);
    progress.Step();
  }
  CommitWrites();
  progress.Flush();
  m_steps.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
  if (const std::string line = DeskBackLine(); !line.empty()) Log(line, 1);
  if (!m_keptPending.empty()) Log(KeptPendingLine(), 1);
  return 0;
}

BYTE CMessageSync::SettleRemovedFolders() {
  if (m_removedFolderKeys.empty()) return 0;
  std::set<size_t> stay;
  for (const std::string& id : idsInStoreOrder(m_deviceRecords)) {
    const auto found = m_deviceRecords.find(id);
    if (found == m_deviceRecords.end()) continue;
    CItemRecord& record = *found->second;
    const auto removed = m_removedFolderKeys.find(WideToAnsi(record.m_strFolderKey));
    if (removed == m_removedFolderKeys.end()) continue;
    // A change still to reach pdaclient is not lost with the folder.
    if (IsKeptPending(id) || IsLocalItemId(id)) {
      stay.insert(removed->second);
      continue;
    }
    Log("Removed from the handheld with its folder: " + WideToAnsi(record.m_strSubject), 1);
    DeleteDeviceRecord(record);
  }
  for (const size_t index : stay) {
    const std::string name = WideToAnsi(m_removedFolders[index].folder->m_strName);
    if (PutBackRemovedFolder(index)) {
      m_bTreeFolderKeysRead = false;  // the tree holds the folder again
      Log("Folder kept on the handheld until the changes of its records reach pdaclient: " + name, 1);
    } else {
      Log("Error: No room on the handheld to keep the folder whose records wait for pdaclient: " + name, 1);
    }
  }
  return 0;
}

// ---- What the groupware did not take ----------------------------------------------

void CMessageSync::NoteRefusal(const char* what, bool endsWrites) {
  m_bRefused = m_bRefused || endsWrites;
  // Why, in the post office's own words, when it said.
  const std::string reason = platform::TakeErrorDescription();
  const std::string line = std::string("Error: pdaclient refused to write ") + what + (reason.empty() ? "" : ": " + reason);
  Log(line, 3);
  if (m_strRefusal.empty()) {
    m_strRefusal = line;
    m_strRefusalReason = reason;
  }
}

void CMessageSync::KeepPending(const CItemRecord& record) { m_keptPending.insert(WideToAnsi(record.m_strItemId)); }

void CMessageSync::NoteWritten() { m_steps.NoteDeskMoved(); }

std::string CMessageSync::WhatWasDone(const CItemRecord& record) {
  const char* kind = "item";
  switch (record.m_dwKind) {
    case ITEM_KIND_APPOINTMENT: kind = "appointment"; break;
    case ITEM_KIND_MAIL: kind = "mail"; break;
    case ITEM_KIND_NOTE: kind = "note"; break;
    case ITEM_KIND_TASK: kind = "task"; break;
    default: break;
  }
  const std::string named = std::string(kind) + " " + QuotedName(WideToAnsi(record.m_strSubject));
  if (IsLocalItemId(WideToAnsi(record.m_strItemId))) return "the new " + named;
  if ((record.m_dwStatus & ITEM_STATUS_DELETED_ON_HANDHELD) != 0 || DeletesItem(record)) return "the deletion of the " + named;
  return "the change to the " + named;
}

std::string CMessageSync::KeptPendingLine() const {
  if (m_keptPending.empty()) return std::string();
  const size_t count = m_keptPending.size();
  // The first few by name, then how many more.
  constexpr size_t kNamed = 3;
  std::vector<std::string> named;
  for (const std::string& id : m_keptPending) {
    if (named.size() == kNamed) break;
    const auto found = m_deviceRecords.find(id);
    if (found != m_deviceRecords.end()) named.push_back(WhatWasDone(*found->second));
  }
  std::string list;
  const size_t more = count - named.size();
  for (size_t i = 0; i < named.size(); ++i) {
    list += (i == 0 ? "" : (i + 1 == named.size() && more == 0 ? " and " : ", ")) + named[i];
  }
  if (more != 0 && !named.empty()) list += " and " + std::to_string(more) + " more";
  const bool one = count == 1;
  return "Error: " + CountOf(count, "change", "changes") + " made on the handheld did not reach pdaclient and " +
         (one ? "is" : "are") + " kept there for the next synchronization" + (list.empty() ? "" : ": " + list) +
         (m_strRefusal.empty() ? std::string()
                               : std::string(" (pdaclient refused ") + (one ? "it" : "them") +
                                     (m_strRefusalReason.empty() ? "" : ": " + m_strRefusalReason) + ")");
}

BYTE CMessageSync::StampKeptRecords() {
  CMessageStore* const store = m_run.Database() ? m_run.Database()->GetMessageStore() : nullptr;
  for (const std::string& id : m_keptPending) {
    const auto found = m_deviceRecords.find(id);
    if (found == m_deviceRecords.end()) continue;
    CItemRecord& record = *found->second;
    // A handheld change keeps its own date (the record's mark of its item
    // is what the head write takes along); anything else is dated as
    // changed now.
    const bool changed = record.ChangedSinceSynchronized();
    const COleDateTime* const kept = changed && record.m_dtModified ? &*record.m_dtModified : nullptr;
    if (store == nullptr || store->Update(&record, record.m_dwPosition, ITEM_IO_HEAD, kept) != 0) {
      Log("Error: Unable to keep the handheld's change for the next synchronization: " + id, 1);
      return 1;
    }
  }
  return 0;
}

bool CMessageSync::CommitWrites() {
  if (m_pBatch == nullptr) return true;
  ReachFaultPoint("before-batch-commit");
  platform::TakeErrorDescription();  // an earlier failure's, not the commit's
  const bool stored = m_pBatch->Commit();
  ReachFaultPoint("after-batch-commit");
  m_pBatch->Begin();
  if (!stored) {
    // Nothing of the batch is stored: each of its records keeps its change.
    NoteRefusal("a batch of changes (none of it was stored)", true);
    for (const std::string& id : m_batchRecords) m_keptPending.insert(id);
  }
  m_batchRecords.clear();
  return stored;
}

bool CMessageSync::ReadAccountItems() {
  m_accountItems.clear();
  m_bAccountItemsRead = false;
  m_keyed.clear();
  m_backItems.clear();
  m_bKeysShown = false;
  CGWAccount* const account = Account();
  // Read also without handheld records: the post office may hold items an
  // earlier run made for records that are gone.
  if (account == nullptr) return false;
  if (account->GetAllMessages() == nullptr) account->CreateAllMessages();
  CGWAllMessages* const all = account->GetAllMessages();
  CGWContentsTable table;
  int id = 0, deleted = 0;
  m_changedAtDesk.clear();
  if (all == nullptr || !all->GetContentsTable(&table) || (id = table.AddColumn("Id")) == 0 ||
      (deleted = table.AddColumn("Deleted")) == 0) {
    Log("Warning: the account's items could not be read at once; each is looked up", 1);
    return false;
  }
  // A client that keeps no keys refuses the column: the run then goes by
  // its journals alone, as before there were keys.
  const int key = m_bJournalsRead ? table.AddColumn("Made Key") : 0;
  // With a folder list, what changed at the desk since each record's mark:
  // an item the person filed into a folder not chosen for the handheld is
  // one the search will not find (FileWhatThePersonFiledAway).
  const int modified = SearchesWholeAccount() ? 0 : table.AddColumn("Modified");
  if (!table.Read()) {
    Log("Warning: the account's items could not be read at once; each is looked up", 1);
    return false;
  }
  if (m_bJournalsRead && key == 0) Log("Warning: pdaclient keeps no keys of the items made; the journals alone say what earlier runs made", 1);
  m_accountItems.reserve(m_deviceRecords.size());
  // The items the journal names (any mailbox of this handheld's) are
  // looked up in the trash too.
  std::set<std::string> journalIds;
  for (const MadeLine& line : m_madeLines) journalIds.insert(line.groupwareId);
  for (int row = 1; row <= table.GetRowCount(); ++row) {
    std::string itemId = table.GetText(row, id);
    if (key != 0) {
      KeyParts parts;
      const std::string keyText = table.GetText(row, key);
      std::string device, recordId;
      DWORD created = 0;
      if (ParseMadeKey(keyText, parts) && parts.deviceId == m_tie.deviceId) {
        m_keyed[itemId] = KeyedItem{std::move(parts), table.GetFlag(row, deleted)};
      } else if (ParseBackKey(keyText, device, created, recordId) && device == m_tie.deviceId) {
        // Of two made again for one record (the first deleted at the desk
        // since), the one outside the trash is taken.
        const BackItem item{itemId, table.GetFlag(row, deleted)};
        const auto [held, added] = m_backItems.try_emplace(BackKey(device, created, recordId), item);
        if (!added && held->second.deleted) held->second = item;
      }
    }
    const auto record = m_deviceRecords.find(itemId);
    if (record == m_deviceRecords.end() && journalIds.count(itemId) == 0) continue;
    const bool inTrash = table.GetFlag(row, deleted);
    if (record != m_deviceRecords.end() && !inTrash && modified != 0) {
      NoteChangedAtTheDesk(itemId, *record->second, table.GetDate(row, modified));
    }
    m_accountItems[std::move(itemId)] = inTrash;
  }
  m_bKeysShown = key != 0;
  m_bAccountItemsRead = true;
  return true;
}

int CMessageSync::IsDeletedInGroupware(const CItemRecord& record, int deviceOnly) {
  CGWAccount* const account = Account();
  if (account == nullptr) return 0;
  const std::string id = WideToAnsi(record.m_strItemId);
  if (id.empty()) return 0;
  if (m_bAccountItemsRead) {
    const auto found = m_accountItems.find(id);
    if (found != m_accountItems.end()) return found->second ? 1 : 0;
    // Not the account's own: gone, or in a folder another user shares.
    if (deviceOnly != 0) return 0;
    CGWMessage message;
    return FindGroupwareMessage(*account, id, message, true) == kNotFound ? 1 : 0;
  }
  if (InGroupwareTrash(id)) return 1;
  if (deviceOnly != 0) return 0;
  CGWMessage message;
  return FindGroupwareMessage(*account, id, message, true) == kNotFound ? 1 : 0;
}

bool CMessageSync::InGroupwareTrash(const std::string& id) {
  CGWAccount* const account = Account();
  // The trash's entries, as UpdateDeviceMessages prepared them.
  CGWTrash* const trash = account != nullptr ? account->GetTrashWrapper() : nullptr;
  if (trash == nullptr) return false;
  if (trash->GetEntryCollection() == nullptr) trash->GetEntries();
  CGWTrashEntries* const entries = trash->GetEntryCollection();
  CGWTrashEntry entry;
  return entries != nullptr && entries->FindItem(id, &entry) != 0;
}

void CMessageSync::DeleteDeviceRecord(CItemRecord& record) {
  const std::string id = WideToAnsi(record.m_strItemId);
  const DWORD position = record.m_dwPosition;
  m_steps.NoteDeskMoved();
  if (position != 0 && m_run.Database() != nullptr) {
    if (CPrimaryIndex* primary = m_run.Database()->GetPrimaryIndex()) primary->DeleteByPosition(position);
  }
  // Erased last: the record may be the map's own.
  const auto found = m_deviceRecords.find(id);
  if (found != m_deviceRecords.end() && found->second.get() == &record) m_deviceRecords.erase(found);
}

BYTE CMessageSync::WriteDeviceRecord(CItemRecord& record) {
  CMessageStore* const store = m_run.Database() ? m_run.Database()->GetMessageStore() : nullptr;
  const COleDateTime now = COleDateTime::GetCurrentTime();
  record.MarkSynchronized(now);
  const int result = store != nullptr ? store->Append(&record, 1, &now) : -6;
  if (result < 0) {
    char line[64];
    std::snprintf(line, sizeof line, "Put Error: %ld", static_cast<long>(result));
    Log(line, 3);
    Log("Error: Unable to write record to PDA: " + WideToAnsi(record.m_strSubject), 3);
    return 1;
  }
  m_steps.NoteDeskMoved();
  return 0;
}

void CMessageSync::DeleteInGroupware(CItemRecord& record) {
  const uint8_t syncType = Session().m_nSyncTypeGW;
  if (syncType == kSyncToDevice) {
    DeleteDeviceRecord(record);
    return;
  }
  if (syncType != kSyncBoth && syncType != kSyncToDesktop) return;
  const std::string id = WideToAnsi(record.m_strItemId);
  CGWAccount* const account = Account();
  if (account == nullptr) return;
  // An id made on the handheld names no groupware item, but an earlier run
  // cut off before its copy-back may have made (or sent) one for the record:
  // the deletion reaches it.
  if (IsLocalItemId(id)) {
    if (DeleteEarlierItem(record, true) || !NothingNamesRecord(record)) return;
    // Deleted for good before any docking made or sent anything for it:
    // nothing is left to carry, now or later, and the record goes.
    Log("Never synchronized: no item of pdaclient and no line of the desktop's journals names it; the record "
        "deleted on the handheld goes",
        3);
    DeleteDeviceRecord(record);
    return;
  }
  CGWMessage message;
  const FoundIn found = FindGroupwareMessage(*account, id, message, true);
  if (found == kNotFound) {
    // Gone from pdaclient as well (deleted there and purged, perhaps after
    // an earlier run carried this very deletion and was cut off): nothing
    // is left to delete, and the record goes, as it went at the docking
    // that carried the deletion. Only on the word of the account's table,
    // read whole in this run; without it the record waits.
    if (m_bAccountItemsRead) {
      Log("Gone from pdaclient too: the record deleted on the handheld goes", 3);
      NoteGoneItemsDeletion(id, record);
      DeleteDeviceRecord(record);
    }
    return;
  }
  if (found == kInAccount) {
    if (ApplyDeviceAction(record, message) != 0) {
      // Refused: the record stays deleted on the handheld, with its action.
      KeepPending(record);
      return;
    }
  } else {
    Log("Not an item of this account: left in pdaclient", 3);
  }
  // The action may have removed the record already.
  const auto still = m_deviceRecords.find(id);
  if (still != m_deviceRecords.end() && still->second.get() == &record) DeleteDeviceRecord(record);
}

bool CMessageSync::DeletesItem(const CItemRecord& record) {
  return record.m_dwAction == ACTION_DECLINE || record.m_dwAction == ACTION_DELETE ||
         record.m_dwAction == ACTION_RESEND || record.m_dwAction == ACTION_RETRACT_DELETE;
}

std::optional<CMessageSync::CarriedDeletion> CMessageSync::ThisHandheldsDeletion(CGWMessage& message) const {
  std::optional<CarriedDeletion> deletion = CarriedDeletionOf(message.ReadCarriedChange());
  if (!deletion || m_tie.deviceId.empty() || !platform::EqualsNoCase(deletion->deviceId, m_tie.deviceId)) {
    return std::nullopt;
  }
  return deletion;
}

bool CMessageSync::DeletionCarriedEarlier(const std::string& id, const CItemRecord& record, CGWMessage& message) {
  // A copy of pdaclient put back holds the item as it was before the write
  // the journal names: live again, and not by the person's undo.
  if (!m_steps.Desk().m_bPostOfficeBack && CarriedEarlier(id, record)) return true;
  const std::optional<CarriedDeletion> deletion = ThisHandheldsDeletion(message);
  return deletion && record.m_dtModified && deletion->recordModified == record.m_dtModified->m_dt &&
         deletion->action == record.m_dwAction;
}

bool CMessageSync::TrashedByCarriedDeletion(const CItemRecord& record, CGWMessage& message) {
  if (DeletesItem(record) || record.IsDeleted()) return false;
  const std::optional<CarriedDeletion> deletion = ThisHandheldsDeletion(message);
  if (!deletion || (deletion->action != ACTION_DECLINE && deletion->action != ACTION_RETRACT_DELETE)) return false;
  message.ReadModifyDate();
  return GroupwareMark(COleDateTime(deletion->modified)) == GroupwareMark(message.GetModifyDate());
}

void CMessageSync::NoteDeletionDone(const std::string& id, CGWMessage& message) {
  message.ReadDate11();
  m_steps.NoteDeskDeletion(id, GroupwareMark(message.GetCreatedDate()));
}

void CMessageSync::NoteGoneItemsDeletion(const std::string& id, const CItemRecord& record) {
  if (record.m_dtCreated) m_steps.NoteDeskDeletion(id, GroupwareMark(*record.m_dtCreated));
}

void CMessageSync::EndCarriedDeletion(CItemRecord& record, const char* line) {
  Log(line, 3);
  if (record.m_dwAction == ACTION_DECLINE || record.m_dwAction == ACTION_RETRACT_DELETE) {
    DeleteDeviceRecord(record);
  } else {
    record.m_dwAction = 0;  // the caller marks it synchronized
  }
}

BYTE CMessageSync::ApplyDeviceAction(CItemRecord& record, CGWMessage& message) {
  const uint8_t syncType = Session().m_nSyncTypeGW;
  const bool writesGroupware = syncType == kSyncBoth || syncType == kSyncToDesktop;
  const std::string id = WideToAnsi(record.m_strItemId);
  // An earlier run carried this very deletion and was cut off before the
  // handheld had its record back; the item is out of the trash again, so
  // the person took it back: the deletion is done, and the item stays where
  // the person put it.
  if (writesGroupware && DeletesItem(record) && DeletionCarriedEarlier(id, record, message)) {
    const bool stands = IsDeletedInGroupware(record, 1) != 0;
    if (stands) NoteDeletionDone(id, message);
    EndCarriedDeletion(record, stands ? "Deleted in pdaclient already: the deletion made on the handheld is done"
                                      : "Taken back out of the trash in pdaclient since an earlier synchronization "
                                        "carried the deletion made on the handheld: the deletion is done, and the "
                                        "item stays where it is");
    return 0;
  }
  // The deletion goes into the item with its note, in one batch: stored
  // before the handheld's record changes for it, and the deletion itself
  // says it was this record's change carried, whenever a run is cut off
  // after it. Its line in the journal of carried changes follows.
  const auto remove = [&] {
    if (!Write("the deletion", [&] { return message.Invoke50(); })) return false;
    if (record.m_dtModified && !m_tie.deviceId.empty()) {
      message.ReadModifyDate();
      const std::string note = DeletionNote(m_tie.deviceId, record.m_dtModified->m_dt, record.m_dwAction,
                                            message.GetModifyDate());
      if (!Write("the note of the deletion", [&] { return message.SetCarriedChange(note); })) return false;
    }
    if (!CommitWrites()) return false;
    NoteCarriedWrite(id, record, message);
    NoteDeletionDone(id, message);
    return true;
  };
  switch (record.m_dwAction) {
    case ACTION_DECLINE:
      if (!writesGroupware) break;
      if (!remove()) return 1;
      DeleteDeviceRecord(record);
      break;
    case ACTION_DELETE:
      if (writesGroupware && !remove()) return 1;
      record.m_dwAction = 0;
      WriteSynchronizedMark(record);
      break;
    case ACTION_RESEND:
    case ACTION_RETRACT_DELETE: {
      if (!writesGroupware) break;
      message.ReadNumber6();
      if (ItemWentOut(message.GetBoxType()) && !Write("the retraction", [&] { return message.Invoke54(); })) {
        return 1;
      }
      if (!remove()) return 1;
      if (record.m_dwAction == ACTION_RETRACT_DELETE) DeleteDeviceRecord(record);
      break;
    }
    default:
      break;
  }
  return 0;
}

// ---- Old records ------------------------------------------------------------------

COleDateTime CMessageSync::RemovalCutOff(const COleDateTime& now, int value, int unit) {
  COleDateTime cutOff = now;
  switch (unit) {
    case 0: AddDays(cutOff, -value); break;
    case 1: AddDays(cutOff, -7 * value); break;
    case 2: AddMonths(cutOff, -value); break;
    case 3: AddToDate(cutOff, -value, 0, 0); break;
    default: break;
  }
  if (cutOff.GetStatus() != COleDateTime::valid) return cutOff;
  COleDateTime result;
  result.SetDateTime(cutOff.GetYear(), cutOff.GetMonth(), cutOff.GetDay(), 23, 59, 59);
  return result;
}

BYTE CMessageSync::RemoveOldRecords() {
  if (m_deviceRecords.empty() && m_newRecords.empty()) {
    LogBanner("Remove Old Records");
    return 0;
  }
  if (m_steps.IsCancelRequested()) return 1;
  m_steps.ShowStepText(LoadAppString(1048));
  m_steps.ReportProgress(WM_SYNC_SHOW_PROGRESS, static_cast<platform::LPARAM>(m_deviceRecords.size()));
  LogBanner("Remove Old Records");
  const SyncSession& session = Session();
  const COleDateTime cutOff =
      RemovalCutOff(COleDateTime::GetCurrentTime(), session.m_nRemoveOldValueGW, session.m_nRemoveOldTypeGW);
  if (cutOff.GetStatus() != COleDateTime::valid) {
    m_steps.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
    return 1;
  }
  Log("Date: " + FormatDateTime(cutOff, 0, 0), 1);
  CPrimaryIndex* const primary = m_run.Database() ? m_run.Database()->GetPrimaryIndex() : nullptr;
  unsigned removed = 0;

  // Both maps the same way: choose, delete from the store, then drop from
  // the map once the walk is over.
  ProgressSteps progress(m_steps);
  auto pass = [&](RecordMap& map, bool stopOnFailure) -> BYTE {
    std::vector<std::string> chosen;
    for (const std::string& id : idsInStoreOrder(map)) {
      if (m_steps.IsCancelRequested()) return 1;
      progress.Step();
      const CItemRecord& record = *map.at(id);
      if (IsKeptPending(id)) continue;  // its change is still to reach the groupware
      const ItemDate key = record.GetKeyDate();
      if (!key || key->GetStatus() != COleDateTime::valid) continue;
      if (CompareDateTime(*key, cutOff, platform::TRUE) >= 0) continue;
      const int deleted = primary != nullptr ? primary->DeleteByPosition(record.m_dwPosition) : -1;
      if (deleted != 0) {
        if (stopOnFailure) return 1;
        continue;
      }
      chosen.push_back(id);
      ++removed;
    }
    for (const std::string& id : chosen) {
      if (m_steps.IsCancelRequested()) return 1;
      map.erase(id);
    }
    return 0;
  };
  BYTE result = pass(m_deviceRecords, true);
  if (result == 0) result = pass(m_newRecords, false);
  if (result == 0) {
    char line[64];
    std::snprintf(line, sizeof line, "Total PDA Old Records Removed: %u", removed);
    Log(line, 1);
  }
  progress.Flush();
  m_steps.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
  return result;
}
