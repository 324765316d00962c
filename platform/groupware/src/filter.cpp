// The filter language and the address-book formulas: the layer's expression
// tokens (platform/expression_tokens.h), a recursive-descent parser building a
// syntax tree, and its evaluation against one item or entry at a time.

#include "platform/gwfilter.h"

#include <cstdio>

#include "platform/datetime.h"
#include "platform/expression_tokens.h"
#include "platform/text.h"

namespace platform::gw {

// The syntax tree of a filter.
struct FilterNode {
  // An Or or And node holds two or more children, a Not exactly one, and every other kind none.
  enum Kind { Or, And, Not, ItemKind, Flag, DateCompare, BoxCompare, ClassTest } kind;
  std::vector<std::unique_ptr<FilterNode>> children;
  std::string word;   // kind word, flag, date field, box, or Contains/DoesNotContain
  std::string op;     // comparison operator
  // An OLE date (days as a double), used only by DateCompare.
  double date = 0;
  std::string text;   // CLASS_NAME text
};

namespace {

using Node = FilterNode;

// Limits on the filter's length in characters, on nesting of parentheses and NOT, and on the
// length of a formula's field name.
constexpr size_t kMaxFilterLength = 64 * 1024;
constexpr int kMaxDepth = 64;
constexpr size_t kMaxFieldName = 128;

using Tok = ExpressionTokenType;
using Token = ExpressionToken;

// Filters: words with digits and '_', texts with \" and \\, dates and
// times, the six operators. Formulas: <Field Name> in place of operators.
ExpressionSyntax filterSyntax(bool formula) {
  // Formulas turn off operators and read <...> names up to kMaxFieldName; both kinds accept dates
  // and digits in words and report places as a "position".
  ExpressionSyntax syntax;
  syntax.quote = ExpressionSyntax::Quote::Backslash;
  syntax.operators = !formula;
  if (formula) {
    syntax.nameOpen = '<';
    syntax.nameClose = '>';
    syntax.nameNoun = "field name";
    syntax.maxName = kMaxFieldName;
  }
  syntax.dates = true;
  syntax.wordDigits = true;
  syntax.where = "position";
  return syntax;
}

struct KindWord {
  const char* word;
  const char* classText;
};
// A kind word matches any item whose upper-cased class name contains its class text, so a class
// name extending GW.MESSAGE.MAIL still counts as MAIL.
constexpr KindWord kKinds[] = {
    {"MAIL", "GW.MESSAGE.MAIL"},       {"APPOINTMENT", "GW.MESSAGE.APPOINTMENT"},
    {"TASK", "GW.MESSAGE.TASK"},       {"NOTE", "GW.MESSAGE.NOTE"},
    {"PHONE_MESSAGE", "GW.MESSAGE.PHONE"}, {"DOCREFERENCE", "GW.MESSAGE.DOCUMENTREFERENCE"},
};
struct FlagWord {
  const char* word;
  bool ItemFacts::*flag;
};
// READ tests the item's opened flag.
constexpr FlagWord kFlags[] = {{"ACCEPTED", &ItemFacts::accepted},
                               {"COMPLETED", &ItemFacts::completed},
                               {"READ", &ItemFacts::opened},
                               {"PRIVATE", &ItemFacts::isPrivate}};
// The date a date word reads; none where the item has no such date.
struct DateWord {
  const char* word;
  std::optional<double> (*read)(const ItemFacts&);
};
constexpr DateWord kDates[] = {
    {"MODIFY_DATE", [](const ItemFacts& i) -> std::optional<double> { return i.modified; }},
    {"CREATE_DATE", [](const ItemFacts& i) -> std::optional<double> { return i.created; }},
    // The appointment start, task start or note date; a mail's is its creation.
    {"START_DATE", [](const ItemFacts& i) -> std::optional<double> { return i.startDate != 0 ? i.startDate : i.created; }},
    // The appointment end or task due date; a missing one never compares.
    {"DUEEND_DATE",
     [](const ItemFacts& i) -> std::optional<double> {
       return i.endDate != 0 ? std::optional<double>(i.endDate) : std::nullopt;
     }},
};
struct BoxWord {
  const char* word;
  int value;
};
// The numbers compared with ItemFacts::boxType.
constexpr BoxWord kBoxes[] = {{"INCOMING", 1}, {"OUTGOING", 2}, {"PERSONAL", 3}, {"DRAFT", 4}};

class FilterParser {
 public:
  FilterParser(const std::vector<Token>& tokens, std::string& error) : m_tokens(tokens), m_error(error) {}

  // After a whole OR expression only End may follow: "READ PRIVATE" parses READ, then fails at
  // PRIVATE expecting AND, OR or the end.
  std::unique_ptr<Node> parse() {
    auto node = parseOr(0);
    if (node && peek().type != Tok::End) return fail("AND, OR or the end");
    return node;
  }

