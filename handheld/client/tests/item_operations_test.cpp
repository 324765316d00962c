// The frame's item operations over a real mailbox database: items saved from
// the compose form with their fields, the status bits and action codes of
// the item commands (what the synchronization reads), the read form's
// commands on its own item, the appointment alarms as "ZVKC" notifications,
// the contact picker's prefix search, and pictures of the forms.

#include <QAbstractButton>
#include <QCheckBox>
#include <QTextCursor>
#include <QLabel>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "list_rows.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "mailboxdb/user_store.h"
#include "pdaclient/address_dialogs.h"
#include "pdaclient/agenda_view.h"
#include "pdaclient/day_view.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/compose_form.h"
#include "pdaclient/confirm_dialogs.h"
#include "pdaclient/item_list_ctrl.h"
#include "pdaclient/main_frame.h"
#include "pdaclient/message_list_view.h"
#include "pdaclient/read_form.h"
#include "pdaclient/text_choice_dialogs.h"
#include "pdashell/menu_bar.h"
#include "pdashell/shell_dialog.h"
#include "platform/messagebox.h"
#include "platform/notify.h"
#include "platform/pim_contacts.h"
#include "platform/text.h"

namespace {

using platform::COleDateTime;
using platform::DWORD;
using platform::ResourceDialog;

void type(ResourceDialog& dialog, int id, const char16_t* text) {
  if (auto* line = dialog.GetDlgItemAs<QLineEdit>(id)) {
    line->setText(QString::fromStdU16String(text));
  } else if (auto* plain = dialog.GetDlgItemAs<QPlainTextEdit>(id)) {
    plain->setPlainText(QString::fromStdU16String(text));
  } else {
    ADD_FAILURE() << "no edit " << id;
  }
}
std::u16string textOf(ResourceDialog& dialog, int id) {
  if (auto* line = dialog.GetDlgItemAs<QLineEdit>(id)) return line->text().toStdU16String();
  if (auto* plain = dialog.GetDlgItemAs<QPlainTextEdit>(id)) return plain->toPlainText().toStdU16String();
  return u"(none)";
}

struct Seed {
  DWORD kind;
  DWORD box;
  DWORD status;
  const char16_t* subject;
  double daysAhead = 0;  // appointments and tasks: start this many days from now
};

class ItemOperationsTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (HasFatalFailure()) return;
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& request) {
      m_shown.push_back(request.text);
      if (m_answers.empty()) return static_cast<int>(platform::IDYES);
      const int answer = m_answers.front();
      m_answers.pop_front();
      return answer;
    });
  }
  void TearDown() override {
    platform::SetMessageBoxHook(nullptr);
    ClientTest::TearDown();
  }

  // A mailbox with the user's name and the default folders, and the items.
  void Seed(const std::vector<struct Seed>& seeds, bool alarmsOn = true) {
    MakeDatabase([&](CMailboxDatabase& database) {
      CDeviceUserRecord* settings = database.GetSettings();
      settings->SetText(u"Ada Lovelace", USER_TEXT_DISPLAY_NAME);
      if (alarmsOn) settings->m_dwOptions |= USER_OPTION_BIT_ALARMS;
      settings->m_nOptionWords[USER_OPTION_SECOND_ALARM] = 1;
      settings->m_bChanged = true;
      ASSERT_EQ(database.GetUserStore()->CreateDefaultFolders(), 0);
      for (const struct Seed& seed : seeds) {
        CItemRecord item(settings, seed.kind, seed.box == ITEM_BOX_POSTED);
        item.m_dwBoxType = seed.box;
        item.m_dwStatus = seed.status;
        item.m_strFolderKey = u"ZV2";
        item.m_strItemId = u"4A1." + std::u16string(seed.subject).substr(0, 40);
        item.m_strSubject = seed.subject;
        item.m_strSenderName = u"Bob Smith";
        item.m_strMessage = u"Text of " + std::u16string(seed.subject);
        item.AddRecipientText(u"Ada Lovelace", u"ada@example.org");
        if (seed.kind == ITEM_KIND_APPOINTMENT) {
          COleDateTime start = COleDateTime::GetCurrentTime();
          start.m_dt += seed.daysAhead;
          item.m_dtStart = start;
          start.m_dt += 1.0 / 24;
          item.m_dtEnd = start;
          item.m_strPlace = u"Room 4";
        }
        if (seed.kind == ITEM_KIND_TASK) {
          // A task's day in the calendar is its start (held twice).
          COleDateTime start = COleDateTime::GetCurrentTime();
          start.m_dt += seed.daysAhead;
          item.m_dtStart = item.m_dtTask = start;
        }
        ASSERT_EQ(database.GetMessageStore()->Append(&item, 1), 0);
      }
    });
  }

  CMainFrame* frame() const { return m_app->GetMainFrame(); }
  CItemListCtrl* list() const {
    return dynamic_cast<CMessageListView*>(frame()->GetView(ID_VIEW_MESSAGE_LIST))->GetList();
  }
  void pump() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  }
  void showAll(const char16_t* folder = u"ZV2") {
    m_app->m_listFilter = ViewFilter{0, 0, 0};
    m_app->SelectFolder(folder);
    frame()->Refresh(0);
    pump();
  }
  int rowOf(const std::u16string& subject) { return RowOfSubject(*list(), subject); }
  // A tap on the command's entry of the frame's menu bar (or tool bar).
  bool give(platform::UINT id) {
    const bool given = frame()->GetWindow()->GetMenuBar()->GiveCommand(id);
    pump();
    return given;
  }
  // The read form opened from the focused row, closed with its Done (or the
  // dialog's own Cancel).
  void readFocused(bool bDone) {
    int shown = 0;
    platform::SetDialogAnswerHook(IDD_READ_ITEM, [&](ResourceDialog& form, int) {
      ++shown;
      if (bDone) {
        EXPECT_TRUE(platform::DialogMenuBar(&form)->GiveCommand(platform::IDOK));
      } else {
        form.PressButton(platform::IDCANCEL);
      }
    });
    EXPECT_TRUE(give(ID_ITEM_OPEN));
    EXPECT_EQ(shown, 1);
  }
  void focus(const std::u16string& subject) {
    ASSERT_TRUE(FocusSubject(*list(), subject)) << platform::Utf16ToUtf8(subject);
  }
  // Every item of the database, read afresh (live records only).
  std::vector<CItemRecord> items() {
    std::vector<CItemRecord> result;
    CPrimaryIndex* primary = m_app->GetDatabase()->GetPrimaryIndex();
    for (DWORD entry = 0; entry < primary->GetCount(); ++entry) {
      if (primary->IsTombstone(entry)) continue;
      CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
      if (primary->ReadItemAt(entry, &item, ITEM_IO_WHOLE) == 0) result.push_back(item);
    }
    return result;
  }
  std::optional<CItemRecord> item(const std::u16string& subject) {
    for (CItemRecord& i : items()) {
      if (i.m_strSubject == subject) return i;
    }
    return std::nullopt;
  }
  std::vector<DWORD> pendingAlarms() {
    std::vector<DWORD> handles;
    std::vector<DWORD> all;
    platform::CeGetUserNotificationHandles(all);
    for (DWORD h : all) {
      platform::CE_NOTIFICATION_INFO info;
      if (platform::CeGetUserNotification(h, info) && info.trigger.lpszApplication == ITEM_ALARM_APPLICATION) handles.push_back(h);
    }
    return handles;
  }

  std::deque<int> m_answers;
  std::vector<std::string> m_shown;
};

