/*
 * Keeps at most one language resource bundle loaded, behind one mutex, and makes it the platform's
 * resource module. String lookups try that bundle first and fall back to the program's own module.
 */
#include "pdafoundation/language.h"

#include <mutex>

#include "platform/path.h"
#include "platform/resources.h"
#include "platform/text.h"

namespace {

// Longest string, in UTF-16 units, that PdaLoadString returns; longer text is cut to the prefix
// length platform::Utf16PrefixLength gives for this limit.
constexpr size_t kMaxString = 1023;

std::mutex g_lock;
platform::HMODULE g_language = nullptr;

void freeLoaded() {
  if (!g_language) return;
  platform::FreeLanguageBundle(g_language);
  g_language = nullptr;
}

}  // namespace

platform::HMODULE PdaLoadLanguageDll(const std::u16string& path) {
  std::lock_guard<std::mutex> guard(g_lock);
  // The old bundle is freed before the new path is even checked, so a failed load leaves no bundle
  // and PdaGetResourceHandle answers with the program module.
  freeLoaded();
  // The file must exist under its Windows name or the name the build gives
  // it (".dll" as ".rcc").
  std::string host, resolved;
  if (!platform::ToHostPath(path, host) || !platform::ResolveExecutableName(host, resolved)) return nullptr;
  platform::HMODULE module = platform::LoadLanguageBundle(resolved, "", "");
  if (!module) return nullptr;
  g_language = module;
  platform::SetResourceModule(module);
  return module;
}

int PdaFreeLanguageDll() {
  std::lock_guard<std::mutex> guard(g_lock);
  freeLoaded();
  return 1;
}

platform::HMODULE PdaGetResourceHandle() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_language ? g_language : platform::ProgramModule();
}

std::u16string PdaLoadString(platform::UINT id) {
  std::u16string text;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_language) text = platform::LoadStringW(g_language, id);
  }
  // Runs when there is no bundle or the bundle has no text for this id; an id found in neither
  // module gives an empty string.
  if (text.empty()) text = platform::LoadStringW(platform::ProgramModule(), id);
  if (text.size() > kMaxString) text.resize(platform::Utf16PrefixLength(text, kMaxString));
  return text;
}
