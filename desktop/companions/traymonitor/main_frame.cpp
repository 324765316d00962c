// traymonitor's hidden frame: connection states, the automatic-sync timer
// and the menu's commands.

#include "main_frame.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <utility>

#include "about_dlg.h"
#include "console/last_run.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/system_info.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/window_directory.h"

using platform::BOOL;
using platform::DWORD;
using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

int FirstConnectionFlag = 1;

namespace {

std::string g_interfaceLanguage;

constexpr int SW_SHOWNORMAL_CODE = 1;

std::string AgentPath() {
  return RegReadString(std::string(kProgramRegistrationKey) + "\\Sync\\Exe Location", "", platform::FALSE,
                       platform::HKEY_LOCAL_MACHINE);
}

std::string ConsolePath() {
  return RegReadString(std::string(kProgramRegistrationKey) + "\\Console\\Exe Location", "", platform::FALSE,
                       platform::HKEY_LOCAL_MACHINE);
}

}  // namespace

std::string GetReleaseDate() { return "30-Jan-2006"; }

void SetInterfaceLanguage(const std::string& language) { g_interfaceLanguage = language; }

std::string GetInterfaceLanguage() {
  if (g_interfaceLanguage.empty()) g_interfaceLanguage = "US";
  return g_interfaceLanguage;
}

bool HasNewSwitch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    std::transform(argument.begin(), argument.end(), argument.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (argument == "/new") return true;
  }
  return false;
}

// A docking that came while an agent the monitor started still ran gets a
// run of its own when that agent has ended, unless the agent ran for it:
//
//   the docking found        the agent ended with             still docked  its own run
//   any                      any                              no            no: the next docking brings one
//   the agent ending, its    any                              yes           yes: the agent was past taking it
//   window gone
//   the agent's window open  0 completed, 5 completed with    yes           no: an agent that waited for the next
//                            items left out                                 docking ran it (a run under way when
//                                                                           the handheld went is stopped, not
//                                                                           completed)
//   the agent's window open  1 failed, 2 cut off or stopped,  yes           yes: the handheld was not synchronized
//                            3 never ran, any other, unknown                since it docked
bool DockingNeedsItsOwnRun(PendingDocking docking, DWORD agentStatus, int connectionState) {
  if (docking == PendingDocking::None || connectionState == 0 || connectionState == 1) return false;
  if (docking == PendingDocking::AgentEnding) return true;
  return agentStatus != 0 && agentStatus != kAgentCompletedLeftOut;
}

uint16_t ClampAutoSyncMinutes(DWORD stored) {
  if (stored == 0) return kDefaultAutoSyncMinutes;
  return static_cast<uint16_t>(std::clamp<DWORD>(stored, 5, 1440));
}

intptr_t LaunchProgram(const std::string& file, const std::string& folder, const std::string& parameters,
                       bool reportErrors, bool allowOpenAs, platform::ProcessId* started) {
  PumpMessages(0);
  const intptr_t code = started != nullptr
                            ? platform::ShellOpenProcess(file, parameters, folder, SW_SHOWNORMAL_CODE, *started)
                            : platform::ShellOpen(file, parameters, folder, SW_SHOWNORMAL_CODE);
  if (code > 32 || !reportErrors || !AreMessagesEnabled()) return code;
  const OwnerWindow owner = GetMainWindow();
  switch (code) {
    case 0:
    case platform::SE_ERR_OOM:
      ShowMessageBox("Error: Insufficient memory to launch application", MB_ICONINFORMATION_STYLE, owner);
      break;
    case platform::SE_ERR_FNF:
      ShowMessageBox("Error: File not found\n\n" + file, MB_ICONINFORMATION_STYLE, owner);
      break;
    case platform::SE_ERR_PNF:
      ShowMessageBox("Error: Path not found\n\n" + folder + file, MB_ICONINFORMATION_STYLE, owner);
      break;
    case 16:
      break;
    case platform::SE_ERR_NOASSOC:
      // There is no "open with" chooser to offer; nothing is shown.
      (void)allowOpenAs;
      break;
    default:
      ShowMessageBox("Error 06: Unable to open file\n\n" + file, MB_ICONINFORMATION_STYLE, owner);
      break;
  }
  return code;
}

