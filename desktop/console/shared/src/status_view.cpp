/*
 * Shows a sync run's progress in a dialog: a painted header with the handheld's name, connection
 * line and status icon, a one-line note, a progress bar, and a tree list with one top-level row
 * per step and wrapped detail lines under it. Each step's LogEntry is owned by its list item,
 * which holds the pointer in item data; the entry at m_nCurrent is the one that progress messages
 * change. Changes to entries and the bar are queued and written by Flush, no more often than
 * kRefreshMs. Setters may run before Attach: they store their values, and Attach pushes them into
 * the controls. A row describing the last run is shown only while the list has no other rows.
 */
#include "console/status_view.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "deskfoundation/language.h"
#include "deskfoundation/masked_bitmap.h"
#include "platform/resources.h"
#include "syncrunner/sync_messages.h"

namespace {

constexpr platform::UINT kHeaderArea = 4000;
constexpr platform::UINT kList = 4001;
constexpr platform::UINT kDeviceLabel = 4002;
constexpr platform::UINT kStateLabel = 4003;
constexpr platform::UINT kNoteLabel = 4004;
constexpr platform::UINT kProgress = 1011;
constexpr unsigned kTextNotConnected = 345;
constexpr unsigned kTextConnected = 346;
constexpr unsigned kTextDockedRefused = 347;
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
// The last row of the mail part when it ends the usual way.
constexpr uint8_t kLogKindMailFinish = 4;
// Item data role that holds a row's LogEntry pointer as an integer; items that never got one
// (detail lines, the last-run row) read back as 0.
constexpr int kEntryRole = Qt::UserRole + 1;
// What says a run failed: its lines under the rows and the header's note.
constexpr COLORREF kFailureRed = RGB(0xB0, 0, 0);
const QColor kFailureColour(0xB0, 0, 0);

// Calls back when the watched widget's size changes.
class ResizeWatch : public QObject {
 public:
  explicit ResizeWatch(std::function<void()> onResize) : m_onResize(std::move(onResize)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) m_onResize();
    // Passes the event on to the base filter, so watching never swallows the resize.
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> m_onResize;
};

// The header's line under the handheld's name follows the connection.
std::string stateText(int state, bool linkRefused) {
  // Only states 2 and 3 count as connected, and a refused link overrides them; any other value
  // reads as not connected.
  if (state != 2 && state != 3) return LoadAppString(kTextNotConnected);
  return LoadAppString(linkRefused ? kTextDockedRefused : kTextConnected);
}

LogEntry* entryOf(const QTreeWidgetItem* item) {
  // A null item, or an item without the pointer role, yields nullptr, which is how callers tell
  // step rows from other rows.
  return item == nullptr ? nullptr : reinterpret_cast<LogEntry*>(item->data(0, kEntryRole).value<quintptr>());
}

QRect rectIn(const QWidget* control, const QWidget* dialog) {
  // The control's own rectangle moved into the dialog's coordinates, so PaintHeader can draw on
  // the dialog where the control sits.
  return QRect(control->mapTo(dialog, QPoint(0, 0)), control->size());
}

// Marks that shape how a line wraps without being read: a place to break
// (zero width space), none (word joiner), a blank that holds (no-break
// space).
constexpr const char* kBreakHere = "\u200B";
constexpr const char* kNoBreak = "\u2060";
constexpr const char* kHoldingBlank = "\u00A0";

// A desktop path as a line shows it: it wraps only after a folder's
// backslash, never inside a folder's or the file's name ("Logs Client"
// broke at its blank, "C:" from its folder, a device id at its hyphens).
std::string unbrokenPath(const std::string& path) {
  // For example, "C:\A B" becomes C, joiner, ':', joiner, '\', break, 'A', joiner, no-break space,
  // 'B', joiner; the space gets no joiner after it.
  std::string shown;
  for (const char c : path) {
    if (c == ' ') {
      shown += kHoldingBlank;
      continue;
    }
    shown += c;
    if (c == '\\') {
      shown += kBreakHere;
    } else {
      shown += kNoBreak;
    }
  }
  return shown;
}

// The line as a person reads it: the marks taken out.
std::string withoutMarks(std::string text) {
  for (const char* mark : {kBreakHere, kNoBreak}) {
    // Both marks are 3 bytes in UTF-8. The search resumes at the same offset because the erase
    // moved the following text back to it.
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) text.erase(at, 3);
  }
  for (size_t at = text.find(kHoldingBlank); at != std::string::npos; at = text.find(kHoldingBlank, at)) {
    // The no-break space is 2 bytes in UTF-8 and becomes one plain space.
    text.replace(at, 2, " ");
  }
  return text;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  // Splits on '\n' and always returns at least one line: "" gives {""}, "a\nb" gives {"a","b"},
  // "a\n" gives {"a",""}. Callers rely on this for lines.front(); addLinesUnder drops the empty
  // lines.
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace

CStatusView::CStatusView(const StatusViewBitmaps& bitmaps) : m_nRowImages(bitmaps.rowImages) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Screens of 120 logical dpi or more get the large header bitmap.
  const bool large = screen != nullptr && screen->logicalDotsPerInch() >= 120;
  m_header = platform::LoadBitmap(large ? bitmaps.headerLarge : bitmaps.header);
  m_connected = platform::LoadBitmap(bitmaps.connected);
  m_notConnected = platform::LoadBitmap(bitmaps.notConnected);
  // A zero id leaves the mark as a null pixmap, and PaintHeader then keeps the connection icon.
  if (bitmaps.failed != 0) m_failedMark = platform::LoadBitmap(bitmaps.failed);
  if (bitmaps.stopped != 0) m_stoppedMark = platform::LoadBitmap(bitmaps.stopped);
  m_refreshTimer.setSingleShot(true);
  // The single-shot timer is armed only by refreshSoon, to run a deferred Flush.
  QObject::connect(&m_refreshTimer, &QTimer::timeout, [this] { Flush(); });
}

