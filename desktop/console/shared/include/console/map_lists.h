#pragma once
// The lists that pair handheld things with pdaclient things, kept under the
// profile key: "Address Book Map" (handheld address book -> pdaclient book),
// "Address Book Field Map" (handheld contact field -> pdaclient field),
// "Address Map" (single addresses tied to entries; written by others, read
// and pruned here) and "New Address Categories" (handheld address books made
// in the console). The writers rewrite a key whole from the in-memory list;
// the loaders rebuild the lists and check them against the handheld's
// address books and against pdaclient.
//
// Also here: the pdaclient side the loaders need (the two link fields of the
// system address book, the list of pdaclient books and the field names of
// the first system book, the sorted insert into the address map) and the
// reader of the handheld's category transfer file.

#include <cstdint>
#include <span>
#include <string>

#include "console/console_globals.h"
#include "console/settings_store.h"
#include "syncrunner/sync_session.h"

class CGWAccount;
class CGWAddressBook;
class CGWFieldDefinitions;

// What names a stored field map that lacks fields: the number found and the
// number of fields.
std::string FieldMapCutText(size_t found, size_t fields);

// Texts of the field map: the handheld field names and their default
// pdaclient fields (text kFieldNameText + i and kDefaultFieldText + i + 1,
// i counted from 0), and the two field names of the address search.
constexpr unsigned kFieldNameText = 5000;
constexpr unsigned kFieldNameCount = 39;
constexpr unsigned kDefaultFieldText = 5050;
// The default pdaclient field of the handheld contact field at `position`
// (counted from 1) of the contact field names: text kDefaultFieldText +
// position; none for the third field, or where that text is " <no value>".
std::string DefaultGroupwareField(size_t position);
constexpr unsigned kTextEmailField = 156;
constexpr unsigned kTextDisplayNameField = 157;
constexpr unsigned kTextNoCategory = 372;
constexpr unsigned kTextNoFieldDefinitions = 1220;
// The two custom fields that link pdaclient entries to handheld contacts.
constexpr const char* kLinkFieldRecordId = "PocketPC Record ID";
constexpr const char* kLinkFieldRevision = "PDA Revision Number";
// The handheld address-book kinds of AddressBookPair::m_nType.
constexpr int32_t kPairOnDevice = 2;
constexpr int32_t kPairNewBook = 6;

// How the check of one Address Map entry against pdaclient ended.
enum class AddressCheck {
  Found,  // the entry is there (its display name may have been refreshed)
  Gone,   // pdaclient answered and has no such entry
  Error,  // pdaclient could not answer; the entry is kept
};

class CMapLists {
 public:
  // The account is the logged-in pdaclient account, or null before a login.
  CMapLists(SyncSession& session, ConsoleGlobals& globals, CGWAccount* account)
      : m_session(session), m_globals(globals), m_account(account) {}

  // The sync agent's loaders leave pdaclient as it is: no link fields are
  // added to the system address book and no field names are collected
  // (the console's do both; on by default).
  void SetPrepareGroupware(bool prepare) { m_bPrepareGroupware = prepare; }

  // Each list into a save (console/settings_store.h), its key replaced
  // whole; the Write forms write it alone, in one step.
  void AddAddressBookMap(SettingsWrite& save);
  void AddAddressBookFieldMap(SettingsWrite& save);
  void AddNewAddressCategories(SettingsWrite& save);
  void WriteAddressBookMap();
  void WriteAddressBookFieldMap();
  void WriteNewAddressCategories();

  // 0 when the list is ready, 1 on failure.
  int LoadAddressBookMap();
  // The handheld address books read since the map was loaded (the handheld
  // docked, or its categories read again): an empty map is loaded as
  // LoadAddressBookMap loads it; otherwise every book without a pair gets an
  // unpaired one. 0, or 1 when the load failed.
  int MergeDeviceBooks();
  // The field map: the stored one (reset 0), else the default map. Each
  // handheld contact field has its entry at its own place (the engine takes
  // the map by place). A stored map that lacks one of the fields (a save cut
  // off by an earlier release left the fields after the cut out of it: a
  // whole save writes every field, an unmapped one with "") is no map the
  // person made: the fields it lacks take their default, the window says so
  // once (FieldMapCutText, in the message box, which the unattended agent
  // logs) and the map is stored whole again at once.
  int LoadAddressBookFieldMap(int reset);
  int LoadAddressMap();
  int LoadContactFieldNames();
  AddressCheck VerifyAddressMapEntry(AddressMapEntry* entry);

  // pdaclient's side.
  int EnsureLinkFields(CGWAddressBook& book);
  int LoadGroupwareBooks();
  int CollectFieldNames(CGWFieldDefinitions& definitions);

 private:
  std::string key(const char* name) const { return m_session.m_strProfileKey + name; }
  // The stored field map over the contact field names (loaded): for each
  // name, at its place, the stored pdaclient field or, where the key lacks
  // the name, the name's default. The number of names the key holds; -1
  // when no map is stored.
  int storedFieldMap(std::vector<std::string>& targets);
  // An unpaired pair for every handheld address book that has none.
  void addUnpairedDeviceBooks();

  SyncSession& m_session;
  ConsoleGlobals& m_globals;
  CGWAccount* m_account;
  bool m_bPrepareGroupware = true;
};

// Inserts the entry before the first whose pdaclient book name compares
// lower without regard to case; so the list stays in descending order and
// an entry goes after its equals.
void InsertAddressSorted(std::list<std::unique_ptr<AddressMapEntry>>& list, std::unique_ptr<AddressMapEntry> entry);

// A value of a pdaclient filter formula: in double quotes, with every
// backslash and quotation mark escaped, so that it can never change the
// formula's structure.
std::string QuoteFilterValue(const std::string& value);

// Adds the handheld's categories from a category transfer file (type 458) to
// the handheld address books (selection 0; an existing entry keeps its
// selection), the no-category name first. False, with the map unchanged,
// when the file is not such a file or is damaged.
bool ReadCategoryFile(std::span<const uint8_t> bytes, ConsoleGlobals& globals);
