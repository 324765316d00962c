// The wrappers against the emulated client over a real post office file.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "deskfoundation/registry_helpers.h"
#include "groupware/gw_account.h"
#include "groupware/gw_address.h"
#include "groupware/gw_address_book.h"
#include "groupware/gw_contents_table.h"
#include "groupware/gw_fields.h"
#include "groupware/gw_folder.h"
#include "groupware/gw_message.h"
#include "groupware/gw_message_kinds.h"
#include "groupware/gw_messages.h"
#include "groupware/gw_query.h"
#include "groupware/gw_recipients.h"
#include "groupware/gw_session.h"
#include "groupware/gw_text.h"
#include "groupware/gw_token.h"
#include "groupware/gw_trash.h"
#include "groupware_fixture.h"
#include "platform/com.h"
#include "platform/gwapi.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/window_directory.h"
#include "template_post_office.h"

namespace gw = platform::gw;
using platform::COleDateTime;

namespace {

// Reads the build number string the client key holds under HKEY_LOCAL_MACHINE, so a test can check
// what a session wrote back there after it started.
std::string RegistryBuild() {
  return RegReadString(GW_CLIENT_KEY, GW_BUILD_VALUE, platform::FALSE, platform::HKEY_LOCAL_MACHINE);
}

}  // namespace

// ---- start: build inference and version checks ----------------------------------

struct BuildCase {
  const char* name;
  bool writeBuild;       // "BuildNumber" present
  uint32_t build;        // its value
  // The date given to grpware.exe at install; a session infers the build from it when no build
  // number is stored.
  double grpwareDate;    // 0: no client folder entry in App Paths is removed below
  // When true the App Paths key is deleted after install, so the session finds no client folder to
  // read file dates from.
  bool removeAppPath;
  // The third part of the required version, passed as SetRequiredVersion(2, 0, required); 0 asks
  // for no particular build.
  int required;
  // What Start must return: 1 when the session starts, 0 when the build check fails.
  int startResult;
  int sessionBuild;
  // The registry's build string after Start; empty when nothing was written back.
  const char* registryAfter;
  // What g_GroupwareBuild must hold after Start. It can differ from the session's build: for 2085
  // the session reports 2500 while the global keeps 2085.
  int globalBuild;
};

// Runs one install per BuildCase, each over the fixture's fresh machine and post office.
class BuildInference : public GroupwareTest, public ::testing::WithParamInterface<BuildCase> {};

// Each case sets how the build number is stored and how old grpware.exe is. It checks the build
// the session settles on, the string left in the registry and the global build.
TEST_P(BuildInference, SettlesTheBuildAsTheClientFilesSay) {
  const BuildCase& c = GetParam();
  gw::InstallOptions options;
  options.writeBuildNumber = c.writeBuild;
  options.build = c.build;
  options.grpwareDate = c.grpwareDate;
  options.gwcma1Date = DateOf(2004, 1, 2);
  Install(options);
  // Makes sure the value is absent whatever Install wrote, so the session has to infer the build
  // from file dates.
  if (!c.writeBuild) RegRemoveValue(GW_CLIENT_KEY, GW_BUILD_VALUE, platform::HKEY_LOCAL_MACHINE);
  if (c.removeAppPath) RegDeleteKeyWithSubkeys(gw::kAppPathKey, platform::HKEY_LOCAL_MACHINE);

  CGWSession session;
  // Only the build part of the required version varies between cases; 2.0 is met by the default
  // install's object API.
  session.SetRequiredVersion(2, 0, c.required);
  EXPECT_EQ(session.Start(), c.startResult);
  EXPECT_EQ(session.GetBuildNumber(), c.sessionBuild);
  EXPECT_EQ(RegistryBuild(), c.registryAfter);
  EXPECT_EQ(g_GroupwareBuild, c.globalBuild);
  // Of the cases only NoClientFolder fails to start, and the failure must be reported through a
  // shown text.
  if (c.startResult == 0) {
    EXPECT_TRUE(Shown("Error: Invalid pdaclient Build"));
  }
}

