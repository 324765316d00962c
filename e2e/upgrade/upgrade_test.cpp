// An upgrade with work in flight: the machines an earlier build left
// (upgrade/data, made with that build's programs by upgrade/make-data.sh:
// bare links, a contacts store without a generation, the journals of a
// docking cut off in the mail part, a post office of the first form) docked
// with this build's programs, every one a process of its own. The desktop is
// upgraded first; the handheld keeps its earlier contacts library (one that
// gives no generation: contactbridge_earlier, this build's library as an
// earlier build wrote its contacts file) until a later docking, when it gets
// this build's. Meanwhile Jane renames contacts and edits one on both
// sides; nothing may be blanked or lost (a person the desktop cannot tell
// from a namesake is kept twice, never joined on a guess), and the mail she
// wrote on the handheld before the upgrade goes out once. Or her handheld was
// reset and its new contacts hold the ids the entries' bare links name, or a
// second handheld docks first: none takes over an entry, not even one that
// shares a role address, a family address or a mobile with another person's
// entry, and the older links are retired once her own handheld decided them
// (a second handheld leaves them as they are).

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
// The line of a docking that meets a contacts store made anew.
constexpr char kStoreMadeAnew[] =
    "Error: The handheld's contacts store contacts.db is missing (made anew since the last docking, as a reset leaves "
    "it): pdaclient's contacts come back to the handheld, and what was added on the handheld since the last docking "
    "is gone";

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
    client.endWithCaller = true;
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
    platform::ProcessOptions options;
    options.endWithCaller = true;
    if (!platform::StartProcess(platform::testing::BinDir() + "/syncclient", {"/auto"}, options, agent)) return false;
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
  // A link field that still holds an older build's bare link (a value of
  // digits alone, not "0").
  static bool HasBareLink(const std::string& field) {
    size_t start = 0;
    while (start <= field.size()) {
      const size_t end = std::min(field.find(';', start), field.size());
      const std::string piece = field.substr(start, end - start);
      if (!piece.empty() && piece.find_first_not_of("0123456789") == std::string::npos &&
          piece.find_first_not_of('0') != std::string::npos) {
        return true;
      }
      start = end + 1;
    }
    return false;
  }
  size_t BareLinks() {
    const Entries entries = ReadEntries();
    return static_cast<size_t>(std::count_if(entries.links.begin(), entries.links.end(), HasBareLink));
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
  // The post office and the ids of the entries of Jane's book (none where it
  // cannot be opened: the failure is the test's).
  std::unique_ptr<gw::PostOffice> OpenJanesBook(std::vector<int64_t>& entries) {
    std::string error;
    auto po = gw::PostOffice::Open(m_po, error);
    EXPECT_NE(po, nullptr) << error;
    gw::User jane;
    gw::AddressBook book;
    const bool found = po && po->FindUser("jdoe", jane) && po->FindBook(jane.id, kBook, book);
    EXPECT_TRUE(found) << "Jane's book " << kBook;
    if (found) entries = po->BookEntries(book.id);
    return found ? std::move(po) : nullptr;
  }
  Entries ReadEntries() {
    Entries out;
    std::vector<int64_t> ids;
    auto po = OpenJanesBook(ids);
    if (!po) return out;
    for (const int64_t id : ids) {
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
  using Typed = std::vector<std::pair<ContactProperty, std::string>>;
  void ResetContactsStore(const std::vector<Typed>& typed) {
    m_contacts.Logoff();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(m_machines.device() + "/contacts.db" + suffix);
    TypeContacts(typed);
  }
  // Contacts a person types into the handheld's store, in that order.
  void TypeContacts(const std::vector<Typed>& typed) {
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
  // A person as a contact typed into the handheld, in the category "Work".
  static Typed TypedAs(const Person& p) {
    return {{ContactProperty::LastName, p.last},       {ContactProperty::FirstName, p.first},
            {ContactProperty::Email1Address, p.email}, {ContactProperty::BusinessTelephoneNumber, p.phone},
            {ContactProperty::MobileTelephoneNumber, p.mobile}, {ContactProperty::Title, p.title},
            {ContactProperty::Categories, "Work"}};
  }
  static Person Named(const std::vector<Person>& people, const std::string& first, const std::string& last) {
    const auto found = std::find_if(people.begin(), people.end(),
                                    [&](const Person& p) { return p.first == first && p.last == last; });
    return found == people.end() ? Person{} : *found;
  }
  // Jane deletes an entry in pdaclient.
  void DeleteEntry(const std::string& first, const std::string& last) {
    std::vector<int64_t> ids;
    auto po = OpenJanesBook(ids);
    ASSERT_NE(po, nullptr);
    for (const int64_t id : ids) {
      gw::Entry entry;
      if (po->GetEntry(id, entry) && entry.displayName == first + " " + last) {
        ASSERT_TRUE(po->DeleteEntry(id));
        return;
      }
    }
    FAIL() << "no entry " << first << " " << last;
  }
  // Jane's edit of an entry in pdaclient.
  void EditEntry(const std::string& last, const std::string& field, const std::string& value) {
    std::vector<int64_t> ids;
    auto po = OpenJanesBook(ids);
    ASSERT_NE(po, nullptr);
    for (const int64_t id : ids) {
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
  // The work in flight of the upgrade (the test of that name), with the
  // handheld's contacts library upgraded together with the desktop or later.
  void WorkInFlight(bool together) {
    const Entries left = ReadEntries();
    ASSERT_EQ(left.people.size(), 10u);
    if (together) {
      ASSERT_TRUE(m_machines.PutHandheldLibrary("contactbridge", "contactbridge"));
    }
    EditContact("Dee", {{ContactProperty::MobileTelephoneNumber, "555-0133"}});
    ASSERT_NO_FATAL_FAILURE(EditEntry("Dee", "Office Phone Number", "555-0199"));
    ASSERT_NO_FATAL_FAILURE(EditEntry("Ito", "Organization", "Initech"));
    ASSERT_TRUE(Dock()) << Logs();
    EXPECT_FALSE(Logged(m_contactsLog, "Kept apart")) << Logs();
    std::vector<Person> expected = left.people;
    for (Person& p : expected) {
      if (p.last == "Dee") {
        p.phone = "555-0199";
        p.mobile = "555-0133";
      }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ReadEntries().people, expected);
    EXPECT_EQ(ReadContacts(), expected);
    EXPECT_EQ(ContactCompany("Ito"), "Initech");
    if (!together) {
      ASSERT_TRUE(m_machines.PutHandheldLibrary("contactbridge", "contactbridge"));
      ASSERT_TRUE(Dock()) << Logs();
      EXPECT_EQ(ReadEntries().people, expected);
      EXPECT_EQ(ReadContacts(), expected);
    }
    DockChangesNothing();
  }
  // A contact's company as the handheld holds it.
  std::string ContactCompany(const std::string& last) {
    std::string company;
    m_contacts.ForEach([&](ContactItem& c) {
      if (U8(c.Get(ContactProperty::LastName)) != last) return true;
      company = U8(c.Get(ContactProperty::CompanyName));
      return false;
    });
    return company;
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
  // What the earlier build left: ten people on both sides, linked by bare
  // ids.
  const Entries left = ReadEntries();
  ASSERT_EQ(left.people.size(), 10u);
  for (const std::string& link : left.links) ASSERT_EQ(link.find_first_not_of("0123456789"), std::string::npos) << link;
  ASSERT_EQ(ReadContacts(), left.people);

  // After the last docking of the earlier build Eve married: her last name
  // changed on the handheld, her e-mail address and mobile stayed. Ann
  // married too, and got a new mobile number in the same edit.
  EditContact("Fox", {{ContactProperty::LastName, "Fox-Hart"}});
  EditContact("Lee", {{ContactProperty::LastName, "Lee-Park"}, {ContactProperty::MobileTelephoneNumber, "555-0119"}});

  // The desktop upgraded, the handheld's contacts library not yet. An older
  // link of this handheld's store is proof where its contact carries the
  // entry's names; a renamed contact proves nothing, and a guess never joins
  // across a changed name: Eve and Ann are each kept twice, on both sides,
  // and the log says so (the price). Every older link is this handheld's:
  // once decided, none is left.
  ASSERT_TRUE(Dock()) << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "the handheld's contacts library gives no generation")) << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Older link taken for this handheld: ID: 000000000009   \"Anna Berg\": the names "
                                    "agree"))
      << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Older link of this handheld retired: ID: 000000000005   \"Eve Fox\": this "
                                    "handheld's contact of that ID has other names"))
      << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Kept apart: \"Eve Fox\" and the handheld's contact of ID 000000000005 \"Eve "
                                    "Fox-Hart\": its names differ, though its e-mail address and mobile phone number "
                                    "agree"))
      << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Kept apart: \"Ann Lee\" and the handheld's contact of ID 000000000001 \"Ann "
                                    "Lee-Park\": its names differ, though its e-mail address agrees"))
      << Logs();
  EXPECT_FALSE(Logged(m_contactsLog, "Older link kept")) << Logs();
  std::vector<Person> expected = left.people;
  Person eveMarried = Named(left.people, "Eve", "Fox");
  eveMarried.last = "Fox-Hart";
  Person annMarried = Named(left.people, "Ann", "Lee");
  annMarried.last = "Lee-Park";
  annMarried.mobile = "555-0119";
  expected.push_back(eveMarried);
  expected.push_back(annMarried);
  std::sort(expected.begin(), expected.end());
  Entries entries = ReadEntries();
  EXPECT_EQ(entries.people, expected);
  EXPECT_EQ(ReadContacts(), expected);
  for (const auto* field : {&entries.links, &entries.revisions}) {
    for (const std::string& value : *field) {
      EXPECT_EQ(value.rfind(std::string(kDeviceId) + "//", 0), 0u) << "written without a generation: " << value;
      EXPECT_EQ(value.find(';'), std::string::npos) << "no older link left: " << value;
    }
  }
  // The mail Jane wrote on the handheld before the upgrade went out once.
  EXPECT_EQ(MailsIn("bsmith", 1, kMailSubject), 1);
  EXPECT_EQ(MailsIn("jdoe", 12, kMailSubject), 1);

  // Until the handheld gets this build's library: Bob married too, with a
  // new name and a new address; Cy's title was changed in pdaclient and his
  // mobile number typed on the handheld. Cy's link, written without a
  // generation for this very store, is proof (his names agree); Bob's
  // proves nothing: he is kept twice.
  EditContact("Kay", {{ContactProperty::LastName, "Kay-Orr"}, {ContactProperty::Email1Address, "bob@kay-orr.example"}});
  EditEntry("Dee", "Title", "Head of Sales");
  EditContact("Dee", {{ContactProperty::MobileTelephoneNumber, "555-0133"}});
  ASSERT_TRUE(m_machines.PutHandheldLibrary("contactbridge", "contactbridge"));
  ASSERT_TRUE(Dock()) << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Older link taken for this handheld: ID: 000000000003   \"Cy Dee\": the names "
                                    "agree"))
      << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Kept apart: \"Bob Kay\" and the handheld's contact of ID 000000000002 \"Bob "
                                    "Kay-Orr\": its names differ, though its mobile phone number agrees"))
      << Logs();
  Person bobMarried = Named(left.people, "Bob", "Kay");
  bobMarried.last = "Kay-Orr";
  bobMarried.email = "bob@kay-orr.example";
  expected.push_back(bobMarried);
  for (Person& p : expected) {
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

// The upgrade with work in flight: before this build's first docking a
// contact's mobile number was changed on the handheld and its office
// number at the desk, and another's company at the desk. Their older links
// name contacts of their names in the store they were written for: each is
// one person, and the values that differ are edits on two sides, settled as
// the conflict setting says (nobody there: the pdaclient value where the
// entry changed, the handheld's where pdaclient has none). No one is kept
// twice, and the desk's office number reaches the handheld, whether the
// handheld gets this build's contacts library with the desktop or later.
TEST_F(UpgradeTest, WorkInFlightAtTheUpgradeTogetherIsSettledByTheConflictSettingNotKeptTwice) {
  WorkInFlight(true);
}
TEST_F(UpgradeTest, WorkInFlightWithTheDesktopUpgradedFirstIsSettledByTheConflictSettingNotKeptTwice) {
  WorkInFlight(false);
}

// Jane deleted a contact on the handheld after the earlier build's last
// docking, then upgraded: in the store its bare link was written for, an id
// the store no longer holds is her deletion. The entry stays in pdaclient,
// linked to the deleted contact in the store's form, and is never sent back,
// neither at the first docking nor once the handheld has this build's
// library.
TEST_F(UpgradeTest, AContactDeletedOnTheHandheldBeforeTheUpgradeStaysDeleted) {
  const Entries left = ReadEntries();
  ASSERT_EQ(left.people.size(), 10u);
  bool deleted = false;
  m_contacts.ForEach([&](ContactItem& c) {
    if (U8(c.Get(ContactProperty::LastName)) != "Ott") return true;
    deleted = c.Delete() == S_OK;
    return false;
  });
  ASSERT_TRUE(deleted);
  m_contacts.Logoff();
  std::vector<Person> onTheHandheld = left.people;
  std::erase_if(onTheHandheld, [](const Person& p) { return p.last == "Ott"; });
  ASSERT_TRUE(Dock()) << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Older link taken for this handheld: ID: 000000000008   \"Frank Ott\": this "
                                    "handheld's contact of that ID was deleted on it"))
      << Logs();
  EXPECT_EQ(ReadEntries().people, left.people);
  EXPECT_EQ(ReadContacts(), onTheHandheld);
  EXPECT_EQ(BareLinks(), 0u);
  DockChangesNothing();
  ASSERT_TRUE(m_machines.PutHandheldLibrary("contactbridge", "contactbridge"));
  ASSERT_TRUE(Dock()) << Logs();
  EXPECT_EQ(ReadEntries().people, left.people);
  EXPECT_EQ(ReadContacts(), onTheHandheld);
  DockChangesNothing();
}

