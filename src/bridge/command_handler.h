#pragma once

#include "bridge/command_bodies.h"
#include "bridge/command_call.h"
#include "core/app_state.h"
#include "core/task_runtime.h"

namespace tandemo_helper {

// The single handler of the twelve commands. The window shell calls `dispatch` on the UI thread
// for every call the access rules admitted.
class CommandHandler {
 public:
  CommandHandler(AppState& state, TaskRuntime& runtime, CommandBodies bodies);

  // False when the name is not one of the twelve (the shell then replies
  // "Command {name} not found"); otherwise the call is or will be answered through its reply.
  bool dispatch(CommandCall call);

 private:
  AppState& state_;
  TaskRuntime& runtime_;
  CommandBodies bodies_;
};

}  // namespace tandemo_helper
