#pragma once
// One SQLite file of the handheld's personal-information stores (contacts,
// notifications) in the handheld machine's directory: opened once per
// process and path and shared by the objects of that process, safe against
// other processes using the same file (platform/sqlite_file.h).
//
// The object is used under its own mutex (Lock()), since its prepared
// statements are shared.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sqlite_file.h"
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

  sqlite::File& file() { return m_file; }
  Statement prepare(const char* sql) { return m_file.prepare(sql); }
  Statement prepareOnce(const std::string& sql) { return m_file.prepareOnce(sql); }
  int64_t lastInsertId() const { return m_file.lastInsertId(); }
  int changes() const { return m_file.changes(); }
  // The Windows error number of a failed SQLite call.
  DWORD error(int rc) const { return static_cast<DWORD>(m_file.error(rc)); }

  // A write transaction (BEGIN IMMEDIATE); status() and commit() give a
  // Windows error number.
  class Transaction {
   public:
    explicit Transaction(PimDatabase& db) : m_txn(db.m_file, true) {}
    DWORD status() const { return static_cast<DWORD>(m_txn.status()); }
    DWORD commit() { return static_cast<DWORD>(m_txn.commit()); }

   private:
    sqlite::File::Transaction m_txn;
  };

  // A number that changes whenever the file's contents may have changed:
  // another connection committed (SQLite's data_version) or this one wrote
  // (NoteWrite after each change).
  uint64_t ChangeStamp();
  void NoteWrite() { ++m_localWrites; }

 private:
  PimDatabase() = default;

  sqlite::File m_file;
  uint32_t m_localWrites = 0;
  std::recursive_mutex m_mutex;
};

}  // namespace platform::pim
