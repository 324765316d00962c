#include "console_dlg.h"

#include <malloc.h>

#include <chrono>
#include <thread>

#include "console/settings_store.h"
#include "deskfoundation/com_helpers.h"
#include "deskfoundation/date_format.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/rapi_binding.h"
#include "deskfoundation/text_utils.h"
#include "groupware/gw_account.h"
#include "groupware/gw_address.h"
#include "groupware/gw_folder.h"
#include "platform/messagebox.h"
#include "platform/text.h"

using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

namespace {

constexpr UINT kPanelArea = 2058;
constexpr UINT kCaption = 2028;
constexpr unsigned kTextTitle = 57344;
constexpr unsigned kTextCaption = 324;
constexpr unsigned kTextStatusGroup = 316;
constexpr unsigned kTextStatusEntry = 321;
constexpr unsigned kTextRemoveAddresses = 3121;
constexpr uint8_t kSyncTypeNone = 3;
constexpr const char* kNothingToDo =
    "A sync will not be performed as a result of options specified in the Mail and Calendar and Contacts "
    "Environment panels.";

bool partRuns(uint8_t syncType) { return syncType <= 2; }

// Gives freed heap memory back to the system before and after a run.
void trimHeap() { malloc_trim(0); }

}  // namespace

CConsoleDlg::CConsoleDlg(QWidget* parent)
    : platform::ResourceDialog(kTemplateId, parent),
      m_window(this, "ConsoleDlg", [this](UINT m, WPARAM w, LPARAM l) { return OnMessage(m, w, l); }),
      m_logFiles(m_session, m_lock),
      m_statusPage(std::string()) {
  setWindowTitle(QString::fromStdString(LoadAppString(kTextTitle)));
  m_gwSession.SetRequiredVersion(2, 0, 1414);
  m_globals.m_strNoCategory = "< " + LoadAppString(kTextNoCategory) + " >";
  if (m_shared.Create(&m_strStartError) == 0) ShowMessageBox(m_strStartError, MB_ICONINFORMATION_STYLE);
  m_strProgramFolder = GetModuleFolder(platform::FALSE);
  ReadSettings(std::string());
  m_statusPage.SetDeviceName(m_session.m_strDeviceName);
}

CConsoleDlg::~CConsoleDlg() {
  StopSync(platform::FALSE);
  // Workers that a stop before any login left behind end here too.
  if (!m_workers.empty()) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_lock);
      m_shared.SetStopFlag(m_shared.GetInstance(), 1);
    }
    StopSyncWorkers(m_workers);
  }
}

CMapLists CConsoleDlg::MapLists() { return CMapLists(m_session, m_globals, m_gwSession.GetLoggedInAccount()); }

// ---- settings

void CConsoleDlg::InitProfileKeys(const std::string& user) {
  ::InitProfileKeys(m_session, user, m_strProgramFolder, LinkDeviceFacts());
}

void CConsoleDlg::ReadSettings(const std::string& user) {
  ::ReadSettings(m_session, m_globals, user, m_strProgramFolder, LinkDeviceFacts());
  SetLogFolders(m_session);
}

void CConsoleDlg::WriteSettings() {
  // The panels are applied here once they exist (they come with the rest of
  // the window); then the date window that applying derives without a panel.
  switch (m_session.m_nRetrieveTypeGW) {
    case 0:
      m_session.m_strStartDateGW.clear();
      m_session.m_strEndDateGW.clear();
      break;
    case 1:
      m_session.m_strStartDateGW = m_globals.m_strLastConnection;
      break;
    case 2:
      m_session.m_strStartDateGW = GetNowText(13, platform::TRUE);
      break;
    default:
      break;
  }
  if (m_session.m_bBeforeGW != 0 || m_session.m_bAfterGW != 0) m_session.m_strEndDateGW.clear();
  const CRapiBinding* binding = g_pRapiBinding;
  ::WriteSettings(m_session, m_globals, binding != nullptr ? binding->m_pPartnership.get() : nullptr);
  MapLists().WriteAddressBookFieldMap();
}

void CConsoleDlg::OnDeviceConnected() {
  if (IsRunning()) return;
  const std::string deviceId = LinkDeviceFacts().DeviceId();
  if (!deviceId.empty() && deviceId != m_session.m_strLastDeviceId) {
    // The window was built before the handheld answered: its profile was
    // "Default User" (or another handheld's). The handheld's own profile
    // and log folders take over.
    m_session.m_strLastDeviceId.clear();
    m_globals.m_deviceBooks.reset();
    m_session.m_multiUserList.clear();
    m_session.m_attachmentList.clear();
    ReadSettings(deviceId);
  }
  ReadDeviceCategories();
}

void CConsoleDlg::SetLastConnection(const std::string& when) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_globals.m_strLastConnection = when;
}

// ---- window

