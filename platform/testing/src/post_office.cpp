/*
 * Keeps one post-office database with two users in the programs' testdata folder and copies it
 * wherever a test needs one, so tests need not build their own. TemplatePostOffice reuses the file
 * while it is at least as new as the running program; otherwise it builds it under a per-process
 * name and renames it into place. CopyTemplatePostOffice copies that file over a given path, and
 * InstallTestClient installs the client library from the programs' folder for a given post office.
 */
#include "platform/testing/post_office.h"

#include <unistd.h>

#include <filesystem>

#include "platform/gwinstall.h"
#include "platform/path.h"
#include "platform/postoffice.h"
#include "platform/testing/programs.h"

namespace platform::testing {

std::string TemplatePostOffice(std::string& error) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(BinDir()) / "testdata";
  const fs::path path = dir / "test-postoffice-users.db";
  std::error_code ec;
  const auto programTime = fs::last_write_time("/proc/self/exe", ec);
  std::error_code templateEc;
  const auto templateTime = fs::last_write_time(path, templateEc);
  // A time that cannot be read, or a program built after the template, makes the template be
  // rebuilt.
  if (!ec && !templateEc && templateTime >= programTime) return path.string();

  fs::create_directories(dir, ec);
  // The pid in the name keeps test programs that rebuild at the same time apart, and the rename
  // makes the finished file appear whole.
  const fs::path temp = dir / ("test-postoffice-users." + std::to_string(getpid()) + ".tmp");
  fs::remove(temp, ec);
  {
    // The inner scope closes the post office before the rename. A null result or an AddUser that
    // returns 0 ends with error holding the reason and an empty path.
    auto po = gw::PostOffice::Create(temp.string(), "Office", error);
    if (po == nullptr) return std::string();
    if (po->AddUser("jdoe", "Jane Doe", "jane@example.org", "secret") == 0 ||
        po->AddUser("bsmith", "Bob Smith", "bob@example.org", "hunter2") == 0) {
      error = po->LastError();
      return std::string();
    }
  }  // closed: the journal is folded into the file
  fs::rename(temp, path, ec);
  if (ec) {
    error = ec.message();
    return std::string();
  }
  return path.string();
}

bool CopyTemplatePostOffice(const std::string& hostPath, std::string& error) {
  namespace fs = std::filesystem;
  const std::string source = TemplatePostOffice(error);
  // An empty path means the template failed, and error already says why.
  if (source.empty()) return false;
  std::error_code ec;
  fs::create_directories(fs::path(hostPath).parent_path(), ec);
  // An existing file is overwritten, so each copy starts from the template.
  fs::copy_file(source, hostPath, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  return true;
}

bool InstallTestClient(const std::string& postOfficeWindowsPath, std::string& error) {
  gw::InstallOptions options;
  options.libraryPath = DesktopPathFromHost(BinDir() + "/gwclient.so");
  options.postOffice = postOfficeWindowsPath;
  return gw::InstallClient(options, error);
}

}  // namespace platform::testing
