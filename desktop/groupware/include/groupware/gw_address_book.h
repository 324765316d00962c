#pragma once
// The user's address books: CGWAddressBooks (the account's collection),
// CGWAddressBook (one book), CGWAddressBookEntries (a book's entries) and
// CGWAddressBookEntry (one entry: a person, a resource or group, or an
// organisation) with the custom fields that link it to a handheld contact.
// Wrappers are created empty by their user, bound by the collection method
// that finds them, and deleted by their user; deleting a wrapper never
// deletes anything in the mailbox.

#include <memory>
#include <string>
#include <vector>

#include "groupware/gw_address.h"
#include "platform/com.h"
#include "platform/wintypes.h"

class CGWAddresses;
class CGWContentsTable;
class CGWField;
class CGWFieldDefinitions;
class CGWFields;
class CGWSession;
class IGWAddressBook;
class IGWAddressBookEntries;
class IGWAddressBookEntry;
class IGWAddressBooks;

class CGWAddressBook;
class CGWAddressBookEntries;
class CGWAddressBookEntry;

class CGWAddressBooks {
 public:
  CGWAddressBooks();
  ~CGWAddressBooks();
  CGWAddressBooks(const CGWAddressBooks&) = delete;
  CGWAddressBooks& operator=(const CGWAddressBooks&) = delete;

  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  int Attach(CGWSession* session);
  // Creates a book of that name and binds the caller's book wrapper to it.
  int Add(const std::string& name, CGWAddressBook* book);
  // Creates a book of that name for a caller that keeps no wrapper of it
  // (the console's new-book dialog); 1 when the client made it.
  int Add(const std::string& name);
  int GetItem(int index, CGWAddressBook* book);
  int GetItemByName(const std::string& name, CGWAddressBook* book);
  void Release();

  int GetCount() const { return m_nCount; }
  bool HasInterface() const { return m_pBooks != nullptr; }

 private:
  int bind(IUnknown* result, CGWAddressBook* book);
  int m_nCount = 0;
  IGWAddressBooks* m_pBooks = nullptr;
  IID m_iid;
  CGWSession* m_pSession = nullptr;
};

class CGWAddressBook {
 public:
  CGWAddressBook();
  ~CGWAddressBook();
  CGWAddressBook(const CGWAddressBook&) = delete;
  CGWAddressBook& operator=(const CGWAddressBook&) = delete;

  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  int Attach(CGWSession* session);
  int ReadName();
  int ReadKind();
  int ReadState();
  int Refresh();
  // Makes the entries collection available (kept, not refreshed, once made).
  int GetEntries();
  // Takes the field definitions again and re-reads their count.
  int GetFieldDefinitions();
  // Deletes the owned collections and releases the interface.
  void Release();

  const std::string& GetName() const { return m_strName; }
  int GetKind() const { return m_nKind; }
  int GetState() const { return m_nState; }
  CGWAddressBookEntries* GetEntryCollection() const { return m_pEntries.get(); }
  CGWFieldDefinitions* GetFieldDefinitionCollection() const { return m_pFieldDefinitions.get(); }
  bool HasInterface() const { return m_pBook != nullptr; }

 private:
  std::unique_ptr<CGWAddressBookEntries> m_pEntries;
  std::unique_ptr<CGWFieldDefinitions> m_pFieldDefinitions;
  std::string m_strName;
  int m_nKind = 0;
  int m_nState = 0;
  IGWAddressBook* m_pBook = nullptr;
  IID m_iid;
  CGWSession* m_pSession = nullptr;
};

