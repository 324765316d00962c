// The agent's window: construction, controls, commands, the connection and
// the placement. The run itself is in agent_run.cpp.

#include "agent_dlg.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>

#include <cstdio>

#include "about_dlg.h"
#include "agent_app.h"
#include "console/run_support.h"
#include "console/settings_store.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/hyperlink_static.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/rapi_binding.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/system_info.h"
#include "platform/resources.h"

using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

namespace {

constexpr unsigned kTextTitle = 57344;
constexpr unsigned kTextHelpPage = 102;
constexpr unsigned kTextNoConnection = 1377;
constexpr UINT kToolBarId = 128;
constexpr UINT kToolBarBitmap = 2024;
constexpr UINT kMenuId = 7036;
constexpr UINT kIcon = 128;
constexpr int kShowNormal = 1;
// The header area of the window's template, and the height of a border.
constexpr int kHeaderArea = 4000;
constexpr int kBorder = 1;
constexpr const char* kConsoleLocation = "SOFTWARE\\Zelvo\\Shared\\Kestrovane\\Pocket PC\\Console\\Exe Location";
// The agent's bitmaps of the status view.
constexpr StatusViewBitmaps kBitmaps{14112, 14113, 138, 134, 10006, 139, 140};

}  // namespace

CAgentDlg::CAgentDlg(QWidget* parent)
    : platform::ResourceDialog(kTemplateId, parent),
      m_window(this, "AgentDlg", [this](UINT m, WPARAM w, LPARAM l) { return OnMessage(m, w, l); }),
      m_view(kBitmaps) {
  setWindowTitle(QString::fromStdString(LoadAppString(kTextTitle)));
  // Nobody answers the questions of an automatic run: the agent's own boxes
  // get their declining answers, the engine takes its table of unattended
  // answers.
  if (AgentAutoMode()) {
    InstallUnattendedAnswers(GetNotifyWindow());
    m_session.m_bUnattended = 1;
  }
  m_gwSession.SetRequiredVersion(2, 0, 1414);
  m_globals.m_strNoCategory = "< " + LoadAppString(kTextNoCategory) + " >";
  std::string error;
  if (m_shared.Create(&error) == 0) ShowMessageBox(error, MB_ICONINFORMATION_STYLE);
  m_strProgramFolder = GetModuleFolder(platform::FALSE);
  m_logFiles.SetFileVersionLines(false);
  InitProfileKeys();
  // The handheld is connected once the window shows (OnPostInit): one that
  // does not answer kept the agent without a window for the link's wait.
  ReadSettings();
  m_view.SetDeviceName(m_session.m_strDeviceName);
  // No connection icon until the watcher has started.
  m_view.SetConnectionState(-1);
  // The last run of this handheld did not complete (an automatic run's
  // window is gone with it): the header says so from the start.
  ShowLastRun(m_view);
}

CAgentDlg::~CAgentDlg() {
  // The calls to the handheld end first: nothing they read reaches a window
  // that goes.
  m_handheld.End();
  DestroyWindow();
  EndWorkers();
  if (m_pWatcher) m_pWatcher->Stop();
  m_pWatcher.reset();
  delete g_pRapiBinding;
  g_pRapiBinding = nullptr;
}

// ---- settings and the handheld

void CAgentDlg::InitProfileKeys() { ::InitProfileKeys(m_session, std::string(), m_strProgramFolder, m_deviceFacts); }

void CAgentDlg::ReadSettings() {
  // The console-only display options are read too; the agent uses neither.
  ::ReadSettings(m_session, m_globals, std::string(), m_strProgramFolder, m_deviceFacts);
  SetLogFolders(m_session);
  // The name the partnership gives the handheld wins over a stored one.
  if (g_pRapiBinding != nullptr && g_pRapiBinding->m_pPartnership &&
      !g_pRapiBinding->m_pPartnership->displayName.empty()) {
    m_session.m_strDeviceName = g_pRapiBinding->m_pPartnership->displayName;
  }
}

