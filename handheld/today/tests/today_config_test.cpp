// todayconfig: the registrations its buttons and "/ra" write, the refresh
// notices they post, and its dialog.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <sys/syscall.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <thread>

#include "handheld_machine.h"
#include "pdashell/screen.h"
#include "pdashell/screen_keeper.h"
#include "pdashell/shell_dialog.h"
#include "pdafoundation/registry_functions.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/resource_dialog.h"
#include "platform/text.h"
#include "platform/testing/programs.h"
#include "platform/testing/qt_app.h"
#include "platform/today_shell.h"
#include "platform/window_directory.h"
#include "today_config_dlg.h"
#include "today_registration.h"

namespace {

// A top-level window of this process that counts the Today refresh notices.
class NoticeCounter : public platform::Window {
 public:
  NoticeCounter() { platform::RegisterTopLevelWindow(GetSafeHwnd(), std::string("Counter"), std::string("Counter")); }
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM) override {
    if (message == platform::WM_WININICHANGE && wParam == platform::TODAY_REFRESH_NOTICE) ++m_notices;
    return 0;
  }
  int Take() {
    QCoreApplication::processEvents();
    return std::exchange(m_notices, 0);
  }
  int m_notices = 0;
};

struct Registration {
  std::u16string dll;
  platform::DWORD enabled = 99;
  platform::DWORD order = 99;
  bool exists = false;
};

Registration read(const std::u16string& name) {
  Registration r;
  const std::u16string key = kTodayItemsKey + name;
  platform::HKEY handle = nullptr;
  r.exists = platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, key, 0, platform::KEY_READ, &handle) == 0;
  if (r.exists) platform::RegCloseKey(handle);
  r.dll = PdaRegReadString(key, u"DLL", 0, platform::HKEY_LOCAL_MACHINE);
  PdaRegReadDword(key, u"Enabled", r.enabled, platform::HKEY_LOCAL_MACHINE);
  PdaRegReadDword(key, u"Order", r.order, platform::HKEY_LOCAL_MACHINE);
  return r;
}

class TodayConfigTest : public HandheldMachineTest {
 protected:
  void SetUp() override {
    HandheldMachineTest::SetUp();
    if (HasFatalFailure()) return;
    if (!QCoreApplication::instance()) platform::testing::EnsureGuiApp();
  }
  void TearDown() override {
    platform::ClearDialogAnswerHooks();
    HandheldMachineTest::TearDown();
  }
  // A picture of the handheld's screen for a person to look at
  // ($KV_PNG_DIR, else the test's folder).
  void savePicture(const char* name) const {
    const char* folder = std::getenv("KV_PNG_DIR");
    const std::string pictures = folder && *folder ? folder : m_base + "/pictures";
    std::filesystem::create_directories(pictures);
    EXPECT_TRUE(platform::GrabHandheldScreen().save(QString::fromStdString(pictures + "/" + name)));
  }
  // An older build's appointments key, left behind.
  static void LeaveOldKey() {
    PdaRegWriteString(kTodayItemsKey + std::u16string(u"GW Appointments."), u"DLL", u"\\old.dll",
                      platform::HKEY_LOCAL_MACHINE);
  }
  static bool OldKeyExists() { return read(u"GW Appointments.").exists; }
  // The four keys stay, disabled; the older key is gone.
  static void ExpectAllRemovedKeepingKeys();
};

const char16_t* const kNames[] = {u"GW Appointments", u"GW Tasks", u"GW Notes", u"GW Mail"};

void TodayConfigTest::ExpectAllRemovedKeepingKeys() {
  for (const char16_t* name : kNames) {
    SCOPED_TRACE(platform::Utf16ToUtf8(name));
    const Registration r = read(name);
    EXPECT_TRUE(r.exists);
    EXPECT_EQ(r.dll, u"");
    EXPECT_EQ(r.enabled, 0u);
  }
  EXPECT_FALSE(OldKeyExists());
}

TEST_F(TodayConfigTest, AddAllThenRemoveAllKeepsDisabledKeysAndPostsOnceEach) {
  NoticeCounter counter;
  AddAllTodayItems(u"\\Program Files\\Varnholt\\pdaclient\\");
  EXPECT_EQ(counter.Take(), 1);
  const char16_t* const libraries[] = {u"todayappointments.DLL", u"todaytasks.DLL", u"todaynotes.DLL",
                                       u"todaymail.DLL"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Registration r = read(kNames[i]);
    EXPECT_EQ(r.dll, u"\\Program Files\\Varnholt\\pdaclient\\" + std::u16string(libraries[i]));
    EXPECT_EQ(r.enabled, 1u);
    EXPECT_EQ(r.order, static_cast<platform::DWORD>(i + 2));
  }
  LeaveOldKey();
  RemoveAllTodayItems();
  EXPECT_EQ(counter.Take(), 1);
  ExpectAllRemovedKeepingKeys();
}

