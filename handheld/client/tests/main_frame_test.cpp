// The main frame: command-line switches, view switching, dates, folders,
// filters, command routing and enabled states, exit to the Today screen, and
// pictures of the frame.

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>

#include "client_fixture.h"
#include "platform/text.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/folder_list.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/user_store.h"
#include "pdaclient/base_view.h"
#include "pdaclient/calendar_bars.h"
#include "pdaclient/calendar_ids.h"
#include "pdaclient/calendar_view.h"
#include "pdaclient/image_button.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/folder_tree_popup.h"
#include "pdaclient/message_list_view.h"
#include "pdafoundation/date_functions.h"
#include "pdashell/input_panel.h"
#include "pdashell/menu_bar.h"
#include "platform/testing/programs.h"
#include "platform/window_directory.h"

namespace fs = std::filesystem;

namespace {

class MainFrameTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (HasFatalFailure()) return;
    MakeDatabase([](CMailboxDatabase& database) {
      database.GetSettings()->SetText(u"Ada", USER_TEXT_DISPLAY_NAME);
      database.GetSettings()->m_bChanged = true;
    });
  }
  CMainFrame* frame() const { return m_app->GetMainFrame(); }
  CBaseView* view() const { return frame()->GetCurrentView(); }
  CPlaceholderView* placeholder() const { return dynamic_cast<CPlaceholderView*>(view()); }
  CMessageListView* list() const { return dynamic_cast<CMessageListView*>(frame()->GetView(ID_VIEW_MESSAGE_LIST)); }
  void pump() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
};

TEST_F(MainFrameTest, EachSwitchOpensItsViewFolderAndFilter) {
  struct Case {
    const char16_t* line;
    platform::UINT view;
    const char16_t* folder;
    platform::DWORD calendarKind;
  } cases[] = {
      {u"", ID_VIEW_MESSAGE_LIST, u"ZV2", 1},
      {u"/appt", ID_VIEW_MONTH, u"ZV6", 1},
      {u"/task", ID_VIEW_AGENDA, u"ZV6", 4},
      {u"/note", ID_VIEW_AGENDA, u"ZV6", 5},
      {u"/a-0", ID_VIEW_AGENDA, u"ZV6", 1},
      {u"/a-a", ID_VIEW_AGENDA, u"ZV6", 3},
      {u"/w-0", ID_VIEW_WEEK, u"ZV6", 1},
      {u"/m-0", ID_VIEW_MONTH, u"ZV6", 1},
      {u"/d-0", ID_VIEW_DAY, u"ZV6", 1},
      {u"/tr-0", ID_VIEW_MESSAGE_LIST, u"ZV3", 1},
      {u"/w-0 /task", ID_VIEW_AGENDA, u"ZV6", 4},  // the table's order decides, not the line's
      {u"x/d-0y", ID_VIEW_DAY, u"ZV6", 1},          // a substring anywhere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.line));
    ASSERT_TRUE(Start(c.line));
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(view()->GetViewId(), c.view);
    EXPECT_EQ(view()->GetDlgCtrlID(), AFX_IDW_PANE_FIRST);
    EXPECT_TRUE(view()->isVisible());
    EXPECT_EQ(m_app->GetCurrentFolder()->m_strKey, c.folder);
    EXPECT_EQ(m_app->m_calendarFilter.kind, c.calendarKind);
    // The first view is asked to load its items once (the list shows its
    // count then).
    pump();
    if (placeholder()) {
      EXPECT_EQ(placeholder()->GetLoadCount(), 1);
    } else if (c.view == ID_VIEW_MESSAGE_LIST) {
      ASSERT_NE(list(), nullptr);
      EXPECT_EQ(frame()->GetItemCountBar()->GetCount(), u"0");
    }
    // The item-count bar belongs to the message list only.
    const bool list = c.view == ID_VIEW_MESSAGE_LIST;
    EXPECT_EQ(frame()->GetItemCountBar() && frame()->GetItemCountBar()->isVisible(), list);
    Stop();
  }
}

