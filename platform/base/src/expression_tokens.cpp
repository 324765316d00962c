/*
 * Scans an expression left to right in one pass, choosing each token's form by its first
 * character; the ExpressionSyntax turns forms on or off, and blanks only separate tokens. The
 * first unreadable character stops the scan with a message giving its 1-based position. After a
 * failure, tokens holds only the tokens read before that point, and no End token is added.
 */
#include "platform/expression_tokens.h"

#include "platform/text.h"

namespace platform {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool TokenizeExpression(std::string_view input, const ExpressionSyntax& syntax, std::vector<ExpressionToken>& tokens,
                        std::string& error) {
  using Type = ExpressionTokenType;
  tokens.clear();
  // Positions are kept 0-based and shown 1-based: a failure at offset 6 reads "... at position 7".
  const auto fail = [&](const std::string& what, size_t at) {
    error = what + " at " + syntax.where + " " + std::to_string(at + 1);
    return false;
  };
  size_t i = 0;
  while (i < input.size()) {
    const char c = input[i];
    if (isBlank(c)) {
      ++i;
      continue;
    }
    ExpressionToken token;
    token.position = i;
    if (c == '(' || c == ')') {
      token.type = c == '(' ? Type::Open : Type::Close;
      ++i;
    } else if (c == '"') {
      token.type = Type::Text;
      ++i;
      bool closed = false;
      while (i < input.size()) {
        const char d = input[i];
        if (syntax.quote == ExpressionSyntax::Quote::Backslash && d == '\\') {
          if (i + 1 >= input.size() || (input[i + 1] != '"' && input[i + 1] != '\\')) {
            return fail("an escape other than \\\" or \\\\", i);
          }
          token.text += input[i + 1];
          i += 2;
        } else if (d == '"') {
          // With doubled quoting, "a""b" gives the text a"b; a quote not followed by another one
          // closes the text.
          if (syntax.quote == ExpressionSyntax::Quote::Doubled && i + 1 < input.size() && input[i + 1] == '"') {
            token.text += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        } else {
          token.text += d;
          ++i;
        }
      }
      // Here i equals the input's length, so the position reported is one past the last byte.
      if (!closed) return fail("a text without its closing quotation mark", i);
    } else if (syntax.nameOpen != 0 && c == syntax.nameOpen) {
      token.type = Type::Name;
      // The name runs to the first nameClose, so a name can never hold nameClose itself. With
      // maxName 0 any content is accepted, even an empty name.
      const size_t end = input.find(syntax.nameClose, i + 1);
      if (end == std::string_view::npos) {
        return fail("a " + std::string(syntax.nameNoun) + " without its closing '" + syntax.nameClose + "'", i);
      }
      token.text = std::string(input.substr(i + 1, end - i - 1));
      if (syntax.maxName != 0 && (token.text.empty() || token.text.size() > syntax.maxName ||
                                  token.text.find_first_of(std::string{syntax.nameOpen, '"'}) != std::string::npos)) {
        return fail("a malformed " + std::string(syntax.nameNoun), i);
      }
      i = end + 1;
    } else if (syntax.operators && (c == '=' || c == '<' || c == '>')) {
      token.type = Type::Op;
      token.text = c;
      ++i;
      // Only <=, >= and <> pair up. "==" fails at its second '=', while ">>" and "=<" each give
      // two one-character tokens.
      if (i < input.size() && (input[i] == '=' || (c == '<' && input[i] == '>'))) {
        if (c == '=') return fail("an unknown operator", i);
        token.text += input[i++];
      }
    } else if (syntax.dates && isDigit(c)) {
      // The run takes digits, '/' and ':' without checking their shape or ranges, so "1/2:"
      // becomes a Time token.
      size_t j = i;
      while (j < input.size() && (isDigit(input[j]) || input[j] == '/' || input[j] == ':')) ++j;
      token.text = std::string(input.substr(i, j - i));
      token.type = token.text.find(':') != std::string::npos ? Type::Time : Type::Date;
      i = j;
    } else if (isLetter(c) || (syntax.wordDigits && c == '_')) {
      size_t j = i;
      while (j < input.size() && (isLetter(input[j]) || (syntax.wordDigits && (isDigit(input[j]) || input[j] == '_')))) {
        ++j;
      }
      token.type = Type::Word;
      token.text = ToUpperText(input.substr(i, j - i));
      i = j;
    } else {
      return fail("an unexpected character", i);
    }
    tokens.push_back(std::move(token));
  }
  // Every successful call ends with exactly one End token at offset input.size(), even for empty
  // or all-blank input.
  ExpressionToken end;
  end.position = input.size();
  tokens.push_back(end);
  return true;
}

}  // namespace platform
