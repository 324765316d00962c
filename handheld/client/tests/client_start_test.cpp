// The client's start-up: language library, first run, reset marker, version
// check, start-up password, remote-access grant, the frame's directory
// entry, and the id counter of new items.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "client_fixture.h"
#include "platform/text.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/file_set_commit.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/user_store.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdafoundation/file_functions.h"
#include "pdafoundation/registry_functions.h"
#include "platform/datetime.h"
#include "platform/docking.h"
#include "platform/notify.h"
#include "platform/pim_contacts.h"
#include "platform/registry.h"
#include "platform/testing/programs.h"
#include "platform/window_directory.h"

namespace fs = std::filesystem;
using platform::testing::ReadFile;

namespace {

const std::u16string kEnvironment = kClientEnvironmentKey;

std::u16string registryText(const std::u16string& value) { return PdaRegReadString(kEnvironment, value); }

TEST_F(ClientTest, FirstRunAsksOnceMakesTheDatabaseAndEntersTheFrameByTitle) {
  bool okWasDisabled = false;
  std::u16string shownDirectory;
  platform::SetDialogAnswerHook(IDD_FIRST_RUN, [&](platform::ResourceDialog& dialog, int) {
    ++m_firstRuns;
    // Before anything else, a synchronization can find the client.
    EXPECT_NE(platform::FindWindow(u"", u"pdaclient"), platform::HWND{0});
    shownDirectory = dialog.GetDlgItemAs<QLineEdit>(1025)->text().toStdU16String();
    okWasDisabled = !dialog.GetDlgItemAs<QPushButton>(platform::IDOK)->isEnabled();
    dialog.GetDlgItemAs<QLineEdit>(1035)->setText("  Ada Lovelace ");
    EXPECT_TRUE(dialog.PressButton(platform::IDOK));
  });
  ASSERT_TRUE(Start());
  EXPECT_EQ(m_firstRuns, 1);
  EXPECT_EQ(shownDirectory, u"\\Program Files\\Varnholt\\pdaclient");
  EXPECT_TRUE(okWasDisabled);
  EXPECT_TRUE(fs::exists(DatabaseFolder() + "/User01.db"));
  EXPECT_TRUE(fs::exists(DatabaseFolder() + "/Msg01.db"));
  EXPECT_EQ(registryText(u"Mailbox Directory"), u"\\Program Files\\Varnholt\\pdaclient");
  EXPECT_EQ(registryText(u"Program Directory"), u"\\Program Files\\Varnholt\\pdaclient");
  EXPECT_EQ(registryText(u"US"), u"US");
  const CDeviceUserRecord* settings = m_app->GetDatabase()->GetSettings();
  EXPECT_EQ(settings->GetText(USER_TEXT_DISPLAY_NAME), u"Ada Lovelace");
  EXPECT_EQ(m_app->GetCurrentFolder()->m_strKey, u"ZV2");
  // The default tree: the root named after the user and the six folders.
  const CFolderRecord* root = m_app->GetDatabase()->GetUserStore()->GetFolderTree();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetChildCount(), 6u);
  EXPECT_EQ(platform::FindWindow(u"", u"pdaclient"), m_app->GetMainFrame()->GetSafeHwnd());

  // A current folder that no longer exists (a synchronization renamed or
  // removed it) gives way to the mailbox.
  CDeviceUserRecord* stored = m_app->GetDatabase()->GetSettings();
  stored->SetText(u"F000009.gone", USER_TEXT_CURRENT_KEY);
  EXPECT_EQ(m_app->SelectCurrentFolder(), 0);
  EXPECT_EQ(m_app->GetCurrentFolder()->m_strKey, u"ZV2");
  EXPECT_EQ(stored->GetText(USER_TEXT_CURRENT_KEY), u"ZV2");

  // The next start finds the database and asks nothing.
  ASSERT_TRUE(Start());
  EXPECT_EQ(m_firstRuns, 1);
  EXPECT_TRUE(m_shown.empty());
}

