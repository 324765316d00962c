#include "docking_check.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>

#include "docking_world.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/confirm_dialogs.h"
#include "pdaclient/main_frame.h"
#include "platform/datetime.h"
#include "platform/messagebox.h"
#include "platform/resource_dialog.h"
#include "syncengine/fault_points.h"

namespace docking {

namespace {

constexpr double kHour = 1.0 / 24;
// A record deleted on the handheld, in its trash there (the client's status
// bit, ITEM_STATUS_DELETED).
constexpr uint32_t kDeletedStatus = 0x200;
// ... and deleted there for good, its trash emptied
// (ITEM_STATUS_DELETED_ON_HANDHELD).
constexpr uint32_t kPurgedStatus = 0x400;

// The desktop's local time: this process acts as the desktop between steps.
double now() { return platform::COleDateTime::GetCurrentTime().m_dt; }
double startOfToday() { return std::floor(now()); }

// The lines of the engine's log a killed agent or the user's work waits for.
constexpr const char* kRunLines[] = {"Read Device Databases",  "Open Databases",         "Get Device Folders",
                                     "Get Device Messages",    "Update Device Messages", "Get pdaclient Messages",
                                     "Put Device Messages",    "Put Device DBs Completed"};
constexpr int kRunLineCount = sizeof kRunLines / sizeof kRunLines[0];
// The points of the merge's writes where the engine ends the agent when told
// (syncengine/fault_points.h): with kill-mid-write, `kill` picks one of the
// run's lines or one of these.
constexpr int kFaultPointCount = sizeof kEngineFaultPoints / sizeof kEngineFaultPoints[0];

// Whether a point lies in the removal of a part-made item: the run must
// fail to make an item for one to be removed.
bool IsRemovalPoint(const std::string& point) { return point.find("-gone-") != std::string::npos; }

template <class T>
T* pickOne(const std::vector<T*>& from, uint32_t pick) {
  return from.empty() ? nullptr : from[pick % from.size()];
}

// The run ended as a whole one would, but for the line of a contacts store
// made anew.
bool OnlyTheStoreMadeAnew(const DockingResult& result) {
  constexpr const char* kLine = "Error: The handheld's contacts store contacts.db is missing";
  const auto has = [](const std::vector<std::string>& log, const char* text) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  for (const auto* log : {&result.log, &result.contactsLog}) {
    for (const std::string& line : *log) {
      if (line.find("Error") != std::string::npos && line.find(kLine) == std::string::npos) return false;
    }
  }
  return has(result.contactsLog, kLine) && (has(result.log, "Sync finished") || has(result.contactsLog, "Sync finished")) &&
         !result.killed && result.agentEnded;
}

class Sequence {
 public:
  Sequence(uint64_t seed, const RunSettings& settings) : m_seed(seed), m_settings(settings), m_kinds(settings.kinds) {
    // Half the sequences synchronize the folders the console's Folders
    // panel ticks, the other half the whole mailbox.
    m_options.selectedFolders = m_kinds.selectedFolders && (seed % 2) == 1;
    m_options.alarms = m_kinds.alarmCheck;
    m_kinds.selectedFolders = m_options.selectedFolders;
    // Jane's address book takes part when a step works on it.
    m_options.contacts = m_kinds.Has(StepKind::Contact) || m_kinds.Has(StepKind::ContactEdit) ||
                         m_kinds.Has(StepKind::PoContact);
    m_model.contacts = m_options.contacts;
  }

  SequenceResult Run(const std::vector<Step>& steps) {
    const auto started = std::chrono::steady_clock::now();
    m_started = started;
    note(std::string("world: ") + (m_options.selectedFolders ? "the folders ticked in the folder list" : "the whole mailbox") +
         (m_options.alarms ? ", alarms on" : ", alarms off") + (m_options.contacts ? ", the address book too" : ""));
    m_world = std::make_unique<World>(m_options);
    if (!m_world->Error().empty()) {
      failWith({"set-up", "the world could not be made: " + m_world->Error()});
    } else {
      firstItems();
      if (!m_result.failed) docking(Step{StepKind::Dock, 0, 0}, "first docking", true);
      for (size_t i = 0; i < steps.size() && !m_result.failed; ++i) {
        m_stepLabel = std::to_string(m_numbers.empty() ? i + 1 : m_numbers[i]) + ". ";
        run(steps[i]);
      }
      m_stepLabel = "end. ";
      // The docking that finds a damaged record reports it; the one after
      // it must carry everything.
      if (!m_result.failed && m_damaged) docking(Step{StepKind::Dock, 0, 0}, "docking after the damage", false);
      lastDocking("last docking");
      // Jane's other handheld, when she has one, docks once more too: what
      // waited on it travels, and it shows everything.
      if (!m_result.failed && (m_model.handhelds & HandheldBit(1 - m_current)) != 0 && switchHandheld()) {
        note("handheld " + std::to_string(m_current + 1) + " in the cradle");
        lastDocking("last docking of this handheld");
      }
      if (!m_result.failed) docking(Step{StepKind::DockAgain, 0, 0}, "one more docking, nothing changed", true);
    }
    m_world.reset();
    m_result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return m_result;
  }

  void SetNumbers(std::vector<int> numbers) { m_numbers = std::move(numbers); }

 private:
  // A docking that must carry everything; when it emptied the mailbox (a
  // full resynchronization), the next fills it again.
  void lastDocking(const std::string& what) {
    // A mail in doubt may be told of once (that docking fails, saying so);
    // the one after it must carry everything.
    if (!m_result.failed && std::any_of(m_model.entities.begin(), m_model.entities.end(), [this](const Entity& e) {
          return e.sendingInDoubt && e.pendingHandheld && e.pendingOn == m_current && e.box == Box::Sent;
        })) {
      docking(Step{StepKind::Dock, 0, 0}, "docking that meets a mail in doubt", false);
    }
    if (!m_result.failed) docking(Step{StepKind::Dock, 0, 0}, what, true);
    if (!m_result.failed && m_emptied[m_current]) {
      docking(Step{StepKind::Dock, 0, 0}, "the docking that fills the emptied mailbox", true);
    }
  }

  void note(const std::string& line) {
    m_result.transcript.push_back(m_stepLabel + line);
    if (m_settings.progress) {
      char at[16];
      std::snprintf(at, sizeof at, "%6.1f s  ", std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count());
      m_settings.progress(at + m_stepLabel + line);
    }
  }
  void failWith(const Failure& failure) {
    if (!m_result.failed) {
      m_result.failed = true;
      m_result.category = failure.category;
    }
    m_result.failures.push_back(failure);
    note("FAILED: " + failure.text);
  }

  // ---- The post office's first items -------------------------------------------

  Entity entity(ItemKind kind, Box box, const std::string& stem, FolderSlot folder) {
    Entity e;
    e.kind = kind;
    e.box = box;
    e.subject = m_model.NewSubject(stem);
    e.body = "About " + e.subject;
    e.folder = folder;
    return e;
  }

  bool addToPostOffice(Entity e) {
    std::string error;
    if (!m_world->AddItem(e, error)) {
      failWith({"set-up", error});
      return false;
    }
    e.po = PoState::Live;
    m_model.Add(e);
    return true;
  }

  void firstItems() {
    m_model.folderNames = {{FolderSlot::Mailbox, "Mailbox"},   {FolderSlot::Calendar, "Calendar"},
                           {FolderSlot::SentItems, "Sent Items"}, {FolderSlot::Projects, "Projects"},
                           {FolderSlot::Archive, "Archive"},   {FolderSlot::Desk, "Kept at the desk"}};
    const double today = startOfToday();
    Entity mail1 = entity(ItemKind::Mail, Box::Received, "Quarterly figures", FolderSlot::Mailbox);
    Entity mail2 = entity(ItemKind::Mail, Box::Received, "Lunch on Friday", FolderSlot::Projects);
    Entity mail3 = entity(ItemKind::Mail, Box::Received, "Release notes", FolderSlot::Mailbox);
    mail3.read = true;
    Entity invite1 = entity(ItemKind::Appointment, Box::Received, "Design review", FolderSlot::Mailbox);
    invite1.start = today + 2 + 10 * kHour;
    invite1.end = invite1.start + kHour;
    invite1.alarmLead = 30;
    Entity invite2 = entity(ItemKind::Appointment, Box::Received, "Offsite", FolderSlot::Mailbox);
    invite2.start = today + 4 + 14 * kHour;
    invite2.end = invite2.start + 2 * kHour;
    Entity task1 = entity(ItemKind::Task, Box::Posted, "Draft the budget", FolderSlot::Calendar);
    task1.start = today + 1;
    Entity task2 = entity(ItemKind::Task, Box::Posted, "Book the flights", FolderSlot::Calendar);
    task2.start = today + 3;
    Entity note1 = entity(ItemKind::Note, Box::Posted, "Shopping list", FolderSlot::Calendar);
    note1.start = today;
    Entity dentist = entity(ItemKind::Appointment, Box::Posted, "Dentist", FolderSlot::Calendar);
    dentist.start = today + 5 + 9 * kHour;
    dentist.end = dentist.start + kHour;
    dentist.alarmLead = 60;
    for (Entity* e : {&mail1, &mail2, &mail3, &invite1, &invite2, &task1, &task2, &note1, &dentist}) {
      if (!addToPostOffice(*e)) return;
    }
    if (!m_options.contacts) return;
    // Two people in pdaclient, one on the handheld, before the first docking.
    std::string error;
    for (const auto& [first, last, phone] : {std::tuple{"Bob", "Smith-1", "555-0101"}, {"Dave", "Kim-2", "555-0102"}}) {
      Person p;
      p.first = first;
      p.last = last;
      p.phone = phone;
      p.staleOn = m_model.handhelds;
      if (!m_world->AddEntry(p, error)) {
        failWith({"set-up", error});
        return;
      }
      m_model.people.push_back(p);
    }
    Person carol;
    carol.first = "Carol";
    carol.last = "New-3";
    carol.phone = "555-0103";
    carol.madeOnHandheld = true;
    carol.inPostOffice = false;
    carol.pendingHandheld = true;
    carol.pendingPhone = carol.phone;
    if (!m_world->AddContact(carol, error)) {
      failWith({"set-up", error});
      return;
    }
    m_model.people.push_back(carol);
    m_people = 3;
  }

  // ---- Steps -------------------------------------------------------------------------

  void run(const Step& step) {
    const size_t before = m_result.transcript.size();
    runStep(step);
    // A step that found nothing to act on says so ("<step>: nothing ...").
    const std::string nothing = m_stepLabel + StepName(step.kind) + ": nothing";
    if (m_result.transcript.size() > before &&
        std::none_of(m_result.transcript.begin() + static_cast<std::ptrdiff_t>(before), m_result.transcript.end(),
                     [&](const std::string& line) { return line.rfind(nothing, 0) == 0; })) {
      ++m_result.ran[StepName(step.kind)];
      if (IsDeskAct(step.kind)) ++m_deskActs;
    }
  }

  // What Jane (or a colleague, or the console) does at the desk: a copy of
  // the desk taken before it is not put back (the model would have to undo
  // it, where the docking keeps the copy's state).
  static bool IsDeskAct(StepKind kind) {
    switch (kind) {
      case StepKind::PoNew:
      case StepKind::PoChange:
      case StepKind::PoDelete:
      case StepKind::PoMove:
      case StepKind::PoRename:
      case StepKind::PoPurge:
      case StepKind::PoUndelete:
      case StepKind::PoContact:
      case StepKind::PoDuringRun:
      case StepKind::DeskDuringRun:
      case StepKind::FullResync:
        return true;
      default:
        return false;
    }
  }

