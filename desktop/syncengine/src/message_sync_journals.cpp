// CMessageSync, the journals of the user directory: ZVMade.lst, the items
// made for handheld records, and ZVCarry.lst, the writes of handheld changes
// that groupware items took. A run cut off before its copy-back leaves in
// them what the next run needs: the items it made (so a record is not made
// or sent twice) and the writes it began (so a half-written change is
// completed, not taken for an edit made in the groupware).
//
// One user folder serves every handheld that docks under its name (the
// profile is that of the last device id), and a handheld that is reset, or
// whose database is made anew, starts its local ids again. So every line
// names the handheld mailbox that wrote it: the handheld's device id and its
// mailbox's generation (CDeviceUserRecord::m_qwGeneration, a random number
// the user store gets when it is made). A run honours only the lines of the
// mailbox it synchronizes, and an item named in them only when it is still
// where the run made it and as it noted it; it keeps the other handhelds'
// lines as they are, and after its copy-back it takes out its own lines
// alone. The generation lives in the settings file alone, which a bad card
// takes and a remake gives a new one: which of this handheld's mailboxes
// the working copy is, is asked of its records too (IdentifyMailbox), as
// this handheld's lines and the keys name them.
//
// The lines, each field separated by a tab:
//
//   ZVMade.lst   <device id> <generation> <local id> <groupware id> <state> <folder> <created> <mark>
//   ZVCarry.lst  <device id> <generation> <item id> <record's modified> <item's modified after the write>
//
// The generation is 16 hexadecimal digits, the record's mark 8 (its own
// mark, given with its local id; 00000000 for a record without one); dates
// are DATE numbers. The states: "part" (the item exists, its fields are
// being written), "sending" (whole, about to be sent), "made" (whole, or
// sent), "gone" (a part-made item removed). <folder> and <created> are the
// item's folder key and its created date as read when the line was noted:
// where the item was made (or, for a sent mail, where the sending put it)
// and when. Lines of ZVMade.lst without the mark (an earlier build's) are
// read as naming no mark. An earlier build also noted the generation it
// gave a mailbox from before generations (0):
//
//   ZVMade.lst   <device id> 0000000000000000 generation <generation>
//
// which is still read (an item that build made may carry it in its key);
// this build gives such a mailbox its generation on the handheld itself,
// before any item is made for it (CSyncEngineApp::GiveDeviceGeneration).
//
// Lines of the older form (two or three fields, no handheld named) are
// read, reported and not used: nothing in them says which mailbox wrote
// them.

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "deskfoundation/credentials.h"
#include "deskfoundation/date_format.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/folder_operations.h"
#include "deskfoundation/text_utils.h"
#include "groupware/gw_account.h"
#include "groupware/gw_message.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/mailbox_database.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/text.h"
#include "syncengine/fault_points.h"
#include "syncengine/message_sync.h"
#include "syncengine/sync_engine_app.h"

using platform::BYTE;
using platform::COleDateTime;
using platform::DWORD;

namespace {

constexpr char kMadeJournalName[] = "ZVMade.lst";
constexpr char kCarryJournalName[] = "ZVCarry.lst";
constexpr size_t kMadeFields = 8;
constexpr size_t kEarlierMadeFields = 7;  // without the record's mark
constexpr size_t kGenerationFields = 4;
constexpr size_t kCarryFields = 5;
constexpr char kGenerationNote[] = "generation";
// A field is at most this long: ids as the groupware gives them.
constexpr size_t kJournalFieldLength = 512;

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> parts;
  for (size_t from = 0;;) {
    const size_t tab = line.find('\t', from);
    parts.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) break;
    from = tab + 1;
  }
  return parts;
}

std::string generationText(uint64_t generation) {
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIX64, generation);
  return text;
}

// A number of exactly `digits` hexadecimal digits.
bool parseHex(const std::string& text, size_t digits, uint64_t& value) {
  if (text.size() != digits || !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
    return false;
  }
  value = std::strtoull(text.c_str(), nullptr, 16);
  return true;
}

bool parseGeneration(const std::string& text, uint64_t& generation) { return parseHex(text, 16, generation); }

std::string markText(DWORD mark) {
  char text[16];
  std::snprintf(text, sizeof text, "%08" PRIX32, static_cast<uint32_t>(mark));
  return text;
}

bool parseMark(const std::string& text, DWORD& mark) {
  uint64_t value = 0;
  if (!parseHex(text, 8, value)) return false;
  mark = static_cast<DWORD>(value);
  return true;
}

std::string dateText(double date) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", date);
  return text;
}

bool parseDate(const std::string& text, double& date) {
  char* end = nullptr;
  date = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && std::isfinite(date);
}

