// The address-book synchronization over real machines: a post office with
// jdoe's address books (entries of every object type, custom fields), a
// handheld whose contacts store devicehost serves, and the engine's Sync
// driver running the contacts part. Dialogs are answered through their
// answer hooks, by their control ids, as a person would.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "conflicts_dlg.h"
#include "deskfoundation/registry_helpers.h"
#include "engine_fixture.h"
#include "handheld_contacts.h"
#include "platform/pim_contacts.h"
#include "platform/registry.h"
#include "platform/resource_dialog.h"
#include "platform/sqlite_database.h"
#include "platform/testing/qt_app.h"
#include "platform/text.h"
#include "record_list_dlg.h"
#include "syncengine/address_book_sync.h"
#include "test_pictures.h"
#include "transferfiles/transfer_file.h"

using platform::pim::ContactItem;
using platform::pim::ContactItems;
using platform::pim::ContactProperty;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

constexpr const char* kBook = "Work Contacts";
constexpr const char* kCategory = "Work";

// The field map of the tests: the groupware fields a person's entry carries,
// named as the post office names them;
// position 3 (the middle name) is not mapped.
std::vector<std::string> FieldNames() {
  std::vector<std::string> names = {"Last Name", "First Name", "", "Suffix", "Title", "Organization",
                                    "Office Phone Number", "Home Phone Number", "Mobile Phone Number",
                                    "Pager Number", "E-Mail Address"};
  for (size_t i = names.size() + 1; i <= 38; ++i) names.push_back(i == 22 ? "Notes" : "Field " + std::to_string(i));
  return names;
}

std::string U8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// A person as either side holds them, by the fields that tell people apart
// and those they share.
struct Person {
  std::string first, last, email, mobile, office, company;
  bool operator<(const Person& o) const {
    return std::tie(last, first, email, mobile, office, company) <
           std::tie(o.last, o.first, o.email, o.mobile, o.office, o.company);
  }
  bool operator==(const Person& o) const { return !(*this < o) && !(o < *this); }
};

std::ostream& operator<<(std::ostream& out, const Person& p) {
  return out << p.first << " " << p.last << " <" << p.email << "> mobile " << p.mobile << " office " << p.office
             << " " << p.company;
}

}  // namespace

class AddressBookTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    m_bookId = JanesBookDocked(kBook);
    ASSERT_FALSE(HasFailure());
    m_session.m_nSyncTypeGW = 3;
    m_session.m_nSyncTypeAB = 0;
    m_session.m_nConflictTypeAB = CONFLICT_GW_WINS;
    m_session.m_strLogFolderAB = "C:\\Kestrovane\\Logs Contacts\\";
    ASSERT_TRUE(std::filesystem::create_directories(DesktopHostPath(m_session.m_strLogFolderAB)) ||
                std::filesystem::exists(DesktopHostPath(m_session.m_strLogFolderAB)));
    MapBook(kCategory, kBook);
    for (const std::string& name : FieldNames()) {
      auto entry = std::make_unique<FieldMapEntry>();
      entry->m_strTargetField = name;
      entry->m_bMapped = 1;
      m_session.m_fieldMap.push_back(std::move(entry));
    }
  }
  void TearDown() override {
    platform::ClearDialogAnswerHooks();
    SetRecordDetailObserver(nullptr);
    m_contacts.Logoff();
    EngineTest::TearDown();
  }

  void MapBook(const std::string& category, const std::string& book) {
    auto pair = std::make_unique<AddressBookPair>();
    pair->m_strCategory = category;
    pair->m_strAddressBookName = book;
    m_session.m_addressBookMap.push_back(std::move(pair));
    if (!book.empty()) ++m_session.m_nAddressBookMapCount;
  }

  // One job: a fresh engine (as the worker loads it for every job) runs Sync.
  int RunSync() {
    m_app->ExitInstance();
    m_app.reset();
    StartEngine();
    return m_app->SyncMain(&m_session);
  }

  int64_t AddEntry(const std::string& name, const std::string& email, int type,
                   const std::map<std::string, std::string>& fields) {
    platform::gw::Entry entry;
    entry.bookId = m_bookId;
    entry.displayName = name;
    entry.email = email;
    entry.objectType = type;
    const int64_t id = m_po->AddEntry(entry);
    for (const auto& [field, value] : fields) m_po->AddField(id, {field, 1, value, false});
    return id;
  }
  std::string Field(int64_t entry, const std::string& name) {
    platform::gw::EntryField field;
    return m_po->GetField(entry, name, field) && field.value ? *field.value : std::string();
  }
  // The docked handheld's contacts store, as the links name it.
  ContactStoreKey Store() {
    uint64_t generation = 0;
    EXPECT_TRUE(m_contacts.Generation(generation));
    return ContactStoreKey{m_app ? m_app->DeviceId() : std::string(), generation};
  }
  // An entry's link to the docked handheld's store, and its revision there
  // ("" when it has none).
  std::string Link(int64_t entry, const char* field = LINK_FIELD_RECORD_ID) {
    const std::optional<uint32_t> value = ContactLinks::Parse(Field(entry, field)).Of(Store());
    return value ? std::to_string(*value) : std::string();
  }
  std::string LinkRevision(int64_t entry) { return Link(entry, LINK_FIELD_REVISION); }
  int32_t Revision(int64_t entry) {
    platform::gw::Entry e;
    return m_po->GetEntry(entry, e) ? e.revision : -1;
  }
  int64_t EntryNamed(const std::string& name) {
    for (const int64_t id : m_po->BookEntries(m_bookId)) {
      platform::gw::Entry e;
      if (m_po->GetEntry(id, e) && e.displayName == name) return id;
    }
    return 0;
  }

  std::unique_ptr<ContactItems> Items() { return m_contacts.Items(); }
  uint32_t AddContact(const std::vector<std::pair<ContactProperty, std::string>>& properties, double birthday = 0) {
    auto items = Items();
    std::unique_ptr<ContactItem> contact;
    EXPECT_EQ(items->Add(contact), S_OK);
    for (const auto& [property, value] : properties) contact->Set(property, platform::Utf8ToUtf16(value));
    if (birthday != 0) contact->SetBirthday(birthday);
    EXPECT_EQ(contact->Save(), S_OK);
    return contact->Oid();
  }
  std::unique_ptr<ContactItem> Contact(uint32_t oid) { return m_contacts.Contact(oid); }
  void SetContact(uint32_t oid, ContactProperty property, const std::string& value) {
    auto contact = Contact(oid);
    ASSERT_NE(contact, nullptr);
    contact->Set(property, platform::Utf8ToUtf16(value));
    ASSERT_EQ(contact->Save(), S_OK);
  }
  // Every contact as "Last|First|Categories".
  std::vector<std::string> ContactList() {
    std::vector<std::string> list;
    m_contacts.ForEach([&](ContactItem& contact) {
      list.push_back(U8(contact.Get(ContactProperty::LastName)) + "|" + U8(contact.Get(ContactProperty::FirstName)) +
                     "|" + U8(contact.Get(ContactProperty::Categories)));
      return true;
    });
    std::sort(list.begin(), list.end());
    return list;
  }
  uint32_t ContactOid(const std::string& last) {
    uint32_t oid = 0;
    m_contacts.ForEach([&](ContactItem& contact) {
      if (U8(contact.Get(ContactProperty::LastName)) == last) oid = contact.Oid();
      return oid == 0;
    });
    return oid;
  }
  // The store's whole contents, to show that a run changed nothing.
  std::string DeviceDump() {
    std::string dump;
    m_contacts.ForEach([&](ContactItem& contact) {
      dump += std::to_string(contact.Oid()) + ":";
      for (int p = 0; p <= static_cast<int>(ContactProperty::FileAs); ++p) {
        dump += U8(contact.Get(static_cast<ContactProperty>(p))) + "|";
      }
      dump += std::to_string(contact.Birthday()) + "\n";
      return true;
    });
    return dump;
  }
  // A transfer file the run kept in the contacts log folder, read back.
  std::vector<ContactTransferRecord> LoggedContacts(const char* name, uint32_t type = TRANSFER_TYPE_CONTACTS) {
    const std::string bytes = ReadHostFile(DesktopHostPath(m_session.m_strLogFolderAB + name));
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    CTransferFileReader reader(data);
    EXPECT_EQ(reader.Open(type), TransferStatus::Ok) << name;
    EXPECT_EQ(reader.CheckRecords(), TransferStatus::Ok) << name;
    std::vector<ContactTransferRecord> records;
    ContactTransferRecord record;
    while (reader.ReadContact(record)) records.push_back(record);
    return records;
  }

  // No entry in the book, no contact on the handheld.
  void ClearBothSides() {
    for (const int64_t id : m_po->BookEntries(m_bookId)) m_po->DeleteEntry(id);
    auto items = Items();
    int count = 0;
    items->GetCount(count);
    for (int i = count; i >= 1; --i) items->Remove(i);
  }

  // Links an entry and a contact by a first run.
  // The post office's store refusing (or taking again) inserts and updates
  // of a table, as a full or failing store would, while it reads as ever.
  void RefuseWrites(const std::string& table, bool refuse) {
    platform::sqlite::OpenError error;
    auto db = platform::sqlite::Database::Open(DesktopHostPath("C:\\PO\\office.db"), platform::sqlite::Create::No,
                                               error);
    ASSERT_TRUE(db) << error.text;
    for (const char* what : {"INSERT", "UPDATE"}) {
      const std::string name = "kv_refuse_" + table + "_" + what;
      const std::string sql = refuse ? "CREATE TRIGGER " + name + " BEFORE " + what + " ON " + table +
                                           " BEGIN SELECT RAISE(ABORT, 'the store refuses writes'); END"
                                     : "DROP TRIGGER " + name;
      ASSERT_EQ(db->exec(sql.c_str()), SQLITE_OK) << sql;
    }
  }

  void LinkedPair(int64_t& entry, uint32_t& oid) {
    entry = AddEntry("Ann Lee", "ann@example.org", 1,
                     {{"Last Name", "Lee"}, {"First Name", "Ann"}, {"Title", "Dr."}, {"Organization", "Acme"}});
    ASSERT_EQ(RunSync(), 0);
    oid = ContactOid("Lee");
    ASSERT_NE(oid, 0u);
    ASSERT_EQ(Link(entry), std::to_string(oid));
  }

  // The handheld's contacts store made anew, as a reset leaves it: every
  // contact gone, object ids from 1 again; the handheld keeps its device id.
  void ResetContactsStore() {
    m_contacts.Logoff();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::filesystem::remove(m_machines.device() + "/contacts.db" + suffix);
    }
  }
  // Jane's handheld in that folder in the cradle (made by devicehost, with
  // the remote-call libraries, the first time).
  void DockHandheld(const std::string& folder) {
    m_contacts.Logoff();
    if (m_app) m_app->ExitInstance();
    m_app.reset();
    m_machines.Undock();
    const bool isNew = !std::filesystem::exists(folder);
    m_machines.SetDevice(folder);
    if (isNew) { ASSERT_NO_FATAL_FAILURE(CreateDevice()); }
    ASSERT_TRUE(m_machines.Dock());
    StartEngine();
  }
  // A store's link of an entry as it stands.
  std::optional<uint32_t> LinkOf(int64_t entry, const ContactStoreKey& store) {
    return ContactLinks::Parse(Field(entry, LINK_FIELD_RECORD_ID)).Of(store);
  }
  // One more docking, which changes neither side.
  void ExpectTheNextDockingChangesNothing() {
    const std::string dump = m_po->Dump();
    const std::string device = DeviceDump();
    ASSERT_EQ(RunSync(), 0);
    EXPECT_EQ(m_po->Dump(), dump);
    EXPECT_EQ(DeviceDump(), device);
  }
  // A person as an entry or a contact holds them.
  Person EntryPerson(int64_t id) {
    platform::gw::Entry entry;
    if (!m_po->GetEntry(id, entry)) return {};
    return {Field(id, "First Name"), Field(id, "Last Name"), entry.email, Field(id, "Mobile Phone Number"),
            Field(id, "Office Phone Number"), Field(id, "Organization")};
  }
  static Person PersonOf(ContactItem& c) {
    return {U8(c.Get(ContactProperty::FirstName)), U8(c.Get(ContactProperty::LastName)),
            U8(c.Get(ContactProperty::Email1Address)), U8(c.Get(ContactProperty::MobileTelephoneNumber)),
            U8(c.Get(ContactProperty::BusinessTelephoneNumber)), U8(c.Get(ContactProperty::CompanyName))};
  }
  Person ContactPerson(uint32_t oid) {
    const auto c = Contact(oid);
    return c ? PersonOf(*c) : Person{};
  }
  // The people of the book and of the handheld, sorted.
  std::vector<Person> EntryPeople() {
    std::vector<Person> people;
    for (const int64_t id : m_po->BookEntries(m_bookId)) people.push_back(EntryPerson(id));
    std::sort(people.begin(), people.end());
    return people;
  }
  std::vector<Person> ContactPeople() {
    std::vector<Person> people;
    m_contacts.ForEach([&](ContactItem& c) {
      people.push_back(PersonOf(c));
      return true;
    });
    std::sort(people.begin(), people.end());
    return people;
  }
  // The entry linked to a contact of the docked store (0: none).
  int64_t EntryLinking(uint32_t oid) {
    for (const int64_t id : m_po->BookEntries(m_bookId)) {
      if (Link(id) == std::to_string(oid)) return id;
    }
    return 0;
  }
  // A person typed into the handheld, in the mapped category.
  uint32_t AddPerson(const Person& p) {
    return AddContact({{ContactProperty::FirstName, p.first},
                       {ContactProperty::LastName, p.last},
                       {ContactProperty::Email1Address, p.email},
                       {ContactProperty::MobileTelephoneNumber, p.mobile},
                       {ContactProperty::BusinessTelephoneNumber, p.office},
                       {ContactProperty::CompanyName, p.company},
                       {ContactProperty::Categories, kCategory}});
  }
  // A person's entry as an older build left it: linked by a bare id, its
  // revision in step.
  int64_t AddOlderEntry(const Person& p, uint32_t bare) {
    return AddEntry(p.first + " " + p.last, p.email, 1,
                    {{"First Name", p.first}, {"Last Name", p.last}, {"Mobile Phone Number", p.mobile},
                     {"Office Phone Number", p.office}, {"Organization", p.company},
                     {LINK_FIELD_RECORD_ID, std::to_string(bare)}, {LINK_FIELD_REVISION, "1000"}});
  }
  // The start of the log line of an older link: "Older link <what>: ID: ... "<name>": ".
  static std::string OlderLinkLine(const char* what, uint32_t id, const Person& entry) {
    char line[160];
    std::snprintf(line, sizeof line, "Older link %s: ID: %012lu   \"%s %s\": ", what, static_cast<unsigned long>(id),
                  entry.first.c_str(), entry.last.c_str());
    return line;
  }
  std::string Phone(const std::string& last) {
    auto contact = Contact(ContactOid(last));
    return contact ? U8(contact->Get(ContactProperty::BusinessTelephoneNumber)) : std::string();
  }

  int64_t m_bookId = 0;
  HandheldContacts m_contacts;
};

