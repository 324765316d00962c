#pragma once
// The connection watcher: registers a sink with the docking link's
// connection manager, and the sink posts WM_CONNECTION_STATE to one window
// whenever the handheld's connection changes.

#include <atomic>

#include "platform/dccman.h"
#include "platform/messages.h"
#include "platform/wintypes.h"

// wParam: 0 disconnected, 1 listening, 2 connection active, 3 address known.
constexpr platform::UINT WM_CONNECTION_STATE = 0x8394;

class CDccManSink : public IDccManSink {
 public:
  // Takes a reference to the manager until the sink is destroyed. The
  // reference count starts at 0; the sink deletes itself when it returns to 0.
  CDccManSink(platform::HWND target, IDccMan* manager);

  HRESULT QueryInterface(const IID& iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT OnLogIpAddr(platform::DWORD address) override;
  HRESULT OnLogTerminated() override;
  HRESULT OnLogActive() override;
  HRESULT OnLogInactive() override;
  HRESULT OnLogAnswered() override;
  HRESULT OnLogListen() override;
  HRESULT OnLogDisconnection() override;
  HRESULT OnLogError() override;

  int m_nConnectionState = 0;
  // How many disconnections the sink has heard: its state alone cannot tell
  // a handheld that went from one whose docking it has not heard yet.
  int m_nDisconnections = 0;

 private:
  virtual ~CDccManSink();
  friend class CActiveSyncWatcher;
  void SetState(int state);
  std::atomic<long> m_lRefCount{0};
  platform::HWND m_hWndTarget;
  IDccMan* m_pDccMan;
};

class CActiveSyncWatcher {
 public:
  CActiveSyncWatcher();
  ~CActiveSyncWatcher();
  CActiveSyncWatcher(const CActiveSyncWatcher&) = delete;
  CActiveSyncWatcher& operator=(const CActiveSyncWatcher&) = delete;

  // 0 registered (or already), 1 failed.
  platform::BYTE Start(platform::HWND target);
  platform::BYTE Stop();
  // 0 when the connection settings were shown, 1 when not.
  platform::BYTE ShowCommSettings();
  // The sink's last state (0 without a sink).
  int GetConnectionState() const { return m_pSink != nullptr ? m_pSink->m_nConnectionState : 0; }
  // The disconnections the sink has heard (0 without a sink).
  int DisconnectionsHeard() const { return m_pSink != nullptr ? m_pSink->m_nDisconnections : 0; }

  IDccMan* m_pDccMan = nullptr;
  CDccManSink* m_pSink = nullptr;
  platform::DWORD m_dwCookie = 0;
};
