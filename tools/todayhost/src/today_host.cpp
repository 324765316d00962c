/*
 * Shows the handheld's Today screen: it reads the registered custom items from the registry, loads
 * each one's library and asks it to create its item window, then stacks those windows below a
 * fixed strip and date line. A two-second timer asks every item whether it wants to be laid out
 * again, and each layout ends with the after-layout callback. Messages to the screen's window
 * arrive through OnMessage, which answers the items' colour and watermark requests and schedules a
 * full reload on the refresh notice. The gradient background is painted once, cached, and shared
 * by the screen's own painting and by the items' watermarks.
 */
#include "today_host.h"

#include <QDate>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>

#include <algorithm>

#include "pdafoundation/registry_functions.h"
#include "platform/datetime.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/syscolors.h"
#include "platform/text.h"
#include "platform/widget_window.h"
#include "platform/window_picture.h"

namespace {

constexpr platform::DWORD kCustomItemType = 4;
// A key name of the Today registry is at most this long (the originals'
// limit for key names).
constexpr platform::DWORD kMaxKeyName = 255;
// More items than this are not loaded (the screen holds far fewer).
constexpr platform::DWORD kMaxItems = 64;

// The Today colours: text, and the highlight with its text.
constexpr platform::COLORREF kTextColor = platform::RGB(0, 0, 0);
constexpr platform::COLORREF kHighlightColor = platform::RGB(49, 106, 197);
constexpr platform::COLORREF kHighlightedTextColor = platform::RGB(255, 255, 255);

// Drops one trailing backslash so that appending "\\" and a sub-key name gives a single separator:
// "...\\Items\\" becomes "...\\Items\\Name".
std::u16string itemsKey() {
  std::u16string key = kTodayItemsKey;
  if (!key.empty() && key.back() == u'\\') key.pop_back();
  return key;
}

// The registered items, in their order ("Order", then the key order).
std::vector<std::unique_ptr<platform::TODAYLISTITEM>> readRegistrations() {
  std::vector<std::unique_ptr<platform::TODAYLISTITEM>> items;
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, itemsKey(), 0, platform::KEY_READ, &key) != 0) {
    return items;
  }
  // The limit counts only accepted items, so skipped sub-keys do not use it up; the loop otherwise
  // ends at the first index the enumeration cannot return.
  for (platform::DWORD index = 0; items.size() < kMaxItems; ++index) {
    char16_t name[kMaxKeyName + 1] = {};
    platform::DWORD length = kMaxKeyName + 1;
    if (platform::RegEnumKeyEx(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != 0) break;
    // The length is clamped so a reported length beyond the buffer never reads past the name's 255
    // characters.
    const std::u16string itemKey = itemsKey() + u"\\" + std::u16string(name, std::min(length, kMaxKeyName));
    auto item = std::make_unique<platform::TODAYLISTITEM>();
    item->szName = std::u16string(name, std::min(length, kMaxKeyName));
    platform::DWORD value = 0;
    // A missing value leaves the record's field as it was, so an item without "Enabled" or "DLL"
    // is dropped by the test below.
    if (platform::RegGetDword(platform::HKEY_LOCAL_MACHINE, itemKey, u"Type", value) == 0) item->type = value;
    if (platform::RegGetDword(platform::HKEY_LOCAL_MACHINE, itemKey, u"Enabled", value) == 0) item->fEnabled = value != 0;
    if (platform::RegGetDword(platform::HKEY_LOCAL_MACHINE, itemKey, u"Order", value) == 0) item->order = value;
    if (platform::RegGetDword(platform::HKEY_LOCAL_MACHINE, itemKey, u"Options", value) == 0) item->grfFlags = value;
    platform::RegGetString(platform::HKEY_LOCAL_MACHINE, itemKey, u"DLL", item->szDLLPath);
    if (item->type == kCustomItemType && item->fEnabled && !item->szDLLPath.empty()) items.push_back(std::move(item));
  }
  platform::RegCloseKey(key);
  // A stable sort keeps items with the same "Order" in the sequence the registry listed them.
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
  return items;
}

}  // namespace

