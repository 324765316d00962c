// The client's windows, menus and boxes on the handheld's 240 x 320 screen,
// with a mailbox of real items: every one opened as a person opens it lies
// on the screen, the dialogs keep their controls above the raised input
// panel, and a picture of the screen (GrabHandheldScreen) of each goes to
// $KV_PNG_DIR for a person to look at.

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QStyle>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "list_rows.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/user_store.h"
#include "pdaclient/address_dialogs.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/compose_form.h"
#include "pdaclient/confirm_dialogs.h"
#include "pdaclient/day_view.h"
#include "pdaclient/filter_dialogs.h"
#include "pdaclient/item_list_ctrl.h"
#include "pdaclient/main_frame.h"
#include "pdaclient/message_list_view.h"
#include "pdaclient/read_form.h"
#include "pdaclient/settings_dialogs.h"
#include "pdaclient/startup_dialogs.h"
#include "pdaclient/text_choice_dialogs.h"
#include "pdashell/input_panel.h"
#include "pdashell/menu_bar.h"
#include "pdashell/screen.h"
#include "pdashell/screen_box.h"
#include "pdashell/screen_keeper.h"
#include "pdashell/shell_dialog.h"
#include "platform/messagebox.h"
#include "platform/pim_contacts.h"
#include "platform/text.h"

namespace {

using platform::COleDateTime;
using platform::DWORD;
using platform::ResourceDialog;

class ScreenFitTest : public ClientTest {
 protected:
  // Jane's mailbox: mail from people with long names, an invitation, her
  // sent mail, and her identity with a long address.
  void makeMailbox() {
    MakeDatabase([](CMailboxDatabase& database) {
      CDeviceUserRecord* settings = database.GetSettings();
      settings->SetText(u"Jane Doe", USER_TEXT_DISPLAY_NAME);
      settings->SetText(u"jane.doe@kestrovane-demo.example.com", USER_TEXT_DISPLAY_NAME + 1);
      settings->m_bChanged = true;
      ASSERT_EQ(database.GetUserStore()->CreateDefaultFolders(), 0);
      ASSERT_EQ(database.GetUserStore()->LoadOrCreateIdentityList(u"Jane Doe", u"jane.doe@kestrovane-demo.example.com"),
                0);
      ASSERT_EQ(database.GetUserStore()->WriteIdentityList(), 0);
      const COleDateTime now = COleDateTime::GetCurrentTime();
      struct Item {
        DWORD kind, box;
        const char16_t* subject;
        const char16_t* sender;
      } items[] = {
          {ITEM_KIND_MAIL, ITEM_BOX_RECEIVED, u"Quarterly figures for the board meeting", u"Bartholomew Richardson"},
          {ITEM_KIND_APPOINTMENT, ITEM_BOX_RECEIVED, u"Design review of the new office", u"Bob Smith"},
          {ITEM_KIND_MAIL, ITEM_BOX_SENT, u"Minutes of Tuesday's meeting", u"Jane Doe"},
          {ITEM_KIND_MAIL, ITEM_BOX_RECEIVED, u"Lunch on Friday?", u"Ann Lee"},
          {ITEM_KIND_MAIL, ITEM_BOX_RECEIVED, u"Old newsletter", u"Kestrovane Newsletter Team"},
          {ITEM_KIND_TASK, ITEM_BOX_RECEIVED, u"Draft the budget", u"Bob Smith"},
      };
      int n = 0;
      for (const Item& i : items) {
        CItemRecord item(settings, i.kind, 0);
        item.m_dwBoxType = i.box;
        item.m_strFolderKey = u"ZV2";
        item.m_strItemId = u"4A1.DemoOffice.DemoDomain.DemoPO." + platform::Utf8ToUtf16(std::to_string(++n));
        item.m_strSubject = i.subject;
        item.m_strSenderName = i.sender;
        item.m_strMessage = u"About: " + std::u16string(i.subject);
        item.AddRecipientText(u"Jane Doe", u"jane.doe@kestrovane-demo.example.com");
        item.m_dtCreated = now;
        if (i.kind == ITEM_KIND_APPOINTMENT) {
          COleDateTime start = now;
          start.m_dt += 2;
          item.m_dtStart = start;
          start.m_dt += 1.0 / 24;
          item.m_dtEnd = start;
          item.m_strPlace = u"Room 4";
        }
        ASSERT_EQ(database.GetMessageStore()->Append(&item, 1), 0);
      }
    });
  }
  void SetUp() override {
    ClientTest::SetUp();
    if (HasFatalFailure()) return;
    makeMailbox();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Start());
    pump();
    // Every item shows in the list.
    m_app->m_listFilter = ViewFilter{0, 0, 0};
    frame()->Refresh(0);
    pump();
  }
  void TearDown() override {
    platform::SipShowIM(platform::SIPF_OFF);
    ClientTest::TearDown();
  }

