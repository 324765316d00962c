/*
 * Sets up the engine object and the services every sync step calls. The constructor builds COM,
 * the mailbox database and both syncs; each sync reaches the session, account and database through
 * the shared EngineRunContext, so it sees what InitializeSession sets later. InitializeSession
 * must run before a job: it stores the session, makes the groupware session, loads the RAPI
 * binding and starts the connection watcher. Logging, progress reports and stop checks all read
 * m_pSession and the shared block. Each of them pumps messages through DispatchMessages, which
 * skips any call made within kPumpIntervalMs of the last pump. GroupwareWriteBatch groups
 * groupware writes into update transactions that close after a record count or an age.
 */
#include "syncengine/sync_engine_app.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>

#include "device_file_set.h"
#include "deskfoundation/active_sync_watcher.h"
#include "deskfoundation/device_files.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/rapi_binding.h"
#include "deskfoundation/text_utils.h"
#include "groupware/gw_account.h"
#include "groupware/gw_session.h"
#include "mailboxdb/mailbox_database.h"
#include "platform/com.h"
#include "syncengine/address_book_sync.h"
#include "syncengine/message_sync.h"
#include "syncrunner/sync_session.h"

using platform::BOOL;
using platform::LPARAM;
using platform::UINT;

namespace {

// LogStep clamps the indent into 0..20 spaces: an indent of 25 gives 20 spaces, and -3 gives none.
constexpr int kMaxIndent = 20;
constexpr size_t kDashLineLength = 76;

// Linux keeps no working set to trim; the engine gives the heap's free
// memory back instead, at load and at the start of a job.
void trimWorkingSet() { malloc_trim(0); }

std::string flagText(BOOL value) { return std::to_string(value); }

}  // namespace

// ---- What the syncs of a job work with -----------------------------------------

SyncSession* EngineRunContext::Session() const { return m_app.m_pSession; }
CGWSession* EngineRunContext::Groupware() const { return m_app.m_pGWSession.get(); }
// Null until InitializeSession has made the groupware session, and null again once the destructor
// resets it.
CGWAccount* EngineRunContext::Account() const {
  return m_app.m_pGWSession ? m_app.m_pGWSession->GetCurrentAccount() : nullptr;
}
CMailboxDatabase* EngineRunContext::Database() const { return m_app.m_pDatabase.get(); }
std::recursive_mutex& EngineRunContext::EngineLock() const { return m_app.m_lock; }

// ---- Life of the library ------------------------------------------------------

CSyncEngineApp::CSyncEngineApp() : m_unattended([this](const std::string& line) { LogStep(line, 1); }) {
  trimWorkingSet();
  // Only a successful CoInitialize is balanced by CoUninitialize in the destructor.
  m_bComInitialized = SUCCEEDED(::CoInitialize());
  m_pDatabase = std::make_unique<CMailboxDatabase>();
  m_pDatabase->SetDesktopBuild(true);
  m_pMessageSync = std::make_unique<CMessageSync>(m_run);
  m_pAddressBookSync = std::make_unique<CAddressBookSync>(m_run);
  // No view when no front end holds the block: step texts are then not
  // published and a stop is never seen.
  m_shared.Open();
  SetStepText("");
  m_madeOnThread = std::this_thread::get_id();
  // The previous sink is kept so that the destructor can put it back.
  m_earlierFaultSink = SetDeviceFaultSink([this](const std::string& line) { LogStep(line, 1); });
}

CSyncEngineApp::~CSyncEngineApp() {
  // The earlier sink is put back only when the object dies on the thread that made it.
  if (std::this_thread::get_id() == m_madeOnThread) SetDeviceFaultSink(std::move(m_earlierFaultSink));
  // The handheld's writer lock goes while the link still answers (a lock
  // kept for the run's stamp too).
  m_bLockUntilStamp = false;
  ReleaseDeviceDatabases();
  // The syncs go before the database and the groupware session they reach through m_run.
  m_pAddressBookSync.reset();
  m_pMessageSync.reset();
  if (m_pDatabase) m_pDatabase->Close();
  m_pDatabase.reset();
  m_pGWSession.reset();
  if (m_pWatcher) m_pWatcher->Stop();
  m_pWatcher.reset();
  // Runs after the watcher stops, and only clears the global binding pointer if that pointer is
  // this object's binding.
  releaseBinding();
  m_pSession = nullptr;
  m_shared.Release();
  if (m_bComInitialized) ::CoUninitialize();
}

