// The message list over a real mailbox database: the items of each folder
// in each sort order and filter, the folder pop-up, check marks, taps and
// tap-and-hold, the rows' drawing rules, and pictures of the list.

#include <QCoreApplication>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/folder_list.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/user_store.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/read_form.h"
#include "pdaclient/folder_tree_popup.h"
#include "pdaclient/item_list_ctrl.h"
#include "pdaclient/main_frame.h"
#include "pdashell/menu_bar.h"
#include "pdashell/screen_keeper.h"
#include "pdaclient/message_list_view.h"
#include "platform/text.h"

namespace {

using platform::COleDateTime;
using platform::DWORD;

// One item of the test mailbox.
struct Seed {
  DWORD kind;
  DWORD box;
  DWORD status;
  const char16_t* folder;
  const char16_t* subject;
  const char16_t* sender;
  COleDateTime date;  // created (mail), start (appointment, note), task date
  DWORD priority = 2;
};

constexpr DWORD kMail = ITEM_KIND_MAIL;
constexpr DWORD kAppointment = ITEM_KIND_APPOINTMENT;
constexpr DWORD kTask = ITEM_KIND_TASK;
constexpr DWORD kNote = ITEM_KIND_NOTE;
constexpr DWORD kDeleted = ITEM_STATUS_DELETED;
constexpr DWORD kRead = ITEM_STATUS_READ | ITEM_STATUS_OPENED;

COleDateTime day(int d, int hour = 9) { return COleDateTime(2024, 3, d, hour, 0, 0); }

const std::vector<Seed>& seeds() {
  static const std::vector<Seed> items = {
      // The Mailbox: what the default filter shows, and what it hides.
      {kMail, 1, 0, u"ZV2", u"Budget for the spring term", u"Ann Baker", day(1), 3},
      {kAppointment, 1, 0, u"ZV2", u"Design review", u"Bob Chen", day(2, 14)},
      {kMail, 1, kRead, u"ZV2", u"Lunch on Friday?", u"Bob Chen", day(3), 1},
      {kAppointment, 1, ITEM_STATUS_ACCEPTED, u"ZV2", u"Accepted meeting", u"Dee Evans", day(4)},
      {kMail, 2, 0, u"ZV2", u"Quarterly report", u"Ada", day(5)},
      {kMail, 1, kDeleted, u"ZV2", u"Old news", u"Ann Baker", day(6)},
      {kMail, 1, kDeleted | ITEM_STATUS_DELETED_ON_HANDHELD, u"ZV2", u"Gone for good", u"Ann Baker", day(7)},
      // Elsewhere: sent items of other folders, a deleted task.
      {kMail, 2, kRead, u"ZV5", u"Invoice 2024-03", u"Ada", day(8)},
      {kMail, 2, ITEM_STATUS_ACCEPTED, u"ZV4", u"Minutes of the board", u"Ada", day(9)},
      {kMail, 2, kDeleted, u"ZV4", u"Draft that was dropped", u"Ada", day(10)},
      {kTask, 1, kDeleted, u"ZV5", u"Old task", u"Carl Diaz", day(11)},
      {kNote, 3, kRead, u"F100", u"Project notes", u"Ada", day(12)},
  };
  return items;
}

void addItem(CMailboxDatabase& database, const Seed& seed) {
  CItemRecord item(database.GetSettings(), seed.kind, seed.box == ITEM_BOX_POSTED);
  item.m_dwBoxType = seed.box;
  item.m_dwStatus = seed.status;
  item.m_dwPriority = seed.priority;
  item.m_strFolderKey = seed.folder;
  item.m_strSubject = seed.subject;
  item.m_strSenderName = seed.sender;
  item.m_dtCreated = seed.date;
  if (seed.kind == kAppointment) {
    item.m_dtStart = seed.date;
    COleDateTime end = seed.date;
    end.m_dt += 1.0 / 24;
    item.m_dtEnd = end;
    item.m_strPlace = u"Room 4";
  } else if (seed.kind == kTask) {
    item.m_dtStart = seed.date;
    item.m_dtTask = seed.date;
  } else if (seed.kind == kNote) {
    item.m_dtStart = seed.date;
  }
  if (seed.box == ITEM_BOX_SENT) {
    ASSERT_EQ(item.AddRecipientText(u"Carl Diaz", u"carl@example.org"), 0);
    ASSERT_EQ(item.AddRecipientText(u"Dee Evans", u"dee@example.org"), 0);
  }
  ASSERT_EQ(database.GetMessageStore()->Append(&item, 1), 0);
}

class MessageListTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (HasFatalFailure()) return;
    MakeDatabase([](CMailboxDatabase& database) {
      CDeviceUserRecord* settings = database.GetSettings();
      settings->SetText(u"Ada", USER_TEXT_DISPLAY_NAME);
      CUserStore* store = database.GetUserStore();
      ASSERT_EQ(store->CreateDefaultFolders(), 0);
      // Below the Cabinet: a user folder, and one whose only child is of
      // type 3 (never shown).
      CFolderRecord* cabinet = nullptr;
      store->GetFolderTree()->GetChildren()->FindByKey(u"ZV5", cabinet);
      ASSERT_NE(cabinet, nullptr);
      ASSERT_EQ(cabinet->AddChild(std::make_unique<CFolderRecord>(u"Projects", FOLDER_TYPE_USER, 0, u"F100", cabinet)), 0);
      auto archive = std::make_unique<CFolderRecord>(u"Archive", FOLDER_TYPE_USER, 0, u"F200", cabinet);
      ASSERT_EQ(archive->AddChild(std::make_unique<CFolderRecord>(u"Hidden", 3, 0, u"F201", archive.get())), 0);
      ASSERT_EQ(cabinet->AddChild(std::move(archive)), 0);
      ASSERT_EQ(store->WriteFolderTree(), 0);
      for (const Seed& seed : seeds()) {
        addItem(database, seed);
        if (::testing::Test::HasFatalFailure()) return;
      }
      settings->m_bChanged = true;
    });
  }

  CMainFrame* frame() const { return m_app->GetMainFrame(); }
  CMessageListView* list() const {
    return dynamic_cast<CMessageListView*>(frame()->GetView(ID_VIEW_MESSAGE_LIST));
  }
  CItemListCtrl* control() const { return list()->GetList(); }
  void pump() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  }
  // The subjects of the list's rows, top to bottom (each row's item read).
  std::vector<std::u16string> subjects() const {
    std::vector<std::u16string> result;
    for (int i = 0; i < control()->GetRowCount(); ++i) {
      CItemRecord* item = control()->ReadRowItem(*control()->GetRow(i));
      result.push_back(item ? item->m_strSubject : u"(unreadable)");
    }
    return result;
  }
  QPoint rowPoint(int row, int x) const {
    const QRect rect = control()->visualRect(control()->model()->index(row, 0));
    return QPoint(x, rect.center().y());
  }
};

