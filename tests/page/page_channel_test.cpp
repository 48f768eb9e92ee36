#include "page/page_channel.h"

#include "bridge/invoke_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tandemo_helper {
namespace {

using nlohmann::json;

// Admits what it is told to, records what reaches it, and knows the commands it is given.
class RecordingRouter final : public CommandRouter {
 public:
  Result<void> admit(std::string_view command, std::string_view window_label,
                     const CallingContext& context) const override {
    admitted_from.emplace_back(std::string(window_label));
    admitted_contexts.push_back(context);
    if (refuse_all)
      return make_error("Command " + std::string(command) + " not allowed");
    return {};
  }
  bool dispatch(CommandCall&& call) override {
    dispatched.push_back(call.name);
    arguments.push_back(call.args);
    if (call.name != "known")
      return false;
    call.reply(CommandReply::success(true));
    return true;
  }

  bool refuse_all = false;
  mutable std::vector<std::string> admitted_from;
  mutable std::vector<CallingContext> admitted_contexts;
  std::vector<std::string> dispatched;
  std::vector<json> arguments;
};

struct Outcome {
  std::vector<CommandReply> replies;
  int drags = 0;
};

// The main window's view on a remote chat page.
std::shared_ptr<CallingPage> chat_page(std::function<void()> begin_drag = {}) {
  auto page = std::make_shared<CallingPage>(
      "main", [](std::string_view) { return false; }, nullptr, std::move(begin_drag));
  page->page_shown("https://chat.example/chat");
  return page;
}

Outcome send(CommandRouter* router, std::string_view request) {
  Outcome outcome;
  const std::shared_ptr<CallingPage> caller = chat_page([&outcome] { ++outcome.drags; });
  handle_channel_request(router, request, caller,
                         [&outcome](CommandReply reply) { outcome.replies.push_back(reply); });
  return outcome;
}

struct RequestCase {
  const char* name;
  const char* request;
  bool refuse_all;
  bool ok;
  json value;
  std::vector<std::string> dispatched;
  int drags;
};

TEST(PageChannel, EachRequestGetsExactlyOneReply) {
  const std::vector<RequestCase> cases = {
      {"a known command runs",
       R"({"id":1,"command":"known","args":{"on":true}})",
       false,
       true,
       true,
       {"known"},
       0},
      {"an unknown command",
       R"({"id":2,"command":"nothing","args":null})",
       false,
       false,
       "Command nothing not found",
       {"nothing"},
       0},
      {"a refused command never runs",
       R"({"id":3,"command":"known"})",
       true,
       false,
       "Command known not allowed",
       {},
       0},
      {"the drag command is the shell's own",
       R"({"id":4,"command":"start_dragging"})",
       false,
       true,
       nullptr,
       {},
       1},
      {"a refused drag does not move the window",
       R"({"id":5,"command":"start_dragging"})",
       true,
       false,
       "Command start_dragging not allowed",
       {},
       0},
  };
  for (const RequestCase& c : cases) {
    RecordingRouter router;
    router.refuse_all = c.refuse_all;
    Outcome outcome = send(&router, c.request);
    ASSERT_EQ(outcome.replies.size(), 1u) << c.name;
    EXPECT_EQ(outcome.replies[0].ok, c.ok) << c.name;
    EXPECT_EQ(outcome.replies[0].value, c.value) << c.name;
    EXPECT_EQ(router.dispatched, c.dispatched) << c.name;
    EXPECT_EQ(outcome.drags, c.drags) << c.name;
  }
}

TEST(PageChannel, TheRouterGetsTheCallersWindowPageAndArguments) {
  RecordingRouter router;
  send(&router, R"({"id":1,"command":"known","args":{"on":true}})");
  ASSERT_EQ(router.admitted_from, std::vector<std::string>{"main"});
  EXPECT_EQ(router.admitted_contexts[0].kind, CallingContext::Kind::kRemote);
  EXPECT_EQ(router.admitted_contexts[0].url, "https://chat.example/chat");
  EXPECT_EQ(router.arguments, (std::vector<json>{json{{"on", true}}}));
}

TEST(PageChannel, MalformedRequestsAreRefusedWithTheParsersReason) {
  for (const char* request : {"", "not json", R"({"id":1})", R"([1,2])"}) {
    RecordingRouter router;
    Outcome outcome = send(&router, request);
    ASSERT_EQ(outcome.replies.size(), 1u) << request;
    EXPECT_FALSE(outcome.replies[0].ok) << request;
    EXPECT_EQ(outcome.replies[0].value.get<std::string>().rfind("invalid invoke payload", 0), 0u)
        << request << ": " << outcome.replies[0].value;
    EXPECT_TRUE(router.admitted_from.empty()) << request;
  }
}

TEST(PageChannel, RequestsOverTheLimitAreRefusedUnparsed) {
  // {"id":1,"command":"known","args":{"text":"aaa…"}} padded to an exact length.
  const auto request_of = [](std::size_t bytes) {
    const std::string head = R"({"id":1,"command":"known","args":{"text":")";
    const std::string tail = R"("}})";
    return head + std::string(bytes - head.size() - tail.size(), 'a') + tail;
  };
  struct Case {
    std::size_t bytes;
    bool runs;
  };
  for (const Case& c : {Case{kMaxInvokeRequestBytes, true}, Case{kMaxInvokeRequestBytes + 1, false},
                        Case{10 * 1024 * 1024, false}}) {
    RecordingRouter router;
    Outcome outcome = send(&router, request_of(c.bytes));
    ASSERT_EQ(outcome.replies.size(), 1u) << c.bytes;
    EXPECT_EQ(outcome.replies[0].ok, c.runs) << c.bytes;
    EXPECT_EQ(router.dispatched.size(), c.runs ? 1u : 0u) << c.bytes;
    if (!c.runs) {
      EXPECT_EQ(outcome.replies[0].value, "invalid invoke payload: request over " +
                                              std::to_string(kMaxInvokeRequestBytes) + " bytes");
      EXPECT_TRUE(router.admitted_from.empty()) << c.bytes;
    }
  }
  // A request that is not even JSON is refused for its length, before anything reads it.
  RecordingRouter router;
  Outcome outcome = send(&router, std::string(kMaxInvokeRequestBytes + 1, '{'));
  EXPECT_EQ(outcome.replies.at(0).value, oversized_request_message());
}

