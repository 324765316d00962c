// The data part of the handheld utility library on its own, as plain data
// code links it: no window part, so no message box; and the folder of the
// module that runs the code.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "pdafoundation/file_functions.h"
#include "pdafoundation/prompt.h"
#include "pdafoundation/registry_functions.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"

namespace {

class DataPart : public platform::testing::TempMachines {
 protected:
  void SetUp() override {
    TempMachines::SetUp();
    if (HasFatalFailure()) return;
    platform::SetProcessMachine(platform::Machine::Handheld);
  }
  void TearDown() override {
    PdaSetPromptHandler(nullptr);
    platform::SetProcessMachine(platform::Machine::Desktop);
    TempMachines::TearDown();
  }
};

TEST_F(DataPart, WithoutAWindowPartReportsGoToStandardErrorAndQuestionsTakeYes) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(PdaDeleteFile(u"\\missing.txt", 1), 0);
  EXPECT_EQ(PdaEnsureDirectory(u"\\Asked", 1, 1), 1);  // "Do you want to create...?" answered Yes
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: Unable to delete file ("), std::string::npos) << err;
  EXPECT_NE(err.find("Directory \\Asked does not exist.  Do you want to create the directory?"), std::string::npos)
      << err;
  EXPECT_TRUE(std::filesystem::is_directory(m_device + "/Asked"));

  // A handler a program installs gets the kind, the text and the caption.
  static std::vector<std::u16string> seen;
  seen.clear();
  PdaSetPromptHandler([](PdaPromptKind kind, const std::u16string& text, const std::u16string& caption) {
    seen.push_back(std::u16string(1, static_cast<char16_t>(u'0' + static_cast<int>(kind))) + u" " + caption + u": " +
                   text);
    return false;
  });
  EXPECT_EQ(PdaEnsureDirectory(u"\\Refused", 1, 1), 0);
  EXPECT_FALSE(std::filesystem::exists(m_device + "/Refused"));
  platform::HKEY key = nullptr;
  ASSERT_EQ(platform::SetRegistryAccessDenied(platform::Machine::Handheld, platform::HKEY_CURRENT_USER, u"Locked", true), 0);
  EXPECT_EQ(PdaRegCreateKey(u"Locked\\Below", &key, platform::HKEY_CURRENT_USER), 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], u"2 : Directory \\Refused does not exist.  Do you want to create the directory?");
  EXPECT_EQ(seen[1], u"0 Zelvo: ERROR: Unable to create key due to insufficient user access rights.");
}

// The folder of the module that runs the code: a library under the
// handheld's root answers its own folder, not the test program's (which does
// not lie on the handheld at all).
TEST_F(DataPart, ProgramDirectoryIsTheRunningModulesFolder) {
  EXPECT_EQ(PdaGetProgramDirectory(1), u"");
  std::filesystem::create_directories(m_device + "/Program Files/Probe");
  const std::string library = m_device + "/Program Files/Probe/probe.so";
  std::filesystem::copy_file(platform::testing::BinDir() + "/pdafoundation_program_folder_module.so", library);
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  using DirectoryFn = const char16_t* (*)();
  const auto directory = reinterpret_cast<DirectoryFn>(::dlsym(handle, "kv_module_program_directory"));
  ASSERT_NE(directory, nullptr);
  EXPECT_EQ(std::u16string(directory()), u"\\Program Files\\Probe\\");
  ::dlclose(handle);
}

}  // namespace
