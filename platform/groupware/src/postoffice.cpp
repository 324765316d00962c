// The post office store: schema, users, folders, items, books and entries.

#include "platform/postoffice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/datetime.h"
#include "platform/gwapi.h"
#include "platform/gwfilter.h"
#include "platform/protect.h"
#include "platform/sqlite_database.h"
#include "platform/text.h"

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

namespace {

constexpr int kSchemaVersion = 1;

const char* const kSchema = R"SQL(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE users(id INTEGER PRIMARY KEY, user_id TEXT NOT NULL UNIQUE COLLATE NOCASE, display_name TEXT NOT NULL,
  email TEXT NOT NULL, password_hash TEXT NOT NULL, key_hash TEXT NOT NULL DEFAULT '');
CREATE TABLE proxy_rights(owner INTEGER NOT NULL, grantee INTEGER NOT NULL, PRIMARY KEY(owner, grantee));
CREATE TABLE proxy_history(user INTEGER NOT NULL, owner INTEGER NOT NULL, opened REAL NOT NULL, seq INTEGER NOT NULL,
  PRIMARY KEY(user, owner));
CREATE TABLE folders(id INTEGER PRIMARY KEY, owner INTEGER NOT NULL, parent INTEGER NOT NULL, folder_id TEXT UNIQUE,
  name TEXT NOT NULL, type INTEGER NOT NULL, number INTEGER NOT NULL DEFAULT 0, flag INTEGER NOT NULL DEFAULT 0);
CREATE INDEX folders_parent ON folders(owner, parent);
CREATE TABLE items(id INTEGER PRIMARY KEY, item_id TEXT UNIQUE, owner INTEGER NOT NULL, folder INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0, prev_folder INTEGER NOT NULL DEFAULT 0, source INTEGER NOT NULL DEFAULT 0,
  class_name TEXT NOT NULL, box_type INTEGER NOT NULL, created REAL NOT NULL, modified REAL NOT NULL,
  from_text TEXT NOT NULL DEFAULT '', subject TEXT NOT NULL DEFAULT '', body TEXT NOT NULL DEFAULT '',
  sender_name TEXT NOT NULL DEFAULT '', sender_email TEXT NOT NULL DEFAULT '',
  priority INTEGER NOT NULL DEFAULT 2, opened INTEGER NOT NULL DEFAULT 0, private INTEGER NOT NULL DEFAULT 0,
  flag12 INTEGER NOT NULL DEFAULT 0, flag19 INTEGER NOT NULL DEFAULT 0, flag26 INTEGER NOT NULL DEFAULT 0,
  flag41 INTEGER NOT NULL DEFAULT 0, flag43 INTEGER NOT NULL DEFAULT 0,
  number22 INTEGER NOT NULL DEFAULT 0, number24 INTEGER NOT NULL DEFAULT 0, number35 INTEGER NOT NULL DEFAULT 0,
  number38 INTEGER NOT NULL DEFAULT 1,
  accepted INTEGER NOT NULL DEFAULT 0, declined INTEGER NOT NULL DEFAULT 0, comment TEXT NOT NULL DEFAULT '',
  place TEXT NOT NULL DEFAULT '', start_date REAL NOT NULL DEFAULT 0, end_date REAL NOT NULL DEFAULT 0,
  task_date REAL NOT NULL DEFAULT 0, alarm REAL NOT NULL DEFAULT 0, show_as INTEGER NOT NULL DEFAULT 0,
  completed INTEGER NOT NULL DEFAULT 0, priority_text TEXT NOT NULL DEFAULT '',
  priority_number INTEGER NOT NULL DEFAULT 0, kflag_a INTEGER NOT NULL DEFAULT 0, kflag_b INTEGER NOT NULL DEFAULT 0,
  kflag_c INTEGER NOT NULL DEFAULT 0, kflag_d INTEGER NOT NULL DEFAULT 0);
CREATE INDEX items_folder ON items(folder, deleted);
CREATE INDEX items_owner ON items(owner, deleted);
CREATE TABLE recipients(id INTEGER PRIMARY KEY, item INTEGER NOT NULL, display_name TEXT NOT NULL,
  address TEXT NOT NULL, address_type TEXT NOT NULL, kind INTEGER NOT NULL, status INTEGER NOT NULL DEFAULT 0);
CREATE INDEX recipients_item ON recipients(item);
CREATE TABLE books(id INTEGER PRIMARY KEY, owner INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,
  kind INTEGER NOT NULL, UNIQUE(owner, name));
CREATE TABLE entries(id INTEGER PRIMARY KEY, book INTEGER NOT NULL, display_name TEXT NOT NULL,
  email TEXT NOT NULL, address_type TEXT NOT NULL, object_type INTEGER NOT NULL, revision INTEGER NOT NULL,
  user INTEGER NOT NULL DEFAULT 0);
CREATE INDEX entries_book ON entries(book);
CREATE TABLE fields(entry_id INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL,
  value TEXT, required INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(entry_id, name));
CREATE TABLE field_defs(id INTEGER PRIMARY KEY, book INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,
  type INTEGER NOT NULL, UNIQUE(book, name));
)SQL";

struct ItemColumn {
  ItemField field;
  const char* column;
};
// Every property of an item and its column; the only column names that
// ever enter an item statement.
constexpr ItemColumn kItemColumns[] = {
    {ItemField::ClassName, "class_name"}, {ItemField::BoxType, "box_type"},
    {ItemField::Created, "created"},      {ItemField::Modified, "modified"},
    {ItemField::FromText, "from_text"},   {ItemField::Subject, "subject"},
    {ItemField::Body, "body"},            {ItemField::SenderName, "sender_name"},
    {ItemField::SenderEmail, "sender_email"}, {ItemField::Priority, "priority"},
    {ItemField::Opened, "opened"},        {ItemField::Private, "private"},
    {ItemField::Flag12, "flag12"},        {ItemField::Flag19, "flag19"},
    {ItemField::Flag26, "flag26"},        {ItemField::Flag41, "flag41"},
    {ItemField::Flag43, "flag43"},        {ItemField::Number22, "number22"},
    {ItemField::Number24, "number24"},    {ItemField::Number35, "number35"},
    {ItemField::Number38, "number38"},    {ItemField::Accepted, "accepted"},
    {ItemField::Declined, "declined"},    {ItemField::Comment, "comment"},
    {ItemField::Place, "place"},          {ItemField::StartDate, "start_date"},
    {ItemField::EndDate, "end_date"},     {ItemField::TaskDate, "task_date"},
    {ItemField::Alarm, "alarm"},          {ItemField::ShowAs, "show_as"},
    {ItemField::Completed, "completed"},  {ItemField::PriorityText, "priority_text"},
    {ItemField::PriorityNumber, "priority_number"}, {ItemField::KindFlagA, "kflag_a"},
    {ItemField::KindFlagB, "kflag_b"},    {ItemField::KindFlagC, "kflag_c"},
    {ItemField::KindFlagD, "kflag_d"},
};

static_assert(std::size(kItemColumns) == kItemFieldCount, "every item property has its column");

const char* ColumnOf(ItemField field) {
  for (const auto& c : kItemColumns) {
    if (c.field == field) return c.column;
  }
  return nullptr;
}

double Now() {
  // Whole seconds, as the client keeps its dates.
  COleDateTime now = COleDateTime::GetCurrentTime();
  COleDateTime rounded(now.GetYear(), now.GetMonth(), now.GetDay(), now.GetHour(), now.GetMinute(), now.GetSecond());
  return rounded.m_dt;
}