TEST_F(ItemOperationsTest, NewItemsFromTheFormAreStoredWithTheirFields) {
  Seed({});
  ASSERT_TRUE(Start());
  pump();
  // Mail to send: two addresses and a name; the form joins and splits at ";".
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    EXPECT_EQ(textOf(form, 1002), kFieldPlaceholder);
    type(form, 1002, u"bob@example.org; Ann Lee");
    type(form, 1005, u"carl@example.org");
    type(form, 1011, u"Budget");
    type(form, 1012, u"Numbers attached.");
    form.grab().save(QString::fromStdString(PictureFolder() + "/dialog129-compose-mail.png"));
    form.PressButton(platform::IDOK);
  });
  ASSERT_TRUE(frame()->OnCommand(ID_NEW_MAIL));
  auto mail = item(u"Budget");
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->m_dwKind, ITEM_KIND_MAIL);
  EXPECT_EQ(mail->m_dwBoxType, ITEM_BOX_SENT);
  EXPECT_EQ(mail->m_dwStatus & 0x000E0802u, 0x000E0802u);  // made here, form save, accepted, opened
  EXPECT_EQ(mail->m_dwStatus & (ITEM_STATUS_POSTED | ITEM_STATUS_READ), 0u);
  EXPECT_EQ(mail->m_dwAction, ITEM_ACTION_NONE);
  EXPECT_EQ(mail->m_strItemId.rfind(u"ZV.2FC: 1 :", 0), 0u);
  EXPECT_EQ(mail->m_strMessageClass, u"GW.MESSAGE.MAIL");
  EXPECT_EQ(mail->m_strSenderName, u"Ada Lovelace");
  EXPECT_EQ(mail->m_strFolderKey, m_app->GetDatabase()->GetSettings()->GetText(USER_TEXT_MAILBOX_KEY));
  ASSERT_EQ(mail->m_recipients.GetCount(), 3);
  EXPECT_EQ(mail->m_recipients.GetAt(0).m_strAddress, u"bob@example.org");
  EXPECT_EQ(mail->m_recipients.GetAt(1).m_strName, u"Ann Lee");
  EXPECT_EQ(mail->m_recipients.GetAt(2).m_dwKind, ADDRESS_KIND_CC);
  // Shown again as it was typed (the resend form's To, for instance).
  std::u16string to, cc, bc;
  CClientApp::FormatRecipientLists(&mail->m_recipients, to, cc, bc);
  EXPECT_EQ(to, u"bob@example.org; Ann Lee");
  EXPECT_EQ(cc, u"carl@example.org");
  EXPECT_TRUE(std::find(m_shown.begin(), m_shown.end(), "Do you now want to send the item?") != m_shown.end());

  // A posted task in Work In Progress keeps its folder; priority A1.
  ASSERT_EQ(m_app->SelectFolder(u"ZV7"), 0);
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    type(form, 1011, u"File the report");
    type(form, 1028, u"A1");
    form.PressButton(platform::IDOK);
  });
  ASSERT_TRUE(frame()->OnCommand(ID_NEW_POSTED_TASK));
  auto task = item(u"File the report");
  ASSERT_TRUE(task);
  EXPECT_EQ(task->m_dwKind, ITEM_KIND_TASK);
  EXPECT_EQ(task->m_dwBoxType, ITEM_BOX_POSTED);
  EXPECT_EQ(task->m_dwStatus & 0x881Au, 0x881Au);  // saved from form, accepted, read, posted, opened
  EXPECT_EQ(task->m_strFolderKey, u"ZV7");
  EXPECT_EQ(task->m_strTaskLetter, u"A");
  EXPECT_EQ(task->m_dwTaskPriority, 1u);
  EXPECT_NE(task->m_strItemId, mail->m_strItemId);
  // Each local id comes with a mark of its own.
  EXPECT_NE(mail->LocalIdMark(), 0u);
  EXPECT_NE(task->LocalIdMark(), 0u);
  EXPECT_NE(task->LocalIdMark(), mail->LocalIdMark());

  // A posted appointment made from the Calendar lands in the Mailbox, with
  // its times.
  ASSERT_EQ(m_app->SelectFolder(u"ZV6"), 0);
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    type(form, 1014, u"Room 9");
    type(form, 1011, u"Planning");
    form.GetDlgItemAs<QDateEdit>(1017)->setDate(QDate(2031, 5, 6));
    dynamic_cast<CComposeDlg&>(form).CheckStartDate();  // as when the picker loses the focus: the end follows
    form.GetDlgItemAs<QComboBox>(1037)->setEditText("10:30");
    form.GetDlgItemAs<QComboBox>(1036)->setEditText("9:00");  // before the start: start + 1 hour
    form.PressButton(platform::IDOK);
  });
  ASSERT_TRUE(frame()->OnCommand(ID_NEW_POSTED_APPOINTMENT));
  auto appointment = item(u"Planning");
  ASSERT_TRUE(appointment);
  EXPECT_EQ(appointment->m_strPlace, u"Room 9");
  EXPECT_EQ(appointment->m_strFolderKey, m_app->GetDatabase()->GetSettings()->GetText(USER_TEXT_MAILBOX_KEY));
  ASSERT_TRUE(appointment->m_dtStart && appointment->m_dtEnd);
  EXPECT_EQ(appointment->m_dtStart->GetHour(), 10);
  EXPECT_EQ(appointment->m_dtStart->GetMinute(), 30);
  EXPECT_EQ(appointment->m_dtEnd->GetHour(), 11);
  EXPECT_EQ(appointment->m_dtEnd->GetMinute(), 30);
  EXPECT_EQ(appointment->m_dwStatus & 0x8808u, 0x8808u);
  // Accepted and in the future: its alarm is a "ZVKC" notification.
  EXPECT_NE(appointment->m_dwAlarmHandle, 0u);
  EXPECT_EQ(pendingAlarms(), std::vector<DWORD>{appointment->m_dwAlarmHandle});
}

TEST_F(ItemOperationsTest, RepliesForwardsAndEditsFillTheFormFromTheirSource) {
  Seed({{ITEM_KIND_MAIL, ITEM_BOX_RECEIVED, 0, u"RE: Budget"},
        {ITEM_KIND_MAIL, ITEM_BOX_RECEIVED, 0, u"FW:Budget"},
        {ITEM_KIND_TASK, ITEM_BOX_POSTED, ITEM_STATUS_POSTED, u"Posted task"},
        {ITEM_KIND_MAIL, 4, 0, u"Draft"}});
  ASSERT_TRUE(Start());
  showAll();
  struct Case {
    const char16_t* subject;
    platform::UINT command;
    int recipients;  // reply options: 0 sender, 1 all
    bool withText;
    const char16_t* to;
    const char16_t* newSubject;
  } cases[] = {
      {u"RE: Budget", ID_ITEM_REPLY, 1, true, u"Bob Smith; ada@example.org", u"RE: Budget"},
      {u"FW:Budget", ID_ITEM_FORWARD, 0, false, kFieldPlaceholder, u"FW: FW:Budget"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.subject));
    focus(c.subject);
    platform::SetDialogAnswerHook(IDD_REPLY_OPTIONS, [&](ResourceDialog& dialog, int) {
      dialog.GetDlgItem(1040)->findChildren<QRadioButton*>().at(c.recipients)->setChecked(true);
      dialog.GetDlgItemAs<QCheckBox>(4024)->setChecked(c.withText);
      dialog.PressButton(platform::IDOK);
    });
    bool seen = false;
    platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
      seen = true;
      EXPECT_EQ(textOf(form, 1002), c.to);
      EXPECT_EQ(textOf(form, 1011), c.newSubject);
      EXPECT_NE(textOf(form, 1012).find(u">>> Bob Smith"), std::u16string::npos);
      m_answers = {platform::IDYES};
      form.PressButton(platform::IDCANCEL);
    });
    ASSERT_TRUE(frame()->OnCommand(c.command));
    EXPECT_TRUE(seen);
  }
  // Opening a posted item edits it in the compose form; OK stores the edit
  // in the same item (no new one).
  const size_t before = items().size();
  focus(u"Posted task");
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    EXPECT_EQ(textOf(form, 1011), u"Posted task");
    type(form, 1011, u"Posted task, edited");
    form.PressButton(platform::IDOK);
  });
  ASSERT_TRUE(frame()->OnCommand(ID_ITEM_OPEN));
  EXPECT_EQ(items().size(), before);
  ASSERT_TRUE(item(u"Posted task, edited"));
  EXPECT_EQ(item(u"Posted task, edited")->m_strItemId, u"4A1.Posted task");
  // A draft opens in the same form, and confirming it keeps the edits (and
  // its recipients): it stays a draft.
  focus(u"Draft");
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    type(form, 1012, u"Second thoughts.");
    form.PressButton(platform::IDOK);
  });
  ASSERT_TRUE(frame()->OnCommand(ID_ITEM_OPEN));
  auto draft = item(u"Draft");
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->m_strMessage, u"Second thoughts.");
  EXPECT_EQ(draft->m_dwBoxType, 4u);
  ASSERT_EQ(draft->m_recipients.GetCount(), 1);
  EXPECT_EQ(draft->m_recipients.GetAt(0).m_strAddress, u"ada@example.org");
  EXPECT_EQ(items().size(), before);
}

