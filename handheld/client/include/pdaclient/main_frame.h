#pragma once
// CMainFrame: the client's one top-level window. It reads the command line,
// owns one view per kind (created on first use) with the two bar sets,
// switches between them, keeps the calendar date and the view filters,
// routes every menu and tool-bar command (the current view first, then the
// frame) and, on leaving for the Today screen, rebuilds the Today index and
// tells the shell to refresh.
//
// Its window is the shell's screen window: entered in the handheld's window
// directory under the title (text 128's first line) as soon as the title is
// set, so a synchronization can close a running client at any point of its
// start-up.

#include <QColor>
#include <QFont>

#include <array>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

#include "pdaclient/frame_bars.h"
#include "pdashell/command_target.h"
#include "pdashell/screen.h"
#include "platform/datetime.h"
#include "platform/image_list.h"

class CBaseView;
class CClientApp;
class CComposeDlg;
class CItemRecord;

// The action codes the client leaves in an item for the next
// synchronization (the stored format the engine reads, mailboxdb/item_record.h):
// each of the user's actions maps to the code whose handling in the engine
// carries out exactly that action.
platform::DWORD ActionOfDeleteChoice(int choice);

// The kind code of an item's kind, as the view filters' kind cases name the
// kinds (CMainFrame::FilterDependsOn): appointment 3, mail 2, note 5, task 4,
// any other kind 0.
int ItemKindCode(platform::DWORD kind);

// One of the two view filters (the application keeps them).
struct ViewFilter {
  platform::DWORD kind = 0;
  platform::DWORD status = 0;
  platform::DWORD box = 0;
  bool operator==(const ViewFilter&) const = default;
};

class CMainFrame : public platform::CommandTarget {
 public:
  explicit CMainFrame(CClientApp* app);
  ~CMainFrame() override;
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  platform::ScreenWindow* GetWindow() const { return m_pWindow.get(); }
  platform::HWND GetSafeHwnd() const;
  // The title in the strip and in the window directory.
  void SetTitle(const std::u16string& title);

  // The command line, copied from the application before the frame loads.
  void SetCommandLine(const std::u16string& line) { m_strCommandLine = line; }
  // Creates the frame from resource id (title already set): the image lists
  // (failing fails), the bars, then the command line's view. False when
  // anything of that fails.
  bool LoadFrame(platform::UINT resourceId);
  // Shows the window and brings it forward.
  void ShowFrame();
  bool IsDestroying() const { return m_bDestroying; }

  // Every message of the frame's window.
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
  bool OnCommand(platform::UINT id) override;
  bool OnUpdateCommand(platform::UINT id, platform::CommandState& state) override;

  // Shows the view of the folder type and view id: 0, or -1 when a view or a
  // bar cannot be made (the current view stays).
  int SwitchView(int folderType, platform::UINT viewId);
  void Refresh(int bKeep);
  void RefreshKeepSelection(int bKeep);
  bool IsFiltered() const;
  void SetFilter(platform::DWORD kind, platform::DWORD box, platform::DWORD status);
  bool FilterDependsOn(int kindCode, int criterion) const;
  void SetItemCount(unsigned long count);
  void ExitToToday();

  // ---- Item operations (item_operations.cpp) ----------------------------
  // Runs the compose form: mode 2 send, 3 posted; with a source item a
  // reply (mode 1-4), a forward, or (mode 3, neither) the posted item's
  // edit. 1 when the form was confirmed and saved.
  int ComposeItem(platform::DWORD kind, platform::DWORD mode, CItemRecord* source, int replyMode, int forward);
  // The form's values as a new item (appended), or into an item (replaced
  // whole). 0 done, non-zero when nothing could be stored. A new item made
  // from another (`source`: a reply, a forward, a resend) names it and how
  // it was made from it (ITEM_MADE_AS_*).
  int SaveNewItemFromForm(CComposeDlg& form, platform::DWORD mode, const CItemRecord* source = nullptr,
                          platform::BYTE madeAs = 0);
  int AddItemFromForm(CComposeDlg& form, platform::DWORD mode, CItemRecord& item);
  int UpdateItemFromForm(CComposeDlg& form, platform::DWORD mode, CItemRecord& item);
  // 0, or 1 when no database is open.
  int FillItemFromForm(CComposeDlg& form, platform::DWORD mode, CItemRecord& item);
  // Deletes one item (the first of a walk asks the options or the purge
  // confirmation and gives the choice to the others through `choice`).
  // 0 done, 1 skipped, 2 removed from the database, -1 cancelled, -2 the
  // record could not be written.
  int ApplyDelete(CItemRecord& item, bool bFirst, bool bWithOptions, bool bInTrash, int& choice);
  // The selection (or every row with start -2) deleted; 0 done or nothing
  // to do, -1 cancelled or stopped.
  int DeleteSelectedItems(bool bWithOptions, bool bRefresh, int start);
  // Decline: 0 written, 1 skipped, -1 write failed.
  int SetReplyStatus(CItemRecord& item, bool bDelete, const std::u16string& comment);
  int AcceptItem(CItemRecord& item);
  // Sets the appointment's alarm notification when it is due (handle kept in
  // the item and returned), else 0; any earlier notification is cleared.
  platform::DWORD ArmAlarm(CItemRecord& item);
  // Clears the item's notification and forgets its handle.
  void ClearAlarm(CItemRecord& item);
  // An item command on one item (the read form's) instead of the
  // selection; true when the command is an item command.
  bool RunItemCommand(platform::UINT id, CItemRecord* only);
  // Writes an item: the head in place, or the whole record anew. 0 or the
  // store's error.
  int WriteItem(CItemRecord& item, bool bWhole);