TEST_F(AddressBookTest, FirstSyncGoesBothWaysWithLinksAndASecondRunChangesNothing) {
  const int64_t person = AddEntry("Ann Lee", "ann@example.org", 1,
                                  {{"Last Name", "Lee"}, {"First Name", "Ann"}, {"Organization", "Acme"},
                                   {"Office Phone Number", "555-0100"}, {"Notes", "First line\r\nSecond line"}});
  const int64_t resource = AddEntry("Room 5", "room5@example.org", 2, {{"Office Phone Number", "555-0105"}});
  const int64_t organisation = AddEntry("Globex", "info@globex.example", 3, {{"Office Phone Number", "555-0199"}});
  const int64_t group = AddEntry("Team", "team@example.org", 4, {});
  const uint32_t bob = AddContact({{ContactProperty::LastName, "Kay"},
                                   {ContactProperty::FirstName, "Bob"},
                                   {ContactProperty::MiddleName, "J."},
                                   {ContactProperty::Email1Address, "bob@example.org"},
                                   {ContactProperty::Email2Address, "bob@home.example"},
                                   {ContactProperty::Body, "Met at the fair\r\n"},
                                   {ContactProperty::Categories, "Home, Work"}},
                                  25000.0);
  const uint32_t home = AddContact({{ContactProperty::LastName, "Private"}, {ContactProperty::Categories, "Home"}});

  ASSERT_EQ(RunSync(), 0);

  // Groupware to handheld: the person, the resource and the organisation,
  // each linked by the id the handheld gave it; the group stays behind.
  const uint32_t ann = ContactOid("Lee");
  ASSERT_NE(ann, 0u);
  EXPECT_EQ(Link(person), std::to_string(ann));
  EXPECT_EQ(LinkRevision(person), std::to_string(Revision(person)));
  auto annContact = Contact(ann);
  EXPECT_EQ(U8(annContact->Get(ContactProperty::Categories)), kCategory);
  EXPECT_EQ(U8(annContact->Get(ContactProperty::Email1Address)), "ann@example.org");
  EXPECT_EQ(U8(annContact->Get(ContactProperty::Body)), "First line\r\nSecond line");
  EXPECT_NE(Link(resource), "");
  EXPECT_NE(Link(organisation), "");
  EXPECT_EQ(Field(group, LINK_FIELD_RECORD_ID), "");
  const std::vector<std::string> contacts = ContactList();
  EXPECT_EQ(contacts, (std::vector<std::string>{"Globex||Work", "Kay|Bob|Home, Work", "Lee|Ann|Work", "Private||Home",
                                                "||Work"}))
      << ::testing::PrintToString(contacts);
  // Handheld to groupware: Bob, with his id and the revision the next run expects.
  const int64_t bobEntry = EntryNamed("Bob Kay");
  ASSERT_NE(bobEntry, 0);
  EXPECT_EQ(Field(bobEntry, "Last Name"), "Kay");
  EXPECT_EQ(Field(bobEntry, "Notes"), "Met at the fair\r\n");
  EXPECT_EQ(Link(bobEntry), std::to_string(bob));
  EXPECT_EQ(LinkRevision(bobEntry), std::to_string(Revision(bobEntry)));
  EXPECT_EQ(EntryNamed("Private"), 0);

  // What the engine sent, read back with the codec: the three new contacts
  // (send flag 1, id 0) and nothing for Bob, whose contact the run did not
  // change.
  const auto sent = LoggedContacts("ZVGW{3}.db");
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& record : sent) {
    EXPECT_EQ(record.m_prefix.m_nSendFlag, TRANSFER_SEND_ADD);
    EXPECT_EQ(record.m_dwRecordId, 0u);
    CContactRecord sentRecord;
    sentRecord.FromTransfer(record);
    EXPECT_FALSE(sentRecord.IsBlank());
  }
  // What the handheld gave: its two contacts, each with its id and categories.
  const auto read = LoggedContacts("ZVGW{1}.DB");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].m_dwRecordId, bob);
  EXPECT_EQ(read[0].m_strCategories, "Home, Work");
  EXPECT_EQ(read[1].m_dwRecordId, home);
  // The handheld's answer pairs, record by record, with what was sent: each
  // new contact's id is the one its entry now carries as its link.
  const std::string answerBytes = ReadHostFile(DesktopHostPath(m_session.m_strLogFolderAB + "ZVGW{4}.DB"));
  CTransferFileReader answer(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(answerBytes.data()),
                                                      answerBytes.size()));
  ASSERT_EQ(answer.Open(TRANSFER_TYPE_CONTACT_UPDATE), TransferStatus::Ok);
  ASSERT_EQ(answer.CheckRecords(), TransferStatus::Ok);
  std::vector<ContactUpdateRecord> answers;
  ContactUpdateRecord update;
  while (answer.ReadContactUpdate(update)) answers.push_back(update);
  ASSERT_EQ(answers.size(), sent.size());
  for (size_t k = 0; k < answers.size(); ++k) {
    EXPECT_EQ(answers[k].m_strLastName, sent[k].Text(TRANSFER_POS_LAST_NAME)) << k;
    if (sent[k].m_dwRecordId != 0) {
      EXPECT_EQ(answers[k].m_dwRecordId, sent[k].m_dwRecordId) << k;
    }
  }
  const auto annAnswer = std::find_if(answers.begin(), answers.end(),
                                      [](const ContactUpdateRecord& r) { return r.m_strLastName == "Lee"; });
  ASSERT_NE(annAnswer, answers.end());
  EXPECT_EQ(annAnswer->m_dwRecordId, ann);

  // The second run changes nothing on either side: the notes that went
  // round compare equal, revisions match, links hold.
  const std::string poBefore = m_po->Dump();
  const std::string deviceBefore = DeviceDump();
  Lines().clear();
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(m_po->Dump(), poBefore);
  EXPECT_EQ(DeviceDump(), deviceBefore);
  EXPECT_FALSE(HasLineContaining("Conflict:"));
  EXPECT_EQ(Contact(bob)->Get(ContactProperty::MiddleName), u"J.");
}

struct ConflictCase {
  int32_t type;
  const char* entryTitle;   // the groupware entry's title afterwards
  const char* deviceTitle;  // the handheld contact's title afterwards
  size_t entries;           // entries in the book afterwards
  size_t contacts;          // contacts afterwards
};

TEST_F(AddressBookTest, EachConflictTypeDecidesAPairChangedOnBothSides) {
  const ConflictCase cases[] = {
      {CONFLICT_ADD_ALL, "Prof.", "Dr. phil.", 2, 2},
      {CONFLICT_IGNORE_ALL, "Prof.", "Dr. phil.", 1, 1},
      {CONFLICT_PROMPT, "Dr. phil.", "Dr. phil.", 1, 1},
      {CONFLICT_PDA_WINS, "Dr. phil.", "Dr. phil.", 1, 1},
      {CONFLICT_GW_WINS, "Prof.", "Prof.", 1, 1},
  };
  for (const ConflictCase& c : cases) {
    SCOPED_TRACE(c.type);
    ClearBothSides();
    int64_t entry = 0;
    uint32_t oid = 0;
    m_session.m_nConflictTypeAB = CONFLICT_GW_WINS;
    ASSERT_NO_FATAL_FAILURE(LinkedPair(entry, oid));
    m_po->SetFieldValue(entry, "Title", std::string("Prof."));
    SetContact(oid, ContactProperty::Title, "Dr. phil.");
    m_session.m_nConflictTypeAB = c.type;
    int prompts = 0;
    platform::SetDialogAnswerHook(RECORD_LIST_TEMPLATE, [&](platform::ResourceDialog& dialog, int) {
      ++prompts;
      auto& list = static_cast<CRecordListDlg&>(dialog).List();
      EXPECT_EQ(list.RowCount(), 1);
      if (list.RowCount() == 1) {
        EXPECT_EQ(list.Row(0).m_strLabel, "Title");
        EXPECT_EQ(list.Row(0).m_nChosen, 2);
      }
      list.ChooseColumn(3);  // the handheld's value wins
      dialog.PressButton(platform::IDOK);
    });
    Lines().clear();
    ASSERT_EQ(RunSync(), 0);
    EXPECT_TRUE(HasLineContaining("Index: 5   GW: \"Prof.\"     PDA: \"Dr. phil.\""));
    EXPECT_EQ(prompts, c.type == CONFLICT_PROMPT ? 1 : 0);
    EXPECT_EQ(Field(entry, "Title"), c.entryTitle);
    EXPECT_EQ(U8(Contact(oid)->Get(ContactProperty::Title)), c.deviceTitle);
    EXPECT_EQ(m_po->BookEntries(m_bookId).size(), c.entries);
    EXPECT_EQ(ContactList().size(), c.contacts);
    platform::ClearDialogAnswerHooks();
  }
}

