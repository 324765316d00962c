#pragma once
// CTodayHost: the handheld's Today screen. It reads the items registered
// under the Today items key (HKEY_LOCAL_MACHINE kTodayItemsKey: one sub-key
// per item with "Type", "Enabled", "Order", "Options" and "DLL"), loads each
// enabled custom item's library (type 4) in the order of "Order", calls its
// ordinal 240 with the item's record and this window, sends it the
// clear-cache message and sizes it from the record's height after the
// refresh query. It answers the items' colour and watermark requests, and
// reloads every item when the settings-change notice 0xF2 arrives. It is a
// top-level window titled "Desktop", so the handheld's programs reach it
// through the window directory.

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "platform/today_shell.h"

namespace platform {
class WidgetWindow;
}

class CTodayHost : public QWidget {
 public:
  // The screen, the strip on top and the date line below it.
  static constexpr int kWidth = 240;
  static constexpr int kHeight = 320;
  static constexpr int kStripHeight = 26;
  static constexpr int kDateHeight = 24;
  // Between the date line and the first item.
  static constexpr int kItemsGap = 4;
  // How often the items are asked whether they want to be laid out again.
  static constexpr int kQueryPeriodMs = 2000;

  explicit CTodayHost(QWidget* parent = nullptr);
  ~CTodayHost() override;

  // Loads the registered items; UnloadItems frees them (each library's end
  // routine destroys its item).
  void LoadItems();
  void UnloadItems();
  void ReloadItems();

  platform::HWND GetSafeHwnd() const;
  const std::vector<std::unique_ptr<platform::TODAYLISTITEM>>& GetItems() const { return m_items; }
  // How many times the items were loaded (for people watching a reload).
  int GetLoadCount() const { return m_nLoads; }
  // One line per loaded item: its name, order, height and the text it shows
  // (the item window's accessible name), separated by tabs.
  std::string Describe() const;
  // Writes a picture of the screen; false when it cannot be written.
  bool SaveScreen(const QString& path);
  // Called after every load and layout (the program writes its picture and
  // description there).
  void SetAfterLayout(std::function<void()> callback) { m_afterLayout = std::move(callback); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  platform::LRESULT OnMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
  void QueryItems(bool bForce);
  void LayoutItems();
  void DrawWatermark(const platform::TODAYDRAWWATERMARKINFO& info);
  const QPixmap& Background();

  platform::WidgetWindow* m_pWindow = nullptr;
  std::vector<std::unique_ptr<platform::TODAYLISTITEM>> m_items;
  QTimer m_queryTimer;
  QPixmap m_background;
  int m_nLoads = 0;
  bool m_bReloadPending = false;
  std::function<void()> m_afterLayout;
};
