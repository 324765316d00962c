// The address-book synchronization, second half: the decisions of the
// comparison written to both sides (the pending list for the handheld,
// groupware entries added and updated), the transfer file ZVGW{3} for the
// handheld, the links from its answer ZVGW{4}, and the special runs: unlink
// every entry, delete the handheld contacts of the mapped categories or all
// of them.

#include <algorithm>
#include <unordered_set>

#include "address_book_support.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/remote_call.h"
#include "groupware/gw_address_book.h"
#include "platform/byte_codec.h"
#include "deskfoundation/text_utils.h"
#include "platform/text.h"
#include "syncengine/address_book_sync.h"
#include "syncengine/sync_engine_app.h"
#include "syncrunner/sync_messages.h"
#include "transferfiles/transfer_file.h"

using abook::DashLine;
using abook::Format;

namespace {

constexpr platform::UINT kTextUnlinkQuestion = 3119;
constexpr size_t kStatusReplyLength = 4;
constexpr const char* kAnswerFileName = TransferFileName(TransferFile::ContactAnswer);

// Removes one line break ("\r\n" or "\n") from the end of a text.
std::string WithoutOneTrailingLineBreak(std::string text) {
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
    text.resize(text.size() - 2);
  } else if (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  return text;
}

// The categories of an updated contact: its own, with the mapped category
// added when it lacks it (the handheld keeps the categories it has).
std::string MergeCategory(const std::string& categories, const std::string& category) {
  if (category.empty()) return categories;
  for (const std::string& name : abook::SplitCategories(categories)) {
    if (platform::EqualsNoCase(name, category)) return categories;
  }
  return categories.empty() ? category : categories + ", " + category;
}

}  // namespace

bool CAddressBookSync::SetLinkField(CGWAddressBookEntry& entry, const char* name, const std::string& value,
                                    const char* error) {
  if (entry.SetFieldText(name, value)) return true;
  Log(error);
  return false;
}

namespace {

// The older value a node's link was taken from goes once the link is
// written in the store's form.
void RemoveOlderValue(ContactLinks& values, const CContactNode* node, const ContactStoreKey& store) {
  if (node == nullptr) return;
  switch (node->m_olderLink) {
    case OlderLink::Bare: values.RemoveBare(); break;
    case OlderLink::WithoutGeneration: values.Remove(store.WithoutGeneration()); break;
    case OlderLink::None: break;
  }
}

}  // namespace

bool CAddressBookSync::SetStoreLink(CGWAddressBookEntry& entry, const CContactNode* node, uint32_t id) {
  const std::string stored = entry.GetFieldText(LINK_FIELD_RECORD_ID);
  ContactLinks links = ContactLinks::Parse(stored);
  if (id != 0) {
    links.Set(m_store, id);
  } else {
    links.Remove(m_store);
  }
  RemoveOlderValue(links, node, m_store);
  const std::string text = links.Text();
  if (text == stored) return true;
  return SetLinkField(entry, LINK_FIELD_RECORD_ID, text, "Error: Unable to update field");
}

bool CAddressBookSync::StoreRevision(CGWAddressBookEntry& entry, const CContactNode* node, uint32_t& revision) {
  // The revision the next run expects is the count after this write, so the
  // entry does not look changed in the groupware next time.
  if (!entry.HasField(LINK_FIELD_REVISION)) entry.AddToChangeCounter(1);
  const auto expected = static_cast<uint32_t>(entry.GetChangeCounter() + 1);
  ContactLinks revisions = ContactLinks::Parse(entry.GetFieldText(LINK_FIELD_REVISION));
  RemoveOlderValue(revisions, node, m_store);
  // Other stores that had the entry as it was read still have it when only
  // its link fields were written: they move on with this write.
  if (node != nullptr && !node->m_bValuesWritten) revisions.MoveOn(m_store, node->m_dwBaseCount, expected);
  revisions.Set(m_store, expected);
  if (!SetLinkField(entry, LINK_FIELD_REVISION, revisions.Text(), "Error: Unable to update field")) return false;
  revision = expected;
  return true;
}