// Worked cases: with no stored build, a grpware.exe dated 2003-08-01 gives 2515 and 2005-06-14
// gives 3007, written back as text; a date older than every known one gives 0 and writes nothing.
// A stored 1300 below the required 1414 is inferred again from the 2001-05-01 file as 2017, which
// passes, while the global keeps 1300.
INSTANTIATE_TEST_SUITE_P(
    Session, BuildInference,
    ::testing::Values(
        // Inferred from grpware.exe and written back.
        BuildCase{"Inferred2515", false, 0, DateOf(2003, 8, 1), false, 0, 1, 2515, "2515", 2515},
        BuildCase{"OnTheRowsDate", false, 0, DateOf(2005, 6, 14), false, 0, 1, 3007, "3007", 3007},
        BuildCase{"BeforeEveryRow", false, 0, DateOf(2001, 4, 5), false, 0, 1, 0, "", 0},
        // 2085 becomes 2500 in the registry; the global keeps 2085 for this run.
        BuildCase{"Build2085", true, 2085, DateOf(2004, 1, 1), false, 0, 1, 2500, "2500", 2085},
        // Below the required build: inferred again, and the inferred build passes.
        BuildCase{"RequiredPasses", true, 1300, DateOf(2001, 5, 1), false, 1414, 1, 2017, "2017", 1300},
        // No client folder: nothing to infer from, the build check fails.
        BuildCase{"NoClientFolder", false, 0, 0, true, 1414, 0, 0, "", 0}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

// Checks which file's date GetClientFileDate reports: grpware.exe's when the build was inferred,
// and the library file's date (set by gwcma1Date) when the build came from the registry or could
// not be inferred.
TEST_F(GroupwareTest, ClientFileDateIsGrpwareWhenInferredElseGwcma1) {
  gw::InstallOptions options;
  options.writeBuildNumber = false;
  options.grpwareDate = DateOf(2003, 8, 1, 10, 0, 0);
  options.gwcma1Date = DateOf(2004, 6, 3, 10, 0, 0);
  Install(options);
  // Removing the value forces inference in the first session; that session writes the inferred
  // build back for the second one.
  RegRemoveValue(GW_CLIENT_KEY, GW_BUILD_VALUE, platform::HKEY_LOCAL_MACHINE);
  {
    CGWSession session;
    ASSERT_EQ(session.Start(), 1);
    // 2003 is grpware.exe's year, so this date came from the inferred-build path.
    EXPECT_EQ(session.GetClientFileDate().GetYear(), 2003);
  }
  {
    CGWSession session;  // "BuildNumber" now holds 2515: nothing is inferred
    ASSERT_EQ(session.Start(), 1);
    EXPECT_EQ(session.GetClientFileDate().GetYear(), 2004);
    EXPECT_EQ(session.GetClientFileDate().GetMonth(), 6);
  }
  {
    // Nothing to infer from (grpware.exe is gone): the library's date is taken.
    RegRemoveValue(GW_CLIENT_KEY, GW_BUILD_VALUE, platform::HKEY_LOCAL_MACHINE);
    std::string program;
    // Maps the installed program's Windows path to the host file system so that the file can be
    // deleted.
    ASSERT_TRUE(platform::ToHostPath(std::string("C:\\Program Files\\Varnholt\\pdaclient\\grpware.exe"), program));
    ASSERT_TRUE(std::filesystem::remove(program));
    CGWSession session;
    ASSERT_EQ(session.Start(), 1);
    // With grpware.exe gone the build stays 0, and the date still comes from the library file, set
    // to June 2004.
    EXPECT_EQ(session.GetBuildNumber(), 0);
    EXPECT_EQ(session.GetClientFileDate().GetYear(), 2004);
  }
}

// An installed object API 1.3 is below the required 2.0. Start must fail, leave the session
// unstarted, show the text naming the needed release, and keep no client object alive.
TEST_F(GroupwareTest, OldObjectApiIsRefusedNamingTheRequiredVersion) {
  gw::InstallOptions options;
  options.apiMajor = 1;
  options.apiMinor = 3;
  Install(options);
  CGWSession session;
  session.SetRequiredVersion(2, 0, 0);
  EXPECT_EQ(session.Start(), 0);
  EXPECT_FALSE(session.IsStarted());
  EXPECT_TRUE(Shown("This program will not work with the version of the pdaclient client installed on this "
                    "machine.  It uses features that are only available in pdaclient 5.5 or later."));
  // The session has to release whatever it made during the failed start.
  EXPECT_TRUE(ClientHasNoObjects());
}

// A desktop brought to this release whose registered client library is
// of an earlier release (only "postoffice install" registers it again): its
// method tables end before the entries this release added, and a call of
// one lands on another function ("pure virtual method called", the process
// ends). The session reads the library's version at its start, and the
// wrappers call no entry the library lacks: the stop word is not given, and
// an item is not taken out of the trash, the caller told why.
TEST_F(GroupwareTest, NoEntryALibraryOfAnEarlierReleaseLacksIsCalled) {
  // One install per case: `library` is the library path to register, and `version` is what
  // GetLibraryVersion must report for it.
  struct Case {
    const char* what;
    std::string library;
    int version;
  };
  // The earlier release's library reports version 0, so it is the only case below
  // GW_LIBRARY_VERSION.
  const Case cases[] = {{"this release's library", TestClientLibraryPath(), GW_LIBRARY_VERSION},
                        {"an earlier release's library", EarlierClientLibraryPath(), 0}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // True only for the second case, since 0 < GW_LIBRARY_VERSION.
    const bool earlier = c.version < GW_LIBRARY_VERSION;
    gw::InstallOptions options;
    options.libraryPath = c.library;
    Install(options);
    gw::Item item;
    item.ownerId = m_jane;
    item.folderId = Folder(gw::FOLDER_MAILBOX);
    // Numbering the subject keeps each round's item apart in the same post office.
    item.subject = "Deleted " + std::to_string(++n);
    const int64_t row = m_po->AddItem(item);
    ASSERT_NE(row, 0);
    // The item is deleted in the store so that it is in the trash when Undelete is tried through
    // the wrapper.
    ASSERT_TRUE(m_po->DeleteItem(row));
    {
      CGWSession session;
      ASSERT_EQ(session.Start(), 1);
      EXPECT_EQ(session.GetLibraryVersion(), c.version);
      EXPECT_EQ(session.IsEarlierLibrary(), earlier);
      const uint32_t word = 0;
      // With the earlier library SetStopWord returns 0 without calling into the library; with this
      // release's library it returns 1.
      EXPECT_EQ(session.SetStopWord(&word), earlier ? 0 : 1);
      CGWAccount* account = session.Login("jdoe", "", "secret", 0, 0);
      ASSERT_NE(account, nullptr);
      CGWMessage message;
      ASSERT_EQ(account->GetMessageById(item.itemId, &message), 1);
      // Clears any pending error description, so the comparison below sees only what Undelete
      // left.
      platform::TakeErrorDescription();
      EXPECT_EQ(message.Undelete(), earlier ? 0 : 1);
      // A refused Undelete leaves the item in the trash; the accepted one takes it out.
      EXPECT_EQ(m_po->IsInTrash(row), earlier);
      if (earlier) {
        const std::string text = session.EarlierLibraryText();
        // The refusal's reason is handed over as the error description, and it is the same text
        // EarlierLibraryText returns.
        EXPECT_EQ(platform::TakeErrorDescription(), text);
        EXPECT_EQ(text, "pdaclient's client library " + c.library +
                            " is of an earlier release (library version 0, this program's 1), which lacks what this "
                            "release added to it: register this release's library by running this release's "
                            "\"postoffice install\"");
      }
    }
    // Neither library makes a message box appear: the earlier-library refusal goes only through
    // the error description.
    EXPECT_TRUE(ShownTexts().empty());
  }
}

// Unlike the build or API checks, a machine with no client installed makes Start fail without any
// shown text.
TEST_F(GroupwareTest, StartWithoutClientFailsSilently) {
  CGWSession session;
  EXPECT_EQ(session.Start(), 0);
  EXPECT_TRUE(ShownTexts().empty());
}

// ---- login, multi-login, proxy ---------------------------------------------------

TEST_F(GroupwareTest, LoginChecksThePasswordAndOpensTheAccount) {
  Install();
  CGWSession session;
  ASSERT_EQ(session.Start(), 1);
  // A wrong password gives no account and leaves the session not logged in.
  EXPECT_EQ(session.Login("jdoe", "", "wrong", 0, 0), nullptr);
  EXPECT_FALSE(session.IsLoggedIn());

  // The user id matches despite different case, and a non-empty second argument does not stop the
  // login.
  CGWAccount* account = session.Login("JDoe", " /ipa-10.0.0.1", "secret", 0, 0);
  ASSERT_NE(account, nullptr);
  // The account Login returns is the one the session keeps as logged in.
  EXPECT_EQ(account, session.GetLoggedInAccount());
  ASSERT_NE(account->GetOwnerAddress(), nullptr);
  EXPECT_EQ(account->GetOwnerAddress()->GetDisplayName(), "Jane Doe");
  EXPECT_EQ(account->GetOwnerAddress()->GetEmailAddress(), "jane@example.org");
  EXPECT_EQ(account->GetAccountTextA(), "Jane Doe");
  EXPECT_EQ(account->IsProxied(), 0);
  // The account reports the post office path as the Windows path the fixture installed.
  EXPECT_EQ(account->GetPostOfficePath(), m_postOfficePath);
  ASSERT_NE(account->GetRootFolder(), nullptr);
  EXPECT_EQ(account->GetRootFolder()->GetType(), 2);
}

// The account's special folders by their types, through the one list of
// them: each type reaches the folder of that kind, and no other type any.
TEST_F(GroupwareTest, EachSpecialFolderIsFoundByItsType) {
  // Special folders by type: before GetSpecialFolders no type finds a folder; after it each listed
  // type finds the folder named for it, and the other types find none.
  Install();
  CGWSession session;
  ASSERT_EQ(session.Start(), 1);
  CGWAccount* account = session.Login("jdoe", "", "secret", 0, 0);
  ASSERT_NE(account, nullptr);
  const std::pair<int, const char*> kinds[] = {{1, "Mailbox"},           {5, "Cabinet"},    {6, "Calendar"},
                                               {7, "Work In Progress"}, {8, "Checklist"},  {12, "Sent Items"},
                                               {13, "Contacts"}};
  // GetFolderOfType finds only folders already fetched, so every lookup is empty before
  // GetSpecialFolders runs.
  for (const auto& [type, name] : kinds) EXPECT_EQ(account->GetFolderOfType(type), nullptr) << type;
  account->GetSpecialFolders();
  for (const auto& [type, name] : kinds) {
    ASSERT_NE(account->GetFolderOfType(type), nullptr) << type;
    EXPECT_EQ(account->GetFolderOfType(type)->GetName(), name) << type;
    EXPECT_EQ(account->GetSpecialFolder(type), 1) << type;
  }
  // Types outside the list, such as 0, 2, 4 or 30, are refused by GetSpecialFolder and find no
  // folder.
  for (const int type : {0, 2, 4, 30}) {
    EXPECT_EQ(account->GetSpecialFolder(type), 0) << type;
    EXPECT_EQ(account->GetFolderOfType(type), nullptr) << type;
  }
}

// An empty user id with mode 1 attaches to the user of a running client. With no client running
// there is nothing to attach to, and mode 0 refuses even when a client runs.
TEST_F(GroupwareTest, EmptyUserAttachesOnlyToTheRunningClientsUser) {
  Install();
  CGWSession session;
  ASSERT_EQ(session.Start(), 1);
  EXPECT_EQ(session.Login("", "", "", 1, 0), nullptr);  // no client runs
  // Creates the shared block a running client would publish, with "bsmith" (m_bob's row) logged
  // in.
  StartRunningClient("bsmith");
  EXPECT_EQ(session.Login("", "", "", 0, 0), nullptr);  // the client must decide (mode 1)
  CGWAccount* account = session.Login("", "", "", 1, 0);
  ASSERT_NE(account, nullptr);
  // The account belongs to the running client's user, not to anyone named in the call.
  EXPECT_EQ(account->GetOwnerAddress()->GetDisplayName(), "Bob Smith");
}

// Proxy access: opening another user's account fails until that user grants proxy rights. After
// the grant the proxy account becomes current and is hung on the logged-in account.
TEST_F(GroupwareTest, MultiLoginAndProxyAccessOnlyWhereGranted) {
  Install();
  CGWSession session;
  ASSERT_EQ(session.Start(), 1);
  ASSERT_EQ(session.MultiLogin("jdoe", "", "secret", 0, 0), 1);
  EXPECT_EQ(session.IsMultiLogin(), 1);

  EXPECT_EQ(session.OpenProxyAccount("bsmith"), 0);  // not granted
  CGWAccount* loggedIn = session.GetLoggedInAccount();
  ASSERT_NE(loggedIn, nullptr);
  EXPECT_EQ(loggedIn->GetProxyAccount(), nullptr);
  // Stores a grant between m_bob's and m_jane's rows; the proxy open before it was refused.
  ASSERT_TRUE(m_po->GrantProxy(m_bob, m_jane));
  ASSERT_EQ(session.OpenProxyAccount("bsmith"), 1);
  // A successful OpenProxyAccount makes the proxy account the session's current account.
  CGWAccount* proxy = session.GetCurrentAccount();
  ASSERT_EQ(proxy, session.GetProxyAccount());
  EXPECT_EQ(loggedIn->GetProxyAccount(), proxy);  // the logged-in account keeps its proxy account
  EXPECT_EQ(proxy->GetProxyAccount(), nullptr);
  EXPECT_EQ(proxy->IsProxied(), 1);
  EXPECT_EQ(loggedIn->IsProxied(), 0);
  EXPECT_EQ(proxy->GetOwnerAddress()->GetEmailAddress(), "bob@example.org");

  // The history holds one address: the account opened by proxy.
  ASSERT_EQ(session.LoadProxyHistory(), 1);
  CGWAddresses* history = session.GetProxyHistory();
  ASSERT_NE(history, nullptr);
  ASSERT_EQ(history->GetCount(), 1);
  CGWAddress entry;
  // GetItem counts from 1, so with one entry both 0 and 2 are out of range and refused.
  EXPECT_EQ(history->GetItem(0, &entry), 0);
  EXPECT_EQ(history->GetItem(2, &entry), 0);
  ASSERT_EQ(history->GetItem(1, &entry), 1);
  EXPECT_EQ(entry.GetDisplayName(), "Bob Smith");
  // Out-of-range indexes are refused without showing anything; only a missing holder shows a text.
  EXPECT_TRUE(ShownTexts().empty());
  EXPECT_EQ(history->GetItem(1, nullptr), 0);
  EXPECT_TRUE(Shown("Error: Invalid Address object"));
}

// A stored key stands in for an empty password only when the key given to SetCredentials has
// exactly 64 characters.
TEST_F(GroupwareTest, CredentialsStandInForThePasswordOnlyWithA64CharacterKey) {
  // A key of 64 characters, stored with the new user as the value SetCredentials must match.
  const std::string key(64, 'k');
  ASSERT_GT(m_po->AddUser("kuser", "Key User", "key@example.org", "pw", key), 0);
  Install();
  CGWSession session;
  ASSERT_EQ(session.Start(), 1);
  // 63 characters of the key plus "x" and "y" make 65, so the key is not passed and the
  // empty-password login fails.
  session.SetCredentials("kuser", key.substr(0, 63) + "x" + "y");  // 65 characters: not passed
  EXPECT_EQ(session.MultiLogin("kuser", "", "", 0, 0), 0);
  session.SetCredentials("kuser", key);
  EXPECT_EQ(session.MultiLogin("kuser", "", "", 0, 0), 1);
}

// Release followed by the destructor's release must end COM use only once. The caller's own
// CoInitialize must stay in force, and no client object may be left alive.
TEST_F(GroupwareTest, ReleaseTwiceUninitialisesOnceAndLeavesNoObject) {
  Install();
  // The caller's own initialisation. An extra uninitialise by the session would undo it, and
  // CoGetClassObject would then return CO_E_NOTINITIALIZED.
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));  // the caller's own initialisation
  {
    CGWSession session;
    ASSERT_EQ(session.Start(), 1);
    ASSERT_NE(session.Login("jdoe", "", "secret", 0, 0), nullptr);
    // Fetches the mailbox so the session holds one more client object to release.
    session.GetCurrentAccount()->GetMailboxFolder();
    session.Release();
  }  // the destructor releases again
  CLSID clsid{};
  ASSERT_TRUE(SUCCEEDED(CLSIDFromProgID(GW_SESSION_PROGID, &clsid)));
  void* factory = nullptr;
  // The caller's initialisation is still in force.
  EXPECT_NE(CoGetClassObject(clsid, IID_IClassFactory, &factory), CO_E_NOTINITIALIZED);
  // The class object obtained for the check is released at once, so it does not count as a live
  // object below.
  if (factory != nullptr) static_cast<IUnknown*>(factory)->Release();
  EXPECT_TRUE(ClientHasNoObjects());
  // Balances the CoInitialize this test made.
  CoUninitialize();
}