std::string Hex(int64_t value, const char* prefix) {
  char text[32];
  std::snprintf(text, sizeof(text), "%s%06llX", prefix, static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

bool ClassIsKind(const std::string& className, const std::string& kindWord) {
  static const std::pair<const char*, const char*> kinds[] = {
      {"MAIL", "GW.MESSAGE.MAIL"}, {"APPOINTMENT", "GW.MESSAGE.APPOINTMENT"}, {"TASK", "GW.MESSAGE.TASK"},
      {"NOTE", "GW.MESSAGE.NOTE"}, {"PHONE_MESSAGE", "GW.MESSAGE.PHONE"},
      {"DOCREFERENCE", "GW.MESSAGE.DOCUMENTREFERENCE"}};
  const std::string upper = ToUpperText(className);
  for (const auto& [word, text] : kinds) {
    if (EqualsNoCase(kindWord, word)) return upper.find(text) != std::string::npos;
  }
  return false;
}

PostOffice::~PostOffice() {
  EndReadBatch();
  // A batch never committed leaves nothing behind.
  if (m_write.open && m_db->inTransaction()) m_db->rollback();
  // The kept statements go before the connection closes.
  m_statements.reset();
}

namespace {
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

void PostOffice::BeginReadBatch() {
  CloseReadBatch();
  m_batch.wanted = true;
}

void PostOffice::EndReadBatch() {
  CloseReadBatch();
  m_batch.wanted = false;
}

void PostOffice::CloseReadBatch() {
  if (!m_batch.open) return;
  m_batch.open = false;
  // Only reads ran inside: the end of the transaction changes nothing.
  if (m_db->inTransaction()) m_db->commit();
}

void PostOffice::LeaveOldSnapshot() {
  // Left between statements, never under one that is still reading.
  if (m_batch.open && m_batch.liveStatements == 0 && SteadyMs() - m_batch.openedMs > kReadBatchAgeMs) {
    CloseReadBatch();
  }
}

uint64_t PostOffice::ReadSnapshot() {
  LeaveOldSnapshot();
  return m_batch.open ? m_batch.serial : 0;
}

void PostOffice::BeforeStatement(bool write) {
  if (write) {
    CloseReadBatch();
    OpenWriteBatch();
    return;
  }
  LeaveOldSnapshot();
  // Inside a transaction of its own a read belongs to that transaction.
  if (!m_batch.wanted || m_batch.open || m_db->inTransaction()) return;
  if (m_db->begin(false) != SQLITE_OK) return;  // the read runs on its own
  m_batch.open = true;
  m_batch.serial += 1;
  m_batch.openedMs = SteadyMs();
}

// ---- Write batches ------------------------------------------------------------

void PostOffice::OpenWriteBatch() {
  if (!m_write.wanted) return;
  if (m_write.open) {
    if (m_db->inTransaction()) return;
    // SQLite gave the transaction up after a failure inside it (a full disk,
    // an I/O error): the batch's earlier changes are gone with it.
    m_write.open = false;
    m_write.lost = true;
  }
  if (m_db->inTransaction()) return;
  // A begin that fails (a writer elsewhere past the busy timeout) leaves the
  // write on its own; it meets the same writer and fails in turn.
  if (m_db->begin(true) == SQLITE_OK) m_write.open = true;
}

bool PostOffice::BeginWriteBatch() {
  if (m_write.wanted) {
    m_error = "a write batch is open already";
    return false;
  }
  m_write = WriteBatch{};
  m_write.wanted = true;
  return true;
}

bool PostOffice::CommitWriteBatch() {
  const WriteBatch batch = m_write;
  m_write = WriteBatch{};
  if (!batch.wanted) return true;
  bool stored = !batch.lost;
  if (batch.open) {
    if (!m_db->inTransaction()) {
      stored = false;
    } else if (!stored) {
      m_db->rollback();
    } else if (m_db->commit() != SQLITE_OK) {
      m_error = "cannot commit: " + m_db->message();
      stored = false;
    }
  }
  if (!stored && (batch.lost || m_error.empty())) m_error = "the write batch was given up after a failure inside it";
  return stored;
}

bool PostOffice::exec(const char* sql) {
  BeforeStatement(true);
  if (m_db->exec(sql) == SQLITE_OK) return true;
  m_error = m_db->message();
  return false;
}

std::unique_ptr<PostOffice> PostOffice::Connect(const std::string& hostPath, bool create, std::string& error) {
  sqlite::OpenError failure;
  auto db = sqlite::Database::Open(hostPath, create ? sqlite::Create::New : sqlite::Create::No, failure);
  if (!db) {
    error = "the post office: " + failure.text;
    return nullptr;
  }
  std::unique_ptr<PostOffice> po(new PostOffice());
  po->m_db = std::move(db);
  po->m_statements = std::make_unique<StatementCache>();
  po->m_path = hostPath;
  return po;
}

std::unique_ptr<PostOffice> PostOffice::Create(const std::string& hostPath, const std::string& name,
                                               std::string& error) {
  std::error_code ec;
  if (std::filesystem::exists(hostPath, ec)) {
    error = "the post office " + hostPath + " exists already";
    return nullptr;
  }
  if (name.empty() || name.size() > 64 || name.find_first_of(". \\/") != std::string::npos) {
    error = "a post office name is 1 to 64 characters without dots, blanks or slashes";
    return nullptr;
  }
  auto po = Connect(hostPath, true, error);
  if (!po) return nullptr;
  {
    Transaction tx(*po);
    if (!tx.ok() || !po->exec(kSchema)) {
      error = po->m_error;
      return nullptr;
    }
    Statement meta(*po, "INSERT INTO meta(key, value) VALUES ('version', ?), ('name', ?), ('ip_address', ''), "
                        "('ip_port', '0')");
    meta.bind(std::to_string(kSchemaVersion)).bind(name);
    Statement book(*po, "INSERT INTO books(owner, name, kind) VALUES (0, ?, 1)");
    book.bind(name + " Address Book");
    if (!meta.run() || !book.run() || !tx.commit()) {
      error = po->m_error;
      return nullptr;
    }
  }
  return po;
}

std::unique_ptr<PostOffice> PostOffice::Open(const std::string& hostPath, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(hostPath, ec)) {
    error = "no post office at " + hostPath;
    return nullptr;
  }
  auto po = Connect(hostPath, false, error);
  if (!po) return nullptr;
  Statement version(*po, "SELECT value FROM meta WHERE key = 'version'");
  if (!version.step() || version.text(0) != std::to_string(kSchemaVersion)) {
    error = "the file " + hostPath + " is not a post office of this client";
    return nullptr;
  }
  return po;
}

std::string PostOffice::Name() {
  Statement s(*this, "SELECT value FROM meta WHERE key = 'name'");
  return s.step() ? s.text(0) : std::string();
}

std::string PostOffice::TcpIpAddress() {
  Statement s(*this, "SELECT value FROM meta WHERE key = 'ip_address'");
  return s.step() ? s.text(0) : std::string();
}

uint32_t PostOffice::TcpIpPort() {
  Statement s(*this, "SELECT value FROM meta WHERE key = 'ip_port'");
  if (!s.step()) return 0;
  // The port is kept as decimal text; anything else reads as no port.
  const std::string text = s.text(0);
  uint64_t port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9' || port > 0xFFFFFFFFu) return 0;
    port = port * 10 + static_cast<uint64_t>(c - '0');
  }
  return !text.empty() && port <= 0xFFFFFFFFu ? static_cast<uint32_t>(port) : 0;
}

bool PostOffice::SetTcpIp(const std::string& address, uint32_t port) {
  Transaction tx(*this);
  Statement a(*this, "UPDATE meta SET value = ? WHERE key = 'ip_address'");
  Statement p(*this, "UPDATE meta SET value = ? WHERE key = 'ip_port'");
  a.bind(address);
  p.bind(std::to_string(port));
  return tx.ok() && a.run() && p.run() && tx.commit();
}

// ---- users

int64_t PostOffice::AddUser(const std::string& userId, const std::string& displayName, const std::string& email,
                            const std::string& password, const std::string& key) {
  if (userId.empty() || userId.size() > 256 || displayName.size() > 256 || email.size() > 256) {
    m_error = "a user id of 1 to 256 characters is needed";
    return 0;
  }
  if (!key.empty() && key.size() != 64) {
    m_error = "a key has 64 characters";
    return 0;
  }
  const std::string passwordHash = HashPassword(password);
  const std::string keyHash = key.empty() ? std::string() : HashPassword(key);
  if (passwordHash.empty() || (!key.empty() && keyHash.empty())) {
    m_error = "the password cannot be hashed";
    return 0;
  }
  Transaction tx(*this);
  if (!tx.ok()) return 0;
  Statement insert(*this,
                   "INSERT INTO users(user_id, display_name, email, password_hash, key_hash) VALUES (?, ?, ?, ?, ?)");
  insert.bind(userId).bind(displayName.empty() ? userId : displayName).bind(email).bind(passwordHash).bind(keyHash);
  if (!insert.run()) return 0;
  const int64_t id = sqlite3_last_insert_rowid(m_db->handle());
  // The account's folder tree.
  const int64_t root = AddFolder(id, 0, displayName.empty() ? userId : displayName, FOLDER_ROOT);
  if (root == 0) return 0;
  static const std::pair<const char*, int32_t> special[] = {
      {"Mailbox", FOLDER_MAILBOX},         {"Calendar", FOLDER_CALENDAR},     {"Cabinet", FOLDER_CABINET},
      {"Work In Progress", FOLDER_WORK_IN_PROGRESS}, {"Sent Items", FOLDER_SENT_ITEMS},
      {"Checklist", FOLDER_TYPE_8},        {"Contacts", FOLDER_TYPE_13},      {"Trash", FOLDER_TRASH}};
  for (const auto& [name, type] : special) {
    if (AddFolder(id, root, name, type) == 0) return 0;
  }
  // The user's entry in the system address book.
  Statement entry(*this,
                  "INSERT INTO entries(book, display_name, email, address_type, object_type, revision, user) "
                  "SELECT id, ?, ?, 'NGW', 1, 2, ? FROM books WHERE owner = 0 AND kind = 1");
  entry.bind(displayName.empty() ? userId : displayName).bind(email).bind(id);
  if (!entry.run() || !tx.commit()) return 0;
  return id;
}

namespace {
void ReadUser(const Statement& s, User& user) {
  user.id = s.i64(0);
  user.userId = s.text(1);
  user.displayName = s.text(2);
  user.email = s.text(3);
}
}  // namespace

bool PostOffice::GetUser(int64_t id, User& user) {
  Statement s(*this, "SELECT id, user_id, display_name, email FROM users WHERE id = ?");
  s.bind(id);
  if (!s.step()) return false;
  ReadUser(s, user);
  return true;
}

bool PostOffice::FindUser(const std::string& name, User& user) {
  Statement s(*this,
              "SELECT id, user_id, display_name, email FROM users WHERE user_id = ? COLLATE KVNOCASE "
              "UNION ALL SELECT id, user_id, display_name, email FROM users WHERE display_name = ? COLLATE KVNOCASE "
              "LIMIT 1");
  s.bind(name).bind(name);
  if (name.empty() || !s.step()) {
    m_error = "no user " + name;
    return false;
  }
  ReadUser(s, user);
  return true;
}

std::vector<User> PostOffice::ListUsers() {
  std::vector<User> users;
  Statement s(*this, "SELECT id, user_id, display_name, email FROM users ORDER BY id");
  while (s.step()) {
    User user;
    ReadUser(s, user);
    users.push_back(user);
  }
  return users;
}

bool PostOffice::CheckPassword(int64_t userId, const std::string& password) {
  Statement s(*this, "SELECT password_hash FROM users WHERE id = ?");
  s.bind(userId);
  return s.step() && VerifyPassword(password, s.text(0));
}

bool PostOffice::CheckKey(int64_t userId, const std::string& key) {
  Statement s(*this, "SELECT key_hash FROM users WHERE id = ?");
  s.bind(userId);
  return s.step() && !s.text(0).empty() && VerifyPassword(key, s.text(0));
}

bool PostOffice::GrantProxy(int64_t ownerId, int64_t granteeId) {
  if (ownerId == granteeId) {
    m_error = "a user needs no proxy right to the own mailbox";
    return false;
  }
  Statement s(*this, "INSERT OR IGNORE INTO proxy_rights(owner, grantee) VALUES (?, ?)");
  s.bind(ownerId).bind(granteeId);
  return s.run();
}

bool PostOffice::HasProxy(int64_t ownerId, int64_t granteeId) {
  Statement s(*this, "SELECT 1 FROM proxy_rights WHERE owner = ? AND grantee = ?");
  s.bind(ownerId).bind(granteeId);
  return s.step();
}

bool PostOffice::RecordProxyOpen(int64_t userId, int64_t ownerId) {
  Statement s(*this,
              "INSERT INTO proxy_history(user, owner, opened, seq) VALUES (?1, ?2, ?3, "
              "(SELECT IFNULL(MAX(seq), 0) + 1 FROM proxy_history WHERE user = ?1)) "
              "ON CONFLICT(user, owner) DO UPDATE SET opened = excluded.opened, seq = excluded.seq");
  s.bind(userId).bind(ownerId).bind(Now());
  return s.run();
}

std::vector<User> PostOffice::ProxyHistory(int64_t userId) {
  std::vector<User> users;
  Statement s(*this,
              "SELECT u.id, u.user_id, u.display_name, u.email FROM proxy_history h JOIN users u ON u.id = h.owner "
              "WHERE h.user = ? ORDER BY h.seq DESC");
  s.bind(userId);
  while (s.step()) {
    User user;
    ReadUser(s, user);
    users.push_back(user);
  }
  return users;
}

// ---- folders

int64_t PostOffice::AddFolder(int64_t ownerId, int64_t parentId, const std::string& name, int32_t type,
                              int32_t number, bool flag) {
  if (name.empty() || name.size() > 256) {
    m_error = "a folder name of 1 to 256 characters is needed";
    return 0;
  }
  Statement s(*this, "INSERT INTO folders(owner, parent, name, type, number, flag) VALUES (?, ?, ?, ?, ?, ?)");
  s.bind(ownerId).bind(parentId).bind(name).bind(type).bind(number).bind(flag ? 1 : 0);
  if (!s.run()) return 0;
  const int64_t id = sqlite3_last_insert_rowid(m_db->handle());
  // Folder ids begin with "F" and a number, so their first part is never
  // "A" or "19" (which the engine reads as the account's mailbox).
  Statement key(*this, "UPDATE folders SET folder_id = ? WHERE id = ?");
  key.bind(Hex(id, "F") + "." + Name() + "." + std::to_string(ownerId)).bind(id);
  return key.run() ? id : 0;
}

namespace {
constexpr const char* kFolderColumns = "SELECT id, owner, parent, folder_id, name, type, number, flag FROM folders ";
void ReadFolder(const Statement& s, Folder& f) {
  f.id = s.i64(0);
  f.ownerId = s.i64(1);
  f.parentId = s.i64(2);
  f.folderId = s.text(3);
  f.name = s.text(4);
  f.type = s.i32(5);
  f.number = s.i32(6);
  f.flag = s.i32(7) != 0;
}
}  // namespace

bool PostOffice::GetFolder(int64_t id, Folder& folder) {
  if (m_folderSerial != 0 && m_folderSerial == ReadSnapshot()) {
    const auto found = m_folders.find(id);
    if (found != m_folders.end()) {
      folder = found->second;
      return true;
    }
  }
  static const std::string sql = std::string(kFolderColumns) + "WHERE id = ?";
  Statement s(*this, sql);
  s.bind(id);
  if (!s.step()) return false;
  ReadFolder(s, folder);
  const uint64_t snapshot = ReadSnapshot();
  if (snapshot != 0) {
    if (snapshot != m_folderSerial) m_folders.clear();
    m_folderSerial = snapshot;
    m_folders[id] = folder;
  }
  return true;
}

bool PostOffice::FindFolderById(int64_t ownerId, const std::string& folderId, Folder& folder) {
  Statement s(*this, std::string(kFolderColumns) + "WHERE owner = ? AND folder_id = ?");
  s.bind(ownerId).bind(folderId);
  if (!s.step()) return false;
  ReadFolder(s, folder);
  return true;
}

bool PostOffice::FindSpecialFolder(int64_t ownerId, int32_t type, Folder& folder) {
  Statement s(*this, std::string(kFolderColumns) + "WHERE owner = ? AND type = ? ORDER BY id LIMIT 1");
  s.bind(ownerId).bind(type);
  if (!s.step()) return false;
  ReadFolder(s, folder);
  return true;
}

std::vector<Folder> PostOffice::Subfolders(int64_t ownerId, int64_t parentId) {
  std::vector<Folder> folders;
  if (parentId == 0) {
    Folder root;
    if (!FindSpecialFolder(ownerId, FOLDER_ROOT, root)) return folders;
    parentId = root.id;
  }
  Statement s(*this, std::string(kFolderColumns) + "WHERE owner = ? AND parent = ? ORDER BY id");
  s.bind(ownerId).bind(parentId);
  while (s.step()) {
    Folder f;
    ReadFolder(s, f);
    folders.push_back(f);
  }
  return folders;
}

bool PostOffice::FindSubfolderByName(int64_t ownerId, int64_t parentId, const std::string& name, Folder& folder) {
  for (const Folder& f : Subfolders(ownerId, parentId)) {
    if (EqualsNoCase(f.name, name)) {
      folder = f;
      return true;
    }
  }
  return false;
}

// ---- items

int64_t PostOffice::AddItem(Item& item) {
  Folder folder;
  if (!GetFolder(item.folderId, folder)) {
    m_error = "no folder for the item";
    return 0;
  }
  item.ownerId = folder.ownerId;
  const double now = Now();
  if (item.created == 0) item.created = now;
  if (item.modified == 0) item.modified = item.created > now ? item.created : now;
  Transaction tx(*this);
  Statement s(*this,
              "INSERT INTO items(owner, folder, class_name, box_type, created, modified, from_text, subject, body, "
              "sender_name, sender_email, priority, opened, private, accepted, completed, place, start_date, "
              "end_date, task_date, alarm, show_as, priority_text, priority_number) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind(item.ownerId).bind(item.folderId).bind(item.className).bind(item.boxType).bind(item.created)
      .bind(item.modified).bind(item.fromText).bind(item.subject).bind(item.body).bind(item.senderName)
      .bind(item.senderEmail).bind(item.priority).bind(item.opened ? 1 : 0).bind(item.isPrivate ? 1 : 0)
      .bind(item.accepted ? 1 : 0).bind(item.completed ? 1 : 0).bind(item.place).bind(item.startDate)
      .bind(item.endDate).bind(item.taskDate).bind(item.alarm).bind(item.showAs).bind(item.priorityText)
      .bind(item.priorityNumber);
  if (!tx.ok() || !s.run()) return 0;
  item.id = sqlite3_last_insert_rowid(m_db->handle());
  item.itemId = Hex(item.id, "") + "." + Name() + "." + std::to_string(item.ownerId) + ".1.1.0.1@" +
                std::to_string(item.boxType);
  Statement key(*this, "UPDATE items SET item_id = ? WHERE id = ?");
  key.bind(item.itemId).bind(item.id);
  if (!key.run()) return 0;
  for (Recipient& r : item.recipients) {
    Statement rs(*this,
                 "INSERT INTO recipients(item, display_name, address, address_type, kind, status) "
                 "VALUES (?, ?, ?, ?, ?, ?)");
    rs.bind(item.id).bind(r.displayName).bind(r.address).bind(r.addressType).bind(r.kind).bind(r.status);
    if (!rs.run()) return 0;
    r.id = sqlite3_last_insert_rowid(m_db->handle());
  }
  return tx.commit() ? item.id : 0;
}

namespace {
constexpr const char* kItemBasicsColumns =
    "SELECT id, item_id, owner, folder, class_name, box_type, created, modified FROM items ";

void ReadItemBasics(const Statement& s, Item& item) {
  item.id = s.i64(0);
  item.itemId = s.text(1);
  item.ownerId = s.i64(2);
  item.folderId = s.i64(3);
  item.className = s.text(4);
  item.boxType = s.i32(5);
  item.created = s.dbl(6);
  item.modified = s.dbl(7);
}
}  // namespace

bool PostOffice::GetItemBasics(int64_t id, Item& item) {
  Statement s(*this, std::string(kItemBasicsColumns) + "WHERE id = ?");
  s.bind(id);
  if (!s.step()) return false;
  ReadItemBasics(s, item);
  return true;
}

bool PostOffice::FindItem(int64_t ownerId, const std::string& itemId, Item& item) {
  if (itemId.empty()) return false;
  Statement s(*this, std::string(kItemBasicsColumns) + "WHERE owner = ? AND item_id = ?");
  s.bind(ownerId).bind(itemId);
  if (!s.step()) return false;
  ReadItemBasics(s, item);
  return true;
}

bool PostOffice::IsItemInTrash(int64_t ownerId, const std::string& itemId) {
  if (itemId.empty()) return false;
  Statement s(*this, "SELECT deleted FROM items WHERE owner = ? AND item_id = ?");
  s.bind(ownerId).bind(itemId);
  return s.step() && s.i32(0) != 0;
}

FieldValue PostOffice::GetItemField(int64_t id, ItemField field) {
  const char* column = ColumnOf(field);
  if (column == nullptr) return std::monostate{};
  Statement s(*this, std::string("SELECT ") + column + " FROM items WHERE id = ?");
  s.bind(id);
  return s.step() ? s.value(0) : FieldValue{};
}

namespace {
// The columns of an item row in the order of the properties, so column 4 + n
// is property n.
const std::string& ItemRowColumns() {
  static const std::string columns = [] {
    std::string text = "SELECT id, item_id, owner, folder";
    for (size_t n = 0; n < kItemFieldCount; ++n) text += std::string(", ") + ColumnOf(static_cast<ItemField>(n));
    return text + " FROM items ";
  }();
  return columns;
}

void ReadItemRow(const Statement& s, ItemRow& row) {
  row.id = s.i64(0);
  row.itemId = s.text(1);
  row.ownerId = s.i64(2);
  row.folderId = s.i64(3);
  for (size_t n = 0; n < kItemFieldCount; ++n) row.fields[n] = s.value(static_cast<int>(4 + n));
}

constexpr const char* kRecipientColumns = "SELECT id, display_name, address, address_type, kind, status, item FROM recipients ";

void ReadRecipient(const Statement& s, Recipient& r) {
  r.id = s.i64(0);
  r.displayName = s.text(1);
  r.address = s.text(2);
  r.addressType = s.text(3);
  r.kind = s.i32(4);
  r.status = s.i32(5);
}

constexpr const char* kEntryColumns =
    "SELECT id, book, display_name, email, address_type, object_type, revision FROM entries ";

void ReadEntry(const Statement& s, Entry& entry) {
  entry.id = s.i64(0);
  entry.bookId = s.i64(1);
  entry.displayName = s.text(2);
  entry.email = s.text(3);
  entry.addressType = s.text(4);
  entry.objectType = s.i32(5);
  entry.revision = s.i32(6);
}

// Steps a statement over recipients (their item in column 6) and adds each
// to the list of its item's row, as `position` places the rows; recipients
// of items without a row are passed over.
bool ReadRecipientsOfRows(Statement& s, const std::unordered_map<int64_t, size_t>& position,
                          std::vector<std::vector<Recipient>>& recipients) {
  while (s.step()) {
    const auto found = position.find(s.i64(6));
    if (found == position.end()) continue;
    Recipient r;
    ReadRecipient(s, r);
    recipients[found->second].push_back(std::move(r));
  }
  return !s.failed();
}

// "(?, ?, ..., ?)" with one mark for each id a many-item read takes.
const std::string& ManyIdMarks() {
  static const std::string marks = [] {
    std::string text = "(?";
    for (size_t n = 1; n < PostOffice::kManyItems; ++n) text += ", ?";
    return text + ")";
  }();
  return marks;
}

// Binds the ids (at most kManyItems), the places left over as NULL (which
// match no row), so every many-item read is one cached statement.
void BindManyIds(Statement& s, const std::vector<int64_t>& ids) {
  for (size_t n = 0; n < PostOffice::kManyItems; ++n) {
    if (n < ids.size()) {
      s.bind(ids[n]);
    } else {
      s.bindNull();
    }
  }
}
}  // namespace

bool PostOffice::GetItemRow(int64_t id, ItemRow& row) {
  static const std::string sql = ItemRowColumns() + "WHERE id = ?";
  Statement s(*this, sql);
  s.bind(id);
  if (!s.step()) return false;
  ReadItemRow(s, row);
  return true;
}

bool PostOffice::FindItemRow(int64_t ownerId, const std::string& itemId, ItemRow& row) {
  if (itemId.empty()) return false;
  static const std::string sql = ItemRowColumns() + "WHERE owner = ? AND item_id = ?";
  Statement s(*this, sql);
  s.bind(ownerId).bind(itemId);
  if (!s.step()) return false;
  ReadItemRow(s, row);
  return true;
}

bool PostOffice::GetItemRows(const std::vector<int64_t>& ids, std::vector<ItemRow>& rows,
                             std::vector<std::vector<Recipient>>& recipients) {
  rows.clear();
  recipients.clear();
  if (ids.size() > kManyItems) {
    m_error = "too many items for one read";
    return false;
  }
  if (ids.empty()) return true;
  static const std::string rowSql = ItemRowColumns() + "WHERE id IN " + ManyIdMarks();
  static const std::string recipientSql =
      std::string(kRecipientColumns) + "WHERE item IN " + ManyIdMarks() + " ORDER BY item, id";
  // Both reads see one state of the store: the read batch's snapshot (the
  // first statement lives on, so the batch cannot be renewed between them),
  // else a read transaction of their own.
  std::optional<Transaction> tx;
  if (!m_batch.wanted) {
    tx.emplace(*this, false);
    if (!tx->ok()) return false;
  }
  std::unordered_map<int64_t, size_t> position;
  rows.reserve(ids.size());
  Statement items(*this, rowSql);
  BindManyIds(items, ids);
  while (items.step()) {
    position.emplace(items.i64(0), rows.size());
    rows.emplace_back();
    ReadItemRow(items, rows.back());
  }
  if (items.failed()) return false;
  recipients.resize(rows.size());
  Statement s(*this, recipientSql);
  BindManyIds(s, ids);
  return ReadRecipientsOfRows(s, position, recipients);
}

// ---- Contents tables ------------------------------------------------------------

namespace {

constexpr const char* kSummaryColumns = "SELECT id, item_id, modified, deleted, flag19, class_name FROM items ";

void ReadSummary(const Statement& s, ItemSummary& row) {
  row.id = s.i64(0);
  row.itemId = s.text(1);
  row.modified = s.dbl(2);
  row.deleted = s.i64(3) != 0;
  row.hidden = s.i64(4) != 0;
  row.className = s.text(5);
}

}  // namespace

bool PostOffice::OwnerItemSummaries(int64_t ownerId, std::vector<ItemSummary>& rows) {
  rows.clear();
  // A snapshot of its own: a table shows the store as it is when read.
  Transaction tx(*this, false);
  if (!tx.ok()) return false;
  static const std::string sql = std::string(kSummaryColumns) + "WHERE owner = ? ORDER BY id";
  Statement s(*this, sql);
  s.bind(ownerId);
  while (s.step()) {
    rows.emplace_back();
    ReadSummary(s, rows.back());
  }
  return !s.failed();
}

bool PostOffice::ItemSummaries(const std::vector<int64_t>& ids, std::vector<ItemSummary>& rows) {
  rows.clear();
  if (ids.empty()) return true;
  // The ids go in as one JSON array: one statement for any number of items.
  std::string list = "[";
  for (const int64_t id : ids) {
    if (list.size() > 1) list += ',';
    list += std::to_string(id);
  }
  list += ']';
  static const std::string sql = std::string(kSummaryColumns) + "WHERE id IN (SELECT value FROM json_each(?))";
  Transaction tx(*this, false);
  if (!tx.ok()) return false;
  Statement s(*this, sql);
  s.bind(list);
  std::unordered_map<int64_t, ItemSummary> found;
  found.reserve(ids.size());
  while (s.step()) {
    ItemSummary row;
    ReadSummary(s, row);
    const int64_t id = row.id;
    found.emplace(id, std::move(row));
  }
  if (s.failed()) return false;
  rows.reserve(found.size());
  for (const int64_t id : ids) {
    const auto item = found.find(id);
    if (item != found.end()) rows.push_back(item->second);
  }
  return true;
}

bool PostOffice::SetItemField(int64_t id, ItemField field, const FieldValue& value) {
  const char* column = ColumnOf(field);
  if (column == nullptr) return false;
  const std::string sql = field == ItemField::Modified
                              ? "UPDATE items SET modified = ?1 WHERE id = ?2"
                              : std::string("UPDATE items SET ") + column + " = ?1, modified = ?3 WHERE id = ?2";
  Statement s(*this, sql);
  s.bind(value).bind(id);
  if (field != ItemField::Modified) s.bind(Now());
  return s.run() && sqlite3_changes(m_db->handle()) == 1;
}

bool PostOffice::TouchItem(int64_t id) {
  Statement s(*this, "UPDATE items SET modified = ? WHERE id = ?");
  s.bind(Now()).bind(id);
  return s.run() && sqlite3_changes(m_db->handle()) == 1;
}

int32_t PostOffice::CountFolderItems(int64_t folderId) {
  Statement s(*this, "SELECT COUNT(*) FROM items WHERE folder = ? AND deleted = 0");
  s.bind(folderId);
  return s.step() ? s.i32(0) : 0;
}

std::vector<int64_t> PostOffice::FolderItems(int64_t folderId) {
  std::vector<int64_t> ids;
  Statement s(*this, "SELECT id FROM items WHERE folder = ? AND deleted = 0 ORDER BY id");
  s.bind(folderId);
  while (s.step()) ids.push_back(s.i64(0));
  return ids;
}

std::vector<Recipient> PostOffice::Recipients(int64_t itemId) {
  std::vector<Recipient> list;
  static const std::string sql = std::string(kRecipientColumns) + "WHERE item = ? ORDER BY id";
  Statement s(*this, sql);
  s.bind(itemId);
  while (s.step()) {
    Recipient r;
    ReadRecipient(s, r);
    list.push_back(std::move(r));
  }
  return list;
}

int64_t PostOffice::AddRecipient(int64_t itemId, const Recipient& r) {
  Transaction tx(*this);
  Statement s(*this, "INSERT INTO recipients(item, display_name, address, address_type, kind, status) "
                     "VALUES (?, ?, ?, ?, ?, 0)");
  s.bind(itemId).bind(r.displayName).bind(r.address).bind(r.addressType).bind(r.kind);
  if (!tx.ok() || !s.run()) return 0;
  const int64_t id = sqlite3_last_insert_rowid(m_db->handle());
  return TouchItem(itemId) && tx.commit() ? id : 0;
}

bool PostOffice::SetRecipientField(int64_t recipientId, bool addressType, const std::string& value) {
  Statement s(*this, addressType ? "UPDATE recipients SET address_type = ? WHERE id = ?"
                                 : "UPDATE recipients SET address = ? WHERE id = ?");
  s.bind(value).bind(recipientId);
  return s.run() && sqlite3_changes(m_db->handle()) == 1;
}

bool PostOffice::DeleteItem(int64_t id) {
  Item item;
  Folder trash;
  if (!GetItemBasics(id, item) || !FindSpecialFolder(item.ownerId, FOLDER_TRASH, trash)) {
    m_error = "no such item";
    return false;
  }
  Statement s(*this, "UPDATE items SET deleted = 1, prev_folder = folder, folder = ?, modified = ? "
                     "WHERE id = ? AND deleted = 0");
  s.bind(trash.id).bind(Now()).bind(id);
  return s.run();
}

bool PostOffice::IsInTrash(int64_t id) {
  Statement s(*this, "SELECT deleted FROM items WHERE id = ?");
  s.bind(id);
  return s.step() && s.i32(0) != 0;
}

std::vector<int64_t> PostOffice::TrashItems(int64_t ownerId) {
  std::vector<int64_t> ids;
  Statement s(*this, "SELECT id FROM items WHERE owner = ? AND deleted = 1 ORDER BY id");
  s.bind(ownerId);
  while (s.step()) ids.push_back(s.i64(0));
  return ids;
}

bool PostOffice::SendItem(int64_t id) {
  Item item;
  if (!GetItemBasics(id, item)) {
    m_error = "no such item";
    return false;
  }
  if (item.boxType != BOX_DRAFT || IsInTrash(id)) {
    m_error = "only a draft can be sent";
    return false;
  }
  const std::vector<Recipient> recipients = Recipients(id);
  if (recipients.empty()) {
    m_error = "the item has no recipients";
    return false;
  }
  User sender;
  Folder sent;
  if (!GetUser(item.ownerId, sender) || !FindSpecialFolder(item.ownerId, FOLDER_SENT_ITEMS, sent)) return false;
  Transaction tx(*this);
  if (!tx.ok()) return false;
  const double now = Now();
  Statement move(*this, "UPDATE items SET folder = ?, box_type = 2, created = ?, modified = ?, sender_name = ?, "
                        "sender_email = ?, from_text = CASE WHEN from_text = '' THEN ? ELSE from_text END "
                        "WHERE id = ?");
  move.bind(sent.id).bind(now).bind(now).bind(sender.displayName).bind(sender.email).bind(sender.displayName)
      .bind(id);
  if (!move.run()) return false;
  // An incoming copy for each recipient that is a user here (by e-mail,
  // user id or display name).
  for (const Recipient& r : recipients) {
    User user;
    bool found = false;
    {
      Statement u(*this, "SELECT id, user_id, display_name, email FROM users WHERE (email <> '' AND email = ?1 "
                         "COLLATE KVNOCASE) OR user_id = ?1 COLLATE KVNOCASE OR display_name = ?2 COLLATE KVNOCASE "
                         "LIMIT 1");
      u.bind(r.address).bind(r.displayName.empty() ? r.address : r.displayName);
      if (u.step()) {
        ReadUser(u, user);
        found = true;
      }
    }
    if (!found) continue;
    Folder mailbox;
    if (!FindSpecialFolder(user.id, FOLDER_MAILBOX, mailbox)) continue;
    Statement copy(*this,
                   "INSERT INTO items(owner, folder, source, class_name, box_type, created, modified, from_text, "
                   "subject, body, sender_name, sender_email, priority, place, start_date, end_date, task_date, "
                   "alarm, show_as, priority_text, priority_number) SELECT ?, ?, id, class_name, 1, ?, ?, from_text, "
                   "subject, body, sender_name, sender_email, priority, place, start_date, end_date, task_date, "
                   "alarm, show_as, priority_text, priority_number FROM items WHERE id = ?");
    copy.bind(user.id).bind(mailbox.id).bind(now).bind(now).bind(id);
    if (!copy.run()) return false;
    const int64_t copyId = sqlite3_last_insert_rowid(m_db->handle());
    Statement key(*this, "UPDATE items SET item_id = ? WHERE id = ?");
    key.bind(Hex(copyId, "") + "." + Name() + "." + std::to_string(user.id) + ".1.1.0.1@1").bind(copyId);
    Statement recipientsCopy(*this,
                             "INSERT INTO recipients(item, display_name, address, address_type, kind, status) "
                             "SELECT ?, display_name, address, address_type, kind, 1 FROM recipients WHERE item = ?");
    recipientsCopy.bind(copyId).bind(id);
    Statement delivered(*this, "UPDATE recipients SET status = 1 WHERE id = ?");
    delivered.bind(r.id);
    if (!key.run() || !recipientsCopy.run() || !delivered.run()) return false;
  }
  return tx.commit();
}

bool PostOffice::RetractItem(int64_t id) {
  Item item;
  if (!GetItemBasics(id, item) || item.boxType != BOX_OUTGOING) {
    m_error = "only a sent item can be retracted";
    return false;
  }
  Transaction tx(*this);
  Statement copies(*this, "UPDATE items SET flag12 = 1, deleted = 1, prev_folder = folder, modified = ?, "
                          "folder = (SELECT f.id FROM folders f WHERE f.owner = items.owner AND f.type = 30) "
                          "WHERE source = ? AND deleted = 0");
  copies.bind(Now()).bind(id);
  Statement status(*this, "UPDATE recipients SET status = 0 WHERE item = ?");
  status.bind(id);
  return tx.ok() && copies.run() && status.run() && tx.commit();
}

bool PostOffice::Search(const std::vector<SearchPlace>& places, const std::string& filter,
                        std::vector<int64_t>& ids) {
  ids.clear();
  ItemFilter compiled;
  std::string error;
  if (!compiled.Compile(filter, error)) {
    m_error = "invalid filter: " + error;
    return false;
  }
  if (places.empty()) return true;
  // The filter is evaluated here, item by item, over what the places hold;
  // one read transaction gives every place the same view.
  Transaction tx(*this, false);
  if (!tx.ok()) return false;
  std::unordered_set<int64_t> seen;
  std::vector<std::pair<double, int64_t>> found;  // modified, id
  for (const SearchPlace& place : places) {
    Statement s(*this, std::string("SELECT id, class_name, box_type, created, modified, start_date, end_date, "
                                   "accepted, completed, opened, private FROM items WHERE deleted = 0 AND ") +
                           (place.folderId != 0 ? "folder = ?" : "owner = ?"));
    s.bind(place.folderId != 0 ? place.folderId : place.accountId);
    ItemFacts item;
    while (s.step()) {
      if (!seen.insert(s.i64(0)).second) continue;
      item.className = s.text(1);
      item.boxType = s.i32(2);
      item.created = s.dbl(3);
      item.modified = s.dbl(4);
      item.startDate = s.dbl(5);
      item.endDate = s.dbl(6);
      item.accepted = s.i64(7) != 0;
      item.completed = s.i64(8) != 0;
      item.opened = s.i64(9) != 0;
      item.isPrivate = s.i64(10) != 0;
      if (compiled.Matches(item)) found.emplace_back(item.modified, s.i64(0));
    }
    if (s.failed()) return false;
  }
  // Newest modified first.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second > b.second;
  });
  ids.reserve(found.size());
  for (const auto& [modified, id] : found) ids.push_back(id);
  return true;
}

