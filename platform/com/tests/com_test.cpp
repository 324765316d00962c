/*
 * Exercises the layer's component object model, from reference counting and interface queries on
 * ComObject, through BSTR and VARIANT ownership, per-thread error text and GUID text, to creating
 * objects from a registered in-process library. The ComTest fixture gives each test its own
 * temporary folder as desktop and device home, so registry keys written by one test never reach
 * another. registerServer writes the ProgID and CLSID keys that CLSIDFromProgID and
 * CoCreateInstance read. A thread must call CoInitialize before any creation, and TearDown pairs
 * every counted CoInitialize with a CoUninitialize.
 */
#include "platform/com.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/path.h"
#include "platform/registry.h"

// The test server's interface. It must not live in an anonymous namespace:
// the compiler would then take every class deriving from it to be in this
// file, find none, and turn calls through it into calls of the pure method.
class ITest : public IUnknown {
 public:
  virtual int32_t Answer() = 0;

 protected:
  ~ITest() = default;
};

namespace {

// Same value as kTestIid in test_server.cpp; the two files share no header, so a change here has
// to be made there too.
constexpr IID kTestIid = {0x0F1E2D3C, 0x4B5A, 0x6978, {0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0}};
// DllGetClassObject in the test server refuses any other class with CLASS_E_CLASSNOTAVAILABLE, so
// this must match its kTestClsid.
constexpr CLSID kTestClsid = {0x11112222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x88}};

// Built libraries are looked for in KV_BIN_DIR when it is set, otherwise in the working directory.
std::string BinDir() {
  const char* dir = std::getenv("KV_BIN_DIR");
  return dir != nullptr ? dir : std::filesystem::current_path().string();
}

// A fresh desktop machine for each test.
class ComTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, which is why this is a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/kvcomXXXXXX";
    m_root = mkdtemp(pattern);
    // Overwriting both homes with fresh subfolders means every test starts with an empty registry.
    setenv("KESTROVANE_HOME", (m_root + "/desktop").c_str(), 1);
    setenv("KESTROVANE_DEVICE", (m_root + "/device").c_str(), 1);
  }
  void TearDown() override {
    while (m_inits-- > 0) CoUninitialize();
    // Runs after the CoUninitialize loop, so the folder is removed only once the object layer has
    // been torn down.
    std::filesystem::remove_all(m_root);
  }
  void init() {
    CoInitialize();
    ++m_inits;
  }
  // Writes the key's unnamed default value; the size counts the terminating null of the REG_SZ
  // data. An ASSERT failure returns only from this helper, not from the calling test.
  static void setDefault(const std::string& key, const std::string& value) {
    platform::HKEY handle = nullptr;
    ASSERT_EQ(platform::RegCreateKeyEx(platform::HKEY_CLASSES_ROOT, key, 0, nullptr, 0, platform::KEY_ALL_ACCESS,
                                       nullptr, &handle, nullptr),
              platform::ERROR_SUCCESS);
    ASSERT_EQ(platform::RegSetValueEx(handle, "", 0, platform::REG_SZ,
                                      reinterpret_cast<const platform::BYTE*>(value.c_str()),
                                      static_cast<platform::DWORD>(value.size() + 1)),
              platform::ERROR_SUCCESS);
    platform::RegCloseKey(handle);
  }
  // The ProgID key maps the name to the CLSID text, and the CLSID's InprocServer32 value is the
  // library path that creation loads.
  void registerServer(const std::string& libraryPath) {
    setDefault("Kv.TestObject\\CLSID", platform::GuidToString(kTestClsid));
    setDefault("CLSID\\" + platform::GuidToString(kTestClsid) + "\\InprocServer32", libraryPath);
  }
  std::string m_root;
  // Counts CoInitialize calls, including ones that returned S_FALSE, so TearDown can undo each of
  // them.
  int m_inits = 0;
};

