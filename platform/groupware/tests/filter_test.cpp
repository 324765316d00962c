#include "platform/gwfilter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/datetime.h"
#include "platform/postoffice.h"

namespace platform::gw {
namespace {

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
    SqlCondition condition;
    std::string error;
    EXPECT_EQ(CompileItemFilter(c.filter, condition, error), c.ok) << c.filter << ": " << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.filter;
    }
  }
  // Nesting is bounded.
  SqlCondition condition;
  std::string error;
  EXPECT_FALSE(CompileItemFilter(std::string(200, '(') + "MAIL" + std::string(200, ')'), condition, error));
}

TEST(FilterLanguage, ValuesAreBoundNeverPasted) {
  SqlCondition condition;
  std::string error;
  ASSERT_TRUE(CompileItemFilter("CLASS_NAME Contains \"x') OR 1=1 --\\\"\"", condition, error)) << error;
  EXPECT_EQ(condition.sql.find("1=1"), std::string::npos);
  ASSERT_EQ(condition.parameters.size(), 1u);
  EXPECT_EQ(std::get<std::string>(condition.parameters[0]), "x') OR 1=1 --\"");

  ASSERT_TRUE(CompileEntryFormula("(<PocketPC Record ID> MATCHES \"7\\\" OR \\\"1\" AND <Display Name> MATCHES \"a\")",
                                  condition, error))
      << error;
  EXPECT_EQ(condition.sql.find("OR"), std::string::npos);
  ASSERT_EQ(condition.parameters.size(), 3u);
  EXPECT_EQ(std::get<std::string>(condition.parameters[1]), "7\" OR \"1");
}

TEST(FilterLanguage, FormulasHaveOneShape) {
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
  for (const auto& [formula, ok] : cases) {
    SqlCondition condition;
    std::string error;
    EXPECT_EQ(CompileEntryFormula(formula, condition, error), ok) << formula << ": " << error;
  }
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvgwfXXXXXX";
    m_root = mkdtemp(pattern);
    std::string error;
    m_po = PostOffice::Create(m_root + "/po.db", "KVPO", error);
    ASSERT_TRUE(m_po) << error;
    m_user = m_po->AddUser("alice", "Alice", "alice@example.org", "pw");
    ASSERT_TRUE(m_po->FindSpecialFolder(m_user, 1, m_mailbox));
  }
  void TearDown() override {
    m_po.reset();
    std::filesystem::remove_all(m_root);
  }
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
    EXPECT_TRUE(m_po->Search({SearchPlace{m_user, 0}}, filter, ids)) << filter << ": " << m_po->LastError();
    return ids;
  }
  std::string m_root;
  std::unique_ptr<PostOffice> m_po;
  int64_t m_user = 0;
  Folder m_mailbox;
};

TEST_F(SearchTest, FiltersSelectByKindDateFlagsBoxAndClass) {
  const double jan20 = COleDateTime(2006, 1, 20, 12, 0, 0).m_dt;
  const double jan25 = COleDateTime(2006, 1, 25, 9, 0, 0).m_dt;
  const int64_t oldMail = add("GW.MESSAGE.MAIL", jan20, true, false, 1);
  const int64_t newMail = add("GW.MESSAGE.MAIL", jan25, false, true, 1);
  const int64_t draft = add("GW.MESSAGE.MAIL", jan25, false, false, 4);
  const int64_t note = add("GW.MESSAGE.NOTE", jan25, false, false, 3, jan25);
  const int64_t ownNote = add("GW.MESSAGE.NOTE.ZELVO.CONTACT", jan25, false, false, 3, jan25);
  const int64_t appt = add("GW.MESSAGE.APPOINTMENT", jan20, false, false, 3, jan25);

  using Ids = std::vector<int64_t>;
  EXPECT_EQ(find("MAIL AND MODIFY_DATE >= 2006/01/23"), (Ids{draft, newMail}));
  EXPECT_EQ(find("MAIL AND MODIFY_DATE < 2006/01/25 AT 09:00:00"), (Ids{oldMail}));
  EXPECT_EQ(find("MAIL AND READ"), (Ids{oldMail}));
  EXPECT_EQ(find("MAIL AND PRIVATE"), (Ids{newMail}));
  EXPECT_EQ(find("MAIL AND BOX_TYPE <> DRAFT AND NOT READ"), (Ids{newMail}));
  EXPECT_EQ(find("NOTE AND CLASS_NAME DoesNotContain \"zelvo\""), (Ids{note}));
  EXPECT_EQ(find("(APPOINTMENT AND START_DATE >= 2006/01/24) OR (NOTE AND CLASS_NAME Contains \"ZELVO\")"),
            (Ids{ownNote, appt}));

  // Items in the trash are not found.
  ASSERT_TRUE(m_po->DeleteItem(newMail));
  EXPECT_EQ(find("MAIL AND PRIVATE"), Ids{});

  // An injection attempt is a malformed filter; the items are untouched.
  std::vector<int64_t> ids;
  EXPECT_FALSE(m_po->Search({SearchPlace{m_user, 0}}, "MAIL\"); DELETE FROM items; --", ids));
  EXPECT_EQ(find("MAIL").size(), 2u);
}

}  // namespace
}  // namespace platform::gw
