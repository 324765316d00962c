/*
 * Wraps address books and their entries. CGWAddressBooks lists, adds and looks up books by 1-based
 * position or by name. CGWAddressBook reads a book's name, kind and state and builds its entries
 * collection on demand. CGWAddressBookEntries counts, searches and adds entries, and
 * CGWAddressBookEntry reads and writes one entry and its named fields. Each child is produced the
 * same way: the parent gets an IUnknown, passes it to the child's SetInterface with release set,
 * then calls the child's Attach with the parent's session. An entry filled from a contents table
 * caches that row's field values, and its field readers consult them before asking the client.
 */
#include "groupware/gw_address_book.h"

#include <new>

#include "groupware/gw_contents_table.h"
#include "groupware/gw_fields.h"
#include "groupware/gw_session.h"
#include "platform/gwapi.h"
#include "platform/text.h"
#include "wrapper_support.h"

using gwsupport::BstrArg;
using gwsupport::ShowWrapperError;
using gwsupport::VariantArg;
using platform::BOOL;

// ---- CGWAddressBooks ----------------------------------------------------------

CGWAddressBooks::CGWAddressBooks() : m_iid(IID_GWAddressBooks) {}

CGWAddressBooks::~CGWAddressBooks() { Release(); }

int CGWAddressBooks::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  return gwsupport::BindInterface(m_pBooks, m_iid, source, release);
}

int CGWAddressBooks::Attach(CGWSession* session) {
  if (session == nullptr) {
    ShowWrapperError("Error: Invalid application interface");
    return 0;
  }
  if (m_pBooks == nullptr) {
    ShowWrapperError("Error: Invalid AddressBooks Interface");
    return 0;
  }
  m_pSession = session;
  int32_t count = 0;
  if (FAILED(m_pBooks->get_Count(&count))) count = 0;
  m_nCount = count;
  return 1;
}

// Passes result with release set, which hands the caller's reference to the book's SetInterface;
// the book's Attach then reads its name.
int CGWAddressBooks::bind(IUnknown* result, CGWAddressBook* book) {
  if (!book->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  return book->Attach(m_pSession);
}

int CGWAddressBooks::Add(const std::string& name, CGWAddressBook* book) {
  if (m_pBooks == nullptr) {
    ShowWrapperError("Error: Invalid AddressBooks interface");
    return 0;
  }
  IUnknown* result = nullptr;
  {
    BstrArg text(name);
    // A success code with a null result also counts as failure.
    if (FAILED(m_pBooks->Add(text, &result)) || result == nullptr) {
      if (result != nullptr) result->Release();
      return 0;
    }
  }
  // Add has already succeeded here; a null book only drops the returned reference and reports 0.
  if (book == nullptr) {
    result->Release();
    return 0;
  }
  const int bound = bind(result, book);
  // The count is refreshed after binding so that GetItem accepts the new position; if get_Count
  // fails, the old count stays.
  int32_t count = m_nCount;
  if (SUCCEEDED(m_pBooks->get_Count(&count))) m_nCount = count;
  return bound;
}

int CGWAddressBooks::Add(const std::string& name) {
  // The local wrapper is released by its destructor on return, so this overload only reports
  // whether the add and the bind worked.
  CGWAddressBook book;
  return Add(name, &book);
}

int CGWAddressBooks::GetItem(int index, CGWAddressBook* book) {
  if (book == nullptr) {
    ShowWrapperError("Error: Invalid AddressBook object");
    return 0;
  }
  if (m_pBooks == nullptr) {
    ShowWrapperError("Error: Invalid AddressBooks interface");
    return 0;
  }
  // Same 1-based bound as CGWAddresses::GetItem, checked against the count from Attach or from the
  // last Add.
  if (index <= 0 || index > m_nCount || m_nCount <= 0) return 0;
  IUnknown* result = nullptr;
  {
    VariantArg key = VariantArg::Long(index);
    if (FAILED(m_pBooks->Item(key, &result)) || result == nullptr) {
      if (result != nullptr) result->Release();
      return 0;
    }
  }
  return bind(result, book);
}

int CGWAddressBooks::GetItemByName(const std::string& name, CGWAddressBook* book) {
  if (book == nullptr) {
    ShowWrapperError("Error: Invalid AddressBook object");
    return 0;
  }
  if (m_pBooks == nullptr) {
    ShowWrapperError("Error: Invalid AddressBooks interface");
    return 0;
  }
  if (name.empty()) {
    ShowWrapperError("Error: Invalid AddressBook name");
    return 0;
  }
  IUnknown* result = nullptr;
  {
    // The name goes to Item as a text key, where GetItem sends a number.
    VariantArg key = VariantArg::Text(name);
    if (FAILED(m_pBooks->Item(key, &result)) || result == nullptr) {
      if (result != nullptr) result->Release();
      return 0;
    }
  }
  return bind(result, book);
}

void CGWAddressBooks::Release() {
  gwsupport::ReleaseInterface(m_pBooks);
  m_pSession = nullptr;
  m_nCount = 0;
}

// ---- CGWAddressBook -----------------------------------------------------------

CGWAddressBook::CGWAddressBook() : m_iid(IID_GWAddressBook) {}

CGWAddressBook::~CGWAddressBook() { Release(); }

int CGWAddressBook::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  return gwsupport::BindInterface(m_pBook, m_iid, source, release);
}

