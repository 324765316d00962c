// The services every engine step uses: the log line, progress, the stop
// poll, the step text and the settings dump; and the desktop folders of a run.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "engine_fixture.h"
#include "platform/path.h"
#include "platform/testing/qt_app.h"

namespace {

// Registers the GUI application environment once for the whole test binary; gtest owns the object
// and sets it up before any test here runs.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

// Builds a bare engine instead of docking a device, so only m_pSession and m_hHostWnd tie it to
// the fixture's session and window; the tests cover logging, progress, stop polling and run
// folders with no device.
class EngineAppTest : public EngineTest {
 protected:
  // The engine as Initialize leaves it, without the link and the groupware.
  void SetUp() override {
    EngineTest::SetUp();
    // An early return on a fatal base failure keeps the steps below from touching a half-built
    // session.
    if (HasFatalFailure()) return;
    m_app = std::make_unique<CSyncEngineApp>();
    m_app->m_pSession = &m_session;
    m_app->m_hHostWnd = m_session.m_hWnd;
  }
};

// Each line is expected to start with its channel digit, 0 for the gw option and 1 for ab. With
// SYNC_LOG_BOTH and both options on, this gives "0 text" then "1 text". Indent adds that many
// blanks after the single separator: indent 2 gives "0   text". An indent of 25 is held to 20, and
// -3 counts as 0.
TEST_F(EngineAppTest, LogLinesGoToTheChannelsTheirModeAndTheOptionsAllow) {
  struct Case {
    uint16_t mode;
    int gw, ab;
    int indent;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {SYNC_LOG_BOTH, 0, 1, 0, {"1 text"}},
      {SYNC_LOG_BOTH, 1, 1, 0, {"0 text", "1 text"}},
      {SYNC_LOG_BOTH, 0, 0, 0, {}},
      {SYNC_LOG_MAIL, 0, 1, 0, {}},
      {SYNC_LOG_MAIL, 1, 0, 2, {"0   text"}},
      {SYNC_LOG_CONTACTS, 1, 1, 1, {"1  text"}},
      {SYNC_LOG_CONTACTS, 1, 0, 0, {}},
      {SYNC_LOG_MAIL, 1, 1, 25, {"0                     text"}},  // at most 20 blanks
      {SYNC_LOG_MAIL, 1, 1, -3, {"0 text"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " gw " + std::to_string(c.gw) + " ab " + std::to_string(c.ab));
    Lines().clear();
    m_session.m_bLogEnabledGW = c.gw;
    m_session.m_bLogEnabledAB = c.ab;
    m_app->SetLogMode(c.mode);
    m_app->LogStep("text", c.indent);
    // The empty text is logged too, and no case expects a line for it, so an empty step is never
    // delivered.
    m_app->LogStep("", c.indent);
    EXPECT_EQ(Lines(), c.expected);
  }
  // Without a live host window nothing is delivered.
  Lines().clear();
  // Destroys the host window while m_hHostWnd still holds its handle, so both LogStep and
  // ReportProgress must find nowhere to deliver.
  m_window.reset();
  m_app->LogStep("gone", 0);
  m_app->ReportProgress(WM_SYNC_SET_STATE, 2);
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(EngineAppTest, ProgressCarriesTheLogModeAndTheValue) {
  m_app->SetLogMode(SYNC_LOG_CONTACTS);
  m_app->ReportProgress(WM_SYNC_SET_KIND, SYNC_KIND_CONTACTS);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].code, WM_SYNC_SET_KIND);
  // Under SYNC_LOG_CONTACTS the message carries mode 1, the same digit that contacts log lines
  // start with.
  EXPECT_EQ(Messages()[0].mode, 1u);
  EXPECT_EQ(Messages()[0].value, 8);
}

// The shared block keeps at most 1023 bytes of step text and a terminator, so 1500 bytes are cut
// to 1023 with '\0' at index 1023. An empty SetStepText then leaves the stored text alone, while a
// WM_SYNC_STEP_TEXT message is still the last one delivered.
TEST_F(EngineAppTest, StepTextIsCutTo1023BytesAndAnEmptyTextChangesNothing) {
  m_app->ShowStepText(std::string(1500, 'x'));
  EXPECT_EQ(m_shared.GetStepText(), std::string(1023, 'x'));
  EXPECT_EQ(m_shared.Block()->stepText[1023], '\0');
  m_app->SetStepText("");
  EXPECT_EQ(m_shared.GetStepText(), std::string(1023, 'x'));
  ASSERT_FALSE(Messages().empty());
  EXPECT_EQ(Messages().back().code, WM_SYNC_STEP_TEXT);
}

TEST_F(EngineAppTest, OnlyTheStopFlagOfTheJobsInstanceStopsItAndTheLockIsReentrant) {
  m_session.SetStatusText("something earlier");
  // The stop flag is kept per instance. A flag raised for GetInstance()+1 belongs to another job,
  // so this engine reports no cancel and records no stop seen.
  m_shared.SetStopFlag(m_shared.GetInstance() + 1, 1);
  EXPECT_EQ(m_app->IsCancelRequested(), 0);
  EXPECT_FALSE(m_app->WasStopSeen());

  m_shared.SetStopFlag(m_shared.GetInstance(), 1);
  // The connection step holds the engine lock and polls inside it.
  std::lock_guard<std::recursive_mutex> held(m_app->m_lock);
  EXPECT_EQ(m_app->IsCancelRequested(), 1);
  m_app->SetStepText("inside the lock");
  // Seeing the stop sets the status to SYNC_ERROR_CANCELLED and clears the earlier status text.
  // The step text is still written.
  EXPECT_EQ(m_session.m_nStatus, SYNC_ERROR_CANCELLED);
  EXPECT_EQ(m_session.GetStatusText(), "");
  EXPECT_TRUE(m_app->WasStopSeen());
  EXPECT_EQ(m_shared.GetStepText(), "inside the lock");
}

TEST_F(EngineAppTest, TheSettingsDumpNeverShowsTheExtraLoginSwitches) {
  // The extra login switches can carry a password, so the dump only says whether they are set. The
  // test then checks that the secret appears on no line at all.
  m_session.m_strLoginOther = "/pwd-TopSecret";
  m_session.m_strLoginUserId = "jdoe";
  m_session.m_nAddressBookMapCount = 3;
  m_app->SetLogMode(SYNC_LOG_CONTACTS);
  m_app->LogSettings();
  EXPECT_TRUE(HasLine("1 User ID: jdoe"));
  EXPECT_TRUE(HasLine("1 Other: (set, not shown)"));
  EXPECT_TRUE(HasLine("1 Mapped Address Books: 3"));
  EXPECT_TRUE(HasLine("1 Limit Items Number: 250"));
  EXPECT_FALSE(HasLineContaining("TopSecret"));
}

// ---- Folders of a run -------------------------------------------------------------

TEST_F(EngineAppTest, TheWorkingFolderIsNamedOnlyAfterAValidDeviceId) {
  struct Case {
    const char* folder;
    bool valid;
  };
  // A folder is valid when it is empty (named "Default User"), literally "Default User", or the
  // 8-4-4-4-12 hex form in either case. Short ids, "..", backslashes, wildcards and a dotted tail
  // are refused.
  const Case cases[] = {
      {"", true},  // "Default User"
      {"0A1B2C3D-4E5F-1A2B-8C9D-0E1F2A3B4C5D", true},  {"Default User", true},
      {"0a1b2c3d-4e5f-1a2b-8c9d-0e1f2a3b4c5d", true},  {"0A1B2C3D", false},
      {"0A1B2C3D-4E5F-1A2B-8C9D-0E1F2A3B4C5", false},  {"..", false},
      {"0A1B2C3D\\4E5F-1A2B-8C9D-0E1F2A3B4C5D", false}, {"0A1B2C3D-4E5F-1A2B-8C9D-0E1F2A3B4C..", false},
      {"*", false},                                    {"0A1B2C3D-4E5F-1A2B-8C9D-0E1F2A3B4C?D", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    m_session.m_strLastDeviceId = c.folder;
    const bool prepared = m_app->PrepareRunFolders() == 0;
    EXPECT_EQ(prepared, c.valid);
    // Refused ids get no further checks. A valid one yields a user folder under C:\Kestrovane with
    // Arc, and a working folder under C:\Temp with bk!, both ending in a backslash.
    if (!c.valid) continue;
    const std::string name = *c.folder ? c.folder : "Default User";
    EXPECT_EQ(m_app->GetUserDirectory(), "C:\\Kestrovane\\" + name + "\\");
    EXPECT_EQ(m_app->GetWorkingDirectory(), "C:\\Temp\\" + name + "\\");
    EXPECT_TRUE(std::filesystem::is_directory(DesktopHostPath("C:\\Kestrovane\\" + name + "\\Arc")));
    EXPECT_TRUE(std::filesystem::is_directory(DesktopHostPath("C:\\Temp\\" + name + "\\bk!")));
  }
}

TEST_F(EngineAppTest, RemovingTheWorkingTreeStaysInsideTheWorkingRootAndFollowsNoLink) {
  namespace fs = std::filesystem;
  const std::string outside = DesktopHostPath("C:\\Precious");
  fs::create_directories(outside + "/inner");
  WriteHostFile(outside + "/keep.txt", "keep");
  WriteHostFile(outside + "/inner/keep.txt", "keep");

  // An old working tree with links to the folder outside, and one that is a link itself.
  const std::string tree = DesktopHostPath("C:\\Temp\\0A1B2C3D");
  fs::create_directories(tree + "/bk!");
  WriteHostFile(tree + "/Msg01.db", "old");
  fs::create_directory_symlink(outside, tree + "/linked");
  fs::create_directory_symlink(outside + "/inner", tree + "/bk!/linked");
  fs::create_symlink(outside + "/keep.txt", tree + "/file-link");
  // This working tree is itself a link to the outside folder, so removing it may delete only the
  // link.
  fs::create_directory_symlink(outside, DesktopHostPath("C:\\Temp") + "/Default User");

  EXPECT_EQ(m_app->RemoveWorkingTree("C:\\Temp\\0A1B2C3D\\"), 0);
  // symlink_status does not follow a link, so a link left behind would still count as existing
  // here.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(m_app->RemoveWorkingTree("C:\\Temp\\Default User"), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(DesktopHostPath("C:\\Temp") + "/Default User")));
  EXPECT_EQ(ReadHostFile(outside + "/keep.txt"), "keep");
  EXPECT_EQ(ReadHostFile(outside + "/inner/keep.txt"), "keep");

  // Nothing outside the working root, not the root itself, no way out by "..".
  for (const char* refused : {"C:\\Precious", "C:\\Temp\\", "C:\\Temp", "C:\\Temp\\..\\Precious", "C:\\TempX\\a"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(m_app->RemoveWorkingTree(refused), 1);
  }
  EXPECT_EQ(ReadHostFile(outside + "/keep.txt"), "keep");
  EXPECT_TRUE(fs::is_directory(DesktopHostPath("C:\\Temp")));
}

TEST_F(EngineAppTest, ACopyOfTheDatabaseFilesGoesOnPastAFileThatFails) {
  const std::string from = DesktopHostPath("C:\\Temp\\Work");
  // notes.txt is not a database file, and it is expected to stay behind in the copy.
  for (const char* name : {"01{00}.idx", "User01.db", "notes.txt"}) WriteHostFile(from + "/" + name, name);
  std::filesystem::create_directories(DesktopHostPath("C:\\Temp\\Work\\bk!"));
  // A file that cannot be read: a link to nothing.
  std::filesystem::create_symlink(from + "/gone", from + "/Msg01.db");
  // The failing file is logged with an indented error line, and the copy goes on to the rest and
  // returns 1.
  EXPECT_EQ(m_app->CopyDatabaseFiles("C:\\Temp\\Work\\", "C:\\Temp\\Work\\bk!\\"), 1);
  EXPECT_TRUE(HasLine("0   Error: Unable to copy file: C:\\Temp\\Work\\Msg01.db"));
  EXPECT_EQ(ReadHostFile(from + "/bk!/User01.db"), "User01.db");
  EXPECT_EQ(ReadHostFile(from + "/bk!/01{00}.idx"), "01{00}.idx");
  EXPECT_FALSE(HostFileExists(from + "/bk!/notes.txt"));
}

// The run's stamp is the clock's own reading at the start of the next
// second, every second of the year: the run's end waits for no second more.
TEST(RunStampTest, TheStampIsTheClocksReadingOfTheNextSecond) {
  const time_t start = 1798761600;  // 2027-01-01, then every 5407 s through the year
  int late = 0;
  // The stride is 86400/16 + 7 = 5407 seconds. Being uneven, it moves the time of day through the
  // whole year instead of repeating the same sixteen moments.
  for (time_t t = start; t < start + 365 * 86400; t += 86400 / 16 + 7) {
    const platform::COleDateTime reading(t);
    const platform::COleDateTime stamp = CSyncEngineApp::RunStampAfter(reading);
    EXPECT_LT(reading, stamp);
    // A stamp after the reading of t+1 has skipped past the next second, and this counts it as
    // late.
    if (platform::COleDateTime(t + 1) < stamp) ++late;
  }
  EXPECT_EQ(late, 0) << "readings of the next second that the stamp still lies after";
}

}  // namespace
