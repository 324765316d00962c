// CMessageSync, what earlier runs left of the items of records made on the
// handheld: read once per run, decided by one rule (earlier_run.h).
//
// A run cut off before its copy-back (killed, undocked, a write refused)
// leaves the handheld with the record under its local id while the post
// office may hold an item begun for it, made whole, or a mail that went
// out, and the person may have moved, deleted or purged it in pdaclient
// since. At the start of UpdateDeviceMessages (ReadEarlierItems) every item
// that a key or a journal line names and a later step may ask about is read
// once: what names it, for which local id and mark, where pdaclient keeps
// it, its box type and its subject. The post office's keys speak for an
// item that carries one; the journal of items made (message_sync.h, "The
// journals of the user directory") for an item that carries none (made by
// a build without keys, through a client that keeps none, or purged since).
// CreateGroupwareItem asks DecideEarlierRun for the record's state before
// anything is written for it (EarlierRunOf); IsPartMade and
// RemovePartMadeItems ask StateOfItem of the same facts. The record's local
// id alone does not name it for good (a handheld put back from a copy, or a
// second one set up from that copy, counts its new ids again from where the
// copy stood): the record's own mark (CItemRecord::LocalIdMark) does.

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "deskfoundation/text_utils.h"
#include "groupware/gw_account.h"
#include "groupware/gw_message.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/item_record.h"
#include "syncengine/message_sync.h"
#include "syncengine/sync_engine_app.h"

using platform::BYTE;
using platform::DWORD;

static_assert(GROUPWARE_BOX_OUTGOING == static_cast<int>(ITEM_BOX_SENT),
              "a record's box type code 2 and the groupware's outgoing box type are one");

EarlierWhere CMessageSync::WhereIs(const std::string& groupwareId, CGWMessage& holder) {
  CGWAccount* const account = Account();
  if (account == nullptr || FindGroupwareMessage(*account, groupwareId, holder, false) != kInAccount) {
    return EarlierWhere::Gone;
  }
  // In the trash: as the account's table showed it this run, else as the
  // trash's entries say.
  if (const auto keyed = m_keyed.find(groupwareId); keyed != m_keyed.end()) {
    return keyed->second.deleted ? EarlierWhere::InTrash : EarlierWhere::InPdaclient;
  }
  if (m_bAccountItemsRead) {
    if (const auto found = m_accountItems.find(groupwareId); found != m_accountItems.end()) {
      return found->second ? EarlierWhere::InTrash : EarlierWhere::InPdaclient;
    }
  }
  return InGroupwareTrash(groupwareId) ? EarlierWhere::InTrash : EarlierWhere::InPdaclient;
}

CMessageSync::EarlierItemFacts CMessageSync::ReadEarlierItem(const std::string& groupwareId, EarlierNamed named,
                                                             const std::string& localId, uint64_t generation, bool keyed,
                                                             bool marked, DWORD mark, const MadeNote* note) {
  EarlierItemFacts facts;
  facts.localId = localId;
  facts.generation = generation;
  facts.keyed = keyed;
  EarlierItemEvidence& e = facts.evidence;
  e.id = groupwareId;
  e.named = named;
  e.marked = marked;
  e.mark = mark;
  CGWMessage item;
  e.where = WhereIs(groupwareId, item);
  if (e.where == EarlierWhere::Gone) return facts;
  // A line names its item only while the item is as it noted it: else the
  // line's own item is gone.
  if (note != nullptr && !IsMadeAsNoted(item, *note, named == EarlierNamed::Sending || named == EarlierNamed::Sent)) {
    facts.notAsNoted = true;
    e.where = EarlierWhere::Gone;
    return facts;
  }
  item.ReadNumber6();
  e.boxType = item.GetBoxType();
  if (item.GetText45() != 0) e.subject = item.GetSubject();
  return facts;
}

