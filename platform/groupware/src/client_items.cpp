// Folders, items of every kind, texts, recipients, searches and the trash.

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <unordered_map>

#include "client_objects.h"
#include "platform/gwfilter.h"
#include "platform/text.h"

namespace platform::gw::client {
namespace {

// The longest key an item is made with (Add, put_MadeKey), and the longest
// note of a carried change (put_CarriedChange).
constexpr size_t kMaxMadeKey = 1024;
// Both limits count bytes of the UTF-8 text after conversion, since the checks compare std::string
// sizes.
constexpr size_t kMaxCarriedChange = 1024;

// ---- folders

class FolderObject final : public Object<IGWFolder> {
 public:
  // Holds only the folder's row id; each getter reads the folder through load.
  FolderObject(Ctx ctx, int64_t row) : m_ctx(std::move(ctx)), m_row(row) {}
  // Read by FolderOf so that a folder passed to LocationsObject::Add can be recognized.
  int64_t row() const { return m_row; }

  HRESULT Refresh() override {
    Folder f;
    return load(f) ? S_OK : E_FAIL;
  }
  HRESULT get_FolderId(BSTR* id) override {
    Folder f;
    return load(f) ? GiveText(f.folderId, id) : E_FAIL;
  }
  HRESULT get_Subfolders(IUnknown** folders) override {
    Folder f;
    // A live collection of the folders under this one, for the same owner.
    return load(f) ? Give(MakeFolders(m_ctx, f.ownerId, f.id), folders) : E_FAIL;
  }
  HRESULT get_Messages(IUnknown** messages) override {
    Folder f;
    return load(f) ? Give(MakeMessages(m_ctx, f.id), messages) : E_FAIL;
  }
  HRESULT get_Name(BSTR* name) override {
    Folder f;
    return load(f) ? GiveText(f.name, name) : E_FAIL;
  }
  HRESULT get_FolderType(int32_t* type) override {
    Folder f;
    if (type == nullptr) return E_POINTER;
    if (!load(f)) return E_FAIL;
    *type = f.type;
    return S_OK;
  }
  HRESULT get_Parent(IUnknown** folder) override {
    if (folder == nullptr) return E_POINTER;
    *folder = nullptr;
    Folder f;
    // A parentId of 0 means there is no parent, which gives E_FAIL.
    if (!load(f) || f.parentId == 0) return E_FAIL;
    return Give(MakeFolder(m_ctx, f.parentId), folder);
  }
  HRESULT get_FolderNumber(int32_t* number) override {
    Folder f;
    if (number == nullptr) return E_POINTER;
    if (!load(f)) return E_FAIL;
    *number = f.number;
    return S_OK;
  }
  HRESULT get_FolderFlag(VARIANT_BOOL* flag) override {
    Folder f;
    if (flag == nullptr) return E_POINTER;
    if (!load(f)) return E_FAIL;
    *flag = f.flag ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 protected:
  bool answers(const IID& iid) const override {
    const ClientProfile& p = m_ctx->profile;
    if (iid == IID_GWFolder) return true;
    // IID_GWFolder3 answers when apiMajor is 4 or more.
    if (iid == IID_GWFolder3) return p.apiMajor >= 4;
    if (iid == IID_GWFolder2004) {
      // 2004-06-03 as a DATE.
      constexpr double kJune2004 = 38141.0;
      // Needs apiMajor 4 or more, and either build 2520 or later, or exactly build 2515 with
      // gwcma1Date on or after kJune2004. For example, build 2518 never qualifies, whatever its
      // date.
      return p.apiMajor >= 4 && (p.build >= 2520 || (p.build == 2515 && p.gwcma1Date >= kJune2004));
    }
    if (iid == IID_GWFolderApi5) return p.apiMajor >= 5;
    return false;
  }

 private:
  bool load(Folder& f) { return m_ctx->po->GetFolder(m_row, f); }
  Ctx m_ctx;
  int64_t m_row;
};

// A folder collection: the subfolders of a folder (live), or a fixed list.
class FoldersObject final : public Object<IGWFolders> {
 public:
  // isFixed picks the mode. When it is true, m_fixed is the list and m_parent is unused. When it
  // is false, the subfolders of m_parent are read on each call.
  FoldersObject(Ctx ctx, int64_t owner, int64_t parent, std::vector<int64_t> fixed, bool isFixed)
      : m_ctx(std::move(ctx)), m_owner(owner), m_parent(parent), m_fixed(std::move(fixed)), m_isFixed(isFixed) {}

  HRESULT Item(VARIANT indexOrId, IUnknown** folder) override {
    if (folder == nullptr) return E_POINTER;
    *folder = nullptr;
    int64_t index = 0;
    std::string id;
    // A number is a 1-based position in list().
    if (NumberOf(indexOrId, index)) {
      const std::vector<int64_t> rows = list();
      if (index < 1 || index > static_cast<int64_t>(rows.size())) return DISP_E_BADINDEX;
      return Give(MakeFolder(m_ctx, rows[index - 1]), folder);
    }
    if (indexOrId.vt != VT_BSTR || !TextOf(indexOrId, id) || id.empty()) return E_INVALIDARG;
    Folder f;
    // A text id is looked up among all of the owner's folders, not only among the rows that list()
    // returns.
    if (!m_ctx->po->FindFolderById(m_owner, id, f)) return E_INVALIDARG;
    return Give(MakeFolder(m_ctx, f.id), folder);
  }
  HRESULT FindByName(VARIANT name, IUnknown** folder) override {
    if (folder == nullptr) return E_POINTER;
    *folder = nullptr;
    std::string text;
    if (!TextOf(name, text) || text.empty()) return E_INVALIDARG;
    for (int64_t row : list()) {
      Folder f;
      // Each folder in turn is read. One that cannot be read is skipped, and the first
      // case-insensitive name match wins.
      if (m_ctx->po->GetFolder(row, f) && EqualsNoCase(f.name, text)) return Give(MakeFolder(m_ctx, row), folder);
    }
    return E_INVALIDARG;
  }
  HRESULT get_Count(int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<int32_t>(list().size());
    return S_OK;
  }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWFolders; }

 private:
  std::vector<int64_t> list() {
    // Returns a copy of the fixed rows. In live mode the store is queried on every call, so Count
    // and Item can see different lists if folders change in between.
    if (m_isFixed) return m_fixed;
    std::vector<int64_t> rows;
    for (const Folder& f : m_ctx->po->Subfolders(m_owner, m_parent)) rows.push_back(f.id);
    return rows;
  }
  Ctx m_ctx;
  int64_t m_owner;
  int64_t m_parent;
  std::vector<int64_t> m_fixed;
  bool m_isFixed;
};

// A message object of the kind its class names, starting with what was read.
IUnknown* MakeMessageOf(const Ctx& ctx, FirstRead first);

// ---- item collections

class MessagesObject final : public Object<IGWMessages> {
 public:
  MessagesObject(Ctx ctx, int64_t folder) : m_ctx(std::move(ctx)), m_folder(folder) {}