TEST(PageChannel, WithoutARouterEveryCommandIsUnknown) {
  Outcome outcome = send(nullptr, R"({"id":1,"command":"known"})");
  ASSERT_EQ(outcome.replies.size(), 1u);
  EXPECT_EQ(outcome.replies[0].value, "Command known not found");
}

struct ReplyCase {
  CommandReply reply;
  const char* text;
};

TEST(PageChannel, RepliesAreEncodedForThePage) {
  const std::vector<ReplyCase> cases = {
      {CommandReply::success(), R"({"ok":true,"value":null})"},
      {CommandReply::success(false), R"({"ok":true,"value":false})"},
      {CommandReply::failure("not allowed"), R"({"ok":false,"value":"not allowed"})"},
      {CommandReply::failure("bad \xff byte"),
       "{\"ok\":false,\"value\":\"bad \xEF\xBF\xBD byte\"}"},
  };
  for (const ReplyCase& c : cases)
    EXPECT_EQ(encode_channel_reply(c.reply), c.text);
}

TEST(PageChannel, TheScriptsTalkThroughTheSameEvents) {
  const std::string invoke(channel_invoke_script());
  const std::string relay = channel_relay_script("window.engine.handler");
  EXPECT_NE(invoke.find("window, \"__tandemoInvoke\""), std::string::npos);
  for (const char* event : {"__tandemo-channel-request", "__tandemo-channel-reply"}) {
    EXPECT_NE(invoke.find(event), std::string::npos) << event;
    EXPECT_NE(relay.find(event), std::string::npos) << event;
  }
  EXPECT_NE(relay.find("const handler = window.engine.handler;"), std::string::npos) << relay;
  // Without a reply-less handler the relay carries no sends; with one, both scripts agree.
  EXPECT_NE(relay.find("const sender = null;"), std::string::npos) << relay;
  const std::string sending = channel_relay_script("window.engine.handler", "window.engine.send");
  EXPECT_NE(invoke.find("window, \"__tandemoSend\""), std::string::npos);
  EXPECT_NE(invoke.find("__tandemo-channel-send"), std::string::npos);
  EXPECT_NE(sending.find("const sender = window.engine.send;"), std::string::npos) << sending;
  EXPECT_NE(sending.find("__tandemo-channel-send"), std::string::npos) << sending;
}

TEST(PageChannel, ASentCallPassesTheSameRulesAndIsNeverAnswered) {
  const std::shared_ptr<CallingPage> caller = chat_page();
  RecordingRouter router;
  handle_channel_send(&router, R"({"command":"known","args":{"a":1}})", caller);
  ASSERT_EQ(router.dispatched, std::vector<std::string>{"known"});
  EXPECT_EQ(router.arguments.at(0), (json{{"a", 1}}));
  EXPECT_EQ(router.admitted_from, std::vector<std::string>{"main"});

  RecordingRouter refusing;
  refusing.refuse_all = true;
  handle_channel_send(&refusing, R"({"command":"known","args":null})", caller);
  EXPECT_TRUE(refusing.dispatched.empty());
  // Malformed, unknown or routerless: dropped without a crash.
  handle_channel_send(&router, "not json", caller);
  handle_channel_send(&router, R"({"command":"unknown","args":null})", caller);
  handle_channel_send(nullptr, R"({"command":"known","args":null})", caller);
  EXPECT_EQ(router.dispatched, (std::vector<std::string>{"known", "unknown"}));
}

}  // namespace
}  // namespace tandemo_helper
