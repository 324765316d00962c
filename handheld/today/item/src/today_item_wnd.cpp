/*
 * Implements the Today item shared by the four item libraries, each choosing its TodayItemBuild by
 * kind. LoadTodayData binds todaydata's exports from the item's own folder. Refresh reads rows
 * through GetRecords, whose plain callback AddRecord finds the item through the static s_pFilling,
 * which is set only during the call. One timer restarts after each refresh; at each tick the build
 * that bound CreateTodayItems rebuilds the index, and then the rows are cleared and read again.
 * GetContentHeight and DrawRow share one height rule, so the height reported to the shell matches
 * what is painted.
 */
#include "today_item_wnd.h"

#include <QFontMetrics>
#include <QPainter>

#include "pdafoundation/file_functions.h"
#include "platform/process.h"
#include "platform/syscolors.h"
#include "platform/text.h"

namespace {

// One row per kind gives the window class, the text shown when nothing is found, the client's
// switch on a tap, whether the index is rebuilt and how many rows are painted; only appointments
// rebuilds and paints up to 5 rows.
const TodayItemBuild kBuilds[] = {
    {TODAY_ITEM_APPOINTMENTS, u"ZVTodayItemApptClass", u"No upcoming appointments", u"/d-0", true, 5},
    {TODAY_ITEM_TASKS, u"ZVTodayItemTaskClass", u"No active tasks", u"/task", false, 1},
    {TODAY_ITEM_NOTES, u"ZVTodayItemNoteClass", u"No upcoming notes", u"/note", false, 1},
    {TODAY_ITEM_MAIL, u"ZVTodayItemMailClass", u"No unread messages", u"", false, 1},
};

constexpr int kMinRowHeight = 20;
constexpr char16_t kFontFace[] = u"Tahoma";
// Line 2 is 20 pixels wide from the text's left edge; line 3 starts 10
// pixels after it.
constexpr int kLine2Width = 20;
constexpr int kLine3Gap = 10;
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// Unpacks the low three bytes as red, green and blue, lowest byte first: 0x00FF8040 gives red
// 0x40, green 0x80 and blue 0xFF.
QColor colorFromRgb(platform::DWORD rgb) {
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>((rgb >> 16) & 0xFF));
}

}  // namespace

const TodayItemBuild& TodayItemBuildOf(int kind) {
  for (const TodayItemBuild& build : kBuilds) {
    if (build.kind == kind) return build;
  }
  // Any unknown kind gets the mail row.
  return kBuilds[3];
}

// At 120 ppi: 17 x 120 = 2040, divided by 72 gives 28, divided by 2 gives 14, so the result is
// -14; OnAfterCreate negates it to a 14-pixel size.
int TodayItemFontHeight(int pixelsPerInch) { return -((17 * pixelsPerInch / 72) / 2); }

CTodayItemWnd* CTodayItemWnd::s_pFilling = nullptr;

CTodayItemWnd::CTodayItemWnd(const TodayItemBuild& build)
    : CTodayItemBase(build.className, u"pdaclient"), m_build(build) {
  platform::GetOsVersion(m_osVersion);
}

CTodayItemWnd::~CTodayItemWnd() {
  // The timer is killed here while the base class still owns the widget and its HWND. The library
  // is freed last, and after that the bound export pointers must not be called.
  StopTimer();
  m_rows.clear();
  if (m_hTodayData) platform::FreeLibrary(m_hTodayData);
}

void CTodayItemWnd::LoadTodayData() {
  m_strOwnDirectory = platform::ToUpperText(PdaGetProgramDirectory(1));
  // On an empty folder or a failed load the export pointers stay null: Refresh then adds no row at
  // all, and nothing rebuilds the index.
  if (m_strOwnDirectory.empty()) return;
  m_hTodayData = platform::LoadLibrary(m_strOwnDirectory + kTodayDataLibrary);
  if (!m_hTodayData) return;
  m_pfnGetRecords = reinterpret_cast<PFN_GetRecords>(platform::GetProcAddress(m_hTodayData, kGetRecordsExport));
  if (m_build.rebuildsIndex) {
    m_pfnCreateTodayItems =
        reinterpret_cast<PFN_CreateTodayItems>(platform::GetProcAddress(m_hTodayData, kCreateTodayItemsExport));
  }
}

