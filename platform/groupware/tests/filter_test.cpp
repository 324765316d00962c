/*
 * Tests the item filter language and the address-book formula language, first as compiled text
 * alone and then through PostOffice searches against a temporary store. The language tests check
 * which texts compile, that a rejected text always comes with an error message, and that quoted
 * text only ever acts as a value. SearchTest gives each test a fresh post office with one user and
 * that user's special folder 1; its add and find helpers put items there and search that user. The
 * search tests cover selection rules, very long and deeply nested filters, and a damaged store
 * that must report failure instead of an empty result.
 */
#include "platform/gwfilter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/datetime.h"
#include "platform/postoffice.h"

namespace platform::gw {
namespace {

// Each case pairs a filter text with whether Compile must accept it; the rejected ones include
// impossible dates such as month 13 or February 30, an hour of 25, unknown operators and box
// types, unquoted or unterminated text and SQL-like input.
TEST(FilterLanguage, AcceptsTheEngineFormsAndRefusesMalformedOnes) {
  struct Case {
    const char* filter;
    bool ok;
  };
  const Case cases[] = {
      {"(MAIL AND MODIFY_DATE >= 2006/01/23 AND MODIFY_DATE < 2006/03/02) OR (APPOINTMENT AND DUEEND_DATE >= "
       "2006/01/23 AND START_DATE < 2006/03/02) OR (TASK AND START_DATE >= 2006/01/23 AT 08:30:01) OR (NOTE AND "
       "NOT READ AND NOT PRIVATE AND BOX_TYPE <> DRAFT AND CLASS_NAME DoesNotContain \"ZELVO\")",
       true},
      {"task and not completed and accepted", true},
      {"DOCREFERENCE OR PHONE_MESSAGE", true},
      {"", false},
      {"MAIL AND", false},
      {"(MAIL", false},
      {"MAIL)", false},
      {"MODIFY_DATE >= 2006/13/01", false},
      {"MODIFY_DATE >= 2006/02/30", false},
      {"MODIFY_DATE >= 2006/01/23 AT 25:00:00", false},
      {"MODIFY_DATE == 2006/01/23", false},
      {"BOX_TYPE <> SPAM", false},
      {"CLASS_NAME DoesNotContain ZELVO", false},
      {"CLASS_NAME DoesNotContain \"ZELVO", false},
      {"CLASS_NAME Contains \"a\\x\"", false},
      {"MAIL; DROP TABLE items", false},
      {"MAIL OR 1=1", false},
      {"subject = 'x'", false},
  };
  for (const Case& c : cases) {
    ItemFilter filter;
    std::string error;
    EXPECT_EQ(filter.Compile(c.filter, error), c.ok) << c.filter << ": " << error;
    // A rejection must explain itself: failing with an empty error string fails the test.
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.filter;
    }
  }
  // Nesting is bounded.
  ItemFilter filter;
  std::string error;
  // Two hundred open parentheses must exceed the nesting limit, while the nested search test below
  // passes with 62, so the limit lies between those depths.
  EXPECT_FALSE(filter.Compile(std::string(200, '(') + "MAIL" + std::string(200, ')'), error));
}

TEST(FilterLanguage, QuotedTextsAreValuesNeverSyntax) {
  ItemFilter filter;
  std::string error;
  // After C++ unescaping, the quoted value is x') OR 1=1 --" with an escaped quote, and it must
  // compile as plain substring text.
  ASSERT_TRUE(filter.Compile("CLASS_NAME Contains \"x') OR 1=1 --\\\"\"", error)) << error;
  ItemFacts item;
  item.className = "GW.MESSAGE.MAIL";
  // A mail class name lacks that text, so the OR 1=1 inside the quotes must not make every item
  // match.
  EXPECT_FALSE(filter.Matches(item));
  item.className = "GW.MESSAGE.NOTE.X') OR 1=1 --\"";
  // This matches although the value has a lowercase x and the class name an uppercase X, so
  // Contains ignores case.
  EXPECT_TRUE(filter.Matches(item));

  EntryFormula formula;
  // The quoted value unescapes to 7" OR "1, so the formula has one MATCHES term joined by AND, not
  // an OR.
  ASSERT_TRUE(formula.Compile("(<PocketPC Record ID> MATCHES \"7\\\" OR \\\"1\" AND <Display Name> MATCHES \"a\")",
                              error))
      << error;
  EntryFacts entry{"A", "a@example.org", {{"pocketpc record id", "7"}}};
  // The field holds 7, not the whole quoted value, so there is no match.
  EXPECT_FALSE(formula.Matches(entry));
  // A null field and a second field of the same name follow; the later field still matches, and
  // Display Name A matches "a" without regard to case.
  entry.fields = {{"PocketPC Record ID", std::nullopt}, {"PocketPC Record ID", "7\" OR \"1"}};
  EXPECT_TRUE(formula.Matches(entry));
}

TEST(FilterLanguage, FormulasHaveOneShape) {
  // A formula must be one parenthesised group of <field> MATCHES "text" terms joined only by AND;
  // a bare term, an unquoted value, another operator, OR, an unclosed field name and empty input
  // all fail.
  const std::pair<const char*, bool> cases[] = {
      {"(<Display Name> MATCHES \"Ann\")", true},
      {"(<E-Mail Address> MATCHES \"a@b\" AND <Last Name> MATCHES \"B\")", true},
      {"<Display Name> MATCHES \"Ann\"", false},
      {"(<Display Name> MATCHES Ann)", false},
      {"(<Display Name> = \"Ann\")", false},
      {"(<Display Name> MATCHES \"Ann\" OR <x> MATCHES \"y\")", false},
      {"(<Display Name MATCHES \"Ann\")", false},
      {"()", false},
      {"", false},
  };
  for (const auto& [text, ok] : cases) {
    EntryFormula formula;
    std::string error;
    EXPECT_EQ(formula.Compile(text, error), ok) << text << ": " << error;
  }
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so m_root copies the name before the buffer goes out
    // of scope.
    char pattern[] = "/tmp/kvgwfXXXXXX";
    m_root = mkdtemp(pattern);
    std::string error;
    m_po = PostOffice::Create(m_root + "/po.db", "KVPO", error);
    ASSERT_TRUE(m_po) << error;
    m_user = m_po->AddUser("alice", "Alice", "alice@example.org", "pw");
    ASSERT_TRUE(m_po->FindSpecialFolder(m_user, 1, m_mailbox));
  }
  void TearDown() override {
    // The post office is closed before its directory is removed.
    m_po.reset();
    std::filesystem::remove_all(m_root);
  }
  // Created and modified both take the modified value; box is the raw box-type number and start
  // defaults to 0. Returns the new item's id.
  int64_t add(const char* cls, double modified, bool read, bool isPrivate, int box, double start = 0) {
    Item item;
    item.folderId = m_mailbox.id;
    item.className = cls;
    item.created = modified;
    item.modified = modified;
    item.opened = read;
    item.isPrivate = isPrivate;
    item.boxType = box;
    item.startDate = start;
    return m_po->AddItem(item);
  }
  std::vector<int64_t> find(const std::string& filter) {
    std::vector<int64_t> ids;
    // A failed search also fails the test and prints LastError.
    EXPECT_TRUE(m_po->Search({SearchPlace{m_user, 0}}, filter, ids)) << filter << ": " << m_po->LastError();
    return ids;
  }
  std::string m_root;
  std::unique_ptr<PostOffice> m_po;
  int64_t m_user = 0;
  Folder m_mailbox;
};