TEST_F(MessageListTest, EachFolderShowsItsItemsInTheChosenOrderAndFilter) {
  ASSERT_TRUE(Start());
  pump();
  ASSERT_NE(list(), nullptr);
  struct Case {
    const char* name;
    const char16_t* folder;
    int sortType;   // 1 sender, 2 subject, 3 date
    int direction;  // 0 ascending, 1 descending
    ViewFilter filter;
    std::vector<std::u16string> expected;
  } cases[] = {
      // The default: received and unaccepted items of the folder, newest first.
      {"mailbox", u"ZV2", 3, 1, {0, 2, 5}, {u"Lunch on Friday?", u"Design review", u"Budget for the spring term"}},
      {"mailbox ascending", u"ZV2", 3, 0, {0, 2, 5}, {u"Budget for the spring term", u"Design review", u"Lunch on Friday?"}},
      {"mailbox by subject", u"ZV2", 2, 0, {0, 2, 5}, {u"Budget for the spring term", u"Design review", u"Lunch on Friday?"}},
      {"mailbox by sender, descending", u"ZV2", 1, 1, {0, 2, 5}, {u"Lunch on Friday?", u"Design review", u"Budget for the spring term"}},
      {"mailbox, mail only", u"ZV2", 3, 1, {2, 2, 5}, {u"Lunch on Friday?", u"Budget for the spring term"}},
      {"mailbox, unread", u"ZV2", 3, 1, {0, 8, 0}, {u"Quarterly report", u"Accepted meeting", u"Design review", u"Budget for the spring term"}},
      {"mailbox, no filter", u"ZV2", 3, 0, {0, 0, 0},
       {u"Budget for the spring term", u"Design review", u"Lunch on Friday?", u"Accepted meeting", u"Quarterly report"}},
      // Sent Items: the sent items of every folder, whatever the status case.
      {"sent items", u"ZV4", 3, 1, {0, 2, 5}, {u"Minutes of the board", u"Invoice 2024-03", u"Quarterly report"}},
      {"sent items, unread", u"ZV4", 3, 0, {0, 8, 0}, {u"Quarterly report", u"Invoice 2024-03", u"Minutes of the board"}},
      // The Trash: deleted items of every folder and kind, never the removed.
      {"trash", u"ZV3", 3, 1, {0, 2, 5}, {u"Old task", u"Draft that was dropped", u"Old news"}},
      {"trash, mail filter ignored", u"ZV3", 3, 0, {2, 8, 1}, {u"Old news", u"Draft that was dropped", u"Old task"}},
      // A user folder; and a folder with nothing in it.
      {"projects", u"F100", 3, 1, {0, 0, 0}, {u"Project notes"}},
      {"work in progress", u"ZV7", 3, 1, {0, 2, 5}, {}},
  };
  CDeviceUserRecord* settings = m_app->GetDatabase()->GetSettings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(m_app->SelectFolder(c.folder), 0);
    m_app->SetSortType(c.sortType);
    settings->m_nOptionWords[USER_OPTION_SORT_DIRECTION] = c.direction;
    m_app->m_listFilter = c.filter;
    list()->Reload();
    EXPECT_EQ(subjects(), c.expected);
    EXPECT_EQ(frame()->GetItemCountBar()->GetCount(), platform::Utf8ToUtf16(std::to_string(c.expected.size())));
    EXPECT_EQ(list()->GetFolderBar()->FolderButton().GetCaption(), m_app->GetCurrentFolder()->m_strName);
  }
}

