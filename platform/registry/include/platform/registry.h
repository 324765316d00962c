#pragma once
// The registry of the two machines: a tree of keys under a few predefined
// roots, each key holding named values of a type number and bytes.
//
// Each machine keeps its registry in one SQLite file, `registry.db` in the
// machine's directory (KESTROVANE_HOME for the desktop, KESTROVANE_DEVICE for
// the handheld), created on first use with mode 0600. Several processes may use
// one registry at once: every change is one transaction, committed durably
// before the call returns.
//
// Two flavours by string type:
//   std::string / char       the desktop: UTF-8 names; string values are their
//                            UTF-8 bytes plus one zero byte.
//   std::u16string / char16_t the handheld: UTF-16 names; string values are
//                            UTF-16LE plus one zero unit.
// A predefined root takes the machine of the flavour it is used with. An opened
// key belongs to the machine it was opened on; using it with the other flavour
// gives ERROR_INVALID_HANDLE. Calls that carry no text (RegCloseKey,
// RegFlushKey, RegQueryInfoKey) take an opened key's machine, and for a
// predefined root the process's machine (platform::ProcessMachine()).
//
// Names are case-insensitive (platform::CompareNoCase) and keep the case they
// were created with. Sub-keys and values enumerate in creation order;
// overwriting a value keeps its place and its name's case. Every value keeps
// its type number and bytes exactly as written. A key name is 1..255
// characters without '\' or a zero character; a sub-key path joins names with
// single '\' (one trailing '\' is ignored, and on the handheld one leading
// '\' too, as its system writes "\Software\..."; any other leading or a doubled
// '\' gives ERROR_BAD_PATHNAME). A value name is 0..16383 characters without a zero
// character; the empty name is the key's default value.
//
// Handles are per process. A handle on a key that was deleted (by this or any
// other process) gives ERROR_KEY_DELETED. All functions return a Windows error
// number (ERROR_SUCCESS = 0 on success) and are safe to call from any thread.
//
// Access rights. On the desktop a key opened without KEY_SET_VALUE refuses
// value changes, and one opened without KEY_CREATE_SUB_KEY refuses creating
// sub-keys through it (ERROR_ACCESS_DENIED); predefined roots allow all. The
// handheld ignores the requested access: every handle may read and write, and a
// request of 0 counts as all access.
//
// Simulated access denial (for tests): SetRegistryAccessDenied marks a key path
// (it need not exist) as denied; the mark lives in the registry file, so every
// process sees it. The marked key and everything below it then refuse:
// opening with any write right (KEY_SET_VALUE, KEY_CREATE_SUB_KEY, KEY_CREATE_LINK,
// DELETE, WRITE_DAC, WRITE_OWNER; on the handheld also a request of 0),
// RegCreateKeyEx, setting or deleting values, deleting keys, and deleting a
// tree that contains a denied key (nothing is deleted then). Reading stays
// allowed: opening with KEY_READ, querying and enumerating succeed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "platform/error.h"
#include "platform/machine.h"
#include "platform/wintypes.h"

namespace platform {

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000u});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001u});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002u});
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(uintptr_t{0x80000003u});
inline HKEY const HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(uintptr_t{0x80000005u});

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;
constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM WRITE_DAC = 0x00040000;
constexpr REGSAM WRITE_OWNER = 0x00080000;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// RegCreateKeyEx options and dispositions. Only non-volatile keys exist.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Longest key name and value name, in characters (bytes on the desktop,
// UTF-16 units on the handheld).
constexpr DWORD REG_MAX_KEY_NAME = 255;
constexpr DWORD REG_MAX_VALUE_NAME = 16383;

// ---- Keys ------------------------------------------------------------------

// Opens an existing key; `options` must be 0. ERROR_FILE_NOT_FOUND when a name
// of the path does not exist.
PLATFORM_API LONG RegOpenKeyEx(HKEY key, std::string_view subKey, DWORD options, REGSAM samDesired, PHKEY result);
PLATFORM_API LONG RegOpenKeyEx(HKEY key, std::u16string_view subKey, DWORD options, REGSAM samDesired, PHKEY result);

// Opens the key, creating it and every missing key above it. `className` and
// `security` are accepted and ignored; `options` must be REG_OPTION_NON_VOLATILE.
// `disposition` (may be null) receives REG_CREATED_NEW_KEY or
// REG_OPENED_EXISTING_KEY. The handle has the access asked for (see above).
PLATFORM_API LONG RegCreateKeyEx(HKEY key, std::string_view subKey, DWORD reserved, const char* className,
                                 DWORD options, REGSAM samDesired, const void* security, PHKEY result,
                                 DWORD* disposition);
