/*
 * Keeps the expected state of a mail, calendar and contact synchronization test and checks real
 * observations against it. The first part names the step kinds, parses and prints which kinds and
 * checks a run turns on, and draws weighted, seeded step sequences in which a docking comes often.
 * `Model` methods are called as handheld, desk and docking events happen, and they update the
 * entities' and people's pending, stale, lost and damaged state. `Check` and `CheckAddressBook`
 * then compare what the post office, the handheld and the address book show with that state. Each
 * returns `Failure` entries whose category is the failure text with quoted parts and digits
 * stripped, so that alike failures group together.
 */
#include "docking_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>

namespace docking {

namespace {

// One row of `kKinds`: a step kind, the word that names it in option text and in output, and its
// relative weight in `GenerateSteps`.
struct KindInfo {
  StepKind kind;
  const char* name;
  int weight;
};

// The names of the steps (the options that switch them) and how often a
// generated sequence takes each.
constexpr KindInfo kKinds[] = {
    {StepKind::Read, "read", 3},          {StepKind::Accept, "accept", 2},
    {StepKind::Decline, "decline", 1},    {StepKind::Complete, "complete", 2},
    {StepKind::Edit, "edit", 2},          {StepKind::Delete, "delete", 1},
    {StepKind::Mail, "mail", 2},          {StepKind::Note, "note", 1},
    {StepKind::Alarm, "alarm", 1},        {StepKind::PoNew, "po-new", 3},
    {StepKind::PoChange, "po-change", 2}, {StepKind::PoDelete, "po-delete", 1},
    {StepKind::PoMove, "po-move", 1},     {StepKind::PoRename, "po-rename", 1},
    {StepKind::Dock, "dock", 3},          {StepKind::DockAgain, "dock-again", 1},
    {StepKind::PoBusy, "po-busy", 1},     {StepKind::PoFail, "po-fail", 1},
    {StepKind::Kill, "kill", 1},          {StepKind::Undock, "undock", 1},
    {StepKind::FailMove, "fail-move", 1}, {StepKind::WorkDuringRun, "work-during-run", 1},
    {StepKind::PoDuringRun, "po-during-run", 1},
    {StepKind::DeskDuringRun, "desk-during-run", 1},
    {StepKind::Damage, "damage", 1},
    {StepKind::Zone, "zone", 1},          {StepKind::Dst, "dst", 1},
    {StepKind::ClockOffset, "clock-offset", 1}, {StepKind::Reset, "reset", 1},
    {StepKind::SecondHandheld, "second-handheld", 1}, {StepKind::FullResync, "full-resync", 1},
    {StepKind::CutOffWestEdit, "cut-off-west-edit", 1},
    {StepKind::Restore, "restore", 1},    {StepKind::CopyHandheld, "copy-handheld", 1},
    {StepKind::Contact, "contact", 2},    {StepKind::ContactEdit, "contact-edit", 1},
    {StepKind::PoContact, "po-contact", 2}, {StepKind::PoPurge, "po-purge", 2},
    {StepKind::Undelete, "undelete", 1},  {StepKind::PoUndelete, "po-undelete", 1},
    {StepKind::SettingsDamage, "settings-damage", 1},
    {StepKind::SettingsRestore, "settings-restore", 1}, {StepKind::EarlierClientMail, "earlier-client-mail", 1},
    {StepKind::DeleteCutOff, "delete-cut-off", 1},
    {StepKind::DeskRestore, "desk-restore", 4},
};
// Only the row count is checked. `info` also needs the rows to be in the enumerators' order, which
// this assertion does not prove.
static_assert(sizeof kKinds / sizeof kKinds[0] == kStepKindCount);

// Indexes `kKinds` by the enumerator's value, so row n must describe the kind whose value is n.
const KindInfo& info(StepKind kind) { return kKinds[static_cast<int>(kind)]; }


// Times in this file are fractions of a day: one second is 1/86400 of a day and one minute is
// 1/1440.
constexpr double kSecond = 1.0 / 86400;
constexpr double kMinute = 1.0 / 1440;

// Status bits of a handheld record as the client and the engine set them.
constexpr uint32_t kRead = 0x10;
constexpr uint32_t kDeleted = 0x200;
constexpr uint32_t kRemoved = 0x400;
constexpr uint32_t kAccepted = 0x800;
constexpr uint32_t kCompleted = 0x2000;
constexpr uint32_t kAlarmPending = 0x200000;

// The record kind that `checkAlarms` takes for an appointment. Records of other kinds are not
// checked for alarms.
constexpr uint32_t kKindAppointment = 1;

}  // namespace

const char* StepName(StepKind kind) { return info(kind).name; }

// An exact, case-sensitive match against the rows. Unknown words give `nullopt`, which
// `Kinds::Parse` turns into an error.
std::optional<StepKind> StepByName(const std::string& name) {
  for (const KindInfo& info : kKinds) {
    if (name == info.name) return info.kind;
  }
  return std::nullopt;
}

// These kinds reset the `sinceDocking` counter in `GenerateSteps`, so any of them, not only
// `Dock`, postpones the forced docking.
bool IsDocking(StepKind kind) {
  switch (kind) {
    case StepKind::Dock:
    case StepKind::DockAgain:
    case StepKind::PoBusy:
    case StepKind::PoFail:
    case StepKind::Kill:
    case StepKind::Undock:
    case StepKind::FailMove:
    case StepKind::WorkDuringRun:
    case StepKind::PoDuringRun:
    case StepKind::DeskDuringRun:
      return true;
    default:
      return false;
  }
}

// Relies on the enumerators from the first up to `Alarm` being the handheld actions (read through
// alarm, in `kKinds` order), plus three kinds listed elsewhere.
bool IsHandheldAction(StepKind kind) {
  return static_cast<int>(kind) <= static_cast<int>(StepKind::Alarm) || kind == StepKind::Undelete ||
         kind == StepKind::EarlierClientMail || kind == StepKind::DeleteCutOff;
}

// The range covers `Zone` through `CopyHandheld` in enumerator order: zone, dst, clock-offset,
// reset, second-handheld, full-resync, cut-off-west-edit, restore and copy-handheld. Three kinds
// from elsewhere in the list are added to it.
bool IsWorldStep(StepKind kind) {
  return (static_cast<int>(kind) >= static_cast<int>(StepKind::Zone) &&
          static_cast<int>(kind) <= static_cast<int>(StepKind::CopyHandheld)) ||
         kind == StepKind::SettingsDamage || kind == StepKind::SettingsRestore || kind == StepKind::DeskRestore;
}

bool IsContactStep(StepKind kind) {
  return kind == StepKind::Contact || kind == StepKind::ContactEdit || kind == StepKind::PoContact;
}

// The "?" fallback is reached only by a value outside the four enumerators.
std::string KindName(ItemKind kind) {
  switch (kind) {
    case ItemKind::Mail: return "mail";
    case ItemKind::Appointment: return "appointment";
    case ItemKind::Task: return "task";
    case ItemKind::Note: return "note";
  }
  return "?";
}

// Matches the current subject or any earlier one, so an item renamed on one side is still found
// under the name the other side has.
bool Entity::Known(const std::string& name) const {
  return name == subject || std::find(oldSubjects.begin(), oldSubjects.end(), name) != oldSubjects.end();
}

// Snapshot of the fields a handheld change can alter. `HandheldLostItsWork` restores it through
// `Show` when the change is undone.
Shown Entity::Showing() const { return Shown{subject, oldSubjects, body, po, read, accepted, completed}; }

void Entity::Show(const Shown& shown) {
  subject = shown.subject;
  oldSubjects = shown.oldSubjects;
  body = shown.body;
  po = shown.po;
  read = shown.read;
  accepted = shown.accepted;
  completed = shown.completed;
}

// ---- Kinds -----------------------------------------------------------------------

Kinds Kinds::All() {
  // Turns every step kind and every optional check on.
  Kinds k;
  for (bool& on : k.on) on = true;
  k.alarmCheck = true;
  k.folderKeyCheck = true;
  k.selectedFolders = true;
  k.killMidWrite = true;
  k.killBeforeStamp = true;
  k.partMadeCheck = true;
  return k;
}

// Reads comma-separated words, trimmed of spaces and tabs, and applies them left to right, so
// later words override earlier ones. For example, "all,-dock" turns everything on and then docking
// off. A leading '-' turns a word off and '+' or no sign turns it on. On an unknown word it
// returns false with the error set, and `kinds` keeps the words already applied.
bool Kinds::Parse(const std::string& text, Kinds& kinds, std::string& error) {
  std::stringstream in(text);
  for (std::string word; std::getline(in, word, ',');) {
    // A blank word ends up empty: the first erase clears it, and `npos + 1` wraps to 0 for the
    // second.
    word.erase(0, word.find_first_not_of(" \t"));
    word.erase(word.find_last_not_of(" \t") + 1);
    if (word.empty()) continue;
    bool value = true;
    if (word[0] == '-' || word[0] == '+') {
      value = word[0] == '+';
      word.erase(0, 1);
    }
    if (word == "all" || word == "none") {
      // A sign flips "all" and "none": "-all" resets to the defaults, and "-none" gives `All()`.
      const bool all = (word == "all") == value;
      kinds = Kinds();
      if (all) kinds = Kinds::All();
    } else if (word == "alarm-check") {
      kinds.alarmCheck = value;
    } else if (word == "folder-keys") {
      kinds.folderKeyCheck = value;
    } else if (word == "selected-folders") {
      kinds.selectedFolders = value;
    } else if (word == "kill-mid-write") {
      kinds.killMidWrite = value;
    } else if (word == "kill-before-stamp") {
      kinds.killBeforeStamp = value;
    } else if (word == "part-made-check") {
      kinds.partMadeCheck = value;
    } else if (const std::optional<StepKind> kind = StepByName(word)) {
      kinds.on[static_cast<int>(*kind)] = value;
    } else {
      error = "unknown kind \"" + word + "\"";
      return false;
    }
  }
  return true;
}

// Writes the step kinds in `kKinds` order, then the check flags, each only when on. If nothing is
// on, it writes "none".
std::string Kinds::ToString() const {
  std::string text;
  auto add = [&](const char* name, bool value) {
    if (!value) return;
    if (!text.empty()) text += ",";
    text += name;
  };
  for (const KindInfo& info : kKinds) add(info.name, Has(info.kind));
  add("alarm-check", alarmCheck);
  add("folder-keys", folderKeyCheck);
  add("selected-folders", selectedFolders);
  add("kill-mid-write", killMidWrite);
  add("kill-before-stamp", killBeforeStamp);
  add("part-made-check", partMadeCheck);
  return text.empty() ? "none" : text;
}

// Draws a deterministic sequence for a seed. With only read (weight 3) and accept (weight 2) on,
// `total` is 5: r = 0..2 picks read and r = 3..4 picks accept. If no kind is on, `total` is 0 and
// the result is empty.
std::vector<Step> GenerateSteps(uint64_t seed, int count, const Kinds& kinds) {
  std::mt19937_64 random(seed);
  std::vector<const KindInfo*> offered;
  int total = 0;
  for (const KindInfo& info : kKinds) {
    if (!kinds.Has(info.kind)) continue;
    offered.push_back(&info);
    total += info.weight;
  }
  std::vector<Step> steps;
  int sinceDocking = 0;
  for (int i = 0; i < count && total > 0; ++i) {
    Step step;
    // After four steps in a row with no docking kind, a `Dock` is forced without a draw. The
    // forced step therefore takes two random values instead of three, which shifts the rest of the
    // stream.
    if (sinceDocking >= 4 && kinds.Has(StepKind::Dock)) {
      step.kind = StepKind::Dock;
    } else {
      // Walks the offered rows, subtracting each weight until r falls inside one row's share.
      int r = static_cast<int>(random() % static_cast<uint64_t>(total));
      for (const KindInfo* info : offered) {
        if (r < info->weight) {
          step.kind = info->kind;
          break;
        }
        r -= info->weight;
      }
    }
    step.pick = static_cast<uint32_t>(random());
    step.value = static_cast<uint32_t>(random());
    sinceDocking = IsDocking(step.kind) ? 0 : sinceDocking + 1;
    steps.push_back(step);
  }
  return steps;
}

// ---- The model ------------------------------------------------------------------------

Entity& Model::Add(Entity entity) {
  // Entity numbers start at 1 and are the entity's position at the time it was added. The sets of
  // numbers used by `SentMailsOn` and `HandheldRestored` refer to these.
  entity.number = static_cast<int>(entities.size()) + 1;
  entities.push_back(std::move(entity));
  return entities.back();
}

// `m_subjects` only grows, so every subject made here is unique. For example, "Lunch" might become
// "Lunch #3".
std::string Model::NewSubject(const std::string& stem) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, " #%d", ++m_subjects);
  return stem + suffix;
}

