// The message store with its indexes against SQLite on the same workload:
// append, read by position, a walk of the key date index, a filtered query,
// head updates, deletes and compaction, at 10 000 and 100 000 items. SQLite
// holds the items in one table with the indexes a user would make for these
// questions (the key date, and the kind with the key date for the filtered
// query) and gets the store's durability: every store append reaches the
// disk before it returns (flushed and synced), so SQLite runs with WAL and
// synchronous=FULL, each append its own transaction; head updates and
// deletes, which the store does not sync, run in one transaction per batch.
// Both work in one folder on a real file system, the build's folder unless
// KV_BENCH_DIR names another (a tmpfs such as /dev/shm is refused: it makes
// every sync free and hides what durability costs). The file system and
// both durabilities are printed before the figures.
//
//   mailbox_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/statfs.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "file_system.h"
#include "mailboxdb/item_filter.h"
#include "mailboxdb/query_cursor.h"
#include "platform/machine.h"
#include "store_parts.h"

namespace {

using platform::COleDateTime;
using platform::DWORD;

namespace fs = std::filesystem;

// The folder the benchmark works in: KV_BENCH_DIR, else the build's folder
// (the parent of the program's own).
std::string WorkFolder() {
  // KV_BENCH_DIR wins whenever it is set; otherwise the folder is taken from the running program's
  // own path through /proc/self/exe, two levels up: the program's folder, then its parent.
  if (const char* dir = std::getenv("KV_BENCH_DIR")) return dir;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path().string();
}

// The first call creates the temporary work folder and sets up the process around it. Every later
// call returns that same folder, so any function can call this to make sure the setup has
// happened.
const fs::path& BenchRoot() {
  // Never destroyed: the clean-up at exit still needs it.
  static const fs::path& root = *new fs::path([] {
    const std::string base = WorkFolder();
    struct statfs info {};
    // The check is made on the base folder before anything is created. A tmpfs, or a folder statfs
    // cannot read, stops the whole program with status 2 before any benchmark runs.
    if (::statfs(base.c_str(), &info) != 0 || static_cast<unsigned long>(info.f_type) == kTmpfsMagic) {
      std::fprintf(stderr, "mailbox_bench: %s is a tmpfs or cannot be read; name a folder on a disk in KV_BENCH_DIR\n",
                   base.c_str());
      std::exit(2);
    }
    std::string pattern = base + "/kvbench-XXXXXX";
    // mkdtemp replaces the six X characters in place with a unique name and creates the folder, so
    // pattern holds the real path from here on; if it fails, nothing can run, hence the abort.
    if (!mkdtemp(pattern.data())) std::abort();
    // Both variables name folders inside the new temporary folder. They are set before the process
    // machine is chosen and its layout is made.
    setenv("KESTROVANE_DEVICE", (pattern + "/device").c_str(), 1);
    setenv("KESTROVANE_HOME", (pattern + "/desktop").c_str(), 1);
    platform::SetProcessMachine(platform::Machine::Handheld);
    if (!platform::EnsureMachineLayout(platform::Machine::Handheld)) std::abort();
    // The handler removes the whole temporary folder, with both stores and all SQLite files.
    // Errors are ignored, since the program is ending anyway.
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(BenchRoot(), ignored);
    });
    return fs::path(pattern);
  }());
  return root;
}

fs::path HostFolder(const std::string& name) {
  // Each store folder sits directly under the handheld machine's file root, which lies inside the
  // temporary folder.
  return fs::path(platform::MachineFileRoot(platform::Machine::Handheld)) / name;
}

DatabaseDirectory Directory(const std::string& name) {
  // The name is widened one char at a time and given a leading backslash, so "read" becomes
  // u"\\read"; this is only right for ASCII names, which are all this file uses.
  return DatabaseDirectory(std::u16string(u"\\") + std::u16string(name.begin(), name.end()));
}

// One item of the workload; the same sequence on both sides.
struct Sample {
  DWORD kind;
  DWORD status;
  DWORD box;
  // The key date, in days. ItemOf also uses it for the start and task dates, and the end is set
  // one hour later. InsertAll writes it into all five SQLite date columns.
  double key;
  std::u16string subject;
  std::u16string sender;
  std::u16string message;
  std::u16string folder;
};

