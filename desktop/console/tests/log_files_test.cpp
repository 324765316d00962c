#include <filesystem>

#include "console/log_files.h"
#include "console_fixture.h"
#include "platform/datetime.h"
#include "platform/testing/programs.h"

namespace {

namespace fs = std::filesystem;

class LogFilesTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    m_session.m_strBasePath = "C:\\Kv\\PocketPC";
    m_session.m_strLastDeviceId = "HH-1";
    SetLogFolders(m_session);
    m_session.m_bLogEnabledGW = 1;
    m_session.m_bLogEnabledAB = 1;
    char day[8];
    std::snprintf(day, sizeof day, "%02d", platform::COleDateTime::GetCurrentTime().GetDay());
    m_day = day;
  }
  std::string read(const std::string& path) { return platform::testing::ReadFile(Host(path)); }

  SyncSession m_session;
  std::recursive_mutex m_lock;
  CSyncLogFiles m_logs{m_session, m_lock};
  std::string m_day;
};

TEST_F(LogFilesTest, NamesCountFromOneAndReuseAGap) {
  const std::string folder = "C:\\Kv\\PocketPC\\HH-1\\Logs Client\\";
  EXPECT_EQ(m_session.m_strLogFolderAB, "C:\\Kv\\PocketPC\\HH-1\\Logs Contacts");
  EXPECT_EQ(m_logs.MakeLogFileName(0), folder + "ZVC" + m_day + "001.txt");
  fs::create_directories(Host(folder));
  platform::testing::WriteFile(Host(folder + "ZVC" + m_day + "001.txt"), "x");
  platform::testing::WriteFile(Host(folder + "ZVC" + m_day + "003.txt"), "x");
  EXPECT_EQ(m_logs.MakeLogFileName(0), folder + "ZVC" + m_day + "002.txt");
  EXPECT_EQ(m_logs.MakeLogFileName(2), "");
  m_session.m_bLogEnabledGW = 0;
  EXPECT_EQ(m_logs.MakeLogFileName(0), "");
}

TEST_F(LogFilesTest, ThousandLogsADayAreTheLimit) {
  const std::string folder = "C:\\Kv\\PocketPC\\HH-1\\Logs Client\\";
  fs::create_directories(Host(folder));
  for (int n = 1; n <= 999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "ZVC%s%03d.txt", m_day.c_str(), n);
    platform::testing::WriteFile(Host(folder + name), "");
  }
  EXPECT_EQ(m_logs.MakeLogFileName(0), folder + "ZVC" + m_day + "1000.txt");
  platform::testing::WriteFile(Host(folder + "ZVC" + m_day + "1000.txt"), "");
  m_logs.OpenRunLogs();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find("log file cannot be created"), std::string::npos);
  // The mail channel is off for this run only: nothing is written, the job's
  // settings have it off, and the setting (what a save stores) stays on.
  EXPECT_FALSE(m_logs.IsLogging(0));
  m_logs.WriteLogLine(0, "dropped", 0);
  EXPECT_EQ(m_session.m_bLogEnabledGW, 1);
  SyncSession job;
  job.m_bLogEnabledGW = job.m_bLogEnabledAB = 1;
  m_logs.ApplyRunSwitches(job);
  EXPECT_EQ(job.m_bLogEnabledGW, 0);
  EXPECT_EQ(job.m_bLogEnabledAB, 1);
  // The contacts channel has its own folder and is logged.
  EXPECT_EQ(m_session.m_strLogFileNameAB, "C:\\Kv\\PocketPC\\HH-1\\Logs Contacts\\ZVO" + m_day + "001.txt");
  // With a name free again, the next run logs the mail channel.
  fs::remove(Host(folder + "ZVC" + m_day + "1000.txt"));
  m_logs.OpenRunLogs();
  EXPECT_TRUE(m_logs.IsLogging(0));
  EXPECT_EQ(m_session.m_strLogFileNameGW, folder + "ZVC" + m_day + "1000.txt");
}

TEST_F(LogFilesTest, BannerAndLinesHaveTheirForm) {
  m_session.m_nSyncTypeAB = 7;  // no direction line
  m_session.m_nConflictTypeAB = 3;
  m_logs.OpenRunLogs();
  m_logs.WriteLogLine(0, "indented", 25);
  m_logs.WriteLogLine(0, "none", -3);
  m_logs.WriteLogLine(0, "", 0);
  m_logs.WriteLogLine(1, "contacts", 2);
  const std::string mail = read(m_session.m_strLogFileNameGW);
  std::vector<std::string> lines;
  for (size_t at = 0; at < mail.size();) {
    const size_t end = mail.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(mail.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 25u);
  auto text = [&](size_t i) { return lines[i].substr(9); };  // "hh:mm:ss " prefix
  for (const std::string& line : lines) {
    ASSERT_GE(line.size(), 9u);
    EXPECT_EQ(line[2], ':');
    EXPECT_EQ(line[5], ':');
    EXPECT_EQ(line[8], ' ');
  }
  EXPECT_EQ(text(0), std::string(65, '='));
  EXPECT_EQ(text(1), "ZELVO KESTROVANE LOG INFORMATION");
  EXPECT_EQ(text(6), "PROGRAM");
  EXPECT_EQ(text(9), "Release Date: 30-Jan-2006");
  EXPECT_EQ(text(10), "Version: 6.1.0");
  EXPECT_EQ(text(15), "Language: US");
  EXPECT_EQ(text(18), "Configuration");
  EXPECT_EQ(text(20).rfind("Current Date Time: ", 0), 0u);
  EXPECT_EQ(text(21), "Conflict Type: esyncPDAWins");
  EXPECT_EQ(text(22), std::string(20, ' ') + "indented");
  EXPECT_EQ(text(23), "none");
  EXPECT_EQ(lines[24].size(), 9u);
  const std::string contacts = read(m_session.m_strLogFileNameAB);
  EXPECT_NE(contacts.find("ZELVO KESTROVANE LOG INFORMATION\r\n"), std::string::npos);
  EXPECT_NE(contacts.find("   contacts\r\n"), std::string::npos);
}

TEST_F(LogFilesTest, ChannelOffWritesNothingAndAFailingFileShowsOneMessage) {
  m_session.m_bLogEnabledAB = 0;
  m_logs.OpenRunLogs();
  EXPECT_TRUE(m_session.m_strLogFileNameAB.empty());
  EXPECT_FALSE(fs::exists(Host("C:\\Kv\\PocketPC\\HH-1\\Logs Contacts")));
  m_logs.WriteLogLine(1, "dropped", 0);
  // A full disk: every write fails; the user hears of it once.
  m_session.m_strLogFileNameGW = "C:\\full";
  std::error_code ec;
  fs::create_symlink("/dev/full", Host("C:\\full"), ec);
  ASSERT_FALSE(ec);
  for (int i = 0; i < 3; ++i) m_logs.WriteLogLine(0, "line", 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find("C:\\full"), std::string::npos);
}

}  // namespace
