// A program for the module path tests: prints its own Windows paths, the
// desktop form on the first line and the handheld form on the second, or
// "error N" when the call fails.

#include <cstdio>
#include <string>

#include "platform/error.h"
#include "platform/path.h"
#include "platform/text.h"

int main() {
  std::string desktop;
  std::u16string handheld;
  if (platform::GetModuleFileName(nullptr, desktop))
    std::printf("%s\n", desktop.c_str());
  else
    std::printf("error %u\n", platform::GetLastError());
  if (platform::GetModuleFileName(nullptr, handheld))
    std::printf("%s\n", platform::Utf16ToUtf8(handheld).c_str());
  else
    std::printf("error %u\n", platform::GetLastError());
  return 0;
}