bool CConsoleDlg::OnInitDialog() {
  platform::ResourceDialog::OnInitDialog();
  m_caption.SubclassDlgItem(kCaption, this);
  m_caption.m_clrGradientStart = m_caption.m_clrGradientEnd = RGB(3, 21, 118);
  m_caption.SetWindowText(LoadAppString(kTextCaption));
  m_pPanelArea = GetDlgItem(kPanelArea);
  m_pSync = GetDlgItemAs<QPushButton>(IDC_SYNC);
  m_pStop = GetDlgItemAs<QPushButton>(IDC_STOP);
  if (m_pSync) {
    QObject::connect(m_pSync, &QPushButton::clicked, this, [this] {
      PumpMessages();
      platform::PostMessage(GetNotifyWindow(), platform::WM_COMMAND, ID_SYNC_START, 0);
    });
  }
  if (m_pStop) {
    QObject::connect(m_pStop, &QPushButton::clicked, this, [this] {
      PumpMessages();
      platform::PostMessage(GetNotifyWindow(), platform::WM_COMMAND, ID_STOP_COMMAND, 0);
      PumpMessages();
    });
  }
  if (auto* save = GetDlgItemAs<QPushButton>(IDC_SAVE_AND_CLOSE)) {
    QObject::connect(save, &QPushButton::clicked, this, [this] {
      StopSync(platform::FALSE);
      WriteSettings();
      EndDialog(platform::IDOK);
    });
  }
  UpdateSyncButtons();
  return true;
}

void CConsoleDlg::OnCancel() {
  StopSync(platform::FALSE);
  PumpMessages();
  platform::ResourceDialog::OnCancel();
}

void CConsoleDlg::UpdateSyncButtons() {
  const bool running = IsRunning();
  if (m_pSync) m_pSync->setEnabled(!running);
  if (m_pStop) m_pStop->setEnabled(running);
}

void CConsoleDlg::ShowStatusPanel() {
  if (m_pPanelArea == nullptr) return;
  if (!m_statusPage.HasWindow()) {
    m_statusPage.m_pHost = this;
    m_statusPage.Create(COptionsStatusPage::kTemplateId, this);
  }
  m_caption.SetWindowText(LoadAppString(kTextStatusGroup) + ": " + LoadAppString(kTextStatusEntry));
  m_statusPage.setGeometry(QRect(m_pPanelArea->mapTo(this, QPoint(0, 0)), m_pPanelArea->size()).adjusted(2, 2, -2, -2));
  m_statusPage.show();
  m_statusPage.raise();
  m_statusPage.setFocus();
}

LRESULT CConsoleDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case platform::WM_COMMAND:
      switch (static_cast<UINT>(wParam & 0xFFFF)) {
        case ID_SYNC_START: StartSync(); return 1;
        case ID_STOP_COMMAND:
          PumpMessages();
          StopSync(platform::FALSE);
          PumpMessages();
          return 1;
        case ID_LOGIN: StartGroupwareSession(1); return 1;
        case ID_STATUS_PANEL: ShowStatusPanel(); return 1;
        default: return 0;
      }
    case WM_SYNC_LOG_LINE: OnStatusText(wParam, lParam); return 1;
    case WM_SYNC_JOB_DONE: OnJobFinished(); return 1;
    case WM_CONNECTION_STATE:
      m_statusPage.SetConnectionState(static_cast<int>(wParam));
      if (wParam == 0 && IsRunning()) platform::PostMessage(GetNotifyWindow(), platform::WM_COMMAND, ID_STOP_COMMAND, 0);
      if (wParam == 2) OnDeviceConnected();
      return 1;
    default:
      if (message >= WM_SYNC_SET_TOTAL && message <= WM_SYNC_PROGRESS_STEP) {
        OnProgressMessage(message, lParam);
        return 1;
      }
      return 0;
  }
}

// ---- the driver

void CConsoleDlg::addStatusRows() {
  const bool mail = partRuns(m_session.m_nSyncTypeGW);
  const bool contacts = partRuns(m_session.m_nSyncTypeAB);
  std::vector<uint8_t> kinds;
  if (mail && m_session.m_bDeleteDBGW != 0) kinds.push_back(kLogKindDeleteDatabase);
  if (mail && m_session.m_bDeleteDBGW == 0) kinds.insert(kinds.end(), {2, 3, 4});
  if (contacts) {
    const bool unlink = m_session.m_bUnlinkGWRecordsAB != 0;
    const bool removeAll = m_session.m_bRemoveAllAddressesAB != 0;
    const bool remove = m_session.m_bRemoveAddressesAB != 0;
    if (unlink) kinds.push_back(kLogKindUnlink);
    if (removeAll) kinds.push_back(kLogKindRemoveAll);
    if (!removeAll && remove) kinds.push_back(kLogKindRemove);
    if (!unlink && !removeAll && !remove) kinds.insert(kinds.end(), {8, 9, 10});
  }
  for (const uint8_t kind : kinds) m_statusPage.AddEntry(new LogEntry(kind, kLogStateWaiting));
}