// An object that answers its own interface always and a second one only
// when it is told it may, as the client's objects do for newer versions.
class TwoFaced final : public platform::ComObject<ITest> {
 public:
  TwoFaced(bool second, bool* gone) : m_second(second), m_gone(gone) {}
  int32_t Answer() override { return 7; }
  static constexpr IID kSecondIid = {0x0F1E2D3C, 0x4B5A, 0x6978, {0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF1}};

 protected:
  // The second IID differs from kTestIid only in its last byte, which checks that the comparison
  // reads the whole GUID.
  bool answers(const IID& iid) const override { return iid == kTestIid || (m_second && iid == kSecondIid); }

 private:
  // Setting the flag lets a test see exactly which Release destroyed the object.
  ~TwoFaced() override { *m_gone = true; }
  bool m_second;
  bool* m_gone;
};

// The loop runs the same checks once without and once with the second interface enabled.
TEST(ComObjects, AnObjectAnswersWhatItNamesAndGoesWithItsLastReference) {
  for (const bool second : {false, true}) {
    bool gone = false;
    auto* object = new TwoFaced(second, &gone);
    void* out = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, &out), S_OK);
    // The IUnknown pointer handed out is the ITest base pointer itself.
    EXPECT_EQ(out, static_cast<ITest*>(object));
    EXPECT_EQ(object->QueryInterface(kTestIid, &out), S_OK);
    EXPECT_EQ(object->QueryInterface(TwoFaced::kSecondIid, &out), second ? S_OK : E_NOINTERFACE);
    EXPECT_EQ(out, second ? static_cast<void*>(static_cast<ITest*>(object)) : nullptr);
    EXPECT_EQ(object->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // A null out pointer hands nothing out, so this call adds no reference.
    EXPECT_EQ(object->QueryInterface(kTestIid, nullptr), E_POINTER);
    // One reference of its own, and one for each interface handed out.
    const ULONG held = second ? 4u : 3u;
    // With second true the count is 1 of the object's own plus IUnknown, kTestIid and kSecondIid,
    // so 4; Release then returns 3, 2, 1, 0 and only the last one destroys the object.
    for (ULONG left = held; left > 0; --left) {
      EXPECT_FALSE(gone);
      EXPECT_EQ(object->Release(), left - 1);
    }
    EXPECT_TRUE(gone);
  }
}