  void runStep(const Step& step) {
    if (IsDocking(step.kind)) {
      docking(step, StepName(step.kind), false);
    } else if (IsHandheldAction(step.kind)) {
      if (m_settingsDamaged && m_settingsMissing) {
        // A settings file that went missing is made anew by the client's
        // first start, as Jane starts it: its first-run setup answered.
        std::string error;
        if (!m_world->WithClient([](CClientApp&, std::string&) { return true; }, error)) {
          failWith({"client", "the client's first start on a missing settings file: " + error});
          return;
        }
        m_settingsDamaged = false;
        m_settingsMissing = false;
        m_alarmsOn[m_current] = false;
        note("the client's first start made the missing settings file anew");
      }
      if (m_settingsDamaged) {
        note(std::string(StepName(step.kind)) + ": nothing: the handheld's settings file waits damaged for the next docking");
        return;
      }
      // (A mail of an earlier release's client: that client, not this one,
      // is started.)
      if (step.kind != StepKind::EarlierClientMail && !clientSetUp()) return;
      std::string line = handheldAction(step);
      if (!line.empty()) note(line);
    } else if (IsWorldStep(step.kind)) {
      worldStep(step);
    } else if (IsContactStep(step.kind)) {
      contactStep(step);
    } else {
      postOfficeStep(step);
    }
  }

  // Jane keeps her client set up: its alarms on when she wants them (again
  // on a new or reset handheld, and once a full resynchronization rebuilt
  // the mailbox). Its first start on a handheld without a mailbox answers
  // the first-run setup.
  bool clientSetUp() {
    const int h = m_current;
    if (!m_options.alarms || m_alarmsOn[h]) return true;
    std::string error;
    if (!m_world->TurnOnClientAlarms(error)) {
      failWith({"client", "turning on the client's alarms: " + error});
      return false;
    }
    m_alarmsOn[h] = true;
    note("the client's alarms turned on in its calendar settings");
    return true;
  }

  // ---- What the world does between dockings ------------------------------------------

  void worldStep(const Step& step) {
    std::string error;
    const std::string verb = StepName(step.kind);
    const int h = m_current;
    switch (step.kind) {
      case StepKind::Zone:
      case StepKind::Dst:
      case StepKind::ClockOffset:
        clockStep(step);
        return;
      case StepKind::DeskRestore:
        deskRestore(step);
        return;
      case StepKind::Reset: {
        // A reset keeps the handheld's identity (its registry survives) or
        // gives it a new one (wiped with everything else).
        const bool newIdentity = step.value % 2 == 1;
        // What the reset takes: changes no docking tried to carry are gone;
        // those a cut-off docking may have carried are what the post office
        // shows.
        int gone = 0, uncertain = 0;
        for (const Entity& e : m_model.entities) {
          if (e.lost || !e.pendingHandheld || e.pendingOn != h) continue;
          (e.carryTried || e.damaged ? uncertain : gone) += 1;
        }
        if (!m_world->ResetHandheld(newIdentity, error)) {
          failWith({"world", verb + ": " + error});
          return;
        }
        m_model.HandheldReset(h);
        m_contactsStoreNew[h] = !newIdentity && m_contactsDocked[h];
        m_lastWhole[h] = false;
        m_alarmsOn[h] = false;
        m_damaged = false;  // the damaged store went with the reset
        m_damagedAt = 0;
        m_settingsDamaged = false;
        note(verb + ": handheld " + std::to_string(h + 1) + (newIdentity ? " wiped with its identity" : " wiped, its identity kept") +
             "; the client's first start made a new mailbox; " + std::to_string(gone) +
             " change(s) no docking tried to carry went with it, " + std::to_string(uncertain) +
             " a cut-off docking may have carried");
        clientSetUp();
        return;
      }
      case StepKind::SecondHandheld: {
        if (damageWaits(verb)) return;
        const int other = 1 - h;
        const bool isNew = (m_model.handhelds & HandheldBit(other)) == 0;
        if (!switchHandheld()) return;
        note(verb + ": handheld " + std::to_string(h + 1) + " out of the cradle, " +
             (isNew ? "Jane's new second handheld (its client started once, its mailbox empty)" : "handheld " + std::to_string(other + 1)) +
             " in");
        clientSetUp();
        return;
      }
      case StepKind::CutOffWestEdit:
        cutOffWestEdit(step);
        return;
      case StepKind::Restore: {
        if (damageWaits(verb)) return;
        const std::vector<HandheldCopy>& copies = m_copies[h];
        if (copies.empty()) {
          note(verb + ": nothing: no copy of handheld " + std::to_string(h + 1) + " was taken yet");
          return;
        }
        const HandheldCopy copy = copies[copies.size() - 1 - step.value % copies.size()];
        int gone = 0;
        for (const Entity& e : m_model.entities) gone += !e.lost && e.pendingHandheld && e.pendingOn == h ? 1 : 0;
        if (!m_world->RestoreHandheld(copy.folder, error)) {
          failWith({"world", verb + ": " + error});
          return;
        }
        m_model.HandheldRestored(h, copy.sentHeld);
        m_settingsDamaged = false;
        m_lastWhole[h] = false;
        m_alarmsOn[h] = false;
        note(verb + ": handheld " + std::to_string(h + 1) + " put back from the copy taken " +
             std::to_string(m_result.dockings - copy.docking) + " docking(s) ago (its counter of new ids with it); " +
             std::to_string(gone) + " change(s) made on it since went with it");
        clientSetUp();
        return;
      }
      case StepKind::CopyHandheld: {
        if (damageWaits(verb)) return;
        if ((m_model.handhelds & HandheldBit(1)) != 0 || h != 0 || m_copies[0].empty()) {
          note(verb + ": nothing: " + ((m_model.handhelds & HandheldBit(1)) != 0 ? std::string("Jane has her second handheld")
                                                                                  : std::string("no copy of handheld 1 yet")));
          return;
        }
        const HandheldCopy copy = m_copies[0].back();
        if (!m_world->CopyHandheld(copy.folder, error)) {
          failWith({"world", verb + ": " + error});
          return;
        }
        m_current = m_world->Handheld();
        m_model.HandheldCopied(m_current, copy.sentHeld);
        note(verb + ": handheld 1 out of the cradle, Jane's second handheld in, set up from the copy of handheld 1 taken " +
             std::to_string(m_result.dockings - copy.docking) + " docking(s) ago (its device id, generation and counter "
             "of new ids)");
        clientSetUp();
        return;
      }
      case StepKind::SettingsRestore: {
        if (damageWaits(verb)) return;
        const std::vector<HandheldCopy>& copies = m_copies[h];
        if (copies.empty() || !m_world->HasMailbox()) {
          note(verb + ": nothing: no copy of handheld " + std::to_string(h + 1) + " was taken yet");
          return;
        }
        const HandheldCopy copy = copies[copies.size() - 1 - step.value % copies.size()];
        if (!m_world->RestoreSettings(copy.folder, error)) {
          failWith({"world", verb + ": " + error});
          return;
        }
        // The client's settings are the copy's: its alarm switches as they
        // were then (Jane sees to them when she next starts the client).
        m_alarmsOn[h] = false;
        note(verb + ": handheld " + std::to_string(h + 1) + ": its settings file put back from the copy taken " +
             std::to_string(m_result.dockings - copy.docking) +
             " docking(s) ago (its counter of new ids with it), the message store as it is");
        return;
      }
      case StepKind::SettingsDamage: {
        if (damageWaits(verb)) return;
        if (!m_world->HasMailbox()) {
          note(verb + ": nothing: the handheld has no mailbox");
          return;
        }
        // One of the damages after "as it was".
        const SettingsDamage damage = kSettingsDamages[1 + step.value % (std::size(kSettingsDamages) - 1)];
        if (!m_world->DamageSettings(damage, error)) {
          failWith({"world", verb + ": " + error});
          return;
        }
        // A file that still reads (its generation changed) is no damage a
        // docking may report: it must carry everything as ever. One that does
        // not is made anew, and the client's alarm switches with it.
        m_settingsDamaged = damage != SettingsDamage::Generation;
        m_settingsMissing = damage == SettingsDamage::Missing;
        if (m_settingsDamaged) m_alarmsOn[h] = false;
        note(verb + ": handheld " + std::to_string(h + 1) + ": " + NameOf(damage));
        return;
      }
      case StepKind::FullResync: {
        if (!m_world->RequestFullResync(error)) {
          failWith({"world", verb + ": " + error});
          return;
        }
        m_model.resyncRequested = true;
        note(verb + ": \"Delete DB GW\" ticked in the console: the next docking carries the handheld's changes, empties its "
                    "mailbox and fills it again from pdaclient");
        return;
      }
      default:
        return;
    }
  }

  // A damaged record waits for the next docking of the handheld in the
  // cradle: the world steps that change handhelds leave it be (said).
  bool damageWaits(const std::string& verb) {
    if (!m_damaged && !m_settingsDamaged &&
        std::none_of(m_model.entities.begin(), m_model.entities.end(), [](const Entity& e) { return e.damaged; })) {
      return false;
    }
    note(verb + (m_settingsDamaged ? ": nothing: the handheld's settings file waits damaged for its next docking"
                                   : ": nothing: a damaged record waits for the next docking of this handheld"));
    return true;
  }

  // ---- Clocks ----

  // The machines a clock step moves: the desktop, the handheld, or both (a
  // traveller takes both).
  std::vector<platform::Machine> machinesOf(uint32_t value) {
    switch (value % 3) {
      case 0: return {platform::Machine::Desktop};
      case 1: return {platform::Machine::Handheld};
      default: return {platform::Machine::Desktop, platform::Machine::Handheld};
    }
  }
  std::string machineName(platform::Machine machine) const {
    return machine == platform::Machine::Desktop ? "the desktop" : "handheld " + std::to_string(m_current + 1);
  }
  // A machine's clock as a person reads it: "14:05 (UTC-07:00)".
  std::string clockText(platform::Machine machine) const {
    int32_t offset = 0;
    const platform::COleDateTime now(m_world->LocalNow(machine, &offset));
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d (UTC%c%02d:%02d)", now.GetHour(), now.GetMinute(), offset < 0 ? '-' : '+',
                  std::abs(offset) / 3600, std::abs(offset) % 3600 / 60);
    return text;
  }
  // Daylight-saving steps taken since the machine's zone was last chosen:
  // -1, 0 or 1 (summer time), so that a zone never drifts further.
  int& dstShift(platform::Machine machine) { return machine == platform::Machine::Desktop ? m_dstShift[0] : m_dstShift[1 + m_current]; }

  void clockStep(const Step& step) {
    const std::string verb = StepName(step.kind);
    std::string error, line;
    auto set = [&](platform::Machine machine, const platform::MachineClockSettings& clock, const std::string& what) {
      const std::string before = clockText(machine);
      if (!m_world->SetClock(machine, clock, error)) {
        failWith({"world", verb + ": " + machineName(machine) + ": " + error});
        return false;
      }
      line += (line.empty() ? "" : "; ") + machineName(machine) + " " + what + ", " + before + " -> " + clockText(machine);
      return true;
    };
    if (step.kind == StepKind::Zone) {
      // West to Los Angeles, east to Tokyo, or home to the host's zone.
      static const char* const zones[] = {"America/Los_Angeles", "Asia/Tokyo", ""};
      for (const platform::Machine machine : machinesOf(step.value)) {
        platform::MachineClockSettings clock = m_world->Clock(machine);
        int pick = static_cast<int>((step.value / 3) % 3);
        if (clock.zone == zones[pick]) pick = (pick + 1) % 3;
        int32_t before = 0, after = 0;
        m_world->LocalNow(machine, &before);
        clock.zone = zones[pick];
        if (!set(machine, clock, std::string("to ") + (*zones[pick] ? zones[pick] : "the host's zone"))) return;
        m_world->LocalNow(machine, &after);
        line += after < before ? " (west)" : after > before ? " (east)" : "";
        dstShift(machine) = 0;
      }
    } else if (step.kind == StepKind::Dst) {
      // Summer time begins (an hour forward) or ends (an hour back): the
      // zone's offset moves by an hour, the clock itself does not.
      for (const platform::Machine machine : machinesOf(step.value)) {
        int32_t offset = 0;
        m_world->LocalNow(machine, &offset);
        if (offset % 3600 != 0) continue;
        int& shift = dstShift(machine);
        const bool forward = shift < 0 || (shift == 0 && (step.value / 3) % 2 == 0);
        const int hours = offset / 3600 + (forward ? 1 : -1);
        platform::MachineClockSettings clock = m_world->Clock(machine);
        clock.zone = hours == 0 ? "Etc/UTC" : std::string("Etc/GMT") + (hours > 0 ? "-" : "+") + std::to_string(std::abs(hours));
        if (!set(machine, clock, forward ? "an hour forward (summer time begins)" : "an hour back (summer time ends)")) return;
        shift += forward ? 1 : -1;
      }
    } else {
      // The handheld's clock minutes behind or ahead of the desktop's, or
      // set right.
      static const int offsets[] = {-900, 900, -180, 420, 0};
      platform::MachineClockSettings clock = m_world->Clock(platform::Machine::Handheld);
      int pick = static_cast<int>(step.value % 5);
      if (clock.offsetSeconds == offsets[pick]) pick = (pick + 1) % 5;
      clock.offsetSeconds = offsets[pick];
      const std::string what = offsets[pick] == 0 ? "set right"
                               : std::to_string(std::abs(offsets[pick]) / 60) + " min " + (offsets[pick] < 0 ? "behind" : "ahead");
      if (!set(platform::Machine::Handheld, clock, what)) return;
    }
    note(verb + (line.empty() ? ": nothing: no clock of a whole-hour zone to move" : ": " + line));
  }

