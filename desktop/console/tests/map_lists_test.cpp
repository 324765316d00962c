#include "console/map_lists.h"
#include "console_fixture.h"
#include "deskfoundation/language.h"
#include "deskfoundation/registry_helpers.h"
#include "transferfiles/transfer_file.h"

namespace {

using platform::HKEY_CURRENT_USER;

class MapListsTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    m_session.m_strProfileKey = "Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\HH-1\\";
    m_globals.m_strNoCategory = "< No Category >";
    // The pdaclient field names are known, so the field map needs no login.
    m_globals.m_groupwareFieldNames = {"Last Name", "First Name"};
  }
  std::string key(const char* name) const { return m_session.m_strProfileKey + name; }
  void addBook(const std::string& name, uint8_t selected) {
    m_globals.DeviceBooks()[name] = std::make_unique<NamedSelection>(name, selected);
  }

  SyncSession m_session;
  ConsoleGlobals m_globals;
  CMapLists m_lists{m_session, m_globals, nullptr};
};

TEST_F(MapListsTest, AddressBookMapPairsEveryHandheldBookAndDropsVanishedOnes) {
  for (const char* book : {"Business", "Family", "Golf"}) addBook(book, 1);
  m_globals.m_newDeviceBooks = {"Made Here"};
  RegWriteString(key("Address Book Map"), "Business", "", HKEY_CURRENT_USER);
  RegWriteString(key("Address Book Map"), "Gone Book", "", HKEY_CURRENT_USER);
  RegWriteString(key("Address Book Map"), "Made Here", "", HKEY_CURRENT_USER);
  ASSERT_EQ(m_lists.LoadAddressBookMap(), 0);
  std::vector<std::pair<std::string, int>> pairs;
  for (const auto& pair : m_session.m_addressBookMap) pairs.emplace_back(pair->m_strCategory, pair->m_nType);
  const std::vector<std::pair<std::string, int>> expected = {
      {"Business", 2}, {"Made Here", 6}, {"Family", 2}, {"Golf", 2}};
  EXPECT_EQ(pairs, expected);
  EXPECT_EQ(m_session.m_nAddressBookMapCount, 0);

  // Written and read back into a fresh list.
  m_lists.WriteAddressBookMap();
  m_lists.WriteNewAddressCategories();
  m_session.m_addressBookMap.clear();
  ASSERT_EQ(m_lists.LoadAddressBookMap(), 0);
  EXPECT_EQ(m_session.m_addressBookMap.size(), 4u);
  EXPECT_EQ(RegReadString(key("New Address Categories"), "Made Here", 0, HKEY_CURRENT_USER), "");
  EXPECT_TRUE(RegKeyExists(key("New Address Categories"), HKEY_CURRENT_USER));
}

TEST_F(MapListsTest, PairedBooksNeedPdaclientAndFailWithoutIt) {
  addBook("Business", 1);
  RegWriteString(key("Address Book Map"), "Business", "Frequent Contacts", HKEY_CURRENT_USER);
  m_session.m_nAddressBookMapCount = 5;
  EXPECT_EQ(m_lists.LoadAddressBookMap(), 1);
  // Nothing half checked is left behind.
  EXPECT_TRUE(m_session.m_addressBookMap.empty());
  EXPECT_EQ(m_session.m_nAddressBookMapCount, 5);
}

TEST_F(MapListsTest, DefaultFieldMapCountsFromOneAndLeavesTheThirdFieldEmpty) {
  ASSERT_EQ(m_lists.LoadAddressBookFieldMap(0), 0);
  ASSERT_EQ(m_session.m_fieldMap.size(), 39u);
  auto it = m_session.m_fieldMap.begin();
  for (unsigned i = 1; i <= 39; ++i, ++it) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*it)->m_strSourceField, LoadAppString(5000 + i - 1));
    std::string expected = i == 3 ? "" : LoadAppString(5050 + i);
    if (expected == " <no value>") expected.clear();
    EXPECT_EQ((*it)->m_strTargetField, expected);
    // A mapped flag is never set on an empty field.
    EXPECT_EQ((*it)->m_bMapped, expected.empty() ? 0 : 1);
  }
  EXPECT_EQ(m_session.m_fieldMap.front()->m_strTargetField, "Last Name");

  // Stored pairs come first, the rest follow unmapped; an empty map keeps
  // the stored key.
  m_session.m_fieldMap.clear();
  RegDeleteKeyWithSubkeys(key("Address Book Field Map"), HKEY_CURRENT_USER);
  RegWriteString(key("Address Book Field Map"), "E-mail", "E-Mail Address", HKEY_CURRENT_USER);
  RegWriteString(key("Address Book Field Map"), "Company", "", HKEY_CURRENT_USER);
  ASSERT_EQ(m_lists.LoadAddressBookFieldMap(0), 0);
  ASSERT_EQ(m_session.m_fieldMap.size(), 39u);
  EXPECT_EQ(m_session.m_fieldMap.front()->m_strSourceField, "Company");
  EXPECT_EQ(m_session.m_fieldMap.front()->m_bMapped, 0);
  EXPECT_EQ((*std::next(m_session.m_fieldMap.begin()))->m_strTargetField, "E-Mail Address");
  m_lists.WriteAddressBookFieldMap();
  m_session.m_fieldMap.clear();
  m_lists.WriteAddressBookFieldMap();
  EXPECT_EQ(RegReadString(key("Address Book Field Map"), "E-mail", 0, HKEY_CURRENT_USER), "E-Mail Address");
  EXPECT_EQ(RegReadString(key("Address Book Field Map"), "Last Name", 0, HKEY_CURRENT_USER), "");
}

