#pragma once
// The machines of an engine test: a desktop with the docking link's
// libraries and the groupware client installed over a real post office, a
// handheld made by `devicehost create` (docked on request by a real
// `devicehost serve`), and the engine's application object on the test
// thread with a job's session whose callbacks record what the engine
// reports. The front end's shared sync block is held by the fixture, so the
// engine sees stop flags and publishes step texts.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "platform/gwinstall.h"
#include "platform/messages.h"
#include "platform/messagebox.h"
#include "platform/postoffice.h"
#include "syncengine/sync_engine_app.h"
#include "syncrunner/shared_sync_block.h"
#include "syncrunner/sync_session.h"

// The handheld folder of the mailbox database in the fixture's handheld.
constexpr const char* kDeviceMailbox = "\\Program Files\\Varnholt\\pdaclient\\ofuser";
constexpr const char16_t* kDeviceMailboxW = u"\\Program Files\\Varnholt\\pdaclient\\ofuser\\";

struct ReportedMessage {
  platform::UINT code;
  platform::WPARAM mode;
  platform::LPARAM value;
};

class EngineTest : public ::testing::Test {
 public:
  // What the engine reported: log lines as "<channel> <text>", progress.
  static std::vector<std::string>& Lines();
  static std::vector<ReportedMessage>& Messages();
  // When above 0: the stop flag of the job is set once this many progress
  // steps (WM_SYNC_PROGRESS_STEP) have been reported.
  static int& StopAfterProgressSteps();
  static SharedSyncView*& StopView();
  // Called with every progress message the engine reports, after it is
  // recorded (a test acts on the handheld at a point of the run); cleared
  // at each SetUp.
  static std::function<void(const ReportedMessage&)>& OnMessage();
  // Called with every log line as the engine reports it, on the engine's
  // thread, before the line is recorded (a test acts at a step: damages a
  // file the handheld left, undocks it). Cleared at every SetUp.
  static std::function<void(const std::string& line)>& OnLine();
  static constexpr const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

 protected:
  void SetUp() override;
  void TearDown() override;

  // The groupware client over the post office C:\PO\office.db with the users
  // "jdoe" (Jane Doe, password "pw-jdoe"), "bsmith" (Bob Smith, "pw-bsmith",
  // who has a login key) and "keyuser" (Kim Key, "pw-keyuser", with kKey).
  void InstallGroupware(platform::gw::InstallOptions options = platform::gw::InstallOptions());
  // The client installed over that post office again with the library at
  // `library` (a Windows path) registered as its own, as "postoffice
  // install" of the release the library is of registers it.
  void InstallClientLibrary(const std::string& library,
                            platform::gw::InstallOptions options = platform::gw::InstallOptions());
  // `devicehost create` with extra options, then `devicehost install` when
  // the remote-call libraries are wanted.
  void CreateDevice(const std::vector<std::string>& options = {}, bool installLibraries = true);
  // Docks, makes the engine and runs Initialize's connection to the handheld.
  void DockAndStart(const std::vector<std::string>& serveOptions = {});
  // Makes the engine's application object and initializes it for the session.
  void StartEngine();
  // The groupware, a handheld with its libraries, Jane's address book of
  // that name (its id), then DockAndStart: where the contacts tests begin.
  int64_t JanesBookDocked(const std::string& book);

  static bool HasLine(const std::string& line);
  static bool HasLineContaining(const std::string& part);
  // Answers the questions of the process's message box; records the texts.
  void AnswerBoxes(int answer) { m_boxAnswer = answer; }
  const std::vector<std::string>& Boxes() const { return m_boxes; }

  // A dated item of Jane's ("jdoe") of the class and box given, in her
  // special folder of the kind `folderType` (gw::FOLDER_*), from `start` to
  // `end` (DATE numbers), its alarm `alarm` days before (0: none): its row
  // in the post office, 0 when the folder or the item is refused.
  int64_t AddJanesDatedItem(int32_t folderType, const std::string& className, int32_t boxType,
                            const std::string& subject, double start, double end, double alarm = 0);
  // A handheld mailbox database with `items` mail records (subjects "Item
  // 1" ...), owner address and the owner flags set, in the handheld folder.
  void MakeDeviceDatabase(int items, const std::string& owner = "jane@example.org");
  // The bytes of the handheld's database files (file name -> bytes; missing
  // files are absent).
  std::vector<std::pair<std::string, std::string>> DeviceSet() const;
  std::string DeviceFile(const std::string& path) const;  // "Temp/x" relative to the handheld root
  std::string DesktopHostPath(const std::string& windowsPath) const;

  DockedMachines m_machines;
  std::unique_ptr<platform::gw::PostOffice> m_po;
  SharedSyncView m_shared;
  std::unique_ptr<platform::Window> m_window;
  SyncSession m_session;
  std::unique_ptr<CSyncEngineApp> m_app;
  int m_boxAnswer = platform::IDNO;
  std::vector<std::string> m_boxes;
};