  // A posted item edited on the handheld; a docking that writes the edit
  // into the post office and is cut off before its copy-back (the cable
  // pulled at the copy-back's first file write); the desktop's clock an hour
  // west (the end of summer time, or a flight); the same item edited again
  // on the handheld. The next whole docking must carry the later edit: the
  // post office's item holds only the engine's own earlier write, whatever
  // its date now reads.
  void cutOffWestEdit(const Step& step) {
    const std::string verb = StepName(step.kind);
    if (m_settingsDamaged) {
      note(verb + ": nothing: the handheld's settings file waits damaged for the next docking");
      return;
    }
    Entity* target = pickOne(onHandheld([](const Entity& e) { return e.box == Box::Posted; }), step.pick);
    if (target == nullptr) {
      note(verb + ": nothing on the handheld to edit");
      return;
    }
    const Step edit{StepKind::Edit, step.pick, step.value};
    std::string line = handheldAction(edit, target);
    if (m_result.failed) return;
    note(verb + ": " + line);
    docking(Step{StepKind::Undock, 0, 0}, verb + ": the docking that carries it, cut off", false);
    if (m_result.failed) return;
    // A docking that empties the mailbox ("Delete DB GW") writes no file to
    // the handheld, so no cable pulled at a write cuts it off: it carries the
    // edit and the item leaves the handheld with the rest.
    if (m_lastWhole[m_current] || m_emptied[m_current]) {
      note(verb + ": nothing more: the docking was not cut off" +
           (m_emptied[m_current] ? std::string(" (it emptied the handheld's mailbox)") : std::string()));
      return;
    }
    // An hour west of where the desktop's clock is now.
    int32_t offset = 0;
    m_world->LocalNow(platform::Machine::Desktop, &offset);
    const int hours = offset / 3600 - 1;
    if (offset % 3600 != 0 || hours < -12) {
      note(verb + ": nothing: the desktop is in no whole-hour zone with one west of it");
      return;
    }
    platform::MachineClockSettings clock = m_world->Clock(platform::Machine::Desktop);
    clock.zone = hours == 0 ? "Etc/UTC" : std::string("Etc/GMT") + (hours > 0 ? "-" : "+") + std::to_string(std::abs(hours));
    const std::string before = clockText(platform::Machine::Desktop);
    std::string error;
    if (!m_world->SetClock(platform::Machine::Desktop, clock, error)) {
      failWith({"world", verb + ": the desktop: " + error});
      return;
    }
    dstShift(platform::Machine::Desktop) -= 1;
    note(verb + ": the desktop an hour west, " + before + " -> " + clockText(platform::Machine::Desktop));
    line = handheldAction(edit, target);
    if (m_result.failed) return;
    note(verb + ": again " + line);
  }

  bool switchHandheld() {
    std::string error;
    const int other = 1 - m_current;
    const bool isNew = (m_model.handhelds & HandheldBit(other)) == 0;
    if (!m_world->SwitchHandheld(error)) {
      failWith({"world", "taking up the other handheld: " + error});
      return false;
    }
    m_current = m_world->Handheld();
    if (isNew) m_model.NewHandheld(m_current);
    return true;
  }

  // Entities the handheld in Jane's hand shows now as the model last saw
  // them carried (none whose change waits on her other handheld).
  std::vector<Entity*> onHandheld(bool (*also)(const Entity&)) {
    const int h = m_current;
    return m_model.Filter([also, h](const Entity& e) {
      return e.OnHandheld(h) && !e.StaleOn(h) && !e.PendingElsewhere(h) && !e.damaged && (also == nullptr || also(e));
    });
  }

  // The handheld user's action of the step through the client; the line
  // that says what was done ("" when the step had nothing to act on and
  // says so itself). `forced`: the item to act on (an edit of that item).
  std::string handheldAction(const Step& step, Entity* forced = nullptr) {
    Entity* target = forced;
    unsigned command = 0;
    const char* verb = StepName(step.kind);
    switch (step.kind) {
      case StepKind::Read:
        target = pickOne(onHandheld([](const Entity& e) { return !e.read && !e.IsMailOfAHandheld(); }), step.pick);
        command = ID_ITEM_MARK_READ;
        break;
      case StepKind::Accept:
        target = pickOne(onHandheld([](const Entity& e) {
                        return e.kind == ItemKind::Appointment && e.box == Box::Received && !e.accepted;
                      }), step.pick);
        command = ID_ITEM_ACCEPT;
        break;
      case StepKind::Decline:
        target = pickOne(onHandheld([](const Entity& e) {
                        return e.kind == ItemKind::Appointment && e.box == Box::Received && e.po == PoState::Live;
                      }), step.pick);
        command = ID_ITEM_DECLINE;
        break;
      case StepKind::Complete:
        target = pickOne(onHandheld([](const Entity& e) { return e.kind == ItemKind::Task && !e.completed; }), step.pick);
        command = ID_ITEM_COMPLETED;
        break;
      case StepKind::Edit:
        if (target == nullptr) target = pickOne(onHandheld([](const Entity& e) { return e.box == Box::Posted; }), step.pick);
        break;
      case StepKind::Delete:
        target = pickOne(onHandheld([](const Entity& e) { return e.po == PoState::Live; }), step.pick);
        command = ID_ITEM_DELETE;
        break;
      case StepKind::Undelete: {
        // An item deleted (or declined) here whose record the handheld still
        // shows in its trash: no whole docking carried the deletion, one cut
        // off may have.
        const ObservedHandheld shown = m_world->ReadHandheld();
        const int h = m_current;
        // (One whose trash the client emptied since shows nowhere.)
        std::vector<Entity*> deleted = m_model.Filter([&](const Entity& e) {
          return e.pendingHandheld && e.pendingOn == h && e.po == PoState::Trash && !e.trashEmptied && !e.damaged &&
                 !e.lost && std::any_of(shown.records.begin(), shown.records.end(), [&](const HandheldRecord& r) {
                   return r.subject == e.subject && (r.status & kDeletedStatus) != 0 && (r.status & kPurgedStatus) == 0;
                 });
        });
        // An odd value takes, where there is one, an item whose deletion a
        // cut-off docking carried (pdaclient shows it in its trash).
        if (step.value % 2 == 1 && !deleted.empty()) {
          const ObservedPostOffice po = m_world->ReadPostOffice();
          std::vector<Entity*> carried;
          for (Entity* e : deleted) {
            if (std::any_of(po.jane.begin(), po.jane.end(),
                            [&](const PoItem& item) { return item.inTrash && item.itemId == e->itemId; })) {
              carried.push_back(e);
            }
          }
          if (!carried.empty()) deleted = carried;
        }
        target = pickOne(deleted, step.pick);
        command = ID_ITEM_UNDELETE;
        break;
      }
      case StepKind::Mail:
      case StepKind::Note:
      case StepKind::Alarm:
      case StepKind::EarlierClientMail:
        return newItem(step);
      case StepKind::DeleteCutOff:
        return deleteCutOff(step);
      default:
        return "";
    }
    if (target == nullptr) return std::string(verb) + ": nothing on the handheld to " + verb;
    std::string how, error;
    const std::string subject = target->subject;
    std::string newSubject, newBody;
    const bool done = m_world->WithClient([&](CClientApp& app, std::string& err) {
      if (step.kind == StepKind::Edit) {
        newSubject = m_model.NewSubject(subject.substr(0, subject.find(" #")) + ", rewritten");
        newBody = "Rewritten on the handheld: " + newSubject;
        how = "its row, in the compose form";
        return m_world->Compose(app, 0, subject, "", newSubject, newBody, 0, err);
      }
      if (step.kind == StepKind::Delete) AnswerDeleteInTheMailboxAndHere();
      return m_world->ItemCommand(app, subject, command, how, err);
    }, error);
    if (!done) {
      // During a docking that empties the mailbox ("Delete DB GW") the
      // client Jane opens waits for the run's writer lock and then opens the
      // emptied mailbox (or the new one it makes): the item she meant to act
      // on is no longer there.
      if (m_inRun && m_emptyingRun && [&] {
            const ObservedHandheld shown = m_world->ReadHandheld();
            return std::none_of(shown.records.begin(), shown.records.end(),
                                [&](const HandheldRecord& r) { return r.subject == subject; });
          }()) {
        return std::string(verb) + ": nothing: the docking emptied the mailbox the client waited for";
      }
      failWith({"client", std::string(verb) + " \"" + subject + "\" in the client: " + error});
      return "";
    }
    if (!target->pendingHandheld) target->beforeHandheld = target->Showing();
    target->pendingHandheld = true;
    target->pendingOn = m_current;
    target->duringRun = target->duringRun || m_inRun;
    switch (step.kind) {
      case StepKind::Read: target->read = true; break;
      case StepKind::Accept: target->accepted = true; break;
      case StepKind::Decline: target->po = PoState::Trash; break;
      case StepKind::Complete: target->completed = true; break;
      case StepKind::Delete: target->po = PoState::Trash; break;
      case StepKind::Undelete: m_model.TakenBackOnHandheld(*target); break;
      case StepKind::Edit:
        target->oldSubjects.push_back(target->subject);
        target->subject = newSubject;
        target->body = newBody;
        target->read = true;  // the form opens the item
        break;
      default: break;
    }
    return std::string(verb) + " \"" + subject + "\"" + (newSubject.empty() ? "" : " -> \"" + newSubject + "\"") +
           " (" + how + ")";
  }

  // Jane deletes on the handheld ("in the mailbox and here") a mail or a
  // note written there that a cut-off docking made (or sent) in pdaclient,
  // as pdaclient shows it, and with an odd value empties the handheld's
  // trash after it. The deletion reaches that item as any deletion does:
  // after the next whole docking it is in pdaclient's trash and nowhere on
  // the handheld; a mail that went out went out once, and one whose draft
  // alone was made never goes.
  std::string deleteCutOff(const Step& step) {
    const std::string verb = StepName(step.kind);
    const int h = m_current;
    const ObservedPostOffice po = m_world->ReadPostOffice();
    std::vector<std::pair<Entity*, PoItem>> made;
    for (Entity& e : m_model.entities) {
      if (!e.madeOnHandheld || e.madeOn != h || !e.pendingHandheld || e.pendingOn != h || !e.carryTried ||
          e.po != PoState::None || e.lost || e.damaged || e.sendingInDoubt || e.duringRun) {
        continue;
      }
      for (const PoItem& item : po.jane) {
        if (item.subject == e.subject && !item.inTrash) made.emplace_back(&e, item);
      }
    }
    if (made.empty()) return verb + ": nothing on the handheld that a cut-off docking made in pdaclient";
    const auto& [target, item] = made[step.pick % made.size()];
    const bool emptyTrash = step.value % 2 == 1;
    std::string how, error;
    const bool done = m_world->WithClient([&](CClientApp& app, std::string& err) {
      AnswerDeleteInTheMailboxAndHere();
      return m_world->ItemCommand(app, target->subject, ID_ITEM_DELETE, how, err) &&
             (!emptyTrash || m_world->EmptyTrash(app, err));
    }, error);
    if (!done) {
      failWith({"client", verb + " \"" + target->subject + "\" in the client: " + error});
      return "";
    }
    const bool wentOut = item.boxType == 2;
    target->po = PoState::Trash;
    target->deletedUnsent = target->IsMailOfAHandheld() && !wentOut;
    return verb + " \"" + target->subject + "\" (" + how + "; " +
           (target->kind != ItemKind::Mail ? "made" : wentOut ? "sent" : "its draft made") +
           " by a cut-off docking" + (emptyTrash ? "; the handheld's trash emptied" : "; the handheld's trash kept") + ")";
  }

