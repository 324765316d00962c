#pragma once
// The Control Panel applet framework: an application object that keeps the
// applets of one applet library and answers the Control Panel's messages,
// and one applet (one Control Panel icon) that opens a property sheet.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/wintypes.h"

class QWidget;

// The Control Panel's messages.
constexpr platform::UINT CPL_INIT = 1;
constexpr platform::UINT CPL_GETCOUNT = 2;
constexpr platform::UINT CPL_INQUIRE = 3;
constexpr platform::UINT CPL_SELECT = 4;
constexpr platform::UINT CPL_DBLCLK = 5;
constexpr platform::UINT CPL_STOP = 6;
constexpr platform::UINT CPL_EXIT = 7;
constexpr platform::UINT CPL_NEWINQUIRE = 8;
constexpr platform::UINT CPL_STARTWPARMS = 9;

// What CPL_INQUIRE fills (lParam2 points to it).
struct CPLINFO {
  int idIcon = 0;
  int idName = 0;
  int idInfo = 0;
  intptr_t lData = 0;
};
// What CPL_NEWINQUIRE would fill; the framework leaves it alone.
struct NEWCPLINFO {
  platform::DWORD dwSize = 0;
  platform::DWORD dwFlags = 0;
  platform::DWORD dwHelpContext = 0;
  intptr_t lData = 0;
  char szName[32] = {};
  char szInfo[64] = {};
};

// The property sheet an applet opens: made by its factory, then set up with
// the caption, parent and start page, run modally and deleted.
class CAppletSheet {
 public:
  virtual ~CAppletSheet() = default;
  virtual void Construct(const std::string& caption, QWidget* parent, int startPage) = 0;
  virtual int DoModal() = 0;
};
using SheetFactory = std::function<std::unique_ptr<CAppletSheet>()>;

class CZVControlPanelApplet {
 public:
  // The caption is loaded from the name id now, from the resource source.
  CZVControlPanelApplet(SheetFactory sheetClass, int nameId, int infoId);
  virtual ~CZVControlPanelApplet() = default;

  virtual platform::LONG OnDblclk(QWidget* parent);
  virtual platform::LONG OnStartWParms(QWidget* parent, const char* parameters);
  virtual platform::LONG OnInquire(CPLINFO* info);
  virtual platform::LONG OnNewInquire(NEWCPLINFO* info);
  virtual platform::LONG OnSelect();
  virtual platform::LONG OnStop();

  const std::string& Caption() const { return m_strCaption; }
  int StartPage() const { return m_nStartPage; }

 protected:
  SheetFactory m_sheetClass;
  int m_nNameId;
  int m_nInfoId;
  std::string m_strCaption;
  int m_nStartPage = 0;
};

class CZVControlPanelApp {
 public:
  virtual ~CZVControlPanelApp() = default;
  virtual platform::LONG DoCPlApplet(platform::HWND controlPanel, platform::UINT message, platform::LPARAM lParam1,
                                     platform::LPARAM lParam2);
  virtual platform::LONG OnInit() { return GetAppletCount(); }
  virtual platform::LONG OnExit() { return 1; }
  void AddApplet(std::unique_ptr<CZVControlPanelApplet> applet) { m_applets.push_back(std::move(applet)); }
  int GetAppletCount() const { return static_cast<int>(m_applets.size()); }
  CZVControlPanelApplet* GetApplet(platform::LPARAM index) const;

 private:
  std::vector<std::unique_ptr<CZVControlPanelApplet>> m_applets;
};
