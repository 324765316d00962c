/*
 * Shows a modal dialog with two check-box lists of contact rows, one for groupware entries and one
 * for device records, built from a ConfirmRequest, and returns an answer naming the rows the user
 * left unchecked. OnInitDialog fills both lists and wires the buttons, check boxes and event
 * filters. An optional countdown in the window title presses OK when it runs out. Almost any user
 * action in the dialog calls StopCountdown. The window's geometry and its minimized and maximized
 * state are read from the current user's registry on open and written back once on OK, close or
 * destruction.
 */
#include "conflicts_dlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include <cstdio>

#include "deskfoundation/language.h"
#include "platform/messagebox.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/registry_helpers.h"
#include "groupware/gw_address_book.h"
#include "platform/registry.h"
#include "syncengine/address_book_sync.h"
#include "syncrunner/sync_session.h"

namespace {

// Item data role holding the row's CContactNode address as a quintptr on column 0; NodeOf reads it
// back.
constexpr int kNodeRole = Qt::UserRole + 1;
constexpr int kMinimumSize = 300;
// The unit after the seconds the title counts down.
constexpr platform::UINT kTextSecondsUnit = 1161;
constexpr int kColumnWidths[] = {100, 250, 180, 100, 100, 100, 100, 100};
// The room after a column's header or widest text.
constexpr int kColumnGap = 24;
// The rows' images: bitmap 14089 in 16-pixel cells, green transparent; a row
// shows the image of its kind.
constexpr platform::UINT kRowImages = 14089;
// Cell indexes into m_rowImages, one per row kind.
constexpr int kImageGroup = 52;
constexpr int kImageResource = 53;
constexpr int kImageOrganisation = 54;
constexpr int kImagePerson = 55;

// Both helpers turn std::string text into QString; Text first loads the string with the given id.
QString Text(platform::UINT id) { return QString::fromStdString(LoadAppString(id)); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Wall-clock milliseconds; Tick measures elapsed time against the start tick with this.
qint64 Now() { return QDateTime::currentMSecsSinceEpoch(); }

// Adds titles in order until the first empty one, so a missing string shortens the column count.
// Only the first label gets five leading spaces. Widths come from kColumnWidths, which has room
// for at most eight columns.
void SetColumns(QTreeWidget* list, std::initializer_list<platform::UINT> titles) {
  QStringList labels;
  for (const platform::UINT id : titles) {
    const QString title = Text(id);
    if (title.isEmpty()) break;
    labels << (labels.isEmpty() ? "     " + title : title);
  }
  list->setColumnCount(static_cast<int>(labels.size()));
  list->setHeaderLabels(labels);
  for (int i = 0; i < labels.size() && i < 8; ++i) list->setColumnWidth(i, kColumnWidths[i]);
}

// Columns 0 to 3 take the width of their header or their widest text, with
// a gap before the next column, so no text runs into its neighbour's.
void SizeToHeaders(QTreeWidget* list) {
  // Example: a header 60 pixels wide gives 84 with the gap; contents resized to 120 become 144,
  // and the larger value, 144, is kept.
  for (int i = 0; i < std::min(4, list->columnCount()); ++i) {
    const int header = list->header()->fontMetrics().horizontalAdvance(list->headerItem()->text(i)) + kColumnGap;
    list->resizeColumnToContents(i);
    list->setColumnWidth(i, std::max(list->columnWidth(i) + kColumnGap, header));
  }
}

}  // namespace

// The one-second timer drives Tick. It only starts in OnInitDialog when a timeout has been set.
CConflictsDlg::CConflictsDlg(const ConfirmRequest& request, QWidget* parent)
    : platform::ResourceDialog(CONFLICTS_TEMPLATE, parent), m_request(request), m_nMode(request.m_nMode) {
  m_timer.setInterval(1000);
  QObject::connect(&m_timer, &QTimer::timeout, this, [this]() { Tick(); });
}

// SavePlacement is guarded, so this does nothing if OK or close already saved.
CConflictsDlg::~CConflictsDlg() {
  m_timer.stop();
  SavePlacement();
}

const CContactNode* CConflictsDlg::NodeOf(QTreeWidgetItem* item) const {
  // Rows keep the address of the request's node, not a copy, so those nodes must stay alive as
  // long as the rows and the answer are used.
  return item != nullptr ? reinterpret_cast<const CContactNode*>(item->data(0, kNodeRole).value<quintptr>()) : nullptr;
}

// A timeout of zero or less shows the dialog with no countdown, since OnInitDialog starts the
// timer only when m_nTimeoutMs > 0.
int CConflictsDlg::DoModalCountdown(int seconds) {
  m_nTimeoutMs = static_cast<qint64>(seconds) * 1000;
  return DoModal();
}

bool CConflictsDlg::OnInitDialog() {
  platform::ResourceDialog::OnInitDialog();
  m_pGroupwareList = GetDlgItemAs<QTreeWidget>(4001);
  m_pDeviceList = GetDlgItemAs<QTreeWidget>(2001);
  m_pResyncGroupware = GetDlgItemAs<QCheckBox>(1262);
  m_pResyncDevice = GetDlgItemAs<QCheckBox>(1265);
  // Without both lists nothing else is set up, and UpdateButtons, OnOK and SavePlacement then skip
  // their work.
  if (m_pGroupwareList == nullptr || m_pDeviceList == nullptr) return true;
  // The column titles follow what each column holds.
  SetColumns(m_pGroupwareList, {3073, 3017, 3137, 3074, 3076});
  // The device list swaps the second and third columns, so it shows category before book.
  SetColumns(m_pDeviceList, {3073, 3137, 3017, 3074, 3076});
  m_rowImages.Create(kRowImages, 16, 0x00FF00u);
  for (QTreeWidget* list : {m_pGroupwareList, m_pDeviceList}) {
    list->setIconSize(QSize(16, 16));
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
      // A double click toggles the row's check and counts as user action.
      item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
      StopCountdown();
    });
    QObject::connect(list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
      if (column == 0) UpdateButtons();
    });
  }
  if (auto* label = GetDlgItemAs<QLabel>(7703)) label->setText(Text(m_nMode == CONFLICTS_DELETIONS ? 3101 : 3115));
  // Filling comes before the sizing so column widths fit the row text, and before the resync boxes
  // so their enabled state follows the row counts.
  Fill();
  SizeToHeaders(m_pGroupwareList);
  SizeToHeaders(m_pDeviceList);
  if (m_nMode == CONFLICTS_DELETIONS) {
    if (m_pResyncGroupware) m_pResyncGroupware->hide();
    if (m_pResyncDevice) m_pResyncDevice->hide();
  } else {
    if (auto* icon = GetDlgItem(1291)) icon->hide();
    if (m_pResyncGroupware) m_pResyncGroupware->setEnabled(m_pGroupwareList->topLevelItemCount() > 0);
    if (m_pResyncDevice) m_pResyncDevice->setEnabled(m_pDeviceList->topLevelItemCount() > 0);
  }
  m_strBaseTitle = windowTitle();
  m_strUnits = Text(kTextSecondsUnit);
  // A request that already resyncs everything starts with the box cleared. This happens before the
  // toggled handlers are connected, so it does not stop the countdown.
  if (m_request.m_bResyncAllGroupware && m_pResyncGroupware) m_pResyncGroupware->setChecked(false);
  if (m_request.m_bResyncAllDevice && m_pResyncDevice) m_pResyncDevice->setChecked(false);
  if (m_pResyncGroupware) {
    QObject::connect(m_pResyncGroupware, &QCheckBox::toggled, this, [this](bool on) { OnResyncToggled(1262, on); });
  }
  if (m_pResyncDevice) {
    QObject::connect(m_pResyncDevice, &QCheckBox::toggled, this, [this](bool on) { OnResyncToggled(1265, on); });
  }
  // Buttons missing from the template are skipped silently.
  auto connectButton = [this](int id, auto action) {
    if (auto* button = GetDlgItemAs<QPushButton>(id)) QObject::connect(button, &QPushButton::clicked, this, action);
  };
  connectButton(4004, [this]() { SetAllChecks(m_pGroupwareList, true); StopCountdown(); });
  connectButton(4007, [this]() { SetAllChecks(m_pGroupwareList, false); StopCountdown(); });
  connectButton(4012, [this]() { SetAllChecks(m_pDeviceList, true); StopCountdown(); });
  connectButton(4013, [this]() { SetAllChecks(m_pDeviceList, false); StopCountdown(); });
  connectButton(4010, [this]() { StopCountdown(); });
  connectButton(4014, [this]() { StopCountdown(); });
  UpdateButtons();
  setMinimumSize(kMinimumSize, kMinimumSize);
  RestorePlacement();
  // The countdown begins only after placement is restored; m_nStartTick marks time zero for Tick.
  if (m_nTimeoutMs > 0) {
    m_timer.start();
    m_bCounting = true;
    m_nStartTick = Now();
  }
  return true;
}