  std::string newItem(const Step& step) {
    Entity e;
    e.madeOnHandheld = true;
    e.madeOn = m_current;
    e.po = PoState::None;
    e.pendingHandheld = true;
    e.pendingOn = m_current;
    unsigned command = 0;
    std::string to;
    double start = 0;
    if (step.kind == StepKind::Mail || step.kind == StepKind::EarlierClientMail) {
      e.kind = ItemKind::Mail;
      e.box = Box::Sent;
      e.folder = FolderSlot::SentItems;
      e.subject = m_model.NewSubject("Note to Bob");
      to = "bob@example.org";
      command = ID_NEW_MAIL;
    } else if (step.kind == StepKind::Note) {
      e.kind = ItemKind::Note;
      e.box = Box::Posted;
      e.folder = FolderSlot::Mailbox;
      e.read = true;
      e.subject = m_model.NewSubject("Idea");
      command = ID_NEW_POSTED_NOTE;
    } else {
      e.kind = ItemKind::Appointment;
      e.box = Box::Posted;
      e.folder = FolderSlot::Mailbox;
      e.read = true;
      e.subject = m_model.NewSubject("Meeting");
      e.start = startOfToday() + 1 + step.value % 9 + 10 * kHour;
      e.end = e.start + kHour;
      e.alarmLead = m_options.alarms ? 15 : 0;
      start = e.start;
      command = ID_NEW_POSTED_APPOINTMENT;
    }
    e.body = "Written on the handheld: " + e.subject;
    std::string error;
    const bool done = step.kind == StepKind::EarlierClientMail
                          ? m_world->MailAsAnEarlierClient(e.subject, to, e.body, error)
                          : m_world->WithClient([&](CClientApp& app, std::string& err) {
                              return m_world->Compose(app, command, "", to, e.subject, e.body, start, err);
                            }, error);
    if (!done) {
      failWith({"client", std::string(StepName(step.kind)) + " in the client: " + error});
      return "";
    }
    e.duringRun = m_inRun;
    m_model.Add(e);
    return std::string(StepName(step.kind)) + ": new " + KindName(e.kind) + " \"" + e.subject + "\"";
  }

  void postOfficeStep(const Step& step) {
    std::string error;
    const char* verb = StepName(step.kind);
    auto onlyInPostOffice = [&](bool (*also)(const Entity&)) {
      return m_model.Filter([also](const Entity& e) {
        return e.po == PoState::Live && !e.pendingHandheld && !e.damaged && !e.lost && !e.itemId.empty() && also(e);
      });
    };
    switch (step.kind) {
      case StepKind::PoNew: {
        const double today = startOfToday();
        Entity e;
        switch (step.value % 4) {
          case 0:
            e = entity(ItemKind::Mail, Box::Received, "News from Bob", (step.value / 4) % 2 ? FolderSlot::Projects : FolderSlot::Mailbox);
            break;
          case 1:
            e = entity(ItemKind::Appointment, Box::Received, "Invitation", FolderSlot::Mailbox);
            e.start = today + 1 + (step.value / 4) % 10 + 15 * kHour;
            e.end = e.start + kHour;
            e.alarmLead = 30;
            break;
          case 2:
            e = entity(ItemKind::Task, Box::Posted, "Chore", FolderSlot::Calendar);
            e.start = today + (step.value / 4) % 7;
            break;
          default:
            e = entity(ItemKind::Note, Box::Posted, "Memo", FolderSlot::Calendar);
            e.start = today;
            break;
        }
        if (!m_world->AddItem(e, error)) {
          failWith({"post office", error});
          return;
        }
        e.po = PoState::Live;
        e.staleOn = m_model.handhelds;
        e.duringRun = m_inRun;
        m_model.Add(e);
        note(std::string(verb) + ": " + KindName(e.kind) + " \"" + e.subject + "\"");
        return;
      }
      case StepKind::PoChange: {
        // (A draft kept on the handheld for a mail in doubt is no item the
        // search brings: a change in pdaclient stays there.)
        Entity* e = pickOne(onlyInPostOffice([](const Entity& x) { return !x.IsMailOfAHandheld(); }), step.pick);
        if (e == nullptr) break;
        const std::string subject = m_model.NewSubject(e->subject.substr(0, e->subject.find(" #")) + ", changed");
        const std::string body = "Changed in the post office: " + subject;
        if (!m_world->ChangeItem(e->itemId, subject, body, error)) {
          failWith({"post office", error});
          return;
        }
        note(std::string(verb) + ": \"" + e->subject + "\" -> \"" + subject + "\"");
        e->oldSubjects.push_back(e->subject);
        e->subject = subject;
        e->body = body;
        e->staleOn = m_model.handhelds;
        return;
      }
      case StepKind::PoDelete: {
        Entity* e = pickOne(onlyInPostOffice([](const Entity&) { return true; }), step.pick);
        if (e == nullptr) break;
        if (!m_world->DeleteItem(e->itemId, error)) {
          failWith({"post office", error});
          return;
        }
        note(std::string(verb) + ": \"" + e->subject + "\" to the trash");
        e->po = PoState::Trash;
        e->staleOn = m_model.handhelds;
        return;
      }
      case StepKind::PoMove: {
        Entity* e = pickOne(onlyInPostOffice([](const Entity& x) { return x.kind == ItemKind::Mail && x.box == Box::Received; }),
                         step.pick);
        if (e == nullptr) break;
        static const FolderSlot places[] = {FolderSlot::Mailbox, FolderSlot::Projects, FolderSlot::Archive};
        FolderSlot to = places[step.value % 3];
        if (to == e->folder) to = places[(step.value + 1) % 3];
        if (!m_world->MoveItem(e->itemId, to, error)) {
          failWith({"post office", error});
          return;
        }
        note(std::string(verb) + ": \"" + e->subject + "\" from \"" + m_model.folderNames[e->folder] + "\" to \"" +
             m_model.folderNames[to] + "\"");
        e->folder = to;
        e->setAside = false;
        e->staleOn = m_model.handhelds;
        return;
      }
      case StepKind::PoRename: {
        const FolderSlot slot = step.value % 2 ? FolderSlot::Archive : FolderSlot::Projects;
        const std::string name = std::string(slot == FolderSlot::Archive ? "Archive" : "Projects") + " " +
                                 std::to_string(++m_model.renames + 1);
        if (!m_world->RenameFolder(slot, name, error)) {
          failWith({"post office", error});
          return;
        }
        note(std::string(verb) + ": \"" + m_model.folderNames[slot] + "\" -> \"" + name + "\"");
        m_model.folderNames[slot] = name;
        return;
      }
      case StepKind::PoPurge:
        purgeStep(step);
        return;
      case StepKind::PoUndelete:
        undeleteAtTheDesk(step);
        return;
      case StepKind::Damage: {
        const int h = m_current;
        Entity* e = pickOne(m_model.Filter([h](const Entity& x) {
                           return x.OnHandheld(h) && !x.StaleOn(h) && !x.PendingElsewhere(h) && !x.damaged;
                         }), step.pick);
        if (e == nullptr) break;
        const uint64_t at = m_world->DamageRecord(e->subject);
        if (at == 0) {
          note(std::string(verb) + ": \"" + e->subject + "\" has no record to damage");
          return;
        }
        note(std::string(verb) + ": the record of \"" + e->subject + "\" (at " + std::to_string(at) + ")");
        e->damaged = true;
        m_damaged = true;
        m_damagedAt = at;
        return;
      }
      default:
        break;
    }
    note(std::string(verb) + ": nothing to do it to");
  }

  // Jane deletes an item in pdaclient and (but for one value in four)
  // empties her trash. With an even value she picks, when there is one, an
  // item that a cut-off docking made for a mail or a note written on the
  // handheld (the issue of a mail sent twice: the docking sent it and was
  // cut off before its copy-back, and she deleted the sent mail); else one
  // of the items the model knows in pdaclient.
  void purgeStep(const Step& step) {
    const std::string verb = StepName(step.kind);
    const bool emptyTrash = (step.value / 2) % 4 != 0;
    std::string error;
    Entity* target = nullptr;
    PoItem cutOffItem;
    const ObservedPostOffice po = m_world->ReadPostOffice();
    if (step.value % 2 == 0) {
      std::vector<std::pair<Entity*, PoItem>> made;
      for (Entity& e : m_model.entities) {
        if (!e.madeOnHandheld || !e.pendingHandheld || !e.carryTried || e.po != PoState::None || e.lost || e.damaged) {
          continue;
        }
        for (const PoItem& item : po.jane) {
          if (item.subject == e.subject && !item.inTrash && !RemovedPartMade(item)) made.emplace_back(&e, item);
        }
      }
      if (!made.empty()) {
        const auto& chosen = made[step.pick % made.size()];
        target = chosen.first;
        cutOffItem = chosen.second;
      }
    }
    const bool cutOff = target != nullptr;
    if (!cutOff) {
      target = pickOne(m_model.Filter([](const Entity& e) {
                         return e.po == PoState::Live && !e.pendingHandheld && !e.damaged && !e.lost && !e.itemId.empty();
                       }), step.pick);
    }
    if (target == nullptr) {
      note(verb + ": nothing to do it to");
      return;
    }
    const std::string itemId = cutOff ? cutOffItem.itemId : target->itemId;
    int emptied = 0;
    if (!m_world->PurgeItem(itemId, emptyTrash, emptied, error)) {
      failWith({"post office", verb + ": " + error});
      return;
    }
    const PoState after = emptyTrash ? PoState::Gone : PoState::Trash;
    std::string what;
    if (!cutOff) {
      target->po = after;
      target->staleOn = m_model.handhelds;
    } else if (cutOffItem.boxType == 2) {
      // The mail went out: never again. Whether the next docking knows it
      // did is the journal's word once the item is purged.
      what = " (sent by a cut-off docking)";
      target->po = after;
    } else if (target->box == Box::Sent) {
      // A mail not sent yet (its draft, as the cut-off docking left it):
      // it still goes out, once, unless the next docking cannot tell.
      what = " (the draft a cut-off docking made of a mail)";
    } else {
      what = " (made by a cut-off docking)";
      target->po = after;
    }
    if (emptyTrash) {
      // The trash as Jane empties it: what was in it, and the item she
      // just deleted.
      std::vector<std::string> trash{target->subject};
      for (const PoItem& item : po.jane) {
        if (item.inTrash) trash.push_back(item.subject);
      }
      trashEmptied(trash);
    }
    note(verb + ": \"" + target->subject + "\"" + what + " deleted in pdaclient" +
         (emptyTrash ? ", the trash emptied (" + std::to_string(emptied) + " items gone for good)" : ", the trash kept"));
  }

  // Jane takes an item back out of the trash in pdaclient: one she or a
  // docking deleted there, or one deleted on a handheld whose deletion a
  // cut-off docking carried (when the deletion was all that handheld did to
  // it). It is to be in its folder on both sides, as she sees it.
  void undeleteAtTheDesk(const Step& step) {
    const std::string verb = StepName(step.kind);
    const ObservedPostOffice po = m_world->ReadPostOffice();
    std::vector<std::pair<Entity*, PoItem>> inTrash;
    for (Entity& e : m_model.entities) {
      if (e.lost || e.damaged || e.duringRun || e.trashEmptied || e.IsMailOfAHandheld() || e.po != PoState::Trash ||
          e.itemId.empty()) {
        continue;
      }
      if (e.pendingHandheld) {
        Entity before = e;
        if (!e.beforeHandheld) continue;
        before.Show(*e.beforeHandheld);
        if (before.subject != e.subject || before.body != e.body || before.read != e.read || before.accepted != e.accepted ||
            before.completed != e.completed) {
          continue;
        }
      }
      for (const PoItem& item : po.jane) {
        if (item.inTrash && item.itemId == e.itemId && item.subject == e.subject) inTrash.emplace_back(&e, item);
      }
    }
    if (inTrash.empty()) {
      note(verb + ": nothing in the trash to take back");
      return;
    }
    // An odd value takes, where there is one, an item deleted on a handheld
    // whose deletion a cut-off docking carried.
    if (step.value % 2 == 1 &&
        std::any_of(inTrash.begin(), inTrash.end(), [](const auto& candidate) { return candidate.first->pendingHandheld; })) {
      std::erase_if(inTrash, [](const auto& candidate) { return !candidate.first->pendingHandheld; });
    }
    const auto& [e, item] = inTrash[step.pick % inTrash.size()];
    std::string error;
    if (!m_world->UndeleteItem(item.itemId, error)) {
      failWith({"post office", verb + ": " + error});
      return;
    }
    const bool handhelds = e->pendingHandheld;
    m_model.TakenBackAtTheDesk(*e, item);
    note(verb + ": \"" + e->subject + "\" taken back out of the trash in pdaclient" +
         (handhelds ? " (deleted on the handheld, the deletion carried by a cut-off docking)" : ""));
  }