// Looks at current subjects only, not earlier ones, and returns the first match or `nullptr`.
Entity* Model::BySubject(const std::string& subject) {
  for (Entity& e : entities) {
    if (e.subject == subject) return &e;
  }
  return nullptr;
}

// Called after a docking of `docked` carried everything. It clears pending handheld work and
// staleness for that handheld on every entity that is not lost, not made during the run, and not
// waiting on another handheld. `others` holds the bits of every other known handheld.
void Model::DockingCarriedAll(const ObservedPostOffice& po, const ObservedHandheld& handheld, int docked) {
  const unsigned others = handhelds & ~HandheldBit(docked);
  for (Entity& e : entities) {
    if (e.lost || e.duringRun || e.PendingElsewhere(docked)) continue;
    // The change now sits in the post office, so every other handheld still has to fetch it.
    if (e.pendingHandheld) e.staleOn |= others;  // the other handheld has not seen the change
    e.pendingHandheld = false;
    e.beforeHandheld.reset();
    e.carryTried = false;
    e.staleOn &= ~HandheldBit(docked);
    if (e.damaged) {
      // Work lost with a damaged record cannot come back: from now on the
      // item is what the post office holds.
      e.damaged = false;
      const PoItem* found = nullptr;
      // When several items match, the last one wins. Removed part-made items in the trash are
      // never taken.
      for (const PoItem& item : po.jane) {
        if (e.Known(item.subject) && !RemovedPartMade(item)) found = &item;
      }
      if (found == nullptr) {
        e.lost = true;
        continue;
      }
      // Follows a rename done at the post office and keeps the old subject, so `Known` still
      // matches records under it.
      if (found->subject != e.subject) {
        e.oldSubjects.push_back(e.subject);
        e.subject = found->subject;
      }
      e.body = found->body;
      e.read = found->opened;
      e.accepted = found->accepted;
      e.completed = found->completed;
      e.po = found->inTrash ? PoState::Trash : PoState::Live;
      // The synchronization brings no sent items to the handheld: one whose
      // record could not be read is gone from there for good.
      if (e.IsMailOfAHandheld() && std::none_of(handheld.records.begin(), handheld.records.end(),
                                             [&](const HandheldRecord& r) { return e.Known(r.subject); })) {
        e.goneFrom |= HandheldBit(docked);
      }
      continue;
    }
    // An item made on the handheld counts as being in the post office once it has been carried.
    if (e.po == PoState::None) e.po = PoState::Live;
  }
}

