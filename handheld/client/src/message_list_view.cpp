/*
 * Shows a mail folder's items as a list under a bar with folder, sort and filter buttons.
 * CMessageListView fills the list by building an ItemFilter with BuildMessageListFilter and
 * walking the app's FindFirst/FindNext cursor, then reports the row count to the frame.
 * CMailFolderBar owns at most one CFolderTreePopup at a time. A folder picked in that pop-up, or
 * passed on by the view's WindowProc, arrives at the bar's WindowProc as WM_CLIENT_SELECT_FOLDER
 * through BarWindow. The bar then shows that folder and posts its key to the frame.
 */
#include "pdaclient/message_list_view.h"

#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>

#include "mailboxdb/device_user_record.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/item_filter.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/query_cursor.h"
#include "mailboxdb/sorted_index.h"
#include "mailboxdb/user_store.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/folder_tree_popup.h"
#include "pdaclient/main_frame.h"
#include "pdafoundation/message_box.h"
#include "pdashell/popup_menu.h"
#include "platform/syscolors.h"

namespace {

// Both the filter button's width and the width of each image in the filter image list.
constexpr int kFilterWidth = 18;
constexpr int kSortMargin = 23;
constexpr int kSortMenuOffset = 60;
constexpr int kPopupRightInset = 50;
constexpr int kPopupHeight = 178;
// Box type used to select sent items when the current folder is the sent folder.
constexpr platform::DWORD kSentBox = 2;
// Index type the cursor uses when the app has no current index.
constexpr int kKeyDateIndex = 2;

// The folder's role by its type, or by the key the settings record gives
// that folder (a tree written by the engine may type its folders otherwise).
bool isFolder(const CFolderRecord& folder, platform::DWORD type, int keySlot) {
  if (folder.m_dwType == type) return true;
  const CClientApp* app = GetClientApp();
  const CDeviceUserRecord* settings = app && app->GetDatabase() ? app->GetDatabase()->GetSettings() : nullptr;
  // A key match needs both a settings record and a non-empty folder key, so a folder with an empty
  // key can only match by type.
  return settings && !folder.m_strKey.empty() && settings->GetText(keySlot) == folder.m_strKey;
}

}  // namespace

// Flags are OR-ed into the filter, so bits already set are kept. Trash is tested before sent
// items, so a folder that is both is treated as trash. In the general case a zero kind, status or
// box adds no flag and does not restrict. For example, kind 0, status 3 and box 0 give
// FILTER_DELETED, FILTER_STATUS and FILTER_FOLDER.
void BuildMessageListFilter(ItemFilter& filter, const ViewFilter& listFilter, const CFolderRecord& folder,
                            bool bSentItems, bool bTrash) {
  if (bTrash) {
    // Every deleted item, of every kind and folder.
    filter.m_dwFlags |= FILTER_DELETED;
    filter.m_dwDeletedValue = 1;
    return;
  }
  // Outside the trash, only items whose deleted value is 0 are listed.
  filter.m_dwFlags |= FILTER_DELETED;
  filter.m_dwDeletedValue = 0;
  filter.m_dwKindCase = listFilter.kind;
  if (listFilter.kind != 0) filter.m_dwFlags |= FILTER_KIND;
  if (bSentItems) {
    // The sent items of every folder, whatever the status case.
    filter.m_dwBoxType = kSentBox;
    filter.m_dwFlags |= FILTER_BOX_TYPE;
    return;
  }
  filter.m_dwStatusCase = listFilter.status;
  if (listFilter.status != 0) filter.m_dwFlags |= FILTER_STATUS;
  filter.m_dwBoxType = listFilter.box;
  if (listFilter.box != 0) filter.m_dwFlags |= FILTER_BOX_TYPE;
  filter.m_strFolderKey = folder.m_strKey;
  filter.m_dwFlags |= FILTER_FOLDER;
}

// The bar's window: the pop-up's messages reach the bar through it.
class CMailFolderBar::BarWindow : public platform::Window {
 public:
  explicit BarWindow(CMailFolderBar* bar) : m_bar(bar) {}
  // Every message goes to the bar unchanged; the bar owns this window, so the bar outlives it.
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override {
    return m_bar->WindowProc(message, wParam, lParam);
  }

 private:
  CMailFolderBar* m_bar;
};

