#include "bridge/command_handler.h"

#include "app/app_state.h"
#include "app/program_commands.h"
#include "bridge/trusted_page.h"
#include "input/input_message.h"
#include "platform/window_shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace tandemo_helper {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kService = "https://tandemo.app";

// The main window's view of a page at `url`, judged as the window judges it.
class CallingPage : public CallingWebView {
 public:
  explicit CallingPage(const std::string& url)
      : trusted_(is_trusted_page(url, *Url::parse(kService))) {}
  const std::string& window_label() const override { return label_; }
  bool trusted() const override { return trusted_; }

 private:
  std::string label_ = kMainWindowLabel;
  bool trusted_;
};

AccessRules program_rules() {
  return AccessRules(
      RemoteOrigins{kService, "https://staging.tandemo.app", "http://127.0.0.1:3031"},
      command_access_rules());
}

// Records every body call in order.
class RecordingBodies : public ConsentCommands,
                        public SessionCommands,
                        public SignInCommands,
                        public NotificationCommands,
                        public CloseToTrayCommands {
 public:
  bool ask_permission(const std::string& name) override {
    record("ask_permission " + name);
    return allow;
  }
  void answer_ask(bool a) override { record(std::string("answer_ask ") + (a ? "true" : "false")); }
  void session_started(const std::string& name) override { record("session_started " + name); }
  void session_ended() override { record("session_ended"); }
  void sharing_started(const std::string& name) override { record("sharing_started " + name); }
  void sharing_ended() override { record("sharing_ended"); }
  void stop_session() override { record("stop_session"); }
  Result<void> google_sign_in() override {
    record("google_sign_in");
    if (sign_in_error)
      return make_error(*sign_in_error);
    return {};
  }
  Result<void> show_notification(const std::string& title, const std::string& body) override {
    record("show_notification " + title + "|" + body);
    return {};
  }
  bool get_close_to_tray() override { return close_to_tray; }
  void set_close_to_tray(bool on) override {
    close_to_tray = on;
    record(std::string("set_close_to_tray ") + (on ? "true" : "false"));
  }

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  bool allow = true;
  bool close_to_tray = false;
  std::optional<std::string> sign_in_error;

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class CommandHandlerTest : public ::testing::Test {
 protected:
  CommandHandlerTest()
      : channel_(std::make_shared<InputChannel>()),
        state_(InputSender(channel_), *Url::parse(kService)),
        rules_(program_rules()),
        handler_(
            rules_,
            program_commands(state_, CommandBodies{bodies_, bodies_, bodies_, bodies_, bodies_}),
            runtime_) {}

  // Dispatches and waits for the reply; nullopt when the name was not recognised.
  std::optional<CommandReply> call(const std::string& name, json args = nullptr,
                                   const std::string& page = "https://tandemo.app/chat") {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    bool known = handler_.dispatch(
        CommandCall{name, std::move(args), std::make_shared<CallingPage>(page),
                    [promise](CommandReply reply) { promise->set_value(std::move(reply)); }});
    if (!known)
      return std::nullopt;
    EXPECT_EQ(future.wait_for(5s), std::future_status::ready) << name;
    return future.get();
  }

  std::vector<InputItem> drain_input() {
    std::vector<QueuedInput> queued;
    channel_->receive_batch(0ms, queued);
    std::vector<InputItem> items;
    for (QueuedInput& q : queued)
      items.push_back(std::move(q.item));
    return items;
  }

  void activate_control() {
    state_.session.lock([](SessionState& s) {
      s.control_active = true;
      s.controller_name = "Ada";
    });
  }

  TaskRuntime runtime_;
  RecordingBodies bodies_;
  std::shared_ptr<InputChannel> channel_;
  AppState state_;
  AccessRules rules_;
  CommandHandler handler_;
};

TEST_F(CommandHandlerTest, UnknownNamesAreNotRecognised) {
  for (const char* name : {"SEND_INPUT", "send_input ", "", "sendInput", "start_dragging",
                           "plugin:notification|notify"}) {
    EXPECT_FALSE(call(name).has_value()) << name;
  }
  EXPECT_TRUE(bodies_.calls().empty());
}

TEST_F(CommandHandlerTest, TrustedPageReachesEveryBody) {
  EXPECT_EQ(call("ask_permission", {{"name", "Ada"}})->value, json(true));
  EXPECT_EQ(call("session_started", {{"name", "Ada"}})->value, json(nullptr));
  EXPECT_EQ(call("session_ended")->value, json(nullptr));
  EXPECT_EQ(call("sharing_started", {{"name", "Bob"}})->value, json(nullptr));
  EXPECT_EQ(call("sharing_ended")->value, json(nullptr));
  EXPECT_EQ(call("stop_session")->value, json(nullptr));
  EXPECT_EQ(call("answer_ask", {{"allow", false}})->value, json(nullptr));
  EXPECT_EQ(call("google_sign_in")->value, json(nullptr));
  EXPECT_EQ(call("show_notification", {{"title", "T"}, {"body", "B"}})->value, json(nullptr));
  EXPECT_EQ(call("set_close_to_tray", {{"on", true}})->value, json(nullptr));
  EXPECT_EQ(call("get_close_to_tray")->value, json(true));
  EXPECT_EQ(bodies_.calls(),
            (std::vector<std::string>{"ask_permission Ada", "session_started Ada", "session_ended",
                                      "sharing_started Bob", "sharing_ended", "stop_session",
                                      "answer_ask false", "google_sign_in", "show_notification T|B",
                                      "set_close_to_tray true"}));
}

TEST_F(CommandHandlerTest, UntrustedPagesAreRefusedWithoutBeingTold) {
  const std::string page = "https://accounts.google.com/signin";
  struct Case {
    std::string name;
    json args;
    CommandReply expected;
  };
  const std::vector<Case> cases = {
      {"ask_permission", {{"name", "Ada"}}, CommandReply::success(false)},
      {"session_started", {{"name", "Ada"}}, CommandReply::success()},
      {"session_ended", nullptr, CommandReply::success()},
      {"sharing_started", {{"name", "Ada"}}, CommandReply::success()},
      {"sharing_ended", nullptr, CommandReply::success()},
      {"send_input", {{"message", "{}"}}, CommandReply::success()},
      {"google_sign_in", nullptr, CommandReply::failure("not allowed")},
      {"show_notification", {{"title", "T"}, {"body", "B"}}, CommandReply::failure("not allowed")},
      {"set_close_to_tray", {{"on", true}}, CommandReply::failure("not allowed")},
  };
  activate_control();
  for (const auto& c : cases) {
    auto reply = call(c.name, c.args, page);
    ASSERT_TRUE(reply.has_value()) << c.name;
    EXPECT_EQ(reply->ok, c.expected.ok) << c.name;
    EXPECT_EQ(reply->value, c.expected.value) << c.name;
  }
  EXPECT_TRUE(bodies_.calls().empty());
  EXPECT_TRUE(drain_input().empty());
  // get_close_to_tray has no origin check.
  EXPECT_EQ(call("get_close_to_tray", nullptr, page)->value, json(false));
}

TEST_F(CommandHandlerTest, ArgumentErrorsStopTheBody) {
  struct Case {
    std::string name;
    json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"ask_permission",
       {{"name", 5}},
       "invalid args `name` for command `ask_permission`: invalid type: integer `5`, expected a "
       "string"},
      {"ask_permission", nullptr,
       "invalid args `name` for command `ask_permission`: missing field `name`"},
      {"session_started", json::object(),
       "invalid args `name` for command `session_started`: missing field `name`"},
      {"set_close_to_tray",
       {{"on", "true"}},
       "invalid args `on` for command `set_close_to_tray`: invalid type: string \"true\", expected "
       "a boolean"},
      {"answer_ask",
       {{"allow", 1}},
       "invalid args `allow` for command `answer_ask`: invalid type: integer `1`, expected a "
       "boolean"},
      {"send_input",
       {{"message", nullptr}},
       "invalid args `message` for command `send_input`: invalid type: null, expected a string"},
      {"show_notification",
       {{"title", "T"}},
       "invalid args `body` for command `show_notification`: missing field `body`"},
      {"show_notification",
       {{"body", "B"}, {"title", json::array()}},
       "invalid args `title` for command `show_notification`: invalid type: sequence, expected a "
       "string"},
      {"sharing_started", json::array({"Ada"}),
       "invalid args `name` for command `sharing_started`: invalid type: sequence, expected a map"},
  };
  activate_control();
  for (const auto& c : cases) {
    auto reply = call(c.name, c.args);
    ASSERT_TRUE(reply.has_value()) << c.name;
    EXPECT_FALSE(reply->ok) << c.name;
    EXPECT_EQ(reply->value, json(c.error));
  }
  EXPECT_TRUE(bodies_.calls().empty());
  EXPECT_TRUE(drain_input().empty());
}

