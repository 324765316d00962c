/*
 * Sets up each groupware test on a desktop machine of its own under a fresh /tmp directory, and
 * gives helpers that build and read COM VARIANTs and BSTRs. SetUp points the desktop and device
 * home variables into that directory, copies in a post office already holding alice and bob, and
 * records their ids. Then it starts COM. A test calls install before login, because login creates
 * the session object through its ProgID. TearDown undoes SetUp in reverse order.
 */
#include "gw_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/com.h"
#include "platform/path.h"
#include "template_post_office.h"

namespace platform::gw::testing {

std::string BinDir() {
  const char* dir = std::getenv("KV_BIN_DIR");
  // When KV_BIN_DIR is unset, the client library is looked for in the working directory.
  return dir != nullptr ? dir : std::filesystem::current_path().string();
}

VARIANT Text(const std::string& text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  // The BSTR belongs to the caller, who frees it with VariantClear.
  v.bstrVal = BstrFromUtf8(text);
  return v;
}

VARIANT Long(int32_t value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

VARIANT Empty() {
  VARIANT v;
  VariantInit(&v);
  return v;
}

std::string Read(BSTR text) {
  const std::string result = Utf8FromBstr(text);
  // The string is freed even though only its converted copy is returned, so the caller must not
  // use or free it afterwards.
  SysFreeString(text);
  return result;
}


void GroupwareTest::SetUp() {
  char pattern[] = "/tmp/kvgwXXXXXX";
  m_root = mkdtemp(pattern);
  // The home variables are overwritten for every test, so each test's desktop and device trees
  // start empty inside m_root.
  setenv("KESTROVANE_HOME", (m_root + "/desktop").c_str(), 1);
  setenv("KESTROVANE_DEVICE", (m_root + "/device").c_str(), 1);
  std::string error;
  // Password hashes are slow by design: the post office with alice and bob is
  // made once per build of the test program and copied for each test.
  const std::string source = TemplatePostOffice(
      "postoffice-users", "KVPO",
      [](PostOffice& po) {
        return po.AddUser("alice", "Alice Adams", "alice@example.org", "pw-alice") != 0 &&
               po.AddUser("bob", "Bob Brown", "bob@example.org", "pw-bob") != 0;
      },
      error);
  ASSERT_FALSE(source.empty()) << error;
  std::error_code ec;
  // Each test works on its own copy of the template, so its changes never reach the file that
  // later tests copy.
  std::filesystem::copy_file(source, PoPath(), ec);
  ASSERT_FALSE(ec) << ec.message();
  m_po = PostOffice::Open(PoPath(), error);
  ASSERT_TRUE(m_po) << error;
  User user;
  ASSERT_TRUE(m_po->FindUser("alice", user));
  m_alice = user.id;
  ASSERT_TRUE(m_po->FindUser("bob", user));
  m_bob = user.id;
  // COM is started only once the post office is open and both user ids are known.
  CoInitialize();
}

void GroupwareTest::TearDown() {
  // The session is released while COM is still running, and the post office is closed before its
  // directory is removed.
  m_session.reset();
  CoUninitialize();
  m_po.reset();
  std::filesystem::remove_all(m_root);
}

void GroupwareTest::install(int32_t major, int32_t minor, uint32_t build, double gwcma1Date, bool writeBuild) {
  InstallOptions options;
  options.postOffice = DesktopPathFromHost(PoPath());
  std::string library = DesktopPathFromHost(BinDir() + "/gwclient.so");
  // The ".so" ending is cut off and replaced, so ".../gwclient.so" is installed as
  // ".../gwclient.dll".
  options.libraryPath = library.substr(0, library.size() - 3) + ".dll";
  options.apiMajor = major;
  options.apiMinor = minor;
  options.build = build;
  options.gwcma1Date = gwcma1Date;
  options.writeBuildNumber = writeBuild;
  std::string error;
  ASSERT_TRUE(InstallClient(options, error)) << error;
}

void GroupwareTest::login(const std::string& user, Ref<IGWAccount>& account) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(GW_SESSION_PROGID, &clsid), S_OK);
  ASSERT_EQ(CoCreateInstance(clsid, IID_GWSession, m_session.out()), S_OK);
  // The password follows the template users' pattern, "pw-alice" for alice.
  VARIANT id = Text(user), line = Empty(), password = Text("pw-" + user), prompt = Long(0), reserved = Empty();
  Ref<IUnknown> result;
  ASSERT_EQ(m_session->Login(id, line, password, prompt, reserved, result.unk()), S_OK);
  // Only the two text VARIANTs own strings, so only they are cleared.
  VariantClear(&id);
  VariantClear(&password);
  ASSERT_TRUE(Ask(result.p, IID_GWAccountC7, account));
}

}  // namespace platform::gw::testing