TEST_F(MainFrameTest, DatesMoveByWeekOrMonthAndTheDayViewResetsATasksFilter) {
  ASSERT_TRUE(Start(u"/task"));
  EXPECT_EQ(m_app->m_calendarFilter.kind, 4u);
  EXPECT_EQ(frame()->GetWeekdayInitials(), u"SMTWTFS");
  const platform::COleDateTime start(2024, 3, 15, 0, 0, 0);
  frame()->SetCurrentDate(start);
  ASSERT_EQ(frame()->SwitchView(6, ID_VIEW_DAY), 0);
  EXPECT_EQ(m_app->m_calendarFilter.kind, 1u);  // the day view shows every kind but mail
  EXPECT_EQ(view()->m_dtViewDate.GetDay(), 15);
  ASSERT_TRUE(frame()->OnCommand(ID_CAL_BACK));
  EXPECT_EQ(frame()->GetCurrentDate().GetDay(), 8);
  EXPECT_EQ(view()->m_dtViewDate.GetDay(), 8);
  ASSERT_EQ(frame()->SwitchView(6, ID_VIEW_MONTH), 0);
  ASSERT_TRUE(frame()->OnCommand(ID_CAL_BACK));
  EXPECT_EQ(frame()->GetCurrentDate().GetMonth(), 2);
  EXPECT_EQ(frame()->GetCurrentDate().GetDay(), 8);
  ASSERT_TRUE(frame()->OnCommand(ID_CAL_FORWARD));
  ASSERT_TRUE(frame()->OnCommand(ID_CAL_FORWARD));
  EXPECT_EQ(frame()->GetCurrentDate().GetMonth(), 4);
  ASSERT_TRUE(frame()->OnCommand(ID_CAL_TODAY));
  EXPECT_EQ(PdaCompareDate(frame()->GetCurrentDate(), platform::COleDateTime::GetCurrentTime()), 0);
  // A view that changes its own date tells the frame, which takes it.
  view()->m_dtViewDate = start;
  platform::SendMessage(frame()->GetSafeHwnd(), WM_CLIENT_DATE_CHANGED, 0, 0);
  EXPECT_EQ(PdaCompareDate(frame()->GetCurrentDate(), start), 0);
  // The date commands belong to the calendar views.
  ASSERT_EQ(frame()->SwitchView(1, ID_VIEW_MESSAGE_LIST), 0);
  EXPECT_FALSE(frame()->OnCommand(ID_CAL_BACK));
}

TEST_F(MainFrameTest, FolderKeysChooseBetweenTheListAndTheLastCalendarView) {
  // A synchronized tree: the Calendar carries the groupware's key.
  MakeDatabase([](CMailboxDatabase& database) {
    CUserStore* store = database.GetUserStore();
    ASSERT_EQ(store->CreateDefaultFolders(), 0);
    CFolderRecord* calendar = nullptr;
    store->GetFolderTree()->GetChildren()->FindByKey(u"ZV6", calendar);
    ASSERT_NE(calendar, nullptr);
    calendar->m_strKey = u"A1234";
    ASSERT_EQ(store->WriteFolderTree(), 0);
  });
  ASSERT_TRUE(Start(u"/w-0"));
  const std::u16string trash = u"ZV3";
  platform::SendMessage(frame()->GetSafeHwnd(), WM_CLIENT_SELECT_FOLDER, 0, reinterpret_cast<platform::LPARAM>(&trash));
  EXPECT_EQ(view()->GetViewId(), ID_VIEW_MESSAGE_LIST);
  EXPECT_EQ(m_app->GetCurrentFolder()->m_strKey, u"ZV3");
  // A groupware calendar key ("A...") is the Calendar: the last calendar view.
  const std::u16string calendar = u"A1234";
  platform::SendMessage(frame()->GetSafeHwnd(), WM_CLIENT_SELECT_FOLDER, 0,
                        reinterpret_cast<platform::LPARAM>(&calendar));
  EXPECT_EQ(view()->GetViewId(), ID_VIEW_WEEK);
  // Unknown keys change nothing.
  const std::u16string unknown = u"ZZ9";
  platform::SendMessage(frame()->GetSafeHwnd(), WM_CLIENT_SELECT_FOLDER, 0,
                        reinterpret_cast<platform::LPARAM>(&unknown));
  EXPECT_EQ(view()->GetViewId(), ID_VIEW_WEEK);
  // Showing views by message; an unknown view id is ignored.
  platform::SendMessage(frame()->GetSafeHwnd(), WM_CLIENT_SHOW_VIEW, SHOW_VIEW_CALENDAR, ID_VIEW_AGENDA);
  EXPECT_EQ(view()->GetViewId(), ID_VIEW_AGENDA);
  platform::SendMessage(frame()->GetSafeHwnd(), WM_CLIENT_SHOW_VIEW, SHOW_VIEW_CALENDAR, 4711);
  EXPECT_EQ(view()->GetViewId(), ID_VIEW_AGENDA);
  EXPECT_EQ(frame()->SwitchView(6, 4711), -1);
  EXPECT_EQ(view()->GetViewId(), ID_VIEW_AGENDA);
}

