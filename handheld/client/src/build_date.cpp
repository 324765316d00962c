// The build date the About dialog shows: the day this file was compiled
// (the compiler's __DATE__, which follows SOURCE_DATE_EPOCH for a
// reproducible build). Alone in its file, so only it is compiled again when
// the day changes.

#include <string>

#include "pdaclient/client_app.h"

std::u16string ClientBuildDate() {
  // __DATE__ is "Mmm dd yyyy", the day padded with a blank.
  const std::string date = __DATE__;
  std::string day = date.substr(4, 2);
  if (day[0] == ' ') day[0] = '0';
  const std::string text = day + "-" + date.substr(0, 3) + "-" + date.substr(7, 4);
  return std::u16string(text.begin(), text.end());
}