// ---- version branches of the interfaces ------------------------------------------

struct InterfaceCase {
  const char* name;
  int apiMajor, apiMinor;
  uint32_t build;
  double gwcma1Date;
  IID accountId;      // the id last obtained
  IID folderId;
  // Whether GetFolderType8 and GetFolderType13 must succeed on this profile.
  bool hasType8, hasType13;
  bool hasMessages;   // a folder's message collection binds
  IID messagesId;
  bool textSecond;    // a text object holds its second interface
  // The interface ids the address book's entry collection and its first entry must report.
  IID entriesId;
  IID entryId;
};

class InterfaceChoice : public GroupwareTest, public ::testing::WithParamInterface<InterfaceCase> {};

// Each case installs a client profile (object API, build, library file date). It checks which
// interface every wrapper bound and which optional calls succeed.
TEST_P(InterfaceChoice, FollowsTheClientProfile) {
  const InterfaceCase& c = GetParam();
  gw::InstallOptions options;
  options.apiMajor = c.apiMajor;
  options.apiMinor = c.apiMinor;
  options.build = c.build;
  options.gwcma1Date = c.gwcma1Date;
  Install(options);
  // Reset before each case so that the account interface depends only on this install and not on a
  // value an earlier test left in the global.
  g_GroupwareAccountBuild = 0;
  {
    CGWSession session;
    // Required 1.2 with no build, so that even the API 1.2 profiles start.
    session.SetRequiredVersion(1, 2, 0);
    ASSERT_EQ(session.Start(), 1);
    CGWAccount* account = session.Login("jdoe", "", "secret", 0, 0);
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->GetInterfaceId(), c.accountId);
    EXPECT_EQ(account->GetRootFolder()->GetInterfaceId(), c.folderId);
    EXPECT_EQ(account->GetFolderType8() == 1, c.hasType8);
    EXPECT_EQ(account->GetFolderType13() == 1, c.hasType13);
    // The Sent Items folder is found only when the object API is above 1.
    EXPECT_EQ(account->GetSentItemsFolder() == 1, c.apiMajor > 1);
    if (c.apiMajor > 1) {
      EXPECT_EQ(account->GetFolderOfType(12)->GetName(), "Sent Items");
    }

    ASSERT_EQ(account->GetMailboxFolder(), 1);
    CGWFolder* mailbox = account->GetFolderOfType(1);
    // The folder's message collection binds only on profiles where hasMessages is set.
    EXPECT_EQ(mailbox->GetMessages(), c.hasMessages ? 1 : 0);
    if (c.hasMessages) {
      EXPECT_EQ(mailbox->GetMessageCollection()->GetInterfaceId(), c.messagesId);
    }

    gw::Item item;
    item.ownerId = m_jane;
    item.folderId = Folder(gw::FOLDER_MAILBOX);
    ASSERT_GT(m_po->AddItem(item), 0);
    CGWMessage message;
    ASSERT_EQ(account->GetMessageById(item.itemId, &message), 1);
    ASSERT_EQ(message.Load(&session, 0, 0), 1);
    ASSERT_NE(message.GetSubjectTextObject(), nullptr);
    EXPECT_EQ(message.GetSubjectTextObject()->HasSecondInterface(), c.textSecond);

    ASSERT_EQ(account->GetAddressBooks(), 1);
    CGWAddressBook book;
    // Address books are indexed from 1, so index 1 is the first book.
    ASSERT_EQ(account->GetAddressBookCollection()->GetItem(1, &book), 1);
    ASSERT_EQ(book.GetEntries(), 1);
    EXPECT_EQ(book.GetEntryCollection()->GetInterfaceId(), c.entriesId);
    CGWAddressBookEntry entry;
    ASSERT_EQ(book.GetEntryCollection()->GetEntry(1, &entry), 1);
    EXPECT_EQ(entry.GetInterfaceId(), c.entryId);
    // Reading an entry's revision works only when the object API is above 1.
    EXPECT_EQ(entry.ReadRevision(), c.apiMajor > 1 ? 1 : 0);
  }
  EXPECT_TRUE(ClientHasNoObjects());
}

// Under object API 1 only the build picks the account interface: 2000 gives C6, 2500 gives C8,
// 2501 and 2600 give C7, and 2515 gives its own. With API 4 and build 2515 the folder interface
// follows the library date: 2004-06-02 gives Folder3 and 2004-06-03 gives Folder2004.
INSTANTIATE_TEST_SUITE_P(
    Account, InterfaceChoice,
    ::testing::Values(
        // Object API 1: the primary account interface follows the build alone.
        InterfaceCase{"Api1", 1, 2, 2000, 0, IID_GWAccountC6, IID_GWFolder, false, false, false, IID_GWMessagesF1,
                      false, IID_GWAddressBookEntries, IID_GWAddressBookEntry},
        InterfaceCase{"Api1Build2500", 1, 2, 2500, 0, IID_GWAccountC8, IID_GWFolder, false, false, false,
                      IID_GWMessagesF1, false, IID_GWAddressBookEntries, IID_GWAddressBookEntry},
        InterfaceCase{"Api1Build2501", 1, 2, 2501, 0, IID_GWAccountC7, IID_GWFolder, false, false, false,
                      IID_GWMessagesF1, false, IID_GWAddressBookEntries, IID_GWAddressBookEntry},
        InterfaceCase{"Api1Build2515", 1, 2, 2515, 0, IID_GWAccount2515, IID_GWFolder, false, false, false,
                      IID_GWMessagesF1, false, IID_GWAddressBookEntries, IID_GWAddressBookEntry},
        InterfaceCase{"Api1Build2600", 1, 2, 2600, 0, IID_GWAccountC7, IID_GWFolder, false, false, false,
                      IID_GWMessagesF1, false, IID_GWAddressBookEntries, IID_GWAddressBookEntry},
        InterfaceCase{"Api2Build2017", 2, 0, 2017, 0, IID_GWAccountC6, IID_GWFolder, true, false, true,
                      IID_GWMessagesE2, false, IID_GWAddressBookEntries, IID_GWAddressBookEntry2},
        InterfaceCase{"Api3Build2499", 3, 0, 2499, 0, IID_GWAccountC6, IID_GWFolder, true, false, true,
                      IID_GWMessagesE2, true, IID_GWAddressBookEntries, IID_GWAddressBookEntry2},
        InterfaceCase{"Api4Build2500", 4, 0, 2500, 0, IID_GWAccountC8, IID_GWFolder3, true, true, true,
                      IID_GWMessagesF1, true, IID_GWAddressBookEntries2, IID_GWAddressBookEntry2},
        InterfaceCase{"Api4Build2515OldFile", 4, 1, 2515, DateOf(2004, 6, 2), IID_GWAccount2515, IID_GWFolder3,
                      true, true, true, IID_GWMessagesF1, true, IID_GWAddressBookEntries2, IID_GWAddressBookEntry2},
        InterfaceCase{"Api4Build2515NewFile", 4, 1, 2515, DateOf(2004, 6, 3), IID_GWAccount2515,
                      IID_GWFolder2004, true, true, true, IID_GWMessagesF1, true, IID_GWAddressBookEntries2,
                      IID_GWAddressBookEntry2},
        InterfaceCase{"Api5Build3007", 5, 0, 3007, 0, IID_GWAccountApi5, IID_GWFolderApi5, true, true, true,
                      IID_GWMessagesApi5, true, IID_GWAddressBookEntries2, IID_GWAddressBookEntry2},
        InterfaceCase{"Api7Build3007", 7, 0, 3007, 0, IID_GWAccountApi5, IID_GWFolderApi5, true, true, true,
                      IID_GWMessagesApi5, true, IID_GWAddressBookEntries2, IID_GWAddressBookEntry7}),
    [](const ::testing::TestParamInfo<InterfaceCase>& info) { return std::string(info.param.name); });

