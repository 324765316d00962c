/*
 * Tests of the temporary machines. They check the fixture's variables, paths and file helpers, and
 * that a hand-driven fixture removes even unreadable folders and restores each variable as it was,
 * set or unset. They also check that a nested pair gives the outer one back when it ends, and that
 * a folder that cannot be made leaves the variables untouched.
 */
#include "platform/testing/machines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "platform/machine.h"

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

// nullopt keeps an unset variable apart from one set to empty.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

using MachinesFixture = TempMachines;

TEST_F(MachinesFixture, BothMachinesAreLaidOutInATemporaryFolderTheVariablesNameAndTheHelpersReach) {
  EXPECT_EQ(variable("KESTROVANE_HOME"), m_home);
  EXPECT_EQ(variable("KESTROVANE_DEVICE"), m_deviceHome);
  EXPECT_EQ(m_driveC, MachineFileRoot(Machine::Desktop));
  EXPECT_EQ(m_device, MachineFileRoot(Machine::Handheld));
  // rfind from position 0 is a prefix test: it gives 0 only when the folder begins with the base
  // and a slash.
  for (const std::string& folder : {m_home, m_deviceHome}) EXPECT_EQ(folder.rfind(m_base + "/", 0), 0u) << folder;
  for (const std::string& folder : {m_driveC + "/Temp", m_driveC + "/Windows/System32", m_device + "/Windows",
                                    m_home + "/run", m_deviceHome + "/run"}) {
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
  }

  // The zero byte in the middle shows that both helpers keep binary content.
  ASSERT_TRUE(writeHost(m_device + "/a/b/c.txt", std::string("x\0y", 3)));
  EXPECT_EQ(readHost(m_device + "/a/b/c.txt"), std::string("x\0y", 3));
  EXPECT_EQ(readHost(m_device + "/a/none.txt"), "");
  // The link points nowhere, yet hostExists must see the link itself.
  ASSERT_EQ(::symlink("nowhere", (m_driveC + "/dangling").c_str()), 0);
  EXPECT_TRUE(hostExists(m_driveC + "/dangling"));
  EXPECT_FALSE(hostExists(m_driveC + "/none"));
  // The parent of this path is a file, so neither the folder nor the file can be made.
  EXPECT_FALSE(writeHost(m_device + "/a/b/c.txt/d", "under a file"));
}

// A fixture driven by hand, to see what its tear-down leaves behind.
class DrivenFixture : public TempMachines {
 public:
  using TempMachines::SetUp;
  using TempMachines::TearDown;
  using TempMachines::m_base;
  using TempMachines::m_driveC;
  // Empty: this test drives SetUp and TearDown itself.
  void TestBody() override {}
};

TEST(MachinesTearDown, RestoresTheVariablesAndRemovesTheFolderEvenWithReadOnlyFoldersInside) {
  // Home gets a known value and device is unset beforehand, so the restore of both a set and an
  // unset variable is checked.
  const ScopedVariable home("KESTROVANE_HOME", "/outer/home");
  const ScopedVariable device("KESTROVANE_DEVICE", nullptr);
  DrivenFixture fixture;
  fixture.SetUp();
  ASSERT_FALSE(fixture.HasFatalFailure());
  EXPECT_NE(variable("KESTROVANE_HOME"), "/outer/home");
  EXPECT_TRUE(variable("KESTROVANE_DEVICE"));
  // A folder with no rights at all, a non-writable folder inside it holding a file, and a
  // non-writable base: without the chmod walk, remove_all could not delete them.
  const std::string locked = fixture.m_driveC + "/Locked";
  fs::create_directories(locked + "/Inner");
  std::ofstream(locked + "/Inner/file.txt") << "x";
  ::chmod((locked + "/Inner").c_str(), 0500);
  ::chmod(locked.c_str(), 0);
  ::chmod(fixture.m_base.c_str(), 0500);

  fixture.TearDown();
  EXPECT_FALSE(fs::exists(fixture.m_base));
  EXPECT_EQ(variable("KESTROVANE_HOME"), "/outer/home");
  EXPECT_EQ(variable("KESTROVANE_DEVICE"), std::nullopt);
}

// The inner pair overrides the variables the outer one set; when it ends they must point at the
// outer pair again, whose layout must still be intact.
TEST(ScopedMachines, ASecondPairInsideTheFirstGivesTheFirstBackWhenItGoes) {
  std::string innerBase;
  ScopedMachines outer;
  {
    ScopedMachines inner;
    innerBase = inner.base();
    EXPECT_NE(inner.base(), outer.base());
    EXPECT_EQ(MachineFileRoot(Machine::Desktop), inner.driveC());
    EXPECT_EQ(MachineFileRoot(Machine::Handheld), inner.deviceRoot());
  }
  EXPECT_FALSE(fs::exists(innerBase));
  EXPECT_EQ(MachineFileRoot(Machine::Desktop), outer.driveC());
  EXPECT_EQ(MachineFileRoot(Machine::Handheld), outer.deviceRoot());
  EXPECT_TRUE(fs::is_directory(outer.driveC() + "/Temp"));
}

TEST(ScopedMachines, AFolderThatCannotBeMadeIsReportedAndChangesNothing) {
  // mkdtemp fails under a parent that does not exist. The message carries the pattern, and the
  // variables keep their outer values because they are touched only once the folder exists.
  const ScopedVariable tmp("TMPDIR", "/nonexistent-kvtest");
  const ScopedVariable home("KESTROVANE_HOME", "/outer/home");
  const ScopedVariable device("KESTROVANE_DEVICE", "/outer/device");
  try {
    ScopedMachines machines;
    ADD_FAILURE() << "made " << machines.base();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent-kvtest/kvtest-"), std::string::npos) << e.what();
  }
  EXPECT_EQ(variable("KESTROVANE_HOME"), "/outer/home");
  EXPECT_EQ(variable("KESTROVANE_DEVICE"), "/outer/device");
}

}  // namespace
}  // namespace platform::testing
