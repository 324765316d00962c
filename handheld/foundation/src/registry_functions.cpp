/*
 * Wraps platform registry calls in helpers that open, create, read, write and delete keys and
 * values under a root that defaults to HKEY_CURRENT_USER when null. The read, write, delete and
 * ensure helpers open their own key handle and close it before returning; PdaRegOpenKey and
 * PdaRegCreateKey instead hand the open key to the caller, who closes it with PdaRegCloseKey.
 * Access-denied and creation failures are reported through PdaPrompt under one shared caption.
 * Writes open the key for reading and writing and fall back to creating it.
 */
#include "pdafoundation/registry_functions.h"

#include <span>
#include <vector>

#include "pdafoundation/prompt.h"
#include "platform/byte_codec.h"

using platform::DWORD;
using platform::HKEY;
using platform::LONG;

namespace {

// Caption on every prompt raised by these helpers.
const std::u16string kCaption = u"Zelvo";

HKEY rootOf(HKEY root) { return root ? root : platform::HKEY_CURRENT_USER; }

// Opens the key for the given access; an empty sub-key opens the root again
// so that the caller can close whatever it gets.
LONG openKey(const std::u16string& subKey, HKEY root, platform::REGSAM access, HKEY* key) {
  return platform::RegOpenKeyEx(rootOf(root), subKey, 0, access, key);
}

}  // namespace

// Returns 1 with the open key, or 0 with *key set to null; only access denial is reported to the
// user, other errors are silent.
int PdaRegOpenKey(const std::u16string& subKey, HKEY* key, HKEY root) {
  if (!key) return 0;
  const LONG result = openKey(subKey, root, platform::KEY_ALL_ACCESS, key);
  if (result == platform::ERROR_SUCCESS) return 1;
  *key = nullptr;
  if (result == static_cast<LONG>(platform::ERROR_ACCESS_DENIED)) {
    PdaPrompt(PdaPromptKind::Information, u"ERROR: Unable to open key due to insufficient user access rights.",
              kCaption);
  }
  return 0;
}

void PdaRegCloseKey(HKEY key) {
  if (key) platform::RegCloseKey(key);
}

namespace {

// Creates or opens a key with all access; on failure shows the creation
// message and returns the registry's error.
LONG createKey(const std::u16string& subKey, HKEY root, HKEY* key) {
  // Asks for no disposition; PdaRegEnsureKey makes the same call itself when it needs to know
  // whether the key is new.
  const LONG result = platform::RegCreateKeyEx(rootOf(root), subKey, 0, nullptr, platform::REG_OPTION_NON_VOLATILE,
                                               platform::KEY_ALL_ACCESS, nullptr, key, nullptr);
  if (result == platform::ERROR_SUCCESS) return result;
  *key = nullptr;
  if (result == static_cast<LONG>(platform::ERROR_ACCESS_DENIED)) {
    PdaPrompt(PdaPromptKind::Information, u"ERROR: Unable to create key due to insufficient user access rights.",
              kCaption);
  } else {
    PdaPrompt(PdaPromptKind::Exclamation, u"ERROR: unable to create key.", kCaption);
  }
  return result;
}

}  // namespace

int PdaRegCreateKey(const std::u16string& subKey, HKEY* key, HKEY root) {
  if (!key) return 0;
  return createKey(subKey, root, key) == platform::ERROR_SUCCESS ? 1 : 0;
}

// Returns 0 on failure, 2 when the key was made by this call and 1 when it already existed; no
// prompt is shown and the handle is closed at once.
int PdaRegEnsureKey(const std::u16string& subKey, HKEY root) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  const LONG result = platform::RegCreateKeyEx(rootOf(root), subKey, 0, nullptr, platform::REG_OPTION_NON_VOLATILE,
                                               platform::KEY_ALL_ACCESS, nullptr, &key, &disposition);
  if (result != platform::ERROR_SUCCESS) return 0;
  platform::RegCloseKey(key);
  return disposition == platform::REG_CREATED_NEW_KEY ? 2 : 1;
}

// With bReport set, a missing key or value yields a bracketed placeholder instead of an empty
// string; a key with no values at all, a read error or a non-string value still yields an empty
// string.
std::u16string PdaRegReadString(const std::u16string& subKey, const std::u16string& valueName, int bReport,
                                HKEY root) {
  HKEY key = nullptr;
  if (openKey(subKey, root, platform::KEY_READ, &key) != platform::ERROR_SUCCESS)
    return bReport ? u"<Key Not Found in Registration Database>" : u"";
  DWORD values = 0, longestData = 0;
  if (platform::RegQueryInfoKey(key, nullptr, nullptr, &values, nullptr, &longestData) != platform::ERROR_SUCCESS ||
      values == 0) {
    platform::RegCloseKey(key);
    return {};
  }
  // The buffer is sized from the key's longest value plus room for a terminator.
  std::vector<platform::BYTE> buffer;
  DWORD type = 0;
  // The registry is told size bytes while the buffer has two more zeroed bytes, so the text always
  // ends in a zero unit; for a longest value of 10 bytes, size is 12 and the buffer 14.
  DWORD size = longestData + 2;
  LONG result = platform::ERROR_MORE_DATA;
  // If the value needs more room the call returns ERROR_MORE_DATA and the loop tries once more
  // with the size left in size; a second shortfall ends as a failure and an empty result.
  for (int attempt = 0; attempt < 2 && result == static_cast<LONG>(platform::ERROR_MORE_DATA); ++attempt) {
    try {
      buffer.assign(size + 2, 0);
    } catch (const std::bad_alloc&) {
      platform::RegCloseKey(key);
      return bReport ? u"<Key Not Found - Memory Error>" : u"";
    }
    size = static_cast<DWORD>(buffer.size() - 2);
    result = platform::RegQueryValueEx(key, valueName, nullptr, &type, buffer.data(), &size);
  }
  platform::RegCloseKey(key);
  // Only a missing value gets the placeholder; other failures give an empty string even with
  // bReport.
  if (result != platform::ERROR_SUCCESS)
    return bReport && result == static_cast<LONG>(platform::ERROR_FILE_NOT_FOUND)
               ? u"<Subkey Not Found in Registration Database>"
               : u"";
  if (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ && type != platform::REG_MULTI_SZ) return {};
  // Up to the first terminator (the first string of a multi-string).
  return platform::UnitsUntilZero(std::span<const platform::BYTE>(buffer.data(), size));
}

