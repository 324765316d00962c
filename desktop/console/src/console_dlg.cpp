#include "console_dlg.h"

#include <QLayout>
#include <QPainter>

#include <chrono>
#include <utility>
#include <thread>

#include "console/run_support.h"
#include "console/settings_store.h"
#include "deskfoundation/com_helpers.h"
#include "deskfoundation/date_format.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/language.h"
#include "deskfoundation/masked_bitmap.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/rapi_binding.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/system_info.h"
#include "deskfoundation/text_utils.h"
#include "groupware/gw_account.h"
#include "groupware/gw_address.h"
#include "groupware/gw_folder.h"
#include "groupware/gw_token.h"
#include "platform/messagebox.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/window_directory.h"

using platform::BOOL;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

namespace {

constexpr UINT kPanelArea = 2058;
constexpr UINT kTaskPanel = 1002;
constexpr UINT kTaskImages = 14094;
constexpr UINT kBitmapCorner = 150;
constexpr unsigned kTextAgentRuns = 1491;
constexpr unsigned kTextLoadingLink = 358;
constexpr unsigned kTextConnecting = 359;
constexpr unsigned kTextWatching = 360;
constexpr unsigned kTextNoHandheld = 1377;
constexpr UINT kCaption = 2028;
constexpr unsigned kTextTitle = 57344;
constexpr unsigned kTextCaption = 324;
constexpr unsigned kTextStatusGroup = 316;
constexpr unsigned kTextStatusEntry = 321;
constexpr unsigned kTextRemoveAddresses = 3121;
constexpr const char* kNothingToDo =
    "A sync will not be performed as a result of options specified in the Mail and Calendar and Contacts "
    "Environment panels.";

}  // namespace

CConsoleDlg::CConsoleDlg(QWidget* parent, bool connectDevice)
    : platform::ResourceDialog(kTemplateId, parent),
      m_window(this, "ConsoleDlg", [this](UINT m, WPARAM w, LPARAM l) { return OnMessage(m, w, l); }),
      m_statusPage(std::string()) {
  setWindowTitle(QString::fromStdString(LoadAppString(kTextTitle)));
  m_gwSession.SetRequiredVersion(2, 0, 1414);
  m_globals.m_strNoCategory = "< " + LoadAppString(kTextNoCategory) + " >";
  m_bitmap = platform::LoadBitmap(kBitmapCorner);
  if (m_shared.Create(&m_strStartError) == 0) ShowMessageBox(m_strStartError, MB_ICONINFORMATION_STYLE);
  m_strProgramFolder = GetModuleFolder(platform::FALSE);
  m_pStartup = std::make_unique<CStartupProgressDlg>(this);
  m_pMessageDlg = std::make_unique<CMessageIconDlg>(this);
  m_bConnectDevice = connectDevice;
  if (m_bConnectDevice) ConnectDevice();
  ReadSettings(std::string());
  m_statusPage.SetDeviceName(m_session.m_strDeviceName);
  // The last run of this handheld did not complete: the Status panel's
  // header says so from the start.
  ShowLastRun(m_statusPage.View());
  buildPanels();
}

void CConsoleDlg::buildPanels() {
  m_panels.push_back(std::make_unique<COptionsLoginPage>(*this));
  m_panels.push_back(std::make_unique<COptionsEnvironmentPage>(*this, 0));
  m_panels.push_back(std::make_unique<COptionsGWItemsPage>(*this));
  m_panels.push_back(std::make_unique<COptionsGWSearchPage>(*this));
  m_panels.push_back(std::make_unique<COptionsGWFoldersPage>(*this));
  m_panels.push_back(std::make_unique<COptionsGWAdvancedPage>(*this));
  m_panels.push_back(std::make_unique<COptionsEnvironmentPage>(*this, 1));
  m_panels.push_back(std::make_unique<COptionsABActionsPage>(*this));
  m_panels.push_back(std::make_unique<COptionsABAddressBooksPage>(*this));
  m_panels.push_back(std::make_unique<COptionsABFieldsPage>(*this));
  m_panels.push_back(std::make_unique<COptionsABAdvancedPage>(*this));
  m_panels.push_back(std::make_unique<COptionsConnectionPage>(*this));
  m_panels.push_back(std::make_unique<COptionsInfoPage>(*this));
  // Made and applied like the others, but without a task-panel entry.
  m_panels.push_back(std::make_unique<COptionsMultiUserPage>(*this));
  m_panels.push_back(std::make_unique<COptionsABMultiSelectPage>(*this));
  m_pStartPage = std::make_unique<COptionsStartPage>(*this);
}