TEST_F(ItemOperationsTest, CommandsSetTheStatusBitsAndActionCodesTheSynchronizationReads) {
  std::vector<struct Seed> seeds;
  const char16_t* subjects[] = {u"choice 0", u"choice 1", u"choice 2", u"choice 3", u"choice 4", u"choice 5"};
  for (const char16_t* s : subjects) seeds.push_back({ITEM_KIND_MAIL, ITEM_BOX_RECEIVED, 0, s});
  seeds.push_back({ITEM_KIND_APPOINTMENT, ITEM_BOX_RECEIVED, 0, u"declined", 2});
  seeds.push_back({ITEM_KIND_APPOINTMENT, ITEM_BOX_RECEIVED, 0, u"accepted", 2});
  seeds.push_back({ITEM_KIND_MAIL, ITEM_BOX_RECEIVED, 0, u"read"});
  seeds.push_back({ITEM_KIND_MAIL, ITEM_BOX_RECEIVED, ITEM_STATUS_DELETED, u"undeleted"});
  seeds.push_back({ITEM_KIND_TASK, ITEM_BOX_RECEIVED, 0, u"completed"});
  Seed(seeds);
  ASSERT_TRUE(Start());
  showAll();
  // Each delete choice: the action code of what it does, and the deleted
  // bit for the choices that delete here.
  const DWORD expectedAction[6] = {1, 2, 3, 4, 5, 6};
  for (int choice = 0; choice < 6; ++choice) {
    SCOPED_TRACE(choice);
    showAll();
    focus(subjects[choice]);
    platform::SetDialogAnswerHook(IDD_DELETE_OPTIONS, [choice](ResourceDialog& dialog, int) {
      dialog.GetDlgItem(1041)->findChildren<QRadioButton*>().at(choice)->setChecked(true);
      dialog.PressButton(platform::IDOK);
    });
    ASSERT_TRUE(frame()->OnCommand(ID_ITEM_DELETE));
    auto deleted = item(subjects[choice]);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->m_dwAction, expectedAction[choice]);
    EXPECT_EQ(deleted->m_dwAction, ActionOfDeleteChoice(choice));
    const bool here = choice == 0 || choice == 2 || choice == 4;
    EXPECT_EQ((deleted->m_dwStatus & ITEM_STATUS_DELETED) != 0, here);
    EXPECT_EQ(deleted->m_dwStatus & ITEM_STATUS_DELETED_ON_HANDHELD, 0u);
  }
  // Decline with delete: deleted, the delete-everywhere code, no alarm.
  showAll();
  focus(u"accepted");
  ASSERT_TRUE(frame()->OnCommand(ID_ITEM_ACCEPT));
  auto accepted = item(u"accepted");
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->m_dwStatus & (ITEM_STATUS_ACCEPTED | 0x200000u), ITEM_STATUS_ACCEPTED | 0x200000u);
  EXPECT_NE(accepted->m_dwAlarmHandle, 0u);
  EXPECT_EQ(pendingAlarms(), std::vector<DWORD>{accepted->m_dwAlarmHandle});
  showAll();
  focus(u"declined");
  ASSERT_TRUE(frame()->OnCommand(ID_ITEM_ACCEPT));
  const DWORD declinedAlarm = item(u"declined")->m_dwAlarmHandle;
  EXPECT_EQ(pendingAlarms().size(), 2u);
  showAll();
  focus(u"declined");
  ASSERT_TRUE(frame()->OnCommand(ID_ITEM_DECLINE));
  auto declined = item(u"declined");
  EXPECT_EQ(declined->m_dwAction, ITEM_ACTION_DELETE_EVERYWHERE);
  EXPECT_EQ(declined->m_dwStatus & (ITEM_STATUS_DELETED | ITEM_STATUS_ACCEPTED), ITEM_STATUS_DELETED);
  // Its alarm is gone and its handle with it, and the record no longer
  // has one for a synchronization to arm again: the other alarm stays.
  EXPECT_EQ(declined->m_dwAlarmHandle, 0u);
  EXPECT_EQ(declined->m_dwStatus & ITEM_STATUS_ALARM_PENDING, 0u);
  ASSERT_TRUE(accepted->GetPendingAlarm());
  EXPECT_EQ(pendingAlarms(), std::vector<DWORD>{accepted->m_dwAlarmHandle});
  EXPECT_NE(declinedAlarm, 0u);
  // Undelete: the bit and the code go.
  showAll(u"ZV3");  // the Trash
  focus(u"undeleted");
  ASSERT_TRUE(frame()->OnCommand(ID_ITEM_UNDELETE));
  EXPECT_EQ(item(u"undeleted")->m_dwStatus & ITEM_STATUS_DELETED, 0u);
  EXPECT_EQ(item(u"undeleted")->m_dwAction, ITEM_ACTION_NONE);
  // The marks.
  showAll();
  focus(u"read");
  ASSERT_TRUE(frame()->OnCommand(ID_ITEM_MARK_READ));
  EXPECT_EQ(item(u"read")->m_dwStatus & 0x12u, 0x12u);
  showAll();
  focus(u"read");
  ASSERT_TRUE(frame()->OnCommand(ID_ITEM_MARK_UNREAD));
  EXPECT_EQ(item(u"read")->m_dwStatus & 0x12u, 0x02u);
  showAll();
  focus(u"completed");
  ASSERT_TRUE(frame()->OnCommand(ID_ITEM_COMPLETED));
  EXPECT_NE(item(u"completed")->m_dwStatus & ITEM_STATUS_COMPLETED, 0u);
  showAll();
  focus(u"completed");
  ASSERT_TRUE(frame()->OnCommand(ID_ITEM_PRIVATE));
  EXPECT_NE(item(u"completed")->m_dwStatus & ITEM_STATUS_PRIVATE, 0u);
}

TEST_F(ItemOperationsTest, DeleteWithOptionsOnThisHandheldRemovesEveryCheckedItem) {
  Seed({{ITEM_KIND_MAIL, ITEM_BOX_RECEIVED, 0, u"one"},
        {ITEM_KIND_MAIL, ITEM_BOX_RECEIVED, 0, u"two"},
        {ITEM_KIND_MAIL, ITEM_BOX_RECEIVED, 0, u"three"}});
  ASSERT_TRUE(Start());
  showAll();
  list()->UncheckAll();
  list()->ToggleCheck(rowOf(u"one"));
  list()->ToggleCheck(rowOf(u"three"));
  platform::SetDialogAnswerHook(IDD_CONFIRM_DELETE, [](ResourceDialog& d, int) { d.PressButton(platform::IDOK); });
  platform::SetDialogAnswerHook(IDD_DELETE_OPTIONS, [](ResourceDialog& d, int) { d.PressButton(platform::IDOK); });
  ASSERT_TRUE(frame()->OnCommand(ID_ITEM_DELETE_OPTIONS));
  // Both records are gone (not written back after the removal), the
  // unchecked one stays as it was.
  EXPECT_FALSE(item(u"one"));
  EXPECT_FALSE(item(u"three"));
  ASSERT_TRUE(item(u"two"));
  EXPECT_EQ(item(u"two")->m_dwStatus & ITEM_STATUS_DELETED, 0u);
}

TEST_F(ItemOperationsTest, TheReadFormsCommandsActOnItsOwnItem) {
  Seed({{ITEM_KIND_MAIL, ITEM_BOX_RECEIVED, 0, u"checked"},
        {ITEM_KIND_APPOINTMENT, ITEM_BOX_RECEIVED, 0, u"opened", 3}});
  ASSERT_TRUE(Start());
  showAll();
  list()->UncheckAll();
  list()->ToggleCheck(rowOf(u"checked"));
  list()->SelectRow(rowOf(u"opened"));
  platform::SetDialogAnswerHook(IDD_READ_ITEM, [&](ResourceDialog& form, int) {
    EXPECT_EQ(form.windowTitle().toStdU16String(), u"Appointment From: Bob Smith");
    EXPECT_EQ(textOf(form, 1014), u"Room 4");
    EXPECT_EQ(textOf(form, 1002), u"ada@example.org");
    form.grab().save(QString::fromStdString(PictureFolder() + "/dialog138-read-appointment.png"));
    dynamic_cast<CReadItemDlg&>(form).OnCommand(ID_ITEM_DECLINE);
  });
  ASSERT_TRUE(frame()->OnCommand(ID_ITEM_OPEN));
  auto opened = item(u"opened");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->m_dwStatus & (ITEM_STATUS_DELETED | 0x12u), ITEM_STATUS_DELETED | 0x12u);
  EXPECT_EQ(opened->m_dwAction, ITEM_ACTION_DELETE_EVERYWHERE);
  // The checked row was not touched.
  EXPECT_EQ(item(u"checked")->m_dwStatus, 0u);
  EXPECT_EQ(item(u"checked")->m_dwAction, ITEM_ACTION_NONE);
}

