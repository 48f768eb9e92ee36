/*
 * Feeds hand-made page messages to receive_web_message through a fake sender and a recording
 * router, then compares what reached the router with what was posted back. One table varies the
 * sending frame and its URL against the page shown; a second keeps the sender fixed and varies the
 * message text. The remaining tests cover window dragging, the mapping between local page URLs and
 * paths, and the text of the relay script. Each table row that sends a message gets a new router,
 * sender and page, so records never carry over between rows.
 */
#include "backends/windows/webview2_channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tandemo_helper {
namespace {

// The calling view of window `label` while it shows `url`, as the window's page policy keeps it.
std::shared_ptr<CallingPage> window_page(const char* label, std::optional<std::string> url,
                                         std::function<void()> begin_drag = {}) {
  auto page =
      std::make_shared<CallingPage>(label, is_local_page_url, nullptr, std::move(begin_drag));
  // Called for nullopt too, which is how a case sets up a window that has not shown a page yet.
  page->page_shown(url);
  return page;
}

using nlohmann::json;

// A message as WebView2 would report it, recording what is posted back to the page.
class FakeSender final : public WebMessageSender {
 public:
  FakeSender(bool top_frame, std::string source, std::optional<std::string> text)
      : top_frame_(top_frame), source_(std::move(source)), text_(std::move(text)) {}

  bool top_frame() const override { return top_frame_; }
  std::string source() const override { return source_; }
  // nullopt stands for a message whose payload is not a string.
  std::optional<std::string> text() const override { return text_; }
  // Parsing here undoes the outer JSON layer, and text that is not valid JSON throws instead of
  // being recorded.
  void post_reply(std::string text) override { replies.push_back(json::parse(text)); }

  std::vector<json> replies;

 private:
  bool top_frame_;
  std::string source_;
  std::optional<std::string> text_;
};

// Admits every call (or none), records who asked, and knows one command.
class RecordingRouter final : public CommandRouter {
 public:
  // The caller is recorded before the refusal check, so a refused call still appears in windows
  // and contexts but should never reach dispatched. The error text matters: the refused-call case
  // expects it word for word in the reply.
  Result<void> admit(std::string_view command, std::string_view window_label,
                     const CallingContext& context) const override {
    windows.emplace_back(window_label);
    contexts.push_back(context);
    if (refuse)
      return make_error("Command " + std::string(command) + " not allowed by ACL");
    return {};
  }
  // The name is recorded even when the command is unknown. Returning false without replying leaves
  // the "not found" answer to the code under test. A known command echoes its arguments, so the
  // reply shows that they survived the trip in and out.
  bool dispatch(CommandCall&& call) override {
    dispatched.push_back(call.name);
    if (call.name != "known")
      return false;
    call.reply(CommandReply::success(call.args));
    return true;
  }

