// What the handheld user does in the client reaches the post office: a real
// post office made by the `postoffice` tool, a handheld made by `devicehost
// create` with the remote-call libraries and docked by `devicehost serve`,
// the engine loaded by the runner's worker from a test front end; between
// two synchronizations the client runs in this process as the handheld's
// program (the machine of the process switched for that time) and the user's
// actions are given through its frame, forms and dialogs.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <functional>
#include <set>
#include <optional>

#include "device_fixture.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/folder_list.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "mailboxdb/today_index.h"
#include "mailboxdb/user_store.h"
#include "pdaclient/agenda_view.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/compose_form.h"
#include "pdaclient/confirm_dialogs.h"
#include "pdaclient/main_frame.h"
#include "pdaclient/read_form.h"
#include "pdaclient/text_choice_dialogs.h"
#include "pdaclient/message_list_view.h"
#include "pdafoundation/date_functions.h"
#include "pdafoundation/language.h"
#include "platform/machine.h"
#include "platform/messagebox.h"
#include "platform/gwapi.h"
#include "platform/postoffice.h"
#include "platform/resource_dialog.h"
#include "platform/sqlite_database.h"
#include "pdashell/screen_keeper.h"
#include "pdashell/menu_bar.h"
#include "pdashell/shell_dialog.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"
#include "platform/testing/qt_app.h"
#include "platform/text.h"
#include "engine_run.h"
#include "handheld_mail.h"
#include "item_fields.h"
#include "list_rows.h"
#include "test_front_end.h"

namespace fs = std::filesystem;
namespace gw = platform::gw;
using platform::COleDateTime;
using platform::ResourceDialog;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

constexpr const char16_t* kDeviceFolder = u"\\Program Files\\Varnholt\\pdaclient\\ofuser\\";

std::string utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// The clocks of the two machines: zone and distance from the host's clock.
struct Clocks {
  std::string desktopZone;
  int64_t desktopOffset = 0;
  std::string handheldZone;
  int64_t handheldOffset = 0;
};

class ClientSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& request) {
      m_boxes.push_back(request.text);
      if (m_answers.empty()) return static_cast<int>(platform::IDNO);
      const int answer = m_answers.front();
      m_answers.pop_front();
      return answer;
    });
    ASSERT_TRUE(m_machines.CreateDevice());
    ASSERT_EQ(RunTool(m_machines.Bin("devicehost"), {"install", m_machines.device()}), 0);
    makePostOffice();
    ASSERT_TRUE(engine_run::InstallEngine(m_machines));
    makeHandheldDatabase();
    installClient();
    ASSERT_TRUE(m_machines.Dock());
    std::string error;
    m_frontEnd = engine_run::MakeFrontEnd(error);
    ASSERT_NE(m_frontEnd, nullptr) << error;
    engine_run::MessagesOnly(m_frontEnd->Settings());
  }

  void TearDown() override {
    stopClient();
    m_frontEnd.reset();
    m_machines.Undock();
    platform::ClearDialogAnswerHooks();
    platform::SetMessageBoxHook({});
    ::unsetenv("KESTROVANE_PROGRAM");
  }

  void makePostOffice() {
    std::string error;
    m_poHost = engine_run::MakePostOffice(m_machines, engine_run::JaneAndBob(), error);
    ASSERT_FALSE(m_poHost.empty()) << error;
    // Jane's received items of this week: three mails, two invitations.
    auto po = gw::PostOffice::Open(m_poHost, error);
    ASSERT_NE(po, nullptr) << error;
    gw::User jane;
    gw::Folder mailbox;
    ASSERT_NO_FATAL_FAILURE(janesMailbox(*po, jane, mailbox));
    const double now = COleDateTime::GetCurrentTime().m_dt;
    int n = 0;
    for (const char* subject : {"Mail to delete in the mailbox", "Mail to delete everywhere", "Mail to read",
                                "Invitation to accept", "Invitation to decline"}) {
      gw::Item item;
      item.ownerId = jane.id;
      item.folderId = mailbox.id;
      item.boxType = 1;
      item.subject = subject;
      item.body = std::string("About: ") + subject;
      item.senderName = "Bob Smith";
      item.senderEmail = "bob@example.org";
      item.fromText = "Bob Smith";
      item.created = item.modified = now - 0.5 + 0.01 * n++;
      if (std::string(subject).rfind("Invitation", 0) == 0) {
        item.className = "GW.MESSAGE.APPOINTMENT";
        item.startDate = std::floor(now) + 2 + 10.0 / 24;
        item.endDate = item.startDate + 1.0 / 24;
        item.place = "Room 4";
      }
      ASSERT_GT(po->AddItem(item), 0);
    }
  }

  static void janesMailbox(gw::PostOffice& po, gw::User& jane, gw::Folder& mailbox) {
    ASSERT_TRUE(po.FindUser("jdoe", jane));
    ASSERT_TRUE(po.FindSpecialFolder(jane.id, 1, mailbox));
  }

  // The database as a synchronization leaves it, with one mail the handheld
  // made for Bob (sent at the first run).
  void makeHandheldDatabase() {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(kDeviceFolder)), 0);
    db.GetSettings()->SetTextAnsi("jane@example.org", USER_TEXT_ADDRESS);
    db.GetSettings()->SetText(u"Jane Doe", USER_TEXT_DISPLAY_NAME);
    db.GetSettings()->m_bChanged = true;
    ASSERT_EQ(AppendSentMailToBob(db, u"ZV.2FC: 1 :1", u"Status of the project"), 0);
    db.GetSettings()->m_dwNewItemCounter = 2;
    db.Close();
  }

  // The client's folder on the handheld: this test program stands in as the
  // installed program, beside the built language library.
  void installClient() {
    const std::string folder = m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient");
    fs::create_directories(folder);
    m_program = folder + "/pdaclient";
    std::error_code ec;
    fs::create_hard_link(platform::testing::ProgramPath(), m_program, ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::copy_file(m_machines.Bin("pdalangUS.rcc"), folder + "/pdalangUS.rcc", fs::copy_options::overwrite_existing);
  }

  bool runJob() { return engine_run::RunJob(*m_frontEnd, m_linesBefore, std::chrono::seconds(240)); }

  // The client as the handheld's program, in this process.
  void startClient() {
    m_machineBefore = platform::ProcessMachine();
    platform::SetProcessMachine(platform::Machine::Handheld);
    ::setenv("KESTROVANE_PROGRAM", m_program.c_str(), 1);
    m_app = std::make_unique<CClientApp>();
    ASSERT_TRUE(m_app->InitInstance(u""));
    QCoreApplication::processEvents();
  }
  void stopClient() {
    if (!m_app) return;
    m_app->ExitInstance();
    m_app.reset();
    QCoreApplication::processEvents();
    PdaFreeLanguageDll();
    ::unsetenv("KESTROVANE_PROGRAM");
    platform::SetProcessMachine(m_machineBefore);
  }
  // A copy of the first live record the test accepts, read through the
  // client's database (with its store position).
  std::optional<CItemRecord> find(const std::function<bool(const CItemRecord&)>& wanted) {
    CPrimaryIndex* primary = m_app->GetDatabase()->GetPrimaryIndex();
    for (platform::DWORD entry = 0; entry < primary->GetCount(); ++entry) {
      if (primary->IsTombstone(entry)) continue;
      CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
      if (primary->ReadItemAt(entry, &item, ITEM_IO_WHOLE) == 0 && wanted(item)) return item;
    }
    return std::nullopt;
  }
  void deleteWithChoice(CItemRecord& item, int choice) {
    platform::SetDialogAnswerHook(IDD_DELETE_OPTIONS, [choice](ResourceDialog& dialog, int) {
      dialog.GetDlgItem(1041)->findChildren<QRadioButton*>().at(choice)->setChecked(true);
      dialog.PressButton(platform::IDOK);
    });
    ASSERT_TRUE(m_app->GetMainFrame()->RunItemCommand(ID_ITEM_DELETE, &item));
  }

  // The handheld's records after a run (the client closed).
  std::vector<CItemRecord> handheld() {
    std::vector<CItemRecord> records;
    CMailboxDatabase db;
    EXPECT_EQ(db.Open(std::u16string(kDeviceFolder)), 0);
    CPrimaryIndex& primary = *db.GetPrimaryIndex();
    for (platform::DWORD entry = 0; entry < primary.GetCount(); ++entry) {
      CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1);
      if (primary.ReadItemAt(entry, &item, ITEM_IO_WHOLE) == 0) records.push_back(item);
    }
    db.Close();
    return records;
  }
  // The subjects of a user's items outside the trash and in it.
  std::vector<std::string> subjects(gw::PostOffice& po, int64_t user, bool inTrash) {
    std::vector<std::string> result;
    std::vector<int64_t> ids;
    if (inTrash) {
      ids = po.TrashItems(user);
    } else {
      EXPECT_TRUE(po.Search({gw::SearchPlace{user, 0}}, "MAIL", ids));
    }
    for (int64_t id : ids) result.push_back(ItemText(po, id, gw::ItemField::Subject));
    return result;
  }


  // ---- Clocks and the items of a day, for the tests of changes across
  // clock moves ----

  void setClocks(const Clocks& clocks) {
    platform::testing::SetMachineClock(m_machines.home(), clocks.desktopZone, clocks.desktopOffset);
    platform::testing::SetMachineClock(m_machines.device(), clocks.handheldZone, clocks.handheldOffset);
  }
  std::unique_ptr<gw::PostOffice> openPostOffice() {
    std::string error;
    auto po = gw::PostOffice::Open(m_poHost, error);
    EXPECT_NE(po, nullptr) << error;
    return po;
  }
  // One of Jane's items, dated by the desktop's clock (this process acts as
  // the desktop here): its id in the post office.
  int64_t addJanesItem(const char* className, int boxType, const std::string& subject, int folderType = 1) {
    auto po = openPostOffice();
    gw::User jane;
    gw::Folder folder;
    EXPECT_TRUE(po->FindUser("jdoe", jane));
    EXPECT_TRUE(po->FindSpecialFolder(jane.id, folderType, folder));
    const double now = COleDateTime::GetCurrentTime().m_dt;
    gw::Item item;
    item.ownerId = jane.id;
    item.folderId = folder.id;
    item.className = className;
    item.boxType = boxType;
    item.subject = subject;
    item.body = "About: " + subject;
    item.senderName = item.fromText = boxType == 1 ? "Bob Smith" : "Jane Doe";
    item.senderEmail = boxType == 1 ? "bob@example.org" : "jane@example.org";
    item.created = item.modified = now;
    if (std::string(className) != "GW.MESSAGE.MAIL") item.startDate = std::floor(now);
    if (std::string(className) == "GW.MESSAGE.TASK") {
      item.endDate = item.startDate + 2;
      item.taskDate = item.startDate;
    }
    const int64_t id = po->AddItem(item);
    EXPECT_GT(id, 0) << po->LastError();
    return id;
  }
  // A note of Jane's in a folder of hers, dated `start`: its id in the post
  // office (0 when it could not be added).
  static int64_t addJanesNote(gw::PostOffice& po, const gw::Folder& folder, const std::string& subject,
                              const std::string& body, double start) {
    gw::Item item;
    item.ownerId = folder.ownerId;
    item.folderId = folder.id;
    item.className = "GW.MESSAGE.NOTE";
    item.boxType = 3;
    item.subject = subject;
    item.body = body;
    item.startDate = start;
    const int64_t id = po.AddItem(item);
    EXPECT_GT(id, 0) << po.LastError();
    return id;
  }
  std::string janesItemId(int64_t id) {
    auto po = openPostOffice();
    gw::ItemRow row;
    EXPECT_TRUE(po->GetItemRow(id, row));
    return row.itemId;
  }
  // Every item of Jane's and Bob's in the post office with its modify date.
  std::map<int64_t, double> postOfficeDates() {
    auto po = openPostOffice();
    std::map<int64_t, double> dates;
    gw::User user;
    for (const char* who : {"jdoe", "bsmith"}) {
      EXPECT_TRUE(po->FindUser(who, user));
      std::vector<int64_t> ids;
      for (const char* kind : {"MAIL", "NOTE", "TASK", "APPOINTMENT"}) {
        ids.clear();
        EXPECT_TRUE(po->Search({gw::SearchPlace{user.id, 0}}, kind, ids));
        for (int64_t id : ids) {
          // The system's own notes (the desk anchor, which a docking that
          // moved something writes) are nobody's items.
          const gw::FieldValue cls = po->GetItemField(id, gw::ItemField::ClassName);
          if (std::holds_alternative<std::string>(cls) && std::get<std::string>(cls).find("ZELVO") != std::string::npos) {
            continue;
          }
          const gw::FieldValue value = po->GetItemField(id, gw::ItemField::Modified);
          dates[id] = std::holds_alternative<double>(value) ? std::get<double>(value) : 0.0;
        }
      }
    }
    return dates;
  }
  // Every handheld record: id -> (modified, last synchronized, subject).
  std::map<std::string, std::tuple<double, double, std::string>> handheldMarks() {
    std::map<std::string, std::tuple<double, double, std::string>> marks;
    for (const CItemRecord& r : handheld()) {
      marks[utf8(r.m_strItemId)] = {r.m_dtModified ? r.m_dtModified->m_dt : 0.0,
                                    r.m_dtLastSync ? r.m_dtLastSync->m_dt : 0.0, utf8(r.m_strSubject)};
    }
    return marks;
  }
  const CItemRecord* recordOf(const std::vector<CItemRecord>& records, const std::string& id) {
    for (const CItemRecord& r : records) {
      if (utf8(r.m_strItemId) == id) return &r;
    }
    return nullptr;
  }
  // The client's actions, as a person gives them: a posted item rewritten in
  // its form, a mark, a new mail to Bob sent.
  void rewrite(const std::u16string& subject, const std::string& newSubject, const std::string& body) {
    std::optional<CItemRecord> item = find([&](const CItemRecord& i) { return i.m_strSubject == subject; });
    ASSERT_TRUE(item) << utf8(subject);
    platform::SetDialogAnswerHook(IDD_COMPOSE, [newSubject, body](ResourceDialog& form, int) {
      form.GetDlgItemAs<QLineEdit>(1011)->setText(QString::fromStdString(newSubject));
      if (auto* text = form.GetDlgItemAs<QPlainTextEdit>(1012)) text->setPlainText(QString::fromStdString(body));
      form.PressButton(platform::IDOK);
    });
    // Opening a posted item edits it in its compose form.
    m_app->GetMainFrame()->ComposeItem(item->m_dwKind, ITEM_BOX_POSTED, &*item, 0, 0);
    std::optional<CItemRecord> saved = find([&](const CItemRecord& i) { return i.m_strItemId == item->m_strItemId; });
    ASSERT_TRUE(saved);
    ASSERT_EQ(utf8(saved->m_strSubject), newSubject);
  }
  void command(platform::UINT id, const std::u16string& subject) {
    std::optional<CItemRecord> item = find([&](const CItemRecord& i) { return i.m_strSubject == subject; });
    ASSERT_TRUE(item) << utf8(subject);
    ASSERT_TRUE(m_app->GetMainFrame()->RunItemCommand(id, &*item));
  }
  void writeToBob(const std::string& subject) {
    platform::SetDialogAnswerHook(IDD_COMPOSE, [subject](ResourceDialog& form, int) {
      form.GetDlgItemAs<QLineEdit>(1002)->setText("bob@example.org");
      form.GetDlgItemAs<QLineEdit>(1011)->setText(QString::fromStdString(subject));
      form.PressButton(platform::IDOK);
    });
    m_answers = {platform::IDYES};
    ASSERT_TRUE(m_app->GetMainFrame()->OnCommand(ID_NEW_MAIL));
  }
  std::vector<std::string> jobLines() const { return engine_run::LinesSince(*m_frontEnd, m_linesBefore); }
  // Where pictures of windows go: $KV_PNG_DIR when set, else the machines'
  // folder.
  std::string pictureFolder() const {
    const char* wanted = std::getenv("KV_PNG_DIR");
    const std::string folder = wanted != nullptr && *wanted != 0 ? wanted : m_machines.root() + "/pictures";
    fs::create_directories(folder);
    return folder;
  }

  // ---- A mail to 200 people, kept on the handheld with 189 ----

  // The 200 recipients: 199 whose entries take 345 bytes of a record (a
  // record's list holds 189 of them), every tenth a copy, and one whose
  // address is longer than a record holds, among them.
  static std::vector<gw::Recipient> twoHundredRecipients() {
    std::vector<gw::Recipient> recipients;
    for (int i = 0; i < 199; ++i) {
      char number[8];
      std::snprintf(number, sizeof number, "%03d", i);
      gw::Recipient r;
      r.displayName = "Person " + std::string(number) + " of the spring planning group";
      r.displayName.resize(80, '.');
      r.address = "person" + std::string(number) + ".of.the.spring.planning.group";
      r.address += std::string(87 - r.address.size() - 12, 'x') + "@example.org";
      r.kind = i % 10 == 9 ? 1 : 0;
      recipients.push_back(r);
      if (i == 49) {
        gw::Recipient far;
        far.displayName = "Far Away";
        far.address = std::string(300, 'f') + "@example.org";
        recipients.push_back(far);
      }
    }
    return recipients;
  }
  // A text longer than the size limit of the texts a docking carries (1024
  // characters, the console's default), ending in words only the post
  // office has.
  static std::string longText() {
    std::string text;
    for (int line = 0; text.size() < 9000; ++line) {
      char buffer[48];
      std::snprintf(buffer, sizeof buffer, "Line %04d of the plan for the spring.\r\n", line);
      text += buffer;
    }
    return text + "The end, which the handheld never had.";
  }
  // One of Jane's mails to the 200 with the long text: received from Bob in
  // her Mailbox, or sent by her (box type 2) in her Sent Items.
  int64_t addMailToTwoHundred(const std::string& subject, int boxType) {
    auto po = openPostOffice();
    gw::User jane;
    gw::Folder folder;
    EXPECT_TRUE(po->FindUser("jdoe", jane));
    EXPECT_TRUE(po->FindSpecialFolder(jane.id, boxType == 1 ? 1 : 12, folder));
    gw::Item item;
    item.ownerId = jane.id;
    item.folderId = folder.id;
    item.boxType = boxType;
    item.subject = subject;
    item.body = longText();
    item.senderName = item.fromText = boxType == 1 ? "Bob Smith" : "Jane Doe";
    item.senderEmail = boxType == 1 ? "bob@example.org" : "jane@example.org";
    item.created = item.modified = COleDateTime::GetCurrentTime().m_dt - 0.01;
    item.recipients = twoHundredRecipients();
    const int64_t id = po->AddItem(item);
    EXPECT_GT(id, 0) << po->LastError();
    return id;
  }
  // Jane's mail sent with the subject (not the one in the trash): its row,
  // 0 when there is none.
  int64_t janesSentMail(gw::PostOffice& po, const std::string& subject, int64_t other = 0) {
    gw::User jane;
    EXPECT_TRUE(po.FindUser("jdoe", jane));
    std::vector<int64_t> ids;
    EXPECT_TRUE(po.Search({gw::SearchPlace{jane.id, 0}}, "MAIL", ids));
    for (int64_t id : ids) {
      gw::Item item;
      if (id != other && po.GetItemBasics(id, item) && item.boxType == 2 &&
          ItemText(po, id, gw::ItemField::Subject) == subject) {
        return id;
      }
    }
    return 0;
  }
  // The addresses a mail went to, each with its kind.
  static std::multiset<std::pair<std::string, int>> sentTo(gw::PostOffice& po, int64_t id) {
    std::multiset<std::pair<std::string, int>> to;
    for (const gw::Recipient& r : po.Recipients(id)) to.emplace(r.address, r.kind);
    return to;
  }
  // The client's list of a folder (by the settings' key slot), every item
  // shown, as the folder tree opens it.
  CItemListCtrl& listOf(int keySlot) { return listOf(m_app->GetDatabase()->GetSettings()->GetText(keySlot)); }
  CItemListCtrl& listOf(const std::u16string& key) {
    CMainFrame* frame = m_app->GetMainFrame();
    m_app->m_listFilter = ViewFilter{0, 0, 0};
    m_app->SelectFolder(key);
    frame->Refresh(0);
    QCoreApplication::processEvents();
    auto* view = dynamic_cast<CMessageListView*>(frame->GetView(ID_VIEW_MESSAGE_LIST));
    EXPECT_NE(view, nullptr);
    return *view->GetList();
  }
  // Opens an item from its row, as a double tap on it does (the forms run
  // through the hooks set for them).
  void openFromItsRow(CItemListCtrl& list, const std::u16string& subject) {
    ASSERT_TRUE(FocusSubject(list, subject)) << utf8(subject);
    ASSERT_TRUE(m_app->GetMainFrame()->OnCommand(ID_ITEM_OPEN));
    QCoreApplication::processEvents();
  }
  // The text of a form's label.
  static std::u16string labelText(ResourceDialog& form, int id) {
    auto* label = form.GetDlgItemAs<QLabel>(id);
    return label != nullptr && label->isVisible() ? label->text().toStdU16String() : std::u16string();
  }

  DockedMachines m_machines;
  std::unique_ptr<TestFrontEnd> m_frontEnd;
  std::unique_ptr<CClientApp> m_app;
  std::string m_poHost;
  size_t m_linesBefore = 0;
  std::string m_program;
  platform::Machine m_machineBefore = platform::Machine::Desktop;
  std::deque<int> m_answers;
  std::vector<std::string> m_boxes;
};