TEST_F(SearchTest, FiltersSelectByKindDateFlagsBoxAndClass) {
  // m_dt holds the date as days in a double, so adding whole numbers moves by days.
  const double jan20 = COleDateTime(2006, 1, 20, 12, 0, 0).m_dt;
  const double jan25 = COleDateTime(2006, 1, 25, 9, 0, 0).m_dt;
  const int64_t oldMail = add("GW.MESSAGE.MAIL", jan20, true, false, 1);
  const int64_t newMail = add("GW.MESSAGE.MAIL", jan25, false, true, 1);
  const int64_t draft = add("GW.MESSAGE.MAIL", jan25, false, false, 4);
  const int64_t note = add("GW.MESSAGE.NOTE", jan25, false, false, 3, jan25);
  const int64_t ownNote = add("GW.MESSAGE.NOTE.ZELVO.CONTACT", jan25, false, false, 3, jan25);
  const int64_t appt = add("GW.MESSAGE.APPOINTMENT", jan20, false, false, 3, jan25);

  using Ids = std::vector<int64_t>;
  // Results come newest modification first; draft and newMail share a date, and the later-added
  // draft comes first.
  EXPECT_EQ(find("MAIL AND MODIFY_DATE >= 2006/01/23"), (Ids{draft, newMail}));
  // The bound is exclusive: newMail, modified at exactly 09:00 on the 25th, is left out.
  EXPECT_EQ(find("MAIL AND MODIFY_DATE < 2006/01/25 AT 09:00:00"), (Ids{oldMail}));
  EXPECT_EQ(find("MAIL AND READ"), (Ids{oldMail}));
  EXPECT_EQ(find("MAIL AND PRIVATE"), (Ids{newMail}));
  EXPECT_EQ(find("MAIL AND BOX_TYPE <> DRAFT AND NOT READ"), (Ids{newMail}));
  // Lowercase zelvo still excludes ownNote, so DoesNotContain also ignores case.
  EXPECT_EQ(find("NOTE AND CLASS_NAME DoesNotContain \"zelvo\""), (Ids{note}));
  // appt was modified on Jan 20 but starts on Jan 25, so START_DATE tests the start date.
  EXPECT_EQ(find("(APPOINTMENT AND START_DATE >= 2006/01/24) OR (NOTE AND CLASS_NAME Contains \"ZELVO\")"),
            (Ids{ownNote, appt}));

  // Items in the trash are not found.
  ASSERT_TRUE(m_po->DeleteItem(newMail));
  EXPECT_EQ(find("MAIL AND PRIVATE"), Ids{});

  // An injection attempt is a malformed filter; the items are untouched.
  std::vector<int64_t> ids;
  // The text fails to compile, so Search returns false, and the next search still finds both
  // remaining mails.
  EXPECT_FALSE(m_po->Search({SearchPlace{m_user, 0}}, "MAIL\"); DELETE FROM items; --", ids));
  EXPECT_EQ(find("MAIL").size(), 2u);
}

