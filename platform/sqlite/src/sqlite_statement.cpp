/*
 * Implements the statement wrapper over a Database's connection, the per-connection cache of
 * prepared statements, and the mapping from SQLite's result codes to Windows error numbers.
 * Statements prepares fixed SQL once and hands out non-owning Statement objects that reset the
 * cached statement when they end. Its destructor finalizes the cache, so it must outlive them.
 * ErrorNumber for a failed Open prefers the system's errno over SQLite's code.
 */
#include "platform/sqlite_statement.h"

#include "platform/error.h"

namespace platform::sqlite {

// ---- Statement ---------------------------------------------------------------

Statement::~Statement() {
  if (m_stmt == nullptr) return;
  if (m_owned) {
    sqlite3_finalize(m_stmt);
  } else {
    // Reset and clear_bindings leave the cached statement ready for the next prepare of the same
    // text, with every parameter NULL.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
  }
}

Statement& Statement::bind(int index, int64_t value) {
  if (m_stmt) sqlite3_bind_int64(m_stmt, index, value);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  if (m_stmt) sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bindReal(int index, double value) {
  if (m_stmt) sqlite3_bind_double(m_stmt, index, value);
  return *this;
}

Statement& Statement::bindBlob(int index, const void* data, size_t size) {
  static const char empty = 0;
  // Size 0 with a null pointer would bind NULL, so a static byte makes it an empty blob.
  if (m_stmt) sqlite3_bind_blob(m_stmt, index, size ? data : &empty, static_cast<int>(size), SQLITE_TRANSIENT);
  return *this;
}

int Statement::step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE; }
int64_t Statement::int64(int column) const { return sqlite3_column_int64(m_stmt, column); }
double Statement::real(int column) const { return sqlite3_column_double(m_stmt, column); }
std::string Statement::text(int column) const {
  // Text comes before bytes, so the length is that of the UTF-8 form returned.
  const auto* p = sqlite3_column_text(m_stmt, column);
  const int n = sqlite3_column_bytes(m_stmt, column);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}
const void* Statement::blob(int column) const { return sqlite3_column_blob(m_stmt, column); }
size_t Statement::bytes(int column) const { return static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)); }

// ---- Statements --------------------------------------------------------------

Statements::~Statements() {
  for (auto& [sql, stmt] : m_cache) sqlite3_finalize(stmt);
}

Statement Statements::prepare(const char* sql) {
  auto it = m_cache.find(sql);
  if (it == m_cache.end()) {
    sqlite3_stmt* stmt = nullptr;
    // A failed prepare is finalized and not cached, so the same text is prepared again on the next
    // call.
    if (sqlite3_prepare_v3(m_db.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return Statement(nullptr);
    }
    it = m_cache.emplace(sql, stmt).first;
  }
  return Statement(it->second);
}

Statement Statements::prepareOnce(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(m_db.handle(), sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Statement(nullptr);
  }
  return Statement(stmt, true);
}

// ---- Error numbers -----------------------------------------------------------

DWORD ErrorNumber(int rc, DWORD corrupt) {
  // Masking to the low byte maps any extended code as its primary code.
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_LOCK_VIOLATION;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
      return corrupt;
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

DWORD ErrorNumber(const OpenError& error, DWORD corrupt) {
  // A nonzero errno, set when the file itself could not be opened or made, is mapped through
  // ErrorFromErrno; only otherwise does SQLite's code decide, as SQLITE_BUSY gives
  // ERROR_LOCK_VIOLATION.
  return error.osError != 0 ? ErrorFromErrno(error.osError) : ErrorNumber(error.rc, corrupt);
}

}  // namespace platform::sqlite
