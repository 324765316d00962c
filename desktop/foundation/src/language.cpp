#include "deskfoundation/language.h"

#include <atomic>

#include "deskfoundation/desktop_files.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/registry_helpers.h"
#include "gui_thread.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/messagebox.h"
#include "platform/resource_data.h"
#include "platform/text.h"

namespace {

std::atomic<platform::HMODULE> g_language{nullptr};
std::atomic<bool> g_appCursorSet{false};

// A library file exists under its own name or under the host name the
// platform maps it to (name.dll -> name.rcc / name.so).
bool LibraryFileExists(const std::string& fileName) {
  if (platform::GetFileAttributes(fileName) != platform::INVALID_FILE_ATTRIBUTES) return true;
  std::string host, resolved;
  return platform::ToHostPath(fileName, host) && platform::ResolveExecutableName(host, resolved);
}

// A language code becomes part of a file name: only two or three letters.
std::string CheckedLanguage(const std::string& code) {
  if (code.size() < 2 || code.size() > 3) return {};
  for (const char c : code) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return {};
  }
  return platform::ToUpperText(code);
}

void ShowIfEnabled(const std::string& text) {
  if (AreMessagesEnabled()) ShowMessageBox(text, MB_ICONINFORMATION_STYLE);
}

}  // namespace

std::string LoadAppString(platform::UINT id) {
  const platform::HMODULE language = g_language.load();
  if (language != nullptr) {
    std::string text = platform::LoadString(language, id);
    if (text.empty()) text = platform::LoadString(id);
    return text;
  }
  return platform::LoadString(platform::ProgramModule(), id);
}

platform::HMODULE GetResourceModule() {
  const platform::HMODULE language = g_language.load();
  return language != nullptr ? language : platform::ProgramModule();
}

platform::HMODULE LoadLanguageDll(const std::string& fileName) {
  FreeLanguageDll();
  if (!LibraryFileExists(fileName)) {
    ShowIfEnabled("Error: Interface Language DLL not found.\n\n\"" + fileName + "\"");
    return nullptr;
  }
  // A language library is data: a bundle of resources, read and never run.
  std::string host, resolved;
  platform::HMODULE module = nullptr;
  if (platform::ToHostPath(fileName, host) && platform::ResolveExecutableName(host, resolved)) {
    module = platform::LoadLanguageBundle(resolved, "", "");
  }
  if (module == nullptr) {
    ShowIfEnabled("Error: Unable to load Interface Language DLL.\n\n\"" + fileName + "\"");
    return nullptr;
  }
  g_language.store(module);
  platform::SetResourceModule(module);
  return module;
}

platform::BOOL FreeLanguageDll() {
  const platform::HMODULE module = g_language.exchange(nullptr);
  if (module != nullptr) {
    platform::SetResourceModule(nullptr);
    platform::FreeLanguageBundle(module);
  }
  return platform::TRUE;
}

platform::HMODULE LoadInterfaceLanguage(const std::string& stem, const std::string& environmentKey) {
  std::string language = CheckedLanguage(
      RegReadString(environmentKey, "Interface Language", platform::FALSE, platform::HKEY_CURRENT_USER));
  if (language.empty()) language = "US";
  const std::string folder = GetModuleFolder(platform::TRUE);
  auto fileFor = [&](const std::string& code) { return platform::ToUpperText(stem + code + ".dll"); };
  std::string fileName = fileFor(language);
  if (!LibraryFileExists(folder + fileName) && language != "US") {
    // Text 1100 comes from the program's own strings, whatever library is
    // loaded; it is one of the library's own messages that the switch keeps
    // quiet (the applet starts with messages off).
    if (AreMessagesEnabled()) ShowMessageBox(platform::LoadString(platform::ProgramModule(), 1100) + "\n\n" + fileName,
                   MB_ICONINFORMATION_STYLE);
    language = "US";
    fileName = fileFor(language);
  }
  RegWriteString(environmentKey, "Interface Language", language, platform::HKEY_CURRENT_USER);
  return LoadLanguageDll(folder + fileName);
}

// One of the cursor functions of message_box.h, here because the cursor
// comes from the resource source.
void SetAppCursor(platform::UINT resourceId) {
  if (!deskfoundation_detail::OnGuiThread()) return;
  if (resourceId == 0) {
    if (g_appCursorSet.exchange(false)) platform::RemoveIconCursor();
    ShowArrowCursor();
    return;
  }
  // The language library's cursor when one is loaded, else the program's.
  const platform::HMODULE source = platform::detail::ResourceSourceOf(
      platform::ProgramModule(), platform::detail::ResourceKind::Icon, resourceId);
  if (platform::SetIconCursor(source, resourceId, g_appCursorSet.load())) g_appCursorSet = true;
}

