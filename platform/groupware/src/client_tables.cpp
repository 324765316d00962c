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
    if (text.empty() || !knows(text)) return E_INVALIDARG;
    m_columns.push_back(text);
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
    cell(m_rows[row - 1], m_columns[column - 1], *value);
    return S_OK;
  }
  HRESULT RowObject(int32_t row, IUnknown** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!ensureRead()) return E_FAIL;
    if (row < 1 || row > static_cast<int32_t>(m_rows.size())) return DISP_E_BADINDEX;
    return Give(rowObject(m_rows[row - 1]), object);
  }

 protected:
  bool answers(const IID& iid) const override { return iid == IID_GWContentsTable; }
  // Whether a column name means anything to the table.
  virtual bool knows(const std::string& name) const = 0;
  virtual bool read(std::vector<Row>& rows) = 0;
  virtual void cell(const Row& row, const std::string& column, VARIANT& value) const = 0;
  virtual IUnknown* rowObject(const Row& row) = 0;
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
      : TableObject(std::move(ctx)), m_itemRows(std::move(itemRows)), m_owner(ownerId) {}

 protected:
  bool knows(const std::string& name) const override { return column(name) != Column::None; }
  bool read(std::vector<ItemSummary>& rows) override {
    return m_owner != 0 ? m_ctx->po->OwnerItemSummaries(m_owner, rows) : m_ctx->po->ItemSummaries(m_itemRows, rows);
  }
  void cell(const ItemSummary& row, const std::string& name, VARIANT& value) const override {
    switch (column(name)) {
      case Column::Id: PutText(value, row.itemId); break;
      case Column::Modified:
        value.vt = VT_DATE;
        value.date = row.modified;
        break;
      case Column::Deleted: PutFlag(value, row.deleted); break;
      case Column::Hidden: PutFlag(value, row.hidden); break;
      case Column::ClassName: PutText(value, row.className); break;
      case Column::None: break;
    }
  }
  IUnknown* rowObject(const ItemSummary& row) override { return MakeMessage(m_ctx, row.id); }

 private:
  enum class Column { None, Id, Modified, Deleted, Hidden, ClassName };
  static Column column(const std::string& name) {
    static const std::pair<const char*, Column> kColumns[] = {{"Id", Column::Id},
                                                              {"Modified", Column::Modified},
                                                              {"Deleted", Column::Deleted},
                                                              {"Hidden", Column::Hidden},
                                                              {"Class Name", Column::ClassName}};
    for (const auto& [text, which] : kColumns) {
      if (EqualsNoCase(name, text)) return which;
    }
    return Column::None;
  }
  std::vector<int64_t> m_itemRows;
  int64_t m_owner;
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
  // Any name is a field of the entries.
  bool knows(const std::string&) const override { return true; }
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
  void cell(const EntryRow& row, const std::string& name, VARIANT& value) const override {
    // The entry's own name and address under the names the formulas know.
    if (EqualsNoCase(name, "Display Name")) return PutText(value, row.entry.displayName);
    if (EqualsNoCase(name, "E-Mail Address") || EqualsNoCase(name, "Email Address") ||
        EqualsNoCase(name, "Internet Address")) {
      return PutText(value, row.entry.email);
    }
    if (EqualsNoCase(name, "Object Type")) return PutNumber(value, row.entry.objectType);
    if (EqualsNoCase(name, "Revision")) return PutNumber(value, row.entry.revision);
    if (EqualsNoCase(name, "Address Book Name")) return PutText(value, m_bookName);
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
  IUnknown* rowObject(const EntryRow& row) override { return MakeEntry(m_ctx, row.entry.id); }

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
