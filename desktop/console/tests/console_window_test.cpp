// The console's main window and its options panels: the task panel, every
// panel's fields (shown from the stored settings, changed through their
// controls, applied, saved and read back), the automatic-sync registration
// with a stand-in tray monitor, the console's single instance, and pictures
// of every panel.

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QApplication>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "address_book_dialogs.h"
#include "console/settings_store.h"
#include "console_app.h"
#include "console_dlg.h"
#include "console_fixture.h"
#include "console_open.h"
#include "deskfoundation/credentials.h"
#include "deskfoundation/date_format.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "platform/messagebox.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/date_picker_wnd.h"
#include "deskfoundation/shell_folder_tree.h"
#include "deskfoundation/system_info.h"
#include "platform/messages.h"
#include "platform/gwinstall.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/testing/programs.h"
#include "platform/wait.h"
#include "platform/window_directory.h"
#include "test_front_end.h"

namespace {

namespace fs = std::filesystem;
using platform::DWORD;
using platform::HKEY_CURRENT_USER;
using platform::UINT;

const std::string kEnv = std::string(kSettingsRootKey) + "\\Pocket PC\\Default User\\Environment";

// Saves the widget to $KV_PNG_DIR (when set) under the name.
void savePicture(QWidget& widget, const std::string& name) {
  const char* folder = std::getenv("KV_PNG_DIR");
  if (folder == nullptr) return;
  fs::create_directories(folder);
  widget.grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

void focusOut(QWidget* widget) {
  QFocusEvent event(QEvent::FocusOut, Qt::OtherFocusReason);
  QApplication::sendEvent(widget, &event);
}

enum class Kind { Check, Radio, Number, Text, Menu };

// One field of a panel: what the registry holds, what the control shows,
// what a person enters and what is stored after the panels are applied.
struct Field {
  UINT command;
  Kind kind;
  std::vector<UINT> ids;  // the control, or a radio group's buttons in order
  const char* name;       // the registry value checked after saving
  const char* stored;     // written before the console starts ("" = none)
  const char* shown;      // check 0/1, radio position, text, menu command
  const char* entered;
  const char* saved;
};

const std::vector<Field>& fields() {
  static const std::vector<Field> table = {
      // Login
      {5059, Kind::Text, {204}, "Login User ID", "jdoe", "jdoe", "bsmith", "bsmith"},
      {5059, Kind::Text, {205}, "Login IP Address", "10.0.0.1", "10.0.0.1", "po.example.org", "po.example.org"},
      {5059, Kind::Text, {206}, "Login Caching Path", "C:\\Cache", "C:\\Cache", "D:\\Mail Cache", "D:\\Mail Cache"},
      {5059, Kind::Text, {207}, "Login Other", "/ph-x", "/ph-x", "/ph-y", "/ph-y"},
      {5059, Kind::Number, {208}, "Login IP Port", "1677", "1677", "7100", "7100"},
      // Connection
      {5077, Kind::Check, {1032}, "Client Integration", "0", "0", "1", "1"},
      {5077, Kind::Number, {1044}, "Schedule Minutes", "30", "30", "0", "5"},
      {5077, Kind::Radio, {1055, 1059, 1060}, "Schedule Type", "2", "2", "2", "2"},
      {5077, Kind::Text, {1056}, "Mailbox Directory", "\\Storage\\pda", "\\Storage\\pda", "\\Card\\Mail", "\\Card\\Mail"},
      // Environment, mail
      {5061, Kind::Radio, {1012, 35, 1025, 3014}, "Sync Type GW", "1", "1", "2", "2"},
      {5061, Kind::Number, {1169}, "Minimum Memory GW", "600000", "512000", "999", "1000"},
      {5061, Kind::Check, {1057}, "Log Enabled GW", "1", "1", "0", "0"},
      // Environment, contacts
      {5071, Kind::Radio, {1012, 35, 1025, 3014}, "Sync Type AB", "0", "0", "3", "3"},
      {5071, Kind::Number, {1169}, "Minimum Memory AB", "0", "1000", "4000", "4000"},
      {5071, Kind::Check, {1057}, "Log Enabled AB", "0", "0", "1", "1"},
      // Items
      {5062, Kind::Check, {44}, "Items Outgoing GW", "0", "0", "1", "1"},
      {5062, Kind::Check, {1214}, "Items Posted GW", "1", "1", "0", "0"},
      {5062, Kind::Check, {1201}, "Items Draft GW", "0", "0", "1", "1"},
      {5062, Kind::Check, {41}, "Items Incoming GW", "1", "1", "0", "0"},
      {5062, Kind::Check, {47}, "Items Mail Proxied", "0", "0", "1", "1"},
      {5062, Kind::Check, {52}, "Items Task Opened Type GW", "0", "1", "0", "2"},
      {5062, Kind::Check, {56}, "Items Note Proxied", "1", "1", "1", "1"},
      {5062, Kind::Check, {55}, "Items Note Multi-User Type", "0", "1", "0", "2"},
      {5062, Kind::Menu, {1073}, "Items Appt Type GW", "4", "501", "503", "0"},
      {5062, Kind::Menu, {1077}, "Items Task Type GW", "3", "0", "0", "3"},
      {5062, Kind::Radio, {1076, 1078}, "Private Items GW", "1", "1", "0", "0"},
      {5062, Kind::Check, {1116}, "Create Alarms GW", "1", "1", "0", "0"},
      {5062, Kind::Check, {1117}, "HH Task Wins GW", "0", "0", "1", "1"},
      // Search
      {5063, Kind::Number, {1036}, "Before Unit GW", "7", "7", "400", "365"},
      {5063, Kind::Radio, {1045, 1049, 1054, 1061}, "Before Type GW", "0", "0", "2", "2"},
      {5063, Kind::Number, {1040}, "After Unit GW", "30", "30", "45", "45"},
      {5063, Kind::Radio, {1070, 1074, 1084, 1088}, "After Type GW", "0", "0", "1", "1"},
      {5063, Kind::Check, {4011}, "Remove Old GW", "0", "0", "1", "1"},
      {5063, Kind::Number, {1041}, "Remove Old Value GW", "30", "30", "60", "60"},
      {5063, Kind::Radio, {1071, 1075, 1085, 1089}, "Remove Old Type GW", "0", "0", "3", "3"},
      {5063, Kind::Radio, {1166, 1167, 1023, 1024}, "Retrieve Type GW", "2", "2", "3", "3"},
      {5063, Kind::Check, {1101}, "Before GW", "1", "1", "0", "0"},
      {5063, Kind::Check, {1104}, "After GW", "1", "1", "0", "0"},
      {5063, Kind::Text, {1057}, "Start Date GW", "", "@today", "@2026-03-03", "@2026-03-03"},
      {5063, Kind::Text, {1092}, "End Date GW", "", "", "@2026-04-05", "@2026-04-05"},
      // Advanced, mail
      {5065, Kind::Number, {1144}, "RecipientSize GW", "0", "1", "15", "15"},
      {5065, Kind::Number, {1140}, "MessageSize GW", "2048", "1024", "16", "32"},
      {5065, Kind::Radio, {42, 1146, 1148}, "SizeLimit GW", "2", "2", "1", "1"},
      {5065, Kind::Check, {1193}, "Limit Items GW", "0", "0", "1", "1"},
      {5065, Kind::Number, {1196}, "Limit Item Number GW", "250", "250", "12000", "9999"},
      {5065, Kind::Check, {1160}, "Delete DB GW", "0", "0", "1", "1"},
      // Actions, contacts
      {5072, Kind::Check, {1021}, "Confirm Record Add AB", "0", "0", "1", "1"},
      {5072, Kind::Check, {1009}, "Confirm Record Delete AB", "1", "1", "0", "0"},
      {5072, Kind::Number, {1196}, "Limit Item Number AB", "250", "250", "0", "1"},
      {5072, Kind::Check, {1193}, "Limit Items AB", "1", "1", "0", "0"},
      {5072, Kind::Radio, {1006, 1007, 1017, 1019, 1020}, "Conflict Type AB", "4", "4", "2", "2"},
      {5072, Kind::Check, {1171}, "Conflict Ignore System AB", "1", "0", "1", "1"},
      // Advanced, contacts
      {5076, Kind::Radio, {1244, 1245}, "Address Display Format AB", "0", "0", "1", "1"},
      {5076, Kind::Check, {1017}, "Unlink GW Records AB", "0", "0", "1", "1"},
      {5076, Kind::Check, {1033}, "Resync All GW AB", "0", "0", "1", "1"},
      {5076, Kind::Check, {1037}, "Resync All PDA AB", "0", "0", "1", "1"},
      {5076, Kind::Check, {4011}, "Remove Addresses AB", "1", "0", "0", "0"},
      {5076, Kind::Check, {1041}, "Resolve Addresses AB", "1", "0", "0", "0"},
      {5076, Kind::Check, {1221}, "Remove All Addresses AB", "1", "1", "1", "1"},
  };
  return table;
}

DWORD storedDword(const char* name) {
  DWORD value = 0xFFFFFFFFu;
  RegReadDword(kEnv, name, &value, HKEY_CURRENT_USER);
  return value;
}

// Dates in the form the panels write them (the locale's long date): "@today"
// or "@yyyy-mm-dd"; any other text as it stands.
std::string text(const char* value) {
  const std::string v = value;
  if (v.empty() || v[0] != '@') return v;
  if (v == "@today") return GetNowText(13, platform::TRUE);
  platform::COleDateTime date;
  date.SetDate(std::stoi(v.substr(1, 4)), std::stoi(v.substr(6, 2)), std::stoi(v.substr(9, 2)));
  return FormatDate(date, 13);
}

bool isNumberValue(const Field& f) { return f.kind != Kind::Text; }

std::string shownValue(CPrefsSubDlg& panel, const Field& f) {
  switch (f.kind) {
    case Kind::Check: return panel.GetDlgItemAs<QAbstractButton>(f.ids[0])->isChecked() ? "1" : "0";
    case Kind::Radio: {
      for (size_t i = 0; i < f.ids.size(); ++i) {
        if (panel.GetDlgItemAs<QAbstractButton>(f.ids[i])->isChecked()) return std::to_string(i);
      }
      return "-1";
    }
    case Kind::Number:
    case Kind::Text: return panel.GetDlgItemAs<QLineEdit>(f.ids[0])->text().toStdString();
    case Kind::Menu: return std::to_string(dynamic_cast<CMenuButton*>(panel.GetDlgItem(f.ids[0]))->GetCurrentCommand());
  }
  return {};
}

// What a person does: clicks a box or button, types and leaves the field,
// picks a menu item.
void enter(CPrefsSubDlg& panel, const Field& f) {
  switch (f.kind) {
    case Kind::Check: {
      auto* box = panel.GetDlgItemAs<QAbstractButton>(f.ids[0]);
      if ((box->isChecked() ? "1" : "0") != std::string(f.entered)) box->click();
      break;
    }
    case Kind::Radio: panel.GetDlgItemAs<QAbstractButton>(f.ids[std::stoul(f.entered)])->click(); break;
    case Kind::Number:
    case Kind::Text: {
      auto* edit = panel.GetDlgItemAs<QLineEdit>(f.ids[0]);
      edit->setText(QString::fromStdString(text(f.entered)));
      focusOut(edit);
      break;
    }
    case Kind::Menu: {
      auto* button = dynamic_cast<CMenuButton*>(panel.GetDlgItem(f.ids[0]));
      const UINT command = static_cast<UINT>(std::stoul(f.entered));
      if (command != 0) {
        button->SetCurrentCommand(command);
        button->OnMenuCommand();
      }
      break;
    }
  }
}

class ConsoleWindowTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    RegWriteString(kDeviceKey, "Base Path", "C:\\Kv", HKEY_CURRENT_USER);
  }
  void TearDown() override {
    m_console.reset();
    ConsoleTest::TearDown();
  }
  void MakeConsole() { m_console = OpenConsoleWindow(); }
  CPrefsSubDlg& Select(UINT command) {
    m_console->SelectPanel(command);
    platform::PumpMessages();
    return *m_console->Panel(command);
  }

