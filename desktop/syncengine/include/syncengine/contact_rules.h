#pragma once
// The rules of the address-book decisions, apart from the records they
// decide on: what a pair of a pdaclient entry and a handheld contact
// becomes (the conflict rules of "Conflict Type AB" as a table), and the
// value a row of the record list gives a field on both sides. Plain code
// in a library of its own that links no Qt (syncengine_decisions, with the
// table of unattended answers): the engine asks these rules, the tests
// check them directly.

#include <cstdint>
#include <string>

#include "syncengine/engine_questions.h"
#include "syncrunner/sync_type.h"

// Conflict types ("Conflict Type AB").
constexpr int32_t CONFLICT_ADD_ALL = 0;
constexpr int32_t CONFLICT_IGNORE_ALL = 1;
constexpr int32_t CONFLICT_PROMPT = 2;
constexpr int32_t CONFLICT_PDA_WINS = 3;
constexpr int32_t CONFLICT_GW_WINS = 4;

// What a pair whose records differ becomes.
enum class PairOutcome {
  InStep,             // both records hold the same values: nothing to write
  Nothing,            // neither record is written; they stay different
  GroupwareToDevice,  // the entry's values go to its handheld contact
  DeviceToGroupware,  // the contact's values go to its entry
  KeepBoth,           // the pair is broken; each record is added to the other side
  Ask,                // the record list asks
};

// The conflict rules: what each conflict type makes of a pair whose records
// differ, with the name the log header writes.
struct ConflictRule {
  int32_t m_nType;
  const char* m_pszName;
  PairOutcome m_outcome;
};
inline constexpr ConflictRule kConflictRules[] = {
    {CONFLICT_ADD_ALL, "esyncAddAll", PairOutcome::KeepBoth},
    {CONFLICT_IGNORE_ALL, "esyncIgnoreAll", PairOutcome::Nothing},
    {CONFLICT_PROMPT, "esyncPrompt", PairOutcome::Ask},
    {CONFLICT_PDA_WINS, "esyncPDAWins", PairOutcome::DeviceToGroupware},
    {CONFLICT_GW_WINS, "esyncGWWins", PairOutcome::GroupwareToDevice},
};
// The rule of a conflict type; an unknown type asks (as "prompt" does).
const ConflictRule& ConflictRuleOf(int32_t type);

// What the comparison knows of a pair.
struct PairFacts {
  bool m_bGroupwareChanged = false;  // the entry changed since the last synchronization (or has no link)
  bool m_bDeviceChanged = false;     // the contact counts as changed (every one does, unless the run only writes the handheld)
  bool m_bFieldsDiffer = false;      // some mapped field differs
  bool m_bIgnoreConflicts = false;   // "Conflict Ignore System AB" in a book without link fields
  int32_t m_nConflictType = CONFLICT_PROMPT;  // "Conflict Type AB"
  int32_t m_nSyncType = kSyncBoth;   // "Sync Type AB": kSyncToDesktop writes only pdaclient
};

// What a pair becomes:
//
//   entry       contact     fields    outcome
//   unchanged   unchanged   -         in step
//   changed     unchanged   -         the entry goes to the contact
//   either      changed     equal     in step
//   either      changed     differ    nothing with "ignore" in a book without link fields,
//                                     else the conflict rule; a run that writes only
//                                     pdaclient never writes the handheld
PairOutcome DecideOutcome(const PairFacts& facts);

// The value a row of the record list gives its field on both sides: the
// chosen one (copy), the chosen one, a space and the other (combine), or
// nothing (clear).
std::string ResolvedValue(const ConflictField& field, int choice);
