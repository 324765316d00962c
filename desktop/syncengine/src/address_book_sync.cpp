// The address-book synchronization, first half: the session's maps, the
// handheld's contacts from ZVGW{1}, the mapped groupware address books, the
// pairing of the two sides with the conflict rule, and the questions to the
// user (conflicts dialog, record list). The second half (writing both sides,
// links, unlink, deletions) is address_book_write.cpp.

#include "syncengine/address_book_sync.h"

#include <algorithm>
#include <optional>

#include "address_book_support.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "groupware/gw_account.h"
#include "groupware/gw_address_book.h"
#include "groupware/gw_contents_table.h"
#include "groupware/gw_fields.h"
#include "groupware/gw_session.h"
#include "platform/text.h"
#include "syncengine/sync_engine_app.h"
#include "transferfiles/transfer_file.h"
#include "syncrunner/sync_messages.h"

using abook::DashLine;
using abook::Format;
using abook::SplitCategories;

namespace {

constexpr platform::UINT kTextBookLimit = 1470;
constexpr platform::UINT kTextAddressBook = 3017;
constexpr platform::UINT kTextItemsFound = 3088;
constexpr platform::UINT kTextLimit = 3089;
constexpr platform::UINT kTextReadingBooks = 1066;

// Texts of the language library with the wording of the US library when the
// library lacks them.
std::string TextOr(platform::UINT id, const char* fallback) {
  std::string text = LoadAppString(id);
  return text.empty() ? std::string(fallback) : text;
}

}  // namespace

// The groupware client's kinds of address books: 1 the system book, 2 a
// user's own book.
constexpr int kPersonalBookKind = 2;

bool BookCarriesLinkFields(int kind) { return kind == kPersonalBookKind; }

bool IsLinkedRecordId(uint32_t id) { return id != 0 && static_cast<int32_t>(id) > 0; }

// ---- CContactNodeMap -------------------------------------------------------

bool CContactNodeMap::Add(uint32_t key, std::unique_ptr<CContactNode> node) {
  if (m_byKey.count(key) != 0) return false;
  m_byKey.emplace(key, node.get());
  m_nodes.push_back(std::move(node));
  return true;
}

CContactNode* CContactNodeMap::Find(uint32_t key) const {
  const auto found = m_byKey.find(key);
  return found == m_byKey.end() ? nullptr : found->second;
}

void CContactNodeMap::Clear() {
  m_byKey.clear();
  m_nodes.clear();
}

BookMapEntry::BookMapEntry() = default;
BookMapEntry::~BookMapEntry() = default;
BookMapEntry::BookMapEntry(BookMapEntry&&) noexcept = default;
BookMapEntry& BookMapEntry::operator=(BookMapEntry&&) noexcept = default;

// ---- CAddressBookSync ------------------------------------------------------

CAddressBookSync::CAddressBookSync(EngineRunContext& run) : m_run(run), m_steps(run.Steps()) {}

CAddressBookSync::~CAddressBookSync() { FreeAll(); }

SyncSession& CAddressBookSync::Session() const { return *m_run.Session(); }

void CAddressBookSync::Log(const std::string& text, int indent) { m_steps.LogStep(text.empty() ? " " : text, indent); }

void CAddressBookSync::FreeAll() {
  // Partners point into the other map: forget them before the nodes go.
  m_deviceNodes.Clear();
  m_gwNodes.Clear();
  m_bookMap.clear();
  m_addressMap.clear();
  m_fieldMap.SetTargets({});
  m_pending.clear();
  m_pendingSettles.clear();
  m_pendingEntries.clear();
  m_allDeviceIds.clear();
  m_otherContacts.clear();
}