  // Jane emptied her trash, which held the items of these subjects (as
  // pdaclient showed it just before): everything in it is gone; a deletion still waiting on a
  // handheld may have been carried by a cut-off docking. A mail written on
  // a handheld that no whole docking carried, whose item a cut-off docking
  // made (sent, or began to send) and which was in the trash, may have gone
  // out as far as the next docking can tell: a "sending" line whose item is
  // gone says no more (whoever put the item there: Jane, at this purge or
  // an earlier one, or the engine removing what it began, cut off before
  // its "gone" line).
  void trashEmptied(const std::vector<std::string>& trash) {
    for (Entity& e : m_model.entities) {
      if (e.madeOnHandheld && e.box == Box::Sent && e.pendingHandheld && e.carryTried && !e.lost &&
          std::find(trash.begin(), trash.end(), e.subject) != trash.end()) {
        e.sendingInDoubt = true;
      }
      if (e.po != PoState::Trash) continue;
      if (!e.pendingHandheld) {
        e.po = PoState::Gone;
      } else if (e.carryTried) {
        e.trashEmptied = true;
      }
    }
  }

  // A docking that kept a mail in doubt as a draft says so by the mail's
  // subject; the model takes it as a draft on the handheld that wrote it
  // and in pdaclient. True when the docking told of one; a mail that was
  // not in doubt is a failure.
  bool learnMailsInDoubt(const DockingResult& result) {
    static const std::string kTold = "Not sent again: \"";
    bool told = false;
    for (const std::string& line : result.log) {
      const size_t at = line.find(kTold);
      if (at == std::string::npos) continue;
      const size_t from = at + kTold.size();
      const size_t to = line.find('"', from);
      const std::string subject = line.substr(from, to == std::string::npos ? std::string::npos : to - from);
      Entity* e = m_model.BySubject(subject);
      if (e == nullptr || !e->sendingInDoubt || !e->IsMailOfAHandheld()) {
        failWith({"kept as a draft", "a docking kept \"" + subject + "\" as a draft, which was not in doubt"});
        continue;
      }
      told = true;
      e->box = Box::Draft;
      e->po = PoState::Live;
    }
    return told;
  }

  // ---- Jane's address book ------------------------------------------------------------

  std::string newPhone(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "555-%04u", static_cast<unsigned>((value + 7919u * ++m_phones) % 10000));
    return text;
  }

  void contactStep(const Step& step) {
    const std::string verb = StepName(step.kind);
    const int h = m_current;
    const std::string handheld = "handheld " + std::to_string(h + 1);
    std::string error;
    auto pick = [&](auto wanted) -> Person* {
      std::vector<Person*> from;
      for (Person& p : m_model.people) {
        if (!p.wiped && !p.uncertain && !p.pendingHandheld && p.inPostOffice && wanted(p)) from.push_back(&p);
      }
      return pickOne(from, step.pick);
    };
    switch (step.kind) {
      case StepKind::Contact: {
        static const char* const firsts[] = {"Ann", "Bob", "Cyd", "Dee", "Eve", "Fay"};
        static const char* const lasts[] = {"Lee", "Kim", "Roe", "Fox", "Ray", "Poe"};
        Person p;
        p.first = firsts[step.value % 6];
        p.last = std::string(lasts[(step.value / 6) % 6]) + "-" + std::to_string(++m_people);
        p.phone = p.pendingPhone = newPhone(step.value);
        p.madeOnHandheld = true;
        p.inPostOffice = false;
        p.pendingHandheld = true;
        p.pendingOn = h;
        if (!m_world->AddContact(p, error)) {
          failWith({"handheld contacts", verb + ": " + error});
          return;
        }
        m_model.people.push_back(p);
        note(verb + ": \"" + p.Name() + "\", phone " + p.phone + ", typed into the contacts of " + handheld);
        return;
      }
      case StepKind::ContactEdit: {
        // Someone the handheld shows as pdaclient has them.
        Person* p = pick([&](const Person& x) { return (x.staleOn & HandheldBit(h)) == 0; });
        if (p == nullptr) break;
        const std::string phone = newPhone(step.value);
        if (!m_world->SetContactPhone(p->last, phone, error)) {
          failWith({"handheld contacts", verb + ": " + error});
          return;
        }
        note(verb + ": \"" + p->Name() + "\" on " + handheld + ", phone " + p->phone + " -> " + phone);
        p->pendingHandheld = true;
        p->pendingOn = h;
        p->pendingPhone = phone;
        p->carryTried = false;
        return;
      }
      case StepKind::PoContact: {
        Person* p = step.value % 3 == 0 ? nullptr : pick([](const Person&) { return true; });
        const std::string phone = newPhone(step.value);
        if (p == nullptr) {
          Person added;
          static const char* const firsts[] = {"Gus", "Hal", "Ida", "Jo"};
          added.first = firsts[step.value % 4];
          added.last = "Desk-" + std::to_string(++m_people);
          added.phone = phone;
          added.staleOn = m_model.handhelds;
          if (!m_world->AddEntry(added, error)) {
            failWith({"post office", verb + ": " + error});
            return;
          }
          m_model.people.push_back(added);
          note(verb + ": \"" + added.Name() + "\", phone " + phone + ", added to \"Work Contacts\" in pdaclient");
          return;
        }
        if (!m_world->SetEntryPhone(p->last, phone, error)) {
          failWith({"post office", verb + ": " + error});
          return;
        }
        note(verb + ": \"" + p->Name() + "\" in pdaclient, phone " + p->phone + " -> " + phone);
        p->oldPhones.push_back(p->phone);
        p->phone = phone;
        p->staleOn = m_model.handhelds;
        return;
      }
      default:
        return;
    }
    note(verb + ": nothing to do it to");
  }

  // ---- Dockings -------------------------------------------------------------------------

