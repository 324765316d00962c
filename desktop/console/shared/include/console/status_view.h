#pragma once
// The status view of a run, as the console's Status panel and the sync
// agent's main window both show it: a white header (control 4000) with the
// handheld's name (4002), the connection line (4003), an empty note (4004),
// a banner bitmap and the connection icon; the row list (4001), one row per
// step of the run with its LogEntry record held by the row; and the
// progress bar (1011). The view takes over those controls of the dialog
// that holds them and paints the header from the dialog's paint event.
//
// The engine's progress messages, relayed by the worker to the window,
// change the current row and the bar through ApplyProgress. A message only
// changes the row's record and the bar's values; what the widgets show
// follows at most every kRefreshMs, the latest state at once, so a run of
// thousands of messages costs a few repaints, and no handler dispatches
// messages of its own: a message is never handled inside another one's
// handler, however many the worker has queued.

#include <QColor>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/log_entry.h"
#include "deskfoundation/color_label.h"
#include "deskfoundation/image_list.h"
#include "deskfoundation/text_progress_ctrl.h"
#include "platform/resource_dialog.h"
#include "syncrunner/sync_session.h"

class QPainter;

// The bitmaps of the view, by number in the program's language library.
struct StatusViewBitmaps {
  platform::UINT header = 0;       // banner at fewer than 120 pixels per inch
  platform::UINT headerLarge = 0;  // banner at 120 pixels per inch or more
  platform::UINT connected = 0;
  platform::UINT notConnected = 0;
  platform::UINT rowImages = 0;    // strip of 24 x 18 images, one per row kind
  platform::UINT failed = 0;       // the last run failed or was cut off (in the connection icon's place)
  platform::UINT stopped = 0;      // the last run was stopped by the person (in the same place)
};

// The view's own texts, in the language library of the console and of the
// agent alike.
constexpr unsigned kTextStopping = 7101;
constexpr unsigned kTextDockedAgainUnsynchronized = 7102;
constexpr unsigned kTextLastRunRow = 7103;
constexpr unsigned kTextLastRunLog = 7104;
constexpr unsigned kTextLastRunEnded = 7105;
// What the window waits for on the handheld (its note while it waits).
constexpr unsigned kTextReadingHandheld = 7106;
constexpr unsigned kTextReadingHandheldFacts = 7107;
constexpr unsigned kTextWaitingForHandheld = 7108;
// The window connects to the handheld (the console's start-up window says it
// too).
constexpr unsigned kTextConnectingToHandheld = 359;

class CStatusView {
 public:
  explicit CStatusView(const StatusViewBitmaps& bitmaps);
  ~CStatusView();
  CStatusView(const CStatusView&) = delete;
  CStatusView& operator=(const CStatusView&) = delete;

  // Takes over the controls of the dialog (after its template is loaded).
  void Attach(platform::ResourceDialog& dialog);
  bool IsAttached() const { return m_pDialog != nullptr; }
  // Paints the header over the dialog's own painting.
  void PaintHeader(QPainter& dc) const;

  void ClearEntries();
  void AddEntry(LogEntry* entry);  // the row takes the entry
  LogEntry* GetCurrentEntry() const { return m_pCurrent; }
  LogEntry* NextEntry();
  // The entry's texts derived again; its row shows them with the next refresh.
  void UpdateEntry(LogEntry* entry);
  // The rows of a run with these settings, all waiting: the mail part's
  // (delete the handheld mailbox, or its three steps) and the contacts
  // part's (unlink, remove all or remove the synchronized addresses, or its
  // three steps).
  void AddRunRows(const SyncSessionValues& session);

  // One progress message of the engine (WM_SYNC_SET_TOTAL ..
  // WM_SYNC_PROGRESS_STEP); `stepText` is the shared block's step text for
  // WM_SYNC_STEP_TEXT. Nothing before the view is attached.
  void ApplyProgress(platform::UINT message, platform::LPARAM value, const std::string& stepText);
  // What the rows and the bar are waiting to show, shown now (the end of a
  // run, a picture of the window).
  void Flush();
  // The least time between two refreshes of the rows and the bar.
  static constexpr std::chrono::milliseconds kRefreshMs{60};