  std::unique_ptr<CConsoleDlg> m_console;
};

TEST_F(ConsoleWindowTest, EveryPanelFieldIsShownChangedAppliedSavedAndReadBack) {
  for (const Field& f : fields()) {
    if (*f.stored == 0) continue;
    if (isNumberValue(f)) {
      RegWriteDword(kEnv, f.name, static_cast<DWORD>(std::stoul(f.stored)), HKEY_CURRENT_USER);
    } else {
      RegWriteString(kEnv, f.name, f.stored, HKEY_CURRENT_USER);
    }
  }
  AnswerBoxes(platform::IDYES);  // the delete-database question
  MakeConsole();
  for (const Field& f : fields()) {
    SCOPED_TRACE(std::string(f.name) + " on panel " + std::to_string(f.command));
    CPrefsSubDlg& panel = Select(f.command);
    ASSERT_TRUE(panel.HasWindow());
    EXPECT_EQ(shownValue(panel, f), text(f.shown));
    enter(panel, f);
  }
  m_console->WriteSettings();
  for (const Field& f : fields()) {
    SCOPED_TRACE(f.name);
    if (isNumberValue(f)) {
      DWORD value = 0xFFFFFFFFu;
      EXPECT_TRUE(RegReadDword(kEnv, f.name, &value, HKEY_CURRENT_USER));
      EXPECT_EQ(std::to_string(value), f.saved);
    } else {
      EXPECT_EQ(RegReadString(kEnv, f.name, platform::FALSE, HKEY_CURRENT_USER), text(f.saved));
    }
  }
  // A new console reads what was saved.
  m_console.reset();
  MakeConsole();
  EXPECT_EQ(m_console->Session().m_strLoginUserId, "bsmith");
  EXPECT_EQ(m_console->Session().m_nScheduleMinutes, 5);
  EXPECT_EQ(m_console->Session().m_nLimitItemNumberGW, 9999);
  EXPECT_EQ(m_console->Session().m_strEndDateGW, text("@2026-04-05"));
  EXPECT_EQ(m_console->Session().m_nItemsTaskTypeGW, 3);  // no menu item stands for it: kept
}

TEST_F(ConsoleWindowTest, PanelsNeverOpenedKeepTheirSettings) {
  RegWriteDword(kEnv, "Sync Type GW", 9, HKEY_CURRENT_USER);
  RegWriteDword(kEnv, "Items Mail Opened Type GW", 5, HKEY_CURRENT_USER);
  RegWriteString(kEnv, "Login User ID", "jdoe", HKEY_CURRENT_USER);
  RegWritePassword(kEnv, "Login Password", "pw-jdoe", HKEY_CURRENT_USER);
  MakeConsole();
  CPrefsSubDlg& login = Select(5059);
  // A stored password shows as the mask; an untouched mask keeps it.
  EXPECT_EQ(login.GetDlgItemAs<QLineEdit>(209)->text().toStdString(), kPasswordMask);
  login.GetDlgItemAs<QLineEdit>(204)->setText("bsmith");
  m_console->WriteSettings();
  EXPECT_EQ(storedDword("Sync Type GW"), 9u);
  EXPECT_EQ(storedDword("Items Mail Opened Type GW"), 5u);
  EXPECT_EQ(RegReadPassword(kEnv, "Login Password", HKEY_CURRENT_USER), "pw-jdoe");
  // A password typed as exactly the mask keeps the stored one too; an empty
  // field empties it.
  login.GetDlgItemAs<QLineEdit>(209)->setText(kPasswordMask);
  m_console->WriteSettings();
  EXPECT_EQ(RegReadPassword(kEnv, "Login Password", HKEY_CURRENT_USER), "pw-jdoe");
  login.GetDlgItemAs<QLineEdit>(209)->setText("");
  m_console->WriteSettings();
  EXPECT_EQ(RegReadPassword(kEnv, "Login Password", HKEY_CURRENT_USER), "");
  // Opened once, the items panel's refresh gives the mail pair its second box.
  Select(5062);
  m_console->WriteSettings();
  EXPECT_EQ(storedDword("Items Mail Opened Type GW"), 2u);
  // No port stored: the field is empty, not "0", and stays no port.
  EXPECT_EQ(login.GetDlgItemAs<QLineEdit>(208)->text().toStdString(), "");
  EXPECT_EQ(storedDword("Login IP Port"), 0u);
}

// A pdaclient client of build 2500 or later keeps folders of the types 12 to
// 15: the console knows the build when it reads the stored folders, so they
// are kept and a save leaves them stored.
TEST_F(ConsoleWindowTest, TheNewerFolderTypesAreKeptWithARecentClient) {
  RegWriteString("SOFTWARE\\Varnholt\\pdaclient", "BuildNumber", "2600", platform::HKEY_LOCAL_MACHINE);
  const std::string folders = std::string(kSettingsRootKey) + "\\Pocket PC\\Default User\\Folders\\";
  for (const auto& [id, type] : {std::pair<const char*, DWORD>{"F-SENT", 13}, {"F-MAIL", 1}}) {
    RegWriteString(folders + id, "Folder ID", id, HKEY_CURRENT_USER);
    RegWriteString(folders + id, "Name", id, HKEY_CURRENT_USER);
    RegWriteDword(folders + id, "Type", type, HKEY_CURRENT_USER);
    RegWriteDword(folders + id, "Selected", 1, HKEY_CURRENT_USER);
  }
  MakeConsole();
  EXPECT_EQ(m_console->Globals().m_nClientBuild, 2600);
  EXPECT_EQ(m_console->Globals().m_folderMap.count("F-SENT"), 1u);
  m_console->WriteSettings();
  EXPECT_TRUE(RegKeyExists(folders + "F-SENT", HKEY_CURRENT_USER));
  EXPECT_TRUE(RegKeyExists(folders + "F-MAIL", HKEY_CURRENT_USER));
}

