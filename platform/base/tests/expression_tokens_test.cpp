// The tokens both query languages are read with: each form a language has,
// the two ways of writing a quote inside a text, and where an error points.
#include "platform/expression_tokens.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using Type = ExpressionTokenType;

// Keeps the default doubled-quote escaping and operators, writes names in brackets, and words
// errors with "character".
ExpressionSyntax bracketsDoubled() {
  ExpressionSyntax syntax;
  syntax.nameOpen = '[';
  syntax.nameClose = ']';
  syntax.nameNoun = "property";
  syntax.where = "character";
  return syntax;
}

// Escapes with backslash and has no operators. Names go in angle brackets with at most 8
// characters, dates, times and digits in words are read, and errors use the default "position".
ExpressionSyntax anglesBackslash() {
  ExpressionSyntax syntax;
  syntax.quote = ExpressionSyntax::Quote::Backslash;
  syntax.operators = false;
  syntax.nameOpen = '<';
  syntax.nameClose = '>';
  syntax.nameNoun = "field name";
  syntax.maxName = 8;
  syntax.dates = true;
  syntax.wordDigits = true;
  return syntax;
}

// "type:text@position" for each token but the End one.
std::string describe(const std::vector<ExpressionToken>& tokens) {
  std::string out;
  for (const ExpressionToken& t : tokens) {
    if (t.type == Type::End) break;
    // Indexed by the token type's numeric value, so the order must follow ExpressionTokenType.
    static const char* const names[] = {"end", "word", "text", "name", "op", "(", ")", "date", "time"};
    out += std::string(out.empty() ? "" : " ") + names[static_cast<int>(t.type)] + ":" + t.text + "@" +
           std::to_string(t.position);
  }
  return out;
}

// Token positions are 0-based offsets. Words come back upper-cased, names lose their delimiters,
// and "" inside a text becomes one quote. "and" between a text and a name is split off without
// spaces.
TEST(ExpressionTokensTest, EachLanguageReadsItsOwnForms) {
  const struct {
    ExpressionSyntax syntax;
    const char* input;
    const char* tokens;
  } cases[] = {
      {bracketsDoubled(), "[LastName] <> \"a\"\"b\" or\tNOT([x]>=\"\")",
       "name:LastName@0 op:<>@11 text:a\"b@14 word:OR@21 word:NOT@24 (:@27 name:x@28 op:>=@31 text:@33 ):@35"},
      {bracketsDoubled(), "[A]=\"1\"and[B]<\"2\"", "name:A@0 op:=@3 text:1@4 word:AND@7 name:B@10 op:<@13 text:2@14"},
      {bracketsDoubled(), "\"a\\\"", "text:a\\@0"},  // a backslash is only a character here
      {anglesBackslash(), "(<E-Mail> Matches \"a\\\"b\\\\c\")", "(:@0 name:E-Mail@1 word:MATCHES@10 text:a\"b\\c@18 ):@27"},
      {anglesBackslash(), "start_date2 2024/05/01 AT 13:30:00",
       "word:START_DATE2@0 date:2024/05/01@12 word:AT@23 time:13:30:00@26"},
      {anglesBackslash(), "  ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::vector<ExpressionToken> tokens;
    std::string error;
    ASSERT_TRUE(TokenizeExpression(c.input, c.syntax, tokens, error)) << error;
    EXPECT_EQ(describe(tokens), c.tokens);
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens.back().type, Type::End);
    // The End token always sits at the input's length, even for input of spaces only.
    EXPECT_EQ(tokens.back().position, std::string(c.input).size());
  }
}

// Error positions are 1-based, unlike token positions: '_' at offset 14 is reported at 15, and
// "==" is reported at its second '='. The noun and the word "character" or "position" come from
// the syntax.
TEST(ExpressionTokensTest, ErrorsSayWhatCouldNotBeReadAndWhere) {
  const struct {
    ExpressionSyntax syntax;
    const char* input;
    const char* error;
  } cases[] = {
      {bracketsDoubled(), "[LastName = \"x\"", "a property without its closing ']' at character 1"},
      {bracketsDoubled(), "[LastName] = \"x", "a text without its closing quotation mark at character 16"},
      {bracketsDoubled(), "[LastName] == \"x\"", "an unknown operator at character 13"},
      {bracketsDoubled(), "[LastName] = 12", "an unexpected character at character 14"},  // no dates here
      {bracketsDoubled(), "[Last_Name] = _", "an unexpected character at character 15"},  // words are letters
      {anglesBackslash(), "\"a\\x\"", "an escape other than \\\" or \\\\ at position 3"},
      {anglesBackslash(), "(<Display Name> MATCHES", "a malformed field name at position 2"},  // longer than 8
      {anglesBackslash(), "<> MATCHES \"x\"", "a malformed field name at position 1"},
      {anglesBackslash(), "<a\"b> MATCHES \"x\"", "a malformed field name at position 1"},
      {anglesBackslash(), "<Email MATCHES \"x\"", "a field name without its closing '>' at position 1"},
      {anglesBackslash(), "READ = 1", "an unexpected character at position 6"},  // no operators here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::vector<ExpressionToken> tokens;
    std::string error;
    EXPECT_FALSE(TokenizeExpression(c.input, c.syntax, tokens, error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace platform