CTodayHost::CTodayHost(QWidget* parent) : QWidget(parent) {
  setFixedSize(kWidth, kHeight);
  setWindowTitle(QStringLiteral("Desktop"));
  // Messages sent to this window's handle are passed to OnMessage, which is how items reach the
  // screen.
  m_pWindow = new platform::WidgetWindow(this, "DesktopExplorerWindow",
                                         [this](platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
                                           return OnMessage(m, w, l);
                                         });
  m_queryTimer.setInterval(kQueryPeriodMs);
  connect(&m_queryTimer, &QTimer::timeout, this, [this] { QueryItems(false); });
}

CTodayHost::~CTodayHost() { UnloadItems(); }

platform::HWND CTodayHost::GetSafeHwnd() const { return m_pWindow->GetSafeHwnd(); }

// Unloads first, then counts the load even when no item loads, so a watcher can see that a reload
// happened.
void CTodayHost::LoadItems() {
  UnloadItems();
  ++m_nLoads;
  for (std::unique_ptr<platform::TODAYLISTITEM>& item : readRegistrations()) {
    item->hinstDLL = platform::LoadLibrary(item->szDLLPath);
    if (!item->hinstDLL) continue;
    auto initialize = reinterpret_cast<platform::PFNCUSTOMINITIALIZEITEM>(
        platform::GetProcAddressOrdinal(item->hinstDLL, platform::TODAY_ORDINAL_INITIALIZE));
    item->hwndCustom = initialize ? initialize(item.get(), GetSafeHwnd()) : 0;
    // An item whose library lacks the entry point, or whose entry point returns no window, is
    // freed and left out.
    if (!item->hwndCustom) {
      platform::FreeLibrary(item->hinstDLL);
      continue;
    }
    platform::SendMessage(item->hwndCustom, platform::WM_TODAYCUSTOM_CLEARCACHE, 0, 0);
    m_items.push_back(std::move(item));
  }
  // The forced query always lays out once, so the after-layout callback runs after every load.
  QueryItems(true);
  m_queryTimer.start();
}

void CTodayHost::UnloadItems() {
  m_queryTimer.stop();
  for (std::unique_ptr<platform::TODAYLISTITEM>& item : m_items) {
    // The library's end routine destroys its item; a window that is left
    // goes with the screen's.
    const platform::HWND hwnd = item->hwndCustom;
    platform::FreeLibrary(item->hinstDLL);
    // Deletes only a window that still exists after its library is freed.
    if (QWidget* widget = platform::HwndWidget(hwnd)) delete widget;
  }
  m_items.clear();
}

void CTodayHost::ReloadItems() {
  // Clearing the flag before loading lets a notice that arrives during the load schedule one more
  // reload.
  m_bReloadPending = false;
  LoadItems();
}

void CTodayHost::QueryItems(bool bForce) {
  bool changed = bForce;
  for (std::unique_ptr<platform::TODAYLISTITEM>& item : m_items) {
    const int before = item->cyp;
    // The record is passed so the item can change its own height; a nonzero answer or a changed
    // height both count as a change.
    if (platform::SendMessage(item->hwndCustom, platform::WM_TODAYCUSTOM_QUERYREFRESHCACHE,
                              reinterpret_cast<platform::WPARAM>(item.get()), 0)) {
      changed = true;
    }
    if (item->cyp != before) changed = true;
  }
  if (changed) LayoutItems();
}

void CTodayHost::LayoutItems() {
  // The first item starts at 26 + 24 + 4 = 54; three items of height 20 are placed at 54, 74 and
  // 94.
  int top = kStripHeight + kDateHeight + kItemsGap;
  for (const std::unique_ptr<platform::TODAYLISTITEM>& item : m_items) {
    QWidget* widget = platform::HwndWidget(item->hwndCustom);
    // An item without a widget is skipped and takes no vertical space.
    if (!widget) continue;
    // Heights are kept between 0 and the screen height, so a negative height cannot move later
    // items upward.
    const int height = std::clamp(item->cyp, 0, kHeight);
    widget->setGeometry(0, top, kWidth, height);
    widget->update();
    top += height;
  }
  update();
  if (m_afterLayout) m_afterLayout();
}

