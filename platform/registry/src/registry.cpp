/*
 * Emulates a Win32-style registry API over a per-machine RegistryStore, with narrow-text calls for
 * the desktop and UTF-16 calls for the handheld. Each public Reg* call forwards to a template that
 * first checks the call's names and converts them to the UTF-8 the store keeps. It then turns the
 * handle into a KeyRef, either a predefined root number or an entry in the process handle table.
 * Next it opens a store transaction, checks that the key's row still exists, and walks or creates
 * the path below it; write calls commit explicitly at the end. All calls are serialised by one
 * recursive mutex, and open handles and enumeration cursors live in process-wide maps keyed by
 * handle number. Batch writes check every input before taking the lock and then write everything
 * in one transaction.
 */
#include "platform/registry.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/text.h"
#include "registry_store.h"

namespace platform {

using detail::kRootCount;
using detail::kRootNames;
using detail::kRootNumbers;
using detail::KeyRow;
using detail::RegistryStore;
using detail::Step;
using detail::ValueRow;

namespace {

// err() turns an unsigned Win32 error code into the LONG every call returns; kOk is the success
// value in the same type.
constexpr LONG kOk = static_cast<LONG>(ERROR_SUCCESS);
constexpr LONG err(uint32_t code) { return static_cast<LONG>(code); }

// Rights that change a key or what it holds.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC |
                                WRITE_OWNER;
// Largest value the registry takes, in bytes.
constexpr DWORD kMaxValueBytes = 0x3FFFFFFF;

// One open key of this process.
struct KeyRef {
  // Shared ownership keeps the store alive for as long as any open handle refers to it.
  std::shared_ptr<RegistryStore> store;
  // The flavour of texts the handle accepts; resolveHandle refuses a call whose text type names
  // the other machine.
  Machine machine = Machine::Desktop;
  int root = 0;                   // index into the predefined roots
  int64_t id = 0;                 // row of the key
  std::vector<std::string> path;  // names below the root, as stored
  // Rights asked for when the handle was opened; mayWrite consults them only for desktop keys that
  // are not roots.
  REGSAM access = KEY_ALL_ACCESS;
  // True only while the ref stands for a predefined root itself: roots skip the write-right check
  // and may not be deleted.
  bool isRoot = false;
};

// All registry calls of the process run one at a time; other processes are
// kept apart by SQLite's locks.
std::recursive_mutex g_mutex;
// The map is allocated once and never destroyed, so it stays usable even while other statics are
// being torn down.
std::unordered_map<uintptr_t, KeyRef>& handles() {
  static auto* map = new std::unordered_map<uintptr_t, KeyRef>;
  return *map;
}
// Handle numbers are never reused within a process, so a stale handle is
// recognised instead of reaching another key.
uintptr_t g_nextHandle = 0x1000;

// Where the last enumeration through a handle ended: the position it asked
// for and the row it got. Asking for that position again, the next one or the
// one before is then one index step instead of a count from the start, so
// listing a key is linear. The cursor holds while the key's removal count is
// the one it saw: rows are only ever added at the end, so without a removal
// every position is still where it was.
struct Cursor {
  // A weak pointer, so a cursor never keeps a store alive. A fresh cursor's empty pointer locks to
  // null, which never equals the live store of a resolved ref, so a new cursor never holds.
  std::weak_ptr<RegistryStore> store;
  int64_t key = 0;
  // Removal count of the key when the cursor was last moved; stepFrom compares it with the key's
  // current count.
  int64_t removed = -1;
  // Position last asked for, and the row id it produced.
  DWORD index = 0;
  int64_t row = 0;
};
// Keys and values have separate cursors, so listing both on one handle in turn does not reset
// either.
struct Cursors {
  Cursor keys;
  Cursor values;
};
// By handle; a predefined root's cursors are kept per machine.
std::unordered_map<uintptr_t, Cursors>& cursors() {
  static auto* map = new std::unordered_map<uintptr_t, Cursors>;
  return *map;
}
// Predefined roots have the same number for both machines, so a handheld root's slot sets bit 40
// to keep its cursors apart from the desktop root's. Opened handles keep their plain number.
uintptr_t cursorSlot(HKEY key, Machine machine) {
  const auto value = reinterpret_cast<uintptr_t>(key);
  return machine == Machine::Handheld && value >= kRootNumbers[0] && value <= kRootNumbers[kRootCount - 1]
             ? value | (uintptr_t{1} << 40)
             : value;
}

// The step from the cursor to `index`, if the cursor still holds for the key.
std::optional<Step> stepFrom(const Cursor& cursor, const KeyRef& ref, int64_t removed, DWORD index) {
  // The cursor only holds for the same store, the same key row and an unchanged removal count.
  if (cursor.store.lock() != ref.store || cursor.key != ref.id || cursor.removed != removed) return std::nullopt;
  if (index == cursor.index) return Step::Same;
  // The guard stops a wrap: with cursor.index 0xFFFFFFFF, index 0 would equal cursor.index + 1 and
  // be taken wrongly as Next.
  if (index == cursor.index + 1 && cursor.index != DWORD(-1)) return Step::Next;
  if (index + 1 == cursor.index) return Step::Previous;
  return std::nullopt;
}

// Records where a successful lookup ended, together with the key state it was made under.
void moveCursor(Cursor& cursor, const KeyRef& ref, int64_t removed, DWORD index, int64_t row) {
  cursor.store = ref.store;
  cursor.key = ref.id;
  cursor.removed = removed;
  cursor.index = index;
  cursor.row = row;
}

// Linear search of the predefined root numbers; any other value, including an opened handle, gives
// -1.
int rootIndex(HKEY key) {
  const auto value = reinterpret_cast<uintptr_t>(key);
  for (int i = 0; i < kRootCount; ++i) {
    if (value == kRootNumbers[i]) return i;
  }
  return -1;
}

// Numbers start at 0x1000 and step by 4, so handles are 0x1000, 0x1004, 0x1008 and so on.
HKEY newHandle(KeyRef ref) {
  const uintptr_t value = g_nextHandle;
  g_nextHandle += 4;
  handles().emplace(value, std::move(ref));
  return reinterpret_cast<HKEY>(value);
}

// The key a call works on. `flavour` is the machine of the call's texts, or
// none for calls without text. The key's row is not checked here: that needs
// the call's transaction (see alive()).
LONG resolveHandle(HKEY key, std::optional<Machine> flavour, KeyRef& ref) {
  // Predefined roots are not in the handle map. They resolve afresh on each call to the store of
  // the call's flavour, or to the process's own machine when the call has no text, and they carry
  // full access.
  if (const int root = rootIndex(key); root >= 0) {
    const Machine machine = flavour ? *flavour : ProcessMachine();
    LONG error = kOk;
    ref.store = RegistryStore::ForMachine(machine, error);
    if (!ref.store) return error;
    ref.machine = machine;
    ref.root = root;
    ref.id = ref.store->rootId(root);
    ref.path.clear();
    ref.access = KEY_ALL_ACCESS;
    ref.isRoot = true;
    return kOk;
  }
  const auto it = handles().find(reinterpret_cast<uintptr_t>(key));
  // An unknown or already closed number is refused. A handle used with the other flavour's texts
  // is refused too; calls without text accept either flavour.
  if (it == handles().end()) return err(ERROR_INVALID_HANDLE);
  if (flavour && *flavour != it->second.machine) return err(ERROR_INVALID_HANDLE);
  // The entry is copied out, so walking the ref during the call never changes the stored handle.
  ref = it->second;
  return kOk;
}

// ---- Names -------------------------------------------------------------------

// A handheld text as the UTF-8 the store keeps; a lone surrogate has no UTF-8
// form and is refused rather than changed.
LONG toStoreText(std::u16string_view text, std::string& out) {
  if (!IsWellFormedUtf16(text)) return err(ERROR_INVALID_PARAMETER);
  out = Utf16ToUtf8(text);
  return kOk;
}

// Desktop text is stored byte for byte, without any encoding check.
LONG toStoreText(std::string_view text, std::string& out) {
  out.assign(text);
  return kOk;
}

// A name's length in the machine's characters.
size_t nameLength(Machine machine, std::string_view name) {
  // Desktop names count bytes and handheld names count UTF-16 units: "é" is 2 bytes of UTF-8 but 1
  // unit.
  return machine == Machine::Desktop ? name.size() : Utf8ToUtf16(name).size();
}

LONG checkValueName(Machine machine, std::string_view name) {
  // A string_view can carry an embedded NUL, which no registry name may contain.
  if (name.find('\0') != std::string_view::npos || nameLength(machine, name) > REG_MAX_VALUE_NAME) {
    return err(ERROR_INVALID_PARAMETER);
  }
  return kOk;
}

// Splits a sub-key path into key names. One trailing '\' is allowed; a doubled
// one is not. The handheld also takes one leading '\' (its system writes
// paths such as "\Software\Microsoft\Today\Items\..."); the desktop does not.
LONG splitSubKey(Machine machine, std::string_view path, std::vector<std::string>& names) {
  names.clear();
  // Example: handheld "\Software\X\" loses the leading '\', then the trailing one, and splits into
  // {"Software", "X"}; the same text on the desktop fails at the next check with
  // ERROR_BAD_PATHNAME.
  if (machine == Machine::Handheld && !path.empty() && path.front() == '\\') path.remove_prefix(1);
  // An empty path names the handle's own key and gives no names.
  if (path.empty()) return kOk;
  if (path.front() == '\\') return err(ERROR_BAD_PATHNAME);
  if (path.back() == '\\') path.remove_suffix(1);
  size_t start = 0;
  while (true) {
    const size_t end = path.find('\\', start);
    const std::string_view name =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // An empty piece comes from a doubled separator, such as "A\\B", or from "A\\" once only one
    // trailing '\' has been removed.
    if (name.empty()) return err(ERROR_BAD_PATHNAME);
    if (name.find('\0') != std::string_view::npos || nameLength(machine, name) > REG_MAX_KEY_NAME) {
      return err(ERROR_INVALID_PARAMETER);
    }
    names.emplace_back(name);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return kOk;
}

// Walks `names` down from `ref`, leaving `ref` on the key found.
LONG walk(KeyRef& ref, const std::vector<std::string>& names) {
  // findChild also returns the child's name as the store keeps it. That spelling goes into
  // ref.path, so later denied checks use stored names.
  for (const std::string& name : names) {
    std::string stored;
    int64_t child = 0;
    if (const LONG e = ref.store->findChild(ref.id, name, child, stored); e != kOk) return e;
    ref.id = child;
    ref.path.push_back(stored);
    ref.isRoot = false;
  }
  return kOk;
}

// The handheld never checks rights, roots may always be written, and a desktop handle needs the
// right in the access mask it was opened with.
bool mayWrite(const KeyRef& ref, REGSAM right) {
  return ref.machine == Machine::Handheld || ref.isRoot || (ref.access & right) != 0;
}

// Asks the store whether the root and path are marked denied. A store error is passed through
// unchanged.
LONG denied(KeyRef& ref) {
  bool isDenied = false;
  if (const LONG e = ref.store->isDenied(ref.root, ref.path, isDenied); e != kOk) return e;
  return isDenied ? err(ERROR_ACCESS_DENIED) : kOk;
}

// ---- Text out ----------------------------------------------------------------

// Copies a stored name into the caller's buffer of `*length` characters (the
// terminator included) and sets `*length` to the name's length.
template <typename Char>
LONG copyName(std::string_view stored, Char* buffer, DWORD* length) {
  // On ERROR_MORE_DATA nothing is written and *length keeps its old value. Example: the name "Run"
  // needs *length of at least 4; a length of 3 fails.
  if (!buffer || !length) return err(ERROR_INVALID_PARAMETER);
  std::basic_string<Char> name;
  if constexpr (std::is_same_v<Char, char>) {
    name.assign(stored);
  } else {
    // Handheld names go back to UTF-16, so sizes are in units.
    name = Utf8ToUtf16(stored);
  }
  if (name.size() + 1 > *length) return err(ERROR_MORE_DATA);
  std::memcpy(buffer, name.data(), name.size() * sizeof(Char));
  buffer[name.size()] = Char(0);
  *length = static_cast<DWORD>(name.size());
  return kOk;
}

// Hands a value's type and bytes to a caller: `data` null asks the size; a
// short buffer gives ERROR_MORE_DATA with the size needed.
LONG copyData(const ValueRow& row, DWORD* type, BYTE* data, DWORD* dataSize) {
  // A buffer without a size is refused. The type is reported on every other path, including a size
  // query.
  if (data && !dataSize) return err(ERROR_INVALID_PARAMETER);
  if (type) *type = row.type;
  const auto size = static_cast<DWORD>(row.data.size());
  // With no size pointer only the type is wanted.
  if (!dataSize) return kOk;
  // With a null buffer this is a size query: *dataSize gets the size and the call succeeds.
  if (data) {
    // Example: a 10-byte value and an 8-byte buffer set *dataSize to 10, copy nothing and return
    // ERROR_MORE_DATA.
    if (*dataSize < size) {
      *dataSize = size;
      return err(ERROR_MORE_DATA);
    }
    std::memcpy(data, row.data.data(), size);
  }
  *dataSize = size;
  return kOk;
}

// The text type picks the flavour: narrow views are desktop calls and UTF-16 views are handheld
// calls.
Machine machineOf(std::string_view) { return Machine::Desktop; }
Machine machineOf(std::u16string_view) { return Machine::Handheld; }

// ---- The calls, for either flavour ----------------------------------------------

// The key a call names: the handle's key and the names of the sub-key below it.
template <typename View>
LONG resolveSubKey(HKEY key, View subKey, std::vector<std::string>& names, KeyRef& ref) {
  // The path is converted and split before the handle is resolved, so a bad path fails with its
  // own error even when the handle is also bad.
  const Machine machine = machineOf(subKey);
  std::string path;
  if (LONG e = toStoreText(subKey, path); e != kOk) return e;
  if (LONG e = splitSubKey(machine, path, names); e != kOk) return e;
  return resolveHandle(key, machine, ref);
}

// The key and the stored name of a value a call names.
template <typename View>
LONG resolveValueName(HKEY key, View valueName, std::string& name, KeyRef& ref) {
  const Machine machine = machineOf(valueName);
  if (LONG e = toStoreText(valueName, name); e != kOk) return e;
  if (LONG e = checkValueName(machine, name); e != kOk) return e;
  return resolveHandle(key, machine, ref);
}

// The access a new handle keeps. The handheld does not look at the requested
// access; 0 is all of it.
REGSAM handleAccess(Machine machine, REGSAM sam) {
  // Example: on the handheld a sam of 0 becomes KEY_ALL_ACCESS; on the desktop it stays 0, and the
  // handle may then not write.
  return machine == Machine::Handheld && sam == 0 ? KEY_ALL_ACCESS : sam;
}

template <typename View>
LONG openKey(HKEY key, View subKey, DWORD options, REGSAM sam, PHKEY result) {
  // *result is cleared before any check can fail, so the caller never keeps a stale handle.
  if (!result) return err(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  // Only 0 is accepted as options here.
  if (options != 0) return err(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(g_mutex);
  const Machine machine = machineOf(subKey);
  std::vector<std::string> names;
  KeyRef ref;
  if (LONG e = resolveSubKey(key, subKey, names, ref); e != kOk) return e;
  // A read transaction: every call that opens one with false never commits it.
  RegistryStore::Transaction txn(*ref.store, false);
  if (txn.status() != kOk) return txn.status();
  // The handle's key may have been deleted since it was opened, so its row is checked inside the
  // transaction.
  if (LONG e = ref.store->keyAlive(ref.id); e != kOk) return e;
  if (LONG e = walk(ref, names); e != kOk) return e;
  const REGSAM access = handleAccess(machine, sam);
  // The denied mark is checked only when write rights are asked, so a read-only open of a denied
  // key succeeds.
  if (access & kWriteRights) {
    if (LONG e = denied(ref); e != kOk) return e;
  }
  ref.access = access;
  // Even a root opened with an empty path becomes an ordinary handle, which mayWrite then checks
  // against its access.
  ref.isRoot = false;
  *result = newHandle(std::move(ref));
  return kOk;
}

// Walks `names` down from `ref` inside the caller's write transaction,
// creating the keys that are missing, and leaves `ref` on the last one.
// Creating is a write: a denied key refuses it even when it exists.
LONG createPath(KeyRef& ref, const std::vector<std::string>& names, bool& created) {
  // The check works on a copy carrying the full requested path with the names as given, so a
  // refusal leaves ref untouched and nothing is created.
  KeyRef target = ref;
  target.path.insert(target.path.end(), names.begin(), names.end());
  if (LONG e = denied(target); e != kOk) return e;
  created = false;
  for (const std::string& name : names) {
    std::string stored;
    int64_t child = 0;
    LONG e = ref.store->findChild(ref.id, name, child, stored);
    if (e == err(ERROR_FILE_NOT_FOUND)) {
      // Only the first missing key needs KEY_CREATE_SUB_KEY on its parent; every later key is
      // created under one this call has just made.
      if (!created && !mayWrite(ref, KEY_CREATE_SUB_KEY)) return err(ERROR_ACCESS_DENIED);
      e = ref.store->createChild(ref.id, name, child);
      // A new key is stored under the name exactly as given.
      stored = name;
      created = true;
    }
    if (e != kOk) return e;
    ref.id = child;
    ref.path.push_back(stored);
    ref.isRoot = false;
  }
  return kOk;
}

template <typename View>
LONG createKey(HKEY key, View subKey, DWORD options, REGSAM sam, PHKEY result, DWORD* disposition) {
  if (!result) return err(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  // Only REG_OPTION_NON_VOLATILE is accepted.
  if (options != REG_OPTION_NON_VOLATILE) return err(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(g_mutex);
  const Machine machine = machineOf(subKey);
  std::vector<std::string> names;
  KeyRef ref;
  if (LONG e = resolveSubKey(key, subKey, names, ref); e != kOk) return e;
  // A write transaction: the handle is made only after commit succeeds, so a failed commit returns
  // no handle.
  RegistryStore::Transaction txn(*ref.store, true);
  if (txn.status() != kOk) return txn.status();
  if (LONG e = ref.store->keyAlive(ref.id); e != kOk) return e;
  bool created = false;
  if (LONG e = createPath(ref, names, created); e != kOk) return e;
  if (LONG e = txn.commit(); e != kOk) return e;
  // The new handle's rights come from sam, whether the key was found or created.
  ref.access = handleAccess(machine, sam);
  ref.isRoot = false;
  *result = newHandle(std::move(ref));
  // Created is true if any key along the path was made, not only the last one.
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return kOk;
}

template <typename View>
LONG deleteKey(HKEY key, View subKey, bool tree) {
  std::lock_guard lock(g_mutex);
  std::vector<std::string> names;
  KeyRef ref;
  if (LONG e = resolveSubKey(key, subKey, names, ref); e != kOk) return e;
  RegistryStore::Transaction txn(*ref.store, true);
  if (txn.status() != kOk) return txn.status();
  if (LONG e = ref.store->keyAlive(ref.id); e != kOk) return e;
  if (LONG e = walk(ref, names); e != kOk) return e;

  // Example: RegDeleteTree with an empty sub-key clears the handle's key but keeps the key itself;
  // every other case removes the key.
  const bool keepKey = tree && names.empty();
  // A root may be cleared but never removed.
  if (!keepKey && ref.isRoot) return err(ERROR_ACCESS_DENIED);
  if (LONG e = denied(ref); e != kOk) return e;
  if (tree) {
    bool below = false;
    // A tree delete is refused as a whole if any key below is denied. A plain delete is refused
    // while the key still has sub-keys.
    if (LONG e = ref.store->treeHasDenied(ref.root, ref.path, below); e != kOk) return e;
    if (below) return err(ERROR_ACCESS_DENIED);
  } else {
    bool hasChildren = false;
    if (LONG e = ref.store->hasChildren(ref.id, hasChildren); e != kOk) return e;
    if (hasChildren) return err(ERROR_ACCESS_DENIED);
  }
  if (LONG e = ref.store->deleteTree(ref.id, keepKey); e != kOk) return e;
  return txn.commit();
}

template <typename View>
LONG queryValue(HKEY key, View valueName, DWORD* type, BYTE* data, DWORD* dataSize) {
  std::lock_guard lock(g_mutex);
  std::string name;
  KeyRef ref;
  if (LONG e = resolveValueName(key, valueName, name, ref); e != kOk) return e;
  // A value read needs only a read transaction.
  RegistryStore::Transaction txn(*ref.store, false);
  if (txn.status() != kOk) return txn.status();
  if (LONG e = ref.store->keyAlive(ref.id); e != kOk) return e;
  ValueRow row;
  if (LONG e = ref.store->getValue(ref.id, name, row); e != kOk) return e;
  return copyData(row, type, data, dataSize);
}

template <typename View>
LONG setValue(HKEY key, View valueName, DWORD type, const BYTE* data, DWORD dataSize) {
  // A null buffer with a size of 0 is allowed and stores an empty value.
  if (!data && dataSize) return err(ERROR_INVALID_PARAMETER);
  // Both size checks run before the lock is taken.
  if (dataSize > kMaxValueBytes) return err(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(g_mutex);
  std::string name;
  KeyRef ref;
  if (LONG e = resolveValueName(key, valueName, name, ref); e != kOk) return e;
  // Rights are checked from the handle alone, before any transaction is opened.
  if (!mayWrite(ref, KEY_SET_VALUE)) return err(ERROR_ACCESS_DENIED);
  RegistryStore::Transaction txn(*ref.store, true);
  if (txn.status() != kOk) return txn.status();
  if (LONG e = ref.store->keyAlive(ref.id); e != kOk) return e;
  if (LONG e = denied(ref); e != kOk) return e;
  if (LONG e = ref.store->setValue(ref.id, name, type, data, dataSize); e != kOk) return e;
  return txn.commit();
}

template <typename View>
LONG deleteValue(HKEY key, View valueName) {
  std::lock_guard lock(g_mutex);
  std::string name;
  KeyRef ref;
  if (LONG e = resolveValueName(key, valueName, name, ref); e != kOk) return e;
  if (!mayWrite(ref, KEY_SET_VALUE)) return err(ERROR_ACCESS_DENIED);
  RegistryStore::Transaction txn(*ref.store, true);
  if (txn.status() != kOk) return txn.status();
  if (LONG e = ref.store->keyAlive(ref.id); e != kOk) return e;
  if (LONG e = denied(ref); e != kOk) return e;
  if (LONG e = ref.store->deleteValue(ref.id, name); e != kOk) return e;
  return txn.commit();
}

// The sub-key (KeyRow) or value (ValueRow) at `index` of the key, found from
// the handle's cursor where it can be, in a read transaction of its own.
template <typename Row>
LONG rowAt(HKEY key, Machine machine, DWORD index, Row& row) {
  // Chooses the value or sub-key store calls at compile time.
  constexpr bool kValues = std::is_same_v<Row, ValueRow>;
  KeyRef ref;
  if (LONG e = resolveHandle(key, machine, ref); e != kOk) return e;
  RegistryStore::Transaction txn(*ref.store, false);
  if (txn.status() != kOk) return txn.status();
  int64_t removed = 0;
  // keyState is used instead of keyAlive here; it also gives the removal count the cursor is
  // checked against.
  if (LONG e = ref.store->keyState(ref.id, removed); e != kOk) return e;
  // Indexing the map creates the slot on first use; RegCloseKey erases it by handle number.
  Cursors& slot = cursors()[cursorSlot(key, machine)];
  Cursor& cursor = kValues ? slot.values : slot.keys;
  const std::optional<Step> step = stepFrom(cursor, ref, removed, index);
  LONG e = kOk;
  if constexpr (kValues) {
    // With a step the store moves from the cursor's row; otherwise it counts from the start.
    // Example: listing positions 0, 1, 2 does one valueAt(0) and then two Next steps.
    e = step ? ref.store->valueNear(ref.id, cursor.row, *step, row) : ref.store->valueAt(ref.id, index, row);
  } else {
    e = step ? ref.store->childNear(ref.id, cursor.row, *step, row) : ref.store->childAt(ref.id, index, row);
  }
  if (e != kOk) return e;
  // Only a successful lookup moves the cursor, so a failed one, such as a position past the end,
  // leaves it at the last good position.
  moveCursor(cursor, ref, removed, index, row.id);
  return kOk;
}

template <typename Char>
LONG enumKey(HKEY key, DWORD index, Char* name, DWORD* nameLength, Char* className, DWORD* classLength,
             FILETIME* lastWriteTime) {
  if (!name || !nameLength) return err(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(g_mutex);
  KeyRow row;
  // The flavour follows the buffer's character type.
  if (LONG e = rowAt(key, std::is_same_v<Char, char> ? Machine::Desktop : Machine::Handheld, index, row); e != kOk) {
    return e;
  }
  if (LONG e = copyName(row.name, name, nameLength); e != kOk) return e;
  if (classLength) {
    // Key classes are not kept, so the class is always reported empty.
    if (className && *classLength > 0) className[0] = Char(0);
    *classLength = 0;
  }
  if (lastWriteTime) *lastWriteTime = FILETIME::FromValue(row.written);
  return kOk;
}

template <typename Char>
LONG enumValue(HKEY key, DWORD index, Char* name, DWORD* nameLength, DWORD* type, BYTE* data,
               DWORD* dataSize) {
  if (!name || !nameLength) return err(ERROR_INVALID_PARAMETER);
  // Checked before the lock, so a bad call never moves the cursor.
  if (data && !dataSize) return err(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(g_mutex);
  ValueRow row;
  if (LONG e = rowAt(key, std::is_same_v<Char, char> ? Machine::Desktop : Machine::Handheld, index, row); e != kOk) {
    return e;
  }
  // The cursor has already moved to this index, so retrying the same index with a larger buffer is
  // a Same step.
  if (LONG e = copyName(row.name, name, nameLength); e != kOk) return e;
  return copyData(row, type, data, dataSize);
}

// ---- Conveniences ------------------------------------------------------------

template <typename View, typename Text>
LONG getString(HKEY root, View subKey, View valueName, Text& text) {
  using Char = typename Text::value_type;
  HKEY key = nullptr;
  // Opens through openKey and reads through the public RegQueryValueEx, so the usual handle and
  // access rules apply.
  if (LONG e = openKey(root, subKey, 0, KEY_QUERY_VALUE, &key); e != kOk) return e;
  DWORD type = 0;
  DWORD size = 0;
  // The first read passes no buffer and only learns the type and size.
  LONG e = RegQueryValueEx(key, valueName, nullptr, &type, nullptr, &size);
  std::vector<BYTE> data(size);
  // The value may change between the two reads; read until the size holds.
  while (e == kOk) {
    data.resize(size);
    // Each read rewrites size: ERROR_MORE_DATA leaves the size now needed, and the loop grows the
    // buffer to it.
    e = RegQueryValueEx(key, valueName, nullptr, &type, data.data(), &size);
    if (e == err(ERROR_MORE_DATA)) {
      e = kOk;
      continue;
    }
    break;
  }
  RegCloseKey(key);
  if (e != kOk) return e;
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return err(ERROR_INVALID_DATA);
  // The byte count is cut to whole characters: 7 bytes read as UTF-16 give 3 units.
  Text value(size / sizeof(Char), Char(0));
  std::memcpy(value.data(), data.data(), value.size() * sizeof(Char));
  // Cuts at the first zero, which drops the terminator and, for REG_MULTI_SZ, everything after the
  // first string: "a\0b\0\0" gives "a".
  if (const size_t end = value.find(Char(0)); end != Text::npos) value.resize(end);
  text = std::move(value);
  return kOk;
}

template <typename View>
LONG getDword(HKEY root, View subKey, View valueName, DWORD& value) {
  HKEY key = nullptr;
  if (LONG e = openKey(root, subKey, 0, KEY_QUERY_VALUE, &key); e != kOk) return e;
  DWORD type = 0;
  // A 4-byte buffer: any larger value gets ERROR_MORE_DATA, which is reported as
  // ERROR_INVALID_DATA.
  BYTE bytes[4] = {};
  DWORD size = sizeof(bytes);
  const LONG e = RegQueryValueEx(key, valueName, nullptr, &type, bytes, &size);
  RegCloseKey(key);
  if (e == err(ERROR_MORE_DATA)) return err(ERROR_INVALID_DATA);
  if (e != kOk) return e;
  // Any size other than 4 is refused. A big-endian value is copied as stored, without reordering
  // its bytes.
  if ((type != REG_DWORD && type != REG_DWORD_BIG_ENDIAN) || size != 4) return err(ERROR_INVALID_DATA);
  std::memcpy(&value, bytes, 4);
  return kOk;
}

template <typename View>
LONG setBytes(HKEY root, View subKey, View valueName, DWORD type, const void* data, size_t size) {
  // Checked before the size is narrowed to DWORD.
  if (size > kMaxValueBytes) return err(ERROR_INVALID_PARAMETER);
  HKEY key = nullptr;
  // Creates any missing keys and opens with full access, so the write-right check in setValue
  // passes.
  if (LONG e = createKey(root, subKey, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key, nullptr); e != kOk) {
    return e;
  }
  const LONG e =
      RegSetValueEx(key, valueName, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
  RegCloseKey(key);
  return e;
}

template <typename View>
LONG setDenied(Machine machine, HKEY root, View subKey, bool isDenied) {
  // Only a predefined root is accepted here, never an opened handle.
  const int index = rootIndex(root);
  if (index < 0) return err(ERROR_INVALID_HANDLE);
  std::lock_guard lock(g_mutex);
  std::string path;
  std::vector<std::string> names;
  if (LONG e = toStoreText(subKey, path); e != kOk) return e;
  if (LONG e = splitSubKey(machine, path, names); e != kOk) return e;
  LONG e = kOk;
  auto store = RegistryStore::ForMachine(machine, e);
  if (!store) return e;
  RegistryStore::Transaction txn(*store, true);
  if (txn.status() != kOk) return txn.status();
  if ((e = store->setDenied(index, names, isDenied)) != kOk) return e;
  return txn.commit();
}

// A text of a batch, which is UTF-8 for both machines, as the store keeps it:
// handheld texts take the handheld's rules (through UTF-16), as its calls do.
LONG batchText(Machine machine, const std::string& text, std::string& stored) {
  // Handheld text goes through UTF-16 so the handheld's rules apply, as they do for its calls: a
  // lone surrogate is refused and names are measured in units.
  return machine == Machine::Desktop ? toStoreText(std::string_view(text), stored)
                                     : toStoreText(std::u16string_view(Utf8ToUtf16(text)), stored);
}

// One key of a batch, checked.
struct CheckedKey {
  // Root index, split path and converted value names, kept so the write phase needs no further
  // checks.
  int root = 0;
  std::vector<std::string> names;
  std::vector<std::string> valueNames;
};

LONG writeKeys(Machine machine, const std::vector<RegKeyWrite>& keys, size_t* failedKey, size_t* failedValue,
               const RegWriteObserver& observer) {
  // kNone marks "no index": a failure when opening the store or committing sets both outputs to
  // it.
  constexpr size_t kNone = static_cast<size_t>(-1);
  auto fail = [&](LONG e, size_t key, size_t value) {
    if (failedKey) *failedKey = key;
    if (failedValue) *failedValue = value;
    return e;
  };
  // Everything is checked before anything is written.
  std::vector<CheckedKey> checked(keys.size());
  // Checking takes no lock and touches no store; the first bad key or value ends the call with its
  // indices.
  for (size_t k = 0; k < keys.size(); ++k) {
    const RegKeyWrite& key = keys[k];
    CheckedKey& out = checked[k];
    out.root = rootIndex(key.root);
    if (out.root < 0) return fail(err(ERROR_INVALID_HANDLE), k, kNone);
    std::string path;
    if (LONG e = batchText(machine, key.path, path); e != kOk) return fail(e, k, kNone);
    if (LONG e = splitSubKey(machine, path, out.names); e != kOk) return fail(e, k, kNone);
    for (size_t v = 0; v < key.values.size(); ++v) {
      std::string name;
      if (LONG e = batchText(machine, key.values[v].name, name); e != kOk) return fail(e, k, v);
      if (LONG e = checkValueName(machine, name); e != kOk) return fail(e, k, v);
      if (key.values[v].data.size() > kMaxValueBytes) return fail(err(ERROR_INVALID_PARAMETER), k, v);
      out.valueNames.push_back(std::move(name));
    }
  }
  // The lock is taken only for the write phase.
  std::lock_guard lock(g_mutex);
  LONG e = kOk;
  const std::shared_ptr<RegistryStore> store = RegistryStore::ForMachine(machine, e);
  if (!store) return fail(e, kNone, kNone);
  RegistryStore::Transaction txn(*store, true);
  if (txn.status() != kOk) return fail(txn.status(), kNone, kNone);
  for (size_t k = 0; k < keys.size(); ++k) {
    KeyRef ref;
    ref.store = store;
    ref.machine = machine;
    ref.root = checked[k].root;
    // Each key walks down from its own root, so a previous key's place is never reused.
    ref.id = store->rootId(ref.root);
    ref.isRoot = true;
    bool created = false;
    // The ref starts as a root, so the write-right check passes for the first created key.
    if ((e = createPath(ref, checked[k].names, created)) != kOk) return fail(e, k, kNone);
    // Replacing an existing key clears its sub-keys and values but keeps the key, refusing if any
    // key below is denied. A newly created key has nothing to clear.
    if (keys[k].replace && !created) {
      bool below = false;
      if ((e = store->treeHasDenied(ref.root, ref.path, below)) != kOk) return fail(e, k, kNone);
      if (below) return fail(err(ERROR_ACCESS_DENIED), k, kNone);
      if ((e = store->deleteTree(ref.id, true)) != kOk) return fail(e, k, kNone);
    }
    for (size_t v = 0; v < keys[k].values.size(); ++v) {
      const RegKeyWrite::Value& value = keys[k].values[v];
      // The observer hears the key and value indices before each value is written.
      if (observer) observer(k, v);
      if ((e = store->setValue(ref.id, checked[k].valueNames[v], value.type, value.data.data(), value.data.size())) !=
          kOk) {
        return fail(e, k, v);
      }
    }
  }
  // Every earlier failure returns without calling commit.
  if ((e = txn.commit()) != kOk) return fail(e, kNone, kNone);
  return kOk;
}

}  // namespace

// ---- Public calls --------------------------------------------------------------

LONG RegOpenKeyEx(HKEY key, std::string_view subKey, DWORD options, REGSAM samDesired, PHKEY result) {
  return openKey(key, subKey, options, samDesired, result);
}
LONG RegOpenKeyEx(HKEY key, std::u16string_view subKey, DWORD options, REGSAM samDesired, PHKEY result) {
  return openKey(key, subKey, options, samDesired, result);
}

LONG RegCreateKeyEx(HKEY key, std::string_view subKey, DWORD, const char*, DWORD options, REGSAM samDesired,
                    const void*, PHKEY result, DWORD* disposition) {
  return createKey(key, subKey, options, samDesired, result, disposition);
}
LONG RegCreateKeyEx(HKEY key, std::u16string_view subKey, DWORD, const char16_t*, DWORD options,
                    REGSAM samDesired, const void*, PHKEY result, DWORD* disposition) {
  return createKey(key, subKey, options, samDesired, result, disposition);
}

// Roots need no closing. A second close of the same handle fails, since handle numbers are never
// reused.
LONG RegCloseKey(HKEY key) {
  if (rootIndex(key) >= 0) return kOk;
  std::lock_guard lock(g_mutex);
  cursors().erase(reinterpret_cast<uintptr_t>(key));
  return handles().erase(reinterpret_cast<uintptr_t>(key)) ? kOk : err(ERROR_INVALID_HANDLE);
}

LONG RegDeleteKey(HKEY key, std::string_view subKey) { return deleteKey(key, subKey, false); }
LONG RegDeleteKey(HKEY key, std::u16string_view subKey) { return deleteKey(key, subKey, false); }
LONG RegDeleteTree(HKEY key, std::string_view subKey) { return deleteKey(key, subKey, true); }
LONG RegDeleteTree(HKEY key, std::u16string_view subKey) { return deleteKey(key, subKey, true); }

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameLength, DWORD*, char* className,
                  DWORD* classLength, FILETIME* lastWriteTime) {
  return enumKey(key, index, name, nameLength, className, classLength, lastWriteTime);
}
LONG RegEnumKeyEx(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD*, char16_t* className,
                  DWORD* classLength, FILETIME* lastWriteTime) {
  return enumKey(key, index, name, nameLength, className, classLength, lastWriteTime);
}

LONG RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* values,
                     DWORD* maxValueNameLength, DWORD* maxValueLength, FILETIME* lastWriteTime) {
  std::lock_guard lock(g_mutex);
  KeyRef ref;
  // No flavour is given, so a handle of either machine is accepted; a root resolves to the
  // process's own machine.
  if (LONG e = resolveHandle(key, std::nullopt, ref); e != kOk) return e;
  RegistryStore::Transaction txn(*ref.store, false);
  if (txn.status() != kOk) return txn.status();
  if (LONG e = ref.store->keyAlive(ref.id); e != kOk) return e;
  std::vector<std::string> keyNames;
  std::vector<std::string> valueNames;
  DWORD maxData = 0;
  uint64_t written = 0;
  if (LONG e = ref.store->childNames(ref.id, keyNames); e != kOk) return e;
  if (LONG e = ref.store->valueNames(ref.id, valueNames); e != kOk) return e;
  if (LONG e = ref.store->maxValueData(ref.id, maxData); e != kOk) return e;
  if (LONG e = ref.store->keyWritten(ref.id, written); e != kOk) return e;
  // The longest name in the handle machine's units, or 0 when there are none.
  auto longest = [&](const std::vector<std::string>& names) {
    size_t n = 0;
    for (const std::string& name : names) n = std::max(n, nameLength(ref.machine, name));
    return static_cast<DWORD>(n);
  };
  if (subKeys) *subKeys = static_cast<DWORD>(keyNames.size());
  if (maxSubKeyLength) *maxSubKeyLength = longest(keyNames);
  if (values) *values = static_cast<DWORD>(valueNames.size());
  if (maxValueNameLength) *maxValueNameLength = longest(valueNames);
  if (maxValueLength) *maxValueLength = maxData;
  if (lastWriteTime) *lastWriteTime = FILETIME::FromValue(written);
  return kOk;
}

// Writes are committed by each call, so flushing only checks that the key still exists.
LONG RegFlushKey(HKEY key) {
  std::lock_guard lock(g_mutex);
  KeyRef ref;
  if (LONG e = resolveHandle(key, std::nullopt, ref); e != kOk) return e;
  RegistryStore::Transaction txn(*ref.store, false);
  if (txn.status() != kOk) return txn.status();
  return ref.store->keyAlive(ref.id);
}

LONG RegQueryValueEx(HKEY key, std::string_view valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize) {
  return queryValue(key, valueName, type, data, dataSize);
}
LONG RegQueryValueEx(HKEY key, std::u16string_view valueName, DWORD*, DWORD* type, BYTE* data,
                     DWORD* dataSize) {
  return queryValue(key, valueName, type, data, dataSize);
}

LONG RegSetValueEx(HKEY key, std::string_view valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  return setValue(key, valueName, type, data, dataSize);
}
LONG RegSetValueEx(HKEY key, std::u16string_view valueName, DWORD, DWORD type, const BYTE* data,
                   DWORD dataSize) {
  return setValue(key, valueName, type, data, dataSize);
}

LONG RegDeleteValue(HKEY key, std::string_view valueName) { return deleteValue(key, valueName); }
LONG RegDeleteValue(HKEY key, std::u16string_view valueName) { return deleteValue(key, valueName); }

LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameLength, DWORD*, DWORD* type, BYTE* data,
                  DWORD* dataSize) {
  return enumValue(key, index, name, nameLength, type, data, dataSize);
}
LONG RegEnumValue(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD*, DWORD* type, BYTE* data,
                  DWORD* dataSize) {
  return enumValue(key, index, name, nameLength, type, data, dataSize);
}

LONG RegGetString(HKEY root, std::string_view subKey, std::string_view valueName, std::string& text) {
  return getString(root, subKey, valueName, text);
}
LONG RegGetString(HKEY root, std::u16string_view subKey, std::u16string_view valueName, std::u16string& text) {
  return getString(root, subKey, valueName, text);
}
LONG RegGetDword(HKEY root, std::string_view subKey, std::string_view valueName, DWORD& value) {
  return getDword(root, subKey, valueName, value);
}
LONG RegGetDword(HKEY root, std::u16string_view subKey, std::u16string_view valueName, DWORD& value) {
  return getDword(root, subKey, valueName, value);
}

LONG RegSetString(HKEY root, std::string_view subKey, std::string_view valueName, std::string_view text,
                  DWORD type) {
  // The terminating zero byte is stored as part of the value.
  std::string bytes(text);
  bytes.push_back('\0');
  return setBytes(root, subKey, valueName, type, bytes.data(), bytes.size());
}
LONG RegSetString(HKEY root, std::u16string_view subKey, std::u16string_view valueName,
                  std::u16string_view text, DWORD type) {
  // UTF-16LE with one zero unit; the host is little-endian like the handheld.
  std::u16string units(text);
  units.push_back(u'\0');
  // Each unit is two bytes: "ab" is stored as 6 bytes, terminator included.
  return setBytes(root, subKey, valueName, type, units.data(), units.size() * sizeof(char16_t));
}
LONG RegSetDword(HKEY root, std::string_view subKey, std::string_view valueName, DWORD value, DWORD type) {
  // The four bytes are stored in host order, whatever type is given.
  return setBytes(root, subKey, valueName, type, &value, sizeof(value));
}
LONG RegSetDword(HKEY root, std::u16string_view subKey, std::u16string_view valueName, DWORD value,
                 DWORD type) {
  return setBytes(root, subKey, valueName, type, &value, sizeof(value));
}

std::string RegRootName(HKEY root) {
  const int index = rootIndex(root);
  // Anything other than a predefined root gives an empty name.
  return index >= 0 ? kRootNames[index] : std::string();
}

HKEY RegRootFromName(std::string_view name) {
  // The short names are paired with kRootNames and kRootNumbers by index. Both forms match
  // case-insensitively, and no match gives nullptr.
  static const char* const kShortNames[kRootCount] = {"HKCR", "HKCU", "HKLM", "HKU", "HKCC"};
  for (int i = 0; i < kRootCount; ++i) {
    if (EqualsNoCase(name, kRootNames[i]) || EqualsNoCase(name, kShortNames[i])) {
      return reinterpret_cast<HKEY>(static_cast<uintptr_t>(kRootNumbers[i]));
    }
  }
  return nullptr;
}

LONG RegWriteKeys(Machine machine, const std::vector<RegKeyWrite>& keys, size_t* failedKey, size_t* failedValue,
                  const RegWriteObserver& observer) {
  // All keys and values are checked before anything is written, and everything is written in one
  // transaction.
  return writeKeys(machine, keys, failedKey, failedValue, observer);
}

LONG SetRegistryAccessDenied(Machine machine, HKEY root, std::string_view subKey, bool denied) {
  // Marks or clears a sub-key path under a predefined root as denied in the given machine's store.
  return setDenied(machine, root, subKey, denied);
}
LONG SetRegistryAccessDenied(Machine machine, HKEY root, std::u16string_view subKey, bool denied) {
  return setDenied(machine, root, subKey, denied);
}

}  // namespace platform