// The handheld was reset after the earlier build's last docking, and Jane
// typed new people into it; the fourth is a colleague of Dan's at the same
// desk: the same company and office number, no e-mail address, no mobile,
// another name. The store hands out ids from 1 again, so she is contact 4,
// the id Dan's entry holds as its bare link. No entry is taken over: each
// entry keeps its data and gets a contact of its own on the handheld, and
// each new contact comes to pdaclient as an entry of its own. This docking
// of the handheld the older links were written for decided them all: they
// are gone, and the next reset (the handheld has this build's contacts
// library, which names its store) decides nothing again.
TEST_F(UpgradeTest, AResetHandheldsNewContactsTakeOverNoEntryTheEarlierBuildLinked) {
  const Entries left = ReadEntries();
  ASSERT_EQ(left.people.size(), 10u);
  ASSERT_EQ(BareLinks(), 10u);
  // This build's contacts library, which names the store: a reset makes a
  // store of its own (an earlier library's store is not named, and a reset
  // of it cannot be told).
  ASSERT_TRUE(m_machines.PutHandheldLibrary("contactbridge", "contactbridge"));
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

  // The store was made anew: the run says what is gone, and is no success.
  EXPECT_FALSE(Dock()) << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, kStoreMadeAnew)) << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Older links: written for the handheld " + std::string(kDeviceId))) << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Older link of this handheld retired: ID: 000000000004   \"Dan Orr\": this "
                                    "handheld's contact of that ID is another person: its names differ"))
      << Logs();
  EXPECT_FALSE(Logged(m_contactsLog, "Older link taken")) << Logs();
  std::vector<Person> expected = left.people;
  expected.insert(expected.end(), typed.begin(), typed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ReadEntries().people, expected);
  EXPECT_EQ(ReadContacts(), expected);
  EXPECT_EQ(BareLinks(), 0u) << "the older links are retired once their own handheld decided them";

  // Reset once more: nothing of the older build is left to decide.
  ASSERT_NO_FATAL_FAILURE(ResetContactsStore({}));
  EXPECT_FALSE(Dock()) << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, kStoreMadeAnew)) << Logs();
  EXPECT_FALSE(Logged(m_contactsLog, "Older link")) << Logs();
  EXPECT_EQ(ReadEntries().people, expected);
  EXPECT_EQ(ReadContacts(), expected) << Logs();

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
  ASSERT_EQ(left.people.size(), 10u);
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

  EXPECT_FALSE(Dock()) << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, kStoreMadeAnew)) << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Older link of this handheld retired: ID: 000000000001   \"Ann Lee\": this "
                                    "handheld's contact of that ID is the person of \"Bob Kay\": the names agree"))
      << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Older link of this handheld retired: ID: 000000000002   \"Bob Kay\": its person "
                                    "on this handheld is the contact of ID 000000000001: the names agree"))
      << Logs();
  EXPECT_FALSE(Logged(m_contactsLog, "Older link taken")) << Logs();
  EXPECT_EQ(ReadEntries().people, expected);
  EXPECT_EQ(ReadContacts(), expected);

  // And a docking after it changes nothing in either address book.
  DockChangesNothing();
  EXPECT_EQ(ReadEntries().people, expected);
}

