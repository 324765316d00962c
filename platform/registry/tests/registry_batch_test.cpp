// Listing keys with many sub-keys and values, the enumeration cursor across
// changes, batches written all or nothing, and files of the first schema.

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/registry.h"
#include "registry_fixture.h"

namespace {

using namespace platform;
using regtest::RegistryTest;

// The success code, named so the comparisons read plainly.
constexpr LONG kOk = 0;
// Registry error constants are unsigned, while the calls return LONG. This casts them so EXPECT_EQ
// compares equal types.
LONG code(uint32_t e) { return static_cast<LONG>(e); }

// Zero-padded to six digits, so the text order of names matches their numbers.
std::string entryName(int i) {
  char name[32];
  std::snprintf(name, sizeof(name), "Entry %06d", i);
  return name;
}

// EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. On
// failure the test goes on with a null key.
HKEY openKey(const std::string& path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key), kOk) << path;
  return key;
}

// `length` goes in as the buffer size and comes back as the name's length. An error gives an empty
// name, with the code left in `e`.
std::string keyAt(HKEY key, DWORD index, LONG& e) {
  char name[REG_MAX_KEY_NAME + 1];
  DWORD length = sizeof(name);
  e = RegEnumKeyEx(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
  return e == kOk ? std::string(name, length) : std::string();
}

// The name and the data each fit 64 bytes. `data` is filled only on success, so a failed call
// leaves the caller's string as it was.
std::string valueAt(HKEY key, DWORD index, LONG& e, std::string* data = nullptr) {
  char name[64];
  char bytes[64];
  DWORD length = sizeof(name);
  DWORD size = sizeof(bytes);
  e = RegEnumValue(key, index, name, &length, nullptr, nullptr, reinterpret_cast<BYTE*>(bytes), &size);
  if (data && e == kOk) data->assign(bytes, size);
  return e == kOk ? std::string(name, length) : std::string();
}

// Every sub-key name by index 0, 1, ... until ERROR_NO_MORE_ITEMS.
std::vector<std::string> listKeys(HKEY key) {
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    LONG e = kOk;
    std::string name = keyAt(key, i, e);
    if (e != kOk) {
      EXPECT_EQ(e, code(ERROR_NO_MORE_ITEMS));
      return names;
    }
    names.push_back(std::move(name));
  }
}

// One batch writes 20000 sub-keys under Many\Keys and 20000 values under Many\Values. Both are
// then listed by index.
TEST_F(RegistryTest, ManySubKeysAndValuesListInOrderEitherWay) {
  // Enough that listing by counting from the start each time takes minutes.
  constexpr int kCount = 20000;
  // batch[0] is Many\Values. The loop adds a key to the batch and a value to batch[0] with the
  // same name, and the value's data is i's four bytes as held in memory.
  std::vector<RegKeyWrite> batch{{HKEY_CURRENT_USER, "Many\\Values", {}}};
  std::vector<std::string> expected;
  for (int i = 0; i < kCount; ++i) {
    // Names that do not sort in creation order.
    expected.push_back(entryName((i * 7919) % kCount));
    batch.push_back({HKEY_CURRENT_USER, "Many\\Keys\\" + expected.back(), {}});
    batch[0].values.push_back({expected.back(), REG_DWORD, std::string(reinterpret_cast<const char*>(&i), 4)});
  }
  ASSERT_EQ(RegWriteKeys(Machine::Desktop, batch), kOk);

  HKEY keys = openKey("Many\\Keys");
  // Listing follows creation order, that is `expected`, not name order.
  EXPECT_EQ(listKeys(keys), expected);
  // Downwards, and each position asked twice (as after ERROR_MORE_DATA).
  for (int i = kCount - 1; i >= 0; --i) {
    LONG e = kOk;
    ASSERT_EQ(keyAt(keys, static_cast<DWORD>(i), e), expected[static_cast<size_t>(i)]) << i;
    ASSERT_EQ(keyAt(keys, static_cast<DWORD>(i), e), expected[static_cast<size_t>(i)]) << i;
  }
  RegCloseKey(keys);

  HKEY values = openKey("Many\\Values");
  // The loop runs one past the last value to check that index kCount ends the listing.
  for (int i = 0; i <= kCount; ++i) {
    LONG e = kOk;
    std::string data;
    const std::string name = valueAt(values, static_cast<DWORD>(i), e, &data);
    if (i == kCount) {
      EXPECT_EQ(e, code(ERROR_NO_MORE_ITEMS));
      break;
    }
    ASSERT_EQ(e, kOk) << i;
    ASSERT_EQ(name, expected[static_cast<size_t>(i)]);
    ASSERT_EQ(data, std::string(reinterpret_cast<const char*>(&i), 4));
  }
  RegCloseKey(values);
}

