/*
 * Builds a post office once and reuses it across tests. TemplatePostOffice makes
 * testdata/<name>.db beside the test binaries only when it is missing or older than the running
 * program, filling a temporary file named for this process and then renaming it into place.
 * CopyPostOffice copies a template to a Windows desktop path and opens the copy.
 * InstallTemplatePostOffice chains the two for C:\PO\office.db and then installs the built client
 * library against that copy.
 */
#include "template_post_office.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/gwapi.h"
#include "platform/gwinstall.h"
#include "platform/path.h"

namespace fs = std::filesystem;

namespace {

// KV_BIN_DIR as the test runner sets it, else the running test program's
// folder (a test program started by hand).
std::string binDir() {
  // An empty KV_BIN_DIR counts as unset and falls through to the program's own folder.
  const char* bin = getenv("KV_BIN_DIR");
  if (bin != nullptr && *bin != 0) return bin;
  std::error_code ec;
  // With the error_code overload a failed read gives an empty path, so the result is then an empty
  // string.
  return fs::read_symlink("/proc/self/exe", ec).parent_path().string();
}

}  // namespace

std::string TemplatePostOffice(const std::string& name, const std::string& officeName, const PostOfficeFiller& fill,
                               std::string& error) {
  const fs::path dir = fs::path(binDir()) / "testdata";
  const fs::path path = dir / (name + ".db");
  std::error_code ec;
  // Any error reading either time forces a rebuild; for example, a template written at 10:00
  // beside a program rebuilt at 10:05 is made again.
  const auto programTime = fs::last_write_time("/proc/self/exe", ec);
  std::error_code templateEc;
  const auto templateTime = fs::last_write_time(path, templateEc);
  if (!ec && !templateEc && templateTime >= programTime) return path.string();

  fs::create_directories(dir, ec);
  // The process id in the name keeps two test programs that build at once from writing the same
  // file; a leftover from an earlier run is removed first.
  const fs::path temp = dir / (name + "." + std::to_string(getpid()) + ".tmp");
  fs::remove(temp, ec);
  {
    auto po = platform::gw::PostOffice::Create(temp.string(), officeName, error);
    if (po == nullptr) return std::string();
    // On a failed fill, error takes the post office's last error text, as the filler's contract
    // says.
    if (!fill(*po)) {
      error = po->LastError();
      return std::string();
    }
  }  // closed: the journal is folded into the file
  // rename replaces an older template in one step, so a concurrent reader sees either the old file
  // or the new one whole.
  fs::rename(temp, path, ec);
  if (ec) {
    error = ec.message();
    return std::string();
  }
  return path.string();
}

std::string TestClientLibraryPath() {
  return platform::DesktopPathFromHost(binDir() + "/gwclient.so");
}

std::string EarlierClientLibraryPath() {
  return platform::DesktopPathFromHost(binDir() + "/gwclient_earlier.so");
}

std::unique_ptr<platform::gw::PostOffice> CopyPostOffice(const std::string& templatePath, const std::string& path,
                                                         std::string& error) {
  std::string host;
  // `path` is a desktop (Windows) path and must map to a host path before anything is copied.
  if (!platform::ToHostPath(path, host)) {
    error = "no host path for " + path;
    return nullptr;
  }
  std::error_code ec;
  fs::create_directories(fs::path(host).parent_path(), ec);
  // overwrite_existing makes every call start from the template's contents, even when an earlier
  // copy is there.
  fs::copy_file(templatePath, host, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    error = ec.message();
    return nullptr;
  }
  return platform::gw::PostOffice::Open(host, error);
}

std::unique_ptr<platform::gw::PostOffice> InstallTemplatePostOffice(const std::string& name,
                                                                    const PostOfficeFiller& fill, std::string& error) {
  const std::string source = TemplatePostOffice(name, "Office", fill, error);
  if (source.empty()) return nullptr;
  // The same Windows path is both where the copy goes and the post office the installation names.
  auto po = CopyPostOffice(source, "C:\\PO\\office.db", error);
  if (!po) return nullptr;
  platform::gw::InstallOptions options;
  options.libraryPath = TestClientLibraryPath();
  options.postOffice = "C:\\PO\\office.db";
  // On an install failure the opened copy is destroyed and null is returned, with the reason in
  // error.
  if (!platform::gw::InstallClient(options, error)) return nullptr;
  return po;
}

std::string AddMailFromTooLongAnAddress(platform::gw::PostOffice& po, const std::string& userId,
                                        const std::string& subject) {
  platform::gw::User user;
  platform::gw::Folder mailbox;
  // Empty when the user or their Mailbox folder cannot be found.
  if (!po.FindUser(userId, user) || !po.FindSpecialFolder(user.id, platform::gw::FOLDER_MAILBOX, mailbox)) return {};
  platform::gw::Item mail;
  mail.ownerId = user.id;
  mail.folderId = mailbox.id;
  mail.boxType = platform::gw::BOX_INCOMING;
  mail.subject = subject;
  mail.senderName = "Far Away";
  // 288 characters plus "@example.org" (12) make the 300-character address.
  mail.senderEmail = std::string(288, 'f') + "@example.org";
  // The id is read from `mail` after AddItem, so it is the one AddItem filled in; an AddItem
  // result of 0 or less gives an empty string.
  return po.AddItem(mail) > 0 ? mail.itemId : std::string();
}