// The handheld was reset after the earlier build's last docking, Ben's entry
// was deleted in pdaclient, and Jane typed her people in again: Ann, married
// with her address and mobile as they were; Bob, married with a new mobile;
// Cy to Gus as they were; then Gina, Eva's successor, who took over the role
// address sales@ Eva's entry holds first (contact 7, Eva's bare link); Frank;
// then Ben, who shares the family address with Anna (contact 9, Anna's bare
// link). The handheld's earlier library gives no counter of ids, and the
// store has given out as many as the bare links name: the reset cannot be
// told, and the links are taken as this store's. Where an id names another
// name it proves nothing, and a guess never joins across a changed name:
// Ann and Bob are each kept twice (logged); Eva and Anna keep their entries
// with every value, and Gina and Ben come to pdaclient as people of their
// own. The older links are retired.
TEST_F(UpgradeTest, AResetHandheldsSuccessorAndHusbandTakeOverNeitherTheRoleAddressNorTheFamilyAddressEntry) {
  const Entries left = ReadEntries();
  ASSERT_EQ(left.people.size(), 10u);
  ASSERT_NO_FATAL_FAILURE(DeleteEntry("Ben", "Berg"));
  Person ann = Named(left.people, "Ann", "Lee");
  ann.last = "Lee-Park";
  Person bob = Named(left.people, "Bob", "Kay");
  bob.last = "Kay-Orr";
  bob.mobile = "555-0129";
  const Person gina{"Hahn", "Gina", "sales@example.org", "", "555-0173", ""};
  const Person ben = Named(left.people, "Ben", "Berg");
  std::vector<Typed> typed = {TypedAs(ann), TypedAs(bob)};
  for (const char* last : {"Dee", "Orr", "Fox", "Ito"}) {
    typed.push_back(TypedAs(*std::find_if(left.people.begin(), left.people.end(),
                                          [&](const Person& p) { return p.last == last; })));
  }
  typed.push_back(TypedAs(gina));
  typed.push_back(TypedAs(Named(left.people, "Frank", "Ott")));
  typed.push_back(TypedAs(ben));
  ASSERT_NO_FATAL_FAILURE(ResetContactsStore(typed));

  ASSERT_TRUE(Dock()) << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Kept apart: \"Ann Lee\" and the handheld's contact of ID 000000000001 \"Ann "
                                    "Lee-Park\": its names differ, though its e-mail address and mobile phone number "
                                    "agree"))
      << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Kept apart: \"Bob Kay\" and the handheld's contact of ID 000000000002 \"Bob "
                                    "Kay-Orr\": its names differ, though its e-mail address agrees"))
      << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Older link of this handheld retired: ID: 000000000007   \"Eva Roth\": this "
                                    "handheld's contact of that ID has other names"))
      << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Older link of this handheld retired: ID: 000000000009   \"Anna Berg\": this "
                                    "handheld's contact of that ID has other names"))
      << Logs();
  // Typed again in their places, with their names: the same people.
  EXPECT_TRUE(Logged(m_contactsLog, "Older link taken for this handheld: ID: 000000000003   \"Cy Dee\": the names "
                                    "agree"))
      << Logs();
  std::vector<Person> expected;
  for (const Person& p : left.people) {
    expected.push_back(p);  // Ben, deleted in pdaclient, comes back as typed
    if (p.first == "Ann") expected.push_back(ann);
    if (p.first == "Bob") expected.push_back(bob);
  }
  expected.push_back(gina);
  std::sort(expected.begin(), expected.end());
  const Entries entries = ReadEntries();
  EXPECT_EQ(entries.people, expected);
  EXPECT_EQ(ReadContacts(), expected);
  EXPECT_EQ(BareLinks(), 0u) << "the older links are retired once their own handheld decided them";

  // And a docking after it changes nothing in either address book.
  DockChangesNothing();
}

