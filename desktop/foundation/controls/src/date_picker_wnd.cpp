/*
 * Pops up a month calendar for choosing a day. CDatePickerWnd is a frameless tool window over its
 * owner's top window, holding a 7 by 7 grid of CDayButton cells (row 0 the weekday initials, rows
 * 1 to 6 the 42 days around a month) and four CMenuButtons. Create makes the cells and buttons,
 * and SetDate fills the cells for the month of a date; the previous, next, title-menu and Today
 * buttons move m_dtShown and call SetDate again. Clicking an enabled day, Escape or Enter, or the
 * focus leaving the calendar all go through OnDayClicked to destroyWindow, which hides the window,
 * frees the cells and sends WM_COMMAND with m_nCommandId to the owner.
 */
#include "deskfoundation/date_picker_wnd.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "deskfoundation/date_format.h"
#include "deskfoundation/gdi_helpers.h"
#include "deskfoundation/language.h"
#include "platform/widget_window.h"

using platform::COleDateTime;

namespace {

// These ids name the buttons' objects (c2000 and on) and are what onCommand switches on.
constexpr platform::UINT kPrevious = 2000;
constexpr platform::UINT kTitle = 2001;
constexpr platform::UINT kNext = 2002;
constexpr platform::UINT kToday = 2003;
// Thirteen menu entries, 1154 to 1166; 1160 is the shown month, so an entry's id minus 1160 gives
// a move of -6 to +6 months.
constexpr platform::UINT kFirstMonthChoice = 1154;
constexpr platform::UINT kShownMonthChoice = 1160;
constexpr platform::UINT kLastMonthChoice = 1166;

// The date styles of the calendar's texts.
constexpr int kWeekdayName = 17;   // "%A"
constexpr int kMonthName = 19;     // "%B"
constexpr int kMonthAbbrev = 20;   // "%b"
constexpr int kYear = 21;          // "%Y"
constexpr int kYearTwoDigits = 22; // "%y"

// The window's frame: a 1-pixel border and a 2-pixel sunken edge.
constexpr int kFrame = 3;

constexpr COLORREF kPaleText = RGB(160, 160, 255);

// The first character of a UTF-8 text.
std::string firstCharacter(const std::string& text) {
  if (text.empty()) return text;
  size_t length = 1;
  while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) ++length;
  return text.substr(0, length);
}

// A text of the program's, or the calendar's own when the program has none.
std::string tipText(platform::UINT id, const char* own) {
  const std::string text = LoadAppString(id);
  // An empty program string counts as none.
  return text.empty() ? own : text;
}

COleDateTime dayOnly(const COleDateTime& date) {
  COleDateTime day;
  // Only year, month and day are copied, so the time of day is dropped.
  day.SetDate(date.GetYear(), date.GetMonth(), date.GetDay());
  return day;
}

}  // namespace

// ---- CDayButton -------------------------------------------------------------

CDayButton::CDayButton(CDatePickerWnd* calendar) : m_pCalendar(calendar) {
  // The two fonts differ only in weight; the bold one is used for the weekday header row.
  CreateSimpleFont(&m_font, "MS San Serif", 10, 0, 0, 0, 0);
  CreateSimpleFont(&m_boldFont, "MS San Serif", 10, 1, 0, 0, 0);
  setFocusPolicy(Qt::NoFocus);
}

platform::BOOL CDayButton::Create(const std::string& caption, platform::DWORD style, const QRect& rect,
                                  QWidget* parent, platform::UINT id) {
  (void)style;
  (void)id;
  setParent(parent);
  setGeometry(rect);
  setText(QString::fromStdString(caption));
  return platform::TRUE;
}

void CDayButton::Setup(platform::UINT id, QWidget* parent, int unused1, int unused2) {
  (void)id;
  (void)parent;
  (void)unused1;
  (void)unused2;
  // The button's text becomes the caption only when none was set. The text origin is the
  // horizontal centre, with its y placing one line (height plus leading) centred vertically: a
  // 16-pixel cell and a 13-pixel line give y = 8 - 6 = 2.
  if (m_strCaption.empty()) m_strCaption = text().toStdString();
  const QFontMetrics metrics(m_font);
  m_textOrigin = QPoint(width() / 2, height() / 2 - (metrics.height() + metrics.leading()) / 2);
  show();
}

void CDayButton::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  DrawItem(&dc);
}

