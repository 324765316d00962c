/*
 * Tests CSyncLogFiles, which names, opens and writes a handheld's per-day log files for two
 * channels: 0, whose names start with ZVC in "Logs Client", and 1, whose names start with ZVO in
 * "Logs Contacts". Each test configures the fixture's shared session, calls OpenRunLogs before any
 * WriteLogLine, and then checks the files through Host() and the message boxes through Boxes().
 * The checks cover name numbering, the per-day limit, the banner and line form, escaping of
 * control bytes, switched-off channels, and a file whose writes fail.
 */
#include <algorithm>
#include <filesystem>
#include <iterator>

#include "console/log_files.h"
#include "console_fixture.h"
#include "deskfoundation/text_utils.h"
#include "platform/datetime.h"
#include "platform/testing/programs.h"

namespace {

namespace fs = std::filesystem;

class LogFilesTest : public ConsoleTest {
 protected:
  // SetLogFolders runs after the base path and device id are set because the folders are built
  // from them, for example "C:\Kv\PocketPC\HH-1\Logs Contacts". m_day is today's day as two
  // digits, which the expected file names embed.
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
  // Log paths are Windows-style, so Host maps them onto the test machine before reading.
  std::string read(const std::string& path) { return platform::testing::ReadFile(Host(path)); }
  // A log's text as its lines; each must end with CR LF.
  static std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    // For example, "a\r\nb\r\n" gives {"a", "b"}. Trailing text without CR LF fails the test and
    // is dropped.
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find("\r\n", at);
      EXPECT_NE(end, std::string::npos) << "a line without its end";
      if (end == std::string::npos) break;
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }

  // m_logs holds the session and lock given to it, so it must be declared after them, because
  // members are constructed in declaration order.
  SyncSession m_session;
  std::recursive_mutex m_lock;
  CSyncLogFiles m_logs{m_session, m_lock};
  std::string m_day;
};

// With 001 and 003 present, the first gap, 002, is chosen. Channel 2 and a switched-off channel
// both get an empty name.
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

// The number is written with at least three digits, so after 999 comes "1000". Once 1000 is taken,
// OpenRunLogs reports that no file can be created.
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
  // ApplyRunSwitches copies this run's switched-off channel into another session's settings and
  // leaves channel 1 as given.
  m_logs.ApplyRunSwitches(job);
  EXPECT_EQ(job.m_bLogEnabledGW, 0);
  EXPECT_EQ(job.m_bLogEnabledAB, 1);
  // The contacts channel has its own folder and is logged.
  EXPECT_EQ(m_session.m_strLogFileNameAB, "C:\\Kv\\PocketPC\\HH-1\\Logs Contacts\\ZVO" + m_day + "001.txt");
  // With a name free again, the next run logs the mail channel.
  fs::remove(Host(folder + "ZVC" + m_day + "1000.txt"));
  // A later open retries the channel that failed earlier, so it logs again once a name is free.
  m_logs.OpenRunLogs();
  EXPECT_TRUE(m_logs.IsLogging(0));
  EXPECT_EQ(m_session.m_strLogFileNameGW, folder + "ZVC" + m_day + "1000.txt");
}

TEST_F(LogFilesTest, BannerAndLinesHaveTheirForm) {
  m_session.m_nSyncTypeAB = 7;  // no direction line
  m_session.m_nConflictTypeAB = 3;
  m_logs.OpenRunLogs();
  // An indent of 25 shows as 20 spaces, so the indent is capped. An indent of -3 adds none, and
  // empty text leaves only the nine-character time prefix.
  m_logs.WriteLogLine(0, "indented", 25);
  m_logs.WriteLogLine(0, "none", -3);
  m_logs.WriteLogLine(0, "", 0);
  m_logs.WriteLogLine(1, "contacts", 2);
  const std::string mail = read(m_session.m_strLogFileNameGW);
  const std::vector<std::string> lines = linesOf(mail);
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
  // Three spaces: the prefix's separator plus an indent of 2.
  EXPECT_NE(contacts.find("   contacts\r\n"), std::string::npos);
}

