// The multi-docking check's model on its own: given the story of an item
// (changed on which handheld, a reset, a new handheld, a full
// resynchronization) and what the two sides show after a docking, it must
// accept what a person expects and name what is wrong. The sides are made
// from the model itself, then a case changes them.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "docking_model.h"

namespace docking {
namespace {

constexpr uint32_t kRead = 0x10;
constexpr uint32_t kAlarmPending = 0x200000;
constexpr uint32_t kKindAppointment = 1;
constexpr double kHour = 1.0 / 24;
constexpr double kNow = 46000.5;  // an OLE date at noon

Entity item(ItemKind kind, Box box, const std::string& subject) {
  Entity e;
  e.kind = kind;
  e.box = box;
  e.subject = subject;
  e.body = "About " + subject;
  e.po = PoState::Live;
  e.itemId = "id-" + subject;
  return e;
}

// A change made on handheld `h`, as the sequence enters it.
void changeOn(Entity& e, int h, const std::function<void(Entity&)>& change) {
  if (!e.pendingHandheld) e.beforeHandheld = e.Showing();
  e.pendingHandheld = true;
  e.pendingOn = h;
  change(e);
}

// A mail written on handheld `h` that no docking carried yet.
Entity newMail(int h, const std::string& subject) {
  Entity e = item(ItemKind::Mail, Box::Sent, subject);
  e.madeOnHandheld = true;
  e.madeOn = h;
  e.po = PoState::None;
  e.itemId.clear();
  e.pendingHandheld = true;
  e.pendingOn = h;
  return e;
}

// A mail written on handheld `h` that a docking sent (the sent item in
// Sent Items).
Entity sentMail(int h, const std::string& subject) {
  Entity e = item(ItemKind::Mail, Box::Sent, subject);
  e.madeOnHandheld = true;
  e.madeOn = h;
  e.folder = FolderSlot::SentItems;
  return e;
}

// A handheld put back from a copy that held the first sent mail of the
// story and not the second (sent after the copy was taken).
void restoredWithTheFirst(Model& m) {
  const int first = m.Add(sentMail(0, "Sent before the copy")).number;
  m.Add(sentMail(0, "Sent after the copy"));
  m.HandheldRestored(0, {first});
}

// Jane's second handheld, set up from a copy of the first that held its
// sent mail.
void copiedWithASentMail(Model& m) {
  const int sent = m.Add(sentMail(0, "Sent from the first")).number;
  m.HandheldCopied(1, {sent});
}

// Both sides as a whole docking of `docked` leaves them by the model: work
// waiting on another handheld shows as it was before it.
void show(const Model& model, int docked, ObservedPostOffice& po, ObservedHandheld& handheld) {
  for (const Entity& e : model.entities) {
    if (e.lost) continue;
    Entity shown = e;
    if (e.PendingElsewhere(docked)) {
      if (e.po == PoState::None) continue;
      if (e.beforeHandheld) shown.Show(*e.beforeHandheld);
    }
    PoItem item;
    item.itemId = shown.itemId.empty() ? "id-" + shown.subject : shown.itemId;
    item.subject = shown.subject;
    item.body = shown.body;
    item.inTrash = shown.po == PoState::Trash;
    item.boxType = shown.box == Box::Sent ? 2 : shown.box == Box::Received ? 1 : shown.box == Box::Draft ? 4 : 3;
    item.opened = shown.read;
    item.accepted = shown.accepted;
    item.completed = shown.completed;
    item.folderName = shown.folder == FolderSlot::SentItems ? "Sent Items" : "Mailbox";
    item.folderId = "id-" + item.folderName;
    item.modified = kNow;
    if (shown.po != PoState::Gone) po.jane.push_back(item);
    if (shown.box == Box::Sent && shown.madeOnHandheld) po.bobLive.push_back(shown.subject);
    if (!shown.OnHandheld(docked) || shown.po == PoState::Trash) continue;
    HandheldRecord r;
    r.itemId = item.itemId;
    r.subject = shown.subject;
    r.body = shown.body;
    r.kind = shown.kind == ItemKind::Appointment ? kKindAppointment : 0;
    r.status = shown.read ? kRead : 0;
    r.folderKey = item.folderId;
    r.boxType = static_cast<uint32_t>(item.boxType);
    r.groupwareMark = GroupwareMarkOf(item.modified);
    if (AlarmTime(shown) > 0) {
      r.status |= kAlarmPending;
      r.alarmHandle = static_cast<uint32_t>(handheld.notifications.size() + 1);
      handheld.notifications.push_back({r.alarmHandle, "ZVKC", AlarmTime(shown), false});
    }
    handheld.records.push_back(r);
  }
}

struct Case {
  const char* name;
  std::function<void(Model&)> story;
  int docked;
  bool whole;
  bool emptied;
  std::function<void(ObservedPostOffice&, ObservedHandheld&)> sides;  // what differs from the model's view
  const char* failure;                                                 // "": none; else in the first failure
  Model::Clocks clocks = {kNow, kNow};
};

HandheldRecord* record(ObservedHandheld& handheld, const std::string& subject) {
  for (HandheldRecord& r : handheld.records) {
    if (r.subject == subject) return &r;
  }
  return nullptr;
}

PoItem* poItem(ObservedPostOffice& po, const std::string& subject) {
  for (PoItem& i : po.jane) {
    if (i.subject == subject) return &i;
  }
  return nullptr;
}

const auto asShown = [](ObservedPostOffice&, ObservedHandheld&) {};

// A mail written on handheld 0 that a cut-off docking sent, deleted in
// pdaclient and purged since.
void sentThenPurged(Model& m) { m.Add(sentMail(0, "Note to Bob")).po = PoState::Gone; }

// A mail written on handheld 0 whose sending a cut-off docking began: its
// item purged, the next docking kept it as a draft on the handheld and in
// pdaclient.
void keptAsADraft(Model& m) {
  Entity& e = m.Add(sentMail(0, "Note to Bob"));
  e.box = Box::Draft;
  e.sendingInDoubt = true;
}

// A mail deleted on handheld 0, the deletion carried by a docking cut off
// before its copy-back, then taken back out of the trash: at the desk
// (pdaclient shows it unread), or in the handheld's own trash.
void takenBackAtTheDesk(Model& m) {
  Entity& e = *m.BySubject("Quarterly figures");
  changeOn(e, 0, [](Entity& x) { x.po = PoState::Trash; });
  m.DockingTried(0);
  PoItem shown;
  shown.subject = e.subject;
  m.TakenBackAtTheDesk(e, shown);
}
void takenBackOnTheHandheld(Model& m) {
  Entity& e = *m.BySubject("Quarterly figures");
  changeOn(e, 0, [](Entity& x) { x.po = PoState::Trash; });
  m.DockingTried(0);
  m.TakenBackOnHandheld(e);
}
// The deletion carried again (or left in pdaclient's trash): the item in
// the trash, and not on the handheld.
void deletedAfterAll(ObservedPostOffice& po, ObservedHandheld& h) {
  poItem(po, "Quarterly figures")->inTrash = true;
  std::erase_if(h.records, [](const HandheldRecord& r) { return r.subject == "Quarterly figures"; });
}

const Case kCases[] = {
    {"a mail taken back out of the trash at the desk after a cut-off docking carried its deletion is in its folder",
     takenBackAtTheDesk, 0, true, false, asShown, ""},
    {"a mail taken back out of the trash at the desk is not deleted again", takenBackAtTheDesk, 0, true, false,
     deletedAfterAll, "is in the trash"},
    {"a mail taken back out of the handheld's trash after a cut-off docking is in its folder on both sides",
     takenBackOnTheHandheld, 0, true, false, asShown, ""},
    {"a mail taken back out of the handheld's trash leaves pdaclient's", takenBackOnTheHandheld, 0, true, false,
     deletedAfterAll, "is in the trash"},
    {"a read waiting on the first handheld is not looked for when the second docks",
     [](Model& m) {
       m.NewHandheld(1);
       for (Entity& e : m.entities) e.staleOn = 0;
       changeOn(*m.BySubject("Quarterly figures"), 0, [](Entity& e) { e.read = true; });
     },
     1, true, false, asShown, ""},
    {"a handheld that has not docked yet shows nothing after a docking that failed",
     [](Model& m) { m.NewHandheld(1); }, 1, false, false,
     [](ObservedPostOffice&, ObservedHandheld& h) { h.records.clear(); }, ""},
    {"a handheld's first whole docking brings it everything",
     [](Model& m) { m.NewHandheld(1); }, 1, true, false,
     [](ObservedPostOffice&, ObservedHandheld& h) { h.records.clear(); }, "is missing"},
    {"a mail written before a reset and never carried shows nowhere",
     [](Model& m) {
       m.Add(newMail(0, "Note to Bob"));
       m.HandheldReset(0);
     },
     0, true, false, asShown, ""},
    {"a mail written before a reset and never carried must not be sent",
     [](Model& m) {
       m.Add(newMail(0, "Note to Bob"));
       m.HandheldReset(0);
     },
     0, true, false,
     [](ObservedPostOffice& po, ObservedHandheld&) {
       po.bobLive.push_back("Note to Bob");
       PoItem sent;
       sent.itemId = "id-sent";
       sent.subject = "Note to Bob";
       sent.boxType = 2;
       po.jane.push_back(sent);
     },
     "reset before any docking"},
    {"a rewrite a reset took leaves the item under its old name",
     [](Model& m) {
       changeOn(*m.BySubject("Shopping list"), 0, [](Entity& e) {
         e.oldSubjects.push_back(e.subject);
         e.subject = "Shopping list, rewritten";
         e.body = "Rewritten";
       });
       m.HandheldReset(0);
     },
     0, true, false, asShown, ""},
    {"a rewrite a reset took does not reach the post office",
     [](Model& m) {
       changeOn(*m.BySubject("Shopping list"), 0, [](Entity& e) {
         e.oldSubjects.push_back(e.subject);
         e.subject = "Shopping list, rewritten";
       });
       m.HandheldReset(0);
     },
     0, true, false,
     [](ObservedPostOffice& po, ObservedHandheld&) { poItem(po, "Shopping list")->subject = "Shopping list, rewritten"; },
     "reset before any docking"},
    {"a read a cut-off docking may have carried before a reset is what the post office shows",
     [](Model& m) {
       changeOn(*m.BySubject("Quarterly figures"), 0, [](Entity& e) { e.read = true; });
       m.DockingTried(0);
       m.HandheldReset(0);
     },
     0, true, false,
     [](ObservedPostOffice& po, ObservedHandheld& h) {
       poItem(po, "Quarterly figures")->opened = false;
       record(h, "Quarterly figures")->status &= ~kRead;
     },
     ""},
    {"a full resynchronization may leave the handheld empty",
     [](Model& m) { changeOn(*m.BySubject("Quarterly figures"), 0, [](Entity& e) { e.read = true; }); }, 0, true,
     true, [](ObservedPostOffice&, ObservedHandheld& h) { h.records.clear(); }, ""},
    {"a full resynchronization carries the handheld's work before it empties it",
     [](Model& m) { changeOn(*m.BySubject("Quarterly figures"), 0, [](Entity& e) { e.read = true; }); }, 0, true,
     true,
     [](ObservedPostOffice& po, ObservedHandheld& h) {
       h.records.clear();
       poItem(po, "Quarterly figures")->opened = false;
     },
     "read no"},
    {"a record under an item's earlier name beside its new one is the item twice",
     [](Model& m) {
       Entity& e = *m.BySubject("Shopping list");
       e.oldSubjects.push_back(e.subject);
       e.subject = "Shopping list, changed";
     },
     0, true, false,
     [](ObservedPostOffice&, ObservedHandheld& h) {
       HandheldRecord old = *record(h, "Shopping list, changed");
       old.subject = "Shopping list";
       old.itemId = "id-old";
       h.records.push_back(old);
     },
     "times under its names"},
    {"a mail written on the handheld is, once sent, the sent item in Sent Items",
     [](Model& m) { m.Add(newMail(0, "Note to Bob")).folder = FolderSlot::SentItems; }, 0, true, false, asShown, ""},
    {"a mail written on the handheld and sent stays in the Mailbox",
     [](Model& m) { m.Add(newMail(0, "Note to Bob")).folder = FolderSlot::SentItems; }, 0, true, false,
     [](ObservedPostOffice&, ObservedHandheld& h) { record(h, "Note to Bob")->folderKey = "id-Mailbox"; },
     "(the sent item is in \"Sent Items\""},
    {"a mail written on the handheld and sent is taken over without its mark",
     [](Model& m) { m.Add(newMail(0, "Note to Bob")).folder = FolderSlot::SentItems; }, 0, true, false,
     [](ObservedPostOffice&, ObservedHandheld& h) { record(h, "Note to Bob")->groupwareMark = 0; }, "its mark 0"},
    {"a mail the engine sent, deleted in pdaclient, is the user's sent mail in the trash",
     [](Model& m) {
       Entity sent = item(ItemKind::Mail, Box::Sent, "Note to Bob");
       sent.madeOnHandheld = true;
       sent.folder = FolderSlot::SentItems;
       sent.po = PoState::Trash;
       m.Add(sent);
     },
     0, true, false,
     [](ObservedPostOffice& po, ObservedHandheld&) {
       // A sent mail keeps the key it was begun with.
       poItem(po, "Note to Bob")->madeKey = "5E1D0C4B/0000000000000001/part/L7";
     },
     ""},
    {"a sent mail purged in pdaclient is on neither side, and at Bob's once", sentThenPurged, 0, true, false, asShown,
     ""},
    {"a sent mail purged in pdaclient leaves the handheld", sentThenPurged, 0, true, false,
     [](ObservedPostOffice&, ObservedHandheld& h) {
       HandheldRecord r;
       r.itemId = "id-Note to Bob";
       r.subject = "Note to Bob";
       r.body = "About Note to Bob";
       h.records.push_back(r);
     },
     "is still there"},
    {"a sent mail purged in pdaclient is not there again", sentThenPurged, 0, true, false,
     [](ObservedPostOffice& po, ObservedHandheld&) {
       PoItem again;
       again.itemId = "id-again";
       again.subject = "Note to Bob";
       again.boxType = 2;
       po.jane.push_back(again);
     },
     "is there, but was purged"},
    {"a mail in doubt is a draft on both sides, at Bob's once or not at all", keptAsADraft, 0, true, false, asShown, ""},
    {"a mail in doubt is never at Bob's twice", keptAsADraft, 0, true, false,
     [](ObservedPostOffice& po, ObservedHandheld&) {
       po.bobLive.push_back("Note to Bob");
       po.bobLive.push_back("Note to Bob");
     },
     "Bob's mailbox: 2"},
    {"a mail in doubt is not sent by the docking that keeps it", keptAsADraft, 0, true, false,
     [](ObservedPostOffice& po, ObservedHandheld&) { poItem(po, "Note to Bob")->boxType = 2; }, "(not a draft)"},
    {"a handheld put back from a copy holds the sent mails the copy held", restoredWithTheFirst, 0, true, false, asShown,
     ""},
    {"a handheld put back from a copy does not get a sent mail the copy never held",
     restoredWithTheFirst, 0, true, false,
     [](ObservedPostOffice&, ObservedHandheld& h) {
       HandheldRecord r = *record(h, "Sent before the copy");
       r.subject = "Sent after the copy";
       r.itemId = "id-Sent after the copy";
       h.records.push_back(r);
     },
     "is still there"},
    {"a second handheld set up from a copy of the first holds the first one's sent mail", copiedWithASentMail, 1, true,
     false, asShown, ""},
    {"a second handheld set up from a copy of the first keeps the first one's sent mail",
     copiedWithASentMail, 1, true, false,
     [](ObservedPostOffice&, ObservedHandheld& h) {
       std::erase_if(h.records, [](const HandheldRecord& r) { return r.subject == "Sent from the first"; });
     },
     "is missing"},
    {"a full resynchronization of a second handheld set up from a copy takes the first one's sent mail too",
     [](Model& m) {
       copiedWithASentMail(m);
       // The mailbox emptied and filled again: the filled one holds no
       // sent item (the synchronization brings none to a handheld).
       m.HandheldEmptied(1, ObservedHandheld{}, true);
     },
     1, true, false,
     [](ObservedPostOffice&, ObservedHandheld& h) {
       std::erase_if(h.records, [](const HandheldRecord& r) { return r.subject == "Sent from the first"; });
     },
     ""},
    {"an alarm due between the desktop's and the handheld's clock is not called",
     [](Model&) {}, 0, true, false,
     [](ObservedPostOffice&, ObservedHandheld& h) { record(h, "Design review")->status &= ~kAlarmPending; }, "",
     {kNow + 2 * kHour - 1 * kHour, kNow + 2 * kHour + 1 * kHour}},
    {"an alarm due after both clocks must be pending",
     [](Model&) {}, 0, true, false,
     [](ObservedPostOffice&, ObservedHandheld& h) { record(h, "Design review")->status &= ~kAlarmPending; },
     "is not pending", {kNow - 1 * kHour, kNow}},
};

TEST(DockingModel, SaysWhatEachSideMustShow) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Model model;
    model.Add(item(ItemKind::Mail, Box::Received, "Quarterly figures"));
    Entity note = item(ItemKind::Note, Box::Posted, "Shopping list");
    note.read = true;
    model.Add(note);
    // An invitation at two in the afternoon, its alarm an hour before.
    Entity invitation = item(ItemKind::Appointment, Box::Received, "Design review");
    invitation.start = kNow + 3 * kHour;
    invitation.end = invitation.start + kHour;
    invitation.alarmLead = 60;
    model.Add(invitation);
    c.story(model);

