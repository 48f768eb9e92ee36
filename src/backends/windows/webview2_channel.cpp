#include "backends/windows/webview2_channel.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>

#include "url/url.h"

namespace tandemo_helper {
namespace {

// chrome.webview carries strings both ways. A request goes out as {"token", "reply", "request"}
// ("reply" absent for a call nobody answers); a reply comes back as {"token", "reply", "text"}.
// The token is drawn per document, so that a reply meant for a page that has gone never settles
// a call of the page that replaced it.
constexpr std::string_view kRelayScript = R"JS(
(() => {
  const view = window.chrome && window.chrome.webview;
  if (!view || typeof view.postMessage !== "function") return;
  const bytes = new Uint32Array(4);
  window.crypto.getRandomValues(bytes);
  const token = Array.from(bytes, (n) => n.toString(16)).join("-");
  const waiting = new Map();
  let nextReply = 1;
  view.addEventListener("message", (event) => {
    let reply;
    try {
      reply = JSON.parse(event.data);
    } catch (_) {
      return;
    }
    if (!reply || reply.token !== token) return;
    const settle = waiting.get(reply.reply);
    if (!settle) return;
    waiting.delete(reply.reply);
    settle(reply.text);
  });
  const nativeHandler = {
    postMessage: (request) =>
      new Promise((resolve) => {
        const reply = nextReply++;
        waiting.set(reply, resolve);
        view.postMessage(JSON.stringify({ token, reply, request }));
      }),
  };
  const nativeSender = {
    postMessage: (request) => view.postMessage(JSON.stringify({ token, request })),
  };
)JS";

constexpr std::string_view kRelayTail = R"JS(
})();
)JS";

struct Envelope {
  std::string token;
  std::optional<std::uint64_t> reply;
  std::string request;
};

std::optional<Envelope> parse_envelope(std::string_view text) {
  // The envelope is one flat object: anything nested is dropped before it is built, so a page
  // cannot make the program recurse through a deep tree.
  auto flat = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                       event == nlohmann::json::parse_event_t::array_start;
    return !opens || depth == 0;
  };
  nlohmann::json parsed = nlohmann::json::parse(text, flat, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object())
    return std::nullopt;
  auto token = parsed.find("token");
  auto request = parsed.find("request");
  if (token == parsed.end() || !token->is_string() || request == parsed.end() ||
      !request->is_string()) {
    return std::nullopt;
  }
  Envelope envelope{token->get<std::string>(), std::nullopt, request->get<std::string>()};
  if (auto reply = parsed.find("reply"); reply != parsed.end()) {
    if (!reply->is_number_unsigned())
      return std::nullopt;
    envelope.reply = reply->get<std::uint64_t>();
  }
  return envelope;
}

}  // namespace

std::string local_page_url(std::string_view request_path) {
  std::string url(kLocalPageOrigin);
  if (request_path.empty() || request_path.front() != '/')
    url += '/';
  url += request_path;
  return url;
}

bool is_local_page_url(std::string_view url) {
  return local_page_path(url).has_value();
}

std::optional<std::string> local_page_path(std::string_view url) {
  Result<Url> parsed = Url::parse(url);
  if (!parsed)
    return std::nullopt;
  Result<Url> origin = Url::parse(kLocalPageOrigin);
  if (!origin || !parsed->same_origin(*origin))
    return std::nullopt;
  std::string path = parsed->pathname();
  if (path.empty() || path == "/")
    path = "/index.html";
  return path;
}

std::string webview2_relay_script() {
  std::string script(kRelayScript);
  script += channel_relay_script("nativeHandler", "nativeSender");
  script += kRelayTail;
  return script;
}

bool web_message_admitted(const WebMessageSender& sender,
                          const std::optional<std::string>& shown_url) {
  if (!sender.top_frame() || !shown_url)
    return false;
  Result<Url> shown = Url::parse(*shown_url);
  Result<Url> source = Url::parse(sender.source());
  if (!shown || !source || !shown->same_origin(*source))
    return false;
  return sender.text().has_value();
}

void receive_web_message(CommandRouter* router, std::shared_ptr<WebMessageSender> sender,
                         const std::shared_ptr<CallingPage>& caller) {
  if (!web_message_admitted(*sender, caller->shown_url()))
    return;
  std::optional<Envelope> envelope = parse_envelope(*sender->text());
  if (!envelope)
    return;  // not the relay's: nobody waits for an answer
  if (!envelope->reply)
    return handle_channel_send(router, envelope->request, caller);
  handle_channel_request(
      router, envelope->request, caller,
      [sender = std::move(sender), token = envelope->token,
       number = *envelope->reply](CommandReply reply) {
        sender->post_reply(nlohmann::json{
            {"token", token}, {"reply", number}, {"text", encode_channel_reply(reply)}}
                               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      });
}

}  // namespace tandemo_helper
