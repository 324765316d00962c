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

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace docking {

enum class ItemKind { Mail, Appointment, Task, Note };
enum class Box { Received, Sent, Posted };
enum class PoState { None, Live, Trash };

// The post office's folders the model moves items between, by slot; their
// names change when the post office renames them.
enum class FolderSlot { Mailbox, Calendar, SentItems, Projects, Archive };

struct Entity {
  int number = 0;
  ItemKind kind = ItemKind::Mail;
  Box box = Box::Received;
  bool madeOnHandheld = false;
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
  // A handheld change that no whole docking has carried yet.
  bool pendingHandheld = false;
  // A post-office change that no whole docking has carried yet.
  bool pendingPostOffice = false;
  // Its handheld record was damaged: its handheld-side work may be lost
  // until a whole docking shows what survived.
  bool damaged = false;
  // It was made on the handheld and lost with a damaged record before it
  // reached the post office: no side has to hold it.
  bool lost = false;
  // Its handheld record was lost with a damaged one, and the post office
  // does not bring it back (the synchronization leaves sent items there).
  bool leftHandheld = false;
  // Changed while a docking ran: that docking may or may not carry it.
  bool duringRun = false;
  // The post office's id, once known.
  std::string itemId;

  // Whether the handheld holds it after a whole docking.
  bool OnHandheld() const { return !lost && !leftHandheld && (po == PoState::Live || po == PoState::None); }
  bool Known(const std::string& name) const;
};

// Every kind of step and fault, each switched on by its name.
enum class StepKind {
  // On the handheld, through the client.
  Read, Accept, Decline, Complete, Edit, Delete, Mail, Note, Alarm,
  // In the post office.
  PoNew, PoChange, PoDelete, PoMove, PoRename,
  // Dockings: plain, again without changes, and with a fault.
  Dock, DockAgain, PoBusy, PoFail, Kill, Undock, FailMove, WorkDuringRun, PoDuringRun,
  // Damage to the handheld's store between dockings.
  Damage,
};
constexpr int kStepKindCount = static_cast<int>(StepKind::Damage) + 1;

const char* StepName(StepKind kind);
std::optional<StepKind> StepByName(const std::string& name);
bool IsDocking(StepKind kind);
bool IsHandheldAction(StepKind kind);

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
  // A part-made item that a refused run named must be gone after the next
  // whole docking ("part-made-check"); off, it may stay.
  bool partMadeCheck = false;

  static Kinds All();
  // "all", "none", or a comma list of names, each optionally prefixed with
  // "-" (off) or "+" (on), applied in order; names are the step names and
  // "alarm-check", "folder-keys", "selected-folders", "kill-mid-write",
  // "part-made-check".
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
};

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

  // A docking that reported success carried everything: nothing is pending,
  // and items made on the handheld are in the post office now. A damaged
  // entity takes what the post office shows (`po`), or is lost when the post
  // office never had it; a sent item whose record went with the damage stays
  // off the handheld when `handheld` no longer holds it.
  void DockingCarriedAll(const ObservedPostOffice& po, const ObservedHandheld& handheld);
  bool AnythingPending() const;

  // The checks. `whole`: the docking reported success, so both sides must
  // agree with the model in full; otherwise only what an interrupted or
  // refused docking must still keep: nothing lost, nothing twice, the
  // handheld's set whole.
  std::vector<Failure> Check(const ObservedPostOffice& po, const ObservedHandheld& handheld, bool whole,
                             const Kinds& kinds, double now) const;

 private:
  int m_subjects = 0;
};

// A failure's text without its names and numbers: what kind of failure it
// is, so that a shrunk sequence is seen to fail the same way.
std::string Generalize(const std::string& text);

// Alarm time of an entity with an alarm, or 0.
double AlarmTime(const Entity& e);

std::string KindName(ItemKind kind);

}  // namespace docking