    Model expected = model;
    if (c.whole) {
      // What the sides show: the model once the docking carried its work.
      Model carried = model;
      for (Entity& e : carried.entities) e.damaged = false;  // shown as the model last had it
      carried.DockingCarriedAll({}, {}, c.docked);
      ObservedPostOffice po;
      ObservedHandheld handheld;
      show(carried, c.docked, po, handheld);
      c.sides(po, handheld);
      expected.DockingCarriedAll(po, handheld, c.docked);
      Kinds kinds;
      kinds.alarmCheck = true;
      const std::vector<Failure> failures = expected.Check(po, handheld, true, kinds, c.clocks, c.docked, c.emptied);
      if (*c.failure == 0) {
        for (const Failure& f : failures) ADD_FAILURE() << f.text;
      } else {
        ASSERT_FALSE(failures.empty());
        EXPECT_NE(failures.front().text.find(c.failure), std::string::npos) << failures.front().text;
      }
    } else {
      ObservedPostOffice po;
      ObservedHandheld handheld;
      show(model, c.docked, po, handheld);
      c.sides(po, handheld);
      const std::vector<Failure> failures = expected.Check(po, handheld, false, Kinds(), c.clocks, c.docked, c.emptied);
      for (const Failure& f : failures) ADD_FAILURE() << f.text;
    }
  }
}