CConsoleDlg::~CConsoleDlg() {
  // The calls to the handheld end first: nothing they read reaches a window
  // that goes.
  m_handheld.End();
  // A run under way ends with the window, not after it.
  EndWorkers();
  StopSync(platform::FALSE);
  if (m_pWatcher) m_pWatcher->Stop();
  m_pWatcher.reset();
  // Workers that a stop before any login left behind end here too.
  EndWorkers();
  if (m_bConnectDevice) {
    delete g_pRapiBinding;
    g_pRapiBinding = nullptr;
  }
}

CMapLists CConsoleDlg::MapLists() { return CMapLists(m_session, m_globals, m_gwSession.GetLoggedInAccount()); }

// ---- settings

void CConsoleDlg::InitProfileKeys(const std::string& user) {
  ::InitProfileKeys(m_session, user, m_strProgramFolder, m_deviceFacts);
}

bool CConsoleDlg::ConnectDevice() {
  PumpMessages();
  ShowWaitCursor();
  m_pStartup->SetLine(126, LoadAppString(kTextLoadingLink) + "...");
  m_pStartup->SetLine(127, "");
  m_pStartup->ShowWindow(true);
  bool failed = false;
  if (g_pRapiBinding == nullptr) g_pRapiBinding = new CRapiBinding();
  if (g_pRapiBinding->LoadRapi()) {
    delete g_pRapiBinding;
    g_pRapiBinding = nullptr;
    failed = true;
  } else {
    m_pStartup->SetLine(126, LoadAppString(kTextConnecting) + "...");
    // The wait dispatches the start-up window's messages: its close ends the
    // console at once (the link's calls are given up, so the wait ends), not
    // after the link's wait.
    m_pStartup->OnClosed([this] {
      m_bClosedAtStart = true;
      if (m_bConnecting) AbandonLinkCalls(true);
    });
    m_bConnecting = true;
    const HRESULT connected = g_pRapiBinding->Connect(nullptr);
    m_bConnecting = false;
    m_pStartup->OnClosed({});
    if (m_bClosedAtStart) {
      AbandonLinkCalls(false);
      failed = true;
    } else if (connected < 0) {
      m_pStartup->ShowWindow(false);
      // A handheld that refuses this desktop's link is docked: it says why.
      const std::string refused = LinkRefusal();
      ShowMessageBox(refused.empty() ? LoadAppString(kTextNoHandheld) : refused, MB_ICONINFORMATION_STYLE);
      failed = true;
    } else {
      // The handheld's device id is read when it docks, off the window's
      // thread (OnDeviceConnected).
      TakePartnershipName(m_session);
    }
  }
  m_pStartup->ShowWindow(false);
  ShowArrowCursor();
  PumpMessages();
  return failed;
}

void CConsoleDlg::ReadSettings(const std::string& user) {
  ::ReadSettings(m_session, m_globals, user, m_strProgramFolder, m_deviceFacts);
  SetLogFolders(m_session);
  // The name the partnership gives the handheld wins over a stored one, so
  // the Status panel shows it from the start.
  TakePartnershipName(m_session);
  // The process-wide multi-select switch is on unless the profile says
  // "Multi-Select Disabled AB"; an empty address map turns it off for the
  // run of the program (the stored value stays).
  m_globals.m_bMultiSelect = m_session.m_bMultiSelectDisabledAB == 0 ? 1 : 0;
}

void CConsoleDlg::composeSave() {
  m_save = SettingsWrite();
  // The panels first: the Address Books panel adds its pairs to the save.
  ApplyPanels();
  const CRapiBinding* binding = g_pRapiBinding;
  const DevicePartnership* partnership = binding != nullptr ? binding->m_pPartnership.get() : nullptr;
  if (partnership != nullptr) m_session.m_strDeviceName = partnership->displayName;
  ComposeSettings(m_save, m_session, m_globals, partnership);
  MapLists().AddAddressBookFieldMap(m_save);
}

bool CConsoleDlg::WriteSettings() {
  composeSave();
  const platform::LONG written = std::exchange(m_save, SettingsWrite()).Commit();
  if (written != 0) ShowMessageBox(SettingsNotSavedText(written), MB_ICONINFORMATION_STYLE);
  return written == 0;
}

