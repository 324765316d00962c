/*
 * Loads, checks and saves the lists that tie handheld contacts to groupware address books: the
 * category-to-book pairs, the contact field map, the new handheld categories and the address map
 * of linked entries. Loaders read stored values under key(...), check them against the account's
 * books through m_account, and keep them in m_session or m_globals. Each Add method queues one
 * list into a SettingsWrite so it can be committed with other settings, and each Write method
 * commits one list alone. LoadAddressBookMap needs the handheld's books in DeviceBooks() first, as
 * ReadCategoryFile fills them. Long loops call PumpMessages so the window keeps answering.
 */
#include "console/map_lists.h"

#include <algorithm>
#include <vector>

#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/registry_helpers.h"
#include "groupware/gw_account.h"
#include "groupware/gw_address.h"
#include "groupware/gw_address_book.h"
#include "groupware/gw_fields.h"
#include "platform/text.h"
#include "registry_lists.h"
#include "transferfiles/transfer_file.h"

using platform::HKEY_CURRENT_USER;

namespace {

// Exact, case-sensitive match found by linear search.
bool containsName(const std::list<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Builds one field map row; m_nType is always 0 here, and m_bMapped follows only whether a target
// was given.
std::unique_ptr<FieldMapEntry> fieldEntry(const std::string& source, const std::string& target) {
  auto entry = std::make_unique<FieldMapEntry>();
  entry->m_strSourceField = source;
  entry->m_strTargetField = target;
  entry->m_nType = 0;
  // A field without a pdaclient counterpart is never marked as mapped.
  entry->m_bMapped = target.empty() ? 0 : 1;
  return entry;
}

}  // namespace

// Wraps the value in double quotes for a filter formula, putting a backslash before each quote or
// backslash; for example a"b\c becomes "a\"b\\c".
std::string QuoteFilterValue(const std::string& value) {
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Inserts before the first entry whose book name sorts lower, ignoring case, so the list stays in
// descending order and a new entry goes after those with an equal name. Example: into Zeta, Beta,
// inserting Gamma stops at Beta and gives Zeta, Gamma, Beta.
void InsertAddressSorted(std::list<std::unique_ptr<AddressMapEntry>>& list, std::unique_ptr<AddressMapEntry> entry) {
  auto at = list.begin();
  for (; at != list.end(); ++at) {
    PumpMessages();
    if (platform::CompareNoCase((*at)->m_strGroupwareBook, entry->m_strGroupwareBook) < 0) break;
  }
  list.insert(at, std::move(entry));
}

// Callers pass found below fields, so fields - found does not wrap; with 20 of 25 stored the text
// names 5 others.
std::string FieldMapCutText(size_t found, size_t fields) {
  return "The contacts' field map stored for this handheld holds " + std::to_string(found) + " of its " +
         std::to_string(fields) + " fields, as a save cut off by an earlier release left it: the " +
         std::to_string(fields - found) +
         " others take their default pdaclient fields, and the map is stored whole. Check them in Contacts: Fields.";
}

// Replace drops stored pairs the session no longer holds; each pair becomes a value named by its
// category with the book name as data, so a category without a book is stored with empty data.
void CMapLists::AddAddressBookMap(SettingsWrite& save) {
  const std::string k = key("Address Book Map");
  save.Replace(k);
  for (const auto& pair : m_session.m_addressBookMap) {
    if (pair) save.Text(k, pair->m_strCategory, pair->m_strAddressBookName);
  }
}

void CMapLists::AddAddressBookFieldMap(SettingsWrite& save) {
  const std::string k = key("Address Book Field Map");
  // A loaded map is stored whole, in the session's order, over the stored key.
  if (!m_session.m_fieldMap.empty()) {
    save.Replace(k);
    for (const auto& entry : m_session.m_fieldMap) save.Text(k, entry->m_strSourceField, entry->m_strTargetField);
    return;
  }
  // No map was loaded: the stored one stays as it is, unless it lacks
  // fields (a save of an earlier release cut off); then it is saved whole.
  if (LoadContactFieldNames() != 0) return;
  std::vector<std::string> targets;
  const int found = storedFieldMap(targets);
  const size_t fields = m_globals.m_contactFieldNames.size();
  // found is -1 when no map is stored; equal to fields means every field has its value, so nothing
  // is written.
  if (found < 0 || static_cast<size_t>(found) == fields) return;
  ShowMessageBox(FieldMapCutText(static_cast<size_t>(found), fields), MB_ICONINFORMATION_STYLE);
  save.Replace(k);
  // storedFieldMap gave one target per field name in the same order, so the iterator stays in step
  // with the names and in range.
  auto target = targets.begin();
  for (const std::string& name : m_globals.m_contactFieldNames) save.Text(k, name, *target++);
}

// Stores each new handheld category as a value name with empty data; only the names carry meaning,
// and empty names are not written.
void CMapLists::AddNewAddressCategories(SettingsWrite& save) {
  const std::string k = key("New Address Categories");
  if (m_globals.m_newDeviceBooks.empty()) {
    // No new book: a stored key is emptied (a save deletes no key), none is
    // made.
    if (RegKeyExists(k, HKEY_CURRENT_USER)) save.Replace(k);
    return;
  }
  save.Replace(k);
  for (const std::string& name : m_globals.m_newDeviceBooks) {
    if (!name.empty()) save.Text(k, name, "");
  }
}

// Each Write method composes one list into its own SettingsWrite and commits it alone, apart from
// the other settings.
void CMapLists::WriteAddressBookMap() {
  SettingsWrite save;
  AddAddressBookMap(save);
  save.Commit();
}

void CMapLists::WriteAddressBookFieldMap() {
  SettingsWrite save;
  AddAddressBookFieldMap(save);
  save.Commit();
}

void CMapLists::WriteNewAddressCategories() {
  SettingsWrite save;
  AddNewAddressCategories(save);
  save.Commit();
}

// Adds the two link fields to the book's field definitions, fetching the definitions first when
// the book holds none. Returns 1 both on success and when no definitions can be had, and 0 only
// when a definition cannot be allocated, after its message; LoadAddressBookMap treats only 0 as
// failure.
int CMapLists::EnsureLinkFields(CGWAddressBook& book) {
  if (book.GetFieldDefinitionCollection() == nullptr && !book.GetFieldDefinitions()) return 1;
  CGWFieldDefinitions* definitions = book.GetFieldDefinitionCollection();
  if (definitions == nullptr) return 1;
  for (const char* name : {kLinkFieldRecordId, kLinkFieldRevision}) {
    // nothrow turns an allocation failure into a null pointer, so it ends in the message and 0
    // instead of an exception.
    std::unique_ptr<CGWFieldDefinition> definition(new (std::nothrow) CGWFieldDefinition());
    if (definition == nullptr) {
      ShowMessageBox(LoadAppString(kTextNoFieldDefinitions), MB_ICONINFORMATION_STYLE);
      return 0;
    }
    // The add looks the name up first, so an existing field is kept.
    definitions->Add(name, 1, definition.get());
    CGWFieldDefinition found;
    definitions->FindByName(&found, name, 1);
  }
  PumpMessages();
  ShowArrowCursor();
  return 1;
}

// Appends the names of the collection's 1-based definitions to m_groupwareFieldNames in their
// order, skipping empty names and those already listed, so repeated calls add only new names. An
// empty collection returns 1 without touching the cursor; otherwise 0.
int CMapLists::CollectFieldNames(CGWFieldDefinitions& definitions) {
  if (definitions.GetCount() == 0) return 1;
  PumpMessages();
  ShowWaitCursor();
  for (int i = 1; i <= definitions.GetCount(); ++i) {
    CGWFieldDefinition definition;
    // An item that cannot be read is skipped; the rest are still collected.
    if (!definitions.GetItem(&definition, i, 0)) continue;
    const std::string& name = definition.GetName();
    if (!name.empty() && !containsName(m_globals.m_groupwareFieldNames, name)) {
      m_globals.m_groupwareFieldNames.push_back(name);
    }
  }
  ShowArrowCursor();
  PumpMessages();
  return 0;
}

// Refreshes the account and records in m_groupwareBooks each book with a nonzero kind, keyed by
// name; a name already recorded keeps its first entry. Field names come from one book only: the
// first of kind 1 whose state is not 1. Returns 1 without an account or its book collection, else
// 0.
int CMapLists::LoadGroupwareBooks() {
  if (m_account == nullptr) return 1;
  PumpMessages();
  ShowWaitCursor();
  m_account->Refresh();
  if (!m_account->GetAddressBooks() || m_account->GetAddressBookCollection() == nullptr) {
    ShowArrowCursor();
    return 1;
  }
  // Created on first use; a later load adds to the existing map.
  if (!m_globals.m_groupwareBooks) m_globals.m_groupwareBooks = std::make_unique<NamedSelectionMap>();
  CGWAddressBooks* books = m_account->GetAddressBookCollection();
  bool fieldsTaken = false;
  for (int i = 1; i <= books->GetCount(); ++i) {
    PumpMessages();
    CGWAddressBook book;
    if (!books->GetItem(i, &book)) continue;
    book.ReadName();
    book.ReadKind();
    book.ReadState();
    const std::string& name = book.GetName();
    if (book.GetKind() != 0 && m_globals.m_groupwareBooks->count(name) == 0) {
      (*m_globals.m_groupwareBooks)[name] = std::make_unique<NamedSelection>(name, static_cast<uint8_t>(book.GetKind()));
    }
    if (!fieldsTaken && book.GetKind() == 1 && book.GetState() != 1) {
      // Set before the definitions are read, so when the first such book's fields cannot be had no
      // later book is tried.
      fieldsTaken = true;
      if (book.GetFieldDefinitions() && book.GetFieldDefinitionCollection() != nullptr) {
        CollectFieldNames(*book.GetFieldDefinitionCollection());
      }
    }
  }
  ShowArrowCursor();
  PumpMessages();
  return 0;
}

// Returns 0 at once when a map is already held or the handheld has no books. Otherwise it keeps
// stored pairs whose category is a handheld book (kPairOnDevice) or a new one (kPairNewBook), adds
// the unpaired handheld books, then, if any pair names a groupware book, drops pairs whose book
// the account no longer lists, and counts the pairs that have a book.
int CMapLists::LoadAddressBookMap() {
  if (!m_session.m_addressBookMap.empty()) return 0;
  NamedSelectionMap& books = m_globals.DeviceBooks();
  if (books.empty()) return 0;
  ShowWaitCursor();
  auto& pairs = m_session.m_addressBookMap;
  auto addPair = [&](const std::string& category, const std::string& groupwareBook, int32_t type) {
    auto pair = std::make_unique<AddressBookPair>();
    pair->m_strCategory = category;
    pair->m_strAddressBookName = groupwareBook;
    pair->m_nType = type;
    pairs.push_back(std::move(pair));
  };
  for (const auto& value : ListNamedValues(key("Address Book Map"))) {
    PumpMessages();
    if (books.count(value->name) != 0) {
      addPair(value->name, value->DataText(), kPairOnDevice);
    } else if (containsName(m_globals.m_newDeviceBooks, value->name)) {
      addPair(value->name, value->DataText(), kPairNewBook);
    }
    // Anything else names a handheld address book that is gone.
  }
  // Appended after the stored pairs with no book, so every handheld category appears in the map.
  addUnpairedDeviceBooks();

  // With no pair naming a book there is nothing to check, and the account is not contacted.
  const bool anyPaired =
      std::any_of(pairs.begin(), pairs.end(), [](const auto& p) { return !p->m_strAddressBookName.empty(); });
  if (anyPaired) {
    // A load that cannot be checked leaves the map as it was before (empty),
    // never half checked.
    auto fail = [&] {
      pairs.clear();
      ShowArrowCursor();
      return 1;
    };
    if (m_account == nullptr || !m_account->GetAddressBooks() || m_account->GetAddressBookCollection() == nullptr) {
      return fail();
    }
    CGWAddressBooks* collection = m_account->GetAddressBookCollection();
    // Names and kinds of pdaclient's books, read once for every pair.
    std::vector<std::pair<std::string, int>> groupwareBooks;
    bool linkFieldsChecked = false;
    for (int i = 1; i <= collection->GetCount(); ++i) {
      PumpMessages();
      CGWAddressBook book;
      // An unreadable book fails the whole load, so no pair is dropped for a book that was never
      // read.
      if (!collection->GetItem(i, &book)) return fail();
      book.ReadName();
      book.ReadKind();
      // Books of kind 0 are not listed, so a pair naming one is dropped below.
      if (book.GetKind() == 0) continue;
      // Only the first kind-1 book gets the link fields, and only when the groupware side is being
      // prepared.
      if (book.GetKind() == 1 && !linkFieldsChecked && m_bPrepareGroupware) {
        linkFieldsChecked = true;
        // When the link fields cannot be made sure of (the message is
        // shown), the map and its count stay as they were and the run lists
        // report the failure.
        if (EnsureLinkFields(book) == 0) return fail();
      }
      groupwareBooks.emplace_back(book.GetName(), book.GetKind());
    }
    // A pair with no book stays; one with a book stays only on an exact, case-sensitive name
    // match. Example: pairs Family to Personal and Work to Old, against books Personal and Team,
    // keep Family and drop Work, and the count below becomes 1.
    for (auto it = pairs.begin(); it != pairs.end();) {
      const std::string& wanted = (*it)->m_strAddressBookName;
      const bool exists = wanted.empty() || std::any_of(groupwareBooks.begin(), groupwareBooks.end(),
                                                        [&](const auto& b) { return b.first == wanted; });
      it = exists ? std::next(it) : pairs.erase(it);
    }
  }
  m_session.m_nAddressBookMapCount = static_cast<int32_t>(
      std::count_if(pairs.begin(), pairs.end(), [](const auto& p) { return !p->m_strAddressBookName.empty(); }));
  ShowArrowCursor();
  return 0;
}

// Adds, for each handheld book that no pair holds as its category, a pair of type kPairOnDevice
// with an empty book name, in the handheld map's order. Does nothing when the handheld books were
// never created.
void CMapLists::addUnpairedDeviceBooks() {
  if (!m_globals.m_deviceBooks) return;
  auto& pairs = m_session.m_addressBookMap;
  for (const auto& [name, book] : *m_globals.m_deviceBooks) {
    const bool paired = std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p->m_strCategory == name; });
    if (paired) continue;
    auto pair = std::make_unique<AddressBookPair>();
    pair->m_strCategory = name;
    pair->m_nType = kPairOnDevice;
    pairs.push_back(std::move(pair));
  }
}

