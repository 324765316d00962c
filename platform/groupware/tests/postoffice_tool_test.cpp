// The postoffice command: a mailbox from one command, and the running client.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gw_fixture.h"
#include "platform/com.h"
#include "platform/process.h"
#include "platform/path.h"
#include "platform/window_directory.h"

#include <csignal>

namespace platform::gw::testing {
namespace {

// Runs the built postoffice program as a child process. Every run gets KV_TEST_PASSWORD in its
// environment, so a password can be named with --password-env instead of being written on the
// command line.
class PostofficeTool : public GroupwareTest {
 protected:
  // Returns the child's exit status, with a 60 second limit. If RunProcess fails, the status stays
  // 999 and the failure is also recorded.
  DWORD tool(const std::vector<std::string>& args) {
    DWORD code = 999;
    ProcessOptions options;
    options.environment = {"KV_TEST_PASSWORD=pw-alice"};
    EXPECT_TRUE(RunProcess(BinDir() + "/postoffice", args, options, 60000, code));
    return code;
  }
};

TEST_F(PostofficeTool, OneCommandBuildsAMailboxOfEveryKind) {
  ASSERT_EQ(tool({"populate", PoPath(), "alice", "--count", "300"}), 0u);
  std::string error;
  auto po = PostOffice::Open(PoPath(), error);
  ASSERT_TRUE(po) << error;
  // With --count 300, each of the six kinds searched here must reach at least 30 items in alice's
  // store.
  for (const char* kind : {"MAIL", "APPOINTMENT", "TASK", "NOTE", "PHONE_MESSAGE", "DOCREFERENCE"}) {
    std::vector<int64_t> ids;
    ASSERT_TRUE(po->Search({SearchPlace{m_alice, 0}}, kind, ids)) << po->LastError();
    EXPECT_GE(ids.size(), 30u) << kind;
  }
  EXPECT_GT(po->TrashItems(m_alice).size(), 10u);
  EXPECT_EQ(po->Books(m_alice).size(), 2u);
  // Bad input is refused with a message and nothing changes.
  EXPECT_NE(tool({"populate", PoPath(), "nobody"}), 0u);
  // A password given in clear is refused, while --password-env succeeds; the later checks confirm
  // that dave's password is the environment's value pw-alice.
  EXPECT_NE(tool({"user", "add", PoPath(), "dave", "--password", "inclear"}), 0u);
  EXPECT_EQ(tool({"user", "add", PoPath(), "dave", "--password-env", "KV_TEST_PASSWORD"}), 0u);
  User dave;
  EXPECT_TRUE(po->FindUser("dave", dave));
  EXPECT_TRUE(po->CheckPassword(dave.id, "pw-alice"));
}

// Expected statuses: 0 for help and accepted commands, 2 for malformed or out-of-range arguments,
// and 1 for well-formed commands that fail (unknown user, missing file, unset variable).
TEST_F(PostofficeTool, WrongCommandLinesAndFailuresHaveTheirExitStatus) {
  const std::string po = PoPath();
  const struct {
    std::vector<std::string> args;
    DWORD status;
  } cases[] = {
      {{"--help"}, 0},
      {{"item", "add", "--help"}, 0},
      {{}, 2},
      {{"frobnicate", po}, 2},
      {{"user"}, 2},
      {{"list"}, 2},
      {{"list", po, "extra"}, 2},
      {{"list", po, "--count", "5"}, 2},  // an option list does not take
      {{"populate", po, "alice", "--count"}, 2},
      {{"populate", po, "alice", "--count", "0"}, 2},
      {{"populate", po, "alice", "--count", "12abc"}, 2},
      {{"populate", po, "alice", "--seed", "-1"}, 2},
      {{"item", "add", po, "alice", "mail", "--priority", "4"}, 2},
      {{"item", "add", po, "alice", "mail", "--start", "2006-02-30"}, 2},
      {{"item", "add", po, "alice", "mail", "--start", "2006-01-05x"}, 2},
      {{"item", "add", po, "alice", "fax"}, 2},
      {{"folder", "add", po, "alice", "F", "--type", "99999999999"}, 2},
      {{"entry", "add", po, "alice", "Book", "--name", "N", "--type", "0"}, 2},
      {{"tcpip", po, "10.0.0.1", "65536"}, 2},
      {{"install", "--po", po, "--api", "4"}, 2},
      {{"install", "--po", po, "--build", "-5"}, 2},
      {{"user", "add", po, "erin"}, 2},  // no password given
      {{"populate", po, "nobody"}, 1},
      {{"list", po + ".missing"}, 1},
      {{"user", "add", po, "erin", "--password-env", "KV_NOT_SET_ANYWHERE"}, 1},
      {{"tcpip", po, "10.0.0.1", "1677"}, 0},
  };
  // The arguments are joined into `line` and printed with a failed expectation, so the failing
  // case can be told apart.
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(tool(c.args), c.status) << line;
  }
  // Nothing the refused lines named was made.
  std::string error;
  // Reopening proves the refused lines left no trace: alice has no mail, note or task, there is no
  // user erin, and the port is the 1677 set by the one accepted tcpip case.
  auto opened = PostOffice::Open(po, error);
  ASSERT_TRUE(opened) << error;
  std::vector<int64_t> ids;
  ASSERT_TRUE(opened->Search({SearchPlace{m_alice, 0}}, "MAIL OR NOTE OR TASK", ids));
  EXPECT_TRUE(ids.empty());
  User erin;
  EXPECT_FALSE(opened->FindUser("erin", erin));
  EXPECT_EQ(opened->TcpIpPort(), 1677u);
}

TEST_F(PostofficeTool, TheRunningClientIsSeenAndAnswersTokens) {
  ASSERT_EQ(tool({"install", "--po", PoPath(), "--build", "2520", "--version-name", "6.5.4"}), 0u);
  const CLSID token = CLSID_GWTokenCommands;
  Ref<IGWTokenCommands> commands;
  // The token object is made before any client runs, so the first Execute of the same token must
  // report TOKEN_FAILED.
  ASSERT_EQ(CoCreateInstance(token, IID_GWTokenCommands, commands.out()), S_OK);
  BSTR name = BstrFromUtf8("EnvVersionName()");
  BSTR result = nullptr;
  int16_t status = -1;
  ASSERT_EQ(commands->Execute(name, &result, &status), S_OK);
  EXPECT_EQ(status, TOKEN_FAILED);  // no client runs
  SysFreeString(result);

  ProcessId pid = 0;
  ProcessOptions options;
  options.environment = {"KV_TEST_PASSWORD=pw-alice"};
  options.endWithCaller = true;
  ASSERT_TRUE(StartProcess(BinDir() + "/postoffice", {"run", "--user", "alice", "--password-env", "KV_TEST_PASSWORD"},
                           options, pid));
  std::string running;
  // Polls for the client's window up to 400 times at 10 ms intervals, about four seconds, before
  // the check that it appeared.
  for (int i = 0; i < 400 && FindWindow(std::string(kRunningWindowClass), std::string()) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(FindWindow(std::string(kRunningWindowClass), std::string()), 0u);
  // The running user is recorded while the client lives; after it exits, ReadRunningUser must find
  // nothing.
  ASSERT_TRUE(ReadRunningUser(running));
  EXPECT_EQ(running, "alice");

  // The same token now succeeds and answers the version name given at install.
  ASSERT_EQ(commands->Execute(name, &result, &status), S_OK);
  EXPECT_EQ(status, TOKEN_OK);
  EXPECT_EQ(Read(result), "6.5.4");
  BSTR path = BstrFromUtf8("EnvPrefPostOfficePath()");
  ASSERT_EQ(commands->Execute(path, &result, &status), S_OK);
  // The path comes back in its desktop form, not the host form passed to the tool.
  EXPECT_EQ(Read(result), DesktopPathFromHost(PoPath()));
  SysFreeString(path);
  BSTR unknown = BstrFromUtf8("EnvNothing()");
  ASSERT_EQ(commands->Execute(unknown, &result, &status), S_OK);
  EXPECT_EQ(status, TOKEN_FAILED);
  EXPECT_FALSE(Read(result).empty());  // a rejected command still answers a text
  SysFreeString(unknown);
  // `name` is freed only here because it was executed twice.
  SysFreeString(name);

  // An empty user id with prompt mode 1 attaches to the running client's user.
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(GW_SESSION_PROGID, &clsid), S_OK);
  ASSERT_EQ(CoCreateInstance(clsid, IID_GWSession, m_session.out()), S_OK);
  VARIANT none = Empty(), prompt = Long(1);
  Ref<IUnknown> raw;
  // Empty user id with prompt mode 1; the account text below shows the session is alice's.
  ASSERT_EQ(m_session->Login(none, none, none, prompt, none, raw.unk()), S_OK);
  Ref<IGWAccount> account;
  ASSERT_TRUE(Ask(raw.p, IID_GWAccountC7, account));
  BSTR text = nullptr;
  ASSERT_EQ(account->get_AccountTextA(&text), S_OK);
  EXPECT_EQ(Read(text), "Alice Adams");

  // A second client on the same desktop is refused.
  EXPECT_NE(tool({"run", "--user", "alice", "--password-env", "KV_TEST_PASSWORD"}), 0u);

  // A SIGTERM must end the client with status 0 within 20 seconds.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  DWORD code = 999;
  EXPECT_EQ(WaitForProcess(pid, 20000, &code), WAIT_OBJECT_0);
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(ReadRunningUser(running));
}

}  // namespace
}  // namespace platform::gw::testing
