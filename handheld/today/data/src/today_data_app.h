#pragma once
// CTodayDataApp: the Today data library's one application object. It finds
// the mailbox directory, reads one kind's summary record from the Today index
// and rebuilds the index from the mailbox database. Every call opens what it
// needs and leaves the database closed.

#include <memory>
#include <string>

#include "mailboxdb/mailbox_database.h"
#include "today/today_data.h"

class CTodayDataApp {
 public:
  CTodayDataApp();
  ~CTodayDataApp();
  CTodayDataApp(const CTodayDataApp&) = delete;
  CTodayDataApp& operator=(const CTodayDataApp&) = delete;

  // Finds the mailbox and "ofuser" directories and, with bOpen, opens the
  // database there (read-only). 0 when nothing went wrong (the database may
  // still be closed: reset marker present, no user store yet), 1 when the
  // "ofuser" directory cannot be made or the database cannot be opened.
  int OpenMailbox(int bOpen);

  // GetRecords and CreateTodayItems (today/today_data.h).
  int32_t GetRecords(TodayRecordCallback callback, int32_t kind);
  HRESULT CreateTodayItems(IRAPIStream* stream);

  const std::u16string& GetMailboxDirectory() const { return m_strMailboxDirectory; }
  const std::u16string& GetUserDirectory() const { return m_strUserDirectory; }
  CMailboxDatabase& GetDatabase() { return *m_pDatabase; }

 private:
  // The rebuild itself, under the mailbox writer lock: true when the index
  // was rebuilt.
  bool rebuildTodayIndex();

  std::unique_ptr<CMailboxDatabase> m_pDatabase;
  std::u16string m_strMailboxDirectory;
  std::u16string m_strUserDirectory;
};