// Waits (20 s at most) until the program's main thread waits in its event
// loop for what a person does: its current system call says so.
bool WaitsForEvents(platform::ProcessId pid) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (platform::IsProcessAlive(pid) && std::chrono::steady_clock::now() < end) {
    long call = -1;
    std::istringstream(platform::testing::ReadFile("/proc/" + std::to_string(pid) + "/syscall")) >> call;
#ifdef SYS_poll
    if (call == SYS_poll) return true;
#endif
    if (call == SYS_ppoll) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_F(TodayConfigTest, SilentRemovalOnlyForTheExactSwitch) {
  AddAllTodayItems(u"\\x\\");
  LeaveOldKey();
  platform::DWORD exitCode = 1;
  ASSERT_TRUE(platform::RunProcess(platform::testing::BinDir() + "/todayconfig", {"/ra"}, {}, 20000, exitCode));
  EXPECT_EQ(exitCode, 0u);
  ExpectAllRemovedKeepingKeys();

  // Anything else shows the dialog, which changes nothing until a button is
  // pressed: the program waits in the dialog's loop, the items as they were.
  AddAllTodayItems(u"\\x\\");
  for (const char* other : {" /ra", "/RA"}) {
    SCOPED_TRACE(other);
    platform::ProcessId pid = 0;
    ASSERT_TRUE(platform::StartProcess(platform::testing::BinDir() + "/todayconfig", {other}, {}, pid));
    EXPECT_TRUE(WaitsForEvents(pid)) << "it never waited for a person";
    EXPECT_TRUE(platform::IsProcessAlive(pid));
    platform::TerminateProcess(pid);
    platform::WaitForProcess(pid, 5000, nullptr);
    EXPECT_EQ(read(u"GW Mail").enabled, 1u);
  }
}

TEST_F(TodayConfigTest, DialogButtonsRegisterAndRemoveItems) {
  NoticeCounter counter;
  LeaveOldKey();
  bool shown = false;
  platform::SetDialogAnswerHook(IDD_TODAY_CONFIG, [&](platform::ResourceDialog& dialog, int call) {
    if (call > 0) return;
    shown = true;
    // On the handheld's screen, not where the host put it.
    const QRect screen = platform::HandheldScreenRect();
    EXPECT_TRUE(screen.contains(dialog.geometry()))
        << dialog.x() << "," << dialog.y() << " " << dialog.width() << "x" << dialog.height();
    savePicture("todayconfig-dialog.png");

    EXPECT_TRUE(dialog.PressButton(IDC_ADD_ALL));
    EXPECT_EQ(counter.Take(), 1);
    for (const char16_t* name : kNames) EXPECT_EQ(read(name).enabled, 1u);
    // Each single removal drops its item's key, posts the notice and leaves
    // the others; the appointments button also drops the older key.
    const struct {
      int button;
      const char16_t* name;
    } singles[] = {{IDC_REMOVE_NOTES, u"GW Notes"},
                   {IDC_REMOVE_APPOINTMENTS, u"GW Appointments"},
                   {IDC_REMOVE_TASKS, u"GW Tasks"},
                   {IDC_REMOVE_MAIL, u"GW Mail"}};
    for (size_t i = 0; i < std::size(singles); ++i) {
      SCOPED_TRACE(platform::Utf16ToUtf8(singles[i].name));
      EXPECT_TRUE(dialog.PressButton(singles[i].button));
      EXPECT_EQ(counter.Take(), 1);
      EXPECT_FALSE(read(singles[i].name).exists);
      for (size_t j = i + 1; j < std::size(singles); ++j) EXPECT_EQ(read(singles[j].name).enabled, 1u);
    }
    EXPECT_FALSE(OldKeyExists());
    // Remove All keeps the four keys, disabled, with one notice.
    EXPECT_TRUE(dialog.PressButton(IDC_ADD_ALL));
    EXPECT_EQ(counter.Take(), 1);
    EXPECT_TRUE(dialog.PressButton(IDC_REMOVE_ALL));
    EXPECT_EQ(counter.Take(), 1);
    ExpectAllRemovedKeepingKeys();
    EXPECT_FALSE(dialog.HasEnded());  // the dialog stays open after a button
    dialog.PressButton(platform::IDCANCEL);
  });
  // As the program does before it shows the dialog.
  platform::KeepWindowsOnScreen();
  CTodayConfigDlg dialog(u"\\Program Files\\Varnholt\\pdaclient\\");
  dialog.move(platform::HandheldScreenRect().topLeft() + QPoint(400, 300));
  EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
  EXPECT_TRUE(shown);
}

// The dialog shows its caption in the screen's title strip, leaves by the
// strip's "ok" with nothing changed, and Enter presses no button: no
// removal happens by a key meant for something else.
TEST_F(TodayConfigTest, TheDialogHasItsCaptionAWayOutAndNoDefaultRemoval) {
  NoticeCounter counter;
  AddAllTodayItems(u"\\Program Files\\Varnholt\\pdaclient\\");
  counter.Take();
  bool shown = false;
  platform::SetDialogAnswerHook(IDD_TODAY_CONFIG, [&](platform::ResourceDialog& dialog, int call) {
    if (call > 0) return;
    shown = true;
    platform::TitleStrip* strip = platform::DialogTitleStrip(&dialog);
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->Title(), QStringLiteral("Configure Zelvo Today"));
    EXPECT_EQ(dialog.geometry(), platform::HandheldScreenRect());
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
      EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
    }
    // Enter, with the focus where the dialog put it and on each button's
    // neighbour: nothing is removed.
    QApplication::setActiveWindow(&dialog);
    QCoreApplication::processEvents();
    QTest::keyClick(&dialog, Qt::Key_Return);
    QTest::keyClick(&dialog, Qt::Key_Enter);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog.HasEnded());
    for (const char16_t* name : kNames) EXPECT_EQ(read(name).enabled, 1u) << platform::Utf16ToUtf8(name);
    EXPECT_EQ(counter.Take(), 0);
    // The strip's "ok" is the way out.
    EXPECT_TRUE(strip->TriggerAction());
  });
  platform::KeepWindowsOnScreen();
  CTodayConfigDlg dialog(u"\\Program Files\\Varnholt\\pdaclient\\");
  EXPECT_EQ(dialog.DoModal(), platform::IDOK);
  EXPECT_TRUE(shown);
  for (const char16_t* name : kNames) EXPECT_EQ(read(name).enabled, 1u) << platform::Utf16ToUtf8(name);
}

}  // namespace
