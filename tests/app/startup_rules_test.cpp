/*
 * Checks the rules that decide which service the program talks to and where its main window may
 * go. The base URL is read from an environment variable and then resolved, with a built-in default
 * used when the variable is unset. The navigation filter is built from a base URL and a sign-in
 * host, and answers yes or no for each address.
 */
#include <gtest/gtest.h>

#include "app/base_url.h"
#include "environment.h"
#include "signin/navigation_filter.h"

namespace tandemo_helper {
namespace {

// A `variable` of nullopt means unset and selects the default. An empty string is a value like
// others and must fail to parse.
struct BaseUrlCase {
  const char* name;
  std::optional<std::string> variable;
  std::optional<std::string> href;  // nullopt: the URL must not parse
};

class BaseUrl : public ::testing::TestWithParam<BaseUrlCase> {};

TEST_P(BaseUrl, Resolves) {
  const BaseUrlCase& c = GetParam();
  Result<Url> url = resolve_base_url(c.variable, "https://tandemo.app");
  ASSERT_EQ(url.ok(), c.href.has_value()) << (url.ok() ? url->href() : url.error().message);
  if (c.href) {
    EXPECT_EQ(url->href(), *c.href);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BaseUrl,
    ::testing::Values(BaseUrlCase{"unset", std::nullopt, "https://tandemo.app/"},
                      BaseUrlCase{"every_trailing_slash", "http://127.0.0.1:3031/app///",
                                  "http://127.0.0.1:3031/app"},
                      BaseUrlCase{"origin_with_slash", "https://example.org/",
                                  "https://example.org/"},
                      BaseUrlCase{"empty", "", std::nullopt},
                      BaseUrlCase{"only_slashes", "///", std::nullopt},
                      BaseUrlCase{"not_a_url", "not a url", std::nullopt},
                      BaseUrlCase{"mailto_parses", "mailto:a@b.c", "mailto:a@b.c"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(BaseUrlVariable, InvalidUtf8CountsAsUnset) {
#if !defined(_WIN32)  // the environment of Windows is UTF-16: no bytes there to be ill-formed
  test::set_environment("TANDEMO_URL", "http://h\xff/");
  EXPECT_FALSE(read_base_url_variable());
#endif
  test::set_environment("TANDEMO_URL", "http://h\xc3\xa9.example/");
  EXPECT_EQ(read_base_url_variable(), "http://h\xc3\xa9.example/");
#if !defined(_WIN32)  // the C runtime of Windows removes a variable set to nothing
  test::set_environment("TANDEMO_URL", "");
  EXPECT_EQ(read_base_url_variable(), "");  // set but empty is not unset: it must fail later
#endif
  // The environment belongs to the whole process, so the variable is removed at the end and cannot
  // reach later tests.
  test::unset_environment("TANDEMO_URL");
  EXPECT_FALSE(read_base_url_variable());
}

struct NavigationCase {
  const char* url;
  bool allowed;
};

class Navigation : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(Navigation, AllowsOnlyTheServiceOriginAndTheSignInHost) {
  // The path `/app` plays no part in the decision: `/chat` on the same origin is allowed.
  NavigationFilter filter(*Url::parse("https://tandemo.app/app"), "accounts.google.com");
  EXPECT_EQ(filter.allow_navigation(GetParam().url), GetParam().allowed) << GetParam().url;
}

// Port 443 is the default for https, so writing it out changes nothing, while another scheme or
// port is another origin. The sign-in host must match in full and over https on the default port:
// a name with a further label in front or behind is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, Navigation,
    ::testing::Values(NavigationCase{"https://tandemo.app/chat", true},
                      NavigationCase{"https://tandemo.app:443/other?q#f", true},
                      NavigationCase{"http://tandemo.app/chat", false},
                      NavigationCase{"https://tandemo.app:8443/chat", false},
                      NavigationCase{"https://www.tandemo.app/chat", false},
                      NavigationCase{"https://example.org/", false},
                      NavigationCase{"https://accounts.google.com/o/oauth2?x=1", true},
                      NavigationCase{"https://accounts.google.com:443/signin", true},
                      NavigationCase{"http://accounts.google.com/", false},
                      NavigationCase{"http://accounts.google.com:8080/", false},
                      NavigationCase{"https://accounts.google.com:8443/", false},
                      NavigationCase{"wss://accounts.google.com/", false},
                      NavigationCase{"https://evil.accounts.google.com/", false},
                      NavigationCase{"https://accounts.google.com.evil.example/", false},
                      NavigationCase{"tandemo-app://localhost/ask.html", false},
                      NavigationCase{"mailto:someone@tandemo.app", false},
                      NavigationCase{"data:text/html,hi", false},
                      NavigationCase{"not a url", false}));

}  // namespace
}  // namespace tandemo_helper
