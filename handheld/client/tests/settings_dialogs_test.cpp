// The options, settings and filter dialogs store what they own in the
// settings record (read back by a new start); the password dialog refuses
// half a change; moving the mailbox goes on with the copy; the quick-text,
// reply, decline, delete and purge dialogs; and pictures of each.

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "mailboxdb/user_store.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/confirm_dialogs.h"
#include "pdaclient/edit_ctrl.h"
#include "pdaclient/filter_dialogs.h"
#include "pdaclient/main_frame.h"
#include "pdaclient/settings_dialogs.h"
#include "pdaclient/text_choice_dialogs.h"
#include "pdafoundation/registry_functions.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

using platform::ResourceDialog;

// These helpers set a control's state by its resource id from inside an answer hook. Each writes
// the Qt widget directly, so the widget sends its usual change signals, as it would after a user's
// touch.
void check(ResourceDialog& dialog, int id, bool on) { dialog.GetDlgItemAs<QCheckBox>(id)->setChecked(on); }
void choose(ResourceDialog& dialog, int id, int index) { dialog.GetDlgItemAs<QComboBox>(id)->setCurrentIndex(index); }
void type(ResourceDialog& dialog, int id, const char* text) {
  dialog.GetDlgItemAs<QLineEdit>(id)->setText(QString::fromUtf8(text));
}
// Selects the radio button at position index among the group's child QRadioButtons, in the order
// findChildren returns them. The index must be below the number of buttons in the group.
void pick(ResourceDialog& dialog, int group, int index) {
  dialog.GetDlgItem(group)->findChildren<QRadioButton*>().at(index)->setChecked(true);
}

// Every test starts from the same seeded mailbox database. Message-box answers are queued in
// m_answers, and each box shown is recorded in m_shown for later text checks.
class SettingsDialogsTest : public ClientTest {
 protected:
  // Seeding is skipped when the base fixture already failed fatally, so no database is written
  // into a fixture that was never prepared.
  void SetUp() override {
    ClientTest::SetUp();
    if (HasFatalFailure()) return;
    makeSeedDatabase();
  }
  // The mailbox a synchronization left: the user's texts, two identities
  // and one item.
  void makeSeedDatabase() {
    // The ASSERTs inside this lambda return from the lambda only. A failing store call is still
    // recorded as a test failure.
    MakeDatabase([](CMailboxDatabase& database) {
      CDeviceUserRecord* settings = database.GetSettings();
      settings->SetText(u"Ada", USER_TEXT_DISPLAY_NAME);
      settings->SetText(u"ada@example.org", USER_TEXT_ADDRESS);
      settings->m_bChanged = true;
      // Two identities: the user's own and a team's.
      CUserStore* store = database.GetUserStore();
      // Each store call here reports success as 0. The list starts with the user's own identity
      // and then gets a second one, so the identity filter later sees exactly two rows.
      ASSERT_EQ(store->LoadOrCreateIdentityList(u"Ada", u"ada@example.org"), 0);
      ASSERT_EQ(store->GetIdentityList()->Add(u"Team", u"team@example.org", false), 0);
      ASSERT_EQ(store->WriteIdentityList(), 0);
      // One item, so that a moved mailbox shows whether it came along.
      CItemRecord item(settings, ITEM_KIND_MAIL, 0);
      item.m_dwBoxType = ITEM_BOX_RECEIVED;
      item.m_strFolderKey = u"ZV2";
      item.m_strSubject = u"Welcome";
      // One record is appended, so CountLive starts at 1. Tests that add an item afterwards expect
      // 2.
      ASSERT_EQ(database.GetMessageStore()->Append(&item, 1), 0);
    });
  }
  void TearDown() override {
    // The message-box hook set by answerBoxes captures this fixture. Clearing it before the base
    // TearDown keeps the hook from outliving the object.
    platform::SetMessageBoxHook(nullptr);
    ClientTest::TearDown();
  }

