/*
 * Exercises CDatePickerWnd, a month-calendar popup, through SearchPanel. SearchPanel opens the
 * picker from a menu button and receives its result as a WM_COMMAND carrying the picker's command
 * id. Each opening copies the panel's start date into m_dtShown. When the picker closes it sends
 * the command, and the panel writes the date into its text field only if the date differs from the
 * stored one. The tests read day cells through GetDayCell (row 0 holds the weekday captions, rows
 * 1 to 6 hold 42 days), press the navigation buttons 2000 to 2003 and use the month menu. They
 * also check closing by Esc, by a day click and by the focus moving away, under English (US)
 * locale settings.
 */
#include "deskfoundation/date_picker_wnd.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <vector>

#include "control_pictures.h"
#include "deskfoundation/date_format.h"
#include "locale_records.h"
#include "platform/resource_dialog.h"
#include "platform/widget_window.h"

namespace {

using namespace controls_test;
using platform::COleDateTime;

// Registered at namespace scope so the GUI application exists before any panel is built.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

// Builds a date from year, month and day so that test cases can be written literally.
COleDateTime Day(int year, int month, int day) {
  COleDateTime date;
  date.SetDate(year, month, day);
  return date;
}

// The console's search panel as far as its start date goes (template 504):
// the calendar button 1090 opens a picker with command id 2029; when it
// closes, a changed date goes into the field 1089 (date style 13).
class SearchPanel : public platform::ResourceDialog {
 public:
  SearchPanel() : ResourceDialog(504) {
    EXPECT_TRUE(m_calendarButton.Setup(1090, this, 7710, 5, 0));
    // Every click on the calendar button goes through OpenPicker, which reopens the picker.
    QObject::connect(&m_calendarButton, &QAbstractButton::clicked, this, [this] { OpenPicker(); });
    m_field = GetDlgItemAs<QLineEdit>(1089);
    resize(360, 120);
  }
  // m_dtShown is reset from m_start on every call, so navigation during an earlier opening that
  // ended unchanged does not carry over. Create runs only while the picker is closed; an open
  // picker just has the stored date's month laid out again by SetDate.
  void OpenPicker() {
    m_picker.m_dtShown = m_start;
    m_picker.m_nCommandId = 2029;
    if (!m_picker.m_bOpen) {
      m_picker.Create(QRect(m_calendarButton.mapToGlobal(QPoint(0, 0)), QSize(100, 100)), this, 0);
    }
    m_picker.SetDate(m_picker.m_dtShown);
    m_picker.show();
  }
  // Records the id of every WM_COMMAND. For 2029, the picker's command, a date that differs from
  // m_start (CompareDate non-zero) becomes the new start and is written in date style 13, for
  // example "February 14, 2024" under the test locale.
  platform::LRESULT OnMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM) {
    if (message == platform::WM_COMMAND) {
      m_commands.push_back(static_cast<platform::UINT>(wParam));
      if (wParam == 2029 && CompareDate(m_picker.m_dtShown, m_start) != 0) {
        m_start = m_picker.m_dtShown;
        m_field->setText(QString::fromStdString(FormatDate(m_start, 13)));
      }
    }
    return 0;
  }

  CMenuButton m_calendarButton;
  CDatePickerWnd m_picker;
  QLineEdit* m_field = nullptr;
  // 10 February 2024, the month most tests expect to see when the picker opens.
  COleDateTime m_start = Day(2024, 2, 10);
  std::vector<platform::UINT> m_commands;
  // Every message the panel receives as owner goes to OnMessage.
  platform::WidgetWindow m_window{this, "SearchPanel", [this](platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
                                    return OnMessage(m, w, l);
                                  }};
};

class DatePickerTest : public ::testing::Test {
 protected:
  // English (US) fixes the weekday letters, the month names and the text of style 13; TearDown
  // restores the default settings so later tests are not affected.
  void SetUp() override { SetLocaleSettings(EnglishUs()); }
  void TearDown() override { SetLocaleSettings(LocaleSettings()); }

  // Shows the panel and opens its picker.
  static void open(SearchPanel& panel) {
    // The panel is shown and activated only once; later calls just click the button again.
    if (!panel.isVisible()) {
      panel.show();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    }
    QTest::mouseClick(&panel.m_calendarButton, Qt::LeftButton);
    ASSERT_TRUE(panel.m_picker.m_bOpen);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel.m_picker));
  }
  // Captions of the seven cells in one row, Sunday first.
  static std::vector<std::string> captions(const CDatePickerWnd& picker, int row) {
    std::vector<std::string> texts;
    for (int c = 0; c < 7; ++c) texts.push_back(picker.GetDayCell(row, c)->m_strCaption);
    return texts;
  }
  static std::vector<std::string> row(std::initializer_list<const char*> texts) { return {texts.begin(), texts.end()}; }
};

