/*
 * Exercises the registry inside one process through its public calls, each test starting on the
 * empty desktop and handheld registries that the fixture sets up. The tests cover creating and
 * opening keys by path, keeping a value's exact type and bytes, buffer sizing, and
 * case-insensitive names that keep their first spelling. They also cover enumeration in creation
 * order, key information, deleting keys and trees, handles left on deleted keys, access rights,
 * denied keys, and the handheld's UTF-16 calls. The helpers below wrap the desktop (char)
 * overloads so that tests can pass std::string names and data.
 */
#include "platform/registry.h"

#include <sys/stat.h>

#include <cstring>

#include "registry_fixture.h"

namespace {

using namespace platform;
using regtest::bytes;
using regtest::RegistryTest;

constexpr LONG kOk = 0;
// ERROR_ constants are converted to LONG, the calls' return type, so that EXPECT_EQ compares like
// with like.
LONG code(uint32_t e) { return static_cast<LONG>(e); }

// A failed create records a test failure but still returns the handle variable, so the test
// carries on. disposition may be left null when the caller does not care whether the key was new.
HKEY create(HKEY parent, const std::string& path, DWORD* disposition = nullptr, REGSAM sam = KEY_ALL_ACCESS) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyEx(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &key, disposition), kOk)
      << path;
  return key;
}

LONG openKey(HKEY parent, const std::string& path, REGSAM sam, HKEY* key) {
  return RegOpenKeyEx(parent, path, 0, sam, key);
}

