// Address-book synchronizations as whole jobs with real processes: a post
// office made and filled by the `postoffice` tool (jdoe's "Work Contacts"
// with a person, a resource and an organisation), a handheld made by
// `devicehost create` with the remote-call libraries and contacts in its
// store, docked by `devicehost serve`, and the engine loaded by the runner's
// worker from the test front end.
//
// This program has a core application only: the front end has no widgets
// and nobody sits in front of it. Every question the address-book part asks
// is then answered from the table of unattended answers (engine_questions.h)
// and the answer is logged with its reason; no dialog is made (a widget
// without a widget application would end the process).

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "device_fixture.h"
#include "handheld_contacts.h"
#include "platform/postoffice.h"
#include "platform/rapi.h"
#include "platform/sqlite_database.h"
#include "platform/testing/machines.h"
#include "platform/testing/qt_app.h"
#include "platform/text.h"
#include "syncengine/address_book_sync.h"
#include "syncengine/contact_record.h"
#include "engine_run.h"
#include "test_front_end.h"

namespace fs = std::filesystem;
namespace gw = platform::gw;
using platform::pim::ContactItem;
using platform::pim::ContactProperty;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::CoreAppEnvironment);

// Two long texts equal; else where they part, without printing them whole.
::testing::AssertionResult SameText(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected; they part at byte " << at << ": \""
                                       << actual.substr(at, 40) << "\" instead of \"" << expected.substr(at, 40) << "\"";
}

constexpr const char* kBook = "Work Contacts";

class ContactsRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(qobject_cast<QApplication*>(QCoreApplication::instance())) << "this program must have no widgets";
    ASSERT_TRUE(m_machines.CreateDevice());
    const std::string devicehost = m_machines.Bin("devicehost");
    ASSERT_EQ(RunTool(devicehost, {"install", m_machines.device()}), 0);
    for (const char* contact : {"Kay|Bob", "Dee|Cy"}) {
      const std::string text = contact;
      const size_t bar = text.find('|');
      ASSERT_EQ(RunTool(devicehost, {"add-contact", m_machines.device(), "LastName=" + text.substr(0, bar),
                                     "FirstName=" + text.substr(bar + 1), "Categories=Work"}),
                0);
    }
    MakePostOffice();
    ASSERT_TRUE(engine_run::InstallEngine(m_machines));
    fs::create_directories(m_machines.home() + "/drive_c/Kestrovane/Logs Contacts");
    ASSERT_TRUE(m_machines.Dock());
    std::string error;
    m_frontEnd = engine_run::MakeFrontEnd(error);
    ASSERT_NE(m_frontEnd, nullptr) << error;
    SyncSession& s = m_frontEnd->Settings();
    s.m_nSyncTypeGW = 3;  // the contacts part alone
    s.m_nSyncTypeAB = 0;
    s.m_bLogEnabledAB = 1;
    s.m_strLogFolderAB = "C:\\Kestrovane\\Logs Contacts\\";
    auto pair = std::make_unique<AddressBookPair>();
    pair->m_strCategory = "Work";
    pair->m_strAddressBookName = kBook;
    s.m_addressBookMap.push_back(std::move(pair));
    s.m_nAddressBookMapCount = 1;
    for (const char* name : {"Last Name", "First Name", "", "Suffix", "Title", "Organization", "Office Phone Number"}) {
      auto entry = std::make_unique<FieldMapEntry>();
      entry->m_strTargetField = name;
      entry->m_bMapped = 1;
      s.m_fieldMap.push_back(std::move(entry));
    }
  }

  void TearDown() override {
    m_frontEnd.reset();
    m_contacts.Logoff();
    m_machines.Undock();
  }

  void MakePostOffice() {
    std::string error;
    m_poHost = engine_run::MakePostOffice(m_machines, {engine_run::JaneAndBob().front()}, error);
    ASSERT_FALSE(m_poHost.empty()) << error;
    const std::string tool = m_machines.Bin("postoffice");
    ASSERT_EQ(RunTool(tool, {"book", "add", m_poHost, "jdoe", kBook}), 0);
    ASSERT_EQ(RunTool(tool, {"entry", "add", m_poHost, "jdoe", kBook, "--name", "Ann Lee", "--email",
                             "ann@example.org", "--type", "1", "--field", "Last Name=Lee", "--field", "First Name=Ann",
                             "--field", "Company=Acme"}),
              0);
    ASSERT_EQ(RunTool(tool, {"entry", "add", m_poHost, "jdoe", kBook, "--name", "Room 5", "--type", "2", "--field",
                             "Office Phone Number=555-0105"}),
              0);
    ASSERT_EQ(RunTool(tool, {"entry", "add", m_poHost, "jdoe", kBook, "--name", "Globex", "--type", "3"}), 0);
  }

  std::unique_ptr<gw::PostOffice> OpenPostOffice() {
    std::string error;
    auto po = gw::PostOffice::Open(m_poHost, error);
    EXPECT_NE(po, nullptr) << error;
    return po;
  }
  // The handheld's contacts store as the last job named it in its log.
  ContactStoreKey Store() const {
    static const std::string kStore = "Contacts store: ";
    ContactStoreKey key;
    for (const std::string& line : engine_run::LinesSince(*m_frontEnd, 0)) {
      const size_t at = line.find(kStore);
      if (at == std::string::npos) continue;
      const std::string text = line.substr(at + kStore.size());
      const size_t slash = text.rfind('/');
      if (slash == std::string::npos) continue;
      key.m_strDeviceId = text.substr(0, slash);
      key.m_qwGeneration = std::strtoull(text.substr(slash + 1).c_str(), nullptr, 16);
    }
    return key;
  }
  // The book's entries as "name|link to the handheld's store|Title", sorted
  // (the link as the field holds it when it names no link of that store).
  std::vector<std::string> Entries() {
    std::vector<std::string> list;
    auto po = OpenPostOffice();
    gw::User jane;
    gw::AddressBook book;
    if (!po || !po->FindUser("jdoe", jane) || !po->FindBook(jane.id, kBook, book)) return list;
    const ContactStoreKey store = Store();
    for (const int64_t id : po->BookEntries(book.id)) {
      gw::Entry entry;
      if (!po->GetEntry(id, entry)) continue;
      const std::string field = Field(*po, id, LINK_FIELD_RECORD_ID);
      const std::optional<uint32_t> link = ContactLinks::Parse(field).Of(store);
      list.push_back(entry.displayName + "|" + (link ? std::to_string(*link) : field) + "|" + Field(*po, id, "Title"));
    }
    std::sort(list.begin(), list.end());
    return list;
  }
  static std::string Field(gw::PostOffice& po, int64_t entry, const std::string& name) {
    gw::EntryField field;
    return po.GetField(entry, name, field) && field.value ? *field.value : std::string();
  }
  int64_t EntryId(const std::string& name) {
    auto po = OpenPostOffice();
    gw::User jane;
    gw::AddressBook book;
    if (!po || !po->FindUser("jdoe", jane) || !po->FindBook(jane.id, kBook, book)) return 0;
    for (const int64_t id : po->BookEntries(book.id)) {
      gw::Entry entry;
      if (po->GetEntry(id, entry) && entry.displayName == name) return id;
    }
    return 0;
  }

  // Every contact as "oid|Last|First|Company|Title|Categories", sorted.
  std::vector<std::string> Contacts() {
    std::vector<std::string> list;
    m_contacts.ForEach([&](ContactItem& c) {
      auto text = [&](ContactProperty p) { return platform::Utf16ToUtf8(c.Get(p)); };
      list.push_back(std::to_string(c.Oid()) + "|" + text(ContactProperty::LastName) + "|" +
                     text(ContactProperty::FirstName) + "|" + text(ContactProperty::CompanyName) + "|" +
                     text(ContactProperty::Title) + "|" + text(ContactProperty::Categories));
      return true;
    });
    std::sort(list.begin(), list.end());
    return list;
  }
  void SetContactTitle(const std::string& last, const std::string& title) {
    SetContactText(last, ContactProperty::Title, title);
  }
  // A person's edit of a contact on the handheld.
  void SetContactText(const std::string& last, ContactProperty property, const std::string& text) {
    bool saved = false;
    m_contacts.ForEach([&](ContactItem& c) {
      if (platform::Utf16ToUtf8(c.Get(ContactProperty::LastName)) != last) return true;
      c.Set(property, platform::Utf8ToUtf16(text));
      saved = c.Save() == S_OK;
      return false;
    });
    ASSERT_TRUE(saved) << "no contact " << last;
  }
  std::string ContactText(const std::string& last, ContactProperty property) {
    std::string text;
    m_contacts.ForEach([&](ContactItem& c) {
      if (platform::Utf16ToUtf8(c.Get(ContactProperty::LastName)) != last) return true;
      text = platform::Utf16ToUtf8(c.Get(property));
      return false;
    });
    return text;
  }

  // People new at the desk: "Person 0" to "Person <count - 1>" in the book,
  // each with a last name and an e-mail address, in one batch.
  void AddPeopleAtTheDesk(int count) {
    auto po = OpenPostOffice();
    ASSERT_NE(po, nullptr);
    gw::User jane;
    gw::AddressBook book;
    ASSERT_TRUE(po->FindUser("jdoe", jane) && po->FindBook(jane.id, kBook, book));
    ASSERT_TRUE(po->BeginWriteBatch());
    for (int n = 0; n < count; ++n) {
      gw::Entry entry;
      entry.bookId = book.id;
      entry.displayName = "Person " + std::to_string(n);
      entry.email = "person" + std::to_string(n) + "@example.org";
      ASSERT_GT(po->AddEntry(entry), 0);
      ASSERT_TRUE(po->AddField(entry.id, gw::EntryField{"Last Name", 1, "Person " + std::to_string(n), false}));
    }
    ASSERT_TRUE(po->CommitWriteBatch()) << po->LastError();
  }

  // The field map's positions 8 to 11 too: the home, mobile and pager
  // numbers and the e-mail address.
  void MapPersonalFields() {
    SyncSession& s = m_frontEnd->Settings();
    for (const char* name : {"Home Phone Number", "Mobile Phone Number", "Pager Number", "E-Mail Address"}) {
      auto entry = std::make_unique<FieldMapEntry>();
      entry->m_strTargetField = name;
      entry->m_bMapped = 1;
      s.m_fieldMap.push_back(std::move(entry));
    }
  }

  // One job through the worker; true when the engine reported success.
  bool RunJob() { return engine_run::RunJob(*m_frontEnd, m_linesBefore, std::chrono::seconds(120)); }
  std::vector<std::string> JobLines() const { return engine_run::LinesSince(*m_frontEnd, m_linesBefore); }
  bool JobLogged(const std::string& text) const { return engine_run::AnyLineHas(JobLines(), text); }
  std::string JobLog() const {
    std::string text;
    for (const std::string& line : JobLines()) text += line + "\n";
    return text;
  }

  DockedMachines m_machines;
  std::unique_ptr<TestFrontEnd> m_frontEnd;
  std::string m_poHost;
  HandheldContacts m_contacts;
  size_t m_linesBefore = 0;
};