void CConflictsDlg::Fill() {
  for (const CContactNode* node : m_request.m_groupware) {
    if (node != nullptr) AddGroupwareRow(*node);
  }
  for (const CContactNode* node : m_request.m_device) {
    if (node != nullptr) AddDeviceRow(*node);
  }
  if (auto* count = GetDlgItemAs<QLabel>(1235)) count->setText(QString::number(m_pGroupwareList->topLevelItemCount()));
  if (auto* count = GetDlgItemAs<QLabel>(1233)) count->setText(QString::number(m_pDeviceList->topLevelItemCount()));
}

void CConflictsDlg::AddGroupwareRow(const CContactNode& node) {
  auto* item = new QTreeWidgetItem(m_pGroupwareList);
  // An entry-less node counts as type 0 and falls through to the person kind and image.
  const int type = node.m_pEntry ? node.m_pEntry->GetObjectType() : 0;
  platform::UINT kind = 3128;
  if (type == ENTRY_RESOURCE) kind = 3127;
  if (type == ENTRY_ORGANISATION) kind = 3123;
  if (type == 4) kind = 1072;
  // An empty category shows the request's no-category text.
  const std::string category = node.m_strCategory.empty() ? m_request.m_strNoCategory : node.m_strCategory;
  item->setText(0, Q(node.DisplayName()));
  item->setText(1, Q(node.m_strBookName));
  item->setText(2, Q(category));
  item->setText(3, Text(m_nMode == CONFLICTS_DELETIONS ? 3077 : 3079));
  item->setText(4, Text(kind));
  item->setIcon(0, m_rowImages.Icon(type == ENTRY_RESOURCE       ? kImageResource
                                    : type == ENTRY_ORGANISATION ? kImageOrganisation
                                    : type == 4                  ? kImageGroup
                                                                 : kImagePerson));
  // The row keeps &node, which points into the request's list, for OnOK to report.
  item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(&node)));
  item->setCheckState(0, Qt::Checked);
}

