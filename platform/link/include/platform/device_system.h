#pragma once
// The handheld's own system facts for its programs and libraries (not over
// the link): memory figures and the operating-system version, as
// `devicehost create` recorded them in the handheld registry (docking.h).
// They answer for the handheld machine whatever the calling process's
// machine is.

#include "platform/rapi.h"

namespace platform {

// Physical memory from the recorded totals (the page file and the virtual
// figures as a 32 MiB handheld process sees them). All zero, with the last
// error set, when the handheld registry does not hold them.
void GlobalMemoryStatus(MEMORYSTATUS* status);
// The recorded version, platform VER_PLATFORM_WIN32_CE. FALSE with the last
// error set when the registry does not hold it.
BOOL GetVersionEx(CEOSVERSIONINFO* info);

}  // namespace platform
