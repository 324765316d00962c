// contactbridge's contact exports: every contact out as a transfer file,
// contacts in from a transfer file with an answer file of their ids, the
// categories of every contact, and deletions.

#include <algorithm>
#include <functional>
#include <optional>
#include <span>

#include "contact_bridge_app.h"
#include "pdafoundation/file_functions.h"
#include "platform/datetime.h"
#include "platform/text.h"
#include "remotecall/remote_reply.h"
#include "transferfiles/transfer_file.h"

using platform::CMemFile;
using platform::pim::ContactItem;
using platform::pim::ContactItems;
using platform::pim::ContactProperty;

namespace {

const std::u16string kContactsFile = HandheldPathOf(TransferFile::Contacts);
const std::u16string kCategoriesFile = HandheldPathOf(TransferFile::Categories);
const std::u16string kIncomingFile = HandheldPathOf(TransferFile::ContactsForHandheld);
const std::u16string kUpdateFile = HandheldPathOf(TransferFile::ContactAnswer);
// The name that stands for "contacts without a category" in a deletion list.
constexpr char16_t kNoCategory[] = u"< No Category >";

constexpr uint32_t kOk = CONTACTS_CALL_DONE;
constexpr uint32_t kFailed = CONTACTS_CALL_FAILED;

// Why the store refused the call that failed just now.
uint32_t StoreRefused() { return ContactStoreStatus(platform::GetLastError()); }
// Why the session has no store: its log-on failed.
uint32_t NoStore() { return ContactStoreStatus(theApp.m_dwLogonError); }

#ifdef CONTACTBRIDGE_EARLIER_FILES
// Built for the tests as an earlier build's library wrote its contacts file:
// without the store's generation, and with every text cut to what a
// transfer text carries.
constexpr bool kContactsFileOfThisBuild = false;
#else
constexpr bool kContactsFileOfThisBuild = true;
#endif

// The contact property at each position of a contact record, resolved once
// from the transfer files' table of property names.
const std::array<ContactProperty, TRANSFER_CONTACT_TEXTS>& TransferProperties() {
  static const auto properties = [] {
    std::array<ContactProperty, TRANSFER_CONTACT_TEXTS> resolved{};
    for (size_t i = 0; i < TRANSFER_CONTACT_TEXTS; ++i) {
      if (!platform::pim::ContactPropertyFromName(TRANSFER_CONTACT_FIELDS[i], resolved[i])) std::abort();
    }
    return resolved;
  }();
  return properties;
}

std::string Ansi(const std::u16string& text) { return platform::Utf16ToUtf8(text); }
std::u16string Wide(const std::string& text) { return platform::Utf8ToUtf16(text); }

double Now() { return platform::COleDateTime::GetCurrentTime().m_dt; }

// Saves the writer's bytes as a handheld file through the output buffer.
bool SaveTransferFile(const CTransferFileWriter& writer, const std::u16string& path) {
  CMemFile* buffer = theApp.m_pOutputBuffer.get();
  const std::vector<uint8_t>& bytes = writer.Bytes();
  buffer->SetLength(0);
  if (!buffer->Write(bytes.data(), static_cast<platform::UINT>(bytes.size()))) return false;
  buffer->SeekToBegin();
  return PdaSaveFileFromMemory(buffer, path) == 1;
}

// The file-as text of a contact from its names and company: "Last, First
// Middle", "Last, Middle", "Last", else the first name, else the company;
// empty when there is none of them.
std::u16string FileAsText(const std::u16string& last, const std::u16string& first, const std::u16string& middle,
                          const std::u16string& company) {
  if (!last.empty()) {
    std::u16string text = last;
    if (!first.empty()) text += u", " + first;
    if (!middle.empty()) text += (first.empty() ? u", " : u" ") + middle;
    return text;
  }
  if (!first.empty()) return first;
  return company;
}

// The names of a Categories text ("Work, Home"), without blanks around them.
std::vector<std::u16string> CategoryNames(const std::u16string& text) {
  std::vector<std::u16string> names;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u',', start);
    if (end == std::u16string::npos) end = text.size();
    size_t first = start, last = end;
    while (first < last && text[first] == u' ') ++first;
    while (last > first && text[last - 1] == u' ') --last;
    if (last > first) names.push_back(text.substr(first, last - first));
    start = end + 1;
  }
  return names;
}