CStatusView::~CStatusView() {
  // Dropped first so that ClearEntries, which redraws the last-run row into the emptied list, does
  // not build it again during destruction.
  m_lastRunRow.reset();
  ClearEntries();
}

// Binds the controls by id and applies the values stored before attaching. Until this runs,
// m_pDialog is null and the methods that touch controls return early or only store.
void CStatusView::Attach(platform::ResourceDialog& dialog) {
  m_pDialog = &dialog;
  m_device.SubclassDlgItem(kDeviceLabel, &dialog);
  m_state.SubclassDlgItem(kStateLabel, &dialog);
  m_note.SubclassDlgItem(kNoteLabel, &dialog);
  m_progress.SubclassDlgItem(kProgress, &dialog);
  for (CColorLabel* label : {&m_device, &m_state, &m_note}) label->SetBackColor(kWhite);
  m_device.SetTextColor(RGB(0x7B, 0x7D, 0x7B));
  m_device.SetFontPoints(13, "Tahoma");
  m_device.SetBold(1);
  m_device.SetWindowText(m_strDeviceName);
  m_state.SetBold(1);
  m_state.SetWindowText(stateText(m_nConnectionState, m_bLinkRefused));
  // The note is one line whatever its length: it never widens the window,
  // and it is cut to the header's width again when that changes.
  m_note.setSizePolicy(QSizePolicy::Ignored, m_note.sizePolicy().verticalPolicy());
  m_note.setMinimumWidth(0);
  m_noteWatch = std::make_unique<ResizeWatch>([this] { showNote(); });
  m_note.installEventFilter(m_noteWatch.get());
  showNote();
  // The bar shows only while the engine reports a step's progress: a bar
  // at 0% before any run read as a run that never moved.
  m_progress.hide();
  m_progress.SetBkColor(kWhite);
  m_progress.SetBarColor(RGB(128, 0, 0));
  m_progress.SetStep(1);
  int lower = 0;
  // The bar's range and position are read back from the control, so the first Flush starts from
  // the control's own values.
  m_progress.GetRange(lower, m_nBarRange);
  m_nBarPos = m_progress.GetPos();

  // The row icons are one strip of 24x18 images, indexed by a LogEntry's kind, with green as the
  // transparent colour.
  m_images.Create(24, 18, ILC_MASK | ILC_COLOR8, 11, 1);
  m_images.Add(platform::LoadBitmap(m_nRowImages), kGreen);
  m_pList = dialog.GetDlgItemAs<QTreeWidget>(kList);
  if (m_pList != nullptr) {
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setIconSize(QSize(24, 18));
    m_pList->setHeaderLabels({"Information Type", "Status"});
    m_pList->setColumnWidth(0, 200);
    m_pList->setColumnWidth(1, 125);
    m_pList->header()->setStretchLastSection(true);
    // The lines under the rows wrap to the list's width, whatever it is
    // when they are added (a window not yet laid out is narrow).
    m_listWatch = std::make_unique<ResizeWatch>([this] { fitLines(); });
    m_pList->viewport()->installEventFilter(m_listWatch.get());
  }
  // The header control must not fill its background; if it did, it would paint over what
  // PaintHeader draws on the dialog beneath it.
  if (QWidget* header = dialog.GetDlgItem(kHeaderArea)) header->setAutoFillBackground(false);
  // A last-run row set before attaching appears now, provided the list is empty.
  drawLastRunRow();
}