TEST_F(ItemOperationsTest, ResendSavesOneItemToSendAndRetractsTheOriginal) {
  Seed({});
  ASSERT_TRUE(Start());
  pump();
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    type(form, 1002, u"bob@example.org");
    type(form, 1011, u"Minutes");
    form.PressButton(platform::IDOK);
  });
  ASSERT_TRUE(frame()->OnCommand(ID_NEW_MAIL));
  ASSERT_EQ(m_app->SelectFolder(m_app->GetDatabase()->GetSettings()->GetText(USER_TEXT_SENT_KEY)), 0);
  m_app->m_listFilter = ViewFilter{0, 0, 0};
  frame()->Refresh(0);
  pump();
  focus(u"Minutes");
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    // The original's To is shown (items made here keep their addresses).
    EXPECT_EQ(textOf(form, 1002), u"bob@example.org");
    type(form, 1011, u"Minutes (again)");
    form.PressButton(platform::IDOK);
  });
  m_answers = {platform::IDYES, platform::IDYES};  // send; retract the original
  ASSERT_TRUE(frame()->OnCommand(ID_ITEM_RESEND));
  auto original = item(u"Minutes");
  auto again = item(u"Minutes (again)");
  ASSERT_TRUE(original && again);
  EXPECT_EQ(original->m_dwAction, ITEM_ACTION_RETRACT);
  EXPECT_EQ(again->m_dwAction, ITEM_ACTION_NONE);
  EXPECT_EQ(again->m_dwBoxType, ITEM_BOX_SENT);
  EXPECT_NE(again->m_strItemId, original->m_strItemId);
  EXPECT_NE(again->LocalIdMark(), 0u);
  EXPECT_NE(again->LocalIdMark(), original->LocalIdMark());
  EXPECT_EQ(items().size(), 2u);
}

// A task given to Bob without a due date is resent without one: the form
// says "None" and the new task keeps none.
TEST_F(ItemOperationsTest, AResentTaskWithoutADueDateKeepsNone) {
  Seed({});
  ASSERT_TRUE(Start());
  pump();
  const auto noDueDate = [](ResourceDialog& form) {
    form.PressButton(1016);  // the form opened out shows the due date
    auto* due = form.GetDlgItemAs<QDateEdit>(1019);
    return due;
  };
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    type(form, 1002, u"bob@example.org");
    type(form, 1011, u"Fix the fence");
    QDateEdit* due = noDueDate(form);
    ASSERT_NE(due, nullptr);
    due->setDate(due->minimumDate());
    form.PressButton(platform::IDOK);
  });
  m_answers = {platform::IDYES};
  ASSERT_TRUE(frame()->OnCommand(ID_NEW_TASK));
  auto given = item(u"Fix the fence");
  ASSERT_TRUE(given);
  ASSERT_EQ(given->m_dwBoxType, ITEM_BOX_SENT);
  ASSERT_FALSE(given->m_dtEnd && given->m_dtEnd->GetStatus() == platform::COleDateTime::valid);

  ASSERT_EQ(m_app->SelectFolder(m_app->GetDatabase()->GetSettings()->GetText(USER_TEXT_SENT_KEY)), 0);
  m_app->m_listFilter = ViewFilter{0, 0, 0};
  frame()->Refresh(0);
  pump();
  focus(u"Fix the fence");
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    QDateEdit* due = noDueDate(form);
    ASSERT_NE(due, nullptr);
    EXPECT_EQ(due->text(), "None");
    type(form, 1011, u"Fix the fence (again)");
    form.PressButton(platform::IDOK);
  });
  m_answers = {platform::IDYES, platform::IDNO};  // send; keep the original
  ASSERT_TRUE(frame()->OnCommand(ID_ITEM_RESEND));
  auto again = item(u"Fix the fence (again)");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->m_dtEnd && again->m_dtEnd->GetStatus() == platform::COleDateTime::valid);
}

TEST_F(ItemOperationsTest, TheContactPickerFindsExactlyTheNamesWithThePrefix) {
  Seed({});
  AddHandheldContacts({{u"Smith", u"Ann", u"ann@example.org"},
                       {u"smyth", u"Bo", u"bo@example.org"},
                       {u"Smha", u"Cy", u"cy@example.org"},
                       {u"Sn", u"Di", u"di@example.org"},
                       {u"Sla", u"Fay", u"fay@example.org"},
                       {u"Jones", u"Smita", u"smita@example.org"},
                       {u"Zed", u"", u"zed@example.org"},
                       {u"Smart", u"Ed", u""}});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Start());
  pump();
  ASSERT_EQ(m_app->ConnectContacts(0), 0);
  struct Case {
    const char16_t* prefix;
    std::vector<std::u16string> rows;
  } cases[] = {
      {u"Sm", {u"Smith, Ann    ann@example.org", u"smyth, Bo    bo@example.org", u"Smha, Cy    cy@example.org",
               u"Jones, Smita    smita@example.org"}},
      {u"  smi ", {u"Smith, Ann    ann@example.org", u"Jones, Smita    smita@example.org"}},
      {u"z", {u"Zed    zed@example.org"}},
      {u"Sn", {u"Sn, Di    di@example.org"}},
      {u"\"", {}},
  };
  CContactPickerDlg* picker = m_app->GetContactPicker();
  ASSERT_NE(picker, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.prefix));
    picker->FillContacts(c.prefix);
    EXPECT_EQ(picker->RowTexts(), c.rows);
  }
  EXPECT_EQ(CClientApp::PrefixUpperBound(u"Sm"), u"SN");
  // Past a character without case the next key is the next character that
  // is its own key ('a' to 'z' order as 'A' to 'Z').
  EXPECT_EQ(CClientApp::PrefixUpperBound(u"a`"), u"a{");
  EXPECT_EQ(CClientApp::PrefixUpperBound(u"\U0010FFFF"), u"");
  // The picker fills each time it opens: two lookups give two addresses.
  int call = 0;
  platform::SetDialogAnswerHook(IDD_CONTACT_PICKER, [&](ResourceDialog& dialog, int) {
    auto* list = dialog.GetDlgItemAs<QListWidget>(1045);
    EXPECT_EQ(list->count(), 7);  // every contact with an address
    if (call == 0) dialog.grab().save(QString::fromStdString(PictureFolder() + "/dialog155-contact-picker.png"));
    const QString wanted = call++ == 0 ? "zed@" : "ann@";
    for (int i = 0; i < list->count(); ++i) {
      if (list->item(i)->text().contains(wanted)) list->setCurrentRow(i);
    }
    dialog.PressButton(platform::IDOK);
  });
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    form.PressButton(1003);
    form.PressButton(1003);
    EXPECT_EQ(textOf(form, 1002), u"zed@example.org; ann@example.org");
    type(form, 1011, u"Lookup");
    form.grab().save(QString::fromStdString(PictureFolder() + "/dialog129-compose-after-lookup.png"));
    form.PressButton(platform::IDOK);
  });
  ASSERT_TRUE(frame()->OnCommand(ID_NEW_MAIL));
  EXPECT_EQ(call, 2);
  ASSERT_TRUE(item(u"Lookup"));
  EXPECT_EQ(item(u"Lookup")->m_recipients.GetCount(), 2);
}

}  // namespace

namespace {

TEST_F(ItemOperationsTest, TheFormsButtonsShowTheirPicturesInPlaceOfText) {
  Seed({});
  ASSERT_TRUE(Start());
  pump();
  auto face = [](ResourceDialog& dialog, int id) {
    auto* button = dialog.GetDlgItemAs<QAbstractButton>(id);
    return button ? button->icon().pixmap(16, 16).toImage() : QImage();
  };
  auto text = [](ResourceDialog& dialog, int id) {
    auto* button = dialog.GetDlgItemAs<QAbstractButton>(id);
    return button ? button->text() : QStringLiteral("(none)");
  };
  bool picked = false;
  platform::SetDialogAnswerHook(IDD_CONTACT_PICKER, [&](ResourceDialog& dialog, int) {
    picked = true;
    EXPECT_FALSE(face(dialog, 1047).isNull()) << "Find";
    EXPECT_EQ(text(dialog, 1047), QString());
    dialog.PressButton(platform::IDCANCEL);
  });
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    for (int id : {1003, 1006, 1009}) {
      SCOPED_TRACE(id);
      EXPECT_FALSE(face(form, id).isNull());
      EXPECT_EQ(text(form, id), QString());
    }
    // The header button shows "more" while folded and "less" while open.
    const QImage folded = face(form, 1016);
    EXPECT_FALSE(folded.isNull());
    EXPECT_EQ(text(form, 1016), QString());
    form.PressButton(1016);
    const QImage open = face(form, 1016);
    EXPECT_FALSE(open.isNull());
    EXPECT_NE(open, folded);
    form.PressButton(1003);
    form.PressButton(platform::IDCANCEL);
  });
  frame()->OnCommand(ID_NEW_MAIL);
  EXPECT_TRUE(picked);
}

