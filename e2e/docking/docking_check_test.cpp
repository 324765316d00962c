// The randomized multi-docking check (see docking_check.h): in the suite, a
// few short seeded sequences of the kinds that pass today; from
// scripts/docking-check.sh, as many sequences and steps of any kinds as
// asked, each failing sequence shrunk and printed.
//
// Settings of the script's sequences (environment; the suite's take only
// KV_DOCKING_VERBOSE):
//   KV_DOCKING_SEED        the first sequence's seed (the others count up)
//   KV_DOCKING_SEQUENCES   how many sequences
//   KV_DOCKING_STEPS       steps per sequence
//   KV_DOCKING_KINDS       the kinds of steps and checks (docking_model.h,
//                          Kinds::Parse), applied to the suite's own set
//   KV_DOCKING_ONLY        only these steps of the first seed ("3,5,9"): a
//                          shrunk sequence run again
//   KV_DOCKING_SHRINK      at most this many runs to shrink a failure (0: none)
//   KV_DOCKING_VERBOSE     print every step as it runs

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>

#include "docking_check.h"
#include "platform/testing/qt_app.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

// The kinds the suite runs: every kind of step and check, kills inside the
// merge's writes into the post office among them. Off:
//   contact, contact-edit, po-contact
//                      (they pass) the address book's steps run in sequences
//                      of their own (kContactSequences), so that the seeds
//                      below keep the steps they were chosen for.
//   restore, copy-handheld
//                      (they pass) likewise, in kCopySequences.
//   desk-during-run    (it passes) likewise, in kDeskSequences.
//   po-purge           (it passes) likewise, in kPurgeSequences.
//   undelete, po-undelete, settings-damage
//                      (they pass) likewise, in the table of a cut-off
//                      docking and the settings file after it
//                      (CutOffThenSettingsSteps).
//   settings-restore, earlier-client-mail
//                      (they pass) likewise, in the table of a settings
//                      file that came back (SettingsBackSteps) and in
//                      kSettingsSequences.
//   delete-cut-off     (it passes) likewise, in the fixed steps of a
//                      deletion after a cut-off docking and in
//                      kCutOffDeleteSequences.
//   desk-restore       (it passes) likewise, in kDeskBackSequences.
constexpr const char* kSuiteKinds =
    "all,-contact,-contact-edit,-po-contact,-restore,-copy-handheld,-desk-during-run,-po-purge,-undelete,-po-undelete,"
    "-settings-damage,-settings-restore,-earlier-client-mail,-delete-cut-off,-desk-restore";

std::string readEnv(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0 ? value : fallback;
}

std::vector<int> parseNumbers(const std::string& text) {
  std::vector<int> numbers;
  std::stringstream in(text);
  for (std::string word; std::getline(in, word, ',');) {
    if (!word.empty()) numbers.push_back(std::atoi(word.c_str()));
  }
  return numbers;
}

void print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Runs `sequences` sequences from `seed` with the suite's kinds changed by
// `kinds` (Kinds::Parse); each failure is reported (shrunk when `shrinkRuns`
// allows) and fails the test.
void runSequences(uint64_t seed, int sequences, int steps, const std::string& kinds, const std::vector<int>& only,
                  int shrinkRuns, bool verbose) {
  docking::RunSettings settings;
  settings.kinds = docking::Kinds();
  std::string error;
  ASSERT_TRUE(docking::Kinds::Parse(std::string(kSuiteKinds) + "," + kinds, settings.kinds, error)) << error;
  settings.steps = steps;
  if (verbose) settings.progress = print;
  print("kinds: " + settings.kinds.ToString());

  int failed = 0;
  for (int n = 0; n < sequences; ++n) {
    const uint64_t s = seed + static_cast<uint64_t>(n);
    const docking::SequenceResult result = docking::RunSequence(s, settings, only);
    char line[200];
    std::snprintf(line, sizeof line, "sequence seed %llu: %s, %d dockings, %.1f s; steps:",
                  static_cast<unsigned long long>(s), result.failed ? "FAILED" : "passed", result.dockings, result.seconds);
    std::string ran;
    for (const auto& [kind, count] : result.ran) ran += " " + kind + " " + std::to_string(count);
    print(line + ran);
    if (!result.failed) continue;
    ++failed;
    std::string report = "seed " + std::to_string(s) + " failed (" + result.category + "):\n";
    for (const std::string& step : result.transcript) report += "  " + step + "\n";
    std::vector<int> shrunk = only;
    if (shrinkRuns > 0 && only.empty()) {
      shrunk = docking::Shrink(s, settings, result.category, shrinkRuns);
      std::string numbers;
      for (int k : shrunk) numbers += (numbers.empty() ? "" : ",") + std::to_string(k);
      report += "shrunk to " + std::to_string(shrunk.size()) + " steps; again with\n  scripts/docking-check.sh --seed " +
                std::to_string(s) + " --steps " + std::to_string(settings.steps) +
                (kinds.empty() ? "" : " --kinds '" + kinds + "'") +
                " --only " + numbers + "\n" + docking::DescribeSteps(s, settings, shrunk);
      const docking::SequenceResult again = docking::RunSequence(s, settings, shrunk);
      report += "the shrunk sequence as it ran:\n";
      for (const std::string& step : again.transcript) report += "  " + step + "\n";
    }
    print(report);
    ADD_FAILURE() << "seed " << s << " failed (" << result.category << "); the sequence is printed above";
  }
  print(std::to_string(sequences) + " sequences from seed " + std::to_string(seed) + ", " + std::to_string(failed) + " failed");
}

