#pragma once
// CGWContentsTable: a contents table of the client (the items of a search
// list, every item of an account, the entries of a book) with the columns
// its user names. The rows are read in one go at Read and answered from the
// table afterwards; a row's object is bound into an empty wrapper on demand.
// An entry bound from a table row keeps the row's name, address, object
// type, revision and fields as the entry's values (see CGWAddressBookEntry),
// so reading them costs no further call. Made empty by its user, bound by a
// collection's GetContentsTable.

#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/datetime.h"
#include "platform/wintypes.h"

class CGWAddressBookEntry;
class CGWMessage;
class CGWSession;
class IGWContentsTable;

class CGWContentsTable {
 public:
  // Binds an empty table to a collection's contents table (the
  // collection's interface answers get_ContentsTable): 1, or 0.
  template <class Interface>
  int BindTo(CGWSession* session, Interface* collection) {
    IUnknown* result = nullptr;
    if (collection == nullptr || FAILED(collection->get_ContentsTable(&result)) || result == nullptr) {
      if (result != nullptr) result->Release();
      return 0;
    }
    if (!SetInterface(session, result, platform::TRUE)) return 0;
    return Attach(session);
  }

  CGWContentsTable() = default;
  ~CGWContentsTable();
  CGWContentsTable(const CGWContentsTable&) = delete;
  CGWContentsTable& operator=(const CGWContentsTable&) = delete;

  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  int Attach(CGWSession* session);
  // Adds a column by name: its 1-based number, 0 when the table refuses the
  // name (or has no interface).
  int AddColumn(const std::string& name);
  // Reads the rows: 1, or 0 when the client could not read them.
  int Read();
  // The rows as the last Read found them.
  int GetRowCount() const { return m_nRows; }

  // Cells (1-based row and column). A text cell without a value (no field,
  // a field without a value) reads as ""; `present` says whether the entry
  // has the field at all.
  std::string GetText(int row, int column);
  std::string GetText(int row, int column, bool& present);
  DATE GetDate(int row, int column);
  bool GetFlag(int row, int column);
  int GetNumber(int row, int column);

  // Binds the (empty) message wrapper to the row's item and reads its modify
  // date, as CGWMessageList::GetItem does: 1, or 0.
  int GetMessage(int row, CGWMessage* message);
  // Binds the (empty) entry wrapper to the row's entry and gives it the
  // row's values (the entry's own columns and every other column as a
  // field): 1, or 0.
  int GetEntry(int row, CGWAddressBookEntry* entry);
  void Release();

  bool HasInterface() const { return m_pTable != nullptr; }

 private:
  // The cell into `value` (cleared first); false when the client refused.
  bool cell(int row, int column, VARIANT& value);
  // What a column gives an entry (GetEntry): one of its own values, or a
  // field, named first by this column or again by a later one.
  enum class EntryColumn { Field, FieldAgain, DisplayName, EmailAddress, ObjectType, Revision, AddressBookName };
  int m_nRows = 0;
  std::vector<std::string> m_columns;
  std::vector<EntryColumn> m_entryColumns;  // by column, set with the name
  IGWContentsTable* m_pTable = nullptr;
  CGWSession* m_pSession = nullptr;
};