// True while this handheld has anything left to carry or fetch: pending work of its own, stale
// items, a damaged record, or a person not wiped who is pending, stale or uncertain.
bool Model::AnythingPending(int docked) const {
  return std::any_of(entities.begin(), entities.end(), [docked](const Entity& e) {
           return (e.pendingHandheld && e.pendingOn == docked) || e.StaleOn(docked) || e.damaged;
         }) ||
         std::any_of(people.begin(), people.end(), [docked](const Person& p) {
           return !p.wiped && ((p.pendingHandheld && p.pendingOn == docked) || (p.staleOn & HandheldBit(docked)) != 0 ||
                               p.uncertain);
         });
}

// Marks the handheld's pending work as possibly carried in part. A later reset or restore then
// treats the post office, not the handheld, as the judge of it.
void Model::DockingTried(int docked) {
  for (Entity& e : entities) {
    if (e.pendingHandheld && e.pendingOn == docked) e.carryTried = true;
  }
  for (Person& p : people) {
    if (p.pendingHandheld && p.pendingOn == docked) p.carryTried = true;
  }
}

// After its pending work is settled, every mail of a handheld that is not lost is gone from this
// one. Every person becomes stale on it.
void Model::HandheldReset(int h) {
  HandheldLostItsWork(h);
  for (Entity& e : entities) {
    if (!e.lost && e.IsMailOfAHandheld()) e.goneFrom |= HandheldBit(h);
  }
  // The reset takes every contact; a contact or a change that no docking
  // tried to carry is gone with it, one a cut-off docking may have carried
  // is what the post office shows.
  for (Person& p : people) {
    if (p.wiped) continue;
    if (p.pendingHandheld && p.pendingOn == h) {
      p.pendingHandheld = false;
      if (p.carryTried) {
        p.uncertain = true;
      } else if (!p.inPostOffice) {
        p.wiped = true;
      }
    }
    p.staleOn |= HandheldBit(h);
  }
}

// `sentHeld` holds the entity numbers of the sent mail in the restored image. Those come back, and
// are marked as copied if another handheld made them. Every other handheld mail is gone from `h`.
void Model::HandheldRestored(int h, const std::set<int>& sentHeld) {
  HandheldLostItsWork(h);
  for (Entity& e : entities) {
    if (e.lost || !e.IsMailOfAHandheld()) continue;
    if (sentHeld.count(e.number) != 0) {
      e.goneFrom &= ~HandheldBit(h);
      if (e.madeOn != h) e.copiedTo |= HandheldBit(h);
    } else {
      e.goneFrom |= HandheldBit(h);
    }
  }
}

// Numbers of handheld mail that is on `h` and live in the post office. This is the form
// `HandheldRestored` and `HandheldCopied` take.
std::set<int> Model::SentMailsOn(int h) const {
  std::set<int> held;
  for (const Entity& e : entities) {
    if (e.IsMailOfAHandheld() && e.OnHandheld(h) && e.po == PoState::Live) held.insert(e.number);
  }
  return held;
}

// The target starts as a new handheld, stale on everything. The sent mail that came with the copy
// is marked as copied to it, which `HandheldEmptied` later relies on.
void Model::HandheldCopied(int to, const std::set<int>& sentHeld) {
  NewHandheld(to);
  for (Entity& e : entities) {
    if (sentHeld.count(e.number) != 0) e.copiedTo |= HandheldBit(to);
  }
}

// Settles each change pending on `h` in one of three ways, then makes every entity that is not
// lost stale on `h`.
void Model::HandheldLostItsWork(int h) {
  for (Entity& e : entities) {
    if (e.lost) continue;
    if (e.pendingHandheld && e.pendingOn == h) {
      // `damaged` is resolved by the next `DockingCarriedAll`, which takes whatever the post
      // office then holds.
      if (e.carryTried || e.damaged) {
        // A docking may have carried it part-way: the post office shows
        // what survived.
        e.damaged = true;
      } else if (e.madeOnHandheld && e.po == PoState::None) {
        e.lost = true;
        e.wiped = true;
        wiped.insert(e.subject);
      } else {
        // The change is undone. If it was a rename, the dropped subject must not show again, so it
        // joins `wiped`. Without a snapshot, only the pending flag is cleared.
        if (e.beforeHandheld && e.beforeHandheld->subject != e.subject) wiped.insert(e.subject);
        if (e.beforeHandheld) e.Show(*e.beforeHandheld);
        e.pendingHandheld = false;
        e.beforeHandheld.reset();
      }
    }
    e.staleOn |= HandheldBit(h);
  }
}

// Every entity and person is stale on a new handheld until a docking brings them.
void Model::NewHandheld(int h) {
  handhelds |= HandheldBit(h);
  for (Entity& e : entities) e.staleOn |= HandheldBit(h);
  for (Person& p : people) p.staleOn |= HandheldBit(h);
}

// An item deleted on the handheld and taken back before it was carried counts as live again.
void Model::TakenBackOnHandheld(Entity& e) {
  e.po = PoState::Live;
  e.deletedUnsent = false;
}

// Restoring at the desk makes the post office item's flags the expected state. Any handheld change
// to it is dropped, and every handheld must fetch it again.
void Model::TakenBackAtTheDesk(Entity& e, const PoItem& shown) {
  e.pendingHandheld = false;
  e.beforeHandheld.reset();
  e.carryTried = false;
  e.trashEmptied = false;
  e.po = PoState::Live;
  e.read = shown.opened;
  e.accepted = shown.accepted;
  e.completed = shown.completed;
  e.staleOn = handhelds;
}

