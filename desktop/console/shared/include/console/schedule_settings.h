#pragma once
// The automatic-synchronization settings of the device key: the console
// stores them (copies of the profile's "Schedule Type" and "Schedule
// Minutes") and the tray monitor reads them at its start. Both programs take
// the key and the value names from here.

#include <string_view>

// The settings root (HKEY_CURRENT_USER) and the device key under it, whose
// values are not per user.
inline constexpr char kSettingsRootKey[] = "Software\\Zelvo\\pdaclient\\Kestrovane";
inline constexpr char kDeviceKey[] = "Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC";
static_assert(std::string_view(kDeviceKey).starts_with(kSettingsRootKey) &&
                  std::string_view(kDeviceKey).substr(std::string_view(kSettingsRootKey).size()) == "\\Pocket PC",
              "the device key is the root's \"Pocket PC\"");

// When the tray monitor synchronizes (REG_DWORD; its low byte): 0 at every
// connection and every kScheduleMinutesValue minutes, 1 at every connection,
// anything else never by itself.
inline constexpr char kScheduleTypeValue[] = "SyncType";
// The minutes between automatic runs of schedule type 0 (REG_DWORD; its low
// 16 bits).
inline constexpr char kScheduleMinutesValue[] = "AutoSync";

// The range of "Schedule Minutes" the console offers: the tray monitor's
// timer fires every that many minutes, so 0 would make it fire without
// pause.
inline constexpr unsigned kMinScheduleMinutes = 5;
inline constexpr unsigned kMaxScheduleMinutes = 1440;