  CBaseView* GetCurrentView() const { return m_pCurrentView; }
  CBaseView* GetView(platform::UINT id) const;
  bool IsCalendarView(const CBaseView* view) const;
  platform::UINT GetLastCalendarView() const { return m_nLastCalendarView; }
  const platform::COleDateTime& GetCurrentDate() const { return m_dtCurrent; }
  void SetCurrentDate(const platform::COleDateTime& date) { m_dtCurrent = date; }
  const std::u16string& GetWeekdayInitials() const { return m_strWeekdayInitials; }
  CItemCountBar* GetItemCountBar() const { return m_pItemCountBar; }
  bool IsReloadPending() const { return m_bReloadPending; }
  void SetReloadPending() { m_bReloadPending = true; }
  const platform::ImageList& GetImageList16() const { return m_images16; }
  const platform::ImageList& GetImageList10() const { return m_images10; }
  const platform::ImageList& GetImageList12() const { return m_images12; }

  // The drawing resources shared with the views: the calendar palette and
  // the fonts Tahoma 11, 11 bold and 12 bold.
  struct Palette {
    QColor window, buttonFace, highlight, highlightText;
    QColor black{0, 0, 0}, white{255, 255, 255}, green{0, 0xC0, 0};
    std::array<QColor, 7> shades;  // 0xBDC7CE 0xEFEFF7 0xF7F7F7 0x8C8E94 0xA5AEB5 0xD6DEDE 0xEADEDE
    QFont font11, font11Bold, font12Bold;
  };
  const Palette& GetPalette() const { return m_palette; }

 private:
  using Handler = void (CMainFrame::*)(platform::UINT id);
  struct CommandEntry {
    Handler handler;
  };
  static const std::map<platform::UINT, CommandEntry>& commandTable();

  bool readCommandLine();
  CBaseView* createView(platform::UINT id);
  bool ensureMessageListBars();
  bool ensureCalendarBars();
  void showBars(bool bCalendar);
  void layoutViews();
  ViewFilter& currentFilter();
  const ViewFilter& currentFilter() const;
  void selectFolderKey(const std::u16string& key);
  void showView(platform::WPARAM which, platform::LPARAM viewId);
  void dateCommand(platform::UINT id);
  void refreshView(platform::UINT message, int bKeep);
  void postToView(platform::UINT message, platform::WPARAM wParam = 0, platform::LPARAM lParam = 0);
  void sendToView(platform::UINT message, platform::WPARAM wParam = 0, platform::LPARAM lParam = 0);

  // Command handlers.
  void onExitToToday(platform::UINT);
  void onSelectAll(platform::UINT id);
  void onSortDirection(platform::UINT id);
  void onSortType(platform::UINT id);
  void onViewFilter(platform::UINT);
  void onIdentityFilter(platform::UINT);
  void onFilterClear(platform::UINT);
  void onFilterPreset(platform::UINT);
  void onCalendarDate(platform::UINT id);
  void onRebuildIndexes(platform::UINT);
  void onOpenContacts(platform::UINT);
  void onRefresh(platform::UINT);
  void onOptions(platform::UINT);
  void onAbout(platform::UINT);
  void onAppExit(platform::UINT);
  // Item commands (item_operations.cpp).
  void onNewItem(platform::UINT id);
  void onItemCommand(platform::UINT id);
  void onOpenItem(platform::UINT);
  void onResend(CItemRecord& item);
  void showItemProperties(const CItemRecord& item);
  // The selection walk: each checked row's item (or the focused one, or
  // only `only`); fn gives 0 changed, 1 skipped, -1 stop. The number of
  // changed items; -1 when there was no item (after the message).
  template <class F>
  int walkSelection(CItemRecord* only, bool bFocusedOnly, F fn, int* lastPosition = nullptr);
  void afterChange(int changed, int lastPosition, std::initializer_list<int> criteria, bool bNeverPlain = false);
  bool isTrashCurrent() const;
  // Tells every view that the record at oldPosition is stored as `item`.
  void itemStored(platform::DWORD oldPosition, const CItemRecord& item, platform::DWORD entry);

  CClientApp* m_pApp;
  std::unique_ptr<platform::ScreenWindow> m_pWindow;
  std::map<platform::UINT, CBaseView*> m_views;  // owned by the window
  CBaseView* m_pCurrentView = nullptr;
  bool m_bFirstSwitchDone = false;
  CFrameCommandBar m_listCommandBar;
  CFrameToolBar m_listToolBar;
  CItemCountBar* m_pItemCountBar = nullptr;  // owned by the window
  bool m_bListBars = false;
  CFrameCommandBar m_calendarCommandBar;
  CFrameToolBar m_calendarToolBar1;
  bool m_bCalendarBars = false;
  bool m_bShowingCalendarBars = false;
  std::u16string m_strCommandLine;
  platform::UINT m_nLastCalendarView = 5052;
  platform::COleDateTime m_dtCurrent;
  std::u16string m_strWeekdayInitials;
  bool m_bReloadPending = false;
  bool m_bDestroying = false;
  platform::ImageList m_images16;
  platform::ImageList m_images10;
  platform::ImageList m_images12;
  Palette m_palette;
};