size_t count(const std::vector<std::string>& texts, const std::string& text) {
  return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
}

TEST_F(ClientSyncTest, WhatTheUserDidInTheClientReachesThePostOffice) {
  ASSERT_TRUE(runJob());
  // ---- On the handheld ----
  startClient();
  ASSERT_NE(m_app->GetMainFrame(), nullptr);
  // A new mail to Bob, typed in the compose form.
  platform::SetDialogAnswerHook(IDD_COMPOSE, [](ResourceDialog& form, int) {
    form.GetDlgItemAs<QLineEdit>(1002)->setText("bob@example.org");
    form.GetDlgItemAs<QLineEdit>(1011)->setText("Agenda for Monday");
    form.PressButton(platform::IDOK);
  });
  m_answers = {platform::IDYES};
  ASSERT_TRUE(m_app->GetMainFrame()->OnCommand(ID_NEW_MAIL));

  // The mail sent at the first run, resent with a new subject; its original
  // retracted.
  std::optional<CItemRecord> sent = find([](const CItemRecord& i) { return i.m_strSubject == u"Status of the project"; });
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->m_dwBoxType, ITEM_BOX_SENT);
  platform::SetDialogAnswerHook(IDD_COMPOSE, [](ResourceDialog& form, int) {
    EXPECT_EQ(form.GetDlgItemAs<QLineEdit>(1002)->text(), "Bob Smith");
    form.GetDlgItemAs<QLineEdit>(1011)->setText("Status of the project, again");
    form.PressButton(platform::IDOK);
  });
  m_answers = {platform::IDYES, platform::IDYES};
  ASSERT_TRUE(m_app->GetMainFrame()->RunItemCommand(ID_ITEM_RESEND, &*sent));

  // Received items: deleted in the mailbox only, deleted everywhere, read,
  // an appointment accepted and one declined.
  auto bySubject = [this](const char16_t* subject) {
    return find([subject](const CItemRecord& i) { return i.m_strSubject == subject; });
  };
  std::optional<CItemRecord> mailboxOnly = bySubject(u"Mail to delete in the mailbox");
  std::optional<CItemRecord> everywhere = bySubject(u"Mail to delete everywhere");
  std::optional<CItemRecord> read = bySubject(u"Mail to read");
  std::optional<CItemRecord> accepted = bySubject(u"Invitation to accept");
  std::optional<CItemRecord> declined = bySubject(u"Invitation to decline");
  ASSERT_TRUE(mailboxOnly && everywhere && read && accepted && declined);
  EXPECT_EQ(read->m_dwStatus & ITEM_STATUS_READ, 0u);
  EXPECT_EQ(accepted->m_dwBoxType, ITEM_BOX_RECEIVED);
  EXPECT_EQ(accepted->m_dwStatus & ITEM_STATUS_ACCEPTED, 0u);
  deleteWithChoice(*mailboxOnly, 1);
  deleteWithChoice(*everywhere, 0);
  ASSERT_TRUE(m_app->GetMainFrame()->RunItemCommand(ID_ITEM_MARK_READ, &*read));
  ASSERT_TRUE(m_app->GetMainFrame()->RunItemCommand(ID_ITEM_ACCEPT, &*accepted));
  ASSERT_TRUE(m_app->GetMainFrame()->RunItemCommand(ID_ITEM_DECLINE, &*declined));
  stopClient();

  // ---- The second synchronization ----
  ASSERT_TRUE(runJob());
  std::string error;
  auto po = gw::PostOffice::Open(m_poHost, error);
  ASSERT_NE(po, nullptr) << error;
  gw::User jane, bob;
  ASSERT_TRUE(po->FindUser("jdoe", jane));
  ASSERT_TRUE(po->FindUser("bsmith", bob));
  const std::vector<std::string> bobs = subjects(*po, bob.id, false);
  const std::vector<std::string> bobsTrash = subjects(*po, bob.id, true);
  // The new mail and the resent copy reached Bob once each; the original's
  // copy was retracted, never sent again.
  EXPECT_EQ(count(bobs, "Agenda for Monday"), 1u);
  EXPECT_EQ(count(bobs, "Status of the project, again"), 1u);
  EXPECT_EQ(count(bobs, "Status of the project"), 0u);
  EXPECT_EQ(count(bobsTrash, "Status of the project"), 1u);
  // Jane's side: deleted in the mailbox, read, accepted.
  auto janesItem = [&](const std::u16string& id) {
    gw::Item item;
    EXPECT_TRUE(po->FindItem(jane.id, utf8(id), item)) << utf8(id);
    return item;
  };
  EXPECT_TRUE(po->IsInTrash(janesItem(mailboxOnly->m_strItemId).id));
  EXPECT_TRUE(po->IsInTrash(janesItem(everywhere->m_strItemId).id));
  EXPECT_TRUE(po->IsInTrash(janesItem(declined->m_strItemId).id));
  EXPECT_TRUE(ItemFlag(*po, janesItem(read->m_strItemId).id, gw::ItemField::Opened));
  EXPECT_TRUE(ItemFlag(*po, janesItem(accepted->m_strItemId).id, gw::ItemField::Accepted));
  EXPECT_FALSE(ItemFlag(*po, janesItem(mailboxOnly->m_strItemId).id, gw::ItemField::Opened));
  EXPECT_FALSE(po->IsInTrash(janesItem(accepted->m_strItemId).id));
  EXPECT_EQ(count(subjects(*po, jane.id, true), "Status of the project"), 1u);

  // The handheld: the items deleted everywhere are gone, the one deleted in
  // the mailbox only is still there; no action is left pending.
  std::map<std::string, const CItemRecord*> byId;
  const std::vector<CItemRecord> records = handheld();
  for (const CItemRecord& r : records) byId[utf8(r.m_strItemId)] = &r;
  EXPECT_EQ(byId.count(utf8(everywhere->m_strItemId)), 0u);
  EXPECT_EQ(byId.count(utf8(declined->m_strItemId)), 0u);
  ASSERT_EQ(byId.count(utf8(mailboxOnly->m_strItemId)), 1u);
  EXPECT_EQ(byId[utf8(mailboxOnly->m_strItemId)]->m_dwAction, ITEM_ACTION_NONE);
  for (const CItemRecord& r : records) EXPECT_EQ(r.m_strItemId.rfind(u"ZV", 0), std::u16string::npos) << utf8(r.m_strSubject);
}

// Line breaks as people keep them: notes whose texts hold CR LF, lone CR
// and LF keep their texts byte for byte when only their subjects are edited
// on the handheld; a text typed there arrives with CR LF, as the system's
// other texts have them. A note whose text was cut for the handheld cannot
// be rewritten there: the form says so at the first key, and the whole text
// stays in pdaclient while the subject's edit travels.
TEST_F(ClientSyncTest, TextsNobodyEditedKeepTheirLineBreaksAndTypedOnesHaveCrLf) {
  std::string error;
  std::map<std::string, int64_t> notes;  // subject -> row
  struct Kept {
    const char* subject;
    std::string text;
  };
  const Kept kept[] = {
      {"Note with CR LF", "First line\r\nsecond line\r\n"},
      {"Note with lone CR", "First line\rsecond line\r"},
      {"Note with LF", "First line\nsecond line\n"},
      {"Note with every kind", "a\r\nb\rc\nd\xC2\xA0" "e\r\n\r\n"},
      {"Note to type into", ""},
      {"Note cut for the handheld", std::string(9000, 'x') + "\r\nThe end."},
  };
  {
    auto po = gw::PostOffice::Open(m_poHost, error);
    ASSERT_NE(po, nullptr) << error;
    gw::User jane;
    gw::Folder mailbox;
    ASSERT_NO_FATAL_FAILURE(janesMailbox(*po, jane, mailbox));
    for (const Kept& k : kept) {
      gw::Item note;
      note.ownerId = jane.id;
      note.folderId = mailbox.id;
      note.className = "GW.MESSAGE.NOTE";
      note.boxType = 3;
      note.subject = k.subject;
      note.body = k.text;
      note.startDate = std::floor(COleDateTime::GetCurrentTime().m_dt);
      notes[k.subject] = po->AddItem(note);
      ASSERT_GT(notes[k.subject], 0);
    }
  }
  ASSERT_TRUE(runJob());

  // ---- On the handheld: subjects edited, one text typed, one mail written ----
  startClient();
  CMainFrame* frame = m_app->GetMainFrame();
  ASSERT_NE(frame, nullptr);
  CItemListCtrl& list = listOf(USER_TEXT_MAILBOX_KEY);
  std::optional<std::u16string> refusedText;
  for (const Kept& k : kept) {
    SCOPED_TRACE(k.subject);
    std::optional<CItemRecord> note = find([&](const CItemRecord& i) { return i.m_strSubject == platform::Utf8ToUtf16(k.subject); });
    ASSERT_TRUE(note);
    const bool typed = std::string(k.subject) == "Note to type into";
    const bool cut = std::string(k.subject) == "Note cut for the handheld";
    EXPECT_EQ((note->m_dwStatus & ITEM_STATUS_TEXT_CUT) != 0, cut);
    platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
      form.GetDlgItemAs<QLineEdit>(1011)->setText(QString::fromStdString(std::string(k.subject) + ", edited"));
      auto* body = form.GetDlgItemAs<QPlainTextEdit>(1012);
      ASSERT_NE(body, nullptr);
      if (typed || cut) {
        body->setFocus();
        QTest::keyClicks(body, "Typed line");
        QTest::keyClick(body, Qt::Key_Return);
        QTest::keyClicks(body, "and another");
      }
      if (cut) refusedText = body->toPlainText().toStdU16String();
      form.PressButton(platform::IDOK);
    });
    m_boxes.clear();
    // Opened from its row, as a tap on it does.
    ASSERT_NO_FATAL_FAILURE(openFromItsRow(list, note->m_strSubject));
    // The cut text said at the first key that it cannot be edited here.
    EXPECT_EQ(count(m_boxes, utf8(kCutTextNote)), cut ? 1u : 0u);
  }
  ASSERT_TRUE(refusedText);
  EXPECT_EQ(refusedText->find(u"Typed line"), std::u16string::npos);
  platform::SetDialogAnswerHook(IDD_COMPOSE, [](ResourceDialog& form, int) {
    form.GetDlgItemAs<QLineEdit>(1002)->setText("bob@example.org");
    form.GetDlgItemAs<QLineEdit>(1011)->setText("Two lines for Bob");
    auto* body = form.GetDlgItemAs<QPlainTextEdit>(1012);
    body->setFocus();
    QTest::keyClicks(body, "Hello Bob,");
    QTest::keyClick(body, Qt::Key_Return);
    QTest::keyClicks(body, "see you.");
    form.PressButton(platform::IDOK);
  });
  m_answers = {platform::IDYES};
  ASSERT_TRUE(frame->OnCommand(ID_NEW_MAIL));
  stopClient();

  // ---- The second synchronization ----
  ASSERT_TRUE(runJob());
  auto po = gw::PostOffice::Open(m_poHost, error);
  ASSERT_NE(po, nullptr) << error;
  for (const Kept& k : kept) {
    SCOPED_TRACE(k.subject);
    EXPECT_EQ(ItemText(*po, notes[k.subject], gw::ItemField::Subject), std::string(k.subject) + ", edited");
    const std::string text = std::string(k.subject) == "Note to type into" ? "Typed line\r\nand another" : k.text;
    EXPECT_EQ(ItemText(*po, notes[k.subject], gw::ItemField::Body), text);
  }
  gw::User bob;
  ASSERT_TRUE(po->FindUser("bsmith", bob));
  std::vector<int64_t> bobs;
  ASSERT_TRUE(po->Search({gw::SearchPlace{bob.id, 0}}, "MAIL", bobs));
  int found = 0;
  for (const int64_t id : bobs) {
    if (ItemText(*po, id, gw::ItemField::Subject) != "Two lines for Bob") continue;
    ++found;
    EXPECT_EQ(ItemText(*po, id, gw::ItemField::Body), "Hello Bob,\r\nsee you.");
  }
  EXPECT_EQ(found, 1);
}

