#pragma once
// The agenda view: the calendar items of one day (appointments, tasks and
// notes, as the calendar filter allows) in the item list in its agenda
// drawing, one row per item in key-date order, under the calendar folder
// bar and the header bar.

#include "pdaclient/calendar_view.h"
#include "platform/datetime.h"

class CItemListCtrl;
struct ItemListRow;

class CAgendaView : public CCalendarViewBase {
 public:
  CAgendaView(CMainFrame* frame, QWidget* parent);
  ~CAgendaView() override;

  // Makes the bars and the list and sets the view date's day (not loaded:
  // the frame asks the view to load when it is shown).
  bool Create();
  CItemListCtrl* GetList() const { return m_pList; }
  const platform::COleDateTime& GetDayStart() const { return m_dtDayStart; }

  // Empties the list and sets the day of the date; loads it with bLoad.
  void SetDay(const platform::COleDateTime& date, bool bLoad);
  // The query: the day's items under the calendar filter, each row kept when
  // AcceptRow keeps it.
  void Load();
  // Reads the row's item when it has none (false when that fails) and keeps
  // the row when the agenda lists the item on the shown day.
  bool AcceptRow(ItemListRow& row);

  void RemoveRowAt(int row) override;
  void RestoreSelection(int& row) override;
  int GetCurrentIndex() override;
  CItemRecord* GetNextItem(int& position, bool bFocusedFallback, bool bAllRows) override;
  CItemRecord* GetFocusedItem() override;
  void Repaint() override;
  void Reload() override;
  void ItemStored(platform::DWORD oldPosition, const CItemRecord& stored, platform::DWORD entry) override;
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

 protected:
  void LayOutContent(int width, int height) override;

 private:
  void OnDateChanged();

  CItemListCtrl* m_pList = nullptr;  // a child of the view
  platform::COleDateTime m_dtDayStart;
  platform::COleDateTime m_dtDayEnd;
};
