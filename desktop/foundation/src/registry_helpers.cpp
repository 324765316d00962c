/*
 * Wraps the platform registry API in calls that open or create a key, do one job and close the key
 * before returning, so no handle outlives a call. A refusal for lack of rights is shown in a
 * message box; other failures come back as FALSE, 0, an empty string or, when asked, a placeholder
 * text. RegListValues reads a key's values into RegistryValueEntry objects that own a copy of
 * their data. InsertValueEntrySorted keeps those entries in the registry's display order with the
 * default value first, and a "(Default)" placeholder is added when the key has none.
 */
#include "deskfoundation/registry_helpers.h"

#include <algorithm>
#include <cstring>

#include "deskfoundation/message_box.h"
#include "deskfoundation/system_info.h"
#include "platform/text.h"

using platform::BOOL;
using platform::BYTE;
using platform::DWORD;
using platform::HKEY;
using platform::LONG;

namespace {

// RegReadString returns these texts instead of an empty string when its placeholders flag is
// nonzero.
constexpr const char* kKeyNotFound = "<Key Not Found in Registration Database>";
constexpr const char* kSubkeyNotFound = "<Subkey Not Found in Registration Database>";
constexpr const char* kMemoryError = "<Key Not Found - Memory Error>";
constexpr const char* kDefaultName = "(Default)";
constexpr const char* kValueNotSet = "(value not set)";

// Shows the wait cursor for the life of the object when asked to; the arrow
// comes back on every way out.
class WaitCursorScope {
 public:
  // The cursor changes go through ShowWaitCursor and ShowArrowCursor, which act only on the GUI
  // thread.
  explicit WaitCursorScope(BOOL show) : m_show(show != 0) {
    if (m_show) ShowWaitCursor();
  }
  ~WaitCursorScope() {
    if (m_show) ShowArrowCursor();
  }
  WaitCursorScope(const WaitCursorScope&) = delete;
  WaitCursorScope& operator=(const WaitCursorScope&) = delete;

 private:
  bool m_show;
};

// The registry's order of names: alphabetical without regard to case, and
// for names that differ only in case the lower-case letter first.
int CompareValueNames(const std::string& a, const std::string& b) {
  const int c = platform::CompareNoCase(a, b);
  if (c != 0) return c;
  // For names equal apart from case the ordinary comparison is negated, so the larger byte (the
  // lower-case letter in ASCII) sorts first: "abc" comes before "ABC".
  return -a.compare(b);
}

// Stands for a missing default value: its type is REG_NONE, yet it carries the "(value not set)"
// text, and size counts the terminator.
std::unique_ptr<RegistryValueEntry> MakePlaceholder() {
  auto entry = std::make_unique<RegistryValueEntry>();
  entry->name = kDefaultName;
  entry->isDefault = 1;
  entry->index = 0;
  entry->type = platform::REG_NONE;
  const size_t size = std::strlen(kValueNotSet) + 1;
  entry->data = std::make_unique<BYTE[]>(size);
  std::memcpy(entry->data.get(), kValueNotSet, size);
  entry->size = static_cast<DWORD>(size);
  return entry;
}

}  // namespace

// Stops at the first NUL or at size bytes, whichever comes first, so data without a terminator is
// not read past its end.
std::string RegistryValueEntry::DataText() const {
  if (!data || size == 0) return {};
  const char* text = reinterpret_cast<const char*>(data.get());
  return std::string(text, strnlen(text, size));
}

// Reads the first four bytes in host order; shorter or missing data gives 0.
DWORD RegistryValueEntry::DataDword() const {
  if (!data || size < 4) return 0;
  DWORD value = 0;
  std::memcpy(&value, data.get(), 4);
  return value;
}

// *key is cleared first so that a caller can always pass it to RegCloseKeyIfOpen. The key is
// opened with full access, so a key the user may only read also fails here as access denied.
BOOL RegOpenKeyMsg(const std::string& keyPath, HKEY* key, HKEY root) {
  if (key == nullptr) return platform::FALSE;
  *key = nullptr;
  const LONG rc = platform::RegOpenKeyEx(root, keyPath, 0, platform::KEY_ALL_ACCESS, key);
  if (rc == platform::ERROR_SUCCESS) return platform::TRUE;
  *key = nullptr;
  // Only a refusal for rights shows a box; a missing key fails without one.
  if (rc == static_cast<LONG>(platform::ERROR_ACCESS_DENIED)) {
    ShowMessageBox("ERROR: Unable to open key due to insufficient user access rights.", MB_ICONEXCLAMATION_STYLE);
  }
  return platform::FALSE;
}