TEST_F(ContactsRunTest, AStopDuringTheCompareLeavesBothSidesWholeAndTheNextRunAddsNothingTwice) {
  const std::vector<std::string> entriesBefore = Entries();
  const std::vector<std::string> contactsBefore = Contacts();
  ASSERT_EQ(entriesBefore.size(), 3u);
  ASSERT_EQ(contactsBefore.size(), 2u);
  auto po = OpenPostOffice();
  const std::string dumpBefore = po->Dump();
  po.reset();

  // The stop comes while the handheld's records are being compared.
  m_frontEnd->StopOnLogLine("Compare PDA Records", true);
  EXPECT_FALSE(RunJob());
  EXPECT_TRUE(JobLogged("*** Compare PDA Address Book Records Aborted ***")) << JobLog();
  EXPECT_FALSE(JobLogged("1 Error:")) << JobLog();
  EXPECT_FALSE(JobLogged("Put pdaclient Records to PDA")) << "nothing is written after the stop";
  EXPECT_EQ(OpenPostOffice()->Dump(), dumpBefore);
  EXPECT_EQ(Contacts(), contactsBefore);

  // The next run goes through: each side gets the other's records once.
  ASSERT_TRUE(RunJob()) << JobLog();
  const std::vector<std::string> entries = Entries();
  ASSERT_EQ(entries.size(), 5u) << ::testing::PrintToString(entries);
  for (const std::string& entry : entries) {
    EXPECT_EQ(entry.find("||"), std::string::npos) << "linked: " << entry;
  }
  const std::vector<std::string> contacts = Contacts();
  EXPECT_EQ(contacts.size(), 5u) << ::testing::PrintToString(contacts);
  // And a run after it changes nothing on either side.
  const std::string dump = OpenPostOffice()->Dump();
  ASSERT_TRUE(RunJob()) << JobLog();
  EXPECT_EQ(OpenPostOffice()->Dump(), dump);
  EXPECT_EQ(Contacts(), contacts);
}