void CStatusView::PaintHeader(QPainter& dc) const {
  if (m_pDialog == nullptr) return;
  QWidget* area = m_pDialog->GetDlgItem(kHeaderArea);
  QWidget* device = m_pDialog->GetDlgItem(kDeviceLabel);
  QWidget* state = m_pDialog->GetDlgItem(kStateLabel);
  if (area == nullptr || device == nullptr || state == nullptr) return;
  const QRect header = rectIn(area, m_pDialog);
  const QRect top = rectIn(device, m_pDialog);
  const QRect bottom = rectIn(state, m_pDialog);
  dc.fillRect(header, Qt::white);
  // The separator goes halfway between the two labels: if the name label ends at y 30 and the
  // state label starts at 40, the line is at (31 + 40) / 2 = 35.
  const int y = (top.bottom() + 1 + bottom.top()) / 2;
  dc.setPen(QColor(0x7B, 0x7B, 0x7B));
  dc.drawLine(header.left() + 6, y, header.right(), y);
  if (!m_header.isNull()) {
    // The header bitmap sits against the header's right edge, with green drawn as transparent.
    DrawMaskedBitmap(&dc, m_header, header.right() - 1 - m_header.width(), header.top(), kGreen, 1);
  }
  const QPixmap* icon = nullptr;
  // Later assignments win. A state outside 0 to 3 without a refusal leaves no icon, unless a
  // failed or stopped mark applies.
  if ((m_nConnectionState == 2 || m_nConnectionState == 3) && !m_bLinkRefused) icon = &m_connected;
  if (m_nConnectionState == 0 || m_nConnectionState == 1 || m_bLinkRefused) icon = &m_notConnected;
  // A failed run's mark takes the check's place: "Connected" with a green
  // check read as a success.
  if (m_bFailed && !m_failedMark.isNull()) icon = &m_failedMark;
  // The stopped mark takes precedence over the failed mark; ShowRunEnd never sets both.
  if (m_bStopped && !m_stoppedMark.isNull()) icon = &m_stoppedMark;
  if (icon != nullptr && !icon->isNull()) {
    DrawMaskedBitmap(&dc, *icon, header.right() - 56, header.top() + 13, kGreen, 1);
  }
}

void CStatusView::SetDeviceName(const std::string& name) {
  m_strDeviceName = name;
  if (m_pDialog != nullptr) m_device.SetWindowText(name);
}

void CStatusView::SetNote(const std::string& text) {
  m_strNote = text;
  // A plain note is never red; only ShowRunEnd with a failure makes it red.
  m_bNoteRed = false;
  showNote();
}

void CStatusView::SetWaiting(const std::string& text) {
  // While the waiting text is non-empty it is shown instead of the note; setting it to "" brings
  // the note back.
  m_strWaiting = text;
  showNote();
}

void CStatusView::showNote() {
  if (m_pDialog == nullptr) return;
  const bool waiting = !m_strWaiting.empty();
  m_note.SetTextColor(m_bNoteRed && !waiting ? kFailureRed : RGB(0, 0, 0));
  const QString whole = QString::fromStdString(waiting ? m_strWaiting : m_strNote);
  const int width = m_note.contentsRect().width();
  // Before the label has a width (not yet laid out) the whole text is set, and the next resize
  // elides it through m_noteWatch; the tooltip always holds the whole text.
  m_note.setText(width > 0 ? m_note.fontMetrics().elidedText(whole, Qt::ElideRight, width) : whole);
  m_note.setToolTip(whole);
}

void CStatusView::ShowRunEnd(bool failed, const std::string& line) {
  m_bFailed = failed;
  // A run that did not complete and failed nothing: the person stopped it.
  m_bStopped = !failed && !line.empty();
  m_strNote = line;
  m_bNoteRed = failed;
  showNote();
  // Repaints the dialog so that PaintHeader picks up the new mark.
  if (m_pDialog != nullptr) m_pDialog->update();
}

void CStatusView::ShowStopping() { SetNote(LoadAppString(kTextStopping)); }

