// CMessageSync, what earlier runs left of the item of a record made on the
// handheld: decided once per record, before anything is written for it.
//
// A run cut off before its copy-back (killed, undocked, a write refused)
// leaves the handheld with the record under its local id while the post
// office may hold an item begun for it, made whole, or a mail that went
// out. The post office's keys say which (message_sync.h, "The keys of the
// items made"); the journal of items made answers only for an item that
// carries no key (made by a build without keys, or through a client that
// keeps none). The record's local id alone does not name it for good: a
// handheld put back from a copy, or a second one set up from that copy,
// counts its new ids again from where the copy stood. So an item is taken
// for a record only when the key (or the journal's line) carries the
// record's own mark too (CItemRecord::LocalIdMark), or, where either names
// no mark (an earlier client's record, an earlier build's key), when the
// item carries the record's subject. An item begun and never finished went
// nowhere: where no mark tells otherwise it is made whole for the record
// that names its local id.

#include <algorithm>
#include <string>
#include <vector>

#include "deskfoundation/text_utils.h"
#include "groupware/gw_account.h"
#include "groupware/gw_message.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/item_record.h"
#include "syncengine/message_sync.h"

using platform::BYTE;
using platform::DWORD;

bool CMessageSync::IsRecordsItem(const CItemRecord& record, bool marked, DWORD mark, CGWMessage& item, bool begun) {
  const DWORD own = record.LocalIdMark();
  if (marked && mark != 0 && own != 0) return mark == own;
  // Without a mark on either side: an item only begun went nowhere and is
  // made whole from the record; one made whole or sent carries what the
  // record held then.
  if (begun) return true;
  return item.GetText45() != 0 && item.GetSubject() == WideToAnsi(record.m_strSubject);
}

CMessageSync::EarlierItem CMessageSync::ResolveEarlierItem(CItemRecord& record, CGWAccount& account, CGWMessage& item) {
  EarlierItem result;
  const std::string localId = WideToAnsi(record.m_strItemId);
  const std::string subject = WideToAnsi(record.m_strSubject);
  const auto notTheRecords = [&](const std::string& groupwareId) {
    Log("Not this record's item: " + groupwareId +
            " was made for another record under the same local id (a handheld put back from a copy, or set up from "
            "one); the record is new: " + subject,
        3);
  };
  // Binds `item` to the one taken: settled for this run, with what is noted
  // of it now. An item to be made whole needs its kind's wrapper.
  const auto take = [&](EarlierItem::State state, const std::string& groupwareId) {
    if (FindGroupwareMessage(account, groupwareId, item, false) != kInAccount) return false;
    if (state != EarlierItem::kSent && item.CreateKindWrapper(platform::TRUE) == 0) return false;
    m_keyedSettled.insert(groupwareId);
    result.state = state;
    result.id = groupwareId;
    result.note = NoteOf(item);
    return true;
  };

  // The post office's keys: this mailbox's items made for the local id. A
  // mail that went out comes first (also from the trash: it is not sent
  // again), then one made whole, then one begun. More than one is the work
  // of runs before the keys were looked up; the others stay for the removal
  // of part-made items.
  std::vector<std::string> sent, whole, begun;
  for (const auto& [groupwareId, keyed] : m_keyed) {
    const KeyParts& key = keyed.key;
    if (key.generation != m_tie.generation || key.localId != localId || m_keyedSettled.count(groupwareId) != 0) {
      continue;
    }
    CGWMessage found;
    if (FindGroupwareMessage(account, groupwareId, found, false) != kInAccount) continue;
    found.ReadNumber6();
    const bool wentOut = found.GetBoxType() == static_cast<int>(ITEM_BOX_SENT);
    if (!wentOut && keyed.deleted) continue;
    const bool onlyBegun = !wentOut && key.state == KeyState::Part;
    if (!IsRecordsItem(record, key.marked, key.mark, found, onlyBegun)) {
      notTheRecords(groupwareId);
      continue;
    }
    (wentOut ? sent : onlyBegun ? begun : whole).push_back(groupwareId);
  }
  for (auto [state, ids] : {std::pair{EarlierItem::kSent, &sent}, std::pair{EarlierItem::kWhole, &whole},
                            std::pair{EarlierItem::kPart, &begun}}) {
    std::sort(ids->begin(), ids->end());
    for (const std::string& groupwareId : *ids) {
      if (take(state, groupwareId)) return result;
    }
  }

  // The journal, for an item that carries no key. A line whose item is not
  // where and as it was noted is dropped, and the item left alone.
  const auto keyless = [&](const std::string& groupwareId) { return m_keyed.count(groupwareId) == 0; };
  if (const auto made = m_madeItems.find(localId); made != m_madeItems.end() && keyless(made->second.groupwareId)) {
    const MadeItem line = made->second;
    CGWMessage found;
    if (FindGroupwareMessage(account, line.groupwareId, found, false) == kInAccount &&
        IsMadeAsNoted(found, line.note, false) && IsRecordsItem(record, line.marked, line.mark, found, false)) {
      found.ReadNumber6();
      if (take(found.GetBoxType() == static_cast<int>(ITEM_BOX_SENT) ? EarlierItem::kSent : EarlierItem::kWhole,
               line.groupwareId)) {
        return result;
      }
    }
    Log("Not taken: " + line.groupwareId + " is not the item an earlier synchronization made for this record", 3);
    m_madeItems.erase(localId);
  }
  std::string begunId;
  for (const auto& [groupwareId, part] : m_partMade) {
    if (part.localId == localId && keyless(groupwareId)) begunId = groupwareId;
  }
  if (begunId.empty()) return result;
  const PartMade part = m_partMade[begunId];
  CGWMessage found;
  if (FindGroupwareMessage(account, begunId, found, false) != kInAccount) return result;
  if (!IsMadeAsNoted(found, part.note, part.sending)) {
    Log("Not made whole: " + begunId + " is not where an earlier synchronization began to make it, or not as it "
        "noted it",
        3);
    m_partMade.erase(begunId);
    return result;
  }
  // A mail whose sending was cut off and that went all the same is in Sent
  // Items, and whole: the record takes it, it is not sent again.
  const bool wentOut = part.sending && GetFolderKey(found) == SpecialFolderId(FOLDER_TYPE_SENT_ITEMS);
  if (!IsRecordsItem(record, part.marked, part.mark, found, !wentOut)) {
    // Another record's: a begun item stays for the removal of part-made
    // items, a line whose mail went out is dropped.
    if (wentOut) {
      Log("Not taken: " + begunId + " is not the mail an earlier synchronization sent for this record", 3);
      m_partMade.erase(begunId);
    } else {
      notTheRecords(begunId);
    }
    return result;
  }
  take(wentOut ? EarlierItem::kSent : EarlierItem::kPart, begunId);
  return result;
}

BYTE CMessageSync::TakeEarlierSentItem(CItemRecord& record, const std::string& groupwareId, CGWMessage& item) {
  Log("Sent by an earlier run: " + groupwareId, 3);
  m_keyedSettled.insert(groupwareId);
  if (NoteMadeItem(WideToAnsi(record.m_strItemId), record.LocalIdMark(), groupwareId, kJournalMade, NoteOf(item)) != 0) {
    return 1;
  }
  return TakeSentItem(record, groupwareId, item);
}