int CGWAddressBook::Attach(CGWSession* session) {
  if (session == nullptr) {
    ShowWrapperError("Error: Invalid application interface");
    return 0;
  }
  if (m_pBook == nullptr) {
    ShowWrapperError("Error: Invalid AddressBook Interface");
    return 0;
  }
  m_pSession = session;
  // Only the name is read here; kind and state wait for ReadKind and ReadState.
  ReadName();
  return 1;
}

int CGWAddressBook::ReadName() {
  if (m_pBook == nullptr) return 0;
  BSTR text = nullptr;
  m_pBook->get_Name(&text);
  return gwsupport::TakeText(text, m_strName) ? 1 : 0;
}

int CGWAddressBook::ReadKind() {
  if (m_pBook == nullptr) return 0;
  // Seeded with the cached value and copied back only on success, so a failed read keeps the old
  // kind while still returning 1. ReadState works the same way.
  int32_t kind = m_nKind;
  if (SUCCEEDED(m_pBook->get_Kind(&kind))) m_nKind = kind;
  return 1;
}

int CGWAddressBook::ReadState() {
  if (m_pBook == nullptr) return 0;
  int32_t state = m_nState;
  if (SUCCEEDED(m_pBook->get_State(&state))) m_nState = state;
  return 1;
}

int CGWAddressBook::Refresh() {
  if (m_pBook == nullptr) return 0;
  m_pBook->Refresh();
  return 1;
}

