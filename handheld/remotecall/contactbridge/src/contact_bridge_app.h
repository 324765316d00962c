#pragma once
// contactbridge's module state and the frame every export with a worker runs
// in: the module lock, the call-enabled flag, the contacts session and the
// output buffer in which transfer files are built.
//
// The handheld's remote-call server may load the library afresh for every
// call (devicehost does) or keep it loaded; either way every call works:
// the frame sets the call-enabled flag when it starts and clears it when it
// ends, and a worker that finds it clear on the way stops.
//
// Nothing is shown on the handheld during a remote call (nobody is at the
// handheld during a synchronization): every failure goes back to the desktop
// as the export's status or result.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/memfile.h"
#include "platform/pim_contacts.h"
#include "platform/rapi.h"
#include "platform/text.h"
#include "transferfiles/transfer_file.h"

class CContactBridgeApp {
 public:
  // Loading the library: the module belongs to the handheld machine.
  CContactBridgeApp();
  // Unloading: the contacts session ends.
  ~CContactBridgeApp();

  // 0 connected (the session is logged on and the output buffer exists),
  // 1 not (m_dwLogonError says why). An earlier session is ended first.
  int ConnectContactsDatabase();
  void DisconnectContactsDatabase();
  // 1 while the call-enabled flag is set; read under the module lock.
  platform::BOOL IsCallEnabled();

  // The session's contacts folder collection; null when there is none.
  std::unique_ptr<platform::pim::ContactItems> GetContactItems();

  std::recursive_mutex m_lock;
  platform::DWORD m_dwCallEnabled = 1;
  std::unique_ptr<platform::pim::PocketOutlookApplication> m_pOutlookApp;
  platform::DWORD m_bLoggedOn = 0;
  platform::DWORD m_dwLogonError = 0;  // the last error of a log-on that failed
  std::unique_ptr<platform::CMemFile> m_pOutputBuffer;
};

extern CContactBridgeApp theApp;

// The status that tells the desktop why a call of the contacts store failed
// (ContactCallStatus), from the error the store gave: a damaged file, one
// that cannot be written, a full storage; CONTACTS_CALL_FAILED for any
// other.
uint32_t ContactStoreStatus(platform::DWORD error);

// A transfer file's path on the handheld, as the table names it.
inline std::u16string HandheldPathOf(TransferFile file) {
  return platform::Utf8ToUtf16(TransferFileOf(file).m_pszHandheldPath);
}

// How an export answers: a u32 status (0 ok) on the stream and, in block
// mode, 1 for success and 0 for failure.
enum class ExportSession { None, Contacts };

// Runs one export with a worker (status 0 ok, non-zero failed) in the frame:
// lock, flag set, contacts session when asked, worker, session ended, the
// status replied as a u32 in stream mode, flag cleared. Stream mode returns
// 1 when the reply could not be written, else the worker's status; block
// mode returns 1 when the worker succeeded and 0 when it failed.
HRESULT RunStatusExport(IRAPIStream* stream, ExportSession session, const std::function<uint32_t()>& worker);

// Delivers the calling thread's pending messages between two records of a
// long export; a quit met on the way stays posted. (The library carries no
// window toolkit: every remote call loads it afresh, and it shows nothing.)
void PumpExportMessages();

// The lock and the flag without the reply, for the exports whose reply is
// not a u32 status: `worker` runs when the call is enabled, `disabled`
// otherwise, and its result is the export's.
HRESULT RunFramedExport(const std::function<HRESULT()>& worker, const std::function<HRESULT()>& disabled);