int CAgentDlg::ConnectDevice() {
  PumpMessages();
  ShowWaitCursor();
  PumpMessages();
  // No call of the window's may use the binding that goes.
  m_handheld.Reset();
  delete g_pRapiBinding;
  g_pRapiBinding = new CRapiBinding();
  if (g_pRapiBinding->LoadRapi()) {
    delete g_pRapiBinding;
    g_pRapiBinding = nullptr;
    ShowArrowCursor();
    return 1;
  }
  // The handheld's device id is read when it docks, off the window's thread
  // (ReadDeviceCategories). The wait dispatches the window's messages: it
  // says what it waits for, and its close cuts the wait short (OnCancel).
  m_view.SetWaiting(LoadAppString(kTextConnectingToHandheld) + "...");
  m_bConnecting = true;
  const HRESULT connected = g_pRapiBinding->Connect(nullptr);
  m_bConnecting = false;
  // The close gave the link's calls up: they are given back.
  if (m_bClosing) AbandonLinkCalls(false);
  ShowHandheldWait();
  if (connected < 0 && !m_bClosing) {
    ShowArrowCursor();
    // A handheld that refuses this desktop's link is docked: it says why.
    const std::string refused = LinkRefusal();
    ShowMessageBox(refused.empty() ? LoadAppString(kTextNoConnection) : refused, MB_ICONINFORMATION_STYLE);
  }
  TakePartnershipName(m_session);
  m_view.SetDeviceName(m_session.m_strDeviceName);
  ShowArrowCursor();
  PumpMessages();
  return 0;
}

int CAgentDlg::IsDeviceReady() const {
  return m_pWatcher && m_bWatcherStarted && g_pRapiBinding != nullptr && g_pRapiBinding->m_bRapiInitialised != 0 ? 1
                                                                                                               : 0;
}

void CAgentDlg::ReadDeviceCategories() {
  // Off the window's thread: the window answers meanwhile, and a run started
  // meanwhile waits for what it reads (OnHandheldCallsDone).
  ReadHandheldSoon(true, [this](const HandheldRead& read) {
    if (m_session.m_strLastDeviceId.empty() && !read.deviceId.empty()) m_session.m_strLastDeviceId = read.deviceId;
    ApplyDeviceCategories(read, m_globals);
  });
}

// ---- the window

bool CAgentDlg::OnInitDialog() {
  platform::ResourceDialog::OnInitDialog();
  setWindowIcon(platform::LoadIcon(kIcon));
  m_view.Attach(*this);
  m_view.SetKeepRowsInSight(true);
  // The bar shows only while the engine reports a step's progress.
  m_view.Progress().hide();
  createMenu();
  createToolBar();
  updateCommands();
  PumpMessages();
  RestorePlacement();
  PumpMessages();
  platform::PostMessage(GetNotifyWindow(), WM_AGENT_POST_INIT, 0, 0);
  return true;
}

void CAgentDlg::createMenu() {
  QMenu* menu = platform::LoadMenu(kMenuId, this);
  auto* box = qobject_cast<QBoxLayout*>(layout());
  if (menu == nullptr || box == nullptr) {
    delete menu;
    return;
  }
  m_pMenuBar = new QMenuBar(this);
  m_pMenuBar->setObjectName("c7036");
  for (QAction* action : menu->actions()) m_pMenuBar->addAction(action);
  box->setMenuBar(m_pMenuBar);
  for (QAction* action : menu->findChildren<QAction*>()) {
    const UINT id = action->data().toUInt();
    if (id == 0) continue;
    // View > Details shows whether the rows are shown, as the tool bar's
    // button does (updateCommands keeps both in step).
    if (id == ID_AGENT_DETAILS) action->setCheckable(true);
    QObject::connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    m_commandActions.emplace_back(action);
  }
}