void CStatusView::SetConnectionState(int state, bool linkRefused) {
  m_nConnectionState = state;
  m_bLinkRefused = linkRefused;
  if (m_pDialog != nullptr) {
    m_state.SetWindowText(stateText(state, linkRefused));
    // The header icon depends on the state, so the dialog is repainted.
    m_pDialog->update();
  }
}

void CStatusView::ClearEntries() {
  // Resets the cursor: the next entry added becomes current again at row 0, and the end row kept
  // for ShowDockedAgainUnsynchronized is forgotten.
  m_nEndRow = -1;
  m_nCurrent = 0;
  m_pCurrent = nullptr;
  m_changedEntries.clear();
  if (m_pList == nullptr) return;
  // The items own their LogEntry objects, so each is deleted before clear() destroys the items and
  // their detail lines.
  for (int i = 0; i < m_pList->topLevelItemCount(); ++i) delete entryOf(m_pList->topLevelItem(i));
  m_pList->clear();
  // If a last-run row is set, it fills the now empty list.
  drawLastRunRow();
}

void CStatusView::AddEntry(LogEntry* entry) {
  // Takes ownership of entry in every case: an entry that cannot be shown is deleted here.
  if (entry == nullptr || m_pList == nullptr) {
    delete entry;
    return;
  }
  auto* item = new QTreeWidgetItem(m_pList);
  item->setText(0, QString::fromStdString(entry->m_strCaption));
  item->setText(1, QString::fromStdString(entry->m_strStatus));
  item->setIcon(0, QIcon(m_images.GetImage(entry->m_nKind)));
  item->setData(0, kEntryRole, QVariant::fromValue(reinterpret_cast<quintptr>(entry)));
  // Only the first entry after a clear becomes current; NextEntry moves on from there.
  if (m_pCurrent == nullptr) m_pCurrent = entry;
}

LogEntry* CStatusView::NextEntry() {
  m_nCurrent = static_cast<uint8_t>(m_nCurrent + 1);
  // Moving past the last row leaves no current entry, and later per-entry progress messages are
  // ignored.
  m_pCurrent = m_pList != nullptr && m_nCurrent < m_pList->topLevelItemCount()
                   ? entryOf(m_pList->topLevelItem(m_nCurrent))
                   : nullptr;
  return m_pCurrent;
}

int CStatusView::rowOf(const LogEntry* entry) const {
  if (m_pList == nullptr || entry == nullptr) return -1;
  // The row index is 8 bits wide, as the list of a run holds at most six rows.
  for (uint8_t row = 0; row < m_pList->topLevelItemCount(); ++row) {
    if (entryOf(m_pList->topLevelItem(row)) == entry) return row;
    if (row == 255) break;
  }
  return -1;
}

void CStatusView::UpdateEntry(LogEntry* entry) {
  // Only entries that are rows in the list are updated, so a pointer that is not in the list is
  // never touched.
  if (rowOf(entry) < 0) return;
  entry->UpdateTexts();
  // Each entry is queued at most once, however many messages change it before the next Flush.
  if (std::find(m_changedEntries.begin(), m_changedEntries.end(), entry) == m_changedEntries.end()) {
    m_changedEntries.push_back(entry);
  }
  refreshSoon();
}

void CStatusView::ApplyProgress(platform::UINT message, platform::LPARAM value, const std::string& stepText) {
  if (m_pDialog == nullptr) return;
  // The messages from WM_SYNC_SET_TOTAL through WM_SYNC_STEP_TEXT change the current entry; this
  // range test relies on their ids being contiguous in that order.
  if (message >= WM_SYNC_SET_TOTAL && message <= WM_SYNC_STEP_TEXT) {
    LogEntry* entry = GetCurrentEntry();
    if (entry == nullptr) return;
    switch (message) {
      // Values are cut to the fields' widths: 16 bits for the counts and 8 bits for kind and
      // state.
      case WM_SYNC_SET_TOTAL: entry->m_nTotal = static_cast<uint16_t>(value); break;
      case WM_SYNC_SET_DONE: entry->m_nDone = static_cast<uint16_t>(value); break;
      case WM_SYNC_INC_DONE: entry->m_nDone = static_cast<uint16_t>(entry->m_nDone + 1); break;
      case WM_SYNC_SET_KIND: entry->m_nKind = static_cast<uint8_t>(value); break;
      case WM_SYNC_SET_STATE: entry->m_nState = static_cast<uint8_t>(value); break;
      case WM_SYNC_STEP_TEXT:
        entry->m_nState = kLogStateStepText;
        entry->m_strStatus = stepText;
        break;
      default: break;
    }
    UpdateEntry(entry);
    return;
  }
  switch (message) {
    // Advancing changes no text, so no refresh is queued.
    case WM_SYNC_NEXT_ENTRY: NextEntry(); return;
    case WM_SYNC_SHOW_PROGRESS:
      m_bBarShown = true;
      m_bBarVisibilitySet = true;
      m_nBarRange = static_cast<int>(value);
      m_nBarPos = 0;
      break;
    case WM_SYNC_HIDE_PROGRESS:
      m_bBarShown = false;
      m_bBarVisibilitySet = true;
      m_nBarPos = 0;
      break;
    // Each step advances at least 1: a value of 5 adds 5, and 0 or a negative value adds 1.
    case WM_SYNC_PROGRESS_STEP: m_nBarPos += value > 1 ? static_cast<int>(value) : 1; break;
    default: return;
  }
  // Bar changes are only recorded here; Flush applies them to the control.
  m_bBarChanged = true;
  refreshSoon();
}

