// An upgrade with work in flight: the machines an earlier build left
// (upgrade/data, made with that build's programs by upgrade/make-data.sh:
// bare links, a contacts store without a generation, the journals of a
// docking cut off in the mail part, a post office of the first form) docked
// with this build's programs, every one a process of its own. The desktop is
// upgraded first; the handheld keeps its earlier contacts library (one that
// gives no generation: contactbridge_earlier, this build's library as an
// earlier build wrote its contacts file) until a later docking, when it gets
// this build's. Meanwhile Jane renames contacts (one with a new mobile in
// the same edit) and edits one on both sides; nothing may be doubled,
// blanked or lost, and the mail she wrote on the handheld before the upgrade
// goes out once. Or her handheld was reset before the upgrade and its new
// contacts hold the ids the entries' bare links name: none takes over an
// entry, not even one that shares a mobile with another person's entry.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include "device_fixture.h"
#include "handheld_contacts.h"
#include "platform/gwinstall.h"
#include "platform/postoffice.h"
#include "platform/process.h"
#include "platform/testing/programs.h"
#include "platform/text.h"
#include "platform/window_directory.h"

namespace fs = std::filesystem;
namespace gw = platform::gw;
using platform::pim::ContactItem;
using platform::pim::ContactProperty;

namespace {

// As the earlier build's machines have them (make-data.sh).
constexpr char kDeviceId[] = "2F7A91C3-6B4E-4D58-A1F0-8C3E5D7B9A12";
constexpr char kBook[] = "Work Contacts";
constexpr char kMailSubject[] = "Before the upgrade";
constexpr char kClientFolder[] = "Program Files/Varnholt/pdaclient/ofuser";

std::string U8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A SQLite store put in place of one a machine has: its log files go too.
void PutStore(const fs::path& from, const fs::path& to) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) fs::remove(to.string() + suffix);
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// One person as either side shows them.
struct Person {
  std::string last, first, email, phone, mobile, title;
  bool operator<(const Person& o) const {
    return std::tie(last, first, email, phone, mobile, title) <
           std::tie(o.last, o.first, o.email, o.phone, o.mobile, o.title);
  }
  bool operator==(const Person& o) const { return !(*this < o) && !(o < *this); }
};

std::ostream& operator<<(std::ostream& out, const Person& p) {
  return out << p.first << " " << p.last << " <" << p.email << "> office " << p.phone << " mobile " << p.mobile
             << " title " << p.title;
}

class UpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path data = KV_UPGRADE_DATA;
    ASSERT_TRUE(fs::exists(data / "desktop/office.db")) << data;
    // The handheld as the earlier build left it: its registry, contacts
    // store and mailbox; this build's libraries installed, but for the
    // contacts library, which is still the earlier one.
    ASSERT_TRUE(m_machines.CreateDevice({"--name", "Jane's Pocket PC", "--owner", "Jane Doe"}));
    PutStore(data / "device/registry.db", m_machines.device() + "/registry.db");
    PutStore(data / "device/contacts.db", m_machines.device() + "/contacts.db");
    fs::create_directories(m_machines.DeviceHostPath(kClientFolder));
    fs::copy(data / "device/ofuser", m_machines.DeviceHostPath(kClientFolder),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ASSERT_EQ(RunTool(m_machines.Bin("devicehost"), {"install", m_machines.device()}), 0);
    ASSERT_TRUE(m_machines.PutHandheldLibrary("contactbridge_earlier", "contactbridge"));
    // The desktop: its registry, the post office, the journals; then this
    // build installed over it (the link's libraries, the groupware client
    // over the same post office).
    PutStore(data / "desktop/registry.db", m_machines.home() + "/registry.db");
    ASSERT_EQ(RunTool(m_machines.Bin("devicehost"), {"setup", m_machines.home()}), 0);
    m_po = m_machines.home() + "/drive_c/PO/office.db";
    PutStore(data / "desktop/office.db", m_po);
    ASSERT_EQ(RunTool(m_machines.Bin("postoffice"), {"install", "--po", m_po}), 0);
    m_user = fs::path(m_machines.home()) / "drive_c/Kestrovane" / kDeviceId;
    fs::create_directories(m_user);
    fs::copy_file(data / "desktop/ZVMade.lst", m_user / "ZVMade.lst");
    // Jane's pdaclient is running (the agent joins its user), and the
    // handheld is in the cradle.
    platform::ProcessOptions client;
    client.environment = {"KV_UPGRADE_PASSWORD=pw-jdoe"};
    ASSERT_TRUE(platform::StartProcess(m_machines.Bin("postoffice"),
                                       {"run", "--user", "jdoe", "--password-env", "KV_UPGRADE_PASSWORD"}, client,
                                       m_client));
    for (int i = 0; i < 2000 && platform::FindWindow(std::string(gw::kRunningWindowClass), "") == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(platform::FindWindow(std::string(gw::kRunningWindowClass), ""), 0) << "pdaclient did not start";
    ASSERT_TRUE(m_machines.Dock());
  }

  void TearDown() override {
    m_contacts.Logoff();
    m_machines.Undock();
    if (m_client > 0) {
      ::kill(m_client, SIGTERM);
      platform::DWORD code = 0;
      platform::WaitForProcess(m_client, 10000, &code);
    }
  }

  // One docking: the agent (`syncclient /auto`) runs to its end. True when
  // it ended by itself with success; the run's logs in m_mailLog and
  // m_contactsLog.
  bool Dock() {
    m_contacts.Logoff();
    const auto before = LogFiles();
    platform::ProcessId agent = 0;
    if (!platform::StartProcess(platform::testing::BinDir() + "/syncclient", {"/auto"}, {}, agent)) return false;
    platform::DWORD code = 0;
    const bool ended = platform::WaitForProcess(agent, 120000, &code) == platform::WAIT_OBJECT_0;
    if (!ended) {
      ::kill(agent, SIGKILL);
      platform::WaitForProcess(agent, 10000, &code);
    }
    m_mailLog.clear();
    m_contactsLog.clear();
    for (const fs::path& file : LogFiles()) {
      if (before.count(file) != 0) continue;
      std::vector<std::string>& log = file.parent_path().filename() == "Logs Client" ? m_mailLog : m_contactsLog;
      const std::vector<std::string> lines = ReadLines(file);
      log.insert(log.end(), lines.begin(), lines.end());
    }
    return ended && code == 0;
  }
  std::set<fs::path> LogFiles() const {
    std::set<fs::path> files;
    for (const char* folder : {"Logs Client", "Logs Contacts"}) {
      std::error_code ec;
      for (const auto& file : fs::directory_iterator(m_user / folder, ec)) files.insert(file.path());
    }
    return files;
  }
  static bool Logged(const std::vector<std::string>& log, const std::string& text) {
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  // The last run's logs, for a failure's message.
  std::string Logs() const {
    std::string text;
    for (const auto* log : {&m_mailLog, &m_contactsLog}) {
      for (const std::string& line : *log) text += line + "\n";
    }
    return text;
  }

  // The book's entries and their link fields.
  struct Entries {
    std::vector<Person> people;
    std::vector<std::string> links, revisions;
  };
  Entries ReadEntries() {
    Entries out;
    std::string error;
    auto po = gw::PostOffice::Open(m_po, error);
    EXPECT_NE(po, nullptr) << error;
    gw::User jane;
    gw::AddressBook book;
    if (!po || !po->FindUser("jdoe", jane) || !po->FindBook(jane.id, kBook, book)) return out;
    for (const int64_t id : po->BookEntries(book.id)) {
      gw::Entry entry;
      if (!po->GetEntry(id, entry)) continue;
      auto field = [&](const char* name) {
        gw::EntryField value;
        return po->GetField(id, name, value) && value.value ? *value.value : std::string();
      };
      out.people.push_back({field("Last Name"), field("First Name"), entry.email, field("Office Phone Number"),
                            field("Mobile Phone Number"), field("Title")});
      out.links.push_back(field("PocketPC Record ID"));
      out.revisions.push_back(field("PDA Revision Number"));
    }
    std::sort(out.people.begin(), out.people.end());
    return out;
  }
  std::vector<Person> ReadContacts() {
    std::vector<Person> people;
    m_contacts.ForEach([&](ContactItem& c) {
      people.push_back({U8(c.Get(ContactProperty::LastName)), U8(c.Get(ContactProperty::FirstName)),
                        U8(c.Get(ContactProperty::Email1Address)), U8(c.Get(ContactProperty::BusinessTelephoneNumber)),
                        U8(c.Get(ContactProperty::MobileTelephoneNumber)), U8(c.Get(ContactProperty::Title))});
      return true;
    });
    std::sort(people.begin(), people.end());
    return people;
  }
  // A person's edit of a contact on the handheld.
  void EditContact(const std::string& last, const std::vector<std::pair<ContactProperty, std::string>>& values) {
    bool saved = false;
    m_contacts.ForEach([&](ContactItem& c) {
      if (U8(c.Get(ContactProperty::LastName)) != last) return true;
      for (const auto& [property, value] : values) c.Set(property, platform::Utf8ToUtf16(value));
      saved = c.Save() == S_OK;
      return false;
    });
    ASSERT_TRUE(saved) << "no contact " << last;
    m_contacts.Logoff();
  }
  // One more docking, which must change neither address book: the entries
  // with their link fields and the contacts stay as they are.
  void DockChangesNothing() {
    const Entries before = ReadEntries();
    const std::vector<Person> contacts = ReadContacts();
    ASSERT_TRUE(Dock()) << Logs();
    const Entries after = ReadEntries();
    EXPECT_EQ(after.people, before.people);
    EXPECT_EQ(after.links, before.links);
    EXPECT_EQ(after.revisions, before.revisions);
    EXPECT_EQ(ReadContacts(), contacts);
  }
  // The handheld's contacts store made anew, as a reset leaves it (every
  // contact gone, ids from 1 again; the handheld keeps its device id), and
  // the contacts a person then types there, in that order.
  void ResetContactsStore(const std::vector<std::vector<std::pair<ContactProperty, std::string>>>& typed) {
    m_contacts.Logoff();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(m_machines.device() + "/contacts.db" + suffix);
    auto items = m_contacts.Items();
    ASSERT_NE(items, nullptr);
    for (const auto& values : typed) {
      std::unique_ptr<ContactItem> contact;
      ASSERT_EQ(items->Add(contact), S_OK);
      for (const auto& [property, value] : values) contact->Set(property, platform::Utf8ToUtf16(value));
      ASSERT_EQ(contact->Save(), S_OK);
    }
    m_contacts.Logoff();
  }
  // Jane's edit of an entry in pdaclient.
  void EditEntry(const std::string& last, const std::string& field, const std::string& value) {
    std::string error;
    auto po = gw::PostOffice::Open(m_po, error);
    ASSERT_NE(po, nullptr) << error;
    gw::User jane;
    gw::AddressBook book;
    ASSERT_TRUE(po->FindUser("jdoe", jane) && po->FindBook(jane.id, kBook, book));
    for (const int64_t id : po->BookEntries(book.id)) {
      gw::EntryField name;
      if (!po->GetField(id, "Last Name", name) || !name.value || *name.value != last) continue;
      gw::EntryField existing;
      if (po->GetField(id, field, existing)) {
        ASSERT_TRUE(po->SetFieldValue(id, field, value));
      } else {
        ASSERT_TRUE(po->AddField(id, {field, 1, value, false}));
      }
      return;
    }
    FAIL() << "no entry " << last;
  }
  // How many mails with the subject a user's folder of that type holds.
  int MailsIn(const std::string& user, int32_t folderType, const std::string& subject) {
    std::string error;
    auto po = gw::PostOffice::Open(m_po, error);
    gw::User owner;
    gw::Folder folder;
    if (!po || !po->FindUser(user, owner) || !po->FindSpecialFolder(owner.id, folderType, folder)) return -1;
    int count = 0;
    for (const int64_t id : po->FolderItems(folder.id)) {
      const gw::FieldValue value = po->GetItemField(id, gw::ItemField::Subject);
      if (std::holds_alternative<std::string>(value) && std::get<std::string>(value) == subject) ++count;
    }
    return count;
  }

  DockedMachines m_machines;
  HandheldContacts m_contacts;
  std::string m_po;
  fs::path m_user;
  platform::ProcessId m_client = 0;
  std::vector<std::string> m_mailLog, m_contactsLog;
};

TEST_F(UpgradeTest, AnEarlierBuildsMachinesKeepTheAddressBookAndSendTheWaitingMailOnce) {
  // What the earlier build left: six people on both sides, linked by bare
  // ids.
  const Entries left = ReadEntries();
  ASSERT_EQ(left.people.size(), 6u);
  for (const std::string& link : left.links) ASSERT_EQ(link.find_first_not_of("0123456789"), std::string::npos) << link;
  ASSERT_EQ(ReadContacts(), left.people);

  // After the last docking of the earlier build Ann married: her last name
  // and her mobile number changed on the handheld in one edit, her e-mail
  // address stayed. Eve got a new mobile number.
  EditContact("Lee", {{ContactProperty::LastName, "Lee-Park"}, {ContactProperty::MobileTelephoneNumber, "555-0119"}});
  EditContact("Fox", {{ContactProperty::MobileTelephoneNumber, "555-0159"}});

  // The desktop upgraded, the handheld's contacts library not yet. Each
  // bare link is taken: Ann's by her e-mail address, Eve's by her name.
  ASSERT_TRUE(Dock()) << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "the handheld's contacts library gives no generation")) << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Older link taken for this handheld: ID: 000000000001   \"Ann Lee\": "
                                    "renamed, its e-mail address agrees"))
      << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Older link taken for this handheld: ID: 000000000005   \"Eve Fox\": "
                                    "the names agree"))
      << Logs();
  EXPECT_FALSE(Logged(m_contactsLog, "Older link kept")) << Logs();
  std::vector<Person> expected = left.people;
  for (Person& p : expected) {
    if (p.last == "Lee") {
      p.last = "Lee-Park";
      p.mobile = "555-0119";
    }
    if (p.last == "Fox") p.mobile = "555-0159";
  }
  std::sort(expected.begin(), expected.end());
  Entries entries = ReadEntries();
  EXPECT_EQ(entries.people, expected);
  EXPECT_EQ(ReadContacts(), expected);
  for (const auto* field : {&entries.links, &entries.revisions}) {
    for (const std::string& value : *field) {
      EXPECT_EQ(value.rfind(std::string(kDeviceId) + "//", 0), 0u) << "written without a generation: " << value;
    }
  }
  // The mail Jane wrote on the handheld before the upgrade went out once.
  EXPECT_EQ(MailsIn("bsmith", 1, kMailSubject), 1);
  EXPECT_EQ(MailsIn("jdoe", 12, kMailSubject), 1);

  // Until the handheld gets this build's library: Bob married too, with a
  // new name and a new address (nothing of him that a bare link could be
  // told by); Cy's title was changed in pdaclient and his mobile number
  // typed on the handheld.
  EditContact("Kay", {{ContactProperty::LastName, "Kay-Orr"}, {ContactProperty::Email1Address, "bob@kay-orr.example"}});
  EditEntry("Dee", "Title", "Head of Sales");
  EditContact("Dee", {{ContactProperty::MobileTelephoneNumber, "555-0133"}});
  ASSERT_TRUE(m_machines.PutHandheldLibrary("contactbridge", "contactbridge"));
  ASSERT_TRUE(Dock()) << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Link without a generation taken for this handheld's store")) << Logs();
  for (Person& p : expected) {
    if (p.last == "Kay") {
      p.last = "Kay-Orr";
      p.email = "bob@kay-orr.example";
    }
    if (p.last == "Dee") {
      p.title = "Head of Sales";
      p.mobile = "555-0133";
    }
  }
  std::sort(expected.begin(), expected.end());
  entries = ReadEntries();
  EXPECT_EQ(entries.people, expected);
  EXPECT_EQ(ReadContacts(), expected);
  uint64_t generation = 0;
  ASSERT_TRUE(m_contacts.Generation(generation));
  char store[40];
  std::snprintf(store, sizeof store, "/%016llX/", static_cast<unsigned long long>(generation));
  for (const auto* field : {&entries.links, &entries.revisions}) {
    for (const std::string& value : *field) {
      EXPECT_EQ(value.find(';'), std::string::npos) << "one link a store: " << value;
      EXPECT_EQ(value.rfind(std::string(kDeviceId) + store, 0), 0u) << "this store's: " << value;
    }
  }
  EXPECT_EQ(MailsIn("bsmith", 1, kMailSubject), 1);

  // And a docking after it changes nothing in either address book.
  DockChangesNothing();
}