TEST_F(MainFrameTest, FiltersAndSortsChangeTheSettingsAndTheMenusAskTheHandlers) {
  ASSERT_TRUE(Start());
  EXPECT_FALSE(frame()->IsFiltered());
  ASSERT_TRUE(frame()->OnCommand(ID_FILTER_PRESET));
  EXPECT_EQ(m_app->m_listFilter.status, 6u);
  EXPECT_TRUE(frame()->IsFiltered());
  EXPECT_TRUE(list()->GetFolderBar()->IsFiltered());
  ASSERT_TRUE(frame()->OnCommand(ID_FILTER_CLEAR));
  EXPECT_FALSE(frame()->IsFiltered());
  EXPECT_FALSE(frame()->OnCommand(ID_FILTER_CLEAR));  // nothing to clear: disabled

  ASSERT_TRUE(frame()->OnCommand(ID_SORT_BY_SUBJECT));
  const CDeviceUserRecord* settings = m_app->GetDatabase()->GetSettings();
  EXPECT_EQ(settings->m_nOptionWords[USER_OPTION_SORT_KEY], 2);
  EXPECT_EQ(m_app->GetCurrentIndex(), m_app->GetDatabase()->GetSortedIndex(4));
  ASSERT_TRUE(frame()->OnCommand(ID_SORT_ASCENDING));
  EXPECT_EQ(settings->m_nOptionWords[USER_OPTION_SORT_DIRECTION], 0);

  // The menu bar's pop-ups: the frame's commands are enabled, commands that
  // nothing handles yet are not, the sort choice is checked.
  platform::MenuBar* bar = frame()->GetWindow()->GetMenuBar();
  ASSERT_EQ(bar->MenuButtonCount(), 3);
  QMenu* tools = bar->OpenPopup(2);
  ASSERT_NE(tools, nullptr);
  auto entry = [tools](platform::UINT id) { return tools->findChild<QAction*>(QStringLiteral("c%1").arg(id)); };
  ASSERT_NE(entry(ID_SORT_BY_SUBJECT), nullptr);
  EXPECT_TRUE(entry(ID_SORT_BY_SUBJECT)->isChecked());
  EXPECT_FALSE(entry(ID_SORT_BY_DATE)->isChecked());
  EXPECT_TRUE(entry(ID_REFRESH)->isEnabled());
  EXPECT_TRUE(entry(ID_APP_ABOUT)->isEnabled());
  EXPECT_TRUE(entry(ID_OPTIONS)->isEnabled());
  // The item operations answer on the message list.
  EXPECT_TRUE(entry(ID_EMPTY_TRASH)->isEnabled());
  tools->close();
  QMenu* items = bar->OpenPopup(1);
  EXPECT_TRUE(items->findChild<QAction*>(QStringLiteral("c%1").arg(ID_ITEM_OPEN))->isEnabled());
  items->close();
  ASSERT_NE(bar->CommandButton(ID_REFRESH), nullptr);
  EXPECT_TRUE(bar->CommandButton(ID_REFRESH)->isEnabled());
  EXPECT_TRUE(bar->CommandButton(ID_NEW_MAIL)->isEnabled());

  // The calendar set of bars has the calendar views' buttons.
  ASSERT_EQ(frame()->SwitchView(6, ID_VIEW_DAY), 0);
  ASSERT_NE(bar->CommandButton(ID_VIEW_WEEK), nullptr);
  EXPECT_TRUE(bar->CommandButton(ID_VIEW_WEEK)->isEnabled());
  EXPECT_EQ(bar->CommandButton(ID_REFRESH), nullptr);
}