void CStatusView::refreshSoon() {
  const auto since = std::chrono::steady_clock::now() - m_lastRefresh;
  // Throttles writes: a change at least kRefreshMs after the last Flush is written at once.
  // Otherwise one timer covers the rest of the interval, and changes made while it is armed wait
  // for it.
  if (since >= kRefreshMs) {
    Flush();
  } else if (!m_refreshTimer.isActive()) {
    // duration_cast to milliseconds truncates, so 1 ms is added to keep the timer from firing
    // before the interval ends.
    m_refreshTimer.start(std::chrono::duration_cast<std::chrono::milliseconds>(kRefreshMs - since) +
                         std::chrono::milliseconds(1));
  }
}

void CStatusView::Flush() {
  m_refreshTimer.stop();
  // The time is stamped even when nothing is pending, so every Flush starts a new interval.
  m_lastRefresh = std::chrono::steady_clock::now();
  if (m_changedEntries.empty() && !m_bBarChanged) return;
  ++m_nRefreshes;
  for (LogEntry* entry : m_changedEntries) {
    const int row = rowOf(entry);
    if (row < 0) continue;
    QTreeWidgetItem* item = m_pList->topLevelItem(row);
    item->setText(0, QString::fromStdString(entry->m_strCaption));
    // The status column shows DisplayStatus, not the m_strStatus that AddEntry wrote.
    item->setText(1, QString::fromStdString(entry->DisplayStatus()));
  }
  m_changedEntries.clear();
  if (m_bBarChanged) {
    m_bBarChanged = false;
    // Visibility changes only after a show or hide message, so step messages never bring back a
    // hidden bar.
    if (m_bBarVisibilitySet) m_progress.setVisible(m_bBarShown);
    m_bBarVisibilitySet = false;
    m_progress.SetRange32(0, m_nBarRange);
    m_progress.SetPos(m_nBarPos);
  }
}

void CStatusView::AddRunRows(const SyncSessionValues& session) {
  // A run begins: its own rows take the last run's place.
  if (m_lastRunRow) {
    m_lastRunRow.reset();
    ClearEntries();
  }
  // A part runs unless its sync type is 3 (none).
  const bool mail = session.m_nSyncTypeGW < kSyncNone;
  const bool contacts = session.m_nSyncTypeAB < kSyncNone;
  std::vector<uint8_t> kinds;
  if (mail && session.m_bDeleteDBGW != 0) kinds.push_back(kLogKindDeleteDatabase);
  // Deleting the mail database takes the place of the three mail rows 2, 3 and 4, the last of
  // which is kLogKindMailFinish.
  if (mail && session.m_bDeleteDBGW == 0) kinds.insert(kinds.end(), {2, 3, 4});
  if (contacts) {
    const bool unlink = session.m_bUnlinkGWRecordsAB != 0;
    const bool removeAll = session.m_bRemoveAllAddressesAB != 0;
    const bool remove = session.m_bRemoveAddressesAB != 0;
    // Unlink can combine with either removal, and removing all supersedes removing some. For
    // example, unlink and remove set give rows unlink, remove; none set gives rows 8, 9 and 10.
    if (unlink) kinds.push_back(kLogKindUnlink);
    if (removeAll) kinds.push_back(kLogKindRemoveAll);
    if (!removeAll && remove) kinds.push_back(kLogKindRemove);
    if (!unlink && !removeAll && !remove) kinds.insert(kinds.end(), {8, 9, 10});
  }
  // Every row starts as waiting; the first becomes the current entry.
  for (const uint8_t kind : kinds) AddEntry(new LogEntry(kind, kLogStateWaiting));
}

