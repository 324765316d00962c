#pragma once
// syncclient, the sync agent: its application object and the process-wide
// values its modules share.
//
// CAgentApp::InitInstance is the start-up: one agent at a time (a second
// start brings the running agent's window forward and ends), the flat look
// for every dialog, the program's folder as the current folder, the "/auto"
// switch, the interface language (kept under the Pocket PC environment key),
// the program's registration under the "Sync" role, the pdaclient client's
// build, then the main window run modally. The program ends when the window
// closes; in "/auto" mode the window closes itself after its run.

#include <string>

#include "deskfoundation/single_instance_app.h"
#include "platform/module.h"
#include "platform/messages.h"
#include "platform/wintypes.h"

// The release date the log banner and the About box show.
constexpr const char* kAgentReleaseDate = "30-Jan-2006";
// The application name: the title by which the console and the tray monitor
// find the agent's window, and the name of its single-instance mutex.
constexpr platform::UINT kTextAgentTitle = 57344;
// The registration of the program under the "Sync" role.
constexpr const char* kSyncRoleKey = "SOFTWARE\\Zelvo\\Shared\\Kestrovane\\Pocket PC\\Sync";
constexpr const char* kAgentVersion = "6.1";

// The "/auto" flag: set at start-up when the command line holds "/auto"
// (anywhere, as written); cleared by the commands a person gives.
bool AgentAutoMode();
void SetAgentAutoMode(bool on);
// Whether a command line holds the switch (a plain substring search, case
// as written).
bool HasAutoSwitch(const std::string& commandLine);

// The interface language whose library was loaded; "US" (and stored) while
// none was set.
std::string AgentLanguage();
void SetAgentLanguage(const std::string& language);

// The answers of a run nobody watches ("/auto"): every question a message
// box of the agent asks gets its declining answer (Cancel where the box has
// one, else No). The engine's questions are not answered here: the run's
// session says nobody watches (SyncSession::m_bUnattended) and the engine
// answers them from its one table of unattended answers
// (syncengine/engine_questions.h), as for every front end. Each answer is
// posted to the window as WM_AGENT_UNATTENDED for its log, or written to
// the standard error while there is no window (a box of the start-up).
// Installed while the "/auto" flag is set, from the start-up on: nothing of
// an automatic start waits for a person.
void InstallUnattendedAnswers(platform::HWND window);
void RemoveUnattendedAnswers();
bool UnattendedAnswersInstalled();

class CAgentApp : public CSingleInstanceApp {
 public:
  CAgentApp();
  ~CAgentApp() override;

  // The start-up and the main window's life; FALSE always (the program ends
  // when the window closes). `commandLine` is the program's arguments joined
  // with blanks.
  platform::BOOL InitInstance(const std::string& commandLine);
  // Frees the language library.
  int ExitInstance();

  platform::HMODULE m_hLanguage = nullptr;
  int32_t m_nClientBuild = 0;
  // The program's exit status (CAgentDlg::ExitCode; 4 when the window could
  // not be made: no language library).
  int m_nExitCode = 0;
};

// Loads the agent's language library ("syncclient" + language + ".DLL" in
// the program's folder) and stores the language in force; null when none
// could be loaded.
platform::HMODULE LoadAgentLanguage();
// Writes the program's path, folder and version under the "Sync" role.
void RegisterAgentProgram();