// One field changed on the handheld, the default conflict setting
// ("prompt"), three dockings: whoever answers the record list, no docking
// sends a blank contact or makes a second copy, and the answer's values end
// on both sides of the one pair.
TEST_F(AddressBookTest, AFieldChangedOnTheHandheldIsResolvedIntoTheExistingPairAtEveryDocking) {
  struct Case {
    const char* answeredBy;
    bool unattended;
    const char* phoneAfter;  // on both sides
  };
  const Case cases[] = {
      // Only the handheld changed: nobody there, its value is kept.
      {"the unattended answers", true, "555-0199"},
      // A person presses Apply with the preset choice: the pdaclient value.
      {"the record list's preset", false, "555-0100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answeredBy);
    ClearBothSides();
    m_session.m_bUnattended = 0;
    int64_t entry = 0;
    uint32_t oid = 0;
    ASSERT_NO_FATAL_FAILURE(LinkedPair(entry, oid));
    m_po->AddField(entry, {"Office Phone Number", 1, std::string("555-0100"), false});
    ASSERT_EQ(RunSync(), 0);
    ASSERT_EQ(U8(Contact(oid)->Get(ContactProperty::BusinessTelephoneNumber)), "555-0100");

    SetContact(oid, ContactProperty::BusinessTelephoneNumber, "555-0199");
    m_session.m_nConflictTypeAB = CONFLICT_PROMPT;
    m_session.m_bUnattended = c.unattended ? 1 : 0;
    int prompts = 0;
    platform::SetDialogAnswerHook(RECORD_LIST_TEMPLATE, [&](platform::ResourceDialog& dialog, int) {
      ++prompts;
      dialog.PressButton(platform::IDOK);
    });
    for (int docking = 1; docking <= 3; ++docking) {
      SCOPED_TRACE(docking);
      Lines().clear();
      ASSERT_EQ(RunSync(), 0);
      const bool sent = HostFileExists(DesktopHostPath(m_session.m_strLogFolderAB + "ZVGW{3}.db"));
      for (const auto& record : sent ? LoggedContacts("ZVGW{3}.db") : std::vector<ContactTransferRecord>()) {
        CContactRecord sent;
        sent.FromTransfer(record);
        EXPECT_FALSE(sent.IsBlank()) << "a blank record was sent";
        EXPECT_NE(record.m_prefix.m_nSendFlag, TRANSFER_SEND_ADD) << "an addition for a pair";
      }
      EXPECT_EQ(ContactList(), std::vector<std::string>{"Lee|Ann|Work"});
      EXPECT_EQ(m_po->BookEntries(m_bookId).size(), 1u);
      EXPECT_EQ(Link(entry), std::to_string(oid));
      EXPECT_EQ(Field(entry, "Office Phone Number"), c.phoneAfter);
      EXPECT_EQ(U8(Contact(oid)->Get(ContactProperty::BusinessTelephoneNumber)), c.phoneAfter);
      // Keep the transfer file of one docking from showing in the next.
      std::filesystem::remove(DesktopHostPath(m_session.m_strLogFolderAB + "ZVGW{3}.db"));
    }
    EXPECT_EQ(prompts, c.unattended ? 0 : 1);
    platform::ClearDialogAnswerHooks();
    m_session.m_bUnattended = 0;
    m_session.m_nConflictTypeAB = CONFLICT_GW_WINS;
  }
}

// The console's field map ends with the second e-mail address (handheld
// field 39): it is compared, copied both ways and shown like every other.
TEST_F(AddressBookTest, TheSecondEmailAddressIsCarriedBothWaysAndShown) {
  auto email2 = std::make_unique<FieldMapEntry>();
  email2->m_strTargetField = "E-Mail Address 2";
  email2->m_bMapped = 1;
  m_session.m_fieldMap.push_back(std::move(email2));
  ASSERT_EQ(m_session.m_fieldMap.size(), 39u);
  const uint32_t oid = AddContact({{ContactProperty::LastName, "Lee"},
                                   {ContactProperty::FirstName, "Ann"},
                                   {ContactProperty::Email2Address, "ann@home.example"},
                                   {ContactProperty::Categories, kCategory}});
  // Under "add all" a field that is compared but not copied makes a new
  // pair of copies at every docking.
  m_session.m_nConflictTypeAB = CONFLICT_ADD_ALL;
  for (int docking = 1; docking <= 3; ++docking) {
    SCOPED_TRACE(docking);
    ASSERT_EQ(RunSync(), 0);
    EXPECT_EQ(ContactList(), std::vector<std::string>{"Lee|Ann|Work"});
    ASSERT_EQ(m_po->BookEntries(m_bookId).size(), 1u);
  }
  const int64_t entry = m_po->BookEntries(m_bookId).front();
  EXPECT_EQ(Field(entry, "E-Mail Address 2"), "ann@home.example");
  // Changed in pdaclient, it reaches the handheld.
  m_session.m_nConflictTypeAB = CONFLICT_GW_WINS;
  m_po->SetFieldValue(entry, "E-Mail Address 2", std::string("ann@new.example"));
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(U8(Contact(oid)->Get(ContactProperty::Email2Address)), "ann@new.example");
  const std::string before = m_po->Dump();
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(m_po->Dump(), before);
  // Changed on both sides, the record list shows it with its label.
  m_po->SetFieldValue(entry, "E-Mail Address 2", std::string("ann@work.example"));
  SetContact(oid, ContactProperty::Email2Address, "ann@pocket.example");
  m_session.m_nConflictTypeAB = CONFLICT_PROMPT;
  static size_t details = 0;
  details = 0;
  SetRecordDetailObserver([](CRecordDetailDlg& detail) {
    details = static_cast<size_t>(detail.GetDlgItemAs<QTreeWidget>(2000)->topLevelItemCount());
  });
  int shown = 0;
  platform::SetDialogAnswerHook(RECORD_LIST_TEMPLATE, [&](platform::ResourceDialog& dialog, int) {
    ++shown;
    auto& list = static_cast<CRecordListDlg&>(dialog).List();
    EXPECT_EQ(list.RowCount(), 1);
    if (list.RowCount() == 1) {
      EXPECT_EQ(list.Row(0).m_strLabel, "E-mail 2");
      EXPECT_EQ(list.Row(0).m_strFirst, "ann@work.example");
      EXPECT_EQ(list.Row(0).m_strSecond, "ann@pocket.example");
    }
    dialog.PressButton(1013);
    list.ChooseColumn(3);
    dialog.PressButton(platform::IDOK);
  });
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(details, 39u);
  EXPECT_EQ(Field(entry, "E-Mail Address 2"), "ann@pocket.example");
  EXPECT_EQ(U8(Contact(oid)->Get(ContactProperty::Email2Address)), "ann@pocket.example");
}

TEST_F(AddressBookTest, AGroupwareChangeReachesTheHandheldAndKeepsWhatTheMapDoesNotCarry) {
  int64_t entry = 0;
  uint32_t oid = 0;
  ASSERT_NO_FATAL_FAILURE(LinkedPair(entry, oid));
  SetContact(oid, ContactProperty::MiddleName, "Q.");
  SetContact(oid, ContactProperty::Email2Address, "ann@home.example");
  SetContact(oid, ContactProperty::Categories, "Work, Golf");
  m_po->SetFieldValue(entry, "Organization", std::string("Initech"));
  ASSERT_EQ(RunSync(), 0);
  auto contact = Contact(oid);
  EXPECT_EQ(U8(contact->Get(ContactProperty::CompanyName)), "Initech");
  EXPECT_EQ(U8(contact->Get(ContactProperty::MiddleName)), "Q.");
  EXPECT_EQ(U8(contact->Get(ContactProperty::Email2Address)), "ann@home.example");
  EXPECT_EQ(U8(contact->Get(ContactProperty::Categories)), "Work, Golf");
  // And a second run is quiet again.
  const std::string before = m_po->Dump();
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(m_po->Dump(), before);
}

// A field a person empties on the handheld is emptied in pdaclient too when
// the handheld wins: every phone, the e-mail address and the fax number
// alike, so the pair is in step after one docking and the next is quiet.
TEST_F(AddressBookTest, AFieldEmptiedOnTheHandheldIsEmptiedInPdaclient) {
  int64_t entry = 0;
  uint32_t oid = 0;
  ASSERT_NO_FATAL_FAILURE(LinkedPair(entry, oid));
  const std::pair<ContactProperty, const char*> fields[] = {
      {ContactProperty::BusinessTelephoneNumber, "Office Phone Number"},
      {ContactProperty::HomeTelephoneNumber, "Home Phone Number"},
      {ContactProperty::PagerNumber, "Pager Number"},
      {ContactProperty::BusinessFaxNumber, "Field 20"},
  };
  for (const auto& [property, name] : fields) m_po->AddField(entry, {name, 1, std::string("555-0100"), false});
  ASSERT_EQ(RunSync(), 0);
  for (const auto& [property, name] : fields) ASSERT_EQ(U8(Contact(oid)->Get(property)), "555-0100") << name;

  for (const auto& [property, name] : fields) SetContact(oid, property, "");
  m_session.m_nConflictTypeAB = CONFLICT_PDA_WINS;
  ASSERT_EQ(RunSync(), 0);
  for (const auto& [property, name] : fields) EXPECT_EQ(Field(entry, name), "") << name;
  Lines().clear();
  const std::string before = m_po->Dump();
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(m_po->Dump(), before);
  EXPECT_FALSE(HasLineContaining("Conflict:"));
}

TEST_F(AddressBookTest, AContactSavedWithoutItsAnswerIsFoundAgainNotAddedTwice) {
  // A run that stopped on the handheld after saving Ann left no link: her
  // entry is still new, the handheld already has her.
  const int64_t entry = AddEntry("Ann Lee", "ann@example.org", 1,
                                 {{"Last Name", "Lee"}, {"First Name", "Ann"}, {"Organization", "Acme"}});
  const uint32_t oid = AddContact({{ContactProperty::LastName, "Lee"},
                                   {ContactProperty::FirstName, "Ann"},
                                   {ContactProperty::CompanyName, "Acme"},
                                   {ContactProperty::Email1Address, "ann@example.org"},
                                   {ContactProperty::Categories, kCategory}});
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(ContactList(), std::vector<std::string>{"Lee|Ann|Work"});
  EXPECT_EQ(m_po->BookEntries(m_bookId).size(), 1u);
  EXPECT_EQ(Link(entry), std::to_string(oid));
  const std::string before = m_po->Dump();
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(m_po->Dump(), before);
}

TEST_F(AddressBookTest, TheItemLimitAsksAndNoEndsTheContactsPart) {
  for (int i = 1; i <= 3; ++i) AddEntry("Person " + std::to_string(i), "", 1, {{"Last Name", "P" + std::to_string(i)}});
  m_session.m_nLimitItemNumberAB = 2;
  AnswerBoxes(platform::IDNO);
  EXPECT_EQ(RunSync(), 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find("Items found: 3"), std::string::npos) << Boxes()[0];
  EXPECT_TRUE(HasLineContaining("Size Limit Exceeded: 3"));
  EXPECT_TRUE(ContactList().empty());
  AnswerBoxes(platform::IDYES);
  EXPECT_EQ(RunSync(), 0);
  EXPECT_EQ(ContactList().size(), 3u);
}

TEST_F(AddressBookTest, AMissingMappedBookFailsTheRunWithItsReason) {
  m_session.m_addressBookMap.clear();
  m_session.m_nAddressBookMapCount = 0;
  MapBook(kCategory, "No Such Book");
  AddContact({{ContactProperty::LastName, "Kay"}, {ContactProperty::Categories, kCategory}});
  EXPECT_EQ(RunSync(), 1);
  EXPECT_TRUE(HasLineContaining("Error: Address Books Item Failed: No Such Book"));
  // Unlinking such a map fails as well, and says so.
  m_session.m_bUnlinkGWRecordsAB = 1;
  AnswerBoxes(platform::IDYES);
  Lines().clear();
  EXPECT_EQ(RunSync(), 1);
  EXPECT_TRUE(HasLineContaining("Error: Address Books Item Failed: No Such Book"));
}

// Two people of one name at two companies, on both sides and linked on
// neither: each contact joins the entry of its own company, as the post
// office names that field ("Organization"), and each record gets what only
// the other held (the office numbers in pdaclient, the titles typed on the
// handheld), whichever side wins. Read under another name, the company was
// empty for every entry, and a John Smith took the other's entry; with the
// company unread the desktop could not tell the two apart at all.
TEST_F(AddressBookTest, PeopleOfOneNameAtTwoCompaniesArePairedByTheirCompany) {
  const int64_t acme = AddEntry("John Smith", "", 1,
                                {{"Last Name", "Smith"}, {"First Name", "John"}, {"Organization", "Acme"},
                                 {"Office Phone Number", "555-0101"}});
  const int64_t initech = AddEntry("John Smith", "", 1,
                                   {{"Last Name", "Smith"}, {"First Name", "John"}, {"Organization", "Initech"},
                                    {"Office Phone Number", "555-0202"}});
  for (const auto& [company, title] : {std::pair{"Initech", "CFO"}, std::pair{"Acme", "Engineer"}}) {
    AddContact({{ContactProperty::LastName, "Smith"}, {ContactProperty::FirstName, "John"},
                {ContactProperty::CompanyName, company}, {ContactProperty::Title, title},
                {ContactProperty::Categories, kCategory}});
  }
  m_session.m_nConflictTypeAB = CONFLICT_PDA_WINS;
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(m_po->BookEntries(m_bookId).size(), 2u);
  EXPECT_EQ(ContactList().size(), 2u);
  EXPECT_FALSE(HasLineContaining("Kept apart"));
  for (const auto& [entry, company, office, title] :
       {std::tuple{acme, "Acme", "555-0101", "Engineer"}, std::tuple{initech, "Initech", "555-0202", "CFO"}}) {
    SCOPED_TRACE(company);
    EXPECT_EQ(Field(entry, "Organization"), company);
    EXPECT_EQ(Field(entry, "Office Phone Number"), office);
    EXPECT_EQ(Field(entry, "Title"), title);
    const auto contact = Contact(static_cast<uint32_t>(std::stoul(Link(entry))));
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(U8(contact->Get(ContactProperty::CompanyName)), company);
    EXPECT_EQ(U8(contact->Get(ContactProperty::BusinessTelephoneNumber)), office);
  }
  ExpectTheNextDockingChangesNothing();
}

// Two people of one name at one company in pdaclient, neither linked, and
// one of that name typed on the handheld with nothing that tells which of
// the two he is: the desktop cannot tell, so it joins him to neither, logs
// the two pairs as kept apart, and each of the three is once on each side
// with their own values (a guess would have put one John's office number on
// the other's contact, or the other's title on him).
TEST_F(AddressBookTest, WhereNothingTellsWhichOfTwoNamesakesAContactIsAllThreeAreKept) {
  const Person first{"John", "Smith", "", "", "555-0101", "Acme"};
  const Person second{"John", "Smith", "", "", "555-0202", "Acme"};
  for (const Person& p : {first, second}) {
    AddEntry("John Smith", "", 1,
             {{"Last Name", p.last}, {"First Name", p.first}, {"Organization", p.company},
              {"Office Phone Number", p.office}});
  }
  const Person typed{"John", "Smith", "", "", "", "Acme"};
  const uint32_t oid = AddPerson(typed);
  m_session.m_nConflictTypeAB = CONFLICT_PDA_WINS;
  ASSERT_EQ(RunSync(), 0);
  char line[160];
  std::snprintf(line, sizeof line, "Kept apart: \"John Smith\" and the handheld's contact of ID %012lu \"John Smith\": "
                "of the 2 entries these names may be, nothing tells which one is its person", static_cast<unsigned long>(oid));
  EXPECT_TRUE(HasLineContaining(line)) << line;
  std::vector<Person> expected = {first, second, typed};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(EntryPeople(), expected);
  EXPECT_EQ(ContactPeople(), expected);
  ExpectTheNextDockingChangesNothing();
}

// An entry named by its display name alone (no first or last name field),
// "John Smith", and John Smith "Jr." typed on the handheld with the same
// address: the suffix is part of the name here too, and a son is not his
// father. The two are kept apart, each once on each side.
TEST_F(AddressBookTest, ASuffixTellsAContactFromAnEntryNamedByItsDisplayNameAlone) {
  const int64_t father = AddEntry("John Smith", "family@smith.example", 1, {});
  const uint32_t son = AddContact({{ContactProperty::LastName, "Smith"},
                                   {ContactProperty::FirstName, "John"},
                                   {ContactProperty::Suffix, "Jr."},
                                   {ContactProperty::Email1Address, "family@smith.example"},
                                   {ContactProperty::Categories, kCategory}});
  ASSERT_EQ(RunSync(), 0);
  EXPECT_FALSE(HasLineContaining("Joined by a guess"));
  EXPECT_EQ(m_po->BookEntries(m_bookId).size(), 2u);
  EXPECT_EQ(ContactList().size(), 2u);
  EXPECT_NE(Link(father), std::to_string(son));
  EXPECT_EQ(U8(Contact(son)->Get(ContactProperty::Suffix)), "Jr.");
  ExpectTheNextDockingChangesNothing();
}

// A reset makes the handheld's contacts store anew: object ids from 1 again,
// the same device id. The handheld gets the whole book back with links of
// its own; the contact typed after the reset, which has the id Bob Smith's
// contact had, becomes an entry of its own (where the handheld's values win,
// a link by the bare number would have written it over Bob's entry); the
// run says the store was made anew and what is gone, and does not report
// success; a desktop edit reaches the entry's new contact; and the links of
// the store before the reset stay as they were.
TEST_F(AddressBookTest, AResetHandheldGetsTheWholeBookBackAndItsNewContactsTakeOverNoEntry) {
  const int64_t bob = AddEntry("Bob Smith", "bob@example.org", 1,
                               {{"Last Name", "Smith"}, {"First Name", "Bob"}, {"Organization", "Acme"},
                                {"Office Phone Number", "555-0101"}, {"Mobile Phone Number", "555-0111"}});
  const int64_t dave = AddEntry("Dave Kim", "dave@example.org", 1,
                                {{"Last Name", "Kim"}, {"First Name", "Dave"}, {"Office Phone Number", "555-0102"}});
  const int64_t edith = AddEntry("Edith Bauer", "edith@example.org", 1,
                                 {{"Last Name", "Bauer"}, {"First Name", "Edith"}, {"Office Phone Number", "555-0103"}});
  ASSERT_EQ(RunSync(), 0);
  ASSERT_EQ(ContactList().size(), 3u);
  const ContactStoreKey before = Store();
  std::map<int64_t, std::optional<uint32_t>> oldLinks;
  for (const int64_t entry : {bob, dave, edith}) oldLinks[entry] = LinkOf(entry, before);

  ResetContactsStore();
  const uint32_t carol = AddContact({{ContactProperty::LastName, "New"},
                                     {ContactProperty::FirstName, "Carol"},
                                     {ContactProperty::Categories, kCategory}});
  ASSERT_EQ(oldLinks[bob], carol) << "the new store gives out Bob's old id again";
  m_session.m_nConflictTypeAB = CONFLICT_PDA_WINS;
  EXPECT_EQ(RunSync(), 1);
  EXPECT_TRUE(HasLineContaining("Error: The handheld's contacts store contacts.db is missing (made anew since the "
                                "last docking, as a reset leaves it): pdaclient's contacts come back to the handheld, "
                                "and what was added on the handheld since the last docking is gone"));
  EXPECT_EQ(m_session.GetStatusText().rfind("Error: The handheld's contacts store contacts.db is missing", 0), 0u);
  const ContactStoreKey after = Store();
  EXPECT_EQ(after.m_strDeviceId, before.m_strDeviceId);
  EXPECT_NE(after.m_qwGeneration, before.m_qwGeneration);
  EXPECT_EQ(ContactList(),
            (std::vector<std::string>{"Bauer|Edith|Work", "Kim|Dave|Work", "New|Carol|Work", "Smith|Bob|Work"}));
  EXPECT_EQ(m_po->BookEntries(m_bookId).size(), 4u);
  EXPECT_EQ(Field(bob, "First Name"), "Bob");
  EXPECT_EQ(Field(bob, "Organization"), "Acme");
  EXPECT_EQ(Field(bob, "Office Phone Number"), "555-0101");
  EXPECT_EQ(Field(bob, "Mobile Phone Number"), "555-0111");
  EXPECT_EQ(Phone("Smith"), "555-0101");
  const int64_t carolEntry = EntryNamed("Carol New");
  ASSERT_NE(carolEntry, 0);
  EXPECT_EQ(Link(carolEntry), std::to_string(carol));
  for (const auto& [entry, last] : {std::pair{bob, "Smith"}, {dave, "Kim"}, {edith, "Bauer"}}) {
    EXPECT_EQ(Link(entry), std::to_string(ContactOid(last))) << last;
    EXPECT_EQ(LinkOf(entry, before), oldLinks[entry]) << last << ": the link of the store before the reset stays";
  }

  // A desktop edit of Edith goes to her own contact, and to no other.
  m_session.m_nConflictTypeAB = CONFLICT_GW_WINS;
  ASSERT_TRUE(m_po->SetFieldValue(edith, "Office Phone Number", std::string("555-0199")));
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(ContactList().size(), 4u);
  EXPECT_EQ(Phone("Bauer"), "555-0199");
  EXPECT_EQ(Phone("Kim"), "555-0102");
  EXPECT_EQ(Phone("Smith"), "555-0101");
}

// Jane's second handheld has contacts of its own, whose ids are the first
// one's too. It gets the whole book with links of its own beside the first
// one's; its contact 1 becomes an entry of its own and takes over none; the
// first one then gets that contact; and from then on neither docking writes
// anything: the link fields written for one never look like a change to the
// other.
TEST_F(AddressBookTest, ASecondHandheldGetsTheWholeBookAndTheTwoNeverFightOverAnEntry) {
  m_session.m_nConflictTypeAB = CONFLICT_PDA_WINS;
  const int64_t ann = AddEntry("Ann Lee", "ann@example.org", 1,
                               {{"Last Name", "Lee"}, {"First Name", "Ann"}, {"Office Phone Number", "555-0100"}});
  const uint32_t kay = AddContact({{ContactProperty::LastName, "Kay"},
                                   {ContactProperty::FirstName, "Bob"},
                                   {ContactProperty::BusinessTelephoneNumber, "555-0200"},
                                   {ContactProperty::Categories, kCategory}});
  ASSERT_EQ(RunSync(), 0);
  const ContactStoreKey first = Store();
  const int64_t kayEntry = EntryNamed("Bob Kay");
  ASSERT_NE(kayEntry, 0);
  ASSERT_EQ(Link(kayEntry), std::to_string(kay));

  const std::string firstFolder = m_machines.device();
  const std::string secondFolder = m_machines.root() + "/second-handheld";
  ASSERT_NO_FATAL_FAILURE(DockHandheld(secondFolder));
  const uint32_t yuri = AddContact({{ContactProperty::LastName, "Young"},
                                    {ContactProperty::FirstName, "Yuri"},
                                    {ContactProperty::BusinessTelephoneNumber, "555-0300"},
                                    {ContactProperty::Categories, kCategory}});
  ASSERT_EQ(yuri, kay) << "each store counts from 1";
  ASSERT_EQ(RunSync(), 0);
  const ContactStoreKey second = Store();
  EXPECT_NE(second.m_strDeviceId, first.m_strDeviceId);
  EXPECT_EQ(ContactList(), (std::vector<std::string>{"Kay|Bob|Work", "Lee|Ann|Work", "Young|Yuri|Work"}));
  EXPECT_EQ(Phone("Kay"), "555-0200");
  EXPECT_EQ(m_po->BookEntries(m_bookId).size(), 3u);
  EXPECT_EQ(Field(kayEntry, "Last Name"), "Kay");
  EXPECT_EQ(Field(kayEntry, "Office Phone Number"), "555-0200");
  const int64_t yuriEntry = EntryNamed("Yuri Young");
  ASSERT_NE(yuriEntry, 0);
  EXPECT_EQ(Link(yuriEntry), std::to_string(yuri));
  EXPECT_EQ(LinkOf(kayEntry, first), kay) << "the first handheld's link stays";
  EXPECT_TRUE(LinkOf(ann, first) && LinkOf(ann, second)) << Field(ann, LINK_FIELD_RECORD_ID);

  ASSERT_NO_FATAL_FAILURE(DockHandheld(firstFolder));
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(ContactList(), (std::vector<std::string>{"Kay|Bob|Work", "Lee|Ann|Work", "Young|Yuri|Work"}));
  EXPECT_EQ(Phone("Young"), "555-0300");
  EXPECT_EQ(Link(kayEntry), std::to_string(kay));
  EXPECT_EQ(m_po->BookEntries(m_bookId).size(), 3u);
  const std::string dump = m_po->Dump();
  for (const std::string& folder : {secondFolder, firstFolder, secondFolder}) {
    ASSERT_NO_FATAL_FAILURE(DockHandheld(folder));
    const std::string contacts = DeviceDump();
    ASSERT_EQ(RunSync(), 0);
    EXPECT_EQ(m_po->Dump(), dump) << folder;
    EXPECT_EQ(DeviceDump(), contacts) << folder;
  }

  // An unlink on the second handheld takes its links only: the first one's
  // next docking still finds nothing to do, and the second pairs its
  // contacts again by their names.
  m_session.m_bUnlinkGWRecordsAB = 1;
  AnswerBoxes(platform::IDYES);
  ASSERT_EQ(RunSync(), 0);
  m_session.m_bUnlinkGWRecordsAB = 0;
  for (const int64_t entry : {ann, kayEntry, yuriEntry}) {
    EXPECT_FALSE(LinkOf(entry, second)) << Field(entry, LINK_FIELD_RECORD_ID);
    EXPECT_TRUE(LinkOf(entry, first)) << Field(entry, LINK_FIELD_RECORD_ID);
  }
  ASSERT_NO_FATAL_FAILURE(DockHandheld(firstFolder));
  const std::string unlinked = m_po->Dump();
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(m_po->Dump(), unlinked);
  ASSERT_NO_FATAL_FAILURE(DockHandheld(secondFolder));
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(ContactList(), (std::vector<std::string>{"Kay|Bob|Work", "Lee|Ann|Work", "Young|Yuri|Work"}));
  EXPECT_EQ(Link(yuriEntry), std::to_string(yuri));
}

// Links an older build wrote are bare numbers. Written for the docked
// handheld ("Older Links Handheld") and for its store (one that has given
// out every id they name), one is proof where its contact still carries
// the entry's names: the values that differ are edits made on two sides,
// and the handheld's win here. Its id naming another name proves nothing,
// and a guess never joins across a changed name: both are kept on both
// sides, logged as kept apart where an address or the mobile agrees. An id
// the store no longer holds is the person's deletion: the entry keeps its
// link and is not sent back. The log names what decided.
TEST_F(AddressBookTest, AnOlderLinkOfThisHandheldsStoreIsProofWhereItsContactCarriesTheEntrysNames) {
  struct Case {
    const char* what;
    Person entry;
    std::optional<Person> contact;  // none: the person deleted the contact of the link's id
    bool taken;
    std::string reason;  // what the log says decided
    bool keptApart;      // and the two are logged as kept apart
  };
  const Case cases[] = {
      {"the same names, nothing changed", {"Ann", "Lee", "ann@example.org", "555-0110", "555-0100", "Acme"},
       Person{"Ann", "Lee", "ann@example.org", "555-0110", "555-0100", "Acme"}, true, "the names agree", false},
      {"the same names, a new mobile and another company",
       {"Cy", "Dee", "cy@example.org", "555-0130", "555-0103", "Globex"},
       Person{"Cy", "DEE", "cy@example.org", "555-0131", "555-0103", "Initech"}, true, "the names agree", false},
      {"renamed, the same e-mail address and mobile", {"Ida", "Roth", "ida@example.org", "555-0170", "", ""},
       Person{"Ida", "Roth-Vance", "ida@example.org", "555-0170", "", ""}, false,
       "this handheld's contact of that ID has other names", true},
      {"a colleague over the id", {"Bob", "Smith", "", "", "555-0101", "Acme"},
       Person{"Carol", "New", "", "", "555-0101", "Acme"}, false, "this handheld's contact of that ID has other names",
       false},
      {"deleted on the handheld", {"Eve", "Fox", "eve@example.org", "555-0180", "", ""}, std::nullopt, true,
       "this handheld's contact of that ID was deleted on it", false},
  };
  ASSERT_EQ(RegWriteString("Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC", "Older Links Handheld",
                           m_app->DeviceId(), platform::HKEY_CURRENT_USER),
            platform::ERROR_SUCCESS);
  m_session.m_nConflictTypeAB = CONFLICT_PDA_WINS;
  std::vector<int64_t> made;
  std::vector<uint32_t> ids;
  std::vector<Person> expected;
  for (const Case& c : cases) {
    uint32_t id = 0;
    if (c.contact) {
      id = AddPerson(*c.contact);
    } else {
      // A contact the older build linked, deleted before the upgrade.
      id = AddPerson(c.entry);
      ASSERT_EQ(Contact(id)->Delete(), S_OK);
    }
    ids.push_back(id);
    made.push_back(AddOlderEntry(c.entry, id));
    if (c.taken && c.contact) {
      expected.push_back(*c.contact);  // the handheld's values win
    } else if (c.contact) {
      expected.push_back(c.entry);
      expected.push_back(*c.contact);
    }
  }
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(RunSync(), 0);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    const std::string logged = OlderLinkLine(c.taken ? "taken for this handheld" : "of this handheld retired", ids[k],
                                             c.entry) + c.reason;
    EXPECT_TRUE(HasLineContaining(logged)) << logged;
    char line[120];
    std::snprintf(line, sizeof line, "Kept apart: \"%s %s\" and the handheld's contact of ID %012lu",
                  c.entry.first.c_str(), c.entry.last.c_str(), static_cast<unsigned long>(ids[k]));
    EXPECT_EQ(HasLineContaining(line), c.keptApart) << line;
    // Retired either way: the bare value is gone.
    EXPECT_FALSE(ContactLinks::Parse(Field(made[k], LINK_FIELD_RECORD_ID)).Bare());
    if (c.taken) {
      EXPECT_EQ(Link(made[k]), std::to_string(ids[k])) << "linked in the store's form";
    } else {
      EXPECT_NE(Link(made[k]), std::to_string(ids[k]));
      EXPECT_EQ(ContactPerson(static_cast<uint32_t>(std::stoul(Link(made[k])))), c.entry);
    }
  }
  // The deleted contact is not sent back, now or later; its entry stays.
  EXPECT_EQ(EntryPerson(made.back()), cases[std::size(cases) - 1].entry);
  EXPECT_EQ(ContactOid("Fox"), 0u);
  EXPECT_EQ(ContactPeople(), expected);
  std::vector<Person> withEve = expected;
  withEve.push_back(cases[std::size(cases) - 1].entry);
  std::sort(withEve.begin(), withEve.end());
  EXPECT_EQ(EntryPeople(), withEve);
  ExpectTheNextDockingChangesNothing();
  EXPECT_EQ(ContactOid("Fox"), 0u);
}

