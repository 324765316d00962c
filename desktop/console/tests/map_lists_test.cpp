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
  EXPECT_TRUE(Boxes().empty());
}

// The field map as a whole save stores it: every field, an unmapped one
// with "", in any order the key lists them. Each field is read at its own
// place (the engine takes the map by place), what the person set kept:
// fields unmapped on purpose stay unmapped, and nothing is named. An empty
// map in the session keeps the stored one.
TEST_F(MapListsTest, AWholeStoredFieldMapIsReadAsStoredEachFieldAtItsPlace) {
  std::vector<std::string> names;
  for (unsigned i = 0; i < 39; ++i) names.push_back(LoadAppString(5000 + i));
  std::vector<platform::RegKeyWrite::Value> values;
  // Stored backwards; the first field unmapped, the mobile phone on another
  // pdaclient field, the rest unmapped but E-mail.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    std::string target = *it == "Mobile Phone" ? "Home Phone Number" : *it == "E-mail" ? "E-Mail Address" : "";
    target.push_back('\0');
    values.push_back({*it, platform::REG_SZ, target});
  }
  ASSERT_EQ(platform::RegWriteKeys(platform::Machine::Desktop,
                                   {{HKEY_CURRENT_USER, key("Address Book Field Map"), values}}),
            0);
  ASSERT_EQ(m_lists.LoadAddressBookFieldMap(0), 0);
  ASSERT_EQ(m_session.m_fieldMap.size(), 39u);
  size_t place = 0;
  for (const auto& entry : m_session.m_fieldMap) {
    SCOPED_TRACE(names[place]);
    EXPECT_EQ(entry->m_strSourceField, names[place]);
    const std::string expected = names[place] == "Mobile Phone" ? "Home Phone Number"
                                 : names[place] == "E-mail"     ? "E-Mail Address"
                                                                : "";
    EXPECT_EQ(entry->m_strTargetField, expected);
    EXPECT_EQ(entry->m_bMapped, expected.empty() ? 0 : 1);
    ++place;
  }
  EXPECT_TRUE(Boxes().empty()) << Boxes().front();

  m_session.m_fieldMap.clear();
  m_lists.WriteAddressBookFieldMap();
  EXPECT_EQ(RegReadString(key("Address Book Field Map"), "Mobile Phone", 0, HKEY_CURRENT_USER), "Home Phone Number");
  EXPECT_EQ(RegReadString(key("Address Book Field Map"), "Last Name", 0, HKEY_CURRENT_USER), "");
  EXPECT_TRUE(Boxes().empty());
}

// A field map as an earlier release's save left it when the console was
// killed during it: the key emptied and then 0, 4 or 17 of the 39 fields
// written, in the order of the fields. The fields after the cut were read
// as unmapped, for good (a mobile number edited on the handheld never
// reached pdaclient). Now the fields it holds keep what they hold, the
// others take their default at their own place; the loader names the cut
// once and stores the map whole at once, so the next load finds nothing to
// name. A console that saves without loading the map stores it whole too.
TEST_F(MapListsTest, AFieldMapCutByAnEarlierSaveIsNamedOnceAndTheFieldsItLacksTakeTheirDefault) {
  std::vector<std::string> names;
  for (unsigned i = 0; i < 39; ++i) names.push_back(LoadAppString(5000 + i));
  for (const bool loaded : {true, false}) {
    for (const size_t cut : {0u, 4u, 17u}) {
      SCOPED_TRACE(std::string(loaded ? "loaded" : "saved without loading") + ", cut at " + std::to_string(cut));
      m_boxes.clear();
      m_session.m_fieldMap.clear();
      const std::string k = key("Address Book Field Map");
      RegDeleteKeyWithSubkeys(k, HKEY_CURRENT_USER);
      RegEnsureKey(k, HKEY_CURRENT_USER);
      // The person's own map up to the cut: Last Name unmapped.
      for (size_t i = 0; i < cut; ++i) {
        RegWriteString(k, names[i], i == 0 ? "" : DefaultGroupwareField(i + 1), HKEY_CURRENT_USER);
      }
      if (loaded) {
        ASSERT_EQ(m_lists.LoadAddressBookFieldMap(0), 0);
        ASSERT_EQ(m_session.m_fieldMap.size(), 39u);
        size_t place = 0;
        for (const auto& entry : m_session.m_fieldMap) {
          EXPECT_EQ(entry->m_strSourceField, names[place]);
          EXPECT_EQ(entry->m_strTargetField, place == 0 && cut > 0 ? "" : DefaultGroupwareField(place + 1))
              << names[place];
          ++place;
        }
      } else {
        m_lists.WriteAddressBookFieldMap();
      }
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0], FieldMapCutText(cut, 39));
      EXPECT_NE(Boxes()[0].find("holds " + std::to_string(cut) + " of its 39 fields"), std::string::npos);
      // Stored whole: every field, the mobile phone on its default.
      RegistryValueList stored;
      RegListValues(&stored, k, HKEY_CURRENT_USER);
      EXPECT_EQ(std::count_if(stored.begin(), stored.end(), [](const auto& v) { return v->isDefault == 0; }), 39);
      EXPECT_EQ(RegReadString(k, "Mobile Phone", 0, HKEY_CURRENT_USER), "Mobile Phone Number");
      EXPECT_EQ(RegReadString(k, "Last Name", 0, HKEY_CURRENT_USER), cut > 0 ? "" : "Last Name");
      // Named once.
      m_session.m_fieldMap.clear();
      ASSERT_EQ(m_lists.LoadAddressBookFieldMap(0), 0);
      m_session.m_fieldMap.clear();
      m_lists.WriteAddressBookFieldMap();
      EXPECT_EQ(Boxes().size(), 1u);
    }
  }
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
