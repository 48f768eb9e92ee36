#include "app/program_commands.h"

#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "bridge/command_arguments.h"
#include "input/input_message.h"
#include "session/window_labels.h"

namespace tandemo_helper {
namespace {

// "message": text, one input message for the input thread.
struct InputText {
  std::string message;
  static Result<InputText> decode(const nlohmann::json& args, std::string_view command) {
    Result<std::string> message = text_argument(args, command, "message");
    if (!message)
      return message.error();
    return InputText{std::move(*message)};
  }
};

// send_input forwards to the input thread only while the session says control is on; both live
// in the shared state. A message longer than the input thread would parse is refused here, before
// it is queued: a flood of long texts would otherwise wait in the channel, in memory, only to be
// dropped there.
const std::vector<FeatureCommand<AppState>>& input_commands() {
  static const std::vector<FeatureCommand<AppState>> commands = {
      feature_command<AppState, InputText>(
          {"send_input", from_main_window(), CommandLane::kSync, UntrustedCaller::kResolveNull},
          [](AppState& state, const InputText& args) {
            if (args.message.size() > kMaxInputMessageBytes)
              return CommandReply::success();
            // Read before control is checked: if control ends in between, the message belongs
            // to the ended session and the channel refuses it.
            const InputGeneration admitted = state.input_sender.generation();
            const bool control_active =
                state.session.lock([](SessionState& s) { return s.control_active; });
            if (control_active)
              (void)state.input_sender.send(args.message, admitted);
            return CommandReply::success();
          }),
  };
  return commands;
}

template <class Item>
void append(std::vector<Item>& all, std::vector<Item> more) {
  all.insert(all.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

std::vector<CommandDescription> program_command_descriptions() {
  std::vector<CommandDescription> all;
  append(all, describe_commands(consent_commands()));
  append(all, describe_commands(session_commands()));
  append(all, describe_commands(input_commands()));
  append(all, describe_commands(sign_in_commands()));
  append(all, describe_commands(notification_commands()));
  append(all, describe_commands(close_to_tray_commands()));
  return all;
}

std::vector<CommandRow> program_commands(AppState& state, const CommandBodies& bodies) {
  std::vector<CommandRow> all;
  append(all, bind_commands(consent_commands(), bodies.consent));
  append(all, bind_commands(session_commands(), bodies.session));
  append(all, bind_commands(input_commands(), state));
  append(all, bind_commands(sign_in_commands(), bodies.sign_in));
  append(all, bind_commands(notification_commands(), bodies.notifications));
  append(all, bind_commands(close_to_tray_commands(), bodies.close_to_tray));
  return all;
}

std::vector<AccessRule> command_access_rules() {
  const std::vector<AccessRule> shell_rules = {
      // The banner stays where it was put: a controlling peer must not drag the only Stop
      // button off the screen.
      {std::string(kStartDraggingCommand), kAskLabel, {RuleContext::kLocal}},
  };
  return access_rules_of(program_command_descriptions(), shell_rules);
}

std::vector<std::string> command_names() {
  std::vector<std::string> names;
  for (const CommandDescription& command : program_command_descriptions())
    names.emplace_back(command.name);
  return names;
}

}  // namespace tandemo_helper
