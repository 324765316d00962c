/*
 * A pop-up folder chooser built on QTreeWidget. SetOwnerBar loads the folder images and names the
 * bar window that receives posted messages. FillTree then adds a folder hierarchy recursively,
 * storing each record's pointer in its item, and Create places, shows and focuses the pop-up. A
 * selection the user makes posts WM_CLIENT_SELECT_FOLDER with the record to the bar, while
 * selections caused by expanding or collapsing are skipped through m_bExpanding. A tap outside or
 * the loss of focus hides the pop-up once and posts WM_CLIENT_TREE_CLOSED, and platform messages
 * reach WindowProc through the nested PopupWindow.
 */
#include "pdaclient/folder_tree_popup.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>

#include "mailboxdb/device_user_record.h"
#include "mailboxdb/folder_list.h"
#include "mailboxdb/folder_record.h"
#include "pdaclient/client_ids.h"
#include "platform/syscolors.h"
#include "platform/text.h"

namespace {

constexpr size_t kMaxName = 127;
constexpr int kFolderRole = Qt::UserRole + 1;

}  // namespace

// Gives the image index of a folder's normal icon; AddFolder uses the next index for the selected
// icon, so FOLDER_TYPE_SENT_ITEMS draws images 26 and 27. User folders pick by userFlag (1 gives
// 24, 2 gives 10, anything else 0), and unlisted types also give 0.
int FolderIconIndex(platform::DWORD type, platform::DWORD userFlag) {
  switch (type) {
    case FOLDER_TYPE_MAILBOX: return 2;
    case FOLDER_TYPE_ROOT: return 8;
    case FOLDER_TYPE_CABINET: return 6;
    case FOLDER_TYPE_CALENDAR: return 4;
    case FOLDER_TYPE_WORK_IN_PROGRESS: return 14;
    case 8: return 16;
    case 9: return 18;
    case 10: return 22;
    case 11: return 20;
    case FOLDER_TYPE_SENT_ITEMS: return 26;
    case 13: return 32;
    case FOLDER_TYPE_TRASH:
    case FOLDER_TYPE_TRASH_DESKTOP: return 12;
    case 0:
    case FOLDER_TYPE_USER: return userFlag == 1 ? 24 : userFlag == 2 ? 10 : 0;
    default: return 0;
  }
}

// True by type, by the fixed key ZV6, by any key starting with A, or, when settings are given,
// when the key equals the USER_TEXT_CALENDAR_KEY text; an empty key matches only by type.
bool IsCalendarFolder(const CFolderRecord& folder, const CDeviceUserRecord* settings) {
  const std::u16string& key = folder.m_strKey;
  if (folder.m_dwType == FOLDER_TYPE_CALENDAR || key == u"ZV6" || (!key.empty() && key[0] == u'A')) return true;
  return settings != nullptr && !key.empty() && settings->GetText(USER_TEXT_CALENDAR_KEY) == key;
}

// The pop-up's window: the bar's and the frame's messages reach it.
class CFolderTreePopup::PopupWindow : public platform::Window {
 public:
  explicit PopupWindow(CFolderTreePopup* popup) : m_popup(popup) {}
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override {
    return m_popup->WindowProc(message, wParam, lParam);
  }

 private:
  // The popup owns this window through m_pWindow, so the window never outlives the popup it
  // forwards to.
  CFolderTreePopup* m_popup;
};

CFolderTreePopup::CFolderTreePopup() : m_pWindow(std::make_unique<PopupWindow>(this)) {
  setObjectName(QStringLiteral("Tree View"));
  setHeaderHidden(true);
  setRootIsDecorated(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFrameShape(QFrame::Box);
  setIconSize(QSize(16, 16));
  // Expanding a branch is no choice; the selection change that follows it
  // only clears the flag.
  QObject::connect(this, &QTreeWidget::itemExpanded, this, [this] { m_bExpanding = true; });
  QObject::connect(this, &QTreeWidget::itemCollapsed, this, [this] { m_bExpanding = true; });
  QObject::connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { onSelectionChanged(); });
}

CFolderTreePopup::~CFolderTreePopup() {
  // Removes the application-wide filter installed by Create in case Close never ran.
  if (qApp) qApp->removeEventFilter(this);
}

platform::HWND CFolderTreePopup::GetSafeHwnd() const { return m_pWindow->GetSafeHwnd(); }

bool CFolderTreePopup::Create(const QRect& rect, QWidget* parent, platform::UINT id) {
  if (!parent) return false;
  setParent(parent);
  // The control id is kept only as a property; Create fails only when there is no parent.
  setProperty("controlId", id);
  setGeometry(rect);
  show();
  raise();
  setFocus(Qt::PopupFocusReason);
  // A tap anywhere else closes the pop-up, as losing the focus does.
  qApp->installEventFilter(this);
  return true;
}

void CFolderTreePopup::SetOwnerBar(platform::HWND bar) {
  // Target of every posted message; with a null handle, selections and closing post nothing.
  m_hOwnerBar = bar;
  // AddFolder draws from this list, so this call must come before FillTree; IDB_FOLDERS_FALLBACK
  // is tried only when IDB_FOLDERS fails to load.
  if (!m_images.Create(IDB_FOLDERS, 16, CLIENT_TRANSPARENT)) m_images.Create(IDB_FOLDERS_FALLBACK, 16, CLIENT_TRANSPARENT);
  QPalette colours = palette();
  colours.setColor(QPalette::Base, platform::ColorFromColorRef(platform::GetSysColor(platform::COLOR_WINDOW)));
  setPalette(colours);
}

