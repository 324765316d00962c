/*
 * Keeps a registry-style tree of keys, values and access denials in one SQLite file per machine,
 * under that machine's home directory. ForMachine hands out a shared store per file path from a
 * process-wide map. The store's open creates or upgrades the schema, re-sorts names when the case
 * data has changed, and makes sure the root keys exist, all inside one write transaction. Each row
 * method prepares one statement and turns SQLite's ROW and DONE into success, not-found,
 * key-deleted or no-more-items, and any other result into an error through error(). Keys and
 * values are listed in id order, which is their creation order.
 */
#include "registry_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <set>

#include "platform/datetime.h"
#include "platform/error.h"
#include "platform/text.h"

namespace platform::detail {

namespace {
// Every method's result is compared against this to decide whether to go on.
constexpr LONG kOkCode = static_cast<LONG>(ERROR_SUCCESS);
}  // namespace

// Parallel to kRootNames: index i of both arrays names the same root, and the number is what
// reg_denied stores in its root column.
const uint32_t kRootNumbers[kRootCount] = {0x80000000u, 0x80000001u, 0x80000002u, 0x80000003u, 0x80000005u};
const char* const kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                            "HKEY_USERS", "HKEY_CURRENT_CONFIG"};

namespace {

// Kept in the file's user_version; migrate compares against it.
constexpr int kSchemaVersion = 2;

// Schema for a new file. Names are unique per parent, per key or per root under the KVNOCASE
// collation, so two names that differ only in the way that collation ignores cannot be siblings.
// The (parent, id) and (key, id) indexes serve enumeration in creation order.
const char* const kSchema =
    "CREATE TABLE reg_key("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE KVNOCASE,"
    " written INTEGER NOT NULL DEFAULT 0,"
    " removed INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE(parent, name));"
    "CREATE INDEX reg_key_order ON reg_key(parent, id);"
    "CREATE TABLE reg_value("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE KVNOCASE,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, name));"
    "CREATE INDEX reg_value_order ON reg_value(key, id);"
    "CREATE TABLE reg_denied("
    " root INTEGER NOT NULL,"
    " path TEXT NOT NULL COLLATE KVNOCASE,"
    " PRIMARY KEY(root, path));";

// What version 2 adds to a version 1 file.
const char* const kUpgradeFrom1 =
    "ALTER TABLE reg_key ADD COLUMN removed INTEGER NOT NULL DEFAULT 0;"
    "CREATE INDEX reg_key_order ON reg_key(parent, id);"
    "CREATE INDEX reg_value_order ON reg_value(key, id);";

// Joins with backslashes: {"A", "B"} gives "A\B". An empty path gives "", which is how reg_denied
// names a root itself.
std::string joinPath(const std::vector<std::string>& path) {
  std::string joined;
  for (const std::string& name : path) {
    if (!joined.empty()) joined += '\\';
    joined += name;
  }
  return joined;
}

// Reverses joinPath: "A\B" gives {"A", "B"}, "A\" gives {"A", ""}, and "" gives an empty vector,
// so a root's own denial splits to no names.
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= path.size() && !path.empty()) {
    const size_t end = path.find('\\', start);
    names.emplace_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return names;
}

// Guards the map from stores() for the whole of ForMachine.
std::mutex g_storesMutex;
// Stores stay open once used, so that repeated one-call reads do not reopen
// the file each time; handles keep their own store alive when the map moves
// on to a new file at the same path. Only the stores of the machines the
// process works on now stay so: a process whose machines change (a test
// program's every test makes its own) gave up the others' never, three
// descriptors each, until it could open nothing more.
std::map<std::string, std::shared_ptr<RegistryStore>>& stores() {
  // Never deleted, so the map is never destroyed during static destruction at exit.
  static auto* map = new std::map<std::string, std::shared_ptr<RegistryStore>>;
  return *map;
}