  CMainFrame* frame() const { return m_app->GetMainFrame(); }
  CItemListCtrl& list() const {
    return *dynamic_cast<CMessageListView*>(frame()->GetView(ID_VIEW_MESSAGE_LIST))->GetList();
  }
  platform::MenuBar& menuBar() const { return *frame()->GetWindow()->GetMenuBar(); }
  static void pump() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  }
  void picture(const std::string& name) const {
    platform::GrabHandheldScreen().save(QString::fromStdString(PictureFolder() + "/" + name + ".png"));
  }
  // For a test whose boxes or forms run loops of their own: a quit met by
  // an earlier test of this program (Qt ends every later loop at once until
  // the application's own loop runs again) is cleared first.
  static void clearEarlierQuit() {
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
  }
  // Starts watching for the screen's own box (a message box the client
  // shows, no hook answering it): the first one seen goes to `seen` and the
  // watch stops.
  void watchForBox(QTimer& watch, const std::function<void(platform::ScreenBox&)>& seen) {
    platform::SetMessageBoxHook(nullptr);
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&watch, seen] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* shown = dynamic_cast<platform::ScreenBox*>(widget);
        if (!shown || !shown->isVisible()) continue;
        watch.stop();
        seen(*shown);
        return;
      }
    });
  }
  // Whether a window lies on the screen; says where it lies when not.
  static void expectOnScreen(const QWidget* window, const char* what) {
    const QRect screen = platform::HandheldScreenRect();
    EXPECT_TRUE(screen.contains(window->geometry()))
        << what << " at " << window->x() << "," << window->y() << " " << window->width() << "x" << window->height();
  }
  static QRect globalRect(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }
  // A control of a dialog while the input panel is up (a field has the
  // focus): above the panel, or brought there by scrolling the work area as
  // a person drags its scroll bar.
  static void expectAbovePanel(ResourceDialog& dialog, QWidget* control, const char* what) {
    ASSERT_NE(control, nullptr) << what;
    ASSERT_TRUE(platform::InputPanelState::Instance().IsUp()) << what;
    QScrollArea* area = platform::DialogWorkArea(&dialog);
    ASSERT_NE(area, nullptr) << what;
    area->ensureWidgetVisible(control, 0, 0);
    QCoreApplication::processEvents();
    const int panelTop =
        globalRect(&dialog).top() + platform::kTitleStripHeight + platform::kWorkAreaHeight - platform::kInputPanelHeight;
    EXPECT_TRUE(control->isVisible()) << what;
    EXPECT_LE(globalRect(area).bottom(), panelTop) << what;
    EXPECT_LE(globalRect(control).bottom(), panelTop) << what;
    EXPECT_GE(globalRect(control).top(), globalRect(area).top()) << what;
    EXPECT_LE(globalRect(control).right(), globalRect(area).right()) << what;
  }
};

// The menu bar's Item menu (longer than the screen), the Tools > Filter
// sub-menu at the right edge and the rows' tap-and-hold menu at the foot of
// the list all stay on the screen.
TEST_F(ScreenFitTest, TheClientsMenusStayOnTheScreen) {
  // The frame is the active window (a menu closes when the program loses
  // the activation).
  frame()->GetWindow()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame()->GetWindow()));
  ASSERT_TRUE(FocusSubject(list(), u"Old newsletter"));
  QMenu* item = menuBar().OpenPopup(1);
  ASSERT_NE(item, nullptr);
  expectOnScreen(item, "the Item menu");
  EXPECT_EQ(item->geometry().bottom() + 1, globalRect(&menuBar()).top());
  picture("client-menu-item");
  while (platform::ScrollMenu(item, 1)) {
  }
  picture("client-menu-item-scrolled");
  item->close();

  QMenu* tools = menuBar().OpenPopup(2);
  ASSERT_NE(tools, nullptr);
  QAction* filter = nullptr;
  for (QAction* action : tools->actions()) {
    if (action->menu() && action->text() == QStringLiteral("Filter")) filter = action;
  }
  ASSERT_NE(filter, nullptr);
  ASSERT_TRUE(filter->isVisible());
  // The entry chosen (as a tap on it chooses it): its sub-menu opens.
  tools->setActiveAction(filter);
  const QPointer<QMenu> sub = filter->menu();
  ASSERT_TRUE(QTest::qWaitFor([&sub] { return !sub || sub->isVisible(); }, 3000));
  ASSERT_TRUE(sub);
  // Over the parent, it leaves the entry that opened it free.
  QRect entry = tools->actionGeometry(filter);
  entry.moveTopLeft(tools->mapToGlobal(entry.topLeft()));
  EXPECT_FALSE(sub->geometry().intersects(entry));
  expectOnScreen(tools, "the Tools menu");
  expectOnScreen(sub, "the Filter sub-menu");
  picture("client-menu-tools-filter");
  tools->close();

  // Tap-and-hold on the last row, at the list's right.
  const int last = list().GetRowCount() - 1;
  const QRect row = list().visualRect(list().model()->index(last, 0));
  auto* context = qobject_cast<QMenu*>(list().PopupItemMenu(QPoint(list().viewport()->width() - 10, row.center().y())));
  ASSERT_NE(context, nullptr);
  expectOnScreen(context, "the tap-and-hold menu");
  picture("client-menu-tap-and-hold");
  context->close();
}

