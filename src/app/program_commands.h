#pragma once

// The program's commands: the twelve that pages and the helper's own windows call, each feature's
// described beside the feature, and the shell's own drag command for the windows that may be
// dragged.

#include <string>
#include <vector>

#include "app/app_state.h"
#include "bridge/command_table.h"
#include "desktop/desktop_commands.h"
#include "session/session_commands.h"
#include "signin/sign_in_commands.h"

namespace tandemo_helper {

// The objects the features' bodies act on. Every one is a reference, so a program cannot be put
// together with a command that has nothing to run.
struct CommandBodies {
  ConsentCommands& consent;
  SessionCommands& session;
  SignInCommands& sign_in;
  NotificationCommands& notifications;
  CloseToTrayCommands& close_to_tray;
};

// Every command as described, in table order; all the access rules need.
std::vector<CommandDescription> program_command_descriptions();

// The same commands in the same order, each bound to its body.
std::vector<CommandRow> program_commands(AppState& state, const CommandBodies& bodies);

// The rules for the table's commands plus the shell's drag command for "ask" and "banner".
std::vector<AccessRule> command_access_rules();

// The names of the table's commands, in table order.
std::vector<std::string> command_names();

}  // namespace tandemo_helper