// A date of 2006 as the filter language writes it.
std::string filterDate(int dayOfYear) {
  COleDateTime date(2006, 1, 1, 0, 0, 0);
  // Whole days are added to Jan 1, so day 0 gives 2006/01/01 and day 31 gives 2006/02/01.
  date = COleDateTime(date.m_dt + dayOfYear);
  char text[16];
  std::snprintf(text, sizeof(text), "%04d/%02d/%02d", date.GetYear(), date.GetMonth(), date.GetDay());
  return text;
}

TEST_F(SearchTest, LongChainsAndDeepNestingEvaluate) {
  const double jan1 = COleDateTime(2006, 1, 1, 0, 0, 0).m_dt;
  const int64_t early = add("GW.MESSAGE.MAIL", jan1 + 10, false, false, 1);
  const int64_t middle = add("GW.MESSAGE.NOTE", jan1 + 200, false, false, 3);
  const int64_t late = add("GW.MESSAGE.MAIL", jan1 + 340, true, false, 1);
  add("GW.MESSAGE.TASK", jan1 + 1000, false, false, 3);
  using Ids = std::vector<int64_t>;

  // A thousand OR terms, one per day of almost three years.
  std::string days;
  // A date without a time matches the whole day: items on days 10, 200 and 340 match, and the task
  // on day 1000 falls past day 999.
  for (int day = 0; day < 1000; day += 1) days += (day ? " OR MODIFY_DATE = " : "MODIFY_DATE = ") + filterDate(day);
  EXPECT_EQ(find(days), (Ids{late, middle, early}));
  // A thousand AND terms.
  std::string all = "MAIL";
  for (int i = 0; i < 999; ++i) all += " AND NOT PRIVATE";
  EXPECT_EQ(find(all), (Ids{late, early}));
  // The longest filter there is: about eight thousand terms.
  std::string longest = "NOTE";
  while (longest.size() + 16 < 64 * 1024) longest += " OR NOTE OR TASK";
  EXPECT_EQ(find(longest).size(), 2u);
  // Thirty levels, each with two parentheses, an AND and an OR.
  std::string nested = "MAIL";
  // Each round adds two open parentheses, so 31 rounds nest 62 deep.
  for (int i = 0; i < 31; ++i) nested = "(NOT PRIVATE AND (" + nested + " OR DOCREFERENCE))";
  EXPECT_EQ(find(nested), (Ids{late, early}));
  // A missing due date is unknown, also under NOT.
  EXPECT_EQ(find("MAIL AND NOT DUEEND_DATE < 2006/06/01"), Ids{});
  // late is READ, so OR is true; for early, false OR unknown excludes it.
  EXPECT_EQ(find("MAIL AND (READ OR DUEEND_DATE < 2006/06/01)"), Ids{late});

  // Address-book formulas of a thousand terms.
  const int64_t book = m_po->AddBook(m_user, "Long");
  Entry ann{0, book, "Ann", "ann@example.org", "NGW", 1, 0};
  Entry bob{0, book, "Bob", "bob@example.org", "NGW", 1, 0};
  ASSERT_NE(m_po->AddEntry(ann), 0);
  ASSERT_NE(m_po->AddEntry(bob), 0);
  ASSERT_TRUE(m_po->AddField(ann.id, EntryField{"Team", 1, "blue", false}));
  std::string formula = "(<Display Name> MATCHES \"ann\"";
  // Lowercase <team> and uppercase BLUE still match Ann's Team field blue; Bob's display name
  // fails the first term.
  for (int i = 0; i < 999; ++i) formula += " AND <team> MATCHES \"BLUE\"";
  formula += ")";
  std::vector<int64_t> ids;
  ASSERT_TRUE(m_po->FindEntries(book, formula, ids)) << m_po->LastError();
  EXPECT_EQ(ids, Ids{ann.id});
}

