// The address-book synchronization, first half: the session's maps, the
// handheld's contacts from ZVGW{1}, the mapped groupware address books, the
// pairing of the two sides with the conflict rule, and the questions to the
// user (conflicts dialog, record list). The second half (writing both sides,
// links, unlink, deletions) is address_book_write.cpp.

#include "syncengine/address_book_sync.h"

#include <algorithm>

#include "address_book_support.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "groupware/gw_account.h"
#include "groupware/gw_address_book.h"
#include "groupware/gw_fields.h"
#include "groupware/gw_session.h"
#include "platform/messagebox.h"
#include "platform/text.h"
#include "syncengine/sync_engine_app.h"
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

bool EqualNoCase(const std::string& a, const std::string& b) { return platform::EqualsNoCase(a, b); }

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

CAddressBookSync::CAddressBookSync(CSyncEngineApp& app) : m_app(app) {}

CAddressBookSync::~CAddressBookSync() { FreeAll(); }

SyncSession& CAddressBookSync::Session() const { return *m_app.GetSession(); }

void CAddressBookSync::Log(const std::string& text, int indent) { m_app.LogStep(text.empty() ? " " : text, indent); }

void CAddressBookSync::FreeAll() {
  // Partners point into the other map: forget them before the nodes go.
  m_deviceNodes.Clear();
  m_gwNodes.Clear();
  m_bookMap.clear();
  m_addressMap.clear();
  m_fieldMap.SetTargets({});
  m_pending.clear();
}

platform::BYTE CAddressBookSync::SetAddressBookMap(const SessionList<AddressBookPair>& map) {
  // A run starts from nothing of an earlier one.
  m_deviceNodes.Clear();
  m_gwNodes.Clear();
  m_pending.clear();
  m_bookMap.clear();
  if (m_app.IsCancelRequested()) return 1;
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
  if (m_app.IsCancelRequested()) return 1;
  for (const auto& entry : map) {
    if (entry) m_addressMap.push_back(*entry);
  }
  return 0;
}

