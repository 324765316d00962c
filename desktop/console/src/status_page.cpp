#include "status_page.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPainter>
#include <QScreen>

#include "deskfoundation/language.h"
#include "deskfoundation/masked_bitmap.h"
#include "deskfoundation/message_box.h"
#include "platform/resources.h"
#include "platform/syscolors.h"

namespace {

constexpr platform::UINT kHeaderArea = 4000;
constexpr platform::UINT kList = 4001;
constexpr platform::UINT kDeviceLabel = 4002;
constexpr platform::UINT kStateLabel = 4003;
constexpr platform::UINT kNoteLabel = 4004;
constexpr platform::UINT kProgress = 1011;
constexpr unsigned kTextNotConnected = 345;
constexpr unsigned kTextConnected = 346;
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr int kEntryRole = Qt::UserRole + 1;

// The header's line under the handheld's name follows the connection.
std::string stateText(int state) { return LoadAppString(state == 2 || state == 3 ? kTextConnected : kTextNotConnected); }

LogEntry* entryOf(const QTreeWidgetItem* item) {
  return item == nullptr ? nullptr : reinterpret_cast<LogEntry*>(item->data(0, kEntryRole).value<quintptr>());
}

}  // namespace

COptionsStatusPage::COptionsStatusPage(const std::string& deviceName)
    : CPrefsSubDlg(kTemplateId), m_strDeviceName(deviceName) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const bool large = screen != nullptr && screen->logicalDotsPerInch() >= 120;
  m_header = platform::LoadBitmap(large ? 131 : 14112);
  m_connected = platform::LoadBitmap(14107);
  m_notConnected = platform::LoadBitmap(14108);
}

COptionsStatusPage::~COptionsStatusPage() { ClearEntries(); }

bool COptionsStatusPage::OnInitDialog() {
  CPrefsSubDlg::OnInitDialog();
  m_device.SubclassDlgItem(kDeviceLabel, this);
  m_state.SubclassDlgItem(kStateLabel, this);
  m_note.SubclassDlgItem(kNoteLabel, this);
  m_progress.SubclassDlgItem(kProgress, this);
  for (CColorLabel* label : {&m_device, &m_state, &m_note}) label->SetBackColor(kWhite);
  m_device.SetTextColor(RGB(0x7B, 0x7D, 0x7B));
  m_device.SetFontPoints(13, "Tahoma");
  m_device.SetBold(1);
  m_device.SetWindowText(m_strDeviceName);
  m_state.SetBold(1);
  m_state.SetWindowText(stateText(m_nConnectionState));
  m_note.SetWindowText("");
  m_progress.SetBkColor(kWhite);
  m_progress.SetBarColor(RGB(128, 0, 0));
  m_progress.SetStep(1);

  m_images.Create(24, 18, ILC_MASK | ILC_COLOR8, 11, 1);
  m_images.Add(platform::LoadBitmap(14110), kGreen);
  m_pList = GetDlgItemAs<QTreeWidget>(kList);
  if (m_pList != nullptr) {
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setIconSize(QSize(24, 18));
    m_pList->setHeaderLabels({"Information Type", "Status"});
    m_pList->setColumnWidth(0, 200);
    m_pList->setColumnWidth(1, 125);
    m_pList->header()->setStretchLastSection(true);
  }
  if (QWidget* header = GetDlgItem(kHeaderArea)) header->setAutoFillBackground(false);
  PumpMessages();
  return true;
}

void COptionsStatusPage::SetDeviceName(const std::string& name) {
  m_strDeviceName = name;
  if (HasWindow()) m_device.SetWindowText(name);
}

void COptionsStatusPage::SetConnectionState(int state) {
  m_nConnectionState = state;
  if (HasWindow()) {
    m_state.SetWindowText(stateText(state));
    update();
  }
}

void COptionsStatusPage::ClearEntries() {
  m_nCurrent = 0;
  m_pCurrent = nullptr;
  if (m_pList == nullptr) return;
  for (int i = 0; i < m_pList->topLevelItemCount(); ++i) delete entryOf(m_pList->topLevelItem(i));
  m_pList->clear();
}

