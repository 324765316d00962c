#pragma once
// One SQLite file of the handheld's personal-information stores (contacts,
// notifications) in the handheld machine's directory: opened once per
// process and path and shared by the objects of that process, safe against
// other processes using the same file (platform/sqlite_database.h).
//
// The object is used under its own mutex (Lock()), since its prepared
// statements are shared.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/error.h"
#include "platform/sqlite_database.h"
#include "platform/sqlite_statement.h"
#include "platform/wintypes.h"

namespace platform::pim {

using sqlite::Statement;

class PimDatabase {
 public:
  // The open store of the handheld file `fileName`, created with `schema` (a
  // script of CREATE ... IF NOT EXISTS) when missing. A cached connection is
  // reused while the file at that path is the one it opened. Null with
  // `error` (a Windows error number) on failure.
  static std::shared_ptr<PimDatabase> Open(const char* fileName, const char* schema, DWORD& error);

  std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(m_mutex); }

  Statement prepare(const char* sql) { return m_statements.prepare(sql); }
  Statement prepareOnce(const std::string& sql) { return m_statements.prepareOnce(sql); }
  int64_t lastInsertId() const { return sqlite3_last_insert_rowid(m_db->handle()); }
  int changes() const { return sqlite3_changes(m_db->handle()); }
  // The Windows error number of a failed SQLite call.
  DWORD error(int rc) const;

  // A write transaction (BEGIN IMMEDIATE), rolled back unless committed;
  // status() and commit() give a Windows error number.
  class Transaction {
   public:
    explicit Transaction(PimDatabase& db) : m_db(db), m_txn(*db.m_db, true) {}
    DWORD status() const { return m_txn.status() == SQLITE_OK ? ERROR_SUCCESS : m_db.error(m_txn.status()); }
    DWORD commit();

   private:
    PimDatabase& m_db;
    sqlite::Transaction m_txn;
  };

  // A number that changes whenever the file's contents may have changed:
  // another connection committed (SQLite's data_version) or this one wrote
  // (NoteWrite after each change).
  uint64_t ChangeStamp();
  void NoteWrite() { ++m_localWrites; }

 private:
  explicit PimDatabase(std::unique_ptr<sqlite::Database> db) : m_db(std::move(db)), m_statements(*m_db) {}

  std::unique_ptr<sqlite::Database> m_db;
  sqlite::Statements m_statements;  // after m_db: finalized before the connection closes
  uint32_t m_localWrites = 0;
  std::recursive_mutex m_mutex;
};

}  // namespace platform::pim