namespace {
// What a filter looks at, from a whole row.
ItemFacts FactsOf(const ItemRow& row) {
  auto number = [&](ItemField field) {
    const FieldValue& value = row[field];
    if (const auto* d = std::get_if<double>(&value)) return *d;
    if (const auto* i = std::get_if<int64_t>(&value)) return static_cast<double>(*i);
    return 0.0;
  };
  ItemFacts facts;
  if (const auto* name = std::get_if<std::string>(&row[ItemField::ClassName])) facts.className = *name;
  facts.boxType = static_cast<int32_t>(number(ItemField::BoxType));
  facts.created = number(ItemField::Created);
  facts.modified = number(ItemField::Modified);
  facts.startDate = number(ItemField::StartDate);
  facts.endDate = number(ItemField::EndDate);
  facts.accepted = number(ItemField::Accepted) != 0;
  facts.completed = number(ItemField::Completed) != 0;
  facts.opened = number(ItemField::Opened) != 0;
  facts.isPrivate = number(ItemField::Private) != 0;
  return facts;
}
}  // namespace

bool PostOffice::SearchRows(int64_t ownerId, const std::string& filter, double modifiedAfter,
                            std::vector<ItemRow>& rows, std::vector<std::vector<Recipient>>& recipients) {
  rows.clear();
  recipients.clear();
  ItemFilter compiled;
  std::string error;
  if (!compiled.Compile(filter, error)) {
    m_error = "invalid filter: " + error;
    return false;
  }
  static const std::string rowSql = ItemRowColumns() + "WHERE owner = ? AND deleted = 0 AND modified > ?";
  static const std::string recipientSql =
      "SELECT r.id, r.display_name, r.address, r.address_type, r.kind, r.status, r.item FROM recipients r "
      "JOIN items i ON i.id = r.item WHERE i.owner = ? AND i.deleted = 0 AND i.modified > ? ORDER BY r.item, r.id";
  // Both reads see one state of the store.
  Transaction tx(*this, false);
  if (!tx.ok()) return false;
  std::unordered_map<int64_t, size_t> position;
  Statement items(*this, rowSql);
  items.bind(ownerId).bind(modifiedAfter);
  ItemRow row;
  while (items.step()) {
    ReadItemRow(items, row);
    if (!compiled.Matches(FactsOf(row))) continue;
    position.emplace(row.id, rows.size());
    rows.push_back(std::move(row));
  }
  if (items.failed()) return false;
  recipients.resize(rows.size());
  Statement s(*this, recipientSql);
  s.bind(ownerId).bind(modifiedAfter);
  return ReadRecipientsOfRows(s, position, recipients);
}

