/*
 * Builds the world the agent tests run in: a post office with Jane's mails, an appointment and a
 * "Friends" book, a created and docked handheld whose registry carries a device id, the console's
 * settings under that id, and a running tray monitor. SetUp sends every message box to m_boxes
 * instead of a person, and TearDown removes that hook and the post office. Environment(),
 * StoreSettings, SetOption, ReadOption and the log lookups all build paths from m_deviceId, so
 * CreateAndDock must run before them.
 */
#include "agent_fixture.h"

#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "console/console_globals.h"
#include "deskfoundation/credentials.h"
#include "deskfoundation/registry_helpers.h"
#include "platform/datetime.h"
#include "platform/messages.h"
#include "platform/messagebox.h"
#include "platform/path.h"
#include "platform/testing/programs.h"
#include "platform/window_directory.h"
#include "stored_settings.h"
#include "template_post_office.h"

namespace fs = std::filesystem;
using platform::HKEY_CURRENT_USER;

namespace {

// Returns false at the first add or folder lookup that fails, so an office filled only in part is
// reported rather than used.
bool fillPostOffice(platform::gw::PostOffice& po) {
  const int64_t jane = po.AddUser("jdoe", "Jane Doe", "jane@example.org", "pw-jdoe");
  if (jane == 0) return false;
  platform::gw::Folder mailbox;
  platform::gw::Folder calendar;
  if (!po.FindSpecialFolder(jane, 1, mailbox) || !po.FindSpecialFolder(jane, 6, calendar)) return false;
  for (const char* subject : {"Quarterly figures", "Lunch on Friday"}) {
    platform::gw::Item mail;
    mail.ownerId = jane;
    mail.folderId = mailbox.id;
    mail.subject = subject;
    mail.body = std::string("About ") + subject;
    mail.senderName = "Bob Smith";
    mail.senderEmail = "bob@example.org";
    if (po.AddItem(mail) == 0) return false;
  }
  platform::gw::Item meeting;
  meeting.ownerId = jane;
  meeting.folderId = calendar.id;
  meeting.className = "GW.MESSAGE.APPOINTMENT";
  meeting.subject = "Planning meeting";
  meeting.place = "Room 4";
  // COleDateTime counts in days, so the meeting starts one day from now and lasts 0.05 day, which
  // is 72 minutes.
  const double now = platform::COleDateTime::GetCurrentTime().m_dt;
  meeting.startDate = now + 1.0;
  meeting.endDate = now + 1.05;
  if (po.AddItem(meeting) == 0) return false;
  const int64_t friends = po.AddBook(jane, "Friends");
  platform::gw::Entry ann;
  ann.bookId = friends;
  ann.displayName = "Ann Lee";
  ann.email = "ann@example.org";
  return po.AddEntry(ann) > 0;
}

}  // namespace

// `done` is checked before each pump, so a condition already true returns at once without pumping.
// Otherwise messages are pumped and the loop sleeps 10 ms until `done` holds (true) or the
// deadline has passed (false).
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void SavePicture(QWidget& widget, const std::string& name) {
  const char* folder = std::getenv("KV_PNG_DIR");
  // Pictures are taken only on request; without KV_PNG_DIR nothing is written. With
  // KV_PNG_DIR=/tmp/p and name "agent", the file is /tmp/p/agent.png.
  if (folder == nullptr) return;
  fs::create_directories(folder);
  widget.grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

void AgentTest::SetUp() {
  ASSERT_TRUE(platform::EnsureMachineLayout(platform::Machine::Desktop));
  // Each box's text is recorded for Boxes() and answered with the default result for its flags, so
  // no test waits on a box. The hook captures `this`, which is why TearDown clears it.
  platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& request) {
    m_boxes.push_back(request.text);
    return platform::DefaultMessageBoxResult(request.flags);
  });
}

void AgentTest::TearDown() {
  platform::SetMessageBoxHook({});
  m_po.reset();
}

std::string AgentTest::Host(const std::string& windowsPath) const {
  std::string host;
  // A failed conversion marks the test failed but still returns whatever `host` holds, so the
  // caller carries on.
  EXPECT_TRUE(platform::ToHostPath(windowsPath, host));
  return host;
}

void AgentTest::InstallGroupware() { InstallGroupware("agent-office", &fillPostOffice); }

void AgentTest::InstallGroupware(const std::string& name, const PostOfficeFiller& fill) {
  std::string error;
  m_po = InstallTemplatePostOffice(name, fill, error);
  ASSERT_NE(m_po, nullptr) << error;
}

