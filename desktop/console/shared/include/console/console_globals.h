#pragma once
// What the console and the sync agent share about the settings beyond the
// SyncSession: the process-wide values that are stored with the profile but
// live outside the block ("Last Connection", the two address-book dialog
// flags), the pdaclient client's build number that decides which folder
// types may be stored, the interface language, and the lists of the main
// window that the settings and map-list readers fill (the folder map, the
// handheld address books, the new address books and the address map).
//
// Each program keeps one ConsoleGlobals for its whole life and touches it on
// its user-interface thread only.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "console/schedule_settings.h"
#include "syncrunner/session_lists.h"

// The profile of a handheld whose device id is unknown.
constexpr const char* kDefaultUser = "Default User";
// The handheld's own settings key and the default folder of its mailbox.
constexpr const char* kDeviceEnvironmentKey = "Software\\Zelvo\\pdaclient\\Kestrovane\\Environment";
constexpr const char* kDefaultMailboxDirectory = "\\Program Files\\Varnholt\\pdaclient";
// The folder of the handheld's mailbox database under its mailbox directory.
constexpr const char* kMailboxSubfolder = "ofuser";
// Folder types that a client below this build cannot keep in a folder list.
constexpr int kFolderTypesBuild = 2500;

// Names keyed without a defined order of their own: the maps keep them sorted,
// so every writer and the tests see one order.
using NamedSelectionMap = std::map<std::string, std::unique_ptr<NamedSelection>>;
using FolderEntryMap = std::map<std::string, std::unique_ptr<FolderEntry>>;

struct ConsoleGlobals {
  // Process-wide values stored in the profile's "Environment" key.
  std::string m_strLastConnection;      // "Last Connection"
  int32_t m_bShowApplyAB = 0;           // "Show Apply AB" (not read by the agent)
  int32_t m_bShowAddAB = 0;             // "Show Add AB" (not read by the agent)
  std::string m_strInterfaceLanguage;   // the language code of the running program
  int32_t m_nClientBuild = 0;           // the pdaclient client's build; 0 = unknown
  // The multi-select switch of the address-book panel; cleared when the
  // address map comes up empty.
  int32_t m_bMultiSelect = 0;

  // The main window's lists.
  FolderEntryMap m_folderMap;                        // selected folders by folder id
  std::unique_ptr<NamedSelectionMap> m_deviceBooks;  // handheld address books; null until made
  std::list<std::string> m_newDeviceBooks;           // handheld address books made in the console
  std::list<std::unique_ptr<AddressMapEntry>> m_addressMap;  // descending by pdaclient book
  std::list<std::string> m_contactFieldNames;        // texts 5000..5038
  std::list<std::string> m_groupwareFieldNames;      // fields of the first system address book
  std::unique_ptr<NamedSelectionMap> m_groupwareBooks;  // pdaclient address books by name, flag = kind

  // The no-category name, "< " + text 372 + " >", first entry of the
  // handheld address books.
  std::string m_strNoCategory;

  // Makes the handheld address-book map when it does not exist.
  NamedSelectionMap& DeviceBooks() {
    if (!m_deviceBooks) m_deviceBooks = std::make_unique<NamedSelectionMap>();
    return *m_deviceBooks;
  }
};