// Creates each directory prefix that ends before a '/' and then the full path, with mode 0700. For
// "/a/b" it makes "/a" and then "/a/b". Starting at 1 skips the root slash. Directories that
// already exist are accepted.
bool makeDirs(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      if (::mkdir(path.substr(0, pos).c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

}  // namespace

// Current time as a FILETIME count. It is stored as an int64 in the written column.
uint64_t NowFileTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return now.Value();
}

// ---- Opening -------------------------------------------------------------------

RegistryStore::RegistryStore(Machine machine, std::string path) : m_machine(machine), m_path(std::move(path)) {}

RegistryStore::~RegistryStore() = default;

// On a cache hit, error is left untouched. Otherwise error receives open's result, or the errno
// mapping if the home directory cannot be made, and nullptr is returned on any failure.
std::shared_ptr<RegistryStore> RegistryStore::ForMachine(Machine machine, LONG& error) {
  const std::string home = MachineHome(machine);
  const std::string path = home + "/registry.db";
  std::lock_guard lock(g_storesMutex);
  // A cached store is reused only while its database still reports isAtPath. Otherwise a new store
  // is opened, and it replaces the map entry below.
  if (auto it = stores().find(path); it != stores().end() && it->second->m_db->isAtPath()) return it->second;
  if (!makeDirs(home)) {
    error = static_cast<LONG>(ErrorFromErrno(errno));
    return nullptr;
  }
  std::shared_ptr<RegistryStore> store(new RegistryStore(machine, path));
  error = store->open();
  if (error != kOkCode) return nullptr;
  // The new store is cached only after open succeeded, so a failed open leaves no entry.
  stores()[path] = store;
  // The stores of machines the process no longer works on close once their
  // last handle does.
  const std::string desktop = MachineHome(Machine::Desktop) + "/registry.db";
  const std::string handheld = MachineHome(Machine::Handheld) + "/registry.db";
  // Erasing only drops the map's reference. A handle that still holds one of these shared stores
  // keeps it alive.
  std::erase_if(stores(), [&](const auto& entry) { return entry.first != desktop && entry.first != handheld; });
  return store;
}

// The order matters: statements need the open database, migrate must create the tables before the
// collation check reads them, and the roots are looked up only in the final schema. Any failure
// returns before commit.
LONG RegistryStore::open() {
  sqlite::OpenError failure;
  m_db = sqlite::Database::Open(m_path, sqlite::Create::IfMissing, failure);
  // The open failure is mapped to a registry error, with ERROR_REGISTRY_CORRUPT as the fallback.
  if (!m_db) return static_cast<LONG>(sqlite::ErrorNumber(failure, ERROR_REGISTRY_CORRUPT));
  m_statements = std::make_unique<sqlite::Statements>(*m_db);
  Transaction txn(*this, true);
  if (txn.status() != kOkCode) return txn.status();
  if (LONG e = migrate(); e != kOkCode) return e;
  if (LONG e = indexNamesByPresentCaseData(); e != kOkCode) return e;
  for (int i = 0; i < kRootCount; ++i) {
    std::string stored;
    // Roots are keys with parent 0, found by name. A missing root is created, so m_rootIds[i]
    // always holds an id once open succeeds.
    LONG e = findChild(0, kRootNames[i], m_rootIds[i], stored);
    if (e == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) e = createChild(0, kRootNames[i], m_rootIds[i]);
    if (e != kOkCode) return e;
  }
  return txn.commit();
}

// Brings the file to the current schema, inside the opening transaction.
LONG RegistryStore::migrate() {
  // Version 0 means a file with no schema yet, so it gets the whole of kSchema. Version 1 gets
  // kUpgradeFrom1. Either way user_version is then set to 2. Any other value other than 2 counts
  // as corrupt.
  int version = 0;
  {
    Statement st = prepare("PRAGMA user_version");
    const int rc = st.step();
    if (rc != SQLITE_ROW) return error(rc);
    version = static_cast<int>(st.int64(0));
  }
  if (version == kSchemaVersion) return kOkCode;
  if (version > kSchemaVersion || version < 0) return static_cast<LONG>(ERROR_REGISTRY_CORRUPT);
  if (const int rc = m_db->exec(version == 0 ? kSchema : kUpgradeFrom1); rc != SQLITE_OK) return error(rc);
  const std::string setVersion = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
  if (const int rc = m_db->exec(setVersion.c_str()); rc != SQLITE_OK) return error(rc);
  return kOkCode;
}

// Maps an SQLite result code to a registry error, falling back to ERROR_REGISTRY_CORRUPT.
LONG RegistryStore::error(int rc) const {
  return static_cast<LONG>(sqlite::ErrorNumber(rc, ERROR_REGISTRY_CORRUPT));
}

// Goes through m_statements, which exists only after open has opened the database.
Statement RegistryStore::prepare(const char* sql) { return m_statements->prepare(sql); }

// ---- Transactions ----------------------------------------------------------------

RegistryStore::Transaction::Transaction(RegistryStore& store, bool write)
    : m_store(store), m_txn(*store.m_db, write), m_status(m_txn.ok() ? kOkCode : store.error(m_txn.status())) {}

// If beginning the transaction failed, that status is returned and no commit is tried.
LONG RegistryStore::Transaction::commit() {
  if (m_status != kOkCode) return m_status;
  const int rc = m_txn.commit();
  return rc == SQLITE_OK ? kOkCode : m_store.error(rc);
}

// ---- Rows ----------------------------------------------------------------------

namespace {
LONG ok() { return kOkCode; }
LONG notFound() { return static_cast<LONG>(ERROR_FILE_NOT_FOUND); }
}  // namespace

// ERROR_KEY_DELETED means no row has this id any more.
LONG RegistryStore::keyAlive(int64_t id) {
  Statement st = prepare("SELECT 1 FROM reg_key WHERE id=?");
  const int rc = st.bind(1, id).step();
  if (rc == SQLITE_ROW) return ok();
  if (rc == SQLITE_DONE) return static_cast<LONG>(ERROR_KEY_DELETED);
  return error(rc);
}

// Reports the key's removal counter, which countRemoval raises by one for each deleted value or
// subtree under the key.
LONG RegistryStore::keyState(int64_t id, int64_t& removed) {
  Statement st = prepare("SELECT removed FROM reg_key WHERE id=?");
  const int rc = st.bind(1, id).step();
  if (rc == SQLITE_ROW) {
    removed = st.int64(0);
    return ok();
  }
  if (rc == SQLITE_DONE) return static_cast<LONG>(ERROR_KEY_DELETED);
  return error(rc);
}

LONG RegistryStore::countRemoval(int64_t id) {
  Statement st = prepare("UPDATE reg_key SET removed=removed+1 WHERE id=?");
  const int rc = st.bind(1, id).step();
  return rc == SQLITE_DONE ? ok() : error(rc);
}

// The name matches under KVNOCASE, so storedName returns the spelling that was saved, which may
// differ from the name asked for.
LONG RegistryStore::findChild(int64_t parent, std::string_view name, int64_t& id, std::string& storedName) {
  Statement st = prepare("SELECT id, name FROM reg_key WHERE parent=? AND name=?");
  const int rc = st.bind(1, parent).bind(2, name).step();
  if (rc == SQLITE_ROW) {
    id = st.int64(0);
    storedName = st.text(1);
    return ok();
  }
  return rc == SQLITE_DONE ? notFound() : error(rc);
}

// A sibling name that compares equal breaks UNIQUE(parent, name) and comes back through error().
// The new key's written time is now, and its parent's written time is refreshed as well, except
// for roots, whose parent is 0.
LONG RegistryStore::createChild(int64_t parent, std::string_view name, int64_t& id) {
  Statement st = prepare("INSERT INTO reg_key(parent, name, written) VALUES(?, ?, ?)");
  const int rc = st.bind(1, parent).bind(2, name).bind(3, static_cast<int64_t>(NowFileTime())).step();
  if (rc != SQLITE_DONE) return error(rc);
  // The rowid of this connection's last insert, which is the new key's id.
  id = sqlite3_last_insert_rowid(m_db->handle());
  return parent ? touch(parent) : ok();
}

namespace {
// Reads the sub-key a statement found (columns id, name, written).
LONG readKeyRow(Statement& st, int rc, const RegistryStore& store, KeyRow& row) {
  // DONE becomes ERROR_NO_MORE_ITEMS, which ends an enumeration.
  if (rc == SQLITE_ROW) {
    row.id = st.int64(0);
    row.name = st.text(1);
    row.written = static_cast<uint64_t>(st.int64(2));
    return ok();
  }
  return rc == SQLITE_DONE ? static_cast<LONG>(ERROR_NO_MORE_ITEMS) : store.error(rc);
}

// The statements that take one step from a known row, by Step.
const char* const kChildNear[] = {
    "SELECT id, name, written FROM reg_key WHERE parent=?1 AND id=?2",
    "SELECT id, name, written FROM reg_key WHERE parent=?1 AND id>?2 ORDER BY id LIMIT 1",
    "SELECT id, name, written FROM reg_key WHERE parent=?1 AND id<?2 ORDER BY id DESC LIMIT 1",
};
// Both tables are indexed by Step. Entry 0 rereads the row with that id, entry 1 takes the next
// higher id, and entry 2 takes the next lower id.
const char* const kValueNear[] = {
    "SELECT id, name, type, data FROM reg_value WHERE key=?1 AND id=?2",
    "SELECT id, name, type, data FROM reg_value WHERE key=?1 AND id>?2 ORDER BY id LIMIT 1",
    "SELECT id, name, type, data FROM reg_value WHERE key=?1 AND id<?2 ORDER BY id DESC LIMIT 1",
};
}  // namespace

// The index is an OFFSET in id order, so index 2 skips the two oldest children. Deleting an
// earlier sibling shifts every later index down by one.
LONG RegistryStore::childAt(int64_t parent, DWORD index, KeyRow& row) {
  Statement st = prepare("SELECT id, name, written FROM reg_key WHERE parent=? ORDER BY id LIMIT 1 OFFSET ?");
  const int rc = st.bind(1, parent).bind(2, static_cast<int64_t>(index)).step();
  return readKeyRow(st, rc, *this, row);
}

// Steps from a known id, so an enumeration can go on even when the row it stood on has been
// deleted.
LONG RegistryStore::childNear(int64_t parent, int64_t id, Step step, KeyRow& row) {
  Statement st = prepare(kChildNear[static_cast<int>(step)]);
  const int rc = st.bind(1, parent).bind(2, id).step();
  return readKeyRow(st, rc, *this, row);
}

LONG RegistryStore::hasChildren(int64_t id, bool& any) {
  Statement st = prepare("SELECT 1 FROM reg_key WHERE parent=? LIMIT 1");
  const int rc = st.bind(1, id).step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return error(rc);
  any = rc == SQLITE_ROW;
  return ok();
}

// Appends to names without clearing it first.
LONG RegistryStore::childNames(int64_t parent, std::vector<std::string>& names) {
  Statement st = prepare("SELECT name FROM reg_key WHERE parent=? ORDER BY id");
  st.bind(1, parent);
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) names.push_back(st.text(0));
  return rc == SQLITE_DONE ? ok() : error(rc);
}

