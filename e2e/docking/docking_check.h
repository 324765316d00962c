#pragma once
// The multi-docking check: runs seeded random sequences of steps (the
// handheld user's work in the client, changes in the post office, dockings,
// faults) on a fresh world each, checks both sides against the model after
// every docking, and shrinks a failing sequence to the fewest steps that
// still fail the same way.
//
// Every sequence starts with the post office's first items and a first
// docking, and ends with a docking that must report success and leave both
// sides as the model says, then one more docking that must change nothing.

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "docking_model.h"
#include "settings_damage.h"

namespace docking {

struct SequenceResult {
  bool failed = false;
  std::string category;              // of the first failure
  std::vector<Failure> failures;     // at the docking that failed
  std::vector<std::string> transcript;  // what each step did
  int dockings = 0;
  int killedDockings = 0;  // dockings whose agent was killed (by the log or at a point of the merge)
  double seconds = 0;
  std::map<std::string, int> ran;  // how many steps of each kind did something
};

struct RunSettings {
  Kinds kinds;
  int steps = 12;
  // Every killed docking runs on a mailbox as an earlier build left it
  // (without a generation), and the desktop's journals are lost after it.
  bool earlierMailboxKills = false;
  // The desktop's journals are lost after every killed docking (the
  // mailbox keeps its generation).
  bool journalsLostAfterKills = false;
  // The desktop journals' lines of this handheld's mailbox are also written
  // under a second generation after every killed docking (the journals of
  // two earlier mailboxes then name the handheld's records).
  bool journalsDoubledAfterKills = false;
  // A docking that met a settings file that does not read, failed and put
  // its set in place is followed at once by one that must carry everything
  // (off: the sequence's own next docking must).
  bool dockAfterSettingsMadeAnew = true;
  // Printed as the sequence goes (nullptr: quiet).
  std::function<void(const std::string&)> progress;
};

// Runs the sequence of `seed` (its first `settings.steps` steps, or only the
// steps numbered in `only`, counted from 1).
SequenceResult RunSequence(uint64_t seed, const RunSettings& settings, const std::vector<int>& only = {});

// Runs the steps given (not those of a seed) as RunSequence runs a seed's;
// the seed chooses only the world's options.
SequenceResult RunSteps(uint64_t seed, const RunSettings& settings, const std::vector<Step>& steps);

// A `kill` step at a point of the merge's writes (syncengine/fault_points.h),
// with kill-mid-write on.
Step KillAtPoint(const std::string& point);

// A `po-purge` step: Jane deletes, in pdaclient, the item a cut-off docking
// made for the handheld (`cutOffItem`; else one the model knows there), and
// empties her trash or keeps it.
Step PurgeStep(bool cutOffItem, bool emptyTrash);

// Every point of the merge's writes in turn: for each, the handheld's work
// that reaches it (a new mail, a new note, or an edit), a docking killed
// there, and a docking that must carry everything.
std::vector<Step> FaultPointSteps();

// The table of a docking cut off and the handheld's settings file after it:
// for every point of the merge's writes that a mail written on the handheld
// and a mail deleted there pass, in turn, a row of a new mail and two mails
// deleted on the handheld, a docking killed at the point, one of the two
// taken back out of the trash at the desk and the other out of the
// handheld's trash (at the desk first in every other row; the first
// taking one whose deletion the killed docking carried, where there is
// one), the settings file as `damage` leaves it, and a docking (the one
// that meets a file that does not read may say so and fail; the one after
// it must then carry everything). Which of the two goes first shifts with
// the damage, so every point meets both across the damages.
std::vector<Step> CutOffThenSettingsSteps(SettingsDamage damage);

// How the handheld's settings file came back before a mail was written on
// the handheld, while an earlier mail still waited there under its id (the
// counter of new ids as the file that came back holds it):
enum class SettingsBack {
  CopyBeforeTheMail,             // put back from the copy taken before the first mail
  MadeAnewByTheClient,           // gone, made anew by the client's first start
  MadeAnewByTheClientAfterACut,  // the same after the first mail's docking was cut off once it went out
  MissingMadeAnewByARefusedDocking,  // gone, made anew by a docking whose post office refused every write
  EmptiedMadeAnewByARefusedDocking,  // emptied, likewise
  OlderCopyAfterACut,            // put back from an older copy after a docking cut off once the mail went out
  CopyThenAnEarlierClientsMail,  // put back from a copy, the later mail written by an earlier release's client
};
// The steps of a row: the first mail, the settings file's way back (with
// the docking of that way), the later mail, a docking; the sequence's own
// dockings follow. Each must leave every mail once in Bob's mailbox, in
// pdaclient and on the handheld.
std::vector<Step> SettingsBackSteps(SettingsBack how);
// A row's name, for test names and reports.
const char* NameOf(SettingsBack how);
inline void PrintTo(SettingsBack how, std::ostream* out) { *out << NameOf(how); }

// What Jane does at her desk during a docking (`desk-during-run`, the step's
// value modulo this): change, receive, send, delete, delete and empty the
// trash, file into a folder the folder list does not choose.
constexpr uint32_t kDeskActions = 6;

// Jane at her desk during dockings: at each of the engine's hold points in
// turn, a mail changed in pdaclient between dockings and then deleted there
// while the run stands at the point, then a mail changed, one received and
// one sent there, each during a docking of its own (`desk-during-run`),
// each of which must report success; at the search's moment a mail deleted
// and the trash emptied, and one filed into a folder not chosen for the
// handheld; and one filed so before the run reads pdaclient.
std::vector<Step> DeskSteps();

// The fewest steps of a failing sequence that still fail with the same
// category, by removing pieces while it still fails (at most `maxRuns`
// runs); the numbers of the steps kept.
std::vector<int> Shrink(uint64_t seed, const RunSettings& settings, const std::string& category, int maxRuns);

// A sequence's steps as a person reads them: "3. read (pick 12)".
std::string DescribeSteps(uint64_t seed, const RunSettings& settings, const std::vector<int>& only);

}  // namespace docking
