#pragma once
// A small pop-up month calendar that a dialog opens next to a date field:
// a title with the month and year between "previous" and "next" buttons, a
// row of weekday initials, six week rows of day cells and a "Today" button.
// Today's date is circled in red; days of the neighbouring months are pale
// and cannot be chosen. Clicking a day closes the calendar and hands the day
// back; Esc, Enter or the focus moving to another window of the program
// closes it with the month the user went to. Either way the owner gets
// WM_COMMAND with the command id it gave the calendar and reads m_dtShown.
//
//   m_picker.m_dtShown = dateOfTheField;        // or today
//   m_picker.m_nCommandId = 2029;
//   if (!m_picker.m_bOpen) m_picker.Create(QRect(buttonTopLeftOnScreen, QSize(100, 100)), this, 0);
//   m_picker.SetDate(m_picker.m_dtShown);
//   m_picker.show();
//
// The calendar is a frameless tool window of the owner's window, 171 by 167
// pixels; the focus moving to another program leaves it open.

#include <QAbstractButton>
#include <QWidget>

#include <array>
#include <memory>
#include <string>

#include "deskfoundation/menu_button.h"
#include "platform/datetime.h"

class CDatePickerWnd;
namespace platform {
class WidgetWindow;
}

// One cell of the calendar: a weekday initial or a day.
class CDayButton : public QAbstractButton {
 public:
  explicit CDayButton(CDatePickerWnd* calendar);

  // Makes the cell a child of the parent at the rectangle, with the caption.
  platform::BOOL Create(const std::string& caption, platform::DWORD style, const QRect& rect, QWidget* parent,
                        platform::UINT id);
  // Takes the caption from the window text when it has none, measures the
  // font and places the text origin in the middle; shows the cell.
  void Setup(platform::UINT id, QWidget* parent, int unused1, int unused2);

  platform::COleDateTime m_date;
  int m_nState = 0;  // 0 plain, 1 today (red circle), 2 another month (pale), 3 weekday (bold)
  std::string m_strCaption;
  bool m_bBottomLine = false;

 protected:
  // Paints the cell as the system's owner-drawn button does.
  virtual void DrawItem(QPainter* dc);
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  CDatePickerWnd* m_pCalendar;
  QFont m_font;
  QFont m_boldFont;
  QPoint m_textOrigin;
};

class CDatePickerWnd : public QWidget {
 public:
  // The month last examined by SetMonthInfo.
  struct MonthInfo {
    int month = 0;
    int year = 0;
    int firstWeekday = 0;  // of the 1st: 1 Sunday to 7 Saturday
    int days = 0;
    bool leapYear = false;
    int shownDay = 0;      // the date's day, at most the month's length
  };

  CDatePickerWnd();
  ~CDatePickerWnd() override;

  // Builds the calendar at the rectangle (screen coordinates) as a window
  // of the owner's and its cells and buttons; does not show it. Only when it
  // is not open. The third argument is not used.
  platform::BOOL Create(const QRect& rect, QWidget* owner, platform::UINT unused);
  // Shows the month of the date, today circled.
  void SetDate(const platform::COleDateTime& date);
  // With a date it becomes the shown date; the calendar closes.
  void OnDayClicked(const platform::COleDateTime* date);
  void SetMonthInfo(const platform::COleDateTime& date);
  const MonthInfo& GetMonthInfo() const { return m_monthInfo; }

  // A cell: row 0 the weekday initials, rows 1 to 6 the days; column 0 Sunday.
  CDayButton* GetDayCell(int row, int column) const;
  CMenuButton& GetButton(platform::UINT id);

  platform::UINT m_nCommandId = 1147;
  platform::COleDateTime m_dtToday;
  platform::COleDateTime m_dtShown;
  platform::COleDateTime m_dtMarked;
  platform::BOOL m_bOpen = platform::FALSE;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void onCommand(platform::UINT id);
  void showMonthMenu();
  void checkFocus();
  void destroyWindow();

  std::array<std::array<CDayButton*, 7>, 7> m_cells{};
  QWidget* m_pClient = nullptr;
  CMenuButton m_btnPrevious;
  CMenuButton m_btnTitle;
  CMenuButton m_btnNext;
  CMenuButton m_btnToday;
  bool m_bButtonsMade = false;
  MonthInfo m_monthInfo;
  QWidget* m_pOwner = nullptr;
  std::unique_ptr<platform::WidgetWindow> m_window;
};
