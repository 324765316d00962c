/*
 * Builds the two bars above a calendar view. The header bar lays its buttons out from the right
 * edge: forward, back, today, the optional weekday letters and then the date title filling the
 * rest; a weekday tap posts WM_CLIENT_GOTO_WEEKDAY with 1 to 7 to the frame, and every other tap
 * posts a WM_COMMAND. The folder bar holds a folder button that opens a folder tree pop-up and a
 * filter button whose command goes to the frame. The pop-up reports back through the folder bar's
 * own window, and a chosen folder is passed on to the frame by its key. Both Create methods place
 * buttons from the widget's current size, so they need it to be sized first.
 */
#include "pdaclient/calendar_bars.h"

#include <QFontMetrics>
#include <QPainter>

#include "mailboxdb/folder_record.h"
#include "pdaclient/calendar_ids.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/image_button.h"
#include "pdaclient/main_frame.h"
#include "pdafoundation/date_functions.h"
#include "pdafoundation/message_box.h"
#include "platform/syscolors.h"

#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/user_store.h"
#include "pdaclient/folder_tree_popup.h"

namespace {

// The buttons of both bars: owner-drawn, no frame style of their own.
constexpr platform::DWORD kButtonStyle = 8;
// The folder button's caption.
constexpr char16_t kCalendarCaption[] = u"Calendar ";
// The text whose width keeps a gap free between the folder and the filter
// buttons (where the message list's folder bar has its sort button).
constexpr char16_t kSortText[] = u"Sort";
// The folder tree's place: 50 pixels short of the bar's right edge, down to
// 178 pixels below its top.
[[maybe_unused]] constexpr int kPopupRightInset = 50;
[[maybe_unused]] constexpr int kPopupBottom = 178;

QColor colour(platform::COLORREF c) { return platform::ColorFromColorRef(c); }

}  // namespace

// The date stays invalid until Create or SetDate.
CCalendarHeaderBar::CCalendarHeaderBar(CMainFrame* frame, QWidget* parent)
    : QFrame(parent),
      m_pFrame(frame),
      m_crButtonText(platform::GetSysColor(platform::COLOR_BTNTEXT)),
      m_crButtonFace(platform::GetSysColor(platform::COLOR_BTNFACE)),
      m_crHighlightText(platform::GetSysColor(platform::COLOR_HIGHLIGHTTEXT)),
      m_crHighlight(platform::GetSysColor(platform::COLOR_HIGHLIGHT)) {
  // A bordered child on the button-face colour.
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, colour(m_crButtonFace));
  palette.setColor(QPalette::WindowText, colour(0x000000));
  setPalette(palette);
  setAutoFillBackground(true);
  m_dtDate.SetStatus(platform::COleDateTime::invalid);
}

CCalendarHeaderBar::~CCalendarHeaderBar() = default;

std::u16string CCalendarHeaderBar::FormatTitle(const platform::COleDateTime& date) const {
  // m_bTitleStyle chooses which of the two date formats is passed to PdaFormatDate.
  return PdaFormatDate(date, m_bTitleStyle ? 32 : 11);
}