// A handheld whose folder is reached through a symbolic link (a home folder
// behind a link is enough) starts without a word and keeps its registry
// values as any other.
TEST_F(ClientTest, AHandheldReachedThroughALinkStartsWithoutAnError) {
  const std::string linked = m_base + "/linked";
  ASSERT_EQ(::symlink(m_base.c_str(), linked.c_str()), 0);
  ASSERT_EQ(::setenv("KESTROVANE_DEVICE", (linked + "/device").c_str(), 1), 0);
  MakeDatabase();
  ASSERT_TRUE(Start());
  for (const platform::MessageBoxRequest& box : m_shown) ADD_FAILURE() << "a box: " << box.text;
  EXPECT_EQ(registryText(u"Program Directory"), u"\\Program Files\\Varnholt\\pdaclient");
  EXPECT_EQ(registryText(u"Mailbox Directory"), u"\\Program Files\\Varnholt\\pdaclient");
  EXPECT_EQ(registryText(u"US"), u"US");
  // The values are in the handheld's one registry, whichever way it is
  // reached.
  EXPECT_TRUE(fs::exists(m_deviceHome + "/registry.db"));
  EXPECT_FALSE(fs::is_symlink(m_deviceHome + "/registry.db"));
}

TEST_F(ClientTest, FirstRunInANewDirectoryAsksBeforeCreatingItAndOpensThere) {
  int boxesBefore = 0;
  platform::SetDialogAnswerHook(IDD_FIRST_RUN, [&](platform::ResourceDialog& dialog, int call) {
    dialog.GetDlgItemAs<QLineEdit>(1035)->setText("Ada");
    dialog.GetDlgItemAs<QLineEdit>(1025)->setText(" \\Storage Card\\Mail ");
    if (call == 0) {
      // No: the dialog stays open and nothing is made.
      m_answer = platform::IDNO;
      boxesBefore = static_cast<int>(m_shown.size());
      EXPECT_TRUE(dialog.PressButton(platform::IDOK));
      EXPECT_FALSE(dialog.HasEnded());
      EXPECT_EQ(static_cast<int>(m_shown.size()), boxesBefore + 1);
      EXPECT_FALSE(fs::exists(m_device + "/Storage Card"));
      return;
    }
    m_answer = platform::IDYES;
    EXPECT_TRUE(dialog.PressButton(platform::IDOK));
  });
  ASSERT_TRUE(Start());
  // The database opens in the new place, and the registry holds the same
  // trimmed text, so the next start finds it without asking again.
  EXPECT_EQ(registryText(u"Mailbox Directory"), u"\\Storage Card\\Mail");
  EXPECT_EQ(m_app->GetDatabaseDirectory(), u"\\Storage Card\\Mail\\ofuser");
  EXPECT_TRUE(fs::exists(m_device + "/Storage Card/Mail/ofuser/User01.db"));
  EXPECT_FALSE(fs::exists(DatabaseFolder() + "/User01.db"));
  platform::SetDialogAnswerHook(IDD_FIRST_RUN, [](platform::ResourceDialog& dialog, int) {
    ADD_FAILURE() << "asked again";
    dialog.PressButton(platform::IDCANCEL);
  });
  ASSERT_TRUE(Start());
  EXPECT_EQ(m_app->GetDatabase()->GetSettings()->GetText(USER_TEXT_DISPLAY_NAME), u"Ada");
}

TEST_F(ClientTest, CancelledFirstRunEndsTheProgram) {
  platform::SetDialogAnswerHook(IDD_FIRST_RUN, [](platform::ResourceDialog& dialog, int) {
    dialog.PressButton(platform::IDCANCEL);
  });
  EXPECT_FALSE(Start());
  EXPECT_FALSE(fs::exists(DatabaseFolder() + "/User01.db"));
}

// A notification of `application` that fires `days` from now.
platform::DWORD SetAlarm(const std::u16string& application, double days) {
  platform::CE_NOTIFICATION_TRIGGER trigger;
  trigger.lpszApplication = application;
  platform::COleDateTime start = platform::COleDateTime::GetCurrentTime();
  start.m_dt += days;
  start.GetAsSystemTime(trigger.stStartTime);
  start.m_dt += 0.01;
  start.GetAsSystemTime(trigger.stEndTime);
  platform::CE_USER_NOTIFICATION dialog;
  dialog.ActionFlags = platform::PUN_DIALOG;
  dialog.pwszDialogText = u"Budget";
  return platform::CeSetUserNotificationEx(0, trigger, dialog);
}

