// The calendar views on a real mailbox database with a busy week: what the
// day, week and month views load and where they put it, the header bar's
// date buttons, taps and double taps, view switching, and pictures.

#include <QCoreApplication>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/user_store.h"
#include "pdaclient/calendar_bars.h"
#include "pdaclient/calendar_ids.h"
#include "pdaclient/calendar_paint.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/compose_form.h"
#include "pdaclient/read_form.h"
#include "pdaclient/day_view.h"
#include "pdaclient/image_button.h"
#include "pdaclient/main_frame.h"
#include "pdaclient/month_view.h"
#include "pdaclient/week_view.h"
#include "pdaclient/agenda_view.h"
#include "pdaclient/item_list_ctrl.h"
#include <QTreeWidget>

#include "pdaclient/folder_tree_popup.h"
#include "pdafoundation/date_functions.h"
#include "pdafoundation/locale_formats.h"
#include "pdashell/menu_bar.h"
#include "platform/text.h"

using platform::COleDateTime;

namespace {

// The busy week runs from Sunday 10 to Saturday 16 March 2024.
COleDateTime At(int day, int hour, int minute = 0, int month = 3, int year = 2024) {
  return COleDateTime(year, month, day, hour, minute, 0);
}

struct Entry {
  platform::DWORD kind;
  const char16_t* subject;
  const char16_t* place;
  COleDateTime start;
  COleDateTime end;  // 0: none
  platform::DWORD box = ITEM_BOX_POSTED;
  platform::DWORD status = 0;
  platform::DWORD alarm = 0;
};

const Entry kBusyWeek[] = {
    {ITEM_KIND_APPOINTMENT, u"Brunch", u"", At(10, 11), At(10, 12, 30)},
    {ITEM_KIND_APPOINTMENT, u"Trade fair", u"Hall 3", At(11, 8), At(12, 17)},
    {ITEM_KIND_APPOINTMENT, u"Dentist", u"", At(11, 15), At(11, 16), ITEM_BOX_POSTED, 0, 42},
    {ITEM_KIND_APPOINTMENT, u"Invitation", u"", At(12, 9), At(12, 10), ITEM_BOX_RECEIVED, ITEM_STATUS_ACCEPTED},
    {ITEM_KIND_APPOINTMENT, u"Not answered", u"", At(12, 11), At(12, 12), ITEM_BOX_RECEIVED},
    {ITEM_KIND_APPOINTMENT, u"Team stand-up", u"Room 2", At(13, 8), At(13, 8, 30)},
    {ITEM_KIND_APPOINTMENT, u"Design review", u"Lab", At(13, 9), At(13, 10)},
    {ITEM_KIND_APPOINTMENT, u"Customer call", u"", At(13, 9, 30), At(13, 11)},
    {ITEM_KIND_APPOINTMENT, u"Coffee with Sam", u"", At(13, 10), At(13, 10, 30)},
    {ITEM_KIND_APPOINTMENT, u"Lunch", u"Canteen", At(13, 12), At(13, 13)},
    {ITEM_KIND_APPOINTMENT, u"Budget planning for the second quarter with the whole department", u"Board room",
     At(13, 14), At(13, 15, 30)},
    {ITEM_KIND_APPOINTMENT, u"Call back Ann", u"", At(13, 16), At(13, 16, 5)},
    {ITEM_KIND_APPOINTMENT, u"Sent copy", u"", At(13, 17), At(13, 18), ITEM_BOX_SENT},
    {ITEM_KIND_APPOINTMENT, u"Deleted", u"", At(13, 17), At(13, 18), ITEM_BOX_POSTED, ITEM_STATUS_DELETED},
    {ITEM_KIND_APPOINTMENT, u"Server maintenance", u"", At(13, 22), At(14, 1)},
    {ITEM_KIND_MAIL, u"A mail of Wednesday", u"", At(13, 9), COleDateTime(0.0)},
    {ITEM_KIND_NOTE, u"Parking code", u"", At(14, 0), COleDateTime(0.0)},
    {ITEM_KIND_TASK, u"Send the report", u"", At(14, 9), COleDateTime(0.0)},
    {ITEM_KIND_APPOINTMENT, u"Planning", u"", At(15, 9), At(15, 10)},
    {ITEM_KIND_APPOINTMENT, u"Workshop", u"", At(15, 10), At(15, 11)},
    {ITEM_KIND_APPOINTMENT, u"Short sync", u"", At(15, 10), At(15, 10, 30)},
    {ITEM_KIND_APPOINTMENT, u"Hike", u"Ridge", At(16, 9), At(16, 15)},
};

class CalendarViewsTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (HasFatalFailure()) return;
    MakeDatabase([](CMailboxDatabase& database) {
      database.GetSettings()->SetText(u"Ada", USER_TEXT_DISPLAY_NAME);
      database.GetSettings()->m_bChanged = true;
      for (const Entry& entry : kBusyWeek) Add(database, entry);
    });
  }

  static void Add(CMailboxDatabase& database, const Entry& entry) {
    CItemRecord item(database.GetSettings(), entry.kind, 0, At(1, 8));
    item.m_dwBoxType = entry.box;
    item.m_dwStatus = entry.status;
    item.m_dwAlarmHandle = entry.alarm;
    item.m_strSubject = entry.subject;
    item.m_strPlace = entry.place;
    switch (entry.kind) {
      case ITEM_KIND_TASK:
        item.m_dtStart = entry.start;
        item.m_dtTask = entry.start;  // the task's key: its due date
        break;
      case ITEM_KIND_MAIL:
        item.m_dtCreated = entry.start;
        break;
      default:
        item.m_dtStart = entry.start;
        if (entry.end.m_dt != 0.0) {
          item.m_dtEnd = entry.end;
        } else {
          item.m_dtEnd.reset();
        }
        break;
    }
    ASSERT_EQ(database.GetMessageStore()->Append(&item, 1), 0);
  }

  CMainFrame* frame() const { return m_app->GetMainFrame(); }
  template <typename View>
  View* current() const {
    return dynamic_cast<View*>(frame()->GetCurrentView());
  }
  void pump() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  // The current view moves to the date as the views move it: the frame
  // takes the view's date and tells the view.
  void goTo(const COleDateTime& date) {
    frame()->GetCurrentView()->m_dtViewDate = date;
    platform::SendMessage(frame()->GetSafeHwnd(), WM_CLIENT_DATE_CHANGED, 0, 0);
  }
  void click(CImageButton* button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    pump();
  }
  void save(const char* name) {
    frame()->ShowFrame();
    pump();
    const QImage picture = frame()->GetWindow()->grab().toImage();
    EXPECT_EQ(picture.size(), QSize(240, 320));
    picture.save(QString::fromStdString(PictureFolder() + "/" + name + ".png"));
  }
};

