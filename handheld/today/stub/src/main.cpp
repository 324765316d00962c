// stub: starts the handheld client beside it in its week view and ends.

#include "pdafoundation/file_functions.h"
#include "pdafoundation/message_box.h"
#include "platform/machine.h"

int main() {
  platform::SetProcessMachine(platform::Machine::Handheld);
  const std::u16string directory = PdaGetProgramDirectory(1);
  // A failure to start is not reported.
  PdaShellOpen(directory + u"pdaclient.exe", directory, u"/w-0");
  return 0;
}