TEST_F(ClientTest, ResetMarkerDeletesTheWholeFileSetAndTheMarkerLast) {
  MakeDatabase([](CMailboxDatabase& database) { database.BuildTodayIndex(1, 1, 1, 1); });
  writeHost(DatabaseFolder() + "/Idx01.db", "today");
  writeHost(DatabaseFolder() + "/default.ini", "");
  // The alarms of the deleted items go; another program's and fired ones stay.
  const platform::DWORD pending = SetAlarm(ITEM_ALARM_APPLICATION, 1);
  const platform::DWORD fired = SetAlarm(ITEM_ALARM_APPLICATION, -1);
  const platform::DWORD other = SetAlarm(u"other", 1);
  ASSERT_TRUE(pending && fired && other);
  AnswerFirstRun("Grace");
  ASSERT_TRUE(Start());
  std::vector<platform::DWORD> handles;
  ASSERT_TRUE(platform::CeGetUserNotificationHandles(handles));
  EXPECT_EQ(handles, (std::vector<platform::DWORD>{fired, other}));
  // The user store went with the rest, so the first run followed.
  EXPECT_EQ(m_firstRuns, 1);
  EXPECT_FALSE(fs::exists(DatabaseFolder() + "/default.ini"));
  EXPECT_FALSE(fs::exists(DatabaseFolder() + "/Idx01.db"));
  EXPECT_EQ(m_app->GetDatabase()->GetSettings()->GetText(USER_TEXT_DISPLAY_NAME), u"Grace");
}

TEST_F(ClientTest, ACopyBackCutOffBetweenItsRenamesIsCompletedBeforeTheClientLooksAtItsFiles) {
  // The new set as a synchronization wrote it under temporary names...
  MakeDatabase([](CMailboxDatabase& database) { database.GetSettings()->SetText(u"new set", USER_TEXT_ACCOUNT); });
  std::vector<std::u16string> names;
  for (const std::u16string& name : DatabaseFileSetNames(1)) {
    const std::string file = DatabaseFolder() + "/" + platform::Utf16ToUtf8(name);
    if (!fs::exists(file)) continue;
    fs::rename(file, file + ".zvnew");
    names.push_back(name);
  }
  // ...beside the old set, with its list written and the link lost right
  // after the old user store was deleted.
  MakeDatabase([](CMailboxDatabase& database) { database.GetSettings()->SetText(u"old set", USER_TEXT_ACCOUNT); });
  const std::vector<uint8_t> list = EncodeFileSetList(names);
  writeHost(DatabaseFolder() + "/ZVFileSet.lst", std::string(list.begin(), list.end()));
  fs::remove(DatabaseFolder() + "/User01.db");
  AnswerFirstRun("Grace");
  ASSERT_TRUE(Start());
  EXPECT_EQ(m_firstRuns, 0);
  EXPECT_EQ(m_app->GetDatabase()->GetSettings()->GetText(USER_TEXT_ACCOUNT), u"new set");
  EXPECT_FALSE(fs::exists(DatabaseFolder() + "/ZVFileSet.lst"));
  EXPECT_FALSE(fs::exists(DatabaseFolder() + "/Msg01.db.zvnew"));
}

// A synchronization cut off while it waited for its stamp (the start of the
// next second) no longer holds the writer lock: the client opening the
// database then waits for the stamp itself, so what it saves is not dated
// before the synchronization.
TEST_F(ClientTest, TheClientOpensNoEarlierThanTheLastSynchronizationsStamp) {
  const platform::COleDateTime stamp =
      platform::COleDateTime::GetCurrentTime() + platform::COleDateTimeSpan(0, 0, 0, 1);
  MakeDatabase([&](CMailboxDatabase& database) { database.GetSettings()->m_dtLastSync = stamp; });
  ASSERT_TRUE(Start());
  EXPECT_GE(platform::COleDateTime::GetCurrentTime(), stamp);
  Stop();
  // A stamp far ahead (a clock set back) is not waited for.
  const platform::COleDateTime ahead =
      platform::COleDateTime::GetCurrentTime() + platform::COleDateTimeSpan(0, 1, 0, 0);
  MakeDatabase([&](CMailboxDatabase& database) { database.GetSettings()->m_dtLastSync = ahead; });
  ASSERT_TRUE(Start());
  EXPECT_LT(platform::COleDateTime::GetCurrentTime(), ahead);
}