TEST_F(MainFrameTest, FilterDependsOnFollowsTheKindAndStatusCases) {
  ASSERT_TRUE(Start());
  struct Case {
    ViewFilter filter;
    int kindCode;
    int criterion;
    bool expected;
  } cases[] = {
      {{0, 2, 5}, 3, 0, false},  // all kinds: the kind decides nothing
      {{1, 0, 5}, 3, 0, true},   // all but mail, an appointment
      {{1, 0, 5}, 2, 0, false},  // all but mail, mail
      {{3, 0, 5}, 4, 0, true},   // a task always counts under a kind case
      {{3, 0, 5}, 3, 0, true},
      {{0, 7, 5}, 0, 7, true},   // read shown, read criterion
      {{0, 8, 5}, 0, 7, true},   // unread shown
      {{0, 8, 5}, 0, 5, false},
      {{0, 0, 5}, 0, 7, false},
  };
  for (const Case& c : cases) {
    m_app->m_listFilter = c.filter;
    EXPECT_EQ(frame()->FilterDependsOn(c.kindCode, c.criterion), c.expected)
        << c.filter.kind << "/" << c.filter.status << " " << c.kindCode << " " << c.criterion;
  }
}

TEST_F(MainFrameTest, TheViewFilterDialogSetsSavesAndResetsTheFilter) {
  ASSERT_TRUE(Start());
  const std::string folder = PictureFolder();
  platform::SetDialogAnswerHook(130, [&folder](platform::ResourceDialog& dialog, int) {
    EXPECT_EQ(dialog.GetDlgItemAs<QComboBox>(1015)->currentIndex(), 0);
    EXPECT_EQ(dialog.GetDlgItemAs<QComboBox>(1016)->currentIndex(), 5);
    EXPECT_EQ(dialog.GetDlgItemAs<QComboBox>(1017)->currentIndex(), 2);
    dialog.GetDlgItemAs<QComboBox>(1015)->setCurrentIndex(3);
    dialog.GetDlgItemAs<QComboBox>(1017)->setCurrentIndex(8);
    dialog.GetDlgItemAs<QCheckBox>(1018)->setChecked(true);
    dialog.grab().save(QString::fromStdString(folder + "/dialog130-view-filter.png"));
    dialog.PressButton(platform::IDOK);
  });
  ASSERT_TRUE(frame()->OnCommand(ID_VIEW_FILTER));
  EXPECT_EQ(m_app->m_listFilter, (ViewFilter{3, 8, 5}));
  EXPECT_TRUE(list()->GetFolderBar()->IsFiltered());
  const CDeviceUserRecord* settings = m_app->GetDatabase()->GetSettings();
  EXPECT_EQ(settings->m_nOptionWords[USER_OPTION_LIST_KIND], 3);
  EXPECT_EQ(settings->m_nOptionWords[USER_OPTION_LIST_STATUS], 8);
  EXPECT_EQ(settings->m_nOptionWords[USER_OPTION_LIST_SAVE_DEFAULT], 1);

  // In a calendar view, mail or every kind becomes every kind but mail.
  ASSERT_EQ(frame()->SwitchView(6, ID_VIEW_AGENDA), 0);
  platform::SetDialogAnswerHook(130, [](platform::ResourceDialog& dialog, int) {
    dialog.GetDlgItemAs<QComboBox>(1015)->setCurrentIndex(2);
    dialog.GetDlgItemAs<QComboBox>(1017)->setCurrentIndex(4);
    dialog.PressButton(platform::IDOK);
  });
  ASSERT_TRUE(frame()->OnCommand(ID_VIEW_FILTER_BAR));
  EXPECT_EQ(m_app->m_calendarFilter, (ViewFilter{1, 4, 5}));
  // Reset: the dialog closes and the filter goes back to its default.
  platform::SetDialogAnswerHook(130, [](platform::ResourceDialog& dialog, int) { dialog.PressButton(3); });
  ASSERT_TRUE(frame()->OnCommand(ID_VIEW_FILTER));
  EXPECT_EQ(m_app->m_calendarFilter, (ViewFilter{1, 4, 5}));
  pump();
  EXPECT_EQ(m_app->m_calendarFilter, (ViewFilter{1, 1, 5}));
}

