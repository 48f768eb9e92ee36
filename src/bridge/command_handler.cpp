#include "bridge/command_handler.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace tandemo_helper {

CommandHandler::CommandHandler(const AccessRules& rules, std::vector<CommandRow> rows,
                               TaskRuntime& runtime)
    : rules_(rules), rows_(std::move(rows)), runtime_(runtime) {}

bool CommandHandler::dispatch(CommandCall&& call) {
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

  // The trust check runs in the body's lane, when the body is about to run: the page may have
  // gone elsewhere since it called. The view decided its verdict when its address changed, so no
  // lane waits for the UI thread to ask it.
  auto run = [untrusted = row->description.untrusted, webview = std::move(call.webview),
              reply = std::move(call.reply), body = std::move(*bound)] {
    if (untrusted != UntrustedCaller::kNotChecked && !(webview && webview->trusted())) {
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
