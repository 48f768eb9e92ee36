#include "page/page_channel.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "bridge/access_rules.h"
#include "bridge/invoke_request.h"

namespace tandemo_helper {
namespace {

// Requests and replies travel as JSON texts in CustomEvent details, which both worlds can read.
constexpr std::string_view kInvokeScript = R"JS(
(() => {
  if (typeof window.__tandemoInvoke === "function") return;
  const pending = new Map();
  let nextId = 1;
  window.addEventListener("__tandemo-channel-reply", (event) => {
    let reply;
    try {
      reply = JSON.parse(event.detail);
    } catch (_) {
      return;
    }
    const entry = reply && pending.get(reply.id);
    if (!entry) return;
    pending.delete(reply.id);
    if (reply.ok) entry.resolve(reply.value);
    else entry.reject(reply.value);
  });
  const invoke = (command, args) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      let request;
      try {
        request = JSON.stringify({ id, command, args: args === undefined ? null : args });
      } catch (error) {
        reject(String(error));
        return;
      }
      pending.set(id, { resolve, reject });
      window.dispatchEvent(new CustomEvent("__tandemo-channel-request", { detail: request }));
    });
  // A call whose outcome nobody reads (remote input): no id, no promise, no answer sent back.
  const send = (command, args) => {
    let request;
    try {
      request = JSON.stringify({ command, args: args === undefined ? null : args });
    } catch (_) {
      return;
    }
    window.dispatchEvent(new CustomEvent("__tandemo-channel-send", { detail: request }));
  };
  Object.defineProperty(window, "__tandemoInvoke", { value: invoke });
  Object.defineProperty(window, "__tandemoSend", { value: send });
})();
)JS";

constexpr std::string_view kRelayHead = R"JS(
(() => {
  const handler = )JS";

constexpr std::string_view kRelayMiddle = R"JS(;
  const sender = )JS";

constexpr std::string_view kRelayLimit = R"JS(;
  const limit = )JS";

constexpr std::string_view kRelayRefusal = R"JS(;
  const tooLong = )JS";

// A request longer than the program takes is refused here, without carrying it across: its length
// in UTF-16 units is at most its length in UTF-8 bytes, so none the program would take is
// refused. The program refuses the rest with the same words.
constexpr std::string_view kRelayTail = R"JS(;
  if (sender) {
    window.addEventListener("__tandemo-channel-send", (event) => {
      if (typeof event.detail === "string" && event.detail.length <= limit)
        sender.postMessage(event.detail);
    });
  }
  if (!handler) return;
  const answer = (id, ok, value) =>
    window.dispatchEvent(
      new CustomEvent("__tandemo-channel-reply", { detail: JSON.stringify({ id, ok, value }) }));
  window.addEventListener("__tandemo-channel-request", (event) => {
    const request = event.detail;
    if (typeof request !== "string") return;
    if (request.length > limit) {
      // The wrapper's requests begin with their id; reading only that leaves the rest unparsed.
      // Answered later, as the program's answers come, not from inside the request's dispatch.
      const head = /^\{"id":(\d+)[,}]/.exec(request.slice(0, 32));
      Promise.resolve().then(() => answer(head ? Number(head[1]) : null, false, tooLong));
      return;
    }
    let id = null;
    try {
      id = JSON.parse(request).id;
    } catch (_) {
      // The native side refuses the malformed request and says why.
    }
    handler.postMessage(request).then(
      (text) => {
        const reply = JSON.parse(text);
        answer(id, reply.ok, reply.value);
      },
      (error) => answer(id, false, String((error && error.message) || error)));
  });
})();
)JS";

std::string not_found(const std::string& command) {
  return "Command " + command + " not found";
}

}  // namespace

std::string_view channel_invoke_script() {
  return kInvokeScript;
}

std::string channel_relay_script(std::string_view native_handler, std::string_view native_sender) {
  std::string script(kRelayHead);
  script += native_handler;
  script += kRelayMiddle;
  script += native_sender.empty() ? std::string_view("null") : native_sender;
  script += kRelayLimit;
  script += std::to_string(kMaxInvokeRequestBytes);
  script += kRelayRefusal;
  script += nlohmann::json(oversized_request_message()).dump();
  script += kRelayTail;
  return script;
}

std::string encode_channel_reply(const CommandReply& reply) {
  return nlohmann::json{{"ok", reply.ok}, {"value", reply.value}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void handle_channel_send(CommandRouter* router, std::string_view request,
                         const std::shared_ptr<CallingPage>& caller) {
  // The page asked for no answer, so a refusal has no one to tell.
  handle_channel_request(router, request, caller, [](const CommandReply&) {});
}

void handle_channel_request(CommandRouter* router, std::string_view request,
                            const std::shared_ptr<CallingPage>& caller, ReplyFn reply) {
  Result<InvokeRequest> parsed = parse_invoke_request(request);
  if (!parsed)
    return reply(CommandReply::failure(parsed.error().message));
  std::string& command = parsed->command;
  if (router == nullptr)
    return reply(CommandReply::failure(not_found(command)));
  if (Result<void> admitted = router->admit(command, caller->window_label(), caller->context());
      !admitted) {
    return reply(CommandReply::failure(admitted.error().message));
  }
  if (command == kStartDraggingCommand) {
    caller->begin_drag();
    return reply(CommandReply::success());
  }
  // The router takes the call, answering now or later from another thread, or leaves it as it
  // was when it has no such command; the reply goes out exactly once either way.
  CommandCall call{std::move(command), std::move(parsed->args), caller, std::move(reply)};
  if (!router->dispatch(std::move(call)))
    call.reply(CommandReply::failure(not_found(call.name)));
}

}  // namespace tandemo_helper
