/*
 * Implements the engine fixture. The session callbacks are plain function pointers without
 * context, so log lines and progress messages go to function-local static stores, which SetUp
 * clears and wires into m_session before any engine exists. recordMessage can also set the shared
 * block's stop flag after a chosen number of progress steps. The helpers then build the post
 * office, install the client, create and dock the handheld, and make the engine in the order the
 * tests call them. TearDown ends the engine before releasing what it was given.
 */
#include "engine_fixture.h"

#include <algorithm>
#include <filesystem>

#include "deskfoundation/message_box.h"
#include "deskfoundation/rapi_binding.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/file_set_commit.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/user_store.h"
#include "platform/path.h"
#include "platform/text.h"
#include "syncengine/dialog_questions.h"
#include "template_post_office.h"

namespace {

void recordLine(int channel, const char* text) {
  // A null text is recorded as an empty line. The OnLine hook sees the text before it is stored,
  // so a hook can act before the step goes on.
  const std::string line = text != nullptr ? text : "";
  if (EngineTest::OnLine()) EngineTest::OnLine()(line);
  // Stored as "<channel> <text>", for example channel 0 with "Connect as UserID: jdoe" becomes "0
  // Connect as UserID: jdoe", which is the form HasLine matches.
  EngineTest::Lines().push_back(std::to_string(channel) + " " + line);
}

platform::LRESULT recordMessage(platform::UINT code, platform::WPARAM mode, platform::LPARAM value) {
  EngineTest::Messages().push_back({code & 0xFFFF, mode, value});
  if (EngineTest::OnMessage()) EngineTest::OnMessage()(EngineTest::Messages().back());
  int& stopAfter = EngineTest::StopAfterProgressSteps();
  // Only the low 16 bits of the code are compared. With StopAfterProgressSteps at 3, the third
  // WM_SYNC_PROGRESS_STEP brings the count to 0 and sets the stop flag; later steps see 0 and
  // leave it alone.
  if ((code & 0xFFFF) == WM_SYNC_PROGRESS_STEP && stopAfter > 0 && --stopAfter == 0) {
    SharedSyncView* view = EngineTest::StopView();
    view->SetStopFlag(view->GetInstance(), 1);
  }
  return 0;
}

bool fillPostOffice(platform::gw::PostOffice& po) {
  // Stops at the first AddUser that returns 0. Only "keyuser" is given kKey as a login key.
  return po.AddUser("jdoe", "Jane Doe", "jane@example.org", "pw-jdoe") != 0 &&
         po.AddUser("bsmith", "Bob Smith", "bob@example.org", "pw-bsmith") != 0 &&
         po.AddUser("keyuser", "Kim Key", "kim@example.org", "pw-keyuser", EngineTest::kKey) != 0;
}

}  // namespace

std::vector<std::string>& EngineTest::Lines() {
  // Function-local statics give the free-function callbacks somewhere to write, and they are built
  // on first use whatever the order of static initialisation.
  static std::vector<std::string> lines;
  return lines;
}

std::vector<ReportedMessage>& EngineTest::Messages() {
  static std::vector<ReportedMessage> messages;
  return messages;
}

int& EngineTest::StopAfterProgressSteps() {
  static int steps = 0;
  return steps;
}

std::function<void(const ReportedMessage&)>& EngineTest::OnMessage() {
  static std::function<void(const ReportedMessage&)> hook;
  return hook;
}

std::function<void(const std::string& line)>& EngineTest::OnLine() {
  static std::function<void(const std::string& line)> hook;
  return hook;
}

SharedSyncView*& EngineTest::StopView() {
  static SharedSyncView* view = nullptr;
  return view;
}

bool EngineTest::HasLine(const std::string& line) {
  return std::find(Lines().begin(), Lines().end(), line) != Lines().end();
}

bool EngineTest::HasLineContaining(const std::string& part) {
  return std::any_of(Lines().begin(), Lines().end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

void EngineTest::SetUp() {
  // The shared stores are reset first, because they outlive each test and would otherwise carry
  // the previous test's lines, messages and hooks.
  Lines().clear();
  Messages().clear();
  StopAfterProgressSteps() = 0;
  StopView() = &m_shared;
  OnMessage() = nullptr;
  OnLine() = nullptr;
  ASSERT_TRUE(platform::EnsureMachineLayout(platform::Machine::Desktop));
  // Every message box is answered with m_boxAnswer (IDNO unless a test calls AnswerBoxes), and its
  // text is recorded in m_boxes.
  platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& request) {
    m_boxes.push_back(request.text);
    return m_boxAnswer;
  });
  std::string error;
  ASSERT_NE(m_shared.Create(&error), 0) << error;
  m_window = std::make_unique<platform::Window>();
  m_session.m_hWnd = m_window->GetSafeHwnd();
  m_session.m_pfnLog = &recordLine;
  m_session.m_pfnMessage = &recordMessage;
  m_session.m_nInstance = m_shared.GetInstance();
  m_session.m_bLogEnabledGW = 1;
  m_session.m_bLogEnabledAB = 1;
  m_session.m_strUserId = "jdoe";
  m_session.m_strDisplayName = "Jane Doe";
  m_session.m_strPassword = "pw-jdoe";
  m_session.m_strProfileKey = "Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Default User\\";
  m_session.m_strBasePath = "C:\\Kestrovane\\";
}