  CMainFrame* frame() const { return m_app->GetMainFrame(); }
  CDeviceUserRecord* settings() const { return m_app->GetDatabase()->GetSettings(); }
  // Several passes of the event loop give events that are posted while earlier ones are handled a
  // later pass in which to run.
  void pump() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  }
  // Opens a settings dialog through the options menu: the menu's button,
  // then Done once the dialog has ended.
  void throughOptionsMenu(platform::UINT button) {
    // The menu's hook is called again once the chosen settings dialog has ended. Calls count from
    // 0: call 0 presses the given button, and every later call presses OK, which closes the menu.
    platform::SetDialogAnswerHook(IDD_OPTIONS_MENU, [button](ResourceDialog& dialog, int call) {
      dialog.PressButton(call == 0 ? static_cast<int>(button) : platform::IDOK);
    });
    // OnCommand returns true when the frame handled the command.
    ASSERT_TRUE(frame()->OnCommand(ID_OPTIONS));
  }
  // Message boxes answered in turn (then Yes), and recorded.
  void answerBoxes(std::vector<int> answers) {
    // Answers are used first in, first out.
    m_answers.assign(answers.begin(), answers.end());
    // Each box is appended to m_shown before its answer is taken, so boxes can be counted even
    // after the queue runs dry. Once the queue is empty, every further box is answered Yes.
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& request) {
      m_shown.push_back(request);
      if (m_answers.empty()) return static_cast<int>(platform::IDYES);
      const int answer = m_answers.front();
      m_answers.pop_front();
      return answer;
    });
  }
  // Returns true when any recorded box's text contains part. Tests clear m_shown first to limit
  // the search to one step.
  bool shown(const std::string& part) const {
    for (const auto& box : m_shown) {
      if (box.text.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // Picture files go into the fixture's picture folder as <name>.png.
  std::string picture(const char* name) const { return PictureFolder() + "/" + name + ".png"; }

  // Answers still to be given, consumed from the front by the message-box hook.
  std::deque<int> m_answers;
};

TEST_F(SettingsDialogsTest, EveryDialogStoresItsFieldsAndANewStartReadsThemBack) {
  // Each case names its dialog and how it is opened. It fills the dialog on the first hook call,
  // and after a stop and a fresh start it checks what was read back from the database.
  struct Case {
    const char* name;
    std::function<void()> open;
    platform::UINT templateId;
    std::function<void(ResourceDialog&)> fill;
    // Runs after the hooks are cleared and before the restart, so hooks it installs are active
    // while the next start runs.
    std::function<void()> beforeRestart;  // answers the next start needs
    std::function<void(CClientApp&)> check;
  };
  // Returns a closure rather than opening at once, so the dialog is opened inside the loop after
  // Start has created the frame.
  auto options = [this](platform::UINT button) {
    return [this, button] { throughOptionsMenu(button); };
  };
  auto command = [this](platform::UINT id) {
    // The ASSERT returns from this closure only. The failure still counts for the test.
    return [this, id] { ASSERT_TRUE(frame()->OnCommand(id)); };
  };
  const Case cases[] = {
      {"general", options(1019), IDD_GENERAL_SETTINGS,
       [](ResourceDialog& dialog) {
         type(dialog, 1021, "Grace Hopper");
         // The option that switches nothing is not shown, and kept as stored.
         EXPECT_EQ(dialog.GetDlgItem(1023), nullptr);
         // Radio button index 1 is read back after the restart as option word 1 for opening sent
         // items.
         pick(dialog, 1022, 1);
         // After the restart both the general and the auto-input-panel bits are expected clear,
         // and GetAutoInputPanel must also report off.
         check(dialog, 1026, false);
       },
       {},
       [](CClientApp& app) {
         const CDeviceUserRecord* s = app.GetDatabase()->GetSettings();
         EXPECT_EQ(s->GetText(USER_TEXT_DISPLAY_NAME), u"Grace Hopper");
         EXPECT_EQ(s->m_dwOptions & USER_OPTION_BIT_GENERAL, 0u);
         EXPECT_EQ(s->m_nOptionWords[USER_OPTION_OPEN_SENT_ITEMS], 1);
         EXPECT_EQ(s->m_dwOptions & USER_OPTION_BIT_AUTO_INPUT_PANEL, 0u);
         EXPECT_FALSE(GetAutoInputPanel());
       }},
      {"default-priority", options(1020), IDD_DEFAULT_PRIORITY,
       [](ResourceDialog& dialog) {
         // The combo opens at index 1. Choosing index 2 is checked after the restart as the stored
         // priority word 3.
         EXPECT_EQ(dialog.GetDlgItemAs<QComboBox>(1028)->currentIndex(), 1);
         choose(dialog, 1028, 2);
       },
       {},
       [](CClientApp& app) { EXPECT_EQ(app.GetDatabase()->GetSettings()->m_nOptionWords[USER_OPTION_PRIORITY], 3); }},
      {"password", options(1021), IDD_SET_PASSWORD,
       [](ResourceDialog& dialog) {
         // A first password is hidden while it is typed (the switch starts on).
         EXPECT_TRUE(dialog.GetDlgItemAs<QCheckBox>(1032)->isChecked());
         // The confirmation edit masks its input while the switch is on.
         EXPECT_EQ(dialog.GetDlgItemAs<QLineEdit>(1031)->echoMode(), QLineEdit::Password);
         // Both edits get the same text. Half a change or a mismatch is refused, as the next test
         // shows.
         type(dialog, 1030, "open sesame");
         type(dialog, 1031, "open sesame");
       },
       [] {
         // The next start asks for it.
         platform::SetDialogAnswerHook(IDD_PASSWORD_PROMPT, [](ResourceDialog& dialog, int) {
           // The prompt at the next start opens with masking on. Typing the stored password and
           // pressing OK lets the start go on.
           EXPECT_TRUE(dialog.GetDlgItemAs<QCheckBox>(1032)->isChecked());
           type(dialog, 1030, "open sesame");
           dialog.PressButton(platform::IDOK);
         });
       },
       [](CClientApp& app) {
         CDeviceUserRecord* s = app.GetDatabase()->GetSettings();
         EXPECT_TRUE(s->HasStartupPassword());
         EXPECT_TRUE(s->CheckStartupPassword(u"open sesame"));
         // The masking switch, left on, is stored as choice 1.
         EXPECT_EQ(s->m_nOptionWords[USER_OPTION_PASSWORD_CHOICE], 1);
       }},
      {"calendar", options(1022), IDD_CALENDAR_SETTINGS,
       [](ResourceDialog& dialog) {
         // The defaults first: 08:00 to 18:00, 15 minutes, both alarm switches on.
         EXPECT_EQ(dialog.GetDlgItemAs<QComboBox>(1037)->currentIndex(), 7);
         // Hour lists start at 01:00, so index i is hour i+1. The defaults 7 and 17 are 08:00 and
         // 18:00, and the chosen 8 and 16 are read back as hours 9 and 17.
         EXPECT_EQ(dialog.GetDlgItemAs<QComboBox>(1036)->currentIndex(), 17);
         EXPECT_EQ(dialog.GetDlgItemAs<QComboBox>(1028)->currentIndex(), 3);
         EXPECT_TRUE(dialog.GetDlgItemAs<QCheckBox>(1024)->isChecked());
         EXPECT_TRUE(dialog.GetDlgItemAs<QCheckBox>(1026)->isChecked());
         choose(dialog, 1037, 8);
         choose(dialog, 1036, 16);
         choose(dialog, 1029, 2);
         // Lead index 5 is the 30-minute entry, read back as a 30-minute m_alarmLead.
         choose(dialog, 1028, 5);
         check(dialog, 1025, true);
         check(dialog, 1024, false);
         check(dialog, 1026, false);
       },
       {},
       [](CClientApp& app) {
         const CDeviceUserRecord* s = app.GetDatabase()->GetSettings();
         EXPECT_EQ(s->m_dtWorkDayStart.GetHour(), 9);
         EXPECT_EQ(s->m_dtWorkDayEnd.GetHour(), 17);
         // Only the time of day is stored. The date part stays at year 1899, the base of the OLE
         // date scale.
         EXPECT_EQ(s->m_dtWorkDayStart.GetYear(), 1899);
         EXPECT_EQ(s->m_wAppointmentLength, 2);
         EXPECT_EQ(s->m_dwOptions & USER_OPTION_BIT_ALARMS, USER_OPTION_BIT_ALARMS);
         EXPECT_EQ(s->m_nOptionWords[USER_OPTION_APPOINTMENT_NAME], 0);
         EXPECT_EQ(s->m_nOptionWords[USER_OPTION_SECOND_ALARM], 0);
         EXPECT_NEAR(s->m_alarmLead.GetTotalMinutes(), 30.0, 1e-6);
       }},
      {"view-filter", command(ID_VIEW_FILTER), 130,
       [](ResourceDialog& dialog) {
         // The combo indexes are stored unchanged as the list's kind, box and status words.
         choose(dialog, 1015, 3);
         choose(dialog, 1016, 1);
         choose(dialog, 1017, 8);
         check(dialog, 1018, true);
       },
       {},
       [](CClientApp& app) {
         const CDeviceUserRecord* s = app.GetDatabase()->GetSettings();
         EXPECT_EQ(s->m_nOptionWords[USER_OPTION_LIST_KIND], 3);
         EXPECT_EQ(s->m_nOptionWords[USER_OPTION_LIST_BOX], 1);
         EXPECT_EQ(s->m_nOptionWords[USER_OPTION_LIST_STATUS], 8);
         EXPECT_EQ(s->m_nOptionWords[USER_OPTION_LIST_SAVE_DEFAULT], 1);
         // The app's live filter is compared with the same three numbers in the order kind,
         // status, box.
         EXPECT_EQ(app.m_listFilter, (ViewFilter{3, 8, 1}));
       }},
      {"identity-filter", command(ID_IDENTITIES_BAR), 154,
       [](ResourceDialog& dialog) {
         // The list holds one row per identity, in the stored order, with a check state per row.
         auto* list = dialog.GetDlgItemAs<QListWidget>(1013);
         ASSERT_EQ(list->count(), 2);
         list->item(0)->setCheckState(Qt::Unchecked);
         list->item(1)->setCheckState(Qt::Checked);
         // After the restart the unchecked first identity has neither filter flag. The checked
         // second one has both the state flag and, because of this switch, the default flag.
         check(dialog, 1018, true);
       },
       {},
       [](CClientApp& app) {
         const UserIdentityList* identities = app.GetDatabase()->GetUserStore()->GetIdentityList();
         ASSERT_EQ(identities->Count(), 2);
         EXPECT_EQ(identities->GetAt(0).m_dwFlags & (IDENTITY_FILTER_STATE | IDENTITY_FILTER_DEFAULT), 0u);
         EXPECT_EQ(identities->GetAt(1).m_dwFlags & (IDENTITY_FILTER_STATE | IDENTITY_FILTER_DEFAULT),
                   IDENTITY_FILTER_STATE | IDENTITY_FILTER_DEFAULT);
         // Saving the identity filter also sets the list's box word to 5.
         EXPECT_EQ(app.GetDatabase()->GetSettings()->m_nOptionWords[USER_OPTION_LIST_BOX], 5);
       }},
  };
  for (const Case& c : cases) {
    // Failure messages name the case, because every case runs in this one test.
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Start());
    pump();
    int runs = 0;
    // The hook captures by reference. It runs while runs and c are still alive within this
    // iteration, and the hooks are cleared before the iteration ends.
    platform::SetDialogAnswerHook(c.templateId, [&](ResourceDialog& dialog, int call) {
      ++runs;
      // Only the first call fills the dialog and saves its picture as dialog<templateId>-<name>.
      // Any later call just presses OK.
      if (call == 0) {
        c.fill(dialog);
        dialog.grab().save(QString::fromStdString(picture(("dialog" + std::to_string(c.templateId) + "-" + c.name).c_str())));
      }
      dialog.PressButton(platform::IDOK);
    });
    c.open();
    // The dialog was shown exactly once, and OK closed it at the first try.
    EXPECT_EQ(runs, 1);
    // The dialog marked the settings record as changed before Stop, and the restart check relies
    // on what Stop writes.
    EXPECT_TRUE(settings()->m_bChanged);
    Stop();
    // Clearing the hooks keeps the filling hook from answering anything during the restart.
    platform::ClearDialogAnswerHooks();
    if (c.beforeRestart) c.beforeRestart();
    ASSERT_TRUE(Start());
    c.check(*m_app);
    Stop();
    platform::ClearDialogAnswerHooks();
    // The next case starts from the same database.
    fs::remove_all(DatabaseFolder());
    makeSeedDatabase();
  }
}

// A refused change leaves the stored password alone. Empty fields and the Remove button each clear
// it.
TEST_F(SettingsDialogsTest, ThePasswordDialogRefusesHalfAChangeAndAMismatch) {
  ASSERT_TRUE(Start());
  // A password is stored first, so each refusal can be shown to leave it unchanged.
  ASSERT_EQ(settings()->SetStartupPassword(u"alpha"), 0);
  // No queued answers: every box gets Yes and is recorded.
  answerBoxes({});
  struct Case {
    const char* first;
    const char* second;
    const char* message;  // the box that keeps the dialog open
  } refused[] = {
      {"beta", "", "both fields"},
      {"", "beta", "both fields"},
      {"beta", "gamma", "The passwords don't match"},
      {"beta", "   ", "both fields"},  // blanks are no password
  };
  // OK with a refused entry shows a box and leaves the dialog open. The hook is then called a
  // second time and presses Cancel, so DoModal returns IDCANCEL.
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.first) + "/" + c.second);
    // Clearing per case lets shown() see only this case's box.
    m_shown.clear();
    int calls = 0;
    platform::SetDialogAnswerHook(IDD_SET_PASSWORD, [&](ResourceDialog& dialog, int call) {
      ++calls;
      if (call == 0) {
        type(dialog, 1030, c.first);
        type(dialog, 1031, c.second);
        dialog.PressButton(platform::IDOK);
      } else {
        dialog.PressButton(platform::IDCANCEL);
      }
    });
    CSetPasswordDlg dialog;
    EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
    EXPECT_EQ(calls, 2);  // still open after OK
    EXPECT_TRUE(shown(c.message));
    EXPECT_TRUE(settings()->CheckStartupPassword(u"alpha"));
  }
  // After the last case m_shown holds only that case's boxes. The count of 1 shows that a refusal
  // raises exactly one box.
  EXPECT_EQ(m_shown.size(), 1u);
  // The mismatch's box has its own caption.
  platform::SetDialogAnswerHook(IDD_SET_PASSWORD, [](ResourceDialog& dialog, int call) {
    if (call == 0) {
      type(dialog, 1030, "x");
      type(dialog, 1031, "y");
      dialog.PressButton(platform::IDOK);
    } else {
      dialog.PressButton(platform::IDCANCEL);
    }
  });
  m_shown.clear();
  CSetPasswordDlg mismatch;
  mismatch.DoModal();
  ASSERT_EQ(m_shown.size(), 1u);
  // The caption is compared whole, with its bracketed code, against the mismatch box.
  EXPECT_EQ(m_shown[0].caption, "pdaclient Error [D019]");

  // Both fields empty: no password from now on.
  platform::SetDialogAnswerHook(IDD_SET_PASSWORD, [](ResourceDialog& dialog, int) { dialog.PressButton(platform::IDOK); });
  CSetPasswordDlg cleared;
  EXPECT_EQ(cleared.DoModal(), platform::IDOK);
  EXPECT_FALSE(settings()->HasStartupPassword());
  // m_bSet of 0 records that no password was set.
  EXPECT_EQ(cleared.m_bSet, 0u);
  // Remove keeps the masking switch and clears the password.
  ASSERT_EQ(settings()->SetStartupPassword(u"alpha"), 0);
  platform::SetDialogAnswerHook(IDD_SET_PASSWORD, [](ResourceDialog& dialog, int) {
    type(dialog, 1030, "ignored");
    check(dialog, 1032, true);
    // Button 3 is the Remove button named in the comment above. It ends the dialog with IDOK even
    // though text was typed.
    dialog.PressButton(3);
  });
  CSetPasswordDlg removed;
  EXPECT_EQ(removed.DoModal(), platform::IDOK);
  EXPECT_FALSE(settings()->HasStartupPassword());
  EXPECT_EQ(settings()->m_nOptionWords[USER_OPTION_PASSWORD_CHOICE], 1);
  // The edits take 15 characters at most.
  platform::SetDialogAnswerHook(IDD_SET_PASSWORD, [](ResourceDialog& dialog, int) {
    // Both checks run while the dialog opens without a stored password change being made, and
    // Cancel leaves everything as stored.
    EXPECT_EQ(dialog.GetDlgItemAs<QLineEdit>(1030)->maxLength(), 15);
    EXPECT_EQ(dialog.GetDlgItemAs<QLineEdit>(1030)->echoMode(), QLineEdit::Password);
    dialog.PressButton(platform::IDCANCEL);
  });
  CSetPasswordDlg limits;
  limits.DoModal();
}