bool CAddressBookSync::HasMappedText(const CContactRecord& record) const {
  for (size_t i = 1; i <= m_fieldMap.Count(); ++i) {
    if (m_fieldMap.IsMapped(i) && !record.Text(i).empty() && record.Text(i) != "<EMPTY>") return true;
  }
  return false;
}

platform::BYTE CAddressBookSync::PutGroupwareRecordsToPda(int) {
  Log(DashLine());
  Log("Put pdaclient Records to PDA");
  Log(DashLine());
  m_steps.ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  m_steps.ReportProgress(WM_SYNC_SHOW_PROGRESS, static_cast<platform::LPARAM>(m_gwNodes.Size()));
  int index = 0;
  ProgressSteps progress(m_steps);
  // The old links this step takes off are written in batches, not one
  // transaction an entry; all are stored before the handheld gets a record.
  GroupwareWriteBatch batch(m_run);
  for (const auto& owned : m_gwNodes.Nodes()) {
    CContactNode& p = *owned;
    ++index;
    progress.Step();
    if (!batch.Next()) return RefusedBatch();
    if (m_steps.IsCancelRequested()) {
      m_steps.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
      Log("");
      Log("*** Put pdaclient Address Book Records to PDA Aborted ***");
      return 1;
    }
    if (!p.Writes()) {
      if (p.m_pEntry) {
        Log(Format("Record Skipped: %d   0x%02X   PDA AB: \"%s\"   \"%s\"", index, 0u, p.m_strCategory.c_str(),
                   p.DisplayName().c_str()));
      } else {
        Log(Format("Record Skipped: %d   0x%02X   PDA AB: \"%s\"   (No AddressBookEntry->m_sDisplayName)", index,
                   0u, p.m_strCategory.c_str()));
      }
      continue;
    }
    // An update starts from the contact the handheld has, so that what the
    // field map does not carry stays as it is there.
    CContactNode* partner = p.m_pPartner;
    CContactRecord record;
    if (partner != nullptr && partner->m_pRecord) record = *partner->m_pRecord;
    record.m_pEntry = p.m_pEntry.get();
    record.m_nBookKind = static_cast<uint32_t>(p.m_nBookKind);
    record.m_strAddressBook = p.m_strBookName;
    if (p.m_pEntry) m_fieldMap.ReadFromGroupware(record, *p.m_pEntry);
    if (record.IsBlank()) {
      Log(Format("Record Skipped: %d   the pdaclient entry \"%s\" holds no text to send", index,
                 p.DisplayName().c_str()));
      p.m_action = NodeAction::None;
      p.m_bAwaitsAnswer = false;
      continue;
    }
    record.m_strCategories =
        partner != nullptr ? MergeCategory(record.m_strCategories, p.m_strCategory) : p.m_strCategory;
    record.m_dwRecordId = partner != nullptr ? partner->m_dwRecordId : 0;
    record.m_nSendFlag = partner != nullptr ? TRANSFER_SEND_UPDATE : TRANSFER_SEND_ADD;
    record.m_nLastAction = 0x40;
    // An entry whose pair was broken waits for its new contact's id: its
    // old link must never name the contact it no longer goes with (other
    // stores' links stay), so the handheld gets nothing while it stands.
    if (partner == nullptr && p.m_pEntry && !SetStoreLink(*p.m_pEntry, &p, 0)) {
      m_steps.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
      return 1;
    }
    Log(Format("#%05d   ID: %012lu (0x%X - 0x%X)   \"%s\" - \"%s\"", index,
               static_cast<unsigned long>(record.m_dwRecordId), p.IsChanged() ? 0x40u : 0u, 0x40u,
               p.m_strCategory.c_str(), p.DisplayName().c_str()));
    m_pending.push_back(std::move(record));
    m_pendingSettles.push_back(partner != nullptr && p.m_bAwaitsAnswer ? &p : nullptr);
    m_pendingEntries.push_back(&p);
    // The update carries the contact's own rewrite with it.
    if (partner != nullptr) partner->m_bRefresh = false;
  }
  progress.Flush();
  m_steps.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
  Log("");
  if (!batch.Commit()) return RefusedBatch();
  return 0;
}