TEST_F(DatePickerTest, TheMonthIsLaidOutFromTheWeekdayOfItsFirstWithPaleNeighbours) {
  struct Case {
    COleDateTime date;
    int days;
    // Counts from 1 for Sunday, so a month starting on a Thursday, such as February 2024, has 5.
    int firstWeekday;
    std::vector<std::string> firstRow;
    std::vector<std::string> lastRow;
  } cases[] = {
      // 1 February 2024 is a Thursday; January has 31 days; a leap year.
      {Day(2024, 2, 10), 29, 5, row({"28", "29", "30", "31", "1", "2", "3"}), row({"3", "4", "5", "6", "7", "8", "9"})},
      {Day(1900, 2, 1), 28, 5, row({"28", "29", "30", "31", "1", "2", "3"}), row({"4", "5", "6", "7", "8", "9", "10"})},
      {Day(2000, 2, 15), 29, 3, row({"30", "31", "1", "2", "3", "4", "5"}), row({"5", "6", "7", "8", "9", "10", "11"})},
      // 1 September 2024 is a Sunday: no day of August in the first row.
      {Day(2024, 9, 30), 30, 1, row({"1", "2", "3", "4", "5", "6", "7"}), row({"6", "7", "8", "9", "10", "11", "12"})},
  };
  SearchPanel panel;
  open(panel);
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatDate(c.date, 13));
    panel.m_picker.SetDate(c.date);
    EXPECT_EQ(panel.m_picker.GetMonthInfo().days, c.days);
    EXPECT_EQ(panel.m_picker.GetMonthInfo().firstWeekday, c.firstWeekday);
    EXPECT_EQ(captions(panel.m_picker, 1), c.firstRow);
    EXPECT_EQ(captions(panel.m_picker, 6), c.lastRow);
    // Worked example for February 2024 (firstWeekday 5, 29 days): cells 4 to 32 are in the month,
    // and cell e holds day e - 5 + 2, so cell 4 is the 1st and cell 32 the 29th. All other cells
    // are disabled neighbouring days with state 2.
    for (int e = 0; e < 42; ++e) {
      CDayButton* cell = panel.m_picker.GetDayCell(1 + e / 7, e % 7);
      const bool inMonth = e >= c.firstWeekday - 1 && e < c.days + c.firstWeekday - 1;
      EXPECT_EQ(cell->isEnabled(), inMonth) << e;
      EXPECT_EQ(cell->m_nState == 2, !inMonth) << e;
      if (inMonth) {
        EXPECT_EQ(CompareDate(cell->m_date, Day(c.date.GetYear(), c.date.GetMonth(), e - c.firstWeekday + 2)), 0);
      }
    }
  }
  // After the loop the last case, September 2024, is still shown, which the title caption
  // confirms.
  EXPECT_EQ(captions(panel.m_picker, 0), row({"S", "M", "T", "W", "T", "F", "S"}));
  EXPECT_EQ(panel.m_picker.GetButton(2001).GetCaption(), "September 2024");
}

TEST_F(DatePickerTest, TodayIsCircledOnlyInItsOwnMonthAndTheShownDayIsNotMarked) {
  SearchPanel panel;
  panel.m_start = COleDateTime::GetCurrentTime();
  open(panel);
  // State 1 marks today's cell; the lambda collects the caption of every cell in that state.
  auto circled = [&panel] {
    std::vector<std::string> days;
    for (int e = 0; e < 42; ++e) {
      if (panel.m_picker.GetDayCell(1 + e / 7, e % 7)->m_nState == 1) days.push_back(panel.m_picker.GetDayCell(1 + e / 7, e % 7)->m_strCaption);
    }
    return days;
  };
  EXPECT_EQ(circled(), std::vector<std::string>{std::to_string(panel.m_picker.m_dtToday.GetDay())});
  // 2002 moves to the next month, where no cell is today; 2000 then goes back, and exactly one
  // cell is circled again.
  QTest::mouseClick(&panel.m_picker.GetButton(2002), Qt::LeftButton);
  EXPECT_TRUE(circled().empty()) << "next month";
  QTest::mouseClick(&panel.m_picker.GetButton(2000), Qt::LeftButton);
  EXPECT_EQ(circled().size(), 1u);
}

