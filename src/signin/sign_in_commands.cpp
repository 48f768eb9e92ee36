/*
 * Builds the one-entry table that binds the google_sign_in command to SignInCommands and turns its
 * Result into a command reply.
 */
#include "signin/sign_in_commands.h"

#include "bridge/command_arguments.h"

namespace tandemo_helper {

const std::vector<FeatureCommand<SignInCommands>>& sign_in_commands() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<FeatureCommand<SignInCommands>> commands = {
      feature_command<SignInCommands, NoArguments>(
          {"google_sign_in", from_main_window(), CommandLane::kSync,
           UntrustedCaller::kFailNotAllowed},
          [](SignInCommands& sign_in, const NoArguments&) {
            Result<void> started = sign_in.google_sign_in();
            return started ? CommandReply::success()
                           : CommandReply::failure(started.error().message);
          }),
  };
  return commands;
}

}  // namespace tandemo_helper
