// Addresses, address books, entries, fields and field definitions.

#include <chrono>
#include <optional>

#include "client_objects.h"
#include "platform/gwfilter.h"
#include "platform/text.h"

namespace platform::gw::client {
namespace {

// Holds a name, an e-mail address and an object type fixed when MakeAddress builds it. Both
// setters refuse with E_ACCESSDENIED, so the values never change after creation.
class AddressObject final : public Object<IGWAddress> {
 public:
  AddressObject(std::string name, std::string email, int32_t type)
      : m_name(std::move(name)), m_email(std::move(email)), m_type(type) {}
  HRESULT get_DisplayName(BSTR* name) override { return GiveText(m_name, name); }
  HRESULT put_DisplayName(BSTR) override { return E_ACCESSDENIED; }
  HRESULT get_EmailAddress(BSTR* address) override { return GiveText(m_email, address); }
  HRESULT put_EmailAddress(BSTR) override { return E_ACCESSDENIED; }
  HRESULT get_ObjectType(int32_t* type) override {
    // A null out pointer gets E_POINTER before anything is written.
    if (type == nullptr) return E_POINTER;
    *type = m_type;
    return S_OK;
  }

 protected:
  // Reports IID_GWAddress as the only interface this object answers.
  bool answers(const IID& iid) const override { return iid == IID_GWAddress; }

 private:
  std::string m_name, m_email;
  int32_t m_type;
};

// Owns the references in the vector it is given and releases each non-null one when it is
// destroyed. A null slot still counts toward get_Count.
class AddressListObject final : public Object<IGWAddresses> {
 public:
  explicit AddressListObject(std::vector<IUnknown*> items) : m_items(std::move(items)) {}
  ~AddressListObject() override {
    for (IUnknown* item : m_items) {
      if (item != nullptr) item->Release();
    }
  }
  // Indexes are 1-based: index 1 returns m_items[0]. Index 0, an index above size(), or a null
  // slot gives DISP_E_BADINDEX. A VARIANT that NumberOf cannot read gives E_INVALIDARG.
  HRESULT Item(VARIANT index, IUnknown** address) override {
    if (address == nullptr) return E_POINTER;
    *address = nullptr;
    int64_t i = 0;
    if (!NumberOf(index, i)) return E_INVALIDARG;
    if (i < 1 || i > static_cast<int64_t>(m_items.size()) || m_items[i - 1] == nullptr) return DISP_E_BADINDEX;
    // AddRef before handing the item out, so the caller's Release does not drop the reference the
    // list still holds.
    m_items[i - 1]->AddRef();
    *address = m_items[i - 1];
    return S_OK;
  }
  HRESULT get_Count(int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<int32_t>(m_items.size());
    return S_OK;
  }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWAddresses; }

 private:
  std::vector<IUnknown*> m_items;
};

// ---- fields

// A field as the lookup that found it read it. That read serves the
// object's name and its first value read, so finding a field and reading
// it costs one statement; a later read, a read once this connection has
// written since, and one more than a read batch's age after the lookup go
// to the store.
class FieldObject final : public Object<IGWField> {
 public:
  // Built by name alone, so nothing is held and every read goes to the store. FieldsObject::Add
  // uses this form.
  FieldObject(Ctx ctx, int64_t entry, std::string name) : m_ctx(std::move(ctx)), m_entry(entry), m_name(std::move(name)) {}
  // Keeps the field as the lookup read it, and stamps it with this connection's OwnChanges count
  // and the current time. load uses both stamps to decide whether the copy may still be served.
  FieldObject(Ctx ctx, int64_t entry, EntryField found)
      : m_ctx(std::move(ctx)), m_entry(entry), m_name(found.name), m_found(std::move(found)),
        m_foundAtChanges(m_ctx->po->OwnChanges()),
        m_foundAt(std::chrono::steady_clock::now()) {}
  HRESULT get_Name(BSTR* name) override {
    EntryField f;
    // Reads with last=false, so a held copy survives for the value read that usually follows the
    // name read.
    return load(f, false) ? GiveText(f.name, name) : E_FAIL;
  }
  HRESULT get_Value(VARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    EntryField f;
    // Reads with last=true, which uses up the held copy; any later value read goes to the store.
    if (!load(f, true)) return E_FAIL;
    VariantClear(value);
    // A field with no value comes back as VT_NULL rather than as an empty text.
    if (!f.value) {
      value->vt = VT_NULL;
      return S_OK;
    }
    value->vt = VT_BSTR;
    value->bstrVal = BstrFromUtf8(*f.value);
    return S_OK;
  }
  HRESULT put_Value(VARIANT value) override {
    std::string text;
    // Only a VT_BSTR is accepted; numbers and other variants get DISP_E_TYPEMISMATCH even where
    // TextOf could convert them.
    if (value.vt != VT_BSTR || !TextOf(value, text)) return DISP_E_TYPEMISMATCH;
    // The held copy is dropped before the write, so no later read is served from the value that
    // existed before it.
    m_found.reset();
    return m_ctx->po->SetFieldValue(m_entry, m_name, text) ? S_OK : E_FAIL;
  }
  HRESULT ClearValue() override {
    EntryField f;
    // Reads the field first because a required field must not be cleared; a required field gets
    // E_ACCESSDENIED and nothing is written.
    if (!load(f, true)) return E_FAIL;
    if (f.required) return E_ACCESSDENIED;
    return m_ctx->po->ClearField(m_entry, m_name) ? S_OK : E_FAIL;
  }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWField; }