CMailFolderBar::CMailFolderBar(CMainFrame* frame, QWidget* parent)
    : QWidget(parent),
      m_pFrame(frame),
      m_crBackground(CLIENT_HEADER_BACKGROUND),
      m_crText(CLIENT_HEADER_TEXT),
      m_pWindow(std::make_unique<BarWindow>(this)) {
  setObjectName(QStringLiteral("ZVMsgListHeader"));
  m_folderImages.Create(IDB_FOLDERS, 16, CLIENT_TRANSPARENT);
  m_filterImages.Create(IDB_FILTER_BUTTON, kFilterWidth, CLIENT_TRANSPARENT);
  m_sortImages.Create(IDB_SORT_IMAGES, 16, CLIENT_TRANSPARENT);
  // With NoFocus, a tap on a bar button does not take keyboard focus from the list.
  for (CImageButton* button : {&m_btnFolder, &m_btnSort, &m_btnFilter}) {
    button->m_crFace = m_crBackground;
    button->m_crActive = m_crText;
    button->setFocusPolicy(Qt::NoFocus);
  }
  m_btnFolder.SetImageList(&m_folderImages);
  m_btnFolder.m_bDropDownMark = true;
  m_btnFolder.SetButton(ID_FOLDER_BUTTON, this, 0, IMAGE_BUTTON_LEFT, 0);
  m_btnSort.SetCaption(u"Sort");
  m_btnSort.SetButton(ID_SORT_BUTTON, this, 0, 0, 0);
  m_btnFilter.SetImageList(&m_filterImages);
  m_btnFilter.SetButton(ID_VIEW_FILTER_BAR, this, 0, IMAGE_BUTTON_CENTRE, 0);
  // The id is captured by value, so each click reaches OnCommand just as a command id would.
  for (CImageButton* button : {&m_btnFolder, &m_btnSort, &m_btnFilter}) {
    const platform::UINT id = button->GetId();
    QObject::connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
  }
  layoutButtons();
}

// Destroys any open pop-up before the bar's window and buttons are torn down.
CMailFolderBar::~CMailFolderBar() { m_pPopup.reset(); }

platform::HWND CMailFolderBar::GetSafeHwnd() const { return m_pWindow->GetSafeHwnd(); }

// For example, with width 240 and a text advance of 25: sortWidth is 48 and sortLeft is 174. The
// folder button then spans 0 to 174, and on a very narrow bar its width clamps to 0.
void CMailFolderBar::layoutButtons() {
  // Right to left: the filter button at the edge, the sort button, then the
  // folder button over the rest.
  const int width = this->width();
  const int height = FOLDER_BAR_HEIGHT;
  m_btnFilter.setGeometry(width - kFilterWidth, 0, kFilterWidth, height);
  const int sortWidth = QFontMetrics(m_btnSort.font()).horizontalAdvance(QStringLiteral("Sort")) + kSortMargin;
  const int sortLeft = width - kFilterWidth - sortWidth;
  m_btnSort.setGeometry(sortLeft, 0, sortWidth, height);
  m_btnFolder.setGeometry(0, 0, std::max(0, sortLeft), height);
}

void CMailFolderBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutButtons();
}

void CMailFolderBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), platform::ColorFromColorRef(m_crBackground));
}

void CMailFolderBar::SetFolder(const CFolderRecord* folder) {
  // The button names the folder whose items the list shows, whichever it
  // is (the frame shows the Calendar in the calendar views).
  if (!folder) return;
  m_btnFolder.SetIcon(FolderIconIndex(folder->m_dwType, folder->m_dwUserFolder) + 1);
  m_btnFolder.SetCaption(folder->m_strName);
}

void CMailFolderBar::SetFiltered(bool bOn) {
  // Filter icon 1 marks an active filter and icon 0 an inactive one.
  m_bFiltered = bOn;
  m_btnFilter.SetIcon(bOn ? 1 : 0);
  m_btnFilter.update();
}

// Does nothing when no pop-up is open; afterwards m_pPopup is always empty.
void CMailFolderBar::closePopup() {
  if (!m_pPopup) return;
  m_pPopup->Close();
  m_pPopup.reset();
}

