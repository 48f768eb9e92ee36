/*
 * Carries calls from page scripts to the program's command handler and brings the answer back to
 * the page's promise. A call leaves the page as JSON text in a DOM event, a relay script in a
 * separate world posts it to the native handler, and there it is parsed, checked against the
 * access rules for the window's current URL and dispatched. A call that expects an answer is
 * parked in `pending_` under a fresh id until finish() removes it; a send takes the same path with
 * a reply that does nothing. Answers from workers hop to the UI thread before `pending_` or WebKit
 * is touched.
 */
#include "platform/linux/command_channel.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "bridge/invoke_request.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/gtk_web_window.h"
#include "platform/linux/local_scheme.h"
#include "platform/web_view.h"

namespace tandemo_helper {
namespace {

// Main world, top frame: the page's invoke function. Requests and replies travel as JSON texts
// in CustomEvent details, which both worlds can read.
constexpr const char* kMainWorldWrapper = R"JS(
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

// Named world, top frame: the only script that can post to the native handler.
constexpr const char* kRelay = R"JS(
(() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.tandemo;
  if (!handler) return;
  const answer = (id, ok, value) =>
    window.dispatchEvent(
      new CustomEvent("__tandemo-channel-reply", { detail: JSON.stringify({ id, ok, value }) }));
  window.addEventListener("__tandemo-channel-request", (event) => {
    const request = event.detail;
    if (typeof request !== "string") return;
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
  const sender = handlers.tandemoSend;
  if (!sender) return;
  window.addEventListener("__tandemo-channel-send", (event) => {
    if (typeof event.detail === "string") sender.postMessage(event.detail);
  });
})();
)JS";

// A null `world` means the page's own world. Injection at document start puts the channel in place
// before the page's own scripts run, and only the top frame gets it. The two trailing nulls are
// the allow and block lists: without them the script goes into pages of every URL.
void add_script(WebKitUserContentManager* manager, const char* source, const char* world) {
  WebKitUserScript* script =
      world == nullptr
          ? webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
          : webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr);
  // The manager keeps its own reference.
  Handle<WebKitUserScript, webkit_user_script_unref> owned(script);
  webkit_user_content_manager_add_script(manager, owned.get());
}

// The calling view as the command handler sees it. Off the UI thread the current URL is asked
// of the UI thread, with a bound on the wait so that a stopped event loop cannot hang a worker.
class GtkCallingWebView final : public CallingWebView {
 public:
  // The window is held weakly, so a call still under way does not keep a closed window alive; the
  // label is a copy and stays readable after the window is gone.
  GtkCallingWebView(GtkShell& shell, std::weak_ptr<GtkWebWindow> window, std::string label)
      : shell_(shell), window_(std::move(window)), label_(std::move(label)) {}

  std::string window_label() const override { return label_; }

  // Gives nullopt when the window is gone, has no URL, the task could not be posted, or five
  // seconds pass. The UI thread must take the direct path: waiting there would block the very loop
  // that has to run the posted task.
  std::optional<std::string> current_url() const override {
    if (shell_.on_ui_thread())
      return url_now(window_);
    struct Answer {
      std::mutex mutex;
      std::condition_variable ready;
      bool done = false;
      std::optional<std::string> url;
    };
    // Shared between the waiter and the task, because the task may still run after the waiter has
    // timed out and returned; locals captured by reference would be dangling by then.
    auto answer = std::make_shared<Answer>();
    bool posted = shell_.post([answer, window = window_] {
      // Read before the lock is taken, so the mutex covers only the handover and not the call into
      // the window.
      std::optional<std::string> url = url_now(window);
      std::lock_guard lock(answer->mutex);
      answer->url = std::move(url);
      answer->done = true;
      answer->ready.notify_all();
    });
    if (!posted)
      return std::nullopt;
    std::unique_lock lock(answer->mutex);
    // The predicate covers both a spurious wakeup and an answer that arrived before the wait
    // began, whose notification would otherwise be missed.
    if (!answer->ready.wait_for(lock, std::chrono::seconds(5), [&] { return answer->done; })) {
      return std::nullopt;
    }
    return answer->url;
  }

 private:
  static std::optional<std::string> url_now(const std::weak_ptr<GtkWebWindow>& weak) {
    std::shared_ptr<GtkWebWindow> window = weak.lock();
    if (!window)
      return std::nullopt;
    return window->url();
  }