// Succeeds only for a 4-byte value of either DWORD type; on any failure value is left as it was.
bool PdaRegReadDword(const std::u16string& subKey, const std::u16string& valueName, DWORD& value, HKEY root) {
  HKEY key = nullptr;
  if (openKey(subKey, root, platform::KEY_READ, &key) != platform::ERROR_SUCCESS) return false;
  platform::BYTE data[4] = {};
  DWORD type = 0, size = sizeof data;
  const LONG result = platform::RegQueryValueEx(key, valueName, nullptr, &type, data, &size);
  platform::RegCloseKey(key);
  if (result != platform::ERROR_SUCCESS || size != 4) return false;
  if (type != platform::REG_DWORD && type != platform::REG_DWORD_BIG_ENDIAN) return false;
  value = platform::LoadU32(data);
  return true;
}

namespace {

// bFlush flushes the key only after a successful write.
LONG writeValue(const std::u16string& subKey, const std::u16string& valueName, HKEY root, DWORD type,
                const platform::BYTE* data, DWORD size, int bFlush) {
  HKEY key = nullptr;
  LONG result = openKey(subKey, root, platform::KEY_READ | platform::KEY_WRITE, &key);
  if (result != platform::ERROR_SUCCESS) {
    // The creation message has been shown; the caller learns the failure.
    result = createKey(subKey, root, &key);
    if (result != platform::ERROR_SUCCESS) return result;
  }
  result = platform::RegSetValueEx(key, valueName, 0, type, data, size);
  if (result == platform::ERROR_SUCCESS && bFlush) platform::RegFlushKey(key);
  platform::RegCloseKey(key);
  return result;
}

}  // namespace

LONG PdaRegWriteString(const std::u16string& subKey, const std::u16string& valueName, const std::u16string& text,
                       HKEY root, DWORD type, int bFlush) {
  // The type is passed through as given, so the caller chooses between the string value types.
  const std::vector<platform::BYTE> data = platform::TerminatedUnits(text);
  return writeValue(subKey, valueName, root, type, data.data(), static_cast<DWORD>(data.size()), bFlush);
}

LONG PdaRegWriteDword(const std::u16string& subKey, const std::u16string& valueName, DWORD value, HKEY root,
                      DWORD type, int bFlush) {
  platform::BYTE data[4];
  platform::StoreU32(data, value);
  return writeValue(subKey, valueName, root, type, data, sizeof data, bFlush);
}

LONG PdaRegDeleteKeyTree(const std::u16string& subKey, HKEY root) {
  // An empty sub-key would name the root itself, so it is refused before the tree delete.
  if (subKey.empty()) return static_cast<LONG>(platform::ERROR_INVALID_PARAMETER);
  return platform::RegDeleteTree(rootOf(root), subKey);
}

// Unlike the writes, this does not create a missing key; the open error is returned.
LONG PdaRegDeleteValue(const std::u16string& subKey, const std::u16string& valueName, HKEY root) {
  HKEY key = nullptr;
  LONG result = openKey(subKey, root, platform::KEY_READ | platform::KEY_WRITE, &key);
  if (result != platform::ERROR_SUCCESS) return result;
  result = platform::RegDeleteValue(key, valueName);
  platform::RegCloseKey(key);
  return result;
}

// Reads three DWORDs under kPowerSettingsKey in HKEY_LOCAL_MACHINE, a missing one counting as 0.
// The external timeout wins when it is nonzero and shorter than the battery one, then the wakeup
// timeout, else the battery value: battery 300, external 600, wakeup 120 gives 120. When the
// battery value is 0 nothing is shorter, so 0 is returned.
platform::DWORD PdaGetSuspendTimeout() {
  auto read = [](const char16_t* name) {
    platform::DWORD value = 0;
    if (!PdaRegReadDword(kPowerSettingsKey, name, value, platform::HKEY_LOCAL_MACHINE)) value = 0;
    return value;
  };
  const platform::DWORD battery = read(u"BattPowerOff");
  const platform::DWORD external = read(u"ExtPowerOff");
  const platform::DWORD wakeup = read(u"WakeupPowerOff");
  if (external != 0 && external < battery) return external;
  if (wakeup != 0 && wakeup < battery) return wakeup;
  return battery;
}
