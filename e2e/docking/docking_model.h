#pragma once
// The model of the multi-docking check: what the post office and the
// handheld should each hold after a synchronization, kept apart from the
// engine's code (it knows only what a person and the two stores show), and
// the steps of a seeded random sequence.
//
// An item of the model ("entity") is one thing the user has: a mail, an
// invitation, a task, a note or an appointment, wherever it came from. Its
// subject is unique over the whole run (every new item and every rewrite
// makes a new one), so each side is matched against the model by subject:
// a subject found twice on a side is a duplicate, one the model does not
// know is a stray, one missing is a loss.
//
// The model keeps the state both sides must show after the next whole
// docking (one that reported success): a change made on one side is entered
// at once and marked pending until a docking carries it.
//
// Jane may have two handhelds (numbered 0 and 1) docked in turn to the same
// desktop and mailbox. The post office holds the one state of each item;
// each handheld shows it once a whole docking of its own has brought it
// ("stale" until then), and a change made on one handheld reaches the other
// only through the post office.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace docking {

enum class ItemKind { Mail, Appointment, Task, Note };
// Draft: a mail written on a handheld that a docking kept as a draft (on
// that handheld and in Work In Progress), since an earlier, cut-off docking
// may have sent it and the post office no longer shows whether it did.
enum class Box { Received, Sent, Posted, Draft };
// Gone: deleted in pdaclient and the trash emptied.
enum class PoState { None, Live, Trash, Gone };

// The post office's folders the model moves items between, by slot; their
// names change when the post office renames them.
// Desk: a folder of Jane's that the folder list never chooses ("Kept at the
// desk", made when she first files a mail there during a docking).
enum class FolderSlot { Mailbox, Calendar, SentItems, Projects, Archive, Desk };

// The handhelds as bits of a set: handheld 0 is Jane's first, 1 her second.
constexpr int kHandhelds = 2;
constexpr unsigned HandheldBit(int handheld) { return 1u << handheld; }

// What an item showed before a handheld change: what it shows again when a
// reset of that handheld takes the change with it.
struct Shown {
  std::string subject;
  std::vector<std::string> oldSubjects;
  std::string body;
  PoState po = PoState::None;
  bool read = false;
  bool accepted = false;
  bool completed = false;
};

struct Entity {
  int number = 0;
  ItemKind kind = ItemKind::Mail;
  Box box = Box::Received;
  bool madeOnHandheld = false;
  int madeOn = 0;  // the handheld that made it
  std::string subject;
  std::vector<std::string> oldSubjects;  // what it was called before, newest last
  std::string body;
  FolderSlot folder = FolderSlot::Mailbox;
  PoState po = PoState::None;
  bool read = false;
  bool accepted = false;
  bool completed = false;
  // Appointments: start and end; tasks and notes: start (OLE dates).
  double start = 0;
  double end = 0;
  // Minutes before the start (0: none); the alarm time is start - lead.
  int alarmLead = 0;
  // A handheld change that no whole docking has carried yet, made on
  // handheld `pendingOn`; what the item showed before it.
  bool pendingHandheld = false;
  int pendingOn = 0;
  std::optional<Shown> beforeHandheld;
  // A docking of that handheld that did not report success ran since the
  // change: it may have carried the change part-way.
  bool carryTried = false;
  // The handhelds (bits) that do not show its current state yet: a change
  // made in the post office or on another handheld, or a handheld that has
  // not had a whole docking since it was made, reset or emptied.
  unsigned staleOn = 0;
  // Its handheld record was damaged: its handheld-side work may be lost
  // until a whole docking shows what survived.
  bool damaged = false;
  // It was made on the handheld and lost with a damaged record before it
  // reached the post office: no side has to hold it.
  bool lost = false;
  // It was made on a handheld that was reset before any docking could carry
  // it: the reset took it, and no side may show it.
  bool wiped = false;
  // The handhelds (bits) where its record is gone for good: a sent item (or
  // a draft kept for one in doubt) whose record a damage, a reset or a
  // rebuilt mailbox took (the synchronization brings neither to a handheld).
  unsigned goneFrom = 0;
  // The handhelds (bits) other than its maker that hold its sent record: a
  // handheld set up from a copy of the maker's mailbox.
  unsigned copiedTo = 0;
  // Changed while a docking ran: that docking may or may not carry it.
  bool duringRun = false;
  // Jane filed it into a folder the folder list does not choose: no handheld
  // holds it (without a list every folder is the handheld's, and it is not
  // set aside).
  bool setAside = false;
  // A mail written on a handheld whose item, as a cut-off docking made it
  // (or sent it), was in pdaclient's trash when Jane emptied it (deleted at
  // that purge or before, by her or by the engine): whether it went out may
  // be known to the next docking or not. Bob holds it once at most;
  // the next docking sends it (when it never went out), takes its record
  // off the handheld (when it went out), or keeps it as a draft and says
  // so.
  bool sendingInDoubt = false;
  // Jane emptied her trash while a deletion made on the handheld waited and
  // a cut-off docking may have carried it: the item may be gone.
  bool trashEmptied = false;
  // A mail written on a handheld and deleted there before any docking sent
  // it (a cut-off docking made only its draft): it never goes out, and its
  // draft is in pdaclient's trash, where its key may name it a part the
  // engine removed.
  bool deletedUnsent = false;
  // Bob's mailbox went back with the post office's file put back from a
  // copy (`desk-restore`): a mail written on a handheld that went out after
  // the copy is in it no more and never goes out again (`bobLost`); one a
  // cut-off docking may have sent since the copy is in it once at most
  // (`bobMaybe`: the next docking sends it, makes it again as sent, or
  // keeps it as a draft and says so).
  bool bobLost = false;
  bool bobMaybe = false;
  // The post office's id, once known.
  std::string itemId;