// With `filled` false the mailbox is empty, so every entity is stale on `h`. Entities pending on
// another handheld are skipped.
void Model::HandheldEmptied(int h, const ObservedHandheld& handheld, bool filled) {
  for (Entity& e : entities) {
    if (e.lost || e.PendingElsewhere(h)) continue;
    if (!filled) e.staleOn |= HandheldBit(h);
    // A mailbox filled again from the post office has no sent items: not
    // the handheld's own, nor those a copy of another's mailbox brought.
    if (e.IsMailOfAHandheld() && (e.madeOn == h || (e.copiedTo & HandheldBit(h)) != 0) &&
        std::none_of(handheld.records.begin(), handheld.records.end(),
                     [&](const HandheldRecord& r) { return e.Known(r.subject); })) {
      e.goneFrom |= HandheldBit(h);
    }
  }
}

// A trash item whose key contains "/part/" and whose box type is not 2 (the type `poDiffers`
// expects of a sent item) counts as a removed part-made item. Checks that look for the item itself
// ignore it.
bool RemovedPartMade(const PoItem& item) {
  return item.inTrash && item.boxType != 2 && item.madeKey.find("/part/") != std::string::npos;
}

// Rounds the day-fraction time to whole seconds and keeps the low 32 bits. For example, 1.5 days
// gives 129600. 0 is mapped to 1, so a mark is never 0.
uint32_t GroupwareMarkOf(double modified) {
  const auto mark = static_cast<uint32_t>(static_cast<uint64_t>(std::llround(modified * 86400.0)));
  return mark == 0 ? 1 : mark;
}

// For example, a start of 100.5 with a lead of 30 gives 100.5 − 30/1440 ≈ 100.4792. Returns 0 (no
// alarm) for items that are not appointments and when the lead or the start is not positive.
double AlarmTime(const Entity& e) {
  if (e.kind != ItemKind::Appointment || e.alarmLead <= 0 || e.start <= 0) return 0;
  return e.start - e.alarmLead * kMinute;
}

namespace {

// What the post office must hold of an entity in a given state.
struct PoView {
  std::vector<const PoItem*> live;   // by the entity's current subject
  std::vector<const PoItem*> trash;
  std::vector<const PoItem*> anyName;  // by any of its subjects, trash included
};

// Compares one observation with the model and collects every difference. `Run` moves the failures
// out, so each `Checker` serves a single run. It holds references, so the arguments must outlive
// it.
class Checker {
 public:
  Checker(const Model& model, const ObservedPostOffice& po, const ObservedHandheld& hh, const Kinds& kinds,
          Model::Clocks now, int docked, bool emptied)
      : m_model(model), m_po(po), m_hh(hh), m_kinds(kinds), m_now(now), m_docked(docked), m_emptied(emptied) {
    // Maps folder names to post office ids. With duplicate names, the last folder wins.
    for (const PoFolder& f : po.janeFolders) m_folderIdByName[f.name] = f.folderId;
  }

  std::vector<Failure> Run(bool whole) {
    // An unreadable post office gives one failure and nothing else is checked.
    if (!m_po.error.empty()) {
      fail("post office unreadable", "post office: " + m_po.error);
      return std::move(m_failures);
    }
    m_whole = whole;
    checkSet();
    if (whole && m_hh.pendingSet) fail("handheld set", "the handheld's file set: a copy-back that reported success left its list");
    if (m_hh.noDatabase && !m_emptied) fail("handheld set", "the handheld's mailbox database is gone");
    checkNoStraysOrTwins();
    checkWiped();
    // Damaged entities get the loose check. A whole docking, or an entity already settled, gets
    // exact checks. Work still in flight after a failed docking only has to be kept on one side.
    for (const Entity& e : m_model.entities) {
      // Work waiting on the other handheld is checked when that one docks.
      if (e.lost || e.PendingElsewhere(m_docked)) continue;
      if (e.damaged) {
        checkDamaged(e);
      } else if (!e.duringRun && (whole || (!e.pendingHandheld && !e.StaleOn(m_docked)))) {
        checkPostOffice(e, whole);
        if (!m_emptied) checkHandheld(e, whole);
        if (whole) checkOnce(e);
      } else {
        checkKeptSomewhere(e);
      }
    }
    // These checks need a mailbox state that is not empty and is fully synchronized.
    if (whole && !m_emptied && m_kinds.alarmCheck) checkAlarms();
    if (whole && !m_emptied && m_kinds.folderKeyCheck) checkFolderKeys();
    if (whole && !m_emptied) checkFolderNames();
    return std::move(m_failures);
  }

 private:
  void fail(const std::string& category, const std::string& text) { m_failures.push_back({category, text}); }

  std::string name(const Entity& e) const { return KindName(e.kind) + " \"" + e.subject + "\""; }

  void checkSet() {
    for (const std::string& problem : m_hh.setProblems) fail("handheld set", "the handheld's file set: " + problem);
  }

  // The first entity not wiped that knows the subject under any of its names.
  const Entity* owner(const std::string& subject) const {
    for (const Entity& e : m_model.entities) {
      if (!e.wiped && e.Known(subject)) return &e;
    }
    return nullptr;
  }

  // Counts items per subject on each side to find duplicates and items nobody made. Part-made
  // items that a refused run left are not counted.
  void checkNoStraysOrTwins() {
    std::map<std::string, int> handheld, jane, bob;
    // A part-made item could not be removed while writes were refused; a
    // run that could write should have (into the trash: the groupware's
    // only way to remove an item, as when the removal is taken at once).
    // One removed into the trash still says so by its key ("part"), also
    // when no log line named it (a run killed right after the removal).
    auto partMade = [&](const std::string& id, const std::string& subject, const char* where, bool inTrash,
                        bool removedPart) {
      // Removed part-made items in the trash are always left out of the counts.
      if (removedPart) return true;
      if (m_model.leftPartMade.count(id) == 0) return false;
      // A left part-made item that some entity owns counts as a normal item again.
      if (owner(subject) != nullptr) return false;  // made whole for its record since
      if (m_whole && m_kinds.partMadeCheck && !inTrash) {
        fail("part-made left", std::string(where) + ": the part-made item " + id + " \"" + subject +
                                   "\" that a refused run left is still there");
      }
      return true;
    };
    for (const HandheldRecord& r : m_hh.records) {
      if (!partMade(r.itemId, r.subject, "handheld", false, false)) ++handheld[r.subject];
    }
    for (const PoItem& i : m_po.jane) {
      if (!partMade(i.itemId, i.subject, "post office", i.inTrash, RemovedPartMade(i))) ++jane[i.subject];
    }
    for (const std::string& s : m_po.bobLive) ++bob[s];
    auto check = [&](const std::map<std::string, int>& counts, const char* where, bool strays) {
      for (const auto& [subject, count] : counts) {
        if (count > 1) fail(std::string("twice ") + where, std::string(where) + ": " + std::to_string(count) + " items \"" + subject + "\"");
        // Work a reset took is named as such (checkWiped).
        if (strays && owner(subject) == nullptr && m_model.wiped.count(subject) == 0) fail(std::string("stray ") + where, std::string(where) + ": an item the user never had: \"" + subject + "\"");
      }
    };
    check(handheld, "handheld", true);
    // After a killed run that was not whole, an unowned post office item may be a half-done write,
    // so it is not called a stray.
    check(jane, "post office", m_whole || !m_model.runKilled);
    // The recipient's mailbox is only checked for duplicates, since any subject may arrive there.
    check(bob, "Bob's mailbox", false);
  }

