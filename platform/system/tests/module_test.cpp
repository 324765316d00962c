#include "platform/module.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/error.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"

namespace platform {
namespace {

using testing::BinDir;
using testing::ScopedMachines;
using testing::WriteFile;

using IntFunction = int (*)();

class ModuleTest : public ::testing::Test {
 protected:
  ScopedMachines m_machines;
  std::string systemFolder() const { return m_machines.driveC() + "/Windows/System32"; }
  std::string testModule() const { return BinDir() + "/kvtestmod.so"; }
};

TEST_F(ModuleTest, LoadsLooksUpAndFreesByNameAndOrdinal) {
  // A bare name is found in the program's own folder first.
  HMODULE module = LoadLibrary(std::string("kvtestmod.dll"));
  ASSERT_NE(module, nullptr) << GetModuleErrorDetail();
  EXPECT_FALSE(module->IsResourceOnly());

  auto answer = reinterpret_cast<IntFunction>(GetProcAddress(module, "kvtest_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  auto third = reinterpret_cast<IntFunction>(GetProcAddressOrdinal(module, 3));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third(), 3);

  struct Missing {
    const char* name;
  };
  // Not exported, absent, and a symbol of a library it depends on (the C
  // library's malloc): none is an export of this module.
  for (const char* name : {"hidden", "no_such_export", "malloc", "ordinal_4"}) {
    EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << name;
    EXPECT_FALSE(GetModuleErrorDetail().empty()) << name;
  }

  // The same file again is the same module with one more reference.
  HMODULE again = LoadLibrary(testModule());
  EXPECT_EQ(again, module);
  EXPECT_EQ(module->refCount, 2);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_NE(GetProcAddress(module, "kvtest_answer"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ModuleTest, FindsLibrariesInTheSystemFolders) {
  std::filesystem::copy_file(testModule(), systemFolder() + "/kvsysmod.so");
  std::filesystem::copy_file(testModule(), m_machines.deviceRoot() + "/Windows/kvdevmod.so");
  struct Case {
    HMODULE module;
    const char* what;
  };
  const Case cases[] = {
      {LoadLibrary(std::string("KVSYSMOD.DLL")), "bare desktop name"},
      {LoadLibrary(std::string("kvsysmod")), "bare name without extension"},
      {LoadLibrary(std::string("C:\\Windows\\System32\\kvsysmod.dll")), "desktop path"},
      {LoadLibrary(std::u16string(u"kvdevmod.dll")), "bare handheld name"},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.module, nullptr) << c.what << ": " << GetModuleErrorDetail();
    EXPECT_NE(GetProcAddress(c.module, "kvtest_answer"), nullptr) << c.what;
  }
  EXPECT_EQ(cases[0].module, cases[2].module);
  for (const auto& c : cases) FreeLibrary(c.module);
}

TEST_F(ModuleTest, ReadsResourceOnlyLibraries) {
  const std::string bundle = std::string("qres\0\0\0\x03", 8) + "payload";
  WriteFile(systemFolder() + "/langUS.rcc", bundle);
  HMODULE module = LoadLibrary(std::string("C:\\Windows\\System32\\langUS.dll"));
  ASSERT_NE(module, nullptr) << GetModuleErrorDetail();
  EXPECT_TRUE(module->IsResourceOnly());
  EXPECT_EQ(std::string(module->bundle.begin(), module->bundle.end()), bundle);
  EXPECT_EQ(GetProcAddress(module, "anything"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  static Module* released = nullptr;
  SetModuleReleaseCallback([](Module* m) { released = m; });
  EXPECT_TRUE(FreeLibrary(module));
  SetModuleReleaseCallback(nullptr);
  EXPECT_EQ(released, module);
}

TEST_F(ModuleTest, FailuresCarryTheOriginalsErrors) {
  WriteFile(systemFolder() + "/corrupt.rcc", "not a bundle at all");
  WriteFile(systemFolder() + "/tiny.rcc", "qr");
  WriteFile(systemFolder() + "/broken.so", "\x7f" "ELF but nothing more");
  struct Case {
    std::string name;
    uint32_t error;
  };
  const Case cases[] = {
      {"nosuchlib.dll", ERROR_MOD_NOT_FOUND},
      {"C:\\NoFolder\\x.dll", ERROR_MOD_NOT_FOUND},
      {"corrupt.dll", ERROR_BAD_EXE_FORMAT},
      {"tiny.dll", ERROR_BAD_EXE_FORMAT},
      {"broken.dll", ERROR_BAD_EXE_FORMAT},
      {"", ERROR_MOD_NOT_FOUND},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoadLibrary(c.name), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    EXPECT_FALSE(GetModuleErrorDetail().empty()) << c.name;
  }
}

}  // namespace
}  // namespace platform
