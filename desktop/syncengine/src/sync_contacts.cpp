// The contacts part of the Sync driver: the address-book synchronization's
// steps in their order, the status-list reports of its three entries
// (reading the handheld contacts, processing them, writing them) and how
// far a failure lets it go. Its level says which status entries are still
// open when it fails (SyncMain marks them not done).

#include <string>

#include "deskfoundation/desktop_files.h"
#include "deskfoundation/language.h"
#include "deskfoundation/text_utils.h"
#include "groupware/gw_account.h"
#include "groupware/gw_session.h"
#include "platform/file.h"
#include "syncengine/address_book_sync.h"
#include "syncengine/sync_engine_app.h"
#include "syncrunner/sync_messages.h"
#include "syncrunner/sync_session.h"

namespace {

constexpr platform::UINT kTextPreparing = 1055;
constexpr const char* kContactsFile = "ZVGW{1}.DB";
constexpr const char* kOutgoingFile = "ZVGW{3}.db";
constexpr const char* kAnswerFile = "ZVGW{4}.DB";
constexpr const char* kCategoriesFile = "ZVGW{2}.DB";
constexpr const char* kDeviceOutgoingFile = "\\Temp\\ZVGW{3}.db";

}  // namespace

int CSyncEngineApp::SyncContactsPart(bool handheldFilesRead) {
  SyncSession* const session = m_pSession;
  CAddressBookSync* const sync = m_pAddressBookSync.get();
  if (session == nullptr || sync == nullptr) return SYNC_LEVEL_CONTACTS_PROCESS;
  m_nLogMode = SYNC_LOG_CONTACTS;
  if (session->m_bLogEnabledAB) {
    LogHeader("Start Sync", true);
    LogSettings();
  }
  if (m_pGWSession && m_pGWSession->GetCurrentAccount() != nullptr) {
    CGWAccount* account = m_pGWSession->GetCurrentAccount();
    if (account->GetAddressBookCollection() == nullptr) account->GetAddressBooks();
  }
  sync->SetAddressBookMap(session->m_addressBookMap);
  sync->SetMultiSelectList(session->m_addressMap);
  sync->SetFieldMap(session->m_fieldMap);
  sync->LogAddressBookMap();
  sync->LogFieldMap();

  // The one-shot runs: unlink, delete the mapped categories or everything.
  // Their failures are reported; the run says so in its result.
  int oneShotFailed = 0;
  if (session->m_bUnlinkGWRecordsAB) {
    oneShotFailed |= sync->UnlinkGroupwareRecords();
    ReportProgress(WM_SYNC_NEXT_ENTRY, 0);
  }
  if (session->m_bRemoveAddressesAB || session->m_bRemoveAllAddressesAB || session->m_bUnlinkGWRecordsAB) {
    if (session->m_bRemoveAddressesAB) {
      oneShotFailed |= sync->DeletePdaRecords(0);
    } else if (session->m_bRemoveAllAddressesAB) {
      oneShotFailed |= sync->DeletePdaRecords(1);
    }
    if (oneShotFailed) {
      LogStep("Error: The address book operation failed; see the lines above", 0);
      ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_FAILED);
      return SYNC_LEVEL_ONE_SHOT_FAILED;
    }
    return SYNC_LEVEL_NONE;
  }

  ReportProgress(WM_SYNC_SET_KIND, SYNC_KIND_CONTACTS);
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  if (!handheldFilesRead && PrepareRunFolders() != 0) return SYNC_LEVEL_FOLDERS;
  const std::string work = AddBackslash(m_strWorkingDirectory);

  ShowStepText("Reading offline contacts");
  LogStep("Reading offline contacts", 1);
  if (GetDeviceContacts(work) != 0 || IsCancelRequested()) return SYNC_LEVEL_CONTACTS_READ;

  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_DONE);
  ReportProgress(WM_SYNC_NEXT_ENTRY, 0);
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  ShowStepText(LoadAppString(kTextPreparing));
  DispatchMessages();
  ShowStepText("Processing offline contacts");
  DispatchMessages();
  sync->ReadDeviceContactsFile(work + kContactsFile);
  platform::DeleteFile(work + kAnswerFile);
  platform::DeleteFile(work + kOutgoingFile);

  ShowStepText("Processing online contacts");
  if (!(session->m_nSyncTypeAB == 2 && session->m_nConflictTypeAB == CONFLICT_ADD_ALL) &&
      sync->GetGroupwareRecords() != 0) {
    return SYNC_LEVEL_CONTACTS_PROCESS;
  }
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  ShowStepText("Processing contacts");
  DispatchMessages();
  if (sync->ResolveConflicts() != 0) return SYNC_LEVEL_CONTACTS_PROCESS;

  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_DONE);
  ReportProgress(WM_SYNC_NEXT_ENTRY, 0);
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  ShowStepText("Writing offline contacts");
  if (sync->PutGroupwareRecordsToPda(1) != 0) return SYNC_LEVEL_CONTACTS_WRITE;
  ShowStepText("Writing online contacts");
  if (sync->PutPdaRecordsToGroupware(1) != 0) return SYNC_LEVEL_CONTACTS_WRITE;
  ShowStepText("Updating offline contacts");
  if (sync->UpdatePdaRecords() != 0 || sync->WriteDeviceContactsFile(work + kOutgoingFile) != 0) {
    return SYNC_LEVEL_CONTACTS_WRITE;
  }
  bool sent = true;
  if (sync->HasPendingDeviceRecords()) sent = PutDeviceContacts(work + kOutgoingFile, kDeviceOutgoingFile) == 0;
  // Also after a handheld that stopped part way: what it saved is in its
  // answer and is linked now, so the next run never adds it again.
  ShowStepText("Updating online contacts");
  if (sync->UpdateGroupwareRecords(work) != 0 || !sent) return SYNC_LEVEL_CONTACTS_WRITE;

  if (PathExists(m_strWorkingDirectory, platform::TRUE)) {
    if (session->m_bLogEnabledAB && !session->m_strLogFolderAB.empty()) {
      const std::string logs = AddBackslash(session->m_strLogFolderAB);
      for (const char* name : {kContactsFile, kOutgoingFile, kAnswerFile}) {
        if (PathExists(work + name)) platform::CopyFile(work + name, logs + name, platform::FALSE);
      }
      const std::string categories = AddBackslash(m_strUserDirectory) + kCategoriesFile;
      if (PathExists(categories)) platform::CopyFile(categories, logs + kCategoriesFile, platform::FALSE);
    }
    RemoveWorkingTree(m_strWorkingDirectory);
  }
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_DONE);
  return SYNC_LEVEL_NONE;
}