void CConflictsDlg::AddDeviceRow(const CContactNode& node) {
  auto* item = new QTreeWidgetItem(m_pDeviceList);
  const std::string first = node.RecordText(TRANSFER_POS_FIRST_NAME);
  const std::string last = node.RecordText(TRANSFER_POS_LAST_NAME);
  // The space appears only when both parts are present: "Ann" and "Lee" give "Ann Lee", "Ann" and
  // "" give "Ann".
  std::string name = first + (!first.empty() && !last.empty() ? " " : "") + last;
  // A node with a partner shows the partner's book rather than its own.
  std::string book = node.m_pPartner != nullptr ? node.m_pPartner->m_strBookName : node.m_strBookName;
  QString action = Text(m_nMode == CONFLICTS_DELETIONS ? 3078 : 3080);
  platform::UINT kind = 3128;
  if (m_nMode == CONFLICTS_DELETIONS) {
    if (node.m_pPartner != nullptr) {
      name = node.m_pPartner->DisplayName();
    } else {
      // A contact whose entry is gone: its own name and book, where it has
      // them.
      if (name.empty() && node.RecordText(TRANSFER_POS_COMPANY).empty()) name = LoadAppString(3145);
      if (book.empty()) book = LoadAppString(3147);
      action = Text(3146);
    }
  }
  // Rows without a personal name show the company, and they get the resource kind and image.
  if (name.empty()) {
    name = node.RecordText(TRANSFER_POS_COMPANY);
    kind = 3127;
  }
  const std::string category = node.m_strCategory.empty() ? m_request.m_strNoCategory : node.m_strCategory;
  item->setText(0, Q(name));
  item->setText(1, Q(category));
  item->setText(2, Q(book));
  item->setText(3, action);
  item->setText(4, Text(kind));
  item->setIcon(0, m_rowImages.Icon(kind == 3127 ? kImageResource : kImagePerson));
  item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(&node)));
  item->setCheckState(0, Qt::Checked);
}

