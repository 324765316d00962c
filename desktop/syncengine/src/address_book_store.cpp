// The address-book synchronization: what the desktop keeps of the handheld's
// contacts store between dockings (contact_store_record.h, ZVContacts.lst in
// the handheld's user folder) and when it is written: the anchor before the
// handheld lists its contacts, what the store was found to be before
// anything is written, the contacts a docking leaves without a link before
// its writes, and what a docking that went through leaves for the next one.

#include <algorithm>

#include "address_book_support.h"
#include "deskfoundation/text_utils.h"
#include "groupware/gw_address_book.h"
#include "platform/text.h"
#include "syncengine/address_book_sync.h"
#include "syncengine/record_lines.h"
#include "syncengine/sync_engine_app.h"

using abook::Format;

namespace {

constexpr char kStoreRecordName[] = "ZVContacts.lst";

}  // namespace

std::string CAddressBookSync::StoreRecordPath() const {
  const std::string folder = m_steps.UserFolderPath();
  return folder.empty() ? std::string() : AddBackslash(folder) + kStoreRecordName;
}

bool CAddressBookSync::LoadStoreRecord() {
  const std::string deviceId = m_steps.DeviceId();
  const std::string path = StoreRecordPath();
  if (deviceId.empty() || path.empty()) return false;
  if (m_bRecordLoaded && platform::EqualsNoCase(m_record.m_strDeviceId, deviceId)) return true;
  std::vector<uint8_t> bytes;
  const abook::LoadStatus status = abook::LoadWholeFile(path, bytes);
  if (status != abook::LoadStatus::Ok && status != abook::LoadStatus::Missing) {
    Log("Error: Unable to read " + path);
    return false;
  }
  m_strRecordText.assign(bytes.begin(), bytes.end());
  m_record = ParseContactStoreRecord(m_strRecordText, deviceId);
  m_bRecordLoaded = true;
  return true;
}

bool CAddressBookSync::SaveStoreRecord() {
  const std::string path = StoreRecordPath();
  if (!m_bRecordLoaded || path.empty()) return false;
  // The record names the docking that wrote it (desk_anchor.h): one put
  // back from a copy names an older one than the last docking.
  if (const DeskAnchor desk = m_steps.NextDeskAnchor(); desk.Known()) m_record.m_desk = desk;
  const std::string text = ContactStoreRecordText(m_record, m_strRecordText);
  if (!abook::SaveWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()))) {
    Log("Error: Unable to write " + path + ": what this docking knows of the handheld's contacts store cannot be kept");
    return false;
  }
  m_strRecordText = text;
  return true;
}

uint64_t CAddressBookSync::HandAnchor() {
  m_bRecordLoaded = false;
  m_qwHandedAnchor = 0;
  if (!LoadStoreRecord()) return 0;
  const uint64_t anchor = NewRandomAnchor();
  m_record.AddAnchor(anchor);
  // On the disk before the store holds it: an anchor the store took that
  // the desktop never noted would look like a copy put back.
  if (!SaveStoreRecord()) return 0;
  m_qwHandedAnchor = anchor;
  return anchor;
}

bool CAddressBookSync::JudgeDockedStore(const std::optional<StoreFacts>& facts) {
  if (!LoadStoreRecord()) {
    Log("Error: What the desktop knows of the handheld's contacts store cannot be read: its contacts are not "
        "synchronized");
    return false;
  }
  // A record put back from a copy (older than the last docking, as the
  // desk's anchor says) knows neither the anchors the store took since nor
  // the contacts linked since: nothing of it proves what the store did, and
  // the store is taken as the one the last docking left.
  if (m_steps.Desk().m_bContactsRecordBack && m_store.HasGeneration()) m_record.ForgetStore(m_store.m_qwGeneration);
  // What a store made anew is to the person depends on what the record knew
  // of the last one: the mailbox it docked with, and the advice to remove it.
  m_qwMailboxBefore = m_record.m_qwMailbox;
  m_bRemovalAdvised = m_record.m_removalAdvised && *m_record.m_removalAdvised == m_record.m_qwGeneration;
  m_storeVerdict = JudgeStore(m_record, m_store.m_qwGeneration, facts);
  switch (m_storeVerdict.m_history) {
    case StoreHistory::Remade:
      m_bStoreRemade = true;
      m_record.ForgetStore(m_store.m_qwGeneration);
      break;
    case StoreHistory::WentBack:
      Log(Format("The handheld's contacts store was put back from a copy: %s. Its links prove a contact up to ID "
                 "%lu, as the copy held it: the newer values of pdaclient go to it, and what it lacks goes back to it",
                 m_storeVerdict.m_strReason.c_str(), static_cast<unsigned long>(m_storeVerdict.m_dwCounter)));
      m_record.m_wentBack = m_storeVerdict.m_dwCounter;
      m_record.m_removalAdvised.reset();
      break;
    case StoreHistory::First:
      m_record.ForgetStore(m_store.m_qwGeneration);
      break;
    case StoreHistory::Same:
      // The store reads again (mended, or put back): the advice is past.
      m_record.m_removalAdvised.reset();
      break;
  }
  if (m_store.HasGeneration()) m_record.m_qwGeneration = m_store.m_qwGeneration;
  // The mailbox docking with the store (where the mail part ran).
  if (const uint64_t mailbox = m_steps.DockedMailboxGeneration(); mailbox != 0) m_record.m_qwMailbox = mailbox;
  if (facts && m_qwHandedAnchor != 0 && facts->m_qwAnchorNow == m_qwHandedAnchor) {
    m_record.TookAnchor(m_qwHandedAnchor, facts->m_dwIdCounter);
  }
  return SaveStoreRecord();
}