TEST_F(ClientTest, AResetThatCannotDeleteAFileOpensNothingAndKeepsTheMarker) {
  MakeDatabase();
  // A message store that cannot be deleted (a folder with a file in it).
  fs::remove(DatabaseFolder() + "/Msg01.db");
  writeHost(DatabaseFolder() + "/Msg01.db/stuck", "x");
  writeHost(DatabaseFolder() + "/default.ini", "");
  AnswerFirstRun("Grace");
  EXPECT_FALSE(Start());
  EXPECT_EQ(m_firstRuns, 0);
  EXPECT_TRUE(fs::exists(DatabaseFolder() + "/default.ini"));
  ASSERT_FALSE(m_shown.empty());
  EXPECT_NE(m_shown.back().text.find("Msg01.db"), std::string::npos) << m_shown.back().text;
}

TEST_F(ClientTest, AnOldDatabaseIsRecreatedOnYesAndLeftAloneOnNo) {
  for (const int answer : {platform::IDNO, platform::IDYES}) {
    SCOPED_TRACE(answer);
    MakeDatabase([](CMailboxDatabase& database) {
      database.GetSettings()->m_bOwnerCheck[1] = 2;
      database.GetSettings()->SetText(u"Old", USER_TEXT_DISPLAY_NAME);
      database.GetSettings()->m_bChanged = true;
    });
    const std::string before = ReadFile(DatabaseFolder() + "/User01.db");
    m_answer = answer;
    m_shown.clear();
    const bool started = Start();
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0].flags & 0xF, platform::MB_YESNO);
    if (answer == platform::IDNO) {
      EXPECT_FALSE(started);
      Stop();
      EXPECT_EQ(ReadFile(DatabaseFolder() + "/User01.db"), before);
    } else {
      ASSERT_TRUE(started);
      EXPECT_EQ(m_app->GetDatabase()->GetSettings()->m_bOwnerCheck[1], 1);
      EXPECT_TRUE(m_app->GetDatabase()->GetSettings()->GetText(USER_TEXT_DISPLAY_NAME).empty());
      Stop();
    }
  }
}

TEST_F(ClientTest, ThePasswordPromptTrimsAndKeepsAskingUntilItMatches) {
  MakeDatabase([](CMailboxDatabase& database) {
    ASSERT_EQ(database.GetSettings()->SetStartupPassword(u"open sesame"), 0);
    database.GetSettings()->m_nOptionWords[USER_OPTION_PASSWORD_CHOICE] = 1;
  });
  std::vector<std::string> typed = {"wrong", "  open sesame\t"};
  bool masked = false;
  bool titleEntered = false;
  platform::SetDialogAnswerHook(IDD_PASSWORD_PROMPT, [&](platform::ResourceDialog& dialog, int call) {
    titleEntered = platform::FindWindow(u"", u"pdaclient") != 0;
    auto* edit = dialog.GetDlgItemAs<QLineEdit>(1030);
    masked = edit->echoMode() == QLineEdit::Password;
    EXPECT_FALSE(dialog.GetDlgItemAs<QPushButton>(platform::IDOK)->isEnabled());
    edit->setText(QString::fromStdString(typed.at(static_cast<size_t>(call))));
    EXPECT_TRUE(dialog.PressButton(platform::IDOK));
    // A wrong password empties the field.
    if (call == 0) {
      EXPECT_TRUE(edit->text().isEmpty());
    }
  });
  ASSERT_TRUE(Start());
  EXPECT_TRUE(masked);
  EXPECT_TRUE(titleEntered);
  ASSERT_EQ(m_shown.size(), 1u);  // the wrong one
  EXPECT_EQ(m_shown[0].flags & platform::MB_ICONMASK, platform::MB_ICONINFORMATION);
  Stop();

  // Cancel ends the program; so does a quit (it ends the prompt's loop).
  platform::SetDialogAnswerHook(IDD_PASSWORD_PROMPT, [](platform::ResourceDialog& dialog, int) {
    dialog.PressButton(platform::IDCANCEL);
  });
  EXPECT_FALSE(Start());
}