 private:
  bool load(EntryField& f, bool last) {
    // Serves the held copy only when all three hold: a copy exists, this connection has not
    // written since the lookup, and less than kReadBatchAgeMs has passed. For example, get_Name
    // and then get_Value right after Item are both served from the copy, and the second one uses
    // it up; a third read goes to the store.
    if (m_found && m_ctx->po->OwnChanges() == m_foundAtChanges &&
        std::chrono::steady_clock::now() - m_foundAt < std::chrono::milliseconds(PostOffice::kReadBatchAgeMs)) {
      f = *m_found;
      if (last) m_found.reset();
      return true;
    }
    // Any stale copy is dropped here so it cannot be served later once the clock or the change
    // count happens to match again.
    m_found.reset();
    return m_ctx->po->GetField(m_entry, m_name, f);
  }
  Ctx m_ctx;
  int64_t m_entry;
  std::string m_name;
  // Empty when the object was built by name, after the last read used the copy, or after a write.
  std::optional<EntryField> m_found;
  uint64_t m_foundAtChanges = 0;
  std::chrono::steady_clock::time_point m_foundAt;
};

// Exposes an entry's fields live: every call asks the store, and only a FieldObject made by Item
// starts with a copy.
class FieldsObject final : public Object<IGWFields> {
 public:
  FieldsObject(Ctx ctx, int64_t entry) : m_ctx(std::move(ctx)), m_entry(entry) {}
  HRESULT Item(VARIANT name, VARIANT type, IUnknown** field) override {
    if (field == nullptr) return E_POINTER;
    *field = nullptr;
    std::string text;
    int64_t wanted = 0;
    // Wants a non-empty text name. The type is optional; when it is given, NumberOf must read it,
    // and 0 means any type.
    if (!TextOf(name, text) || text.empty() || (type.vt != VT_EMPTY && !NumberOf(type, wanted))) return E_INVALIDARG;
    EntryField f;
    // A missing field and a field of another type both give E_INVALIDARG. For example, asking for
    // name "Phone" with type 2 when the stored field has type 1 fails.
    if (!m_ctx->po->GetField(m_entry, text, f) || (wanted != 0 && f.type != wanted)) return E_INVALIDARG;
    // Hands the found row to the new FieldObject, so the caller's first name and value reads need
    // no further statement.
    return Give(new FieldObject(m_ctx, m_entry, std::move(f)), field);
  }
  HRESULT Add(BSTR name, int32_t type, VARIANT value, IUnknown** field) override {
    if (field == nullptr) return E_POINTER;
    *field = nullptr;
    EntryField f;
    f.name = Utf8FromBstr(name);
    f.type = type;
    std::string text;
    // The name must be non-empty and the type at least 1.
    if (f.name.empty() || type < 1) return E_INVALIDARG;
    // A BSTR value becomes the field's text; VT_EMPTY or VT_NULL adds the field with no value; any
    // other variant gets DISP_E_TYPEMISMATCH.
    if (value.vt == VT_BSTR) {
      TextOf(value, text);
      f.value = text;
    } else if (value.vt != VT_EMPTY && value.vt != VT_NULL) {
      return DISP_E_TYPEMISMATCH;
    }
    // A store refusal is reported as E_INVALIDARG. The returned object is built by name only, so
    // its first read goes to the store.
    if (!m_ctx->po->AddField(m_entry, f)) return E_INVALIDARG;
    return Give(new FieldObject(m_ctx, m_entry, f.name), field);
  }
  HRESULT get_Count(int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<int32_t>(m_ctx->po->Fields(m_entry).size());
    return S_OK;
  }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWFields; }

 private:
  Ctx m_ctx;
  int64_t m_entry;
};

