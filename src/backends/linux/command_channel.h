#pragma once

// The page channel (page/page_channel.h) on WebKitGTK: its scripts in a view's content manager,
// the relay's world posting to a script message handler with replies, and the replies kept
// until the program answers.

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "backends/linux/gobject_ptr.h"
#include "base/handle.h"
#include "page/page_channel.h"
#include "platform/command_call.h"
#include "platform/command_router.h"

namespace tandemo_helper {

class GtkShell;
class GtkWebWindow;

inline constexpr const char* kChannelWorld = "tandemo-channel";
inline constexpr const char* kChannelHandler = "tandemo";
inline constexpr const char* kSendHandler = "tandemoSend";

class CommandChannel {
 public:
  explicit CommandChannel(GtkShell& shell) : shell_(shell) {}

  void set_router(CommandRouter& router) { router_ = &router; }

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

  // Answers call `id` (UI thread).
  void finish(uint64_t id, const CommandReply& reply);
  ReplyFn reply_function(uint64_t id);

  GtkShell& shell_;
  CommandRouter* router_ = nullptr;
  uint64_t next_id_ = 1;
  std::map<uint64_t, PendingReply> pending_;
};

}  // namespace tandemo_helper