void EngineTest::TearDown() {
  // Hooks are cleared first so no callback reaches a fixture being torn down. The engine then
  // exits before the window, shared block and post office it used are released.
  OnMessage() = nullptr;
  OnLine() = nullptr;
  if (m_app) m_app->ExitInstance();
  m_app.reset();
  m_window.reset();
  m_shared.Release();
  m_po.reset();
  platform::SetMessageBoxHook({});
}

void EngineTest::InstallGroupware(platform::gw::InstallOptions options) {
  std::string error;
  // A template post office is built once with fillPostOffice, and each test gets its own copy at
  // C:\PO\office.db, so changes a test makes stay out of the template.
  const std::string source = TemplatePostOffice("engine-users", "Office", &fillPostOffice, error);
  ASSERT_FALSE(source.empty()) << error;
  m_po = CopyPostOffice(source, "C:\\PO\\office.db", error);
  ASSERT_NE(m_po, nullptr) << error;
  InstallClientLibrary(TestClientLibraryPath(), options);
}

void EngineTest::InstallClientLibrary(const std::string& library, platform::gw::InstallOptions options) {
  std::string error;
  // Both fields of the caller's options are overwritten, so only the remaining install options
  // pass through.
  options.libraryPath = library;
  options.postOffice = "C:\\PO\\office.db";
  ASSERT_TRUE(platform::gw::InstallClient(options, error)) << error;
}

void EngineTest::CreateDevice(const std::vector<std::string>& options, bool installLibraries) {
  ASSERT_TRUE(m_machines.CreateDevice(options));
  if (installLibraries) {
    ASSERT_EQ(RunTool(m_machines.Bin("devicehost"), {"install", m_machines.device()}), 0);
  }
}

void EngineTest::StartEngine() {
  m_app = std::make_unique<CSyncEngineApp>();
  // As the engine library does: a person answers through the dialogs.
  m_app->SetInteractiveQuestions(MakeDialogQuestions(*m_app));
  ASSERT_TRUE(m_app->InitInstance());
  ASSERT_EQ(m_app->InitializeSession(&m_session, 1), 0);
  // A 10 ms retry pause keeps the retry loops in failing cases short.
  m_app->SetRetryPause(10);
}

int64_t EngineTest::JanesBookDocked(const std::string& book) {
  InstallGroupware();
  CreateDevice();
  platform::gw::User user;
  // EXPECT rather than ASSERT, since gtest's fatal assertions need a void function and this one
  // returns the book's id.
  EXPECT_TRUE(m_po->FindUser("jdoe", user));
  const int64_t id = m_po->AddBook(user.id, book);
  EXPECT_NE(id, 0);
  DockAndStart();
  return id;
}

void EngineTest::DockAndStart(const std::vector<std::string>& serveOptions) {
  ASSERT_TRUE(m_machines.Dock(serveOptions));
  StartEngine();
  ASSERT_NE(g_pRapiBinding, nullptr);
  ASSERT_EQ(g_pRapiBinding->m_bRapiInitialised, 1);
}

int64_t EngineTest::AddJanesDatedItem(int32_t folderType, const std::string& className, int32_t boxType,
                                      const std::string& subject, double start, double end, double alarm) {
  platform::gw::User jane;
  platform::gw::Folder folder;
  // Returns 0 when Jane or her special folder of that kind is not found, as it does when AddItem
  // refuses the item.
  if (!m_po->FindUser("jdoe", jane) || !m_po->FindSpecialFolder(jane.id, folderType, folder)) return 0;
  platform::gw::Item item;
  item.ownerId = jane.id;
  item.folderId = folder.id;
  item.className = className;
  item.boxType = boxType;
  item.subject = subject;
  item.startDate = start;
  item.endDate = end;
  item.alarm = alarm;
  return m_po->AddItem(item);
}

void EngineTest::MakeDeviceDatabase(int items, const std::string& owner) {
  CMailboxDatabase database;
  ASSERT_EQ(database.Open(std::u16string(kDeviceMailboxW)), 0);
  database.GetSettings()->SetTextAnsi(owner, USER_TEXT_ADDRESS);
  database.GetSettings()->m_bChanged = true;
  // Items are numbered from 1, with ids "item1" … and subjects "Item 1" …; the today index is
  // built after all items are appended.
  for (int i = 1; i <= items; ++i) {
    CItemRecord item(database.GetSettings(), ITEM_KIND_MAIL, 1);
    item.m_strItemId = platform::Utf8ToUtf16("item" + std::to_string(i));
    item.m_strSubject = platform::Utf8ToUtf16("Item " + std::to_string(i));
    ASSERT_GE(database.GetMessageStore()->Append(&item, 1), 0);
  }
  ASSERT_EQ(database.BuildTodayIndex(1, 1, 1, 1), 0);
  database.Close();
}

std::string EngineTest::DeviceFile(const std::string& path) const {
  return ReadHostFile(m_machines.DeviceHostPath(path));
}

std::vector<std::pair<std::string, std::string>> EngineTest::DeviceSet() const {
  std::vector<std::pair<std::string, std::string>> set;
  // Only files that exist on the handheld are listed, so a missing file leaves no pair rather than
  // an empty one.
  for (const std::u16string& name : DatabaseFileSetNames(1)) {
    const std::string file = platform::Utf16ToUtf8(name);
    const std::string host = m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/" + file);
    if (HostFileExists(host)) set.emplace_back(file, ReadHostFile(host));
  }
  return set;
}

std::string EngineTest::DesktopHostPath(const std::string& windowsPath) const {
  std::string host;
  // When the path has no host mapping, an expectation fails and the returned path is empty.
  EXPECT_TRUE(platform::ToHostPath(windowsPath, host));
  return host;
}
