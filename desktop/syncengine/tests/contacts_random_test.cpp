// A seeded random check of the address-book synchronization over real
// machines: a post office with jdoe's "Work Contacts", a handheld served by a
// real `devicehost serve`, and the engine's Sync driver running the contacts
// part, one docking after another. A sequence opens with two contacts and
// two entries docked once; between dockings random edits change both sides
// (contacts and entries added, any mapped field changed, the second e-mail,
// categories with ";", notes of several lines, deletions; twins, resets of
// the handheld's store, and a backup of it kept after a docking and put
// back later, a contact often typed at once under an id handed out again).
// Each sequence runs under one conflict setting, chosen by its seed (seed modulo
// 5 is the value of "Conflict Type AB": add all, ignore all, prompt, handheld
// wins, pdaclient wins); under "prompt" each docking's record list is
// answered with one of its choices or by nobody. A docking is sometimes run
// with an unlink or a resync of every entry first, and sometimes with a
// fault: the program that runs the engine killed, the handheld undocked at a
// log line, the cable pulled during a file write to the handheld (devicehost
// serve --undock-after-writes), the post office's file refusing writes of
// address-book entries; the docking after it must finish the work.
//
// After every docking that ended well, both sides are checked: the model
// (contacts_model.h) says from the conflict rule which values each pair must
// hold, from what the two records held before the docking, and which pairs
// must stay pairs; no blank record, no two records of one side alike (unless
// a person's edit made them so), no record lost that a person did not
// delete, links one to one, the two records of a pair one person's (one
// tag), every record linked (but a pair "ignore all" leaves without one);
// and a further docking without edits changes nothing. A docking after a
// reset names the store made anew and is no success; one after a backup
// was put back (where a docking ran since it was kept) names the store put
// back from a copy and goes through.
//
// Each record carries a tag in its "Web Site" field that no edit touches, so
// the model knows a record wherever it went. Steps name their targets by
// position modulo what is there, so a sequence still means something with a
// step taken out: a failing sequence is shrunk by taking steps out while it
// still fails.
//
// The run is chosen by the environment (scripts/contacts-check.sh sets it):
//   KV_CONTACTS_SEED       first seed (37: prompt, then handheld wins, ...)
//   KV_CONTACTS_SEQUENCES  sequences, seed, seed + 1, ... (7: each setting;
//                          seed 43 puts a backup back and joins a pair by a
//                          guess after a resync, one side lacking a value the
//                          other holds)
//   KV_CONTACTS_STEPS      steps of a sequence (12; backups and restores come
//                          on top)
//   KV_CONTACTS_SHRINK     1: shrink a failing sequence before printing it
//   KV_CONTACTS_KEEP       "3,7,8": only these steps of each sequence (a shrunk
//                          failure names them)
// A failing sequence is printed step by step, with the seed that made it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "contacts_model.h"
#include "engine_fixture.h"
#include "handheld_contacts.h"
#include "platform/pim_contacts.h"
#include "platform/process.h"
#include "platform/sqlite_database.h"
#include "platform/testing/programs.h"
#include "platform/testing/qt_app.h"
#include "platform/text.h"
#include "syncengine/address_book_sync.h"
#include "syncengine/dialog_questions.h"

using contacts_model::Answer;
using contacts_model::Record;
using contacts_model::Setting;
using platform::pim::ContactItem;
using platform::pim::ContactProperty;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::CoreAppEnvironment);

constexpr const char* kBook = "Work Contacts";
constexpr size_t kTagPosition = 24;  // "Web Site": the model's tag, never edited
constexpr const char* kChildVariable = "KV_CONTACTS_CHILD";
// The line of a docking that meets a store made anew.
constexpr const char* kStoreMadeAnew = "Error: The handheld's contacts store contacts.db is missing";
// The line of a docking that meets a store put back from a copy.
constexpr const char* kStorePutBack = "The handheld's contacts store was put back from a copy: ";
// The desktop remembers the anchors of this many dockings of a store; a
// copy put back after more is one it cannot place (its links prove nothing),
// which the model leaves out: a restore after more dockings since the copy
// does nothing.
constexpr uint32_t kDockingsACopyIsKnown = 28;

// The console's default field map (texts 5051 to 5089), with the notes
// mapped as well.
const std::vector<std::string>& Targets() {
  static const std::vector<std::string> targets = {
      "Last Name",  "First Name",     "",           "Suffix",         "Title",           "Organization",
      "Office Phone Number", "Home Phone Number", "Mobile Phone Number", "Pager Number", "E-Mail Address",
      "Address",    "City",           "State",      "ZIP Code",       "Country",         "Title 2",
      "Office Phone 2", "",           "Fax Number", "Home Fax",       "Notes",           "Department",
      "Web Site",   "Location",       "",           "Home Address",   "Home City",       "Home State",
      "Home ZIP Code", "Home Country", "",          "",               "",                "",
      "",           "Assistant",      "Assistant Phone", "E-Mail Address 2",
  };
  return targets;
}

// The positions a random edit may change: every mapped one but the tag.
std::vector<size_t> EditablePositions() {
  std::vector<size_t> positions;
  for (size_t i = 1; i <= Targets().size(); ++i) {
    if (!Targets()[i - 1].empty() && i != kTagPosition) positions.push_back(i);
  }
  return positions;
}

// Categories a contact may have: two that map the book (one with ";" in its
// name), both, or one that is not mapped.
const std::vector<std::string>& CategoryChoices() {
  static const std::vector<std::string> choices = {"Work", "Golf;Club", "Work, Golf;Club", "Golf;Club, Work", "Home"};
  return choices;
}
bool IsMappedCategories(const std::string& categories) { return categories != "Home"; }

std::string U8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }
std::u16string U16(const std::string& text) { return platform::Utf8ToUtf16(text); }

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The model's tag of a record: it follows the record wherever it goes.
const std::string& Tag(const Record& record) { return record.mapped[kTagPosition - 1]; }

// ---- Steps -------------------------------------------------------------------

enum class Fault { None, KillEngine, Undock, FailedDeviceWrite, RefusedGroupwareWrite };
const char* const kFaultNames[] = {"", "the engine's program killed", "the handheld undocked",
                                   "the cable pulled during a file write", "the post office refuses writes"};
enum class OneShot { None, Unlink, ResyncAll };
const char* const kOneShotNames[] = {"", "unlink first", "resync every entry"};

enum class Op {
  HandheldAdd,
  HandheldAddTwin,  // a person of an entry's last name, family address and home number, of another first name
  HandheldEdit,
  HandheldCategories,
  HandheldDelete,
  HandheldReset,  // the handheld's contacts store made anew
  HandheldBackup,   // a copy of the handheld's contacts store kept, right after a docking
  HandheldRestore,  // that copy put back
  GroupwareAdd,
  GroupwareEdit,
  GroupwareDelete,
  Dock
};

