#pragma once
// The console's options panels. Each copies the settings it edits from the
// main window's SyncSession when it is built (LoadSettings), gets its window
// from its template the first time it is selected, exchanges its members
// with its controls (DoDataExchange) and, when the main window applies the
// panels, copies its members back (Apply; only panels whose window exists
// are applied, after their controls were read).

#include <QPixmap>

#include <list>
#include <memory>
#include <string>

#include "deskfoundation/check_tree_ctrl.h"
#include "deskfoundation/color_label.h"
#include "deskfoundation/date_picker_wnd.h"
#include "deskfoundation/hyperlink_static.h"
#include "deskfoundation/image_list.h"
#include "deskfoundation/menu_button.h"
#include "deskfoundation/prefs_sub_dlg.h"
#include "field_map_grid.h"
#include "panel_support.h"
#include "platform/widget_window.h"
#include "syncrunner/session_lists.h"

class CConsoleDlg;
class QTreeWidget;
class QTreeWidgetItem;

// The mask the Login panel shows for a stored password: 32 dots.
constexpr const char* kPasswordMask = "................................";

class COptionsPanel : public CPrefsSubDlg {
 public:
  COptionsPanel(platform::UINT templateId, CConsoleDlg& owner) : CPrefsSubDlg(templateId), m_owner(owner) {}
  // Copies the panel's settings from the session into the members.
  virtual void LoadSettings() = 0;
  // Copies the members into the session (the controls were read first).
  virtual void Apply() = 0;
  // A run has ended (the panel has its window): the run-once options it
  // carried out (SYNC_ONE_SHOT_* bits) were cleared in the session, and the
  // last connection may be new. A panel that shows either follows.
  virtual void OnRunEnded(uint32_t clearedOneShots) { (void)clearedOneShots; }

 protected:
  CConsoleDlg& m_owner;
};

class COptionsLoginPage : public COptionsPanel {
 public:
  explicit COptionsLoginPage(CConsoleDlg& owner);
  void LoadSettings() override;
  void Apply() override;
  void OnBrowse();

  std::string m_strUserId, m_strAddress, m_strCachingPath, m_strOther, m_strPassword;
  uint32_t m_nPort = 0;

 protected:
  bool OnInitDialog() override;
  platform::BOOL DoDataExchange(platform::BOOL save) override;

 private:
  CMenuButton m_browse;
};

class COptionsConnectionPage : public COptionsPanel {
 public:
  explicit COptionsConnectionPage(CConsoleDlg& owner);
  void LoadSettings() override;
  void Apply() override;

  int32_t m_bClientIntegration = 0;
  uint32_t m_nScheduleMinutes = 10;
  int32_t m_nScheduleType = 0;
  std::string m_strMailboxDirectory, m_strDeviceId;

 protected:
  bool OnInitDialog() override;
  platform::BOOL DoDataExchange(platform::BOOL save) override;

 private:
  void clampMinutes();
  CSpinButtonCtrl m_spin;
};

class COptionsEnvironmentPage : public COptionsPanel {
 public:
  COptionsEnvironmentPage(CConsoleDlg& owner, int side);
  void LoadSettings() override;
  void Apply() override;

  int32_t m_nSyncType = 0;
  uint32_t m_nMinimumMemory = 1000;
  int32_t m_bLogEnabled = 0;
  const int m_nSide;

 protected:
  bool OnInitDialog() override;
  platform::BOOL DoDataExchange(platform::BOOL save) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void clamp();
  CSpinButtonCtrl m_spin;
  QPixmap m_bitmaps[4];
};

class COptionsGWItemsPage : public COptionsPanel {
 public:
  explicit COptionsGWItemsPage(CConsoleDlg& owner);
  void LoadSettings() override;
  void Apply() override;
  // Reads the controls, applies the rules of the boxes and writes them back.
  void Refresh();
  CMenuButton& KindButton(int kind) { return m_kinds[kind]; }

  int32_t m_bIncoming = 0, m_bOutgoing = 0, m_bPosted = 0, m_bDraft = 0;
  int32_t m_nKind[4] = {};
  int32_t m_bOpened[4][2] = {};
  int32_t m_bAccount[4][2] = {};  // own, proxied
  int32_t m_nPrivate = 0, m_bCreateAlarms = 0, m_bTaskWins = 0;
  int32_t m_nOpenedType[4] = {};
  int32_t m_nMultiUserType[3] = {};  // appointments, tasks, notes