  // Handheld work that a reset took before any docking could carry it
  // shows nowhere.
  void checkWiped() {
    auto check = [&](const std::string& subject, const std::string& where) {
      if (m_model.wiped.count(subject) != 0) {
        fail("wiped work came back", where + ": \"" + subject + "\", made on a handheld that was reset before any docking, is there");
      }
    };
    for (const PoItem& i : m_po.jane) check(i.subject, "post office");
    for (const std::string& s : m_po.bobLive) check(s, "Bob's mailbox");
    for (const HandheldRecord& r : m_hh.records) check(r.subject, "handheld");
  }

  // After a whole docking an item shows once on each side, under its
  // current name only: a record or an item under an earlier name beside it
  // is the item twice.
  void checkOnce(const Entity& e) {
    // Only renamed entities can show under two names.
    if (e.oldSubjects.empty()) return;
    auto twice = [&](int count, const char* where) {
      if (count > 1) {
        fail(std::string("twice under two names ") + where,
             std::string(where) + ": " + name(e) + " shows " + std::to_string(count) + " times under its names");
      }
    };
    // Trash items are left out, so an old version that went to the trash does not count twice.
    twice(static_cast<int>(std::count_if(m_po.jane.begin(), m_po.jane.end(),
                                         [&](const PoItem& i) { return !i.inTrash && e.Known(i.subject); })),
          "post office");
    if (!m_emptied) {
      twice(static_cast<int>(std::count_if(m_hh.records.begin(), m_hh.records.end(),
                                           [&](const HandheldRecord& r) { return e.Known(r.subject); })),
            "handheld");
    }
  }

  // Exact current-subject matches. Earlier names are not searched.
  std::vector<const HandheldRecord*> records(const std::string& subject) const {
    std::vector<const HandheldRecord*> out;
    for (const HandheldRecord& r : m_hh.records) {
      if (r.subject == subject) out.push_back(&r);
    }
    return out;
  }
  // Removed part-made items are excluded on both the live side and the trash side.
  std::vector<const PoItem*> poItems(const std::string& subject, bool trash) const {
    std::vector<const PoItem*> out;
    for (const PoItem& i : m_po.jane) {
      if (i.subject == subject && i.inTrash == trash && !RemovedPartMade(i)) out.push_back(&i);
    }
    return out;
  }
  bool inTrashUnderAnyName(const Entity& e) const {
    return std::any_of(m_po.jane.begin(), m_po.jane.end(),
                       [&](const PoItem& i) { return i.inTrash && e.Known(i.subject) && !RemovedPartMade(i); });
  }
  int bobCopies(const std::string& subject) const {
    return static_cast<int>(std::count(m_po.bobLive.begin(), m_po.bobLive.end(), subject));
  }

  // The post office shows the entity as the model wants it; "" when it
  // does, else what differs.
  std::string poDiffers(const Entity& e) const {
    // Joins the mismatches with commas. For example, a live item with other text that is unread
    // while the model has it read gives "its text, read no".
    const std::vector<const PoItem*> live = poItems(e.subject, false);
    const std::vector<const PoItem*> trash = poItems(e.subject, true);
    switch (e.po) {
      case PoState::None:
        return live.empty() && trash.empty() ? "" : "is there, but was never carried there";
      case PoState::Trash:
        if (!live.empty()) return "is still outside the trash";
        // A deletion carries nothing else: an item edited on the handheld
        // and deleted there before a docking goes to the trash as it was.
        // (Emptied with the trash, when a cut-off docking carried it; a
        // mail's draft deleted on the handheld before it went out may be
        // named a removed part by its key.)
        if (trash.empty() && !inTrashUnderAnyName(e) && !e.trashEmptied && !e.deletedUnsent) {
          return "is missing (it should be in the trash)";
        }
        return "";
      case PoState::Gone:
        return live.empty() && trash.empty() ? "" : "is there, but was purged";
      case PoState::Live:
        break;
    }
    // Only the first live match is compared.
    if (live.empty()) return trash.empty() ? "is missing" : "is in the trash";
    const PoItem& item = *live.front();
    std::string out;
    auto differs = [&](const std::string& what, bool same) {
      if (!same) out += (out.empty() ? "" : ", ") + what;
    };
    differs("its text", item.body == e.body);
    // The read flag is not compared for mail made on a handheld.
    differs(std::string("read ") + (item.opened ? "yes" : "no"), item.opened == e.read || e.IsMailOfAHandheld());
    if (e.box == Box::Received && e.kind != ItemKind::Mail) {
      differs(std::string("accepted ") + (item.accepted ? "yes" : "no"), item.accepted == e.accepted);
    }
    if (e.kind == ItemKind::Task) {
      differs(std::string("completed ") + (item.completed ? "yes" : "no"), item.completed == e.completed);
    }
    // The folder is compared only for items the desk made, and only when the model knows the
    // slot's name.
    if (!e.madeOnHandheld) {
      const auto folder = m_model.folderNames.find(e.folder);
      if (folder != m_model.folderNames.end()) {
        differs("in folder \"" + item.folderName + "\" (not \"" + folder->second + "\")", item.folderName == folder->second);
      }
    } else if (e.box == Box::Draft) {
      differs("box type " + std::to_string(item.boxType) + " (not a draft)", item.boxType == 4);
    } else if (e.box == Box::Sent) {
      differs("box type " + std::to_string(item.boxType) + " (not sent)", item.boxType == 2);
      const auto sentItems = m_model.folderNames.find(FolderSlot::SentItems);
      if (sentItems != m_model.folderNames.end()) {
        differs("in folder \"" + item.folderName + "\" (not \"" + sentItems->second + "\")",
                item.folderName == sentItems->second);
      }
    }
    return out;
  }

