/*
 * Checks the registry helpers against the desktop test machine's registry under one fixed
 * HKEY_CURRENT_USER key. The tests cover string and DWORD reads with their placeholder texts, key
 * creation, value removal, subkey listing and recursive deletion, the order of listed values, and
 * the single access-denied message box. Each test writes its values through the same helpers it
 * then reads with, so a write that went wrong shows up as a wrong read. The fixture supplies the
 * machine and the message boxes that ShownBoxes() records.
 */
#include "deskfoundation/registry_helpers.h"

#include <gtest/gtest.h>

#include "test_machine.h"

using platform::HKEY_CURRENT_USER;

namespace {

const std::string kKey = "Software\\Zelvo\\pdaclient\\Kestrovane\\Test";

class RegistryHelpers : public DesktopMachineTest {};

TEST_F(RegistryHelpers, ReadStringDefaultsAndPlaceholders) {
  ASSERT_EQ(RegWriteString(kKey, "Text", "value", HKEY_CURRENT_USER), 0);  // creates the key chain
  ASSERT_EQ(RegWriteDword(kKey, "Number", 7, HKEY_CURRENT_USER), 0);
  // 2 means the key was just created; 1, as the later test shows, means it was already there.
  ASSERT_EQ(RegEnsureKey(kKey + "\\Empty", HKEY_CURRENT_USER), 2);
  struct Case {
    std::string key;
    const char* value;
    int placeholders;
    const char* expected;
  } const cases[] = {
      {kKey, "Text", 1, "value"},
      {kKey, "text", 0, "value"},  // names are case-insensitive
      {kKey, "Number", 1, ""},     // not a string
      {kKey, "Missing", 1, "<Subkey Not Found in Registration Database>"},
      {kKey, "Missing", 0, ""},
      {kKey + "\\Empty", "Any", 1, ""},  // a key without values
      {kKey + "\\Nowhere", "Any", 1, "<Key Not Found in Registration Database>"},
      {kKey + "\\Nowhere", "Any", 0, ""},
  };
  for (const Case& c : cases) {
    // The placeholder flag only chooses between a placeholder text and an empty string when the
    // key or the value is missing. A value of the wrong type, or a key without values, gives an
    // empty string either way.
    EXPECT_EQ(RegReadString(c.key, c.value, c.placeholders, HKEY_CURRENT_USER), c.expected) << c.key << " " << c.value;
  }
  // None of the reads above raises a message box, not even the ones on missing keys.
  EXPECT_TRUE(ShownBoxes().empty());
}

TEST_F(RegistryHelpers, ReadDwordOnlyFromNumbers) {
  RegWriteDword(kKey, "Number", 0x01020304, HKEY_CURRENT_USER);
  RegWriteString(kKey, "Long", "a text longer than four bytes", HKEY_CURRENT_USER);
  RegWriteString(kKey, "Short", "abc", HKEY_CURRENT_USER);  // four bytes with its terminator
  platform::DWORD value = 99;
  EXPECT_EQ(RegReadDword(kKey, "Number", &value, HKEY_CURRENT_USER), 1);
  EXPECT_EQ(value, 0x01020304u);
  value = 99;
  // RegReadDword returns 1 only for a DWORD value. Both strings fail, "Short" too, although it is
  // four bytes long. Every failed read leaves the output at 99.
  EXPECT_EQ(RegReadDword(kKey, "Long", &value, HKEY_CURRENT_USER), 0);
  EXPECT_EQ(RegReadDword(kKey, "Short", &value, HKEY_CURRENT_USER), 0);
  EXPECT_EQ(RegReadDword(kKey, "Missing", &value, HKEY_CURRENT_USER), 0);
  EXPECT_EQ(value, 99u);
}

TEST_F(RegistryHelpers, EnsureExistsRemoveAndDeleteTree) {
  // The first call creates the key and answers 2; the second finds it and answers 1.
  EXPECT_EQ(RegEnsureKey(kKey, HKEY_CURRENT_USER), 2);
  EXPECT_EQ(RegEnsureKey(kKey, HKEY_CURRENT_USER), 1);
  EXPECT_EQ(RegKeyExists(kKey, HKEY_CURRENT_USER), 1);
  RegWriteString(kKey, "Gone", "x", HKEY_CURRENT_USER);
  EXPECT_EQ(RegRemoveValue(kKey, "Gone", HKEY_CURRENT_USER), 1);
  EXPECT_EQ(RegRemoveValue(kKey, "Gone", HKEY_CURRENT_USER), 0);

  RegWriteString(kKey + "\\B\\B1", "v", "1", HKEY_CURRENT_USER);
  RegWriteString(kKey + "\\A\\A1\\A2", "v", "1", HKEY_CURRENT_USER);
  StringList subkeys;
  // The count covers direct subkeys only: A1, A2 and B1 are not listed.
  EXPECT_EQ(RegListSubkeys(&subkeys, kKey, HKEY_CURRENT_USER, 1), 2);
  EXPECT_EQ(subkeys, (StringList{"B", "A"}));  // creation order
  EXPECT_EQ(RegDeleteKeyWithSubkeys(kKey, HKEY_CURRENT_USER), 0);
  EXPECT_EQ(RegKeyExists(kKey, HKEY_CURRENT_USER), 0);
  // On a missing key the list is emptied and 0 is returned.
  EXPECT_EQ(RegListSubkeys(&subkeys, kKey, HKEY_CURRENT_USER, 0), 0);
  EXPECT_TRUE(subkeys.empty());
  // Deleting a key that no longer exists reports a nonzero error.
  EXPECT_NE(RegDeleteKeyWithSubkeys(kKey, HKEY_CURRENT_USER), 0);

  // A denied key below keeps the whole tree, its earlier siblings included.
  RegWriteString(kKey + "\\A\\A1", "v", "1", HKEY_CURRENT_USER);
  RegWriteString(kKey + "\\B\\B1", "v", "1", HKEY_CURRENT_USER);
  ASSERT_EQ(platform::SetRegistryAccessDenied(platform::Machine::Desktop, HKEY_CURRENT_USER, kKey + "\\B\\B1", true),
            0);
  // The denial on B1 comes back as the call's result, and A, created before B, is not removed
  // either.
  EXPECT_EQ(RegDeleteKeyWithSubkeys(kKey, HKEY_CURRENT_USER), static_cast<platform::LONG>(platform::ERROR_ACCESS_DENIED));
  EXPECT_EQ(RegReadString(kKey + "\\A\\A1", "v", 0, HKEY_CURRENT_USER), "1");
  ASSERT_EQ(platform::SetRegistryAccessDenied(platform::Machine::Desktop, HKEY_CURRENT_USER, kKey + "\\B\\B1", false),
            0);
  EXPECT_EQ(RegDeleteKeyWithSubkeys(kKey, HKEY_CURRENT_USER), 0);

  // An empty path never empties the root.
  RegWriteString(kKey, "Kept", "1", HKEY_CURRENT_USER);
  // An empty path names the root itself; the call fails and kKey keeps its values.
  EXPECT_NE(RegDeleteKeyWithSubkeys("", HKEY_CURRENT_USER), 0);
  EXPECT_EQ(RegReadString(kKey, "Kept", 0, HKEY_CURRENT_USER), "1");
}

// Gathers the names in list order, so a whole ordering can be compared in one check.
std::vector<std::string> Names(const RegistryValueList& list) {
  std::vector<std::string> names;
  for (const auto& e : list) names.push_back(e->name);
  return names;
}

TEST_F(RegistryHelpers, ListValuesDefaultFirstThenByName) {
  RegWriteString(kKey, "b", "second", HKEY_CURRENT_USER);
  RegWriteDword(kKey, "a", 42, HKEY_CURRENT_USER);
  RegWriteString(kKey, "", "the default", HKEY_CURRENT_USER);
  RegWriteString(kKey, "C", "third", HKEY_CURRENT_USER);
  RegistryValueList list;
  ASSERT_EQ(RegListValues(&list, kKey, HKEY_CURRENT_USER, 1), 1);
  // The default value, written third, is listed first as "(Default)". The others follow by name
  // without regard to case, so C comes after b.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"(Default)", "a", "b", "C"}));
  const auto& first = *list.front();
  EXPECT_EQ(first.isDefault, 1);
  EXPECT_EQ(first.DataText(), "the default");
  // index keeps the order in which the values were written: b is 0, a is 1, the default 2.
  EXPECT_EQ(first.index, 2);
  const auto& a = **std::next(list.begin());
  EXPECT_EQ(a.type, platform::REG_DWORD);
  EXPECT_EQ(a.DataDword(), 42u);

  // Without a default value, a placeholder stands first.
  RegRemoveValue(kKey, "", HKEY_CURRENT_USER);
  ASSERT_EQ(RegListValues(&list, kKey, HKEY_CURRENT_USER, 0), 1);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"(Default)", "a", "b", "C"}));
  EXPECT_EQ(list.front()->type, platform::REG_NONE);
  EXPECT_EQ(list.front()->DataText(), "(value not set)");
  // 16 is the length of "(value not set)", 15 characters, plus its terminator.
  EXPECT_EQ(list.front()->size, 16u);

  // Only the default value, and an empty key.
  RegWriteString(kKey + "\\Only", "", "x", HKEY_CURRENT_USER);
  ASSERT_EQ(RegListValues(&list, kKey + "\\Only", HKEY_CURRENT_USER, 0), 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front()->DataText(), "x");
  RegEnsureKey(kKey + "\\None", HKEY_CURRENT_USER);
  ASSERT_EQ(RegListValues(&list, kKey + "\\None", HKEY_CURRENT_USER, 0), 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front()->DataText(), "(value not set)");
  // Only a key that does not exist gives 0; the existing empty key above still yields the default
  // entry.
  EXPECT_EQ(RegListValues(&list, kKey + "\\Nowhere", HKEY_CURRENT_USER, 0), 0);
}