platform::LONG CConsoleDlg::commitSaveWhileAnswering() {
  // What is written is the save gathered before, taken out of the window:
  // nothing the window does meanwhile changes it (a Save and Close pressed
  // while a run's start writes gathers a save of its own). One step, but it
  // may wait for another program's write to the registry, or a busy disk.
  const SettingsWrite save = std::exchange(m_save, SettingsWrite());
  platform::LONG written = 0;
  platform::RunWhileAnswering([&] { written = save.Commit(); });
  return written;
}

void CConsoleDlg::writeSettingsForRun() {
  composeSave();
  // The run goes on with the settings the window shows; the person is told
  // that they are not stored.
  if (const platform::LONG written = commitSaveWhileAnswering(); written != 0) {
    ShowMessageBox(SettingsNotSavedText(written), MB_ICONINFORMATION_STYLE);
  }
}

void CConsoleDlg::ApplyPanels() {
  for (const auto& panel : m_panels) {
    if (!panel->HasWindow()) continue;
    panel->UpdateData(platform::TRUE);
    const uint8_t before = m_session.m_nScheduleType;
    panel->Apply();
    if (panel->m_nTemplateID == 12051) RegisterAutoSync(before);
  }
  if (m_statusPage.HasWindow()) m_statusPage.UpdateData(platform::TRUE);
  // The date window, whether or not the Search panel was applied.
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
}

void CConsoleDlg::RegisterAutoSync(uint8_t before) {
  const uint8_t type = m_session.m_nScheduleType;
  if (type == 2) {
    RegRemoveValue(kRunKey, kRunValue, platform::HKEY_CURRENT_USER);
    if (before != 2) {
      if (const platform::HWND monitor = platform::FindWindow(std::string(), kAutoSyncTitle)) {
        platform::PostMessage(monitor, platform::WM_QUIT, 0, 0);
      }
    }
    return;
  }
  const std::string path = RegReadString(kAutoSyncExeKey, "", platform::FALSE, platform::HKEY_LOCAL_MACHINE);
  RegWriteString(kRunKey, kRunValue, path, platform::HKEY_CURRENT_USER);
  if (path.empty()) return;
  // The shell reports a failure with its own text.
  ShellOpen(path, std::string(), "/new", 0, 1, platform::TRUE, platform::FALSE);
}

void CConsoleDlg::OnDeviceConnectedPanels() {
  // Panels without a window take the handheld's profile as read now.
  for (const auto& panel : m_panels) {
    if (!panel->HasWindow()) panel->LoadSettings();
  }
}

void CConsoleDlg::OnDeviceConnected() {
  if (IsRunning()) return;
  // The partnership names the handheld.
  TakePartnershipName(m_session);
  // Its device id, mailbox directory and categories are read off the
  // window's thread; the window answers meanwhile.
  ReadHandheldSoon(true, [this](const HandheldRead& read) { onHandheldRead(read); });
}

void CConsoleDlg::onHandheldRead(const HandheldRead& read) {
  // A run begun meanwhile has its settings; the next docking reads again.
  // A start that waits for the read takes it.
  if (IsRunning() && m_nStartWaiting == 0) return;
  const std::string& deviceId = read.deviceId;
  if (!deviceId.empty() && deviceId != m_session.m_strLastDeviceId) {
    // The window was built before the handheld answered: its profile was
    // "Default User" (or another handheld's). The handheld's own profile
    // and log folders take over.
    m_session.m_strLastDeviceId.clear();
    m_globals.m_deviceBooks.reset();
    m_session.m_multiUserList.clear();
    m_session.m_attachmentList.clear();
    // The pairs of the other profile's address books are not this one's.
    m_session.m_addressBookMap.clear();
    if (auto* books = static_cast<COptionsABAddressBooksPage*>(PanelByTemplate(10030)); books && books->HasWindow()) {
      books->ClearList();
    }
    ReadSettings(deviceId);
    OnDeviceConnectedPanels();
    ShowLastRun(m_statusPage.View());
  }
  if (auto* connection = static_cast<COptionsConnectionPage*>(PanelByTemplate(12051));
      connection != nullptr && connection->HasWindow() && connection->m_strDeviceId != m_session.m_strLastDeviceId) {
    connection->m_strDeviceId = m_session.m_strLastDeviceId;
    panel::Text(*connection, 1058, connection->m_strDeviceId, false);
  }
  ApplyCategories(read);
}

// ---- window

