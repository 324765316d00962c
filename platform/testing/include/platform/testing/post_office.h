#pragma once
// A post office for the tests of the programs that reach the groupware
// client: two users, jdoe ("Jane Doe", jane@example.org, password "secret")
// and bsmith ("Bob Smith", bob@example.org, password "hunter2").
//
// Password hashes are slow by design, so the post office is made once per
// build of the test program (in <bin>/testdata/, again when the program is
// newer) and copied for each test. It is made under a name of its own and
// renamed into place, so tests that run at the same time never see half a
// file.

#include <string>

namespace platform::testing {

// The template's host path; empty with a reason when it cannot be made.
std::string TemplatePostOffice(std::string& error);
// Copies the template to a host path (its folder is made); false with a reason.
bool CopyTemplatePostOffice(const std::string& hostPath, std::string& error);
// Installs the emulated client (gwclient.so from the bin folder) into the
// process's desktop machine over the post office at a Windows path, with the
// default client profile; false with a reason.
bool InstallTestClient(const std::string& postOfficeWindowsPath, std::string& error);

}  // namespace platform::testing