// The suite's sequences, each a test of its own so that they run side by
// side. Together every kind of step of kSuiteKinds does something in at
// least one of them (docs/testing.md lists which).
struct SuiteSequence {
  uint64_t seed;
  int steps;
};
constexpr SuiteSequence kSuiteSequences[] = {
    // The user working during a run, a cut-off docking, busy and refused
    // writes, the handheld's clock behind, an edit after a cut-off docking
    // and a westward move, dockings without changes.
    {923, 18},
    // Writes refused after a few and a refused sending, a kill at the
    // search, a busy post office, a full resynchronization with work
    // waiting.
    {406, 18},
    // Refused writes, Jane's new second handheld, two full
    // resynchronizations, the user working during a run.
    {107451, 18},
    // A full resynchronization, the desktop west, a reset with a new
    // identity, a second handheld, summer time ending on both machines, a
    // file move that fails.
    {11530, 16},
    // The post office changing during a run, an edit after a cut-off
    // docking and a westward move, kills inside the merge's writes (at a
    // carried change's journal line, at the commit that makes a mail
    // whole), a damaged record, a cut-off docking.
    {6579, 18},
};

// How CTest and GoogleTest name a sequence in their reports.
void PrintTo(const SuiteSequence& sequence, std::ostream* out) {
  *out << "seed " << sequence.seed << ", " << sequence.steps << " steps";
}

class DockingSuite : public ::testing::TestWithParam<SuiteSequence> {};

TEST_P(DockingSuite, KeepsBothSidesInStep) {
  runSequences(GetParam().seed, 1, GetParam().steps, "", {}, 0, !readEnv("KV_DOCKING_VERBOSE", "").empty());
}

INSTANTIATE_TEST_SUITE_P(DockingCheck, DockingSuite, ::testing::ValuesIn(kSuiteSequences),
                         [](const ::testing::TestParamInfo<SuiteSequence>& info) {
                           return "Seed" + std::to_string(info.param.seed) + "Steps" + std::to_string(info.param.steps);
                         });

// Jane's address book through resets and a second handheld: its steps, the
// dockings, the two world steps that make a new contacts store, some mail
// and a cut cable.
constexpr const char* kContactKinds =
    "none,+dock,+dock-again,+contact,+contact-edit,+po-contact,+reset,+second-handheld,+read,+mail,+undock";
constexpr SuiteSequence kContactSequences[] = {
    // Contacts typed on the handheld and edited there, the book docked; a
    // contact typed and then taken by a reset; the reset handheld's first
    // contact (whose id the first store gave out before) and the whole book
    // back; Jane's second handheld, a cut cable, a contact typed there.
    {1985, 16},
    // The same with a reset that keeps the handheld's identity (only the
    // store's generation tells the stores apart), and desktop changes.
    {945, 16},
};

class DockingContacts : public ::testing::TestWithParam<SuiteSequence> {};

TEST_P(DockingContacts, KeepsTheAddressBookLinkedToEachHandheld) {
  runSequences(GetParam().seed, 1, GetParam().steps, kContactKinds, {}, 0, !readEnv("KV_DOCKING_VERBOSE", "").empty());
}

INSTANTIATE_TEST_SUITE_P(DockingCheck, DockingContacts, ::testing::ValuesIn(kContactSequences),
                         [](const ::testing::TestParamInfo<SuiteSequence>& info) {
                           return "Seed" + std::to_string(info.param.seed) + "Steps" + std::to_string(info.param.steps);
                         });

// A handheld put back from a copy of its mailbox and a second one set up
// from such a copy: both give new items the local ids of items already sent
// or made. Their steps, the handheld's work that makes new items, dockings,
// Jane's other handheld, and the faults that cut a docking off.
constexpr const char* kCopyKinds =
    "none,+dock,+mail,+note,+read,+po-change,+restore,+copy-handheld,+second-handheld,+kill,+undock";
constexpr SuiteSequence kCopySequences[] = {
    // Jane's second handheld set up from the first one's copy, each writing,
    // a handheld put back three times, kills and a cut cable: with the key
    // taken on the local id alone a note written after a restore is lost.
    {5901, 20},
    // A handheld put back twice between mails and kills: with the key taken
    // on the local id alone a mail is never sent.
    {5916, 20},
};

class DockingCopies : public ::testing::TestWithParam<SuiteSequence> {};

TEST_P(DockingCopies, SendEveryMailOnceUnderIdsAnEarlierItemHad) {
  runSequences(GetParam().seed, 1, GetParam().steps, kCopyKinds, {}, 0, !readEnv("KV_DOCKING_VERBOSE", "").empty());
}

INSTANTIATE_TEST_SUITE_P(DockingCheck, DockingCopies, ::testing::ValuesIn(kCopySequences),
                         [](const ::testing::TestParamInfo<SuiteSequence>& info) {
                           return "Seed" + std::to_string(info.param.seed) + "Steps" + std::to_string(info.param.steps);
                         });

// The handheld's settings file put back from a copy (its counter of new
// ids with it), damaged or gone, and mails of a client of an earlier
// release (its ids from the file alone, no marks), among mails, notes,
// dockings cut off and a handheld put back whole.
constexpr const char* kSettingsKinds =
    "none,+dock,+mail,+note,+read,+po-change,+settings-restore,+settings-damage,+earlier-client-mail,+restore,+kill,"
    "+undock";