void AgentTest::CreateAndDock() {
  ASSERT_TRUE(m_machines.CreateDevice({"--name", "Test Pocket PC", "--owner", "Jane Doe"}));
  ASSERT_EQ(RunTool(m_machines.Bin("devicehost"), {"install", m_machines.device()}), 0);
  // The folder of the handheld client's mailbox database, as the client's
  // installation leaves it (the first run copies the database into it).
  fs::create_directories(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser"));
  // The handheld's own device id, as the desktop will read it over the link.
  m_deviceId = "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";
  // The agent reads this value over the link as the handheld's identity. Every profile key below
  // is named after it.
  ASSERT_EQ(RunTool(m_machines.Bin("kvreg"), {"--device", m_machines.device(), "add",
                                              "HKEY_CURRENT_USER\\Software\\Zelvo\\pdaclient\\Kestrovane\\Environment",
                                              "/v", "Device ID", "/d", m_deviceId}),
            0);
  ASSERT_TRUE(m_machines.Dock());
}

std::string AgentTest::Environment() const {
  return std::string(kSettingsRootKey) + "\\Pocket PC\\" + m_deviceId + "\\Environment";
}

void AgentTest::StoreSettings(uint8_t syncTypeGW, uint8_t syncTypeAB) {
  StoreLoginSettings(Environment(), syncTypeGW, syncTypeAB);
  RegWriteString(kDeviceKey, "Last Device ID", m_deviceId, HKEY_CURRENT_USER);
  // Every profile key lives under kSettingsRootKey\Pocket PC\<device id>\. The two values below
  // map the handheld's "< No Category >" contacts to the "Friends" book.
  const std::string profile = std::string(kSettingsRootKey) + "\\Pocket PC\\" + m_deviceId + "\\";
  RegWriteDword(profile + "Address Books", "< No Category >", 1, HKEY_CURRENT_USER);
  RegWriteString(profile + "Address Book Map", "< No Category >", "Friends", HKEY_CURRENT_USER);
}

platform::ProcessId AgentTest::StartMonitorWithAgent(const std::string& record, const std::string& errors) {
  // The monitor starts whatever program is registered here, so the built syncclient is registered
  // before the monitor runs.
  RegWriteString("SOFTWARE\\Zelvo\\Shared\\Kestrovane\\Pocket PC\\Sync\\Exe Location", "",
                 platform::DesktopPathFromHost(m_machines.Bin("syncclient")), platform::HKEY_LOCAL_MACHINE);
  RegWriteDword("Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC", "SyncType", 1, HKEY_CURRENT_USER);
  platform::ProcessOptions options;
  options.environment = {"KV_TRAY_RECORD=" + record};
  options.endWithCaller = true;
  platform::ProcessId monitor = 0;
  // The shell only sends the standard error to the file; the monitor takes
  // its process.
  const bool started =
      errors.empty()
          ? platform::StartProcess(m_machines.Bin("traymonitor"), {}, options, monitor)
          : platform::StartProcess("/bin/sh", {"-c", "exec \"$0\" 2>\"$1\"", m_machines.Bin("traymonitor"), errors},
                                   options, monitor);
  if (!started) {
    ADD_FAILURE() << "traymonitor could not be started";
    return 0;
  }
  // A window that never appears is recorded as a failure, but the process id is still returned so
  // the caller can end the process.
  if (!PumpUntil([] { return platform::FindWindow("", "Zelvo Kestrovane AutoSync") != 0; }, std::chrono::seconds(30))) {
    ADD_FAILURE() << "traymonitor's window did not appear";
  }
  return monitor;
}

void AgentTest::SetOption(const std::string& name, uint32_t value) {
  RegWriteDword(Environment(), name, value, HKEY_CURRENT_USER);
}

uint32_t AgentTest::ReadOption(const std::string& name) {
  // 0xFFFFFFFF is returned whenever RegReadDword leaves `value` untouched, which makes a missing
  // option easy to tell from 0.
  platform::DWORD value = 0xFFFFFFFF;
  RegReadDword(Environment(), name, &value, HKEY_CURRENT_USER);
  return value;
}

std::vector<std::string> AgentTest::LogFiles(const std::string& folder) const {
  std::string host;
  std::vector<std::string> names;
  // An empty list is returned when the desktop path cannot be mapped to the host or the folder
  // does not exist.
  if (!platform::ToHostPath("C:\\Kv\\" + m_deviceId + "\\" + folder, host) || !fs::exists(host)) return names;
  for (const auto& entry : fs::directory_iterator(host)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("ZVC", 0) == 0 || name.rfind("ZVO", 0) == 0) names.push_back(entry.path().string());
  }
  // Sorting the full paths orders the logs by name, and since the names count up, the last entry
  // is the newest.
  std::sort(names.begin(), names.end());
  return names;
}

std::string AgentTest::NewestLog(const std::string& folder) const {
  const std::vector<std::string> names = LogFiles(folder);
  return names.empty() ? std::string() : platform::testing::ReadFile(names.back());
}