// Work left on the first handheld stays pending through the second's
// docking and is carried by the first's own.
TEST(DockingModel, WorkWaitsForItsOwnHandheld) {
  Model model;
  model.Add(item(ItemKind::Mail, Box::Received, "Quarterly figures"));
  model.NewHandheld(1);
  Entity& e = model.entities.front();
  changeOn(e, 0, [](Entity& x) { x.read = true; });
  model.DockingCarriedAll({}, {}, 1);
  EXPECT_TRUE(e.pendingHandheld);
  EXPECT_TRUE(e.StaleOn(1)) << "the second handheld shows the item, not the read";
  EXPECT_TRUE(model.AnythingPending(0));
  model.DockingCarriedAll({}, {}, 0);
  EXPECT_FALSE(e.pendingHandheld);
  EXPECT_TRUE(e.StaleOn(1)) << "the second handheld has not seen the read yet";
  EXPECT_FALSE(model.AnythingPending(0));
  EXPECT_TRUE(model.AnythingPending(1));
}

// scripts/docking-check.sh's usage names every kind of step and every
// switch the check knows (--kinds takes them by those names).
TEST(DockingModel, TheScriptsUsageNamesEveryKind) {
  std::ifstream script(KV_DOCKING_SCRIPT);
  ASSERT_TRUE(script.good()) << KV_DOCKING_SCRIPT;
  // The usage: the comment at the top, as --help prints it.
  std::set<std::string> words;
  std::string line;
  std::getline(script, line);
  while (std::getline(script, line) && line.rfind('#', 0) == 0) {
    for (char& c : line) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = ' ';
    }
    std::istringstream in(line);
    for (std::string word; in >> word;) words.insert(word);
  }
  std::istringstream names(Kinds::All().ToString());
  for (std::string name; std::getline(names, name, ',');) {
    EXPECT_TRUE(words.count(name)) << "the usage of scripts/docking-check.sh does not name \"" << name << "\"";
  }
}

