// The contacts panels: Actions, Advanced, Address Books and Fields.

#include <QHeaderView>
#include <QTreeWidget>

#include "address_book_dialogs.h"
#include "console/map_lists.h"
#include "console_dlg.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "groupware/gw_account.h"
#include "groupware/gw_address_book.h"
#include "options_panels.h"
#include "platform/messagebox.h"
#include "platform/resources.h"
#include "platform/text.h"

using platform::BOOL;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

// ---- Actions

COptionsABActionsPage::COptionsABActionsPage(CConsoleDlg& owner) : COptionsPanel(10027, owner) { LoadSettings(); }

// Copies the session's contacts action settings into the panel's members. The constructor calls
// it, so the members hold the stored values before the window exists, and Apply writes the same
// members back.
void COptionsABActionsPage::LoadSettings() {
  const SyncSession& s = m_owner.Session();
  m_bConfirmAdd = s.m_bConfirmRecordAddAB;
  m_bConfirmDelete = s.m_bConfirmRecordDeleteAB;
  m_bLimitItems = s.m_bLimitItemsAB;
  m_nItemLimit = s.m_nLimitItemNumberAB;
  m_nConflictRule = s.m_nConflictTypeAB;
  m_bIgnoreSystem = s.m_bConflictIgnoreSystemAB;
}

// The spin control 1200 is bound to the item-limit field 1196, limited to 1..9999, and starts at
// the loaded limit.
bool COptionsABActionsPage::OnInitDialog() {
  COptionsPanel::OnInitDialog();
  m_spin.SubclassDlgItem(1200, this, 1196);
  m_spin.SetRange32(1, 9999);
  m_spin.SetPos(m_nItemLimit);
  // A click on any of these boxes or radios runs Refresh again, so the enabled controls always
  // follow the current choices.
  for (const UINT id : {1009u, 1021u, 1193u, 1006u, 1007u, 1017u, 1019u, 1020u}) {
    panel::OnClicked(*this, id, [this] { Refresh(); });
  }
  // On leaving the limit field, a typed value is clamped: 0 becomes 1 and 12000 becomes 9999. A
  // value UpdateData cannot read is left in place unclamped, because the early return skips the
  // write-back.
  panel::OnKillFocus(*this, 1196, [this] {
    if (!UpdateData(platform::TRUE)) return;
    panel::Clamp<uint32_t>(m_nItemLimit, 1, 9999);
    UpdateData(platform::FALSE);
  });
  Refresh();
  return true;
}

// With save true the controls are read into the members; with false the members are shown in the
// controls. FALSE comes back only when 1196 holds no number, and then the radios and 1171 are not
// exchanged.
BOOL COptionsABActionsPage::DoDataExchange(BOOL save) {
  const bool s = save != 0;
  panel::Check(*this, 1021, m_bConfirmAdd, s);
  panel::Check(*this, 1009, m_bConfirmDelete, s);
  panel::Check(*this, 1193, m_bLimitItems, s);
  if (!panel::Number(*this, 1196, m_nItemLimit, s)) return platform::FALSE;
  // m_nConflictRule follows the checked button's place in this list of five ids.
  panel::Radio(*this, {1006, 1007, 1017, 1019, 1020}, m_nConflictRule, s);
  panel::Check(*this, 1171, m_bIgnoreSystem, s);
  return platform::TRUE;
}

// Refresh reads the controls first, so the box just clicked counts. Box 1171 means something only
// under conflict rule 2. Under any other rule it is cleared and disabled, so Apply never stores it
// set with another rule.
void COptionsABActionsPage::Refresh() {
  UpdateData(platform::TRUE);
  panel::Enable(*this, {1196, 1200, 1198}, m_bLimitItems != 0);
  if (m_nConflictRule != 2) m_bIgnoreSystem = 0;
  panel::Enable(*this, {1171}, m_nConflictRule == 2);
  UpdateData(platform::FALSE);
}

// The cast to uint16_t holds because the limit is kept within 1..9999 by the spin range and the
// clamp on leaving the field.
void COptionsABActionsPage::Apply() {
  SyncSession& s = m_owner.Session();
  s.m_bConfirmRecordAddAB = m_bConfirmAdd;
  s.m_bConfirmRecordDeleteAB = m_bConfirmDelete;
  s.m_bLimitItemsAB = m_bLimitItems;
  s.m_nLimitItemNumberAB = static_cast<uint16_t>(m_nItemLimit);
  s.m_nConflictTypeAB = m_nConflictRule;
  s.m_bConflictIgnoreSystemAB = m_bIgnoreSystem;
}