// A note whose text holds non-breaking spaces, a lone CR and a line break
// of LF alone comes from the post office; the person opens it from its
// row, taps the end of one line, types there and saves. The next docking
// leaves the text in the post office as it was with only what was typed
// added: the edit showed the breaks alike and the spaces as spaces, and
// used to give the whole text back that way.
TEST_F(ClientSyncTest, ANoteEditedOnOneLineKeepsEveryCharacterNobodyTouched) {
  const std::string before = "Prix\xC2\xA0: 10\xC2\xA0" "000\xC2\xA0" "EUR\rLivraison\xC2\xA0: demain\nTotal\r\nFin";
  const std::string after =
      "Prix\xC2\xA0: 10\xC2\xA0" "000\xC2\xA0" "EUR\rLivraison\xC2\xA0: demain, avant midi\nTotal\r\nFin";
  int64_t note = 0;
  {
    auto po = openPostOffice();
    gw::User jane;
    gw::Folder mailbox;
    ASSERT_NO_FATAL_FAILURE(janesMailbox(*po, jane, mailbox));
    note = addJanesNote(*po, mailbox, "Price list", before, std::floor(COleDateTime::GetCurrentTime().m_dt));
    ASSERT_GT(note, 0);
  }
  ASSERT_TRUE(runJob());

  startClient();
  CMainFrame* frame = m_app->GetMainFrame();
  ASSERT_NE(frame, nullptr);
  CItemListCtrl& list = listOf(USER_TEXT_MAILBOX_KEY);
  bool edited = false;
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    auto* body = form.GetDlgItemAs<QPlainTextEdit>(1012);
    ASSERT_NE(body, nullptr);
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    // A tap right of the end of the second line puts the caret there.
    QTextCursor second(body->document()->findBlockByNumber(1));
    second.movePosition(QTextCursor::EndOfBlock);
    const QPoint end(body->viewport()->width() - 4, body->cursorRect(second).center().y());
    QTest::mouseClick(body->viewport(), Qt::LeftButton, Qt::NoModifier, end);
    QTest::keyClicks(body, ", avant midi");
    EXPECT_EQ(body->document()->findBlockByNumber(1).text().toStdString(), "Livraison\xC2\xA0: demain, avant midi");
    edited = true;
    form.PressButton(platform::IDOK);
  });
  ASSERT_NO_FATAL_FAILURE(openFromItsRow(list, u"Price list"));
  ASSERT_TRUE(edited);
  stopClient();

  ASSERT_TRUE(runJob());
  auto po = openPostOffice();
  EXPECT_EQ(ItemText(*po, note, gw::ItemField::Body), after);
}

// ---- A mail to more people than a record holds ------------------------------------

// A mail to 200 people with a long text is kept on the handheld with 189 of
// them (one address is longer than a record holds, and the list is cut where
// a record is full) and with the start of its text. Jane opens it from its
// row: the read form says how many more there are. Reply > Everyone: the
// reply's form says the desktop sends to them too; she takes one of them
// off, adds Eve and sends. Then she forwards it to Carol (the form says the
// desktop sends the rest of the text) with a line above the quoted text and
// one after its end, and deletes the mail from the handheld alone. At the
// next docking the reply reaches the sender, every recipient but the one she
// took off (the eleven the handheld never had among them) and Eve; the
// forward reaches Carol alone, with the whole text where the handheld's copy
// was cut, her last line after it.
TEST_F(ClientSyncTest, ACutMailAnsweredToEveryoneAndForwardedGetsWhatTheHandheldNeverHad) {
  addMailToTwoHundred("Plans for the spring", 1);
  ASSERT_TRUE(runJob());
  EXPECT_TRUE(engine_run::AnyLineHas(jobLines(), "11 of 200 recipients left out"));

  startClient();
  CMainFrame* frame = m_app->GetMainFrame();
  ASSERT_NE(frame, nullptr);
  CItemListCtrl& list = listOf(USER_TEXT_MAILBOX_KEY);
  std::optional<CItemRecord> received =
      find([](const CItemRecord& i) { return i.m_strSubject == u"Plans for the spring"; });
  ASSERT_TRUE(received);
  ASSERT_EQ(received->m_recipients.GetCount(), 189);
  ASSERT_NE(received->m_dwStatus & ITEM_STATUS_TEXT_CUT, 0u);
  // One the handheld has, taken off the reply.
  const std::string removed = twoHundredRecipients().at(5).address;

  bool read = false;
  bool replied = false;
  platform::SetDialogAnswerHook(IDD_READ_ITEM, [&](ResourceDialog& form, int) {
    read = true;
    QCoreApplication::processEvents();
    EXPECT_EQ(labelText(form, IDC_MORE_RECIPIENTS), u"and 11 more (the list was shortened on the handheld)");
    platform::GrabHandheldScreen().save(QString::fromStdString(pictureFolder() + "/client-dialog138-read-cut-list.png"));
    EXPECT_TRUE(platform::DialogMenuBar(&form)->GiveCommand(ID_ITEM_REPLY));
  });
  platform::SetDialogAnswerHook(IDD_REPLY_OPTIONS, [](ResourceDialog& dialog, int) {
    dialog.GetDlgItem(1040)->findChildren<QRadioButton*>().at(1)->setChecked(true);
    dialog.PressButton(platform::IDOK);
  });
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    replied = true;
    QCoreApplication::processEvents();
    EXPECT_EQ(labelText(form, IDC_MORE_RECIPIENTS), u"and 11 more: the desktop sends to them too");
    platform::GrabHandheldScreen().save(QString::fromStdString(pictureFolder() + "/client-dialog129-reply-cut-list.png"));
    auto* to = form.GetDlgItemAs<QLineEdit>(1002);
    std::string line = to->text().toStdString();
    const size_t at = line.find(removed + "; ");
    ASSERT_NE(at, std::string::npos) << line.substr(0, 200);
    line.erase(at, removed.size() + 2);
    to->setText(QString::fromStdString(line + "; eve@example.org"));
    m_answers = {platform::IDYES};
    form.PressButton(platform::IDOK);
  });
  ASSERT_NO_FATAL_FAILURE(openFromItsRow(list, u"Plans for the spring"));
  ASSERT_TRUE(read && replied);

  platform::SetDialogAnswerHook(IDD_READ_ITEM, [&](ResourceDialog& form, int) {
    EXPECT_TRUE(platform::DialogMenuBar(&form)->GiveCommand(ID_ITEM_FORWARD));
  });
  bool forwarded = false;
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    forwarded = true;
    QCoreApplication::processEvents();
    EXPECT_EQ(labelText(form, IDC_MORE_RECIPIENTS), u"");
    EXPECT_EQ(labelText(form, IDC_TEXT_CUT_NOTE), CutTextNote(*received));
    platform::GrabHandheldScreen().save(QString::fromStdString(pictureFolder() + "/client-dialog129-forward-cut-text.png"));
    form.GetDlgItemAs<QLineEdit>(1002)->setText("carol@example.org");
    auto* body = form.GetDlgItemAs<QPlainTextEdit>(1012);
    body->setFocus();
    body->moveCursor(QTextCursor::Start);
    QTest::keyClicks(body, "Carol, the plan is below.");
    // And a line after the end, where the text says it was shortened.
    body->moveCursor(QTextCursor::End);
    QTest::keyClick(body, Qt::Key_Return);
    QTest::keyClicks(body, "Thanks, Jane");
    platform::GrabHandheldScreen().save(QString::fromStdString(pictureFolder() + "/client-dialog129-forward-cut-text-typed.png"));
    m_answers = {platform::IDYES};
    form.PressButton(platform::IDOK);
  });
  ASSERT_NO_FATAL_FAILURE(openFromItsRow(list, u"Plans for the spring"));
  ASSERT_TRUE(forwarded);
  // What the forward's text holds before the quoted one, as saved.
  std::optional<CItemRecord> forward =
      find([](const CItemRecord& i) { return i.m_strSubject == u"FW: Plans for the spring"; });
  ASSERT_TRUE(forward);
  const std::string written = utf8(forward->m_strMessage.substr(0, forward->m_strMessage.find(u"Line 0000")));
  ASSERT_EQ(written.rfind("Carol, the plan is below.", 0), 0u) << written;
  // Then she deletes the mail from the handheld alone (Delete with options,
  // "here only"): the desktop still knows what the handheld had of it.
  platform::SetDialogAnswerHook(IDD_CONFIRM_DELETE, [](ResourceDialog& dialog, int) { dialog.PressButton(platform::IDOK); });
  platform::SetDialogAnswerHook(IDD_DELETE_OPTIONS, [](ResourceDialog& dialog, int) {
    dialog.GetDlgItem(1041)->findChildren<QRadioButton*>().at(2)->setChecked(true);
    dialog.PressButton(platform::IDOK);
  });
  ASSERT_TRUE(frame->RunItemCommand(ID_ITEM_DELETE_OPTIONS, &*received));
  ASSERT_FALSE(find([](const CItemRecord& i) { return i.m_strSubject == u"Plans for the spring"; }));
  stopClient();

  ASSERT_TRUE(runJob());
  auto po = openPostOffice();
  const int64_t reply = janesSentMail(*po, "RE: Plans for the spring");
  ASSERT_NE(reply, 0);
  std::multiset<std::pair<std::string, int>> everyone{{"bob@example.org", 0}, {"eve@example.org", 0}};
  for (const gw::Recipient& r : twoHundredRecipients()) {
    if (r.address != removed) everyone.emplace(r.address, r.kind);
  }
  EXPECT_EQ(sentTo(*po, reply), everyone);
  const int64_t passedOn = janesSentMail(*po, "FW: Plans for the spring");
  ASSERT_NE(passedOn, 0);
  EXPECT_EQ(sentTo(*po, passedOn), (std::multiset<std::pair<std::string, int>>{{"carol@example.org", 0}}));
  EXPECT_EQ(ItemText(*po, passedOn, gw::ItemField::Body), written + longText() + "\r\nThanks, Jane");
  // The handheld's copy of the reply says how many the desktop added.
  const std::vector<CItemRecord> records = handheld();
  const auto copy = std::find_if(records.begin(), records.end(),
                                 [](const CItemRecord& r) { return r.m_strSubject == u"RE: Plans for the spring"; });
  ASSERT_NE(copy, records.end());
  EXPECT_EQ(copy->RecipientsLeftOut(), 11u);
}