platform::BYTE CAddressBookSync::PutPdaRecordsToGroupware(int) {
  Log(DashLine());
  Log("Put PDA Records to pdaclient");
  Log(DashLine());
  if (m_deviceNodes.IsEmpty()) {
    Log("Nothing to do - List empty");
    return 0;
  }
  platform::BYTE result = 0;
  int index = 0;
  GroupwareWriteBatch batch(m_run);
  for (const auto& owned : m_deviceNodes.Nodes()) {
    CContactNode& p = *owned;
    ++index;
    if (!p.Writes() || !p.m_pRecord) continue;
    if (!batch.Next()) return RefusedBatch();
    if (m_steps.IsCancelRequested()) {
      Log("*** Put PDA Address Book Records to pdaclient Aborted ***");
      return 1;
    }
    const std::string first = p.RecordText(TRANSFER_POS_FIRST_NAME);
    const std::string last = p.RecordText(TRANSFER_POS_LAST_NAME);
    CContactNode* partner = p.m_pPartner;
    CGWAddressBookEntry* entry = partner != nullptr ? partner->m_pEntry.get() : nullptr;
    std::unique_ptr<CGWAddressBookEntry> made;
    if (partner == nullptr) {
      // A contact without text in any mapped field would be a blank entry.
      if (!HasMappedText(*p.m_pRecord)) {
        Log(Format("Record Skipped: #%05d   ID: %012lu   the handheld contact holds no text in a mapped field", index,
                   static_cast<unsigned long>(p.m_dwRecordId)));
        p.m_action = NodeAction::None;
        continue;
      }
      const std::string& bookName = p.m_pRecord->m_strAddressBook;
      auto mapEntry = std::find_if(m_bookMap.begin(), m_bookMap.end(), [&](const BookMapEntry& e) {
        return platform::EqualsNoCase(e.m_strAddressBookName, bookName);
      });
      if (mapEntry == m_bookMap.end() || OpenBook(*mapEntry) != 0 || !mapEntry->m_pAddressBook->GetEntries() ||
          mapEntry->m_pAddressBook->GetEntryCollection() == nullptr) {
        // The contact waits for the next synchronization; the step reports
        // the failure once the other contacts are written.
        Log("ERROR: Unable to locate pdaclient address book record: " + bookName + "  (" + first + " " + last + ")");
        result = 1;
        continue;
      }
      Log(Format("#%05d   ID: %012lu (0x%X - 0x%X)   \"%s\" - \"%s\"", index,
                 static_cast<unsigned long>(p.m_dwRecordId), p.IsChanged() ? 0x40u : 0u, 0x40u, bookName.c_str(),
                 m_fieldMap.FormatDisplayName(first, last).c_str()));
      made = std::make_unique<CGWAddressBookEntry>();
      if (!mapEntry->m_pAddressBook->GetEntryCollection()->AddEntry(made.get(), "<TEMP DN>", "", "NGW",
                                                                     ENTRY_PERSON)) {
        Log("ERROR: Unable to add address book entry");
        return 1;
      }
      made->ReadObjectType();
      BaseChangeCount(*made);
      entry = made.get();
    }
    if (entry == nullptr) {
      Log("Error: Invalid AddressBookEntry object");
      continue;
    }
    m_fieldMap.WriteToGroupware(partner != nullptr ? RecordForEntry(*partner, p) : *p.m_pRecord, *entry);
    if (partner != nullptr) partner->m_bValuesWritten = true;
    if (partner != nullptr && partner->m_bJoinedByGuess && p.m_bRefresh) {
      // Joined by a guess, and the contact gets the values it lacked: the
      // two are linked once the handheld has taken them.
      partner->m_bAwaitsAnswer = true;
      continue;
    }
    SetStoreLink(*entry, partner, p.m_dwRecordId);
    if (partner == nullptr) {
      m_newEntryLinks.push_back(p.m_dwRecordId);
      Log(Format("Set Record ID: %d - Record ID: %012lu - \"%s\"", index, static_cast<unsigned long>(p.m_dwRecordId),
                 entry->GetDisplayName().c_str()));
    }
    uint32_t revision = 0;
    if (StoreRevision(*entry, partner, revision) && partner != nullptr) {
      partner->m_dwRevision = revision;
      partner->m_bInStep = true;
    }
    if (partner == nullptr) {
      Log(Format("Set Values: %d - Record ID: %012lu - \"%s\"", index, static_cast<unsigned long>(p.m_dwRecordId),
                 entry->GetDisplayName().c_str()));
    }
  }
  if (!batch.Commit()) return RefusedBatch();
  Log("");
  return result;
}

