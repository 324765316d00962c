#include "syncengine/address_book_sync.h"

#include "syncengine/sync_engine_app.h"

CAddressBookSync::CAddressBookSync(CSyncEngineApp& app) : m_app(app) {}

CAddressBookSync::~CAddressBookSync() = default;

platform::BYTE CAddressBookSync::notAvailable(const char* step) {
  m_app.LogStep(std::string("Error: The address-book synchronization is not available in this engine: ") + step, 1);
  return 1;
}

platform::BYTE CAddressBookSync::SetAddressBookMap(const SessionList<AddressBookPair>&) {
  return notAvailable("SetAddressBookMap");
}
platform::BYTE CAddressBookSync::SetMultiSelectList(const SessionList<AddressMapEntry>&) {
  return notAvailable("SetMultiSelectList");
}
platform::BYTE CAddressBookSync::SetFieldMap(const SessionList<FieldMapEntry>&) { return notAvailable("SetFieldMap"); }
void CAddressBookSync::LogAddressBookMap() { notAvailable("LogAddressBookMap"); }
void CAddressBookSync::LogFieldMap() { notAvailable("LogFieldMap"); }
platform::BYTE CAddressBookSync::UnlinkGroupwareRecords() { return notAvailable("UnlinkGroupwareRecords"); }
platform::BYTE CAddressBookSync::DeletePdaRecords(int) { return notAvailable("DeletePdaRecords"); }
platform::BYTE CAddressBookSync::ReadDeviceContactsFile(const std::string&) {
  return notAvailable("ReadDeviceContactsFile");
}
platform::BYTE CAddressBookSync::GetGroupwareRecords() { return notAvailable("GetGroupwareRecords"); }
platform::BYTE CAddressBookSync::ResolveConflicts() { return notAvailable("ResolveConflicts"); }
platform::BYTE CAddressBookSync::PutGroupwareRecordsToPda(int) { return notAvailable("PutGroupwareRecordsToPda"); }
platform::BYTE CAddressBookSync::PutPdaRecordsToGroupware(int) { return notAvailable("PutPdaRecordsToGroupware"); }
platform::BYTE CAddressBookSync::UpdatePdaRecords() { return notAvailable("UpdatePdaRecords"); }
platform::BYTE CAddressBookSync::WriteDeviceContactsFile(const std::string&) {
  return notAvailable("WriteDeviceContactsFile");
}
platform::BYTE CAddressBookSync::UpdateGroupwareRecords(const std::string&) {
  return notAvailable("UpdateGroupwareRecords");
}
