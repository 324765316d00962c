#pragma once
// EngineRunContext: what the message sync and the address-book sync of a
// job work with, as the engine's application object hands it to them. The
// application object owns all of it, for as long as the library is loaded;
// the two syncs keep a reference and own none of it:
//
//   Steps()       the services of every step: LogStep, LogHeader,
//                 ReportProgress, IsCancelRequested, SetStepText and
//                 ShowStepText, DispatchMessages, Questions, the run's user
//                 directory, the handheld's clock and contacts files
//   Session()     the job's session block (null between jobs)
//   Groupware()   the groupware session (null before Initialize), and
//   Account()     its current account (null without a login)
//   Database()    the working copy of the handheld's mailbox database
//   EngineLock()  the engine lock (the groupware search holds it)
//
// What a sync owns is its own: CMessageSync its record and folder maps, its
// journals and what it kept or left out; CAddressBookSync the contacts of
// both sides and its maps.

#include <mutex>

class CSyncEngineApp;
class SyncSession;
class CGWSession;
class CGWAccount;
class CMailboxDatabase;

class EngineRunContext {
 public:
  explicit EngineRunContext(CSyncEngineApp& app) : m_app(app) {}
  EngineRunContext(const EngineRunContext&) = delete;
  EngineRunContext& operator=(const EngineRunContext&) = delete;

  CSyncEngineApp& Steps() const { return m_app; }
  SyncSession* Session() const;
  CGWSession* Groupware() const;
  CGWAccount* Account() const;
  CMailboxDatabase* Database() const;
  std::recursive_mutex& EngineLock() const;

 private:
  CSyncEngineApp& m_app;
};