// ---- address books

int64_t PostOffice::AddBook(int64_t ownerId, const std::string& name, int32_t kind) {
  if (name.empty() || name.size() > 256) {
    m_error = "a book name of 1 to 256 characters is needed";
    return 0;
  }
  AddressBook existing;
  if (FindBook(ownerId, name, existing)) {
    m_error = "an address book named " + name + " exists already";
    return 0;
  }
  Statement s(*this, "INSERT INTO books(owner, name, kind) VALUES (?, ?, ?)");
  s.bind(ownerId).bind(name).bind(kind);
  return s.run() ? sqlite3_last_insert_rowid(m_db->handle()) : 0;
}

namespace {
void ReadBook(const Statement& s, AddressBook& b) {
  b.id = s.i64(0);
  b.ownerId = s.i64(1);
  b.name = s.text(2);
  b.kind = s.i32(3);
}
}  // namespace

bool PostOffice::GetBook(int64_t id, AddressBook& book) {
  Statement s(*this, "SELECT id, owner, name, kind FROM books WHERE id = ?");
  s.bind(id);
  if (!s.step()) return false;
  ReadBook(s, book);
  return true;
}

std::vector<AddressBook> PostOffice::Books(int64_t ownerId) {
  std::vector<AddressBook> books;
  Statement s(*this, "SELECT id, owner, name, kind FROM books WHERE owner = 0 OR owner = ? "
                     "ORDER BY owner <> 0, id");
  s.bind(ownerId);
  while (s.step()) {
    AddressBook b;
    ReadBook(s, b);
    books.push_back(b);
  }
  return books;
}

