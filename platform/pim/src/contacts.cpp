// The contacts store: the application object, the contacts folder, its item
// collections and the contact items, over "contacts.db".
//
// Schema:
//   contact(oid, birthday, "LastName", "FirstName", ..., "Categories", "FileAs")
//     oid       INTEGER PRIMARY KEY AUTOINCREMENT: never used again once
//               deleted, so an object id names one contact for good
//     birthday  REAL, the automation date; 0 = none
//     one TEXT column per ContactProperty, named as ContactPropertyName
//               gives it, '' when empty (never NULL)
//   store(generation)
//     one row: a random odd (so never 0) 64-bit number the store got when
//     it was made, or when a store of an older build was first opened; a
//     store made anew (a reset) starts its object ids again and has another
//   docking(anchor)
//     one row: the number the desktop left in the store at its last docking
//     (0: none yet). It lives in the file, so a copy of the file put back
//     brings back the anchor it held, by which the desktop knows the store
//     went back
//   sqlite_sequence (SQLite's own): the highest object id ever given out

#include <algorithm>
#include <mutex>

#include "pim_database.h"
#include "platform/error.h"
#include "platform/pim_contacts.h"
#include "platform/text.h"
#include "restriction.h"

namespace platform::pim {
namespace {

// Indexed by ContactProperty's value, so the order here must match the enum's. These names serve
// as both the SQL column names and the restriction property names.
constexpr const char* kPropertyNames[kContactPropertyCount] = {
    "LastName",
    "FirstName",
    "MiddleName",
    "Suffix",
    "Title",
    "CompanyName",
    "BusinessTelephoneNumber",
    "HomeTelephoneNumber",
    "MobileTelephoneNumber",
    "PagerNumber",
    "Email1Address",
    "BusinessAddressStreet",
    "BusinessAddressCity",
    "BusinessAddressState",
    "BusinessAddressPostalCode",
    "BusinessAddressCountry",
    "JobTitle",
    "Business2TelephoneNumber",
    "Home2TelephoneNumber",
    "BusinessFaxNumber",
    "HomeFaxNumber",
    "Body",
    "Department",
    "WebPage",
    "OfficeLocation",
    "Spouse",
    "HomeAddressStreet",
    "HomeAddressCity",
    "HomeAddressState",
    "HomeAddressPostalCode",
    "HomeAddressCountry",
    "OtherAddressStreet",
    "OtherAddressCity",
    "OtherAddressState",
    "OtherAddressPostalCode",
    "OtherAddressCountry",
    "AssistantName",
    "AssistantTelephoneNumber",
    "Email2Address",
    "Email3Address",
    "CarTelephoneNumber",
    "RadioTelephoneNumber",
    "Categories",
    "FileAs",
};
static_assert(std::size(kPropertyNames) == kContactPropertyCount, "one name per property");

// The largest object id: ids travel as 32-bit numbers.
constexpr int64_t kMaxOid = 0xFFFFFFFF;

// Column names go in double quotes, which makes them SQL identifiers rather than string literals.
std::string quoted(const char* column) { return std::string("\"") + column + "\""; }

// Runs each time the store is opened. IF NOT EXISTS and the NOT EXISTS guards make a rerun on an
// existing file leave its tables, its generation and its anchor as they were. Each one-row table
// gets its row only when it is empty.
const std::string& Schema() {
  static const std::string schema = [] {
    std::string sql = "CREATE TABLE IF NOT EXISTS contact(oid INTEGER PRIMARY KEY AUTOINCREMENT,"
                      " birthday REAL NOT NULL DEFAULT 0";
    // Every property column is NOT NULL DEFAULT '', so reading a column always yields text and an
    // unset property reads back as an empty string.
    for (const char* name : kPropertyNames) sql += ", " + quoted(name) + " TEXT NOT NULL DEFAULT ''";
    // random() | 1 sets the lowest bit, so the generation is odd and therefore never 0. Generation
    // relies on this when it treats 0 as invalid data.
    return sql + ");"
                 "CREATE TABLE IF NOT EXISTS store(generation INTEGER NOT NULL);"
                 "INSERT INTO store(generation) SELECT random() | 1 WHERE NOT EXISTS (SELECT 1 FROM store);"
                 "CREATE TABLE IF NOT EXISTS docking(anchor INTEGER NOT NULL);"
                 "INSERT INTO docking(anchor) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM docking);";
  }();
  return schema;
}

// Every column of a contact, in the order Load reads them.
const std::string& SelectColumns() {
  // Birthday comes first, then the properties in enum order. Load reads result column 0 as the
  // birthday and column i+1 as property i. The INSERT in Save binds parameter 1 to the birthday
  // and parameter i+2 to property i.
  static const std::string columns = [] {
    std::string sql = "birthday";
    for (const char* name : kPropertyNames) sql += ", " + quoted(name);
    return sql;
  }();
  return columns;
}

// Sets the thread's last error and passes the HRESULT through, so a failure path can return both
// in one statement.
HRESULT Failed(HRESULT hr, DWORD error) {
  SetLastError(error);
  return hr;
}



}  // namespace

const char* ContactPropertyName(ContactProperty property) {
  const auto index = static_cast<size_t>(property);
  // A value cast from outside the enum yields nullptr rather than indexing past the table.
  return index < kContactPropertyCount ? kPropertyNames[index] : nullptr;
}

bool ContactPropertyFromName(std::string_view name, ContactProperty& property) {
  for (size_t i = 0; i < kContactPropertyCount; ++i) {
    // The first name that matches without case wins. For example, "lastname" gives
    // ContactProperty::LastName.
    if (EqualsNoCase(name, kPropertyNames[i])) {
      property = static_cast<ContactProperty>(i);
      return true;
    }
  }
  return false;
}

// A collection's condition: an SQL condition over the fixed columns (empty:
// every contact) and the texts bound to its '?' in order.
struct ContactItems::Condition {
  std::string sql;
  std::vector<std::string> values;
};

// The open store, shared by every object of a log-on.
class ContactStore : public std::enable_shared_from_this<ContactStore> {
 public:
  explicit ContactStore(std::shared_ptr<PimDatabase> db) : m_db(std::move(db)) {}

