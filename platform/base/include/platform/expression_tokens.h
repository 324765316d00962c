#pragma once
// The tokens of the layer's query languages: the groupware client's filters
// and address-book formulas (platform/gwfilter.h) and the restrictions on the
// handheld's contacts (platform/pim_contacts.h). Each is an expression of
// words (AND, OR, NOT and the language's own names), parentheses, comparison
// operators, quoted texts and bracketed names; a language says which of these
// forms it has and how a quote is written inside a text (ExpressionSyntax),
// and its parser reads the tokens. No token is ever pasted into SQL: the
// parsers build syntax trees.
//
//   blank     space, tab, CR, LF between tokens
//   ( )       Open, Close
//   word      letters (with wordDigits: a letter or '_', then letters, digits
//             and '_'); the token holds it upper-cased
//   text      '"' ... '"'; a quote inside is written "" (Quote::Doubled) or
//             \" with \\ for a backslash (Quote::Backslash)
//   name      nameOpen ... nameClose ('[LastName]', '<Display Name>'); the
//             token holds what lies between
//   operator  = <> < > <= >= ("==" is refused)
//   date      with dates: a digit, then digits, '/' and ':'; a Time when it
//             holds ':' ("2024/05/01", "13:30:00")
//
// Input is UTF-8 and bounded by the caller; positions count bytes from 1.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace platform {

enum class ExpressionTokenType { End, Word, Text, Name, Op, Open, Close, Date, Time };

struct ExpressionToken {
  ExpressionTokenType type = ExpressionTokenType::End;
  std::string text;     // the word upper-cased, the text unquoted, the name, the operator, the date
  size_t position = 0;  // offset of the token's first byte (0-based)
};

// The forms a language has.
struct ExpressionSyntax {
  enum class Quote { Doubled, Backslash };
  Quote quote = Quote::Doubled;
  char nameOpen = 0;   // 0: no bracketed names
  char nameClose = 0;
  const char* nameNoun = "name";  // for errors: "property", "field name"
  size_t maxName = 0;               // else a name must be 1 to maxName bytes without nameOpen or '"'
  bool operators = true;
  bool dates = false;
  bool wordDigits = false;
  const char* where = "position";  // errors end "at <where> N"
};

// Splits the text into tokens ending with one End token (at the text's
// length). False with an error ("an unexpected character at position 7")
// for a character, a text or a name that cannot be read.
PLATFORM_API bool TokenizeExpression(std::string_view input, const ExpressionSyntax& syntax,
                                     std::vector<ExpressionToken>& tokens, std::string& error);

}  // namespace platform