  HRESULT get_Count(int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = m_ctx->po->CountFolderItems(m_folder);
    return S_OK;
  }
  HRESULT Add(VARIANT className, VARIANT boxType, VARIANT key, IUnknown** message) override {
    if (message == nullptr) return E_POINTER;
    *message = nullptr;
    platform::gw::Item item;
    int64_t box = BOX_DRAFT;
    // The class name must be text of 1 to 256 bytes.
    if (!TextOf(className, item.className) || item.className.empty() || item.className.size() > 256) {
      return E_INVALIDARG;
    }
    // The key, when one is given, is stored by the insert itself; anything
    // but a text is no key (the reserved VT_NULL of earlier callers).
    if (key.vt == VT_BSTR && (!TextOf(key, item.madeKey) || item.madeKey.size() > kMaxMadeKey)) return E_INVALIDARG;
    // The box type defaults to BOX_DRAFT; a given value must be 1 to 4.
    if (boxType.vt != VT_EMPTY && (!NumberOf(boxType, box) || box < 1 || box > 4)) return E_INVALIDARG;
    item.boxType = static_cast<int32_t>(box);
    item.folderId = m_folder;
    // The result of the insert passes through Stored before it is counted as a success. The
    // returned object reads the new row afresh.
    if (!Stored(m_ctx, m_ctx->po->AddItem(item) != 0)) return E_FAIL;
    return Give(MakeMessage(m_ctx, item.id), message);
  }
  HRESULT ItemById(VARIANT id, IUnknown** message) override {
    if (message == nullptr) return E_POINTER;
    *message = nullptr;
    std::string text;
    Folder f;
    platform::gw::Item item;
    if (!TextOf(id, text) || text.empty() || !m_ctx->po->GetFolder(m_folder, f)) return E_INVALIDARG;
    // The item is found by id among the folder owner's items. It must then lie in this folder and
    // not be in the trash; any miss gives E_INVALIDARG.
    if (!m_ctx->po->FindItem(f.ownerId, text, item) || item.folderId != m_folder || m_ctx->po->IsInTrash(item.id)) {
      return E_INVALIDARG;
    }
    return Give(MakeMessage(m_ctx, item.id), message);
  }

 protected:
  bool answers(const IID& iid) const override {
    const int32_t m = m_ctx->profile.apiMajor;
    // Each interface is gated by apiMajor: E2 at 2 or more, F1 at 4 or more, Api5 at 5 or more.
    // For example, apiMajor 3 answers only E2.
    if (iid == IID_GWMessagesE2) return m >= 2;
    if (iid == IID_GWMessagesF1) return m >= 4;
    if (iid == IID_GWMessagesApi5) return m >= 5;
    return false;
  }

 private:
  Ctx m_ctx;
  int64_t m_folder;
};

// A walk over the list reads in batches: the rows and recipients of the
// next kBatchItems items are read at once (ItemReadAhead), and the next
// batch takes a fresh snapshot, so what other processes commit meanwhile
// shows from the next batch on.
class MessageListObject final : public Object<IGWMessageList> {
 public:
  static constexpr int kBatchItems = static_cast<int>(PostOffice::kManyItems);
  MessageListObject(Ctx ctx, std::vector<int64_t> rows)
      : m_ctx(std::move(ctx)), m_rows(std::move(rows)), m_ahead(m_ctx) {}

  HRESULT get_Count(int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<int32_t>(m_rows.size());
    return S_OK;
  }
  // The table is built from the same fixed row list this object walks.
  HRESULT get_ContentsTable(IUnknown** table) override { return Give(MakeListTable(m_ctx, m_rows), table); }
  HRESULT Item(VARIANT index, IUnknown** message) override {
    if (message == nullptr) return E_POINTER;
    *message = nullptr;
    int64_t i = 0;
    if (!NumberOf(index, i)) return E_INVALIDARG;
    if (i < 1 || i > static_cast<int64_t>(m_rows.size())) return DISP_E_BADINDEX;
    // A new batch is read before the first Item and after kBatchItems calls. Calls are counted,
    // not positions, so random access also uses up the batch.
    if (m_inBatch < 0 || m_inBatch >= kBatchItems) {
      const size_t from = static_cast<size_t>(i - 1);
      // The batch starts at the requested index and runs for kManyItems rows or to the end. For
      // example, with 250 rows and 100 per batch, Item(201) reads rows 201 to 250.
      const size_t end = std::min(m_rows.size(), from + PostOffice::kManyItems);
      m_ahead.Read(std::vector<int64_t>(m_rows.begin() + static_cast<ptrdiff_t>(from),
                                        m_rows.begin() + static_cast<ptrdiff_t>(end)));
      m_inBatch = 0;
    }
    ++m_inBatch;
    // Take serves a held row, or reads the item alone when the row is not held or the snapshot has
    // moved on.
    return Give(m_ahead.Take(m_rows[i - 1]), message);
  }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWMessageList; }

 private:
  Ctx m_ctx;
  std::vector<int64_t> m_rows;
  int m_inBatch = -1;  // items taken in this batch; -1 before the first
  ItemReadAhead m_ahead;
};

// ---- the row of an item

// An item's row as its message object read it, shared with the text and
// recipient objects the message hands out, and the item's recipients once
// one of those asked. Properties are served from what is held; a write
// through any of these objects drops it, and so does the message's Refresh,
// so the next read reads again (with the store's new modify date). Refresh
// keeps what was read under the read snapshot that is still open: a read
// under the same snapshot would find the same.
class ItemRowCache {
 public:
  // The row and the recipients may each be absent in first; both are stamped with the snapshot
  // they were read under.
  ItemRowCache(Ctx ctx, int64_t item, FirstRead first)
      : m_ctx(std::move(ctx)),
        m_item(item),
        m_row(std::move(first.row)),
        m_rowSnapshot(first.snapshot),
        m_recipients(std::move(first.recipients)),
        m_recipientsSnapshot(first.snapshot) {}
  // The row, read now if it is not held; null when the item cannot be read.
  const ItemRow* Row() {
    // Reads the row and stamps it with the current ReadSnapshot. nullptr means the item cannot be
    // read.
    if (!m_row) {
      ItemRow row;
      if (!m_ctx->po->GetItemRow(m_item, row)) return nullptr;
      m_row = std::move(row);
      m_rowSnapshot = m_ctx->po->ReadSnapshot();
    }
    return &*m_row;
  }
  FieldValue Field(ItemField field) {
    const ItemRow* row = Row();
    // An unreadable row yields an empty FieldValue, so typed getters find the wrong alternative
    // and answer E_FAIL.
    return row != nullptr ? (*row)[field] : FieldValue{};
  }
  // The item's recipients in their order, read now if they are not held.
  const std::vector<Recipient>& Recipients() {
    // The returned reference stays valid only until Forget or Refresh drops the list.
    if (!m_recipients) {
      m_recipients = m_ctx->po->Recipients(m_item);
      m_recipientsSnapshot = m_ctx->po->ReadSnapshot();
    }
    return *m_recipients;
  }
  // The item's row number in the store.
  int64_t Id() const { return m_item; }
  void Forget() {
    // Called after every write through the message, its texts or its recipients, whether the write
    // succeeded or not.
    m_row.reset();
    m_recipients.reset();
  }
  void Refresh() {
    const uint64_t now = m_ctx->po->ReadSnapshot();
    // A part is kept only when it was read under the snapshot still open, and never when the
    // snapshot is 0. For example, a row read at 12 is kept if the snapshot is now 12, and dropped
    // at 13.
    if (now == 0 || m_rowSnapshot != now) m_row.reset();
    if (now == 0 || m_recipientsSnapshot != now) m_recipients.reset();
  }
  // Writes one property through the store; the row is read again next time.
  bool Put(ItemField field, const FieldValue& value) {
    const bool written = Stored(m_ctx, m_ctx->po->SetItemField(m_item, field, value));
    // The row is forgotten even when the write fails, so the next read shows what the store really
    // holds.
    Forget();
    return written;
  }