// The Folders panel opened while the login fails shows no folders; saving
// then keeps the stored selection instead of taking every folder.
TEST_F(ConsoleWindowTest, FoldersOpenedWithoutALoginKeepTheStoredSelection) {
  const std::string folders = std::string(kSettingsRootKey) + "\\Pocket PC\\Default User\\Folders\\";
  for (const char* id : {"F-1", "F-2"}) {
    RegWriteString(folders + id, "Folder ID", id, HKEY_CURRENT_USER);
    RegWriteString(folders + id, "Name", id, HKEY_CURRENT_USER);
    RegWriteDword(folders + id, "Type", 1, HKEY_CURRENT_USER);
    RegWriteDword(folders + id, "Selected", 1, HKEY_CURRENT_USER);
  }
  MakeConsole();
  auto& panel = static_cast<COptionsGWFoldersPage&>(Select(5064));
  EXPECT_EQ(panel.Tree().GetRootItem(), nullptr) << "no pdaclient client: no login, no folders";
  m_console->WriteSettings();
  EXPECT_EQ(m_console->Session().m_bAllFolders, 0);
  EXPECT_EQ(m_console->Globals().m_folderMap.size(), 2u);
  EXPECT_TRUE(RegKeyExists(folders + "F-1", HKEY_CURRENT_USER));
  EXPECT_TRUE(RegKeyExists(folders + "F-2", HKEY_CURRENT_USER));
}

TEST_F(ConsoleWindowTest, TheRulesOfThePanelsBetweenTheirControls) {
  MakeConsole();
  // Items: no box left gives the received box back; a kind set to "none"
  // disables its four boxes.
  CPrefsSubDlg& items = Select(5062);
  for (const UINT id : {41u, 44u, 1214u, 1201u}) {
    auto* box = items.GetDlgItemAs<QAbstractButton>(id);
    if (box->isChecked()) box->click();
  }
  EXPECT_TRUE(items.GetDlgItemAs<QAbstractButton>(41)->isChecked());
  auto& appointments = static_cast<COptionsGWItemsPage&>(items).KindButton(1);
  appointments.SetCurrentCommand(503);
  appointments.OnMenuCommand();
  platform::PumpMessages();
  for (const UINT id : {48u, 49u, 50u, 51u}) EXPECT_FALSE(items.GetDlgItem(id)->isEnabled()) << id;
  // Search: retrieve type 0 disables every date control.
  CPrefsSubDlg& search = Select(5063);
  search.GetDlgItemAs<QAbstractButton>(1166)->click();
  for (const UINT id : {1057u, 1090u, 1092u, 1036u, 1040u}) EXPECT_FALSE(search.GetDlgItem(id)->isEnabled()) << id;
  // An end date before the start date becomes the start date.
  search.GetDlgItemAs<QAbstractButton>(1024)->click();
  search.GetDlgItemAs<QAbstractButton>(1101)->click();
  if (search.GetDlgItemAs<QAbstractButton>(1104)->isChecked()) search.GetDlgItemAs<QAbstractButton>(1104)->click();
  search.GetDlgItemAs<QLineEdit>(1057)->setText(QString::fromStdString(text("@2026-05-10")));
  search.GetDlgItemAs<QLineEdit>(1092)->setText(QString::fromStdString(text("@2026-05-01")));
  focusOut(search.GetDlgItem(1092));
  EXPECT_EQ(search.GetDlgItemAs<QLineEdit>(1092)->text().toStdString(), text("@2026-05-10"));
  // A day that does not exist is cleared with both flags clear.
  std::string february = text("@2026-02-28");
  february.replace(february.find("28"), 2, "31");
  search.GetDlgItemAs<QLineEdit>(1057)->setText(QString::fromStdString(february));
  focusOut(search.GetDlgItem(1057));
  EXPECT_EQ(search.GetDlgItemAs<QLineEdit>(1057)->text().toStdString(), "");
  // Contacts advanced: the removal box checked last wins; resolve clears both.
  CPrefsSubDlg& advanced = Select(5076);
  auto click = [&](UINT id) { advanced.GetDlgItemAs<QAbstractButton>(id)->click(); };
  auto checked = [&](UINT id) { return advanced.GetDlgItemAs<QAbstractButton>(id)->isChecked(); };
  click(4011);
  click(1221);
  EXPECT_TRUE(checked(1221));
  EXPECT_FALSE(checked(4011));
  click(4011);
  EXPECT_TRUE(checked(4011));
  EXPECT_FALSE(checked(1221));
  click(1041);
  EXPECT_FALSE(checked(4011));
  EXPECT_FALSE(checked(1221));
  // Contacts actions: ignore-system is only for the prompt rule.
  CPrefsSubDlg& actions = Select(5072);
  actions.GetDlgItemAs<QAbstractButton>(1019)->click();
  EXPECT_FALSE(actions.GetDlgItem(1171)->isEnabled());
  EXPECT_FALSE(actions.GetDlgItemAs<QAbstractButton>(1171)->isChecked());
  // The contacts side of the environment panel has its own texts.
  CPrefsSubDlg& contacts = Select(5071);
  EXPECT_EQ(contacts.GetDlgItemAs<QAbstractButton>(3014)->text().toStdString(), LoadAppString(3095));
}

// Checking "Delete DB GW" asks first; the question, as a person sees it,
// says that what was done on the handheld is carried first and that the
// mailbox is not emptied when it cannot be. No keeps the box unchecked.
TEST_F(ConsoleWindowTest, TheEmptyMailboxQuestionSaysTheHandheldsWorkIsCarriedFirst) {
  MakeConsole();
  CPrefsSubDlg& advanced = Select(5065);
  m_console->resize(640, 440);
  m_console->show();
  platform::SetMessageBoxHook({});
  std::string asked;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    answer.stop();
    asked = box->text().toStdString();
    savePicture(*box, "console-delete-mailbox-question");
    box->button(QMessageBox::No)->click();
  });
  answer.start(20);
  advanced.GetDlgItemAs<QAbstractButton>(1160)->click();
  EXPECT_NE(asked.find("What was done on the handheld since the last synchronization is carried to pdaclient first"),
            std::string::npos)
      << asked;
  EXPECT_NE(asked.find("if it cannot be, the mailbox is not emptied"), std::string::npos) << asked;
  EXPECT_FALSE(advanced.GetDlgItemAs<QAbstractButton>(1160)->isChecked());
}

TEST_F(ConsoleWindowTest, TheTaskPanelSelectsThePanelsAndTheCaptionFollows) {
  MakeConsole();
  CTaskPanel& tasks = m_console->TaskPanel();
  ASSERT_EQ(tasks.GetGroupCount(), 4);
  EXPECT_FALSE(tasks.GetGroup(0)->IsCollapsed());
  for (int group = 1; group < 4; ++group) EXPECT_TRUE(tasks.GetGroup(group)->IsCollapsed());
  EXPECT_TRUE(m_console->StartPage().isVisible());
  savePicture(*m_console, "console-start");
  // The entry posts its command to the main window.
  platform::PostMessage(m_console->GetNotifyWindow(), platform::WM_COMMAND, 5077, 0);
  platform::PumpMessages();
  EXPECT_EQ(m_console->CurrentCommand(), 5077u);
  EXPECT_FALSE(m_console->StartPage().isVisible());
  EXPECT_EQ(m_console->CaptionText(), "pdaclient: Connection");
  // Selecting the shown panel again changes nothing; an unknown one neither.
  EXPECT_FALSE(m_console->SelectPanel(5077));
  EXPECT_FALSE(m_console->SelectPanel(5099));
  EXPECT_TRUE(m_console->Panel(5077)->isVisible());
  EXPECT_EQ(m_console->CaptionText(), "pdaclient: Connection");
  for (int group = 1; group < 4; ++group) tasks.GetGroup(group)->ToggleCollapsed(platform::TRUE);
  tasks.Refresh();
  m_console->resize(800, 700);
  platform::PumpMessages();
  savePicture(*m_console, "console-groups-unfolded");
  m_console->resize(800, 540);
}

// The pictures of every panel, filled from stored settings (the panels that
// need pdaclient show their state without a login).
TEST_F(ConsoleWindowTest, PicturesOfEveryPanel) {
  RegWriteString(kEnv, "Login User ID", "jdoe", HKEY_CURRENT_USER);
  RegWriteString(kEnv, "Login IP Address", "po.example.org", HKEY_CURRENT_USER);
  RegWriteDword(kEnv, "Login IP Port", 1677, HKEY_CURRENT_USER);
  RegWritePassword(kEnv, "Login Password", "pw-jdoe", HKEY_CURRENT_USER);
  MakeConsole();
  const std::pair<UINT, const char*> panels[] = {
      {5059, "login"},         {5077, "connection"},      {5061, "environment-mail"}, {5062, "items"},
      {5064, "folders"},       {5063, "search"},          {5065, "advanced-mail"},    {5071, "environment-contacts"},
      {5072, "actions"},       {5073, "address-books"},   {5075, "fields"},           {5076, "advanced-contacts"},
      {5060, "status"},        {5057, "information"},
  };
  for (const auto& [command, name] : panels) {
    SCOPED_TRACE(name);
    CPrefsSubDlg& panel = Select(command);
    EXPECT_TRUE(panel.isVisible());
    savePicture(*m_console, std::string("panel-") + name);
  }
  // The start-up window with the lines of a connection.
  CStartupProgressDlg& startup = *m_console->StartupWindow();
  startup.SetLine(126, LoadAppString(359) + "...");
  startup.SetLine(127, "");
  startup.ShowWindow(true);
  EXPECT_FALSE(startup.Picture().isNull());
  savePicture(startup, "startup-window");
  startup.ShowWindow(false);
}