bool PostOffice::FindBook(int64_t ownerId, const std::string& name, AddressBook& book) {
  for (const AddressBook& b : Books(ownerId)) {
    if (EqualsNoCase(b.name, name)) {
      book = b;
      return true;
    }
  }
  return false;
}

int64_t PostOffice::AddEntry(Entry& entry) {
  if (entry.displayName.size() > 1024 || entry.email.size() > 1024) {
    m_error = "the entry's texts are too long";
    return 0;
  }
  Statement s(*this, "INSERT INTO entries(book, display_name, email, address_type, object_type, revision) "
                     "VALUES (?, ?, ?, ?, ?, 2)");
  s.bind(entry.bookId).bind(entry.displayName).bind(entry.email).bind(entry.addressType).bind(entry.objectType);
  if (!s.run()) return 0;
  entry.id = sqlite3_last_insert_rowid(m_db->handle());
  entry.revision = 2;
  return entry.id;
}

bool PostOffice::GetEntry(int64_t id, Entry& entry) {
  static const std::string sql = std::string(kEntryColumns) + "WHERE id = ?";
  Statement s(*this, sql);
  s.bind(id);
  if (!s.step()) return false;
  ReadEntry(s, entry);
  return true;
}

std::vector<int64_t> PostOffice::BookEntries(int64_t bookId) {
  std::vector<int64_t> ids;
  Statement s(*this, "SELECT id FROM entries WHERE book = ? ORDER BY id");
  s.bind(bookId);
  while (s.step()) ids.push_back(s.i64(0));
  return ids;
}

