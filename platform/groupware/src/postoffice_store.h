#pragma once
// What the post office's source files share (postoffice.cpp: the schema, its
// column list and the connection; postoffice_users.cpp, _folders.cpp,
// _items.cpp and _books.cpp: one part of the store each): the statement
// cache, RAII statements and transactions, and the few helpers more than one
// part uses. Private to platform_postoffice.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/postoffice.h"
#include "platform/sqlite_database.h"

namespace platform::gw {

// Statements that were used, reset and kept under their text. A text in
// use by an open statement gets a second one of its own (a walk over rows
// that asks the same question for each row); at most a few per text and a
// bounded number of texts are kept, so texts made from values do not grow
// the cache without end.
struct PostOffice::StatementCache {
  static constexpr size_t kTexts = 256;
  static constexpr size_t kPerText = 4;
  std::mutex lock;
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle;

  sqlite3_stmt* Take(const std::string& sql) {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = idle.find(sql);
    if (found == idle.end() || found->second.empty()) return nullptr;
    sqlite3_stmt* stmt = found->second.back();
    found->second.pop_back();
    return stmt;
  }
  // Keeps a statement that was reset, or finalizes it when there is no room.
  void Give(const std::string& sql, sqlite3_stmt* stmt) {
    {
      std::lock_guard<std::mutex> guard(lock);
      auto found = idle.find(sql);
      if (found == idle.end() && idle.size() < kTexts) found = idle.emplace(sql, std::vector<sqlite3_stmt*>()).first;
      if (found != idle.end() && found->second.size() < kPerText) {
        found->second.push_back(stmt);
        return;
      }
    }
    sqlite3_finalize(stmt);
  }
  ~StatementCache() {
    for (auto& [sql, stmts] : idle) {
      for (sqlite3_stmt* stmt : stmts) sqlite3_finalize(stmt);
    }
  }
};

// A prepared statement, taken from the post office's cache or prepared, and
// given back reset (with its bindings cleared) when it goes. Binding and
// stepping report failures into the post office's error text; failed()
// tells a failure from the end of the rows.
class Statement {
 public:
  Statement(PostOffice& po, const std::string& sql) : m_po(po), m_sql(sql) {
    if (po.m_statements) m_stmt = po.m_statements->Take(sql);
    if (m_stmt == nullptr && sqlite3_prepare_v2(po.m_db->handle(), sql.c_str(), -1, &m_stmt, nullptr) != SQLITE_OK) {
      po.m_error = po.m_db->message();
      sqlite3_finalize(m_stmt);
      m_stmt = nullptr;
    }
    if (m_stmt != nullptr) po.BeforeStatement(sqlite3_stmt_readonly(m_stmt) == 0);
    ++po.m_batch.liveStatements;
  }
  ~Statement() {
    --m_po.m_batch.liveStatements;
    if (m_stmt == nullptr) return;
    // A statement that failed is not kept: its next use starts afresh.
    if (m_failed || sqlite3_reset(m_stmt) != SQLITE_OK || !m_po.m_statements) {
      sqlite3_finalize(m_stmt);
      return;
    }
    sqlite3_clear_bindings(m_stmt);
    m_po.m_statements->Give(m_sql, m_stmt);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return m_stmt != nullptr; }

