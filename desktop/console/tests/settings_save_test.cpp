// The console's save through its window: written in one step while the
// window answers, not at all when it cannot be written (and said so), and a
// field map an earlier release's killed save left cut named once and stored
// whole.

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMessageBox>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "console/map_lists.h"
#include "console/settings_store.h"
#include "console_dlg.h"
#include "console_fixture.h"
#include "console_open.h"
#include "deskfoundation/registry_helpers.h"
#include "platform/process.h"
#include "platform/testing/programs.h"
#include "stop_checks.h"

namespace {

namespace fs = std::filesystem;
using platform::HKEY_CURRENT_USER;

const std::string kProfile = std::string(kSettingsRootKey) + "\\Pocket PC\\Default User\\";
const std::string kEnv = kProfile + "Environment";

// Saves the widget to $KV_PNG_DIR (when set) under the name.
void savePicture(QWidget& widget, const std::string& name) {
  const char* folder = std::getenv("KV_PNG_DIR");
  if (folder == nullptr) return;
  fs::create_directories(folder);
  widget.grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

// A box as the program shows it (the tests answer the boxes themselves).
void saveBoxPicture(const std::string& text, const std::string& name) {
  if (std::getenv("KV_PNG_DIR") == nullptr) return;
  QMessageBox box(QMessageBox::Information, QString::fromStdString(LoadAppString(57344)),
                  QString::fromStdString(text), QMessageBox::Ok);
  box.show();
  platform::PumpMessages();
  savePicture(box, name);
}

class SettingsSaveTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    RegWriteString(kDeviceKey, "Base Path", "C:\\Kv", HKEY_CURRENT_USER);
    RegWriteString(kEnv, "Login User ID", "jdoe", HKEY_CURRENT_USER);
  }
  void TearDown() override {
    m_console.reset();
    ConsoleTest::TearDown();
  }
  // The console with the Login panel's user changed to `user`.
  void OpenAndChangeUser(const std::string& user) {
    m_console = OpenConsoleWindow();
    m_console->SelectPanel(5059);
    platform::PumpMessages();
    CPrefsSubDlg& login = *m_console->Panel(5059);
    login.GetDlgItemAs<QLineEdit>(204)->setText(QString::fromStdString(user));
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(login.GetDlgItem(204), &out);
  }
  QAbstractButton* SaveButton() { return m_console->GetDlgItemAs<QAbstractButton>(IDC_SAVE_AND_CLOSE); }
  std::string StoredUser() { return RegReadString(kEnv, "Login User ID", platform::FALSE, HKEY_CURRENT_USER); }

  std::unique_ptr<CConsoleDlg> m_console;
};

// Save and Close writes its values while the window answers, as Sync's save
// does: it wrote them on the window's thread, which stood still 1.2 s for
// the 185 values each on disk before the next, and stands still for as long
// as another program writes the registry. Here another program holds the
// registry's write lock until the window has answered twenty ticks of its
// own timer: meanwhile its commands are off (a panel's command is not
// taken) and so is the panel shown (what is typed there would not be in
// the save), the close box asked for waits for the save, and once the save is
// written the window closes with the settings stored.
TEST_F(SettingsSaveTest, SaveAndCloseWritesWhileTheWindowAnswersAndClosesOnceWritten) {
  OpenAndChangeUser("bsmith");
  const std::string held = m_machines.root() + "/registry-held";
  platform::ProcessOptions options;
  options.endWithCaller = true;
  platform::ProcessId holder = 0;
  ASSERT_TRUE(platform::StartProcess(platform::testing::BinDir() + "/registry_test_writer",
                                     {"hold", "Software\\Other Program", held, "15000"}, options, holder));
  ASSERT_FALSE(platform::testing::WaitForFile(held).empty());

  int savingTicks = 0;
  bool saveOffered = true;
  bool panelTakesInput = false;
  bool endedWhileSaving = false;
  WindowTicks ticks([&] {
    if (!m_console->IsSaving()) return;
    ++savingTicks;
    saveOffered = saveOffered && SaveButton()->isEnabled();
    panelTakesInput = panelTakesInput || m_console->Panel(5059)->GetDlgItem(204)->isEnabled();
    endedWhileSaving = endedWhileSaving || m_console->HasEnded();
    // A panel's command and the close box, meanwhile.
    if (savingTicks == 3) platform::PostMessage(m_console->GetNotifyWindow(), platform::WM_COMMAND, 5061, 0);
    if (savingTicks == 5) m_console->close();
    if (savingTicks == 10) savePicture(*m_console, "console-saving");
    if (savingTicks == 20) fs::remove(held);
  });
  std::chrono::milliseconds took{0};
  ASSERT_TRUE(ticks.PressAndRunUntil([&] { SaveButton()->click(); }, [&] { return m_console->HasEnded(); }, took));
  EXPECT_GE(savingTicks, 20) << "the window did not answer while it saved";
  EXPECT_LT(ticks.Longest().count(), 100)
      << "the window did not answer for " << ticks.Longest().count() << " ms of its own ("
      << ticks.LongestInAll().count() << " ms with its waits for a processor)";
  EXPECT_FALSE(saveOffered);
  EXPECT_FALSE(panelTakesInput) << "the panel took what was typed while the window saved";
  EXPECT_FALSE(endedWhileSaving);
  EXPECT_EQ(m_console->CurrentCommand(), 5059u) << "a command was taken while the window saved";
  EXPECT_EQ(StoredUser(), "bsmith");
  EXPECT_TRUE(Boxes().empty()) << Boxes().front();
  platform::DWORD code = 1;
  EXPECT_EQ(platform::WaitForProcess(holder, 20000, &code), platform::WAIT_OBJECT_0);
  EXPECT_EQ(code, 0u);
}