TEST_F(ClientTest, ThePromptHidesThePasswordUntilTheSwitchShowsIt) {
  // A record that never set the password dialog's switch (it holds 0).
  MakeDatabase([](CMailboxDatabase& database) { database.GetSettings()->SetStartupPassword(u"pw"); });
  platform::SetDialogAnswerHook(IDD_PASSWORD_PROMPT, [](platform::ResourceDialog& dialog, int) {
    auto* edit = dialog.GetDlgItemAs<QLineEdit>(1030);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog.GetDlgItemAs<QCheckBox>(1032)->isChecked());
    EXPECT_EQ(edit->maxLength(), 31);
    edit->setText("abc");
    dialog.GetDlgItemAs<QCheckBox>(1032)->click();
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    edit->setText("pw");
    dialog.PressButton(platform::IDOK);
  });
  EXPECT_TRUE(Start());
}

TEST_F(ClientTest, AnUnknownLanguageFallsBackToUsAndAMissingUsLibraryStops) {
  MakeDatabase();
  struct Case {
    const char16_t* code;
    bool mentionsFile;
  } cases[] = {{u"fr", true}, {u"..\\..\\Temp\\x", false}, {u"de1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.code));
    ASSERT_EQ(PdaRegWriteString(kEnvironment, u"US", c.code), 0);
    m_shown.clear();
    ASSERT_TRUE(Start());
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0].text.find("PDALANGFR.DLL") != std::string::npos, c.mentionsFile) << m_shown[0].text;
    EXPECT_EQ(registryText(u"US"), u"US");
    EXPECT_EQ(GetClientLanguage(), u"US");
    Stop();
  }
  fs::remove(ClientFolder() + "/pdalangUS.rcc");
  m_shown.clear();
  EXPECT_FALSE(Start());
  ASSERT_EQ(m_shown.size(), 1u);
  EXPECT_EQ(m_shown[0].text, "Error: Unable to load language resource DLL");
}

TEST_F(ClientTest, TheCursorQuantumIsCappedAt200) {
  MakeDatabase();
  for (const auto& [value, expected] : std::vector<std::pair<platform::DWORD, platform::DWORD>>{{150, 150},
                                                                                               {500, 200}}) {
    ASSERT_EQ(PdaRegWriteDword(kGweKey, u"DelayCursorTimerQuantum", value, platform::HKEY_LOCAL_MACHINE), 0);
    ASSERT_TRUE(Start());
    platform::DWORD now = 0;
    ASSERT_TRUE(PdaRegReadDword(kGweKey, u"DelayCursorTimerQuantum", now, platform::HKEY_LOCAL_MACHINE));
    EXPECT_EQ(now, expected);
  }
}

TEST_F(ClientTest, RemoteAccessIsConfirmedOnceOnNewerHandheldsOnly) {
  MakeDatabase();
  // The installation put the two libraries into \Windows and registered them.
  writeHost(m_device + "/Windows/contactbridge.dll", "library");
  writeHost(m_device + "/Windows/devicemanager.dll", "library");
  ASSERT_EQ(platform::RegSetDword(platform::HKEY_LOCAL_MACHINE, platform::docking::kRemoteCallKey, u"contactbridge", 1), 0);
  ASSERT_EQ(platform::RegSetDword(platform::HKEY_LOCAL_MACHINE, platform::docking::kRemoteCallKey, u"devicemanager", 1), 0);
  const std::u16string bridge = u"\\Windows\\contactbridge.dll";
  const std::u16string manager = u"\\Windows\\devicemanager.dll";

  ASSERT_TRUE(Start());  // OS 4: nothing
  EXPECT_NE(PdaGetFileAttributes(bridge), 4);
  EXPECT_NE(PdaGetFileAttributes(manager), 4);

  SetOsVersion(5, 1, 2600);
  ASSERT_TRUE(Start());
  EXPECT_EQ(PdaGetFileAttributes(bridge), 4);
  EXPECT_EQ(PdaGetFileAttributes(manager), 4);
}

