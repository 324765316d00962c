#pragma once
// traymonitor's hidden main window: the notification-area icon, the
// connection watcher, and the rules that turn connections and the timer into
// synchronize requests handed to the agent (or to an open console).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "companions/system_tray.h"
#include "console/schedule_settings.h"
#include "deskfoundation/active_sync_watcher.h"
#include "platform/messages.h"
#include "platform/process.h"

// The window's title; the console finds the monitor by it.
constexpr const char* kAutoSyncTitle = "Zelvo Kestrovane AutoSync";
constexpr const char* kAgentTitle = "Zelvo Kestrovane Transfer Agent";
constexpr const char* kConsoleTitle = "Zelvo Kestrovane";

// Registry places; the settings root, the device key and its schedule values
// are the console's (console/schedule_settings.h).
constexpr const char* kProgramRegistrationKey = "SOFTWARE\\Zelvo\\Shared\\Kestrovane\\Pocket PC";

// Messages and commands.
constexpr platform::UINT WM_TRAY_NOTIFY = 0x800A;
constexpr platform::UINT IDT_AUTOSYNC = 1010;
// Looks every second whether an agent the monitor started has ended.
constexpr platform::UINT IDT_AGENT_WATCH = 1011;
constexpr platform::UINT kAgentWatchMs = 1000;
// How long a request waits for an agent the monitor started that is there
// without its window (ending, as a rule) before it waits for its end.
constexpr platform::DWORD kAgentEndingWaitMs = 500;
constexpr platform::UINT ID_SYNC_NOW = 3005;
constexpr platform::UINT ID_OPEN_CONSOLE = 3006;
constexpr platform::UINT ID_TRAY_NOTHING = 3007;
constexpr platform::UINT ID_OPEN_AGENT = 40016;
constexpr platform::UINT ID_APP_ABOUT = 57664;
constexpr platform::UINT ID_APP_EXIT = 57665;
// Resources: the tray icon and menu, the connected and not-connected icons.
constexpr platform::UINT IDR_MAINFRAME = 128;
constexpr platform::UINT IDR_TRAY_MENU = 201;
constexpr platform::UINT IDI_CONNECTED = 300;
constexpr platform::UINT IDI_NOT_CONNECTED = 301;
constexpr platform::UINT kTrayIconId = 201;
// The notices of an automatic run that completed and left out what the
// handheld cannot hold, that failed, and that did not run to its end: their
// titles and texts.
constexpr platform::UINT IDS_LEFT_OUT_TITLE = 1110;
constexpr platform::UINT IDS_LEFT_OUT_TEXT = 1111;
constexpr platform::UINT IDS_FAILED_TITLE = 1112;
constexpr platform::UINT IDS_FAILED_TEXT = 1113;
constexpr platform::UINT IDS_CUT_OFF_TITLE = 1114;
constexpr platform::UINT IDS_CUT_OFF_TEXT = 1115;
// Before the name of the run's log in a notice that says why.
constexpr platform::UINT IDS_LOG_FILE = 1116;
constexpr platform::UINT IDS_STOPPED_TITLE = 1117;
constexpr platform::UINT IDS_STOPPED_TEXT = 1118;
// A notice's text: at most this many bytes (the notification area's limit).
constexpr size_t kBalloonTextLimit = 255;
// The text of the notice of a run that did not complete: the line that says
// why (the run's record, console/last_run.h) and the log that tells the
// rest; a line too long for the notice's room gives what happened and its
// cause first and whole, then as much of the details as fits (the log's
// name whole); `fallback` when the record says nothing.
std::string AgentEndNotice(const std::string& why, const std::string& logLine, const std::string& fallback);
// A run's line in its parts, for a notice that cannot hold it whole: what
// happened (its head, "Error: " left out), what it happened to (the details
// after the head's ": "), and the cause the line ends with ("(pdaclient
// refused it: ...)" or " - <cause>"; "" when none).
struct NoticeParts {
  std::string head;
  std::string details;
  std::string cause;
};
NoticeParts SplitReason(const std::string& why);
// The agent's exit statuses (docs/agent.md): a run that completed, failed,
// was cut off or stopped, completed with items left out.
constexpr platform::DWORD kAgentCompleted = 0;
constexpr platform::DWORD kAgentFailed = 1;
constexpr platform::DWORD kAgentCutOff = 2;
constexpr platform::DWORD kAgentCompletedLeftOut = 5;

