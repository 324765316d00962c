#pragma once
// A tree that browses the folders of the desktop machine: "My Computer"
// with the machine's drives (C:\, and Z:\, the host's root), each branch
// filled the first time it is expanded, sorted as the machine sorts names,
// hidden folders included. Labels can be renamed in place (the folder is
// renamed on the disk), and a right click offers the folder's commands.
// No program creates one; it completes the library.
//
// Each item keeps its parent folder, its own name within it and its full
// path; "My Computer" has no path of the file system.

#include <string>

#include "deskfoundation/tree_ctrl.h"

class CShellFolderTree : public CTreeCtrl {
 public:
  explicit CShellFolderTree(QWidget* parent = nullptr);
  ~CShellFolderTree() override;

  // Fills the top of the tree: "My Computer" with the drives (an empty
  // root), or the folder of that path as the only top item. FALSE when the
  // folder does not exist.
  platform::BOOL FillRoot(const std::string& rootFolder = std::string());
  // Fills the item's branch with its sub-folders (the children it had are
  // kept; see RefreshBranch).
  void FillBranch(HTREEITEM item);
  // Deletes the item's children and fills the branch again; an item whose
  // folder is gone is deleted. FALSE when the item went.
  platform::BOOL RefreshBranch(HTREEITEM item);
  // Expands the tree down to the folder and selects it; null when it is not
  // in the tree.
  HTREEITEM SelectPath(const std::string& path);

  // The item's path in the file system; empty for "My Computer".
  std::string GetItemPath(HTREEITEM item) const;
  // The path of the selected item (empty when it has none).
  std::string GetSelectedPath() const { return m_strSelectedPath; }
  // The item's name within its parent folder.
  std::string GetItemName(HTREEITEM item) const;

  // The commands of an item's menu; running one (1 = Open).
  platform::BOOL InvokeCommand(HTREEITEM item, platform::UINT command);

 protected:
  bool OnBeginLabelEdit(HTREEITEM item) override;
  bool OnEndLabelEdit(HTREEITEM item, const std::string& newText) override;
  void OnItemExpanding(HTREEITEM item) override;
  void OnSelChanged(HTREEITEM item, bool byMouse) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  HTREEITEM insertFolder(HTREEITEM parent, const std::string& folder, const std::string& name);

  CImageList m_icons;
  std::string m_strSelectedPath;
};