TEST_F(MapListsTest, AddressMapKeepsEntriesWhenPdaclientCannotAnswer) {
  const std::string entry = key("Address Map") + "\\1";
  RegWriteString(entry, "Display Name", "Ann", HKEY_CURRENT_USER);
  RegWriteString(entry, "pdaclient Address Book", "Frequent Contacts", HKEY_CURRENT_USER);
  const std::string empty = key("Address Map") + "\\2";
  RegWriteDword(empty, "PDA Record ID", 0, HKEY_CURRENT_USER);
  ASSERT_EQ(m_lists.LoadAddressMap(), 0);
  EXPECT_TRUE(m_globals.m_addressMap.empty());
  // Without pdaclient the first entry stays stored; the second can never be
  // found again and is deleted.
  EXPECT_TRUE(RegKeyExists(entry, HKEY_CURRENT_USER));
  EXPECT_FALSE(RegKeyExists(empty, HKEY_CURRENT_USER));
}

TEST(MapListsOrder, InsertKeepsDescendingBookNames) {
  std::list<std::unique_ptr<AddressMapEntry>> list;
  for (const char* book : {"beta", "Alpha", "gamma", "Beta"}) {
    auto entry = std::make_unique<AddressMapEntry>();
    entry->m_strGroupwareBook = book;
    entry->m_strDisplayName = book;
    InsertAddressSorted(list, std::move(entry));
  }
  std::vector<std::string> order;
  for (const auto& entry : list) order.push_back(entry->m_strDisplayName);
  EXPECT_EQ(order, (std::vector<std::string>{"gamma", "beta", "Beta", "Alpha"}));
  EXPECT_EQ(QuoteFilterValue("a \"b\" \\c"), "\"a \\\"b\\\" \\\\c\"");
}

TEST_F(MapListsTest, CategoryFileAddsNewNamesAndKeepsStoredSelections) {
  addBook("Business", 1);
  CTransferFileWriter writer(TRANSFER_TYPE_CATEGORIES, 4, 0.0);
  for (const char* text : {"Business, Family", "", "Golf", "Family"}) {
    CategoryTransferRecord record;
    record.m_strCategories = text;
    writer.WriteCategory(record);
  }
  const std::vector<uint8_t> bytes = writer.Bytes();
  ASSERT_TRUE(ReadCategoryFile(bytes, m_globals));
  std::vector<std::pair<std::string, int>> books;
  for (const auto& [name, book] : *m_globals.m_deviceBooks) books.emplace_back(name, book->m_nFlag);
  const std::vector<std::pair<std::string, int>> expected = {
      {"< No Category >", 0}, {"Business", 1}, {"Family", 0}, {"Golf", 0}};
  EXPECT_EQ(books, expected);

  CTransferFileWriter contacts(TRANSFER_TYPE_CONTACTS, 0, 0.0);
  ConsoleGlobals other;
  EXPECT_FALSE(ReadCategoryFile(contacts.Bytes(), other));
  EXPECT_TRUE(other.DeviceBooks().empty());

  // The handheld counts its contacts, a record for each one with
  // categories: a count under the records is damage and adds nothing; a
  // count over them is the contacts without categories.
  for (const uint32_t counted : {2u, 9u}) {
    SCOPED_TRACE(counted);
    std::vector<uint8_t> recounted = bytes;
    recounted[12] = static_cast<uint8_t>(counted);
    ConsoleGlobals read;
    EXPECT_EQ(ReadCategoryFile(recounted, read), counted == 9u);
    EXPECT_EQ(read.DeviceBooks().count("Golf"), counted == 9u ? 1u : 0u);
  }
}

}  // namespace
