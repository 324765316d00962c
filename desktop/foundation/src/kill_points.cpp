#include "deskfoundation/kill_points.h"

#include <cstdlib>

#include "platform/process.h"

void ReachKillPoint(const char* variable, std::string_view point) {
  const char* named = std::getenv(variable);
  if (named == nullptr || point != named) return;
  platform::TerminateProcess(platform::GetCurrentProcessId());
  // A kill is delivered before the call returns; nothing goes on.
  std::abort();
}