constexpr SuiteSequence kSettingsSequences[] = {
    // A mail of an earlier client, the settings file emptied, a docking cut
    // off at its copy-back after the mail went out, another that makes the
    // file anew again: the mail went out twice while the engine knew its
    // record by no mark (it now makes it one of what it carries).
    {6160, 20},
    // The settings file put back twice, a mail of an earlier client, kills:
    // with the later of two records under one id deleted a mail is lost.
    {6183, 20},
};

class DockingSettings : public ::testing::TestWithParam<SuiteSequence> {};

TEST_P(DockingSettings, SendEveryMailOnceWhateverBecameOfTheSettingsFile) {
  runSequences(GetParam().seed, 1, GetParam().steps, kSettingsKinds, {}, 0, !readEnv("KV_DOCKING_VERBOSE", "").empty());
}

INSTANTIATE_TEST_SUITE_P(DockingCheck, DockingSettings, ::testing::ValuesIn(kSettingsSequences),
                         [](const ::testing::TestParamInfo<SuiteSequence>& info) {
                           return "Seed" + std::to_string(info.param.seed) + "Steps" + std::to_string(info.param.steps);
                         });

// Jane working in pdaclient at her desk while dockings read and write: she
// changes, receives, sends and deletes mails at the engine's hold points,
// among the handheld's work, the post office's changes between dockings,
// dockings without changes and a cut cable. Each docking with the world
// moving must report success.
constexpr const char* kDeskKinds =
    "none,+dock,+dock-again,+desk-during-run,+read,+edit,+delete,+mail,+po-new,+po-change,+po-delete,+undock";
constexpr SuiteSequence kDeskSequences[] = {
    {2801, 16},
};

class DockingDesk : public ::testing::TestWithParam<SuiteSequence> {};

TEST_P(DockingDesk, CarriesWhatJaneDoesAtHerDeskWhileADockingRuns) {
  runSequences(GetParam().seed, 1, GetParam().steps, kDeskKinds, {}, 0, !readEnv("KV_DOCKING_VERBOSE", "").empty());
}

INSTANTIATE_TEST_SUITE_P(DockingCheck, DockingDesk, ::testing::ValuesIn(kDeskSequences),
                         [](const ::testing::TestParamInfo<SuiteSequence>& info) {
                           return "Seed" + std::to_string(info.param.seed) + "Steps" + std::to_string(info.param.steps);
                         });

// Items deleted in pdaclient and the trash emptied between dockings, among
// them what a docking cut off while it wrote into the post office made (a
// mail it sent, one it began to send, a note it made): the handheld's work
// that makes items, dockings killed inside the merge's writes and cut off,
// and the post office's own changes.
constexpr const char* kPurgeKinds =
    "none,+dock,+dock-again,+mail,+note,+read,+edit,+delete,+po-change,+po-delete,+po-purge,+kill,+undock,"
    "+kill-mid-write,+part-made-check";
constexpr SuiteSequence kPurgeSequences[] = {
    // A mail's docking killed before its "made" line, the sent mail then
    // purged: not sent again, kept as a draft and told; a cut cable, a kill
    // that lands before any write, deletions on the handheld.
    {720, 20},
    // The story: a mail sent by a docking cut off at its copy-back,
    // then deleted in pdaclient and the trash emptied: not sent again, off
    // the handheld; a note made by a killed docking rewritten on the
    // handheld, purges of the post office's own items.
    {871, 20},
};

class DockingPurges : public ::testing::TestWithParam<SuiteSequence> {};

TEST_P(DockingPurges, SendEveryMailOnceWhateverPdaclientDeleted) {
  runSequences(GetParam().seed, 1, GetParam().steps, kPurgeKinds, {}, 0, !readEnv("KV_DOCKING_VERBOSE", "").empty());
}

INSTANTIATE_TEST_SUITE_P(DockingCheck, DockingPurges, ::testing::ValuesIn(kPurgeSequences),
                         [](const ::testing::TestParamInfo<SuiteSequence>& info) {
                           return "Seed" + std::to_string(info.param.seed) + "Steps" + std::to_string(info.param.steps);
                         });

// Mails and notes written on the handheld whose docking is cut off (killed
// inside the merge's writes, or the cable pulled), then deleted on the
// handheld, its trash emptied or kept, or taken back out of it: among the
// handheld's other work, the post office's changes and purges, and
// dockings.
constexpr const char* kCutOffDeleteKinds =
    "none,+dock,+dock-again,+mail,+note,+read,+delete,+delete-cut-off,+undelete,+po-change,+po-purge,+kill,+undock,"
    "+kill-mid-write,+part-made-check";
constexpr SuiteSequence kCutOffDeleteSequences[] = {
    // Two mails sent by a docking cut off at its copy-back, deleted on the
    // handheld, its trash emptied after the first and kept after the
    // second: both in pdaclient's trash, off the handheld.
    {1838, 20},
    // A mail sent by a docking cut off at its copy-back, deleted on the
    // handheld and its trash emptied; another, its docking killed after
    // its "made" line, deleted on the handheld and taken back out of its
    // trash: the sent item once more, sent once.
    {19306, 20},
    // A mail whose docking was killed as it removed the draft it began (the
    // post office refusing the sending), the draft deleted in pdaclient with
    // the trash kept and the trash emptied by a later purge: the next
    // docking cannot tell whether it went out, keeps it as a draft and says
    // so.
    {22945, 20},
};

class DockingCutOffDeletes : public ::testing::TestWithParam<SuiteSequence> {};