// Example with a content width of 240: forward runs from 226 to 236, back from 214 to 224 and
// today from 192 to 210, and the weekday buttons then continue leftwards from 192.
void CCalendarHeaderBar::Create(const platform::COleDateTime& date) {
  SetDate(date);
  const QRect client = contentsRect();
  const int right = client.width();
  const int height = client.height();
  const QFont& bold = m_pFrame->GetPalette().font12Bold;
  // Takes left, top, right and bottom inside the contents rect and turns them into a width and a
  // height.
  auto place = [this, client](CImageButton* button, int left, int top, int r, int bottom) {
    button->setGeometry(client.left() + left, client.top() + top, r - left, bottom - top);
  };
  auto makeButton = [this](platform::UINT id, platform::UINT image, platform::WORD layout) {
    auto* button = new CImageButton;
    button->SetButton(id, this, image, layout, kButtonStyle);
    // A tap moves the date; the focus stays with the view's content.
    button->setFocusPolicy(Qt::NoFocus);
    QObject::connect(button, &QAbstractButton::clicked, this, [this, id] { onButton(id); });
    return button;
  };
  m_pForward = makeButton(ID_CAL_FORWARD, IDB_CAL_FORWARD, IMAGE_BUTTON_CENTRE);
  place(m_pForward, right - 14, 0, right - 4, height);
  m_pBack = makeButton(ID_CAL_BACK, IDB_CAL_BACK, IMAGE_BUTTON_CENTRE);
  place(m_pBack, right - 26, 0, right - 16, height);
  m_pToday = makeButton(ID_CAL_TODAY, IDB_CAL_TODAY, IMAGE_BUTTON_CENTRE);
  place(m_pToday, right - 48, 0, right - 30, height);
  int leftmost = right - 48;
  if (m_bWeekdayButtons) {
    // Saturday first, then to the left down to Sunday, each as wide as its
    // letter in the bold font.
    const std::u16string& initials = m_pFrame->GetWeekdayInitials();
    const QFontMetrics metrics(bold);
    // Each button is its letter's width plus 6: Saturday stops 6 pixels short of the today button,
    // and each earlier day ends where the next one begins. With letters 8 pixels wide and leftmost
    // at 192, Saturday spans 172 to 186 and Friday 158 to 172.
    for (int day = 6; day >= 0; --day) {
      // A weekday with no initial gets '?'.
      const std::u16string caption(1, day < static_cast<int>(initials.size()) ? initials[day] : u'?');
      const int width = metrics.horizontalAdvance(QString::fromStdU16String(caption));
      // Ids run from ID_CAL_WEEKDAY_FIRST for Sunday to +6 for Saturday, and m_weekdays uses the
      // same order.
      auto* button = makeButton(ID_CAL_WEEKDAY_FIRST + static_cast<platform::UINT>(day), 0, IMAGE_BUTTON_TEXT_LEFT);
      button->SetCaption(caption);
      button->SetFont(bold);
      button->m_crFace = m_crButtonFace;
      button->m_crActive = m_crButtonText;
      const int left = day == 6 ? leftmost - width - 12 : leftmost - width - 6;
      place(button, left, 0, day == 6 ? leftmost - 6 : leftmost, height - 2);
      leftmost = left;
      m_weekdays[static_cast<size_t>(day)] = button;
    }
  }
  // Highlights the date's weekday once the buttons exist.
  UpdateWeekdayButtons();
  m_pTitle = makeButton(ID_CAL_DATE_BUTTON, 0, IMAGE_BUTTON_TEXT_LEFT);
  m_pTitle->SetCaption(FormatTitle(m_dtDate));
  m_pTitle->SetFont(bold);
  m_pTitle->m_crFace = m_crButtonFace;
  m_pTitle->m_crActive = m_crButtonText;
  // The title takes the width left over, up to one pixel before the leftmost button.
  place(m_pTitle, 0, 0, leftmost - 1, height - 4);
}

void CCalendarHeaderBar::SetDate(const platform::COleDateTime& date) {
  // Only the date part is kept; no button is redrawn here.
  PdaCopyDateTimePart(m_dtDate, date, PDA_COPY_DATE);
}

void CCalendarHeaderBar::SetTitle(const std::u16string& text) {
  if (!m_pTitle) return;
  m_pTitle->SetCaption(text);
  m_pTitle->update();
}

std::u16string CCalendarHeaderBar::GetTitle() const { return m_pTitle ? m_pTitle->GetCaption() : std::u16string(); }

void CCalendarHeaderBar::paintWeekday(int weekday, bool bCurrent) {
  // Weekday 1 to 7 maps to slots 0 to 6.
  CImageButton* button = m_weekdays[static_cast<size_t>(weekday - 1)];
  if (!button) return;
  button->m_crFace = bCurrent ? m_crHighlight : m_crButtonFace;
  button->m_crActive = bCurrent ? m_crHighlightText : m_crButtonText;
  button->update();
}

// The previous weekday loses its highlight before the new one gets it; an invalid date leaves the
// current weekday at 0 and nothing highlighted.
void CCalendarHeaderBar::UpdateWeekdayButtons() {
  if (!m_bWeekdayButtons || !m_weekdays[0]) return;
  if (m_nCurrentWeekday >= 1 && m_nCurrentWeekday <= 7) paintWeekday(m_nCurrentWeekday, false);
  m_nCurrentWeekday = m_dtDate.GetStatus() == platform::COleDateTime::valid ? m_dtDate.GetDayOfWeek() : 0;
  if (m_nCurrentWeekday < 1 || m_nCurrentWeekday > 7) return;
  paintWeekday(m_nCurrentWeekday, true);
}