BOOL RegCreateKeyMsg(const std::string& keyPath, HKEY* key, HKEY root) {
  if (key == nullptr) return platform::FALSE;
  *key = nullptr;
  if (root == nullptr) return platform::FALSE;
  DWORD disposition = 0;
  const LONG rc = platform::RegCreateKeyEx(root, keyPath, 0, nullptr, platform::REG_OPTION_NON_VOLATILE,
                                           platform::KEY_ALL_ACCESS, nullptr, key, &disposition);
  if (rc == platform::ERROR_SUCCESS) return platform::TRUE;
  *key = nullptr;
  // Systems of the NT family explain a refusal themselves.
  if (rc == static_cast<LONG>(platform::ERROR_ACCESS_DENIED) && ReadOsVersion() != 6) {
    ShowMessageBox("ERROR: Unable to create key due to insufficient user access rights.", MB_ICONEXCLAMATION_STYLE);
  }
  return platform::FALSE;
}

void RegCloseKeyIfOpen(HKEY key) {
  if (key != nullptr) platform::RegCloseKey(key);
}

// Returns 1 when the key existed, 2 when it was created and 0 when both steps failed.
int RegEnsureKey(const std::string& keyPath, HKEY root) {
  HKEY key = nullptr;
  if (RegOpenKeyMsg(keyPath, &key, root)) {
    RegCloseKeyIfOpen(key);
    return 1;
  }
  if (RegCreateKeyMsg(keyPath, &key, root)) {
    RegCloseKeyIfOpen(key);
    return 2;
  }
  return 0;
}

BOOL RegKeyExists(const std::string& keyPath, HKEY root) {
  HKEY key = nullptr;
  if (!RegOpenKeyMsg(keyPath, &key, root)) return platform::FALSE;
  RegCloseKeyIfOpen(key);
  return platform::TRUE;
}

LONG DeleteRegKeyRecursive(const std::string& subKey, HKEY parent) {
  // An empty name would name the parent itself and empty it (a whole root,
  // when the parent is one).
  if (subKey.empty()) return static_cast<LONG>(platform::ERROR_BAD_PATHNAME);
  // The registry deletes the tree in one transaction: a key below that may
  // not be deleted leaves the whole tree as it was.
  return platform::RegDeleteTree(parent, subKey);
}

LONG RegDeleteKeyWithSubkeys(const std::string& keyPath, HKEY root) { return DeleteRegKeyRecursive(keyPath, root); }

// The list is cleared before the key is opened, so a failure leaves it empty. Names have room for
// 255 characters, and enumeration stops at the first index that does not succeed; the count of
// names listed is returned.
int RegListSubkeys(StringList* list, const std::string& keyPath, HKEY root, BOOL waitCursor) {
  if (list == nullptr) return 0;
  WaitCursorScope cursor(waitCursor);
  list->clear();
  HKEY key = nullptr;
  if (!RegOpenKeyMsg(keyPath, &key, root)) return 0;
  for (DWORD index = 0;; ++index) {
    char name[256] = {};
    // length goes in as the buffer size and comes back as the name's length without its
    // terminator.
    DWORD length = sizeof name;
    if (platform::RegEnumKeyEx(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != platform::ERROR_SUCCESS) {
      break;
    }
    list->emplace_back(name, length);
  }
  RegCloseKeyIfOpen(key);
  return static_cast<int>(list->size());
}

// The buffer is sized from the longest data among all of the key's values, which covers the named
// one too.
std::string RegReadString(const std::string& keyPath, const std::string& valueName, BOOL placeholders, HKEY root) {
  HKEY key = nullptr;
  if (!RegOpenKeyMsg(keyPath, &key, root)) return placeholders ? kKeyNotFound : "";
  DWORD values = 0;
  DWORD longestData = 0;
  std::string result;
  // A key with no values gives an empty string, even when placeholders are asked for.
  if (platform::RegQueryInfoKey(key, nullptr, nullptr, &values, nullptr, &longestData) != platform::ERROR_SUCCESS ||
      values == 0) {
    RegCloseKeyIfOpen(key);
    return result;
  }
  // One byte more than the longest value, so a stored text without its
  // terminator still ends.
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[static_cast<size_t>(longestData) + 1]());
  // Allocation uses nothrow, so a failure becomes the memory placeholder instead of an exception.
  if (!buffer) {
    RegCloseKeyIfOpen(key);
    return placeholders ? kMemoryError : "";
  }
  DWORD type = 0;
  DWORD size = longestData;
  if (platform::RegQueryValueEx(key, valueName, nullptr, &type, buffer.get(), &size) != platform::ERROR_SUCCESS) {
    RegCloseKeyIfOpen(key);
    return placeholders ? kSubkeyNotFound : "";
  }
  // Values of other types read without error but give an empty string; for REG_MULTI_SZ only the
  // first string is kept, since strnlen stops at its NUL.
  if (type == platform::REG_SZ || type == platform::REG_EXPAND_SZ || type == platform::REG_MULTI_SZ) {
    const char* text = reinterpret_cast<const char*>(buffer.get());
    result.assign(text, strnlen(text, size));
  }
  RegCloseKeyIfOpen(key);
  return result;
}