void CConflictsDlg::SetAllChecks(QTreeWidget* list, bool checked) {
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    list->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  }
  // setCheckState also raises itemChanged, but the explicit call keeps the buttons right when
  // nothing changed.
  UpdateButtons();
}

void CConflictsDlg::UpdateButtons() {
  if (m_pGroupwareList == nullptr || m_pDeviceList == nullptr) return;
  auto checkedCount = [](QTreeWidget* list) {
    int checked = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i) checked += list->topLevelItem(i)->checkState(0) == Qt::Checked;
    return checked;
  };
  const int gwRows = m_pGroupwareList->topLevelItemCount();
  const int deviceRows = m_pDeviceList->topLevelItemCount();
  // Check-all buttons depend on rows existing; uncheck-all buttons depend on at least one checked
  // row in their list.
  if (auto* b = GetDlgItem(4004)) b->setEnabled(gwRows > 0 || deviceRows > 0);
  if (auto* b = GetDlgItem(4007)) b->setEnabled(checkedCount(m_pGroupwareList) > 0);
  if (auto* b = GetDlgItem(4012)) b->setEnabled(deviceRows > 0);
  if (auto* b = GetDlgItem(4013)) b->setEnabled(checkedCount(m_pDeviceList) > 0);
}

void CConflictsDlg::OnResyncToggled(int id, bool checked) {
  StopCountdown();
  // Clearing a box needs no further action.
  if (!checked) return;
  const bool resyncAll = id == 1262 ? m_request.m_bResyncAllGroupware : m_request.m_bResyncAllDevice;
  if (!resyncAll) return;
  QCheckBox* box = id == 1262 ? m_pResyncGroupware : m_pResyncDevice;
  // Clearing the box re-enters this handler with checked false, which only stops the countdown
  // again before returning.
  box->setChecked(false);
  ShowMessageBox(LoadAppString(id == 1262 ? 1485 : 1487), MB_ICONINFORMATION_STYLE);
}

void CConflictsDlg::StopCountdown() {
  // While counting, this only freezes the countdown: Tick then returns early, the timer keeps
  // firing and the title keeps its last count. The title is restored and m_bEnded set only when no
  // countdown was started.
  if (m_bCounting) {
    m_bFrozen = true;
    return;
  }
  m_timer.stop();
  if (!m_strBaseTitle.isEmpty()) setWindowTitle(m_strBaseTitle);
  m_bEnded = true;
}

void CConflictsDlg::Tick() {
  if (!m_bCounting || m_bFrozen || HasEnded()) return;
  const qint64 elapsed = Now() - m_nStartTick;
  if (elapsed < m_nTimeoutMs) {
    // The extra 100 ms rounds a remainder just under a whole second up. For example, 4950 ms gives
    // 5050 / 1000 = 5, while 4850 ms gives 4.
    const auto left = static_cast<unsigned long>((m_nTimeoutMs - elapsed + 100) / 1000);
    const QString seconds = m_strUnits.isEmpty() ? QString::number(left) : QString("%1 %2").arg(left).arg(m_strUnits);
    setWindowTitle(QString("%1 (%2)").arg(m_strBaseTitle, seconds));
    return;
  }
  // At timeout the dialog accepts with the current checks through the OK button, so OnOK builds
  // the answer.
  m_bEnded = true;
  m_timer.stop();
  PressButton(platform::IDOK);
}

