#pragma once
// The console's settings of the check's handheld profile, kept apart from
// the client's headers (the console's and the client's globals both name
// kDefaultMailboxDirectory).

#include <cstdint>
#include <string>
#include <vector>

namespace docking {

struct FolderSetting {
  std::string folderId;
  std::string name;
  int32_t type = 0;
};

// Jane's login, the mail part alone (logged, no item limit), the alarms, the
// handheld's device id as the last one seen, and the ticked folders (none:
// the whole mailbox); without `mail` the mail part does not run ("Sync Type
// GW" none).
void StoreSettings(const std::string& deviceId, bool alarms, const std::vector<FolderSetting>& folders,
                   bool mail = true);

// Jane's address book "Work Contacts" synchronized both ways with the
// handheld category "Work" (the console's known handheld category and its
// pair; the field map its defaults: last name, first name, the business
// phone as "Office Phone Number", ...).
constexpr const char* kContactsBook = "Work Contacts";
void StoreAddressBookSettings(const std::string& deviceId);

// "Conflict Type AB" of the profile, as the console's Address Books panel
// stores it (0 add all, 1 ignore all, 2 prompt, 3 the handheld wins, 4
// pdaclient wins); false when it could not be stored.
bool StoreContactsConflictType(const std::string& deviceId, uint32_t type);

// "Delete DB GW" of the profile, as the console's settings writer stores it
// (a run that carries it out clears it); false when it could not be stored.
bool StoreFullResync(const std::string& deviceId, bool on);
bool StoredFullResync(const std::string& deviceId);

}  // namespace docking
