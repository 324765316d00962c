#pragma once
// The agent's tests: a desktop and a handheld (docked by a real `devicehost
// serve` with the remote-call libraries installed), the groupware client
// over a real post office with a user, a few items and a personal address
// book, and the console's settings stored for the handheld's profile. The
// in-process tests load the agent's language library as the program does;
// the process tests start the built `syncclient` by argument vector.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "platform/postoffice.h"
#include "platform/process.h"
#include "platform/wintypes.h"
#include "template_post_office.h"

class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The groupware client over C:\PO\office.db: "jdoe" (Jane Doe, "pw-jdoe")
  // with two mails, an appointment and a personal book "Friends" with one
  // entry; or the post office `fill` makes (its template named `name`).
  void InstallGroupware();
  void InstallGroupware(const std::string& name, const PostOfficeFiller& fill);
  // `devicehost create` (its device id kept) and `install`, then docked.
  void CreateAndDock();
  // The settings as the console stores them, in the handheld's profile:
  // login, both parts' sync types, both logs on, "Friends" mapped to the
  // handheld's "< No Category >" contacts.
  void StoreSettings(uint8_t syncTypeGW, uint8_t syncTypeAB);
  // The tray monitor started with the agent registered as its own start
  // registers it and "SyncType" 1 (synchronize on every connection, the first
  // one too); its icon's state recorded in `record`, and its standard error
  // (what it did with each synchronize request) in `errors` when given.
  // Waits for its window; its process id, 0 when it did not start (the test
  // has failed then).
  platform::ProcessId StartMonitorWithAgent(const std::string& record, const std::string& errors = "");
  void SetOption(const std::string& name, uint32_t value);
  uint32_t ReadOption(const std::string& name);
  std::string Environment() const;
  // The host path of a desktop path ("C:\x").
  std::string Host(const std::string& windowsPath) const;
  // The host paths of the run logs in the folder ("Logs Client" or "Logs
  // Contacts"), oldest first (their names count up).
  std::vector<std::string> LogFiles(const std::string& folder) const;
  // The text of the newest log of the folder, "" when there is none.
  std::string NewestLog(const std::string& folder) const;

  const std::vector<std::string>& Boxes() const { return m_boxes; }

  DockedMachines m_machines;
  std::unique_ptr<platform::gw::PostOffice> m_po;
  std::string m_deviceId;
  std::vector<std::string> m_boxes;
};

// Pumps the GUI thread's messages until `done` or the limit.
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60));

// Saves the widget to $KV_PNG_DIR (when set) under the name.
void SavePicture(class QWidget& widget, const std::string& name);