bool CConflictsDlg::eventFilter(QObject* watched, QEvent* event) {
  // The focus that a user moves into a list (the keyboard; a click is seen
  // below), not the focus the window gives a list when it opens.
  if (event->type() == QEvent::FocusIn && (watched == m_pGroupwareList || watched == m_pDeviceList)) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) {
      StopCountdown();
    }
  }
  // Clicks land on the viewports, which is why the filter is installed on them as well as on the
  // lists.
  if (event->type() == QEvent::MouseButtonPress && m_pGroupwareList != nullptr &&
      (watched == m_pGroupwareList->viewport() || watched == m_pDeviceList->viewport())) {
    StopCountdown();
  }
  return platform::ResourceDialog::eventFilter(watched, event);
}

void CConflictsDlg::OnOK() {
  // The rows left unchecked are not written this time; the next run offers
  // them again (with or without the resync choice: neither side marks them
  // as done).
  m_answer = ConfirmAnswer{};
  for (QTreeWidget* list : {m_pGroupwareList, m_pDeviceList}) {
    if (list == nullptr) continue;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = list->topLevelItem(i);
      // Only unchecked rows are recorded; checked rows are implied by the request.
      if (item->checkState(0) != Qt::Checked) m_answer.m_leftOut.push_back(NodeOf(item));
    }
  }
  m_timer.stop();
  SavePlacement();
  EndDialog(platform::IDOK);
}

void CConflictsDlg::closeEvent(QCloseEvent* event) {
  SavePlacement();
  platform::ResourceDialog::closeEvent(event);
}

void CConflictsDlg::RestorePlacement() {
  // AppSize holds left, top, right and bottom, not a width and height.
  const std::string size = RegReadString(CONFLICTS_PLACEMENT_KEY, "AppSize", platform::FALSE, platform::HKEY_CURRENT_USER);
  int left = 0, top = 0, right = 0, bottom = 0;
  // Four numbers at character positions 0, 5, 10 and 15.
  if (size.size() >= 19 && std::sscanf(size.c_str(), "%4d %4d %4d %4d", &left, &top, &right, &bottom) == 4 &&
      right > left && bottom > top) {
    // Stored sizes below the minimum are raised to kMinimumSize.
    const int width = std::max(kMinimumSize, right - left);
    const int height = std::max(kMinimumSize, bottom - top);
    setGeometry(left, top, width, height);
  }
  platform::DWORD minimized = 0, maximized = 0;
  RegReadDword(CONFLICTS_PLACEMENT_KEY, "AppPosition", &minimized, platform::HKEY_CURRENT_USER);
  RegReadDword(CONFLICTS_PLACEMENT_KEY, "AppMaximized", &maximized, platform::HKEY_CURRENT_USER);
  // A saved minimized window also keeps its maximized flag, so restoring it returns to a maximized
  // state.
  if (minimized == 1) {
    setWindowState(Qt::WindowMinimized | (maximized == 1 ? Qt::WindowMaximized : Qt::WindowNoState));
  } else if (maximized == 1) {
    setWindowState(Qt::WindowMaximized);
  }
}

void CConflictsDlg::SavePlacement() {
  // Saving happens at most once per dialog, whether from OnOK, closeEvent or the destructor, and
  // never when the lists were not found.
  if (m_bPlacementSaved || m_pGroupwareList == nullptr) return;
  m_bPlacementSaved = true;
  // normalGeometry keeps the restored size while the window is maximized or minimized, so that
  // size is what gets saved.
  const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
  char text[64];
  // Right and bottom are written as left plus width and top plus height, matching what
  // RestorePlacement subtracts.
  std::snprintf(text, sizeof text, "%04d %04d %04d %04d", normal.left(), normal.top(), normal.left() + normal.width(),
                normal.top() + normal.height());
  RegWriteString(CONFLICTS_PLACEMENT_KEY, "AppSize", text, platform::HKEY_CURRENT_USER);
  const bool minimized = (windowState() & Qt::WindowMinimized) != 0;
  const bool maximized = (windowState() & Qt::WindowMaximized) != 0;
  RegWriteDword(CONFLICTS_PLACEMENT_KEY, "AppPosition", minimized ? 1 : 0, platform::HKEY_CURRENT_USER);
  RegWriteDword(CONFLICTS_PLACEMENT_KEY, "AppMaximized", maximized ? 1 : 0, platform::HKEY_CURRENT_USER);
}