bool CConsoleDlg::OnInitDialog() {
  platform::ResourceDialog::OnInitDialog();
  setWindowTitle(QString::fromStdString(LoadAppString(kTextTitle)));
  m_caption.SubclassDlgItem(kCaption, this);
  m_pPanelArea = GetDlgItem(kPanelArea);
  m_pSync = GetDlgItemAs<QPushButton>(IDC_SYNC);
  m_pStop = GetDlgItemAs<QPushButton>(IDC_STOP);
  if (m_pSync) {
    QObject::connect(m_pSync, &QPushButton::clicked, this, [this] {
      // The sync agent runs its own synchronizations: one at a time.
      if (platform::FindWindow(std::string(), kAgentTitle) != 0) {
        ShowMessageBox(LoadAppString(kTextAgentRuns), MB_ICONINFORMATION_STYLE);
        return;
      }
      PumpMessages();
      platform::PostMessage(GetNotifyWindow(), platform::WM_COMMAND, ID_SYNC_START, 0);
      PumpMessages();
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
    QObject::connect(save, &QPushButton::clicked, this, [this] { SaveAndClose(); });
  }

  // The task panel: four groups with their panels, in the table's order.
  m_taskPanel.SubclassDlgItem(kTaskPanel, this);
  m_taskPanel.AddBitmap(kTaskImages);
  struct Row {
    CPrefsSubDlg* panel;
    unsigned caption;
    UINT command;
    int image;
  };
  const struct {
    unsigned caption;
    BOOL collapsed;
    std::vector<Row> rows;
  } groups[] = {
      {310, platform::FALSE, {{PanelByTemplate(7041), 314, 5059, 10}, {PanelByTemplate(12051), 335, 5077, 11}}},
      {344,
       platform::TRUE,
       {{PanelByTemplate(10022, 0), 326, 5061, 0},
        {PanelByTemplate(10023), 327, 5062, 1},
        {PanelByTemplate(10025), 303, 5064, 3},
        {PanelByTemplate(10024), 312, 5063, 2},
        {PanelByTemplate(10026), 328, 5065, 4}}},
      {343,
       platform::TRUE,
       {{PanelByTemplate(10022, 1), 326, 5071, 0},
        {PanelByTemplate(10027), 329, 5072, 5},
        {PanelByTemplate(10030), 330, 5073, 6},
        {PanelByTemplate(10032), 332, 5075, 8},
        {PanelByTemplate(10033), 328, 5076, 4}}},
      {316, platform::TRUE, {{&m_statusPage, 321, ID_STATUS_PANEL, 13}, {PanelByTemplate(131), 304, ID_INFO_PANEL, 14}}},
  };
  for (const auto& group : groups) {
    int index = -1;
    AddPanel(nullptr, group.caption, index, group.caption, -1, group.collapsed);
    if (group.caption == kTextStatusGroup) m_nStatusGroup = static_cast<uint8_t>(index);
    for (const Row& row : group.rows) AddPanel(row.panel, row.caption, index, row.command, row.image, platform::FALSE);
  }

  m_caption.SetWindowText(LoadAppString(kTextCaption));
  m_caption.m_clrGradientStart = m_caption.m_clrGradientEnd = RGB(3, 21, 118);
  // The connection watcher tells the window of every change from now on.
  if (m_bConnectDevice) StartConnectionWatcher();
  // The start panel until the first selection.
  if (m_pStartPage->Create(m_pStartPage->m_nTemplateID, this)) {
    placeInPanelArea(*m_pStartPage);
    m_pStartPage->show();
    m_pStartPage->setFocus();
  }
  // The last run of this handheld did not complete (an automatic run's
  // window is gone with it): the window opens on the Status panel, whose
  // header says how it ended.
  if (!m_statusPage.View().GetNote().empty()) ShowStatusPanel();
  UpdateSyncButtons();
  return true;
}

void CConsoleDlg::AddPanel(CPrefsSubDlg* panel, unsigned caption, int& group, UINT command, int image,
                           BOOL collapsed) {
  if (panel == nullptr) {
    group = m_taskPanel.AddGroup(LoadAppString(caption), collapsed);
    if (group >= static_cast<int>(m_groupCaptions.size())) m_groupCaptions.resize(static_cast<size_t>(group) + 1);
    m_groupCaptions[static_cast<size_t>(group)] = caption;
    return;
  }
  panel->m_pHost = this;
  PanelEntry& entry = m_panelMap[command];
  entry.m_pPanel = panel;
  entry.m_nTemplateId = panel->m_nTemplateID;
  entry.m_nCaption = caption;
  entry.m_nGroup = group;
  m_taskPanel.AddItem(group, LoadAppString(caption), command, image, reinterpret_cast<uintptr_t>(&entry));
}

COptionsPanel* CConsoleDlg::PanelByTemplate(UINT templateId, int side) const {
  for (const auto& panel : m_panels) {
    if (panel->m_nTemplateID != templateId) continue;
    if (side >= 0 && static_cast<COptionsEnvironmentPage*>(panel.get())->m_nSide != side) continue;
    return panel.get();
  }
  return nullptr;
}

CPrefsSubDlg* CConsoleDlg::Panel(UINT command) const {
  const auto at = m_panelMap.find(command);
  return at == m_panelMap.end() ? nullptr : at->second.m_pPanel;
}

std::string CConsoleDlg::CaptionText() const { return m_caption.GetWindowText(); }

void CConsoleDlg::resizeEvent(QResizeEvent* event) {
  platform::ResourceDialog::resizeEvent(event);
  if (layout() != nullptr) layout()->activate();
  if (m_pStartPage && m_pStartPage->HasWindow() && m_pStartPage->isVisible()) placeInPanelArea(*m_pStartPage);
  if (CPrefsSubDlg* current = Panel(m_nCurrentCommand)) placeInPanelArea(*current);
  if (m_statusPage.HasWindow() && m_statusPage.isVisible()) placeInPanelArea(m_statusPage);
}

void CConsoleDlg::paintEvent(QPaintEvent* event) {
  platform::ResourceDialog::paintEvent(event);
  if (m_bitmap.isNull()) return;
  QPainter painter(this);
  DrawMaskedBitmap(&painter, m_bitmap, 15, height() - 15 - m_bitmap.height(), RGB(0, 255, 0), platform::TRUE);
}

void CConsoleDlg::showEvent(QShowEvent* event) {
  platform::ResourceDialog::showEvent(event);
  if (layout() != nullptr) layout()->activate();
  if (m_pStartPage && m_pStartPage->HasWindow() && m_pStartPage->isVisible()) placeInPanelArea(*m_pStartPage);
  if (CPrefsSubDlg* current = Panel(m_nCurrentCommand)) placeInPanelArea(*current);
}

void CConsoleDlg::placeInPanelArea(QWidget& panel) {
  if (m_pPanelArea == nullptr) return;
  panel.setGeometry(QRect(m_pPanelArea->mapTo(this, QPoint(0, 0)), m_pPanelArea->size()).adjusted(2, 2, -2, -2));
}

bool CConsoleDlg::SelectPanel(UINT command) {
  if (command == m_nCurrentCommand || IsRunning() || m_panelMap.empty()) return false;
  PumpMessages();
  // A command without a panel leaves the window as it is (caption included).
  const auto at = m_panelMap.find(command);
  if (at == m_panelMap.end()) {
    if (CPrefsSubDlg* current = Panel(m_nCurrentCommand)) current->update();
    PumpMessages();
    return false;
  }
  if (m_pStartPage && m_pStartPage->HasWindow()) m_pStartPage->hide();
  m_caption.SetWindowText("");
  if (CPrefsSubDlg* current = Panel(m_nCurrentCommand)) current->hide();
  const PanelEntry& entry = at->second;
  std::string caption = LoadAppString(entry.m_nCaption);
  if (entry.m_nGroup >= 0 && static_cast<size_t>(entry.m_nGroup) < m_groupCaptions.size()) {
    caption = LoadAppString(m_groupCaptions[static_cast<size_t>(entry.m_nGroup)]) + ": " + caption;
  }
  m_caption.SetWindowText(caption);
  m_caption.update();
  CPrefsSubDlg& panel = *entry.m_pPanel;
  if (!panel.HasWindow()) panel.Create(entry.m_nTemplateId, this);
  placeInPanelArea(panel);
  panel.show();
  panel.raise();
  panel.setFocus();
  m_nCurrentCommand = command;
  return true;
}

void CConsoleDlg::SaveAndClose() {
  if (m_bSaving) return;
  composeSave();
  m_bSaving = true;
  m_bCloseAsked = false;
  showSaving(true);
  const platform::LONG written = commitSaveWhileAnswering();
  m_bSaving = false;
  showSaving(false);
  if (written != 0) {
    ShowMessageBox(SettingsNotSavedText(written) + " Save and Close again, or close the window without saving.",
                   MB_ICONINFORMATION_STYLE);
    // A close asked for meanwhile still closes, without the settings.
    if (!m_bCloseAsked) return;
  }
  OnCancel();
}

void CConsoleDlg::showSaving(bool saving) {
  auto* save = GetDlgItemAs<QPushButton>(IDC_SAVE_AND_CLOSE);
  if (save != nullptr) save->setEnabled(!saving);
  // The panels too: what is typed there meanwhile is not in the save, and
  // the window closes without it.
  for (const auto& panel : m_panels) {
    if (panel->HasWindow()) panel->setEnabled(!saving);
  }
  if (saving) {
    if (m_pSync) m_pSync->setEnabled(false);
    m_taskPanel.setEnabled(false);
  } else {
    UpdateRunCommands();
    if (!IsRunning()) m_taskPanel.setEnabled(true);
  }
}

void CConsoleDlg::ShowConnectionSettings() {
  if (m_pWatcher) m_pWatcher->ShowCommSettings();
}

void CConsoleDlg::CollectLoginSettings() {
  for (const auto& panel : m_panels) {
    if (panel->m_nTemplateID != 7041 || !panel->HasWindow()) continue;
    panel->UpdateData(platform::TRUE);
    panel->Apply();
  }
}

void CConsoleDlg::OnCancel() {
  // The window closes once its save is written.
  if (m_bSaving) {
    m_bCloseAsked = true;
    return;
  }
  EndWorkers();
  StopSync(platform::FALSE);
  PumpMessages();
  platform::ResourceDialog::OnCancel();
}

void CConsoleDlg::OnHandheldCallsDone() {
  const int start = std::exchange(m_nStartWaiting, 0);
  if (start == 0 || !StartGoesOn(start) || CutOffStartIfTheReadWasNotAnswered()) return;
  continueStart(start);
}

void CConsoleDlg::UpdateSyncButtons() {
  if (!m_pSync) return;
  auto disableBoth = [this] {
    m_pSync->setEnabled(false);
    if (m_pStop) m_pStop->setEnabled(false);
  };
  // Without the link or the watcher nobody tells the window of a handheld.
  if (g_pRapiBinding == nullptr || !m_pWatcher) {
    disableBoth();
  } else if (IsRunning()) {
    m_pSync->setEnabled(false);  // Stop keeps its state
  } else if (m_pWatcher->GetConnectionState() == 3) {
    m_pSync->setEnabled(true);
    // No run: a start that ended without one (refused, abandoned) turned
    // Stop on when it began.
    if (m_pStop) m_pStop->setEnabled(false);
  } else {
    disableBoth();
  }
}

void CConsoleDlg::UpdateRunCommands() {
  if (!IsRunning()) {
    UpdateSyncButtons();
    return;
  }
  // A run begins: Stop is the only command until it ends, and none while
  // the run stops.
  if (m_pSync) m_pSync->setEnabled(false);
  if (m_pStop) m_pStop->setEnabled(!IsStopping());
  m_taskPanel.setEnabled(false);
}

bool CConsoleDlg::StartConnectionWatcher() {
  if (m_pWatcher) return true;
  PumpMessages();
  ShowWaitCursor();
  m_pStartup->SetLine(126, LoadAppString(kTextWatching) + "...");
  m_pStartup->ShowWindow(true);
  m_pWatcher = std::make_unique<CActiveSyncWatcher>();
  if (m_pWatcher->Start(GetNotifyWindow()) != 0) m_pWatcher.reset();
  m_pStartup->ShowWindow(false);
  ShowArrowCursor();
  PumpMessages();
  return m_pWatcher != nullptr;
}

int CConsoleDlg::ConnectionState() const { return m_pWatcher ? m_pWatcher->GetConnectionState() : 0; }

void CConsoleDlg::ShowStatusPanel() {
  if (m_pPanelArea == nullptr) return;
  if (CTaskGroup* group = m_taskPanel.GetGroup(m_nStatusGroup)) {
    group->ToggleCollapsed(platform::TRUE);
    m_taskPanel.Refresh();
  }
  if (m_nCurrentCommand == ID_STATUS_PANEL) return;
  if (m_panelMap.count(ID_STATUS_PANEL) == 0) {
    // A window without its task panel (the driver's own tests).
    if (!m_statusPage.HasWindow()) {
      m_statusPage.m_pHost = this;
      m_statusPage.Create(COptionsStatusPage::kTemplateId, this);
    }
    placeInPanelArea(m_statusPage);
    m_statusPage.show();
    m_statusPage.raise();
    return;
  }
  SelectPanel(ID_STATUS_PANEL);
}

LRESULT CConsoleDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case platform::WM_COMMAND:
      // While Save and Close writes the settings the window answers but
      // takes no command but Stop: the window closes when it is written.
      if (m_bSaving && static_cast<UINT>(wParam & 0xFFFF) != ID_STOP_COMMAND &&
          static_cast<UINT>(wParam & 0xFFFF) != platform::IDCANCEL) {
        return 1;
      }
      switch (static_cast<UINT>(wParam & 0xFFFF)) {
        case ID_SYNC_START: StartSync(); return 1;
        case ID_STOP_COMMAND:
          PumpMessages();
          StopSync(platform::FALSE);
          PumpMessages();
          return 1;
        case ID_LOGIN: StartGroupwareSession(1); return 1;
        case IDC_SAVE_AND_CLOSE: SaveAndClose(); return 1;
        case platform::IDCANCEL: OnCancel(); return 1;
        default: {
          const UINT command = static_cast<UINT>(wParam & 0xFFFF);
          if (command >= ID_FIRST_PANEL && command <= ID_LAST_PANEL) {
            SelectPanel(command);
            return 1;
          }
          return 0;
        }
      }
    case WM_CONNECTION_STATE:
      if (wParam == 0 && IsRunning()) {
        NoteConnectionLost();
        platform::PostMessage(GetNotifyWindow(), platform::WM_COMMAND, ID_STOP_COMMAND, 0);
      }
      if (wParam == 2) {
        OnDeviceConnected();
        NoteDocked();
      }
      if (wParam == 2 || static_cast<int>(wParam) != m_nLastConnectionState) {
        m_statusPage.SetDeviceName(m_session.m_strDeviceName);
      }
      if (static_cast<int>(wParam) != m_nLastConnectionState) {
        m_nLastConnectionState = static_cast<int>(wParam);
        m_statusPage.SetConnectionState(m_nLastConnectionState, !LinkRefusal().empty());
        // A handheld gone takes the rows of its last run with it; a run it
        // cut off keeps them, to say so.
        if (wParam == 0 && !IsRunning() && m_statusPage.HasWindow()) m_statusPage.ClearEntries();
      }
      UpdateSyncButtons();
      PumpMessages();
      return 1;
    default: return HandleRunMessage(message, wParam, lParam) ? 1 : 0;
  }
}

