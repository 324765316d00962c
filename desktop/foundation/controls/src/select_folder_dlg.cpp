/*
 * Shows a modal folder browser made of a CShellFolderTree, a status label, an optional typed-name
 * edit and OK/Cancel buttons, with BIF flags choosing which of these appear and act. DoModal
 * builds the dialog on the stack and keeps pointers to it, the tree and the label while exec runs,
 * so that SetSelection and SetStatusText can reach them, then clears them. Selection changes
 * update the edit and status text through OnSelChanged. OK resolves any typed name against the
 * selected folder before accepting, and the chosen path ends up in m_strFolderPath.
 */
#include "deskfoundation/select_folder_dlg.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cctype>

#include "deskfoundation/shell_folder_tree.h"
#include "platform/file.h"

namespace {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr size_t kMaxPath = 260;

bool isFolder(const std::string& path) {
  const platform::DWORD attributes = platform::GetFileAttributes(path);
  return attributes != platform::INVALID_FILE_ATTRIBUTES && (attributes & platform::FILE_ATTRIBUTE_DIRECTORY);
}

// Only a drive-letter path counts as full, such as D:\x or d:/x, and any other typed text is
// joined to the selected folder.
bool isFullPath(const std::string& text) {
  return text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
         (text[2] == '\\' || text[2] == '/');
}

}  // namespace

CZVSelectFolderDlg::CZVSelectFolderDlg(const std::string& title, const char* initialFolder, QWidget* owner,
                                       platform::UINT flags)
    : m_strTitle(title), m_pOwner(owner), m_nFlags(flags) {
  // An initial folder of kMaxPath characters or more is dropped, so the dialog then opens with
  // nothing selected.
  if (initialFolder && std::string(initialFolder).size() < kMaxPath) m_strInitialFolder = initialFolder;
}

CZVSelectFolderDlg::~CZVSelectFolderDlg() = default;

int CZVSelectFolderDlg::DoModal() {
  // The path is cleared first, so a cancelled run leaves no path from an earlier one.
  m_strFolderPath.clear();
  QDialog browser(m_pOwner);
  browser.setWindowTitle(QStringLiteral("Browse for Folder"));
  auto* layout = new QVBoxLayout(&browser);
  auto* title = new QLabel(QString::fromStdString(m_strTitle), &browser);
  title->setWordWrap(true);
  layout->addWidget(title);
  m_pStatus = new QLabel(&browser);
  m_pStatus->setObjectName(QStringLiteral("status"));
  m_pStatus->setVisible(m_nFlags & BIF_STATUSTEXT);
  layout->addWidget(m_pStatus);
  auto* tree = new CShellFolderTree(&browser);
  tree->setMinimumSize(300, 260);
  tree->SetEditLabels(false);
  tree->FillRoot();
  layout->addWidget(tree);
  QLineEdit* edit = nullptr;
  if (m_nFlags & BIF_EDITBOX) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Folder:"), &browser));
    edit = new QLineEdit(&browser);
    edit->setObjectName(QStringLiteral("edit"));
    edit->setMaxLength(static_cast<int>(kMaxPath - 1));
    row->addWidget(edit);
    layout->addLayout(row);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &browser);
  layout->addWidget(buttons);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);

  // These pointers are valid only while exec runs, and OnInitialized and OnSelChanged reach the
  // widgets through them.
  m_pBrowser = &browser;
  m_pTree = tree;
  QObject::connect(tree, &QTreeWidget::currentItemChanged, &browser, [this, tree, edit, ok](QTreeWidgetItem* item) {
    const std::string path = tree->GetItemPath(item);
    // With BIF_RETURNONLYFSDIRS, OK is enabled only for items that have a path, so selecting the
    // computer node disables it.
    if (m_nFlags & BIF_RETURNONLYFSDIRS) ok->setEnabled(!path.empty());
    if (edit && item) edit->setText(QString::fromStdString(tree->GetItemText(item)));
    OnSelChanged(path);
  });
  int result = kIdCancel;
  QObject::connect(buttons, &QDialogButtonBox::rejected, &browser, [&browser] { browser.reject(); });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &browser, [&] {
    HTREEITEM item = tree->GetSelectedItem();
    std::string path = tree->GetItemPath(item);
    // A typed folder, when it names one; a typed name that names none.
    const std::string typed = edit ? edit->text().trimmed().toStdString() : std::string();
    // Typed text equal to the selected item's label means the selection itself. With C:\Data
    // selected and Logs typed, the candidate is C:\Data\Logs.
    if (!typed.empty() && (!item || typed != tree->GetItemText(item))) {
      const std::string candidate =
          isFullPath(typed) ? typed : (path.empty() ? std::string() : (path.back() == '\\' ? path : path + "\\") + typed);
      if (!candidate.empty() && isFolder(candidate)) {
        path = candidate;
        item = nullptr;
      } else if (m_nFlags & BIF_VALIDATE) {
        // A nonzero return keeps the dialog open (the default beeps and returns 1), and zero
        // closes it as cancelled.
        if (OnValidateFailed(typed) != 0) return;
        browser.reject();
        return;
      }
    }
    if (!item && path.empty()) return;  // nothing chosen yet
    if (path.empty()) {
      // An item without a path, such as the computer node, accepts with -1 and leaves
      // m_strFolderPath empty.
      result = -1;
    } else {
      m_strFolderPath = path;
      result = kIdOk;
    }
    browser.accept();
  });
  // OK starts disabled because nothing is selected yet. The handler connected above runs before
  // OnInitialized selects a folder, so it can enable OK again.
  if (m_nFlags & BIF_RETURNONLYFSDIRS) ok->setEnabled(false);
  OnInitialized();
  browser.exec();
  m_pBrowser = nullptr;
  m_pTree = nullptr;
  m_pStatus = nullptr;
  // Escape or the title bar rejects the dialog, and in that case result is ignored.
  return browser.result() == QDialog::Accepted ? result : kIdCancel;
}

void CZVSelectFolderDlg::OnInitialized() {
  if (!m_strInitialFolder.empty()) SetSelection(m_strInitialFolder);
}

void CZVSelectFolderDlg::OnSelChanged(const std::string& path) {
  // Items without a file-system path leave the status text as it was.
  if (!path.empty()) SetStatusText(path);
}

int CZVSelectFolderDlg::OnValidateFailed(const std::string& typedName) {
  (void)typedName;
  QApplication::beep();
  return 1;
}

void CZVSelectFolderDlg::SetStatusText(const std::string& text) {
  if (m_pStatus) m_pStatus->setText(QString::fromStdString(text));
}

void CZVSelectFolderDlg::SetSelection(const std::string& path) {
  if (m_pTree) m_pTree->SelectPath(path);
}