// Jane's own mail to the 200, with its long text, is on the handheld with
// 189 recipients and the start of the text. She opens it from the Sent Items
// and resends it: the form says the desktop sends to the eleven more too;
// she takes one recipient off, writes a line above the text, sends, and has
// the original retracted. The next docking (with a smaller size limit set
// meanwhile) sends the new copy to everyone but the one she took off, with
// the whole text, and retracts the original.
TEST_F(ClientSyncTest, AResendOfACutMailSendsTheWholeTextToEveryoneTheHandheldNeverHad) {
  m_frontEnd->Settings().m_bItemsOutgoingGW = 1;
  const int64_t original = addMailToTwoHundred("Minutes for everyone", 2);
  ASSERT_TRUE(runJob());

  startClient();
  CMainFrame* frame = m_app->GetMainFrame();
  ASSERT_NE(frame, nullptr);
  CItemListCtrl& list = listOf(USER_TEXT_SENT_KEY);
  const std::string removed = twoHundredRecipients().at(7).address;
  platform::SetDialogAnswerHook(IDD_READ_ITEM, [&](ResourceDialog& form, int) {
    EXPECT_EQ(labelText(form, IDC_MORE_RECIPIENTS), u"and 11 more (the list was shortened on the handheld)");
    EXPECT_TRUE(platform::DialogMenuBar(&form)->GiveCommand(ID_ITEM_RESEND));
  });
  bool resent = false;
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    resent = true;
    QCoreApplication::processEvents();
    EXPECT_EQ(labelText(form, IDC_MORE_RECIPIENTS), u"and 11 more: the desktop sends to them too");
    EXPECT_FALSE(labelText(form, IDC_TEXT_CUT_NOTE).empty());
    auto* to = form.GetDlgItemAs<QLineEdit>(1002);
    std::string line = to->text().toStdString();
    const size_t at = line.find(removed + "; ");
    ASSERT_NE(at, std::string::npos) << line.substr(0, 200);
    line.erase(at, removed.size() + 2);
    to->setText(QString::fromStdString(line));
    auto* body = form.GetDlgItemAs<QPlainTextEdit>(1012);
    body->setFocus();
    body->moveCursor(QTextCursor::Start);
    QTest::keyClicks(body, "Sent again with the whole text.");
    QTest::keyClick(body, Qt::Key_Return);
    // Sent, and the original retracted.
    m_answers = {platform::IDYES, platform::IDYES};
    form.PressButton(platform::IDOK);
  });
  ASSERT_NO_FATAL_FAILURE(openFromItsRow(list, u"Minutes for everyone"));
  ASSERT_TRUE(resent);
  stopClient();

  // Meanwhile the console's size limit went down (from 1024 characters):
  // what the handheld holds of the original is still what the first docking
  // cut.
  ASSERT_EQ(m_frontEnd->Settings().m_nSizeLimitGW, 2);
  m_frontEnd->Settings().m_nMessageSizeGW = 512;
  ASSERT_TRUE(runJob());
  auto po = openPostOffice();
  EXPECT_TRUE(po->IsInTrash(original));
  const int64_t copy = janesSentMail(*po, "Minutes for everyone", original);
  ASSERT_NE(copy, 0);
  std::multiset<std::pair<std::string, int>> everyone;
  for (const gw::Recipient& r : twoHundredRecipients()) {
    if (r.address != removed) everyone.emplace(r.address, r.kind);
  }
  EXPECT_EQ(sentTo(*po, copy), everyone);
  EXPECT_EQ(ItemText(*po, copy, gw::ItemField::Body), "Sent again with the whole text.\r\n" + longText());
}

// ---- A change made on the handheld to an item deleted in pdaclient ----------------

// A note Jane keeps in a folder of her own comes to the handheld; she
// rewrites it there, opened from its row. Before the next docking pdaclient
// removes the folder, its items going to the trash. The deletion wins (the
// note leaves the handheld), but what she wrote is in the note in the trash,
// and the log says so.
TEST_F(ClientSyncTest, ANoteRewrittenOnTheHandheldWhoseFolderPdaclientRemovedKeepsTheTextInTheTrash) {
  int64_t note = 0;
  gw::Folder projects;
  {
    auto po = openPostOffice();
    gw::User jane;
    gw::Folder mailbox;
    ASSERT_NO_FATAL_FAILURE(janesMailbox(*po, jane, mailbox));
    ASSERT_TRUE(po->GetFolder(po->AddFolder(jane.id, mailbox.id, "Garden", 4), projects)) << po->LastError();
    note = addJanesNote(*po, projects, "Plan for the garden", "Roses by the wall.",
                        std::floor(COleDateTime::GetCurrentTime().m_dt));
    ASSERT_GT(note, 0);
  }
  ASSERT_TRUE(runJob());
  const std::string noteId = janesItemId(note);

  startClient();
  CItemListCtrl& list = listOf(platform::Utf8ToUtf16(projects.folderId));
  bool rewritten = false;
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    rewritten = true;
    auto* subject = form.GetDlgItemAs<QLineEdit>(1011);
    subject->setFocus();
    subject->end(false);
    QTest::keyClicks(subject, ", revised");
    auto* body = form.GetDlgItemAs<QPlainTextEdit>(1012);
    body->setFocus();
    body->moveCursor(QTextCursor::End);
    QTest::keyClick(body, Qt::Key_Return);
    QTest::keyClicks(body, "Tulips in the spring.");
    form.PressButton(platform::IDOK);
  });
  ASSERT_NO_FATAL_FAILURE(openFromItsRow(list, u"Plan for the garden"));
  ASSERT_TRUE(rewritten);
  stopClient();

  // pdaclient removes the folder: its note goes to the trash.
  {
    auto po = openPostOffice();
    ASSERT_TRUE(po->DeleteItem(note));
  }
  {
    platform::sqlite::OpenError error;
    auto db = platform::sqlite::Database::Open(m_poHost, platform::sqlite::Create::No, error);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db->exec(("DELETE FROM folders WHERE id = " + std::to_string(projects.id)).c_str()), SQLITE_OK);
  }
  ASSERT_TRUE(runJob());
  auto po = openPostOffice();
  EXPECT_TRUE(po->IsInTrash(note));
  EXPECT_EQ(ItemText(*po, note, gw::ItemField::Subject), "Plan for the garden, revised");
  EXPECT_EQ(ItemText(*po, note, gw::ItemField::Body), "Roses by the wall.\r\nTulips in the spring.");
  const std::vector<CItemRecord> records = handheld();
  EXPECT_EQ(recordOf(records, noteId), nullptr);
  EXPECT_TRUE(engine_run::AnyLineHas(jobLines(), "the change made on the handheld is written into the item in the trash"));
}

// ---- Changes across clock moves ---------------------------------------------------

// Where the machines' clocks stand at a docking: a function, since a clock
// set to a moment of the calendar is a distance from the host's clock now.
using ClocksAt = Clocks (*)();

// The distance from the host's clock to a moment in UTC.
int64_t until(int year, int month, int day, int hour, int minute) {
  const COleDateTime when(year, month, day, hour, minute, 0);
  const COleDateTime epoch(1970, 1, 1, 0, 0, 0);
  return static_cast<int64_t>((when - epoch).GetTotalSeconds()) - static_cast<int64_t>(std::time(nullptr));
}

struct ClockMove {
  const char* what;
  ClocksAt atFirstDocking;  // and until the changes
  ClocksAt afterwards;      // for the changes and the next dockings
  // The search takes the items changed since the last synchronization (the
  // console's Search panel), not those of a window around today.
  bool sinceLastSynchronization = false;
};

const ClockMove kClockMoves[] = {
    // A traveller flies west: both machines go from UTC to Los Angeles, and
    // everything either side does afterwards is dated hours before the
    // docking.
    {"BothMachinesFlyWest", [] { return Clocks{"UTC", 0, "UTC", 0}; },
     [] { return Clocks{"America/Los_Angeles", 0, "America/Los_Angeles", 0}; }},
    // The end of summer time: the docking at 01:40 EDT, the changes half an
    // hour later at 01:10 EST.
    {"SummerTimeEnds",
     [] {
       const int64_t at = until(2023, 11, 5, 5, 40);
       return Clocks{"America/New_York", at, "America/New_York", at};
     },
     [] {
       const int64_t at = until(2023, 11, 5, 6, 10);
       return Clocks{"America/New_York", at, "America/New_York", at};
     }},
    // A handheld whose clock runs behind the desktop's, and one a zone and a
    // quarter of an hour west: a change right after a docking is dated
    // before it by the desktop's clock.
    {"AHandheldFifteenMinutesBehind", [] { return Clocks{"UTC", 0, "UTC", -900}; },
     [] { return Clocks{"UTC", 0, "UTC", -900}; }},
    {"AHandheldEightHoursAndAQuarterWest", [] { return Clocks{"UTC", 0, "Etc/GMT+8", -900}; },
     [] { return Clocks{"UTC", 0, "Etc/GMT+8", -900}; }},
    {"BothMachinesFlyWestSearchingSinceTheLastSynchronization", [] { return Clocks{"UTC", 0, "UTC", 0}; },
     [] { return Clocks{"America/Los_Angeles", 0, "America/Los_Angeles", 0}; }, true},
};

void PrintTo(const ClockMove& move, std::ostream* out) { *out << move.what; }

class ClientClockTest : public ClientSyncTest, public ::testing::WithParamInterface<ClockMove> {};