// ---- Advanced (contacts)

COptionsABAdvancedPage::COptionsABAdvancedPage(CConsoleDlg& owner) : COptionsPanel(10033, owner) { LoadSettings(); }

// m_nLastRemoval is always 0 after loading, meaning neither removal box counts as the last one
// turned on. OnInitDialog runs RemovalRule to set it from the loaded boxes.
void COptionsABAdvancedPage::LoadSettings() {
  const SyncSession& s = m_owner.Session();
  m_nDisplayFormat = s.m_nAddressDisplayFormatAB;
  m_bUnlink = s.m_bUnlinkGWRecordsAB;
  m_bResyncGW = s.m_bResyncAllGWAB;
  m_bResyncPDA = s.m_bResyncAllPDAAB;
  m_bRemove = s.m_bRemoveAddressesAB;
  m_bRemoveAll = s.m_bRemoveAllAddressesAB;
  m_bResolve = s.m_bResolveAddressesAB;
  m_nLastRemoval = 0;
}

// clearedOneShots holds one bit for each one-shot option the finished run cleared. Each set bit
// zeroes the member and unchecks its box, so a later Apply does not arm the option again. For
// example, the UNLINK and REMOVE_ALL bits clear m_bUnlink and m_bRemoveAll and boxes 1017 and
// 1221, and leave the rest as they were. Resolve is not in the table, so it is never cleared here.
void COptionsABAdvancedPage::OnRunEnded(uint32_t clearedOneShots) {
  const std::pair<uint32_t, std::pair<int32_t*, UINT>> boxes[] = {
      {SYNC_ONE_SHOT_UNLINK, {&m_bUnlink, 1017}},          {SYNC_ONE_SHOT_RESYNC_ALL_GW, {&m_bResyncGW, 1033}},
      {SYNC_ONE_SHOT_RESYNC_ALL_PDA, {&m_bResyncPDA, 1037}}, {SYNC_ONE_SHOT_REMOVE_ADDRESSES, {&m_bRemove, 4011}},
      {SYNC_ONE_SHOT_REMOVE_ALL, {&m_bRemoveAll, 1221}},
  };
  for (const auto& [bit, box] : boxes) {
    if ((clearedOneShots & bit) == 0) continue;
    *box.first = 0;
    // false here shows the zeroed member in its box.
    panel::Check(*this, box.second, *box.first, false);
  }
}

bool COptionsABAdvancedPage::OnInitDialog() {
  COptionsPanel::OnInitDialog();
  // The three resync and unlink boxes only need their state read into the members. The removal
  // boxes and 1041 go through the rules that keep them exclusive.
  for (const UINT id : {1017u, 1033u, 1037u}) panel::OnClicked(*this, id, [this] { UpdateData(platform::TRUE); });
  for (const UINT id : {4011u, 1221u}) panel::OnClicked(*this, id, [this] { RemovalRule(); });
  panel::OnClicked(*this, 1041, [this] { ResolveRule(); });
  // The members are shown and then read back, so RemovalRule starts from the loaded state. If both
  // removal boxes were stored set, remove-all wins: m_nLastRemoval becomes 1 and remove and
  // resolve are cleared.
  UpdateData(platform::FALSE);
  UpdateData(platform::TRUE);
  RemovalRule();
  return true;
}

BOOL COptionsABAdvancedPage::DoDataExchange(BOOL save) {
  const bool s = save != 0;
  panel::Radio(*this, {1244, 1245}, m_nDisplayFormat, s);
  panel::Check(*this, 1017, m_bUnlink, s);
  panel::Check(*this, 1033, m_bResyncGW, s);
  panel::Check(*this, 1037, m_bResyncPDA, s);
  panel::Check(*this, 4011, m_bRemove, s);
  panel::Check(*this, 1221, m_bRemoveAll, s);
  panel::Check(*this, 1041, m_bResolve, s);
  return platform::TRUE;
}

