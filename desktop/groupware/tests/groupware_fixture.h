#pragma once
// A fresh desktop machine with the groupware client installed over a real
// post office file, for each test, and a message-box hook that records the
// texts the wrappers show.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gwinstall.h"
#include "platform/postoffice.h"

struct ShownText {
  unsigned style;
  std::string text;
};
std::vector<ShownText>& ShownTexts();

class GroupwareTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Installs the client with these options (the post office filled in, and
  // the library unless they name one).
  void Install(platform::gw::InstallOptions options);
  void Install() { Install(platform::gw::InstallOptions()); }
  // Makes the shared block of a running client with that user logged in.
  void StartRunningClient(const std::string& userId);
  // True when the client library has no object alive.
  bool ClientHasNoObjects();
  // Whether a text was shown.
  bool Shown(const std::string& text) const;
  // The row of one of Jane's special folders.
  int64_t Folder(int type);

  std::string m_home;
  std::string m_postOfficePath;  // Windows path
  std::unique_ptr<platform::gw::PostOffice> m_po;
  int64_t m_jane = 0;  // "jdoe", password "secret"
  int64_t m_bob = 0;   // "bsmith", password "hunter2"
  void* m_runningBlock = nullptr;
};

// A date as the object model's DATE.
double DateOf(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
