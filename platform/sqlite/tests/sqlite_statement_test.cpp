// Prepared statements of a store and the Windows error numbers of SQLite's
// failures.
#include "platform/sqlite_statement.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/testing/machines.h"

namespace platform::sqlite {
namespace {

// Each test gets a fresh store s.db (Create::New, so a leftover file would fail the setup) with
// one table whose four columns take an integer, a real, a text and a blob, and a Statements cache
// bound to that connection.
class SqliteStatementTest : public testing::TempMachines {
 protected:
  void SetUp() override {
    testing::TempMachines::SetUp();
    OpenError error;
    m_db = Database::Open(m_base + "/s.db", Create::New, error);
    ASSERT_TRUE(m_db) << error.text;
    ASSERT_EQ(m_db->exec("CREATE TABLE t(i INTEGER, r REAL, s TEXT, b BLOB)"), SQLITE_OK);
    m_statements = std::make_unique<Statements>(*m_db);
  }
  void TearDown() override {
    // The cache was built on *m_db, so it is reset before the database it refers to, and both
    // before the base folder is torn down.
    m_statements.reset();
    m_db.reset();
    testing::TempMachines::TearDown();
  }

  std::unique_ptr<Database> m_db;
  std::unique_ptr<Statements> m_statements;
};

TEST_F(SqliteStatementTest, ValuesGoInAndComeBackExactly) {
  // The length 5 is given so the string keeps its embedded NUL and the two-byte UTF-8 character
  // after it; text() must return all 5 bytes.
  const std::string text("a\0b\xC3\xA4", 5);
  const char bytes[] = {0, 1, 2, 3};
  const struct {
    int64_t i;
    double r;
    std::string s;
    std::string b;
  } rows[] = {{-1, 0.5, text, std::string(bytes, 4)}, {INT64_MAX, -1e300, "", ""}};
  for (const auto& row : rows) {
    Statement st = m_statements->prepare("INSERT INTO t VALUES(?, ?, ?, ?)");
    // The binders chain, returning the statement, so one expression binds all four parameters and
    // runs the insert.
    ASSERT_EQ(st.bind(1, row.i).bindReal(2, row.r).bind(3, row.s).bindBlob(4, row.b.data(), row.b.size()).step(),
              SQLITE_DONE);
  }
  Statement st = m_statements->prepare("SELECT i, r, s, b, typeof(b) FROM t ORDER BY rowid");
  for (const auto& row : rows) {
    ASSERT_EQ(st.step(), SQLITE_ROW);
    EXPECT_EQ(st.int64(0), row.i);
    EXPECT_EQ(st.real(1), row.r);
    EXPECT_EQ(st.text(2), row.s);
    // The size is checked first; the empty row has no bytes, so memcmp is skipped for it.
    ASSERT_EQ(st.bytes(3), row.b.size());
    if (!row.b.empty()) {
      EXPECT_EQ(std::memcmp(st.blob(3), row.b.data(), row.b.size()), 0);
    }
    // An empty blob stays a blob, never NULL.
    EXPECT_EQ(st.text(4), "blob");
  }
  EXPECT_EQ(st.step(), SQLITE_DONE);
}

TEST_F(SqliteStatementTest, CachedStatementsAreResetAndUnboundAfterUse) {
  {
    // Each Statement ends with its block, so the second prepare of the same text comes after the
    // first use is over.
    Statement insert = m_statements->prepare("INSERT INTO t(i, s) VALUES(?, ?)");
    ASSERT_EQ(insert.bind(1, 7).bind(2, "seven").step(), SQLITE_DONE);
  }
  {
    // The same statement again: no value of the last use is left bound.
    Statement insert = m_statements->prepare("INSERT INTO t(i, s) VALUES(?, ?)");
    // Only i is bound; s must read as NULL, which the select below checks.
    ASSERT_EQ(insert.bind(1, 8).step(), SQLITE_DONE);
  }
  // With two rows, two steps leave the select short of SQLITE_DONE; the second pass must start
  // again at i = 7.
  for (int use = 0; use < 2; ++use) {
    // Left in the middle of its rows, a statement starts again from the first.
    Statement select = m_statements->prepare("SELECT i, s IS NULL FROM t ORDER BY i");
    ASSERT_EQ(select.step(), SQLITE_ROW);
    EXPECT_EQ(select.int64(0), 7);
    EXPECT_EQ(select.step(), SQLITE_ROW);
    // Column 1 is "s IS NULL" for the row i = 8, so 1.
    EXPECT_EQ(select.int64(1), 1) << "the text of the first use is not bound again";
  }
  // The COUNT over i = 7 and i = 8 finds both rows, so 2.
  Statement once = m_statements->prepareOnce("SELECT COUNT(*) FROM t WHERE i IN (?, ?)");
  ASSERT_TRUE(once.valid());
  ASSERT_EQ(once.bind(1, 7).bind(2, 8).step(), SQLITE_ROW);
  EXPECT_EQ(once.int64(0), 2);
}

TEST_F(SqliteStatementTest, RefusedSqlGivesAStatementThatCannotRun) {
  Statement cached = m_statements->prepare("SELECT FROM nowhere");
  Statement once = m_statements->prepareOnce("INSERT t");
  for (Statement* st : {&cached, &once}) {
    EXPECT_FALSE(st->valid());
    // A refused statement still takes chained binds, and its step gives SQLITE_MISUSE.
    EXPECT_EQ(st->bind(1, 1).bind(2, "x").step(), SQLITE_MISUSE);
  }
}

TEST(SqliteErrorNumber, EachFailureHasItsWindowsNumber) {
  // ErrorNumber takes the number for a damaged store from its caller; any distinct value works
  // here.
  constexpr DWORD kCorrupt = 1015;
  const struct {
    int rc;
    DWORD expected;
  } cases[] = {{SQLITE_BUSY, ERROR_LOCK_VIOLATION},   {SQLITE_BUSY_SNAPSHOT, ERROR_LOCK_VIOLATION},
               {SQLITE_LOCKED, ERROR_LOCK_VIOLATION}, {SQLITE_CORRUPT, kCorrupt},
               {SQLITE_NOTADB, kCorrupt},             {SQLITE_FULL, ERROR_DISK_FULL},
               {SQLITE_CANTOPEN, ERROR_CANTOPEN},     {SQLITE_READONLY, ERROR_ACCESS_DENIED},
               {SQLITE_PERM, ERROR_ACCESS_DENIED},    {SQLITE_NOMEM, ERROR_NOT_ENOUGH_MEMORY},
               {SQLITE_TOOBIG, ERROR_INVALID_PARAMETER}, {SQLITE_IOERR, ERROR_CANTWRITE}};
  for (const auto& c : cases) EXPECT_EQ(ErrorNumber(c.rc, kCorrupt), c.expected) << c.rc;

  // With an OS error set, that errno decides the number; with osError 0 the SQLite code does.
  OpenError missing{SQLITE_CANTOPEN, ENOENT, "cannot open"};
  EXPECT_EQ(ErrorNumber(missing, kCorrupt), ErrorFromErrno(ENOENT));
  OpenError notDatabase{SQLITE_NOTADB, 0, "cannot read"};
  EXPECT_EQ(ErrorNumber(notDatabase, kCorrupt), kCorrupt);
}

}  // namespace
}  // namespace platform::sqlite