PLATFORM_API LONG RegCreateKeyEx(HKEY key, std::u16string_view subKey, DWORD reserved, const char16_t* className,
                                 DWORD options, REGSAM samDesired, const void* security, PHKEY result,
                                 DWORD* disposition);

// Closes an opened key; closing a predefined root succeeds and does nothing.
// A handle that is not open gives ERROR_INVALID_HANDLE.
PLATFORM_API LONG RegCloseKey(HKEY key);

// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED when it has some,
// and for a predefined root). An empty `subKey` deletes `key` itself.
PLATFORM_API LONG RegDeleteKey(HKEY key, std::string_view subKey);
PLATFORM_API LONG RegDeleteKey(HKEY key, std::u16string_view subKey);

// Deletes the key `subKey` names and everything below it, in one
// transaction. An empty `subKey` deletes the values and sub-keys of `key`
// and keeps the key itself.
PLATFORM_API LONG RegDeleteTree(HKEY key, std::string_view subKey);
PLATFORM_API LONG RegDeleteTree(HKEY key, std::u16string_view subKey);

// The name of the sub-key at `index` (creation order). `nameLength` holds the
// buffer size in characters, terminator included, and receives the name's
// length without it. ERROR_MORE_DATA when the buffer is too small,
// ERROR_NO_MORE_ITEMS past the last one. Class names are always empty.
// Asking through one handle for the position after (or before, or the same
// as) the last one asked costs one index step, so listing a key is linear in
// its sub-keys; any other position is counted from the start.
PLATFORM_API LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameLength, DWORD* reserved, char* className,
                               DWORD* classLength, FILETIME* lastWriteTime);
PLATFORM_API LONG RegEnumKeyEx(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* reserved,
                               char16_t* className, DWORD* classLength, FILETIME* lastWriteTime);

// Counts and longest sizes of a key: sub-keys, longest sub-key name and longest
// value name in characters without terminator, values, longest value data in
// bytes, and the time of the key's last change. Every out pointer may be null.
PLATFORM_API LONG RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* values,
                                  DWORD* maxValueNameLength, DWORD* maxValueLength, FILETIME* lastWriteTime = nullptr);

// Every change is durable when its call returns; this checks the handle.
PLATFORM_API LONG RegFlushKey(HKEY key);

// ---- Values ----------------------------------------------------------------

// Reads a value. `data` null with `dataSize` set asks the size. A buffer that
// is too small gives ERROR_MORE_DATA with the needed size in `*dataSize`.
// ERROR_FILE_NOT_FOUND when the value does not exist.
PLATFORM_API LONG RegQueryValueEx(HKEY key, std::string_view valueName, DWORD* reserved, DWORD* type, BYTE* data,
                                  DWORD* dataSize);
PLATFORM_API LONG RegQueryValueEx(HKEY key, std::u16string_view valueName, DWORD* reserved, DWORD* type, BYTE* data,
                                  DWORD* dataSize);

// Writes a value of any type number, keeping the bytes exactly. An existing
// value keeps its place in the enumeration.
PLATFORM_API LONG RegSetValueEx(HKEY key, std::string_view valueName, DWORD reserved, DWORD type, const BYTE* data,
                                DWORD dataSize);
PLATFORM_API LONG RegSetValueEx(HKEY key, std::u16string_view valueName, DWORD reserved, DWORD type, const BYTE* data,
                                DWORD dataSize);

PLATFORM_API LONG RegDeleteValue(HKEY key, std::string_view valueName);
PLATFORM_API LONG RegDeleteValue(HKEY key, std::u16string_view valueName);

// The value at `index` (creation order). `nameLength` as in RegEnumKeyEx;
// `data`/`dataSize` as in RegQueryValueEx (ERROR_MORE_DATA with the needed
// size when the data buffer is short; a short name buffer gives ERROR_MORE_DATA
// too). ERROR_NO_MORE_ITEMS past the last value. Successive positions cost
// one index step, as in RegEnumKeyEx.
PLATFORM_API LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameLength, DWORD* reserved, DWORD* type,
                               BYTE* data, DWORD* dataSize);
PLATFORM_API LONG RegEnumValue(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* reserved, DWORD* type,
                               BYTE* data, DWORD* dataSize);

// ---- One-call conveniences -------------------------------------------------
// Each opens `subKey` under `root`, does one thing and closes it again.

