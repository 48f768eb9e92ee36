#pragma once

// The program's commands: the twelve that pages and the helper's own windows call, and the
// shell's own drag command for the windows that may be dragged.

#include <vector>

#include "app/app_state.h"
#include "bridge/command_bodies.h"
#include "bridge/command_table.h"

namespace tandemo_helper {

// What the bodies act on. A table built without targets still describes the commands (names,
// access, lanes, arguments), which is all the access rules need.
struct CommandTargets {
  AppState* state = nullptr;
  CommandBodies bodies;
};

std::vector<CommandRow> program_commands(CommandTargets targets = {});

// The rules for the table's commands plus the shell's drag command for "ask" and "banner".
std::vector<AccessRule> command_access_rules();

// The names of the table's commands, in table order.
std::vector<std::string> command_names();

}  // namespace tandemo_helper
