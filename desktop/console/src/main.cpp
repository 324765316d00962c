// deskconsole: the console program. Its window and start-up grow with the
// rest of the console; this start loads the language library and runs the
// main window.

#include <QApplication>

#include "console_dlg.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (LoadInterfaceLanguage("consolelang", "") == nullptr) return 1;
  CConsoleDlg dialog;
  SetMainWindow(dialog.GetNotifyWindow());
  dialog.DoModal();
  return 0;
}
