// The post office store: its schema with the one list of item columns, the
// connection (creating, opening, read batches) and the post office's own
// settings. The users, folders, items and address books are each in a file of
// their own (postoffice_*.cpp); what they share is in postoffice_store.h.

#include "platform/postoffice.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include "platform/datetime.h"
#include "platform/text.h"
#include "postoffice_store.h"

namespace platform::gw {

namespace {


// Create applies this whole schema in one exec inside its transaction. Dates are REAL DATE values.
// A book with owner 0 is shared by every user, and a folder with parent 0 sits at the top of its
// owner's tree. made_key and carried_change may be NULL; they are the columns that
// UpgradeFromEarlierForm adds to older forms.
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
  kflag_c INTEGER NOT NULL DEFAULT 0, kflag_d INTEGER NOT NULL DEFAULT 0, made_key TEXT, carried_change TEXT);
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

// Pairs an ItemField with the items column that holds it.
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
    {ItemField::KindFlagD, "kflag_d"},     {ItemField::MadeKey, "made_key"},
    {ItemField::CarriedChange, "carried_change"},
};

// Compares only the number of entries with kItemFieldCount. A table longer or shorter than the
// enum's count fails the build.
static_assert(std::size(kItemColumns) == kItemFieldCount, "every item property has its column");

}  // namespace

// Linear search of kItemColumns. Returns nullptr for a field not in the table, so a caller must
// check before putting the result into SQL.
const char* ColumnOf(ItemField field) {
  for (const auto& c : kItemColumns) {
    if (c.field == field) return c.column;
  }
  return nullptr;
}

double Now() {
  // Whole seconds, as the client keeps its dates.
  COleDateTime now = COleDateTime::GetCurrentTime();
  // Rebuilt from its whole-second components, so the stored DATE carries no fraction of a second.
  COleDateTime rounded(now.GetYear(), now.GetMonth(), now.GetDay(), now.GetHour(), now.GetMinute(), now.GetSecond());
  return rounded.m_dt;
}

std::string Hex(int64_t value, const char* prefix) {
  char text[32];
  // Uppercase hex, zero-padded to at least six digits after the prefix: 255 with prefix "F" gives
  // "F0000FF". A negative value prints as its 64-bit two's-complement form.
  std::snprintf(text, sizeof(text), "%s%06llX", prefix, static_cast<unsigned long long>(value));
  return text;
}

bool ClassIsKind(const std::string& className, const std::string& kindWord) {
  // kindWord is matched case-insensitively against the short words. The class name, uppercased,
  // must then contain that kind's text anywhere. For example, "gw.message.mail.custom" is a
  // "mail". An unknown kind word gives false.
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
  // Commits any open read snapshot first. Otherwise the inTransaction test below would see the
  // read transaction instead of the write batch's.
  EndReadBatch();
  // A batch never committed leaves nothing behind.
  if (m_write.open && m_db->inTransaction()) m_db->rollback();
  // The kept statements go before the connection closes.
  m_statements.reset();
}

