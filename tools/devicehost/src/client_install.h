#pragma once
// `devicehost install-client DIR`: installs the handheld client into a
// handheld made by `devicehost create`, as the system's installer puts it
// there: "\Program Files\Varnholt\pdaclient\" with the program and its
// language library. The files are the build's own, linked from the folder
// devicehost lies in, so the handheld runs what was built.

#include <string>

namespace tools {

// 0 on success, else prints the reason to stderr and returns 1.
int InstallClient(const std::string& deviceDir);

}  // namespace tools
