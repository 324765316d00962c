// The groupware connection of a job (statuses, the account file, the running
// client, proxy access) and the owner check of the handheld mailbox.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "engine_fixture.h"
#include "groupware/gw_session.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/mailbox_database.h"
#include "platform/process.h"
#include "platform/protect.h"
#include "platform/text.h"
#include "platform/testing/machines.h"
#include "platform/testing/qt_app.h"
#include "platform/wait.h"
#include "platform/window_directory.h"
#include "syncengine/account_file.h"

namespace {

// The environment is registered during static initialisation, before any test runs; gtest takes
// ownership of the pointer, and the constant only exists so the call has somewhere to happen.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

// An account file as a user is given it: the key in the keyless scramble of
// account files (two filler bytes, the key byte, three length digits, `key
// byte` filler bytes, the text combined with the key byte), or sealed.
std::string scrambledKey(const std::string& key, unsigned char keyByte = 7) {
  // Four chars hold three zero-padded digits plus the terminator; for the 64-character kKey the
  // digits are "064", so the whole text is 2 + 1 + 3 + 7 + 64 = 77 bytes with the default key
  // byte.
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03zu", key.size());
  std::string text = "ab";
  text += static_cast<char>(keyByte);
  text += digits;
  text += std::string(keyByte, 'f');
  // Each byte is XORed with the key byte through unsigned char, so bytes above 0x7F combine the
  // same way as plain ASCII.
  for (const char c : key) text += static_cast<char>(static_cast<unsigned char>(c) ^ keyByte);
  return text;
}

// Seals the key with platform::ProtectData and copies the returned blob byte for byte into a
// string, so it can be stored as an account-file item like the scrambled form.
std::string sealedKey(const std::string& key) {
  const std::vector<uint8_t> blob =
      platform::ProtectData(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
  return std::string(blob.begin(), blob.end());
}

// Builds the head from four fixed bytes, four zero bytes, the format byte and the bytes 1, 0,
// zero-padded to ACCOUNT_FILE_HEAD_LENGTH. Then come ACCOUNT_FILE_ITEMS items, each written as a 1
// byte, a single length byte and the text.
std::string accountFile(const std::string& userId, const std::string& storedKey, const std::string& note = "",
                        uint8_t format = 14) {
  std::string bytes = {'\xFF', 'Z', 'E', 'L', 0, 0, 0, 0, static_cast<char>(format), 1, 0};
  bytes.resize(ACCOUNT_FILE_HEAD_LENGTH, '\0');
  // Positions matter: the parser takes the user id from the fourth item, the stored key from the
  // fifth and the note from the seventh, as the checks on m_strUserId, m_strKey and m_strNote in
  // the next test show.
  const std::string items[ACCOUNT_FILE_ITEMS] = {"one", "two", "three", userId, storedKey, "six", note, "eight"};
  for (const std::string& item : items) {
    bytes += static_cast<char>(1);
    bytes += static_cast<char>(item.size());
    bytes += item;
  }
  return bytes;
}

// Views the string's bytes as a span of uint8_t so ParseAccountFile reads them without a copy.
AccountFileStatus parse(const std::string& bytes, AccountFile& file) {
  return ParseAccountFile(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                          file);
}

TEST(AccountFileTest, ReadsItsFormAndRefusesEveryOther) {
  const std::string key = EngineTest::kKey;
  const std::string good = accountFile("keyuser", scrambledKey(key), "from the admin");
  AccountFile file;
  ASSERT_EQ(parse(good, file), AccountFileStatus::Ok);
  EXPECT_EQ(file.m_strUserId, "keyuser");
  EXPECT_EQ(file.m_strKey.str(), key);
  EXPECT_EQ(file.m_strNote, "from the admin");

  struct Case {
    const char* name;
    std::string bytes;
    AccountFileStatus status;
  };
  // Changing only the second byte keeps the length and items intact, so the magic check alone is
  // what refuses it.
  std::string badMagic = good;
  badMagic[1] = 'Y';
  // "short" keeps 31 bytes and must stop before any item is read. "cut in the items" drops the
  // last three bytes, which land inside the final item "eight". "sealed for nobody" has a key that
  // cannot be unsealed.
  const Case cases[] = {
      {"short", good.substr(0, 31), AccountFileStatus::TooShort},
      {"magic", badMagic, AccountFileStatus::BadMagic},
      {"format byte 13", accountFile("keyuser", scrambledKey(key), "", 13), AccountFileStatus::BadFormat},
      {"cut in the items", good.substr(0, good.size() - 3), AccountFileStatus::DamagedItems},
      {"sealed for nobody", accountFile("keyuser", "KVDP" + std::string(60, 'x')), AccountFileStatus::KeyUnreadable},
  };
  // The same `file` is reused after the good parse filled it, so the empty checks below prove that
  // every refused parse clears the user id and key rather than leaving the earlier values behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.bytes, file), c.status);
    EXPECT_TRUE(file.m_strUserId.empty());
    EXPECT_TRUE(file.m_strKey.empty());
  }
}

// An "Access File" that names a pipe or a device is no account file: it is
// refused at once. (A pipe without a writer would keep the open waiting:
// should it wait, the test opens the pipe's other end to let it go.)
TEST(AccountFileTest, OnlyARegularFileIsOpened) {
  // The pipe, a symlink to /dev/zero (a device) and the drive root (a directory) are each offered
  // as the access file, and each must come back as NotAFile.
  platform::testing::ScopedMachines machines;
  const std::string pipe = machines.driveC() + "/pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::error_code ec;
  std::filesystem::create_symlink("/dev/zero", machines.driveC() + "/zero", ec);
  ASSERT_FALSE(ec);
  for (const char* path : {"C:\\pipe", "C:\\zero", "C:\\"}) {
    SCOPED_TRACE(path);
    // The load runs on its own thread so that an open blocking on the fifo shows up as a timeout
    // rather than hanging the whole test binary.
    auto loaded = std::async(std::launch::async, [path] {
      AccountFile file;
      return LoadAccountFile(path, file);
    });
    if (loaded.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the open waits";
      // A non-blocking write open of a fifo succeeds once a reader is waiting, which releases the
      // blocked open; `loaded.wait()` then joins the thread before the descriptor is closed.
      const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      loaded.wait();
      if (writer >= 0) ::close(writer);
      continue;
    }
    EXPECT_EQ(loaded.get(), AccountFileStatus::NotAFile);
  }
}

class EngineConnectionTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Stops here if the base SetUp failed, because making a device on a half-built fixture would
    // hide the first failure. The device is created without the remote-call libraries.
    if (HasFatalFailure()) return;
    CreateDevice({}, false);
  }
  // Installs the client, docks, starts the engine and connects the job.
  int Connect(platform::gw::InstallOptions options = platform::gw::InstallOptions()) {
    InstallGroupware(options);
    DockAndStart();
    // Gives -1 when the engine was not made or an assertion already failed; otherwise
    // ConnectToGroupware's result, which the tests expect as 1 on success and 0 on failure.
    return m_app && !HasFatalFailure() ? m_app->ConnectToGroupware() : -1;
  }
  // Writes the bytes at the host path behind C:\Keys\account.key and applies `mode`, for example
  // 0444 to make the file read-only. The session is pointed at the Windows path, not the host
  // path.
  void WriteAccountFile(const std::string& bytes, int mode = 0644) {
    const std::string host = DesktopHostPath("C:\\Keys\\account.key");
    WriteHostFile(host, bytes);
    ::chmod(host.c_str(), mode);
    m_session.m_strAccessFile = "C:\\Keys\\account.key";
  }
};

