// The rule that a program with windows makes its application object as a
// GuiApplication, so that every way out of it ends the threads Qt painted on
// (platform/gui_application.h): no program's main makes a Qt application
// object of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/testing/programs.h"

namespace {

namespace fs = std::filesystem;

TEST(GuiApplicationTest, EveryProgramWithWindowsMakesItsApplicationAsAGuiApplication) {
  const std::regex programMain(R"(\bint\s+main\s*\()");
  // "QApplication app(...)", "new QApplication", "make_unique<QApplication>".
  const std::regex qtApplication(R"(\bQ(Gui)?Application\s+\w+\s*[({]|\bnew\s+Q(Gui)?Application\b)"
                                 R"(|make_(unique|shared)\s*<\s*Q(Gui)?Application\s*>)");
  std::vector<std::string> guiPrograms;
  std::vector<std::string> others;
  const fs::path root = KV_SOURCE_ROOT;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name.starts_with(".") || name.starts_with("build"))) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->path().extension() != ".cpp") continue;
    const std::string text = platform::testing::ReadFile(it->path().string());
    if (!std::regex_search(text, programMain)) continue;
    const std::string relative = fs::relative(it->path(), root).string();
    if (std::regex_search(text, qtApplication)) others.push_back(relative);
    if (text.find("platform::GuiApplication ") != std::string::npos) guiPrograms.push_back(relative);
  }
  std::string named;
  for (const std::string& other : others) named += " " + other;
  EXPECT_TRUE(others.empty()) << "a Qt application object of its own:" << named;
  // The look found the programs (the handheld's client and its stand-in for
  // a person among them).
  for (const char* program : {"handheld/client/src/main.cpp", "tools/pdauser/main.cpp", "desktop/agent/src/main.cpp"}) {
    EXPECT_NE(std::find(guiPrograms.begin(), guiPrograms.end(), program), guiPrograms.end()) << program;
  }
}

}  // namespace