// Texts either machine sent (a subject, a question's words with the
// handheld's owner address, a status text) reach the log file as one line of
// the program's own each: every control character in a visible form, a text
// longer than a line takes cut with a mark that gives its length.
TEST_F(LogFilesTest, HostileTextsStayOneLineOfTheProgramsOwn) {
  // One case: a label for SCOPED_TRACE, the text sent, and its expected escaped form.
  struct Hostile {
    const char* what;
    std::string text;
    std::string shown;  // the line's text as the file holds it
  };
  // A 1 MiB text, which must be cut to kLogLineLimit and followed by a note of its full length.
  const std::string megabyte(1 << 20, 'm');
  const Hostile hostile[] = {
      {"CR", "one\rtwo", "one\\rtwo"},
      {"LF", "one\ntwo", "one\\ntwo"},
      {"CR LF with a forged line", "Invoice\r\n06:00:00  Error: forged log line",
       "Invoice\\r\\n06:00:00  Error: forged log line"},
      {"ESC", "\x1B[2J\x1B[31mred", "\\x1B[2J\\x1B[31mred"},
      {"BEL", "ding\a", "ding\\x07"},
      {"NUL", std::string("nul\0byte", 8), "nul\\x00byte"},
      {"TAB and DEL", "a\tb\x7F", "a\\tb\\x7F"},
      {"C1 next line and a line separator", "a\xC2\x85" "b\xE2\x80\xA8" "c", "a\\u0085b\\u2028c"},
      {"a byte that is no UTF-8", "caf\xE9!", "caf\\xE9!"},
      {"backslashes and accents stay", "C:\\Temp\\Grüße", "C:\\Temp\\Grüße"},
      {"1 MB", megabyte,
       megabyte.substr(0, kLogLineLimit) + " [... cut: " + std::to_string(megabyte.size()) + " bytes in all]"},
  };
  // The banner is read first so its length can be stripped, leaving only the lines written here.
  m_logs.OpenRunLogs();
  const std::string banner = read(m_session.m_strLogFileNameGW);
  for (const Hostile& h : hostile) m_logs.WriteLogLine(0, h.text, 2);
  const std::vector<std::string> lines = linesOf(read(m_session.m_strLogFileNameGW).substr(banner.size()));
  ASSERT_EQ(lines.size(), std::size(hostile)) << "one line each";
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(hostile[i].what);
    const std::string& line = lines[i];
    // The minimum of 11 is the nine-character time prefix plus an indent of two.
    ASSERT_GE(line.size(), 11u);
    EXPECT_TRUE(line[2] == ':' && line[5] == ':' && line[8] == ' ') << "the program's time begins the line";
    EXPECT_EQ(line.substr(9), "  " + hostile[i].shown);
    // No byte below 0x20 and no DEL may remain after escaping.
    EXPECT_EQ(std::find_if(line.begin(), line.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }),
              line.end());
  }
}

// A switched-off channel gets no file name, its folder is never created, and writes to it are
// ignored.
TEST_F(LogFilesTest, ChannelOffWritesNothingAndAFailingFileShowsOneMessage) {
  m_session.m_bLogEnabledAB = 0;
  m_logs.OpenRunLogs();
  EXPECT_TRUE(m_session.m_strLogFileNameAB.empty());
  EXPECT_FALSE(fs::exists(Host("C:\\Kv\\PocketPC\\HH-1\\Logs Contacts")));
  m_logs.WriteLogLine(1, "dropped", 0);
  // A full disk: every write fails; the user hears of it once.
  m_session.m_strLogFileNameGW = "C:\\full";
  std::error_code ec;
  // /dev/full accepts opens but fails every write with "no space left", so each WriteLogLine
  // fails.
  fs::create_symlink("/dev/full", Host("C:\\full"), ec);
  ASSERT_FALSE(ec);
  // Three failing writes must produce exactly one box, and that box names the path.
  for (int i = 0; i < 3; ++i) m_logs.WriteLogLine(0, "line", 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find("C:\\full"), std::string::npos);
}

}  // namespace
