/*
 * Test fixture for the groupware wrappers. SetUp gives each test its own temporary home through
 * the environment, a desktop machine layout, a hook that records every message box, and a post
 * office copied from a template with two users whose ids it keeps; TearDown undoes these. The
 * helpers install the client against that post office, create the shared block that marks a client
 * as running for a user, ask the client library whether it still has live objects, and look up
 * recorded texts and special folders.
 */
#include "groupware_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "deskfoundation/message_box.h"
#include "groupware/gw_account.h"
#include "platform/com.h"
#include "platform/datetime.h"
#include "platform/machine.h"
#include "platform/module.h"
#include "platform/path.h"
#include "platform/shared_memory.h"
#include "template_post_office.h"

// A function-local static, so the hook and the tests share one list that exists before its first
// use.
std::vector<ShownText>& ShownTexts() {
  static std::vector<ShownText> texts;
  return texts;
}

namespace {

// The first argument is ignored; the style and text of each box are recorded in order.
void RecordText(platform::DWORD, platform::UINT style, const char* text) { ShownTexts().push_back({style, text}); }

}  // namespace

double DateOf(int year, int month, int day, int hour, int minute, int second) {
  return platform::COleDateTime(year, month, day, hour, minute, second).GetAsDATE();
}

void GroupwareTest::SetUp() {
  char pattern[] = "/tmp/kv-groupware-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the created directory's path.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  m_home = pattern;
  setenv("KESTROVANE_HOME", m_home.c_str(), 1);
  ASSERT_TRUE(platform::EnsureMachineLayout(platform::Machine::Desktop));
  ShownTexts().clear();
  // The list is cleared before the hook is set, so texts from an earlier test never count.
  SetMessageBoxHook(&RecordText);

  m_postOfficePath = "C:\\PO\\office.db";
  std::string error;
  const std::string source = TemplatePostOffice(
      "groupware-users", "Office",
      [](platform::gw::PostOffice& po) {
        return po.AddUser("jdoe", "Jane Doe", "jane@example.org", "secret") != 0 &&
               po.AddUser("bsmith", "Bob Smith", "bob@example.org", "hunter2") != 0;
      },
      error);
  ASSERT_FALSE(source.empty()) << error;
  m_po = CopyPostOffice(source, m_postOfficePath, error);
  ASSERT_NE(m_po, nullptr) << error;
  platform::gw::User user;
  ASSERT_TRUE(m_po->FindUser("jdoe", user));
  m_jane = user.id;
  ASSERT_TRUE(m_po->FindUser("bsmith", user));
  m_bob = user.id;
}

void GroupwareTest::TearDown() {
  // The shared block handle kept by StartRunningClient is closed here.
  if (m_runningBlock != nullptr) platform::CloseHandle(static_cast<platform::HSHAREDMEM>(m_runningBlock));
  SetMessageBoxHook(nullptr);
  // A login keeps the client's build for the process (it chooses the
  // account's interface); the next test's client may be another one.
  g_GroupwareAccountBuild = 0;
  m_po.reset();
  std::error_code ec;
  std::filesystem::remove_all(m_home, ec);
}

void GroupwareTest::Install(platform::gw::InstallOptions options) {
  // An empty library path means the test client library; the post office is always the fixture's.
  if (options.libraryPath.empty()) options.libraryPath = TestClientLibraryPath();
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
  // The block holds the magic number at its start, then the user id with its terminating NUL at
  // kRunningUserOffset. The handle is kept for TearDown to close.
  std::memcpy(view + platform::gw::kRunningUserOffset, userId.c_str(), userId.size() + 1);
  platform::UnmapSharedMemory(view);
  m_runningBlock = block;
}

bool GroupwareTest::ClientHasNoObjects() {
  // The library is loaded once per process; this finds the loaded instance.
  platform::HMODULE module = platform::LoadLibrary(TestClientLibraryPath());
  if (module == nullptr) return false;
  using CanUnload = HRESULT (*)();
  auto canUnload = reinterpret_cast<CanUnload>(platform::GetProcAddress(module, "DllCanUnloadNow"));
  // DllCanUnloadNow answers S_OK when the library has no objects outstanding; FreeLibrary undoes
  // the extra load.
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
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a helper that returns a value. A
  // missing folder lets the test go on with whatever id the unfilled folder holds.
  EXPECT_TRUE(m_po->FindSpecialFolder(m_jane, type, folder));
  return folder.id;
}