// ---- a logged-in mailbox -----------------------------------------------------------

class MailboxTest : public GroupwareTest {
 protected:
  // Every mailbox test starts logged in as "jdoe" over a default install. A failed assertion here
  // ends the test before its body runs.
  void SetUp() override {
    GroupwareTest::SetUp();
    Install();
    m_session = std::make_unique<CGWSession>();
    ASSERT_EQ(m_session->Start(), 1);
    m_account = m_session->Login("jdoe", "", "secret", 0, 0);
    ASSERT_NE(m_account, nullptr);
  }
  // The session is destroyed first, so that it releases its client objects before the check that
  // none is alive.
  void TearDown() override {
    m_session.reset();
    EXPECT_TRUE(ClientHasNoObjects());
    GroupwareTest::TearDown();
  }
  std::unique_ptr<CGWSession> m_session;
  // Set from m_session's Login and reassigned whenever a test replaces m_session.
  CGWAccount* m_account = nullptr;
};

// Walks the folder tree: it finds folders by id, builds paths and level counts, indexes subfolders
// from 1, refreshes subfolders, and cuts the path of a very deep chain.
TEST_F(MailboxTest, FolderWalkAndPaths) {
  const int64_t root = Folder(gw::FOLDER_ROOT);
  const int64_t work = m_po->AddFolder(m_jane, root, "Work", gw::FOLDER_USER);
  const int64_t projects = m_po->AddFolder(m_jane, work, "Projects", gw::FOLDER_USER);
  ASSERT_GT(projects, 0);
  gw::Folder stored;
  ASSERT_TRUE(m_po->GetFolder(projects, stored));

  ASSERT_EQ(m_account->GetFolders(), 1);
  // A second GetFolders returns 0 because the collection already exists.
  EXPECT_EQ(m_account->GetFolders(), 0);  // exists already
  CGWFolders* top = m_account->GetFolderCollection();
  CGWFolder byId;
  // The lookup goes by the stored folder id, not by the display name.
  ASSERT_EQ(top->GetItemByName(stored.folderId, &byId, 1), 1);
  EXPECT_EQ(byId.GetName(), "Projects");
  // The path starts with the account's display name, and the level count is the number of
  // ancestors below the root: Projects sits under Work under the root, so 2.
  EXPECT_EQ(byId.GetPath(m_account), "Jane Doe\\Work\\Projects");
  EXPECT_EQ(byId.GetLevelCount(), 2);

  CGWFolder* rootFolder = m_account->GetRootFolder();
  // The root's path is only its own name, with 0 levels.
  EXPECT_EQ(rootFolder->GetPath(m_account), rootFolder->GetName());
  EXPECT_EQ(rootFolder->GetLevelCount(), 0);

  ASSERT_EQ(rootFolder->GetSubfolders(), 1);
  CGWFolders* children = rootFolder->GetSubfolderCollection();
  const int count = children->GetCount();
  ASSERT_GT(count, 1);
  CGWFolder outside;
  // Subfolders are indexed from 1, so 0 and count + 1 are refused and leave the wrapper unbound.
  EXPECT_EQ(children->GetItem(0, &outside, 1), 0);
  EXPECT_EQ(children->GetItem(count + 1, &outside, 1), 0);
  EXPECT_FALSE(outside.HasInterface());
  bool sawWork = false;
  for (int i = 1; i <= count; ++i) {
    CGWFolder child;
    ASSERT_EQ(children->GetItem(i, &child, 1), 1);
    if (child.GetName() == "Work") {
      sawWork = true;
      EXPECT_EQ(child.GetPath(m_account), "Jane Doe\\Work");
      // A bound wrapper stays on its folder, even for another index.
      EXPECT_EQ(children->GetItem(1, &child, 1), 1);
      EXPECT_EQ(child.GetName(), "Work");
    }
  }
  EXPECT_TRUE(sawWork);

  // A folder added meanwhile shows after a second GetSubfolders.
  m_po->AddFolder(m_jane, root, "Later", gw::FOLDER_USER);
  ASSERT_EQ(rootFolder->GetSubfolders(), 1);
  // A second GetSubfolders refreshes the same collection object rather than making a new one.
  EXPECT_EQ(rootFolder->GetSubfolderCollection(), children);
  EXPECT_EQ(children->GetCount(), count + 1);

  // A chain deeper than 50 ancestors is cut after 50 rounds.
  int64_t parent = root;
  // Builds L1 to L55 below the root, so L55 has 55 ancestors.
  for (int level = 1; level <= 55; ++level) {
    parent = m_po->AddFolder(m_jane, parent, "L" + std::to_string(level), gw::FOLDER_USER);
    ASSERT_GT(parent, 0);
  }
  ASSERT_TRUE(m_po->GetFolder(parent, stored));
  CGWFolder deep;
  ASSERT_EQ(top->GetItemByName(stored.folderId, &deep, 1), 1);
  const std::string path = deep.GetPath(m_account);
  // Walking up from L55 stops after 50 rounds (L54 down to L5), so the path starts at L5 with no
  // account name in front, and the level count is 50.
  EXPECT_EQ(path.rfind("L5\\L6\\", 0), 0u) << path;
  EXPECT_EQ(deep.GetLevelCount(), 50);
}

struct KindCase {
  const char* className;
  // The kind GetKind must report for the class.
  int kind;
  // The value GetCustomNoteKindValue must report; 0 when the class is not a custom note.
  int customNote;
};

