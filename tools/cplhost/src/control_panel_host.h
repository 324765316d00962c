#pragma once
// The Control Panel: loads an applet library, drives its CPlApplet entry
// (init, count, inquire, select, start with parameters, double click, stop,
// exit) and lists its applets by their own names and descriptions.

#include <cstdint>
#include <string>
#include <vector>

#include <QIcon>

#include "platform/module.h"
#include "platform/messages.h"
#include "platform/wintypes.h"

class CControlPanelHost {
 public:
  struct Applet {
    int iconId = 0, nameId = 0, infoId = 0;
    intptr_t data = 0;
    std::string name, description;
    QIcon icon;
  };

  CControlPanelHost() = default;
  // Stops and unloads the library.
  ~CControlPanelHost();
  CControlPanelHost(const CControlPanelHost&) = delete;
  CControlPanelHost& operator=(const CControlPanelHost&) = delete;

  // Loads the library (a desktop path or a host path), initialises it and
  // asks for its applets. False with the reason in Error() when the library
  // cannot be loaded, has no entry or refuses CPL_INIT.
  bool Load(const std::string& library);
  const std::vector<Applet>& Applets() const { return m_applets; }
  const std::string& Error() const { return m_error; }

  // Opens applet `index`: CPL_SELECT, CPL_STARTWPARMS with the parameter
  // text when one is given, then CPL_DBLCLK, which runs the applet's window
  // until it closes. The applet's answer to CPL_DBLCLK (0 when it opened);
  // 1 for an index out of range.
  long Open(int index, const std::string& parameters = std::string());
  // CPL_STOP for each applet, CPL_EXIT, and the library is freed.
  void Unload();

  // One message as the Control Panel sends it.
  long Send(platform::UINT message, platform::LPARAM lParam1, platform::LPARAM lParam2);
  bool IsLoaded() const { return m_library != nullptr; }

 private:
  using Entry = platform::LONG (*)(platform::HWND, platform::UINT, platform::LPARAM, platform::LPARAM);
  platform::HMODULE m_library = nullptr;
  Entry m_entry = nullptr;
  std::vector<Applet> m_applets;
  std::string m_error;
};
