#pragma once
// The two log files of a synchronization: channel 0 (mail, calendar, tasks,
// notes) under <Base Path>\<Last Device ID>\Logs Client as ZVC<dd><nnn>.txt,
// channel 1 (contacts) under ...\Logs Contacts as ZVO<dd><nnn>.txt, where dd
// is the day of the month and nnn the first free counter from 001 (1000 is
// the last, with four digits). Each run starts a new file with a banner; each
// line is "<hh:mm:ss> <indent><text>" ended by CR LF, in the desktop's code
// page. The file is never held open between lines, so a viewer can read it
// during a run.
//
// The console's main window and the sync agent own one CSyncLogFiles each,
// over their process-wide SyncSession (log folders, "Log Enabled" flags,
// current file names) and their window lock, which is held only around one
// open-write-close.

#include <mutex>
#include <string>

#include "syncrunner/sync_session.h"

// Text numbers of the two messages.
constexpr unsigned kTextLogCannotCreate = 2004;
constexpr unsigned kTextLogCannotWrite = 2005;
// The indent of a line is at most this many blanks.
constexpr int kLogMaxIndent = 20;

// The two log folders from the session's "Base Path" and "Last Device ID".
void SetLogFolders(SyncSession& session);

class CSyncLogFiles {
 public:
  CSyncLogFiles(SyncSession& session, std::recursive_mutex& lock) : m_session(session), m_lock(lock) {}

  // The name for a new log of the channel (0 or 1); "" when that channel's
  // logging is off, the folder cannot be made, all 1000 names of the day are
  // taken, or for another channel.
  std::string MakeLogFileName(int channel);
  // Empties the channel's current file and writes the banner.
  void WriteLogHeader(int channel);
  // Appends one line; nothing when the channel's logging is off. The text
  // is written as LogSafeText gives it (deskfoundation/text_utils.h): what
  // either machine sent cannot begin a line of its own. It dispatches no
  // messages (the worker waits for each line).
  void WriteLogLine(int channel, const std::string& text, int indent);
  // The start of a run: for each enabled channel a new file and its banner;
  // a channel whose file cannot be named shows text 2004 once and is not
  // logged during this run; its "Log Enabled" setting stays as it is.
  void OpenRunLogs();
  // Whether the channel's lines are written: its logging is on and not
  // switched off for the run.
  bool IsLogging(int channel);
  // A job's copy of the settings: a channel off for this run is off there
  // too, so the engine logs nothing for it.
  void ApplyRunSwitches(SyncSession& jobSettings) const;

  // The program path and language the banner names (the running program and
  // "US" unless set).
  void SetProgramPath(const std::string& path) { m_programPath = path; }
  void SetLanguage(const std::string& language) { m_language = language; }
  // Whether the banner names the file versions of the programs (the
  // console's does; the sync agent's leaves those four lines out).
  void SetFileVersionLines(bool shown) { m_fileVersionLines = shown; }

 private:
  SyncSession& m_session;
  std::recursive_mutex& m_lock;
  std::string m_programPath;
  std::string m_language;
  bool m_fileVersionLines = true;
  // A file that cannot be written to shows text 2005 once per run and
  // channel, not once per line.
  bool m_writeFailShown[2] = {false, false};
  // The channels whose file could not be made at the start of this run.
  bool m_offForRun[2] = {false, false};
};