// The boxes the client asks with are the screen's own: within its width.
TEST_F(ScreenFitTest, TheClientsBoxesAreAsWideAsTheScreen) {
  clearEarlierQuit();
  QRect box;
  size_t buttons = 0;
  // Looks for the screen's box until it shows, takes its picture and
  // answers with its last button.
  QTimer watch;
  std::string name;
  watchForBox(watch, [&](platform::ScreenBox& shown) {
    box = shown.geometry();
    buttons = shown.Buttons().size();
    picture(name);
    shown.Buttons().back()->click();
  });
  name = "client-box-send";
  watch.start();  // No: the form stays
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int call) {
    if (call == 0) {
      form.GetDlgItemAs<QLineEdit>(1002)->setText(QStringLiteral("bartholomew.richardson@example.org"));
      form.GetDlgItemAs<QLineEdit>(1011)->setText(QStringLiteral("The figures"));
      platform::DialogMenuBar(&form)->GiveCommand(4050);  // Send: the box asks
      return;
    }
    // The entries are thrown away.
    platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return static_cast<int>(platform::IDYES); });
    form.PressButton(platform::IDCANCEL);
  });
  ASSERT_TRUE(menuBar().GiveCommand(ID_NEW_MAIL));
  ASSERT_FALSE(box.isEmpty());
  EXPECT_TRUE(platform::HandheldScreenRect().contains(box));
  EXPECT_EQ(buttons, 2u);

  // Tools > Contacts on a handheld without the contacts program: its box,
  // the program's path wrapped within the screen.
  platform::SetMessageBoxHook(nullptr);
  box = QRect();
  name = "client-box-contacts-missing";
  watch.start();
  ASSERT_TRUE(menuBar().GiveCommand(ID_OPEN_CONTACTS));
  ASSERT_FALSE(box.isEmpty());
  EXPECT_TRUE(platform::HandheldScreenRect().contains(box));
  EXPECT_EQ(buttons, 1u);
}

// A posted note whose text the synchronization cut: its form shows the
// text, and the note the first key brings up is the screen's own box. Once
// the box is dismissed the text has the focus again, as before it (the
// main window, brought forward for the box, kept the activation).
TEST_F(ScreenFitTest, TheNoteOnATextCutForTheHandheldIsOnTheScreen) {
  clearEarlierQuit();
  {
    CItemRecord note(m_app->GetDatabase()->GetSettings(), ITEM_KIND_NOTE, 1);
    note.m_strItemId = u"4A1.DemoOffice.DemoDomain.DemoPO.90";
    note.m_strFolderKey = u"ZV2";
    note.m_strSubject = u"Minutes of the yearly meeting";
    note.m_strMessage = u"Present: the board, the auditors and two guests.\r\n\r\n1. The figures of the year were "
                        u"read out and agreed.\r\n2. The new office opens in spring.\r\n3. (text cut)";
    note.m_dwStatus |= ITEM_STATUS_TEXT_CUT | ITEM_STATUS_READ;
    note.m_dtStart = COleDateTime::GetCurrentTime();
    ASSERT_EQ(m_app->GetDatabase()->GetMessageStore()->Append(&note, 1), 0);
  }
  frame()->Refresh(0);
  pump();
  QRect box;
  QTimer watch;
  watchForBox(watch, [&](platform::ScreenBox& shown) {
    box = shown.geometry();
    picture("client-box-cut-text");
    shown.Buttons().back()->click();
  });
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    pump();
    picture("compose-cut-text");
    auto* body = form.GetDlgItemAs<QPlainTextEdit>(1012);
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->isReadOnly());
    // A tap into the text, then a key.
    QTest::mouseClick(body->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == body; }));
    watch.start();
    QTest::keyClick(body, Qt::Key_A);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == body; }))
        << "the focus is on " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    picture("compose-cut-text-after-the-note");
    // The form asks whether to leave it: yes.
    platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return static_cast<int>(platform::IDYES); });
    form.PressButton(platform::IDCANCEL);
  });
  ASSERT_TRUE(FocusSubject(list(), u"Minutes of the yearly meeting"));
  ASSERT_TRUE(menuBar().GiveCommand(ID_ITEM_OPEN));
  ASSERT_FALSE(box.isEmpty());
  EXPECT_TRUE(platform::HandheldScreenRect().contains(box));
}