struct Step {
  Op op = Op::Dock;
  uint32_t pick = 0;       // which record: pick modulo the records there
  size_t position = 0;     // the field of an edit
  std::string value;       // the value of an edit or the names of an addition
  Setting setting = Setting::Prompt;  // a docking's conflict setting
  Answer answer = Answer::Copy;       // and, under "prompt", the record list's answer
  Fault fault = Fault::None;
  OneShot oneShot = OneShot::None;
  uint32_t when = 0;       // a fault's moment: a log line number or milliseconds
  size_t origin = 0;       // its number in the seed's whole sequence (from 1)

  std::string Describe() const {
    std::ostringstream out;
    switch (op) {
      case Op::HandheldAdd: out << "handheld: add contact " << value; break;
      case Op::HandheldEdit: out << "handheld: contact #" << pick << " field " << position << " = \"" << value << "\""; break;
      case Op::HandheldCategories: out << "handheld: contact #" << pick << " categories = \"" << value << "\""; break;
      case Op::HandheldDelete: out << "handheld: delete contact #" << pick; break;
      case Op::HandheldAddTwin:
        out << "handheld: add " << value << ", a twin of " << (pick % 2 == 0 ? "the entry added last" : "entry #" + std::to_string(pick));
        break;
      case Op::HandheldReset: out << "handheld: reset (its contacts store made anew)"; break;
      case Op::HandheldBackup: out << "handheld: a backup (a copy of its contacts store kept)"; break;
      case Op::HandheldRestore: out << "handheld: the backup put back"; break;
      case Op::GroupwareAdd: out << "pdaclient: add entry " << value; break;
      case Op::GroupwareEdit: out << "pdaclient: entry #" << pick << " field " << position << " = \"" << value << "\""; break;
      case Op::GroupwareDelete: out << "pdaclient: delete entry #" << pick; break;
      case Op::Dock:
        out << "dock: " << contacts_model::NameOf(setting);
        if (setting == Setting::Prompt) out << ", " << contacts_model::NameOf(answer);
        if (oneShot != OneShot::None) out << ", " << kOneShotNames[static_cast<int>(oneShot)];
        if (fault != Fault::None) out << ", fault: " << kFaultNames[static_cast<int>(fault)] << " at " << when;
        break;
    }
    return out.str();
  }
};

std::string Describe(const std::vector<Step>& steps) {
  std::string text;
  std::string kept;
  for (size_t i = 0; i < steps.size(); ++i) {
    text += "  " + std::to_string(i + 1) + ". " + steps[i].Describe() + "\n";
    kept += (kept.empty() ? "" : ",") + std::to_string(steps[i].origin);
  }
  return text + "  (KV_CONTACTS_KEEP=" + kept + " runs these steps of the seed alone)\n";
}

// The steps of a sequence that KV_CONTACTS_KEEP names ("3,7,8"; all without it).
std::vector<Step> Kept(std::vector<Step> steps) {
  const char* text = std::getenv("KV_CONTACTS_KEEP");
  if (text == nullptr || *text == '\0') return steps;
  std::set<size_t> keep;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) keep.insert(std::strtoul(item.c_str(), nullptr, 10));
  steps.erase(std::remove_if(steps.begin(), steps.end(), [&](const Step& step) { return keep.count(step.origin) == 0; }),
              steps.end());
  return steps;
}

std::vector<Step> MakeSequence(uint32_t seed, size_t length) {
  const auto setting = static_cast<Setting>(seed % contacts_model::kSettings);
  std::mt19937 random(seed);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  const std::vector<size_t> editable = EditablePositions();
  std::vector<Step> steps;
  int token = 0;
  auto value = [&](size_t position) {
    // One edit in six clears the field.
    if (below(6) == 0) return std::string();
    const std::string word = "s" + std::to_string(seed) + "v" + std::to_string(++token);
    // The notes hold several lines.
    return position == TRANSFER_POS_NOTES ? word + " line one\r\nline two\r\n" : word;
  };
  // A sequence opens with two contacts and two entries docked once, so that
  // its edits find pairs to change.
  for (const Op op : {Op::HandheldAdd, Op::HandheldAdd, Op::GroupwareAdd, Op::GroupwareAdd, Op::Dock}) {
    if (steps.size() == length) break;
    Step step;
    step.op = op;
    step.setting = setting;
    step.pick = static_cast<uint32_t>(steps.size());  // the first two categories: both map the book
    if (op != Op::Dock) step.value = (op == Op::HandheldAdd ? "H" : "G") + std::to_string(++token);
    steps.push_back(step);
  }
  // Twins, deletions at the desk after a docking and resets come from a
  // stream of their own, between the steps of the first.
  std::mt19937 extra(seed * 7919u + 1u);
  // Backups and restores from a third, in between and on top of the
  // length (so the other steps of a seed stay as they were): a copy kept
  // after a docking, put back some steps later (mostly after a docking
  // since), a contact often typed at once (it takes an id the copy's counter
  // hands out again).
  std::mt19937 copies(seed * 104729u + 3u);
  bool copyKept = false;
  bool dockedSinceCopy = false;
  size_t added = 0;
  int typedAfterRestore = 0;
  Op lastOwn = steps.back().op;  // the last step of the first two streams
  size_t own = steps.size();
  while (steps.size() - added < length) {
    Step step;
    if (steps.size() - added != own) {
      own = steps.size() - added;
      lastOwn = steps.back().op;
    }
    if (steps.back().op == Op::Dock) dockedSinceCopy = copyKept;
    if (steps.back().op == Op::Dock && copies() % 4 == 0) {
      step.op = Op::HandheldBackup;
      steps.push_back(step);
      ++added;
      copyKept = true;
      dockedSinceCopy = false;
      continue;
    }
    if (copyKept && steps.back().op != Op::HandheldBackup && copies() % (dockedSinceCopy ? 3 : 12) == 0) {
      step.op = Op::HandheldRestore;
      steps.push_back(step);
      ++added;
      if (copies() % 2 == 0) {
        Step typed;
        typed.op = Op::HandheldAdd;
        typed.value = "N" + std::to_string(++typedAfterRestore);
        typed.pick = static_cast<uint32_t>(copies() % (CategoryChoices().size() - 1));
        steps.push_back(typed);
        ++added;
      }
      continue;
    }
    if (extra() % 12 == 0) {
      step.op = Op::HandheldAddTwin;
      step.pick = static_cast<uint32_t>(extra() % 1000);
      step.value = "T" + std::to_string(++token);
      steps.push_back(step);
      continue;
    }
    if (lastOwn == Op::Dock && extra() % 6 == 0) {
      // An entry the docking left linked, deleted at the desk.
      step.op = Op::GroupwareDelete;
      step.pick = static_cast<uint32_t>(extra() % 1000);
      steps.push_back(step);
      continue;
    }
    if (lastOwn == Op::Dock && extra() % 16 == 0) {
      step.op = Op::HandheldReset;
      steps.push_back(step);
      copyKept = false;  // a copy of the store before it is not put back
      // People typed into the new store: a twin meets entries it has no
      // link to.
      if (extra() % 2 == 0 && steps.size() - added < length) {
        Step twin;
        twin.op = Op::HandheldAddTwin;
        twin.pick = static_cast<uint32_t>(extra() % 1000);
        twin.value = "T" + std::to_string(++token);
        steps.push_back(twin);
      }
      continue;
    }
    const uint32_t roll = below(100);
    step.pick = below(1000);
    if (roll < 14) {
      step.op = Op::HandheldAdd;
      step.value = "H" + std::to_string(++token);
      step.pick = below(static_cast<uint32_t>(CategoryChoices().size() - 1));  // a mapped category
    } else if (roll < 32) {
      step.op = Op::HandheldEdit;
      // One edit in four is the second e-mail address.
      step.position = below(4) == 0 ? 39 : editable[below(static_cast<uint32_t>(editable.size()))];
      step.value = value(step.position);
    } else if (roll < 38) {
      step.op = Op::HandheldCategories;
      step.value = CategoryChoices()[below(static_cast<uint32_t>(CategoryChoices().size()))];
    } else if (roll < 42) {
      step.op = Op::HandheldDelete;
    } else if (roll < 54) {
      step.op = Op::GroupwareAdd;
      step.value = "G" + std::to_string(++token);
    } else if (roll < 70) {
      step.op = Op::GroupwareEdit;
      step.position = below(4) == 0 ? 39 : editable[below(static_cast<uint32_t>(editable.size()))];
      step.value = value(step.position);
    } else if (roll < 74) {
      step.op = Op::GroupwareDelete;
    } else {
      step.op = Op::Dock;
      step.setting = setting;
      step.answer = static_cast<Answer>(below(contacts_model::kAnswers));
      const uint32_t special = below(10);
      if (special == 0) step.oneShot = OneShot::Unlink;
      if (special == 1) step.oneShot = OneShot::ResyncAll;
      const uint32_t fault = below(12);
      if (fault < 4) step.fault = static_cast<Fault>(fault + 1);
      step.when = step.fault == Fault::KillEngine ? 50 + below(1500) : below(60);
    }
    steps.push_back(step);
  }
  // Every sequence ends with a docking, so its last edits are checked.
  if (steps.back().op != Op::Dock) {
    Step last;
    last.setting = setting;
    steps.push_back(last);
  }
  for (size_t i = 0; i < steps.size(); ++i) steps[i].origin = i + 1;
  return steps;
}