TEST_F(MessageListTest, TheSortCommandsAndTheFolderMessageReloadTheList) {
  ASSERT_TRUE(Start());
  pump();
  EXPECT_EQ(subjects(), (std::vector<std::u16string>{u"Lunch on Friday?", u"Design review", u"Budget for the spring term"}));
  // The frame's sort commands (the sort button's menu gives them).
  ASSERT_TRUE(frame()->OnCommand(ID_SORT_ASCENDING));
  pump();
  EXPECT_EQ(subjects().front(), u"Budget for the spring term");
  // The frame's message with a folder key: the list of that folder.
  const std::u16string sent = u"ZV4";
  platform::SendMessage(frame()->GetSafeHwnd(), WM_CLIENT_SELECT_FOLDER, 0, reinterpret_cast<platform::LPARAM>(&sent));
  pump();
  EXPECT_EQ(subjects(), (std::vector<std::u16string>{u"Quarterly report", u"Invoice 2024-03", u"Minutes of the board"}));
  EXPECT_EQ(list()->GetFolderBar()->FolderButton().GetCaption(), u"Sent Items");
  // Leaving for a calendar view empties the hidden list; coming back loads it.
  ASSERT_EQ(frame()->SwitchView(FOLDER_TYPE_CALENDAR, ID_VIEW_DAY), 0);
  pump();
  EXPECT_EQ(control()->GetRowCount(), 0);
  ASSERT_EQ(frame()->SwitchView(FOLDER_TYPE_MAILBOX, ID_VIEW_MESSAGE_LIST), 0);
  pump();
  EXPECT_EQ(control()->GetRowCount(), 3);
  // The sort button's menu holds the frame's sort commands, the current one checked.
  auto* menu = dynamic_cast<QMenu*>(list()->GetFolderBar()->OnCommand(ID_SORT_BUTTON));
  ASSERT_NE(menu, nullptr);
  QAction* ascending = menu->findChild<QAction*>(QStringLiteral("c%1").arg(ID_SORT_ASCENDING));
  ASSERT_NE(ascending, nullptr);
  EXPECT_TRUE(ascending->isChecked());
  QAction* bySubject = menu->findChild<QAction*>(QStringLiteral("c%1").arg(ID_SORT_BY_SUBJECT));
  bySubject->trigger();
  menu->close();
  pump();
  EXPECT_EQ(m_app->GetDatabase()->GetSettings()->m_nOptionWords[USER_OPTION_SORT_KEY], 2);
  EXPECT_EQ(subjects(), (std::vector<std::u16string>{u"Invoice 2024-03", u"Minutes of the board", u"Quarterly report"}));
}