// The two removal boxes and resolve exclude one another. m_nLastRemoval records the removal box
// turned on last: 1 for remove-all, 2 for remove. Trace: remove is on (2) and the person checks
// remove-all, so the first branch sets 1 and clears remove. Checking remove again then fails the
// first branch because the value is 1. The second branch then sets 2 and clears remove-all. With
// both boxes off the value returns to 0.
void COptionsABAdvancedPage::RemovalRule() {
  UpdateData(platform::TRUE);
  if (m_bRemoveAll != 0 && m_nLastRemoval != 1) {
    m_nLastRemoval = 1;
    m_bRemove = 0;
    m_bResolve = 0;
  } else if (m_bRemove != 0) {
    if (m_nLastRemoval != 2) {
      m_nLastRemoval = 2;
      m_bRemoveAll = 0;
      m_bResolve = 0;
    }
  } else if (m_bRemoveAll == 0) {
    m_nLastRemoval = 0;
  }
  UpdateData(platform::FALSE);
}

// Any click on 1041 clears both removal boxes, so resolve can never be stored together with a
// removal.
void COptionsABAdvancedPage::ResolveRule() {
  UpdateData(platform::TRUE);
  if (m_bRemove != 0 || m_bRemoveAll != 0) {
    m_bRemove = 0;
    m_bRemoveAll = 0;
    m_nLastRemoval = 0;
  }
  UpdateData(platform::FALSE);
}

void COptionsABAdvancedPage::Apply() {
  SyncSession& s = m_owner.Session();
  // The display format is the radio index among 1244 and 1245, narrowed to the session's uint8_t.
  s.m_nAddressDisplayFormatAB = static_cast<uint8_t>(m_nDisplayFormat);
  s.m_bUnlinkGWRecordsAB = m_bUnlink;
  s.m_bResyncAllGWAB = m_bResyncGW;
  s.m_bResyncAllPDAAB = m_bResyncPDA;
  s.m_bRemoveAddressesAB = m_bRemove;
  s.m_bRemoveAllAddressesAB = m_bRemoveAll;
  s.m_bResolveAddressesAB = m_bResolve;
}

// ---- Address Books

namespace {

// The item data role that carries the row's AddressBookPair pointer as a quintptr. kGreen is the
// mask colour of the list's bitmap images.
constexpr int kPairRole = Qt::UserRole + 1;
constexpr COLORREF kGreen = RGB(0, 255, 0);

// The row that stands for no category read yet.
constexpr int32_t kPairPlaceholder = 4;

// Picks the row image index: the placeholder row gets 4, a category added in this panel gets 6,
// and any other row gets 5.
int imageOf(int32_t type) { return type == kPairPlaceholder ? 4 : type == kPairNewBook ? 6 : 5; }

// Recovers the pair pointer stored by addRow. The pair is owned by m_pairs and stays valid only
// until ClearList.
AddressBookPair* pairOf(const QTreeWidgetItem* item) {
  return item == nullptr ? nullptr : reinterpret_cast<AddressBookPair*>(item->data(0, kPairRole).value<quintptr>());
}

}  // namespace

// Unlike the other panels nothing is loaded here; the rows are built from the session in
// OnInitDialog.
COptionsABAddressBooksPage::COptionsABAddressBooksPage(CConsoleDlg& owner) : COptionsPanel(10030, owner) {}