// ---- Jane's address book ----------------------------------------------------------

Person person(const std::string& first, const std::string& last, const std::string& phone) {
  Person p;
  p.first = first;
  p.last = last;
  p.phone = phone;
  return p;
}

// The book and the contacts of `docked`, store `store`, as a whole docking
// leaves them by the model: each person in pdaclient once, a contact for
// each (ids from 1 in the model's order), linked for this store, the links
// of the other stores as the model keeps them.
ObservedAddressBook showBook(const Model& model, const std::string& store) {
  ObservedAddressBook book;
  book.store = store;
  for (const Person& p : model.people) {
    if (p.wiped || !p.inPostOffice) continue;
    const uint32_t oid = static_cast<uint32_t>(book.contacts.size() + 1);
    std::string links;
    for (const auto& [other, linked] : model.links) {
      const auto found = linked.find(p.last);
      if (other != store && found != linked.end()) links += other + "/" + std::to_string(found->second) + ";";
    }
    book.entries.push_back({p.first, p.last, p.phone, links + store + "/" + std::to_string(oid)});
    book.contacts.push_back({oid, p.first, p.last, p.phone, kContactsCategoryName});
  }
  return book;
}

TEST(DockingModel, SaysWhichEntryEachContactIsLinkedTo) {
  const std::string before = "5E1D0C4B-3A29-4817-9605-F4E3D2C1B0A9/0000000000000011";
  const std::string after = "5E1D0C4B-3A29-4817-9605-F4E3D2C1B0A9/0000000000000022";
  const std::string second = "0A1B2C3D-4E5F-1A2B-8C9D-0E1F2A3B4C5D/0000000000000033";
  struct BookCase {
    const char* name;
    bool whole;
    std::function<void(ObservedAddressBook&)> sides;
    const char* failure;  // "": none; else in the first failure
  } const cases[] = {
      {"the reset handheld gets the whole book and its new contact", true, [](ObservedAddressBook&) {}, ""},
      {"its new contact 1 took over Bob's entry", true,
       [](ObservedAddressBook& b) {
         b.entries.front().first = "Nina";
         b.entries.front().last = "Reset-4";
         b.entries.front().phone = "555-0104";
       },
       "is linked to handheld 1's contact 1, \"Bob Smith-1\""},
      {"a contact of no one", false,
       [](ObservedAddressBook& b) { b.contacts.push_back({9, "Zed", "Stray-9", "555-0109", "Work"}); }, "of no one"},
      {"a desktop edit lands on another person's contact", true,
       [](ObservedAddressBook& b) { b.contacts[1].phone = "555-0199"; }, "another person's values"},
      {"the store before the reset lost its link", true,
       [&](ObservedAddressBook& b) { b.entries.front().links = after + "/1"; }, "lost the link of store"},
      {"an entry linked to another person's contact", false,
       [&](ObservedAddressBook& b) { b.entries.front().links = before + "/1;" + after + "/2"; }, "is linked to"},
      {"the whole book is not back", true, [](ObservedAddressBook& b) { b.contacts.pop_back(); }, "times"},
      {"a cut-off docking may leave the new contact behind", false, [](ObservedAddressBook& b) {
         b.entries.pop_back();
         b.contacts.pop_back();
       }, ""},
  };
  for (const BookCase& c : cases) {
    SCOPED_TRACE(c.name);
    Model model;
    model.contacts = true;
    model.people.push_back(person("Bob", "Smith-1", "555-0101"));
    model.people.push_back(person("Dave", "Kim-2", "555-0102"));
    model.links[before] = {{"Smith-1", 1}, {"Kim-2", 2}};
    model.links[second] = {{"Smith-1", 7}};
    // Reset: the contacts go; Nina is typed in afterwards (id 1 again).
    model.HandheldReset(0);
    Person nina = person("Nina", "Reset-4", "555-0104");
    nina.madeOnHandheld = true;
    nina.inPostOffice = false;
    nina.pendingHandheld = true;
    model.people.push_back(nina);
    // A contact made on the second handheld and not carried shows nowhere.
    Person waiting = person("Wes", "Waiting-5", "555-0105");
    waiting.madeOnHandheld = true;
    waiting.inPostOffice = false;
    waiting.pendingHandheld = true;
    waiting.pendingOn = 1;
    model.people.push_back(waiting);

    Model carried = model;
    if (c.whole) carried.ContactsCarried(0, {});
    ObservedAddressBook book = showBook(carried, after);
    c.sides(book);
    Model expected = model;
    if (c.whole) expected.ContactsCarried(0, book);
    const std::vector<Failure> failures = expected.CheckAddressBook(book, c.whole, 0);
    if (*c.failure == 0) {
      for (const Failure& f : failures) ADD_FAILURE() << f.text;
    } else {
      ASSERT_FALSE(failures.empty());
      EXPECT_NE(failures.front().text.find(c.failure), std::string::npos) << failures.front().text;
    }
  }
}

}  // namespace
}  // namespace docking