platform::BYTE CAddressBookSync::SetAddressBookMap(const SessionList<AddressBookPair>& map) {
  // A run starts from nothing of an earlier one.
  m_bRecordLoaded = false;
  m_qwHandedAnchor = 0;
  m_deviceNodes.Clear();
  m_gwNodes.Clear();
  m_pending.clear();
  m_pendingSettles.clear();
  m_pendingEntries.clear();
  m_bookMap.clear();
  if (m_steps.IsCancelRequested()) return 1;
  for (const auto& pair : map) {
    if (!pair) continue;
    BookMapEntry entry;
    entry.m_strCategory = pair->m_strCategory;
    entry.m_strAddressBookName = pair->m_strAddressBookName;
    m_bookMap.push_back(std::move(entry));
  }
  return 0;
}

platform::BYTE CAddressBookSync::SetMultiSelectList(const SessionList<AddressMapEntry>& map) {
  m_addressMap.clear();
  if (m_steps.IsCancelRequested()) return 1;
  for (const auto& entry : map) {
    if (entry) m_addressMap.push_back(*entry);
  }
  return 0;
}

platform::BYTE CAddressBookSync::SetFieldMap(const SessionList<FieldMapEntry>& map) {
  std::vector<const FieldMapEntry*> entries;
  for (const auto& entry : map) entries.push_back(entry.get());
  m_fieldMap.Set(entries);
  m_fieldMap.SetDisplayFormat(m_run.Session() ? Session().m_nAddressDisplayFormatAB : 0);
  m_fieldMap.m_names.m_strName = TextOr(157, "Display Name");
  m_fieldMap.m_names.m_strFirstName = TextOr(159, "First Name");
  m_fieldMap.m_names.m_strLastName = TextOr(161, "Last Name");
  m_fieldMap.m_names.m_strCompany = TextOr(163, "Organization");
  m_fieldMap.m_names.m_strPhone = TextOr(168, "Office Phone Number");
  return m_steps.IsCancelRequested() ? 1 : 0;
}

void CAddressBookSync::LogAddressBookMap() {
  Log("");
  Log("Address Book Map");
  for (const BookMapEntry& entry : m_bookMap) {
    Log("PDA: " + entry.m_strCategory + " \tGW: " + entry.m_strAddressBookName);
  }
}

void CAddressBookSync::LogFieldMap() {
  Log("");
  Log("Address Book Field Map");
  for (size_t i = 1; i <= m_fieldMap.Count(); ++i) {
    const std::string source = i <= TRANSFER_CONTACT_TEXTS ? TRANSFER_CONTACT_FIELDS[i - 1] : "";
    Log("PDA: " + source + " \tGW: " + m_fieldMap.Target(i));
  }
}

uint32_t CAddressBookSync::NextTemporaryKey() { return static_cast<uint32_t>(--m_nTemporaryKey); }

platform::BYTE CAddressBookSync::AddRecordToMap(std::unique_ptr<CContactNode>& node) {
  CContactNodeMap* map = nullptr;
  if (node->m_nSide == NODE_SIDE_GROUPWARE) map = &m_gwNodes;
  if (node->m_nSide == NODE_SIDE_DEVICE) map = &m_deviceNodes;
  if (map == nullptr) {
    Log("ERROR: Unable to add record to list");
    return 1;
  }
  uint32_t key = node->m_dwRecordId != 0 ? node->m_dwRecordId : NextTemporaryKey();
  if (map->Find(key) != nullptr) {
    Log(Format("Record ID exists in list:  %lu", static_cast<unsigned long>(key)));
    key = NextTemporaryKey();
    // Treated as unlinked from here on.
    node->m_dwRecordId = 0;
    if (node->m_pRecord) node->m_pRecord->m_dwRecordId = 0;
  }
  if (node->m_dwRecordId == 0) node->m_dwRecordId = key;
  return map->Add(key, std::move(node)) ? 0 : 1;
}