  void docking(const Step& step, const std::string& what, bool mustSucceed) {
    DockingFaults faults;
    std::string fault;
    // What the world does during the run that is no fault (Jane at her
    // desk): said with the docking, which must report success all the same.
    std::string desk;
    switch (step.kind) {
      case StepKind::PoBusy:
        // While the run reads the handheld's records, writes its changes, or
        // searches the post office.
        static const char* const from[] = {"Get Device Messages", "Update Device Messages", "Get pdaclient Messages"};
        faults.busyMs = 500 + static_cast<int>(step.value % 2500);
        faults.busyAtLine = from[(step.value / 2500) % 3];
        fault = "the post office busy for " + std::to_string(faults.busyMs) + " ms from \"" + faults.busyAtLine + "\" on";
        break;
      case StepKind::PoFail:
        if (step.value % 4 == 3) {
          // A disk that is full by the time a mail is sent: the sending is
          // refused, and so is the removal of the mail made for it.
          faults.refuseSending = faults.refuseRemoval = true;
          fault = "the post office refusing to send and to remove";
          break;
        }
        // A disk full from the start, or one that fills up during the run.
        faults.refuseWritesAfter = step.value % 3 == 0 ? 0 : static_cast<int>(1 + step.value % 6);
        fault = faults.refuseWritesAfter == 0
                    ? "the post office refusing every write"
                    : "the post office refusing every write after the first " + std::to_string(faults.refuseWritesAfter);
        break;
      case StepKind::Kill: {
        const uint32_t choice = step.value % static_cast<uint32_t>(kRunLineCount + (m_kinds.killMidWrite ? kFaultPointCount : 0));
        if (choice >= static_cast<uint32_t>(kRunLineCount)) {
          // At a point of the merge's writes, as the engine reaches it.
          faults.killAtPoint = kEngineFaultPoints[choice - kRunLineCount];
          // A part-made item is removed when its making fails: here its
          // sending is refused.
          faults.refuseSending = IsRemovalPoint(faults.killAtPoint);
          fault = "the agent killed at the merge's point \"" + faults.killAtPoint + "\"" +
                  (faults.refuseSending ? " (the post office refusing to send)" : "");
          break;
        }
        faults.killAtLine = kRunLines[choice];
        // The handheld's changes are written into the post office soon
        // after "Get Device Folders" and until "Get pdaclient Messages" (the
        // log is watched every 30 ms).
        if (!m_kinds.killMidWrite && choice >= 2 && choice <= 4) faults.killAtLine = kRunLines[5];
        // Once the files go back the run holds the handheld's writer lock
        // until its stamp, under a second after the copy-back.
        if (!m_kinds.killBeforeStamp && choice >= 6) faults.killAtLine = kRunLines[5];
        fault = "the agent killed at \"" + faults.killAtLine + "\"";
        break;
      }
      case StepKind::Undock:
        faults.undockAfterWrites = 1 + static_cast<int>(step.value % 12);
        fault = "undocked at file write " + std::to_string(faults.undockAfterWrites);
        break;
      case StepKind::FailMove:
        faults.failMove = 1 + static_cast<int>(step.value % 10);
        fault = "file move " + std::to_string(faults.failMove) + " on the handheld failing";
        break;
      case StepKind::WorkDuringRun: {
        faults.workAtLine = step.value % 2 ? "Open Databases" : "Get pdaclient Messages";
        static const StepKind work[] = {StepKind::Mail, StepKind::Read, StepKind::Note, StepKind::Complete};
        const Step action{work[(step.value / 2) % 4], step.pick, step.value};
        faults.work = [this, action] {
          // (A settings file that waits damaged is no file for the client.)
          const std::string line = m_settingsDamaged ? std::string() : handheldAction(action);
          m_duringRun = line.empty() ? "nothing" : line;
        };
        fault = "the user working in the client from \"" + faults.workAtLine + "\" on";
        break;
      }
      case StepKind::DeskDuringRun:
        deskDuringRun(step, faults, desk);
        break;
      case StepKind::PoDuringRun: {
        // Jane's desktop client, or a colleague's mail, changes the post
        // office while the run merges.
        faults.workAtLine = step.value % 2 ? "Get pdaclient Messages" : "Put Device Messages";
        const Step change{StepKind::PoNew, step.pick, step.value / 2};
        faults.work = [this, change] {
          const size_t before = m_result.transcript.size();
          postOfficeStep(change);
          m_duringRun = m_result.transcript.size() > before ? m_result.transcript.back().substr(m_stepLabel.size()) : "nothing";
          if (m_result.transcript.size() > before) m_result.transcript.pop_back();
        };
        fault = "the post office changed from \"" + faults.workAtLine + "\" on";
        break;
      }
      default:
        break;
    }
    const int h = m_current;
    const bool resync = m_model.resyncRequested;
    const bool noChanges = step.kind == StepKind::DockAgain && m_lastWhole[h] && !resync && !m_model.AnythingPending(h);
    // A docking that carries something moves the desk's anchor on once it
    // went through (one with nothing to carry may or may not).
    const bool moves = m_model.AnythingPending(h);
    ObservedPostOffice poBefore;
    ObservedHandheld handheldBefore;
    ObservedAddressBook bookBefore;
    if (noChanges) {
      poBefore = m_world->ReadPostOffice();
      handheldBefore = m_world->ReadHandheld();
      if (m_options.contacts) bookBefore = m_world->ReadAddressBook();
    }
    // A killed docking on a mailbox as an earlier build left it (no
    // generation), its journals lost after the kill.
    const bool earlier = m_settings.earlierMailboxKills && step.kind == StepKind::Kill;
    if (earlier) {
      std::string error;
      if (!m_world->ForgetGeneration(error)) {
        failWith({"world", error});
        return;
      }
    }
    m_duringRun.clear();
    m_inRun = true;
    m_emptyingRun = resync;
    const bool settingsDamaged = m_settingsDamaged;
    const DockingResult result = m_world->Dock(faults);
    // A docking that put its set in place replaced the damaged settings file.
    if (m_settingsDamaged && !m_world->SettingsStillDamaged()) m_settingsDamaged = m_settingsMissing = false;
    m_inRun = false;
    m_emptyingRun = false;
    ++m_result.dockings;
    if (result.killed) ++m_result.killedDockings;
    const bool loseJournals = earlier || (m_settings.journalsLostAfterKills && step.kind == StepKind::Kill);
    const int journalsLost = loseJournals ? m_world->LoseJournals() : 0;
    const bool doubleJournals = m_settings.journalsDoubledAfterKills && step.kind == StepKind::Kill;
    const int linesDoubled = doubleJournals ? m_world->DoubleJournals() : 0;
    if (!faults.holdAt.empty() && !result.held && !result.killed) m_duringRun = "nothing: the run never stood there";
    note(what + (fault.empty() ? "" : " with " + fault) + (desk.empty() ? "" : " with " + desk) +
         (resync ? " (\"Delete DB GW\" set)" : "") +
         (earlier ? " on a mailbox without a generation" : "") + ": " + result.Summary() +
         (m_duringRun.empty() ? "" : "; during it: " + m_duringRun) +
         (loseJournals ? "; " + std::to_string(journalsLost) + " journal(s) lost after it" : "") +
         (doubleJournals ? "; " + std::to_string(linesDoubled) + " journal line(s) written again under a second generation"
                         : ""));
    if (m_result.failed) return;  // the user's work during the run failed
    // A sanitizer's report is a finding of its own: the agent's status is the
    // sanitizer's then, and the docking is not judged by it.
    if (!result.sanitizerReport.empty()) {
      failWith({"sanitizer report", "the agent's sanitizer build reported:\n" + result.sanitizerReport});
      return;
    }
    checkDeskBackSaid(result, result.reportedSuccess, moves);
    if (m_result.failed) {
      dumpLog(result);
      return;
    }
    learnPartMade(result);
    const bool toldDoubt = learnMailsInDoubt(result);
    if (m_result.failed) return;
    const ObservedPostOffice po = m_world->ReadPostOffice();
    ObservedHandheld handheld = m_world->ReadHandheld();
    // After a reset that kept the handheld's identity the docking names the
    // contacts store made anew, what was added there since the last docking
    // gone, and reports no success for it; it carried everything all the
    // same. (One cut off before may have named it already.)
    const bool storeNamed = m_contactsStoreNew[h] && !result.reportedSuccess && OnlyTheStoreMadeAnew(result);
    const bool whole = result.reportedSuccess || storeNamed;
    if (storeNamed) note("  it named the contacts store made anew by the reset");
    if (whole) m_contactsStoreNew[h] = false;
    if (whole && m_options.contacts) m_contactsDocked[h] = true;
    // A run that carried out "Delete DB GW" cleared it in the profile.
    const bool resyncDone = resync && !m_world->FullResyncRequested();
    // A run that ended before its copy-back leaves the store this check
    // damaged as it was (the client may have written to it since): its
    // broken frame is the check's own.
    if (!whole && m_damaged && !handheld.setProblems.empty() && m_world->StillDamaged(m_damagedAt)) {
      note("  the handheld still holds the message store as damaged (" + std::to_string(handheld.setProblems.size()) +
           " problem(s) of its own check)");
      handheld.setProblems.clear();
    }
    // A docking that kept a mail in doubt as a draft says so and fails; one
    // that met a damaged settings file may say so.
    const bool faulted = !fault.empty() || m_damaged || toldDoubt || settingsDamaged;
    // A docking without a fault must report success (after a damaged
    // record it may report the damage once); the sequence's last one must.
    if (!whole && (mustSucceed || !faulted)) {
      failWith({"docking failed", "a docking without a fault did not report success: " + result.Summary()});
      dumpLog(result);
      return;
    }
    if (!result.agentEnded) {
      failWith({"agent hung", "the agent did not end within its time"});
      dumpLog(result);
      return;
    }
    if (resync && whole && !resyncDone) {
      failWith({"full resynchronization left set",
                "a docking that reported success left \"Delete DB GW\" set: the next one would empty the handheld again"});
      dumpLog(result);
      return;
    }
    // An emptied mailbox (a full resynchronization) holds nothing, or is not
    // there at all, until a docking fills it again; or only what Jane made
    // in the client during the run that emptied it (the client waited for
    // the run's lock, found no mailbox and made a new one: the next docking
    // carries that work and fills it).
    const bool onlyWorkOfTheRun = std::all_of(handheld.records.begin(), handheld.records.end(), [&](const HandheldRecord& r) {
      const Entity* e = m_model.BySubject(r.subject);
      return e != nullptr && e->duringRun && e->madeOnHandheld && e->pendingHandheld && e->pendingOn == h;
    });
    const bool emptied =
        (resyncDone || m_emptied[h]) && (handheld.noDatabase || handheld.records.empty() || (resyncDone && onlyWorkOfTheRun));
    // After a docking that reported success both sides must show the model
    // as it is once everything was carried.
    Model expected = m_model;
    expected.runKilled = result.killed;
    if (whole) expected.DockingCarriedAll(po, handheld, h);
    if (resyncDone) {
      expected.resyncRequested = false;
      expected.HandheldEmptied(h, handheld, whole && !emptied);
    }
    const Model::Clocks clocks{now(), m_world->LocalNow(platform::Machine::Handheld)};
    std::vector<Failure> failures = expected.Check(po, handheld, whole, m_kinds, clocks, h, emptied);
    ObservedAddressBook book;
    if (m_options.contacts) {
      book = m_world->ReadAddressBook();
      if (whole) expected.ContactsCarried(h, book);
      for (const Failure& f : expected.CheckAddressBook(book, whole, h)) failures.push_back(f);
    }
    if (whole && faulted && !failures.empty()) {
      for (Failure& f : failures) {
        f.category = "reported success: " + f.category;
        f.text += " (yet the docking reported success)";
      }
    }
    for (const Failure& f : failures) failWith(f);
    if (!failures.empty()) {
      describe(po, handheld);
      if (m_options.contacts) describeBook(book);
      dumpLog(result);
      return;
    }
    if (noChanges && whole) checkNothingChanged(poBefore, handheldBefore, po, handheld);
    if (noChanges && whole && m_options.contacts) checkBookUnchanged(bookBefore, book);
    if (whole || resyncDone) m_model = expected;
    if (!whole) m_model.DockingTried(h);
    for (Entity& e : m_model.entities) e.duringRun = false;
    if (whole) {
      learnIds(po);
      m_damaged = false;
    }
    m_lastWhole[h] = whole;
    m_emptied[h] = emptied;
    if (resyncDone) m_alarmsOn[h] = false;  // the client's settings may have gone with the mailbox
    if (whole && !emptied && m_world->HasMailbox()) keepCopy(h);
    if (whole) keepDeskCopy();
    if (whole && m_world->HasMailbox()) clientSetUp();
    // A docking that met a settings file that does not read may say so and
    // fail once; when it put its set in place, the one after it must carry
    // everything.
    if (settingsDamaged && !whole && !m_settingsDamaged && m_settings.dockAfterSettingsMadeAnew) {
      docking(Step{StepKind::Dock, 0, 0}, "docking after the settings file was made anew", true);
    }
  }

  // A copy of the handheld's mailbox after a whole docking, as a backup
  // takes it, when nothing waits on the handheld (its work is all in the
  // post office): the last few are kept.
  void keepCopy(int h) {
    const bool waiting = std::any_of(m_model.entities.begin(), m_model.entities.end(), [h](const Entity& e) {
      return !e.lost && e.pendingHandheld && e.pendingOn == h;
    });
    if (waiting ||
        !(m_kinds.Has(StepKind::Restore) || m_kinds.Has(StepKind::CopyHandheld) || m_kinds.Has(StepKind::SettingsRestore))) {
      return;
    }
    std::string error;
    const std::string folder = m_world->KeepCopy(error);
    if (folder.empty()) {
      failWith({"world", "a copy of the handheld's mailbox: " + error});
      return;
    }
    std::vector<HandheldCopy>& copies = m_copies[h];
    copies.push_back(HandheldCopy{folder, m_result.dockings, m_model.SentMailsOn(h)});
    if (copies.size() > kCopiesKept) copies.erase(copies.begin());
  }

  // ---- The desktop put back from a copy ------------------------------------------------

  // A copy of the desk after a whole docking, as a backup takes it (the post
  // office's file, its client stopped, and the desktop's user folder): the
  // last few are kept, each with what Bob's mailbox held then.
  void keepDeskCopy() {
    if (!m_kinds.Has(StepKind::DeskRestore)) return;
    std::string error;
    DeskCopy copy{m_world->KeepDeskCopy(error), m_movedDockings, m_failedDockings, m_deskActs, {}};
    if (copy.folder.empty()) {
      failWith({"world", "a copy of the desktop: " + error});
      return;
    }
    const ObservedPostOffice po = m_world->ReadPostOffice();
    copy.bobHeld.insert(po.bobLive.begin(), po.bobLive.end());
    m_deskCopies.push_back(std::move(copy));
    if (m_deskCopies.size() > kCopiesKept) m_deskCopies.erase(m_deskCopies.begin());
  }

  // The desk put back from one of its copies (the post office's file alone,
  // or with the desktop's user folder), then a docking. Only a copy the desk
  // did nothing after, and none over a docking cut off since that no whole
  // docking moving the desk's anchor followed (its writes into the post
  // office are then not told from the desk the copy left: the journals'
  // and keys' rules of an earlier run decide them, as syncengine.md says).
  // The handheld holds the newer state: after the docking every item and
  // person is on both sides as the model has them; what Bob received since
  // the copy went back with the file, and nothing goes out again.
  void deskRestore(const Step& step) {
    const std::string verb = StepName(step.kind);
    std::vector<const DeskCopy*> eligible;
    for (const DeskCopy& c : m_deskCopies) {
      if (c.deskActs == m_deskActs && (c.failedDockings == m_failedDockings || c.movedDockings < m_movedDockings)) {
        eligible.push_back(&c);
      }
    }
    if (eligible.empty()) {
      note(verb + ": nothing: no copy of the desk since its last act");
      return;
    }
    const DeskCopy copy = *eligible[step.pick % eligible.size()];
    const bool withFolder = step.value % 2 == 1;
    std::string error;
    if (!m_world->RestoreDesk(copy.folder,
                              withFolder ? World::DeskParts::PostOfficeAndFolder : World::DeskParts::PostOffice, error)) {
      failWith({"world", verb + ": " + error});
      return;
    }
    int lost = 0, maybe = 0;
    for (Entity& e : m_model.entities) {
      if (!e.IsSentMailOfAHandheld() || copy.bobHeld.count(e.subject) != 0) continue;
      if (e.pendingHandheld && e.carryTried) {
        e.bobMaybe = e.sendingInDoubt = true;
        ++maybe;
      } else if (!e.pendingHandheld && e.po != PoState::None) {
        e.bobLost = true;
        ++lost;
      }
    }
    // The copy hands out again the ids given since it was taken: each item
    // is known by its subject until the docking's ids are learnt.
    for (Entity& e : m_model.entities) e.itemId.clear();
    m_deskCopies.clear();
    m_deskBackUntold = true;
    m_deskBackSure = copy.movedDockings < m_movedDockings;
    m_lastWhole[m_current] = false;
    note(verb + ": the post office" + (withFolder ? " and the desktop's user folder" : "") + " put back from a copy " +
         std::to_string(m_movedDockings - copy.movedDockings) + " carrying docking(s) old (" + std::to_string(lost) +
         " mail(s) Bob received since gone with it, " + std::to_string(maybe) + " a cut-off docking may have sent)");
    docking(Step{StepKind::Dock, 0, 0}, "docking after the desk was put back", false);
  }