// Returns the new pop-up for the folder button, the menu call's result for the sort button, and
// null otherwise.
QWidget* CMailFolderBar::OnCommand(platform::UINT id) {
  switch (id) {
    case ID_FOLDER_BUTTON: {
      // Closing first means a second tap replaces the open tree instead of stacking another.
      closePopup();
      CClientApp* app = GetClientApp();
      CUserStore* store = app && app->GetDatabase() ? app->GetDatabase()->GetUserStore() : nullptr;
      CFolderRecord* root = store ? store->GetFolderTree() : nullptr;
      QWidget* area = m_pFrame->GetWindow()->WorkArea();
      if (!root || !area) return nullptr;
      // Over the bar, from its left edge to 50 pixels short of its right.
      const QPoint corner = mapTo(area, QPoint(0, 0));
      const QRect rect(QPoint(corner.x(), corner.y() - 2),
                       QPoint(corner.x() + width() - 1 - kPopupRightInset, corner.y() + kPopupHeight));
      auto popup = std::make_unique<CFolderTreePopup>();
      popup->SetOwnerBar(GetSafeHwnd());
      // On failure the unstored pop-up is destroyed, and m_pPopup stays empty after closePopup.
      if (!popup->Create(rect, area, IDC_FOLDER_POPUP)) return nullptr;
      popup->FillTree(root);
      m_pPopup = std::move(popup);
      return m_pPopup.get();
    }
    case ID_SORT_BUTTON:
      // The frame's sort commands, under the button.
      return platform::PopupCommandMenu(IDM_SORT_POPUP, 0, this,
                                        m_btnSort.mapToGlobal(QPoint(-kSortMenuOffset, m_btnSort.height())),
                                        m_pFrame);
    case ID_VIEW_FILTER_BAR:
      // The bar does not change its own filter state here. The frame handles the command once the
      // post is processed and may call SetFiltered.
      platform::PostMessage(m_pFrame->GetSafeHwnd(), platform::WM_COMMAND, ID_VIEW_FILTER_BAR, 0);
      return nullptr;
    default:
      return nullptr;
  }
}

platform::LRESULT CMailFolderBar::WindowProc(platform::UINT message, platform::WPARAM, platform::LPARAM lParam) {
  switch (message) {
    case WM_CLIENT_SELECT_FOLDER: {
      // A folder record (from the pop-up, or from the frame through the
      // view): shown here, its key to the frame.
      const auto* folder = reinterpret_cast<const CFolderRecord*>(lParam);
      // The pop-up is closed even when the record is null.
      closePopup();
      if (!folder) return 0;
      SetFolder(folder);
      // The message is posted, so the frame reads the key through this pointer after this call
      // returns, and the folder record must still exist then.
      platform::PostMessage(m_pFrame->GetSafeHwnd(), WM_CLIENT_SELECT_FOLDER, 0,
                            reinterpret_cast<platform::LPARAM>(&folder->m_strKey));
      return 0;
    }
    case WM_CLIENT_TREE_CLOSED:
      // The notice of a pop-up already replaced (a tap on the folder button
      // closes the open one and opens another) leaves the new one alone.
      if (m_pPopup && m_pPopup->IsClosed()) m_pPopup.reset();
      return 0;
    default:
      return 0;
  }
}

// Bar and list are Qt children of the view, so the view's destruction deletes them.
CMessageListView::CMessageListView(CMainFrame* frame, QWidget* parent)
    : CBaseView(frame, ID_VIEW_MESSAGE_LIST, parent),
      m_pBar(new CMailFolderBar(frame, this)),
      m_pList(new CItemListCtrl(frame, this)) {
  m_pList->setObjectName(QStringLiteral("c%1").arg(IDC_MESSAGE_LIST));
  m_pList->SetDoubleTapHandler([frame] {
    // Sent, not posted, so the frame opens the item before the tap handler returns.
    platform::SendMessage(frame->GetSafeHwnd(), platform::WM_COMMAND, ID_ITEM_OPEN, 0);
  });
  // Focus given to the view goes to the list.
  setFocusProxy(m_pList);
}

CMessageListView::~CMessageListView() = default;

void CMessageListView::resizeEvent(QResizeEvent* event) {
  CBaseView::resizeEvent(event);
  m_pBar->setGeometry(0, 0, width(), FOLDER_BAR_HEIGHT);
  // The list fills the space under the bar, with its height clamped at 0 when the view is shorter
  // than the bar.
  m_pList->setGeometry(0, FOLDER_BAR_HEIGHT, width(), std::max(0, height() - FOLDER_BAR_HEIGHT));
}

