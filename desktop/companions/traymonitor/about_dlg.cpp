#include "about_dlg.h"

#include "main_frame.h"

namespace {

// Release 3001, version 3002, language 3003, memory 4000 with text 4000,
// load 4001, corner bitmap 400, header bitmap 401, command 3004.
constexpr AboutBoxLayout kMonitorAbout = {CAboutDlg::IDD, 3001, 3002, 3003, 4000, 4001, 4000, 400, 401, 3004};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : CAboutBox(kMonitorAbout, GetReleaseDate(), "6.1", GetInterfaceLanguage(), parent) {}
