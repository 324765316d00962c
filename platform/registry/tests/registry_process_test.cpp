// The registry shared by several processes: one writes, another reads; two
// write at once; a key deleted or denied by another process.

#include "platform/registry.h"

#include <sqlite3.h>

#include <cstring>

#include "registry_fixture.h"

namespace {

using namespace platform;
using regtest::Child;
using regtest::RegistryTest;

TEST_F(RegistryTest, ValuesWrittenByOneProcessAreReadByAnother) {
  // Another process writes; this one reads.
  auto r = run({"--desktop", m_desktop, "add", "HKCU\\Software\\Shared", "/v", "FromChild", "/t", "REG_DWORD", "/d",
                "0x2a"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  DWORD value = 0;
  EXPECT_EQ(RegGetDword(HKEY_CURRENT_USER, "Software\\Shared", "FromChild", value), 0);
  EXPECT_EQ(value, 42u);

  // This process writes; another reads, on the handheld too.
  ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, "Software\\Shared", "FromParent", "desk text"), 0);
  ASSERT_EQ(RegSetString(HKEY_LOCAL_MACHINE, u"Ident", u"Name", u"hand text"), 0);
  r = run({"--desktop", m_desktop, "query", "HKEY_CURRENT_USER\\Software\\Shared"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("    FromChild    REG_DWORD    0x2a\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    FromParent    REG_SZ    desk text\n"), std::string::npos) << r.out;
  r = run({"--device", m_device, "query", "HKLM\\Ident", "/v", "name"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "HKEY_LOCAL_MACHINE\\Ident\n    Name    REG_SZ    hand text\n");
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kCount = 150;
  const std::string writer = regtest::binDir() + "/registry_test_writer";
  Child first(m_dir, {writer, "desktop", "Software\\Busy", "first", std::to_string(kCount)});
  Child second(m_dir, {writer, "desktop", "Software\\Busy", "second", std::to_string(kCount)});
  // This process reads and writes alongside them.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(RegSetDword(HKEY_CURRENT_USER, "Software\\Busy", "parent", i), 0);
  const auto a = first.wait();
  const auto b = second.wait();
  ASSERT_EQ(a.exitCode, 0) << a.err;
  ASSERT_EQ(b.exitCode, 0) << b.err;

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Busy", 0, KEY_READ, &key), 0);
  DWORD subKeys = 0, values = 0;
  ASSERT_EQ(RegQueryInfoKey(key, &subKeys, nullptr, &values, nullptr, nullptr), 0);
  EXPECT_EQ(values, 2u * kCount + 1);
  for (const char* prefix : {"first", "second"}) {
    for (int i = 0; i < kCount; ++i) {
      DWORD value = 0xFFFFFFFF, size = sizeof(value);
      const std::string name = prefix + std::to_string(i);
      ASSERT_EQ(RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), 0) << name;
      EXPECT_EQ(value, static_cast<DWORD>(i)) << name;
    }
  }
  RegCloseKey(key);
}

// A process killed in the middle of replacing a list (after it emptied the
// key and set some of the new values, before its commit) leaves the list
// as it was, whole; one that is not killed leaves the new list whole.
TEST_F(RegistryTest, AWriterKilledWhileItReplacesAListLeavesTheFormerListWhole) {
  const std::string writer = regtest::binDir() + "/registry_test_writer";
  auto names = [] {
    std::vector<std::string> list;
    for (const auto& value : regtest::readTree<char>(HKEY_CURRENT_USER, std::string("Software\\List")).values) {
      list.push_back(value.name);
    }
    return list;
  };
  auto r = Child(m_dir, {writer, "replace", "Software\\List", "old", "5", "-1"}).wait();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> former = {"old0", "old1", "old2", "old3", "old4"};
  ASSERT_EQ(names(), former);
  for (const char* at : {"0", "3", "38"}) {
    SCOPED_TRACE(at);
    r = Child(m_dir, {writer, "replace", "Software\\List", "new", "39", at}).wait();
    EXPECT_EQ(r.exitCode, -1) << "not killed: " << r.err;
    EXPECT_EQ(names(), former);
  }
  r = Child(m_dir, {writer, "replace", "Software\\List", "new", "39", "-1"}).wait();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> now = names();
  ASSERT_EQ(now.size(), 39u);
  EXPECT_EQ(now.front(), "new0");
  EXPECT_EQ(now.back(), "new38");
}

TEST_F(RegistryTest, KeyDeletedOrDeniedByAnotherProcess) {
  HKEY held = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Target", 0, nullptr, 0, 0, nullptr, &held, nullptr), 0);
  ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, u"Software\\Other", u"v", u"x"), 0);