namespace {
// A monotonic clock, so a snapshot's age is not changed by adjustments to the wall clock.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

// Only marks the batch as wanted. The read transaction itself is begun lazily by the next read in
// BeforeStatement, and closing any earlier one first makes that a new snapshot.
void PostOffice::BeginReadBatch() {
  CloseReadBatch();
  m_batch.wanted = true;
}

void PostOffice::EndReadBatch() {
  CloseReadBatch();
  m_batch.wanted = false;
}

void PostOffice::CloseReadBatch() {
  // Commit ends the snapshot; with no batch open nothing is touched.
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
  // Two reads that got the same nonzero serial saw the same snapshot. 0 means no batch is open.
  return m_batch.open ? m_batch.serial : 0;
}

void PostOffice::BeforeStatement(bool write) {
  // A write first ends the read snapshot, so the write transaction is begun on a connection not
  // held in a read transaction.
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
  // Without a BeginWriteBatch each write runs alone.
  if (!m_write.wanted) return;
  if (m_write.open) {
    if (m_db->inTransaction()) return;
    // SQLite gave the transaction up after a failure inside it (a full disk,
    // an I/O error): the batch's earlier changes are gone with it.
    m_write.open = false;
    m_write.lost = true;
  }
  // A transaction already running, such as a Transaction object's, takes the write instead.
  if (m_db->inTransaction()) return;
  // A begin that fails (a writer elsewhere past the busy timeout) leaves the
  // write on its own; it meets the same writer and fails in turn.
  if (m_db->begin(true) == SQLITE_OK) m_write.open = true;
}

bool PostOffice::BeginWriteBatch() {
  // Batches do not nest. A new one starts from a fresh WriteBatch, so a lost flag from the last
  // one is cleared.
  if (m_write.wanted) {
    m_error = "a write batch is open already";
    return false;
  }
  m_write = WriteBatch{};
  m_write.wanted = true;
  return true;
}

bool PostOffice::CommitWriteBatch() {
  // The state is cleared before the outcome is decided, so a failed commit still ends the batch. A
  // batch that was never wanted, or wanted but never opened because nothing was written, counts as
  // stored. A lost batch whose transaction was reopened is rolled back and reports false.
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
  // A commit failure's own message is kept. A lost batch, or a failure with no message yet, gets
  // this text.
  if (!stored && (batch.lost || m_error.empty())) m_error = "the write batch was given up after a failure inside it";
  return stored;
}

void PostOffice::AbandonWaitsWhen(std::function<bool()> abandoned) { m_db->abandonBusyWaitWhen(std::move(abandoned)); }

// Counts as a write, so inside a write batch it joins the batch's transaction. Create uses it for
// the schema and the upgrade for its ALTERs.
bool PostOffice::exec(const char* sql) {
  BeforeStatement(true);
  if (m_db->exec(sql) == SQLITE_OK) return true;
  m_error = m_db->message();
  return false;
}

// With create the file is made new; otherwise it must exist. Errors carry the "the post office: "
// prefix. The statement cache is made right after the connection, so every later Statement has
// one.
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
  // An existing path is refused before any connection, so Create never opens an existing store.
  if (std::filesystem::exists(hostPath, ec)) {
    error = "the post office " + hostPath + " exists already";
    return nullptr;
  }
  // The name must be 1 to 64 bytes with no dot, blank, backslash or slash; "Main.PO", for example,
  // is refused.
  if (name.empty() || name.size() > 64 || name.find_first_of(". \\/") != std::string::npos) {
    error = "a post office name is 1 to 64 characters without dots, blanks or slashes";
    return nullptr;
  }
  auto po = Connect(hostPath, true, error);
  if (!po) return nullptr;
  {
    // The schema, the meta rows and the shared address book are committed by the one tx.commit().
    Transaction tx(*po);
    if (!tx.ok() || !po->exec(kSchema)) {
      error = po->m_error;
      return nullptr;
    }
    // The address starts empty and the port as "0", which TcpIpPort reads as no port.
    Statement meta(*po, "INSERT INTO meta(key, value) VALUES ('version', ?), ('name', ?), ('ip_address', ''), "
                        "('ip_port', '0')");
    meta.bind(std::to_string(kSchemaVersion)).bind(name);
    // Owner 0 makes the book shared, so Books lists it for every user.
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
  std::string form;
  {
    Statement version(*po, "SELECT value FROM meta WHERE key = 'version'");
    if (version.step()) form = version.text(0);
  }
  // The current form is used as it is. Forms 1 and 2 are upgraded; anything else is refused,
  // including a missing version row, which leaves form empty.
  if (form == std::to_string(kSchemaVersion)) return po;
  if (form != "1" && form != "2") {
    error = "the file " + hostPath + " is not a post office of this client";
    return nullptr;
  }
  if (!po->UpgradeFromEarlierForm()) {
    error = "the post office " + hostPath + " could not be brought to this client's form: " + po->m_error;
    return nullptr;
  }
  return po;
}

bool PostOffice::UpgradeFromEarlierForm() {
  // Another process may be doing the same: the form is read again inside
  // the write transaction, and only the first one changes it.
  Transaction tx(*this);
  if (!tx.ok()) return false;
  std::string form;
  {
    Statement version(*this, "SELECT value FROM meta WHERE key = 'version'");
    if (!version.step()) return false;
    form = version.text(0);
  }
  if (form == std::to_string(kSchemaVersion)) return tx.commit();
  // The columns each form added, from the first on.
  if (form == "1" && !exec("ALTER TABLE items ADD COLUMN made_key TEXT")) return false;
  if ((form == "1" || form == "2") && !exec("ALTER TABLE items ADD COLUMN carried_change TEXT")) return false;
  // The form is changed inside the same transaction as the ALTERs, so a process that reads the
  // form again after this commit sees the current form and makes no change.
  Statement moved(*this, "UPDATE meta SET value = ? WHERE key = 'version'");
  moved.bind(std::to_string(kSchemaVersion));
  return moved.run() && tx.commit();
}

std::string PostOffice::Name() {
  Statement s(*this, "SELECT value FROM meta WHERE key = 'name'");
  // An empty name means no 'name' row was found.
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
    // The bound is tested before each multiply, so port * 10 + 9 always fits in 64 bits. For
    // example, "8080" gives 8080, "80a" gives 0 and "" gives 0. "4294967296" passes the loop, then
    // fails the final bound and gives 0.
    if (c < '0' || c > '9' || port > 0xFFFFFFFFu) return 0;
    port = port * 10 + static_cast<uint64_t>(c - '0');
  }
  return !text.empty() && port <= 0xFFFFFFFFu ? static_cast<uint32_t>(port) : 0;
}

bool PostOffice::SetTcpIp(const std::string& address, uint32_t port) {
  // The address and the decimal port text are updated in one transaction, so a reader never sees
  // one without the other.
  Transaction tx(*this);
  Statement a(*this, "UPDATE meta SET value = ? WHERE key = 'ip_address'");
  Statement p(*this, "UPDATE meta SET value = ? WHERE key = 'ip_port'");
  a.bind(address);
  p.bind(std::to_string(port));
  return tx.ok() && a.run() && p.run() && tx.commit();
}

}  // namespace platform::gw
