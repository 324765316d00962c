#pragma once
// The client's filter language and address-book formulas (syntax in
// platform/gwapi.h), parsed into a syntax tree and turned into an SQL
// condition over fixed column names with every value bound as a parameter:
// outside text never becomes SQL.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform::gw {

// A parsed filter or formula: the condition text (only fixed column names,
// operators and '?') and the values bound to its '?' in order.
struct SqlCondition {
  std::string sql;
  std::vector<std::variant<int64_t, double, std::string>> parameters;
};

// A filter over the items table (alias "i"). False with an error text
// (position and what was expected) for a malformed filter.
bool CompileItemFilter(const std::string& filter, SqlCondition& condition, std::string& error);

// An address-book formula over the entries table (alias "e"). False with an
// error text for a malformed formula.
bool CompileEntryFormula(const std::string& formula, SqlCondition& condition, std::string& error);

}  // namespace platform::gw