uint64_t PostOffice::ChangeStamp() {
  // SQLite's data version counts the commits of other connections seen by
  // this one, its total changes those of this one; the read batch's
  // snapshot holds the data version still while it is open.
  Statement s(*this, "PRAGMA data_version");
  if (!s.step()) return 0;
  const auto others = static_cast<uint64_t>(s.i64(0));
  const auto own = static_cast<uint64_t>(sqlite3_total_changes64(m_db->handle()));
  return (others << 32) ^ own ^ (uint64_t{1} << 63);
}

uint64_t PostOffice::OwnChanges() { return static_cast<uint64_t>(sqlite3_total_changes64(m_db->handle())); }

bool PostOffice::BookRows(int64_t bookId, std::vector<Entry>& entries, std::vector<std::vector<EntryField>>& fields) {
  entries.clear();
  fields.clear();
  Transaction tx(*this, false);
  if (!tx.ok()) return false;
  std::unordered_map<int64_t, size_t> position;
  static const std::string sql = std::string(kEntryColumns) + "WHERE book = ? ORDER BY id";
  Statement s(*this, sql);
  s.bind(bookId);
  while (s.step()) {
    Entry entry;
    ReadEntry(s, entry);
    position.emplace(entry.id, entries.size());
    entries.push_back(std::move(entry));
  }
  if (s.failed()) return false;
  fields.resize(entries.size());
  Statement f(*this, "SELECT f.name, f.type, f.value, f.required, f.entry_id FROM fields f "
                     "JOIN entries e ON e.id = f.entry_id WHERE e.book = ? ORDER BY f.entry_id, f.rowid");
  f.bind(bookId);
  while (f.step()) {
    const auto found = position.find(f.i64(4));
    if (found == position.end()) continue;
    EntryField field;
    field.name = f.text(0);
    field.type = f.i32(1);
    if (!f.isNull(2)) field.value = f.text(2);
    field.required = f.i32(3) != 0;
    fields[found->second].push_back(std::move(field));
  }
  return !f.failed();
}

