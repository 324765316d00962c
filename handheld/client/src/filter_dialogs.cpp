/*
 * Two modal filter dialogs. CViewFilterDlg moves a save-as-default check box and three combo-box
 * indices between controls and members through DoDataExchange. It loads them in OnInitDialog and
 * stores them in OnOK. CIdentityFilterDlg edits the IDENTITY_FILTER_STATE and
 * IDENTITY_FILTER_DEFAULT bits of a caller's UserIdentityList through a checkable list, with one
 * row per identity and each row carrying its list index. Both dialogs answer a reset command: the
 * view dialog hands the reset to the main window, and the identity dialog copies each default bit
 * to the state bit. When no identity ends up checked, the one matching the own name and address is
 * used.
 */
#include "pdaclient/filter_dialogs.h"

#include <QListWidget>

#include "mailboxdb/user_store.h"
#include "pdaclient/client_ids.h"
#include "platform/messagebox.h"
#include "platform/text.h"

namespace {
// Control ids of the dialog templates, read and written by the DDX calls and GetDlgItemAs; kReset
// is the command id that both OnCommand methods intercept.
constexpr int kSaveDefault = 1018;
constexpr int kKind = 1015;
constexpr int kBox = 1016;
constexpr int kStatus = 1017;
constexpr int kIdentities = 1013;
constexpr platform::UINT kReset = 3;
constexpr platform::UINT IDB_IDENTITIES = 206;
// Item data role holding each row's index into the identity list, so OnOK and reset write to the
// matching UserIdentity instead of relying on the row number.
constexpr int kIdentityRole = Qt::UserRole + 1;
}  // namespace

CViewFilterDlg::CViewFilterDlg(QWidget* parent) : CBaseDialog(IDD_VIEW_FILTER, parent) {}

bool CViewFilterDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  DoDataExchange(false);
  return true;
}

void CViewFilterDlg::DoDataExchange(bool bSave) {
  CBaseDialog::DoDataExchange(bSave);
  DDX_Check(this, kSaveDefault, m_bSaveDefault, bSave);
  DDX_CBIndex(this, kKind, m_nKind, bSave);
  DDX_CBIndex(this, kBox, m_nBox, bSave);
  DDX_CBIndex(this, kStatus, m_nStatus, bSave);
}

void CViewFilterDlg::OnOK() {
  DoDataExchange(true);
  CBaseDialog::OnOK();
}

bool CViewFilterDlg::OnCommand(platform::UINT id) {
  if (id == kReset) {
    // Closes without the dialog's values and sets the filter back.
    EndDialog(platform::IDCANCEL);
    // Posted, not sent, so the clear is handled after this handler returns; with no main window
    // handle, the dialog closes and nothing is cleared.
    if (m_hMainWnd) platform::PostMessage(m_hMainWnd, platform::WM_COMMAND, ID_FILTER_CLEAR, 0);
    return true;
  }
  return CBaseDialog::OnCommand(id);
}

bool CViewFilterDlg::OnUpdateCommand(platform::UINT id, platform::CommandState& state) {
  // Reset is claimed here without touching state, so it stays available and reaches OnCommand;
  // every other id goes to the base.
  return id == kReset || CBaseDialog::OnUpdateCommand(id, state);
}

CIdentityFilterDlg::CIdentityFilterDlg(UserIdentityList* identities, std::u16string ownName,
                                       std::u16string ownAddress, QWidget* parent)
    : CBaseDialog(IDD_IDENTITY_FILTER, parent),
      m_pIdentities(identities),
      m_strOwnName(std::move(ownName)),
      m_strOwnAddress(std::move(ownAddress)) {}

CIdentityFilterDlg::~CIdentityFilterDlg() = default;