LONG RegistryStore::valueNames(int64_t key, std::vector<std::string>& names) {
  Statement st = prepare("SELECT name FROM reg_value WHERE key=? ORDER BY id");
  st.bind(1, key);
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) names.push_back(st.text(0));
  return rc == SQLITE_DONE ? ok() : error(rc);
}

LONG RegistryStore::maxValueData(int64_t key, DWORD& bytes) {
  // COALESCE turns a key with no values into 0 rather than NULL.
  Statement st = prepare("SELECT COALESCE(MAX(LENGTH(data)), 0) FROM reg_value WHERE key=?");
  const int rc = st.bind(1, key).step();
  if (rc != SQLITE_ROW) return error(rc);
  const int64_t n = st.int64(0);
  // A length that cannot fit in a DWORD is treated as corruption.
  if (n < 0 || n > static_cast<int64_t>(UINT32_MAX)) return static_cast<LONG>(ERROR_REGISTRY_CORRUPT);
  bytes = static_cast<DWORD>(n);
  return ok();
}

// ERROR_KEY_DELETED when the id no longer exists.
LONG RegistryStore::keyWritten(int64_t id, uint64_t& written) {
  Statement st = prepare("SELECT written FROM reg_key WHERE id=?");
  const int rc = st.bind(1, id).step();
  if (rc == SQLITE_ROW) {
    written = static_cast<uint64_t>(st.int64(0));
    return ok();
  }
  return rc == SQLITE_DONE ? static_cast<LONG>(ERROR_KEY_DELETED) : error(rc);
}

