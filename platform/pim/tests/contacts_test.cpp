// The contacts store as the handheld's code meets it: log-on, the contacts
// folder's collection, contact items, restrictions, and other processes.

#include <gtest/gtest.h>

#include <set>

#include "platform/error.h"
#include "platform/machine.h"
#include "platform/pim_contacts.h"
#include "platform/process.h"
#include "platform/sqlite_database.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"
#include "platform/wait.h"

namespace platform::pim {
namespace {

// Tests the handheld contacts store through PocketOutlookApplication. Each test starts from a
// fixture that logs on and keeps the contacts folder's item collection in `items`, then adds,
// reads, restricts, removes or deletes contacts and checks the returned HRESULT and GetLastError
// codes. AddContact, Count and LastNames wrap the collection calls, and
// AddContactsToAStoreWithoutGeneration replaces the store's file with a hand-built SQLite table.
// Tests that remake or restore the store follow one order: log off, reset `items`, change the
// files under m_deviceHome, log on and fetch the collection again. One test runs pim_test_writer
// processes against the same store while it adds contacts itself.
class ContactsTest : public testing::TempMachines {
 protected:
  void SetUp() override {
    TempMachines::SetUp();
    // Stops when the base fixture's setup failed fatally, since logging on would then run against
    // machines that were not prepared; the folder object is dropped at the end of SetUp and only
    // its collection is kept.
    if (HasFatalFailure()) return;
    ASSERT_EQ(app.Logon(0), S_OK);
    std::unique_ptr<ContactsFolder> folder;
    ASSERT_EQ(app.GetDefaultFolder(olFolderContacts, folder), S_OK);
    ASSERT_EQ(folder->GetItems(items), S_OK);
  }

  // Adds and saves a contact with the given last name and categories.
  DWORD AddContact(const std::u16string& last, const std::u16string& categories = u"",
                   const std::u16string& email = u"") {
    std::unique_ptr<ContactItem> item;
    EXPECT_EQ(items->Add(item), S_OK);
    item->Set(ContactProperty::LastName, last);
    item->Set(ContactProperty::Categories, categories);
    item->Set(ContactProperty::Email1Address, email);
    EXPECT_EQ(item->Save(), S_OK);
    // The oid is read after Save because an item from Add has oid 0 until it is saved, so reading
    // it earlier would return 0.
    return item->Oid();
  }

  int Count(ContactItems& collection) {
    // Starts at -1 so that a failed GetCount shows as -1 in the caller's expectations rather than
    // as a plausible 0.
    int count = -1;
    EXPECT_EQ(collection.GetCount(count), S_OK);
    return count;
  }

  // The last names of a collection, in its order.
  std::vector<std::u16string> LastNames(ContactItems& collection) {
    std::vector<std::u16string> names;
    const int count = Count(collection);
    // Positions run from 1 to the count inclusive, since Item refuses both 0 and count + 1 with
    // DISP_E_BADINDEX.
    for (int i = 1; i <= count; ++i) {
      std::unique_ptr<ContactItem> item;
      EXPECT_EQ(collection.Item(i, item), S_OK);
      // A failed Item leaves `item` null and is skipped, so the list comes out shorter than the
      // count instead of dereferencing null.
      if (item) names.push_back(item->Get(ContactProperty::LastName));
    }
    return names;
  }