// Many new people for the handheld: the call that puts them there works on
// the handheld for the time the desktop gives it (20 ms a contact), not for
// a time of the handheld's own. With 10,000 people the first docking failed
// 30 s after "Put Device Contacts" ("Unable to read device contacts"): the
// desktop gave the call 200 s, devicehost ended it after its own 30 s. Run
// here at a smaller scale, the same rule: the link's wait shortened to half
// a second from the put's line on (so the put's default work is half a
// second; the calls before it, the read of the contacts among them, keep
// the link's own wait: shortened for the whole run, the read ran out of it
// on a busy machine) and 1,400 people, whose work on the handheld takes
// longer than that and far less than the 28 s the desktop gives (the
// desktop gave a call that fit 30 s the link's wait alone). First a handheld
// that ends the put itself after 250 ms, sooner than the desktop gives: the
// run fails and its line names the call the handheld ended. (Only the put:
// a handheld that ended every call so ended the read of the contacts before
// it on a busy machine, and the run failed there.) Then the
// handheld as it is: the docking puts every person there once, and the next
// (at the link's own wait) changes nothing.
TEST_F(ContactsRunTest, ManyNewContactsGetTheWorkTheDesktopGivesThemOnTheHandheld) {
  constexpr int kPeople = 1400;
  AddPeopleAtTheDesk(kPeople);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::string> contacts;
  {
    // The engine logs the put's line and waits for it: the wait is short
    // for the put and what follows, and given back once the run has ended.
    std::optional<platform::testing::ScopedVariable> wait;
    const auto shortenAtThePut = [&] {
      m_frontEnd->OnLogLine("Put Device Contacts", [&] { wait.emplace(platform::kLinkWaitVariable, "500"); });
    };
    m_machines.Undock();
    ASSERT_TRUE(m_machines.Dock({"--invoke-timeout", "250", "--end-call", "GetContactFile"}));
    shortenAtThePut();
    EXPECT_FALSE(RunJob());
    wait.reset();
    const std::string ended = "the handheld ended the call before it was done (Put Device Contacts, " +
                              std::to_string(kPeople + 3) + " records)";
    EXPECT_TRUE(JobLogged("Error: Unable to write the contacts: " + ended)) << JobLog();
    EXPECT_FALSE(JobLogged("stopped answering")) << "the handheld answered: it ended the call itself";

    m_machines.Undock();
    ASSERT_TRUE(m_machines.Dock());
    shortenAtThePut();
    ASSERT_TRUE(RunJob()) << JobLog();
    wait.reset();
    contacts = Contacts();
  }
  EXPECT_EQ(contacts.size(), static_cast<size_t>(kPeople + 5)) << "every person once on the handheld";
  const auto person = [](const std::string& contact) { return contact.substr(contact.find('|')); };
  std::sort(contacts.begin(), contacts.end(),
            [&](const std::string& a, const std::string& b) { return person(a) < person(b); });
  EXPECT_EQ(std::adjacent_find(contacts.begin(), contacts.end(),
                               [&](const std::string& a, const std::string& b) { return person(a) == person(b); }),
            contacts.end())
      << "a person twice on the handheld";
  ASSERT_TRUE(RunJob()) << JobLog();
  EXPECT_EQ(Contacts().size(), contacts.size());
}

TEST_F(ContactsRunTest, ARunWithoutAUserTakesTheUnattendedAnswers) {
  SyncSession& s = m_frontEnd->Settings();
  s.m_bConfirmRecordAddAB = 1;             // the conflicts dialog for additions
  s.m_nConflictTypeAB = CONFLICT_PROMPT;   // the record list for each conflict
  s.m_bLimitItemsAB = 1;
  s.m_nLimitItemNumberAB = 2;              // the size question (3 entries)

  // Size question: the run goes on; the additions are confirmed as the
  // countdown would confirm them.
  ASSERT_TRUE(RunJob()) << JobLog();
  EXPECT_TRUE(JobLogged("Answered without a user (Yes): address book size limit")) << JobLog();
  EXPECT_TRUE(JobLogged("Answered without a user (OK): records to add")) << JobLog();
  EXPECT_FALSE(JobLogged("Size Limit Exceeded"));
  std::vector<std::string> entries = Entries();
  ASSERT_EQ(entries.size(), 5u) << ::testing::PrintToString(entries);
  EXPECT_EQ(Contacts().size(), 5u);

  // A pair changed on both sides: the record list's preset choice (the
  // groupware value) is copied to the handheld, and the pair stays linked.
  const int64_t ann = EntryId("Ann Lee");
  ASSERT_NE(ann, 0);
  {
    auto po = OpenPostOffice();
    ASSERT_TRUE(po->AddField(ann, {"Title", 1, std::string("Prof."), false}));
  }
  SetContactTitle("Lee", "Dr. phil.");
  ASSERT_TRUE(RunJob()) << JobLog();
  EXPECT_TRUE(JobLogged("Answered without a user (preset choices): differing contact")) << JobLog();
  entries = Entries();
  EXPECT_EQ(entries.size(), 5u);
  const std::vector<std::string> contacts = Contacts();
  EXPECT_EQ(contacts.size(), 5u);
  const auto annContact = std::find_if(contacts.begin(), contacts.end(),
                                       [](const std::string& c) { return c.find("|Lee|Ann|") != std::string::npos; });
  ASSERT_NE(annContact, contacts.end());
  EXPECT_NE(annContact->find("|Prof.|Work"), std::string::npos) << *annContact;
  const std::string annOid = annContact->substr(0, annContact->find('|'));
  EXPECT_NE(std::find(entries.begin(), entries.end(), "Ann Lee|" + annOid + "|Prof."), entries.end())
      << ::testing::PrintToString(entries);

  // Unlink: the unattended answer (Yes) resets every link of the book.
  s.m_bUnlinkGWRecordsAB = 1;
  ASSERT_TRUE(RunJob()) << JobLog();
  for (const std::string& entry : Entries()) {
    EXPECT_NE(entry.find("|0|"), std::string::npos) << entry;
  }
  EXPECT_EQ(Contacts().size(), 5u);
}

