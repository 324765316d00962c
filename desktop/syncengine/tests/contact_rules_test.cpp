// The rules of the address-book decisions, without records or machines: what
// a pair becomes under each setting, the value a record list row gives its
// field on both sides, how two records' names compare, whether a contact is
// an entry's person where no link proves it, and which records a docking
// joins by a guess, book by book.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "syncengine/contact_rules.h"

namespace {

TEST(ContactRulesTest, APairIsDecidedByWhatChangedAndTheConflictRule) {
  struct Case {
    const char* what;
    bool groupwareChanged, deviceChanged, differ, ignore;
    int32_t type, syncType;
    PairOutcome outcome;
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PairFacts facts;
    facts.m_bGroupwareChanged = c.groupwareChanged;
    facts.m_bDeviceChanged = c.deviceChanged;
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


// How two records' names compare: agreeing, or one of them changed as a
// person changes it, or other people's.
TEST(ContactRulesTest, NamesAgreeOrDifferByAChangeAPersonMakes) {
  struct Case {
    const char *entryFirst, *entryLast, *contactFirst, *contactLast;
    NameChange change;
  } const cases[] = {
      {"Ann", "Lee", "ANN", "lee", NameChange::None},
      {"Ann", "Lee", "Ann", "Lee-Park", NameChange::NewLastName},
      {"Anna", "Berg", "Anna", "Roth", NameChange::NewLastName},
      {"Ann", "Smith", "Ann", "Smtih", NameChange::LastNameTypo},
      {"Jonh", "Smith", "John", "Smith", NameChange::FirstNameTypo},
      {"Jon", "Smith", "John", "Smith", NameChange::FirstNameTypo},
      {"Al", "Smith", "Alexander", "Smith", NameChange::ShortFirstName},
      {"Benjamin", "Berg", "Ben", "Berg", NameChange::ShortFirstName},
      {"Johan", "Smith", "John", "Smith", NameChange::FirstNameTypo},
      {"Anna", "Berg", "Ben", "Berg", NameChange::Other},
      {"Eva", "Roth", "Gina", "Hahn", NameChange::Other},
      {"Li", "Wu", "Lu", "Wu", NameChange::Other},         // too short for a typo
      {"Ann", "", "Ann", "Lee", NameChange::Other},         // a last name only one holds
      {"", "Lee", "", "Lee-Park", NameChange::Other},       // the agreeing name is empty
      {"Ann", "Lee", "Bob", "Kay", NameChange::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entryFirst) + " " + c.entryLast + " / " + c.contactFirst + " " + c.contactLast);
    EXPECT_EQ(CompareNames(c.entryFirst, c.entryLast, c.contactFirst, c.contactLast), c.change);
  }
}

// Whether a contact is an entry's person where no link proves it, judged by
// the two alone.
TEST(ContactRulesTest, AGuessJoinsByTheNamesWithNothingThatDisagrees) {
  using F = PersonFacts::Field;
  const F none{false, false}, agrees{true, true}, differs{true, false};
  struct Case {
    const char* what;
    NameChange names;
    F email, mobile, company;
    const char* other;
    PersonKind kind;
    std::string reason;
  } const cases[] = {
      {"the names agree, nothing else held", NameChange::None, none, none, none, "", PersonKind::Same, "the names agree"},
      {"the names agree, everything agrees", NameChange::None, agrees, agrees, agrees, "", PersonKind::Same,
       "the names agree"},
      {"the names agree, a new mobile", NameChange::None, agrees, differs, none, "", PersonKind::KeptApart,
       "the names agree, but its mobile phone number differs"},
      {"the names agree, another company", NameChange::None, none, none, differs, "", PersonKind::KeptApart,
       "the names agree, but its company differs"},
      {"namesakes", NameChange::None, differs, differs, agrees, "", PersonKind::KeptApart,
       "the names agree, but its e-mail address and mobile phone number differ"},
      {"the names agree, another title", NameChange::None, agrees, none, none, "Title", PersonKind::KeptApart,
       "the names agree, but its \"Title\" differs"},
      {"married, the same address", NameChange::NewLastName, agrees, none, none, "", PersonKind::Same,
       "renamed (a new last name), its e-mail address agrees"},
      {"married, the same address and mobile", NameChange::NewLastName, agrees, agrees, agrees, "", PersonKind::Same,
       "renamed (a new last name), its e-mail address and mobile phone number agree"},
      {"married with a new mobile", NameChange::NewLastName, agrees, differs, none, "", PersonKind::KeptApart,
       "the names differ by a new last name and its e-mail address agrees, but its mobile phone number differs"},
      {"a typo fixed", NameChange::FirstNameTypo, agrees, agrees, none, "", PersonKind::Same,
       "renamed (a typo in the first name), its e-mail address and mobile phone number agree"},
      {"a short form, the same mobile", NameChange::ShortFirstName, none, agrees, none, "", PersonKind::Same,
       "renamed (a short form of the first name), its mobile phone number agrees"},
      {"another last name, the company alone", NameChange::NewLastName, none, none, agrees, "", PersonKind::Other,
       "its names differ (a new last name) and no e-mail address or mobile phone number agrees"},
      {"another last name, nothing held", NameChange::NewLastName, none, none, none, "", PersonKind::Other,
       "its names differ (a new last name) and no e-mail address or mobile phone number agrees"},
      {"other names, everything agrees", NameChange::Other, agrees, agrees, agrees, "", PersonKind::Other,
       "its names differ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PersonFacts facts;
    facts.m_names = c.names;
    facts.Of(PersonField::EmailAddress) = c.email;
    facts.Of(PersonField::MobilePhone) = c.mobile;
    facts.Of(PersonField::Company) = c.company;
    facts.m_strOtherDiffers = c.other;
    const PersonVerdict verdict = DecidePerson(facts);
    EXPECT_EQ(verdict.m_kind, c.kind);
    EXPECT_EQ(verdict.m_strReason, c.reason);
  }
}

// ---- Books of guesses -------------------------------------------------------------

// A person as a book shows them.
struct Someone {
  std::string first, last, email = "", mobile = "", company = "", title = "", email2 = "";
};
// An entry: its person and its older link (0: none), or linked in the docked
// store already.
struct BookEntry {
  Someone person;
  uint32_t olderLink = 0;
  bool linked = false;
};
struct BookContact {
  uint32_t id;
  Someone person;
  bool linked = false;
};
// What the assignment must make of an entry: the id of the contact it is
// joined to (0: none), whether its older link is taken and retired, and what
// the log says decided its older link (a part of it).
struct Outcome {
  uint32_t person;
  bool taken = false;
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
  facts.m_names = CompareNames(entry.first, entry.last, contact.first, contact.last);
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
  if (!entry.title.empty() && !contact.title.empty() && !SameText(entry.title, contact.title)) {
    facts.m_strOtherDiffers = "Title";
  }
  facts.m_bSameValues = SameText(entry.first, contact.first) && SameText(entry.last, contact.last) &&
                        SameText(entry.email, contact.email) && SameText(entry.email2, contact.email2) &&
                        SameText(entry.mobile, contact.mobile) && SameText(entry.company, contact.company) &&
                        SameText(entry.title, contact.title);
  return pair;
}

JoinBook BookOf(const std::vector<BookEntry>& entries, const std::vector<BookContact>& contacts, OlderLinksOf links) {
  JoinBook book;
  book.m_olderLinks = links;
  for (const BookContact& contact : contacts) {
    book.m_contacts.push_back({contact.id, contact.person.first + " " + contact.person.last, contact.linked});
  }
  for (size_t e = 0; e < entries.size(); ++e) {
    const BookEntry& entry = entries[e];
    JoinEntry facts;
    facts.m_strName = entry.person.first + " " + entry.person.last;
    facts.m_bLinked = entry.linked;
    facts.m_bOlderLink = entry.olderLink != 0;
    for (size_t c = 0; c < contacts.size(); ++c) {
      const JoinPair pair = PairOf(e, entry.person, c, contacts[c].person);
      const bool own = facts.m_bOlderLink && contacts[c].id == entry.olderLink;
      if (own) facts.m_olderContact = c;
      if (own || pair.m_person.m_names != NameChange::Other) book.m_pairs.push_back(pair);
    }
    book.m_entries.push_back(facts);
  }
  return book;
}

// Which records a docking joins, decided for the whole book: a reset
// handheld's new contact never takes over another person's entry because
// they share a role address, a family address, a desk's mobile or a name;
// no one gets another's number; a person whose name changed is found by the
// address or mobile that still agrees, and kept apart where a value
// differs; the older links of the docked handheld are retired once decided,
// another handheld's are no fact and stay.
TEST(ContactRulesTest, ADockingJoinsOnlyOnEvidenceNoOtherPersonShares) {
  const std::string other = "this handheld's contact of that ID is another person: ";
  const std::string apart = "kept apart from this handheld's contact of that ID: ";
  const std::string none = "this handheld has no contact of that ID";
  constexpr OlderLinksOf kThis = OlderLinksOf::ThisHandheld, kUnknown = OlderLinksOf::NotKnown,
                         kAnother = OlderLinksOf::AnotherHandheld;
  const Someone eva{"Eva", "Roth", "sales@acme.example", "+49 170 1000001", "Acme", "", "eva.roth@acme.example"};
  const Someone frank{"Frank", "Ott", "frank.ott@acme.example", "+49 170 1000002", "Acme"};
  const Someone gina{"Gina", "Hahn", "sales@acme.example", "+49 170 1000003", "Acme"};
  const Someone anna{"Anna", "Berg", "family@berg.example", "+49 170 2000001"};
  const Someone ben{"Ben", "Berg", "family@berg.example", "+49 170 2000002"};
  const Someone benjamin{"Benjamin", "Berg", "family@berg.example", "+49 170 2000002"};
  struct Case {
    const char* what;
    OlderLinksOf links;
    std::vector<BookEntry> entries;
    std::vector<BookContact> contacts;
    std::vector<Outcome> outcomes;  // one per entry
    std::vector<Apart> kept = {};   // the pairs logged as kept apart, all of them
  };
  const Case cases[] = {
      {"a role address passed on: after a reset the successor is typed in first (Eva's link)", kThis,
       {{eva, 1}, {frank, 2}},
       {{1, gina}},
       {{0, false, true, other + "its names differ"}, {0, false, true, none}}},
      {"a couple share family@: after a reset the husband is typed in first (the wife's link)", kThis,
       {{anna, 1}},
       {{1, ben}},
       {{0, false, true, other + "its names differ"}}},
      {"the desk has Benjamin, Ben is typed in first (Anna's link)", kThis,
       {{anna, 1}, {benjamin, 2}},
       {{1, ben}},
       {{0, false, true,
         "this handheld's contact of that ID is the person of \"Benjamin Berg\": renamed (a short form of the first "
         "name), its e-mail address and mobile phone number agree"},
        {1, false, true, "its person on this handheld is the contact of ID 000000000001: renamed"}}},
      {"two colleagues share the desk's mobile",
       kThis,
       {{{"Ann", "Lee", "ann@acme.example", "555-0100", "Acme"}, 1}},
       {{1, {"Bob", "Kay", "bob@acme.example", "555-0100", "Acme"}}},
       {{0, false, true, other + "its names differ"}}},
      {"namesakes: the one who left and the newcomer, after a reset; no one gets another's number", kUnknown,
       {{{"Maria", "Garcia", "maria.garcia@acme.example", "+34 600 100001", "Acme"}}},
       {{1, {"Maria", "Garcia", "mgarcia@globex.example", "+34 600 100001", "Globex"}},
        {2, {"Maria", "Garcia", "maria.garcia@acme.example", "+34 600 300003", "Acme"}}},
       {{0}},
       {{0, 1, "the names agree, but its e-mail address and company differ"},
        {0, 2, "the names agree, but its mobile phone number differs"}}},
      {"a second handheld with the successor: Eva's link is no fact here and stays", kAnother,
       {{eva, 1}, {frank, 2}},
       {{1, gina}},
       {{0}, {0}}},
      {"a second handheld with Eva herself: joined by her names, her link stays", kAnother,
       {{eva, 1}},
       {{1, eva}},
       {{1}}},
      {"the handheld is not known: its links are decided, and stay where not taken", kUnknown,
       {{eva, 1}, {frank, 5}},
       {{1, gina}, {5, frank}},
       {{0, false, false, other + "its names differ"}, {5, true, false, "the names agree"}}},
      {"married, the same address and mobile, typed again over her own older id", kThis,
       {{anna, 1}},
       {{1, {"Anna", "Roth", "family@berg.example", "+49 170 2000001"}}},
       {{1, true, true, "renamed (a new last name), its e-mail address and mobile phone number agree"}}},
      {"married with a new mobile, typed again after a reset", kThis,
       {{anna, 1}},
       {{1, {"Anna", "Roth", "family@berg.example", "+49 170 2999999"}}},
       {{0, false, true,
         apart + "the names differ by a new last name and its e-mail address agrees, but its mobile phone number "
                 "differs"}},
       {{0, 1, "but its mobile phone number differs"}}},
      {"another last name, nothing but the company to tell her by", kThis,
       {{{"Anna", "Berg", "", "", "Acme"}, 1}},
       {{1, {"Anna", "Roth", "", "", "Acme"}}},
       {{0, false, true,
         other + "its names differ (a new last name) and no e-mail address or mobile phone number agrees"}}},
      {"a typo fixed", kThis,
       {{{"Jonh", "Smith", "john@smith.example", "555-0111"}, 1}},
       {{1, {"John", "Smith", "john@smith.example", "555-0111"}}},
       {{1, true, true, "renamed (a typo in the first name)"}}},
      {"the same name with a new mobile, over its own older id: kept apart", kThis,
       {{{"Cy", "Dee", "cy@dee.example", "555-0130"}, 1}},
       {{1, {"Cy", "Dee", "cy@dee.example", "555-0131"}}},
       {{0, false, true, apart + "the names agree, but its mobile phone number differs"}},
       {{0, 1, "its mobile phone number differs"}}},
      {"the same name, another title: a join would overwrite one", kUnknown,
       {{{"Cy", "Dee", "", "", "", "Dr."}}},
       {{1, {"Cy", "Dee", "", "", "", "Prof."}}},
       {{0}},
       {{0, 1, "the names agree, but its \"Title\" differs"}}},
      {"the same name, a title only one holds: joined", kUnknown,
       {{{"Cy", "Dee", "", "", "", "Dr."}}},
       {{1, {"Cy", "Dee"}}},
       {{1}}},
      {"namesakes at two companies, told apart by the e-mail address", kThis,
       {{{"John", "Smith", "js@acme.example", "555-0111", "Acme"}, 1},
        {{"John", "Smith", "js@initech.example", "555-0122", "Initech"}, 2}},
       {{1, {"John", "Smith", "js@initech.example", "", "Initech"}}},
       {{0, false, true, "is the person of \"John Smith\": the names agree"},
        {1, false, true, "contact of ID 000000000001: the names agree"}}},
      {"namesakes: one holds the contact's e-mail address, the other its company and the older link", kThis,
       {{{"John", "Smith", "", "", "Acme"}, 1}, {{"John", "Smith", "js@initech.example", "", ""}, 2}},
       {{1, {"John", "Smith", "js@initech.example", "", "Acme"}}},
       {{0, false, true, "is the person of \"John Smith\": the names agree"},
        {1, false, true, "contact of ID 000000000001: the names agree"}}},
      {"namesakes at one company, told apart by the mobile", kThis,
       {{{"John", "Smith", "", "555-0111", "Acme"}, 1}, {{"John", "Smith", "", "555-0122", "Acme"}, 2}},
       {{1, {"John", "Smith", "", "555-0122", "Acme"}}},
       {{0, false, true, "is the person of \"John Smith\""}, {1, false, true, "ID 000000000001: the names agree"}}},
      {"namesakes at one company, nothing tells them apart: the older link does", kUnknown,
       {{{"John", "Smith", "", "555-0111", "Acme"}, 2}, {{"John", "Smith", "", "555-0122", "Acme"}, 1}},
       {{1, {"John", "Smith", "", "", "Acme"}}},
       {{0, false, false, none}, {1, true, false, "of the 2 entries these names may be, its older link names this contact"}}},
      {"namesakes at one company without links: the desktop cannot tell", kUnknown,
       {{{"John", "Smith", "", "555-0111", "Acme"}}, {{"John", "Smith", "", "555-0122", "Acme"}}},
       {{1, {"John", "Smith", "", "", "Acme"}}},
       {{0}, {0}},
       {{0, 1, "of the 2 entries these names may be, nothing tells which one is its person"},
        {1, 1, "of the 2 entries these names may be, nothing tells which one is its person"}}},
      {"two entries alike: the first", kUnknown,
       {{{"John", "Smith", "js@acme.example"}}, {{"John", "Smith", "js@acme.example"}}},
       {{1, {"John", "Smith", "js@acme.example"}}},
       {{1}, {0}}},
      {"a namesake at another company is no rename of a linked person", kThis,
       {{{"Ann", "Lee", "ann@lee.example"}, 1}, {{"Ann", "Lee-Park", "ann.park@example.org"}, 0, true}},
       {{1, {"Ann", "Lee-Park", "ann@lee.example"}}, {2, {"Ann", "Lee-Park", "ann.park@example.org"}, true}},
       {{0, false, true, other + "its names are those of \"Ann Lee-Park\""}, {0}}},
      {"no rename of an entry whose names a linked contact holds", kThis,
       {{{"Ann", "Lee", "ann@lee.example"}, 1}, {{"Ann", "Lee", "", "", "Acme"}, 0, true}},
       {{1, {"Ann", "Lee-Park", "ann@lee.example"}}, {2, {"Ann", "Lee", "", "", "Acme"}, true}},
       {{0, false, true, other + "the entry's names are those of the contact of ID 000000000002"}, {0}}},
      {"a contact linked to another entry already; an entry linked already", kThis,
       {{{"Ann", "Lee", "ann@lee.example"}, 1}, {{"Bob", "Kay"}, 2, true}},
       {{1, {"Ann", "Lee", "ann@lee.example"}, true}, {2, {"Bob", "Kay"}}},
       {{0, false, true, "this handheld's contact of that ID is linked to another entry already"},
        {0, false, true, "the entry is linked to this handheld's store already"}}},
      {"a reset with every contact typed again in another order", kThis,
       {{{"Ann", "Lee", "ann@lee.example", "555-0101", "Acme"}, 1},
        {{"Bob", "Kay", "bob@kay.example", "555-0102", "Acme"}, 2},
        {{"Cy", "Dee", "cy@dee.example", "555-0103", "Globex"}, 3}},
       {{1, {"Cy", "Dee", "cy@dee.example", "555-0103", "Globex"}},
        {2, {"Ann", "Lee", "ann@lee.example", "555-0101", "Acme"}},
        {3, {"Bob", "Kay", "bob@kay.example", "555-0102", "Acme"}}},
       {{2, false, true, "its person on this handheld is the contact of ID 000000000002: the names agree"},
        {3, false, true, "contact of ID 000000000003"},
        {1, false, true, "contact of ID 000000000001"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.outcomes.size(), c.entries.size());
    const Joins joins = DecideJoins(BookOf(c.entries, c.contacts, c.links));
    ASSERT_EQ(joins.m_entries.size(), c.entries.size());
    for (size_t e = 0; e < c.entries.size(); ++e) {
      SCOPED_TRACE(c.entries[e].person.first + " " + c.entries[e].person.last);
      const JoinVerdict& verdict = joins.m_entries[e];
      const Outcome& want = c.outcomes[e];
      EXPECT_EQ(verdict.m_person ? c.contacts[*verdict.m_person].id : 0u, want.person);
      EXPECT_EQ(verdict.m_bTaken, want.taken);
      EXPECT_EQ(verdict.m_bRetired, want.retired);
      EXPECT_NE(verdict.m_strReason.find(want.reason), std::string::npos) << verdict.m_strReason;
      if (c.links == kAnother) {
        EXPECT_EQ(verdict.m_strReason, "");
      }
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
