#include "desktop/desktop_commands.h"

#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "bridge/command_arguments.h"

namespace tandemo_helper {
namespace {

using enum CommandLane;
using enum UntrustedCaller;

// "title": text, "body": text.
struct NotificationText {
  std::string title;
  std::string body;
  static Result<NotificationText> decode(const nlohmann::json& args, std::string_view command) {
    Result<std::string> title = text_argument(args, command, "title");
    if (!title)
      return title.error();
    Result<std::string> body = text_argument(args, command, "body");
    if (!body)
      return body.error();
    return NotificationText{std::move(*title), std::move(*body)};
  }
};

// "on": boolean.
struct CloseToTraySwitch {
  bool on = false;
  static Result<CloseToTraySwitch> decode(const nlohmann::json& args, std::string_view command) {
    Result<bool> on = bool_argument(args, command, "on");
    if (!on)
      return on.error();
    return CloseToTraySwitch{*on};
  }
};

}  // namespace

const std::vector<FeatureCommand<NotificationCommands>>& notification_commands() {
  static const std::vector<FeatureCommand<NotificationCommands>> commands = {
      feature_command<NotificationCommands, NotificationText>(
          {"show_notification", from_main_window(), kSync, kFailNotAllowed},
          [](NotificationCommands& notifications, const NotificationText& args) {
            Result<void> shown = notifications.show_notification(args.title, args.body);
            return shown ? CommandReply::success() : CommandReply::failure(shown.error().message);
          }),
  };
  return commands;
}

const std::vector<FeatureCommand<CloseToTrayCommands>>& close_to_tray_commands() {
  static const std::vector<FeatureCommand<CloseToTrayCommands>> commands = {
      feature_command<CloseToTrayCommands, NoArguments>(
          {"get_close_to_tray", from_main_window(), kSync, kNotChecked},
          [](CloseToTrayCommands& preference, const NoArguments&) {
            return CommandReply::success(preference.get_close_to_tray());
          }),
      feature_command<CloseToTrayCommands, CloseToTraySwitch>(
          {"set_close_to_tray", from_main_window(), kSync, kFailNotAllowed},
          [](CloseToTrayCommands& preference, const CloseToTraySwitch& args) {
            preference.set_close_to_tray(args.on);
            return CommandReply::success();
          }),
  };
  return commands;
}

}  // namespace tandemo_helper
