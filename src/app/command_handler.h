#pragma once

#include "app/app_state.h"
#include "app/program_commands.h"
#include "base/task_runtime.h"
#include "bridge/access_rules.h"
#include "bridge/command_dispatcher.h"
#include "platform/command_router.h"

namespace tandemo_helper {

// The single handler of the program's commands, read from the command table. The window shell
// calls `dispatch` on the UI thread for every call the access rules admitted.
class CommandHandler {
 public:
  CommandHandler(AppState& state, TaskRuntime& runtime, const CommandBodies& bodies);

  // False when the name is not a command of the table (the shell then replies
  // "Command {name} not found"); otherwise the call is or will be answered through its reply.
  bool dispatch(CommandCall call) { return dispatcher_.dispatch(std::move(call)); }

 private:
  CommandDispatcher dispatcher_;
};

// The command channel's router: the access rules admit a call, the handler runs it.
class AdmittedCommands final : public CommandRouter {
 public:
  AdmittedCommands(const AccessRules& rules, CommandHandler& handler)
      : rules_(rules), handler_(handler) {}

  Result<void> admit(std::string_view command, std::string_view window_label,
                     const CallingContext& context) const override {
    return rules_.check(command, window_label, context);
  }
  bool dispatch(CommandCall call) override { return handler_.dispatch(std::move(call)); }

 private:
  const AccessRules& rules_;
  CommandHandler& handler_;
};

}  // namespace tandemo_helper
