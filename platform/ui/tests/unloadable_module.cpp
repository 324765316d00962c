// A library loaded and freed at run time, as the sync engine is: it asks a
// question with a message box from whatever thread calls it.

#include <string>

#include "platform/messagebox.h"

extern "C" __attribute__((visibility("default"))) int AskFromModule(const char* text) {
  return platform::MessageBox(platform::HWND{0}, std::string(text), std::string("Zelvo Kestrovane"),
                              platform::MB_YESNO | platform::MB_DEFBUTTON2 | platform::MB_ICONQUESTION);
}