void CTodayItemWnd::OnAfterCreate() {
  const platform::LRESULT color =
      platform::SendMessage(GetParentHwnd(), platform::TODAYM_GETCOLOR, platform::TODAYCOLOR_TEXT, 0);
  m_textColor = colorFromRgb(static_cast<platform::DWORD>(color));
  QFont font = GetWidget()->font();
  // Qt keeps the family (its font cache's keys outlive this item), and the
  // shell unloads this library at every refresh notice: the text is made on
  // the heap, not lent from a literal of this library.
  font.setFamily(QString::fromUtf16(kFontFace));
  font.setPixelSize(-TodayItemFontHeight(GetWidget()->logicalDpiY()));
  m_fontNormal = font;
  m_fontNormal.setWeight(QFont::Normal);
  m_fontBold = font;
  m_fontBold.setWeight(QFont::Bold);
  GetWidget()->setFont(m_fontNormal);
  // The appointments item keeps the Today index current from its start.
  if (m_pfnCreateTodayItems) StartTimer();
  GetWidget()->show();
  GetWidget()->update();
}

void CTodayItemWnd::StartTimer() {
  StopTimer();
  m_nTimerId = platform::SetTimer(GetSafeHwnd(), kRefreshTimerId, kRefreshPeriodMs);
}

void CTodayItemWnd::StopTimer() {
  if (m_nTimerId == 0) return;
  platform::KillTimer(GetSafeHwnd(), m_nTimerId);
  m_nTimerId = 0;
}

void CTodayItemWnd::MeasureRow() {
  const QFontMetrics metrics(GetWidget() ? GetWidget()->font() : m_fontNormal);
  // The bounding box of "Wg" spans both ascent and descent, and rows are never lower than 20
  // pixels.
  m_nRowHeight = std::max(kMinRowHeight, metrics.boundingRect(QStringLiteral("Wg")).height());
  m_nWidth = GetWidget() ? GetWidget()->width() : 0;
}

void CTodayItemWnd::AddRecord(int32_t, int32_t, TodayRecord* record) {
  // Calls outside a Refresh, or with a null record, are ignored; the record's kind is narrowed to
  // 8 bits.
  if (!s_pFilling || !record) return;
  s_pFilling->m_rows.push_back(TodayItemRow{record->m_strLine1, record->m_strLine2, record->m_strLine3,
                                            static_cast<uint8_t>(record->m_nKind)});
}

void CTodayItemWnd::Refresh() {
  StopTimer();
  MeasureRow();
  if (m_pfnGetRecords) {
    // The static points at this item only for the duration of the call, because the free-function
    // callback has no other way to reach it.
    s_pFilling = this;
    const int32_t result = m_pfnGetRecords(&CTodayItemWnd::AddRecord, m_build.kind);
    s_pFilling = nullptr;
    // Rows are appended, not replaced, so callers clear them first, as OnRefreshTimer and
    // OnClearCache do. A failed read leaves one kind-0 row holding the build's nothing text.
    if (result != 0) m_rows.push_back(TodayItemRow{m_build.nothingText, u"", u"", 0});
  }
  // The timer restarts after every read, so the period counts from the end of the last refresh.
  StartTimer();
  UpdateAccessibleText();
  if (GetWidget()) GetWidget()->update();
}

void CTodayItemWnd::OnRefreshTimer() {
  StopTimer();
  // The index is rebuilt only when no one is writing the mailbox; otherwise
  // the rows show what the index holds, and the next tick tries again.
  if (m_pfnCreateTodayItems) m_pfnCreateTodayItems(0, nullptr, nullptr, nullptr, nullptr);
  ClearRows();
  Refresh();
}

void CTodayItemWnd::ClearRows() {
  StopTimer();
  m_rows.clear();
}