// A second handheld docks before Jane's own after the upgrade: Jane typed
// the people of the first six ids into it, then Gina (contact 7, the id of
// Eva's bare link, with the role address sales@ Eva's entry holds first);
// Eva's title was changed in pdaclient meanwhile. The older links are not
// the second handheld's: it pairs its contacts by their names, Eva's entry
// keeps every value and goes to it as a person of its own, Gina comes to
// pdaclient as hers, and every bare link stays. Jane's own handheld then
// takes its older links (and retires them), and gets Gina.
TEST_F(UpgradeTest, ASecondHandheldThatDocksFirstLeavesTheOlderLinksAndTakesOverNoEntry) {
  const Entries left = ReadEntries();
  ASSERT_EQ(left.people.size(), 10u);
  ASSERT_NO_FATAL_FAILURE(EditEntry("Roth", "Title", "Sales lead"));
  const Person gina{"Hahn", "Gina", "sales@example.org", "", "555-0173", ""};
  std::vector<Person> expected = left.people;
  for (Person& p : expected) {
    if (p.last == "Roth") p.title = "Sales lead";
  }
  std::vector<Typed> typed;
  for (const char* last : {"Lee", "Kay", "Dee", "Orr", "Fox", "Ito"}) {
    typed.push_back(TypedAs(*std::find_if(left.people.begin(), left.people.end(),
                                          [&](const Person& p) { return p.last == last; })));
  }
  typed.push_back(TypedAs(gina));
  expected.push_back(gina);
  std::sort(expected.begin(), expected.end());

  const std::string first = m_machines.device();
  m_contacts.Logoff();
  m_machines.Undock();
  m_machines.SetDevice(m_machines.root() + "/second-handheld");
  ASSERT_TRUE(m_machines.CreateDevice({"--name", "Jane's second Pocket PC", "--owner", "Jane Doe"}));
  ASSERT_EQ(RunTool(m_machines.Bin("devicehost"), {"install", m_machines.device()}), 0);
  ASSERT_EQ(RunTool(m_machines.Bin("devicehost"), {"install-client", m_machines.device()}), 0);
  fs::create_directories(m_machines.DeviceHostPath(kClientFolder));
  ASSERT_NO_FATAL_FAILURE(TypeContacts(typed));
  ASSERT_TRUE(m_machines.Dock());
  ASSERT_TRUE(Dock()) << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Older links of another handheld left as they are: 10 entries")) << Logs();
  EXPECT_FALSE(Logged(m_contactsLog, "Older link taken")) << Logs();
  EXPECT_EQ(ReadEntries().people, expected);
  EXPECT_EQ(ReadContacts(), expected);
  EXPECT_EQ(BareLinks(), 10u) << "the first handheld's older links stay as they are";

  // Jane's own handheld: its older links are taken, and go; it gets Gina.
  m_contacts.Logoff();
  m_machines.Undock();
  m_machines.SetDevice(first);
  ASSERT_TRUE(m_machines.Dock());
  ASSERT_TRUE(Dock()) << Logs();
  EXPECT_TRUE(Logged(m_contactsLog, "Older link taken for this handheld: ID: 000000000007   \"Eva Roth\": the names "
                                    "agree"))
      << Logs();
  EXPECT_EQ(ReadEntries().people, expected);
  EXPECT_EQ(ReadContacts(), expected);
  EXPECT_EQ(BareLinks(), 0u);

  // And a docking after it changes nothing in either address book.
  DockChangesNothing();
}

}  // namespace
