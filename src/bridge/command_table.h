#pragma once

// The commands as one table. A row says who may call a command (window labels and page
// contexts), where its body runs, what an untrusted caller gets, how its arguments decode into a
// typed value, and the body itself. The access rules and the dispatcher are both read from it, so
// adding a command is adding a row.

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "bridge/access_rules.h"
#include "platform/command_call.h"

namespace tandemo_helper {

// Where a body runs: on the UI thread before the call returns, on a short-task worker, or in the
// pool for tasks that wait for the user.
enum class CommandLane { kSync, kAsync, kBlocking };

// What a caller off the service origin gets. Such a caller is never told why it was refused.
enum class UntrustedCaller {
  kNotChecked,     // the access rules are the only guard
  kResolveNull,    // nothing happens; the promise resolves with null
  kResolveFalse,   // nothing happens; the promise resolves with false
  kFailNotAllowed  // the promise rejects with "not allowed"
};

// A body with its arguments already decoded, ready to run in its lane.
using BoundCommand = std::function<CommandReply()>;

struct CommandRow {
  std::string_view name;
  std::vector<WindowAccess> access;
  CommandLane lane = CommandLane::kSync;
  UntrustedCaller untrusted = UntrustedCaller::kNotChecked;
  // Decodes the page's argument object and binds the body to it, or gives the argument error.
  std::function<Result<BoundCommand>(const nlohmann::json& args)> bind;
};

// A row whose arguments decode into `Args` (a struct with a static
// `Result<Args> decode(const nlohmann::json&, std::string_view command)`).
template <class Args>
CommandRow command_row(std::string_view name, std::vector<WindowAccess> access, CommandLane lane,
                       UntrustedCaller untrusted, std::function<CommandReply(const Args&)> body) {
  return CommandRow{
      name, std::move(access), lane, untrusted,
      [name, body = std::move(body)](const nlohmann::json& json) -> Result<BoundCommand> {
        Result<Args> args = Args::decode(json, name);
        if (!args)
          return args.error();
        return BoundCommand([body, decoded = std::move(*args)] { return body(decoded); });
      }};
}

// The access rules the table gives, plus the shell's own commands that some windows may use.
std::vector<AccessRule> access_rules_of(const std::vector<CommandRow>& rows,
                                        const std::vector<AccessRule>& shell_rules);

}  // namespace tandemo_helper