  auto r = run({"--device", m_device, "deny", "HKCU\\Software\\Other"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(RegSetString(HKEY_CURRENT_USER, u"Software\\Other", u"v", u"y"), static_cast<LONG>(ERROR_ACCESS_DENIED));
  r = run({"--device", m_device, "delete", "HKCU\\Software\\Other", "/v", "v"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Access is denied"), std::string::npos) << r.err;
  r = run({"--device", m_device, "allow", "HKCU\\Software\\Other"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(RegSetString(HKEY_CURRENT_USER, u"Software\\Other", u"v", u"y"), 0);

  r = run({"--device", m_device, "delete", "HKCU\\Software\\Target"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const BYTE data[1] = {1};
  EXPECT_EQ(RegSetValueEx(held, u"v", 0, REG_BINARY, data, 1), static_cast<LONG>(ERROR_KEY_DELETED));
  EXPECT_EQ(RegCloseKey(held), 0);
}

// A registry whose name indexes an earlier build made: its comparison kept
// Armenian small and capital letters apart, so one key could hold both "աբ"
// and "ԱԲ". Opened now, the names are indexed by the present comparison;
// equal names keep the first by creation order and the later ones get a
// number, so every key and value is still there and can be opened.
TEST_F(RegistryTest, NamesIndexedByEarlierCaseDataAreIndexedAgainAndKeptApart) {
  auto r = run({"--desktop", m_desktop, "add", "HKCU\\Soft", "/v", "x", "/d", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((m_desktop + "/registry.db").c_str(), &db), SQLITE_OK);
    // The earlier comparison, as far as these names go: byte by byte.
    const auto bytewise = [](void*, int na, const void* a, int nb, const void* b) {
      const int c = std::memcmp(a, b, static_cast<size_t>(std::min(na, nb)));
      return c != 0 ? c : na - nb;
    };
    ASSERT_EQ(sqlite3_create_collation(db, "KVNOCASE", SQLITE_UTF8, nullptr, bytewise), SQLITE_OK);
    const char* const kSql =
        "INSERT INTO reg_key(parent, name) SELECT id, 'աբ' FROM reg_key WHERE name = 'Soft';"
        "INSERT INTO reg_key(parent, name) SELECT id, 'ԱԲ' FROM reg_key WHERE name = 'Soft';"
        "INSERT INTO reg_key(parent, name) SELECT id, 'ԱԲ (2)' FROM reg_key WHERE name = 'Soft';"
        "INSERT INTO reg_value(key, name, type, data) SELECT id, 'ա', 1, x'6100' FROM reg_key WHERE name = 'Soft';"
        "INSERT INTO reg_value(key, name, type, data) SELECT id, 'Ա', 1, x'6200' FROM reg_key WHERE name = 'Soft';"
        "DELETE FROM reg_collation;";
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, kSql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_close(db);
  }

  const regtest::Tree tree = regtest::readTree<char>(HKEY_CURRENT_USER, std::string("Soft"));
  std::vector<std::string> keys;
  for (const auto& key : tree.keys) keys.push_back(key.name);
  EXPECT_EQ(keys, (std::vector<std::string>{"աբ", "ԱԲ (3)", "ԱԲ (2)"}));
  std::vector<std::string> values;
  for (const auto& value : tree.values) values.push_back(value.name);
  EXPECT_EQ(values, (std::vector<std::string>{"x", "ա", "Ա (2)"}));
  // Either case opens the first one; the numbered ones open by their names.
  std::string text;
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Soft", "Ա", text), 0);
  EXPECT_EQ(text, "a");
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Soft", "ա (2)", text), 0);
  EXPECT_EQ(text, "b");
  HKEY key = nullptr;
  for (const char* name : {"Soft\\ԱԲ", "Soft\\աբ (3)", "Soft\\ԱԲ (2)"}) {
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, std::string(name), 0, KEY_READ, &key), 0) << name;
    RegCloseKey(key);
  }
  // A new name that equals one of them is that one.
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, std::string_view("Soft\\աբ (3)"), 0, static_cast<const char*>(nullptr),
                           0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            0);
  RegCloseKey(key);
  EXPECT_EQ(regtest::readTree<char>(HKEY_CURRENT_USER, std::string("Soft")).keys.size(), 3u);
}

}  // namespace