bool CAddressBookSync::NoteRemovalAdvised() {
  if (!LoadStoreRecord()) return false;
  // The store the record knows is the one the advice is for (0: none read
  // yet): a store made anew after it is the advice followed.
  m_record.m_removalAdvised = m_record.m_qwGeneration;
  return SaveStoreRecord();
}

uint64_t CAddressBookSync::DigestOf(const CContactRecord& record) const {
  std::vector<std::u16string> keys;
  for (size_t i = 1; i <= m_fieldMap.Count(); ++i) {
    if (!m_fieldMap.IsMapped(i)) continue;
    std::string value = record.Value(i);
    if (i == CONTACT_POS_NOTES) value = TrimTrailingLineBreaks(value);
    keys.push_back(platform::NoCaseKeyText(platform::Utf8ToUtf16(value)));
  }
  return ValuesDigest(keys);
}

bool CAddressBookSync::NoteLinksGiven() {
  if (!m_bRecordLoaded || m_record.m_linked.empty()) return true;
  bool dropped = false;
  for (auto it = m_record.m_linked.begin(); it != m_record.m_linked.end();) {
    const CContactNode* node = m_deviceNodes.Find(it->first);
    const bool unlinked = node != nullptr && node->m_pRecord && node->m_pPartner == nullptr &&
                          node->m_action != NodeAction::Delete && m_deletionCandidates.count(it->first) == 0;
    if (unlinked) {
      it = m_record.m_linked.erase(it);
      dropped = true;
    } else {
      ++it;
    }
  }
  return !dropped || SaveStoreRecord();
}

bool CAddressBookSync::NoteDockingDone() {
  if (!m_bRecordLoaded || !m_store.HasGeneration()) return true;
  // The contacts as the docking leaves them: those it sent as it sent them,
  // the others as the handheld listed them.
  std::unordered_map<uint32_t, const CContactRecord*> contacts;
  for (const auto& node : m_deviceNodes.Nodes()) {
    if (node->m_pRecord && IsLinkedRecordId(node->m_dwRecordId)) contacts[node->m_dwRecordId] = node->m_pRecord.get();
  }
  for (const CContactRecord& sent : m_pending) {
    if (sent.m_nSendFlag != TRANSFER_SEND_DELETE && IsLinkedRecordId(sent.m_dwRecordId)) {
      contacts[sent.m_dwRecordId] = &sent;
    }
  }
  // The contacts linked now: by the entries' link fields as the docking
  // wrote them, and by the entries it made.
  std::vector<uint32_t> linked = m_newEntryLinks;
  for (const auto& node : m_gwNodes.Nodes()) {
    if (!node->m_pEntry) continue;
    if (const auto id = ContactLinks::Parse(node->m_pEntry->GetFieldText(LINK_FIELD_RECORD_ID)).Of(m_store)) {
      linked.push_back(*id);
    }
  }
  // A deletion at the desk the person left out this time stays one: its
  // contact is offered again.
  std::map<uint32_t, uint64_t> kept;
  for (const uint32_t id : m_deletionCandidates) {
    const CContactNode* node = m_deviceNodes.Find(id);
    const auto was = m_record.m_linked.find(id);
    if (node != nullptr && node->m_action != NodeAction::Delete && was != m_record.m_linked.end()) kept.insert(*was);
  }
  // A declined deletion stays declined while its contact is left linked.
  std::erase_if(m_record.m_declined, [&](uint32_t id) { return kept.count(id) == 0; });
  const std::map<uint32_t, uint64_t> before = std::move(m_record.m_linked);
  m_record.m_linked = std::move(kept);
  for (const uint32_t id : linked) {
    const auto contact = contacts.find(id);
    if (contact != contacts.end()) m_record.m_linked[id] = DigestOf(*contact->second);
  }
  // What the docking moved between the two sides (a contact sent, an
  // entry made, a value that changed on either side, a link made or gone):
  // the desk's anchor moves on for it.
  if (!m_pending.empty() || !m_newEntryLinks.empty() || m_record.m_linked != before) m_steps.NoteDeskMoved();
  m_record.m_books = m_booksRead;
  m_record.m_wentBack.reset();
  uint32_t counter = std::max(m_dwStoreCounter, m_dwMaxAnswered);
  m_record.RaiseCounter(m_qwHandedAnchor, counter);
  return SaveStoreRecord();
}
