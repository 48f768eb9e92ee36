#pragma once

#include <string_view>
#include <vector>

#include "base/task_runtime.h"
#include "bridge/access_rules.h"
#include "bridge/command_table.h"
#include "platform/command_router.h"

namespace tandemo_helper {

// The command channel's router and the single handler of the program's commands: the access
// rules admit a call, then the handler decodes its arguments, moves the body to its lane, applies
// the untrusted-caller rule there, and replies exactly once.
class CommandHandler final : public CommandRouter {
 public:
  CommandHandler(const AccessRules& rules, std::vector<CommandRow> rows, TaskRuntime& runtime);

  Result<void> admit(std::string_view command, std::string_view window_label,
                     const CallingContext& context) const override {
    return rules_.check(command, window_label, context);
  }
  // Called on the UI thread.
  bool dispatch(CommandCall&& call) override;

  const std::vector<CommandRow>& rows() const { return rows_; }

 private:
  const AccessRules& rules_;
  std::vector<CommandRow> rows_;
  TaskRuntime& runtime_;
};

}  // namespace tandemo_helper
