// The restriction parser: what reaches SQL is fixed text and '?', the texts
// go as parameters, and errors say where the text went wrong.

#include "restriction.h"

#include <gtest/gtest.h>

namespace platform::pim {
namespace {

// Tests ParseRestriction and EmitRestriction on their own. Parsing yields a RestrictionNode tree,
// or false with an error text that names a 1-based character position. Emitting writes SQL with a
// '?' for each quoted text and appends that text's UTF-8 bytes to the value list in order. The
// cases check that texts holding quotes, parentheses or SQL never reach the SQL, and that property
// names in any case become canonical quoted columns compared with COLLATE KVNOCASE. They also
// check that AND binds before OR and that over-long texts are refused.
TEST(RestrictionTest, TextsBecomeParametersAndNeverSqlText) {
  std::unique_ptr<RestrictionNode> tree;
  std::string error;
  ASSERT_TRUE(ParseRestriction(u"[categories] = \"a\"\") OR 1=1; --\" or NOT [LastName]<>\"\u00e9\"", tree, error))
      << error;
  std::string sql;
  std::vector<std::string> values;
  EmitRestriction(*tree, sql, values);
  EXPECT_EQ(sql, "((\"Categories\" = ? COLLATE KVNOCASE) OR (NOT (\"LastName\" <> ? COLLATE KVNOCASE)))");
  EXPECT_EQ(values, (std::vector<std::string>{"a\") OR 1=1; --", "\xc3\xa9"}));
}

TEST(RestrictionTest, AndBindsBeforeOr) {
  std::unique_ptr<RestrictionNode> tree;
  std::string error;
  // 'A_' is not a known property, so this text is refused.
  ASSERT_TRUE(ParseRestriction(u"[A_] = \"1\"", tree, error) == false);
  ASSERT_TRUE(ParseRestriction(u"[FirstName]=\"1\" OR [LastName]=\"2\" AND [Title]=\"3\"", tree, error)) << error;
  ASSERT_EQ(tree->kind, RestrictionNode::Kind::Or);
  ASSERT_EQ(tree->children.size(), 2u);
  EXPECT_EQ(tree->children[0]->kind, RestrictionNode::Kind::Compare);
  EXPECT_EQ(tree->children[1]->kind, RestrictionNode::Kind::And);
}

TEST(RestrictionTest, ErrorsNameWhatWasExpectedAndWhere) {
  struct Case {
    const char16_t* text;
    const char* error;
  };
  // Positions are 1-based: "[LastName] = " is 13 characters long, so the missing text is reported
  // at 14, one past its end.
  const Case cases[] = {
      {u"[LastName] = ", "expected a quoted text at character 14"},
      {u"[LastName] \"x\"", "expected an operator at character 12"},
      {u"[LastName] = \"x", "a text without its closing quotation mark at character 16"},
      {u"[Nickname] = \"x\"", "expected a known property at character 1"},
      {u"[LastName] = \"x\" )", "expected AND, OR or the end at character 18"},
      {u"[LastName] == \"x\"", "an unknown operator at character 13"},
      {u"[LastName] => \"x\"", "expected a quoted text at character 13"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<RestrictionNode> tree;
    std::string error;
    EXPECT_FALSE(ParseRestriction(c.text, tree, error));
    EXPECT_EQ(error, c.error);
  }
  std::unique_ptr<RestrictionNode> tree;
  std::string error;
  EXPECT_FALSE(ParseRestriction(std::u16string(kMaxRestrictionLength + 1, u' '), tree, error));
}

}  // namespace
}  // namespace platform::pim