// Bare links whose handheld is not known are no proof: one fact of the
// guess, which joins the same names with nothing differing (the bare link
// taken and gone); else both are kept, each on both sides, and the bare
// link stays for the handheld that made it. An id the handheld lacks tells
// nothing: the entry gets a contact of its own.
TEST_F(AddressBookTest, AnOlderLinkOfAHandheldNotKnownIsOneFactOfTheGuess) {
  struct Case {
    const char* what;
    Person entry;
    std::optional<Person> contact;
    bool taken;
    std::string reason;
  };
  const std::string apart = "kept apart from this handheld's contact of that ID: ";
  const Case cases[] = {
      {"the same names, the office number only in pdaclient", {"Tom", "Ash", "tom@example.org", "", "555-0120", ""},
       Person{"Tom", "Ash", "tom@example.org", "", "", ""}, true, "the names agree"},
      {"the same names, a new mobile", {"Cy", "Dee", "cy@example.org", "555-0130", "555-0103", "Globex"},
       Person{"Cy", "Dee", "cy@example.org", "555-0131", "555-0103", "Globex"}, false,
       apart + "the names agree, but its mobile phone number differs"},
      {"renamed, the same e-mail address", {"Nora", "Nagel", "nora@example.org", "", "", ""},
       Person{"Nora", "Nagel-Berg", "nora@example.org", "", "", ""}, false,
       apart + "its names differ, though its e-mail address agrees"},
      {"no contact of that ID", {"Eve", "Fox", "eve@example.org", "555-0180", "", ""}, std::nullopt, false,
       "this handheld has no contact of that ID"},
  };
  m_session.m_nConflictTypeAB = CONFLICT_PDA_WINS;
  std::vector<int64_t> made;
  std::vector<uint32_t> ids;
  std::vector<Person> expected;
  uint32_t nobody = 900;
  for (const Case& c : cases) {
    const uint32_t id = c.contact ? AddPerson(*c.contact) : nobody++;
    ids.push_back(id);
    made.push_back(AddOlderEntry(c.entry, id));
    Person joined = c.entry;
    if (c.taken) {
      joined = *c.contact;
      if (joined.office.empty()) joined.office = c.entry.office;  // a guess empties no value
    }
    expected.push_back(joined);
    if (!c.taken && c.contact) expected.push_back(*c.contact);
  }
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(RunSync(), 0);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    const std::string logged = OlderLinkLine(c.taken ? "taken for this handheld" : "kept for its own handheld", ids[k],
                                             c.entry) + c.reason;
    EXPECT_TRUE(HasLineContaining(logged)) << logged;
    const ContactLinks links = ContactLinks::Parse(Field(made[k], LINK_FIELD_RECORD_ID));
    EXPECT_EQ(links.Bare().has_value(), !c.taken);
    EXPECT_EQ(Link(made[k]) == std::to_string(ids[k]), c.taken);
  }
  EXPECT_EQ(EntryPeople(), expected);
  EXPECT_EQ(ContactPeople(), expected);
  ExpectTheNextDockingChangesNothing();
}