TEST_F(MainFrameTest, TheIdentityFilterKeepsTheOwnIdentityWhenNothingIsChecked) {
  MakeDatabase([](CMailboxDatabase& database) {
    database.GetSettings()->SetText(u"ada@example.org", USER_TEXT_ADDRESS);
    database.GetSettings()->m_bChanged = true;
  });
  ASSERT_TRUE(Start());
  UserIdentityList* identities = m_app->GetDatabase()->GetUserStore()->GetIdentityList();
  ASSERT_NE(identities, nullptr);
  identities->Clear();
  ASSERT_EQ(identities->Add(u"Team", u"team@example.org", false), 0);
  ASSERT_EQ(identities->Add(u"ADA", u"Ada@Example.org", true), 0);
  identities->GetAt(0).m_dwFlags |= 0x40;
  const std::string folder = PictureFolder();
  platform::SetDialogAnswerHook(154, [&folder](platform::ResourceDialog& dialog, int) {
    auto* list = dialog.GetDlgItemAs<QListWidget>(1013);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Team (team@example.org)"));
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    dialog.grab().save(QString::fromStdString(folder + "/dialog154-identities.png"));
    list->item(0)->setCheckState(Qt::Unchecked);
    dialog.GetDlgItemAs<QCheckBox>(1018)->setChecked(true);
    dialog.PressButton(platform::IDOK);
  });
  ASSERT_TRUE(frame()->OnCommand(ID_IDENTITIES));
  // Nothing checked: the user's own identity (names compared without case) is shown.
  EXPECT_EQ(identities->GetAt(0).m_dwFlags & 0x60, 0u);
  EXPECT_EQ(identities->GetAt(1).m_dwFlags & 0x40, 0x40u);
  EXPECT_EQ(identities->GetAt(1).m_dwFlags & 0x20, 0u);
}

// A window of another program on the handheld, hearing broadcasts.
class Listener : public platform::Window {
 public:
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM) override {
    if (message == platform::WM_WININICHANGE) heard.push_back(wParam);
    return 0;
  }
  std::vector<platform::WPARAM> heard;
};

TEST_F(MainFrameTest, ExitToTodayRebuildsTheTodayIndexBroadcastsAndEnds) {
  Listener listener;
  ASSERT_TRUE(platform::RegisterTopLevelWindow(listener.GetSafeHwnd(), u"Today", u"Listener"));
  ASSERT_TRUE(Start());
  EXPECT_FALSE(fs::exists(DatabaseFolder() + "/Idx01.db"));
  // The title strip's exit action gives the command.
  ASSERT_TRUE(frame()->GetWindow()->Strip()->TriggerAction());
  EXPECT_TRUE(fs::exists(DatabaseFolder() + "/Idx01.db"));
  pump();
  EXPECT_EQ(listener.heard, std::vector<platform::WPARAM>{0xF2});
  EXPECT_TRUE(frame()->IsDestroying());
  EXPECT_EQ(platform::FindWindow(u"", u"pdaclient"), platform::HWND{0});
  int code = -1;
  EXPECT_TRUE(platform::IsQuitRequested(&code));
  EXPECT_EQ(code, 0);

  // A frame already on its way out rebuilds and broadcasts, and ends nothing more.
  fs::remove(DatabaseFolder() + "/Idx01.db");
  frame()->ExitToToday();
  EXPECT_TRUE(fs::exists(DatabaseFolder() + "/Idx01.db"));
}

TEST_F(MainFrameTest, PicturesOfTheFrame) {
  const std::string folder = PictureFolder();
  struct Case {
    const char16_t* line;
    const char* name;
    bool panel;
  } cases[] = {{u"", "frame-message-list", false}, {u"/w-0", "frame-week", false},
               {u"/task", "frame-agenda-tasks", false}, {u"/m-0", "frame-month-panel", true}};
  for (const Case& c : cases) {
    ASSERT_TRUE(Start(c.line));
    frame()->SetItemCount(0);
    if (frame()->GetItemCountBar()) {
      EXPECT_EQ(frame()->GetItemCountBar()->GetCount(), u"0");
    }
    frame()->ShowFrame();
    if (c.panel) platform::SipShowIM(platform::SIPF_ON);
    pump();
    const QImage picture = frame()->GetWindow()->grab().toImage();
    EXPECT_EQ(picture.size(), QSize(240, 320));
    picture.save(QString::fromStdString(folder + "/" + c.name + ".png"));
    platform::SipShowIM(platform::SIPF_OFF);
    Stop();
  }
}

}  // namespace