TEST_F(ContactsRunTest, AnEditOfACutContactTextKeepsTheTailTheHandheldNeverHad) {
  SyncSession& s = m_frontEnd->Settings();
  s.m_nConflictTypeAB = CONFLICT_PROMPT;
  // Positions 8 to 21 map nothing, the notes (22) the entry's "Notes".
  while (s.m_fieldMap.size() < TRANSFER_POS_NOTES) {
    auto entry = std::make_unique<FieldMapEntry>();
    const bool notes = s.m_fieldMap.size() + 1 == TRANSFER_POS_NOTES;
    entry->m_strTargetField = notes ? "Notes" : "";
    entry->m_bMapped = notes ? 1 : 0;
    s.m_fieldMap.push_back(std::move(entry));
  }
  // 70,000 bytes of numbered lines, more than a transfer text carries; no
  // line ends where the engine cuts it.
  std::string notes;
  for (int line = 0; notes.size() < 70000; ++line) {
    char text[40];
    std::snprintf(text, sizeof text, "Zeile %05d der langen Notizen.\r\n", line);
    notes += text;
  }
  notes.resize(70000);
  const int64_t ann = EntryId("Ann Lee");
  ASSERT_NE(ann, 0);
  {
    auto po = OpenPostOffice();
    ASSERT_TRUE(po->AddField(ann, {"Notes", 1, notes, false}));
  }
  auto entryNotes = [&] {
    auto po = OpenPostOffice();
    return Field(*po, ann, "Notes");
  };
  auto handheldNotes = [&] { return ContactText("Lee", ContactProperty::Body); };
  // The handheld has an earlier build's contacts library at first.
  ASSERT_TRUE(m_machines.PutHandheldLibrary("contactbridge_earlier", "contactbridge"));
  ASSERT_TRUE(RunJob()) << JobLog();
  const std::string image = notes.substr(0, TRANSFER_STRING_MAX);
  ASSERT_TRUE(SameText(handheldNotes(), image));

  // "Neu: " typed in front. The earlier library sends no more of a text than
  // a transfer text carries: the edit of a cut text that fills one waits.
  SetContactText("Lee", ContactProperty::Body, "Neu: " + image);
  ASSERT_TRUE(RunJob()) << JobLog();
  EXPECT_TRUE(JobLogged("Cut text edited on the handheld, not taken yet")) << JobLog();
  EXPECT_TRUE(SameText(entryNotes(), notes));
  EXPECT_TRUE(SameText(handheldNotes(), "Neu: " + image));

  // This build's library sends the handheld's text whole: the entry keeps
  // all it had after the handheld's edit, and the handheld holds the
  // engine's image of the new text.
  ASSERT_TRUE(m_machines.PutHandheldLibrary("contactbridge", "contactbridge"));
  ASSERT_TRUE(RunJob()) << JobLog();
  EXPECT_TRUE(JobLogged("Answered without a user (the handheld's values)")) << JobLog();
  EXPECT_TRUE(JobLogged("Cut text edited on the handheld")) << JobLog();
  EXPECT_TRUE(SameText(entryNotes(), "Neu: " + notes));
  EXPECT_TRUE(SameText(handheldNotes(), ("Neu: " + notes).substr(0, TRANSFER_STRING_MAX)));
  // ... and the next docking sees nothing to do.
  const std::string dump = OpenPostOffice()->Dump();
  ASSERT_TRUE(RunJob()) << JobLog();
  EXPECT_TRUE(SameText(OpenPostOffice()->Dump(), dump));
  EXPECT_FALSE(JobLogged("Cut text edited on the handheld")) << JobLog();

  // The handheld's whole text comes over, however long the person made it:
  // what was typed right at the cut stays there, before the part the
  // handheld never had, and the last bytes deleted stay deleted. The
  // handheld then holds the engine's image of the new text again.
  auto editOnTheHandheld = [&](const std::string& text) {
    const std::string before = entryNotes();
    SetContactText("Lee", ContactProperty::Body, text);
    if (!RunJob()) return ::testing::AssertionFailure() << JobLog();
    if (!JobLogged("Cut text edited on the handheld")) return ::testing::AssertionFailure() << JobLog();
    const std::string expected = text + before.substr(TRANSFER_STRING_MAX);
    ::testing::AssertionResult entry = SameText(entryNotes(), expected);
    if (!entry) return entry << " (the entry)";
    return SameText(handheldNotes(), expected.substr(0, TRANSFER_STRING_MAX)) << " (the handheld)";
  };
  EXPECT_TRUE(editOnTheHandheld(handheldNotes() + "Nachtrag am Ende."));
  EXPECT_TRUE(editOnTheHandheld(handheldNotes().substr(0, TRANSFER_STRING_MAX - 3)));


  // The handheld wins: its shorter text (10,000 bytes deleted at the start)
  // goes before the tail, and the handheld gets the part of the tail that
  // now fits.
  s.m_nConflictTypeAB = CONFLICT_PDA_WINS;
  const std::string shortened = entryNotes().substr(10000);
  SetContactText("Lee", ContactProperty::Body, handheldNotes().substr(10000));
  ASSERT_TRUE(RunJob()) << JobLog();
  EXPECT_TRUE(JobLogged("Cut text edited on the handheld")) << JobLog();
  EXPECT_TRUE(SameText(entryNotes(), shortened));
  EXPECT_TRUE(SameText(handheldNotes(), shortened.substr(0, TRANSFER_STRING_MAX)));

  // Cleared on the handheld: cleared.
  s.m_nConflictTypeAB = CONFLICT_PROMPT;
  SetContactText("Lee", ContactProperty::Body, "");
  ASSERT_TRUE(RunJob()) << JobLog();
  EXPECT_FALSE(JobLogged("Cut text edited on the handheld")) << JobLog();
  EXPECT_EQ(entryNotes(), "");
}

