// The rules of the address-book decisions, without records or machines: what
// a pair becomes under each setting, and the value a record list row gives
// its field on both sides.

#include <gtest/gtest.h>

#include "syncengine/contact_rules.h"

namespace {

TEST(ContactRulesTest, APairIsDecidedByWhatChangedAndTheConflictRule) {
  struct Case {
    const char* what;
    bool groupwareChanged, deviceChanged, differ, ignore;
    int32_t type, syncType;
    PairOutcome outcome;
  } const cases[] = {
      {"nothing changed", false, false, true, false, CONFLICT_ADD_ALL, 0, PairOutcome::InStep},
      {"only the entry changed", true, false, true, false, CONFLICT_PDA_WINS, 0, PairOutcome::GroupwareToDevice},
      {"the contact changed, fields equal", true, true, false, false, CONFLICT_ADD_ALL, 0, PairOutcome::InStep},
      {"add all", false, true, true, false, CONFLICT_ADD_ALL, 0, PairOutcome::KeepBoth},
      {"ignore all", true, true, true, false, CONFLICT_IGNORE_ALL, 0, PairOutcome::Nothing},
      {"prompt", false, true, true, false, CONFLICT_PROMPT, 0, PairOutcome::Ask},
      {"handheld wins", true, true, true, false, CONFLICT_PDA_WINS, 0, PairOutcome::DeviceToGroupware},
      {"pdaclient wins", false, true, true, false, CONFLICT_GW_WINS, 0, PairOutcome::GroupwareToDevice},
      {"pdaclient wins, writing only pdaclient", true, true, true, false, CONFLICT_GW_WINS, 2, PairOutcome::Nothing},
      {"a book without link fields, ignored", true, true, true, true, CONFLICT_PDA_WINS, 0, PairOutcome::Nothing},
      {"an unknown conflict type asks", true, true, true, false, 9, 0, PairOutcome::Ask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PairFacts facts;
    facts.m_bGroupwareChanged = c.groupwareChanged;
    facts.m_bDeviceChanged = c.deviceChanged;
    facts.m_bFieldsDiffer = c.differ;
    facts.m_bIgnoreConflicts = c.ignore;
    facts.m_nConflictType = c.type;
    facts.m_nSyncType = c.syncType;
    EXPECT_EQ(DecideOutcome(facts), c.outcome);
  }
}

TEST(ContactRulesTest, ARowGivesItsFieldOneValueOnBothSides) {
  struct Case {
    const char* groupware;
    const char* device;
    int32_t chosen;
    int choice;
    const char* value;
  } const cases[] = {
      {"Smith", "Jones", COLUMN_GROUPWARE, CHOICE_COPY, "Smith"},
      {"Smith", "Jones", COLUMN_DEVICE, CHOICE_COPY, "Jones"},
      {"Smith", "Jones", COLUMN_GROUPWARE, CHOICE_COMBINE, "Smith Jones"},
      {"Smith", "Jones", COLUMN_DEVICE, CHOICE_COMBINE, "Jones Smith"},
      {"", "Jones", COLUMN_GROUPWARE, CHOICE_COMBINE, "Jones"},  // no leading space
      {"Smith", "", COLUMN_GROUPWARE, CHOICE_COMBINE, "Smith"},
      {"Smith", "Jones", COLUMN_DEVICE, CHOICE_CLEAR, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.groupware) + "/" + c.device);
    ConflictField field;
    field.m_strGroupware = c.groupware;
    field.m_strDevice = c.device;
    field.m_nChosen = c.chosen;
    EXPECT_EQ(ResolvedValue(field, c.choice), c.value);
  }
}

}  // namespace
