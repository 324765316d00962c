// Contents tables: the rows of a search list's, an account's or a book's
// contents with the columns a caller names, read from the post office in one
// go (one statement for items, two for a book's entries and their fields) at
// the first row asked for.

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "client_objects.h"
#include "platform/text.h"

namespace platform::gw::client {
namespace {

// What every table shares: the columns by name, the rows read once, and the
// cells and row objects of its kind.
template <class Row>
class TableObject : public Object<IGWContentsTable> {
 public:
  explicit TableObject(Ctx ctx) : m_ctx(std::move(ctx)) {}

  HRESULT AddColumn(BSTR name, int32_t* column) override {
    if (column == nullptr) return E_POINTER;
    *column = 0;
    const std::string text = Utf8FromBstr(name);
    const int kind = text.empty() ? -1 : kindOf(text);
    if (kind < 0) return E_INVALIDARG;
    m_columns.push_back(text);
    m_kinds.push_back(kind);
    m_read = false;
    *column = static_cast<int32_t>(m_columns.size());
    return S_OK;
  }
  HRESULT get_RowCount(int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    if (!ensureRead()) return E_FAIL;
    *count = static_cast<int32_t>(m_rows.size());
    return S_OK;
  }
  HRESULT Cell(int32_t row, int32_t column, VARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    if (!ensureRead()) return E_FAIL;
    if (row < 1 || row > static_cast<int32_t>(m_rows.size()) || column < 1 ||
        column > static_cast<int32_t>(m_columns.size())) {
      return DISP_E_BADINDEX;
    }
    VariantClear(value);
    cell(m_rows[row - 1], m_columns[column - 1], m_kinds[column - 1], *value);
    return S_OK;
  }
  HRESULT RowObject(int32_t row, IUnknown** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!ensureRead()) return E_FAIL;
    if (row < 1 || row > static_cast<int32_t>(m_rows.size())) return DISP_E_BADINDEX;
    return Give(rowObject(m_rows, static_cast<size_t>(row - 1)), object);
  }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWContentsTable; }
  // What a column name means to the table (its own number, told once when
  // the column is added), or -1 when nothing.
  virtual int kindOf(const std::string& name) const = 0;
  virtual bool read(std::vector<Row>& rows) = 0;
  virtual void cell(const Row& row, const std::string& column, int kind, VARIANT& value) const = 0;
  // The object of the row at `index` (0-based) of `rows`.
  virtual IUnknown* rowObject(const std::vector<Row>& rows, size_t index) = 0;
  Ctx m_ctx;

 private:
  bool ensureRead() {
    if (m_read) return true;
    m_rows.clear();
    if (!read(m_rows)) {
      m_rows.clear();
      return false;
    }
    m_read = true;
    return true;
  }
  std::vector<std::string> m_columns;
  std::vector<int> m_kinds;  // by column
  std::vector<Row> m_rows;
  bool m_read = false;
};

void PutText(VARIANT& value, const std::string& text) {
  value.vt = VT_BSTR;
  value.bstrVal = BstrFromUtf8(text);
}

void PutFlag(VARIANT& value, bool flag) {
  value.vt = VT_BOOL;
  value.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
}

void PutNumber(VARIANT& value, int32_t number) {
  value.vt = VT_I4;
  value.lVal = number;
}

// ---- items

class ItemTable final : public TableObject<ItemSummary> {
 public:
  // The items of a list in its order, or (ownerId set) every item of the
  // owner.
  ItemTable(Ctx ctx, std::vector<int64_t> itemRows, int64_t ownerId)
      : TableObject(std::move(ctx)), m_itemRows(std::move(itemRows)), m_owner(ownerId), m_ahead(m_ctx) {}

 protected:
  int kindOf(const std::string& name) const override {
    const Column which = column(name);
    return which == Column::None ? -1 : static_cast<int>(which);
  }
  bool read(std::vector<ItemSummary>& rows) override {
    return m_owner != 0 ? m_ctx->po->OwnerItemSummaries(m_owner, rows) : m_ctx->po->ItemSummaries(m_itemRows, rows);
  }
  void cell(const ItemSummary& row, const std::string&, int kind, VARIANT& value) const override {
    switch (static_cast<Column>(kind)) {
      case Column::Id: PutText(value, row.itemId); break;
      case Column::Modified:
        value.vt = VT_DATE;
        value.date = row.modified;
        break;
      case Column::Deleted: PutFlag(value, row.deleted); break;
      case Column::Hidden: PutFlag(value, row.hidden); break;
      case Column::ClassName: PutText(value, row.className); break;
      case Column::MadeKey:
        // Most items have none: no text made for them.
        if (!row.madeKey.empty()) PutText(value, row.madeKey);
        break;
      case Column::None: break;
    }
  }
  // Items taken row after row (a caller reading the items that differ,
  // which at a first docking are nearly all) are read PostOffice::kManyItems
  // at a time from the row taken on; one taken alone is read alone, so a few
  // items taken across a large table cost no reads of the rows between. An
  // item of the batch that no longer serves (a write since, an old snapshot)
  // is read alone too.
  IUnknown* rowObject(const std::vector<ItemSummary>& rows, size_t index) override {
    const int64_t item = rows[index].id;
    if (!m_ahead.Covers(item) && m_lastTaken && *m_lastTaken + 1 == index) {
      std::vector<int64_t> ahead;
      for (size_t n = index; n < rows.size() && ahead.size() < PostOffice::kManyItems; ++n) ahead.push_back(rows[n].id);
      m_ahead.Read(ahead);
    }
    m_lastTaken = index;
    return m_ahead.Take(item);
  }