CImageButton* CCalendarHeaderBar::GetButton(platform::UINT id) const {
  switch (id) {
    case ID_CAL_DATE_BUTTON: return m_pTitle;
    case ID_CAL_TODAY: return m_pToday;
    case ID_CAL_BACK: return m_pBack;
    case ID_CAL_FORWARD: return m_pForward;
    default:
      if (id >= ID_CAL_WEEKDAY_FIRST && id <= ID_CAL_WEEKDAY_LAST) return m_weekdays[id - ID_CAL_WEEKDAY_FIRST];
      return nullptr;
  }
}

void CCalendarHeaderBar::onButton(platform::UINT id) {
  const platform::HWND frame = m_pFrame->GetSafeHwnd();
  if (id >= ID_CAL_WEEKDAY_FIRST && id <= ID_CAL_WEEKDAY_LAST) {
    // Sends 1 for Sunday to 7 for Saturday, the range CBaseView's WM_CLIENT_GOTO_WEEKDAY accepts.
    platform::PostMessage(frame, WM_CLIENT_GOTO_WEEKDAY, id - ID_CAL_WEEKDAY_FIRST + 1, 0);
  } else {
    platform::PostMessage(frame, platform::WM_COMMAND, id, 0);
  }
}

// The bar's window: the folder tree's messages reach the bar through it.
class CCalendarFolderBar::BarWindow : public platform::Window {
 public:
  // Passes every message to the bar's WindowProc through a plain pointer; the bar owns it.
  explicit BarWindow(CCalendarFolderBar* bar) : m_bar(bar) {}
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override {
    return m_bar->WindowProc(message, wParam, lParam);
  }

 private:
  CCalendarFolderBar* m_bar;
};

CCalendarFolderBar::CCalendarFolderBar(CMainFrame* frame, QWidget* parent)
    : QWidget(parent), m_pFrame(frame), m_pWindow(std::make_unique<BarWindow>(this)) {}

// An open pop-up is closed and deleted with the bar.
CCalendarFolderBar::~CCalendarFolderBar() { closeFolderTree(); }

platform::HWND CCalendarFolderBar::GetSafeHwnd() const { return m_pWindow->GetSafeHwnd(); }

bool CCalendarFolderBar::Create() {
  // Without the folder or filter images, Create fails; the result for the sort images is not
  // checked.
  if (!m_folderImages.Create(IDB_FOLDER_ICONS, 16, CLIENT_TRANSPARENT) ||
      !m_filterImages.Create(IDB_FILTER_ICONS, 18, CLIENT_TRANSPARENT)) {
    return false;
  }
  m_sortImages.Create(IDB_SORT_IMAGES, 16, CLIENT_TRANSPARENT);
  const int right = width();
  const int height = this->height();
  auto makeButton = [this](platform::UINT id) {
    auto* button = new CImageButton;
    button->setFocusPolicy(Qt::NoFocus);
    QObject::connect(button, &QAbstractButton::clicked, this, [this, id] { onButton(id); });
    return button;
  };
  m_pFilterButton = makeButton(ID_VIEW_FILTER_BAR);
  m_pFilterButton->SetImageList(&m_filterImages);
  m_pFilterButton->m_crFace = CLIENT_HEADER_BACKGROUND;
  m_pFilterButton->SetButton(ID_VIEW_FILTER_BAR, this, static_cast<platform::UINT>(m_nFilterIcon),
                             IMAGE_BUTTON_CENTRE, kButtonStyle);
  m_pFilterButton->setGeometry(right - 23, 0, 18, height);
  // The folder button ends where the gap before the filter button begins.
  const int gap = QFontMetrics(m_pFrame->GetPalette().font11).horizontalAdvance(QString::fromStdU16String(kSortText));
  // The gap is the width of "Sort" plus 46 pixels: with a width of 240 and a gap of 22, gapLeft is
  // 240 - 5 - 22 - 41 = 172, and the folder button gets 171 pixels.
  const int gapLeft = right - 5 - gap - 41;
  m_pFolderButton = makeButton(ID_FOLDER_POPUP);
  m_pFolderButton->SetImageList(&m_folderImages);
  m_pFolderButton->SetCaption(kCalendarCaption);
  m_pFolderButton->m_crFace = CLIENT_HEADER_BACKGROUND;
  m_pFolderButton->m_crActive = CLIENT_HEADER_TEXT;
  m_pFolderButton->m_bDropDownMark = true;
  m_pFolderButton->SetButton(ID_FOLDER_POPUP, this, FOLDER_ICON_CALENDAR, IMAGE_BUTTON_LEFT, kButtonStyle);
  m_pFolderButton->setGeometry(0, 0, gapLeft - 1, height);
  return true;
}

