// The rules of the address-book decisions, without records or machines: what
// a pair becomes under each setting, the value a record list row gives its
// field on both sides, whether a contact is an entry's person, and whose the
// older links of a docking are, book by book.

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

// Whether a contact is an entry's person, judged by the two alone.
TEST(ContactRulesTest, AContactIsTheEntrysPersonByItsNamesElseByAnEmailAddressOrTheMobile) {
  using F = PersonFacts::Field;
  const F none{false, false}, agrees{true, true}, differs{true, false};
  const std::string other = "this handheld's contact of that ID is another person: its names differ";
  struct Case {
    const char* what;
    bool sameNames;
    F email, mobile;
    bool samePerson;
    std::string reason;
  } const cases[] = {
      {"the names agree, nothing else held", true, none, none, true, "the names agree"},
      {"the names agree, every other field differs", true, differs, differs, true, "the names agree"},
      {"renamed, the e-mail address agrees", false, agrees, differs, true, "renamed, its e-mail address agrees"},
      {"renamed, the mobile agrees", false, none, agrees, true, "renamed, its mobile phone number agrees"},
      {"renamed, both agree", false, agrees, agrees, true,
       "renamed, its e-mail address and mobile phone number agree"},
      {"another name, the e-mail address differs", false, differs, none, false,
       other + ", and so does its e-mail address"},
      {"another name, both differ", false, differs, differs, false,
       other + ", and so do its e-mail address and mobile phone number"},
      {"another name, nothing held by both", false, none, none, false,
       other + " and no e-mail address or mobile phone number is held by both"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PersonFacts facts;
    facts.m_bSameNames = c.sameNames;
    facts.Of(PersonField::EmailAddress) = c.email;
    facts.Of(PersonField::MobilePhone) = c.mobile;
    const PersonVerdict verdict = DecidePerson(facts);
    EXPECT_EQ(verdict.m_bSamePerson, c.samePerson);
    EXPECT_EQ(verdict.m_strReason, c.reason);
  }
}

// ---- Books of older links ---------------------------------------------------------

// A person as a book shows them.
struct Someone {
  std::string first, last, email, mobile, company;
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
// What the assignment must make of an entry: the id of the contact that is
// its person (0: none), whether its older link is taken, and what the log
// says decided (a part of it).
struct Outcome {
  uint32_t person;
  bool taken;
  std::string reason;
};

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// What an entry and a contact hold in common, as the engine reads it off the
// records (one e-mail address and the mobile each, here).
OlderLinkPair PairOf(size_t e, const Someone& entry, size_t c, const Someone& contact) {
  OlderLinkPair pair;
  pair.m_nEntry = e;
  pair.m_nContact = c;
  pair.m_person.m_bSameNames = SameText(entry.first, contact.first) && SameText(entry.last, contact.last);
  auto field = [](const std::string& a, const std::string& b) {
    return PersonFacts::Field{!a.empty() && !b.empty(), !a.empty() && SameText(a, b)};
  };
  pair.m_person.Of(PersonField::EmailAddress) = field(entry.email, contact.email);
  pair.m_person.Of(PersonField::MobilePhone) = field(entry.mobile, contact.mobile);
  pair.m_bSameCompany = !entry.company.empty() && SameText(entry.company, contact.company);
  pair.m_bPairsByNames = pair.m_person.m_bSameNames &&
                         (entry.company.empty() || contact.company.empty() || pair.m_bSameCompany);
  return pair;
}

OlderLinkBook BookOf(const std::vector<BookEntry>& entries, const std::vector<BookContact>& contacts) {
  OlderLinkBook book;
  for (const BookContact& contact : contacts) book.m_contacts.push_back({contact.id, contact.linked});
  for (size_t e = 0; e < entries.size(); ++e) {
    const BookEntry& entry = entries[e];
    OlderLinkEntry facts;
    facts.m_strName = entry.person.first + " " + entry.person.last;
    facts.m_bLinked = entry.linked;
    facts.m_bOlderLink = entry.olderLink != 0;
    for (size_t c = 0; c < contacts.size(); ++c) {
      const OlderLinkPair pair = PairOf(e, entry.person, c, contacts[c].person);
      const bool own = facts.m_bOlderLink && contacts[c].id == entry.olderLink;
      if (own) facts.m_olderContact = c;
      if (own || pair.m_person.m_bSameNames) book.m_pairs.push_back(pair);
    }
    book.m_entries.push_back(facts);
  }
  return book;
}

// Whose each older link is, decided for the whole book: a reset handheld's
// new contact never takes over another person's entry because they share a
// family e-mail address, a desk's mobile, a role address or a name, and the
// cases an entry and its own contact decide (a married name with a new
// mobile, a rename at the desk, a colleague at the same desk) hold.
TEST(ContactRulesTest, TheOlderLinksOfADockingAreOneAssignmentOverTheWholeBook) {
  const std::string other = "this handheld's contact of that ID is another person: ";
  const std::string none = "this handheld has no contact of that ID";
  struct Case {
    const char* what;
    std::vector<BookEntry> entries;
    std::vector<BookContact> contacts;
    std::vector<Outcome> outcomes;  // one per entry
  };
  const Case cases[] = {
      {"a couple share family@; after a reset the husband is typed in first (the wife's link)",
       {{{"Ann", "Lee", "family@lee.example", "555-0101", ""}, 1}, {{"Bob", "Lee", "family@lee.example", "555-0102", ""}, 2}},
       {{1, {"Bob", "Lee", "family@lee.example", "555-0102", ""}}},
       {{0, false, "this handheld's contact of that ID is the person of \"Bob Lee\": the names agree"},
        {1, false, "its person on this handheld is the contact of ID 000000000001: the names agree"}}},
      {"two colleagues share the desk's mobile",
       {{{"Ann", "Lee", "ann@acme.example", "555-0100", "Acme"}, 1}, {{"Bob", "Kay", "bob@acme.example", "555-0100", "Acme"}, 2}},
       {{1, {"Bob", "Kay", "", "555-0100", "Acme"}}},
       {{0, false, "is the person of \"Bob Kay\": the names agree"},
        {1, false, "its person on this handheld is the contact of ID 000000000001"}}},
      {"a role address passed on to a successor",
       {{{"Sue", "Ray", "sales@acme.example", "", "Acme"}, 1}, {{"Tina", "Voss", "sales@acme.example", "", "Acme"}, 2}},
       {{1, {"Tina", "Voss", "sales@acme.example", "", "Acme"}}},
       {{0, false, "is the person of \"Tina Voss\""}, {1, false, "contact of ID 000000000001: the names agree"}}},
      {"namesakes at two companies, told apart by the e-mail address",
       {{{"John", "Smith", "js@acme.example", "555-0111", "Acme"}, 1},
        {{"John", "Smith", "js@initech.example", "555-0122", "Initech"}, 2}},
       {{1, {"John", "Smith", "js@initech.example", "", "Initech"}}},
       {{0, false,
         "is the person of \"John Smith\": the names agree; of the 2 entries of these names, its e-mail address agrees"},
        {1, false, "contact of ID 000000000001: the names agree; of the 2 entries"}}},
      {"namesakes at two companies, told apart by the company alone",
       {{{"John", "Smith", "js@acme.example", "", "Acme"}, 1}, {{"John", "Smith", "js@initech.example", "", "Initech"}, 2}},
       {{1, {"John", "Smith", "", "", "Initech"}}},
       {{0, false, "of the 2 entries of these names, its company agrees"}, {1, false, "its company agrees"}}},
      {"namesakes: one holds the contact's e-mail address, the other its company and the older link",
       {{{"John", "Smith", "", "", "Acme"}, 1}, {{"John", "Smith", "js@initech.example", "", ""}, 2}},
       {{1, {"John", "Smith", "js@initech.example", "", "Acme"}}},
       {{0, false, "is the person of \"John Smith\": the names agree; of the 2 entries of these names, its e-mail address agrees"},
        {1, false, "contact of ID 000000000001: the names agree; of the 2 entries of these names, its e-mail address agrees"}}},
      {"namesakes at one company, told apart by the mobile",
       {{{"John", "Smith", "", "555-0111", "Acme"}, 1}, {{"John", "Smith", "", "555-0122", "Acme"}, 2}},
       {{1, {"John", "Smith", "", "555-0122", "Acme"}}},
       {{0, false, "its mobile phone number agrees"}, {1, false, "its mobile phone number agrees"}}},
      {"namesakes at one company, nothing tells them apart: the older link does",
       {{{"John", "Smith", "", "555-0111", "Acme"}, 2}, {{"John", "Smith", "", "555-0122", "Acme"}, 1}},
       {{1, {"John", "Smith", "", "", "Acme"}}},
       {{0, false, none}, {1, true, "the names agree; of the 2 entries of these names, its older link names this contact"}}},
      {"a namesake at another company, without a link, is another person",
       {{{"John", "Smith", "", "", "Acme"}}, {{"Ann", "Lee", "ann@lee.example", "", ""}, 1}},
       {{1, {"John", "Smith", "", "", "Initech"}}},
       {{0, false, ""}, {0, false, other + "its names differ and no e-mail address"}}},
      {"an entry without a link has the contact's names and address",
       {{{"Ann", "Lee", "ann@lee.example", "", ""}}, {{"Ann", "Lee", "ann@other.example", "", ""}, 1}},
       {{1, {"Ann", "Lee", "ann@lee.example", "", ""}}},
       {{1, false, ""}, {0, false, "is the person of \"Ann Lee\": the names agree; of the 2 entries"}}},
      {"renamed with a new mobile (a married name), beside a contact of its own name",
       {{{"Ann", "Lee", "ann@lee.example", "555-0101", ""}, 1}, {{"Cy", "Dee", "cy@dee.example", "", ""}, 2}},
       {{1, {"Ann", "Lee-Park", "ann@lee.example", "555-0199", ""}}, {2, {"Cy", "Dee", "cy@dee.example", "", ""}}},
       {{1, true, "renamed, its e-mail address agrees"}, {2, true, "the names agree"}}},
      {"renamed at the desk", {{{"Ann", "Lee-Park", "ann@lee.example", "", ""}, 1}},
       {{1, {"Ann", "Lee", "ann@lee.example", "", ""}}}, {{1, true, "renamed, its e-mail address agrees"}}},
      {"a colleague at the same desk, typed in after a reset",
       {{{"Dan", "Orr", "", "", "Acme"}, 4}},
       {{4, {"Rita", "Holm", "", "", "Acme"}}},
       {{0, false, other + "its names differ and no e-mail address or mobile phone number is held by both"}}},
      {"a reset with nothing typed",
       {{{"Ann", "Lee", "ann@lee.example", "", ""}, 1}, {{"Bob", "Kay", "bob@kay.example", "", ""}, 2}},
       {},
       {{0, false, none}, {0, false, none}}},
      {"a reset with every contact typed again in another order",
       {{{"Ann", "Lee", "ann@lee.example", "555-0101", "Acme"}, 1},
        {{"Bob", "Kay", "bob@kay.example", "555-0102", "Acme"}, 2},
        {{"Cy", "Dee", "cy@dee.example", "555-0103", "Globex"}, 3}},
       {{1, {"Cy", "Dee", "cy@dee.example", "555-0103", "Globex"}},
        {2, {"Ann", "Lee", "ann@lee.example", "555-0101", "Acme"}},
        {3, {"Bob", "Kay", "bob@kay.example", "555-0102", "Acme"}}},
       {{2, false, "its person on this handheld is the contact of ID 000000000002: the names agree"},
        {3, false, "contact of ID 000000000003"},
        {1, false, "contact of ID 000000000001"}}},
      {"no rename to a contact named like a linked entry",
       {{{"Ann", "Lee", "family@lee.example", "", ""}, 1}, {{"Bob", "Lee", "bob@lee.example", "", ""}, 0, true}},
       {{1, {"Bob", "Lee", "family@lee.example", "", ""}}, {2, {"Bob", "Lee", "bob@lee.example", "", ""}, true}},
       {{0, false, other + "its names are those of \"Bob Lee\""}, {0, false, ""}}},
      {"no rename of an entry whose names a linked contact holds",
       {{{"Ann", "Lee", "ann@lee.example", "", ""}, 1}, {{"Ann", "Lee", "", "", "Acme"}, 0, true}},
       {{1, {"Ann", "Lee-Park", "ann@lee.example", "", ""}}, {2, {"Ann", "Lee", "", "", "Acme"}, true}},
       {{0, false, other + "the entry's names are those of the contact of ID 000000000002"}, {0, false, ""}}},
      {"a contact linked to another entry already",
       {{{"Ann", "Lee", "ann@lee.example", "", ""}, 1}}, {{1, {"Ann", "Lee", "ann@lee.example", "", ""}, true}},
       {{0, false, "this handheld's contact of that ID is linked to another entry already"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.outcomes.size(), c.entries.size());
    const std::vector<OlderLinkVerdict> verdicts = DecideOlderLinks(BookOf(c.entries, c.contacts));
    ASSERT_EQ(verdicts.size(), c.entries.size());
    for (size_t e = 0; e < verdicts.size(); ++e) {
      SCOPED_TRACE(c.entries[e].person.first + " " + c.entries[e].person.last);
      const Outcome& want = c.outcomes[e];
      EXPECT_EQ(verdicts[e].m_person ? c.contacts[*verdicts[e].m_person].id : 0u, want.person);
      EXPECT_EQ(verdicts[e].m_bTaken, want.taken);
      EXPECT_NE(verdicts[e].m_strReason.find(want.reason), std::string::npos) << verdicts[e].m_strReason;
    }
  }
}

}  // namespace