// ---- the driver

void CConsoleDlg::StartSync() {
  if (IsRunning()) return;
  PumpMessages();
  ShowStatusPanel();
  PumpMessages();
  if (IsRunning()) return;
  // The handheld docked refuses this desktop's link (another release): the
  // run fails at once and says which side to update (its engine would only
  // have found the handheld unreachable).
  if (const std::string refused = LinkRefusal(); !refused.empty()) {
    m_logFiles.SetLanguage(m_globals.m_strInterfaceLanguage);
    FailRunAtStart(refused);
    UpdateSyncButtons();
    return;
  }
  // Stop is on from here, with its flag clear: a stop at any moment of the
  // start ends the run as the person's (the start looks after each pump).
  // The login, the lists and the settings come after it, the window
  // answering meanwhile.
  m_statusPage.ClearEntries();
  m_statusPage.View().AddRunRows(m_session);
  m_logFiles.SetLanguage(m_globals.m_strInterfaceLanguage);
  const int start = BeginStart();
  // What the handheld's docking reads (its profile, its categories) is the
  // run's: the start waits for it, the window answering meanwhile (Stop
  // among its commands) and its Status panel saying what it waits for.
  if (m_handheld.Busy()) {
    m_nStartWaiting = start;
    ShowHandheldWait();
    return;
  }
  continueStart(start);
}

