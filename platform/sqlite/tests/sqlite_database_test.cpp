// Opening a store: the settings every connection gets, each checked, and the
// transactions.
#include "platform/sqlite_database.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/testing/machines.h"

namespace platform::sqlite {
namespace {

class SqliteDatabaseTest : public testing::TempMachines {
 protected:
  std::string path(const char* name) const { return m_base + "/" + name; }

  static std::string pragma(Database& db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db.handle(), sql, -1, &stmt, nullptr), SQLITE_OK);
    std::string value;
    if (sqlite3_step(stmt) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return value;
  }

  static int count(Database& db) {
    return std::stoi(pragma(db, "SELECT COUNT(*) FROM t"));
  }
};

TEST_F(SqliteDatabaseTest, NewFileIsPrivateWithTheSharedSettings) {
  OpenError error;
  auto db = Database::Open(path("new.db"), Create::IfMissing, error);
  ASSERT_TRUE(db) << error.text;
  EXPECT_EQ(pragma(*db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(pragma(*db, "PRAGMA synchronous"), "2");  // FULL
  EXPECT_EQ(pragma(*db, "PRAGMA busy_timeout"), "30000");
  ASSERT_EQ(db->exec("CREATE TABLE t(name TEXT COLLATE KVNOCASE UNIQUE)"), SQLITE_OK);
  ASSERT_EQ(db->exec("INSERT INTO t VALUES ('Grüße')"), SQLITE_OK);
  EXPECT_EQ(db->exec("INSERT INTO t VALUES ('GRÜßE')"), SQLITE_CONSTRAINT);
  struct stat st {};
  for (const char* file : {"new.db", "new.db-wal", "new.db-shm"}) {
    ASSERT_EQ(::stat(path(file).c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
  EXPECT_EQ(db->inode(), static_cast<uint64_t>(::stat(path("new.db").c_str(), &st) == 0 ? st.st_ino : 0));
}

TEST_F(SqliteDatabaseTest, EachOpenModeAndSetupStepIsChecked) {
  ASSERT_TRUE(writeHost(path("garbage.db"), std::string(4096, 'x')));
  ASSERT_TRUE(writeHost(path("target.db"), ""));
  ASSERT_EQ(::symlink(path("target.db").c_str(), path("link.db").c_str()), 0);
  // A folder reached through a link (a home folder behind one): only the
  // file's own name must not be a link.
  ASSERT_EQ(::symlink(m_base.c_str(), path("linked").c_str()), 0);
  const struct {
    const char* name;
    Create create;
    int rc;       // 0: opens
    int osError;
  } cases[] = {
      {"missing.db", Create::No, SQLITE_CANTOPEN, ENOENT},
      {"garbage.db", Create::No, SQLITE_NOTADB, 0},
      {"garbage.db", Create::IfMissing, SQLITE_NOTADB, 0},
      {"target.db", Create::New, SQLITE_CANTOPEN, EEXIST},
      {"link.db", Create::IfMissing, SQLITE_CANTOPEN, ELOOP},
      {"link.db", Create::New, SQLITE_CANTOPEN, EEXIST},
      {"link.db", Create::No, 0, 0},
      {"missing-dir/x.db", Create::IfMissing, SQLITE_CANTOPEN, ENOENT},
      {"linked/made.db", Create::IfMissing, 0, 0},
      {"linked/made.db", Create::IfMissing, 0, 0},  // there now: opened
      {"linked/fresh.db", Create::New, 0, 0},
      {"linked/target.db", Create::No, 0, 0},
      {"linked/link.db", Create::IfMissing, SQLITE_CANTOPEN, ELOOP},
      {"linked/link.db", Create::New, SQLITE_CANTOPEN, EEXIST},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenError error;
    auto db = Database::Open(path(c.name), c.create, error);
    EXPECT_EQ(db != nullptr, c.rc == 0) << error.text;
    EXPECT_EQ(error.rc, c.rc);
    EXPECT_EQ(error.osError, c.osError);
    if (c.rc != 0) {
      EXPECT_NE(error.text.find(path(c.name)), std::string::npos) << error.text;
    }
  }
  // A directory is no store.
  OpenError error;
  EXPECT_FALSE(Database::Open(m_base, Create::No, error));
  EXPECT_EQ(error.rc, SQLITE_CANTOPEN);
}

// A second connection of this process to a file keeps the first one's locks:
// without them another process that closes its connection takes itself for
// the last one, checkpoints and removes the WAL, and what the first
// connection commits afterwards goes into a removed file. The other process
// is this test program started afresh (a forked child would share this
// one's idea of its locks).
TEST_F(SqliteDatabaseTest, ASecondConnectionKeepsTheFirstOnesLocksAcrossProcesses) {
  OpenError error;
  auto first = Database::Open(path("shared.db"), Create::New, error);
  ASSERT_TRUE(first) << error.text;
  ASSERT_EQ(first->exec("CREATE TABLE t(v)"), SQLITE_OK);
  ASSERT_EQ(first->exec("INSERT INTO t VALUES (1)"), SQLITE_OK);
  auto second = Database::Open(path("shared.db"), Create::No, error);
  ASSERT_TRUE(second) << error.text;
  // Another process opens the file, reads and closes it again.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::setenv("KV_SQLITE_OTHER_PROCESS", path("shared.db").c_str(), 1);
    ::execl("/proc/self/exe", "platform_sqlite_tests", "--gtest_filter=SqliteOtherProcess.OpensReadsAndCloses",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(first->exec("INSERT INTO t VALUES (2)"), SQLITE_OK);
  auto third = Database::Open(path("shared.db"), Create::No, error);
  ASSERT_TRUE(third) << error.text;
  EXPECT_EQ(pragma(*third, "SELECT COUNT(*) FROM t"), "2") << "the first connection's commits are lost";
}

// The other process of the test above; nothing on its own.
TEST(SqliteOtherProcess, OpensReadsAndCloses) {
  const char* file = std::getenv("KV_SQLITE_OTHER_PROCESS");
  if (file == nullptr) GTEST_SKIP() << "run by ASecondConnectionKeepsTheFirstOnesLocksAcrossProcesses";
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file, &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, "SELECT count(*) FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_close(other), SQLITE_OK);
}

TEST_F(SqliteDatabaseTest, TransactionsCommitOrLeaveNothing) {
  OpenError error;
  auto db = Database::Open(path("t.db"), Create::New, error);
  ASSERT_TRUE(db) << error.text;
  ASSERT_EQ(db->exec("CREATE TABLE t(v)"), SQLITE_OK);
  {
    Transaction txn(*db, true);
    ASSERT_TRUE(txn.ok());
    ASSERT_EQ(db->exec("INSERT INTO t VALUES (1)"), SQLITE_OK);
    // A second transaction cannot begin inside the first.
    Transaction inner(*db, false);
    EXPECT_EQ(inner.status(), SQLITE_ERROR);
    EXPECT_NE(inner.commit(), SQLITE_OK);
    EXPECT_TRUE(db->inTransaction());
  }  // not committed
  EXPECT_FALSE(db->inTransaction());
  EXPECT_EQ(count(*db), 0);
  {
    Transaction txn(*db, true);
    ASSERT_EQ(db->exec("INSERT INTO t VALUES (1)"), SQLITE_OK);
    EXPECT_EQ(txn.commit(), SQLITE_OK);
    EXPECT_FALSE(txn.ok());
  }
  EXPECT_EQ(count(*db), 1);

  // A writer of another connection waits for the first one's transaction;
  // a reader is not blocked by it.
  auto other = Database::Open(path("t.db"), Create::No, error);
  ASSERT_TRUE(other) << error.text;
  Transaction writing(*db, true);
  ASSERT_TRUE(writing.ok());
  ASSERT_EQ(db->exec("INSERT INTO t VALUES (2)"), SQLITE_OK);
  {
    Transaction reading(*other, false);
    ASSERT_TRUE(reading.ok());
    EXPECT_EQ(count(*other), 1);
  }
  sqlite3_busy_timeout(other->handle(), 1);
  Transaction second(*other, true);
  EXPECT_EQ(second.status(), SQLITE_BUSY);
  EXPECT_EQ(writing.commit(), SQLITE_OK);
  EXPECT_EQ(count(*other), 2);
}

// A wait for another connection's write lock that its caller may abandon (a
// synchronization's Stop): as long as the timeout while the question answers
// no, over at its first yes; a write that meets no lock is not asked at all;
// and without the question the wait is SQLite's own timeout again.
TEST_F(SqliteDatabaseTest, AWaitThatMayBeAbandonedLastsTheTimeoutUnlessAbandoned) {
  constexpr int kTimeoutMs = 400;
  const testing::ScopedVariable bound(kBusyTimeoutVariable, std::to_string(kTimeoutMs).c_str());
  OpenError error;
  auto db = Database::Open(path("t.db"), Create::IfMissing, error);
  ASSERT_TRUE(db) << error.text;
  ASSERT_EQ(db->exec("CREATE TABLE t(n INTEGER)"), SQLITE_OK);
  auto other = Database::Open(path("t.db"), Create::No, error);
  ASSERT_TRUE(other) << error.text;
  ASSERT_EQ(other->exec("BEGIN IMMEDIATE"), SQLITE_OK);
  const auto waited = [&](int expected) {
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(db->exec("INSERT INTO t VALUES (1)"), expected);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  };

  int asked = 0;
  db->abandonBusyWaitWhen([&] { return ++asked < 0; });
  EXPECT_GE(waited(SQLITE_BUSY), kTimeoutMs);
  EXPECT_GE(asked, 3) << "the wait asked only at its start";

  // Abandoned at the third question: a few short sleeps, not the timeout.
  asked = 0;
  db->abandonBusyWaitWhen([&] { return ++asked == 3; });
  EXPECT_LT(waited(SQLITE_BUSY), kTimeoutMs / 2);
  EXPECT_EQ(asked, 3);

  // No lock to wait for: the write is not asked about.
  asked = 0;
  db->abandonBusyWaitWhen([&] { return ++asked > 0; });
  ASSERT_EQ(other->exec("COMMIT"), SQLITE_OK);
  waited(SQLITE_OK);
  EXPECT_EQ(asked, 0);

  db->abandonBusyWaitWhen(nullptr);
  EXPECT_EQ(pragma(*db, "PRAGMA busy_timeout"), std::to_string(kTimeoutMs));
}

// A test shortens the busy timeout for its process; only a whole number
// within the product's bound is taken, anything else leaves the product's.
TEST_F(SqliteDatabaseTest, TheBusyTimeoutIsTheProductsUnlessATestShortensIt) {
  const struct {
    const char* value;  // null: unset
    const char* expected;
  } cases[] = {
      {nullptr, "30000"}, {"250", "250"},   {"1", "1"},         {"30000", "30000"}, {"30001", "30000"},
      {"0", "30000"},     {"-5", "30000"},  {"+250", "30000"},  {"250ms", "30000"}, {"", "30000"},
      {" 250", "30000"},  {"99999999999999999999", "30000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    const testing::ScopedVariable bound(kBusyTimeoutVariable, c.value);
    OpenError error;
    auto db = Database::Open(path("busy.db"), Create::IfMissing, error);
    ASSERT_TRUE(db) << error.text;
    EXPECT_EQ(pragma(*db, "PRAGMA busy_timeout"), c.expected);
  }
}

}  // namespace
}  // namespace platform::sqlite
