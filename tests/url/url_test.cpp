#include "url/url.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace tandemo_helper {
namespace {

// Inputs of the conformance data that this parser is known to get wrong, each with the reason.
// Keep it short; an entry here is a bug to fix, not a place to park new failures.
const std::set<std::string>& known_gaps() {
  static const std::set<std::string> gaps = {};
  return gaps;
}

std::string describe(const nlohmann::json& test) {
  std::string text = "input " + test.at("input").dump();
  if (test.contains("base") && !test.at("base").is_null())
    text += " base " + test["base"].dump();
  return text;
}

// Returns the differences between what the case expects and what the parser produced, or ""
// when they agree.
std::string check_case(const nlohmann::json& test) {
  const std::string input = test.at("input").get<std::string>();
  std::optional<Url> base;
  if (test.contains("base") && !test.at("base").is_null()) {
    auto parsed_base = Url::parse(test.at("base").get<std::string>());
    if (!parsed_base)
      return "base does not parse: " + parsed_base.error().message;
    base = std::move(*parsed_base);
  }
  auto url = Url::parse(input, base ? &*base : nullptr);
  if (test.value("failure", false)) {
    return url ? "expected failure, got " + url->href() : "";
  }
  if (!url)
    return "unexpected failure: " + url.error().message;

  std::string differences;
  const auto compare = [&](const char* field, const std::string& actual) {
    if (!test.contains(field))
      return;
    const std::string expected = test.at(field).get<std::string>();
    if (expected != actual) {
      differences +=
          std::string(" ") + field + ": expected \"" + expected + "\" got \"" + actual + "\";";
    }
  };
  compare("href", url->href());
  compare("origin", url->origin());
  compare("protocol", url->protocol());
  compare("username", url->username());
  compare("password", url->password());
  compare("host", url->host());
  compare("hostname", url->hostname());
  compare("port", url->port());
  compare("pathname", url->pathname());
  compare("search", url->search());
  compare("hash", url->hash());
  return differences;
}

TEST(UrlConformance, WebPlatformTestsData) {
  const std::filesystem::path path =
      std::filesystem::path(TANDEMO_SHARED_TESTDATA) / "wpt" / "urltestdata.json";
  if (!std::filesystem::exists(path))
    GTEST_SKIP() << "no conformance data at " << path;
  std::ifstream stream(path);
  const nlohmann::json cases = nlohmann::json::parse(stream);
  ASSERT_TRUE(cases.is_array());

  int passed = 0;
  int failed = 0;
  for (const nlohmann::json& test : cases) {
    if (!test.is_object())
      continue;  // strings are comments
    const std::string differences = check_case(test);
    if (differences.empty()) {
      ++passed;
      continue;
    }
    ++failed;
    if (known_gaps().count(test.at("input").get<std::string>()) == 0) {
      ADD_FAILURE() << describe(test) << ": " << differences;
    }
  }
  std::cout << "urltestdata: " << passed << " passed, " << failed << " failed" << std::endl;
  EXPECT_GT(passed, 0);
}

struct OriginCase {
  const char* a;
  const char* b;
  bool same;
};

TEST(UrlOrigin, SameOrigin) {
  const std::vector<OriginCase> cases = {
      {"https://tandemo.app", "https://tandemo.app/chat?x=1#top", true},
      {"https://tandemo.app", "https://tandemo.app:443/chat", true},
      {"https://tandemo.app", "HTTPS://TANDEMO.APP./chat", false},  // trailing dot: other host
      {"https://tandemo.app", "https://user:pw@tandemo.app/", true},
      {"https://tandemo.app", "http://tandemo.app/", false},
      {"https://tandemo.app", "https://tandemo.app:8443/", false},
      {"https://tandemo.app", "https://www.tandemo.app/", false},
      {"https://tandemo.app", "https://accounts.google.com/o/oauth2", false},
      {"http://127.0.0.1:3031", "http://127.0.0.1:3031/chat", true},
      {"http://127.0.0.1:3031", "http://127.0.0.1:3030/chat", false},
      {"http://127.0.0.1:3031", "http://2130706433:3031/", true},  // same IPv4 address
      {"http://localhost:80", "http://localhost/", true},
      {"https://tandemo.app", "blob:https://tandemo.app/1234", true},
      {"file:///tmp/a.html", "file:///tmp/a.html", false},  // opaque, even to itself
      {"data:text/html,hi", "data:text/html,hi", false},
      {"tandemo://signin?x", "tandemo://signin?x", false},
  };
  for (const OriginCase& c : cases) {
    auto a = Url::parse(c.a);
    auto b = Url::parse(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(a->same_origin(*b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(b->same_origin(*a), c.same) << c.b << " vs " << c.a;
  }
}

TEST(UrlOrigin, Serialisation) {
  EXPECT_EQ(Url::parse("https://tandemo.app:443/chat")->origin(), "https://tandemo.app");
  EXPECT_EQ(Url::parse("http://127.0.0.1:3031/x")->origin(), "http://127.0.0.1:3031");
  EXPECT_EQ(Url::parse("file:///etc/passwd")->origin(), "null");
  EXPECT_FALSE(Url::parse("mailto:a@b.example")->has_tuple_origin());
}

struct PatternCase {
  const char* origin;
  const char* url;
  bool matches;
};

TEST(OriginPattern, Matching) {
  const std::vector<PatternCase> cases = {
      {"https://tandemo.app", "https://tandemo.app/", true},
      {"https://tandemo.app", "https://tandemo.app/chat/room?id=7#last", true},
      {"https://tandemo.app", "https://tandemo.app:443/chat", true},
      {"https://tandemo.app", "https://someone:secret@tandemo.app/chat", true},
      {"https://tandemo.app", "https://TANDEMO.app/chat", true},
      {"https://tandemo.app", "https://tandemo.app@evil.example/", false},
      {"https://tandemo.app", "https://tandemo.app.evil.example/", false},
      {"https://tandemo.app", "https://evil.example/https://tandemo.app/", false},
      {"https://tandemo.app", "https://evil.example/?https://tandemo.app", false},
      {"https://tandemo.app", "http://tandemo.app/chat", false},
      {"https://tandemo.app", "wss://tandemo.app/chat", false},
      {"https://tandemo.app", "https://tandemo.app:444/chat", false},
      {"https://tandemo.app", "blob:https://tandemo.app/1234", false},
      {"https://tandemo.app", "not a url", false},
      {"http://127.0.0.1:3031", "http://127.0.0.1:3031/chat", true},
      {"http://127.0.0.1:3031", "http://127.0.0.1:3030/chat", false},
      {"http://127.0.0.1:3031", "https://127.0.0.1:3031/chat", false},
      {"http://127.0.0.1:3031", "http://127.0.0.1/chat", false},
      {"http://127.0.0.1:3031", "http://localhost:3031/chat", false},
  };
  for (const PatternCase& c : cases) {
    const OriginPattern pattern(c.origin);
    EXPECT_EQ(pattern.matches(std::string_view(c.url)), c.matches) << c.origin << " " << c.url;
  }
}

TEST(OriginPattern, TextAndUnusablePatterns) {
  EXPECT_EQ(OriginPattern("https://tandemo.app").text(), "https://tandemo.app/*");
  EXPECT_EQ(OriginPattern("http://127.0.0.1:3031").text(), "http://127.0.0.1:3031/*");
  // An origin that is opaque would match nothing, not everything.
  EXPECT_FALSE(OriginPattern("file:///").matches(std::string_view("file:///etc/passwd")));
  EXPECT_FALSE(OriginPattern("not an origin").matches(std::string_view("https://tandemo.app/")));
}

struct JoinCase {
  const char* base;
  const char* path;
  const char* expected;  // nullptr: the join fails
};

TEST(UrlJoinPath, ReplacesPathQueryAndFragment) {
  const std::vector<JoinCase> cases = {
      {"https://tandemo.app", "/chat", "https://tandemo.app/chat"},
      {"https://u:p@tandemo.app:8443/old/page?q=1#frag", "/chat",
       "https://u:p@tandemo.app:8443/chat"},
      {"http://127.0.0.1:3031/a/b/", "/chat/room 1", "http://127.0.0.1:3031/chat/room%201"},
      {"https://tandemo.app/x", "/a/../chat?x=1", "https://tandemo.app/chat?x=1"},
      {"https://tandemo.app", "//evil.example/chat", nullptr},
      {"https://tandemo.app", "/\\evil.example/chat", nullptr},
      {"https://tandemo.app", "chat", nullptr},
      {"mailto:someone@tandemo.app", "/chat", nullptr},
      {"data:text/plain,hi", "/chat", nullptr},
  };
  for (const JoinCase& c : cases) {
    auto base = Url::parse(c.base);
    ASSERT_TRUE(base) << c.base;
    auto joined = base->join_path(c.path);
    if (c.expected == nullptr) {
      EXPECT_FALSE(joined) << c.base << " + " << c.path << " gave " << joined->href();
    } else {
      ASSERT_TRUE(joined) << c.base << " + " << c.path << ": " << joined.error().message;
      EXPECT_EQ(joined->href(), c.expected);
    }
  }
}

struct HostCase {
  const char* input;
  const char* host;  // nullptr: the URL does not parse
};

// Domain to ASCII beyond the conformance data: the places where libidn2 is stricter than the
// URL Standard asks, and the checks that must still refuse.
TEST(UrlParse, InternationalDomains) {
  const std::vector<HostCase> cases = {
      {"http://\u00FC.example/", "xn--tda.example"},
      {"http://FA\u00DF.example/", "xn--fa-hia.example"},
      {"http://\u2603.net/", "xn--n3h.net"},                   // symbol that IDNA2008 refuses
      {"http://\U0001F4A9.la/", "xn--ls8h.la"},                // emoji
      {"http://\u2603\u00DF/", "xn--zca921q"},                 // refused symbol with sharp s
      {"http://-\u00FC.example/", "xn----eha.example"},        // leading hyphen
      {"http://\u00FC-.example/", "xn----dha.example"},        // trailing hyphen
      {"http://ab--\u00FC.example/", "xn--ab---3ra.example"},  // hyphens in 3rd and 4th place
      {"http://\u2603-/", "xn----0xp"},
      {"http://\uFF27\uFF4F.com/", "go.com"},         // full-width letters map to ASCII
      {"http://\u00FC.xn--n3h/", "xn--tda.xn--n3h"},  // valid A-label beside a U-label
      {"http://\u00FC.xn--a/", nullptr},              // invalid A-label beside a U-label
      {"http://\u00FC.xn--ab-/", nullptr},            // A-label of pure ASCII
      {"http://a\u200Db.example/", nullptr},          // joiner outside its context
      {"http://0\u05D0.example/", nullptr},           // right-to-left label starting with a digit
      {"http://\u00FC\uFFFD/", nullptr},              // replacement character
      {"http://\u00FC%25/", nullptr},                 // "%" after percent-decoding
      {"http://\u00AD/", nullptr},                    // maps to nothing at all
  };
  for (const HostCase& c : cases) {
    auto url = Url::parse(c.input);
    if (c.host == nullptr) {
      EXPECT_FALSE(url) << c.input << " parsed as " << url->href();
    } else {
      ASSERT_TRUE(url) << c.input << ": " << url.error().message;
      EXPECT_EQ(url->hostname(), c.host) << c.input;
    }
  }
}

struct ErrorCase {
  const char* input;
  const char* message;
};

TEST(UrlParse, ErrorTexts) {
  const std::vector<ErrorCase> cases = {
      {"/chat", "relative URL without a base"},
      {"https://tandemo.app:99999/", "invalid port number"},
      {"https://tandemo.app:12a/", "invalid port number"},
      {"https://tan demo.app/", "invalid domain character"},
      {"https://1.2.3.256/", "invalid IPv4 address"},
      {"https://[::1::2]/", "invalid IPv6 address"},
      {"https://", "empty host"},
      {"https://?q", "empty host"},
      {"https://:443/", "empty host"},
      {"https://user@/chat", "missing host"},
  };
  for (const ErrorCase& c : cases) {
    auto url = Url::parse(c.input);
    ASSERT_FALSE(url) << c.input << " parsed as " << url->href();
    EXPECT_EQ(url.error().message, c.message) << c.input;
  }
}

}  // namespace
}  // namespace tandemo_helper