platform::BYTE CAddressBookSync::RefusedBatch() {
  Log("Error: pdaclient did not store a batch of address-book changes; none of them was kept");
  return 1;
}

platform::BYTE CAddressBookSync::UpdatePdaRecords() {
  Log(DashLine());
  Log("Update PDA Records");
  Log(DashLine());
  if (m_deviceNodes.IsEmpty()) {
    Log("Nothing to do - List empty");
    Log("");
    return 0;
  }
  int index = 0;
  for (const auto& owned : m_deviceNodes.Nodes()) {
    CContactNode& p = *owned;
    ++index;
    if (m_steps.IsCancelRequested()) return 1;
    // A contact without its own id is never sent back: the handheld would
    // add it once more.
    const bool deleted = p.m_action == NodeAction::Delete;
    if ((!p.m_bRefresh && !deleted) || !IsLinkedRecordId(p.m_dwRecordId) || !p.m_pRecord) continue;
    CContactRecord record = *p.m_pRecord;
    record.m_dwRecordId = p.m_dwRecordId;
    record.m_nSendFlag = deleted ? TRANSFER_SEND_DELETE : TRANSFER_SEND_UPDATE;
    m_pending.push_back(std::move(record));
    CContactNode* partner = p.m_pPartner;
    m_pendingSettles.push_back(partner != nullptr && partner->m_bAwaitsAnswer ? partner : nullptr);
    m_pendingEntries.push_back(partner);
    p.m_bRefresh = false;
    Log(Format("#%05d   ID: %ld   \"%s\" - \"%s\"", index, static_cast<long>(p.m_dwRecordId),
               p.RecordText(TRANSFER_POS_FIRST_NAME).c_str(), p.RecordText(TRANSFER_POS_LAST_NAME).c_str()));
  }
  Log("");
  return 0;
}

platform::BYTE CAddressBookSync::WriteDeviceContactsFile(const std::string& path) {
  if (m_steps.IsCancelRequested()) return 1;
  if (m_pending.empty()) return 0;
  CTransferFileWriter writer(TRANSFER_TYPE_CONTACTS, static_cast<uint32_t>(m_pending.size()), abook::NowAsDate());
  for (CContactRecord& record : m_pending) {
    if (m_steps.IsCancelRequested()) return 1;
    if (record.m_nSendFlag == TRANSFER_SEND_NONE) continue;
    // The handheld gets what a person can type, cut to what a transfer text
    // carries; the comparison knows this image of a text as none of the
    // handheld's changes. The pending record keeps what was sent: the
    // handheld's answer echoes its names.
    for (size_t i = 1; i <= TRANSFER_CONTACT_TEXTS; ++i) record.Text(i) = DeviceImageOf(i, std::move(record.Text(i)));
    ContactTransferRecord transfer = record.ToTransfer();
    if (record.m_nSendFlag == TRANSFER_SEND_ADD) {
      transfer.Text(TRANSFER_POS_NOTES) = WithoutOneTrailingLineBreak(transfer.Text(TRANSFER_POS_NOTES));
    }
    writer.WriteContact(transfer);
  }
  if (!abook::SaveWholeFile(path, writer.Bytes())) {
    Log("Error: Unable to write file: " + path);
    return 1;
  }
  return 0;
}