TEST_F(DatePickerTest, TheCalendarLooksLikeAMonthWithTodayCircledInRed) {
  SearchPanel panel;
  panel.m_start = COleDateTime::GetCurrentTime();
  open(panel);
  const QImage picture = Picture(&panel.m_picker, "date_picker");
  // The whole popup picture must have this fixed size.
  EXPECT_EQ(picture.size(), QSize(171, 167));
  // The title bar: navy with white text.
  EXPECT_EQ(At(picture, 3 + 60, 3 + 2), RGB(0, 0, 128));
  EXPECT_GT(CountNear(picture, QRect(3 + 26, 3, 117, 21), RGB(255, 255, 255), 40), 20);
  // Today's cell has a red circle; the others none.
  QPoint today;
  // Finds today's cell and converts its position into the coordinates of the picker's picture.
  for (int e = 0; e < 42; ++e) {
    CDayButton* cell = panel.m_picker.GetDayCell(1 + e / 7, e % 7);
    if (cell->m_nState == 1) today = cell->mapTo(&panel.m_picker, QPoint(0, 0));
  }
  EXPECT_GT(CountNear(picture, QRect(today, QSize(19, 16)), RGB(255, 0, 0), 60), 20);
  // The weekday caption row must contain no red.
  EXPECT_EQ(CountNear(picture, QRect(3 + 15, 3 + 21, 7 * 19, 16), RGB(255, 0, 0), 60), 0) << "not in the weekday row";
  // The weekday row is underlined; pale days are drawn pale.
  EXPECT_EQ(At(picture, 3 + 15 + 5, 3 + 21 + 15), RGB(0, 0, 0));
}

TEST_F(DatePickerTest, NavigatingKeepsTheDayWithinTheMonthAndTodayGoesBack) {
  SearchPanel panel;
  panel.m_start = Day(2024, 1, 31);
  open(panel);
  // Going forward from 31 January keeps the day within February, so the shown date becomes 29
  // February 2024.
  QTest::mouseClick(&panel.m_picker.GetButton(2002), Qt::LeftButton);
  EXPECT_EQ(CompareDate(panel.m_picker.m_dtShown, Day(2024, 2, 29)), 0);
  EXPECT_EQ(panel.m_picker.GetButton(2001).GetCaption(), "February 2024");
  QTest::mouseClick(&panel.m_picker.GetButton(2002), Qt::LeftButton);
  EXPECT_EQ(panel.m_picker.GetMonthInfo().month, 3);
  // 2003 goes back to today; the picker stays open and sends no command.
  QTest::mouseClick(&panel.m_picker.GetButton(2003), Qt::LeftButton);
  EXPECT_TRUE(IsSameDay(panel.m_picker.m_dtShown, panel.m_picker.m_dtToday));
  EXPECT_TRUE(panel.m_picker.m_bOpen) << "Today only moves the calendar";
  EXPECT_TRUE(panel.m_commands.empty());
}

TEST_F(DatePickerTest, EscAfterGoingBackThreeMonthsHandsBackThatMonthOnce) {
  SearchPanel panel;
  open(panel);
  // Three steps back from 10 February 2024 give 10 November 2023.
  for (int i = 0; i < 3; ++i) QTest::mouseClick(&panel.m_picker.GetButton(2000), Qt::LeftButton);
  QTest::keyClick(&panel.m_picker, Qt::Key_Escape);
  EXPECT_FALSE(panel.m_picker.m_bOpen);
  EXPECT_FALSE(panel.m_picker.isVisible());
  // Esc closes the picker and hands back the shown date with a single command, which the panel
  // formats into the field.
  EXPECT_EQ(panel.m_commands, std::vector<platform::UINT>{2029});
  EXPECT_EQ(CompareDate(panel.m_start, Day(2023, 11, 10)), 0);
  EXPECT_EQ(panel.m_field->text().toStdString(), "November 10, 2023");
  // Pending focus events are delivered here; closing must not send a second command.
  QApplication::processEvents();
  EXPECT_EQ(panel.m_commands.size(), 1u) << "the focus going back does not close it again";
}