// The Information panel: the version rows stay hidden until a login finds
// the pdaclient client running; then they show its version date and name.
TEST_F(ConsoleWindowTest, TheInformationPanelShowsTheRunningClientsVersion) {
  InstallGroupware();
  platform::gw::ClientProfile profile;
  ASSERT_TRUE(platform::gw::ReadClientProfile(profile));
  ASSERT_FALSE(profile.versionDate.empty());
  RegWriteString(kEnv, "Login User ID", "jdoe", HKEY_CURRENT_USER);
  RegWritePassword(kEnv, "Login Password", "pw-jdoe", HKEY_CURRENT_USER);
  MakeConsole();
  CPrefsSubDlg& info = Select(ID_INFO_PANEL);
  for (const UINT id : {1036u, 708u, 1037u, 709u}) EXPECT_TRUE(info.GetDlgItem(id)->isHidden()) << id;
  platform::ProcessOptions run;
  run.environment = {"KV_CONSOLE_TEST_PASSWORD=pw-jdoe"};
  run.endWithCaller = true;
  platform::ProcessId client = 0;
  ASSERT_TRUE(platform::StartProcess(platform::testing::BinDir() + "/postoffice",
                                     {"run", "--user", "jdoe", "--password-env", "KV_CONSOLE_TEST_PASSWORD"}, run,
                                     client));
  const bool running = PumpUntil([] { return platform::FindWindow("OFCalView", std::string()) != 0; });
  if (running) {
    EXPECT_EQ(m_console->StartGroupwareSession(1), 1);
  }
  for (const UINT id : {1036u, 708u, 1037u, 709u}) EXPECT_FALSE(info.GetDlgItem(id)->isHidden()) << id;
  EXPECT_EQ(info.GetDlgItemAs<QLabel>(708)->text().toStdString(), profile.versionDate);
  EXPECT_EQ(info.GetDlgItemAs<QLabel>(709)->text().toStdString(), profile.versionName);
  EXPECT_EQ(info.GetDlgItemAs<QLabel>(704)->text().toStdString(), "jane@example.org");
  // The account's first text in its row; the rows of the second text and
  // the number are for accounts without one.
  EXPECT_EQ(info.GetDlgItemAs<QLabel>(707)->text().toStdString(), "Jane Doe");
  EXPECT_FALSE(info.GetDlgItem(707)->isHidden());
  for (const UINT id : {705u, 706u, 1033u, 1034u}) EXPECT_TRUE(info.GetDlgItem(id)->isHidden()) << id;
  // The client's API version as the session found it, with its build.
  const CGWSession& session = m_console->GroupwareSession();
  EXPECT_EQ(info.GetDlgItemAs<QLabel>(710)->text().toStdString(),
            std::to_string(session.GetApiMajor()) + "." + std::to_string(session.GetApiMinor()) + "  (" +
                std::to_string(session.GetBuildNumber()) + ")");
  savePicture(*m_console, "panel-information-logged-in");
  platform::TerminateProcess(client);
  DWORD code = 0;
  platform::WaitForProcess(client, 5000, &code);
  ASSERT_TRUE(running);
}

// The Information panel shows the desktop's memory as every other window
// does: the total with its unit, and in use what is not available (the page
// cache the kernel gives back is free).
TEST_F(ConsoleWindowTest, TheInformationPanelShowsTheMemoryInUseAsEveryWindowDoes) {
  MakeConsole();
  CPrefsSubDlg& info = Select(ID_INFO_PANEL);
  MemoryFigures now;
  ASSERT_TRUE(ReadMemoryFigures(LoadAppString(700), now));
  EXPECT_EQ(info.GetDlgItemAs<QLabel>(700)->text().toStdString(), now.total);
  EXPECT_EQ(now.total.substr(now.total.size() - 3), " KB");
  const std::string load = info.GetDlgItemAs<QLabel>(701)->text().toStdString();
  ASSERT_EQ(load.substr(load.size() - 2), "% ");
  EXPECT_LE(std::abs(std::stoi(load) - std::stoi(now.load)), 2) << load << " against " << now.load;
  savePicture(*m_console, "panel-information-memory");
}

// The multi-user and multi-select panels are made and applied with the
// others but no task-panel entry reaches them; shown, they only show what is
// stored, and applying them stores nothing. The message dialog is made with
// the window and never shown.
TEST_F(ConsoleWindowTest, PanelsWithoutAnEntryAndTheMessageDialog) {
  const std::string profile = std::string(kSettingsRootKey) + "\\Pocket PC\\Default User\\";
  for (const char* user : {"bsmith", "mlee"}) RegWriteString(profile + "Multi-User List", user, "", HKEY_CURRENT_USER);
  MakeConsole();
  auto& users = static_cast<COptionsMultiUserPage&>(*m_console->PanelByTemplate(COptionsMultiUserPage::kTemplateId));
  auto& select = static_cast<COptionsABMultiSelectPage&>(*m_console->PanelByTemplate(COptionsABMultiSelectPage::kTemplateId));
  for (UINT command = ID_FIRST_PANEL; command <= ID_LAST_PANEL; ++command) {
    EXPECT_NE(m_console->Panel(command), &users) << command;
    EXPECT_NE(m_console->Panel(command), &select) << command;
  }
  EXPECT_FALSE(users.HasWindow());
  EXPECT_FALSE(select.HasWindow());
  // Their windows, made as a panel's are, show the stored list and switch.
  ASSERT_TRUE(users.Create(COptionsMultiUserPage::kTemplateId, m_console.get()));
  ASSERT_TRUE(select.Create(COptionsABMultiSelectPage::kTemplateId, m_console.get()));
  auto* list = users.GetDlgItemAs<QListWidget>(1160);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text().toStdString(), "bsmith");
  auto* box = select.GetDlgItemAs<QAbstractButton>(1057);
  EXPECT_TRUE(box->isChecked());  // on unless "Multi-Select Disabled AB"
  EXPECT_FALSE(box->isEnabled());
  for (CPrefsSubDlg* panel : {static_cast<CPrefsSubDlg*>(&users), static_cast<CPrefsSubDlg*>(&select)}) {
    panel->setGeometry(0, 0, 560, 400);
    panel->show();
    platform::PumpMessages();
    savePicture(*panel, panel == &users ? "panel-multi-user" : "panel-multi-select");
    panel->hide();
  }
  list->addItem("someone");
  m_console->WriteSettings();
  RegistryValueList values;
  ASSERT_TRUE(RegListValues(&values, profile + "Multi-User List", HKEY_CURRENT_USER, platform::FALSE));
  std::vector<std::string> stored;
  for (const auto& value : values) {
    if (!value->name.empty() && value->name != "(Default)") stored.push_back(value->name);
  }
  EXPECT_EQ(stored, (std::vector<std::string>{"bsmith", "mlee"}));
  EXPECT_EQ(storedDword("Multi-Select Disabled AB"), 0u);
  // The message dialog: made with the window, hidden.
  CMessageIconDlg* message = m_console->MessageDialog();
  ASSERT_NE(message, nullptr);
  EXPECT_FALSE(message->isVisible());
  auto* icon = message->GetDlgItemAs<QLabel>(1000);
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(icon->pixmap().isNull());
  message->GetDlgItemAs<QLabel>(1001)->setText(QString::fromStdString(LoadAppString(1377)));
  message->GetDlgItemAs<QLabel>(1002)->setText(QString::fromStdString(LoadAppString(359) + "..."));
  savePicture(*message, "dialog-message-icon");
}

}  // namespace

namespace {

// The stand-in tray monitor installed where the real one registers itself.
class AutoSyncTest : public ConsoleWindowTest {
 protected:
  void SetUp() override {
    ConsoleWindowTest::SetUp();
    const std::string folder = Host("C:\\AutoSync");
    fs::create_directories(folder);
    std::error_code ec;
    fs::create_symlink(platform::testing::BinDir() + "/autosync_stand_in", folder + "/traymonitor", ec);
    RegWriteString(kAutoSyncExeKey, "", "C:\\AutoSync\\traymonitor.exe", platform::HKEY_LOCAL_MACHINE);
    m_record = folder + "/record.txt";
    ::setenv("KV_AUTOSYNC_RECORD", m_record.c_str(), 1);
  }
  void TearDown() override {
    // A monitor still running ends with the test.
    if (const platform::HWND monitor = platform::FindWindow(std::string(), kAutoSyncTitle)) {
      platform::PostMessage(monitor, platform::WM_QUIT, 0, 0);
    }
    ::unsetenv("KV_AUTOSYNC_RECORD");
    ConsoleWindowTest::TearDown();
  }
  std::vector<std::string> Record() const {
    std::vector<std::string> lines;
    std::string all = platform::testing::ReadFile(m_record);
    for (size_t at = 0; at < all.size();) {
      const size_t end = all.find('\n', at);
      lines.push_back(all.substr(at, end - at));
      at = end == std::string::npos ? all.size() : end + 1;
    }
    return lines;
  }
  bool WaitForRecord(size_t lines) {
    return PumpUntil([&] { return Record().size() >= lines; }, std::chrono::seconds(20));
  }
  std::string RunValue() const { return RegReadString(kRunKey, kRunValue, platform::FALSE, HKEY_CURRENT_USER); }
  bool RunValueExists() const {
    RegistryValueList values;
    if (!RegListValues(&values, kRunKey, HKEY_CURRENT_USER, platform::FALSE)) return false;
    for (const auto& value : values) {
      if (value->name == kRunValue) return true;
    }
    return false;
  }
  void ApplySchedule(UINT button) {
    Select(ID_CONNECTION_PANEL).GetDlgItemAs<QAbstractButton>(button)->click();
    m_console->WriteSettings();
  }

