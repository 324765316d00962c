#pragma once
// The model of the random contacts check: what each pair of a pdaclient
// entry and a handheld contact must hold after a docking, written from the
// rules a person is told about the address-book synchronization, never from
// the engine's code:
//
// - Records that agree (field by field, ignoring case; line breaks in the
//   notes carry nothing) stay as they are.
// - The handheld keeps no marks of what changed, so every handheld contact
//   counts as changed: whenever the two records of a pair differ, the
//   conflict setting decides, field by field over the mapped fields:
//     handheld wins    the entry takes the contact's values
//     pdaclient wins   the contact takes the entry's values
//     ignore all       neither is written; the two stay as they are
//     add all          the pair is broken; each record is kept and added to
//                      the other side as a new record
//     prompt           the record list asks; its answer decides:
//       apply (copy)     each differing field takes the preset column's
//                        value on both sides: the pdaclient value, the
//                        handheld's where the pdaclient's is empty
//       apply (combine)  the preset value, a space and the other one
//       apply (clear)    the differing fields are emptied on both sides
//       keep both        as "add all"
//       nobody there     the table of unattended answers: where only the
//                        handheld changed the contact since the last
//                        docking, the handheld's values; otherwise as copy
// - A record without a partner is carried to the other side as it is, and
//   the two are a pair from then on.
// - An entry deleted at the desk takes its contact off the handheld at the
//   next docking, where the contact is as the last docking left it; one
//   changed on the handheld since comes back to pdaclient (both did
//   something: keep both). After an unlink or a resync nothing counts as
//   deleted.
// - A reset (the handheld's store made anew) brings every entry back to the
//   handheld; the docking says so and is no success.
// - A store put back from a copy (a backup restored after a later docking)
//   is named by the docking, which goes through. A link proves its pair only
//   as the copy held it (its id up to the copy's counter of ids): the
//   contact's values that differ are older, not changes, and the entry's go
//   to it whatever the setting (an edit made on the handheld after the
//   restore too). A link beyond the counter proves nothing: its two records
//   meet as without a link (a contact typed after the restore takes such an
//   id again and is a person of its own), and the entry goes back to the
//   handheld.
// - Records that meet without a link (after an unlink or a resync of every
//   entry, a reset of the handheld's store, or where a cut docking lost one)
//   are one person only where the desktop can tell (GuessJoins): their
//   names are the same, and nothing both hold differs (their e-mail
//   addresses have none in common, the mobile, the company, any other
//   field). A name that differs is another person, whatever else the two
//   share (a twin with the family address and home number). Else each is
//   kept and carried to the other side. Joined so, no
//   value of either is emptied: add all keeps both apart where they
//   differ, ignore all writes neither; otherwise each field one of them
//   lacks first takes the other's value, and only what both hold (the names
//   a person changed) goes by the setting as above.
//
// The model reads both sides before a docking and after it and says, for
// every pair after it, which values each side must hold. Where a fault cut
// a docking short, the docking after it finishes the work: the outcome is
// the same for every rule that gives the same result when applied twice
// (the winner's values, copy, clear); "nobody there" may see the entry as
// changed by the cut docking's own writes, so either of its answers may
// stand; and a combine or a broken pair done part-way is only held to the
// two sides agreeing.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace contacts_model {

// One record of either side as the test reads it: the mapped fields at
// positions 1 to 39 (mapped[i - 1]; "" where a field is not mapped).
struct Record {
  uint32_t oid = 0;      // a handheld contact's id
  int64_t id = 0;        // a pdaclient entry's id
  std::string link;      // an entry's "PocketPC Record ID"
  std::string categories;
  bool inMappedCategory = true;  // a contact in a category the settings map
  std::vector<std::string> mapped;
  bool blank = true;
  bool Linked() const { return !link.empty() && link != "0"; }
};

struct Sides {
  std::vector<Record> contacts;  // every contact, mapped or not
  std::vector<Record> entries;   // the mapped address book's entries
};

// "Conflict Type AB", in the order of its values.
enum class Setting { AddAll, IgnoreAll, Prompt, HandheldWins, PdaclientWins };
constexpr int kSettings = 5;
const char* NameOf(Setting setting);

// How a person answers the record list under "prompt".
enum class Answer { Copy, Combine, Clear, KeepBoth, Nobody };
constexpr int kAnswers = 5;
const char* NameOf(Answer answer);

struct Docking {
  Setting setting = Setting::Prompt;
  Answer answer = Answer::Copy;
  bool fault = false;    // a docking cut short, then one that ended well
  bool oneShot = false;  // an unlink or a resync of every entry came first
  bool wentBack = false;      // the store was put back from a copy the last docking did not know
  uint32_t copyCounter = 0;   // then: the ids the copy had handed out
  // Whether the entry's link proves its pair in this docking.
  bool Proves(const Record& entry) const;
};

// Whether two values of position i agree as the synchronization compares
// them.
bool SameValue(size_t position, const std::string& a, const std::string& b);

// A value on one line, as a report shows it (a line break as "\n").
std::string Printable(const std::string& text);

// What a pair holds after a docking: for each side and position, the values
// it may hold (one, unless a fault leaves two open).
struct Outcome {
  enum class Kind {
    Values,  // as entryValues / contactValues say
    Broken,  // the pair is broken and each record added to the other side
    Agree,   // only known to agree (a combine or a broken pair done part-way)
  } kind = Kind::Values;
  std::vector<std::vector<std::string>> entryValues;
  std::vector<std::vector<std::string>> contactValues;
};

// Whether two records that meet without a link are one person (the rule
// above), from their mapped fields.
bool GuessJoins(const std::vector<std::string>& entry, const std::vector<std::string>& contact);

// The rule for a pair whose entry holds `entry` and whose contact holds
// `contact` before the docking; `entryChanged`: the entry was changed in
// pdaclient since the two were last brought in step (or was never linked);
// `guessed`: the two met without a link.
Outcome Decide(const std::vector<std::string>& entry, const std::vector<std::string>& contact, bool entryChanged,
               const Docking& docking, bool guessed = false);

// The problems of a docking, "" when none: every pair after it holds what
// the rule gives for the records it was made of (a record the docking made
// holds its origin's values), no pair from nowhere, and every pair linked
// before it still a pair unless the rule broke it. `changedEntries`: the
// entries a person changed since their pair was last in step.
std::string CheckDocking(const Sides& before, const Sides& after, const Docking& docking,
                         const std::set<int64_t>& changedEntries);

// The records a docking may leave without a link: under "ignore all" a pair
// that differs is left as it is, its link too, so a pair that an unlink or
// a resync left without one (or two new records of the same names) stays
// so, its two records found again by the guess at every docking. Each
// such pair must hold what it held before the docking; its problems go to
// `problems`.
struct LeftUnlinked {
  std::set<int64_t> entries;
  std::set<uint32_t> contacts;
};
LeftUnlinked PairsLeftUnlinked(const Sides& before, const Sides& after, const Docking& docking, std::string& problems);

// The entries that ended in a pair whose two records agree: from then on
// they count as unchanged.
std::set<int64_t> EntriesInStep(const Sides& after);

}  // namespace contacts_model