// An empty map takes the full load, which adds unpaired books itself; a held map only gets the
// categories that appeared since, and its pairs are not checked again.
int CMapLists::MergeDeviceBooks() {
  if (m_session.m_addressBookMap.empty()) return LoadAddressBookMap();
  addUnpairedDeviceBooks();
  return 0;
}

// Callers pass a 1-based position. Position 3 has no default, nor does 0; others read the string
// at kDefaultFieldText plus position, and the " <no value>" text, in any case, also means no
// default.
std::string DefaultGroupwareField(size_t position) {
  if (position == 0 || position == 3) return {};
  std::string field = LoadAppString(kDefaultFieldText + static_cast<unsigned>(position));
  if (platform::EqualsNoCase(field, " <no value>")) field.clear();
  return field;
}

// Rebuilds m_contactFieldNames from the string table, skipping empty strings, so positions
// elsewhere count only the kept names. Always returns 0.
int CMapLists::LoadContactFieldNames() {
  m_globals.m_contactFieldNames.clear();
  for (unsigned i = 0; i < kFieldNameCount; ++i) {
    const std::string name = LoadAppString(kFieldNameText + i);
    if (!name.empty()) m_globals.m_contactFieldNames.push_back(name);
  }
  return 0;
}

// reset 0 keeps a held map and otherwise starts from the stored one; any other reset discards both
// and starts from the defaults. Returns 1 when the groupware books cannot be loaded, leaving the
// map empty.
int CMapLists::LoadAddressBookFieldMap(int reset) {
  auto& map = m_session.m_fieldMap;
  if (!map.empty()) {
    if (reset == 0) return 0;
    map.clear();
  }
  if (LoadContactFieldNames() != 0) return 1;
  if (!m_bPrepareGroupware) {
    // Only the account's books are made sure of; no field names are kept.
    ShowWaitCursor();
    PumpMessages();
    if (m_account != nullptr) m_account->GetAddressBooks();
    ShowArrowCursor();
  } else if (m_globals.m_groupwareFieldNames.empty() && LoadGroupwareBooks() != 0) {
    return 1;
  }
  ShowWaitCursor();
  std::vector<std::string> targets;
  // found -1 means no stored map, so every row takes its default.
  const int found = reset == 0 ? storedFieldMap(targets) : -1;
  size_t position = 0;
  for (const std::string& name : m_globals.m_contactFieldNames) {
    // targets and the names have one element per field name, so targets[position] is in range;
    // DefaultGroupwareField takes the 1-based position.
    map.push_back(fieldEntry(name, found >= 0 ? targets[position] : DefaultGroupwareField(position + 1)));
    ++position;
  }
  ShowArrowCursor();
  const size_t fields = m_globals.m_contactFieldNames.size();
  // Example: with 25 fields and 20 stored, 5 rows took defaults, the message names 5 others, and
  // the whole map is written at once.
  if (found >= 0 && static_cast<size_t>(found) < fields) {
    // Named once: stored whole now, the next load finds it whole.
    ShowMessageBox(FieldMapCutText(static_cast<size_t>(found), fields), MB_ICONINFORMATION_STYLE);
    WriteAddressBookFieldMap();
  }
  return 0;
}