void CStatusView::ShowLeftOut(const std::string& text) {
  if (m_pList == nullptr || text.empty()) return;
  Flush();
  // The first line names the row by its m_strStatus; the remaining lines go under that row.
  // linesOf always returns at least one line, so front() is valid.
  std::vector<std::string> lines = linesOf(text);
  QTreeWidgetItem* row = nullptr;
  for (int i = 0; i < m_pList->topLevelItemCount() && row == nullptr; ++i) {
    const LogEntry* entry = entryOf(m_pList->topLevelItem(i));
    if (entry != nullptr && entry->m_strStatus == lines.front()) row = m_pList->topLevelItem(i);
  }
  // When no status matches, the lines go under the first mail merge row; if there is none, the
  // text is dropped.
  for (int i = 0; i < m_pList->topLevelItemCount() && row == nullptr; ++i) {
    const LogEntry* entry = entryOf(m_pList->topLevelItem(i));
    if (entry != nullptr && entry->m_nKind == kLogKindMailMerge) row = m_pList->topLevelItem(i);
  }
  if (row == nullptr) return;
  lines.erase(lines.begin());
  addLinesUnder(row, lines, nullptr);
}

void CStatusView::ShowFailure(const std::string& text) {
  if (m_pList == nullptr || text.empty()) return;
  Flush();
  const auto rowOfKind = [this](auto matches) -> QTreeWidgetItem* {
    // Searches from the last row upward, so the latest matching row wins.
    for (int i = m_pList->topLevelItemCount() - 1; i >= 0; --i) {
      const LogEntry* entry = entryOf(m_pList->topLevelItem(i));
      if (entry != nullptr && matches(*entry)) return m_pList->topLevelItem(i);
    }
    return nullptr;
  };
  // The row that failed; else the end of the mail part (the steps that can
  // go through while the run fails are the mail part's, and the desktop
  // copy after them); else the last row.
  QTreeWidgetItem* row = rowOfKind([](const LogEntry& e) { return e.m_nState == kLogStateFailed; });
  if (row == nullptr) row = rowOfKind([](const LogEntry& e) { return e.m_nKind == kLogKindMailFinish; });
  if (row == nullptr) row = rowOfKind([](const LogEntry& e) { return e.m_nKind == kLogKindDeleteDatabase; });
  if (row == nullptr && m_pList->topLevelItemCount() > 0) {
    row = m_pList->topLevelItem(m_pList->topLevelItemCount() - 1);
  }
  if (row == nullptr) return;
  // The chosen row is marked failed even when it was found by kind or position, and the failure
  // text goes under it in red.
  setRowState(row, kLogStateFailed);
  addLinesUnder(row, linesOf(text), &kFailureColour);
}

void CStatusView::setRowState(QTreeWidgetItem* row, uint8_t state) {
  LogEntry* entry = entryOf(row);
  // Does nothing when the entry already has the state, so the row's text is rewritten only on a
  // real change. The text is written directly, not through the Flush queue.
  if (entry == nullptr || entry->m_nState == state) return;
  entry->m_nState = state;
  entry->UpdateTexts();
  row->setText(1, QString::fromStdString(entry->DisplayStatus()));
}

QTreeWidgetItem* CStatusView::rowWhereTheRunStood() const {
  if (m_pList == nullptr || m_pList->topLevelItemCount() == 0) return nullptr;
  QTreeWidgetItem* firstNotDone = nullptr;
  QTreeWidgetItem* lastBegun = nullptr;
  for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_pList->topLevelItem(i);
    const LogEntry* entry = entryOf(item);
    if (entry == nullptr) continue;
    // A failed or cut-off row wins outright. Otherwise the last running row wins, then the first
    // row not done, and when every row is done, the last row.
    if (entry->m_nState == kLogStateFailed || entry->m_nState == kLogStateCutOff) return item;
    if (entry->m_nState == kLogStateRunning || entry->m_nState == kLogStateStepText) lastBegun = item;
    if (firstNotDone == nullptr && entry->m_nState != kLogStateDone) firstNotDone = item;
  }
  if (lastBegun != nullptr) return lastBegun;
  return firstNotDone != nullptr ? firstNotDone : m_pList->topLevelItem(m_pList->topLevelItemCount() - 1);
}

