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
