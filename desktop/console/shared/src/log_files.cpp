/*
 * Writes a sync run's text logs, one per channel (mail and contacts), each in a folder under the
 * device's base path. OpenRunLogs picks a fresh numbered file for each enabled channel, empties it
 * and writes a banner of program, version and configuration lines. WriteLogLine then appends
 * timestamped, indented lines under a lock. A channel whose file cannot be named is off for that
 * run only (m_offForRun), and ApplyRunSwitches carries this into a job's settings. A failed write
 * shows one message box per channel until the next run's logs are opened.
 */
#include "console/log_files.h"

#include <cstdio>

#include "deskfoundation/date_format.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/file_version.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/text_utils.h"
#include "platform/datetime.h"
#include "platform/file.h"

namespace {

constexpr const char* kReleaseDate = "30-Jan-2006";
constexpr const char* kVersion = "6.1.0";

// Points at one channel's session fields, so the same code reads and writes either channel's
// folder, switch and current file name.
struct Channel {
  std::string* folder = nullptr;
  platform::BOOL* enabled = nullptr;
  std::string* fileName = nullptr;
  const char* prefix = "";
};

// Only the mail and contacts channels exist; any other number returns false and leaves `out`
// untouched, so the caller drops the request.
bool channelOf(SyncSession& session, int channel, Channel& out) {
  if (channel == SYNC_CHANNEL_MAIL) {
    out = {&session.m_strLogFolderGW, &session.m_bLogEnabledGW, &session.m_strLogFileNameGW, "ZVC"};
    return true;
  }
  if (channel == SYNC_CHANNEL_CONTACTS) {
    out = {&session.m_strLogFolderAB, &session.m_bLogEnabledAB, &session.m_strLogFileNameAB, "ZVO"};
    return true;
  }
  return false;
}

// Types outside the four known ones give an empty string, which WriteLogHeader skips.
std::string directionLine(uint8_t type) {
  switch (type) {
    case kSyncBoth: return "Direction: esyncBoth";
    case kSyncToDevice: return "Direction: esyncPCtoPDA";
    case kSyncToDesktop: return "Direction: esyncPDAtoPC";
    case kSyncNone: return "Direction: esyncNone";
    default: return std::string();
  }
}

// Values 0 to 4 name the conflict type; negative or larger values give an empty string and no
// header line.
std::string conflictLine(int32_t type) {
  static const char* const names[] = {"esyncAddAll", "esyncIgnoreAll", "esyncPrompt", "esyncPDAWins", "esyncGWWins"};
  if (type < 0 || type > 4) return std::string();
  return std::string("Conflict Type: ") + names[type];
}

// Creates the file empty (or empties it) and closes it again.
bool truncateFile(const std::string& path) {
  platform::File file;
  return file.Open(path, platform::File::OpenMode::CreateAndTruncate);
}

}  // namespace

// With device id "D1" the folders become "<base>\D1\Logs Client" and "<base>\D1\Logs Contacts".
void SetLogFolders(SyncSession& session) {
  const std::string device = AddBackslash(AddBackslash(session.m_strBasePath) + session.m_strLastDeviceId);
  session.m_strLogFolderGW = device + "Logs Client";
  session.m_strLogFolderAB = device + "Logs Contacts";
}

// Returns "" when the channel is unknown or disabled, or its folder cannot be created.
std::string CSyncLogFiles::MakeLogFileName(int channel) {
  Channel c{};
  if (!channelOf(m_session, channel, c) || *c.enabled == 0) return std::string();
  if (!CreateDirectoryPath(*c.folder, platform::FALSE, platform::TRUE)) return std::string();
  const platform::COleDateTime now = platform::COleDateTime::GetCurrentTime();
  char day[8];
  std::snprintf(day, sizeof day, "%02d", now.GetDay());
  const std::string base = AddBackslash(*c.folder) + c.prefix + day;
  // Names are folder, prefix, two-digit day and three-digit counter: on the 15th, with 001 and 002
  // taken, the mail log gets "ZVC15003.txt". The first free counter from 1 to 1000 wins; when all
  // exist the result is "", which OpenRunLogs reports as a file it cannot create.
  for (int n = 1; n <= 1000; ++n) {
    char counter[16];
    std::snprintf(counter, sizeof counter, "%03d.txt", n);
    const std::string candidate = base + counter;
    if (!PathExists(candidate)) return candidate;
  }
  return std::string();
}

// A channel logs only when it exists, its setting is on and it was not switched off for this run.
bool CSyncLogFiles::IsLogging(int channel) {
  Channel c{};
  return channelOf(m_session, channel, c) && *c.enabled != 0 && !m_offForRun[channel];
}