// Holds a copy of one definition taken when it was made; it never reads the store again.
class FieldDefinitionObject final : public Object<IGWFieldDefinition> {
 public:
  explicit FieldDefinitionObject(FieldDefinition def) : m_def(std::move(def)) {}
  HRESULT get_Name(BSTR* name) override { return GiveText(m_def.name, name); }
  HRESULT get_Type(int32_t* type) override {
    if (type == nullptr) return E_POINTER;
    *type = m_def.type;
    return S_OK;
  }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWFieldDefinition; }

 private:
  FieldDefinition m_def;
};

// A book's field definitions, read again from the store on every call.
class FieldDefinitionsObject final : public Object<IGWFieldDefinitions> {
 public:
  FieldDefinitionsObject(Ctx ctx, int64_t book) : m_ctx(std::move(ctx)), m_book(book) {}
  HRESULT Add(BSTR name, int32_t type, IUnknown** definition) override {
    if (definition == nullptr) return E_POINTER;
    *definition = nullptr;
    const std::string text = Utf8FromBstr(name);
    // Before anything is stored, an empty name or a type below 1 is refused, and so is any name
    // that matches an existing definition case-insensitively. For example, adding "PHONE" when
    // "Phone" exists gives E_INVALIDARG.
    if (text.empty() || type < 1) return E_INVALIDARG;
    for (const FieldDefinition& d : m_ctx->po->FieldDefinitions(m_book)) {
      if (EqualsNoCase(d.name, text)) return E_INVALIDARG;  // declared already
    }
    const int64_t id = m_ctx->po->AddFieldDefinition(m_book, text, type);
    // An id of 0 from the store means the insert failed.
    if (id == 0) return E_FAIL;
    // Built from the values just passed in rather than read back from the store.
    return Give(new FieldDefinitionObject(FieldDefinition{id, text, type}), definition);
  }
  HRESULT Item(VARIANT nameOrIndex, VARIANT type, IUnknown** definition) override {
    if (definition == nullptr) return E_POINTER;
    *definition = nullptr;
    int64_t wanted = 0;
    // The type filter is optional; 0 matches any type.
    if (type.vt != VT_EMPTY && !NumberOf(type, wanted)) return E_INVALIDARG;
    const std::vector<FieldDefinition> defs = m_ctx->po->FieldDefinitions(m_book);
    int64_t index = 0;
    std::string name;
    // A value NumberOf accepts is always an index. Only otherwise is it taken as a name, and then
    // it must be a non-empty BSTR.
    if (NumberOf(nameOrIndex, index)) {
      if (index < 1 || index > static_cast<int64_t>(defs.size())) return DISP_E_BADINDEX;
      const FieldDefinition& d = defs[index - 1];
      // An index whose definition has another type gives E_INVALIDARG, not DISP_E_BADINDEX.
      if (wanted != 0 && d.type != wanted) return E_INVALIDARG;
      return Give(new FieldDefinitionObject(d), definition);
    }
    if (nameOrIndex.vt != VT_BSTR || !TextOf(nameOrIndex, name) || name.empty()) return E_INVALIDARG;
    for (const FieldDefinition& d : defs) {
      // The first definition whose name matches case-insensitively and whose type fits is
      // returned.
      if (EqualsNoCase(d.name, name) && (wanted == 0 || d.type == wanted)) {
        return Give(new FieldDefinitionObject(d), definition);
      }
    }
    return E_INVALIDARG;
  }
  HRESULT get_Count(int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<int32_t>(m_ctx->po->FieldDefinitions(m_book).size());
    return S_OK;
  }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWFieldDefinitions; }

 private:
  Ctx m_ctx;
  int64_t m_book;
};

