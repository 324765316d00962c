#include "syncengine/contact_rules.h"

const ConflictRule& ConflictRuleOf(int32_t type) {
  for (const ConflictRule& rule : kConflictRules) {
    if (rule.m_nType == type) return rule;
  }
  return ConflictRuleOf(CONFLICT_PROMPT);
}

PairOutcome DecideOutcome(const PairFacts& facts) {
  if (!facts.m_bGroupwareChanged && !facts.m_bDeviceChanged) return PairOutcome::InStep;
  if (!facts.m_bDeviceChanged) return PairOutcome::GroupwareToDevice;
  if (!facts.m_bFieldsDiffer) return PairOutcome::InStep;
  if (facts.m_bIgnoreConflicts) return PairOutcome::Nothing;
  const PairOutcome outcome = ConflictRuleOf(facts.m_nConflictType).m_outcome;
  // A run that writes only to pdaclient never writes the handheld.
  if (facts.m_nSyncType == kSyncToDesktop && outcome == PairOutcome::GroupwareToDevice) return PairOutcome::Nothing;
  return outcome;
}

std::string ResolvedValue(const ConflictField& field, int choice) {
  const bool groupwareChosen = field.m_nChosen == COLUMN_GROUPWARE;
  const std::string& chosen = groupwareChosen ? field.m_strGroupware : field.m_strDevice;
  const std::string& other = groupwareChosen ? field.m_strDevice : field.m_strGroupware;
  switch (choice) {
    case CHOICE_COMBINE:
      if (chosen.empty()) return other;
      return other.empty() ? chosen : chosen + " " + other;
    case CHOICE_CLEAR: return std::string();
    default: return chosen;
  }
}

const char* PersonFieldName(PersonField field) {
  switch (field) {
    case PersonField::EmailAddress: return "e-mail address";
    case PersonField::MobilePhone: return "mobile phone number";
  }
  return "";
}

namespace {

// "its e-mail address", "its e-mail address and mobile phone number".
std::string FieldList(const PersonFacts& facts, bool agreeing) {
  std::string list;
  for (const PersonField field : kPersonFields) {
    const PersonFacts::Field& fact = facts.Of(field);
    if (!fact.m_bHeldByBoth || fact.m_bAgrees != agreeing) continue;
    list += list.empty() ? "its " : " and ";
    list += PersonFieldName(field);
  }
  return list;
}

size_t Count(const PersonFacts& facts, bool agreeing) {
  size_t count = 0;
  for (const PersonFacts::Field& fact : facts.m_fields) count += fact.m_bHeldByBoth && fact.m_bAgrees == agreeing;
  return count;
}

}  // namespace

PersonVerdict DecidePerson(const PersonFacts& facts) {
  if (facts.m_bSameNames) return {true, "the names agree"};
  const size_t agreeing = Count(facts, true);
  if (agreeing > 0) return {true, "renamed, " + FieldList(facts, true) + (agreeing == 1 ? " agrees" : " agree")};
  const std::string other = "this handheld's contact of that ID is another person: its names differ";
  const size_t differing = Count(facts, false);
  if (differing == 0) return {false, other + " and no e-mail address or mobile phone number is held by both"};
  return {false, other + ", and so " + (differing == 1 ? "does " : "do ") + FieldList(facts, false)};
}