TEST_F(MessageListTest, TheFolderPopUpChoosesOnATapAndNotOnAnExpansion) {
  ASSERT_TRUE(Start());
  pump();
  CMailFolderBar* bar = list()->GetFolderBar();
  auto* popup = dynamic_cast<CFolderTreePopup*>(bar->OnCommand(ID_FOLDER_BUTTON));
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isVisible());
  CUserStore* store = m_app->GetDatabase()->GetUserStore();
  auto folder = [store](const char16_t* key) {
    CFolderRecord* found = nullptr;
    store->GetFolderTree()->GetChildren()->FindByKey(key, found);
    return found;
  };
  // The Cabinet has an expand button; the folder whose only child is of type
  // 3 has none, and that child is not shown.
  QTreeWidgetItem* cabinet = popup->FindItem(folder(u"ZV5"));
  ASSERT_NE(cabinet, nullptr);
  EXPECT_EQ(cabinet->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  QTreeWidgetItem* archive = popup->FindItem(folder(u"F200"));
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(archive->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
  EXPECT_EQ(archive->childCount(), 0);
  EXPECT_EQ(popup->FindItem(folder(u"F201")), nullptr);
  // Expanding the Cabinet moves the selection onto it: no choice.
  cabinet->setExpanded(true);
  popup->setCurrentItem(cabinet);
  pump();
  EXPECT_EQ(popup->GetChosenFolder(), nullptr);
  EXPECT_EQ(m_app->GetCurrentFolder()->m_strKey, u"ZV2");
  // A tap on "Sent Items" chooses it: the bar shows it, the list lists it.
  QTreeWidgetItem* sent = popup->FindItem(folder(u"ZV4"));
  ASSERT_NE(sent, nullptr);
  QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualItemRect(sent).center());
  EXPECT_EQ(popup->GetChosenFolder(), folder(u"ZV4"));
  pump();
  EXPECT_EQ(bar->GetPopup(), nullptr);
  EXPECT_EQ(m_app->GetCurrentFolder()->m_strKey, u"ZV4");
  EXPECT_EQ(bar->FolderButton().GetCaption(), u"Sent Items");
  EXPECT_EQ(control()->GetRowCount(), 3);

  // A tap outside the pop-up closes it and chooses nothing.
  popup = dynamic_cast<CFolderTreePopup*>(bar->OnCommand(ID_FOLDER_BUTTON));
  ASSERT_NE(popup, nullptr);
  QTest::mouseClick(control()->viewport(), Qt::LeftButton, {}, rowPoint(0, 120));
  pump();
  EXPECT_EQ(bar->GetPopup(), nullptr);
  EXPECT_EQ(m_app->GetCurrentFolder()->m_strKey, u"ZV4");
}

TEST_F(MessageListTest, TapsCheckOrSelectAndTheWalkFollowsTheChecks) {
  ASSERT_TRUE(Start());
  pump();
  ASSERT_EQ(control()->GetRowCount(), 3);
  // The left edge toggles the check mark and leaves the selection alone.
  QTest::mouseClick(control()->viewport(), Qt::LeftButton, {}, rowPoint(1, 5));
  EXPECT_EQ(control()->GetRow(1)->m_bChecked, 1u);
  EXPECT_EQ(control()->GetFocusedIndex(), -1);
  // With nothing selected the walk gives the checked row, then nothing.
  int position = -1;
  CItemRecord* item = list()->GetNextItem(position, true, false);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->m_strSubject, u"Design review");
  EXPECT_EQ(position, 1);
  EXPECT_EQ(list()->GetNextItem(position, false, false), nullptr);
  // A tap on the text selects the row and keeps the checks.
  QTest::mouseClick(control()->viewport(), Qt::LeftButton, {}, rowPoint(2, 120));
  EXPECT_EQ(control()->GetFocusedIndex(), 2);
  EXPECT_EQ(control()->GetFirstSelected(), 3);
  int next = control()->GetFirstSelected();
  EXPECT_EQ(control()->GetNextSelected(next), 2);
  EXPECT_EQ(next, 0);
  EXPECT_EQ(control()->GetRow(1)->m_bChecked, 1u);
  EXPECT_EQ(control()->GetRow(2)->m_bChecked, 0u);
  QTest::mouseClick(control()->viewport(), Qt::LeftButton, {}, rowPoint(1, 5));
  EXPECT_EQ(control()->GetRow(1)->m_bChecked, 0u);
  // Nothing checked: the focused item, once, and the position stays.
  position = -1;
  item = list()->GetNextItem(position, true, false);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->m_strSubject, u"Budget for the spring term");
  EXPECT_EQ(position, -1);
  EXPECT_EQ(list()->GetFocusedItem(), item);
  // Every row, checked or not.
  position = 0;
  item = list()->GetNextItem(position, false, true);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(position, 1);
  // The current row is kept over a reload, clamped to the rows there are.
  int row = 7;
  list()->RestoreSelection(row);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(list()->GetCurrentIndex(), 2);
  list()->RemoveRowAt(0);
  EXPECT_EQ(control()->GetRowCount(), 2);
  EXPECT_EQ(subjects().front(), u"Design review");
}