platform::LRESULT CTodayHost::OnMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
  switch (message) {
    case platform::WM_WININICHANGE:
      // The items are reloaded from the event loop, never from inside a
      // call of an item that is about to be freed.
      if (wParam == platform::TODAY_REFRESH_NOTICE && !m_bReloadPending) {
        m_bReloadPending = true;
        QTimer::singleShot(0, this, [this] { ReloadItems(); });
      }
      return 0;
    case platform::TODAYM_GETCOLOR:
      switch (wParam) {
        case platform::TODAYCOLOR_HIGHLIGHT:
          return kHighlightColor;
        case platform::TODAYCOLOR_HIGHLIGHTEDTEXT:
          return kHighlightedTextColor;
        // Any colour index other than the two highlight ones gets the text colour.
        default:
          return kTextColor;
      }
    case platform::TODAYM_DRAWWATERMARK:
      if (lParam) DrawWatermark(*reinterpret_cast<const platform::TODAYDRAWWATERMARKINFO*>(lParam));
      // The request is acknowledged even when no drawing information was sent.
      return 1;
    default:
      return 0;
  }
}

const QPixmap& CTodayHost::Background() {
  // Painted only once; later calls return the cached picture.
  if (m_background.isNull()) {
    m_background = QPixmap(kWidth, kHeight);
    QPainter painter(&m_background);
    QLinearGradient gradient(0, 0, 0, kHeight);
    gradient.setColorAt(0, QColor(236, 242, 250));
    gradient.setColorAt(1, QColor(200, 216, 238));
    painter.fillRect(m_background.rect(), gradient);
    // The watermark: a faint disc in the lower right corner.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 90));
    painter.drawEllipse(QPoint(kWidth - 40, kHeight - 50), 70, 70);
  }
  return m_background;
}

void CTodayHost::DrawWatermark(const platform::TODAYDRAWWATERMARKINFO& info) {
  QWidget* widget = platform::HwndWidget(info.hwnd);
  if (!info.hdc || !widget) return;
  // The part of the screen's background that lies under the item's area.
  const QRect source = info.rc.translated(widget->mapTo(this, QPoint(0, 0)));
  info.hdc->drawPixmap(info.rc, Background(), source);
}

void CTodayHost::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, Background());
  // The strip: the screen's name on the handheld's blue.
  painter.fillRect(0, 0, kWidth, kStripHeight, QColor(0, 56, 140));
  painter.setPen(Qt::white);
  QFont strip = font();
  strip.setBold(true);
  painter.setFont(strip);
  painter.drawText(QRect(8, 0, kWidth - 16, kStripHeight), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Today"));
  // The date line: the handheld's date, by its own clock.
  platform::SYSTEMTIME today;
  platform::GetLocalTime(&today);
  QFont date = font();
  date.setBold(true);
  painter.setFont(date);
  painter.setPen(QColor(0, 40, 100));
  painter.drawText(QRect(8, kStripHeight, kWidth - 16, kDateHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   QLocale(QLocale::English, QLocale::UnitedStates).toString(QDate(today.wYear, today.wMonth, today.wDay), QLocale::LongFormat));
  painter.setPen(QColor(0, 56, 140, 120));
  // The separator is drawn on the date line's last row, y = 49.
  painter.drawLine(4, kStripHeight + kDateHeight - 1, kWidth - 5, kStripHeight + kDateHeight - 1);
}

std::string CTodayHost::Describe() const {
  std::string text;
  for (const std::unique_ptr<platform::TODAYLISTITEM>& item : m_items) {
    const QWidget* widget = platform::HwndWidget(item->hwndCustom);
    text += platform::Utf16ToUtf8(item->szName) + "\t" + std::to_string(item->order) + "\t" +
            std::to_string(item->cyp) + "\t" +
            (widget ? widget->accessibleName().replace(QLatin1Char('\n'), QLatin1Char('|')).toStdString() : "") +
            "\n";
  }
  return text;
}

bool CTodayHost::SaveScreen(const QString& path) { return platform::SaveWindowPicture(*this, path); }