// Whether two records are one person, under the default settings (the
// record list answered by nobody): a contact renamed on the handheld with a
// new mobile stays its entry's person, the link naming its store; after a
// reset no link names the new store, and a guess joins nobody on what people
// share. Maria Garcia of Acme is in the book and on the handheld; she leaves
// for Globex and a new Maria Garcia joins Acme with her address. After the
// reset the person types the Maria who left (Globex, her own address, her
// mobile), then the newcomer (Acme, the address, another mobile). The desk's
// entry meets each with a value that differs: the desktop cannot tell, keeps
// all three on each side with their own numbers, and logs why. Before, the
// entry was paired with the newcomer by the address and company, and the
// desk's mobile went over his: both Marias ended with one number.
TEST_F(ContactsRunTest, APersonIsOneByTheLinkAndNoGuessPutsOnePersonsNumberOnAnother) {
  MapPersonalFields();
  ASSERT_EQ(RunTool(m_machines.Bin("postoffice"),
                    {"entry", "add", m_poHost, "jdoe", kBook, "--name", "Maria Garcia", "--email",
                     "maria.garcia@acme.example", "--type", "1", "--field", "Last Name=Garcia", "--field",
                     "First Name=Maria", "--field", "Organization=Acme", "--field",
                     "Mobile Phone Number=+34 600 100001"}),
            0);
  ASSERT_TRUE(RunJob()) << JobLog();
  ASSERT_EQ(Entries().size(), 6u);

  // Married on the handheld, with a new mobile: its link names this store.
  SetContactText("Kay", ContactProperty::MobileTelephoneNumber, "555-0199");
  SetContactText("Kay", ContactProperty::LastName, "Kay-Orr");
  ASSERT_TRUE(RunJob()) << JobLog();
  {
    auto po = OpenPostOffice();
    const int64_t bob = EntryId("Bob Kay-Orr");
    ASSERT_NE(bob, 0) << ::testing::PrintToString(Entries());
    EXPECT_EQ(Field(*po, bob, "Mobile Phone Number"), "555-0199");
  }
  EXPECT_EQ(Entries().size(), 6u);
  EXPECT_EQ(Contacts().size(), 6u);

  // The reset, and the two Marias typed in.
  m_contacts.Logoff();
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(m_machines.device() + "/contacts.db" + suffix);
  const std::string devicehost = m_machines.Bin("devicehost");
  for (const auto& [company, email, mobile] :
       {std::tuple{"Globex", "mgarcia@globex.example", "+34 600 100001"},
        std::tuple{"Acme", "maria.garcia@acme.example", "+34 600 300003"}}) {
    ASSERT_EQ(RunTool(devicehost, {"add-contact", m_machines.device(), "LastName=Garcia", "FirstName=Maria",
                                   std::string("CompanyName=") + company, std::string("Email1Address=") + email,
                                   std::string("MobileTelephoneNumber=") + mobile, "Categories=Work"}),
              0);
  }
  // The store made anew: the run says so, and is no success.
  EXPECT_FALSE(RunJob()) << JobLog();
  EXPECT_TRUE(JobLogged("contacts.db is missing (made anew since the last docking")) << JobLog();
  EXPECT_TRUE(JobLogged("Kept apart: \"Maria Garcia\" and the handheld's contact of ID 000000000001 \"Maria Garcia\": "
                        "the names agree, but its e-mail address and company differ"))
      << JobLog();
  EXPECT_TRUE(JobLogged("Kept apart: \"Maria Garcia\" and the handheld's contact of ID 000000000002 \"Maria Garcia\": "
                        "the names agree, but its mobile phone number differs"))
      << JobLog();
  // Each Maria with her own address, company and number, once on each side.
  const std::multiset<std::string> marias = {"mgarcia@globex.example|Globex|+34 600 100001",
                                             "maria.garcia@acme.example|Acme|+34 600 100001",
                                             "maria.garcia@acme.example|Acme|+34 600 300003"};
  std::multiset<std::string> onTheHandheld, inPdaclient;
  m_contacts.ForEach([&](ContactItem& c) {
    auto text = [&](ContactProperty p) { return platform::Utf16ToUtf8(c.Get(p)); };
    if (text(ContactProperty::LastName) != "Garcia") return true;
    onTheHandheld.insert(text(ContactProperty::Email1Address) + "|" + text(ContactProperty::CompanyName) + "|" +
                         text(ContactProperty::MobileTelephoneNumber));
    return true;
  });
  {
    auto po = OpenPostOffice();
    gw::User jane;
    gw::AddressBook book;
    ASSERT_TRUE(po->FindUser("jdoe", jane) && po->FindBook(jane.id, kBook, book));
    for (const int64_t id : po->BookEntries(book.id)) {
      gw::Entry entry;
      if (!po->GetEntry(id, entry) || Field(*po, id, "Last Name") != "Garcia") continue;
      inPdaclient.insert(entry.email + "|" + Field(*po, id, "Organization") + "|" +
                         Field(*po, id, "Mobile Phone Number"));
    }
  }
  EXPECT_EQ(onTheHandheld, marias);
  EXPECT_EQ(inPdaclient, marias);
  // And a run after it changes nothing on either side.
  const std::string dump = OpenPostOffice()->Dump();
  const std::vector<std::string> contacts = Contacts();
  ASSERT_TRUE(RunJob()) << JobLog();
  EXPECT_EQ(OpenPostOffice()->Dump(), dump);
  EXPECT_EQ(Contacts(), contacts);
}

// A damaged contacts.db: the run's line advises removing it, and the person
// does and docks. The desktop noted its advice in its record of the store
// (ZVContacts.lst, which the handheld cannot lose) before it gave it: the
// store made anew is the advice followed, the book comes back and a plain
// line says so, and the run reports success. Before, that docking failed
// with "made anew since the last docking ... what was added on the handheld
// since the last docking is gone", as for a store lost alone. That one
// still fails once: removed again without any advice, and the docking after
// it is a plain one. (The mail part does not run here: the rule needs none.)
TEST_F(ContactsRunTest, AStoreRemovedAsTheDesktopAdvisedIsMadeAnewWithoutAFailure) {
  ASSERT_TRUE(RunJob()) << JobLog();
  const auto people = [&] {
    std::vector<std::string> list;
    for (const std::string& contact : Contacts()) list.push_back(contact.substr(contact.find('|') + 1));
    std::sort(list.begin(), list.end());
    return list;
  };
  const std::vector<std::string> book = people();
  ASSERT_EQ(book.size(), 5u) << ::testing::PrintToString(book);
  const std::string store = m_machines.device() + "/contacts.db";
  const auto removeStore = [&] {
    m_contacts.Logoff();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(store + suffix);
  };
  // Damaged: nothing of it reads.
  removeStore();
  WriteHostFile(store, std::string(8192, 'x'));
  EXPECT_FALSE(RunJob());
  EXPECT_TRUE(JobLogged("Error: Unable to read the handheld's contacts: the handheld's contacts store contacts.db is "
                        "damaged, and nothing of it can be read. Restore the handheld's contacts from a backup; or "
                        "remove contacts.db from the handheld"))
      << JobLog();
  // Removed, as advised.
  removeStore();
  ASSERT_TRUE(RunJob()) << JobLog();
  EXPECT_TRUE(JobLogged("The handheld's contacts store contacts.db was removed, as the last docking advised for the "
                        "damaged store, and is made anew: pdaclient's contacts come back to the handheld"))
      << JobLog();
  EXPECT_FALSE(JobLogged("Error:")) << JobLog();
  EXPECT_EQ(people(), book);
  // The advice was followed once: a store lost alone afterwards is named.
  removeStore();
  EXPECT_FALSE(RunJob());
  EXPECT_TRUE(JobLogged("Error: The handheld's contacts store contacts.db is missing (made anew since the last "
                        "docking, as a reset leaves it)"))
      << JobLog();
  EXPECT_EQ(people(), book);
  ASSERT_TRUE(RunJob()) << JobLog();
  EXPECT_FALSE(JobLogged("Error:")) << JobLog();
}

// A handheld without room for the contacts the desktop sends it (docked with
// room for its files and a few kilobytes more; many people new at the desk):
// the copy of their transfer file fails. The run said "Unable to write the
// contacts" and left the person to guess; it now says the handheld is out of
// room and what to do, in the copy-back's words, and the handheld keeps its
// contacts as they were. Docked with room, every person is once on each
// side, the one typed on the handheld meanwhile too.
TEST_F(ContactsRunTest, AHandheldWithoutRoomForTheContactsFileIsSaidToBeOutOfRoomAndTheNextDockingWithRoomConverges) {
  constexpr int kPeople = 120;
  ASSERT_TRUE(RunJob()) << JobLog();
  AddPeopleAtTheDesk(kPeople);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(RunTool(m_machines.Bin("devicehost"),
                    {"add-contact", m_machines.device(), "LastName=Lane", "FirstName=Eve", "Categories=Work"}),
            0);
  const std::vector<std::string> before = Contacts();
  ASSERT_TRUE(m_machines.DockNearlyFull(4));
  EXPECT_FALSE(RunJob()) << "contacts that did not reach the handheld are no success";
  EXPECT_TRUE(JobLogged("Error: Unable to copy to the handheld: \\Temp\\ZVGW{3}.DB: the handheld is out of room"))
      << JobLog();
  EXPECT_TRUE(JobLogged("Error: The handheld is out of room: the contacts for the handheld could not be copied to it "
                        "(\\Temp\\ZVGW{3}.DB did not fit). Nothing is lost: the handheld keeps its contacts as they "
                        "were, and the next docking carries what this one did not. Free space on the handheld (delete "
                        "files or programs it does not need), then dock it again"))
      << JobLog();
  EXPECT_FALSE(JobLogged("Unable to write the contacts")) << JobLog();
  EXPECT_EQ(Contacts(), before);

  // Room again: every person once on each side.
  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock());
  ASSERT_TRUE(RunJob()) << JobLog();
  const std::vector<std::string> contacts = Contacts();
  EXPECT_EQ(contacts.size(), static_cast<size_t>(kPeople + 6)) << ::testing::PrintToString(contacts);
  EXPECT_EQ(Entries().size(), static_cast<size_t>(kPeople + 6));
  const std::string dump = OpenPostOffice()->Dump();
  ASSERT_TRUE(RunJob()) << JobLog();
  EXPECT_EQ(OpenPostOffice()->Dump(), dump);
  EXPECT_EQ(Contacts(), contacts);
}

