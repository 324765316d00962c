#include "groupware_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "deskfoundation/message_box.h"
#include "platform/com.h"
#include "platform/datetime.h"
#include "platform/machine.h"
#include "platform/module.h"
#include "platform/path.h"
#include "platform/shared_memory.h"

std::vector<ShownText>& ShownTexts() {
  static std::vector<ShownText> texts;
  return texts;
}

namespace {

void RecordText(platform::DWORD, platform::UINT style, const char* text) { ShownTexts().push_back({style, text}); }

std::string ClientLibraryPath() {
  const char* bin = getenv("KV_BIN_DIR");
  return platform::DesktopPathFromHost(std::string(bin != nullptr ? bin : ".") + "/gwclient.so");
}

// Password hashes are slow by design. The post office with the two users
// every test starts from is made once per build of the test program and
// copied into each test's machine; it is made again when the program is newer.
std::string TemplatePostOffice(std::string& error) {
  namespace fs = std::filesystem;
  const char* bin = getenv("KV_BIN_DIR");
  const fs::path dir = fs::path(bin != nullptr ? bin : "/tmp") / "testdata";
  const fs::path path = dir / "groupware-users.db";
  std::error_code ec;
  const auto programTime = fs::last_write_time("/proc/self/exe", ec);
  std::error_code templateEc;
  const auto templateTime = fs::last_write_time(path, templateEc);
  if (!ec && !templateEc && templateTime >= programTime) return path.string();

  fs::create_directories(dir, ec);
  // Made under a name of its own and renamed into place, so tests that run
  // at the same time never see half a file.
  const fs::path temp = dir / ("groupware-users." + std::to_string(getpid()) + ".tmp");
  fs::remove(temp, ec);
  {
    auto po = platform::gw::PostOffice::Create(temp.string(), "Office", error);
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

}  // namespace

double DateOf(int year, int month, int day, int hour, int minute, int second) {
  return platform::COleDateTime(year, month, day, hour, minute, second).GetAsDATE();
}

void GroupwareTest::SetUp() {
  char pattern[] = "/tmp/kv-groupware-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  m_home = pattern;
  setenv("KESTROVANE_HOME", m_home.c_str(), 1);
  ASSERT_TRUE(platform::EnsureMachineLayout(platform::Machine::Desktop));
  ShownTexts().clear();
  SetMessageBoxHook(&RecordText);

  m_postOfficePath = "C:\\PO\\office.db";
  std::string host;
  ASSERT_TRUE(platform::ToHostPath(std::string("C:\\PO\\"), host));
  std::filesystem::create_directories(host);
  ASSERT_TRUE(platform::ToHostPath(m_postOfficePath, host));
  std::string error;
  const std::string source = TemplatePostOffice(error);
  ASSERT_FALSE(source.empty()) << error;
  std::error_code ec;
  std::filesystem::copy_file(source, host, ec);
  ASSERT_FALSE(ec) << ec.message();
  m_po = platform::gw::PostOffice::Open(host, error);
  ASSERT_NE(m_po, nullptr) << error;
  platform::gw::User user;
  ASSERT_TRUE(m_po->FindUser("jdoe", user));
  m_jane = user.id;
  ASSERT_TRUE(m_po->FindUser("bsmith", user));
  m_bob = user.id;
}

void GroupwareTest::TearDown() {
  if (m_runningBlock != nullptr) platform::CloseHandle(static_cast<platform::HSHAREDMEM>(m_runningBlock));
  SetMessageBoxHook(nullptr);
  m_po.reset();
  std::error_code ec;
  std::filesystem::remove_all(m_home, ec);
}

void GroupwareTest::Install(platform::gw::InstallOptions options) {
  options.libraryPath = ClientLibraryPath();
  options.postOffice = m_postOfficePath;
  std::string error;
  ASSERT_TRUE(platform::gw::InstallClient(options, error)) << error;
}

void GroupwareTest::StartRunningClient(const std::string& userId) {
  auto block = platform::CreateSharedMemory(std::string(platform::gw::kRunningMapName), platform::gw::kRunningMapSize);
  ASSERT_NE(block, nullptr);
  auto* view = static_cast<unsigned char*>(platform::MapSharedMemory(block));
  ASSERT_NE(view, nullptr);
  const uint32_t magic = platform::gw::kRunningMagic;
  std::memcpy(view, &magic, sizeof magic);
  std::memcpy(view + platform::gw::kRunningUserOffset, userId.c_str(), userId.size() + 1);
  platform::UnmapSharedMemory(view);
  m_runningBlock = block;
}

bool GroupwareTest::ClientHasNoObjects() {
  // The library is loaded once per process; this finds the loaded instance.
  platform::HMODULE module = platform::LoadLibrary(ClientLibraryPath());
  if (module == nullptr) return false;
  using CanUnload = HRESULT (*)();
  auto canUnload = reinterpret_cast<CanUnload>(platform::GetProcAddress(module, "DllCanUnloadNow"));
  const bool none = canUnload != nullptr && canUnload() == S_OK;
  platform::FreeLibrary(module);
  return none;
}

bool GroupwareTest::Shown(const std::string& text) const {
  for (const ShownText& shown : ShownTexts()) {
    if (shown.text == text) return true;
  }
  return false;
}

int64_t GroupwareTest::Folder(int type) {
  platform::gw::Folder folder;
  EXPECT_TRUE(m_po->FindSpecialFolder(m_jane, type, folder));
  return folder.id;
}
