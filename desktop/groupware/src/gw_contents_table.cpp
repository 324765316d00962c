/*
 * Reads a contents table cell by cell and copies rows into address book entries, or hands row
 * objects to messages. AddColumn registers a column and classifies its name once. Read fetches the
 * row count that bounds GetMessage and GetEntry. The typed getters read one cell each through a
 * VARIANT that is cleared before reuse and on scope exit. GetEntry binds the row object to the
 * entry, then routes each column either into the entry's own cached members or into its list of
 * row fields.
 */
#include "groupware/gw_contents_table.h"

#include "groupware/gw_address_book.h"
#include "groupware/gw_message.h"
#include "platform/gwapi.h"
#include "platform/text.h"
#include "wrapper_support.h"

using gwsupport::BstrArg;
using platform::BOOL;

namespace {

// A VARIANT that frees what the client put into it.
struct CellValue {
  VARIANT value;
  CellValue() { VariantInit(&value); }
  ~CellValue() { VariantClear(&value); }
  // Copying is deleted so that one VARIANT is never cleared twice.
  CellValue(const CellValue&) = delete;
  CellValue& operator=(const CellValue&) = delete;
};

}  // namespace

CGWContentsTable::~CGWContentsTable() { Release(); }

int CGWContentsTable::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  if (session != nullptr) m_pSession = session;
  return gwsupport::BindInterface(m_pTable, IID_GWContentsTable, source, release);
}

int CGWContentsTable::Attach(CGWSession* session) {
  // Unlike the other wrappers, this fails silently, with no error shown.
  if (session == nullptr || m_pTable == nullptr) return 0;
  m_pSession = session;
  return 1;
}

int CGWContentsTable::AddColumn(const std::string& name) {
  if (m_pTable == nullptr) return 0;
  int32_t column = 0;
  BstrArg text(name);
  if (FAILED(m_pTable->AddColumn(text, &column)) || column < 1) return 0;
  // The table numbers columns from 1, so column 3 lands at index 2. Adding column 3 first grows
  // both vectors to three slots, the first two unnamed and marked Field.
  const size_t index = static_cast<size_t>(column) - 1;
  if (index >= m_columns.size()) {
    m_columns.resize(index + 1);
    m_entryColumns.resize(index + 1, EntryColumn::Field);
  }
  m_columns[index] = name;
  // Told apart once here rather than for every cell of every row.
  static const std::pair<const char*, EntryColumn> kOwn[] = {{"Display Name", EntryColumn::DisplayName},
                                                             {"E-Mail Address", EntryColumn::EmailAddress},
                                                             {"Object Type", EntryColumn::ObjectType},
                                                             {"Revision", EntryColumn::Revision},
                                                             {"Address Book Name", EntryColumn::AddressBookName}};
  EntryColumn kind = EntryColumn::Field;
  for (const auto& [text, which] : kOwn) {
    if (platform::EqualsNoCase(name, text)) kind = which;
  }
  // Only a plain field column is checked against earlier slots. Adding Phone then PHONE marks the
  // second FieldAgain, which GetEntry writes through a search instead of appending a duplicate.
  for (size_t earlier = 0; kind == EntryColumn::Field && earlier < index; ++earlier) {
    if (platform::EqualsNoCase(m_columns[earlier], name)) kind = EntryColumn::FieldAgain;
  }
  m_entryColumns[index] = kind;
  return column;
}

int CGWContentsTable::Read() {
  // Zeroed first so that any failure leaves no rows to read; a negative count is rejected.
  m_nRows = 0;
  int32_t count = 0;
  if (m_pTable == nullptr || FAILED(m_pTable->get_RowCount(&count)) || count < 0) return 0;
  m_nRows = count;
  return 1;
}

bool CGWContentsTable::cell(int row, int column, VARIANT& value) {
  // Clearing first lets a caller pass a VARIANT that already holds a value without leaking it.
  VariantClear(&value);
  return m_pTable != nullptr && SUCCEEDED(m_pTable->Cell(row, column, &value));
}

