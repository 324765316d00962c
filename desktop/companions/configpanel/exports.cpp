// configpanel's entry points: the library's start and end, and the Control
// Panel's CPlApplet.

#include "config_app.h"
#include "platform/module.h"

KV_LIBRARY_EXPORT platform::BOOL KvLibraryStart(platform::HMODULE) {
  return StartConfigPanelApp() ? platform::TRUE : platform::FALSE;
}

KV_LIBRARY_EXPORT void KvLibraryEnd(platform::HMODULE) { EndConfigPanelApp(); }

KV_LIBRARY_EXPORT platform::LONG CPlApplet(platform::HWND controlPanel, platform::UINT message,
                                           platform::LPARAM lParam1, platform::LPARAM lParam2) {
  CConfigPanelApp* app = GetConfigPanelApp();
  if (app == nullptr) return 1;
  return app->DoCPlApplet(controlPanel, message, lParam1, lParam2);
}