// A pair joined by a guess (an older build's bare link, of a handheld not
// known, to a contact of the same names) whose contact lacks the entry's
// office number, the handheld's values winning: the fill sends the number
// to the contact, and the pair is linked only once the handheld has taken
// it. The handheld's store refusing the update, the docking fails
// and writes no link; the next docking joins them by the guess again and
// fills once more. Before, the refused docking wrote the link: the next one
// took the pair as linked, filled nothing, and the contact without the
// number won over its entry, a guess emptying a value.
TEST_F(AddressBookTest, AGuessedJoinIsLinkedOnlyOnceTheHandheldHasTakenTheValuesItLacked) {
  m_session.m_nConflictTypeAB = CONFLICT_PDA_WINS;
  const uint32_t oid = AddPerson({"Ida", "Roth", "ida@example.org", "555-0170", "", ""});
  const int64_t entry = AddOlderEntry({"Ida", "Roth", "ida@example.org", "555-0170", "555-0175", ""}, oid);
  m_contacts.Logoff();
  auto onStore = [&](const char* sql) {
    platform::sqlite::OpenError error;
    auto db = platform::sqlite::Database::Open(m_machines.device() + "/contacts.db", platform::sqlite::Create::No,
                                               error);
    ASSERT_TRUE(db) << error.text;
    ASSERT_EQ(db->exec(sql), SQLITE_OK) << db->message();
  };
  // Every change of a contact refused, as the handheld refuses a store it
  // cannot write.
  ASSERT_NO_FATAL_FAILURE(onStore(
      "CREATE TRIGGER refuse_change BEFORE UPDATE ON contact BEGIN SELECT RAISE(FAIL, 'not writable'); END;"));
  EXPECT_NE(RunSync(), 0) << "the handheld took no contact";
  EXPECT_TRUE(HasLineContaining("the handheld's contacts store refused"));
  EXPECT_EQ(Link(entry), "") << "linked though the handheld never took the number";
  EXPECT_EQ(Field(entry, "Office Phone Number"), "555-0175");

  m_contacts.Logoff();
  ASSERT_NO_FATAL_FAILURE(onStore("DROP TRIGGER refuse_change;"));
  Lines().clear();
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(Link(entry), std::to_string(oid));
  // One person on each side, the number on both: a guess empties no value.
  const std::vector<Person> ida = {{"Ida", "Roth", "ida@example.org", "555-0170", "555-0175", ""}};
  EXPECT_EQ(EntryPeople(), ida);
  EXPECT_EQ(ContactPeople(), ida);
  ExpectTheNextDockingChangesNothing();
}

// A handheld reset after the older build's last docking: the first contacts
// typed into it get the ids other people's entries hold as bare links. A
// couple share family@: the husband, typed first, has the id of his wife's
// link; two namesakes at one company: the one typed (without his office
// number) has the id of the other's link's neighbour. Decided with the whole
// book in view, each contact is its own entry's person (the husband by his
// names, the namesake by his names, the other one's e-mail address telling
// him apart), whichever ids the links name; the wife's entry and the other
// namesake's keep their people and get contacts of their own. With the
// handheld's values winning, an older link taken alone would have written
// the husband over his wife's entry and the namesake over the first one's;
// and as a guess, the join empties no value: the office number the typed
// namesake lacks is his entry's again on both sides.
TEST_F(AddressBookTest, AResetHandheldsContactsAreTheirOwnEntriesPeopleWhicheverIdsTheOlderLinksName) {
  m_session.m_nConflictTypeAB = CONFLICT_PDA_WINS;
  const Person ann{"Ann", "Lee", "family@lee.example", "555-0101", "", ""};
  const Person bob{"Bob", "Lee", "family@lee.example", "555-0102", "", ""};
  const Person john1{"John", "Smith", "js1@acme.example", "", "555-0111", "Acme"};
  const Person john2{"John", "Smith", "js2@acme.example", "", "555-0122", "Acme"};
  const Person typedJohn2{"John", "Smith", "js2@acme.example", "", "", "Acme"};
  ASSERT_EQ(AddPerson(bob), 1u);
  ASSERT_EQ(AddPerson(typedJohn2), 2u);
  const int64_t annEntry = AddOlderEntry(ann, 1);
  const int64_t bobEntry = AddOlderEntry(bob, 2);
  const int64_t john1Entry = AddOlderEntry(john1, 3);
  const int64_t john2Entry = AddOlderEntry(john2, 4);
  ASSERT_EQ(RunSync(), 0);

  EXPECT_TRUE(HasLineContaining("Older link kept for its own handheld: ID: 000000000001   \"Ann Lee\": this handheld's "
                                "contact of that ID is the person of \"Bob Lee\": the names agree"));
  EXPECT_TRUE(HasLineContaining("Older link kept for its own handheld: ID: 000000000004   \"John Smith\": its person on "
                                "this handheld is the contact of ID 000000000002: the names agree"));
  EXPECT_FALSE(HasLineContaining("Kept apart")) << "the other namesake's own contact is not this one";
  EXPECT_FALSE(HasLineContaining("Older link taken"));
  // Each person once on each side, with all of their values.
  std::vector<Person> expected = {ann, bob, john1, john2};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(EntryPeople(), expected);
  EXPECT_EQ(ContactPeople(), expected);
  EXPECT_EQ(Link(bobEntry), "1");
  EXPECT_EQ(Link(john2Entry), "2");
  for (const int64_t entry : {annEntry, john1Entry}) {
    EXPECT_FALSE(Link(entry).empty());
    EXPECT_NE(Link(entry), "1");
    EXPECT_NE(Link(entry), "2");
  }
  // The bare links stay for the handheld that made them.
  EXPECT_EQ(ContactLinks::Parse(Field(annEntry, LINK_FIELD_RECORD_ID)).Bare(), 1u);
  EXPECT_EQ(ContactLinks::Parse(Field(bobEntry, LINK_FIELD_RECORD_ID)).Bare(), 2u);

  ExpectTheNextDockingChangesNothing();
}

// A handheld whose contacts library is an earlier build's gives no
// generation: its links are written without one (never as a store of
// generation 0), and the links an earlier docking wrote so stay its own. The
// first docking after the handheld got this build's library takes them for
// its store where their contacts still carry the entries' names; a contact
// renamed in between proves nothing and is kept twice (the price, said in
// the log). After a reset with this build's library they prove nothing at
// all: the first contact typed, who shares nothing with anyone, takes no
// entry, and the reset store gets every entry (the run says it was made
// anew).
TEST_F(AddressBookTest, LinksWrittenWithoutAGenerationAreTakenByTheStoreThatNamesItselfLater) {
  m_session.m_nConflictTypeAB = CONFLICT_PDA_WINS;
  ASSERT_TRUE(m_machines.PutHandheldLibrary("contactbridge_earlier", "contactbridge"));
  const uint32_t annOid = AddContact({{ContactProperty::LastName, "Lee"},
                                      {ContactProperty::FirstName, "Ann"},
                                      {ContactProperty::BusinessTelephoneNumber, "555-0100"},
                                      {ContactProperty::Categories, kCategory}});
  const uint32_t bobOid = AddContact({{ContactProperty::LastName, "Kay"},
                                      {ContactProperty::FirstName, "Bob"},
                                      {ContactProperty::Categories, kCategory}});
  const int64_t dave = AddEntry("Dave Kim", "dave@example.org", 1, {{"Last Name", "Kim"}, {"First Name", "Dave"}});
  ASSERT_EQ(RunSync(), 0);
  EXPECT_TRUE(HasLineContaining("the handheld's contacts library gives no generation"));
  const ContactStoreKey unnamed{m_app->DeviceId(), 0};
  const int64_t ann = EntryNamed("Ann Lee");
  const int64_t bob = EntryNamed("Bob Kay");
  ASSERT_NE(ann, 0);
  ASSERT_NE(bob, 0);
  const uint32_t daveOid = ContactOid("Kim");
  for (const auto& [entry, oid] : {std::pair{ann, annOid}, {bob, bobOid}, {dave, daveOid}}) {
    EXPECT_EQ(Field(entry, LINK_FIELD_RECORD_ID), unnamed.Text() + "/" + std::to_string(oid));
    EXPECT_EQ(Field(entry, LINK_FIELD_REVISION).find("/0000000000000000/"), std::string::npos);
  }
  // A build that took the missing generation for one wrote Ann's link so.
  ASSERT_TRUE(m_po->SetFieldValue(ann, LINK_FIELD_RECORD_ID,
                                  m_app->DeviceId() + "/0000000000000000/" + std::to_string(annOid)));
  ASSERT_TRUE(m_po->SetFieldValue(ann, LINK_FIELD_REVISION,
                                  m_app->DeviceId() + "/0000000000000000/" + std::to_string(Revision(ann) + 1)));
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(ContactList().size(), 3u);
  EXPECT_EQ(m_po->BookEntries(m_bookId).size(), 3u);

  // Renamed on the handheld; then the handheld gets this build's library.
  SetContact(bobOid, ContactProperty::LastName, "Kay-Orr");
  ASSERT_TRUE(m_machines.PutHandheldLibrary("contactbridge", "contactbridge"));
  ASSERT_EQ(RunSync(), 0);
  char line[120];
  std::snprintf(line, sizeof line, "Older link taken for this handheld: ID: %012lu   \"Ann Lee\": the names agree",
                static_cast<unsigned long>(annOid));
  EXPECT_TRUE(HasLineContaining(line)) << line;
  std::snprintf(line, sizeof line, "Older link of this handheld retired: ID: %012lu   \"Bob Kay\": this handheld's "
                "contact of that ID has other names", static_cast<unsigned long>(bobOid));
  EXPECT_TRUE(HasLineContaining(line)) << line;
  EXPECT_EQ(ContactList(),
            (std::vector<std::string>{"Kay-Orr|Bob|Work", "Kay|Bob|Work", "Kim|Dave|Work", "Lee|Ann|Work"}));
  EXPECT_EQ(m_po->BookEntries(m_bookId).size(), 4u);
  EXPECT_EQ(Field(bob, "Last Name"), "Kay");
  for (const auto& [entry, oid] : {std::pair{ann, annOid}, {dave, daveOid}}) {
    EXPECT_EQ(Field(entry, LINK_FIELD_RECORD_ID), Store().Text() + "/" + std::to_string(oid));
    EXPECT_FALSE(ContactLinks::Parse(Field(entry, LINK_FIELD_REVISION)).Of(unnamed));
  }
  EXPECT_EQ(Link(EntryNamed("Bob Kay-Orr")), std::to_string(bobOid));
  const std::string dump = m_po->Dump();
  const std::string contacts = DeviceDump();
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(m_po->Dump(), dump);
  EXPECT_EQ(DeviceDump(), contacts);

  // Linked without a generation once more, then a reset with this build's
  // library: Gina, who shares nothing with anyone, is typed first and has
  // Ann's old id, Hal has Bob's.
  ASSERT_TRUE(m_machines.PutHandheldLibrary("contactbridge_earlier", "contactbridge"));
  for (const int64_t entry : m_po->BookEntries(m_bookId)) {
    ASSERT_TRUE(m_po->SetFieldValue(entry, LINK_FIELD_RECORD_ID, std::string("0")));
  }
  ASSERT_EQ(RunSync(), 0);
  ASSERT_EQ(ContactLinks::Parse(Field(ann, LINK_FIELD_RECORD_ID)).Of(unnamed), annOid);
  ASSERT_TRUE(m_machines.PutHandheldLibrary("contactbridge", "contactbridge"));
  ResetContactsStore();
  ASSERT_EQ(AddContact({{ContactProperty::LastName, "Hahn"}, {ContactProperty::FirstName, "Gina"},
                        {ContactProperty::Categories, kCategory}}),
            annOid);
  AddContact({{ContactProperty::LastName, "Holm"}, {ContactProperty::FirstName, "Hal"},
              {ContactProperty::Categories, kCategory}});
  Lines().clear();
  EXPECT_EQ(RunSync(), 1) << "the store was made anew";
  EXPECT_TRUE(HasLineContaining("contacts.db is missing"));
  EXPECT_FALSE(HasLineContaining("Older link taken"));
  EXPECT_EQ(ContactList(), (std::vector<std::string>{"Hahn|Gina|Work", "Holm|Hal|Work", "Kay-Orr|Bob|Work",
                                                     "Kay|Bob|Work", "Kim|Dave|Work", "Lee|Ann|Work"}));
  EXPECT_EQ(m_po->BookEntries(m_bookId).size(), 6u);
  EXPECT_EQ(Field(ann, "Last Name"), "Lee");
  EXPECT_EQ(Field(ann, "Office Phone Number"), "555-0100");
}

