/*
 * Runs CSyncWorker against a test engine library, driven through TestFrontEnd. TestFrontEnd holds
 * the worker, records each message its window receives, and is paired with pumping until a
 * condition holds. SetUp copies the engine library into the C: drive's Engine folder. Each test
 * then points the front end at that folder and starts a run with a list of user ids that choose
 * the engine's behaviour, and most tests wait in runToEnd for the run to stop and the session to
 * be freed before reading the record. The cases cover the order of relayed lines and posted
 * messages, failed and unrunnable jobs, stops, jobs refused while busy, and front ends in separate
 * processes that share instance numbers through SharedSyncView.
 */
#include "syncrunner/sync_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "platform/process.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"
#include "platform/testing/qt_app.h"
#include "platform/window_directory.h"
#include "test_front_end.h"
#include "test_machine.h"

namespace {

using platform::UINT;
using platform::testing::BinDir;
using platform::testing::WaitForFile;

// Registered at static initialization so the GUI application environment is set up before any test
// here runs; gtest takes ownership of the environment object.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// What the window received that the worker sent (log lines and step texts),
// in order; step texts as "step <text>".
std::vector<std::string> sentMessages(const TestFrontEnd& frontEnd) {
  std::vector<std::string> sent;
  for (const TestFrontEnd::Received& r : frontEnd.Messages()) {
    if (r.message == WM_SYNC_LOG_LINE) sent.push_back(std::to_string(r.wParam) + " " + r.text);
    if (r.message == WM_SYNC_STEP_TEXT) sent.push_back("step " + r.text);
  }
  return sent;
}

// What the window received by post, in order: "message wParam lParam", with
// the worker's thread id shown as "id".
std::vector<std::string> postedMessages(const TestFrontEnd& frontEnd, platform::DWORD workerId) {
  std::vector<std::string> posted;
  // 64 bytes are ample for a four-digit message and two numbers, and snprintf cuts off anything
  // longer.
  char line[64];
  for (const TestFrontEnd::Received& r : frontEnd.Messages()) {
    if (r.message == WM_SYNC_LOG_LINE || r.message == WM_SYNC_STEP_TEXT) continue;
    // Only the worker's notices, from WM_WORKER_STARTED to WM_SYNC_JOB_DONE, have their lParam
    // compared with the thread id; the engine's progress messages always show their value.
    const bool notice = r.message >= WM_WORKER_STARTED && r.message <= WM_SYNC_JOB_DONE;
    const std::string value =
        notice && r.lParam == static_cast<platform::LPARAM>(workerId) ? "id" : std::to_string(r.lParam);
    // The message is printed as four upper-case hex digits and wParam in decimal.
    std::snprintf(line, sizeof line, "%04X %u %s", r.message, static_cast<unsigned>(r.wParam), value.c_str());
    posted.push_back(line);
  }
  return posted;
}

class SyncWorkerTest : public DesktopMachineTest {
 protected:
  void SetUp() override {
    DesktopMachineTest::SetUp();
    // A fatal failure in the base setup ends SetUp here, before any engine is installed.
    if (HasFatalFailure()) return;
    installEngine("syncrunner_test_engine.so");
  }
  // Puts a built library into C:\Engine\ as the engine.
  void installEngine(const std::string& built) {
    // The library is always installed under the same name with overwriting, so a test can swap in
    // another built library, as the unusable-engine test does.
    std::filesystem::create_directories(m_driveC + "/Engine");
    std::filesystem::copy_file(BinDir() + "/" + built, m_driveC + "/Engine/syncengine.so",
                               std::filesystem::copy_options::overwrite_existing);
  }
  // Runs until the run has stopped and the worker has freed its session.
  static void runToEnd(TestFrontEnd& frontEnd) {
    // Waiting for the freed notice as well as for the stop puts every message of the run, up to
    // the session's release, into the record before a test reads it.
    ASSERT_TRUE(PumpUntil([&] { return !frontEnd.Running() && frontEnd.HasReceived(WM_WORKER_SESSION_FREED); }));
  }
  static constexpr const char* kEngineFolder = "C:\\Engine\\";
};

TEST_F(SyncWorkerTest, AJobRelaysEveryLineStepTextAndProgressMessageInOrder) {
  TestFrontEnd frontEnd;
  // The first front end in this test takes instance 1, which the engine echoes as instance=1;
  // StartError explains a failed start.
  ASSERT_EQ(frontEnd.Instance(), 1) << frontEnd.StartError();
  frontEnd.SetEngineFolder(kEngineFolder);
  // The key is passed through untouched: the engine's session line shows the same text after
  // profile=.
  frontEnd.Settings().m_strProfileKey = "Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Default User\\";
  frontEnd.Settings().m_bFolderWalk = 1;  // the worker clears it for every job
  ASSERT_TRUE(frontEnd.Start({"ok"}));
  // The id is read while the worker exists, so that its thread id can be recognised in the
  // notices' lParam.
  const platform::DWORD workerId = frontEnd.Worker()->ThreadId();
  runToEnd(frontEnd);

  // The worker's own lines go out on channel 2 around the engine's lines. The engine's empty and
  // null lines are missing, and the line sent on 0x70000 | SYNC_CHANNEL_BOTH arrives as channel 2.
  // password=ok means the engine saw "pw-" plus the user id, and thread=1 means it got a nonzero
  // thread id.
  EXPECT_EQ(sentMessages(frontEnd),
            (std::vector<std::string>{
                "2 Synchronization started",
                "2 Synchronizing account: Name of ok (ok)",
                "0 session user=ok name=Name of ok password=ok instance=1 nouser=0 walk=0 "
                "profile=Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Default User\\ thread=1",
                "0 mail line 1",
                "1 contacts line 1",
                "2 both line",
                "step Step one",
                "0 mail line 2",
                "step Step two",
                "1 contacts line 2",
                "2 Job finished: ok",
            }));
  // Posted: the notices carry the worker's thread id, the progress messages
  // the engine's log mode and value.
  EXPECT_EQ(postedMessages(frontEnd, workerId),
            (std::vector<std::string>{
                "8064 7006 id", "80CB 0 2", "80CC 0 2", "80CF 0 3", "80D1 0 0", "80D1 0 0", "80D1 0 0",
                "80D0 0 0", "80CC 0 3", "80CE 0 0", "80CB 1 8", "80CC 1 3", "8074 7006 id",
                "8065 7060 id", "8066 7007 id", "8067 7008 id",
            }));
  EXPECT_FALSE(frontEnd.LastConnection().empty()) << "a successful job stores the last connection";
  // The ok user carries out no run-once option.
  EXPECT_EQ(frontEnd.OneShotsDone(), 0u);
  // No message box was shown during the run.
  EXPECT_TRUE(ShownBoxes().empty());
}

TEST_F(SyncWorkerTest, JobsRunOneAfterAnotherEachOnItsOwnCopyOfTheSettings) {
  TestFrontEnd frontEnd;
  frontEnd.SetEngineFolder(kEngineFolder);
  // Two jobs in one run: "first", then an empty user id.
  ASSERT_TRUE(frontEnd.Start({"first", ""}));
  runToEnd(frontEnd);
  const std::vector<std::string> lines = frontEnd.LogLines();
  // Both jobs saw instance 1 and the same empty profile key, so each was filled from the same
  // settings.
  EXPECT_TRUE(contains(lines, "0 session user=first name=Name of first password=ok instance=1 nouser=0 walk=0 "
                              "profile= thread=1"));
  // The empty user id is the logged-in user's job: no user id at the login.
  EXPECT_TRUE(contains(lines, "0 session user= name=Name of  password=ok instance=1 nouser=1 walk=0 "
                              "profile= thread=1"));
  const auto first = std::find(lines.begin(), lines.end(), "2 Job finished: first");
  const auto second = std::find(lines.begin(), lines.end(), "2 Synchronizing account: Name of  ()");
  // The first job's finish line comes before the second job's account line; the empty user's
  // account shows as "Name of  ()".
  EXPECT_LT(first, second) << "the second job starts after the first has finished";
  const std::vector<UINT> ids = frontEnd.MessageIds();
  // Each of the two jobs reports its end once.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), WM_SYNC_JOB_DONE), 2);
}

TEST_F(SyncWorkerTest, AFailedJobLogsWhatTheEngineLeftAndStillEnds) {
  const struct {
    const char* user;
    std::vector<std::string> tail;  // the lines after the engine's first one
    uint32_t oneShotsDone;          // what the owner hears the engine carried out
  } cases[] = {
      {"fail-init", {"0 init failed", "2 Job finished: fail-init"}, 0},
      {"fail-sync", {"2      Error: 1002", "2 Job finished: fail-sync"}, 0},
      {"fail-sync-text", {"2      Error: 1015", "2      Proxy account not found", "2 Job finished: fail-sync-text"}, 0},
      // A run-once option carried out before the failure counts.
      {"delete-then-fail", {"2      Error: 1002", "2 Job finished: delete-then-fail"}, SYNC_ONE_SHOT_DELETE_DB},
  };
  // A failed Sync logs the session's status in hex without a prefix, so 0x1002 appears as "Error:
  // 1002", followed by the status text when there is one. fail-init shows no status line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    TestFrontEnd frontEnd;
    frontEnd.SetEngineFolder(kEngineFolder);
    ASSERT_TRUE(frontEnd.Start({c.user}));
    runToEnd(frontEnd);
    std::vector<std::string> lines = frontEnd.LogLines();
    // The first three lines are the worker's start line, its account line and the engine's session
    // line; the tail is everything after them.
    ASSERT_GE(lines.size(), 3u + c.tail.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), c.tail);
    EXPECT_TRUE(frontEnd.HasReceived(WM_SYNC_JOB_DONE));
    // Only a successful job stores the last connection.
    EXPECT_TRUE(frontEnd.LastConnection().empty());
    // delete-then-fail reports SYNC_ONE_SHOT_DELETE_DB even though its Sync failed.
    EXPECT_EQ(frontEnd.OneShotsDone(), c.oneShotsDone);
  }
}