CMainFrame::CMainFrame() {
  m_TrayIcon.SetCommandEnabledQuery([this](UINT id) { return id != ID_SYNC_NOW || OnUpdateSyncNow(); });
}

CMainFrame::~CMainFrame() { Shutdown(); }

void CMainFrame::StartConnectionWatcher() {
  PumpMessages(0);
  ShowWaitCursor();
  m_pWatcher = std::make_unique<CActiveSyncWatcher>();
  // Without the docking link no notifications arrive; the result is not used.
  m_pWatcher->Start(GetSafeHwnd());
  ShowArrowCursor();
  PumpMessages(0);
}

BOOL CMainFrame::Create() {
  StartConnectionWatcher();
  const QIcon icon = platform::LoadIcon(IDR_MAINFRAME);
  if (!m_TrayIcon.Create(GetSafeHwnd(), WM_TRAY_NOTIFY, kAutoSyncTitle, icon, kTrayIconId, platform::FALSE, "", "",
                         0, 20)) {
    DestroyWindow();
    return platform::FALSE;
  }
  m_TrayIcon.SetDefaultMenuItem(2, platform::TRUE);
  DWORD value = 0;
  if (RegReadDword(kDeviceKey, kScheduleMinutesValue, &value, platform::HKEY_CURRENT_USER)) {
    m_nMinutes = ClampAutoSyncMinutes(value);
  }
  if (RegReadDword(kDeviceKey, kScheduleTypeValue, &value, platform::HKEY_CURRENT_USER)) {
    m_nSyncType = static_cast<uint8_t>(value);
  }
  platform::RegisterTopLevelWindow(GetSafeHwnd(), kAutoSyncTitle, "AutoSyncFrame");
  m_bRegistered = true;
  return platform::TRUE;
}

void CMainFrame::StopTimer() {
  if (m_nTimer != 0) platform::KillTimer(GetSafeHwnd(), m_nTimer);
  m_nTimer = 0;
}

void CMainFrame::StartTimer() {
  StopTimer();
  if (platform::SetTimer(GetSafeHwnd(), IDT_AUTOSYNC, static_cast<UINT>(m_nMinutes) * 60000u) != 0) {
    m_nTimer = IDT_AUTOSYNC;
  }
}

void CMainFrame::WatchAgent(platform::ProcessId agent) {
  if (agent <= 0) return;
  m_agents.push_back(agent);
  if (!m_bWatching && platform::SetTimer(GetSafeHwnd(), IDT_AGENT_WATCH, kAgentWatchMs) != 0) m_bWatching = true;
}

bool CMainFrame::CheckAgents(DWORD waitMs) {
  // Taken off the list before the notice: a notice's pump may bring the
  // next tick.
  std::vector<std::pair<platform::ProcessId, DWORD>> ended;
  DWORD lastStatus = kAgentStatusUnknown;
  for (auto it = m_agents.begin(); it != m_agents.end();) {
    DWORD status = 0;
    const DWORD waited = platform::WaitForProcess(*it, std::exchange(waitMs, 0), &status);
    if (waited == platform::WAIT_TIMEOUT) {
      ++it;
      continue;
    }
    // WAIT_FAILED: no longer a child to wait for; nothing is known of it.
    if (waited == platform::WAIT_OBJECT_0) ended.emplace_back(*it, status);
    lastStatus = waited == platform::WAIT_OBJECT_0 ? status : kAgentStatusUnknown;
    it = m_agents.erase(it);
  }
  if (m_agents.empty() && m_bWatching) {
    platform::KillTimer(GetSafeHwnd(), IDT_AGENT_WATCH);
    m_bWatching = false;
  }
  for (const auto& [agent, status] : ended) OnAgentEnded(agent, status);
  if (!m_agents.empty() || m_pendingDocking == PendingDocking::None || m_bDestroyed) return false;
  const PendingDocking docking = std::exchange(m_pendingDocking, PendingDocking::None);
  if (!DockingNeedsItsOwnRun(docking, lastStatus, m_nConnectionState)) return false;
  std::fprintf(stderr, "traymonitor: synchronize: the docking that came while the agent ran gets its own run\n");
  RequestSync(true);
  return true;
}