platform::BYTE CAddressBookSync::UpdateGroupwareRecords(const std::string& workingDirectory) {
  Log("");
  Log(DashLine());
  Log("Update pdaclient Records");
  Log(DashLine());
  if (m_steps.IsCancelRequested()) return 1;
  if (m_pending.empty()) {
    GroupwareWriteBatch batch(m_run);
    if (!UpdateGroupwareRevisions(batch) || !batch.Commit()) return RefusedBatch();
    Log("Nothing to do - Update List empty: ");
    return 0;
  }
  if (m_steps.GetUpdatedDeviceContacts(workingDirectory) != 0) {
    Log("Error: Unable to update contacts");
    return 1;
  }
  const std::string path = AddBackslash(workingDirectory) + kAnswerFileName;
  // The answer is the handheld's file: a refusal names it there.
  const TransferFileFacts& file = TransferFileOf(TransferFile::ContactAnswer);
  const auto refuse = [&](const std::string& why) {
    Log(InvalidTransferFileLine(file, why));
    return platform::BYTE{1};
  };
  std::vector<uint8_t> bytes;
  if (abook::LoadWholeFile(path, bytes) != abook::LoadStatus::Ok) {
    Log("Error: File not found: " + path);
    return 1;
  }
  CTransferFileReader reader(bytes);
  const TransferStatus status = reader.Open(file.m_dwType);
  if (status == TransferStatus::BadType) {
    Log("Error: Invalid file type: " + path);
    return 1;
  }
  // A damaged answer links nothing: a record cut short or an id that names
  // a contact the handheld already had would link an entry to a stranger.
  // (contactbridge counts nothing in it: its records are held against the
  // records sent below.)
  const TransferStatus whole = status != TransferStatus::Ok ? status : reader.CheckWhole(file.m_count);
  if (whole != TransferStatus::Ok) return refuse(TransferRefusalText(whole, reader));
  // The k-th answer answers the k-th record written to the handheld.
  std::vector<size_t> written;
  for (size_t k = 0; k < m_pending.size(); ++k) {
    if (m_pending[k].m_nSendFlag != TRANSFER_SEND_NONE) written.push_back(k);
  }
  // More answers than records sent answer another file.
  if (reader.RecordsFound() > written.size()) {
    return refuse(CountOf(written.size(), "record", "records") + " sent, " + std::to_string(reader.RecordsFound()) +
                  " answered");
  }
  std::vector<ContactUpdateRecord> answers;
  ContactUpdateRecord answer;
  std::unordered_set<uint32_t> answered;
  while (answers.size() < written.size() && reader.ReadContactUpdate(answer)) {
    const CContactRecord& record = m_pending[written[answers.size()]];
    const bool added = record.m_nSendFlag == TRANSFER_SEND_ADD;
    const bool known = m_allDeviceIds.count(answer.m_dwRecordId) != 0;
    if (answer.m_dwRecordId != 0 && (!answered.insert(answer.m_dwRecordId).second || (added && known))) {
      return refuse(Format("the handheld answered the record ID %lu for a contact it already had",
                           static_cast<unsigned long>(answer.m_dwRecordId)));
    }
    answers.push_back(answer);
  }
  GroupwareWriteBatch batch(m_run);
  // A link pdaclient does not store leaves its entry with the one it had: an
  // id the handheld hands out again (a store put back from a copy) must not
  // find it as proof, so the step fails.
  bool linksRefused = false;
  for (size_t k = 0; k < answers.size(); ++k) {
    if (!batch.Next()) return RefusedBatch();
    if (m_steps.IsCancelRequested()) return 1;
    const ContactUpdateRecord& reply = answers[k];
    CContactRecord& record = m_pending[written[k]];
    if (record.m_nSendFlag == TRANSFER_SEND_DELETE) {
      Log(Format("#%05d   ID: %012lu   deleted", static_cast<int>(k), static_cast<unsigned long>(record.m_dwRecordId)));
      continue;
    }
    if (reply.m_dwRecordId == 0) continue;
    m_dwMaxAnswered = std::max(m_dwMaxAnswered, reply.m_dwRecordId);
    if (reply.m_strFirstName != record.Text(TRANSFER_POS_FIRST_NAME) ||
        reply.m_strMiddleName != record.Text(TRANSFER_POS_MIDDLE_NAME) ||
        reply.m_strLastName != record.Text(TRANSFER_POS_LAST_NAME) ||
        reply.m_strCompany != record.Text(TRANSFER_POS_COMPANY) || reply.m_strEmail != record.Text(TRANSFER_POS_EMAIL)) {
      continue;
    }
    // The handheld has taken what went to it: its pair is in step.
    if (CContactNode* settled = m_pendingSettles[written[k]]) settled->m_bInStep = true;
    if (!BookCarriesLinkFields(static_cast<int>(record.m_nBookKind)) || record.m_pEntry == nullptr) continue;
    const bool relinked = record.m_dwRecordId != reply.m_dwRecordId;
    record.m_dwRecordId = reply.m_dwRecordId;
    if (!relinked && record.m_nSendFlag == TRANSFER_SEND_UPDATE) continue;
    CGWAddressBookEntry& entry = *record.m_pEntry;
    CContactNode* entryNode = m_pendingEntries[written[k]];
    uint32_t revision = 0;
    if (!SetStoreLink(entry, entryNode, reply.m_dwRecordId) || !StoreRevision(entry, entryNode, revision)) {
      linksRefused = true;
      continue;
    }
    if (CContactNode* node = m_pendingSettles[written[k]]) node->m_dwRevision = revision;
    Log(Format("#%05d   ID: %012lu   \tFN: \"%s\"  \tLN: \"%s\"  \tEM:  \"%s\"", static_cast<int>(k),
               static_cast<unsigned long>(reply.m_dwRecordId), reply.m_strFirstName.c_str(),
               reply.m_strLastName.c_str(), reply.m_strEmail.c_str()));
  }
  if (!UpdateGroupwareRevisions(batch) || !batch.Commit()) return RefusedBatch();
  if (linksRefused) {
    Log("Error: pdaclient did not store the links of contacts the handheld took: they are found by their names at "
        "the next synchronization");
    return 1;
  }
  // The records answered are linked; those the answer lacks (it was cut
  // short, or the handheld stopped part way) may have been saved there: the
  // step fails, and the next docking finds them by their names. Those the
  // handheld's contacts store refused were not saved: nothing is promised.
  if (answers.size() < written.size()) {
    Log(std::string("Error: The handheld's answer ") + file.m_pszHandheldPath + " answers " +
        std::to_string(answers.size()) + " of the " + CountOf(written.size(), "record", "records") + " sent: " +
        (m_steps.DeviceStoreRefused() ? "the handheld's contacts store refused the others"
                                      : "the others are found by their names at the next synchronization"));
    return 1;
  }
  return 0;
}

