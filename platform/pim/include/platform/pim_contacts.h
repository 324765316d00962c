#pragma once
// The handheld's contacts, in place of the handheld's contacts application
// and its object model: an application object that logs on and off, the
// contacts folder with its item collection, and contact items with their
// properties. Every handheld process (contactbridge during a remote call,
// the handheld client, tools) reaches the same store: the SQLite file
// "contacts.db" in the handheld machine's directory (KESTROVANE_DEVICE).
// Desktop processes never open it.
//
// Object ids: a contact gets its id when it is first saved; ids start at 1,
// stay with the contact for its life and are never used again in that store.
// A store made anew (the file gone, as after a reset) starts again at 1 and
// has a new generation (GetStoreGeneration). A copy of the file put back (a
// backup restored) gives out again the ids given since the copy was made:
// its counter of ids and its anchor (GetStoreFacts) are the copy's.
//
// Collections: an item collection lists contacts by ascending object id
// (creation order), 1-based. It is live: a change made through it, through
// another collection or object, or by another process shows at its next
// call. A restricted collection lists the contacts of its collection that
// match a restriction.
//
// Restrictions (Restrict, Find): comparisons of a property with a quoted
// text, joined with AND, OR, NOT and parentheses:
//     [Categories] = "Work" OR [Categories] = "Home"
//     [Email1Address] > "" AND ([LastName] > "Sl" AND [LastName] < "Sn")
// Properties are the names of ContactProperty in square brackets (any case);
// operators = <> < > <= >=; a text is in double quotation marks, a quotation
// mark inside it doubled (""). Keywords are matched without case. Texts
// compare without case (the case-insensitive order both machines share), so
// "work" equals "Work". The text is parsed into a tree and evaluated with
// its values bound as parameters; it never becomes part of an SQL text.
//
// Results: HRESULTs. S_OK; S_FALSE where a call says "none"; E_INVALIDARG
// for a malformed restriction, an unknown object id or a bad argument;
// DISP_E_BADINDEX for a position outside the collection; E_FAIL for a call
// before Logon, a contact that was deleted meanwhile, or a storage failure.
// Every failure sets the calling thread's last error (platform/error.h):
// ERROR_INVALID_PARAMETER, ERROR_NOT_READY (not logged on),
// ERROR_FILE_NOT_FOUND (the contact is gone), or the storage's error
// (ERROR_LOCK_VIOLATION when another process held the file too long,
// ERROR_CANTOPEN, ERROR_DISK_FULL, ...).
//
// Threads: objects may be used from any thread, one call at a time per
// object; processes may use the store at once.

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com.h"
#include "platform/wintypes.h"

namespace platform::pim {

// The folder id of the contacts folder (GetDefaultFolder).
constexpr int olFolderContacts = 10;

// The text properties of a contact.
enum class ContactProperty : int {
  LastName,
  FirstName,
  MiddleName,
  Suffix,
  Title,
  CompanyName,
  BusinessTelephoneNumber,
  HomeTelephoneNumber,
  MobileTelephoneNumber,
  PagerNumber,
  Email1Address,
  BusinessAddressStreet,
  BusinessAddressCity,
  BusinessAddressState,
  BusinessAddressPostalCode,
  BusinessAddressCountry,
  JobTitle,
  Business2TelephoneNumber,
  Home2TelephoneNumber,
  BusinessFaxNumber,
  HomeFaxNumber,
  Body,
  Department,
  WebPage,
  OfficeLocation,
  Spouse,
  HomeAddressStreet,
  HomeAddressCity,
  HomeAddressState,
  HomeAddressPostalCode,
  HomeAddressCountry,
  OtherAddressStreet,
  OtherAddressCity,
  OtherAddressState,
  OtherAddressPostalCode,
  OtherAddressCountry,
  AssistantName,
  AssistantTelephoneNumber,
  Email2Address,
  Email3Address,
  CarTelephoneNumber,
  RadioTelephoneNumber,
  // The contact's category names as one text, "Work, Home".
  Categories,
  FileAs,
};
constexpr size_t kContactPropertyCount = static_cast<size_t>(ContactProperty::FileAs) + 1;

// The property's name ("LastName"); the one the restrictions and tools use.
const char* ContactPropertyName(ContactProperty property);
// The property of a name, compared without case; false for an unknown name.
bool ContactPropertyFromName(std::string_view name, ContactProperty& property);

class ContactStore;

// One contact: its properties in memory, written by Save. A contact read
// from the store remembers which properties were set since, and Save writes
// only those, so what another process changed meanwhile in other properties
// stays.
class ContactItem {
 public:
  ~ContactItem();
  ContactItem(const ContactItem&) = delete;
  ContactItem& operator=(const ContactItem&) = delete;