int CGWAddressBook::GetEntries() {
  // The collection is built once and cached; later calls return 1 without asking the book again.
  if (m_pEntries != nullptr) return 1;
  if (m_pBook == nullptr) return 0;
  std::unique_ptr<CGWAddressBookEntries> entries(new (std::nothrow) CGWAddressBookEntries());
  if (entries == nullptr) {
    ShowWrapperError("Error: Unable to create new AddressBookEntries");
    return 0;
  }
  IUnknown* result = nullptr;
  if (FAILED(m_pBook->get_Entries(&result)) || result == nullptr) {
    if (result != nullptr) result->Release();
    return 0;
  }
  // With release set, the entries wrapper releases result itself even when it fails, and the
  // unique_ptr deletes the wrapper. An early return therefore leaves m_pEntries null.
  if (!entries->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  if (!entries->Attach(m_pSession)) return 0;
  // Stored only after both steps succeed, so a failed call can simply be repeated.
  m_pEntries = std::move(entries);
  return 1;
}

int CGWAddressBook::GetFieldDefinitions() {
  if (m_pBook == nullptr) return 0;
  // Unlike GetEntries, this fetches the definitions on every call and reuses the wrapper object
  // once it exists.
  IUnknown* result = nullptr;
  if (FAILED(m_pBook->get_FieldDefinitions(&result)) || result == nullptr) {
    if (result != nullptr) result->Release();
    return 0;
  }
  if (m_pFieldDefinitions == nullptr) {
    m_pFieldDefinitions.reset(new (std::nothrow) CGWFieldDefinitions());
    if (m_pFieldDefinitions == nullptr) {
      result->Release();
      ShowWrapperError("Error: Unable to create new FieldDefinitions");
      return 0;
    }
  }
  if (!m_pFieldDefinitions->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  return m_pFieldDefinitions->Attach(m_pSession);
}

void CGWAddressBook::Release() {
  // Child wrappers are dropped before the book interface they came from.
  m_pEntries.reset();
  m_pFieldDefinitions.reset();
  gwsupport::ReleaseInterface(m_pBook);
  m_pSession = nullptr;
  m_strName.clear();
}

// ---- CGWAddressBookEntries ----------------------------------------------------

CGWAddressBookEntries::CGWAddressBookEntries() : m_iid(IID_GWAddressBookEntries) {}

CGWAddressBookEntries::~CGWAddressBookEntries() { Release(); }

int CGWAddressBookEntries::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  int result = 1;
  // The base interface is queried only if not yet held, and QueryTo is told not to consume the
  // source. The source is released once at the end when release is set, whatever the result.
  if (m_pEntries == nullptr && !gwsupport::QueryTo(source, IID_GWAddressBookEntries, m_pEntries, platform::FALSE)) {
    result = 0;
  } else if (m_pEntries2 == nullptr && m_pSession != nullptr && m_pSession->GetApiMajor() >= 4) {
    // Clients of Object API 4 and later give the newer interface too.
    if (gwsupport::QueryTo(source, IID_GWAddressBookEntries2, m_pEntries2, platform::FALSE)) {
      // m_iid records the newest interface held. For API major 3, only the base interface is
      // taken. For 4 and up, a missing newer interface makes the call return 0 while the base one
      // stays held.
      m_iid = IID_GWAddressBookEntries2;
    } else {
      result = 0;
    }
  }
  if (release && source != nullptr) source->Release();
  return result;
}

int CGWAddressBookEntries::readCount() {
  int32_t count = 0;
  // On failure the earlier count is kept and 0 is returned; Attach and AddEntry ignore that
  // result.
  if (m_pEntries == nullptr || FAILED(m_pEntries->get_Count(&count))) return 0;
  m_nCount = count;
  return 1;
}

int CGWAddressBookEntries::Attach(CGWSession* session) {
  if (session == nullptr) {
    ShowWrapperError("Error: Invalid application interface");
    return 0;
  }
  if (m_pEntries == nullptr) {
    ShowWrapperError("Error: Invalid AddressBookEntries Interface");
    return 0;
  }
  m_pSession = session;
  readCount();
  return 1;
}

int CGWAddressBookEntries::Find(const std::string& formula, std::unique_ptr<CGWAddresses>& holder) {
  if (formula.empty()) {
    ShowWrapperError("Error: Invalid formula");
    return 0;
  }
  if (m_pEntries == nullptr) {
    ShowWrapperError("Error: Invalid AddressBookEntries interface");
    return 0;
  }
  // With no entries, the search is skipped and 1 is returned with holder left as it was.
  if (m_nCount == 0) return 1;
  IUnknown* result = nullptr;
  {
    BstrArg text(formula);
    if (FAILED(m_pEntries->Find(text, &result)) || result == nullptr) {
      if (result != nullptr) result->Release();
      return 0;
    }
  }
  if (holder == nullptr) {
    holder.reset(new (std::nothrow) CGWAddresses());
    if (holder == nullptr) {
      result->Release();
      return 0;
    }
  } else {
    // A collection from an earlier search gives way to this one.
    holder->Release();
  }
  if (!holder->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  return holder->Attach(m_pSession);
}

int CGWAddressBookEntries::AddEntry(CGWAddressBookEntry* entry, const std::string& displayName,
                                    const std::string& emailAddress, const std::string& addressType,
                                    int objectType) {
  if (m_pEntries == nullptr) {
    ShowWrapperError("Error: Invalid AddressBookEntries interface");
    return 0;
  }
  IUnknown* result = nullptr;
  {
    VariantArg name = VariantArg::Text(displayName);
    VariantArg email = VariantArg::Text(emailAddress);
    VariantArg type = VariantArg::Text(addressType);
    VariantArg object = VariantArg::Long(objectType);
    if (FAILED(m_pEntries->Add(name, email, type, object, &result)) || result == nullptr) {
      if (result != nullptr) result->Release();
      return 0;
    }
  }
  if (entry == nullptr) {
    result->Release();
    return 0;
  }
  if (!entry->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  // Attach's result is ignored. The counter rises by 2 for a newly added entry, as SetFieldText
  // does when it adds a field.
  entry->Attach(m_pSession);
  entry->AddToChangeCounter(2);
  // The count is reread so that GetEntry accepts the new last position.
  readCount();
  return 1;
}

int CGWAddressBookEntries::GetEntry(int index, CGWAddressBookEntry* entry) {
  if (entry == nullptr) {
    ShowWrapperError("Error: Invalid AddressBookEntry object");
    return 0;
  }
  if (m_pEntries == nullptr) {
    ShowWrapperError("Error: Invalid AddressBookEntry interface");
    return 0;
  }
  if (index <= 0 || index > m_nCount || m_nCount <= 0) return 0;
  IUnknown* result = nullptr;
  {
    VariantArg key = VariantArg::Long(index);
    if (FAILED(m_pEntries->Item(key, &result)) || result == nullptr) {
      if (result != nullptr) result->Release();
      return 0;
    }
  }
  if (!entry->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  return entry->Attach(m_pSession);
}

int CGWAddressBookEntries::GetContentsTable(CGWContentsTable* table) {
  // Returns 0 for a null table; otherwise the table is bound to the base entries interface.
  return table != nullptr ? table->BindTo(m_pSession, m_pEntries) : 0;
}

void CGWAddressBookEntries::Release() {
  // m_pEntries2 is released only when the base release reports references remaining. Either way
  // the pointer is cleared and m_iid goes back to the base interface.
  const ULONG remaining = gwsupport::ReleaseInterface(m_pEntries);
  if (remaining > 0) gwsupport::ReleaseInterface(m_pEntries2);
  m_pEntries2 = nullptr;
  m_iid = IID_GWAddressBookEntries;
  m_pSession = nullptr;
  m_nCount = 0;
}

// ---- CGWAddressBookEntry ------------------------------------------------------

CGWAddressBookEntry::CGWAddressBookEntry() : m_iid(IID_GWAddressBookEntry) {}

CGWAddressBookEntry::~CGWAddressBookEntry() { CGWAddressBookEntry::Release(); }

// The entry interface is returned where CGWAddress code asks for an address interface.
IGWAddress* CGWAddressBookEntry::addressInterface() const { return m_pEntry; }

int CGWAddressBookEntry::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  int result = 1;
  if (m_pEntry == nullptr && !gwsupport::QueryTo(source, IID_GWAddressBookEntry, m_pEntry, platform::FALSE)) {
    result = 0;
  } else if (m_pEntry2 == nullptr) {
    // No session counts as API major 0. Major 0 or 1 takes only the base interface, 5 adds
    // IID_GWAddressBookEntry2, and 7 adds IID_GWAddressBookEntry7. If that query fails, the call
    // returns 0 but keeps the base interface.
    const int major = m_pSession != nullptr ? m_pSession->GetApiMajor() : 0;
    if (major > 1) {
      const IID& newer = major == 7 ? IID_GWAddressBookEntry7 : IID_GWAddressBookEntry2;
      if (gwsupport::QueryTo(source, newer, m_pEntry2, platform::FALSE)) m_iid = newer;
      else result = 0;
    }
  }
  if (release && source != nullptr) source->Release();
  return result;
}

int CGWAddressBookEntry::Attach(CGWSession* session) {
  if (session == nullptr) {
    ShowWrapperError("Error: Invalid application interface");
    return 0;
  }
  if (m_pEntry == nullptr) {
    ShowWrapperError("Error: Invalid AddressBook Interface");
    return 0;
  }
  // Unlike CGWAddress::Attach, nothing is read here; values come from ReadName and the other
  // readers, or from a contents table row.
  m_pSession = session;
  return 1;
}

int CGWAddressBookEntry::ReadName() { return readDisplayName(); }

int CGWAddressBookEntry::ReadAddressBookName() {
  if (m_pEntry == nullptr) return 0;
  BSTR text = nullptr;
  m_pEntry->get_AddressBookName(&text);
  return gwsupport::TakeText(text, m_strAddressBookName) ? 1 : 0;
}

int CGWAddressBookEntry::SetName(const std::string& name) {
  if (m_pEntry == nullptr) return 0;
  BstrArg text(name);
  // The cache and the change counter move only after the client accepts the new name; SetAddress
  // does the same for the e-mail address.
  if (FAILED(m_pEntry->put_DisplayName(text))) return 0;
  m_strDisplayName = name;
  ++m_nChangeCounter;
  return 1;
}

int CGWAddressBookEntry::SetAddress(const std::string& address) {
  if (m_pEntry == nullptr) return 0;
  BstrArg text(address);
  if (FAILED(m_pEntry->put_EmailAddress(text))) return 0;
  m_strEmailAddress = address;
  ++m_nChangeCounter;
  return 1;
}

int CGWAddressBookEntry::ReadObjectType() {
  if (m_pEntry == nullptr) return 0;
  int32_t type = m_nObjectType;
  if (SUCCEEDED(m_pEntry->get_ObjectType(&type))) m_nObjectType = type;
  return 1;
}

int CGWAddressBookEntry::ReadRevision() {
  // Revision is read only through the newer entry interface, so without m_pEntry2 this returns 0.
  if (m_pEntry2 == nullptr) return 0;
  int32_t revision = m_nRevision;
  if (SUCCEEDED(m_pEntry2->get_Revision(&revision))) m_nRevision = revision;
  return 1;
}

int CGWAddressBookEntry::Refresh() {
  if (m_pEntry == nullptr) return 0;
  m_pEntry->Refresh();
  return 1;
}

int CGWAddressBookEntry::Delete() {
  if (m_pEntry == nullptr) return 0;
  return SUCCEEDED(m_pEntry->Delete()) ? 1 : 0;
}

int CGWAddressBookEntry::GetFields() {
  if (m_pEntry == nullptr) return 0;
  IUnknown* result = nullptr;
  if (FAILED(m_pEntry->get_Fields(&result)) || result == nullptr) {
    if (result != nullptr) result->Release();
    return 0;
  }
  // Fields are fetched anew on each call, while the CGWFields wrapper is created once and reused.
  if (m_pFields == nullptr) {
    m_pFields.reset(new (std::nothrow) CGWFields());
    if (m_pFields == nullptr) {
      result->Release();
      ShowWrapperError("Error: Unable to create new Fields");
      return 0;
    }
  }
  if (!m_pFields->SetInterface(m_pSession, result, platform::TRUE)) return 0;
  return m_pFields->Attach(m_pSession);
}

int CGWAddressBookEntry::FindField(std::unique_ptr<CGWField>& holder, const std::string& name) {
  // A return of 1 with a null holder means the field does not exist. A return of 0 means the
  // fields could not be reached or the holder could not be allocated.
  if (m_pFields == nullptr && !GetFields()) return 0;
  holder.reset(new (std::nothrow) CGWField());
  if (holder == nullptr) {
    ShowWrapperError("Error: Unable to create Field object");
    return 0;
  }
  if (!m_pFields->Find(holder.get(), name, 1)) holder.reset();
  return 1;
}

void CGWAddressBookEntry::keepRowField(const std::string& name, bool present, const std::string& text) {
  // An existing row field with the same name, compared without case, is overwritten; otherwise a
  // new one is appended.
  if (RowField* kept = rowField(name)) {
    kept->present = present;
    kept->text = text;
    return;
  }
  m_rowFields.push_back(RowField{name, present, text});
}

void CGWAddressBookEntry::addRowField(const std::string& name, bool present, std::string text) {
  // Appends without a search, so the caller must know the name is not yet listed, as
  // CGWContentsTable::GetEntry does for a fresh wrapper.
  m_rowFields.push_back(RowField{name, present, std::move(text)});
}

CGWAddressBookEntry::RowField* CGWAddressBookEntry::rowField(const std::string& name) {
  for (RowField& field : m_rowFields) {
    // Linear search with case ignored; the first match wins.
    if (platform::EqualsNoCase(field.name, name)) return &field;
  }
  return nullptr;
}

std::string CGWAddressBookEntry::GetFieldText(const std::string& name) {
  // A value cached from a table row answers first, even an empty one. Otherwise the field is
  // fetched, and an absent field and a failed read both give an empty string.
  if (const RowField* kept = rowField(name)) return kept->text;
  std::unique_ptr<CGWField> field;
  if (!FindField(field, name) || field == nullptr || !field->ReadText()) return std::string();
  return field->GetText();
}

int CGWAddressBookEntry::SetFieldText(const std::string& name, const std::string& text) {
  if (m_pFields == nullptr && !GetFields()) return 0;
  std::unique_ptr<CGWField> field;
  if (!FindField(field, name)) return 0;
  if (field != nullptr) {
    if (!field->SetText(text, 1)) return 0;
    ++m_nChangeCounter;
    // A cached row field is updated, keeping its stored spelling of the name, so later reads see
    // the new text; no new row field is added.
    if (RowField* kept = rowField(name)) *kept = RowField{kept->name, true, text};
    return 1;
  }
  field.reset(new (std::nothrow) CGWField());
  if (field == nullptr) {
    ShowWrapperError("Error: Unable to create Field object");
    return 0;
  }
  // Setting empty text on a missing field adds nothing and reports success.
  if (text.empty()) return 1;
  if (!m_pFields->AddText(field.get(), name, 1, text, platform::TRUE)) return 0;
  // Adding a field counts as two changes; setting an existing one counts as one.
  m_nChangeCounter += 2;
  if (RowField* kept = rowField(name)) *kept = RowField{kept->name, true, text};
  return 1;
}

int CGWAddressBookEntry::HasField(const std::string& name) {
  // The cached present flag answers before the client is asked.
  if (const RowField* kept = rowField(name)) return kept->present ? 1 : 0;
  if (m_pFields == nullptr && !GetFields()) return 0;
  std::unique_ptr<CGWField> field;
  if (!FindField(field, name)) return 0;
  return field != nullptr ? 1 : 0;
}

void CGWAddressBookEntry::Release() {
  // Cached row fields and the fields wrapper go first; CGWAddress::Release then clears the session
  // and the name and address text.
  m_rowFields.clear();
  m_pFields.reset();
  const ULONG remaining = gwsupport::ReleaseInterface(m_pEntry);
  if (remaining > 0) gwsupport::ReleaseInterface(m_pEntry2);
  m_pEntry2 = nullptr;
  m_iid = IID_GWAddressBookEntry;
  CGWAddress::Release();
}
