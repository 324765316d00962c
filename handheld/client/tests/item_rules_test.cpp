// The rules of the client's item commands, without a window: what each
// command does to an item's status bits, action code, show-as value, alarm
// and comment, and how the list follows the change.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mailboxdb/item_record.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/item_rules.h"

namespace {

constexpr platform::DWORD kAppt = ITEM_KIND_APPOINTMENT;
constexpr platform::DWORD kMail = ITEM_KIND_MAIL;
constexpr platform::DWORD kTask = ITEM_KIND_TASK;
constexpr platform::DWORD kReceived = ITEM_BOX_RECEIVED;
constexpr platform::DWORD kSent = ITEM_BOX_SENT;
constexpr platform::DWORD kOpened = ITEM_STATUS_OPENED;
constexpr platform::DWORD kRead = ITEM_STATUS_READ;
constexpr platform::DWORD kDeleted = ITEM_STATUS_DELETED;
constexpr platform::DWORD kAccepted = ITEM_STATUS_ACCEPTED;
constexpr platform::DWORD kDeclined = ITEM_STATUS_DECLINED;
// What a rule gives, in short: the bits and action afterwards, the alarm,
// and the marks below.
enum Marks { kWhole = 1, kClearComment = 2, kStoreComment = 4, kMovesRow = 8 };
// Builds the expected result of a case that applies. marks is an OR of Marks bits split into the
// four flags, and showAs defaults to -1 unless a show-as case passes one. For example, kWhole |
// kClearComment | kMovesRow is 11, which sets whole, clear-comment and moves-row but not
// store-comment.
ItemChange changed(platform::DWORD status, platform::DWORD action, AlarmEffect alarm = AlarmEffect::Keep, int marks = 0,
                   int showAs = -1) {
  // Aggregate initialization is positional, so these values must follow ItemChange's declaration
  // order: applies, status, action, show-as, alarm, clear, store, whole, moves. Swapping two of
  // the flag arguments would make the test compare the wrong flags without any error.
  return ItemChange{true, status, action, showAs, alarm, (marks & kClearComment) != 0, (marks & kStoreComment) != 0,
                    (marks & kWhole) != 0, (marks & kMovesRow) != 0};
}
// Expected result for every case a command leaves alone. shown() turns any change with m_bApplies
// false into the same text, so its other fields never take part in the comparison.
const ItemChange kLeftAlone;

// The defaults give an item with no pending action and no stored comment, which most cases need.
ItemFacts facts(platform::DWORD kind, platform::DWORD box, platform::DWORD status, platform::DWORD action = 0,
                bool comment = false) {
  return ItemFacts{kind, box, status, action, comment};
}

// A change as a failure shows it.
std::string shown(const ItemChange& c) {
  // Collapsing every change that does not apply into one text means a left-alone item matches
  // kLeftAlone whatever the rule put in the other fields.
  if (!c.m_bApplies) return "left alone";
  // The fixed words, four numbers of at most ten digits and all four flag words fit in 160 bytes.
  // snprintf cuts the text short rather than writing past the buffer.
  char text[160];
  // Comparing formatted text makes a failure print both changes readably. The alarm prints as its
  // underlying integer.
  std::snprintf(text, sizeof text, "status 0x%X action %u show-as %d alarm %d%s%s%s%s", c.m_dwStatus, c.m_dwAction,
                c.m_nShowAs, static_cast<int>(c.m_alarm), c.m_bWholeRecord ? " whole" : "",
                c.m_bClearComment ? " clear-comment" : "", c.m_bStoreComment ? " store-comment" : "",
                c.m_bMovesRow ? " moves-row" : "");
  return text;
}

// Feeds each case's command, item facts and decline choice to ChangeOfItemCommand and expects
// exactly the listed change. Every case passes a decline choice, but only the decline cases vary
// it.
TEST(ItemRulesTest, EachCommandChangesAnItemAsItsRuleSays) {
  // A DeclineChoice is {delete after declining, comment text}; these four cover delete or keep,
  // each with and without a comment.
  const DeclineChoice deletes{true, u""};
  const DeclineChoice keeps{false, u""};
  const DeclineChoice keepsSaying{false, u"No"};
  const DeclineChoice deletesSaying{true, u"No"};
  const AlarmEffect arm = AlarmEffect::Arm;
  const AlarmEffect clear = AlarmEffect::Clear;
  const AlarmEffect keep = AlarmEffect::Keep;
  constexpr platform::DWORD kDeleteEverywhere = ITEM_ACTION_DELETE_EVERYWHERE;
  // Read together, the cases pin down some uneven rules. A plain decline given keepsSaying still
  // expects kDeleted and the delete-everywhere action, so that command ignores the choice.
  // Declining with a comment an item already declined is left alone when kept, but is still
  // deleted when the choice deletes, without storing the comment again. Accepting a task keeps the
  // alarm, while accepting an appointment arms it.
  struct Case {
    const char* what;
    platform::UINT command;
    ItemFacts item;
    DeclineChoice decline;
    ItemChange change;
  } const cases[] = {
      {"read: opened and read", ID_ITEM_MARK_READ, facts(kMail, kReceived, 0x4000), deletes, changed(0x4012, 0)},
      {"read: opened only is not read yet", ID_ITEM_MARK_READ, facts(kMail, kReceived, kOpened, 3), deletes,
       changed(kOpened | kRead, 3)},
      {"read: already both", ID_ITEM_MARK_READ, facts(kMail, kReceived, kOpened | kRead), deletes, kLeftAlone},
      {"unread", ID_ITEM_MARK_UNREAD, facts(kMail, kReceived, kOpened | kRead), deletes, changed(kOpened, 0)},
      {"unread: not read", ID_ITEM_MARK_UNREAD, facts(kMail, kReceived, kOpened), deletes, kLeftAlone},
      {"completed: a task", ID_ITEM_COMPLETED, facts(kTask, kSent, 0), deletes, changed(ITEM_STATUS_COMPLETED, 0)},
      {"completed: not a task", ID_ITEM_COMPLETED, facts(kAppt, kReceived, 0), deletes, kLeftAlone},
      {"completed: already", ID_ITEM_COMPLETED, facts(kTask, kSent, ITEM_STATUS_COMPLETED), deletes, kLeftAlone},
      {"private", ID_ITEM_PRIVATE, facts(kMail, kSent, kRead), deletes, changed(kRead | ITEM_STATUS_PRIVATE, 0)},
      {"private: already", ID_ITEM_PRIVATE, facts(kMail, kSent, ITEM_STATUS_PRIVATE), deletes, kLeftAlone},
      {"accept an invitation", ID_ITEM_ACCEPT, facts(kAppt, kReceived, kRead), deletes,
       changed(kRead | kAccepted, 0, arm)},
      {"accept a task: no alarm", ID_ITEM_ACCEPT, facts(kTask, kReceived, 0), deletes, changed(kAccepted, 0, keep)},
      {"accept one declined with a comment and deleted", ID_ITEM_ACCEPT,
       facts(kAppt, kReceived, kDeleted | kDeclined, kDeleteEverywhere, true), deletes,
       changed(kAccepted, 0, arm, kWhole | kClearComment | kMovesRow)},
      {"accept one declined without a comment", ID_ITEM_ACCEPT, facts(kAppt, kReceived, kDeclined), deletes,
       changed(kAccepted, 0, arm)},
      {"accept: accepted and deleted", ID_ITEM_ACCEPT, facts(kAppt, kReceived, kAccepted | kDeleted, 1), deletes,
       changed(kAccepted, 0, arm, kMovesRow)},
      {"accept: already accepted", ID_ITEM_ACCEPT, facts(kAppt, kReceived, kAccepted), deletes, kLeftAlone},
      {"accept: mail", ID_ITEM_ACCEPT, facts(kMail, kReceived, 0), deletes, kLeftAlone},
      {"accept: sent", ID_ITEM_ACCEPT, facts(kAppt, kSent, 0), deletes, kLeftAlone},
      {"decline: deletes, whatever was chosen before", ID_ITEM_DECLINE, facts(kAppt, kReceived, kAccepted | kRead),
       keepsSaying, changed(kDeleted | kRead, kDeleteEverywhere, clear, kMovesRow)},
      {"decline: mail", ID_ITEM_DECLINE, facts(kMail, kReceived, 0), deletes, kLeftAlone},
      {"decline with a comment, kept", ID_ITEM_DECLINE_COMMENT, facts(kAppt, kReceived, kAccepted), keepsSaying,
       changed(kDeclined, 0, clear, kWhole | kStoreComment)},
      {"decline with a comment, deleted", ID_ITEM_DECLINE_COMMENT, facts(kTask, kReceived, 0), deletesSaying,
       changed(kDeleted, kDeleteEverywhere, keep, kWhole | kStoreComment | kMovesRow)},
      {"decline, kept: already declined", ID_ITEM_DECLINE_COMMENT, facts(kAppt, kReceived, kDeclined), keeps,
       kLeftAlone},
      {"decline, deleted: already declined", ID_ITEM_DECLINE_COMMENT, facts(kAppt, kReceived, kDeclined), deletes,
       changed(kDeclined | kDeleted, kDeleteEverywhere, clear, kMovesRow)},
      {"undelete", ID_ITEM_UNDELETE, facts(kAppt, kReceived, kDeleted | kRead, kDeleteEverywhere), deletes,
       changed(kRead, 0, arm)},
      {"undelete: an action pending only", ID_ITEM_UNDELETE, facts(kMail, kReceived, 0, 3), deletes, changed(0, 0)},
      {"undelete: nothing to undo", ID_ITEM_UNDELETE, facts(kMail, kReceived, kRead), deletes, kLeftAlone},
      {"show as out of office", ID_APPT_SHOW_AS_3, facts(kAppt, kSent, kRead, 2), deletes,
       changed(kRead, 2, keep, 0, 3)},
      {"show as: not an appointment", ID_APPT_SHOW_AS_1, facts(kTask, kSent, 0), deletes, kLeftAlone},
      {"open changes nothing by itself", ID_ITEM_OPEN, facts(kMail, kReceived, 0), deletes, kLeftAlone},
  };
  for (const Case& c : cases) {
    // c.what labels each row, so a failure names the case while the loop goes on to the others.
    EXPECT_EQ(shown(ChangeOfItemCommand(c.command, c.item, c.decline)), shown(c.change)) << c.what;
  }
}

// Which rows a change may take out of what the filter shows: the view
// filter's status criteria (1 accepted, 3 completed, 5 opened, 7 read,
// 9 private) each command's change can alter.
TEST(ItemRulesTest, EachCommandNamesTheFilterCriteriaItsChangeCanAlter) {
  // criteria holds at most two criterion numbers padded with zero. Mark-read lists 5 and 7 because
  // it can set both opened and read.
  struct Case {
    platform::UINT command;
    ListFollow follow;
    std::array<int, 2> criteria;
  } const cases[] = {
      {ID_ITEM_MARK_READ, ListFollow::Filter, {5, 7}},  {ID_ITEM_MARK_UNREAD, ListFollow::Filter, {7, 0}},
      {ID_ITEM_COMPLETED, ListFollow::Filter, {3, 0}},  {ID_ITEM_PRIVATE, ListFollow::Filter, {9, 0}},
      {ID_ITEM_ACCEPT, ListFollow::Filter, {1, 0}},     {ID_ITEM_DECLINE, ListFollow::Filter, {1, 0}},
      {ID_ITEM_DECLINE_COMMENT, ListFollow::Filter, {1, 0}}, {ID_ITEM_UNDELETE, ListFollow::Rows, {0, 0}},
      {ID_APPT_SHOW_AS_0, ListFollow::None, {0, 0}},    {ID_APPT_SHOW_AS_2, ListFollow::None, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // A null rule means the command has none in this table.
    const ItemCommandRule* rule = ItemCommandRuleOf(c.command);
    // ASSERT_NE returns from the whole test on failure, so the remaining cases are skipped and
    // rule is never dereferenced while null.
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->m_follow, c.follow);
    // std::array compares element by element in order, so {5, 7} does not match {7, 5}.
    EXPECT_EQ(rule->m_criteria, c.criteria);
  }
  // The dialogs' commands change items through their dialogs.
  for (const platform::UINT command : {ID_ITEM_OPEN, ID_ITEM_REPLY, ID_ITEM_FORWARD, ID_ITEM_RESEND, ID_ITEM_DELETE,
                                       ID_ITEM_DELETE_OPTIONS, ID_EMPTY_TRASH, ID_ITEM_PROPERTIES}) {
    // The command id is streamed so a failure names which dialog command unexpectedly has a rule.
    EXPECT_EQ(ItemCommandRuleOf(command), nullptr) << command;
  }
}

// The table bears out ListUpdateAfterChange's rule. A count of zero or below gives Nothing
// whatever the flags. One changed item gives Repaint with neither flag and RemoveRow with either.
// More than one changed item gives Requery when a flag is set but stays Repaint without one, as
// the count of 4 shows.
TEST(ItemRulesTest, TheListFollowsAChangeByWhatTheFilterShows) {
  struct Case {
    // Number of items the change touched; -1 is handled like 0.
    int changed;
    // filterDepends says the view filter uses a criterion the change can alter, and movesRow says
    // the row leaves its place in the list.
    bool filterDepends, movesRow;
    ListUpdate update;
  } const afterChange[] = {
      {0, true, true, ListUpdate::Nothing},      {-1, true, false, ListUpdate::Nothing},
      {1, false, false, ListUpdate::Repaint},    {4, false, false, ListUpdate::Repaint},
      {1, true, false, ListUpdate::RemoveRow},   {1, false, true, ListUpdate::RemoveRow},
      {2, true, false, ListUpdate::Requery},     {3, false, true, ListUpdate::Requery},
  };
  for (const Case& c : afterChange) {
    EXPECT_EQ(ListUpdateAfterChange(c.changed, c.filterDepends, c.movesRow), c.update)
        << c.changed << " " << c.filterDepends << " " << c.movesRow;
  }
  // ListUpdateAfterRows serves commands that follow by rows, such as undelete. One row is removed
  // in place in the message list or the agenda, but the day view and view id 0 requery. Two rows
  // requery even in the message list.
  struct RowsCase {
    int changed;
    platform::UINT view;
    ListUpdate update;
  } const afterRows[] = {
      {0, ID_VIEW_MESSAGE_LIST, ListUpdate::Nothing}, {1, ID_VIEW_MESSAGE_LIST, ListUpdate::RemoveRow},
      {1, ID_VIEW_AGENDA, ListUpdate::RemoveRow},     {2, ID_VIEW_MESSAGE_LIST, ListUpdate::Requery},
      {1, ID_VIEW_DAY, ListUpdate::Requery},          {1, 0, ListUpdate::Requery},
  };
  for (const RowsCase& c : afterRows) {
    // Both inputs are streamed so a failing row can be found in the table.
    EXPECT_EQ(ListUpdateAfterRows(c.changed, c.view), c.update) << c.changed << " " << c.view;
  }
}

}  // namespace