uint32_t EnvNumber(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

// ---- The questions of a docking ---------------------------------------------------

// Answers as a person would: every addition confirmed, every Yes/No
// question Yes, the record list with its preset columns and the answer's
// choice.
class ScriptedQuestions final : public EngineQuestions {
 public:
  explicit ScriptedQuestions(Answer answer) : m_answer(answer) {}
  bool AskYesNo(EngineQuestion, const std::string&) override { return true; }
  void Inform(EngineQuestion, const std::string&) override {}
  ConfirmAnswer ConfirmRecords(const ConfirmRequest&) override { return ConfirmAnswer{}; }
  ConflictAnswer ResolveConflict(const ConflictPrompt& prompt) override {
    ConflictAnswer answer;
    answer.m_fields = prompt.m_fields;
    switch (m_answer) {
      case Answer::Combine: answer.m_nChoice = CHOICE_COMBINE; break;
      case Answer::Clear: answer.m_nChoice = CHOICE_CLEAR; break;
      case Answer::KeepBoth: answer.m_nResult = RECORD_LIST_UNLINK; break;
      default: answer.m_nChoice = CHOICE_COPY; break;
    }
    return answer;
  }

 private:
  Answer m_answer;
};

void SetConflictSetting(SyncSession& session, Setting setting, Answer answer) {
  session.m_bUnattended = setting == Setting::Prompt && answer == Answer::Nobody ? 1 : 0;
  switch (setting) {
    case Setting::AddAll: session.m_nConflictTypeAB = CONFLICT_ADD_ALL; break;
    case Setting::IgnoreAll: session.m_nConflictTypeAB = CONFLICT_IGNORE_ALL; break;
    case Setting::Prompt: session.m_nConflictTypeAB = CONFLICT_PROMPT; break;
    case Setting::HandheldWins: session.m_nConflictTypeAB = CONFLICT_PDA_WINS; break;
    case Setting::PdaclientWins: session.m_nConflictTypeAB = CONFLICT_GW_WINS; break;
  }
}

void MapTheBook(SyncSession& session) {
  session.m_addressBookMap.clear();
  for (const char* category : {"Work", "Golf;Club"}) {
    auto pair = std::make_unique<AddressBookPair>();
    pair->m_strCategory = category;
    pair->m_strAddressBookName = kBook;
    session.m_addressBookMap.push_back(std::move(pair));
  }
  session.m_nAddressBookMapCount = 2;
  session.m_fieldMap.clear();
  for (const std::string& target : Targets()) {
    auto entry = std::make_unique<FieldMapEntry>();
    entry->m_strTargetField = target;
    entry->m_bMapped = target.empty() ? 0 : 1;
    session.m_fieldMap.push_back(std::move(entry));
  }
  session.m_nSyncTypeGW = 3;
  session.m_nSyncTypeAB = 0;
  session.m_bLimitItemsAB = 0;
}

}  // namespace

// ---- The check ----------------------------------------------------------------------

class ContactsRandomTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    m_bookId = JanesBookDocked(kBook);
    ASSERT_FALSE(HasFailure());
    m_session.m_bLogEnabledGW = 0;
    MapTheBook(m_session);
    // The links the model reads are those of this handheld's store.
    m_store.m_strDeviceId = m_app->DeviceId();
    ASSERT_FALSE(m_store.m_strDeviceId.empty());
    ASSERT_TRUE(m_contacts.Generation(m_store.m_qwGeneration));
  }
  void TearDown() override {
    m_contacts.Logoff();
    EngineTest::TearDown();
  }

  // ---- The two sides as they are ----------------------------------------------------

  std::vector<Record> Contacts() {
    std::vector<Record> list;
    m_contacts.ForEach([&](ContactItem& contact) {
      Record record;
      record.oid = contact.Oid();
      record.categories = U8(contact.Get(ContactProperty::Categories));
      record.inMappedCategory = IsMappedCategories(record.categories);
      record.mapped.resize(Targets().size());
      for (size_t i = 1; i <= TRANSFER_CONTACT_TEXTS; ++i) {
        const std::string text = U8(contact.Get(static_cast<ContactProperty>(i - 1)));
        if (!text.empty()) record.blank = false;
        if (i <= Targets().size() && !Targets()[i - 1].empty()) record.mapped[i - 1] = text;
      }
      list.push_back(std::move(record));
      return true;
    });
    return list;
  }

  std::string EntryValue(int64_t id, const platform::gw::Entry& entry, size_t position) {
    const std::string& target = Targets()[position - 1];
    if (position == TRANSFER_POS_EMAIL) return entry.email;
    platform::gw::EntryField field;
    std::string value = m_po->GetField(id, target, field) && field.value ? *field.value : std::string();
    if (position == TRANSFER_POS_LAST_NAME && value.empty()) {
      // A person without last or first name shows its display name there.
      platform::gw::EntryField first;
      const bool hasFirst = m_po->GetField(id, "First Name", first) && first.value && !first.value->empty();
      if (!hasFirst) value = entry.displayName;
    }
    return value;
  }

  std::vector<Record> Entries() {
    std::vector<Record> list;
    for (const int64_t id : m_po->BookEntries(m_bookId)) {
      platform::gw::Entry entry;
      if (!m_po->GetEntry(id, entry)) continue;
      Record record;
      record.id = id;
      platform::gw::EntryField link;
      const std::optional<uint32_t> linked =
          ContactLinks::Parse(m_po->GetField(id, LINK_FIELD_RECORD_ID, link) && link.value ? *link.value : "")
              .Of(m_store);
      record.link = linked ? std::to_string(*linked) : std::string();
      record.mapped.resize(Targets().size());
      record.blank = entry.displayName.empty();
      for (size_t i = 1; i <= Targets().size(); ++i) {
        if (Targets()[i - 1].empty()) continue;
        record.mapped[i - 1] = EntryValue(id, entry, i);
        if (!record.mapped[i - 1].empty()) record.blank = false;
      }
      list.push_back(std::move(record));
    }
    return list;
  }

  std::string DeviceDump() {
    std::string dump;
    m_contacts.ForEach([&](ContactItem& contact) {
      dump += std::to_string(contact.Oid()) + ":";
      for (int p = 0; p <= static_cast<int>(ContactProperty::FileAs); ++p) {
        dump += U8(contact.Get(static_cast<ContactProperty>(p))) + "|";
      }
      dump += "\n";
      return true;
    });
    return dump;
  }

  // ---- Edits ---------------------------------------------------------------------------

  void Clear() {
    for (const int64_t id : m_po->BookEntries(m_bookId)) m_po->DeleteEntry(id);
    auto items = m_contacts.Items();
    int count = 0;
    items->GetCount(count);
    for (int i = count; i >= 1; --i) items->Remove(i);
    m_tags.clear();
    m_goneContacts.clear();
    m_deskDeleted.clear();
    m_atDocking.clear();
    m_resetPending = false;
    DropCopy();
    m_docked = false;
    m_madeAlike.clear();
    m_changedEntries.clear();
  }

  std::unique_ptr<ContactItem> ContactAt(uint32_t pick) {
    auto items = m_contacts.Items();
    int count = 0;
    items->GetCount(count);
    std::unique_ptr<ContactItem> contact;
    if (count == 0 || FAILED(items->Item(static_cast<int>(pick % static_cast<uint32_t>(count)) + 1, contact))) {
      return nullptr;
    }
    return contact;
  }
  int64_t EntryAt(uint32_t pick) {
    const std::vector<int64_t> ids = m_po->BookEntries(m_bookId);
    return ids.empty() ? 0 : ids[pick % ids.size()];
  }

  // What is left of a tag after a person deleted one of its records: a tag
  // that no record carries any more is gone for good.
  void ForgetIfGone(const std::string& tag) {
    for (const auto& list : {Contacts(), Entries()}) {
      for (const Record& record : list) {
        if (Tag(record) == tag) return;
      }
    }
    m_tags.erase(tag);
  }

  // A person's edit may make a record the same as another of its side (the
  // copies "keep both" made differ in one field, which is emptied): those
  // two are the person's, and the synchronization carries them as they are.
  template <typename IsEdited>
  void NoteIfMadeAlike(const std::vector<Record>& side, IsEdited isEdited) {
    const auto edited = std::find_if(side.begin(), side.end(), isEdited);
    if (edited == side.end()) return;
    for (const Record& other : side) {
      if (&other != &*edited && other.mapped == edited->mapped) m_madeAlike.insert(Tag(*edited));
    }
  }

  // ---- The backup of the handheld's store -----------------------------------------------

  std::string CopyFolder() const { return m_machines.root() + "/contacts-backup"; }
  std::string CopyPath() const { return CopyFolder() + "/contacts.db"; }
  // The store's file as a backup holds it: one consistent copy of it, taken
  // while the handheld's other programs may have it open.
  void CopyStore() {
    platform::sqlite::OpenError error;
    auto db = platform::sqlite::Database::Open(m_machines.device() + "/contacts.db", platform::sqlite::Create::No,
                                               error);
    ASSERT_TRUE(db) << error.text;
    ASSERT_EQ(db->exec(("VACUUM INTO '" + CopyPath() + "'").c_str()), SQLITE_OK) << db->message();
  }
  void DropCopy() {
    std::filesystem::remove_all(CopyFolder());
    m_copyKept = false;
    m_restorePending = false;
  }
  // The ids the copy's store had handed out (its counter, kept in the file).
  uint32_t StoreCounter() {
    platform::sqlite::OpenError error;
    auto db = platform::sqlite::Database::Open(CopyPath(), platform::sqlite::Create::No, error);
    EXPECT_TRUE(db) << error.text;
    if (!db) return 0;
    sqlite3_stmt* statement = nullptr;
    uint32_t counter = 0;
    if (sqlite3_prepare_v2(db->handle(), "SELECT seq FROM sqlite_sequence WHERE name='contact'", -1, &statement,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      counter = static_cast<uint32_t>(sqlite3_column_int64(statement, 0));
    }
    sqlite3_finalize(statement);
    return counter;
  }

  void Apply(const Step& step) {
    if (step.op != Op::Dock && step.op != Op::HandheldBackup) m_docked = false;
    switch (step.op) {
      case Op::HandheldAdd: {
        auto items = m_contacts.Items();
        std::unique_ptr<ContactItem> contact;
        ASSERT_EQ(items->Add(contact), S_OK);
        contact->Set(ContactProperty::LastName, U16(step.value + "last"));
        contact->Set(ContactProperty::FirstName, U16(step.value + "first"));
        contact->Set(ContactProperty::BusinessTelephoneNumber, U16("555-" + step.value));
        contact->Set(ContactProperty::WebPage, U16("tag-" + step.value));
        contact->Set(ContactProperty::Categories, U16(CategoryChoices()[step.pick % (CategoryChoices().size() - 1)]));
        ASSERT_EQ(contact->Save(), S_OK);
        m_tags.insert("tag-" + step.value);
        break;
      }
      case Op::HandheldAddTwin: {
        // The twin of an entry's person: the family's last name, address and
        // home number, a first name of its own; every other time of the
        // entry added last (one that may have no link yet).
        const std::vector<int64_t> ids = m_po->BookEntries(m_bookId);
        const int64_t id = step.pick % 2 == 0 && !ids.empty() ? *std::max_element(ids.begin(), ids.end())
                                                               : EntryAt(step.pick);
        if (id == 0) return;
        const std::vector<Record> entries = Entries();
        const auto twin = std::find_if(entries.begin(), entries.end(), [&](const Record& r) { return r.id == id; });
        if (twin == entries.end() || twin->mapped[TRANSFER_POS_LAST_NAME - 1].empty()) return;
        auto items = m_contacts.Items();
        std::unique_ptr<ContactItem> contact;
        ASSERT_EQ(items->Add(contact), S_OK);
        contact->Set(ContactProperty::LastName, U16(twin->mapped[TRANSFER_POS_LAST_NAME - 1]));
        contact->Set(ContactProperty::FirstName, U16(step.value + "first"));
        contact->Set(ContactProperty::Email1Address, U16(twin->mapped[TRANSFER_POS_EMAIL - 1]));
        contact->Set(ContactProperty::HomeTelephoneNumber, U16(twin->mapped[8 - 1]));
        contact->Set(ContactProperty::WebPage, U16("tag-" + step.value));
        contact->Set(ContactProperty::Categories, U16("Work"));
        ASSERT_EQ(contact->Save(), S_OK);
        m_tags.insert("tag-" + step.value);
        break;
      }
      case Op::HandheldReset: {
        // The store's file gone; the next log-on makes an empty one. What
        // only the handheld held since the last docking is gone with it.
        std::set<std::string> gone;
        for (const Record& c : Contacts()) gone.insert(Tag(c));
        m_contacts.Logoff();
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
          std::filesystem::remove(m_machines.device() + "/contacts.db" + suffix);
        }
        ASSERT_TRUE(m_contacts.Generation(m_store.m_qwGeneration));
        for (const std::string& tag : gone) ForgetIfGone(tag);
        m_goneContacts.clear();
        m_deskDeleted.clear();
        m_resetPending = true;
        m_restorePending = false;
        DropCopy();
        break;
      }
      case Op::HandheldBackup: {
        // Kept of a store just docked, so the desktop knows every id it holds.
        if (!m_docked) return;
        DropCopy();
        m_contacts.Logoff();
        std::filesystem::create_directories(CopyFolder());
        ASSERT_NO_FATAL_FAILURE(CopyStore());
        m_copyCounter = StoreCounter();
        m_copyGone = m_goneContacts;
        m_copyKept = true;
        m_dockedSinceCopy = false;
        m_dockingsSinceCopy = 0;
        break;
      }
      case Op::HandheldRestore: {
        if (!m_copyKept || m_dockingsSinceCopy > kDockingsACopyIsKnown) return;
        // What the handheld did since the copy is gone: its contacts are
        // the copy's, deletions since it undone, its ids handed out again.
        std::set<std::string> gone;
        for (const Record& c : Contacts()) gone.insert(Tag(c));
        m_contacts.Logoff();
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
          std::filesystem::remove(m_machines.device() + "/contacts.db" + suffix);
        }
        std::filesystem::copy_file(CopyPath(), m_machines.device() + "/contacts.db");
        uint64_t generation = 0;
        ASSERT_TRUE(m_contacts.Generation(generation));
        ASSERT_EQ(generation, m_store.m_qwGeneration);
        for (const std::string& tag : gone) ForgetIfGone(tag);
        for (const Record& c : Contacts()) {
          if (!Tag(c).empty()) m_tags.insert(Tag(c));
        }
        m_goneContacts = m_copyGone;
        // A docking since the copy left the store an anchor the copy lacks.
        if (m_dockedSinceCopy) m_restorePending = true;
        break;
      }
      case Op::HandheldEdit:
      case Op::HandheldCategories: {
        auto contact = ContactAt(step.pick);
        if (!contact) return;
        const ContactProperty property = step.op == Op::HandheldCategories
                                             ? ContactProperty::Categories
                                             : static_cast<ContactProperty>(step.position - 1);
        contact->Set(property, U16(step.value));
        ASSERT_EQ(contact->Save(), S_OK);
        if (step.op == Op::HandheldEdit) NoteIfMadeAlike(Contacts(), [&](const Record& r) { return r.oid == contact->Oid(); });
        if (step.op == Op::HandheldCategories && !IsMappedCategories(step.value)) m_goneContacts.insert(contact->Oid());
        if (step.op == Op::HandheldCategories && IsMappedCategories(step.value)) m_goneContacts.erase(contact->Oid());
        break;
      }
      case Op::HandheldDelete: {
        auto contact = ContactAt(step.pick);
        if (!contact) return;
        const std::string tag = U8(contact->Get(ContactProperty::WebPage));
        m_goneContacts.insert(contact->Oid());
        ASSERT_EQ(contact->Delete(), S_OK);
        ForgetIfGone(tag);
        break;
      }
      case Op::GroupwareAdd: {
        platform::gw::Entry entry;
        entry.bookId = m_bookId;
        entry.displayName = step.value + "first " + step.value + "last";
        entry.email = step.value + "@example.org";
        const int64_t id = m_po->AddEntry(entry);
        ASSERT_NE(id, 0);
        for (const auto& [name, value] : {std::pair<std::string, std::string>{"Last Name", step.value + "last"},
                                          {"First Name", step.value + "first"},
                                          {"Web Site", "tag-" + step.value}}) {
          ASSERT_TRUE(m_po->AddField(id, {name, 1, value, false}));
        }
        m_tags.insert("tag-" + step.value);
        m_changedEntries.insert(id);
        break;
      }
      case Op::GroupwareEdit: {
        const int64_t id = EntryAt(step.pick);
        if (id == 0) return;
        m_changedEntries.insert(id);
        if (step.position == TRANSFER_POS_EMAIL) {
          ASSERT_TRUE(m_po->SetEntryEmail(id, step.value));
        } else {
          const std::string& name = Targets()[step.position - 1];
          platform::gw::EntryField field;
          if (m_po->GetField(id, name, field)) {
            ASSERT_TRUE(m_po->SetFieldValue(id, name, step.value));
          } else {
            ASSERT_TRUE(m_po->AddField(id, {name, 1, step.value, false}));
          }
        }
        NoteIfMadeAlike(Entries(), [&](const Record& r) { return r.id == id; });
        break;
      }
      case Op::GroupwareDelete: {
        const int64_t id = EntryAt(step.pick);
        if (id == 0) return;
        for (const Record& e : Entries()) {
          if (e.id == id && e.Linked()) m_deskDeleted.insert(static_cast<uint32_t>(std::strtoul(e.link.c_str(), nullptr, 10)));
        }
        platform::gw::EntryField tag;
        const std::string text = m_po->GetField(id, "Web Site", tag) && tag.value ? *tag.value : std::string();
        ASSERT_TRUE(m_po->DeleteEntry(id));
        ForgetIfGone(text);
        break;
      }
      case Op::Dock: break;
    }
  }

  // ---- Dockings ---------------------------------------------------------------------

  // One docking in this process: a fresh engine (as a worker loads it for
  // every job) under the step's setting, answering as it says. 0 when the
  // engine reported success.
  int Dock(const Step& step, OneShot oneShot = OneShot::None) {
    ++m_dockingsSinceCopy;
    SetConflictSetting(m_session, step.setting, step.answer);
    m_session.m_bUnlinkGWRecordsAB = oneShot == OneShot::Unlink ? 1 : 0;
    m_session.m_bResyncAllGWAB = oneShot == OneShot::ResyncAll ? 1 : 0;
    m_app->ExitInstance();
    m_app.reset();
    StartEngine();
    if (HasFatalFailure()) return -1;
    m_app->SetInteractiveQuestions(std::make_unique<ScriptedQuestions>(step.answer));
    Lines().clear();
    const int result = m_app->SyncMain(&m_session);
    m_session.m_bUnlinkGWRecordsAB = 0;
    m_session.m_bResyncAllGWAB = 0;
    return result;
  }

  std::string LastLog() const {
    std::string text;
    for (const std::string& line : Lines()) text += line + "\n";
    return text;
  }

  // A docking with a fault; what it left is for the next docking to mend.
  void DockWithFault(const Step& step) {
    switch (step.fault) {
      case Fault::KillEngine: KilledDocking(step); break;
      case Fault::Undock: {
        uint32_t seen = 0;
        OnLine() = [&](const std::string&) {
          if (++seen == step.when + 1 && m_machines.IsDocked()) m_machines.Kill();
        };
        Dock(step, step.oneShot);
        OnLine() = nullptr;
        if (!m_machines.IsDocked()) {
          ASSERT_TRUE(m_machines.Dock());
        }
        break;
      }
      case Fault::FailedDeviceWrite: {
        // The cable is pulled in the middle of the when-th file write.
        m_machines.Undock();
        ASSERT_TRUE(m_machines.Dock({"--undock-after-writes", std::to_string(1 + step.when % 3)}));
        Dock(step, step.oneShot);
        m_machines.Undock();
        ASSERT_TRUE(m_machines.Dock());
        break;
      }
      case Fault::RefusedGroupwareWrite: {
        // The post office refuses every write of an address-book entry for
        // the whole docking (as a full or failing store would), while it
        // reads as ever: triggers that abort those writes.
        ASSERT_NO_FATAL_FAILURE(RefuseEntryWrites(true));
        Dock(step, step.oneShot);
        ASSERT_NO_FATAL_FAILURE(RefuseEntryWrites(false));
        break;
      }
      case Fault::None: break;
    }
  }

  void RefuseEntryWrites(bool refuse) {
    platform::sqlite::OpenError error;
    auto db = platform::sqlite::Database::Open(DesktopHostPath("C:\\PO\\office.db"), platform::sqlite::Create::No,
                                               error);
    ASSERT_TRUE(db) << error.text;
    for (const char* table : {"entries", "fields"}) {
      for (const char* what : {"INSERT", "UPDATE", "DELETE"}) {
        const std::string name = std::string("kv_refuse_") + table + "_" + what;
        const std::string sql = refuse ? "CREATE TRIGGER " + name + " BEFORE " + what + " ON " + table +
                                             " BEGIN SELECT RAISE(ABORT, 'the store refuses writes'); END"
                                       : "DROP TRIGGER " + name;
        ASSERT_EQ(db->exec(sql.c_str()), SQLITE_OK) << sql;
      }
    }
  }

  // The docking runs in a program of its own (this test program as a child)
  // that is killed after `when` milliseconds.
  void KilledDocking(const Step& step) {
    const std::string settings = m_machines.root() + "/child-settings.txt";
    {
      std::ofstream out(settings);
      out << static_cast<int>(step.setting) << " " << static_cast<int>(step.answer) << " "
          << static_cast<int>(step.oneShot) << "\n";
    }
    ++m_dockingsSinceCopy;
    m_app->ExitInstance();
    m_app.reset();
    platform::ProcessOptions options;
    options.environment = {std::string(kChildVariable) + "=" + settings};
    options.endWithCaller = true;
    platform::ProcessId pid = 0;
    ASSERT_TRUE(platform::StartProcess(platform::testing::ProgramPath(),
                                       {"--gtest_filter=ContactsRandomChild.OneDocking"}, options, pid));
    platform::DWORD code = 0;
    if (platform::WaitForProcess(pid, step.when, &code) != platform::WAIT_OBJECT_0) {
      platform::TerminateProcess(pid);
      platform::WaitForProcess(pid, 10000, &code);
    }
    StartEngine();
  }

  // ---- What must hold ------------------------------------------------------------------

  contacts_model::Sides ReadSides() { return {Contacts(), Entries()}; }

  // After a docking that ended well, given both sides as they were before
  // it: the problems found, "" when none.
  std::string Problems(const contacts_model::Sides& before, const Step& step) {
    std::ostringstream problems;
    const contacts_model::Sides after = ReadSides();
    const std::vector<Record>& contacts = after.contacts;
    const std::vector<Record>& entries = after.entries;
    problems << DeskDeletionProblems(before, after, step);
    contacts_model::Docking docking;
    docking.setting = step.setting;
    docking.answer = step.answer;
    docking.fault = step.fault != Fault::None;
    docking.oneShot = step.oneShot != OneShot::None;
    docking.wentBack = m_restorePending;
    docking.copyCounter = m_copyCounter;
    problems << contacts_model::CheckDocking(before, after, docking, m_changedEntries);
    std::string unlinkedProblems;
    const contacts_model::LeftUnlinked left = contacts_model::PairsLeftUnlinked(before, after, docking, unlinkedProblems);
    problems << unlinkedProblems;
    std::map<uint32_t, const Record*> mappedContacts;
    std::set<std::string> tagsSeen;
    auto sameContent = [](const Record& a, const Record& b) { return a.mapped == b.mapped; };
    for (const Record& c : contacts) {
      tagsSeen.insert(Tag(c));
      if (!IsMappedCategories(c.categories)) continue;
      mappedContacts[c.oid] = &c;
      if (c.blank) problems << "a blank contact " << c.oid << "\n";
    }
    for (const auto& [oid, c] : mappedContacts) {
      for (const auto& [other, d] : mappedContacts) {
        if (other > oid && sameContent(*c, *d) && m_madeAlike.count(Tag(*c)) == 0) problems << "contacts " << oid << " and " << other << " are alike\n";
      }
    }
    std::map<std::string, int64_t> linkedBy;
    for (size_t i = 0; i < entries.size(); ++i) {
      const Record& e = entries[i];
      tagsSeen.insert(Tag(e));
      if (e.blank) problems << "a blank entry " << e.id << "\n";
      for (size_t j = i + 1; j < entries.size(); ++j) {
        if (sameContent(e, entries[j]) && m_madeAlike.count(Tag(e)) == 0) problems << "entries " << e.id << " and " << entries[j].id << " are alike\n";
      }
      if (!e.Linked()) {
        if (left.entries.count(e.id) == 0) problems << "entry " << e.id << " (" << Tag(e) << ") is not linked\n";
        continue;
      }
      if (linkedBy.count(e.link) != 0) {
        problems << "entries " << linkedBy[e.link] << " and " << e.id << " both link contact " << e.link << "\n";
      }
      linkedBy[e.link] = e.id;
      const auto oid = static_cast<uint32_t>(std::strtoul(e.link.c_str(), nullptr, 10));
      if (mappedContacts.count(oid) == 0 && m_goneContacts.count(oid) == 0) {
        problems << "entry " << e.id << " links " << e.link << ", no contact\n";
      }
      // A pair is one person: both carry its tag (a wrong join shows so, or
      // as a tag lost where one side's values went over the other's).
      if (mappedContacts.count(oid) != 0 && Tag(*mappedContacts[oid]) != Tag(e)) {
        problems << "entry " << e.id << " (" << Tag(e) << ") links contact " << oid << " ("
                 << Tag(*mappedContacts[oid]) << "), another person\n";
      }
    }
    for (const auto& [oid, c] : mappedContacts) {
      if (linkedBy.count(std::to_string(oid)) == 0 && left.contacts.count(oid) == 0) problems << "contact " << oid << " (" << Tag(*c) << ") is not linked\n";
    }
    for (const std::string& tag : m_tags) {
      if (tagsSeen.count(tag) == 0) problems << "the record tagged " << tag << " is lost\n";
    }
    if (problems.tellp() > 0) {
      problems << "the two sides before the docking:\n"
               << State(before.contacts, before.entries) << "after it:\n" << State(contacts, entries);
      return problems.str();
    }
    // From now on an entry in step with its contact counts as unchanged.
    const std::set<int64_t> inStep = contacts_model::EntriesInStep(after);
    std::set<int64_t> stillChanged;
    for (const Record& e : entries) {
      if (m_changedEntries.count(e.id) != 0 && inStep.count(e.id) == 0) stillChanged.insert(e.id);
    }
    m_changedEntries = std::move(stillChanged);
    // What the next docking holds a contact to, where its entry is deleted.
    m_atDocking.clear();
    for (const Record& e : entries) {
      if (!e.Linked()) continue;
      const auto oid = static_cast<uint32_t>(std::strtoul(e.link.c_str(), nullptr, 10));
      for (const Record& c : contacts) {
        if (c.oid == oid && c.inMappedCategory) m_atDocking[oid] = c.mapped;
      }
    }
    return std::string();
  }

  // An entry deleted at the desk takes its contact off the handheld where
  // the contact is as the last docking left it (linked then, in a mapped
  // category), and a contact changed since comes back; after an unlink or a
  // resync either may be. A contact gone so takes its tag with it.
  std::string DeskDeletionProblems(const contacts_model::Sides& before, const contacts_model::Sides& after,
                                   const Step& step) {
    std::ostringstream problems;
    const auto find = [](const std::vector<Record>& side, uint32_t oid) -> const Record* {
      const auto found = std::find_if(side.begin(), side.end(), [&](const Record& r) { return r.oid == oid; });
      return found == side.end() ? nullptr : &*found;
    };
    for (const uint32_t oid : m_deskDeleted) {
      const Record* was = find(before.contacts, oid);
      const Record* now = find(after.contacts, oid);
      const auto left = m_atDocking.find(oid);
      // Joined by a guess to an entry that was there before (one made from
      // the contact does not count: that is the deletion undone).
      const bool linkedNow = std::any_of(after.entries.begin(), after.entries.end(), [&](const Record& e) {
        return e.link == std::to_string(oid) &&
               std::any_of(before.entries.begin(), before.entries.end(), [&](const Record& b) { return b.id == e.id; });
      });
      if (was == nullptr || !was->inMappedCategory || step.oneShot != OneShot::None || linkedNow) {
        // Nothing to take off, or either outcome.
      } else if (left != m_atDocking.end() && sameValues(left->second, was->mapped)) {
        if (now != nullptr) problems << "contact " << oid << ", whose entry was deleted at the desk, is still there\n";
      } else if (now == nullptr) {
        problems << "contact " << oid << ", changed on the handheld since its entry was deleted at the desk, is gone\n";
      }
      if (was != nullptr && now == nullptr) {
        m_goneContacts.insert(oid);
        ForgetIfGone(Tag(*was));
      }
    }
    m_deskDeleted.clear();
    return problems.str();
  }
  static bool sameValues(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (!contacts_model::SameValue(i + 1, a[i], b[i])) return false;
    }
    return true;
  }

  // Both sides as a person would read them: each record's link and the
  // mapped fields it has.
  static std::string State(const std::vector<Record>& contacts, const std::vector<Record>& entries) {
    std::ostringstream out;
    auto fields = [](const Record& r) {
      std::string text;
      for (size_t i = 1; i <= r.mapped.size(); ++i) {
        if (!r.mapped[i - 1].empty()) text += " " + std::to_string(i) + "=" + contacts_model::Printable(Trimmed(r.mapped[i - 1])).substr(0, 24);
      }
      return text;
    };
    for (const Record& c : contacts) out << "  contact " << c.oid << " [" << c.categories << "]" << fields(c) << "\n";
    for (const Record& e : entries) out << "  entry " << e.id << " -> " << e.link << fields(e) << "\n";
    return out.str();
  }

  // Runs a sequence on emptied machines: "" when everything held, else what
  // went wrong and where.
  std::string Run(const std::vector<Step>& steps) {
    Clear();
    if (HasFatalFailure()) return "the machines could not be emptied";
    for (size_t k = 0; k < steps.size(); ++k) {
      const Step& step = steps[k];
      const std::string at = "at step " + std::to_string(k + 1) + " (" + step.Describe() + "): ";
      Apply(step);
      if (HasFatalFailure()) return at + "the edit failed";
      if (step.op != Op::Dock) continue;
      const contacts_model::Sides before = ReadSides();
      // After a reset a docking names the store made anew and is no success;
      // after a restore it names the store put back from a copy and goes
      // through (a cut docking may have named either already).
      bool named = false;
      const char* const expected = m_restorePending ? kStorePutBack : kStoreMadeAnew;
      const auto failed = [&](int result) {
        const bool line = LastLog().find(expected) != std::string::npos;
        named = named || line;
        return result != 0 && !(m_resetPending && line && result == 1);
      };
      if (step.fault != Fault::None) {
        DockWithFault(step);
        if (HasFatalFailure()) return at + "the fault could not be made";
        named = LastLog().find(expected) != std::string::npos;
        if (failed(Dock(step))) return at + "the docking after the fault failed\n" + LastLog();
      } else if (step.oneShot != OneShot::None) {
        if (failed(Dock(step, step.oneShot))) return at + "the docking failed\n" + LastLog();
        if (failed(Dock(step))) return at + "the docking after it failed\n" + LastLog();
      } else if (failed(Dock(step))) {
        return at + "the docking failed\n" + LastLog();
      }
      // (A docking cut off may have named it in a process of its own.)
      if (m_resetPending && !named && step.fault == Fault::None) {
        return at + "the store made anew went unnamed\n" + LastLog();
      }
      if (m_restorePending && !named && step.fault == Fault::None) {
        return at + "the store put back from a copy went unnamed\n" + LastLog();
      }
      m_resetPending = false;
      const std::string problems = Problems(before, step);
      if (m_restorePending) ++m_restoresDocked;
      m_restorePending = false;
      if (!problems.empty()) return at + "\n" + problems + LastLog();
      // A docking without edits changes nothing.
      const std::string po = m_po->Dump();
      const std::string device = DeviceDump();
      if (Dock(step) != 0) return at + "a docking without edits failed\n" + LastLog();
      if (m_po->Dump() != po) return at + "a docking without edits changed the post office\n" + LastLog();
      if (DeviceDump() != device) return at + "a docking without edits changed the handheld\n" + LastLog();
      m_docked = true;
      m_dockedSinceCopy = true;
    }
    return std::string();
  }

  // Takes steps out while the sequence still fails.
  std::vector<Step> Shrink(std::vector<Step> steps) {
    for (size_t i = steps.size(); i-- > 0;) {
      std::vector<Step> shorter = steps;
      shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(i));
      if (shorter.empty() || shorter.back().op != Op::Dock) continue;
      if (!Run(shorter).empty()) steps = std::move(shorter);
    }
    return steps;
  }

  int64_t m_bookId = 0;
  ContactStoreKey m_store;
  // Contacts whose entries a person deleted at the desk since the last
  // docking, the contacts linked then with their values as it left them,
  // and a reset not yet docked.
  std::set<uint32_t> m_deskDeleted;
  std::map<uint32_t, std::vector<std::string>> m_atDocking;
  bool m_resetPending = false;
  // The backup: kept (its file at CopyPath()), the ids its store had
  // handed out, the contacts gone then; whether a docking ran since it was
  // kept, how many, and a restore the next docking must name. A copy is
  // kept of a store just docked (`m_docked`).
  bool m_copyKept = false;
  uint32_t m_copyCounter = 0;
  std::set<uint32_t> m_copyGone;
  bool m_dockedSinceCopy = false;
  uint32_t m_dockingsSinceCopy = 0;
  bool m_restorePending = false;
  bool m_docked = false;
  uint32_t m_restoresDocked = 0;  // dockings that met a store put back from a copy, over the whole run
  HandheldContacts m_contacts;
  std::set<std::string> m_tags;         // records a person made and did not delete everywhere
  std::set<uint32_t> m_goneContacts;    // contacts a person deleted or moved out of the mapped categories
  std::set<std::string> m_madeAlike;    // tags of records a person's edit made the same as another of their side
  std::set<int64_t> m_changedEntries;   // entries a person changed since they were last in step with their contact
};