TEST_P(DockingCutOffDeletes, CarryEveryDeletionToWhatACutOffDockingMade) {
  runSequences(GetParam().seed, 1, GetParam().steps, kCutOffDeleteKinds, {}, 0,
               !readEnv("KV_DOCKING_VERBOSE", "").empty());
}

INSTANTIATE_TEST_SUITE_P(DockingCheck, DockingCutOffDeletes, ::testing::ValuesIn(kCutOffDeleteSequences),
                         [](const ::testing::TestParamInfo<SuiteSequence>& info) {
                           return "Seed" + std::to_string(info.param.seed) + "Steps" + std::to_string(info.param.steps);
                         });

// The desktop put back from a copy of it (the post office's file, alone or
// with the desktop's user folder) taken after a whole docking the desk did
// nothing after: the handheld's work that makes and changes items and
// people, carried by dockings whole and cut off (killed inside the merge's
// writes, or the cable pulled), items and people added in the post office
// before the copy. After the docking that meets the copy every item and person is on
// both sides with the handheld's state, nothing went out twice, and the
// docking said once that pdaclient went back.
constexpr const char* kDeskBackKinds =
    "none,+dock,+dock-again,+read,+accept,+decline,+complete,+edit,+delete,+mail,+note,+po-new,+contact,+contact-edit,"
    "+po-contact,+kill,+undock,+kill-mid-write,+desk-restore";
// 109: a note rewritten on the handheld and not yet carried when pdaclient
// goes back a docking, after kills inside the merge and a cut cable (the
// rewrite was made again beside the copy's older note); 209: the desk put
// back five times among mails, notes, a deletion and a kill; 403: a note
// written on the handheld and carried after a docking cut off by the cable,
// then pdaclient put back a docking old (the note is made again there, else
// it is on neither machine); 505: a rewrite, completions and a mail of the
// handheld carried after a kill and a cut cable, the desk put back twice.
constexpr SuiteSequence kDeskBackSequences[] = {
    {109, 20},
    {209, 20},
    {403, 20},
    {505, 20},
};

class DockingDeskBack : public ::testing::TestWithParam<SuiteSequence> {};

TEST_P(DockingDeskBack, KeepsWhatTheHandheldHoldsWhenTheDeskIsPutBack) {
  runSequences(GetParam().seed, 1, GetParam().steps, kDeskBackKinds, {}, 0, !readEnv("KV_DOCKING_VERBOSE", "").empty());
}

INSTANTIATE_TEST_SUITE_P(DockingCheck, DockingDeskBack, ::testing::ValuesIn(kDeskBackSequences),
                         [](const ::testing::TestParamInfo<SuiteSequence>& info) {
                           return "Seed" + std::to_string(info.param.seed) + "Steps" + std::to_string(info.param.steps);
                         });

// The suite's settings, quiet unless KV_DOCKING_VERBOSE asks.
docking::RunSettings suiteSettings() {
  docking::RunSettings settings;
  std::string error;
  EXPECT_TRUE(docking::Kinds::Parse(kSuiteKinds, settings.kinds, error)) << error;
  if (!readEnv("KV_DOCKING_VERBOSE", "").empty()) settings.progress = print;
  return settings;
}

// Steps given, run as a sequence: the result, its transcript printed when
// it failed.
docking::SequenceResult runGivenSteps(uint64_t seed, const std::vector<docking::Step>& steps,
                                      bool earlierMailboxKills = false, const std::string& moreKinds = "") {
  docking::RunSettings settings = suiteSettings();
  settings.earlierMailboxKills = earlierMailboxKills;
  std::string error;
  if (!moreKinds.empty()) {
    EXPECT_TRUE(docking::Kinds::Parse(moreKinds, settings.kinds, error)) << error;
  }
  const docking::SequenceResult result = docking::RunSteps(seed, settings, steps);
  if (result.failed) {
    std::string report = "failed (" + result.category + "):\n";
    for (const std::string& step : result.transcript) report += "  " + step + "\n";
    print(report);
  }
  return result;
}

// Every point of the merge's writes where a kill can land (a new mail made,
// its recipients, its sending, its removal when the sending is refused; a
// new note made whole; an edit carried and its batch), in turn, each
// followed by a docking that must carry everything: nothing twice, nothing
// lost, no part-made item left, every mail in Bob's mailbox once.
TEST(DockingFaults, EveryPointOfTheMergesWritesLeavesEverythingOnce) {
  const std::vector<docking::Step> steps = docking::FaultPointSteps();
  const docking::SequenceResult result = runGivenSteps(52, steps);
  EXPECT_FALSE(result.failed) << result.category;
  const auto kills = std::count_if(steps.begin(), steps.end(),
                                   [](const docking::Step& step) { return step.kind == docking::StepKind::Kill; });
  EXPECT_EQ(result.killedDockings, kills) << "every docking with a kill point reached it";
}

// The same on a mailbox as an earlier build left it, without a generation,
// with the desktop's journals lost after each kill: every first docking
// after the upgrade is cut off at one of the points, and the next docking
// finds what it made by the keys alone.
TEST(DockingFaults, EveryPointOnAnEarlierBuildsMailboxWithItsJournalsLostLeavesEverythingOnce) {
  const std::vector<docking::Step> steps = docking::FaultPointSteps();
  const docking::SequenceResult result = runGivenSteps(58, steps, true);
  EXPECT_FALSE(result.failed) << result.category;
  const auto kills = std::count_if(steps.begin(), steps.end(),
                                   [](const docking::Step& step) { return step.kind == docking::StepKind::Kill; });
  EXPECT_EQ(result.killedDockings, kills) << "every docking with a kill point reached it";
}

