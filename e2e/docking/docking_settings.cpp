#include "docking_settings.h"

#include "console/console_globals.h"
#include "deskfoundation/registry_helpers.h"
#include "stored_settings.h"

namespace docking {

void StoreSettings(const std::string& deviceId, bool alarms, const std::vector<FolderSetting>& folders) {
  using platform::HKEY_CURRENT_USER;
  const std::string profile = std::string(kSettingsRootKey) + "\\Pocket PC\\" + deviceId + "\\";
  const std::string environment = profile + "Environment";
  StoreLoginSettings(environment, 0, 3);
  RegWriteString(kDeviceKey, "Last Device ID", deviceId, HKEY_CURRENT_USER);
  RegWriteDword(environment, "Limit Items GW", 0, HKEY_CURRENT_USER);
  RegWriteDword(environment, "Create Alarms GW", alarms ? 1 : 0, HKEY_CURRENT_USER);
  // The folders the console's Folders panel leaves ticked.
  for (const FolderSetting& folder : folders) {
    const std::string key = profile + "Folders\\" + folder.folderId;
    RegWriteString(key, "Folder ID", folder.folderId, HKEY_CURRENT_USER);
    RegWriteString(key, "Name", folder.name, HKEY_CURRENT_USER);
    RegWriteDword(key, "Type", static_cast<platform::DWORD>(folder.type), HKEY_CURRENT_USER);
    RegWriteDword(key, "Selected", 1, HKEY_CURRENT_USER);
  }
}

}  // namespace docking