// An id with no row updates nothing and still returns success.
LONG RegistryStore::touch(int64_t id) {
  Statement st = prepare("UPDATE reg_key SET written=? WHERE id=?");
  const int rc = st.bind(1, static_cast<int64_t>(NowFileTime())).bind(2, id).step();
  return rc == SQLITE_DONE ? ok() : error(rc);
}

namespace {
// Reads the current row's type and data, refusing what no writer could store.
LONG readValueRow(const Statement& st, int firstColumn, ValueRow& row) {
  // The type must fit in a DWORD and the data must be at most INT32_MAX bytes. Anything else is
  // reported as corrupt.
  const int64_t type = st.int64(firstColumn);
  const size_t size = st.bytes(firstColumn + 1);
  if (type < 0 || type > static_cast<int64_t>(UINT32_MAX) || size > static_cast<size_t>(INT32_MAX)) {
    return static_cast<LONG>(ERROR_REGISTRY_CORRUPT);
  }
  row.type = static_cast<DWORD>(type);
  const void* data = st.blob(firstColumn + 1);
  // SQLite may return a null blob pointer for zero-length data, so empty or null data both give an
  // empty string.
  row.data.assign(size && data ? static_cast<const char*>(data) : "", size && data ? size : 0);
  return ok();
}
}  // namespace