  // Null when the database cannot be opened. In that case `error` holds the error
  // PimDatabase::Open reported.
  static std::shared_ptr<ContactStore> Open(DWORD& error) {
    auto db = PimDatabase::Open("contacts.db", Schema().c_str(), error);
    return db ? std::make_shared<ContactStore>(std::move(db)) : nullptr;
  }

  // Items keep a shared_ptr to this store, so the store stays open while any item, collection or
  // folder from it is alive, even after Logoff.
  std::unique_ptr<ContactItem> NewItem() { return std::unique_ptr<ContactItem>(new ContactItem(shared_from_this())); }

  std::unique_ptr<ContactItems> NewItems(std::shared_ptr<const ContactItems::Condition> condition) {
    return std::unique_ptr<ContactItems>(new ContactItems(shared_from_this(), std::move(condition)));
  }

  // The contact with that id, or S_FALSE when there is none.
  HRESULT Load(DWORD oid, std::unique_ptr<ContactItem>& item) {
    auto lock = m_db->Lock();
    // The text is built once per process, because it depends only on the fixed column list.
    static const std::string sql = "SELECT " + SelectColumns() + " FROM contact WHERE oid=?";
    Statement st = m_db->prepare(sql.c_str());
    const int rc = st.bind(1, static_cast<int64_t>(oid)).step();
    // No row means no contact with that id. The caller gets S_FALSE, and `item` is left untouched.
    if (rc == SQLITE_DONE) return S_FALSE;
    if (rc != SQLITE_ROW) return Failed(E_FAIL, m_db->error(rc));
    auto loaded = NewItem();
    loaded->m_oid = oid;
    loaded->m_birthday = st.real(0);
    for (size_t i = 0; i < kContactPropertyCount; ++i) {
      loaded->m_values[i] = Utf8ToUtf16(st.text(static_cast<int>(i) + 1));
    }
    item = std::move(loaded);
    return S_OK;
  }