bool CAddressBookSync::UpdateGroupwareRevisions(GroupwareWriteBatch& batch) {
  Log("Update pdaclient Address Records");
  if (m_gwNodes.IsEmpty()) {
    Log("Nothing to do - List empty");
    return true;
  }
  if (m_bLinkFieldsMissing) {
    Log("Warning: PDA Field definitions do not exist in pdaclient");
    return true;
  }
  for (const auto& owned : m_gwNodes.Nodes()) {
    CContactNode& node = *owned;
    if (!batch.Next()) return false;
    // Only an entry the run brought in step with its contact: one whose
    // change did not reach the handheld stays changed for the next run.
    if (!node.m_pEntry || !BookCarriesLinkFields(node.m_nBookKind) || !node.m_bInStep) continue;
    if ((node.m_pPartner == nullptr && !node.m_bContactDeleted) || !IsLinkedRecordId(node.m_dwRecordId)) continue;
    CGWAddressBookEntry& entry = *node.m_pEntry;
    // A pair found by its names (an entry whose link got lost, e.g. when a
    // run stopped before the handheld answered), or linked by a link of an
    // older form, is linked again in this store's form, so the next run
    // pairs it by its id.
    if (node.m_olderLink != OlderLink::None ||
        ContactLinks::Parse(entry.GetFieldText(LINK_FIELD_RECORD_ID)).Of(m_store) != node.m_dwRecordId) {
      SetStoreLink(entry, &node, node.m_dwRecordId);
      node.m_dwRevision = 0;
    }
    if (node.m_dwRevision == static_cast<uint32_t>(std::max(0, entry.GetChangeCounter()))) continue;
    uint32_t revision = 0;
    if (StoreRevision(entry, &node, revision)) node.m_dwRevision = revision;
  }
  Log("");
  return true;
}

