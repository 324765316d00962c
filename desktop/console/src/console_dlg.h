#pragma once
// CConsoleDlg: the console's main window (template 7036). This part holds
// what a synchronization needs of it: the settings (read when the window is
// built, written before every run and when it closes with saving), the
// pdaclient login and the run lists, the start and stop of a run on a sync
// worker with the Status panel following the engine's progress, the two log
// files, the map lists and the handheld's contact categories. The window is
// the worker's owner (CSyncDriver, shared with the sync agent): every message
// of the worker comes to its window handler.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QPushButton>

#include "console/console_globals.h"
#include "console/log_files.h"
#include "console/map_lists.h"
#include "console/sync_driver.h"
#include "deskfoundation/gradient_wnd.h"
#include "deskfoundation/active_sync_watcher.h"
#include "deskfoundation/task_panel.h"
#include "groupware/gw_address.h"
#include "groupware/gw_session.h"
#include "platform/resource_dialog.h"
#include "platform/widget_window.h"
#include "options_panels.h"
#include "startup_window.h"
#include "status_page.h"

// Commands of the window.
constexpr platform::UINT IDC_SYNC = 3014;
constexpr platform::UINT IDC_STOP = 1050;
constexpr platform::UINT IDC_SAVE_AND_CLOSE = 1030;
constexpr platform::UINT ID_SYNC_START = 32785;
constexpr platform::UINT ID_STOP_COMMAND = 7072;
constexpr platform::UINT ID_STATUS_PANEL = 5060;
constexpr platform::UINT ID_LOGIN = 500;
// The task panel's commands.
constexpr platform::UINT ID_FIRST_PANEL = 5050;
constexpr platform::UINT ID_LAST_PANEL = 5100;
constexpr platform::UINT ID_LOGIN_PANEL = 5059;
constexpr platform::UINT ID_CONNECTION_PANEL = 5077;
constexpr platform::UINT ID_INFO_PANEL = 5057;

// The program's release date, shown on the Information panel.
constexpr const char* kReleaseDate = "30-Jan-2006";
// The handheld keeps at most this many contact categories.
constexpr size_t kMaxDeviceCategories = 16;

// The automatic-sync registration: the logon Run value and the tray
// monitor's path and window.
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "Zelvo AutoSync";
constexpr const char* kAutoSyncExeKey = "SOFTWARE\\Zelvo\\Shared\\Kestrovane\\Pocket PC\\AutoSync\\Exe Location";
constexpr const char* kAutoSyncTitle = "Zelvo Kestrovane AutoSync";
constexpr const char* kAgentTitle = "Zelvo Kestrovane Transfer Agent";

// What the console knows of the pdaclient client and the logged-in account
// (filled at the login), for the Information panel.
struct GroupwareFacts {
  std::string m_strOwnerAddress;
  std::string m_strAccountText1;
  std::string m_strAccountText2;
  std::string m_strAccountNumber;
  std::string m_strVersionDate;
  std::string m_strVersionName;
  std::string m_strClientVersion;
};

// One registered task-panel command.
struct PanelEntry {
  CPrefsSubDlg* m_pPanel = nullptr;
  platform::UINT m_nTemplateId = 0;
  unsigned m_nCaption = 0;
  int m_nGroup = -1;
};

class CConsoleDlg : public platform::ResourceDialog, public CSyncDriver {
 public:
  static constexpr platform::UINT kTemplateId = 7036;

  // With connectDevice the window connects to the handheld while it is
  // built and watches the connection from its start (the program); without
  // it the caller binds the link itself (tests).
  explicit CConsoleDlg(QWidget* parent = nullptr, bool connectDevice = false);
  ~CConsoleDlg() override;