// The categories of a contact that is updated: the ones it has, then those
// the record names that it does not have yet. A category the record does not
// name stays.
std::u16string MergeCategories(const std::u16string& kept, const std::u16string& named) {
  std::vector<std::u16string> names = CategoryNames(kept);
  for (const std::u16string& name : CategoryNames(named)) {
    const bool present = std::any_of(names.begin(), names.end(),
                                     [&](const std::u16string& n) { return platform::EqualsNoCase(n, name); });
    if (!present) names.push_back(name);
  }
  std::u16string text;
  for (const std::u16string& name : names) text += (text.empty() ? u"" : u", ") + name;
  return text;
}

// ---- Workers ---------------------------------------------------------------------

// Writes a transfer file of the given type with one walk over every contact:
// the header counts the contacts (and, for the contacts file, names the
// store's generation), and each contact may add a record. An older file of
// that name goes first; a file that cannot be saved is removed.
uint32_t WriteContactWalkFile(const std::u16string& path, uint32_t type, bool contacts,
                              const std::function<void(CTransferFileWriter&, const ContactItem&)>& writeRecord,
                              std::optional<uint64_t> anchor = std::nullopt) {
  if (!theApp.m_pOutputBuffer) return kFailed;
  if (!theApp.m_bLoggedOn) return NoStore();
  PdaDeleteFile(path, 0);
  auto items = theApp.GetContactItems();
  int count = 0;
  if (!items || FAILED(items->GetCount(count))) return StoreRefused();
  // The desktop ties its links to this store by its generation: a file
  // without it would look like a store it never linked. And it takes each
  // text whole, however long the person made it on the handheld.
  const bool ofThisBuild = contacts && kContactsFileOfThisBuild;
  uint64_t generation = 0;
  if (ofThisBuild && FAILED(theApp.m_pOutlookApp->GetStoreGeneration(generation))) return StoreRefused();
  CTransferFileWriter writer(type, static_cast<uint32_t>(count), Now(), generation);
  if (ofThisBuild) {
    writer.CarryWholeTexts();
    // The store's history: its counter of ids, the anchor it held, and the
    // one the desktop hands it now. A store that cannot be written keeps
    // its anchor, and the file says so.
    platform::pim::StoreFacts before;
    if (FAILED(theApp.m_pOutlookApp->GetStoreFacts(before))) return StoreRefused();
    TransferStoreFacts facts{before.m_dwIdCounter, before.m_qwAnchor, before.m_qwAnchor};
    if (anchor && *anchor != 0 && SUCCEEDED(theApp.m_pOutlookApp->SetStoreAnchor(*anchor))) facts.m_qwAnchorNow = *anchor;
    writer.WriteStoreFacts(facts);
  }
  for (int i = 1; i <= count; ++i) {
    if (!theApp.IsCallEnabled()) return kFailed;
    std::unique_ptr<ContactItem> contact;
    if (FAILED(items->Item(i, contact))) return StoreRefused();
    writeRecord(writer, *contact);
  }
  if (SaveTransferFile(writer, path)) return kOk;
  PdaDeleteFile(path, 0);
  return kFailed;
}

uint32_t WriteContactsFile(std::optional<uint64_t> anchor) {
  return WriteContactWalkFile(kContactsFile, TRANSFER_TYPE_CONTACTS, true, [](CTransferFileWriter& writer,
                                                                              const ContactItem& contact) {
    writer.WritePrefix({TRANSFER_KIND_CONTACT, 0, 0, 0});
    writer.WriteU32(contact.Oid());
    const auto& properties = TransferProperties();
    for (size_t i = 0; i < properties.size(); ++i) {
      writer.WriteContactText(contact.Oid(), i + 1, Ansi(contact.Get(properties[i])));
    }
    writer.WriteDate(contact.Birthday());
    writer.WriteString(Ansi(contact.Get(ContactProperty::Categories)));
  }, anchor);
}