 private:
  // Each next() follows a check that the token is not End, so the position never runs past the End
  // token that ends the list.
  const Token& peek() const { return m_tokens[m_pos]; }
  const Token& next() { return m_tokens[m_pos++]; }
  bool isWord(const char* word) const { return peek().type == Tok::Word && peek().text == word; }
  // Only the first error is kept, with a 1-based position and the token found there; null is
  // returned so a caller can pass it straight up.
  std::unique_ptr<Node> fail(const std::string& expected) {
    if (m_error.empty()) {
      const Token& t = peek();
      m_error = "expected " + expected + " at position " + std::to_string(t.position + 1) +
                (t.type == Tok::End ? " (end of filter)" : " (found \"" + t.text + "\")");
    }
    return nullptr;
  }

  // Depth grows only at parentheses and NOT; chains are flat, so "A OR B OR C" is one Or node with
  // three children, and AND binds tighter, so "A OR B AND C" is Or(A, And(B, C)).
  std::unique_ptr<Node> parseOr(int depth) {
    if (depth > kMaxDepth) return fail("less nesting");
    auto left = parseAnd(depth);
    if (!left) return nullptr;
    if (!isWord("OR")) return left;
    auto node = std::make_unique<Node>(FilterNode{Node::Or, {}, {}, {}, 0, {}});
    node->children.push_back(std::move(left));
    while (isWord("OR")) {
      next();
      auto right = parseAnd(depth);
      if (!right) return nullptr;
      node->children.push_back(std::move(right));
    }
    return node;
  }

  std::unique_ptr<Node> parseAnd(int depth) {
    auto left = parseFactor(depth);
    if (!left) return nullptr;
    if (!isWord("AND")) return left;
    auto node = std::make_unique<Node>(FilterNode{Node::And, {}, {}, {}, 0, {}});
    node->children.push_back(std::move(left));
    while (isWord("AND")) {
      next();
      auto right = parseFactor(depth);
      if (!right) return nullptr;
      node->children.push_back(std::move(right));
    }
    return node;
  }

  std::unique_ptr<Node> parseFactor(int depth) {
    if (depth > kMaxDepth) return fail("less nesting");
    const Token& t = peek();
    if (t.type == Tok::Open) {
      next();
      auto inner = parseOr(depth + 1);
      if (!inner) return nullptr;
      if (peek().type != Tok::Close) return fail("')'");
      next();
      return inner;
    }
    if (t.type != Tok::Word) return fail("a condition");
    // Words are compared exactly as the tokenizer gives them.
    if (t.text == "NOT") {
      next();
      // NOT takes a single factor: "NOT READ AND PRIVATE" is And(Not(READ), PRIVATE).
      auto inner = parseFactor(depth + 1);
      if (!inner) return nullptr;
      auto node = std::make_unique<Node>(FilterNode{Node::Not, {}, {}, {}, 0, {}});
      node->children.push_back(std::move(inner));
      return node;
    }
    for (const auto& k : kKinds) {
      if (t.text == k.word) {
        next();
        return std::make_unique<Node>(FilterNode{Node::ItemKind, {}, k.word, {}, 0, {}});
      }
    }
    for (const auto& f : kFlags) {
      if (t.text == f.word) {
        next();
        return std::make_unique<Node>(FilterNode{Node::Flag, {}, f.word, {}, 0, {}});
      }
    }
    for (const auto& d : kDates) {
      if (t.text == d.word) {
        next();
        // Any of the six operators may follow a date word; compareDates reads "=" as equality.
        if (peek().type != Tok::Op) return fail("a comparison operator");
        const std::string op = next().text;
        double date = 0;
        if (!parseDate(date)) return nullptr;
        return std::make_unique<Node>(FilterNode{Node::DateCompare, {}, d.word, op, date, {}});
      }
    }
    if (t.text == "BOX_TYPE") {
      next();
      // A box test takes only "=" or "<>", and then one of the four box words.
      if (peek().type != Tok::Op || (peek().text != "=" && peek().text != "<>")) return fail("'=' or '<>'");
      const std::string op = next().text;
      if (peek().type == Tok::Word) {
        for (const auto& b : kBoxes) {
          if (peek().text == b.word) {
            next();
            return std::make_unique<Node>(FilterNode{Node::BoxCompare, {}, b.word, op, 0, {}});
          }
        }
      }
      return fail("INCOMING, OUTGOING, PERSONAL or DRAFT");
    }
    if (t.text == "CLASS_NAME") {
      next();
      // The quoted text is kept as written; case is folded only when evaluating.
      if (!isWord("CONTAINS") && !isWord("DOESNOTCONTAIN")) return fail("Contains or DoesNotContain");
      const std::string word = next().text;
      if (peek().type != Tok::Text) return fail("a quoted text");
      const std::string text = next().text;
      return std::make_unique<Node>(FilterNode{Node::ClassTest, {}, word, {}, 0, text});
    }
    return fail("a condition");
  }