  // Settings (read once by the constructor).
  void InitProfileKeys(const std::string& user);
  // Binds the link and connects to the handheld (at most the binding's wait),
  // showing the start-up window meanwhile; true on failure. The person who
  // closes the start-up window meanwhile ends the wait at once and closes
  // the console (ClosedAtStart).
  bool ConnectDevice();
  bool ClosedAtStart() const { return m_bClosedAtStart; }
  void ReadSettings(const std::string& user);
  // The panels applied (ApplyPanels), then every value and list written in
  // one step (console/settings_store.h); a save that cannot be written says
  // so (SettingsNotSavedText) and changes nothing stored. True when written.
  bool WriteSettings();
  // The save being made while the panels are applied: a panel that writes
  // a list of its own (the address-book pairs) adds it there, so it is
  // written in the same step as the rest.
  SettingsWrite& SaveBeingMade() { return m_save; }
  // A handheld that connects after the start: the profile of "Default User"
  // is given up for the handheld's own, its settings read and the log
  // folders set again; the categories are read from it.
  void OnDeviceConnected();
  void OnDeviceConnectedPanels();

  // The driver.
  void StartSync();
  void StopSync(platform::BOOL pump) override;
  CStatusView* ProgressView() override { return m_statusPage.HasWindow() ? &m_statusPage.View() : nullptr; }
  // The Status panel shows it when it is opened.
  CStatusView* WaitView() override { return &m_statusPage.View(); }

  // pdaclient. The login shows the start-up window; closed meanwhile, the
  // login is given up (0) and a run whose start waits for it is stopped.
  int StartGroupwareSession(int interactive);
  void OnSessionStarted();
  int PrepareRunLists();
  int LoadFolderTree(CGWAccount* account);
  int AddSubfolders(CGWFolder* folder);
  int LoadProxyHistory();
  int BuildRunAccounts();
  // The pdaclient client command line of the login settings: each switch
  // whose value holds a blank has the value in quotation marks.
  static std::string BuildClientCommandLine(const SyncSession& settings, std::string* error);

  // The handheld's contact categories, read over the link.
  // The handheld's categories, read off the window's thread and then
  // merged (ApplyCategories) into the pairs and the open Address Books panel.
  void ReadDeviceCategories();
  void ApplyCategories(const HandheldRead& read);

  // The Status panel shown in the panel area (its window made on first use).
  void ShowStatusPanel();
  // Sync follows the connection watcher (enabled only while the handheld
  // is connected with its address known) and is off during a run; without
  // the link or the watcher both buttons are off.
  void UpdateSyncButtons();
  // Starts watching the connection (the program does it when the window is
  // built); false when the link's connection manager cannot be had.
  bool StartConnectionWatcher();
  // The watcher's last state (0 without a watcher).
  int ConnectionState() const;

  // The panels.
  void AddPanel(CPrefsSubDlg* panel, unsigned caption, int& group, platform::UINT command, int image,
                platform::BOOL collapsed);
  bool SelectPanel(platform::UINT command);
  // Copies every panel whose window exists into the settings (first step of
  // WriteSettings), then the date window.
  void ApplyPanels();
  // Registers or removes the automatic synchronization by "Schedule Type"
  // (the Connection panel applied); `before` is the type in force before.
  void RegisterAutoSync(uint8_t before);
  // Save and Close: the panels applied and the save made on the window's
  // thread, then written while the window answers (it paints and takes no
  // command meanwhile); the window closes once it is written. A save that
  // cannot be written is named and the window stays open.
  void SaveAndClose();
  bool IsSaving() const { return m_bSaving; }
  void ShowConnectionSettings();
  bool GroupwareReady() const { return m_session.m_bLoggedIn != 0 && m_bListsReady != 0; }
  // The Login panel's values into the settings, for a login.
  void CollectLoginSettings();
  GroupwareFacts& Facts() { return m_facts; }
  CTaskPanel& TaskPanel() { return m_taskPanel; }
  CPrefsSubDlg* Panel(platform::UINT command) const;
  // The panel made from the template (for the Environment template, the
  // side's when `side` is 0 or 1); null when there is none.
  COptionsPanel* PanelByTemplate(platform::UINT templateId, int side = -1) const;
  template <class T>
  T& PanelAs(platform::UINT command) const { return *static_cast<T*>(Panel(command)); }
  platform::UINT CurrentCommand() const { return m_nCurrentCommand; }
  COptionsStartPage& StartPage() { return *m_pStartPage; }
  CStartupProgressDlg* StartupWindow() const { return m_pStartup.get(); }
  CMessageIconDlg* MessageDialog() const { return m_pMessageDlg.get(); }
  std::string CaptionText() const;