// ---- The outcome table --------------------------------------------------------------
//
// Each row is a world a person makes, docked through the real programs with
// the default settings (nobody there: the unattended answers): a family, an
// office, a reset, a backup put back, a deletion. After its last docking
// each person is once on each side with their own values, or twice where
// the desktop cannot tell (the price, which a "Kept apart" line says), never
// lost and never carrying another's values; and a docking after it changes
// nothing.

// One person as either side holds them.
struct Person {
  std::string first, last, email = "", mobile = "", office = "", company = "", home = "", suffix = "";
  auto operator<=>(const Person&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Person& p) {
  return out << p.first << " " << p.last << (p.suffix.empty() ? "" : " " + p.suffix) << " <" << p.email << "> mobile "
             << p.mobile << " office " << p.office << " home " << p.home << " " << p.company;
}

class ContactsOutcomeTest;
struct OutcomeRow {
  const char* name;  // the case's name
  const char* what;
  void (ContactsOutcomeTest::*play)();  // makes the world; its last docking is the one judged
  std::vector<Person> people;           // the row's people, each once on each side with these values
  bool keptApart = false;               // the last docking logs two of them as kept apart
  const char* line = "";                // a line the last docking logs
  bool ok = true;                       // the last docking reports success
};
std::ostream& operator<<(std::ostream& out, const OutcomeRow& row) { return out << row.what; }
std::string RowName(const ::testing::TestParamInfo<OutcomeRow>& info) { return info.param.name; }

class ContactsOutcomeTest : public ContactsRunTest, public ::testing::WithParamInterface<OutcomeRow> {
 protected:
  void SetUp() override {
    ContactsRunTest::SetUp();
    if (HasFatalFailure()) return;
    MapPersonalFields();
  }

  // ---- A person at the desk and on the handheld ----------------------------------

  void AddEntry(const Person& p) {
    auto po = OpenPostOffice();
    gw::User jane;
    gw::AddressBook book;
    ASSERT_TRUE(po && po->FindUser("jdoe", jane) && po->FindBook(jane.id, kBook, book));
    gw::Entry entry;
    entry.bookId = book.id;
    entry.displayName = p.first + " " + p.last;
    entry.email = p.email;
    entry.objectType = 1;
    const int64_t id = po->AddEntry(entry);
    ASSERT_NE(id, 0);
    for (const auto& [name, value] : std::map<std::string, std::string>{{"First Name", p.first},
                                                                        {"Last Name", p.last},
                                                                        {"Mobile Phone Number", p.mobile},
                                                                        {"Office Phone Number", p.office},
                                                                        {"Organization", p.company},
                                                                        {"Home Phone Number", p.home},
                                                                        {"Suffix", p.suffix}}) {
      if (!value.empty()) {
        ASSERT_TRUE(po->AddField(id, {name, 1, value, false}));
      }
    }
  }
  void SetEntryField(const std::string& last, const std::string& name, const std::string& value) {
    auto po = OpenPostOffice();
    ASSERT_NE(po, nullptr);
    for (const int64_t id : EntryIds(*po)) {
      if (Field(*po, id, "Last Name") != last) continue;
      gw::EntryField field;
      ASSERT_TRUE(po->GetField(id, name, field) ? po->SetFieldValue(id, name, value)
                                                : po->AddField(id, {name, 1, value, false}));
      return;
    }
    FAIL() << "no entry " << last;
  }
  void DeleteEntry(const std::string& last) {
    auto po = OpenPostOffice();
    ASSERT_NE(po, nullptr);
    for (const int64_t id : EntryIds(*po)) {
      if (Field(*po, id, "Last Name") == last) {
        ASSERT_TRUE(po->DeleteEntry(id));
        return;
      }
    }
    FAIL() << "no entry " << last;
  }
  std::vector<int64_t> EntryIds(gw::PostOffice& po) {
    gw::User jane;
    gw::AddressBook book;
    if (!po.FindUser("jdoe", jane) || !po.FindBook(jane.id, kBook, book)) return {};
    return po.BookEntries(book.id);
  }
  void Type(const Person& p) {
    std::vector<std::string> args = {"add-contact", m_machines.device(), "Categories=Work"};
    for (const auto& [property, value] : std::map<std::string, std::string>{{"FirstName", p.first},
                                                                            {"LastName", p.last},
                                                                            {"Email1Address", p.email},
                                                                            {"MobileTelephoneNumber", p.mobile},
                                                                            {"BusinessTelephoneNumber", p.office},
                                                                            {"CompanyName", p.company},
                                                                            {"HomeTelephoneNumber", p.home},
                                                                            {"Suffix", p.suffix}}) {
      if (!value.empty()) args.push_back(property + "=" + value);
    }
    m_contacts.Logoff();
    ASSERT_EQ(RunTool(m_machines.Bin("devicehost"), args), 0);
  }
  void Dock() { ASSERT_TRUE(RunJob()) << JobLog(); }
  // The docking a row is judged by.
  void LastDock() { m_lastOk = RunJob(); }

  // ---- What the handheld's store goes through -------------------------------------

  std::string StorePath() const { return m_machines.device() + "/contacts.db"; }
  void RemoveStore() {
    m_contacts.Logoff();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(StorePath() + suffix);
  }
  // A copy of the store as a backup keeps it, and the copy put back.
  void CopyStore() {
    m_contacts.Logoff();
    platform::sqlite::OpenError error;
    auto db = platform::sqlite::Database::Open(StorePath(), platform::sqlite::Create::No, error);
    ASSERT_TRUE(db) << error.text;
    fs::remove(m_machines.root() + "/backup.db");
    ASSERT_EQ(db->exec(("VACUUM INTO '" + m_machines.root() + "/backup.db'").c_str()), SQLITE_OK);
  }
  void PutCopyBack() {
    RemoveStore();
    fs::copy_file(m_machines.root() + "/backup.db", StorePath());
  }