bool COptionsABAddressBooksPage::OnInitDialog() {
  COptionsPanel::OnInitDialog();
  m_images.Create(18, 16, ILC_COLOR8 | ILC_MASK, 8, 1);
  // The bitmap loaded into the image list depends on whether the pdaclient client's build is below
  // kFolderTypesBuild.
  m_images.Add(platform::LoadBitmap(m_owner.Globals().m_nClientBuild < kFolderTypesBuild ? 14085 : 14099), kGreen);
  m_pList = GetDlgItemAs<QTreeWidget>(1159);
  if (m_pList != nullptr) {
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setAllColumnsShowFocus(true);
    m_pList->setIconSize(QSize(18, 16));
    m_pList->setHeaderLabels({QString::fromStdString("     " + LoadAppString(3102) + "   "),
                              QString::fromStdString(LoadAppString(310))});
    m_pList->setColumnWidth(0, 120);
    m_pList->setColumnWidth(1, 100);
    sizeColumns();
    // A selection change re-runs the enabling rule only while logged in with the lists ready.
    QObject::connect(m_pList, &QTreeWidget::itemSelectionChanged, this, [this] {
      if (m_owner.GroupwareReady()) EnablingRule();
    });
    // A double-click toggles the row: a paired row is unpaired, and an unpaired row opens the
    // pairing dialog.
    QObject::connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) {
      if (!m_owner.GroupwareReady()) return;
      const AddressBookPair* pair = selectedPair();
      if (pair == nullptr) return;
      if (!pair->m_strAddressBookName.empty()) {
        Unpair();
      } else {
        Pair();
      }
    });
  }
  panel::OnClicked(*this, 200, [this] { Pair(); });
  panel::OnClicked(*this, 4011, [this] { Unpair(); });
  panel::OnClicked(*this, 1221, [this] { UnpairAll(); });
  panel::OnClicked(*this, 1173, [this] { PairByNames(); });
  panel::OnClicked(*this, 202, [this] { NewAddressBook(); });
  panel::OnClicked(*this, 1006, [this] { ReadCategories(); });
  // Without a session the panel logs in with the Login panel's values. If the login fails or is
  // given up (0), the list and its buttons are disabled and no rows are filled.
  if (!m_owner.GroupwareReady()) {
    m_owner.CollectLoginSettings();
    if (m_owner.StartGroupwareSession(1) == 0) {
      panel::Enable(*this, {1159, 200, 4011, 1221, 202, 1014, 1173, 1006}, false);
      return true;
    }
  }
  ShowWaitCursor();
  // With no categories read yet, the run lists are loaded; PrepareRunLists itself does nothing
  // when not logged in.
  if (!m_owner.Globals().m_deviceBooks) m_owner.PrepareRunLists();
  FillPairList();
  if (m_pList != nullptr && m_pList->topLevelItemCount() > 0) sizeColumns();
  EnablingRule();
  ShowArrowCursor();
  PumpMessages();
  return true;
}

void COptionsABAddressBooksPage::hideEvent(QHideEvent* event) { COptionsPanel::hideEvent(event); }

// The width of column 1 after fitting is kept, so Pair can widen the column back to it after
// renaming a cell.
void COptionsABAddressBooksPage::sizeColumns() {
  if (m_pList == nullptr) return;
  m_pList->resizeColumnToContents(0);
  m_pList->resizeColumnToContents(1);
  m_nColumnWidth = m_pList->columnWidth(1);
}

void COptionsABAddressBooksPage::ClearList() {
  if (m_pList != nullptr) m_pList->clear();
  // The refill starts from the session's map: copies of an earlier fill
  // would be merged before it on apply (a placeholder row among them).
  m_pairs.clear();
}

// The item is parented to the list, which owns it. It holds a raw pointer, so the pair must
// outlive the item; ClearList clears the list before m_pairs for that reason.
void COptionsABAddressBooksPage::addRow(AddressBookPair* pair) {
  if (m_pList == nullptr) return;
  auto* item = new QTreeWidgetItem(m_pList);
  item->setText(0, QString::fromStdString(pair->m_strCategory));
  item->setText(1, QString::fromStdString(pair->m_strAddressBookName));
  item->setIcon(0, QIcon(m_images.GetImage(imageOf(pair->m_nType))));
  item->setData(0, kPairRole, QVariant::fromValue(reinterpret_cast<quintptr>(pair)));
}

// With no categories read (none held or an empty list), a single placeholder row showing string
// 1477 is added. Otherwise each session map entry is copied, so edits stay in the panel until
// TakeRows merges them back.
void COptionsABAddressBooksPage::FillPairList() {
  const ConsoleGlobals& g = m_owner.Globals();
  if (!g.m_deviceBooks || g.m_deviceBooks->empty()) {
    auto placeholder = std::make_unique<AddressBookPair>();
    placeholder->m_strCategory = LoadAppString(1477);
    placeholder->m_nType = kPairPlaceholder;
    addRow(placeholder.get());
    m_pairs.push_back(std::move(placeholder));
    return;
  }
  for (const auto& pair : m_owner.Session().m_addressBookMap) {
    auto copy = std::make_unique<AddressBookPair>(pair.get());
    addRow(copy.get());
    m_pairs.push_back(std::move(copy));
  }
}

