#pragma once

#include "app/app_state.h"
#include "app/command_table.h"
#include "base/task_runtime.h"
#include "bridge/command_dispatcher.h"

namespace tandemo_helper {

// The single handler of the program's commands, read from the command table. The window shell
// calls `dispatch` on the UI thread for every call the access rules admitted.
class CommandHandler {
 public:
  CommandHandler(AppState& state, TaskRuntime& runtime, CommandBodies bodies);

  // False when the name is not a command of the table (the shell then replies
  // "Command {name} not found"); otherwise the call is or will be answered through its reply.
  bool dispatch(CommandCall call) { return dispatcher_.dispatch(std::move(call)); }

 private:
  CommandDispatcher dispatcher_;
};

}  // namespace tandemo_helper