// `key` and `other` are two handles on the same key. Changes made through `other` must shift the
// positions `key` reads next.
TEST_F(RegistryTest, EnumerationPositionsFollowRemovalsAndAdditions) {
  std::vector<RegKeyWrite> batch{{HKEY_CURRENT_USER, "Moving", {}}};
  for (int i = 0; i < 8; ++i) {
    batch.push_back({HKEY_CURRENT_USER, "Moving\\" + entryName(i), {}});
    batch[0].values.push_back({entryName(i), REG_SZ, std::string("v\0", 2)});
  }
  ASSERT_EQ(RegWriteKeys(Machine::Desktop, batch), kOk);
  HKEY key = openKey("Moving");
  HKEY other = openKey("Moving");
  LONG e = kOk;
  // Reading positions 0 to 3 first gives `key` a place in both listings before anything changes.
  for (DWORD i = 0; i < 4; ++i) EXPECT_EQ(keyAt(key, i, e), entryName(static_cast<int>(i)));
  for (DWORD i = 0; i < 4; ++i) EXPECT_EQ(valueAt(key, i, e), entryName(static_cast<int>(i)));

  // A key and a value before the last position go, through another handle:
  // everything behind them moves up by one.
  ASSERT_EQ(RegDeleteKey(other, entryName(1)), kOk);
  ASSERT_EQ(RegDeleteValue(other, entryName(2)), kOk);
  // The keys left are 0, 2, 3, 4, ..., so index 3 now gives Entry 4. The values left are 0, 1, 3,
  // 4, ..., so their index 3 also gives Entry 4.
  EXPECT_EQ(keyAt(key, 3, e), entryName(4));
  EXPECT_EQ(keyAt(key, 4, e), entryName(5));
  EXPECT_EQ(valueAt(key, 3, e), entryName(4));
  EXPECT_EQ(valueAt(key, 4, e), entryName(5));

  // Added ones go last; a tree deleted below the key moves the rest too.
  HKEY added = nullptr;
  ASSERT_EQ(RegCreateKeyEx(other, "Added", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &added, nullptr), kOk);
  RegCloseKey(added);
  // Added goes after Entry 7, so index 5 still gives Entry 6.
  EXPECT_EQ(keyAt(key, 5, e), entryName(6));
  ASSERT_EQ(RegDeleteTree(other, entryName(6)), kOk);
  // With Entry 6 gone, the keys are 0, 2, 3, 4, 5, 7 and Added, which puts Added at index 6 and
  // leaves nothing at 7.
  EXPECT_EQ(keyAt(key, 6, e), "Added");
  EXPECT_EQ(keyAt(key, 7, e), "");
  EXPECT_EQ(e, code(ERROR_NO_MORE_ITEMS));

  // Emptying the key through itself leaves nothing to list.
  ASSERT_EQ(RegDeleteTree(other, ""), kOk);
  // RegDeleteTree with an empty sub-key empties Moving but leaves the key open, so neither listing
  // has anything left.
  EXPECT_EQ(keyAt(key, 6, e), "");
  EXPECT_EQ(e, code(ERROR_NO_MORE_ITEMS));
  EXPECT_EQ(valueAt(key, 0, e), "");
  EXPECT_EQ(e, code(ERROR_NO_MORE_ITEMS));
  RegCloseKey(other);
  RegCloseKey(key);

  // The predefined roots list too, each machine its own.
  ASSERT_EQ(RegSetString(HKEY_USERS, u"OnlyHandheld", u"", u"x"), kOk);
  std::vector<std::string> rootKeys = listKeys(HKEY_CURRENT_USER);
  EXPECT_EQ(rootKeys, std::vector<std::string>{"Moving"});
  char16_t name[16];
  DWORD length = 16;
  ASSERT_EQ(RegEnumKeyEx(HKEY_USERS, 0, name, &length, nullptr, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(std::u16string(name, length), u"OnlyHandheld");
  EXPECT_EQ(keyAt(HKEY_USERS, 0, e), "");
  EXPECT_EQ(e, code(ERROR_NO_MORE_ITEMS));
}

// Each batch is `good`, `overwrite` and a bad key at index 2. `value` is the bad value's index, or
// SIZE_MAX when the key itself is at fault.
TEST_F(RegistryTest, WriteKeysWritesAllOrNothing) {
  ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, "Existing", "kept", "old"), kOk);
  ASSERT_EQ(SetRegistryAccessDenied(Machine::Desktop, HKEY_CURRENT_USER, "Locked", true), kOk);
  const RegKeyWrite good{HKEY_CURRENT_USER, "Existing\\New", {{"a", REG_SZ, std::string("x\0", 2)}}};
  const RegKeyWrite overwrite{HKEY_CURRENT_USER, "Existing", {{"kept", REG_SZ, std::string("new\0", 4)}}};
  const struct {
    const char* what;
    RegKeyWrite bad;
    LONG expected;
    size_t key, value;
  } cases[] = {
      {"long key name", {HKEY_CURRENT_USER, "Fine\\" + std::string(256, 'k'), {}}, code(ERROR_INVALID_PARAMETER), 2,
       SIZE_MAX},
      {"doubled backslash", {HKEY_CURRENT_USER, "Fine\\\\x", {}}, code(ERROR_BAD_PATHNAME), 2, SIZE_MAX},
      {"zero in a value name",
       {HKEY_CURRENT_USER, "Fine", {{"ok", REG_NONE, ""}, {std::string("a\0b", 3), REG_NONE, ""}}},
       code(ERROR_INVALID_PARAMETER), 2, 1},
      {"long value name", {HKEY_CURRENT_USER, "Fine", {{std::string(16384, 'v'), REG_NONE, ""}}},
       code(ERROR_INVALID_PARAMETER), 2, 0},
      {"denied key", {HKEY_CURRENT_USER, "Locked\\Below", {}}, code(ERROR_ACCESS_DENIED), 2, SIZE_MAX},
      {"no root", {nullptr, "Fine", {}}, code(ERROR_INVALID_HANDLE), 2, SIZE_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The 99 start values show that both out-parameters are written on failure.
    size_t key = 99, value = 99;
    EXPECT_EQ(RegWriteKeys(Machine::Desktop, {good, overwrite, c.bad}, &key, &value), c.expected);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(value, c.value);
    HKEY opened = nullptr;
    // Neither the new key nor the overwritten value from the first two entries survives a batch
    // that fails.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Existing\\New", 0, KEY_READ, &opened), code(ERROR_FILE_NOT_FOUND));
    std::string text;
    EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Existing", "kept", text), kOk);
    EXPECT_EQ(text, "old");
  }
  // The same batch without the bad key is written whole; the handheld takes
  // UTF-8 names and counts their UTF-16 units.
  EXPECT_EQ(RegWriteKeys(Machine::Desktop, {good, overwrite}), kOk);
  std::string text;
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Existing\\New", "a", text), kOk);
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Existing", "kept", text), kOk);
  EXPECT_EQ(text, "new");
  std::string longName;
  // 255 two-byte characters, 510 bytes in all. The handheld counts UTF-16 units and takes the
  // name, and its path here starts with a backslash. The desktop refuses the same name.
  for (int i = 0; i < 255; ++i) longName += "\xC3\xA4";  // 255 characters, 510 bytes
  EXPECT_EQ(RegWriteKeys(Machine::Handheld, {{HKEY_LOCAL_MACHINE, "\\Software\\" + longName, {}}}), kOk);
  EXPECT_EQ(RegWriteKeys(Machine::Desktop, {{HKEY_LOCAL_MACHINE, "Software\\" + longName, {}}}),
            code(ERROR_INVALID_PARAMETER));
}

// A key written with `replace` holds exactly what the batch gives it (its
// former values and sub-keys gone, later keys of the batch written below
// it), in the one transaction; a key denied below it refuses the batch and
// leaves the former list whole. The observer sees each value before it is
// set, in the batch's order.
TEST_F(RegistryTest, WriteKeysReplacesAListKeyWholeOrNotAtAll) {
  // The text plus its terminating zero, as REG_SZ data is stored.
  const auto sz = [](const char* text) { return std::string(text, std::strlen(text) + 1); };
  // Map holds a, b and c and the sub-tree Old\Deep; Beside sits next to it and must not be
  // touched.
  ASSERT_EQ(RegWriteKeys(Machine::Desktop, {{HKEY_CURRENT_USER, "Map", {{"a", REG_SZ, sz("1")}, {"b", REG_SZ, sz("2")},
                                                                          {"c", REG_SZ, sz("3")}}},
                                            {HKEY_CURRENT_USER, "Map\\Old\\Deep", {{"d", REG_SZ, sz("deep")}}},
                                            {HKEY_CURRENT_USER, "Beside", {{"e", REG_SZ, sz("kept")}}}}),
            kOk);
  const regtest::Tree before = regtest::readTree<char>(HKEY_CURRENT_USER, std::string("Map"));

  std::vector<std::pair<size_t, size_t>> seen;
  // The fourth field, true, marks a key to be replaced. Map\New is written after Map's replacement
  // and must survive it.
  const std::vector<RegKeyWrite> replace = {
      {HKEY_CURRENT_USER, "Map", {{"c", REG_SZ, sz("three")}, {"x", REG_SZ, sz("new")}}, true},
      {HKEY_CURRENT_USER, "Map\\New", {{"z", REG_SZ, sz("below")}}},
      {HKEY_CURRENT_USER, "Fresh\\List", {{"f", REG_SZ, sz("first")}}, true},
  };
  // Refused: a key below the one replaced may not be deleted.
  ASSERT_EQ(SetRegistryAccessDenied(Machine::Desktop, HKEY_CURRENT_USER, "Map\\Old\\Deep", true), kOk);
  size_t key = 99, value = 99;
  EXPECT_EQ(RegWriteKeys(Machine::Desktop, replace, &key, &value), code(ERROR_ACCESS_DENIED));
  // The fault is reported at key 0, before any of its values, because Old\Deep below Map may not
  // be deleted.
  EXPECT_EQ(key, 0u);
  EXPECT_EQ(value, SIZE_MAX);
  // Map is exactly as before, and Fresh, from a later entry, was not created.
  EXPECT_EQ(regtest::readTree<char>(HKEY_CURRENT_USER, std::string("Map")), before);
  HKEY opened = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Fresh", 0, KEY_READ, &opened), code(ERROR_FILE_NOT_FOUND));

  ASSERT_EQ(SetRegistryAccessDenied(Machine::Desktop, HKEY_CURRENT_USER, "Map\\Old\\Deep", false), kOk);
  // The observer gets (key index, value index) before each value is set.
  ASSERT_EQ(RegWriteKeys(Machine::Desktop, replace, nullptr, nullptr,
                         [&](size_t k, size_t v) { seen.emplace_back(k, v); }),
            kOk);
  // Map's two values, then one value each for New and Fresh\List.
  EXPECT_EQ(seen, (std::vector<std::pair<size_t, size_t>>{{0, 0}, {0, 1}, {1, 0}, {2, 0}}));
  const regtest::Tree map = regtest::readTree<char>(HKEY_CURRENT_USER, std::string("Map"));
  std::vector<std::string> names;
  for (const auto& v : map.values) names.push_back(v.name);
  // a and b are gone; c is overwritten and keeps its place before the newly added x.
  EXPECT_EQ(names, (std::vector<std::string>{"c", "x"}));
  // Old went with the replacement; New, written later in the same batch, stays.
  ASSERT_EQ(map.keys.size(), 1u);
  EXPECT_EQ(map.keys[0].name, "New");
  std::string text;
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Map", "c", text), kOk);
  EXPECT_EQ(text, "three");
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Fresh\\List", "f", text), kOk);
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Beside", "e", text), kOk);
  EXPECT_EQ(text, "kept");

  // An empty list replaces a full one: the key stays, empty.
  ASSERT_EQ(RegWriteKeys(Machine::Desktop, {{HKEY_CURRENT_USER, "Map", {}, true}}), kOk);
  // Map still opens but holds nothing.
  const regtest::Tree emptied = regtest::readTree<char>(HKEY_CURRENT_USER, std::string("Map"));
  EXPECT_TRUE(emptied.values.empty());
  EXPECT_TRUE(emptied.keys.empty());
}

// Writes a file with the first schema straight through SQLite and then opens it through the
// registry calls.
TEST_F(RegistryTest, FirstSchemaFileIsBroughtUpToDate) {
  // A registry file as the first version wrote it.
  ASSERT_EQ(::mkdir(m_desktop.c_str(), 0700), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((m_desktop + "/registry.db").c_str(), &db), SQLITE_OK);
  // Enough of the collation for these ASCII names.
  sqlite3_create_collation(db, "KVNOCASE", SQLITE_UTF8, nullptr, [](void*, int n1, const void* a, int n2, const void* b) {
    const int n = std::min(n1, n2);
    const int c = sqlite3_strnicmp(static_cast<const char*>(a), static_cast<const char*>(b), n);
    return c != 0 ? c : n1 - n2;
  });
  // An empty AUTOINCREMENT table hands out ids from 1, so the roots are 1 to 5 and
  // HKEY_CURRENT_USER is 2. Old becomes 6, with One (7) and Two (8) below it and the value v also
  // at 6. Its bytes 2a 00 00 00 are read below as 42.
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode=WAL;"
                         "CREATE TABLE reg_key(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
                         " name TEXT NOT NULL COLLATE KVNOCASE, written INTEGER NOT NULL DEFAULT 0, UNIQUE(parent, name));"
                         "CREATE TABLE reg_value(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
                         " name TEXT NOT NULL COLLATE KVNOCASE, type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, name));"
                         "CREATE TABLE reg_denied(root INTEGER NOT NULL, path TEXT NOT NULL COLLATE KVNOCASE,"
                         " PRIMARY KEY(root, path));"
                         "INSERT INTO reg_key(parent, name) VALUES (0, 'HKEY_CLASSES_ROOT'),"
                         " (0, 'HKEY_CURRENT_USER'), (0, 'HKEY_LOCAL_MACHINE'), (0, 'HKEY_USERS'),"
                         " (0, 'HKEY_CURRENT_CONFIG');"
                         "INSERT INTO reg_key(parent, name) VALUES (2, 'Old'), (6, 'One'), (6, 'Two');"
                         "INSERT INTO reg_value(key, name, type, data) VALUES (6, 'v', 4, x'2a000000');"
                         "PRAGMA user_version=1;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  DWORD value = 0;
  // The first call opens the file and so brings it to the current schema.
  ASSERT_EQ(RegGetDword(HKEY_CURRENT_USER, "Old", "v", value), kOk);
  EXPECT_EQ(value, 42u);
  // Opening "old" finds Old, since the name is matched without case.
  HKEY key = openKey("old");
  EXPECT_EQ(listKeys(key), (std::vector<std::string>{"One", "Two"}));
  // Deleting after the upgrade and listing again shows the removal counting works on a converted
  // file.
  ASSERT_EQ(RegDeleteKey(key, "One"), kOk);
  EXPECT_EQ(listKeys(key), (std::vector<std::string>{"Two"}));
  RegCloseKey(key);

  ASSERT_EQ(sqlite3_open((m_desktop + "/registry.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // user_version now reads 2, so the file was rewritten, not just read.
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 2);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

}  // namespace