TEST_F(CommandHandlerTest, SendInputForwardsOnlyWhileControlIsActive) {
  EXPECT_EQ(call("send_input", {{"message", "{\"t\":\"release\"}"}})->value, json(nullptr));
  EXPECT_TRUE(drain_input().empty());

  activate_control();
  EXPECT_EQ(call("send_input", {{"message", "first"}})->value, json(nullptr));
  EXPECT_EQ(call("send_input", {{"message", "[object Object]"}})->value, json(nullptr));
  EXPECT_EQ(drain_input(), (std::vector<InputItem>{"first", "[object Object]"}));
}

TEST_F(CommandHandlerTest, SendInputRefusesMessagesTooLongToParseBeforeQueueingThem) {
  activate_control();
  const std::string padded = R"({"t":"release"})";
  const std::string at_limit = padded + std::string(kMaxInputMessageBytes - padded.size(), ' ');
  // Thirty of ten megabytes each: none of them may wait in the channel.
  const std::string huge(10 * 1024 * 1024, 'a');
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(call("send_input", {{"message", huge}})->value, json(nullptr));
  EXPECT_EQ(call("send_input", {{"message", at_limit + " "}})->value, json(nullptr));
  EXPECT_EQ(call("send_input", {{"message", at_limit}})->value, json(nullptr));
  EXPECT_EQ(drain_input(), (std::vector<InputItem>{at_limit}));
}