void CMainFrame::OnAgentEnded(platform::ProcessId agent, DWORD status) {
  static const char* const kEnds[] = {"completed", "failed", "cut off or stopped", "never began",
                                      "could not make its window", "completed, with items left out"};
  const char* const end = status < std::size(kEnds) ? kEnds[status] : "ended unexpectedly";
  std::fprintf(stderr, "traymonitor: the agent (process %d) ended with status %u: %s\n", agent,
               static_cast<unsigned>(status), end);
  if (m_bDestroyed) return;
  // The agent's end as the icon shows it: the notice's title and text, none
  // for a run that completed; other ends (a run that never began, a window
  // that could not be made) leave the icon as it was.
  UINT title = 0;
  UINT text = 0;
  LastRun last;
  const bool recorded = ReadLastRun(last);
  switch (status) {
    case kAgentCompleted: break;
    case kAgentFailed: title = IDS_FAILED_TITLE, text = IDS_FAILED_TEXT; break;
    // Not finished: stopped by the person or cut off, as the rows say it.
    case kAgentCutOff:
      if (recorded && last.stoppedByPerson) {
        title = IDS_STOPPED_TITLE, text = IDS_STOPPED_TEXT;
      } else {
        title = IDS_CUT_OFF_TITLE, text = IDS_CUT_OFF_TEXT;
      }
      break;
    case kAgentCompletedLeftOut: title = IDS_LEFT_OUT_TITLE, text = IDS_LEFT_OUT_TEXT; break;
    default: return;
  }
  if (title == 0) {
    m_TrayIcon.SetTooltipText(kAutoSyncTitle);
    return;
  }
  const std::string heading = platform::LoadString(title);
  m_TrayIcon.SetTooltipText(std::string(kAutoSyncTitle) + " - " + heading);
  // A run that did not complete: the notice says why itself and names the
  // log (the agent's window, which said it, is gone with the run).
  std::string notice = platform::LoadString(text);
  if (status != kAgentCompletedLeftOut && recorded && !last.Completed()) {
    notice = AgentEndNotice(last.why,
                            last.logFile.empty() ? std::string() : platform::LoadString(IDS_LOG_FILE) + "\n" + last.logFile,
                            notice);
  }
  m_TrayIcon.ShowBalloon(notice, heading, 20);
}

namespace {

// Cut to at most `room` bytes on a character boundary, "..." at the end
// when anything was cut.
std::string cutTo(const std::string& text, size_t room) {
  if (text.size() <= room) return text;
  constexpr const char* kCut = "...";
  const size_t keep = room > 3 ? room - 3 : 0;
  return text.substr(0, platform::Utf8PrefixLength(text, keep)) + kCut;
}

}  // namespace

NoticeParts SplitReason(const std::string& why) {
  NoticeParts parts;
  std::string rest = why;
  // The cause the line ends with: "(<who> refused ...: <reason>)" or
  // "... - <cause>".
  if (!rest.empty() && rest.back() == ')') {
    int depth = 0;
    for (size_t i = rest.size(); i-- > 0;) {
      if (rest[i] == ')') ++depth;
      if (rest[i] == '(' && --depth == 0) {
        if (i > 0 && rest[i - 1] == ' ') {
          parts.cause = rest.substr(i + 1, rest.size() - i - 2);
          rest.erase(i - 1);
        }
        break;
      }
    }
  }
  if (parts.cause.empty()) {
    if (const size_t dash = rest.rfind(" - "); dash != std::string::npos) {
      parts.cause = rest.substr(dash + 3);
      rest.erase(dash);
    }
  }
  // What happened, then what it happened to.
  const size_t error = rest.rfind("Error: ", 0) == 0 ? 7 : 0;
  const size_t colon = rest.find(": ", error);
  parts.head = rest.substr(error, colon == std::string::npos ? std::string::npos : colon - error);
  if (colon != std::string::npos) parts.details = rest.substr(colon + 2);
  return parts;
}

