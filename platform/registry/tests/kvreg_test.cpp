// kvreg run as a child process: export and import, add, delete and its errors.

#include <algorithm>

#include "platform/registry.h"

#include "registry_fixture.h"

namespace {

using namespace platform;
using regtest::RegistryTest;
using regtest::Tree;

// One value for `populate` to write: the name, the type number passed to RegSetValueEx as it
// stands, and the exact bytes, so the export has to carry each one through unchanged.
struct Sample {
  const char* name;
  DWORD type;
  std::string data;
};

// Every type, in readable and in odd forms; strings in the machine's encoding.
std::vector<Sample> samples(Machine machine) {
  // Encodes text the way each machine stores it: UTF-8 plus one zero byte on the desktop, UTF-16LE
  // plus a two-byte zero on the handheld. For example u"a" gives "a\0" on the desktop and
  // "a\0\0\0" on the handheld.
  auto text = [&](std::u16string_view s) {
    std::string out;
    if (machine == Machine::Desktop) {
      out = Utf16ToUtf8(s);
      out.push_back('\0');
    } else {
      // Low byte first, then high byte, giving little-endian UTF-16 from each code unit.
      for (char16_t c : s) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
      out += std::string(2, '\0');
    }
    return out;
  };
  // "Unterminated", "Inner zero" and "Dword short" hold bytes that do not fit their type's
  // readable form, so the export must fall back to hex for them. "Multi" ends with text(u"") to
  // give the multi-string its closing empty string.
  return {
      {"", REG_SZ, text(u"the default")},
      {"Text \"quoted\" \\ back", REG_SZ, text(u"line\nbreak \"q\" \\ tab\t ünï €")},
      {"Empty text", REG_SZ, text(u"")},
      {"Unterminated", REG_SZ, "raw"},
      {"Inner zero", REG_SZ, text(u"a") + text(u"b")},
      {"Expand", REG_EXPAND_SZ, text(u"%TEMP%\\dir")},
      {"Multi", REG_MULTI_SZ, text(u"one") + text(u"two") + text(u"")},
      {"Multi empty", REG_MULTI_SZ, text(u"")},
      {"Dword", REG_DWORD, std::string("\x0a\x00\x00\x80", 4)},
      {"Dword short", REG_DWORD, "\x01\x02"},
      {"BigEndian", REG_DWORD_BIG_ENDIAN, std::string("\x00\x01\x02\x03", 4)},
      {"Qword", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\xff", 8)},
      {"Binary", REG_BINARY, std::string("\x00\xff\x10", 3)},
      {"Binary empty", REG_BINARY, ""},
      {"None", REG_NONE, ""},
      {"Link", REG_LINK, std::string("\x41\x00\x42\x00", 4)},
      {"Own type", 0x12345678, "\x01"},
  };
}

// Writes the same tree through the narrow API (Char = char, desktop) or the UTF-16 API (Char =
// char16_t, handheld). `in` turns the UTF-8 literals into whichever string type the overloads
// take.
template <typename Char>
void populate(Machine machine) {
  using Text = std::basic_string<Char>;
  auto in = [](const std::string& s) {
    if constexpr (std::is_same_v<Char, char>) {
      return s;
    } else {
      return Utf8ToUtf16(s);
    }
  };
  HKEY key = nullptr;
  // Values is created first, so it is sub-key 0 of Export in creation order, which the round-trip
  // test relies on.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, in("Software\\Export\\Values"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr),
            0);
  // Each sample is written with its exact size, including zero-size data for "Binary empty" and
  // "None".
  for (const Sample& s : samples(machine)) {
    ASSERT_EQ(RegSetValueEx(key, in(s.name), 0, s.type, reinterpret_cast<const BYTE*>(s.data.data()),
                            static_cast<DWORD>(s.data.size())),
              0)
        << s.name;
  }
  RegCloseKey(key);
  // Export ends with four sub-keys in the order Values, Zebra, Äpfel [x], Alpha, which is not name
  // order. Zebra\Empty holds no values but must still appear in the export. "Äpfel [x]" brings a
  // non-ASCII name and brackets into a section header.
  for (const char* path : {"Software\\Export\\Zebra\\Empty", "Software\\Export\\Äpfel [x]", "Software\\Export\\Alpha"}) {
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, in(path), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    RegCloseKey(key);
  }
  // An empty Text() name sets Alpha's default value.
  ASSERT_EQ(RegSetDword(HKEY_CURRENT_USER, in("Software\\Export\\Alpha"), Text(), 7), 0);
}

class KvregRoundTrip : public RegistryTest, public ::testing::WithParamInterface<Machine> {};

// The machine parameter decides which API writes the tree, which tool option is passed and which
// directory is read back.
TEST_P(KvregRoundTrip, ExportThenImportIntoEmptyMachineGivesBackEveryValue) {
  const Machine machine = GetParam();
  const bool desktop = machine == Machine::Desktop;
  if (desktop) {
    populate<char>(machine);
  } else {
    populate<char16_t>(machine);
  }
  const std::string option = desktop ? "--desktop" : "--device";
  const std::string file = m_dir + "/export.txt";
  // The path is given as "software" while the key was created as "Software"; names match without
  // regard to case.
  auto r = run({option, desktop ? m_desktop : m_device, "export", "HKCU\\software\\Export", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  // `empty` names a directory that has no registry yet, so the import alone fills it.
  const std::string empty = m_dir + "/empty";
  r = run({option, empty, "import", file});
  ASSERT_EQ(r.exitCode, 0) << r.err << regtest::readFile(file);

  // Points the machine's environment variable at `dir` before reading. The original and the copy
  // are read one after the other, each under its own setting.
  auto tree = [&](const std::string& dir) {
    ::setenv(desktop ? "KESTROVANE_HOME" : "KESTROVANE_DEVICE", dir.c_str(), 1);
    return desktop ? regtest::readTree<char>(HKEY_CURRENT_USER, "Software")
                   : regtest::readTree<char16_t>(HKEY_CURRENT_USER, u"Software");
  };
  const Tree original = tree(desktop ? m_desktop : m_device);
  const Tree copy = tree(empty);
  // Software holds only Export, and Export holds the four keys from `populate`. The first of them,
  // Values, holds every sample.
  ASSERT_EQ(original.keys.size(), 1u);
  EXPECT_EQ(original.keys[0].keys.size(), 4u);
  EXPECT_EQ(original.keys[0].keys[0].values.size(), samples(machine).size());
  // The whole trees are compared, names, types and bytes alike, so a value lost or changed on the
  // way fails here.
  EXPECT_TRUE(copy == original) << regtest::readFile(file);

  // The readable forms where the bytes allow them, hex where they do not.
  const std::string text = regtest::readFile(file);
  // Newline and tab appear as \x0a and \x09, quotes and backslashes are escaped, and non-ASCII
  // passes through. The Dword bytes 0a 00 00 80, read little-endian, give 8000000a, and the Qword
  // prints its bytes reversed. The two-byte dword and the type 0x12345678 print as hex(type).
  for (const char* line : {"[HKEY_CURRENT_USER\\Software\\Export\\Values]\n", "\n@=\"the default\"\n",
                           "\n\"Text \\\"quoted\\\" \\\\ back\"=\"line\\x0abreak \\\"q\\\" \\\\ tab\\x09 ünï €\"\n",
                           "\n\"Expand\"=expand:\"%TEMP%\\\\dir\"\n", "\n\"Multi\"=multi:\"one\",\"two\"\n",
                           "\n\"Dword\"=dword:8000000a\n", "\n\"BigEndian\"=dword-be:00010203\n",
                           "\n\"Qword\"=qword:ff07060504030201\n", "\n\"Binary\"=hex:00,ff,10\n",
                           "\n\"Binary empty\"=hex:\n", "\n\"Dword short\"=hex(4):01,02\n",
                           "\n\"Own type\"=hex(12345678):01\n", "[HKEY_CURRENT_USER\\Software\\Export\\Zebra\\Empty]\n"}) {
    // Each expected line except the section headers starts with "\n", so the match has to begin at
    // the start of a line.
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n---\n" << text;
  }
}

// The name function gives each instance a readable suffix instead of a number.
INSTANTIATE_TEST_SUITE_P(Machines, KvregRoundTrip, ::testing::Values(Machine::Desktop, Machine::Handheld),
                         [](const auto& info) { return info.param == Machine::Desktop ? "Desktop" : "Handheld"; });

TEST_F(RegistryTest, KvregAddStoresEachTypesBytes) {
  // Each case is the /t and /d text given to kvreg and the type and bytes that must end up stored.
  // "a\\0bc" hands the tool a literal backslash-zero, which becomes the separator of the
  // multi-string. Dword takes hex (0x10) and decimal up to 4294967295. Big-endian 1 is stored as
  // 00 00 00 01, and the qword's bytes are stored lowest first.
  const struct {
    const char* type;
    const char* data;
    DWORD storedType;
    std::string bytes;
  } cases[] = {
      {"REG_SZ", "tëxt", REG_SZ, std::string("t\xC3\xABxt\0", 6)},
      {"REG_EXPAND_SZ", "%A%", REG_EXPAND_SZ, std::string("%A%\0", 4)},
      {"REG_MULTI_SZ", "a\\0bc", REG_MULTI_SZ, std::string("a\0bc\0\0", 6)},
      {"REG_DWORD", "0x10", REG_DWORD, std::string("\x10\0\0\0", 4)},
      {"REG_DWORD", "4294967295", REG_DWORD, "\xff\xff\xff\xff"},
      {"REG_DWORD_BIG_ENDIAN", "1", REG_DWORD_BIG_ENDIAN, std::string("\0\0\0\x01", 4)},
      {"REG_QWORD", "0x0102030405060708", REG_QWORD, "\x08\x07\x06\x05\x04\x03\x02\x01"},
      {"REG_BINARY", "01,ff,00", REG_BINARY, std::string("\x01\xff\x00", 3)},
      {"REG_NONE", "", REG_NONE, ""},
  };
  // Each case writes its own value, v0, v1, ..., so a later case cannot hide an earlier one.
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "v" + std::to_string(n++);
    // No machine option is given here; the read-back goes through the char overloads under
    // HKLM\Types.
    auto r = run({"add", "HKLM\\Types", "/v", name, "/t", c.type, "/d", c.data});
    ASSERT_EQ(r.exitCode, 0) << c.type << " " << r.err;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Types", 0, KEY_READ, &key), 0);
    // 32 bytes cover every case in the table.
    BYTE data[32];
    DWORD type = 0, size = sizeof(data);
    ASSERT_EQ(RegQueryValueEx(key, name, nullptr, &type, data, &size), 0) << c.type;
    RegCloseKey(key);
    EXPECT_EQ(type, c.storedType) << c.type;
    // `size` as returned decides the compared length, so the number of terminating zeros is
    // checked too.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), c.bytes) << c.type << " " << c.data;
  }
  // The handheld stores the same text as UTF-16LE.
  auto r = run({"--device", m_device, "add", "HKCU\\T", "/ve", "/d", "hé"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The /ve write above set the handheld key's default value; reading it through the UTF-16
  // overload with an empty name gets "hé" back.
  std::u16string text;
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, u"T", u"", text), 0);
  EXPECT_EQ(text, u"hé");
}

// Deletes a value, then a whole key with a sub-tree two levels deep below it.
TEST_F(RegistryTest, KvregDeleteRemovesValuesAndWholeTrees) {
  ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, "Gone\\Deep\\Er", "v", "x"), 0);
  ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, "Gone", "keep", "x"), 0);
  ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, "Gone", "drop", "x"), 0);
  // "DROP" removes "drop", since value names match without regard to case.
  auto r = run({"delete", "HKCU\\Gone", "/v", "DROP"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string text;
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Gone", "drop", text), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Gone", "keep", text), 0);
  r = run({"delete", "HKCU\\Gone"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  HKEY key = nullptr;
  // Opening Gone fails, so the key went along with Deep\Er below it.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Gone", 0, KEY_READ, &key), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

// Exit code 2 marks a usage error and must come with the usage text; 1 marks a failure while
// running. 4294967296, one past the 32-bit maximum, is refused as "not a number" just like "12x".
TEST_F(RegistryTest, KvregRefusesBadInputWithoutWriting) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } cases[] = {
      {{}, 2, "no command given"},
      {{"frobnicate"}, 2, "unknown command"},
      {{"query", "HKXX\\Soft"}, 2, "does not begin with a root key"},
      {{"add", "HKCU\\K", "/v", "n", "/t", "REG_DWORD", "/d", "12x"}, 2, "is not a number"},
      {{"add", "HKCU\\K", "/v", "n", "/t", "REG_DWORD", "/d", "4294967296"}, 2, "is not a number"},
      {{"add", "HKCU\\K", "/v", "n", "/t", "REG_BINARY", "/d", "abc"}, 2, "two hexadecimal digits"},
      {{"add", "HKCU\\K", "/v", "n", "/t", "REG_WHAT"}, 2, "unknown type"},
      {{"delete", "HKCU"}, 2, "does not delete a whole root key"},
      {{"query", "HKCU\\Missing"}, 1, "The system cannot find the file specified."},
      {{"import", "/nonexistent/file"}, 1, "cannot read"},
  };
  for (const auto& c : cases) {
    const auto r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << (c.args.empty() ? "" : c.args[0]) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (c.exitCode == 2) {
      EXPECT_NE(r.err.find("usage: kvreg"), std::string::npos);
    }
  }
  HKEY key = nullptr;
  // Each add case targets HKCU\K, and none of them may have created it.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "K", 0, KEY_READ, &key), static_cast<LONG>(ERROR_FILE_NOT_FOUND));

  // A broken file is refused whole, naming the line; nothing of it is written.
  const struct {
    const char* text;
    const char* message;
  } files[] = {
      {"[HKEY_CURRENT_USER\\Fine]\n", "line 1: the file does not begin with"},
      {"Kestrovane Registry Export 1\n[HKEY_CURRENT_USER\\Fine]\n\"a\"=dword:1\n", "line 3: dword:"},
      {"Kestrovane Registry Export 1\n[HKEY_CURRENT_USER\\Fine]\n\"a\"=\"open\n", "line 3: the quoted text"},
      {"Kestrovane Registry Export 1\n[HKEY_CURRENT_USER\\Fine]\n\"a\"=hex:1,2\n", "line 3: hex:"},
      {"Kestrovane Registry Export 1\n\"a\"=\"x\"\n", "line 2: a value comes before"},
      {"Kestrovane Registry Export 1\n[HKEY_NOWHERE\\X]\n", "line 2: unknown root"},
      {"Kestrovane Registry Export 1\n[HKEY_CURRENT_USER\\Fine]\n\"a\"=\"x\" trailing\n", "line 3: unexpected"},
  };
  const std::string file = m_dir + "/bad.txt";
  for (const auto& f : files) {
    regtest::writeFile(file, f.text);
    const auto r = run({"import", file});
    EXPECT_EQ(r.exitCode, 1) << f.text;
    EXPECT_NE(r.err.find(f.message), std::string::npos) << r.err;
  }
  // Fine never appears, not even from files whose section header came before the bad line.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Fine", 0, KEY_READ, &key), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryTest, KvregImportWritesTheWholeFileOrNothing) {
  ASSERT_EQ(SetRegistryAccessDenied(Machine::Desktop, HKEY_CURRENT_USER, "Locked", true), 0);
  const std::string good =
      "Kestrovane Registry Export 1\n"
      "[HKEY_CURRENT_USER\\First]\n"
      "\"a\"=dword:00000001\n"
      "[HKEY_CURRENT_USER\\Second]\n"
      "\"b\"=\"text\"\n";
  // Each fault comes after sections that are fine; the first writes nothing.
  const struct {
    std::string tail;
    const char* message;
  } cases[] = {
      {"\"" + std::string(16384, 'v') + "\"=dword:00000002\n", "line 6: cannot set"},
      {"\"zero\\x00inside\"=dword:00000002\n", "line 6: cannot set"},
      {"[HKEY_CURRENT_USER\\Third\\" + std::string(256, 'k') + "]\n", "line 6: cannot create"},
      {"[HKEY_CURRENT_USER\\Third\\\\Doubled]\n", "line 6: cannot create"},
      {"[HKEY_CURRENT_USER\\Locked\\Below]\n\"c\"=dword:00000003\n", "line 6: cannot create"},
  };
  const std::string file = m_dir + "/import.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    regtest::writeFile(file, good + c.tail);
    const auto r = run({"import", file});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was imported"), std::string::npos) << r.err;
    // Exactly one line on standard error, so the fault is not reported more than once.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    HKEY key = nullptr;
    // First is absent, so the sections before the fault were not kept either.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "First", 0, KEY_READ, &key), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  }
  // Without the bad tail the same sections import, which shows the refusals came from the tails
  // alone.
  regtest::writeFile(file, good);
  const auto r = run({"import", file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string text;
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Second", "b", text), 0);
  EXPECT_EQ(text, "text");
}

// Help exits 0, goes to standard output only, and is honoured even after a command and its
// arguments.
TEST_F(RegistryTest, KvregHelpGoesToStandardOutput) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"query", "HKCU", "--help"}}) {
    const auto r = run(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("usage: kvreg", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