TEST_F(SyncWorkerTest, AMissingOrUnusableEngineIsReportedAndTheJobCountsAsDone) {
  const struct {
    const char* name;
    std::function<void()> prepare;
    bool box;  // the load failure is shown
  } cases[] = {
      {"missing", [&] { std::filesystem::remove(m_driveC + "/Engine/syncengine.so"); }, true},
      {"not a library", [&] { writeHost(m_driveC + "/Engine/syncengine.so", "not a library"); }, true},
      {"without Sync", [&] { installEngine("syncrunner_incomplete_engine.so"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases change the installed engine file in turn and are not undone: "not a library"
    // writes the file that "missing" removed, and the last case installs a library without Sync.
    c.prepare();
    ShownBoxes().clear();
    TestFrontEnd frontEnd;
    frontEnd.SetEngineFolder(kEngineFolder);
    ASSERT_TRUE(frontEnd.Start({"ok"}));
    runToEnd(frontEnd);
    // The engine never runs: the worker logs that the job was not run, then finishes it.
    EXPECT_EQ(frontEnd.LogLines(), (std::vector<std::string>{"2 Job not run: ok", "2 Job finished: ok"}));
    EXPECT_TRUE(frontEnd.HasReceived(WM_SYNC_JOB_DONE));
    // A box is shown when the library cannot be loaded, but not when it loads and lacks Sync.
    ASSERT_EQ(ShownBoxes().size(), c.box ? 1u : 0u);
    if (c.box) {
      // The box names the engine file as C:\Engine\syncengine.DLL.
      EXPECT_NE(ShownBoxes()[0].text.find("C:\\Engine\\syncengine.DLL"), std::string::npos) << ShownBoxes()[0].text;
    }
  }
}

TEST_F(SyncWorkerTest, AStopInTheMiddleEndsTheJobAndTheWorker) {
  TestFrontEnd frontEnd;
  frontEnd.SetEngineFolder(kEngineFolder);
  // The engine keeps sending lines while the owner waits for the worker.
  frontEnd.StopOnLogLine("tick 3");
  ASSERT_TRUE(frontEnd.Start({"wait-stop"}));
  runToEnd(frontEnd);

  const std::vector<std::string> lines = frontEnd.LogLines();
  EXPECT_TRUE(contains(lines, "0 tick 3"));
  EXPECT_TRUE(contains(lines, "0 cancelled"));
  // The engine's cancel status 0x2001 is logged as "Error: 2001".
  EXPECT_TRUE(contains(lines, "2      Error: 2001"));
  EXPECT_FALSE(contains(lines, "2 Job finished: wait-stop")) << "a stopped job ends the worker";
  // ... and reports its end all the same.
  EXPECT_TRUE(frontEnd.HasReceived(WM_SYNC_JOB_DONE));
  EXPECT_EQ(frontEnd.Worker(), nullptr) << "the stop joined and deleted the worker";
  const std::vector<UINT> ids = frontEnd.MessageIds();
  const auto exiting = std::find(ids.begin(), ids.end(), WM_WORKER_EXITING);
  const auto ended = std::find(ids.begin(), ids.end(), WM_WORKER_RUN_ENDED);
  const auto freed = std::find(ids.begin(), ids.end(), WM_WORKER_SESSION_FREED);
  // The worker's end notices arrive in this order: exiting, run ended, session freed.
  EXPECT_LT(exiting, ended);
  EXPECT_LT(ended, freed);
  // A stopped job stores no last connection.
  EXPECT_TRUE(frontEnd.LastConnection().empty());
}

TEST_F(SyncWorkerTest, AJobPostedWhileBusyIsRefusedAndTheRunningJobKeepsItsWindow) {
  TestFrontEnd frontEnd;
  frontEnd.SetEngineFolder(kEngineFolder);
  ASSERT_TRUE(frontEnd.Start({"wait-stop"}));
  // Waits until the engine is inside Sync and sending ticks.
  ASSERT_TRUE(PumpUntil([&] { return contains(frontEnd.LogLines(), "0 tick 1"); }));
  CSyncWorker* worker = frontEnd.Worker();
  EXPECT_TRUE(worker->IsBusy());
  EXPECT_FALSE(worker->CopySession(frontEnd.Settings())) << "settings are not copied under a running job";

  // The engine's own message pumping delivers the second job inside the first.
  frontEnd.PostJob("second");
  // The refused job is still finished, so its finish line appears without any account line.
  ASSERT_TRUE(PumpUntil([&] { return contains(frontEnd.LogLines(), "2 Job finished: second"); }));
  // This is the index of the first line after the refusal, which must be one of the first job's
  // ticks.
  const size_t refusedAt = frontEnd.LogLines().size();
  // More than two further lines must arrive, which shows that the first job still reports to the
  // same window.
  ASSERT_TRUE(PumpUntil([&] { return frontEnd.LogLines().size() > refusedAt + 2; }))
      << "the first job's lines still reach the window";
  // Stops the first job, which then logs "cancelled".
  frontEnd.Stop();
  runToEnd(frontEnd);

  const std::vector<std::string> lines = frontEnd.LogLines();
  EXPECT_TRUE(contains(lines, "2 Job not run: second"));
  EXPECT_FALSE(contains(lines, "2 Synchronizing account: Name of second (second)"));
  EXPECT_EQ(lines[refusedAt].rfind("0 tick ", 0), 0u) << lines[refusedAt];
  EXPECT_TRUE(contains(lines, "0 cancelled"));
}

TEST_F(SyncWorkerTest, TheOwnersStopJoinsAWorkerThatEndedByItselfSoANewRunGetsANewOne) {
  TestFrontEnd frontEnd;
  frontEnd.SetEngineFolder(kEngineFolder);
  ASSERT_TRUE(frontEnd.Start({"wait-stop"}));
  ASSERT_TRUE(PumpUntil([&] { return contains(frontEnd.LogLines(), "0 tick 1"); }));
  // The stop flag alone: the job ends, reports its end (on which this front
  // end stops) and the worker ends itself.
  frontEnd.View().SetStopFlag(frontEnd.Instance(), 1);
  // Only the worker's own ending is awaited here; the front end has not run any stop yet.
  ASSERT_TRUE(PumpUntil([&] { return frontEnd.HasReceived(WM_WORKER_SESSION_FREED); }));
  EXPECT_TRUE(frontEnd.HasReceived(WM_SYNC_JOB_DONE));

  frontEnd.Stop();  // the flag is already set: the worker is joined all the same
  EXPECT_EQ(frontEnd.Worker(), nullptr);
  // A new run after the join gets a fresh worker and finishes its job.
  ASSERT_TRUE(frontEnd.Start({"ok"}));
  ASSERT_TRUE(PumpUntil([&] { return !frontEnd.Running(); }));
  EXPECT_TRUE(contains(frontEnd.LogLines(), "2 Job finished: ok"));
}

TEST_F(SyncWorkerTest, AJobThatEndsUnderAStopEndsTheWorkerAndTheJobsBehindItDoNotRun) {
  TestFrontEnd frontEnd;
  // The stop flag is set before any worker exists.
  frontEnd.View().SetStopFlag(frontEnd.Instance(), 1);
  // The worker is built directly rather than through Start, so the jobs can be queued before its
  // thread runs.
  auto worker = std::make_unique<CSyncWorker>(frontEnd);
  worker->SetEngineFolder(kEngineFolder);
  for (const char* user : {"ok", "second"}) {
    // Both jobs wait in the thread's queue, each passed as a pointer in lParam, with a display
    // name equal to the user id.
    platform::PostThreadMessage(worker->ThreadId(), WM_WORKER_RUN_JOB, 0,
                                reinterpret_cast<platform::LPARAM>(new SyncJob(user, user, "", 1)));
  }
  ASSERT_TRUE(worker->CreateThread());
  // The thread ends by itself after the first job, because the flag was already set.
  ASSERT_TRUE(platform::WaitForThread(worker.get(), platform::WAIT_FOREVER));
  // The worker has released its session.
  EXPECT_EQ(worker->GetSession(), nullptr);
  worker.reset();
  // The freed notice is posted to the window, so pumping is needed before the record holds it.
  ASSERT_TRUE(PumpUntil([&] { return frontEnd.HasReceived(WM_WORKER_SESSION_FREED); }));

  const std::vector<std::string> lines = frontEnd.LogLines();
  EXPECT_TRUE(contains(lines, "1 contacts line 2")) << "the first job ran";
  // The first job ends under the stop flag without its finish line, and the second job never
  // begins.
  EXPECT_FALSE(contains(lines, "2 Job finished: ok"));
  EXPECT_FALSE(contains(lines, "2 Synchronizing account: second (second)"));
  // Each job reports its end, the one that did not run too.
  const std::vector<UINT> ids = frontEnd.MessageIds();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), WM_SYNC_JOB_DONE), 2);
}