  // ---- The rows --------------------------------------------------------------------

 public:
  void TwinsShareTheFamilyAddressAndHomeNumber() {
    AddEntry({"Anna", "Berg", "family@berg.example", "", "", "", "555-0180"});
    Type({"Anne", "Berg", "family@berg.example", "", "", "", "555-0180"});
    LastDock();
  }
  void ATwinTypedOnASecondHandheld() {
    AddEntry({"Jan", "Novak", "jan@novak.example", "555-0101"});
    Dock();
    m_contacts.Logoff();
    m_machines.Undock();
    m_machines.SetDevice(m_machines.root() + "/second-handheld");
    ASSERT_TRUE(m_machines.CreateDevice());
    ASSERT_EQ(RunTool(m_machines.Bin("devicehost"), {"install", m_machines.device()}), 0);
    Type({"Jana", "Novak", "", "555-0109"});
    ASSERT_TRUE(m_machines.Dock());
    LastDock();
  }
  // John Smith at the desk with the family's address and landline; his son
  // John Smith "Jr." typed on the handheld with the same two and his own
  // mobile.
  void ASonWithHisFathersNamesAddressAndLandline() {
    AddEntry({"John", "Smith", "family@smith.example", "", "", "", "555-0170"});
    Type({"John", "Smith", "family@smith.example", "555-0171", "", "", "555-0170", "Jr."});
    LastDock();
  }
  // John Smith linked to his contact; "Jr." added to it on the handheld.
  void ASuffixAddedToALinkedContact() {
    AddEntry({"John", "Smith", "john@smith.example", "555-0171"});
    Dock();
    m_contacts.Logoff();
    SetContactText("Smith", ContactProperty::Suffix, "Jr.");
    LastDock();
  }
  void ASuccessorWithTheRoleAddressTheCompanyAndTheDesksNumber() {
    AddEntry({"Anna", "Berg", "sales@acme.example", "", "555-0100", "Acme"});
    Type({"Anna", "Lind", "sales@acme.example", "", "555-0100", "Acme"});
    LastDock();
  }
  // Linked while the handheld's library gave no generation, then reset with
  // this build's library: the first typed shares nothing with anyone and
  // has Anna's id, the next two have Ben's and Eva's.
  void LinksWithoutAGenerationThenAReset() {
    ASSERT_TRUE(m_machines.PutHandheldLibrary("contactbridge_earlier", "contactbridge"));
    AddEntry({"Anna", "Berg", "family@berg.example", "555-0181", "555-0100", "Acme"});
    AddEntry({"Ben", "Berg", "family@berg.example", "555-0182"});
    AddEntry({"Eva", "Roth", "sales@acme.example", "555-0171", "", "Acme"});
    Dock();
    ASSERT_TRUE(m_machines.PutHandheldLibrary("contactbridge", "contactbridge"));
    RemoveStore();
    Type({"Gina", "Hahn", "gina@hahn.example", "555-0173"});
    Type({"Nora", "Nagel", "nora@nagel.example", "555-0201"});
    Type({"Ole", "Falk", "", "", "555-0202"});
    LastDock();
  }
  // A copy of the store kept after a docking; then people typed on the
  // handheld and added at the desk, mobiles changed on each side, two
  // dockings; the copy put back, and a newcomer typed or added at the desk.
  void ABackupPutBack(bool newcomerTyped) {
    for (int i = 1; i <= 6; ++i) AddEntry(Someone(i));
    Dock();
    CopyStore();
    Type({"Tia", "Two", "", "555-0301"});
    Type({"Tom", "Two", "", "555-0302"});
    AddEntry({"Dan", "Desk", "", "555-0401"});
    AddEntry({"Dot", "Desk", "", "555-0402"});
    for (const char* last : {"P1", "P2"}) {
      m_contacts.Logoff();
      SetContactText(last, ContactProperty::MobileTelephoneNumber, std::string("555-07") + last);
    }
    for (const char* last : {"P3", "P4"}) SetEntryField(last, "Mobile Phone Number", std::string("555-08") + last);
    Dock();
    Dock();
    PutCopyBack();
    const Person newcomer{"Nia", "Newcomer", "", "555-0999"};
    if (newcomerTyped) {
      Type(newcomer);
    } else {
      AddEntry(newcomer);
    }
    LastDock();
  }
  void ABackupPutBackAndANewcomerTyped() { ABackupPutBack(true); }
  void ABackupPutBackAndANewcomerAddedAtTheDesk() { ABackupPutBack(false); }
  static Person Someone(int i) {
    return {"Pat", "P" + std::to_string(i), "p" + std::to_string(i) + "@example.org", "555-060" + std::to_string(i)};
  }
  void AnEntryDeletedAtTheDesk() {
    AddEntry({"Dora", "Dell", "dora@dell.example"});
    Dock();
    DeleteEntry("Dell");
    LastDock();
  }
  void TheStoreMissingAfterAContactWasAdded() {
    Dock();
    Type({"Hugo", "Holt", "hugo@holt.example"});
    RemoveStore();
    LastDock();
  }

  // ---- What holds after a row ------------------------------------------------------