TEST_F(CommandHandlerTest, SendInputAfterControlEndedIsNotQueuedBehindTheEnd) {
  activate_control();
  EXPECT_EQ(call("send_input", {{"message", "before"}})->value, json(nullptr));
  // Control ends: the waiting message goes, the release takes its place; later input is refused.
  state_.session.lock([](SessionState& s) { s.control_active = false; });
  EXPECT_TRUE(state_.input_sender.end_control());
  EXPECT_EQ(call("send_input", {{"message", "after"}})->value, json(nullptr));
  EXPECT_EQ(drain_input(), (std::vector<InputItem>{std::nullopt}));
}

TEST_F(CommandHandlerTest, BodyFailuresReachThePage) {
  bodies_.sign_in_error = "no default browser";
  auto reply = call("google_sign_in");
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->value, json("no default browser"));
}

TEST_F(CommandHandlerTest, AskPermissionsRunConcurrently) {
  // Two prompts pending at once must not keep short commands waiting.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  class WaitingConsent : public ConsentCommands {
   public:
    explicit WaitingConsent(std::shared_future<void> r) : released_(std::move(r)) {}
    bool ask_permission(const std::string&) override {
      released_.wait();
      return false;
    }
    void answer_ask(bool) override {}

   private:
    std::shared_future<void> released_;
  } consent(released);
  CommandHandler handler(
      rules_, program_commands(state_, CommandBodies{consent, bodies_, bodies_, bodies_, bodies_}),
      runtime_);
  std::vector<std::future<CommandReply>> asks;
  for (int i = 0; i < 3; ++i) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    asks.push_back(promise->get_future());
    handler.dispatch({"ask_permission",
                      {{"name", "Ada"}},
                      std::make_shared<CallingPage>("https://tandemo.app/chat"),
                      [promise](CommandReply r) { promise->set_value(std::move(r)); }});
  }
  auto done = std::make_shared<std::promise<CommandReply>>();
  auto ended = done->get_future();
  handler.dispatch({"session_ended", nullptr,
                    std::make_shared<CallingPage>("https://tandemo.app/chat"),
                    [done](CommandReply r) { done->set_value(std::move(r)); }});
  EXPECT_EQ(ended.wait_for(5s), std::future_status::ready);
  release.set_value();
  for (auto& ask : asks)
    EXPECT_EQ(ask.get().value, json(false));
}

TEST_F(CommandHandlerTest, EveryDescribedCommandIsBoundToItsBody) {
  // The access rules read the descriptions, the handler the bound rows: the two must be the same
  // commands, in the same order, with the same access, lane and guard.
  const std::vector<CommandDescription> described = program_command_descriptions();
  const std::vector<CommandRow> bound =
      program_commands(state_, CommandBodies{bodies_, bodies_, bodies_, bodies_, bodies_});
  ASSERT_EQ(bound.size(), described.size());
  ASSERT_EQ(described.size(), 12u);
  for (std::size_t i = 0; i < described.size(); ++i) {
    const CommandDescription& row = bound[i].description;
    EXPECT_EQ(row.name, described[i].name);
    EXPECT_EQ(row.lane, described[i].lane) << row.name;
    EXPECT_EQ(row.untrusted, described[i].untrusted) << row.name;
    ASSERT_EQ(row.access.size(), described[i].access.size()) << row.name;
    for (std::size_t a = 0; a < row.access.size(); ++a) {
      EXPECT_EQ(row.access[a].window, described[i].access[a].window) << row.name;
      EXPECT_EQ(row.access[a].contexts, described[i].access[a].contexts) << row.name;
    }
  }
  // Every described name reaches the handler and is answered (argument errors included).
  for (const CommandDescription& command : described)
    EXPECT_TRUE(call(std::string(command.name)).has_value()) << command.name;
}

}  // namespace
}  // namespace tandemo_helper