 protected:
  bool OnInitDialog() override;
  platform::BOOL DoDataExchange(platform::BOOL save) override;

 private:
  void enableKind(int kind);
  platform::LRESULT OnMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
  CMenuButton m_kinds[4];
  platform::WidgetWindow m_window;
};

class COptionsGWSearchPage : public COptionsPanel {
 public:
  explicit COptionsGWSearchPage(CConsoleDlg& owner);
  void LoadSettings() override;
  void Apply() override;
  void OnRunEnded(uint32_t clearedOneShots) override;
  void RetrieveTypeRule();
  void AfterRule();
  void BeforeRule();
  void RemoveOldRule();
  void StartDateCheck();
  void EndDateCheck();
  void OpenPicker(bool start);
  // The command of a picker that closed (2029 start, 2030 end).
  void OnPickerClosed(bool start);
  CDatePickerWnd& Picker(bool start) { return start ? m_startPicker : m_endPicker; }

  std::string m_strEndDate, m_strStartDate, m_strLastConnection;
  int32_t m_nBeforeSpan = 0, m_nAfterSpan = 0, m_nAfterUnit = 0, m_nBeforeUnit = 0;
  int32_t m_bAfter = 0, m_bBefore = 0, m_nRetrieveType = 0;
  int32_t m_bRemoveOld = 0, m_nRemoveOldAge = 0, m_nRemoveOldUnit = 0;

 protected:
  bool OnInitDialog() override;
  platform::BOOL DoDataExchange(platform::BOOL save) override;

 private:
  void spanRule(bool after);
  platform::LRESULT OnMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
  CColorLabel m_label{1};
  CSpinButtonCtrl m_spins[3];
  CMenuButton m_startButton, m_endButton;
  CDatePickerWnd m_startPicker, m_endPicker;
  platform::WidgetWindow m_window;
};

class COptionsGWFoldersPage : public COptionsPanel {
 public:
  explicit COptionsGWFoldersPage(CConsoleDlg& owner);
  void LoadSettings() override;
  void Apply() override;
  void FillTree();
  void ClearTree();
  void CheckAll();
  void UncheckAll();
  void RefreshFolders();
  CCheckTreeCtrl& Tree() { return m_tree; }

  int32_t m_bFolderListing = 0, m_bRemoveFolders = 0;
  int32_t m_bSelectAllConfirmed = 0;

 protected:
  bool OnInitDialog() override;
  platform::BOOL DoDataExchange(platform::BOOL save) override;

 private:
  platform::LRESULT OnMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
  CColorLabel m_label{1};
  CCheckTreeCtrl m_tree;
  CImageList m_images, m_stateImages;
  platform::WidgetWindow m_window;
};

class COptionsGWAdvancedPage : public COptionsPanel {
 public:
  explicit COptionsGWAdvancedPage(CConsoleDlg& owner);
  void LoadSettings() override;
  void Apply() override;
  void OnRunEnded(uint32_t clearedOneShots) override;
  void Refresh();
  void OnDeleteDatabase();

  uint32_t m_nRecipients = 10, m_nMessageSize = 1024, m_nItemLimit = 250;
  int32_t m_nSizeRule = 2, m_bLimitItems = 0, m_bDeleteDatabase = 0;

 protected:
  bool OnInitDialog() override;
  platform::BOOL DoDataExchange(platform::BOOL save) override;

 private:
  CSpinButtonCtrl m_spins[3];
};

class COptionsABActionsPage : public COptionsPanel {
 public:
  explicit COptionsABActionsPage(CConsoleDlg& owner);
  void LoadSettings() override;
  void Apply() override;
  void Refresh();

  int32_t m_bConfirmAdd = 0, m_bConfirmDelete = 0, m_bLimitItems = 0;
  uint32_t m_nItemLimit = 250;
  int32_t m_nConflictRule = 2, m_bIgnoreSystem = 0;

 protected:
  bool OnInitDialog() override;
  platform::BOOL DoDataExchange(platform::BOOL save) override;

 private:
  CSpinButtonCtrl m_spin;
};

class COptionsABAdvancedPage : public COptionsPanel {
 public:
  explicit COptionsABAdvancedPage(CConsoleDlg& owner);
  void LoadSettings() override;
  void Apply() override;
  void OnRunEnded(uint32_t clearedOneShots) override;
  void RemovalRule();
  void ResolveRule();

  int32_t m_nDisplayFormat = 0, m_bUnlink = 0, m_bResyncGW = 0, m_bResyncPDA = 0;
  int32_t m_bRemove = 0, m_bRemoveAll = 0, m_bResolve = 0;
  int32_t m_nLastRemoval = 0;