TEST_F(RegistryHelpers, AccessDeniedShowsTheTextOncePerCall) {
  RegWriteString(kKey, "Text", "value", HKEY_CURRENT_USER);
  ASSERT_EQ(platform::SetRegistryAccessDenied(platform::Machine::Desktop, HKEY_CURRENT_USER, kKey, true), 0);
  // With placeholders on, the denied key reads like a missing one, yet one box with style 0x30
  // tells the real reason.
  EXPECT_EQ(RegReadString(kKey, "Text", 1, HKEY_CURRENT_USER), "<Key Not Found in Registration Database>");
  ASSERT_EQ(ShownBoxes().size(), 1u);
  EXPECT_EQ(ShownBoxes()[0].text, "ERROR: Unable to open key due to insufficient user access rights.");
  EXPECT_EQ(ShownBoxes()[0].style, 0x30u);
  ShownBoxes().clear();
  // Writing fails without creating anything; the NT-family desktop does not
  // add the create text.
  EXPECT_NE(RegWriteString(kKey, "Text", "new", HKEY_CURRENT_USER), 0);
  // The failed write shows one box too, and the read after access returns finds the old value
  // unchanged.
  EXPECT_EQ(ShownBoxes().size(), 1u);
  platform::SetRegistryAccessDenied(platform::Machine::Desktop, HKEY_CURRENT_USER, kKey, false);
  EXPECT_EQ(RegReadString(kKey, "Text", 1, HKEY_CURRENT_USER), "value");
}

}  // namespace
