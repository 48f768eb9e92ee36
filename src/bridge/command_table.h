#pragma once

// The commands, each described once and bound once. A description says who may call a command
// (window labels and page contexts), where its body runs and what an untrusted caller gets; the
// feature that owns a command describes it together with its argument type and its body, a
// function of the feature's object. When the program is built, each feature's commands are bound
// to that object by reference, so a command cannot be without its body. The access rules are read
// from the descriptions alone, the dispatcher from the bound rows.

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

struct CommandDescription {
  std::string_view name;
  std::vector<WindowAccess> access;
  CommandLane lane = CommandLane::kSync;
  UntrustedCaller untrusted = UntrustedCaller::kNotChecked;
};

// The main window, whatever page context it shows; and one of the program's own windows, only
// while it shows its embedded page.
std::vector<WindowAccess> from_main_window();
std::vector<WindowAccess> from_local_page(std::string_view window);

// A body with its arguments already decoded, ready to run in its lane.
using BoundCommand = std::function<CommandReply()>;

// One feature's command before the program is built: its description, and how to decode its
// arguments and bind its body to the feature's object `Target`.
template <class Target>
struct FeatureCommand {
  CommandDescription description;
  std::function<Result<BoundCommand>(Target& target, const nlohmann::json& args)> bind;
};

// A command whose arguments decode into `Args` (a struct with a static
// `Result<Args> decode(const nlohmann::json&, std::string_view command)`) and whose body is
// `body(target, args)`.
template <class Target, class Args>
FeatureCommand<Target> feature_command(CommandDescription description,
                                       CommandReply (*body)(Target&, const Args&)) {
  const std::string_view name = description.name;
  return {std::move(description),
          [name, body](Target& target, const nlohmann::json& json) -> Result<BoundCommand> {
            Result<Args> args = Args::decode(json, name);
            if (!args)
              return args.error();
            return BoundCommand(
                [&target, body, decoded = std::move(*args)] { return body(target, decoded); });
          }};
}

// A command of the running program: its description and its body, bound.
struct CommandRow {
  CommandDescription description;
  // Decodes the page's argument object and binds the body to it, or gives the argument error.
  std::function<Result<BoundCommand>(const nlohmann::json& args)> bind;
};

template <class Target>
std::vector<CommandDescription> describe_commands(
    const std::vector<FeatureCommand<Target>>& commands) {
  std::vector<CommandDescription> descriptions;
  for (const FeatureCommand<Target>& command : commands)
    descriptions.push_back(command.description);
  return descriptions;
}

template <class Target>
std::vector<CommandRow> bind_commands(const std::vector<FeatureCommand<Target>>& commands,
                                      Target& target) {
  std::vector<CommandRow> rows;
  for (const FeatureCommand<Target>& command : commands) {
    rows.push_back(
        {command.description, [&target, bind = command.bind](const nlohmann::json& args) {
           return bind(target, args);
         }});
  }
  return rows;
}

// The access rules the descriptions give, plus the shell's own commands that some windows may use.
std::vector<AccessRule> access_rules_of(const std::vector<CommandDescription>& commands,
                                        const std::vector<AccessRule>& shell_rules);

}  // namespace tandemo_helper
