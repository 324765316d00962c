/*
 * Shows a tree of file-system folders, rooted either at a computer node holding the listed drives
 * or at one given folder, and fills it as branches are opened. Each item keeps its parent folder,
 * name and full path in data roles, and an empty path marks the computer node. Children are listed
 * only when a branch is first expanded, clicked or walked by SelectPath, and TVIS_EXPANDEDONCE
 * records that this has been done. Label edits rename the folder on disk, and the context menu
 * opens a folder through the shell and then reloads its branch.
 */
#include "deskfoundation/shell_folder_tree.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStyle>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "deskfoundation/message_box.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// Item values: the parent folder, the name in it, the full path.
constexpr int kFolderRole = Qt::UserRole + 20;
constexpr int kNameRole = Qt::UserRole + 21;
constexpr int kPathRole = Qt::UserRole + 22;

// Icons of the image list.
constexpr int kClosedIcon = 0;
constexpr int kOpenIcon = 1;
constexpr int kDriveIcon = 2;
constexpr int kComputerIcon = 3;

// This is the data of the single Open menu entry, and InvokeCommand accepts no other command.
constexpr platform::UINT kOpenCommand = 1;
constexpr platform::LONG kFailed = static_cast<platform::LONG>(0x80004005);  // the shell's "unspecified failure"
constexpr size_t kMaxPath = 260;

const char* const kDrives[] = {"C:\\", "Z:\\"};

// A separator is added only when the folder lacks one: (C:\, x) gives C:\x and (C:\Data, x) gives
// C:\Data\x.
std::string joined(const std::string& folder, const std::string& name) {
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
  return folder + "\\" + name;
}

bool isFolder(const std::string& path) {
  const platform::DWORD attributes = platform::GetFileAttributes(path);
  return attributes != platform::INVALID_FILE_ATTRIBUTES && (attributes & platform::FILE_ATTRIBUTE_DIRECTORY);
}

// The sub-folders of a folder, hidden ones included, in the machine's order
// of names. With `firstOnly` the search stops at the first one.
std::vector<std::string> subFolders(const std::string& folder, bool firstOnly) {
  std::vector<std::string> names;
  platform::WIN32_FIND_DATAA found;
  // The folder\* pattern lists every entry, and files are then skipped by their attribute.
  platform::HANDLE search = platform::FindFirstFile(joined(folder, "*"), &found);
  if (search == platform::INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (found.cFileName == "." || found.cFileName == "..") continue;
    names.push_back(found.cFileName);
    if (firstOnly) break;
  } while (platform::FindNextFile(search, &found));
  platform::FindClose(search);
  // A stable sort keeps names that compare equal without case in search order.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return platform::CompareNoCase(a, b) < 0; });
  return names;
}

QPixmap standardIcon(QStyle::StandardPixmap which) {
  return QApplication::style()->standardIcon(which).pixmap(16, 16);
}

}  // namespace

CShellFolderTree::CShellFolderTree(QWidget* parent) : CTreeCtrl(parent) {
  // Icon indices follow the order in which they are added here, matching kClosedIcon through
  // kComputerIcon.
  m_icons.Create(16, 16, ILC_COLOR8 | ILC_MASK, 4, 1);
  for (const QStyle::StandardPixmap which :
       {QStyle::SP_DirClosedIcon, QStyle::SP_DirOpenIcon, QStyle::SP_DriveHDIcon, QStyle::SP_ComputerIcon}) {
    m_icons.Add(standardIcon(which), CLR_NONE);
  }
  SetImageList(&m_icons, TVSIL_NORMAL);
  // Editing is on by default, and the folder dialog turns it off.
  SetEditLabels(true);
  SetEditLimit(static_cast<int>(kMaxPath));
}

CShellFolderTree::~CShellFolderTree() = default;

HTREEITEM CShellFolderTree::insertFolder(HTREEITEM parent, const std::string& folder, const std::string& name) {
  // An empty folder means the name is a drive root such as C:\, and its label keeps only the first
  // two characters, C:.
  const bool drive = folder.empty();
  const std::string path = drive ? name : joined(folder, name);
  HTREEITEM item = InsertItem(drive ? name.substr(0, 2) : name, drive ? kDriveIcon : kClosedIcon,
                              drive ? kDriveIcon : kOpenIcon, parent);
  item->setData(0, kFolderRole, QString::fromStdString(folder));
  item->setData(0, kNameRole, QString::fromStdString(name));
  item->setData(0, kPathRole, QString::fromStdString(path));
  // Only one sub-folder is looked for, so the expand marker is right without listing the whole
  // branch.
  SetItemHasChildren(item, !subFolders(path, true).empty());
  return item;
}