  // Whether the handheld holds it after a whole docking of its own: the
  // mails a handheld wrote (sent, or kept as drafts) only on that one: the
  // search brings neither sent items nor drafts to a handheld.
  bool OnHandheld(int handheld) const {
    // A mail sent at the desk: the search takes no outgoing items (the
    // console's "Items Outgoing GW" is off unless a person ticks it).
    if (box == Box::Sent && !madeOnHandheld) return false;
    return !lost && !setAside && (goneFrom & HandheldBit(handheld)) == 0 && (po == PoState::Live || po == PoState::None) &&
           !(IsMailOfAHandheld() && madeOn != handheld && (copiedTo & HandheldBit(handheld)) == 0);
  }
  // A mail written on a handheld and sent: on the handheld that wrote it
  // (and copies of it) only.
  bool IsSentMailOfAHandheld() const { return box == Box::Sent && madeOnHandheld; }
  // A mail written on a handheld: sent, or kept as a draft.
  bool IsMailOfAHandheld() const { return madeOnHandheld && (box == Box::Sent || box == Box::Draft); }
  bool StaleOn(int handheld) const { return (staleOn & HandheldBit(handheld)) != 0; }
  // Its pending change waits on another handheld than this one.
  bool PendingElsewhere(int handheld) const { return pendingHandheld && pendingOn != handheld; }
  bool Known(const std::string& name) const;
  Shown Showing() const;
  void Show(const Shown& shown);
};

