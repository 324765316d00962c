// A user's day with the whole system, every program a real process: a post
// office with Jane's mailbox (mail, a phone message, invitations, tasks, a
// note) and her address book; a handheld with the client, the remote-call
// libraries and the Today items installed; traymonitor on the desktop.
// Docking starts the agent (`syncclient /auto`), which synchronizes both
// parts and ends; the handheld then holds the items, the Today screen counts
// them and the contacts store holds the book. The client's lists are read
// from its application object run in this process as the handheld's program
// (no other process can look into a window); Jane reads, accepts, declines,
// deletes, completes, edits and writes through pdauser, which gives her taps
// through the client's frame and forms in a process of its own, and she
// changes and adds contacts; with the client open she docks again, and the
// second run brings all of it to the post office. The console program opens
// on the same machines; its window, made in this process, shows the settings
// both runs used, and its log folders hold both runs' logs.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "console_window.h"
#include "deskfoundation/registry_helpers.h"
#include "item_fields.h"
#include "list_rows.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/primary_index.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/compose_form.h"
#include "pdaclient/confirm_dialogs.h"
#include "pdaclient/main_frame.h"
#include "pdaclient/message_list_view.h"
#include "pdafoundation/language.h"
#include "platform/datetime.h"
#include "platform/machine.h"
#include "platform/messages.h"
#include "platform/messagebox.h"
#include "platform/pim_contacts.h"
#include "platform/postoffice.h"
#include "platform/process.h"
#include "platform/resource_dialog.h"
#include "platform/testing/programs.h"
#include "platform/testing/qt_app.h"
#include "platform/text.h"
#include "platform/window_directory.h"
#include "today_registration.h"

namespace fs = std::filesystem;
namespace gw = platform::gw;
using namespace std::chrono_literals;
using platform::COleDateTime;
using platform::ResourceDialog;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

constexpr const char* kMonitorTitle = "Zelvo Kestrovane AutoSync";
constexpr const char* kAgentTitle = "Zelvo Kestrovane Transfer Agent";
constexpr const char* kConsoleTitle = "Zelvo Kestrovane";
constexpr const char16_t* kClientFolder = u"\\Program Files\\Varnholt\\pdaclient\\";