LONG set(HKEY key, const std::string& name, DWORD type, std::string_view data) {
  // The length comes from the view, so embedded NULs are stored and no terminator is added.
  return RegSetValueEx(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
}

// length goes in as the buffer size and comes back as the name's length without its terminator. An
// error yields an empty string, so callers that need to tell a failure from a name pass result.
std::string enumKeyName(HKEY key, DWORD index, LONG* result = nullptr) {
  char name[REG_MAX_KEY_NAME + 1];
  DWORD length = sizeof(name);
  const LONG e = RegEnumKeyEx(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
  if (result) *result = e;
  return e == kOk ? std::string(name, length) : std::string();
}

// Enumerates until ERROR_NO_MORE_ITEMS. Any other error is recorded and also ends the loop, so it
// cannot spin. The 64-character buffer covers every value name these tests use.
std::vector<std::string> valueNames(HKEY key) {
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[64];
    DWORD length = sizeof(name);
    const LONG e = RegEnumValue(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (e == code(ERROR_NO_MORE_ITEMS)) break;
    EXPECT_EQ(e, kOk);
    if (e != kOk) break;
    names.emplace_back(name, length);
  }
  return names;
}

TEST_F(RegistryTest, CreateMakesIntermediateKeysAndReportsDisposition) {
  DWORD disposition = 0;
  // One call creates Software, Vendor and Product, and the disposition describes the last of them.
  HKEY key = create(HKEY_CURRENT_USER, "Software\\Vendor\\Product", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(RegCloseKey(key), kOk);

  HKEY mid = nullptr;
  // KEY_CREATE_SUB_KEY is asked for because mid is later the parent passed to create().
  ASSERT_EQ(openKey(HKEY_CURRENT_USER, "Software\\Vendor", KEY_READ | KEY_CREATE_SUB_KEY, &mid), kOk);
  EXPECT_EQ(enumKeyName(mid, 0), "Product");

  // Existing keys open again under any case, and a trailing backslash is fine.
  HKEY again = create(HKEY_CURRENT_USER, "SOFTWARE\\vendor\\PRODUCT\\", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // A relative path from an open handle passes through the existing Product and makes a new key
  // below it.
  HKEY child = create(mid, "Product\\Deeper", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  for (HKEY k : {mid, again, child}) EXPECT_EQ(RegCloseKey(k), kOk);

  // Closing twice, or a handle that was never open, is refused.
  EXPECT_EQ(RegCloseKey(mid), code(ERROR_INVALID_HANDLE));
  // A predefined root is not an opened handle, so closing it is accepted.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), kOk);

  // Roots are separate trees.
  HKEY other = nullptr;
  EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, "Software\\Vendor", KEY_READ, &other), code(ERROR_FILE_NOT_FOUND));
  // A failed open leaves the out handle null.
  EXPECT_EQ(other, nullptr);
}

TEST_F(RegistryTest, BadPathsAndHandlesAreRefused) {
  const struct {
    const char* path;
    LONG expected;
  } cases[] = {
      {"\\Leading", code(ERROR_BAD_PATHNAME)},
      {"Doubled\\\\Name", code(ERROR_BAD_PATHNAME)},
      {"Missing\\Key", code(ERROR_FILE_NOT_FOUND)},
  };
  // Each bad path fails the same way on open and on create. A missing key fails only to open,
  // because create makes it.
  for (const auto& c : cases) {
    HKEY key = nullptr;
    EXPECT_EQ(openKey(HKEY_CURRENT_USER, c.path, KEY_READ, &key), c.expected) << c.path;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, c.path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              c.expected == code(ERROR_FILE_NOT_FOUND) ? kOk : c.expected)
        << c.path;
    if (key) RegCloseKey(key);
  }
  HKEY key = nullptr;
  // A 255-character component is accepted and simply absent. 256 characters is rejected as a
  // parameter error, and so is an embedded NUL.
  EXPECT_EQ(openKey(HKEY_CURRENT_USER, std::string(255, 'k'), KEY_READ, &key), code(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(openKey(HKEY_CURRENT_USER, std::string(256, 'k'), KEY_READ, &key), code(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(openKey(HKEY_CURRENT_USER, std::string("nul\0in", 6), KEY_READ, &key), code(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "", 1, KEY_READ, &key), code(ERROR_INVALID_PARAMETER));
  // A made-up handle value that is neither a root nor an opened key.
  HKEY bogus = reinterpret_cast<HKEY>(uintptr_t{0x80000004});
  EXPECT_EQ(openKey(bogus, "x", KEY_READ, &key), code(ERROR_INVALID_HANDLE));
  EXPECT_EQ(set(reinterpret_cast<HKEY>(uintptr_t{0x1234}), "v", REG_SZ, "x"), code(ERROR_INVALID_HANDLE));
}

// Each case is written and read back unchanged. String types get no terminator added or removed, a
// three-byte REG_DWORD stays three bytes, and an unknown type number is kept as given. The empty
// name is the key's default value.
TEST_F(RegistryTest, ValuesKeepTypeAndBytesExactly) {
  const struct {
    const char* name;
    DWORD type;
    std::string data;
  } cases[] = {
      {"", REG_SZ, std::string("default\0", 8)},
      {"Text", REG_SZ, std::string("h\xC3\xA9llo\0", 7)},
      {"Unterminated", REG_SZ, "no terminator"},
      {"Expand", REG_EXPAND_SZ, std::string("%TEMP%\\x\0", 9)},
      {"Multi", REG_MULTI_SZ, std::string("a\0bc\0\0", 6)},
      {"Binary", REG_BINARY, std::string("\x00\xff\x00\x10", 4)},
      {"Empty", REG_BINARY, ""},
      {"Dword", REG_DWORD, "\x0a\x00\x00\x00"},
      {"ShortDword", REG_DWORD, "\x01\x02\x03"},
      {"BigEndian", REG_DWORD_BIG_ENDIAN, std::string("\x00\x00\x00\x0a", 4)},
      {"Qword", REG_QWORD, std::string("\x01\x00\x00\x00\x00\x00\x00\x80", 8)},
      {"None", REG_NONE, "\x7f"},
      {"Link", REG_LINK, "L\0i\0"},
      {"OddType", 0xFFFFFFF0u, "x"},
  };
  HKEY key = create(HKEY_CURRENT_USER, "Values");
  for (const auto& c : cases) ASSERT_EQ(set(key, c.name, c.type, c.data), kOk) << c.name;
  ASSERT_EQ(RegCloseKey(key), kOk);

  // The key is reopened in lower case to show that key names match without case.
  ASSERT_EQ(openKey(HKEY_CURRENT_USER, "values", KEY_READ, &key), kOk);
  for (const auto& c : cases) {
    DWORD type = 0, size = 0;
    // A null data pointer asks only for the size.
    ASSERT_EQ(RegQueryValueEx(key, c.name, nullptr, &type, nullptr, &size), kOk) << c.name;
    EXPECT_EQ(size, c.data.size()) << c.name;
    // The buffer is four bytes larger than needed. After the resize, any 0xEE left in the compared
    // bytes would show that capacity came back as the buffer's size rather than the stored size.
    std::vector<BYTE> data(size + 4, 0xEE);
    DWORD capacity = static_cast<DWORD>(data.size());
    ASSERT_EQ(RegQueryValueEx(key, c.name, nullptr, &type, data.data(), &capacity), kOk);
    EXPECT_EQ(type, c.type) << c.name;
    data.resize(capacity);
    EXPECT_EQ(data, bytes(c.data)) << c.name;
  }
  RegCloseKey(key);
}

TEST_F(RegistryTest, QueryValueSizesItsBuffer) {
  HKEY key = create(HKEY_CURRENT_USER, "Sizes");
  ASSERT_EQ(set(key, "v", REG_BINARY, "123456"), kOk);

  BYTE buffer[8] = {};
  DWORD size = 5, type = 0;
  // Five bytes for a six-byte value fails with ERROR_MORE_DATA, but the call still reports the
  // needed size, 6, and the type.
  EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, &type, buffer, &size), code(ERROR_MORE_DATA));
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, REG_BINARY);
  size = 6;
  EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, nullptr, buffer, &size), kOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), "123456");
  // Only the type, or nothing at all, may be asked too.
  type = 0;
  EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, &type, nullptr, nullptr), kOk);
  EXPECT_EQ(type, REG_BINARY);
  // A data buffer with no size to go with it is refused.
  EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, nullptr, buffer, nullptr), code(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RegQueryValueEx(key, "absent", nullptr, nullptr, nullptr, &size), code(ERROR_FILE_NOT_FOUND));
  // A null data pointer with a non-zero length is refused on write as well.
  EXPECT_EQ(RegSetValueEx(key, "v", 0, REG_BINARY, nullptr, 3), code(ERROR_INVALID_PARAMETER));
  RegCloseKey(key);
}