void CDayButton::DrawItem(QPainter* dc) {
  const QRect client = rect();
  dc->fillRect(client, Qt::white);
  // Cell states: 1 today, circled in red; 2 a day of another month, pale text; 3 the header, bold
  // and underlined; 0 a plain day.
  if (m_nState == 1) {
    dc->setRenderHint(QPainter::Antialiasing, true);
    dc->setPen(QPen(Qt::red, 2));
    dc->setBrush(Qt::white);
    // The system's ellipse from left + 1, top + 1 to right - 1, bottom.
    dc->drawEllipse(QRectF(client.left() + 1.5, client.top() + 1.5, client.width() - 3, client.height() - 2));
    dc->setRenderHint(QPainter::Antialiasing, false);
  }
  // A pressed cell gets a black frame.
  if (isDown()) {
    dc->setPen(QPen(Qt::black, 1));
    dc->setBrush(Qt::NoBrush);
    dc->drawRect(client.adjusted(0, 0, -1, -1));
  }
  const std::string caption = m_strCaption.empty() ? text().toStdString() : m_strCaption;
  QColor colour(Qt::black);
  dc->setFont(m_font);
  if (m_nState == 2) colour = ColorFromRef(kPaleText);
  if (m_nState == 3) {
    dc->setFont(m_boldFont);
    // Once set by state 3, the bottom line stays on for later paints.
    m_bBottomLine = true;
  }
  dc->setPen(colour);
  const QString text = QString::fromStdString(caption);
  const QFontMetrics metrics(dc->font());
  // The text's rectangle is two pixels wider than the text and centred on the origin's x.
  const int width = metrics.horizontalAdvance(text) + 2;
  dc->drawText(QRect(m_textOrigin.x() - width / 2, m_textOrigin.y(), width, metrics.height()),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
  if (m_bBottomLine) {
    dc->setPen(QPen(Qt::black, 1));
    dc->drawLine(client.left(), client.bottom(), client.right(), client.bottom());
  }
}

void CDayButton::mouseReleaseEvent(QMouseEvent* event) {
  // Where the release fell is taken before the base handler runs. Only a left release inside an
  // enabled cell reports the cell's date, and the calendar may close and free the cells from here.
  const bool inside = rect().contains(event->position().toPoint());
  QAbstractButton::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && inside && isEnabled() && m_pCalendar) m_pCalendar->OnDayClicked(&m_date);
}

// ---- CDatePickerWnd -----------------------------------------------------------

CDatePickerWnd::CDatePickerWnd() : QWidget(nullptr) {
  m_dtToday = COleDateTime::GetCurrentTime();
  m_dtShown = m_dtToday;
  // The marked date starts at zero.
  m_dtMarked = COleDateTime(0.0);
  // The window's class: white background, arrow cursor.
  setAutoFillBackground(true);
  QPalette palette;
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  setCursor(Qt::ArrowCursor);
  setFocusPolicy(Qt::StrongFocus);
  // The calendar gets a window handle, and a WM_KILLFOCUS arriving on it runs the focus check.
  m_window = std::make_unique<platform::WidgetWindow>(this, "DatePicker", [this](platform::UINT message,
                                                                                 platform::WPARAM, platform::LPARAM) {
    // The calendar's buttons pass their loss of the focus on.
    if (message == WM_KILLFOCUS) checkFocus();
    return platform::LRESULT{0};
  });
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget*) {
    // While open, the focus leaving the calendar or any of its children runs the same check.
    if (m_bOpen && old && (old == this || isAncestorOf(old))) checkFocus();
  });
  for (auto [button, id] : {std::pair{&m_btnPrevious, kPrevious}, {&m_btnTitle, kTitle}, {&m_btnNext, kNext},
                            {&m_btnToday, kToday}}) {
    // Each of the four buttons reports its click through onCommand with its own id.
    connect(button, &QAbstractButton::clicked, this, [this, id = id] { onCommand(id); });
  }
}

CDatePickerWnd::~CDatePickerWnd() {
  // Cells handed to deleteLater were set to null on closing, so only cells still held are deleted
  // here.
  for (auto& row : m_cells) {
    for (CDayButton*& cell : row) {
      delete cell;
      cell = nullptr;
    }
  }
}

