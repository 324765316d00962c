// CMessageSync, when pdaclient's mailbox was put back from a copy
// (desk_anchor.h): what the handheld holds is the newer. Before the
// handheld's records are carried, each record of a groupware item is held
// against what pdaclient holds under its id: an item it lacks is made again
// (message_sync_transfer.cpp, MakeItemAgain), one it holds older than the
// record's mark is carried again, and the handheld's deletions that the
// dockings since the copy carried are carried again.

#include <algorithm>
#include <string>
#include <vector>

#include "deskfoundation/text_utils.h"
#include "groupware/gw_account.h"
#include "groupware/gw_message.h"
#include "groupware/message_classes.h"
#include "mailboxdb/item_record.h"
#include "platform/text.h"
#include "syncengine/item_mapping.h"
#include "syncengine/message_sync.h"
#include "syncengine/record_lines.h"
#include "syncengine/sync_engine_app.h"
#include "syncrunner/sync_session.h"

using platform::BYTE;
using platform::COleDateTime;
using platform::DWORD;

namespace {

constexpr char kBackState[] = "back";

// Of two marks (whole seconds folded to 32 bits), whether the first is the
// earlier: the later one lies less than half the range ahead.
bool EarlierMark(DWORD mark, DWORD other) { return static_cast<int32_t>(mark - other) < 0; }

}  // namespace

std::string CMessageSync::BackKey(const std::string& deviceId, DWORD created, const std::string& recordId) {
  return platform::ToUpperText(deviceId) + "/" + kBackState + "/" + HexDigits(created, 8) + "/" + recordId;
}

bool CMessageSync::ParseBackKey(const std::string& key, std::string& deviceId, DWORD& created, std::string& recordId) {
  const size_t first = key.find('/');
  const size_t second = first == std::string::npos ? first : key.find('/', first + 1);
  const size_t third = second == std::string::npos ? second : key.find('/', second + 1);
  if (third == std::string::npos || third + 1 >= key.size() || key.substr(first + 1, second - first - 1) != kBackState) {
    return false;
  }
  uint64_t mark = 0;
  if (!ParseHexDigits(key.substr(second + 1, third - second - 1), 8, mark)) return false;
  deviceId = platform::ToUpperText(key.substr(0, first));
  created = static_cast<DWORD>(mark);
  recordId = key.substr(third + 1);
  return !deviceId.empty();
}

bool CMessageSync::IsRecordsItem(const CItemRecord& record, CGWMessage& message) {
  // Made for a record of this handheld: its key names the record's mark.
  const std::string key = message.ReadMadeKey();
  KeyParts parts;
  if (record.LocalIdMark() != 0 && ParseMadeKey(key, parts) && parts.deviceId == m_tie.deviceId && parts.marked &&
      parts.mark != 0) {
    return parts.mark == record.LocalIdMark();
  }
  // Made again for a record of this handheld (a pdaclient put back
  // earlier): its key names the record's created time (a record the search
  // wrote anew from the item since carries the item's, below).
  std::string device, recordId;
  DWORD madeFor = 0;
  if (ParseBackKey(key, device, madeFor, recordId) && device == m_tie.deviceId && record.m_dtCreated &&
      madeFor == GroupwareMark(*record.m_dtCreated)) {
    return true;
  }
  // Brought from pdaclient (or made again for the record), and of its
  // kind: created with its item. A record rewritten on the handheld since
  // carries the time of its rewrite instead (the client's compose form
  // dates what it saves): then the item is the record's where pdaclient
  // changed it last when the docking that last carried it left it (the
  // record's mark of it, to the second). An id the copy hands out again
  // names an item made after the copy was put back, at another time; an
  // item the desk changed after the copy was taken is not told from such
  // one and is kept beside the record's.
  if (message.ReadClassName().find(ClassOfRecordKind(record.m_dwKind)) == std::string::npos) return false;
  message.ReadDate11();
  const COleDateTime& created = message.GetCreatedDate();
  if (record.m_dtCreated && created.GetStatus() == COleDateTime::valid &&
      GroupwareMark(created) == GroupwareMark(*record.m_dtCreated)) {
    return true;
  }
  if (record.m_dwGroupwareMark == 0) return false;
  message.ReadModifyDate();
  const COleDateTime& modified = message.GetModifyDate();
  return modified.GetStatus() == COleDateTime::valid && GroupwareMark(modified) == record.m_dwGroupwareMark;
}