// The name is matched case-insensitively through KVNOCASE, and row.name gets the stored spelling.
LONG RegistryStore::getValue(int64_t key, std::string_view name, ValueRow& row) {
  Statement st = prepare("SELECT name, type, data FROM reg_value WHERE key=? AND name=?");
  const int rc = st.bind(1, key).bind(2, name).step();
  if (rc == SQLITE_ROW) {
    row.name = st.text(0);
    return readValueRow(st, 1, row);
  }
  return rc == SQLITE_DONE ? notFound() : error(rc);
}

// row.id is filled so the caller can continue with valueNear from this row.
LONG RegistryStore::valueAt(int64_t key, DWORD index, ValueRow& row) {
  Statement st = prepare("SELECT id, name, type, data FROM reg_value WHERE key=? ORDER BY id LIMIT 1 OFFSET ?");
  const int rc = st.bind(1, key).bind(2, static_cast<int64_t>(index)).step();
  if (rc == SQLITE_ROW) {
    row.id = st.int64(0);
    row.name = st.text(1);
    return readValueRow(st, 2, row);
  }
  return rc == SQLITE_DONE ? static_cast<LONG>(ERROR_NO_MORE_ITEMS) : error(rc);
}

LONG RegistryStore::valueNear(int64_t key, int64_t id, Step step, ValueRow& row) {
  Statement st = prepare(kValueNear[static_cast<int>(step)]);
  const int rc = st.bind(1, key).bind(2, id).step();
  if (rc == SQLITE_ROW) {
    row.id = st.int64(0);
    row.name = st.text(1);
    return readValueRow(st, 2, row);
  }
  return rc == SQLITE_DONE ? static_cast<LONG>(ERROR_NO_MORE_ITEMS) : error(rc);
}

LONG RegistryStore::setValue(int64_t key, std::string_view name, DWORD type, const void* data, size_t size) {
  // An existing value is updated in place so that it keeps its position in
  // the enumeration and the case of its name.
  Statement update = prepare("UPDATE reg_value SET type=?, data=? WHERE key=? AND name=?");
  int rc = update.bind(1, static_cast<int64_t>(type)).bindBlob(2, data, size).bind(3, key).bind(4, name).step();
  if (rc != SQLITE_DONE) return error(rc);
  // No changed row means no value of that name existed, so a new row is inserted at the end of the
  // id order.
  if (sqlite3_changes(m_db->handle()) == 0) {
    Statement insert = prepare("INSERT INTO reg_value(key, name, type, data) VALUES(?, ?, ?, ?)");
    rc = insert.bind(1, key).bind(2, name).bind(3, static_cast<int64_t>(type)).bindBlob(4, data, size).step();
    if (rc != SQLITE_DONE) return error(rc);
  }
  return touch(key);
}

// Returns not-found when nothing was deleted. Otherwise it raises the key's removal counter and
// refreshes its written time.
LONG RegistryStore::deleteValue(int64_t key, std::string_view name) {
  Statement st = prepare("DELETE FROM reg_value WHERE key=? AND name=?");
  const int rc = st.bind(1, key).bind(2, name).step();
  if (rc != SQLITE_DONE) return error(rc);
  if (sqlite3_changes(m_db->handle()) == 0) return notFound();
  if (LONG e = countRemoval(key); e != ok()) return e;
  return touch(key);
}