  GtkShell& shell_;
  std::weak_ptr<GtkWebWindow> window_;
  std::string label_;
};

// The text the relay parses, such as {"ok":true,"value":null} for a success without a value. The
// relay resolves or rejects the page's promise by `ok`.
std::string reply_envelope(const CommandReply& reply) {
  // Texts from the system may hold invalid UTF-8; replace it rather than throw.
  return nlohmann::json{{"ok", reply.ok}, {"value", reply.value}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Both handlers are registered in the named world, so the page's own scripts do not find them and
// have to go through the relay's events. The first handler returns a promise that the relay waits
// on; the second gives no answer.
void CommandChannel::install(WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannelHandler,
                                                                         kChannelWorld);
  webkit_user_content_manager_register_script_message_handler_in_world(manager, kSendHandler,
                                                                       kChannelWorld);
  add_script(manager, kMainWorldWrapper, nullptr);
  add_script(manager, kRelay, kChannelWorld);
}

namespace {

Result<InvokeRequest> read_request(JSCValue* payload) {
  if (!jsc_value_is_string(payload))
    return make_error("invalid invoke payload: expected a JSON text");
  // The whole string with its length: as a C string, a NUL would hide whatever follows it.
  GBytesPtr bytes(jsc_value_to_string_as_bytes(payload));
  // Stays 0 when there are no bytes, so the parser then gets an empty view and not a null pointer
  // with a length.
  gsize size = 0;
  const auto* data =
      bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
  return parse_invoke_request(std::string_view(data == nullptr ? "" : data, size));
}

}  // namespace

void CommandChannel::on_message(GtkWebWindow& window, JSCValue* payload,
                                WebKitScriptMessageReply* reply) {
  // The page's own ids start again at 1 in each document, so they cannot serve as keys here; the
  // relay keeps them on its side.
  const uint64_t id = next_id_++;
  // Parked before parsing, so that a malformed request is also answered through finish(). The
  // reply and the script context each get a reference of their own, since the answer may come long
  // after this function has returned.
  pending_.emplace(
      id, PendingReply{decltype(PendingReply::reply)(webkit_script_message_reply_ref(reply)),
                       GObjectPtr<JSCContext>::retain(jsc_value_get_context(payload))});
  Result<InvokeRequest> request = read_request(payload);
  if (!request)
    return finish(id, CommandReply::failure(request.error().message));
  route(window, request->command, std::move(request->args), reply_function(id));
}

void CommandChannel::on_send(GtkWebWindow& window, JSCValue* payload) {
  Result<InvokeRequest> request = read_request(payload);
  if (!request)
    return;  // the page asked for no answer, so there is no one to tell
  route(window, request->command, std::move(request->args), [](const CommandReply&) {});
}

// Shared by both kinds of call. Each refusal goes out through `reply`, and nothing is run before
// the access check has passed.
void CommandChannel::route(GtkWebWindow& window, const std::string& command, nlohmann::json args,
                           ReplyFn reply) {
  if (rules_ == nullptr || handler_ == nullptr) {
    return reply(CommandReply::failure("Command " + command + " not found"));
  }
  // The context is the page's URL now, not the one it had when the call was sent.
  std::optional<std::string> url = window.url();
  // A window without a URL counts as remote with an empty address, so a missing URL never gains
  // the standing of a local page.
  CallingContext context = url && is_local_page_url(*url)
                               ? CallingContext::local()
                               : CallingContext::remote(url.value_or(std::string()));
  if (Result<void> admitted = rules_->check(command, window.label(), context); !admitted) {
    return reply(CommandReply::failure(admitted.error().message));
  }
  // Handled here because it acts on the window itself; standing after the check, it is still
  // subject to the access rules.
  if (command == kStartDraggingCommand) {
    window.begin_move_drag();
    return reply(CommandReply::success());
  }
  // The dispatcher answers through the call's own copy when it recognises the command.
  ReplyFn unknown = reply;
  CommandCall call{
      command, std::move(args),
      std::make_shared<GtkCallingWebView>(shell_, window.weak_from_this(), window.label()),
      std::move(reply)};
  // False means the handler did not take the call, so it is answered here. After true the handler
  // owes the answer, and a second one must not be sent.
  if (!handler_->dispatch(std::move(call))) {
    unknown(CommandReply::failure("Command " + command + " not found"));
  }
}

// Holds just the id, so copies of the function are harmless: the first answer to reach finish()
// removes the entry and later ones find nothing.
ReplyFn CommandChannel::reply_function(uint64_t id) {
  return [this, id](CommandReply reply) {
    if (shell_.on_ui_thread())
      return finish(id, reply);
    // Replies from workers are answered on the UI thread, where WebKit lives.
    (void)shell_.post([this, id, reply = std::move(reply)] { finish(id, reply); });
  };
}

// UI thread only. The entry leaves the map before WebKit is called, and its references are
// released on return.
void CommandChannel::finish(uint64_t id, const CommandReply& reply) {
  auto found = pending_.find(id);
  if (found == pending_.end())
    return;  // answered already
  PendingReply pending = std::move(found->second);
  pending_.erase(found);
  std::string text = reply_envelope(reply);
  auto value =
      GObjectPtr<JSCValue>::adopt(jsc_value_new_string(pending.context.get(), text.c_str()));
  // Failures are returned as ordinary values too, with `ok` false inside the text.
  webkit_script_message_reply_return_value(pending.reply.get(), value.get());
}

}  // namespace tandemo_helper