// Applies one record; false when no contact could be found, added or saved.
bool ApplyContactRecord(ContactItems& items, const ContactTransferRecord& record, CTransferFileWriter& answer) {
  std::unique_ptr<ContactItem> contact;
  if (record.m_dwRecordId != 0 && FAILED(theApp.m_pOutlookApp->GetItemFromOid(record.m_dwRecordId, contact))) {
    contact.reset();
  }
  const bool existing = contact != nullptr;
  ContactUpdateRecord update{record.m_prefix,
                             0,
                             record.Text(TRANSFER_POS_FIRST_NAME),
                             record.Text(TRANSFER_POS_MIDDLE_NAME),
                             record.Text(TRANSFER_POS_LAST_NAME),
                             record.Text(TRANSFER_POS_COMPANY),
                             record.Text(TRANSFER_POS_EMAIL)};
  if (record.m_prefix.m_nSendFlag == TRANSFER_SEND_DELETE) {
    // A deletion removes the contact and never saves it again; its answer
    // keeps the pairing of answers and records and carries no id.
    if (existing && FAILED(contact->Delete())) return false;
    answer.WriteContactUpdate(update);
    return true;
  }
  if (!existing && FAILED(items.Add(contact))) return false;
  const auto& properties = TransferProperties();
  for (size_t i = 0; i < TRANSFER_CONTACT_TEXTS; ++i) contact->Set(properties[i], Wide(record.m_texts[i]));
  const std::u16string fileAs =
      FileAsText(contact->Get(ContactProperty::LastName), contact->Get(ContactProperty::FirstName),
                 contact->Get(ContactProperty::MiddleName), contact->Get(ContactProperty::CompanyName));
  if (!fileAs.empty()) contact->Set(ContactProperty::FileAs, fileAs);
  if (record.m_dtBirthday != 0) contact->SetBirthday(record.m_dtBirthday);
  const std::u16string categories = Wide(record.m_strCategories);
  contact->Set(ContactProperty::Categories,
               existing ? MergeCategories(contact->Get(ContactProperty::Categories), categories) : categories);
  if (FAILED(contact->Save())) return false;
  update.m_dwRecordId = contact->Oid();
  answer.WriteContactUpdate(update);
  return true;
}

uint32_t ApplyContactsFile() {
  uint32_t status = kFailed;
  CMemFile input(1024);
  if (theApp.m_pOutputBuffer && !theApp.m_bLoggedOn) status = NoStore();
  if (theApp.m_pOutputBuffer && theApp.m_bLoggedOn && PdaLoadFileToMemory(kIncomingFile, &input) == 1) {
    CTransferFileReader reader(std::span<const uint8_t>(input.Data(), input.GetLength()));
    // A count of 0 means no records, whatever follows; otherwise a damaged
    // file changes nothing: every record is checked first.
    if (reader.Open(TRANSFER_TYPE_CONTACTS) == TransferStatus::Ok) {
      if (reader.Header().m_dwCount == 0) {
        status = kOk;
      } else if (auto items = reader.CheckRecords() == TransferStatus::Ok ? theApp.GetContactItems() : nullptr) {
        CTransferFileWriter answer(TRANSFER_TYPE_CONTACT_UPDATE, 0, Now());
        bool applied = true;
        ContactTransferRecord record;
        while (applied && !reader.AtEnd()) {
          PumpExportMessages();
          applied = reader.ReadContact(record);
          // A record the store refuses says why in the status.
          if (applied && !ApplyContactRecord(*items, record, answer)) {
            applied = false;
            status = StoreRefused();
          }
          PumpExportMessages();
        }
        // What was saved before a record failed is answered all the same,
        // so the desktop links those contacts and never sends them again.
        if (SaveTransferFile(answer, kUpdateFile) && applied) status = kOk;
      }
    }
  }
  PdaDeleteFile(kIncomingFile, 0);
  PdaDeleteFile(kContactsFile, 0);
  return status;
}

uint32_t WriteCategoriesFile() {
  return WriteContactWalkFile(kCategoriesFile, TRANSFER_TYPE_CATEGORIES, false, [](CTransferFileWriter& writer,
                                                                            const ContactItem& contact) {
    const std::u16string& categories = contact.Get(ContactProperty::Categories);
    if (!categories.empty()) writer.WriteCategory({{TRANSFER_KIND_CATEGORY, 0, 0, 0}, Ansi(categories)});
  });
}

// Removes the collection's contacts from the last to the first.
bool RemoveAll(ContactItems& items) {
  int count = 0;
  if (FAILED(items.GetCount(count))) return false;
  for (int i = count; i >= 1; --i) {
    if (FAILED(items.Remove(i))) return false;
  }
  return true;
}