// With keepKey set, everything below id goes but the key stays, and its counter and written time
// are updated. Without it, the key goes too and the removal is counted on its parent. The
// recursive CTE collects id and every descendant. Values are deleted before keys.
LONG RegistryStore::deleteTree(int64_t id, bool keepKey) {
  // The key whose sub-keys or values go counts the removal.
  int64_t holder = id;
  if (!keepKey) {
    Statement parent = prepare("SELECT parent FROM reg_key WHERE id=?");
    const int rc = parent.bind(1, id).step();
    // With keepKey false, a key id that no longer exists gives ERROR_KEY_DELETED.
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? static_cast<LONG>(ERROR_KEY_DELETED) : error(rc);
    holder = parent.int64(0);
  }
  if (LONG e = countRemoval(holder); e != ok()) return e;
  Statement values = prepare(
      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM reg_key k JOIN tree t ON k.parent=t.id) "
      "DELETE FROM reg_value WHERE key IN tree");
  int rc = values.bind(1, id).step();
  if (rc != SQLITE_DONE) return error(rc);
  Statement keys = prepare(
      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM reg_key k JOIN tree t ON k.parent=t.id) "
      "DELETE FROM reg_key WHERE id IN tree AND (?2 = 0 OR id <> ?1)");
  // ?2 = 1 keeps the row whose id is ?1. ?2 = 0 deletes it along with the rest.
  rc = keys.bind(1, id).bind(2, keepKey ? 1 : 0).step();
  if (rc != SQLITE_DONE) return error(rc);
  return keepKey ? touch(id) : ok();
}

// ---- Access denial --------------------------------------------------------------

LONG RegistryStore::isDenied(int rootIndex, const std::vector<std::string>& path, bool& denied) {
  // The key is denied when it or any key above it (the root included) is marked.
  denied = false;
  // For {"A", "B"} this checks "", "A" and "A\B" in turn, one query each, and stops at the first
  // mark found.
  std::vector<std::string> prefix;
  for (size_t n = 0; n <= path.size(); ++n) {
    if (n > 0) prefix.push_back(path[n - 1]);
    Statement st = prepare("SELECT 1 FROM reg_denied WHERE root=? AND path=?");
    const int rc = st.bind(1, static_cast<int64_t>(kRootNumbers[rootIndex])).bind(2, joinPath(prefix)).step();
    if (rc == SQLITE_ROW) {
      denied = true;
      return ok();
    }
    if (rc != SQLITE_DONE) return error(rc);
  }
  return ok();
}

// Unlike isDenied, this looks downward: it reports a mark on path itself or on any key below it,
// never on one above. For path {"A"}, a mark on "A\B" counts. An empty path matches every mark of
// the root. It scans all the root's marks.
LONG RegistryStore::treeHasDenied(int rootIndex, const std::vector<std::string>& path, bool& denied) {
  denied = false;
  Statement st = prepare("SELECT path FROM reg_denied WHERE root=?");
  st.bind(1, static_cast<int64_t>(kRootNumbers[rootIndex]));
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) {
    const std::vector<std::string> marked = splitPath(st.text(0));
    if (marked.size() < path.size()) continue;
    bool below = true;
    // Compares the leading names one by one, case-insensitively.
    for (size_t i = 0; i < path.size() && below; ++i) below = EqualsNoCase(marked[i], path[i]);
    if (below) {
      denied = true;
      return ok();
    }
  }
  return rc == SQLITE_DONE ? ok() : error(rc);
}

// INSERT OR IGNORE makes marking twice harmless, and unmarking a path with no mark still succeeds.
// Marks are stored by path text, not by key id.
LONG RegistryStore::setDenied(int rootIndex, const std::vector<std::string>& path, bool denied) {
  Statement st = prepare(denied ? "INSERT OR IGNORE INTO reg_denied(root, path) VALUES(?, ?)"
                                : "DELETE FROM reg_denied WHERE root=? AND path=?");
  const int rc = st.bind(1, static_cast<int64_t>(kRootNumbers[rootIndex])).bind(2, joinPath(path)).step();
  return rc == SQLITE_DONE ? ok() : error(rc);
}