namespace {

// After a synchronization the Calendar carries the groupware's key, and the
// settings record's Calendar key with it: the switches open it, the folder
// pop-up opens it in the calendar views, and the Trash of a tree the engine
// made (type 666) has the Trash's icon.
TEST_F(MainFrameTest, TheCalendarIsFoundByItsTypeAndKeptKeyAfterASynchronization) {
  const std::u16string calendarKey = u"F000006.Office.1";
  MakeDatabase([&](CMailboxDatabase& database) {
    database.GetSettings()->SetText(u"Ada", USER_TEXT_DISPLAY_NAME);
    ASSERT_EQ(database.GetUserStore()->CreateDefaultFolders(), 0);
    CFolderRecord* calendar = nullptr;
    database.GetUserStore()->FindFolder(u"ZV6", calendar);
    ASSERT_NE(calendar, nullptr);
    calendar->m_strKey = calendarKey;
    ASSERT_EQ(database.GetUserStore()->WriteFolderTree(), 0);
    database.GetSettings()->SetText(calendarKey, USER_TEXT_CALENDAR_KEY);
    database.GetSettings()->m_bChanged = true;
  });
  ASSERT_TRUE(Start(u"/w-0"));
  EXPECT_EQ(view()->GetViewId(), ID_VIEW_WEEK);
  EXPECT_EQ(m_app->GetCurrentFolder()->m_strKey, calendarKey);
  // Chosen in the folder pop-up from the message list: the calendar views.
  ASSERT_EQ(m_app->SelectFolder(u"ZV2"), 0);
  ASSERT_EQ(frame()->SwitchView(FOLDER_TYPE_MAILBOX, ID_VIEW_MESSAGE_LIST), 0);
  CFolderRecord* calendar = nullptr;
  m_app->GetDatabase()->GetUserStore()->FindFolder(calendarKey, calendar);
  ASSERT_NE(calendar, nullptr);
  platform::SendMessage(view()->GetSafeHwnd(), WM_CLIENT_SELECT_FOLDER, 0, reinterpret_cast<platform::LPARAM>(calendar));
  pump();
  EXPECT_EQ(m_app->GetCurrentFolder()->m_strKey, calendarKey);
  EXPECT_NE(view()->GetViewId(), ID_VIEW_MESSAGE_LIST);
  EXPECT_EQ(FolderIconIndex(FOLDER_TYPE_TRASH_DESKTOP, 0), FolderIconIndex(FOLDER_TYPE_TRASH, 0));
}

}  // namespace

namespace {

// Left in the Calendar, the client starts again in the calendar views (the
// folder of the last session), and the folder buttons always name the
// folder shown: from there to the Mailbox and back to the Calendar, as a
// person taps them in the folder pop-ups.
TEST_F(MainFrameTest, LeftInTheCalendarTheClientStartsInItsViews) {
  MakeDatabase([](CMailboxDatabase& database) { ASSERT_EQ(database.GetUserStore()->CreateDefaultFolders(), 0); });
  auto choose = [this](QWidget* popupWidget, const char16_t* key) {
    auto* popup = dynamic_cast<CFolderTreePopup*>(popupWidget);
    ASSERT_NE(popup, nullptr);
    CFolderRecord* folder = nullptr;
    m_app->GetDatabase()->GetUserStore()->FindFolder(key, folder);
    ASSERT_NE(folder, nullptr);
    QTreeWidgetItem* row = popup->FindItem(folder);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualItemRect(row).center());
    pump();
  };
  ASSERT_TRUE(Start());
  pump();
  ASSERT_EQ(view()->GetViewId(), ID_VIEW_MESSAGE_LIST);
  EXPECT_EQ(list()->GetFolderBar()->FolderButton().GetCaption(), u"Mailbox");
  choose(list()->GetFolderBar()->OnCommand(ID_FOLDER_BUTTON), u"ZV6");
  ASSERT_EQ(view()->GetViewId(), ID_VIEW_DAY);
  Stop();