bool CAddressBookSync::FindMappedCategory(const std::string& categories, std::string& category,
                                          std::string& book) const {
  if (m_bookMap.empty()) return false;
  if (categories.empty()) {
    for (const BookMapEntry& entry : m_bookMap) {
      if (platform::EqualsNoCase(entry.m_strCategory, m_strNoCategory) || entry.m_strCategory.empty()) {
        category.clear();
        book = entry.m_strAddressBookName;
        return !book.empty();
      }
    }
    return false;
  }
  for (const std::string& name : SplitCategories(categories)) {
    for (const BookMapEntry& entry : m_bookMap) {
      if (!entry.m_strAddressBookName.empty() && platform::EqualsNoCase(entry.m_strCategory, name)) {
        category = entry.m_strCategory;
        book = entry.m_strAddressBookName;
        return true;
      }
    }
  }
  return false;
}

platform::BYTE CAddressBookSync::ReadDeviceContactsFile(const std::string& path) {
  m_deviceNodes.Clear();
  m_allDeviceIds.clear();
  m_otherContacts.clear();
  m_store = ContactStoreKey();
  m_storeVerdict = StoreVerdict();
  m_bStoreRemade = false;
  m_strStoreLine.clear();
  m_dwStoreCounter = 0;
  // The handheld compares with this literal text, whatever the language.
  m_strNoCategory = NO_CATEGORY_NAME;
  m_strDeviceFileError.clear();
  // The file is the handheld's: a refusal names it there.
  const TransferFileFacts& file = TransferFileOf(TransferFile::Contacts);
  const auto refuse = [&](const std::string& why) {
    m_strDeviceFileError = TransferFileFault(file, why);
    Log(InvalidTransferFileLine(file, why));
    m_allDeviceIds.clear();
    return platform::BYTE{1};
  };
  std::vector<uint8_t> bytes;
  if (abook::LoadWholeFile(path, bytes) != abook::LoadStatus::Ok) return 1;
  CTransferFileReader reader(bytes);
  if (const TransferStatus opened = reader.Open(file.m_dwType); opened != TransferStatus::Ok) {
    return refuse(TransferRefusalText(opened, reader));
  }
  // Whose ids these are: the links this run reads and writes are this
  // store's (an empty handheld too gets the book and its own links).
  m_store.m_strDeviceId = m_steps.DeviceId();
  m_store.m_qwGeneration = reader.Header().m_qwStoreGeneration;
  if (m_store.m_strDeviceId.empty()) {
    Log("Error: The handheld's device ID cannot be read: its contacts cannot be linked");
    return 1;
  }
  if (m_store.HasGeneration()) {
    Log("Contacts store: " + m_store.Text());
  } else {
    // An earlier build's contacts library: its store is not named, so no
    // link is tied to one until the handheld has this build's library.
    Log("Contacts store: " + m_store.Text() +
        " (the handheld's contacts library gives no generation: links are written without one)");
  }
  m_bWholeDeviceTexts = reader.CarriesWholeTexts();
  // Only a whole list is read: half a list would make the rest look new to
  // the comparison, and each side would get the other's records once more.
  // A record cut short is damage; so is a list cut between its records,
  // which only the header's count shows (contactbridge counts its contacts,
  // a record each: TRANSFER_FILES).
  if (const TransferStatus whole = reader.CheckWhole(file.m_count); whole != TransferStatus::Ok) {
    return refuse(TransferRefusalText(whole, reader));
  }
  const auto count = static_cast<uint32_t>(reader.RecordsFound());
  // Every contact of the handheld has its own id: a file that names one id
  // twice is damaged, and its records would link one entry to two contacts.
  ContactTransferRecord transfer;
  while (reader.ReadContact(transfer)) {
    if (!m_allDeviceIds.insert(transfer.m_dwRecordId).second) {
      return refuse(Format("the record ID %lu appears twice", static_cast<unsigned long>(transfer.m_dwRecordId)));
    }
  }
  reader.Rewind();
  // Which store this is to the desktop (the one it left, one put back from a
  // copy, one made anew), noted before anything is written.
  std::optional<StoreFacts> facts;
  if (const auto& given = reader.StoreFacts()) {
    facts = StoreFacts{given->m_dwIdCounter, given->m_qwAnchorBefore, given->m_qwAnchorNow};
  }
  m_dwStoreCounter = facts ? facts->m_dwIdCounter : 0;
  for (const uint32_t id : m_allDeviceIds) m_dwStoreCounter = std::max(m_dwStoreCounter, id);
  if (!JudgeDockedStore(facts)) return 1;
  if (count == 0) return 0;
  const SyncSession& session = Session();
  Log(Format("Total Records on Handheld: %ld", static_cast<long>(count)));
  m_steps.ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  m_steps.ReportProgress(WM_SYNC_SHOW_PROGRESS, static_cast<platform::LPARAM>(count));
  long index = 0;
  ProgressSteps progress(m_steps);
  while (!reader.AtEnd()) {
    m_steps.DispatchMessages();
    if (m_steps.IsCancelRequested()) {
      m_steps.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
      Log("");
      Log("*** Read PDA Address Book Records Aborted ***");
      return 1;
    }
    if (!reader.ReadContact(transfer)) break;
    std::string category, book;
    std::string categories = transfer.m_strCategories;
    CleanContactText(0, categories);
    if (FindMappedCategory(categories, category, book)) {
      auto node = std::make_unique<CContactNode>(NODE_SIDE_DEVICE);
      node->m_pRecord = std::make_unique<CContactRecord>();
      node->m_pRecord->FromTransfer(transfer);
      node->m_pRecord->m_nSendFlag = TRANSFER_SEND_NONE;
      // What the handheld's cleaned texts hold goes back to it.
      node->m_bRefresh = CleanDeviceRecord(*node->m_pRecord);
      node->m_change = session.m_nSyncTypeAB == kSyncToDevice ? NodeChange::Unchanged : NodeChange::Changed;
      node->m_dwRecordId = transfer.m_dwRecordId;
      node->m_strCategory = category;
      node->m_strBookName = book;
      node->m_pRecord->m_strAddressBook = book;
      Log(Format("#%05d   ID: %012lu  \tCAT: \"%s\"  \tFN: \"%s\"  \tLN: \"%s\"  \tEM:  \"%s\"", static_cast<int>(index),
                 static_cast<unsigned long>(transfer.m_dwRecordId), category.c_str(),
                 node->RecordText(TRANSFER_POS_FIRST_NAME).c_str(), node->RecordText(TRANSFER_POS_LAST_NAME).c_str(),
                 node->RecordText(TRANSFER_POS_EMAIL).c_str()));
      AddRecordToMap(node);
    } else {
      // Kept for an older link that names it (JoinByGuesses).
      CContactRecord& other = m_otherContacts[transfer.m_dwRecordId];
      other.FromTransfer(transfer);
      for (size_t i = 1; i <= TRANSFER_CONTACT_TEXTS; ++i) CleanContactText(i, other.Text(i));
    }
    ++index;
    progress.Step();
  }
  progress.Flush();
  m_steps.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
  Log("");
  return 0;
}