// Reads a journal whole, as a file that holds bytes and within the bound:
// 1 read, 0 there is none, -1 it cannot be used (`cause` says why).
int readJournalFile(const std::string& path, std::string& bytes, std::string& cause) {
  bytes.clear();
  platform::File file;
  if (!file.Open(path, platform::File::OpenMode::ReadOnlyShared, platform::FILE_FLAG_REGULAR_ONLY)) {
    const uint32_t error = platform::GetLastError();
    if (error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND) return 0;
    cause = error == platform::ERROR_ACCESS_DENIED
                ? "the journal " + path + " is not a file that holds bytes (a pipe, a device, a folder or no access)"
                : "the journal " + path + " cannot be opened: " + platform::FormatErrorText(error);
    return -1;
  }
  uint64_t length = 0;
  if (!file.GetLength(length)) {
    cause = "the length of the journal " + path + " cannot be read";
    return -1;
  }
  if (length > CMessageSync::kJournalBytes) {
    char text[64];
    std::snprintf(text, sizeof text, " (%llu bytes, more than %llu)", static_cast<unsigned long long>(length),
                  static_cast<unsigned long long>(CMessageSync::kJournalBytes));
    cause = "the journal " + path + " is longer than a journal can be" + text + ": it is not read";
    return -1;
  }
  bytes.resize(static_cast<size_t>(length));
  DWORD got = 0;
  if (length > 0 && (!file.Read(bytes.data(), static_cast<DWORD>(length), got) || got != length)) {
    cause = "the journal " + path + " cannot be read";
    return -1;
  }
  return 1;
}

// One line onto a journal, on the disk before anything else happens.
bool appendJournal(const std::string& path, const std::string& line) {
  platform::File file;
  return file.Open(path, platform::File::OpenMode::Append, platform::FILE_FLAG_REGULAR_ONLY) &&
         file.Write(line.data(), static_cast<DWORD>(line.size())) && file.Flush();
}

// A journal written anew: its lines go into a file of their own, which then
// takes the old one's place, so a cut-off leaves one or the other whole. No
// lines: the journal goes. False when the old one stays.
bool rewriteJournal(const std::string& path, const std::string& lines) {
  const std::string fresh = path + ".new";
  DeleteDesktopFile(fresh, platform::FALSE);
  if (lines.empty()) {
    return DeleteDesktopFile(path, platform::FALSE) != 0 || PathExists(path) == 0;
  }
  platform::File file;
  const bool written =
      file.Open(fresh, platform::File::OpenMode::CreateAndTruncate, platform::FILE_FLAG_REGULAR_ONLY) &&
      file.Write(lines.data(), static_cast<DWORD>(lines.size())) && file.Flush();
  file.Close();
  if (written && platform::MoveFileEx(fresh, path, platform::MOVEFILE_REPLACE_EXISTING)) return true;
  DeleteDesktopFile(fresh, platform::FALSE);
  return false;
}

// A folder key as a line holds it: never empty.
std::string folderField(const std::string& folder) { return folder.empty() ? "-" : folder; }

// Who wrote a line: its first two fields.
struct LineTie {
  bool tied = false;
  std::string deviceId;
  uint64_t generation = 0;
};

LineTie tieOf(const std::vector<std::string>& parts) {
  LineTie tie;
  if (parts.size() < 2 || !IsPseudoGuid(parts[0]) || !parseGeneration(parts[1], tie.generation)) return tie;
  tie.tied = true;
  tie.deviceId = platform::ToUpperText(parts[0]);
  return tie;
}

// The whole lines of a journal's bytes; a torn last line is counted apart.
std::vector<std::string> wholeLines(const std::string& bytes, size_t& torn) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t end = bytes.find('\n', at);
    if (end == std::string::npos) {
      ++torn;
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

bool fieldsSound(const std::vector<std::string>& parts) {
  return std::all_of(parts.begin(), parts.end(), [](const std::string& part) {
    return !part.empty() && part.size() <= kJournalFieldLength && part.find('\r') == std::string::npos;
  });
}

// What a run makes of the lines it does not use, for its log.
struct Ignored {
  size_t otherHandheld = 0;
  size_t untied = 0;
  size_t damaged = 0;
};

}  // namespace

std::string CMessageSync::MadeItemsJournalPath() const {
  const std::string& folder = m_steps.GetUserDirectory();
  return folder.empty() ? std::string() : AddBackslash(folder) + kMadeJournalName;
}

std::string CMessageSync::CarriedChangesJournalPath() const {
  const std::string& folder = m_steps.GetUserDirectory();
  return folder.empty() ? std::string() : AddBackslash(folder) + kCarryJournalName;
}

std::string CMessageSync::TieFields() const {
  return m_tie.deviceId + "\t" + generationText(m_tie.generation) + "\t";
}