TEST_F(EngineConnectionTest, EachFailingStepLeavesItsStatus) {
  struct Case {
    const char* name;
    bool install;
    const char* password;
    bool proxy;
    bool grant;
    int connected;
    uint32_t status;
  };
  // The cases run in order on one fixture: the client installed for the second case and the proxy
  // grant of the last case stay in place for any case after them.
  const Case cases[] = {
      {"no client", false, "pw-jdoe", false, false, 0, SYNC_ERROR_SESSION},
      {"wrong password", true, "wrong", false, false, 0, SYNC_ERROR_LOGIN},
      {"proxy not granted", true, "pw-jdoe", true, false, 0, SYNC_ERROR_PROXY},
      {"proxy granted", true, "pw-jdoe", true, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The status is reset before each case, so a value left by an earlier failure cannot pass for
    // this case's result.
    m_session.m_nStatus = 0;
    m_session.m_strPassword = c.password;
    m_session.m_bProxyAccount = c.proxy;
    m_session.m_strProxyAccount = "bsmith";
    if (c.install) InstallGroupware();
    if (c.grant) {
      platform::gw::User bob, jane;
      ASSERT_TRUE(m_po->FindUser("bsmith", bob));
      ASSERT_TRUE(m_po->FindUser("jdoe", jane));
      ASSERT_TRUE(m_po->GrantProxy(bob.id, jane.id));
    }
    // Docking happens once; the handheld stays docked across cases while only the engine is
    // remade.
    if (!m_machines.IsDocked()) {
      ASSERT_TRUE(m_machines.Dock());
    }
    StartEngine();
    EXPECT_EQ(m_app->ConnectToGroupware(), c.connected);
    EXPECT_EQ(m_session.m_nStatus, c.status);
    // The engine is ended and dropped so the next case's StartEngine runs Initialize on a fresh
    // application object.
    m_app->ExitInstance();
    m_app.reset();
  }
  // Lines are not cleared between cases, so these checks cover the log of all four connects. The
  // leading "0" is the log channel that recordLine prefixes.
  EXPECT_TRUE(HasLine("0   Proxy: bsmith..."));
  EXPECT_TRUE(HasLine("0   Account Email: bob@example.org"));
  EXPECT_TRUE(HasLine("0   API Version: 4.0  (2520)"));
  EXPECT_TRUE(HasLine("0 Connect via Secondary"));
}

TEST_F(EngineConnectionTest, TheExtraSwitchesGoToTheLoginButNeverToTheLog) {
  m_session.m_strLoginIPAddress = "10.1.2.3";
  m_session.m_nLoginIPPort = 1677;
  // The extra switches carry a password, so the checks below require that neither it nor the job's
  // own password reaches any log line.
  m_session.m_strLoginOther = " /pwd-TopSecret ";
  ASSERT_EQ(Connect(), 1);
  EXPECT_TRUE(HasLine("0 Connect as UserID: jdoe"));
  EXPECT_FALSE(HasLineContaining("TopSecret"));
  EXPECT_FALSE(HasLineContaining("pw-jdoe"));
}

TEST_F(EngineConnectionTest, AnAccountFileLogsInWithItsKeyAndNeverShowsIt) {
  m_session.m_strUserId = "keyuser";
  m_session.m_strPassword = "not the password";
  WriteAccountFile(accountFile("keyuser", scrambledKey(kKey), "issued by IT"), 0444);
  const std::string before = ReadHostFile(DesktopHostPath("C:\\Keys\\account.key"));
  ASSERT_EQ(Connect(), 1);
  EXPECT_EQ(m_session.m_nStatus, 0u);
  EXPECT_TRUE(HasLine("0   Account file: C:\\Keys\\account.key"));
  EXPECT_TRUE(HasLine("0     User ID: keyuser"));
  EXPECT_TRUE(HasLine("0     A login key was read from the account file."));
  EXPECT_TRUE(HasLine("0     Account file note: issued by IT"));
  EXPECT_TRUE(HasLine("0     The account file was read; the login uses its key."));
  EXPECT_TRUE(HasLine("0   Account Email: kim@example.org"));
  // The key's text must appear neither in the log nor in any message box text.
  EXPECT_FALSE(HasLineContaining("0123456789abcdef"));
  for (const std::string& box : Boxes()) EXPECT_EQ(box.find("0123456789abcdef"), std::string::npos);
  // Read-only: a file the user may not write is read, and stays as it was.
  EXPECT_EQ(ReadHostFile(DesktopHostPath("C:\\Keys\\account.key")), before);
}

TEST_F(EngineConnectionTest, ASealedKeyIsReadAsWell) {
  m_session.m_strUserId = "keyuser";
  m_session.m_strPassword = "";
  WriteAccountFile(accountFile("keyuser", sealedKey(kKey)));
  ASSERT_EQ(Connect(), 1);
  EXPECT_TRUE(HasLine("0     The account file was read; the login uses its key."));
}

TEST_F(EngineConnectionTest, ADamagedAccountFileIsRefusedAndTheJobsPasswordUsed) {
  // Format byte 13 makes the file unreadable, and the session's SetUp user "jdoe" with "pw-jdoe"
  // logs in instead, which gives Jane's address.
  WriteAccountFile(accountFile("keyuser", scrambledKey(kKey), "", 13));
  ASSERT_EQ(Connect(), 1);
  EXPECT_TRUE(HasLine("0     The account file was not used; the login uses the job's password."));
  EXPECT_TRUE(HasLine("0   Account Email: jane@example.org"));
}

TEST_F(EngineConnectionTest, AKeyOfTheWrongLengthIsReadButGivesNoCredentials) {
  m_session.m_strUserId = "keyuser";
  m_session.m_strPassword = "pw-keyuser";
  // Dropping the first character leaves a 63-character key. The file still parses, but the login
  // fails with SYNC_ERROR_LOGIN even though "pw-keyuser" is right, because the key takes the place
  // of the password.
  WriteAccountFile(accountFile("keyuser", scrambledKey(std::string(kKey).substr(1))));
  EXPECT_EQ(Connect(), 0);
  EXPECT_TRUE(HasLine("0     The account file was read; the login uses its key."));
  EXPECT_EQ(m_session.m_nStatus, SYNC_ERROR_LOGIN);
}

TEST_F(EngineConnectionTest, WithoutAUserIdTheJobJoinsTheRunningClientsUser) {
  InstallGroupware();
  platform::ProcessOptions options;
  // The password reaches the client through an environment variable rather than its command line.
  // endWithCaller ties the client's life to the test process.
  options.environment = {"KV_ENGINE_TEST_PASSWORD=pw-bsmith"};
  options.endWithCaller = true;
  platform::ProcessId client = 0;
  ASSERT_TRUE(platform::StartProcess(m_machines.Bin("postoffice"),
                                     {"run", "--user", "bsmith", "--password-env", "KV_ENGINE_TEST_PASSWORD"},
                                     options, client));
  // Polls for the running client's window for up to 1000 × 10 ms, so the engine is only started
  // once a client is there to join.
  for (int i = 0; i < 1000 && platform::FindWindow(std::string(platform::gw::kRunningWindowClass), "") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  m_session.m_strUserId = "";
  m_session.m_bNoUserId = 1;
  m_session.m_strPassword = "";
  DockAndStart();
  const int connected = m_app->ConnectToGroupware();
  ::kill(client, SIGTERM);
  platform::DWORD code = 0;
  platform::WaitForProcess(client, 10000, &code);
  EXPECT_EQ(connected, 1);
  EXPECT_TRUE(HasLine("0   Account Email: bob@example.org"));
  EXPECT_FALSE(HasLineContaining("Connect via"));
}

// ---- The owner of the handheld mailbox -------------------------------------------------

class OwnerCheckTest : public EngineConnectionTest {
 protected:
  // The working copy with a stored owner address and owner flags.
  void OpenWorkingCopy(const std::string& storedAddress, platform::BYTE flag1 = 1, platform::BYTE flag2 = 1) {
    // Connects as Jane, opens the desktop working copy under C:\Temp\Work, and stores the given
    // owner address (only when it is non-empty) and the two owner flags in its settings record.
    ASSERT_EQ(Connect(), 1);
    ASSERT_EQ(m_app->m_pDatabase->Open(std::string("C:\\Temp\\Work\\")), 0);
    CDeviceUserRecord* settings = m_app->m_pDatabase->GetSettings();
    if (!storedAddress.empty()) settings->SetTextAnsi(storedAddress, USER_TEXT_ADDRESS);
    settings->m_bOwnerCheck[0] = flag1;
    settings->m_bOwnerCheck[1] = flag2;
  }
  std::string StoredAddress() const {
    return platform::Utf16ToUtf8(m_app->m_pDatabase->GetSettings()->GetText(USER_TEXT_ADDRESS));
  }
};

TEST_F(OwnerCheckTest, AnotherOwnerIsAskedAboutAndNoStopsTheMailPart) {
  OpenWorkingCopy("someone@else.org");
  AnswerBoxes(platform::IDNO);
  // With another owner's address and the answer No, the check returns 1 and the stored address
  // stays untouched. A Yes then returns 0 and rewrites the address and display name to the job's
  // account.
  EXPECT_EQ(m_app->CheckMailboxOwner(), 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0],
            "The handheld's mailbox belongs to another pdaclient account.\n\nDo you want to synchronize the handheld "
            "with this account anyway?\n\npdaclient: jane@example.org\nKestrovane Client: someone@else.org");
  EXPECT_EQ(StoredAddress(), "someone@else.org");

  AnswerBoxes(platform::IDYES);
  EXPECT_EQ(m_app->CheckMailboxOwner(), 0);
  EXPECT_EQ(StoredAddress(), "jane@example.org");
  EXPECT_EQ(platform::Utf16ToUtf8(m_app->m_pDatabase->GetSettings()->GetText(USER_TEXT_DISPLAY_NAME)), "Jane Doe");
}

TEST_F(OwnerCheckTest, TheSameAddressInOtherCaseIsNotAskedAbout) {
  // The addresses differ only in letter case, so no question is asked and the check passes.
  OpenWorkingCopy("JANE@Example.ORG");
  EXPECT_EQ(m_app->CheckMailboxOwner(), 0);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(OwnerCheckTest, AMailboxNeverSetUpStopsTheMailPart) {
  // Empty address and both owner flags 0 describe a mailbox that was never set up.
  OpenWorkingCopy("", 0, 0);
  EXPECT_EQ(m_app->CheckMailboxOwner(), 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].rfind("The handheld's mailbox has not been set up yet.", 0), 0u);
  // Nobody watches: the notice goes to the log, no box waits for a person.
  m_session.m_bUnattended = 1;
  // With m_bUnattended set, the box count stays at 1 and the notice is written to the log with the
  // answer taken in place of a person.
  EXPECT_EQ(m_app->CheckMailboxOwner(), 1);
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_TRUE(HasLineContaining("Answered without a user (OK): handheld mailbox not set up: The handheld's mailbox"));
}

TEST_F(OwnerCheckTest, TheAccountIsWrittenIntoTheSettingsRecord) {
  OpenWorkingCopy("");
  ASSERT_EQ(m_app->WriteAccountToUserRecord(), 0);
  // The database is closed and reopened through a fresh CMailboxDatabase, so the checks read what
  // was written to disk rather than the in-memory record.
  m_app->m_pDatabase->Close();
  CMailboxDatabase database;
  ASSERT_EQ(database.Open(std::string("C:\\Temp\\Work\\")), 0);
  const CDeviceUserRecord* settings = database.GetSettings();
  EXPECT_EQ(platform::Utf16ToUtf8(settings->GetText(USER_TEXT_DISPLAY_NAME)), "Jane Doe");
  EXPECT_EQ(platform::Utf16ToUtf8(settings->GetText(USER_TEXT_ADDRESS)), "jane@example.org");
  EXPECT_FALSE(settings->GetText(USER_TEXT_ROOT_KEY).empty());
  EXPECT_FALSE(settings->GetText(USER_TEXT_MAILBOX_KEY).empty());
  EXPECT_EQ(settings->m_nOptionWords[USER_OPTION_ENGINE_RUN_1], -1);
  EXPECT_EQ(settings->m_nOptionWords[USER_OPTION_ENGINE_RUN_2], -1);
  EXPECT_GT(settings->m_dtLastSync.GetYear(), 2000);
}

}  // namespace
