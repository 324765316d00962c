#include "pim_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/error.h"
#include "platform/machine.h"
#include "platform/text.h"

namespace platform::pim {
namespace {

// How long a call waits for another process's transaction before it fails.
constexpr int kBusyTimeoutMs = 30000;

int collateNoCase(void*, int lengthA, const void* a, int lengthB, const void* b) {
  return CompareNoCase(std::string_view(static_cast<const char*>(a), static_cast<size_t>(lengthA)),
                       std::string_view(static_cast<const char*>(b), static_cast<size_t>(lengthB)));
}

std::mutex g_openMutex;
// Connections stay open for the life of the process once used; objects keep
// their own connection alive when the map moves on to a new file at a path.
std::map<std::string, std::shared_ptr<PimDatabase>>& databases() {
  static auto* map = new std::map<std::string, std::shared_ptr<PimDatabase>>;
  return *map;
}

}  // namespace

// ---- Statement -------------------------------------------------------------------

Statement::~Statement() {
  if (m_stmt == nullptr) return;
  if (m_owned) {
    sqlite3_finalize(m_stmt);
  } else {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
  }
}

Statement& Statement::bind(int index, int64_t value) {
  if (m_stmt) sqlite3_bind_int64(m_stmt, index, value);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (m_stmt) sqlite3_bind_double(m_stmt, index, value);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  if (m_stmt) sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
  static const char empty = 0;
  if (m_stmt) {
    sqlite3_bind_blob(m_stmt, index, bytes.empty() ? &empty : bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
  }
  return *this;
}

int Statement::step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE; }
int64_t Statement::int64(int column) const { return sqlite3_column_int64(m_stmt, column); }
double Statement::real(int column) const { return sqlite3_column_double(m_stmt, column); }
std::string Statement::text(int column) const {
  const auto* p = sqlite3_column_text(m_stmt, column);
  const int n = sqlite3_column_bytes(m_stmt, column);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

std::string Statement::blob(int column) const {
  const void* p = sqlite3_column_blob(m_stmt, column);
  const int n = sqlite3_column_bytes(m_stmt, column);
  return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

// ---- Opening -----------------------------------------------------------------------

std::shared_ptr<PimDatabase> PimDatabase::Open(const char* fileName, const char* schema, DWORD& error) {
  const std::string home = MachineHome(Machine::Handheld);
  const std::string path = home + "/" + fileName;
  std::lock_guard lock(g_openMutex);
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (auto it = databases().find(path); it != databases().end()) {
    const auto& db = it->second;
    if (exists && db->m_dev == static_cast<uint64_t>(st.st_dev) && db->m_ino == static_cast<uint64_t>(st.st_ino)) {
      return db;
    }
  }
  if (!EnsureMachineLayout(Machine::Handheld)) {
    error = GetLastError();
    return nullptr;
  }
  std::shared_ptr<PimDatabase> db(new PimDatabase(path));
  error = db->open(schema);
  if (error != ERROR_SUCCESS) return nullptr;
  databases()[path] = db;
  return db;
}

PimDatabase::~PimDatabase() {
  for (auto& [sql, stmt] : m_statements) sqlite3_finalize(stmt);
  if (m_db) sqlite3_close_v2(m_db);
}

DWORD PimDatabase::open(const char* schema) {
  // Made here rather than by SQLite, so that the file is private to the
  // user from its first byte; SQLite gives its -wal and -shm files its mode.
  const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return ErrorFromErrno(errno);
  struct stat st {};
  const int statRc = ::fstat(fd, &st);
  ::close(fd);
  if (statRc != 0) return ErrorFromErrno(errno);
  m_dev = static_cast<uint64_t>(st.st_dev);
  m_ino = static_cast<uint64_t>(st.st_ino);

  int rc = sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) return ERROR_CANTOPEN;
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(m_db, 0);
  rc = sqlite3_create_collation_v2(m_db, "KVNOCASE", SQLITE_UTF8, nullptr, collateNoCase, nullptr);
  if (rc != SQLITE_OK) return ErrorFor(rc);
  rc = sqlite3_exec(m_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return ErrorFor(rc);
  Transaction txn(*this, true);
  if (txn.status() != ERROR_SUCCESS) return txn.status();
  rc = sqlite3_exec(m_db, schema, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return ErrorFor(rc);
  return txn.commit();
}

DWORD PimDatabase::ErrorFor(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_LOCK_VIOLATION;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
      return ERROR_INVALID_DATA;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_TOOBIG:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_CANTWRITE;
  }
}

Statement PimDatabase::prepare(const char* sql) {
  auto it = m_statements.find(sql);
  if (it == m_statements.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
      return Statement(nullptr);
    }
    it = m_statements.emplace(sql, stmt).first;
  }
  return Statement(it->second);
}

Statement PimDatabase::prepareOnce(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Statement(nullptr);
  }
  return Statement(stmt, true);
}

uint64_t PimDatabase::ChangeStamp() {
  uint64_t version = 0;
  Statement st = prepare("PRAGMA data_version");
  if (st.step() == SQLITE_ROW) version = static_cast<uint64_t>(st.int64(0));
  return (version << 32) | m_localWrites;
}

// ---- Transactions ----------------------------------------------------------------

PimDatabase::Transaction::Transaction(PimDatabase& db, bool write) : m_db(db) {
  const int rc = sqlite3_exec(db.m_db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
  m_status = rc == SQLITE_OK ? ERROR_SUCCESS : ErrorFor(rc);
  m_open = rc == SQLITE_OK;
}

PimDatabase::Transaction::~Transaction() {
  if (m_open) sqlite3_exec(m_db.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

DWORD PimDatabase::Transaction::commit() {
  if (!m_open) return m_status;
  const int rc = sqlite3_exec(m_db.m_db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return ErrorFor(rc);
  m_open = false;
  return ERROR_SUCCESS;
}

}  // namespace platform::pim
