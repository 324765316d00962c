#include "platform/sqlite_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/text.h"

namespace platform::sqlite {

namespace {

constexpr int kBusyTimeoutMs = 30000;

// The busy timeout of a new connection: the product's, or a shorter one that
// a test gives the processes it starts (a test that keeps a store busy on
// purpose need not wait out the product's bound). Anything but a whole
// number of 1 to kBusyTimeoutMs leaves the product's.
int busyTimeoutMs() {
  const char* text = std::getenv(kBusyTimeoutVariable);
  if (text == nullptr) return kBusyTimeoutMs;
  const std::string_view digits(text);
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() || digits[0] == '-' ||
      digits[0] == '+' || value < 1 || value > kBusyTimeoutMs) {
    return kBusyTimeoutMs;
  }
  return value;
}

int collateNoCase(void*, int lengthA, const void* a, int lengthB, const void* b) {
  return CompareNoCase(std::string_view(static_cast<const char*>(a), static_cast<size_t>(lengthA)),
                       std::string_view(static_cast<const char*>(b), static_cast<size_t>(lengthB)));
}

// The single text value of a one-row statement such as a PRAGMA.
bool pragmaText(sqlite3* db, const char* sql, std::string& value) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return false;
  const bool row = sqlite3_step(stmt) == SQLITE_ROW;
  if (row) {
    const auto* text = sqlite3_column_text(stmt, 0);
    value = text ? reinterpret_cast<const char*>(text) : "";
  }
  const bool ok = sqlite3_finalize(stmt) == SQLITE_OK && row;
  return ok;
}

// The path with its folder resolved by the host (every link in it
// followed), the file's own name as given. SQLite's SQLITE_OPEN_NOFOLLOW
// refuses a link anywhere in the path it gets, while only the file itself
// must not be one: a machine's folder behind a link (a home folder reached
// through one) is an ordinary set-up. The path as given when the folder
// cannot be resolved (the open then fails as it would).
std::string withFolderResolved(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return path;
  std::string resolved = real;
  std::free(real);
  return (resolved == "/" ? resolved : resolved + "/") + name;
}

}  // namespace

std::unique_ptr<Database> Database::Open(const std::string& path, Create create, OpenError& error) {
  error = {};
  auto fail = [&](int rc, const std::string& step, const std::string& why) -> std::unique_ptr<Database> {
    error.rc = rc;
    error.text = "cannot " + step + " " + path + ": " + why;
    return nullptr;
  };

  // A file to make is made here first: its mode is ours from the first byte.
  // One that is there is only looked at: closing a descriptor of a file
  // drops every lock this process holds on it (POSIX record locks belong to
  // the process), and another connection of this process may be using it.
  // Without its WAL locks the next connection of another process to close
  // takes itself for the last one and removes the WAL with commits in it.
  struct stat st {};
  const bool follow = create == Create::No;
  int statRc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  int statErrno = errno;
  if (statRc != 0 && statErrno == ENOENT && create != Create::No) {
    int flags = O_RDWR | O_CLOEXEC | O_CREAT | O_NOFOLLOW;
    if (create == Create::New) flags |= O_EXCL;
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
      error.osError = errno;
      return fail(SQLITE_CANTOPEN, "create", std::strerror(errno));
    }
    statRc = ::fstat(fd, &st);
    statErrno = errno;
    ::close(fd);
  } else if (statRc == 0 && create == Create::New) {
    error.osError = EEXIST;
    return fail(SQLITE_CANTOPEN, "create", std::strerror(EEXIST));
  } else if (statRc == 0 && ::access(path.c_str(), R_OK | W_OK) != 0) {
    error.osError = errno;
    return fail(SQLITE_CANTOPEN, "open", std::strerror(errno));
  }
  if (statRc != 0) {
    error.osError = statErrno;
    return fail(SQLITE_CANTOPEN, "open", std::strerror(statErrno));
  }
  if (!follow && S_ISLNK(st.st_mode)) {
    error.osError = ELOOP;
    return fail(SQLITE_CANTOPEN, "open", std::strerror(ELOOP));
  }
  if (!S_ISREG(st.st_mode)) return fail(SQLITE_CANTOPEN, "open", "not a regular file");

  std::unique_ptr<Database> db(new Database());
  db->m_path = path;
  db->m_device = static_cast<uint64_t>(st.st_dev);
  db->m_inode = static_cast<uint64_t>(st.st_ino);
  const int openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX |
                        (create == Create::No ? 0 : SQLITE_OPEN_NOFOLLOW);
  const std::string opened = create == Create::No ? path : withFolderResolved(path);
  int rc = sqlite3_open_v2(opened.c_str(), &db->m_db, openFlags, nullptr);
  if (rc != SQLITE_OK) return fail(rc, "open", db->m_db ? sqlite3_errmsg(db->m_db) : "out of memory");
  sqlite3_extended_result_codes(db->m_db, 0);
  db->m_busyTimeoutMs = busyTimeoutMs();
  if ((rc = sqlite3_busy_timeout(db->m_db, db->m_busyTimeoutMs)) != SQLITE_OK) {
    return fail(rc, "set the busy timeout of", db->message());
  }
  rc = sqlite3_create_collation_v2(db->m_db, "KVNOCASE", SQLITE_UTF8, nullptr, collateNoCase, nullptr);
  if (rc != SQLITE_OK) return fail(rc, "register the collation of", db->message());

  // The journal mode answers with the mode in force, which is not WAL where
  // the file system cannot share memory between processes.
  std::string mode;
  if (!pragmaText(db->m_db, "PRAGMA journal_mode=WAL", mode)) {
    return fail(sqlite3_errcode(db->m_db), "read", db->message());
  }
  if (!EqualsNoCase(mode, "wal")) {
    return fail(SQLITE_CANTOPEN, "use a WAL journal for", "the journal mode stays " + mode);
  }
  if ((rc = db->exec("PRAGMA synchronous=FULL")) != SQLITE_OK) {
    return fail(rc, "set synchronous writing for", db->message());
  }
  std::string synchronous;
  if (!pragmaText(db->m_db, "PRAGMA synchronous", synchronous) || synchronous != "2") {
    return fail(SQLITE_ERROR, "set synchronous writing for", "the setting did not take");
  }

  const struct {
    const char* sql;
    sqlite3_stmt** stmt;
  } statements[] = {{"BEGIN", &db->m_begin},
                    {"BEGIN IMMEDIATE", &db->m_beginWrite},
                    {"COMMIT", &db->m_commit},
                    {"ROLLBACK", &db->m_rollback}};
  for (const auto& s : statements) {
    rc = sqlite3_prepare_v3(db->m_db, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.stmt, nullptr);
    if (rc != SQLITE_OK) return fail(rc, "prepare the transactions of", db->message());
  }
  return db;
}

