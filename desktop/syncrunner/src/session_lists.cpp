/*
 * Defines how the session's list entries are copied and torn down. Copies take names, ids and
 * types only: a copied folder entry shares the source's folder pointer without owning it, and a
 * copied address-book pair gets no wrapper. Deleting a folder goes through SetFolder, which frees
 * it only when the entry owns it.
 */
#include "syncrunner/session_lists.h"

#include "groupware/gw_address_book.h"
#include "groupware/gw_folder.h"

AddressBookPair::AddressBookPair() = default;

// A null source keeps the defaults; only category, book name and type are copied, so other members
// keep their defaults.
AddressBookPair::AddressBookPair(const AddressBookPair* source) {
  if (source == nullptr) return;
  m_strCategory = source->m_strCategory;
  m_strAddressBookName = source->m_strAddressBookName;
  m_nType = source->m_nType;
}

AddressBookPair::~AddressBookPair() = default;  // the wrapper releases its interface as it goes

AddressMapEntry::AddressMapEntry() = default;

AddressMapEntry::AddressMapEntry(const AddressMapEntry& source) { *this = source; }

AddressMapEntry& AddressMapEntry::operator=(const AddressMapEntry& source) {
  if (this == &source) return *this;
  m_strDisplayName = source.m_strDisplayName;
  m_strEmailAddress = source.m_strEmailAddress;
  m_strGroupwareBook = source.m_strGroupwareBook;
  m_strDeviceBook = source.m_strDeviceBook;
  m_nRecordId = source.m_nRecordId;
  m_nType = source.m_nType;
  return *this;
}

AddressMapEntry::~AddressMapEntry() = default;

FieldMapEntry::FieldMapEntry() = default;

// A null source gives type 2. A copy shares the source's link pointer and is always marked mapped,
// whatever the source's flag.
FieldMapEntry::FieldMapEntry(const FieldMapEntry* source) {
  if (source == nullptr) {
    m_nType = 2;
    return;
  }
  m_pLink = source->m_pLink;
  m_strSourceField = source->m_strSourceField;
  m_strTargetField = source->m_strTargetField;
  m_nType = source->m_nType;
  m_bMapped = 1;
}

FieldMapEntry::~FieldMapEntry() { m_pLink = nullptr; }

FolderEntry::FolderEntry(const std::string& name, int32_t type, int32_t selected, const std::string& folderId,
                         const std::string& parentId, int32_t subfolderCount)
    : m_strName(name),
      m_strFolderId(folderId),
      m_nType(type),
      m_nSelected(selected),
      m_strParentId(parentId),
      m_nSubfolderCount(subfolderCount) {}

// The copy points at the same folder but never owns it, so only an owning entry can delete it.
FolderEntry::FolderEntry(const FolderEntry& source)
    : m_strName(source.m_strName),
      m_strFolderId(source.m_strFolderId),
      m_nType(source.m_nType),
      m_nSelected(source.m_nSelected),
      m_strParentId(source.m_strParentId),
      m_nSubfolderCount(source.m_nSubfolderCount),
      m_pFolder(source.m_pFolder),
      m_bOwnsFolder(false) {}

FolderEntry::~FolderEntry() { SetFolder(nullptr, platform::TRUE); }

// Setting the same pointer again never frees it. For example, SetFolder(f, FALSE) then
// SetFolder(nullptr, TRUE) deletes f once and leaves no owner.
void FolderEntry::SetFolder(CGWFolder* folder, platform::BOOL ownedBySession) {
  if (m_bOwnsFolder && m_pFolder != folder) delete m_pFolder;
  m_pFolder = folder;
  m_bOwnsFolder = folder != nullptr && !ownedBySession;
}