TEST_F(ItemOperationsTest, AlarmsAreSetOnlyWhileDueAndTheirTextIsCut) {
  const std::u16string longSubject(300, u'x');
  Seed({{ITEM_KIND_APPOINTMENT, ITEM_BOX_RECEIVED, 0, u"past", -1},
        {ITEM_KIND_APPOINTMENT, ITEM_BOX_RECEIVED, 0, longSubject.c_str(), 1}});
  ASSERT_TRUE(Start());
  showAll();
  for (const std::u16string& subject : {std::u16string(u"past"), longSubject}) {
    showAll();
    focus(subject);
    ASSERT_TRUE(frame()->OnCommand(ID_ITEM_ACCEPT));
  }
  // Its start less the lead time has passed: marked so, no notification.
  auto past = item(u"past");
  EXPECT_EQ(past->m_dwAlarmHandle, 0u);
  EXPECT_EQ(past->m_dwStatus & 0x600000u, 0x400000u);
  auto due = item(longSubject);
  ASSERT_NE(due->m_dwAlarmHandle, 0u);
  EXPECT_EQ(due->m_dwStatus & 0x600000u, 0x200000u);
  platform::CE_NOTIFICATION_INFO info;
  ASSERT_TRUE(platform::CeGetUserNotification(due->m_dwAlarmHandle, info));
  EXPECT_EQ(info.trigger.lpszApplication, u"ZVKC");
  EXPECT_EQ(info.userNotification.pwszDialogTitle, u"pdaclient");
  EXPECT_EQ(info.userNotification.pwszDialogText.size(), 250u);
  EXPECT_EQ(info.userNotification.ActionFlags, platform::PUN_DIALOG);
  COleDateTime start(info.trigger.stStartTime);
  EXPECT_NEAR(start.m_dt, due->m_dtStart->m_dt - 15.0 / 1440, 1.0 / 1440);
  // The record holds the alarm's time where a synchronization reads it to
  // arm the alarm again; a passed alarm holds none.
  ASSERT_TRUE(due->GetPendingAlarm());
  EXPECT_NEAR(due->GetPendingAlarm()->m_dt, start.m_dt, 1.0 / 86400);
  EXPECT_FALSE(past->GetPendingAlarm());
}

TEST_F(ItemOperationsTest, TheAddressEntryShowsAPlaceholderThatAnInsertionReplaces) {
  Seed({});
  ASSERT_TRUE(Start());
  pump();
  platform::SetDialogAnswerHook(IDD_ADDRESS_ENTRY, [&](ResourceDialog& dialog, int) {
    auto& entry = dynamic_cast<CAddressEntryDlg&>(dialog);
    EXPECT_EQ(textOf(dialog, 1034), kEnterTextPlaceholder);
    entry.InsertFragment(u".com");  // what ".com" of the menu inserts
    EXPECT_EQ(textOf(dialog, 1034), u".com");
    type(dialog, 1034, u"ann@example.org; bob@example.org");
    dialog.grab().save(QString::fromStdString(PictureFolder() + "/dialog145-address-entry.png"));
    dialog.PressButton(platform::IDOK);
  });
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    dynamic_cast<CComposeDlg&>(form).OnCommand(1001);  // the To label
    EXPECT_EQ(textOf(form, 1002), u"ann@example.org; bob@example.org");
    m_answers = {platform::IDYES};
    form.PressButton(platform::IDCANCEL);
  });
  ASSERT_TRUE(frame()->OnCommand(ID_NEW_MAIL));
}

}  // namespace

namespace {

// What a person does after reading an item: the row is the one the form
// was opened from, never reloaded in between. Every later command acts on
// what the form stored, and the read bits the form set stay.
TEST_F(ItemOperationsTest, CommandsAfterReadingActOnWhatTheFormStored) {
  struct Case {
    const char16_t* subject;
    DWORD kind;
    bool bDone;             // Done, or the form's Cancel
    platform::UINT then;    // the next command on the same row
    DWORD wantedStatus;     // bits the record must hold afterwards
    DWORD wantedAction;
  } cases[] = {
      {u"read, then deleted", ITEM_KIND_MAIL, true, ID_ITEM_DELETE, ITEM_STATUS_DELETED, ITEM_ACTION_DELETE_EVERYWHERE},
      {u"read, then private", ITEM_KIND_MAIL, true, ID_ITEM_PRIVATE, ITEM_STATUS_PRIVATE, ITEM_ACTION_NONE},
      {u"cancelled, then private", ITEM_KIND_MAIL, false, ID_ITEM_PRIVATE, ITEM_STATUS_PRIVATE, ITEM_ACTION_NONE},
      {u"read, then completed", ITEM_KIND_TASK, true, ID_ITEM_COMPLETED, ITEM_STATUS_COMPLETED, ITEM_ACTION_NONE},
      {u"cancelled, then accepted", ITEM_KIND_TASK, false, ID_ITEM_ACCEPT, ITEM_STATUS_ACCEPTED, ITEM_ACTION_NONE},
  };
  std::vector<struct Seed> seeds;
  for (const Case& c : cases) seeds.push_back({c.kind, ITEM_BOX_RECEIVED, 0, c.subject});
  Seed(seeds);
  ASSERT_TRUE(Start());
  showAll();
  platform::SetDialogAnswerHook(IDD_DELETE_OPTIONS, [](ResourceDialog& dialog, int) {
    dialog.GetDlgItem(1041)->findChildren<QRadioButton*>().at(0)->setChecked(true);
    dialog.PressButton(platform::IDOK);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.subject));
    focus(c.subject);
    const int row = rowOf(c.subject);
    readFocused(c.bDone);
    // The row shows the item read (in the normal font, not bold).
    ASSERT_EQ(rowOf(c.subject), row);
    EXPECT_EQ(list()->ReadRowItem(*list()->GetRow(row))->m_dwStatus & 0x12u, 0x12u);
    ASSERT_TRUE(give(c.then));
    auto stored = item(c.subject);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->m_dwStatus & (c.wantedStatus | 0x12u), c.wantedStatus | 0x12u);
    EXPECT_EQ(stored->m_dwAction, c.wantedAction);
  }
  // Nothing else was written over: one record per item.
  EXPECT_EQ(items().size(), std::size(cases));
}

// The calendar views take the same path: an item edited or read through
// the agenda's row or the day's block is what the next command acts on.
TEST_F(ItemOperationsTest, CalendarRowsAndBlocksHoldTheStoredItem) {
  // Both accepted: the calendar's default filter shows accepted items.
  Seed({{ITEM_KIND_TASK, ITEM_BOX_POSTED, ITEM_STATUS_POSTED | ITEM_STATUS_ACCEPTED | 0x12u, u"Posted task"},
        {ITEM_KIND_APPOINTMENT, ITEM_BOX_RECEIVED, ITEM_STATUS_ACCEPTED, u"Invitation", 0}});
  ASSERT_TRUE(Start(u"/a-0"));
  pump();
  auto* agenda = dynamic_cast<CAgendaView*>(frame()->GetCurrentView());
  ASSERT_NE(agenda, nullptr);
  CItemListCtrl& rows = *agenda->GetList();
  ASSERT_TRUE(FocusSubject(rows, u"Posted task"));
  platform::SetDialogAnswerHook(IDD_COMPOSE, [](ResourceDialog& form, int) {
    type(form, 1011, u"Posted task, renamed");
    EXPECT_TRUE(platform::DialogMenuBar(&form)->GiveCommand(4050));  // Save
  });
  ASSERT_TRUE(give(ID_ITEM_OPEN));
  // The row shows the new subject, and Completed acts on the stored task.
  const int row = RowOfSubject(rows, u"Posted task, renamed");
  ASSERT_GE(row, 0);
  EXPECT_EQ(QString::fromStdU16String(rows.GetRow(row)->m_strText), QStringLiteral("Posted task, renamed"));
  rows.SelectRow(row);
  ASSERT_TRUE(give(ID_ITEM_COMPLETED));
  ASSERT_TRUE(item(u"Posted task, renamed"));
  EXPECT_NE(item(u"Posted task, renamed")->m_dwStatus & ITEM_STATUS_COMPLETED, 0u);

  // The day view: the invitation's block, read with Done, then deleted.
  ASSERT_TRUE(give(ID_VIEW_DAY));
  auto* day = dynamic_cast<CDayView*>(frame()->GetCurrentView());
  ASSERT_NE(day, nullptr);
  CCalendarDayCtrl* grid = day->GetDayCtrl();
  const CalendarBlock* block = nullptr;
  for (const auto& each : grid->GetBlocks()) {
    if (each->item->m_strSubject == u"Invitation") block = each.get();
  }
  ASSERT_NE(block, nullptr);
  grid->verticalScrollBar()->setValue(block->blockRect.top());
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, block->blockRect.center() - QPoint(0, grid->ScrollTop()));
  ASSERT_EQ(grid->GetSelectedBlock(), block);
  readFocused(true);
  platform::SetDialogAnswerHook(IDD_DELETE_OPTIONS, [](ResourceDialog& dialog, int) {
    dialog.GetDlgItem(1041)->findChildren<QRadioButton*>().at(0)->setChecked(true);
    dialog.PressButton(platform::IDOK);
  });
  ASSERT_NE(grid->GetSelectedBlock(), nullptr);
  ASSERT_TRUE(give(ID_ITEM_DELETE));
  auto invitation = item(u"Invitation");
  ASSERT_TRUE(invitation);
  EXPECT_EQ(invitation->m_dwStatus & (ITEM_STATUS_DELETED | 0x12u), ITEM_STATUS_DELETED | 0x12u);
  EXPECT_EQ(invitation->m_dwAction, ITEM_ACTION_DELETE_EVERYWHERE);
  EXPECT_EQ(items().size(), 2u);
}

}  // namespace