// A docking that arrived while an agent the monitor started still ran: the
// agent, stopped by the undock that came before the docking (or ending the
// run it had finished), cannot take it. Whether the agent's window was still
// open then, or the agent was already ending without it.
enum class PendingDocking { None, AgentOpen, AgentEnding };
// Whether such a docking gets a run of its own once the agent has ended with
// `agentStatus` (its exit status; kAgentStatusUnknown when the monitor could
// not learn it) and the connection is in `connectionState` then (the rule's
// table is in main_frame.cpp).
constexpr platform::DWORD kAgentStatusUnknown = 0xFFFFFFFF;
bool DockingNeedsItsOwnRun(PendingDocking docking, platform::DWORD agentStatus, int connectionState);

// "AutoSync" minutes are kept to 5..1440; 0 (or none) gives 10.
constexpr uint16_t kDefaultAutoSyncMinutes = 10;
uint16_t ClampAutoSyncMinutes(platform::DWORD stored);

// Process-wide values of the monitor.
extern int FirstConnectionFlag;
std::string GetReleaseDate();
void SetInterfaceLanguage(const std::string& language);
std::string GetInterfaceLanguage();
// True when the command line holds the switch "/new" as an argument of its
// own (any case).
bool HasNewSwitch(int argc, char** argv);

// Starts a program through the shell with "open"; the shell's code (above 32
// when it started). Errors are shown only when asked and messages are on.
// With `started` the process is kept (the shell's extended open that keeps
// it): its id goes there, for the caller to wait for (0 when none).
intptr_t LaunchProgram(const std::string& file, const std::string& folder, const std::string& parameters,
                       bool reportErrors, bool allowOpenAs, platform::ProcessId* started = nullptr);

class CMainFrame : public platform::Window {
 public:
  CMainFrame();
  ~CMainFrame() override;

  // Creation: watcher, tray icon (the frame's target), settings, title.
  // FALSE when the icon cannot be added.
  platform::BOOL Create();
  // Stops the timer, deletes the watcher and leaves the window directory;
  // safe to call more than once.
  void DestroyWindow();
  // The clean-up of every way out: the icon goes, then the window.
  void Shutdown();

  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

  platform::LRESULT OnConnectionState(platform::WPARAM state);
  void OnTimer(platform::UINT_PTR id);
  void OnSyncNow();
  bool OnUpdateSyncNow() const;
  void OnOpenConsole();
  void OnOpenAgent();
  void OnAppAbout();
  void OnClose();
  // An agent the monitor started has ended with `status`: said on the
  // standard error; a run that failed, did not run to its end or completed
  // with items left out is shown as the icon's notice, and its tip says so
  // until the next run that ends: nobody watches an automatic run, and its
  // window is gone when it ends.
  void OnAgentEnded(platform::ProcessId agent, platform::DWORD status);

  int ConnectionState() const { return m_nConnectionState; }
  uint16_t TimerId() const { return m_nTimer; }
  uint16_t Minutes() const { return m_nMinutes; }
  uint8_t SyncType() const { return m_nSyncType; }
  bool HasWatcher() const { return m_pWatcher != nullptr; }
  bool IsDestroyed() const { return m_bDestroyed; }
  CSystemTray& Tray() { return m_TrayIcon; }

 private:
  void StartConnectionWatcher();
  void StartTimer();
  void StopTimer();
  // A synchronize request: from a docking (a state-2 notification), or from
  // the timer or the menu.
  void RequestSync(bool docking);
  // The agents started for a synchronize request, each waited for until it
  // ends (the watch timer runs while there is one); once the last has
  // ended, a docking that came meanwhile gets its run (DockingNeedsItsOwnRun).
  void WatchAgent(platform::ProcessId agent);
  // Waits at most `waitMs` for the first agent still there. True when it
  // started the run of a docking that waited.
  bool CheckAgents(platform::DWORD waitMs);

  CSystemTray m_TrayIcon;
  std::unique_ptr<CActiveSyncWatcher> m_pWatcher;
  int m_nConnectionState = 0;
  uint16_t m_nTimer = 0;
  uint16_t m_nMinutes = kDefaultAutoSyncMinutes;
  uint8_t m_nSyncType = 0;
  int m_bLaunching = 0;
  std::vector<platform::ProcessId> m_agents;
  PendingDocking m_pendingDocking = PendingDocking::None;
  bool m_bWatching = false;
  bool m_bDestroyed = false;
  bool m_bRegistered = false;
};
