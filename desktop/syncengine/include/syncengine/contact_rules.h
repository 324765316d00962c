#pragma once
// The rules of the address-book decisions, apart from the records they
// decide on: what a pair of a pdaclient entry and a handheld contact
// becomes (the conflict rules of "Conflict Type AB" as a table), the value
// a row of the record list gives a field on both sides, whether a contact
// is an entry's person where no link proves it, what an older link proves,
// and which entries and contacts a docking joins (one assignment over the
// whole book, the older links among its facts). Plain code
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
  bool m_bDeviceOlder = false;       // the contact is as a backup put back held it: what differs is older, not a change
  bool m_bGroupwareOlder = false;    // the entry is as a copy of pdaclient put back held it, unchanged since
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
//   either      older       differ    the entry goes to the contact (a store put
//                                     back from a backup: its values are older,
//                                     not changes)
//   older       either      differ    the contact goes to the entry (pdaclient put
//                                     back from a copy, the entry unchanged since:
//                                     its values are older, not changes)
//   either      changed     equal     in step
//   either      changed     differ    nothing with "ignore" in a book without link fields,
//                                     else the conflict rule; a run that writes only
//                                     pdaclient never writes the handheld
PairOutcome DecideOutcome(const PairFacts& facts);

// Whether an outcome writes one record's values over the other's (or asks
// which): a pair joined by a guess first gives each field one of its records
// lacks the other's value, so that no value of either is emptied.
bool WritesOneOverTheOther(PairOutcome outcome);

// The value a row of the record list gives its field on both sides: the
// chosen one (copy), the chosen one, a space and the other (combine), or
// nothing (clear).
std::string ResolvedValue(const ConflictField& field, int choice);

// ---- Whether two records are one person ------------------------------------------
//
// Two records are one person on proof: a link that names the docked
// handheld's contacts store (contact_links.h), or an older link written for
// that very store whose contact still carries the entry's names. Where there
// is none, the desktop must guess: an entry and a contact that meet for the
// first time (a reset, a second handheld, an unlink), or meet by a link that
// proves nothing here (an older build's link whose handheld is not known,
// one written for a store before a reset, one to an id a store put back
// from a backup gave out again). A wrong join loses a person; a missed join
// costs a duplicate. So whatever is not proof keeps both: a guess joins an
// entry and a contact only where their names are the same (case, accents
// and spacing aside) and no value both hold differs. The names are what a
// person reads as the name: the first and last names and the suffix ("Jr.",
// "Sr."), which tells a son from his father; no suffix is a suffix of its
// own, so "John Smith Jr." is not "John Smith". A name that differs is
// another person, whatever else the two share: twins share a family address
// and a home number, a son his father's, a successor the role address and
// the desk's number, colleagues the company.
//
//   names   values both hold                     the two are   logged
//   same    none differs                         one person    "the names agree"
//   same    one differs                          kept apart    "the names agree, but its mobile phone
//                                                              number differs"
//   differ  an e-mail address or the mobile      kept apart    "its names differ, though its e-mail
//           agrees                                             address agrees"
//   differ  -                                    other people  "its names differ"
//
// Kept apart, each keeps its own values, comes to the other side as a person
// of its own, and the log names the two with why, so that the person can
// merge them. A guessed join never empties a value of either: before an
// outcome that writes one record over the other (WritesOneOverTheOther),
// each field one of them lacks takes the other's value. The price: a person
// renamed, or given a new mobile or address, while no link held them (before
// a reset and typing the contact again, after an unlink, before the upgrade
// from a build whose links named no store) shows twice.

// A person's name as a reader sees it. (A field map that does not map the
// suffix gives the entry none.)
struct PersonName {
  std::string first, last, suffix;
};
// Whether two records carry one name: the first names, the last names and
// the suffixes each the same, case, accents and spacing aside.
bool SameNames(const PersonName& entry, const PersonName& contact);
// Whether two suffixes are one (SameNames' rule; an entry named by its
// display name alone compares its suffix so too).
bool SameSuffix(const std::string& entrySuffix, const std::string& contactSuffix);