TEST(ComValues, BstrRoundTripKeepsEveryCharacter) {
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x93\x85 \xE2\x82\xAC";  // umlauts, an emoji, euro sign
  BSTR bstr = platform::BstrFromUtf8(text);
  ASSERT_NE(bstr, nullptr);
  EXPECT_EQ(SysStringLen(bstr), 10u);  // the emoji is a surrogate pair
  EXPECT_EQ(platform::Utf8FromBstr(bstr), text);
  SysFreeString(bstr);

  // Embedded nulls count; a null BSTR is an empty text.
  const char16_t units[] = {u'a', u'\0', u'b'};
  // The length is passed explicitly, so the null in the middle does not cut the string short.
  BSTR embedded = SysAllocStringLen(units, 3);
  EXPECT_EQ(SysStringLen(embedded), 3u);
  EXPECT_EQ(platform::Utf8FromBstr(embedded), std::string("a\0b", 3));
  SysFreeString(embedded);
  EXPECT_EQ(platform::Utf8FromBstr(nullptr), "");
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(ComValues, VariantCopyOwnsItsTextAndClearFreesIt) {
  VARIANT source;
  VariantInit(&source);
  EXPECT_EQ(source.vt, VT_EMPTY);
  source.vt = VT_BSTR;
  source.bstrVal = platform::BstrFromUtf8("abc");
  VARIANT copy;
  VariantInit(&copy);
  // Starting the target as VT_I4 shows that VariantCopy replaces whatever the target held.
  copy.vt = VT_I4;
  copy.lVal = 5;
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  ASSERT_EQ(copy.vt, VT_BSTR);
  // A different pointer means the copy owns its own string, so clearing the source must leave the
  // copy readable.
  EXPECT_NE(copy.bstrVal, source.bstrVal);
  VariantClear(&source);
  EXPECT_EQ(source.vt, VT_EMPTY);
  EXPECT_EQ(platform::Utf8FromBstr(copy.bstrVal), "abc");
  VariantClear(&copy);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

// Why a call failed, as the object tells it: taken once by the caller on
// the same thread, never by another thread, and never found again by a
// later failure that set none.
TEST(ComValues, ErrorInformationIsTheThreadsAndIsTakenOnce) {
  // The non-null starting value shows that GetErrorInfo writes null when no error information is
  // set.
  IErrorInfo* none = reinterpret_cast<IErrorInfo*>(1);
  EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
  EXPECT_EQ(none, nullptr);
  platform::SetErrorDescription("database or disk is full");
  std::string elsewhere = "unset";
  // Another thread finds nothing, because the description belongs only to the thread that set it.
  std::thread([&] { elsewhere = platform::TakeErrorDescription(); }).join();
  EXPECT_EQ(elsewhere, "");
  EXPECT_EQ(platform::TakeErrorDescription(), "database or disk is full");
  EXPECT_EQ(platform::TakeErrorDescription(), "");
  platform::SetErrorDescription("first");
  // A later description replaces an earlier one that was never taken.
  platform::SetErrorDescription("database is locked");
  EXPECT_EQ(platform::TakeErrorDescription(), "database is locked");
  platform::SetErrorDescription("left behind");
  // SetErrorInfo with null discards a description that is still pending.
  EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
  EXPECT_EQ(platform::TakeErrorDescription(), "");
}

TEST(ComValues, GuidTextsParseOnlyInTheirOneForm) {
  GUID guid{};
  // Lower-case hex is accepted on input, while GuidToString always writes upper case.
  ASSERT_TRUE(platform::GuidFromString("{fbfb4a00-57f8-11d0-9deb-00805f0e694c}", guid));
  EXPECT_EQ(guid.data1, 0xFBFB4A00u);
  EXPECT_EQ(guid.data4[7], 0x4C);
  EXPECT_EQ(platform::GuidToString(guid), "{FBFB4A00-57F8-11D0-9DEB-00805F0E694C}");
  // Rejected forms: empty, no braces, one digit short, one digit too many, a wrong separator, a
  // non-hex digit, and a dash in the wrong place.
  for (const char* bad : {"", "FBFB4A00-57F8-11D0-9DEB-00805F0E694C", "{FBFB4A00-57F8-11D0-9DEB-00805F0E694}",
                          "{FBFB4A00-57F8-11D0-9DEB-00805F0E694CC}", "{FBFB4A00x57F8-11D0-9DEB-00805F0E694C}",
                          "{FBFB4A00-57F8-11D0-9DEB-00805F0E694G}", "{FBFB4A0-057F8-11D0-9DEB-00805F0E694C}"}) {
    EXPECT_FALSE(platform::GuidFromString(bad, guid)) << bad;
  }
}

TEST_F(ComTest, CreationNeedsAnInitialisedThread) {
  registerServer("Z:" + BinDir() + "/kvcomtest.dll");
  // The non-null starting value shows that a failed creation still clears the output.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kTestClsid, kTestIid, &out), CO_E_NOTINITIALIZED);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CoInitialize(), S_OK);
  ++m_inits;
  // The second call returns S_FALSE but still needs its own CoUninitialize, so it is counted as
  // well.
  EXPECT_EQ(CoInitialize(), S_FALSE);
  ++m_inits;
}

TEST_F(ComTest, CreatesARegisteredObjectByProgIdAndUnloadsItWhenUnused) {
  init();
  std::string library = platform::DesktopPathFromHost(BinDir() + "/kvcomtest.so");
  // Swaps the last three characters, ".so", for ".dll"; for example ".../kvcomtest.so" becomes
  // ".../kvcomtest.dll".
  library.replace(library.size() - 3, 3, ".dll");  // the Windows name, as registered
  registerServer(library);

  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"Kv.TestObject", &clsid), S_OK);
  EXPECT_EQ(clsid, kTestClsid);

  ITest* object = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, kTestIid, reinterpret_cast<void**>(&object)), S_OK);
  ASSERT_NE(object, nullptr);
  // 42 is what TestObject::Answer in the test server returns.
  EXPECT_EQ(object->Answer(), 42);

  // Still in use: the library stays; the object keeps working.
  CoFreeUnusedLibraries();
  EXPECT_EQ(object->Answer(), 42);
  IUnknown* unknown = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // Returns 1 because the object reference obtained from creation is still held.
  EXPECT_EQ(unknown->Release(), 1u);
  // The last reference is gone, so the server's live count is zero and the next
  // CoFreeUnusedLibraries may unload it.
  EXPECT_EQ(object->Release(), 0u);
  CoFreeUnusedLibraries();

  // A second creation loads it again.
  ASSERT_EQ(CoCreateInstance(clsid, kTestIid, reinterpret_cast<void**>(&object)), S_OK);
  object->Release();
}

