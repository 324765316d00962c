// The products page with the support-information file, and the preferences
// page with the REGEDIT4 export.

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include "config_app.h"
#include "config_sheet.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/registry_helpers.h"
#include "platform/text.h"
#include "support_file.h"

namespace {

constexpr int IDC_PRODUCT_LIST = 6004;
constexpr int IDC_SAVE_SUPPORT = 6002;
constexpr int IDC_EXPORT = 6000;
constexpr platform::UINT IDS_EXPORT_FAILED = 142;
constexpr platform::UINT IDS_EXPORT_DONE = 143;

}  // namespace

// --- Products ----------------------------------------------------------------

CProductsPage::CProductsPage() : CPropertyPage(IDD_PRODUCTS_PAGE) {}

CProductsPage::~CProductsPage() { ClearProductRows(); }

bool CProductsPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  if (auto* list = GetDlgItemAs<QTreeWidget>(IDC_PRODUCT_LIST)) {
    // Whole-row selection and no root decoration make the tree widget look like a flat list;
    // columns are set before filling so rows get three texts.
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setRootIsDecorated(false);
  }
  SetupColumns();
  FillProductList();
  if (auto* button = GetDlgItemAs<QPushButton>(IDC_SAVE_SUPPORT)) {
    QObject::connect(button, &QPushButton::clicked, this, [this] { OnSaveSupportFile(); });
  }
  return true;
}

void CProductsPage::SetupColumns() {
  auto* list = GetDlgItemAs<QTreeWidget>(IDC_PRODUCT_LIST);
  if (list == nullptr) return;
  // Pairs of heading string id and starting column width in pixels.
  const std::pair<platform::UINT, int> columns[] = {{134, 120}, {135, 70}, {707, 300}};
  QStringList headings;
  for (const auto& column : columns) headings << QString::fromStdString(LoadAppString(column.first));
  list->setColumnCount(3);
  list->setHeaderLabels(headings);
  for (int i = 0; i < 3; ++i) list->setColumnWidth(i, columns[i].second);
}

void CProductsPage::FillProductList() {
  for (int row = 0; row < kProductRows; ++row) {
    // Only products with a known location get a row, so the list can hold fewer than kProductRows
    // entries.
    if (ProductLocations[static_cast<size_t>(row)].empty()) continue;
    auto record = std::make_unique<ProductRow>();
    record->name = kProductTable[static_cast<size_t>(row)].name;
    record->version = RegReadString(std::string(kProductTable[static_cast<size_t>(row)].key) + "\\Version", "",
                                    platform::FALSE, platform::HKEY_LOCAL_MACHINE);
    record->location = platform::ToLowerText(ProductLocations[static_cast<size_t>(row)]);
    InsertProductRow(std::move(record), -1);
  }
  // A column keeps its width unless its texts need more.
  if (auto* list = GetDlgItemAs<QTreeWidget>(IDC_PRODUCT_LIST)) {
    // Only name and version are fitted: a width of 120 with texts needing 90 goes back to 120,
    // while texts needing 150 keep 150; the location column keeps its 300.
    for (int i = 0; i < 2; ++i) {
      const int width = list->columnWidth(i);
      list->resizeColumnToContents(i);
      if (list->columnWidth(i) < width) list->setColumnWidth(i, width);
    }
  }
}

int CProductsPage::InsertProductRow(std::unique_ptr<ProductRow> row, int position) {
  auto* list = GetDlgItemAs<QTreeWidget>(IDC_PRODUCT_LIST);
  if (list == nullptr || !row) return -1;
  auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(row->name), QString::fromStdString(row->version),
                                               QString::fromStdString(row->location)});
  // The row's address goes into the item before the row moves into m_rows; moving the unique_ptr
  // keeps that address valid.
  item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(row.get())));
  // A negative or too-large position appends: with 3 items, position 5 or -1 inserts at 3.
  const int index = position < 0 || position > list->topLevelItemCount() ? list->topLevelItemCount() : position;
  list->insertTopLevelItem(index, item);
  m_rows.push_back(std::move(row));
  return index;
}

void CProductsPage::ClearProductRows() {
  if (auto* list = GetDlgItemAs<QTreeWidget>(IDC_PRODUCT_LIST)) {
    // Item data is cleared before the items and rows go, so no item is left holding a freed row's
    // address.
    for (int i = 0; i < list->topLevelItemCount(); ++i) list->topLevelItem(i)->setData(0, Qt::UserRole, QVariant());
    list->clear();
  }
  m_rows.clear();
}

void CProductsPage::OnSaveSupportFile() {
  CConfigPanelApp* app = GetConfigPanelApp();
  // Opens the session if needed and re-reads the client info, so the support text carries the
  // current groupware fields.
  if (app != nullptr && !app->IsSessionOpened()) app->OpenGroupwareSession();
  ReadGroupwareClientInfo();
  // The file goes to the output folder as ZVCPSUP.TXT with the whole path lower-cased, and that is
  // also the path shown in the message.
  const std::string path = platform::ToLowerText(GetOutputFolder() + "ZVCPSUP.TXT");
  ShowWaitCursor();
  const std::string text = BuildSupportText();
  const bool written = WriteOwnerOnlyFile(path, text);
  ShowArrowCursor();
  // Only success is reported; when the write fails no message appears.
  if (written) ShowMessageBox("Support file information saved to:\n\n" + path, MB_ICONINFORMATION_STYLE);
}

// --- Preferences ---------------------------------------------------------------

CTessalinePage::CTessalinePage() : CPropertyPage(IDD_PREFS_PAGE) {}

bool CTessalinePage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  if (auto* button = GetDlgItemAs<QPushButton>(IDC_EXPORT)) {
    QObject::connect(button, &QPushButton::clicked, this, [this] { OnExportSettings(); });
  }
  return true;
}

void CTessalinePage::OnExportSettings() {
  const std::string path = GetOutputFolder() + "ZVPrefs.reg";
  SetMessagesEnabled(1);
  // Exports the HKEY_CURRENT_USER key to ZVPrefs.reg in the output folder; either outcome is shown
  // with the path, as information or as a warning.
  if (ExportRegistryKey(kExportKey, path, platform::HKEY_CURRENT_USER)) {
    ShowMessageBox(LoadAppString(IDS_EXPORT_DONE) + "\n\n" + path, MB_ICONINFORMATION_STYLE);
  } else {
    ShowMessageBox(LoadAppString(IDS_EXPORT_FAILED) + "\n\n" + path, MB_ICONEXCLAMATION_STYLE);
  }
  SetMessagesEnabled(0);
}
