#pragma once
// CFolderTreePopup: the drop-down tree of folders that a folder bar opens
// under its folder button. It shows the user store's folder tree with one
// icon per folder type, lets the user expand branches without choosing, and
// posts the chosen folder to the bar that opened it (its owner bar's
// window); it closes as soon as it loses the focus, or on a tap outside it.

#include <QTreeWidget>

#include <memory>

#include "platform/image_list.h"
#include "platform/messages.h"

class CDeviceUserRecord;
class CFolderRecord;

// The icon of a folder type in the folder image list (bitmap 130); the
// selected image is the next one. The user flag picks the icon of user
// folders (types 0 and 4). The Trash of a tree the engine made (type 666)
// has the Trash's icon.
int FolderIconIndex(platform::DWORD type, platform::DWORD userFlag);

// Whether a folder is the Calendar: by its type, by the settings record's
// Calendar key (a synchronization gives the Calendar the groupware's key
// and moves that mark along), or by the keys the client has always taken
// for it ("ZV6", a key beginning with "A").
bool IsCalendarFolder(const CFolderRecord& folder, const CDeviceUserRecord* settings);

constexpr platform::UINT IDB_FOLDERS = 130;
constexpr platform::UINT IDB_FOLDERS_FALLBACK = 145;

class CFolderTreePopup : public QTreeWidget {
 public:
  CFolderTreePopup();
  ~CFolderTreePopup() override;

  // Creates the window over the rectangle (parent coordinates), visible, on
  // top of its siblings, with the focus; false when it cannot be made.
  virtual bool Create(const QRect& rect, QWidget* parent, platform::UINT id);
  // The window that gets the results; builds the image list.
  void SetOwnerBar(platform::HWND bar);
  // Adds the folder with its descendants under the top and expands it.
  void FillTree(CFolderRecord* root);
  // The chosen folder (null until one is chosen).
  CFolderRecord* GetChosenFolder() const { return m_pChosen; }
  // The tree item of a folder (tests tap it); null when not shown.
  QTreeWidgetItem* FindItem(const CFolderRecord* folder) const;
  // WM_CLIENT_TREE_SELECT: the current selection becomes the choice.
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
  platform::HWND GetSafeHwnd() const;
  // Hides the pop-up and tells the owner bar, which deletes it.
  void Close();
  bool IsClosed() const { return m_bClosed; }

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class PopupWindow;
  void AddFolder(CFolderRecord* folder, QTreeWidgetItem* parent);
  void onSelectionChanged();

  platform::ImageList m_images;
  CFolderRecord* m_pChosen = nullptr;
  platform::HWND m_hOwnerBar = 0;
  bool m_bExpanding = false;
  bool m_bClosed = false;
  std::unique_ptr<PopupWindow> m_pWindow;
};