// The dialogs whose buttons the raised panel covered: each control stays
// above the panel (or is scrolled there), and the contact picker opens on
// the screen.
TEST_F(ScreenFitTest, DialogsKeepTheirControlsAboveTheRaisedPanel) {
  platform::SetDialogAnswerHook(IDD_OPTIONS_MENU, [](ResourceDialog& dialog, int) {
    dialog.PressButton(1021);  // Password
    dialog.PressButton(platform::IDCANCEL);
  });
  bool password = false;
  platform::SetDialogAnswerHook(IDD_SET_PASSWORD, [&](ResourceDialog& dialog, int) {
    password = true;
    expectOnScreen(&dialog, "the password settings");
    QApplication::setActiveWindow(&dialog);
    dialog.GetDlgItem(1030)->setFocus();
    platform::SipShowIM(platform::SIPF_ON);
    QCoreApplication::processEvents();
    picture("client-dialog135-password-panel");
    expectAbovePanel(dialog, dialog.GetDlgItem(1031), "the confirmation");
    expectAbovePanel(dialog, dialog.GetDlgItem(1032), "the masking switch");
    expectAbovePanel(dialog, dialog.GetDlgItem(platform::IDOK), "OK");
    expectAbovePanel(dialog, dialog.GetDlgItem(platform::IDCANCEL), "Cancel");
    platform::SipShowIM(platform::SIPF_OFF);
    dialog.PressButton(platform::IDCANCEL);
  });
  ASSERT_TRUE(menuBar().GiveCommand(ID_OPTIONS));
  EXPECT_TRUE(password);

  ASSERT_TRUE(FocusSubject(list(), u"Design review of the new office"));
  bool decline = false;
  platform::SetDialogAnswerHook(IDD_ACCEPT_DECLINE, [&](ResourceDialog& dialog, int) {
    decline = true;
    QApplication::setActiveWindow(&dialog);
    dialog.GetDlgItem(1037)->setFocus();
    platform::SipShowIM(platform::SIPF_ON);
    QCoreApplication::processEvents();
    picture("client-dialog148-decline-panel");
    for (int id : {4049, 4022, platform::IDOK, platform::IDCANCEL}) {
      expectAbovePanel(dialog, dialog.GetDlgItem(id), std::to_string(id).c_str());
    }
    platform::SipShowIM(platform::SIPF_OFF);
    dialog.PressButton(platform::IDCANCEL);
  });
  ASSERT_TRUE(menuBar().GiveCommand(ID_ITEM_DECLINE_COMMENT));
  EXPECT_TRUE(decline);

  // The contact picker, from the compose form's To button.
  bool picker = false;
  platform::SetDialogAnswerHook(IDD_CONTACT_PICKER, [&](ResourceDialog& dialog, int) {
    picker = true;
    expectOnScreen(&dialog, "the contact picker");
    EXPECT_EQ(dialog.geometry(), platform::HandheldScreenRect());
    picture("client-dialog155-contact-picker");
    dialog.PressButton(platform::IDCANCEL);
  });
  platform::SetDialogAnswerHook(IDD_COMPOSE, [](ResourceDialog& form, int) {
    form.PressButton(1003);
    form.PressButton(platform::IDCANCEL);
  });
  ASSERT_TRUE(menuBar().GiveCommand(ID_NEW_MAIL));
  EXPECT_TRUE(picker);
}

// Where a line of text (a time list's, a date field's, a line edit's) shows
// only a part of its text: "" when the whole text fits its field. The inner
// line edits of time lists and date fields have no frame of their own.
std::string cutText(QLineEdit* line, const char* what) {
  if (line == nullptr) return std::string(what) + ": no field";
  if (!line->isVisible()) return {};
  const QMargins margins = line->textMargins();
  const int frame = line->hasFrame() ? 2 * line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, line) : 0;
  // QLineEdit keeps 2 pixels on either side of its text.
  const int room = line->width() - frame - margins.left() - margins.right() - 4;
  const int needed = line->fontMetrics().horizontalAdvance(line->text());
  if (needed <= room) return {};
  return std::string(what) + " \"" + line->text().toStdString() + "\" needs " + std::to_string(needed) +
         " pixels, has " + std::to_string(room);
}

// The compose form's and the read form's dates and times, with the input
// panel down and up, folded and unfolded: every one shows its whole text.
TEST_F(ScreenFitTest, EveryTimeAndDateFieldShowsItsWholeText) {
  auto check = [this](ResourceDialog& form, const char* name) {
    std::vector<std::string> cut;
    for (int id : {1037, 1036}) {
      if (auto* box = form.GetDlgItemAs<QComboBox>(id)) {
        cut.push_back(cutText(box->lineEdit(), (std::string(name) + " time " + std::to_string(id)).c_str()));
      } else if (auto* line = form.GetDlgItemAs<QLineEdit>(id)) {
        cut.push_back(cutText(line, (std::string(name) + " time " + std::to_string(id)).c_str()));
      }
    }
    for (int id : {1017, 1019, 1029}) {
      QWidget* field = form.GetDlgItem(id);
      if (!field) continue;
      auto* line = qobject_cast<QLineEdit*>(field);
      if (!line) line = field->findChild<QLineEdit*>();
      cut.push_back(cutText(line, (std::string(name) + " date " + std::to_string(id)).c_str()));
    }
    for (const std::string& c : cut) {
      if (!c.empty()) ADD_FAILURE() << c;
    }
  };
  // A new appointment: ten o'clock at the end, two-digit hours.
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    auto& compose = dynamic_cast<CComposeDlg&>(form);
    form.GetDlgItemAs<QDateEdit>(1017)->setDate(QDate(2026, 12, 28));
    compose.CheckStartDate();
    form.GetDlgItemAs<QComboBox>(1037)->setEditText(QStringLiteral("11:00 AM"));
    form.GetDlgItemAs<QComboBox>(1036)->setEditText(QStringLiteral("10:00 PM"));
    compose.OnCommand(1016);  // the header unfolded: the end row
    QCoreApplication::processEvents();
    check(form, "folded panel down");
    QApplication::setActiveWindow(&form);
    form.GetDlgItem(1014)->setFocus();  // the place: the panel rises
    QCoreApplication::processEvents();
    EXPECT_TRUE(platform::InputPanelState::Instance().IsUp());
    check(form, "panel up");
    picture("client-dialog129-appointment-panel");
    platform::SipShowIM(platform::SIPF_OFF);
    QCoreApplication::processEvents();
    form.PressButton(platform::IDCANCEL);
  });
  ASSERT_TRUE(menuBar().GiveCommand(ID_NEW_APPOINTMENT));
  // The invitation in the read form, unfolded.
  ASSERT_TRUE(FocusSubject(list(), u"Design review of the new office"));
  platform::SetDialogAnswerHook(IDD_READ_ITEM, [&](ResourceDialog& form, int) {
    form.PressButton(1016);
    QCoreApplication::processEvents();
    check(form, "read form");
    picture("client-dialog138-read-appointment");
    // Every header field is grey as the others, the dates and times among
    // them: mostly the header colour, with white text.
    for (int id : {1027, 1029, 1002, 1014, 1017, 1019, 1037, 1036, 1011}) {
      QWidget* field = form.GetDlgItem(id);
      ASSERT_NE(field, nullptr) << id;
      const QImage image = field->grab().toImage();
      int header = 0;
      int white = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          const QRgb pixel = image.pixel(x, y) & 0xFFFFFF;
          if (pixel == 0x5C5C5Cu) ++header;
          if (pixel == 0xFFFFFFu) ++white;
        }
      }
      EXPECT_GT(header, image.width() * image.height() / 2) << id;
      EXPECT_GT(white, 0) << id;  // the text
    }
    form.PressButton(platform::IDCANCEL);
  });
  ASSERT_TRUE(menuBar().GiveCommand(ID_ITEM_OPEN));
}