  std::string m_record;
};

TEST_F(AutoSyncTest, TheScheduleRegistersAndStartsTheMonitorOrRemovesAndEndsIt) {
  MakeConsole();
  ApplySchedule(1055);  // at connection and every few minutes
  EXPECT_EQ(RunValue(), "C:\\AutoSync\\traymonitor.exe");
  ASSERT_TRUE(WaitForRecord(1));
  EXPECT_EQ(Record()[0], "start /new");
  ASSERT_TRUE(PumpUntil([] { return platform::FindWindow(std::string(), kAutoSyncTitle) != 0; },
                        std::chrono::seconds(20)));
  // Applied again: started again with "/new"; the running one stays.
  ApplySchedule(1059);
  ASSERT_TRUE(WaitForRecord(2));
  EXPECT_EQ(Record()[1], "second /new");
  EXPECT_EQ(storedDword("Schedule Type"), 1u);
  // Switched off: the Run value goes and the monitor is told to quit.
  ApplySchedule(1060);
  EXPECT_FALSE(RunValueExists());
  ASSERT_TRUE(WaitForRecord(3));
  EXPECT_EQ(Record()[2], "quit");
  ASSERT_TRUE(PumpUntil([] { return platform::FindWindow(std::string(), kAutoSyncTitle) == 0; },
                        std::chrono::seconds(20)));
  const std::string standIn = platform::testing::BinDir() + "/autosync_stand_in";
  const std::string recorded = "KV_AUTOSYNC_RECORD=" + m_record;
  ASSERT_TRUE(platform::testing::WaitForProcessesToEnd(standIn, recorded)) << "the monitor did not end";
  // Off again: nothing more is started or posted. A start would have begun
  // before the console went on (the shell starts the program at once), and
  // the monitor keeps running till it is told to quit.
  m_console->WriteSettings();
  const std::vector<int> started = platform::testing::RunningProcessesOf(standIn, recorded);
  EXPECT_TRUE(started.empty()) << "the monitor was started again";
  for (const int pid : started) platform::TerminateProcess(pid);
  EXPECT_EQ(Record().size(), 3u);
}

TEST_F(AutoSyncTest, AConsoleWhoseConnectionPanelWasNeverOpenedLeavesTheRegistrationAlone) {
  RegWriteString(kRunKey, kRunValue, "C:\\Elsewhere\\monitor.exe", HKEY_CURRENT_USER);
  RegWriteDword(kEnv, "Schedule Type", 2, HKEY_CURRENT_USER);
  MakeConsole();
  Select(5059);
  m_console->WriteSettings();
  EXPECT_EQ(RunValue(), "C:\\Elsewhere\\monitor.exe");
  EXPECT_TRUE(Record().empty());
}

// The real tray monitor where it registers itself: switching the schedule
// on starts it with "/new" (its tray icon appears); switching it off removes
// the Run value and the quit message ends it with its icon removed.
TEST_F(ConsoleWindowTest, TheScheduleStartsAndEndsTheRealTrayMonitor) {
  const std::string record = Host("C:\\tray.txt");
  ::setenv("KV_TRAY_RECORD", record.c_str(), 1);
  const std::string monitor = platform::DesktopPathFromHost(platform::testing::BinDir() + "/traymonitor") + ".exe";
  RegWriteString(kAutoSyncExeKey, "", monitor, platform::HKEY_LOCAL_MACHINE);
  MakeConsole();
  auto monitorPid = [] {
    for (const platform::WindowEntry& entry : platform::ListTopLevelWindows()) {
      if (entry.title == kAutoSyncTitle) return entry.pid;
    }
    return 0;
  };
  auto recorded = [&](const char* line) { return platform::testing::ReadFile(record).find(line) != std::string::npos; };
  auto apply = [&](UINT button) {
    Select(ID_CONNECTION_PANEL).GetDlgItemAs<QAbstractButton>(button)->click();
    m_console->WriteSettings();
  };
  apply(1059);  // at every connection
  EXPECT_EQ(RegReadString(kRunKey, kRunValue, platform::FALSE, HKEY_CURRENT_USER), monitor);
  ASSERT_TRUE(PumpUntil([&] { return monitorPid() != 0 && recorded("present 1"); }, std::chrono::seconds(30)));
  const int pid = monitorPid();
  // Its argument vector as the console gave it.
  std::string arguments = platform::testing::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  std::replace(arguments.begin(), arguments.end(), '\0', ' ');
  EXPECT_NE(arguments.find(" /new "), std::string::npos) << arguments;
  // Every tray monitor process of this desktop machine, also one that has
  // not yet made its window.
  auto monitorsOfThisMachine = [&] {
    const std::string program = platform::testing::BinDir() + "/traymonitor";
    const std::string home = "KESTROVANE_HOME=" + m_machines.home();
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string dir = entry.path().string();
      std::string command = platform::testing::ReadFile(dir + "/cmdline");
      if (command.compare(0, program.size() + 1, program + '\0') != 0) continue;
      std::string environment = platform::testing::ReadFile(dir + "/environ");
      std::replace(environment.begin(), environment.end(), '\0', '\n');
      if (("\n" + environment).find("\n" + home + "\n") != std::string::npos) ++count;
    }
    return count;
  };
  // Applied again: the second start ends by itself, the first runs on. (Wait
  // for the second to be gone: one still starting when the first is told to
  // quit below would take its place.)
  apply(1055);
  ASSERT_TRUE(PumpUntil([&] { return monitorsOfThisMachine() == 1; }, std::chrono::seconds(30)));
  EXPECT_EQ(monitorPid(), pid);
  apply(1060);  // none
  EXPECT_TRUE(RegReadString(kRunKey, kRunValue, platform::FALSE, HKEY_CURRENT_USER).empty());
  EXPECT_TRUE(PumpUntil([&] { return monitorPid() == 0 && !platform::IsProcessAlive(pid); }, std::chrono::seconds(30)));
  EXPECT_TRUE(recorded("present 0")) << platform::testing::ReadFile(record);
  ::unsetenv("KV_TRAY_RECORD");
}

// The headings of the Search and Folders panels stand on the panel's own
// background, with no strip of another colour behind them.
TEST_F(ConsoleWindowTest, TheSearchAndFoldersHeadingsStandOnThePanelsBackground) {
  MakeConsole();
  for (const UINT command : {5063u, 5064u}) {
    SCOPED_TRACE(command);
    CPrefsSubDlg& panel = Select(command);
    QWidget* heading = panel.GetDlgItem(1165);
    ASSERT_NE(heading, nullptr);
    const QImage picture = panel.grab().toImage();
    // Right of the heading's text, inside the label, and just above it.
    const QRect area(heading->mapTo(&panel, QPoint(0, 0)), heading->size());
    const QPoint inside(area.right() - 2, area.center().y());
    const QPoint above(area.right() - 2, area.top() - 3);
    ASSERT_TRUE(picture.rect().contains(inside) && picture.rect().contains(above));
    EXPECT_EQ(QColor(picture.pixel(inside)).name().toStdString(), QColor(picture.pixel(above)).name().toStdString());
    savePicture(*m_console, command == 5063 ? "panel-search-heading" : "panel-folders-heading");
  }
}

// Save and Close writes what the panels show and closes the window; the
// close box (the cancel command) closes it and keeps the stored settings as
// they were.
TEST_F(ConsoleWindowTest, SaveAndCloseSavesAndTheCloseBoxClosesWithoutSaving) {
  RegWriteString(kEnv, "Login User ID", "jdoe", HKEY_CURRENT_USER);
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "Save and Close" : "close box");
    MakeConsole();
    CPrefsSubDlg& login = Select(5059);
    login.GetDlgItemAs<QLineEdit>(204)->setText(save ? "bsmith" : "mlee");
    focusOut(login.GetDlgItem(204));
    if (save) {
      ASSERT_NE(m_console->GetDlgItemAs<QAbstractButton>(IDC_SAVE_AND_CLOSE), nullptr);
      m_console->GetDlgItemAs<QAbstractButton>(IDC_SAVE_AND_CLOSE)->click();
    } else {
      m_console->close();  // the window's close box: the cancel command
    }
    platform::PumpMessages();
    EXPECT_TRUE(m_console->HasEnded());
    EXPECT_FALSE(m_console->isVisible());
    EXPECT_EQ(RegReadString(kEnv, "Login User ID", platform::FALSE, HKEY_CURRENT_USER), save ? "bsmith" : "jdoe");
    m_console.reset();
  }
}