namespace {

// A task saved from the form is listed at once by the calendar views that
// list tasks (the agenda of its day), as notes and appointments are.
TEST_F(ItemOperationsTest, ANewTaskIsListedAtOnceInTheAgenda) {
  Seed({});
  for (const char16_t* line : {u"/task", u"/a-0"}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(line));
    ASSERT_TRUE(Start(line));
    pump();
    auto* agenda = dynamic_cast<CAgendaView*>(frame()->GetCurrentView());
    ASSERT_NE(agenda, nullptr);
    const std::u16string subject = u"Task from " + std::u16string(line);
    platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
      type(form, 1011, subject.c_str());
      EXPECT_TRUE(platform::DialogMenuBar(&form)->GiveCommand(4050));  // Save
    });
    ASSERT_TRUE(give(ID_NEW_POSTED_TASK));
    EXPECT_GE(RowOfSubject(*agenda->GetList(), subject), 0);
  }
}

TEST(ComposeTimeTextTest, TwelveHourTimesAroundMidnightParse) {
  struct Case {
    const char16_t* text;
    bool parses;
    int hour, minute;
  } cases[] = {
      {u"0:30 AM", true, 0, 30},   {u"12:30 AM", true, 0, 30}, {u"12:00 PM", true, 12, 0}, {u"0:15 PM", true, 12, 15},
      {u"11:45 PM", true, 23, 45}, {u"1:05 am", true, 1, 5},   {u"00:30", true, 0, 30},    {u"23:59", true, 23, 59},
      {u"13:00 PM", false, 0, 0},  {u"24:00", false, 0, 0},    {u"9:60", false, 0, 0},     {u"noon", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.text));
    int hour = -1;
    int minute = -1;
    EXPECT_EQ(ParseTimeText(c.text, hour, minute), c.parses);
    if (c.parses) {
      EXPECT_EQ(hour, c.hour);
      EXPECT_EQ(minute, c.minute);
    }
  }
}

// An end before the start is never stored: an end time earlier than the
// start on the same day becomes the start + 1 hour, on the next day when
// that passes midnight; an end date before the start date becomes the start
// date. Saved at once with the form's Save, the time lists never having
// lost the focus.
TEST_F(ItemOperationsTest, AnAppointmentNeverEndsBeforeItStarts) {
  Seed({});
  ASSERT_TRUE(Start());
  pump();
  struct Case {
    const char16_t* subject;
    const char* start;
    const char* end;
    int endDays;  // the end date the person leaves: days after the start date
    COleDateTime storedStart, storedEnd;
    const char* endShown;
  } cases[] = {
      {u"Late shift", "11:00 PM", "0:30 AM", 0, COleDateTime(2031, 5, 6, 23, 0, 0), COleDateTime(2031, 5, 7, 0, 0, 0),
       "0:00 AM"},
      {u"Night watch", "11:30 PM", "11:00 PM", 0, COleDateTime(2031, 5, 6, 23, 30, 0),
       COleDateTime(2031, 5, 7, 0, 30, 0), "0:30 AM"},
      {u"Morning", "10:00 AM", "9:00 AM", 0, COleDateTime(2031, 5, 6, 10, 0, 0), COleDateTime(2031, 5, 6, 11, 0, 0),
       "11:00 AM"},
      {u"Back to front", "9:00 AM", "10:00 AM", -3, COleDateTime(2031, 5, 6, 9, 0, 0),
       COleDateTime(2031, 5, 6, 10, 0, 0), "10:00 AM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.subject));
    QString endShown;
    QDate endDateShown;
    platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
      form.GetDlgItemAs<QDateEdit>(1017)->setDate(QDate(2031, 5, 6));
      form.GetDlgItemAs<QDateEdit>(1019)->setDate(QDate(2031, 5, 6).addDays(c.endDays));
      form.GetDlgItemAs<QComboBox>(1037)->setEditText(QString::fromLatin1(c.start));
      form.GetDlgItemAs<QComboBox>(1036)->setEditText(QString::fromLatin1(c.end));
      type(form, 1011, c.subject);
      EXPECT_TRUE(platform::DialogMenuBar(&form)->GiveCommand(4050));
      endShown = form.GetDlgItemAs<QComboBox>(1036)->currentText();
      endDateShown = form.GetDlgItemAs<QDateEdit>(1019)->date();
    });
    ASSERT_TRUE(give(ID_NEW_POSTED_APPOINTMENT));
    auto stored = item(c.subject);
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->m_dtStart && stored->m_dtEnd);
    EXPECT_EQ(*stored->m_dtStart, c.storedStart);
    EXPECT_EQ(*stored->m_dtEnd, c.storedEnd);
    // The form showed what it stored.
    EXPECT_EQ(endShown, QString::fromLatin1(c.endShown));
    EXPECT_EQ(endDateShown, QDate(c.storedEnd.GetYear(), c.storedEnd.GetMonth(), c.storedEnd.GetDay()));
  }
}

// The form's time lists offer half past midnight as the formatter writes it
// on a 12-hour clock; chosen there it is stored as 00:30, at the start and
// at the end of an appointment that runs past midnight.
TEST_F(ItemOperationsTest, HalfPastMidnightFromTheTimeListIsStored) {
  Seed({});
  ASSERT_TRUE(Start());
  pump();
  struct Case {
    const char16_t* subject;
    int startIndex, endIndex;  // entries of the lists: 30 minutes each from 00:00
    int endDays;               // the end date after the start date
    int startHour, startMinute, endHour, endMinute;
  } cases[] = {
      {u"Night shift", 46, 1, 1, 23, 0, 0, 30},
      {u"Early start", 1, 4, 0, 0, 30, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.subject));
    platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
      auto& compose = dynamic_cast<CComposeDlg&>(form);
      auto* start = form.GetDlgItemAs<QComboBox>(1037);
      auto* end = form.GetDlgItemAs<QComboBox>(1036);
      ASSERT_EQ(start->count(), 48);
      EXPECT_EQ(start->itemText(1), QStringLiteral("0:30 AM"));
      compose.OnCommand(1016);  // the header opened: the end row
      form.GetDlgItemAs<QDateEdit>(1017)->setDate(QDate(2031, 5, 6));
      compose.CheckStartDate();
      form.GetDlgItemAs<QDateEdit>(1019)->setDate(QDate(2031, 5, 6 + c.endDays));
      compose.CheckEndDate();
      start->setCurrentIndex(c.startIndex);
      end->setCurrentIndex(c.endIndex);
      compose.CheckEndTime();  // as when the list loses the focus
      type(form, 1011, c.subject);
      EXPECT_TRUE(platform::DialogMenuBar(&form)->GiveCommand(4050));
    });
    ASSERT_TRUE(give(ID_NEW_POSTED_APPOINTMENT));
    auto stored = item(c.subject);
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->m_dtStart && stored->m_dtEnd);
    EXPECT_EQ(*stored->m_dtStart, COleDateTime(2031, 5, 6, c.startHour, c.startMinute, 0));
    EXPECT_EQ(*stored->m_dtEnd, COleDateTime(2031, 5, 6 + c.endDays, c.endHour, c.endMinute, 0));
  }
}

}  // namespace