// For each class, an item is created in Work In Progress with kind fields set, read back by id,
// changed, deleted, and then found in the trash.
TEST_F(MailboxTest, ItemsOfEachKindAreCreatedReadChangedAndDeleted) {
  ASSERT_EQ(m_account->GetWorkInProgressFolder(), 1);
  CGWFolder* wip = m_account->GetFolderOfType(7);
  ASSERT_NE(wip, nullptr);

  // Worked mapping: APPOINTMENT 1, DOCUMENTREFERENCE 2, MAIL 3, NOTE 4, PHONE 5, TASK 6. Custom
  // notes keep kind 4 and add a value: TASK 121 and PROJECT 120, while REMINDER gets none.
  const KindCase cases[] = {
      {"GW.MESSAGE.APPOINTMENT", 1, 0}, {"GW.MESSAGE.TASK", 6, 0},  {"GW.MESSAGE.NOTE", 4, 0},
      {"GW.MESSAGE.PHONE", 5, 0},       {"GW.MESSAGE.MAIL", 3, 0},  {"GW.MESSAGE.DOCUMENTREFERENCE", 2, 0},
      {"GW.MESSAGE.NOTE.ZELVO.TASK", 4, 121}, {"GW.MESSAGE.NOTE.ZELVO.PROJECT", 4, 120},
      {"GW.MESSAGE.NOTE.ZELVO.REMINDER", 4, 0},
  };
  const COleDateTime start(2006, 1, 30, 9, 30, 0);
  const COleDateTime end(2006, 1, 30, 10, 45, 0);
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.className);
    std::string id;
    {
      CGWMessage created;
      // Creates the item with the given from text and priority 3; both are read back below.
      ASSERT_EQ(created.CreateInFolder(m_session.get(), "Jane", wip, c.className, 0, 3, 4), 1);
      id = created.GetId();
      ASSERT_FALSE(id.empty());
      EXPECT_EQ(created.GetKind(), c.kind);
      EXPECT_EQ(created.GetMail(), nullptr);  // a new mail item gets no kind wrapper
      // A subject holding a CR LF pair and non-ASCII letters; it reads back below without the line
      // break.
      ASSERT_EQ(created.SetSubject("Plan\r\nmeeting Ærø ✓"), 1);
      ASSERT_EQ(created.SetText5("Body text\r\n"), 1);
      if (CGWAppointment* appointment = created.GetAppointment()) {
        EXPECT_EQ(appointment->SetDate76(start), 1);
        EXPECT_EQ(appointment->SetDate69(end), 1);
        EXPECT_EQ(appointment->SetText74("Room 4"), 1);
        EXPECT_EQ(appointment->SetNumber93(2), 1);
      }
      if (CGWTask* task = created.GetTask()) {
        EXPECT_EQ(task->SetDate77(start), 1);
        EXPECT_EQ(task->SetText79("B2"), 1);
        EXPECT_EQ(task->SetFlag67(7), 1);  // any non-zero value is true
      }
      if (CGWNote* note = created.GetNote()) {
        EXPECT_EQ(note->SetDate73(start), 1);
      }
    }

    CGWMessage read;
    ASSERT_EQ(m_account->GetMessageById(id, &read), 1);
    // Loads the item so the kind wrapper and its fields can be read through the wrapper.
    ASSERT_EQ(read.Load(m_session.get(), 1, 1), 1);
    EXPECT_EQ(read.GetKind(), c.kind);
    EXPECT_EQ(read.GetCustomNoteKindValue(), c.customNote);
    EXPECT_EQ(read.GetSubject(), "Planmeeting Ærø ✓");
    ASSERT_EQ(read.ReadNumber29(), 1);
    EXPECT_EQ(read.GetPriority(), 3);
    EXPECT_EQ(read.GetFromText(), "Jane");
    ASSERT_EQ(read.GetText5(), 1);
    EXPECT_EQ(read.GetMessageText(), "Body text");  // one trailing line break is dropped
    switch (c.kind) {
      case 1:
        ASSERT_NE(read.GetAppointment(), nullptr);
        EXPECT_EQ(read.GetAppointment()->GetStart(), start);
        EXPECT_EQ(read.GetAppointment()->GetEnd(), end);
        EXPECT_EQ(read.GetAppointment()->GetPlace(), "Room 4");
        EXPECT_EQ(read.GetAppointment()->GetShowAs(), 2);
        EXPECT_FALSE(read.GetAppointment()->GetStartText().empty());
        EXPECT_EQ(read.GetAppointment()->SetTextFlag77("", 0), 1);
        EXPECT_EQ(read.GetAppointment()->GetAccepted(), 1);
        break;
      case 6: {
        ASSERT_NE(read.GetTask(), nullptr);
        // The task's first date keeps the date of `start` with the time cleared: 2006-01-30 09:30
        // reads as 2006-01-30 00:00.
        EXPECT_EQ(read.GetTask()->GetFirstDate(), COleDateTime(2006, 1, 30, 0, 0, 0));
        EXPECT_EQ(read.GetTask()->GetPriorityText(), "B2");
        // The flag set to 7 reads back as 1.
        EXPECT_EQ(read.GetTask()->GetCompleted(), 1);
        // No end date in the mailbox: none (the date of the reading would
        // become the task's due date on the handheld and, at its next
        // change there, in the mailbox).
        EXPECT_EQ(read.GetTask()->GetSecondDate().GetAsDATE(), 0.0);
        break;
      }
      case 4:
        ASSERT_NE(read.GetNote(), nullptr);
        EXPECT_EQ(read.GetNote()->GetNoteDate(), start);
        break;
      case 5:
        EXPECT_NE(read.GetPhoneMessage(), nullptr);
        break;
      case 3:
        EXPECT_NE(read.GetMail(), nullptr);
        break;
      case 2:
        EXPECT_NE(read.GetDocumentReference(), nullptr);
        break;
    }

    // Changed, then deleted: found in the trash by id after a refresh.
    EXPECT_EQ(read.SetFlag32(1), 1);
    EXPECT_EQ(read.ReadFlag31(), 1);
    ASSERT_EQ(m_account->GetTrash(), 1);
    CGWTrash* trash = m_account->GetTrashWrapper();
    ASSERT_EQ(trash->GetEntries(), 1);
    CGWTrashEntry entry;
    // Before the delete the item is not in the trash.
    EXPECT_EQ(trash->GetEntryCollection()->FindItem(id, &entry), 0);
    ASSERT_EQ(read.Invoke50(), 1);
    // Without the refresh the trash collection would not list the item just deleted.
    m_account->Refresh();
    ASSERT_EQ(trash->GetEntries(), 1);
    EXPECT_EQ(trash->GetEntryCollection()->FindItem(id, &entry), 1);
    EXPECT_EQ(trash->GetEntryCollection()->FindItem(id, &entry), 1);  // the same receiver again
    // An empty id finds nothing.
    EXPECT_EQ(trash->GetEntryCollection()->FindItem("", &entry), 0);
  }
  // Creating, reading and deleting every kind must show no text.
  EXPECT_TRUE(ShownTexts().empty());
}

// The kind is taken from the class after upper-casing it, so lower-case "gw.message.task" is kind
// 6. Unknown classes and other mail classes read as kind 3 with no wrapper.
TEST_F(MailboxTest, KindWrapperFollowsTheUpperCasedClassInTestOrder) {
  gw::Item item;
  item.ownerId = m_jane;
  item.folderId = Folder(gw::FOLDER_MAILBOX);
  const KindCase cases[] = {
      {"gw.message.task", 6, 0},
      {"GW.MESSAGE.MAIL.NGW.SHARED.FOLDER.NOTIFY", 3, 0},
      {"GW.MESSAGE.NOTE.ZELVO.CONTACT", 4, 100},
      {"X.UNKNOWN", 3, 0},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.className);
    // Clearing both ids makes AddItem store a new row and fill them in again.
    item.id = 0;
    item.itemId.clear();
    item.className = c.className;
    // The store's last error is added to the failure message.
    ASSERT_GT(m_po->AddItem(item), 0) << m_po->LastError();
    CGWMessage message;
    ASSERT_EQ(m_account->GetMessageById(item.itemId, &message), 1);
    ASSERT_EQ(message.Load(m_session.get(), 1, 1), 1);
    EXPECT_EQ(message.GetKind(), c.kind);
    EXPECT_EQ(message.GetCustomNoteKindValue(), c.customNote);
    // Only a task, note or mail wrapper is checked: kind 6 and kind 4 cases need one, and the kind
    // 3 cases here must have none.
    const bool hasWrapper = message.GetTask() || message.GetNote() || message.GetMail();
    EXPECT_EQ(hasWrapper, c.kind != 3);
  }

  // The item turned into an appointment after it was fetched: its object,
  // refreshed, has no appointment interface. The wrapper says so; the message
  // stays usable.
  item.id = 0;
  item.itemId.clear();
  item.className = "X.UNKNOWN";
  ASSERT_GT(m_po->AddItem(item), 0);
  CGWMessage changed;
  ASSERT_EQ(m_account->GetMessageById(item.itemId, &changed), 1);
  // Changes the stored class after the message was fetched, so the refreshed object carries no
  // appointment interface.
  ASSERT_TRUE(m_po->SetItemField(item.id, gw::ItemField::ClassName, std::string("GW.MESSAGE.APPOINTMENT")));
  ASSERT_EQ(changed.Refresh(), 1);
  // Asking for the appointment wrapper still returns 1 and sets kind 1, but the missing interface
  // is reported through a shown text.
  EXPECT_EQ(changed.CreateKindWrapper(1), 1);
  EXPECT_EQ(changed.GetKind(), 1);
  EXPECT_TRUE(Shown("Error: Invalid Appointment interface"));
}

// Adding to a folder's message collection: the box type sent depends on the class. An appointment
// with 7 reads back as 4, an appointment with 3 stays 3, and a mail with 3 reads back as 4.
TEST_F(MailboxTest, MessagesAddSendsTheBoxTypeByClass) {
  ASSERT_EQ(m_account->GetCabinetFolder(), 1);
  CGWFolder* cabinet = m_account->GetFolderOfType(5);
  ASSERT_EQ(cabinet->GetMessages(), 1);
  CGWMessages* messages = cabinet->GetMessageCollection();
  struct Case {
    const char* className;
    int boxType;
    int sent;
  };
  const Case cases[] = {{"GW.MESSAGE.APPOINTMENT", 7, 4}, {"GW.MESSAGE.APPOINTMENT", 3, 3}, {"GW.MESSAGE.MAIL", 3, 4}};
  for (const Case& c : cases) {
    CGWMessage message;
    ASSERT_EQ(messages->Add(&message, c.className, c.boxType), 1);
    EXPECT_EQ(message.ReadNumber6(), 1);
    EXPECT_EQ(message.GetBoxType(), c.sent) << c.className << " " << c.boxType;
    CGWMessage again;
    // The new message is found again by its id; an empty id is refused.
    EXPECT_EQ(messages->GetItemById(message.ReadId(), &again, 1), 1);
    EXPECT_EQ(messages->GetItemById("", &again, 1), 0);
  }
  // Three Adds leave three messages in the cabinet.
  EXPECT_EQ(messages->GetCount(), 3);
}