// ---- Name order ------------------------------------------------------------------

namespace {

// The tables whose names KVNOCASE orders: the column that groups names that
// must differ (siblings, values of one key, denied paths of one root), and
// whether a name the present comparison makes equal to an earlier one is
// renamed (keys and values: nothing is lost) or dropped (a denial said twice).
struct NamedTable {
  const char* table;
  const char* group;
  const char* name;
  bool rename;
};
// Key and value rows are renamed, while repeated denial rows are dropped.
constexpr NamedTable kNamedTables[] = {
    {"reg_key", "parent", "name", true},
    {"reg_value", "key", "name", true},
    {"reg_denied", "root", "path", false},
};

}  // namespace

// reg_collation records the CaseDataVersion the KVNOCASE indexes were built with. When it matches,
// nothing is done. Otherwise the indexes are rebuilt. If a unique index now finds equal names, the
// names in all three tables are separated and the rebuild is tried again. Finally the new version
// is recorded. All of this runs inside open's transaction.
LONG RegistryStore::indexNamesByPresentCaseData() {
  int rc = m_db->exec("CREATE TABLE IF NOT EXISTS reg_collation(version INTEGER NOT NULL)");
  if (rc != SQLITE_OK) return error(rc);
  {
    Statement st = prepare("SELECT version FROM reg_collation");
    if (st.step() == SQLITE_ROW && static_cast<uint32_t>(st.int64(0)) == CaseDataVersion())
      return static_cast<LONG>(ERROR_SUCCESS);
  }
  rc = m_db->exec("REINDEX KVNOCASE");
  // Extended result codes keep the primary code in the low byte, so any kind of constraint failure
  // matches here.
  if ((rc & 0xFF) == SQLITE_CONSTRAINT) {
    for (const NamedTable& table : kNamedTables) {
      if (const LONG e = separateEqualNames(table.table, table.group, table.name, table.rename);
          e != static_cast<LONG>(ERROR_SUCCESS))
        return e;
    }
    rc = m_db->exec("REINDEX KVNOCASE");
  }
  if (rc != SQLITE_OK) return error(rc);
  rc = m_db->exec("DELETE FROM reg_collation");
  if (rc != SQLITE_OK) return error(rc);
  Statement st = prepare("INSERT INTO reg_collation(version) VALUES(?)");
  st.bind(1, static_cast<int64_t>(CaseDataVersion()));
  rc = st.step();
  return rc == SQLITE_DONE ? static_cast<LONG>(ERROR_SUCCESS) : error(rc);
}