void CTodayItemWnd::OnTap() {
  // A failure to start is not reported: the item stays as it is.
  std::vector<std::u16string> arguments;
  // The mail build's empty switch passes no argument.
  if (*m_build.clientSwitch) arguments.emplace_back(m_build.clientSwitch);
  platform::ProcessId pid = 0;
  platform::StartProcess(m_strOwnDirectory + u"pdaclient.exe", arguments, platform::ProcessOptions{}, pid);
}

int CTodayItemWnd::GetContentHeight() const {
  int height = 0;
  int painted = 0;
  for (const TodayItemRow& row : m_rows) {
    if (painted++ == m_build.maxRows) break;
    height += m_nRowHeight * (row.m_strLine2.empty() && row.m_strLine3.empty() ? 1 : 2);
  }
  return std::max(kMinRowHeight, height);
}

void CTodayItemWnd::UpdateAccessibleText() {
  if (!GetWidget()) return;
  QStringList lines;
  for (const TodayItemRow& row : m_rows) lines << QString::fromStdU16String(row.m_strLine1);
  GetWidget()->setAccessibleName(lines.join(QLatin1Char('\n')));
}

void CTodayItemWnd::OnPaint(QPainter& painter) {
  // Windows CE 3.0 before build 11171 drew no background under items.
  if (m_osVersion.major == 3 && m_osVersion.minor == 0 && m_osVersion.build < 11171) {
    painter.fillRect(GetWidget()->rect(), painter.background());
  }
  DrawIcon(painter);
  painter.setPen(m_textColor);
  int top = 0;
  int painted = 0;
  for (const TodayItemRow& row : m_rows) {
    if (painted++ == m_build.maxRows) break;
    top += DrawRow(painter, row, top);
  }
}

int CTodayItemWnd::DrawRow(QPainter& painter, const TodayItemRow& row, int top) {
  // Each line is placed relative to the line before it; the rows stand one
  // below the other.
  const QFont previous = painter.font();
  const QRect line1(QPoint(m_nTextLeft, top), QPoint(m_nWidth - 1, top + m_nRowHeight - 1));
  if (!row.m_strLine1.empty()) {
    painter.setFont(row.m_nKind != 0 ? m_fontBold : m_fontNormal);
    painter.drawText(line1, kTextFlags, QString::fromStdU16String(row.m_strLine1));
  }
  const QRect line2(m_nTextLeft, line1.bottom() + 1, kLine2Width, m_nRowHeight);
  if (!row.m_strLine2.empty()) {
    painter.setFont(m_fontNormal);
    painter.drawText(line2, kTextFlags, QString::fromStdU16String(row.m_strLine2));
  }
  if (!row.m_strLine3.empty() && row.m_nKind == 1) {
    painter.setFont(m_fontNormal);
    const QRect line3(QPoint(line2.right() + 1 + kLine3Gap, line2.top()),
                      QPoint(m_nWidth - 1, line2.top() + m_nRowHeight - 1));
    painter.drawText(line3, kTextFlags, QString::fromStdU16String(row.m_strLine3));
  }
  painter.setFont(previous);
  return m_nRowHeight * (row.m_strLine2.empty() && row.m_strLine3.empty() ? 1 : 2);
}

platform::LRESULT CTodayItemWnd::OnQueryRefreshCache(platform::TODAYLISTITEM* item) {
  // The height is reported on every query; TRUE is answered once after creation and FALSE after
  // that.
  if (item) item->cyp = GetContentHeight();
  if (!m_bNeedsRefresh) return platform::FALSE;
  m_bNeedsRefresh = false;
  return platform::TRUE;
}

platform::LRESULT CTodayItemWnd::OnClearCache() {
  // Clearing first keeps the new rows from being appended after the old ones.
  ClearRows();
  Refresh();
  return 0;
}

platform::LRESULT CTodayItemWnd::OnLButtonUp() {
  OnTap();
  return 0;
}

platform::LRESULT CTodayItemWnd::OnTimer(platform::UINT_PTR id) {
  // Ticks from a stopped timer are ignored, because StopTimer resets the id to 0.
  if (id == m_nTimerId && id != 0) OnRefreshTimer();
  return 0;
}