// A form opens with no text selected: a person's first key goes in at the
// start of the first field (where removing the selection leaves the caret)
// and the field keeps its text. Each form is opened as a person opens it and runs its
// own modal loop; it becomes the active window only after its start (the
// removal of the selection its showing made was given to no field then,
// and the To line stayed selected), so it is looked at once it is the
// active window and what it posted for its start has run. The reply (its To
// line filled), a new appointment with Jane's name in its To line, the
// posted appointment a double tap on the day view's empty grid opens (its
// place shows the placeholder, which the first key replaces), and the read
// form.
TEST_F(ScreenFitTest, FormsOpenWithNoTextSelected) {
  clearEarlierQuit();
  m_app->GetDatabase()->GetSettings()->m_nOptionWords[USER_OPTION_APPOINTMENT_NAME] = 1;
  auto selected = [](ResourceDialog& form) {
    std::string found;
    for (QLineEdit* line : form.findChildren<QLineEdit*>()) {
      if (line->isVisible() && line->hasSelectedText()) found += " " + line->objectName().toStdString();
    }
    for (QPlainTextEdit* text : form.findChildren<QPlainTextEdit*>()) {
      if (text->isVisible() && text->textCursor().hasSelection()) found += " " + text->objectName().toStdString();
    }
    return found;
  };
  // The first field's text after a person types ";" (none: the read form).
  // A placeholder goes with the first key. A date picker with the focus (a
  // posted task's start) keeps its date when a key comes: no part of it is
  // selected for the key to replace.
  std::string typed;
  std::vector<std::string> forms;
  auto look = [&](ResourceDialog& form) {
    forms.push_back(form.windowTitle().toStdString());
    EXPECT_EQ(selected(form), "") << forms.back();
    picture("client-form-opened-" + std::to_string(forms.size()));
    if (auto* date = qobject_cast<QDateEdit*>(QApplication::focusWidget())) {
      // A digit that is another month than the date's.
      const QDate before = date->date();
      const QString text = date->text();
      QTest::keyClick(date, before.month() == 9 ? Qt::Key_8 : Qt::Key_9);
      EXPECT_EQ(date->date(), before) << forms.back();
      EXPECT_EQ(date->text(), text) << forms.back();
    } else if (!typed.empty()) {
      auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      ASSERT_NE(field, nullptr) << forms.back();
      QTest::keyClick(field, Qt::Key_Semicolon);
      EXPECT_EQ(field->text().toStdString(), typed) << forms.back();
    }
    form.PressButton(platform::IDCANCEL);  // leaving it is answered Yes
  };
  // A folder chosen in the folder bar's tree.
  auto showFolder = [this](int keySlot) {
    const std::u16string key = m_app->GetDatabase()->GetSettings()->GetText(keySlot);
    platform::SendMessage(frame()->GetSafeHwnd(), WM_CLIENT_SELECT_FOLDER, 0, reinterpret_cast<platform::LPARAM>(&key));
    pump();
  };
  QTimer watch;
  watch.setInterval(20);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* form = dynamic_cast<ResourceDialog*>(QApplication::activeWindow());
    if (!form || form != QApplication::activeModalWidget() ||
        (form->TemplateId() != IDD_COMPOSE && form->TemplateId() != IDD_READ_ITEM)) {
      return;
    }
    watch.stop();
    // After what the form posted at its start.
    QTimer::singleShot(0, form, [&look, form] { look(*form); });
  });
  platform::SetDialogAnswerHook(IDD_REPLY_OPTIONS, [](ResourceDialog& dialog, int) { dialog.PressButton(platform::IDOK); });
  const struct {
    const char* form;
    std::function<void()> open;
    const char* typed;
  } cases[] = {
      {"Reply",
       [&] {
         ASSERT_TRUE(FocusSubject(list(), u"Lunch on Friday?"));
         ASSERT_TRUE(menuBar().GiveCommand(ID_ITEM_REPLY));
       },
       ";Ann Lee"},
      {"New Appointment", [&] { ASSERT_TRUE(menuBar().GiveCommand(ID_NEW_APPOINTMENT)); }, ";Jane Doe"},
      {"New Appointment, posted",
       [&] {
         showFolder(USER_TEXT_CALENDAR_KEY);
         if (frame()->GetCurrentView()->GetViewId() != ID_VIEW_DAY) { ASSERT_TRUE(menuBar().GiveCommand(ID_VIEW_DAY)); }
         pump();
         auto* day = dynamic_cast<CDayView*>(frame()->GetCurrentView());
         ASSERT_NE(day, nullptr);
         QTest::mouseDClick(day->GetDayCtrl()->viewport(), Qt::LeftButton, {}, QPoint(120, 40));
       },
       ";"},
      {"New Task, posted", [&] { ASSERT_TRUE(menuBar().GiveCommand(ID_NEW_POSTED_TASK)); }, ""},
      {"Read",
       [&] {
         showFolder(USER_TEXT_MAILBOX_KEY);
         ASSERT_TRUE(FocusSubject(list(), u"Lunch on Friday?"));
         ASSERT_TRUE(menuBar().GiveCommand(ID_ITEM_OPEN));
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    typed = c.typed;
    const size_t before = forms.size();
    watch.start();
    c.open();
    EXPECT_EQ(forms.size(), before + 1);
    watch.stop();
  }
}

// The contact picker with the handheld's contacts as a synchronization
// leaves them: one line a contact, its name first (its company when it has
// no name), and a row longer than the list ends in "..." within it. (Rows
// used to wrap before the address, and that second line read as another
// contact; a contact with only a company showed its address alone.)
TEST_F(ScreenFitTest, TheContactPickerShowsOneLineAContactNameFirst) {
  AddHandheldContacts({{u"Person 3", u"Alder", u"person3@example.org"},
                       {u"Person 12", u"", u"person12@example.org"},
                       {u"Richardson-Montgomery", u"Bartholomew", u"bartholomew.richardson-montgomery@example.org"},
                       {u"", u"", u"orders@northwind.example", u"Northwind Traders"},
                       {u"Lee", u"Ann", u"ann@example.org"}});
  if (HasFatalFailure()) return;
  bool shown = false;
  platform::SetDialogAnswerHook(IDD_CONTACT_PICKER, [&](ResourceDialog& dialog, int) {
    shown = true;
    QCoreApplication::processEvents();
    auto* list = dialog.GetDlgItemAs<QListWidget>(1045);
    ASSERT_NE(list, nullptr);
    picture("client-dialog155-contact-picker-rows");
    const std::vector<std::u16string> rows = {
        u"Person 3, Alder    person3@example.org",
        u"Person 12    person12@example.org",
        u"Richardson-Montgomery, Bartholomew    bartholomew.richardson-montgomery@example.org",
        u"Northwind Traders    orders@northwind.example",
        u"Lee, Ann    ann@example.org",
    };
    std::vector<std::u16string> shownRows = dynamic_cast<CContactPickerDlg&>(dialog).RowTexts();
    std::vector<std::u16string> wanted = rows;
    std::sort(shownRows.begin(), shownRows.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(shownRows, wanted);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    const int line = list->fontMetrics().lineSpacing();
    bool cut = false;
    for (int i = 0; i < list->count(); ++i) {
      const QRect row = list->visualItemRect(list->item(i));
      const QString text = list->item(i)->text();
      SCOPED_TRACE(text.toStdString());
      // One line high, and within the list: what does not fit is cut at the
      // row's end, where "..." shows.
      EXPECT_LT(row.height(), 2 * line);
      EXPECT_GE(row.left(), 0);
      EXPECT_LE(row.right(), list->viewport()->width());
      EXPECT_FALSE(list->wordWrap());
      EXPECT_EQ(list->textElideMode(), Qt::ElideRight);
      cut = cut || list->fontMetrics().horizontalAdvance(text) > row.width();
    }
    EXPECT_TRUE(cut) << "no row is longer than the list: the test shows nothing of a long one";

    // A tap-and-hold on the longest row, as a person holds the stylus on
    // it: its whole name and address show, in lines within the screen (the
    // address alone is wider than the screen), nothing cut.
    int longest = 0;
    for (int i = 1; i < list->count(); ++i) {
      if (list->item(i)->text().size() > list->item(longest)->text().size()) longest = i;
    }
    const QPoint held = list->visualItemRect(list->item(longest)).center();
    auto& picker = dynamic_cast<CContactPickerDlg&>(dialog);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, held);
    EXPECT_TRUE(QTest::qWaitFor([&] { return picker.RowTip() != nullptr && picker.RowTip()->isVisible(); }, 5000))
        << "a hold on the row showed nothing";
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, held);
    QLabel* tip = picker.RowTip();
    ASSERT_NE(tip, nullptr);
    // The stylus lifted, the tip stays to be read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(tip->isVisible());
    picture("client-dialog155-contact-picker-held-row");
    const QStringList lines = tip->text().split(QLatin1Char('\n'));
    // Every character, in its order (a line broken at a blank loses the blank).
    EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')).toStdString(),
              "Richardson-Montgomery,Bartholomewbartholomew.richardson-montgomery@example.org")
        << tip->text().toStdString();
    EXPECT_GE(lines.size(), 3) << tip->text().toStdString();
    // Within the list, each line within the tip.
    const QRect inList(list->viewport()->mapTo(&dialog, QPoint(0, 0)), list->viewport()->size());
    const QRect box = tip->geometry();
    EXPECT_TRUE(inList.contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    for (const QString& piece : lines) {
      EXPECT_LE(tip->fontMetrics().horizontalAdvance(piece), tip->contentsRect().width()) << piece.toStdString();
    }
    // The next tap on a row takes it away.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_FALSE(tip->isVisible());
    dialog.PressButton(platform::IDCANCEL);
  });
  platform::SetDialogAnswerHook(IDD_COMPOSE, [](ResourceDialog& form, int) {
    form.PressButton(1003);  // the To field's contacts button
    form.PressButton(platform::IDCANCEL);
  });
  ASSERT_TRUE(menuBar().GiveCommand(ID_NEW_MAIL));
  EXPECT_TRUE(shown);
}