  // pdaclient gone back is said once, by the first docking after the copy
  // was put back that went through (a docking before it that did not may
  // say it too); never where no copy was put back.
  void checkDeskBackSaid(const DockingResult& result, bool whole, bool moved) {
    static const std::string kSaid = "pdaclient's mailbox is older than at the last docking";
    const auto said = std::count_if(result.log.begin(), result.log.end(),
                                    [](const std::string& line) { return line.find(kSaid) != std::string::npos; });
    if (said > 1) {
      failWith({"desk went back said twice", "the docking said " + std::to_string(said) + " times that pdaclient went back"});
    } else if (said == 1 && !m_deskBackUntold) {
      failWith({"desk went back said unasked", "the docking said pdaclient went back, but no copy of it was put back"});
    } else if (whole && m_deskBackUntold && m_deskBackSure && said == 0) {
      failWith({"desk went back unsaid",
                "the first docking that went through after pdaclient was put back from a copy older than the last "
                "docking did not say so"});
    }
    if (whole) m_deskBackUntold = false;
    if (whole && moved) ++m_movedDockings;
    if (!whole) ++m_failedDockings;
  }

  // Both sides as read, for the report of a failure.
  void describe(const ObservedPostOffice& po, const ObservedHandheld& handheld) {
    m_result.transcript.push_back("  the post office holds " + std::to_string(po.jane.size()) + " items of Jane's:");
    for (const PoItem& i : po.jane) {
      m_result.transcript.push_back("    \"" + i.subject + "\" in " + (i.inTrash ? "the trash" : "\"" + i.folderName + "\"") +
                                    ", box " + std::to_string(i.boxType) + (i.opened ? ", read" : "") +
                                    (i.accepted ? ", accepted" : "") + (i.completed ? ", completed" : "") + ", id " + i.itemId);
    }
    if (po.jane.empty()) {
      std::istringstream dump(po.dump);
      for (std::string line; std::getline(dump, line);) m_result.transcript.push_back("    dump: " + line);
    }
    m_result.transcript.push_back("  the handheld holds " + std::to_string(handheld.records.size()) + " records:");
    for (const HandheldRecord& r : handheld.records) {
      char status[64];
      std::snprintf(status, sizeof status, "status 0x%x, action %u, box %u", r.status, r.action, r.boxType);
      m_result.transcript.push_back("    \"" + r.subject + "\" " + status + ", folder " + r.folderKey + ", id " + r.itemId);
    }
  }

  void dumpLog(const DockingResult& result) {
    for (const std::string& line : result.log) m_result.transcript.push_back("    | " + line);
    for (const std::string& line : result.contactsLog) m_result.transcript.push_back("    contacts | " + line);
  }

  void describeBook(const ObservedAddressBook& book) {
    m_result.transcript.push_back("  \"Work Contacts\" holds " + std::to_string(book.entries.size()) + " entries:");
    for (const ObservedEntry& e : book.entries) {
      m_result.transcript.push_back("    \"" + e.first + " " + e.last + "\", phone " + e.phone + ", links " + e.links);
    }
    m_result.transcript.push_back("  the handheld's store " + book.store + " holds " + std::to_string(book.contacts.size()) +
                                  " contacts:");
    for (const ObservedContact& c : book.contacts) {
      m_result.transcript.push_back("    " + std::to_string(c.oid) + " \"" + c.first + " " + c.last + "\", phone " + c.phone +
                                    ", categories \"" + c.categories + "\"");
    }
  }

  void checkBookUnchanged(const ObservedAddressBook& before, const ObservedAddressBook& after) {
    auto contacts = [](const ObservedAddressBook& book) {
      std::string text;
      for (const ObservedContact& c : book.contacts) {
        text += std::to_string(c.oid) + "|" + c.first + "|" + c.last + "|" + c.phone + "|" + c.categories + "\n";
      }
      return text;
    };
    if (contacts(before) != contacts(after)) {
      failWith({"changed without changes", "handheld: a docking without changes changed its contacts"});
    }
  }

  // A run whose post-office writes were refused part-way through an item it
  // made names the part-made item it could not remove either.
  // ---- Jane at her desk while a docking runs ---------------------------------------

  // The step `desk-during-run`: Jane changes, receives, sends or deletes a
  // mail in pdaclient, deletes one and empties her trash, or files one into
  // a folder the folder list does not choose, while the run stands at one of
  // the engine's hold points (value % kDeskActions the action, value /
  // kDeskActions % 4 the point). The docking is no fault: it must report
  // success, and what she did travels at this docking or the next (the
  // model takes it as a change made during a run).
  void deskDuringRun(const Step& step, DockingFaults& faults, std::string& desk) {
    static const char* const kMoments[] = {"the handheld's files are read in", "the run is about to carry the changes",
                                           "the search has listed what it found", "the set is about to go back"};
    const uint32_t moment = (step.value / kDeskActions) % 4;
    faults.holdAt = kEngineHoldPoints[moment];
    faults.work = [this, step] { m_duringRun = deskAction(step); };
    static const char* const kActions[kDeskActions] = {"changing a mail", "receiving a mail", "sending a mail",
                                                       "deleting a mail", "deleting a mail and emptying the trash",
                                                       "filing a mail into a folder not chosen for the handheld"};
    desk = std::string("Jane ") + kActions[step.value % kDeskActions] + " in pdaclient when " + kMoments[moment];
  }

  // One action at the desk, entered in the model as made during the run;
  // the line that says what was done.
  std::string deskAction(const Step& step) {
    std::string error;
    // A mail in the post office that waits on no handheld.
    auto pick = [&](bool (*also)(const Entity&)) {
      return pickOne(m_model.Filter([also](const Entity& e) {
                       return e.po == PoState::Live && !e.pendingHandheld && !e.damaged && !e.lost && !e.itemId.empty() &&
                              e.box != Box::Sent && also(e);
                     }),
                     step.pick);
    };
    switch (step.value % kDeskActions) {
      case 0: {
        Entity* e = pick([](const Entity&) { return true; });
        if (e == nullptr) return "nothing to change";
        const std::string subject = m_model.NewSubject(e->subject.substr(0, e->subject.find(" #")) + ", changed at the desk");
        const std::string body = "Changed in pdaclient during a docking: " + subject;
        if (!m_world->ChangeItem(e->itemId, subject, body, error)) break;
        const std::string line = "\"" + e->subject + "\" -> \"" + subject + "\"";
        e->oldSubjects.push_back(e->subject);
        e->subject = subject;
        e->body = body;
        e->staleOn = m_model.handhelds;
        e->duringRun = true;
        return line;
      }
      case 1:
      case 2: {
        const bool received = step.value % 4 == 1;
        Entity e = entity(ItemKind::Mail, received ? Box::Received : Box::Sent, received ? "Delivered from Bob" : "Sent at the desk",
                          received ? FolderSlot::Mailbox : FolderSlot::SentItems);
        // Unopened: pdaclient files Jane's copy of what she sends as it
        // delivers Bob's, not read.
        e.read = false;
        if (!(received ? m_world->DeliverFromBob(e, error) : m_world->SendFromDesk(e, error))) break;
        e.po = PoState::Live;
        e.staleOn = m_model.handhelds;
        e.duringRun = true;
        m_model.Add(e);
        return std::string(received ? "Bob's mail delivered: \"" : "sent to Bob: \"") + e.subject + "\"";
      }
      case 3:
      case 4: {
        Entity* e = pick([](const Entity&) { return true; });
        if (e == nullptr) return "nothing to delete";
        const bool empty = step.value % kDeskActions == 4;
        std::vector<std::string> trash{e->subject};
        if (empty) {
          for (const PoItem& item : m_world->ReadPostOffice().jane) {
            if (item.inTrash) trash.push_back(item.subject);
          }
        }
        int emptied = 0;
        if (!m_world->PurgeItem(e->itemId, empty, emptied, error)) break;
        e->po = empty ? PoState::Gone : PoState::Trash;
        e->staleOn = m_model.handhelds;
        e->duringRun = true;
        if (!empty) return "\"" + e->subject + "\" to the trash";
        trashEmptied(trash);
        return "\"" + e->subject + "\" deleted, the trash emptied (" + std::to_string(emptied) + " items gone for good)";
      }
      default: {
        Entity* e = pick([](const Entity& x) {
          return x.kind == ItemKind::Mail && x.box == Box::Received && x.folder != FolderSlot::Desk;
        });
        if (e == nullptr) return "nothing to file";
        if (!m_world->FileAtTheDesk(e->itemId, error)) break;
        const std::string line = "\"" + e->subject + "\" from \"" + m_model.folderNames[e->folder] + "\" to \"" +
                                 m_model.folderNames[FolderSlot::Desk] + "\"";
        e->folder = FolderSlot::Desk;
        e->setAside = m_world->HasFolderList();
        e->staleOn = m_model.handhelds;
        e->duringRun = true;
        return line;
      }
    }
    failWith({"post office", "Jane at her desk: " + error});
    return "failed: " + error;
  }

  void learnPartMade(const DockingResult& result) {
    static const std::string kLeft = "A part-made item is left in pdaclient: ";
    for (const std::string& line : result.log) {
      const size_t at = line.find(kLeft);
      if (at == std::string::npos) continue;
      std::string id = line.substr(at + kLeft.size());
      id.erase(id.find_last_not_of(" \t\r") + 1);
      m_model.leftPartMade.insert(id);
    }
  }

  void learnIds(const ObservedPostOffice& po) {
    for (Entity& e : m_model.entities) {
      if (!e.itemId.empty() || e.lost) continue;
      for (const PoItem& item : po.jane) {
        if (item.subject == e.subject && !RemovedPartMade(item)) e.itemId = item.itemId;
      }
    }
  }

  void checkNothingChanged(const ObservedPostOffice& poBefore, const ObservedHandheld& before, const ObservedPostOffice& poAfter,
                           const ObservedHandheld& after) {
    if (poBefore.dump != poAfter.dump) {
      failWith({"changed without changes", "post office: a docking without changes changed it"});
    }
    std::map<std::string, const HandheldRecord*> was;
    for (const HandheldRecord& r : before.records) was[r.itemId] = &r;
    if (before.records.size() != after.records.size()) {
      failWith({"changed without changes", "handheld: a docking without changes changed the number of records from " +
                                               std::to_string(before.records.size()) + " to " +
                                               std::to_string(after.records.size())});
    }
    for (const HandheldRecord& r : after.records) {
      const auto old = was.find(r.itemId);
      if (old == was.end()) {
        failWith({"changed without changes", "handheld: a docking without changes made \"" + r.subject + "\" anew"});
        continue;
      }
      const HandheldRecord& o = *old->second;
      std::string diff;
      if (o.status != r.status) diff += " status";
      if (o.action != r.action) diff += " action";
      if (o.modified != r.modified) diff += " modified";
      if (o.lastSync != r.lastSync) diff += " last-synchronized";
      if (o.folderKey != r.folderKey) diff += " folder";
      if (o.subject != r.subject || o.body != r.body) diff += " texts";
      if (!diff.empty()) {
        failWith({"changed without changes", "handheld: a docking without changes changed \"" + r.subject + "\":" + diff});
      }
    }
  }

