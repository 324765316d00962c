// The link's deadlines as its calls take them (the rapi library's link
// client, built into this test): a call of the handheld waits the documented
// 30 s, a remote call that wait and as long again for its work, unless a
// test shortens the wait through its variable; nothing lengthens it. Every
// other test of the link shortens the wait, so this one holds the product's.

#include <gtest/gtest.h>

#include "link_client.h"
#include "platform/rapi.h"
#include "platform/testing/machines.h"

using namespace platform;
using namespace platform::link;

namespace {

TEST(LinkWait, ACallWaitsTheDocumentedThirtySecondsUnlessATestShortensIt) {
  {
    const platform::testing::ScopedVariable unset(kLinkWaitVariable, nullptr);
    EXPECT_EQ(CallWaitMs(Op::ReadFile), 30000u);
    EXPECT_EQ(CallWaitMs(Op::WriteFile), 30000u);
    EXPECT_EQ(CallWaitMs(Op::AcquireMutex), 30000u);
    EXPECT_EQ(CallWaitMs(Op::Invoke), 60000u);
    // A remote call that asks for more work time gets it on top of the wait.
    const uint32_t earlier = SetInvokeWork(200000);
    EXPECT_EQ(CallWaitMs(Op::Invoke), 230000u);
    SetInvokeWork(earlier);
  }
  struct Case {
    const char* value;
    uint32_t call;  // the wait a call then takes
  };
  const Case cases[] = {
      {"2000", 2000},  {"1", 1},          {"30000", 30000},       {"30001", 30000},  {"0", 30000},
      {"", 30000},     {"2000ms", 30000}, {"-5", 30000},          {"99999999999", 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const platform::testing::ScopedVariable shortened(kLinkWaitVariable, c.value);
    EXPECT_EQ(CallWaitMs(Op::FindFirstFile), c.call);
    EXPECT_EQ(CallWaitMs(Op::Invoke), 2 * c.call);
  }
}

}  // namespace