TEST_F(AddressBookTest, UnlinkAndResyncAllStartTheLinksAfresh) {
  int64_t entry = 0;
  uint32_t oid = 0;
  ASSERT_NO_FATAL_FAILURE(LinkedPair(entry, oid));
  // Unlink answered No changes nothing.
  m_session.m_bUnlinkGWRecordsAB = 1;
  AnswerBoxes(platform::IDNO);
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(Link(entry), std::to_string(oid));
  AnswerBoxes(platform::IDYES);
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(Field(entry, LINK_FIELD_RECORD_ID), "0");
  EXPECT_EQ(Field(entry, LINK_FIELD_REVISION), "0");
  EXPECT_EQ(ContactList().size(), 1u);
  // The next run pairs them again by their names.
  m_session.m_bUnlinkGWRecordsAB = 0;
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(ContactList().size(), 1u);
  EXPECT_EQ(Link(entry), std::to_string(oid));
  // Resync all: every entry counts as new once more; one that is the same
  // as its contact is paired again by its names, never added twice.
  m_session.m_bResyncAllGWAB = 1;
  m_session.m_nConflictTypeAB = CONFLICT_ADD_ALL;
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(ContactList().size(), 1u);
  EXPECT_EQ(Link(entry), std::to_string(oid));
  // With a difference, the pair is unlinked and each side gets the other's.
  m_po->SetFieldValue(entry, "Title", std::string("Prof."));
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(ContactList().size(), 2u);
  EXPECT_EQ(m_po->BookEntries(m_bookId).size(), 2u);
}

TEST_F(AddressBookTest, RemovingTheMappedCategoriesOrAllContacts) {
  m_session.m_addressBookMap.clear();
  MapBook("A;B", kBook);
  MapBook(NO_CATEGORY_NAME, kBook);
  MapBook("Unpaired", "");
  AddContact({{ContactProperty::LastName, "Semi"}, {ContactProperty::Categories, "A;B"}});
  AddContact({{ContactProperty::LastName, "Bare"}});
  AddContact({{ContactProperty::LastName, "A"}, {ContactProperty::Categories, "A"}});
  AddContact({{ContactProperty::LastName, "Other"}, {ContactProperty::Categories, "Unpaired"}});
  m_session.m_bRemoveAddressesAB = 1;
  ASSERT_EQ(RunSync(), 0);
  // "A;B" stayed one name, "< No Category >" the contacts without one.
  EXPECT_EQ(ContactList(), (std::vector<std::string>{"A||A", "Other||Unpaired"}));
  m_session.m_bRemoveAddressesAB = 0;
  m_session.m_bRemoveAllAddressesAB = 1;
  ASSERT_EQ(RunSync(), 0);
  EXPECT_TRUE(ContactList().empty());
}

TEST_F(AddressBookTest, ConfirmingAdditionsShowsBothListsAndKeepsUncheckedRowsBack) {
  AddEntry("Ann Lee", "ann@example.org", 1, {{"Last Name", "Lee"}, {"First Name", "Ann"}});
  AddEntry("Room 5", "room5@example.org", 2, {});
  AddContact({{ContactProperty::LastName, "Kay"}, {ContactProperty::FirstName, "Bob"},
              {ContactProperty::Categories, kCategory}});
  m_session.m_bConfirmRecordAddAB = 1;
  int shown = 0;
  platform::SetDialogAnswerHook(CONFLICTS_TEMPLATE, [&](platform::ResourceDialog& dialog, int) {
    ++shown;
    auto& conflicts = static_cast<CConflictsDlg&>(dialog);
    QTreeWidget* gw = conflicts.GroupwareList();
    QTreeWidget* device = conflicts.DeviceList();
    ASSERT_EQ(gw->topLevelItemCount(), 2);
    ASSERT_EQ(device->topLevelItemCount(), 1);
    EXPECT_EQ(gw->topLevelItem(0)->text(0), "Ann Lee");
    EXPECT_EQ(gw->topLevelItem(1)->text(4), "Resource");
    EXPECT_EQ(device->topLevelItem(0)->text(0), "Bob Kay");
    EXPECT_EQ(device->topLevelItem(0)->text(3), "Add to pdaclient");
    // Each row shows the picture of its kind: a person, a resource.
    auto picture = [](QTreeWidgetItem* row) { return row->icon(0).pixmap(16, 16).toImage(); };
    EXPECT_FALSE(picture(gw->topLevelItem(0)).isNull());
    EXPECT_FALSE(picture(gw->topLevelItem(1)).isNull());
    EXPECT_NE(picture(gw->topLevelItem(1)), picture(gw->topLevelItem(0)));
    EXPECT_EQ(picture(device->topLevelItem(0)), picture(gw->topLevelItem(0)));
    SavePicture(dialog, "conflicts-additions.png");
    // Keep Room 5 back, offering it again next time.
    gw->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    dialog.PressButton(platform::IDOK);
  });
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(ContactList(), (std::vector<std::string>{"Kay|Bob|Work", "Lee|Ann|Work"}));
  EXPECT_NE(EntryNamed("Bob Kay"), 0);
  // Cancel ends the contacts part: nothing is written.
  AddEntry("Cy Dee", "", 1, {{"Last Name", "Dee"}, {"First Name", "Cy"}});
  platform::SetDialogAnswerHook(CONFLICTS_TEMPLATE,
                                [](platform::ResourceDialog& dialog, int) { dialog.PressButton(platform::IDCANCEL); });
  EXPECT_EQ(RunSync(), 1);
  EXPECT_EQ(ContactOid("Dee"), 0u);
  // Said as the person's Cancel, not as a comparison that failed.
  EXPECT_TRUE(HasLineContaining("The question of the records to add was cancelled: the contacts wait for the next "
                                "docking"));
  EXPECT_FALSE(HasLineContaining("Unable to compare"));
}

// An entry deleted at the desk takes its contact off the handheld at the
// next docking, where the contact is as the last docking left it; one
// changed on the handheld since is kept and comes back to pdaclient (both
// did something: whatever is not sure keeps both). With "Confirm Record
// Delete AB" the conflicts dialog lists the deletions; a row unchecked is
// kept this time and offered again. An unlink deletes nothing.
TEST_F(AddressBookTest, AnEntryDeletedAtTheDeskTakesItsContactOffTheHandheld) {
  std::map<std::string, int64_t> entries;
  for (const char* last : {"Lee", "Kay", "Dee", "Orr"}) {
    entries[last] = AddEntry(std::string("Al ") + last, "", 1, {{"Last Name", last}, {"First Name", "Al"}});
  }
  ASSERT_EQ(RunSync(), 0);
  ASSERT_EQ(ContactList().size(), 4u);
  for (const char* last : {"Lee", "Kay", "Dee"}) ASSERT_TRUE(m_po->DeleteEntry(entries[last]));
  SetContact(ContactOid("Kay"), ContactProperty::Title, "Dr.");
  m_session.m_bConfirmRecordDeleteAB = 1;
  int shown = 0;
  platform::SetDialogAnswerHook(CONFLICTS_TEMPLATE, [&](platform::ResourceDialog& dialog, int) {
    ++shown;
    auto& conflicts = static_cast<CConflictsDlg&>(dialog);
    QTreeWidget* device = conflicts.DeviceList();
    ASSERT_EQ(conflicts.GroupwareList()->topLevelItemCount(), 0);
    ASSERT_EQ(device->topLevelItemCount(), 2);
    EXPECT_EQ(device->topLevelItem(0)->text(0), "Al Lee");
    EXPECT_EQ(device->topLevelItem(1)->text(0), "Al Dee");
    EXPECT_EQ(device->topLevelItem(0)->text(2), kBook);
    SavePicture(dialog, "conflicts-deletions.png");
    device->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    dialog.PressButton(platform::IDOK);
  });
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(HasLineContaining("Deleted in pdaclient: ID: "));
  EXPECT_TRUE(HasLineContaining("Deleted in pdaclient, but changed on the handheld since the last docking"));
  EXPECT_EQ(ContactList(), (std::vector<std::string>{"Dee|Al|Work", "Kay|Al|Work", "Orr|Al|Work"}));
  const int64_t kay = EntryNamed("Al Kay");
  ASSERT_NE(kay, 0) << "changed on the handheld, it comes back";
  EXPECT_EQ(Field(kay, "Title"), "Dr.");
  EXPECT_EQ(EntryNamed("Al Dee"), 0) << "left out of the deletions, it stays deleted at the desk";

  // Offered again, and taken off.
  platform::ClearDialogAnswerHooks();
  m_session.m_bConfirmRecordDeleteAB = 0;
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(ContactList(), (std::vector<std::string>{"Kay|Al|Work", "Orr|Al|Work"}));
  ExpectTheNextDockingChangesNothing();

  // An unlink leaves no link: nothing counts as deleted after it.
  m_session.m_bUnlinkGWRecordsAB = 1;
  AnswerBoxes(platform::IDYES);
  ASSERT_EQ(RunSync(), 0);
  m_session.m_bUnlinkGWRecordsAB = 0;
  ASSERT_TRUE(m_po->DeleteEntry(entries["Orr"]));
  Lines().clear();
  ASSERT_EQ(RunSync(), 0);
  EXPECT_FALSE(HasLineContaining("Deleted in pdaclient"));
  EXPECT_EQ(ContactList(), (std::vector<std::string>{"Kay|Al|Work", "Orr|Al|Work"}));
  EXPECT_NE(EntryNamed("Al Orr"), 0) << "after an unlink it is a contact of its own";
}

// "Add all" breaks a pair that differs: the entry loses its link first, and
// each record goes to the other side. A docking cut off in between (the post
// office refusing the contact's new entry) leaves the contact linked by no
// entry, as a deletion at the desk would: the desktop takes it out of what
// it counts as linked before the link goes, so the next docking keeps both
// (before, it took the contact off the handheld, and its values were gone).
TEST_F(AddressBookTest, APairBrokenByADockingCutShortIsNoDeletionAtTheDesk) {
  int64_t entry = 0;
  uint32_t oid = 0;
  ASSERT_NO_FATAL_FAILURE(LinkedPair(entry, oid));
  ASSERT_TRUE(m_po->SetFieldValue(entry, "Title", std::string("Prof.")));
  m_session.m_nConflictTypeAB = CONFLICT_ADD_ALL;
  OnLine() = [&](const std::string& line) {
    if (line == "Put PDA Records to pdaclient") RefuseWrites("entries", true);
  };
  EXPECT_NE(RunSync(), 0);
  OnLine() = nullptr;
  ASSERT_NO_FATAL_FAILURE(RefuseWrites("entries", false));
  EXPECT_EQ(Link(entry), "") << "the broken pair's entry lost its link before the cut";
  Lines().clear();
  ASSERT_EQ(RunSync(), 0);
  EXPECT_FALSE(HasLineContaining("Deleted in pdaclient"));
  EXPECT_EQ(ContactList(), (std::vector<std::string>{"Lee|Ann|Work", "Lee|Ann|Work"}));
  std::multiset<std::string> titles;
  for (const int64_t id : m_po->BookEntries(m_bookId)) titles.insert(Field(id, "Title"));
  EXPECT_EQ(titles, (std::multiset<std::string>{"Dr.", "Prof."}));
}

// The links of the contacts the handheld took that pdaclient does not store
// (its store refusing writes of fields as the answer is read) fail the run:
// the entries keep the links they had, and after a store put back from a
// copy an id handed out again would find such a link as proof. Before, the
// run reported success with "Unable to update field" in its log, and the
// next docking joined an entry to the contact a copy's id went to next.
// The docking after it finds the contact by its names.
TEST_F(AddressBookTest, ALinkPdaclientDoesNotStoreFailsTheRun) {
  const int64_t entry = AddEntry("Ann Lee", "ann@example.org", 1, {{"Last Name", "Lee"}, {"First Name", "Ann"}});
  OnLine() = [&](const std::string& line) {
    if (line == "Update pdaclient Records") RefuseWrites("fields", true);
  };
  EXPECT_NE(RunSync(), 0);
  OnLine() = nullptr;
  ASSERT_NO_FATAL_FAILURE(RefuseWrites("fields", false));
  EXPECT_TRUE(HasLineContaining("Error: pdaclient did not store the links of contacts the handheld took"));
  EXPECT_EQ(Link(entry), "");
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(ContactList(), (std::vector<std::string>{"Lee|Ann|Work"}));
  EXPECT_EQ(Link(entry), std::to_string(ContactOid("Lee")));
}