  ASSERT_TRUE(Start());
  pump();
  EXPECT_EQ(m_app->GetCurrentFolder()->m_strKey, u"ZV6");
  ASSERT_EQ(view()->GetViewId(), ID_VIEW_DAY);
  auto* calendarView = dynamic_cast<CCalendarViewBase*>(view());
  ASSERT_NE(calendarView, nullptr);
  EXPECT_TRUE(calendarView->isVisible());
  EXPECT_FALSE(list() && list()->isVisible());
  // The calendar's folder pop-up leads to the Mailbox, which the list's
  // button names; its pop-up leads back to the Calendar.
  QTest::mouseClick(calendarView->GetFolderBar()->GetButton(ID_FOLDER_POPUP), Qt::LeftButton);
  pump();
  choose(calendarView->GetFolderBar()->GetFolderTree(), u"ZV2");
  ASSERT_EQ(view()->GetViewId(), ID_VIEW_MESSAGE_LIST);
  EXPECT_EQ(list()->GetFolderBar()->FolderButton().GetCaption(), u"Mailbox");
  choose(list()->GetFolderBar()->OnCommand(ID_FOLDER_BUTTON), u"ZV6");
  EXPECT_EQ(view()->GetViewId(), ID_VIEW_DAY);
  frame()->ShowFrame();
  pump();
  frame()->GetWindow()->grab().save(QString::fromStdString(PictureFolder() + "/frame-started-in-calendar.png"));
}

// The message list shown over the Calendar (as a client before this
// start-up rule left it) names it, and choosing the Calendar in its
// pop-up opens the calendar views.
TEST_F(MainFrameTest, TheCalendarChosenFromAListShowingItOpensTheCalendarViews) {
  MakeDatabase([](CMailboxDatabase& database) { ASSERT_EQ(database.GetUserStore()->CreateDefaultFolders(), 0); });
  ASSERT_TRUE(Start());
  pump();
  ASSERT_EQ(m_app->SelectFolder(u"ZV6"), 0);
  platform::SendMessage(view()->GetSafeHwnd(), WM_CLIENT_LOAD_ITEMS, 0, 0);
  EXPECT_EQ(list()->GetFolderBar()->FolderButton().GetCaption(), u"Calendar");
  auto* popup = dynamic_cast<CFolderTreePopup*>(list()->GetFolderBar()->OnCommand(ID_FOLDER_BUTTON));
  ASSERT_NE(popup, nullptr);
  CFolderRecord* calendar = nullptr;
  m_app->GetDatabase()->GetUserStore()->FindFolder(u"ZV6", calendar);
  QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualItemRect(popup->FindItem(calendar)).center());
  pump();
  EXPECT_EQ(view()->GetViewId(), ID_VIEW_DAY);
}

}  // namespace

namespace {

// Tools > Contacts starts the handheld's contacts program with "contacts";
// where the handheld has none, a box says so rather than nothing happening.
TEST_F(MainFrameTest, ToolsContactsStartsTheContactsProgramOrSaysItIsMissing) {
  ASSERT_TRUE(Start());
  pump();
  platform::MenuBar* bar = frame()->GetWindow()->GetMenuBar();
  ASSERT_TRUE(bar->GiveCommand(ID_OPEN_CONTACTS));
  ASSERT_EQ(m_shown.size(), 1u);
  EXPECT_NE(m_shown[0].text.find("\\Windows\\poutlook.exe"), std::string::npos) << m_shown[0].text;
  // A contacts program in \Windows: started with its argument, no box.
  const std::string report = m_base + "/contacts-started";
  ASSERT_TRUE(platform::testing::WriteFile(Host("Windows/poutlook"),
                                           "#!/bin/sh\necho \"$@\" > " + report + ".tmp && mv " + report + ".tmp " +
                                               report + "\n",
                                           0755));
  ASSERT_TRUE(bar->GiveCommand(ID_OPEN_CONTACTS));
  EXPECT_EQ(platform::testing::WaitForFile(report), "contacts\n");
  EXPECT_EQ(m_shown.size(), 1u);
}

}  // namespace
