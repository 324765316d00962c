#pragma once
// The Control Panel applet framework: an application object that keeps the
// applets of one applet library and answers the Control Panel's messages,
// and one applet (one Control Panel icon) that opens a property sheet.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/cpl.h"
#include "platform/messages.h"
#include "platform/wintypes.h"

class QWidget;

using platform::CPL_DBLCLK;
using platform::CPL_EXIT;
using platform::CPL_GETCOUNT;
using platform::CPL_INIT;
using platform::CPL_INQUIRE;
using platform::CPL_NEWINQUIRE;
using platform::CPL_SELECT;
using platform::CPL_STARTWPARMS;
using platform::CPL_STOP;
using platform::CPLINFO;
using platform::NEWCPLINFO;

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