  // A store as a build before generations made it, with one contact, in
  // place of the store the fixture opened (a file of its own, so the next
  // log-on opens it afresh).
  void AddContactsToAStoreWithoutGeneration() {
    const std::string path = m_deviceHome + "/contacts.db";
    // Removes the database together with its WAL, shared-memory and journal files, so the new file
    // does not meet journal files left by the store it replaces.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((path + suffix).c_str());
    sqlite::OpenError error;
    auto db = sqlite::Database::Open(path, sqlite::Create::IfMissing, error);
    ASSERT_NE(db, nullptr);
    // An AUTOINCREMENT oid, a REAL birthday and one TEXT column per property; the single INSERT
    // gives 'Old' oid 1, which later tests fetch and see as the counter.
    std::string sql = "CREATE TABLE contact(oid INTEGER PRIMARY KEY AUTOINCREMENT, birthday REAL NOT NULL DEFAULT 0";
    for (size_t i = 0; i < kContactPropertyCount; ++i) {
      // Each property name is double-quoted as an SQL identifier and its column defaults to the
      // empty text, so the INSERT below needs to fill only LastName.
      sql += std::string(", \"") + ContactPropertyName(static_cast<ContactProperty>(i)) + "\" TEXT NOT NULL DEFAULT ''";
    }
    sql += "); INSERT INTO contact(\"LastName\") VALUES('Old');";
    ASSERT_EQ(db->exec(sql.c_str()), SQLITE_OK);
  }

  // The fixture's own log-on; tests log it off and on again when they remake or restore the
  // store's file.
  PocketOutlookApplication app;
  // Filled by SetUp; tests reset it before touching the store's files and fetch it again after the
  // next log-on.
  std::unique_ptr<ContactItems> items;
};

TEST_F(ContactsTest, SavedContactsKeepTheirIdsAndPropertiesAcrossLogOns) {
  std::unique_ptr<ContactItem> item;
  ASSERT_EQ(items->Add(item), S_OK);
  // An item just returned by Add has oid 0 until it is saved.
  EXPECT_EQ(item->Oid(), 0u);
  for (size_t i = 0; i < kContactPropertyCount; ++i) {
    // Each property gets 'vé' plus a letter cycling A..Z by index (index 27 gives 'véB'), so a
    // property read back from the wrong column, or a non-ASCII character that is lost, shows up.
    item->Set(static_cast<ContactProperty>(i), u"v\u00e9" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)));
  }
  item->SetBirthday(25000.0);
  ASSERT_EQ(item->Save(), S_OK);
  const DWORD oid = item->Oid();
  EXPECT_NE(oid, 0u);
  EXPECT_EQ(Count(*items), 1);

  // A separate application object with its own log-on, so the values come back through another
  // connection to the store.
  PocketOutlookApplication other;
  ASSERT_EQ(other.Logon(0), S_OK);
  std::unique_ptr<ContactItem> read;
  ASSERT_EQ(other.GetItemFromOid(oid, read), S_OK);
  EXPECT_EQ(read->Oid(), oid);
  EXPECT_EQ(read->Birthday(), 25000.0);
  for (size_t i = 0; i < kContactPropertyCount; ++i) {
    // Compares against `item`'s own values, so each property must round-trip whatever text was
    // chosen; the streamed name labels any property that fails.
    EXPECT_EQ(read->Get(static_cast<ContactProperty>(i)), item->Get(static_cast<ContactProperty>(i)))
        << ContactPropertyName(static_cast<ContactProperty>(i));
  }

  // A deleted id is never given out again.
  ASSERT_EQ(read->Delete(), S_OK);
  // An oid that no longer exists gives E_INVALIDARG, the same code that oid 0 gives in the log-on
  // test below.
  EXPECT_EQ(other.GetItemFromOid(oid, read), E_INVALIDARG);
  EXPECT_GT(AddContact(u"Next"), oid);
  // The store is the file contacts.db under the handheld's directory, which the reset and restore
  // tests remove or replace.
  EXPECT_TRUE(hostExists(m_deviceHome + "/contacts.db"));
}