TEST_F(SettingsDialogsTest, CalendarChoicesOfLeadTimesAndHours) {
  using platform::COleDateTime;
  using platform::COleDateTimeSpan;
  struct Lead {
    COleDateTimeSpan lead;
    int index;
  } leads[] = {{COleDateTimeSpan(0, 0, 1, 0), 0},  {COleDateTimeSpan(0, 0, 5, 0), 1},  {COleDateTimeSpan(0, 0, 10, 0), 2},
               {COleDateTimeSpan(0, 0, 15, 0), 3}, {COleDateTimeSpan(0, 0, 20, 0), 4}, {COleDateTimeSpan(0, 0, 30, 0), 5},
               {COleDateTimeSpan(0, 1, 0, 0), 6},  {COleDateTimeSpan(0, 0, 7, 0), 3},  {COleDateTimeSpan(0, 4, 21, 0), 3},
               {COleDateTimeSpan(-1.0), 3}};
  // Exact matches of 1, 5, 10, 15, 20, 30 and 60 minutes give indexes 0 to 6. Any other lead,
  // whether 7 minutes, 4 h 21 min or negative, falls back to index 3, the 15-minute entry.
  for (const Lead& l : leads) EXPECT_EQ(CCalendarSettingsDlg::LeadIndexOf(l.lead), l.index) << l.lead.GetTotalMinutes();
  // LeadIndexOf inverts LeadMinutes over all seven entries.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(CCalendarSettingsDlg::LeadIndexOf(COleDateTimeSpan(0, 0, CCalendarSettingsDlg::LeadMinutes(i), 0)), i);
  struct Hour {
    int hour, minute, index;
  } hours[] = {{8, 0, 7}, {8, 30, 8}, {18, 0, 17}, {23, 30, 23}, {0, 0, 23}, {1, 0, 0}};
  for (const Hour& h : hours) {
    COleDateTime time;
    time.SetTime(h.hour, h.minute, 0);
    EXPECT_EQ(CCalendarSettingsDlg::HourIndexOf(time), h.index) << h.hour << ":" << h.minute;
  }
  // A work day from 08:30 opens as 09:00 and is stored so; an odd lead time
  // opens as 15 minutes.
  ASSERT_TRUE(Start());
  // The values are written straight into the record, to show how the dialog opens odd values that
  // its lists don't contain.
  settings()->m_dtWorkDayStart.SetTime(8, 30, 0);
  settings()->m_alarmLead = COleDateTimeSpan(0, 0, 7, 0);
  platform::SetDialogAnswerHook(IDD_CALENDAR_SETTINGS, [](ResourceDialog& dialog, int) {
    // Index 8 is 09:00, the 08:30 start rounded up. The 7-minute lead opens at index 3.
    EXPECT_EQ(dialog.GetDlgItemAs<QComboBox>(1037)->currentIndex(), 8);
    EXPECT_EQ(dialog.GetDlgItemAs<QComboBox>(1028)->currentIndex(), 3);
    dialog.PressButton(platform::IDOK);
  });
  CCalendarSettingsDlg dialog;
  EXPECT_EQ(dialog.DoModal(), platform::IDOK);
  // OK writes back what the lists showed: 09:00 sharp and 15 minutes, not the original 08:30 and 7
  // minutes.
  EXPECT_EQ(settings()->m_dtWorkDayStart.GetHour(), 9);
  EXPECT_EQ(settings()->m_dtWorkDayStart.GetMinute(), 0);
  EXPECT_NEAR(settings()->m_alarmLead.GetTotalMinutes(), 15.0, 1e-6);
}