platform::BOOL CShellFolderTree::FillRoot(const std::string& rootFolder) {
  DeleteAllItems();
  if (!rootFolder.empty()) {
    if (!isFolder(rootFolder)) return platform::FALSE;
    const size_t cut = rootFolder.find_last_of("\\/", rootFolder.size() >= 2 ? rootFolder.size() - 2 : 0);
    const bool driveRoot = rootFolder.size() <= 3 && rootFolder.size() >= 2 && rootFolder[1] == ':';
    if (driveRoot || cut == std::string::npos) {
      insertFolder(nullptr, std::string(), rootFolder);
    } else {
      insertFolder(nullptr, rootFolder.substr(0, cut + 1), rootFolder.substr(cut + 1));
    }
    return platform::TRUE;
  }
  // The computer node has no path data, so GetItemPath returns an empty string for it.
  HTREEITEM computer = InsertItem("My Computer", kComputerIcon, kComputerIcon);
  for (const char* drive : kDrives) {
    if (isFolder(drive)) insertFolder(computer, std::string(), drive);
  }
  // It is marked as filled because its drives were added here, so expanding it does not list it
  // again.
  SetItemState(computer, TVIS_EXPANDEDONCE, TVIS_EXPANDEDONCE);
  Expand(computer, TVE_EXPAND);
  return platform::TRUE;
}

void CShellFolderTree::FillBranch(HTREEITEM item) {
  const std::string path = GetItemPath(item);
  if (path.empty()) return;
  for (const std::string& name : subFolders(path, false)) insertFolder(item, path, name);
  // This clears the expand marker when the folder turned out to have no sub-folders.
  SetItemHasChildren(item, item->childCount() > 0);
}

platform::BOOL CShellFolderTree::RefreshBranch(HTREEITEM item) {
  if (!item) return platform::FALSE;
  const std::string path = GetItemPath(item);
  // When a folder has vanished from disk, its item is removed and FALSE is returned.
  if (!path.empty() && !isFolder(path)) {
    DeleteItem(item);
    return platform::FALSE;
  }
  while (item->childCount() > 0) delete item->child(0);
  FillBranch(item);
  return platform::TRUE;
}

std::string CShellFolderTree::GetItemPath(HTREEITEM item) const {
  return item ? item->data(0, kPathRole).toString().toStdString() : std::string();
}

std::string CShellFolderTree::GetItemName(HTREEITEM item) const {
  return item ? item->data(0, kNameRole).toString().toStdString() : std::string();
}