// The fields that tell one person from another. The e-mail addresses and
// the mobile number name one person (they keep a pair apart where the names
// differ); the company only tells people apart (colleagues share it).
enum class PersonField : uint8_t { EmailAddress, MobilePhone, Company };
inline constexpr PersonField kPersonFields[] = {PersonField::EmailAddress, PersonField::MobilePhone,
                                                PersonField::Company};
// The field's name in the log ("e-mail address", "mobile phone number", "company").
const char* PersonFieldName(PersonField field);
// Whether the field names one person.
bool NamesOnePerson(PersonField field);

// What an entry and a contact hold, as the rule reads it.
struct PersonFacts {
  bool m_bSameNames = false;
  struct Field {
    bool m_bHeldByBoth = false;  // both records hold a value of it
    bool m_bAgrees = false;      // and some value of one is a value of the other
  };
  Field m_fields[std::size(kPersonFields)];
  // Another mapped field that both hold with different values, by the name
  // the field map gives it ("" where there is none).
  std::string m_strOtherDiffers;
  // No mapped field differs at all, not even one that only one side holds.
  bool m_bSameValues = false;
  Field& Of(PersonField field) { return m_fields[static_cast<size_t>(field)]; }
  const Field& Of(PersonField field) const { return m_fields[static_cast<size_t>(field)]; }
};

enum class PersonKind : uint8_t {
  Same,       // one person: a guess may join the two
  KeptApart,  // they may be one person, but the desktop cannot tell: logged
  Other,      // other people
};
struct PersonVerdict {
  PersonKind m_kind = PersonKind::Other;
  std::string m_strReason;  // what decided, for the log
  bool SamePerson() const { return m_kind == PersonKind::Same; }
};
PersonVerdict DecidePerson(const PersonFacts& facts);

// ---- Older links ---------------------------------------------------------------
//
// An older link names a contact by its id alone: a bare number an older
// build wrote (for whichever handheld docked then), or a link of the docked
// handheld written while its contacts library gave no generation
// ("<device id>//<id>"). Whose it is decides what it tells:
//
//   written for                     it is                        then
//   the docked store (this          proof where the contact of   retired: written in the store's
//   handheld, whose store has       its id has the entry's       form once decided
//   given out that id)              names; the person's
//                                   deletion where the store
//                                   no longer holds the id
//   this handheld's store before    one fact of the guess        retired
//   the docked one (a reset)
//   a handheld not known            one fact of the guess        kept unless the guess takes it
//   another handheld                no fact here                 left as it is

enum class OlderLinkOf : uint8_t {
  None,          // no older link, or another handheld's: no fact here
  ThisStore,     // written for the docked store
  AnotherStore,  // written for this handheld, for a store before the docked one
  NotKnown,      // written for a handheld the desktop does not know
};

// An older link written for the docked store, and the contact of its id.
struct OlderLinkFacts {
  bool m_bContactHeld = false;    // the store holds a contact of that id
  bool m_bContactTaken = false;   // that contact is another entry's already (linked in the store, or proven so)
  bool m_bSameNames = false;      // that contact carries the entry's names
};
enum class OlderLinkProof : uint8_t {
  Person,   // the contact of its id is the entry's person: the two are linked
  Deleted,  // the person deleted that contact: the entry keeps the link and is not sent back
  Nothing,  // it proves nothing: the entry takes part in the guess
};
struct OlderLinkVerdict {
  OlderLinkProof m_proof = OlderLinkProof::Nothing;
  std::string m_strReason;
};
//   the store holds its id   that contact        the older link   logged
//   no                       -                   deleted          "this handheld's contact of that ID was
//                                                                 deleted on it"
//   yes                      another entry's     nothing          "this handheld's contact of that ID is
//                                                                 linked to another entry already"
//   yes                      the entry's names   proof            "the names agree"
//   yes                      other names         nothing          "this handheld's contact of that ID has
//                                                                 other names"
// The values of a proven pair that differ are edits made on two sides: the
// conflict setting settles them, as for any link.
OlderLinkVerdict DecideOlderLink(const OlderLinkFacts& facts);