std::vector<std::u16string> Subjects(const CCalendarDayCtrl& day) {
  std::vector<std::u16string> out;
  for (const auto& node : day.GetBlocks()) out.push_back(node->subject);
  return out;
}

const AppointmentLayoutNode* Node(const CCalendarDayCtrl& day, const std::u16string& subject) {
  for (const auto& node : day.GetBlocks()) {
    if (node->subject == subject) return node.get();
  }
  return nullptr;
}

TEST_F(CalendarViewsTest, TheDayViewLaysOutTheDaysAppointments) {
  ASSERT_TRUE(Start(u"/d-0"));
  CDayView* view = current<CDayView>();
  ASSERT_NE(view, nullptr);
  goTo(At(13, 0));
  CCalendarDayCtrl* day = view->GetDayCtrl();
  // Appointments only, in start order, without sent and deleted items; the
  // maintenance running past midnight ends with the day.
  EXPECT_EQ(Subjects(*day), (std::vector<std::u16string>{
                                u"Team stand-up", u"Design review", u"Customer call", u"Coffee with Sam", u"Lunch",
                                u"Budget planning for the second quarter with the whole department",
                                u"Call back Ann", u"Server maintenance"}));
  struct Expect {
    const char16_t* subject;
    int column, count, top, bottom;
  } expected[] = {
      {u"Team stand-up", 1, 1, 272, 290},
      {u"Design review", 1, 3, 306, 341},
      {u"Customer call", 2, 3, 323, 375},
      {u"Coffee with Sam", 3, 3, 340, 358},
      {u"Call back Ann", 1, 1, 544, 562},  // five minutes: half an hour high
      {u"Server maintenance", 1, 1, 748, 816},
  };
  const int areaLeft = CCalendarDayCtrl::kTimeColumn;
  const int areaWidth = day->viewport()->width() + 1 - areaLeft;
  for (const Expect& e : expected) {
    SCOPED_TRACE(platform::Utf16ToUtf8(e.subject));
    const AppointmentLayoutNode* node = Node(*day, e.subject);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->column, e.column);
    EXPECT_EQ(node->columnCount, e.count);
    EXPECT_EQ(node->blockRect.top(), e.top);
    EXPECT_EQ(node->blockRect.bottom() + 1, e.bottom);
    EXPECT_EQ(node->blockRect.left(), areaLeft + (e.column - 1) * (areaWidth / e.count));
  }
  // The work band's start is at the top; the header shows the day.
  EXPECT_EQ(day->ScrollTop(), 8 * CCalendarDayCtrl::kRowHeight);
  EXPECT_EQ(view->GetHeaderBar()->GetTitle(), u"03/13/24");
  EXPECT_EQ(view->GetHeaderBar()->GetCurrentWeekday(), 4);  // Wednesday

  // The evening before runs into Thursday: it starts at the top of that day.
  goTo(At(14, 0));
  EXPECT_EQ(Subjects(*day), std::vector<std::u16string>{u"Server maintenance"});
  EXPECT_EQ(day->GetBlocks()[0]->blockRect.top(), 0);
  // A received appointment shows once accepted, with its icon; a posted one
  // with an alarm has the alarm icon; a two-day one is on both days.
  goTo(At(12, 0));
  EXPECT_EQ(Subjects(*day), (std::vector<std::u16string>{u"Trade fair", u"Invitation"}));
  EXPECT_EQ(Node(*day, u"Invitation")->icon, CAL_ICON_RECEIVED);
  goTo(At(11, 0));
  EXPECT_EQ(Subjects(*day), (std::vector<std::u16string>{u"Trade fair", u"Dentist"}));
  EXPECT_EQ(Node(*day, u"Dentist")->icon, CAL_ICON_POSTED_ALARM);
  // Every status shows the unanswered invitation too.
  m_app->m_calendarFilter.status = 0;
  view->Reload();
  goTo(At(12, 0));
  EXPECT_EQ(Subjects(*day), (std::vector<std::u16string>{u"Trade fair", u"Invitation", u"Not answered"}));
}

