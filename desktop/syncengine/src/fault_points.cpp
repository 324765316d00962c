#include "syncengine/fault_points.h"

#include <cstdlib>

#include "platform/process.h"

void ReachFaultPoint(std::string_view point) {
  const char* named = std::getenv(kEngineKillVariable);
  if (named == nullptr || point != named) return;
  platform::TerminateProcess(platform::GetCurrentProcessId());
  // A kill is delivered before the call returns; nothing of the run goes on.
  std::abort();
}
