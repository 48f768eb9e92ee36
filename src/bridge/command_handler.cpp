#include "bridge/command_handler.h"

#include <array>
#include <string_view>

#include "bridge/command_arguments.h"
#include "core/trusted_page.h"

namespace tandemo_helper {
namespace {

CommandReply unavailable(std::string_view command) {
  return CommandReply::failure("Command " + std::string(command) + " is not available");
}

const char* const kNotAllowed = "not allowed";

}  // namespace

CommandHandler::CommandHandler(AppState& state, TaskRuntime& runtime, CommandBodies bodies)
    : state_(state), runtime_(runtime), bodies_(bodies) {}

bool CommandHandler::dispatch(CommandCall call) {
  const std::string& name = call.name;
  const ReplyFn& reply = call.reply;
  // Replies now and reports the name as recognised.
  auto answer = [&reply](CommandReply r) {
    reply(std::move(r));
    return true;
  };
  const nlohmann::json& args = call.args;
  AppState& state = state_;
  CommandBodies bodies = bodies_;
  auto trusted = [webview = call.webview, state_ptr = &state_] {
    return webview && is_trusted_page(*webview, *state_ptr);
  };

  // Asynchronous commands: the arguments are checked now, the body runs on the task runtime.
  if (name == "ask_permission") {
    Result<std::string> peer = text_argument(args, name, "name");
    if (!peer)
      return answer(CommandReply::failure(peer.error().message));
    // The body waits for the user for up to a minute, so it runs in the blocking pool.
    runtime_.spawn_blocking([trusted, bodies, reply, peer = std::move(*peer)] {
      if (!trusted())
        return reply(CommandReply::success(false));
      if (!bodies.consent)
        return reply(unavailable("ask_permission"));
      reply(CommandReply::success(bodies.consent->ask_permission(peer)));
    });
    return true;
  }
  if (name == "session_started" || name == "sharing_started") {
    Result<std::string> peer = text_argument(args, name, "name");
    if (!peer)
      return answer(CommandReply::failure(peer.error().message));
    bool sharing = name == "sharing_started";
    runtime_.spawn([trusted, bodies, reply, sharing, peer = std::move(*peer)] {
      if (!trusted())
        return reply(CommandReply::success());
      if (!bodies.session)
        return reply(unavailable(sharing ? "sharing_started" : "session_started"));
      sharing ? bodies.session->sharing_started(peer) : bodies.session->session_started(peer);
      reply(CommandReply::success());
    });
    return true;
  }
  if (name == "session_ended" || name == "sharing_ended") {
    bool sharing = name == "sharing_ended";
    runtime_.spawn([trusted, bodies, reply, sharing] {
      if (!trusted())
        return reply(CommandReply::success());
      if (!bodies.session)
        return reply(unavailable(sharing ? "sharing_ended" : "session_ended"));
      sharing ? bodies.session->sharing_ended() : bodies.session->session_ended();
      reply(CommandReply::success());
    });
    return true;
  }
  if (name == "stop_session") {
    // Only the banner's local page reaches this; the access rules are its guard.
    runtime_.spawn([bodies, reply] {
      if (!bodies.session)
        return reply(unavailable("stop_session"));
      bodies.session->stop_session();
      reply(CommandReply::success());
    });
    return true;
  }

  // Synchronous commands run here, on the UI thread, and reply before returning.
  if (name == "send_input") {
    Result<std::string> message = text_argument(args, name, "message");
    if (!message)
      return answer(CommandReply::failure(message.error().message));
    bool control_active = state.session.lock([](SessionState& s) { return s.control_active; });
    if (control_active && trusted())
      state.input_sender.send(std::move(*message));
    return answer(CommandReply::success());
  }
  if (name == "answer_ask") {
    Result<bool> allow = bool_argument(args, name, "allow");
    if (!allow)
      return answer(CommandReply::failure(allow.error().message));
    if (!bodies.consent)
      return answer(unavailable(name));
    bodies.consent->answer_ask(*allow);
    return answer(CommandReply::success());
  }
  if (name == "google_sign_in") {
    if (!trusted())
      return answer(CommandReply::failure(kNotAllowed));
    if (!bodies.sign_in)
      return answer(unavailable(name));
    Result<void> done = bodies.sign_in->google_sign_in();
    return answer(done ? CommandReply::success() : CommandReply::failure(done.error().message));
  }
  if (name == "show_notification") {
    Result<std::string> title = text_argument(args, name, "title");
    if (!title)
      return answer(CommandReply::failure(title.error().message));
    Result<std::string> body = text_argument(args, name, "body");
    if (!body)
      return answer(CommandReply::failure(body.error().message));
    if (!trusted())
      return answer(CommandReply::failure(kNotAllowed));
    if (!bodies.notifications)
      return answer(unavailable(name));
    Result<void> shown = bodies.notifications->show_notification(*title, *body);
    return answer(shown ? CommandReply::success() : CommandReply::failure(shown.error().message));
  }
  if (name == "get_close_to_tray") {
    bool on = bodies.close_to_tray ? bodies.close_to_tray->get_close_to_tray()
                                   : state.close_to_tray.load();
    return answer(CommandReply::success(on));
  }
  if (name == "set_close_to_tray") {
    Result<bool> on = bool_argument(args, name, "on");
    if (!on)
      return answer(CommandReply::failure(on.error().message));
    if (!trusted())
      return answer(CommandReply::failure(kNotAllowed));
    if (!bodies.close_to_tray)
      return answer(unavailable(name));
    bodies.close_to_tray->set_close_to_tray(*on);
    return answer(CommandReply::success());
  }
  return false;
}

}  // namespace tandemo_helper