void CMessageSync::ReadEarlierItems() {
  m_earlierItems.clear();
  if (!m_bJournalsRead || Account() == nullptr) return;
  // The keys: this mailbox's items of the records the handheld holds under
  // their local ids, and every item begun for this handheld and not in the
  // trash (its records may be gone with an older mailbox; one in the trash
  // was removed). An item made whole or sent for a record that is no
  // longer held is the person's like any other.
  for (const auto& [groupwareId, keyed] : m_keyed) {
    const KeyParts& key = keyed.key;
    const bool held = RecordNamedBy(key.generation, key.localId, key.marked, key.mark) != nullptr;
    if (!held && (key.state != KeyState::Part || keyed.deleted)) continue;
    const EarlierNamed named = key.state == KeyState::Part    ? EarlierNamed::Part
                               : key.state == KeyState::Whole ? EarlierNamed::Whole
                                                              : EarlierNamed::Sent;
    m_earlierItems.emplace(groupwareId, ReadEarlierItem(groupwareId, named, key.localId, key.generation, true,
                                                        key.marked, key.mark, nullptr));
  }
  // The journal, for the items that carry no key: its lines say what the
  // run did, and the item must be as the line noted it.
  for (const auto& [localId, made] : m_madeItems) {
    if (m_keyed.count(made.groupwareId) != 0 || m_earlierItems.count(made.groupwareId) != 0) continue;
    m_earlierItems.emplace(made.groupwareId,
                           ReadEarlierItem(made.groupwareId, made.sent ? EarlierNamed::Sent : EarlierNamed::Whole, localId,
                                           m_tie.generation, false, made.marked, made.mark, &made.note));
  }
  for (const auto& [groupwareId, part] : m_partMade) {
    if (m_keyed.count(groupwareId) == 0) EarlierItemOf(groupwareId);
  }
  // The lines of this handheld's other mailboxes, for the records they name
  // by their marks: what a docking did with a record is known whichever
  // generation the settings file held then or holds now (one made anew, put
  // back from a copy, or damaged, and two earlier mailboxes naming the
  // records, which proves neither the mailbox).
  std::set<uint64_t> others;
  for (const MadeLine& line : m_madeLines) {
    if (line.generation != m_tie.generation && line.generation != 0) others.insert(line.generation);
  }
  for (const uint64_t generation : others) {
    std::unordered_map<std::string, MadeItem> made;
    std::map<std::string, PartMade> part;
    FoldMadeLines(generation, made, part);
    const auto read = [&](const std::string& groupwareId, EarlierNamed named, const std::string& localId, bool marked,
                          DWORD mark, const MadeNote& note) {
      if (!marked || RecordOfMark(localId, mark) == nullptr || m_keyed.count(groupwareId) != 0 ||
          m_earlierItems.count(groupwareId) != 0) {
        return;
      }
      m_earlierItems.emplace(groupwareId,
                             ReadEarlierItem(groupwareId, named, localId, generation, false, marked, mark, &note));
    };
    for (const auto& [localId, item] : made) {
      read(item.groupwareId, item.sent ? EarlierNamed::Sent : EarlierNamed::Whole, localId, item.marked, item.mark, item.note);
    }
    for (const auto& [groupwareId, item] : part) {
      read(groupwareId, item.sending ? EarlierNamed::Sending : EarlierNamed::Part, item.localId, item.marked, item.mark,
           item.note);
    }
  }
}

const CMessageSync::EarlierItemFacts* CMessageSync::EarlierItemOf(const std::string& groupwareId) {
  if (const auto found = m_earlierItems.find(groupwareId); found != m_earlierItems.end()) return &found->second;
  const auto line = m_partMade.find(groupwareId);
  if (line == m_partMade.end()) return nullptr;
  const PartMade part = line->second;
  return &m_earlierItems
              .emplace(groupwareId, ReadEarlierItem(groupwareId, part.sending ? EarlierNamed::Sending : EarlierNamed::Part,
                                                    part.localId, m_tie.generation, false, part.marked, part.mark,
                                                    &part.note))
              .first->second;
}

void CMessageSync::SettleEarlierItem(const std::string& groupwareId) {
  if (const auto found = m_earlierItems.find(groupwareId); found != m_earlierItems.end()) found->second.settled = true;
}

EarlierEvidence CMessageSync::EvidenceOf(const CItemRecord& record) const {
  EarlierEvidence evidence;
  evidence.recordMark = record.LocalIdMark();
  evidence.subject = WideToAnsi(record.m_strSubject);
  evidence.mailToSend = WrittenToSend(record) && MaySend(record);
  evidence.deskBack = m_steps.Desk().m_bPostOfficeBack;
  return evidence;
}

EarlierRun CMessageSync::EarlierRunOf(const CItemRecord& record) {
  const std::string localId = WideToAnsi(record.m_strItemId);
  EarlierEvidence evidence = EvidenceOf(record);
  for (auto& [groupwareId, facts] : m_earlierItems) {
    if (facts.settled ||
        RecordNamedBy(facts.generation, facts.localId, facts.evidence.marked, facts.evidence.mark) != &record) {
      continue;
    }
    const EarlierNamed named = facts.evidence.named;
    if (facts.notAsNoted && (named == EarlierNamed::Part || named == EarlierNamed::Whole)) {
      // Not the item the line names: someone's, and left alone; the line is
      // dropped. (A line that says the mail was being sent, or was sent,
      // still says so: its item is taken for gone.)
      Log(named == EarlierNamed::Whole
              ? "Not taken: " + groupwareId + " is not the item an earlier synchronization made for this record"
              : "Not made whole: " + groupwareId +
                    " is not where an earlier synchronization began to make it, or not as it noted it",
          3);
      if (named == EarlierNamed::Whole) {
        const auto made = m_madeItems.find(facts.localId);
        if (made != m_madeItems.end() && made->second.groupwareId == groupwareId) m_madeItems.erase(made);
      } else {
        m_partMade.erase(groupwareId);
      }
      facts.settled = true;
      continue;
    }
    evidence.items.push_back(facts.evidence);
  }
  const EarlierRun run = DecideEarlierRun(evidence);
  for (const std::string& other : run.othersItems) {
    Log("Not this record's item: " + other +
            " was made for another record under the same local id (a handheld put back from a copy, or set up from "
            "one); the record is new: " + evidence.subject,
        3);
  }
  return run;
}