  HRESULT Save(ContactItem& item) {
    auto lock = m_db->Lock();
    // The INSERT or UPDATE and its checks run inside one transaction. Every early return before
    // commit() skips the commit.
    PimDatabase::Transaction txn(*m_db);
    if (txn.status() != ERROR_SUCCESS) return Failed(E_FAIL, txn.status());
    int rc = SQLITE_DONE;
    // An oid of 0 marks a contact that has never been saved, so every column is inserted, not only
    // the changed ones.
    if (item.m_oid == 0) {
      static const std::string sql = [] {
        std::string text = "INSERT INTO contact(" + SelectColumns() + ") VALUES(?";
        for (size_t i = 0; i < kContactPropertyCount; ++i) text += ", ?";
        return text + ")";
      }();
      Statement st = m_db->prepare(sql.c_str());
      st.bindReal(1, item.m_birthday);
      for (size_t i = 0; i < kContactPropertyCount; ++i) {
        st.bind(static_cast<int>(i) + 2, Utf16ToUtf8(item.m_values[i]));
      }
      rc = st.step();
      if (rc != SQLITE_DONE) return Failed(E_FAIL, m_db->error(rc));
      const int64_t oid = m_db->lastInsertId();
      // Ids must fit in a DWORD. For example, a lastInsertId of 4294967296 exceeds kMaxOid, so the
      // save is refused with ERROR_DISK_FULL and the commit is skipped.
      if (oid <= 0 || oid > kMaxOid) return Failed(E_FAIL, ERROR_DISK_FULL);
      const DWORD error = txn.commit();
      if (error != ERROR_SUCCESS) return Failed(E_FAIL, error);
      // The id is set only after a successful commit. A failed save leaves the item new, so a
      // later Save inserts it again.
      item.m_oid = static_cast<DWORD>(oid);
    } else {
      // Only what was set since the contact was read.
      std::string sql = "UPDATE contact SET oid=oid";
      // The SET list begins with oid=oid, so it stays valid SQL even when nothing changed. Saving
      // an unchanged contact still matches its row, which detects a contact deleted meanwhile.
      if (item.m_birthdayChanged) sql += ", birthday=?";
      for (size_t i = 0; i < kContactPropertyCount; ++i) {
        if (item.m_changed[i]) sql += ", " + quoted(kPropertyNames[i]) + "=?";
      }
      sql += " WHERE oid=?";
      // The text varies with which properties changed. A statement that fails to prepare is
      // reported as ERROR_INVALID_DATA.
      Statement st = m_db->prepareOnce(sql);
      if (!st.valid()) return Failed(E_FAIL, ERROR_INVALID_DATA);
      int parameter = 1;
      if (item.m_birthdayChanged) st.bindReal(parameter++, item.m_birthday);
      for (size_t i = 0; i < kContactPropertyCount; ++i) {
        if (item.m_changed[i]) st.bind(parameter++, Utf16ToUtf8(item.m_values[i]));
      }
      st.bind(parameter, static_cast<int64_t>(item.m_oid));
      rc = st.step();
      if (rc != SQLITE_DONE) return Failed(E_FAIL, m_db->error(rc));
      // When no row matched the oid, the contact was deleted by another object or process since it
      // was read.
      if (m_db->changes() == 0) return Failed(E_FAIL, ERROR_FILE_NOT_FOUND);
      const DWORD error = txn.commit();
      if (error != ERROR_SUCCESS) return Failed(E_FAIL, error);
    }
    // NoteWrite runs only after a successful commit.
    m_db->NoteWrite();
    // Clearing the change flags only on success means a failed Save keeps them, so a retry writes
    // the same properties again.
    item.m_changed.reset();
    item.m_birthdayChanged = false;
    return S_OK;
  }