TEST_F(ComTest, FailuresNameTheirCause) {
  init();
  void* out = nullptr;
  CLSID clsid{};
  // The fresh registry has no ProgID yet, so both lookups report that the class is not registered.
  EXPECT_EQ(CLSIDFromProgID(u"Kv.TestObject", &clsid), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(kTestClsid, kTestIid, &out), REGDB_E_CLASSNOTREG);

  setDefault("Kv.TestObject\\CLSID", "not a class id");
  EXPECT_EQ(CLSIDFromProgID(u"Kv.TestObject", &clsid), CO_E_CLASSSTRING);

  registerServer("C:\\Program Files\\none\\missing.dll");
  EXPECT_EQ(CoCreateInstance(kTestClsid, kTestIid, &out), CO_E_DLLNOTFOUND);

  // A library without the entry point.
  registerServer("Z:" + BinDir() + "/kvtestmod.dll");
  // Checked only when the helper library was built.
  if (std::filesystem::exists(BinDir() + "/kvtestmod.so")) {
    EXPECT_EQ(CoCreateInstance(kTestClsid, kTestIid, &out), CO_E_ERRORINDLL);
  }

  // The right library asked for an interface its objects lack.
  registerServer("Z:" + BinDir() + "/kvcomtest.dll");
  constexpr IID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // The library loads, but TestObject::QueryInterface refuses this IID and the output stays null.
  EXPECT_EQ(CoCreateInstance(kTestClsid, other, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ComTest, ActiveObjectsAreFoundUntilRevoked) {
  init();
  registerServer("Z:" + BinDir() + "/kvcomtest.dll");
  IUnknown* object = nullptr;
  ASSERT_EQ(CoCreateInstance(kTestClsid, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
  IUnknown* found = nullptr;
  // Creating an object does not by itself make it active.
  EXPECT_EQ(GetActiveObject(kTestClsid, &found), MK_E_UNAVAILABLE);
  uint32_t registration = 0;
  ASSERT_EQ(RegisterActiveObject(object, kTestClsid, &registration), S_OK);
  ASSERT_EQ(GetActiveObject(kTestClsid, &found), S_OK);
  EXPECT_EQ(found, object);
  // GetActiveObject added a reference, which is dropped here.
  found->Release();
  EXPECT_EQ(RevokeActiveObject(registration), S_OK);
  EXPECT_EQ(RevokeActiveObject(registration), E_INVALIDARG);
  EXPECT_EQ(GetActiveObject(kTestClsid, &found), MK_E_UNAVAILABLE);
  // Returns 0 because, once revoked, the table holds no reference, so the test's reference is the
  // last one.
  EXPECT_EQ(object->Release(), 0u);
}

}  // namespace
