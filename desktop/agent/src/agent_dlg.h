#pragma once
// CAgentDlg: the sync agent's one window (template 7036). It shows the
// handheld's name, the connection state and the rows of the current or the
// last run with a progress bar; a tool bar and the menu start and stop a
// run, hide or show the rows, open the console, the help page, the link's
// connection settings and the About box. It reads the settings when it is
// built and again before every run (it never writes them, except that the
// run-once options a run carried out are cleared after it), connects to the
// handheld, watches the connection and, in "/auto" mode, starts a run as
// soon as it is up and ends the program when the run is over, however it
// ended.
//
// The window is the sync worker's owner (CSyncDriver, shared with the
// console): every message of the worker comes to its window handler.

#include <memory>
#include <string>
#include <vector>

#include <QPixmap>
#include <QPointer>
#include <QMenuBar>
#include <QToolBar>

#include "console/console_globals.h"
#include "console/map_lists.h"
#include "console/status_view.h"
#include "console/sync_driver.h"
#include "deskfoundation/active_sync_watcher.h"
#include "deskfoundation/image_list.h"
#include "platform/resource_dialog.h"
#include "platform/widget_window.h"

class QAction;

// Commands of the window.
constexpr platform::UINT IDC_SYNC = 3014;
constexpr platform::UINT ID_AGENT_STOP = 32772;
constexpr platform::UINT ID_AGENT_EXIT = 32775;
constexpr platform::UINT ID_AGENT_DETAILS = 32776;
constexpr platform::UINT ID_AGENT_CONSOLE = 32777;
constexpr platform::UINT ID_AGENT_CLEAR_AUTO = 32778;
constexpr platform::UINT ID_AGENT_HELP = 32779;
constexpr platform::UINT ID_AGENT_ABOUT = 32780;
constexpr platform::UINT ID_SYNC_START = 32785;
constexpr platform::UINT ID_AGENT_STOP_NOW = 32786;
// Posted by the window to itself when the handheld docks while an automatic
// start's run has not begun: the link is made again and the run started.
constexpr platform::UINT ID_AGENT_RETRY_AUTO = 32787;
constexpr platform::UINT ID_COMM_SETTINGS = 1033;
// Posted by the window to itself once it is up.
constexpr platform::UINT WM_AGENT_POST_INIT = 0x8336;
// A question answered without a person in "/auto" mode (lParam: a heap
// std::string the window logs and frees).
constexpr platform::UINT WM_AGENT_UNATTENDED = 0x8337;

// The key of the agent's language and window placement.
constexpr const char* kAgentEnvironmentKey = "Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Environment";
constexpr const char* kAgentPlacementKey = "Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Sync\\Environment";

class CAgentDlg : public platform::ResourceDialog, public CSyncDriver {
 public:
  static constexpr platform::UINT kTemplateId = 7036;

  // Reads the settings and connects to the handheld (no window yet).
  explicit CAgentDlg(QWidget* parent = nullptr);
  ~CAgentDlg() override;

  // Settings (the agent has no writer).
  void InitProfileKeys();
  void ReadSettings();
  // 1 when the link cannot be bound, else 0. The window says it connects
  // meanwhile (at most the binding's wait), and a close ends the wait at
  // once.
  int ConnectDevice();
  // 1 when the watcher runs and the link is initialised.
  int IsDeviceReady() const;
  void ReadDeviceCategories();

  // The run.
  void StartSync();
  int StartGroupwareSession();
  int PrepareRunLists();
  // Ends the run; in "/auto" mode the end of a run ends the program.
  void StopSync(platform::BOOL finished) override;
  // An automatic start whose run did not begin: the text number of why
  // (shown in the window's note line), 0 when none is waiting. The next
  // docking the window's watcher sees runs it.
  platform::UINT AutoRunNotBegun() const { return m_nAutoNotRun; }
  // The program's exit status after the window: 0 the last run completed
  // (or none was asked for), 1 it failed, 2 it was cut off or stopped, 3 an
  // automatic start whose run never began, 5 it completed and left out what
  // the handheld cannot hold (docs/agent.md).
  int ExitCode() const;
  static constexpr int kExitCompletedLeftOut = 5;
  // Why an automatic start did not run: the handheld was not connected.
  static constexpr platform::UINT kTextNotRunNotConnected = 7091;
  CStatusView* ProgressView() override { return m_bDestroyed ? nullptr : &m_view; }
  void OnConnectionState(int state);
  void OnPostInit();

  // Commands.
  void OnCommand(platform::UINT id);
  void OnToggleDetails();

  // Placement under kAgentPlacementKey.
  void RestorePlacement();
  // Stops any run, empties the rows, saves the placement (once).
  void DestroyWindow();

  // SyncWorkerOwner.
  platform::HWND GetNotifyWindow() const override { return m_window.GetSafeHwnd(); }

  // State, for the program's other parts and the tests.
  CStatusView& View() { return m_view; }
  bool DetailsShown() const { return m_bDetails != 0; }
  QToolBar* ToolBar() const { return m_pToolBar; }
  // Builds the window's controls (the modal run does it itself).
  void InitWindow() { OnInitDialog(); }

 protected:
  bool OnInitDialog() override;
  void OnCancel() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  platform::LRESULT OnMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
  void createToolBar();
  void createMenu();
  void updateCommands();
  void UpdateRunCommands() override { updateCommands(); }
  int DisconnectionsHeard() const override { return m_pWatcher ? m_pWatcher->DisconnectionsHeard() : 0; }
  void OnHandheldCallsDone() override;
  void LinesWithoutRunLogs(const std::vector<std::string>& lines) override;
  bool StartWaits() const override { return m_nStartWaiting != 0; }
  // The start of a run from its rows on (the settings read, its rows made
  // and Stop offered): the login, the lists, the logs, the workers, the jobs.
  void continueStart(int start);
  // The run's date window from the settings just read ("Retrieve Type GW").
  void applyDateRules();
  void postCommand(platform::UINT id);
  void clearAutoMode();
  // In "/auto" mode, a start that did not become a run: says why (the text
  // `reason`) on the standard error and in the window, and waits for the
  // next docking.
  void noteAutoNotRun(platform::UINT reason, const std::string& detail);
  // The handheld docked again: the link is made anew and the run started.
  void retryAutoRun();
  // In "/auto" mode, a run has ended: so does the program.
  void endAutoRun();
  // The window's height follows the details flag: the header alone without
  // the rows.
  void fitToDetails();

  platform::WidgetWindow m_window;
  CStatusView m_view;
  std::unique_ptr<CActiveSyncWatcher> m_pWatcher;
  bool m_bWatcherStarted = false;
  int m_nConnectionState = 0;
  platform::BOOL m_bDetails = 1;
  QPointer<QToolBar> m_pToolBar;
  QPointer<QMenuBar> m_pMenuBar;
  std::vector<QPointer<QAction>> m_commandActions;
  CImageList m_toolImages;
  bool m_bListsLoaded = false;
  bool m_bDestroyed = false;
  platform::UINT m_nAutoNotRun = 0;
  // Whether the next connection the watcher reports is a docking after that
  // start (the handheld was not connected then, or has gone since).
  bool m_bAutoRetryArmed = false;
  // A start that waits for the window's calls to the handheld (its number).
  int m_nStartWaiting = 0;
  // The window connects to the handheld (ConnectDevice), and the person
  // closed it meanwhile.
  bool m_bConnecting = false;
  bool m_bClosing = false;
  // The handheld docked while a run was under way: its read waits for the
  // run's end (it ran beside the run, and a stop cut its calls short).
  bool m_bReadAfterRun = false;
};