void CMessageListView::LoadItems() {
  PdaBeginWaitCursor();
  m_pList->RemoveAllRows();
  CClientApp* app = GetClientApp();
  CMailboxDatabase* database = app ? app->GetDatabase() : nullptr;
  const CFolderRecord* folder = app ? app->GetCurrentFolder() : nullptr;
  // The bar is updated even when no rows can be loaded; SetFolder ignores a null folder.
  m_pBar->SetFolder(folder);
  unsigned long count = 0;
  if (database && database->IsOpen() && folder) {
    const bool bSent = isFolder(*folder, FOLDER_TYPE_SENT_ITEMS, USER_TEXT_SENT_KEY);
    const bool bTrash = isFolder(*folder, FOLDER_TYPE_TRASH, USER_TEXT_TRASH_KEY);
    ItemFilter filter(database);
    BuildMessageListFilter(filter, app->m_listFilter, *folder, bSent, bTrash);
    const CDeviceUserRecord* settings = database->GetSettings();
    // Descending only when the option word is exactly 1.
    const bool bDescending = settings && settings->m_nOptionWords[USER_OPTION_SORT_DIRECTION] == 1;
    const int indexType = app->GetCurrentIndex() ? app->GetCurrentIndex()->GetType() : kKeyDateIndex;
    // The index's order; in descending direction each hit goes on top.
    QueryCursor cursor(indexType);
    // A row is added for each hit while FindFirst/FindNext return 0 and the cursor reports a found
    // node. In descending order each row is inserted at 0, so hits A, B, C show as C, B, A;
    // otherwise they are appended.
    int result = app->FindFirst(cursor, filter, indexType);
    while (result == 0 && cursor.m_bFound && cursor.HasNode()) {
      m_pList->AddRow(std::make_unique<ItemListRow>(cursor.m_dwEntry), bDescending ? 0 : -1);
      ++count;
      result = app->FindNext(cursor, filter);
    }
  }
  // The frame always gets a count, 0 when the database is closed or there is no folder.
  GetFrame()->SetItemCount(count);
  PdaEndWaitCursor();
  m_pList->setFocus();
}

void CMessageListView::RemoveRowAt(int row) { m_pList->RemoveRow(row); }

void CMessageListView::RestoreSelection(int& row) { m_pList->RestoreSelection(row); }

int CMessageListView::GetCurrentIndex() { return m_pList->GetFocusedIndex(); }

CItemRecord* CMessageListView::GetNextItem(int& position, bool bFocusedFallback, bool bAllRows) {
  return m_pList->NextItem(position, bFocusedFallback, bAllRows);
}

CItemRecord* CMessageListView::GetFocusedItem() { return m_pList->FocusedItem(); }

void CMessageListView::SetFiltered(bool bOn) { m_pBar->SetFiltered(bOn); }

void CMessageListView::Repaint() { m_pList->viewport()->update(); }

void CMessageListView::ItemStored(platform::DWORD oldPosition, const CItemRecord& stored, platform::DWORD entry) {
  m_pList->ItemStored(oldPosition, stored, entry);
}

void CMessageListView::Reload() {
  // A hidden view keeps its rows as they are.
  if (!isVisible()) return;
  m_pList->RemoveAllRows();
  LoadItems();
}

platform::LRESULT CMessageListView::WindowProc(platform::UINT message, platform::WPARAM wParam,
                                               platform::LPARAM lParam) {
  switch (message) {
    case WM_CLIENT_LOAD_ITEMS:
      LoadItems();
      return 0;
    case WM_CLIENT_DEACTIVATE:
      // Deactivation drops all rows; a later WM_CLIENT_LOAD_ITEMS fills them again.
      m_pList->RemoveAllRows();
      return 0;
    case WM_CLIENT_SELECT_ALL:
      m_pList->CheckAll();
      return 0;
    case WM_CLIENT_DESELECT_ALL:
      m_pList->UncheckAll();
      return 0;
    case WM_CLIENT_SELECT_FOLDER:
      // Forwarded synchronously so the frame's folder reaches the bar through the same path as a
      // pick in the pop-up, and the bar's result is returned.
      return platform::SendMessage(m_pBar->GetSafeHwnd(), message, wParam, lParam);
    default:
      return CBaseView::WindowProc(message, wParam, lParam);
  }
}
