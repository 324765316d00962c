#pragma once
// Registry functions of the handheld utility library, on the handheld
// machine's registry. The root key and the sub-key are given separately;
// an empty sub-key (or a null root, read as HKEY_CURRENT_USER) uses the
// root key itself.

#include <string>

#include "platform/registry.h"

// Opens a key with all access. 1 opened, 0 failed; access denied shows
// "ERROR: Unable to open key due to insufficient user access rights."
int PdaRegOpenKey(const std::u16string& subKey, platform::HKEY* key,
                  platform::HKEY root = platform::HKEY_CURRENT_USER);
// Closes a key when there is one.
void PdaRegCloseKey(platform::HKEY key);
// Creates or opens a key. 1 on success; on failure 0 and a message.
int PdaRegCreateKey(const std::u16string& subKey, platform::HKEY* key,
                    platform::HKEY root = platform::HKEY_CURRENT_USER);
// 1 opened, 2 created, 0 failed.
int PdaRegEnsureKey(const std::u16string& subKey, platform::HKEY root = platform::HKEY_CURRENT_USER);

// The text of a string, expandable string (not expanded) or multi-string
// (its first string) value; empty for other types. With bReport a missing
// key gives "<Key Not Found in Registration Database>", a missing value
// "<Subkey Not Found in Registration Database>" and a memory failure
// "<Key Not Found - Memory Error>"; without it these give an empty text.
std::u16string PdaRegReadString(const std::u16string& subKey, const std::u16string& valueName, int bReport = 0,
                                platform::HKEY root = platform::HKEY_CURRENT_USER);
// True and the value when it exists with a 32-bit type (taken as stored).
bool PdaRegReadDword(const std::u16string& subKey, const std::u16string& valueName, platform::DWORD& value,
                     platform::HKEY root = platform::HKEY_CURRENT_USER);

// Open or create the key, write the value (a text with its terminator),
// flush when asked. The registry's result: 0 written, else the error (also
// when the key could neither be opened nor created).
platform::LONG PdaRegWriteString(const std::u16string& subKey, const std::u16string& valueName,
                                 const std::u16string& text, platform::HKEY root = platform::HKEY_CURRENT_USER,
                                 platform::DWORD type = platform::REG_SZ, int bFlush = 0);
platform::LONG PdaRegWriteDword(const std::u16string& subKey, const std::u16string& valueName,
                                platform::DWORD value, platform::HKEY root = platform::HKEY_CURRENT_USER,
                                platform::DWORD type = platform::REG_DWORD, int bFlush = 0);

// Deletes a key with all its sub-keys: 0 on success, else the registry
// error. An empty sub-key is refused (ERROR_INVALID_PARAMETER): a root is
// never emptied.
platform::LONG PdaRegDeleteKeyTree(const std::u16string& subKey, platform::HKEY root = platform::HKEY_CURRENT_USER);
// Deletes a value: 0 on success, else the registry error.
platform::LONG PdaRegDeleteValue(const std::u16string& subKey, const std::u16string& valueName,
                                 platform::HKEY root = platform::HKEY_CURRENT_USER);

// The Today screen's item registrations (HKEY_LOCAL_MACHINE): one sub-key
// per item, followed by the item's name ("GW Appointments"). The key path has
// no leading "\": the registry takes sub-key paths without one.
inline constexpr char16_t kTodayItemsKey[] = u"Software\\Microsoft\\Today\\Items\\";

// The handheld's power settings key (HKEY_LOCAL_MACHINE) and its idle
// timeouts in seconds: on battery, on external power, and after a wake-up.
inline constexpr char16_t kPowerSettingsKey[] = u"System\\CurrentControlSet\\Control\\Power";
// The device's idle-suspend time in seconds: the battery timeout, replaced by
// the external-power one when that is shorter and not 0, else by the wake-up
// one when that is shorter and not 0. A timeout that is not set counts as 0.
platform::DWORD PdaGetSuspendTimeout();