  // YYYY/MM/DD [AT hh:mm:ss]
  bool parseDate(double& date) {
    const Token& t = peek();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    // The date must be 8 to 10 characters and scan to exactly three numbers; a trailing character
    // is read into tail, makes sscanf return 4 and fails the date.
    if (t.type != Tok::Date || t.text.size() > 10 ||
        std::sscanf(t.text.c_str(), "%4d/%2d/%2d%c", &y, &mo, &d, &tail) != 3 || t.text.size() < 8) {
      fail("a date YYYY/MM/DD");
      return false;
    }
    next();
    // The time is optional; without AT the hour, minute and second stay 0, the start of the day.
    if (isWord("AT")) {
      next();
      const Token& time = peek();
      if (time.type != Tok::Time || time.text.size() > 8 ||
          std::sscanf(time.text.c_str(), "%2d:%2d:%2d%c", &h, &mi, &s, &tail) != 3) {
        fail("a time hh:mm:ss");
        return false;
      }
      next();
    }
    COleDateTime value;
    // Fields out of range, such as month 13 or day 31 of a 30-day month, are refused as "a valid
    // date".
    if (value.SetDateTime(y, mo, d, h, mi, s) != 0 || value.m_status != COleDateTime::valid) {
      fail("a valid date");
      return false;
    }
    date = value.m_dt;
    return true;
  }

