#include "platform/sqlite_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/text.h"

namespace platform::sqlite {
namespace {

// How long a call waits for another process's transaction before it fails.
constexpr int kBusyTimeoutMs = 30000;

// SQLite passes byte ranges that are not NUL-terminated, so the lengths bound the views; the sign
// of the answer gives the order.
int collateNoCase(void*, int lengthA, const void* a, int lengthB, const void* b) {
  return CompareNoCase(std::string_view(static_cast<const char*>(a), static_cast<size_t>(lengthA)),
                       std::string_view(static_cast<const char*>(b), static_cast<size_t>(lengthB)));
}

LONG win32(uint32_t code) { return static_cast<LONG>(code); }

}  // namespace

// ---- Statement ---------------------------------------------------------------

Statement::~Statement() {
  if (m_stmt == nullptr) return;
  if (m_owned) {
    sqlite3_finalize(m_stmt);
  } else {
    // A cached statement stays in the map for its next use: reset ends the step in progress and
    // clear_bindings sets every parameter back to NULL, so no later call inherits old values.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
  }
}

Statement& Statement::bind(int index, int64_t value) {
  if (m_stmt) sqlite3_bind_int64(m_stmt, index, value);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the view may end before step runs.
  if (m_stmt) sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bindReal(int index, double value) {
  if (m_stmt) sqlite3_bind_double(m_stmt, index, value);
  return *this;
}

Statement& Statement::bindBlob(int index, const void* data, size_t size) {
  static const char empty = 0;
  // A null data pointer would bind SQL NULL; pointing at a static byte with size 0 binds an empty
  // blob instead.
  if (m_stmt) sqlite3_bind_blob(m_stmt, index, size ? data : &empty, static_cast<int>(size), SQLITE_TRANSIENT);
  return *this;
}

int Statement::step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE; }
int64_t Statement::int64(int column) const { return sqlite3_column_int64(m_stmt, column); }
double Statement::real(int column) const { return sqlite3_column_double(m_stmt, column); }
std::string Statement::text(int column) const {
  // column_text is called before column_bytes, so the length is that of the UTF-8 text just
  // returned; a NULL column gives a null pointer and an empty string.
  const auto* p = sqlite3_column_text(m_stmt, column);
  const int n = sqlite3_column_bytes(m_stmt, column);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}
const void* Statement::blob(int column) const { return sqlite3_column_blob(m_stmt, column); }
size_t Statement::bytes(int column) const { return static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)); }

// ---- File ----------------------------------------------------------------------

File::~File() {
  for (auto& [sql, stmt] : m_statements) sqlite3_finalize(stmt);
  if (m_db) sqlite3_close_v2(m_db);
}

LONG File::Open(const std::string& path, LONG corrupt) {
  m_corrupt = corrupt;
  // The file is made here, not by SQLite, so that it is private to the user
  // from its first byte; SQLite gives its -wal and -shm files the same mode.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // O_NOFOLLOW makes the open fail when the path itself is a link; an existing file is opened as
  // it is, and mode 0600 applies only to a file made here.
  if (fd < 0) return win32(ErrorFromErrno(errno));
  struct stat st {};
  const int statRc = ::fstat(fd, &st);
  ::close(fd);
  if (statRc != 0) return win32(ErrorFromErrno(errno));
  m_dev = static_cast<uint64_t>(st.st_dev);
  m_ino = static_cast<uint64_t>(st.st_ino);

  int rc = sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) return win32(ERROR_CANTOPEN);
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(m_db, 0);
  rc = sqlite3_create_collation_v2(m_db, "KVNOCASE", SQLITE_UTF8, nullptr, collateNoCase, nullptr);
  if (rc != SQLITE_OK) return error(rc);
  return exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
}

bool File::IsFileAt(const std::string& path) const {
  struct stat st {};
  // An unopened File never matches; a failed stat means the path was removed, and another device
  // or inode means it now names another file.
  return m_db != nullptr && ::stat(path.c_str(), &st) == 0 && m_dev == static_cast<uint64_t>(st.st_dev) &&
         m_ino == static_cast<uint64_t>(st.st_ino);
}

LONG File::exec(const char* sql) {
  const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? win32(ERROR_SUCCESS) : error(rc);
}

LONG File::error(int rc) const {
  // The low byte is the primary code, so an extended code such as SQLITE_BUSY_SNAPSHOT maps as
  // SQLITE_BUSY does.
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return win32(ERROR_LOCK_VIOLATION);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
      return m_corrupt;
    case SQLITE_FULL:
      return win32(ERROR_DISK_FULL);
    case SQLITE_CANTOPEN:
      return win32(ERROR_CANTOPEN);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return win32(ERROR_ACCESS_DENIED);
    case SQLITE_NOMEM:
      return win32(ERROR_NOT_ENOUGH_MEMORY);
    case SQLITE_TOOBIG:
      return win32(ERROR_INVALID_PARAMETER);
    default:
      return win32(ERROR_CANTWRITE);
  }
}

Statement File::prepare(const char* sql) {
  auto it = m_statements.find(sql);
  if (it == m_statements.end()) {
    sqlite3_stmt* stmt = nullptr;
    // A refused text is not cached, so the next call prepares it again.
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
      return Statement(nullptr);
    }
    it = m_statements.emplace(sql, stmt).first;
  }
  return Statement(it->second);
}

Statement File::prepareOnce(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Statement(nullptr);
  }
  return Statement(stmt, true);
}

// ---- Transactions ----------------------------------------------------------------

File::Transaction::Transaction(File& file, bool write) : m_file(file) {
  // BEGIN IMMEDIATE takes the write lock here, waiting up to the busy timeout, so a writer fails
  // before its first change instead of failing to upgrade midway.
  const int rc = sqlite3_exec(file.m_db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
  m_status = rc == SQLITE_OK ? win32(ERROR_SUCCESS) : file.error(rc);
  m_open = rc == SQLITE_OK;
}

File::Transaction::~Transaction() {
  // Only a transaction that began and was not committed is rolled back; a failed COMMIT leaves
  // m_open set, so it ends here.
  if (m_open) sqlite3_exec(m_file.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

LONG File::Transaction::commit() {
  // After a successful commit a second one returns ERROR_SUCCESS without running SQL; a commit
  // after a failed BEGIN returns that failure.
  if (!m_open) return m_status;
  const int rc = sqlite3_exec(m_file.m_db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return m_file.error(rc);  // the destructor rolls back
  m_open = false;
  return win32(ERROR_SUCCESS);
}

}  // namespace platform::sqlite