// ---- Which records a docking joins by a guess --------------------------------------
//
// DecidePerson judges one entry and one contact. Whose a contact is cannot
// be told from those two alone: namesakes share their names. So the joins
// of a docking are decided together, as one assignment over the entries and
// contacts not linked in the docked store (a contact in the entry's book, or
// the one its older link names), in which each record is joined to at most
// one of the other side:
//
//   - older links written for the docked store go first (DecideOlderLink);
//   - then the guesses: only pairs DecidePerson finds one person take part,
//     the best first (RankGuess: an e-mail address or the mobile agreeing,
//     then the company, then an older link naming the contact, then every
//     value the same);
//   - where two pairs of one record are equally good (WhatTellsApart finds
//     nothing) and the two candidates are not alike, the desktop cannot
//     tell: that record joins neither, and both are logged as kept apart.

// How good a guessed join is; a larger rank is better.
struct GuessRank {
  size_t m_nAgreeing = 0;      // e-mail addresses and the mobile that agree
  bool m_bCompany = false;     // the company agrees
  bool m_bOlderLink = false;   // an older link of the entry names the contact
  bool m_bSameValues = false;  // every value the same
  auto operator<=>(const GuessRank&) const = default;
};
GuessRank RankGuess(const PersonFacts& facts, bool olderLinkNamesIt);
// What makes the better of two guesses for one record better, for the log
// ("its e-mail address agrees", "its company agrees", "its older link names
// this contact", "its values are the same"); empty where the two are equally
// good and nothing tells them apart.
std::string WhatTellsApart(const GuessRank& better, const GuessRank& other, const PersonFacts& betterFacts);

// An entry of the docking (by its index in JoinBook::m_entries).
struct JoinEntry {
  std::string m_strName;   // its display name, for the log
  bool m_bLinked = false;  // linked in the docked store already: it takes no part
  OlderLinkOf m_olderLink = OlderLinkOf::None;
  std::optional<size_t> m_olderContact;  // the contact its older link names, where the handheld has it
};
// A contact of the handheld (mapped or not).
struct JoinContact {
  uint32_t m_dwId = 0;
  std::string m_strName;   // for the log
  bool m_bLinked = false;  // an entry is linked to it in the docked store already
};
// What an entry and a contact have in common: every pair whose names agree
// or whose e-mail address or mobile agrees (the linked records' too), and
// the pair of each older link.
struct JoinPair {
  size_t m_nEntry = 0;
  size_t m_nContact = 0;
  PersonFacts m_person;
  bool m_bInEntrysBook = false;  // the contact's category maps the entry's book
};
struct JoinBook {
  std::vector<JoinEntry> m_entries;
  std::vector<JoinContact> m_contacts;
  std::vector<JoinPair> m_pairs;
};
// What the assignment makes of an entry.
struct JoinVerdict {
  std::optional<size_t> m_person;  // the contact it is joined to (none: no contact is its person)
  bool m_bProven = false;   // joined by its older link's proof, not by a guess
  bool m_bTaken = false;    // its older link is taken: m_person is the contact it names
  bool m_bDeleted = false;  // its older link names a contact the person deleted: kept as its link
  bool m_bRetired = false;  // its older link goes once its link to the docked store is written
  std::string m_strReason;  // for an entry with an older link: what decided
};
// Two records the desktop keeps apart, though they may be one person:
// neither is joined to another record.
struct KeptApart {
  size_t m_nEntry = 0;
  size_t m_nContact = 0;
  std::string m_strReason;
};
struct Joins {
  std::vector<JoinVerdict> m_entries;  // one per entry of the book
  std::vector<KeptApart> m_keptApart;
};
Joins DecideJoins(const JoinBook& book);
