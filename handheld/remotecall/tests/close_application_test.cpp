// The time limit of closing the handheld client: a window that does not go
// is reported, never waited for without end.

#include "devicemanager/close_application.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/machine.h"
#include "platform/messages.h"
#include "platform/testing/machines.h"
#include "platform/window_directory.h"

namespace {

TEST(CloseApplicationTest, AWindowThatStaysIsReportedAfterTheTimeLimit) {
  platform::testing::ScopedMachines machines;
  const platform::Machine before = platform::ProcessMachine();
  platform::SetProcessMachine(platform::Machine::Handheld);
  {
    // This thread does not pump while it waits: the window stays.
    platform::Window window;
    ASSERT_TRUE(platform::RegisterTopLevelWindow(window.GetSafeHwnd(), std::u16string(u"pdaclient"), u"Stubborn"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CloseApplicationWindow(u"pdaclient", 300), CloseResult::StillOpen);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(CloseApplicationWindow(u"pdaclient notes", 300), CloseResult::NotFound);
    int code = 0;
    EXPECT_FALSE(platform::PumpMessages(&code)) << "the quit message was posted";
  }
  platform::SetProcessMachine(before);
}

}  // namespace
