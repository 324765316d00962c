#pragma once
// One way to open the layer's SQLite stores (the registries, the post office,
// the handheld's contacts and notifications) and to run their transactions,
// so every store has the same settings and every setup step is checked.
// Prepared statements and Windows error numbers: platform/sqlite_statement.h.
//
// Settings of every connection:
//   file mode     a file made here is created with open(2) and mode 0600
//                 before SQLite sees it, so it is private from its first
//                 byte; SQLite gives its -wal and -shm files the same mode.
//   journal       WAL, checked: a file system that cannot keep a WAL journal
//                 is refused. Readers never block the writer and several
//                 processes share one file.
//   synchronous   FULL: a transaction is on disk when its commit returns, so
//                 a change that a call reported survives a power loss.
//   busy timeout  30 seconds: a writer waits that long for another
//                 connection's write transaction before it fails with
//                 SQLITE_BUSY. Write transactions are short; a failure after
//                 that long means a stuck peer, not a busy one. Tests that
//                 hold a store busy on purpose shorten it for their process
//                 and the processes it starts with the environment variable
//                 kBusyTimeoutVariable (1 to 30000 ms; anything else is
//                 ignored); the programs never set it. A caller whose wait
//                 a person may end (a synchronization's Stop) gives the
//                 connection a question to ask while it waits
//                 (abandonBusyWaitWhen): the wait is as long as ever, and
//                 ends as soon as the answer is yes.
//   collation     KVNOCASE is platform::CompareNoCase on UTF-8, so names match
//                 and sort as everywhere else in the layer.
//   threads       the connection is serialized (SQLITE_OPEN_FULLMUTEX) and may
//                 be used from any thread.
// Result codes are SQLite's primary codes (extended codes are off).

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::sqlite {

// The variable through which a test shortens the busy timeout (see above).
inline constexpr const char* kBusyTimeoutVariable = "KV_SQLITE_BUSY_MS";

// What Open does when the file is missing.
enum class Create {
  No,         // the file must exist (a link to it is followed)
  IfMissing,  // made when missing; the path itself must not be a link
  New,        // the file must not exist yet (not even as a link)
};

// Why an Open failed: the SQLite code (SQLITE_CANTOPEN when the file itself
// could not be opened or made, with errno in `osError`) and a sentence naming
// the file and the step.
struct OpenError {
  int rc = 0;
  int osError = 0;
  std::string text;
};

class Database {
 public:
  // The connection with the settings above, or null with `error`.
  static std::unique_ptr<Database> Open(const std::string& path, Create create, OpenError& error);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() const { return m_db; }
  const std::string& path() const { return m_path; }
  // The device and inode of the file as opened, so a cache can tell when the
  // path names another file.
  uint64_t device() const { return m_device; }
  uint64_t inode() const { return m_inode; }
  // True while path() still names the file as opened (not removed or
  // replaced since), so a cached connection can be reused.
  bool isAtPath() const;

  // Runs statements that return no rows; SQLITE_OK or the failure's code.
  int exec(const char* sql);
  // SQLite's text for the last failure on this connection.
  std::string message() const;

  // Transactions: BEGIN IMMEDIATE for writers (two writers queue on the busy
  // timeout instead of one failing to upgrade a read lock), BEGIN for readers.
  // commit() rolls back when COMMIT fails, so a failed commit never leaves the
  // connection inside a transaction.
  int begin(bool write);
  int commit();
  void rollback();
  bool inTransaction() const;

  // A wait for another connection's write transaction that its caller can
  // end. With `abandoned` given, the connection waits as its busy timeout
  // says and gives up (SQLITE_BUSY, as at the timeout's end) as soon as
  // abandoned() answers true: it is asked before the wait and then at most
  // kAbandonCheckMs apart, on the thread that waits. Null gives SQLite's own
  // wait back. Set it from the thread that uses the connection.
  static constexpr int kAbandonCheckMs = 50;
  void abandonBusyWaitWhen(std::function<bool()> abandoned);

 private:
  Database() = default;
  int run(sqlite3_stmt* stmt);
  static int busyWait(void* self, int tries);

  sqlite3* m_db = nullptr;
  std::string m_path;
  uint64_t m_device = 0;
  uint64_t m_inode = 0;
  int m_busyTimeoutMs = 0;
  std::function<bool()> m_abandoned;
  std::chrono::steady_clock::time_point m_busySince;  // when the wait in progress began (busyWait)
  sqlite3_stmt* m_begin = nullptr;
  sqlite3_stmt* m_beginWrite = nullptr;
  sqlite3_stmt* m_commit = nullptr;
  sqlite3_stmt* m_rollback = nullptr;
};

// A transaction of one scope: rolled back unless committed.
class Transaction {
 public:
  Transaction(Database& db, bool write) : m_db(db), m_status(db.begin(write)) {}
  ~Transaction() {
    if (ok()) m_db.rollback();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // SQLITE_OK when the transaction began.
  int status() const { return m_status; }
  // True while the transaction is open.
  bool ok() const { return m_status == SQLITE_OK && !m_done; }
  // SQLITE_OK, or the failure's code (the transaction is then rolled back).
  int commit() {
    if (!ok()) return m_status != SQLITE_OK ? m_status : SQLITE_MISUSE;
    m_done = true;
    return m_db.commit();
  }

 private:
  Database& m_db;
  int m_status;
  bool m_done = false;
};

}  // namespace platform::sqlite