AddressBookPair* COptionsABAddressBooksPage::selectedPair() const {
  if (m_pList == nullptr) return nullptr;
  const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
  return selected.isEmpty() ? nullptr : pairOf(selected.first());
}

// An empty list only turns off the two unpair buttons. With categories, Pair is enabled for a
// selected unpaired row and Unpair for a selected paired one. Without categories every control
// except 1006 is turned off, so the categories can still be read.
void COptionsABAddressBooksPage::EnablingRule() {
  if (m_pList == nullptr) return;
  if (m_pList->topLevelItemCount() == 0) {
    panel::Enable(*this, {4011, 1221}, false);
    return;
  }
  const ConsoleGlobals& g = m_owner.Globals();
  if (g.m_deviceBooks && !g.m_deviceBooks->empty()) {
    panel::Enable(*this, {1159, 202, 1014, 1221, 1173, 1006}, true);
    const AddressBookPair* pair = selectedPair();
    const bool paired = pair != nullptr && !pair->m_strAddressBookName.empty();
    panel::Enable(*this, {200}, pair != nullptr && !paired);
    panel::Enable(*this, {4011}, paired);
  } else {
    panel::Enable(*this, {1159, 200, 4011, 1221, 202, 1014, 1173}, false);
  }
}

// Pairing needs a session with its lists ready, a current account, read categories, a selected row
// and a readable address-book collection. The dialog receives the panel's own pairs.
void COptionsABAddressBooksPage::Pair() {
  CGWAccount* account = m_owner.GroupwareSession().GetCurrentAccount();
  const ConsoleGlobals& g = m_owner.Globals();
  if (!m_owner.GroupwareReady() || account == nullptr || !g.m_deviceBooks || g.m_deviceBooks->empty()) return;
  AddressBookPair* pair = selectedPair();
  if (pair == nullptr || account->GetAddressBooks() == 0) return;
  CAddressBookListDlg dialog(this);
  dialog.m_pBooks = account->GetAddressBookCollection();
  dialog.m_pPairs = &m_pairs;
  dialog.m_bPrompt = 1;
  if (dialog.DoModal() != platform::IDOK) return;
  // The first name chosen becomes the pairing. An OK with no name leaves the row unpaired.
  pair->m_strAddressBookName = dialog.m_names.empty() ? std::string() : dialog.m_names.front();
  for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_pList->topLevelItem(i);
    if (pairOf(item) == pair) item->setText(1, QString::fromStdString(pair->m_strAddressBookName));
  }
  // Renaming the cell may narrow column 1; it is widened back to the width last measured by
  // sizeColumns.
  if (m_pList->columnWidth(1) < m_nColumnWidth) m_pList->setColumnWidth(1, m_nColumnWidth);
  EnablingRule();
}

void COptionsABAddressBooksPage::Unpair() {
  AddressBookPair* pair = selectedPair();
  if (pair == nullptr) return;
  pair->m_strAddressBookName.clear();
  // selectedPair returned a pair, so the list exists and the selection is not empty.
  m_pList->selectedItems().first()->setText(1, QString());
  EnablingRule();
}

void COptionsABAddressBooksPage::UnpairAll() {
  if (m_pList == nullptr) return;
  for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_pList->topLevelItem(i);
    if (AddressBookPair* pair = pairOf(item)) pair->m_strAddressBookName.clear();
    // The cell is cleared even for an item without a pair.
    item->setText(1, QString());
  }
  EnablingRule();
}

// The account's address books are indexed from 1, and the loop stops at the first item that cannot
// be read. Books of kind 0 are skipped. Each remaining book pairs with the first unpaired row
// whose category equals its name exactly, case included, and rows already paired are left alone.
// For example, book "Work" pairs an unpaired "Work" row, but never a row already paired elsewhere.
void COptionsABAddressBooksPage::PairByNames() {
  CGWAccount* account = m_owner.GroupwareSession().GetCurrentAccount();
  if (account == nullptr || m_pList == nullptr || account->GetAddressBooks() == 0) return;
  CGWAddressBooks* books = account->GetAddressBookCollection();
  if (books == nullptr) return;
  for (int index = 1; index <= books->GetCount(); ++index) {
    CGWAddressBook book;
    if (books->GetItem(index, &book) == 0) break;
    book.ReadName();
    book.ReadKind();
    if (book.GetKind() == 0) continue;
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = m_pList->topLevelItem(i);
      AddressBookPair* pair = pairOf(item);
      if (pair == nullptr || !pair->m_strAddressBookName.empty() || pair->m_strCategory != book.GetName()) continue;
      pair->m_strAddressBookName = book.GetName();
      item->setText(1, QString::fromStdString(book.GetName()));
      break;
    }
  }
  update();
}

