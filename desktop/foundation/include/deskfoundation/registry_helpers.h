#pragma once
// Registry helpers of the desktop programs. Each call takes the key path and
// the root, opens the key, does one thing and closes it again. Reads give a
// default instead of failing (an empty text, or a visible placeholder when
// the caller asks for one); writes create missing keys. A key the user may
// not open shows "ERROR: Unable to open key due to insufficient user access
// rights." once per call.

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "deskfoundation/text_utils.h"
#include "platform/registry.h"
#include "platform/wintypes.h"

// One value of a key, as RegListValues lists it.
struct RegistryValueEntry {
  platform::HKEY root = platform::HKEY_CLASSES_ROOT;
  std::string key;
  std::string name;               // "(Default)" for the key's unnamed value
  int index = 0;                  // position in the registry's enumeration
  platform::DWORD type = platform::REG_NONE;
  std::unique_ptr<platform::BYTE[]> data;  // a copy of the value's data, or null
  platform::DWORD size = 0;       // the data's size as the registry reported it
  int isDefault = 0;              // 1 for the default value and the placeholder

  // The data as a text (string types), or the REG_DWORD number.
  std::string DataText() const;
  platform::DWORD DataDword() const;
};

using RegistryValueList = std::list<std::unique_ptr<RegistryValueEntry>>;

// Keys.
platform::BOOL RegOpenKeyMsg(const std::string& keyPath, platform::HKEY* key, platform::HKEY root);
platform::BOOL RegCreateKeyMsg(const std::string& keyPath, platform::HKEY* key, platform::HKEY root);
void RegCloseKeyIfOpen(platform::HKEY key);
// 1 the key exists, 2 it was created, 0 neither.
int RegEnsureKey(const std::string& keyPath, platform::HKEY root);
platform::BOOL RegKeyExists(const std::string& keyPath, platform::HKEY root);
// The key and all its sub-keys, all or nothing: a key below that may not be
// deleted (ERROR_ACCESS_DENIED) leaves the tree whole. The registry's code, 0
// on success. An empty key path deletes nothing (ERROR_BAD_PATHNAME).
platform::LONG RegDeleteKeyWithSubkeys(const std::string& keyPath, platform::HKEY root);
platform::LONG DeleteRegKeyRecursive(const std::string& subKey, platform::HKEY parent);
// Names of the direct sub-keys in enumeration order; their number.
int RegListSubkeys(StringList* list, const std::string& keyPath, platform::HKEY root,
                   platform::BOOL waitCursor = platform::FALSE);

// Values.
// The text of a string value; with placeholders set the failures read
// "<Key Not Found in Registration Database>", "<Subkey Not Found in
// Registration Database>" or "<Key Not Found - Memory Error>".
std::string RegReadString(const std::string& keyPath, const std::string& valueName, platform::BOOL placeholders,
                          platform::HKEY root);
platform::BOOL RegReadDword(const std::string& keyPath, const std::string& valueName, platform::DWORD* value,
                            platform::HKEY root);
platform::LONG RegWriteString(const std::string& keyPath, const std::string& valueName, const std::string& text,
                              platform::HKEY root, platform::DWORD type = platform::REG_SZ,
                              platform::BOOL flush = platform::FALSE);
platform::LONG RegWriteDword(const std::string& keyPath, const std::string& valueName, platform::DWORD value,
                             platform::HKEY root, platform::DWORD type = platform::REG_DWORD,
                             platform::BOOL flush = platform::FALSE);
platform::BOOL RegRemoveValue(const std::string& keyPath, const std::string& valueName, platform::HKEY root);
// The key's values, the default one first (or a "(value not set)"
// placeholder), the others by name.
platform::BOOL RegListValues(RegistryValueList* list, const std::string& keyPath, platform::HKEY root,
                             platform::BOOL waitCursor = platform::FALSE);
void InsertValueEntrySorted(RegistryValueList* list, std::unique_ptr<RegistryValueEntry> entry,
                            platform::BOOL sorted);