// Returns -1 when the key is missing. Otherwise it fills targets with one entry per contact field
// name, in order: the data of the stored value with exactly that name, else the default for its
// 1-based position. It returns how many were stored. Example: 3 names with only the first two
// stored gives 2 and a default third target.
int CMapLists::storedFieldMap(std::vector<std::string>& targets) {
  targets.clear();
  const std::string k = key("Address Book Field Map");
  if (!RegKeyExists(k, HKEY_CURRENT_USER)) return -1;
  const auto values = ListNamedValues(k);
  int found = 0;
  size_t position = 0;
  for (const std::string& name : m_globals.m_contactFieldNames) {
    ++position;
    const auto value = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v->name == name; });
    if (value != values.end()) ++found;
    targets.push_back(value != values.end() ? (*value)->DataText() : DefaultGroupwareField(position));
  }
  return found;
}

// Decides whether a stored address map entry still matches a groupware address: Gone when it
// cannot or no longer does, Error when the groupware side did not answer, Found otherwise. A
// missing book is looked up by name and attached to the entry; the search goes by the record id
// link field first, then by display name and email.
AddressCheck CMapLists::VerifyAddressMapEntry(AddressMapEntry* entry) {
  if (entry == nullptr) return AddressCheck::Gone;
  // Nothing left that could find the entry: it can never be matched.
  if (entry->m_nRecordId == 0 && entry->m_strDisplayName.empty() && entry->m_strEmailAddress.empty()) {
    return AddressCheck::Gone;
  }
  if (entry->m_pAddressBook == nullptr) {
    if (entry->m_strGroupwareBook.empty()) return AddressCheck::Gone;
    if (m_account == nullptr || !m_account->GetAddressBooks() || m_account->GetAddressBookCollection() == nullptr) {
      return AddressCheck::Error;
    }
    CGWAddressBooks* books = m_account->GetAddressBookCollection();
    // Stops once a book is attached; the found book's ownership moves into the entry, so later
    // checks of it skip this search.
    for (int i = 1; i <= books->GetCount() && entry->m_pAddressBook == nullptr; ++i) {
      auto book = std::make_unique<CGWAddressBook>();
      if (!books->GetItem(i, book.get())) return AddressCheck::Error;
      book->ReadName();
      if (book->GetName() == entry->m_strGroupwareBook) entry->m_pAddressBook = std::move(book);
    }
    if (entry->m_pAddressBook == nullptr) return AddressCheck::Gone;
  }
  if (!entry->m_pAddressBook->GetEntries() || entry->m_pAddressBook->GetEntryCollection() == nullptr) {
    return AddressCheck::Error;
  }
  CGWAddressBookEntries* entries = entry->m_pAddressBook->GetEntryCollection();
  std::unique_ptr<CGWAddresses> found;
  auto search = [&](const std::string& formula) -> bool {
    found.reset();
    return entries->Find(formula, found) != 0;
  };
  // Example: record id 42 gives (<field> MATCHES "42"), the field being named by
  // kLinkFieldRecordId.
  if (entry->m_nRecordId != 0) {
    const std::string formula = std::string("(<") + kLinkFieldRecordId + "> MATCHES " +
                                QuoteFilterValue(std::to_string(entry->m_nRecordId)) + ")";
    if (!search(formula)) return AddressCheck::Error;
  }
  // Also taken when the record id is 0 and no id search ran.
  if (found == nullptr || found->GetCount() == 0) {
    std::string terms;
    if (!entry->m_strDisplayName.empty()) {
      terms = "<" + LoadAppString(kTextDisplayNameField) + "> MATCHES " + QuoteFilterValue(entry->m_strDisplayName);
    }
    // The email is left out when it equals the display name ignoring case, so the same text is not
    // matched twice; display name A with email B gives (<name field> MATCHES "A" AND <email field>
    // MATCHES "B").
    if (!entry->m_strEmailAddress.empty() &&
        !platform::EqualsNoCase(entry->m_strEmailAddress, entry->m_strDisplayName)) {
      if (!terms.empty()) terms += " AND ";
      terms += "<" + LoadAppString(kTextEmailField) + "> MATCHES " + QuoteFilterValue(entry->m_strEmailAddress);
    }
    // With no terms, the empty or missing id result stands and leads to Gone below.
    if (!terms.empty() && !search("(" + terms + ")")) return AddressCheck::Error;
  }
  if (found == nullptr || found->GetCount() == 0) return AddressCheck::Gone;
  // Takes the display name of the first match whose name differs, ignoring case; when all agree
  // the entry is kept as it was. Either way it counts as found.
  for (int i = 1; i <= found->GetCount(); ++i) {
    CGWAddress address;
    if (!found->GetItem(i, &address)) return AddressCheck::Error;
    if (!platform::EqualsNoCase(address.GetDisplayName(), entry->m_strDisplayName)) {
      entry->m_strDisplayName = address.GetDisplayName();
      break;
    }
  }
  return AddressCheck::Found;
}