// The schedule `consolesettings schedule` stores (as the demo sets up its
// desktop) is the one the console opens on, and Save and Close with nothing
// changed keeps it, and the tray monitor's copy of it. (The demo used to
// give the monitor "SyncType" 1 alone: the console showed its default, and
// saving turned the monitor back to it.)
TEST_F(ConsoleWindowTest, TheScheduleTheSettingsCommandStoresIsWhatTheConsoleShowsAndSaves) {
  struct Case {
    std::vector<std::string> arguments;
    UINT button;
    const char* minutes;
  } cases[] = {
      {{"schedule", "1"}, 1059, "10"},
      {{"schedule", "0", "30"}, 1055, "30"},
      {{"schedule", "2"}, 1060, "30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    std::string output;
    ASSERT_EQ(platform::testing::RunForOutput(platform::testing::BinDir() + "/consolesettings", c.arguments, output),
              0)
        << output;
    MakeConsole();
    CPrefsSubDlg& connection = Select(ID_CONNECTION_PANEL);
    for (const UINT button : {1055u, 1059u, 1060u}) {
      EXPECT_EQ(connection.GetDlgItemAs<QAbstractButton>(button)->isChecked(), button == c.button) << button;
    }
    EXPECT_EQ(connection.GetDlgItemAs<QLineEdit>(1044)->text().toStdString(), c.minutes);
    m_console->GetDlgItemAs<QAbstractButton>(IDC_SAVE_AND_CLOSE)->click();
    platform::PumpMessages();
    ASSERT_TRUE(m_console->HasEnded());
    m_console.reset();
    const DWORD type = c.button == 1055 ? 0 : c.button == 1059 ? 1 : 2;
    EXPECT_EQ(storedDword("Schedule Type"), type);
    EXPECT_EQ(storedDword("Schedule Minutes"), std::stoul(c.minutes));
    DWORD copy = 0xFFFFFFFFu;
    ASSERT_TRUE(RegReadDword(kDeviceKey, kScheduleTypeValue, &copy, HKEY_CURRENT_USER));
    EXPECT_EQ(copy, type);
    ASSERT_TRUE(RegReadDword(kDeviceKey, kScheduleMinutesValue, &copy, HKEY_CURRENT_USER));
    EXPECT_EQ(copy, std::stoul(c.minutes));
  }
  // What it refuses, nothing stored: a type the console has no button for,
  // minutes it does not offer.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"schedule", "3"}, {"schedule", "0", "4"}, {"schedule"}, {"timer", "1"}}) {
    std::string output;
    EXPECT_EQ(platform::testing::RunForOutput(platform::testing::BinDir() + "/consolesettings", wrong, output), 2);
  }
  EXPECT_EQ(storedDword("Schedule Type"), 2u);
  // A schedule the registry refuses (the profile's key denied) fails (its
  // line on the standard error); nothing of it is stored, the tray
  // monitor's copy neither.
  ASSERT_EQ(platform::SetRegistryAccessDenied(platform::Machine::Desktop, HKEY_CURRENT_USER, kEnv, true), 0);
  std::string output;
  EXPECT_EQ(platform::testing::RunForOutput(platform::testing::BinDir() + "/consolesettings", {"schedule", "1"}, output),
            1)
      << output;
  ASSERT_EQ(platform::SetRegistryAccessDenied(platform::Machine::Desktop, HKEY_CURRENT_USER, kEnv, false), 0);
  EXPECT_EQ(storedDword("Schedule Type"), 2u);
  DWORD copy = 0xFFFFFFFFu;
  ASSERT_TRUE(RegReadDword(kDeviceKey, kScheduleTypeValue, &copy, HKEY_CURRENT_USER));
  EXPECT_EQ(copy, 2u);
}

// The date buttons of the Search panel open the calendar on the field's date;
// a day clicked closes it and fills the field.
TEST_F(ConsoleWindowTest, TheDatePickersFillTheirFields) {
  MakeConsole();
  auto& search = static_cast<COptionsGWSearchPage&>(Select(5063));
  // From a date, with neither span: both dates may be set.
  search.GetDlgItemAs<QAbstractButton>(1024)->click();
  for (const int span : {1101, 1104}) {
    if (search.GetDlgItemAs<QAbstractButton>(span)->isChecked()) search.GetDlgItemAs<QAbstractButton>(span)->click();
  }
  struct Case {
    UINT button, field;
    bool start;
    const char* typed;
  } cases[] = {{1090, 1057, true, "@2026-03-03"}, {1094, 1092, false, "@2026-04-05"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    auto* field = search.GetDlgItemAs<QLineEdit>(static_cast<int>(c.field));
    field->setText(QString::fromStdString(text(c.typed)));
    search.GetDlgItemAs<QAbstractButton>(static_cast<int>(c.button))->click();
    platform::PumpMessages();
    CDatePickerWnd& picker = search.Picker(c.start);
    ASSERT_TRUE(picker.isVisible());
    // The field's month, its 20th day clicked.
    EXPECT_EQ(picker.m_dtShown.GetMonth(), std::stoi(std::string(c.typed).substr(6, 2)));
    CDayButton* twentieth = nullptr;
    for (int row = 1; row < 7 && twentieth == nullptr; ++row) {
      for (int column = 0; column < 7; ++column) {
        CDayButton* cell = picker.GetDayCell(row, column);
        if (cell != nullptr && cell->m_date.GetDay() == 20 && cell->m_date.GetMonth() == picker.m_dtShown.GetMonth()) {
          twentieth = cell;
        }
      }
    }
    ASSERT_NE(twentieth, nullptr);
    if (c.start) savePicture(picker, "search-date-picker");
    const QPoint middle = twentieth->rect().center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, middle, twentieth->mapToGlobal(middle), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(twentieth, &event);
    }
    platform::PumpMessages();
    EXPECT_FALSE(picker.isVisible());
    std::string expected = c.typed;
    expected.replace(9, 2, "20");
    EXPECT_EQ(field->text().toStdString(), text(expected.c_str()));
  }
  m_console->WriteSettings();
  EXPECT_EQ(RegReadString(kEnv, "Start Date GW", platform::FALSE, HKEY_CURRENT_USER), text("@2026-03-20"));
  EXPECT_EQ(RegReadString(kEnv, "End Date GW", platform::FALSE, HKEY_CURRENT_USER), text("@2026-04-20"));
}

// Browse beside the caching path opens the folder chooser on the path; the
// folder chosen with OK fills the field, Cancel leaves it.
TEST_F(ConsoleWindowTest, TheLoginPanelsBrowseButtonFillsTheCachingPath) {
  fs::create_directories(Host("C:\\Cache\\Mail"));
  RegWriteString(kEnv, "Login Caching Path", "C:\\Cache", HKEY_CURRENT_USER);
  MakeConsole();
  CPrefsSubDlg& login = Select(5059);
  auto* path = login.GetDlgItemAs<QLineEdit>(206);
  ASSERT_EQ(path->text().toStdString(), "C:\\Cache");
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    std::string opened;
    QTimer::singleShot(0, [&] {
      auto* browser = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(browser, nullptr);
      auto* tree = browser->findChild<CShellFolderTree*>();
      ASSERT_NE(tree, nullptr);
      opened = tree->GetSelectedPath();
      tree->SelectPath("C:\\Cache\\Mail");
      if (ok) savePicture(*browser, "login-browse");
      browser->findChild<QDialogButtonBox*>()->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    login.GetDlgItemAs<QAbstractButton>(1004)->click();
    EXPECT_EQ(opened, "C:\\Cache");
    EXPECT_EQ(path->text().toStdString(), ok ? "C:\\Cache\\Mail" : "C:\\Cache");
  }
  m_console->WriteSettings();
  EXPECT_EQ(RegReadString(kEnv, "Login Caching Path", platform::FALSE, HKEY_CURRENT_USER), "C:\\Cache\\Mail");
}

// Two starts of the console program: the second brings the first forward
// and ends; the first runs on until it is told to quit.
TEST_F(ConsoleWindowTest, TheConsoleRunsOnceAtATime) {
  const std::string program = platform::testing::BinDir() + "/deskconsole";
  platform::ProcessId first = 0;
  platform::ProcessOptions ending;
  ending.endWithCaller = true;
  ASSERT_TRUE(platform::StartProcess(program, {}, ending, first));
  const std::string title = "Zelvo Kestrovane";
  ASSERT_TRUE(PumpUntil([&] { return platform::FindWindow(std::string(), title) != 0; }, std::chrono::seconds(30)));
  platform::ProcessId second = 0;
  ASSERT_TRUE(platform::StartProcess(program, {}, ending, second));
  DWORD code = 1;
  EXPECT_EQ(platform::WaitForProcess(second, 30000, &code), platform::WAIT_OBJECT_0);
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(platform::IsProcessAlive(first));
  // Registered under its role at the start.
  EXPECT_EQ(RegReadString(std::string(kConsoleRegistrationKey) + "\\Version", "", platform::FALSE,
                          platform::HKEY_LOCAL_MACHINE),
            "6.1");
  platform::PostMessage(platform::FindWindow(std::string(), title), platform::WM_QUIT, 0, 0);
  EXPECT_EQ(platform::WaitForProcess(first, 30000, &code), platform::WAIT_OBJECT_0);
}

}  // namespace