// The faults of a mail written on the handheld, one at a time: each first
// docking fails, and the next must send the mail once and leave no item
// the user never had.
//  - The post office refuses the sending and the removal of the mail made
//    for it (a full disk); the next docking must not add the recipients a
//    second time.
//  - The agent is killed between the commit that adds the recipients and
//    the sending (just before the journal says "sending", and just after).
//  - The agent is killed between the commit that makes the item and the
//    journal line that names it: the item must not be left empty for good,
//    nor made a second time.
TEST(DockingFaults, AMailWrittenOnTheHandheldIsSentOnceAndNoPartIsLeft) {
  struct Case {
    const char* what;
    docking::Step fault;
  };
  const Case cases[] = {
      {"sending and removal refused", docking::Step{docking::StepKind::PoFail, 0, 3}},
      {"killed before the sending line", docking::KillAtPoint("before-sending-line")},
      {"killed after the sending line", docking::KillAtPoint("after-sending-line")},
      {"killed before the part line", docking::KillAtPoint("before-part-line")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const docking::SequenceResult result =
        runGivenSteps(52, {docking::Step{docking::StepKind::Mail, 0, 0}, c.fault, docking::Step{docking::StepKind::Dock, 0, 0}});
    EXPECT_FALSE(result.failed) << result.category;
    if (c.fault.kind == docking::StepKind::Kill) { EXPECT_EQ(result.killedDockings, 1); }
  }
}

// A mail written on the handheld; the docking that makes it killed at a
// point where the post office shows it (its draft whole, its sending begun,
// sent); then Jane deletes that mail in pdaclient and empties her trash.
// The next docking never sends it a second time: where it never went out it
// goes once; where it went out the record leaves the handheld; where the
// journal says only that its sending began, it is kept as a draft and the
// docking says so. The same with the desktop's journals lost after the kill
// and the deleted mail only in the trash: its item tells (a draft went
// nowhere, an outgoing item went out).
TEST(DockingFaults, AMailCutOffAndThenDeletedInPdaclientIsNeverSentTwice) {
  struct Case {
    const char* what;
    std::vector<const char*> points;
    bool journalsLost;
  };
  const Case cases[] = {
      {"the journal kept, the trash emptied",
       {"before-sending-line", "after-sending-line", "before-made-commit", "before-made-line", "after-made-line"},
       false},
      {"the journal lost, the trash kept",
       {"before-sending-line", "after-sending-line", "before-made-line", "after-made-line"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<docking::Step> steps;
    for (const char* point : c.points) {
      steps.push_back(docking::Step{docking::StepKind::Mail, 0, 0});
      steps.push_back(docking::KillAtPoint(point));
      steps.push_back(docking::PurgeStep(true, !c.journalsLost));
      steps.push_back(docking::Step{docking::StepKind::Dock, 0, 0});
    }
    docking::RunSettings settings = suiteSettings();
    settings.journalsLostAfterKills = c.journalsLost;
    const docking::SequenceResult result = docking::RunSteps(60, settings, steps);
    if (result.failed) {
      for (const std::string& step : result.transcript) print("  " + step);
    }
    EXPECT_FALSE(result.failed) << result.category;
    EXPECT_EQ(result.killedDockings, static_cast<int>(c.points.size())) << "every docking with a kill point reached it";
    const auto purged = result.ran.find("po-purge");
    EXPECT_EQ(purged == result.ran.end() ? 0 : purged->second, static_cast<int>(c.points.size()))
        << "each purge found the mail the kill left";
  }
}

// A mail written on the handheld, the docking that sends it cut off (the
// agent killed at a point of the sending, on either side of the journal's
// lines, or the cable pulled at its copy-back), then the mail deleted on the
// handheld ("in the mailbox and here"), its trash emptied after it or kept,
// and a docking; and a note made by a docking killed before its "made" line,
// deleted so. The deletion reaches what the cut-off docking made, as any
// deletion does: a sent mail is in pdaclient's trash (Bob holds it once), a
// draft goes there and never out, the record leaves the handheld for good,
// and the docking reports success. The same with the desktop's journals lost
// after the kill, where the post office's keys alone say what was made, and
// with the docking that carries the deletion killed once it stored it.
// Before, every later docking logged the record "(Empty)" or "(Skip)" and
// finished: the sent mail stayed live in Sent Items and the deleted record
// on the handheld.
// Each case is a test of its own: together, 48 dockings took 206 s to 236 s
// of the suite's 300 beside twice as many busy processes as processors.
struct CutOffDeletionCase {
  const char* name;
  std::vector<std::pair<docking::Step, docking::Step>> cuts;
  bool journalsLost;
  // The docking that carries the deletion is cut off too, once its
  // deletion is stored (before its line in the journal of carried
  // changes).
  bool deletionCut = false;
};

std::vector<CutOffDeletionCase> cutOffDeletionCases() {
  using docking::Step;
  using docking::StepKind;
  const Step mail{StepKind::Mail, 0, 0}, note{StepKind::Note, 0, 0};
  return {
      {"JournalsKept",
       {{mail, docking::KillAtPoint("before-sending-line")},
        {mail, docking::KillAtPoint("after-sending-line")},
        {mail, docking::KillAtPoint("before-made-commit")},
        {mail, docking::KillAtPoint("before-made-line")},
        {mail, docking::KillAtPoint("after-made-line")},
        {mail, Step{StepKind::Undock, 0, 0}},
        {note, docking::KillAtPoint("before-made-line")}},
       false},
      {"JournalsLost",
       {{mail, docking::KillAtPoint("before-made-line")}, {mail, docking::KillAtPoint("after-made-line")}},
       true},
      {"TheDeletionsDockingCutOffToo",
       {{mail, docking::KillAtPoint("before-sending-line")}, {mail, docking::KillAtPoint("after-made-line")}},
       false, true},
  };
}

void PrintTo(const CutOffDeletionCase& c, std::ostream* out) { *out << c.name; }

class ADeletionOnTheHandheldAfterACutOffDocking : public ::testing::TestWithParam<CutOffDeletionCase> {};

TEST_P(ADeletionOnTheHandheldAfterACutOffDocking, ReachesWhatItMade) {
  using docking::Step;
  using docking::StepKind;
  const CutOffDeletionCase& c = GetParam();
  const Step dock{StepKind::Dock, 0, 0};
  std::vector<Step> steps;
  for (const auto& [made, cut] : c.cuts) {
    for (const uint32_t emptyTrash : {0u, 1u}) {
      for (const Step& step : {made, cut, Step{StepKind::DeleteCutOff, 0, emptyTrash}}) steps.push_back(step);
      if (c.deletionCut) steps.push_back(docking::KillAtPoint("before-carried-line"));
      steps.push_back(dock);
    }
  }
  docking::RunSettings settings = suiteSettings();
  std::string error;
  EXPECT_TRUE(docking::Kinds::Parse("+delete-cut-off", settings.kinds, error)) << error;
  settings.journalsLostAfterKills = c.journalsLost;
  const docking::SequenceResult result = docking::RunSteps(62, settings, steps);
  if (result.failed) {
    for (const std::string& step : result.transcript) print("  " + step);
  }
  EXPECT_FALSE(result.failed) << result.category;
  const auto kills = std::count_if(steps.begin(), steps.end(), [](const Step& step) { return step.kind == StepKind::Kill; });
  EXPECT_EQ(result.killedDockings, kills) << "every docking with a kill point reached it";
  const auto deleted = result.ran.find("delete-cut-off");
  EXPECT_EQ(deleted == result.ran.end() ? 0 : deleted->second, static_cast<int>(2 * c.cuts.size()))
      << "each deletion found what the cut-off docking made";
}

INSTANTIATE_TEST_SUITE_P(DockingFaults, ADeletionOnTheHandheldAfterACutOffDocking,
                         ::testing::ValuesIn(cutOffDeletionCases()),
                         [](const ::testing::TestParamInfo<CutOffDeletionCase>& info) { return info.param.name; });

// What a cut-off docking did is done once whatever the handheld lost since
// (one case for each row of settings_damage.h): at every point of the
// merge's writes in turn, a mail written on the handheld and two mails
// deleted there, the docking killed at the point, one deleted mail taken
// back out of the trash at the desk and the other out of the handheld's own
// trash, the handheld's settings file as it was, cut to half, emptied, its
// first byte changed, a bit of its generation flipped, or gone; then a
// docking. Each docking after a kill is checked by the model: Bob holds each
// mail once, pdaclient and the handheld hold each item once, and a mail
// taken back stays where the person put it (the docking after a settings
// file made anew may say so and fail; the last docking must carry
// everything). Before, a settings file made anew named another mailbox, so
// the mail went out twice and a deletion the killed docking carried was
// carried again after the person's undelete; a deletion cut between its
// commit and its journal line was carried again after it; and a mail taken
// back out of the handheld's trash stayed in pdaclient's and left the
// handheld.
class CutOffThenSettings : public ::testing::TestWithParam<SettingsDamage> {};

TEST_P(CutOffThenSettings, WhatTheDockingDidIsDoneOnce) {
  const std::vector<docking::Step> steps = docking::CutOffThenSettingsSteps(GetParam());
  const docking::SequenceResult result = runGivenSteps(54, steps);
  EXPECT_FALSE(result.failed) << result.category;
  const auto count = [&](docking::StepKind kind) {
    return std::count_if(steps.begin(), steps.end(), [&](const docking::Step& step) { return step.kind == kind; });
  };
  const auto ran = [&](const char* kind) { return result.ran.count(kind) ? result.ran.at(kind) : 0; };
  EXPECT_EQ(result.killedDockings, count(docking::StepKind::Kill)) << "every docking with a kill point reached it";
  EXPECT_EQ(ran("undelete"), count(docking::StepKind::Undelete)) << "every row took a mail back on the handheld";
  EXPECT_EQ(ran("settings-damage"), count(docking::StepKind::SettingsDamage));
  // Every row whose kill came after both deletions were carried (the points
  // of the mail: part, sending, made) took one back at the desk.
  const auto carriedTakenBack = std::count_if(result.transcript.begin(), result.transcript.end(), [](const std::string& line) {
    return line.find("po-undelete: ") != std::string::npos && line.find("the deletion carried by a cut-off docking") != std::string::npos;
  });
  EXPECT_GE(carriedTakenBack, 9);
}

std::string damageName(const ::testing::TestParamInfo<SettingsDamage>& info) {
  static const char* const names[] = {"AsItWas", "CutToHalf", "Emptied", "FirstByte", "Generation", "Missing"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(DockingFaults, CutOffThenSettings, ::testing::ValuesIn(kSettingsDamages), damageName);

// A mail written on the handheld, the docking that sends it cut off once it
// went out (before or after the journal's "made" line), the journals' lines
// of that docking then also under a second generation, and a bit of the
// settings file's generation flipped: two earlier mailboxes of the handheld
// name its record, which proves neither the mailbox. What the lines say of
// the record its mark names is the record's all the same: the next docking
// takes the sent mail and never sends it again. Then the same with the
// sent mail deleted in pdaclient and the trash emptied after a docking that
// noted only the sending: nothing shows whether it went out, so it is kept
// as a draft and the docking says so. Before, neither mailbox's lines were
// used, and Bob had the mail twice.
TEST(DockingFaults, AMailACutOffDockingSentIsNotSentAgainWhenTwoEarlierMailboxesNameIt) {
  using docking::Step;
  using docking::StepKind;
  const Step mail{StepKind::Mail, 0, 0}, dock{StepKind::Dock, 0, 0};
  // (settings-damage: value 3 flips a bit of the generation; the file reads.)
  const Step flipped{StepKind::SettingsDamage, 0, 3};
  std::vector<Step> steps;
  for (const char* point : {"before-made-line", "after-made-line"}) {
    for (const Step& step : {mail, docking::KillAtPoint(point), flipped, dock}) steps.push_back(step);
  }
  for (const Step& step : {mail, docking::KillAtPoint("before-made-line"), docking::PurgeStep(true, true), flipped, dock}) {
    steps.push_back(step);
  }
  docking::RunSettings settings = suiteSettings();
  std::string error;
  ASSERT_TRUE(docking::Kinds::Parse("+settings-damage", settings.kinds, error)) << error;
  settings.journalsDoubledAfterKills = true;
  const docking::SequenceResult result = docking::RunSteps(61, settings, steps);
  if (result.failed) {
    for (const std::string& step : result.transcript) print("  " + step);
  }
  EXPECT_FALSE(result.failed) << result.category;
  EXPECT_EQ(result.killedDockings, 3) << "every docking with a kill point reached it";
  EXPECT_EQ(result.ran.count("po-purge") ? result.ran.at("po-purge") : 0, 1) << "the purge found the mail the kill left";
}

// A mail waits on the handheld under its local id while the handheld's
// settings file comes back with its counter of new ids where it stood (one
// row for each way of docking_check.h's SettingsBack); then a later mail is
// written and the handheld docks. Bob, pdaclient and the handheld each hold
// every mail once. Before, the later mail took the id the waiting one held,
// and the docking kept the first record under it and deleted the second:
// the later mail never went out and was gone from the handheld, the docking
// reporting success.
class SettingsBack : public ::testing::TestWithParam<docking::SettingsBack> {};

TEST_P(SettingsBack, EveryMailWrittenAfterItGoesOutOnce) {
  const std::vector<docking::Step> steps = docking::SettingsBackSteps(GetParam());
  docking::RunSettings settings = suiteSettings();
  std::string error;
  ASSERT_TRUE(docking::Kinds::Parse("+settings-restore,+earlier-client-mail", settings.kinds, error)) << error;
  // The mail waits on the handheld while the later one is written: no
  // docking comes between them.
  settings.dockAfterSettingsMadeAnew = false;
  const docking::SequenceResult result = docking::RunSteps(59, settings, steps);
  if (result.failed) {
    for (const std::string& step : result.transcript) print("  " + step);
  }
  EXPECT_FALSE(result.failed) << result.category;
  for (const docking::Step& step : steps) {
    const char* name = docking::StepName(step.kind);
    EXPECT_TRUE(result.ran.count(name) != 0) << name << " found nothing to do";
  }
  const auto kills =
      std::count_if(steps.begin(), steps.end(), [](const docking::Step& step) { return step.kind == docking::StepKind::Kill; });
  EXPECT_EQ(result.killedDockings, kills) << "every docking with a kill point reached it";
}

std::string settingsBackName(const ::testing::TestParamInfo<docking::SettingsBack>& info) {
  return docking::NameOf(info.param);
}

INSTANTIATE_TEST_SUITE_P(
    DockingFaults, SettingsBack,
    ::testing::Values(docking::SettingsBack::CopyBeforeTheMail, docking::SettingsBack::MadeAnewByTheClient,
                      docking::SettingsBack::MadeAnewByTheClientAfterACut,
                      docking::SettingsBack::MissingMadeAnewByARefusedDocking,
                      docking::SettingsBack::EmptiedMadeAnewByARefusedDocking, docking::SettingsBack::OlderCopyAfterACut,
                      docking::SettingsBack::CopyThenAnEarlierClientsMail),
    settingsBackName);

// A posted item edited on the handheld, the docking that writes the edit
// into the post office cut off before its copy-back, the desktop's clock an
// hour west, the item edited again: the next docking carries the later
// edit to both sides (the engine's own earlier write is no edit made in the
// post office). With "Delete DB GW" set the docking empties the handheld's
// mailbox instead, writing no file a pulled cable could cut: it carries the
// edit and takes the item off the handheld, and the step ends there.
TEST(DockingFaults, AnEditAfterACutOffDockingAndAWestwardMoveIsNotUndone) {
  using docking::Step;
  using docking::StepKind;
  const Step edit{StepKind::CutOffWestEdit, 0, 0}, dock{StepKind::Dock, 0, 0};
  for (const bool resync : {false, true}) {
    SCOPED_TRACE(resync ? "with a full resynchronization asked for" : "cut off");
    // (The sequence's own last dockings fill the emptied mailbox.)
    const std::vector<Step> steps = resync ? std::vector<Step>{Step{StepKind::FullResync, 0, 0}, edit} : std::vector<Step>{edit, dock};
    const docking::SequenceResult result = runGivenSteps(52, steps);
    EXPECT_FALSE(result.failed) << result.category;
  }
}

// Jane in the client while a docking with "Delete DB GW" set runs: the
// client waits for the run's writer lock and then finds the mailbox
// emptied. The item she meant to mark read is gone, which is nothing to
// report; a note she writes goes into the new mailbox the client makes, and
// the docking that emptied the old one still reports success, the next
// carrying the note and filling the mailbox.
TEST(DockingFaults, WorkInTheClientDuringADockingThatEmptiesTheMailboxIsKept) {
  using docking::Step;
  using docking::StepKind;
  // (value 3: a read, 5: a note, each from "Open Databases" on.)
  const Step resync{StepKind::FullResync, 0, 0}, read{StepKind::WorkDuringRun, 0, 3}, note{StepKind::WorkDuringRun, 0, 5};
  const docking::SequenceResult result = runGivenSteps(52, {resync, read, resync, note});
  EXPECT_FALSE(result.failed) << result.category;
  EXPECT_EQ(std::count_if(result.transcript.begin(), result.transcript.end(),
                          [](const std::string& line) {
                            return line.find("during it: read: nothing: the docking emptied") != std::string::npos ||
                                   line.find("during it: note: new note") != std::string::npos;
                          }),
            2)
      << "both actions ran during their dockings";
}

// A handheld put back from the copy taken at its first docking, two
// dockings and two sent mails later, writes two mails: they get the ids of
// the two sent since, and each goes out once. Then Jane's second handheld is
// set up from the first one's latest copy; each writes a mail, which gets
// the same id on both, and docks: both go out once.
TEST(DockingCopies, MailsUnderIdsThatEarlierMailsHadGoOutOnce) {
  using docking::Step;
  using docking::StepKind;
  const Step mail{StepKind::Mail, 0, 0}, dock{StepKind::Dock, 0, 0};
  // The copies after the first docking and after each of the two below:
  // value 2 takes the oldest of the three.
  const std::vector<Step> steps = {mail, dock, mail, dock, Step{StepKind::Restore, 0, 2}, mail, mail, dock,
                                   Step{StepKind::CopyHandheld, 0, 0}, mail, dock,
                                   Step{StepKind::SecondHandheld, 0, 0}, mail, dock};
  const docking::SequenceResult result = runGivenSteps(58, steps, false, "+restore,+copy-handheld");
  EXPECT_FALSE(result.failed) << result.category;
  EXPECT_EQ(result.ran.count("restore"), 1u);
  EXPECT_EQ(result.ran.count("copy-handheld"), 1u);
}

// Jane at her desk at every moment where a docking stands (DeskSteps): a
// mail she deletes while the run reads pdaclient is a deletion, not a thing
// "left out" (a docking that said so did not report success), the trash she
// empties then fails nothing (the mail part failed: "The items the pdaclient
// search found could not be read"), a mail she files into a folder not
// chosen for the handheld leaves it whenever she does so (it was "left out"
// at the search's moment, and stayed on the handheld for good before it),
// and whatever she changes, receives, sends or deletes travels, at this
// docking or the next. Every desk action ran while its run stood at its
// point. (Seed 53: the world with a folder list.)
TEST(DockingFaults, WhatJaneDoesAtHerDeskDuringEachMomentOfADockingTravelsAndNoDockingFails) {
  const std::vector<docking::Step> steps = docking::DeskSteps();
  const docking::SequenceResult result = runGivenSteps(53, steps, false, "+desk-during-run");
  EXPECT_FALSE(result.failed) << result.category;
  const auto desk = std::count_if(steps.begin(), steps.end(),
                                  [](const docking::Step& step) { return step.kind == docking::StepKind::DeskDuringRun; });
  EXPECT_EQ(result.ran.count("desk-during-run") ? result.ran.at("desk-during-run") : 0, desk);
  const auto stood = std::count_if(result.transcript.begin(), result.transcript.end(), [](const std::string& line) {
    return line.find("; during it: ") != std::string::npos && line.find("during it: nothing") == std::string::npos;
  });
  EXPECT_EQ(stood, desk) << "every desk action ran while its run stood at its point";
}

// scripts/docking-check.sh: the sequences it asks for (skipped without a
// seed).
TEST(DockingCheck, SeededSequencesKeepBothSidesInStep) {
  if (readEnv("KV_DOCKING_SEED", "").empty()) GTEST_SKIP() << "scripts/docking-check.sh runs this with KV_DOCKING_SEED";
  const uint64_t seed = std::strtoull(readEnv("KV_DOCKING_SEED", "").c_str(), nullptr, 10);
  const std::vector<int> only = parseNumbers(readEnv("KV_DOCKING_ONLY", ""));
  // Some steps of a seed: that one sequence again.
  const int sequences = only.empty() ? std::atoi(readEnv("KV_DOCKING_SEQUENCES", "1").c_str()) : 1;
  runSequences(seed, sequences, std::atoi(readEnv("KV_DOCKING_STEPS", "8").c_str()), readEnv("KV_DOCKING_KINDS", ""), only,
               std::atoi(readEnv("KV_DOCKING_SHRINK", "0").c_str()), !readEnv("KV_DOCKING_VERBOSE", "").empty());
}

}  // namespace
