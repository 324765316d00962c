#include "pim_database.h"

#include <map>

#include "platform/machine.h"

namespace platform::pim {
namespace {

std::mutex g_openMutex;
// Connections stay open once used, until the process ends or the library
// holding this code is unloaded; objects keep their own connection alive when
// the map moves on to a new file at a path, or goes.
std::map<std::string, std::shared_ptr<PimDatabase>>& databases() {
  static std::map<std::string, std::shared_ptr<PimDatabase>> map;
  return map;
}

// A damaged file.
constexpr DWORD kCorrupt = ERROR_INVALID_DATA;

}  // namespace

std::shared_ptr<PimDatabase> PimDatabase::Open(const char* fileName, const char* schema, DWORD& error) {
  const std::string path = MachineHome(Machine::Handheld) + "/" + fileName;
  std::lock_guard lock(g_openMutex);
  if (auto it = databases().find(path); it != databases().end() && it->second->m_db->isAtPath()) {
    return it->second;
  }
  if (!EnsureMachineLayout(Machine::Handheld)) {
    error = GetLastError();
    return nullptr;
  }
  sqlite::OpenError failure;
  auto connection = sqlite::Database::Open(path, sqlite::Create::IfMissing, failure);
  if (!connection) {
    error = sqlite::ErrorNumber(failure, kCorrupt);
    return nullptr;
  }
  std::shared_ptr<PimDatabase> db(new PimDatabase(std::move(connection)));
  {
    Transaction txn(*db);
    error = txn.status();
    if (error == ERROR_SUCCESS) {
      const int rc = db->m_db->exec(schema);
      error = rc == SQLITE_OK ? txn.commit() : db->error(rc);
    }
  }
  if (error != ERROR_SUCCESS) return nullptr;
  databases()[path] = db;
  return db;
}

DWORD PimDatabase::error(int rc) const { return sqlite::ErrorNumber(rc, kCorrupt); }

DWORD PimDatabase::Transaction::commit() {
  const int rc = m_txn.commit();
  return rc == SQLITE_OK ? ERROR_SUCCESS : m_db.error(rc);
}

uint64_t PimDatabase::ChangeStamp() {
  uint64_t version = 0;
  Statement st = prepare("PRAGMA data_version");
  if (st.step() == SQLITE_ROW) version = static_cast<uint64_t>(st.int64(0));
  return (version << 32) | m_localWrites;
}

}  // namespace platform::pim