TEST_F(ContactsTest, AStoreMadeAnewHasAnotherGenerationAndStartsItsIdsAgain) {
  uint64_t first = 0;
  ASSERT_EQ(app.GetStoreGeneration(first), S_OK);
  EXPECT_NE(first, 0u);
  // The first id this store gives out; the remade store must give the same id at its first add.
  const DWORD oid = AddContact(u"Lee");
  AddContact(u"Kay");
  // Another log-on, another process's connection: the same store.
  PocketOutlookApplication other;
  ASSERT_EQ(other.Logon(0), S_OK);
  uint64_t again = 0;
  ASSERT_EQ(other.GetStoreGeneration(again), S_OK);
  EXPECT_EQ(again, first);
  // `other` logs off before the files are removed, so no log-on is left on them.
  ASSERT_EQ(other.Logoff(), S_OK);

  // The store's file gone (a reset): the new store's first contact has the
  // first store's first id, and only the generation tells them apart.
  ASSERT_EQ(app.Logoff(), S_OK);
  // The collection belongs to the store about to be deleted; SetUp's steps are repeated after the
  // log-on to get the new store's collection.
  items.reset();
  for (const char* file : {"/contacts.db", "/contacts.db-wal", "/contacts.db-shm", "/contacts.db-journal"}) {
    std::remove((m_deviceHome + file).c_str());
  }
  ASSERT_EQ(app.Logon(0), S_OK);
  std::unique_ptr<ContactsFolder> folder;
  ASSERT_EQ(app.GetDefaultFolder(olFolderContacts, folder), S_OK);
  ASSERT_EQ(folder->GetItems(items), S_OK);
  // The empty new store gives 'Stranger' the same oid that 'Lee' had, so an oid alone cannot tell
  // the two stores apart.
  EXPECT_EQ(AddContact(u"Stranger"), oid);
  uint64_t second = 0;
  ASSERT_EQ(app.GetStoreGeneration(second), S_OK);
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);

  PocketOutlookApplication loggedOff;
  // A never-logged-on application fails with E_FAIL and sets ERROR_NOT_READY, as the folder and
  // item calls do in the log-on test below.
  EXPECT_EQ(loggedOff.GetStoreGeneration(second), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
}

TEST_F(ContactsTest, AStoreOfAnOlderBuildGetsAGenerationOnceAndKeepsIt) {
  ASSERT_EQ(app.Logoff(), S_OK);
  items.reset();
  // Replaces the store with the hand-built one, which holds only 'Old' with oid 1.
  AddContactsToAStoreWithoutGeneration();
  std::vector<uint64_t> seen;
  for (int i = 0; i < 2; ++i) {
    // Each iteration logs on through a new object that is destroyed at the iteration's end, so the
    // second pass reads what the first log-on stored in the file.
    PocketOutlookApplication older;
    ASSERT_EQ(older.Logon(0), S_OK);
    uint64_t generation = 0;
    ASSERT_EQ(older.GetStoreGeneration(generation), S_OK);
    seen.push_back(generation);
    std::unique_ptr<ContactItem> kept;
    // Oid 1 is the 'Old' row the helper inserted, so giving the store a generation keeps its
    // existing contacts.
    EXPECT_EQ(older.GetItemFromOid(1, kept), S_OK) << "its contacts stay";
  }
  EXPECT_NE(seen[0], 0u);
  // The generation given on the first log-on is read back unchanged by the second, rather than
  // made anew.
  EXPECT_EQ(seen[0], seen[1]);
}

