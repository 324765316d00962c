// The console's settings written whole or not at all, through the real
// programs: the console (`deskconsole`) killed at a value of its save, and a
// field map an earlier release's killed save left cut; then dockings by the
// agent (`syncclient /auto`) carry a mobile number edited on the handheld to
// pdaclient.

#include <algorithm>
#include <chrono>
#include <utility>

#include "agent_fixture.h"
#include "console/map_lists.h"
#include "console/settings_store.h"
#include "deskfoundation/registry_helpers.h"
#include "handheld_contacts.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/testing/programs.h"
#include "platform/text.h"
#include "platform/window_directory.h"

namespace {

using platform::HKEY_CURRENT_USER;
using platform::pim::ContactItem;
using platform::pim::ContactProperty;

// The console's commands as its window takes them (console_dlg.h).
constexpr platform::UINT kSyncCommand = 32785;
constexpr platform::UINT kSaveAndCloseCommand = 1030;
constexpr platform::DWORD kKilled = 128 + 9;
constexpr const char* kMobile = "555-0142";

class SettingsWholeTest : public AgentTest {
 protected:
  void TearDown() override {
    m_contacts.Logoff();
    AgentTest::TearDown();
  }

  std::string Profile() const { return std::string(kSettingsRootKey) + "\\Pocket PC\\" + m_deviceId + "\\"; }

  // One automatic docking, from the agent's start to its exit.
  int Dock() {
    platform::ProcessOptions options;
    options.endWithCaller = true;
    platform::ProcessId pid = 0;
    if (!platform::StartProcess(platform::testing::BinDir() + "/syncclient", {"/auto"}, options, pid)) return -1;
    return wait(pid, 180);
  }

  // The console program given `command` until it ends; its exit code.
  int Console(platform::UINT command, const std::vector<std::string>& environment = {}) {
    platform::ProcessOptions options;
    options.endWithCaller = true;
    options.environment = environment;
    platform::ProcessId pid = 0;
    if (!platform::StartProcess(platform::testing::BinDir() + "/deskconsole", {}, options, pid)) return -1;
    // A command given before the window is ready for it does nothing: it is
    // given again until the program ends.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    platform::DWORD code = 0;
    while (platform::WaitForProcess(pid, 100, &code) != platform::WAIT_OBJECT_0) {
      if (std::chrono::steady_clock::now() > limit) {
        platform::TerminateProcess(pid);
        platform::WaitForProcess(pid, 5000, &code);
        return -1;
      }
      if (const platform::HWND window = platform::FindWindow("ConsoleDlg", "")) {
        platform::PostMessage(window, platform::WM_COMMAND, command, 0);
      }
    }
    return static_cast<int>(code);
  }

  // The desktop's settings of this handheld's profile as kvreg exports them.
  std::string StoredProfile() {
    std::string text;
    EXPECT_EQ(platform::testing::RunForOutput(m_machines.Bin("kvreg"),
                                              {"--desktop", m_machines.home(), "export", "HKCU\\" + Profile()}, text),
              0);
    return text;
  }

  // The person's edit of Ann's mobile number on the handheld.
  void SetHandheldMobile(const std::string& mobile) {
    bool saved = false;
    m_contacts.ForEach([&](ContactItem& c) {
      if (platform::Utf16ToUtf8(c.Get(ContactProperty::Email1Address)) != "ann@example.org") return true;
      c.Set(ContactProperty::MobileTelephoneNumber, platform::Utf8ToUtf16(mobile));
      saved = c.Save() == S_OK;
      return false;
    });
    ASSERT_TRUE(saved) << "Ann is not on the handheld";
  }

  // Ann's mobile number in pdaclient.
  std::string GroupwareMobile() {
    platform::gw::User jane;
    platform::gw::AddressBook book;
    if (!m_po->FindUser("jdoe", jane) || !m_po->FindBook(jane.id, "Friends", book)) return "(no book)";
    for (const int64_t id : m_po->BookEntries(book.id)) {
      platform::gw::Entry entry;
      if (!m_po->GetEntry(id, entry) || entry.displayName != "Ann Lee") continue;
      platform::gw::EntryField field;
      return m_po->GetField(id, "Mobile Phone Number", field) && field.value ? *field.value : std::string();
    }
    return "(no Ann Lee)";
  }

