/*
 * Reads and writes one handheld profile's settings in the registry under HKEY_CURRENT_USER.
 * InitProfileKeys works out the profile key from the device id; ReadSettings fills the session and
 * globals from the profile's Environment key, the SettingValues table and the list keys. Writes
 * are gathered in a SettingsWrite, an ordered list of key entries of which some replace their key,
 * and applied by one Commit, so ComposeSettings and the map lists' Add methods can join in one
 * save. One-shot options and the last connection are written straight to the registry.
 */
#include "console/settings_store.h"

#include <algorithm>
#include <cstdlib>

#include "deskfoundation/credentials.h"
#include "deskfoundation/device_files.h"
#include "deskfoundation/kill_points.h"
#include "deskfoundation/rapi_binding.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/text_utils.h"
#include "platform/error.h"
#include "platform/text.h"
#include "registry_lists.h"

using platform::DWORD;
using platform::HKEY_CURRENT_USER;

namespace {

using V = SyncSessionValues;

// The login password: a REG_BINARY value in the protected form.
constexpr const char* kLoginPassword = "Login Password";
constexpr const char* kMailboxDirectory = "Mailbox Directory";
constexpr const char* kDeviceName = "Device Name";
constexpr const char* kDeviceInfo = "Device Info";
constexpr const char* kDevicePath = "Device Path";
constexpr const char* kLastConnection = "Last Connection";
constexpr const char* kShowApplyAB = "Show Apply AB";
constexpr const char* kShowAddAB = "Show Add AB";
constexpr const char* kScheduleType = "Schedule Type";
constexpr const char* kScheduleMinutes = "Schedule Minutes";
constexpr const char* kFallbackBasePath = "C:\\Varnholt\\pdaclient\\Zelvo\\PocketPC";

// The profile key ends in a backslash, so these name keys below it, such as ...\Pocket
// PC\<id>\Environment.
std::string environmentKey(const SyncSession& session) { return session.m_strProfileKey + "Environment"; }
std::string listKey(const SyncSession& session, const char* name) { return session.m_strProfileKey + name; }

// True only when the value was read; callers keep their default otherwise.
bool readDword(const std::string& key, const char* name, DWORD& value) {
  return RegReadDword(key, name, &value, HKEY_CURRENT_USER) != 0;
}

// Reads the value names of a list key in registry order, leaving out the " <No Category>" entry.
void readNameList(const std::string& key, std::list<std::string>& list) {
  for (const auto& value : ListNamedValues(key)) {
    if (value->name == " <No Category>") continue;
    list.push_back(value->name);
  }
}

// The key is replaced, so names gone from the list leave the store too; each name is a value with
// empty data, and empty names are skipped.
void addNameList(SettingsWrite& save, const std::string& key, const std::list<std::string>& list) {
  save.Replace(key);
  for (const std::string& name : list) {
    if (!name.empty()) save.Text(key, name, "");
  }
}

// A folder id names the folder's key: one the registry cannot take as a key
// name is left out, where it would refuse the whole save.
bool namesAKey(const std::string& id) {
  // Example: an id holding a backslash would name a nested key, so it is not saved.
  return !id.empty() && id.size() <= platform::REG_MAX_KEY_NAME && id.find('\\') == std::string::npos &&
         id.find('\0') == std::string::npos;
}

// Folder types 12 to 15 are neither read nor saved while the client build is older than
// kFolderTypesBuild.
bool droppedByBuild(int32_t type, const ConsoleGlobals& globals) {
  return type >= 12 && type <= 15 && globals.m_nClientBuild < kFolderTypesBuild;
}

// Rebuilds m_folderMap from the Folders subkeys, keyed by the stored Folder ID value rather than
// the subkey name; a later subkey with the same id replaces the earlier one. Type and Selected
// keep the entry's defaults when absent.
void readFolders(SyncSession& session, ConsoleGlobals& globals) {
  globals.m_folderMap.clear();
  const std::string key = listKey(session, "Folders");
  StringList subkeys;
  RegListSubkeys(&subkeys, key, HKEY_CURRENT_USER);
  for (const std::string& name : subkeys) {
    const std::string folderKey = key + "\\" + name;
    auto entry = std::make_unique<FolderEntry>(name);
    entry->m_strFolderId = RegReadString(folderKey, "Folder ID", platform::FALSE, HKEY_CURRENT_USER);
    entry->m_strName = RegReadString(folderKey, "Name", platform::FALSE, HKEY_CURRENT_USER);
    DWORD number = 0;
    if (readDword(folderKey, "Type", number)) entry->m_nType = static_cast<int32_t>(number);
    if (readDword(folderKey, "Selected", number)) entry->m_nSelected = static_cast<int32_t>(number);
    if (droppedByBuild(entry->m_nType, globals)) continue;
    const std::string id = entry->m_strFolderId;
    globals.m_folderMap[id] = std::move(entry);
  }
}

void addFolder(SettingsWrite& save, const std::string& key, const FolderEntry& entry) {
  const std::string folderKey = key + "\\" + entry.m_strFolderId;
  save.Text(folderKey, "Folder ID", entry.m_strFolderId);
  save.Text(folderKey, "Name", entry.m_strName);
  save.Dword(folderKey, "Type", static_cast<DWORD>(entry.m_nType));
  save.Dword(folderKey, "Selected", static_cast<DWORD>(entry.m_nSelected));
}

// Writes stored folders whose ids name a valid key: first those the folder list shows, in its
// order and with its values, then the rest of m_folderMap as stored, each id once. A listed folder
// missing from m_folderMap is not written. Example: map A and B, list B and C: B comes from the
// list, A from the map, C not at all.
void addFolders(SettingsWrite& save, const SyncSession& session, const ConsoleGlobals& globals) {
  const std::string key = listKey(session, "Folders");
  save.Replace(key);
  std::vector<std::string> written;
  for (const auto& entry : session.m_folderList) {
    if (!namesAKey(entry->m_strFolderId) || globals.m_folderMap.count(entry->m_strFolderId) == 0) continue;
    if (droppedByBuild(entry->m_nType, globals)) continue;
    if (std::find(written.begin(), written.end(), entry->m_strFolderId) != written.end()) continue;
    addFolder(save, key, *entry);
    written.push_back(entry->m_strFolderId);
  }
  // Selected folders the folder list does not show (no login in this
  // session, or a folder the tree could not read) stay as they were stored.
  for (const auto& [id, entry] : globals.m_folderMap) {
    if (!namesAKey(id) || std::find(written.begin(), written.end(), id) != written.end()) continue;
    if (droppedByBuild(entry->m_nType, globals)) continue;
    addFolder(save, key, *entry);
  }
}

// The last name of a key path: what the save's kill points call the key.
std::string lastName(const std::string& path) {
  const size_t cut = path.find_last_of('\\');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Whether `path` is `key` or lies below it.
bool within(const std::string& path, const std::string& key) {
  return platform::EqualsNoCase(path, key) ||
         (path.size() > key.size() && path[key.size()] == '\\' &&
          platform::EqualsNoCase(std::string_view(path).substr(0, key.size()), key));
}

// Fills the handheld books from the stored Address Books key only when none are held yet, so books
// already read are kept. Only DWORD values count, their data cut to the flag's 8 bits, and the
// first value of a name wins.
void readDeviceBooks(const SyncSession& session, ConsoleGlobals& globals) {
  NamedSelectionMap& books = globals.DeviceBooks();
  if (!books.empty()) return;
  for (const auto& value : ListNamedValues(listKey(session, "Address Books"))) {
    if (value->type != platform::REG_DWORD || books.count(value->name) != 0) continue;
    books[value->name] = std::make_unique<NamedSelection>(value->name, static_cast<uint8_t>(value->DataDword()));
  }
}

}  // namespace

// Finds the entry a key's values go into. Searching from the newest entry back, an entry with
// exactly this path is reused, a replace entry of the key included; a replace entry of a key above
// stops the search, and a new entry goes at the end. Example: Text(A\B), Replace(A), Text(A\B)
// gives three entries, the second value written after A is replaced.
platform::RegKeyWrite& SettingsWrite::keyOf(const std::string& key) {
  // Values of a key gathered one after another go into one entry, unless a
  // key replaced since (the key or one above it) would delete them again.
  for (auto it = m_keys.rbegin(); it != m_keys.rend(); ++it) {
    if (it->path == key) return *it;
    if (it->replace && within(key, it->path)) break;
  }
  m_keys.push_back(platform::RegKeyWrite{HKEY_CURRENT_USER, key, {}});
  return m_keys.back();
}

void SettingsWrite::Bytes(const std::string& key, const std::string& name, DWORD type, std::string bytes) {
  platform::RegKeyWrite& entry = keyOf(key);
  // A name already gathered for the key gets the new type and data, so the last write of a name
  // wins and it is stored once.
  for (auto& value : entry.values) {
    if (value.name == name) {
      value.type = type;
      value.data = std::move(bytes);
      return;
    }
  }
  entry.values.push_back({name, type, std::move(bytes)});
}

void SettingsWrite::Text(const std::string& key, const std::string& name, const std::string& text) {
  // REG_SZ data includes its terminating NUL.
  std::string bytes = text;
  bytes.push_back('\0');
  Bytes(key, name, platform::REG_SZ, std::move(bytes));
}

void SettingsWrite::Dword(const std::string& key, const std::string& name, DWORD value) {
  // Little-endian: 0x01020304 becomes the bytes 04 03 02 01.
  const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                         static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
  Bytes(key, name, platform::REG_DWORD, std::string(bytes, 4));
}

// Always a new entry at the end, so later values of this key or keys below gather after it, never
// into entries before it.
void SettingsWrite::Replace(const std::string& key) {
  m_keys.push_back(platform::RegKeyWrite{HKEY_CURRENT_USER, key, {}, true});
}

// An empty save returns 0 without touching the registry. When kSettingsKillVariable is set in the
// environment, each value written calls ReachKillPoint with the key's last name and the value's
// index, such as "Folders:3". Otherwise the result is RegWriteKeys's own.
platform::LONG SettingsWrite::Commit() const {
  if (m_keys.empty()) return 0;
  platform::RegWriteObserver atValue;
  if (std::getenv(kSettingsKillVariable) != nullptr) {
    atValue = [this](size_t key, size_t value) {
      ReachKillPoint(kSettingsKillVariable, lastName(m_keys[key].path) + ":" + std::to_string(value));
    };
  }
  return platform::RegWriteKeys(platform::Machine::Desktop, m_keys, nullptr, nullptr, atValue);
}

// Makes sure the system's error text ends with a period before it goes into the sentence.
std::string SettingsNotSavedText(platform::LONG error) {
  std::string why = platform::FormatErrorText(static_cast<uint32_t>(error));
  if (why.empty() || why.back() != '.') why += '.';
  return "Error: The settings could not be saved: " + why + " The stored settings are as they were before.";
}

std::vector<std::unique_ptr<RegistryValueEntry>> ListNamedValues(const std::string& key) {
  RegistryValueList values;
  RegListValues(&values, key, HKEY_CURRENT_USER);
  std::vector<std::unique_ptr<RegistryValueEntry>> out;
  for (auto& value : values) {
    if (value->isDefault == 0) out.push_back(std::move(value));
  }
  return out;
}

// Names each Environment value and the session member it fills; ReadSettings and ComposeSettings
// walk the same table, so a setting added here is both read and saved. The member's type in the
// variant chooses string or DWORD handling; the table is built once.
const std::vector<SettingValue>& SettingValues() {
  static const std::vector<SettingValue> values = {
      {"Timeout", &V::m_nTimeout},
      {"Prompt For Settings AB", &V::m_nPromptForSettingsAB},
      {"Prompt For Settings GW", &V::m_nPromptForSettingsGW},
      {"Save Settings As Default AB", &V::m_bSaveSettingsAsDefaultAB},
      {"Save Settings As Default GW", &V::m_bSaveSettingsAsDefaultGW},
      {"Minimum Memory AB", &V::m_nMinimumMemoryAB},
      {"Minimum Memory GW", &V::m_nMinimumMemoryGW},
      {"Sync Type AB", &V::m_nSyncTypeAB},
      {"Sync Type GW", &V::m_nSyncTypeGW},
      {"Log Enabled GW", &V::m_bLogEnabledGW},
      {"Log Enabled AB", &V::m_bLogEnabledAB},
      {"Confirm Record Delete AB", &V::m_bConfirmRecordDeleteAB},
      {"Confirm Record Add AB", &V::m_bConfirmRecordAddAB},
      {"Confirm Record Change AB", &V::m_bConfirmRecordChangeAB},
      {"Limit Items AB", &V::m_bLimitItemsAB},
      {"Limit Item Number AB", &V::m_nLimitItemNumberAB},
      {"Conflict Type AB", &V::m_nConflictTypeAB},
      {"Conflict Ignore System AB", &V::m_bConflictIgnoreSystemAB},
      {"Private Addresses AB", &V::m_bPrivateAddressesAB},
      {"Address List Type AB", &V::m_nAddressListTypeAB},
      {"Multi-Select Disabled AB", &V::m_bMultiSelectDisabledAB},
      {"Address Display Format AB", &V::m_nAddressDisplayFormatAB},
      {"Resync All PDA AB", &V::m_bResyncAllPDAAB},
      {"Resync All GW AB", &V::m_bResyncAllGWAB},
      {"Unlink GW Records AB", &V::m_bUnlinkGWRecordsAB},
      {"Resolve Addresses AB", &V::m_bResolveAddressesAB},
      {"Remove Addresses AB", &V::m_bRemoveAddressesAB},
      {"Remove All Addresses AB", &V::m_bRemoveAllAddressesAB},
      {"Items Incoming GW", &V::m_bItemsIncomingGW},
      {"Items Outgoing GW", &V::m_bItemsOutgoingGW},
      {"Items Posted GW", &V::m_bItemsPostedGW},
      {"Items Draft GW", &V::m_bItemsDraftGW},
      {"Items Mail Type GW", &V::m_nItemsMailTypeGW},
      {"Items Appt Type GW", &V::m_nItemsApptTypeGW},
      {"Items Task Type GW", &V::m_nItemsTaskTypeGW},
      {"Items Note Type GW", &V::m_nItemsNoteTypeGW},
      {"Items Phone Type GW", &V::m_nItemsPhoneTypeGW},
      {"Items Mail Opened Type GW", &V::m_nItemsMailOpenedTypeGW},
      {"Items Appt Opened Type GW", &V::m_nItemsApptOpenedTypeGW},
      {"Items Task Opened Type GW", &V::m_nItemsTaskOpenedTypeGW},
      {"Items Note Opened Type GW", &V::m_nItemsNoteOpenedTypeGW},
      {"Items Phone Opened Type GW", &V::m_nItemsPhoneOpenedTypeGW},
      {"Items Appt Multi-User Type", &V::m_nItemsApptMultiUserType},
      {"Items Task Multi-User Type", &V::m_nItemsTaskMultiUserType},
      {"Items Note Multi-User Type", &V::m_nItemsNoteMultiUserType},
      {"Private Items GW", &V::m_nPrivateItemsGW},
      {"Create Alarms GW", &V::m_bCreateAlarmsGW},
      {"HH Task Wins GW", &V::m_bHHTaskWinsGW},
      {"Items Mail Primary", &V::m_bItemsMailPrimary},
      {"Items Mail Proxied", &V::m_bItemsMailProxied},
      {"Items Appt Primary", &V::m_bItemsApptPrimary},
      {"Items Appt Proxied", &V::m_bItemsApptProxied},
      {"Items Task Primary", &V::m_bItemsTaskPrimary},
      {"Items Task Proxied", &V::m_bItemsTaskProxied},
      {"Items Note Primary", &V::m_bItemsNotePrimary},
      {"Items Note Proxied", &V::m_bItemsNoteProxied},
      {"Categories GW", &V::m_strCategoriesGW},
      {"Retrieve Type GW", &V::m_nRetrieveTypeGW},
      {"Start Date GW", &V::m_strStartDateGW},
      {"Before GW", &V::m_bBeforeGW},
      {"Before Unit GW", &V::m_nBeforeUnitGW},
      {"Before Type GW", &V::m_nBeforeTypeGW},
      {"After GW", &V::m_bAfterGW},
      {"After Unit GW", &V::m_nAfterUnitGW},
      {"After Type GW", &V::m_nAfterTypeGW},
      {"End Date GW", &V::m_strEndDateGW},
      {"Remove Old GW", &V::m_bRemoveOldGW},
      {"Remove Old Value GW", &V::m_nRemoveOldValueGW},
      {"Remove Old Type GW", &V::m_nRemoveOldTypeGW},
      {"Remove Folders GW", &V::m_bRemoveFoldersGW},
      {"SizeLimit GW", &V::m_nSizeLimitGW},
      {"MessageSize GW", &V::m_nMessageSizeGW},
      {"RecipientSize GW", &V::m_nRecipientSizeGW},
      {"Limit Items GW", &V::m_bLimitItemsGW},
      {"Limit Item Number GW", &V::m_nLimitItemNumberGW},
      {"Delete DB GW", &V::m_bDeleteDBGW},
      {"Login User ID", &V::m_strLoginUserId},
      {"Login IP Address", &V::m_strLoginIPAddress},
      {"Login IP Port", &V::m_nLoginIPPort},
      {"Login Caching Path", &V::m_strLoginCachingPath},
      {"Login Other", &V::m_strLoginOther},
      {"Login Prompt", &V::m_bLoginPrompt},
      {"Client Integration", &V::m_bClientIntegration},
      {kScheduleType, &V::m_nScheduleType},
      {kScheduleMinutes, &V::m_nScheduleMinutes},
      {"Access File", &V::m_strAccessFile},
      {"Embed Level", &V::m_nEmbedLevel},
      {"Log Max Days", &V::m_nLogMaxDays},
      {"Log Max Disk Space", &V::m_nLogMaxDiskSpace},
      {"Log Level", &V::m_nLogLevel},
  };
  return values;
}

// Device id: the given user first, then the stored Last Device ID, then the connected device. Base
// path: stored, then the program folder with PocketPC, then kFallbackBasePath. Example: device id
// D gives the profile key kSettingsRootKey\Pocket PC\D\, with kDefaultUser in place of D when no
// id is known.
void InitProfileKeys(SyncSession& session, const std::string& user, const std::string& programFolder,
                     DeviceFacts& device) {
  if (!user.empty()) session.m_strLastDeviceId = user;
  if (session.m_strLastDeviceId.empty()) {
    session.m_strLastDeviceId = RegReadString(kDeviceKey, "Last Device ID", platform::FALSE, HKEY_CURRENT_USER);
  }
  session.m_strBasePath = RegReadString(kDeviceKey, "Base Path", platform::FALSE, HKEY_CURRENT_USER);
  if (session.m_strBasePath.empty() && !programFolder.empty()) {
    session.m_strBasePath = AddBackslash(programFolder) + "PocketPC";
  }
  if (session.m_strBasePath.empty()) session.m_strBasePath = kFallbackBasePath;

  if (session.m_strLastDeviceId.empty()) session.m_strLastDeviceId = device.DeviceId();
  const std::string profileUser = session.m_strLastDeviceId.empty() ? kDefaultUser : session.m_strLastDeviceId;
  session.m_strRootKey = kSettingsRootKey;
  session.m_strRelativeProfileKey = "Pocket PC\\" + profileUser + "\\";
  session.m_strProfileKey = std::string(kSettingsRootKey) + "\\" + session.m_strRelativeProfileKey;
  session.m_strDeviceName = RegReadString(environmentKey(session), kDeviceName, platform::FALSE, HKEY_CURRENT_USER);
}

void ReadSettings(SyncSession& session, ConsoleGlobals& globals, const std::string& user,
                  const std::string& programFolder, DeviceFacts& device) {
  InitProfileKeys(session, user, programFolder, device);
  const std::string key = environmentKey(session);
  // A missing Environment key marks the profile as new.
  if (!RegKeyExists(key, HKEY_CURRENT_USER)) session.m_bNewProfile = 1;

  globals.m_strLastConnection = RegReadString(key, kLastConnection, platform::FALSE, HKEY_CURRENT_USER);
  DWORD number = 0;
  if (readDword(key, kShowApplyAB, number)) globals.m_bShowApplyAB = static_cast<int32_t>(number);
  if (readDword(key, kShowAddAB, number)) globals.m_bShowAddAB = static_cast<int32_t>(number);

  for (const SettingValue& value : SettingValues()) {
    std::visit(
        [&](auto member) {
          using Field = std::remove_reference_t<decltype(session.*member)>;
          // Strings are always assigned from the read; numbers only when the value exists, then
          // cast to the member's type.
          if constexpr (std::is_same_v<Field, std::string>) {
            session.*member = RegReadString(key, value.name, platform::FALSE, HKEY_CURRENT_USER);
          } else {
            DWORD read = 0;
            if (readDword(key, value.name, read)) session.*member = static_cast<Field>(read);
          }
        },
        value.field);
  }

  const std::string desktopMailbox = RegReadString(key, kMailboxDirectory, platform::FALSE, HKEY_CURRENT_USER);
  // The mailbox directory comes from the handheld when it reports one, else from the stored value,
  // else kDefaultMailboxDirectory.
  session.m_strMailboxDirectory = desktopMailbox.empty() ? kDefaultMailboxDirectory : desktopMailbox;
  const std::string deviceMailbox = device.DeviceMailboxDirectory();
  if (!deviceMailbox.empty()) session.m_strMailboxDirectory = deviceMailbox;
  session.m_strLoginPassword = SecretText(RegReadPassword(key, kLoginPassword, HKEY_CURRENT_USER));

  readNameList(listKey(session, "Multi-User List"), session.m_multiUserList);
  readNameList(listKey(session, "Attachments"), session.m_attachmentList);
  readFolders(session, globals);
  readDeviceBooks(session, globals);
  session.ClampWorkerCount();
}

// Without handheld books nothing is written and the stored key stays; otherwise the key is
// replaced by each named book with its flag.
void AddAddressBookSelection(SettingsWrite& save, const SyncSession& session, const ConsoleGlobals& globals) {
  if (!globals.m_deviceBooks) return;
  const std::string key = listKey(session, "Address Books");
  save.Replace(key);
  for (const auto& [name, book] : *globals.m_deviceBooks) {
    if (!name.empty()) save.Dword(key, name, book->m_nFlag);
  }
}

// The schedule goes both under kDeviceKey, by its own value names, and into the profile's
// Environment key.
void AddSchedule(SettingsWrite& save, const SyncSession& session) {
  const std::string key = environmentKey(session);
  save.Dword(kDeviceKey, kScheduleTypeValue, session.m_nScheduleType);
  save.Dword(kDeviceKey, kScheduleMinutesValue, session.m_nScheduleMinutes);
  save.Dword(key, kScheduleType, session.m_nScheduleType);
  save.Dword(key, kScheduleMinutes, session.m_nScheduleMinutes);
}

platform::LONG WriteSchedule(const SyncSession& session) {
  SettingsWrite save;
  AddSchedule(save, session);
  return save.Commit();
}

// Gathers the whole profile into save without writing; WriteSettings commits it. The device keys
// come first, then Environment, the lists, the folders and the book selection. With a partnership,
// its display name also becomes the session's device name.
void ComposeSettings(SettingsWrite& save, SyncSession& session, const ConsoleGlobals& globals,
                     const DevicePartnership* partnership) {
  save.Text(kDeviceKey, "Last Device ID", session.m_strLastDeviceId);
  save.Text(kDeviceKey, "Base Path", session.m_strBasePath);
  AddSchedule(save, session);

  const std::string key = environmentKey(session);
  save.Text(key, kMailboxDirectory, session.m_strMailboxDirectory);
  if (partnership != nullptr) {
    if (session.m_strDeviceName != partnership->displayName) session.m_strDeviceName = partnership->displayName;
    save.Text(key, kDeviceName, partnership->displayName);
    save.Text(key, kDeviceInfo, partnership->oemInfo);
    save.Text(key, kDevicePath, partnership->briefcasePath);
  }
  save.Text(key, kLastConnection, globals.m_strLastConnection);
  save.Dword(key, kShowApplyAB, static_cast<DWORD>(globals.m_bShowApplyAB));
  save.Dword(key, kShowAddAB, static_cast<DWORD>(globals.m_bShowAddAB));
  for (const SettingValue& value : SettingValues()) {
    std::visit(
        [&](auto member) {
          using Field = std::remove_reference_t<decltype(session.*member)>;
          if constexpr (std::is_same_v<Field, std::string>) {
            save.Text(key, value.name, session.*member);
          } else {
            save.Dword(key, value.name, static_cast<DWORD>(session.*member));
          }
        },
        value.field);
  }
  // The password in its protected form; one that cannot be protected keeps
  // the stored one.
  if (std::string sealed = ProtectedPassword(session.m_strLoginPassword.str()); !sealed.empty()) {
    save.Bytes(key, kLoginPassword, platform::REG_BINARY, std::move(sealed));
  }

  addNameList(save, listKey(session, "Multi-User List"), session.m_multiUserList);
  addNameList(save, listKey(session, "Attachments"), session.m_attachmentList);
  addFolders(save, session, globals);
  AddAddressBookSelection(save, session, globals);
}

// Returns the commit's code, which is also 0 when nothing was gathered; SettingsNotSavedText words
// a failing one.
platform::LONG WriteSettings(SyncSession& session, ConsoleGlobals& globals, const DevicePartnership* partnership) {
  SettingsWrite save;
  ComposeSettings(save, session, globals, partnership);
  return save.Commit();
}

// Each one-shot option: its Environment value name, its session member, and the bit that reports
// it done.
const std::vector<OneShotOption>& OneShotOptions() {
  static const std::vector<OneShotOption> options = {
      {"Delete DB GW", &V::m_bDeleteDBGW, SYNC_ONE_SHOT_DELETE_DB},
      {"Resync All PDA AB", &V::m_bResyncAllPDAAB, SYNC_ONE_SHOT_RESYNC_ALL_PDA},
      {"Resync All GW AB", &V::m_bResyncAllGWAB, SYNC_ONE_SHOT_RESYNC_ALL_GW},
      {"Unlink GW Records AB", &V::m_bUnlinkGWRecordsAB, SYNC_ONE_SHOT_UNLINK},
      {"Remove Addresses AB", &V::m_bRemoveAddressesAB, SYNC_ONE_SHOT_REMOVE_ADDRESSES},
      {"Remove All Addresses AB", &V::m_bRemoveAllAddressesAB, SYNC_ONE_SHOT_REMOVE_ALL},
  };
  return options;
}

// For each option whose bit is set in done, writes 0 straight to the registry and clears the
// session member, returning the bits handled. Example: done with the delete and unlink bits clears
// those two and returns both. An empty profile key returns 0 and changes nothing.
uint32_t ClearOneShotOptions(const std::string& profileKey, uint32_t done, SyncSession& session) {
  uint32_t cleared = 0;
  if (profileKey.empty()) return cleared;
  const std::string key = profileKey + "Environment";
  for (const OneShotOption& option : OneShotOptions()) {
    if ((done & option.done) == 0) continue;
    RegWriteDword(key, option.name, 0, HKEY_CURRENT_USER);
    session.*option.field = 0;
    cleared |= option.done;
  }
  return cleared;
}

// Written at once, not through a SettingsWrite; an empty key or time writes nothing.
void StoreLastConnection(const std::string& profileKey, const std::string& when) {
  if (profileKey.empty() || when.empty()) return;
  RegWriteString(profileKey + "Environment", kLastConnection, when, HKEY_CURRENT_USER);
}