// The edit fields of the contact picker (its search text), the quick-text
// editor and the general settings raise the input panel when they take the
// focus and lower it when they lose it, as every other edit field does.
TEST_F(ScreenFitTest, TheDialogsEditFieldsRaiseTheInputPanel) {
  std::vector<std::string> checked;
  auto expectPanel = [&](ResourceDialog& dialog, int field, const char* what) {
    QApplication::setActiveWindow(&dialog);
    QWidget* edit = dialog.GetDlgItem(field);
    ASSERT_NE(edit, nullptr) << what;
    // The focus on the dialog's Cancel and the panel down to begin with
    // (the field the dialog was opened from raised it), then a tap on the
    // field.
    QWidget* elsewhere = dialog.GetDlgItem(platform::IDCANCEL);
    ASSERT_NE(elsewhere, nullptr) << what;
    elsewhere->setFocus();
    platform::SipShowIM(platform::SIPF_OFF);
    QCoreApplication::processEvents();
    edit->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    EXPECT_TRUE(platform::InputPanelState::Instance().IsUp()) << what;
    picture(std::string("client-panel-") + what);
    // The focus elsewhere again: the panel goes down.
    elsewhere->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(platform::InputPanelState::Instance().IsUp()) << what;
    checked.push_back(what);
  };
  // The search field of the contact picker, from the compose form.
  platform::SetDialogAnswerHook(IDD_CONTACT_PICKER, [&](ResourceDialog& dialog, int) {
    expectPanel(dialog, 1046, "contact-search");
    dialog.PressButton(platform::IDCANCEL);
  });
  // The quick-text editor, from the quick texts' Add.
  platform::SetDialogAnswerHook(IDD_QUICK_TEXT_EDIT, [&](ResourceDialog& dialog, int) {
    expectPanel(dialog, 1033, "quick-text-editor");
    dialog.PressButton(platform::IDCANCEL);
  });
  platform::SetDialogAnswerHook(IDD_QUICK_TEXT, [](ResourceDialog& dialog, int) {
    dialog.PressButton(5);  // Add
    dialog.PressButton(platform::IDCANCEL);
  });
  platform::SetDialogAnswerHook(IDD_COMPOSE, [](ResourceDialog& form, int) {
    form.PressButton(1003);
    QApplication::setActiveWindow(&form);
    form.GetDlgItem(1012)->setFocus();  // the message: quick texts go there
    QCoreApplication::processEvents();
    EXPECT_TRUE(platform::DialogMenuBar(&form)->GiveCommand(ID_QUICK_TEXT));
    platform::SipShowIM(platform::SIPF_OFF);
    QCoreApplication::processEvents();
    form.PressButton(platform::IDCANCEL);
  });
  ASSERT_TRUE(menuBar().GiveCommand(ID_NEW_MAIL));
  platform::SipShowIM(platform::SIPF_OFF);
  // The general settings' name and mailbox folder.
  platform::SetDialogAnswerHook(IDD_GENERAL_SETTINGS, [&](ResourceDialog& dialog, int) {
    expectPanel(dialog, 1021, "general-name");
    expectPanel(dialog, 1025, "general-folder");
    dialog.PressButton(platform::IDCANCEL);
  });
  platform::SetDialogAnswerHook(IDD_OPTIONS_MENU, [](ResourceDialog& dialog, int) {
    dialog.PressButton(1019);  // General
    dialog.PressButton(platform::IDCANCEL);
  });
  ASSERT_TRUE(menuBar().GiveCommand(ID_OPTIONS));
  EXPECT_EQ(checked, (std::vector<std::string>{"contact-search", "quick-text-editor", "general-name", "general-folder"}));
}

