/*
 * Watches the docking link's connection for one window. Start obtains the connection manager,
 * wraps the window in a reference-counted sink and registers it, keeping the cookie and the sink's
 * one reference. Each notification the sink acts on stores its state and posts it to the window,
 * counting disconnections. Stop undoes the registration and drops both references; the destructor
 * runs it before CoUninitialize, pairing the constructor's CoInitialize.
 */
#include "deskfoundation/active_sync_watcher.h"

#include "deskfoundation/message_box.h"

using namespace platform;

CDccManSink::CDccManSink(HWND target, IDccMan* manager) : m_hWndTarget(target), m_pDccMan(manager) {
  if (m_pDccMan != nullptr) m_pDccMan->AddRef();
}

CDccManSink::~CDccManSink() {
  if (m_pDccMan != nullptr) m_pDccMan->Release();
}

HRESULT CDccManSink::QueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDccManSink) {
    *out = static_cast<IDccManSink*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// The count starts at 0, so the QueryInterface in Start brings a new sink to 1, the reference the
// watcher holds.
ULONG CDccManSink::AddRef() { return static_cast<ULONG>(++m_lRefCount); }

ULONG CDccManSink::Release() {
  const long left = --m_lRefCount;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

void CDccManSink::SetState(int state) {
  m_nConnectionState = state;
  // Posted rather than sent, so the manager's callback returns before the window handles it; the
  // pump may still dispatch it at once.
  if (m_hWndTarget != 0) PostMessage(m_hWndTarget, WM_CONNECTION_STATE, static_cast<WPARAM>(state), 0);
  ::PumpMessages(0);
}

HRESULT CDccManSink::OnLogIpAddr(DWORD) {
  SetState(3);
  return S_OK;
}
HRESULT CDccManSink::OnLogTerminated() { return S_OK; }
HRESULT CDccManSink::OnLogActive() {
  SetState(2);
  return S_OK;
}
HRESULT CDccManSink::OnLogInactive() { return S_OK; }
HRESULT CDccManSink::OnLogAnswered() { return S_OK; }
HRESULT CDccManSink::OnLogListen() {
  SetState(1);
  return S_OK;
}
HRESULT CDccManSink::OnLogDisconnection() {
  // Counted before SetState, whose pump can dispatch the posted message, so the window already
  // sees this disconnection in the count.
  ++m_nDisconnections;
  SetState(0);
  return S_OK;
}
HRESULT CDccManSink::OnLogError() { return S_OK; }

CActiveSyncWatcher::CActiveSyncWatcher() { CoInitialize(nullptr); }

CActiveSyncWatcher::~CActiveSyncWatcher() {
  Stop();
  CoUninitialize();
}

BYTE CActiveSyncWatcher::Start(HWND target) {
  // A null or dead window returns 1 before anything is created, which ShowCommSettings relies on.
  if (target == 0 || !IsWindow(target)) return 1;
  ::PumpMessages(0);
  ShowWaitCursor();
  BYTE result = 0;
  // A second Start reuses the manager and, with a sink already registered, returns 0.
  if (m_pDccMan == nullptr &&
      FAILED(CoCreateInstance(CLSID_DccMan, IID_IDccMan, reinterpret_cast<void**>(&m_pDccMan)))) {
    m_pDccMan = nullptr;
    result = 1;
  } else if (m_pSink == nullptr) {
    auto* sink = new (std::nothrow) CDccManSink(target, m_pDccMan);
    IDccManSink* asSink = nullptr;
    if (sink == nullptr || FAILED(sink->QueryInterface(IID_IDccManSink, reinterpret_cast<void**>(&asSink)))) {
      delete sink;  // never referenced
      result = 1;
    } else if (FAILED(m_pDccMan->Advise(asSink, &m_dwCookie))) {
      m_dwCookie = 0;
      asSink->Release();  // the only reference: the sink goes
      result = 1;
    } else {
      m_pSink = sink;  // the watcher keeps the reference from QueryInterface
    }
  }
  ShowArrowCursor();
  ::PumpMessages(0);
  return result;
}

BYTE CActiveSyncWatcher::Stop() {
  if (m_pDccMan == nullptr) return 0;
  if (m_dwCookie != 0) {
    m_pDccMan->Unadvise(m_dwCookie);
    m_dwCookie = 0;
  }
  // Drop the watcher's reference instead of deleting the sink: the manager
  // may still hold one (a notification under way), and the sink goes with
  // the last reference.
  if (m_pSink != nullptr) {
    m_pSink->Release();
    m_pSink = nullptr;
  }
  // The sink took its own reference to the manager, so the manager outlives a sink still held by a
  // notification in progress.
  m_pDccMan->Release();
  m_pDccMan = nullptr;
  return 0;
}

BYTE CActiveSyncWatcher::ShowCommSettings() {
  if (m_pDccMan == nullptr) {
    Start(0);  // without a window this creates nothing
    return 1;
  }
  m_pDccMan->ShowCommSettings();
  return 0;
}