const std::vector<Sample>& Samples(size_t count) {
  // One vector is kept per size. cache[count] creates an empty entry on first use, and the
  // generator below fills it.
  static std::map<size_t, std::vector<Sample>> cache;
  std::vector<Sample>& samples = cache[count];
  if (!samples.empty()) return samples;
  // The generator takes a fresh fixed seed for every size, and each item always draws seven
  // numbers. So the 10 000 samples are exactly the first 10 000 of the 100 000.
  std::mt19937 random(12345);
  // Mail is listed twice, so about two items in five are mail.
  static const DWORD KINDS[] = {ITEM_KIND_MAIL, ITEM_KIND_MAIL, ITEM_KIND_APPOINTMENT, ITEM_KIND_TASK, ITEM_KIND_NOTE};
  for (size_t i = 0; i < count; ++i) {
    Sample s;
    s.kind = KINDS[random() % 5];
    s.status = (random() % 3 == 0) ? ITEM_STATUS_READ : 0;
    s.box = 1 + random() % 3;
    // The result runs from 44000.000 to 45999.999. For example, a draw of 1234567 gives 44000 +
    // 1234.567 = 45234.567.
    s.key = 44000.0 + static_cast<double>(random() % 2000000) / 1000.0;
    std::string number = std::to_string(random() % 100000);
    s.subject = u"Subject of item " + std::u16string(number.begin(), number.end());
    std::string sender = "Sender " + std::to_string(random() % 500);
    s.sender.assign(sender.begin(), sender.end());
    // Messages are 80 to 159 characters long, which gives both stores bodies of the same varying
    // length.
    s.message.assign(80 + random() % 80, u'm');
    s.folder = u"ZV2";
    samples.push_back(std::move(s));
  }
  return samples;
}

CItemRecord ItemOf(const Sample& s) {
  CItemRecord item(nullptr, s.kind, 0, COleDateTime(s.key));
  item.m_dwStatus = s.status;
  item.m_dwBoxType = s.box;
  item.m_dtStart = COleDateTime(s.key);
  item.m_dtEnd = COleDateTime(s.key + 1.0 / 24);
  item.m_dtTask = COleDateTime(s.key);
  item.m_strSubject = s.subject;
  item.m_strSenderName = s.sender;
  item.m_strMessage = s.message;
  item.m_strFolderKey = s.folder;
  item.AddRecipientText(u"Ann Example", u"ann@example.org");
  return item;
}

// ---- Our store --------------------------------------------------------------

void FreshFolder(const std::string& name) {
  // Called first so that the temporary folder and the machine environment exist before HostFolder
  // resolves the handheld root.
  BenchRoot();
  fs::remove_all(HostFolder(name));
  fs::create_directories(HostFolder(name));
}

// Builds (once per size) a folder of n items and copies it for a run.
void PreparedStore(size_t count, const std::string& name) {
  const std::string master = "store-" + std::to_string(count);
  // The master store is built only once per size in a run, and the presence of Msg01.db marks it
  // as built. Every caller then gets a fresh copy of its files, so changes made by one run never
  // reach the next.
  if (!fs::exists(HostFolder(master) / "Msg01.db")) {
    FreshFolder(master);
    StoreParts parts(Directory(master));
    if (parts.Open() != 0) std::abort();
    for (const Sample& s : Samples(count)) {
      CItemRecord item = ItemOf(s);
      if (parts.Store().Append(&item, 1) != 0) std::abort();
    }
  }
  FreshFolder(name);
  // The copy is flat: each file in the master folder is copied by name into the empty target
  // folder.
  for (const auto& file : fs::directory_iterator(HostFolder(master)))
    fs::copy_file(file.path(), HostFolder(name) / file.path().filename());
}

ItemFilter UnreadMailThisMonth(MailboxParts* parts) {
  ItemFilter filter(parts);
  filter.m_dwFlags |= FILTER_KIND | FILTER_STATUS | FILTER_DATE | FILTER_DATE_START | FILTER_DATE_END;
  filter.m_dwKindCase = FILTER_KIND_MAIL;
  filter.m_dwStatusCase = 8;
  filter.m_dwDateSelector = FILTER_DATE_KEY;
  filter.m_dtWindowStart = COleDateTime(44500.0);
  filter.m_dtWindowEnd = COleDateTime(44600.0);
  return filter;
}

