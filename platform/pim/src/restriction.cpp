/*
 * Turns restriction text into a RestrictionNode tree, and the tree into an SQL condition.
 * ParseRestriction caps the length, tokenizes the UTF-8 form with the syntax below and passes the
 * tokens to Parser. Parser is a recursive-descent parser that walks the tokens with one position
 * and writes any failure, with its character, into the caller's error string. OR binds loosest,
 * then AND, then NOT; depth grows only at NOT and '(' and is capped by kMaxRestrictionDepth.
 * EmitRestriction walks the finished tree, wrapping each node in parentheses and collecting each
 * compared text as a parameter in '?' order.
 */
#include "restriction.h"

#include "platform/expression_tokens.h"
#include "platform/text.h"

namespace platform::pim {
namespace {

using Tok = ExpressionTokenType;
using Token = ExpressionToken;

// Restrictions: [Property] names, texts with "" for a quote, the six
// operators, words of letters.
ExpressionSyntax restrictionSyntax() {
  ExpressionSyntax syntax;
  syntax.quote = ExpressionSyntax::Quote::Doubled;
  syntax.nameOpen = '[';
  syntax.nameClose = ']';
  syntax.nameNoun = "property";
  syntax.where = "character";
  return syntax;
}

class Parser {
 public:
  Parser(const std::vector<Token>& tokens, std::string& error) : m_tokens(tokens), m_error(error) {}

  std::unique_ptr<RestrictionNode> Parse() {
    auto tree = Expression(0);
    // Any token left after a complete expression, such as a stray ')', is an error.
    if (tree && Peek().type != Tok::End) return Fail("AND, OR or the end");
    return tree;
  }

 private:
  // Relies on the token list ending with an End token that no step moves past: each ++m_pos
  // follows a check for a type other than End.
  const Token& Peek() const { return m_tokens[m_pos]; }
  bool IsWord(const char* word) const { return Peek().type == Tok::Word && Peek().text == word; }

  std::unique_ptr<RestrictionNode> Fail(const std::string& expected) {
    // Adds one to the zero-based position to report a 1-based character.
    m_error = "expected " + expected + " at character " + std::to_string(Peek().position + 1);
    return nullptr;
  }

  // Builds one precedence level: for Or the operands are AND terms, and for And they are factors.
  // A lone operand is returned bare, so Or and And nodes always hold two or more children; a AND b
  // OR c gives Or(And(a, b), c).
  std::unique_ptr<RestrictionNode> Joined(RestrictionNode::Kind kind, const char* word, int depth) {
    auto first = kind == RestrictionNode::Kind::Or ? Joined(RestrictionNode::Kind::And, "AND", depth)
                                                   : Factor(depth);
    if (!first || !IsWord(word)) return first;
    auto node = std::make_unique<RestrictionNode>();
    node->kind = kind;
    node->children.push_back(std::move(first));
    while (IsWord(word)) {
      ++m_pos;
      auto next = kind == RestrictionNode::Kind::Or ? Joined(RestrictionNode::Kind::And, "AND", depth)
                                                    : Factor(depth);
      // The failing operand has already set the error; the partial node is dropped.
      if (!next) return nullptr;
      node->children.push_back(std::move(next));
    }
    return node;
  }

  std::unique_ptr<RestrictionNode> Expression(int depth) {
    // Checked both here and in Factor because a chain of NOTs recurses through Factor alone.
    if (depth > kMaxRestrictionDepth) return Fail("less nesting");
    return Joined(RestrictionNode::Kind::Or, "OR", depth);
  }

  std::unique_ptr<RestrictionNode> Factor(int depth) {
    if (depth > kMaxRestrictionDepth) return Fail("less nesting");
    if (IsWord("NOT")) {
      ++m_pos;
      auto inner = Factor(depth + 1);
      if (!inner) return nullptr;
      auto node = std::make_unique<RestrictionNode>();
      node->kind = RestrictionNode::Kind::Not;
      node->children.push_back(std::move(inner));
      return node;
    }
    if (Peek().type == Tok::Open) {
      ++m_pos;
      // Parentheses add no node; the inner tree is returned as it is.
      auto inner = Expression(depth + 1);
      if (!inner) return nullptr;
      if (Peek().type != Tok::Close) return Fail("')'");
      ++m_pos;
      return inner;
    }
    if (Peek().type != Tok::Name) return Fail("a [property], NOT or '('");
    auto node = std::make_unique<RestrictionNode>();
    // Unknown names fail here, so only properties ContactPropertyFromName accepts reach
    // EmitRestriction.
    if (!ContactPropertyFromName(Peek().text, node->property)) return Fail("a known property");
    ++m_pos;
    if (Peek().type != Tok::Op) return Fail("an operator");
    node->op = Peek().text;
    ++m_pos;
    if (Peek().type != Tok::Text) return Fail("a quoted text");
    node->value = Peek().text;
    ++m_pos;
    return node;
  }

  const std::vector<Token>& m_tokens;
  std::string& m_error;
  size_t m_pos = 0;
};

}  // namespace

bool ParseRestriction(std::u16string_view text, std::unique_ptr<RestrictionNode>& tree, std::string& error) {
  // The cap counts UTF-16 units, before tokenizing.
  if (text.size() > kMaxRestrictionLength) {
    error = "a restriction longer than " + std::to_string(kMaxRestrictionLength) + " characters";
    return false;
  }
  std::vector<Token> tokens;
  if (!TokenizeExpression(Utf16ToUtf8(text), restrictionSyntax(), tokens, error)) return false;
  Parser parser(tokens, error);
  auto parsed = parser.Parse();
  if (!parsed) return false;
  // `tree` is replaced only on success.
  tree = std::move(parsed);
  return true;
}

void EmitRestriction(const RestrictionNode& tree, std::string& sql, std::vector<std::string>& values) {
  switch (tree.kind) {
    case RestrictionNode::Kind::Or:
    case RestrictionNode::Kind::And: {
      // Each node is parenthesized so SQL's own precedence cannot regroup it; NOT (a OR b) becomes
      // (NOT (a OR b)), with each comparison parenthesized as well.
      sql += '(';
      for (size_t i = 0; i < tree.children.size(); ++i) {
        if (i > 0) sql += tree.kind == RestrictionNode::Kind::Or ? " OR " : " AND ";
        EmitRestriction(*tree.children[i], sql, values);
      }
      sql += ')';
      break;
    }
    case RestrictionNode::Kind::Not:
      sql += "(NOT ";
      EmitRestriction(*tree.children[0], sql, values);
      sql += ')';
      break;
    case RestrictionNode::Kind::Compare:
      // The column is a fixed name from the property table and the operator
      // one of the six the tokenizer makes; the text is a parameter.
      sql += "(\"";
      sql += ContactPropertyName(tree.property);
      sql += "\" ";
      sql += tree.op;
      sql += " ? COLLATE KVNOCASE)";
      // Each text is pushed as its '?' is written, so the depth-first, left-to-right walk keeps
      // the values aligned with the placeholders.
      values.push_back(tree.value);
      break;
  }
}

}  // namespace platform::pim
