// The notification store: set, list, read back, replace and clear, the
// status of a trigger that has fired, and refused triggers.

#include "platform/notify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "platform/datetime.h"
#include "platform/error.h"
#include "platform/testing/machines.h"

namespace platform {
namespace {

// Tests the notification store through the CE-style calls. CeSetUserNotificationEx adds or
// replaces, CeGetUserNotificationHandles and GetUserNotifications list, CeGetUserNotification
// reads one, CeClearUserNotification removes, and NotificationBatch holds changes until its
// Commit. The fixture's helpers build a time trigger starting a given number of days from now and
// a dialog notification, so the tests differ only in start day, application name and text. A
// notification whose trigger started in the past reads back as CNS_SIGNALLED, and one in the
// future reads back with status 0.
class NotifyTest : public testing::TempMachines {
 protected:
  static SYSTEMTIME InDays(double days) {
    SYSTEMTIME st;
    (COleDateTime::GetCurrentTime() + COleDateTimeSpan(days)).GetAsSystemTime(st);
    return st;
  }
  static CE_NOTIFICATION_TRIGGER Trigger(const std::u16string& application, double startDays) {
    CE_NOTIFICATION_TRIGGER trigger;
    trigger.lpszApplication = application;
    trigger.stStartTime = InDays(startDays);
    // The end is 0.01 day, about 14 minutes, after the start, which keeps the window valid; one
    // test moves the end before the start to make it invalid.
    trigger.stEndTime = InDays(startDays + 0.01);
    return trigger;
  }
  static CE_USER_NOTIFICATION Dialog(const std::u16string& text) {
    CE_USER_NOTIFICATION notification;
    notification.ActionFlags = PUN_DIALOG;
    notification.pwszDialogTitle = u"pdaclient";
    notification.pwszDialogText = text;
    return notification;
  }
};

TEST_F(NotifyTest, NotificationsReadBackWithTheirStatus) {
  // Handle 0 asks for a new notification; one starts a day ahead and one a day back.
  const DWORD future = CeSetUserNotificationEx(0, Trigger(u"ZVKC", 1), Dialog(u"Budget\n10:00 - 11:00"));
  const DWORD past = CeSetUserNotificationEx(0, Trigger(u"ZVKC", -1), Dialog(u"Gone"));
  ASSERT_NE(future, 0u);
  ASSERT_NE(past, 0u);
  EXPECT_NE(future, past);
  std::vector<DWORD> handles;
  ASSERT_TRUE(CeGetUserNotificationHandles(handles));
  // Handles list in the order in which the notifications were set.
  EXPECT_EQ(handles, (std::vector<DWORD>{future, past}));

  CE_NOTIFICATION_INFO info;
  ASSERT_TRUE(CeGetUserNotification(future, info));
  EXPECT_EQ(info.hNotification, future);
  EXPECT_EQ(info.dwStatus, 0u);
  EXPECT_EQ(info.trigger.dwType, CNT_TIME);
  EXPECT_EQ(info.trigger.lpszApplication, u"ZVKC");
  const SYSTEMTIME expected = InDays(1);
  // Only date fields are compared, since the two InDays calls read the clock at different moments.
  EXPECT_EQ(info.trigger.stStartTime.wYear, expected.wYear);
  EXPECT_EQ(info.trigger.stStartTime.wDay, expected.wDay);
  EXPECT_EQ(info.userNotification.ActionFlags, PUN_DIALOG);
  EXPECT_EQ(info.userNotification.pwszDialogTitle, u"pdaclient");
  EXPECT_EQ(info.userNotification.pwszDialogText, u"Budget\n10:00 - 11:00");
  ASSERT_TRUE(CeGetUserNotification(past, info));
  // The trigger that started a day ago reads back as signalled.
  EXPECT_EQ(info.dwStatus, CNS_SIGNALLED);

  // The whole list in one read: each as CeGetUserNotification gives it.
  std::vector<CE_NOTIFICATION_INFO> all;
  ASSERT_TRUE(GetUserNotifications(all));
  ASSERT_EQ(all.size(), 2u);
  for (const CE_NOTIFICATION_INFO& listed : all) {
    ASSERT_TRUE(CeGetUserNotification(listed.hNotification, info));
    EXPECT_EQ(listed.dwStatus, info.dwStatus);
    EXPECT_EQ(listed.trigger.dwType, info.trigger.dwType);
    EXPECT_EQ(listed.trigger.lpszApplication, info.trigger.lpszApplication);
    // The SYSTEMTIMEs are compared byte by byte, so every field of the start and end must match.
    EXPECT_EQ(std::memcmp(&listed.trigger.stStartTime, &info.trigger.stStartTime, sizeof(SYSTEMTIME)), 0);
    EXPECT_EQ(std::memcmp(&listed.trigger.stEndTime, &info.trigger.stEndTime, sizeof(SYSTEMTIME)), 0);
    EXPECT_EQ(listed.userNotification.ActionFlags, info.userNotification.ActionFlags);
    EXPECT_EQ(listed.userNotification.pwszDialogText, info.userNotification.pwszDialogText);
  }
  // The full list comes in the same order as the handles.
  EXPECT_EQ(all[0].hNotification, future);
  EXPECT_EQ(all[0].dwStatus, 0u);
  EXPECT_EQ(all[1].hNotification, past);
  EXPECT_EQ(all[1].dwStatus, CNS_SIGNALLED);
  // Those of one status alone.
  for (const auto& [which, expected] : {std::pair{NotificationsOf::Pending, future}, std::pair{NotificationsOf::Signalled, past}}) {
    std::vector<CE_NOTIFICATION_INFO> some;
    // The filter keeps one status, and each of the two statuses here matches exactly one
    // notification.
    ASSERT_TRUE(GetUserNotifications(some, which));
    ASSERT_EQ(some.size(), 1u);
    EXPECT_EQ(some[0].hNotification, expected);
  }

  // Replacing keeps the handle.
  EXPECT_EQ(CeSetUserNotificationEx(future, Trigger(u"Other", 2), Dialog(u"Moved")), future);
  ASSERT_TRUE(CeGetUserNotification(future, info));
  EXPECT_EQ(info.trigger.lpszApplication, u"Other");

  ASSERT_TRUE(CeClearUserNotification(past));
  // A second clear of the same handle fails with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(CeClearUserNotification(past));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(CeGetUserNotification(past, info));
  ASSERT_TRUE(CeGetUserNotificationHandles(handles));
  EXPECT_EQ(handles, std::vector<DWORD>{future});
  EXPECT_GT(CeSetUserNotificationEx(0, Trigger(u"ZVKC", 1), Dialog(u"")), past) << "handles are not used again";
}

TEST_F(NotifyTest, TriggersThatCannotFireAreRefused) {
  CE_NOTIFICATION_TRIGGER bad = Trigger(u"ZVKC", 1);
  // Month 13 is not a valid date.
  bad.stStartTime.wMonth = 13;
  CE_NOTIFICATION_TRIGGER backwards = Trigger(u"ZVKC", 1);
  // The end, half a day from now, falls before the start, a day from now.
  backwards.stEndTime = InDays(0.5);
  CE_NOTIFICATION_TRIGGER event = Trigger(u"ZVKC", 1);
  event.dwType = 1;
  // One character more than MAX_NOTIFICATION_TEXT allows.
  CE_NOTIFICATION_TRIGGER longName = Trigger(std::u16string(MAX_NOTIFICATION_TEXT + 1, u'x'), 1);
  for (const CE_NOTIFICATION_TRIGGER* trigger : {&bad, &backwards, &event, &longName}) {
    // The last error is cleared first, so the check below shows that each refusal set it.
    SetLastError(0);
    EXPECT_EQ(CeSetUserNotificationEx(0, *trigger, Dialog(u"x")), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(CeSetUserNotificationEx(77, Trigger(u"ZVKC", 1), Dialog(u"x")), 0u) << "no such handle";
  // The vector starts non-empty, so an empty result shows that the call replaces its contents
  // rather than appending.
  std::vector<DWORD> handles{1};
  ASSERT_TRUE(CeGetUserNotificationHandles(handles));
  EXPECT_TRUE(handles.empty());
}

// A batch's notifications are stored together at its Commit, and none of
// them without it; a refused one is refused alone; a batch inside a batch
// joins it; clearing is one change too.
TEST_F(NotifyTest, ABatchStoresItsNotificationsTogetherOrNone) {
  std::vector<DWORD> handles;
  {
    NotificationBatch batch;
    // A batch destroyed without Commit stores nothing, though every set returned a non-zero handle
    // inside it.
    for (int i = 0; i < 3; ++i) EXPECT_NE(CeSetUserNotificationEx(0, Trigger(u"ZVKC", 1 + i), Dialog(u"x")), 0u);
  }
  ASSERT_TRUE(CeGetUserNotificationHandles(handles));
  EXPECT_TRUE(handles.empty());

  CE_NOTIFICATION_TRIGGER bad = Trigger(u"ZVKC", 1);
  bad.stStartTime.wMonth = 13;
  {
    NotificationBatch batch;
    for (int i = 0; i < 3; ++i) EXPECT_NE(CeSetUserNotificationEx(0, Trigger(u"ZVKC", 1 + i), Dialog(u"x")), 0u);
    // The refused trigger returns 0 without spoiling the batch, and its three others still commit.
    EXPECT_EQ(CeSetUserNotificationEx(0, bad, Dialog(u"x")), 0u);
    {
      NotificationBatch inner;
      EXPECT_NE(CeSetUserNotificationEx(0, Trigger(u"Other", 1), Dialog(u"x")), 0u);
      // The inner Commit joins the outer batch, and its notification is stored with the outer
      // Commit.
      EXPECT_TRUE(inner.Commit());
    }
    EXPECT_TRUE(batch.Commit());
  }
  ASSERT_TRUE(CeGetUserNotificationHandles(handles));
  // Three from the outer batch plus one from the inner; the refused one is not stored.
  EXPECT_EQ(handles.size(), 4u);
  // Clears the pending notifications of 'ZVKC' only, so the one for 'Other' stays.
  ASSERT_TRUE(ClearPendingNotifications(u"ZVKC"));
  ASSERT_TRUE(CeGetUserNotificationHandles(handles));
  ASSERT_EQ(handles.size(), 1u);
  CE_NOTIFICATION_INFO info;
  ASSERT_TRUE(CeGetUserNotification(handles[0], info));
  EXPECT_EQ(info.trigger.lpszApplication, u"Other");
}

}  // namespace
}  // namespace platform
