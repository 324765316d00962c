#pragma once
// One SQLite file of the platform layer's stores (each machine's registry,
// the handheld's contacts and notifications): opened with the settings every
// store shares, its prepared statements, transactions, and the Windows error
// numbers of SQLite's failures. For the layer's own stores only; the
// system's code reaches them through their calls.
//
// Several processes use one file at once: WAL journal with full sync, a busy
// timeout of 30 s, and BEGIN IMMEDIATE for writers so that two writers queue
// instead of failing to upgrade. The collation KVNOCASE is
// platform::CompareNoCase on UTF-8, so both machines order and match names
// alike.
//
// A File is not safe for use by two threads at once; its owner locks.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/wintypes.h"

namespace platform::sqlite {

// A prepared statement: a cached one is reset and unbound when it goes out of
// scope, an owned one (prepareOnce) finalized. An invalid statement (SQLite
// refused the text) binds nothing and steps to SQLITE_MISUSE.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt, bool owned = false) : m_stmt(stmt), m_owned(owned) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept : m_stmt(other.m_stmt), m_owned(other.m_owned) { other.m_stmt = nullptr; }

  bool valid() const { return m_stmt != nullptr; }
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bindReal(int index, double value);
  Statement& bindBlob(int index, const void* data, size_t size);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  const void* blob(int column) const;
  size_t bytes(int column) const;

 private:
  sqlite3_stmt* m_stmt;
  bool m_owned;
};

class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens the file at a host path, creating it when missing (private to the
  // user, mode 0600, from its first byte). `corrupt` is the error number this
  // store gives for a damaged file. ERROR_SUCCESS or a Windows error number.
  LONG Open(const std::string& path, LONG corrupt);
  // True while the file at the path is still the one that was opened (not
  // removed or replaced meanwhile).
  bool IsFileAt(const std::string& path) const;

  // A statement for fixed SQL, cached for the life of the file; one for SQL
  // made per call (still fixed names and '?' parameters only), finalized
  // after use.
  Statement prepare(const char* sql);
  Statement prepareOnce(const std::string& sql);
  // Runs a script of statements without parameters (a schema).
  LONG exec(const char* sql);
  int64_t lastInsertId() const { return sqlite3_last_insert_rowid(m_db); }
  int changes() const { return sqlite3_changes(m_db); }

  // The Windows error number of a failed SQLite call.
  LONG error(int rc) const;

  // BEGIN IMMEDIATE (writers) or BEGIN (readers); rolled back unless
  // committed.
  class Transaction {
   public:
    Transaction(File& file, bool write);
    ~Transaction();
    LONG status() const { return m_status; }
    LONG commit();

   private:
    File& m_file;
    LONG m_status;
    bool m_open = false;
  };

 private:
  sqlite3* m_db = nullptr;
  LONG m_corrupt = 0;
  uint64_t m_dev = 0;
  uint64_t m_ino = 0;
  std::unordered_map<std::string, sqlite3_stmt*> m_statements;
};

}  // namespace platform::sqlite
