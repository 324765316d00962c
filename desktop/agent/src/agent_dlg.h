#pragma once
// CAgentDlg: the sync agent's one window (template 7036). It shows the
// handheld's name, the connection state and the rows of the current or the
// last run with a progress bar; a tool bar and the menu start and stop a
// run, hide or show the rows, open the console, the help page, the link's
// connection settings and the About box. It reads the settings when it is
// built and again before every run (it never writes them, except that the
// one-shot options a run carried are cleared after it), connects to the
// handheld, watches the connection and, in "/auto" mode, starts a run as
// soon as it is up and ends the program when the run is over.
//
// The window is the sync worker's owner (SyncWorkerOwner): every message of
// the worker comes to its window handler.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QPixmap>
#include <QPointer>
#include <QMenuBar>
#include <QToolBar>

#include "console/console_globals.h"
#include "console/log_files.h"
#include "console/map_lists.h"
#include "console/status_view.h"
#include "deskfoundation/active_sync_watcher.h"
#include "deskfoundation/image_list.h"
#include "groupware/gw_session.h"
#include "platform/resource_dialog.h"
#include "platform/widget_window.h"
#include "syncrunner/shared_sync_block.h"
#include "syncrunner/sync_session.h"
#include "syncrunner/sync_worker.h"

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
constexpr platform::UINT ID_COMM_SETTINGS = 1033;
// Posted by the window to itself once it is up.
constexpr platform::UINT WM_AGENT_POST_INIT = 0x8336;
// A question answered without a person in "/auto" mode (lParam: a heap
// std::string the window logs and frees).
constexpr platform::UINT WM_AGENT_UNATTENDED = 0x8337;

// The key of the agent's language and window placement.
constexpr const char* kAgentEnvironmentKey = "Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Environment";
constexpr const char* kAgentPlacementKey = "Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Sync\\Environment";

class CAgentDlg : public platform::ResourceDialog, public SyncWorkerOwner {
 public:
  static constexpr platform::UINT kTemplateId = 7036;

  // Reads the settings and connects to the handheld (no window yet).
  explicit CAgentDlg(QWidget* parent = nullptr);
  ~CAgentDlg() override;

  // Settings (the agent has no writer).
  void InitProfileKeys();
  void ReadSettings();
  // 1 when the link cannot be bound, else 0.
  int ConnectDevice();
  // 1 when the watcher runs and the link is initialised.
  int IsDeviceReady() const;
  void ReadDeviceCategories();

  // The run.
  void StartSync();
  int StartGroupwareSession();
  int PrepareRunLists();
  CSyncWorker* CreateWorker();
  void StopSync(platform::BOOL finished);
  void OnJobFinished();
  void OnStatusText(platform::WPARAM channel, platform::LPARAM text);
  void OnProgressMessage(platform::UINT message, platform::LPARAM value);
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
  void SetLastConnection(const std::string& when) override;
  std::recursive_mutex& GetOwnerLock() override { return m_lock; }

  // State, for the program's other parts and the tests.
  SyncSession& Session() { return m_session; }
  ConsoleGlobals& Globals() { return m_globals; }
  CStatusView& View() { return m_view; }
  SharedSyncView& SharedBlock() { return m_shared; }
  CGWSession& GroupwareSession() { return m_gwSession; }
  bool IsRunning() const { return m_session.m_bRunning != 0; }
  int WorkerCount() const { return static_cast<int>(m_workers.size()); }
  int JobsOutstanding() const { return m_nJobsOutstanding; }
  bool DetailsShown() const { return m_bDetails != 0; }
  QToolBar* ToolBar() const { return m_pToolBar; }
  // The folder of "syncengine.DLL" for the workers (the program's own
  // folder when empty).
  void SetEngineFolder(const std::string& folder) { m_strEngineFolder = folder; }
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
  void postCommand(platform::UINT id);
  void addStatusRows();
  void clearAutoMode();
  // The one-shot options of the run that ended, cleared in its profile.
  void clearOneShotOptions();

  platform::WidgetWindow m_window;
  std::recursive_mutex m_lock;
  SyncSession m_session;
  ConsoleGlobals m_globals;
  CSyncLogFiles m_logFiles;
  SharedSyncView m_shared;
  CGWSession m_gwSession;
  CStatusView m_view;
  std::unique_ptr<CActiveSyncWatcher> m_pWatcher;
  bool m_bWatcherStarted = false;
  int m_nConnectionState = 0;
  platform::BOOL m_bDetails = 1;
  QPointer<QToolBar> m_pToolBar;
  QPointer<QMenuBar> m_pMenuBar;
  std::vector<QPointer<QAction>> m_commandActions;
  CImageList m_toolImages;
  std::vector<std::unique_ptr<CSyncWorker>> m_workers;
  std::vector<std::unique_ptr<SyncAccount>> m_runAccounts;
  // The settings of the run under way, for the one-shot options it carries.
  std::unique_ptr<SyncSessionValues> m_pRunSettings;
  int m_nJobsOutstanding = 0;
  int m_bAllPosted = 0;
  bool m_bListsLoaded = false;
  bool m_bDestroyed = false;
  std::string m_strEngineFolder;
  std::string m_strProgramFolder;
};