BYTE CMessageSync::TakeUpWhatTheDeskLacks() {
  m_carryAgain.clear();
  m_nMadeAgain = m_nCarriedAgain = m_nDeletedAgain = 0;
  const DeskVerdict& desk = m_steps.Desk();
  CGWAccount* const account = Account();
  const uint8_t syncType = Session().m_nSyncTypeGW;
  // Only where the handheld's side goes to pdaclient.
  if (!desk.m_bPostOfficeBack || account == nullptr || (syncType != kSyncBoth && syncType != kSyncToDesktop)) return 0;
  std::vector<std::string> lacked, deletedWithTheCopy;
  for (const auto& [id, owned] : m_deviceRecords) {
    const CItemRecord& record = *owned;
    // A record made on the handheld is made as every docking makes it.
    if (IsLocalItemId(id)) continue;
    CGWMessage message;
    const FoundIn found = FindGroupwareMessage(*account, id, message, true);
    if (found == kInSharedFolder) continue;
    // One deleted there or with an action waiting carries that, to its own
    // item only: an id the copy handed out again names another item, and
    // the record's went with the copy.
    if (record.IsDeleted() || record.m_dwAction != 0) {
      if (found == kInAccount && !IsRecordsItem(record, message)) deletedWithTheCopy.push_back(id);
      continue;
    }
    if (found == kInAccount && IsRecordsItem(record, message)) {
      // In the trash: deleted at the desk since the copy was put back, as
      // every docking takes it. Older than the record's mark: the handheld
      // holds the newer, and carries it again.
      if (IsDeletedInGroupware(record, 1) != 0 || record.m_dwGroupwareMark == 0) continue;
      message.ReadModifyDate();
      if (EarlierMark(GroupwareMark(message.GetModifyDate()), record.m_dwGroupwareMark)) m_carryAgain.insert(id);
      continue;
    }
    lacked.push_back(id);
  }
  for (const std::string& id : deletedWithTheCopy) {
    CItemRecord& record = *m_deviceRecords.at(id);
    Log("Gone from pdaclient with the copy put back, its id another item's now (left as it is): the record deleted "
        "on the handheld goes: " + WideToAnsi(record.m_strSubject),
        3);
    DeleteDeviceRecord(record);
  }
  // The records pdaclient lacks leave the map before their items are made
  // again: the copy hands out again the ids given since it was made, and an
  // item made again may get the id another of them still holds.
  std::sort(lacked.begin(), lacked.end(), [&](const std::string& a, const std::string& b) {
    return m_deviceRecords.at(a)->m_dwPosition < m_deviceRecords.at(b)->m_dwPosition;
  });
  std::vector<std::unique_ptr<CItemRecord>> taken;
  for (const std::string& id : lacked) {
    taken.push_back(std::move(m_deviceRecords.at(id)));
    m_deviceRecords.erase(id);
  }
  BYTE result = 0;
  for (std::unique_ptr<CItemRecord>& record : taken) {
    if (result != 0) {
      const std::string id = WideToAnsi(record->m_strItemId);
      m_deviceRecords.try_emplace(id, std::move(record));
      continue;
    }
    result = MakeItemAgain(std::move(record));
  }
  if (result == 0) CarryDeletionsAgain();
  return result;
}

BYTE CMessageSync::MakeLackedItemAgain(CItemRecord& record, const EarlierRun& left) {
  const std::string localId = WideToAnsi(record.m_strItemId);
  Log((left.state == EarlierState::WentOut ? "Sent by an earlier run, and gone from pdaclient (put back from a copy): "
                                           : "Made in pdaclient by an earlier run, and gone from pdaclient (put back "
                                             "from a copy): ") +
          left.itemId,
      3);
  const auto found = m_deviceRecords.find(localId);
  if (found == m_deviceRecords.end() || found->second.get() != &record) return 1;
  // A mail that went out lies where pdaclient files what it sends.
  const std::u16string folderKey = record.m_strFolderKey;
  if (const std::string sent = SpecialFolderId(FOLDER_TYPE_SENT_ITEMS);
      left.state == EarlierState::WentOut && !sent.empty()) {
    record.m_strFolderKey = AnsiToWide(sent);
  }
  std::unique_ptr<CItemRecord> owned = std::move(found->second);
  m_deviceRecords.erase(found);
  if (MakeItemAgain(std::move(owned)) != 0) {
    record.m_strFolderKey = folderKey;  // back in the map under its local id, as it was
    return 1;
  }
  // The lines and key of the item gone have done their work.
  SettleEarlierItem(left.itemId);
  m_madeItems.erase(localId);
  std::erase_if(m_partMade, [&](const auto& entry) { return entry.second.localId == localId; });
  return 0;
}

void CMessageSync::CarryDeletionsAgain() {
  CGWAccount* const account = Account();
  if (account == nullptr) return;
  const DeskVerdict& desk = m_steps.Desk();
  for (const DeskRecord::Deletion& deletion : m_steps.LastDeskRecord().DeletionsAfter(desk.m_postOffice.m_dwDocking)) {
    CGWMessage message;
    // The same item, live again: not another item the copy gave its id.
    if (FindGroupwareMessage(*account, deletion.m_strItemId, message, false) != kInAccount ||
        InGroupwareTrash(deletion.m_strItemId)) {
      continue;
    }
    message.ReadDate11();
    if (GroupwareMark(message.GetCreatedDate()) != deletion.m_dwCreated) continue;
    message.GetText45();
    if (!Write("the deletion carried again", [&] { return message.Invoke50(); })) return;
    if (m_bAccountItemsRead && m_accountItems.count(deletion.m_strItemId) != 0) m_accountItems[deletion.m_strItemId] = true;
    m_steps.NoteDeskDeletion(deletion.m_strItemId, deletion.m_dwCreated);
    ++m_nDeletedAgain;
    Log("Deleted again in pdaclient: the handheld's deletion that an earlier docking carried, undone by the copy put "
        "back: " + message.GetSubject(),
        3);
  }
  CommitWrites();
}

std::string CMessageSync::DeskBackLine() const {
  if (!m_steps.Desk().m_bPostOfficeBack) return std::string();
  return "pdaclient's mailbox went back: " + CountOf(m_nMadeAgain, "item", "items") +
         " the handheld holds made again in pdaclient, " + CountOf(m_nCarriedAgain, "change", "changes") +
         " of the handheld carried again, " + CountOf(m_nDeletedAgain, "deletion", "deletions") +
         " of the handheld carried again. An item deleted and purged in pdaclient since the copy was put back is "
         "not told from one the copy lacks: it is made again too";
}
