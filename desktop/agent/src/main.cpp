// syncclient: the sync agent program.

#include <QApplication>

#include <string>

#include "agent_app.h"
#include "platform/pooled_threads.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::string commandLine;
  for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
  CAgentApp agent;
  agent.InitInstance(commandLine);
  agent.ExitInstance();
  // Nothing paints any more: the threads Qt painted on end before the
  // application object goes, so none is still ending when the process exits
  // (platform/pooled_threads.h).
  platform::EndPooledThreads();
  // How the run went (docs/agent.md): a run that did not finish is not a
  // success for whoever started the agent.
  return agent.m_nExitCode;
}