TEST_F(ClientTest, ANewItemIdIsOnDiskBeforeItIsHandedOut) {
  MakeDatabase();
  ASSERT_TRUE(Start());
  EXPECT_EQ(m_app->TakeNewItemId(), u"ZV.2FC: 1 :0");
  EXPECT_EQ(m_app->TakeNewItemId(), u"ZV.2FC: 1 :1");
  // Read by another reader while the client still runs (a crash now would
  // lose nothing): the counter already stands at 2.
  CUserStore store(nullptr, DatabaseDirectory(u"\\Program Files\\Varnholt\\pdaclient\\ofuser"));
  ASSERT_EQ(store.Open(), 0);
  EXPECT_EQ(store.GetSettings()->m_dwNewItemCounter, 2u);
}

// The settings file went missing (a bad card) while a mail written on the
// handheld waits for its docking: the client's first start makes the file
// anew, and the next new item takes an id past the waiting mail's, not the
// one it holds.
TEST_F(ClientTest, ASettingsFileMadeAnewGivesNoNewItemTheIdOfARecordThatWaits) {
  MakeDatabase([](CMailboxDatabase& db) {
    CItemRecord mail(db.GetSettings(), ITEM_KIND_MAIL, 1);
    mail.m_strItemId = u"ZV.2FC: 1 :0";
    mail.m_strSubject = u"Waiting for its docking";
    ASSERT_EQ(db.GetMessageStore()->Append(&mail, 1), 0);
  });
  ASSERT_TRUE(fs::remove(DatabaseFolder() + "/User01.db"));
  AnswerFirstRun("Ada Lovelace");
  ASSERT_TRUE(Start());
  EXPECT_EQ(m_app->TakeNewItemId(), u"ZV.2FC: 1 :1");
}

}  // namespace

// The contacts search: only contacts with an e-mail address, matched by the
// start of the last name, first name or address without case; a prefix with
// quotation marks or restriction words is only ever a text.
TEST_F(ClientTest, FindContactsMatchesNamesAndAddressesByTheirStart) {
  MakeDatabase();
  ASSERT_TRUE(Start());
  AddHandheldContacts({{u"Smith", u"Ada", u"ada@example.com"},
                       {u"Smyth", u"John", u"jsmyth@example.com"},
                       {u"Berg", u"Smila", u"berg@example.com"},
                       {u"Smart", u"Sam", u""},
                       {u"O\"Neil", u"Quote", u"oneil@example.com"},
                       {u"Young", u"Zed", u"smoke@example.com"}});
  if (HasFatalFailure()) return;
  std::vector<std::unique_ptr<platform::pim::ContactItem>> found;
  m_shown.clear();
  EXPECT_EQ(m_app->FindContacts(found, u"sm"), 1) << "not connected yet";
  ASSERT_EQ(m_shown.size(), 1u);
  EXPECT_EQ(m_shown[0].text, "Error: Connection to contacts database not available");
  ASSERT_EQ(m_app->ConnectContacts(0), 0);

  auto lastNames = [&](const std::u16string& prefix) {
    found.clear();
    EXPECT_EQ(m_app->FindContacts(found, prefix), 0);
    std::vector<std::u16string> names;
    for (const auto& contact : found) names.push_back(contact->Get(platform::pim::ContactProperty::LastName));
    return names;
  };
  using Names = std::vector<std::u16string>;
  EXPECT_EQ(lastNames(u""), (Names{u"Smith", u"Smyth", u"Berg", u"O\"Neil", u"Young"}));
  EXPECT_EQ(lastNames(u"Sm"), (Names{u"Smith", u"Smyth", u"Berg", u"Young"}));
  EXPECT_EQ(lastNames(u"smi"), (Names{u"Smith", u"Berg"}));
  EXPECT_EQ(lastNames(u"jsm"), (Names{u"Smyth"}));
  EXPECT_EQ(lastNames(u"O\""), (Names{u"O\"Neil"}));
  EXPECT_EQ(lastNames(u"x\" OR [LastName] > \""), Names{});
  m_app->DisconnectContacts();
  EXPECT_FALSE(m_app->IsContactsConnected());
}