bool PostOffice::SetEntryName(int64_t id, const std::string& name) {
  Statement s(*this, "UPDATE entries SET display_name = ?, revision = revision + 1 WHERE id = ?");
  s.bind(name).bind(id);
  return s.run() && sqlite3_changes(m_db->handle()) == 1;
}

bool PostOffice::SetEntryEmail(int64_t id, const std::string& email) {
  Statement s(*this, "UPDATE entries SET email = ?, revision = revision + 1 WHERE id = ?");
  s.bind(email).bind(id);
  return s.run() && sqlite3_changes(m_db->handle()) == 1;
}

bool PostOffice::DeleteEntry(int64_t id) {
  Transaction tx(*this);
  Statement fields(*this, "DELETE FROM fields WHERE entry_id = ?");
  fields.bind(id);
  Statement entry(*this, "DELETE FROM entries WHERE id = ?");
  entry.bind(id);
  return tx.ok() && fields.run() && entry.run() && sqlite3_changes(m_db->handle()) == 1 && tx.commit();
}

bool PostOffice::FindEntries(int64_t bookId, const std::string& formula, std::vector<int64_t>& ids) {
  ids.clear();
  EntryFormula compiled;
  std::string error;
  if (!compiled.Compile(formula, error)) {
    m_error = "invalid formula: " + error;
    return false;
  }
  Transaction tx(*this, false);
  if (!tx.ok()) return false;
  std::vector<std::pair<int64_t, EntryFacts>> entries;
  std::unordered_map<int64_t, size_t> position;
  Statement e(*this, "SELECT id, display_name, email FROM entries WHERE book = ? ORDER BY id");
  e.bind(bookId);
  while (e.step()) {
    position[e.i64(0)] = entries.size();
    entries.push_back({e.i64(0), EntryFacts{e.text(1), e.text(2), {}}});
  }
  if (e.failed()) return false;
  Statement f(*this, "SELECT f.entry_id, f.name, f.value FROM fields f JOIN entries e ON e.id = f.entry_id "
                     "WHERE e.book = ?");
  f.bind(bookId);
  while (f.step()) {
    const auto it = position.find(f.i64(0));
    if (it == position.end()) continue;
    std::optional<std::string> value;
    if (!f.isNull(2)) value = f.text(2);
    entries[it->second].second.fields.emplace_back(f.text(1), std::move(value));
  }
  if (f.failed()) return false;
  for (const auto& [id, facts] : entries) {
    if (compiled.Matches(facts)) ids.push_back(id);
  }
  return true;
}