// Every kind of step and fault, each switched on by its name.
enum class StepKind {
  // On the handheld, through the client.
  Read, Accept, Decline, Complete, Edit, Delete, Mail, Note, Alarm,
  // In the post office.
  PoNew, PoChange, PoDelete, PoMove, PoRename,
  // Dockings: plain, again without changes, and with a fault.
  Dock, DockAgain, PoBusy, PoFail, Kill, Undock, FailMove, WorkDuringRun, PoDuringRun,
  // A docking while Jane works in pdaclient at the desk: she changes,
  // receives, sends or deletes a mail at a named moment of the run (the
  // engine's hold points: the handheld's files read in, the changes about to
  // be carried, the search listed, the set about to go back). Not a fault:
  // the docking must report success.
  DeskDuringRun,
  // Damage to the handheld's store between dockings.
  Damage,
  // What the world does between dockings: a machine's time zone moves (west
  // or east), a daylight-saving step, the handheld's clock minutes off, the
  // handheld reset, Jane's second handheld, a full resynchronization asked
  // for in the console; and a handheld edit carried by a docking cut off
  // before its copy-back, then the desktop's clock an hour west, then the
  // same item edited again on the handheld.
  Zone, Dst, ClockOffset, Reset, SecondHandheld, FullResync, CutOffWestEdit,
  // The handheld put back from a copy of its mailbox taken at one of its
  // last whole dockings (a restore of a backup: its generation and its
  // counter of new ids come back with it), and Jane's second handheld set up
  // from the latest such copy of her first (its device id too).
  Restore, CopyHandheld,
  // Jane's address book: a contact added in the handheld's contacts, one's
  // phone changed there, an entry added or its phone changed in pdaclient.
  Contact, ContactEdit, PoContact,
  // In the post office (after the others, so the seeds of the other kinds
  // keep their steps): an item deleted in pdaclient and, mostly, the trash
  // emptied; at times one that a cut-off docking made for the handheld.
  PoPurge,
  // After those, for the same reason: an item deleted on the handheld and
  // still in its trash taken back out there (through the client); an item
  // in pdaclient's trash taken back out at the desk; the handheld's
  // settings file cut to half, emptied, its first byte changed, a bit of
  // its generation flipped, or gone (a bad card, a failed save).
  Undelete, PoUndelete, SettingsDamage,
  // After those, for the same reason: the handheld's settings file alone put
  // back from a copy taken at one of its last whole dockings (its counter of
  // new ids with it, the message store as it is), and a mail written on the
  // handheld by a client of an earlier release (its id from the settings
  // file's counter as the file stands, no mark of its own).
  SettingsRestore, EarlierClientMail,
  // After those, for the same reason: on the handheld, a mail or a note
  // written there that a cut-off docking made (or sent) in pdaclient,
  // deleted there ("in the mailbox and here"), the handheld's trash emptied
  // after it or not.
  DeleteCutOff,
  // After those, for the same reason: the desktop put back from a copy of
  // it taken after one of its whole dockings (the post office's file, its
  // client stopped, alone or with the desktop's user folder), as a backup
  // is put back, when the desk did nothing since the copy; then a docking.
  DeskRestore,
};
constexpr int kStepKindCount = static_cast<int>(StepKind::DeskRestore) + 1;

const char* StepName(StepKind kind);
std::optional<StepKind> StepByName(const std::string& name);
bool IsDocking(StepKind kind);
bool IsHandheldAction(StepKind kind);
// A step of the world between dockings (a reset, a second handheld, ...).
bool IsWorldStep(StepKind kind);
// A step in Jane's address book (on the handheld or in pdaclient).
bool IsContactStep(StepKind kind);

// A step as generated: its kind and two random numbers that choose, when
// the step runs, among what the model then offers (so that a shortened
// sequence still runs).
struct Step {
  StepKind kind = StepKind::Dock;
  uint32_t pick = 0;
  uint32_t value = 0;
};

// Which kinds run, and two switches that are not steps: the alarm check
// (with "Create Alarms GW" on) and the check of the handheld's special-folder
// keys.
struct Kinds {
  bool on[kStepKindCount] = {};
  bool alarmCheck = false;
  bool folderKeyCheck = false;
  bool selectedFolders = false;  // a sequence may run with the folder list selected
  // A killed agent may die while it writes the handheld's changes into the
  // post office ("kill-mid-write"); off, `kill` picks the other moments.
  bool killMidWrite = false;
  // A killed agent may die once the handheld's files are back but before
  // the run's stamp ("kill-before-stamp"); off, `kill` picks other moments.
  bool killBeforeStamp = false;
  // A part-made item that a refused run named must be gone after the next
  // whole docking ("part-made-check"); off, it may stay.
  bool partMadeCheck = false;