// A received appointment's icon lies whole inside its block in the day
// view, clear of the block's border and of its text.
TEST_F(CalendarViewsTest, TheDayViewDrawsABlocksIconWhole) {
  ASSERT_TRUE(Start(u"/d-0"));
  frame()->ShowFrame();
  goTo(At(12, 0));
  CCalendarDayCtrl* day = current<CDayView>()->GetDayCtrl();
  day->verticalScrollBar()->setValue(8 * CCalendarDayCtrl::kRowHeight);
  pump();
  const AppointmentLayoutNode* invitation = Node(*day, u"Invitation");
  ASSERT_NE(invitation, nullptr);
  ASSERT_EQ(invitation->icon, CAL_ICON_RECEIVED);
  const QImage icon = frame()->GetImageList12().Image(CAL_ICON_RECEIVED).toImage();
  ASSERT_FALSE(icon.isNull());
  const QImage grid = day->viewport()->grab().toImage();
  // Inside the block's border: where the icon is drawn, each of its own
  // pixels shows.
  const QRect block = invitation->blockRect.translated(0, -day->ScrollTop());
  const QRect inner = block.adjusted(1, 1, -1, -1);
  auto iconAt = [&](QPoint at) {
    for (int y = 0; y < icon.height(); ++y) {
      for (int x = 0; x < icon.width(); ++x) {
        if (qAlpha(icon.pixel(x, y)) < 255) continue;
        if ((grid.pixel(at.x() + x, at.y() + y) & 0xFFFFFF) != (icon.pixel(x, y) & 0xFFFFFF)) return false;
      }
    }
    return true;
  };
  QRect found;
  for (int y = inner.top(); y + icon.height() - 1 <= inner.bottom() && found.isNull(); ++y) {
    for (int x = inner.left(); x + icon.width() - 1 <= inner.right() && found.isNull(); ++x) {
      if (iconAt(QPoint(x, y))) found = QRect(QPoint(x, y), icon.size());
    }
  }
  ASSERT_FALSE(found.isNull()) << "the icon is not whole inside its block";
  // The block's top border runs unbroken over the icon (the block may end
  // a pixel past the viewport).
  for (int x = block.left(); x <= std::min(block.right(), grid.width() - 1); ++x) {
    EXPECT_EQ(grid.pixel(x, block.top()) & 0xFFFFFF, 0u) << x;
  }
  // The text begins right of the icon.
  EXPECT_GT(invitation->textRect.left(), found.right());
}

