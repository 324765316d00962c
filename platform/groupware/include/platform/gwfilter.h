#pragma once
// The client's filter language and address-book formulas (syntax in
// platform/gwapi.h and docs/postoffice.md), parsed into a syntax tree and
// evaluated against each candidate item or entry in code. No part of a
// filter ever becomes SQL, and a filter of any length the parser accepts (up
// to 64 KB and 64 levels of nesting) evaluates: long OR and AND chains are
// no deeper than they are long.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::gw {

// What a filter looks at of an item.
struct ItemFacts {
  std::string className;
  int32_t boxType = 0;
  double created = 0;
  double modified = 0;
  double startDate = 0;  // 0: none
  double endDate = 0;    // 0: none
  bool accepted = false;
  bool completed = false;
  bool opened = false;
  bool isPrivate = false;
};

// What a formula looks at of an address-book entry.
struct EntryFacts {
  std::string displayName;
  std::string email;
  std::vector<std::pair<std::string, std::optional<std::string>>> fields;  // name, value (none: cleared)
};

struct FilterNode;

// A parsed filter. A condition on a missing date is unknown rather than
// false, so that NOT of it is unknown too; an item matches only when the
// whole filter is true.
class ItemFilter {
 public:
  ItemFilter();
  ~ItemFilter();
  ItemFilter(ItemFilter&&) noexcept;
  ItemFilter& operator=(ItemFilter&&) noexcept;

  // False with an error text (position and what was expected) for a
  // malformed filter; the filter then matches nothing.
  bool Compile(const std::string& filter, std::string& error);
  bool Matches(const ItemFacts& item) const;

 private:
  std::unique_ptr<FilterNode> m_tree;
};

// A parsed formula: terms <Field> MATCHES "value" joined by AND, each a
// whole-text comparison without regard to case.
class EntryFormula {
 public:
  // False with an error text for a malformed formula; it then matches nothing.
  bool Compile(const std::string& formula, std::string& error);
  bool Matches(const EntryFacts& entry) const;

 private:
  enum class Target { DisplayName, Email, Field };
  struct Term {
    Target target = Target::Field;
    std::string field;
    std::string value;
  };
  std::vector<Term> m_terms;
};

}  // namespace platform::gw
