/*
 * Exercises the handheld registry helpers: strings and numbers, placeholder texts for missing keys
 * and values, the messages shown when access is denied, deleting trees and values, and the suspend
 * timeout read from the power settings. Message boxes land in the fixture's record, so tests check
 * both the results and what was shown.
 */
#include "pdafoundation/registry_functions.h"

#include <gtest/gtest.h>

#include "handheld_machine.h"

using platform::DWORD;
using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;

namespace {

class RegistryFunctions : public HandheldMachineTest {};

// Most tests write under this key of the current-user root.
const std::u16string kEnv = u"Software\\Varnholt\\pdaclient\\Environment";

TEST_F(RegistryFunctions, WritesAndReadsStringsAndNumbers) {
  EXPECT_EQ(PdaRegWriteString(kEnv, u"US", u"DE"), 0);
  EXPECT_EQ(PdaRegWriteDword(kEnv, u"Count", 42, HKEY_CURRENT_USER, platform::REG_DWORD, 1), 0);
  // Value names match without regard to case: "US" was written and "us" is read.
  EXPECT_EQ(PdaRegReadString(kEnv, u"us"), u"DE");
  DWORD value = 0;
  EXPECT_TRUE(PdaRegReadDword(kEnv, u"Count", value));
  EXPECT_EQ(value, 42u);
  // A number is no text, and a text no number.
  EXPECT_EQ(PdaRegReadString(kEnv, u"Count", 1), u"");
  EXPECT_FALSE(PdaRegReadDword(kEnv, u"US", value));
  // The machine root is another root.
  EXPECT_EQ(PdaRegReadString(kEnv, u"US", 0, HKEY_LOCAL_MACHINE), u"");
  EXPECT_TRUE(m_shown.empty());
}

TEST_F(RegistryFunctions, ReadsExpandableAndMultiStringsAsStored) {
  EXPECT_EQ(PdaRegWriteString(kEnv, u"Path", u"%TEMP%\\x", HKEY_CURRENT_USER, platform::REG_EXPAND_SZ), 0);
  EXPECT_EQ(PdaRegReadString(kEnv, u"Path"), u"%TEMP%\\x");
  const std::u16string multi(u"first\0second\0\0", 14);
  EXPECT_EQ(platform::RegSetString(HKEY_CURRENT_USER, kEnv, u"Multi", multi, platform::REG_MULTI_SZ), 0);
  // Of a multi-string, only the first piece up to its first zero is returned.
  EXPECT_EQ(PdaRegReadString(kEnv, u"Multi"), u"first");
  EXPECT_EQ(platform::RegSetDword(HKEY_CURRENT_USER, kEnv, u"Big", 0x01020304, platform::REG_DWORD_BIG_ENDIAN), 0);
  DWORD value = 0;
  // A big-endian number is accepted as a number; its value is not checked here.
  EXPECT_TRUE(PdaRegReadDword(kEnv, u"Big", value));
}

TEST_F(RegistryFunctions, MissingKeysAndValuesGivePlaceholdersOnlyWhenAsked) {
  // With the third argument 1, a missing key or value gives a placeholder text; with 0 it gives
  // empty text.
  EXPECT_EQ(PdaRegReadString(u"Software\\Nothing", u"x", 1), u"<Key Not Found in Registration Database>");
  EXPECT_EQ(PdaRegReadString(u"Software\\Nothing", u"x", 0), u"");
  PdaRegWriteString(kEnv, u"US", u"DE");
  EXPECT_EQ(PdaRegReadString(kEnv, u"Other", 1), u"<Subkey Not Found in Registration Database>");
  EXPECT_EQ(PdaRegReadString(kEnv, u"Other", 0), u"");
  // PdaRegEnsureKey returns 2 when it created the key and 1 when the key already existed.
  EXPECT_EQ(PdaRegEnsureKey(u"Software\\Empty"), 2);
  EXPECT_EQ(PdaRegEnsureKey(u"Software\\Empty"), 1);
  EXPECT_EQ(PdaRegReadString(u"Software\\Empty", u"x", 1), u"");  // a key without values
}

TEST_F(RegistryFunctions, AccessDeniedShowsItsMessagesAndFailsTheWrite) {
  ASSERT_EQ(platform::SetRegistryAccessDenied(platform::Machine::Handheld, HKEY_CURRENT_USER, u"Software\\Locked", true),
            0);
  platform::HKEY key = nullptr;
  EXPECT_EQ(PdaRegOpenKey(u"Software\\Locked", &key), 0);
  EXPECT_TRUE(m_shown.empty());  // a key that does not exist fails silently
  // Creating the denied key fails with 0 and shows one information box with a fixed caption.
  ASSERT_EQ(PdaRegCreateKey(u"Software\\Locked", &key), 0);
  ASSERT_EQ(m_shown.size(), 1u);
  EXPECT_EQ(m_shown[0].text, "ERROR: Unable to create key due to insufficient user access rights.");
  EXPECT_EQ(m_shown[0].caption, "Zelvo");
  EXPECT_EQ(m_shown[0].flags & 0xF0, platform::MB_ICONINFORMATION);
  m_shown.clear();
  // A write to the denied key shows the same creation message and returns ERROR_ACCESS_DENIED.
  EXPECT_EQ(PdaRegWriteString(u"Software\\Locked", u"v", u"x"), static_cast<platform::LONG>(platform::ERROR_ACCESS_DENIED));
  ASSERT_EQ(m_shown.size(), 1u);
  EXPECT_EQ(m_shown[0].text, "ERROR: Unable to create key due to insufficient user access rights.");

  // An existing key that becomes denied refuses opening with all access.
  ASSERT_EQ(PdaRegEnsureKey(u"Software\\Later"), 2);
  platform::SetRegistryAccessDenied(platform::Machine::Handheld, HKEY_CURRENT_USER, u"Software\\Later", true);
  m_shown.clear();
  // Unlike the missing key above, an existing denied key shows the open message when opening
  // fails.
  EXPECT_EQ(PdaRegOpenKey(u"Software\\Later", &key), 0);
  ASSERT_EQ(m_shown.size(), 1u);
  EXPECT_EQ(m_shown[0].text, "ERROR: Unable to open key due to insufficient user access rights.");
}

TEST_F(RegistryFunctions, DeleteKeyTreeAndValues) {
  PdaRegWriteString(u"Software\\Today\\Items\\One", u"DLL", u"\\Windows\\x.dll");
  PdaRegWriteString(u"Software\\Today\\Items\\Two\\Deeper", u"v", u"1");
  PdaRegWriteString(u"Software\\Today", u"Keep", u"yes");
  // Deleting Items removes both nested subkeys, including Two\Deeper, while the values of the
  // parent Today stay.
  EXPECT_EQ(PdaRegDeleteKeyTree(u"Software\\Today\\Items"), 0);
  EXPECT_EQ(PdaRegReadString(u"Software\\Today\\Items\\One", u"DLL", 1), u"<Key Not Found in Registration Database>");
  EXPECT_EQ(PdaRegReadString(u"Software\\Today", u"Keep"), u"yes");
  // A second delete finds nothing, and an empty path is refused; neither touches Software\Today,
  // as the check below shows.
  EXPECT_EQ(PdaRegDeleteKeyTree(u"Software\\Today\\Items"), static_cast<platform::LONG>(platform::ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(PdaRegDeleteKeyTree(u""), static_cast<platform::LONG>(platform::ERROR_INVALID_PARAMETER));
  EXPECT_EQ(PdaRegReadString(u"Software\\Today", u"Keep"), u"yes");
  PdaRegWriteString(u"Software\\Today", u"Other", u"x");
  EXPECT_EQ(PdaRegDeleteValue(u"Software\\Today", u"Keep"), 0);
  // While another value is still present, the deleted value gives the subkey placeholder rather
  // than the key one.
  EXPECT_EQ(PdaRegReadString(u"Software\\Today", u"Keep", 1), u"<Subkey Not Found in Registration Database>");
}

}  // namespace

namespace {

TEST_F(RegistryFunctions, SuspendTimeoutTakesTheShorterSetTimeout) {
  struct Case {
    DWORD battery, external, wakeup, expected;
  } cases[] = {
      {180, 0, 0, 180},    // only the battery timeout
      {180, 60, 30, 60},   // external power shorter: it wins before the wake-up one
      {180, 600, 30, 30},  // external longer: the wake-up one is shorter
      {180, 0, 600, 180},  // nothing shorter
      {0, 0, 0, 0},
  };
  // Each case writes all three values, so none lingers from the case before.
  for (const Case& c : cases) {
    ASSERT_EQ(PdaRegWriteDword(kPowerSettingsKey, u"BattPowerOff", c.battery, HKEY_LOCAL_MACHINE), 0);
    ASSERT_EQ(PdaRegWriteDword(kPowerSettingsKey, u"ExtPowerOff", c.external, HKEY_LOCAL_MACHINE), 0);
    ASSERT_EQ(PdaRegWriteDword(kPowerSettingsKey, u"WakeupPowerOff", c.wakeup, HKEY_LOCAL_MACHINE), 0);
    EXPECT_EQ(PdaGetSuspendTimeout(), c.expected) << c.battery << "/" << c.external << "/" << c.wakeup;
  }
  // Deleting the key removes the last case's values; without them the timeout reads as 0.
  EXPECT_EQ(PdaRegDeleteKeyTree(kPowerSettingsKey, HKEY_LOCAL_MACHINE), 0);
  EXPECT_EQ(PdaGetSuspendTimeout(), 0u);
}

}  // namespace