void CConsoleDlg::continueStart(int start) {
  if (!m_gwSession.IsLoggedIn()) {
    const int loggedIn = StartGroupwareSession(0);
    if (!StartGoesOn(start)) return;
    if (loggedIn == 0) {
      AbandonStart();
      PumpMessages();
      return;
    }
  }
  m_session.m_nWorkerCount = 1;
  const int lists = PrepareRunLists();
  if (!StartGoesOn(start)) return;
  if (lists != 0) {
    AbandonStart();
    return;
  }
  writeSettingsForRun();
  if (!StartGoesOn(start)) return;
  m_statusPage.SetDeviceName(m_session.m_strDeviceName);
  if (m_session.m_nSyncTypeGW == kSyncNone && m_session.m_nSyncTypeAB == kSyncNone) {
    AbandonStart();
    ShowMessageBox(kNothingToDo, MB_ICONINFORMATION_STYLE);
    return;
  }
  if (m_session.m_bRemoveAddressesAB != 0 || m_session.m_bRemoveAllAddressesAB != 0) {
    const int answer =
        ShowMessageBox(LoadAppString(kTextRemoveAddresses), platform::MB_YESNO | platform::MB_ICONQUESTION);
    if (!StartGoesOn(start)) return;
    if (answer != platform::IDYES) {
      AbandonStart();
      return;
    }
  }
  // The rows as the applied panels say.
  m_statusPage.ClearEntries();
  m_statusPage.View().AddRunRows(m_session);
  OpenRunLogs();
  PumpMessages();
  if (!StartGoesOn(start)) return;
  if (BuildRunAccounts() != 0) {
    if (StartGoesOn(start)) AbandonStart();
    return;
  }
  if (!StartGoesOn(start)) return;
  BeginRun();
  if (!StartGoesOn(start)) return;
  PumpMessages();

  size_t next = 0;
  for (const auto& account : m_runAccounts) {
    PumpMessages();
    if (!StartGoesOn(start) && m_nJobsOutstanding == 0) return;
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
    if (!PostJob(*worker, *account)) break;
  }
  if (!IsRunning()) return;
  m_bAllPosted = 1;
}