TEST_P(ClientClockTest, ChangesOnBothSidesAfterTheClocksMoveTravelAtTheNextDockingAndNothingElse) {
  const ClockMove& move = GetParam();
  SyncSession& settings = m_frontEnd->Settings();
  // As the console sets the search's start before each docking.
  const auto sinceTheLastOne = [&] {
    if (move.sinceLastSynchronization) settings.m_strStartDateGW = m_frontEnd->LastConnection();
  };
  if (move.sinceLastSynchronization) {
    settings.m_nRetrieveTypeGW = 1;
    settings.m_bBeforeGW = settings.m_bAfterGW = 0;
  }
  setClocks(move.atFirstDocking());
  const int64_t note = addJanesItem("GW.MESSAGE.NOTE", 3, "Shopping list");
  const int64_t task = addJanesItem("GW.MESSAGE.TASK", 3, "Draft the budget");
  const int64_t toRead = addJanesItem("GW.MESSAGE.MAIL", 1, "Minutes of Monday");
  const int64_t toRename = addJanesItem("GW.MESSAGE.MAIL", 3, "Agenda");
  ASSERT_TRUE(runJob());

  setClocks(move.afterwards());
  startClient();
  rewrite(u"Shopping list", "Shopping list for Saturday", "Bread, cheese");
  command(ID_ITEM_MARK_READ, u"Minutes of Monday");
  command(ID_ITEM_COMPLETED, u"Draft the budget");
  writeToBob("Lunch on Friday");
  stopClient();
  {
    auto po = openPostOffice();
    ASSERT_TRUE(po->SetItemField(toRename, gw::ItemField::Subject, std::string("Agenda, renamed")));
  }
  const std::map<int64_t, double> datesBefore = postOfficeDates();
  sinceTheLastOne();
  ASSERT_TRUE(runJob());

  // Every change reached the other side.
  auto po = openPostOffice();
  EXPECT_EQ(ItemText(*po, note, gw::ItemField::Subject), "Shopping list for Saturday");
  EXPECT_EQ(ItemText(*po, note, gw::ItemField::Body), "Bread, cheese");
  EXPECT_TRUE(ItemFlag(*po, toRead, gw::ItemField::Opened));
  EXPECT_TRUE(ItemFlag(*po, task, gw::ItemField::Completed));
  gw::User bob;
  ASSERT_TRUE(po->FindUser("bsmith", bob));
  EXPECT_EQ(count(subjects(*po, bob.id, false), "Lunch on Friday"), 1u);
  EXPECT_EQ(ItemText(*po, toRename, gw::ItemField::Subject), "Agenda, renamed");
  const std::vector<CItemRecord> records = handheld();
  const CItemRecord* renamed = recordOf(records, janesItemId(toRename));
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(renamed->m_strSubject, u"Agenda, renamed");
  for (const CItemRecord& r : records) EXPECT_NE(r.m_strItemId.rfind(u"ZV", 0), 0u) << utf8(r.m_strSubject);

  // Nothing unchanged was taken for a change: the three records changed on
  // the handheld were the only ones written into the post office, and the
  // post office's other items (the rename's among them) kept their dates.
  const std::vector<std::string> lines = jobLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("(Update)") != std::string::npos; }),
            3);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("(New)") != std::string::npos; }),
            1);
  const std::map<int64_t, double> datesAfter = postOfficeDates();
  for (const auto& [id, date] : datesBefore) {
    if (id == note || id == task || id == toRead) continue;
    EXPECT_EQ(datesAfter.at(id), date) << ItemText(*po, id, gw::ItemField::Subject);
  }
  po.reset();

  // And the next docking finds nothing to do on either side.
  const auto marks = handheldMarks();
  sinceTheLastOne();
  ASSERT_TRUE(runJob());
  EXPECT_EQ(postOfficeDates(), datesAfter);
  EXPECT_EQ(handheldMarks(), marks);
}

INSTANTIATE_TEST_SUITE_P(ClockMoves, ClientClockTest, ::testing::ValuesIn(kClockMoves),
                         [](const ::testing::TestParamInfo<ClockMove>& info) { return std::string(info.param.what); });

// Both sides changed the same item between two dockings: the later change
// wins on both, whatever the handheld's clock says.
struct Conflict {
  const char* what;
  int64_t handheldAhead;  // seconds
  bool handheldFirst;
};

const Conflict kConflicts[] = {
    {"AHandheldFifteenMinutesAheadEditsFirst", 900, true},
    {"AHandheldFifteenMinutesBehindEditsLast", -900, false},
};

void PrintTo(const Conflict& conflict, std::ostream* out) { *out << conflict.what; }

class ClientConflictTest : public ClientSyncTest, public ::testing::WithParamInterface<Conflict> {};

TEST_P(ClientConflictTest, TheLaterChangeWinsOnBothSides) {
  const Conflict& conflict = GetParam();
  Clocks clocks{"UTC", 0, "UTC", conflict.handheldAhead};
  setClocks(clocks);
  const int64_t note = addJanesItem("GW.MESSAGE.NOTE", 3, "Plan for the week");
  ASSERT_TRUE(runJob());

  const auto onTheHandheld = [&] {
    startClient();
    rewrite(u"Plan for the week", "Plan, as the handheld has it", "Handheld");
    stopClient();
  };
  const auto inThePostOffice = [&] {
    auto po = openPostOffice();
    ASSERT_TRUE(po->SetItemField(note, gw::ItemField::Subject, std::string("Plan, as the post office has it")));
  };
  conflict.handheldFirst ? onTheHandheld() : inThePostOffice();
  // A minute passes on both machines.
  clocks.desktopOffset += 60;
  clocks.handheldOffset += 60;
  setClocks(clocks);
  conflict.handheldFirst ? inThePostOffice() : onTheHandheld();
  ASSERT_TRUE(runJob());

  const std::string later = conflict.handheldFirst ? "Plan, as the post office has it" : "Plan, as the handheld has it";
  auto po = openPostOffice();
  EXPECT_EQ(ItemText(*po, note, gw::ItemField::Subject), later);
  const std::vector<CItemRecord> records = handheld();
  const CItemRecord* record = recordOf(records, janesItemId(note));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(utf8(record->m_strSubject), later);
  char ahead[96];
  std::snprintf(ahead, sizeof ahead, "The handheld's clock is 900 seconds %s the desktop's",
                conflict.handheldAhead > 0 ? "ahead of" : "behind");
  EXPECT_TRUE(engine_run::AnyLineHas(jobLines(), ahead));
}

INSTANTIATE_TEST_SUITE_P(HandheldClocks, ClientConflictTest, ::testing::ValuesIn(kConflicts),
                         [](const ::testing::TestParamInfo<Conflict>& info) { return std::string(info.param.what); });

// What Jane files stays where pdaclient files it. A note of hers in the
// Calendar, three weeks old (outside the date window once the first
// docking has brought it), rewritten from the Calendar's agenda as a tap on
// its row opens it: the save keeps it in the Calendar (it moved it to the
// Mailbox, where it stayed, as no search brings the note back). A mail she
// writes and sends: the handheld files it in Sent Items, as pdaclient does,
// under the sent item's id. A docking whose search takes sent items then
// changes neither record.
TEST_F(ClientSyncTest, WhatThePersonFiledStaysWhereThePostOfficeFilesIt) {
  const double threeWeeksBack = std::floor(COleDateTime::GetCurrentTime().m_dt) - 21;
  int64_t note = 0;
  std::string calendarId, sentItemsId;
  {
    auto po = openPostOffice();
    gw::User jane;
    ASSERT_TRUE(po->FindUser("jdoe", jane));
    gw::Folder calendar, sentItems;
    ASSERT_TRUE(po->FindSpecialFolder(jane.id, 6, calendar));
    ASSERT_TRUE(po->FindSpecialFolder(jane.id, 12, sentItems));
    calendarId = calendar.folderId;
    sentItemsId = sentItems.folderId;
    note = addJanesNote(*po, calendar, "Notes from the offsite", "Three ideas", threeWeeksBack);
    ASSERT_GT(note, 0);
  }
  SyncSession& settings = m_frontEnd->Settings();
  settings.m_nRetrieveTypeGW = 0;  // the first docking brings every item
  ASSERT_TRUE(runJob());
  settings.m_nRetrieveTypeGW = 2;  // then a week back, as the console sets it
  const std::string noteId = janesItemId(note);

  // ---- On the handheld ----
  startClient();
  CMainFrame* frame = m_app->GetMainFrame();
  ASSERT_NE(frame, nullptr);
  const std::u16string calendarKey = m_app->GetDatabase()->GetSettings()->GetText(USER_TEXT_CALENDAR_KEY);
  ASSERT_EQ(utf8(calendarKey), calendarId);
  // The Calendar, chosen in the folder tree; the agenda of the note's day.
  m_app->m_calendarFilter = ViewFilter{1, 0, 0};
  platform::SendMessage(frame->GetSafeHwnd(), WM_CLIENT_SELECT_FOLDER, 0,
                        reinterpret_cast<platform::LPARAM>(&calendarKey));
  QCoreApplication::processEvents();
  if (frame->GetCurrentView()->GetViewId() != ID_VIEW_AGENDA) frame->OnCommand(ID_VIEW_AGENDA);
  QCoreApplication::processEvents();
  auto* agenda = dynamic_cast<CAgendaView*>(frame->GetCurrentView());
  ASSERT_NE(agenda, nullptr);
  agenda->m_dtViewDate = COleDateTime(threeWeeksBack);
  platform::SendMessage(frame->GetSafeHwnd(), WM_CLIENT_DATE_CHANGED, 0, 0);
  QCoreApplication::processEvents();
  bool edited = false;
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](ResourceDialog& form, int) {
    form.GetDlgItemAs<QLineEdit>(1011)->setText("Notes from the offsite, sorted");
    edited = true;
    form.PressButton(platform::IDOK);
  });
  ASSERT_TRUE(FocusSubject(*agenda->GetList(), u"Notes from the offsite"));
  ASSERT_TRUE(frame->OnCommand(ID_ITEM_OPEN));
  QCoreApplication::processEvents();
  ASSERT_TRUE(edited);
  std::optional<CItemRecord> saved = find([&](const CItemRecord& i) { return utf8(i.m_strItemId) == noteId; });
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->m_strSubject, u"Notes from the offsite, sorted");
  EXPECT_EQ(saved->m_strFolderKey, calendarKey);
  writeToBob("Minutes of the offsite");
  stopClient();

  // ---- The second synchronization ----
  ASSERT_TRUE(runJob());
  std::string sentId;
  {
    auto po = openPostOffice();
    EXPECT_EQ(ItemText(*po, note, gw::ItemField::Subject), "Notes from the offsite, sorted");
    gw::User jane;
    ASSERT_TRUE(po->FindUser("jdoe", jane));
    gw::Folder sentItems;
    ASSERT_TRUE(po->FindSpecialFolder(jane.id, 12, sentItems));
    for (const int64_t row : po->FolderItems(sentItems.id)) {
      if (ItemText(*po, row, gw::ItemField::Subject) == "Minutes of the offsite") sentId = janesItemId(row);
    }
  }
  ASSERT_FALSE(sentId.empty());
  const auto records = [&] {
    std::map<std::string, CItemRecord> byId;
    for (const CItemRecord& r : handheld()) byId.emplace(utf8(r.m_strItemId), r);
    return byId;
  };
  const std::map<std::string, CItemRecord> before = records();
  ASSERT_EQ(before.count(noteId), 1u);
  EXPECT_EQ(utf8(before.at(noteId).m_strFolderKey), calendarId);
  ASSERT_EQ(before.count(sentId), 1u) << "the mail is not on the handheld under the sent item's id";
  EXPECT_EQ(utf8(before.at(sentId).m_strFolderKey), sentItemsId);

  // ---- A docking whose search takes sent items ----
  settings.m_bItemsOutgoingGW = 1;
  ASSERT_TRUE(runJob());
  const std::map<std::string, CItemRecord> after = records();
  for (const std::string& id : {noteId, sentId}) {
    SCOPED_TRACE(utf8(before.at(id).m_strSubject));
    ASSERT_EQ(after.count(id), 1u);
    EXPECT_EQ(after.at(id).m_strFolderKey, before.at(id).m_strFolderKey);
    EXPECT_EQ(after.at(id).m_dtLastSync->m_dt, before.at(id).m_dtLastSync->m_dt) << "the record was written again";
  }
}