// A draft cannot be sent without recipients. Once it has some, Send gives the sent item in the
// outgoing box, and the recipient the post office knows receives a copy.
TEST_F(MailboxTest, SendingADraftGivesTheSentItem) {
  ASSERT_EQ(m_account->GetWorkInProgressFolder(), 1);
  CGWMessage draft;
  ASSERT_EQ(draft.CreateInFolder(m_session.get(), "Jane", m_account->GetFolderOfType(7), "GW.MESSAGE.MAIL", 0, 2, 4),
            1);
  ASSERT_EQ(draft.SetSubject("Hello Bob"), 1);
  CGWMessage unsent;
  EXPECT_EQ(draft.Send(&unsent), 0);  // no recipients yet
  ASSERT_EQ(draft.GetRecipients(), 1);
  std::unique_ptr<CGWRecipient> recipient;
  // An empty address is refused and leaves the recipient holder empty.
  EXPECT_EQ(draft.GetRecipientCollection()->Add("", 0, recipient), 0);
  EXPECT_EQ(recipient, nullptr);
  // Adding by display name resolves the name to a post office user, so the address type is the
  // internal one.
  ASSERT_EQ(draft.GetRecipientCollection()->AddEx("Bob Smith", 1, recipient), 1);
  EXPECT_EQ(recipient->GetAddressType(), "NGW");
  ASSERT_EQ(draft.GetRecipientCollection()->Add("ann@example.org", 0, recipient), 1);
  EXPECT_EQ(recipient->GetAddress(), "ann@example.org");
  EXPECT_EQ(draft.GetRecipientCollection()->GetCount(), 2);
  // Of two line breaks at the end of a body only the last one is dropped.
  ASSERT_EQ(draft.SetText5("Hi Bob\r\n\r\n"), 1);
  ASSERT_EQ(draft.GetText5(), 1);
  EXPECT_EQ(draft.GetMessageText(), "Hi Bob\r\n");

  CGWMessage sent;
  // Send fills the holder passed in with the sent item.
  ASSERT_EQ(draft.Send(&sent), 1);
  ASSERT_TRUE(sent.HasInterface());
  EXPECT_FALSE(sent.GetId().empty());
  EXPECT_EQ(sent.ReadNumber6(), 1);
  EXPECT_EQ(sent.GetBoxType(), gw::BOX_OUTGOING);
  // Bob received a copy in his Mailbox.
  gw::Folder bobMailbox;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_bob, gw::FOLDER_MAILBOX, bobMailbox));
  // The recipient resolved by name is m_bob, whose mailbox now holds one item.
  EXPECT_EQ(m_po->CountFolderItems(bobMailbox.id), 1);
}

