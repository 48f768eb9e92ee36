#include "page/page_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tandemo_helper {
namespace {

constexpr const char* kService = "https://chat.example";
constexpr const char* kFirstPage = "https://chat.example/chat";

bool starts_with(std::string_view url, std::string_view prefix) {
  return url.substr(0, prefix.size()) == prefix;
}

// The main window's rules in small: the service and one sign-in host may be shown; only the
// service is the service.
PageRules main_window_rules(int* new_pages = nullptr) {
  PageRules rules;
  rules.navigation_filter = [](std::string_view url) {
    return starts_with(url, "https://chat.example/") ||
           starts_with(url, "https://accounts.example/");
  };
  rules.is_service_url = [](std::string_view url) {
    return starts_with(url, "https://chat.example/");
  };
  if (new_pages != nullptr)
    rules.on_new_page = [new_pages] { ++*new_pages; };
  return rules;
}

struct SchemeCase {
  const char* url;
  bool web;
  bool frame_document;
};

TEST(PageSchemes, WebAndFrameDocumentSchemesInAnyCase) {
  const std::vector<SchemeCase> cases = {
      {"http://a.example/", true, false},    {"HTTPS://a.example/", true, false},
      {"about:blank", false, true},          {"about:srcdoc", false, true},
      {"Data:text/html,x", false, true},     {"blob:https://a.example/1", false, true},
      {"file:///etc/passwd", false, false},  {"tandemo-app://localhost/ask.html", false, false},
      {"mailto:a@example", false, false},    {"https", false, false},
      {"javascript:alert(1)", false, false}, {"", false, false},
      {"httpx://a.example/", false, false},
  };
  for (const SchemeCase& c : cases) {
    EXPECT_EQ(is_web_url(c.url), c.web) << c.url;
    EXPECT_EQ(is_frame_document_url(c.url), c.frame_document) << c.url;
  }
}

struct NavigationCase {
  std::optional<std::string> url;
  bool redirect;
  NavigationAnswer answer;
};

TEST(PagePolicy, FrameNavigations) {
  using enum NavigationAnswer;
  const std::vector<NavigationCase> cases = {
      {"https://chat.example/chat", false, kAllow},
      {"https://accounts.example/sign-in", true, kAllow},
      // Possibly a sub-frame's: the response check, which knows the frame, decides.
      {"https://elsewhere.example/", false, kAllow},
      {"http://elsewhere.example/", true, kAllow},
      {"about:blank", false, kAllow},
      {"about:srcdoc", false, kAllow},
      {"data:text/html,hello", false, kAllow},
      {"blob:https://chat.example/0f", false, kAllow},
      // A server's redirect never turns into a frame's own document.
      {"about:blank", true, kRefuse},
      {"data:text/html,hello", true, kRefuse},
      {"blob:https://chat.example/0f", true, kRefuse},
      {"file:///etc/passwd", false, kRefuse},
      {"tandemo-app://localhost/ask.html", false, kRefuse},
      {"mailto:someone@example", false, kRefuse},
      {std::nullopt, false, kRefuse},
  };
  for (const NavigationCase& c : cases) {
    PagePolicy policy(main_window_rules(), kFirstPage);
    EXPECT_EQ(policy.navigation(c.url, false, c.redirect), c.answer)
        << c.url.value_or("(none)") << (c.redirect ? " as a redirect" : "");
  }
}

TEST(PagePolicy, WithoutAFilterTheEngineDecides) {
  PagePolicy policy(PageRules{}, "tandemo-app://localhost/ask.html");
  EXPECT_EQ(policy.navigation("file:///etc/passwd", false, false),
            NavigationAnswer::kEngineDefault);
  EXPECT_EQ(policy.response("file:///etc/passwd", true, false), ResponseAnswer::kEngineDefault);
  EXPECT_FALSE(policy.stop_main_load("file:///etc/passwd"));
  EXPECT_EQ(policy.load_committed("about:blank"), std::nullopt);
}

struct ResponseCase {
  const char* name;
  const char* url;
  bool main_frame;
  bool download;
  // The navigation that led to the response: whether a user's gesture started it.
  std::optional<bool> gesture;
  ResponseAnswer answer;
};

TEST(PagePolicy, Responses) {
  using enum ResponseAnswer;
  const std::vector<ResponseCase> cases = {
      {"a sub-frame shows what it likes", "https://elsewhere.example/", false, false, false,
       kEngineDefault},
      {"a sub-frame never saves files", "https://chat.example/file.zip", false, true, true,
       kRefuse},
      {"a refused main-frame page is dropped", "https://elsewhere.example/", true, false, false,
       kRefuse},
      {"a refused main-frame download is dropped", "https://elsewhere.example/a.zip", true, true,
       true, kRefuse},
      {"an allowed page is shown", "https://accounts.example/sign-in", true, false, false,
       kEngineDefault},
      {"the service's download after a click is saved", "https://chat.example/a.zip", true, true,
       true, kDownload},
      {"the service's download without a click is refused", "https://chat.example/a.zip", true,
       true, false, kRefuse},
      {"a download nobody navigated to is refused", "https://chat.example/a.zip", true, true,
       std::nullopt, kRefuse},
      {"another allowed host's download is refused", "https://accounts.example/a.zip", true, true,
       true, kRefuse},
  };
  for (const ResponseCase& c : cases) {
    PagePolicy policy(main_window_rules(), kFirstPage);
    if (c.gesture)
      policy.navigation(c.url, *c.gesture, false);
    EXPECT_EQ(policy.response(c.url, c.main_frame, c.download), c.answer) << c.name;
  }
}

TEST(PagePolicy, TheLatestNavigationToAUrlTellsItsGesture) {
  PagePolicy policy(main_window_rules(), kFirstPage);
  policy.navigation("https://chat.example/a.zip", true, false);
  policy.navigation("https://chat.example/a.zip", false, false);
  EXPECT_EQ(policy.response("https://chat.example/a.zip", true, true), ResponseAnswer::kRefuse);
  policy.navigation("https://chat.example/a.zip", true, false);
  EXPECT_EQ(policy.response("https://chat.example/a.zip", true, true), ResponseAnswer::kDownload);
}

TEST(PagePolicy, OnlyTheApprovedDownloadStartsAndOnlyOnce) {
  PagePolicy policy(main_window_rules(), kFirstPage);
  EXPECT_FALSE(policy.download_started("https://chat.example/a.zip")) << "nothing approved";

  policy.navigation("https://chat.example/a.zip", true, false);
  ASSERT_EQ(policy.response("https://chat.example/a.zip", true, true), ResponseAnswer::kDownload);
  EXPECT_TRUE(policy.download_started("https://chat.example/a.zip"));
  EXPECT_FALSE(policy.download_started("https://chat.example/a.zip")) << "used up";

  ASSERT_EQ(policy.response("https://chat.example/a.zip", true, true), ResponseAnswer::kDownload);
  EXPECT_FALSE(policy.download_started("https://chat.example/other.zip"));
  EXPECT_FALSE(policy.download_started("https://chat.example/a.zip"))
      << "a different download uses the approval up";
  EXPECT_FALSE(policy.download_started(std::nullopt));
}

TEST(PagePolicy, MainLoadsOfRefusedPagesStopBeforeAnyAnswer) {
  PagePolicy policy(main_window_rules(), kFirstPage);
  EXPECT_FALSE(policy.stop_main_load("https://chat.example/chat"));
  EXPECT_TRUE(policy.stop_main_load("about:blank"));
  EXPECT_TRUE(policy.stop_main_load("https://elsewhere.example/"));
  EXPECT_TRUE(policy.stop_main_load(std::nullopt));
}

struct ChallengeCase {
  const char* name;
  bool loading;  // a main-frame load is under way
  AuthChallenge challenge;
  bool answered;
};

TEST(PagePolicy, AuthenticationChallenges) {
  const std::vector<ChallengeCase> cases = {
      {"the service while its page loads",
       true,
       {false, kService, "https://chat.example/chat"},
       true},
      {"once the page is shown", false, {false, kService, "https://chat.example/chat"}, false},
      {"a proxy", true, {true, kService, "https://chat.example/chat"}, false},
      {"another origin",
       true,
       {false, "https://elsewhere.example", "https://chat.example/chat"},
       false},
      {"the service while another page loads",
       true,
       {false, kService, "https://accounts.example/"},
       false},
      {"no origin", true, {false, std::nullopt, "https://chat.example/chat"}, false},
      {"no page", true, {false, kService, std::nullopt}, false},
  };
  for (const ChallengeCase& c : cases) {
    PagePolicy policy(main_window_rules(), kFirstPage);
    if (c.loading)
      policy.load_started();
    EXPECT_EQ(policy.answers_challenge(c.challenge), c.answered) << c.name;
  }
}

TEST(PagePolicy, ALoadIsANewPageOnceWhenItCommitsOrFailsIntoAnErrorPage) {
  int new_pages = 0;
  PagePolicy policy(main_window_rules(&new_pages), kFirstPage);
  EXPECT_FALSE(policy.shown_url());

  policy.load_started();
  EXPECT_EQ(new_pages, 0) << "the old page is still shown while a load starts";
  EXPECT_EQ(policy.load_committed("https://chat.example/chat"), std::nullopt);
  policy.load_finished();
  EXPECT_EQ(new_pages, 1);
  EXPECT_EQ(policy.shown_url(), "https://chat.example/chat");

  policy.load_started();
  EXPECT_FALSE(policy.load_failed("https://chat.example/a.zip", true)) << "became a download";
  EXPECT_FALSE(policy.load_failed("https://elsewhere.example/", false)) << "refused";
  EXPECT_EQ(new_pages, 1);

  policy.load_started();
  EXPECT_TRUE(policy.load_failed("https://chat.example/gone", false)) << "an error page";
  EXPECT_EQ(policy.load_committed("https://chat.example/gone"), std::nullopt);
  EXPECT_EQ(new_pages, 2) << "one announcement for a failure and its error page";
}

TEST(PagePolicy, AddressChangesWithinThePageButNotDuringALoad) {
  PagePolicy policy(main_window_rules(), kFirstPage);
  policy.load_started();
  policy.load_committed("https://chat.example/chat");
  policy.load_finished();
  policy.address_changed("https://chat.example/chat#room");
  EXPECT_EQ(policy.shown_url(), "https://chat.example/chat#room");

  policy.load_started();
  policy.address_changed("https://accounts.example/sign-in");
  EXPECT_EQ(policy.shown_url(), "https://chat.example/chat#room");
}

TEST(PagePolicy, ARefusedCommitBringsTheShownPageBackAsANewPage) {
  int new_pages = 0;
  PagePolicy policy(main_window_rules(&new_pages), kFirstPage);
  policy.load_started();
  EXPECT_EQ(policy.load_committed("about:blank"), kFirstPage)
      << "nothing shown yet: the first page";
  EXPECT_EQ(new_pages, 1);

  policy.load_started();
  policy.load_committed("https://chat.example/chat?room=1");
  policy.load_started();
  EXPECT_EQ(policy.load_committed("about:blank"), "https://chat.example/chat?room=1");
  EXPECT_EQ(policy.shown_url(), "https://chat.example/chat?room=1");
  EXPECT_EQ(new_pages, 3);
}

TEST(PagePolicy, CrashesReloadTheShownPageUntilThePolicyGivesUp) {
  PagePolicy policy(main_window_rules(), kFirstPage);
  const auto start = CrashRecovery::Clock::time_point{} + std::chrono::hours(1);

  CrashAnswer first = policy.crashed(start);
  EXPECT_FALSE(first.give_up);
  EXPECT_EQ(first.url, kFirstPage) << "before any commit, the first page";

  policy.load_started();
  policy.load_committed("https://chat.example/chat?room=2");
  EXPECT_EQ(policy.crashed(start + std::chrono::seconds(1)).url,
            "https://chat.example/chat?room=2");
  EXPECT_FALSE(policy.crashed(start + std::chrono::seconds(2)).give_up);
  EXPECT_TRUE(policy.crashed(start + std::chrono::seconds(3)).give_up);

  // The program's own failure page is neither stopped nor taken back, though no filter allows it.
  EXPECT_FALSE(policy.stop_main_load("about:blank"));
  policy.load_started();
  EXPECT_EQ(policy.load_committed("about:blank"), std::nullopt);
  EXPECT_TRUE(policy.stop_main_load("about:blank")) << "only that one load";
}

TEST(PagePolicy, ACrashEndsTheLoadUnderWay) {
  PagePolicy policy(main_window_rules(), kFirstPage);
  policy.load_started();
  ASSERT_TRUE(policy.answers_challenge({false, kService, "https://chat.example/chat"}));
  policy.crashed(CrashRecovery::Clock::time_point{});
  EXPECT_FALSE(policy.answers_challenge({false, kService, "https://chat.example/chat"}));
}

}  // namespace
}  // namespace tandemo_helper
