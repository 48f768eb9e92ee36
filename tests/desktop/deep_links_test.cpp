/*
 * Exercises the two ways a link reaches the program: the command line of a second launch, and a
 * notification holding a JSON array of URLs. A second launch passes on the query of a lone sign-in
 * link and then shows the window, while a notification passes on queries and shows nothing. The
 * dispatcher reports through two callbacks, which Recorder stores so that both the calls and their
 * order can be compared. open_url_notification is also tested by itself, as the step that turns a
 * command line into such an array.
 */
#include "desktop/deep_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandemo_helper {
namespace {

constexpr std::string_view kSchemes[] = {"tandemo"};

// The callbacks capture this, so a Recorder must outlive the dispatcher it makes and must not be
// moved or copied in the meantime.
struct Recorder {
  std::vector<std::string> queries;
  int shown = 0;
  // Both callbacks write here, since the separate records of queries and shows cannot tell which
  // came first.
  std::vector<std::string> order;

  DeepLinkDispatcher dispatcher() {
    return DeepLinkDispatcher(
        {"tandemo"},
        [this](std::string_view query) {
          queries.emplace_back(query);
          order.push_back("sign-in");
        },
        [this](const Activation&) {
          ++shown;
          order.push_back("show");
        });
  }
};

TEST(OpenUrlNotification, OnlyALoneLinkOfARegisteredScheme) {
  const std::string program = "/usr/bin/tandemo-helper";
  // The first element is the program's own path, so a lone link means exactly two elements. The
  // scheme matches in any case and comes out in lower case, with the rest of the link unchanged:
  // "TaNdEmO:x" gives ["tandemo:x"]. A scheme that merely starts the same way, such as tandemox,
  // does not match.
  const std::pair<std::vector<std::string>, std::optional<std::string>> cases[] = {
      {{program}, std::nullopt},
      {{program, "tandemo://login?ticket=abc"}, R"(["tandemo://login?ticket=abc"])"},
      {{program, "TANDEMO://login?ticket=abc"}, R"(["tandemo://login?ticket=abc"])"},
      {{program, "TaNdEmO:x"}, R"(["tandemo:x"])"},
      {{program, "tandemo://login?ticket=abc", "--extra"}, std::nullopt},
      {{program, "--flag", "tandemo://login?ticket=abc"}, std::nullopt},
      {{program, "https://tandemo.app/chat"}, std::nullopt},
      {{program, "tandemo"}, std::nullopt},
      {{program, "login?ticket=abc"}, std::nullopt},
      {{program, ""}, std::nullopt},
      {{program, "tandemox://login"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [command_line, expected] : cases) {
    EXPECT_EQ(open_url_notification(command_line, kSchemes), expected)
        << (command_line.size() > 1 ? command_line[1] : "(no argument)");
  }
}

TEST(DeepLinkDispatcher, SecondLaunchHandsTheLinkOverThenShowsTheWindow) {
  const std::string program = "/opt/tandemo/tandemo-helper";
  struct Case {
    const char* what;
    std::vector<std::string> command_line;
    std::vector<std::string> queries;
  };
  std::vector<std::string> many(300, "tandemo://login?ticket=x");
  // With the program in front this makes 301 elements. Each of the 300 links would be accepted
  // alone, but together they are not a lone link, so no query is expected.
  many.insert(many.begin(), program);
  const Case cases[] = {
      {"no argument", {program}, {}},
      {"a sign-in link", {program, "tandemo://login?ticket=abc"}, {"ticket=abc"}},
      {"the scheme in capitals", {program, "TANDEMO://login?ticket=abc"}, {"ticket=abc"}},
      {"a link and a further argument", {program, "tandemo://login?ticket=abc", "x"}, {}},
      {"an ordinary web address", {program, "https://example.org/?ticket=abc"}, {}},
      {"hundreds of arguments", many, {}},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    DeepLinkDispatcher dispatcher = recorder.dispatcher();
    dispatcher.on_second_launch(c.command_line, {});
    EXPECT_EQ(recorder.queries, c.queries) << c.what;
    // The window is shown once whatever the arguments are, even when they hold no usable link.
    EXPECT_EQ(recorder.shown, 1) << c.what;
    // For a sign-in link the order is "sign-in", then "show"; with no link to hand over, "show" is
    // the sole entry.
    EXPECT_EQ(recorder.order.back(), "show") << c.what;
  }
}

TEST(DeepLinkDispatcher, OpenUrlHandlerPassesTheQueriesOfSignInLinks) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {R"(["tandemo://login?ticket=abc"])", {"ticket=abc"}},
      {R"(["tandemo://login/any/path?ticket=abc#frag"])", {"ticket=abc"}},
      {R"(["tandemo://login?ticket=a", "tandemo://login?ticket=b"])", {"ticket=a", "ticket=b"}},
      {R"(["tandemo://login?ticket=a", "https://login/?ticket=b"])", {"ticket=a"}},
      {R"(["tandemo://other?ticket=abc"])", {}},
      {R"(["tandemo://LOGIN?ticket=abc"])", {}},  // a non-special URL's host keeps its case
      {R"(["tandemo:login?ticket=abc"])", {}},
      {R"(["tandemo://login"])", {}},
      {R"(["tandemo://login?"])", {}},
      {R"(["tandemo://user@login:99?ticket=abc"])", {"ticket=abc"}},
      {R"(["https://tandemo.app/login?ticket=abc"])", {}},
      {R"([])", {}},
      // Not an array of absolute URLs: ignored whole, even the good link in it.
      {R"(["tandemo://login?ticket=abc", "not a url"])", {}},
      {R"(["tandemo://login?ticket=abc", 5])", {}},
      {R"({"url": "tandemo://login?ticket=abc"})", {}},
      {R"("tandemo://login?ticket=abc")", {}},
      {R"(tandemo://login?ticket=abc)", {}},
      {R"([null])", {}},
      {"", {}},
      {"[\"tandemo://login?ticket=\xff\"]", {}},
  };
  for (const auto& [notification, expected] : cases) {
    Recorder recorder;
    // The dispatcher is a temporary that is gone after this statement, so the queries must have
    // been delivered by the time the handler returns.
    recorder.dispatcher().open_url_handler(notification);
    EXPECT_EQ(recorder.queries, expected) << notification;
    EXPECT_EQ(recorder.shown, 0) << notification;
  }
}

TEST(DeepLinkDispatcher, HugeLinksAreHandledWithoutHarm) {
  // The query is 11 + 1,048,576 = 1,048,587 characters long and must arrive whole, with no limit
  // cutting it.
  const std::string query = "ticket=abc&" + std::string(1 << 20, 'q');
  Recorder recorder;
  DeepLinkDispatcher dispatcher = recorder.dispatcher();
  dispatcher.on_second_launch({"/bin/helper", "tandemo://login?" + query}, {});
  ASSERT_EQ(recorder.queries.size(), 1u);
  EXPECT_EQ(recorder.queries[0], query);
}

}  // namespace
}  // namespace tandemo_helper
