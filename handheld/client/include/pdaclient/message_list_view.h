#pragma once
// CMessageListView: the items of the current folder in the current sort
// order and filter, one two-line row each (CItemListCtrl), under
// CMailFolderBar, the header strip with the folder button (the folder tree
// pop-up), the sort button (the sort menu) and the filter button.

#include <QWidget>

#include <memory>
#include <string>

#include "pdaclient/base_view.h"
#include "pdaclient/image_button.h"
#include "pdaclient/item_list_ctrl.h"
#include "platform/image_list.h"

class CFolderRecord;
class CFolderTreePopup;
class ItemFilter;
struct ViewFilter;

// Ids of the view's children and of the bar's buttons.
constexpr platform::UINT IDC_MESSAGE_LIST = 305;
constexpr platform::UINT IDC_FOLDER_BAR = 306;
constexpr platform::UINT ID_FOLDER_BUTTON = 5050;
constexpr platform::UINT ID_SORT_BUTTON = 5051;
constexpr platform::UINT IDC_FOLDER_POPUP = 5052;
constexpr platform::UINT IDM_SORT_POPUP = 138;
constexpr platform::UINT IDB_FILTER_BUTTON = 131;
constexpr int FOLDER_BAR_HEIGHT = 24;

// The filter a message list query uses for a folder: the list filter's
// cases (each only when it is not 0), no deleted items, the folder's items;
// the Sent Items folder shows the sent items of every folder whatever the
// status case, the Trash the deleted items of every folder and kind.
void BuildMessageListFilter(ItemFilter& filter, const ViewFilter& listFilter, const CFolderRecord& folder,
                            bool bSentItems, bool bTrash);

class CMailFolderBar : public QWidget {
 public:
  CMailFolderBar(CMainFrame* frame, QWidget* parent);
  ~CMailFolderBar() override;

  platform::HWND GetSafeHwnd() const;
  // Shows a folder's name and icon on the folder button.
  void SetFolder(const CFolderRecord* folder);
  // Shows whether a filter is set on the filter button.
  void SetFiltered(bool bOn);
  bool IsFiltered() const { return m_bFiltered; }
  // The open pop-up, or null.
  CFolderTreePopup* GetPopup() const { return m_pPopup.get(); }
  CImageButton& FolderButton() { return m_btnFolder; }
  CImageButton& SortButton() { return m_btnSort; }
  CImageButton& FilterButton() { return m_btnFilter; }
  // The bar's commands: 5050 opens the folder pop-up, 5051 the sort menu
  // (returned, for tests), 32793 posts the filter command to the frame.
  QWidget* OnCommand(platform::UINT id);
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class BarWindow;
  void layoutButtons();
  void closePopup();

  CMainFrame* m_pFrame;
  platform::COLORREF m_crBackground;
  platform::COLORREF m_crText;
  platform::ImageList m_folderImages;  // bitmap 130, 16 wide
  platform::ImageList m_filterImages;  // bitmap 131, 18 wide
  platform::ImageList m_sortImages;    // bitmap 205, 16 wide: made with the others, no button shows it
  CImageButton m_btnFolder;
  CImageButton m_btnSort;
  CImageButton m_btnFilter;
  std::unique_ptr<CFolderTreePopup> m_pPopup;
  bool m_bFiltered = false;
  std::unique_ptr<BarWindow> m_pWindow;
};

class CMessageListView : public CBaseView {
 public:
  CMessageListView(CMainFrame* frame, QWidget* parent);
  ~CMessageListView() override;

  CItemListCtrl* GetList() const { return m_pList; }
  CMailFolderBar* GetFolderBar() const { return m_pBar; }
  // Queries the current folder's items (WM_CLIENT_LOAD_ITEMS).
  void LoadItems();

  void RemoveRowAt(int row) override;
  void RestoreSelection(int& row) override;
  int GetCurrentIndex() override;
  CItemRecord* GetNextItem(int& position, bool bFocusedFallback, bool bAllRows) override;
  CItemRecord* GetFocusedItem() override;
  void SetFiltered(bool bOn) override;
  void Repaint() override;
  void Reload() override;
  void ItemStored(platform::DWORD oldPosition, const CItemRecord& stored, platform::DWORD entry) override;
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  CMailFolderBar* m_pBar;  // owned by the widget tree
  CItemListCtrl* m_pList;
};