// ---- The keys of the items made -------------------------------------------------

namespace {
constexpr char kKeyPart[] = "part";
constexpr char kKeyWhole[] = "whole";
constexpr char kKeySent[] = "sent";
}  // namespace

std::string CMessageSync::MadeKey(const std::string& deviceId, uint64_t generation, KeyState state, DWORD mark,
                                  const std::string& localId) {
  const char* const name = state == KeyState::Part ? kKeyPart : state == KeyState::Whole ? kKeyWhole : kKeySent;
  return platform::ToUpperText(deviceId) + "/" + generationText(generation) + "/" + name + "/" + markText(mark) + "/" +
         localId;
}

bool CMessageSync::ParseMadeKey(const std::string& key, KeyParts& parts) {
  // Three fields, the mark (not in a key of the earlier form) and the local
  // id, which may hold anything but is never empty. A local id begins "ZV",
  // so it is never taken for a mark.
  const size_t first = key.find('/');
  const size_t second = first == std::string::npos ? first : key.find('/', first + 1);
  const size_t third = second == std::string::npos ? second : key.find('/', second + 1);
  if (third == std::string::npos || third + 1 >= key.size()) return false;
  const std::string device = key.substr(0, first);
  const std::string state = key.substr(second + 1, third - second - 1);
  if (!IsPseudoGuid(device) || !parseGeneration(key.substr(first + 1, second - first - 1), parts.generation) ||
      (state != kKeyPart && state != kKeyWhole && state != kKeySent)) {
    return false;
  }
  parts.deviceId = platform::ToUpperText(device);
  parts.state = state == kKeyPart ? KeyState::Part : state == kKeyWhole ? KeyState::Whole : KeyState::Sent;
  const size_t fourth = key.find('/', third + 1);
  parts.marked = fourth != std::string::npos && fourth + 1 < key.size() &&
                 parseMark(key.substr(third + 1, fourth - third - 1), parts.mark);
  if (!parts.marked) parts.mark = 0;
  parts.localId = key.substr(parts.marked ? fourth + 1 : third + 1);
  return true;
}

std::string CMessageSync::KeyFor(const CItemRecord& record, KeyState state) const {
  // A mailbox without its generation never makes a key: no key names it.
  if (!m_bKeysShown || !m_bJournalsRead || m_tie.generation == 0) return std::string();
  return MadeKey(m_tie.deviceId, m_tie.generation, state, record.LocalIdMark(), WideToAnsi(record.m_strItemId));
}

bool CMessageSync::IsPartMade(const std::string& groupwareId) const {
  // This run's lines and the journal's own, until a record takes the item
  // or it is removed.
  if (m_partMade.count(groupwareId) != 0) return true;
  const auto found = m_earlierItems.find(groupwareId);
  if (found == m_earlierItems.end() || found->second.settled) return false;
  const EarlierItemFacts& facts = found->second;
  if (StateOfItem(facts.evidence) == EarlierState::Begun) return facts.evidence.where == EarlierWhere::InPdaclient;
  // Made whole, or gone out: the item is no one's but its record's while
  // the handheld still holds the record it names (by its mark, or in this
  // mailbox under its local id) and the item is that record's (OwnerOfItem:
  // a record of another copy of the handheld under the same id has another
  // mark) - the record takes it up.
  const CItemRecord* const record =
      RecordNamedBy(facts.generation, facts.localId, facts.evidence.marked, facts.evidence.mark);
  return record != nullptr && OwnerOfItem(EvidenceOf(*record), facts.evidence) == EarlierOwner::Record;
}