  // The handheld shows the entity as the model wants it after a whole
  // docking.
  std::string handheldDiffers(const Entity& e, bool whole) const {
    // Handheld records are looked up by current subject. Being absent is right only when
    // `OnHandheld` says the entity is not there.
    const std::vector<const HandheldRecord*> found = records(e.subject);
    if (!e.OnHandheld(m_docked)) return found.empty() ? "" : "is still there";
    if (found.empty()) return "is missing";
    const HandheldRecord& r = *found.front();
    std::string out;
    auto differs = [&](const std::string& what, bool same) {
      if (!same) out += (out.empty() ? "" : ", ") + what;
    };
    // Either deletion bit counts as marked deleted.
    differs("marked deleted", (r.status & (kDeleted | kRemoved)) == 0);
    differs("its text", r.body == e.body);
    differs(std::string("read ") + ((r.status & kRead) ? "yes" : "no"),
            ((r.status & kRead) != 0) == e.read || e.IsMailOfAHandheld());
    if (e.box == Box::Draft) differs("box type " + std::to_string(r.boxType) + " (not a draft)", r.boxType == 4);
    if (e.box == Box::Received && e.kind != ItemKind::Mail) {
      differs(std::string("accepted ") + ((r.status & kAccepted) ? "yes" : "no"), ((r.status & kAccepted) != 0) == e.accepted);
    }
    if (e.kind == ItemKind::Task) {
      differs(std::string("completed ") + ((r.status & kCompleted) ? "yes" : "no"), ((r.status & kCompleted) != 0) == e.completed);
    }
    if (whole) {
      differs("an action still pending (" + std::to_string(r.action) + ")", r.action == 0);
      if (e.po == PoState::Live) {
        // An empty model id skips the comparison.
        differs("id \"" + r.itemId + "\" (the post office's is \"" + e.itemId + "\")", e.itemId.empty() || r.itemId == e.itemId);
      }
      if (!e.madeOnHandheld) {
        const auto folder = m_model.folderNames.find(e.folder);
        // Two lookups: slot to folder name, then folder name to post office id. The check is
        // skipped if either is unknown.
        const auto id = folder == m_model.folderNames.end() ? m_folderIdByName.end() : m_folderIdByName.find(folder->second);
        if (id != m_folderIdByName.end()) {
          differs("in folder \"" + r.folderKey + "\" (the post office's \"" + folder->second + "\" is \"" + id->second + "\")",
                  r.folderKey == id->second);
        }
      }
      // A mail written on the handheld is, once sent, the sent item
      // wherever it was carried from: filed where the post office filed it,
      // and marked with it (so no search takes it for a change made there).
      const std::vector<const PoItem*> live = poItems(e.subject, false);
      if (e.box == Box::Sent && e.madeOnHandheld && e.po == PoState::Live && !live.empty()) {
        const PoItem& sent = *live.front();
        differs("in folder \"" + r.folderKey + "\" (the sent item is in \"" + sent.folderName + "\", \"" +
                    sent.folderId + "\")",
                r.folderKey == sent.folderId);
        // The record must carry the sent item's modification time converted by `GroupwareMarkOf`.
        differs("its mark " + std::to_string(r.groupwareMark) + " (the sent item's is " +
                    std::to_string(GroupwareMarkOf(sent.modified)) + ")",
                r.groupwareMark == GroupwareMarkOf(sent.modified));
      }
    }
    return out;
  }

  void checkPostOffice(const Entity& e, bool whole) {
    const std::string diff = poDiffers(e);
    if (!diff.empty()) {
      fail(whole ? "post office after a whole docking" : "post office changed by a failed docking",
           "post office: " + name(e) + " " + diff);
    }
    if (e.IsMailOfAHandheld()) {
      // Sent once; a draft kept for a mail in doubt went out once or not at
      // all.
      const int copies = bobCopies(e.subject);
      // A mail is expected once in the recipient's mailbox, or not at all if it was never carried,
      // was deleted unsent, or was lost there. For a draft or a `bobMaybe` mail, 0 or 1 copies
      // both pass.
      const int wanted = e.po == PoState::None || e.deletedUnsent || e.bobLost ? 0 : 1;
      if (e.box == Box::Draft || e.bobMaybe ? copies > 1 : copies != wanted) {
        fail(copies > wanted ? "sent twice" : "never sent",
             "Bob's mailbox: " + std::to_string(copies) + " copies of " + name(e) + " (not " + std::to_string(wanted) + ")");
      }
    }
  }

  void checkHandheld(const Entity& e, bool whole) {
    const std::string diff = handheldDiffers(e, whole);
    if (!diff.empty()) {
      fail(whole ? "handheld after a whole docking" : "handheld changed by a failed docking",
           "handheld: " + name(e) + " " + diff);
    }
  }

  // After a docking that did not report success: a change not yet carried
  // is still on the side it was made on, or already on the other; nothing
  // in between.
  void checkKeptSomewhere(const Entity& e) {
    if (e.damaged) return;
    // A post office change not yet fetched must still be there unchanged, because a docking cannot
    // undo it.
    if (e.StaleOn(m_docked) && !e.pendingHandheld) {
      // The post office's own change cannot be undone by a docking.
      const std::string diff = poDiffers(e);
      if (!diff.empty()) fail("post-office change lost", "post office: " + name(e) + " " + diff + " (its own change)");
      return;
    }
    // Carried, an item made on the handheld is in the post office as any
    // other is (as DockingCarriedAll takes it).
    Entity carried = e;
    // Tests the carried state: an item made on the handheld counts as live once carried.
    if (carried.po == PoState::None) carried.po = PoState::Live;
    const bool poHasIt = poDiffers(carried).empty();
    // A deletion that is still pending also counts as kept on the handheld.
    const bool handheldHasIt = handheldDiffers(e, false).empty() || handheldHoldsPending(e);
    if (!poHasIt && !handheldHasIt) {
      fail("handheld change lost",
           name(e) + ": a handheld change is neither in the post office (" + poDiffers(carried) + ") nor still on the handheld (" +
               handheldDiffers(e, false) + ")");
    }
    if (e.IsMailOfAHandheld() && bobCopies(e.subject) > 1) {
      fail("sent twice", "Bob's mailbox: " + std::to_string(bobCopies(e.subject)) + " copies of " + name(e));
    }
  }

  // A damaged record's work may be gone; what the post office had stays.
  void checkDamaged(const Entity& e) {
    // Counts items under any name, the trash included, so only a loss of the item altogether
    // fails.
    if (e.po != PoState::Live) return;
    int found = 0;
    for (const PoItem& item : m_po.jane) found += e.Known(item.subject) ? 1 : 0;
    if (found == 0) fail("post office after damage", "post office: " + name(e) + " is missing after its handheld record was damaged");
  }

  // A deletion or decline still waiting on the handheld: the record is
  // there, marked deleted with its action.
  bool handheldHoldsPending(const Entity& e) const {
    // Only entities whose expected state is in the trash can have a pending deletion or decline.
    if (e.po != PoState::Trash) return false;
    for (const HandheldRecord* r : records(e.subject)) {
      if ((r->status & kDeleted) != 0 && r->action != 0) return true;
    }
    return false;
  }

  // Every future alarm must be pending in its record and armed by a notification about one minute
  // from its time. Any armed notification that no record claims fails.
  void checkAlarms() {
    std::map<uint32_t, const Notification*> armed;
    for (const Notification& n : m_hh.notifications) {
      // Keyed by handle. Notifications already signalled or belonging to other applications are
      // ignored.
      if (n.application == "ZVKC" && !n.signalled) armed[n.handle] = &n;
    }
    std::set<uint32_t> claimed;
    for (const HandheldRecord& r : m_hh.records) {
      if (r.kind != kKindAppointment) continue;
      const Entity* e = owner(r.subject);
      if (e == nullptr) continue;
      // An alarm due between the two machines' clocks, or within minutes of
      // either, is too close to call: the one machine has it ahead, the
      // other passed.
      const double alarm = AlarmTime(*e);
      // For example, with desktop 100.0 and handheld 100.01, alarms between about 99.9979 and
      // 100.0121 are skipped.
      const double earlier = std::min(m_now.desktop, m_now.handheld) - 3 * kMinute;
      const double later = std::max(m_now.desktop, m_now.handheld) + 3 * kMinute;
      if (alarm != 0 && alarm > earlier && alarm < later) {
        if (r.alarmHandle != 0) claimed.insert(r.alarmHandle);  // armed or not, it is this record's
        continue;
      }
      // No alarm (0) or one before the window means nothing should be pending.
      const bool wanted = alarm > later;
      const bool pending = (r.status & kAlarmPending) != 0;
      const std::string what = "handheld: the alarm of " + name(*e);
      if (pending != wanted) {
        fail("alarm", what + (wanted ? " is not pending in its record" : " is still pending in its record"));
      }
      if (!wanted) continue;
      const auto n = armed.find(r.alarmHandle);
      if (r.alarmHandle == 0 || n == armed.end()) {
        fail("alarm", what + " is not armed (no notification " + std::to_string(r.alarmHandle) + ")");
        continue;
      }
      claimed.insert(r.alarmHandle);
      // A difference of up to one minute from the expected alarm time is accepted.
      if (std::fabs(n->second->start - alarm) > kMinute) fail("alarm", what + " is armed for another time");
    }
    for (const auto& [handle, n] : armed) {
      if (claimed.count(handle) == 0) fail("alarm", "handheld: notification " + std::to_string(handle) + " is armed for no record");
    }
  }

