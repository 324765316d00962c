/*
 * Sets up the console tests' shared fixture. SetUp checks the desktop layout, records each message
 * box's text in m_boxes and answers it with m_answer, then loads the console's language bundle.
 * TearDown frees the language library, clears the hook and drops the post office. The helpers
 * install a groupware post office, create and dock a handheld, and link the engine files into
 * C:\Engine.
 */
#include "console_fixture.h"

#include <filesystem>

#include "console_open.h"
#include "deskfoundation/language.h"
#include "mailboxdb/mailbox_database.h"
#include "platform/messagebox.h"
#include "platform/path.h"
#include "platform/resources.h"
#include "platform/testing/programs.h"
#include "platform/testing/qt_app.h"
#include "template_post_office.h"

namespace fs = std::filesystem;

namespace {

// Registered during static initialization, so every test in this binary runs under the GUI
// application environment.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

// A zero id from AddUser fails the fill; && skips the second user once the first fails.
bool fillPostOffice(platform::gw::PostOffice& po) {
  return po.AddUser("jdoe", "Jane Doe", "jane@example.org", "pw-jdoe") != 0 &&
         po.AddUser("bsmith", "Bob Smith", "bob@example.org", "pw-bsmith") != 0;
}

}  // namespace

void ConsoleTest::SetUp() {
  ASSERT_TRUE(platform::EnsureMachineLayout(platform::Machine::Desktop));
  // The hook captures this, so TearDown must clear it before the fixture is destroyed.
  platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& request) {
    m_boxes.push_back(request.text);
    return m_answer;
  });
  // The console's language library, as the program loads it from its folder.
  m_bundle = LoadConsoleLanguage(platform::testing::BinDir() + "/consolelangUS.rcc");
  ASSERT_NE(m_bundle, nullptr);
}

void ConsoleTest::TearDown() {
  FreeLanguageDll();
  platform::SetMessageBoxHook({});
  m_po.reset();
}

// Records a non-fatal failure and returns an empty string when the path has no host form.
std::string ConsoleTest::Host(const std::string& windowsPath) const {
  std::string host;
  EXPECT_TRUE(platform::ToHostPath(windowsPath, host));
  return host;
}

void ConsoleTest::InstallGroupware() {
  std::string error;
  m_po = InstallTemplatePostOffice("console-users", &fillPostOffice, error);
  ASSERT_NE(m_po, nullptr) << error;
}

void ConsoleTest::CreateAndDock() {
  ASSERT_TRUE(m_machines.CreateDevice());
  ASSERT_EQ(RunTool(m_machines.Bin("devicehost"), {"install", m_machines.device()}), 0);
  // The handheld client, installed and started once: its first start makes
  // the mailbox database in <program folder>\ofuser, which the engine reads
  // and replaces but never makes itself.
  ASSERT_EQ(RunTool(m_machines.Bin("devicehost"), {"install-client", m_machines.device()}), 0);
  {
    // The database must open with result 0 before docking goes on.
    CMailboxDatabase database;
    ASSERT_EQ(database.Open(std::u16string(kDeviceDatabaseFolder)), 0);
    database.Close();
  }
  ASSERT_TRUE(m_machines.Dock());
}

std::string ConsoleTest::InstallEngine() {
  const std::string folder = Host("C:\\Engine");
  fs::create_directories(folder);
  std::error_code ec;
  // Errors go to ec and are not checked, so a link already made by an earlier call does not fail
  // the test.
  fs::create_symlink(m_machines.Bin("syncengine.so"), folder + "/syncengine.so", ec);
  fs::create_symlink(m_machines.Bin("syncengineUS.rcc"), folder + "/syncengineUS.rcc", ec);
  return "C:\\Engine\\";
}