BYTE CMessageSync::ReadJournals(const std::string& deviceId) {
  m_strStepCause.clear();
  m_bJournalsRead = false;
  m_madeItems.clear();
  m_partMade.clear();
  m_carried.clear();
  m_madeLines.clear();
  m_carryLines.clear();
  m_madeKept.clear();
  m_carryKept.clear();
  CDeviceUserRecord* const settings = m_run.Database() ? m_run.Database()->GetSettings() : nullptr;
  const auto fail = [this](const std::string& cause) {
    m_strStepCause = cause;
    Log("Error: " + cause, 1);
    return BYTE{1};
  };
  if (settings == nullptr) return fail("the handheld's settings are not open");
  if (!IsPseudoGuid(deviceId)) return fail("the handheld's device id cannot be read");
  m_tie.deviceId = platform::ToUpperText(deviceId);
  m_tie.generation = settings->m_qwGeneration;

  const std::string madePath = MadeItemsJournalPath();
  const std::string carryPath = CarriedChangesJournalPath();
  std::string madeBytes, carryBytes, cause;
  if (!madePath.empty() && readJournalFile(madePath, madeBytes, cause) < 0) return fail(cause);
  if (!carryPath.empty() && readJournalFile(carryPath, carryBytes, cause) < 0) return fail(cause);

  Ignored ignored;
  const std::vector<std::string> madeLines = wholeLines(madeBytes, ignored.damaged);
  const std::vector<std::string> carryLines = wholeLines(carryBytes, ignored.damaged);

  // A mailbox from before generations gets one before anything is made for
  // it, on the handheld itself: a journal lost after a docking cut off
  // cannot take it away, and the next docking finds the items this one
  // keys. The one an earlier build noted in the journal, if any, is taken
  // (the items it made carry it in their keys); else a new one.
  if (m_tie.generation == 0) {
    uint64_t generation = 0;
    for (const std::string& line : madeLines) {
      const std::vector<std::string> parts = splitFields(line);
      const LineTie tie = tieOf(parts);
      uint64_t given = 0;
      if (tie.tied && tie.deviceId == m_tie.deviceId && tie.generation == 0 && parts.size() == kGenerationFields &&
          parts[2] == kGenerationNote && parseGeneration(parts[3], given) && given != 0) {
        generation = given;
      }
    }
    if (generation == 0) generation = CDeviceUserRecord::NewGeneration();
    std::string cause;
    if (m_steps.GiveDeviceGeneration(generation, cause) != 0) return fail(cause);
    m_tie.generation = generation;
    settings->m_qwGeneration = generation;
    settings->m_bChanged = true;
    Log("The handheld's mailbox is given the generation " + generationText(generation), 1);
  }
  m_bJournalsRead = true;

  // Sorts a line: this handheld's (handed to `take`, which reads it and
  // says whether it is sound), another handheld's (kept as it is), or one
  // not used. This handheld's lines of every mailbox are read: which of
  // them the working copy is may be known only from its records
  // (IdentifyMailbox).
  const auto sort = [&](const std::string& line, std::string& kept, const auto& take) {
    const std::vector<std::string> parts = splitFields(line);
    const LineTie tie = tieOf(parts);
    if (!tie.tied) {
      ++(parts.size() >= 2 && parts.size() <= 3 && fieldsSound(parts) ? ignored.untied : ignored.damaged);
    } else if (tie.deviceId != m_tie.deviceId) {
      kept += line + "\n";
      ++ignored.otherHandheld;
    } else if (tie.generation == 0 && parts.size() == kGenerationFields && parts[2] == kGenerationNote) {
      // The generation given to this handheld's mailbox (read above).
    } else if (!fieldsSound(parts) || !take(tie.generation, parts)) {
      ++ignored.damaged;
    }
  };
  for (const std::string& line : madeLines) {
    sort(line, m_madeKept, [this](uint64_t generation, const std::vector<std::string>& parts) {
      MadeLine made;
      made.generation = generation;
      if ((parts.size() != kMadeFields && parts.size() != kEarlierMadeFields) || !parseDate(parts[6], made.note.created)) {
        return false;
      }
      made.marked = parts.size() == kMadeFields;
      if (made.marked && !parseMark(parts[7], made.mark)) return false;
      made.note.folder = parts[5];
      made.localId = parts[2];
      made.groupwareId = parts[3];
      made.state = parts[4];
      if (made.state != kJournalMade && made.state != kJournalPart && made.state != kJournalSending &&
          made.state != kJournalGone) {
        return false;
      }
      m_madeLines.push_back(std::move(made));
      return true;
    });
  }
  for (const std::string& line : carryLines) {
    sort(line, m_carryKept, [this](uint64_t generation, const std::vector<std::string>& parts) {
      CarryLine carry;
      carry.generation = generation;
      if (parts.size() != kCarryFields || !parseDate(parts[3], carry.change) || !parseDate(parts[4], carry.written)) {
        return false;
      }
      carry.itemId = parts[2];
      m_carryLines.push_back(std::move(carry));
      return true;
    });
  }
  TakeMailboxLines();

  // What is not used is said, so a line that was passed over is never a
  // silent one (the lines of this handheld's other mailboxes once the
  // mailbox is known, IdentifyMailbox).
  const std::pair<size_t, const char*> reports[] = {
      {ignored.otherHandheld, "of another handheld's mailbox (kept for it)"},
      {ignored.untied, "of an older form, which names no handheld mailbox"},
      {ignored.damaged, "damaged or cut off"},
  };
  for (const auto& [count, what] : reports) {
    if (count > 0) Log("Journal lines not used: " + std::to_string(count) + " " + what, 1);
  }
  return 0;
}