TEST_F(ContactsRandomTest, SeededSequencesKeepBothSidesInStep) {
  const uint32_t seed = EnvNumber("KV_CONTACTS_SEED", 37);
  const uint32_t sequences = EnvNumber("KV_CONTACTS_SEQUENCES", 7);
  const uint32_t length = EnvNumber("KV_CONTACTS_STEPS", 12);
  const bool shrink = EnvNumber("KV_CONTACTS_SHRINK", 0) != 0;
  uint32_t dockings = 0;
  for (uint32_t s = seed; s < seed + sequences; ++s) {
    const std::vector<Step> steps = Kept(MakeSequence(s, length));
    dockings += static_cast<uint32_t>(std::count_if(steps.begin(), steps.end(), [](const Step& x) { return x.op == Op::Dock; }));
    const std::string failure = Run(steps);
    if (failure.empty()) continue;
    std::ostringstream report;
    report << "seed " << s << ":\n" << Describe(steps) << failure;
    if (shrink) {
      const std::vector<Step> shrunk = Shrink(steps);
      const std::string again = Run(shrunk);
      report << "\nshrunk:\n"
             << Describe(shrunk) << (again.empty() ? "(this time it held: the failure depends on timing)\n" : again);
    }
    ADD_FAILURE() << report.str();
    return;
  }
  std::printf("contacts check: %u sequences from seed %u, %u dockings with edits (%u after a restore), all held\n",
              sequences, seed, dockings, m_restoresDocked);
}

