#pragma once
// Prepared statements on a Database (platform/sqlite_database.h), and the
// Windows error numbers of SQLite's failures, for the stores whose calls
// answer with Windows errors (the registries, the handheld's contacts and
// notifications).
//
// Statements prepares fixed SQL once and keeps it for the life of the
// connection; SQL made per call (still fixed names and '?' parameters only,
// never outside text) is prepared for one use. Like its Database, a
// Statements is used by one thread at a time: its owner locks.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/sqlite_database.h"
#include "platform/wintypes.h"

namespace platform::sqlite {

// A prepared statement: a cached one is reset and unbound when it goes out of
// scope, one prepared for one use finalized. An invalid statement (SQLite
// refused the text) binds nothing and steps to SQLITE_MISUSE.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt, bool owned = false) : m_stmt(stmt), m_owned(owned) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept : m_stmt(other.m_stmt), m_owned(other.m_owned) { other.m_stmt = nullptr; }

  bool valid() const { return m_stmt != nullptr; }
  // Parameters count from 1; texts and blobs are copied.
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bindReal(int index, double value);
  Statement& bindBlob(int index, const void* data, size_t size);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  // Columns of the current row, counting from 0.
  int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  const void* blob(int column) const;
  size_t bytes(int column) const;

 private:
  sqlite3_stmt* m_stmt;
  bool m_owned;
};

// The prepared statements of one connection. The Database must outlive it.
class Statements {
 public:
  explicit Statements(Database& db) : m_db(db) {}
  ~Statements();
  Statements(const Statements&) = delete;
  Statements& operator=(const Statements&) = delete;

  // A statement for fixed SQL, cached by its text.
  Statement prepare(const char* sql);
  // A statement for SQL made per call, finalized after use.
  Statement prepareOnce(const std::string& sql);

 private:
  Database& m_db;
  std::unordered_map<std::string, sqlite3_stmt*> m_cache;
};

// The Windows error number of a failed SQLite call: ERROR_LOCK_VIOLATION
// (busy), `corrupt` (the store's number for a damaged file), ERROR_DISK_FULL,
// ERROR_CANTOPEN, ERROR_ACCESS_DENIED (read-only, permission),
// ERROR_NOT_ENOUGH_MEMORY, ERROR_INVALID_PARAMETER (too big), and
// ERROR_CANTWRITE for anything else.
DWORD ErrorNumber(int rc, DWORD corrupt);
// The same for a failed Database::Open; the system's error when the file
// itself could not be opened or made.
DWORD ErrorNumber(const OpenError& error, DWORD corrupt);

}  // namespace platform::sqlite
