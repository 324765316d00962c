#pragma once
// CTodayItemBase: the window of a Today item, a child of the Today shell's
// window. It owns the child widget (whose HWND a WidgetWindow gives) and
// routes the window's messages to virtual handlers, as the item's window
// procedure does: the shell's messages arrive through WindowProc, the
// widget's own painting, erasing and taps are turned into the same calls.
//
// The window has a name ("pdaclient") but no title on screen: a child window
// is never in the window directory, so the client's own window is the only
// one found by that title.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "platform/messages.h"
#include "platform/today_shell.h"

class QPainter;

class CTodayItemBase {
 public:
  CTodayItemBase(std::u16string className, std::u16string windowName);
  virtual ~CTodayItemBase();
  CTodayItemBase(const CTodayItemBase&) = delete;
  CTodayItemBase& operator=(const CTodayItemBase&) = delete;

  // Every message of the window.
  virtual platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);

  // Makes the child window in the parent (a window of this process with a
  // widget) at (0, 0), as wide as the parent and 0 high, and calls OnCreate
  // and OnAfterCreate. False when the parent has no widget.
  bool Create(platform::HWND parent);
  platform::HWND GetSafeHwnd() const { return m_hwnd; }
  platform::HWND GetParentHwnd() const { return m_hwndParent; }
  QWidget* GetWidget() const { return m_pWidget.data(); }
  const std::u16string& GetClassName() const { return m_strClassName; }
  const std::u16string& GetWindowName() const { return m_strWindowName; }

  // The icon (16 x 16), drawn at its position when set.
  void SetIcon(const QPixmap& icon) { m_icon = icon; }

  // Called by the widget: painting (erase, then paint) and taps.
  void PaintWidget(QPainter& painter);

 protected:
  virtual void DrawIcon(QPainter& painter);
  virtual void OnAfterCreate() {}
  virtual platform::LRESULT OnCreate() { return 0; }
  virtual platform::LRESULT OnDestroy() { return 0; }
  virtual void OnPaint(QPainter& painter) = 0;
  virtual platform::LRESULT OnEraseBkgnd(QPainter& painter);
  virtual platform::LRESULT OnQueryRefreshCache(platform::TODAYLISTITEM* item) = 0;
  virtual platform::LRESULT OnClearCache() = 0;
  virtual platform::LRESULT OnLButtonUp() { return 0; }
  virtual platform::LRESULT OnLButtonDown() { return 0; }
  virtual platform::LRESULT OnSettingChange() { return 0; }
  virtual platform::LRESULT OnNotify() { return 0; }
  virtual platform::LRESULT OnTimer(platform::UINT_PTR) { return 0; }
  virtual platform::LRESULT DefaultHandling(platform::UINT, platform::WPARAM, platform::LPARAM) { return 0; }

  // The icon, drawn 16 x 16 at its position when set.
  QPixmap m_icon;
  QPoint m_iconPosition{2, 0};
  // Set when the window is made; the first refresh query clears it.
  bool m_bNeedsRefresh = false;

 private:
  std::u16string m_strClassName;
  std::u16string m_strWindowName;
  QPointer<QWidget> m_pWidget;
  platform::HWND m_hwnd = 0;
  platform::HWND m_hwndParent = 0;
};

// The messages of an item's window beyond platform/messages.h.
constexpr platform::UINT WM_PAINT = 0x000F;
constexpr platform::UINT WM_ERASEBKGND = 0x0014;
constexpr platform::UINT WM_NOTIFY = 0x004E;
constexpr platform::UINT WM_LBUTTONDOWN = 0x0201;
constexpr platform::UINT WM_LBUTTONUP = 0x0202;
