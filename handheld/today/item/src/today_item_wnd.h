#pragma once
// CTodayItemWnd: one Today item (appointments, tasks, notes or unread mail).
// It reads its summary line through todaydata, refreshes it every five
// minutes, paints it in the shell's colours and starts the client in the
// matching view when tapped. One source serves the four item libraries; the
// build's kind chooses the row below.

#include <QColor>
#include <QFont>

#include <memory>
#include <string>
#include <vector>

#include "platform/module.h"
#include "platform/sysinfo.h"
#include "today/today_data.h"
#include "today_item_base.h"

// What differs between the four item libraries.
struct TodayItemBuild {
  int kind;                          // the Today index kind it shows
  const char16_t* className;         // its window class
  const char16_t* nothingText;       // shown when the index holds no record
  const char16_t* clientSwitch;      // the client's command line on a tap
  bool rebuildsIndex;                // binds CreateTodayItems, rebuilds at every tick
  int maxRows;                       // rows painted
};
// The build of a kind (1 to 4); the mail build for any other value.
const TodayItemBuild& TodayItemBuildOf(int kind);

// The items' font height for a screen of that many logical pixels per inch:
// -(17 x ppi / 72) / 2, both divisions truncating (-11 at 96, -22 at 192).
int TodayItemFontHeight(int pixelsPerInch);

// One row: three texts and the record's kind (0 for the text for nothing).
struct TodayItemRow {
  std::u16string m_strLine1;
  std::u16string m_strLine2;
  std::u16string m_strLine3;
  uint8_t m_nKind = 0;
};

class CTodayItemWnd : public CTodayItemBase {
 public:
  // The refresh period and the timer's id.
  static constexpr platform::UINT kRefreshPeriodMs = 300000;
  static constexpr platform::UINT_PTR kRefreshTimerId = 1;

  explicit CTodayItemWnd(const TodayItemBuild& build);
  ~CTodayItemWnd() override;

  // The item's own folder (its module's file's folder, upper-cased, with a
  // trailing "\"), todaydata loaded from there and its exports bound.
  void LoadTodayData();

  // Reads the rows again through GetRecords and starts the next timer.
  void Refresh();
  // The timer's expiry: the appointments build rebuilds the Today index
  // first; then the rows are read again.
  void OnRefreshTimer();
  // Frees every row (the timer stops).
  void ClearRows();
  // Starts the client in the build's view.
  void OnTap();

  const std::vector<TodayItemRow>& GetRows() const { return m_rows; }
  const std::u16string& GetOwnDirectory() const { return m_strOwnDirectory; }
  bool IsRefreshTimerActive() const { return m_nTimerId != 0; }
  int GetRowHeight() const { return m_nRowHeight; }
  // The height the rows take, one below the other (at least 20 pixels).
  int GetContentHeight() const;
  const QFont& GetNormalFont() const { return m_fontNormal; }

 protected:
  void OnAfterCreate() override;
  void OnPaint(QPainter& painter) override;
  platform::LRESULT OnQueryRefreshCache(platform::TODAYLISTITEM* item) override;
  platform::LRESULT OnClearCache() override;
  platform::LRESULT OnLButtonUp() override;
  platform::LRESULT OnTimer(platform::UINT_PTR id) override;

 private:
  static void AddRecord(int32_t, int32_t, TodayRecord* record);
  void MeasureRow();
  void StartTimer();
  void StopTimer();
  // Draws a row from `top`; returns the height it took.
  int DrawRow(QPainter& painter, const TodayItemRow& row, int top);
  // The rows' first lines as the widget's accessible name, for people using
  // a reader and for tools that list what the screen shows.
  void UpdateAccessibleText();

  const TodayItemBuild& m_build;
  int m_nRowHeight = 20;
  int m_nTextLeft = 30;
  int m_nWidth = 0;
  QColor m_textColor;
  QFont m_fontNormal;
  QFont m_fontBold;
  std::vector<TodayItemRow> m_rows;
  std::u16string m_strOwnDirectory;
  platform::HMODULE m_hTodayData = nullptr;
  PFN_GetRecords m_pfnGetRecords = nullptr;
  PFN_CreateTodayItems m_pfnCreateTodayItems = nullptr;
  platform::UINT_PTR m_nTimerId = 0;
  platform::OsVersion m_osVersion;

  // The item whose GetRecords call is under way (AddRecord appends to it).
  static CTodayItemWnd* s_pFilling;
};
