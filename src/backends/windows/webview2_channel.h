#pragma once

// The page channel (page/page_channel.h) on WebView2. WebView2 has no isolated script world and
// no reply to a posted message, so the channel's relay runs in the page's own world, wraps each
// request in an envelope carrying the document's token and a reply number, and the program
// answers by posting the reply back to the top document, which matches it by token and number.
//
// Only the top frame's messages are admitted, and only while the sending document is on the
// origin of the page the view shows: a sub-frame's message, or a late one from a document that
// has since been replaced, is dropped. The caller's context is the page the view shows now, as
// on every engine.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "page/page_channel.h"
#include "platform/command_call.h"
#include "platform/command_router.h"

namespace tandemo_helper {

// The program's own origin: the embedded pages are served from memory under this host, which
// no network can answer for.
inline constexpr std::string_view kLocalPageOrigin = "https://tandemo-app.localhost";

// "https://tandemo-app.localhost/ask.html" for the request path "/ask.html".
std::string local_page_url(std::string_view request_path);
// Whether `url` lies on the program's own origin.
bool is_local_page_url(std::string_view url);
// The request path of a local page URL ("/index.html" for the origin itself), without query or
// fragment; nullopt for any other URL.
std::optional<std::string> local_page_path(std::string_view url);

// The relay for the top frame, after channel_invoke_script(): it carries the page's requests to
// chrome.webview and its replies back.
std::string webview2_relay_script();

// One message as WebView2 reports it, seen through what the channel needs of it.
class WebMessageSender {
 public:
  virtual ~WebMessageSender() = default;
  // Whether the view itself raised it (the top document) rather than one of its frames.
  virtual bool top_frame() const = 0;
  // The sending document's URL.
  virtual std::string source() const = 0;
  // The message, when the page posted a string.
  virtual std::optional<std::string> text() const = 0;
  // Posts `text` to the view's top document. Called on any thread; the sender marshals it.
  virtual void post_reply(std::string text) = 0;
};

// Whether a message may go on to the channel: raised by the top frame, a string, and sent from
// the origin of the page shown now (`shown_url`; nothing shown yet: no).
bool web_message_admitted(const WebMessageSender& sender,
                          const std::optional<std::string>& shown_url);

// Handles one message that reached the window whose calling view is `caller`: drops what
// web_message_admitted() refuses and unreadable envelopes, runs the request through the page
// channel, and posts the reply when the page waits for one.
void receive_web_message(CommandRouter* router, std::shared_ptr<WebMessageSender> sender,
                         const std::shared_ptr<CallingPage>& caller);

}  // namespace tandemo_helper