  // Looks up each setting by its number and finds the folder with that key, the last match
  // winning. A missing setting yields an empty key, which fails unless a folder has an empty key.
  void checkFolderKeys() {
    struct Wanted {
      int text;
      uint32_t type;
      const char* name;
      uint32_t otherType = 0;  // a second type the folder may have
    };
    // The Trash of a tree the engine made has type 666, the client's own 30.
    static const Wanted wanted[] = {
        {8, 2, "root"}, {10, 30, "Trash", 666}, {11, 1, "Mailbox"}, {12, 12, "Sent Items"}, {13, 6, "Calendar"}};
    for (const Wanted& w : wanted) {
      const auto key = m_hh.folderKeys.find(w.text);
      const std::string k = key == m_hh.folderKeys.end() ? "" : key->second;
      const HandheldFolder* folder = nullptr;
      for (const HandheldFolder& f : m_hh.folders) {
        if (f.key == k) folder = &f;
      }
      if (folder == nullptr) {
        fail("folder keys", std::string("handheld: the settings' ") + w.name + " key \"" + k + "\" names no folder");
      } else if (folder->type != w.type && (w.otherType == 0 || folder->type != w.otherType)) {
        fail("folder keys", std::string("handheld: the ") + w.name + " folder has type " + std::to_string(folder->type) +
                                " (not " + std::to_string(w.type) + ")");
      }
    }
  }

  // Each selected post office folder the model names must exist there and on the handheld, under
  // the same key and name.
  void checkFolderNames() {
    if (!m_kinds.selectedFolders) return;
    for (const FolderSlot slot : {FolderSlot::Projects, FolderSlot::Archive}) {
      const auto name = m_model.folderNames.find(slot);
      if (name == m_model.folderNames.end()) continue;
      const auto id = m_folderIdByName.find(name->second);
      if (id == m_folderIdByName.end()) {
        fail("post-office folder", "post office: no folder \"" + name->second + "\"");
        continue;
      }
      const HandheldFolder* folder = nullptr;
      for (const HandheldFolder& f : m_hh.folders) {
        if (f.key == id->second) folder = &f;
      }
      if (folder == nullptr) {
        std::string all;
        for (const HandheldFolder& f : m_hh.folders) all += (all.empty() ? "" : ", ") + f.name + " = " + f.key;
        fail("folder", "handheld: no folder for \"" + name->second + "\" (" + id->second + "); it has " + all);
      } else if (folder->name != name->second) {
        fail("folder", "handheld: the folder \"" + name->second + "\" is called \"" + folder->name + "\"");
      }
    }
  }

  const Model& m_model;
  const ObservedPostOffice& m_po;
  const ObservedHandheld& m_hh;
  const Kinds& m_kinds;
  Model::Clocks m_now;
  int m_docked;
  bool m_emptied;
  // Set by `Run` and read by the part-made check in `checkNoStraysOrTwins`.
  bool m_whole = false;
  std::map<std::string, std::string> m_folderIdByName;
  std::vector<Failure> m_failures;
};

}  // namespace

// Turns a failure text into a category by replacing each quoted part with "" and dropping digits.
// For example, `handheld: notification 17 is armed for no record` becomes `handheld: notification
// is armed for no record`. An unclosed quote drops the rest of the text.
std::string Generalize(const std::string& text) {
  std::string out;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      if (!quoted) out += "\"\"";
      continue;
    }
    if (quoted || (c >= '0' && c <= '9')) continue;
    out += c;
  }
  return out;
}

// ---- Jane's address book ----------------------------------------------------------

bool Person::Had(const std::string& value) const {
  // A phone is accepted if it is current, earlier, or the pending one while the change is pending
  // or its arrival is uncertain.
  return value == phone || ((pendingHandheld || uncertain) && value == pendingPhone) ||
         std::find(oldPhones.begin(), oldPhones.end(), value) != oldPhones.end();
}