uint32_t RemoveAllContacts() {
  if (!theApp.m_pOutlookApp) return kFailed;
  auto items = theApp.GetContactItems();
  return items && RemoveAll(*items) ? kOk : kFailed;
}

// The restriction text that selects the contacts whose Categories text is
// one of the names: each name a quoted text with its quotation marks
// doubled, the tests joined with OR.
std::u16string CategoryRestriction(const std::vector<std::u16string>& names) {
  std::u16string restriction;
  for (const std::u16string& name : names) {
    if (!restriction.empty()) restriction += u" OR ";
    restriction += u"[Categories] = \"";
    for (const char16_t c : name) restriction += c == u'"' ? std::u16string(u"\"\"") : std::u16string(1, c);
    restriction += u"\"";
  }
  return restriction;
}

uint32_t DeleteContactsByCategory(const std::u16string& list) {
  if (!theApp.m_pOutlookApp) return kFailed;
  auto items = theApp.GetContactItems();
  if (!items) return kFailed;
  std::vector<std::u16string> names;
  bool noCategory = false;
  for (std::u16string& name : SplitCategoryList(list)) {
    if (name == kNoCategory) {
      noCategory = true;
    } else {
      names.push_back(std::move(name));
    }
  }
  if (!names.empty()) {
    std::unique_ptr<ContactItems> found;
    if (FAILED(items->Restrict(CategoryRestriction(names), found)) || !RemoveAll(*found)) return kFailed;
  }
  if (noCategory) {
    int count = 0;
    if (FAILED(items->GetCount(count))) return kFailed;
    for (int i = count; i >= 1; --i) {
      std::unique_ptr<ContactItem> contact;
      if (FAILED(items->Item(i, contact))) return kFailed;
      if (contact->Get(ContactProperty::Categories).empty() && FAILED(contact->Delete())) return kFailed;
    }
  }
  return kOk;
}

}  // namespace

REMOTE_EXPORT HRESULT PutContactFile(platform::DWORD inputSize, platform::BYTE* input, platform::DWORD*,
                                     platform::BYTE**, IRAPIStream* stream) {
  // The desktop's anchor for the store, where it hands one.
  std::optional<uint64_t> anchor;
  uint64_t handed = 0;
  if (input != nullptr && ReadContactListInput(std::span<const uint8_t>(input, inputSize), handed)) anchor = handed;
  return RunStatusExport(stream, ExportSession::Contacts, [anchor]() { return WriteContactsFile(anchor); });
}

REMOTE_EXPORT HRESULT GetContactFile(platform::DWORD, platform::BYTE*, platform::DWORD*, platform::BYTE**,
                                     IRAPIStream* stream) {
  return RunStatusExport(stream, ExportSession::Contacts, ApplyContactsFile);
}

REMOTE_EXPORT HRESULT PutContactCategoryFile(platform::DWORD, platform::BYTE*, platform::DWORD*, platform::BYTE**,
                                             IRAPIStream* stream) {
  return RunStatusExport(stream, ExportSession::Contacts, WriteCategoriesFile);
}

REMOTE_EXPORT HRESULT DeleteAllContacts(platform::DWORD, platform::BYTE*, platform::DWORD*, platform::BYTE**,
                                        IRAPIStream* stream) {
  return RunStatusExport(stream, ExportSession::Contacts, RemoveAllContacts);
}

REMOTE_EXPORT HRESULT DeleteContacts(platform::DWORD inputSize, platform::BYTE* input, platform::DWORD*,
                                     platform::BYTE**, IRAPIStream* stream) {
  const std::u16string list = RemoteInputText(inputSize, input);
  return RunStatusExport(stream, ExportSession::Contacts, [&list]() -> uint32_t {
    // Without input there is nothing to delete.
    return list.empty() ? kOk : DeleteContactsByCategory(list);
  });
}

REMOTE_EXPORT HRESULT ResolveDuplicates(platform::DWORD, platform::BYTE*, platform::DWORD*, platform::BYTE**,
                                        IRAPIStream* stream) {
  return RunStatusExport(stream, ExportSession::Contacts, []() -> uint32_t { return kOk; });
}