TEST_F(AddressBookTest, TheRecordListShowsTheDifferingFieldsAndItsDetails) {
  int64_t entry = 0;
  uint32_t oid = 0;
  ASSERT_NO_FATAL_FAILURE(LinkedPair(entry, oid));
  m_po->SetFieldValue(entry, "Title", std::string("Prof."));
  m_po->SetFieldValue(entry, "Organization", std::string(""));
  m_po->AddField(entry, {"Office Phone Number", 1, std::string("555-0100 extension 12345 (reception, ask for Ann)"), false});
  SetContact(oid, ContactProperty::Title, "Dr. phil.");
  SetContact(oid, ContactProperty::CompanyName, "Acme Widgets International");
  SetContact(oid, ContactProperty::BusinessTelephoneNumber, "555-0199");
  m_session.m_nConflictTypeAB = CONFLICT_PROMPT;
  static int details = 0;
  details = 0;
  SetRecordDetailObserver([](CRecordDetailDlg& detail) {
    ++details;
    auto* list = detail.GetDlgItemAs<QTreeWidget>(2000);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->topLevelItemCount(), 38);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Last Name");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "Lee");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "Lee");
    // The phone the column cuts is whole in its tip; the differing fields
    // are bold, the others not.
    QTreeWidgetItem* phone = list->topLevelItem(6);
    EXPECT_EQ(phone->toolTip(1), "555-0100 extension 12345 (reception, ask for Ann)");
    EXPECT_TRUE(phone->font(0).bold());
    EXPECT_FALSE(list->topLevelItem(0)->font(0).bold());
    detail.resize(560, 520);
    SavePicture(detail, "record-detail.png");
  });
  platform::SetDialogAnswerHook(RECORD_LIST_TEMPLATE, [&](platform::ResourceDialog& dialog, int) {
    auto& recordList = static_cast<CRecordListDlg&>(dialog);
    CSyncListCtrl& list = recordList.List();
    ASSERT_EQ(list.RowCount(), 3);
    EXPECT_EQ(recordList.CounterText(), "1 of 1");
    // The rows in field order; an empty groupware value preselects the handheld's.
    EXPECT_EQ(list.Row(0).m_strLabel, "Title");
    EXPECT_EQ(list.Row(1).m_strLabel, "Company");
    EXPECT_EQ(list.Row(1).m_nChosen, 3);
    EXPECT_EQ(list.Row(2).m_strSecond, "555-0199");
    EXPECT_EQ(list.topLevelItem(2)->toolTip(2), "555-0100 extension 12345 (reception, ask for Ann)");
    list.ChooseCell(0, 0);  // the label column never changes the choice
    EXPECT_EQ(list.Row(0).m_nChosen, 2);
    dialog.resize(640, 420);
    SavePicture(dialog, "record-list.png");
    dialog.PressButton(1013);
    // Combine: the title gets both values, Dr. phil. after Prof.
    dialog.GetDlgItemAs<QComboBox>(1250)->setCurrentIndex(CHOICE_COMBINE);
    list.ChooseCell(2, 3);
    dialog.PressButton(platform::IDOK);
  });
  ASSERT_EQ(RunSync(), 0);
  EXPECT_EQ(details, 1);
  EXPECT_EQ(Field(entry, "Title"), "Prof. Dr. phil.");
  EXPECT_EQ(U8(Contact(oid)->Get(ContactProperty::BusinessTelephoneNumber)),
            "555-0199 555-0100 extension 12345 (reception, ask for Ann)");
  // Cancel ends the contacts part and writes nothing.
  m_po->AddField(entry, {"Suffix", 1, std::string("Jr."), false});
  SetContact(oid, ContactProperty::Suffix, "Sr.");
  platform::SetDialogAnswerHook(RECORD_LIST_TEMPLATE,
                                [](platform::ResourceDialog& dialog, int) { dialog.PressButton(platform::IDCANCEL); });
  EXPECT_EQ(RunSync(), 1);
  EXPECT_TRUE(HasLineContaining("The question of a differing contact was cancelled: the contacts wait for the next "
                                "docking"));
  EXPECT_FALSE(HasLineContaining("Unable to compare"));
  EXPECT_EQ(Field(entry, "Suffix"), "Jr.");
  EXPECT_EQ(U8(Contact(oid)->Get(ContactProperty::Suffix)), "Sr.");
}

