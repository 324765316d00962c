#include "today_data_app.h"

#include <cstdio>

#include "mailboxdb/database_lock.h"
#include "mailboxdb/mailbox_location.h"
#include "mailboxdb/today_index.h"
#include "pdafoundation/file_functions.h"
#include "pdafoundation/message_box.h"
#include "pdafoundation/registry_functions.h"
#include "platform/text.h"
#include "remotecall/remote_reply.h"

CTodayDataApp::CTodayDataApp() : m_pDatabase(std::make_unique<CMailboxDatabase>()) {
  // The Today screen only reads the store; the one file it writes is the
  // Today index, which is no part of it.
  m_pDatabase->SetReadOnly(true);
}

CTodayDataApp::~CTodayDataApp() { m_pDatabase->Close(); }

int CTodayDataApp::OpenMailbox(int bOpen) {
  // Without a value the library's own folder stands in (the items and this
  // library lie beside the client). Nothing is written back: the value is
  // the client's, and the client names the folder itself at its first run.
  m_strMailboxDirectory = PdaRegReadString(kClientEnvironmentKey, kMailboxDirectoryValue);
  if (m_strMailboxDirectory.empty()) m_strMailboxDirectory = PdaGetProgramDirectory(0);
  if (m_strMailboxDirectory.empty()) m_strMailboxDirectory = kDefaultMailboxDirectory;
  m_strUserDirectory = PdaAddBackslash(m_strMailboxDirectory) + kDatabaseFolder;
  if (!bOpen) return 0;

  if (PdaCreateDirectoryPath(m_strUserDirectory, 0, 1) != 1) return 1;
  const std::u16string folder = PdaAddBackslash(m_strUserDirectory);
  // A reset database is the client's to delete; a database without its user
  // store has not been made yet. Neither is opened.
  if (PdaPathExists(folder + kResetMarker)) return 0;
  char number[8];
  std::snprintf(number, sizeof number, "%02d", static_cast<int>(m_pDatabase->GetFileSetNumber()));
  if (!PdaPathExists(folder + u"User" + platform::Utf8ToUtf16(number) + u".db")) return 0;

  PdaBeginWaitCursor();
  const int opened = m_pDatabase->Open(m_strUserDirectory);
  PdaEndWaitCursor();
  return opened == 0 ? 0 : 1;
}

int32_t CTodayDataApp::GetRecords(TodayRecordCallback callback, int32_t kind) {
  OpenMailbox(0);
  CTodayIndexFile file(PdaAddBackslash(m_strUserDirectory) + u"Idx01.db");
  m_pDatabase->ReadTodayEntries(file, kind);
  const bool found = !file.GetEntries().empty();
  if (found && callback) {
    const TodayEntry& entry = file.GetEntries().front();
    auto record = std::make_unique<TodayRecord>();
    record->m_strLine1 = entry.m_strLines[0];
    record->m_strLine2 = entry.m_strLines[1];
    record->m_strLine3 = entry.m_strLines[2];
    record->m_nKind = entry.m_wKind;
    callback(0, 0, record.get());
  }
  m_pDatabase->Close();
  return found ? 0 : 1;
}

bool CTodayDataApp::rebuildTodayIndex() {
  // The client holds the writer lock while its database is open and a
  // synchronization while it replaces the files: then the rebuild waits for
  // the next turn instead of reading files that are being written.
  CMailboxWriterLock lock;
  if (!lock.Acquire(0)) return false;
  const bool rebuilt = OpenMailbox(1) == 0 && m_pDatabase->BuildTodayIndex(1, 1, 1, 1) == 0;
  m_pDatabase->Close();
  return rebuilt;
}

HRESULT CTodayDataApp::CreateTodayItems(IRAPIStream* stream) {
  const bool rebuilt = rebuildTodayIndex();
  // One answer in every case: 0 rebuilt, 1 not.
  if (stream) return WriteRemoteReplyU32(stream, rebuilt ? 0 : 1) == 0 ? 0 : 1;
  return rebuilt ? 0 : 1;
}