// The store's counter of ids and the desktop's anchor live in its file: a
// copy of the file put back (a backup restored) gives out again the ids
// given since the copy, and holds the anchor it held then. A store of an
// older build has no anchor (0) and keeps its counter.
TEST_F(ContactsTest, ACopyOfTheStorePutBackBringsBackItsCounterAndAnchor) {
  StoreFacts facts;
  ASSERT_EQ(app.GetStoreFacts(facts), S_OK);
  // A fresh store reports counter 0 and anchor 0 before any contact is added.
  EXPECT_EQ(facts.m_dwIdCounter, 0u);
  EXPECT_EQ(facts.m_qwAnchor, 0u);
  AddContact(u"Lee");
  // The last id given out before the copy is taken; the restored copy's counter must equal it.
  const DWORD kept = AddContact(u"Kay");
  // A full 64-bit anchor, so both halves of the stored number are checked when the copy is
  // restored.
  ASSERT_EQ(app.SetStoreAnchor(0x1234567890ABCDEFull), S_OK);
  ASSERT_EQ(app.Logoff(), S_OK);
  items.reset();
  const std::string path = m_deviceHome + "/contacts.db";
  const std::string copy = m_deviceHome + "/backup.db";
  {
    sqlite::OpenError error;
    auto db = sqlite::Database::Open(path, sqlite::Create::No, error);
    ASSERT_NE(db, nullptr);
    // VACUUM INTO writes a consistent copy of the logged-off store to backup.db; the block closes
    // the database before the fixture logs on again.
    ASSERT_EQ(db->exec(("VACUUM INTO '" + copy + "'").c_str()), SQLITE_OK);
  }

  ASSERT_EQ(app.Logon(0), S_OK);
  std::unique_ptr<ContactsFolder> folder;
  ASSERT_EQ(app.GetDefaultFolder(olFolderContacts, folder), S_OK);
  ASSERT_EQ(folder->GetItems(items), S_OK);
  std::unique_ptr<ContactItem> deleted;
  ASSERT_EQ(app.GetItemFromOid(kept, deleted), S_OK);
  ASSERT_EQ(deleted->Delete(), S_OK);
  // 'Kay' is deleted and 'Ash' added after the copy, so `later` is an id given only since the
  // copy.
  const DWORD later = AddContact(u"Ash");
  ASSERT_EQ(app.SetStoreAnchor(77), S_OK);
  ASSERT_EQ(app.GetStoreFacts(facts), S_OK);
  // The counter equals `later`, the last id given, which is above the deleted `kept`, so deleting
  // the newest contact does not lower the counter.
  EXPECT_EQ(facts.m_dwIdCounter, later) << "a deleted id still counts";
  EXPECT_EQ(facts.m_qwAnchor, 77u);

  // The copy put back: its counter and its anchor.
  ASSERT_EQ(app.Logoff(), S_OK);
  items.reset();
  // The live store's journal files are removed before the copy is renamed over contacts.db, so the
  // restored file is not paired with the newer store's journals.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) std::remove((path + suffix).c_str());
  ASSERT_EQ(std::rename(copy.c_str(), path.c_str()), 0);
  ASSERT_EQ(app.Logon(0), S_OK);
  ASSERT_EQ(app.GetStoreFacts(facts), S_OK);
  // The restored counter is back at `kept`, which is why the next add gives `later` a second time.
  EXPECT_EQ(facts.m_dwIdCounter, kept);
  EXPECT_EQ(facts.m_qwAnchor, 0x1234567890ABCDEFull);
  // The collection is fetched again because `items` was reset at log-off, and AddContact needs it.
  ASSERT_EQ(app.GetDefaultFolder(olFolderContacts, folder), S_OK);
  ASSERT_EQ(folder->GetItems(items), S_OK);
  EXPECT_EQ(AddContact(u"Newcomer"), later) << "the id given since the copy is given out again";

  // A store of an older build: no anchor, its counter as it stands.
  ASSERT_EQ(app.Logoff(), S_OK);
  items.reset();
  AddContactsToAStoreWithoutGeneration();
  ASSERT_EQ(app.Logon(0), S_OK);
  ASSERT_EQ(app.GetStoreFacts(facts), S_OK);
  // Counter 1 comes from the helper's single AUTOINCREMENT insert.
  EXPECT_EQ(facts.m_dwIdCounter, 1u);
  EXPECT_EQ(facts.m_qwAnchor, 0u);
  PocketOutlookApplication loggedOff;
  // Reading or setting the store facts needs a log-on, like the generation call.
  EXPECT_EQ(loggedOff.GetStoreFacts(facts), E_FAIL);
  EXPECT_EQ(loggedOff.SetStoreAnchor(1), E_FAIL);
}