TEST_F(SyncWorkerTest, FrontEndsInTwoProcessesKeepApartAndAKilledOnesNumberIsTakenAgain) {
  // Each child front end writes its instance number, and its log once it is stopped, to files in
  // this folder named after it.
  const std::string reports = m_base + "/reports";
  std::filesystem::create_directories(reports);
  std::vector<platform::ProcessId> children;
  auto start = [&](const std::string& name) {
    platform::ProcessId pid = 0;
    platform::ProcessOptions options;
    options.endWithCaller = true;
    EXPECT_TRUE(platform::StartProcess(BinDir() + "/syncrunner_test_frontend", {name, kEngineFolder, reports}, options,
                                       pid));
    children.push_back(pid);
    return pid;
  };
  auto command = [](const std::string& name, UINT message, platform::WPARAM wParam) {
    // Each child's window is found by its title, which carries the child's name.
    const platform::HWND window = platform::FindWindow("", "Runner Test Front End " + name);
    EXPECT_NE(window, 0u) << name;
    EXPECT_TRUE(platform::PostMessage(window, message, wParam, 0)) << name;
  };

  const platform::ProcessId a = start("A");
  // A takes instance 1, and B, started while A is alive, takes instance 2.
  ASSERT_EQ(WaitForFile(reports + "/A.instance"), "1");
  start("B");
  ASSERT_EQ(WaitForFile(reports + "/B.instance"), "2");
  SharedSyncView view;
  // A view of the shared sync block opened from this process counts both front ends.
  ASSERT_TRUE(view.Open());
  EXPECT_EQ(view.GetInstanceCount(), 2);

  // B's stop ends B's job; A's goes on.
  command("B", platform::WM_COMMAND, kStopCommand);
  // B's log on stopping shows that its engine cancelled with status 2001.
  const std::string ended = WaitForFile(reports + "/B.ended");
  EXPECT_NE(ended.find("0 cancelled\n"), std::string::npos) << ended;
  EXPECT_NE(ended.find("2      Error: 2001\n"), std::string::npos) << ended;
  // Only B's instance has its stop flag set.
  EXPECT_EQ(view.GetStopFlag(2), 1u);
  EXPECT_EQ(view.GetStopFlag(1), 0u);
  // A's job has not ended.
  EXPECT_FALSE(hostExists(reports + "/A.ended"));

  // A dies without giving its number back; the next front end takes it.
  platform::TerminateProcess(a);
  // Waits for A to be gone before C starts, so C finds instance 1 free.
  platform::WaitForProcess(a, platform::INFINITE, nullptr);
  start("C");
  ASSERT_EQ(WaitForFile(reports + "/C.instance"), "1");
  EXPECT_EQ(view.GetInstanceCount(), 2) << "B and C live";

  command("C", platform::WM_COMMAND, kStopCommand);
  EXPECT_NE(WaitForFile(reports + "/C.ended").find("0 cancelled\n"), std::string::npos);
  EXPECT_FALSE(platform::IsProcessAlive(a));
  // B and C are told to quit; A, which was killed, is left out of the exit-code check below.
  command("B", platform::WM_QUIT, 0);
  command("C", platform::WM_QUIT, 0);
  // The loop starts at 1 to skip A; B and C must end within the 30000 wait, each with exit code 0.
  for (size_t i = 1; i < children.size(); ++i) {
    platform::DWORD code = 1;
    EXPECT_EQ(platform::WaitForProcess(children[i], 30000, &code), platform::WAIT_OBJECT_0);
    EXPECT_EQ(code, 0u);
  }
}

}  // namespace