// ---- entries and books

class EntryObject final : public Object<IGWAddressBookEntry> {
 public:
  // Holds only the entry's row id. Every getter reads the entry through load, so nothing here is
  // cached.
  EntryObject(Ctx ctx, int64_t row) : m_ctx(std::move(ctx)), m_row(row) {}
  HRESULT get_DisplayName(BSTR* name) override {
    Entry e;
    return load(e) ? GiveText(e.displayName, name) : E_FAIL;
  }
  HRESULT put_DisplayName(BSTR name) override {
    // The setters write straight to the store without reading the entry first.
    return m_ctx->po->SetEntryName(m_row, Utf8FromBstr(name)) ? S_OK : E_FAIL;
  }
  HRESULT get_EmailAddress(BSTR* address) override {
    Entry e;
    return load(e) ? GiveText(e.email, address) : E_FAIL;
  }
  HRESULT put_EmailAddress(BSTR address) override {
    return m_ctx->po->SetEntryEmail(m_row, Utf8FromBstr(address)) ? S_OK : E_FAIL;
  }
  HRESULT get_ObjectType(int32_t* type) override {
    Entry e;
    // The pointer is checked before load, so a null pointer costs no read.
    if (type == nullptr) return E_POINTER;
    if (!load(e)) return E_FAIL;
    *type = e.objectType;
    return S_OK;
  }
  HRESULT get_AddressBookName(BSTR* name) override {
    Entry e;
    AddressBook b;
    // Takes two reads: the entry, and then the book its bookId names.
    if (!load(e) || !m_ctx->po->GetBook(e.bookId, b)) return E_FAIL;
    return GiveText(b.name, name);
  }
  HRESULT Delete() override { return m_ctx->po->DeleteEntry(m_row) ? S_OK : E_FAIL; }
  HRESULT get_Fields(IUnknown** fields) override {
    Entry e;
    // The read only confirms that the entry exists; the collection gets the row id and reads
    // fields itself.
    return load(e) ? Give(new FieldsObject(m_ctx, m_row), fields) : E_FAIL;
  }
  HRESULT Refresh() override {
    Entry e;
    // Nothing is held, so Refresh only confirms that the entry can still be read.
    return load(e) ? S_OK : E_FAIL;
  }
  HRESULT get_Revision(int32_t* revision) override {
    Entry e;
    if (revision == nullptr) return E_POINTER;
    if (!load(e)) return E_FAIL;
    *revision = e.revision;
    return S_OK;
  }

 protected:
  bool answers(const IID& iid) const override {
    // Which interfaces answer depends on profile.apiMajor. IID_GWAddress and the base entry
    // interface always answer, Entry2 needs 2 or more, and Entry7 needs 7 or more; for example,
    // apiMajor 5 answers Entry2 but not Entry7.
    const int32_t m = m_ctx->profile.apiMajor;
    if (iid == IID_GWAddress || iid == IID_GWAddressBookEntry) return true;
    if (iid == IID_GWAddressBookEntry2) return m >= 2;
    if (iid == IID_GWAddressBookEntry7) return m >= 7;
    return false;
  }

 private:
  bool load(Entry& e) { return m_ctx->po->GetEntry(m_row, e); }
  Ctx m_ctx;
  int64_t m_row;
};