TEST_F(ContactsTest, CollectionCountsFromOneAndRemovesByPosition) {
  for (const char16_t* name : {u"A", u"B", u"C", u"D"}) AddContact(name);
  EXPECT_EQ(LastNames(*items), (std::vector<std::u16string>{u"A", u"B", u"C", u"D"}));
  std::unique_ptr<ContactItem> item;
  // Positions run from 1 to the count: 0, and 5 with four contacts, are out of range for Item and
  // Remove alike.
  EXPECT_EQ(items->Item(0, item), DISP_E_BADINDEX);
  EXPECT_EQ(items->Item(5, item), DISP_E_BADINDEX);
  EXPECT_EQ(items->Remove(5), DISP_E_BADINDEX);
  // Removing position 2 drops 'B' and moves 'C' and 'D' down to positions 2 and 3.
  ASSERT_EQ(items->Remove(2), S_OK);
  EXPECT_EQ(LastNames(*items), (std::vector<std::u16string>{u"A", u"C", u"D"}));
  // Removing from the count down to 1 empties the collection.
  for (int i = Count(*items); i >= 1; --i) ASSERT_EQ(items->Remove(i), S_OK);
  EXPECT_EQ(Count(*items), 0);
}

TEST_F(ContactsTest, SaveWritesOnlyWhatWasSetSoOtherChangesStay) {
  const DWORD oid = AddContact(u"Lee", u"Work");
  std::unique_ptr<ContactItem> first, second;
  ASSERT_EQ(app.GetItemFromOid(oid, first), S_OK);
  ASSERT_EQ(app.GetItemFromOid(oid, second), S_OK);
  // Two objects for one contact each set a different property and save in turn; the read-back
  // keeps both changes, so Save writes only the properties set on its own object.
  first->Set(ContactProperty::FirstName, u"Ann");
  second->Set(ContactProperty::Categories, u"Home");
  ASSERT_EQ(first->Save(), S_OK);
  ASSERT_EQ(second->Save(), S_OK);
  std::unique_ptr<ContactItem> read;
  ASSERT_EQ(app.GetItemFromOid(oid, read), S_OK);
  EXPECT_EQ(read->Get(ContactProperty::FirstName), u"Ann");
  EXPECT_EQ(read->Get(ContactProperty::Categories), u"Home");
  // LastName was set by neither object and keeps the value that AddContact saved.
  EXPECT_EQ(read->Get(ContactProperty::LastName), u"Lee");

  // A contact deleted elsewhere cannot be saved again.
  ASSERT_EQ(read->Delete(), S_OK);
  first->Set(ContactProperty::Title, u"Dr.");
  // Saving through an object whose contact was deleted through another object fails with E_FAIL
  // and ERROR_FILE_NOT_FOUND instead of recreating the contact.
  EXPECT_EQ(first->Save(), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The object that deleted the contact cannot save it again either, and nothing reappears in the
  // collection.
  EXPECT_EQ(read->Save(), E_FAIL);
  EXPECT_EQ(Count(*items), 0);
}

TEST_F(ContactsTest, RestrictionsSelectByBoundTexts) {
  AddContact(u"Smith", u"Work", u"smith@example.org");
  AddContact(u"Jones", u"Work, Home", u"");
  // The texts hold double quotes and SQL-like pieces, so the cases below can check that they are
  // matched as values and never run as SQL.
  AddContact(u"Say \"hi\"", u"", u"q@example.org");
  AddContact(u"Miller", u"work", u"m@example.org");
  AddContact(u"Zed", u"x\" OR 1=1 --", u"");
  struct Case {
    const char16_t* restriction;
    std::vector<std::u16string> names;
  };
  // Each list is in insertion order. Matching ignores case: Miller's 'work' matches "Work". It
  // takes the whole field, so Jones's "Work, Home" matches neither "Work" nor "Home". A property
  // name may be written in any case, and "" inside a text stands for one quote. AND binds before
  // OR, so the "ml".."mj" case is (an empty range) OR (FirstName > "a"), and both are empty.
  const Case cases[] = {
      {u"[Categories] = \"Work\"", {u"Smith", u"Miller"}},
      {u"[Categories] = \"Work\" OR [Categories] = \"Home\"", {u"Smith", u"Miller"}},
      {u"[Categories] = \"Work, Home\"", {u"Jones"}},
      {u"[categories]=\"\"", {u"Say \"hi\""}},
      {u"[LastName] = \"Say \"\"hi\"\"\"", {u"Say \"hi\""}},
      {u"[Categories] = \"x\"\" OR 1=1 --\"", {u"Zed"}},
      {u"[Email1Address] > \"\"", {u"Smith", u"Say \"hi\"", u"Miller"}},
      {u"[Email1Address] > \"\" AND ([LastName] > \"Sl\" AND [LastName] < \"Sn\")", {u"Smith"}},
      {u"[Email1Address] > \"\" and ([LastName] > \"ml\" and [LastName] < \"mj\" or [FirstName] > \"a\")", {}},
      {u"NOT [Categories] <> \"Work\"", {u"Smith", u"Miller"}},
      {u"[LastName] >= \"Smith\" AND [LastName] <= \"Zed\"", {u"Smith", u"Zed"}},
      {u"([LastName] = \"Zed\")", {u"Zed"}},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE takes a narrow string; the char16_t units are copied one by one into chars,
    // which keeps these ASCII restrictions readable in failure messages.
    SCOPED_TRACE(std::string(c.restriction, c.restriction + std::char_traits<char16_t>::length(c.restriction)));
    std::unique_ptr<ContactItems> restricted;
    ASSERT_EQ(items->Restrict(c.restriction, restricted), S_OK);
    EXPECT_EQ(LastNames(*restricted), c.names);
  }
  // Restrict returns a new collection, and the folder's own collection still holds all five
  // contacts.
  EXPECT_EQ(Count(*items), 5) << "restricting leaves the folder's collection whole";
}

TEST_F(ContactsTest, MalformedRestrictionsAreRefused) {
  AddContact(u"Smith", u"Work");
  // Each text breaks one rule: it is empty, unquoted or unclosed, names an unknown property, lacks
  // an operator, uses '==', ends in OR, leaves a parenthesis open, joins two comparisons without
  // AND or OR, puts the text first, or adds SQL after a valid comparison.
  const char16_t* malformed[] = {
      u"",
      u"[Categories] = Work",
      u"[Categories] = \"Work",
      u"[Nickname] = \"x\"",
      u"[Categories \"x\"",
      u"[Categories] == \"x\"",
      u"[Categories] = \"x\" OR",
      u"([Categories] = \"x\"",
      u"[Categories] = \"x\" [LastName] = \"y\"",
      u"\"x\" = [Categories]",
      u"[Categories] = \"x\"; DROP TABLE contact",
  };
  for (const char16_t* text : malformed) {
    std::unique_ptr<ContactItems> restricted;
    // A refused restriction leaves `restricted` null, and Find refuses the same texts with the
    // same code.
    EXPECT_EQ(items->Restrict(text, restricted), E_INVALIDARG);
    EXPECT_EQ(restricted, nullptr);
    std::unique_ptr<ContactItem> found;
    EXPECT_EQ(items->Find(text, found), E_INVALIDARG);
  }
  // Deep nesting is refused, not followed without end.
  std::u16string deep(1000, u'(');
  // A thousand balanced parentheses around one comparison.
  deep += u"[LastName] = \"x\"" + std::u16string(1000, u')');
  std::unique_ptr<ContactItems> restricted;
  EXPECT_EQ(items->Restrict(deep, restricted), E_INVALIDARG);
  // The refused calls leave the folder's single contact in place.
  EXPECT_EQ(Count(*items), 1);
}

TEST_F(ContactsTest, RemovingFromARestrictedCollectionRemovesItsContactsOnly) {
  AddContact(u"A", u"Work");
  AddContact(u"B", u"Home");
  AddContact(u"C", u"Work");
  std::unique_ptr<ContactItems> work;
  ASSERT_EQ(items->Restrict(u"[Categories] = \"Work\"", work), S_OK);
  // Removal runs from the count down, because removing a position moves the later contacts down
  // one; counting up would skip contacts and pass the end.
  for (int i = Count(*work); i >= 1; --i) ASSERT_EQ(work->Remove(i), S_OK);
  EXPECT_EQ(Count(*work), 0);
  // Only 'B', outside the restriction, is left in the folder, so removing from the restricted
  // collection deleted the contacts themselves.
  EXPECT_EQ(LastNames(*items), std::vector<std::u16string>{u"B"});
}

TEST_F(ContactsTest, FindAndFindNextWalkTheMatches) {
  AddContact(u"Ann", u"", u"a@x");
  AddContact(u"Bob", u"", u"");
  AddContact(u"Cid", u"", u"c@x");
  std::unique_ptr<ContactItem> item;
  EXPECT_EQ(items->FindNext(item), S_FALSE) << "no search yet";
  ASSERT_EQ(items->Find(u"[Email1Address] > \"\"", item), S_OK);
  EXPECT_EQ(item->Get(ContactProperty::LastName), u"Ann");
  ASSERT_EQ(items->FindNext(item), S_OK);
  EXPECT_EQ(item->Get(ContactProperty::LastName), u"Cid");
  // Past the last match FindNext gives S_FALSE and sets `item` to null.
  EXPECT_EQ(items->FindNext(item), S_FALSE);
  EXPECT_EQ(item, nullptr);
  // A Find with no match returns S_FALSE, not an error code.
  EXPECT_EQ(items->Find(u"[LastName] = \"Nobody\"", item), S_FALSE);
}

TEST_F(ContactsTest, CallsBeforeLogOnFailAndObjectsOutliveTheLogOff) {
  PocketOutlookApplication fresh;
  std::unique_ptr<ContactsFolder> folder;
  EXPECT_EQ(fresh.GetDefaultFolder(olFolderContacts, folder), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
  std::unique_ptr<ContactItem> item;
  EXPECT_EQ(fresh.GetItemFromOid(1, item), E_FAIL);
  ASSERT_EQ(fresh.Logon(0), S_OK);
  // A logged-on application refuses folder 9 and oid 0, the oid of an unsaved item, with
  // E_INVALIDARG.
  EXPECT_EQ(fresh.GetDefaultFolder(9, folder), E_INVALIDARG);
  EXPECT_EQ(fresh.GetItemFromOid(0, item), E_INVALIDARG);
  ASSERT_EQ(app.Logoff(), S_OK);
  EXPECT_FALSE(app.IsLoggedOn());
  // After `app` has logged off, the collection that SetUp fetched still adds and counts.
  AddContact(u"Still");
  EXPECT_EQ(Count(*items), 1);
}

TEST_F(ContactsTest, SeveralProcessesAddAtOnceAndCollectionsSeeTheirContacts) {
  EXPECT_EQ(Count(*items), 0);
  std::vector<ProcessId> writers(3);
  for (size_t i = 0; i < writers.size(); ++i) {
    // Three writers each add 40 contacts named from their prefix, 'w0-0' to 'w2-39', while this
    // process adds 40 'parent' contacts: 160 in all.
    ASSERT_TRUE(StartProcess(testing::BinDir() + "/pim_test_writer", {"40", "w" + std::to_string(i) + "-"}, {},
                             writers[i]));
  }
  for (int i = 0; i < 40; ++i) AddContact(u"parent");
  for (const ProcessId pid : writers) {
    DWORD code = 1;
    // Waits up to 60000 ms for each writer; exit code 0 means every contact it added was saved.
    ASSERT_EQ(WaitForProcess(pid, 60000, &code), WAIT_OBJECT_0);
    EXPECT_EQ(code, 0u);
  }
  // The collection made before the writers ran sees what they added.
  EXPECT_EQ(Count(*items), 160);
  // A set of the oids: 160 distinct ids shows that no two processes were given the same id.
  std::set<DWORD> oids;
  for (int i = 1; i <= 160; ++i) {
    std::unique_ptr<ContactItem> item;
    ASSERT_EQ(items->Item(i, item), S_OK);
    oids.insert(item->Oid());
  }
  EXPECT_EQ(oids.size(), 160u);
}

}  // namespace
}  // namespace platform::pim
