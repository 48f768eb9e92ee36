#include "backends/linux/command_channel.h"

#include <utility>

#include "backends/linux/gtk_shell.h"
#include "backends/linux/gtk_web_window.h"
#include "backends/linux/local_scheme.h"
#include "page/page_channel.h"

namespace tandemo_helper {
namespace {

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

// The whole string with its length: as a C string, a NUL would hide whatever follows it.
std::string request_text(JSCValue* payload) {
  GBytesPtr bytes(jsc_value_to_string_as_bytes(payload));
  gsize size = 0;
  const auto* data =
      bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
  return std::string(data == nullptr ? "" : data, size);
}

}  // namespace

void CommandChannel::install(WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannelHandler,
                                                                         kChannelWorld);
  webkit_user_content_manager_register_script_message_handler_in_world(manager, kSendHandler,
                                                                       kChannelWorld);
  // Main world, top frame: the page's invoke and send functions. The named world, top frame: the
  // only script that can post to the native handlers.
  const std::string handlers =
      "window.webkit && window.webkit.messageHandlers && "
      "window.webkit.messageHandlers.";
  add_script(manager, std::string(channel_invoke_script()).c_str(), nullptr);
  add_script(manager,
             channel_relay_script(handlers + kChannelHandler, handlers + kSendHandler).c_str(),
             kChannelWorld);
}

void CommandChannel::on_message(GtkWebWindow& window, JSCValue* payload,
                                WebKitScriptMessageReply* reply) {
  const uint64_t id = next_id_++;
  pending_.emplace(
      id, PendingReply{decltype(PendingReply::reply)(webkit_script_message_reply_ref(reply)),
                       GObjectPtr<JSCContext>::retain(jsc_value_get_context(payload))});

  if (!jsc_value_is_string(payload)) {
    return finish(id, CommandReply::failure("invalid invoke payload: expected a JSON text"));
  }
  handle_channel_request(router_, request_text(payload), window.calling_page(), reply_function(id));
}

void CommandChannel::on_send(GtkWebWindow& window, JSCValue* payload) {
  if (!jsc_value_is_string(payload))
    return;  // the page asked for no answer, so there is no one to tell
  handle_channel_send(router_, request_text(payload), window.calling_page());
}

ReplyFn CommandChannel::reply_function(uint64_t id) {
  return [this, id](CommandReply reply) {
    if (shell_.on_ui_thread())
      return finish(id, reply);
    // Replies from workers are answered on the UI thread, where WebKit lives.
    (void)shell_.post([this, id, reply = std::move(reply)] { finish(id, reply); });
  };
}

void CommandChannel::finish(uint64_t id, const CommandReply& reply) {
  auto found = pending_.find(id);
  if (found == pending_.end())
    return;  // answered already
  PendingReply pending = std::move(found->second);
  pending_.erase(found);
  std::string text = encode_channel_reply(reply);
  auto value =
      GObjectPtr<JSCValue>::adopt(jsc_value_new_string(pending.context.get(), text.c_str()));
  webkit_script_message_reply_return_value(pending.reply.get(), value.get());
}

}  // namespace tandemo_helper