bool CIdentityFilterDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  auto* list = GetDlgItemAs<QListWidget>(kIdentities);
  // Without the list control or an identity list the dialog opens with an empty list, and OnOK and
  // reset then change no flags.
  if (!list || !m_pIdentities) return true;
  m_images.Create(IDB_IDENTITIES, 16, CLIENT_TRANSPARENT);
  list->setIconSize(QSize(16, 16));
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  WrapListRows(list);
  for (int i = 0; i < m_pIdentities->Count(); ++i) {
    const UserIdentity& identity = m_pIdentities->GetAt(i);
    auto* row = new QListWidgetItem(
        QString::fromStdU16String(identity.m_strName + u" (" + identity.m_strAddress + u")"), list);
    // Icon 1 of the IDB_IDENTITIES strip for identities with IDENTITY_ICON, icon 0 otherwise.
    row->setIcon(m_images.Icon((identity.m_dwFlags & IDENTITY_ICON) ? 1 : 0));
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState((identity.m_dwFlags & IDENTITY_FILTER_STATE) ? Qt::Checked : Qt::Unchecked);
    row->setData(kIdentityRole, i);
  }
  bool anyChecked = false;
  for (int i = 0; i < list->count(); ++i) anyChecked = anyChecked || list->item(i)->checkState() == Qt::Checked;
  // Only the check box is set here; the identity's flag changes when OnOK stores the rows.
  if (!anyChecked) {
    const int own = ownIdentityRow();
    if (own >= 0) {
      list->item(own)->setCheckState(Qt::Checked);
      list->scrollToItem(list->item(own));
    }
  }
  DoDataExchange(false);
  return true;
}

// Returns the index of the first identity whose name and address both equal the own ones ignoring
// case, or -1 when none matches or there is no list.
int CIdentityFilterDlg::ownIdentityRow() const {
  for (int i = 0; m_pIdentities && i < m_pIdentities->Count(); ++i) {
    const UserIdentity& identity = m_pIdentities->GetAt(i);
    if (platform::CompareNoCase(identity.m_strName, m_strOwnName) == 0 &&
        platform::CompareNoCase(identity.m_strAddress, m_strOwnAddress) == 0) {
      return i;
    }
  }
  return -1;
}

void CIdentityFilterDlg::DoDataExchange(bool bSave) {
  CBaseDialog::DoDataExchange(bSave);
  DDX_Check(this, kSaveDefault, m_bSaveDefault, bSave);
}

bool CIdentityFilterDlg::OnCommand(platform::UINT id) {
  if (id != kReset) return CBaseDialog::OnCommand(id);
  // Every row back to its saved default.
  auto* list = GetDlgItemAs<QListWidget>(kIdentities);
  // The flags are written at once along with the boxes, so a later Cancel keeps the reset flags.
  for (int i = 0; list && m_pIdentities && i < list->count(); ++i) {
    UserIdentity& identity = m_pIdentities->GetAt(list->item(i)->data(kIdentityRole).toInt());
    const bool on = (identity.m_dwFlags & IDENTITY_FILTER_DEFAULT) != 0;
    identity.m_dwFlags = on ? identity.m_dwFlags | IDENTITY_FILTER_STATE : identity.m_dwFlags & ~IDENTITY_FILTER_STATE;
    list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  return true;
}

bool CIdentityFilterDlg::OnUpdateCommand(platform::UINT id, platform::CommandState& state) {
  return id == kReset || CBaseDialog::OnUpdateCommand(id, state);
}

void CIdentityFilterDlg::OnOK() {
  // Runs first so that m_bSaveDefault reflects the box before the loop below reads it.
  DoDataExchange(true);
  auto* list = GetDlgItemAs<QListWidget>(kIdentities);
  bool anyChecked = false;
  // Each row's box sets or clears the state bit; with the save box checked it also sets or clears
  // the default bit, so the next reset returns to this choice.
  for (int i = 0; list && m_pIdentities && i < list->count(); ++i) {
    UserIdentity& identity = m_pIdentities->GetAt(list->item(i)->data(kIdentityRole).toInt());
    const bool on = list->item(i)->checkState() == Qt::Checked;
    anyChecked = anyChecked || on;
    auto apply = [&identity, on](platform::DWORD bit) {
      identity.m_dwFlags = on ? identity.m_dwFlags | bit : identity.m_dwFlags & ~bit;
    };
    apply(IDENTITY_FILTER_STATE);
    if (m_bSaveDefault) apply(IDENTITY_FILTER_DEFAULT);
  }
  if (!anyChecked) {
    // Nothing checked: the user's own identity is shown.
    if (const int own = ownIdentityRow(); own >= 0) m_pIdentities->GetAt(own).m_dwFlags |= IDENTITY_FILTER_STATE;
  }
  CBaseDialog::OnOK();
}

void CIdentityFilterDlg::done(int result) {
  // The rows' data goes with the window.
  if (auto* list = GetDlgItemAs<QListWidget>(kIdentities)) {
    // An empty QVariant converts to 0, so anything reading the role after this would map every row
    // to identity 0.
    for (int i = 0; i < list->count(); ++i) list->item(i)->setData(kIdentityRole, QVariant());
  }
  CBaseDialog::done(result);
}