void CSyncLogFiles::WriteLogHeader(int channel) {
  Channel c{};
  if (!IsLogging(channel) || !channelOf(m_session, channel, c)) return;
  PumpMessages();
  // Anything already in the file is discarded, so the banner is its first line.
  truncateFile(*c.fileName);

  // The running module's path is used unless m_programPath was set; its folder is where the other
  // components' file versions are read.
  const std::string programPath = m_programPath.empty() ? GetModulePath() : m_programPath;
  const std::string folder = AddBackslash(GetFolderOfPath(programPath, platform::FALSE));
  const platform::COleDateTime now = platform::COleDateTime::GetCurrentTime();
  const std::string equals(65, '=');
  const std::string dashes(76, '-');
  const std::string lines[] = {
      equals,
      "ZELVO KESTROVANE LOG INFORMATION",
      FormatDateTime(now, 8, 2),
      equals,
      "",
      dashes,
      "PROGRAM",
      dashes,
      "Release: " + programPath,
      std::string("Release Date: ") + kReleaseDate,
      std::string("Version: ") + kVersion,
  };
  const std::string versions[] = {
      "File Version DESKCONSOLE.EXE: " + GetFileVersionText(programPath),
      "File Version syncengine.DLL: " + GetFileVersionText(folder + "syncengine.DLL"),
      "File Version traymonitor.EXE: " + GetFileVersionText(folder + "traymonitor.EXE"),
      "File Version syncclient.EXE: " + GetFileVersionText(folder + "syncclient.EXE"),
  };
  const std::string configuration[] = {
      "Language: " + (m_language.empty() ? std::string("US") : m_language),
      "",
      dashes,
      "Configuration",
      dashes,
      "Current Date Time: " + FormatDateTime(now, 7, 6),
  };
  for (const std::string& line : lines) WriteLogLine(channel, line, 0);
  // The four file-version lines are written only when m_fileVersionLines is set.
  if (m_fileVersionLines) {
    for (const std::string& line : versions) WriteLogLine(channel, line, 0);
  }
  for (const std::string& line : configuration) WriteLogLine(channel, line, 0);
  // Direction and conflict both come from the contacts settings, whichever channel's log is
  // written.
  const std::string direction = directionLine(m_session.m_nSyncTypeAB);
  if (!direction.empty()) WriteLogLine(channel, direction, 0);
  const std::string conflict = conflictLine(m_session.m_nConflictTypeAB);
  if (!conflict.empty()) WriteLogLine(channel, conflict, 0);
}

void CSyncLogFiles::WriteLogLine(int channel, const std::string& text, int indent) {
  Channel c{};
  if (!IsLogging(channel) || !channelOf(m_session, channel, c)) return;
  // The indent is clamped to 0..kLogMaxIndent, so a negative indent writes no blanks.
  const int blanks = indent > kLogMaxIndent ? kLogMaxIndent : (indent > 0 ? indent : 0);
  // The text may carry what either machine sent (the engine's lines have
  // passed LogSafeText already; a status text or a question's words the
  // program adds here have not): written in its visible form, it stays one
  // line of the program's own.
  const std::string line = FormatTime(platform::COleDateTime::GetCurrentTime(), 1) + " " + std::string(blanks, ' ') +
                           LogSafeText(text, kLogLineLimit) + "\r\n";
  bool failed = false;
  {
    // Each line opens, appends to and closes the file under the lock, so lines from different
    // threads stay whole.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    platform::File file;
    // A file that cannot be opened (no name yet, a folder gone) drops the
    // line silently; the next line tries again.
    if (!c.fileName->empty() && file.Open(*c.fileName, platform::File::OpenMode::Append)) {
      failed = !file.Write(line.data(), static_cast<platform::DWORD>(line.size()));
      // A failed close counts as a failed write even when the write itself succeeded.
      failed = !file.Close() || failed;
    }
  }
  // Only a channel's first failure shows a box; later ones are silent until OpenRunLogs clears the
  // flag.
  if (failed && !m_writeFailShown[channel]) {
    m_writeFailShown[channel] = true;
    ShowMessageBox(LoadAppString(kTextLogCannotWrite) + "\n\n" + *c.fileName, MB_ICONINFORMATION_STYLE);
  }
  // No messages are dispatched here: a line comes from the worker's sent
  // message, and a dispatch would handle the progress messages queued
  // behind it inside this handler (and paint) while the engine waits.
}

void CSyncLogFiles::OpenRunLogs() {
  for (int channel : {SYNC_CHANNEL_MAIL, SYNC_CHANNEL_CONTACTS}) {
    Channel c{};
    // Every channel's run switch is cleared first, so one turned off last run starts back on.
    m_offForRun[channel] = false;
    if (!channelOf(m_session, channel, c) || *c.enabled == 0) continue;
    m_writeFailShown[channel] = false;
    *c.fileName = MakeLogFileName(channel);
    if (c.fileName->empty()) {
      ShowMessageBox(LoadAppString(kTextLogCannotCreate), MB_ICONINFORMATION_STYLE);
      // Off for this run only: the setting stays as the user set it, so the
      // next save or run still has it on.
      m_offForRun[channel] = true;
      continue;
    }
    // The new file is created empty before the header; WriteLogHeader empties it once more.
    truncateFile(*c.fileName);
    WriteLogHeader(channel);
  }
  PumpMessages();
}

// Only a job's copy of the session is changed, so the stored setting stays on.
void CSyncLogFiles::ApplyRunSwitches(SyncSession& jobSettings) const {
  if (m_offForRun[SYNC_CHANNEL_MAIL]) jobSettings.m_bLogEnabledGW = 0;
  if (m_offForRun[SYNC_CHANNEL_CONTACTS]) jobSettings.m_bLogEnabledAB = 0;
}
