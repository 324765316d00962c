#include "pim_database.h"

#include <map>

#include "platform/error.h"
#include "platform/machine.h"

namespace platform::pim {
namespace {

std::mutex g_openMutex;
// Connections stay open for the life of the process once used; objects keep
// their own connection alive when the map moves on to a new file at a path.
std::map<std::string, std::shared_ptr<PimDatabase>>& databases() {
  static auto* map = new std::map<std::string, std::shared_ptr<PimDatabase>>;
  return *map;
}

}  // namespace

std::shared_ptr<PimDatabase> PimDatabase::Open(const char* fileName, const char* schema, DWORD& error) {
  const std::string path = MachineHome(Machine::Handheld) + "/" + fileName;
  std::lock_guard lock(g_openMutex);
  if (auto it = databases().find(path); it != databases().end() && it->second->m_file.IsFileAt(path)) {
    return it->second;
  }
  if (!EnsureMachineLayout(Machine::Handheld)) {
    error = GetLastError();
    return nullptr;
  }
  std::shared_ptr<PimDatabase> db(new PimDatabase);
  LONG rc = db->m_file.Open(path, static_cast<LONG>(ERROR_INVALID_DATA));
  if (rc == static_cast<LONG>(ERROR_SUCCESS)) {
    sqlite::File::Transaction txn(db->m_file, true);
    rc = txn.status();
    if (rc == static_cast<LONG>(ERROR_SUCCESS)) rc = db->m_file.exec(schema);
    if (rc == static_cast<LONG>(ERROR_SUCCESS)) rc = txn.commit();
  }
  error = static_cast<DWORD>(rc);
  if (rc != static_cast<LONG>(ERROR_SUCCESS)) return nullptr;
  databases()[path] = db;
  return db;
}

uint64_t PimDatabase::ChangeStamp() {
  uint64_t version = 0;
  Statement st = prepare("PRAGMA data_version");
  if (st.step() == SQLITE_ROW) version = static_cast<uint64_t>(st.int64(0));
  return (version << 32) | m_localWrites;
}

}  // namespace platform::pim