  bool refuse = false;
  // Mutable because admit is const and still has to record its caller.
  mutable std::vector<std::string> windows;
  mutable std::vector<CallingContext> contexts;
  std::vector<std::string> dispatched;
};

// The request travels as a string inside the envelope, so its own JSON is escaped by dump. Without
// a number the "reply" key is left out altogether, which marks a sent call that expects no answer.
std::string envelope(std::optional<int> reply, const std::string& request) {
  json message{{"token", "page-token"}, {"request", request}};
  if (reply)
    message["reply"] = *reply;
  return message.dump();
}

// The envelope number 7 differs from the request id 1 on purpose of the checks: a reply carrying 1
// would show that the wrong number had been used.
const std::string kCall = envelope(7, R"({"id":1,"command":"known","args":{"on":true}})");
constexpr const char* kChat = "https://chat.example/chat";
const std::string kAsk = local_page_url("/ask.html");

struct SenderCase {
  const char* name;
  std::optional<std::string> shown_url;
  bool top_frame;
  std::string source;
  std::optional<std::string> text;
  // When false, the loop skips kind and context_url, so those rows leave them as {}.
  bool reaches_router;
  CallingContext::Kind kind;
  std::string context_url;
};

TEST(WebView2Channel, OnlyTheTopFrameOfThePageShownNowReachesTheRouter) {
  // The sender has to match the shown page in scheme, host and port, while the path may differ.
  // For example, /other?x=1 on the chat host passes and the context still names /chat, but port
  // 3032 against a shown 3031 is dropped. Sub-frames are dropped even when their origin matches.
  const std::vector<SenderCase> cases = {
      {"the service page's top frame", kChat, true, kChat, kCall, true,
       CallingContext::Kind::kRemote, kChat},
      {"the same document after pushState: the shown page is the context", kChat, true,
       "https://chat.example/other?x=1", kCall, true, CallingContext::Kind::kRemote, kChat},
      {"a sub-frame on the service's origin",
       kChat,
       false,
       "https://chat.example/frame",
       kCall,
       false,
       {},
       {}},
      {"a sub-frame on another origin",
       kChat,
       false,
       "https://ads.example/frame",
       kCall,
       false,
       {},
       {}},
      {"a late message from a page on another origin",
       kChat,
       true,
       "https://evil.example/",
       kCall,
       false,
       {},
       {}},
      {"another port",
       "http://127.0.0.1:3031/chat",
       true,
       "http://127.0.0.1:3032/chat",
       kCall,
       false,
       {},
       {}},
      {"another scheme", kChat, true, "http://chat.example/chat", kCall, false, {}, {}},
      {"the program's own page", kAsk, true, kAsk, kCall, true, CallingContext::Kind::kLocal, ""},
      {"a local sender while a remote page is shown", kChat, true, kAsk, kCall, false, {}, {}},
      {"a remote sender while a local page is shown", kAsk, true, kChat, kCall, false, {}, {}},
      {"a sub-frame of the program's own page", kAsk, false, kAsk, kCall, false, {}, {}},
      {"nothing shown yet", std::nullopt, true, kChat, kCall, false, {}, {}},
      {"a source that is no URL", kChat, true, "not a url", kCall, false, {}, {}},
      {"a message that is no string", kChat, true, kChat, std::nullopt, false, {}, {}},
  };
  for (const SenderCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingRouter router;
    auto sender = std::make_shared<FakeSender>(c.top_frame, c.source, c.text);
    receive_web_message(&router, sender, window_page("main", c.shown_url));
    if (!c.reaches_router) {
      // contexts is filled in admit, so an empty list means the message was dropped before
      // permission was even asked. The page gets no error reply either.
      EXPECT_TRUE(router.contexts.empty());
      EXPECT_TRUE(sender->replies.empty());
      continue;
    }
    // ASSERT stops the test here, which keeps the [0] lookups below from reading an empty vector.
    ASSERT_EQ(router.contexts.size(), 1u);
    EXPECT_EQ(router.windows[0], "main");
    EXPECT_EQ(router.contexts[0].kind, c.kind);
    EXPECT_EQ(router.contexts[0].url, c.context_url);
    ASSERT_EQ(sender->replies.size(), 1u);
  }
}

struct EnvelopeCase {
  const char* name;
  std::string text;
  bool refuse;
  std::vector<std::string> dispatched;
  // nullopt means that nothing may be posted.
  std::optional<json> reply;  // the decoded reply text, when one is posted
};

TEST(WebView2Channel, RepliesGoBackWithTheDocumentsTokenAndNumber) {
  // An answer needs a readable envelope with a numeric reply. "not json" inside a good envelope is
  // therefore answered under number 7, while a reply of "7" as a string gets silence. The last row
  // is 100000 opening brackets and as many closing ones, and must end with no dispatch and no
  // reply.
  const std::vector<EnvelopeCase> cases = {
      {"an answered call", kCall, false, {"known"}, json{{"ok", true}, {"value", {{"on", true}}}}},
      {"a refused call is answered with the reason",
       kCall,
       true,
       {},
       json{{"ok", false}, {"value", "Command known not allowed by ACL"}}},
      {"an unknown command",
       envelope(7, R"({"id":1,"command":"nothing"})"),
       false,
       {"nothing"},
       json{{"ok", false}, {"value", "Command nothing not found"}}},
      {"a sent call is never answered",
       envelope(std::nullopt, R"({"command":"known"})"),
       false,
       {"known"},
       std::nullopt},
      {"a malformed request is answered with the parser's reason",
       envelope(7, "not json"),
       false,
       {},
       json{{"ok", false}, {"value", "invalid invoke payload: expected a JSON object"}}},
      {"not an envelope", R"({"command":"known"})", false, {}, std::nullopt},
      {"a reply number that is no number",
       R"({"token":"t","reply":"7","request":"{}"})",
       false,
       {},
       std::nullopt},
      {"no JSON at all", "known", false, {}, std::nullopt},
      {"an envelope nested deeper than any request",
       std::string(100000, '[') + std::string(100000, ']'),
       false,
       {},
       std::nullopt},
  };
  for (const EnvelopeCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingRouter router;
    router.refuse = c.refuse;
    auto sender = std::make_shared<FakeSender>(true, kChat, c.text);
    // The sender matches the shown page in every row, so only the text and the refuse flag decide
    // the outcome.
    receive_web_message(&router, sender, window_page("main", kChat));
    EXPECT_EQ(router.dispatched, c.dispatched);
    if (!c.reply) {
      EXPECT_TRUE(sender->replies.empty());
      continue;
    }
    ASSERT_EQ(sender->replies.size(), 1u);
    EXPECT_EQ(sender->replies[0]["token"], "page-token");
    EXPECT_EQ(sender->replies[0]["reply"], 7);
    // The reply's text field is itself a JSON string, hence this second parse. Comparing parsed
    // values keeps key order and spacing out of the test.
    EXPECT_EQ(json::parse(sender->replies[0]["text"].get<std::string>()), *c.reply);
  }
}

// RecordingRouter does not know start_dragging, so the count can rise only through the callback
// handed to the page. The recorded label shows that the command still went through admit.
TEST(WebView2Channel, TheDragCommandMovesTheCallingWindow) {
  RecordingRouter router;
  int drags = 0;
  auto sender = std::make_shared<FakeSender>(true, kAsk,
                                             envelope(1, R"({"id":1,"command":"start_dragging"})"));
  receive_web_message(&router, sender, window_page("ask", kAsk, [&drags] { ++drags; }));
  EXPECT_EQ(drags, 1);
  ASSERT_EQ(sender->replies.size(), 1u);
  EXPECT_EQ(router.windows, std::vector<std::string>{"ask"});
}

struct LocalUrlCase {
  std::string url;
  // nullopt marks a URL that does not belong to the program's own pages.
  std::optional<std::string> path;
};

TEST(WebView2Channel, LocalPagesLiveOnTheProgramsOwnOriginOnly) {
  EXPECT_EQ(local_page_url("/ask.html"), "https://tandemo-app.localhost/ask.html");
  EXPECT_EQ(local_page_url("banner.html"), "https://tandemo-app.localhost/banner.html");
  // The host is compared without regard to case and as a whole, so a longer host that merely
  // begins with it fails, as does the name appearing in a path. Query and fragment are dropped,
  // and a bare origin maps to /index.html.
  const std::vector<LocalUrlCase> cases = {
      {"https://tandemo-app.localhost/ask.html", "/ask.html"},
      {"https://TANDEMO-APP.localhost/ask.html?x#y", "/ask.html"},
      {"https://tandemo-app.localhost/", "/index.html"},
      {"https://tandemo-app.localhost", "/index.html"},
      {"http://tandemo-app.localhost/ask.html", std::nullopt},
      {"https://tandemo-app.localhost:8443/ask.html", std::nullopt},
      {"https://tandemo-app.localhost.evil.example/ask.html", std::nullopt},
      {"https://evil.example/tandemo-app.localhost/ask.html", std::nullopt},
      {"about:blank", std::nullopt},
  };
  for (const LocalUrlCase& c : cases) {
    EXPECT_EQ(local_page_path(c.url), c.path) << c.url;
    // Both functions must agree on every URL: one is local exactly when it has a path.
    EXPECT_EQ(is_local_page_url(c.url), c.path.has_value()) << c.url;
  }
}

// The script is only searched as text, never run, so renaming one of these variables or events
// fails the test even if the relay behaves the same.
TEST(WebView2Channel, TheRelayHandsThePageChannelToChromeWebview) {
  const std::string relay = webview2_relay_script();
  EXPECT_NE(relay.find("const handler = nativeHandler;"), std::string::npos) << relay;
  EXPECT_NE(relay.find("const sender = nativeSender;"), std::string::npos) << relay;
  for (const char* event :
       {"__tandemo-channel-request", "__tandemo-channel-reply", "__tandemo-channel-send"}) {
    EXPECT_NE(relay.find(event), std::string::npos) << event;
  }
  // The envelope's fields are the ones the program reads and writes.
  for (const char* field : {"token", "reply", "request", "reply.text"})
    EXPECT_NE(relay.find(field), std::string::npos) << field;
}

}  // namespace
}  // namespace tandemo_helper