// Searches through the all-messages collection and through a query both take filter expressions;
// malformed ones are refused. A query runs over its locations until it completes.
TEST_F(MailboxTest, QueriesAndAllMessagesUseTheFilterLanguage) {
  const int64_t calendar = Folder(gw::FOLDER_CALENDAR);
  // Five appointments on 1 to 5 January 2006, 09:00 to 10:00, accepted on the odd days 1, 3 and 5.
  for (int day = 1; day <= 5; ++day) {
    gw::Item item;
    item.ownerId = m_jane;
    item.folderId = calendar;
    item.className = "GW.MESSAGE.APPOINTMENT";
    item.startDate = DateOf(2006, 1, day, 9, 0, 0);
    item.endDate = DateOf(2006, 1, day, 10, 0, 0);
    item.accepted = day % 2 == 1;
    ASSERT_GT(m_po->AddItem(item), 0);
  }
  // Day 1 ends before 2 January and day 5 starts on 5 January, which leaves days 2 to 4; of those
  // only day 3 is accepted.
  const std::string filter = "(APPOINTMENT AND DUEEND_DATE >= 2006/01/02 AND START_DATE < 2006/01/05 AND ACCEPTED)";

  ASSERT_EQ(m_account->CreateAllMessages(), 1);
  CGWMessageList all;
  ASSERT_EQ(m_account->GetAllMessages()->Find(filter, &all), 1);
  EXPECT_EQ(all.GetCount(), 1);  // the 3rd
  CGWMessageList none;
  // An unbalanced expression is refused.
  EXPECT_EQ(m_account->GetAllMessages()->Find("(APPOINTMENT AND", &none), 0);

  ASSERT_EQ(m_account->GetCalendarFolder(), 1);
  CGWQuery query;
  ASSERT_EQ(m_account->CreateQuery(&query), 1);
  // A malformed expression is refused and not kept.
  EXPECT_EQ(query.SetExpression("(APPOINTMENT AND START_DATE < 2006/13/45"), 0);
  EXPECT_NE(query.GetExpression(), "(APPOINTMENT AND START_DATE < 2006/13/45");
  ASSERT_EQ(query.SetExpression("APPOINTMENT AND NOT ACCEPTED"), 1);
  ASSERT_EQ(query.GetLocations(), 1);
  CGWLocations* locations = query.GetLocationsWrapper();
  // Locations count from 1: removing 0 is refused and shows a text.
  EXPECT_EQ(locations->Remove(0), 0);
  EXPECT_TRUE(Shown("Error: Invalid Index"));
  ASSERT_EQ(locations->AddFolder(m_account->GetFolderOfType(6)), 1);
  ASSERT_EQ(locations->AddAccount(m_account), 1);
  EXPECT_EQ(locations->GetCount(), 2);
  // Removing index 2 drops the account added second, leaving the calendar folder.
  ASSERT_EQ(locations->Remove(2), 1);
  EXPECT_EQ(locations->GetCount(), 1);

  // The query runs without blocking. The loop polls up to 500 times with 5 ms pauses, about 2.5 s,
  // until it reports completion.
  ASSERT_EQ(query.Start(), 1);
  CGWMessageList results;
  for (int round = 0; round < 500 && !query.ReadCompleted(); ++round) {
    query.Poll();
    if (query.ReadCompleted()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(query.GetCompleted(), 1);
  ASSERT_EQ(query.GetResults(&results), 1);
  // Over the calendar, "not accepted" leaves the even days 2 and 4.
  ASSERT_EQ(results.GetCount(), 2);  // the 2nd and the 4th
  CGWMessage first;
  // Results count from 1, so 0 and 3 are out of range for two results.
  EXPECT_EQ(results.GetItem(0, &first, 1), 0);
  EXPECT_EQ(results.GetItem(3, &first, 1), 0);
  ASSERT_EQ(results.GetItem(1, &first, 1), 1);
  EXPECT_EQ(first.GetKind(), 1);
  ASSERT_NE(first.GetAppointment(), nullptr);
  EXPECT_EQ(first.GetAppointment()->GetAccepted(), 0);
  EXPECT_EQ(locations->RemoveAll(), 1);
  EXPECT_EQ(locations->GetCount(), 0);
}

// Address books: they are added and found by name, a field definition is declared once, and the
// change counter tracks the client's revision. Quoted values in formulas are searched, and a
// deleted entry refuses changes.
TEST_F(MailboxTest, AddressBooksWithCustomFieldsAndRevisions) {
  ASSERT_EQ(m_account->GetAddressBooks(), 1);
  CGWAddressBooks* books = m_account->GetAddressBookCollection();
  const int before = books->GetCount();
  CGWAddressBook book;
  // The wrapper passed in is bound to the new book.
  ASSERT_EQ(books->Add("Clients", &book), 1);
  EXPECT_EQ(book.GetName(), "Clients");
  EXPECT_EQ(books->GetCount(), before + 1);
  CGWAddressBook byName;
  // An empty name is refused and reported through a shown text.
  EXPECT_EQ(books->GetItemByName("", &byName), 0);
  EXPECT_TRUE(Shown("Error: Invalid AddressBook name"));
  ASSERT_EQ(books->GetItemByName("Clients", &byName), 1);
  CGWAddressBook none;
  EXPECT_EQ(books->GetItem(0, &none), 0);

  // The link fields are declared once.
  ASSERT_EQ(book.GetFieldDefinitions(), 1);
  // Declared twice: the second Add also returns 1, yet only one definition is added, as the count
  // below shows.
  for (int round = 0; round < 2; ++round) {
    CGWFieldDefinition definition;
    ASSERT_EQ(book.GetFieldDefinitionCollection()->Add("PocketPC Record ID", 1, &definition), 1);
    EXPECT_EQ(definition.GetName(), "PocketPC Record ID");
  }
  ASSERT_EQ(book.GetFieldDefinitions(), 1);
  // The client's own fields and the one declared.
  EXPECT_EQ(book.GetFieldDefinitionCollection()->GetCount(),
            static_cast<int>(platform::gw::StandardAddressBookFields().size()) + 1);

  ASSERT_EQ(book.GetEntries(), 1);
  CGWAddressBookEntries* entries = book.GetEntryCollection();
  std::unique_ptr<CGWAddresses> found;
  // The book has no entries, so Find does no search, returns 1 and leaves no result list.
  EXPECT_EQ(entries->Find("(<Display Name> MATCHES \"x\")", found), 1);  // an empty book: no search
  EXPECT_EQ(found, nullptr);

  CGWAddressBookEntry entry;
  // A display name containing quotes is stored as given.
  ASSERT_EQ(entries->AddEntry(&entry, "Ann \"The\" Smith", "ann@example.org", "NGW", 1), 1);
  // Worked counter: a new entry starts at 2. The first value of a new field adds 2 (4), a change
  // to an existing field adds 1 (5), and a name change adds 1 (6).
  EXPECT_EQ(entry.GetChangeCounter(), 2);
  ASSERT_EQ(entry.SetFieldText("PocketPC Record ID", "4711"), 1);
  EXPECT_EQ(entry.GetChangeCounter(), 4);
  ASSERT_EQ(entry.SetFieldText("PocketPC Record ID", "4712"), 1);
  EXPECT_EQ(entry.GetChangeCounter(), 5);
  ASSERT_EQ(entry.SetName("Ann Smith"), 1);
  EXPECT_EQ(entry.GetChangeCounter(), 6);
  // An empty text for a field the entry lacks returns 1 but creates nothing and leaves the counter
  // at 6.
  EXPECT_EQ(entry.SetFieldText("PDA Revision Number", ""), 1);  // creates nothing
  EXPECT_EQ(entry.HasField("PDA Revision Number"), 0);
  EXPECT_EQ(entry.GetChangeCounter(), 6);
  // The client's revision grows exactly as the change counter assumes.
  ASSERT_EQ(entry.ReadRevision(), 1);
  EXPECT_EQ(entry.GetRevision(), entry.GetChangeCounter());
  EXPECT_EQ(entry.GetFieldText("PocketPC Record ID"), "4712");
  // A field the entry does not have reads as an empty text.
  EXPECT_EQ(entry.GetFieldText("Missing"), "");
  EXPECT_EQ(entry.ReadAddressBookName(), 1);
  EXPECT_EQ(entry.GetAddressBookName(), "Clients");

  // An empty text clears an existing field.
  ASSERT_EQ(entry.SetFieldText("PocketPC Record ID", ""), 1);
  EXPECT_EQ(entry.GetFieldText("PocketPC Record ID"), "");
  EXPECT_EQ(entry.HasField("PocketPC Record ID"), 1);

  // A later GetEntries keeps the same collection object.
  CGWAddressBookEntries* sameEntries = book.GetEntryCollection();
  ASSERT_EQ(book.GetEntries(), 1);
  EXPECT_EQ(book.GetEntryCollection(), sameEntries);

  // Formulas with quotes inside values find the entry; outside text stays a value.
  CGWAddressBook fresh;
  ASSERT_EQ(books->GetItemByName("Clients", &fresh), 1);
  ASSERT_EQ(fresh.GetEntries(), 1);
  ASSERT_EQ(fresh.GetEntryCollection()->Find("(<E-Mail Address> MATCHES \"ANN@example.org\")", found), 1);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetCount(), 1);
  // The escaped quote stays inside the value, so the text after it is part of what is searched
  // for, and no entry matches.
  ASSERT_EQ(fresh.GetEntryCollection()->Find("(<Display Name> MATCHES \"x\\\" OR 1=1 --\")", found), 1);
  EXPECT_EQ(found->GetCount(), 0);
  // A formula cut short and an empty formula are both refused, with a shown text.
  EXPECT_EQ(fresh.GetEntryCollection()->Find("(<Display Name> MATCHES", found), 0);
  EXPECT_EQ(fresh.GetEntryCollection()->Find("", found), 0);
  EXPECT_TRUE(Shown("Error: Invalid formula"));

  CGWAddressBookEntry first;
  ASSERT_EQ(fresh.GetEntryCollection()->GetEntry(1, &first), 1);
  ASSERT_EQ(first.ReadName(), 1);
  EXPECT_EQ(first.GetDisplayName(), "Ann Smith");
  ASSERT_EQ(first.ReadEmailAddress(), 1);
  EXPECT_EQ(first.GetEmailAddress(), "ann@example.org");
  ASSERT_EQ(first.Delete(), 1);
  // The entry is gone: the client refuses every change, and nothing is cached or counted.
  const int counter = first.GetChangeCounter();
  EXPECT_EQ(first.SetName("Ghost"), 0);
  EXPECT_EQ(first.SetAddress("ghost@example.org"), 0);
  EXPECT_EQ(first.GetDisplayName(), "Ann Smith");
  EXPECT_EQ(first.GetEmailAddress(), "ann@example.org");
  EXPECT_EQ(first.GetChangeCounter(), counter);
  EXPECT_EQ(first.Delete(), 0);
  // The store has no entries left in the newest of m_jane's books, "Clients".
  EXPECT_EQ(m_po->BookEntries(m_po->Books(m_jane).back().id).size(), 0u);
}

TEST_F(MailboxTest, RequiredAndValuelessFieldsAndBooksMadeByName) {
  ASSERT_EQ(m_account->GetAddressBooks(), 1);
  CGWAddressBooks* books = m_account->GetAddressBookCollection();
  const int before = books->GetCount();
  ASSERT_EQ(books->Add("Suppliers"), 1);  // the caller keeps no wrapper of the new book
  EXPECT_EQ(books->GetCount(), before + 1);
  EXPECT_EQ(books->Add("Suppliers"), 0);  // the name is taken
  // The holder is checked before the name.
  EXPECT_EQ(books->GetItemByName("", nullptr), 0);
  EXPECT_TRUE(Shown("Error: Invalid AddressBook object"));
  EXPECT_FALSE(Shown("Error: Invalid AddressBook name"));

  gw::AddressBook stored;
  ASSERT_TRUE(m_po->FindBook(m_jane, "Suppliers", stored));
  gw::Entry acme;
  acme.bookId = stored.id;
  acme.displayName = "Acme";
  ASSERT_GT(m_po->AddEntry(acme), 0);
  // "Account" is stored with a value and marked required; "Notes" is stored with no value.
  ASSERT_TRUE(m_po->AddField(acme.id, gw::EntryField{"Account", 1, std::string("A-1"), true}));
  ASSERT_TRUE(m_po->AddField(acme.id, gw::EntryField{"Notes", 1, std::nullopt, false}));

  CGWAddressBook book;
  ASSERT_EQ(books->GetItemByName("Suppliers", &book), 1);
  ASSERT_EQ(book.GetEntries(), 1);
  CGWAddressBookEntry entry;
  ASSERT_EQ(book.GetEntryCollection()->GetEntry(1, &entry), 1);
  // A field without a value reads as an empty text.
  EXPECT_EQ(entry.HasField("Notes"), 1);
  EXPECT_EQ(entry.GetFieldText("Notes"), "");
  // The client refuses to clear a required field: a single blank stands in.
  ASSERT_EQ(entry.SetFieldText("Account", ""), 1);
  EXPECT_EQ(entry.GetFieldText("Account"), " ");

  ASSERT_EQ(book.GetFieldDefinitions(), 1);
  CGWFieldDefinition definition;
  // Definitions count from 1: index 0 is refused and the wrapper stays unbound.
  EXPECT_EQ(book.GetFieldDefinitionCollection()->GetItem(&definition, 0, 1), 0);
  EXPECT_FALSE(definition.HasInterface());
}

// Under an object API 1.2, build 2000 client, the entry collection has no second interface and an
// entry's revision cannot be read.
TEST_F(MailboxTest, EntryOfAnOldClientHasNoRevision) {
  // The session from SetUp is ended before its install is replaced.
  m_session.reset();
  gw::InstallOptions options;
  options.apiMajor = 1;
  options.apiMinor = 2;
  options.build = 2000;
  Install(options);
  m_session = std::make_unique<CGWSession>();
  m_session->SetRequiredVersion(1, 2, 0);
  ASSERT_EQ(m_session->Start(), 1);
  m_account = m_session->Login("jdoe", "", "secret", 0, 0);
  ASSERT_NE(m_account, nullptr);
  ASSERT_EQ(m_account->GetAddressBooks(), 1);
  CGWAddressBook book;
  ASSERT_EQ(m_account->GetAddressBookCollection()->Add("Old", &book), 1);
  ASSERT_EQ(book.GetEntries(), 1);
  EXPECT_FALSE(book.GetEntryCollection()->HasSecondInterface());
  CGWAddressBookEntry entry;
  ASSERT_EQ(book.GetEntryCollection()->AddEntry(&entry, "A", "a@example.org", "NGW", 1), 1);
  EXPECT_EQ(entry.ReadRevision(), 0);
}

// ---- fault mends that need a refusing client ----------------------------------------

namespace {

// A places list whose removal always fails, as a client may answer.
class RefusingLocations : public IGWLocations {
 public:
  // Answers only its own interface and IUnknown, adding a reference for each successful query as
  // COM requires.
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!(iid == IID_GWLocations) && !(iid == IID_IUnknown)) return E_NOINTERFACE;
    *out = static_cast<IGWLocations*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  // Only counts and never deletes, because the object lives on the test's stack; m_refs shows
  // whether the wrapper released every reference it took.
  ULONG Release() override { return --m_refs; }
  HRESULT Add(VARIANT) override { return S_OK; }
  // Counts each attempt and refuses it, so RemoveAll's behaviour on failure can be measured.
  HRESULT Remove(int32_t) override {
    ++m_removals;
    return E_FAIL;
  }
  HRESULT get_Count(int32_t* count) override {
    *count = 3;
    return S_OK;
  }
  // Starts at 1 for the test's own reference to the stack object.
  ULONG m_refs = 1;
  int m_removals = 0;
};

}  // namespace

// RemoveAll stops at the first refusal and returns 0. With three places only one removal is tried,
// and destroying the wrapper brings the count back to 1.
TEST(Locations, RemoveAllEndsWhenTheClientRefuses) {
  RefusingLocations places;
  CGWSession session;
  {
    CGWLocations locations;
    ASSERT_EQ(locations.SetInterface(&session, &places, platform::FALSE), 1);
    ASSERT_EQ(locations.Attach(&session), 1);
    EXPECT_EQ(locations.RemoveAll(), 0);
    EXPECT_EQ(places.m_removals, 1);
  }
  EXPECT_EQ(places.m_refs, 1u);
}