std::string AgentEndNotice(const std::string& why, const std::string& logLine, const std::string& fallback) {
  if (why.empty()) return fallback;
  const std::string tail = logLine.empty() ? std::string() : "\n" + logLine;
  if (why.size() + tail.size() <= kBalloonTextLimit) return why + tail;
  // Too long for the notice: what happened and its cause come first and
  // whole, the log's name stays whole (it tells the rest), and the details
  // (what it happened to) take what room is left.
  const NoticeParts parts = SplitReason(why);
  const std::string cause = parts.cause.empty() ? std::string() : ": " + parts.cause;
  const size_t fixed = cause.size() + tail.size();
  const std::string head = cutTo(parts.head, kBalloonTextLimit > fixed ? kBalloonTextLimit - fixed : 0);
  std::string notice = head + cause;
  const size_t left = kBalloonTextLimit - std::min(kBalloonTextLimit, notice.size() + tail.size());
  if (!parts.details.empty() && left > 1 + 3 + 8) notice += "\n" + cutTo(parts.details, left - 1);
  return notice + tail;
}

void CMainFrame::DestroyWindow() {
  if (m_bDestroyed) return;
  m_bDestroyed = true;
  if (m_bWatching) platform::KillTimer(GetSafeHwnd(), IDT_AGENT_WATCH);
  m_bWatching = false;
  StopTimer();
  m_pWatcher.reset();  // its destructor stops the notifications
  if (m_bRegistered) platform::UnregisterTopLevelWindow(GetSafeHwnd());
  m_bRegistered = false;
}

void CMainFrame::Shutdown() {
  m_TrayIcon.RemoveIcon();
  DestroyWindow();
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_bDestroyed) return 0;
  switch (message) {
    case WM_CONNECTION_STATE:
      return OnConnectionState(wParam);
    case platform::WM_TIMER:
      OnTimer(wParam);
      return 0;
    case platform::WM_CLOSE:
      OnClose();
      return 0;
    case platform::WM_COMMAND:
      switch (static_cast<UINT>(wParam & 0xFFFF)) {
        case ID_SYNC_NOW:
          if (OnUpdateSyncNow()) OnSyncNow();
          return 0;
        case ID_OPEN_CONSOLE:
          OnOpenConsole();
          return 0;
        case ID_TRAY_NOTHING:
          return 0;
        case ID_OPEN_AGENT:
          OnOpenAgent();
          return 0;
        case ID_APP_ABOUT:
          OnAppAbout();
          return 0;
        case ID_APP_EXIT:
          OnClose();
          return 0;
        default:
          return 0;
      }
    default:
      return platform::Window::WindowProc(message, wParam, lParam);
  }
}

LRESULT CMainFrame::OnConnectionState(WPARAM wParam) {
  const int state = static_cast<int>(wParam);
  UINT icon = IDI_CONNECTED;
  if (state == 0 || state == 1) {
    StopTimer();
    icon = IDI_NOT_CONNECTED;
  } else if (state == 2) {
    if (m_nSyncType == 0) {
      RequestSync(true);
      StartTimer();
    } else if (m_nSyncType == 1) {
      if (FirstConnectionFlag) {
        RequestSync(true);
      } else {
        FirstConnectionFlag = 1;
      }
    }
  }
  m_nConnectionState = state;
  m_TrayIcon.SetIcon(icon);
  PumpMessages(GetSafeHwnd());
  return 0;
}

void CMainFrame::OnTimer(platform::UINT_PTR id) {
  if (id == IDT_AGENT_WATCH) {
    CheckAgents(0);
    return;
  }
  if (id != IDT_AUTOSYNC) return;
  StopTimer();
  OnSyncNow();
}

