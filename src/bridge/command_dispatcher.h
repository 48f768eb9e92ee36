#pragma once

#include <functional>
#include <vector>

#include "base/task_runtime.h"
#include "bridge/command_table.h"
#include "platform/web_view.h"

namespace tandemo_helper {

// Runs the calls the access rules admitted: decodes the arguments, moves the body to its lane,
// applies the untrusted-caller rule there, and replies exactly once.
class CommandDispatcher {
 public:
  // Whether the calling page is on the service origin right now.
  using TrustCheck = std::function<bool(const CallingWebView&)>;

  CommandDispatcher(std::vector<CommandRow> rows, TaskRuntime& runtime, TrustCheck trusted);

  // False when no row has this name (the shell then replies "Command {name} not found");
  // otherwise the call is or will be answered through its reply. Called on the UI thread.
  bool dispatch(CommandCall call);

  const std::vector<CommandRow>& rows() const { return rows_; }

 private:
  std::vector<CommandRow> rows_;
  TaskRuntime& runtime_;
  TrustCheck trusted_;
};

}  // namespace tandemo_helper