void COptionsStatusPage::AddEntry(LogEntry* entry) {
  if (entry == nullptr || m_pList == nullptr) {
    delete entry;
    return;
  }
  auto* item = new QTreeWidgetItem(m_pList);
  item->setText(0, QString::fromStdString(entry->m_strCaption));
  item->setText(1, QString::fromStdString(entry->m_strStatus));
  item->setIcon(0, QIcon(m_images.GetImage(entry->m_nKind)));
  item->setData(0, kEntryRole, QVariant::fromValue(reinterpret_cast<quintptr>(entry)));
  if (m_pCurrent == nullptr) m_pCurrent = entry;
}

LogEntry* COptionsStatusPage::NextEntry() {
  m_nCurrent = static_cast<uint8_t>(m_nCurrent + 1);
  m_pCurrent = m_pList != nullptr && m_nCurrent < m_pList->topLevelItemCount()
                   ? entryOf(m_pList->topLevelItem(m_nCurrent))
                   : nullptr;
  return m_pCurrent;
}

int COptionsStatusPage::rowOf(const LogEntry* entry) const {
  if (m_pList == nullptr || entry == nullptr) return -1;
  // The row index is 8 bits wide, as the list of a run holds at most six rows.
  for (uint8_t row = 0; row < m_pList->topLevelItemCount(); ++row) {
    if (entryOf(m_pList->topLevelItem(row)) == entry) return row;
    if (row == 255) break;
  }
  return -1;
}

void COptionsStatusPage::UpdateEntry(LogEntry* entry) {
  const int row = rowOf(entry);
  if (row < 0) return;
  entry->UpdateTexts();
  QTreeWidgetItem* item = m_pList->topLevelItem(row);
  item->setText(0, QString::fromStdString(entry->m_strCaption));
  item->setText(1, QString::fromStdString(entry->DisplayStatus()));
  PumpMessages();
}

int COptionsStatusPage::RowCount() const { return m_pList == nullptr ? 0 : m_pList->topLevelItemCount(); }

const LogEntry* COptionsStatusPage::EntryAt(int row) const {
  if (m_pList == nullptr || row < 0 || row >= m_pList->topLevelItemCount()) return nullptr;
  return entryOf(m_pList->topLevelItem(row));
}

std::string COptionsStatusPage::RowText(int row, int column) const {
  if (m_pList == nullptr || row < 0 || row >= m_pList->topLevelItemCount()) return std::string();
  return m_pList->topLevelItem(row)->text(column).toStdString();
}

void COptionsStatusPage::paintEvent(QPaintEvent* event) {
  CPrefsSubDlg::paintEvent(event);
  QWidget* area = GetDlgItem(kHeaderArea);
  QWidget* device = GetDlgItem(kDeviceLabel);
  QWidget* state = GetDlgItem(kStateLabel);
  if (area == nullptr || device == nullptr || state == nullptr) return;
  const QRect header(area->mapTo(this, QPoint(0, 0)), area->size());
  const QRect top(device->mapTo(this, QPoint(0, 0)), device->size());
  const QRect bottom(state->mapTo(this, QPoint(0, 0)), state->size());
  QPainter dc(this);
  dc.fillRect(header, Qt::white);
  const int y = (top.bottom() + 1 + bottom.top()) / 2;
  dc.setPen(QColor(0x7B, 0x7B, 0x7B));
  dc.drawLine(header.left() + 6, y, header.right(), y);
  if (!m_header.isNull()) {
    DrawMaskedBitmap(&dc, m_header, header.right() - 1 - m_header.width(), header.top(), kGreen, 1);
  }
  const QPixmap* icon = nullptr;
  if (m_nConnectionState == 2 || m_nConnectionState == 3) icon = &m_connected;
  if (m_nConnectionState == 0 || m_nConnectionState == 1) icon = &m_notConnected;
  if (icon != nullptr && !icon->isNull()) {
    DrawMaskedBitmap(&dc, *icon, header.right() - 56, header.top() + 13, kGreen, 1);
  }
}