class EntriesObject final : public Object<IGWAddressBookEntries> {
 public:
  EntriesObject(Ctx ctx, int64_t book) : m_ctx(std::move(ctx)), m_book(book) {}
  // Indexes are 1-based over the cached row list, so a walk reads that list once.
  HRESULT Item(VARIANT index, IUnknown** entry) override {
    if (entry == nullptr) return E_POINTER;
    *entry = nullptr;
    int64_t i = 0;
    if (!NumberOf(index, i)) return E_INVALIDARG;
    const std::vector<int64_t>& rows = entryRows();
    if (i < 1 || i > static_cast<int64_t>(rows.size())) return DISP_E_BADINDEX;
    return Give(new EntryObject(m_ctx, rows[i - 1]), entry);
  }
  HRESULT Add(VARIANT displayName, VARIANT emailAddress, VARIANT addressType, VARIANT objectType,
              IUnknown** entry) override {
    if (entry == nullptr) return E_POINTER;
    *entry = nullptr;
    Entry e;
    e.bookId = m_book;
    int64_t type = OBJECT_PERSON;
    // Display name, e-mail and address type must all convert to text. The object type defaults to
    // OBJECT_PERSON and must be 1 to 3. A name and an e-mail that are both empty are refused.
    if (!TextOf(displayName, e.displayName) || !TextOf(emailAddress, e.email) || !TextOf(addressType, e.addressType) ||
        (objectType.vt != VT_EMPTY && !NumberOf(objectType, type)) || type < 1 || type > 3 ||
        (e.displayName.empty() && e.email.empty())) {
      return E_INVALIDARG;
    }
    // An empty address type is stored as "NGW".
    if (e.addressType.empty()) e.addressType = "NGW";
    e.objectType = static_cast<int32_t>(type);
    // A return of 0 means the insert failed. The new object is built from e.id as it stands after
    // AddEntry.
    if (m_ctx->po->AddEntry(e) == 0) return E_FAIL;
    return Give(new EntryObject(m_ctx, e.id), entry);
  }
  HRESULT Find(BSTR formula, IUnknown** addresses) override {
    if (addresses == nullptr) return E_POINTER;
    *addresses = nullptr;
    std::vector<int64_t> rows;
    const std::string text = Utf8FromBstr(formula);
    EntryFormula compiled;
    std::string error;
    // The formula is compiled here only to reject bad syntax with E_INVALIDARG; the store receives
    // the raw text.
    if (!compiled.Compile(text, error)) return E_INVALIDARG;
    // A search that fails is a failure, never an empty list.
    if (!m_ctx->po->FindEntries(m_book, text, rows)) return E_FAIL;
    std::vector<IUnknown*> items;
    // Each matching row becomes an EntryObject, and the address list takes over those references.
    for (int64_t row : rows) items.push_back(new EntryObject(m_ctx, row));
    return Give(MakeAddressList(std::move(items)), addresses);
  }
  HRESULT get_Count(int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<int32_t>(entryRows().size());
    return S_OK;
  }
  HRESULT get_ContentsTable(IUnknown** table) override { return Give(MakeBookTable(m_ctx, m_book), table); }

 protected:
  bool answers(const IID& iid) const override {
    // IID_GWAddressBookEntries always answers; Entries2 answers only when apiMajor is 4 or more.
    return iid == IID_GWAddressBookEntries || (iid == IID_GWAddressBookEntries2 && m_ctx->profile.apiMajor >= 4);
  }

 private:
  // The book's entries in order, read again only when the store may have
  // changed since: a walk over a book of n entries reads the list once,
  // not once per entry.
  const std::vector<int64_t>& entryRows() {
    const uint64_t stamp = m_ctx->po->ChangeStamp();
    // A stamp of 0 means the store gives no change stamp, so the list is read every time. Because
    // m_stamp starts at 0, the first call always reads. For example, stamp 7 with m_stamp 7 reuses
    // the list, and stamp 8 reads it again.
    if (stamp == 0 || stamp != m_stamp) {
      m_rows = m_ctx->po->BookEntries(m_book);
      m_stamp = stamp;
    }
    return m_rows;
  }
  Ctx m_ctx;
  int64_t m_book;
  std::vector<int64_t> m_rows;
  // The stamp under which m_rows was read; 0 until the first read.
  uint64_t m_stamp = 0;
};

