/*
 * Binds the page's consent and session calls to the two command interfaces. An entry pairs a
 * command name with the window that may send it, the lane it runs on and the treatment of an
 * untrusted caller; its lambda hands the decoded arguments to the interface. Permission is asked
 * for from the main window but answered from the prompt's local page.
 */
#include "session/session_commands.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "bridge/command_arguments.h"
#include "session/window_labels.h"

namespace tandemo_helper {
namespace {

using enum CommandLane;
using enum UntrustedCaller;

// "allow": boolean, the local user's answer on the consent page.
struct ConsentAnswer {
  // Starts as a refusal, so an answer built without a value denies control.
  bool allow = false;
  static Result<ConsentAnswer> decode(const nlohmann::json& args, std::string_view command) {
    Result<bool> allow = bool_argument(args, command, "allow");
    if (!allow)
      return allow.error();
    return ConsentAnswer{*allow};
  }
};

}  // namespace

const std::vector<FeatureCommand<ConsentCommands>>& consent_commands() {
  // Built on the first call and kept until the program exits, so the returned reference stays
  // valid.
  static const std::vector<FeatureCommand<ConsentCommands>> commands = {
      feature_command<ConsentCommands, PeerName>(
          {"ask_permission", from_main_window(), kBlocking, kResolveFalse},
          [](ConsentCommands& consent, const PeerName& args) {
            return CommandReply::success(consent.ask_permission(args.name));
          }),
      feature_command<ConsentCommands, ConsentAnswer>(
          {"answer_ask", from_local_page(kAskLabel), kSync, kNotChecked},
          [](ConsentCommands& consent, const ConsentAnswer& args) {
            // Must not share a thread with ask_permission, which is still waiting for this answer:
            // a wait on the UI thread would keep the answer from arriving.
            consent.answer_ask(args.allow);
            return CommandReply::success();
          }),
  };
  return commands;
}

const std::vector<FeatureCommand<SessionCommands>>& session_commands() {
  static const std::vector<FeatureCommand<SessionCommands>> commands = {
      feature_command<SessionCommands, PeerName>(
          {"session_started", from_main_window(), kAsync, kResolveNull},
          [](SessionCommands& session, const PeerName& args) {
            // Success only means the report was taken. A start under another peer's name, or 60
            // seconds after the consent, is turned down inside the lifecycle and gets the same
            // reply.
            session.session_started(args.name);
            return CommandReply::success();
          }),
      feature_command<SessionCommands, NoArguments>(
          {"session_ended", from_main_window(), kAsync, kResolveNull},
          [](SessionCommands& session, const NoArguments&) {
            session.session_ended();
            return CommandReply::success();
          }),
      feature_command<SessionCommands, PeerName>(
          {"sharing_started", from_main_window(), kAsync, kResolveNull},
          [](SessionCommands& session, const PeerName& args) {
            session.sharing_started(args.name);
            return CommandReply::success();
          }),
      feature_command<SessionCommands, NoArguments>(
          {"sharing_ended", from_main_window(), kAsync, kResolveNull},
          [](SessionCommands& session, const NoArguments&) {
            // Ends control too, whereas session_ended leaves the sharing peer in place.
            session.sharing_ended();
            return CommandReply::success();
          }),
      // Only the banner's local page reaches this; the access rules are its guard.
      feature_command<SessionCommands, NoArguments>(
          {"stop_session", from_local_page(kBannerLabel), kAsync, kNotChecked},
          [](SessionCommands& session, const NoArguments&) {
            session.stop_session();
            return CommandReply::success();
          }),
  };
  return commands;
}

}  // namespace tandemo_helper