void CMessageSync::FoldMadeLines(uint64_t generation, std::unordered_map<std::string, MadeItem>& made,
                                 std::map<std::string, PartMade>& part) const {
  made.clear();
  part.clear();
  // In the order they were noted: a "made" line after the "sending" line
  // of its item says the mail went out.
  for (const MadeLine& line : m_madeLines) {
    if (line.generation != generation) continue;
    if (line.state == kJournalMade) {
      // Whole: what was made part-way for the record has become it; a
      // mail whose sending was noted went out (a later docking that took
      // the sent mail notes it "made" again: still sent).
      const auto sending = part.find(line.groupwareId);
      const auto earlier = made.find(line.localId);
      const bool sent = (sending != part.end() && sending->second.sending) ||
                        (earlier != made.end() && earlier->second.groupwareId == line.groupwareId && earlier->second.sent);
      std::erase_if(part, [&](const auto& entry) { return entry.second.localId == line.localId; });
      made[line.localId] = MadeItem{line.groupwareId, line.note, line.marked, line.mark, sent};
    } else if (line.state == kJournalPart || line.state == kJournalSending) {
      part[line.groupwareId] = PartMade{line.localId, line.state == kJournalSending, line.note, line.marked, line.mark};
    } else {
      part.erase(line.groupwareId);
    }
  }
}

void CMessageSync::TakeMailboxLines() {
  FoldMadeLines(m_tie.generation, m_madeItems, m_partMade);
  TakeCarriedLines();
}

void CMessageSync::TakeCarriedLines() {
  // This mailbox's writes, and another mailbox's of this handheld whose
  // line names a record the handheld holds: its item's id and the change's
  // time as the handheld dated it, to the bit (the change is that record's,
  // whichever generation the settings file held when it was carried). In
  // the order they were noted: the last write of an item counts.
  m_carried.clear();
  for (const CarryLine& line : m_carryLines) {
    if (line.generation == m_tie.generation || NamesHeldChange(line)) m_carried[line.itemId] = {line.change, line.written};
  }
}

bool CMessageSync::NamesHeldChange(const CarryLine& line) const {
  const auto record = m_deviceRecords.find(line.itemId);
  return line.generation != 0 && record != m_deviceRecords.end() && record->second->m_dtModified &&
         record->second->m_dtModified->m_dt == line.change;
}

CItemRecord* CMessageSync::RecordOfMark(const std::string& localId, DWORD mark) const {
  if (mark == 0) return nullptr;
  const auto record = m_deviceRecords.find(localId);
  if (record != m_deviceRecords.end() && record->second->LocalIdMark() == mark) return record->second.get();
  // A record given an id of its own in this run (or by a docking cut off
  // before it, under another id).
  const auto renamed = m_renamedByMark.find(mark);
  if (renamed == m_renamedByMark.end()) return nullptr;
  const auto own = m_deviceRecords.find(renamed->second);
  return own != m_deviceRecords.end() && own->second->LocalIdMark() == mark ? own->second.get() : nullptr;
}

CItemRecord* CMessageSync::RecordNamedBy(uint64_t generation, const std::string& localId, bool marked, DWORD mark) const {
  if (marked) {
    if (CItemRecord* const record = RecordOfMark(localId, mark)) return record;
  }
  // This mailbox's line or key under the record's local id: whose the item
  // is, the marks (or, where either has none, the subject) decide
  // (OwnerOfItem). Another mailbox's names a record by its mark alone.
  if (generation != m_tie.generation) return nullptr;
  const auto record = m_deviceRecords.find(localId);
  return record != m_deviceRecords.end() ? record->second.get() : nullptr;
}

bool CMessageSync::NothingNamesRecord(const CItemRecord& record) const {
  if (!m_bJournalsRead || !m_bKeysShown || !m_bAccountItemsRead) return false;
  const std::string localId = WideToAnsi(record.m_strItemId);
  const DWORD mark = record.LocalIdMark();
  // As RecordNamedBy reads them: any mailbox's by the record's mark; this
  // mailbox's also by its id alone, whatever mark it carries (another
  // record's under a repeated id, or one of an earlier form without a mark,
  // leaves it unsure, and the record waits as ever).
  const auto names = [&](uint64_t generation, const std::string& id, bool marked, DWORD itsMark) {
    return (marked && mark != 0 && itsMark == mark) || (generation == m_tie.generation && id == localId);
  };
  for (const auto& [groupwareId, keyed] : m_keyed) {
    if (names(keyed.key.generation, keyed.key.localId, keyed.key.marked, keyed.key.mark)) return false;
  }
  for (const MadeLine& line : m_madeLines) {
    if (names(line.generation, line.localId, line.marked, line.mark)) return false;
  }
  return true;
}

