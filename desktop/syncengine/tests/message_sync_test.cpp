/*
 * Tests of the message sync, run against a real post office and handheld working copy. They cover
 * how the query text follows the session's options, what reaches the handheld, how handheld
 * changes, actions and deletions reach the groupware, folder choice, a search timeout, removal of
 * old records, and a stop. Most tests add items through the fixture, call RunMessageSync once or
 * twice, then compare Handheld(), GroupwareItem() and the post office's Dump(). The post office,
 * the working copy and Settings() carry over between the runs of one test, so a second run sees
 * what the first one left. FolderSyncTest adds a Projects folder and a two-entry folder list
 * before each test.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "deskfoundation/date_format.h"
#include "deskfoundation/text_utils.h"
#include "groupware/gw_session.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/user_store.h"
#include "message_sync_fixture.h"
#include "platform/gwapi.h"
#include "syncengine/message_sync.h"
#include "syncengine/sync_engine_app.h"
#include "syncrunner/shared_sync_block.h"

using platform::COleDateTime;
using platform::COleDateTimeSpan;
namespace gw = platform::gw;

namespace {

// ---- The filter text ------------------------------------------------------------------

TEST_F(MessageSyncTest, FilterFollowsTheOptions) {
  // The time is fixed so the expected dates can be worked out: a week back from 2006/01/30 is
  // 2006/01/23, and 30 days ahead is March 1, which the query bounds with an exclusive "<
  // 2006/03/02".
  const COleDateTime now(2006, 1, 30, 10, 0, 0);
  // Mail is bounded on its modify date, while appointments use DUEEND_DATE >= start and START_DATE
  // < end, so an appointment that only overlaps the window still matches.
  const std::string window = " AND MODIFY_DATE >= 2006/01/23 AND MODIFY_DATE < 2006/03/02";
  const std::string noOutOrDraft = " AND BOX_TYPE <> OUTGOING AND BOX_TYPE <> DRAFT";
  // Only the note clause carries this, which is why the note whose class name contains it is left
  // out in FirstRunBringsTheItemsOfTheDateWindow.
  const std::string ownClass = " AND CLASS_NAME DoesNotContain \"ZELVO\"";
  struct Case {
    const char* name;
    std::function<void(SyncSession&)> set;
    std::string expected;
  };
  const Case cases[] = {
      {"defaults: a week back, 30 days ahead, outgoing and draft items left out",
       [](SyncSession&) {},
       "(MAIL" + window + noOutOrDraft + ") OR (APPOINTMENT AND DUEEND_DATE >= 2006/01/23 AND START_DATE < 2006/03/02" +
           noOutOrDraft + ") OR (TASK AND START_DATE >= 2006/01/23 AND START_DATE < 2006/03/02" + noOutOrDraft +
           ") OR (NOTE AND START_DATE >= 2006/01/23 AND START_DATE < 2006/03/02" + noOutOrDraft + ownClass + ")"},
      {"every box type",
       [](SyncSession& s) { s.m_bItemsOutgoingGW = s.m_bItemsDraftGW = 1; },
       "(MAIL" + window + ") OR (APPOINTMENT AND DUEEND_DATE >= 2006/01/23 AND START_DATE < 2006/03/02) OR (TASK AND "
       "START_DATE >= 2006/01/23 AND START_DATE < 2006/03/02) OR (NOTE AND START_DATE >= 2006/01/23 AND START_DATE < "
       "2006/03/02" + ownClass + ")"},
      {"no window",
       [](SyncSession& s) {
         // Retrieve type 0 drops the date bounds from every clause; the other kinds are off so
         // only the mail clause remains.
         s.m_nRetrieveTypeGW = 0;
         s.m_nItemsApptTypeGW = s.m_nItemsTaskTypeGW = s.m_nItemsNoteTypeGW = 0;
       },
       "(MAIL" + noOutOrDraft + ")"},
      {"a start of no units is today",
       [](SyncSession& s) {
         // A before unit of 0 puts the start at today's midnight, 2006/01/30, and with the after
         // switch off there is no upper bound.
         s.m_nBeforeUnitGW = 0;
         s.m_bAfterGW = 0;
         s.m_nItemsApptTypeGW = s.m_nItemsTaskTypeGW = s.m_nItemsNoteTypeGW = 0;
       },
       "(MAIL AND MODIFY_DATE >= 2006/01/30" + noOutOrDraft + ")"},
      // Since the last connection, to the second after it, as far back as
      // a move of the desktop from one zone to another sets its clock.
      {"since the last connection, to the second after it",
       [](SyncSession& s) {
         // Retrieve type 1 starts from the stored date: January 20 at 15:15 minus 26 hours plus
         // one second gives 2006/01/19 AT 13:15:01.
         s.m_nRetrieveTypeGW = 1;
         s.m_strStartDateGW = "January 20, 2006 3:15 PM";
         s.m_bBeforeGW = s.m_bAfterGW = 0;
         s.m_nItemsApptTypeGW = s.m_nItemsTaskTypeGW = s.m_nItemsNoteTypeGW = 0;
       },
       "(MAIL AND MODIFY_DATE >= 2006/01/19 AT 13:15:01" + noOutOrDraft + ")"},
      {"fixed start and end dates",
       [](SyncSession& s) {
         // With both the before and after switches off, the stored dates bound the window, and the
         // end day counts whole: January 9 becomes "< 2006/01/10".
         s.m_strStartDateGW = "January 2, 2006";
         s.m_strEndDateGW = "January 9, 2006";
         s.m_bBeforeGW = s.m_bAfterGW = 0;
         s.m_nItemsMailTypeGW = s.m_nItemsTaskTypeGW = s.m_nItemsNoteTypeGW = 0;
       },
       "(APPOINTMENT AND DUEEND_DATE >= 2006/01/02 AND START_DATE < 2006/01/10" + noOutOrDraft + ")"},
      {"two months back and a year ahead",
       [](SyncSession& s) {
         // Two units of type 2 back from January 30 give 2005/11/30, and one unit of type 3 ahead
         // gives the exclusive bound 2007/01/31, the day after 2007/01/30.
         s.m_nBeforeUnitGW = 2;
         s.m_nBeforeTypeGW = 2;
         s.m_nAfterUnitGW = 1;
         s.m_nAfterTypeGW = 3;
         s.m_nItemsMailTypeGW = s.m_nItemsApptTypeGW = s.m_nItemsNoteTypeGW = 0;
       },
       "(TASK AND START_DATE >= 2005/11/30 AND START_DATE < 2007/01/31" + noOutOrDraft + ")"},
      {"kind conditions",
       [](SyncSession& s) {
         // Each kind code becomes one condition: appointment 4 gives ACCEPTED, task 7 gives NOT
         // COMPLETED, and note-opened 2 gives NOT READ. Turning incoming off adds BOX_TYPE <>
         // INCOMING, while turning outgoing and draft on removes their exclusions.
         s.m_nRetrieveTypeGW = 0;
         s.m_nItemsMailTypeGW = 0;
         s.m_nItemsApptTypeGW = 4;
         s.m_nItemsTaskTypeGW = 7;
         s.m_nItemsNoteOpenedTypeGW = 2;
         s.m_nPrivateItemsGW = 0;
         s.m_bItemsIncomingGW = 0;
         s.m_bItemsOutgoingGW = s.m_bItemsDraftGW = 1;
       },
       "(APPOINTMENT AND ACCEPTED AND PRIVATE AND BOX_TYPE <> INCOMING) OR (TASK AND NOT COMPLETED AND PRIVATE AND "
       "BOX_TYPE <> INCOMING) OR (NOTE AND NOT READ AND PRIVATE AND BOX_TYPE <> INCOMING" + ownClass + ")"},
      {"every kind switched off", [](SyncSession& s) {
         // With no kind selected the query is empty; EveryKindSwitchedOffSelectsNothing shows that
         // a run then logs a message and writes nothing.
         s.m_nItemsMailTypeGW = s.m_nItemsApptTypeGW = s.m_nItemsTaskTypeGW = s.m_nItemsNoteTypeGW = 0;
       }, ""},
  };
  // Each case builds a fresh session and app, so one case's settings cannot leak into the next.
  // Only BuildQuery is called, so neither the post office nor the working copy is touched.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncSession session;
    c.set(session);
    CSyncEngineApp app;
    app.m_pSession = &session;
    app.m_pGWSession = std::make_unique<CGWSession>();  // the installed client's build, 2520
    EXPECT_EQ(app.m_pMessageSync->BuildQuery(now), c.expected);
  }
}

// The run-level check of the empty-query case: the run still succeeds, but nothing reaches the
// handheld.
TEST_F(MessageSyncTest, EveryKindSwitchedOffSelectsNothing) {
  AddItem(Mail("mail today"));
  Settings().m_nItemsMailTypeGW = Settings().m_nItemsApptTypeGW = 0;
  Settings().m_nItemsTaskTypeGW = Settings().m_nItemsNoteTypeGW = 0;
  const RunResult run = RunMessageSync();
  EXPECT_TRUE(run.ok());
  EXPECT_TRUE(Handheld().empty());
  EXPECT_TRUE(Logged("No item kinds are selected"));
}

// ---- Groupware to handheld --------------------------------------------------------------

TEST_F(MessageSyncTest, FirstRunBringsTheItemsOfTheDateWindow) {
  // The CC recipient checks that recipient names are carried over onto the record.
  gw::Item mailItem = Mail("mail today");
  mailItem.recipients.push_back(gw::Recipient{0, "Bob Smith", "bob@example.org", "NGW", gw::RECIPIENT_CC, 0});
  AddItem(mailItem);
  // Eleven items are added, and only five lie inside the defaults. This mail was modified 20 days
  // ago, outside the week back; the 60-day meeting is past 30 days ahead; the contact note is
  // excluded by its class name; the draft by its box type; the trashed mail by the trash; and
  // Bob's mail by its owner.
  AddItem(Mail("mail of last month", 20));
  // A lead of 15/1440 of a day is 15 minutes, which is checked against start minus task below.
  AddItem(Appointment("meeting tomorrow", 1, 15.0 / 1440.0), "calendar");
  AddItem(Appointment("meeting in two months", 60), "calendar");
  AddItem(Task("task this week", 2), "work");
  AddItem(Note("note today", 0), "cabinet");
  gw::Item own = Note("own contact note", 0);
  own.className = "GW.MESSAGE.NOTE.ZELVO.CONTACT";
  AddItem(own, "cabinet");
  gw::Item draft = Mail("draft mail");
  draft.boxType = gw::BOX_DRAFT;
  AddItem(draft, "work");
  const int64_t trashed = AddItem(Mail("trashed mail"));
  // The deletion moves the item to the trash after it was stored, so the search must skip trashed
  // items.
  ASSERT_TRUE(m_po->DeleteItem(trashed));
  AddItem(Mail("mail of another user"), "mailbox");
  gw::Item bobs = Mail("bob's own mail");
  bobs.ownerId = m_bob;
  AddItem(bobs);

  const RunResult run = RunMessageSync();
  EXPECT_TRUE(run.ok());
  EXPECT_EQ(run.written, 5u);
  // Only "meeting tomorrow" has an alarm, so exactly one alarm is left pending.
  EXPECT_EQ(run.pendingAlarms, 1u);

  const std::vector<HandheldItem> items = Handheld();
  ASSERT_EQ(items.size(), 5u);
  for (const char* subject : {"mail today", "meeting tomorrow", "task this week", "note today", "mail of another user"}) {
    EXPECT_NE(FindBySubject(items, subject), nullptr) << subject;
  }
  const HandheldItem& mail = *FindBySubject(items, "mail today");
  EXPECT_EQ(mail.kind, ITEM_KIND_MAIL);
  EXPECT_EQ(mail.boxType, ITEM_BOX_RECEIVED);
  EXPECT_EQ(mail.message, "Body of mail today");
  EXPECT_EQ(mail.recipients, std::vector<std::string>{"Bob Smith"});
  gw::Folder mailbox;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_MAILBOX, mailbox));
  EXPECT_EQ(mail.folderKey, mailbox.folderId);

  const HandheldItem& meeting = *FindBySubject(items, "meeting tomorrow");
  EXPECT_EQ(meeting.kind, ITEM_KIND_APPOINTMENT);
  ASSERT_TRUE(meeting.start && meeting.end && meeting.task);
  // The Appointment helper makes meetings one hour long, which is why end minus start is 60
  // minutes.
  EXPECT_EQ((*meeting.end - *meeting.start).GetTotalMinutes(), 60.0);
  // The alarm is kept beside the end: 15 minutes before the start.
  EXPECT_EQ((*meeting.start - *meeting.task).GetTotalMinutes(), 15.0);
  EXPECT_NE(meeting.status & ITEM_STATUS_ALARM_PENDING, 0u);

  const HandheldItem& task = *FindBySubject(items, "task this week");
  EXPECT_EQ(task.kind, ITEM_KIND_TASK);
  // For a task, the task date equals the start date.
  EXPECT_TRUE(task.start && task.task && *task.start == *task.task);
  EXPECT_TRUE(Logged("Total Records: 5"));
}

// The unread mail checks that a run does not flip the read state by itself. Dump() compares the
// whole post office, and the lastSync and modified stamps show that no record was rewritten.
TEST_F(MessageSyncTest, SecondRunChangesNothing) {
  AddItem(Mail("mail today"));
  AddItem(Appointment("meeting tomorrow", 1, 15.0 / 1440.0), "calendar");
  AddItem(Task("task this week", 2), "work");
  gw::Item unread = Mail("unread mail");
  unread.opened = false;
  AddItem(unread);
  ASSERT_TRUE(RunMessageSync().ok());
  const std::vector<HandheldItem> first = Handheld();
  const std::string groupware = m_po->Dump();

  const RunResult second = RunMessageSync();
  EXPECT_TRUE(second.ok());
  EXPECT_EQ(second.written, 0u);
  EXPECT_EQ(second.replaced, 0u);
  EXPECT_EQ(m_po->Dump(), groupware);
  const std::vector<HandheldItem> again = Handheld();
  ASSERT_EQ(again.size(), first.size());
  for (const HandheldItem& item : first) {
    const HandheldItem* same = FindBySubject(again, item.subject);
    ASSERT_NE(same, nullptr) << item.subject;
    EXPECT_EQ(same->id, item.id);
    EXPECT_TRUE(same->lastSync == item.lastSync) << item.subject;
    EXPECT_TRUE(same->modified == item.modified) << item.subject;
  }
}

TEST_F(MessageSyncTest, TextsAreCutToTheSizeLimit) {
  struct Case {
    uint8_t mode;
    uint16_t size;
    size_t bodyLength;
    size_t expectedLength;
    bool suffix;
    bool cut;
  };
  // The default mode keeps at most 8192 characters with the suffix included. With mode 2 and size
  // 25, a 30-character body keeps 5 characters plus the 20-character suffix. A size of 5 is
  // shorter than the suffix, so it keeps 5 characters and still sets the cut bit. Mode 1 keeps no
  // text at all.
  const Case cases[] = {
      {0, 0, 8192, 8192, false, false},  // the default limit keeps exactly 8192
      {0, 0, 8193, 8192, true, true},
      {2, 25, 30, 25, true, true},
      {2, 100, 30, 30, false, false},
      {2, 5, 30, 5, false, true},  // a limit shorter than the suffix keeps the start alone
      {1, 0, 30, 0, false, true},  // no text for a new record
  };
  const std::string suffix = " [Message shortened]";
  // Each case adds its own item with a unique subject and runs again; earlier items stay on the
  // handheld, and FindBySubject picks this case's record.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.size) + "/" + std::to_string(c.bodyLength));
    gw::Item item = Mail("sized " + std::to_string(c.mode) + " " + std::to_string(c.size) + " " +
                         std::to_string(c.bodyLength));
    item.body = std::string(c.bodyLength, 'x');
    AddItem(item);
    Settings().m_nSizeLimitGW = c.mode;
    Settings().m_nMessageSizeGW = c.size;
    ASSERT_TRUE(RunMessageSync().ok());
    const std::vector<HandheldItem> items = Handheld();
    const HandheldItem* record = FindBySubject(items, item.subject);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->message.size(), c.expectedLength);
    EXPECT_EQ(record->message.size() >= suffix.size() &&
                  record->message.compare(record->message.size() - suffix.size(), suffix.size(), suffix) == 0,
              c.suffix);
    EXPECT_EQ((record->status & ITEM_STATUS_TEXT_CUT) != 0, c.cut);
  }
}

TEST_F(MessageSyncTest, ARecordWithoutItsTextNeverErasesTheGroupwareText) {
  const int64_t id = AddItem(Note("note with a long text", 0), "cabinet");
  // Mode 1 leaves the handheld record without text, so the second run must carry over the new
  // subject but not the empty message.
  Settings().m_nSizeLimitGW = 1;
  ASSERT_TRUE(RunMessageSync().ok());
  ASSERT_TRUE(ChangeHandheld("note with a long text", [](CItemRecord& r) { r.m_strSubject = u"renamed note"; }));
  ASSERT_TRUE(RunMessageSync().ok());
  gw::Item item;
  ASSERT_TRUE(GroupwareItem(id, item));
  EXPECT_EQ(item.subject, "renamed note");
  EXPECT_EQ(item.body, "Body of note with a long text");
}

// The appointment one day ahead has a three-day lead, so its alarm time is already past; only the
// other two leave alarms pending.
TEST_F(MessageSyncTest, AlarmLeadsKeepTheirHours) {
  // A lead of a day and two hours, one of two hours, and one already past.
  AddItem(Appointment("far ahead", 3, 26.0 / 24.0), "calendar");
  AddItem(Appointment("two hours", 2, 2.0 / 24.0), "calendar");
  AddItem(Appointment("alarm gone by", 1, 3.0), "calendar");
  const RunResult run = RunMessageSync();
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run.pendingAlarms, 2u);
  const std::vector<HandheldItem> items = Handheld();
  const HandheldItem& far = *FindBySubject(items, "far ahead");
  ASSERT_TRUE(far.start && far.task);
  EXPECT_EQ((*far.start - *far.task).GetTotalHours(), 26.0);
  const HandheldItem& two = *FindBySubject(items, "two hours");
  ASSERT_TRUE(two.start && two.task);
  EXPECT_EQ((*two.start - *two.task).GetTotalHours(), 2.0);
  const HandheldItem& gone = *FindBySubject(items, "alarm gone by");
  EXPECT_FALSE(gone.task.has_value());
  EXPECT_EQ(gone.status & ITEM_STATUS_ALARM_PENDING, 0u);
  ASSERT_TRUE(gone.end.has_value());  // the end stays the appointment's end
}

// ---- Handheld to groupware --------------------------------------------------------------

TEST_F(MessageSyncTest, HandheldChangesReachTheGroupware) {
  // Four items, each changed on the handheld in a different way: a text edit, task completion,
  // acceptance of an incoming invitation, and reading a mail.
  const int64_t note = AddItem(Note("posted note", 0), "cabinet");
  const int64_t task = AddItem(Task("open task", 1), "work");
  gw::Item invitation = Appointment("invitation", 2);
  invitation.boxType = gw::BOX_INCOMING;
  const int64_t appointment = AddItem(invitation, "calendar");
  gw::Item unread = Mail("unread mail");
  const int64_t mail = AddItem(unread);
  ASSERT_TRUE(RunMessageSync().ok());

  ASSERT_TRUE(ChangeHandheld("posted note", [](CItemRecord& r) {
    r.m_strSubject = u"renamed note";
    r.m_strMessage = u"new text";
  }));
  ASSERT_TRUE(ChangeHandheld("open task", [](CItemRecord& r) { r.m_dwStatus |= ITEM_STATUS_COMPLETED; }));
  ASSERT_TRUE(ChangeHandheld("invitation", [](CItemRecord& r) { r.m_dwStatus |= ITEM_STATUS_ACCEPTED; }));
  ASSERT_TRUE(ChangeHandheld("unread mail", [](CItemRecord& r) { r.m_dwStatus |= ITEM_STATUS_READ | 0x2; }));
  const RunResult run = RunMessageSync();
  ASSERT_TRUE(run.ok());

  gw::Item item;
  ASSERT_TRUE(GroupwareItem(note, item));
  EXPECT_EQ(item.subject, "renamed note");
  EXPECT_EQ(item.body, "new text");
  ASSERT_TRUE(GroupwareItem(task, item));
  EXPECT_TRUE(item.completed);
  ASSERT_TRUE(GroupwareItem(appointment, item));
  EXPECT_TRUE(item.accepted);
  ASSERT_TRUE(GroupwareItem(mail, item));
  EXPECT_TRUE(item.opened);
  // The handheld holds the merged items, and the next run has nothing to do.
  EXPECT_EQ(run.written, 4u);
  EXPECT_NE(FindBySubject(Handheld(), "renamed note"), nullptr);
  const RunResult third = RunMessageSync();
  EXPECT_TRUE(third.ok());
  EXPECT_EQ(third.written, 0u);

  // From the handheld to the desktop only, nothing comes back to rewrite
  // the records: a change carried still counts as carried at the next run.
  Settings().m_nSyncTypeGW = 2;
  ASSERT_TRUE(ChangeHandheld("renamed note", [](CItemRecord& r) { r.m_strMessage = u"newer text"; }));
  ASSERT_TRUE(RunMessageSync().ok());
  ASSERT_TRUE(GroupwareItem(note, item));
  EXPECT_EQ(item.body, "newer text");
  const std::string groupware = m_po->Dump();
  // The log size is taken before the last run so that only that run's lines are counted; std::min
  // keeps the start iterator inside the vector when the log holds fewer lines than before.
  const size_t before = LogLines().size();
  ASSERT_TRUE(RunMessageSync().ok());
  EXPECT_EQ(m_po->Dump(), groupware);
  const std::vector<std::string>& lines = LogLines();
  EXPECT_EQ(std::count_if(lines.begin() + static_cast<long>(std::min(before, lines.size())), lines.end(),
                          [](const std::string& line) { return line.find("(Update)") != std::string::npos; }),
            0);
}

TEST_F(MessageSyncTest, ActionCodesAndDeletionsFromTheHandheld) {
  struct Case {
    const char* name;
    platform::DWORD status;
    platform::DWORD action;
    bool sent;            // the item is a sent mail with a copy at bob's
    bool groupwareTrashed;
    bool handheldKept;
  };
  // The expectations in the table: a handheld-only deletion with no action or with keep leaves the
  // groupware item alone and drops the record. Decline or delete moves the item to the trash. A
  // plain delete keeps the record, resend trashes the item but keeps the record, and
  // retract-and-delete drops it. Both sent cases must also take back Bob's copy.
  const Case cases[] = {
      {"removed from the handheld", ITEM_STATUS_DELETED_ON_HANDHELD, 0, false, false, false},
      {"removed, declined", ITEM_STATUS_DELETED_ANYWHERE, ACTION_DECLINE, false, true, false},
      {"removed, deleted", ITEM_STATUS_DELETED_ANYWHERE, ACTION_DELETE, false, true, false},
      {"removed, kept", ITEM_STATUS_DELETED_ON_HANDHELD, ACTION_KEEP, false, false, false},
      {"declined", ITEM_STATUS_DELETED, ACTION_DECLINE, false, true, false},
      {"deleted, kept in the trash", ITEM_STATUS_DELETED, ACTION_DELETE, false, true, true},
      {"kept", 0, ACTION_KEEP, false, false, true},
      {"resend", 0, ACTION_RESEND, true, true, true},
      {"retract and delete", 0, ACTION_RETRACT_DELETE, true, true, false},
  };
  // Outgoing items must pass the query, or the sent mails would never reach the handheld.
  Settings().m_bItemsOutgoingGW = 1;
  // All cases in one pair of runs: one to bring the items, one after the
  // handheld changes.
  std::vector<int64_t> ids;
  for (const Case& c : cases) {
    const std::string subject = std::string("action ") + c.name;
    // A sent case builds a draft to Bob in work in progress and sends it, so that Bob holds a copy
    // that can be retracted.
    if (c.sent) {
      gw::Item draft = Mail(subject);
      draft.boxType = gw::BOX_DRAFT;
      draft.recipients.push_back(gw::Recipient{0, "Bob Smith", "bob@example.org", "NGW", gw::RECIPIENT_TO, 0});
      ids.push_back(AddItem(draft, "work"));
      ASSERT_TRUE(m_po->SendItem(ids.back()));
    } else {
      ids.push_back(AddItem(Mail(subject)));
    }
  }
  ASSERT_TRUE(RunMessageSync().ok());
  for (const Case& c : cases) {
    // " (changed)" marks each record, so that a groupware subject still without it shows nothing
    // was written to the item, and the handheld lookup tells the changed record apart.
    ASSERT_TRUE(ChangeHandheld(std::string("action ") + c.name, [&](CItemRecord& r) {
      r.m_dwStatus |= c.status;
      r.m_dwAction = c.action;
      r.m_strSubject += u" (changed)";
    }));
  }
  ASSERT_TRUE(RunMessageSync().ok());
  const std::vector<HandheldItem> items = Handheld();
  // Bob's trash is read once after the second run, then searched for each sent case's subject.
  const std::vector<int64_t> bobsTrash = m_po->TrashItems(m_bob);
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.name);
    const std::string subject = std::string("action ") + c.name;
    gw::Item item;
    ASSERT_TRUE(GroupwareItem(ids[n], item));
    EXPECT_EQ(m_po->IsInTrash(ids[n]), c.groupwareTrashed);
    // Nothing is written into an item the action deleted.
    EXPECT_EQ(item.subject, subject);
    EXPECT_EQ(FindBySubject(items, subject + " (changed)") != nullptr, c.handheldKept);
    if (c.sent) {
      // Bob's copy was taken back.
      bool retracted = false;
      for (int64_t bobsItem : bobsTrash) {
        gw::Item copy;
        ASSERT_TRUE(GroupwareItem(bobsItem, copy));
        retracted = retracted || copy.subject == subject;
      }
      EXPECT_TRUE(retracted);
    }
  }
}

// The records use Bob's real item id but are added on Jane's handheld; neither the delete nor the
// decline may touch Bob's item, and the whole post office must be unchanged.
TEST_F(MessageSyncTest, IdsOfOtherUsersItemsNeverDeleteOrChangeThem) {
  gw::Item bobs = Mail("bob's mail");
  bobs.ownerId = m_bob;
  const int64_t bobsId = AddItem(bobs);
  gw::Item stored;
  ASSERT_TRUE(GroupwareItem(bobsId, stored));
  const std::string groupware = m_po->Dump();
  // Records that carry bob's item id: removed with a delete action, and
  // changed with a decline.
  for (platform::DWORD action : {ACTION_DECLINE, ACTION_DELETE}) {
    AddHandheld(
        [&](CItemRecord& r) {
          r.m_strItemId = AnsiToWide(stored.itemId);
          r.m_strSubject = u"crafted";
          r.m_dwAction = action;
          // The decline record also carries the deleted-on-handheld bit, while the delete record
          // carries only its action code.
          r.m_dwStatus |= action == ACTION_DECLINE ? ITEM_STATUS_DELETED_ON_HANDHELD : 0;
        },
        ITEM_KIND_MAIL);
  }
  ASSERT_TRUE(RunMessageSync().ok());
  EXPECT_FALSE(m_po->IsInTrash(bobsId));
  EXPECT_EQ(m_po->Dump(), groupware);
}

TEST_F(MessageSyncTest, ItemsMadeOnTheHandheldReachTheGroupware) {
  // Three handheld-made records: a posted appointment, a sent mail to Bob, and a sent mail whose
  // made-on-handheld bit is cleared.
  AddHandheld(
      [](CItemRecord& r) {
        r.m_dwBoxType = ITEM_BOX_POSTED;
        r.m_strSubject = u"handheld appointment";
        r.m_strPlace = u"Room 3";
        r.m_dtStart = COleDateTime(DayFromToday(2) + 9.0 / 24.0);
        r.m_dtEnd = COleDateTime(DayFromToday(2) + 10.0 / 24.0);
      },
      ITEM_KIND_APPOINTMENT);
  AddHandheld(
      [](CItemRecord& r) {
        r.m_dwBoxType = ITEM_BOX_SENT;
        r.m_strSubject = u"written on the handheld";
        r.m_strMessage = u"Hello Bob";
        r.AddRecipientText("Bob Smith", "");
      },
      ITEM_KIND_MAIL);
  // Not made by the handheld client as a new item: never sent.
  AddHandheld(
      [](CItemRecord& r) {
        r.m_dwBoxType = ITEM_BOX_SENT;
        // Without this bit, the record is stored as a draft and never sent, as checked below.
        r.m_dwStatus &= ~ITEM_STATUS_MADE_ON_HANDHELD;
        r.m_strSubject = u"not written on the handheld";
        r.AddRecipientText("Bob Smith", "");
      },
      ITEM_KIND_MAIL);
  {
    // The alarm lead is set in the working copy's settings record and marked changed. The new
    // appointment is expected to take it as its alarm, 2 hours 30 minutes.
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(m_workDir), 0);
    db.GetSettings()->m_alarmLead = COleDateTimeSpan(0, 2, 30, 0);
    db.GetSettings()->m_bChanged = true;
    db.Close();
  }
  ASSERT_TRUE(RunMessageSync().ok());

  // Looks for an item by subject in the owner's mailbox, work in progress and sent items, since
  // each record kind may land in a different one of these.
  auto findAt = [&](int64_t owner, const std::string& subject, gw::Item& found) {
    for (int64_t id : m_po->FolderItems(FolderOf(gw::FOLDER_MAILBOX, owner))) {
      if (GroupwareItem(id, found) && found.subject == subject) return true;
    }
    for (int64_t id : m_po->FolderItems(FolderOf(gw::FOLDER_WORK_IN_PROGRESS, owner))) {
      if (GroupwareItem(id, found) && found.subject == subject) return true;
    }
    for (int64_t id : m_po->FolderItems(FolderOf(gw::FOLDER_SENT_ITEMS, owner))) {
      if (GroupwareItem(id, found) && found.subject == subject) return true;
    }
    return false;
  };
  gw::Item item;
  ASSERT_TRUE(findAt(m_jane, "handheld appointment", item));
  EXPECT_EQ(item.place, "Room 3");
  EXPECT_DOUBLE_EQ(item.alarm, COleDateTimeSpan(0, 2, 30, 0).m_span);
  ASSERT_TRUE(findAt(m_jane, "written on the handheld", item));
  // The handheld's sent mail appears as outgoing in Jane's folders and a copy arrives at Bob's,
  // while the other record stays a draft and Bob gets no copy.
  EXPECT_EQ(item.boxType, gw::BOX_OUTGOING);
  gw::Item copy;
  EXPECT_TRUE(findAt(m_bob, "written on the handheld", copy));
  ASSERT_TRUE(findAt(m_jane, "not written on the handheld", item));
  EXPECT_EQ(item.boxType, gw::BOX_DRAFT);
  EXPECT_FALSE(findAt(m_bob, "not written on the handheld", copy));

  // The handheld records carry the groupware ids now; a second run makes nothing new.
  for (const HandheldItem& record : Handheld()) EXPECT_EQ(record.id.rfind("ZV", 0), std::string::npos) << record.subject;
  const std::string groupware = m_po->Dump();
  EXPECT_TRUE(RunMessageSync().ok());
  EXPECT_EQ(m_po->Dump(), groupware);
}

// A second record with an existing id and one with no id are both removed, and the original record
// is kept.
TEST_F(MessageSyncTest, DuplicateAndEmptyIdsOnTheHandheldAreRemoved) {
  AddItem(Mail("mail today"));
  ASSERT_TRUE(RunMessageSync().ok());
  const std::string id = Handheld().front().id;
  AddHandheld([&](CItemRecord& r) { r.m_strItemId = AnsiToWide(id); r.m_strSubject = u"second copy"; }, ITEM_KIND_MAIL);
  AddHandheld([](CItemRecord& r) { r.m_strItemId.clear(); r.m_strSubject = u"no id"; }, ITEM_KIND_MAIL);
  ASSERT_TRUE(RunMessageSync().ok());
  const std::vector<HandheldItem> items = Handheld();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items.front().subject, "mail today");
}

// ---- Folders and the search --------------------------------------------------------

class FolderSyncTest : public MessageSyncTest {
 protected:
  void SetUp() override {
    MessageSyncTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so the check stops setup
    // from continuing on a broken fixture.
    if (HasFatalFailure()) return;
    gw::Folder root, mailbox, cabinet;
    ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_ROOT, root));
    ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_MAILBOX, mailbox));
    ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_CABINET, cabinet));
    // Projects is made under the cabinet, so its device folder is expected to have the cabinet's
    // key as its parent.
    m_projects = m_po->AddFolder(m_jane, cabinet.id, "Projects", gw::FOLDER_USER);
    ASSERT_TRUE(m_po->GetFolder(m_projects, m_projectsFolder));
    m_cabinetId = cabinet.folderId;
    m_mailboxId = mailbox.folderId;
    // Only Mailbox and Projects are in the folder list, each given with its parent's folder id;
    // the work-in-progress item must stay off the handheld.
    Settings().m_folderList.push_back(
        std::make_unique<FolderEntry>("Mailbox", gw::FOLDER_MAILBOX, 1, mailbox.folderId, root.folderId));
    Settings().m_folderList.push_back(
        std::make_unique<FolderEntry>("Projects", gw::FOLDER_USER, 1, m_projectsFolder.folderId, cabinet.folderId));
  }
  int64_t m_projects = 0;
  gw::Folder m_projectsFolder;
  std::string m_cabinetId;
  std::string m_mailboxId;
};

TEST_F(FolderSyncTest, OnlyTheChosenFoldersTakePartAndReachTheHandheld) {
  AddItem(Mail("in the mailbox"));
  gw::Item project = Mail("in a project");
  project.folderId = m_projects;
  AddItem(project);
  AddItem(Mail("in work in progress"), "work");
  std::string projectParent;
  // The after hook reads the engine's folder tree while the engine still exists, since an engine
  // is made afresh for each run.
  const RunResult run = RunMessageSync({}, [&](CSyncEngineApp& app) {
    if (CFolderRecord* folder = app.m_pMessageSync->FindDeviceFolder(m_projectsFolder.folderId)) {
      projectParent = folder->m_pParent != nullptr ? WideToAnsi(folder->m_pParent->m_strKey) : "";
    }
  });
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(projectParent, m_cabinetId);
  const std::vector<HandheldItem> items = Handheld();
  ASSERT_EQ(items.size(), 2u);
  ASSERT_NE(FindBySubject(items, "in a project"), nullptr);
  EXPECT_EQ(FindBySubject(items, "in a project")->folderKey, m_projectsFolder.folderId);
  EXPECT_NE(FindBySubject(items, "in the mailbox"), nullptr);
  // The folder is stored in the handheld's tree.
  CMailboxDatabase db;
  ASSERT_EQ(db.Open(m_workDir), 0);
  ASSERT_EQ(db.GetUserStore()->CreateDefaultFolders(), 0);
  CFolderRecord* found = nullptr;
  db.GetUserStore()->FindFolder(AnsiToWide(m_projectsFolder.folderId), found);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(WideToAnsi(found->m_strName), "Projects");
  // The client opened its mailbox before the run; it still does after the
  // mailbox took the groupware's key.
  ASSERT_NE(db.GetSettings(), nullptr);
  // Both the current and the mailbox keys in the settings record must now hold the groupware
  // mailbox's key.
  EXPECT_EQ(WideToAnsi(db.GetSettings()->GetText(USER_TEXT_CURRENT_KEY)), m_mailboxId);
  EXPECT_EQ(WideToAnsi(db.GetSettings()->GetText(USER_TEXT_MAILBOX_KEY)), m_mailboxId);
  // Every folder key of the settings record follows its folder: the client
  // still finds its Calendar through it.
  gw::Folder calendar;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_jane, gw::FOLDER_CALENDAR, calendar));
  EXPECT_EQ(WideToAnsi(db.GetSettings()->GetText(USER_TEXT_CALENDAR_KEY)), calendar.folderId);
  CFolderRecord* calendarFolder = nullptr;
  db.GetUserStore()->FindFolder(AnsiToWide(calendar.folderId), calendarFolder);
  ASSERT_NE(calendarFolder, nullptr);
  EXPECT_EQ(calendarFolder->m_dwType, FOLDER_TYPE_CALENDAR);
  db.Close();
}

TEST_F(FolderSyncTest, ASearchThatRunsOutOfTimeFailsTheStep) {
  AddItem(Mail("in the mailbox"));
  const RunResult run = RunMessageSync([](CSyncEngineApp& app) {
    // Timings of 0 and 5 ms leave the search no time to finish, so GetGroupwareMessages (steps[4])
    // returns 1 and nothing is written.
    app.m_pMessageSync->SetQueryTiming(std::chrono::milliseconds(0), std::chrono::milliseconds(5));
  });
  EXPECT_EQ(run.steps[4], 1);
  EXPECT_TRUE(Logged("Error: The pdaclient search did not complete within"));
  EXPECT_TRUE(Handheld().empty());
}

// ---- Old records and stops ------------------------------------------------------------

TEST_F(MessageSyncTest, RemovalCutOffs) {
  struct Case {
    COleDateTime now;
    int value;
    int unit;
    COleDateTime expected;
  };
  // Unit 0 is days: January 30 minus 30 days is December 31. Unit 1 is weeks: two weeks back gives
  // January 16. Unit 2 is months: March 31 minus one month clamps to February 28. Unit 3 is years.
  // The unknown unit 9 gives today. Each cut-off falls at 23:59:59 of its day.
  const Case cases[] = {
      {COleDateTime(2006, 1, 30, 10, 0, 0), 30, 0, COleDateTime(2005, 12, 31, 23, 59, 59)},
      {COleDateTime(2006, 1, 30, 10, 0, 0), 2, 1, COleDateTime(2006, 1, 16, 23, 59, 59)},
      {COleDateTime(2006, 3, 31, 10, 0, 0), 1, 2, COleDateTime(2006, 2, 28, 23, 59, 59)},
      {COleDateTime(2006, 3, 31, 10, 0, 0), 1, 3, COleDateTime(2005, 3, 31, 23, 59, 59)},
      {COleDateTime(2006, 3, 31, 10, 0, 0), 1, 9, COleDateTime(2006, 3, 31, 23, 59, 59)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CMessageSync::RemovalCutOff(c.now, c.value, c.unit), c.expected) << c.value << " " << c.unit;
  }
}

TEST_F(MessageSyncTest, OldRecordsLeaveTheHandheld) {
  // Retrieve type 0 drops the date window, so the old items still reach the handheld on the first
  // run and all five are written.
  Settings().m_nRetrieveTypeGW = 0;
  AddItem(Appointment("old meeting", -40), "calendar");
  AddItem(Appointment("recent meeting", -2), "calendar");
  AddItem(Task("old task", -45), "work");
  AddItem(Mail("old mail", 40));
  AddItem(Mail("new mail"));
  ASSERT_TRUE(RunMessageSync().ok());
  EXPECT_EQ(Handheld().size(), 5u);
  // With a 30-day cut-off, the meeting 40 days back, the task 45 days back and the mail modified
  // 40 days ago go, which is the logged count of 3.
  Settings().m_bRemoveOldGW = 1;
  Settings().m_nRemoveOldValueGW = 30;
  Settings().m_nRemoveOldTypeGW = 0;
  const RunResult run = RunMessageSync();
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run.steps[5], 0);
  const std::vector<HandheldItem> items = Handheld();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_NE(FindBySubject(items, "recent meeting"), nullptr);
  EXPECT_NE(FindBySubject(items, "new mail"), nullptr);
  EXPECT_TRUE(Logged("Total PDA Old Records Removed: 3"));
}

TEST_F(MessageSyncTest, AStopEndsTheStepsAndChangesNothing) {
  AddItem(Mail("mail today"));
  ASSERT_TRUE(RunMessageSync().ok());
  // The record asks for a delete, so a run that went on would trash the groupware item and drop
  // the record.
  ASSERT_TRUE(ChangeHandheld("mail today", [](CItemRecord& r) {
    r.m_dwStatus |= ITEM_STATUS_DELETED_ANYWHERE;
    r.m_dwAction = ACTION_DELETE;
  }));
  const std::string groupware = m_po->Dump();
  SharedSyncView frontEnd;
  // Create must succeed before GetInstance gives the instance that the session and the stop flag
  // share. The flag is set before the run starts.
  ASSERT_NE(frontEnd.Create(), 0);
  Settings().m_nInstance = frontEnd.GetInstance();
  frontEnd.SetStopFlag(frontEnd.GetInstance(), 1);
  uint32_t status = 0;
  const RunResult run = RunMessageSync({}, [&](CSyncEngineApp& app) { status = app.m_pSession->m_nStatus; });
  // The stop ends the run at UpdateDeviceMessages (steps[3]) with a cancelled status; the post
  // office and the handheld record stay as they were.
  EXPECT_EQ(run.steps[3], 1);
  EXPECT_EQ(status, SYNC_ERROR_CANCELLED);
  EXPECT_EQ(m_po->Dump(), groupware);
  EXPECT_EQ(Handheld().size(), 1u);
}

}  // namespace