void COptionsABAddressBooksPage::NewAddressBook() {
  ConsoleGlobals& g = m_owner.Globals();
  const size_t known = g.m_deviceBooks ? g.m_deviceBooks->size() : 0;
  CNewAddressBookDlg dialog(this);
  // The handheld keeps at most kMaxDeviceCategories categories. When the read ones, or the read
  // ones plus those added here, equal that count, the dialog offers no handheld name. For example,
  // 12 read and 4 added make 16.
  if (known == kMaxDeviceCategories || known + g.m_newDeviceBooks.size() == kMaxDeviceCategories) {
    dialog.m_bAllowDeviceName = 0;
  }
  if (dialog.DoModal() != platform::IDOK) return;
  if (!dialog.m_strGroupwareName.empty()) {
    CGWAccount* account = m_owner.GroupwareSession().GetCurrentAccount();
    const bool made = account != nullptr && account->GetAddressBooks() != 0 &&
                      account->GetAddressBookCollection()->Add(dialog.m_strGroupwareName) != 0;
    // After a book is added, the collection is released and fetched again, so the new book appears
    // in later lists. A failed add names the book in a message.
    if (made) {
      account->ReleaseAddressBooks();
      account->GetAddressBooks();
    } else {
      ShowMessageBox(LoadAppString(1490) + ": " + dialog.m_strGroupwareName, MB_ICONINFORMATION_STYLE);
    }
  }
  const std::string& category = dialog.m_strDeviceName;
  // A new category name is added only once to the new categories and as a row of type
  // kPairNewBook. It is compared against the names added here, not against the categories read.
  if (!category.empty() && std::find(g.m_newDeviceBooks.begin(), g.m_newDeviceBooks.end(), category) ==
                               g.m_newDeviceBooks.end()) {
    g.m_newDeviceBooks.push_back(category);
    auto pair = std::make_unique<AddressBookPair>();
    pair->m_strCategory = category;
    pair->m_nType = kPairNewBook;
    addRow(pair.get());
    m_pairs.push_back(std::move(pair));
  }
}

void COptionsABAddressBooksPage::ReadCategories() {
  // The main window refills the rows (Refill).
  m_owner.ReadDeviceCategories();
}

// Merges the panel's rows into the session map by exact category. An entry found gets the row's
// book name, and an unknown category is appended as a copy. Map entries without a row stay as they
// are. Nothing happens while no categories are read.
void COptionsABAddressBooksPage::TakeRows() {
  ConsoleGlobals& g = m_owner.Globals();
  if (!g.m_deviceBooks || g.m_deviceBooks->empty()) return;
  SessionList<AddressBookPair>& map = m_owner.Session().m_addressBookMap;
  for (const auto& pair : m_pairs) {
    // The row that says no categories were read stands for no category.
    if (pair->m_nType == kPairPlaceholder) continue;
    auto partner = std::find_if(map.begin(), map.end(),
                                [&](const auto& entry) { return entry->m_strCategory == pair->m_strCategory; });
    if (partner != map.end()) {
      (*partner)->m_strAddressBookName = pair->m_strAddressBookName;
    } else {
      map.push_back(std::make_unique<AddressBookPair>(pair.get()));
    }
  }
}

// ApplyCategories calls this after TakeRows and the merge, so edits made in the panel survive a
// new read: they are in the map before the rows are rebuilt from it.
void COptionsABAddressBooksPage::Refill() {
  if (m_pList == nullptr) return;
  ClearList();
  FillPairList();
  if (m_pList->topLevelItemCount() > 0) sizeColumns();
  if (m_owner.GroupwareReady()) EnablingRule();
  update();
  PumpMessages();
}

