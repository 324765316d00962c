// The rules of the address-book decisions, without records or machines: what
// a pair becomes under each setting, the value a record list row gives its
// field on both sides, how two records' names compare, whether a contact is
// an entry's person where no link proves it, what an older link proves, and
// which records a docking joins, book by book.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <tuple>
#include <vector>

#include "syncengine/contact_rules.h"

namespace {

TEST(ContactRulesTest, APairIsDecidedByWhatChangedAndTheConflictRule) {
  struct Case {
    const char* what;
    bool groupwareChanged, deviceChanged, differ, ignore;
    int32_t type, syncType;
    PairOutcome outcome;
    bool older = false;  // the contact is as a copy put back held it
  } const cases[] = {
      {"nothing changed", false, false, true, false, CONFLICT_ADD_ALL, 0, PairOutcome::InStep},
      {"only the entry changed", true, false, true, false, CONFLICT_PDA_WINS, 0, PairOutcome::GroupwareToDevice},
      {"the contact changed, fields equal", true, true, false, false, CONFLICT_ADD_ALL, 0, PairOutcome::InStep},
      {"add all", false, true, true, false, CONFLICT_ADD_ALL, 0, PairOutcome::KeepBoth},
      {"ignore all", true, true, true, false, CONFLICT_IGNORE_ALL, 0, PairOutcome::Nothing},
      {"prompt", false, true, true, false, CONFLICT_PROMPT, 0, PairOutcome::Ask},
      {"handheld wins", true, true, true, false, CONFLICT_PDA_WINS, 0, PairOutcome::DeviceToGroupware},
      {"pdaclient wins", false, true, true, false, CONFLICT_GW_WINS, 0, PairOutcome::GroupwareToDevice},
      {"pdaclient wins, writing only pdaclient", true, true, true, false, CONFLICT_GW_WINS, 2, PairOutcome::Nothing},
      {"a book without link fields, ignored", true, true, true, true, CONFLICT_PDA_WINS, 0, PairOutcome::Nothing},
      {"an unknown conflict type asks", true, true, true, false, 9, 0, PairOutcome::Ask},
      // A store put back from a copy: what differs is older, not a change,
      // whatever the setting says of changes.
      {"put back, handheld wins", false, true, true, false, CONFLICT_PDA_WINS, 0, PairOutcome::GroupwareToDevice, true},
      {"put back, prompt", true, true, true, false, CONFLICT_PROMPT, 0, PairOutcome::GroupwareToDevice, true},
      {"put back, add all", false, true, true, false, CONFLICT_ADD_ALL, 0, PairOutcome::GroupwareToDevice, true},
      {"put back, the same values", false, true, false, false, CONFLICT_PDA_WINS, 0, PairOutcome::InStep, true},
      {"put back, writing only pdaclient", true, true, true, false, CONFLICT_GW_WINS, 2, PairOutcome::Nothing, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PairFacts facts;
    facts.m_bGroupwareChanged = c.groupwareChanged;
    facts.m_bDeviceChanged = c.deviceChanged;
    facts.m_bDeviceOlder = c.older;
    facts.m_bFieldsDiffer = c.differ;
    facts.m_bIgnoreConflicts = c.ignore;
    facts.m_nConflictType = c.type;
    facts.m_nSyncType = c.syncType;
    EXPECT_EQ(DecideOutcome(facts), c.outcome);
  }
}

TEST(ContactRulesTest, ARowGivesItsFieldOneValueOnBothSides) {
  struct Case {
    const char* groupware;
    const char* device;
    int32_t chosen;
    int choice;
    const char* value;
  } const cases[] = {
      {"Smith", "Jones", COLUMN_GROUPWARE, CHOICE_COPY, "Smith"},
      {"Smith", "Jones", COLUMN_DEVICE, CHOICE_COPY, "Jones"},
      {"Smith", "Jones", COLUMN_GROUPWARE, CHOICE_COMBINE, "Smith Jones"},
      {"Smith", "Jones", COLUMN_DEVICE, CHOICE_COMBINE, "Jones Smith"},
      {"", "Jones", COLUMN_GROUPWARE, CHOICE_COMBINE, "Jones"},  // no leading space
      {"Smith", "", COLUMN_GROUPWARE, CHOICE_COMBINE, "Smith"},
      {"Smith", "Jones", COLUMN_DEVICE, CHOICE_CLEAR, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.groupware) + "/" + c.device);
    ConflictField field;
    field.m_strGroupware = c.groupware;
    field.m_strDevice = c.device;
    field.m_nChosen = c.chosen;
    EXPECT_EQ(ResolvedValue(field, c.choice), c.value);
  }
}


// Two records carry one name only where the first names, the last names
// and the suffixes are each the same, case, accents and spacing aside; any
// other difference is another name (twins, a married name, a short form, a
// typo, a son and his father).
TEST(ContactRulesTest, NamesAreTheSameOnlyWithCaseAccentsAndSpacingAside) {
  struct Case {
    PersonName entry, contact;
    bool same;
  } const cases[] = {
      {{"Ann", "Lee"}, {"ANN", "lee"}, true},
      {{"Ren\xC3\xA9" "e", "M\xC3\xBCller"}, {"Renee", "Muller"}, true},
      {{"Mary Ann", "Lee"}, {"MaryAnn", " Lee "}, true},
      {{"Anna", "Berg"}, {"Anne", "Berg"}, false},  // twins
      {{"Jan", "Novak"}, {"Jana", "Novak"}, false},
      {{"Anna", "Berg"}, {"Anna", "Lind"}, false},  // a colleague, or a married name
      {{"Ann", "Lee"}, {"Ann", "Lee-Park"}, false},
      {{"Jonh", "Smith"}, {"John", "Smith"}, false},  // a typo fixed
      {{"Ben", "Berg"}, {"Benjamin", "Berg"}, false},
      {{"Ann", ""}, {"Ann", "Lee"}, false},
      // The suffix is part of the name: a son is not his father.
      {{"John", "Smith", "Jr."}, {"john", "SMITH", "JR."}, true},
      {{"John", "Smith"}, {"John", "Smith", "Jr."}, false},
      {{"John", "Smith", "Sr."}, {"John", "Smith"}, false},
      {{"John", "Smith", "Sr."}, {"John", "Smith", "Jr."}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.first + " " + c.entry.last + " " + c.entry.suffix + " / " + c.contact.first + " " +
                 c.contact.last + " " + c.contact.suffix);
    EXPECT_EQ(SameNames(c.entry, c.contact), c.same);
  }
}

// Whether a contact is an entry's person where no link proves it, judged by
// the two alone: the same names and nothing both hold differing; a pair
// that may be one person (the same names and a value differs, or other
// names and an address or the mobile agreeing) is kept apart.
TEST(ContactRulesTest, AGuessJoinsOnlyTheSameNamesWithNothingThatDisagrees) {
  using F = PersonFacts::Field;
  const F none{false, false}, agrees{true, true}, differs{true, false};
  struct Case {
    const char* what;
    bool sameNames;
    F email, mobile, company;
    const char* other;
    PersonKind kind;
    std::string reason;
  } const cases[] = {
      {"the names agree, nothing else held", true, none, none, none, "", PersonKind::Same, "the names agree"},
      {"the names agree, everything agrees", true, agrees, agrees, agrees, "", PersonKind::Same, "the names agree"},
      {"the names agree, a new mobile", true, agrees, differs, none, "", PersonKind::KeptApart,
       "the names agree, but its mobile phone number differs"},
      {"the names agree, other e-mail addresses", true, differs, none, none, "", PersonKind::KeptApart,
       "the names agree, but its e-mail address differs"},
      {"the names agree, another company", true, none, none, differs, "", PersonKind::KeptApart,
       "the names agree, but its company differs"},
      {"namesakes", true, differs, differs, agrees, "", PersonKind::KeptApart,
       "the names agree, but its e-mail address and mobile phone number differ"},
      {"the names agree, another title", true, agrees, none, none, "Title", PersonKind::KeptApart,
       "the names agree, but its \"Title\" differs"},
      // Other names are other people whatever they share: the family address
      // of twins, a role address passed on, a desk's number, the company.
      {"twins: the family address", false, agrees, none, none, "", PersonKind::KeptApart,
       "its names differ, though its e-mail address agrees"},
      {"married, the same address and mobile", false, agrees, agrees, agrees, "", PersonKind::KeptApart,
       "its names differ, though its e-mail address and mobile phone number agree"},
      {"a colleague: the company alone", false, none, none, agrees, "", PersonKind::Other, "its names differ"},
      {"other names, nothing held", false, none, none, none, "", PersonKind::Other, "its names differ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PersonFacts facts;
    facts.m_bSameNames = c.sameNames;
    facts.Of(PersonField::EmailAddress) = c.email;
    facts.Of(PersonField::MobilePhone) = c.mobile;
    facts.Of(PersonField::Company) = c.company;
    facts.m_strOtherDiffers = c.other;
    const PersonVerdict verdict = DecidePerson(facts);
    EXPECT_EQ(verdict.m_kind, c.kind);
    EXPECT_EQ(verdict.m_strReason, c.reason);
  }
}

// An older link written for the docked store: proof where the contact of
// its id carries the entry's names, the person's deletion where the store
// no longer holds the id, and nothing otherwise.
TEST(ContactRulesTest, AnOlderLinkOfTheDockedStoreProvesItsContactOnlyByTheNames) {
  struct Case {
    bool held, taken, sameNames;
    OlderLinkProof proof;
    const char* reason;
  } const cases[] = {
      {false, false, false, OlderLinkProof::Deleted, "this handheld's contact of that ID was deleted on it"},
      {true, false, true, OlderLinkProof::Person, "the names agree"},
      {true, false, false, OlderLinkProof::Nothing, "this handheld's contact of that ID has other names"},
      {true, true, true, OlderLinkProof::Nothing, "this handheld's contact of that ID is linked to another entry already"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const OlderLinkVerdict verdict = DecideOlderLink({c.held, c.taken, c.sameNames});
    EXPECT_EQ(verdict.m_proof, c.proof);
    EXPECT_EQ(verdict.m_strReason, c.reason);
  }
}

// Which of two guesses for one record is better, and what the log says
// told them apart: an address or the mobile, then the company, then an
// older link, then every value the same; nothing where they are equal.
TEST(ContactRulesTest, TheBetterGuessIsToldByWhatAgrees) {
  using F = PersonFacts::Field;
  const F none{false, false}, agrees{true, true};
  PersonFacts mail;
  mail.m_bSameNames = true;
  mail.Of(PersonField::EmailAddress) = agrees;
  PersonFacts company = mail;
  company.Of(PersonField::EmailAddress) = none;
  company.Of(PersonField::Company) = agrees;
  PersonFacts plain;
  plain.m_bSameNames = true;
  PersonFacts alike = plain;
  alike.m_bSameValues = true;
  struct Case {
    const char* what;
    GuessRank better, other;
    const PersonFacts* facts;
    std::string told;
  } const cases[] = {
      {"an e-mail address over a company", RankGuess(mail, false), RankGuess(company, true), &mail,
       "its e-mail address agrees"},
      {"the company over an older link", RankGuess(company, false), RankGuess(plain, true), &company,
       "its company agrees"},
      {"an older link", RankGuess(plain, true), RankGuess(plain, false), &plain, "its older link names this contact"},
      {"every value the same", RankGuess(alike, false), RankGuess(plain, false), &alike, "its values are the same"},
      {"equally good", RankGuess(plain, false), RankGuess(plain, false), &plain, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_GE(c.better, c.other);
    EXPECT_EQ(WhatTellsApart(c.better, c.other, *c.facts), c.told);
  }
}

// ---- Books of guesses -------------------------------------------------------------

// A person as a book shows them.
struct Someone {
  std::string first, last, email = "", mobile = "", company = "", title = "", email2 = "", home = "";
};
// An entry: its person and its older link (0: none) with whose it is, or
// linked in the docked store already.
struct BookEntry {
  Someone person;
  uint32_t olderLink = 0;
  bool linked = false;
  OlderLinkOf of = OlderLinkOf::ThisStore;
};
struct BookContact {
  uint32_t id;
  Someone person;
  bool linked = false;
};
// What the assignment must make of an entry: the id of the contact it is
// joined to (0: none), whether by proof, whether its older link is taken,
// deleted and retired, and what the log says decided its older link (a
// part of it).
struct Outcome {
  uint32_t person;
  bool proven = false;
  bool taken = false;
  bool deleted = false;
  bool retired = false;
  std::string reason = "";
};
// A pair the log must name as kept apart: the entry, the contact's id and a
// part of the reason.
struct Apart {
  size_t entry;
  uint32_t contact;
  std::string reason;
};

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// What an entry and a contact hold in common, as the engine reads it off the
// records.
JoinPair PairOf(size_t e, const Someone& entry, size_t c, const Someone& contact) {
  JoinPair pair;
  pair.m_nEntry = e;
  pair.m_nContact = c;
  pair.m_bInEntrysBook = true;
  PersonFacts& facts = pair.m_person;
  facts.m_bSameNames = SameNames({entry.first, entry.last}, {contact.first, contact.last});
  auto field = [](std::vector<std::string> a, std::vector<std::string> b) {
    std::erase(a, std::string());
    std::erase(b, std::string());
    PersonFacts::Field fact{!a.empty() && !b.empty(), false};
    for (const std::string& x : a) {
      for (const std::string& y : b) fact.m_bAgrees = fact.m_bAgrees || SameText(x, y);
    }
    return fact;
  };
  facts.Of(PersonField::EmailAddress) = field({entry.email, entry.email2}, {contact.email, contact.email2});
  facts.Of(PersonField::MobilePhone) = field({entry.mobile}, {contact.mobile});
  facts.Of(PersonField::Company) = field({entry.company}, {contact.company});
  for (const auto& [name, a, b] : {std::tuple{"Title", entry.title, contact.title}, {"Home Phone", entry.home, contact.home}}) {
    if (facts.m_strOtherDiffers.empty() && !a.empty() && !b.empty() && !SameText(a, b)) facts.m_strOtherDiffers = name;
  }
  facts.m_bSameValues = SameText(entry.first, contact.first) && SameText(entry.last, contact.last) &&
                        SameText(entry.email, contact.email) && SameText(entry.email2, contact.email2) &&
                        SameText(entry.mobile, contact.mobile) && SameText(entry.company, contact.company) &&
                        SameText(entry.title, contact.title) && SameText(entry.home, contact.home);
  return pair;
}

JoinBook BookOf(const std::vector<BookEntry>& entries, const std::vector<BookContact>& contacts) {
  JoinBook book;
  for (const BookContact& contact : contacts) {
    book.m_contacts.push_back({contact.id, contact.person.first + " " + contact.person.last, contact.linked});
  }
  for (size_t e = 0; e < entries.size(); ++e) {
    const BookEntry& entry = entries[e];
    JoinEntry facts;
    facts.m_strName = entry.person.first + " " + entry.person.last;
    facts.m_bLinked = entry.linked;
    facts.m_olderLink = entry.olderLink != 0 ? entry.of : OlderLinkOf::None;
    for (size_t c = 0; c < contacts.size(); ++c) {
      const JoinPair pair = PairOf(e, entry.person, c, contacts[c].person);
      const bool own = facts.m_olderLink != OlderLinkOf::None && contacts[c].id == entry.olderLink;
      if (own) facts.m_olderContact = c;
      const bool evidence = pair.m_person.Of(PersonField::EmailAddress).m_bAgrees ||
                            pair.m_person.Of(PersonField::MobilePhone).m_bAgrees;
      if (own || pair.m_person.m_bSameNames || evidence) book.m_pairs.push_back(pair);
    }
    book.m_entries.push_back(facts);
  }
  return book;
}

// Which records a docking joins, decided for the whole book. A guess joins
// the same names only: twins sharing a family address and a home number, a
// successor with the role address, the company and the desk's number, a
// twin sister and a changed name are other people, logged as kept apart
// where an address or the mobile agrees. An older link written for the
// docked store is proof where its contact carries the entry's names
// (whatever values differ: the conflict setting settles them), the person's
// deletion where the store no longer holds its id, and nothing where its id
// now names another name; one written for a store before a reset, or for a
// handheld not known, is one fact of the guess; another handheld's is none.
TEST(ContactRulesTest, ADockingJoinsOnlyTheSameNamesAndAnOlderLinkProvesOnlyInItsOwnStore) {
  const std::string other = "this handheld's contact of that ID is another person: ";
  const std::string apart = "kept apart from this handheld's contact of that ID: ";
  const std::string none = "this handheld has no contact of that ID";
  const std::string otherNames = "this handheld's contact of that ID has other names";
  constexpr OlderLinkOf kBefore = OlderLinkOf::AnotherStore, kUnknown = OlderLinkOf::NotKnown;
  const Someone anna{"Anna", "Berg", "family@berg.example", "", "", "", "", "555-0180"};
  const Someone anne{"Anne", "Berg", "family@berg.example", "", "", "", "", "555-0180"};
  const Someone jan{"Jan", "Novak", "jan@novak.example", "555-0101"};
  const Someone jana{"Jana", "Novak", "", "555-0109"};
  const Someone annaAcme{"Anna", "Berg", "sales@acme.example", "", "Acme", "", "", "555-0100"};
  const Someone lind{"Anna", "Lind", "sales@acme.example", "", "Acme", "", "", "555-0100"};
  const Someone eva{"Eva", "Roth", "sales@acme.example", "+49 170 1000001", "Acme", "", "eva.roth@acme.example"};
  const Someone gina{"Gina", "Hahn", "sales@acme.example", "+49 170 1000003", "Acme"};
  const Someone cy{"Cy", "Dee", "cy@dee.example", "555-0130", "Globex"};
  struct Case {
    const char* what;
    std::vector<BookEntry> entries;
    std::vector<BookContact> contacts;
    std::vector<Outcome> outcomes;  // one per entry
    std::vector<Apart> kept = {};   // the pairs logged as kept apart, all of them
  };
  const Case cases[] = {
      // The guess across a changed name (the books).
      {"Anna at the desk, her twin Anne typed on a new handheld: the family address and home number",
       {{anna}}, {{1, anne}}, {{0}}, {{0, 1, "its names differ, though its e-mail address agrees"}}},
      {"Jan at the desk, his twin Jana typed on a second handheld", {{jan}}, {{1, jana}}, {{0}}},
      {"Anna Berg of Acme at the desk; Anna Lind took over sales@, the company and the desk's number",
       {{annaAcme}}, {{1, lind}}, {{0}}, {{0, 1, "its names differ, though its e-mail address agrees"}}},
      {"the same name, other e-mail addresses: kept apart", {{{"Ann", "Lee", "ann@lee.example"}}},
       {{1, {"Ann", "Lee", "ann.lee@acme.example"}}}, {{0}}, {{0, 1, "but its e-mail address differs"}}},
      {"the same name, nothing differs: one person", {{cy}}, {{1, {"Cy", "Dee", "cy@dee.example"}}}, {{1}}},
      // Older links written for the docked store.
      {"its contact has the entry's names and a new mobile: that person, the values settled by the setting",
       {{cy, 1}}, {{1, {"Cy", "Dee", "cy@dee.example", "555-0131", "Globex"}}},
       {{1, true, true, false, true, "the names agree"}}},
      {"its contact was renamed: another name, proves nothing", {{anna, 1}},
       {{1, {"Anna", "Roth", "family@berg.example"}}}, {{0, false, false, false, true, otherNames}},
       {{0, 1, "its names differ, though its e-mail address agrees"}}},
      {"the store no longer holds its id: the person deleted it", {{cy, 7}}, {{1, gina}},
       {{0, false, false, true, true, "this handheld's contact of that ID was deleted on it"}}},
      {"its id names a contact another entry's link holds", {{cy, 1}, {{"Bob", "Kay"}, 0, true}},
       {{1, {"Cy", "Dee"}, true}}, {{0, false, false, false, true, "linked to another entry already"}, {0}}},
      {"two entries' older links name one contact: the first is proven", {{cy, 1}, {cy, 1}}, {{1, cy}},
       {{1, true, true, false, true, "the names agree"},
        {0, false, false, false, true, "linked to another entry already"}}},
      // Older links of a store before a reset: facts of the guess only.
      {"after a reset the successor is typed in first (Eva's link)", {{eva, 1, false, kBefore}}, {{1, gina}},
       {{0, false, false, false, true, apart + "its names differ, though its e-mail address agrees"}},
       {{0, 1, "its names differ, though its e-mail address agrees"}}},
      {"after a reset her own id names someone else, her contact another id", {{cy, 1, false, kBefore}},
       {{1, gina}, {2, cy}},
       {{2, false, false, false, true, "its person on this handheld is the contact of ID 000000000002: the names agree"}}},
      {"after a reset: no contact of its id, typed again with a new mobile", {{cy, 9, false, kBefore}},
       {{1, {"Cy", "Dee", "cy@dee.example", "555-0139", "Globex"}}},
       {{0, false, false, false, true, none}}, {{0, 1, "its mobile phone number differs"}}},
      // Older links of a handheld not known: kept unless taken.
      {"not known: taken where the guess joins its contact", {{cy, 5, false, kUnknown}}, {{5, cy}},
       {{5, false, true, false, true, "the names agree"}}},
      {"not known, its contact another name: kept", {{eva, 1, false, kUnknown}}, {{1, gina}},
       {{0, false, false, false, false, apart + "its names differ, though its e-mail address agrees"}},
       {{0, 1, "its names differ, though its e-mail address agrees"}}},
      {"a colleague typed over the id of a link of a store before a reset", {{cy, 1, false, kBefore}},
       {{1, {"Al", "Bo", "", "", "Globex"}}}, {{0, false, false, false, true, other + "its names differ"}}},
      // Namesakes: the guess takes the one told apart, or neither.
      {"namesakes at two companies, told apart by the e-mail address", {{{"John", "Smith", "js@acme.example", "", "Acme"}},
        {{"John", "Smith", "js@initech.example", "", "Initech"}}},
       {{1, {"John", "Smith", "js@initech.example", "", "Initech"}}},
       {{0}, {1}}},
      {"namesakes at one company, nothing tells them apart: the older link does",
       {{{"John", "Smith", "", "555-0111", "Acme"}, 2, false, kUnknown},
        {{"John", "Smith", "", "555-0122", "Acme"}, 1, false, kUnknown}},
       {{1, {"John", "Smith", "", "", "Acme"}}},
       {{0, false, false, false, false, none},
        {1, false, true, false, true, "of the 2 entries these names may be, its older link names this contact"}}},
      {"namesakes at one company without links: the desktop cannot tell",
       {{{"John", "Smith", "", "555-0111", "Acme"}}, {{"John", "Smith", "", "555-0122", "Acme"}}},
       {{1, {"John", "Smith", "", "", "Acme"}}}, {{0}, {0}},
       {{0, 1, "of the 2 entries these names may be, nothing tells which one is its person"},
        {1, 1, "of the 2 entries these names may be, nothing tells which one is its person"}}},
      {"two entries alike: the first", {{{"John", "Smith", "js@acme.example"}}, {{"John", "Smith", "js@acme.example"}}},
       {{1, {"John", "Smith", "js@acme.example"}}}, {{1}, {0}}},
      {"another handheld's older link is no fact", {{cy, 1, false, OlderLinkOf::None}}, {{1, gina}}, {{0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.outcomes.size(), c.entries.size());
    const Joins joins = DecideJoins(BookOf(c.entries, c.contacts));
    ASSERT_EQ(joins.m_entries.size(), c.entries.size());
    for (size_t e = 0; e < c.entries.size(); ++e) {
      SCOPED_TRACE(c.entries[e].person.first + " " + c.entries[e].person.last);
      const JoinVerdict& verdict = joins.m_entries[e];
      const Outcome& want = c.outcomes[e];
      EXPECT_EQ(verdict.m_person ? c.contacts[*verdict.m_person].id : 0u, want.person);
      EXPECT_EQ(verdict.m_bProven, want.proven);
      EXPECT_EQ(verdict.m_bTaken, want.taken);
      EXPECT_EQ(verdict.m_bDeleted, want.deleted);
      EXPECT_EQ(verdict.m_bRetired, want.retired);
      EXPECT_NE(verdict.m_strReason.find(want.reason), std::string::npos) << verdict.m_strReason;
    }
    ASSERT_EQ(joins.m_keptApart.size(), c.kept.size());
    for (size_t k = 0; k < c.kept.size(); ++k) {
      const KeptApart& got = joins.m_keptApart[k];
      EXPECT_EQ(got.m_nEntry, c.kept[k].entry);
      EXPECT_EQ(c.contacts[got.m_nContact].id, c.kept[k].contact);
      EXPECT_NE(got.m_strReason.find(c.kept[k].reason), std::string::npos) << got.m_strReason;
    }
  }
}

}  // namespace