namespace {

// A person writing a mail: Options > Item Options sets its priority and
// privacy (its folder named), Cancel there changes nothing; Edit > Quick
// Text puts a text into the subject (its placeholder gone) and at the caret
// of the message, and is offered only there.
TEST_F(ItemOperationsTest, ItemOptionsAndQuickTextsInTheComposeForm) {
  Seed({});
  ASSERT_TRUE(Start());
  pump();
  int optionsShown = 0;
  platform::SetDialogAnswerHook(IDD_ITEM_OPTIONS, [&](ResourceDialog& dialog, int) {
    ++optionsShown;
    EXPECT_EQ(dialog.GetDlgItemAs<QLabel>(1012)->text(), QStringLiteral("Mailbox"));
    auto* priority = dialog.GetDlgItemAs<QComboBox>(1028);
    EXPECT_EQ(priority->currentIndex(), 1);  // Standard, the default
    priority->setCurrentIndex(2);             // High
    dialog.GetDlgItemAs<QCheckBox>(1029)->setChecked(true);
    if (optionsShown == 1) dialog.grab().save(QString::fromStdString(PictureFolder() + "/dialog144-item-options.png"));
    dialog.PressButton(optionsShown == 1 ? platform::IDCANCEL : platform::IDOK);
  });
  std::vector<std::u16string> chosen = {u"Regards,", u"Thank you,"};
  platform::SetDialogAnswerHook(IDD_QUICK_TEXT, [&](ResourceDialog& dialog, int) {
    auto* list = dialog.GetDlgItemAs<QListWidget>(1013);
    const QString wanted = QString::fromStdU16String(chosen.front());
    chosen.erase(chosen.begin());
    for (int i = 0; i < list->count(); ++i) {
      if (list->item(i)->text() == wanted) list->setCurrentRow(i);
    }
    dialog.PressButton(platform::IDOK);
  });
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    platform::MenuBar* bar = platform::DialogMenuBar(&form);
    QApplication::setActiveWindow(&form);
    EXPECT_TRUE(bar->GiveCommand(ID_ITEM_PROPERTIES));  // cancelled: nothing changes
    EXPECT_TRUE(bar->GiveCommand(ID_ITEM_PROPERTIES));
    type(form, 1002, u"bob@example.org");
    // Not in the To field.
    form.GetDlgItem(1002)->setFocus();
    EXPECT_FALSE(bar->GiveCommand(ID_QUICK_TEXT));
    form.GetDlgItem(1011)->setFocus();
    EXPECT_EQ(textOf(form, 1011), kFieldPlaceholder);
    EXPECT_TRUE(bar->GiveCommand(ID_QUICK_TEXT));
    EXPECT_EQ(textOf(form, 1011), u"Regards,");
    auto* message = form.GetDlgItemAs<QPlainTextEdit>(1012);
    // The form active again after the quick texts' dialog.
    form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    message->setFocus();
    QTest::keyClicks(message, QStringLiteral("Hello, "));
    EXPECT_TRUE(bar->GiveCommand(ID_QUICK_TEXT));
    EXPECT_EQ(textOf(form, 1012), u"Hello, Thank you,");
    EXPECT_TRUE(bar->GiveCommand(4050));  // Send; the question is answered Yes
  });
  ASSERT_TRUE(give(ID_NEW_MAIL));
  EXPECT_EQ(optionsShown, 2);
  EXPECT_TRUE(chosen.empty());
  auto mail = item(u"Regards,");
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->m_strMessage, u"Hello, Thank you,");
  EXPECT_EQ(mail->m_dwPriority, 3u);
  EXPECT_NE(mail->m_dwStatus & ITEM_STATUS_PRIVATE, 0u);
}

// A person filling the To line in the address entry (a tap on the compose
// form's "To:"): the Insert menu's fragments replace the placeholder and
// follow the caret, Contacts appends a picked address after "; ", Quick
// Text inserts a text, the Edit menu's commands act on the line, and OK
// gives the line to the form.
TEST_F(ItemOperationsTest, TheAddressEntrysCommandsBuildTheToLine) {
  Seed({});
  AddHandheldContacts({{u"Lee", u"Ann", u"ann@example.org"}});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Start());
  pump();
  platform::SetDialogAnswerHook(IDD_CONTACT_PICKER, [](ResourceDialog& dialog, int) {
    dialog.GetDlgItemAs<QListWidget>(1045)->setCurrentRow(0);
    dialog.PressButton(platform::IDOK);
  });
  platform::SetDialogAnswerHook(IDD_QUICK_TEXT, [](ResourceDialog& dialog, int) {
    dialog.GetDlgItemAs<QListWidget>(1013)->setCurrentRow(1);  // "Regards,"
    dialog.PressButton(platform::IDOK);
  });
  bool entered = false;
  platform::SetDialogAnswerHook(IDD_ADDRESS_ENTRY, [&](ResourceDialog& dialog, int) {
    entered = true;
    platform::MenuBar* bar = platform::DialogMenuBar(&dialog);
    auto* line = dialog.GetDlgItemAs<QPlainTextEdit>(1034);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(dialog.GetDlgItemAs<QLabel>(1031)->text(), QStringLiteral("To:"));
    EXPECT_EQ(textOf(dialog, 1034), kEnterTextPlaceholder);
    QApplication::setActiveWindow(&dialog);
    // The insertions need the line to have the focus.
    dialog.GetDlgItem(1050)->setFocus();
    EXPECT_FALSE(bar->GiveCommand(4053));
    line->setFocus();
    QTest::keyClicks(line, QStringLiteral("bob"));
    EXPECT_EQ(textOf(dialog, 1034), u"bob");  // the typed letter replaced the placeholder
    const struct {
      platform::UINT command;
      const char16_t* text;
    } steps[] = {{4052, u"bob@"},
                 {4053, u"bob@.com"},
                 {4054, u"bob@.com.net"},
                 {4055, u"bob@.com.net.org"},
                 {4056, u"bob@.com.net.org.edu"},
                 {4057, u"bob@.com.net.org.edu.gov"}};
    for (const auto& step : steps) {
      EXPECT_TRUE(bar->GiveCommand(step.command)) << step.command;
      EXPECT_EQ(textOf(dialog, 1034), step.text) << step.command;
    }
    // Edit: select all and clear, undo brings it back.
    EXPECT_TRUE(bar->GiveCommand(4020));
    EXPECT_TRUE(bar->GiveCommand(4074));
    EXPECT_EQ(textOf(dialog, 1034), u"");
    EXPECT_TRUE(bar->GiveCommand(4075));
    EXPECT_EQ(textOf(dialog, 1034), u"bob@.com.net.org.edu.gov");
    // Cut and paste it back; Remove Selection leaves nothing selected (and
    // is offered no more); Copy needs a selection.
    EXPECT_TRUE(bar->GiveCommand(4020));
    EXPECT_TRUE(bar->GiveCommand(4076));
    EXPECT_EQ(textOf(dialog, 1034), u"");
    EXPECT_TRUE(bar->GiveCommand(4077));
    EXPECT_EQ(textOf(dialog, 1034), u"bob@.com.net.org.edu.gov");
    EXPECT_TRUE(bar->GiveCommand(4020));
    EXPECT_TRUE(bar->GiveCommand(4073));
    EXPECT_TRUE(bar->GiveCommand(4021));
    EXPECT_FALSE(line->textCursor().hasSelection());
    EXPECT_FALSE(bar->GiveCommand(4021));
    EXPECT_FALSE(bar->GiveCommand(4073));
    EXPECT_TRUE(bar->GiveCommand(4020));
    QTest::keyClicks(line, QStringLiteral("bob@example"));
    EXPECT_TRUE(bar->GiveCommand(4055));
    EXPECT_TRUE(bar->GiveCommand(4051));
    EXPECT_EQ(textOf(dialog, 1034), u"bob@example.org;");
    // Contacts: the picked address after "; ".
    EXPECT_TRUE(bar->GiveCommand(1050));
    EXPECT_EQ(textOf(dialog, 1034), u"bob@example.org;; ann@example.org");
    // Quick Text at the caret (the end).
    line->setFocus();
    line->moveCursor(QTextCursor::End);
    QTest::keyClicks(line, QStringLiteral(" "));
    EXPECT_TRUE(bar->GiveCommand(ID_QUICK_TEXT));
    EXPECT_EQ(textOf(dialog, 1034), u"bob@example.org;; ann@example.org Regards,");
    dialog.grab().save(QString::fromStdString(PictureFolder() + "/dialog145-address-entry-commands.png"));
    EXPECT_TRUE(bar->GiveCommand(1018));  // OK
  });
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    auto* to = form.GetDlgItemAs<QLabel>(1001);
    ASSERT_NE(to, nullptr);
    QTest::mouseClick(to, Qt::LeftButton);  // the "To:" label
    EXPECT_EQ(textOf(form, 1002), u"bob@example.org;; ann@example.org Regards,");
    m_answers = {platform::IDYES};
    form.PressButton(platform::IDCANCEL);
  });
  ASSERT_TRUE(give(ID_NEW_MAIL));
  EXPECT_TRUE(entered);
}

