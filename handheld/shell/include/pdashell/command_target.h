#pragma once
// Where the shell's menu bars, tool-bar buttons and title-strip actions send
// their commands, and whom they ask whether a command can be given now.

#include <optional>

#include "platform/wintypes.h"

namespace platform {

// What a handler says of a command before its menu entry or button shows.
struct CommandState {
  bool enabled = true;
  std::optional<bool> checked;  // a check mark when set
};

class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  // Carries out the command; false when nothing handles it.
  virtual bool OnCommand(UINT id) = 0;
  // Asks the command's handler for its state; false when nothing handles
  // the command (its entry or button is then disabled, as the originals'
  // frames disable commands without a handler).
  virtual bool OnUpdateCommand(UINT id, CommandState& state) = 0;
};

}  // namespace platform
