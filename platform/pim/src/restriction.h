#pragma once
// Restrictions on contacts (grammar in platform/pim_contacts.h), parsed into
// a syntax tree and turned into an SQL condition over the contact table's
// fixed columns, every text bound as a parameter.
//
//   expression := term { OR term }
//   term       := factor { AND factor }
//   factor     := NOT factor | "(" expression ")" | "[" property "]" op text
//   op         := "=" | "<>" | "<" | ">" | "<=" | ">="
//   text       := '"' { any character but '"' | '""' } '"'

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pim_contacts.h"

namespace platform::pim {

struct RestrictionNode {
  enum class Kind { Or, And, Not, Compare };
  Kind kind = Kind::Compare;
  std::vector<std::unique_ptr<RestrictionNode>> children;  // Or, And (two or more), Not (one)
  ContactProperty property = ContactProperty::LastName;    // Compare
  std::string op;                                          // Compare: one of the operators
  std::string value;                                       // Compare: the text, UTF-8
};

// Longest restriction text and deepest nesting that are parsed.
constexpr size_t kMaxRestrictionLength = 64 * 1024;
constexpr int kMaxRestrictionDepth = 64;

// False with an error text (what was expected, at which character) for a
// malformed restriction.
bool ParseRestriction(std::u16string_view text, std::unique_ptr<RestrictionNode>& tree, std::string& error);

// The condition over the columns named by ContactPropertyName, with one '?'
// per text; the texts are appended to `values` in the order of the '?'.
void EmitRestriction(const RestrictionNode& tree, std::string& sql, std::vector<std::string>& values);

}  // namespace platform::pim