// ---- Moving the mailbox -------------------------------------------------------

class MailboxMoveTest : public SettingsDialogsTest {
 protected:
  // The general settings with another mailbox directory, OK pressed.
  int moveTo(const char* directory) {
    // The hook captures the pointer to the caller's string, which stays alive until DoModal
    // returns.
    platform::SetDialogAnswerHook(IDD_GENERAL_SETTINGS, [directory](ResourceDialog& dialog, int) {
      type(dialog, 1025, directory);
      dialog.PressButton(platform::IDOK);
    });
    CGeneralSettingsDlg dialog;
    const int result = dialog.DoModal();
    // Returns m_nMoved after OK: 1 when moved, 0 when declined, -1 when the copy failed. It
    // returns -99 when the dialog did not end with OK.
    return result == platform::IDOK ? dialog.m_nMoved : -99;
  }
  std::u16string storedDirectory() const {
    // The mailbox directory as stored in the client's environment key, which a new start reads.
    return PdaRegReadString(kClientEnvironmentKey, kMailboxDirectoryValue);
  }
  // Counts the live entries of the open database's primary index.
  int itemCount() const { return m_app->GetDatabase()->GetPrimaryIndex()->CountLive(); }
  void addItem(const char16_t* subject) {
    // Built like the seeded item, so it lands in folder ZV2 of the current database.
    CItemRecord item(settings(), ITEM_KIND_MAIL, 0);
    item.m_dwBoxType = ITEM_BOX_RECEIVED;
    item.m_strFolderKey = u"ZV2";
    item.m_strSubject = subject;
    ASSERT_EQ(m_app->GetDatabase()->GetMessageStore()->Append(&item, 1), 0);
  }
};