// The program of a docking that the check kills: runs one docking with the
// settings of the file KV_CONTACTS_CHILD names, on the machines of the
// parent's environment. Does nothing in a run of its own.
TEST(ContactsRandomChild, OneDocking) {
  const char* settingsPath = std::getenv(kChildVariable);
  if (settingsPath == nullptr) GTEST_SKIP() << "the check's killed docking";
  int setting = 0, answer = 0, oneShot = 0;
  std::ifstream(settingsPath) >> setting >> answer >> oneShot;
  SharedSyncView shared;
  std::string error;
  ASSERT_NE(shared.Create(&error), 0) << error;
  platform::Window window;
  SyncSession session;
  session.m_hWnd = window.GetSafeHwnd();
  session.m_pfnLog = [](int, const char*) {};
  session.m_pfnMessage = [](platform::UINT, platform::WPARAM, platform::LPARAM) -> platform::LRESULT { return 0; };
  session.m_nInstance = shared.GetInstance();
  session.m_bLogEnabledAB = 1;
  session.m_strUserId = "jdoe";
  session.m_strDisplayName = "Jane Doe";
  session.m_strPassword = "pw-jdoe";
  session.m_strProfileKey = "Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Default User\\";
  session.m_strBasePath = "C:\\Kestrovane\\";
  MapTheBook(session);
  SetConflictSetting(session, static_cast<Setting>(setting), static_cast<Answer>(answer));
  session.m_bUnlinkGWRecordsAB = oneShot == static_cast<int>(OneShot::Unlink) ? 1 : 0;
  session.m_bResyncAllGWAB = oneShot == static_cast<int>(OneShot::ResyncAll) ? 1 : 0;
  CSyncEngineApp app;
  ASSERT_TRUE(app.InitInstance());
  ASSERT_EQ(app.InitializeSession(&session, 1), 0);
  app.SetInteractiveQuestions(std::make_unique<ScriptedQuestions>(static_cast<Answer>(answer)));
  app.SyncMain(&session);
  app.ExitInstance();
}
