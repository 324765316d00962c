// syncclient: the sync agent program.

#include <QApplication>

#include <string>

#include "agent_app.h"
#include "platform/gui_application.h"

int main(int argc, char** argv) {
  platform::GuiApplication app(argc, argv);
  std::string commandLine;
  for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
  CAgentApp agent;
  agent.InitInstance(commandLine);
  agent.ExitInstance();
  // How the run went (docs/agent.md): a run that did not finish is not a
  // success for whoever started the agent.
  return agent.m_nExitCode;
}