// The text of a REG_SZ, REG_EXPAND_SZ (not expanded) or REG_MULTI_SZ (its first
// string) value, up to its first terminator. Another type gives
// ERROR_INVALID_DATA and leaves `text` unchanged.
PLATFORM_API LONG RegGetString(HKEY root, std::string_view subKey, std::string_view valueName, std::string& text);
PLATFORM_API LONG RegGetString(HKEY root, std::u16string_view subKey, std::u16string_view valueName,
                               std::u16string& text);

// The four bytes, as stored, of a REG_DWORD or REG_DWORD_BIG_ENDIAN value of
// exactly four bytes; anything else gives ERROR_INVALID_DATA and leaves `value`.
PLATFORM_API LONG RegGetDword(HKEY root, std::string_view subKey, std::string_view valueName, DWORD& value);
PLATFORM_API LONG RegGetDword(HKEY root, std::u16string_view subKey, std::u16string_view valueName, DWORD& value);

// Creates the key when missing and writes the text with its terminator, or
// the number's four bytes (little-endian, whatever the type), with `type`.
PLATFORM_API LONG RegSetString(HKEY root, std::string_view subKey, std::string_view valueName, std::string_view text,
                               DWORD type = REG_SZ);
PLATFORM_API LONG RegSetString(HKEY root, std::u16string_view subKey, std::u16string_view valueName,
                               std::u16string_view text, DWORD type = REG_SZ);
PLATFORM_API LONG RegSetDword(HKEY root, std::string_view subKey, std::string_view valueName, DWORD value,
                              DWORD type = REG_DWORD);
PLATFORM_API LONG RegSetDword(HKEY root, std::u16string_view subKey, std::u16string_view valueName, DWORD value,
                              DWORD type = REG_DWORD);

// ---- Many keys at once -----------------------------------------------------

// One key of a batch: the key, created with the keys above it when missing,
// and the values set in it. Texts are UTF-8 for both machines; the handheld
// applies its own rules to them as its calls do.
//
// `replace` makes the key hold exactly what the batch gives it: what it held
// when its turn comes (its values and its sub-keys with everything below
// them) is deleted first, as RegDeleteTree with an empty sub-key deletes it,
// and the values and the sub-keys that this and later keys of the batch give
// it are written after. So a list kept as the values or sub-keys of one key
// (a map, a selection) is replaced by its new self in one step: a reader, in
// this process or another, sees the old list or the new one, never a part of
// either, and a writer that ends before the commit (a crash, a kill) leaves
// the old one.
struct RegKeyWrite {
  struct Value {
    std::string name;  // "" is the default value
    DWORD type = REG_NONE;
    std::string data;  // the value's bytes as they are to be stored
  };
  HKEY root = nullptr;  // a predefined root
  std::string path;     // the sub-key path below it; "" is the root itself
  std::vector<Value> values;
  bool replace = false;
};

// Called by RegWriteKeys inside its transaction just before it sets a value,
// with the value's position (its key's and its own in that key): what is set
// so far is not yet committed. Tests end a writer there, as a crash would. It
// must not call the registry.
using RegWriteObserver = std::function<void(size_t key, size_t value)>;

// Creates every key of `keys` in `machine`'s registry, in their order, and
// sets its values, in one transaction: either all of it is written or
// nothing is. Every path, name and size is checked before anything is
// written, by the rules and with the errors of RegCreateKeyEx and
// RegSetValueEx; a denied key refuses the whole batch, and so does a denied
// key below a key to be replaced (as RegDeleteTree refuses). On failure
// `failedKey` and `failedValue` (each may be null) receive the position of
// the refused key and of its refused value, or SIZE_MAX where the failure
// belongs to none (the value's position is SIZE_MAX when the key itself was
// refused). `observer` (may be empty) is called before each value is set.
PLATFORM_API LONG RegWriteKeys(Machine machine, const std::vector<RegKeyWrite>& keys, size_t* failedKey = nullptr,
                               size_t* failedValue = nullptr, const RegWriteObserver& observer = {});

// ---- Names and tests -------------------------------------------------------

// "HKEY_CURRENT_USER" and so on for a predefined root; empty for anything else.
PLATFORM_API std::string RegRootName(HKEY root);
// The predefined root of a full name or its short form (HKCR, HKCU, HKLM, HKU,
// HKCC), case-insensitively; null when the text names none.
PLATFORM_API HKEY RegRootFromName(std::string_view name);

// Marks (denied = true) or clears the simulated access denial of `subKey`
// under `root` in `machine`'s registry. The key need not exist.
PLATFORM_API LONG SetRegistryAccessDenied(Machine machine, HKEY root, std::string_view subKey, bool denied);
PLATFORM_API LONG SetRegistryAccessDenied(Machine machine, HKEY root, std::u16string_view subKey, bool denied);

}  // namespace platform
