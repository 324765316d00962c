// The desktop put back from a backup, through the real programs: the post
// office and the docking world (docking_world.h: the agent `syncclient /auto`
// docks, `devicehost serve` is the handheld, the handheld client in this
// process is Jane's hand on it). A copy of the desktop's side is taken after
// a docking; a docking or two move mail, notes, tasks and people both ways;
// then pdaclient's files are put back from the copy (with the desktop's own
// folder, or alone), as a person puts back a backup while its client is
// stopped, and the handheld docks as every day. What the handheld holds is
// the newer: after that docking every item and every person is once on each
// machine with the newer state, nothing went out twice, the run said once
// that pdaclient went back and reported success; and one more docking
// changes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "docking_world.h"
#include "mailboxdb/item_record.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/confirm_dialogs.h"
#include "platform/datetime.h"
#include "platform/messagebox.h"
#include "platform/resource_dialog.h"
#include "platform/testing/qt_app.h"
#include "syncengine/fault_points.h"

namespace docking {
namespace {

constexpr char kWentBack[] = "pdaclient's mailbox is older than at the last docking";
constexpr char kRecordWentBack[] = "The desktop's record of the last docking (ZVDesk.lst) is older";
constexpr char kStorePutBack[] = "The handheld's contacts store was put back from a copy";

size_t CountLines(const std::vector<std::string>& log, const std::string& text) {
  return static_cast<size_t>(
      std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

std::string Lines(const std::vector<std::string>& log) {
  std::string text;
  for (const std::string& line : log) text += line + "\n";
  return text;
}

// What a side shows of an item, as compared before and after a docking.
struct Shown {
  std::string folder;
  bool read = false;
  bool completed = false;
  int box = 0;
  auto operator<=>(const Shown&) const = default;
};
void PrintTo(const Shown& shown, std::ostream* out) {
  *out << "{" << shown.folder << (shown.read ? ", read" : "") << (shown.completed ? ", completed" : "") << ", box "
       << shown.box << "}";
}

class DeskPutBackBase : public ::testing::Test {
 protected:
  virtual WorldOptions Options() const {
    WorldOptions options;
    options.contacts = true;
    return options;
  }
  void SetUp() override {
    m_world = std::make_unique<World>(Options());
    ASSERT_TRUE(m_world->Error().empty()) << m_world->Error();
    const double today = std::floor(platform::COleDateTime::GetCurrentTime().m_dt);
    Add(ItemKind::Mail, Box::Received, "Quarterly figures", FolderSlot::Mailbox, 0);
    Add(ItemKind::Mail, Box::Received, "Budget talk", FolderSlot::Mailbox, 0);
    Add(ItemKind::Mail, Box::Received, "Old newsletter", FolderSlot::Mailbox, 0);
    Add(ItemKind::Note, Box::Posted, "Shopping list", FolderSlot::Calendar, today);
    Add(ItemKind::Task, Box::Posted, "Draft the plan", FolderSlot::Calendar, today + 1);
    for (const auto& [first, last] : {std::pair{"Ann", "Able"}, {"Ben", "Bell"}, {"Cy", "Cole"}, {"Di", "Dunn"},
                                      {"Ed", "Eck"}, {"Flo", "Fay"}}) {
      AddEntry(first, last, "555-01" + std::to_string(m_phones++));
    }
  }
  void TearDown() override { m_world.reset(); }

  void Add(ItemKind kind, Box box, const std::string& subject, FolderSlot folder, double start) {
    Entity e;
    e.kind = kind;
    e.box = box;
    e.subject = subject;
    e.body = "About " + subject;
    e.folder = folder;
    e.start = start;
    std::string error;
    ASSERT_TRUE(m_world->AddItem(e, error)) << error;
  }
  void FromBob(const std::string& subject) {
    Entity e;
    e.subject = subject;
    e.body = "About " + subject;
    std::string error;
    ASSERT_TRUE(m_world->DeliverFromBob(e, error)) << error;
  }
  void AddEntry(const std::string& first, const std::string& last, const std::string& phone) {
    Person p;
    p.first = first;
    p.last = last;
    p.phone = phone;
    std::string error;
    ASSERT_TRUE(m_world->AddEntry(p, error)) << error;
    m_people[last] = first + "|" + phone;
  }
  void Type(const std::string& first, const std::string& last, const std::string& phone) {
    Person p;
    p.first = first;
    p.last = last;
    p.phone = phone;
    std::string error;
    ASSERT_TRUE(m_world->AddContact(p, error)) << error;
    m_people[last] = first + "|" + phone;
  }
  void PhoneOnTheHandheld(const std::string& last, const std::string& phone) {
    std::string error;
    ASSERT_TRUE(m_world->SetContactPhone(last, phone, error)) << error;
    m_people[last] = m_people[last].substr(0, m_people[last].find('|')) + "|" + phone;
  }
  void PhoneAtTheDesk(const std::string& last, const std::string& phone) {
    std::string error;
    ASSERT_TRUE(m_world->SetEntryPhone(last, phone, error)) << error;
    m_people[last] = m_people[last].substr(0, m_people[last].find('|')) + "|" + phone;
  }
  // Jane's hand on the handheld: a command on the item's row.
  void OnTheHandheld(const std::string& subject, unsigned command) {
    std::string error, how;
    ASSERT_TRUE(m_world->WithClient([&](CClientApp& app, std::string& err) {
      if (command == ID_ITEM_DELETE) AnswerDeleteInTheMailboxAndHere();
      return m_world->ItemCommand(app, subject, command, how, err);
    }, error)) << subject << ": " << error;
  }
  void RewriteOnTheHandheld(const std::string& subject, const std::string& newSubject) {
    std::string error;
    ASSERT_TRUE(m_world->WithClient([&](CClientApp& app, std::string& err) {
      return m_world->Compose(app, 0, subject, "", newSubject, "Rewritten on the handheld: " + newSubject, 0, err);
    }, error)) << error;
  }
  void MailFromTheHandheld(const std::string& subject) {
    std::string error;
    ASSERT_TRUE(m_world->WithClient([&](CClientApp& app, std::string& err) {
      return m_world->Compose(app, ID_NEW_MAIL, "", "bob@example.org", subject, "Written on the handheld", 0, err);
    }, error)) << error;
  }
  void NoteOnTheHandheld(const std::string& subject) {
    std::string error;
    ASSERT_TRUE(m_world->WithClient([&](CClientApp& app, std::string& err) {
      return m_world->Compose(app, ID_NEW_POSTED_NOTE, "", "", subject, "Written on the handheld", 0, err);
    }, error)) << error;
  }
  DockingResult Dock() {
    DockingResult result = m_world->Dock(DockingFaults{});
    EXPECT_TRUE(result.reportedSuccess) << result.Summary() << "\n" << Lines(result.log) << Lines(result.contactsLog);
    return result;
  }

  // Jane's items outside the trash, by subject (each subject's showings).
  std::map<std::string, std::vector<Shown>> PostOfficeItems() {
    std::map<std::string, std::vector<Shown>> items;
    const ObservedPostOffice po = m_world->ReadPostOffice();
    EXPECT_TRUE(po.error.empty()) << po.error;
    for (const PoItem& item : po.jane) {
      if (!item.inTrash) items[item.subject].push_back({item.folderName, item.opened, item.completed, item.boxType});
    }
    return items;
  }
  size_t BobHolds(const std::string& subject) {
    const ObservedPostOffice po = m_world->ReadPostOffice();
    return static_cast<size_t>(std::count(po.bobLive.begin(), po.bobLive.end(), subject));
  }
  std::map<std::string, std::vector<Shown>> HandheldItems() {
    std::map<std::string, std::vector<Shown>> items;
    const ObservedHandheld handheld = m_world->ReadHandheld();
    EXPECT_TRUE(handheld.setProblems.empty());
    for (const HandheldRecord& r : handheld.records) {
      if (r.status & 0x400) continue;  // deleted there, waiting for a docking
      items[r.subject].push_back(
          {r.folderKey, (r.status & ITEM_STATUS_READ) != 0, (r.status & ITEM_STATUS_COMPLETED) != 0,
           static_cast<int>(r.boxType)});
    }
    return items;
  }
  // Each person as "first|phone" by last name, on each side; a person twice
  // shows as two values joined by ";".
  void ExpectEachPersonOnceWithTheNewerValues() {
    const ObservedAddressBook book = m_world->ReadAddressBook();
    ASSERT_TRUE(book.error.empty()) << book.error;
    std::map<std::string, std::string> entries, contacts;
    for (const ObservedEntry& e : book.entries) {
      std::string& held = entries[e.last];
      held += (held.empty() ? "" : ";") + e.first + "|" + e.phone;
    }
    for (const ObservedContact& c : book.contacts) {
      std::string& held = contacts[c.last];
      held += (held.empty() ? "" : ";") + c.first + "|" + c.phone;
    }
    EXPECT_EQ(entries, m_people) << "pdaclient's book";
    EXPECT_EQ(contacts, m_people) << "the handheld's contacts";
  }
  // One more docking: nothing changes on either side.
  void ExpectADockingAfterChangesNothing() {
    const auto po = PostOfficeItems();
    const auto handheld = HandheldItems();
    const ObservedAddressBook book = m_world->ReadAddressBook();
    const DockingResult again = Dock();
    EXPECT_EQ(CountLines(again.log, kWentBack), 0u) << Lines(again.log);
    EXPECT_EQ(PostOfficeItems(), po);
    EXPECT_EQ(HandheldItems(), handheld);
    const ObservedAddressBook after = m_world->ReadAddressBook();
    EXPECT_EQ(after.entries.size(), book.entries.size());
    EXPECT_EQ(after.contacts.size(), book.contacts.size());
  }

  std::unique_ptr<World> m_world;
  std::map<std::string, std::string> m_people;  // last -> "first|phone", the newer values
  int m_phones = 10;
};

struct DeskCase {
  const char* name;
  int dockingsOld;  // the copy taken so many dockings before it is put back
  World::DeskParts parts;
  uint32_t conflictType = 2;  // "Conflict Type AB": prompt, nobody there to answer
};
std::string CaseName(const ::testing::TestParamInfo<DeskCase>& info) { return info.param.name; }

class DeskPutBackTest : public DeskPutBackBase, public ::testing::WithParamInterface<DeskCase> {};

// Every row of the table at once: since the copy, a mail delivered to the
// mailbox and carried to the handheld; a mail written and sent there; a note
// rewritten, a mail read, a task completed and a mail deleted there; three
// people typed on the handheld and two added at the desk; a phone changed on
// each side of two people each. Then the copy put back and a docking.
TEST_P(DeskPutBackTest, WhatTheHandheldHoldsIsTheNewerAndNothingIsLostDoubledOrSentTwice) {
  const DeskCase& row = GetParam();
  std::string error;
  ASSERT_TRUE(m_world->SetContactsConflictType(row.conflictType, error)) << error;
  Dock();
  const std::string copy = m_world->KeepDeskCopy(error);
  ASSERT_FALSE(copy.empty()) << error;
  // The work since the copy, over one docking or two.
  FromBob("Fresh news");
  MailFromTheHandheld("Lunch plan");
  OnTheHandheld("Quarterly figures", ID_ITEM_MARK_READ);
  Type("Tia", "Tee", "555-0301");
  AddEntry("Dan", "Desk", "555-0401");
  // (With "pdaclient wins" a handheld's edit of a linked contact never takes:
  // the handheld keeps no change marks, and pdaclient's value wins.)
  const bool handheldEdits = row.conflictType != 4;
  if (handheldEdits) PhoneOnTheHandheld("Able", "555-0701");
  PhoneAtTheDesk("Cole", "555-0801");
  if (row.dockingsOld == 2) Dock();
  RewriteOnTheHandheld("Shopping list", "Shopping list, rewritten");
  OnTheHandheld("Draft the plan", ID_ITEM_COMPLETED);
  OnTheHandheld("Old newsletter", ID_ITEM_DELETE);
  Type("Tom", "Toe", "555-0302");
  Type("Tim", "Tam", "555-0303");
  AddEntry("Dot", "Dash", "555-0402");
  if (handheldEdits) PhoneOnTheHandheld("Bell", "555-0702");
  PhoneAtTheDesk("Dunn", "555-0802");
  Dock();
  const auto poBefore = PostOfficeItems();
  const auto handheldBefore = HandheldItems();
  ASSERT_EQ(handheldBefore.count("Lunch plan"), 1u);
  ASSERT_EQ(BobHolds("Lunch plan"), 1u);

  ASSERT_TRUE(m_world->RestoreDesk(copy, row.parts, error)) << error;
  ASSERT_EQ(PostOfficeItems().count("Fresh news"), 0u) << "the copy lacks what came since";
  // A mail Bob sends right after: the copy hands out again the ids given
  // since it was made, and his mail takes the id "Fresh news" had.
  FromBob("Right after the copy");
  const DockingResult back = Dock();
  EXPECT_EQ(CountLines(back.log, kWentBack), 1u) << "said once in the mail log\n" << Lines(back.log);
  EXPECT_EQ(CountLines(back.contactsLog, kWentBack), 1u) << "and once in the contacts log\n" << Lines(back.contactsLog);
  EXPECT_EQ(CountLines(back.log, kRecordWentBack), row.parts == World::DeskParts::PostOfficeAndFolder ? 1u : 0u);
  EXPECT_EQ(CountLines(back.contactsLog, kStorePutBack), 0u) << Lines(back.contactsLog);
  // Every item once on each side with the newer state: as both held them
  // before the copy was put back, and Bob's mail since.
  auto po = PostOfficeItems();
  auto handheld = HandheldItems();
  EXPECT_EQ(po["Right after the copy"].size(), 1u);
  EXPECT_EQ(handheld["Right after the copy"].size(), 1u);
  po.erase("Right after the copy");
  handheld.erase("Right after the copy");
  EXPECT_EQ(po, poBefore);
  EXPECT_EQ(handheld, handheldBefore);
  EXPECT_EQ(poBefore.at("Lunch plan").front().box, 2) << "the sent mail, as sent";
  EXPECT_EQ(poBefore.count("Old newsletter"), 0u);
  EXPECT_EQ(poBefore.count("Shopping list"), 0u);
  // Bob's mailbox went back with the post office's file: the mail Jane sent
  // since is gone from it, and no docking sent it again.
  EXPECT_EQ(BobHolds("Lunch plan"), 0u) << "nothing went out twice";
  ExpectEachPersonOnceWithTheNewerValues();
  ExpectADockingAfterChangesNothing();
}

INSTANTIATE_TEST_SUITE_P(
    DeskPutBack, DeskPutBackTest,
    ::testing::Values(DeskCase{"PostOfficeOneDockingOld", 1, World::DeskParts::PostOffice},
                      // With "pdaclient wins": the older values of the copy put back win nothing.
                      DeskCase{"PostOfficeTwoDockingsOldPdaclientWins", 2, World::DeskParts::PostOffice, 4},
                      DeskCase{"PostOfficeWithTheDesktopsFolder", 1, World::DeskParts::PostOfficeAndFolder}),
    CaseName);

// Only the desktop's ZVContacts.lst put back from a copy two dockings old;
// then a contact renamed and one's phone changed on the handheld, one's
// phone at the desk, two contacts deleted on the handheld. The store is the
// one the last docking left: each person once, the deleted ones stay
// deleted, and no line says the store was put back.
TEST_F(DeskPutBackBase, TheDesktopsContactsRecordPutBackAloneTakesNoStoreForPutBack) {
  Dock();
  std::string error;
  const std::string copy = m_world->KeepDeskCopy(error);
  ASSERT_FALSE(copy.empty()) << error;
  Type("Tia", "Tee", "555-0301");
  Dock();
  AddEntry("Dan", "Desk", "555-0401");
  Dock();
  ASSERT_TRUE(m_world->RestoreDesk(copy, World::DeskParts::ContactsRecord, error)) << error;
  ASSERT_TRUE(m_world->RenameContact("Able", "Annie", error)) << error;
  m_people["Able"] = "Annie|" + m_people["Able"].substr(m_people["Able"].find('|') + 1);
  PhoneOnTheHandheld("Bell", "555-0702");
  PhoneAtTheDesk("Cole", "555-0801");
  for (const char* last : {"Eck", "Fay"}) {
    ASSERT_TRUE(m_world->DeleteContact(last, error)) << error;
  }
  const DockingResult result = Dock();
  EXPECT_EQ(CountLines(result.contactsLog, kStorePutBack), 0u) << Lines(result.contactsLog);
  EXPECT_EQ(CountLines(result.contactsLog, "(ZVContacts.lst) is older than the last docking"), 1u)
      << Lines(result.contactsLog);
  // The deleted contacts' entries stay, and do not come back to the handheld.
  const ObservedAddressBook book = m_world->ReadAddressBook();
  for (const char* last : {"Eck", "Fay"}) {
    EXPECT_EQ(std::count_if(book.contacts.begin(), book.contacts.end(), [&](const ObservedContact& c) { return c.last == last; }), 0)
        << last;
    EXPECT_EQ(std::count_if(book.entries.begin(), book.entries.end(), [&](const ObservedEntry& e) { return e.last == last; }), 1)
        << last;
  }
  m_people.erase("Eck");
  m_people.erase("Fay");
  std::map<std::string, std::string> contacts, entries;
  for (const ObservedContact& c : book.contacts) contacts[c.last] += (contacts[c.last].empty() ? "" : ";") + c.first + "|" + c.phone;
  for (const ObservedEntry& e : book.entries) {
    if (e.last != "Eck" && e.last != "Fay") entries[e.last] += (entries[e.last].empty() ? "" : ";") + e.first + "|" + e.phone;
  }
  EXPECT_EQ(contacts, m_people);
  EXPECT_EQ(entries, m_people);
}

// Jane's address book alone ("Sync Type GW" none): the handheld has no
// mailbox folder, and keeps its copy of the desktop's record of the last
// docking beside its contacts store. The whole desktop put back a docking
// old (the post office's file and the desktop's folder with ZVContacts.lst
// and ZVDesk.lst), the handheld untouched: the handheld's copy says the
// desk went back, so the store is the one the last docking left (not "put
// back from a copy"), its links prove their pairs, pdaclient's older values
// give way to the handheld's, and nothing is deleted for what pdaclient
// lacks. Before, nothing on the handheld said so: the store was called put
// back, every link proved nothing, and the people whose phone changed
// since were kept apart, each twice on both sides.
class DeskPutBackContactsOnly : public DeskPutBackBase {
 protected:
  WorldOptions Options() const override {
    WorldOptions options = DeskPutBackBase::Options();
    options.mail = false;
    return options;
  }
};

TEST_F(DeskPutBackContactsOnly, TheWholeDesktopPutBackIsKnownWithoutAMailboxFolder) {
  std::string error;
  ASSERT_TRUE(m_world->SetContactsConflictType(2, error)) << error;
  Dock();
  const std::string copy = m_world->KeepDeskCopy(error);
  ASSERT_FALSE(copy.empty()) << error;
  Type("Tia", "Tee", "555-0301");
  AddEntry("Dan", "Desk", "555-0401");
  PhoneOnTheHandheld("Able", "555-0701");
  PhoneOnTheHandheld("Bell", "555-0702");
  PhoneAtTheDesk("Cole", "555-0801");
  PhoneAtTheDesk("Dunn", "555-0802");
  Dock();
  ASSERT_TRUE(m_world->RestoreDesk(copy, World::DeskParts::PostOfficeAndFolder, error)) << error;
  const DockingResult back = Dock();
  EXPECT_FALSE(m_world->HasMailbox()) << "a handheld without the client's mailbox";
  EXPECT_EQ(CountLines(back.contactsLog, kStorePutBack), 0u) << Lines(back.contactsLog);
  EXPECT_EQ(CountLines(back.contactsLog, kWentBack), 1u) << Lines(back.contactsLog);
  EXPECT_EQ(CountLines(back.contactsLog, kRecordWentBack), 1u) << Lines(back.contactsLog);
  ExpectEachPersonOnceWithTheNewerValues();
  const DockingResult again = Dock();
  EXPECT_EQ(CountLines(again.contactsLog, kWentBack), 0u) << Lines(again.contactsLog);
  EXPECT_EQ(CountLines(again.contactsLog, kStorePutBack), 0u) << Lines(again.contactsLog);
  ExpectEachPersonOnceWithTheNewerValues();
}

// The anchor's places take a new anchor one after the other: pdaclient's
// note, the desktop's record, the handheld's copy. A docking killed between
// two of them leaves pdaclient the newer or all but the handheld at it:
// the next docking concludes nothing went back, and carries everything once.
TEST_F(DeskPutBackBase, ADockingKilledBetweenTheAnchorsPlacesConcludesNothingWentBack) {
  Dock();
  for (const char* point : kDeskAnchorPoints) {
    FromBob(std::string("Killed at ") + point);
    DockingFaults faults;
    faults.killAtPoint = point;
    const DockingResult killed = m_world->Dock(faults);
    ASSERT_TRUE(killed.killed) << point << ": " << killed.Summary();
    const DockingResult next = Dock();
    EXPECT_EQ(CountLines(next.log, kWentBack), 0u) << point << "\n" << Lines(next.log);
    EXPECT_EQ(CountLines(next.log, kRecordWentBack), 0u) << point << "\n" << Lines(next.log);
    EXPECT_EQ(PostOfficeItems()[std::string("Killed at ") + point].size(), 1u) << point;
    EXPECT_EQ(HandheldItems()[std::string("Killed at ") + point].size(), 1u) << point;
  }
  ExpectEachPersonOnceWithTheNewerValues();
}

// The docking after the copy was put back, killed once it has made an item
// again in pdaclient (its first batch stored): pdaclient still holds the
// older anchor, so the next docking finds it gone back too, takes the item
// made by its key and makes the rest: every item once.
TEST_F(DeskPutBackBase, ADockingCutOffWhileItMakesAgainWhatPdaclientLacksIsFinishedOnce) {
  Dock();
  std::string error;
  const std::string copy = m_world->KeepDeskCopy(error);
  ASSERT_FALSE(copy.empty()) << error;
  FromBob("Fresh news");
  FromBob("More news");
  MailFromTheHandheld("Lunch plan");
  Type("Tia", "Tee", "555-0301");
  Dock();
  const auto poBefore = PostOfficeItems();
  const auto handheldBefore = HandheldItems();
  ASSERT_TRUE(m_world->RestoreDesk(copy, World::DeskParts::PostOffice, error)) << error;
  DockingFaults faults;
  faults.killAtPoint = "after-batch-commit";
  ASSERT_TRUE(m_world->Dock(faults).killed);
  const DockingResult next = Dock();
  EXPECT_EQ(CountLines(next.log, kWentBack), 1u) << Lines(next.log);
  EXPECT_EQ(CountLines(next.log, "Made again in pdaclient by an earlier synchronization"), 1u) << Lines(next.log);
  EXPECT_EQ(PostOfficeItems(), poBefore);
  EXPECT_EQ(HandheldItems(), handheldBefore);
  ExpectEachPersonOnceWithTheNewerValues();
  ExpectADockingAfterChangesNothing();
}

// A docking cut off after it made and sent what the handheld wrote (the
// handheld still holds the records under their local ids; the desktop's
// journal says "made" and "sent"), then pdaclient put back from a copy
// older than that docking, which lacks the items: their absence is no
// deletion in pdaclient. The note and the sent mail are made again as the
// handheld holds them (the mail as sent, in Sent Items, never sent again),
// and the line of pdaclient gone back counts them; a mail whose sending a
// killed docking began, and nothing shows finished, stays held back as a
// draft and the docking says so, as ever; a mail the handheld deleted,
// whose deletion that docking carried, goes into the trash again. Before,
// both records left the handheld ("the item an earlier synchronization
// made for it was deleted in pdaclient since"): the note and the mail were
// on neither machine; and the deletion was taken for done, the copy's live
// mail for the person's undo: the mail was back on both machines.
TEST_F(DeskPutBackBase, WhatACutOffDockingMadeThatACopyPutBackLacksIsMadeAgainNotDeleted) {
  Dock();
  std::string error;
  const std::string copy = m_world->KeepDeskCopy(error);
  ASSERT_FALSE(copy.empty()) << error;
  FromBob("Fresh news");
  Dock();  // the desk anchor moves on: pdaclient's copy is a docking old
  MailFromTheHandheld("Lunch plan");
  NoteOnTheHandheld("Errands");
  OnTheHandheld("Old newsletter", ID_ITEM_DELETE);
  DockingFaults cable;
  cable.undockAfterWrites = 1;  // at the copy-back: everything made and sent
  ASSERT_FALSE(m_world->Dock(cable).reportedSuccess);
  ASSERT_EQ(BobHolds("Lunch plan"), 1u);
  MailFromTheHandheld("Late reply");
  DockingFaults kill;
  kill.killAtPoint = "after-sending-line";
  ASSERT_TRUE(m_world->Dock(kill).killed);
  auto handheldBefore = HandheldItems();
  ASSERT_EQ(handheldBefore.count("Lunch plan"), 1u);
  ASSERT_EQ(handheldBefore.count("Errands"), 1u);
  const auto poBefore = PostOfficeItems();
  ASSERT_EQ(poBefore.count("Lunch plan"), 1u);
  ASSERT_EQ(poBefore.count("Errands"), 1u);
  ASSERT_EQ(poBefore.count("Old newsletter"), 0u) << "the deletion carried";

  ASSERT_TRUE(m_world->RestoreDesk(copy, World::DeskParts::PostOffice, error)) << error;
  ASSERT_EQ(PostOfficeItems().count("Lunch plan"), 0u) << "the copy lacks what came since";
  const DockingResult back = m_world->Dock(DockingFaults{});
  EXPECT_EQ(CountLines(back.log, kWentBack), 1u) << Lines(back.log);
  EXPECT_EQ(CountLines(back.log, "pdaclient's mailbox went back: 3 items the handheld holds made again"), 1u)
      << "Fresh news, Lunch plan and Errands\n" << Lines(back.log);
  EXPECT_GE(CountLines(back.log, "Not sent again: \"Late reply\""), 1u) << "held back, and said so\n" << Lines(back.log);
  EXPECT_EQ(CountLines(back.log, "Removed from the handheld"), 0u) << Lines(back.log);
  // (That docking failed for the mail held back: the next one judges
  // pdaclient again, and makes nothing twice.)
  const DockingResult next = Dock();
  EXPECT_EQ(CountLines(next.log, "Made again in pdaclient"), 0u) << Lines(next.log);
  auto po = PostOfficeItems();
  auto handheld = HandheldItems();
  ASSERT_EQ(po["Lunch plan"].size(), 1u);
  EXPECT_EQ(po["Lunch plan"].front().box, 2) << "made again as sent";
  EXPECT_EQ(po["Lunch plan"].front().folder, "Sent Items");
  EXPECT_EQ(po["Errands"].size(), 1u);
  EXPECT_EQ(po["Fresh news"].size(), 1u);
  ASSERT_EQ(po["Late reply"].size(), 1u);
  EXPECT_EQ(po["Late reply"].front().box, 4) << "kept as a draft";
  EXPECT_EQ(handheld["Lunch plan"].size(), 1u);
  EXPECT_EQ(handheld["Errands"].size(), 1u);
  EXPECT_EQ(handheld["Fresh news"].size(), 1u);
  EXPECT_EQ(handheld["Late reply"].size(), 1u);
  // The deletion the cut-off docking carried, undone by the copy, is
  // carried again: the journal's line of it names a pdaclient that is gone.
  EXPECT_EQ(po.count("Old newsletter"), 0u);
  EXPECT_EQ(handheld.count("Old newsletter"), 0u);
  // Bob's mailbox went back with the post office's file: neither mail went
  // out again.
  EXPECT_EQ(BobHolds("Lunch plan"), 0u);
  EXPECT_EQ(BobHolds("Late reply"), 0u);
  ExpectADockingAfterChangesNothing();
}

// Two deletions made on the handheld, each carried by a docking whose cable
// is pulled at its copy-back; Jane empties her trash at the desk between
// them, so the next whole docking finds the first item gone from pdaclient
// and the second in its trash, and ends both (with the handheld's trash
// emptied after the second deletion, or not: each way the docking ends them
// by another path). Then a note rewritten on the handheld, and pdaclient put
// back from a copy taken before the deletions, the rewrite not carried yet.
// The copy holds both items live and the note as it was: the deletions are
// carried again (only the record of the docking that ended them says the
// handheld made them), and the rewrite goes into the copy's note (the record
// carries the time of its rewrite, not of its item).
class DeskPutBackEndedDeletions : public DeskPutBackBase, public ::testing::WithParamInterface<bool> {};

TEST_P(DeskPutBackEndedDeletions, DeletionsEndedAfterCutOffDockingsAndARewriteNotCarriedYetOutliveTheCopy) {
  const bool handheldTrashEmptied = GetParam();
  Dock();
  std::string error;
  const std::string copy = m_world->KeepDeskCopy(error);
  ASSERT_FALSE(copy.empty()) << error;
  DockingFaults cable;
  cable.undockAfterWrites = 1;  // at the copy-back: the deletion carried
  OnTheHandheld("Budget talk", ID_ITEM_DELETE);
  ASSERT_FALSE(m_world->Dock(cable).reportedSuccess);
  std::string budgetTalk;
  for (const PoItem& item : m_world->ReadPostOffice().jane) {
    if (item.subject == "Budget talk") budgetTalk = item.itemId;
  }
  ASSERT_FALSE(budgetTalk.empty());
  int emptied = 0;
  ASSERT_TRUE(m_world->PurgeItem(budgetTalk, true, emptied, error)) << error;
  OnTheHandheld("Old newsletter", ID_ITEM_DELETE);
  if (handheldTrashEmptied) {
    ASSERT_TRUE(m_world->WithClient([&](CClientApp& app, std::string& err) { return m_world->EmptyTrash(app, err); },
                                    error))
        << error;
  }
  ASSERT_FALSE(m_world->Dock(cable).reportedSuccess);
  const DockingResult ended = Dock();
  EXPECT_EQ(CountLines(ended.log, handheldTrashEmptied
                                      ? "Gone from pdaclient too: the record deleted on the handheld goes"
                                      : "Deleted in pdaclient: the change made on the handheld goes with the item"),
            1u)
      << Lines(ended.log);
  EXPECT_EQ(CountLines(ended.log, "Deleted in pdaclient already: the deletion made on the handheld is done"), 1u)
      << Lines(ended.log);
  RewriteOnTheHandheld("Shopping list", "Shopping list, rewritten");

  ASSERT_TRUE(m_world->RestoreDesk(copy, World::DeskParts::PostOffice, error)) << error;
  ASSERT_EQ(PostOfficeItems().count("Budget talk"), 1u) << "the copy holds it live";
  ASSERT_EQ(PostOfficeItems().count("Old newsletter"), 1u) << "the copy holds it live";
  const DockingResult back = Dock();
  EXPECT_EQ(CountLines(back.log, kWentBack), 1u) << Lines(back.log);
  EXPECT_EQ(CountLines(back.log, "2 deletions of the handheld carried again"), 1u) << Lines(back.log);
  EXPECT_EQ(CountLines(back.log, "Made again in pdaclient"), 0u) << Lines(back.log);
  auto po = PostOfficeItems();
  auto handheld = HandheldItems();
  for (const char* subject : {"Budget talk", "Old newsletter", "Shopping list"}) {
    EXPECT_EQ(po.count(subject), 0u) << subject;
    EXPECT_EQ(handheld.count(subject), 0u) << subject;
  }
  EXPECT_EQ(po["Shopping list, rewritten"].size(), 1u);
  EXPECT_EQ(handheld["Shopping list, rewritten"].size(), 1u);
  ExpectADockingAfterChangesNothing();
}

INSTANTIATE_TEST_SUITE_P(DeskPutBack, DeskPutBackEndedDeletions, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("HandheldTrashEmptied") : std::string("HandheldTrashKept");
                         });

// pdaclient put back, the docking after it making its items again; a copy
// of pdaclient taken after that put back in turn: the items made again are
// the records' own (their key names the record), and nothing is made twice.
TEST_F(DeskPutBackBase, APostOfficePutBackTwiceMakesNothingAgainTwice) {
  Dock();
  std::string error;
  const std::string first = m_world->KeepDeskCopy(error);
  ASSERT_FALSE(first.empty()) << error;
  FromBob("Fresh news");
  MailFromTheHandheld("Lunch plan");
  Dock();
  ASSERT_TRUE(m_world->RestoreDesk(first, World::DeskParts::PostOffice, error)) << error;
  Dock();
  const std::string second = m_world->KeepDeskCopy(error);
  ASSERT_FALSE(second.empty()) << error;
  FromBob("Later news");
  Dock();
  const auto poBefore = PostOfficeItems();
  const auto handheldBefore = HandheldItems();
  ASSERT_TRUE(m_world->RestoreDesk(second, World::DeskParts::PostOffice, error)) << error;
  const DockingResult back = Dock();
  EXPECT_EQ(CountLines(back.log, kWentBack), 1u) << Lines(back.log);
  EXPECT_EQ(PostOfficeItems(), poBefore);
  EXPECT_EQ(HandheldItems(), handheldBefore);
  ExpectADockingAfterChangesNothing();
}

// A mail carried to the handheld and deleted there, then pdaclient put back
// from a copy that lacks it, and a mail delivered since that takes the id
// the copy hands out again: the record's own item went with the copy, and
// its deletion never reaches the item now under its id. Before, the deletion
// went by the id alone: the new mail went to the trash, on neither machine.
TEST_F(DeskPutBackBase, AHandheldsDeletionNeverReachesAnotherItemUnderTheIdTheCopyHandsOutAgain) {
  Dock();
  std::string error;
  const std::string copy = m_world->KeepDeskCopy(error);
  ASSERT_FALSE(copy.empty()) << error;
  FromBob("Fresh news");
  Dock();
  const auto idOf = [&](const std::string& subject) {
    for (const PoItem& item : m_world->ReadPostOffice().jane) {
      if (item.subject == subject) return item.itemId;
    }
    return std::string();
  };
  const std::string freshId = idOf("Fresh news");
  ASSERT_FALSE(freshId.empty());
  OnTheHandheld("Fresh news", ID_ITEM_DELETE);
  ASSERT_TRUE(m_world->RestoreDesk(copy, World::DeskParts::PostOffice, error)) << error;
  FromBob("Bob again");
  ASSERT_EQ(idOf("Bob again"), freshId) << "the copy hands the id out again";
  const DockingResult back = Dock();
  EXPECT_EQ(CountLines(back.log, kWentBack), 1u) << Lines(back.log);
  EXPECT_EQ(PostOfficeItems()["Bob again"].size(), 1u) << Lines(back.log);
  EXPECT_EQ(HandheldItems()["Bob again"].size(), 1u) << Lines(back.log);
  EXPECT_EQ(PostOfficeItems().count("Fresh news"), 0u);
  EXPECT_EQ(HandheldItems().count("Fresh news"), 0u);
  ExpectEachPersonOnceWithTheNewerValues();
  ExpectADockingAfterChangesNothing();
}

}  // namespace
}  // namespace docking