bool CMainFrame::OnUpdateSyncNow() const { return m_nConnectionState != 0 && m_nConnectionState != 1; }

void CMainFrame::OnSyncNow() { RequestSync(false); }

void CMainFrame::RequestSync(bool docking) {
  // The monitor has no window to show what became of a request: each one
  // says it on the standard error, for whoever looks into a docking that did
  // not synchronize.
  // An agent that has ended is no longer waited for; a docking that waited
  // for it gets its run now, which serves this request too.
  if (!m_agents.empty() && CheckAgents(0)) return;
  HWND agent = platform::FindWindow("", kAgentTitle);
  // An agent the monitor started that is there without its window is
  // ending (or not yet showing): a new one would find it holding its
  // single-instance lock and end at once, running nothing. Most end within
  // moments, and are waited for that long; else the request gets its run
  // once that agent has ended.
  if (!m_bLaunching && agent == 0 && !m_agents.empty()) {
    if (CheckAgents(kAgentEndingWaitMs)) return;
    agent = platform::FindWindow("", kAgentTitle);
  }
  if (!m_bLaunching && agent == 0 && !m_agents.empty()) {
    m_pendingDocking = PendingDocking::AgentEnding;
    std::fprintf(stderr, "traymonitor: synchronize: the agent is ending; a run starts once it has ended\n");
  } else if (m_bLaunching || agent != 0) {
    if (agent != 0) platform::SetForegroundWindow(agent);
    // A docking while the monitor's own agent runs: that agent cannot take
    // it if the undock before it stopped the run (DockingNeedsItsOwnRun).
    if (docking && agent != 0 && !m_agents.empty() && m_pendingDocking == PendingDocking::None) {
      m_pendingDocking = PendingDocking::AgentOpen;
    }
    std::fprintf(stderr, "traymonitor: synchronize: the agent runs already; brought it forward\n");
  } else if (const HWND console = platform::FindWindow("", kConsoleTitle); console != 0) {
    platform::SetForegroundWindow(console);
    std::fprintf(stderr, "traymonitor: synchronize: the console is open; brought it forward, no agent started\n");
  } else {
    StopTimer();
    // Only the call that starts the agent holds the flag: a request nested in
    // the launch's message pump must not clear it for a later one.
    m_bLaunching = 1;
    const std::string path = AgentPath();
    if (path.empty()) {
      std::fprintf(stderr, "traymonitor: synchronize: no agent is registered; nothing started\n");
    } else {
      // The agent is kept as the monitor's child: how its run ended comes
      // back with its exit status.
      platform::ProcessId agent = 0;
      const intptr_t code = LaunchProgram(path, "", "/auto", false, false, &agent);
      std::fprintf(stderr, "traymonitor: synchronize: %s %s /auto\n", code > 32 ? "started" : "could not start",
                   path.c_str());
      if (code > 32) WatchAgent(agent);
    }
    m_bLaunching = 0;
  }
  if (m_nSyncType == 0 && !m_bDestroyed) StartTimer();
}

void CMainFrame::OnOpenConsole() {
  const std::string path = ConsolePath();
  if (path.empty()) return;
  ShellOpen(path, "", "", 0, SW_SHOWNORMAL_CODE, platform::TRUE, platform::FALSE);
}

void CMainFrame::OnOpenAgent() {
  const HWND agent = platform::FindWindow("", kAgentTitle);
  if (m_bLaunching || agent != 0) {
    if (agent != 0) platform::SetForegroundWindow(agent);
    return;
  }
  const std::string path = AgentPath();
  if (!path.empty()) LaunchProgram(path, "", "", true, false);
}

void CMainFrame::OnAppAbout() {
  CAboutDlg about;
  about.DoModal();
}

void CMainFrame::OnClose() {
  m_TrayIcon.RemoveIcon();
  DestroyWindow();
  platform::PostQuitMessage(0);
}