// The handheld was reset after the earlier build's last docking, and Jane
// typed new people into it; the fourth is a colleague of Dan's at the same
// desk: the same company and office number, no e-mail address, no mobile,
// another name. The store hands out ids from 1 again, so she is contact 4,
// the id Dan's entry holds as its bare link. No entry is taken over: each
// entry keeps its data and gets a contact of its own on the handheld, and
// each new contact comes to pdaclient as an entry of its own.
TEST_F(UpgradeTest, AResetHandheldsNewContactsTakeOverNoEntryTheEarlierBuildLinked) {
  const Entries left = ReadEntries();
  ASSERT_EQ(left.people.size(), 6u);
  const std::string category = "Work";
  ASSERT_NO_FATAL_FAILURE(ResetContactsStore({
      {{ContactProperty::LastName, "Nagel"}, {ContactProperty::FirstName, "Nora"},
       {ContactProperty::Email1Address, "nora.nagel@example.org"}, {ContactProperty::MobileTelephoneNumber, "555-0201"},
       {ContactProperty::Categories, category}},
      {{ContactProperty::LastName, "Falk"}, {ContactProperty::FirstName, "Ole"},
       {ContactProperty::BusinessTelephoneNumber, "555-0202"}, {ContactProperty::Categories, category}},
      {{ContactProperty::LastName, "Quinn"}, {ContactProperty::FirstName, "Pat"},
       {ContactProperty::Email1Address, "pat.quinn@example.org"}, {ContactProperty::Categories, category}},
      {{ContactProperty::LastName, "Holm"}, {ContactProperty::FirstName, "Rita"},
       {ContactProperty::CompanyName, "Acme"}, {ContactProperty::BusinessTelephoneNumber, "555-0104"},
       {ContactProperty::Categories, category}},
  }));
  const std::vector<Person> typed = ReadContacts();
  ASSERT_EQ(typed.size(), 4u);

  ASSERT_TRUE(Dock()) << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Older link kept for its own handheld: ID: 000000000004   \"Dan Orr\": "
                                    "this handheld's contact of that ID is another person: its names differ and no "
                                    "e-mail address or mobile phone number is held by both"))
      << Logs();
  EXPECT_FALSE(Logged(m_contactsLog, "Older link taken")) << Logs();
  std::vector<Person> expected = left.people;
  expected.insert(expected.end(), typed.begin(), typed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ReadEntries().people, expected);
  EXPECT_EQ(ReadContacts(), expected);

  // And a docking after it changes nothing in either address book.
  DockChangesNothing();
}