  static Kinds All();
  // "all", "none", or a comma list of names, each optionally prefixed with
  // "-" (off) or "+" (on), applied in order; names are the step names and
  // "alarm-check", "folder-keys", "selected-folders", "kill-mid-write",
  // "kill-before-stamp", "part-made-check".
  // False with `error`.
  static bool Parse(const std::string& text, Kinds& kinds, std::string& error);
  std::string ToString() const;
  bool Has(StepKind kind) const { return on[static_cast<int>(kind)]; }
};

// A sequence of `count` steps from the seed, with a docking at least every
// few steps.
std::vector<Step> GenerateSteps(uint64_t seed, int count, const Kinds& kinds);

// ---- What the two sides show -------------------------------------------------

struct PoItem {
  std::string itemId;
  std::string subject;
  std::vector<std::string> oldSubjects;  // what it was called before, newest last
  std::string body;
  std::string folderName;
  std::string folderId;
  bool inTrash = false;
  int boxType = 0;      // 1 incoming, 2 outgoing, 3 posted, 4 draft
  bool opened = false;
  bool accepted = false;
  bool completed = false;
  std::string madeKey;  // the key the engine made it with ("" none)
  double modified = 0;  // when it last changed (an OLE date, whole seconds)
};

struct PoFolder {
  std::string folderId;
  std::string name;
  int type = 0;
};

struct ObservedPostOffice {
  std::vector<PoItem> jane;          // every item of Jane's, trash included
  std::vector<std::string> bobLive;  // subjects of Bob's items outside the trash
  std::vector<PoFolder> janeFolders;
  std::string dump;                  // the whole store as text
  std::string error;                 // why it could not be read
};

struct HandheldRecord {
  std::string itemId;
  std::string subject;
  std::vector<std::string> oldSubjects;  // what it was called before, newest last
  std::string body;
  std::string folderKey;
  uint32_t kind = 0;
  uint32_t status = 0;
  uint32_t action = 0;
  uint32_t boxType = 0;
  uint32_t alarmHandle = 0;
  double modified = 0;
  double lastSync = 0;
  // The record's mark of its post-office item (head word 46): the item's
  // modified time as the docking that wrote the record read it.
  uint32_t groupwareMark = 0;
};

struct HandheldFolder {
  std::string key;
  std::string name;
  uint32_t type = 0;
};

struct Notification {
  uint32_t handle = 0;
  std::string application;
  double start = 0;
  bool signalled = false;
};

struct ObservedHandheld {
  // Empty when the file set opened and passed its checks; else why not.
  std::vector<std::string> setProblems;
  // The folder held a copy-back's list (a set replaced only part-way).
  bool pendingSet = false;
  std::vector<HandheldRecord> records;  // live records (not tombstoned)
  std::vector<HandheldFolder> folders;
  std::map<int, std::string> folderKeys;  // settings texts: 8 root, 10 trash, 11 mailbox, 12 sent, 13 calendar
  std::vector<Notification> notifications;
  // The mailbox folder holds no database at all (none of its files).
  bool noDatabase = false;
};

// ---- Jane's address book --------------------------------------------------------
//
// Her pdaclient book "Work Contacts", synchronized with the contacts in the
// category "Work" of each handheld. A person is one entry there and, on each
// handheld that has had a whole docking since, one contact; their last name
// is unique over the run, and each carries one value that changes (the
// business phone, "Office Phone Number" in pdaclient). Each handheld's
// contacts store is named by the handheld's device id and the store's
// generation ("<device id>/<generation>"; a reset makes a new store, a
// second handheld has its own): the model keeps, for every store any
// handheld had, which person's entry each of its contacts is linked to.

struct Person {
  std::string first, last;
  std::string phone;                    // what the post office holds (or will, once a new contact is carried)
  std::vector<std::string> oldPhones;   // what it held before, oldest first
  bool madeOnHandheld = false;
  bool inPostOffice = true;             // false: made on a handheld, no docking has carried it yet
  // A new contact or a phone change on handheld `pendingOn` that no whole
  // docking has carried; the changed phone.
  bool pendingHandheld = false;
  int pendingOn = 0;
  std::string pendingPhone;
  bool carryTried = false;              // a docking of that handheld that did not report success ran since
  // A reset took the handheld with a change a cut-off docking may have
  // carried: the next whole docking shows whether the post office has it.
  bool uncertain = false;
  unsigned staleOn = 0;                 // handhelds that do not show its current state yet
  bool wiped = false;                   // made on a handheld that was reset before any docking carried it
  std::string Name() const { return first + " " + last; }
  // Every phone it may be seen with on either side.
  bool Had(const std::string& value) const;
};