TEST_F(RegistryTest, NamesMatchWithoutCaseAndKeepTheirFirstCase) {
  HKEY key = create(HKEY_CURRENT_USER, "Äpfel\\MixedCase");
  ASSERT_EQ(set(key, "ValName", REG_SZ, std::string("one\0", 4)), kOk);
  ASSERT_EQ(set(key, "Zweite", REG_SZ, std::string("x\0", 2)), kOk);
  // Overwriting under another case keeps the name's case and its place.
  ASSERT_EQ(set(key, "VALNAME", REG_DWORD, "\1\0\0\0"), kOk);
  // ValName keeps its first spelling and its place before Zweite, even though its type has become
  // REG_DWORD.
  EXPECT_EQ(valueNames(key), (std::vector<std::string>{"ValName", "Zweite"}));
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueEx(key, "valname", nullptr, &type, nullptr, nullptr), kOk);
  EXPECT_EQ(type, REG_DWORD);
  RegCloseKey(key);

  // Non-ASCII letters fold too (Ä / ä); the stored spelling is what enumerates.
  DWORD disposition = 0;
  // The lower-case ä in the path folds to the stored Ä.
  key = create(HKEY_CURRENT_USER, "äPFEL\\mixedcase", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);
  // Index 0 under the root is Äpfel because the registry started empty.
  EXPECT_EQ(enumKeyName(HKEY_CURRENT_USER, 0), "Äpfel");
}