TEST_F(MessageListTest, TapAndHoldOpensTheItemMenuWithTheFramesCommands) {
  ASSERT_TRUE(Start());
  pump();
  // The gesture (a right click here) on a row pops up menu 130.
  QTest::mouseClick(control()->viewport(), Qt::RightButton, {}, rowPoint(0, 120));
  auto* menu = control()->findChild<QMenu*>();
  ASSERT_NE(menu, nullptr);
  auto entry = [menu](platform::UINT id) { return menu->findChild<QAction*>(QStringLiteral("c%1").arg(id)); };
  ASSERT_NE(entry(ID_EDIT_SELECT_ALL), nullptr);
  // The frame's item commands answer for the row.
  EXPECT_TRUE(entry(ID_ITEM_OPEN)->isEnabled());
  // The menu is longer than the screen: its last entries are scrolled to.
  EXPECT_TRUE(menu->geometry().bottom() <= platform::HandheldScreenRect().bottom());
  while (platform::ScrollMenu(menu, 1)) {
  }
  EXPECT_TRUE(entry(ID_EDIT_SELECT_ALL)->isEnabled());
  entry(ID_EDIT_SELECT_ALL)->trigger();
  menu->close();
  pump();
  for (int i = 0; i < control()->GetRowCount(); ++i) EXPECT_EQ(control()->GetRow(i)->m_bChecked, 1u) << i;
  ASSERT_TRUE(frame()->OnCommand(ID_EDIT_DESELECT_ALL));
  pump();
  EXPECT_EQ(control()->GetRow(0)->m_bChecked, 0u);
  // A double tap asks the frame to open the item in the read form.
  m_shown.clear();
  std::vector<std::u16string> opened;
  platform::SetDialogAnswerHook(IDD_READ_ITEM, [&](platform::ResourceDialog& form, int) {
    opened.push_back(form.windowTitle().toStdU16String());
    form.PressButton(platform::IDCANCEL);
  });
  QTest::mouseDClick(control()->viewport(), Qt::LeftButton, {}, rowPoint(0, 120));
  pump();
  // Without a selected row the frame says so; with one it opens it.
  ASSERT_EQ(m_shown.size(), 1u);
  EXPECT_EQ(m_shown[0].text, "You need to highlight an item in the list to use this feature.");
  EXPECT_TRUE(opened.empty());
  QTest::mouseClick(control()->viewport(), Qt::LeftButton, {}, rowPoint(0, 120));
  QTest::mouseDClick(control()->viewport(), Qt::LeftButton, {}, rowPoint(0, 120));
  pump();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find(u" From: "), std::u16string::npos);
}