class BookObject final : public Object<IGWAddressBook> {
 public:
  // Holds only the book's row id; each getter reads the book through load.
  BookObject(Ctx ctx, int64_t row) : m_ctx(std::move(ctx)), m_row(row) {}
  HRESULT get_Name(BSTR* name) override {
    AddressBook b;
    return load(b) ? GiveText(b.name, name) : E_FAIL;
  }
  HRESULT get_Kind(int32_t* kind) override {
    AddressBook b;
    if (kind == nullptr) return E_POINTER;
    if (!load(b)) return E_FAIL;
    *kind = b.kind;
    return S_OK;
  }
  HRESULT get_State(int32_t* state) override {
    AddressBook b;
    if (state == nullptr) return E_POINTER;
    if (!load(b)) return E_FAIL;
    *state = 0;  // every book an account sees here may be written
    return S_OK;
  }
  HRESULT get_Entries(IUnknown** entries) override {
    AddressBook b;
    // The read is an existence check; the collection gets the row id, not the loaded book.
    return load(b) ? Give(new EntriesObject(m_ctx, m_row), entries) : E_FAIL;
  }
  HRESULT get_FieldDefinitions(IUnknown** defs) override {
    AddressBook b;
    return load(b) ? Give(new FieldDefinitionsObject(m_ctx, m_row), defs) : E_FAIL;
  }
  HRESULT Refresh() override {
    AddressBook b;
    // Nothing is held, so Refresh only confirms that the book can still be read.
    return load(b) ? S_OK : E_FAIL;
  }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWAddressBook; }

 private:
  bool load(AddressBook& b) { return m_ctx->po->GetBook(m_row, b); }
  Ctx m_ctx;
  int64_t m_row;
};

class BooksObject final : public Object<IGWAddressBooks> {
 public:
  BooksObject(Ctx ctx, int64_t owner) : m_ctx(std::move(ctx)), m_owner(owner) {}
  HRESULT Item(VARIANT indexOrName, IUnknown** book) override {
    if (book == nullptr) return E_POINTER;
    *book = nullptr;
    // The owner's book list is read once per call, then indexed or searched.
    const std::vector<AddressBook> books = m_ctx->po->Books(m_owner);
    int64_t index = 0;
    std::string name;
    if (NumberOf(indexOrName, index)) {
      // Indexes are 1-based; a number outside 1 to size() gives DISP_E_BADINDEX.
      if (index < 1 || index > static_cast<int64_t>(books.size())) return DISP_E_BADINDEX;
      return Give(new BookObject(m_ctx, books[index - 1].id), book);
    }
    if (indexOrName.vt != VT_BSTR || !TextOf(indexOrName, name) || name.empty()) return E_INVALIDARG;
    for (const AddressBook& b : books) {
      // The first book whose name matches case-insensitively wins.
      if (EqualsNoCase(b.name, name)) return Give(new BookObject(m_ctx, b.id), book);
    }
    return E_INVALIDARG;
  }
  HRESULT Add(BSTR name, IUnknown** book) override {
    if (book == nullptr) return E_POINTER;
    *book = nullptr;
    // The name goes to AddBook unchecked. The book is always created as BOOK_PERSONAL, and a
    // returned row of 0 is reported as E_INVALIDARG.
    const int64_t row = m_ctx->po->AddBook(m_owner, Utf8FromBstr(name), BOOK_PERSONAL);
    if (row == 0) return E_INVALIDARG;
    return Give(new BookObject(m_ctx, row), book);
  }
  HRESULT get_Count(int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<int32_t>(m_ctx->po->Books(m_owner).size());
    return S_OK;
  }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWAddressBooks; }

 private:
  Ctx m_ctx;
  int64_t m_owner;
};

}  // namespace

IUnknown* MakeAddress(const std::string& name, const std::string& email, int32_t objectType) {
  return new AddressObject(name, email, objectType);
}
// The list takes over the references in items and releases them when it is destroyed.
IUnknown* MakeAddressList(std::vector<IUnknown*> items) { return new AddressListObject(std::move(items)); }
IUnknown* MakeEntry(const Ctx& ctx, int64_t entryRow) { return new EntryObject(ctx, entryRow); }
IUnknown* MakeAddressBooks(const Ctx& ctx, int64_t ownerId) { return new BooksObject(ctx, ownerId); }

}  // namespace platform::gw::client