TEST_F(CalendarViewsTest, TapsSelectBlocksAndDoubleTapsOpenOrMake) {
  ASSERT_TRUE(Start(u"/d-0"));
  frame()->ShowFrame();
  CDayView* view = current<CDayView>();
  goTo(At(13, 0));
  pump();
  CCalendarDayCtrl* day = view->GetDayCtrl();
  const AppointmentLayoutNode* lunch = Node(*day, u"Lunch");
  ASSERT_NE(lunch, nullptr);
  const QPoint inLunch = lunch->blockRect.center() - QPoint(0, day->ScrollTop());
  QTest::mouseClick(day->viewport(), Qt::LeftButton, {}, inLunch);
  EXPECT_EQ(day->GetSelectedBlock(), lunch);
  EXPECT_EQ(view->GetFocusedItem(), lunch->item);
  EXPECT_EQ(day->DoubleTapCommand(), ID_ITEM_OPEN);
  // The frame's walk over the chosen items gets the block once.
  int position = -1;
  EXPECT_EQ(view->GetNextItem(position, false, false), lunch->item);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(view->GetNextItem(position, false, false), nullptr);
  // A tap on empty grid (the time column) selects nothing.
  QTest::mouseClick(day->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(day->GetSelectedBlock(), nullptr);
  EXPECT_EQ(day->DoubleTapCommand(), ID_NEW_POSTED_APPOINTMENT);
  // A double tap on empty grid makes a posted appointment in the compose
  // form; on a block it opens the item in the read form.
  std::vector<std::u16string> forms;
  platform::SetDialogAnswerHook(IDD_COMPOSE, [&](platform::ResourceDialog& form, int) {
    forms.push_back(form.windowTitle().toStdU16String());
    form.PressButton(platform::IDCANCEL);
  });
  platform::SetDialogAnswerHook(IDD_READ_ITEM, [&](platform::ResourceDialog& form, int) {
    forms.push_back(form.windowTitle().toStdU16String());
    form.PressButton(platform::IDCANCEL);
  });
  QTest::mouseDClick(day->viewport(), Qt::LeftButton, {}, QPoint(100, 5));
  pump();
  QTest::mouseClick(day->viewport(), Qt::LeftButton, {}, inLunch);
  QTest::mouseDClick(day->viewport(), Qt::LeftButton, {}, inLunch);
  pump();
  EXPECT_EQ(frame()->GetCurrentView(), view);
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_EQ(forms[0], u"New Appointment");
  // The block's item: a posted one opens in the compose form for editing,
  // any other in the read form.
  EXPECT_TRUE(forms[1] == u"Edit Appointment" || forms[1].rfind(u"Appointment From: ", 0) == 0)
      << QString::fromStdU16String(forms[1]).toStdString();
}

TEST_F(CalendarViewsTest, TheHeaderBarMovesTheDate) {
  ASSERT_TRUE(Start(u"/d-0"));
  frame()->ShowFrame();
  CDayView* view = current<CDayView>();
  goTo(At(13, 0));
  CCalendarHeaderBar* header = view->GetHeaderBar();
  ASSERT_NE(header->GetButton(ID_CAL_WEEKDAY_FIRST), nullptr);
  EXPECT_EQ(header->GetButton(ID_CAL_WEEKDAY_FIRST)->GetCaption(), u"S");
  EXPECT_EQ(header->GetButton(ID_CAL_WEEKDAY_FIRST + 3)->m_crFace, platform::GetSysColor(platform::COLOR_HIGHLIGHT));
  // Friday of the same week.
  click(header->GetButton(ID_CAL_WEEKDAY_FIRST + 5));
  EXPECT_EQ(PdaCompareDate(view->m_dtViewDate, At(15, 0)), 0);
  EXPECT_EQ(PdaCompareDate(frame()->GetCurrentDate(), At(15, 0)), 0);
  EXPECT_EQ(header->GetCurrentWeekday(), 6);
  EXPECT_EQ(header->GetButton(ID_CAL_WEEKDAY_FIRST + 5)->m_crFace, platform::GetSysColor(platform::COLOR_HIGHLIGHT));
  EXPECT_EQ(header->GetButton(ID_CAL_WEEKDAY_FIRST + 3)->m_crFace, platform::GetSysColor(platform::COLOR_BTNFACE));
  EXPECT_EQ(header->GetTitle(), u"03/15/24");
  EXPECT_EQ(Subjects(*view->GetDayCtrl()), (std::vector<std::u16string>{u"Planning", u"Workshop", u"Short sync"}));
  // Back and forward move a week; today goes to today.
  click(header->GetButton(ID_CAL_BACK));
  EXPECT_EQ(PdaCompareDate(view->m_dtViewDate, At(8, 0)), 0);
  EXPECT_EQ(header->GetTitle(), u"03/08/24");
  click(header->GetButton(ID_CAL_FORWARD));
  click(header->GetButton(ID_CAL_FORWARD));
  EXPECT_EQ(PdaCompareDate(view->m_dtViewDate, At(22, 0)), 0);
  click(header->GetButton(ID_CAL_TODAY));
  EXPECT_EQ(PdaCompareDate(view->m_dtViewDate, COleDateTime::GetCurrentTime()), 0);
  // The title changes nothing.
  click(header->GetButton(ID_CAL_DATE_BUTTON));
  EXPECT_EQ(PdaCompareDate(view->m_dtViewDate, COleDateTime::GetCurrentTime()), 0);
}

std::vector<std::string> Blocks(const CCalendarWeekCtrl& week) {
  std::vector<std::string> out;
  for (const auto& block : week.GetBlocks()) {
    out.push_back(platform::Utf16ToUtf8(block->subject) + " d" + std::to_string(block->day) + " c" +
                  std::to_string(block->column) + "/" + std::to_string(block->columnCount));
  }
  return out;
}

TEST_F(CalendarViewsTest, TheWeekViewSplitsAndPlacesTheWeeksAppointments) {
  ASSERT_TRUE(Start(u"/w-0"));
  frame()->ShowFrame();
  CWeekView* view = current<CWeekView>();
  ASSERT_NE(view, nullptr);
  goTo(At(13, 0));
  pump();
  CCalendarWeekCtrl* week = view->GetWeekCtrl();
  EXPECT_EQ(Blocks(*week), (std::vector<std::string>{
                               "Brunch d0 c1/1", "Trade fair d1 c1/2", "Dentist d1 c2/2", "Trade fair d2 c1/2",
                               "Invitation d2 c2/2", "Team stand-up d3 c1/1", "Design review d3 c1/3",
                               "Customer call d3 c2/3", "Coffee with Sam d3 c3/3", "Lunch d3 c1/1",
                               "Budget planning for the second quarter with the whole department d3 c1/1",
                               "Call back Ann d3 c1/1", "Server maintenance d3 c1/1", "Server maintenance d4 c1/1",
                               // Columns are counted within the group: the short sync
                               // lies beside the workshop, in Friday's column.
                               "Planning d5 c1/1", "Workshop d5 c1/2", "Short sync d5 c2/2", "Hike d6 c1/1"}));
  // Each block lies in its day's column.
  const int dayWidth = (week->viewport()->width() + 1 - CCalendarWeekCtrl::kTimeColumn) / 7;
  for (const auto& block : week->GetBlocks()) {
    SCOPED_TRACE(platform::Utf16ToUtf8(block->subject));
    const int dayLeft = CCalendarWeekCtrl::kTimeColumn + dayWidth * block->day;
    EXPECT_GE(block->blockRect.left(), dayLeft);
    EXPECT_LE(block->blockRect.right(), dayLeft + dayWidth);
  }
  EXPECT_EQ(view->GetHeaderBar()->GetTitle(), u"March 2024");
  EXPECT_EQ(view->GetHeaderBar()->GetButton(ID_CAL_WEEKDAY_FIRST), nullptr);
  EXPECT_EQ(CCalendarWeekCtrlHeader::DayLabel(At(10, 0)), u"S 10");

  // A tap on a block shows its times, place and subject in the tip.
  const CWeekItemBlock* lunch = nullptr;
  const CWeekItemBlock* night = nullptr;
  for (const auto& block : week->GetBlocks()) {
    if (block->subject == u"Lunch") lunch = block.get();
    if (block->subject == u"Server maintenance" && block->day == 3) night = block.get();
  }
  ASSERT_NE(lunch, nullptr);
  ASSERT_NE(night, nullptr);
  week->verticalScrollBar()->setValue(lunch->blockRect.top() - 10);
  QTest::mouseClick(week->viewport(), Qt::LeftButton, {},
                    lunch->blockRect.center() - QPoint(0, week->ScrollTop()));
  EXPECT_EQ(week->GetSelectedBlock(), lunch);
  ASSERT_NE(week->GetTip(), nullptr);
  EXPECT_TRUE(week->GetTip()->isVisible());
  EXPECT_EQ(week->GetTip()->GetText(), u"12:00 PM - 1:00 PM (Canteen)\nLunch");
  EXPECT_TRUE(week->IsTipTimerRunning());
  save("calendar-week-tip");
  // A tip is as high as its text needs.
  for (const auto& block : week->GetBlocks()) {
    if (block->subject.size() < 40) continue;
    week->verticalScrollBar()->setValue(block->blockRect.top() - 10);
    QTest::mouseClick(week->viewport(), Qt::LeftButton, {},
                      block->blockRect.center() - QPoint(0, week->ScrollTop()));
    ASSERT_NE(week->GetTip(), nullptr);
    const QString text = QString::fromStdU16String(week->GetTip()->GetText());
    EXPECT_GE(week->GetTip()->height(), FittedTextHeight(frame()->GetPalette().font11, 240 - 12, text) + 6);
    save("calendar-week-long-tip");
  }
  // The piece cut at midnight ends at midnight (00:00 in the locale's
  // time format).
  EXPECT_EQ(CCalendarWeekCtrl::TipText(*night), u"10:00 PM - 0:00 AM\nServer maintenance");
  // The timer's end takes the tip away; so does a tap beside the blocks.
  week->OnTimer(CCalendarWeekCtrl::kTipTimer);
  EXPECT_EQ(week->GetTip(), nullptr);
  QTest::mouseClick(week->viewport(), Qt::LeftButton, {},
                    lunch->blockRect.center() - QPoint(0, week->ScrollTop()));
  ASSERT_NE(week->GetTip(), nullptr);
  QTest::mouseClick(week->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(week->GetTip(), nullptr);
  EXPECT_FALSE(week->IsTipTimerRunning());
  EXPECT_EQ(week->DoubleTapCommand(), ID_NEW_POSTED_APPOINTMENT);
}

const MonthDayCell* Cell(const CCalendarMonthCtrl& month, int year, int monthNumber, int day) {
  for (const MonthDayCell& cell : month.GetCells()) {
    if (cell.year == year && cell.month == monthNumber && cell.day == day) return &cell;
  }
  return nullptr;
}

TEST_F(CalendarViewsTest, TheMonthViewMarksDaysAndATapOpensTheDay) {
  ASSERT_TRUE(Start(u"/m-0"));
  frame()->ShowFrame();
  CMonthView* view = current<CMonthView>();
  ASSERT_NE(view, nullptr);
  goTo(At(13, 0));
  pump();
  CCalendarMonthCtrl* month = view->GetMonthCtrl();
  EXPECT_EQ(view->GetHeaderBar()->GetTitle(), u"March 2024");
  ASSERT_EQ(month->GetCells().size(), 42u);
  EXPECT_EQ(month->GetCells()[0].day, 25);  // Sunday 25 February 2024
  const MonthDayCell* wednesday = Cell(*month, 2024, 3, 13);
  ASSERT_NE(wednesday, nullptr);
  EXPECT_TRUE(wednesday->morning);
  EXPECT_TRUE(wednesday->noon);
  EXPECT_TRUE(wednesday->afternoon);
  EXPECT_EQ(wednesday->spanCount, 1);  // the maintenance runs into Thursday
  EXPECT_EQ(wednesday->startCount, 1);
  const MonthDayCell* thursday = Cell(*month, 2024, 3, 14);
  EXPECT_TRUE(thursday->note);
  EXPECT_TRUE(thursday->task);
  EXPECT_EQ(thursday->endCount, 1);
  EXPECT_EQ(Cell(*month, 2024, 3, 11)->startCount, 1);  // the trade fair
  EXPECT_EQ(Cell(*month, 2024, 3, 12)->endCount, 1);
  EXPECT_FALSE(Cell(*month, 2024, 3, 17)->HasMarks());
  save("calendar-month");

  // A tasks-only filter marks only the task.
  m_app->m_calendarFilter.kind = 4;
  view->Reload();
  EXPECT_TRUE(Cell(*month, 2024, 3, 14)->task);
  EXPECT_FALSE(Cell(*month, 2024, 3, 14)->note);
  EXPECT_FALSE(Cell(*month, 2024, 3, 13)->HasMarks());
  m_app->m_calendarFilter.kind = 1;

  // January 2007 begins with 31 December 2006; a tap on it opens that day.
  goTo(COleDateTime(2007, 1, 20, 0, 0, 0));
  pump();
  const QRect first = month->CellRect(0).translated(month->contentsRect().topLeft());
  QTest::mouseClick(month, Qt::LeftButton, {}, first.center());
  pump();
  CDayView* day = current<CDayView>();
  ASSERT_NE(day, nullptr);
  EXPECT_EQ(PdaCompareDate(day->m_dtViewDate, COleDateTime(2006, 12, 31, 0, 0, 0)), 0);
  EXPECT_EQ(day->GetHeaderBar()->GetTitle(), u"12/31/06");
  // A tap on the weekday initials opens nothing.
  ASSERT_EQ(frame()->SwitchView(FOLDER_TYPE_CALENDAR, ID_VIEW_MONTH), 0);
  QTest::mouseClick(month, Qt::LeftButton, {}, QPoint(20, 5));
  pump();
  EXPECT_EQ(frame()->GetCurrentView(), view);
}

TEST_F(CalendarViewsTest, TheMonthViewFollowsAnotherYearsMonth) {
  ASSERT_TRUE(Start(u"/m-0"));
  CMonthView* view = current<CMonthView>();
  goTo(COleDateTime(2024, 1, 10, 0, 0, 0));
  ASSERT_EQ(frame()->SwitchView(FOLDER_TYPE_CALENDAR, ID_VIEW_DAY), 0);
  // January of the next year: the month number is the same, the year not.
  goTo(COleDateTime(2025, 1, 10, 0, 0, 0));
  ASSERT_EQ(frame()->SwitchView(FOLDER_TYPE_CALENDAR, ID_VIEW_MONTH), 0);
  EXPECT_EQ(view->GetMonthCtrl()->GetMonthDate().GetYear(), 2025);
  EXPECT_EQ(view->GetHeaderBar()->GetTitle(), u"January 2025");
  // Another day of the same month keeps the month as it is.
  ASSERT_EQ(frame()->SwitchView(FOLDER_TYPE_CALENDAR, ID_VIEW_DAY), 0);
  goTo(COleDateTime(2025, 1, 25, 0, 0, 0));
  ASSERT_EQ(frame()->SwitchView(FOLDER_TYPE_CALENDAR, ID_VIEW_MONTH), 0);
  EXPECT_EQ(view->GetMonthCtrl()->GetMonthDate().GetDay(), 10);
}

TEST_F(CalendarViewsTest, TheWeekMovesByWeeksAndTheMonthByMonths) {
  ASSERT_TRUE(Start(u"/w-0"));
  frame()->ShowFrame();
  goTo(At(13, 0));
  CWeekView* week = current<CWeekView>();
  click(week->GetHeaderBar()->GetButton(ID_CAL_FORWARD));
  EXPECT_EQ(PdaCompareDate(week->m_dtViewDate, At(20, 0)), 0);
  EXPECT_EQ(PdaCompareDate(week->GetWeekCtrl()->GetFirstDay(), At(17, 0)), 0);
  EXPECT_TRUE(week->GetWeekCtrl()->GetBlocks().empty());
  click(week->GetHeaderBar()->GetButton(ID_CAL_BACK));
  EXPECT_EQ(PdaCompareDate(week->GetWeekCtrl()->GetFirstDay(), At(10, 0)), 0);
  EXPECT_FALSE(week->GetWeekCtrl()->GetBlocks().empty());
  ASSERT_TRUE(frame()->OnCommand(ID_VIEW_MONTH));
  CMonthView* month = current<CMonthView>();
  ASSERT_NE(month, nullptr);
  click(month->GetHeaderBar()->GetButton(ID_CAL_BACK));
  EXPECT_EQ(month->GetHeaderBar()->GetTitle(), u"February 2024");
  EXPECT_EQ(month->GetMonthCtrl()->GetCells()[0].Date(), COleDateTime(2024, 1, 28, 0, 0, 0));
  click(month->GetHeaderBar()->GetButton(ID_CAL_FORWARD));
  click(month->GetHeaderBar()->GetButton(ID_CAL_FORWARD));
  EXPECT_EQ(month->GetHeaderBar()->GetTitle(), u"April 2024");
  click(month->GetHeaderBar()->GetButton(ID_CAL_TODAY));
  const COleDateTime today = COleDateTime::GetCurrentTime();
  EXPECT_EQ(month->GetMonthCtrl()->GetMonthDate().GetMonth(), today.GetMonth());
  EXPECT_EQ(month->GetMonthCtrl()->GetMonthDate().GetYear(), today.GetYear());
}

TEST_F(CalendarViewsTest, TheViewCommandsSwitchBetweenTheCalendarViews) {
  ASSERT_TRUE(Start(u"/d-0"));
  platform::MenuBar* bar = frame()->GetWindow()->GetMenuBar();
  ASSERT_NE(bar->CommandButton(ID_VIEW_WEEK), nullptr);
  EXPECT_FALSE(bar->CommandButton(ID_VIEW_DAY)->isEnabled());  // the view shown
  EXPECT_TRUE(bar->CommandButton(ID_VIEW_WEEK)->isEnabled());
  ASSERT_TRUE(frame()->OnCommand(ID_VIEW_WEEK));
  EXPECT_NE(current<CWeekView>(), nullptr);
  EXPECT_TRUE(bar->CommandButton(ID_VIEW_DAY)->isEnabled());
  EXPECT_FALSE(bar->CommandButton(ID_VIEW_WEEK)->isEnabled());
  ASSERT_TRUE(frame()->OnCommand(ID_VIEW_MONTH));
  EXPECT_NE(current<CMonthView>(), nullptr);
  EXPECT_FALSE(frame()->OnCommand(ID_VIEW_MONTH));
  // The filter's mark shows on the folder bar of the view shown.
  ASSERT_TRUE(frame()->OnCommand(ID_FILTER_PRESET));
  EXPECT_EQ(current<CMonthView>()->GetFolderBar()->GetFilterIcon(), 1);
  ASSERT_TRUE(frame()->OnCommand(ID_FILTER_CLEAR));
  EXPECT_EQ(current<CMonthView>()->GetFolderBar()->GetFilterIcon(), 0);
  // A folder chosen for the view goes through its folder bar to the frame,
  // which opens it in the message list.
  CFolderRecord* sent = nullptr;
  m_app->GetDatabase()->GetUserStore()->GetFolderTree()->GetChildren()->FindByKey(u"ZV4", sent);
  ASSERT_NE(sent, nullptr);
  platform::SendMessage(frame()->GetCurrentView()->GetSafeHwnd(), WM_CLIENT_SELECT_FOLDER, 0,
                        reinterpret_cast<platform::LPARAM>(sent));
  pump();
  EXPECT_EQ(m_app->GetCurrentFolder()->m_strKey, u"ZV4");
  EXPECT_EQ(frame()->GetCurrentView()->GetViewId(), ID_VIEW_MESSAGE_LIST);
}

TEST_F(CalendarViewsTest, TheHoursFollowTheLocalesClock) {
  LocaleFormats formats = PdaGetLocaleFormats();
  const LocaleFormats saved = formats;
  formats.m_nTimeFormat = 1;
  formats.m_strTimeFormat = u"HH:mm:ss";
  PdaSetLocaleFormats(formats);
  ASSERT_TRUE(Start(u"/d-0"));
  EXPECT_TRUE(current<CDayView>()->GetDayCtrl()->Is24Hour());
  goTo(At(13, 0));
  save("calendar-day-24h");
  PdaSetLocaleFormats(saved);
}

std::vector<std::u16string> Rows(const CAgendaView& view) {
  std::vector<std::u16string> out;
  CItemListCtrl* list = view.GetList();
  for (int i = 0; i < list->GetRowCount(); ++i) out.push_back(list->GetRow(i)->m_strText);
  return out;
}

TEST_F(CalendarViewsTest, TheAgendaListsTheDaysItems) {
  ASSERT_TRUE(Start(u"/a-0"));
  frame()->ShowFrame();
  CAgendaView* view = current<CAgendaView>();
  ASSERT_NE(view, nullptr);
  goTo(At(14, 0));
  pump();
  // Key-date order: the maintenance of the night before (it ends at 01:00),
  // the note of midnight, the task; Wednesday's items are not listed.
  EXPECT_EQ(Rows(*view), (std::vector<std::u16string>{u"Server maintenance", u"Parking code", u"Send the report"}));
  EXPECT_EQ(view->GetHeaderBar()->GetTitle(), u"03/14/24");
  EXPECT_EQ(view->GetHeaderBar()->GetCurrentWeekday(), 5);
  EXPECT_EQ(view->GetList()->GetDisplayMode(), ITEM_LIST_AGENDA);
  save("calendar-agenda-thursday");

  // Tuesday: the trade fair's second day and the accepted invitation.
  CCalendarHeaderBar* header = view->GetHeaderBar();
  click(header->GetButton(ID_CAL_WEEKDAY_FIRST + 2));
  EXPECT_EQ(PdaCompareDate(view->GetDayStart(), At(12, 0)), 0);
  EXPECT_EQ(Rows(*view), (std::vector<std::u16string>{u"Trade fair", u"Invitation"}));
  goTo(At(13, 0));
  pump();
  const std::vector<std::u16string> wednesday = Rows(*view);
  EXPECT_EQ(wednesday.front(), u"Team stand-up");
  EXPECT_EQ(wednesday.back(), u"Server maintenance");
  EXPECT_EQ(std::count(wednesday.begin(), wednesday.end(), u"Deleted"), 0);
  EXPECT_EQ(std::count(wednesday.begin(), wednesday.end(), u"A mail of Wednesday"), 0);
  save("calendar-agenda");

  // The frame's walk over the chosen items: the checked rows, then none;
  // with every row, all of them.
  CItemListCtrl* list = view->GetList();
  list->ToggleCheck(1);
  list->ToggleCheck(3);
  int position = -1;
  ASSERT_NE(view->GetNextItem(position, false, false), nullptr);
  EXPECT_EQ(position, 1);
  ASSERT_NE(view->GetNextItem(position, false, false), nullptr);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(view->GetNextItem(position, false, false), nullptr);
  position = -1;
  int count = 0;
  while (view->GetNextItem(position, false, true)) ++count;
  EXPECT_EQ(count, list->GetRowCount());
  // A deleted item's row goes without a new query; the selection stays in
  // the list.
  const int rows = list->GetRowCount();
  view->RemoveRowAt(0);
  EXPECT_EQ(list->GetRowCount(), rows - 1);
  EXPECT_EQ(Rows(*view).front(), wednesday[1]);
  int row = 99;
  view->RestoreSelection(row);
  EXPECT_EQ(row, rows - 2);
  EXPECT_EQ(view->GetCurrentIndex(), rows - 2);
  ASSERT_NE(view->GetFocusedItem(), nullptr);
  EXPECT_EQ(view->GetFocusedItem()->m_strSubject, wednesday.back());
  // Leaving the view empties the list; a load fills it again once.
  platform::SendMessage(view->GetSafeHwnd(), WM_CLIENT_DEACTIVATE, 0, 0);
  EXPECT_EQ(list->GetRowCount(), 0);
  platform::SendMessage(view->GetSafeHwnd(), WM_CLIENT_LOAD_ITEMS, 0, 0);
  platform::SendMessage(view->GetSafeHwnd(), WM_CLIENT_LOAD_ITEMS, 0, 0);
  EXPECT_EQ(Rows(*view), wednesday);
  // The view buttons switch to the other calendar views.
  ASSERT_TRUE(frame()->OnCommand(ID_VIEW_DAY));
  EXPECT_NE(current<CDayView>(), nullptr);
  ASSERT_TRUE(frame()->OnCommand(ID_VIEW_AGENDA));
  EXPECT_EQ(current<CAgendaView>(), view);
}

// The agenda reached with its button from the other views shows its day's
// items each time, as the day view keeps showing its own.
TEST_F(CalendarViewsTest, TheAgendaShowsItsDayWheneverItsButtonOpensIt) {
  ASSERT_TRUE(Start(u"/d-0"));
  frame()->ShowFrame();
  goTo(At(14, 0));
  pump();
  platform::MenuBar* bar = frame()->GetWindow()->GetMenuBar();
  auto tap = [&](platform::UINT id) {
    QToolButton* button = bar->CommandButton(id);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    pump();
  };
  const std::vector<std::u16string> thursday{u"Server maintenance", u"Parking code", u"Send the report"};
  for (platform::UINT from : {ID_VIEW_DAY, ID_VIEW_WEEK, ID_VIEW_MONTH, ID_VIEW_DAY}) {
    SCOPED_TRACE(from);
    if (frame()->GetCurrentView()->GetViewId() != from) tap(from);
    ASSERT_EQ(frame()->GetCurrentView()->GetViewId(), from);
    tap(ID_VIEW_AGENDA);
    CAgendaView* agenda = current<CAgendaView>();
    ASSERT_NE(agenda, nullptr);
    EXPECT_EQ(Rows(*agenda), thursday);
    EXPECT_EQ(agenda->GetHeaderBar()->GetTitle(), u"03/14/24");
  }
  save("calendar-agenda-from-day");
  // Back in the day view its blocks are there as before.
  tap(ID_VIEW_DAY);
  EXPECT_EQ(Subjects(*current<CDayView>()->GetDayCtrl()), std::vector<std::u16string>{u"Server maintenance"});
}

TEST_F(CalendarViewsTest, TheFolderButtonOpensTheFolderTree) {
  ASSERT_TRUE(Start(u"/d-0"));
  frame()->ShowFrame();
  pump();
  CCalendarFolderBar* bar = current<CDayView>()->GetFolderBar();
  click(bar->GetButton(ID_FOLDER_POPUP));
  CFolderTreePopup* first = bar->GetFolderTree();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  save("calendar-folder-tree");
  // A second tap closes the first tree before it opens the next, which the
  // first one's late report of its closing leaves open.
  click(bar->GetButton(ID_FOLDER_POPUP));
  pump();
  CFolderTreePopup* second = bar->GetFolderTree();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->isVisible());
  // A tap on "Sent Items" opens that folder in the message list.
  CFolderRecord* sent = nullptr;
  m_app->GetDatabase()->GetUserStore()->GetFolderTree()->GetChildren()->FindByKey(u"ZV4", sent);
  ASSERT_NE(sent, nullptr);
  QTreeWidgetItem* item = second->FindItem(sent);
  ASSERT_NE(item, nullptr);
  QTest::mouseClick(second->viewport(), Qt::LeftButton, {}, second->visualItemRect(item).center());
  pump();
  EXPECT_EQ(bar->GetFolderTree(), nullptr);
  EXPECT_EQ(m_app->GetCurrentFolder()->m_strKey, u"ZV4");
  EXPECT_EQ(frame()->GetCurrentView()->GetViewId(), ID_VIEW_MESSAGE_LIST);
}

TEST_F(CalendarViewsTest, PicturesOfTheViews) {
  struct Case {
    const char16_t* line;
    const char* name;
    COleDateTime date;
    int scroll;  // hour at the top of a grid, -1 as it opens
  } cases[] = {
      {u"/d-0", "calendar-day", At(13, 0), -1},
      {u"/d-0", "calendar-day-afternoon", At(13, 0), 11},
      {u"/d-0", "calendar-day-invitation", At(12, 0), 8},
      {u"/w-0", "calendar-week", At(13, 0), -1},
      {u"/m-0", "calendar-month-2007", COleDateTime(2007, 1, 20, 0, 0, 0), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Start(c.line));
    goTo(c.date);
    if (c.scroll >= 0) {
      if (auto* day = current<CDayView>()) day->GetDayCtrl()->verticalScrollBar()->setValue(c.scroll * 34);
    }
    save(c.name);
    Stop();
  }
}

}  // namespace