  // 0 until the contact is first saved.
  DWORD Oid() const { return m_oid; }
  const std::u16string& Get(ContactProperty property) const;
  void Set(ContactProperty property, std::u16string_view value);
  // The birthday as an automation date; 0 = none.
  DATE Birthday() const { return m_birthday; }
  void SetBirthday(DATE birthday);

  // Adds the contact (a new one gets its object id) or writes the changed
  // properties. E_FAIL with ERROR_FILE_NOT_FOUND when the contact was
  // deleted meanwhile.
  HRESULT Save();
  // Removes the contact from the store; a new contact that was never saved
  // is only forgotten. Save after Delete fails.
  HRESULT Delete();

 private:
  friend class ContactStore;
  explicit ContactItem(std::shared_ptr<ContactStore> store);

  std::shared_ptr<ContactStore> m_store;
  DWORD m_oid = 0;
  bool m_deleted = false;
  std::array<std::u16string, kContactPropertyCount> m_values;
  DATE m_birthday = 0;
  std::bitset<kContactPropertyCount> m_changed;
  bool m_birthdayChanged = false;
};

// The contacts of a folder, or those of them that match a restriction.
class ContactItems {
 public:
  ~ContactItems();
  ContactItems(const ContactItems&) = delete;
  ContactItems& operator=(const ContactItems&) = delete;

  HRESULT GetCount(int& count);
  // The contact at a 1-based position.
  HRESULT Item(int index, std::unique_ptr<ContactItem>& item);
  // A new, empty contact; it joins the store when it is saved.
  HRESULT Add(std::unique_ptr<ContactItem>& item);
  // Deletes the contact at a 1-based position.
  HRESULT Remove(int index);
  // The contacts of this collection that also match the restriction.
  HRESULT Restrict(std::u16string_view restriction, std::unique_ptr<ContactItems>& items);
  // The first contact of this collection that matches the restriction
  // (S_FALSE and no item when none does); FindNext gives the next one of the
  // same search (S_FALSE at its end, or before any Find).
  HRESULT Find(std::u16string_view restriction, std::unique_ptr<ContactItem>& item);
  HRESULT FindNext(std::unique_ptr<ContactItem>& item);

 private:
  friend class ContactStore;
  friend class ContactsFolder;
  struct Condition;
  ContactItems(std::shared_ptr<ContactStore> store, std::shared_ptr<const Condition> condition);
  HRESULT Refresh();

  std::shared_ptr<ContactStore> m_store;
  std::shared_ptr<const Condition> m_condition;
  // The object ids in order, and the store's change stamp they were read at.
  std::vector<DWORD> m_oids;
  uint64_t m_stamp = 0;
  bool m_loaded = false;
  // The current search of Find/FindNext.
  std::vector<DWORD> m_found;
  size_t m_nextFound = 0;
};

class ContactsFolder {
 public:
  HRESULT GetItems(std::unique_ptr<ContactItems>& items);

 private:
  friend class PocketOutlookApplication;
  explicit ContactsFolder(std::shared_ptr<ContactStore> store) : m_store(std::move(store)) {}
  std::shared_ptr<ContactStore> m_store;
};

// What a store tells of its history: the highest object id it ever gave out
// (0 for none), and the anchor the desktop left in it at its last docking
// (0 for none). Both live in the store's file, so a copy of it put back
// brings back the copy's: the desktop tells by them that the store went
// back.
struct StoreFacts {
  DWORD m_dwIdCounter = 0;
  uint64_t m_qwAnchor = 0;
};

// The application object: Logon opens the store (creating it when missing).
class PocketOutlookApplication {
 public:
  PocketOutlookApplication();
  ~PocketOutlookApplication();
  PocketOutlookApplication(const PocketOutlookApplication&) = delete;
  PocketOutlookApplication& operator=(const PocketOutlookApplication&) = delete;

  // The owner window is not used: nothing is shown.
  HRESULT Logon(uintptr_t ownerWindow);
  // Objects handed out before stay usable.
  HRESULT Logoff();
  bool IsLoggedOn() const { return m_store != nullptr; }

  // E_INVALIDARG for a folder id other than olFolderContacts.
  HRESULT GetDefaultFolder(int folderId, std::unique_ptr<ContactsFolder>& folder);
  // The contact with that object id; E_INVALIDARG when there is none.
  HRESULT GetItemFromOid(DWORD oid, std::unique_ptr<ContactItem>& item);
  // The store's generation: a random number (never 0) the store got when it
  // was made. It stays with the store's file, and a store made anew (a
  // reset, a new handheld), whose object ids start at 1 again, has another,
  // so an object id names one contact only together with it.
  HRESULT GetStoreGeneration(uint64_t& generation);
  HRESULT GetStoreFacts(StoreFacts& facts);
  // Leaves the desktop's anchor in the store (written at once).
  HRESULT SetStoreAnchor(uint64_t anchor);

 private:
  std::shared_ptr<ContactStore> m_store;
};

}  // namespace platform::pim
