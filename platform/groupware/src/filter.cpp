// The filter language and the address-book formulas: a tokenizer, a
// recursive-descent parser building a syntax tree, and the emitter that turns
// the tree into a condition over fixed columns with bound values.

#include "platform/gwfilter.h"

#include <cctype>
#include <cstdio>

#include "platform/datetime.h"
#include "platform/text.h"

namespace platform::gw {
namespace {

constexpr size_t kMaxFilterLength = 64 * 1024;
constexpr int kMaxDepth = 64;
constexpr size_t kMaxFieldName = 128;

enum class Tok { End, Word, Text, Date, Time, Op, Open, Close, Lt, Gt };

struct Token {
  Tok type = Tok::End;
  std::string text;   // word (upper-cased), text value, operator, date or time
  size_t position = 0;
};

// Splits the text into tokens; false with an error for a character or a
// quoted text that cannot be read.
bool Tokenize(const std::string& input, bool formula, std::vector<Token>& tokens, std::string& error) {
  size_t i = 0;
  auto fail = [&](const std::string& what) {
    error = what + " at position " + std::to_string(i + 1);
    return false;
  };
  while (i < input.size()) {
    const unsigned char c = static_cast<unsigned char>(input[i]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    Token token;
    token.position = i;
    if (c == '(' || c == ')') {
      token.type = c == '(' ? Tok::Open : Tok::Close;
      ++i;
    } else if (c == '"') {
      token.type = Tok::Text;
      ++i;
      bool closed = false;
      while (i < input.size()) {
        const char d = input[i];
        if (d == '\\') {
          if (i + 1 >= input.size() || (input[i + 1] != '"' && input[i + 1] != '\\')) {
            return fail("an escape other than \\\" or \\\\");
          }
          token.text += input[i + 1];
          i += 2;
        } else if (d == '"') {
          ++i;
          closed = true;
          break;
        } else {
          token.text += d;
          ++i;
        }
      }
      if (!closed) return fail("a quoted text without its closing quote");
    } else if (formula && c == '<') {
      // <field name>: everything up to '>'.
      token.type = Tok::Lt;
      ++i;
      const size_t end = input.find('>', i);
      if (end == std::string::npos) return fail("a field name without its closing '>'");
      token.text = input.substr(i, end - i);
      if (token.text.empty() || token.text.size() > kMaxFieldName ||
          token.text.find_first_of("<\"") != std::string::npos) {
        return fail("a malformed field name");
      }
      i = end + 1;
    } else if (!formula && (c == '<' || c == '>' || c == '=')) {
      token.type = Tok::Op;
      token.text = static_cast<char>(c);
      ++i;
      if (i < input.size() && (input[i] == '=' || (c == '<' && input[i] == '>'))) token.text += input[i++];
      if (token.text == "==" || token.text == "=>" || token.text == "=<") return fail("an unknown operator");
    } else if (std::isdigit(c)) {
      size_t j = i;
      while (j < input.size() && (std::isdigit(static_cast<unsigned char>(input[j])) || input[j] == '/' ||
                                  input[j] == ':')) {
        ++j;
      }
      token.text = input.substr(i, j - i);
      token.type = token.text.find(':') != std::string::npos ? Tok::Time : Tok::Date;
      i = j;
    } else if (std::isalpha(c) || c == '_') {
      size_t j = i;
      while (j < input.size() && (std::isalnum(static_cast<unsigned char>(input[j])) || input[j] == '_')) ++j;
      token.type = Tok::Word;
      token.text = ToUpperText(input.substr(i, j - i));
      i = j;
    } else {
      return fail("an unexpected character");
    }
    tokens.push_back(std::move(token));
  }
  Token end;
  end.position = input.size();
  tokens.push_back(end);
  return true;
}

// The syntax tree of a filter.
struct Node {
  enum Kind { Or, And, Not, ItemKind, Flag, DateCompare, BoxCompare, ClassTest } kind;
  std::vector<std::unique_ptr<Node>> children;
  std::string word;   // kind word, flag, date field, box, or Contains/DoesNotContain
  std::string op;     // comparison operator
  double date = 0;
  std::string text;   // CLASS_NAME text
};

struct KindWord {
  const char* word;
  const char* classText;
};
constexpr KindWord kKinds[] = {
    {"MAIL", "GW.MESSAGE.MAIL"},       {"APPOINTMENT", "GW.MESSAGE.APPOINTMENT"},
    {"TASK", "GW.MESSAGE.TASK"},       {"NOTE", "GW.MESSAGE.NOTE"},
    {"PHONE_MESSAGE", "GW.MESSAGE.PHONE"}, {"DOCREFERENCE", "GW.MESSAGE.DOCUMENTREFERENCE"},
};
struct ColumnWord {
  const char* word;
  const char* column;
};
constexpr ColumnWord kFlags[] = {
    {"ACCEPTED", "i.accepted"}, {"COMPLETED", "i.completed"}, {"READ", "i.opened"}, {"PRIVATE", "i.private"}};
// A missing date (0) never compares true.
constexpr ColumnWord kDates[] = {
    {"MODIFY_DATE", "i.modified"},
    {"CREATE_DATE", "i.created"},
    {"START_DATE", "(CASE WHEN i.start_date <> 0 THEN i.start_date ELSE i.created END)"},
    {"DUEEND_DATE", "NULLIF(i.end_date, 0)"},
};
struct BoxWord {
  const char* word;
  int value;
};
constexpr BoxWord kBoxes[] = {{"INCOMING", 1}, {"OUTGOING", 2}, {"PERSONAL", 3}, {"DRAFT", 4}};

class FilterParser {
 public:
  FilterParser(const std::vector<Token>& tokens, std::string& error) : m_tokens(tokens), m_error(error) {}

  std::unique_ptr<Node> parse() {
    auto node = parseOr(0);
    if (node && peek().type != Tok::End) return fail("AND, OR or the end");
    return node;
  }

 private:
  const Token& peek() const { return m_tokens[m_pos]; }
  const Token& next() { return m_tokens[m_pos++]; }
  bool isWord(const char* word) const { return peek().type == Tok::Word && peek().text == word; }
  std::unique_ptr<Node> fail(const std::string& expected) {
    if (m_error.empty()) {
      const Token& t = peek();
      m_error = "expected " + expected + " at position " + std::to_string(t.position + 1) +
                (t.type == Tok::End ? " (end of filter)" : " (found \"" + t.text + "\")");
    }
    return nullptr;
  }

  std::unique_ptr<Node> parseOr(int depth) {
    if (depth > kMaxDepth) return fail("less nesting");
    auto left = parseAnd(depth);
    if (!left) return nullptr;
    if (!isWord("OR")) return left;
    auto node = std::make_unique<Node>(Node{Node::Or, {}, {}, {}, 0, {}});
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
    auto node = std::make_unique<Node>(Node{Node::And, {}, {}, {}, 0, {}});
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
    if (t.text == "NOT") {
      next();
      auto inner = parseFactor(depth + 1);
      if (!inner) return nullptr;
      auto node = std::make_unique<Node>(Node{Node::Not, {}, {}, {}, 0, {}});
      node->children.push_back(std::move(inner));
      return node;
    }
    for (const auto& k : kKinds) {
      if (t.text == k.word) {
        next();
        return std::make_unique<Node>(Node{Node::ItemKind, {}, k.word, {}, 0, {}});
      }
    }
    for (const auto& f : kFlags) {
      if (t.text == f.word) {
        next();
        return std::make_unique<Node>(Node{Node::Flag, {}, f.word, {}, 0, {}});
      }
    }
    for (const auto& d : kDates) {
      if (t.text == d.word) {
        next();
        if (peek().type != Tok::Op) return fail("a comparison operator");
        const std::string op = next().text;
        double date = 0;
        if (!parseDate(date)) return nullptr;
        return std::make_unique<Node>(Node{Node::DateCompare, {}, d.word, op, date, {}});
      }
    }
    if (t.text == "BOX_TYPE") {
      next();
      if (peek().type != Tok::Op || (peek().text != "=" && peek().text != "<>")) return fail("'=' or '<>'");
      const std::string op = next().text;
      if (peek().type == Tok::Word) {
        for (const auto& b : kBoxes) {
          if (peek().text == b.word) {
            next();
            return std::make_unique<Node>(Node{Node::BoxCompare, {}, b.word, op, 0, {}});
          }
        }
      }
      return fail("INCOMING, OUTGOING, PERSONAL or DRAFT");
    }
    if (t.text == "CLASS_NAME") {
      next();
      if (!isWord("CONTAINS") && !isWord("DOESNOTCONTAIN")) return fail("Contains or DoesNotContain");
      const std::string word = next().text;
      if (peek().type != Tok::Text) return fail("a quoted text");
      const std::string text = next().text;
      return std::make_unique<Node>(Node{Node::ClassTest, {}, word, {}, 0, text});
    }
    return fail("a condition");
  }

  // YYYY/MM/DD [AT hh:mm:ss]
  bool parseDate(double& date) {
    const Token& t = peek();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    if (t.type != Tok::Date || t.text.size() > 10 ||
        std::sscanf(t.text.c_str(), "%4d/%2d/%2d%c", &y, &mo, &d, &tail) != 3 || t.text.size() < 8) {
      fail("a date YYYY/MM/DD");
      return false;
    }
    next();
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

void Emit(const Node& node, SqlCondition& out) {
  switch (node.kind) {
    case Node::Or:
    case Node::And: {
      out.sql += "(";
      for (size_t i = 0; i < node.children.size(); ++i) {
        if (i > 0) out.sql += node.kind == Node::Or ? " OR " : " AND ";
        Emit(*node.children[i], out);
      }
      out.sql += ")";
      break;
    }
    case Node::Not:
      out.sql += "(NOT ";
      Emit(*node.children[0], out);
      out.sql += ")";
      break;
    case Node::ItemKind:
      for (const auto& k : kKinds) {
        if (node.word == k.word) {
          out.sql += "(instr(upper(i.class_name), ?) > 0)";
          out.parameters.emplace_back(std::string(k.classText));
        }
      }
      break;
    case Node::Flag:
      for (const auto& f : kFlags) {
        if (node.word == f.word) out.sql += std::string("(") + f.column + " <> 0)";
      }
      break;
    case Node::DateCompare:
      for (const auto& d : kDates) {
        if (node.word == d.word) {
          // The operator comes from the tokenizer's fixed set.
          out.sql += std::string("(") + d.column + " " + (node.op == "=" ? "=" : node.op) + " ?)";
          out.parameters.emplace_back(node.date);
        }
      }
      break;
    case Node::BoxCompare:
      for (const auto& b : kBoxes) {
        if (node.word == b.word) {
          out.sql += node.op == "=" ? "(i.box_type = ?)" : "(i.box_type <> ?)";
          out.parameters.emplace_back(int64_t{b.value});
        }
      }
      break;
    case Node::ClassTest:
      out.sql += node.word == "CONTAINS" ? "(instr(upper(i.class_name), upper(?)) > 0)"
                                         : "(instr(upper(i.class_name), upper(?)) = 0)";
      out.parameters.emplace_back(node.text);
      break;
  }
}

}  // namespace

bool CompileItemFilter(const std::string& filter, SqlCondition& condition, std::string& error) {
  condition = {};
  error.clear();
  if (filter.size() > kMaxFilterLength) {
    error = "the filter is longer than " + std::to_string(kMaxFilterLength) + " characters";
    return false;
  }
  std::vector<Token> tokens;
  if (!Tokenize(filter, false, tokens, error)) return false;
  if (tokens.size() == 1) {
    error = "the filter is empty";
    return false;
  }
  FilterParser parser(tokens, error);
  auto tree = parser.parse();
  if (!tree) return false;
  Emit(*tree, condition);
  return true;
}

bool CompileEntryFormula(const std::string& formula, SqlCondition& condition, std::string& error) {
  condition = {};
  error.clear();
  if (formula.size() > kMaxFilterLength) {
    error = "the formula is too long";
    return false;
  }
  std::vector<Token> tokens;
  if (!Tokenize(formula, true, tokens, error)) return false;
  // ( <field> MATCHES "value" { AND <field> MATCHES "value" } )
  struct Term {
    std::string field, value;
  };
  std::vector<Term> terms;
  size_t pos = 0;
  auto expect = [&](bool ok, const char* what) {
    if (!ok && error.empty()) {
      error = std::string("expected ") + what + " at position " + std::to_string(tokens[pos].position + 1);
    }
    return ok;
  };
  if (!expect(tokens[pos].type == Tok::Open, "'('")) return false;
  ++pos;
  for (;;) {
    if (!expect(tokens[pos].type == Tok::Lt, "<field name>")) return false;
    Term term{tokens[pos].text, {}};
    ++pos;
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

  condition.sql = "(";
  for (size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) condition.sql += " AND ";
    const std::string& field = terms[i].field;
    if (EqualsNoCase(field, "Display Name")) {
      condition.sql += "(e.display_name = ? COLLATE KVNOCASE)";
    } else if (EqualsNoCase(field, "E-Mail Address") || EqualsNoCase(field, "Email Address") ||
               EqualsNoCase(field, "Internet Address")) {
      condition.sql += "(e.email = ? COLLATE KVNOCASE)";
    } else {
      condition.sql +=
          "EXISTS (SELECT 1 FROM fields f WHERE f.entry_id = e.id AND f.name = ? COLLATE KVNOCASE "
          "AND f.value = ? COLLATE KVNOCASE)";
      condition.parameters.emplace_back(field);
    }
    condition.parameters.emplace_back(terms[i].value);
  }
  condition.sql += ")";
  return true;
}

}  // namespace platform::gw