  // Deletes the contact; S_FALSE when it was gone already.
  HRESULT Delete(DWORD oid) {
    auto lock = m_db->Lock();
    // Runs without a Transaction, unlike Save and SetAnchor.
    Statement st = m_db->prepare("DELETE FROM contact WHERE oid=?");
    const int rc = st.bind(1, static_cast<int64_t>(oid)).step();
    if (rc != SQLITE_DONE) return Failed(E_FAIL, m_db->error(rc));
    // A contact that is already gone is not a failure. S_FALSE passes FAILED() checks, so
    // ContactItem::Delete still marks the item deleted.
    if (m_db->changes() == 0) return S_FALSE;
    m_db->NoteWrite();
    return S_OK;
  }

  // The ids of the contacts that match every condition given, ascending.
  HRESULT List(const ContactItems::Condition& condition, const ContactItems::Condition* extra,
               std::vector<DWORD>& oids) {
    auto lock = m_db->Lock();
    std::string sql = "SELECT oid FROM contact";
    std::vector<const std::string*> values;
    bool where = false;
    // Example: a collection condition "A" with value x and an extra "B" with value y give "SELECT
    // oid FROM contact WHERE A AND B ORDER BY oid", with x bound to parameter 1 and y to parameter
    // 2. An empty condition adds nothing.
    for (const ContactItems::Condition* c : {&condition, extra}) {
      if (c == nullptr || c->sql.empty()) continue;
      sql += where ? " AND " : " WHERE ";
      where = true;
      sql += c->sql;
      for (const std::string& value : c->values) values.push_back(&value);
    }
    sql += " ORDER BY oid";
    Statement st = m_db->prepareOnce(sql);
    // SQLite refuses conditions nested or joined beyond its own limits.
    if (!st.valid()) return Failed(E_INVALIDARG, ERROR_INVALID_PARAMETER);
    for (size_t i = 0; i < values.size(); ++i) st.bind(static_cast<int>(i) + 1, *values[i]);
    std::vector<DWORD> found;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) found.push_back(static_cast<DWORD>(st.int64(0)));
    if (rc != SQLITE_DONE) return Failed(E_FAIL, m_db->error(rc));
    // `oids` is replaced only when the whole listing succeeded. A failed step leaves the caller's
    // previous list intact.
    oids = std::move(found);
    return S_OK;
  }

  uint64_t ChangeStamp() {
    auto lock = m_db->Lock();
    return m_db->ChangeStamp();
  }

  HRESULT Generation(uint64_t& generation) {
    auto lock = m_db->Lock();
    Statement st = m_db->prepare("SELECT generation FROM store");
    const int rc = st.step();
    // The store table is expected to hold exactly one row. A missing row is reported as invalid
    // data rather than as none.
    if (rc == SQLITE_DONE) return Failed(E_FAIL, ERROR_INVALID_DATA);
    if (rc != SQLITE_ROW) return Failed(E_FAIL, m_db->error(rc));
    generation = static_cast<uint64_t>(st.int64(0));
    return generation != 0 ? S_OK : Failed(E_FAIL, ERROR_INVALID_DATA);
  }

