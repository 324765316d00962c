/*
 * Hosts a Today item as a Qt child widget behind an HWND and feeds every event into one message
 * switch. Create makes an ItemWidget and a WidgetWindow whose messages call WindowProc. The
 * widget's paint events become WM_ERASEBKGND followed by OnPaint, and left taps become
 * WM_LBUTTONDOWN and WM_LBUTTONUP, so shell messages and Qt events reach the same virtual
 * handlers. The destructor sends WM_DESTROY before it deletes the widget.
 */
#include "today_item_base.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/text.h"
#include "platform/widget_window.h"

namespace {

// The item's child widget: its painting and taps go to the item.
class ItemWidget : public QWidget {
 public:
  ItemWidget(CTodayItemBase* item, QWidget* parent) : QWidget(parent), m_item(item) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // the shell draws the background
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    m_item->PaintWidget(painter);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) m_item->WindowProc(WM_LBUTTONDOWN, 0, 0);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A release outside the widget is dropped, so pressing and dragging off the item is not a tap;
    // the press itself is always forwarded.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
      m_item->WindowProc(WM_LBUTTONUP, 0, 0);
    }
  }

 private:
  CTodayItemBase* m_item;
};

}  // namespace

CTodayItemBase::CTodayItemBase(std::u16string className, std::u16string windowName)
    : m_strClassName(std::move(className)), m_strWindowName(std::move(windowName)) {}

CTodayItemBase::~CTodayItemBase() {
  // m_pWidget is a QPointer, so if the parent has already destroyed the child it reads null, and
  // neither WM_DESTROY nor the delete happens. Because this runs in the base destructor,
  // WindowProc and OnDestroy resolve to this class's versions, not a derived item's.
  if (m_pWidget) {
    WindowProc(platform::WM_DESTROY, 0, 0);
    delete m_pWidget.data();
  }
}

bool CTodayItemBase::Create(platform::HWND parent) {
  QWidget* const parentWidget = platform::HwndWidget(parent);
  if (!parentWidget) return false;
  m_hwndParent = parent;
  auto* widget = new ItemWidget(this, parentWidget);
  widget->setObjectName(QString::fromStdU16String(m_strWindowName));
  // The widget's window: messages sent to its HWND come to WindowProc.
  auto* window = new platform::WidgetWindow(widget, platform::Utf16ToUtf8(m_strClassName),
                                            [this](platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
                                              return WindowProc(m, w, l);
                                            });
  m_pWidget = widget;
  // The handle is stored and m_bNeedsRefresh is set before WM_CREATE, so OnCreate and
  // OnAfterCreate can already use GetSafeHwnd, and the first refresh query after creation answers
  // TRUE.
  m_hwnd = window->GetSafeHwnd();
  // The widget starts 0 high, and the parent's width is read only here.
  widget->setGeometry(0, 0, parentWidget->width(), 0);
  m_bNeedsRefresh = true;
  WindowProc(platform::WM_CREATE, 0, 0);
  OnAfterCreate();
  return true;
}

void CTodayItemBase::PaintWidget(QPainter& painter) {
  // The painter's address travels in wParam and WindowProc casts it back, so any WM_ERASEBKGND
  // that reaches WindowProc must carry a QPainter pointer.
  WindowProc(WM_ERASEBKGND, reinterpret_cast<platform::WPARAM>(&painter), 0);
  OnPaint(painter);
}

void CTodayItemBase::DrawIcon(QPainter& painter) {
  if (!m_icon.isNull()) painter.drawPixmap(QRect(m_iconPosition, QSize(16, 16)), m_icon);
}

platform::LRESULT CTodayItemBase::OnEraseBkgnd(QPainter& painter) {
  // The shell draws its background (the watermark) under the item.
  platform::TODAYDRAWWATERMARKINFO info;
  info.hdc = &painter;
  info.rc = m_pWidget ? m_pWidget->rect() : QRect();
  info.hwnd = m_hwnd;
  platform::SendMessage(m_hwndParent, platform::TODAYM_DRAWWATERMARK, 0, reinterpret_cast<platform::LPARAM>(&info));
  // Returning 1 reports the background as erased.
  return 1;
}

platform::LRESULT CTodayItemBase::WindowProc(platform::UINT message, platform::WPARAM wParam,
                                             platform::LPARAM lParam) {
  switch (message) {
    case platform::WM_CREATE:
      OnCreate();
      return DefaultHandling(message, wParam, lParam);
    // On WM_DESTROY and WM_LBUTTONDOWN the default handling's result is discarded and 0 is
    // answered.
    case platform::WM_DESTROY:
      OnDestroy();
      DefaultHandling(message, wParam, lParam);
      return 0;
    case WM_ERASEBKGND:
      return OnEraseBkgnd(*reinterpret_cast<QPainter*>(wParam));
    case platform::WM_SETTINGCHANGE:
      return OnSettingChange();
    case WM_NOTIFY:
      return OnNotify();
    case WM_LBUTTONUP:
      return OnLButtonUp();
    case WM_LBUTTONDOWN:
      OnLButtonDown();
      DefaultHandling(message, wParam, lParam);
      return 0;
    case platform::WM_TIMER:
      return OnTimer(static_cast<platform::UINT_PTR>(wParam));
    case platform::WM_TODAYCUSTOM_CLEARCACHE:
      return OnClearCache();
    case platform::WM_TODAYCUSTOM_QUERYREFRESHCACHE:
      return OnQueryRefreshCache(reinterpret_cast<platform::TODAYLISTITEM*>(wParam));
    default:
      return DefaultHandling(message, wParam, lParam);
  }
}
