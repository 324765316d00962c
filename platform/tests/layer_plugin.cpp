// A library that a test program loads at run time and that uses the platform
// layer: the layer is the one its host has loaded, so what it does is seen by
// the host (windows, last error, current folder, registry handles, running
// objects), and its own compiled-in resources stay its own. Built twice, as
// kvlayer_a and kvlayer_b, each with resources of its own.

#include <cstring>
#include <memory>
#include <string>

#include "platform/com.h"
#include "platform/error.h"
#include "platform/messages.h"
#include "platform/module.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/resource_data.h"
#include "platform/window_directory.h"

using namespace platform;

namespace {

// What a worker of the library posts to the host's window when it is done:
// wParam 1 when everything it tried worked.
constexpr UINT kWorkerDone = WM_APP + 2;
constexpr UINT kEcho = WM_APP + 1;

// {6A1C0E4B-2F3D-4C5E-8A7B-9C0D1E2F3A4B}
constexpr IID kCounterIid = {0x6A1C0E4B, 0x2F3D, 0x4C5E, {0x8A, 0x7B, 0x9C, 0x0D, 0x1E, 0x2F, 0x3A, 0x4B}};

class ICounter : public IUnknown {
 public:
  virtual int32_t Next() = 0;

 protected:
  ~ICounter() = default;
};

class Counter final : public ComObject<ICounter> {
 public:
  Counter() : ComObject(kCounterIid) {}
  int32_t Next() override { return ++m_value; }

 private:
  int32_t m_value = 0;
};

class EchoWindow : public Window {
 public:
  int echoes = 0;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM) override {
    if (message == kEcho) echoes += static_cast<int>(wParam);
    return 0;
  }
};

// Uses the layer on the calling thread: a window of this thread and a message
// to it, the thread's last error, a registry key, the library's own text.
bool useTheLayer() {
  bool ok = true;
  {
    EchoWindow window;
    ok = PostMessage(window.GetSafeHwnd(), kEcho, 3, 0) && ok;
    ok = PumpMessages() && ok;
    ok = window.echoes == 3 && ok;
  }
  SetLastError(ERROR_INVALID_DATA);
  ok = GetLastError() == ERROR_INVALID_DATA && ok;
  HKEY key = nullptr;
  ok = RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Kestrovane Layer Test", 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS && ok;
  if (key) ok = RegCloseKey(key) == ERROR_SUCCESS && ok;
  ok = !LoadString(1).empty() && ok;
  return ok;
}

class Worker : public MessageThread {
 public:
  explicit Worker(HWND host) : m_host(host) {}

 protected:
  bool InitInstance() override { return PostThreadMessage(ThreadId(), kEcho, 0, 0) != FALSE; }
  void OnThreadMessage(UINT message, WPARAM, LPARAM) override {
    if (message != kEcho) return;
    const bool ok = useTheLayer();
    PostMessage(m_host, kWorkerDone, ok ? 1 : 0, 0);
    PostQuitMessage(0);
  }

 private:
  const HWND m_host;
};

}  // namespace

// The text `id` of the library: its own resources unless its current
// resource module has the text. Copied into `out` (with a terminating zero).
KV_LIBRARY_EXPORT int LayerText(unsigned id, char* out, int size) {
  const std::string text = LoadString(id);
  if (size <= 0 || static_cast<size_t>(size) <= text.size()) return -1;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

KV_LIBRARY_EXPORT HMODULE LayerOwnModule() { return ProgramModule(); }

KV_LIBRARY_EXPORT void LayerSetResourceModule(HMODULE module) { SetResourceModule(module); }

KV_LIBRARY_EXPORT BOOL LayerSetCurrentDirectory(const char* path) { return SetCurrentDirectory(path); }

KV_LIBRARY_EXPORT void LayerSetLastError(DWORD error) { SetLastError(error); }

KV_LIBRARY_EXPORT HRESULT LayerRegisterCounter(const CLSID* clsid, uint32_t* registration) {
  auto* counter = new Counter;
  const HRESULT hr = RegisterActiveObject(counter, *clsid, registration);
  counter->Release();
  return hr;
}

KV_LIBRARY_EXPORT LONG LayerOpenKey(const char* path, HKEY* key) {
  return RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, key);
}

// Reads a string value through a key handle the host opened.
KV_LIBRARY_EXPORT LONG LayerReadString(HKEY key, const char* name, char* out, DWORD size) {
  DWORD type = 0;
  DWORD bytes = size;
  return RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &bytes);
}

KV_LIBRARY_EXPORT BOOL LayerPost(HWND hwnd, UINT message, WPARAM wParam) {
  return PostMessage(hwnd, message, wParam, 0);
}

KV_LIBRARY_EXPORT BOOL LayerPostByTitle(const char* title, UINT message, WPARAM wParam) {
  const HWND hwnd = FindWindow("", title);
  return hwnd != 0 && PostMessage(hwnd, message, wParam, 0);
}

// Starts a worker of the library that uses the layer, waits for it to end;
// it posts kWorkerDone to the host's window. Returns its exit code.
KV_LIBRARY_EXPORT int LayerRunWorker(HWND host) {
  Worker worker(host);
  worker.start();
  WaitForThread(&worker, WAIT_FOREVER);
  return worker.ExitCode();
}

// Uses the layer on the calling thread (which may end after the library is
// unloaded): 1 when everything worked.
KV_LIBRARY_EXPORT int LayerUseOnThisThread() { return useTheLayer() ? 1 : 0; }