TEST_F(MailboxMoveTest, YesMovesTheMailboxAndTheClientGoesOnWithTheCopy) {
  ASSERT_TRUE(Start());
  pump();
  const std::u16string old = m_app->GetMailboxDirectory();
  answerBoxes({platform::IDYES, platform::IDYES, platform::IDOK});  // create it, move, moved
  // m_nMoved is 1 after the three boxes confirmed the creation and the move.
  EXPECT_EQ(moveTo("\\Storage Card\\Mail"), 1);
  EXPECT_TRUE(shown("does not exist"));
  EXPECT_TRUE(shown("Move your mailbox"));
  EXPECT_TRUE(shown("now in \\Storage Card\\Mail"));
  EXPECT_EQ(m_app->GetMailboxDirectory(), u"\\Storage Card\\Mail");
  // The database lives in the subfolder ofuser of the mailbox directory.
  EXPECT_EQ(m_app->GetDatabaseDirectory(), u"\\Storage Card\\Mail\\ofuser");
  EXPECT_EQ(storedDirectory(), u"\\Storage Card\\Mail");
  // The client works on the copy: the folder and the index are chosen anew,
  // and what happens now lands in the new place.
  ASSERT_NE(m_app->GetCurrentFolder(), nullptr);
  EXPECT_EQ(m_app->GetCurrentFolder()->m_strKey, u"ZV2");
  ASSERT_NE(m_app->GetCurrentIndex(), nullptr);
  EXPECT_EQ(itemCount(), 1);
  addItem(u"After the move");
  settings()->m_nOptionWords[USER_OPTION_PRIORITY] = 1;
  settings()->m_bChanged = true;
  Stop();
  // Host maps the device path to the host file system. After Stop the message store exists in the
  // new place.
  EXPECT_TRUE(fs::exists(Host("Storage Card/Mail/ofuser/Msg01.db")));
  ASSERT_TRUE(Start());
  EXPECT_EQ(m_app->GetDatabaseDirectory(), u"\\Storage Card\\Mail\\ofuser");
  // The restart opens the new place, which holds the seeded item plus the one added after the
  // move.
  EXPECT_EQ(itemCount(), 2);
  EXPECT_EQ(settings()->m_nOptionWords[USER_OPTION_PRIORITY], 1);
  EXPECT_EQ(settings()->GetText(USER_TEXT_DISPLAY_NAME), u"Ada");
  // The old copy stays as it was at the move.
  EXPECT_TRUE(fs::exists(Host("Program Files/Varnholt/pdaclient/ofuser/Msg01.db")));
  EXPECT_NE(old, m_app->GetMailboxDirectory());
}