// ---- token commands ---------------------------------------------------------------

TEST_F(GroupwareTest, TokenCommandsAnswerOnlyFromTheRunningClient) {
  // With no client installed the command fails: status 1 gives the error token and status 0 an
  // empty text.
  EXPECT_EQ(ExecuteGWToken("EnvVersionName()", 1), "<TOKEN_ERROR>");  // no client installed
  EXPECT_EQ(ExecuteGWToken("EnvVersionName()", 0), "");
  gw::InstallOptions options;
  options.versionName = "6.5.4";
  Install(options);
  // Installed but not running still gives an empty text; only a running client answers.
  EXPECT_EQ(ExecuteGWToken("EnvVersionName()", 0), "");  // installed, not running
  StartRunningClient("jdoe");
  // The running client answers with the version name given at install.
  EXPECT_EQ(ExecuteGWToken("EnvVersionName()", 0), "6.5.4");
  EXPECT_EQ(ExecuteGWToken("EnvPrefPostOfficePath()", 0), m_postOfficePath);
  std::string text = "unchanged";
  EXPECT_EQ(ExecuteGWToken("NoSuchCommand()", 1, &text), "<TOKEN_ERROR>");
  EXPECT_NE(text, "unchanged");  // the answer is handed over whatever the status
  // A second call returns 1 as well.
  EXPECT_EQ(EnsureOleInit(), 1);
  EXPECT_EQ(EnsureOleInit(), 1);
  EXPECT_TRUE(ShownTexts().empty());
}

// ---- the client program itself --------------------------------------------------------

namespace {

// Stops a started program at the end of a test, also when the test fails.
struct StartedProgram {
  // Stays 0 until the program starts; stop resets it so the destructor does not signal twice.
  platform::ProcessId pid = 0;
  ~StartedProgram() { stop(); }
  // Sends SIGTERM and waits up to 20 s for the exit code. If nothing was started, or the wait
  // fills no code, 999 is returned.
  platform::DWORD stop() {
    platform::DWORD code = 999;
    if (pid != 0) {
      ::kill(static_cast<pid_t>(pid), SIGTERM);
      platform::WaitForProcess(pid, 20000, &code);
      pid = 0;
    }
    return code;
  }
};

}  // namespace

// Starts the post office program as a running client for "bsmith". The wrappers must attach to it,
// log another user in beside it and get answers from token commands. Once it ends, nobody is left
// to attach to.
TEST_F(GroupwareTest, WrappersWorkBesideTheRunningClientProgram) {
  Install();
  // The directory holding the postoffice program comes from KV_BIN_DIR.
  const char* bin = getenv("KV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  platform::ProcessOptions options;
  // The password goes through the environment variable named by --password-env, not on the command
  // line.
  options.environment = {"KV_GW_TEST_PASSWORD=hunter2"};
  options.endWithCaller = true;
  StartedProgram client;
  ASSERT_TRUE(platform::StartProcess(std::string(bin) + "/postoffice",
                                     {"run", "--user", "bsmith", "--password-env", "KV_GW_TEST_PASSWORD"}, options,
                                     client.pid));
  const std::string windowClass(gw::kRunningWindowClass);
  // Waits up to 1000 × 10 ms, 10 s, for the running client's window class to appear.
  for (int i = 0; i < 1000 && platform::FindWindow(windowClass, std::string()) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(platform::FindWindow(windowClass, std::string()), 0u);

  {
    // The front ends' three ways in: the running client's own user, another
    // user beside it, and the client's facts through the token commands.
    CGWSession attached;
    attached.SetRequiredVersion(2, 0, 1414);
    ASSERT_EQ(attached.Start(), 1);
    // Attaches to the running client's user, as with the shared block earlier.
    CGWAccount* account = attached.Login("", "", "", 1, 1);
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->GetOwnerAddress()->GetDisplayName(), "Bob Smith");

    CGWSession beside;
    beside.SetRequiredVersion(2, 0, 1414);
    ASSERT_EQ(beside.Start(), 1);
    // Beside the running client a second user still needs the right password.
    EXPECT_EQ(beside.MultiLogin("jdoe", "", "wrong", 0, 1), 0);
    ASSERT_EQ(beside.MultiLogin("jdoe", "", "secret", 0, 1), 1);
    EXPECT_EQ(beside.GetCurrentAccount()->GetOwnerAddress()->GetDisplayName(), "Jane Doe");

    EXPECT_EQ(ExecuteGWToken("EnvPrefPostOfficePath()", 0), m_postOfficePath);
  }
  // The program exits with code 0 on SIGTERM.
  EXPECT_EQ(client.stop(), 0u);

  // Once the client has ended nobody is there to attach to.
  CGWSession after;
  ASSERT_EQ(after.Start(), 1);
  // Once the program has ended, both the attach and the token command fail.
  EXPECT_EQ(after.Login("", "", "", 1, 0), nullptr);
  EXPECT_EQ(ExecuteGWToken("EnvVersionName()", 1), "<TOKEN_ERROR>");
  EXPECT_TRUE(ShownTexts().empty());
}

// An entry bound from its book's contents table answers the table's columns
// from the row, with no call: a change another connection makes afterwards
// is not seen through it, its own writes are, and a field the table did not
// have is asked of the client.
TEST_F(MailboxTest, AnEntryFromAContentsTableAnswersItsFieldsFromTheRow) {
  // An entry bound from a contents table answers the table's columns from the row, without calling
  // the client. A later change from another connection is not seen through those columns, while
  // its own writes are. A field outside the table is read from the client.
  ASSERT_EQ(m_account->GetAddressBooks(), 1);
  CGWAddressBook book;
  ASSERT_EQ(m_account->GetAddressBookCollection()->Add("Clients", &book), 1);
  ASSERT_EQ(book.GetEntries(), 1);
  CGWAddressBookEntry made;
  ASSERT_EQ(book.GetEntryCollection()->AddEntry(&made, "Ann Smith", "ann@example.org", "NGW", 1), 1);
  ASSERT_EQ(made.SetFieldText("Office Phone Number", "555 0100"), 1);
  ASSERT_EQ(made.SetFieldText("Notes", "met in May"), 1);

  CGWContentsTable table;
  ASSERT_EQ(book.GetEntryCollection()->GetContentsTable(&table), 1);
  for (const char* column : {"Display Name", "E-Mail Address", "Object Type", "Revision", "Address Book Name",
                             "Office Phone Number", "PocketPC Record ID"}) {
    // AddColumn returns a positive value for each column added.
    EXPECT_GT(table.AddColumn(column), 0) << column;
  }
  ASSERT_EQ(table.Read(), 1);
  ASSERT_EQ(table.GetRowCount(), 1);
  CGWAddressBookEntry entry;
  ASSERT_EQ(table.GetEntry(1, &entry), 1);
  EXPECT_EQ(entry.GetDisplayName(), "Ann Smith");
  EXPECT_EQ(entry.GetEmailAddress(), "ann@example.org");
  EXPECT_EQ(entry.GetObjectType(), 1);
  // The row's revision equals the counter the writes above left on the entry they went through.
  EXPECT_EQ(entry.GetRevision(), made.GetChangeCounter());
  EXPECT_EQ(entry.GetAddressBookName(), "Clients");
  // The table has a "PocketPC Record ID" column, but the entry has no such field yet.
  EXPECT_EQ(entry.HasField("PocketPC Record ID"), 0);

  // Another connection changes both fields: the row's stays, the other is read.
  gw::AddressBook stored;
  ASSERT_TRUE(m_po->FindBook(m_jane, "Clients", stored));
  // The store row of the only entry in the book.
  const int64_t row = m_po->BookEntries(stored.id).at(0);
  ASSERT_TRUE(m_po->SetFieldValue(row, "Office Phone Number", std::string("555 0199")));
  ASSERT_TRUE(m_po->SetFieldValue(row, "Notes", std::string("met in June")));
  // The phone number is a table column, so the row's old value is returned.
  EXPECT_EQ(entry.GetFieldText("Office Phone Number"), "555 0100");
  // "Notes" is not a column, so the client is asked and the other connection's change shows.
  EXPECT_EQ(entry.GetFieldText("Notes"), "met in June");
  // Its own writes keep the row's values current.
  ASSERT_EQ(entry.SetFieldText("PocketPC Record ID", "4711"), 1);
  EXPECT_EQ(entry.HasField("PocketPC Record ID"), 1);
  EXPECT_EQ(entry.GetFieldText("PocketPC Record ID"), "4711");
  // Writing through the entry updates both the row it answers from and the store, as the next read
  // shows.
  ASSERT_EQ(entry.SetFieldText("Office Phone Number", "555 0200"), 1);
  EXPECT_EQ(entry.GetFieldText("Office Phone Number"), "555 0200");
  gw::EntryField phone;
  ASSERT_TRUE(m_po->GetField(row, "Office Phone Number", phone));
  EXPECT_EQ(phone.value, std::optional<std::string>("555 0200"));
}