// A save that cannot be written (a key of its lists refused) writes nothing
// at all, not the values before the refused key: the window says so and
// stays open; the next Save and Close, the key allowed again, saves and
// closes.
TEST_F(SettingsSaveTest, ASaveThatCannotBeWrittenWritesNothingAndSaysSo) {
  RegWriteString(kProfile + "Attachments", "notes.txt", "", HKEY_CURRENT_USER);
  OpenAndChangeUser("bsmith");
  ASSERT_EQ(platform::SetRegistryAccessDenied(platform::Machine::Desktop, HKEY_CURRENT_USER, kProfile + "Attachments",
                                              true),
            0);
  SaveButton()->click();
  platform::PumpMessages();
  EXPECT_FALSE(m_console->HasEnded());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].rfind(SettingsNotSavedText(static_cast<platform::LONG>(platform::ERROR_ACCESS_DENIED)), 0), 0u)
      << Boxes()[0];
  EXPECT_EQ(StoredUser(), "jdoe");
  EXPECT_TRUE(SaveButton()->isEnabled());
  EXPECT_TRUE(m_console->Panel(5059)->GetDlgItem(204)->isEnabled());
  saveBoxPicture(Boxes()[0], "console-settings-not-saved");

  ASSERT_EQ(platform::SetRegistryAccessDenied(platform::Machine::Desktop, HKEY_CURRENT_USER, kProfile + "Attachments",
                                              false),
            0);
  SaveButton()->click();
  platform::PumpMessages();
  EXPECT_TRUE(m_console->HasEnded());
  EXPECT_EQ(StoredUser(), "bsmith");
  EXPECT_EQ(RegReadString(kProfile + "Attachments", "notes.txt", platform::FALSE, HKEY_CURRENT_USER), "");
  EXPECT_EQ(Boxes().size(), 1u);
}

// A field map an earlier release's killed save left with 17 of its 39
// fields: Save and Close without a login (the map never loaded) kept it cut
// for good. It names it once and stores the map whole, the fields it lacked
// on their defaults; the next console's Save and Close names nothing.
TEST_F(SettingsSaveTest, SaveAndCloseStoresAFieldMapAnEarlierReleaseLeftCutWholeAndNamesItOnce) {
  const std::string map = kProfile + "Address Book Field Map";
  RegEnsureKey(map, HKEY_CURRENT_USER);
  for (unsigned i = 0; i < 17; ++i) {
    RegWriteString(map, LoadAppString(kFieldNameText + i), DefaultGroupwareField(i + 1), HKEY_CURRENT_USER);
  }
  for (int save = 0; save < 2; ++save) {
    SCOPED_TRACE(save);
    m_console = OpenConsoleWindow();
    SaveButton()->click();
    platform::PumpMessages();
    ASSERT_TRUE(m_console->HasEnded());
    m_console.reset();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], FieldMapCutText(17, 39));
    if (save == 0) saveBoxPicture(Boxes()[0], "console-field-map-cut");
    RegistryValueList values;
    RegListValues(&values, map, HKEY_CURRENT_USER);
    EXPECT_EQ(std::count_if(values.begin(), values.end(), [](const auto& v) { return v->isDefault == 0; }), 39);
    EXPECT_EQ(RegReadString(map, "Home Street", platform::FALSE, HKEY_CURRENT_USER), "Home Address");
  }
}

}  // namespace
