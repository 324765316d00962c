#pragma once
// The connection manager of the docking link: an object of the desktop's
// rapi library that tells registered sinks when a handheld docks and undocks.
// It is created through the object model from its class id (registered by
// `devicehost setup`), asked for IDccMan.
//
// Notifications: when a handheld docks, OnLogListen, OnLogActive and
// OnLogIpAddr in that order; when it undocks or its server dies,
// OnLogDisconnection. They arrive on the thread that called Advise, while it
// processes its events (platform::PumpMessages or a Qt event loop).

#include "platform/com.h"
#include "platform/wintypes.h"

// {499C0C20-A766-11CF-8011-00A0C90A8F78}
constexpr CLSID CLSID_DccMan = {0x499C0C20, 0xA766, 0x11CF, {0x80, 0x11, 0x00, 0xA0, 0xC9, 0x0A, 0x8F, 0x78}};
// {A7B88841-A812-11CF-8011-00A0C90A8F78}
constexpr IID IID_IDccMan = {0xA7B88841, 0xA812, 0x11CF, {0x80, 0x11, 0x00, 0xA0, 0xC9, 0x0A, 0x8F, 0x78}};
// {A7B88840-A812-11CF-8011-00A0C90A8F78}
constexpr IID IID_IDccManSink = {0xA7B88840, 0xA812, 0x11CF, {0x80, 0x11, 0x00, 0xA0, 0xC9, 0x0A, 0x8F, 0x78}};

class IDccManSink : public IUnknown {
 public:
  virtual HRESULT OnLogIpAddr(platform::DWORD address) = 0;
  virtual HRESULT OnLogTerminated() = 0;
  virtual HRESULT OnLogActive() = 0;
  virtual HRESULT OnLogInactive() = 0;
  virtual HRESULT OnLogAnswered() = 0;
  virtual HRESULT OnLogListen() = 0;
  virtual HRESULT OnLogDisconnection() = 0;
  virtual HRESULT OnLogError() = 0;

 protected:
  ~IDccManSink() = default;
};

class IDccMan : public IUnknown {
 public:
  // Registers the sink (one reference is kept until Unadvise); *cookie
  // receives the registration, never 0.
  virtual HRESULT Advise(IDccManSink* sink, platform::DWORD* cookie) = 0;
  // Drops the registration and its reference; E_INVALIDARG for an unknown one.
  virtual HRESULT Unadvise(platform::DWORD cookie) = 0;
  // Opens the connection settings dialog (the docking socket's state and
  // path); S_OK once it was shown.
  virtual HRESULT ShowCommSettings() = 0;
  virtual HRESULT AutoconnectEnable() = 0;
  virtual HRESULT AutoconnectDisable() = 0;
  virtual HRESULT ConnectNow() = 0;
  virtual HRESULT DisconnectNow() = 0;
  virtual HRESULT SetIconDataTransferring() = 0;
  virtual HRESULT SetIconNoDataTransferring() = 0;
  virtual HRESULT SetIconError() = 0;

 protected:
  ~IDccMan() = default;
};
