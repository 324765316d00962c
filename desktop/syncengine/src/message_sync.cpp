#include "syncengine/message_sync.h"

#include <string>

#include "syncengine/sync_engine_app.h"

CMessageSync::CMessageSync(CSyncEngineApp& app) : m_app(app) {}

CMessageSync::~CMessageSync() = default;

platform::BYTE CMessageSync::notAvailable(const char* step) {
  m_app.LogStep(std::string("Error: The mail synchronization is not available in this engine: ") + step, 1);
  return 1;
}

platform::BYTE CMessageSync::ListGroupwareFolders() { return notAvailable("ListGroupwareFolders"); }
platform::BYTE CMessageSync::Prepare() { return notAvailable("Prepare"); }
platform::BYTE CMessageSync::GetDeviceFolders() { return notAvailable("GetDeviceFolders"); }
platform::BYTE CMessageSync::GetDeviceMessages(platform::DWORD) { return notAvailable("GetDeviceMessages"); }
platform::BYTE CMessageSync::UpdateDeviceMessages() { return notAvailable("UpdateDeviceMessages"); }
platform::BYTE CMessageSync::GetGroupwareMessages() { return notAvailable("GetGroupwareMessages"); }
platform::BYTE CMessageSync::RemoveOldRecords() { return notAvailable("RemoveOldRecords"); }