 private:
  Ctx m_ctx;
  int64_t m_item;
  std::optional<ItemRow> m_row;
  uint64_t m_rowSnapshot = 0;
  std::optional<std::vector<Recipient>> m_recipients;
  uint64_t m_recipientsSnapshot = 0;
};
using RowCachePtr = std::shared_ptr<ItemRowCache>;

// ---- texts and recipients

class TextObject final : public Object<IGWText> {
 public:
  // Serves one text field of the item, such as Body or Subject, through the cache it shares with
  // its message.
  TextObject(Ctx ctx, RowCachePtr row, ItemField field) : m_ctx(std::move(ctx)), m_row(std::move(row)), m_field(field) {}
  HRESULT get_Text(BSTR* text) override {
    const FieldValue v = m_row->Field(m_field);
    // A NULL value, or a row that cannot be read, gives E_FAIL.
    if (!std::holds_alternative<std::string>(v)) return E_FAIL;
    return GiveText(std::get<std::string>(v), text);
  }
  // Put drops the shared cache, so the message and its other text objects read afresh.
  HRESULT put_Text(BSTR text) override { return m_row->Put(m_field, Utf8FromBstr(text)) ? S_OK : E_FAIL; }

 protected:
  bool answers(const IID& iid) const override {
    // IID_GWText2 answers only when apiMajor is 3 or more.
    return iid == IID_GWText || (iid == IID_GWText2 && m_ctx->profile.apiMajor >= 3);
  }

 private:
  Ctx m_ctx;
  RowCachePtr m_row;
  ItemField m_field;
};

class RecipientObject final : public Object<IGWRecipient> {
 public:
  // Identified by the recipient's row id, not by position, so it stays bound to the same recipient
  // if the order changes.
  RecipientObject(Ctx ctx, RowCachePtr item, int64_t row)
      : m_ctx(std::move(ctx)), m_item(std::move(item)), m_row(row) {}
  HRESULT get_DisplayName(BSTR* name) override {
    const Recipient* r = load();
    return r != nullptr ? GiveText(r->displayName, name) : E_FAIL;
  }
  HRESULT get_Address(BSTR* address) override {
    const Recipient* r = load();
    return r != nullptr ? GiveText(r->address, address) : E_FAIL;
  }
  // put(false, ...) writes the address; put(true, ...) writes the address type.
  HRESULT put_Address(BSTR address) override { return put(false, Utf8FromBstr(address)); }
  HRESULT get_AddressType(BSTR* type) override {
    const Recipient* r = load();
    return r != nullptr ? GiveText(r->addressType, type) : E_FAIL;
  }
  HRESULT put_AddressType(BSTR type) override { return put(true, Utf8FromBstr(type)); }
  HRESULT get_Number14(int32_t* status) override {
    if (status == nullptr) return E_POINTER;
    const Recipient* r = load();
    if (r == nullptr) return E_FAIL;
    *status = r->status;
    return S_OK;
  }
  HRESULT get_Kind(int32_t* kind) override {
    if (kind == nullptr) return E_POINTER;
    const Recipient* r = load();
    if (r == nullptr) return E_FAIL;
    *kind = r->kind;
    return S_OK;
  }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWRecipient; }

 private:
  // The recipient among its item's recipients as the message holds them.
  const Recipient* load() {
    // A linear search of the held list. The result is null when no held recipient has this id, for
    // example after the recipient was removed.
    for (const Recipient& r : m_item->Recipients()) {
      if (r.id == m_row) return &r;
    }
    return nullptr;
  }
  HRESULT put(bool addressType, const std::string& value) {
    // The shared cache is dropped whether or not the write succeeded.
    const bool written = Stored(m_ctx, m_ctx->po->SetRecipientField(m_row, addressType, value));
    m_item->Forget();
    return written ? S_OK : E_FAIL;
  }
  Ctx m_ctx;
  RowCachePtr m_item;
  int64_t m_row;
};