void CMessageSync::IdentifyMailbox() {
  if (!m_bJournalsRead) return;
  // The records of the handheld each of its mailboxes' lines and keys name:
  // a record made on the handheld by its local id and its own mark (a copy
  // repeats local ids, never an id with the same mark), a record whose
  // change an earlier run carried by its item's id and the change's time as
  // the handheld dated it. Nothing the settings file holds is asked: it is
  // the file a bad card takes or a remake gives a new generation.
  std::map<uint64_t, size_t> named;
  {
    std::map<uint64_t, std::set<const CItemRecord*>> records;
    const auto byMark = [&](uint64_t generation, const std::string& localId, bool marked, DWORD mark) {
      if (generation == 0 || !marked) return;
      if (const CItemRecord* const record = RecordOfMark(localId, mark)) records[generation].insert(record);
    };
    for (const MadeLine& line : m_madeLines) byMark(line.generation, line.localId, line.marked, line.mark);
    for (const auto& [groupwareId, keyed] : m_keyed) {
      byMark(keyed.key.generation, keyed.key.localId, keyed.key.marked, keyed.key.mark);
    }
    for (const CarryLine& line : m_carryLines) {
      if (NamesHeldChange(line)) records[line.generation].insert(m_deviceRecords.find(line.itemId)->second.get());
    }
    for (const auto& [generation, of] : records) named[generation] = of.size();
  }
  // One rule (MailboxOfRecords): the settings' generation stays unless it
  // names none of the handheld's records and one other mailbox of this
  // handheld alone does; two others prove neither. Whichever it is, what
  // any of this handheld's mailboxes noted of a record it names by the
  // record's mark is that record's (ReadEarlierItems, TakeCarriedLines).
  const MailboxChoice choice = MailboxOfRecords(m_tie.generation, named);
  CDeviceUserRecord* const settings = m_run.Database() ? m_run.Database()->GetSettings() : nullptr;
  if (choice.generation != m_tie.generation && settings != nullptr) {
    const size_t count = named.at(choice.generation);
    Log("The handheld's settings file names the mailbox " + generationText(m_tie.generation) + ", but " +
            CountOf(count, "record", "records") + " of it " + (count == 1 ? "is" : "are") +
            " what an earlier synchronization noted for the mailbox " + generationText(choice.generation) +
            ": the mailbox is that one, and keeps its generation",
        1);
    m_tie.generation = choice.generation;
    settings->m_qwGeneration = choice.generation;
    settings->m_bChanged = true;
    TakeMailboxLines();
  } else {
    if (choice.candidates > 1) {
      Log("The handheld's records are named by " + std::to_string(choice.candidates) +
              " earlier mailboxes of this handheld: none is taken for its mailbox; what each noted of a record it "
              "names by the record's mark is that record's",
          1);
    }
    TakeCarriedLines();
  }
  // (Another mailbox's lines that name a record the handheld holds are
  // that record's, and used.)
  const size_t older = static_cast<size_t>(
      std::count_if(m_madeLines.begin(), m_madeLines.end(),
                    [this](const MadeLine& line) {
                      return line.generation != m_tie.generation &&
                             !(line.marked && RecordOfMark(line.localId, line.mark) != nullptr);
                    }) +
      std::count_if(m_carryLines.begin(), m_carryLines.end(), [this](const CarryLine& line) {
        return line.generation != m_tie.generation && !NamesHeldChange(line);
      }));
  if (older > 0) {
    Log("Journal lines not used: " + std::to_string(older) + " of a mailbox this handheld had before (a reset or a new database)", 1);
  }
}

bool CMessageSync::IsMadeAsNoted(CGWMessage& message, const MadeNote& note, bool maySent) {
  message.ReadDate11();
  const COleDateTime& created = message.GetCreatedDate();
  if (created.GetStatus() != COleDateTime::valid) return false;
  // Its created date is its own wherever the person moves it, into the
  // trash too.
  if (std::fabs(created.m_dt - note.created) * 86400.0 < 1.0) return true;
  // A mail whose sending the run began: the sending dates it then, not
  // earlier than the line.
  if (!maySent) return false;
  message.ReadNumber6();
  return ItemWentOut(message.GetBoxType()) && created.m_dt * 86400.0 > note.created * 86400.0 - 1.0;
}

CMessageSync::MadeNote CMessageSync::NoteOf(CGWMessage& message) {
  message.ReadDate11();
  return MadeNote{folderField(GetFolderKey(message)), message.GetCreatedDate().m_dt};
}