TEST_F(MailboxMoveTest, NoLeavesEverythingWhereItIs) {
  ASSERT_TRUE(Start());
  const std::u16string old = m_app->GetMailboxDirectory();
  const std::u16string stored = storedDirectory();
  // Yes creates the missing directory. No then declines the move, so m_nMoved is 0.
  answerBoxes({platform::IDYES, platform::IDNO});
  EXPECT_EQ(moveTo("\\Storage Card\\Mail"), 0);
  EXPECT_EQ(m_app->GetMailboxDirectory(), old);
  EXPECT_EQ(storedDirectory(), stored);
  addItem(u"Still here");
  Stop();
  ASSERT_TRUE(Start());
  EXPECT_EQ(m_app->GetMailboxDirectory(), old);
  // The item added after declining went into the old database, and nothing was moved.
  EXPECT_EQ(itemCount(), 2);
  // Leaving the directory empty puts the default one back.
  platform::SetDialogAnswerHook(IDD_GENERAL_SETTINGS, [](ResourceDialog& dialog, int) {
    auto* directory = dialog.GetDlgItemAs<QLineEdit>(1025);
    directory->clear();
    // Sending a focus-out runs the edit's leave handling, which fills the empty field with the
    // default directory.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(directory, &out);
    EXPECT_EQ(directory->text(), QStringLiteral("\\Program Files\\Varnholt\\pdaclient"));
    // Cancel keeps the restored default from being stored.
    dialog.PressButton(platform::IDCANCEL);
  });
  CGeneralSettingsDlg cleared;
  EXPECT_EQ(cleared.DoModal(), platform::IDCANCEL);
  // A directory that is not there and is not wanted: nothing at all.
  m_shown.clear();
  // Only one answer is queued. The count of 1 below shows that after No no further box was shown,
  // so nothing was created.
  answerBoxes({platform::IDNO});
  EXPECT_EQ(moveTo("\\Elsewhere"), 0);
  EXPECT_EQ(m_shown.size(), 1u);
  EXPECT_FALSE(fs::exists(Host("Elsewhere")));
}

