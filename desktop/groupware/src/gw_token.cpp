/*
 * Runs one token command through a token-commands object that is created for that call and
 * released right after. COM is initialised at most once per thread and never uninitialised here.
 * The answer is returned only when the call succeeds with TOKEN_OK; otherwise the result is empty
 * text, or the marker text when errorMarker is set.
 */
#include "groupware/gw_token.h"

#include "platform/com.h"
#include "platform/gwapi.h"
#include "wrapper_support.h"

using platform::BOOL;

namespace {

// Whether this module has initialised the object model for the token
// commands; stays set until the program ends.
thread_local bool t_oleInitialized = false;

}  // namespace

BOOL EnsureOleInit() {
  if (t_oleInitialized) return platform::TRUE;
  if (FAILED(CoInitialize(nullptr))) return platform::FALSE;
  t_oleInitialized = true;
  return platform::TRUE;
}

std::string ExecuteGWToken(const std::string& command, BOOL errorMarker, std::string* resultText) {
  if (!EnsureOleInit()) return std::string();
  void* raw = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_GWTokenCommands, IID_GWTokenCommands, &raw)) && raw != nullptr) {
    auto* tokens = static_cast<IGWTokenCommands*>(raw);
    BSTR result = nullptr;
    int16_t status = platform::gw::TOKEN_FAILED;
    HRESULT hr;
    {
      gwsupport::BstrArg text(command);
      hr = tokens->Execute(text, &result, &status);
    }
    tokens->Release();
    std::string answer;
    gwsupport::TakeText(result, answer);
    if (result != nullptr) SysFreeString(result);
    // resultText gets the answer even for a failed status, so a caller can read what the command
    // gave back; it is left unchanged when the object cannot be created.
    if (resultText != nullptr) *resultText = answer;
    if (SUCCEEDED(hr) && status == platform::gw::TOKEN_OK) return answer;
  }
  return errorMarker ? std::string("<TOKEN_ERROR>") : std::string();
}