class RecipientsObject final : public Object<IGWRecipients> {
 public:
  RecipientsObject(Ctx ctx, RowCachePtr cache) : m_ctx(std::move(ctx)), m_cache(std::move(cache)) {}
  HRESULT Add(VARIANT address, VARIANT addressType, VARIANT kind, IUnknown** recipient) override {
    if (recipient == nullptr) return E_POINTER;
    *recipient = nullptr;
    Recipient r;
    int64_t k = 0;
    // The address must be non-empty text, the address type must be text, and the kind must be 0 to
    // 2.
    if (!TextOf(address, r.address) || r.address.empty() || !TextOf(addressType, r.addressType) ||
        !NumberOf(kind, k) || k < 0 || k > 2) {
      return E_INVALIDARG;
    }
    // An empty address type is stored as "NGW".
    if (r.addressType.empty()) r.addressType = "NGW";
    r.kind = static_cast<int32_t>(k);
    User user;
    // The display name is the matching user's name, or else the address itself.
    r.displayName = m_ctx->po->FindUser(r.address, user) ? user.displayName : r.address;
    return add(r, recipient);
  }
  HRESULT AddByName(BSTR name, VARIANT kind, IUnknown** recipient) override {
    if (recipient == nullptr) return E_POINTER;
    *recipient = nullptr;
    Recipient r;
    int64_t k = 0;
    r.displayName = Utf8FromBstr(name);
    // The name must be non-empty and the kind must be 0 to 2.
    if (r.displayName.empty() || !NumberOf(kind, k) || k < 0 || k > 2) return E_INVALIDARG;
    r.kind = static_cast<int32_t>(k);
    User user;
    if (m_ctx->po->FindUser(r.displayName, user)) {
      // A name that matches a user takes that user's e-mail; other names containing no '@' are
      // left with an empty address.
      r.address = user.email;
    } else if (r.displayName.find('@') != std::string::npos) {
      // A name that is an e-mail address is the recipient's address too, so
      // sending reaches the user it belongs to.
      r.address = r.displayName;
    }
    return add(r, recipient);
  }
  HRESULT Item(int32_t index, IUnknown** recipient) override {
    if (recipient == nullptr) return E_POINTER;
    *recipient = nullptr;
    const std::vector<Recipient>& list = m_cache->Recipients();
    // Indexes are 1-based over the cached list, which is read once and reused until a write.
    if (index < 1 || index > static_cast<int32_t>(list.size())) return DISP_E_BADINDEX;
    return Give(new RecipientObject(m_ctx, m_cache, list[index - 1].id), recipient);
  }
  HRESULT get_Count(int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<int32_t>(m_cache->Recipients().size());
    return S_OK;
  }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWRecipients; }

 private:
  // The cache is dropped before success is checked, so Count and Item read afresh after any
  // attempt. A row of 0 means the insert failed.
  HRESULT add(const Recipient& r, IUnknown** out) {
    const int64_t row = m_ctx->po->AddRecipient(m_cache->Id(), r);
    m_cache->Forget();
    if (!Stored(m_ctx, row != 0)) return E_FAIL;
    return Give(new RecipientObject(m_ctx, m_cache, row), out);
  }
  Ctx m_ctx;
  RowCachePtr m_cache;
};

// ---- items

// The message methods every kind shares; I is the kind's method table.
template <class I>
class MessageBase : public Object<I> {
 public:
  // m_ctx is declared before m_cache, so it copies ctx before the cache's initializer moves it;
  // reordering those members would leave m_ctx empty.
  MessageBase(Ctx ctx, int64_t row, FirstRead first)
      : m_ctx(ctx), m_row(row), m_cache(std::make_shared<ItemRowCache>(std::move(ctx), row, std::move(first))) {}
  int64_t row() const { return m_row; }

  HRESULT get_MessageText(IUnknown** text) override {
    // exists() reads the row when it is not held; the text object shares this cache.
    return exists() ? Give(new TextObject(m_ctx, m_cache, ItemField::Body), text) : E_FAIL;
  }
  HRESULT get_BoxType(int32_t* v) override { return getInt(ItemField::BoxType, v); }
  HRESULT get_ClassName(BSTR* v) override { return getText(ItemField::ClassName, v); }
  HRESULT put_ClassName(VARIANT v) override {
    std::string text;
    // Same 1 to 256 byte rule as Messages Add. The object's kind, chosen in MakeMessageOf, does
    // not change with the new name.
    if (!TextOf(v, text) || text.empty() || text.size() > 256) return E_INVALIDARG;
    return put(ItemField::ClassName, text);
  }
  HRESULT get_Created(DATE* v) override { return getDate(ItemField::Created, v); }
  HRESULT get_Flag12(VARIANT_BOOL* v) override { return getBool(ItemField::Flag12, v); }
  HRESULT get_HoldingFolders(IUnknown** folders) override {
    const ItemRow* row = m_cache->Row();
    if (row == nullptr) return E_FAIL;
    // A fixed one-folder list holding only the item's own folder.
    return Give(MakeFolderList(m_ctx, row->ownerId, {row->folderId}), folders);
  }
  HRESULT get_FromText(BSTR* v) override { return getText(ItemField::FromText, v); }
  HRESULT put_FromText(BSTR v) override { return put(ItemField::FromText, Utf8FromBstr(v)); }
  HRESULT get_Flag19(VARIANT_BOOL* v) override { return getBool(ItemField::Flag19, v); }
  HRESULT put_Flag19(VARIANT_BOOL v) override { return putBool(ItemField::Flag19, v); }
  HRESULT get_MessageId(BSTR* id) override {
    const ItemRow* row = m_cache->Row();
    return row != nullptr ? GiveText(row->itemId, id) : E_FAIL;
  }
  HRESULT get_Number22(int32_t* v) override { return getInt(ItemField::Number22, v); }
  HRESULT put_Number22(int32_t v) override { return put(ItemField::Number22, int64_t{v}); }
  HRESULT get_Number24(int32_t* v) override { return getInt(ItemField::Number24, v); }
  HRESULT put_Number24(int32_t v) override { return put(ItemField::Number24, int64_t{v}); }
  HRESULT get_Flag26(VARIANT_BOOL* v) override { return getBool(ItemField::Flag26, v); }
  HRESULT put_Flag26(VARIANT_BOOL v) override { return putBool(ItemField::Flag26, v); }
  HRESULT get_Priority(int32_t* v) override { return getInt(ItemField::Priority, v); }
  HRESULT put_Priority(int32_t v) override {
    // Only 1 to 3 is accepted.
    if (v < 1 || v > 3) return E_INVALIDARG;
    return put(ItemField::Priority, int64_t{v});
  }
  HRESULT get_Opened(VARIANT_BOOL* v) override { return getBool(ItemField::Opened, v); }
  HRESULT put_Opened(VARIANT_BOOL v) override { return putBool(ItemField::Opened, v); }
  HRESULT get_Recipients(IUnknown** recipients) override {
    return exists() ? Give(new RecipientsObject(m_ctx, m_cache), recipients) : E_FAIL;
  }
  HRESULT get_Number35(int32_t* v) override { return getInt(ItemField::Number35, v); }
  HRESULT put_Number35(int32_t v) override { return put(ItemField::Number35, int64_t{v}); }
  HRESULT get_Number38(int32_t* v) override { return getInt(ItemField::Number38, v); }
  HRESULT put_Number38(int32_t v) override { return put(ItemField::Number38, int64_t{v}); }
  HRESULT get_Flag41(VARIANT_BOOL* v) override { return getBool(ItemField::Flag41, v); }
  HRESULT get_Flag43(VARIANT_BOOL* v) override { return getBool(ItemField::Flag43, v); }
  HRESULT get_Sender(IUnknown** address) override {
    const FieldValue name = m_cache->Field(ItemField::SenderName);
    const FieldValue email = m_cache->Field(ItemField::SenderEmail);
    // Both sender fields must be texts. The address object copies them and does not follow later
    // changes.
    if (!std::holds_alternative<std::string>(name) || !std::holds_alternative<std::string>(email)) return E_FAIL;
    return Give(MakeAddress(std::get<std::string>(name), std::get<std::string>(email), OBJECT_PERSON), address);
  }
  HRESULT get_SubjectText(IUnknown** text) override {
    return exists() ? Give(new TextObject(m_ctx, m_cache, ItemField::Subject), text) : E_FAIL;
  }
  HRESULT get_MadeKey(BSTR* key) override { return getOptionalText(ItemField::MadeKey, key); }
  HRESULT put_MadeKey(BSTR key) override { return putOptionalText(ItemField::MadeKey, key, kMaxMadeKey); }
  HRESULT get_CarriedChange(BSTR* note) override { return getOptionalText(ItemField::CarriedChange, note); }
  HRESULT put_CarriedChange(BSTR note) override {
    return putOptionalText(ItemField::CarriedChange, note, kMaxCarriedChange);
  }
  // The store changes the item's folder, flags or box: the row is read again.
  HRESULT Delete() override {
    // The row is forgotten even after a failure, because the store may have changed the item's
    // folder, flags or box.
    const bool deleted = Stored(m_ctx, m_ctx->po->DeleteItem(m_row));
    m_cache->Forget();
    return deleted ? S_OK : E_FAIL;
  }
#if KV_GW_LIBRARY_ENTRIES >= 1
  HRESULT Undelete() override {
    const bool undeleted = Stored(m_ctx, m_ctx->po->UndeleteItem(m_row));
    m_cache->Forget();
    // A refused undelete gives E_INVALIDARG, not E_FAIL.
    return undeleted ? S_OK : E_INVALIDARG;
  }
#endif
  HRESULT Refresh() override {
    // May keep the held row when the snapshot is unchanged; otherwise exists() reads the row
    // again.
    m_cache->Refresh();
    return exists() ? S_OK : E_FAIL;
  }
  HRESULT Retract() override {
    const bool retracted = Stored(m_ctx, m_ctx->po->RetractItem(m_row));
    m_cache->Forget();
    // A refused retract gives E_INVALIDARG.
    return retracted ? S_OK : E_INVALIDARG;
  }
  HRESULT Send(IUnknown** sentItem) override {
    if (sentItem == nullptr) return E_POINTER;
    *sentItem = nullptr;
    const bool sent = Stored(m_ctx, m_ctx->po->SendItem(m_row));
    m_cache->Forget();
    // On failure, an item that still exists means the store refused the send (E_INVALIDARG); an
    // item that is gone gives E_FAIL.
    if (!sent) return exists() ? E_INVALIDARG : E_FAIL;
    // On success a new object reads the same row afresh; this object stays valid.
    return Give(MakeMessage(m_ctx, m_row), sentItem);
  }
  HRESULT get_Modified(DATE* v) override { return getDate(ItemField::Modified, v); }
  HRESULT get_Private(VARIANT_BOOL* v) override { return getBool(ItemField::Private, v); }
  HRESULT put_Private(VARIANT_BOOL v) override { return putBool(ItemField::Private, v); }