TEST_F(MailboxMoveTest, AFailedCopyStoresNothingAndReopensTheOldDatabase) {
  ASSERT_TRUE(Start());
  pump();
  const std::u16string old = m_app->GetMailboxDirectory();
  const std::u16string stored = storedDirectory();
  // A folder in the way of the message store's copy.
  fs::create_directories(Host("Storage Card/Mail/ofuser/Msg01.db/x"));
  // The first Yes agrees to the move. The remaining answers only acknowledge the boxes that
  // follow.
  answerBoxes({platform::IDYES, platform::IDOK, platform::IDOK, platform::IDOK});
  EXPECT_EQ(moveTo("\\Storage Card\\Mail"), -1);
  EXPECT_TRUE(shown("could not be moved"));
  EXPECT_EQ(m_app->GetMailboxDirectory(), old);
  EXPECT_EQ(storedDirectory(), stored);
  // After the failed copy the old database is open again, with its folder and its one item.
  ASSERT_TRUE(m_app->GetDatabase()->IsOpen());
  ASSERT_NE(m_app->GetCurrentFolder(), nullptr);
  EXPECT_EQ(itemCount(), 1);
  // Through the options menu the views load again after the reopening.
  platform::SetDialogAnswerHook(IDD_GENERAL_SETTINGS, [](ResourceDialog& dialog, int) {
    type(dialog, 1025, "\\Storage Card\\Mail");
    dialog.PressButton(platform::IDOK);
  });
  answerBoxes({platform::IDYES, platform::IDOK, platform::IDOK, platform::IDOK});
  // Button 1019 of the options menu opens the general settings, as in the first test's table.
  throughOptionsMenu(1019);
  // Going through the menu leaves a reload of the views pending. The pump lets it run, after which
  // the item-count bar shows the one item.
  EXPECT_TRUE(frame()->IsReloadPending());
  pump();
  EXPECT_EQ(frame()->GetItemCountBar()->GetCount(), u"1");
}

// ---- The small choices --------------------------------------------------------

TEST_F(SettingsDialogsTest, QuickTextsCanBeAddedEditedAndDeletedForOneOpening) {
  // Texts added, edited or deleted here are gone at the next opening: the second opening again
  // starts with 9.
  ASSERT_TRUE(Start());
  // Adding a text selects it, and OK gives it.
  platform::SetDialogAnswerHook(IDD_QUICK_TEXT_EDIT, [this](ResourceDialog& dialog, int) {
    auto* ok = dialog.GetDlgItemAs<QPushButton>(platform::IDOK);
    // OK stays disabled until the edit holds text.
    EXPECT_FALSE(ok->isEnabled());  // nothing typed yet
    type(dialog, 1033, "See you soon.");
    EXPECT_TRUE(ok->isEnabled());
    dialog.grab().save(QString::fromStdString(picture("dialog146-quick-text-edit")));
    dialog.PressButton(platform::IDOK);
  });
  platform::SetDialogAnswerHook(IDD_QUICK_TEXT, [this](ResourceDialog& dialog, int) {
    auto* list = dialog.GetDlgItemAs<QListWidget>(1013);
    // The list opens with 9 texts and the first one selected.
    EXPECT_EQ(list->count(), 9);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(list->item(8)->text(), QStringLiteral("You need to try Zelvo Kestrovane for pdaclient!"));
    dialog.grab().save(QString::fromStdString(picture("dialog142-quick-text")));
    // Button 5 opens the edit dialog, whose hook runs inside this one. On its OK the new text is
    // added as the tenth entry and made current.
    dialog.PressButton(5);
    EXPECT_EQ(list->count(), 10);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("See you soon."));
    dialog.PressButton(platform::IDOK);
  });
  CQuickTextDlg picker;
  EXPECT_EQ(picker.DoModal(), platform::IDOK);
  // The picker returns the text that was current when OK was pressed.
  EXPECT_EQ(picker.m_strText, u"See you soon.");

  // Editing replaces the entry; deleting moves the selection on; an empty
  // list has nothing to choose, and the added text is gone again.
  platform::SetDialogAnswerHook(IDD_QUICK_TEXT_EDIT, [](ResourceDialog& dialog, int) {
    EXPECT_EQ(dialog.GetDlgItemAs<QLineEdit>(1033)->text(), QStringLiteral("Regards,"));
    type(dialog, 1033, "Kind regards,");
    dialog.PressButton(platform::IDOK);
  });
  int calls = 0;
  platform::SetDialogAnswerHook(IDD_QUICK_TEXT, [&calls](ResourceDialog& dialog, int call) {
    ++calls;
    auto* list = dialog.GetDlgItemAs<QListWidget>(1013);
    // A hook that returns without closing the dialog is called again with the next call number.
    // Call 1 presses Cancel, which is why calls ends at 2.
    if (call > 0) {
      dialog.PressButton(platform::IDCANCEL);
      return;
    }
    EXPECT_EQ(list->count(), 9);
    list->setCurrentRow(1);
    // Button 3 edits the current row. Afterwards row 1 holds another text while the edited one
    // stays current, so the entry changes place and the count stays 9.
    dialog.PressButton(3);
    EXPECT_EQ(list->count(), 9);
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Thank you,"));
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Kind regards,"));
    list->setCurrentRow(3);
    // Button 4022 deletes the current row. The selection stays at the same row, now the next
    // entry.
    dialog.PressButton(4022);
    EXPECT_EQ(list->currentRow(), 3);
    list->setCurrentRow(list->count() - 1);
    dialog.PressButton(4022);
    // Deleting the last row moves the selection to the new last row.
    EXPECT_EQ(list->currentRow(), list->count() - 1);
    while (list->count() > 0) dialog.PressButton(4022);
    // With the list empty, OK, delete and edit are all disabled.
    EXPECT_FALSE(dialog.GetDlgItemAs<QPushButton>(platform::IDOK)->isEnabled());
    EXPECT_FALSE(dialog.GetDlgItemAs<QPushButton>(4022)->isEnabled());
    EXPECT_FALSE(dialog.GetDlgItemAs<QPushButton>(3)->isEnabled());
  });
  CQuickTextDlg again;
  EXPECT_EQ(again.DoModal(), platform::IDCANCEL);
  EXPECT_EQ(calls, 2);
}