void CAgentDlg::createToolBar() {
  auto* box = qobject_cast<QBoxLayout*>(layout());
  if (box == nullptr) return;
  m_pToolBar = new QToolBar(this);
  m_pToolBar->setObjectName("c" + QString::number(kToolBarId));
  m_pToolBar->setIconSize(QSize(20, 20));
  m_toolImages.Create(20, 20, ILC_MASK | ILC_COLOR8, 4, 1);
  m_toolImages.Add(platform::LoadBitmap(kToolBarBitmap), RGB(255, 0, 255));
  struct Button {
    UINT command;
    int image;
    bool check;
  };
  const Button buttons[] = {{IDC_SYNC, 0, false}, {ID_AGENT_STOP, 1, false}, {0, -1, false},
                            {ID_AGENT_DETAILS, 2, true}, {ID_AGENT_CONSOLE, 3, false}};
  for (const Button& button : buttons) {
    if (button.command == 0) {
      m_pToolBar->addSeparator();
      continue;
    }
    QAction* action = m_pToolBar->addAction(QIcon(m_toolImages.GetImage(button.image)), QString());
    action->setData(button.command);
    action->setObjectName("c" + QString::number(button.command));
    action->setCheckable(button.check);
    if (button.check) action->setChecked(m_bDetails != 0);
    // Push buttons name their command in a tool tip.
    if (!button.check) action->setToolTip(QString::fromStdString(LoadAppString(button.command)));
    const UINT id = button.command;
    QObject::connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    m_commandActions.emplace_back(action);
  }
  box->insertWidget(0, m_pToolBar);
}

void CAgentDlg::updateCommands() {
  const bool running = IsRunning();
  for (const QPointer<QAction>& action : m_commandActions) {
    if (!action) continue;
    const UINT id = action->data().toUInt();
    if (id == IDC_SYNC) action->setEnabled(!running);
    if (id == ID_AGENT_STOP) action->setEnabled(running && !IsStopping());
    if (id == ID_AGENT_DETAILS) action->setChecked(m_bDetails != 0);
  }
}

void CAgentDlg::postCommand(UINT id) { platform::PostMessage(GetNotifyWindow(), platform::WM_COMMAND, id, 0); }

void CAgentDlg::clearAutoMode() {
  SetAgentAutoMode(false);
  m_session.m_bUnattended = 0;
}

void CAgentDlg::OnCommand(UINT id) {
  switch (id) {
    case IDC_SYNC:
      if (IsRunning()) return;
      PumpMessages();
      postCommand(ID_SYNC_START);
      PumpMessages();
      return;
    case ID_AGENT_STOP:
      // Taken at once: a stop posted to the window's queue waited behind
      // the handler that was running (a run's start), which went on.
      PumpMessages();
      StopSync(platform::FALSE);
      PumpMessages();
      return;
    case ID_SYNC_START: StartSync(); return;
    case ID_AGENT_RETRY_AUTO: retryAutoRun(); return;
    case ID_AGENT_STOP_NOW:
      PumpMessages();
      StopSync(platform::FALSE);
      PumpMessages();
      return;
    case ID_AGENT_EXIT:
      OnCommand(ID_AGENT_STOP);
      PumpMessages();
      OnCancel();
      PumpMessages();
      return;
    case ID_AGENT_DETAILS: OnToggleDetails(); return;
    case ID_AGENT_CONSOLE: {
      clearAutoMode();
      const std::string console = RegReadString(kConsoleLocation, "", platform::FALSE, platform::HKEY_LOCAL_MACHINE);
      if (!console.empty()) ShellOpen(console, "", "", 0, kShowNormal, platform::TRUE, platform::FALSE);
      return;
    }
    case ID_AGENT_CLEAR_AUTO: clearAutoMode(); return;
    case ID_AGENT_HELP:
      clearAutoMode();
      // The page lies in the program's folder; a page that cannot be opened
      // is not reported.
      CHyperLinkStatic::GotoURL(AddBackslash(m_strProgramFolder) + LoadAppString(kTextHelpPage), kShowNormal);
      return;
    case ID_AGENT_ABOUT: {
      clearAutoMode();
      CAboutDlg about;
      about.DoModal();
      return;
    }
    case ID_COMM_SETTINGS:
      clearAutoMode();
      if (m_pWatcher) m_pWatcher->ShowCommSettings();
      return;
    default: return;
  }
}

void CAgentDlg::OnToggleDetails() {
  QWidget* list = m_view.List();
  if (list == nullptr) return;
  const bool show = list->isHidden();
  list->setVisible(show);
  m_bDetails = show ? 1 : 0;
  updateCommands();
  fitToDetails();
}