void CStatusView::ShowCutOff(const std::string& text) {
  Flush();
  QTreeWidgetItem* row = rowWhereTheRunStood();
  // With empty text, nothing is marked or added.
  if (row == nullptr || text.empty()) return;
  setRowState(row, kLogStateCutOff);
  addLinesUnder(row, linesOf(text), &kFailureColour);
  // Remembers the row for ShowDockedAgainUnsynchronized; ClearEntries resets it to -1.
  m_nEndRow = m_pList->indexOfTopLevelItem(row);
}

void CStatusView::ShowStopped(const std::string& text) {
  Flush();
  QTreeWidgetItem* row = rowWhereTheRunStood();
  if (row == nullptr || text.empty()) return;
  // A row that had finished keeps its done state and gets only the lines.
  if (const LogEntry* entry = entryOf(row); entry != nullptr && entry->m_nState != kLogStateDone) {
    setRowState(row, kLogStateStopped);
  }
  addLinesUnder(row, linesOf(text), nullptr);
}

void CStatusView::NameCutOff() {
  // Relabels every failed row as cut off, adding no lines and leaving the remembered end row
  // unchanged.
  for (int i = 0; m_pList != nullptr && i < m_pList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = m_pList->topLevelItem(i);
    if (const LogEntry* entry = entryOf(row); entry != nullptr && entry->m_nState == kLogStateFailed) {
      setRowState(row, kLogStateCutOff);
    }
  }
}

void CStatusView::ShowDockedAgainUnsynchronized() {
  // Works only after ShowCutOff has remembered a row that still exists.
  if (m_pList == nullptr || m_nEndRow < 0 || m_nEndRow >= m_pList->topLevelItemCount()) return;
  const std::string line = LoadAppString(kTextDockedAgainUnsynchronized);
  QTreeWidgetItem* row = m_pList->topLevelItem(m_nEndRow);
  // Said once, however often the watcher reports the docking.
  for (int i = 0; i < row->childCount(); ++i) {
    // Compares raw item text; this line carries no wrap marks, so the comparison matches what
    // addLinesUnder stored.
    if (row->child(i)->text(0).toStdString() == line) return;
  }
  addLinesUnder(row, {line}, nullptr);
}

void CStatusView::ShowLastRunRow(const std::string& when, uint8_t state, const std::string& why,
                                 const std::string& logFile) {
  // Replaces any earlier last-run data. If the list already has rows, the row appears only after
  // ClearEntries empties it.
  m_lastRunRow = LastRunRow{when, state, why, logFile};
  drawLastRunRow();
}

void CStatusView::drawLastRunRow() {
  // The row is built only when the list is empty, so it is never duplicated or mixed with a run's
  // rows.
  if (!m_lastRunRow || m_pList == nullptr || m_pList->topLevelItemCount() != 0) return;
  const LastRunRow& run = *m_lastRunRow;
  auto* row = new QTreeWidgetItem(m_pList);
  auto filled = [](unsigned text, const std::string& value) {
    std::string line = LoadAppString(text);
    // Fills only the first "%s"; a text without one is used as it stands.
    if (const size_t at = line.find("%s"); at != std::string::npos) line.replace(at, 2, value);
    return line;
  };
  row->setText(0, QString::fromStdString(LoadAppString(kTextLastRunRow)));
  row->setText(1, QString::fromStdString(LoadAppString(LogStateText(run.state))));
  if (!run.when.empty()) addLinesUnder(row, {filled(kTextLastRunEnded, run.when)}, nullptr);
  const bool failed = run.state == kLogStateFailed || run.state == kLogStateCutOff;
  // An empty reason gives one empty line, which addLinesUnder skips.
  addLinesUnder(row, linesOf(run.why), failed ? &kFailureColour : nullptr);
  // The log path gets its wrap marks so that it breaks only after backslashes.
  if (!run.logFile.empty()) addLinesUnder(row, {filled(kTextLastRunLog, unbrokenPath(run.logFile))}, nullptr);
}