struct ObservedEntry {
  std::string first, last, phone;
  std::string links;  // "PocketPC Record ID" as it stands
};
struct ObservedContact {
  uint32_t oid = 0;
  std::string first, last, phone, categories;
};
struct ObservedAddressBook {
  std::vector<ObservedEntry> entries;    // the book's
  std::vector<ObservedContact> contacts; // the handheld's in the cradle, every category
  std::string store;                     // its contacts store, "<device id>/<generation>"
  std::string error;
};

// The handheld category the book is synchronized with.
constexpr const char* kContactsCategoryName = "Work";

// The record id a link field names for a store ("<device id>/<generation>"),
// 0 for none: the field is a list of "<store>/<id>" separated by ";".
uint32_t LinkedId(const std::string& links, const std::string& store);

// ---- The model ------------------------------------------------------------------

struct Failure {
  std::string category;  // what kind of disagreement (used when shrinking)
  std::string text;
};

class Model {
 public:
  std::vector<Entity> entities;
  std::map<FolderSlot, std::string> folderNames;
  int renames = 0;
  // Post-office items a refused run named as part-made and left behind (it
  // could not remove them either), by id: not the user's, and not strays on
  // either side until a whole docking.
  std::set<std::string> leftPartMade;
  // The docking just checked was killed: an item it had begun to make in
  // the post office may be there half made until the next docking.
  bool runKilled = false;
  // The handhelds (bits) Jane has so far.
  unsigned handhelds = HandheldBit(0);
  // "Delete DB GW" is set in the console: the next docking carries the
  // handheld's pending changes and then empties its mailbox, to be filled
  // again from the post office.
  bool resyncRequested = false;
  // Subjects of handheld work that a reset took before any docking could
  // carry it: no side may show them.
  std::set<std::string> wiped;

  // Jane's address book (a world with contacts).
  bool contacts = false;
  std::vector<Person> people;
  // By store: the id of each person's contact there (by last name), as the
  // last whole docking of that store linked them.
  std::map<std::string, std::map<std::string, uint32_t>> links;
  // The store each handheld had at its last docking.
  std::string storeOf[kHandhelds];
  Person* PersonNamed(const std::string& last);
  // A whole docking of `docked` carried every change of the address book
  // made on it and shows every person as the post office has them; the
  // links of its store are what `book` shows.
  void ContactsCarried(int docked, const ObservedAddressBook& book);
  // The address book's part of the checks (see Check).
  std::vector<Failure> CheckAddressBook(const ObservedAddressBook& book, bool whole, int docked) const;

  Entity& Add(Entity entity);
  // A subject never used before in this run, starting with `stem`.
  std::string NewSubject(const std::string& stem);
  Entity* BySubject(const std::string& subject);
  // The entities that `wanted` accepts, in model order.
  std::vector<Entity*> Where(bool (*wanted)(const Entity&));
  template <class F>
  std::vector<Entity*> Filter(F wanted) {
    std::vector<Entity*> out;
    for (Entity& e : entities) {
      if (wanted(e)) out.push_back(&e);
    }
    return out;
  }

  // A docking of `docked` that reported success carried everything of that
  // handheld: nothing of it is pending, items made on it are in the post
  // office now, and it shows every item's current state. Changes waiting on
  // the other handheld stay pending. A damaged entity takes what the post
  // office shows (`po`), or is lost when the post office never had it; a
  // sent item whose record went with the damage stays off the handheld when
  // `handheld` no longer holds it.
  void DockingCarriedAll(const ObservedPostOffice& po, const ObservedHandheld& handheld, int docked);
  // Something waits to travel between the post office and `docked`.
  bool AnythingPending(int docked) const;
  // A docking of `docked` did not report success: its pending changes may
  // have been carried part-way.
  void DockingTried(int docked);

