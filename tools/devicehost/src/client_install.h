#pragma once
// `devicehost install-client DIR`: installs the handheld client into a
// handheld made by `devicehost create`, as the system's installer puts it
// there: "\Program Files\Varnholt\pdaclient\" with the program and its
// language library. The files are the build's own, from the folder devicehost
// lies in (hard links where possible, else copies: never symbolic links, as
// the handheld's paths stay beneath its root), so the handheld runs what was
// built when it was installed; installing again brings a newer build.

#include <string>

namespace tools {

// 0 on success; a failure throws tools::Failure saying what and why
// (tools/command_line.h).
int InstallClient(const std::string& deviceDir);

}  // namespace tools