bool CAddressBookSync::CleanDeviceRecord(CContactRecord& record) {
  bool cleaned = false;
  auto clean = [&](const std::string& label, size_t position, std::string& text) {
    const size_t dropped = CleanContactText(position, text);
    if (dropped == 0) return;
    cleaned = true;
    Log(Format("Warning: Record ID %lu: %lu characters that cannot be typed dropped from \"%s\"",
               static_cast<unsigned long>(record.m_dwRecordId), static_cast<unsigned long>(dropped), label.c_str()));
  };
  for (size_t i = 1; i <= TRANSFER_CONTACT_TEXTS; ++i) clean(TRANSFER_CONTACT_FIELDS[i - 1], i, record.Text(i));
  clean("Categories", 0, record.m_strCategories);
  return cleaned;
}

const CContactRecord* CAddressBookSync::DeviceContact(uint32_t id) const {
  const CContactNode* node = m_deviceNodes.Find(id);
  if (node != nullptr && node->m_pRecord) return node->m_pRecord.get();
  const auto other = m_otherContacts.find(id);
  return other == m_otherContacts.end() ? nullptr : &other->second;
}

platform::BYTE CAddressBookSync::OpenBook(BookMapEntry& entry) {
  if (entry.m_pAddressBook && entry.m_pAddressBook->HasInterface()) return 0;
  CGWSession* session = m_run.Groupware();
  CGWAccount* account = session != nullptr ? session->GetCurrentAccount() : nullptr;
  if (account == nullptr) return 1;
  if (account->GetAddressBookCollection() == nullptr && !account->GetAddressBooks()) return 1;
  auto book = std::make_unique<CGWAddressBook>();
  if (!account->GetAddressBookCollection()->GetItemByName(entry.m_strAddressBookName, book.get())) return 1;
  book->ReadName();
  book->ReadKind();
  entry.m_pAddressBook = std::move(book);
  return 0;
}