// A handheld database as the earlier engine left it: its records keep no
// mark of their items and no zone of their changes. Then both machines fly
// west, and each side changes an item: neither change may be lost, though
// both are dated before the last docking.
TEST_F(ClientSyncTest, ADatabaseAnEarlierEngineWroteLosesNoChange) {
  setClocks(Clocks{"UTC", 0, "UTC", 0});
  const int64_t note = addJanesItem("GW.MESSAGE.NOTE", 3, "Packing list");
  const int64_t mail = addJanesItem("GW.MESSAGE.MAIL", 3, "Budget for May");
  ASSERT_TRUE(runJob());
  {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(kDeviceFolder)), 0);
    CPrimaryIndex& primary = *db.GetPrimaryIndex();
    for (platform::DWORD entry = 0; entry < primary.GetCount(); ++entry) {
      CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1);
      if (primary.ReadItemAt(entry, &item, ITEM_IO_WHOLE) != 0) continue;
      item.m_dwGroupwareMark = 0;
      item.m_wModifiedZone = 0;
      ASSERT_TRUE(item.m_dtModified);
      const COleDateTime modified = *item.m_dtModified;
      ASSERT_EQ(db.GetMessageStore()->Update(&item, item.m_dwPosition, ITEM_IO_HEAD, &modified), 0);
    }
    db.Close();
  }

  setClocks(Clocks{"America/Los_Angeles", 0, "America/Los_Angeles", 0});
  startClient();
  rewrite(u"Packing list", "Packing list for the trip", "Passport");
  stopClient();
  {
    auto po = openPostOffice();
    ASSERT_TRUE(po->SetItemField(mail, gw::ItemField::Subject, std::string("Budget for June")));
  }
  ASSERT_TRUE(runJob());

  auto po = openPostOffice();
  EXPECT_EQ(ItemText(*po, note, gw::ItemField::Subject), "Packing list for the trip");
  const std::vector<CItemRecord> records = handheld();
  const CItemRecord* renamed = recordOf(records, janesItemId(mail));
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(renamed->m_strSubject, u"Budget for June");
  const CItemRecord* rewritten = recordOf(records, janesItemId(note));
  ASSERT_NE(rewritten, nullptr);
  EXPECT_EQ(rewritten->m_strSubject, u"Packing list for the trip");
  // Every record now keeps its marks: the next docking has nothing to do.
  const auto marks = handheldMarks();
  const std::map<int64_t, double> dates = postOfficeDates();
  ASSERT_TRUE(runJob());
  EXPECT_EQ(postOfficeDates(), dates);
  EXPECT_EQ(handheldMarks(), marks);
}

// ---- Where items are filed on the handheld ------------------------------------------

// The folders the client's tree shows (not those of types 14 and 15, nor a
// type 3 below another, nor anything below them): key -> name.
std::map<std::u16string, std::u16string> shownFolders() {
  std::map<std::u16string, std::u16string> shown;
  CMailboxDatabase db;
  if (db.Open(std::u16string(kDeviceFolder)) != 0 || db.GetUserStore()->ReadFolderTree() != 0) return shown;
  std::function<void(const CFolderRecord&, bool)> walk = [&](const CFolderRecord& folder, bool top) {
    if (folder.m_dwType == 14 || folder.m_dwType == 15 || (!top && folder.m_dwType == 3)) return;
    shown[folder.m_strKey] = folder.m_strName;
    if (const CFolderList* children = folder.GetChildren()) {
      for (const auto& child : *children) walk(*child, false);
    }
  };
  if (const CFolderRecord* root = db.GetUserStore()->GetFolderTree()) walk(*root, true);
  db.Close();
  return shown;
}

// Each of Jane's items reaches the handheld under a folder its client shows,
// or not at all and the docking says so; the Today screen counts what the
// client shows.
class FilingTest : public ClientSyncTest {
 protected:
  // One of Jane's folders (parent 0: her root), its id text.
  std::string addFolder(const std::string& name, int type, const std::string& parent = {}) {
    auto po = openPostOffice();
    gw::User jane;
    EXPECT_TRUE(po->FindUser("jdoe", jane));
    gw::Folder above;
    if (parent.empty()) {
      EXPECT_TRUE(po->FindSpecialFolder(jane.id, gw::FOLDER_ROOT, above));
    } else {
      EXPECT_TRUE(po->FindFolderById(jane.id, parent, above));
    }
    gw::Folder folder;
    EXPECT_TRUE(po->GetFolder(po->AddFolder(jane.id, above.id, name, type), folder));
    return folder.folderId;
  }
  // A mail Bob sent Jane, filed in a folder (its id text), modified `daysAgo`.
  std::string addMail(const std::string& subject, const std::string& folderId, double daysAgo = 0) {
    auto po = openPostOffice();
    gw::User jane;
    gw::Folder folder;
    EXPECT_TRUE(po->FindUser("jdoe", jane));
    EXPECT_TRUE(po->FindFolderById(jane.id, folderId, folder));
    gw::Item item;
    item.ownerId = jane.id;
    item.folderId = folder.id;
    item.className = "GW.MESSAGE.MAIL";
    item.boxType = gw::BOX_INCOMING;
    item.subject = subject;
    item.senderName = item.fromText = "Bob Smith";
    item.senderEmail = "bob@example.org";
    item.created = item.modified = COleDateTime::GetCurrentTime().m_dt - daysAgo;
    EXPECT_GT(po->AddItem(item), 0) << po->LastError();
    return item.itemId;
  }
  // The record an earlier engine left on the handheld for a mail: under
  // the key of its folder, which the handheld's tree lacks.
  void placeEarlierRecord(const std::string& itemId, const std::u16string& subject, const std::string& folderId) {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(kDeviceFolder)), 0);
    CItemRecord record(db.GetSettings(), ITEM_KIND_MAIL, 0);
    record.m_strItemId = platform::Utf8ToUtf16(itemId);
    record.m_dwBoxType = ITEM_BOX_RECEIVED;
    record.m_strSubject = subject;
    record.m_strFolderKey = platform::Utf8ToUtf16(folderId);
    const COleDateTime when = COleDateTime::GetCurrentTime() - platform::COleDateTimeSpan(30, 0, 0, 0);
    record.MarkSynchronized(when);
    ASSERT_GE(db.GetMessageStore()->Append(&record, 1, &when), 0);
    db.Close();
  }
  std::string specialFolderId(int type) {
    auto po = openPostOffice();
    gw::User jane;
    gw::Folder folder;
    EXPECT_TRUE(po->FindUser("jdoe", jane));
    EXPECT_TRUE(po->FindSpecialFolder(jane.id, type, folder));
    return folder.folderId;
  }
  // The subjects the client lists in the folder of that name, opened as a
  // person opens it in the folder tree; "no folder" when the tree shows none.
  std::vector<std::string> rowsIn(const std::u16string& name) {
    for (const auto& [key, shownName] : shownFolders()) {
      if (shownName != name) continue;
      startClient();
      CMainFrame& frame = *m_app->GetMainFrame();
      m_app->m_listFilter = ViewFilter{0, 0, 0};
      platform::SendMessage(frame.GetSafeHwnd(), WM_CLIENT_SELECT_FOLDER, 0, reinterpret_cast<platform::LPARAM>(&key));
      frame.Refresh(0);
      QCoreApplication::processEvents();
      std::vector<std::string> rows;
      if (auto* view = dynamic_cast<CMessageListView*>(frame.GetCurrentView())) {
        for (const std::u16string& subject : RowSubjects(*view->GetList())) rows.push_back(utf8(subject));
      }
      stopClient();
      return rows;
    }
    return {"no folder"};
  }
  // Every record of the handheld is under a folder the client shows (the
  // Trash shows the deleted ones, Sent Items the sent ones), and the Today
  // screen counts exactly the unread mail the client lists.
  void expectEveryRecordShown() {
    const std::map<std::u16string, std::u16string> shown = shownFolders();
    int unread = 0;
    for (const CItemRecord& r : handheld()) {
      if (r.IsDeleted()) continue;
      if (r.m_dwBoxType != ITEM_BOX_SENT) { EXPECT_EQ(shown.count(r.m_strFolderKey), 1u) << utf8(r.m_strSubject); }
      if (r.m_dwKind == ITEM_KIND_MAIL && r.m_dwBoxType == ITEM_BOX_RECEIVED && (r.m_dwStatus & ITEM_STATUS_READ) == 0 &&
          shown.count(r.m_strFolderKey) != 0) {
        ++unread;
      }
    }
    CMailboxDatabase db;
    CTodayIndexFile index(std::u16string(kDeviceFolder) + u"Idx01.db");
    ASSERT_EQ(db.ReadTodayEntries(index, TODAY_KIND_MAIL), 0);
    ASSERT_EQ(index.GetEntries().size(), 1u);
    EXPECT_EQ(utf8(index.GetEntries()[0].m_strLines[0]), std::to_string(unread) + " Unread messages");
  }
};