platform::BYTE CAddressBookSync::UnlinkGroupwareRecords() {
  m_steps.ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  if (!m_steps.Questions().AskYesNo(EngineQuestion::UnlinkContacts, LoadAppString(kTextUnlinkQuestion))) return 0;
  Log(DashLine());
  Log("Unlink pdaclient Address Book Records");
  Log(DashLine());
  m_deviceNodes.Clear();
  m_gwNodes.Clear();
  m_bLinkFieldsMissing = false;
  const std::string deviceId = m_steps.DeviceId();
  if (deviceId.empty()) {
    Log("Error: The handheld's device ID cannot be read: its links cannot be told from another handheld's");
    m_steps.ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_FAILED);
    return 1;
  }
  // No contact of this handheld stays linked: none may count as deleted at
  // the desk at the next docking, even one this unlink is cut short before.
  m_bRecordLoaded = false;
  if (LoadStoreRecord() && (!m_record.m_linked.empty() || !m_record.m_declined.empty())) {
    m_record.m_linked.clear();
    m_record.m_declined.clear();
    if (!SaveStoreRecord()) {
      m_steps.ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_FAILED);
      return 1;
    }
  }
  platform::BYTE result = 0;
  for (BookMapEntry& mapEntry : m_bookMap) {
    if (mapEntry.m_strAddressBookName.empty()) continue;
    if (m_steps.IsCancelRequested()) {
      Log("");
      Log("*** Unlink pdaclient Address Book Records Aborted ***");
      return 1;
    }
    if (OpenBook(mapEntry) != 0) {
      Log("Error: Address Books Item Failed: " + mapEntry.m_strAddressBookName);
      result = 1;
      continue;
    }
    CGWAddressBook& book = *mapEntry.m_pAddressBook;
    if (book.GetKind() == 0) continue;
    if (BookCarriesLinkFields(book.GetKind())) EnsureLinkFields(book);
    if (m_bLinkFieldsMissing) {
      Log("Warning: PDA Field definitions do not exist in pdaclient");
      return 1;
    }
    if (!book.GetEntries() || book.GetEntryCollection() == nullptr) {
      Log("Error: Address Books Item Failed: " + mapEntry.m_strAddressBookName);
      result = 1;
      continue;
    }
    CGWAddressBookEntries& entries = *book.GetEntryCollection();
    const long count = std::max(0, entries.GetCount());
    if (count == 0) {
      // An empty book has nothing to unlink; the books after it still do.
      Log("Nothing to do - List empty: " + mapEntry.m_strAddressBookName);
      continue;
    }
    Log(Format("%s - Total Records: %lu", mapEntry.m_strAddressBookName.c_str(), static_cast<unsigned long>(count)));
    GroupwareWriteBatch batch(m_run);
    for (long i = 1; i <= count; ++i) {
      if (!batch.Next()) return RefusedBatch();
      if (m_steps.IsCancelRequested()) {
        Log("");
        Log("*** Unlink pdaclient Address Book Records Aborted ***");
        return 1;
      }
      Log(Format("%s:  %ld of %ld", mapEntry.m_strAddressBookName.c_str(), i, count));
      CGWAddressBookEntry entry;
      if (!entries.GetEntry(static_cast<int>(i), &entry)) {
        Log(Format("Error: Unable to read entry %ld of %s", i, mapEntry.m_strAddressBookName.c_str()));
        result = 1;
        continue;
      }
      // This handheld's links go (those of every store it had, and an older
      // build's bare link, which may be its own); another handheld keeps
      // its links, and its revisions that were in step move on with these
      // writes.
      ContactLinks links = ContactLinks::Parse(entry.GetFieldText(LINK_FIELD_RECORD_ID));
      ContactLinks revisions = ContactLinks::Parse(entry.GetFieldText(LINK_FIELD_REVISION));
      links.RemoveHandheld(deviceId);
      revisions.RemoveHandheld(deviceId);
      BaseChangeCount(entry);
      const auto base = static_cast<uint32_t>(std::max(0, entry.GetChangeCounter()));
      if (!SetLinkField(entry, LINK_FIELD_RECORD_ID, links.Text(), "Error: Unable to reset field: PDA Record ID")) {
        result = 1;
      }
      if (!entry.HasField(LINK_FIELD_REVISION)) entry.AddToChangeCounter(1);
      revisions.MoveOn(ContactStoreKey(), base, static_cast<uint32_t>(entry.GetChangeCounter() + 1));
      if (!SetLinkField(entry, LINK_FIELD_REVISION, revisions.Text(), "Error: Unable to reset field: PDA Rev Number")) {
        result = 1;
      }
    }
    if (!batch.Commit()) return RefusedBatch();
  }
  m_steps.ReportProgress(WM_SYNC_SET_STATE, result == 0 ? SYNC_STATE_DONE : SYNC_STATE_FAILED);
  if (result != 0) Log("Error: Unlinking the pdaclient address book records failed");
  Log("");
  // Confirmed and done: the request is carried out (a declined question
  // leaves it for the next run).
  if (result == 0) Session().m_nOneShotsDone |= SYNC_ONE_SHOT_UNLINK;
  return result;
}