  const std::vector<Token>& m_tokens;
  std::string& m_error;
  size_t m_pos = 0;
};

// Upper case of the ASCII letters only, as class names are compared.
std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Three-valued truth: a comparison with a missing date is unknown.
enum class Truth { False, True, Unknown };

Truth truth(bool value) { return value ? Truth::True : Truth::False; }

// The four orderings and "<>" are tested by name; any other operator compares for equality.
bool compareDates(double value, const std::string& op, double date) {
  if (op == "<") return value < date;
  if (op == "<=") return value <= date;
  if (op == ">") return value > date;
  if (op == ">=") return value >= date;
  if (op == "<>") return value != date;
  return value == date;
}

Truth evaluate(const Node& node, const ItemFacts& item) {
  switch (node.kind) {
    case Node::Or:
    case Node::And: {
      // OR: true wins, AND: false wins; otherwise unknown beats the rest.
      const Truth decisive = node.kind == Node::Or ? Truth::True : Truth::False;
      Truth result = node.kind == Node::Or ? Truth::False : Truth::True;
      // Children are evaluated in order and stop at the first decisive value: an AND of True,
      // Unknown, False gives False, and of True, Unknown gives Unknown.
      for (const auto& child : node.children) {
        const Truth t = evaluate(*child, item);
        if (t == decisive) return decisive;
        if (t == Truth::Unknown) result = Truth::Unknown;
      }
      return result;
    }
    case Node::Not: {
      const Truth t = evaluate(*node.children[0], item);
      // NOT of Unknown stays Unknown, so a NOT around a test on a missing date still does not
      // match.
      return t == Truth::Unknown ? t : truth(t == Truth::False);
    }
    case Node::ItemKind:
      for (const auto& k : kKinds) {
        // The lookup loops end in False only for a word missing from the tables, which the parser
        // never builds.
        if (node.word == k.word) return truth(upperAscii(item.className).find(k.classText) != std::string::npos);
      }
      return Truth::False;
    case Node::Flag:
      for (const auto& f : kFlags) {
        if (node.word == f.word) return truth(item.*f.flag);
      }
      return Truth::False;
    case Node::DateCompare:
      for (const auto& d : kDates) {
        if (node.word == d.word) {
          const std::optional<double> value = d.read(item);
          // A date the item lacks makes the comparison Unknown rather than False.
          return value ? truth(compareDates(*value, node.op, node.date)) : Truth::Unknown;
        }
      }
      return Truth::False;
    case Node::BoxCompare:
      for (const auto& b : kBoxes) {
        // "=" is true for the named box, "<>" for every other.
        if (node.word == b.word) return truth((item.boxType == b.value) == (node.op == "="));
      }
      return Truth::False;
    case Node::ClassTest: {
      // Both sides are upper-cased in ASCII, so Contains "mail" finds GW.MESSAGE.MAIL; an empty
      // text is found in every class name, so Contains "" matches all and DoesNotContain "" none.
      const bool contains = upperAscii(item.className).find(upperAscii(node.text)) != std::string::npos;
      return truth(contains == (node.word == "CONTAINS"));
    }
  }
  return Truth::False;
}

}  // namespace

ItemFilter::ItemFilter() = default;
ItemFilter::~ItemFilter() = default;
ItemFilter::ItemFilter(ItemFilter&&) noexcept = default;
ItemFilter& ItemFilter::operator=(ItemFilter&&) noexcept = default;

bool ItemFilter::Compile(const std::string& filter, std::string& error) {
  // The old tree is dropped first, so a failed compile leaves a filter that matches nothing.
  m_tree.reset();
  error.clear();
  if (filter.size() > kMaxFilterLength) {
    error = "the filter is longer than " + std::to_string(kMaxFilterLength) + " characters";
    return false;
  }
  std::vector<Token> tokens;
  if (!TokenizeExpression(filter, filterSyntax(false), tokens, error)) return false;
  // A list holding only the End token means the text had no tokens.
  if (tokens.size() == 1) {
    error = "the filter is empty";
    return false;
  }
  FilterParser parser(tokens, error);
  m_tree = parser.parse();
  return m_tree != nullptr;
}

// Only True matches; False and Unknown both leave the item out.
bool ItemFilter::Matches(const ItemFacts& item) const { return m_tree && evaluate(*m_tree, item) == Truth::True; }

bool EntryFormula::Compile(const std::string& formula, std::string& error) {
  m_terms.clear();
  error.clear();
  if (formula.size() > kMaxFilterLength) {
    error = "the formula is too long";
    return false;
  }
  std::vector<Token> tokens;
  // Only the form shown below is accepted: no OR, NOT or nesting, and a failure leaves m_terms
  // empty, so Matches is false.
  if (!TokenizeExpression(formula, filterSyntax(true), tokens, error)) return false;
  // ( <field> MATCHES "value" { AND <field> MATCHES "value" } )
  std::vector<Term> terms;
  size_t pos = 0;
  // Records only the first error, with the 1-based position of the token at pos.
  auto expect = [&](bool ok, const char* what) {
    if (!ok && error.empty()) {
      error = std::string("expected ") + what + " at position " + std::to_string(tokens[pos].position + 1);
    }
    return ok;
  };
  if (!expect(tokens[pos].type == Tok::Open, "'('")) return false;
  ++pos;
  for (;;) {
    if (!expect(tokens[pos].type == Tok::Name, "<field name>")) return false;
    Term term;
    term.field = tokens[pos].text;
    // Display Name and the three address names test the entry's own values; other names are
    // matched against its fields.
    if (EqualsNoCase(term.field, "Display Name")) {
      term.target = Target::DisplayName;
    } else if (EqualsNoCase(term.field, "E-Mail Address") || EqualsNoCase(term.field, "Email Address") ||
               EqualsNoCase(term.field, "Internet Address")) {
      term.target = Target::Email;
    }
    ++pos;
    // MATCHES is compared exactly, as the tokenizer gives it.
    if (!expect(tokens[pos].type == Tok::Word && tokens[pos].text == "MATCHES", "MATCHES")) return false;
    ++pos;
    if (!expect(tokens[pos].type == Tok::Text, "a quoted value")) return false;
    term.value = tokens[pos].text;
    ++pos;
    terms.push_back(std::move(term));
    if (tokens[pos].type == Tok::Word && tokens[pos].text == "AND") {
      ++pos;
      continue;
    }
    break;
  }
  if (!expect(tokens[pos].type == Tok::Close, "AND or ')'")) return false;
  ++pos;
  if (!expect(tokens[pos].type == Tok::End, "the end of the formula")) return false;
  m_terms = std::move(terms);
  return true;
}

bool EntryFormula::Matches(const EntryFacts& entry) const {
  // A formula never compiled, or whose last compile failed, matches nothing.
  if (m_terms.empty()) return false;
  for (const Term& term : m_terms) {
    bool match = false;
    switch (term.target) {
      case Target::DisplayName:
        // Terms compare whole values ignoring case, not patterns: "Smith" does not match
        // "Smithers".
        match = EqualsNoCase(entry.displayName, term.value);
        break;
      case Target::Email:
        match = EqualsNoCase(entry.email, term.value);
        break;
      case Target::Field:
        for (const auto& [name, value] : entry.fields) {
          // A field with no value never matches, and when names repeat, any one matching field
          // satisfies the term.
          if (value && EqualsNoCase(name, term.field) && EqualsNoCase(*value, term.value)) match = true;
        }
        break;
    }
    // Every term must match; the first that fails rejects the entry.
    if (!match) return false;
  }
  return true;
}

}  // namespace platform::gw
