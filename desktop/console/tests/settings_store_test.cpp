/*
 * Tests reading and writing one profile's settings through ReadSettings and WriteSettings against
 * HKEY_CURRENT_USER. Most tests walk SettingValues(), a table pairing each value name with a
 * pointer to a SyncSession member held in a variant, and use std::visit to handle each entry by
 * its member's type. ReadSettings fills a SyncSession and ConsoleGlobals from the profile that the
 * device facts and the stored last device ID select. WriteSettings stores them back. The tests
 * then check the registry or the read fields.
 */
#include <variant>

#include "console/settings_store.h"
#include "console_fixture.h"
#include "deskfoundation/credentials.h"
#include "deskfoundation/registry_helpers.h"

namespace {

using platform::DWORD;
using platform::HKEY_CURRENT_USER;

constexpr const char* kProfile = "Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\HH-1\\";

using SettingsTest = ConsoleTest;

// With nothing stored, each table member equals a default-constructed SyncSession's, the profile
// falls back to "Default User" and is flagged new, and the base path is the passed folder plus
// "\PocketPC".
TEST_F(SettingsTest, FreshProfileReadsEveryDefaultAndTheDefaultUser) {
  SyncSession session;
  ConsoleGlobals globals;
  KnownDeviceFacts device;
  ReadSettings(session, globals, "", "C:\\Program Files\\Kv", device);
  const SyncSession defaults;
  for (const SettingValue& value : SettingValues()) {
    SCOPED_TRACE(value.name);
    // The visited lambda receives the entry's member pointer, so one comparison covers string and
    // numeric fields alike.
    std::visit([&](auto member) { EXPECT_EQ(session.*member, defaults.*member); }, value.field);
  }
  EXPECT_EQ(session.m_strBasePath, "C:\\Program Files\\Kv\\PocketPC");
  EXPECT_EQ(session.m_strProfileKey, "Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Default User\\");
  EXPECT_EQ(session.m_bNewProfile, 1);
  EXPECT_EQ(session.m_strMailboxDirectory, "\\Program Files\\Varnholt\\pdaclient");
}

// Every value, stored as the registry holds it, is read with its width and
// written back unchanged: one table over the whole Environment key.
TEST_F(SettingsTest, EveryValueIsReadWithItsWidthAndWrittenBack) {
  // Without this, ReadSettings would pick the Default User profile instead of kProfile.
  RegWriteString(kDeviceKey, "Last Device ID", "HH-1", HKEY_CURRENT_USER);
  const std::string env = std::string(kProfile) + "Environment";
  int n = 0;
  for (const SettingValue& value : SettingValues()) {
    ++n;
    std::visit(
        [&](auto member) {
          using Field = std::remove_reference_t<decltype(SyncSession().*member)>;
          if constexpr (std::is_same_v<Field, std::string>) {
            // Each value gets a distinct payload from its table position n, so a value read into
            // the wrong member fails.
            RegWriteString(env, value.name, "text " + std::to_string(n), HKEY_CURRENT_USER);
          } else {
            // Bits above the kept width are dropped by the reader.
            RegWriteDword(env, value.name, 0x12340000u + 0x300u + static_cast<DWORD>(n), HKEY_CURRENT_USER);
          }
        },
        value.field);
  }
  // Stored through RegWritePassword and expected back as plain text in m_strLoginPassword.
  RegWritePassword(env, "Login Password", "s3cret pass", HKEY_CURRENT_USER);

  SyncSession session;
  ConsoleGlobals globals;
  KnownDeviceFacts device;
  ReadSettings(session, globals, "", "", device);
  EXPECT_EQ(session.m_strProfileKey, kProfile);
  EXPECT_EQ(session.m_bNewProfile, 0);
  EXPECT_EQ(session.m_strLoginPassword, "s3cret pass");
  n = 0;
  for (const SettingValue& value : SettingValues()) {
    ++n;
    SCOPED_TRACE(value.name);
    std::visit(
        [&](auto member) {
          using Field = std::remove_reference_t<decltype(session.*member)>;
          if constexpr (std::is_same_v<Field, std::string>) {
            EXPECT_EQ(session.*member, "text " + std::to_string(n));
          } else {
            // The expected value is the stored DWORD cast to the field's type; for n = 1 that
            // DWORD is 0x12340301, and a field narrower than 32 bits keeps only its low bits.
            EXPECT_EQ(session.*member, static_cast<Field>(0x12340000u + 0x300u + static_cast<DWORD>(n)));
          }
        },
        value.field);
  }

  // Written back into a cleared key, every value is there again as kept.
  RegDeleteKeyWithSubkeys(env, HKEY_CURRENT_USER);
  // The Environment key was just deleted, so every value checked below exists only because this
  // call wrote it.
  WriteSettings(session, globals, nullptr);
  n = 0;
  for (const SettingValue& value : SettingValues()) {
    ++n;
    SCOPED_TRACE(value.name);
    std::visit(
        [&](auto member) {
          using Field = std::remove_reference_t<decltype(session.*member)>;
          if constexpr (std::is_same_v<Field, std::string>) {
            EXPECT_EQ(RegReadString(env, value.name, 0, HKEY_CURRENT_USER), "text " + std::to_string(n));
          } else {
            DWORD stored = 0;
            ASSERT_TRUE(RegReadDword(env, value.name, &stored, HKEY_CURRENT_USER));
            // The expectation narrows to the field's type and widens back to a DWORD, matching
            // what a narrower field can hold.
            EXPECT_EQ(stored, static_cast<DWORD>(static_cast<Field>(0x12340000u + 0x300u + static_cast<DWORD>(n))));
          }
        },
        value.field);
  }
  // The password is never stored as text.
  EXPECT_EQ(RegReadString(env, "Login Password", 0, HKEY_CURRENT_USER).find("s3cret"), std::string::npos);
  EXPECT_EQ(RegReadPassword(env, "Login Password", HKEY_CURRENT_USER), "s3cret pass");
  // The schedule's copies for the tray monitor, where and as it reads them.
  DWORD stored = 0;
  // These copies sit in the Pocket PC key itself, one level above any profile.
  ASSERT_TRUE(RegReadDword("Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC", "SyncType", &stored,
                           HKEY_CURRENT_USER));
  EXPECT_EQ(stored, session.m_nScheduleType);
  ASSERT_TRUE(RegReadDword("Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC", "AutoSync", &stored,
                           HKEY_CURRENT_USER));
  EXPECT_EQ(stored, session.m_nScheduleMinutes);
}

// No last device ID is stored, so the handheld's ID becomes the last device ID and names the
// relative profile key, and its mailbox folder replaces the default seen in the first test.
TEST_F(SettingsTest, HandheldMailboxWinsAndLateDeviceIdNamesTheProfile) {
  KnownDeviceFacts device;
  device.m_deviceId = "ABC-DEF";
  device.m_mailboxDirectory = "\\Storage\\Mail";
  SyncSession session;
  ConsoleGlobals globals;
  ReadSettings(session, globals, "", "", device);
  EXPECT_EQ(session.m_strLastDeviceId, "ABC-DEF");
  EXPECT_EQ(session.m_strRelativeProfileKey, "Pocket PC\\ABC-DEF\\");
  EXPECT_EQ(session.m_strMailboxDirectory, "\\Storage\\Mail");
}

// Saving before any login (empty folder list) keeps the stored selection;
// folder types 12 to 15 need client build 2500.
TEST_F(SettingsTest, FolderSelectionSurvivesASaveWithoutLogin) {
  RegWriteString(kDeviceKey, "Last Device ID", "HH-1", HKEY_CURRENT_USER);
  const std::string folders = std::string(kProfile) + "Folders";
  struct Row { const char* id; DWORD type; };
  // Two selected folders: F1 of type 3, and F2 of type 13, which lies in the 12 to 15 range.
  for (const Row& row : {Row{"F1", 3}, Row{"F2", 13}}) {
    const std::string key = folders + "\\" + row.id;
    RegWriteString(key, "Folder ID", row.id, HKEY_CURRENT_USER);
    RegWriteString(key, "Name", std::string("Name ") + row.id, HKEY_CURRENT_USER);
    RegWriteDword(key, "Type", row.type, HKEY_CURRENT_USER);
    RegWriteDword(key, "Selected", 1, HKEY_CURRENT_USER);
  }
  for (const int build : {2499, 2500}) {
    SCOPED_TRACE(build);
    SyncSession session;
    ConsoleGlobals globals;
    globals.m_nClientBuild = build;
    KnownDeviceFacts device;
    ReadSettings(session, globals, "", "", device);
    EXPECT_EQ(globals.m_folderMap.count("F1"), 1u);
    // Build 2499 leaves F2 out of the map; build 2500 takes it in.
    EXPECT_EQ(globals.m_folderMap.count("F2"), build >= 2500 ? 1u : 0u);
  }
  SyncSession session;
  ConsoleGlobals globals;
  globals.m_nClientBuild = 2500;
  KnownDeviceFacts device;
  ReadSettings(session, globals, "", "", device);
  // No login has filled a folder list here, yet both stored folder subkeys and F1's name are
  // expected to survive this write.
  WriteSettings(session, globals, nullptr);
  StringList stored;
  RegListSubkeys(&stored, folders, HKEY_CURRENT_USER);
  EXPECT_EQ(stored.size(), 2u);
  EXPECT_EQ(RegReadString(folders + "\\F1", "Name", 0, HKEY_CURRENT_USER), "Name F1");
}

}  // namespace
