// User notifications in "notify.db".
//
// Schema:
//   notification(handle, type, event, application, arguments, start, end,
//                start_key, actions, title, text, sound, max_sound)
//     handle       INTEGER PRIMARY KEY AUTOINCREMENT, never used again
//     start, end   the 16-byte SYSTEMTIME as written (8 little-endian u16)
//     start_key    the start as yyyymmddhhmmssmmm, to compare with now
//     texts        UTF-8

#include "platform/notify.h"

#include <limits>
#include <optional>

#include "pim_database.h"
#include "platform/datetime.h"
#include "platform/error.h"
#include "platform/text.h"

namespace platform {

// Per-thread state of the outermost batch. While it lives, t_batch points at it, and each change
// made on that thread uses its connection and transaction.
struct NotificationBatch::State {
  std::shared_ptr<pim::PimDatabase> db;
  // Held for the batch's whole life, so the thread keeps the connection's recursive mutex across
  // all its calls. It is declared between db and txn, so it is released after the transaction ends
  // and before the connection reference goes.
  std::unique_lock<std::recursive_mutex> lock;
  std::optional<pim::PimDatabase::Transaction> txn;
  // The failure of opening the store or beginning the transaction, kept so later changes and
  // Commit report it.
  DWORD error = ERROR_SUCCESS;
};

namespace {

using pim::PimDatabase;
using pim::Statement;

// Run by PimDatabase::Open each time the file is opened; IF NOT EXISTS makes it a no-op on an
// existing file.
constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS notification("
    " handle INTEGER PRIMARY KEY AUTOINCREMENT,"
    " type INTEGER NOT NULL, event INTEGER NOT NULL,"
    " application TEXT NOT NULL, arguments TEXT NOT NULL,"
    " start BLOB NOT NULL, end BLOB NOT NULL, start_key INTEGER NOT NULL,"
    " actions INTEGER NOT NULL, title TEXT NOT NULL, text TEXT NOT NULL,"
    " sound TEXT NOT NULL, max_sound INTEGER NOT NULL);";

// Handles are returned as DWORD, so a row id above this cannot be represented.
constexpr int64_t kMaxHandle = 0xFFFFFFFF;

// The cached connection for notify.db. On failure it is null and the open error is already the
// thread's last error, so callers need only return FALSE.
std::shared_ptr<PimDatabase> OpenStore() {
  DWORD error = ERROR_SUCCESS;
  auto db = PimDatabase::Open("notify.db", kSchema, error);
  if (!db) SetLastError(error);
  return db;
}

// A valid date and time of day (the fields the time trigger uses).
bool ValidTime(const SYSTEMTIME& st) {
  FILETIME ft;
  // SystemTimeToFileTime rejects dates and times out of range; the milliseconds bound is checked
  // on top of it.
  return SystemTimeToFileTime(&st, &ft) && st.wMilliseconds < 1000;
}

int64_t TimeKey(const SYSTEMTIME& st) {
  // Gives two decimal digits to each of month, day, hour, minute and second and three to
  // milliseconds, so for valid times numeric order is time order; year Y, month 3, day 5,
  // 14:07:09.123 gives Y0305140709123.
  int64_t key = st.wYear;
  for (const int64_t field : {st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond}) key = key * 100 + field;
  return key * 1000 + st.wMilliseconds;
}

// Writes each of the eight fields, wDayOfWeek included, low byte first, giving 16 bytes; hour 14
// (0x000E) becomes 0x0E then 0x00.
std::string TimeBytes(const SYSTEMTIME& st) {
  std::string bytes;
  for (const WORD field :
       {st.wYear, st.wMonth, st.wDayOfWeek, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds}) {
    bytes += static_cast<char>(field & 0xFF);
    bytes += static_cast<char>(field >> 8);
  }
  return bytes;
}

SYSTEMTIME TimeFromBytes(const std::string& bytes) {
  SYSTEMTIME st;
  if (bytes.size() != 16) return st;
  WORD fields[8];
  for (int i = 0; i < 8; ++i) {
    // Each byte goes through uint8_t first so a char above 0x7F is not sign-extended into the high
    // byte.
    fields[i] = static_cast<WORD>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return SYSTEMTIME{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]};
}

std::string BlobOf(const Statement& st, int column) {
  const void* data = st.blob(column);
  // A null blob pointer becomes an empty string, which TimeFromBytes then declines to decode.
  return data ? std::string(static_cast<const char*>(data), st.bytes(column)) : std::string();
}

// The batch that the calling thread's changes join, if any.
thread_local NotificationBatch::State* t_batch = nullptr;

// The store a change goes to: the batch's (null with the last error set
// when the batch has no open transaction), else the process's connection.
std::shared_ptr<PimDatabase> storeForChange();

// Returns FALSE, which is also 0, the failure handle of CeSetUserNotificationEx.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// One notification, and a list of them, read with the columns InfoOfRow
// takes. A list takes the rows whose start key lies in [?1, ?2]: all of
// them, the pending ones (after now) or the signalled ones (now or before).
constexpr char kReadNotification[] =
    "SELECT handle, type, event, application, arguments, start, end, start_key, actions, title, text, sound,"
    " max_sound FROM notification WHERE handle=?";
constexpr char kReadNotifications[] =
    "SELECT handle, type, event, application, arguments, start, end, start_key, actions, title, text, sound,"
    " max_sound FROM notification WHERE start_key BETWEEN ? AND ? ORDER BY handle";

// The notification of the row `st` stands on, with its status at `nowKey`
// (TimeKey of the handheld's local time).
CE_NOTIFICATION_INFO InfoOfRow(const Statement& st, int64_t nowKey) {
  // Column 7, start_key, is not copied; it only decides dwStatus.
  CE_NOTIFICATION_INFO read;
  read.hNotification = static_cast<DWORD>(st.int64(0));
  read.trigger.dwType = static_cast<DWORD>(st.int64(1));
  read.trigger.dwEvent = static_cast<DWORD>(st.int64(2));
  read.trigger.lpszApplication = Utf8ToUtf16(st.text(3));
  read.trigger.lpszArguments = Utf8ToUtf16(st.text(4));
  read.trigger.stStartTime = TimeFromBytes(BlobOf(st, 5));
  read.trigger.stEndTime = TimeFromBytes(BlobOf(st, 6));
  read.userNotification.ActionFlags = static_cast<DWORD>(st.int64(8));
  read.userNotification.pwszDialogTitle = Utf8ToUtf16(st.text(9));
  read.userNotification.pwszDialogText = Utf8ToUtf16(st.text(10));
  read.userNotification.pwszSound = Utf8ToUtf16(st.text(11));
  read.userNotification.nMaxSound = static_cast<DWORD>(st.int64(12));
  // A start key equal to now counts as signalled, matching the Signalled list's upper bound of
  // nowKey.
  read.dwStatus = st.int64(7) <= nowKey ? CNS_SIGNALLED : 0;
  return read;
}

std::shared_ptr<PimDatabase> storeForChange() {
  if (t_batch == nullptr) return OpenStore();
  // A batch whose open or BEGIN failed, or that has already committed, has no transaction. Changes
  // then fail with the stored error, or with ERROR_INVALID_PARAMETER after a commit.
  if (!t_batch->txn) {
    SetLastError(t_batch->error != ERROR_SUCCESS ? t_batch->error : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return t_batch->db;
}

}  // namespace

DWORD CeSetUserNotificationEx(DWORD hNotification, const CE_NOTIFICATION_TRIGGER& trigger,
                              const CE_USER_NOTIFICATION& notification) {
  // Only time triggers are stored. Both times must be valid, and the end may equal the start but
  // not precede it.
  if (trigger.dwType != CNT_TIME || !ValidTime(trigger.stStartTime) || !ValidTime(trigger.stEndTime) ||
      TimeKey(trigger.stEndTime) < TimeKey(trigger.stStartTime)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  for (const std::u16string* text : {&trigger.lpszApplication, &trigger.lpszArguments, &notification.pwszDialogTitle,
                                     &notification.pwszDialogText, &notification.pwszSound}) {
    // Lengths are counted in UTF-16 units, before conversion to UTF-8.
    if (text->size() > MAX_NOTIFICATION_TEXT) return Fail(ERROR_INVALID_PARAMETER);
  }
  auto db = storeForChange();
  if (!db) return 0;
  // Held while the statement is used, because the connection's prepared statements are shared. In
  // a batch the thread already holds this recursive mutex and takes it again.
  auto lock = db->Lock();
  // In a batch the batch's transaction holds the change.
  std::optional<pim::PimDatabase::Transaction> txn;
  if (t_batch == nullptr) {
    // Outside a batch the change gets its own write transaction; txn's destructor rolls it back on
    // any early return below.
    txn.emplace(*db);
    if (txn->status() != ERROR_SUCCESS) return Fail(txn->status());
  }
  const std::string start = TimeBytes(trigger.stStartTime);
  const std::string end = TimeBytes(trigger.stEndTime);
  // Handle 0 inserts a new row; any other handle overwrites every column of that row, with the
  // handle bound as parameter 13.
  Statement st = db->prepare(
      hNotification == 0
          ? "INSERT INTO notification(type, event, application, arguments, start, end, start_key, actions, title,"
            " text, sound, max_sound) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
          : "UPDATE notification SET type=?, event=?, application=?, arguments=?, start=?,"
            " end=?, start_key=?, actions=?, title=?, text=?, sound=?, max_sound=? WHERE handle=?");
  st.bind(1, static_cast<int64_t>(trigger.dwType))
      .bind(2, static_cast<int64_t>(trigger.dwEvent))
      .bind(3, Utf16ToUtf8(trigger.lpszApplication))
      .bind(4, Utf16ToUtf8(trigger.lpszArguments))
      .bindBlob(5, start.data(), start.size())
      .bindBlob(6, end.data(), end.size())
      .bind(7, TimeKey(trigger.stStartTime))
      .bind(8, static_cast<int64_t>(notification.ActionFlags))
      .bind(9, Utf16ToUtf8(notification.pwszDialogTitle))
      .bind(10, Utf16ToUtf8(notification.pwszDialogText))
      .bind(11, Utf16ToUtf8(notification.pwszSound))
      .bind(12, static_cast<int64_t>(notification.nMaxSound));
  if (hNotification != 0) st.bind(13, static_cast<int64_t>(hNotification));
  const int rc = st.step();
  if (rc != SQLITE_DONE) return Fail(db->error(rc));
  int64_t handle = hNotification;
  if (hNotification == 0) {
    handle = db->lastInsertId();
    // The row was inserted but its id does not fit a DWORD; outside a batch the uncommitted row is
    // rolled back with txn.
    if (handle <= 0 || handle > kMaxHandle) return Fail(ERROR_DISK_FULL);
  } else if (db->changes() == 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (txn) {
    const DWORD error = txn->commit();
    if (error != ERROR_SUCCESS) return Fail(error);
  }
  // Bumps the local write count so ChangeStamp changes for readers of this connection.
  db->NoteWrite();
  return static_cast<DWORD>(handle);
}

BOOL CeGetUserNotificationHandles(std::vector<DWORD>& handles) {
  auto db = OpenStore();
  if (!db) return FALSE;
  auto lock = db->Lock();
  // Collects the handles into a local vector, so `handles` is left unchanged if a step fails
  // partway through.
  Statement st = db->prepare("SELECT handle FROM notification ORDER BY handle");
  std::vector<DWORD> found;
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) found.push_back(static_cast<DWORD>(st.int64(0)));
  if (rc != SQLITE_DONE) return Fail(db->error(rc));
  handles = std::move(found);
  return TRUE;
}

BOOL CeGetUserNotification(DWORD hNotification, CE_NOTIFICATION_INFO& info) {
  auto db = OpenStore();
  if (!db) return FALSE;
  auto lock = db->Lock();
  Statement st = db->prepare(kReadNotification);
  const int rc = st.bind(1, static_cast<int64_t>(hNotification)).step();
  if (rc == SQLITE_DONE) return Fail(ERROR_INVALID_PARAMETER);
  if (rc != SQLITE_ROW) return Fail(db->error(rc));
  SYSTEMTIME now;
  GetLocalTime(now);
  info = InfoOfRow(st, TimeKey(now));
  return TRUE;
}

BOOL GetUserNotifications(std::vector<CE_NOTIFICATION_INFO>& notifications, NotificationsOf which) {
  auto db = OpenStore();
  if (!db) return FALSE;
  auto lock = db->Lock();
  // One clock for the whole list: each status is as of the same moment.
  SYSTEMTIME now;
  GetLocalTime(now);
  const int64_t nowKey = TimeKey(now);
  Statement st = db->prepare(kReadNotifications);
  // Pending takes keys from nowKey + 1 upward, Signalled takes keys up to nowKey, and any other
  // value takes every key. With nowKey K, a row keyed K is signalled and one keyed K + 1 is
  // pending.
  st.bind(1, which == NotificationsOf::Pending ? nowKey + 1 : std::numeric_limits<int64_t>::min())
      .bind(2, which == NotificationsOf::Signalled ? nowKey : std::numeric_limits<int64_t>::max());
  std::vector<CE_NOTIFICATION_INFO> found;
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) found.push_back(InfoOfRow(st, nowKey));
  if (rc != SQLITE_DONE) return Fail(db->error(rc));
  notifications = std::move(found);
  return TRUE;
}

BOOL CeClearUserNotification(DWORD hNotification) {
  // Joins the thread's batch if one is open, so the delete commits or rolls back with it.
  auto db = storeForChange();
  if (!db) return FALSE;
  auto lock = db->Lock();
  Statement st = db->prepare("DELETE FROM notification WHERE handle=?");
  const int rc = st.bind(1, static_cast<int64_t>(hNotification)).step();
  if (rc != SQLITE_DONE) return Fail(db->error(rc));
  if (db->changes() == 0) return Fail(ERROR_INVALID_PARAMETER);
  db->NoteWrite();
  return TRUE;
}

BOOL ClearPendingNotifications(std::u16string_view application) {
  if (application.empty()) return Fail(ERROR_INVALID_PARAMETER);
  // One change of the store for all of them.
  NotificationBatch batch;
  std::vector<CE_NOTIFICATION_INFO> notifications;
  if (!GetUserNotifications(notifications, NotificationsOf::Pending)) return FALSE;
  for (const CE_NOTIFICATION_INFO& info : notifications) {
    // The application text must match exactly.
    if (info.dwStatus == 0 && info.trigger.lpszApplication == application) CeClearUserNotification(info.hNotification);
  }
  return batch.Commit();
}

NotificationBatch::NotificationBatch() {
  // A batch nested on the same thread leaves m_state null and does nothing; its changes join the
  // outer batch, which alone commits.
  if (t_batch != nullptr) return;
  m_state = new State;
  // Set even if opening fails below, so changes made in the batch fail with the stored error
  // rather than running in their own transactions.
  t_batch = m_state;
  m_state->db = OpenStore();
  if (!m_state->db) {
    m_state->error = GetLastError();
    return;
  }
  // Locked before BEGIN, so no other thread of the process can use the connection while the
  // batch's transaction is open.
  m_state->lock = m_state->db->Lock();
  m_state->txn.emplace(*m_state->db);
  if (m_state->txn->status() != ERROR_SUCCESS) {
    m_state->error = m_state->txn->status();
    // With the failed transaction dropped, storeForChange and Commit see the batch as unusable.
    m_state->txn.reset();
  }
}

NotificationBatch::~NotificationBatch() {
  if (m_state == nullptr) return;
  // Cleared first so nothing on this thread joins a batch that is going away.
  t_batch = nullptr;
  m_state->txn.reset();  // rolled back unless committed
  delete m_state;
}

BOOL NotificationBatch::Commit() {
  if (m_state == nullptr) return TRUE;  // the outer batch commits
  if (m_state->error != ERROR_SUCCESS) return Fail(m_state->error);
  if (!m_state->txn) return Fail(ERROR_INVALID_PARAMETER);  // committed already
  const DWORD error = m_state->txn->commit();
  // Reset after either outcome, so a second Commit fails with ERROR_INVALID_PARAMETER and the
  // destructor has nothing to roll back.
  m_state->txn.reset();
  if (error != ERROR_SUCCESS) return Fail(error);
  return TRUE;
}

}  // namespace platform
