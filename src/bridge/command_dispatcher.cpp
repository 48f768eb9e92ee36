#include "bridge/command_dispatcher.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace tandemo_helper {

CommandDispatcher::CommandDispatcher(std::vector<CommandRow> rows, TaskRuntime& runtime,
                                     TrustCheck trusted)
    : rows_(std::move(rows)), runtime_(runtime), trusted_(std::move(trusted)) {}

bool CommandDispatcher::dispatch(CommandCall call) {
  const auto row = std::find_if(rows_.begin(), rows_.end(), [&call](const CommandRow& r) {
    return r.description.name == call.name;
  });
  if (row == rows_.end())
    return false;

  Result<BoundCommand> bound = row->bind(call.args);
  if (!bound) {
    call.reply(CommandReply::failure(bound.error().message));
    return true;
  }

  // The trust check runs in the body's lane: off the UI thread it waits for the shell to answer,
  // which must never hold up the UI thread's other work.
  auto run = [untrusted = row->description.untrusted, trusted = trusted_,
              webview = std::move(call.webview), reply = std::move(call.reply),
              body = std::move(*bound)] {
    if (untrusted != UntrustedCaller::kNotChecked && !(webview && trusted(*webview))) {
      switch (untrusted) {
        case UntrustedCaller::kResolveNull:
          return reply(CommandReply::success());
        case UntrustedCaller::kResolveFalse:
          return reply(CommandReply::success(false));
        case UntrustedCaller::kFailNotAllowed:
          return reply(CommandReply::failure("not allowed"));
        case UntrustedCaller::kNotChecked:
          break;
      }
    }
    reply(body());
  };
  switch (row->description.lane) {
    case CommandLane::kSync:
      run();
      break;
    case CommandLane::kAsync:
      runtime_.spawn(std::move(run));
      break;
    case CommandLane::kBlocking:
      runtime_.spawn_blocking(std::move(run));
      break;
  }
  return true;
}

}  // namespace tandemo_helper
