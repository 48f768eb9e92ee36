#pragma once

// The page channel: how a page's script calls the program and gets its answer, whatever engine
// shows the page. Only the top frame of a page gets `window.__tandemoInvoke`: a small main-world
// wrapper talks through DOM events to a relay in an isolated script world, and only that world
// can post to the engine's native handlers. Besides `window.__tandemoInvoke` (a call answered
// through a promise) the wrapper defines `window.__tandemoSend`, a call whose outcome nobody reads
// (remote input), so that no answer is built and sent back for each one. Sub-frames get neither
// script, and a cross-origin frame cannot dispatch events on its parent, so it cannot reach the
// channel at all.
//
// On the wire a request is a JSON text {"id", "command", "args"}; the native side answers each
// with a JSON text {"ok", "value"}, which settles the page's promise.

#include <memory>
#include <string>
#include <string_view>

#include "page/calling_page.h"
#include "platform/command_call.h"
#include "platform/command_router.h"

namespace tandemo_helper {

// The main-world wrapper that defines `window.__tandemoInvoke` (top frame, at document start).
std::string_view channel_invoke_script();
// The relay for the isolated world. `native_handler` is a script expression for the engine's
// handler object, whose postMessage(text) returns a promise of the reply text (or undefined
// where the engine offers none, in which case the relay does nothing). `native_sender`, when given,
// is the expression for the engine's reply-less handler that carries `__tandemoSend` calls.
std::string channel_relay_script(std::string_view native_handler,
                                 std::string_view native_sender = {});

// The reply text for the page. Texts from the system may hold invalid UTF-8: it is replaced, not
// thrown on.
std::string encode_channel_reply(const CommandReply& reply);

// Handles one request text from the top frame of `caller`'s page: malformed requests, calls the
// router does not admit and unknown commands are refused with their reasons; the drag command is
// done here; everything else goes to the router with `reply`, which is called exactly once. With
// no router every command is unknown. UI thread.
void handle_channel_request(CommandRouter* router, std::string_view request,
                            const std::shared_ptr<CallingPage>& caller, ReplyFn reply);

// The same for a call sent without an answer: whatever it would have answered is dropped.
void handle_channel_send(CommandRouter* router, std::string_view request,
                         const std::shared_ptr<CallingPage>& caller);

}  // namespace tandemo_helper