// What a person looks at is whole and in its place: the properties'
// values in one column, a date on one line and the folder by its name; the
// general settings without an option that switches nothing and with the
// focus in the first field; the identity rows whole; the sent arrow on a
// selected row; the read form's Done a command of its own.
TEST_F(ScreenFitTest, WhatAPersonSeesIsWholeAndInItsPlace) {
  // The properties of the sent mail (kept in the Mailbox), from the Sent
  // Items list.
  const std::u16string sentItems = m_app->GetDatabase()->GetSettings()->GetText(USER_TEXT_SENT_KEY);
  platform::SendMessage(frame()->GetSafeHwnd(), WM_CLIENT_SELECT_FOLDER, 0, reinterpret_cast<platform::LPARAM>(&sentItems));
  pump();
  ASSERT_TRUE(FocusSubject(list(), u"Minutes of Tuesday's meeting"));
  bool properties = false;
  platform::SetDialogAnswerHook(IDD_ITEM_PROPERTIES, [&](ResourceDialog& dialog, int) {
    properties = true;
    QCoreApplication::processEvents();
    picture("client-dialog139-properties");
    EXPECT_EQ(dialog.GetDlgItemAs<QLabel>(1012)->text(), QStringLiteral("Mailbox"));
    // The id breaks between its parts: no part is cut off at the edge.
    auto* id = dialog.GetDlgItemAs<QLabel>(1020);
    EXPECT_LE(id->minimumSizeHint().width(), id->width());
    // The short values start in one column and stay on one line.
    const int column = dialog.GetDlgItem(1021)->x();
    for (int id : {1021, 1012, 1028, 1029, 1030, 1034, 1031}) {
      auto* value = dialog.GetDlgItemAs<QLabel>(id);
      EXPECT_EQ(value->x(), column) << id;
      EXPECT_LT(value->height(), 2 * value->fontMetrics().lineSpacing()) << id;
    }
    dialog.PressButton(platform::IDOK);
  });
  ASSERT_TRUE(menuBar().GiveCommand(ID_ITEM_PROPERTIES));
  EXPECT_TRUE(properties);

  bool general = false;
  platform::SetDialogAnswerHook(IDD_OPTIONS_MENU, [](ResourceDialog& dialog, int) {
    dialog.PressButton(1019);  // General
    dialog.PressButton(platform::IDCANCEL);
  });
  platform::SetDialogAnswerHook(IDD_GENERAL_SETTINGS, [&](ResourceDialog& dialog, int) {
    general = true;
    QApplication::setActiveWindow(&dialog);
    QCoreApplication::processEvents();
    picture("client-dialog133-general");
    EXPECT_EQ(dialog.GetDlgItem(1023), nullptr);
    EXPECT_EQ(dialog.GetDlgItem(1044)->focusPolicy(), Qt::NoFocus);
    dialog.PressButton(platform::IDCANCEL);
  });
  ASSERT_TRUE(menuBar().GiveCommand(ID_OPTIONS));
  EXPECT_TRUE(general);

  bool identities = false;
  platform::SetDialogAnswerHook(IDD_IDENTITY_FILTER, [&](ResourceDialog& dialog, int) {
    identities = true;
    QCoreApplication::processEvents();
    picture("client-dialog154-identities");
    auto* rows = dialog.GetDlgItemAs<QListWidget>(1013);
    ASSERT_GE(rows->count(), 1);
    // The row holds its whole text: wrapped to a second line.
    const QRect row = rows->visualItemRect(rows->item(0));
    EXPECT_LE(row.right(), rows->viewport()->width());
    EXPECT_GE(row.height(), 2 * rows->fontMetrics().lineSpacing());
    dialog.PressButton(platform::IDCANCEL);
  });
  ASSERT_TRUE(menuBar().GiveCommand(ID_IDENTITIES));
  EXPECT_TRUE(identities);

  // The sent mail's row, selected: its arrow is outlined in the row's text
  // colour (white) and keeps its own colours, apart from the dark selection.
  pump();
  picture("client-list-sent-selected");
  const int sent = RowOfSubject(list(), u"Minutes of Tuesday's meeting");
  const QRect rowRect = list().visualRect(list().model()->index(sent, 0));
  const QImage rowImage = list().viewport()->grab(rowRect).toImage();
  const QRgb selection = rowImage.pixel(2, rowImage.height() / 2);  // left of the icons
  int white = 0;
  int own = 0;
  for (int y = rowImage.height() / 2; y < rowImage.height() - 1; ++y) {
    for (int x = 17; x < 27 && x < rowImage.width(); ++x) {
      const QRgb pixel = rowImage.pixel(x, y) & 0xFFFFFF;
      if (pixel == 0xFFFFFF) {
        ++white;
      } else if (pixel != (selection & 0xFFFFFF)) {
        ++own;
      }
    }
  }
  EXPECT_GT(white, 3);
  EXPECT_GT(own, 3);

  // The read form: Done is a command on the bar, no menu.
  const std::u16string mailbox = m_app->GetDatabase()->GetSettings()->GetText(USER_TEXT_MAILBOX_KEY);
  platform::SendMessage(frame()->GetSafeHwnd(), WM_CLIENT_SELECT_FOLDER, 0, reinterpret_cast<platform::LPARAM>(&mailbox));
  pump();
  ASSERT_TRUE(FocusSubject(list(), u"Lunch on Friday?"));
  bool read = false;
  platform::SetDialogAnswerHook(IDD_READ_ITEM, [&](ResourceDialog& form, int) {
    read = true;
    QCoreApplication::processEvents();
    picture("client-dialog138-read-mail");
    // A header line longer than its field shows its beginning.
    EXPECT_EQ(form.GetDlgItemAs<QLineEdit>(1002)->cursorPosition(), 0);
    platform::MenuBar* bar = platform::DialogMenuBar(&form);
    ASSERT_EQ(bar->MenuButtonCount(), 3);
    EXPECT_EQ(bar->MenuButton(2)->text(), QStringLiteral("Done"));
    EXPECT_EQ(bar->OpenPopup(2), nullptr);
    bar->MenuButton(2)->click();
  });
  ASSERT_TRUE(menuBar().GiveCommand(ID_ITEM_OPEN));
  EXPECT_TRUE(read);
}

}  // namespace