  HRESULT Facts(StoreFacts& facts) {
    auto lock = m_db->Lock();
    StoreFacts read;
    Statement counter = m_db->prepare("SELECT seq FROM sqlite_sequence WHERE name='contact'");
    int rc = counter.step();
    // SQLite adds the sqlite_sequence row only after the first insert. No row (SQLITE_DONE)
    // therefore leaves the counter at 0, which matches a store that never gave out an id.
    if (rc == SQLITE_ROW) {
      // The value is clamped so a sequence outside 0..kMaxOid cannot wrap when narrowed to a
      // DWORD.
      read.m_dwIdCounter = static_cast<DWORD>(std::clamp<int64_t>(counter.int64(0), 0, kMaxOid));
    } else if (rc != SQLITE_DONE) {
      return Failed(E_FAIL, m_db->error(rc));
    }
    Statement anchor = m_db->prepare("SELECT anchor FROM docking");
    rc = anchor.step();
    if (rc == SQLITE_DONE) return Failed(E_FAIL, ERROR_INVALID_DATA);
    if (rc != SQLITE_ROW) return Failed(E_FAIL, m_db->error(rc));
    read.m_qwAnchor = static_cast<uint64_t>(anchor.int64(0));
    // `facts` is assigned only once both reads succeeded, so a failure leaves the caller's struct
    // unchanged.
    facts = read;
    return S_OK;
  }

  HRESULT SetAnchor(uint64_t value) {
    auto lock = m_db->Lock();
    PimDatabase::Transaction txn(*m_db);
    if (txn.status() != ERROR_SUCCESS) return Failed(E_FAIL, txn.status());
    Statement st = m_db->prepare("UPDATE docking SET anchor=?");
    // The 64-bit anchor is stored as a signed integer. Facts casts it back, so values above
    // INT64_MAX round-trip unchanged.
    const int rc = st.bind(1, static_cast<int64_t>(value)).step();
    if (rc != SQLITE_DONE) return Failed(E_FAIL, m_db->error(rc));
    const DWORD error = txn.commit();
    if (error != ERROR_SUCCESS) return Failed(E_FAIL, error);
    m_db->NoteWrite();
    return S_OK;
  }

  // The condition of a restriction text; E_INVALIDARG when it is malformed.
  static HRESULT Compile(std::u16string_view text, ContactItems::Condition& condition) {
    std::unique_ptr<RestrictionNode> tree;
    std::string error;
    // The parser's error text is discarded. Callers see only E_INVALIDARG with
    // ERROR_INVALID_PARAMETER.
    if (!ParseRestriction(text, tree, error)) return Failed(E_INVALIDARG, ERROR_INVALID_PARAMETER);
    EmitRestriction(*tree, condition.sql, condition.values);
    return S_OK;
  }

 private:
  std::shared_ptr<PimDatabase> m_db;
};


// ---- ContactItem -------------------------------------------------------------------

ContactItem::ContactItem(std::shared_ptr<ContactStore> store) : m_store(std::move(store)) {}
ContactItem::~ContactItem() = default;

const std::u16string& ContactItem::Get(ContactProperty property) const {
  // An out-of-range property reads as an empty string and never fails.
  static const std::u16string empty;
  const auto index = static_cast<size_t>(property);
  return index < kContactPropertyCount ? m_values[index] : empty;
}

void ContactItem::Set(ContactProperty property, std::u16string_view value) {
  const auto index = static_cast<size_t>(property);
  // An out-of-range property is ignored, so no change flag is set and Save writes nothing for it.
  if (index >= kContactPropertyCount) return;
  m_values[index] = value;
  m_changed.set(index);
}

void ContactItem::SetBirthday(DATE birthday) {
  m_birthday = birthday;
  m_birthdayChanged = true;
}

HRESULT ContactItem::Save() {
  // Once deleted, an item cannot be saved again, even a new one that was only forgotten.
  if (m_deleted) return Failed(E_FAIL, ERROR_FILE_NOT_FOUND);
  return m_store->Save(*this);
}

// A never-saved item (oid 0) touches no store. It is only marked deleted.
HRESULT ContactItem::Delete() {
  if (m_deleted) return Failed(E_FAIL, ERROR_FILE_NOT_FOUND);
  if (m_oid != 0) {
    const HRESULT hr = m_store->Delete(m_oid);
    if (FAILED(hr)) return hr;
  }
  m_deleted = true;
  return S_OK;
}

// ---- ContactItems ------------------------------------------------------------------