  // Handheld `h` was reset: a new mailbox, its records gone. Work made on it
  // since its last docking is gone with the reset (what no docking tried to
  // carry shows as before; what one may have carried is what the post
  // office shows after the next whole docking); everything else comes back
  // from the post office at its next whole docking, sent items excepted.
  void HandheldReset(int h);
  // Jane's handheld `h` is new: it shows nothing yet.
  void NewHandheld(int h);
  // The handheld holding the entity took it back out of its trash, where a
  // deletion or a decline made there that no whole docking carried yet put
  // it: a change of that handheld's, after which the item is in its folder
  // on both sides (also when a cut-off docking carried the deletion).
  void TakenBackOnHandheld(Entity& e);
  // Jane took the entity's item back out of pdaclient's trash, where it
  // shows as `shown`: it is in its folder on both sides, as she sees it. A
  // deletion made on a handheld that a cut-off docking carried is done: her
  // undo wins over it.
  void TakenBackAtTheDesk(Entity& e, const PoItem& shown);
  // The entities whose sent record handheld `h` holds after a whole docking
  // (what a copy of its mailbox then carries).
  std::set<int> SentMailsOn(int h) const;
  // Handheld `h` was put back from a copy of its mailbox taken after one of
  // its whole dockings, whose sent records were those of `sentHeld`: work
  // made on it since its last docking is gone as with a reset (what a
  // cut-off docking may have carried is what the post office shows), every
  // item comes back as the post office has it at its next whole docking,
  // and it holds the sent mails of the copy, no others.
  void HandheldRestored(int h, const std::set<int>& sentHeld);
  // Jane's handheld `to` is new, set up from a copy of handheld `from`'s
  // mailbox that held the sent records of `sentHeld`: it holds those too.
  void HandheldCopied(int to, const std::set<int>& sentHeld);
  // A full resynchronization emptied `h`'s mailbox: it shows every item
  // again once a whole docking has filled it (`filled`: the same docking
  // did, as `handheld` shows), sent items excepted.
  void HandheldEmptied(int h, const ObservedHandheld& handheld, bool filled);

  // The checks. `whole`: the docking reported success, so both sides must
  // agree with the model in full; otherwise only what an interrupted or
  // refused docking must still keep: nothing lost, nothing twice, the
  // handheld's set whole. `docked` is the handheld that docked; `emptied`:
  // a full resynchronization emptied its mailbox, so it holds nothing and
  // only the post office is checked. `now` is the local time by each
  // machine's clock: an alarm due between the two may be armed or not.
  struct Clocks {
    double desktop = 0;
    double handheld = 0;
  };
  std::vector<Failure> Check(const ObservedPostOffice& po, const ObservedHandheld& handheld, bool whole,
                             const Kinds& kinds, Clocks now, int docked, bool emptied) const;

 private:
  // Handheld `h` lost what it held (a reset, or a copy put back): its
  // changes and new items no docking carried are gone, those a cut-off
  // docking may have carried are what the post office shows, and it shows
  // every item again only after its next whole docking.
  void HandheldLostItsWork(int h);
  int m_subjects = 0;
};

// A failure's text without its names and numbers: what kind of failure it
// is, so that a shrunk sequence is seen to fail the same way.
std::string Generalize(const std::string& text);

// An item the engine began to make for a handheld record and removed (into
// the trash) before it was whole: its key still says "part". It is none of
// the user's items. A mail the engine sent keeps the "part" key too, but
// its sending made it outgoing (box 2): deleted in pdaclient, it is the
// user's sent mail in the trash.
bool RemovedPartMade(const PoItem& item);

// Alarm time of an entity with an alarm, or 0.
double AlarmTime(const Entity& e);

// The mark a handheld record keeps of a post-office item modified at
// `modified` (an OLE date), as the stored format defines it: the whole
// seconds since 1899-12-30 folded to 32 bits, never 0.
uint32_t GroupwareMarkOf(double modified);

std::string KindName(ItemKind kind);

}  // namespace docking