 protected:
  // Reads the row when it is not held.
  bool exists() { return m_cache->Row() != nullptr; }
  HRESULT getText(ItemField field, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    const FieldValue v = m_cache->Field(field);
    if (!std::holds_alternative<std::string>(v)) return E_FAIL;
    return GiveText(std::get<std::string>(v), out);
  }
  HRESULT getInt(ItemField field, int32_t* out) {
    if (out == nullptr) return E_POINTER;
    const FieldValue v = m_cache->Field(field);
    if (!std::holds_alternative<int64_t>(v)) return E_FAIL;
    *out = static_cast<int32_t>(std::get<int64_t>(v));
    return S_OK;
  }
  HRESULT getBool(ItemField field, VARIANT_BOOL* out) {
    int32_t value = 0;
    if (out == nullptr) return E_POINTER;
    const HRESULT hr = getInt(field, &value);
    // Any nonzero value reads as VARIANT_TRUE.
    if (SUCCEEDED(hr)) *out = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
  }
  HRESULT getDate(ItemField field, DATE* out) {
    if (out == nullptr) return E_POINTER;
    const FieldValue v = m_cache->Field(field);
    // Dates stored as a double or as an integer are both accepted.
    if (std::holds_alternative<double>(v)) {
      *out = std::get<double>(v);
    } else if (std::holds_alternative<int64_t>(v)) {
      *out = static_cast<double>(std::get<int64_t>(v));
    } else {
      return E_FAIL;
    }
    return S_OK;
  }
  HRESULT put(ItemField field, const FieldValue& value) { return m_cache->Put(field, value) ? S_OK : E_FAIL; }
  // Stores 1 or 0, whatever nonzero VARIANT_BOOL value was given.
  HRESULT putBool(ItemField field, VARIANT_BOOL value) { return put(field, int64_t{value != 0 ? 1 : 0}); }
  HRESULT putDate(ItemField field, DATE value) { return put(field, double{value}); }
  // A text the item may lack (stored as NULL): read as "", and written
  // empty to remove it; longer than `limit` bytes is refused.
  HRESULT getOptionalText(ItemField field, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    // A missing item gives E_FAIL rather than "", so "" always means an existing item with no
    // value.
    if (!exists()) return E_FAIL;
    const FieldValue v = m_cache->Field(field);
    return GiveText(std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string(), out);
  }
  HRESULT putOptionalText(ItemField field, BSTR value, size_t limit) {
    const std::string text = Utf8FromBstr(value);
    if (text.size() > limit) return E_INVALIDARG;
    // An empty text is stored as an empty FieldValue, which removes the value.
    return put(field, text.empty() ? FieldValue{} : FieldValue{text});
  }
  HRESULT respond(bool accept, const VARIANT& comment) {
    std::string text;
    // The comment must convert to text before anything is written.
    if (!TextOf(comment, text)) return E_INVALIDARG;
    // Three separate writes, each of which drops the cache. For Accept they are Accepted=1,
    // Declined=0 and then the comment. A failure stops the sequence, and the writes already made
    // stay.
    if (put(ItemField::Accepted, int64_t{accept ? 1 : 0}) != S_OK ||
        put(ItemField::Declined, int64_t{accept ? 0 : 1}) != S_OK) {
      return E_FAIL;
    }
    return put(ItemField::Comment, text);
  }

  Ctx m_ctx;
  int64_t m_row;
  RowCachePtr m_cache;
};