std::string CGWContentsTable::GetText(int row, int column, bool& present) {
  CellValue v;
  present = false;
  if (!cell(row, column, v.value)) return std::string();
  // present means the cell is non-empty, of any type: a VT_I4 cell gives present true and empty
  // text.
  present = v.value.vt != VT_EMPTY;
  return v.value.vt == VT_BSTR ? platform::Utf8FromBstr(v.value.bstrVal) : std::string();
}

std::string CGWContentsTable::GetText(int row, int column) {
  bool present = false;
  return GetText(row, column, present);
}

DATE CGWContentsTable::GetDate(int row, int column) {
  CellValue v;
  // A cell of another type, or a failed read, gives 0.0; GetFlag gives false and GetNumber gives 0
  // the same way.
  return cell(row, column, v.value) && v.value.vt == VT_DATE ? v.value.date : 0.0;
}

bool CGWContentsTable::GetFlag(int row, int column) {
  CellValue v;
  return cell(row, column, v.value) && v.value.vt == VT_BOOL && v.value.boolVal != VARIANT_FALSE;
}

int CGWContentsTable::GetNumber(int row, int column) {
  CellValue v;
  return cell(row, column, v.value) && v.value.vt == VT_I4 ? v.value.lVal : 0;
}

int CGWContentsTable::GetMessage(int row, CGWMessage* message) {
  if (message == nullptr || m_pTable == nullptr || row < 1 || row > m_nRows) return 0;
  // releaseSource is called before the fetch, so it runs even when the fetch fails.
  message->releaseSource();
  IUnknown* item = nullptr;
  if (FAILED(m_pTable->RowObject(row, &item)) || item == nullptr) {
    if (item != nullptr) item->Release();
    return 0;
  }
  return message->takeListed(m_pSession, item);
}

int CGWContentsTable::GetEntry(int row, CGWAddressBookEntry* entry) {
  if (entry == nullptr || m_pTable == nullptr || row < 1 || row > m_nRows) return 0;
  IUnknown* object = nullptr;
  if (FAILED(m_pTable->RowObject(row, &object)) || object == nullptr) {
    if (object != nullptr) object->Release();
    return 0;
  }
  // With release set, the entry's SetInterface releases object itself, whether it succeeds or not.
  if (!entry->SetInterface(m_pSession, object, platform::TRUE) || !entry->Attach(m_pSession)) return 0;
  // A wrapper that held no row's fields takes each field once, unsearched.
  const bool fresh = entry->m_rowFields.empty();
  if (fresh) entry->m_rowFields.reserve(m_columns.size());
  for (size_t c = 0; c < m_columns.size(); ++c) {
    const std::string& name = m_columns[c];
    // Unnamed slots, left when a column number skipped ahead, are passed over.
    if (name.empty()) continue;
    const int column = static_cast<int>(c) + 1;
    switch (m_entryColumns[c]) {
      case EntryColumn::DisplayName: entry->m_strDisplayName = GetText(row, column); break;
      case EntryColumn::EmailAddress: entry->m_strEmailAddress = GetText(row, column); break;
      // A cell that is not VT_I4 stores 0 here.
      case EntryColumn::ObjectType: entry->m_nObjectType = GetNumber(row, column); break;
      case EntryColumn::Revision: entry->m_nRevision = GetNumber(row, column); break;
      case EntryColumn::AddressBookName: entry->m_strAddressBookName = GetText(row, column); break;
      case EntryColumn::Field:
      case EntryColumn::FieldAgain: {
        bool present = false;
        std::string text = GetText(row, column, present);
        // In a fresh list, the first column of each name can be appended directly. A FieldAgain
        // column, or any column for a wrapper that already held row fields, goes through
        // keepRowField so the name is updated in place rather than listed twice.
        if (fresh && m_entryColumns[c] == EntryColumn::Field) {
          entry->addRowField(name, present, std::move(text));
        } else {
          entry->keepRowField(name, present, text);
        }
        break;
      }
    }
  }
  return 1;
}

void CGWContentsTable::Release() {
  gwsupport::ReleaseInterface(m_pTable);
  m_pSession = nullptr;
  m_nRows = 0;
  // Columns must be added again after Release.
  m_columns.clear();
  m_entryColumns.clear();
}
