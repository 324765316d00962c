// The item classes and the custom-note kinds they select.
#include <gtest/gtest.h>

#include "groupware/message_classes.h"

// Only the contact class is checked against its whole literal; the others are checked against
// their suffix constants, so a wrong suffix constant would not be caught there.
TEST(MessageClasses, NoteClassesAreThePrefixJoinedWithTheirSuffix) {
  EXPECT_EQ(NOTE_CLASS_CONTACT, "GW.MESSAGE.NOTE.ZELVO.CONTACT");
  EXPECT_EQ(NOTE_CLASS_COMPANY, "GW.MESSAGE.NOTE." + NOTE_SUFFIX_COMPANY);
  EXPECT_EQ(NOTE_CLASS_GROUP, "GW.MESSAGE.NOTE." + NOTE_SUFFIX_GROUP);
  EXPECT_EQ(NOTE_CLASS_REMINDER, "GW.MESSAGE.NOTE." + NOTE_SUFFIX_REMINDER);
  EXPECT_EQ(NOTE_CLASS_PROJECT, "GW.MESSAGE.NOTE." + NOTE_SUFFIX_PROJECT);
  EXPECT_EQ(NOTE_CLASS_TASK, "GW.MESSAGE.NOTE." + NOTE_SUFFIX_TASK);
}

TEST(MessageClasses, CustomNoteKindBySuffix) {
  struct Case {
    std::string className;
    int kind;
  };
  // The note classes map to kinds 100 to 102 and 120 to 121, while the base note class and a class
  // outside notes give 0.
  const Case cases[] = {
      {NOTE_CLASS_CONTACT, 100}, {NOTE_CLASS_COMPANY, 101}, {NOTE_CLASS_GROUP, 102},
      {NOTE_CLASS_PROJECT, 120}, {NOTE_CLASS_TASK, 121},
      // The reminder suffix is not searched for.
      {NOTE_CLASS_REMINDER, 0},  {"GW.MESSAGE.NOTE", 0}, {"GW.MESSAGE.TASK", 0},
  };
  // The class name is streamed into each check so a failing case reports which class gave the
  // wrong kind.
  for (const Case& c : cases) EXPECT_EQ(CustomNoteKindOfClass(c.className), c.kind) << c.className;
}