BOOL CSyncEngineApp::InitInstance() {
  // The desktop's code page is UTF-8 everywhere, so there is no locale to
  // choose; the engine shares its host's C library and leaves it alone.
  m_hLangDll = LoadInterfaceLanguage("syncengine", ENGINE_SETTINGS_KEY);
  // Questions() decides whether this is logged or shown, by the session's unattended flag.
  if (m_hLangDll == nullptr) {
    Questions().Inform(EngineQuestion::NoLanguageLibrary, "Error: Unable to load language resource DLL");
    return platform::FALSE;
  }
  return platform::TRUE;
}

EngineQuestions& CSyncEngineApp::Questions() {
  const bool unattended = m_pSession != nullptr && m_pSession->m_bUnattended != 0;
  // This covers both an unattended session and no interactive handler being set.
  if (unattended || !m_pInteractive) return m_unattended;
  return *m_pInteractive;
}

void CSyncEngineApp::ExitInstance() {
  if (m_hLangDll != nullptr) FreeLanguageDll();
  m_hLangDll = nullptr;
}

void CSyncEngineApp::releaseBinding() {
  if (!m_pBinding) return;
  // A global binding installed by someone else is left in place.
  if (g_pRapiBinding == m_pBinding.get()) g_pRapiBinding = nullptr;
  m_pBinding.reset();
}

// ---- Initialize -------------------------------------------------------------------

int CSyncEngineApp::InitializeSession(SyncSession* session, int threadId) {
  trimWorkingSet();
  {
    // Only the making of the groupware session is locked. On bad_alloc the status is set and 1
    // returned before m_pSession is stored.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    try {
      m_pGWSession = std::make_unique<CGWSession>();
    } catch (const std::bad_alloc&) {
      session->m_nStatus = SYNC_ERROR_INIT;
      return 1;
    }
  }
  m_pGWSession->SetRequiredVersion(2, 0, 1414);
  m_pSession = session;
  m_nThreadId = static_cast<platform::DWORD>(threadId);
  m_hHostWnd = session->m_hWnd;

  // The link: a failed connection is not an error here; the steps that need
  // the handheld find it not connected.
  ShowWaitCursor();
  LogStep("Initializing RAPI...", 1);
  // Releasing first keeps g_pRapiBinding from pointing at a binding that a repeated call would
  // free.
  releaseBinding();
  m_pBinding = std::make_unique<CRapiBinding>();
  // A nonzero LoadRapi means failure: the binding is dropped, so g_pRapiBinding stays null. A
  // failed Connect or LoadCeUtil is only left unlogged.
  if (m_pBinding->LoadRapi()) {
    LogStep("Error: RAPI.DLL failed", 2);
    m_pBinding.reset();
  } else {
    g_pRapiBinding = m_pBinding.get();
    // Cleared per session; IsCancelRequested sets it when a stop is seen.
    m_event.store(false);
    if (m_pBinding->Connect(nullptr) >= 0) LogStep("Success", 2);
    if (!m_pBinding->LoadCeUtil()) LogStep("CE Success", 2);
  }
  ShowArrowCursor();

  // The connection watcher tells the front end's window about the handheld.
  LogStep("Initialize Notification...", 1);
  m_pWatcher = std::make_unique<CActiveSyncWatcher>();
  // A watcher that fails to start is logged and does not fail the session.
  if (m_pWatcher->Start(m_hHostWnd) != 0) LogStep("Error: Notification Process Failed", 2);

  LogStep("Initializing ActiveSync...", 1);
  // Only a RAPI library that would not load returns 1. A handheld that did not connect still
  // returns 0.
  if (!m_pBinding) {
    LogStep("Error: Failed", 2);
    return 1;
  }
  return 0;
}

// ---- Services --------------------------------------------------------------------

void CSyncEngineApp::DispatchMessages() {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  const int64_t last = m_lastPumpMs.load(std::memory_order_relaxed);
  // The first call pumps, because of the INT64_MIN start value. A later call less than
  // kPumpIntervalMs after the last pump returns without pumping.
  if (last != INT64_MIN && now - last < kPumpIntervalMs) return;
  m_lastPumpMs.store(now, std::memory_order_relaxed);
  PumpMessages(1);
}

