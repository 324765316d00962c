// The address-book synchronization, second half: the decisions of the
// comparison written to both sides (the pending list for the handheld,
// groupware entries added and updated), the transfer file ZVGW{3} for the
// handheld, the links from its answer ZVGW{4}, and the special runs: unlink
// every entry, delete the handheld contacts of the mapped categories or all
// of them.

#include <algorithm>

#include "address_book_support.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "groupware/gw_address_book.h"
#include "platform/byte_codec.h"
#include "deskfoundation/text_utils.h"
#include "platform/text.h"
#include "remote_call.h"
#include "syncengine/address_book_sync.h"
#include "syncengine/sync_engine_app.h"
#include "syncrunner/sync_messages.h"
#include "transferfiles/transfer_file.h"

using abook::DashLine;
using abook::Format;

namespace {

constexpr platform::UINT kTextUnlinkQuestion = 3119;
constexpr size_t kStatusReplyLength = 4;
constexpr const char* kAnswerFileName = "ZVGW{4}.DB";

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

platform::BYTE CAddressBookSync::PutGroupwareRecordsToPda(int) {
  Log(DashLine());
  Log("Put pdaclient Records to PDA");
  Log(DashLine());
  const SyncSession& session = Session();
  m_app.ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  m_app.ReportProgress(WM_SYNC_SHOW_PROGRESS, static_cast<platform::LPARAM>(m_gwNodes.Size()));
  int index = 0;
  for (const auto& owned : m_gwNodes.Nodes()) {
    CContactNode& p = *owned;
    ++index;
    m_app.ReportProgress(WM_SYNC_PROGRESS_STEP, 0);
    if (m_app.IsCancelRequested()) {
      m_app.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
      Log("");
      Log("*** Put pdaclient Address Book Records to PDA Aborted ***");
      return 1;
    }
    if (p.m_pRecord) p.m_pRecord->m_nLastAction = p.m_nAction;
    if (p.m_nAction == 0) {
      if (p.m_pEntry) {
        Log(Format("Record Skipped: %d   0x%02X   PDA AB: \"%s\"   \"%s\"", index, 0u, p.m_strCategory.c_str(),
                   p.DisplayName().c_str()));
      } else {
        Log(Format("Record Skipped: %d   0x%02X   PDA AB: \"%s\"   (No AddressBookEntry->m_sDisplayName)", index,
                   0u, p.m_strCategory.c_str()));
      }
      continue;
    }
    CContactNode* partner = p.m_pPartner;
    CContactRecord record;
    if (partner != nullptr && partner->m_pRecord) record = *partner->m_pRecord;
    record.m_pEntry = p.m_pEntry.get();
    record.m_nBookKind = static_cast<uint32_t>(p.m_nBookKind);
    record.m_strAddressBook = p.m_strBookName;
    if (p.m_nAction & NODE_FLAG_CHANGED) {
      if (p.m_pEntry && !(session.m_nConflictTypeAB == CONFLICT_PROMPT && p.m_bChoiceApplied)) {
        m_fieldMap.ReadFromGroupware(record, *p.m_pEntry);
      }
      record.m_strCategories =
          partner != nullptr ? MergeCategory(record.m_strCategories, p.m_strCategory) : p.m_strCategory;
      const bool update = partner != nullptr && IsLinkedRecordId(p.m_dwRecordId);
      record.m_dwRecordId = update ? p.m_dwRecordId : 0;
      record.m_nSendFlag = update ? TRANSFER_SEND_UPDATE : TRANSFER_SEND_ADD;
      record.m_nLastAction = p.m_nAction;
      Log(Format("#%05d   ID: %012lu (0x%X - 0x%X)   \"%s\" - \"%s\"", index,
                 static_cast<unsigned long>(record.m_dwRecordId), p.m_nFlags, p.m_nAction, p.m_strCategory.c_str(),
                 p.DisplayName().c_str()));
      m_pending.push_back(record);
      if (partner != nullptr) {
        p.m_nAction = 0;
        partner->m_nAction = 0;
        partner->m_nRefresh = 0;
      }
    } else if ((p.m_nAction & NODE_FLAG_DELETED) && IsLinkedRecordId(p.m_dwRecordId)) {
      record.m_strCategories = p.m_strCategory;
      record.m_dwRecordId = p.m_dwRecordId;
      record.m_nSendFlag = TRANSFER_SEND_DELETE;
      m_pending.push_back(record);
      if (partner != nullptr && !(partner->m_nAction & NODE_FLAG_DELETED)) {
        if (p.m_pEntry) p.m_pEntry->SetFieldText(LINK_FIELD_RECORD_ID, "0");
        partner->m_nRefresh = 0;
        partner->m_nAction = 0;
      }
    }
  }
  m_app.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
  Log("");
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
  const SyncSession& session = Session();
  platform::BYTE result = 0;
  int index = 0;
  for (const auto& owned : m_deviceNodes.Nodes()) {
    CContactNode& p = *owned;
    ++index;
    if (p.m_nAction == 0) continue;
    if (m_app.IsCancelRequested()) {
      Log("*** Put PDA Address Book Records to pdaclient Aborted ***");
      return 1;
    }
    if ((p.m_nAction & NODE_FLAG_CHANGED) && (p.m_nAction & NODE_FLAG_HELD)) continue;
    const std::string first = p.RecordText(TRANSFER_POS_FIRST_NAME);
    const std::string last = p.RecordText(TRANSFER_POS_LAST_NAME);
    if (p.m_nAction & NODE_FLAG_DELETED) {
      Log(Format("PDA Record Deleted: #%05d   ID: %012lu   0x%02X   \"%s\" - \"%s\"", index,
                 static_cast<unsigned long>(p.m_dwRecordId), p.m_nAction, first.c_str(), last.c_str()));
      if (CContactNode* partner = p.m_pPartner) {
        Log(Format("Related pdaclient Record: ID: %012lu   0x%02X   \"%s\"",
                   static_cast<unsigned long>(partner->m_dwRecordId), partner->m_nAction,
                   partner->DisplayName().c_str()));
        partner->m_dwRecordId = 0;
        if (partner->m_pEntry) partner->m_pEntry->Delete();
        Log(Format("Delete Record: #%05d   ID: %012lu   0x%02X   \"%s\" - \"%s\"", index,
                   static_cast<unsigned long>(p.m_dwRecordId), p.m_nAction, first.c_str(), last.c_str()));
        partner->m_pPartner = nullptr;
        p.m_pPartner = nullptr;
        p.m_nAction = 0;
      }
      continue;
    }
    if (!(p.m_nAction & NODE_FLAG_CHANGED) || !p.m_pRecord) continue;
    CContactNode* partner = p.m_pPartner;
    CGWAddressBookEntry* entry = partner != nullptr ? partner->m_pEntry.get() : nullptr;
    std::unique_ptr<CGWAddressBookEntry> made;
    if (partner == nullptr) {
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
                 static_cast<unsigned long>(p.m_dwRecordId), p.m_nFlags, p.m_nAction, bookName.c_str(),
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
    if (!(session.m_nConflictTypeAB == CONFLICT_PROMPT && p.m_bChoiceApplied)) {
      m_fieldMap.WriteToGroupware(*p.m_pRecord, *entry);
    }
    SetLinkField(*entry, LINK_FIELD_RECORD_ID, Format("%ld", static_cast<long>(p.m_dwRecordId)),
                 "Error: Unable to update field");
    if (partner == nullptr) {
      Log(Format("Set Record ID: %d - Record ID: %012lu - \"%s\"", index, static_cast<unsigned long>(p.m_dwRecordId),
                 entry->GetDisplayName().c_str()));
    } else {
      partner->m_nRefresh = 1;
      p.m_nAction = 0;
    }
    // The revision the next run expects is the count after this write, so
    // the entry does not look changed in the groupware next time.
    if (!entry->HasField(LINK_FIELD_REVISION)) entry->AddToChangeCounter(1);
    const auto revision = static_cast<unsigned long>(entry->GetChangeCounter() + 1);
    if (SetLinkField(*entry, LINK_FIELD_REVISION, Format("%lu", revision), "Error: Unable to update field")) {
      if (partner != nullptr) partner->m_dwRevision = static_cast<uint32_t>(revision);
      p.m_dwRevision = static_cast<uint32_t>(revision);
    }
    if (partner == nullptr) {
      Log(Format("Set Values: %d - Record ID: %012lu - \"%s\"", index, static_cast<unsigned long>(p.m_dwRecordId),
                 entry->GetDisplayName().c_str()));
    }
  }
  Log("");
  return result;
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
    if (m_app.IsCancelRequested()) return 1;
    // A contact without its own id (a second contact with a taken id) is
    // never sent back: the handheld would add it once more.
    if (!IsLinkedRecordId(p.m_dwRecordId) || !p.m_pRecord) continue;
    if ((p.m_nAction & NODE_FLAG_DELETED) || p.m_nAction == 3 ||
        ((p.m_nAction & NODE_FLAG_CHANGED) && (p.m_nAction & NODE_FLAG_HELD))) {
      CContactRecord record = *p.m_pRecord;
      record.m_nSendFlag = TRANSFER_SEND_DELETE;
      m_pending.push_back(record);
      if (p.m_pPartner != nullptr) p.m_pPartner->m_dwRecordId = 0;
    } else if (p.m_nAction == NODE_FLAG_CHANGED || p.m_nRefresh) {
      CContactRecord record = *p.m_pRecord;
      record.m_dwRecordId = p.m_dwRecordId;
      record.m_nSendFlag = TRANSFER_SEND_UPDATE;
      m_pending.push_back(record);
      Log(Format("#%05d   ID: %ld   \"%s\" - \"%s\"", index, static_cast<long>(p.m_dwRecordId),
                 p.RecordText(TRANSFER_POS_FIRST_NAME).c_str(), p.RecordText(TRANSFER_POS_LAST_NAME).c_str()));
    }
  }
  Log("");
  return 0;
}

platform::BYTE CAddressBookSync::WriteDeviceContactsFile(const std::string& path) {
  if (m_app.IsCancelRequested()) return 1;
  if (m_pending.empty()) return 0;
  CTransferFileWriter writer(TRANSFER_TYPE_CONTACTS, static_cast<uint32_t>(m_pending.size()), abook::NowAsDate());
  for (const CContactRecord& record : m_pending) {
    if (m_app.IsCancelRequested()) return 1;
    if (record.m_nSendFlag == TRANSFER_SEND_NONE) continue;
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
  if (m_app.IsCancelRequested()) return 1;
  if (m_pending.empty()) {
    UpdateGroupwareRevisions();
    Log("Nothing to do - Update List empty: ");
    return 0;
  }
  if (m_app.GetUpdatedDeviceContacts(workingDirectory) != 0) {
    Log("Error: Unable to update contacts");
    return 1;
  }
  const std::string path = AddBackslash(workingDirectory) + kAnswerFileName;
  std::vector<uint8_t> bytes;
  if (abook::LoadWholeFile(path, bytes) != abook::LoadStatus::Ok) {
    Log("Error: File not found: " + path);
    return 1;
  }
  CTransferFileReader reader(bytes);
  const TransferStatus status = reader.Open(TRANSFER_TYPE_CONTACT_UPDATE);
  if (status == TransferStatus::BadType) {
    Log("Error: Invalid file type: " + path);
    return 1;
  }
  if (status != TransferStatus::Ok) {
    Log("Error: Invalid file: " + path);
    return 1;
  }
  // The k-th answer answers the k-th record written to the handheld.
  std::vector<CContactRecord*> written;
  for (CContactRecord& record : m_pending) {
    if (record.m_nSendFlag != TRANSFER_SEND_NONE) written.push_back(&record);
  }
  ContactUpdateRecord answer;
  for (size_t k = 0; k < written.size() && !reader.AtEnd(); ++k) {
    if (m_app.IsCancelRequested()) return 1;
    if (!reader.ReadContactUpdate(answer)) break;
    CContactRecord& record = *written[k];
    if (record.m_nSendFlag == TRANSFER_SEND_DELETE || !BookCarriesLinkFields(static_cast<int>(record.m_nBookKind)) ||
        record.m_pEntry == nullptr || answer.m_dwRecordId == 0) {
      continue;
    }
    if (answer.m_strFirstName != record.Text(TRANSFER_POS_FIRST_NAME) ||
        answer.m_strMiddleName != record.Text(TRANSFER_POS_MIDDLE_NAME) ||
        answer.m_strLastName != record.Text(TRANSFER_POS_LAST_NAME) ||
        answer.m_strCompany != record.Text(TRANSFER_POS_COMPANY) ||
        answer.m_strEmail != record.Text(TRANSFER_POS_EMAIL)) {
      continue;
    }
    CGWAddressBookEntry& entry = *record.m_pEntry;
    record.m_dwRecordId = answer.m_dwRecordId;
    SetLinkField(entry, LINK_FIELD_RECORD_ID, Format("%ld", static_cast<long>(answer.m_dwRecordId)),
                 "Error: Unable to update field");
    if (!entry.HasField(LINK_FIELD_REVISION)) entry.AddToChangeCounter(1);
    entry.ReadRevision();
    SetLinkField(entry, LINK_FIELD_REVISION, Format("%lu", static_cast<unsigned long>(entry.GetRevision() + 2)),
                 "Error: Unable to update field");
    Log(Format("#%05d   ID: %012lu   \tFN: \"%s\"  \tLN: \"%s\"  \tEM:  \"%s\"", static_cast<int>(k),
               static_cast<unsigned long>(answer.m_dwRecordId), answer.m_strFirstName.c_str(),
               answer.m_strLastName.c_str(), answer.m_strEmail.c_str()));
  }
  return 0;
}

void CAddressBookSync::UpdateGroupwareRevisions() {
  Log("Update pdaclient Address Records");
  if (m_gwNodes.IsEmpty()) {
    Log("Nothing to do - List empty");
    return;
  }
  if (m_bLinkFieldsMissing) {
    Log("Warning: PDA Field definitions do not exist in pdaclient");
    return;
  }
  for (const auto& owned : m_gwNodes.Nodes()) {
    CContactNode& node = *owned;
    if (!node.m_pEntry || !BookCarriesLinkFields(node.m_nBookKind)) continue;
    CGWAddressBookEntry& entry = *node.m_pEntry;
    // A pair found by its names (an entry whose link got lost, e.g. when a
    // run stopped before the handheld answered) is linked again, so the next
    // run pairs it by its id.
    if (node.m_pPartner != nullptr && IsLinkedRecordId(node.m_dwRecordId) &&
        entry.GetFieldText(LINK_FIELD_RECORD_ID) != Format("%ld", static_cast<long>(node.m_dwRecordId))) {
      SetLinkField(entry, LINK_FIELD_RECORD_ID, Format("%ld", static_cast<long>(node.m_dwRecordId)),
                   "Error: Unable to update field");
      node.m_dwRevision = 0;
    }
    if (!IsLinkedRecordId(node.m_dwRecordId)) continue;
    if (node.m_dwRevision == static_cast<uint32_t>(std::max(0, entry.GetChangeCounter()))) continue;
    if (!entry.HasField(LINK_FIELD_REVISION)) entry.AddToChangeCounter(1);
    const auto revision = static_cast<unsigned long>(entry.GetChangeCounter() + 1);
    if (SetLinkField(entry, LINK_FIELD_REVISION, Format("%lu", revision), "Error: Unable to update field")) {
      node.m_dwRevision = static_cast<uint32_t>(revision);
    }
  }
  Log("");
}

platform::BYTE CAddressBookSync::UnlinkGroupwareRecords() {
  m_app.ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  if (ShowMessageBox(LoadAppString(kTextUnlinkQuestion), MB_YESNO_STYLE | MB_ICONQUESTION_STYLE) != IDYES_RESULT) {
    return 0;
  }
  Log(DashLine());
  Log("Unlink pdaclient Address Book Records");
  Log(DashLine());
  m_deviceNodes.Clear();
  m_gwNodes.Clear();
  m_bLinkFieldsMissing = false;
  platform::BYTE result = 0;
  for (BookMapEntry& mapEntry : m_bookMap) {
    if (mapEntry.m_strAddressBookName.empty()) continue;
    if (m_app.IsCancelRequested()) {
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
    for (long i = 1; i <= count; ++i) {
      if (m_app.IsCancelRequested()) {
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
      if (!SetLinkField(entry, LINK_FIELD_RECORD_ID, "0", "Error: Unable to reset field: PDA Record ID")) result = 1;
      if (!SetLinkField(entry, LINK_FIELD_REVISION, "0", "Error: Unable to reset field: PDA Rev Number")) result = 1;
    }
  }
  m_app.ReportProgress(WM_SYNC_SET_STATE, result == 0 ? SYNC_STATE_DONE : SYNC_STATE_FAILED);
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
  if (m_app.IsCancelRequested()) {
    m_app.ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_FAILED);
    return 1;
  }
  m_app.ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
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
      m_app.ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_DONE);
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
  m_app.ReportProgress(WM_SYNC_SET_STATE, result == 0 ? SYNC_STATE_DONE : SYNC_STATE_FAILED);
  if (result == 0) Session().m_nOneShotsDone |= all ? SYNC_ONE_SHOT_REMOVE_ALL : SYNC_ONE_SHOT_REMOVE_ADDRESSES;
  return result;
}