  // SyncWorkerOwner.
  platform::HWND GetNotifyWindow() const override { return m_window.GetSafeHwnd(); }

  // State, for the program's other parts and the tests.
  COptionsStatusPage& StatusPage() { return m_statusPage; }
  CSyncLogFiles& LogFiles() { return m_logFiles; }
  CMapLists MapLists();
  const std::vector<std::unique_ptr<SyncAccount>>& RunAccounts() const { return m_runAccounts; }
  void SetProgramFolder(const std::string& folder) { m_strProgramFolder = folder; }
  // Builds the window's controls (the modal run does it itself).
  void InitWindow() { OnInitDialog(); }
  QPushButton* SyncButton() const { return m_pSync; }
  QPushButton* StopButton() const { return m_pStop; }

 protected:
  bool OnInitDialog() override;
  void OnCancel() override;
  // The shown panel follows the panel area when the window is laid out again.
  void resizeEvent(QResizeEvent* event) override;
  // Bitmap 150 at the bottom-left corner, under the task panel.
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  platform::LRESULT OnMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
  void buildPanels();
  void placeInPanelArea(QWidget& panel);
  void fillGroupwareFacts();
  // A login the person gave up (the start-up window closed): logged out, and
  // what it loaded dropped.
  void giveUpLogin();
  void UpdateRunCommands() override;
  int DisconnectionsHeard() const override { return m_pWatcher ? m_pWatcher->DisconnectionsHeard() : 0; }
  void OnHandheldCallsDone() override;
  bool StartWaits() const override { return m_nStartWaiting != 0; }
  // The start from the login on (its rows made and Stop offered): the
  // lists, the settings, the logs, the workers, the jobs.
  void continueStart(int start);
  // WriteSettings of a run's start: the panels applied here, the values
  // written while the window answers.
  void writeSettingsForRun();
  // The save of WriteSettings: the panels applied and everything gathered
  // into m_save, on the window's thread.
  void composeSave();
  // Writes m_save while the window answers; the registry's code.
  platform::LONG commitSaveWhileAnswering();
  // Save and Close's commands and the panels off while it writes, and on
  // again as they were.
  void showSaving(bool saving);
  // What the docking's read of the handheld found: its profile (when the
  // window was built without it), the open Connection panel, the categories.
  void onHandheldRead(const HandheldRead& read);

  platform::WidgetWindow m_window;
  COptionsStatusPage m_statusPage;
  CGradientWnd m_caption;
  QPixmap m_bitmap;
  QPointer<QPushButton> m_pSync;
  QPointer<QPushButton> m_pStop;
  QWidget* m_pPanelArea = nullptr;
  CTaskPanel m_taskPanel;
  std::unique_ptr<CActiveSyncWatcher> m_pWatcher;
  bool m_bConnectDevice = false;
  GroupwareFacts m_facts;
  std::unique_ptr<CStartupProgressDlg> m_pStartup;
  std::unique_ptr<CMessageIconDlg> m_pMessageDlg;  // made with the window, never shown
  std::vector<std::unique_ptr<COptionsPanel>> m_panels;  // in apply order
  SettingsWrite m_save;
  // Save and Close writes the settings: the window's commands wait, and a
  // close asked for meanwhile is the one that follows the save.
  bool m_bSaving = false;
  bool m_bCloseAsked = false;
  std::unique_ptr<COptionsStartPage> m_pStartPage;
  std::map<platform::UINT, PanelEntry> m_panelMap;
  std::vector<unsigned> m_groupCaptions;
  platform::UINT m_nCurrentCommand = 0;
  int m_nLastConnectionState = 0;
  // A start that waits for the window's calls to the handheld (its number).
  int m_nStartWaiting = 0;
  // The window connects to the handheld while it is built, and the person
  // closed the start-up window meanwhile.
  bool m_bConnecting = false;
  bool m_bClosedAtStart = false;
  // The start-up window was closed during the login it shows.
  bool m_bLoginClosed = false;
  uint8_t m_nStatusGroup = 255;
  std::vector<std::unique_ptr<CGWAddress>> m_users;
  int m_bListsReady = 0;
  std::string m_strStartError;
};