// Loads the address map once. Each subkey under Address Map becomes an entry and is checked:
// inserted in order when found, deleted from the registry with its subkeys when gone, left stored
// when the check failed. Returns 0 in every case.
int CMapLists::LoadAddressMap() {
  if (!m_globals.m_addressMap.empty()) return 0;
  const std::string k = key("Address Map");
  StringList subkeys;
  RegListSubkeys(&subkeys, k, HKEY_CURRENT_USER);
  for (const std::string& name : subkeys) {
    PumpMessages();
    const std::string entryKey = k + "\\" + name;
    RegistryValueList values;
    // A subkey whose values cannot be listed is skipped and stays stored.
    if (!RegListValues(&values, entryKey, HKEY_CURRENT_USER)) continue;
    auto entry = std::make_unique<AddressMapEntry>();
    for (const auto& value : values) {
      // Value names match exactly; any other value is ignored, and a missing one leaves the
      // entry's default.
      if (value->name == "PDA Address Book") entry->m_strDeviceBook = value->DataText();
      if (value->name == "Display Name") entry->m_strDisplayName = value->DataText();
      if (value->name == "Email Address") entry->m_strEmailAddress = value->DataText();
      if (value->name == "pdaclient Address Book") entry->m_strGroupwareBook = value->DataText();
      if (value->name == "PDA Record ID") entry->m_nRecordId = value->DataDword();
      if (value->name == "Type") entry->m_nType = value->DataDword();
    }
    switch (VerifyAddressMapEntry(entry.get())) {
      case AddressCheck::Found:
        InsertAddressSorted(m_globals.m_addressMap, std::move(entry));
        break;
      case AddressCheck::Gone:
        RegDeleteKeyWithSubkeys(entryKey, HKEY_CURRENT_USER);
        break;
      case AddressCheck::Error:
        // pdaclient could not answer now: the entry stays stored and is
        // checked again by the next load.
        break;
    }
  }
  // Multi-select is switched off when no entry survives.
  if (m_globals.m_bMultiSelect != 0 && m_globals.m_addressMap.empty()) m_globals.m_bMultiSelect = 0;
  return 0;
}