HTREEITEM CShellFolderTree::SelectPath(const std::string& path) {
  // Paths compare without a trailing separator, except a drive's root.
  auto trimmed = [](std::string text) {
    while (text.size() > 3 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
    return text;
  };
  const std::string wanted = trimmed(path);
  // Whether the folder is the wanted one or lies on the way to it.
  auto onTheWay = [&wanted](const std::string& folder) {
    if (platform::EqualsNoCase(folder, wanted)) return true;
    // A separator is added to the prefix so that C:\Data lies on the way to C:\Data\Logs but not
    // to C:\Database.
    const std::string prefix = folder.back() == '\\' ? folder : folder + "\\";
    return wanted.size() > prefix.size() && platform::EqualsNoCase(prefix, wanted.substr(0, prefix.size()));
  };
  HTREEITEM parent = nullptr;
  for (;;) {
    HTREEITEM next = nullptr;
    for (HTREEITEM child = parent ? GetChildItem(parent) : GetRootItem(); child; child = GetNextSiblingItem(child)) {
      const std::string childPath = trimmed(GetItemPath(child));
      // A child without a path (the computer node) is entered, since the drives lie beneath it.
      if (childPath.empty() || onTheWay(childPath)) {
        next = child;
        break;
      }
    }
    // When no child at a level matches, this returns null, and the branches expanded on the way
    // stay expanded.
    if (!next) return nullptr;
    if (!GetItemPath(next).empty() && platform::EqualsNoCase(trimmed(GetItemPath(next)), wanted)) {
      SelectItem(next);
      return next;
    }
    // The branch is filled before it is expanded so the next pass finds its children.
    if (!GetItemState(next, TVIS_EXPANDEDONCE)) {
      FillBranch(next);
      SetItemState(next, TVIS_EXPANDEDONCE, TVIS_EXPANDEDONCE);
    }
    Expand(next, TVE_EXPAND);
    parent = next;
  }
}

void CShellFolderTree::OnItemExpanding(HTREEITEM item) {
  // A branch already marked filled is not listed again, since that would add its children twice.
  if (GetItemState(item, TVIS_EXPANDEDONCE)) return;
  FillBranch(item);
}

void CShellFolderTree::OnSelChanged(HTREEITEM item, bool byMouse) {
  m_strSelectedPath = GetItemPath(item);
  // Keyboard moves only record the path, while a mouse selection also lists the branch once.
  if (item && byMouse && !GetItemState(item, TVIS_EXPANDEDONCE)) {
    FillBranch(item);
    SetItemState(item, TVIS_EXPANDEDONCE, TVIS_EXPANDEDONCE);
  }
}

// Only items with a path can be renamed, which excludes the computer node.
bool CShellFolderTree::OnBeginLabelEdit(HTREEITEM item) { return !GetItemPath(item).empty(); }

bool CShellFolderTree::OnEndLabelEdit(HTREEITEM item, const std::string& newText) {
  const std::string oldPath = GetItemPath(item);
  const size_t slash = oldPath.find_last_of('\\');
  // A path without a backslash accepts the new text without renaming anything on disk.
  if (slash == std::string::npos) return true;
  const std::string newPath = oldPath.substr(0, slash + 1) + newText;
  if (newPath == oldPath) return true;
  // A new name is one name: no separators, nothing that leaves the folder.
  const bool oneName = !newText.empty() && newText.find_first_of("\\/") == std::string::npos && newText != "." &&
                       newText != "..";
  // A rejected name never reaches MoveFile. Returning false keeps the old label.
  if (!oneName || newPath.size() >= kMaxPath || !platform::MoveFile(oldPath, newPath)) {
    ShowMessageBox("Error: Unable to rename:\n\n" + GetItemText(item), MB_OK_STYLE);
    return false;
  }
  SetItemText(item, newText);
  item->setData(0, kNameRole, QString::fromStdString(newText));
  item->setData(0, kPathRole, QString::fromStdString(newPath));
  // The folders below now lie under the new path.
  if (GetItemState(item, TVIS_EXPANDEDONCE)) RefreshBranch(item);
  return true;
}

platform::BOOL CShellFolderTree::InvokeCommand(HTREEITEM item, platform::UINT command) {
  const std::string path = GetItemPath(item);
  if (command != kOpenCommand || path.empty()) return platform::FALSE;
  const intptr_t result = platform::ShellOpen(path, std::string(), std::string(), 1);
  // A ShellOpen result of 32 or below counts as failure, and the message shows kFailed rather than
  // the returned value.
  if (result <= 32) {
    char text[64];
    std::snprintf(text, sizeof text, "InvokeCommand failed. hr=%lx", static_cast<unsigned long>(static_cast<uint32_t>(kFailed)));
    ShowMessageBox(text, MB_OK_STYLE);
    return platform::FALSE;
  }
  return platform::TRUE;
}

void CShellFolderTree::contextMenuEvent(QContextMenuEvent* event) {
  platform::UINT flags = 0;
  HTREEITEM item = HitTest(event->pos(), &flags);
  if (!item) return;
  SelectItem(item);
  // A right-click anywhere on a row selects it, but the menu appears only over the icon or label
  // of an item that has a path.
  if (!(flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL)) || GetItemPath(item).empty()) return;
  QMenu menu(this);
  menu.addAction(QStringLiteral("&Open"))->setData(kOpenCommand);
  QAction* chosen = menu.exec(event->globalPos());
  if (!chosen) return;
  InvokeCommand(item, chosen->data().toUInt());
  // The branch is reloaded after the command, and a folder that no longer exists has its item
  // removed.
  RefreshBranch(item);
}
