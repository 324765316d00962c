#pragma once
// The handheld's user notifications: timed notifications that show a dialog
// at their start time, kept for every handheld process in the SQLite file
// "notify.db" in the handheld machine's directory (KESTROVANE_DEVICE). The
// handheld client, contactbridge and the Today items set, list and clear
// them; `devicehost notifications` lists them for a person.
//
// A notification is named by its handle, a number from 1 that is never used
// again. Its status is CNS_SIGNALLED once its start time (local time of the
// handheld) has come, 0 before: the time trigger has fired. Nothing is shown
// on the screen here; what fires is only the status.
//
// Failures return 0 / FALSE and set the calling thread's last error
// (platform/error.h): ERROR_INVALID_PARAMETER for a trigger that is not a
// time trigger with a valid start time and an end not before it, for an
// application string longer than MAX_NOTIFICATION_TEXT or a handle of no
// notification; else the storage's error (ERROR_LOCK_VIOLATION,
// ERROR_CANTOPEN, ...). Several processes may use the store at once.

#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"

namespace platform {

// Trigger types; only the time trigger is offered.
constexpr DWORD CNT_TIME = 2;
// Actions of the user notification.
constexpr DWORD PUN_LED = 1;
constexpr DWORD PUN_VIBRATE = 2;
constexpr DWORD PUN_DIALOG = 4;
constexpr DWORD PUN_SOUND = 8;
constexpr DWORD PUN_REPEAT = 16;
// Status of a notification whose trigger has fired.
constexpr DWORD CNS_SIGNALLED = 1;

// Longest text of a notification, in UTF-16 units.
constexpr size_t MAX_NOTIFICATION_TEXT = 4096;

struct CE_NOTIFICATION_TRIGGER {
  DWORD dwType = CNT_TIME;
  DWORD dwEvent = 0;  // no event: the trigger is the time
  std::u16string lpszApplication;
  std::u16string lpszArguments;
  SYSTEMTIME stStartTime;
  SYSTEMTIME stEndTime;
};

struct CE_USER_NOTIFICATION {
  DWORD ActionFlags = 0;
  std::u16string pwszDialogTitle;
  std::u16string pwszDialogText;
  std::u16string pwszSound;
  DWORD nMaxSound = 0;
};

struct CE_NOTIFICATION_INFO {
  DWORD hNotification = 0;
  DWORD dwStatus = 0;
  CE_NOTIFICATION_TRIGGER trigger;
  CE_USER_NOTIFICATION userNotification;
};

// Sets a new notification (hNotification 0) or replaces an existing one.
// The notification's handle, or 0 when it was refused.
DWORD CeSetUserNotificationEx(DWORD hNotification, const CE_NOTIFICATION_TRIGGER& trigger,
                              const CE_USER_NOTIFICATION& notification);
// The handles of every notification, in the order they were set.
BOOL CeGetUserNotificationHandles(std::vector<DWORD>& handles);
// One notification with its status.
BOOL CeGetUserNotification(DWORD hNotification, CE_NOTIFICATION_INFO& info);
// Every notification with its status (as of one reading of the clock), in
// the order they were set: what CeGetUserNotificationHandles and a
// CeGetUserNotification for each give, in one read of the store; or only
// those pending (status 0), or only those signalled (CNS_SIGNALLED), which
// reads no other.
enum class NotificationsOf { All, Pending, Signalled };
BOOL GetUserNotifications(std::vector<CE_NOTIFICATION_INFO>& notifications,
                          NotificationsOf which = NotificationsOf::All);
// Removes a notification.
BOOL CeClearUserNotification(DWORD hNotification);
// Removes every notification of `application` that has not fired yet and
// leaves signalled ones and those of other applications alone. FALSE when
// the store cannot be read or the application is empty.
BOOL ClearPendingNotifications(std::u16string_view application);

// Many notifications set or cleared as one change of the store: while a
// batch lives on a thread, what that thread sets and clears joins the
// batch's transaction, so the store writes to the disk once, at Commit,
// not once per notification. A batch that ends without Commit takes back
// everything done in it (the handles it gave are then no notification's).
// Other threads and processes see nothing of a batch before its Commit and
// wait for it to end before they change the store. A batch inside another
// joins it.
class NotificationBatch {
 public:
  NotificationBatch();
  ~NotificationBatch();
  NotificationBatch(const NotificationBatch&) = delete;
  NotificationBatch& operator=(const NotificationBatch&) = delete;
  // TRUE when everything done in the batch is stored; FALSE with the last
  // error set when the store could not be opened or written (nothing of
  // the batch is stored then).
  BOOL Commit();

  struct State;

 private:
  State* m_state = nullptr;  // null for a batch that joined another
};

}  // namespace platform