void CAddressBookSync::EnsureLinkFields(CGWAddressBook& book) {
  if (!book.GetFieldDefinitions() || book.GetFieldDefinitionCollection() == nullptr) return;
  CGWFieldDefinitions* definitions = book.GetFieldDefinitionCollection();
  if (!m_bLinkFieldsMissing) m_steps.SetCustomFieldsDefined(platform::TRUE);
  for (const char* name : {LINK_FIELD_RECORD_ID, LINK_FIELD_REVISION}) {
    CGWFieldDefinition definition;
    if (definitions->FindByName(&definition, name, 1) && definition.HasInterface()) continue;
    CGWFieldDefinition added;
    if (!definitions->Add(name, 1, &added)) {
      Log(Format("Warning: Unable to add custom field: %s", name));
      m_bLinkFieldsMissing = true;
      m_steps.SetCustomFieldsDefined(platform::FALSE);
    }
  }
}

bool CAddressBookSync::AddEntryColumns(CGWContentsTable& table) const {
  std::vector<std::string> names = {"Object Type",
                                    "Address Book Name",
                                    "Display Name",
                                    "E-Mail Address",
                                    "Revision",
                                    LINK_FIELD_REVISION,
                                    LINK_FIELD_RECORD_ID,
                                    m_fieldMap.m_names.m_strName,
                                    m_fieldMap.m_names.m_strLastName,
                                    m_fieldMap.m_names.m_strFirstName,
                                    m_fieldMap.m_names.m_strCompany,
                                    m_fieldMap.m_names.m_strPhone};
  for (size_t i = 1; i <= m_fieldMap.Count(); ++i) names.push_back(m_fieldMap.Target(i));
  for (const std::string& name : names) {
    if (!name.empty() && table.AddColumn(name) == 0) return false;
  }
  return true;
}

void CAddressBookSync::BaseChangeCount(CGWAddressBookEntry& entry) {
  entry.ReadRevision();
  entry.AddToChangeCounter(entry.GetRevision() - entry.GetChangeCounter());
}