// The handheld was reset after the earlier build's last docking, and the
// first person Jane typed into it is Bob, who shares the desk's mobile with
// Ann (she put it on his entry in pdaclient too). The store hands out ids
// from 1 again, so Bob is contact 1, the id Ann's entry holds as its bare
// link, and his mobile is hers. He is his own entry's person by his names
// (though his entry's bare link names another id); Ann's entry keeps her and
// gets a contact of its own. After two dockings every person is once on
// each side, with their own values.
TEST_F(UpgradeTest, AResetHandheldsFirstContactTakesOverNoOtherPersonsEntryThroughTheDesksMobile) {
  const Entries left = ReadEntries();
  ASSERT_EQ(left.people.size(), 6u);
  constexpr char kDeskMobile[] = "555-0111";  // Ann's
  ASSERT_NO_FATAL_FAILURE(EditEntry("Kay", "Mobile Phone Number", kDeskMobile));
  ASSERT_NO_FATAL_FAILURE(ResetContactsStore({
      {{ContactProperty::LastName, "Kay"}, {ContactProperty::FirstName, "Bob"},
       {ContactProperty::Email1Address, "bob.kay@example.org"}, {ContactProperty::MobileTelephoneNumber, kDeskMobile},
       {ContactProperty::BusinessTelephoneNumber, "555-0102"}, {ContactProperty::CompanyName, "Acme"},
       {ContactProperty::Categories, "Work"}},
  }));
  std::vector<Person> expected = left.people;
  for (Person& p : expected) {
    if (p.last == "Kay") p.mobile = kDeskMobile;
  }
  std::sort(expected.begin(), expected.end());

  ASSERT_TRUE(Dock()) << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Older link kept for its own handheld: ID: 000000000001   \"Ann Lee\": this "
                                    "handheld's contact of that ID is the person of \"Bob Kay\": the names agree"))
      << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Older link kept for its own handheld: ID: 000000000002   \"Bob Kay\": its "
                                    "person on this handheld is the contact of ID 000000000001: the names agree"))
      << Logs();
  EXPECT_FALSE(Logged(m_contactsLog, "Older link taken")) << Logs();
  EXPECT_EQ(ReadEntries().people, expected);
  EXPECT_EQ(ReadContacts(), expected);

  // And a docking after it changes nothing in either address book.
  DockChangesNothing();
  EXPECT_EQ(ReadEntries().people, expected);
}

}  // namespace