// A tap on a header label of the read form shows the whole line, read-only,
// in the address entry: its label and text, no insertions, typing changes
// nothing, and Done closes it.
TEST_F(ItemOperationsTest, TheReadFormsLabelsShowTheWholeHeaderLine) {
  Seed({});
  // A mail to more recipients than the To field shows.
  MakeDatabase([](CMailboxDatabase& database) {
    CItemRecord item(database.GetSettings(), ITEM_KIND_MAIL, 0);
    item.m_dwBoxType = ITEM_BOX_RECEIVED;
    item.m_strFolderKey = u"ZV2";
    item.m_strItemId = u"4A1.Minutes";
    item.m_strSubject = u"Minutes of the meeting of the planning committee, with the figures";
    item.m_strSenderName = u"Bob Smith";
    item.m_strMessage = u"The minutes.";
    item.m_dtCreated = COleDateTime::GetCurrentTime();
    for (const char16_t* address : {u"ada@example.org", u"bartholomew.richardson@example.org", u"carl@example.org"}) {
      ASSERT_EQ(item.AddRecipientText(u"", address), 0);
    }
    ASSERT_EQ(database.GetMessageStore()->Append(&item, 1), 0);
  });
  ASSERT_TRUE(Start());
  showAll();
  focus(u"Minutes of the meeting of the planning committee, with the figures");
  std::vector<std::pair<std::u16string, std::u16string>> shown;
  platform::SetDialogAnswerHook(IDD_ADDRESS_ENTRY, [&](ResourceDialog& dialog, int) {
    platform::MenuBar* bar = platform::DialogMenuBar(&dialog);
    QCoreApplication::processEvents();  // laid out as a person sees it
    shown.emplace_back(dialog.GetDlgItemAs<QLabel>(1031)->text().toStdU16String(), textOf(dialog, 1034));
    EXPECT_FALSE(dialog.GetDlgItem(1050)->isVisible());  // no contacts lookup
    EXPECT_FALSE(bar->GiveCommand(4053));                 // no insertions
    auto* line = dialog.GetDlgItemAs<QPlainTextEdit>(1034);
    QApplication::setActiveWindow(&dialog);
    line->setFocus();
    QTest::keyClicks(line, QStringLiteral("xyz"));
    EXPECT_EQ(textOf(dialog, 1034), shown.back().second);
    EXPECT_TRUE(bar->GiveCommand(4020));  // Select All, for a copy
    EXPECT_TRUE(line->textCursor().hasSelection());
    if (shown.size() == 1) dialog.grab().save(QString::fromStdString(PictureFolder() + "/dialog145-header-line.png"));
    EXPECT_TRUE(bar->GiveCommand(1018));  // Done
  });
  platform::SetDialogAnswerHook(IDD_READ_ITEM, [&](ResourceDialog& form, int) {
    for (int label : {1001, 1010, 1003}) {
      QTest::mouseClick(form.GetDlgItemAs<QLabel>(label), Qt::LeftButton);
    }
    form.PressButton(platform::IDCANCEL);
  });
  ASSERT_TRUE(give(ID_ITEM_OPEN));
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].first, u"To:");
  EXPECT_EQ(shown[0].second,
            u"ada@example.org; bartholomew.richardson@example.org; carl@example.org");
  EXPECT_EQ(shown[1].first, u"Subject:");
  EXPECT_EQ(shown[1].second, u"Minutes of the meeting of the planning committee, with the figures");
  EXPECT_EQ(shown[2].first, u"From:");
  EXPECT_EQ(shown[2].second, u"Bob Smith");
}

// Each text of the forms holds what its record holds. A note's subject of
// 40,000 characters (a record holds 65,535) keeps every one when the person
// replaces one of them in the form, and the read form shows a subject as
// long whole. A text longer than a record holds, a decline comment as long,
// and an address longer than a recipient list holds are refused when the
// person confirms: the form says by how much and stays, and what they then
// shorten is saved.
TEST_F(ItemOperationsTest, EachFieldHoldsWhatItsRecordHolds) {
  std::u16string letters;
  for (int i = 0; i < 40000; ++i) letters += static_cast<char16_t>(u'a' + i % 26);
  const std::u16string noteSubject = u"Note " + letters;
  const std::u16string mailSubject = u"Mail " + letters;
  Seed({{ITEM_KIND_NOTE, ITEM_BOX_POSTED, ITEM_STATUS_POSTED, noteSubject.c_str()},
        {ITEM_KIND_MAIL, ITEM_BOX_RECEIVED, 0, mailSubject.c_str()},
        {ITEM_KIND_APPOINTMENT, ITEM_BOX_RECEIVED, 0, u"Invitation", 2}});
  ASSERT_TRUE(Start());
  showAll();

  // One character of the long subject replaced, as a person selects it and
  // types over it.
  focus(noteSubject);
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    auto* subject = form.GetDlgItemAs<QLineEdit>(1011);
    EXPECT_EQ(subject->text().size(), static_cast<int>(noteSubject.size()));
    subject->setFocus();
    subject->setCursorPosition(30000);
    QTest::keyClick(subject, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClicks(subject, "X");
    form.PressButton(platform::IDOK);
  });
  ASSERT_TRUE(give(ID_ITEM_OPEN));
  std::u16string edited = noteSubject;
  edited[30000] = u'X';
  EXPECT_TRUE(item(edited)) << "the subject lost characters";

  // The read form's subject, whole.
  focus(mailSubject);
  platform::SetDialogAnswerHook(IDD_READ_ITEM, [&](ResourceDialog& form, int) {
    const std::u16string shown = form.GetDlgItemAs<QLineEdit>(1011)->text().toStdU16String();
    EXPECT_EQ(shown.size(), mailSubject.size());
    EXPECT_TRUE(shown == mailSubject);
    form.PressButton(platform::IDCANCEL);
  });
  ASSERT_TRUE(give(ID_ITEM_OPEN));

  // Too long for a record: refused with the message, then saved shortened.
  const auto refusedThenSaved = [&](const std::function<void(ResourceDialog&)>& tooLong,
                                    const std::function<void(ResourceDialog&)>& shortened, const std::string& said) {
    return [=, this](ResourceDialog& form, int) {
      m_shown.clear();
      tooLong(form);
      form.PressButton(platform::IDOK);
      ASSERT_TRUE(form.isVisible()) << said;
      ASSERT_EQ(m_shown.size(), 1u) << said;
      EXPECT_EQ(m_shown[0], said);
      shortened(form);
      form.PressButton(platform::IDOK);
      EXPECT_FALSE(form.isVisible());
    };
  };
  const std::u16string tooLongText(70000, u't');
  platform::SetDialogAnswerHook(
      IDD_COMPOSE,
      refusedThenSaved(
          [&](ResourceDialog& form) {
            type(form, 1011, u"Pasted text");
            type(form, 1012, tooLongText.c_str());
          },
          [](ResourceDialog& form) { type(form, 1012, std::u16string(65535, u't').c_str()); },
          "This text has 70000 characters, and an item holds at most 65535 here: shorten it by 4465 characters."));
  ASSERT_TRUE(frame()->OnCommand(ID_NEW_POSTED_NOTE));
  ASSERT_TRUE(item(u"Pasted text"));
  EXPECT_EQ(item(u"Pasted text")->m_strMessage.size(), 65535u);

  const std::u16string farAway = std::u16string(300, u'f') + u"@example.org";
  platform::SetDialogAnswerHook(
      IDD_COMPOSE,
      refusedThenSaved(
          [&](ResourceDialog& form) {
            type(form, 1002, (u"bob@example.org; " + farAway).c_str());
            type(form, 1011, u"To everyone");
          },
          [](ResourceDialog& form) { type(form, 1002, u"bob@example.org; far@example.org"); },
          "A name or address can have at most 255 characters; this one has 312: ffffffffffffffffffffffffffffffffffffffff..."));
  ASSERT_TRUE(frame()->OnCommand(ID_NEW_MAIL));
  ASSERT_TRUE(item(u"To everyone"));
  EXPECT_EQ(item(u"To everyone")->m_recipients.GetCount(), 2);

  focus(u"Invitation");
  platform::SetDialogAnswerHook(
      IDD_ACCEPT_DECLINE,
      refusedThenSaved([&](ResourceDialog& form) { type(form, 1037, tooLongText.c_str()); },
                       [](ResourceDialog& form) { type(form, 1037, u"Sorry, I am away."); },
                       "This text has 70000 characters, and an item holds at most 65535 here: shorten it by 4465 characters."));
  ASSERT_TRUE(give(ID_ITEM_DECLINE_COMMENT));
  ASSERT_TRUE(item(u"Invitation"));
  EXPECT_EQ(item(u"Invitation")->m_strComment, u"Sorry, I am away.");
}

}  // namespace
