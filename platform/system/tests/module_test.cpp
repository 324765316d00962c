/*
 * Tests the module loader against shared libraries built beside the tests. The tests cover loading
 * by Windows-style names and paths, export lookup by name and ordinal, and reference counting
 * across LoadLibrary and FreeLibrary. They also cover resource-only data libraries, start and end
 * routines, mapping addresses back to modules, and the errors of failed loads. Each test gets a
 * fresh ScopedMachines whose drive C holds the desktop System32 folder and whose device root holds
 * the handheld Windows folder. kvstartmod logs its routines to the file named by
 * KV_TEST_MODULE_LOG.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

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
  const unsigned char* data = nullptr;
  size_t size = 0;
  // A code library carries no resource data, so GetModuleData fails with the resource error.
  EXPECT_FALSE(GetModuleData(module, data, size));
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);

  auto answer = reinterpret_cast<IntFunction>(GetProcAddress(module, "kvtest_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  auto third = reinterpret_cast<IntFunction>(GetProcAddressOrdinal(module, 3));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third(), 3);

  // Not exported, absent, and a symbol of a library it depends on (the C
  // library's malloc): none is an export of this module.
  for (const char* name : {"hidden", "no_such_export", "malloc", "ordinal_4"}) {
    EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << name;
    EXPECT_FALSE(GetModuleErrorDetail().empty()) << name;
  }

  // The same file again is the same module with one more reference, and it
  // is the module that holds its exports.
  HMODULE again = LoadLibrary(testModule());
  EXPECT_EQ(again, module);
  EXPECT_EQ(GetModuleHandleFromAddress(reinterpret_cast<const void*>(answer)), module);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_NE(GetProcAddress(module, "kvtest_answer"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ModuleTest, FindsLibrariesInTheSystemFolders) {
  // One copy goes into the desktop System32 folder and one into the handheld Windows folder; only
  // the std::u16string name reaches the handheld copy.
  std::filesystem::copy_file(testModule(), systemFolder() + "/kvsysmod.so");
  std::filesystem::copy_file(testModule(), m_machines.deviceRoot() + "/Windows/kvdevmod.so");
  struct Case {
    HMODULE module;
    const char* what;
  };
  // Names match regardless of case, may drop the extension, and .dll stands for .so. The bare name
  // and the full C: path reach the same file and so return the same module.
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
  // One FreeLibrary per successful load keeps the reference counts balanced.
  for (const auto& c : cases) FreeLibrary(c.module);
}

TEST_F(ModuleTest, ReadsResourceOnlyLibraries) {
  // The .rcc file is found under the .dll name, and GetModuleData hands back its bytes unchanged.
  const std::string bundle = std::string("qres\0\0\0\x03", 8) + "payload";
  WriteFile(systemFolder() + "/langUS.rcc", bundle);
  HMODULE module = LoadLibrary(std::string("C:\\Windows\\System32\\langUS.dll"));
  ASSERT_NE(module, nullptr) << GetModuleErrorDetail();
  const unsigned char* data = nullptr;
  size_t size = 0;
  ASSERT_TRUE(GetModuleData(module, data, size));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), bundle);
  // The same file as a data library by its host path is the same module.
  HMODULE byPath = LoadDataLibrary(systemFolder() + "/langUS.rcc");
  EXPECT_EQ(byPath, module);
  EXPECT_TRUE(FreeLibrary(byPath));
  EXPECT_EQ(GetProcAddress(module, "anything"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  // Static so the captureless lambda can reach it. The callback is cleared before the check so it
  // cannot fire after this test.
  static Module* released = nullptr;
  SetModuleReleaseCallback([](Module* m) { released = m; });
  // This is the last reference, so the module is released and the callback receives the same
  // pointer as the handle.
  EXPECT_TRUE(FreeLibrary(module));
  SetModuleReleaseCallback(nullptr);
  EXPECT_EQ(released, module);
}

TEST_F(ModuleTest, StartAndEndRoutinesRunOnceForTheFirstAndLastReference) {
  const std::string log = m_machines.base() + "/routines.log";
  ::setenv("KV_TEST_MODULE_LOG", log.c_str(), 1);
  const std::string path = BinDir() + "/kvstartmod.so";
  HMODULE module = LoadLibrary(path);
  ASSERT_NE(module, nullptr) << GetModuleErrorDetail();
  // The second load only adds a reference: the start routine runs once, and the end routine waits
  // for the last FreeLibrary.
  EXPECT_EQ(LoadLibrary(path), module);
  EXPECT_EQ(testing::ReadFile(log), "start\n");
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(testing::ReadFile(log), "start\n");
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(testing::ReadFile(log), "start\nend\n");
  // Loaded again, it is started again.
  module = LoadLibrary(path);
  ASSERT_NE(module, nullptr) << GetModuleErrorDetail();
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(testing::ReadFile(log), "start\nend\nstart\nend\n");
  ::unsetenv("KV_TEST_MODULE_LOG");
}

TEST_F(ModuleTest, ALibraryWhoseStartRoutineRefusesIsEndedAndUnloaded) {
  const std::string log = m_machines.base() + "/routines.log";
  ::setenv("KV_TEST_MODULE_LOG", log.c_str(), 1);
  ::setenv("KV_TEST_MODULE_REFUSE", "1", 1);
  const std::string path = BinDir() + "/kvstartmod.so";
  // With KV_TEST_MODULE_REFUSE set, the start routine refuses. The loader then runs the end
  // routine and unloads the library, so the log holds both lines and dlopen with RTLD_NOLOAD finds
  // nothing.
  EXPECT_EQ(LoadLibrary(path), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  EXPECT_NE(GetModuleErrorDetail().find("start routine refused"), std::string::npos) << GetModuleErrorDetail();
  EXPECT_EQ(FormatErrorText(ERROR_DLL_INIT_FAILED), "A dynamic link library (DLL) initialization routine failed.");
  EXPECT_EQ(testing::ReadFile(log), "start\nend\n");
  EXPECT_EQ(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the refused library is still loaded";
  ::unsetenv("KV_TEST_MODULE_REFUSE");
  ::unsetenv("KV_TEST_MODULE_LOG");
}

TEST_F(ModuleTest, EveryAddressBelongsToOneModule) {
  // A null address maps to the program itself, as does a function linked into it, such as BinDir.
  HMODULE program = GetModuleHandleFromAddress(nullptr);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(GetModuleHandleFromAddress(reinterpret_cast<const void*>(&BinDir)), program);
  // The module loader's own library is a module of its own, linked by the
  // program and never loaded here: no reference to free.
  HMODULE system = GetModuleHandleFromAddress(reinterpret_cast<const void*>(&GetModuleHandleFromAddress));
  ASSERT_NE(system, nullptr);
  EXPECT_NE(system, program);
  EXPECT_EQ(GetModuleHandleFromAddress(reinterpret_cast<const void*>(&GetProcAddress)), system);
  // Its exports are found through it (C++ names are mangled).
  EXPECT_NE(GetProcAddress(system, "_ZN8platform11LoadLibraryERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"),
            nullptr);
  // FreeLibrary refuses a module that no LoadLibrary call here has referenced.
  EXPECT_FALSE(FreeLibrary(system));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  int onTheStack = 0;
  // A stack address lies in no module.
  EXPECT_EQ(GetModuleHandleFromAddress(&onTheStack), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(ModuleTest, FailuresCarryTheOriginalsErrors) {
  // An empty resource file and a truncated ELF file both fail as bad format, while a missing name,
  // a missing folder and an empty name fail as not found. Each failure also leaves a detail
  // message.
  WriteFile(systemFolder() + "/empty.rcc", "");
  WriteFile(systemFolder() + "/broken.so", "\x7f" "ELF but nothing more");
  struct Case {
    std::string name;
    uint32_t error;
  };
  const Case cases[] = {
      {"nosuchlib.dll", ERROR_MOD_NOT_FOUND},
      {"C:\\NoFolder\\x.dll", ERROR_MOD_NOT_FOUND},
      {"empty.dll", ERROR_BAD_EXE_FORMAT},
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