ContactItems::ContactItems(std::shared_ptr<ContactStore> store, std::shared_ptr<const Condition> condition)
    : m_store(std::move(store)), m_condition(std::move(condition)) {}
ContactItems::~ContactItems() = default;

HRESULT ContactItems::Refresh() {
  const uint64_t stamp = m_store->ChangeStamp();
  // The first call always lists, because m_loaded starts false. Later calls reuse m_oids while the
  // stamp the store reports is unchanged.
  if (m_loaded && stamp == m_stamp) return S_OK;
  // The stamp is taken before listing. A change that lands during the listing therefore leaves a
  // stale stamp, and the next call lists again.
  const HRESULT hr = m_store->List(*m_condition, nullptr, m_oids);
  if (FAILED(hr)) return hr;
  m_stamp = stamp;
  m_loaded = true;
  return S_OK;
}

HRESULT ContactItems::GetCount(int& count) {
  const HRESULT hr = Refresh();
  if (FAILED(hr)) return hr;
  count = static_cast<int>(m_oids.size());
  return S_OK;
}

HRESULT ContactItems::Item(int index, std::unique_ptr<ContactItem>& item) {
  // A contact deleted between the listing and the read makes the list
  // stale: it is read again once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    HRESULT hr = Refresh();
    if (FAILED(hr)) return hr;
    // Positions are 1-based. For example, 3 cached ids accept indexes 1 to 3 only.
    if (index < 1 || static_cast<size_t>(index) > m_oids.size()) return Failed(DISP_E_BADINDEX, ERROR_INVALID_PARAMETER);
    // Example: cached ids [3,5,8] and index 2 load contact 5. If 5 is gone, the list is re-read as
    // [3,8] and the second attempt loads 8. A second S_FALSE ends with ERROR_FILE_NOT_FOUND.
    hr = m_store->Load(m_oids[static_cast<size_t>(index) - 1], item);
    if (hr != S_FALSE) return hr;
    // Forces the next Refresh to list again even when the stamp has not moved.
    m_loaded = false;
  }
  return Failed(E_FAIL, ERROR_FILE_NOT_FOUND);
}

HRESULT ContactItems::Add(std::unique_ptr<ContactItem>& item) {
  // The new item has oid 0 and is not listed until its Save commits.
  item = m_store->NewItem();
  return S_OK;
}

HRESULT ContactItems::Remove(int index) {
  HRESULT hr = Refresh();
  if (FAILED(hr)) return hr;
  if (index < 1 || static_cast<size_t>(index) > m_oids.size()) return Failed(DISP_E_BADINDEX, ERROR_INVALID_PARAMETER);
  hr = m_store->Delete(m_oids[static_cast<size_t>(index) - 1]);
  if (FAILED(hr)) return hr;
  // The list is forced to reload, so positions after the removed contact shift down by one on the
  // next call.
  m_loaded = false;
  return S_OK;
}

HRESULT ContactItems::Restrict(std::u16string_view restriction, std::unique_ptr<ContactItems>& items) {
  Condition added;
  HRESULT hr = ContactStore::Compile(restriction, added);
  if (FAILED(hr)) return hr;
  // This collection's condition is copied, so the parent collection keeps its own condition
  // unchanged.
  auto combined = std::make_shared<Condition>(*m_condition);
  // The existing condition is parenthesized so its ORs stay grouped. Its values come first,
  // matching the order of the '?' marks.
  if (!combined->sql.empty()) combined->sql = "(" + combined->sql + ") AND ";
  combined->sql += added.sql;
  combined->values.insert(combined->values.end(), added.values.begin(), added.values.end());
  auto restricted = m_store->NewItems(std::move(combined));
  // A condition SQLite cannot take is refused here rather than at the first count.
  hr = restricted->Refresh();
  if (FAILED(hr)) return hr;
  items = std::move(restricted);
  return S_OK;
}