// Requires a non-null m_pList; every caller checks it first, directly or through
// rowWhereTheRunStood.
void CStatusView::addLinesUnder(QTreeWidgetItem* row, const std::vector<std::string>& lines, const QColor* colour) {
  // A line longer than the list is wide wraps rather than ending in "...":
  // its height is that of its text wrapped to the list's width (fitLines).
  m_pList->setWordWrap(true);
  for (const std::string& text : lines) {
    if (text.empty()) continue;
    auto* line = new QTreeWidgetItem(row);
    const QString shown = QString::fromStdString(text);
    line->setText(0, shown);
    // The tooltip shows the text without the wrap marks, so a copied or read path has none of
    // them.
    line->setToolTip(0, QString::fromStdString(withoutMarks(text)));
    line->setFirstColumnSpanned(true);
    if (colour != nullptr) line->setForeground(0, *colour);
  }
  // The row is expanded even when every line was empty, so the lines it already has stay visible.
  row->setExpanded(true);
  fitLines();
}

void CStatusView::fitLines() {
  if (m_pList == nullptr) return;
  // The wrap width leaves room for two indentation steps and is at least 100: a 400 px viewport
  // with 20 px indentation gives 360, and a 120 px viewport gives 100.
  const int width = std::max(100, m_pList->viewport()->width() - 2 * m_pList->indentation());
  const QFontMetrics metrics(m_pList->font());
  for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = m_pList->topLevelItem(i);
    for (int j = 0; j < row->childCount(); ++j) {
      QTreeWidgetItem* line = row->child(j);
      const QRect wrapped = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, line->text(0));
      const QSize hint(width, wrapped.height() + 4);
      // Each line's height is its wrapped text plus 4 px. The hint is set only when it differs, so
      // repeated resizes do not trigger a relayout for unchanged lines.
      if (line->sizeHint(0) != hint) line->setSizeHint(0, hint);
    }
  }
  // The list grows only when m_bKeepRowsInSight is set.
  if (m_bKeepRowsInSight) keepRowsInSight();
}

void CStatusView::keepRowsInSight() {
  // The height the rows and their lines take, with the list's header and frame.
  int content = m_pList->header()->isHidden() ? 0 : m_pList->header()->sizeHint().height();
  content += 2 * m_pList->frameWidth() + 4;
  // Every top-level row is taken to be as tall as row 0, or 20 px if that height is not known yet;
  // the detail lines use the heights set by fitLines.
  const int rowHeight = m_pList->sizeHintForRow(0) > 0 ? m_pList->sizeHintForRow(0) : 20;
  for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = m_pList->topLevelItem(i);
    content += rowHeight;
    for (int j = 0; row->isExpanded() && j < row->childCount(); ++j) content += row->child(j)->sizeHint(0).height();
  }
  const QScreen* screen = QGuiApplication::primaryScreen();
  // The list never asks for more than two thirds of the screen's available height (720 px of
  // 1080), or 600 px when no screen is reported.
  const int most = screen != nullptr ? screen->availableGeometry().height() * 2 / 3 : 600;
  const int wanted = std::min(content, most);
  // Only grows: a list already tall enough, or taller, is left alone.
  if (wanted <= m_pList->height()) return;
  // The window grows by what the list lacks; the list keeps that height.
  QWidget* window = m_pList->window();
  const int grow = wanted - m_pList->height();
  m_pList->setMinimumHeight(wanted);
  // For example, with content 500 px and a list 300 px tall, the list's minimum height becomes 500
  // and the window grows by 200.
  if (window != nullptr) window->resize(window->width(), window->height() + grow);
}

std::vector<std::string> CStatusView::RowDetails(int row) const {
  std::vector<std::string> lines;
  if (m_pList == nullptr || row < 0 || row >= m_pList->topLevelItemCount()) return lines;
  const QTreeWidgetItem* item = m_pList->topLevelItem(row);
  // Returns the detail lines without their wrap marks; a row out of range gives an empty vector.
  for (int i = 0; i < item->childCount(); ++i) lines.push_back(withoutMarks(item->child(i)->text(0).toStdString()));
  return lines;
}

int CStatusView::RowCount() const { return m_pList == nullptr ? 0 : m_pList->topLevelItemCount(); }

const LogEntry* CStatusView::EntryAt(int row) const {
  if (m_pList == nullptr || row < 0 || row >= m_pList->topLevelItemCount()) return nullptr;
  // The last-run row has no entry, so it gives nullptr here.
  return entryOf(m_pList->topLevelItem(row));
}

std::string CStatusView::RowText(int row, int column) const {
  if (m_pList == nullptr || row < 0 || row >= m_pList->topLevelItemCount()) return std::string();
  // Returns the item text as stored, wrap marks included.
  return m_pList->topLevelItem(row)->text(column).toStdString();
}