Database::~Database() {
  for (sqlite3_stmt* stmt : {m_begin, m_beginWrite, m_commit, m_rollback}) sqlite3_finalize(stmt);
  if (m_db) sqlite3_close_v2(m_db);
}

bool Database::isAtPath() const {
  struct stat st {};
  return ::stat(m_path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_dev) == m_device &&
         static_cast<uint64_t>(st.st_ino) == m_inode;
}

int Database::exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

std::string Database::message() const { return m_db ? sqlite3_errmsg(m_db) : "no connection"; }

int Database::run(sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int Database::begin(bool write) { return run(write ? m_beginWrite : m_begin); }

int Database::commit() {
  const int rc = run(m_commit);
  if (rc != SQLITE_OK) rollback();
  return rc;
}

void Database::rollback() {
  if (inTransaction()) run(m_rollback);
}

bool Database::inTransaction() const { return sqlite3_get_autocommit(m_db) == 0; }

void Database::abandonBusyWaitWhen(std::function<bool()> abandoned) {
  // Under the connection's own lock: a statement of another thread waits
  // holding it, so the question never changes under a wait.
  sqlite3_mutex* const lock = sqlite3_db_mutex(m_db);
  sqlite3_mutex_enter(lock);
  m_abandoned = std::move(abandoned);
  if (m_abandoned) {
    sqlite3_busy_handler(m_db, &Database::busyWait, this);
  } else {
    sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
  }
  sqlite3_mutex_leave(lock);
}

// The busy handler of a connection whose wait may be abandoned: SQLite's
// timeout (the same bound, from the first try on), in sleeps short enough
// to hear the question's answer. `tries` counts the calls of this wait.
int Database::busyWait(void* self, int tries) {
  using std::chrono::milliseconds;
  auto* const db = static_cast<Database*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (tries == 0) db->m_busySince = now;
  if (db->m_abandoned && db->m_abandoned()) return 0;
  const auto left = db->m_busySince + milliseconds(db->m_busyTimeoutMs) - now;
  if (left <= decltype(left)::zero()) return 0;
  // As SQLite's own wait: short sleeps first (a writer's transaction is
  // short), then the longest the question allows.
  std::this_thread::sleep_for(
      std::min<std::chrono::steady_clock::duration>({left, milliseconds(kAbandonCheckMs), milliseconds(1 << std::min(tries, 6))}));
  return 1;
}

}  // namespace platform::sqlite