void CSyncEngineApp::LogStep(std::string_view text, int indent) {
  SyncSession* const session = m_pSession;
  if (session == nullptr) return;
  // Each log mode is silenced by its own flag. SYNC_LOG_BOTH passes here and is filtered per
  // channel below.
  if (m_nLogMode == SYNC_LOG_MAIL && !session->m_bLogEnabledGW) return;
  if (m_nLogMode == SYNC_LOG_CONTACTS && !session->m_bLogEnabledAB) return;
  // Messages are pumped even when the text is then dropped for a missing window, an empty text or
  // no callback.
  DispatchMessages();
  if (!platform::IsWindow(m_hHostWnd) || text.empty() || session->m_pfnLog == nullptr) return;
  // After the person's stop a step's error is what the stop cut short (its
  // calls to the handheld abandoned, its wait ended): the log of a stopped
  // run says it was stopped, not that the handheld is broken.
  if (const size_t first = text.find_first_not_of(' ');
      first != std::string_view::npos && text.substr(first).starts_with("Error") && StopIsThePersons()) {
    return;
  }
  const std::string line =
      std::string(static_cast<size_t>(std::clamp(indent, 0, kMaxIndent)), ' ') + LogSafeText(text);
  // In both-mode the line goes to each enabled channel; otherwise the mode number itself is the
  // channel.
  if (m_nLogMode == SYNC_LOG_BOTH) {
    if (session->m_bLogEnabledGW) session->m_pfnLog(SYNC_CHANNEL_MAIL, line.c_str());
    if (session->m_bLogEnabledAB) session->m_pfnLog(SYNC_CHANNEL_CONTACTS, line.c_str());
  } else {
    session->m_pfnLog(m_nLogMode, line.c_str());
  }
}

void CSyncEngineApp::LogHeader(const std::string& title, bool closingEmptyLine) {
  const std::string dashes(kDashLineLength, '-');
  LogStep(" ", 0);  // an empty line: the log callback drops empty texts
  LogStep(dashes, 0);
  LogStep(title, 0);
  LogStep(dashes, 0);
  if (closingEmptyLine) LogStep(" ", 0);
}

void CSyncEngineApp::ReportProgress(UINT code, LPARAM value) {
  SyncSession* const session = m_pSession;
  // Without a callback or a live host window nothing is sent, but messages are still pumped.
  if (session != nullptr && session->m_pfnMessage != nullptr && platform::IsWindow(m_hHostWnd)) {
    session->m_pfnMessage(code, m_nLogMode, value);
  }
  DispatchMessages();
  DispatchMessages();
}

void ProgressSteps::Flush() {
  // Pending steps go out as a single message carrying their count, then the count restarts at
  // zero.
  if (m_nPending == 0) return;
  m_app.ReportProgress(WM_SYNC_PROGRESS_STEP, static_cast<LPARAM>(m_nPending));
  m_nPending = 0;
}

GroupwareWriteBatch::GroupwareWriteBatch(EngineRunContext& run) : m_run(run) { begin(); }

// A still open transaction is committed on destruction; its result is not reported.
GroupwareWriteBatch::~GroupwareWriteBatch() { Commit(); }

void GroupwareWriteBatch::begin() {
  CGWAccount* const account = m_run.Account();
  // Without an account, or when BeginUpdate returns 0, the batch stays closed and Next and Commit
  // return true.
  m_bOpen = account != nullptr && account->BeginUpdate() != 0;
  m_nRecords = 0;
  m_began = std::chrono::steady_clock::now();
}

bool GroupwareWriteBatch::Next() {
  if (!m_bOpen) return true;
  // The call that brings the count to kRecords, or one made after kAge, commits and opens a new
  // transaction. It returns whether that commit stored.
  if (++m_nRecords < kRecords && std::chrono::steady_clock::now() - m_began < kAge) return true;
  const bool stored = Commit();
  begin();
  return stored;
}

bool GroupwareWriteBatch::Commit() {
  if (!m_bOpen) return true;
  // Cleared before committing, so a failed commit is not tried again by the destructor.
  m_bOpen = false;
  CGWAccount* const account = m_run.Account();
  return account != nullptr && account->CommitUpdate() != 0;
}

