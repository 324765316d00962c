#pragma once
// The rules of the address-book decisions, apart from the records they
// decide on: what a pair of a pdaclient entry and a handheld contact
// becomes (the conflict rules of "Conflict Type AB" as a table), the value
// a row of the record list gives a field on both sides, whether a contact
// is an entry's person where no link proves it, and which entries and
// contacts a docking joins by such a guess (one assignment over the whole
// book, the older build's links among its facts). Plain code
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
// handheld's contacts store (contact_links.h). Where there is none, the
// desktop must guess: an older build's bare link (whichever handheld docked
// then wrote it, and a reset store gives its ids out again), or an entry and
// a contact that meet for the first time (a reset, a second handheld, an
// unlink). A wrong join loses a person or puts one person's number on
// another; a missed join costs a duplicate that the person merges in a
// minute. So a guess joins an entry and a contact only on evidence no other
// person shares, decided here and only here:
//
//   names     both agree; or one agrees and the other is a change a person makes to it: a new
//             last name (a married name), a typo (a letter wrong, missing, added, or two swapped),
//             a short form of the first name (the start of it)
//   evidence  with a changed name: an e-mail address or the mobile number agrees
//   veto      no value both records hold differs: the e-mail addresses (none in common), the
//             mobile number, the company, nor any other field the field map maps (a join
//             would overwrite one of them)
//
//   names     evidence     veto      the two are                 logged (the older link's line, or)
//   agree     -            none      one person                  "the names agree"
//   changed   agrees       none      one person, renamed         "renamed (a new last name), its
//                                                                e-mail address agrees"
//   agree or  agrees for   a value   kept apart                  "Kept apart: ...: the names agree,
//   changed   a change     differs                               but its mobile phone number differs"
//   changed   none agrees  -         other people                "its names differ (...) and no
//                                                                e-mail address or mobile phone
//                                                                number agrees"
//   differ    -            -         other people                "its names differ"
//
// What people share (a family or role address, a desk's number, a company,
// a name) never joins two records on its own: the names must agree, and a
// name alone never joins two records whose other values differ. Where the
// desktop cannot tell, it keeps both: each keeps its own values, comes to
// the other side as a person of its own, and the log names the two as kept
// apart with why, so that the person can merge them. A guessed join never
// empties a value of either: before an outcome that writes one record over
// the other (WritesOneOverTheOther), each field one of them lacks takes the
// other's value. The price: a person who changed the mobile number, an
// e-mail address, the company or any other value on one side before a guess
// (before the upgrade from the older build, or before a reset and typing it
// again) is kept twice.

// The fields that tell one person from another. The e-mail addresses and
// the mobile number name one person (evidence and veto); the company only
// tells people apart (a veto: colleagues share it).
enum class PersonField : uint8_t { EmailAddress, MobilePhone, Company };
inline constexpr PersonField kPersonFields[] = {PersonField::EmailAddress, PersonField::MobilePhone,
                                                PersonField::Company};
// The field's name in the log ("e-mail address", "mobile phone number", "company").
const char* PersonFieldName(PersonField field);
// Whether the field names one person (its agreement is evidence).
bool NamesOnePerson(PersonField field);

// How the names of two records compare.
enum class NameChange : uint8_t {
  None,            // the names agree
  NewLastName,     // the first names agree, the last names differ (a married name)
  LastNameTypo,    // the first names agree, the last names differ by a typo
  FirstNameTypo,   // the last names agree, the first names differ by a typo
  ShortFirstName,  // the last names agree, one first name is the start of the other
  Other,           // the names differ otherwise: other people
};
// The names of an entry and of a contact, by the same rule on both sides
// (case does not count; each name is a text as the record holds it). A name
// that agrees only as empty tells nothing: a change needs the other name to
// agree and to be held by both.
NameChange CompareNames(const std::string& entryFirst, const std::string& entryLast, const std::string& contactFirst,
                        const std::string& contactLast);
// "a new last name", "a typo in the first name", ...
const char* NameChangeText(NameChange change);

// What an entry and a contact hold, as the rule reads it.
struct PersonFacts {
  NameChange m_names = NameChange::Other;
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
  Same,        // one person: a guess may join the two
  KeptApart,   // the names agree (or a change with evidence), but a value differs
  Other,       // other people
};
struct PersonVerdict {
  PersonKind m_kind = PersonKind::Other;
  std::string m_strReason;  // what decided, for the log
  bool SamePerson() const { return m_kind == PersonKind::Same; }
};
PersonVerdict DecidePerson(const PersonFacts& facts);

// ---- Which records a docking joins by a guess --------------------------------------
//
// DecidePerson judges one entry and one contact. Whose a contact is cannot
// be told from those two alone: after a reset the first contact typed gets
// id 1, the bare link of another entry; a couple share a family e-mail
// address, colleagues a desk's mobile, a successor a role address,
// namesakes their names. So the guesses of a docking are decided together,
// as one assignment over the entries and contacts not linked in the docked
// store (in the entry's book, or the contact its older link names), in which
// each record is joined to at most one of the other side:
//
//   - only pairs DecidePerson finds one person take part;
//   - a changed name never joins where the contact's names are those of
//     another entry, or the entry's names those of another contact (linked
//     ones too): that is a namesake, not a rename;
//   - the best pair goes first: the names agreeing, then an e-mail address
//     or the mobile agreeing, then the company, then the older link naming
//     the contact, then every value the same;
//   - where two pairs of one record are equally good (and the two
//     candidates are not alike), the desktop cannot tell: that record joins
//     neither, and both are logged as kept apart.
//
// Whose the older links are (OlderLinksOf): written by the handheld being
// docked, they are a fact of the assignment and are retired (removed once
// the entry's link is written) whatever it decides; of a handheld not
// known, they are a fact and stay unless taken; of another handheld, they
// are no fact here and stay as they are.

enum class OlderLinksOf : uint8_t {
  ThisHandheld,     // the older build wrote them for the docked handheld: decided, then retired
  NotKnown,         // the handheld they were written for is not known: decided, kept unless taken
  AnotherHandheld,  // written for another handheld: left as they are
};

// An entry of the docking (by its index in JoinBook::m_entries).
struct JoinEntry {
  std::string m_strName;  // its display name, for the log
  bool m_bLinked = false;  // linked in the docked store already: it takes no part
  bool m_bOlderLink = false;  // holds an older build's link (a bare record id)
  std::optional<size_t> m_olderContact;  // the contact that link names, where the handheld has it
};
// A contact of the handheld (mapped or not).
struct JoinContact {
  uint32_t m_dwId = 0;
  std::string m_strName;  // for the log
  bool m_bLinked = false;  // an entry is linked to it in the docked store already
};
// What an entry and a contact have in common: every pair whose names agree
// or differ by a change (the linked records' too), and the pair of each
// older link.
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
  OlderLinksOf m_olderLinks = OlderLinksOf::NotKnown;
};
// What the assignment makes of an entry.
struct JoinVerdict {
  std::optional<size_t> m_person;  // the contact it is joined to (none: no contact is its person)
  bool m_bTaken = false;     // its older link is taken: m_person is the contact it names
  bool m_bRetired = false;   // its older link goes once its link to the docked store is written
  std::string m_strReason;   // for an entry with an older link (not another handheld's): what decided
};
// Two records the desktop keeps apart, though their names agree (or differ
// by a change): neither is joined to another record.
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