class CGWAddressBookEntries {
 public:
  CGWAddressBookEntries();
  ~CGWAddressBookEntries();
  CGWAddressBookEntries(const CGWAddressBookEntries&) = delete;
  CGWAddressBookEntries& operator=(const CGWAddressBookEntries&) = delete;

  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  int Attach(CGWSession* session);
  // The entries matching an address-book formula, as addresses in the holder
  // (created there when missing). A book without entries gives 1 and leaves
  // the holder as it was.
  int Find(const std::string& formula, std::unique_ptr<CGWAddresses>& holder);
  int AddEntry(CGWAddressBookEntry* entry, const std::string& displayName, const std::string& emailAddress,
               const std::string& addressType, int objectType);
  int GetEntry(int index, CGWAddressBookEntry* entry);
  // The book's contents table into the caller's (empty) table wrapper: row
  // n is entry n.
  int GetContentsTable(CGWContentsTable* table);
  void Release();

  int GetCount() const { return m_nCount; }
  bool HasInterface() const { return m_pEntries != nullptr; }
  bool HasSecondInterface() const { return m_pEntries2 != nullptr; }
  const IID& GetInterfaceId() const { return m_iid; }

 private:
  int readCount();
  int m_nCount = 0;
  IGWAddressBookEntries* m_pEntries = nullptr;
  IGWAddressBookEntries* m_pEntries2 = nullptr;
  IID m_iid;
  CGWSession* m_pSession = nullptr;
};

class CGWAddressBookEntry : public CGWAddress {
 public:
  CGWAddressBookEntry();
  ~CGWAddressBookEntry() override;

  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  // Remembers the session; reads nothing.
  int Attach(CGWSession* session) override;
  int ReadName();
  // The name of the book the entry belongs to.
  int ReadAddressBookName();
  // Write the display name (resp. e-mail address): 1 and the new cached
  // value when the client took it (the change counter grows by 1), else 0.
  int SetName(const std::string& name);
  int SetAddress(const std::string& address);
  int ReadObjectType();
  // The entry's modification count (second interface); 0 without it.
  int ReadRevision();
  int ReadChangeCount() { return ReadRevision(); }
  int Refresh();
  // Deletes the entry in the book; 1 when the client did.
  int Delete();

  // Custom fields (type 1, text). An entry bound from a contents table row
  // answers GetFieldText and HasField for the fields the table had as
  // columns from the row (no call), and keeps them current through its own
  // writes; other fields are asked of the client.
  int GetFields();
  // Puts the named field into the holder, or leaves the holder empty when the
  // entry has no such field; 1 unless the fields cannot be read.
  int FindField(std::unique_ptr<CGWField>& holder, const std::string& name);
  std::string GetFieldText(const std::string& name);
  int SetFieldText(const std::string& name, const std::string& text);
  int HasField(const std::string& name);

  const std::string& GetAddressBookName() const { return m_strAddressBookName; }
  int GetRevision() const { return m_nRevision; }
  int GetChangeCounter() const { return m_nChangeCounter; }
  void AddToChangeCounter(int amount) { m_nChangeCounter += amount; }
  CGWFields* GetFieldCollection() const { return m_pFields.get(); }
  bool HasEntryInterface() const { return m_pEntry != nullptr; }
  bool HasSecondInterface() const { return m_pEntry2 != nullptr; }
  const IID& GetInterfaceId() const { return m_iid; }
  void Release() override;

 protected:
  IGWAddress* addressInterface() const override;

 private:
  friend class CGWContentsTable;
  // A field as a contents table row had it: whether the entry has it, and
  // its text ("" also for a field without a value).
  struct RowField {
    std::string name;
    bool present = false;
    std::string text;
  };
  void keepRowField(const std::string& name, bool present, const std::string& text);
  // The same for a name the row has not given yet (no search for it).
  void addRowField(const std::string& name, bool present, std::string text);
  RowField* rowField(const std::string& name);
  std::vector<RowField> m_rowFields;
  std::unique_ptr<CGWFields> m_pFields;
  std::string m_strAddressBookName;
  int m_nRevision = 0;
  int m_nChangeCounter = 0;
  IGWAddressBookEntry* m_pEntry = nullptr;
  IGWAddressBookEntry* m_pEntry2 = nullptr;
  IID m_iid;
};