  Statement& bind(int64_t v) {
    if (m_stmt) sqlite3_bind_int64(m_stmt, ++m_index, v);
    return *this;
  }
  Statement& bind(int v) { return bind(int64_t{v}); }
  Statement& bind(double v) {
    if (m_stmt) sqlite3_bind_double(m_stmt, ++m_index, v);
    return *this;
  }
  Statement& bind(const std::string& v) {
    if (m_stmt) sqlite3_bind_text(m_stmt, ++m_index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(const char* v) { return bind(std::string(v)); }
  Statement& bindNull() {
    if (m_stmt) sqlite3_bind_null(m_stmt, ++m_index);
    return *this;
  }
  Statement& bind(const FieldValue& v) {
    if (std::holds_alternative<int64_t>(v)) return bind(std::get<int64_t>(v));
    if (std::holds_alternative<double>(v)) return bind(std::get<double>(v));
    if (std::holds_alternative<std::string>(v)) return bind(std::get<std::string>(v));
    return bindNull();
  }
  Statement& bind(const std::variant<int64_t, double, std::string>& v) {
    return std::visit([this](const auto& x) -> Statement& { return bind(x); }, v);
  }
  // True while a row is there.
  bool step() {
    if (!m_stmt) return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) {
      m_po.m_error = m_po.m_db->message();
      m_failed = true;
    }
    return false;
  }
  // Runs a statement that returns no rows.
  bool run() {
    if (!m_stmt) return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    m_po.m_error = m_po.m_db->message();
    m_failed = true;
    return false;
  }
  // True when the statement could not be prepared or a step failed.
  bool failed() const { return !m_stmt || m_failed; }
  int64_t i64(int c) const { return sqlite3_column_int64(m_stmt, c); }
  int32_t i32(int c) const { return static_cast<int32_t>(sqlite3_column_int64(m_stmt, c)); }
  double dbl(int c) const { return sqlite3_column_double(m_stmt, c); }
  bool isNull(int c) const { return sqlite3_column_type(m_stmt, c) == SQLITE_NULL; }
  std::string text(int c) const {
    const auto* p = sqlite3_column_text(m_stmt, c);
    return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(m_stmt, c));
  }
  FieldValue value(int c) const {
    switch (sqlite3_column_type(m_stmt, c)) {
      case SQLITE_INTEGER:
        return i64(c);
      case SQLITE_FLOAT:
        return dbl(c);
      case SQLITE_TEXT:
        return text(c);
      default:
        return std::monostate{};
    }
  }

 private:
  PostOffice& m_po;
  std::string m_sql;
  sqlite3_stmt* m_stmt = nullptr;
  int m_index = 0;
  bool m_failed = false;
};

// A write transaction (or a read one, for a consistent view over several
// statements), rolled back unless committed; failures go to the error text.
//
// Inside a write batch a write transaction is a savepoint of the batch's
// transaction (released by commit, rolled back to unless committed), and a
// read one needs nothing: the batch's transaction already gives one view.
class Transaction {
 public:
  explicit Transaction(PostOffice& po, bool write = true) : m_po(Leaving(po, write)) {
    if (po.m_write.open && po.m_db->inTransaction()) {
      if (!write) {
        m_state = State::Nested;
      } else if (po.m_db->exec("SAVEPOINT change") == SQLITE_OK) {
        m_state = State::Savepoint;
      } else {
        m_po.m_error = "cannot begin a transaction: " + m_po.m_db->message();
      }
      return;
    }
    m_txn.emplace(*po.m_db, write);
    if (!m_txn->ok()) m_po.m_error = "cannot begin a transaction: " + m_po.m_db->message();
  }
  ~Transaction() {
    if (m_state != State::Savepoint) return;
    // Rolled back to, then let go of; a batch that SQLite gave up has
    // neither any more.
    m_po.m_db->exec("ROLLBACK TO change");
    m_po.m_db->exec("RELEASE change");
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  bool ok() const { return m_txn ? m_txn->ok() : m_state != State::Failed; }
  bool commit() {
    if (m_state == State::Nested) return true;
    if (m_state == State::Savepoint) {
      m_state = State::Failed;
      if (m_po.m_db->exec("RELEASE change") == SQLITE_OK) return true;
      m_po.m_error = "cannot commit: " + m_po.m_db->message();
      return false;
    }
    if (m_txn && m_txn->commit() == SQLITE_OK) return true;
    m_po.m_error = "cannot commit: " + m_po.m_db->message();
    return false;
  }

 private:
  enum class State { Failed, Nested, Savepoint };
  // A transaction of its own ends the read batch first; a write one opens
  // the write batch's transaction when a batch is wanted.
  static PostOffice& Leaving(PostOffice& po, bool write) {
    po.CloseReadBatch();
    if (write) po.OpenWriteBatch();
    return po;
  }
  PostOffice& m_po;
  std::optional<sqlite::Transaction> m_txn;
  State m_state = State::Failed;
};

// The column of an item property (the schema's one column list); null for
// none.
const char* ColumnOf(ItemField field);
// Now in whole seconds, as the client keeps its dates.
double Now();
// The row number in hex after the prefix, as folder and item ids begin.
std::string Hex(int64_t value, const char* prefix);
// A user from "SELECT id, user_id, display_name, email".
void ReadUser(const Statement& s, User& user);

}  // namespace platform::gw
