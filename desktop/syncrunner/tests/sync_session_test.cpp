/*
 * Checks SyncSession, the settings block handed to the engine, and the records its lists hold. A
 * table of FieldCase rows, one per scalar or text member, drives two tests. The first checks that
 * a fresh block holds every default. The second checks that Copy, called twice on the same target,
 * carries every member and list entry across. Further tests pin the worker-count clamp, the
 * status-text truncation, the copying rules of the list records, which folder a FolderEntry
 * deletes, and that SecretText wipes the bytes it gives up.
 */
#include "syncrunner/sync_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "groupware/gw_address_book.h"
#include "groupware/gw_folder.h"
#include "platform/testing/machines.h"

namespace {

// One row per value of the block: its default, a value unlike it, and the
// comparison. The defaults test and the copy test both walk every row, so a
// field that Copy leaves out, or whose default drifts, fails here.
struct FieldCase {
  // The stringized member name, streamed into each failing expectation so that a failure names its
  // row.
  const char* name;
  std::function<bool(const SyncSession&)> hasDefault;
  std::function<void(SyncSession&)> setOther;
  std::function<bool(const SyncSession&, const SyncSession&)> same;
};

// These two functions exist only so their addresses can serve as non-null values, unlike the
// defaults, for the two callback members the table assigns.
platform::LRESULT otherProgress(platform::UINT, platform::WPARAM, platform::LPARAM) { return 0; }
void otherLog(int, const char*) {}

// Builds one row from a member name: the name is stringized, and the three lambdas compare the
// member with the default, assign the other value, and compare two blocks member by member. The
// values are parenthesized so that expressions inside them stay whole in the comparisons.
#define FIELD(member, defaultValue, otherValue)                                                           \
  FieldCase {                                                                                            \
    #member, [](const SyncSession& s) { return s.member == (defaultValue); },                            \
        [](SyncSession& s) { s.member = (otherValue); },                                                  \
        [](const SyncSession& a, const SyncSession& b) { return a.member == b.member; }                  \
  }
// Text members default to empty, and their other value is the member's own name after "other ", so
// TEXT(m_strRootKey) sets "other m_strRootKey", the text the copy test checks by name.
#define TEXT(member) FIELD(member, "", "other " #member)

const std::vector<FieldCase>& fieldCases() {
  // Built once, on the first call, as a function-local static and shared by every test that walks
  // the rows.
  static const std::vector<FieldCase> cases = {
      FIELD(m_hWnd, 0u, 0x1234u),
      FIELD(m_pfnLog, nullptr, &otherLog),
      FIELD(m_pfnMessage, nullptr, &otherProgress),
      FIELD(m_nInstance, 0, 7),
      FIELD(m_bRunning, 0, 1),
      FIELD(m_bStopRequested, 0, 1),
      FIELD(m_bLoggedIn, 0, 1),
      FIELD(m_bNewProfile, 0, 1),
      TEXT(m_strMailboxDirectory),
      TEXT(m_strRootKey),
      TEXT(m_strRelativeProfileKey),
      TEXT(m_strProfileKey),
      FIELD(m_nLogMaxDays, 7, 9),
      FIELD(m_nLogMaxDiskSpace, 32000, 5),
      FIELD(m_nLogLevel, 0, 3),
      FIELD(m_bNoUserId, 0, 1),
      FIELD(m_nEmbedLevel, 0, 4),
      FIELD(m_nStatus, 0u, 0x1002u),
      FieldCase{"m_szStatusText",
                [](const SyncSession& s) {
                  // A default status text means the whole buffer is zero, not just a leading
                  // terminator, so stray bytes anywhere in it fail the row.
                  return std::all_of(std::begin(s.m_szStatusText), std::end(s.m_szStatusText),
                                     [](char c) { return c == 0; });
                },
                [](SyncSession& s) { s.SetStatusText("other status"); },
                [](const SyncSession& a, const SyncSession& b) {
                  // Compares every byte of both buffers rather than the strings, so the check does
                  // not depend on where a terminator sits.
                  return std::memcmp(a.m_szStatusText, b.m_szStatusText, sizeof a.m_szStatusText) == 0;
                }},
      FIELD(m_nOneShotsDone, 0u, SYNC_ONE_SHOT_UNLINK),
      FIELD(m_nTimeout, 0, 12),
      TEXT(m_strBasePath),
      TEXT(m_strDeviceName),
      TEXT(m_strLastDeviceId),
      TEXT(m_strUserId),
      TEXT(m_strDisplayName),
      FIELD(m_strPassword, "", "other password"),
      FIELD(m_bProxyAccount, 0, 1),
      TEXT(m_strProxyAccount),
      TEXT(m_strProxyDisplayName),
      TEXT(m_strAccessFile),
      FIELD(m_nPromptForSettingsAB, 0, 1),
      FIELD(m_nSyncTypeAB, 0, 3),
      FIELD(m_bSaveSettingsAsDefaultAB, 0, 1),
      FIELD(m_nMinimumMemoryAB, 1000, 5),
      TEXT(m_strLogFolderAB),
      FIELD(m_bLogEnabledAB, 0, 1),
      TEXT(m_strLogFileNameAB),
      FIELD(m_bConfirmRecordDeleteAB, 0, 1),
      FIELD(m_bConfirmRecordAddAB, 0, 1),
      FIELD(m_bLimitItemsAB, 1, 0),
      FIELD(m_nLimitItemNumberAB, 250, 4464),
      FIELD(m_nConflictTypeAB, 2, 4),
      FIELD(m_bConflictIgnoreSystemAB, 1, 0),
      FIELD(m_bConfirmRecordChangeAB, 0, 1),
      FIELD(m_bPrivateAddressesAB, 1, 0),
      FIELD(m_nAddressBookMapCount, 0, 3),
      FIELD(m_nAddressListTypeAB, 0, 2),
      FIELD(m_bMultiSelectDisabledAB, 0, 1),
      FIELD(m_nAddressDisplayFormatAB, 0, 2),
      FIELD(m_bResyncAllGWAB, 0, 1),
      FIELD(m_bResyncAllPDAAB, 0, 1),
      FIELD(m_bUnlinkGWRecordsAB, 0, 1),
      FIELD(m_bResolveAddressesAB, 1, 0),
      FIELD(m_bRemoveAddressesAB, 0, 1),
      FIELD(m_bRemoveAllAddressesAB, 0, 1),
      FIELD(m_nPromptForSettingsGW, 0, 1),
      FIELD(m_nSyncTypeGW, 0, 2),
      FIELD(m_bSaveSettingsAsDefaultGW, 0, 1),
      FIELD(m_nMinimumMemoryGW, 1000, 6),
      TEXT(m_strLogFolderGW),
      FIELD(m_bLogEnabledGW, 0, 1),
      TEXT(m_strLogFileNameGW),
      FIELD(m_bItemsIncomingGW, 1, 0),
      FIELD(m_bItemsOutgoingGW, 0, 1),
      FIELD(m_bItemsPostedGW, 1, 0),
      FIELD(m_bItemsDraftGW, 0, 1),
      FIELD(m_nItemsMailTypeGW, 1, 0),
      FIELD(m_nItemsApptTypeGW, 1, 0),
      FIELD(m_nItemsTaskTypeGW, 1, 0),
      FIELD(m_nItemsNoteTypeGW, 1, 0),
      FIELD(m_nItemsPhoneTypeGW, 0, 1),
      FIELD(m_nItemsMailOpenedTypeGW, 0, 1),
      FIELD(m_nItemsApptOpenedTypeGW, 0, 1),
      FIELD(m_nItemsTaskOpenedTypeGW, 0, 1),
      FIELD(m_nItemsNoteOpenedTypeGW, 0, 1),
      FIELD(m_nItemsPhoneOpenedTypeGW, 0, 1),
      FIELD(m_nItemsApptMultiUserType, 1, 2),
      FIELD(m_nItemsTaskMultiUserType, 1, 2),
      FIELD(m_nItemsNoteMultiUserType, 1, 2),
      FIELD(m_nPrivateItemsGW, 1, 0),
      FIELD(m_bCreateAlarmsGW, 1, 0),
      FIELD(m_bHHTaskWinsGW, 0, 1),
      FIELD(m_bItemsMailPrimary, 1, 0),
      FIELD(m_bItemsMailProxied, 0, 1),
      FIELD(m_bItemsApptPrimary, 1, 0),
      FIELD(m_bItemsApptProxied, 1, 0),
      FIELD(m_bItemsTaskPrimary, 1, 0),
      FIELD(m_bItemsTaskProxied, 0, 1),
      FIELD(m_bItemsNotePrimary, 1, 0),
      FIELD(m_bItemsNoteProxied, 0, 1),
      TEXT(m_strCategoriesGW),
      FIELD(m_nRetrieveTypeGW, 2, 1),
      TEXT(m_strStartDateGW),
      FIELD(m_bBeforeGW, 1, 0),
      FIELD(m_nBeforeUnitGW, 7, 2),
      FIELD(m_nBeforeTypeGW, 0, 3),
      FIELD(m_bAfterGW, 1, 0),
      FIELD(m_nAfterUnitGW, 30, 4),
      FIELD(m_nAfterTypeGW, 0, 2),
      TEXT(m_strEndDateGW),
      FIELD(m_bRemoveOldGW, 0, 1),
      FIELD(m_nRemoveOldValueGW, 30, 90),
      FIELD(m_nRemoveOldTypeGW, 0, 1),
      FIELD(m_bFolderWalk, 0, 1),
      FIELD(m_bRemoveFoldersGW, 0, 1),
      FIELD(m_bAllFolders, 0, 1),
      FIELD(m_nSizeLimitGW, 2, 0),
      FIELD(m_nMessageSizeGW, 1024, 512),
      FIELD(m_nRecipientSizeGW, 10, 20),
      FIELD(m_bLimitItemsGW, 1, 0),
      FIELD(m_nLimitItemNumberGW, 250, 100),
      FIELD(m_bDeleteDBGW, 0, 1),
      TEXT(m_strLoginUserId),
      FIELD(m_strLoginPassword, "", "other login password"),
      TEXT(m_strLoginIPAddress),
      FIELD(m_nLoginIPPort, 0, 1677),
      TEXT(m_strLoginCachingPath),
      TEXT(m_strLoginOther),
      FIELD(m_bLoginPrompt, 0, 1),
      FIELD(m_bClientIntegration, 0, 1),
      FIELD(m_nScheduleType, 0, 1),
      FIELD(m_nScheduleMinutes, 10, 30),
      FIELD(m_nWorkerCount, 1, 3),
  };
  return cases;
}

// Fills every list of the block with entries unlike the defaults.
void fillLists(SyncSession& s) {
  // The first pair carries its own address book, so the copy test can check that the copy's pair
  // comes without one while the source keeps its own.
  auto pair = std::make_unique<AddressBookPair>();
  pair->m_strCategory = "Business";
  pair->m_strAddressBookName = "Frequent Contacts";
  pair->m_nType = 6;
  pair->m_pAddressBook = std::make_unique<CGWAddressBook>();
  s.m_addressBookMap.push_back(std::move(pair));
  // A second, default-constructed pair; the copy test expects its copy to carry type 2.
  s.m_addressBookMap.push_back(std::make_unique<AddressBookPair>());

  auto address = std::make_unique<AddressMapEntry>();
  address->m_strDisplayName = "Ann";
  address->m_strEmailAddress = "ann@example.org";
  address->m_strGroupwareBook = "Frequent Contacts";
  address->m_strDeviceBook = "Business";
  address->m_nRecordId = 41;
  address->m_nType = 3;
  // The entry is given an address book so the copy can be checked to leave its own pointer empty.
  address->m_pAddressBook = std::make_unique<CGWAddressBook>();
  s.m_addressMap.push_back(std::move(address));

  auto field = std::make_unique<FieldMapEntry>();
  field->m_strSourceField = "Last Name";
  field->m_strTargetField = "Surname";
  field->m_nType = 5;
  s.m_fieldMap.push_back(std::move(field));

  // The arguments are in the order the copy test reads them back: name, type, selected, folder id,
  // parent id and subfolder count.
  s.m_folderList.push_back(std::make_unique<FolderEntry>("Mailbox", 1, 1, "ID1", "ROOT", 2));
  // The empty middle entry is not carried over: the copy test expects only "a.doc" and "b.txt".
  s.m_attachmentList = {"a.doc", "", "b.txt"};
  s.m_multiUserList = {"ann", "bob"};
}

TEST(SyncSessionTest, DefaultsAreThoseOfEveryOption) {
  const SyncSession session;
  // Each row's name is streamed into the failure, so a default that drifted names its member.
  for (const FieldCase& c : fieldCases()) EXPECT_TRUE(c.hasDefault(session)) << c.name;
  EXPECT_TRUE(session.m_addressBookMap.empty());
  EXPECT_TRUE(session.m_addressMap.empty());
  EXPECT_TRUE(session.m_fieldMap.empty());
  EXPECT_TRUE(session.m_folderList.empty());
  EXPECT_TRUE(session.m_attachmentList.empty());
  EXPECT_TRUE(session.m_multiUserList.empty());
  // Neither log file is open on a freshly built block.
  EXPECT_FALSE(session.m_fileLogAB.IsOpen());
  EXPECT_FALSE(session.m_fileLogGW.IsOpen());
}

TEST(SyncSessionTest, CopyTakesEveryFieldAndList) {
  SyncSession source;
  for (const FieldCase& c : fieldCases()) {
    c.setOther(source);
    // Guards the table itself: a row whose other value equals the default would let a member that
    // Copy skips go unnoticed, because the copy would still match by default.
    EXPECT_FALSE(c.hasDefault(source)) << c.name << ": the table's other value equals the default";
  }
  fillLists(source);

  // Twice into the same block, as for a second job on one worker: the lists
  // hold the source's entries once, not twice.
  SyncSession copy;
  copy.Copy(source);
  copy.Copy(source);
  // Every row now holds its other value in the source, so a member that Copy skips keeps its
  // default in the copy and fails here.
  for (const FieldCase& c : fieldCases()) EXPECT_TRUE(c.same(source, copy)) << c.name;
  // The key texts reach the engine, so it writes into the profile.
  EXPECT_EQ(copy.m_strRootKey, "other m_strRootKey");
  EXPECT_EQ(copy.m_strProfileKey, "other m_strProfileKey");

  ASSERT_EQ(copy.m_addressBookMap.size(), 2u);
  const AddressBookPair& pair = *copy.m_addressBookMap.front();
  EXPECT_EQ(pair.m_strCategory, "Business");
  EXPECT_EQ(pair.m_strAddressBookName, "Frequent Contacts");
  EXPECT_EQ(pair.m_nType, 6);
  EXPECT_EQ(pair.m_pAddressBook, nullptr) << "a copy never shares the source's address book";
  // The source keeps its address book; the copy took nothing from it.
  EXPECT_NE(source.m_addressBookMap.front()->m_pAddressBook, nullptr);
  // The source's second pair was default-constructed, and its copy is expected to have type 2, the
  // same type a pair built from a null pointer gets in the constructor test below.
  EXPECT_EQ(copy.m_addressBookMap.back()->m_nType, 2);

  ASSERT_EQ(copy.m_addressMap.size(), 1u);
  const AddressMapEntry& address = *copy.m_addressMap.front();
  EXPECT_EQ(address.m_strDisplayName, "Ann");
  EXPECT_EQ(address.m_strEmailAddress, "ann@example.org");
  EXPECT_EQ(address.m_strGroupwareBook, "Frequent Contacts");
  EXPECT_EQ(address.m_strDeviceBook, "Business");
  EXPECT_EQ(address.m_nRecordId, 41u);
  EXPECT_EQ(address.m_nType, 3u);
  // Like the pairs, a copied address entry comes without an address book.
  EXPECT_EQ(address.m_pAddressBook, nullptr);

  ASSERT_EQ(copy.m_fieldMap.size(), 1u);
  const FieldMapEntry& field = *copy.m_fieldMap.front();
  EXPECT_EQ(field.m_strSourceField, "Last Name");
  EXPECT_EQ(field.m_strTargetField, "Surname");
  EXPECT_EQ(field.m_nType, 5);
  EXPECT_EQ(field.m_bMapped, 1) << "every copy of a field pair is in use";

  ASSERT_EQ(copy.m_folderList.size(), 1u);
  const FolderEntry& folder = *copy.m_folderList.front();
  EXPECT_EQ(folder.m_strName, "Mailbox");
  EXPECT_EQ(folder.m_nType, 1);
  EXPECT_EQ(folder.m_nSelected, 1);
  EXPECT_EQ(folder.m_strFolderId, "ID1");
  EXPECT_EQ(folder.m_strParentId, "ROOT");
  EXPECT_EQ(folder.m_nSubfolderCount, 2);

  // Copy drops empty entries: the source holds three and the copy two.
  EXPECT_EQ(copy.m_attachmentList, (std::list<std::string>{"a.doc", "b.txt"}));
  // The user list has no empty entry, so it comes across unchanged.
  EXPECT_EQ(copy.m_multiUserList, source.m_multiUserList);

  // A copy made at construction is the same copy.
  const SyncSession constructed(&source);
  for (const FieldCase& c : fieldCases()) EXPECT_TRUE(c.same(source, constructed)) << c.name;
}

// Fixture from the platform testing library, for tests that open log files under the C: drive.
class SyncSessionFileTest : public platform::testing::TempMachines {};

TEST_F(SyncSessionFileTest, CopyKeepsTheOpenLogFiles) {
  SyncSession source;
  SyncSession copy;
  // Each block opens a different log before the copy, and Copy must leave both of them where they
  // are.
  ASSERT_TRUE(copy.m_fileLogGW.Open(std::string("C:\\mail.txt"), platform::File::OpenMode::Append));
  ASSERT_TRUE(source.m_fileLogAB.Open(std::string("C:\\contacts.txt"), platform::File::OpenMode::Append));
  copy.Copy(source);
  EXPECT_TRUE(copy.m_fileLogGW.IsOpen());
  // Copy takes no log file from the source: the copy's m_fileLogAB stays closed, the source's
  // stays open, and the copy's own m_fileLogGW is untouched.
  EXPECT_FALSE(copy.m_fileLogAB.IsOpen());
  EXPECT_TRUE(source.m_fileLogAB.IsOpen());
}

TEST(SyncSessionTest, WorkerCountIsClampedToOneToTen) {
  // Pairs of stored and expected values at both ends: 0 becomes 1, 11 and 65535 become 10, and
  // values from 1 to 10 stay as they are.
  const struct {
    uint16_t stored;
    uint16_t kept;
  } cases[] = {{0, 1}, {1, 1}, {7, 7}, {10, 10}, {11, 10}, {65535, 10}};
  for (const auto& c : cases) {
    SyncSession session;
    session.m_nWorkerCount = c.stored;
    session.ClampWorkerCount();
    EXPECT_EQ(session.m_nWorkerCount, c.kept) << c.stored;
  }
}

TEST(SyncSessionTest, StatusTextKeepsAtMost1024CharactersWhole) {
  SyncSession session;
  // The 1500 bytes are cut to 1024, with the terminator at index 1024, so the buffer holds at
  // least 1025 bytes.
  session.SetStatusText(std::string(1500, 'x'));
  EXPECT_EQ(session.GetStatusText(), std::string(1024, 'x'));
  EXPECT_EQ(session.m_szStatusText[1024], '\0');
  // A character that would not fit whole is left out.
  session.SetStatusText(std::string(1023, 'y') + "\xC3\xA9");
  EXPECT_EQ(session.GetStatusText(), std::string(1023, 'y'));
  session.SetStatusText("short");
  EXPECT_EQ(session.GetStatusText(), "short");
  // Index 5 holds the terminator; a zero at index 6 shows that the rest of the earlier 1023-byte
  // text was cleared rather than left behind it.
  EXPECT_EQ(session.m_szStatusText[6], '\0');
}

TEST(SessionListsTest, CopyingConstructorsFollowTheirRecordsRules) {
  // Built from a null pointer, a field pair gets type 2, is unmapped and has no link, while the
  // default constructor leaves type 0.
  const FieldMapEntry blank(nullptr);
  EXPECT_EQ(blank.m_nType, 2);
  EXPECT_EQ(blank.m_bMapped, 0);
  EXPECT_EQ(blank.m_pLink, nullptr);
  EXPECT_EQ(FieldMapEntry().m_nType, 0);

  // A pair built from a null pointer likewise gets type 2 and an empty category.
  const AddressBookPair defaults(nullptr);
  EXPECT_EQ(defaults.m_nType, 2);
  EXPECT_TRUE(defaults.m_strCategory.empty());

  // Assignment keeps the entry's own wrapper.
  AddressMapEntry target;
  target.m_pAddressBook = std::make_unique<CGWAddressBook>();
  // The pointer is kept to show that the assignment below leaves the target's own address book in
  // place.
  CGWAddressBook* const own = target.m_pAddressBook.get();
  AddressMapEntry source;
  source.m_strDisplayName = "Bob";
  source.m_nRecordId = 9;
  // Assignment copies the data members but not m_pAddressBook: the target keeps its own wrapper
  // and does not take the source's null pointer.
  target = source;
  EXPECT_EQ(target.m_strDisplayName, "Bob");
  EXPECT_EQ(target.m_nRecordId, 9u);
  EXPECT_EQ(target.m_pAddressBook.get(), own);
}

TEST(SessionListsTest, FolderEntryDeletesOnlyTheFolderItOwns) {
  // The session's own folder outlives the entries that point at it (a
  // sanitizer build reports a wrong delete here).
  auto sessionFolder = std::make_unique<CGWFolder>();
  {
    // With TRUE as the second argument, the entry holds the session's folder without owning it.
    FolderEntry entry("Calendar", 6, 1, "ID6");
    entry.SetFolder(sessionFolder.get(), platform::TRUE);
    EXPECT_FALSE(entry.OwnsFolder());
    // A copy points at the same folder, and destroying both at the end of the block must not
    // delete it.
    const FolderEntry copy(entry);
    EXPECT_EQ(copy.GetFolder(), sessionFolder.get());
  }
  // The session's folder is still alive and readable after both entries are gone.
  EXPECT_EQ(sessionFolder->GetType(), 0);

  // An entry's own folder goes with it, never with a copy of it.
  auto entry = std::make_unique<FolderEntry>("Projects", 4, 1, "ID9", "ID1", 0);
  // With FALSE, the entry owns the folder it is given and deletes it along with itself.
  entry->SetFolder(new CGWFolder(), platform::FALSE);
  EXPECT_TRUE(entry->OwnsFolder());
  {
    // The copy shares the pointer but not the ownership, so destroying it here leaves the folder
    // in place.
    const FolderEntry copy(*entry);
    EXPECT_FALSE(copy.OwnsFolder());
  }
  // The owning entry's folder survived the copy's destruction.
  EXPECT_NE(entry->GetFolder(), nullptr);
  // Destroying the owner deletes its folder, and does so only once.
  entry.reset();
}

TEST(SecretTextTest, ClearingAndShorteningWipeTheOldBytes) {
  const std::string password = "a password well beyond the length kept inside the object";
  // bytes and length record the buffer and the size of the long text, so the test can read that
  // memory after the text changes.
  SecretText secret(password);
  const char* bytes = secret.c_str();
  const size_t length = secret.size();

  secret = "short";  // fits the buffer: the same bytes hold it
  // Reading through bytes below is valid only because this assertion has shown that the buffer was
  // reused.
  ASSERT_EQ(secret.c_str(), bytes);
  EXPECT_EQ(secret.str(), "short");
  // Every byte past the new five-character text, up to the old length, has been zeroed.
  for (size_t i = 5; i < length; ++i) ASSERT_EQ(bytes[i], '\0') << i;

  secret.clear();
  ASSERT_EQ(secret.c_str(), bytes);
  // clear zeroes every byte of the old text while keeping the same buffer.
  for (size_t i = 0; i < length; ++i) ASSERT_EQ(bytes[i], '\0') << i;
  EXPECT_TRUE(secret.empty());

  SecretText moved(password);
  // Moving hands the text over and leaves the source empty.
  SecretText target(std::move(moved));
  EXPECT_EQ(target, password);
  EXPECT_TRUE(moved.empty());  // NOLINT: a moved-from secret is wiped and empty
}

}  // namespace
