#pragma once

// The command channel between page scripts and the program. Only the top frame of a page gets
// `window.__tandemoInvoke` (a call answered through a promise) and `window.__tandemoSend` (a call
// whose outcome nobody reads, with no answer sent back): a small main-world wrapper talks through
// DOM events to a relay in a named script world, and only that world can post to the native
// handlers. Sub-frames get
// neither script, and a cross-origin frame cannot dispatch events on its parent, so it cannot
// reach the channel at all.

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/command_handler.h"
#include "base/handle.h"
#include "bridge/access_rules.h"
#include "bridge/command_call.h"
#include "platform/linux/gobject_ptr.h"

namespace tandemo_helper {

class GtkShell;
class GtkWebWindow;

inline constexpr const char* kChannelWorld = "tandemo-channel";
inline constexpr const char* kChannelHandler = "tandemo";
inline constexpr const char* kSendHandler = "tandemoSend";

class CommandChannel {
 public:
  explicit CommandChannel(GtkShell& shell) : shell_(shell) {}

  void set_router(const AccessRules& rules, CommandHandler& handler) {
    rules_ = &rules;
    handler_ = &handler;
  }

  // Adds the channel's scripts and handler to a new view's content manager.
  static void install(WebKitUserContentManager* manager);

  // One call from the top frame of `window`'s page (UI thread).
  void on_message(GtkWebWindow& window, JSCValue* payload, WebKitScriptMessageReply* reply);
  // One call without an answer (UI thread): what it would have answered is dropped.
  void on_send(GtkWebWindow& window, JSCValue* payload);

 private:
  struct PendingReply {
    Handle<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply;
    GObjectPtr<JSCContext> context;
  };

  void route(GtkWebWindow& window, const std::string& command, nlohmann::json args, ReplyFn reply);
  // Answers call `id` (UI thread).
  void finish(uint64_t id, const CommandReply& reply);
  ReplyFn reply_function(uint64_t id);

  GtkShell& shell_;
  const AccessRules* rules_ = nullptr;
  CommandHandler* handler_ = nullptr;
  uint64_t next_id_ = 1;
  std::map<uint64_t, PendingReply> pending_;
};

}  // namespace tandemo_helper