namespace {

std::string upper(std::string text) {
  // The cast to `unsigned char` keeps negative `char` values in range for `toupper`.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Links are ';'-separated "store/id" entries, matched case-insensitively by store. The first one
// with a non-empty, all-digit id wins. For example, "a/12;b/7" with store "B" gives 7. The result
// is 0 if nothing matches.
uint32_t LinkedId(const std::string& links, const std::string& store) {
  const std::string wanted = upper(store) + "/";
  size_t start = 0;
  // The `<=` also reads an empty last segment. Setting `start` to one past the end stops the loop.
  while (start <= links.size()) {
    size_t end = links.find(';', start);
    if (end == std::string::npos) end = links.size();
    const std::string link = upper(links.substr(start, end - start));
    start = end + 1;
    if (link.rfind(wanted, 0) != 0) continue;
    const std::string id = link.substr(wanted.size());
    if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) return static_cast<uint32_t>(std::stoul(id));
  }
  return 0;
}

// The first person by last name, wiped people included.
Person* Model::PersonNamed(const std::string& last) {
  for (Person& p : people) {
    if (p.last == last) return &p;
  }
  return nullptr;
}

// Applies a docking of `docked` to the address book model. It settles uncertain people from what
// the post office entry shows, carries this handheld's pending changes, and clears staleness. It
// then replaces this store's recorded contact ids with those observed.
void Model::ContactsCarried(int docked, const ObservedAddressBook& book) {
  const unsigned others = handhelds & ~HandheldBit(docked);
  auto entryOf = [&](const Person& p) -> const ObservedEntry* {
    for (const ObservedEntry& e : book.entries) {
      if (e.last == p.last) return &e;
    }
    return nullptr;
  };
  for (Person& p : people) {
    if (p.wiped) continue;
    if (p.uncertain) {
      // The post office shows whether the change a reset took had arrived.
      const ObservedEntry* entry = entryOf(p);
      p.uncertain = false;
      // A new person whose change a reset took exists only if the entry arrived. Otherwise they
      // count as wiped.
      if (!p.inPostOffice) {
        if (entry == nullptr) {
          p.wiped = true;
          continue;
        }
        p.inPostOffice = true;
      }
      if (entry != nullptr && entry->phone != p.phone) {
        p.oldPhones.push_back(p.phone);
        p.phone = entry->phone;
      }
      p.staleOn |= others;
    }
    // Changes pending on another handheld wait for that handheld's docking.
    if (p.pendingHandheld && p.pendingOn != docked) continue;
    if (p.pendingHandheld) {
      if (p.inPostOffice) {
        p.oldPhones.push_back(p.phone);
        p.phone = p.pendingPhone;
      }
      p.inPostOffice = true;
      p.pendingHandheld = false;
      p.carryTried = false;
      p.staleOn |= others;
    }
    if (p.inPostOffice) p.staleOn &= ~HandheldBit(docked);
  }
  // This map is the baseline that `CheckAddressBook` uses for the store's links when another store
  // docks later.
  storeOf[docked] = book.store;
  std::map<std::string, uint32_t>& linked = links[book.store];
  linked.clear();
  for (const ObservedContact& c : book.contacts) linked[c.last] = c.oid;
}

std::vector<Failure> Model::CheckAddressBook(const ObservedAddressBook& book, bool whole, int docked) const {
  std::vector<Failure> failures;
  // The category is the generalized text, so failures about different people share it.
  auto fail = [&](const std::string& text) { failures.push_back({Generalize(text), "address book: " + text}); };
  if (!book.error.empty()) {
    fail("it cannot be read: " + book.error);
    return failures;
  }
  std::map<std::string, std::vector<const ObservedEntry*>> entries;
  std::map<std::string, std::vector<const ObservedContact*>> contacts;
  for (const ObservedEntry& e : book.entries) entries[e.last].push_back(&e);
  for (const ObservedContact& c : book.contacts) contacts[c.last].push_back(&c);
  const std::string hh = "handheld " + std::to_string(docked + 1);
  auto person = [&](const std::string& last) -> const Person* {
    for (const Person& p : people) {
      if (p.last == last && !p.wiped) return &p;
    }
    return nullptr;
  };
  // Nothing of a person's shows under another's name, nothing of no one's.
  for (const ObservedEntry& e : book.entries) {
    const Person* p = person(e.last);
    if (p == nullptr) {
      fail("pdaclient holds the entry \"" + e.first + " " + e.last + "\" of no one");
    } else if (e.first != p->first || !p->Had(e.phone)) {
      fail("pdaclient's entry of \"" + p->Name() + "\" holds \"" + e.first + " " + e.last + "\", phone \"" + e.phone +
           "\", another person's values");
    }
  }
  for (const ObservedContact& c : book.contacts) {
    const Person* p = person(c.last);
    if (p == nullptr) {
      fail(hh + " holds the contact \"" + c.first + " " + c.last + "\" of no one");
    } else if (c.first != p->first || !p->Had(c.phone)) {
      fail(hh + "'s contact of \"" + p->Name() + "\" holds \"" + c.first + " " + c.last + "\", phone \"" + c.phone +
           "\", another person's values");
    }
  }
  // This store's links name the contact of the entry's own person.
  for (const ObservedEntry& e : book.entries) {
    const uint32_t oid = LinkedId(e.links, book.store);
    if (oid == 0) continue;
    for (const ObservedContact& c : book.contacts) {
      if (c.oid == oid && c.last != e.last) {
        fail("the entry of \"" + e.first + " " + e.last + "\" is linked to " + hh + "'s contact " + std::to_string(oid) +
             ", \"" + c.first + " " + c.last + "\"");
      }
    }
  }
  // Every other store's links stay as its own last whole docking left them.
  for (const auto& [store, linked] : links) {
    if (store == book.store) continue;
    for (const auto& [last, oid] : linked) {
      const auto found = entries.find(last);
      if (person(last) == nullptr || found == entries.end() || found->second.size() != 1) continue;
      const uint32_t now = LinkedId(found->second.front()->links, store);
      if (now != oid) {
        fail("the entry of \"" + last + "\" lost the link of store " + store + " to contact " + std::to_string(oid) +
             " (it names " + std::to_string(now) + ")");
      }
    }
  }
  if (!whole) return failures;
  // After a whole docking both sides hold every person the post office has,
  // once, with its phone, and each entry is linked to its contact here.
  for (const Person& p : people) {
    if (p.wiped) continue;
    const auto e = entries.find(p.last);
    const auto c = contacts.find(p.last);
    const size_t inBook = e == entries.end() ? 0 : e->second.size();
    const size_t onHandheld = c == contacts.end() ? 0 : c->second.size();
    // A change waiting on the other handheld that a cut-off docking of it may
    // have carried: the post office holds it or not, and this handheld shows
    // what the post office holds.
    const bool mayHaveTravelled = p.pendingHandheld && p.pendingOn != docked && p.carryTried;
    // A person the post office does not have yet must show nowhere, unless an interrupted docking
    // may have brought the entry.
    if (!p.inPostOffice && !(mayHaveTravelled && inBook != 0)) {
      if (inBook != 0 || onHandheld != 0) {
        fail("\"" + p.Name() + "\", made on the other handheld and not carried yet, is in pdaclient " + std::to_string(inBook) +
             " times and on " + hh + " " + std::to_string(onHandheld) + " times");
      }
      continue;
    }
    if (inBook != 1 || onHandheld != 1) {
      fail("\"" + p.Name() + "\" is in pdaclient " + std::to_string(inBook) + " times and on " + hh + " " +
           std::to_string(onHandheld) + " times (once each expected)");
      continue;
    }
    const ObservedEntry& entry = *e->second.front();
    const ObservedContact& contact = *c->second.front();
    // The entry may hold the pending phone only if the change may have travelled. The contact must
    // always match the entry.
    const bool phoneAsExpected = entry.phone == p.phone || (mayHaveTravelled && entry.phone == p.pendingPhone);
    if (!phoneAsExpected || contact.phone != entry.phone) {
      fail("\"" + p.Name() + "\" has the phone \"" + entry.phone + "\" in pdaclient and \"" + contact.phone + "\" on " + hh +
           " (\"" + p.phone + "\" expected)");
    }
    if (contact.categories != kContactsCategoryName) {
      fail(hh + "'s contact of \"" + p.Name() + "\" is in the categories \"" + contact.categories + "\"");
    }
    const uint32_t linked = LinkedId(entry.links, book.store);
    if (linked != contact.oid) {
      fail("the entry of \"" + p.Name() + "\" links " + std::to_string(linked) + " in " + hh + "'s store " + book.store +
           ", its contact there is " + std::to_string(contact.oid) + " (the field holds \"" + entry.links + "\")");
    }
  }
  return failures;
}

// The categories `Checker` gave are replaced by the generalized failure text.
std::vector<Failure> Model::Check(const ObservedPostOffice& po, const ObservedHandheld& handheld, bool whole,
                                  const Kinds& kinds, Clocks now, int docked, bool emptied) const {
  std::vector<Failure> failures = Checker(*this, po, handheld, kinds, now, docked, emptied).Run(whole);
  for (Failure& f : failures) f.category = Generalize(f.text);
  return failures;
}

}  // namespace docking