class AppointmentObject final : public MessageBase<IGWAppointment> {
 public:
  using MessageBase::MessageBase;
  HRESULT get_Accepted(VARIANT_BOOL* v) override { return getBool(ItemField::Accepted, v); }
  HRESULT get_Flag62(VARIANT_BOOL* v) override { return getBool(ItemField::KindFlagC, v); }
  HRESULT get_Flag65(VARIANT_BOOL* v) override { return getBool(ItemField::KindFlagB, v); }
  // Reads the same Created field as get_Created.
  HRESULT get_Date66(DATE* v) override { return getDate(ItemField::Created, v); }
  HRESULT get_EndDate(DATE* v) override { return getDate(ItemField::EndDate, v); }
  HRESULT put_EndDate(DATE v) override { return putDate(ItemField::EndDate, v); }
  HRESULT get_Flag70(VARIANT_BOOL* v) override { return getBool(ItemField::KindFlagA, v); }
  HRESULT put_Flag70(VARIANT_BOOL v) override { return putBool(ItemField::KindFlagA, v); }
  HRESULT get_Place(BSTR* v) override { return getText(ItemField::Place, v); }
  HRESULT put_Place(BSTR v) override { return put(ItemField::Place, Utf8FromBstr(v)); }
  HRESULT get_StartDate(DATE* v) override { return getDate(ItemField::StartDate, v); }
  HRESULT put_StartDate(DATE v) override { return putDate(ItemField::StartDate, v); }
  // The VARIANT_BOOL argument of Accept and Decline is ignored.
  HRESULT Accept(VARIANT comment, VARIANT_BOOL) override { return respond(true, comment); }
  HRESULT Decline(VARIANT comment, VARIANT_BOOL) override { return respond(false, comment); }
  HRESULT get_AlarmTime(DATE* v) override { return getDate(ItemField::Alarm, v); }
  HRESULT put_AlarmTime(DATE v) override { return putDate(ItemField::Alarm, v); }
  HRESULT get_ShowAs(int32_t* v) override { return getInt(ItemField::ShowAs, v); }
  HRESULT put_ShowAs(int32_t v) override {
    // Only 0 to 3 is accepted.
    if (v < 0 || v > 3) return E_INVALIDARG;
    return put(ItemField::ShowAs, int64_t{v});
  }

 protected:
  // Answers IID_GWMessage and IID_GWAppointment only.
  bool answers(const IID& iid) const override { return iid == IID_GWMessage || iid == IID_GWAppointment; }
};

class TaskObject final : public MessageBase<IGWTask> {
 public:
  using MessageBase::MessageBase;
  HRESULT get_Accepted(VARIANT_BOOL* v) override { return getBool(ItemField::Accepted, v); }
  HRESULT get_TaskDate(DATE* v) override { return getDate(ItemField::TaskDate, v); }
  HRESULT put_TaskDate(DATE v) override { return putDate(ItemField::TaskDate, v); }
  HRESULT get_Flag64(VARIANT_BOOL* v) override { return getBool(ItemField::KindFlagC, v); }
  HRESULT get_Completed(VARIANT_BOOL* v) override { return getBool(ItemField::Completed, v); }
  HRESULT put_Completed(VARIANT_BOOL v) override { return putBool(ItemField::Completed, v); }
  HRESULT get_Flag68(VARIANT_BOOL* v) override { return getBool(ItemField::KindFlagD, v); }
  // Due dates use the EndDate field that appointments use for their end.
  HRESULT get_DueDate(DATE* v) override { return getDate(ItemField::EndDate, v); }
  HRESULT put_DueDate(DATE v) override { return putDate(ItemField::EndDate, v); }
  HRESULT get_Flag73(VARIANT_BOOL* v) override { return getBool(ItemField::KindFlagA, v); }
  HRESULT put_Flag73(VARIANT_BOOL v) override { return putBool(ItemField::KindFlagA, v); }
  HRESULT get_StartDate(DATE* v) override { return getDate(ItemField::StartDate, v); }
  HRESULT put_StartDate(DATE v) override { return putDate(ItemField::StartDate, v); }
  HRESULT get_PriorityText(BSTR* v) override { return getText(ItemField::PriorityText, v); }
  HRESULT put_PriorityText(BSTR v) override { return put(ItemField::PriorityText, Utf8FromBstr(v)); }
  HRESULT get_PriorityNumber(int32_t* v) override { return getInt(ItemField::PriorityNumber, v); }
  HRESULT put_PriorityNumber(int32_t v) override { return put(ItemField::PriorityNumber, int64_t{v}); }
  HRESULT Accept(VARIANT comment, VARIANT_BOOL) override { return respond(true, comment); }
  HRESULT Decline(VARIANT comment, VARIANT_BOOL) override { return respond(false, comment); }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWMessage || iid == IID_GWTask; }
};

class NoteObject final : public MessageBase<IGWNote> {
 public:
  using MessageBase::MessageBase;
  HRESULT get_Accepted(VARIANT_BOOL* v) override { return getBool(ItemField::Accepted, v); }
  HRESULT get_Flag62(VARIANT_BOOL* v) override { return getBool(ItemField::KindFlagC, v); }
  HRESULT get_Flag66(VARIANT_BOOL* v) override { return getBool(ItemField::KindFlagD, v); }
  HRESULT get_Flag69(VARIANT_BOOL* v) override { return getBool(ItemField::KindFlagA, v); }
  HRESULT put_Flag69(VARIANT_BOOL v) override { return putBool(ItemField::KindFlagA, v); }
  // Note dates use the StartDate field.
  HRESULT get_NoteDate(DATE* v) override { return getDate(ItemField::StartDate, v); }
  HRESULT put_NoteDate(DATE v) override { return putDate(ItemField::StartDate, v); }
  HRESULT Accept(VARIANT comment, VARIANT_BOOL) override { return respond(true, comment); }
  HRESULT Decline(VARIANT comment, VARIANT_BOOL) override { return respond(false, comment); }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWMessage || iid == IID_GWNote; }
};

// One class serves every kind without methods of its own; the kind's interface is passed in as
// kindIid.
template <class I>
class SimpleKindObject final : public MessageBase<I> {
 public:
  SimpleKindObject(Ctx ctx, int64_t row, FirstRead first, const IID* kindIid)
      : MessageBase<I>(std::move(ctx), row, std::move(first)), m_kindIid(kindIid) {}

 protected:
  bool answers(const IID& iid) const override {
    // A null kindIid leaves only IID_GWMessage.
    return iid == IID_GWMessage || (m_kindIid != nullptr && iid == *m_kindIid);
  }

 private:
  const IID* m_kindIid;
};

// ---- searches and the trash

bool IsValidFilter(const std::string& text) {
  // Compiles the filter only to check its syntax; the compiled filter is discarded.
  ItemFilter filter;
  std::string error;
  return filter.Compile(text, error);
}

// What a search of a query ended with.
struct SearchOutcome {
  // ok is false when the search failed, as opposed to finding nothing.
  bool ok = false;
  std::vector<int64_t> ids;
};