// Parses the category transfer file and adds to DeviceBooks() the no-category name and every
// distinct category its records name, each with flag 0; a name already present keeps its entry and
// flag. Returns false only when the file fails to open or the whole-file check. A record that
// cannot be read ends reading, and true is still returned with the names read so far.
bool ReadCategoryFile(std::span<const uint8_t> bytes, ConsoleGlobals& globals) {
  const TransferFileFacts& file = TransferFileOf(TransferFile::Categories);
  CTransferFileReader reader(bytes);
  if (reader.Open(file.m_dwType) != TransferStatus::Ok) return false;
  // contactbridge counts its contacts: more records than that are damage.
  if (reader.CheckWhole(file.m_count) != TransferStatus::Ok) return false;
  NamedSelectionMap& books = globals.DeviceBooks();
  auto add = [&](const std::string& name) {
    if (books.count(name) == 0) books[name] = std::make_unique<NamedSelection>(name, 0);
  };
  add(globals.m_strNoCategory);
  std::vector<std::string> seen;
  while (!reader.AtEnd()) {
    CategoryTransferRecord record;
    if (!reader.ReadCategory(record)) break;
    if (record.m_strCategories.empty()) continue;
    std::string_view rest = record.m_strCategories;
    for (;;) {
      // Categories are separated by comma and blank: "Work, Family, Work" yields Work and Family,
      // the repeat being caught by seen.
      const size_t cut = rest.find(", ");
      const std::string name(rest.substr(0, cut));
      // Empty pieces, such as one after a trailing ", ", are skipped.
      if (!name.empty() && std::find(seen.begin(), seen.end(), name) == seen.end()) {
        seen.push_back(name);
        add(name);
      }
      if (cut == std::string_view::npos) break;
      // Steps over the two-character separator.
      rest.remove_prefix(cut + 2);
    }
  }
  return true;
}