BYTE CMessageSync::NoteMadeItem(const std::string& localId, DWORD mark, const std::string& groupwareId,
                                const char* state, const MadeNote& note) {
  const std::string how = state;
  // The journal names only what the groupware has stored.
  ReachFaultPoint("before-" + how + "-commit");
  if (!CommitWrites()) return 1;
  ReachFaultPoint("before-" + how + "-line");
  if (how == kJournalMade) {
    const auto sending = m_partMade.find(groupwareId);
    const bool sent = sending != m_partMade.end() && sending->second.sending;
    std::erase_if(m_partMade, [&](const auto& entry) { return entry.second.localId == localId; });
    m_madeItems[localId] = MadeItem{groupwareId, note, true, mark, sent};
  } else if (how == kJournalPart || how == kJournalSending) {
    m_partMade[groupwareId] = PartMade{localId, how == kJournalSending, note, true, mark};
  } else {
    m_partMade.erase(groupwareId);
  }
  const std::string path = MadeItemsJournalPath();
  if (path.empty() || !m_bJournalsRead) return 0;
  if (!appendJournal(path, TieFields() + localId + "\t" + groupwareId + "\t" + how + "\t" + folderField(note.folder) + "\t" +
                               dateText(note.created) + "\t" + markText(mark) + "\n")) {
    Log("Error: Unable to note the item made in pdaclient: " + path, 3);
    return 1;
  }
  ReachFaultPoint("after-" + how + "-line");
  return 0;
}

BYTE CMessageSync::RemovePartMadeItems() {
  // Every item begun for a record and not taken up by one in this run: the
  // journal's (this run's lines among them) and this handheld's keyed
  // ones, as ReadEarlierItems read them.
  std::vector<std::string> ids;
  for (const auto& [groupwareId, facts] : m_earlierItems) {
    if (!facts.settled && (m_partMade.count(groupwareId) != 0 || (facts.keyed && facts.evidence.named == EarlierNamed::Part))) {
      ids.push_back(groupwareId);
    }
  }
  for (const auto& [groupwareId, part] : m_partMade) {
    if (m_earlierItems.count(groupwareId) == 0) ids.push_back(groupwareId);
  }
  if (ids.empty()) return 0;
  CGWAccount* const account = Account();
  if (account == nullptr) return 1;
  for (const std::string& groupwareId : ids) {
    const EarlierItemFacts* const facts = EarlierItemOf(groupwareId);
    if (facts == nullptr) continue;
    const std::string localId = facts->localId;
    const DWORD mark = facts->evidence.mark;
    const auto line = m_partMade.find(groupwareId);
    const bool noted = line != m_partMade.end();
    MadeNote note = noted ? line->second.note : MadeNote{};
    if (facts->notAsNoted) {
      // Not the item the line names as made: it is someone's, and stays.
      Log("Not removed: " + groupwareId + " is not where an earlier synchronization began to make it, or not as "
          "it noted it",
          3);
      m_partMade.erase(groupwareId);
      continue;
    }
    if (StateOfItem(facts->evidence) != EarlierState::Begun) {
      // A mail that went out (or may have) is never removed, nor an item
      // made whole: the line has done its work.
      SettleEarlierItem(groupwareId);
      m_partMade.erase(groupwareId);
      continue;
    }
    CGWMessage message;
    const bool there = facts->evidence.where == EarlierWhere::InPdaclient &&
                       FindGroupwareMessage(*account, groupwareId, message, false) != kNotFound;
    if (there) {
      if (!noted) note = NoteOf(message);
      ReachFaultPoint("before-gone-commit");
      if (!Write("the removal of a part-made item", [&] { return message.Invoke50(); })) {
        // Left noted as part-made, for the next run that can write.
        Log("Error: A part-made item is left in pdaclient: " + groupwareId, 3);
        if (!noted) m_partMade[groupwareId] = PartMade{localId, false, note, facts->evidence.marked, mark};
        continue;
      }
      Log("Part-made item removed from pdaclient: " + groupwareId, 3);
    }
    // Removed now, or already (into the trash, or gone since).
    SettleEarlierItem(groupwareId);
    if (noted || there) NoteMadeItem(localId, mark, groupwareId, kJournalGone, note);
  }
  return 0;
}

std::string CMessageSync::PartMadeLine() const {
  if (m_partMade.empty()) return std::string();
  return "Error: A part-made item is left in pdaclient for the next synchronization to remove: " +
         m_partMade.begin()->first;
}

void CMessageSync::SettleJournals() {
  if (!m_bJournalsRead) return;
  // The handheld holds its records under the ids of the items made for
  // them, and the changes carried stamped as synchronized: this mailbox's
  // lines have done their work, but for the part-made items still to
  // remove. Other handhelds' lines stay as they are.
  std::string made = m_madeKept;
  for (const auto& [groupwareId, part] : m_partMade) {
    made += TieFields() + part.localId + "\t" + groupwareId + "\t" + (part.sending ? kJournalSending : kJournalPart) +
            "\t" + folderField(part.note.folder) + "\t" + dateText(part.note.created) +
            (part.marked ? "\t" + markText(part.mark) : std::string()) + "\n";
  }
  m_madeItems.clear();
  m_carried.clear();
  for (const auto& [path, lines] : {std::pair{MadeItemsJournalPath(), made}, std::pair{CarriedChangesJournalPath(), m_carryKept}}) {
    // The old journal stays when it cannot be replaced: its lines name
    // records the handheld now holds under the groupware's ids, which no
    // record can take again.
    if (!path.empty() && !rewriteJournal(path, lines)) Log("Error: Unable to write the journal again: " + path, 3);
  }
}