TEST_F(SettingsDialogsTest, ReplyDeclineDeleteAndPurgeGiveTheirChoices) {
  ASSERT_TRUE(Start());
  platform::SetDialogAnswerHook(IDD_REPLY_OPTIONS, [this](ResourceDialog& dialog, int) {
    pick(dialog, 1040, 1);
    check(dialog, 4024, true);
    dialog.grab().save(QString::fromStdString(picture("dialog149-reply")));
    dialog.PressButton(platform::IDOK);
  });
  CReplyOptionsDlg reply;
  EXPECT_EQ(reply.DoModal(), platform::IDOK);
  // Radio index 1 in group 1040 is returned as m_nRecipients 1. Checking 4024 gives m_bIncludeText
  // 1.
  EXPECT_EQ(reply.m_nRecipients, 1);
  EXPECT_EQ(reply.m_bIncludeText, 1u);

  // Decline: deleting is the default; the quick text takes the selection's
  // place, and can be undone.
  platform::SetDialogAnswerHook(IDD_QUICK_TEXT, [](ResourceDialog& dialog, int) {
    // The text at row 4 is the one expected below as the inserted comment.
    dialog.GetDlgItemAs<QListWidget>(1013)->setCurrentRow(4);
    dialog.PressButton(platform::IDOK);
  });
  platform::SetDialogAnswerHook(IDD_ACCEPT_DECLINE, [this](ResourceDialog& dialog, int) {
    EXPECT_TRUE(dialog.GetDlgItemAs<QCheckBox>(4022)->isChecked());
    auto* comment = dialog.GetDlgItemAs<QPlainTextEdit>(1037);
    comment->setPlainText(QStringLiteral("Sorry, XX"));
    QTextCursor cursor = comment->textCursor();
    // "Sorry, " is 7 characters long, so positions 7 to 9 select the XX that the quick text
    // replaces.
    cursor.setPosition(7);
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    comment->setTextCursor(cursor);
    dialog.PressButton(ID_QUICK_TEXT);
    EXPECT_EQ(comment->toPlainText(), QStringLiteral("Sorry, I am out of the office right now."));
    // The insertion is one undo step: undo brings back the XX, and redo puts the quick text back
    // for OK.
    comment->undo();
    EXPECT_EQ(comment->toPlainText(), QStringLiteral("Sorry, XX"));
    comment->redo();
    check(dialog, 4022, false);
    dialog.grab().save(QString::fromStdString(picture("dialog148-decline")));
    dialog.PressButton(platform::IDOK);
  });
  CAcceptDeclineDlg decline;
  EXPECT_EQ(decline.DoModal(), platform::IDOK);
  // Unchecking the delete switch, which opened checked, is returned as m_bDelete 0.
  EXPECT_EQ(decline.m_bDelete, 0u);
  EXPECT_EQ(decline.m_strComment, u"Sorry, I am out of the office right now.");

  platform::SetDialogAnswerHook(IDD_DELETE_OPTIONS, [this](ResourceDialog& dialog, int) {
    // The delete options open with the third radio button, index 2, selected. Picking index 4 is
    // returned as m_nChoice 4.
    EXPECT_TRUE(dialog.GetDlgItem(1041)->findChildren<QRadioButton*>().at(2)->isChecked());
    dialog.grab().save(QString::fromStdString(picture("dialog150-delete-options")));
    pick(dialog, 1041, 4);
    dialog.PressButton(platform::IDOK);
  });
  CDeleteOptionsDlg options;
  EXPECT_EQ(options.DoModal(), platform::IDOK);
  EXPECT_EQ(options.m_nChoice, 4);

  struct Confirm {
    platform::UINT templateId;
    const char* name;
    int button;
  } confirms[] = {{IDD_CONFIRM_DELETE, "dialog151-confirm-delete", platform::IDOK},
                  {IDD_CONFIRM_PURGE, "dialog152-confirm-purge", platform::IDCANCEL}};
  for (const Confirm& c : confirms) {
    // c refers to an element of confirms, which lives until both dialogs below have closed.
    platform::SetDialogAnswerHook(c.templateId, [this, &c](ResourceDialog& dialog, int) {
      dialog.grab().save(QString::fromStdString(picture(c.name)));
      dialog.PressButton(c.button);
    });
  }
  CConfirmDeleteDlg confirmDelete;
  EXPECT_EQ(confirmDelete.DoModal(), platform::IDOK);
  CConfirmPurgeDlg confirmPurge;
  // Each confirmation returns the button its hook pressed, so Cancel on the purge gives IDCANCEL.
  EXPECT_EQ(confirmPurge.DoModal(), platform::IDCANCEL);
}

TEST_F(SettingsDialogsTest, PictureOfTheOptionsMenu) {
  ASSERT_TRUE(Start());
  // The menu closes with OK right after the picture is taken, without opening any settings dialog.
  platform::SetDialogAnswerHook(IDD_OPTIONS_MENU, [this](ResourceDialog& dialog, int) {
    dialog.grab().save(QString::fromStdString(picture("dialog131-options")));
    dialog.PressButton(platform::IDOK);
  });
  ASSERT_TRUE(frame()->OnCommand(ID_OPTIONS));
}

}  // namespace