std::string utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }
std::u16string utf16(const std::string& text) { return platform::Utf8ToUtf16(text); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The users, Jane's personal address book and its two entries; the items
// are added to each test's copy, dated from the test's own day.
bool MakeUsersAndBook(gw::PostOffice& po) {
  const int64_t jane = po.AddUser("jdoe", "Jane Doe", "jane@example.org", "pw-jdoe");
  if (jane == 0 || po.AddUser("bsmith", "Bob Smith", "bob@example.org", "pw-bsmith") == 0) return false;
  const int64_t friends = po.AddBook(jane, "Friends");
  for (const auto& [name, email] : {std::pair{"Ann Lee", "ann@example.org"}, {"Carl Berg", "carl@example.org"}}) {
    gw::Entry entry;
    entry.bookId = friends;
    entry.displayName = name;
    entry.email = email;
    if (po.AddEntry(entry) == 0) return false;
  }
  return true;
}

class UsersDayTest : public AgentTest {
 protected:
  void TearDown() override {
    stopClient();
    // An agent left open by a run that could not start is told to quit.
    if (const platform::HWND agent = platform::FindWindow("", kAgentTitle)) {
      platform::PostMessage(agent, platform::WM_QUIT, 0, 0);
      PumpUntil([] { return platform::FindWindow("", kAgentTitle) == 0; }, 20s);
    }
    for (platform::ProcessId* pid : {&m_client, &m_monitor}) {
      if (*pid > 0 && platform::IsProcessAlive(*pid)) {
        platform::TerminateProcess(*pid);
        platform::WaitForProcess(*pid, 10000, nullptr);
      }
    }
    m_machines.Undock();
    platform::ClearDialogAnswerHooks();
    AgentTest::TearDown();
  }

  // ---- The post office ----

  void fillMailbox() {
    gw::User jane;
    gw::Folder mailbox, calendar;
    ASSERT_TRUE(m_po->FindUser("jdoe", jane));
    ASSERT_TRUE(m_po->FindSpecialFolder(jane.id, 1, mailbox));
    ASSERT_TRUE(m_po->FindSpecialFolder(jane.id, 6, calendar));
    const double now = COleDateTime::GetCurrentTime().m_dt;
    const double today = std::floor(now);
    struct Seed {
      const char* className;
      bool received;
      const char* subject;
      double start = 0, end = 0;
    };
    const Seed seeds[] = {
        {"GW.MESSAGE.MAIL", true, "Quarterly figures"},
        {"GW.MESSAGE.MAIL", true, "Old newsletter"},
        {"GW.MESSAGE.PHONE", true, "Call from Ann Lee"},
        {"GW.MESSAGE.APPOINTMENT", true, "Invitation to accept", today + 2 + 10.0 / 24, today + 2 + 11.0 / 24},
        {"GW.MESSAGE.APPOINTMENT", true, "Invitation to decline", today + 3 + 14.0 / 24, today + 3 + 15.0 / 24},
        {"GW.MESSAGE.TASK", false, "Draft the budget", today, today + 2},
        {"GW.MESSAGE.TASK", false, "Book the flights", today, today + 5},
        {"GW.MESSAGE.NOTE", false, "Shopping list", today},
    };
    int n = 0;
    for (const Seed& seed : seeds) {
      gw::Item item;
      item.ownerId = jane.id;
      item.className = seed.className;
      item.subject = seed.subject;
      item.body = std::string("About: ") + seed.subject;
      item.created = item.modified = now - 0.5 + 0.01 * n++;
      if (seed.received) {
        item.folderId = mailbox.id;
        item.boxType = 1;
        item.senderName = item.fromText = "Bob Smith";
        item.senderEmail = "bob@example.org";
      } else {
        item.folderId = calendar.id;
        item.boxType = 3;
        item.senderName = item.fromText = "Jane Doe";
      }
      item.startDate = seed.start;
      item.endDate = seed.end;
      if (std::string(seed.className) == "GW.MESSAGE.TASK") item.taskDate = seed.end;
      if (std::string(seed.className) == "GW.MESSAGE.APPOINTMENT") item.place = "Room 4";
      ASSERT_GT(m_po->AddItem(item), 0) << seed.subject;
    }
  }

  // ---- The programs ----

  // A build program's standard output, failing the test when it fails.
  std::string output(const std::string& program, const std::vector<std::string>& arguments) {
    std::string text;
    EXPECT_EQ(platform::testing::RunForOutput(m_machines.Bin(program), arguments, text), 0) << program;
    return text;
  }

  // The handheld's Today screen, one line per item: name, order, height and
  // text (todayhost loads the items once, reports and ends).
  std::string todayScreen() {
    const std::string report = m_machines.root() + "/today-" + std::to_string(++m_todayReports) + ".txt";
    platform::ProcessOptions options;
    options.environment = {"KESTROVANE_DEVICE=" + m_machines.device()};
    platform::DWORD code = 99;
    EXPECT_TRUE(platform::RunProcess(m_machines.Bin("todayhost"), {"--report", report, "--once"}, options, 60000, code));
    EXPECT_EQ(code, 0u);
    return platform::testing::ReadFile(report);
  }

  // Waits for the agent's run number `run`: both logs written and finished,
  // and the agent gone (it ends itself in "/auto" mode).
  void waitForRun(size_t run) {
    auto finished = [&](const char* folder) {
      const std::vector<std::string> logs = LogFiles(folder);
      return logs.size() == run && Has(platform::testing::ReadFile(logs.back()), " Sync finished\r\n");
    };
    ASSERT_TRUE(PumpUntil([&] { return finished("Logs Client") && finished("Logs Contacts"); }, 240s))
        << "run " << run << " did not finish; the newest mail log:\n"
        << NewestLog("Logs Client") << "\nthe newest contacts log:\n"
        << NewestLog("Logs Contacts");
    ASSERT_TRUE(PumpUntil([] { return platform::FindWindow("", kAgentTitle) == 0; }, 60s))
        << "the agent did not end after run " << run;
    for (const char* folder : {"Logs Client", "Logs Contacts"}) {
      std::string errors;
      std::istringstream log(NewestLog(folder));
      for (std::string line; std::getline(log, line);) {
        if (Has(line, "Error")) errors += line + "\n";
      }
      EXPECT_EQ(errors, "") << folder << " of run " << run << " (the whole log: " << LogFiles(folder).back() << ")";
    }
  }

  // ---- The client on the handheld, in this process ----

  void startClient() {
    // This test program stands in as the installed program (the real one
    // stays beside it): the program's folder is the client's.
    const std::string standIn = m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/e2e-client");
    if (!fs::exists(standIn)) {
      std::error_code ec;
      fs::create_hard_link(platform::testing::ProgramPath(), standIn, ec);
      ASSERT_FALSE(ec) << "the test's temporary folder must be on the build's file system: " << ec.message();
    }
    platform::SetProcessMachine(platform::Machine::Handheld);
    ::setenv("KESTROVANE_PROGRAM", standIn.c_str(), 1);
    m_app = std::make_unique<CClientApp>();
    ASSERT_TRUE(m_app->InitInstance(u""));
    ASSERT_NE(m_app->GetMainFrame(), nullptr);
    pump();
  }
  void stopClient() {
    if (m_app) {
      m_app->ExitInstance();
      m_app.reset();
      pump();
      PdaFreeLanguageDll();
    }
    ::unsetenv("KESTROVANE_PROGRAM");
    platform::SetProcessMachine(platform::Machine::Desktop);
  }
  static void pump() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  }
  CMainFrame* frame() const { return m_app->GetMainFrame(); }
  CItemListCtrl& list() const {
    auto* view = dynamic_cast<CMessageListView*>(frame()->GetView(ID_VIEW_MESSAGE_LIST));
    EXPECT_NE(view, nullptr);
    return *view->GetList();
  }
  // The message list of a folder, every item of it shown.
  std::vector<std::u16string> showFolder(const std::u16string& key) {
    m_app->m_listFilter = ViewFilter{0, 0, 0};
    EXPECT_EQ(m_app->SelectFolder(key), 0) << utf8(key);
    frame()->Refresh(0);
    pump();
    return RowSubjects(list());
  }
  std::u16string folderKey(int which) const { return m_app->GetDatabase()->GetSettings()->GetText(which); }
  // The handheld record of a subject (live records only).
  std::optional<CItemRecord> record(const std::u16string& subject) {
    CPrimaryIndex* primary = m_app->GetDatabase()->GetPrimaryIndex();
    for (platform::DWORD entry = 0; entry < primary->GetCount(); ++entry) {
      if (primary->IsTombstone(entry)) continue;
      CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
      if (primary->ReadItemAt(entry, &item, ITEM_IO_WHOLE) == 0 && item.m_strSubject == subject) return item;
    }
    return std::nullopt;
  }

  // ---- The handheld's contacts, as a program of the handheld changes them ----

  // Sets a property of the handheld contact with the e-mail address.
  void changeContact(const std::u16string& email, platform::pim::ContactProperty property, const std::u16string& value) {
    platform::SetProcessMachine(platform::Machine::Handheld);
    platform::pim::PocketOutlookApplication outlook;
    ASSERT_EQ(outlook.Logon(0), S_OK);
    std::unique_ptr<platform::pim::ContactsFolder> folder;
    std::unique_ptr<platform::pim::ContactItems> items;
    ASSERT_EQ(outlook.GetDefaultFolder(platform::pim::olFolderContacts, folder), S_OK);
    ASSERT_EQ(folder->GetItems(items), S_OK);
    int count = 0;
    ASSERT_EQ(items->GetCount(count), S_OK);
    bool changed = false;
    for (int i = 1; i <= count && !changed; ++i) {
      std::unique_ptr<platform::pim::ContactItem> contact;
      ASSERT_EQ(items->Item(i, contact), S_OK);
      if (contact->Get(platform::pim::ContactProperty::Email1Address) != email) continue;
      contact->Set(property, value);
      ASSERT_EQ(contact->Save(), S_OK);
      changed = true;
    }
    outlook.Logoff();
    platform::SetProcessMachine(platform::Machine::Desktop);
    ASSERT_TRUE(changed) << "no handheld contact with " << utf8(email);
  }

  // ---- The post office afterwards ----

  // The ids of a user's items with the subject, outside the trash.
  static std::vector<int64_t> itemsCalled(gw::PostOffice& po, int64_t user, const std::string& subject) {
    std::vector<int64_t> found;
    for (const char* kind : {"MAIL", "APPOINTMENT", "TASK", "NOTE", "PHONE_MESSAGE"}) {
      std::vector<int64_t> ids;
      EXPECT_TRUE(po.Search({gw::SearchPlace{user, 0}}, kind, ids)) << po.LastError();
      for (int64_t id : ids) {
        if (ItemText(po, id, gw::ItemField::Subject) == subject && !po.IsInTrash(id)) found.push_back(id);
      }
    }
    return found;
  }
  static bool inTrash(gw::PostOffice& po, int64_t user, const std::string& subject) {
    for (int64_t id : po.TrashItems(user)) {
      if (ItemText(po, id, gw::ItemField::Subject) == subject) return true;
    }
    return false;
  }

  std::unique_ptr<CClientApp> m_app;
  platform::ProcessId m_monitor = 0;
  platform::ProcessId m_client = 0;
  int m_todayReports = 0;
};

