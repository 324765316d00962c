#pragma once
// What the whole-run tests of the engine (desktop and handheld) share: a
// post office made by the `postoffice` tool, the built engine copied where the
// worker looks for it, a test front end with the common settings, and one job
// run through it with the log lines it wrote. Header-only; the test program
// compiles `tools/devicehost/tests/device_fixture.cpp` and links
// `syncrunner_test_frontend_lib`.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "test_front_end.h"

namespace engine_run {

// A user the tool adds; the password is "pw-" + id.
struct ToolUser {
  std::string id;
  std::string name;
  std::string email;
};

inline const std::vector<ToolUser>& JaneAndBob() {
  static const std::vector<ToolUser> users = {{"jdoe", "Jane Doe", "jane@example.org"},
                                              {"bsmith", "Bob Smith", "bob@example.org"}};
  return users;
}

// Makes the post office C:\PO\office.db of the desktop with the tool, installs
// it as the groupware client's and adds the users. Gives its host path, or ""
// with `error` naming the step that failed.
inline std::string MakePostOffice(const DockedMachines& machines, const std::vector<ToolUser>& users,
                                  std::string& error) {
  const std::string path = machines.home() + "/drive_c/PO/office.db";
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  const std::string tool = machines.Bin("postoffice");
  if (RunTool(tool, {"create", path, "--name", "Office"}) != 0) {
    error = "postoffice create failed";
    return "";
  }
  if (RunTool(tool, {"install", "--po", path}) != 0) {
    error = "postoffice install failed";
    return "";
  }
  for (const ToolUser& user : users) {
    // The password goes through the environment, never on a command line.
    ::setenv("KV_TOOL_USER_PW", ("pw-" + user.id).c_str(), 1);
    const int code = RunTool(tool, {"user", "add", path, user.id, "--name", user.name, "--email", user.email,
                                    "--password-env", "KV_TOOL_USER_PW"});
    ::unsetenv("KV_TOOL_USER_PW");
    if (code != 0) {
      error = "postoffice user add " + user.id + " failed";
      return "";
    }
  }
  return path;
}

// The engine and its language library in C:\Engine, where the front end's
// worker loads them from; false when a copy failed.
inline bool InstallEngine(const DockedMachines& machines) {
  const std::string engine = machines.home() + "/drive_c/Engine";
  std::error_code ec;
  std::filesystem::create_directories(engine, ec);
  for (const char* file : {"syncengine.so", "syncengineUS.rcc"}) {
    std::filesystem::copy_file(machines.Bin(file), engine + "/" + file,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return false;
  }
  return true;
}

// A front end whose worker runs the engine of InstallEngine, with the base
// path and profile key every run test uses; nullptr with `error` when it got
// no instance.
inline std::unique_ptr<TestFrontEnd> MakeFrontEnd(std::string& error) {
  auto frontEnd = std::make_unique<TestFrontEnd>();
  if (frontEnd->Instance() == 0) {
    error = frontEnd->StartError();
    return nullptr;
  }
  frontEnd->SetEngineFolder("C:\\Engine\\");
  SyncSession& s = frontEnd->Settings();
  s.m_strBasePath = "C:\\Kestrovane\\";
  s.m_strProfileKey = "Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Default User\\";
  return frontEnd;
}

// The messages part alone, logged, with no limit on the items and no alarms
// made on the handheld.
inline void MessagesOnly(SyncSession& s) {
  s.m_bLogEnabledGW = 1;
  s.m_bLimitItemsGW = 0;
  s.m_nSyncTypeAB = 3;
  s.m_bCreateAlarmsGW = 0;
}

// The log lines written since `linesBefore`.
inline std::vector<std::string> LinesSince(const TestFrontEnd& frontEnd, size_t linesBefore) {
  const std::vector<std::string> all = frontEnd.LogLines();
  return std::vector<std::string>(all.begin() + static_cast<long>(std::min(linesBefore, all.size())), all.end());
}

inline bool AnyLineHas(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// One job for jdoe through the worker; true when the engine reported success
// (the worker records the time of a successful job's connection).
// `linesBefore` is set to where the job's log lines start; they are printed
// when the job failed or KV_SHOW_SYNC_LOG is set.
inline bool RunJob(TestFrontEnd& frontEnd, size_t& linesBefore, std::chrono::seconds limit) {
  frontEnd.SetLastConnection("");
  linesBefore = frontEnd.LogLines().size();
  EXPECT_TRUE(frontEnd.Start({"jdoe"}));
  EXPECT_TRUE(PumpUntil([&] { return !frontEnd.Running(); }, limit));
  const bool ok = !frontEnd.LastConnection().empty();
  if (!ok || std::getenv("KV_SHOW_SYNC_LOG")) {
    for (const std::string& line : LinesSince(frontEnd, linesBefore)) std::printf("%s\n", line.c_str());
  }
  return ok;
}

}  // namespace engine_run