platform::BYTE CAddressBookSync::GetGroupwareRecords() {
  m_steps.LogHeader("Get pdaclient Address Book Records", false);
  m_gwNodes.Clear();
  m_bLinkFieldsMissing = false;
  const SyncSession& session = Session();
  if (session.m_nAddressBookMapCount == 0) {
    Log("Nothing to do - No pdaclient Address Books are mapped to PDA Address categories");
    Log("");
    return 0;
  }
  m_steps.ShowStepText(TextOr(kTextReadingBooks, "Reading pdaclient address books"));
  auto aborted = [this]() {
    m_steps.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
    Log("");
    Log("*** Get pdaclient Address Book Records Aborted ***");
    return static_cast<platform::BYTE>(1);
  };
  // A book that several categories map is read once, under the first of
  // them: read again, each of its entries would be sent twice. Every book is
  // read before any entry is added to the map: the guesses of the docking
  // are decided over all of them together (JoinByGuesses).
  std::vector<std::string> booksRead;
  m_linkedByEntries.clear();
  m_newEntryLinks.clear();
  m_dwMaxAnswered = 0;
  bool anotherStore = false;  // an entry links another store of this handheld
  struct BookRead {
    std::string name;
    unsigned long count = 0;
    std::vector<ReadEntry> entries;
  };
  std::vector<BookRead> read;
  for (BookMapEntry& mapEntry : m_bookMap) {
    if (m_steps.IsCancelRequested()) return aborted();
    Log("PDA Category: " + mapEntry.m_strCategory);
    if (platform::EqualsNoCase(mapEntry.m_strCategory, m_strNoCategory)) mapEntry.m_strCategory.clear();
    Log("GW Address Book: " + mapEntry.m_strAddressBookName);
    if (mapEntry.m_strAddressBookName.empty()) continue;
    if (std::any_of(booksRead.begin(), booksRead.end(), [&](const std::string& name) {
          return platform::EqualsNoCase(name, mapEntry.m_strAddressBookName);
        })) {
      Log("Address book already read: " + mapEntry.m_strAddressBookName);
      continue;
    }
    booksRead.push_back(mapEntry.m_strAddressBookName);
    if (!mapEntry.m_pAddressBook || !mapEntry.m_pAddressBook->HasInterface()) {
      if (OpenBook(mapEntry) != 0) {
        Log("Error: Address Books Item Failed: " + mapEntry.m_strAddressBookName);
        return 1;
      }
      if (mapEntry.m_pAddressBook->GetKind() == 0) {
        Log("Error: Unknown Object Type");
        mapEntry.m_pAddressBook.reset();
        continue;
      }
      if (BookCarriesLinkFields(mapEntry.m_pAddressBook->GetKind())) EnsureLinkFields(*mapEntry.m_pAddressBook);
    }
    CGWAddressBook& book = *mapEntry.m_pAddressBook;
    if (!book.GetEntries() || book.GetEntryCollection() == nullptr) {
      Log("Error: Address Books Item Failed: " + mapEntry.m_strAddressBookName);
      return 1;
    }
    // The book's entries with every field the run compares, pairs or links,
    // in one read; the entries answer those fields from it from here on.
    CGWContentsTable table;
    if (!book.GetEntryCollection()->GetContentsTable(&table) || !AddEntryColumns(table) || !table.Read()) {
      Log("Error: Address Books Item Failed: " + mapEntry.m_strAddressBookName);
      return 1;
    }
    const auto count = static_cast<unsigned long>(std::max(0, table.GetRowCount()));
    if (session.m_bLimitItemsAB && count > session.m_nLimitItemNumberAB) {
      const std::string question =
          Format("%s\n\n%s: \"%s\"\n%s: %lu\n%s: %lu", LoadAppString(kTextBookLimit).c_str(),
                 LoadAppString(kTextAddressBook).c_str(), mapEntry.m_strAddressBookName.c_str(),
                 LoadAppString(kTextItemsFound).c_str(), count, LoadAppString(kTextLimit).c_str(),
                 static_cast<unsigned long>(session.m_nLimitItemNumberAB));
      if (!m_steps.Questions().AskYesNo(EngineQuestion::ContactsSizeLimit, question)) {
        Log("");
        Log(Format("*** Get pdaclient Address Book Data Aborted: Size Limit Exceeded: %lu  ***", count));
        return 1;
      }
    }
    Log(Format("Total Records: %lu", count));
    Log("");
    m_steps.ShowStepText(mapEntry.m_strAddressBookName);
    m_steps.ReportProgress(WM_SYNC_SHOW_PROGRESS, static_cast<platform::LPARAM>(count));
    BookRead& bookRead = read.emplace_back();
    bookRead.name = mapEntry.m_strAddressBookName;
    bookRead.count = count;
    ProgressSteps progress(m_steps);
    for (unsigned long i = 1; i <= count; ++i) {
      progress.Step();
      if (m_steps.IsCancelRequested()) return aborted();
      auto node = std::make_unique<CContactNode>(NODE_SIDE_GROUPWARE);
      node->m_pEntry = std::make_unique<CGWAddressBookEntry>();
      CGWAddressBookEntry& entry = *node->m_pEntry;
      if (!table.GetEntry(static_cast<int>(i), &entry)) continue;
      const int type = entry.GetObjectType();
      if (type == 0 || type == 4 || type == 5) continue;
      node->m_pAddressBook = &book;
      node->m_nBookKind = book.GetKind();
      node->m_strCategory = mapEntry.m_strCategory;
      node->m_strBookName = mapEntry.m_strAddressBookName;
      if (type == ENTRY_RESOURCE) {
        node->m_identity[2] = GetEntryFieldText(entry, m_fieldMap.m_names.m_strName);
      } else if (type == ENTRY_ORGANISATION) {
        node->m_identity[0] = GetEntryFieldText(entry, m_fieldMap.m_names.m_strName);
      } else {
        node->m_identity[0] = GetEntryFieldText(entry, m_fieldMap.m_names.m_strLastName);
        node->m_identity[1] = GetEntryFieldText(entry, m_fieldMap.m_names.m_strFirstName);
        node->m_identity[2] = GetEntryFieldText(entry, m_fieldMap.m_names.m_strCompany);
      }
      ReadEntry& one = bookRead.entries.emplace_back();
      one.row = i;
      if (ReadLinks(entry, *node, one)) anotherStore = true;
      one.node = std::move(node);
    }
    progress.Flush();
    m_steps.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
  }
  std::vector<ReadEntry*> all;
  for (BookRead& book : read) {
    for (ReadEntry& one : book.entries) all.push_back(&one);
  }
  if (anotherStore && m_storeVerdict.m_history == StoreHistory::First) m_bStoreRemade = true;
  JoinByGuesses(all);
  if (m_bStoreRemade) {
    // The handheld docked before with another store: this one was made
    // anew. With a reset of the whole handheld (its mailbox made anew too)
    // or as the desktop advised, the person chose what went with it; alone,
    // what was added there since the last docking is gone.
    switch (WhyStoreRemade(m_qwMailboxBefore, m_steps.DockedMailboxGeneration(), m_bRemovalAdvised)) {
      case StoreRemade::Reset:
        Log(std::string("The handheld was reset since the last docking (its mailbox and its contacts store ") +
            CONTACTS_STORE_FILE + " are new): pdaclient's contacts come back to the handheld");
        break;
      case StoreRemade::AsAdvised:
        Log(std::string("The handheld's contacts store ") + CONTACTS_STORE_FILE +
            " was removed, as the last docking advised for the damaged store, and is made anew: pdaclient's contacts "
            "come back to the handheld");
        break;
      case StoreRemade::Lost:
        m_strStoreLine = std::string("Error: The handheld's contacts store ") + CONTACTS_STORE_FILE +
                         " is missing (made anew since the last docking, as a reset leaves it): pdaclient's contacts "
                         "come back to the handheld, and what was added on the handheld since the last docking is gone";
        Log(m_strStoreLine);
        break;
    }
  }
  m_booksRead = booksRead;
  for (BookRead& book : read) {
    Log(Format("Address Book: %s", book.name.c_str()));
    for (ReadEntry& one : book.entries) AddGroupwareNode(one);
    if (book.count == 0) Log("Nothing to do - List empty: " + book.name);
    Log("");
  }
  m_steps.SetStepText(" ");
  return 0;
}