// Without a folder list (the whole account is searched): a mail in a folder
// of Jane's own, two levels down, a task in her Checklist, and a mail an
// earlier engine put on the handheld under a folder the handheld's tree
// never had (outside the search's window now). Then a mail in a folder of a
// kind the client does not show: left out, and the docking says so.
TEST_F(FilingTest, WithoutAFolderListEachItemIsListedInItsOwnFolder) {
  const std::string budget = addFolder("Budget", gw::FOLDER_USER, addFolder("Projects", gw::FOLDER_USER));
  addMail("Budget figures", budget);
  const int64_t task = addJanesItem("GW.MESSAGE.TASK", 3, "Renew the passport", gw::FOLDER_TYPE_8);
  const std::string archive = addFolder("Archive", gw::FOLDER_USER);
  const std::string archiveMail = addMail("Old contract", archive, 60);
  placeEarlierRecord(archiveMail, u"Old contract", archive);
  ASSERT_TRUE(runJob());

  EXPECT_EQ(rowsIn(u"Budget"), std::vector<std::string>{"Budget figures"});
  EXPECT_EQ(rowsIn(u"Checklist"), std::vector<std::string>{"Renew the passport"});
  EXPECT_EQ(rowsIn(u"Archive"), std::vector<std::string>{"Old contract"});
  EXPECT_EQ(recordOf(handheld(), janesItemId(task))->m_strFolderKey,
            platform::Utf8ToUtf16(specialFolderId(gw::FOLDER_TYPE_8)));
  expectEveryRecordShown();

  // A folder of type 14, which the client's tree does not show.
  addMail("Behind the scenes", addFolder("Hidden", 14));
  // Left out, not a failure: the docking completes and says so.
  EXPECT_TRUE(runJob());
  EXPECT_TRUE(engine_run::AnyLineHas(jobLines(), "Completed, 1 left out"));
  EXPECT_TRUE(engine_run::AnyLineHas(
      jobLines(), "Behind the scenes - left out: its folder is of a kind the handheld does not show"));
  for (const CItemRecord& r : handheld()) EXPECT_NE(r.m_strSubject, u"Behind the scenes");
  expectEveryRecordShown();
}

// With a folder list that chooses the Mailbox and the Checklist, the
// Checklist's tasks are listed in a Checklist on the handheld. A record an
// earlier engine left under a folder the list does not choose goes from the
// handheld, and the docking completes saying so; the next one has nothing left out.
TEST_F(FilingTest, TheChecklistChosenInTheFolderListIsOnTheHandheld) {
  auto& list = m_frontEnd->Settings().m_folderList;
  const std::string root = specialFolderId(gw::FOLDER_ROOT);
  list.push_back(std::make_unique<FolderEntry>("Mailbox", gw::FOLDER_MAILBOX, 1, specialFolderId(gw::FOLDER_MAILBOX), root));
  list.push_back(std::make_unique<FolderEntry>("Checklist", gw::FOLDER_TYPE_8, 1, specialFolderId(gw::FOLDER_TYPE_8), root));
  addJanesItem("GW.MESSAGE.TASK", 3, "Renew the passport", gw::FOLDER_TYPE_8);
  const std::string elsewhere = addFolder("Elsewhere", gw::FOLDER_USER);
  placeEarlierRecord(addMail("Not chosen", elsewhere), u"Not chosen", elsewhere);
  EXPECT_TRUE(runJob());
  EXPECT_TRUE(engine_run::AnyLineHas(jobLines(), "Completed, 1 left out"));
  EXPECT_TRUE(engine_run::AnyLineHas(
      jobLines(), "Not chosen - left out: its folder \"Elsewhere\" is not among the folders chosen for the handheld"));

  EXPECT_EQ(rowsIn(u"Checklist"), std::vector<std::string>{"Renew the passport"});
  EXPECT_EQ(rowsIn(u"Elsewhere"), std::vector<std::string>{"no folder"});
  for (const CItemRecord& r : handheld()) EXPECT_NE(r.m_strSubject, u"Not chosen");
  expectEveryRecordShown();
  EXPECT_TRUE(runJob());
}

// Jane travels: her handheld is in New York at 19:30, her desktop still in
// Berlin, where it is the next day already. The Today index the docking
// leaves counts the handheld's day: the evening's appointment still to
// come, today's task and note, not tomorrow's.
TEST_F(ClientSyncTest, TheTodayIndexCountsTheHandheldsDay) {
  // Both clocks at the same moment: 19:30 in New York.
  setClocks(Clocks{"Europe/Berlin", 0, "America/New_York", 0});
  platform::SetProcessMachine(platform::Machine::Handheld);
  const COleDateTime handheldNow = COleDateTime::GetCurrentTime();
  platform::SetProcessMachine(platform::Machine::Desktop);
  const double today = std::floor(handheldNow.m_dt);
  const auto shift = static_cast<int64_t>(std::llround((today + 19.5 / 24 - handheldNow.m_dt) * 86400));
  setClocks(Clocks{"Europe/Berlin", shift, "America/New_York", shift});
  ASSERT_GT(std::floor(COleDateTime::GetCurrentTime().m_dt), today) << "Berlin is in the next day";

  // Jane's items, on the handheld's day (today) and on the next.
  auto po = openPostOffice();
  gw::User jane;
  gw::Folder calendar;
  ASSERT_TRUE(po->FindUser("jdoe", jane));
  ASSERT_TRUE(po->FindSpecialFolder(jane.id, 6, calendar));
  const auto add = [&](const char* className, const std::string& subject, double start) {
    gw::Item item;
    item.ownerId = jane.id;
    item.folderId = calendar.id;
    item.className = className;
    item.boxType = 3;
    item.subject = subject;
    item.senderName = item.fromText = "Jane Doe";
    item.senderEmail = "jane@example.org";
    item.created = item.modified = COleDateTime::GetCurrentTime().m_dt;
    item.startDate = start;
    item.accepted = true;
    if (std::string(className) == "GW.MESSAGE.APPOINTMENT") item.endDate = start + 1.0 / 24;
    if (std::string(className) == "GW.MESSAGE.TASK") item.taskDate = start;
    ASSERT_GT(po->AddItem(item), 0) << po->LastError();
  };
  const double tomorrow = today + 1;
  add("GW.MESSAGE.APPOINTMENT", "Dinner downtown", today + 21.5 / 24);
  add("GW.MESSAGE.APPOINTMENT", "Breakfast with the client", tomorrow + 8.0 / 24);
  add("GW.MESSAGE.APPOINTMENT", "Site visit", tomorrow + 10.0 / 24);
  add("GW.MESSAGE.TASK", "Pack the bags", today);
  add("GW.MESSAGE.TASK", "Return the car", tomorrow);
  add("GW.MESSAGE.TASK", "Send the expenses", tomorrow);
  add("GW.MESSAGE.NOTE", "Hotel booking", today);
  add("GW.MESSAGE.NOTE", "Flight home", tomorrow);
  add("GW.MESSAGE.NOTE", "Taxi number", tomorrow);
  po.reset();
  ASSERT_TRUE(runJob());
  EXPECT_TRUE(engine_run::AnyLineHas(jobLines(), "The handheld's time zone is UTC-0"));

  CMailboxDatabase db;
  CTodayIndexFile index(std::u16string(kDeviceFolder) + u"Idx01.db");
  ASSERT_EQ(db.ReadTodayEntries(index, 0), 0);
  std::map<int, std::pair<std::string, double>> shown;  // kind -> line, date
  for (const TodayEntry& entry : index.GetEntries()) {
    shown[entry.m_wKind] = {utf8(entry.m_strLines[0]), entry.m_date.m_dt};
  }
  ASSERT_EQ(shown.count(TODAY_KIND_APPOINTMENTS), 1u);
  EXPECT_EQ(shown[TODAY_KIND_APPOINTMENTS].first.rfind("1 Appointment (", 0), 0u) << shown[TODAY_KIND_APPOINTMENTS].first;
  EXPECT_DOUBLE_EQ(shown[TODAY_KIND_APPOINTMENTS].second, today + 21.5 / 24);
  EXPECT_EQ(shown[TODAY_KIND_TASKS], std::make_pair(std::string("1 Active task"), today));
  EXPECT_EQ(shown[TODAY_KIND_NOTES], std::make_pair(std::string("1 Current note"), today));
}

// Tasks without a due date, posted by Jane, reach the handheld without one
// and keep none when she completes them there two days later: one by the
// list's command, one by the Completed box of its form.
TEST_F(ClientSyncTest, ACompletedTaskWithoutADueDateKeepsNone) {
  setClocks(Clocks{"UTC", 0, "UTC", 0});
  const auto addTask = [&](const std::string& subject) {
    const int64_t id = addJanesItem("GW.MESSAGE.TASK", 3, subject);
    auto po = openPostOffice();
    EXPECT_TRUE(po->SetItemField(id, gw::ItemField::EndDate, 0.0));
    return id;
  };
  const int64_t byCommand = addTask("Water the plants");
  const int64_t byForm = addTask("Call the plumber");
  ASSERT_TRUE(runJob());
  const auto dueOnTheHandheld = [&](int64_t id) {
    const std::vector<CItemRecord> records = handheld();
    const CItemRecord* record = recordOf(records, janesItemId(id));
    return record == nullptr ? std::string("no record") : record->m_dtEnd ? utf8(PdaFormatDate(*record->m_dtEnd, 0)) : "";
  };
  EXPECT_EQ(dueOnTheHandheld(byCommand), "");
  EXPECT_EQ(dueOnTheHandheld(byForm), "");

  setClocks(Clocks{"UTC", 2 * 86400, "UTC", 2 * 86400});
  startClient();
  command(ID_ITEM_COMPLETED, u"Water the plants");
  std::optional<CItemRecord> task = find([](const CItemRecord& i) { return i.m_strSubject == u"Call the plumber"; });
  ASSERT_TRUE(task);
  platform::SetDialogAnswerHook(IDD_COMPOSE, [this](ResourceDialog& form, int) {
    // The form, opened out, says the task has no due date.
    form.PressButton(1016);
    auto* due = form.GetDlgItemAs<QDateEdit>(1019);
    ASSERT_NE(due, nullptr);
    EXPECT_TRUE(due->isVisible());
    EXPECT_EQ(due->text(), "None");
    auto* completed = form.GetDlgItemAs<QAbstractButton>(1022);
    ASSERT_NE(completed, nullptr);
    completed->setChecked(true);
    form.grab().save(QString::fromStdString(pictureFolder() + "/dialog129-task-without-due-date.png"));
    form.PressButton(platform::IDOK);
  });
  m_app->GetMainFrame()->ComposeItem(task->m_dwKind, ITEM_BOX_POSTED, &*task, 0, 0);
  stopClient();
  ASSERT_TRUE(runJob());

  auto po = openPostOffice();
  for (const int64_t id : {byCommand, byForm}) {
    const std::string subject = ItemText(*po, id, gw::ItemField::Subject);
    EXPECT_TRUE(ItemFlag(*po, id, gw::ItemField::Completed)) << subject;
    EXPECT_EQ(po->GetItemField(id, gw::ItemField::EndDate), gw::FieldValue(0.0)) << subject;
    EXPECT_EQ(dueOnTheHandheld(id), "") << subject;
  }
}

}  // namespace