TEST_F(MessageListTest, RowsKeepAShortSubjectAndChooseTheirIcons) {
  ASSERT_TRUE(Start());
  pump();
  // A subject of 100 characters is kept as 64 and shortened to fit.
  const std::u16string longSubject(100, u'x');
  CItemRecord item(m_app->GetDatabase()->GetSettings(), kMail, 0);
  item.m_dwBoxType = 1;
  item.m_strFolderKey = u"ZV2";
  item.m_strSubject = longSubject;
  item.m_dtCreated = day(20);
  ASSERT_EQ(m_app->GetDatabase()->GetMessageStore()->Append(&item, 1), 0);
  list()->Reload();
  ASSERT_EQ(control()->GetRowCount(), 4);
  ItemListRow* row = control()->GetRow(0);
  ASSERT_NE(control()->ReadRowItem(*row), nullptr);
  EXPECT_EQ(row->m_strText, std::u16string(64, u'x'));
  const QFontMetrics metrics(control()->font());
  const QString fitted = FitText(metrics, row->m_strText, 100);
  EXPECT_TRUE(fitted.endsWith(QStringLiteral("...")));
  EXPECT_LE(metrics.horizontalAdvance(fitted), 100);
  EXPECT_EQ(FitText(metrics, u"short", 100), QStringLiteral("short"));
  // The longest start that fits, of whole characters, also of a line of 200
  // addresses; one character more would not fit.
  std::u16string line;
  for (int i = 0; i < 200; ++i) line += u"person" + std::u16string(3, static_cast<char16_t>(u'0' + i % 10)) + u"@example.org; ";
  for (const std::u16string& text : {row->m_strText, line, u"\U0001F600\U0001F600\U0001F600" + line}) {
    const QString shown = FitText(metrics, text, 100);
    ASSERT_TRUE(shown.endsWith(QStringLiteral("...")));
    const size_t kept = static_cast<size_t>(shown.size()) - 3;
    EXPECT_EQ(shown.left(static_cast<int>(kept)).toStdU16String(), text.substr(0, kept));
    EXPECT_FALSE(QChar::isLowSurrogate(text[kept]));
    EXPECT_LE(metrics.horizontalAdvance(shown), 100);
    const size_t more = kept + (QChar::isHighSurrogate(text[kept]) ? 2 : 1);
    EXPECT_GT(metrics.horizontalAdvance(QString::fromStdU16String(text.substr(0, more)) + QStringLiteral("...")), 100);
  }
  // Kind icons: the kind's first icon, then priority and the read mark.
  struct Case {
    DWORD kind, priority, status;
    int icon;
  } cases[] = {{kTask, 3, 0, 14},  {kTask, 3, kRead, 17}, {kMail, 1, 0, 0},  {kMail, 2, kRead, 4},
               {kAppointment, 2, 0, 7}, {kNote, 1, kRead, 21}, {5, 3, 0, 26}};
  for (const Case& c : cases) {
    CItemRecord probe(nullptr, c.kind, 0);
    probe.m_dwPriority = c.priority;
    probe.m_dwStatus = c.status;
    EXPECT_EQ(ItemKindIcon(probe), c.icon) << c.kind << " " << c.priority << " " << c.status;
  }
  // Two lines a row in the message list, one in the one-line mode.
  const int two = control()->GetRowHeight();
  control()->SetDisplayMode(ITEM_LIST_ONE_LINE);
  EXPECT_LT(control()->GetRowHeight(), two);
  control()->SetDisplayMode(ITEM_LIST_MESSAGES);
}

TEST_F(MessageListTest, TheShowAsCommandsHaveOneMapping) {
  EXPECT_EQ(ShowAsOfCommand(ID_APPT_SHOW_AS_0), 0);
  EXPECT_EQ(ShowAsOfCommand(32802), 3);
  EXPECT_EQ(ShowAsOfCommand(32803), 1);
  EXPECT_EQ(ShowAsOfCommand(32804), 2);
  EXPECT_EQ(ShowAsOfCommand(ID_OPEN_CONTACTS), -1);
}

