/*
 * Tests system information calls. ZoneTest sets TZ to a POSIX zone string and compares
 * GetLocalNow's bias, zone name and time against GetUtcNow, restoring TZ afterwards. Other tests
 * check memory, OS version and processor figures for consistency with each other. On the handheld
 * machine, the OS version must come only from three registry values.
 */
#include "platform/sysinfo.h"

#include "platform/docking.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/testing/machines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace platform {
namespace {

// For example, 13:45 gives 825.
int minutesOfDay(const SYSTEMTIME& t) { return t.wHour * 60 + t.wMinute; }

class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saves any TZ the test process started with, so TearDown can put it back or remove it.
    if (const char* tz = std::getenv("TZ")) m_had = true, m_old = tz;
  }
  void TearDown() override {
    if (m_had) ::setenv("TZ", m_old.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
  }
  bool m_had = false;
  std::string m_old;
};

TEST_F(ZoneTest, LocalTimeCarriesTheZoneBiasAndName) {
  struct Case {
    const char* tz;
    LONG bias;
    const char* name;
  };
  // Bias is UTC minus local time in minutes: "KVE-2" is two hours ahead of UTC, giving -120, and
  // "KVW+5:30" is five and a half hours behind, giving 330.
  for (const Case& c : {Case{"UTC0", 0, "UTC"}, Case{"KVE-2", -120, "KVE"}, Case{"KVW+5:30", 330, "KVW"}}) {
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    const SYSTEMTIME utc = GetUtcNow();
    const LocalNow local = GetLocalNow();
    EXPECT_EQ(local.biasMinutes, c.bias) << c.tz;
    EXPECT_EQ(local.zoneName, c.name) << c.tz;
    // local + bias = UTC, to the minute (allowing for a minute turning over).
    const int diff = ((minutesOfDay(local.time) + c.bias - minutesOfDay(utc)) % 1440 + 1440) % 1440;
    EXPECT_TRUE(diff == 0 || diff == 1) << c.tz << " off by " << diff;
    EXPECT_LT(local.time.wMilliseconds, 1000);
  }
}

TEST(SysInfoTest, ReportsPlausibleHostFacts) {
  MemoryStatus memory;
  ASSERT_TRUE(GetMemoryStatus(memory));
  EXPECT_GT(memory.totalPhys, 0u);
  EXPECT_LE(memory.availPhys, memory.totalPhys);
  EXPECT_LE(memory.memoryLoad, 100u);
  // Total page file is never less than physical memory, and some address space is always in use.
  EXPECT_GE(memory.totalPageFile, memory.totalPhys);
  EXPECT_LE(memory.availVirtual, memory.totalVirtual);
  EXPECT_GT(memory.totalVirtual - memory.availVirtual, 0u) << "this process uses some address space";

  OsVersion os;
  ASSERT_TRUE(GetOsVersion(os));
  // The rfind at position 0 tests that release starts with "major.minor".
  EXPECT_EQ(os.release.rfind(std::to_string(os.major) + "." + std::to_string(os.minor), 0), 0u) << os.release;
  EXPECT_GT(os.major, 0u);

  const ProcessorInfo cpu = GetProcessorInfo();
  EXPECT_FALSE(cpu.architecture.empty());
  EXPECT_GE(cpu.count, 1u);
  // Only on x86_64 are the architecture code and processor type held to fixed values.
  if (cpu.architecture == "x86_64") {
    EXPECT_EQ(cpu.architectureCode, 9);
    EXPECT_EQ(cpu.processorType, 8664u);
  }
  EXPECT_FALSE(GetComputerName().empty());
}

TEST(SysInfoTest, TheHandheldsVersionIsTheOneItsRegistryStates) {
  testing::ScopedMachines machines;
  const Machine before = ProcessMachine();
  SetProcessMachine(Machine::Handheld);
  OsVersion os;
  // With no version values in the handheld's registry, GetOsVersion fails instead of falling back
  // to the host.
  EXPECT_FALSE(GetOsVersion(os));  // a handheld without the figures
  ASSERT_EQ(RegSetDword(HKEY_LOCAL_MACHINE, docking::kDeviceKey, docking::kOsMajorValue, 5), 0);
  ASSERT_EQ(RegSetDword(HKEY_LOCAL_MACHINE, docking::kDeviceKey, docking::kOsMinorValue, 1), 0);
  ASSERT_EQ(RegSetDword(HKEY_LOCAL_MACHINE, docking::kDeviceKey, docking::kOsBuildValue, 2600), 0);
  ASSERT_TRUE(GetOsVersion(os));
  EXPECT_EQ(os.major, 5u);
  EXPECT_EQ(os.minor, 1u);
  EXPECT_EQ(os.build, 2600u);
  // The release text is built from the three registry values.
  EXPECT_EQ(os.release, "5.1.2600");
  SetProcessMachine(before);
}

}  // namespace
}  // namespace platform