CDayButton* CDatePickerWnd::GetDayCell(int row, int column) const {
  // Rows and columns run 0 to 6; outside that, or after the calendar closed, the answer is null.
  if (row < 0 || row > 6 || column < 0 || column > 6) return nullptr;
  return m_cells[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

CMenuButton& CDatePickerWnd::GetButton(platform::UINT id) {
  switch (id) {
    case kPrevious: return m_btnPrevious;
    case kTitle: return m_btnTitle;
    case kNext: return m_btnNext;
    // Any id other than the first three gives the Today button.
    default: return m_btnToday;
  }
}

platform::BOOL CDatePickerWnd::Create(const QRect& rect, QWidget* owner, platform::UINT unused) {
  (void)unused;
  // A calendar already open is not made again.
  if (m_bOpen) return platform::FALSE;
  m_pOwner = owner;
  // As a tool window of the owner's top-level window it floats above it; with no owner it is a
  // window of its own.
  setParent(owner ? owner->window() : nullptr, Qt::Tool | Qt::FramelessWindowHint);
  setGeometry(rect);
  // The client widget is made on the first Create only and reused after.
  if (!m_pClient) {
    m_pClient = new QWidget(this);
    m_pClient->setObjectName("client");
  }

  // The week of today, from its Sunday.
  COleDateTime sunday;
  COleDateTime saturday;
  // The header row starts on the Sunday of today's week, so its initials run Sunday to Saturday.
  GetDateRange(&m_dtToday, &sunday, &saturday, 0, platform::FALSE);
  for (int r = 0; r < 7; ++r) {
    for (int c = 0; c < 7; ++c) {
      auto* cell = new CDayButton(this);
      // Each cell is 19 by 16 pixels: for column 0, row 0 the corners are (15, 21) and (33, 36).
      cell->Create(std::string(), 0, QRect(QPoint(15 + 19 * c, 21 + 16 * r), QPoint(34 + 19 * c - 1, 37 + 16 * r - 1)),
                   m_pClient, 0);
      cell->Setup(0, nullptr, 0, 0);
      if (r == 0) {
        COleDateTime day = sunday;
        AddDays(day, c);
        // The header cells show the weekday's first character and are disabled, so clicking them
        // reports no date.
        cell->m_strCaption = firstCharacter(FormatDate(day, kWeekdayName));
        cell->m_nState = 3;
        cell->setEnabled(false);
      }
      // The last row is underlined as well.
      if (r == 6) cell->m_bBottomLine = true;
      m_cells[static_cast<size_t>(r)][static_cast<size_t>(c)] = cell;
    }
  }
  SetDate(m_dtToday);

  // The last cell's right edge + 23 and bottom edge + 34.
  resize(34 + 19 * 6 + 23, 37 + 16 * 6 + 34);
  // The client is inset by the 3-pixel frame on each side, 165 by 161.
  m_pClient->setGeometry(kFrame, kFrame, width() - 2 * kFrame, height() - 2 * kFrame);

  struct ButtonSpec {
    CMenuButton* button;
    platform::UINT id;
    std::string caption;
    QRect rect;  // from the top-left to just outside the bottom-right corner
    bool navigation;
  } buttons[] = {
      {&m_btnPrevious, kPrevious, "<  ", QRect(QPoint(0, 0), QPoint(25, 20)), true},
      {&m_btnTitle, kTitle, FormatDate(m_dtToday, kMonthAbbrev) + " " + FormatDate(m_dtToday, kYearTwoDigits),
       QRect(QPoint(26, 0), QPoint(142, 20)), true},
      {&m_btnNext, kNext, " >", QRect(QPoint(143, 0), QPoint(164, 20)), true},
      {&m_btnToday, kToday, "Today", QRect(QPoint(55, 137), QPoint(115, 158)), false},
  };
  for (ButtonSpec& spec : buttons) {
    spec.button->setParent(m_pClient);
    spec.button->setObjectName(QStringLiteral("c%1").arg(spec.id));
    spec.button->setGeometry(spec.rect);
    spec.button->SetCaption(spec.caption);
    if (spec.navigation) {
      // The three top buttons are navy with white text; Today keeps its own colours.
      spec.button->m_crFace = RGB(0, 0, 128);
      spec.button->m_crText = RGB(255, 255, 255);
      spec.button->m_crNormalText = RGB(255, 255, 255);
    }
    spec.button->Setup(spec.id, m_pClient, 0, 0, spec.navigation ? 8 : 0);
  }
  // From here on SetDate also writes the month into the title.
  m_bButtonsMade = true;
  raise();
  // Open from here on: a loss of focus can close it, and a second Create is refused.
  m_bOpen = platform::TRUE;

  // The tips come from program strings 3003 to 3005, with English texts when the program has none.
  m_btnPrevious.setToolTip(QString::fromStdString(tipText(3003, "Previous month")));
  m_btnNext.setToolTip(QString::fromStdString(tipText(3004, "Next month")));
  m_btnTitle.setToolTip(QString::fromStdString(tipText(3005, "Press to select another month")));
  return platform::TRUE;
}

void CDatePickerWnd::SetMonthInfo(const COleDateTime& date) {
  MonthInfo info;
  info.month = date.GetMonth();
  info.year = date.GetYear();
  COleDateTime first;
  first.SetDate(info.year, info.month, 1);
  info.firstWeekday = first.GetDayOfWeek();
  // The Gregorian rule: 2000 is a leap year, 1900 is not.
  info.leapYear = (info.year % 4 == 0 && info.year % 100 != 0) || info.year % 400 == 0;
  switch (info.month) {
    case 2: info.days = info.leapYear ? 29 : 28; break;
    case 4:
    case 6:
    case 9:
    case 11: info.days = 30; break;
    default: info.days = 31; break;
  }
  // The day is clamped to the month's length: 31 January moved to February gives 28 or 29.
  info.shownDay = std::min(date.GetDay(), info.days);
  m_monthInfo = info;
}

void CDatePickerWnd::SetDate(const COleDateTime& date) {
  // The previous month's length is needed to number the pale days before the first of the month.
  COleDateTime previous = dayOnly(date);
  AddMonths(previous, -1);
  SetMonthInfo(previous);
  const int previousDays = m_monthInfo.days;
  SetMonthInfo(date);
  const int first = m_monthInfo.firstWeekday;
  const int days = m_monthInfo.days;
  // GetDayOfWeek gives 1 for Sunday. For a month starting on a Wednesday (first = 4) after a
  // 30-day month, cells 0 to 2 show 28 to 30 (30 - 4 + 2 + e), cell 3 is day 1, and with 31 days
  // cells 34 onward restart at 1.
  for (int e = 0; e < 42; ++e) {
    CDayButton* cell = m_cells[static_cast<size_t>(1 + e / 7)][static_cast<size_t>(e % 7)];
    if (!cell) continue;
    cell->m_nState = 0;
    if (e < first - 1) {
      cell->m_strCaption = std::to_string(previousDays - first + 2 + e);
      cell->m_nState = 2;
      cell->setEnabled(false);
    } else if (e >= days + first - 1) {
      cell->m_strCaption = std::to_string(e - (days + first - 1) + 1);
      cell->m_nState = 2;
      cell->setEnabled(false);
    } else {
      const int day = e - first + 2;
      cell->m_strCaption = std::to_string(day);
      cell->m_date.SetDate(m_monthInfo.year, m_monthInfo.month, day);
      cell->setEnabled(true);
      // Only today's cell in today's own month is circled.
      if (day == m_dtToday.GetDay() && m_monthInfo.month == m_dtToday.GetMonth() &&
          m_monthInfo.year == m_dtToday.GetYear()) {
        cell->m_nState = 1;
      }
    }
  }
  // The title shows the full month name and four-digit year, where Create first wrote the short
  // month and two-digit year.
  if (m_bButtonsMade) m_btnTitle.SetCaption(FormatDate(date, kMonthName) + " " + FormatDate(date, kYear));
  RedrawNow(this);
}

void CDatePickerWnd::onCommand(platform::UINT id) {
  switch (id) {
    case kPrevious:
    case kNext:
      AddMonths(m_dtShown, id == kPrevious ? -1 : 1);
      SetDate(m_dtShown);
      break;
    case kTitle: showMonthMenu(); break;
    case kToday:
      // Nothing is redrawn when the shown day already is today.
      if (!IsSameDay(m_dtShown, m_dtToday)) {
        m_dtShown = m_dtToday;
        SetDate(m_dtShown);
      }
      break;
    default: break;
  }
}

void CDatePickerWnd::showMonthMenu() {
  QMenu menu(this);
  for (platform::UINT id = kFirstMonthChoice; id <= kLastMonthChoice; ++id) {
    COleDateTime month = m_dtShown;
    // Entries run from six months before the shown month to six after.
    AddMonths(month, static_cast<int>(id) - static_cast<int>(kShownMonthChoice));
    QAction* action = menu.addAction(QString::fromStdString(FormatDate(month, kMonthName) + " " + FormatDate(month, kYear)));
    action->setData(id);
  }
  // Its top edge at the title's top, centred on the title.
  const QPoint top = m_btnTitle.mapToGlobal(QPoint(m_btnTitle.width() / 2, 0));
  // The menu's top edge is at the title's top, its middle under the title's middle.
  QAction* chosen = menu.exec(QPoint(top.x() - menu.sizeHint().width() / 2, top.y()));
  if (!chosen) return;
  const int moved = static_cast<int>(chosen->data().toUInt()) - static_cast<int>(kShownMonthChoice);
  // Choosing the shown month changes nothing.
  if (moved == 0) return;
  AddMonths(m_dtShown, moved);
  SetDate(m_dtShown);
}

void CDatePickerWnd::OnDayClicked(const COleDateTime* date) {
  // A null date (Escape, Enter or focus loss) keeps the shown date; either way the calendar
  // closes.
  if (date) m_dtShown = *date;
  m_bOpen = platform::FALSE;
  destroyWindow();
}

// Closing the window: the cells go, and the owner hears of it once.
void CDatePickerWnd::destroyWindow() {
  // A calendar already hidden with its cells gone does nothing, so the owner hears of the closing
  // once.
  if (!isVisible() && !m_cells[0][0]) return;
  hide();
  for (auto& row : m_cells) {
    for (CDayButton*& cell : row) {
      // A cell may be closing the calendar from its own click.
      if (cell) cell->deleteLater();
      cell = nullptr;
    }
  }
  m_bOpen = platform::FALSE;
  // The owner's own handle when it has one, else the nearest ancestor's; 0 without an owner.
  const platform::HWND owner = m_pOwner ? (platform::WidgetHwnd(m_pOwner) ? platform::WidgetHwnd(m_pOwner)
                                                                          : OwnerHwnd(m_pOwner))
                                        : 0;
  platform::SendMessage(owner, platform::WM_COMMAND, m_nCommandId, 0);
}

void CDatePickerWnd::checkFocus() {
  if (!m_bOpen) return;
  QWidget* now = QApplication::focusWidget();
  // Another program has the focus, or a menu of the calendar: it stays.
  if (!now || QApplication::activePopupWidget()) return;
  if (now == this || isAncestorOf(now)) return;
  OnDayClicked(nullptr);
}

void CDatePickerWnd::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    m_bOpen = platform::FALSE;  // the focus going back is no loss of focus to act on
    if (m_pOwner) {
      m_pOwner->activateWindow();
      m_pOwner->setFocus();
    }
    // Closes without choosing a day.
    OnDayClicked(nullptr);
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void CDatePickerWnd::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Taking the focus on showing means a later loss of it can close the calendar.
  activateWindow();
  setFocus();
}

void CDatePickerWnd::paintEvent(QPaintEvent*) {
  // The window's border and its sunken edge.
  QPainter dc(this);
  const QRect client = rect();
  // A black border, then the 2-pixel sunken edge of kFrame: shadow and dark shadow along the top
  // and left, highlight and light along the bottom and right.
  dc.setPen(QPen(Qt::black, 1));
  dc.drawRect(client.adjusted(0, 0, -1, -1));
  dc.setPen(ColorFromRef(GetSysColor(COLOR_BTNSHADOW)));
  dc.drawLine(1, 1, client.width() - 2, 1);
  dc.drawLine(1, 1, 1, client.height() - 2);
  dc.setPen(ColorFromRef(GetSysColor(COLOR_3DDKSHADOW)));
  dc.drawLine(2, 2, client.width() - 3, 2);
  dc.drawLine(2, 2, 2, client.height() - 3);
  dc.setPen(ColorFromRef(GetSysColor(COLOR_BTNHIGHLIGHT)));
  dc.drawLine(1, client.height() - 2, client.width() - 2, client.height() - 2);
  dc.drawLine(client.width() - 2, 1, client.width() - 2, client.height() - 2);
  dc.setPen(ColorFromRef(GetSysColor(COLOR_3DLIGHT)));
  dc.drawLine(2, client.height() - 3, client.width() - 3, client.height() - 3);
  dc.drawLine(client.width() - 3, 2, client.width() - 3, client.height() - 3);
}