BYTE CMessageSync::LeaveDeletedEarlierItem(CItemRecord& record, const EarlierRun& left) {
  const std::string localId = WideToAnsi(record.m_strItemId);
  const std::string subject = WideToAnsi(record.m_strSubject);
  if (left.lacked) {
    // Deleted on the handheld: nothing is to be made again of it.
    Log("Made in pdaclient by an earlier run: " + left.itemId, 3);
    Log("Removed from the handheld: deleted there, and pdaclient, put back from a copy, lacks the item an earlier "
        "synchronization made for it: " + subject,
        3);
  } else if (left.state == EarlierState::WentOut) {
    Log("Sent by an earlier run: " + left.itemId, 3);
    Log("Removed from the handheld: the mail went out at an earlier synchronization and was deleted in pdaclient "
        "since: " + subject,
        3);
  } else {
    Log("Made in pdaclient by an earlier run: " + left.itemId, 3);
    Log("Removed from the handheld: the item an earlier synchronization made for it was deleted in pdaclient since: " +
            subject,
        3);
  }
  // Its lines have done their work; the record goes as a record does whose
  // item pdaclient deleted.
  SettleEarlierItem(left.itemId);
  m_madeItems.erase(localId);
  std::erase_if(m_partMade, [&](const auto& entry) { return entry.second.localId == localId; });
  DeleteDeviceRecord(record);  // frees the record
  return 0;
}

bool CMessageSync::DeleteEarlierItem(CItemRecord& record, bool forGood) {
  CGWAccount* const account = Account();
  if (account == nullptr) return false;
  const std::string localId = WideToAnsi(record.m_strItemId);
  const EarlierRun left = EarlierRunOf(record);
  if ((left.state == EarlierState::WentOut || left.state == EarlierState::Whole) && (left.Deleted() || left.lacked)) {
    LeaveDeletedEarlierItem(record, left);  // frees the record
    return true;
  }
  // The item pdaclient holds of the record: the one made, begun or sent,
  // or the draft of a mail that may have gone out.
  const std::string itemId = left.state == EarlierState::MayHaveGoneOut ? left.draftId
                             : left.state == EarlierState::Nothing      ? std::string()
                                                                        : left.itemId;
  if (itemId.empty()) {
    if (!left.itemsOfTheRecord) return false;
    // Begun, or a mail that may have gone out, and nothing of it left in
    // pdaclient outside the trash (deleted there, perhaps by this very
    // deletion carried by a docking cut off before its copy-back): the
    // deletion is done.
    Log("Removed from the handheld: nothing an earlier synchronization made for it is left in pdaclient: " +
            WideToAnsi(record.m_strSubject),
        3);
    m_madeItems.erase(localId);
    DeleteDeviceRecord(record);  // frees the record
    return true;
  }
  CGWMessage item;
  if (FindGroupwareMessage(*account, itemId, item, false) != kInAccount) {
    Log("Error: Unable to read the item an earlier synchronization made for the record: " + itemId, 3);
    KeepPending(record);
    return true;
  }
  Log((left.state == EarlierState::WentOut ? "Sent by an earlier run: " : "Made in pdaclient by an earlier run: ") +
          itemId,
      3);
  if (ApplyDeviceAction(record, item) != 0) {
    // Refused: the record stays deleted on the handheld, with its action,
    // and the lines and key that name its item stay for the next run.
    KeepPending(record);
    return true;
  }
  // The lines and key of the item have done their work.
  SettleEarlierItem(itemId);
  m_madeItems.erase(localId);
  std::erase_if(m_partMade, [&](const auto& entry) { return entry.second.localId == localId; });
  // The action may have removed the record already.
  const auto still = m_deviceRecords.find(localId);
  if (still == m_deviceRecords.end() || still->second.get() != &record) return true;
  if (forGood) {
    DeleteDeviceRecord(record);
  } else if (StoreUnderNewId(record, itemId) != 0) {
    KeepPending(record);
  }
  return true;
}

BYTE CMessageSync::TakeEarlierSentItem(CItemRecord& record, const std::string& groupwareId, CGWMessage& item) {
  Log("Sent by an earlier run: " + groupwareId, 3);
  SettleEarlierItem(groupwareId);
  if (NoteMadeItem(WideToAnsi(record.m_strItemId), record.LocalIdMark(), groupwareId, kJournalMade, NoteOf(item)) != 0) {
    return 1;
  }
  return TakeSentItem(record, groupwareId, item);
}

std::string CMessageSync::UnsureSendingLine() const {
  if (m_unsureSendings.empty()) return std::string();
  std::string line = "Error: Not sent again: \"" + m_unsureSendings.front() +
                     "\" may have gone out at a synchronization that was cut off, and pdaclient no longer shows whether "
                     "it did; it is kept as a draft: ask its recipients whether it arrived";
  if (m_unsureSendings.size() > 1) {
    line += " (and " + std::to_string(m_unsureSendings.size() - 1) + " more, named in the log)";
  }
  return line;
}
