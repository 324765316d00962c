#pragma once
// The settings of one profile as the console stores them, for the tests of
// the console and of the programs that read them (the agent): the base path
// C:\Kv, jdoe's login ("pw-jdoe", kept as the console keeps passwords), the
// sync types of both parts and both logs on.

#include <cstdint>
#include <string>

#include "console/console_globals.h"
#include "deskfoundation/credentials.h"
#include "deskfoundation/registry_helpers.h"

// `environmentKey` is the profile's "...\Pocket PC\<profile>\Environment".
inline void StoreLoginSettings(const std::string& environmentKey, uint8_t syncTypeGW, uint8_t syncTypeAB) {
  RegWriteString(kDeviceKey, "Base Path", "C:\\Kv", platform::HKEY_CURRENT_USER);
  RegWriteString(environmentKey, "Login User ID", "jdoe", platform::HKEY_CURRENT_USER);
  RegWritePassword(environmentKey, "Login Password", "pw-jdoe", platform::HKEY_CURRENT_USER);
  RegWriteDword(environmentKey, "Sync Type GW", syncTypeGW, platform::HKEY_CURRENT_USER);
  RegWriteDword(environmentKey, "Sync Type AB", syncTypeAB, platform::HKEY_CURRENT_USER);
  RegWriteDword(environmentKey, "Log Enabled GW", 1, platform::HKEY_CURRENT_USER);
  RegWriteDword(environmentKey, "Log Enabled AB", 1, platform::HKEY_CURRENT_USER);
}
