#include "about_dlg.h"

#include "agent_app.h"

namespace {

// Release 3021, version 3022, language 3023, memory 700 with text 700, load
// 701, corner bitmap 150, header bitmap 12010, command 3004.
constexpr AboutBoxLayout kAgentAbout = {CAboutDlg::kTemplateId, 3021, 3022, 3023, 700, 701, 700, 150, 12010, 3004};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : CAboutBox(kAgentAbout, kAgentReleaseDate, kAgentVersion, AgentLanguage(), parent) {}