class AllMessagesObject final : public Object<IGWAllMessages> {
 public:
  AllMessagesObject(Ctx ctx, int64_t owner) : m_ctx(std::move(ctx)), m_owner(owner) {}
  HRESULT get_ContentsTable(IUnknown** table) override { return Give(MakeAccountTable(m_ctx, m_owner), table); }
  HRESULT Find(VARIANT filter, IUnknown** list) override {
    if (list == nullptr) return E_POINTER;
    *list = nullptr;
    std::string text;
    std::vector<int64_t> ids;
    // The filter must convert to text and compile.
    if (!TextOf(filter, text) || !IsValidFilter(text)) return E_INVALIDARG;
    // A search that fails is a failure, never an empty list.
    if (!m_ctx->po->Search({SearchPlace{m_owner, 0}}, text, ids)) return E_FAIL;
    // The list reads the found items in batches as they are walked.
    return Give(MakeMessageList(m_ctx, std::move(ids)), list);
  }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWAllMessages; }

 private:
  Ctx m_ctx;
  int64_t m_owner;
};

// The places of one query; shared by the query and its locations object.
struct Places {
  std::vector<SearchPlace> list;
};

class LocationsObject final : public Object<IGWLocations> {
 public:
  // Shares Places with its query, so additions and removals apply to the query's next Start.
  explicit LocationsObject(std::shared_ptr<Places> places) : m_places(std::move(places)) {}
  HRESULT Add(VARIANT place) override {
    if ((place.vt != VT_UNKNOWN && place.vt != VT_DISPATCH) || place.punkVal == nullptr) return E_INVALIDARG;
    SearchPlace p;
    // AccountOf is tried first; only when it fails does FolderOf decide. Anything neither
    // recognizes gives E_INVALIDARG.
    if (!AccountOf(place.punkVal, p.accountId) && !FolderOf(place.punkVal, p.folderId)) return E_INVALIDARG;
    m_places->list.push_back(p);
    return S_OK;
  }
  HRESULT Remove(int32_t index) override {
    // Indexes are 1-based; a number outside 1 to size() gives DISP_E_BADINDEX.
    if (index < 1 || index > static_cast<int32_t>(m_places->list.size())) return DISP_E_BADINDEX;
    m_places->list.erase(m_places->list.begin() + (index - 1));
    return S_OK;
  }
  HRESULT get_Count(int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<int32_t>(m_places->list.size());
    return S_OK;
  }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWLocations; }

 private:
  std::shared_ptr<Places> m_places;
};

class QueryObject final : public Object<IGWQuery> {
 public:
  QueryObject(Ctx ctx, int64_t owner) : m_ctx(std::move(ctx)), m_owner(owner), m_places(std::make_shared<Places>()) {}
  ~QueryObject() override {
    // Waits for a running search so the worker finishes before the query goes away.
    if (m_search.valid()) m_search.wait();
  }

  HRESULT Start() override {
    // Waits for any earlier search so that two workers never overlap.
    if (m_search.valid()) m_search.wait();
    std::vector<SearchPlace> places = m_places->list;
    // With no places given, the search covers the owner with folder id 0.
    if (places.empty()) places.push_back(SearchPlace{m_owner, 0});
    // The expression is checked here; the search runs on its own connection.
    if (!IsValidFilter(m_expression)) return E_INVALIDARG;
    m_completed = false;
    m_failed = false;
    m_results.clear();
    const std::string path = m_ctx->poHostPath;
    const std::string expression = m_expression;
    // The worker captures copies of the path, expression and places, and opens its own PostOffice.
    // It never touches this object or its connection.
    m_search = std::async(std::launch::async, [path, expression, places]() {
      SearchOutcome outcome;
      std::string error;
      auto po = PostOffice::Open(path, error);
      outcome.ok = po && po->Search(places, expression, outcome.ids);
      return outcome;
    });
    return S_OK;
  }
  // A search that failed is never reported as completed: Poll, Completed and
  // Results answer E_FAIL until the next Start.
  HRESULT Poll() override {
    // Poll never blocks. get() consumes the future, so only the first Poll that finds it ready
    // takes the outcome; later Polls keep the flags.
    if (m_search.valid() && m_search.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) {
      SearchOutcome outcome = m_search.get();
      m_failed = !outcome.ok;
      m_completed = outcome.ok;
      m_results = std::move(outcome.ids);
    }
    return m_failed ? E_FAIL : S_OK;
  }
  HRESULT get_Completed(VARIANT_BOOL* completed) override {
    if (completed == nullptr) return E_POINTER;
    *completed = m_completed ? VARIANT_TRUE : VARIANT_FALSE;
    // Reflects only what the last Poll found; this call does not check the search itself.
    return m_failed ? E_FAIL : S_OK;
  }
  HRESULT put_Expression(BSTR expression) override {
    const std::string text = Utf8FromBstr(expression);
    // An invalid expression is refused and the old one is kept.
    if (!IsValidFilter(text)) return E_INVALIDARG;
    m_expression = text;
    return S_OK;
  }
  HRESULT get_Expression(BSTR* expression) override { return GiveText(m_expression, expression); }
  HRESULT get_Locations(IUnknown** locations) override { return Give(new LocationsObject(m_places), locations); }
  HRESULT get_Results(IUnknown** list) override {
    if (list == nullptr) return E_POINTER;
    *list = nullptr;
    if (m_failed) return E_FAIL;
    // Until a Poll sees success, the list is empty rather than partial.
    return Give(MakeMessageList(m_ctx, m_completed ? m_results : std::vector<int64_t>{}), list);
  }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWQuery; }

 private:
  Ctx m_ctx;
  int64_t m_owner;
  std::shared_ptr<Places> m_places;
  std::string m_expression;
  std::future<SearchOutcome> m_search;
  std::vector<int64_t> m_results;
  // Set only by Poll, and reset by Start.
  bool m_completed = false;
  bool m_failed = false;
};

class TrashEntryObject final : public Object<IGWTrashEntry> {
 public:
  // Holds only the id text it was found by.
  explicit TrashEntryObject(std::string id) : m_id(std::move(id)) {}
  HRESULT get_MessageId(BSTR* id) override { return GiveText(m_id, id); }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWTrashEntry; }

 private:
  std::string m_id;
};

class TrashEntriesObject final : public Object<IGWTrashEntries> {
 public:
  TrashEntriesObject(Ctx ctx, int64_t owner) : m_ctx(std::move(ctx)), m_owner(owner) {}
  HRESULT get_Count(int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<int32_t>(m_ctx->po->TrashItems(m_owner).size());
    return S_OK;
  }
  HRESULT Find(VARIANT id, IUnknown** entry) override {
    if (entry == nullptr) return E_POINTER;
    *entry = nullptr;
    std::string text;
    if (!TextOf(id, text) || text.empty()) return E_INVALIDARG;
    // Only membership is checked; the entry holds the caller's own text.
    if (!m_ctx->po->IsItemInTrash(m_owner, text)) return E_INVALIDARG;
    return Give(new TrashEntryObject(text), entry);
  }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWTrashEntries; }

 private:
  Ctx m_ctx;
  int64_t m_owner;
};