TEST_F(RegistryTest, KeysAndValuesEnumerateInCreationOrder) {
  HKEY key = create(HKEY_CURRENT_USER, "Order");
  // The creation order b, a, C, aa is neither alphabetical nor grouped by case, so the order
  // checked below can only come from creation.
  for (const char* name : {"b", "a", "C", "aa"}) RegCloseKey(create(key, name));
  for (const char* name : {"zeta", "Alpha", "mid"}) ASSERT_EQ(set(key, name, REG_SZ, std::string("\0", 1)), kOk);

  std::vector<std::string> keys;
  LONG e = kOk;
  for (DWORD i = 0;; ++i) {
    const std::string name = enumKeyName(key, i, &e);
    if (e != kOk) break;
    keys.push_back(name);
  }
  // The loop must stop on ERROR_NO_MORE_ITEMS and not on some other error.
  EXPECT_EQ(e, code(ERROR_NO_MORE_ITEMS));
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "C", "aa"}));
  EXPECT_EQ(valueNames(key), (std::vector<std::string>{"zeta", "Alpha", "mid"}));

  // Deleting one moves the later ones up; a re-created value goes last.
  ASSERT_EQ(RegDeleteValue(key, "ZETA"), kOk);
  ASSERT_EQ(set(key, "zeta", REG_SZ, std::string("\0", 1)), kOk);
  EXPECT_EQ(valueNames(key), (std::vector<std::string>{"Alpha", "mid", "zeta"}));
  EXPECT_EQ(RegDeleteValue(key, "zeta-not"), code(ERROR_FILE_NOT_FOUND));

  // A name buffer one short of the terminator is too small.
  char name[4];
  DWORD length = 4;  // "zeta" needs 5
  // Index 2 is zeta, because re-creating it moved it to the end.
  EXPECT_EQ(RegEnumValue(key, 2, name, &length, nullptr, nullptr, nullptr, nullptr), code(ERROR_MORE_DATA));
  length = 2;  // "b" fits exactly with its terminator
  // The returned length, 1, leaves out the terminator.
  EXPECT_EQ(RegEnumKeyEx(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(length, 1u);
  length = 2;  // "aa" does not
  EXPECT_EQ(RegEnumKeyEx(key, 3, name, &length, nullptr, nullptr, nullptr, nullptr), code(ERROR_MORE_DATA));
  RegCloseKey(key);
}

TEST_F(RegistryTest, QueryInfoGivesCountsAndLongestSizesPerMachine) {
  HKEY key = create(HKEY_CURRENT_USER, "Info");
  // Every output starts at 9, so the zeros below show that each one was written.
  DWORD subKeys = 9, maxKey = 9, values = 9, maxName = 9, maxData = 9;
  ASSERT_EQ(RegQueryInfoKey(key, &subKeys, &maxKey, &values, &maxName, &maxData), kOk);
  EXPECT_EQ(std::vector<DWORD>({subKeys, maxKey, values, maxName, maxData}), std::vector<DWORD>({0, 0, 0, 0, 0}));

  RegCloseKey(create(key, "short"));
  RegCloseKey(create(key, "Grüße"));  // 5 characters, 7 UTF-8 bytes
  ASSERT_EQ(set(key, "n", REG_BINARY, "1234567890"), kOk);
  ASSERT_EQ(set(key, "longername", REG_SZ, std::string("ab\0", 3)), kOk);
  FILETIME written;
  ASSERT_EQ(RegQueryInfoKey(key, &subKeys, &maxKey, &values, &maxName, &maxData, &written), kOk);
  EXPECT_EQ(subKeys, 2u);
  EXPECT_EQ(maxKey, 7u);  // desktop names count bytes
  EXPECT_EQ(values, 2u);
  // longername has 10 characters. The largest data is the 10 bytes of "1234567890", against 3
  // bytes for "ab\0".
  EXPECT_EQ(maxName, 10u);
  EXPECT_EQ(maxData, 10u);
  // A write time above this count shows that the key's time was filled in.
  EXPECT_GT(written.Value(), 116444736000000000ull);
  RegCloseKey(key);

  // The handheld counts UTF-16 units.
  HKEY device = nullptr;
  // The char16_t overloads reach the handheld registry, and an access of 0 is enough there.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Info\\Grüße", 0, nullptr, 0, 0, nullptr, &device, nullptr), kOk);
  RegCloseKey(device);
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Info", 0, 0, &device), kOk);
  // Only Grüße exists under the handheld's Info, because the desktop's keys live in another file.
  // Its maxKey is 5 UTF-16 units, against 7 bytes on the desktop.
  ASSERT_EQ(RegQueryInfoKey(device, &subKeys, &maxKey, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(subKeys, 1u);
  EXPECT_EQ(maxKey, 5u);
  RegCloseKey(device);
}

TEST_F(RegistryTest, DeleteKeyNeedsALeafAndDeleteTreeTakesEverything) {
  HKEY top = create(HKEY_CURRENT_USER, "Tree");
  RegCloseKey(create(top, "One\\Two\\Three"));
  RegCloseKey(create(top, "Side"));
  ASSERT_EQ(set(top, "topvalue", REG_SZ, std::string("x\0", 2)), kOk);
  HKEY two = create(top, "One\\Two");
  ASSERT_EQ(set(two, "v", REG_SZ, std::string("x\0", 2)), kOk);
  RegCloseKey(two);

  // RegDeleteKey refuses a key that has subkeys. A leaf can be deleted once, and a second try
  // reports it missing.
  EXPECT_EQ(RegDeleteKey(top, "One"), code(ERROR_ACCESS_DENIED));
  EXPECT_EQ(RegDeleteKey(top, "Side"), kOk);
  EXPECT_EQ(RegDeleteKey(top, "Side"), code(ERROR_FILE_NOT_FOUND));
  // An empty subkey names the root itself, which RegDeleteKey refuses.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), code(ERROR_ACCESS_DENIED));

  // RegDeleteTree matches "one" without case and removes One, Two and Three together with Two's
  // value, leaving only topvalue.
  EXPECT_EQ(RegDeleteTree(top, "one"), kOk);
  HKEY gone = nullptr;
  EXPECT_EQ(openKey(top, "One", KEY_READ, &gone), code(ERROR_FILE_NOT_FOUND));
  DWORD subKeys = 9, values = 9;
  ASSERT_EQ(RegQueryInfoKey(top, &subKeys, nullptr, &values, nullptr, nullptr), kOk);
  EXPECT_EQ(subKeys, 0u);
  EXPECT_EQ(values, 1u);

  // An empty sub-key clears the key and keeps it.
  RegCloseKey(create(top, "Again\\Below"));
  EXPECT_EQ(RegDeleteTree(top, ""), kOk);
  ASSERT_EQ(RegQueryInfoKey(top, &subKeys, nullptr, &values, nullptr, nullptr), kOk);
  EXPECT_EQ(subKeys + values, 0u);
  EXPECT_EQ(RegFlushKey(top), kOk);
  RegCloseKey(top);
}

TEST_F(RegistryTest, HandleOnDeletedKeyReportsKeyDeleted) {
  HKEY held = create(HKEY_CURRENT_USER, "Doomed\\Inner");
  ASSERT_EQ(set(held, "v", REG_SZ, std::string("x\0", 2)), kOk);
  // held still refers to Inner after the whole tree above it is gone.
  ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Doomed"), kOk);

  // Re-creating the same path makes a new key; the old handle stays dead.
  RegCloseKey(create(HKEY_CURRENT_USER, "Doomed\\Inner"));
  const LONG deleted = code(ERROR_KEY_DELETED);
  DWORD size = 0;
  // Each call through the stale handle reports ERROR_KEY_DELETED instead of reaching the
  // re-created key at the same path.
  EXPECT_EQ(RegQueryValueEx(held, "v", nullptr, nullptr, nullptr, &size), deleted);
  EXPECT_EQ(set(held, "v", REG_SZ, "y"), deleted);
  EXPECT_EQ(RegDeleteValue(held, "v"), deleted);
  EXPECT_EQ(RegQueryInfoKey(held, nullptr, nullptr, nullptr, nullptr, nullptr), deleted);
  // enumKeyName hides the error behind an empty name, so the error is checked again through its
  // result.
  EXPECT_EQ(enumKeyName(held, 0, nullptr), "");
  LONG e = kOk;
  enumKeyName(held, 0, &e);
  EXPECT_EQ(e, deleted);
  EXPECT_EQ(RegFlushKey(held), deleted);
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyEx(held, "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr), deleted);
  // Closing the stale handle still succeeds.
  EXPECT_EQ(RegCloseKey(held), kOk);
}

TEST_F(RegistryTest, DesktopHandleRefusesWritesItWasNotOpenedFor) {
  RegCloseKey(create(HKEY_CURRENT_USER, "Rights"));
  HKEY readOnly = nullptr;
  ASSERT_EQ(openKey(HKEY_CURRENT_USER, "Rights", KEY_READ, &readOnly), kOk);
  // On the desktop, a KEY_READ handle refuses both writing a value and creating a subkey.
  EXPECT_EQ(set(readOnly, "v", REG_SZ, "x"), code(ERROR_ACCESS_DENIED));
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyEx(readOnly, "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            code(ERROR_ACCESS_DENIED));
  RegCloseKey(readOnly);
  HKEY writable = nullptr;
  ASSERT_EQ(openKey(HKEY_CURRENT_USER, "Rights", KEY_WRITE, &writable), kOk);
  EXPECT_EQ(set(writable, "v", REG_SZ, "x"), kOk);
  RegCloseKey(writable);
}

TEST_F(RegistryTest, DeniedKeyRefusesWritesAndAllowsReads) {
  HKEY parent = create(HKEY_CURRENT_USER, "Area");
  HKEY heldBefore = create(parent, "Locked\\Below");
  ASSERT_EQ(set(heldBefore, "v", REG_SZ, std::string("x\0", 2)), kOk);
  // The path is given in another case and still names Area\Locked. The denial covers Locked and
  // Below.
  ASSERT_EQ(SetRegistryAccessDenied(Machine::Desktop, HKEY_CURRENT_USER, "AREA\\locked", true), kOk);

  const LONG denied = code(ERROR_ACCESS_DENIED);
  const struct {
    const char* path;
    REGSAM sam;
    LONG expected;
  } opens[] = {
      {"Area\\Locked", KEY_READ, kOk},
      {"Area\\Locked\\Below", KEY_QUERY_VALUE, kOk},
      {"Area\\Locked", KEY_ALL_ACCESS, denied},
      {"Area\\Locked\\Below", KEY_SET_VALUE, denied},
      {"Area", KEY_ALL_ACCESS, kOk},
  };
  // Read access opens the denied key and keys below it. Any access that includes writing is
  // refused, and the parent is not denied.
  for (const auto& c : opens) {
    HKEY key = nullptr;
    EXPECT_EQ(openKey(HKEY_CURRENT_USER, c.path, c.sam, &key), c.expected) << c.path << " " << c.sam;
    if (key) RegCloseKey(key);
  }
  HKEY key = nullptr;
  // Create is refused both for the denied key itself, which already exists, and for a new key
  // under it.
  EXPECT_EQ(RegCreateKeyEx(parent, "Locked", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), denied);
  EXPECT_EQ(RegCreateKeyEx(parent, "Locked\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), denied);
  // A handle opened before the denial is refused too.
  EXPECT_EQ(set(heldBefore, "v", REG_SZ, "y"), denied);
  EXPECT_EQ(RegDeleteValue(heldBefore, "v"), denied);
  // Deleting a key below the denied one is refused too.
  EXPECT_EQ(RegDeleteKey(parent, "Locked\\Below"), denied);
  // Deleting a tree that holds a denied key deletes nothing.
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Area"), denied);
  DWORD size = 0;
  // The value still holds its two bytes "x\0", so none of the refused calls changed it.
  EXPECT_EQ(RegQueryValueEx(heldBefore, "v", nullptr, nullptr, nullptr, &size), kOk);
  EXPECT_EQ(size, 2u);
  // Siblings are not affected; the handheld's registry is not either.
  EXPECT_EQ(set(parent, "free", REG_SZ, "x"), kOk);
  // The handheld keeps a separate registry, so the same path is writable there.
  EXPECT_EQ(RegSetString(HKEY_CURRENT_USER, u"Area\\Locked", u"v", u"handheld"), kOk);

  ASSERT_EQ(SetRegistryAccessDenied(Machine::Desktop, HKEY_CURRENT_USER, "Area\\Locked", false), kOk);
  // Lifting the denial makes the handle opened before it writable again, and the whole tree then
  // deletes.
  EXPECT_EQ(set(heldBefore, "v", REG_SZ, "y"), kOk);
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Area"), kOk);
  RegCloseKey(heldBefore);
  RegCloseKey(parent);
}

TEST_F(RegistryTest, HandheldFlavourUsesItsOwnFileAndUtf16Text) {
  ASSERT_EQ(RegSetString(HKEY_LOCAL_MACHINE, u"Software\\Ünït", u"Näme", u"wert €"), kOk);
  ASSERT_EQ(RegSetDword(HKEY_LOCAL_MACHINE, u"Software\\Ünït", u"Count", 0x01020304u), kOk);

  HKEY key = nullptr;
  // The handheld ignores the access asked for: 0 and KEY_READ handles may write.
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"software\\ÜNÏT", 0, KEY_READ, &key), kOk);
  BYTE data[32];
  DWORD size = sizeof(data), type = 0;
  ASSERT_EQ(RegQueryValueEx(key, u"NÄME", nullptr, &type, data, &size), kOk);
  EXPECT_EQ(type, REG_SZ);
  const std::u16string expected = u"wert €";
  // Handheld strings are stored as UTF-16 with a terminator. "wert €" is 6 units plus 1, so 14
  // bytes, each unit low byte first.
  ASSERT_EQ(size, (expected.size() + 1) * 2);
  for (size_t i = 0; i <= expected.size(); ++i) {
    const char16_t unit = i < expected.size() ? expected[i] : 0;
    EXPECT_EQ(data[2 * i], unit & 0xFF);
    EXPECT_EQ(data[2 * i + 1], unit >> 8);
  }
  // Writing through a KEY_READ handle works on the handheld.
  EXPECT_EQ(RegSetValueEx(key, u"More", 0, REG_BINARY, data, 2), kOk);
  char16_t name[16];
  DWORD length = 16;
  ASSERT_EQ(RegEnumValue(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), kOk);
  // The value was looked up as NÄME, yet it enumerates in its stored spelling.
  EXPECT_EQ(std::u16string(name, length), u"Näme");

  // A handheld handle is not a desktop key, and the desktop has no such key.
  EXPECT_EQ(RegQueryValueEx(key, "Count", nullptr, nullptr, nullptr, &size), code(ERROR_INVALID_HANDLE));
  RegCloseKey(key);
  HKEY desktop = nullptr;
  // HKLM on the desktop is a separate tree, so the handheld's key is not there.
  EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, "Software\\Ünït", KEY_READ, &desktop), code(ERROR_FILE_NOT_FOUND));

  // A lone surrogate has no stored form and is refused.
  EXPECT_EQ(RegSetString(HKEY_LOCAL_MACHINE, std::u16string(1, char16_t(0xD800)), u"v", u"x"),
            code(ERROR_INVALID_PARAMETER));

  struct stat st {};
  ASSERT_EQ(::stat((m_device + "/registry.db").c_str(), &st), 0);
  // The handheld's registry file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, HandheldTakesOneLeadingBackslash) {
  // The handheld's own code names keys "\Software\Microsoft\Today\Items\...".
  ASSERT_EQ(RegSetDword(HKEY_LOCAL_MACHINE, u"\\Software\\Microsoft\\Today\\Items\\Mail", u"Enabled", 1), kOk);
  DWORD value = 0;
  // Without the leading backslash, the path reaches the same key.
  EXPECT_EQ(RegGetDword(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Today\\Items\\Mail", u"Enabled", value), kOk);
  EXPECT_EQ(value, 1u);
  const struct {
    std::u16string path;
    LONG expected;
  } cases[] = {
      {u"\\Software\\Microsoft\\", kOk},
      {u"\\", kOk},  // the key itself
      {u"\\\\Software", code(ERROR_BAD_PATHNAME)},
      {u"\\Software\\\\Microsoft", code(ERROR_BAD_PATHNAME)},
      {u"\\Nowhere", code(ERROR_FILE_NOT_FOUND)},
  };
  // One leading backslash is dropped, and "\" alone names the root. A trailing backslash is fine,
  // but a second leading backslash or a doubled one inside the path is a path error.
  for (const auto& c : cases) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, c.path, 0, 0, &key), c.expected) << Utf16ToUtf8(c.path);
    if (key) RegCloseKey(key);
  }
  // The denial accepts the leading-backslash form as well.
  ASSERT_EQ(SetRegistryAccessDenied(Machine::Handheld, HKEY_LOCAL_MACHINE, u"\\Software\\Microsoft", true), kOk);
  EXPECT_EQ(RegSetDword(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Today", u"v", 1), code(ERROR_ACCESS_DENIED));
  // Deleting an ancestor of the denied key is refused.
  EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, u"\\Software"), code(ERROR_ACCESS_DENIED));
  // The desktop keeps refusing a leading backslash.
  EXPECT_EQ(RegSetDword(HKEY_LOCAL_MACHINE, "\\Software", "v", 1), code(ERROR_BAD_PATHNAME));
}

TEST_F(RegistryTest, OneCallHelpersReadOnlyTheirTypes) {
  // RegSetString creates the whole chain of keys in one call.
  ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, "Deep\\Chain\\Of\\Keys", "Text", "hello"), kOk);
  std::string text = "unchanged";
  // Key and value names both match without case.
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "deep\\chain\\of\\keys", "text", text), kOk);
  EXPECT_EQ(text, "hello");

  HKEY key = create(HKEY_CURRENT_USER, "Mixed");
  ASSERT_EQ(set(key, "Multi", REG_MULTI_SZ, std::string("first\0second\0\0", 14)), kOk);
  ASSERT_EQ(set(key, "Expand", REG_EXPAND_SZ, std::string("%TEMP%\0", 7)), kOk);
  ASSERT_EQ(set(key, "Long", REG_SZ, std::string("a long text\0", 12)), kOk);
  ASSERT_EQ(set(key, "Net", REG_DWORD_BIG_ENDIAN, std::string("\x00\x00\x01\x00", 4)), kOk);
  RegCloseKey(key);
  ASSERT_EQ(RegSetDword(HKEY_CURRENT_USER, "Mixed", "Number", 42), kOk);

  const struct {
    const char* name;
    LONG expected;
    const char* text;
  } strings[] = {
      {"Multi", kOk, "first"},
      {"Expand", kOk, "%TEMP%"},
      {"Number", code(ERROR_INVALID_DATA), "unchanged"},
      {"Absent", code(ERROR_FILE_NOT_FOUND), "unchanged"},
  };
  // RegGetString reads a REG_MULTI_SZ as its first string and a REG_EXPAND_SZ unexpanded. A
  // REG_DWORD gives ERROR_INVALID_DATA, and on any failure text keeps its old contents.
  for (const auto& c : strings) {
    text = "unchanged";
    EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Mixed", c.name, text), c.expected) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
  const struct {
    const char* name;
    LONG expected;
    DWORD value;
  } dwords[] = {
      {"Number", kOk, 42},
      {"Net", kOk, 0x00010000},  // the four bytes as stored
      {"Long", code(ERROR_INVALID_DATA), 7},
      {"Absent", code(ERROR_FILE_NOT_FOUND), 7},
  };
  // The big-endian bytes 00 00 01 00 come back read low byte first, as 0x00010000. A string gives
  // ERROR_INVALID_DATA, and value stays 7 on any failure.
  for (const auto& c : dwords) {
    DWORD value = 7;
    EXPECT_EQ(RegGetDword(HKEY_CURRENT_USER, "Mixed", c.name, value), c.expected) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  // A missing key, and not only a missing value, gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "NoSuchKey", "x", text), code(ERROR_FILE_NOT_FOUND));
}

}  // namespace
