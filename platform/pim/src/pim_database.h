#pragma once
// One SQLite file of the handheld's personal-information stores (contacts,
// notifications): opened once per process and path, shared by the objects
// of that process, safe against other processes using the same file.
//
// Several processes: WAL journal, a busy timeout, and BEGIN IMMEDIATE for
// every writing transaction, so two writers queue instead of failing. Text
// comparisons that the stores offer go through the KVNOCASE collation
// (platform::CompareNoCase), so both machines match names alike.
//
// The object is used under its own mutex (Lock()), since its prepared
// statements are shared.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/wintypes.h"

namespace platform::pim {

// A prepared statement: a cached one is reset and unbound when it goes out
// of scope, an owned one finalized.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt, bool owned = false) : m_stmt(stmt), m_owned(owned) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept : m_stmt(other.m_stmt), m_owned(other.m_owned) { other.m_stmt = nullptr; }

  bool valid() const { return m_stmt != nullptr; }
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);
  Statement& bindBlob(int index, std::string_view bytes);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  std::string blob(int column) const;

 private:
  sqlite3_stmt* m_stmt;
  bool m_owned;
};

class PimDatabase {
 public:
  // The open store of the handheld file `fileName` in the handheld machine's
  // directory, created with `schema` (a script of CREATE ... IF NOT EXISTS)
  // when missing. A cached connection is reused while the file at that path
  // is the one it opened. Null with `error` (a Windows error number) on
  // failure.
  static std::shared_ptr<PimDatabase> Open(const char* fileName, const char* schema, DWORD& error);

  ~PimDatabase();
  PimDatabase(const PimDatabase&) = delete;
  PimDatabase& operator=(const PimDatabase&) = delete;

  std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(m_mutex); }

  // A cached statement for fixed SQL; an uncached one for SQL made per call
  // (still only fixed column names and '?' parameters). An invalid statement
  // when SQLite refuses the text.
  Statement prepare(const char* sql);
  Statement prepareOnce(const std::string& sql);
  int64_t lastInsertId() const { return sqlite3_last_insert_rowid(m_db); }
  int changes() const { return sqlite3_changes(m_db); }

  // BEGIN IMMEDIATE (writers) or BEGIN (readers); rolled back unless
  // committed. status()/commit() give a Windows error number.
  class Transaction {
   public:
    Transaction(PimDatabase& db, bool write);
    ~Transaction();
    DWORD status() const { return m_status; }
    DWORD commit();

   private:
    PimDatabase& m_db;
    DWORD m_status;
    bool m_open = false;
  };

  // The Windows error number for a failed SQLite call.
  static DWORD ErrorFor(int rc);

  // A number that changes whenever the file's contents may have changed:
  // another connection committed (SQLite's data_version) or this one wrote
  // (NoteWrite after each writing transaction).
  uint64_t ChangeStamp();
  void NoteWrite() { ++m_localWrites; }

 private:
  PimDatabase(std::string path) : m_path(std::move(path)) {}
  DWORD open(const char* schema);

  std::string m_path;
  sqlite3* m_db = nullptr;
  uint64_t m_dev = 0;
  uint64_t m_ino = 0;
  uint32_t m_localWrites = 0;
  std::recursive_mutex m_mutex;
  std::unordered_map<std::string, sqlite3_stmt*> m_statements;
};

}  // namespace platform::pim
