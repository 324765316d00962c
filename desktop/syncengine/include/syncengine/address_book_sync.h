#pragma once
// CAddressBookSync: the contacts synchronization between groupware address
// books and the handheld's contacts, through transfer files. The engine's
// application object makes one when the library is loaded; the Sync driver
// calls its steps in the contacts part.
//
// Not built yet: every step logs that the address-book synchronization is not
// available in this engine and fails. It holds no contacts, so the list of
// contact records for the handheld is empty.

#include <string>

#include "platform/wintypes.h"
#include "syncrunner/sync_session.h"

class CSyncEngineApp;

class CAddressBookSync {
 public:
  explicit CAddressBookSync(CSyncEngineApp& app);
  ~CAddressBookSync();
  CAddressBookSync(const CAddressBookSync&) = delete;
  CAddressBookSync& operator=(const CAddressBookSync&) = delete;

  // The session's maps; 0 taken, 1 failed.
  platform::BYTE SetAddressBookMap(const SessionList<AddressBookPair>& map);
  platform::BYTE SetMultiSelectList(const SessionList<AddressMapEntry>& map);
  platform::BYTE SetFieldMap(const SessionList<FieldMapEntry>& map);
  void LogAddressBookMap();
  void LogFieldMap();

  // Steps, each 0 succeeded, 1 failed or cancelled.
  platform::BYTE UnlinkGroupwareRecords();
  platform::BYTE DeletePdaRecords(int all);
  platform::BYTE ReadDeviceContactsFile(const std::string& path);
  platform::BYTE GetGroupwareRecords();
  platform::BYTE ResolveConflicts();
  platform::BYTE PutGroupwareRecordsToPda(int apply);
  platform::BYTE PutPdaRecordsToGroupware(int apply);
  platform::BYTE UpdatePdaRecords();
  platform::BYTE WriteDeviceContactsFile(const std::string& path);
  platform::BYTE UpdateGroupwareRecords(const std::string& workingDirectory);

  // Whether contact records wait to be written to the handheld.
  bool HasPendingDeviceRecords() const { return false; }

 private:
  platform::BYTE notAvailable(const char* step);

  CSyncEngineApp& m_app;
};