BOOL RegReadDword(const std::string& keyPath, const std::string& valueName, DWORD* value, HKEY root) {
  HKEY key = nullptr;
  if (!RegOpenKeyMsg(keyPath, &key, root)) return platform::FALSE;
  DWORD type = 0;
  DWORD size = 0;
  BOOL ok = platform::FALSE;
  // Ask for the size first: a longer value (a text) is not a number.
  if (platform::RegQueryValueEx(key, valueName, nullptr, &type, nullptr, &size) == platform::ERROR_SUCCESS &&
      (type == platform::REG_DWORD || type == platform::REG_DWORD_BIG_ENDIAN) && size == 4) {
    BYTE bytes[4] = {};
    if (platform::RegQueryValueEx(key, valueName, nullptr, &type, bytes, &size) == platform::ERROR_SUCCESS &&
        size == 4) {
      // A null value pointer is accepted and only the check is made; big-endian values are copied
      // as stored, without swapping.
      if (value != nullptr) std::memcpy(value, bytes, 4);
      ok = platform::TRUE;
    }
  }
  RegCloseKeyIfOpen(key);
  return ok;
}

namespace {
// Opens the key or, failing that, creates it; when both fail, ERROR_CANTWRITE comes back instead
// of the platform's code.
LONG WriteValue(const std::string& keyPath, const std::string& valueName, DWORD type, const BYTE* data, DWORD size,
                HKEY root, BOOL flush) {
  HKEY key = nullptr;
  if (!RegOpenKeyMsg(keyPath, &key, root) && !RegCreateKeyMsg(keyPath, &key, root)) {
    return static_cast<LONG>(platform::ERROR_CANTWRITE);
  }
  const LONG rc = platform::RegSetValueEx(key, valueName, 0, type, data, size);
  if (flush) platform::RegFlushKey(key);
  RegCloseKeyIfOpen(key);
  return rc;
}
}  // namespace

LONG RegWriteString(const std::string& keyPath, const std::string& valueName, const std::string& text, HKEY root,
                    DWORD type, BOOL flush) {
  // The size includes the terminator, and the caller's type (REG_SZ or REG_EXPAND_SZ, for
  // instance) is stored as given.
  return WriteValue(keyPath, valueName, type, reinterpret_cast<const BYTE*>(text.c_str()),
                    static_cast<DWORD>(text.size() + 1), root, flush);
}

LONG RegWriteDword(const std::string& keyPath, const std::string& valueName, DWORD value, HKEY root, DWORD type,
                   BOOL flush) {
  // The bytes are stored in host order under whatever type the caller passes.
  BYTE bytes[4];
  std::memcpy(bytes, &value, 4);
  return WriteValue(keyPath, valueName, type, bytes, 4, root, flush);
}

BOOL RegRemoveValue(const std::string& keyPath, const std::string& valueName, HKEY root) {
  HKEY key = nullptr;
  if (!RegOpenKeyMsg(keyPath, &key, root)) return platform::FALSE;
  const LONG rc = platform::RegDeleteValue(key, valueName);
  RegCloseKeyIfOpen(key);
  return rc == platform::ERROR_SUCCESS ? platform::TRUE : platform::FALSE;
}