HRESULT ContactItems::Find(std::u16string_view restriction, std::unique_ptr<ContactItem>& item) {
  Condition condition;
  HRESULT hr = ContactStore::Compile(restriction, condition);
  if (FAILED(hr)) return hr;
  // The search runs over this collection's condition plus the restriction. It is a snapshot of ids
  // at this moment, unlike the live listing in m_oids.
  hr = m_store->List(*m_condition, &condition, m_found);
  m_nextFound = 0;
  if (FAILED(hr)) {
    // After a failed search, FindNext returns S_FALSE instead of continuing an older search.
    m_found.clear();
    return hr;
  }
  return FindNext(item);
}

HRESULT ContactItems::FindNext(std::unique_ptr<ContactItem>& item) {
  // Contacts deleted since the search began are passed over.
  while (m_nextFound < m_found.size()) {
    // The position advances before the load, so a load that fails moves past that contact, and the
    // next FindNext tries the one after it.
    const HRESULT hr = m_store->Load(m_found[m_nextFound++], item);
    if (hr != S_FALSE) return hr;
  }
  // At the end of the search, item is cleared so the caller never holds the previous match.
  item.reset();
  return S_FALSE;
}

// ---- Folder and application ------------------------------------------------------

HRESULT ContactsFolder::GetItems(std::unique_ptr<ContactItems>& items) {
  // The empty condition lists every contact, and Restrict on this collection then uses the added
  // condition alone.
  items = m_store->NewItems(std::make_shared<const ContactItems::Condition>());
  return S_OK;
}

PocketOutlookApplication::PocketOutlookApplication() = default;
PocketOutlookApplication::~PocketOutlookApplication() = default;

HRESULT PocketOutlookApplication::Logon(uintptr_t) {
  // Logging on again while already logged on keeps the open store and does not reopen the file.
  if (m_store) return S_OK;
  DWORD error = ERROR_SUCCESS;
  m_store = ContactStore::Open(error);
  return m_store ? S_OK : Failed(E_FAIL, error);
}

HRESULT PocketOutlookApplication::Logoff() {
  // Only this object's reference is dropped. Folders, collections and items hold their own
  // shared_ptr to the store.
  m_store.reset();
  return S_OK;
}

HRESULT PocketOutlookApplication::GetDefaultFolder(int folderId, std::unique_ptr<ContactsFolder>& folder) {
  if (!m_store) return Failed(E_FAIL, ERROR_NOT_READY);
  if (folderId != olFolderContacts) return Failed(E_INVALIDARG, ERROR_INVALID_PARAMETER);
  folder.reset(new ContactsFolder(m_store));
  return S_OK;
}

HRESULT PocketOutlookApplication::GetStoreGeneration(uint64_t& generation) {
  if (!m_store) return Failed(E_FAIL, ERROR_NOT_READY);
  return m_store->Generation(generation);
}

HRESULT PocketOutlookApplication::GetStoreFacts(StoreFacts& facts) {
  if (!m_store) return Failed(E_FAIL, ERROR_NOT_READY);
  return m_store->Facts(facts);
}

HRESULT PocketOutlookApplication::SetStoreAnchor(uint64_t anchor) {
  if (!m_store) return Failed(E_FAIL, ERROR_NOT_READY);
  return m_store->SetAnchor(anchor);
}

HRESULT PocketOutlookApplication::GetItemFromOid(DWORD oid, std::unique_ptr<ContactItem>& item) {
  if (!m_store) return Failed(E_FAIL, ERROR_NOT_READY);
  // Ids start at 1, so 0 is rejected before any read. Both this and a missing contact give
  // E_INVALIDARG.
  if (oid == 0) return Failed(E_INVALIDARG, ERROR_INVALID_PARAMETER);
  const HRESULT hr = m_store->Load(oid, item);
  return hr == S_FALSE ? Failed(E_INVALIDARG, ERROR_INVALID_PARAMETER) : hr;
}

}  // namespace platform::pim