int CSyncEngineApp::IsCancelRequested() {
  DispatchMessages();
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Without a session or a mapped shared block a stop is never seen.
  if (m_pSession == nullptr || !m_shared.IsMapped()) return 0;
  // Any nonzero stop flag counts here, not only the person's. It marks the session cancelled and
  // clears its status text.
  if (m_shared.GetStopFlag(m_pSession->m_nInstance) == 0) return 0;
  m_event.store(true);
  m_pSession->m_nStatus = SYNC_ERROR_CANCELLED;
  m_pSession->SetStatusText("");
  return 1;
}

bool CSyncEngineApp::StopIsThePersons() const {
  // Reads the flag without changing the session, unlike IsStoppedByPerson, which also sets the
  // cancelled status.
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_pSession != nullptr && m_shared.IsMapped() &&
         m_shared.GetStopFlag(m_pSession->m_nInstance) == SHARED_SYNC_STOP_BY_PERSON;
}

bool CSyncEngineApp::IsStoppedByPerson() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_pSession == nullptr || !m_shared.IsMapped()) return false;
  if (m_shared.GetStopFlag(m_pSession->m_nInstance) != SHARED_SYNC_STOP_BY_PERSON) return false;
  m_pSession->m_nStatus = SYNC_ERROR_CANCELLED;
  return true;
}

void CSyncEngineApp::SetStepText(const char* text) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // A null or empty text leaves the published step text as it was; an unmapped block makes this a
  // no-op.
  if (text == nullptr || *text == '\0' || !m_shared.IsMapped()) return;
  m_shared.SetStepText(text);
}

void CSyncEngineApp::ShowStepText(const std::string& text) {
  SetStepText(text.c_str());
  // The text is published first, so the front end finds it when the message arrives.
  ReportProgress(WM_SYNC_STEP_TEXT, 0);
}

void CSyncEngineApp::LogSettings() {
  SyncSession* const s = m_pSession;
  if (s == nullptr) return;
  // Empty lines are written as one space, because LogStep drops empty texts.
  auto line = [this](const std::string& text) { LogStep(text.empty() ? std::string(" ") : text, 0); };
  line("----- LOGIN -----");
  line("User ID: " + s->m_strLoginUserId);
  line("IP Address: " + s->m_strLoginIPAddress);
  line("IP Port: " + std::to_string(s->m_nLoginIPPort));
  line("Caching Path: " + s->m_strLoginCachingPath);
  // The extra start switches can carry a password: only whether there are any.
  line(std::string("Other: ") + (s->m_strLoginOther.empty() ? "" : "(set, not shown)"));
  line("");
  line("");
  line("----- ENVIRONMENT -----");
  // In mail or both-mode the log ends here; the address-book settings follow only in contacts
  // mode.
  if (m_nLogMode != SYNC_LOG_CONTACTS) return;
  line("Sync Type: " + std::to_string(s->m_nSyncTypeAB));
  line("");
  line("----- ACTION -----");
  line("Confirm Delete: " + flagText(s->m_bConfirmRecordDeleteAB));
  line("Confirm Additions: " + flagText(s->m_bConfirmRecordAddAB));
  line("Limit Items: " + flagText(s->m_bLimitItemsAB));
  line("Limit Items Number: " + std::to_string(static_cast<unsigned>(s->m_nLimitItemNumberAB)));
  line("Conflict Type: " + std::to_string(s->m_nConflictTypeAB));
  line("");
  line("----- MULTI-SELECT -----");
  line("Use Address List Type: " + std::to_string(s->m_nAddressListTypeAB));
  line("Multi-Select Disabled: " + flagText(s->m_bMultiSelectDisabledAB));
  line("");
  line("----- ADVANCED -----");
  line("Address Name Format: " + std::to_string(s->m_nAddressDisplayFormatAB));
  line("Resync pdaclient Records: " + flagText(s->m_bResyncAllGWAB));
  line("Resync PDA Records: " + flagText(s->m_bResyncAllPDAAB));
  line("Unlink pdaclient Records: " + flagText(s->m_bUnlinkGWRecordsAB));
  line("Resolve Duplicate PDA Records: " + flagText(s->m_bResolveAddressesAB));
  line("Delete Selected PDA Records: " + flagText(s->m_bRemoveAddressesAB));
  line("Delete All PDA Records: " + flagText(s->m_bRemoveAllAddressesAB));
  line("----- DATA -----");
  line("Mapped Address Books: " + std::to_string(s->m_nAddressBookMapCount));
}