// Unsorted use, or an empty list, just appends.
void InsertValueEntrySorted(RegistryValueList* list, std::unique_ptr<RegistryValueEntry> entry, BOOL sorted) {
  if (list == nullptr || !entry) return;
  if (!sorted || list->empty()) {
    list->push_back(std::move(entry));
    return;
  }
  auto it = list->begin();
  while (it != list->end() && (*it)->isDefault) ++it;
  if (entry->isDefault) {
    list->push_front(std::move(entry));
    return;
  }
  while (it != list->end() && CompareValueNames((*it)->name, entry->name) <= 0) ++it;
  list->insert(it, std::move(entry));
}

BOOL RegListValues(RegistryValueList* list, const std::string& keyPath, HKEY root, BOOL waitCursor) {
  if (list == nullptr) return platform::FALSE;
  WaitCursorScope cursor(waitCursor);
  list->clear();
  HKEY key = nullptr;
  if (!RegOpenKeyMsg(keyPath, &key, root)) return platform::FALSE;
  DWORD count = 0;
  DWORD longestName = 0;
  DWORD longestData = 0;
  if (platform::RegQueryInfoKey(key, nullptr, nullptr, &count, &longestName, &longestData) != platform::ERROR_SUCCESS) {
    RegCloseKeyIfOpen(key);
    // A key whose information cannot be read counts as success with an empty list.
    return platform::TRUE;
  }
  if (count == 0) {
    list->push_front(MakePlaceholder());
    RegCloseKeyIfOpen(key);
    return platform::TRUE;
  }
  // The name buffer is at least large enough for "(Default)", and the data buffer is never
  // zero-sized.
  const size_t nameCapacity = std::max<size_t>(static_cast<size_t>(longestName) + 1, std::strlen(kDefaultName) + 1);
  std::vector<char> name(nameCapacity);
  std::vector<BYTE> data(std::max<DWORD>(longestData, 1));
  bool sawDefault = false;
  for (DWORD index = 0; index < count; ++index) {
    // Both buffers are zeroed each round, so a shorter string cannot pick up bytes of the one
    // before it.
    std::fill(name.begin(), name.end(), '\0');
    std::fill(data.begin(), data.end(), BYTE{0});
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD dataSize = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LONG rc = platform::RegEnumValue(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize);
    if (rc == static_cast<LONG>(platform::ERROR_MORE_DATA)) continue;  // changed under us: skip it
    if (rc == static_cast<LONG>(platform::ERROR_NO_MORE_ITEMS)) break;
    if (rc != platform::ERROR_SUCCESS) {
      RegCloseKeyIfOpen(key);
      return platform::FALSE;
    }
    auto entry = std::make_unique<RegistryValueEntry>();
    entry->name.assign(name.data(), std::min<size_t>(nameLength, name.size()));
    // The unnamed value is the key's default and is shown as "(Default)".
    if (entry->name.empty()) {
      entry->name = kDefaultName;
      entry->isDefault = 1;
      sawDefault = true;
    }
    entry->index = static_cast<int>(index);
    entry->type = type;
    // size keeps the length the platform reported, even where fewer bytes are copied below.
    entry->size = dataSize;
    const size_t copied = std::min<size_t>(dataSize, data.size());
    // REG_NONE entries get no buffer; other buffers are value-initialized, so text that starts
    // with NUL stays all zeros.
    if (type != platform::REG_NONE) entry->data = std::make_unique<BYTE[]>(std::max<size_t>(dataSize, 1));
    switch (type) {
      case platform::REG_SZ:
      case platform::REG_EXPAND_SZ:
        if (copied > 0 && data[0] != 0) std::memcpy(entry->data.get(), data.data(), copied);
        break;
      case platform::REG_DWORD:
        std::memcpy(entry->data.get(), data.data(), std::min<size_t>(copied, 4));
        break;
      case platform::REG_NONE:
        break;  // keeps no data
      default:
        // Binary, big-endian and multi-string values and every other type keep
        // their bytes, so that a writer can give them in their own form.
        std::memcpy(entry->data.get(), data.data(), copied);
        break;
    }
    InsertValueEntrySorted(list, std::move(entry), platform::TRUE);
  }
  // A key without a default value still shows one, as the placeholder at the front.
  if (!sawDefault) list->push_front(MakePlaceholder());
  RegCloseKeyIfOpen(key);
  return platform::TRUE;
}
