/*
 * Holds contactbridge's single module state, theApp, and the frame that exports run in.
 * ConnectContactsDatabase and DisconnectContactsDatabase open and close the contacts session
 * together with its output buffer. RunFramedExport takes the recursive module lock and brackets a
 * call with the call-enabled flag. RunStatusExport wraps the worker in the session and turns its
 * u32 status into the reply, while ContactStoreStatus maps store errors to the statuses the
 * desktop reads.
 */
#include "contact_bridge_app.h"

#include "platform/machine.h"
#include "platform/messages.h"
#include "remotecall/remote_reply.h"

using platform::pim::ContactItems;
using platform::pim::ContactsFolder;
using platform::pim::PocketOutlookApplication;

CContactBridgeApp theApp;

CContactBridgeApp::CContactBridgeApp() { platform::SetProcessMachine(platform::Machine::Handheld); }

CContactBridgeApp::~CContactBridgeApp() { DisconnectContactsDatabase(); }

int CContactBridgeApp::ConnectContactsDatabase() {
  if (m_pOutputBuffer) DisconnectContactsDatabase();
  // The buffer is made before log-on, so after a failed log-on it exists while m_bLoggedOn stays
  // 0; workers use that state to answer NoStore() rather than a plain failure.
  m_pOutputBuffer = std::make_unique<platform::CMemFile>(1024);
  m_pOutlookApp = std::make_unique<PocketOutlookApplication>();
  m_dwLogonError = 0;
  if (FAILED(m_pOutlookApp->Logon(0))) {
    m_dwLogonError = platform::GetLastError();
    return 1;
  }
  m_bLoggedOn = 1;
  return 0;
}

uint32_t ContactStoreStatus(platform::DWORD error) {
  switch (error) {
    case platform::ERROR_INVALID_DATA: return CONTACTS_STORE_DAMAGED;
    case platform::ERROR_ACCESS_DENIED:
    case platform::ERROR_CANTWRITE: return CONTACTS_STORE_NOT_WRITABLE;
    case platform::ERROR_DISK_FULL:
    case platform::ERROR_HANDLE_DISK_FULL: return CONTACTS_STORE_FULL;
    default: return CONTACTS_CALL_FAILED;
  }
}

void CContactBridgeApp::DisconnectContactsDatabase() {
  if (m_pOutlookApp) {
    // Logoff is called only for a session whose Logon succeeded, and the flag is cleared first.
    if (m_bLoggedOn) {
      m_bLoggedOn = 0;
      m_pOutlookApp->Logoff();
    }
    m_pOutlookApp.reset();
  }
  m_pOutputBuffer.reset();
}

platform::BOOL CContactBridgeApp::IsCallEnabled() {
  std::lock_guard lock(m_lock);
  return m_dwCallEnabled != 0 ? 1 : 0;
}

std::unique_ptr<ContactItems> CContactBridgeApp::GetContactItems() {
  std::unique_ptr<ContactsFolder> folder;
  std::unique_ptr<ContactItems> items;
  if (!m_pOutlookApp || FAILED(m_pOutlookApp->GetDefaultFolder(platform::pim::olFolderContacts, folder)) ||
      FAILED(folder->GetItems(items))) {
    return nullptr;
  }
  return items;
}

HRESULT RunFramedExport(const std::function<HRESULT()>& worker, const std::function<HRESULT()>& disabled) {
  // The mutex is recursive, so IsCallEnabled can lock it again on this thread while it is held
  // here.
  std::lock_guard lock(theApp.m_lock);
  theApp.m_dwCallEnabled = 1;
  const HRESULT result = theApp.IsCallEnabled() ? worker() : disabled();
  theApp.m_dwCallEnabled = 0;
  return result;
}

HRESULT RunStatusExport(IRAPIStream* stream, ExportSession session, const std::function<uint32_t()>& worker) {
  return RunFramedExport(
      [&]() -> HRESULT {
        // Each worker checks the session itself.
        if (session == ExportSession::Contacts) theApp.ConnectContactsDatabase();
        const uint32_t status = worker();
        if (session == ExportSession::Contacts) theApp.DisconnectContactsDatabase();
        // In block mode a status of 0 gives 1 and any other status gives 0.
        if (stream == nullptr) return status == 0 ? 1 : 0;
        return WriteRemoteReplyU32(stream, status) != 0 ? 1 : static_cast<HRESULT>(status);
      },
      // A call that is not enabled does nothing; its status is 0.
      [&]() -> HRESULT { return stream == nullptr ? 0 : (WriteRemoteReplyU32(stream, 0) != 0 ? 1 : 0); });
}

void PumpExportMessages() {
  int exitCode = 0;
  // exitCode carries the code of the quit that PumpMessages met into the quit that is posted
  // again.
  if (!platform::PumpMessages(&exitCode)) platform::PostQuitMessage(exitCode);
}