BYTE CMessageSync::AbandonMadeItem(CGWMessage& message, const CItemRecord& record, const std::string& groupwareId,
                                   const MadeNote& note, bool madeWhole, const std::string& why) {
  // Nothing half-made stays behind when it can be helped.
  Log(why + ": " + WideToAnsi(record.m_strSubject), 3);
  if (madeWhole) {
    // Made whole by an earlier run: it stays as that run made it, and the
    // record keeps its change for the next run.
    Log("Error: The item an earlier run made is left as it was: " + groupwareId, 3);
    return 1;
  }
  ReachFaultPoint("before-gone-commit");
  if (message.Invoke50() == 0) {
    // Noted as part-made: the next run that can write removes it (or, its
    // key found, makes it whole for the record), and no search brings it to
    // the handheld meanwhile.
    Log("Error: A part-made item is left in pdaclient: " + groupwareId, 3);
  } else {
    Log("Part-made item removed from pdaclient: " + groupwareId, 3);
    NoteMadeItem(WideToAnsi(record.m_strItemId), record.LocalIdMark(), groupwareId, kJournalGone, note);
  }
  return 1;
}

bool CMessageSync::GroupwareEditWins(const std::string& id, const CItemRecord& record, CGWMessage& message) {
  const COleDateTime& modified = message.GetModifyDate();
  if (!GroupwareChangedSince(record, modified)) return false;
  // A change another handheld made, which an earlier docking carried into
  // the item, is as late as it was made there, not as its arrival.
  const std::optional<int64_t> carried = CarriedChangeOf(message.ReadCarriedChange(), modified);
  if (!GroupwareChangeIsLater(record, modified, carried)) return false;
  // Changed in the groupware too, and later: the edit made there wins,
  // unless the item was last written by an earlier run that carried a
  // change of this record and was cut off before the handheld had it back
  // (its date then says nothing of an edit made in the groupware: a desktop
  // whose clock moved west since dates that write after the handheld's
  // later change).
  if (!HalfCarried(id, modified)) {
    const std::string groupware =
        carried ? "a handheld's change carried earlier, made " + FormatDateTime(DesktopTimeOf(*carried), 0, 0)
                : FormatDateTime(modified, 0, 0);
    Log("Skip update - pdaclient Modified Date Newer: " + groupware + "  (Device: " +
            FormatDateTime(*record.m_dtModified, 0, 0) + ")",
        3);
    return true;
  }
  const auto noted = m_carried.find(id);
  Log(record.m_dtModified && noted->second.first == record.m_dtModified->m_dt
          ? "Completing the change an earlier synchronization began to write"
          : "Carrying the handheld's later change over an earlier synchronization's own write",
      3);
  return false;
}

bool CMessageSync::HalfCarried(const std::string& id, const COleDateTime& modified) {
  // The item is dated as this mailbox's last noted write left it: nothing
  // but that write changed it since, whether the handheld's record still
  // holds the change it carried or was changed again on the handheld since
  // (the later change is the handheld's, and is carried whole).
  const auto found = m_carried.find(id);
  return found != m_carried.end() && found->second.second == modified.m_dt;
}

bool CMessageSync::CarriedEarlier(const std::string& id, const CItemRecord& record) const {
  const auto found = m_carried.find(id);
  return found != m_carried.end() && record.m_dtModified && found->second.first == record.m_dtModified->m_dt;
}

void CMessageSync::NoteCarriedWrite(const std::string& id, const CItemRecord& record, CGWMessage& message) {
  const std::string path = CarriedChangesJournalPath();
  if (path.empty() || !m_bJournalsRead || !record.m_dtModified) return;
  message.ReadModifyDate();
  const std::pair<double, double> noted{record.m_dtModified->m_dt, message.GetModifyDate().m_dt};
  // Writes within one second leave the item's date as it was: the line
  // already says it.
  const auto last = m_carried.find(id);
  if (last != m_carried.end() && last->second == noted) return;
  m_carried[id] = noted;
  // Without the line the next run takes the item's new date for an edit
  // made in the groupware, as it did before the journal.
  ReachFaultPoint("before-carried-line");
  if (!appendJournal(path, TieFields() + id + "\t" + dateText(noted.first) + "\t" + dateText(noted.second) + "\n")) {
    Log("Error: Unable to note the change written into pdaclient: " + path, 3);
    return;
  }
  ReachFaultPoint("after-carried-line");
}
