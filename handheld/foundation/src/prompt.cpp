#include "pdafoundation/prompt.h"

#include <atomic>
#include <cstdio>

#include "platform/text.h"

namespace {

// Constant-initialised, so a window part that installs its handler while
// the program's statics are made finds it ready, whatever the order.
std::atomic<PdaPromptHandler> g_handler{nullptr};

}  // namespace

void PdaSetPromptHandler(PdaPromptHandler handler) { g_handler.store(handler); }

bool PdaPrompt(PdaPromptKind kind, const std::u16string& text, const std::u16string& caption) {
  if (const PdaPromptHandler handler = g_handler.load()) return handler(kind, text, caption);
  const std::string line = caption.empty() ? platform::Utf16ToUtf8(text)
                                           : platform::Utf16ToUtf8(caption) + ": " + platform::Utf16ToUtf8(text);
  std::fprintf(stderr, "%s\n", line.c_str());
  return true;
}