void CCalendarFolderBar::SetFiltered(int n) {
  // The icon is kept even before Create, which uses it for the filter button.
  m_nFilterIcon = n;
  if (!m_pFilterButton) return;
  m_pFilterButton->SetIcon(n);
  m_pFilterButton->update();
}

CImageButton* CCalendarFolderBar::GetButton(platform::UINT id) const {
  if (id == ID_FOLDER_POPUP) return m_pFolderButton;
  if (id == ID_VIEW_FILTER_BAR) return m_pFilterButton;
  return nullptr;
}

void CCalendarFolderBar::onButton(platform::UINT id) {
  switch (id) {
    case ID_FOLDER_POPUP:
      openFolderTree();
      break;
    case ID_VIEW_FILTER_BAR:
    case ID_IDENTITIES_BAR:
      // Both ids go to the frame as WM_COMMAND.
      platform::PostMessage(m_pFrame->GetSafeHwnd(), platform::WM_COMMAND, id, 0);
      break;
    default:
      break;
  }
}

void CCalendarFolderBar::openFolderTree() {
  // Any open tree is closed first, so only one is ever open.
  closeFolderTree();
  CClientApp* app = GetClientApp();
  CUserStore* store = app && app->GetDatabase() ? app->GetDatabase()->GetUserStore() : nullptr;
  CFolderRecord* root = store ? store->GetFolderTree() : nullptr;
  QWidget* area = m_pFrame->GetWindow()->WorkArea();
  if (!root || !area) return;
  // Over the bar, from its left edge to 50 pixels short of its right.
  const QPoint corner = mapTo(area, QPoint(0, 0));
  // Example: a bar at (0, 40) in the work area with a width of 240 gives a rectangle from (0, 38)
  // to (189, 218).
  const QRect rect(QPoint(corner.x(), corner.y() - 2),
                   QPoint(corner.x() + width() - 1 - kPopupRightInset, corner.y() + kPopupBottom));
  auto popup = std::make_unique<CFolderTreePopup>();
  popup->SetOwnerBar(GetSafeHwnd());
  if (!popup->Create(rect, area, ID_FOLDER_TREE)) return;
  popup->FillTree(root);
  // The bar takes the pop-up only once Create succeeds; otherwise the unique_ptr deletes it.
  m_pPopup = popup.release();
}

void CCalendarFolderBar::closeFolderTree() {
  if (!m_pPopup) return;
  m_pPopup->Close();
  delete m_pPopup;
  m_pPopup = nullptr;
}

void CCalendarFolderBar::onFolderTreeClosed() {
  // The pop-up closed itself (it lost the focus). A report that arrives
  // after the bar closed it and opened a new one leaves the new one open.
  if (m_pPopup && !m_pPopup->isVisible()) closeFolderTree();
}

platform::LRESULT CCalendarFolderBar::WindowProc(platform::UINT message, platform::WPARAM wParam,
                                                 platform::LPARAM lParam) {
  switch (message) {
    case WM_CLIENT_TREE_CLOSED:
      onFolderTreeClosed();
      return 0;
    case WM_CLIENT_SELECT_FOLDER: {
      // lParam: the folder record chosen in the tree.
      const auto* folder = reinterpret_cast<const CFolderRecord*>(lParam);
      if (!folder) return 0;
      closeFolderTree();
      PdaPumpMessages(0);
      platform::PostMessage(m_pFrame->GetSafeHwnd(), WM_CLIENT_SELECT_FOLDER, wParam,
                            reinterpret_cast<platform::LPARAM>(&folder->m_strKey));
      PdaPumpMessages(0);
      return 0;
    }
    default:
      return 0;
  }
}

void CCalendarFolderBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), colour(CLIENT_HEADER_BACKGROUND));
}