 private:
  enum class Column { None, Id, Modified, Deleted, Hidden, ClassName, MadeKey };
  static Column column(const std::string& name) {
    static const std::pair<const char*, Column> kColumns[] = {{"Id", Column::Id},
                                                              {"Modified", Column::Modified},
                                                              {"Deleted", Column::Deleted},
                                                              {"Hidden", Column::Hidden},
                                                              {"Class Name", Column::ClassName},
                                                              {"Made Key", Column::MadeKey}};
    for (const auto& [text, which] : kColumns) {
      if (EqualsNoCase(name, text)) return which;
    }
    return Column::None;
  }
  std::vector<int64_t> m_itemRows;
  int64_t m_owner;
  ItemReadAhead m_ahead;
  std::optional<size_t> m_lastTaken;
};

// ---- entries

struct EntryRow {
  Entry entry;
  std::vector<EntryField> fields;
};

class EntryTable final : public TableObject<EntryRow> {
 public:
  EntryTable(Ctx ctx, int64_t book) : TableObject(std::move(ctx)), m_book(book) {}

 protected:
  enum class Own { Field, DisplayName, Email, ObjectType, Revision, BookName };
  // Any name is a field of the entries, but for the entry's own values.
  int kindOf(const std::string& name) const override {
    // The entry's own name and address under the names the formulas know.
    static const std::pair<const char*, Own> kOwn[] = {
        {"Display Name", Own::DisplayName},   {"E-Mail Address", Own::Email}, {"Email Address", Own::Email},
        {"Internet Address", Own::Email},     {"Object Type", Own::ObjectType}, {"Revision", Own::Revision},
        {"Address Book Name", Own::BookName}};
    for (const auto& [text, which] : kOwn) {
      if (EqualsNoCase(name, text)) return static_cast<int>(which);
    }
    return static_cast<int>(Own::Field);
  }
  bool read(std::vector<EntryRow>& rows) override {
    std::vector<Entry> entries;
    std::vector<std::vector<EntryField>> fields;
    AddressBook book;
    if (!m_ctx->po->GetBook(m_book, book) || !m_ctx->po->BookRows(m_book, entries, fields)) return false;
    m_bookName = book.name;
    rows.reserve(entries.size());
    for (size_t n = 0; n < entries.size(); ++n) rows.push_back(EntryRow{std::move(entries[n]), std::move(fields[n])});
    return true;
  }
  void cell(const EntryRow& row, const std::string& name, int kind, VARIANT& value) const override {
    switch (static_cast<Own>(kind)) {
      case Own::DisplayName: return PutText(value, row.entry.displayName);
      case Own::Email: return PutText(value, row.entry.email);
      case Own::ObjectType: return PutNumber(value, row.entry.objectType);
      case Own::Revision: return PutNumber(value, row.entry.revision);
      case Own::BookName: return PutText(value, m_bookName);
      case Own::Field: break;
    }
    for (const EntryField& field : row.fields) {
      if (!EqualsNoCase(field.name, name)) continue;
      if (!field.value) {
        value.vt = VT_NULL;
        return;
      }
      return PutText(value, *field.value);
    }
    value.vt = VT_EMPTY;
  }
  IUnknown* rowObject(const std::vector<EntryRow>& rows, size_t index) override {
    return MakeEntry(m_ctx, rows[index].entry.id);
  }

 private:
  int64_t m_book;
  std::string m_bookName;
};

}  // namespace

IUnknown* MakeListTable(const Ctx& ctx, std::vector<int64_t> itemRows) {
  return new ItemTable(ctx, std::move(itemRows), 0);
}
IUnknown* MakeAccountTable(const Ctx& ctx, int64_t ownerId) { return new ItemTable(ctx, {}, ownerId); }
IUnknown* MakeBookTable(const Ctx& ctx, int64_t bookRow) { return new EntryTable(ctx, bookRow); }

}  // namespace platform::gw::client