platform::BYTE CAddressBookSync::SetFieldMap(const SessionList<FieldMapEntry>& map) {
  std::vector<const FieldMapEntry*> entries;
  for (const auto& entry : map) entries.push_back(entry.get());
  m_fieldMap.Set(entries);
  m_fieldMap.SetDisplayFormat(m_app.GetSession() ? Session().m_nAddressDisplayFormatAB : 0);
  m_fieldMap.m_names.m_strName = TextOr(157, "Display Name");
  m_fieldMap.m_names.m_strFirstName = TextOr(159, "First Name");
  m_fieldMap.m_names.m_strLastName = TextOr(161, "Last Name");
  m_fieldMap.m_names.m_strCompany = TextOr(163, "Company");
  m_fieldMap.m_names.m_strPhone = TextOr(168, "Office Phone Number");
  return m_app.IsCancelRequested() ? 1 : 0;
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
      if (EqualNoCase(entry.m_strCategory, m_strNoCategory) || entry.m_strCategory.empty()) {
        category.clear();
        book = entry.m_strAddressBookName;
        return !book.empty();
      }
    }
    return false;
  }
  for (const std::string& name : SplitCategories(categories)) {
    for (const BookMapEntry& entry : m_bookMap) {
      if (!entry.m_strAddressBookName.empty() && EqualNoCase(entry.m_strCategory, name)) {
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
  // The handheld compares with this literal text, whatever the language.
  m_strNoCategory = NO_CATEGORY_NAME;
  std::vector<uint8_t> bytes;
  if (abook::LoadWholeFile(path, bytes) != abook::LoadStatus::Ok) return 1;
  CTransferFileReader reader(bytes);
  if (reader.Open(TRANSFER_TYPE_CONTACTS) != TransferStatus::Ok) return 1;
  const uint32_t count = reader.Header().m_dwCount;
  if (count == 0) return 0;
  // A damaged file is not read at all: half a list would make the rest look
  // deleted or new.
  if (reader.CheckRecords() != TransferStatus::Ok) {
    Log("Error: Invalid file: " + path);
    return 1;
  }
  const SyncSession& session = Session();
  Log(Format("Total Records on Handheld: %ld", static_cast<long>(count)));
  m_app.ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  m_app.ReportProgress(WM_SYNC_SHOW_PROGRESS, static_cast<platform::LPARAM>(count));
  long index = 0;
  ContactTransferRecord transfer;
  while (!reader.AtEnd()) {
    m_app.DispatchMessages();
    if (m_app.IsCancelRequested()) {
      m_app.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
      Log("");
      Log("*** Read PDA Address Book Records Aborted ***");
      return 1;
    }
    if (!reader.ReadContact(transfer)) break;
    auto node = std::make_unique<CContactNode>(NODE_SIDE_DEVICE);
    node->m_pRecord = std::make_unique<CContactRecord>();
    node->m_pRecord->FromTransfer(transfer);
    node->m_pRecord->m_nSendFlag = TRANSFER_SEND_NONE;
    std::string category, book;
    if (FindMappedCategory(transfer.m_strCategories, category, book)) {
      node->m_nFlags = session.m_nSyncTypeAB == 1 ? 0 : NODE_FLAG_CHANGED;
      node->m_dwRecordId = transfer.m_dwRecordId;
      node->m_strCategory = category;
      node->m_strBookName = book;
      node->m_pRecord->m_strAddressBook = book;
      Log(Format("#%05d   ID: %012lu  \tCAT: \"%s\"  \tFN: \"%s\"  \tLN: \"%s\"  \tEM:  \"%s\"", static_cast<int>(index),
                 static_cast<unsigned long>(transfer.m_dwRecordId), category.c_str(),
                 transfer.Text(TRANSFER_POS_FIRST_NAME).c_str(), transfer.Text(TRANSFER_POS_LAST_NAME).c_str(),
                 transfer.Text(TRANSFER_POS_EMAIL).c_str()));
      AddRecordToMap(node);
    }
    ++index;
    m_app.ReportProgress(WM_SYNC_PROGRESS_STEP, 0);
  }
  m_app.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
  Log("");
  return 0;
}

platform::BYTE CAddressBookSync::OpenBook(BookMapEntry& entry) {
  if (entry.m_pAddressBook && entry.m_pAddressBook->HasInterface()) return 0;
  CGWSession* session = m_app.m_pGWSession.get();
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
  if (!m_bLinkFieldsMissing) m_app.SetCustomFieldsDefined(platform::TRUE);
  for (const char* name : {LINK_FIELD_RECORD_ID, LINK_FIELD_REVISION}) {
    CGWFieldDefinition definition;
    if (definitions->FindByName(&definition, name, 1) && definition.HasInterface()) continue;
    CGWFieldDefinition added;
    if (!definitions->Add(name, 1, &added)) {
      Log(Format("Warning: Unable to add custom field: %s", name));
      m_bLinkFieldsMissing = true;
      m_app.SetCustomFieldsDefined(platform::FALSE);
    }
  }
}

void CAddressBookSync::BaseChangeCount(CGWAddressBookEntry& entry) {
  entry.ReadRevision();
  entry.AddToChangeCounter(entry.GetRevision() - entry.GetChangeCounter());
}

platform::BYTE CAddressBookSync::GetGroupwareRecords() {
  m_app.LogHeader("Get pdaclient Address Book Records", false);
  m_gwNodes.Clear();
  m_bLinkFieldsMissing = false;
  const SyncSession& session = Session();
  if (session.m_nAddressBookMapCount == 0) {
    Log("Nothing to do - No pdaclient Address Books are mapped to PDA Address categories");
    Log("");
    return 0;
  }
  m_app.ShowStepText(TextOr(kTextReadingBooks, "Reading pdaclient address books"));
  auto aborted = [this]() {
    m_app.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
    Log("");
    Log("*** Get pdaclient Address Book Records Aborted ***");
    return static_cast<platform::BYTE>(1);
  };
  for (BookMapEntry& mapEntry : m_bookMap) {
    if (m_app.IsCancelRequested()) return aborted();
    Log("PDA Category: " + mapEntry.m_strCategory);
    if (EqualNoCase(mapEntry.m_strCategory, m_strNoCategory)) mapEntry.m_strCategory.clear();
    Log("GW Address Book: " + mapEntry.m_strAddressBookName);
    if (mapEntry.m_strAddressBookName.empty()) continue;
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
    CGWAddressBookEntries& entries = *book.GetEntryCollection();
    const auto count = static_cast<unsigned long>(std::max(0, entries.GetCount()));
    if (session.m_bLimitItemsAB && count > session.m_nLimitItemNumberAB) {
      const std::string question =
          Format("%s\n\n%s: \"%s\"\n%s: %lu\n%s: %lu", LoadAppString(kTextBookLimit).c_str(),
                 LoadAppString(kTextAddressBook).c_str(), mapEntry.m_strAddressBookName.c_str(),
                 LoadAppString(kTextItemsFound).c_str(), count, LoadAppString(kTextLimit).c_str(),
                 static_cast<unsigned long>(session.m_nLimitItemNumberAB));
      if (ShowMessageBox(question, MB_YESNO_STYLE | MB_ICONQUESTION_STYLE) != IDYES_RESULT) {
        Log("");
        Log(Format("*** Get pdaclient Address Book Data Aborted: Size Limit Exceeded: %lu  ***", count));
        return 1;
      }
    }
    Log(Format("Total Records: %lu", count));
    Log("");
    Log(Format("Address Book: %s", mapEntry.m_strAddressBookName.c_str()));
    m_app.ShowStepText(mapEntry.m_strAddressBookName);
    m_app.ReportProgress(WM_SYNC_SHOW_PROGRESS, static_cast<platform::LPARAM>(count));
    for (unsigned long i = 1; i <= count; ++i) {
      m_app.ReportProgress(WM_SYNC_PROGRESS_STEP, 0);
      if (m_app.IsCancelRequested()) return aborted();
      auto node = std::make_unique<CContactNode>(NODE_SIDE_GROUPWARE);
      node->m_pEntry = std::make_unique<CGWAddressBookEntry>();
      CGWAddressBookEntry& entry = *node->m_pEntry;
      if (!entries.GetEntry(static_cast<int>(i), &entry)) continue;
      entry.ReadObjectType();
      const int type = entry.GetObjectType();
      if (type == 0 || type == 4 || type == 5) continue;
      entry.ReadAddressBookName();
      entry.ReadName();
      entry.ReadEmailAddress();
      node->m_pAddressBook = &book;
      node->m_nBookKind = book.GetKind();
      node->m_strCategory = mapEntry.m_strCategory;
      node->m_strBookName = mapEntry.m_strAddressBookName;
      const std::string storedRevision = entry.GetFieldText(LINK_FIELD_REVISION);
      node->m_dwRevision = static_cast<uint32_t>(std::strtoul(storedRevision.c_str(), nullptr, 10));
      BaseChangeCount(entry);
      const auto modified = static_cast<uint32_t>(std::max(0, entry.GetRevision()));
      if (modified < node->m_dwRevision) node->m_dwRevision = modified;
      const std::string recordId = entry.GetFieldText(LINK_FIELD_RECORD_ID);
      if (!recordId.empty() && recordId != "0") {
        node->m_dwRecordId = static_cast<uint32_t>(std::strtol(recordId.c_str(), nullptr, 10));
        if (node->m_dwRevision < modified) node->m_nFlags = NODE_FLAG_CHANGED;
      } else {
        node->m_dwRecordId = 0;
        node->m_nFlags = NODE_FLAG_CHANGED;
      }
      if (session.m_nSyncTypeAB == 2) {
        node->m_nFlags = 0;
      } else if (session.m_bResyncAllGWAB) {
        node->m_dwRecordId = 0;
        node->m_nFlags = NODE_FLAG_CHANGED;
      }
      if (type == ENTRY_RESOURCE) {
        node->m_identity[2] = GetEntryFieldText(entry, m_fieldMap.m_names.m_strName);
      } else if (type == ENTRY_ORGANISATION) {
        node->m_identity[0] = GetEntryFieldText(entry, m_fieldMap.m_names.m_strName);
      } else {
        node->m_identity[0] = GetEntryFieldText(entry, m_fieldMap.m_names.m_strLastName);
        node->m_identity[1] = GetEntryFieldText(entry, m_fieldMap.m_names.m_strFirstName);
        node->m_identity[2] = GetEntryFieldText(entry, m_fieldMap.m_names.m_strCompany);
      }
      Log(Format("#%05d   ID: %012lu   0x%X   0x%X   %d-%d   \tDN: \"%s\"", static_cast<int>(i),
                 static_cast<unsigned long>(node->m_dwRecordId), node->m_nFlags, node->m_nAction, entry.GetRevision(),
                 static_cast<int>(node->m_dwRevision), entry.GetDisplayName().c_str()));
      AddRecordToMap(node);
    }
    if (count == 0) Log("Nothing to do - List empty: " + mapEntry.m_strAddressBookName);
  }
  m_app.ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
  m_app.SetStepText(" ");
  Log("");
  return 0;
}

// ---- Comparing -------------------------------------------------------------

std::string CAddressBookSync::GetRecordFieldText(const CContactNode& node, size_t i) const { return node.RecordText(i); }

void CAddressBookSync::SetRecordFieldText(CContactNode& node, const std::string& text, size_t i) {
  if (!node.m_pRecord || i < 1 || i > TRANSFER_CONTACT_TEXTS) return;
  node.m_pRecord->Text(i) = text;
  Log(Format("PDA Field Updated: Index: %d   \"%s\"", static_cast<int>(i), text.c_str()));
}

std::string CAddressBookSync::GroupwareFieldText(CContactNode& groupware, size_t i, bool& compared) {
  compared = false;
  if (!groupware.m_pEntry) return std::string();
  return m_fieldMap.GroupwareValue(*groupware.m_pEntry, i, compared);
}

int CAddressBookSync::FieldDiffers(CContactNode& groupware, CContactNode& device, size_t i) {
  bool compared = false;
  std::string gwValue = GroupwareFieldText(groupware, i, compared);
  if (!compared) return 0;
  std::string deviceValue = GetRecordFieldText(device, i);
  // Line breaks at the end of the notes carry nothing: a text that went round
  // unchanged compares equal.
  const bool same = i == CONTACT_POS_NOTES
                        ? EqualNoCase(TrimTrailingLineBreaks(gwValue), TrimTrailingLineBreaks(deviceValue))
                        : EqualNoCase(gwValue, deviceValue);
  if (same) return 0;
  Log(Format("Conflict:   ID: %012lu   Index: %d   GW: \"%s\"     PDA: \"%s\"",
             static_cast<unsigned long>(groupware.m_dwRecordId), static_cast<int>(i), gwValue.c_str(),
             deviceValue.c_str()));
  return 1;
}

int CAddressBookSync::AnyFieldDiffers(CContactNode& groupware, CContactNode& device) {
  for (size_t i = 1; i <= m_fieldMap.Count(); ++i) {
    if (FieldDiffers(groupware, device, i)) return 1;
  }
  return 0;
}

bool CAddressBookSync::SameIdentity(const CContactNode& gw, const CContactNode& device, bool companyFallback) const {
  const std::string first = device.RecordText(TRANSFER_POS_FIRST_NAME);
  const std::string last = device.RecordText(TRANSFER_POS_LAST_NAME);
  const std::string company = device.RecordText(TRANSFER_POS_COMPANY);
  bool named = false;
  if (gw.m_identity[0].empty() && gw.m_identity[1].empty()) {
    const std::string shown = gw.DisplayName();
    named = EqualNoCase(m_fieldMap.FormatDisplayName(first, last), shown) ||
            (companyFallback && EqualNoCase(company, shown));
  } else if (!gw.m_pEntry || gw.m_pEntry->GetObjectType() != ENTRY_RESOURCE) {
    named = EqualNoCase(gw.m_identity[0], last) && EqualNoCase(gw.m_identity[1], first);
  }
  if (!named) return false;
  if (companyFallback) return EqualNoCase(gw.m_identity[2], company) || gw.m_identity[2].empty() || company.empty();
  return EqualNoCase(gw.m_identity[2], company);
}

void CAddressBookSync::CountAddition(int delta) {
  // The counter says how many records wait to be added; it never goes below 0.
  m_nAdditions = std::max(0, m_nAdditions + delta);
}

void CAddressBookSync::ApplyPdaConflictRule(CContactNode& q, CContactNode& p, int32_t& count) {
  const int32_t type = Session().m_nConflictTypeAB;
  q.m_nDecision = static_cast<uint32_t>(type);
  switch (type) {
    case CONFLICT_ADD_ALL:
      q.m_pPartner = nullptr;
      p.m_pPartner = nullptr;
      p.m_dwRecordId = 0;
      break;
    case CONFLICT_IGNORE_ALL:
      q.m_nAction = 0;
      p.m_nAction = 0;
      break;
    case CONFLICT_PDA_WINS:
      p.m_nAction = 0;
      break;
    case CONFLICT_GW_WINS:
      q.m_nAction = 0;
      p.m_nAction = NODE_FLAG_CHANGED;
      if (p.m_pPartner == nullptr) p.m_pPartner = &q;
      p.m_nDecision = CONFLICT_GW_WINS;
      ++count;
      break;
    default:
      break;
  }
}

platform::BYTE CAddressBookSync::ComparePdaRecords(int32_t& count) {
  Log(DashLine());
  Log("Compare PDA Records");
  Log(DashLine());
  if (m_deviceNodes.IsEmpty()) {
    Log("Nothing to do - List empty");
    Log("");
    return 0;
  }
  const SyncSession& session = Session();
  for (const auto& owned : m_deviceNodes.Nodes()) {
    CContactNode& q = *owned;
    m_app.DispatchMessages();
    if (m_app.IsCancelRequested()) {
      Log("");
      Log("*** Compare PDA Address Book Records Aborted ***");
      return 1;
    }
    if ((q.m_nFlags & NODE_FLAG_CHANGED) && !(q.m_nFlags & (NODE_FLAG_DELETED | NODE_FLAG_HELD))) CountAddition(1);
    q.m_nAction = q.m_nFlags;
    CContactNode* p = m_gwNodes.Find(q.m_dwRecordId);
    if (p == nullptr) {
      for (const auto& candidate : m_gwNodes.Nodes()) {
        CContactNode& g = *candidate;
        if (g.m_nMatched) continue;
        if (g.m_dwRecordId == q.m_dwRecordId ||
            (EqualNoCase(g.m_strCategory, q.m_strCategory) && EqualNoCase(g.m_strBookName, q.m_strBookName) &&
             SameIdentity(g, q, true))) {
          p = &g;
          break;
        }
        if (session.m_nAddressListTypeAB == 1) {
          q.m_nMatched = 0;
          q.m_pPartner = nullptr;
          q.m_nFlags = 0;
          q.m_nAction = 0;
          CountAddition(-1);
        }
      }
    }
    if (p != nullptr) {
      p->m_nMatched = 1;
      if (p->m_nFlags != 0 || q.m_nFlags != 0) {
        q.m_pPartner = p;
        if (q.m_nFlags & NODE_FLAG_DELETED) m_bDeletions = true;
        const bool qChanged = (q.m_nFlags & NODE_FLAG_CHANGED) != 0;
        const bool pChanged = (p->m_nFlags & NODE_FLAG_CHANGED) != 0;
        if (!qChanged) {
          q.m_nRefresh = 1;
          if (!pChanged) ApplyPdaConflictRule(q, *p, count);
        } else if (!AnyFieldDiffers(*p, q)) {
          q.m_nAction = 0;
          p->m_nAction = 0;
        } else if (session.m_bConflictIgnoreSystemAB && !BookCarriesLinkFields(p->m_nBookKind)) {
          q.m_nAction = 0;
          p->m_nAction = 0;
        } else {
          p->m_nAction = NODE_FLAG_CHANGED;
          q.m_nRefresh = 1;
          ApplyPdaConflictRule(q, *p, count);
        }
      }
    }
    if (q.m_nAction != 0) ++count;
  }
  Log("");
  return 0;
}

platform::BYTE CAddressBookSync::CompareGroupwareRecords(int32_t& count) {
  Log(DashLine());
  Log("Compare pdaclient Address Records");
  Log(DashLine());
  if (m_gwNodes.IsEmpty()) {
    Log("Nothing to do - List empty");
    return 0;
  }
  const SyncSession& session = Session();
  const int32_t type = session.m_nConflictTypeAB;
  for (const auto& owned : m_gwNodes.Nodes()) {
    CContactNode& g = *owned;
    m_app.DispatchMessages();
    if (m_app.IsCancelRequested()) {
      Log("*** Compare pdaclient Address Book Records Aborted ***");
      return 1;
    }
    if ((g.m_nFlags & NODE_FLAG_CHANGED) && !(g.m_nFlags & NODE_FLAG_DELETED)) CountAddition(1);
    if (g.m_pEntry && g.m_dwRevision != static_cast<uint32_t>(std::max(0, g.m_pEntry->GetRevision()))) g.m_nRefresh = 1;
    if (g.m_nFlags == 0) continue;
    g.m_nAction = g.m_nFlags;
    CContactNode* h = nullptr;
    CContactNode* last = nullptr;
    for (const auto& candidate : m_deviceNodes.Nodes()) {
      if (m_app.IsCancelRequested()) {
        Log("*** Compare pdaclient Address Records Aborted ***");
        return 1;
      }
      CContactNode& d = *candidate;
      if (d.m_nMatched) continue;
      last = &d;
      if (EqualNoCase(g.m_strCategory, d.m_strCategory) && EqualNoCase(g.m_strBookName, d.m_strBookName) &&
          SameIdentity(g, d, false)) {
        h = &d;
        break;
      }
    }
    bool bothUnchanged = false;
    if (h != nullptr) {
      if (!IsLinkedRecordId(g.m_dwRecordId)) g.m_nRefresh = 1;
      g.m_dwRecordId = h->m_dwRecordId;
      h->m_nMatched = 1;
      bothUnchanged = g.m_nFlags == 0 && h->m_nFlags == 0;
    }
    if (h != nullptr && !bothUnchanged) {
      g.m_pPartner = h;
      if (g.m_nFlags & NODE_FLAG_DELETED) m_bDeletions = true;
      const bool hChanged = (h->m_nFlags & NODE_FLAG_CHANGED) != 0;
      const bool gChanged = (g.m_nFlags & NODE_FLAG_CHANGED) != 0;
      bool rule = false;
      if (!hChanged) {
        g.m_nRefresh = 1;
        rule = true;
      } else if (!gChanged) {
        g.m_nRefresh = 1;
      } else if (!AnyFieldDiffers(g, *h)) {
        g.m_nAction = 0;
        h->m_nAction = 0;
      } else if (session.m_bConflictIgnoreSystemAB && !BookCarriesLinkFields(g.m_nBookKind)) {
        g.m_nAction = 0;
        h->m_nAction = 0;
      } else {
        g.m_nRefresh = 1;
        rule = true;
      }
      if (rule) {
        g.m_nDecision = static_cast<uint32_t>(type);
        switch (type) {
          case CONFLICT_ADD_ALL:
            g.m_pPartner = nullptr;
            h->m_pPartner = nullptr;
            g.m_dwRecordId = 0;
            break;
          case CONFLICT_IGNORE_ALL:
            g.m_nAction = 0;
            h->m_nAction = 0;
            break;
          case CONFLICT_PDA_WINS:
            g.m_nAction = 0;
            if (h->m_pPartner == nullptr && h->m_nAction != 0) h->m_pPartner = &g;
            h->m_nAction = NODE_FLAG_CHANGED;
            h->m_nDecision = CONFLICT_PDA_WINS;
            ++count;
            break;
          case CONFLICT_GW_WINS:
            h->m_nAction = 0;
            break;
          default:
            break;
        }
      }
      if (g.m_nAction != 0 && h->m_nAction == 0) ++count;
    } else {
      switch (type) {
        case CONFLICT_ADD_ALL:
          g.m_nAction = NODE_FLAG_CHANGED;
          g.m_nDecision = CONFLICT_ADD_ALL;
          break;
        case CONFLICT_PDA_WINS:
          if (g.m_pPartner != nullptr) {
            g.m_nAction = 0;
            g.m_nDecision = CONFLICT_PDA_WINS;
          }
          break;
        case CONFLICT_GW_WINS:
          g.m_nAction = NODE_FLAG_CHANGED;
          g.m_nDecision = CONFLICT_GW_WINS;
          break;
        default:
          break;
      }
      if (g.m_nAction != 0 && last != nullptr && last->m_nAction == 0) ++count;
      // A new entry that nothing on the handheld answers is still one to
      // write, also when every handheld contact is already paired.
      else if (g.m_nAction != 0 && last == nullptr) ++count;
    }
  }
  return 0;
}

bool CAddressBookSync::WaitsForPrompt(const CContactNode& node) const {
  return node.m_nDecision == CONFLICT_PROMPT && node.m_nAction != NODE_ACTION_RESYNC &&
         (((node.m_nAction & NODE_FLAG_CHANGED) && !(node.m_nAction & NODE_FLAG_HELD)) ||
          (node.m_nAction & NODE_FLAG_DELETED));
}

platform::BYTE CAddressBookSync::ResolveConflicts() {
  m_bDeletions = false;
  m_nAdditions = 0;
  for (const auto& node : m_deviceNodes.Nodes()) node->m_nMatched = 0;
  for (const auto& node : m_gwNodes.Nodes()) node->m_nMatched = 0;
  int32_t count = 0;
  if (ComparePdaRecords(count) != 0) return 1;
  Log(Format("Items: %ld", static_cast<long>(count)));
  if (CompareGroupwareRecords(count) != 0) return 1;
  Log(Format("Items: %ld", static_cast<long>(count)));
  Log("");
  if (count == 0) return 0;
  const SyncSession& session = Session();
  if (m_nAdditions > 0 && session.m_bConfirmRecordAddAB && ShowConflictsDialog(CONFLICTS_ADDITIONS) != 0) return 1;
  if (m_bDeletions && session.m_bConfirmRecordDeleteAB && ShowConflictsDialog(CONFLICTS_DELETIONS) != 0) return 1;
  if (session.m_nConflictTypeAB == CONFLICT_PROMPT) return NotifyIfConflict(count);
  return 0;
}

platform::BYTE CAddressBookSync::NotifyIfConflict(int32_t itemCount) {
  Log(DashLine());
  Log("Notify If Conflict");
  Log(DashLine());
  int total = 0;
  for (const auto& owned : m_deviceNodes.Nodes()) {
    const CContactNode& u = *owned;
    if (WaitsForPrompt(u) && (u.m_pPartner == nullptr || u.m_pPartner->m_nAction != 0)) ++total;
  }
  for (const auto& owned : m_gwNodes.Nodes()) {
    CContactNode& g = *owned;
    if (WaitsForPrompt(g) && (g.m_pPartner == nullptr || g.m_pPartner->m_nAction != 0)) total = std::max(total, 1);
    if (g.m_nAction == NODE_ACTION_RESYNC) {
      g.m_nAction = 0;
      g.m_nRefresh = 1;
      CContactNode* partner = g.m_pPartner;
      if (partner != nullptr && !WaitsForPrompt(*partner)) {
        partner->m_nAction = 0;
        partner->m_pPartner = nullptr;
        g.m_pPartner = nullptr;
      }
    }
  }
  Log(Format("Items: %ld", static_cast<long>(itemCount)));
  int number = 0;
  if (total > 0) {
    for (const auto& owned : m_deviceNodes.Nodes()) {
      CContactNode& u = *owned;
      CContactNode* partner = u.m_pPartner;
      if (partner == nullptr || u.m_nDecision != CONFLICT_PROMPT || partner->m_nAction == 0) continue;
      const int result = ShowRecordListDialog(*partner, u, ++number, total);
      partner->m_nDecision = CONFLICT_PDA_WINS;
      if (result == RECORD_LIST_SKIP) {
        if (u.m_nAction != 0) u.m_nRefresh = 1;
        if (partner->m_nAction != 0) partner->m_nRefresh = 1;
        u.m_nAction = 0;
        partner->m_nAction = 0;
      } else if (result == platform::IDCANCEL) {
        u.m_nAction = 0;
        partner->m_nAction = 0;
        Log("");
        return 1;
      }
    }
    for (const auto& owned : m_gwNodes.Nodes()) {
      CContactNode& g = *owned;
      CContactNode* partner = g.m_pPartner;
      if (partner == nullptr || g.m_nDecision != CONFLICT_PROMPT) continue;
      if (g.m_nAction == NODE_ACTION_RESYNC) {
        g.m_nAction = 0;
        g.m_nRefresh = 1;
        continue;
      }
      if (partner->m_nAction == 0) continue;
      const int result = ShowRecordListDialog(g, *partner, ++number, std::max(total, number));
      if (result == RECORD_LIST_SKIP) {
        if (g.m_nAction != 0) g.m_nRefresh = 1;
        if (partner->m_nAction != 0) partner->m_nRefresh = 1;
        g.m_nAction = 0;
      } else if (result == platform::IDCANCEL) {
        g.m_nAction = 0;
        partner->m_nAction = 0;
        Log("");
        return 1;
      }
    }
  }
  Log("");
  return 0;
}