TEST_F(UsersDayTest, DockingSynchronizesTheHandheldBothWaysThroughTheTrayMonitorsAgent) {
  // ==== Set-up: the post office, the handheld, the desktop's programs ====
  InstallGroupware("e2e-office", &MakeUsersAndBook);
  if (HasFatalFailure()) return;
  fillMailbox();
  if (HasFatalFailure()) return;
  m_po.reset();
  CreateAndDock();
  if (HasFatalFailure()) return;
  m_machines.Undock();
  ASSERT_EQ(RunTool(m_machines.Bin("devicehost"), {"install-client", m_machines.device()}), 0);
  // The Today items registered as the Today configuration's "Add All
  // Components" registers them.
  platform::SetProcessMachine(platform::Machine::Handheld);
  AddAllTodayItems(kClientFolder);
  platform::SetProcessMachine(platform::Machine::Desktop);
  // The console's settings: Jane's login, both parts with their logs, her
  // "Friends" paired with the handheld's contacts; no item limit and three
  // months either side.
  StoreSettings(0, 0);
  SetOption("Limit Items GW", 0);
  for (const char* value : {"Before Unit GW", "After Unit GW"}) SetOption(value, 3);
  for (const char* value : {"Before Type GW", "After Type GW"}) SetOption(value, 2);
  const std::string tray = m_machines.root() + "/tray.txt";
  m_monitor = StartMonitorWithAgent(tray);
  ASSERT_NE(m_monitor, 0);

  // ==== The first docking: the monitor starts the agent, which runs ====
  ASSERT_TRUE(m_machines.Dock());
  EXPECT_TRUE(PumpUntil([&] { return Has(platform::testing::ReadFile(tray), "icon 300\n"); }, 30s))
      << "the monitor did not see the connection:\n" << platform::testing::ReadFile(tray);
  waitForRun(1);
  if (HasFatalFailure()) return;
  m_machines.Undock();

  // ==== After the first run: the handheld holds the mailbox ====
  const std::vector<std::string> received = {"Quarterly figures", "Old newsletter", "Invitation to accept",
                                             "Invitation to decline"};
  const std::vector<std::string> posted = {"Draft the budget", "Book the flights", "Shopping list"};
  {
    SCOPED_TRACE("devicehost mailbox after the first run");
    const std::string mailbox = output("devicehost", {"mailbox", m_machines.device()});
    EXPECT_TRUE(Has(mailbox, "7 items, 2 appointments, 2 mail, 1 note, 2 tasks\n")) << mailbox;
    for (const auto* subjects : {&received, &posted}) {
      for (const std::string& subject : *subjects) EXPECT_TRUE(Has(mailbox, subject)) << subject << "\n" << mailbox;
    }
    // Phone messages are not among the kinds a synchronization carries:
    // the call stays in the post office.
    EXPECT_FALSE(Has(mailbox, "Call from Ann Lee")) << mailbox;
  }
  {
    SCOPED_TRACE("the handheld's contacts after the first run");
    const std::string contacts = output("devicehost", {"contacts", m_machines.device()});
    EXPECT_TRUE(Has(contacts, "ann@example.org")) << contacts;
    EXPECT_TRUE(Has(contacts, "carl@example.org")) << contacts;
  }
  const std::string todayBefore = todayScreen();
  {
    SCOPED_TRACE("the Today screen after the first run");
    // The invitations are not accepted yet: no appointment ahead.
    EXPECT_TRUE(Has(todayBefore, "GW Appointments\t2\t20\tNo upcoming appointments\n")) << todayBefore;
    EXPECT_TRUE(Has(todayBefore, "GW Tasks\t3\t20\t2 Active tasks\n")) << todayBefore;
    EXPECT_TRUE(Has(todayBefore, "GW Notes\t4\t20\t1 Current note\n")) << todayBefore;
    EXPECT_TRUE(Has(todayBefore, "GW Mail\t5\t20\t2 Unread messages\n")) << todayBefore;
  }

  // ==== Jane's day in the client ====
  startClient();
  if (HasFatalFailure()) return;
  {
    SCOPED_TRACE("the client's lists after the first run");
    // The received items in the Mailbox, her own in the folder they were
    // posted in (the post office's calendar).
    const std::vector<std::u16string> mailboxRows = showFolder(folderKey(USER_TEXT_MAILBOX_KEY));
    for (const std::string& subject : received) {
      EXPECT_NE(std::find(mailboxRows.begin(), mailboxRows.end(), utf16(subject)), mailboxRows.end()) << subject;
    }
    const std::optional<CItemRecord> task = record(u"Draft the budget");
    ASSERT_TRUE(task);
    const std::vector<std::u16string> calendarRows = showFolder(task->m_strFolderKey);
    for (const std::string& subject : posted) {
      EXPECT_NE(std::find(calendarRows.begin(), calendarRows.end(), utf16(subject)), calendarRows.end()) << subject;
    }
  }
  stopClient();
  // Her taps, given through the client's lists, menus and forms by pdauser,
  // a program of its own started from the client's folder as the client is:
  // she reads a mail, accepts one invitation and declines the other, reads a
  // mail and then deletes it from the same row (the first choice of the
  // delete options: everywhere), completes a task in the agenda, rewrites
  // her note in its form and writes a mail to Bob and sends it.
  {
    const std::string tool = m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/pdauser");
    std::error_code ec;
    fs::create_hard_link(m_machines.Bin("pdauser"), tool, ec);
    if (ec) fs::copy_file(m_machines.Bin("pdauser"), tool, fs::copy_options::overwrite_existing);
    std::string output;
    EXPECT_EQ(platform::testing::RunForOutput(
                  tool,
                  {"read", "Quarterly figures", "accept", "Invitation to accept", "decline", "Invitation to decline",
                   "read", "Old newsletter", "delete", "Old newsletter", "complete", "Draft the budget", "edit",
                   "Shopping list", "Shopping list for Saturday", "Bread, apples, coffee", "mail", "bob@example.org",
                   "Agenda for Monday", "Budget first, then flights."},
                  output),
              0)
        << output;
  }
  startClient();
  if (HasFatalFailure()) return;
  {
    SCOPED_TRACE("what the client stored for the next synchronization");
    const auto note = record(u"Shopping list for Saturday");
    ASSERT_TRUE(note) << "the edited note is not in the handheld's database";
    EXPECT_EQ(note->m_strMessage.rfind(u"Bread, apples, coffee", 0), 0u) << utf8(note->m_strMessage);
    const auto task = record(u"Draft the budget");
    ASSERT_TRUE(task);
    EXPECT_NE(task->m_dwStatus & ITEM_STATUS_COMPLETED, 0u);
    const auto mail = record(u"Agenda for Monday");
    ASSERT_TRUE(mail) << "the new mail is not in the handheld's database";
    EXPECT_EQ(mail->m_dwBoxType, ITEM_BOX_SENT);
  }
  stopClient();
  // Her contacts: Carl's office number noted, Dora added. (A field the post
  // office has no value for: the run, which asks nobody, takes the
  // handheld's side of the difference by the record list's preset.)
  changeContact(u"carl@example.org", platform::pim::ContactProperty::BusinessTelephoneNumber, u"+1 555 0199");
  if (HasFatalFailure()) return;
  ASSERT_EQ(RunTool(m_machines.Bin("devicehost"), {"add-contact", m_machines.device(), "LastName=Fink",
                                                    "FirstName=Dora", "Email1Address=dora@example.org",
                                                    "FileAs=Fink, Dora"}),
            0);

  // ==== The second docking, with the client open on the handheld ====
  {
    // Started as the handheld's programs start it, by its handheld path.
    platform::SetProcessMachine(platform::Machine::Handheld);
    platform::ProcessOptions options;
    options.endWithCaller = true;
    const bool started = platform::StartProcess(std::u16string(kClientFolder) + u"pdaclient.exe", {u"/w-0"}, options,
                                                m_client);
    const bool open = started && PumpUntil([] { return platform::FindWindow(u"", u"pdaclient") != 0; }, 30s);
    platform::SetProcessMachine(platform::Machine::Desktop);
    ASSERT_TRUE(started) << "the client could not be started on the handheld";
    ASSERT_TRUE(open) << "the client did not open on the handheld";
  }
  ASSERT_TRUE(m_machines.Dock());
  waitForRun(2);
  if (HasFatalFailure()) return;
  {
    // The run closed the client before it put the database back.
    platform::DWORD code = 99;
    EXPECT_EQ(platform::WaitForProcess(m_client, 30000, &code), platform::WAIT_OBJECT_0)
        << "the open client was not closed by the run";
    EXPECT_EQ(code, 0u);
    m_client = 0;
  }

  // ==== The post office after the second run ====
  std::string error;
  auto po = gw::PostOffice::Open(Host("C:\\PO\\office.db"), error);
  ASSERT_NE(po, nullptr) << error;
  gw::User jane, bob;
  ASSERT_TRUE(po->FindUser("jdoe", jane));
  ASSERT_TRUE(po->FindUser("bsmith", bob));
  auto onlyItem = [&](int64_t user, const std::string& subject) -> int64_t {
    const std::vector<int64_t> ids = itemsCalled(*po, user, subject);
    EXPECT_EQ(ids.size(), 1u) << "\"" << subject << "\" outside the trash";
    return ids.empty() ? 0 : ids.front();
  };
  {
    SCOPED_TRACE("read, accepted, declined, deleted");
    EXPECT_TRUE(ItemFlag(*po, onlyItem(jane.id, "Quarterly figures"), gw::ItemField::Opened));
    const int64_t accepted = onlyItem(jane.id, "Invitation to accept");
    EXPECT_TRUE(ItemFlag(*po, accepted, gw::ItemField::Accepted));
    EXPECT_TRUE(itemsCalled(*po, jane.id, "Invitation to decline").empty());
    EXPECT_TRUE(inTrash(*po, jane.id, "Invitation to decline"));
    EXPECT_TRUE(itemsCalled(*po, jane.id, "Old newsletter").empty());
    EXPECT_TRUE(inTrash(*po, jane.id, "Old newsletter"));
    // The call, never on the handheld, is as it was.
    EXPECT_FALSE(ItemFlag(*po, onlyItem(jane.id, "Call from Ann Lee"), gw::ItemField::Opened));
  }
  {
    SCOPED_TRACE("completed and edited");
    EXPECT_TRUE(ItemFlag(*po, onlyItem(jane.id, "Draft the budget"), gw::ItemField::Completed));
    EXPECT_FALSE(ItemFlag(*po, onlyItem(jane.id, "Book the flights"), gw::ItemField::Completed));
    EXPECT_TRUE(itemsCalled(*po, jane.id, "Shopping list").empty());
    const int64_t note = onlyItem(jane.id, "Shopping list for Saturday");
    EXPECT_EQ(ItemText(*po, note, gw::ItemField::Body).rfind("Bread, apples, coffee", 0), 0u)
        << ItemText(*po, note, gw::ItemField::Body);
  }
  {
    SCOPED_TRACE("the new mail reached Bob, once");
    EXPECT_EQ(itemsCalled(*po, bob.id, "Agenda for Monday").size(), 1u);
  }
  {
    SCOPED_TRACE("the contacts in Jane's Friends");
    gw::AddressBook friends;
    ASSERT_TRUE(po->FindBook(jane.id, "Friends", friends));
    std::vector<std::string> emails;
    int64_t carl = 0;
    for (int64_t id : po->BookEntries(friends.id)) {
      gw::Entry entry;
      if (!po->GetEntry(id, entry)) continue;
      emails.push_back(entry.email);
      if (entry.email == "carl@example.org") carl = id;
    }
    auto holds = [&](const char* email) { return std::find(emails.begin(), emails.end(), email) != emails.end(); };
    EXPECT_TRUE(holds("ann@example.org"));
    EXPECT_TRUE(holds("dora@example.org"));
    EXPECT_EQ(emails.size(), 3u);
    ASSERT_NE(carl, 0) << "Carl's entry is gone";
    gw::EntryField phone;
    EXPECT_TRUE(po->GetField(carl, "Office Phone Number", phone));
    EXPECT_EQ(phone.value.value_or("(none)"), "+1 555 0199");
    // Only the handheld changed Carl: the unattended answer keeps its value.
    EXPECT_TRUE(Has(NewestLog("Logs Contacts"), "Answered without a user (the handheld's values): differing contact"))
        << NewestLog("Logs Contacts");
  }

  // ==== The handheld after the second run ====
  {
    SCOPED_TRACE("devicehost mailbox after the second run");
    const std::string mailbox = output("devicehost", {"mailbox", m_machines.device()});
    EXPECT_FALSE(Has(mailbox, "Old newsletter")) << mailbox;
    EXPECT_FALSE(Has(mailbox, "Invitation to decline")) << mailbox;
    EXPECT_TRUE(Has(mailbox, "Shopping list for Saturday")) << mailbox;
  }
  {
    SCOPED_TRACE("the Today screen after the second run");
    const std::string today = todayScreen();
    // One task done, the read mail and the deleted one no longer unread;
    // the accepted appointment lies days ahead, beyond today's.
    EXPECT_TRUE(Has(today, "GW Appointments\t2\t20\tNo upcoming appointments\n")) << today;
    EXPECT_TRUE(Has(today, "GW Tasks\t3\t20\t1 Active task\n")) << today;
    EXPECT_TRUE(Has(today, "GW Notes\t4\t20\t1 Current note\n")) << today;
    EXPECT_TRUE(Has(today, "GW Mail\t5\t20\tNo unread messages\n")) << today;
  }

  // ==== The console opened on the same machines ====
  {
    SCOPED_TRACE("the console program");
    // The program starts on these machines, the handheld docked, and ends
    // when it is told to.
    platform::ProcessId console = 0;
    platform::ProcessOptions options;
    options.endWithCaller = true;
    ASSERT_TRUE(platform::StartProcess(m_machines.Bin("deskconsole"), {}, options, console));
    const bool open = PumpUntil([] { return platform::FindWindow("", kConsoleTitle) != 0; }, 60s);
    if (open) platform::PostMessage(platform::FindWindow("", kConsoleTitle), platform::WM_QUIT, 0, 0);
    platform::DWORD code = 99;
    const bool ended = platform::WaitForProcess(console, 30000, &code) == platform::WAIT_OBJECT_0;
    if (!ended) platform::TerminateProcess(console);
    EXPECT_TRUE(open) << "the console did not open";
    EXPECT_TRUE(ended) << "the console did not end";
    EXPECT_EQ(code, 0u);
  }
  {
    SCOPED_TRACE("the console's window, in this process");
    ConsoleWindow console;
    std::string error;
    ASSERT_TRUE(console.Open(m_machines.Bin("consolelangUS.rcc"), error)) << error;
    // The settings the runs used, in their panels: the login, both parts
    // both ways and logged, the date window, no item limit.
    EXPECT_EQ(console.Text(5059, 204), "jdoe");
    for (const platform::UINT side : {5061u, 5071u}) {
      EXPECT_EQ(console.Checked(side, 1012), "1") << side << ": both ways";
      EXPECT_EQ(console.Checked(side, 1057), "1") << side << ": logged";
    }
    EXPECT_EQ(console.Text(5063, 1036), "3");
    EXPECT_EQ(console.Checked(5065, 1193), "0");
    // The Search panel says when the last synchronization was: the agent's
    // second run, as the profile keeps it.
    const std::string last = RegReadString("Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\" + m_deviceId + "\\Environment",
                                           "Last Connection", platform::FALSE, platform::HKEY_CURRENT_USER);
    EXPECT_FALSE(last.empty());
    EXPECT_EQ(console.Label(5063, 1163), last);
    // Its log folders hold both runs' logs, each finished.
    const std::vector<std::string> folders = console.LogFolders();
    ASSERT_EQ(folders.size(), 2u);
    for (const std::string& folder : folders) {
      std::vector<std::string> logs;
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(Host(folder), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ZVC", 0) == 0 || name.rfind("ZVO", 0) == 0) logs.push_back(entry.path().string());
      }
      std::sort(logs.begin(), logs.end());
      ASSERT_EQ(logs.size(), 2u) << folder;
      for (const std::string& log : logs) EXPECT_TRUE(Has(platform::testing::ReadFile(log), " Sync finished\r\n")) << log;
    }
  }

  // ==== The monitor ends with the desktop's session ====
  platform::PostMessage(platform::FindWindow("", kMonitorTitle), platform::WM_QUIT, 0, 0);
  platform::DWORD code = 99;
  ASSERT_EQ(platform::WaitForProcess(m_monitor, 20000, &code), platform::WAIT_OBJECT_0);
  EXPECT_EQ(code, 0u);
  m_monitor = 0;
}

}  // namespace