// The unique index of the table still holds the order of the earlier
// comparison, so no row is changed in place: the rows go to a scratch copy,
// the names are made distinct there, the table is emptied and indexed anew,
// and the rows come back in their order (keys and values with their ids).
LONG RegistryStore::separateEqualNames(const char* table, const char* group, const char* name, bool rename) {
  const std::string t = table;
  const auto exec = [this](const std::string& sql) { return m_db->exec(sql.c_str()); };
  int rc = exec("DROP TABLE IF EXISTS temp.kv_names");
  // NOT INDEXED reads the table without its outdated index. kv_row keeps each row's rowid, which
  // is also the id for keys and values.
  if (rc == SQLITE_OK) rc = exec("CREATE TEMP TABLE kv_names AS SELECT rowid AS kv_row, * FROM " + t + " NOT INDEXED");
  if (rc != SQLITE_OK) return error(rc);

  // Names of one group in creation order; the first of equal names keeps its
  // name.
  std::vector<std::pair<int64_t, std::string>> renamed;
  std::vector<int64_t> dropped;
  {
    // Sorted by group and then by rowid, so within each group the earliest-created of several
    // equal names keeps its spelling.
    const std::string sql = std::string("SELECT kv_row, ") + group + ", " + name + " FROM temp.kv_names ORDER BY " +
                            group + ", kv_row";
    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(m_db->handle(), sql.c_str(), -1, &raw, nullptr);
    if (rc != SQLITE_OK) return error(rc);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> rows(raw, sqlite3_finalize);
    const auto noCase = [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; };
    // taken holds every name already used in the current group, renames included, so that a new
    // candidate cannot collide with any of them.
    std::set<std::string, decltype(noCase)> taken(noCase);
    std::vector<std::pair<int64_t, std::string>> groupRows;
    int64_t currentGroup = 0;
    // Handles one group. Suppose "a" comes after an equal "A": "a" is then renamed "a (2)", or "a
    // (3)" if something in the group already compares equal to "a (2)", and so on. With rename
    // off, the later row is dropped instead.
    const auto settle = [&] {
      taken.clear();
      for (const auto& row : groupRows) taken.insert(row.second);
      std::set<std::string, decltype(noCase)> kept(noCase);
      for (const auto& [row, text] : groupRows) {
        if (kept.insert(text).second) continue;
        if (!rename) {
          dropped.push_back(row);
          continue;
        }
        for (int n = 2;; ++n) {
          const std::string suffix = " (" + std::to_string(n) + ")";
          // The base is cut with Utf8PrefixLength to at most 255 minus the suffix length. For "
          // (2)", which is four bytes, that limit is 251.
          const std::string candidate = text.substr(0, Utf8PrefixLength(text, 255 - suffix.size())) + suffix;
          if (taken.insert(candidate).second) {
            kept.insert(candidate);
            renamed.emplace_back(row, candidate);
            break;
          }
        }
      }
      groupRows.clear();
    };
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
      const int64_t groupValue = sqlite3_column_int64(raw, 1);
      // A change of group closes the previous group. currentGroup starts at 0, but that value is
      // never compared while groupRows is empty.
      if (!groupRows.empty() && groupValue != currentGroup) settle();
      currentGroup = groupValue;
      const auto* text = sqlite3_column_text(raw, 2);
      groupRows.emplace_back(sqlite3_column_int64(raw, 0),
                             text ? std::string(reinterpret_cast<const char*>(text),
                                                static_cast<size_t>(sqlite3_column_bytes(raw, 2)))
                                  : std::string());
    }
    if (rc != SQLITE_DONE) return error(rc);
    // Settles the last group, which no later row closed.
    settle();
  }
  for (const auto& [row, text] : renamed) {
    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(m_db->handle(), (std::string("UPDATE temp.kv_names SET ") + name + " = ? WHERE kv_row = ?").c_str(),
                            -1, &raw, nullptr);
    if (rc != SQLITE_OK) return error(rc);
    sqlite3_bind_text(raw, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(raw, 2, row);
    rc = sqlite3_step(raw);
    sqlite3_finalize(raw);
    if (rc != SQLITE_DONE) return error(rc);
  }
  // Only reg_denied rows end up in this list.
  for (const int64_t row : dropped) {
    rc = exec("DELETE FROM temp.kv_names WHERE kv_row = " + std::to_string(row));
    if (rc != SQLITE_OK) return error(rc);
  }
  // The table's own columns, in order, for the copy back.
  std::string columns;
  {
    // LIMIT 0 yields the real table's column names without reading any rows. kv_row is not among
    // them.
    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(m_db->handle(), ("SELECT * FROM " + t + " LIMIT 0").c_str(), -1, &raw, nullptr);
    if (rc != SQLITE_OK) return error(rc);
    for (int i = 0; i < sqlite3_column_count(raw); ++i)
      columns += std::string(i ? ", " : "") + sqlite3_column_name(raw, i);
    sqlite3_finalize(raw);
  }
  // The table is emptied before reindexing, so the rebuild cannot fail on duplicates. Rows are
  // then copied back in kv_row order, and keys and values keep their ids because id is among the
  // copied columns.
  rc = exec("DELETE FROM " + t);
  if (rc == SQLITE_OK) rc = exec("REINDEX " + t);
  if (rc == SQLITE_OK)
    rc = exec("INSERT INTO " + t + "(" + columns + ") SELECT " + columns + " FROM temp.kv_names ORDER BY kv_row");
  // The scratch copy is removed only after every earlier step succeeded.
  if (rc == SQLITE_OK) rc = exec("DROP TABLE temp.kv_names");
  return rc == SQLITE_OK ? static_cast<LONG>(ERROR_SUCCESS) : error(rc);
}

}  // namespace platform::detail
