#include "app/program_commands.h"

#include <string>
#include <string_view>
#include <utility>

#include "bridge/command_arguments.h"

namespace tandemo_helper {
namespace {

using nlohmann::json;
using enum RuleContext;
using enum CommandLane;
using enum UntrustedCaller;

const std::vector<RuleContext> kPageContexts = {kLocal, kProduction, kStaging, kLocalDevelopment};
const std::vector<RuleContext> kLocalOnly = {kLocal};

std::vector<WindowAccess> main_window() {
  return {{"main", kPageContexts}};
}
std::vector<WindowAccess> local_page(const char* window) {
  return {{window, kLocalOnly}};
}

// The arguments of each command, decoded with exactly the JSON types the command takes.
struct NoArguments {
  static Result<NoArguments> decode(const json&, std::string_view) { return NoArguments{}; }
};
struct PeerName {
  std::string name;
  static Result<PeerName> decode(const json& args, std::string_view command) {
    Result<std::string> name = text_argument(args, command, "name");
    if (!name)
      return name.error();
    return PeerName{std::move(*name)};
  }
};
struct ConsentAnswer {
  bool allow = false;
  static Result<ConsentAnswer> decode(const json& args, std::string_view command) {
    Result<bool> allow = bool_argument(args, command, "allow");
    if (!allow)
      return allow.error();
    return ConsentAnswer{*allow};
  }
};
struct InputText {
  std::string message;
  static Result<InputText> decode(const json& args, std::string_view command) {
    Result<std::string> message = text_argument(args, command, "message");
    if (!message)
      return message.error();
    return InputText{std::move(*message)};
  }
};
struct NotificationText {
  std::string title;
  std::string body;
  static Result<NotificationText> decode(const json& args, std::string_view command) {
    Result<std::string> title = text_argument(args, command, "title");
    if (!title)
      return title.error();
    Result<std::string> body = text_argument(args, command, "body");
    if (!body)
      return body.error();
    return NotificationText{std::move(*title), std::move(*body)};
  }
};
struct CloseToTraySwitch {
  bool on = false;
  static Result<CloseToTraySwitch> decode(const json& args, std::string_view command) {
    Result<bool> on = bool_argument(args, command, "on");
    if (!on)
      return on.error();
    return CloseToTraySwitch{*on};
  }
};

// A body whose area is not part of this build fails instead of pretending to work.
CommandReply unavailable(std::string_view command) {
  return CommandReply::failure("Command " + std::string(command) + " is not available");
}

CommandReply from_result(const Result<void>& done) {
  return done ? CommandReply::success() : CommandReply::failure(done.error().message);
}

}  // namespace

std::vector<CommandRow> program_commands(CommandTargets targets) {
  AppState* state = targets.state;
  const CommandBodies bodies = targets.bodies;
  return {
      command_row<PeerName>("ask_permission", main_window(), kBlocking, kResolveFalse,
                            [bodies](const PeerName& args) {
                              if (!bodies.consent)
                                return unavailable("ask_permission");
                              return CommandReply::success(
                                  bodies.consent->ask_permission(args.name));
                            }),
      command_row<ConsentAnswer>("answer_ask", local_page("ask"), kSync, kNotChecked,
                                 [bodies](const ConsentAnswer& args) {
                                   if (!bodies.consent)
                                     return unavailable("answer_ask");
                                   bodies.consent->answer_ask(args.allow);
                                   return CommandReply::success();
                                 }),
      command_row<PeerName>("session_started", main_window(), kAsync, kResolveNull,
                            [bodies](const PeerName& args) {
                              if (!bodies.session)
                                return unavailable("session_started");
                              bodies.session->session_started(args.name);
                              return CommandReply::success();
                            }),
      command_row<NoArguments>("session_ended", main_window(), kAsync, kResolveNull,
                               [bodies](const NoArguments&) {
                                 if (!bodies.session)
                                   return unavailable("session_ended");
                                 bodies.session->session_ended();
                                 return CommandReply::success();
                               }),
      command_row<PeerName>("sharing_started", main_window(), kAsync, kResolveNull,
                            [bodies](const PeerName& args) {
                              if (!bodies.session)
                                return unavailable("sharing_started");
                              bodies.session->sharing_started(args.name);
                              return CommandReply::success();
                            }),
      command_row<NoArguments>("sharing_ended", main_window(), kAsync, kResolveNull,
                               [bodies](const NoArguments&) {
                                 if (!bodies.session)
                                   return unavailable("sharing_ended");
                                 bodies.session->sharing_ended();
                                 return CommandReply::success();
                               }),
      // Only the banner's local page reaches this; the access rules are its guard.
      command_row<NoArguments>("stop_session", local_page("banner"), kAsync, kNotChecked,
                               [bodies](const NoArguments&) {
                                 if (!bodies.session)
                                   return unavailable("stop_session");
                                 bodies.session->stop_session();
                                 return CommandReply::success();
                               }),
      command_row<InputText>("send_input", main_window(), kSync, kResolveNull,
                             [state](const InputText& args) {
                               const bool control_active = state->session.lock(
                                   [](SessionState& s) { return s.control_active; });
                               if (control_active)
                                 state->input_sender.send(args.message);
                               return CommandReply::success();
                             }),
      command_row<NoArguments>("google_sign_in", main_window(), kSync, kFailNotAllowed,
                               [bodies](const NoArguments&) {
                                 if (!bodies.sign_in)
                                   return unavailable("google_sign_in");
                                 return from_result(bodies.sign_in->google_sign_in());
                               }),
      command_row<NotificationText>("show_notification", main_window(), kSync, kFailNotAllowed,
                                    [bodies](const NotificationText& args) {
                                      if (!bodies.notifications)
                                        return unavailable("show_notification");
                                      return from_result(bodies.notifications->show_notification(
                                          args.title, args.body));
                                    }),
      command_row<NoArguments>("get_close_to_tray", main_window(), kSync, kNotChecked,
                               [state, bodies](const NoArguments&) {
                                 const bool on = bodies.close_to_tray
                                                     ? bodies.close_to_tray->get_close_to_tray()
                                                     : state->close_to_tray.load();
                                 return CommandReply::success(on);
                               }),
      command_row<CloseToTraySwitch>("set_close_to_tray", main_window(), kSync, kFailNotAllowed,
                                     [bodies](const CloseToTraySwitch& args) {
                                       if (!bodies.close_to_tray)
                                         return unavailable("set_close_to_tray");
                                       bodies.close_to_tray->set_close_to_tray(args.on);
                                       return CommandReply::success();
                                     }),
  };
}

std::vector<AccessRule> command_access_rules() {
  const std::vector<AccessRule> shell_rules = {
      {std::string(kStartDraggingCommand), "ask", kLocalOnly},
      {std::string(kStartDraggingCommand), "banner", kLocalOnly},
  };
  return access_rules_of(program_commands(), shell_rules);
}

std::vector<std::string> command_names() {
  std::vector<std::string> names;
  for (const CommandRow& row : program_commands())
    names.emplace_back(row.name);
  return names;
}

}  // namespace tandemo_helper