// Called while WriteSettings applies the panels, so the address-book map and the new categories
// join the save being composed. Without read categories nothing is added.
void COptionsABAddressBooksPage::Apply() {
  ConsoleGlobals& g = m_owner.Globals();
  if (!g.m_deviceBooks || g.m_deviceBooks->empty()) return;
  TakeRows();
  // Written with the rest of the save, in its one step.
  CMapLists lists = m_owner.MapLists();
  lists.AddAddressBookMap(m_owner.SaveBeingMade());
  lists.AddNewAddressCategories(m_owner.SaveBeingMade());
}

// ---- Fields

COptionsABFieldsPage::COptionsABFieldsPage(CConsoleDlg& owner)
    : COptionsPanel(10032, owner),
      m_window(this, "FieldsPanel", [this](UINT m, WPARAM w, LPARAM l) { return OnMessage(m, w, l); }) {}

bool COptionsABFieldsPage::OnInitDialog() {
  COptionsPanel::OnInitDialog();
  m_grid.SubclassDlgItem(1237, this);
  // The grid's choices are the pdaclient field names held by the globals.
  m_grid.Setup(&m_owner.Globals().m_groupwareFieldNames);
  m_grid.m_onEdited = [this] {
    PumpMessages();
    // Until the notice has been shown, each edit posts command 1252 to the panel's own window.
    // NoticeCheck then runs from OnMessage after the edit returns, not inside it.
    if (m_bNoticeShown == 0) platform::PostMessage(m_window.GetSafeHwnd(), platform::WM_COMMAND, 1252, 0);
    m_bChanged = 1;
  };
  QObject::connect(&m_grid, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
  panel::OnClicked(*this, 200, [this] {
    const int row = m_grid.GetSelectedIndex();
    // The edit button opens the editor on the pdaclient column of the selected row, if a row is
    // selected.
    if (row >= 0) m_grid.EditCell(row, 1);
  });
  panel::OnClicked(*this, 4011, [this] { Unmap(); });
  panel::OnClicked(*this, 1221, [this] { UnmapAll(); });
  panel::OnClicked(*this, 1014, [this] { Reload(); });
  panel::OnClicked(*this, 1125, [this] { Defaults(); });
  if (!m_owner.GroupwareReady()) {
    m_owner.CollectLoginSettings();
    if (m_owner.StartGroupwareSession(1) == 0) {
      panel::Enable(*this, {1237, 200, 4011, 1221, 1014, 1125}, false);
      return true;
    }
  }
  ShowWaitCursor();
  Fill();
  // The handheld's field names fit their column.
  const int narrow = m_grid.columnWidth(0);
  m_grid.resizeColumnToContents(0);
  if (m_grid.columnWidth(0) < narrow) m_grid.setColumnWidth(0, narrow);
  m_grid.resizeColumnToContents(1);
  panel::Enable(*this, {4011}, m_grid.GetSelectedRow() != nullptr);
  ShowArrowCursor();
  PumpMessages();
  return true;
}

// Keys aimed at the grid's open choice list, or any widget inside it, skip the panel's own key
// handling and are left to the list.
platform::BOOL COptionsABFieldsPage::PreTranslateMessage(QWidget* target, QKeyEvent* event) {
  const CFieldChoiceListBox* list = m_grid.OpenList();
  if (list != nullptr && (target == list || list->isAncestorOf(target))) return platform::FALSE;
  return COptionsPanel::PreTranslateMessage(target, event);
}

// With no handheld contact field names nothing is filled. Each row points at a copy of a session
// entry, with m_bMapped copied after construction.
void COptionsABFieldsPage::Fill() {
  if (m_owner.Globals().m_contactFieldNames.empty()) return;
  for (const auto& entry : m_owner.Session().m_fieldMap) {
    auto copy = std::make_unique<FieldMapEntry>(entry.get());
    copy->m_bMapped = entry->m_bMapped;
    m_grid.AddRow(-1, new FieldMapGridRow(copy.get()));
    m_entries.push_back(std::move(copy));
  }
}

// The rows go first, since each points at an entry about to be freed.
void COptionsABFieldsPage::Clear() {
  m_grid.ClearRows();
  // A refill starts from the session's list again: copies of an earlier
  // fill would otherwise take part in the apply before the new ones.
  m_entries.clear();
}

// Nothing happens when the selected index gives no row. Otherwise the pdaclient field is cleared
// in both the grid row and the entry copy, so Apply sees it as unmapped.
void COptionsABFieldsPage::Unmap() {
  const int index = m_grid.GetSelectedIndex();
  FieldMapGridRow* row = m_grid.GetRow(index);
  if (row == nullptr) return;
  row->m_strGroupwareField.clear();
  row->m_pEntry->m_strTargetField.clear();
  m_grid.topLevelItem(index)->setText(1, QString());
  panel::Enable(*this, {4011}, false);
  UpdateData(platform::TRUE);
}

void COptionsABFieldsPage::UnmapAll() {
  for (int i = 0; i < m_grid.topLevelItemCount(); ++i) {
    if (FieldMapGridRow* row = m_grid.GetRow(i)) {
      row->m_strGroupwareField.clear();
      row->m_pEntry->m_strTargetField.clear();
    }
    m_grid.topLevelItem(i)->setText(1, QString());
  }
  panel::Enable(*this, {4011}, false);
}

// Discards the panel's edits and rebuilds the rows from the session's field map.
void COptionsABFieldsPage::Reload() {
  Clear();
  Fill();
}

// The session's field map is loaded again with argument 1 (PrepareRunLists passes 0) before the
// rows are rebuilt from it.
void COptionsABFieldsPage::Defaults() {
  m_owner.MapLists().LoadAddressBookFieldMap(1);
  Clear();
  Fill();
}

// The notice shows at most once for each panel. It appears when the selected row's pdaclient field
// equals string 3127, ignoring case.
void COptionsABFieldsPage::NoticeCheck() {
  if (m_bNoticeShown != 0) return;
  const FieldMapGridRow* row = m_grid.GetSelectedRow();
  if (row != nullptr && platform::EqualsNoCase(row->m_strGroupwareField, LoadAppString(3127))) {
    ShowMessageBox(LoadAppString(1482), MB_ICONINFORMATION_STYLE);
    m_bNoticeShown = 1;
  }
}

void COptionsABFieldsPage::OnSelectionChanged() {
  const int index = m_grid.GetSelectedIndex();
  const FieldMapGridRow* row = m_grid.GetRow(index);
  // Unmap is enabled for a selected row that either has no row object or has a pdaclient field.
  panel::Enable(*this, {4011}, index >= 0 && (row == nullptr || !row->m_strGroupwareField.empty()));
}

LRESULT COptionsABFieldsPage::OnMessage(UINT message, WPARAM wParam, LPARAM) {
  // The low word of wParam carries the command id; 1 reports it handled.
  if (message == platform::WM_COMMAND && (wParam & 0xFFFF) == 1252) {
    NoticeCheck();
    return 1;
  }
  return 0;
}

// Each panel entry updates the first session entry with the same handheld field, and entries with
// no such partner are skipped. When no entry has a pdaclient field, each field gets the default of
// its 1-based place among the handheld's contact field names. For example, the third name gets
// DefaultGroupwareField(3), and a name not in the list gets an empty field.
void COptionsABFieldsPage::Apply() {
  SessionList<FieldMapEntry>& map = m_owner.Session().m_fieldMap;
  auto partner = [&](const std::string& field) {
    return std::find_if(map.begin(), map.end(), [&](const auto& e) { return e->m_strSourceField == field; });
  };
  // "Mapped" here is what the grid shows: a row with a pdaclient field.
  const bool anyMapped = std::any_of(m_entries.begin(), m_entries.end(),
                                     [](const auto& entry) { return !entry->m_strTargetField.empty(); });
  const std::list<std::string>& names = m_owner.Globals().m_contactFieldNames;
  for (const auto& entry : m_entries) {
    const auto at = partner(entry->m_strSourceField);
    if (at == map.end()) continue;
    std::string field = entry->m_strTargetField;
    if (!anyMapped) {
      // Nothing mapped: the default map, each field by its place among the
      // handheld's contact fields, as the map is made when none is stored.
      const auto name = std::find(names.begin(), names.end(), entry->m_strSourceField);
      field = name == names.end() ? std::string()
                                  : DefaultGroupwareField(static_cast<size_t>(std::distance(names.begin(), name)) + 1);
    }
    (*at)->m_strTargetField = field;
    // A field without a pdaclient counterpart is never flagged mapped.
    (*at)->m_bMapped = field.empty() ? 0 : 1;
  }
  // The save writes the map, whole, with the rest (CConsoleDlg::WriteSettings).
}
