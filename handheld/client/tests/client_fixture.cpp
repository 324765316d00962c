/*
 * Test fixture for the handheld client. Each test runs on a handheld machine prepared by the base
 * fixture, with this test program hard-linked in as the installed client beside the US language
 * resource, an environment variable naming it, and a preset OS version. Helpers seed the mailbox
 * database and the handheld's contacts, change the OS version, answer the first-run dialog, and
 * start or stop one client application instance. Stop runs before every Start and again in
 * TearDown, which then resets dialog hooks, the input panel and the language library before the
 * base teardown.
 */
#include "client_fixture.h"

#include <QApplication>
#include <QLineEdit>

#include <cstdlib>
#include <filesystem>

#include "mailboxdb/mailbox_database.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdafoundation/language.h"
#include "pdashell/input_panel.h"
#include "platform/docking.h"
#include "platform/pim_contacts.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/testing/programs.h"
#include "platform/testing/qt_app.h"

namespace fs = std::filesystem;

// Registers the environment with GoogleTest during static initialization; the pointer is kept only
// so the call runs.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

// Turns a slash-separated relative path into a rooted backslash path, e.g. "a/b.txt" becomes
// "\a\b.txt"; an empty input gives just "\".
std::u16string HandheldPath(const std::string& relative) {
  std::u16string path = u"\\" + platform::Utf8ToUtf16(relative);
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
  return path;
}

void ClientTest::SetUp() {
  HandheldMachineTest::SetUp();
  // Going on after a fatal failure in the base setup would build on a machine that is not ready.
  if (HasFatalFailure()) return;
  // The installation: this test program stands in for the installed
  // program (so the program's folder is the client's), beside the built
  // language library.
  // Hard links (the handheld's paths never lead out of its root; the program
  // must be the running file itself for its path to count).
  fs::create_directories(ClientFolder());
  m_program = ClientFolder() + "/pdaclient";
  std::error_code ec;
  fs::create_hard_link(platform::testing::ProgramPath(), m_program, ec);
  ASSERT_FALSE(ec) << "the test's temporary folder must be on the build's file system: " << ec.message();
  fs::create_hard_link(platform::testing::BinDir() + "/pdalangUS.rcc", ClientFolder() + "/pdalangUS.rcc", ec);
  // Only the program must be the running file itself, so the language resource falls back to a
  // plain copy when linking fails.
  if (ec) fs::copy_file(platform::testing::BinDir() + "/pdalangUS.rcc", ClientFolder() + "/pdalangUS.rcc");
  ::setenv("KESTROVANE_PROGRAM", m_program.c_str(), 1);
  // Default version for each test; tests can call SetOsVersion again before Start.
  SetOsVersion(4, 20, 1081);
}

void ClientTest::TearDown() {
  Stop();
  platform::ClearDialogAnswerHooks();
  platform::SipShowIM(platform::SIPF_OFF);
  PdaFreeLanguageDll();
  ::unsetenv("KESTROVANE_PROGRAM");
  HandheldMachineTest::TearDown();
}

// Open must return 0 for the test to go on; with an empty change the database is only opened and
// closed.
void ClientTest::MakeDatabase(const std::function<void(CMailboxDatabase&)>& change) {
  CMailboxDatabase database;
  ASSERT_EQ(database.Open(u"\\Program Files\\Varnholt\\pdaclient\\ofuser"), 0);
  if (change) change(database);
  database.Close();
}

void ClientTest::SetOsVersion(unsigned major, unsigned minor, unsigned build) {
  using namespace platform;
  RegSetDword(HKEY_LOCAL_MACHINE, docking::kDeviceKey, docking::kOsMajorValue, major);
  RegSetDword(HKEY_LOCAL_MACHINE, docking::kDeviceKey, docking::kOsMinorValue, minor);
  RegSetDword(HKEY_LOCAL_MACHINE, docking::kDeviceKey, docking::kOsBuildValue, build);
}

// Returns InitInstance's result; the previous instance is stopped first, so at most one exists.
bool ClientTest::Start(const std::u16string& commandLine) {
  Stop();
  m_app = std::make_unique<CClientApp>();
  return m_app->InitInstance(commandLine);
}

void ClientTest::Stop() {
  if (!m_app) return;
  m_app->ExitInstance();
  m_app.reset();
  // Leftover posted messages (a quit among them) go before the next start.
  QCoreApplication::processEvents();
}

std::string ClientTest::PictureFolder() const {
  const char* wanted = std::getenv("KV_PNG_DIR");
  // A non-empty KV_PNG_DIR overrides the default folder under the test's base; the folder is
  // created on every call.
  const std::string folder = wanted && *wanted ? std::string(wanted) : m_base + "/pictures";
  fs::create_directories(folder);
  return folder;
}

// Each person becomes one saved contact in the default contacts folder.
void ClientTest::AddHandheldContacts(const std::vector<HandheldContact>& people) {
  platform::pim::PocketOutlookApplication outlook;
  ASSERT_EQ(outlook.Logon(0), S_OK);
  std::unique_ptr<platform::pim::ContactsFolder> folder;
  ASSERT_EQ(outlook.GetDefaultFolder(platform::pim::olFolderContacts, folder), S_OK);
  std::unique_ptr<platform::pim::ContactItems> contacts;
  ASSERT_EQ(folder->GetItems(contacts), S_OK);
  for (const HandheldContact& person : people) {
    std::unique_ptr<platform::pim::ContactItem> contact;
    ASSERT_EQ(contacts->Add(contact), S_OK);
    contact->Set(platform::pim::ContactProperty::LastName, person.last);
    contact->Set(platform::pim::ContactProperty::FirstName, person.first);
    contact->Set(platform::pim::ContactProperty::Email1Address, person.address);
    contact->Set(platform::pim::ContactProperty::CompanyName, person.company);
    ASSERT_EQ(contact->Save(), S_OK);
  }
  outlook.Logoff();
}

void ClientTest::AnswerFirstRun(const std::string& name) {
  // Each time the first-run dialog opens, the hook counts it in m_firstRuns, writes the name into
  // edit control 1035 and presses OK.
  platform::SetDialogAnswerHook(IDD_FIRST_RUN, [this, name](platform::ResourceDialog& dialog, int) {
    ++m_firstRuns;
    dialog.GetDlgItemAs<QLineEdit>(1035)->setText(QString::fromStdString(name));
    dialog.PressButton(platform::IDOK);
  });
}
