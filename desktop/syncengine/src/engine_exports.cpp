// The engine library's entry points. The library holds one application
// object, made when it is loaded and gone when it is freed, so that nothing
// of one job survives into the next: the loader's start routine makes it and
// runs InitInstance (whose refusal fails the load), the end routine runs
// ExitInstance and deletes it. A loader that does not call the start routine
// gets the same start at the first call of Initialize.

#include <memory>

#include "platform/module.h"
#include "syncengine/dialog_questions.h"
#include "syncengine/sync_engine_app.h"
#include "syncrunner/sync_session.h"


namespace {

std::unique_ptr<CSyncEngineApp> g_theApp;
bool g_started = false;

bool startEngine() {
  if (g_started) return g_theApp != nullptr;
  g_started = true;
  g_theApp = std::make_unique<CSyncEngineApp>();
  // A person answers through the dialogs; a run nobody watches, or a front
  // end without widgets, gets the unattended answers.
  g_theApp->SetInteractiveQuestions(MakeDialogQuestions(*g_theApp));
  if (!g_theApp->InitInstance()) {
    g_theApp.reset();
    return false;
  }
  return true;
}

void endEngine() {
  if (g_theApp) g_theApp->ExitInstance();
  g_theApp.reset();
  g_started = false;
}

// Frees what a loader without an end routine leaves when it unloads the library.
struct EngineUnload {
  ~EngineUnload() { endEngine(); }
} g_unload;

}  // namespace

KV_LIBRARY_EXPORT platform::BOOL KvLibraryStart(platform::HMODULE) { return startEngine() ? 1 : 0; }

KV_LIBRARY_EXPORT void KvLibraryEnd(platform::HMODULE) { endEngine(); }

KV_LIBRARY_EXPORT int Initialize(SyncSession* session, int threadId) {
  if (session == nullptr) return 1;
  if (!startEngine()) return 1;
  return g_theApp->InitializeSession(session, threadId);
}

KV_LIBRARY_EXPORT int Sync(SyncSession* session) {
  if (session == nullptr || !g_theApp) return 1;
  return g_theApp->SyncMain(session);
}
