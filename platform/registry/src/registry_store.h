#pragma once
// One machine's registry file: the SQLite schema, its transactions and the
// row operations the registry calls are built from. Names here are UTF-8 on
// both machines; the calls convert handheld names at their edge.
//
// Schema (version 2, kept in PRAGMA user_version):
//   reg_key(id, parent, name, written, removed)
//     id       never reused (AUTOINCREMENT), so a handle on a deleted key can
//              tell that its key is gone; creation order is id order
//     parent   the parent key's id; 0 for the five predefined roots, whose
//              names are "HKEY_CLASSES_ROOT" and so on
//     name     the name as created, compared with the KVNOCASE collation
//     written  the last change of the key (FILETIME ticks)
//     removed  how many times sub-keys or values of the key were removed;
//              new rows always go last, so while this count stands every
//              position an enumeration saw is still where it was
//   reg_value(id, key, name, type, data)
//     type     the value's type number as written (0..0xFFFFFFFF)
//     data     the value's bytes as written
//   reg_denied(root, path)
//     keys whose write access is refused (simulated access denial); root is
//     the predefined root's number, path the sub-key path below it
//   reg_collation(version)
//     the version of the case data (platform::CaseDataVersion()) the
//     KVNOCASE indexes were built with. A file without it, or with another
//     version, is indexed again when it is opened; names that the present
//     comparison makes equal but earlier data told apart (sibling keys, the
//     values of one key) keep the first by creation order, and the later ones
//     get " (2)", " (3)" ... appended, so nothing is lost; a denial entered
//     twice is kept once.
// Indexes: (parent, name) and (key, name) find a name; (parent, id) and
// (key, id) walk the sub-keys and values in creation order, so the next or
// previous one after a known row is one index step.
// KVNOCASE is platform::CompareNoCase on UTF-8, so both machines order and
// match names the same way. Version 1 files (without `removed` and the
// order indexes) are brought to version 2 when opened.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "platform/sqlite_database.h"
#include "platform/sqlite_statement.h"
#include "platform/wintypes.h"

namespace platform::detail {

// The number of a predefined root (0x80000000 and so on) and its index.
constexpr int kRootCount = 5;
extern const uint32_t kRootNumbers[kRootCount];
extern const char* const kRootNames[kRootCount];

// The current time as FILETIME ticks.
uint64_t NowFileTime();

using sqlite::Statement;

struct ValueRow {
  std::string name;
  DWORD type = 0;
  std::string data;  // the value's bytes
  int64_t id = 0;    // the row, for continuing an enumeration
};

struct KeyRow {
  std::string name;
  uint64_t written = 0;
  int64_t id = 0;
};

// Where an enumeration goes from a known row: the row itself again, the next
// one in creation order or the one before it.
enum class Step { Same, Next, Previous };

class RegistryStore {
 public:
  // The open store of `machine`'s registry.db (created when missing). A
  // cached connection is reused while the file it opened is still the one at
  // that path. On failure returns null and sets `error`.
  static std::shared_ptr<RegistryStore> ForMachine(Machine machine, LONG& error);

  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  Machine machine() const { return m_machine; }
  int64_t rootId(int rootIndex) const { return m_rootIds[rootIndex]; }

  // A transaction: BEGIN IMMEDIATE for writers (so two writers queue on the
  // busy timeout instead of failing to upgrade), BEGIN for readers. Rolled back
  // unless committed.
  class Transaction {
   public:
    Transaction(RegistryStore& store, bool write);
    LONG status() const { return m_status; }
    LONG commit();

   private:
    RegistryStore& m_store;
    sqlite::Transaction m_txn;
    LONG m_status;
  };

  Statement prepare(const char* sql);
  // The registry error for a failed SQLite call.
  LONG error(int rc) const;

  // Rows. Each returns ERROR_SUCCESS, ERROR_FILE_NOT_FOUND where a row is
  // missing, or a storage error.
  LONG keyAlive(int64_t id);  // ERROR_KEY_DELETED when the key is gone
  // As keyAlive, also giving the key's removal count.
  LONG keyState(int64_t id, int64_t& removed);
  LONG findChild(int64_t parent, std::string_view name, int64_t& id, std::string& storedName);
  LONG createChild(int64_t parent, std::string_view name, int64_t& id);
  // The sub-key at a position (creation order), or the one a step away from
  // a known sub-key row; ERROR_NO_MORE_ITEMS when there is none.
  LONG childAt(int64_t parent, DWORD index, KeyRow& row);
  LONG childNear(int64_t parent, int64_t id, Step step, KeyRow& row);
  LONG hasChildren(int64_t id, bool& any);
  LONG childNames(int64_t parent, std::vector<std::string>& names);
  LONG valueNames(int64_t key, std::vector<std::string>& names);
  LONG maxValueData(int64_t key, DWORD& bytes);
  LONG keyWritten(int64_t id, uint64_t& written);
  LONG touch(int64_t id);
  LONG getValue(int64_t key, std::string_view name, ValueRow& row);
  LONG valueAt(int64_t key, DWORD index, ValueRow& row);
  LONG valueNear(int64_t key, int64_t id, Step step, ValueRow& row);
  LONG setValue(int64_t key, std::string_view name, DWORD type, const void* data, size_t size);
  LONG deleteValue(int64_t key, std::string_view name);
  // Deletes the key and everything below it; with `keepKey` only what it holds.
  LONG deleteTree(int64_t id, bool keepKey);

  // Simulated access denial. `path` is the list of key names below the root.
  LONG isDenied(int rootIndex, const std::vector<std::string>& path, bool& denied);
  // True when the key at `path` or any key below it is denied.
  LONG treeHasDenied(int rootIndex, const std::vector<std::string>& path, bool& denied);
  LONG setDenied(int rootIndex, const std::vector<std::string>& path, bool denied);

 private:
  RegistryStore(Machine machine, std::string path);
  LONG open();
  LONG migrate();
  // Counts a removal below the key (see `removed` above).
  LONG countRemoval(int64_t id);
  // Indexes the names again when reg_collation names other case data than
  // the layer's (see the schema note above).
  LONG indexNamesByPresentCaseData();
  LONG separateEqualNames(const char* table, const char* group, const char* name, bool rename);

  Machine m_machine;
  std::string m_path;
  std::unique_ptr<sqlite::Database> m_db;
  std::unique_ptr<sqlite::Statements> m_statements;  // declared after m_db: finalized first
  int64_t m_rootIds[kRootCount] = {};
};

}  // namespace platform::detail
