// A stand-in for the engine library, loaded by the worker under the tests as
// "syncengine.DLL". It exports Initialize and Sync with the engine's
// signatures and does what the job's user id asks for, reaching the front
// end only through the session's two callbacks and the shared sync block,
// as the engine does:
//
//   "ok"              log lines on every channel, every progress message and
//                     two step texts; Sync succeeds
//   "fail-init"       Initialize fails
//   "fail-sync"       Sync fails with status 0x1002 and no status text
//   "fail-sync-text"  Sync fails with status 0x1015 and a status text
//   "wait-stop"       logs a tick every few milliseconds until the stop flag
//                     of its instance is set, then fails with 0x2001
//   "delete-then-fail" carries out "Delete DB GW" (its run-once bit), then
//                     fails with 0x1002
//
// The first line of every job ("session ...") shows what the worker filled in.

#include <chrono>
#include <string>
#include <thread>

#include "syncrunner/shared_sync_block.h"
#include "syncrunner/sync_messages.h"
#include "syncrunner/sync_session.h"

namespace {

constexpr uint32_t kStatusLogin = 0x1002;
constexpr uint32_t kStatusProxy = 0x1015;
constexpr uint32_t kStatusCancelled = 0x2001;

void log(SyncSession* session, int channel, const char* text) { session->m_pfnLog(channel, text); }

void progress(SyncSession* session, platform::UINT code, platform::WPARAM mode, platform::LPARAM value) {
  session->m_pfnMessage(code, mode, value);
}

void stepText(SyncSession* session, SharedSyncView& view, const std::string& text, platform::WPARAM mode) {
  view.SetStepText(text);
  progress(session, WM_SYNC_STEP_TEXT, mode, 0);
}

int runOk(SyncSession* session, SharedSyncView& view) {
  log(session, SYNC_CHANNEL_MAIL, "mail line 1");
  log(session, SYNC_CHANNEL_MAIL, "");       // never reaches the window
  log(session, SYNC_CHANNEL_MAIL, nullptr);  // neither does this
  log(session, SYNC_CHANNEL_CONTACTS, "contacts line 1");
  // The channel travels in the low 16 bits only.
  log(session, 0x70000 | SYNC_CHANNEL_BOTH, "both line");
  // A code's high bits are not part of the message.
  progress(session, 0x12340000u | WM_SYNC_SET_KIND, 0, 2);
  progress(session, WM_SYNC_SET_STATE, 0, 2);
  stepText(session, view, "Step one", 0);
  log(session, SYNC_CHANNEL_MAIL, "mail line 2");
  progress(session, WM_SYNC_SHOW_PROGRESS, 0, 3);
  for (int i = 0; i < 3; ++i) progress(session, WM_SYNC_PROGRESS_STEP, 0, 0);
  progress(session, WM_SYNC_HIDE_PROGRESS, 0, 0);
  progress(session, WM_SYNC_SET_STATE, 0, 3);
  progress(session, WM_SYNC_NEXT_ENTRY, 0, 0);
  progress(session, WM_SYNC_SET_KIND, 1, 8);
  stepText(session, view, "Step two", 1);
  log(session, SYNC_CHANNEL_CONTACTS, "contacts line 2");
  progress(session, WM_SYNC_SET_STATE, 1, 3);
  return 0;
}

int runUntilStopped(SyncSession* session, SharedSyncView& view) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int tick = 1; std::chrono::steady_clock::now() < deadline; ++tick) {
    log(session, SYNC_CHANNEL_MAIL, ("tick " + std::to_string(tick)).c_str());
    progress(session, WM_SYNC_PROGRESS_STEP, 0, 0);
    if (view.GetStopFlag(session->m_nInstance) != 0) {
      session->m_nStatus = kStatusCancelled;
      session->SetStatusText("");
      log(session, SYNC_CHANNEL_MAIL, "cancelled");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  session->m_nStatus = 0xDEAD;
  session->SetStatusText("no stop seen");
  return 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int Initialize(SyncSession* session, int threadId) {
  if (session == nullptr) return 1;
  const std::string line = "session user=" + session->m_strUserId + " name=" + session->m_strDisplayName +
                           " password=" + (session->m_strPassword == "pw-" + session->m_strUserId ? "ok" : "wrong") +
                           " instance=" + std::to_string(session->m_nInstance) +
                           " nouser=" + std::to_string(session->m_bNoUserId) +
                           " walk=" + std::to_string(session->m_bFolderWalk) +
                           " profile=" + session->m_strProfileKey + " thread=" + std::to_string(threadId != 0);
  log(session, SYNC_CHANNEL_MAIL, line.c_str());
  if (session->m_strUserId == "fail-init") {
    log(session, SYNC_CHANNEL_MAIL, "init failed");
    return 1;
  }
  return 0;
}

extern "C" __attribute__((visibility("default"))) int Sync(SyncSession* session) {
  if (session == nullptr) return 1;
  SharedSyncView view;
  view.Open();
  const std::string& user = session->m_strUserId;
  if (user == "fail-sync" || user == "fail-sync-text") {
    session->m_nStatus = user == "fail-sync" ? kStatusLogin : kStatusProxy;
    session->SetStatusText(user == "fail-sync" ? "" : "Proxy account not found");
    return 1;
  }
  if (user == "wait-stop") return runUntilStopped(session, view);
  if (user == "delete-then-fail") {
    session->m_nOneShotsDone |= SYNC_ONE_SHOT_DELETE_DB;
    session->m_nStatus = kStatusLogin;
    return 1;
  }
  return runOk(session, view);
}