bool CAddressBookSync::ReadLinks(CGWAddressBookEntry& entry, CContactNode& node, ReadEntry& one) {
  // This store's link and revision; another handheld's, or this
  // handheld's store before a reset, are no link here.
  const ContactLinks links = ContactLinks::Parse(entry.GetFieldText(LINK_FIELD_RECORD_ID));
  const ContactLinks revisions = ContactLinks::Parse(entry.GetFieldText(LINK_FIELD_REVISION));
  one.recordId = links.Of(m_store);
  one.revision = revisions.Of(m_store);
  // What the desk's entries link, a resync or a store gone back aside: a
  // contact linked by none was deleted at the desk.
  if (one.recordId) m_linkedByEntries.insert(*one.recordId);
  const std::optional<uint32_t> withoutGeneration =
      m_store.HasGeneration() ? links.Of(m_store.WithoutGeneration()) : std::nullopt;
  if (one.recordId && withoutGeneration) {
    // Linked in this store's form, and without a generation as well (a
    // docking while the handheld had an earlier library again): the
    // value without one goes when the link is written.
    node.m_olderLink = OlderLink::WithoutGeneration;
  } else if (withoutGeneration) {
    // Written while the handheld's library gave no generation: an older
    // link of this handheld, decided with the whole book in view.
    one.olderId = withoutGeneration;
    one.olderRevision = revisions.Of(m_store.WithoutGeneration());
    one.olderForm = OlderLink::WithoutGeneration;
  } else if (links.Bare()) {
    // An older build's link: decided with the whole book in view.
    one.olderId = links.Bare();
    one.olderRevision = revisions.Bare();
    one.olderForm = OlderLink::Bare;
  }
  if (one.recordId && m_storeVerdict.m_history == StoreHistory::WentBack &&
      *one.recordId > m_storeVerdict.m_dwCounter && !one.olderId) {
    // A store put back from a copy gave this id out again: the link
    // proves nothing, and is one fact of the guess.
    one.olderId = one.recordId;
    one.olderRevision = one.revision;
    one.olderOfStoreGoneBack = true;
    one.recordId.reset();
    one.revision.reset();
  }
  // With "Resync All GW AB" no entry is linked: each is joined anew.
  if (Session().m_bResyncAllGWAB) {
    one.recordId.reset();
    one.revision.reset();
  }
  return links.NamesAnotherStoreOf(m_store);
}

