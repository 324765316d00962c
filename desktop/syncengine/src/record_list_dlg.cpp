#include "record_list_dlg.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "deskfoundation/language.h"
#include "platform/messagebox.h"
#include "deskfoundation/message_box.h"
#include "platform/dialog_item.h"

namespace {

void (*g_detailObserver)(CRecordDetailDlg& dialog) = nullptr;

QString Text(platform::UINT id) { return QString::fromStdString(LoadAppString(id)); }

}  // namespace

void SetRecordDetailObserver(void (*observer)(CRecordDetailDlg& dialog)) { g_detailObserver = observer; }

CRecordListDlg::CRecordListDlg(CAddressBookSync& sync, CContactNode* groupware, CContactNode* device, int number,
                               int total, QWidget* parent)
    : platform::ResourceDialog(RECORD_LIST_TEMPLATE, parent),
      m_sync(sync),
      m_pGroupware(groupware),
      m_pDevice(device),
      m_nNumber(number),
      m_nTotal(total) {}

CRecordListDlg::~CRecordListDlg() { m_list.DeleteRows(); }

QString CRecordListDlg::CounterText() const {
  return QString("%1 %2 %3").arg(m_nNumber).arg(Text(3124)).arg(m_nTotal);
}

bool CRecordListDlg::OnInitDialog() {
  platform::ResourceDialog::OnInitDialog();
  platform::AdoptDlgItem(this, 2000, &m_list);
  if (m_pGroupware == nullptr || m_pDevice == nullptr) return true;
  m_list.Setup(CSyncListCtrl::kConflictMode);
  if (auto* combo = GetDlgItemAs<QComboBox>(1250)) {
    combo->clear();
    combo->addItems({Text(3126), Text(3139), Text(3129)});
    combo->setCurrentIndex(CHOICE_COPY);
  }
  if (auto* name = GetDlgItemAs<QLabel>(1082)) name->setText(QString::fromStdString(m_pGroupware->DisplayName()));
  for (const ConflictField& field : m_sync.ConflictFields(*m_pGroupware, *m_pDevice)) {
    auto row = std::make_unique<SyncListRow>();
    row->m_strLabel = LoadAppString(static_cast<platform::UINT>(5000 + field.m_nIndex));
    row->m_strFirst = field.m_strGroupware;
    row->m_strSecond = field.m_strDevice;
    row->m_nChosen = field.m_nChosen;
    row->m_nIndex = static_cast<int32_t>(field.m_nIndex);
    m_list.AddRow(std::move(row));
  }
  m_list.SizeLastColumnToHeader();
  if (auto* counter = GetDlgItemAs<QLabel>(4005)) counter->setText(CounterText());
  auto connectButton = [this](int id, auto action) {
    if (auto* button = GetDlgItemAs<QPushButton>(id)) QObject::connect(button, &QPushButton::clicked, this, action);
  };
  connectButton(1025, [this]() { End(RECORD_LIST_SKIP); });
  connectButton(1026, [this]() { End(RECORD_LIST_NEXT); });
  connectButton(33, [this]() { End(RECORD_LIST_STOP); });
  connectButton(1027, [this]() { OnOK(); });
  connectButton(1013, [this]() { ShowDetails(); });
  for (const int id : {RECORD_LIST_UNLINK, RECORD_LIST_UNLINK_ALT}) {
    connectButton(id, [this, id]() {
      m_sync.UnlinkPair(*m_pGroupware, *m_pDevice);
      End(id);
    });
  }
  return true;
}

void CRecordListDlg::End(int result) {
  EndDialog(result);
  m_list.DeleteRows();
}

void CRecordListDlg::OnOK() {
  std::vector<ConflictField> fields;
  for (int i = 0; i < m_list.RowCount(); ++i) {
    const SyncListRow& row = m_list.Row(i);
    fields.push_back({static_cast<size_t>(row.m_nIndex), row.m_strFirst, row.m_strSecond, row.m_nChosen});
  }
  const auto* combo = GetDlgItemAs<QComboBox>(1250);
  const int choice = combo != nullptr ? std::max(0, combo->currentIndex()) : CHOICE_COPY;
  End(platform::IDOK);
  if (m_pGroupware != nullptr && m_pDevice != nullptr) {
    m_sync.ApplyConflictChoice(*m_pGroupware, *m_pDevice, fields, choice);
  }
}

void CRecordListDlg::OnCancel() { End(platform::IDCANCEL); }

void CRecordListDlg::ShowDetails() {
  CRecordDetailDlg detail(m_sync, m_pGroupware, m_pDevice, this);
  if (g_detailObserver != nullptr) {
    detail.setModal(false);
    detail.show();
    g_detailObserver(detail);
    return;
  }
  detail.DoModal();
}

CRecordDetailDlg::CRecordDetailDlg(CAddressBookSync& sync, CContactNode* groupware, CContactNode* device,
                                   QWidget* parent)
    : platform::ResourceDialog(RECORD_DETAIL_TEMPLATE, parent),
      m_sync(sync),
      m_pGroupware(groupware),
      m_pDevice(device) {
  // The observer sees the filled dialog without a modal loop.
  if (g_detailObserver != nullptr) OnInitDialog();
}

bool CRecordDetailDlg::OnInitDialog() {
  platform::ResourceDialog::OnInitDialog();
  auto* list = GetDlgItemAs<QTreeWidget>(2000);
  if (list == nullptr || m_pGroupware == nullptr || m_pDevice == nullptr || list->columnCount() == 3) return true;
  list->setRootIsDecorated(false);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setColumnCount(3);
  list->setHeaderLabels({Text(3125) + "   ", Text(310) + "   ", Text(3102)});
  // Three equal columns that follow the dialog's width.
  for (int i = 0; i < 3; ++i) list->header()->setSectionResizeMode(i, QHeaderView::Stretch);
  for (size_t i = 1; i <= m_sync.FieldMap().Count() && i <= CONTACT_MAPPED_FIELDS; ++i) {
    bool compared = false;
    const std::string groupware = m_sync.GroupwareFieldText(*m_pGroupware, i, compared);
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, QString::fromStdString(LoadAppString(static_cast<platform::UINT>(5000 + i))));
    item->setText(1, QString::fromStdString(groupware));
    item->setText(2, QString::fromStdString(m_sync.GetRecordFieldText(*m_pDevice, i)));
    item->setData(0, Qt::UserRole, static_cast<int>(i));
  }
  return true;
}