class TrashObject final : public Object<IGWTrash> {
 public:
  TrashObject(Ctx ctx, int64_t owner) : m_ctx(std::move(ctx)), m_owner(owner) {}
  HRESULT get_Entries(IUnknown** entries) override { return Give(new TrashEntriesObject(m_ctx, m_owner), entries); }
  HRESULT Refresh() override {
    User u;
    // Only confirms that the owner can still be read; nothing is held to refresh.
    return m_ctx->po->GetUser(m_owner, u) ? S_OK : E_FAIL;
  }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWTrash; }

 private:
  Ctx m_ctx;
  int64_t m_owner;
};

}  // namespace

IUnknown* MakeFolder(const Ctx& ctx, int64_t folderRow) { return new FolderObject(ctx, folderRow); }
IUnknown* MakeFolders(const Ctx& ctx, int64_t ownerId, int64_t parentRow) {
  // A live collection of the subfolders of parentRow.
  return new FoldersObject(ctx, ownerId, parentRow, {}, false);
}
IUnknown* MakeFolderList(const Ctx& ctx, int64_t ownerId, std::vector<int64_t> folderRows) {
  // A fixed list; parent 0 is unused in this mode.
  return new FoldersObject(ctx, ownerId, 0, std::move(folderRows), true);
}
IUnknown* MakeMessages(const Ctx& ctx, int64_t folderRow) { return new MessagesObject(ctx, folderRow); }
IUnknown* MakeMessageList(const Ctx& ctx, std::vector<int64_t> itemRows) {
  return new MessageListObject(ctx, std::move(itemRows));
}
IUnknown* MakeAllMessages(const Ctx& ctx, int64_t ownerId) { return new AllMessagesObject(ctx, ownerId); }
IUnknown* MakeQuery(const Ctx& ctx, int64_t ownerId) { return new QueryObject(ctx, ownerId); }
IUnknown* MakeTrash(const Ctx& ctx, int64_t ownerId) { return new TrashObject(ctx, ownerId); }

namespace {

IUnknown* MakeMessageOf(const Ctx& ctx, FirstRead first) {
  // first.row must hold a row, since it is read without a check.
  const int64_t itemRow = first.row->id;
  const FieldValue& className = (*first.row)[ItemField::ClassName];
  // The kind follows the class name, tested in the order the callers test it.
  const std::string upper =
      ToUpperText(std::holds_alternative<std::string>(className) ? std::get<std::string>(className) : std::string());
  auto has = [&](const char* text) { return upper.find(text) != std::string::npos; };
  if (has("GW.MESSAGE.MAIL")) return new SimpleKindObject<IGWMail>(ctx, itemRow, std::move(first), &IID_GWMail);
  if (has("GW.MESSAGE.APPOINTMENT")) return new AppointmentObject(ctx, itemRow, std::move(first));
  if (has("GW.MESSAGE.NOTE")) return new NoteObject(ctx, itemRow, std::move(first));
  if (has("GW.MESSAGE.TASK")) return new TaskObject(ctx, itemRow, std::move(first));
  if (has("GW.MESSAGE.PHONE")) {
    return new SimpleKindObject<IGWPhoneMessage>(ctx, itemRow, std::move(first), &IID_GWPhoneMessage);
  }
  if (has("GW.MESSAGE.DOCUMENTREFERENCE")) {
    return new SimpleKindObject<IGWDocumentReference>(ctx, itemRow, std::move(first), &IID_GWDocumentReference);
  }
  return new SimpleKindObject<IGWMessage>(ctx, itemRow, std::move(first), nullptr);
}

}  // namespace

IUnknown* MakeMessage(const Ctx& ctx, int64_t itemRow) {
  // The object starts with the row read here: its properties cost no
  // further statement until it is refreshed or written.
  FirstRead first;
  first.row.emplace();
  // Returns nullptr when the row cannot be read; the snapshot is taken after the read.
  if (!ctx->po->GetItemRow(itemRow, *first.row)) return nullptr;
  first.snapshot = ctx->po->ReadSnapshot();
  return MakeMessageOf(ctx, std::move(first));
}

ItemReadAhead::~ItemReadAhead() {
  // A batch is ended only if Read began one.
  if (m_began) m_ctx->po->EndReadBatch();
}

void ItemReadAhead::Read(const std::vector<int64_t>& itemRows) {
  m_ctx->po->BeginReadBatch();
  m_began = true;
  m_ahead.clear();
  // A snapshot of 0 makes Holds false, so after a failed read every Take reads its item alone.
  m_snapshot = 0;
  std::vector<ItemRow> rows;
  std::vector<std::vector<Recipient>> recipients;
  // A read that fails leaves each item to its own read.
  if (!m_ctx->po->GetItemRows(itemRows, rows, recipients)) return;
  m_snapshot = m_ctx->po->ReadSnapshot();
  for (size_t n = 0; n < rows.size(); ++n) {
    FirstRead first;
    const int64_t id = rows[n].id;
    first.row = std::move(rows[n]);
    // recipients[n] is taken as the list belonging to rows[n].
    first.recipients = std::move(recipients[n]);
    m_ahead.emplace(id, std::move(first));
  }
}

bool ItemReadAhead::Holds(int64_t itemRow) {
  // A held row is served only under the snapshot it was read in.
  return m_snapshot != 0 && m_ahead.count(itemRow) != 0 && m_snapshot == m_ctx->po->ReadSnapshot();
}

IUnknown* ItemReadAhead::Take(int64_t itemRow) {
  if (!Holds(itemRow)) return MakeMessage(m_ctx, itemRow);
  const auto ahead = m_ahead.find(itemRow);
  FirstRead first = std::move(ahead->second);
  // Each held row serves once; a second Take of the same row reads it alone.
  m_ahead.erase(ahead);
  first.snapshot = m_snapshot;
  return MakeMessageOf(m_ctx, std::move(first));
}

IUnknown* FindMessage(const Ctx& ctx, int64_t ownerId, const std::string& itemId) {
  // The lookup reads the row it finds: one statement for both.
  FirstRead first;
  first.row.emplace();
  // A single statement finds the item and reads its row; nullptr when it is not found.
  if (!ctx->po->FindItemRow(ownerId, itemId, *first.row)) return nullptr;
  first.snapshot = ctx->po->ReadSnapshot();
  return MakeMessageOf(ctx, std::move(first));
}

bool FolderOf(IUnknown* object, int64_t& folderRow) {
  // Only a FolderObject from this file is recognized; any other object gives false.
  auto* folder = dynamic_cast<FolderObject*>(object);
  if (folder == nullptr) return false;
  folderRow = folder->row();
  return true;
}

}  // namespace platform::gw::client