void CAgentDlg::fitToDetails() {
  if (layout() == nullptr) return;
  // The template's layout counts a row list just hidden (or shown) only when
  // its posted layout requests are handled, and the window's minimum with
  // it: handled first, the window can change its height at once.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  layout()->activate();
  // The layout's own limits (a minimum of 0 is none of the window's own).
  setMinimumHeight(0);
  setMaximumHeight(QWIDGETSIZE_MAX);
  layout()->activate();
  QWidget* header = GetDlgItem(kHeaderArea);
  if (m_bDetails == 0 && header != nullptr) {
    // Without the rows the window is its header: it ends one border below
    // it and keeps to it, so the header never stands between empty bands.
    // The header's place is taken with the layout packed.
    resize(width(), minimumSizeHint().height());
    layout()->activate();
    const int bottom = header->mapTo(this, QPoint(0, header->height())).y() + kBorder;
    setMinimumHeight(bottom);
    setMaximumHeight(bottom);
    resize(width(), bottom);
  } else if (height() < sizeHint().height()) {
    resize(width(), sizeHint().height());
  }
}

void CAgentDlg::OnCancel() {
  // The window goes at once: a wait for the handheld to connect ends now.
  m_bClosing = true;
  if (m_bConnecting) AbandonLinkCalls(true);
  // A run under way ends here, not after it.
  EndWorkers();
  StopSync(platform::FALSE);
  PumpMessages();
  platform::ResourceDialog::OnCancel();
}

void CAgentDlg::paintEvent(QPaintEvent* event) {
  platform::ResourceDialog::paintEvent(event);
  QPainter dc(this);
  m_view.PaintHeader(dc);
}

LRESULT CAgentDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case platform::WM_COMMAND: OnCommand(static_cast<UINT>(wParam & 0xFFFF)); return 1;
    case WM_AGENT_POST_INIT: OnPostInit(); return 1;
    case WM_CONNECTION_STATE: OnConnectionState(static_cast<int>(wParam)); return 1;
    case WM_AGENT_UNATTENDED: {
      std::unique_ptr<std::string> note(reinterpret_cast<std::string*>(lParam));
      if (!note) return 1;
      // Into the run's logs (once they are open: a box of the start comes
      // before them); outside a run, with both logs off, or for a start
      // given up before its logs, on the standard error, so an automatic
      // start that did not run says why.
      const bool logging = m_session.m_bLogEnabledGW != 0 || m_session.m_bLogEnabledAB != 0;
      if (!logging || !LogForRun(*note)) LinesWithoutRunLogs({*note});
      return 1;
    }
    default: return HandleRunMessage(message, wParam, lParam) ? 1 : 0;
  }
}

void CAgentDlg::LinesWithoutRunLogs(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::fprintf(stderr, "syncclient: %s\n", line.c_str());
}

void CAgentDlg::OnPostInit() {
  PumpMessages();
  // The link, with the window up: it says it connects, and answers.
  ConnectDevice();
  if (m_bClosing) {
    // Closed before the handheld connected: an automatic start that did not run.
    if (AgentAutoMode()) noteAutoNotRun(kTextNotRunNotConnected, "the window was closed while it connected to the handheld");
    return;
  }
  ShowWaitCursor();
  PumpMessages();
  m_pWatcher = std::make_unique<CActiveSyncWatcher>();
  if (m_pWatcher->Start(GetNotifyWindow()) != 0) {
    m_pWatcher.reset();
  } else {
    m_bWatcherStarted = true;
    m_view.SetConnectionState(m_nConnectionState, !LinkRefusal().empty());
  }
  ShowArrowCursor();
  PumpMessages();
  if (AgentAutoMode()) postCommand(ID_SYNC_START);
}