void CAddressBookSync::AddGroupwareNode(ReadEntry& read) {
  const SyncSession& session = Session();
  std::unique_ptr<CContactNode>& node = read.node;
  CGWAddressBookEntry& entry = *node->m_pEntry;
  node->m_dwRevision = read.revision.value_or(0);
  // The change count starts from the revision the row read.
  entry.AddToChangeCounter(entry.GetRevision() - entry.GetChangeCounter());
  const auto modified = static_cast<uint32_t>(std::max(0, entry.GetRevision()));
  node->m_dwBaseCount = modified;
  if (modified < node->m_dwRevision) node->m_dwRevision = modified;
  if (read.recordId && IsLinkedRecordId(*read.recordId)) {
    node->m_dwRecordId = *read.recordId;
    // Joined by a guess, not by a link of its own: new to this store.
    if (read.byNames || node->m_dwRevision < modified) node->m_change = NodeChange::Changed;
  } else {
    node->m_dwRecordId = 0;
    node->m_olderLink = OlderLink::None;
    node->m_change = NodeChange::Changed;
  }
  // An older link taken or retired goes once the entry's link is written.
  if (read.retireOlder && node->m_olderLink == OlderLink::None) node->m_olderLink = read.olderForm;
  node->m_bJoinedByGuess = read.guessed;
  node->m_bContactDeleted = read.contactDeleted;
  if (session.m_nSyncTypeAB == kSyncToDesktop) {
    node->m_change = NodeChange::Unchanged;
  } else if (session.m_bResyncAllGWAB) {
    node->m_change = NodeChange::Changed;
  }
  Log(Format("#%05d   ID: %012lu   0x%X   0x%X   %d-%d   \tDN: \"%s\"", static_cast<int>(read.row),
             static_cast<unsigned long>(node->m_dwRecordId), node->IsChanged() ? 0x40u : 0u, 0u, entry.GetRevision(),
             static_cast<int>(node->m_dwRevision), entry.GetDisplayName().c_str()));
  AddRecordToMap(node);
}

