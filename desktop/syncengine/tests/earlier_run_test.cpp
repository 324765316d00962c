// What earlier runs left of a record made on the handheld, as the table of
// earlier_run.h: the evidence of each case (the items named for the
// record's local id: what names them, whose mark, where they are, their box
// type and subject), and the state it gives.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "syncengine/earlier_run.h"

namespace {

constexpr uint32_t kMark = 0xA1B2C3D4;
constexpr uint32_t kOtherMark = 0x0F0E0D0C;
constexpr int kDraft = 4;
constexpr int kPosted = 3;
constexpr int kSent = GROUPWARE_BOX_OUTGOING;

using N = EarlierNamed;
using W = EarlierWhere;
using S = EarlierState;

EarlierItemEvidence item(const char* id, N named, W where, int boxType, uint32_t mark = kMark,
                         const char* subject = "Lunch on Friday?") {
  EarlierItemEvidence e;
  e.id = id;
  e.named = named;
  e.marked = mark != 0;
  e.mark = mark;
  e.where = where;
  e.boxType = where == W::Gone ? 0 : boxType;
  e.subject = where == W::Gone ? "" : subject;
  return e;
}

TEST(EarlierRunTest, WhatTellsOfAnItemGivesTheRecordsState) {
  struct Case {
    const char* what;
    uint32_t recordMark;
    bool mailToSend;
    std::vector<EarlierItemEvidence> items;
    S state;
    const char* itemId;
    bool deleted;
    const char* draftId;
    std::vector<std::string> others;
  };
  const Case cases[] = {
      {"nothing", kMark, false, {}, S::Nothing, "", false, "", {}},
      // Begun.
      {"begun, in pdaclient", kMark, false, {item("A", N::Part, W::InPdaclient, kDraft)}, S::Begun, "A", false, "", {}},
      {"its sending begun, still a draft", kMark, false, {item("A", N::Sending, W::InPdaclient, kDraft)}, S::Begun, "A",
       false, "", {}},
      {"begun, in the trash", kMark, false, {item("A", N::Part, W::InTrash, kDraft)}, S::Nothing, "", false, "", {}},
      {"begun, purged", kMark, false, {item("A", N::Part, W::Gone, 0)}, S::Nothing, "", false, "", {}},
      {"its sending begun, still a draft, in the trash", kMark, false, {item("A", N::Sending, W::InTrash, kDraft)},
       S::Nothing, "", false, "", {}},
      // Made whole.
      {"whole, in pdaclient", kMark, false, {item("A", N::Whole, W::InPdaclient, kPosted)}, S::Whole, "A", false, "", {}},
      {"whole, in the trash", kMark, false, {item("A", N::Whole, W::InTrash, kPosted)}, S::Whole, "A", true, "", {}},
      {"whole, purged", kMark, false, {item("A", N::Whole, W::Gone, 0)}, S::Whole, "A", true, "", {}},
      // Went out.
      {"sent", kMark, false, {item("A", N::Sent, W::InPdaclient, kSent)}, S::WentOut, "A", false, "", {}},
      {"a key that says sent on an item that is not outgoing: never sent", kMark, false,
       {item("A", N::Sent, W::InPdaclient, kDraft)}, S::Begun, "A", false, "", {}},
      {"an outgoing item whose key still says part", kMark, false, {item("A", N::Part, W::InPdaclient, kSent)}, S::WentOut,
       "A", false, "", {}},
      {"an outgoing item whose sending line was the last", kMark, false, {item("A", N::Sending, W::InPdaclient, kSent)},
       S::WentOut, "A", false, "", {}},
      {"sent, in the trash", kMark, false, {item("A", N::Sent, W::InTrash, kSent)}, S::WentOut, "A", true, "", {}},
      {"an outgoing item begun, in the trash", kMark, false, {item("A", N::Part, W::InTrash, kSent)}, S::WentOut, "A", true,
       "", {}},
      {"sent, purged (made after sending)", kMark, false, {item("A", N::Sent, W::Gone, 0)}, S::WentOut, "A", true, "", {}},
      // May have gone out.
      {"its sending begun, purged", kMark, false, {item("A", N::Sending, W::Gone, 0)}, S::MayHaveGoneOut, "A", true, "", {}},
      {"its sending begun, purged; the draft a later docking began", kMark, true,
       {item("A", N::Sending, W::Gone, 0), item("B", N::Part, W::InPdaclient, kDraft)}, S::MayHaveGoneOut, "A", true,
       "B", {}},
      {"its sending begun, purged; the draft a later docking made", kMark, true,
       {item("A", N::Sending, W::Gone, 0), item("B", N::Whole, W::InPdaclient, kDraft)}, S::MayHaveGoneOut, "A", true,
       "B", {}},
      {"a mail to send, made whole: the draft a docking kept it as", kMark, true,
       {item("A", N::Whole, W::InPdaclient, kDraft)}, S::MayHaveGoneOut, "A", true, "A", {}},
      {"a mail to send, made whole and deleted since", kMark, true, {item("A", N::Whole, W::InTrash, kDraft)}, S::Whole,
       "A", true, "", {}},
      {"a mail to send, begun", kMark, true, {item("A", N::Part, W::InPdaclient, kDraft)}, S::Begun, "A", false, "",
       {}},
      // Whose it is: the marks.
      {"another record's sent mail, the same subject", kMark, false,
       {item("A", N::Sent, W::InPdaclient, kSent, kOtherMark)}, S::Nothing, "", false, "", {"A"}},
      {"another record's sending, purged", kMark, false, {item("A", N::Sending, W::Gone, 0, kOtherMark)}, S::Nothing, "",
       false, "", {"A"}},
      {"another record's begun item", kMark, false, {item("A", N::Part, W::InPdaclient, kDraft, kOtherMark)}, S::Nothing, "",
       false, "", {"A"}},
      // Without a mark on one side: the subject, or nothing went anywhere.
      {"an earlier client's record, its sent mail", 0, false, {item("A", N::Sent, W::InPdaclient, kSent, kMark)},
       S::WentOut, "A", false, "", {}},
      {"an earlier build's key, another subject", kMark, false,
       {item("A", N::Whole, W::InPdaclient, kPosted, 0, "Lunch on Monday?")}, S::Nothing, "", false, "", {"A"}},
      {"an earlier build's key, begun, another subject", kMark, false,
       {item("A", N::Part, W::InPdaclient, kDraft, 0, "")}, S::Begun, "A", false, "", {}},
      {"an earlier build's line, sent and purged", kMark, false, {item("A", N::Sent, W::Gone, 0, 0)}, S::MayHaveGoneOut,
       "A", true, "", {}},
      {"an earlier build's line, made whole and purged", kMark, false, {item("A", N::Whole, W::Gone, 0, 0)}, S::Nothing, "",
       false, "", {}},
      // Several items of one record.
      {"sent beside begun", kMark, false,
       {item("B", N::Part, W::InPdaclient, kDraft), item("A", N::Sent, W::InPdaclient, kSent)}, S::WentOut, "A",
       false, "", {}},
      {"sent and deleted beside one made whole", kMark, false,
       {item("A", N::Whole, W::InPdaclient, kDraft), item("B", N::Sent, W::InTrash, kSent)}, S::WentOut, "B", true,
       "", {}},
      {"made whole beside begun", kMark, false,
       {item("A", N::Part, W::InPdaclient, kDraft), item("B", N::Whole, W::InPdaclient, kPosted)}, S::Whole, "B",
       false, "", {}},
      {"begun beside made whole and deleted", kMark, false,
       {item("A", N::Whole, W::InTrash, kPosted), item("B", N::Part, W::InPdaclient, kDraft)}, S::Begun, "B", false,
       "", {}},
      {"two begun: the first id", kMark, false,
       {item("B", N::Part, W::InPdaclient, kDraft), item("A", N::Part, W::InPdaclient, kDraft)}, S::Begun, "A", false,
       "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EarlierEvidence evidence;
    evidence.recordMark = c.recordMark;
    evidence.mailToSend = c.mailToSend;
    evidence.subject = "Lunch on Friday?";
    evidence.items = c.items;
    const EarlierRun run = DecideEarlierRun(evidence);
    EXPECT_STREQ(EarlierStateName(run.state), EarlierStateName(c.state));
    EXPECT_EQ(run.itemId, c.itemId);
    if (c.state != S::Nothing) { EXPECT_EQ(run.Deleted(), c.deleted); }
    EXPECT_EQ(run.draftId, c.draftId);
    EXPECT_EQ(run.othersItems, c.others);
  }
}

// pdaclient put back from a copy since the last docking: an item made whole
// or sent that is gone from it may be one the copy never held, so it is
// lacked, not deleted, and the record is made again as the handheld holds
// it; in the trash it is a deletion as ever, and a mail whose sending
// nothing proves stays held back.
TEST(EarlierRunTest, WhatAPdaclientPutBackLacksIsNoDeletion) {
  struct Case {
    const char* what;
    bool mailToSend;
    std::vector<EarlierItemEvidence> items;
    S state;
    bool lacked;
    bool deleted;
  };
  const Case cases[] = {
      {"made whole, gone", false, {item("A", N::Whole, W::Gone, 0)}, S::Whole, true, false},
      {"sent, gone", false, {item("A", N::Sent, W::Gone, 0)}, S::WentOut, true, false},
      {"sent, gone, beside a draft a later docking began", true,
       {item("A", N::Sent, W::Gone, 0), item("B", N::Part, W::InPdaclient, kDraft)}, S::WentOut, true, false},
      {"made whole, in the trash", false, {item("A", N::Whole, W::InTrash, kPosted)}, S::Whole, false, true},
      {"sent, in the trash", false, {item("A", N::Sent, W::InTrash, kSent)}, S::WentOut, false, true},
      {"its sending begun, gone", false, {item("A", N::Sending, W::Gone, 0)}, S::MayHaveGoneOut, false, true},
      {"a mail to send, made whole (its draft), gone", true, {item("A", N::Whole, W::Gone, 0)}, S::MayHaveGoneOut,
       false, true},
      {"begun, gone", false, {item("A", N::Part, W::Gone, 0)}, S::Nothing, false, true},
      {"an earlier build's line, sent and gone: whose, nothing says", false, {item("A", N::Sent, W::Gone, 0, 0)},
       S::MayHaveGoneOut, false, true},
      {"another record's sent mail, gone", false, {item("A", N::Sent, W::Gone, 0, kOtherMark)}, S::Nothing, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EarlierEvidence evidence;
    evidence.recordMark = kMark;
    evidence.mailToSend = c.mailToSend;
    evidence.subject = "Lunch on Friday?";
    evidence.items = c.items;
    evidence.deskBack = true;
    const EarlierRun back = DecideEarlierRun(evidence);
    EXPECT_STREQ(EarlierStateName(back.state), EarlierStateName(c.state));
    EXPECT_EQ(back.lacked, c.lacked);
    if (c.state != S::Nothing) { EXPECT_EQ(back.Deleted(), c.deleted); }
    // The same evidence where pdaclient did not go back: gone is deleted.
    evidence.deskBack = false;
    const EarlierRun ordinary = DecideEarlierRun(evidence);
    EXPECT_FALSE(ordinary.lacked);
    EXPECT_EQ(ordinary.itemId, back.itemId);
    if (ordinary.state != S::Nothing) { EXPECT_TRUE(ordinary.Deleted()); }
  }
}

// "Went out" has one meaning: the item's box type, wherever the item lies
// in pdaclient, whatever its key or line says.
// Whether an earlier run made or began anything for the record, whatever
// became of it: a record deleted on the handheld whose items are all
// deleted or gone leaves the handheld; one for which nothing was made
// waits (nothing of it ever reached pdaclient).
TEST(EarlierRunTest, ItemsOfTheRecordAreKnownWhateverBecameOfThem) {
  struct Case {
    const char* what;
    std::vector<EarlierItemEvidence> items;
    bool ofTheRecord;
  };
  const Case cases[] = {
      {"nothing", {}, false},
      {"begun, in the trash", {item("A", N::Part, W::InTrash, kDraft)}, true},
      {"begun, purged", {item("A", N::Part, W::Gone, 0)}, true},
      {"sent", {item("A", N::Sent, W::InPdaclient, kSent)}, true},
      {"another record's begun item", {item("A", N::Part, W::InPdaclient, kDraft, kOtherMark)}, false},
      {"an earlier build's line, made whole and purged: whose, nothing says", {item("A", N::Whole, W::Gone, 0, 0)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EarlierEvidence evidence;
    evidence.recordMark = kMark;
    evidence.subject = "Lunch on Friday?";
    evidence.items = c.items;
    EXPECT_EQ(DecideEarlierRun(evidence).itemsOfTheRecord, c.ofTheRecord);
  }
}

TEST(EarlierRunTest, AnItemWentOutByItsBoxTypeAlone) {
  for (int boxType = 0; boxType <= 5; ++boxType) {
    EXPECT_EQ(ItemWentOut(boxType), boxType == 2) << boxType;
    for (const W where : {W::InPdaclient, W::InTrash}) {
      for (const N named : {N::Part, N::Sending, N::Whole, N::Sent}) {
        const EarlierItemEvidence e = item("A", named, where, boxType);
        EXPECT_EQ(StateOfItem(e) == S::WentOut, boxType == 2) << boxType;
      }
    }
  }
}

// Which of the handheld's mailboxes the working copy is, by how many of its
// records each mailbox's lines and keys name: the settings' own generation
// unless it names none and one other alone does. Two others prove neither.
TEST(EarlierRunTest, TheMailboxIsTheSettingsUnlessOneOtherAloneNamesTheRecords) {
  constexpr uint64_t kSettings = 0x3333, kFirst = 0x1111, kSecond = 0x2222;
  struct Case {
    const char* what;
    std::map<uint64_t, size_t> named;
    uint64_t mailbox;
    size_t candidates;
  };
  const Case cases[] = {
      {"nothing names the records", {}, kSettings, 0},
      {"the settings' own names them", {{kSettings, 2}, {kFirst, 1}}, kSettings, 0},
      {"one other alone (a settings file made anew)", {{kFirst, 3}}, kFirst, 1},
      {"two others", {{kFirst, 1}, {kSecond, 4}}, kSettings, 2},
      {"two others, one of them the lower", {{kSecond, 1}, {kFirst, 1}}, kSettings, 2},
      {"a generation 0 or naming nothing is none", {{0, 5}, {kSecond, 0}, {kFirst, 2}}, kFirst, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MailboxChoice choice = MailboxOfRecords(kSettings, c.named);
    EXPECT_EQ(choice.generation, c.mailbox);
    EXPECT_EQ(choice.candidates, c.candidates);
  }
}

}  // namespace