// Only the appends and the close are timed. Making the empty folder and opening the store fall
// outside the timed part.
void OursAppend(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  const auto& samples = Samples(count);
  for (auto _ : state) {
    state.PauseTiming();
    FreshFolder("append");
    auto parts = std::make_unique<StoreParts>(Directory("append"));
    if (parts->Open() != 0) std::abort();
    state.ResumeTiming();
    for (const Sample& s : samples) {
      CItemRecord item = ItemOf(s);
      if (parts->Store().Append(&item, 1) != 0) std::abort();
    }
    // The store is closed inside the timed part, so writing its indexes counts toward the append
    // time.
    parts.reset();  // the indexes are saved on closing
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

void OursRead(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  PreparedStore(count, "read");
  StoreParts parts(Directory("read"));
  if (parts.Open() != 0) std::abort();
  std::vector<DWORD> positions;
  // Positions are read from the primary index in entry order. They are then shuffled with a fixed
  // seed, and SqliteRead shuffles its ids with the same seed 7.
  for (DWORD entry = 0; entry < parts.Primary().GetCount(); ++entry) positions.push_back(parts.Primary().GetEntry(entry));
  std::shuffle(positions.begin(), positions.end(), std::mt19937(7));
  for (auto _ : state) {
    CItemRecord item(nullptr, ITEM_KIND_MAIL, 1, COleDateTime());
    for (const DWORD position : positions)
      if (parts.Store().Read(&item, position, ITEM_IO_WHOLE) != 0) std::abort();
    benchmark::DoNotOptimize(item.m_dwLength);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

// The same walk of the key date index serves both benchmarks. With no flags set the filter lets
// every item through, so the scan visits every item; the filtered run visits only those the filter
// accepts.
void OursQuery(benchmark::State& state, bool filtered) {
  const size_t count = static_cast<size_t>(state.range(0));
  PreparedStore(count, "scan");
  StoreParts parts(Directory("scan"));
  if (parts.Open() != 0) std::abort();
  CSortedIndex& index = parts.Sorted(INDEX_TYPE_KEY_DATE);
  int64_t found = 0;
  for (auto _ : state) {
    ItemFilter filter = filtered ? UnreadMailThisMonth(&parts) : ItemFilter(&parts);
    QueryCursor cursor(INDEX_TYPE_KEY_DATE);
    CItemRecord item(nullptr, ITEM_KIND_MAIL, 1, COleDateTime());
    // The counter is reset on each pass, so "found" reports the matches of one pass. Items
    // processed still counts every stored item, so the scan and the filtered query are rated per
    // item of the store.
    found = 0;
    if (index.FindFirst(cursor, filter, &item) != 0) std::abort();
    // FindFirst and FindNext set m_bFound on the cursor; the walk ends when it is cleared.
    while (cursor.m_bFound) {
      ++found;
      if (index.FindNext(cursor, filter, &item) != 0) std::abort();
    }
  }
  state.counters["found"] = static_cast<double>(found);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
void OursScan(benchmark::State& state) { OursQuery(state, false); }
void OursFiltered(benchmark::State& state) { OursQuery(state, true); }

// Head updates (status bits) of every tenth item, then deletes of every
// tenth item, then a compaction: each on a fresh copy of the store.
void OursChange(benchmark::State& state, int what) {
  const size_t count = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    PreparedStore(count, "change");
    auto parts = std::make_unique<StoreParts>(Directory("change"));
    if (parts->Open() != 0) std::abort();
    CPrimaryIndex& primary = parts->Primary();
    // Before a compaction, every tenth entry is deleted outside the timed part, so the compaction
    // has gaps to close.
    if (what == 2)
      for (DWORD entry = 0; entry < count; entry += 10)
        if (primary.DeleteEntry(entry) != 0) std::abort();
    state.ResumeTiming();
    if (what == 0) {
      CItemRecord item(nullptr, ITEM_KIND_MAIL, 1, COleDateTime());
      // Entries 0, 10, 20 and so on are touched, so 10 000 items give 1 000 changes. This matches
      // the count/10 reported below.
      for (DWORD entry = 0; entry < count; entry += 10) {
        if (primary.ReadItemAt(entry, &item, ITEM_IO_HEAD) != 0) std::abort();
        item.m_dwStatus |= ITEM_STATUS_READ;
        if (primary.ReplaceItem(&item, entry, ITEM_IO_HEAD, 0, 1) != 0) std::abort();
      }
    } else if (what == 1) {
      for (DWORD entry = 0; entry < count; entry += 10)
        if (primary.DeleteEntry(entry) != 0) std::abort();
    } else {
      if (parts->Store().Compact(0) != 0) std::abort();
      if (parts->Store().RebuildIndexes(1) != 0) std::abort();
    }
    // Closing the store falls outside the timed part here, unlike in OursAppend.
    state.PauseTiming();
    parts.reset();
    state.ResumeTiming();
  }
  // A compaction is rated per stored item; updates and deletes are rated per changed item.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (what == 2 ? count : count / 10)));
}
void OursUpdate(benchmark::State& state) { OursChange(state, 0); }
void OursDelete(benchmark::State& state) { OursChange(state, 1); }
void OursCompact(benchmark::State& state) { OursChange(state, 2); }

// ---- SQLite -----------------------------------------------------------------

void Check(int rc, sqlite3* db) {
  // SQLITE_DONE and SQLITE_ROW are success results of sqlite3_step, so every call site can pass
  // its result through this one check. Any other code prints SQLite's message and aborts.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

sqlite3* OpenSqlite(const fs::path& path) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db);
  // WAL with synchronous=FULL makes every commit sync, matching the store's synced appends.
  Check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr), db);
  // IF NOT EXISTS lets the same opening serve a new file and a prepared copy that already holds
  // the table.
  Check(sqlite3_exec(db,
                     "CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY, kind INTEGER, status INTEGER, "
                     "box INTEGER, keydate REAL, created REAL, modified REAL, start REAL, finish REAL, "
                     "subject TEXT, sender TEXT, message TEXT, folder TEXT, recipients TEXT);"
                     "CREATE INDEX IF NOT EXISTS items_keydate ON items(keydate);"
                     "CREATE INDEX IF NOT EXISTS items_kind_keydate ON items(kind, keydate);",
                     nullptr, nullptr, nullptr),
        db);
  return db;
}

// No transaction is opened here. When the caller has none open, each step commits by itself, so
// each insert is its own synced transaction.
void InsertAll(sqlite3* db, const std::vector<Sample>& samples) {
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db,
                           "INSERT INTO items(kind, status, box, keydate, created, modified, start, finish, subject, "
                           "sender, message, folder, recipients) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                           -1, &insert, nullptr),
        db);
  for (const Sample& s : samples) {
    sqlite3_bind_int(insert, 1, static_cast<int>(s.kind));
    sqlite3_bind_int(insert, 2, static_cast<int>(s.status));
    sqlite3_bind_int(insert, 3, static_cast<int>(s.box));
    // Parameters 4 to 8 are the keydate, created, modified, start and finish columns, and all of
    // them get the key date.
    for (int column = 4; column <= 8; ++column) sqlite3_bind_double(insert, column, s.key);
    // sqlite3_bind_text16 takes a length in bytes, hence twice the count of UTF-16 units.
    // SQLITE_STATIC does not copy, which holds because the samples live in the static cache.
    sqlite3_bind_text16(insert, 9, s.subject.data(), static_cast<int>(2 * s.subject.size()), SQLITE_STATIC);
    sqlite3_bind_text16(insert, 10, s.sender.data(), static_cast<int>(2 * s.sender.size()), SQLITE_STATIC);
    sqlite3_bind_text16(insert, 11, s.message.data(), static_cast<int>(2 * s.message.size()), SQLITE_STATIC);
    sqlite3_bind_text16(insert, 12, s.folder.data(), static_cast<int>(2 * s.folder.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 13, "Ann Example <ann@example.org>", -1, SQLITE_STATIC);
    Check(sqlite3_step(insert), db);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
}

fs::path PreparedSqlite(size_t count, const std::string& name) {
  BenchRoot();
  const fs::path master = BenchRoot() / ("sqlite-" + std::to_string(count) + ".db");
  if (!fs::exists(master)) {
    sqlite3* db = OpenSqlite(master);
    // The master is filled in one transaction so that building it does not pay one sync per row.
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    InsertAll(db, Samples(count));
    // The checkpoint moves every row from the WAL into the main file and empties the WAL, so
    // copying the main file alone copies all rows.
    Check(sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
  }
  const fs::path copy = BenchRoot() / (name + ".db");
  // Old -wal and -shm files left by an earlier copy are removed, so SQLite cannot combine them
  // with the fresh copy.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(copy.string() + suffix);
  fs::copy_file(master, copy);
  return copy;
}

// Reads a row into an item as our reader does: every column, texts as UTF-16.
void RowToItem(sqlite3_stmt* row, CItemRecord& item) {
  // Column 0, the id, is skipped, and the other columns fill the item in table order.
  item.m_dwKind = static_cast<DWORD>(sqlite3_column_int(row, 1));
  item.m_dwStatus = static_cast<DWORD>(sqlite3_column_int(row, 2));
  item.m_dwBoxType = static_cast<DWORD>(sqlite3_column_int(row, 3));
  item.m_dtKey = COleDateTime(sqlite3_column_double(row, 4));
  item.m_dtCreated = COleDateTime(sqlite3_column_double(row, 5));
  item.m_dtModified = COleDateTime(sqlite3_column_double(row, 6));
  item.m_dtStart = COleDateTime(sqlite3_column_double(row, 7));
  item.m_dtEnd = COleDateTime(sqlite3_column_double(row, 8));
  std::u16string* texts[] = {&item.m_strSubject, &item.m_strSenderName, &item.m_strMessage, &item.m_strFolderKey};
  for (int i = 0; i < 4; ++i) {
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(row, 9 + i));
    // sqlite3_column_bytes16 gives bytes, so halving it gives the count of UTF-16 units.
    texts[i]->assign(text, static_cast<size_t>(sqlite3_column_bytes16(row, 9 + i)) / 2);
  }
  // The recipients text is read as UTF-8 bytes into m_strExtra1, with its length taken from
  // sqlite3_column_bytes.
  item.m_strExtra1.assign(reinterpret_cast<const char*>(sqlite3_column_text(row, 13)),
                          reinterpret_cast<const char*>(sqlite3_column_text(row, 13)) + sqlite3_column_bytes(row, 13));
}

// The file and its WAL and shm files are removed and the database is reopened empty outside the
// timed part. Then all samples are inserted, each as its own synced transaction.
void SqliteAppend(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  const auto& samples = Samples(count);
  for (auto _ : state) {
    state.PauseTiming();
    BenchRoot();
    const fs::path path = BenchRoot() / "append.db";
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
    sqlite3* db = OpenSqlite(path);
    state.ResumeTiming();
    InsertAll(db, samples);
    sqlite3_close(db);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

void SqliteRead(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  sqlite3* db = OpenSqlite(PreparedSqlite(count, "read"));
  std::vector<int64_t> ids(count);
  // The table is filled in insert order into a new file, so the ids run from 1 to count. They are
  // shuffled with the same seed as OursRead.
  for (size_t i = 0; i < count; ++i) ids[i] = static_cast<int64_t>(i + 1);
  std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
  sqlite3_stmt* select = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT * FROM items WHERE id = ?", -1, &select, nullptr), db);
  for (auto _ : state) {
    CItemRecord item(nullptr, ITEM_KIND_MAIL, 1, COleDateTime());
    for (const int64_t id : ids) {
      sqlite3_bind_int64(select, 1, id);
      if (sqlite3_step(select) != SQLITE_ROW) std::abort();
      RowToItem(select, item);
      sqlite3_reset(select);
    }
    benchmark::DoNotOptimize(item.m_dwKind);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

void SqliteQuery(benchmark::State& state, bool filtered) {
  const size_t count = static_cast<size_t>(state.range(0));
  sqlite3* db = OpenSqlite(PreparedSqlite(count, "scan"));
  sqlite3_stmt* select = nullptr;
  const char* sql = filtered ? "SELECT * FROM items WHERE kind = 3 AND (status & 16) = 0 AND keydate >= 44500.0 "
                               "AND keydate <= 44600.0 ORDER BY keydate"
                             : "SELECT * FROM items ORDER BY keydate";
  // The statement is prepared once and reset after each pass, so every pass runs the whole query
  // again.
  Check(sqlite3_prepare_v2(db, sql, -1, &select, nullptr), db);
  int64_t found = 0;
  for (auto _ : state) {
    CItemRecord item(nullptr, ITEM_KIND_MAIL, 1, COleDateTime());
    found = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      RowToItem(select, item);
      ++found;
    }
    sqlite3_reset(select);
  }
  state.counters["found"] = static_cast<double>(found);
  sqlite3_finalize(select);
  sqlite3_close(db);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
void SqliteScan(benchmark::State& state) { SqliteQuery(state, false); }
void SqliteFiltered(benchmark::State& state) { SqliteQuery(state, true); }

void SqliteChange(benchmark::State& state, int what) {
  const size_t count = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = OpenSqlite(PreparedSqlite(count, "change"));
    if (what == 2) {
      // The condition (id - 1) % 10 = 0 deletes ids 1, 11, 21 and so on, the same items as store
      // entries 0, 10, 20. This happens before the timed VACUUM.
      Check(sqlite3_exec(db, "DELETE FROM items WHERE (id - 1) % 10 = 0", nullptr, nullptr, nullptr), db);
    }
    state.ResumeTiming();
    if (what == 2) {
      Check(sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr), db);
    } else {
      // The store does not flush a head update or a delete: one transaction.
      Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
      sqlite3_stmt* stmt = nullptr;
      Check(sqlite3_prepare_v2(db,
                               what == 0 ? "UPDATE items SET status = status | 16, modified = ? WHERE id = ?"
                                         : "DELETE FROM items WHERE id = ? AND ? IS NOT NULL",
                               -1, &stmt, nullptr),
            db);
      // i runs 0, 10, 20 and so on, and the bound id is i + 1, matching the store's entries.
      for (size_t i = 0; i < count; i += 10) {
        if (what == 0) {
          sqlite3_bind_double(stmt, 1, 45000.0);
          sqlite3_bind_int64(stmt, 2, static_cast<int64_t>(i + 1));
        } else {
          sqlite3_bind_int64(stmt, 1, static_cast<int64_t>(i + 1));
          sqlite3_bind_int(stmt, 2, 1);
        }
        Check(sqlite3_step(stmt), db);
        sqlite3_reset(stmt);
      }
      sqlite3_finalize(stmt);
      Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (what == 2 ? count : count / 10)));
}
void SqliteUpdate(benchmark::State& state) { SqliteChange(state, 0); }
void SqliteDelete(benchmark::State& state) { SqliteChange(state, 1); }
void SqliteCompact(benchmark::State& state) { SqliteChange(state, 2); }

void Sizes(benchmark::internal::Benchmark* b) {
  // Real time is used because time spent waiting on syncs is not CPU time.
  b->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

// Appends run one iteration each, since every iteration rebuilds the whole store with one sync per
// item.
BENCHMARK(OursAppend)->Apply(Sizes)->Iterations(1);
BENCHMARK(SqliteAppend)->Apply(Sizes)->Iterations(1);
BENCHMARK(OursRead)->Apply(Sizes);
BENCHMARK(SqliteRead)->Apply(Sizes);
BENCHMARK(OursScan)->Apply(Sizes);
BENCHMARK(SqliteScan)->Apply(Sizes);
BENCHMARK(OursFiltered)->Apply(Sizes);
BENCHMARK(SqliteFiltered)->Apply(Sizes);
// Each change iteration starts from a fresh copy, and three iterations are taken.
BENCHMARK(OursUpdate)->Apply(Sizes)->Iterations(3);
BENCHMARK(SqliteUpdate)->Apply(Sizes)->Iterations(3);
BENCHMARK(OursDelete)->Apply(Sizes)->Iterations(3);
BENCHMARK(SqliteDelete)->Apply(Sizes)->Iterations(3);
BENCHMARK(OursCompact)->Apply(Sizes)->Iterations(3);
BENCHMARK(SqliteCompact)->Apply(Sizes)->Iterations(3);

int main(int argc, char** argv) {
  // Initialize removes the flags the benchmark library knows; any other argument makes the program
  // return 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The folder is resolved before any figure is printed, so a refused tmpfs ends the program here
  // with status 2.
  const std::string folder = BenchRoot().string();
  std::printf("mailbox_bench in %s (%s)\n", folder.c_str(), FileSystemOf(folder).c_str());
  std::printf("  store:  every append flushed and synced to the disk; head updates and deletes not synced\n");
  std::printf("  SQLite: WAL, synchronous=FULL, each append its own transaction; head updates and deletes\n"
              "          one transaction per batch; indexes on (key date) and (kind, key date)\n");
  // The flush makes the header appear before the benchmark library's own output.
  std::fflush(stdout);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