void CFolderTreePopup::FillTree(CFolderRecord* root) {
  if (!root) return;
  AddFolder(root, nullptr);
  if (QTreeWidgetItem* top = topLevelItem(0)) top->setExpanded(true);
  // Expanding the top item set m_bExpanding; clearing it keeps the user's first real selection
  // from being ignored.
  m_bExpanding = false;
}

void CFolderTreePopup::AddFolder(CFolderRecord* folder, QTreeWidgetItem* parent) {
  // Folders of types 14 and 15 are not shown, nor is anything below them.
  if (IsHiddenFolderKind(folder->m_dwType)) return;
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  const std::u16string& name = folder->m_strName;
  // The shown name is cut to the prefix length Utf16PrefixLength gives for a limit of 127.
  item->setText(0, QString::fromStdU16String(name.substr(0, platform::Utf16PrefixLength(name, kMaxName))));
  const int icon = FolderIconIndex(folder->m_dwType, folder->m_dwUserFolder);
  QIcon face;
  face.addPixmap(m_images.Image(icon), QIcon::Normal);
  face.addPixmap(m_images.Image(icon + 1), QIcon::Selected);
  item->setIcon(0, face);
  // The record pointer is stored as an integer; the tree does not own the records, and FindItem
  // and the selection handlers cast it back, so records must outlive the items.
  item->setData(0, kFolderRole, QVariant::fromValue(reinterpret_cast<quintptr>(folder)));
  const bool hasChildren = folder->GetChildCount() > 0;
  item->setChildIndicatorPolicy(hasChildren ? QTreeWidgetItem::ShowIndicator
                                            : QTreeWidgetItem::DontShowIndicatorWhenChildless);
  if (!parent) item->setExpanded(true);
  int added = 0;
  if (CFolderList* children = folder->GetChildren()) {
    for (size_t i = 0; i < folder->GetChildCount(); ++i) {
      CFolderRecord* child = nullptr;
      // Children that fail to load, are null or are of type 3 are skipped together with their
      // subtrees.
      if (children->GetAt(static_cast<int>(i), child) != 0 || !child || child->m_dwType == 3) continue;
      // Counting rows actually added, rather than children visited, also catches children that
      // AddFolder itself hid.
      const int before = item->childCount();
      AddFolder(child, item);
      added += item->childCount() - before;
    }
  }
  // Children none of which is shown: no expand button below the top.
  if (hasChildren && added == 0 && parent) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

QTreeWidgetItem* CFolderTreePopup::FindItem(const CFolderRecord* folder) const {
  // Depth-first walk over every item comparing stored pointers; the cost is linear in the tree
  // size, and the result is nullptr when the folder was never added.
  for (QTreeWidgetItemIterator it(const_cast<CFolderTreePopup*>(this)); *it; ++it) {
    if (reinterpret_cast<const CFolderRecord*>((*it)->data(0, kFolderRole).value<quintptr>()) == folder) return *it;
  }
  return nullptr;
}

void CFolderTreePopup::onSelectionChanged() {
  if (m_bExpanding) {
    m_bExpanding = false;
    return;
  }
  const QList<QTreeWidgetItem*> selected = selectedItems();
  if (selected.isEmpty()) return;
  // Only the first selected item counts; the pointer travels as LPARAM, so the record must still
  // exist when the bar handles the message.
  m_pChosen = reinterpret_cast<CFolderRecord*>(selected.first()->data(0, kFolderRole).value<quintptr>());
  if (m_hOwnerBar && m_pChosen) {
    platform::PostMessage(m_hOwnerBar, WM_CLIENT_SELECT_FOLDER, 0, reinterpret_cast<platform::LPARAM>(m_pChosen));
  }
}

void CFolderTreePopup::mousePressEvent(QMouseEvent* event) {
  // A tap ends an expansion: the selection it makes is a choice.
  m_bExpanding = false;
  QTreeWidget::mousePressEvent(event);
}

// WM_CLIENT_TREE_SELECT takes the current selection into m_pChosen without posting it to the bar;
// every message returns 0.
platform::LRESULT CFolderTreePopup::WindowProc(platform::UINT message, platform::WPARAM, platform::LPARAM) {
  if (message == WM_CLIENT_TREE_SELECT) {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (!selected.isEmpty()) {
      m_pChosen = reinterpret_cast<CFolderRecord*>(selected.first()->data(0, kFolderRole).value<quintptr>());
    }
  }
  return 0;
}

void CFolderTreePopup::focusOutEvent(QFocusEvent* event) {
  QTreeWidget::focusOutEvent(event);
  // A scroll bar or an item editor of the tree itself keeps it open.
  if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) return;
  Close();
}

bool CFolderTreePopup::eventFilter(QObject* watched, QEvent* event) {
  // Installed on the application, so the filter sees every press; the m_bClosed check keeps a
  // hidden pop-up from reacting.
  if (event->type() == QEvent::MouseButtonPress && !m_bClosed) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget != this && !isAncestorOf(widget)) Close();
  }
  // The press is passed on rather than consumed, so the outside tap still acts on its target after
  // the pop-up closes.
  return QTreeWidget::eventFilter(watched, event);
}

void CFolderTreePopup::Close() {
  // m_bClosed makes this run once, since both the focus loss and an outside tap can call it; the
  // pop-up is only hidden, not deleted.
  if (m_bClosed) return;
  m_bClosed = true;
  qApp->removeEventFilter(this);
  hide();
  if (m_hOwnerBar) platform::PostMessage(m_hOwnerBar, WM_CLIENT_TREE_CLOSED, 0, 0);
}