TEST_F(AddressBookTest, TheConflictsDialogCountsDownAndPressesOkByItself) {
  // Three handheld contacts about to be added.
  std::vector<std::unique_ptr<CContactNode>> nodes;
  ConfirmRequest request;
  request.m_strNoCategory = NO_CATEGORY_NAME;
  for (int i = 0; i < 3; ++i) {
    auto node = std::make_unique<CContactNode>(NODE_SIDE_DEVICE);
    node->m_pRecord = std::make_unique<CContactRecord>();
    node->m_pRecord->Text(TRANSFER_POS_FIRST_NAME) = "First" + std::to_string(i);
    node->m_pRecord->Text(TRANSFER_POS_LAST_NAME) = "Last" + std::to_string(i);
    node->m_strCategory = kCategory;
    node->m_strBookName = kBook;
    node->m_action = NodeAction::Write;
    request.m_device.push_back(node.get());
    nodes.push_back(std::move(node));
  }
  {
    CConflictsDlg dialog(request);
    // Every title the countdown shows, in order (not read at a set time: a
    // busy machine may deliver the ticks late).
    QStringList titles;
    QObject::connect(&dialog, &QWidget::windowTitleChanged, [&](const QString& title) { titles << title; });
    const int result = dialog.DoModalCountdown(3);
    EXPECT_EQ(result, platform::IDOK);
    // The seconds left with their unit, counting down (a late tick may skip
    // one).
    ASSERT_FALSE(titles.isEmpty());
    int previous = 3;
    for (const QString& title : titles) {
      ASSERT_TRUE(title.startsWith(dialog.BaseTitle() + " (") && title.endsWith(" s)")) << title.toStdString();
      bool number = false;
      const int left = title.mid(dialog.BaseTitle().size() + 2).chopped(3).toInt(&number);
      ASSERT_TRUE(number) << title.toStdString();
      EXPECT_LE(left, previous) << titles.join(" | ").toStdString();
      previous = left;
    }
    EXPECT_LT(previous, 3);
    EXPECT_TRUE(dialog.Answer().m_leftOut.empty());
  }
  // A double click freezes it: the title keeps its text, and the user's
  // OK leaves the unchecked row out.
  {
    CConflictsDlg dialog(request);
    QString frozenTitle;
    bool clicked = false;
    // Double-clicked once the countdown shows its seconds.
    QObject::connect(&dialog, &QWidget::windowTitleChanged, &dialog, [&]() {
      if (clicked) return;
      clicked = true;
      QTimer::singleShot(0, &dialog, [&]() {
        QTreeWidget* list = dialog.DeviceList();
        emit list->itemDoubleClicked(list->topLevelItem(1), 0);
        frozenTitle = dialog.windowTitle();
        // A countdown still running changes its title within its second:
        // the second is the rule under test, so the look comes after more
        // than one, in the loop that runs the countdown's tick.
        QTimer::singleShot(1500, &dialog, [&]() {
          EXPECT_FALSE(dialog.HasEnded());
          EXPECT_TRUE(dialog.IsFrozen());
          EXPECT_EQ(dialog.windowTitle(), frozenTitle);
          dialog.resize(760, 560);
          SavePicture(dialog, "conflicts-countdown.png");
          dialog.PressButton(platform::IDOK);
        });
      });
    });
    EXPECT_EQ(dialog.DoModalCountdown(5), platform::IDOK);
    EXPECT_EQ(dialog.Answer().m_leftOut, std::vector<const CContactNode*>{nodes[1].get()});
  }
  // The placement it kept opens the next one at the same place and size.
  ASSERT_EQ(RegWriteString(CONFLICTS_PLACEMENT_KEY, "AppSize", "0100 0100 0500 0400", platform::HKEY_CURRENT_USER), 0);
  {
    // The resync choice is refused while "Resync All PDA AB" is set.
    request.m_bResyncAllDevice = true;
    CConflictsDlg dialog(request);
    platform::SetDialogAnswerHook(CONFLICTS_TEMPLATE, [&](platform::ResourceDialog& shown, int) {
      EXPECT_EQ(shown.geometry(), QRect(100, 100, 400, 300));
      shown.GetDlgItemAs<QCheckBox>(1265)->setChecked(true);
      EXPECT_FALSE(shown.GetDlgItemAs<QCheckBox>(1265)->isChecked());
      shown.PressButton(platform::IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModalCountdown(60), platform::IDCANCEL);
  }
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find("synchronized again anyway"), std::string::npos);
}

// The record list as a person uses it: each row draws the chosen value's
// cell in its colour (the marker red with its "x", pdaclient's dark blue,
// the handheld's dark green), a click on a cell chooses that value for the
// row, a click on a column's header chooses it for every row, and OK hands
// the choices back.
TEST_F(AddressBookTest, TheRecordListDrawsTheChoicesAndTakesThemByClick) {
  ConflictPrompt prompt;
  prompt.m_strDisplayName = "Ann Lee";
  prompt.m_nNumber = 2;
  prompt.m_nTotal = 3;
  prompt.m_fields = {{5, "Prof.", "Dr. phil.", COLUMN_GROUPWARE},
                     {7, "", "555-0142", COLUMN_DEVICE},
                     {9, "555-0100", "555-0199", COLUMN_LEAVE}};
  ASSERT_EQ(m_app->SyncMain(&m_session), 0);  // the engine's language library
  CRecordListDlg dialog(prompt);
  std::vector<int32_t> afterClicks, afterHeader;
  std::string colours;
  platform::SetDialogAnswerHook(RECORD_LIST_TEMPLATE, [&](platform::ResourceDialog& shown, int) {
    shown.resize(640, 420);
    QApplication::processEvents();
    CSyncListCtrl& list = static_cast<CRecordListDlg&>(shown).List();
    ASSERT_EQ(list.RowCount(), 3);
    // A point of a cell left of its text, and the cell's colour there as drawn.
    auto point = [&](int row, int column) {
      return QPoint(list.header()->sectionViewportPosition(column) + 2,
                    list.visualItemRect(list.topLevelItem(row)).center().y());
    };
    auto colour = [&](int row, int column) {
      const QImage picture = list.viewport()->grab().toImage();
      return QColor(picture.pixel(point(row, column))).name().toStdString();
    };
    colours = colour(0, 2) + " " + colour(1, 3) + " " + colour(2, 1) + " " + colour(0, 3);
    SavePicture(shown, "record-list-choices.png");
    // Clicks: the second row takes pdaclient's value, the first the marker.
    auto click = [&](int row, int column) {
      const QPoint at = point(row, column);
      QMouseEvent press(QEvent::MouseButtonPress, at, list.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
      QApplication::sendEvent(list.viewport(), &press);
      QMouseEvent release(QEvent::MouseButtonRelease, at, list.viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(list.viewport(), &release);
    };
    click(1, 2);
    click(0, 1);
    click(2, 0);  // the label column chooses nothing
    for (int i = 0; i < 3; ++i) afterClicks.push_back(list.Row(i).m_nChosen);
    // A click on the handheld's header: every row takes the handheld's value.
    const QPoint header(list.header()->sectionViewportPosition(3) + 10, list.header()->height() / 2);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, header, list.header()->viewport()->mapToGlobal(header), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(list.header()->viewport(), &event);
    }
    for (int i = 0; i < 3; ++i) afterHeader.push_back(list.Row(i).m_nChosen);
    click(2, 2);
    shown.PressButton(platform::IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), RECORD_LIST_APPLY);
  platform::ClearDialogAnswerHooks();
  EXPECT_EQ(colours, "#000080 #008000 #ff0000 #ffffff");
  EXPECT_EQ(afterClicks, (std::vector<int32_t>{COLUMN_LEAVE, COLUMN_GROUPWARE, COLUMN_LEAVE}));
  EXPECT_EQ(afterHeader, (std::vector<int32_t>{COLUMN_DEVICE, COLUMN_DEVICE, COLUMN_DEVICE}));
  const ConflictAnswer& answer = dialog.Answer();
  ASSERT_EQ(answer.m_fields.size(), 3u);
  EXPECT_EQ(answer.m_fields[0].m_nChosen, COLUMN_DEVICE);
  EXPECT_EQ(answer.m_fields[2].m_nChosen, COLUMN_GROUPWARE);
  EXPECT_EQ(answer.m_fields[2].m_strDevice, "555-0199");
}

// The lists of the conflicts dialog show their rows whole and apart: each
// column of name, category, book and action is as wide as its widest text
// (or its header) with room before the next column, so no text runs into
// its neighbour's.
TEST_F(AddressBookTest, TheConflictListsColumnsFitTheirRows) {
  std::vector<std::unique_ptr<CContactNode>> nodes;
  ConfirmRequest request;
  request.m_strNoCategory = NO_CATEGORY_NAME;
  const char* names[][2] = {{"Maximiliane", "Oberhauser-Wittgenstein"}, {"Al", "Bo"}};
  for (const auto& name : names) {
    auto node = std::make_unique<CContactNode>(NODE_SIDE_DEVICE);
    node->m_pRecord = std::make_unique<CContactRecord>();
    node->m_pRecord->Text(TRANSFER_POS_FIRST_NAME) = name[0];
    node->m_pRecord->Text(TRANSFER_POS_LAST_NAME) = name[1];
    node->m_strCategory = "Suppliers and Subcontractors";
    node->m_strBookName = "Shared Company Directory of Suppliers";
    node->m_action = NodeAction::Write;
    request.m_device.push_back(node.get());
    nodes.push_back(std::move(node));
  }
  CConflictsDlg dialog(request);
  std::vector<std::string> cut;
  platform::SetDialogAnswerHook(CONFLICTS_TEMPLATE, [&](platform::ResourceDialog& shown, int) {
    QApplication::processEvents();
    QTreeWidget* list = static_cast<CConflictsDlg&>(shown).DeviceList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    for (int column = 0; column < 4; ++column) {
      const QString widest = list->topLevelItem(0)->text(column);
      // The text, with the check box and the picture before the name, and
      // a gap of at least 12 pixels after it.
      const int needed = list->fontMetrics().horizontalAdvance(widest) + (column == 0 ? 16 + 16 : 0) + 12;
      if (list->columnWidth(column) < needed) {
        cut.push_back(widest.toStdString() + ": " + std::to_string(list->columnWidth(column)) + " < " +
                      std::to_string(needed));
      }
    }
    shown.resize(900, 420);
    SavePicture(shown, "conflicts-columns.png");
    shown.PressButton(platform::IDCANCEL);
  });
  EXPECT_EQ(dialog.DoModalCountdown(60), platform::IDCANCEL);
  EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
}

TEST_F(AddressBookTest, TheHandheldFileIsReadByCategoryAndADamagedOneIsRefusedWhole) {
  ASSERT_EQ(m_app->SyncMain(&m_session), 0);  // binds the engine to the session
  CAddressBookSync& sync = *m_app->m_pAddressBookSync;
  m_session.m_addressBookMap.clear();
  MapBook("Work", kBook);
  MapBook(NO_CATEGORY_NAME, "Loose Ends");
  ASSERT_EQ(sync.SetAddressBookMap(m_session.m_addressBookMap), 0);
  const std::string path = "C:\\Kestrovane\\ZVGW{1}.DB";
  std::filesystem::create_directories(std::filesystem::path(DesktopHostPath(path)).parent_path());
  auto write = [&](const std::vector<std::tuple<uint32_t, const char*, const char*>>& contacts) {
    CTransferFileWriter writer(TRANSFER_TYPE_CONTACTS, static_cast<uint32_t>(contacts.size()), 0);
    for (const auto& [id, last, categories] : contacts) {
      ContactTransferRecord record;
      record.m_prefix.m_nKind = TRANSFER_KIND_CONTACT;
      record.m_dwRecordId = id;
      record.Text(TRANSFER_POS_LAST_NAME) = last;
      record.m_strCategories = categories;
      writer.WriteContact(record);
    }
    const std::string bytes(writer.Bytes().begin(), writer.Bytes().end());
    WriteHostFile(DesktopHostPath(path), bytes);
    return bytes;
  };
  const std::string bytes = write({{7, "Seven", "Home, Work"}, {8, "Loose", ""}, {9, "Elsewhere", "Home"}});
  ASSERT_EQ(sync.ReadDeviceContactsFile(path), 0);
  const auto& nodes = sync.DeviceNodes().Nodes();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0]->m_dwRecordId, 7u);
  EXPECT_EQ(nodes[0]->m_strCategory, "Work");
  EXPECT_EQ(nodes[1]->m_strCategory, "");
  EXPECT_EQ(nodes[1]->m_strBookName, "Loose Ends");
  // Damage is refused whole: half a list would make the rest look new, and
  // a second contact with a taken id would take over its link (the other
  // would then be added once more at every docking).
  WriteHostFile(DesktopHostPath(path), bytes.substr(0, bytes.size() - 3));
  EXPECT_EQ(sync.ReadDeviceContactsFile(path), 1);
  EXPECT_TRUE(sync.DeviceNodes().IsEmpty());
  write({{7, "Seven", "Work"}, {8, "Stranger", "Home"}, {7, "Impostor", "Work"}});
  EXPECT_EQ(sync.ReadDeviceContactsFile(path), 1);
  EXPECT_TRUE(sync.DeviceNodes().IsEmpty());
  EXPECT_TRUE(HasLineContaining("the record ID 7 appears twice"));
}

// Texts from the handheld are what a person can type: control characters and
// an embedded NUL are dropped (tabs and line breaks stay in the notes), each
// field so cleaned is named in the log, and the handheld gets the clean text.
TEST_F(AddressBookTest, ControlCharactersFromTheHandheldAreDroppedAndNamedInTheLog) {
  const std::u16string hostileLast = std::u16string(u"Kay\0Evil", 8) + u"\a";
  auto items = Items();
  std::unique_ptr<ContactItem> contact;
  ASSERT_EQ(items->Add(contact), S_OK);
  contact->Set(ContactProperty::LastName, hostileLast);
  contact->Set(ContactProperty::FirstName, u"Bob\x1b[2J");
  contact->Set(ContactProperty::Body, u"Line one\r\n\tLine two\x01");
  contact->Set(ContactProperty::Title, u"Dr.\tphil.");
  contact->Set(ContactProperty::Categories, u"Work");
  ASSERT_EQ(contact->Save(), S_OK);
  const uint32_t oid = contact->Oid();
  ASSERT_EQ(Contact(oid)->Get(ContactProperty::LastName), hostileLast) << "the store keeps what it was given";

  ASSERT_EQ(RunSync(), 0);
  const int64_t entry = EntryNamed("Bob[2J KayEvil");
  ASSERT_NE(entry, 0) << m_po->Dump();
  EXPECT_EQ(Field(entry, "Last Name"), "KayEvil");
  EXPECT_EQ(Field(entry, "First Name"), "Bob[2J");
  EXPECT_EQ(Field(entry, "Notes"), "Line one\r\n\tLine two");
  EXPECT_EQ(Field(entry, "Title"), "Dr.phil.");
  EXPECT_TRUE(HasLineContaining("characters that cannot be typed dropped from \"LastName\"")) << Field(entry, "Last Name");
  EXPECT_TRUE(HasLineContaining("characters that cannot be typed dropped from \"Body\""));
  // The handheld holds the clean texts too, and the next run is quiet.
  EXPECT_EQ(U8(Contact(oid)->Get(ContactProperty::LastName)), "KayEvil");
  EXPECT_EQ(U8(Contact(oid)->Get(ContactProperty::Body)), "Line one\r\n\tLine two");
  const std::string poBefore = m_po->Dump();
  const std::string deviceBefore = DeviceDump();
  Lines().clear();
  ASSERT_EQ(RunSync(), 0);
  EXPECT_FALSE(HasLineContaining("cannot be typed"));
  EXPECT_EQ(m_po->Dump(), poBefore);
  EXPECT_EQ(DeviceDump(), deviceBefore);
}

// Contact texts at the limits of a transfer text (65,535 bytes) and texts
// with characters nobody can type: the handheld gets them cut on a whole
// character and cleaned, and that image of the entry's text is never taken
// for a change made on the handheld, under the rules that let the
// handheld's values win. Only a real edit there replaces the entry's text.
TEST_F(AddressBookTest, WhatTheEngineCutOrCleanedForTheHandheldNeverFlowsBack) {
  const std::string euro = "\xE2\x82\xAC";  // one character, three bytes
  struct Limit {
    const char* last;
    const char* field;
    ContactProperty property;
    std::string text;
    std::string onHandheld;
  };
  const std::vector<Limit> limits = {
      {"Notes at the limit", "Notes", ContactProperty::Body, std::string(65535, 'a'), std::string(65535, 'a')},
      {"Notes one over", "Notes", ContactProperty::Body, std::string(65533, 'b') + euro, std::string(65533, 'b')},
      {"Notes far over", "Notes", ContactProperty::Body, std::string(70000, 'c'), std::string(65535, 'c')},
      {"Job title far over", "Field 17", ContactProperty::JobTitle, std::string(65538, 'd'), std::string(65535, 'd')},
      {"Control characters", "Title", ContactProperty::Title, std::string("Dr.\0\x07 phil.\x1b", 12), "Dr. phil."},
      // A name the handheld's answer echoes: the contact is linked to its entry.
      {"Control in a name", "First Name", ContactProperty::FirstName, "An\x01n", "Ann"},
  };
  struct Rule {
    const char* name;
    int32_t type;
    bool unattended;
  };
  const Rule rules[] = {{"handheld wins", CONFLICT_PDA_WINS, false}, {"prompt, nobody there", CONFLICT_PROMPT, true}};
  for (const Rule& rule : rules) {
    SCOPED_TRACE(rule.name);
    ClearBothSides();
    m_session.m_nConflictTypeAB = rule.type;
    m_session.m_bUnattended = rule.unattended ? 1 : 0;
    std::map<std::string, int64_t> entries;
    for (const Limit& l : limits) {
      std::map<std::string, std::string> fields = {{"Last Name", l.last}, {"First Name", "Ann"}};
      fields[l.field] = l.text;
      entries[l.last] = AddEntry(std::string("Ann ") + l.last, "", 1, fields);
      ASSERT_EQ(Field(entries[l.last], l.field), l.text) << "the post office keeps what it was given";
    }
    ASSERT_EQ(RunSync(), 0);
    for (const Limit& l : limits) {
      SCOPED_TRACE(l.last);
      const uint32_t oid = ContactOid(l.last);
      ASSERT_NE(oid, 0u);
      EXPECT_EQ(U8(Contact(oid)->Get(l.property)), l.onHandheld);
      EXPECT_EQ(Link(entries[l.last]), std::to_string(oid));
    }
    // The next dockings change nothing on either side.
    for (int docking = 2; docking <= 3; ++docking) {
      SCOPED_TRACE(docking);
      const std::string poBefore = m_po->Dump();
      const std::string deviceBefore = DeviceDump();
      ASSERT_EQ(RunSync(), 0);
      EXPECT_EQ(m_po->Dump(), poBefore);
      EXPECT_EQ(DeviceDump(), deviceBefore);
      for (const Limit& l : limits) EXPECT_EQ(Field(entries[l.last], l.field), l.text) << l.last;
    }
    // A real edit on the handheld replaces the entry's text as far as the
    // handheld had it (what it never had stays after it); the others stay,
    // also in a contact whose other field goes to its entry.
    SetContact(ContactOid("Notes far over"), ContactProperty::Body, "Rewritten on the handheld");
    SetContact(ContactOid("Job title far over"), ContactProperty::Title, "Prof.");
    ASSERT_EQ(RunSync(), 0);
    EXPECT_EQ(Field(entries["Job title far over"], "Title"), "Prof.");
    EXPECT_EQ(ContactList().size(), limits.size());
    EXPECT_EQ(m_po->BookEntries(m_bookId).size(), limits.size());
    for (const Limit& l : limits) {
      EXPECT_EQ(Field(entries[l.last], l.field),
                std::string(l.last) == "Notes far over" ? "Rewritten on the handheld" + std::string(70000 - 65535, 'c')
                                                        : l.text)
          << l.last;
    }
  }
  m_session.m_bUnattended = 0;
  m_session.m_nConflictTypeAB = CONFLICT_GW_WINS;
}

// The handheld's answer to the contacts it was sent links entries to
// contacts: a damaged one links nothing, fails the step and says so; the
// next run pairs the contacts it saved by their names, adding none twice.
TEST_F(AddressBookTest, ADamagedAnswerFromTheHandheldFailsTheStepAndLinksNothing) {
  struct Damage {
    const char* what;
    // The answer as the handheld wrote it -> the bytes the engine finds.
    std::function<std::string(const std::string& bytes, const std::vector<ContactUpdateRecord>& answers)> make;
  };
  const uint32_t bob = AddContact({{ContactProperty::LastName, "Kay"}, {ContactProperty::Categories, kCategory}});
  auto rewrite = [](const std::vector<ContactUpdateRecord>& answers) {
    CTransferFileWriter writer(TRANSFER_TYPE_CONTACT_UPDATE, 0, 0);
    for (const ContactUpdateRecord& answer : answers) writer.WriteContactUpdate(answer);
    return std::string(writer.Bytes().begin(), writer.Bytes().end());
  };
  const Damage damages[] = {
      {"cut inside a record", [](const std::string& bytes, const auto&) { return bytes.substr(0, bytes.size() - 5); }},
      {"an id the handheld already had",
       [&](const std::string&, std::vector<ContactUpdateRecord> answers) {
         answers.front().m_dwRecordId = bob;
         return rewrite(answers);
       }},
      {"one id for two contacts",
       [&](const std::string&, std::vector<ContactUpdateRecord> answers) {
         answers.back().m_dwRecordId = answers.front().m_dwRecordId;
         return rewrite(answers);
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    // The entries of the case before go (their contacts went from the
    // handheld already); Bob's stays.
    for (const char* name : {"Ann Lee", "Cy Dee"}) {
      if (const int64_t id = EntryNamed(name)) m_po->DeleteEntry(id);
    }
    const int64_t ann = AddEntry("Ann Lee", "ann@example.org", 1, {{"Last Name", "Lee"}, {"First Name", "Ann"}});
    const int64_t cy = AddEntry("Cy Dee", "cy@example.org", 1, {{"Last Name", "Dee"}, {"First Name", "Cy"}});
    const std::string answerFile = m_machines.DeviceHostPath("Temp/ZVGW{4}.DB");
    OnLine() = [&](const std::string& line) {
      if (line != "Update pdaclient Records" || !HostFileExists(answerFile)) return;
      const std::string bytes = ReadHostFile(answerFile);
      CTransferFileReader reader(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
      std::vector<ContactUpdateRecord> answers;
      ContactUpdateRecord answer;
      if (reader.Open(TRANSFER_TYPE_CONTACT_UPDATE) == TransferStatus::Ok) {
        while (reader.ReadContactUpdate(answer)) answers.push_back(answer);
      }
      ASSERT_EQ(answers.size(), 2u);
      WriteHostFile(answerFile, damage.make(bytes, answers));
    };
    Lines().clear();
    EXPECT_EQ(RunSync(), 1);
    EXPECT_TRUE(HasLineContaining("Error: Invalid file: ")) << damage.what;
    for (const int64_t entry : {ann, cy}) {
      const std::string link = Field(entry, LINK_FIELD_RECORD_ID);
      EXPECT_TRUE(link.empty() || link == "0") << link;
    }
    // The contacts the handheld saved are found by their names next time.
    OnLine() = nullptr;
    ASSERT_EQ(RunSync(), 0);
    EXPECT_EQ(ContactList(), (std::vector<std::string>{"Dee|Cy|Work", "Kay||Work", "Lee|Ann|Work"}));
    EXPECT_EQ(Link(ann), std::to_string(ContactOid("Lee")));
    EXPECT_EQ(Link(cy), std::to_string(ContactOid("Dee")));
    // Put the handheld back for the next case.
    for (const char* last : {"Lee", "Dee"}) {
      auto items = Items();
      int count = 0;
      items->GetCount(count);
      for (int i = count; i >= 1; --i) {
        std::unique_ptr<ContactItem> item;
        if (SUCCEEDED(items->Item(i, item)) && U8(item->Get(ContactProperty::LastName)) == last) items->Remove(i);
      }
    }
  }
}
