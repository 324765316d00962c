/*
 * Writes the console's profile for one handheld into the desktop registry under HKEY_CURRENT_USER,
 * keyed by the handheld's device id. Every function builds the same profile root with profileKey
 * and writes under its Environment, Folders, Address Books or Address Book Map subkeys. The
 * functions that return bool report only whether the registry accepted the value.
 */
#include "docking_settings.h"

#include "docking_model.h"

#include "console/console_globals.h"
#include "deskfoundation/registry_helpers.h"
#include "stored_settings.h"

namespace docking {

namespace {

constexpr char kDeleteDatabase[] = "Delete DB GW";

// The root ends in a backslash, so callers append a subkey name directly, as in profile +
// "Environment".
std::string profileKey(const std::string& deviceId) { return std::string(kSettingsRootKey) + "\\Pocket PC\\" + deviceId + "\\"; }

}  // namespace

void StoreSettings(const std::string& deviceId, bool alarms, const std::vector<FolderSetting>& folders, bool mail) {
  using platform::HKEY_CURRENT_USER;
  const std::string profile = profileKey(deviceId);
  const std::string environment = profile + "Environment";
  // Login settings go into the same Environment key as the values written after them.
  StoreLoginSettings(environment, 0, 3);
  RegWriteString(kDeviceKey, "Last Device ID", deviceId, HKEY_CURRENT_USER);
  RegWriteDword(environment, "Limit Items GW", 0, HKEY_CURRENT_USER);
  RegWriteDword(environment, "Create Alarms GW", alarms ? 1 : 0, HKEY_CURRENT_USER);
  // Without mail the sync type is set to 3; with mail nothing is written, so a value stored by an
  // earlier call stays in place.
  if (!mail) RegWriteDword(environment, "Sync Type GW", 3, HKEY_CURRENT_USER);
  // The folders the console's Folders panel leaves ticked.
  for (const FolderSetting& folder : folders) {
    // Each folder gets a subkey named by its folder id, so a repeated id rewrites the same subkey
    // instead of adding a second one; an empty list writes no folder subkeys.
    const std::string key = profile + "Folders\\" + folder.folderId;
    RegWriteString(key, "Folder ID", folder.folderId, HKEY_CURRENT_USER);
    RegWriteString(key, "Name", folder.name, HKEY_CURRENT_USER);
    RegWriteDword(key, "Type", static_cast<platform::DWORD>(folder.type), HKEY_CURRENT_USER);
    RegWriteDword(key, "Selected", 1, HKEY_CURRENT_USER);
  }
}

void StoreAddressBookSettings(const std::string& deviceId) {
  using platform::HKEY_CURRENT_USER;
  const std::string profile = profileKey(deviceId);
  RegWriteDword(profile + "Environment", "Sync Type AB", 0, HKEY_CURRENT_USER);
  RegWriteDword(profile + "Address Books", kContactsCategoryName, 1, HKEY_CURRENT_USER);
  RegWriteString(profile + "Address Book Map", kContactsCategoryName, kContactsBook, HKEY_CURRENT_USER);
}

bool StoreContactsConflictType(const std::string& deviceId, uint32_t type) {
  return RegWriteDword(profileKey(deviceId) + "Environment", "Conflict Type AB", type, platform::HKEY_CURRENT_USER) ==
         platform::ERROR_SUCCESS;
}

bool StoreFullResync(const std::string& deviceId, bool on) {
  return RegWriteDword(profileKey(deviceId) + "Environment", kDeleteDatabase, on ? 1 : 0, platform::HKEY_CURRENT_USER) ==
         platform::ERROR_SUCCESS;
}

bool StoredFullResync(const std::string& deviceId) {
  platform::DWORD value = 0;
  // False both when RegReadDword reports 0 (for instance, no such value) and when the stored value
  // is 0.
  return RegReadDword(profileKey(deviceId) + "Environment", kDeleteDatabase, &value, platform::HKEY_CURRENT_USER) != 0 &&
         value != 0;
}

}  // namespace docking
