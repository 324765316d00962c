#pragma once
// A post office made once per build of a test program and copied into each
// test's machine: password hashes are slow by design, so the users a test
// starts from are not made again for every test.

#include <functional>
#include <memory>
#include <string>

#include "platform/postoffice.h"

// Fills a new post office; false with the post office's error text.
using PostOfficeFiller = std::function<bool(platform::gw::PostOffice& po)>;

// The host path of the template "<bin>/testdata/<name>.db", a post office
// called `officeName` made with `fill`
// when it is missing or older than the running test program (made under a
// name of its own and renamed into place, so tests that run at the same time
// never see half a file). Empty with the reason in `error`.
std::string TemplatePostOffice(const std::string& name, const std::string& officeName, const PostOfficeFiller& fill,
                               std::string& error);

// The Windows path of the built client library (gwclient.so in KV_BIN_DIR, else
// beside the running test program),
// as an installation of the client names it.
std::string TestClientLibraryPath();
// The same for the client library built as an earlier release built it
// (gwclient_earlier.so: none of the library's own entries that came later).
std::string EarlierClientLibraryPath();

// Copies the template into the desktop machine at the Windows path `path`
// (its folder is made) and opens it; null with the reason in `error`.
std::unique_ptr<platform::gw::PostOffice> CopyPostOffice(const std::string& templatePath, const std::string& path,
                                                         std::string& error);

// The template of TemplatePostOffice copied to C:\PO\office.db and installed
// there as the groupware client's post office, with the built client library;
// the copy opened, or null with the reason in `error`.
std::unique_ptr<platform::gw::PostOffice> InstallTemplatePostOffice(const std::string& name,
                                                                    const PostOfficeFiller& fill, std::string& error);

// A mail in the user's Mailbox from a sender whose address (300 characters)
// is longer than a handheld record keeps: a synchronization leaves it out.
// Its item id, empty when the post office refused it.
std::string AddMailFromTooLongAnAddress(platform::gw::PostOffice& po, const std::string& userId,
                                        const std::string& subject);
