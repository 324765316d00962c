#pragma once
// The records of a SyncSession's lists and of the front ends' run lists:
// the address-book map (AddressBookPair), the address map (AddressMapEntry),
// the field map (FieldMapEntry), the selected groupware folders
// (FolderEntry), the accounts of a run (SyncAccount) and named selections
// (NamedSelection).
//
// The settings readers and the options panels fill them, SyncSession::Copy
// duplicates them with the copying constructors below, and the engine reads
// them. A record that holds a groupware wrapper owns it unless said
// otherwise; the wrappers exist only while a groupware session is open, and
// the records that the settings readers build have none. No copy ever owns
// the wrapper of its source, so every wrapper is released exactly once.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/wintypes.h"
#include "syncrunner/secret_text.h"

class CGWAddressBook;
class CGWFolder;

// One pair of the address-book map ("Address Book Map"): a handheld contact
// category and the groupware address book it is synchronized with.
class AddressBookPair {
 public:
  AddressBookPair();
  // The source's texts and type, or the defaults without a source. The copy
  // has no address-book wrapper: the source keeps it.
  explicit AddressBookPair(const AddressBookPair* source);
  // Releases and deletes the address-book wrapper.
  ~AddressBookPair();
  AddressBookPair(const AddressBookPair&) = delete;
  AddressBookPair& operator=(const AddressBookPair&) = delete;

  std::unique_ptr<CGWAddressBook> m_pAddressBook;  // opened during a run
  std::string m_strCategory;                        // the handheld contact category (its address book)
  std::string m_strAddressBookName;                 // the groupware address book; "" = not paired
  int32_t m_nType = 2;                              // 2 a book on the handheld, 4 a placeholder row, 6 made in the console
};

// One entry of the address map ("Address Map"): a single address tied to a
// handheld contact.
class AddressMapEntry {
 public:
  AddressMapEntry();
  // Texts, record id and type; the copy has no address-book wrapper.
  AddressMapEntry(const AddressMapEntry& source);
  // Texts, record id and type; the entry keeps its own wrapper.
  AddressMapEntry& operator=(const AddressMapEntry& source);
  // Releases and deletes the address-book wrapper.
  ~AddressMapEntry();

  std::string m_strDisplayName;      // "Display Name"
  std::string m_strEmailAddress;     // "Email Address"
  std::string m_strGroupwareBook;    // "pdaclient Address Book": the groupware book that holds it
  std::string m_strDeviceBook;       // "PDA Address Book": the handheld category that holds it
  uint32_t m_nRecordId = 0;          // "PDA Record ID": the handheld contact's record id
  uint32_t m_nType = 0;              // "Type": set by whoever fills the entry
  std::unique_ptr<CGWAddressBook> m_pAddressBook;  // a groupware book opened for the entry
};

// One pair of the field map ("Address Book Field Map"): a handheld contact
// field and the groupware field it is exchanged with.
class FieldMapEntry {
 public:
  FieldMapEntry();
  // With a source: its link, texts and type, and the copy is in use
  // (mapped 1). Without one: no link, empty texts, type 2, not in use.
  explicit FieldMapEntry(const FieldMapEntry* source);
  // Clears the link.
  ~FieldMapEntry();
  FieldMapEntry(const FieldMapEntry&) = delete;
  FieldMapEntry& operator=(const FieldMapEntry&) = delete;

  const void* m_pLink = nullptr;     // not owned; the engine clears it in its copies
  std::string m_strSourceField;      // the handheld contact field
  std::string m_strTargetField;      // the groupware field; "" = not mapped
  int32_t m_nType = 0;
  platform::BOOL m_bMapped = 0;      // 1 when the pair is in use
};

// One groupware folder of the folder list, in tree pre-order (each folder
// followed by its subfolders).
class FolderEntry {
 public:
  FolderEntry(const std::string& name = std::string(), int32_t type = 0, int32_t selected = 0,
              const std::string& folderId = std::string(), const std::string& parentId = std::string(),
              int32_t subfolderCount = 0);
  // Every field, the folder wrapper included; the copy never owns the
  // wrapper (its source does, or the groupware session).
  FolderEntry(const FolderEntry& source);
  FolderEntry& operator=(const FolderEntry&) = delete;
  // Deletes the folder wrapper when the entry owns it.
  ~FolderEntry();

  // Attaches a folder wrapper. A wrapper that belongs to the groupware
  // session (an account's root or special folder) is used, never deleted;
  // any other becomes the entry's own. A wrapper the entry owned before is
  // deleted first.
  void SetFolder(CGWFolder* folder, platform::BOOL ownedBySession);
  CGWFolder* GetFolder() const { return m_pFolder; }
  bool OwnsFolder() const { return m_bOwnsFolder; }

  std::string m_strName;             // "Name"
  std::string m_strFolderId;         // "Folder ID"
  int32_t m_nType = 0;               // "Type": the groupware folder type
  int32_t m_nSelected = 0;           // "Selected": 1 when the folder takes part
  std::string m_strParentId;         // the parent folder's id; "" for the root
  int32_t m_nSubfolderCount = 0;     // how many subfolders it has

 private:
  CGWFolder* m_pFolder = nullptr;
  bool m_bOwnsFolder = false;
};

// One account of a run: the logged-in account, or one more for a
// multi-user run. Its display name, user id and password become a SyncJob.
class SyncAccount {
 public:
  SyncAccount() = default;

  std::string m_strDisplayName;
  std::string m_strUserId;           // the account owner's address
  std::string m_strText1;            // three texts kept for the multi-user list
  std::string m_strText2;
  std::string m_strText3;
  int32_t m_nNumber = 0;
  int32_t m_nSelected = 0;           // 1 when the account takes part in the run
  SecretText m_strPassword;
  int32_t m_nLastNumber = 0;
};

// A name with a one-byte flag: a handheld category with its selection flag,
// or a groupware address book with its kind.
class NamedSelection {
 public:
  NamedSelection(const std::string& name, uint8_t flag) : m_strName(name), m_nFlag(flag) {}

  std::string m_strName;
  uint8_t m_nFlag = 0;
};