namespace {

// The panels that show what pdaclient holds: the folder tree, the pairs of
// handheld categories and pdaclient books with both dialogs, and the field
// map in its grid.
class PdaclientPanelsTest : public ConsoleWindowTest {
 protected:
  void SetUp() override {
    ConsoleWindowTest::SetUp();
    InstallGroupware();
    platform::gw::User jane;
    ASSERT_TRUE(m_po->FindUser("jdoe", jane));
    m_po->AddBook(jane.id, "Work Book");
    m_po->AddBook(jane.id, "Golf");
    RegWriteString(kEnv, "Login User ID", "jdoe", HKEY_CURRENT_USER);
    RegWritePassword(kEnv, "Login Password", "pw-jdoe", HKEY_CURRENT_USER);
    const std::string profile = std::string(kSettingsRootKey) + "\\Pocket PC\\Default User\\";
    for (const char* book : {"Business", "Golf", "Home"}) {
      RegWriteDword(profile + "Address Books", book, 1, HKEY_CURRENT_USER);
    }
    RegWriteString(profile + "Address Book Map", "Business", "Work Book", HKEY_CURRENT_USER);
    MakeConsole();
    ASSERT_EQ(m_console->StartGroupwareSession(1), 1);
  }
  void TearDown() override {
    platform::ClearDialogAnswerHooks();
    ConsoleWindowTest::TearDown();
  }
  std::string PairRows(COptionsABAddressBooksPage& page) {
    std::string rows;
    for (int i = 0; i < page.List()->topLevelItemCount(); ++i) {
      rows += page.List()->topLevelItem(i)->text(0).toStdString() + "=" +
              page.List()->topLevelItem(i)->text(1).toStdString() + ";";
    }
    return rows;
  }
};

TEST_F(PdaclientPanelsTest, TheFolderTreeShowsTheFoldersAndItsChecksAreApplied) {
  auto& folders = static_cast<COptionsGWFoldersPage&>(Select(5064));
  CCheckTreeCtrl& tree = folders.Tree();
  HTREEITEM root = tree.GetRootItem();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(tree.GetItemText(root), "Jane Doe");
  std::vector<std::string> names;
  for (HTREEITEM item = tree.GetChildItem(root); item != nullptr; item = tree.GetNextSiblingItem(item)) {
    names.push_back(tree.GetItemText(item));
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "Mailbox"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Calendar"), names.end());
  // Every special folder of the account is offered, the Checklist (type 8)
  // among them: the handheld takes it.
  EXPECT_NE(std::find(names.begin(), names.end(), "Checklist"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Contacts"), names.end());
  savePicture(*m_console, "panel-folders-logged-in");
  // Nothing checked: every folder, and no folder stored.
  m_console->WriteSettings();
  EXPECT_EQ(m_console->Session().m_bAllFolders, 1);
  EXPECT_TRUE(m_console->Globals().m_folderMap.empty());
  // The calendar checked: only it is selected and stored.
  HTREEITEM calendar = nullptr;
  for (HTREEITEM item = tree.GetChildItem(root); item != nullptr; item = tree.GetNextSiblingItem(item)) {
    if (tree.GetItemText(item) == "Calendar") calendar = item;
  }
  ASSERT_NE(calendar, nullptr);
  tree.SetItemCheck(calendar, 0);
  m_console->WriteSettings();
  EXPECT_EQ(m_console->Session().m_bAllFolders, 0);
  ASSERT_EQ(m_console->Globals().m_folderMap.size(), 1u);
  EXPECT_EQ(m_console->Globals().m_folderMap.begin()->second->m_strName, "Calendar");
  // Select all asks once; No leaves the checks.
  AnswerBoxes(platform::IDNO);
  folders.CheckAll();
  EXPECT_FALSE(tree.IsItemChecked(root));
  AnswerBoxes(platform::IDYES);
  folders.CheckAll();
  EXPECT_TRUE(tree.IsItemChecked(root));
  const size_t asked = Boxes().size();
  folders.UncheckAll();
  folders.CheckAll();
  EXPECT_EQ(Boxes().size(), asked);
}

TEST_F(PdaclientPanelsTest, AddressBookPairsAndBothDialogs) {
  auto& books = static_cast<COptionsABAddressBooksPage&>(Select(5073));
  EXPECT_EQ(PairRows(books), "Business=Work Book;Golf=;Home=;");
  // Pair by names pairs Golf with the book of exactly that name.
  books.PairByNames();
  EXPECT_EQ(PairRows(books), "Business=Work Book;Golf=Golf;Home=;");
  // Pairing Home through dialog 12038: the books some pair names are not offered.
  std::vector<std::string> offered;
  platform::SetDialogAnswerHook(CAddressBookListDlg::kTemplateId, [&](platform::ResourceDialog& dialog, int) {
    auto& list = static_cast<CAddressBookListDlg&>(dialog);
    for (int i = 0; i < list.List()->topLevelItemCount(); ++i) {
      offered.push_back(list.List()->topLevelItem(i)->text(0).toStdString());
    }
    EXPECT_FALSE(dialog.GetDlgItem(platform::IDOK)->isEnabled());
    if (list.List()->topLevelItemCount() > 0) list.List()->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(dialog.GetDlgItem(platform::IDOK)->isEnabled());
    savePicture(dialog, "dialog-address-book-list");
    dialog.PressButton(platform::IDOK);
  });
  books.List()->topLevelItem(2)->setSelected(true);
  books.Pair();
  EXPECT_EQ(std::count(offered.begin(), offered.end(), "Work Book"), 0);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), "Golf"), 0);
  ASSERT_FALSE(offered.empty());
  EXPECT_EQ(books.List()->topLevelItem(2)->text(1).toStdString(), offered[0]);
  savePicture(*m_console, "panel-address-books-logged-in");
  // Dialog 12050: OK only with a name; a new category adds a row once.
  platform::SetDialogAnswerHook(CNewAddressBookDlg::kTemplateId, [&](platform::ResourceDialog& dialog, int) {
    EXPECT_FALSE(dialog.GetDlgItem(platform::IDOK)->isEnabled());
    dialog.GetDlgItemAs<QLineEdit>(1131)->setText("Travel");
    EXPECT_TRUE(dialog.GetDlgItem(platform::IDOK)->isEnabled());
    savePicture(dialog, "dialog-new-address-book");
    dialog.PressButton(platform::IDOK);
  });
  books.NewAddressBook();
  books.NewAddressBook();
  EXPECT_EQ(PairRows(books), "Business=Work Book;Golf=Golf;Home=" + offered[0] + ";Travel=;");
  savePicture(*m_console, "panel-address-books-new-category");
  // Unpairing Business and applying stores the pairs and the new category.
  books.List()->clearSelection();
  books.List()->topLevelItem(0)->setSelected(true);
  books.Unpair();
  m_console->WriteSettings();
  const std::string profile = std::string(kSettingsRootKey) + "\\Pocket PC\\Default User\\";
  EXPECT_EQ(RegReadString(profile + "Address Book Map", "Golf", platform::FALSE, HKEY_CURRENT_USER), "Golf");
  EXPECT_EQ(RegReadString(profile + "Address Book Map", "Business", platform::FALSE, HKEY_CURRENT_USER), "");
  const std::list<std::string>& added = m_console->Globals().m_newDeviceBooks;
  EXPECT_EQ(std::count(added.begin(), added.end(), "Travel"), 1);
}

TEST_F(PdaclientPanelsTest, TheFieldMapGridOffersPdaclientsFieldsAndKeepsTheChoice) {
  auto& fields = static_cast<COptionsABFieldsPage&>(Select(5075));
  CFieldMapListCtrl& grid = fields.Grid();
  ASSERT_GT(grid.topLevelItemCount(), 30);
  EXPECT_EQ(grid.topLevelItem(0)->text(0).toStdString(), LoadAppString(5000));
  // The choice list: " <no value>" first, then pdaclient's fields in order.
  CFieldChoiceListBox* list = grid.EditCell(0, 1);
  ASSERT_NE(list, nullptr);
  ASSERT_GT(list->count(), 2);
  EXPECT_EQ(list->item(0)->text().toStdString(), " <no value>");
  for (int i = 2; i < list->count(); ++i) {
    EXPECT_LE(QString::compare(list->item(i - 1)->text(), list->item(i)->text(), Qt::CaseInsensitive), 0);
  }
  // Every row shows the default map's field, and opening its cell selects
  // that field in the list (" <no value>" for an unmapped row); Esc leaves
  // the cell as it was.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  int mapped = 0;
  for (int row = 0; row < grid.topLevelItemCount(); ++row) {
    const QString cell = grid.topLevelItem(row)->text(1);
    const std::string expected = row == 2 ? std::string() : LoadAppString(5051 + static_cast<unsigned>(row));
    EXPECT_EQ(cell.toStdString(), expected == " <no value>" ? std::string() : expected) << row;
    list = grid.EditCell(row, 1);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->currentItem(), nullptr) << row;
    EXPECT_EQ(list->currentItem()->text(), cell.isEmpty() ? QString(" <no value>") : cell) << row;
    mapped += cell.isEmpty() ? 0 : 1;
    list->setCurrentRow(list->count() - 1);
    QApplication::sendEvent(list, &escape);
    EXPECT_EQ(grid.topLevelItem(row)->text(1), cell) << row;
  }
  EXPECT_GT(mapped, 25);
  list = grid.EditCell(0, 1);
  ASSERT_TRUE(list->isVisible());
  list->setCurrentRow(list->count() - 1);
  const QString chosen = list->item(list->count() - 1)->text();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(list, &enter);
  EXPECT_EQ(grid.topLevelItem(0)->text(1), chosen);
  EXPECT_EQ(fields.m_bChanged, 1);
  // " <no value>" clears the mapping of the second row.
  list = grid.EditCell(1, 1);
  list->setCurrentRow(0);
  QApplication::sendEvent(list, &enter);
  EXPECT_TRUE(grid.topLevelItem(1)->text(1).isEmpty());
  savePicture(*m_console, "panel-fields-logged-in");
  m_console->WriteSettings();
  const std::string map = std::string(kSettingsRootKey) + "\\Pocket PC\\Default User\\Address Book Field Map";
  EXPECT_EQ(RegReadString(map, LoadAppString(5000), platform::FALSE, HKEY_CURRENT_USER), chosen.toStdString());
  // Unmapping every row and applying restores the default map, each field
  // with its own default (Last Name -> "Last Name"), none shifted.
  fields.UnmapAll();
  m_console->WriteSettings();
  for (unsigned i = 0; i < 6; ++i) {
    const std::string expected = i == 2 ? std::string() : LoadAppString(5051 + i);
    EXPECT_EQ(RegReadString(map, LoadAppString(5000 + i), platform::FALSE, HKEY_CURRENT_USER),
              expected == " <no value>" ? std::string() : expected)
        << LoadAppString(5000 + i);
  }
  EXPECT_EQ(RegReadString(map, LoadAppString(5000), platform::FALSE, HKEY_CURRENT_USER), "Last Name");
}