  // The connection state (the window's watcher state) and the handheld's
  // name. A docked handheld whose link refuses this desktop's (another
  // release: `linkRefused`) is docked, not connected.
  void SetConnectionState(int state, bool linkRefused = false);
  int GetConnectionState() const { return m_nConnectionState; }
  void SetDeviceName(const std::string& name);
  // What a job left out because the handheld cannot hold it: the engine's
  // status text ("Completed, N left out", then a line for each thing left
  // out). Each line after the first becomes a line of its own under the row
  // that shows the first (the merge's row, kind 3, when none does).
  void ShowLeftOut(const std::string& text);
  // Why a job failed: the engine's status text (its first error line, as
  // the logs have it), its lines in red under the row that failed. A job can
  // fail with every step completed (the mail part went through but could
  // not do everything, a desktop copy could not be kept): the mail part's
  // last row then shows it and says "Failed", so no row list of a failed
  // run reads as a success.
  void ShowFailure(const std::string& text);
  // The lines shown under a row (what its step left out).
  std::vector<std::string> RowDetails(int row) const;
  // The header's note line (4004), empty unless a front end has something
  // to say about the runs (the agent: why an automatic start did not run;
  // both: how the last run ended, "Stopping" while a stop waits for the
  // run's end). One line: a text wider than the header ends in "..." and is
  // whole in the line's tip.
  void SetNote(const std::string& text);
  const std::string& GetNote() const { return m_strNote; }
  // What the window waits for on the handheld, shown in the note's place
  // while it waits ("" when it waits for nothing: the note comes back).
  void SetWaiting(const std::string& text);
  const std::string& GetWaiting() const { return m_strWaiting; }
  // The header says how the last run ended where a person looks first, with
  // the rows hidden too: a run that failed or was cut off shows the
  // failure's mark in the connection icon's place and its line in red in the
  // note; one that did not complete otherwise (stopped by the person) the
  // stop's mark and its line (the connected check read as a run that went
  // through); a completed run neither.
  void ShowRunEnd(bool failed, const std::string& line);
  bool ShowsStopped() const { return m_bStopped; }
  bool ShowsFailure() const { return m_bFailed; }
  // A stop waits for the run's end: the note says so.
  void ShowStopping();
  // Under the row where the run stood when it ended before its steps did:
  // a run the handheld's undock cut off (its line in red, the row failed),
  // or one the person stopped (the row not done).
  void ShowCutOff(const std::string& text);
  void ShowStopped(const std::string& text);
  // A run the handheld cut off by not answering: the row that failed for it
  // says "Cut off", the word of that end everywhere.
  void NameCutOff();
  // The handheld docked again after such a run, and nothing has run since:
  // a line under the same row says it is not synchronized.
  void ShowDockedAgainUnsynchronized();
  // A window opened after a run that did not complete, with no rows of its
  // own: the run as a row of its own ("Last synchronization", Failed or Not
  // done), when it ended, its whole line under it (red when it failed) and
  // the log that tells more. The note alone shows the line cut to one line.
  // It stays while no run has begun (rows cleared at an undock come back to
  // it; a run's own rows replace it).
  // `state` says how it ended, in the rows' words (kLogStateFailed,
  // kLogStateCutOff, kLogStateStopped).
  void ShowLastRunRow(const std::string& when, uint8_t state, const std::string& why, const std::string& logFile);

  // The list keeps every row in sight as lines are added under them (the
  // window that holds it grows, up to most of the screen): a long reason or
  // the "Docked again" line pushed the last row under the list's edge. For a
  // window whose size follows its layout (the agent's).
  void SetKeepRowsInSight(bool keep) { m_bKeepRowsInSight = keep; }
  // The widgets as they show the run (after the last refresh).
  QTreeWidget* List() const { return m_pList; }
  CTextProgressCtrl& Progress() { return m_progress; }
  // How often the rows and the bar were brought up to date, and whether a
  // change waits for the next time.
  int RefreshCount() const { return m_nRefreshes; }
  bool IsRefreshPending() const { return m_refreshTimer.isActive(); }
  int RowCount() const;
  std::string RowText(int row, int column) const;
  // The record of a row; null outside the rows.
  const LogEntry* EntryAt(int row) const;

 private:
  int rowOf(const LogEntry* entry) const;
  // The row of the step the run was at when it ended: the one that failed,
  // else the last one it began, else the first not done; null without rows.
  QTreeWidgetItem* rowWhereTheRunStood() const;
  // The row's entry in the state, its status text shown at once.
  void setRowState(QTreeWidgetItem* row, uint8_t state);
  // The note as the label can show it on one line.
  void showNote();
  // Lines of their own under the row, wrapped to the list's width (a line
  // wider than the list would end in "..." and could not be read whole).
  void addLinesUnder(QTreeWidgetItem* row, const std::vector<std::string>& lines, const QColor* colour);
  // Each line under a row as high as its text wrapped to the list's width.
  void fitLines();
  // The list as high as its rows and lines (SetKeepRowsInSight).
  void keepRowsInSight();
  // The last run's row, drawn when the list is empty and attached.
  void drawLastRunRow();
  // A refresh now when the last one is kRefreshMs ago, else one when it is.
  void refreshSoon();

  platform::ResourceDialog* m_pDialog = nullptr;
  std::string m_strDeviceName;
  std::string m_strNote;
  std::string m_strWaiting;
  CTextProgressCtrl m_progress;
  CColorLabel m_device{1};
  CColorLabel m_state{1};
  CColorLabel m_note{1};
  QTreeWidget* m_pList = nullptr;
  QPixmap m_header;
  QPixmap m_connected;
  QPixmap m_notConnected;
  QPixmap m_failedMark;
  QPixmap m_stoppedMark;
  bool m_bFailed = false;
  bool m_bStopped = false;
  bool m_bKeepRowsInSight = false;
  bool m_bNoteRed = false;
  // The run a window opened later shows as a row of its own (ShowLastRunRow).
  struct LastRunRow {
    std::string when;
    uint8_t state = 0;
    std::string why;
    std::string logFile;
  };
  std::optional<LastRunRow> m_lastRunRow;
  // The row under which a cut-off run's end was said (-1: none since).
  int m_nEndRow = -1;
  std::unique_ptr<QObject> m_noteWatch;
  std::unique_ptr<QObject> m_listWatch;
  platform::UINT m_nRowImages = 0;
  CImageList m_images;
  uint8_t m_nCurrent = 0;
  LogEntry* m_pCurrent = nullptr;
  int m_nConnectionState = 0;
  bool m_bLinkRefused = false;

  // What waits for the next refresh: rows whose entries changed, and the
  // bar as the messages left it.
  std::vector<LogEntry*> m_changedEntries;
  bool m_bBarChanged = false;
  bool m_bBarVisibilitySet = false;
  bool m_bBarShown = false;
  int m_nBarRange = 0;
  int m_nBarPos = 0;
  QTimer m_refreshTimer;
  std::chrono::steady_clock::time_point m_lastRefresh{};
  int m_nRefreshes = 0;
};
