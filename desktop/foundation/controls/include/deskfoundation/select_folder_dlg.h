#pragma once
// The folder chooser: a modal browser of the desktop machine's folders
// ("My Computer" and its drives, as the shell folder tree shows them) that
// a panel runs like any other dialog: construct it with a title, the current
// folder and flags, call DoModal, read the chosen path.
//
//   CZVSelectFolderDlg chooser("Select the folder", current, this,
//                              BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE);
//   if (chooser.DoModal() == IDOK) path = chooser.GetFolderPath();
//
// The browser opens on the current folder; with BIF_EDITBOX a folder can be
// typed (a full path, or a name in the selected folder); with BIF_VALIDATE a
// typed name that is no folder beeps and keeps the browser open (without it
// the selection counts); with BIF_STATUSTEXT the path under the selection
// is shown; with BIF_RETURNONLYFSDIRS OK is only possible on a folder of the
// file system. The window's caption is "Browse for Folder".

#include <QString>

#include <string>

#include "platform/wintypes.h"

class QDialog;
class QWidget;

constexpr platform::UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr platform::UINT BIF_STATUSTEXT = 0x0004;
constexpr platform::UINT BIF_EDITBOX = 0x0010;
constexpr platform::UINT BIF_VALIDATE = 0x0020;
constexpr platform::UINT BIF_NEWDIALOGSTYLE = 0x0040;

class CShellFolderTree;

class CZVSelectFolderDlg {
 public:
  // The initial folder must fit 259 characters; a longer one is not taken
  // (the browser opens on its default selection).
  CZVSelectFolderDlg(const std::string& title, const char* initialFolder, QWidget* owner, platform::UINT flags);
  virtual ~CZVSelectFolderDlg();
  CZVSelectFolderDlg(const CZVSelectFolderDlg&) = delete;
  CZVSelectFolderDlg& operator=(const CZVSelectFolderDlg&) = delete;

  // IDOK (1) with the chosen path, IDCANCEL (2) when cancelled, -1 when the
  // chosen item has no file-system path.
  virtual int DoModal();
  std::string GetFolderPath() const { return m_strFolderPath; }
  // The browser while DoModal runs, else null.
  QDialog* GetBrowserWindow() const { return m_pBrowser; }

 protected:
  // From the browser while it runs: it has opened; the selection moved to
  // the item with this path (empty: none in the file system); a typed name
  // is no folder (the result goes back to the browser: non-zero keeps it
  // open).
  virtual void OnInitialized();
  virtual void OnSelChanged(const std::string& path);
  virtual int OnValidateFailed(const std::string& typedName);

  // Shows a text in the browser's status line.
  void SetStatusText(const std::string& text);
  // Selects the folder in the browser.
  void SetSelection(const std::string& path);

 private:
  std::string m_strTitle;
  std::string m_strInitialFolder;
  std::string m_strFolderPath;
  QWidget* m_pOwner;
  platform::UINT m_nFlags;
  QDialog* m_pBrowser = nullptr;
  CShellFolderTree* m_pTree = nullptr;
  class QLabel* m_pStatus = nullptr;
};