// Folders: Clear All takes every check off (an empty selection: every
// folder); Refresh reads the folders again, so one made in pdaclient since
// shows, with the checks stored kept.
TEST_F(PdaclientPanelsTest, TheFolderTreesClearAllAndRefreshButtons) {
  auto& folders = static_cast<COptionsGWFoldersPage&>(Select(5064));
  CCheckTreeCtrl& tree = folders.Tree();
  auto children = [&] {
    std::vector<std::string> names;
    for (HTREEITEM item = tree.GetChildItem(tree.GetRootItem()); item != nullptr; item = tree.GetNextSiblingItem(item)) {
      names.push_back(tree.GetItemText(item) + (tree.IsItemChecked(item) ? "+" : ""));
    }
    return names;
  };
  auto item = [&](const std::string& name) {
    for (HTREEITEM at = tree.GetChildItem(tree.GetRootItem()); at != nullptr; at = tree.GetNextSiblingItem(at)) {
      if (tree.GetItemText(at) == name) return at;
    }
    return static_cast<HTREEITEM>(nullptr);
  };
  ASSERT_NE(item("Calendar"), nullptr);
  tree.SetItemCheck(item("Calendar"), 0);
  tree.SetItemCheck(item("Mailbox"), 0);
  m_console->WriteSettings();
  ASSERT_EQ(m_console->Globals().m_folderMap.size(), 2u);
  // A folder made in pdaclient meanwhile.
  platform::gw::User jane;
  ASSERT_TRUE(m_po->FindUser("jdoe", jane));
  platform::gw::Folder root;
  ASSERT_TRUE(m_po->FindSpecialFolder(jane.id, 2, root));
  ASSERT_GT(m_po->AddFolder(jane.id, root.id, "Projects", 4), 0);
  EXPECT_EQ(item("Projects"), nullptr);
  folders.GetDlgItemAs<QAbstractButton>(1006)->click();  // Refresh
  ASSERT_NE(item("Projects"), nullptr) << ::testing::PrintToString(children());
  EXPECT_FALSE(tree.IsItemChecked(item("Projects")));
  EXPECT_TRUE(tree.IsItemChecked(item("Calendar")));
  EXPECT_TRUE(tree.IsItemChecked(item("Mailbox")));
  folders.GetDlgItemAs<QAbstractButton>(4006)->click();  // Clear All
  for (const std::string& name : children()) EXPECT_EQ(name.back() == '+', false) << name;
  EXPECT_FALSE(tree.IsItemChecked(tree.GetRootItem()));
  savePicture(*m_console, "panel-folders-refreshed");
  m_console->WriteSettings();
  EXPECT_EQ(m_console->Session().m_bAllFolders, 1);
  EXPECT_TRUE(m_console->Globals().m_folderMap.empty());
}

// Address Books: Unpair All empties every row's book and the stored map.
TEST_F(PdaclientPanelsTest, UnpairAllEmptiesEveryPair) {
  auto& books = static_cast<COptionsABAddressBooksPage&>(Select(5073));
  books.GetDlgItemAs<QAbstractButton>(1173)->click();  // Pair by Name
  ASSERT_EQ(PairRows(books), "Business=Work Book;Golf=Golf;Home=;");
  books.GetDlgItemAs<QAbstractButton>(1221)->click();
  EXPECT_EQ(PairRows(books), "Business=;Golf=;Home=;");
  m_console->WriteSettings();
  const std::string map = std::string(kSettingsRootKey) + "\\Pocket PC\\Default User\\Address Book Map";
  for (const char* category : {"Business", "Golf", "Home"}) {
    EXPECT_EQ(RegReadString(map, category, platform::FALSE, HKEY_CURRENT_USER), "") << category;
  }
}

// Fields: Unmap empties the selected row (and is then disabled), Reload
// brings the stored map back, Unmap All empties every row, Defaults puts
// the default map in (each field its own default, none shifted).
TEST_F(PdaclientPanelsTest, TheFieldMapsUnmapReloadUnmapAllAndDefaultsButtons) {
  const std::string map = std::string(kSettingsRootKey) + "\\Pocket PC\\Default User\\Address Book Field Map";
  auto& fields = static_cast<COptionsABFieldsPage&>(Select(5075));
  CFieldMapListCtrl& grid = fields.Grid();
  auto cells = [&] {
    std::vector<std::string> shown;
    for (int row = 0; row < 4; ++row) shown.push_back(grid.topLevelItem(row)->text(1).toStdString());
    return shown;
  };
  auto press = [&](UINT id) { fields.GetDlgItemAs<QAbstractButton>(static_cast<int>(id))->click(); };
  // The first row mapped to another field and saved.
  ASSERT_EQ(cells()[0], "Last Name");
  CFieldChoiceListBox* list = grid.EditCell(0, 1);
  ASSERT_NE(list, nullptr);
  list->setCurrentRow(list->count() - 1);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(list, &enter);
  m_console->WriteSettings();
  const std::vector<std::string> stored = cells();
  ASSERT_NE(stored[0], "Last Name");
  ASSERT_FALSE(stored[0].empty());
  QAbstractButton* unmap = fields.GetDlgItemAs<QAbstractButton>(4011);
  EXPECT_FALSE(unmap->isEnabled());
  grid.setCurrentItem(grid.topLevelItem(0));
  grid.topLevelItem(0)->setSelected(true);
  ASSERT_TRUE(unmap->isEnabled());
  press(4011);
  EXPECT_EQ(grid.topLevelItem(0)->text(1), "");
  EXPECT_EQ(grid.topLevelItem(1)->text(1).toStdString(), stored[1]);
  EXPECT_FALSE(unmap->isEnabled());
  press(1014);  // Reload
  EXPECT_EQ(cells(), stored);
  press(1221);  // Unmap All
  for (int row = 0; row < grid.topLevelItemCount(); ++row) EXPECT_EQ(grid.topLevelItem(row)->text(1), "") << row;
  press(1125);  // Defaults
  std::vector<std::string> defaults;
  for (unsigned i = 0; i < 4; ++i) {
    const std::string text = i == 2 ? std::string() : LoadAppString(5051 + i);
    defaults.push_back(text == " <no value>" ? std::string() : text);
  }
  EXPECT_EQ(cells(), defaults);
  EXPECT_EQ(defaults[0], "Last Name");
  savePicture(*m_console, "panel-fields-defaults");
  m_console->WriteSettings();
  EXPECT_EQ(RegReadString(map, LoadAppString(5000), platform::FALSE, HKEY_CURRENT_USER), "Last Name");
}

}  // namespace
