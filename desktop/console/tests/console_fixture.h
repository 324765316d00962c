#pragma once
// The console's tests: a desktop (and, for the runs, a handheld docked by a
// real `devicehost serve`, the groupware client over a real post office and
// the engine installed beside the console) with the console's language
// library as the resource source and the message boxes recorded.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "platform/postoffice.h"
#include "platform/module.h"
#include "platform/wintypes.h"

// The handheld client's database folder.
constexpr const char16_t* kDeviceDatabaseFolder = u"\\Program Files\\Varnholt\\pdaclient\\ofuser\\";

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The groupware client over C:\PO\office.db: "jdoe" (Jane Doe, "pw-jdoe").
  void InstallGroupware();
  // `devicehost create`, `install` and `install-client` with the client's
  // database as its first start leaves it, then docked.
  void CreateAndDock();
  // The engine and its language library as C:\Engine\syncengine.DLL.
  std::string InstallEngine();
  // The host path of a desktop path ("C:\x").
  std::string Host(const std::string& windowsPath) const;

  const std::vector<std::string>& Boxes() const { return m_boxes; }
  void AnswerBoxes(int answer) { m_answer = answer; }

  DockedMachines m_machines;
  std::unique_ptr<platform::gw::PostOffice> m_po;
  platform::HMODULE m_bundle = nullptr;
  std::vector<std::string> m_boxes;
  int m_answer = 1;
};