void CConsoleDlg::StopSync(platform::BOOL pump) {
  NoteDisconnectionHeard();
  if (!StopWorkers()) return;
  // The run-once options the run carried out are cleared in the profile and
  // in the settings (the end of the last job is the one that pumps).
  const uint32_t cleared = EndRun(pump);
  // The panels follow: a shown one clears its copies of those options and
  // shows the last connection; one not yet shown takes the settings again,
  // so that it never brings a cleared option back.
  for (const auto& panel : m_panels) {
    if (panel->HasWindow()) {
      panel->OnRunEnded(cleared);
    } else {
      panel->LoadSettings();
    }
  }
  if (pump) PumpMessages();
  if (m_pSync) {
    UpdateSyncButtons();
    if (m_pStop) m_pStop->setEnabled(false);
    m_taskPanel.setEnabled(true);
    PumpMessages();
  }
}

void CConsoleDlg::fillGroupwareFacts() {
  m_facts = GroupwareFacts();
  if (const CGWAccount* account = m_gwSession.GetLoggedInAccount()) {
    if (const CGWAddress* owner = account->GetOwnerAddress()) m_facts.m_strOwnerAddress = owner->GetEmailAddress();
  }
  // The account's own texts and number, of the account the console works in.
  if (const CGWAccount* current = m_gwSession.GetCurrentAccount()) {
    m_facts.m_strAccountText1 = current->GetAccountTextA();
    m_facts.m_strAccountText2 = current->GetAccountTextB();
    m_facts.m_strAccountNumber = std::to_string(static_cast<uint32_t>(current->GetAccountNumber()));
  }
  // The client's version as the session found it, with its build (the
  // registry's text when the session found none).
  const std::string version = std::to_string(m_gwSession.GetApiMajor()) + "." + std::to_string(m_gwSession.GetApiMinor());
  const int build = m_gwSession.GetBuildNumber();
  m_facts.m_strClientVersion =
      version + "  (" +
      (build > 0 ? std::to_string(build)
                 : RegReadString(GW_CLIENT_KEY, GW_BUILD_VALUE, platform::FALSE, platform::HKEY_LOCAL_MACHINE)) +
      ")";
  // Only the running client answers its token commands.
  if (IsGroupwareRunning(6) != 0) {
    m_facts.m_strVersionDate = ExecuteGWToken("EnvVersionDate()", platform::FALSE);
    m_facts.m_strVersionName = ExecuteGWToken("EnvVersionName()", platform::FALSE);
  }
  for (const auto& panel : m_panels) {
    if (panel->m_nTemplateID != 131) continue;
    auto& info = static_cast<COptionsInfoPage&>(*panel);
    info.FillVersionRows();
    info.FillAccountRows();
  }
}