TEST_F(SearchTest, ASearchOfADamagedStoreFailsInsteadOfFindingNothing) {
  for (int i = 0; i < 400; ++i) {
    // Four hundred 2000-byte bodies grow the file past the 100 * 4096 bytes asserted below, so the
    // second half holds item data.
    const int64_t id = add("GW.MESSAGE.MAIL", 38000 + i, false, false, 1);
    ASSERT_TRUE(m_po->SetItemField(id, ItemField::Body, FieldValue{std::string(2000, 'b')}));
  }
  m_po.reset();  // the last connection moves the journal into the file
  // The second half of the file, which holds most items, is damaged.
  const std::string path = m_root + "/po.db";
  const auto size = std::filesystem::file_size(path);
  ASSERT_GT(size, 100u * 4096u);
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // Half the size is rounded down to a multiple of 4096 before the noise is written.
    const auto half = size / 2 / 4096 * 4096;
    file.seekp(static_cast<std::streamoff>(half));
    const std::string noise(static_cast<size_t>(size - half), '\xA5');
    file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
  }
  std::string error;
  m_po = PostOffice::Open(path, error);
  ASSERT_TRUE(m_po) << error;
  // The preset 42 shows that a failed search empties the result list.
  std::vector<int64_t> ids{42};
  EXPECT_FALSE(m_po->Search({SearchPlace{m_user, 0}}, "MAIL", ids));
  EXPECT_TRUE(ids.empty());
  EXPECT_FALSE(m_po->LastError().empty());
}
}  // namespace
}  // namespace platform::gw