void CConsoleDlg::StartSync() {
  if (IsRunning()) return;
  PumpMessages();
  ShowStatusPanel();
  PumpMessages();

  if (!m_gwSession.IsLoggedIn()) {
    if (StartGroupwareSession(0) == 0) {
      UpdateSyncButtons();
      PumpMessages();
      return;
    }
  }
  m_session.m_nWorkerCount = 1;
  if (PrepareRunLists() != 0) {
    m_session.m_bRunning = 0;
    return;
  }
  WriteSettings();
  m_statusPage.SetDeviceName(m_session.m_strDeviceName);
  if (m_session.m_nSyncTypeGW == kSyncTypeNone && m_session.m_nSyncTypeAB == kSyncTypeNone) {
    ShowMessageBox(kNothingToDo, MB_ICONINFORMATION_STYLE);
    return;
  }
  if (m_session.m_bRemoveAddressesAB != 0 || m_session.m_bRemoveAllAddressesAB != 0) {
    if (ShowMessageBox(LoadAppString(kTextRemoveAddresses), platform::MB_YESNO | platform::MB_ICONQUESTION) !=
        platform::IDYES) {
      return;
    }
  }
  m_session.m_bRunning = 1;
  UpdateSyncButtons();
  PumpMessages();

  m_logFiles.SetLanguage(m_globals.m_strInterfaceLanguage);
  m_logFiles.OpenRunLogs();
  if (BuildRunAccounts() != 0) {
    m_session.m_bRunning = 0;
    UpdateSyncButtons();
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_shared.ClearRun(m_shared.GetInstance());
  }
  m_session.m_bRunning = 1;
  m_session.m_bStopRequested = 0;
  UpdateSyncButtons();
  PumpMessages();

  for (int i = 0; i < m_session.m_nWorkerCount; ++i) CreateWorker();
  m_statusPage.ClearEntries();
  PumpMessages();
  addStatusRows();

  size_t next = 0;
  for (const auto& account : m_runAccounts) {
    PumpMessages();
    if (m_shared.GetStopFlag(m_shared.GetInstance()) != 0) break;
    CSyncWorker* worker = nullptr;
    if (next < m_workers.size()) {
      worker = m_workers[next++].get();
    } else {
      // More accounts than workers: the first idle worker takes the next one.
      while (worker == nullptr) {
        for (const auto& candidate : m_workers) {
          if (!candidate->IsBusy()) worker = candidate.get();
        }
        if (worker != nullptr) break;
        if (m_session.m_bStopRequested != 0 || m_workers.empty()) return;
        PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    if (!worker->CopySession(m_session)) break;
    auto* job = new SyncJob(m_session.m_strLoginUserId, account->m_strDisplayName, m_session.m_strLoginPassword,
                            m_shared.GetInstance());
    trimHeap();
    m_bAllPosted = 1;
    ++m_nJobsOutstanding;
    platform::PostThreadMessage(worker->ThreadId(), WM_WORKER_RUN_JOB, 0, reinterpret_cast<LPARAM>(job));
    PumpMessages();
  }
  m_bAllPosted = 1;
}

CSyncWorker* CConsoleDlg::CreateWorker() {
  std::unique_ptr<CSyncWorker> worker;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    worker = std::make_unique<CSyncWorker>(*this);
    if (!m_strEngineFolder.empty()) worker->SetEngineFolder(m_strEngineFolder);
  }
  if (!worker->CreateThread()) return nullptr;
  PumpMessages();
  m_workers.push_back(std::move(worker));
  return m_workers.back().get();
}

void CConsoleDlg::StopSync(platform::BOOL pump) {
  if (m_session.m_bLoggedIn == 0) return;
  if (m_shared.GetStopFlag(m_shared.GetInstance()) == 0 || !m_workers.empty()) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_lock);
      m_shared.SetStopFlag(m_shared.GetInstance(), 1);
    }
    if (!m_workers.empty()) {
      PumpMessages();
      StopSyncWorkers(m_workers);
    }
  }
  m_session.m_bDeleteDBGW = 0;
  m_nJobsOutstanding = 0;
  m_bAllPosted = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_session.m_bRunning = 0;
    m_session.m_bStopRequested = 1;
    m_session.m_bRemoveAddressesAB = 0;
    m_session.m_bRemoveAllAddressesAB = 0;
  }
  trimHeap();
  if (pump) PumpMessages();
  if (m_pSync) {
    UpdateSyncButtons();
    PumpMessages();
  }
}

void CConsoleDlg::OnJobFinished() {
  --m_nJobsOutstanding;
  if ((m_nJobsOutstanding <= 0 && m_bAllPosted != 0) || m_shared.GetStopFlag(m_shared.GetInstance()) != 0) {
    StopSync(platform::TRUE);
  }
}

void CConsoleDlg::OnStatusText(WPARAM channel, LPARAM text) {
  const std::string line = TakeSyncLogText(text);
  const int c = static_cast<int>(channel & 0xFFFF);
  if (c == SYNC_CHANNEL_BOTH) return;
  m_logFiles.WriteLogLine(c, line, 0);
}

void CConsoleDlg::OnProgressMessage(UINT message, LPARAM value) {
  if (!m_statusPage.HasWindow()) return;
  m_statusPage.View().ApplyProgress(message, value, message == WM_SYNC_STEP_TEXT ? m_shared.GetStepText() : std::string());
}