 protected:
  // The people of the given last names on each side.
  std::multiset<Person> EntryPeople(const std::set<std::string>& lasts) {
    std::multiset<Person> people;
    auto po = OpenPostOffice();
    if (!po) return people;
    for (const int64_t id : EntryIds(*po)) {
      gw::Entry entry;
      if (!po->GetEntry(id, entry) || lasts.count(Field(*po, id, "Last Name")) == 0) continue;
      people.insert({Field(*po, id, "First Name"), Field(*po, id, "Last Name"), entry.email,
                     Field(*po, id, "Mobile Phone Number"), Field(*po, id, "Office Phone Number"),
                     Field(*po, id, "Organization"), Field(*po, id, "Home Phone Number"), Field(*po, id, "Suffix")});
    }
    return people;
  }
  bool m_lastOk = false;
  std::multiset<Person> ContactPeople(const std::set<std::string>& lasts) {
    std::multiset<Person> people;
    m_contacts.ForEach([&](ContactItem& c) {
      auto text = [&](ContactProperty p) { return platform::Utf16ToUtf8(c.Get(p)); };
      if (lasts.count(text(ContactProperty::LastName)) == 0) return true;
      people.insert({text(ContactProperty::FirstName), text(ContactProperty::LastName),
                     text(ContactProperty::Email1Address), text(ContactProperty::MobileTelephoneNumber),
                     text(ContactProperty::BusinessTelephoneNumber), text(ContactProperty::CompanyName),
                     text(ContactProperty::HomeTelephoneNumber), text(ContactProperty::Suffix)});
      return true;
    });
    return people;
  }
};

TEST_P(ContactsOutcomeTest, EachPersonIsOnceOnEachSideOrKeptTwiceNeverLostNorCarryingAnothersValues) {
  const OutcomeRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE((this->*row.play)());
  EXPECT_EQ(m_lastOk, row.ok) << JobLog();
  std::set<std::string> lasts = {"Kay", "Dee", "Lee"};  // the fixture's people, untouched by every row
  for (const Person& p : row.people) lasts.insert(p.last);
  for (const char* gone : {"Dell", "Holt"}) lasts.insert(gone);
  std::multiset<Person> expected(row.people.begin(), row.people.end());
  std::multiset<Person> entries = EntryPeople(lasts), contacts = ContactPeople(lasts);
  for (const char* last : {"Kay", "Dee", "Lee"}) {
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [&](const Person& p) { return p.last == last; }), 1) << last;
    EXPECT_EQ(std::count_if(contacts.begin(), contacts.end(), [&](const Person& p) { return p.last == last; }), 1)
        << last;
    std::erase_if(entries, [&](const Person& p) { return p.last == last; });
    std::erase_if(contacts, [&](const Person& p) { return p.last == last; });
  }
  EXPECT_EQ(entries, expected) << JobLog();
  EXPECT_EQ(contacts, expected) << JobLog();
  EXPECT_EQ(JobLogged("Kept apart: "), row.keptApart) << JobLog();
  EXPECT_TRUE(JobLogged(row.line)) << row.line << "\n" << JobLog();
  // A docking after it changes nothing on either side, and reports success.
  const std::string dump = OpenPostOffice()->Dump();
  const std::vector<std::string> before = Contacts();
  ASSERT_TRUE(RunJob()) << JobLog();
  EXPECT_EQ(OpenPostOffice()->Dump(), dump);
  EXPECT_EQ(Contacts(), before);
}

const std::string kMissingStore =
    "Error: The handheld's contacts store contacts.db is missing (made anew since the last docking, as a reset leaves "
    "it): pdaclient's contacts come back to the handheld, and what was added on the handheld since the last docking "
    "is gone";

std::vector<Person> PutBackPeople(const Person& newcomer) {
  std::vector<Person> people;
  for (int i = 1; i <= 6; ++i) {
    Person p{"Pat", "P" + std::to_string(i), "p" + std::to_string(i) + "@example.org", "555-060" + std::to_string(i)};
    if (i <= 2) p.mobile = "555-07" + p.last;  // changed on the handheld before the copy was put back
    if (i == 3 || i == 4) p.mobile = "555-08" + p.last;  // changed at the desk
    people.push_back(p);
  }
  for (const Person& p : {Person{"Tia", "Two", "", "555-0301"}, Person{"Tom", "Two", "", "555-0302"},
                          Person{"Dan", "Desk", "", "555-0401"}, Person{"Dot", "Desk", "", "555-0402"}, newcomer}) {
    people.push_back(p);
  }
  return people;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ContactsOutcomeTest,
    ::testing::Values(
        OutcomeRow{"Twins", "twins: Anna at the desk, Anne typed on a new handheld, one family address and home number",
                   &ContactsOutcomeTest::TwinsShareTheFamilyAddressAndHomeNumber,
                   {{"Anna", "Berg", "family@berg.example", "", "", "", "555-0180"},
                    {"Anne", "Berg", "family@berg.example", "", "", "", "555-0180"}},
                   true, "its names differ, though its e-mail address agrees"},
        OutcomeRow{"TwinOnASecondHandheld", "twins: Jan at the desk, Jana typed on a second handheld",
                   &ContactsOutcomeTest::ATwinTypedOnASecondHandheld,
                   {{"Jan", "Novak", "jan@novak.example", "555-0101"}, {"Jana", "Novak", "", "555-0109"}}},
        OutcomeRow{"FatherAndSon",
                   "a son: John Smith at the desk, John Smith Jr. typed with the family address and landline",
                   &ContactsOutcomeTest::ASonWithHisFathersNamesAddressAndLandline,
                   {{"John", "Smith", "family@smith.example", "", "", "", "555-0170"},
                    {"John", "Smith", "family@smith.example", "555-0171", "", "", "555-0170", "Jr."}},
                   true, "its names differ, though its e-mail address agrees"},
        OutcomeRow{"SuffixOnALinkedContact", "a link: \"Jr.\" added on the handheld to John Smith's linked contact",
                   &ContactsOutcomeTest::ASuffixAddedToALinkedContact,
                   {{"John", "Smith", "john@smith.example", "555-0171", "", "", "", "Jr."}}},
        OutcomeRow{"Successor", "a successor: Anna Lind typed with Anna Berg's role address, company and desk number",
                   &ContactsOutcomeTest::ASuccessorWithTheRoleAddressTheCompanyAndTheDesksNumber,
                   {{"Anna", "Berg", "sales@acme.example", "", "555-0100", "Acme"},
                    {"Anna", "Lind", "sales@acme.example", "", "555-0100", "Acme"}},
                   true},
        OutcomeRow{"LinksWithoutAGenerationThenAReset", "links without a generation, then a reset with this build's library",
                   &ContactsOutcomeTest::LinksWithoutAGenerationThenAReset,
                   {{"Anna", "Berg", "family@berg.example", "555-0181", "555-0100", "Acme"},
                    {"Ben", "Berg", "family@berg.example", "555-0182"},
                    {"Eva", "Roth", "sales@acme.example", "555-0171", "", "Acme"},
                    {"Gina", "Hahn", "gina@hahn.example", "555-0173"},
                    {"Nora", "Nagel", "nora@nagel.example", "555-0201"},
                    {"Ole", "Falk", "", "", "555-0202"}},
                   false, kMissingStore.c_str(), false},
        OutcomeRow{"BackupPutBackNewcomerTyped", "a backup put back, a newcomer typed", &ContactsOutcomeTest::ABackupPutBackAndANewcomerTyped,
                   PutBackPeople({"Nia", "Newcomer", "", "555-0999"}), false, "put back from a copy"},
        OutcomeRow{"BackupPutBackNewcomerAtTheDesk", "a backup put back, a newcomer added at the desk",
                   &ContactsOutcomeTest::ABackupPutBackAndANewcomerAddedAtTheDesk,
                   PutBackPeople({"Nia", "Newcomer", "", "555-0999"}), false, "put back from a copy"},
        OutcomeRow{"EntryDeletedAtTheDesk", "an entry deleted at the desk, one contact alone", &ContactsOutcomeTest::AnEntryDeletedAtTheDesk,
                   {}, false, "Deleted in pdaclient: "},
        OutcomeRow{"StoreMissing", "contacts.db missing after a contact was added on the handheld",
                   &ContactsOutcomeTest::TheStoreMissingAfterAContactWasAdded, {}, false, kMissingStore.c_str(),
                   false}),
    RowName);

}  // namespace