TEST_F(MessageListTest, PicturesOfTheList) {
  const std::string folder = PictureFolder();
  ASSERT_TRUE(Start());
  frame()->ShowFrame();
  pump();
  m_app->m_listFilter = ViewFilter{0, 0, 0};
  list()->Reload();
  control()->GetRow(1)->m_bChecked = 1;
  control()->GetRow(3)->m_bChecked = 1;
  control()->SelectRow(2);
  pump();
  frame()->GetWindow()->grab().save(QString::fromStdString(folder + "/list-mailbox.png"));
  // The Sent Items, and the pop-up over the bar.
  const std::u16string sent = u"ZV4";
  platform::SendMessage(frame()->GetSafeHwnd(), WM_CLIENT_SELECT_FOLDER, 0, reinterpret_cast<platform::LPARAM>(&sent));
  pump();
  frame()->GetWindow()->grab().save(QString::fromStdString(folder + "/list-sent-items.png"));
  auto* popup = dynamic_cast<CFolderTreePopup*>(list()->GetFolderBar()->OnCommand(ID_FOLDER_BUTTON));
  ASSERT_NE(popup, nullptr);
  pump();
  frame()->GetWindow()->grab().save(QString::fromStdString(folder + "/list-folder-popup.png"));
  popup->Close();
  pump();
  // The tap-and-hold menu and the sort menu.
  QTest::mouseClick(control()->viewport(), Qt::RightButton, {}, rowPoint(0, 120));
  if (auto* menu = control()->findChild<QMenu*>()) {
    menu->grab().save(QString::fromStdString(folder + "/list-item-menu.png"));
    menu->close();
  }
  if (auto* menu = dynamic_cast<QMenu*>(list()->GetFolderBar()->OnCommand(ID_SORT_BUTTON))) {
    menu->grab().save(QString::fromStdString(folder + "/list-sort-menu.png"));
    menu->close();
  }
  // The agenda's way of drawing the same rows.
  control()->SetDisplayMode(ITEM_LIST_AGENDA);
  control()->grab().save(QString::fromStdString(folder + "/list-agenda-mode.png"));
  control()->SetDisplayMode(ITEM_LIST_MESSAGES);
  EXPECT_EQ(frame()->GetWindow()->grab().size(), QSize(240, 320));
}

}  // namespace

namespace {

// Tools > Rebuild Indexes: records the indexes lost (in the message store,
// in no index) are listed again, and stay listed at the next start. Tools >
// Refresh: an item stored while the list was shown appears.
TEST_F(MessageListTest, RebuildIndexesAndRefreshFromTheToolsMenu) {
  MakeDatabase([](CMailboxDatabase& database) {
    addItem(database, {kMail, 1, 0, u"ZV2", u"In the store only", u"Ann Baker", day(20)});
    // The same again, its index entry lost: the store's record alone.
    CItemRecord item(database.GetSettings(), kMail, 0);
    item.m_dwBoxType = 1;
    item.m_strFolderKey = u"ZV2";
    item.m_strSubject = u"Lost from the indexes";
    item.m_strSenderName = u"Bob Chen";
    item.m_dtCreated = day(21);
    ASSERT_EQ(database.GetMessageStore()->Append(&item, 0), 0);
  });
  ASSERT_TRUE(Start());
  pump();
  auto shows = [this](const std::u16string& subject) {
    const std::vector<std::u16string> rows = subjects();
    return std::find(rows.begin(), rows.end(), subject) != rows.end();
  };
  platform::MenuBar* bar = frame()->GetWindow()->GetMenuBar();
  EXPECT_TRUE(shows(u"In the store only"));
  EXPECT_FALSE(shows(u"Lost from the indexes"));
  ASSERT_TRUE(bar->GiveCommand(ID_REBUILD_INDEXES));
  pump();
  EXPECT_TRUE(shows(u"Lost from the indexes"));
  EXPECT_TRUE(shows(u"In the store only"));
  EXPECT_EQ(frame()->GetItemCountBar()->GetCount(), platform::Utf8ToUtf16(std::to_string(control()->GetRowCount())));
  // Stored while the list is shown: not listed until Refresh.
  {
    CItemRecord item(m_app->GetDatabase()->GetSettings(), kMail, 0);
    item.m_dwBoxType = 1;
    item.m_strFolderKey = u"ZV2";
    item.m_strSubject = u"Arrived meanwhile";
    item.m_dtCreated = day(22);
    ASSERT_EQ(m_app->GetDatabase()->GetMessageStore()->Append(&item, 1), 0);
  }
  EXPECT_FALSE(shows(u"Arrived meanwhile"));
  ASSERT_TRUE(bar->GiveCommand(ID_REFRESH));
  pump();
  EXPECT_TRUE(shows(u"Arrived meanwhile"));
  // The next start lists the item too.
  ASSERT_TRUE(Start());
  pump();
  EXPECT_TRUE(shows(u"Lost from the indexes"));
}

}  // namespace