platform::BYTE CAddressBookSync::DeletePdaRecords(int all) {
  Log("");
  Log(DashLine());
  Log("DeletePDARecords");
  Log(DashLine());
  if (m_steps.IsCancelRequested()) {
    m_steps.ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_FAILED);
    return 1;
  }
  m_steps.ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  std::vector<uint8_t> reply;
  bool called = false;
  if (all) {
    called = InvokeStream(u"contactbridge", u"DeleteAllContacts", {}, kStatusReplyLength, reply);
    if (!called) Log("Error: Delete all device contacts failed");
  } else {
    std::vector<std::string> names;
    for (const BookMapEntry& entry : m_bookMap) {
      if (!entry.m_strCategory.empty() && !entry.m_strAddressBookName.empty()) names.push_back(entry.m_strCategory);
    }
    if (names.empty()) {
      // No paired category: nothing of the handheld's to remove.
      m_steps.ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_DONE);
      Session().m_nOneShotsDone |= SYNC_ONE_SHOT_REMOVE_ADDRESSES;
      return 0;
    }
    // Names that hold ";" are quoted, so the handheld never splits them.
    const std::vector<uint8_t> input = RemoteTextInput(JoinCategoryList(names));
    called = InvokeStream(u"contactbridge", u"DeleteContacts", input, kStatusReplyLength, reply);
    if (!called) Log("Error: Unable to delete device contacts");
  }
  platform::BYTE result = 0;
  if (!called) {
    result = 1;
  } else if (reply.size() != kStatusReplyLength) {
    Log("Error: Unable to delete device contacts");
    result = 1;
  } else if (platform::LoadU32(reply.data()) != 0) {
    Log("Error: The handheld did not delete its contacts");
    result = 1;
  }
  m_steps.ReportProgress(WM_SYNC_SET_STATE, result == 0 ? SYNC_STATE_DONE : SYNC_STATE_FAILED);
  if (result == 0) Session().m_nOneShotsDone |= all ? SYNC_ONE_SHOT_REMOVE_ALL : SYNC_ONE_SHOT_REMOVE_ADDRESSES;
  return result;
}