void CAgentDlg::OnConnectionState(int state) {
  if (state == 0) {
    NoteConnectionLost();
    // Only a run under way is stopped: a stop handled after the next
    // docking began a run would end that one.
    if (IsRunning()) postCommand(ID_AGENT_STOP);
  }
  if (state == 2 && g_pRapiBinding != nullptr) {
    TakePartnershipName(m_session);
    m_view.SetDeviceName(m_session.m_strDeviceName);
    update();
    // The docking's read runs beside no run (a stop cut its calls short,
    // and its error went into the run's logs). During a run this is the
    // run's docking (the engine's own watcher reports to this window too, and
    // an automatic start runs before the watcher reports it), unless the
    // handheld went meanwhile: that docking is read once the run has ended.
    if (!IsRunning()) {
      ReadDeviceCategories();
    } else if (DisconnectionsHeard() != m_nDisconnectionsAtStart) {
      m_bReadAfterRun = true;
    }
    NoteDocked();
  }
  // An automatic start that could not run waits for the next docking.
  // (A docking reports listening, active, address known; an undock, 0.)
  if (state == 0 && m_nAutoNotRun != 0) m_bAutoRetryArmed = true;
  if (state == 2 && m_nAutoNotRun != 0 && m_bAutoRetryArmed && AgentAutoMode() && !IsRunning()) {
    m_bAutoRetryArmed = false;
    postCommand(ID_AGENT_RETRY_AUTO);
  }
  if (state != m_nConnectionState) {
    m_nConnectionState = state;
    m_view.SetConnectionState(state, !LinkRefusal().empty());
    update();
  }
  PumpMessages();
}

// ---- placement

void CAgentDlg::RestorePlacement() {
  const std::string size = RegReadString(kAgentPlacementKey, "AppSize", platform::FALSE, platform::HKEY_CURRENT_USER);
  int left = 0, top = 0, right = 0, bottom = 0;
  // Four numbers at character positions 0, 5, 10 and 15; a text that does
  // not hold them counts as absent.
  const bool sized = size.size() >= 19 && size.size() <= 64 &&
                     std::sscanf(size.c_str(), "%d", &left) == 1 && std::sscanf(size.c_str() + 5, "%d", &top) == 1 &&
                     std::sscanf(size.c_str() + 10, "%d", &right) == 1 &&
                     std::sscanf(size.c_str() + 15, "%d", &bottom) == 1 && right > left && bottom > top;
  platform::DWORD details = 0;
  if (RegReadDword(kAgentPlacementKey, "AppPosition", &details, platform::HKEY_CURRENT_USER)) {
    m_bDetails = details != 0 ? 1 : 0;
  }
  if (m_bDetails == 0 && m_view.List() != nullptr) {
    m_view.List()->hide();
    layout()->activate();
  }
  platform::DWORD minimized = 0;
  RegReadDword(kAgentPlacementKey, "AppMinimized", &minimized, platform::HKEY_CURRENT_USER);
  if (sized) {
    setGeometry(left, top, right - left, bottom - top);
  } else {
    // The template's size, wide enough for the engine's longest step texts
    // in the Status column.
    resize(sizeHint().expandedTo(QWidget::size()));
  }
  fitToDetails();
  updateCommands();
  if (AgentAutoMode()) {
    lower();
    PumpMessages();
    setWindowState(Qt::WindowMinimized);
  } else if (minimized != 0) {
    setWindowState(Qt::WindowMinimized);
  } else {
    setWindowState(Qt::WindowNoState);
  }
  PumpMessages();
}

void CAgentDlg::DestroyWindow() {
  if (m_bDestroyed) return;
  m_bDestroyed = true;
  EndWorkers();
  StopSync(platform::FALSE);
  m_view.ClearEntries();
  const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
  char size[64];
  std::snprintf(size, sizeof size, "%04d %04d %04d %04d", normal.left(), normal.top(), normal.left() + normal.width(),
                normal.top() + normal.height());
  RegWriteString(kAgentPlacementKey, "AppSize", size, platform::HKEY_CURRENT_USER);
  RegWriteDword(kAgentPlacementKey, "AppPosition", static_cast<platform::DWORD>(m_bDetails), platform::HKEY_CURRENT_USER);
  const bool shownNormally = !isMinimized();
  RegWriteDword(kAgentPlacementKey, "AppMinimized", AgentAutoMode() || shownNormally ? 0 : 1,
                platform::HKEY_CURRENT_USER);
}
