// Listing a registry key against a plain SQLite read of the same rows.
//
// A desktop registry holds a key with N sub-keys (and one with N values),
// written in one batch. The registry lists them the way every caller does,
// RegEnumKeyEx (RegEnumValue) with index 0, 1, 2, ... until
// ERROR_NO_MORE_ITEMS, each call a read transaction of its own. SQLite reads
// the same rows from the same file in three ways: one statement stepping
// through all of them (the floor), one statement per row continuing after the
// last row seen (what the registry's cursor does, without the registry
// around it), and, for comparison with what listing cost before the cursor,
// one statement per row that skips to its position with OFFSET. Everything
// lives on /dev/shm when it is there, so the figures compare the code, not
// the disk.
//
//   registry_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

const fs::path& BenchRoot() {
  // Never destroyed: the clean-up at exit still needs it.
  static const fs::path& root = *new fs::path([] {
    const std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/kvregbench-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    setenv("KESTROVANE_HOME", (pattern + "/desktop").c_str(), 1);
    setenv("KESTROVANE_DEVICE", (pattern + "/device").c_str(), 1);
    SetProcessMachine(Machine::Desktop);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(BenchRoot(), ignored);
    });
    return fs::path(pattern);
  }());
  return root;
}

std::string KeyPath(int64_t count) { return "Software\\Bench\\Keys" + std::to_string(count); }
std::string ValuePath(int64_t count) { return "Software\\Bench\\Values" + std::to_string(count); }

// The keys and values of one size, written once.
void Populate(int64_t count) {
  static std::map<int64_t, bool> done;
  if (done[count]) return;
  BenchRoot();
  std::vector<RegKeyWrite> batch;
  batch.push_back(RegKeyWrite{HKEY_CURRENT_USER, ValuePath(count), {}});
  for (int64_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "Entry %08lld", static_cast<long long>(i));
    batch.push_back(RegKeyWrite{HKEY_CURRENT_USER, KeyPath(count) + "\\" + name, {}});
    batch[0].values.push_back(RegKeyWrite::Value{name, REG_DWORD, std::string(4, '\1')});
  }
  if (RegWriteKeys(Machine::Desktop, batch) != 0) std::abort();
  done[count] = true;
}

HKEY OpenKey(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != 0) std::abort();
  return key;
}

void BM_RegEnumKeyEx(benchmark::State& state) {
  Populate(state.range(0));
  HKEY key = OpenKey(KeyPath(state.range(0)));
  int64_t listed = 0;
  for (auto _ : state) {
    char name[REG_MAX_KEY_NAME + 1];
    DWORD index = 0;
    for (;; ++index) {
      DWORD length = sizeof(name);
      const LONG e = RegEnumKeyEx(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (e != 0) break;
      benchmark::DoNotOptimize(name[0]);
    }
    listed = index;
  }
  RegCloseKey(key);
  if (listed != state.range(0)) state.SkipWithError("not every key was listed");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RegEnumValue(benchmark::State& state) {
  Populate(state.range(0));
  HKEY key = OpenKey(ValuePath(state.range(0)));
  int64_t listed = 0;
  for (auto _ : state) {
    char name[64];
    BYTE data[16];
    DWORD index = 0;
    for (;; ++index) {
      DWORD length = sizeof(name);
      DWORD size = sizeof(data);
      DWORD type = 0;
      const LONG e = RegEnumValue(key, index, name, &length, nullptr, &type, data, &size);
      if (e != 0) break;
      benchmark::DoNotOptimize(data[0]);
    }
    listed = index;
  }
  RegCloseKey(key);
  if (listed != state.range(0)) state.SkipWithError("not every value was listed");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same file opened by SQLite alone.
struct PlainDb {
  sqlite3* db = nullptr;
  int64_t parent = 0;
  explicit PlainDb(const std::string& table, int64_t count) {
    Populate(count);
    const std::string file = (BenchRoot() / "desktop" / "registry.db").string();
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
    // The id of the listed key, found by walking its path.
    const std::string path = (table == "reg_key" ? KeyPath(count) : ValuePath(count));
    sqlite3_stmt* find = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM reg_key WHERE parent=? AND name=? COLLATE BINARY", -1, &find, nullptr);
    parent = 2;  // HKEY_CURRENT_USER
    size_t start = 0;
    while (start <= path.size()) {
      const size_t end = std::min(path.find('\\', start), path.size());
      const std::string name = path.substr(start, end - start);
      sqlite3_bind_int64(find, 1, parent);
      sqlite3_bind_text(find, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(find) != SQLITE_ROW) std::abort();
      parent = sqlite3_column_int64(find, 0);
      sqlite3_reset(find);
      start = end + 1;
    }
    sqlite3_finalize(find);
  }
  ~PlainDb() { sqlite3_close(db); }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) std::abort();
    return stmt;
  }
};

// The floor: one statement reads every row.
void BM_SqliteOneStatement(benchmark::State& state) {
  PlainDb plain("reg_key", state.range(0));
  sqlite3_stmt* stmt = plain.prepare("SELECT name, written FROM reg_key WHERE parent=? ORDER BY id");
  int64_t rows = 0;
  for (auto _ : state) {
    sqlite3_bind_int64(stmt, 1, plain.parent);
    char name[REG_MAX_KEY_NAME + 1];
    rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const int n = sqlite3_column_bytes(stmt, 0);
      std::memcpy(name, sqlite3_column_text(stmt, 0), static_cast<size_t>(n) + 1);
      benchmark::DoNotOptimize(name[0]);
      ++rows;
    }
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  if (rows != state.range(0)) state.SkipWithError("row count differs");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One statement per row, continuing after the last row.
void BM_SqliteStatementPerRow(benchmark::State& state) {
  PlainDb plain("reg_key", state.range(0));
  sqlite3_stmt* stmt =
      plain.prepare("SELECT id, name, written FROM reg_key WHERE parent=? AND id>? ORDER BY id LIMIT 1");
  int64_t rows = 0;
  for (auto _ : state) {
    int64_t last = 0;
    rows = 0;
    for (;;) {
      sqlite3_bind_int64(stmt, 1, plain.parent);
      sqlite3_bind_int64(stmt, 2, last);
      if (sqlite3_step(stmt) != SQLITE_ROW) break;
      last = sqlite3_column_int64(stmt, 0);
      benchmark::DoNotOptimize(sqlite3_column_text(stmt, 1));
      sqlite3_reset(stmt);
      ++rows;
    }
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  if (rows != state.range(0)) state.SkipWithError("row count differs");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One statement per row that counts its way to the position: what every
// call did before the cursor (then without even an index in creation order).
void BM_SqliteOffsetPerRow(benchmark::State& state) {
  PlainDb plain("reg_key", state.range(0));
  sqlite3_stmt* stmt = plain.prepare("SELECT name, written FROM reg_key WHERE parent=? ORDER BY id LIMIT 1 OFFSET ?");
  int64_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (;; ++rows) {
      sqlite3_bind_int64(stmt, 1, plain.parent);
      sqlite3_bind_int64(stmt, 2, rows);
      const bool row = sqlite3_step(stmt) == SQLITE_ROW;
      sqlite3_reset(stmt);
      if (!row) break;
    }
  }
  sqlite3_finalize(stmt);
  if (rows != state.range(0)) state.SkipWithError("row count differs");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_RegEnumKeyEx)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegEnumValue)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteOneStatement)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteStatementPerRow)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteOffsetPerRow)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