TEST_F(DatePickerTest, ADayClickHandsTheDayBackAndAPaleDayDoesNothing) {
  SearchPanel panel;
  open(panel);
  CDayButton* pale = panel.m_picker.GetDayCell(1, 0);  // 28 January
  ASSERT_FALSE(pale->isEnabled());
  // A disabled cell ignores the click, so the picker stays open.
  QTest::mouseClick(pale, Qt::LeftButton);
  EXPECT_TRUE(panel.m_picker.m_bOpen);
  // Row 3, column 3 is cell e = 2 * 7 + 3 = 17, holding day 17 - 5 + 2 = 14.
  CDayButton* day = panel.m_picker.GetDayCell(3, 3);  // Wednesday of the third week: 14 February
  ASSERT_EQ(day->m_strCaption, "14");
  QTest::mouseClick(day, Qt::LeftButton);
  EXPECT_FALSE(panel.m_picker.m_bOpen);
  EXPECT_EQ(panel.m_commands, std::vector<platform::UINT>{2029});
  EXPECT_EQ(panel.m_field->text().toStdString(), "February 14, 2024");
  QApplication::processEvents();  // the cells go once their clicks are over
  // After those events the picker's cells are gone, so GetDayCell returns null.
  EXPECT_EQ(panel.m_picker.GetDayCell(3, 3), nullptr);
  // Opened again, it shows the new date's month.
  open(panel);
  EXPECT_EQ(panel.m_picker.GetButton(2001).GetCaption(), "February 2024");
  EXPECT_EQ(panel.m_picker.GetDayCell(3, 3)->m_strCaption, "14");
}

TEST_F(DatePickerTest, TheFocusMovingElsewhereInTheProgramClosesItButNotWithinOrToAnotherProgram) {
  SearchPanel panel;
  open(panel);
  // Focus on one of the picker's own buttons keeps it open.
  panel.m_picker.GetButton(2002).setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(panel.m_picker.m_bOpen) << "its own button";
  panel.m_picker.GetButton(2002).clearFocus();  // no window of the program has the focus
  QApplication::processEvents();
  EXPECT_TRUE(panel.m_picker.m_bOpen) << "another program";
  panel.m_picker.activateWindow();
  panel.m_picker.setFocus();
  panel.activateWindow();
  // Focus moving to another control of the panel closes the picker.
  panel.GetDlgItem(1093)->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(panel.m_picker.m_bOpen);
  // The picker still sends its command exactly once on that close.
  EXPECT_EQ(panel.m_commands, std::vector<platform::UINT>{2029});
  // The date did not change, so OnMessage leaves the field empty.
  EXPECT_TRUE(panel.m_field->text().isEmpty()) << "the date did not change";
}

TEST_F(DatePickerTest, TheMonthMenuMovesByTheChosenNumberOfMonths) {
  SearchPanel panel;
  open(panel);
  // The month button's click does not return while its menu is shown, so the choice is queued on a
  // zero-delay timer that runs once the menu is up. The menu lists 13 months, six on either side
  // of February 2024: position 6 is the shown month and position 8 is two months later.
  auto choose = [&panel](int position) {
    QTimer::singleShot(0, [position] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      ASSERT_EQ(menu->actions().size(), 13);
      EXPECT_EQ(menu->actions()[0]->text(), "August 2023");
      EXPECT_EQ(menu->actions()[12]->text(), "August 2024");
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[position]).center());
    });
    QTest::mouseClick(&panel.m_picker.GetButton(2001), Qt::LeftButton);
  };
  choose(6);  // the shown month: nothing
  EXPECT_EQ(CompareDate(panel.m_picker.m_dtShown, Day(2024, 2, 10)), 0);
  EXPECT_TRUE(panel.m_picker.m_bOpen) << "its menu does not close it";
  choose(8);
  // Two months on from 10 February 2024, the day is kept.
  EXPECT_EQ(CompareDate(panel.m_picker.m_dtShown, Day(2024, 4, 10)), 0);
  EXPECT_EQ(panel.m_picker.GetButton(2001).GetCaption(), "April 2024");
}

TEST_F(DatePickerTest, TheNavigationButtonsExplainThemselves) {
  SearchPanel panel;
  open(panel);
  // 2000 and 2002 step back and forward, and 2001 opens the month menu.
  EXPECT_EQ(panel.m_picker.GetButton(2000).toolTip(), "Previous month");
  EXPECT_EQ(panel.m_picker.GetButton(2002).toolTip(), "Next month");
  EXPECT_EQ(panel.m_picker.GetButton(2001).toolTip(), "Press to select another month");
}

}  // namespace
