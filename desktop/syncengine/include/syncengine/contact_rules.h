#pragma once
// The rules of the address-book decisions, apart from the records they
// decide on: what a pair of a pdaclient entry and a handheld contact
// becomes (the conflict rules of "Conflict Type AB" as a table), the value
// a row of the record list gives a field on both sides, whether a contact
// is an entry's person, and whose the older build's links of a docking are
// (one assignment over the whole book). Plain code
// in a library of its own that links no Qt (syncengine_decisions, with the
// table of unattended answers): the engine asks these rules, the tests
// check them directly.

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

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

// ---- The person an older link names -------------------------------------------
//
// An older build linked an entry to a contact by a bare record id, written by
// whichever handheld docked then. Whether the docked handheld's contact of
// that id is still the entry's person is decided here, and only here, from
// what the two records hold:
//
//   names    a field that names one person (held by both)   the contact is
//   agree    anything                                       the same person ("the names agree")
//   differ   one agrees                                     the same person, renamed ("renamed, its ... agrees")
//   differ   every one differs                              another person ("its names differ, and so does ...")
//   differ   none held by both                              another person ("... no e-mail address or
//                                                           mobile phone number is held by both")
//
// People change numbers and addresses, so a contact of the same name is the
// same person whatever else differs; a contact of another name is the same
// person where an e-mail address or the mobile number agrees, whatever else
// changed in the same edit (a married name and a new mobile). Fields people
// share (the company, the office and home numbers, the addresses, the
// categories) never decide: a colleague at the same desk holds them too.

// The fields that name one person.
enum class PersonField : uint8_t { EmailAddress, MobilePhone };
inline constexpr PersonField kPersonFields[] = {PersonField::EmailAddress, PersonField::MobilePhone};
// The field's name in the log ("e-mail address", "mobile phone number").
const char* PersonFieldName(PersonField field);

// What the two records hold.
struct PersonFacts {
  bool m_bSameNames = false;
  struct Field {
    bool m_bHeldByBoth = false;  // both records hold a value of it
    bool m_bAgrees = false;      // and some value of one is a value of the other
  };
  Field m_fields[std::size(kPersonFields)];
  Field& Of(PersonField field) { return m_fields[static_cast<size_t>(field)]; }
  const Field& Of(PersonField field) const { return m_fields[static_cast<size_t>(field)]; }
};

struct PersonVerdict {
  bool m_bSamePerson = false;
  std::string m_strReason;  // the fields that decided, for the log
};
PersonVerdict DecidePerson(const PersonFacts& facts);

// ---- Whose the older links of a docking are -------------------------------------
//
// DecidePerson judges one entry and one contact. Whose a contact is cannot be
// told from those two alone: after a reset the first contact typed gets id 1,
// the bare link of another entry, and a couple share a family e-mail
// address, colleagues a desk's mobile, a successor a role address, namesakes
// their names. So the older links of a docking are decided together, as one
// assignment over the entries and contacts not yet linked in the docked
// store, in which each contact is at most one entry's person and each entry
// at most one contact's:
//
//   step   a contact is an entry's person where                  of several, the one whose
//   names  its names are the entry's, before any rename is       e-mail address or mobile agrees,
//          considered: the contact the entry's older link names,  then whose company agrees, then
//          or one the pairing by names would pair with it (in     the one the older link names,
//          the entry's book, the companies not differing)         then the first read
//   rename the entry's older link names it, no entry has its      (one link, one contact)
//          names, the entry's names are on no contact of the
//          handheld, and an e-mail address or the mobile agrees
//          (DecidePerson)
//   else   another person on either side: the entry keeps its data and gets a contact of its
//          own; the contact comes to pdaclient as an entry of its own; nothing is overwritten
//          by a guess
//
// An older link is taken where the contact it names is its entry's person.
// An entry that is the person of another contact (by its names) pairs with
// that one, and its older link stays for the handheld that made it. The
// names of the entries and contacts already linked in the store count for
// the rename (a contact named like a linked entry is a namesake of that
// person, not a rename), though they take no part.

// An entry of the docking (by its index in OlderLinkBook::m_entries).
struct OlderLinkEntry {
  std::string m_strName;  // its display name, for the log
  bool m_bLinked = false;  // linked in the docked store already: it takes no part
  bool m_bOlderLink = false;  // holds an older build's link (a bare record id) to decide
  std::optional<size_t> m_olderContact;  // the contact that link names, where the handheld has it
};
// A contact of the handheld (mapped or not).
struct OlderLinkContact {
  uint32_t m_dwId = 0;
  bool m_bLinked = false;  // an entry is linked to it in the docked store already
};
// What an entry and a contact have in common.
struct OlderLinkPair {
  size_t m_nEntry = 0;
  size_t m_nContact = 0;
  PersonFacts m_person;         // the names, the e-mail addresses, the mobile
  bool m_bSameCompany = false;  // both hold a company, and it agrees
  bool m_bPairsByNames = false;  // the pairing by names pairs them: the contact is in the entry's book
                                 // and the companies do not differ
};
struct OlderLinkBook {
  std::vector<OlderLinkEntry> m_entries;
  std::vector<OlderLinkContact> m_contacts;
  // Every pair whose names agree, and the pair of each older link.
  std::vector<OlderLinkPair> m_pairs;
};
// What the assignment makes of an entry.
struct OlderLinkVerdict {
  std::optional<size_t> m_person;  // the contact that is the entry's person (none: no contact is)
  bool m_bTaken = false;           // its older link is taken: m_person is the contact it names
  std::string m_strReason;         // for an entry with an older link: what decided, for the log
};
std::vector<OlderLinkVerdict> DecideOlderLinks(const OlderLinkBook& book);