  // The stored field map's values, -1 when there is none.
  int StoredFieldMapSize() {
    const std::string key = Profile() + "Address Book Field Map";
    if (!RegKeyExists(key, HKEY_CURRENT_USER)) return -1;
    RegistryValueList values;
    RegListValues(&values, key, HKEY_CURRENT_USER);
    return static_cast<int>(std::count_if(values.begin(), values.end(), [](const auto& v) { return v->isDefault == 0; }));
  }

  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  HandheldContacts m_contacts;

 private:
  int wait(platform::ProcessId pid, int seconds) { return platform::testing::WaitOrEnd(pid, std::chrono::seconds(seconds)); }
};

// The console killed while Sync saves its settings, at the contacts' field
// map's first, fifth and eighteenth value (a crash, a log-off, a power cut):
// the stored settings are as they were before the save, every value and
// list. An earlier release wrote each value on its own and the map after
// deleting its key: such a kill left the map with 0, 4 or 17 of its 39
// fields, and the fields after the cut (the mobile number among them) never
// synchronized again while every docking said "Sync finished". Then the
// mobile number edited on the handheld reaches pdaclient at the next
// docking, and the console's next Save and Close leaves no cut map.
TEST_F(SettingsWholeTest, AConsoleKilledDuringItsSaveLeavesTheSettingsAsTheyWere) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(3, 0);
  ASSERT_EQ(Dock(), 0) << NewestLog("Logs Contacts");

  for (const char* point : {"Address Book Field Map:0", "Address Book Field Map:4", "Address Book Field Map:17"}) {
    SCOPED_TRACE(point);
    const std::string before = StoredProfile();
    ASSERT_EQ(Console(kSyncCommand, {std::string(kSettingsKillVariable) + "=" + point}), static_cast<int>(kKilled))
        << "the console was not killed in its save";
    ASSERT_EQ(StoredProfile(), before);
  }

  SetHandheldMobile(kMobile);
  ASSERT_EQ(Dock(), 0);
  const std::string log = NewestLog("Logs Contacts");
  EXPECT_NE(log.find(" Sync finished\r\n"), std::string::npos) << log;
  EXPECT_EQ(GroupwareMobile(), kMobile) << log;

  ASSERT_EQ(Console(kSaveAndCloseCommand), 0);
  const int fields = StoredFieldMapSize();
  EXPECT_TRUE(fields == -1 || fields == 39) << fields;
}

// A field map as an earlier release's save left it when the console was
// killed during it: its key with the first 4 of its 39 fields. The first
// docking names it once in its log (the agent answers the console's box
// itself) and stores the map whole, the fields it lacked on their defaults;
// the mobile number edited on the handheld then reaches pdaclient, and the
// next docking names nothing.
TEST_F(SettingsWholeTest, AFieldMapAnEarlierReleaseLeftCutIsNamedOnceAndTheMobileReachesPdaclient) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(3, 0);
  const std::string key = Profile() + "Address Book Field Map";
  RegEnsureKey(key, HKEY_CURRENT_USER);
  // The default map's first four fields, as that save wrote them.
  for (const auto& [field, target] : {std::pair{"Last Name", "Last Name"}, std::pair{"First Name", "First Name"},
                                      std::pair{"Middle Name", ""}, std::pair{"Suffix", "Suffix"}}) {
    RegWriteString(key, field, target, HKEY_CURRENT_USER);
  }
  ASSERT_EQ(StoredFieldMapSize(), 4);

  ASSERT_EQ(Dock(), 0);
  const std::string named = FieldMapCutText(4, 39);
  std::string first = NewestLog("Logs Contacts");
  EXPECT_EQ(Count(first, named), 1u) << first;
  EXPECT_EQ(StoredFieldMapSize(), 39);

  SetHandheldMobile(kMobile);
  ASSERT_EQ(Dock(), 0);
  const std::string second = NewestLog("Logs Contacts");
  EXPECT_EQ(second.find(named), std::string::npos) << second;
  EXPECT_NE(second.find(" Sync finished\r\n"), std::string::npos) << second;
  EXPECT_EQ(GroupwareMobile(), kMobile) << second;
}

}  // namespace