 protected:
  bool OnInitDialog() override;
  platform::BOOL DoDataExchange(platform::BOOL save) override;
};

class COptionsABAddressBooksPage : public COptionsPanel {
 public:
  explicit COptionsABAddressBooksPage(CConsoleDlg& owner);
  void LoadSettings() override {}
  void Apply() override;
  void ClearList();
  void FillPairList();
  void EnablingRule();
  void Pair();
  void Unpair();
  void UnpairAll();
  void PairByNames();
  void NewAddressBook();
  void ReadCategories();
  // Before the handheld's categories are read again: the pairs the rows
  // hold go into the session's map, so that the refill keeps what the user
  // chose (the placeholder row is no pair).
  void TakeRows();
  // After they were read: the rows again from the session's map.
  void Refill();
  QTreeWidget* List() const { return m_pList; }
  const std::list<std::unique_ptr<AddressBookPair>>& Pairs() const { return m_pairs; }

 protected:
  bool OnInitDialog() override;
  void hideEvent(QHideEvent* event) override;

 private:
  AddressBookPair* selectedPair() const;
  void addRow(AddressBookPair* pair);
  void sizeColumns();
  QTreeWidget* m_pList = nullptr;
  CImageList m_images;
  int m_nColumnWidth = 100;
  std::list<std::unique_ptr<AddressBookPair>> m_pairs;
  bool m_bReady = false;
};

class COptionsABFieldsPage : public COptionsPanel {
 public:
  explicit COptionsABFieldsPage(CConsoleDlg& owner);
  void LoadSettings() override {}
  void Apply() override;
  void Fill();
  void Clear();
  void Unmap();
  void UnmapAll();
  void Reload();
  void Defaults();
  void NoticeCheck();
  void OnSelectionChanged();
  CFieldMapListCtrl& Grid() { return m_grid; }
  const std::list<std::unique_ptr<FieldMapEntry>>& Entries() const { return m_entries; }

  int32_t m_bChanged = 0;
  int32_t m_bNoticeShown = 0;

  // The open choice list takes its keys itself, before the panel's own
  // handling of Enter and Esc.
  platform::BOOL PreTranslateMessage(QWidget* target, QKeyEvent* event) override;

 protected:
  bool OnInitDialog() override;

 private:
  platform::LRESULT OnMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
  CFieldMapListCtrl m_grid;
  std::list<std::unique_ptr<FieldMapEntry>> m_entries;
  platform::WidgetWindow m_window;
};

class COptionsInfoPage : public COptionsPanel {
 public:
  explicit COptionsInfoPage(CConsoleDlg& owner);
  void LoadSettings() override {}
  void Apply() override {}
  // The pdaclient rows, again after a login.
  void FillAccountRows();
  // The client's version date and name rows (shown only when the date is
  // known), again after a login.
  void FillVersionRows();

 protected:
  bool OnInitDialog() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  CHyperLinkStatic m_link;
  QPixmap m_bitmap;
};

// The users of a multi-user run ("Multi-User List", template 10028), shown
// only: the console gives this panel no task-panel entry, and applying it
// takes nothing (the list keeps what is stored).
class COptionsMultiUserPage : public COptionsPanel {
 public:
  static constexpr platform::UINT kTemplateId = 10028;
  explicit COptionsMultiUserPage(CConsoleDlg& owner);
  void LoadSettings() override;
  void Apply() override {}

  std::list<std::string> m_users;

 protected:
  bool OnInitDialog() override;
};

// Whether an address may be paired with several address books (the
// multi-select switch, template 10031), shown only: no task-panel entry, and
// applying it takes nothing (the switch is never written back).
class COptionsABMultiSelectPage : public COptionsPanel {
 public:
  static constexpr platform::UINT kTemplateId = 10031;
  explicit COptionsABMultiSelectPage(CConsoleDlg& owner);
  void LoadSettings() override;
  void Apply() override {}

  int32_t m_bMultiSelect = 0;

 protected:
  bool OnInitDialog() override;
  platform::BOOL DoDataExchange(platform::BOOL save) override;
};

class COptionsStartPage : public COptionsPanel {
 public:
  explicit COptionsStartPage(CConsoleDlg& owner);
  void LoadSettings() override {}
  void Apply() override {}

 protected:
  bool OnInitDialog() override;
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QPixmap m_bitmap;
};
