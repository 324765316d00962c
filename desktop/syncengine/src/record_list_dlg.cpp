/*
 * Runs the two dialogs for one conflict prompt. CRecordListDlg fills its sync list with one row
 * per differing field and offers a choice combo box. Apply copies the rows and the choice into its
 * ConflictAnswer before ending; the other buttons end with their own id. CRecordDetailDlg lists
 * every detail field with both sides and shows in bold the fields that are also among the prompt's
 * conflicting fields. When an observer is set, the details open modeless and go to the observer
 * instead of running a modal loop.
 */
#include "record_list_dlg.h"

#include <algorithm>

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

// Null means the details dialog runs modally.
void (*g_detailObserver)(CRecordDetailDlg& dialog) = nullptr;

QString Text(platform::UINT id) { return QString::fromStdString(LoadAppString(id)); }

}  // namespace

void SetRecordDetailObserver(void (*observer)(CRecordDetailDlg& dialog)) { g_detailObserver = observer; }

CRecordListDlg::CRecordListDlg(const ConflictPrompt& prompt, QWidget* parent)
    : platform::ResourceDialog(RECORD_LIST_TEMPLATE, parent), m_prompt(prompt) {
  // Cancel is the starting result, so a dialog closed without any button reports cancel.
  m_answer.m_nResult = RECORD_LIST_CANCEL;
}

// Rows are freed here as well as in End, which covers a dialog destroyed without passing through
// End.
CRecordListDlg::~CRecordListDlg() { m_list.DeleteRows(); }

QString CRecordListDlg::CounterText() const {
  // For example, number 2 and total 5 give "2 <string 3124> 5".
  return QString("%1 %2 %3").arg(m_prompt.m_nNumber).arg(Text(3124)).arg(m_prompt.m_nTotal);
}

bool CRecordListDlg::OnInitDialog() {
  platform::ResourceDialog::OnInitDialog();
  platform::AdoptDlgItem(this, 2000, &m_list);
  m_list.Setup(CSyncListCtrl::kConflictMode);
  if (auto* combo = GetDlgItemAs<QComboBox>(1250)) {
    combo->clear();
    // OnOK stores the selected index as the choice, so the order of these entries decides the
    // answer's value.
    combo->addItems({Text(3126), Text(3139), Text(3129)});
    combo->setCurrentIndex(CHOICE_COPY);
  }
  if (auto* name = GetDlgItemAs<QLabel>(1082)) name->setText(QString::fromStdString(m_prompt.m_strDisplayName));
  for (const ConflictField& field : m_prompt.m_fields) {
    auto row = std::make_unique<SyncListRow>();
    // The label string id is 5000 plus the field index; index 3 uses string 5003.
    row->m_strLabel = LoadAppString(static_cast<platform::UINT>(5000 + field.m_nIndex));
    row->m_strFirst = field.m_strGroupware;
    row->m_strSecond = field.m_strDevice;
    row->m_nChosen = field.m_nChosen;
    row->m_nIndex = static_cast<int32_t>(field.m_nIndex);
    m_list.AddRow(std::move(row));
  }
  m_list.SizeLastColumnToHeader();
  if (auto* counter = GetDlgItemAs<QLabel>(4005)) counter->setText(CounterText());
  // A button missing from the template is skipped silently.
  auto connectButton = [this](int id, auto action) {
    if (auto* button = GetDlgItemAs<QPushButton>(id)) QObject::connect(button, &QPushButton::clicked, this, action);
  };
  for (const int id : {RECORD_LIST_SKIP, RECORD_LIST_NEXT, RECORD_LIST_STOP, RECORD_LIST_UNLINK,
                       RECORD_LIST_UNLINK_ALT}) {
    // These buttons end the dialog with their own id as the result and do not collect the rows.
    connectButton(id, [this, id]() { End(id); });
  }
  connectButton(1027, [this]() { OnOK(); });
  connectButton(1013, [this]() { ShowDetails(); });
  return true;
}

void CRecordListDlg::End(int result) {
  m_answer.m_nResult = result;
  EndDialog(result);
  // The result is stored before EndDialog, and the rows are freed only after it.
  m_list.DeleteRows();
}

void CRecordListDlg::OnOK() {
  m_answer.m_fields.clear();
  for (int i = 0; i < m_list.RowCount(); ++i) {
    const SyncListRow& row = m_list.Row(i);
    // Rows are read back from the list control, so choices changed in the list reach the answer.
    m_answer.m_fields.push_back({static_cast<size_t>(row.m_nIndex), row.m_strFirst, row.m_strSecond, row.m_nChosen});
  }
  const auto* combo = GetDlgItemAs<QComboBox>(1250);
  // An index of -1, meaning nothing is selected, becomes 0; with no combo box the choice is
  // CHOICE_COPY.
  m_answer.m_nChoice = combo != nullptr ? std::max(0, combo->currentIndex()) : CHOICE_COPY;
  End(RECORD_LIST_APPLY);
}

void CRecordListDlg::OnCancel() { End(RECORD_LIST_CANCEL); }

void CRecordListDlg::ShowDetails() {
  // The dialog lives on the stack, so with an observer it is shown modeless, handed over, and
  // destroyed when this method returns.
  CRecordDetailDlg detail(m_prompt, this);
  if (g_detailObserver != nullptr) {
    detail.setModal(false);
    detail.show();
    g_detailObserver(detail);
    return;
  }
  detail.DoModal();
}

CRecordDetailDlg::CRecordDetailDlg(const ConflictPrompt& prompt, QWidget* parent)
    : platform::ResourceDialog(RECORD_DETAIL_TEMPLATE, parent), m_prompt(prompt) {
  // The observer sees the filled dialog without a modal loop.
  if (g_detailObserver != nullptr) OnInitDialog();
}

bool CRecordDetailDlg::OnInitDialog() {
  platform::ResourceDialog::OnInitDialog();
  auto* list = GetDlgItemAs<QTreeWidget>(2000);
  // Three columns mean the list is already filled, which happens when the constructor ran
  // OnInitDialog for the observer; this stops it being filled twice.
  if (list == nullptr || list->columnCount() == 3) return true;
  list->setRootIsDecorated(false);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setColumnCount(3);
  list->setHeaderLabels({Text(3125) + "   ", Text(310) + "   ", Text(3102)});
  // Three equal columns that follow the dialog's width.
  for (int i = 0; i < 3; ++i) list->header()->setSectionResizeMode(i, QHeaderView::Stretch);
  for (const DetailField& field : m_prompt.m_details) {
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, QString::fromStdString(LoadAppString(static_cast<platform::UINT>(5000 + field.m_nIndex))));
    item->setText(1, QString::fromStdString(field.m_strGroupware));
    item->setText(2, QString::fromStdString(field.m_strDevice));
    // The field index is kept on column 0 under Qt::UserRole.
    item->setData(0, Qt::UserRole, static_cast<int>(field.m_nIndex));
    // A value the column cuts is read whole in its tip; the fields in which
    // the two sides differ stand out in bold.
    for (int column = 1; column <= 2; ++column) item->setToolTip(column, item->text(column));
    // A field differs when its index is also among the prompt's conflicting fields.
    const bool differs = std::any_of(m_prompt.m_fields.begin(), m_prompt.m_fields.end(),
                                     [&](const ConflictField& f) { return f.m_nIndex == field.m_nIndex; });
    if (differs) {
      QFont bold = list->font();
      bold.setBold(true);
      for (int column = 0; column < 3; ++column) item->setFont(column, bold);
    }
  }
  return true;
}