  uint64_t m_seed;
  const RunSettings& m_settings;
  Kinds m_kinds;
  WorldOptions m_options;
  std::unique_ptr<World> m_world;
  Model m_model;
  SequenceResult m_result;
  std::string m_stepLabel = "start. ";
  std::vector<int> m_numbers;
  int m_current = 0;                        // the handheld in the cradle
  bool m_lastWhole[kHandhelds] = {};        // its last docking reported success
  // A reset kept its identity after a docking with the address book: the
  // next docking may name the contacts store made anew (and report no
  // success for it).
  bool m_contactsDocked[kHandhelds] = {};
  bool m_contactsStoreNew[kHandhelds] = {};
  bool m_alarmsOn[kHandhelds] = {};         // its client's alarm switches are on
  bool m_emptied[kHandhelds] = {};          // a full resynchronization left it without a mailbox
  int m_dstShift[1 + kHandhelds] = {};      // the desktop's and each handheld's daylight-saving steps
  int m_people = 0;                         // people of the address book so far (their names count up)
  uint32_t m_phones = 0;                    // phones given out so far
  bool m_damaged = false;
  uint64_t m_damagedAt = 0;  // where the last damage lies in the message store
  // The settings file of the handheld in the cradle waits damaged for a
  // docking to replace it (missing: for the client's first start, or a
  // docking, to make it anew).
  bool m_settingsDamaged = false;
  bool m_settingsMissing = false;
  // Copies of each handheld's mailbox taken after its whole dockings, oldest
  // first: where, after which docking, and the sent mails it held.
  struct HandheldCopy {
    std::string folder;
    int docking = 0;
    std::set<int> sentHeld;
  };
  static constexpr size_t kCopiesKept = 3;
  std::vector<HandheldCopy> m_copies[kHandhelds];
  // Copies of the desk taken after its whole dockings, oldest first: where,
  // how many dockings that went through and moved something, and how many
  // that did not go through, had run, and how many acts of the desk, and
  // the subjects Bob's mailbox held.
  struct DeskCopy {
    std::string folder;
    int movedDockings = 0;
    int failedDockings = 0;
    int deskActs = 0;
    std::multiset<std::string> bobHeld;
  };
  std::vector<DeskCopy> m_deskCopies;
  int m_movedDockings = 0;
  int m_failedDockings = 0;
  int m_deskActs = 0;
  // A copy of the desk was put back and no docking that went through has
  // run since; `m_deskBackSure`: a docking moved the anchor since the copy,
  // so the next one to go through must say pdaclient went back.
  bool m_deskBackUntold = false;
  bool m_deskBackSure = false;
  bool m_inRun = false;
  bool m_emptyingRun = false;  // the docking running has "Delete DB GW" set
  std::string m_duringRun;
  std::chrono::steady_clock::time_point m_started;
};

std::vector<Step> stepsOf(uint64_t seed, const RunSettings& settings, const std::vector<int>& only) {
  const std::vector<Step> all = GenerateSteps(seed, settings.steps, settings.kinds);
  if (only.empty()) return all;
  std::vector<Step> kept;
  for (int n : only) {
    if (n >= 1 && n <= static_cast<int>(all.size())) kept.push_back(all[n - 1]);
  }
  return kept;
}

}  // namespace

SequenceResult RunSequence(uint64_t seed, const RunSettings& settings, const std::vector<int>& only) {
  Sequence sequence(seed, settings);
  std::vector<int> numbers = only;
  if (numbers.empty()) {
    for (int i = 1; i <= settings.steps; ++i) numbers.push_back(i);
  }
  sequence.SetNumbers(numbers);
  return sequence.Run(stepsOf(seed, settings, only));
}

SequenceResult RunSteps(uint64_t seed, const RunSettings& settings, const std::vector<Step>& steps) {
  Sequence sequence(seed, settings);
  std::vector<int> numbers;
  for (size_t i = 1; i <= steps.size(); ++i) numbers.push_back(static_cast<int>(i));
  sequence.SetNumbers(numbers);
  return sequence.Run(steps);
}

Step KillAtPoint(const std::string& point) {
  for (int i = 0; i < kFaultPointCount; ++i) {
    if (point == kEngineFaultPoints[i]) return Step{StepKind::Kill, 0, static_cast<uint32_t>(kRunLineCount + i)};
  }
  return Step{StepKind::Kill, 0, 0};
}

Step PurgeStep(bool cutOffItem, bool emptyTrash) {
  return Step{StepKind::PoPurge, 0, (emptyTrash ? 2u : 0u) + (cutOffItem ? 0u : 1u)};
}

std::vector<Step> FaultPointSteps() {
  std::vector<Step> steps;
  uint32_t n = 0;
  const auto add = [&](StepKind work, const std::string& point) {
    steps.push_back(Step{work, n, n});
    steps.push_back(KillAtPoint(point));
    steps.push_back(Step{StepKind::Dock, 0, 0});
    ++n;
  };
  for (const char* point : kEngineFaultPoints) {
    const std::string name = point;
    // The writes of handheld changes into existing items come from an
    // edit; every item made from a new mail (made, its recipients added,
    // sent, or removed when its sending is refused).
    const bool carried = name.find("-carried-") != std::string::npos || name.find("-batch-") != std::string::npos;
    add(carried ? StepKind::Edit : StepKind::Mail, name);
  }
  // An item that is not sent is made whole by its last writes.
  for (const char* point : {"before-made-commit", "before-made-line", "after-made-line"}) add(StepKind::Note, point);
  return steps;
}

std::vector<Step> CutOffThenSettingsSteps(SettingsDamage damage) {
  std::vector<Step> steps;
  const auto damaged = static_cast<uint32_t>(std::find(std::begin(kSettingsDamages), std::end(kSettingsDamages), damage) -
                                             std::begin(kSettingsDamages));
  // Each deletion takes the first item the handheld shows (the mails taken
  // back are the first again at the next row); the first to be taken back
  // takes one whose deletion the killed docking carried, where there is one
  // (an odd value asks for it).
  const Step mail{StepKind::Mail, 0, 0}, remove{StepKind::Delete, 0, 0}, dock{StepKind::Dock, 0, 0};
  const Step deskFirst{StepKind::PoUndelete, 0, 1}, deskSecond{StepKind::PoUndelete, 0, 0};
  const Step handheldFirst{StepKind::Undelete, 0, 1}, handheldSecond{StepKind::Undelete, 0, 0};
  uint32_t row = 0;
  for (const char* point : kEngineFaultPoints) {
    // The points of a part-made item's removal are passed only when the post
    // office refuses the sending (FaultPointSteps).
    if (IsRemovalPoint(point)) continue;
    const bool atTheDeskFirst = (row++ + damaged) % 2 == 0;
    for (const Step& step : {mail, remove, remove, KillAtPoint(point), atTheDeskFirst ? deskFirst : handheldFirst,
                             atTheDeskFirst ? handheldSecond : deskSecond}) {
      steps.push_back(step);
    }
    if (damage != SettingsDamage::AsItWas) steps.push_back(Step{StepKind::SettingsDamage, 0, damaged - 1});
    steps.push_back(dock);
  }
  return steps;
}

std::vector<Step> SettingsBackSteps(SettingsBack how) {
  const Step mail{StepKind::Mail, 0, 0}, dock{StepKind::Dock, 0, 0};
  const Step cut = KillAtPoint("after-made-line");
  // (settings-damage: value 1 empties the file, 4 removes it; po-fail with
  // value 0 refuses every write.)
  const Step emptied{StepKind::SettingsDamage, 0, 1}, missing{StepKind::SettingsDamage, 0, 4};
  const Step refusing{StepKind::PoFail, 0, 0};
  const Step latestCopy{StepKind::SettingsRestore, 0, 0};
  switch (how) {
    case SettingsBack::CopyBeforeTheMail: return {mail, latestCopy, mail, dock};
    case SettingsBack::MadeAnewByTheClient: return {mail, missing, mail, dock};
    case SettingsBack::MadeAnewByTheClientAfterACut: return {mail, cut, missing, mail, dock};
    case SettingsBack::MissingMadeAnewByARefusedDocking: return {mail, missing, refusing, mail, dock};
    case SettingsBack::EmptiedMadeAnewByARefusedDocking: return {mail, emptied, refusing, mail, dock};
    // (The latest copy is the one taken at the docking before the second
    // mail: older than the file the cut-off docking left.)
    case SettingsBack::OlderCopyAfterACut: return {mail, dock, mail, cut, latestCopy, mail, dock};
    case SettingsBack::CopyThenAnEarlierClientsMail:
      return {mail, latestCopy, Step{StepKind::EarlierClientMail, 0, 0}, dock};
  }
  return {};
}

const char* NameOf(SettingsBack how) {
  switch (how) {
    case SettingsBack::CopyBeforeTheMail: return "CopyBeforeTheMail";
    case SettingsBack::MadeAnewByTheClient: return "MadeAnewByTheClient";
    case SettingsBack::MadeAnewByTheClientAfterACut: return "MadeAnewByTheClientAfterACut";
    case SettingsBack::MissingMadeAnewByARefusedDocking: return "MissingMadeAnewByARefusedDocking";
    case SettingsBack::EmptiedMadeAnewByARefusedDocking: return "EmptiedMadeAnewByARefusedDocking";
    case SettingsBack::OlderCopyAfterACut: return "OlderCopyAfterACut";
    case SettingsBack::CopyThenAnEarlierClientsMail: return "CopyThenAnEarlierClientsMail";
  }
  return "?";
}

std::vector<Step> DeskSteps() {
  constexpr uint32_t kChange = 0, kDeliver = 1, kSend = 2, kDelete = 3, kEmptyTrash = 4, kFile = 5;
  constexpr uint32_t kMoments = sizeof kEngineHoldPoints / sizeof kEngineHoldPoints[0];
  std::vector<Step> steps;
  for (uint32_t moment = 0; moment < kMoments; ++moment) {
    // A mail changed in pdaclient between dockings (the run reads it whole),
    // then deleted at the desk during the next: both steps pick the same
    // mail (the same mails are offered to both, in the same order).
    steps.push_back(Step{StepKind::PoChange, moment, 0});
    for (const uint32_t action : {kDelete, kChange, kDeliver, kSend}) {
      steps.push_back(
          Step{StepKind::DeskDuringRun, action == kDelete ? moment : moment + action, moment * kDeskActions + action});
    }
  }
  // At the search's moment, a mail changed between dockings deleted and the
  // trash emptied, and another filed into a folder not chosen for the
  // handheld; then one filed so while the run has read only the handheld's
  // files (as if before the docking: pdaclient is not read yet).
  const uint32_t searching = 2;
  for (const uint32_t action : {kEmptyTrash, kFile}) {
    steps.push_back(Step{StepKind::PoChange, action, 0});
    steps.push_back(Step{StepKind::DeskDuringRun, action, searching * kDeskActions + action});
  }
  steps.push_back(Step{StepKind::DeskDuringRun, 1, kFile});
  steps.push_back(Step{StepKind::Dock, 0, 0});
  return steps;
}

std::vector<int> Shrink(uint64_t seed, const RunSettings& settings, const std::string& category, int maxRuns) {
  std::vector<int> kept;
  for (int i = 1; i <= settings.steps; ++i) kept.push_back(i);
  RunSettings quiet = settings;
  quiet.progress = nullptr;
  int runs = 0;
  auto stillFails = [&](const std::vector<int>& candidate) {
    ++runs;
    const SequenceResult result = RunSequence(seed, quiet, candidate);
    if (settings.progress) {
      settings.progress("  shrinking, run " + std::to_string(runs) + " with " + std::to_string(candidate.size()) +
                        " steps: " + (result.failed ? "fails (" + result.category + ")" : "passes"));
    }
    return result.failed && result.category == category;
  };
  // Remove pieces of halving size while the sequence still fails the same
  // way (delta debugging, complement only).
  size_t piece = std::max<size_t>(1, kept.size() / 2);
  while (!kept.empty() && runs < maxRuns) {
    bool removed = false;
    for (size_t start = 0; start < kept.size() && runs < maxRuns;) {
      std::vector<int> candidate;
      for (size_t i = 0; i < kept.size(); ++i) {
        if (i < start || i >= start + piece) candidate.push_back(kept[i]);
      }
      // An empty list would name every step: one step at least stays.
      if (!candidate.empty() && candidate.size() < kept.size() && stillFails(candidate)) {
        kept = candidate;
        removed = true;
      } else {
        start += piece;
      }
    }
    if (piece == 1 && !removed) break;
    if (kept.size() == 1) break;
    if (!removed) piece = std::max<size_t>(1, piece / 2);
  }
  return kept;
}

std::string DescribeSteps(uint64_t seed, const RunSettings& settings, const std::vector<int>& only) {
  const std::vector<Step> all = GenerateSteps(seed, settings.steps, settings.kinds);
  std::string text;
  std::vector<int> numbers = only;
  if (numbers.empty()) {
    for (int i = 1; i <= static_cast<int>(all.size()); ++i) numbers.push_back(i);
  }
  for (int n : numbers) {
    if (n < 1 || n > static_cast<int>(all.size())) continue;
    const Step& s = all[n - 1];
    text += "  " + std::to_string(n) + ". " + StepName(s.kind) + " (pick " + std::to_string(s.pick) + ", value " +
            std::to_string(s.value) + ")\n";
  }
  return text;
}

}  // namespace docking