std::vector<EntryField> PostOffice::Fields(int64_t entryId) {
  std::vector<EntryField> list;
  Statement s(*this, "SELECT name, type, value, required FROM fields WHERE entry_id = ? ORDER BY rowid");
  s.bind(entryId);
  while (s.step()) {
    EntryField f;
    f.name = s.text(0);
    f.type = s.i32(1);
    if (!s.isNull(2)) f.value = s.text(2);
    f.required = s.i32(3) != 0;
    list.push_back(f);
  }
  return list;
}

bool PostOffice::GetField(int64_t entryId, const std::string& name, EntryField& field) {
  Statement s(*this, "SELECT name, type, value, required FROM fields WHERE entry_id = ? AND name = ? "
                     "COLLATE KVNOCASE");
  s.bind(entryId).bind(name);
  if (!s.step()) return false;
  field.name = s.text(0);
  field.type = s.i32(1);
  field.value.reset();
  if (!s.isNull(2)) field.value = s.text(2);
  field.required = s.i32(3) != 0;
  return true;
}

bool PostOffice::AddField(int64_t entryId, const EntryField& field) {
  EntryField existing;
  if (field.name.empty() || field.name.size() > 256 || GetField(entryId, field.name, existing)) {
    m_error = "the field name is empty, too long or in use";
    return false;
  }
  Transaction tx(*this);
  Statement s(*this, "INSERT INTO fields(entry_id, name, type, value, required) VALUES (?, ?, ?, ?, ?)");
  s.bind(entryId).bind(field.name).bind(field.type);
  if (field.value) {
    s.bind(*field.value);
  } else {
    s.bindNull();
  }
  s.bind(field.required ? 1 : 0);
  Statement rev(*this, "UPDATE entries SET revision = revision + 1 WHERE id = ?");
  rev.bind(entryId);
  return tx.ok() && s.run() && rev.run() && sqlite3_changes(m_db->handle()) == 1 && tx.commit();
}

bool PostOffice::SetFieldValue(int64_t entryId, const std::string& name, const std::optional<std::string>& value) {
  Transaction tx(*this);
  Statement s(*this, "UPDATE fields SET value = ? WHERE entry_id = ? AND name = ? COLLATE KVNOCASE");
  if (value) {
    s.bind(*value);
  } else {
    s.bindNull();
  }
  s.bind(entryId).bind(name);
  if (!tx.ok() || !s.run()) return false;
  if (sqlite3_changes(m_db->handle()) != 1) {
    m_error = "no field " + name;
    return false;
  }
  Statement rev(*this, "UPDATE entries SET revision = revision + 1 WHERE id = ?");
  rev.bind(entryId);
  return rev.run() && tx.commit();
}

bool PostOffice::ClearField(int64_t entryId, const std::string& name) {
  EntryField field;
  if (!GetField(entryId, name, field)) {
    m_error = "no field " + name;
    return false;
  }
  if (field.required) {
    m_error = "the field " + name + " is required";
    return false;
  }
  return SetFieldValue(entryId, name, std::nullopt);
}

const std::vector<std::string>& StandardAddressBookFields() {
  static const std::vector<std::string> names = {
      "Last Name",         "First Name",    "Suffix",       "Title",         "Organization",
      "Office Phone Number", "Home Phone Number", "Mobile Phone Number", "Pager Number", "E-Mail Address",
      "Address",           "City",          "State",        "ZIP Code",      "Country",
      "Title 2",           "Office Phone 2", "Fax Number",  "Home Fax",      "Department",
      "Web Site",          "Location",      "Home Address", "Home City",     "Home State",
      "Home ZIP Code",     "Home Country",  "Assistant",    "Assistant Phone", "E-Mail Address 2",
  };
  return names;
}

std::vector<FieldDefinition> PostOffice::FieldDefinitions(int64_t bookId) {
  std::vector<FieldDefinition> list;
  for (const std::string& name : StandardAddressBookFields()) list.push_back(FieldDefinition{0, name, 1});
  Statement s(*this, "SELECT id, name, type FROM field_defs WHERE book = ? ORDER BY id");
  s.bind(bookId);
  while (s.step()) list.push_back(FieldDefinition{s.i64(0), s.text(1), s.i32(2)});
  return list;
}

int64_t PostOffice::AddFieldDefinition(int64_t bookId, const std::string& name, int32_t type) {
  if (name.empty() || name.size() > 256) {
    m_error = "a field name of 1 to 256 characters is needed";
    return 0;
  }
  for (const FieldDefinition& known : FieldDefinitions(bookId)) {
    if (EqualsNoCase(known.name, name)) {
      m_error = "the field " + name + " is defined already";
      return 0;
    }
  }
  Statement s(*this, "INSERT INTO field_defs(book, name, type) VALUES (?, ?, ?)");
  s.bind(bookId).bind(name).bind(type);
  return s.run() ? sqlite3_last_insert_rowid(m_db->handle()) : 0;
}

std::string PostOffice::Dump() {
  std::string out = "post office " + Name() + "\n";
  auto date = [](double d) {
    if (d == 0) return std::string("-");
    COleDateTime t(d);
    char text[32];
    std::snprintf(text, sizeof(text), "%04d/%02d/%02d %02d:%02d:%02d", t.GetYear(), t.GetMonth(), t.GetDay(),
                  t.GetHour(), t.GetMinute(), t.GetSecond());
    return std::string(text);
  };
  for (const User& u : ListUsers()) {
    out += "user " + u.userId + " \"" + u.displayName + "\" <" + u.email + ">\n";
    // One line an item: id, class, box, modification, subject and the
    // flags that are set.
    auto itemLine = [&](int64_t id, int depth) {
      Item item;
      GetItemBasics(id, item);
      const FieldValue subject = GetItemField(id, ItemField::Subject);
      std::string line = std::string(depth * 2, ' ') + "item " + item.itemId + " " + item.className + " box " +
                         std::to_string(item.boxType) + " modified " + date(item.modified) + " \"" +
                         (std::holds_alternative<std::string>(subject) ? std::get<std::string>(subject) : "") + "\"";
      for (const auto& [field, word] : {std::pair{ItemField::Opened, " opened"}, std::pair{ItemField::Accepted, " accepted"},
                                        std::pair{ItemField::Declined, " declined"}, std::pair{ItemField::Completed, " completed"}}) {
        const FieldValue flag = GetItemField(id, field);
        if (std::holds_alternative<int64_t>(flag) && std::get<int64_t>(flag) != 0) line += word;
      }
      out += line + "\n";
    };
    std::function<void(int64_t, int)> walk = [&](int64_t parent, int depth) {
      for (const Folder& f : Subfolders(u.id, parent)) {
        out += std::string(depth * 2, ' ') + "folder " + f.folderId + " \"" + f.name + "\" type " +
               std::to_string(f.type) + " number " + std::to_string(f.number) + "\n";
        for (int64_t id : FolderItems(f.id)) itemLine(id, depth + 1);
        walk(f.id, depth + 1);
      }
    };
    walk(0, 1);
    const std::vector<int64_t> trash = TrashItems(u.id);
    out += "  trash " + std::to_string(trash.size()) + " items\n";
    for (int64_t id : trash) itemLine(id, 2);
  }
  Statement books(*this, "SELECT id, owner, name, kind FROM books ORDER BY id");
  while (books.step()) {
    AddressBook b;
    ReadBook(books, b);
    out += "book \"" + b.name + "\" kind " + std::to_string(b.kind) + " owner " + std::to_string(b.ownerId) + "\n";
    for (int64_t id : BookEntries(b.id)) {
      Entry e;
      GetEntry(id, e);
      out += "  entry \"" + e.displayName + "\" <" + e.email + "> type " + std::to_string(e.objectType) +
             " revision " + std::to_string(e.revision) + "\n";
      for (const EntryField& f : Fields(id)) {
        out += "    field \"" + f.name + "\" = " + (f.value ? "\"" + *f.value + "\"" : std::string("null")) + "\n";
      }
    }
  }
  return out;
}

}  // namespace platform::gw
