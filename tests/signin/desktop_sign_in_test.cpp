#include "signin/desktop_sign_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "signin/pkce.h"
#include "signin/sign_in_link.h"

namespace tandemo_helper {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

class CountingRandom final : public SecureRandom {
 public:
  Result<void> fill(std::span<std::uint8_t> out) override {
    if (fail)
      return make_error("OS Error: 5");
    ++calls;
    std::fill(out.begin(), out.end(), static_cast<std::uint8_t>(calls));
    return {};
  }
  bool fail = false;
  int calls = 0;
};

class RecordingOpener final : public UrlOpener {
 public:
  Result<void> open_url(std::string_view url) override {
    opened.emplace_back(url);
    if (fail)
      return make_error("Operation not supported");
    return {};
  }
  bool fail = false;
  std::vector<std::string> opened;
};

class RecordingWindow final : public SignInWindow {
 public:
  void load_in_main_window(const std::string& url) override { events.push_back("load " + url); }
  void show_main_window() override { events.push_back("show"); }
  std::vector<std::string> events;
};

struct Fixture {
  explicit Fixture(const std::string& base = "http://127.0.0.1:3031")
      : base_url(*Url::parse(base)),
        sign_in(pending, base_url, random, opener, window, [this] { return now; }) {}

  std::string query_value(const std::string& url, const std::string& name) {
    const std::size_t at = url.find(name + "=");
    if (at == std::string::npos)
      return "(absent)";
    const std::size_t start = at + name.size() + 1;
    return url.substr(start, url.find('&', start) - start);
  }

  TimePoint now = TimePoint(100h);
  Guarded<std::optional<PendingSignIn>> pending;
  Url base_url;
  CountingRandom random;
  RecordingOpener opener;
  RecordingWindow window;
  DesktopSignIn sign_in;
};

bool is_base64url(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

TEST(DesktopSignIn, OpensTheSignInPageWithTheChallengeOfTheStoredVerifier) {
  Fixture f;
  ASSERT_TRUE(f.sign_in.google_sign_in());
  ASSERT_EQ(f.opener.opened.size(), 1u);
  const std::string& url = f.opener.opened[0];
  std::optional<PendingSignIn> pending = f.pending.get();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->created_at, f.now);
  EXPECT_EQ(pending->code_verifier.size(), 43u);
  EXPECT_TRUE(is_base64url(pending->code_verifier));
  const std::string challenge = code_challenge_s256(pending->code_verifier);
  EXPECT_EQ(challenge.size(), 43u);
  EXPECT_EQ(url, "http://127.0.0.1:3031/auth/google?desktop=" + challenge);
}

TEST(Pkce, MatchesTheRfc7636Example) {
  // RFC 7636, appendix B.
  const std::uint8_t octets[32] = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                   125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                   191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
  const std::string verifier = code_verifier_from(std::span<const std::uint8_t, 32>(octets));
  EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(code_challenge_s256(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(DesktopSignIn, BaseUrlsWithAPathUseTheRootPaths) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:3031", "http://127.0.0.1:3031"},
      {"https://example.org/mounted/under/here", "https://example.org"},
      {"https://user:secret@example.org:8443/app?x=1#y", "https://example.org:8443"},
      {"https://EXAMPLE.org:443/", "https://example.org"},
  };
  for (const auto& [base, origin] : cases) {
    Url url = *Url::parse(base);
    EXPECT_EQ(*sign_in_page_url(url, "abc"), origin + "/auth/google?desktop=abc") << base;
    EXPECT_EQ(*completion_page_url(url, "t-1_", "v"),
              origin + "/auth/desktop?ticket=t-1_&verifier=v")
        << base;
  }
  // An origin that cannot carry paths: the URL parser's error is the failure.
  Url opaque = *Url::parse("mailto:someone@example.org");
  EXPECT_FALSE(sign_in_page_url(opaque, "abc"));
}

TEST(DesktopSignIn, ALinkCompletesTheSignInInTheMainWindow) {
  Fixture f("http://127.0.0.1:3031/service/path");
  ASSERT_TRUE(f.sign_in.google_sign_in());
  const std::string verifier = f.pending.get()->code_verifier;
  f.sign_in.complete_sign_in("ticket=T0k-en_");
  EXPECT_EQ(f.window.events,
            (std::vector<std::string>{"load http://127.0.0.1:3031/auth/desktop?ticket=T0k-en_"
                                      "&verifier=" +
                                          verifier,
                                      "show"}));
  EXPECT_FALSE(f.pending.get());
  // The slot is empty now: the same link again does nothing.
  f.sign_in.complete_sign_in("ticket=T0k-en_");
  EXPECT_EQ(f.window.events.size(), 2u);
}

TEST(DesktopSignIn, TwoSignInsThenTheLinkOfTheFirstCarriesTheSecondVerifier) {
  Fixture f;
  ASSERT_TRUE(f.sign_in.google_sign_in());
  const std::string first = f.pending.get()->code_verifier;
  ASSERT_TRUE(f.sign_in.google_sign_in());
  const std::string second = f.pending.get()->code_verifier;
  ASSERT_NE(first, second);
  f.sign_in.complete_sign_in("ticket=first-link");
  ASSERT_EQ(f.window.events.size(), 2u);
  EXPECT_EQ(f.query_value(f.window.events[0], "verifier"), second);
}

TEST(DesktopSignIn, AVerifierIsGoodForLessThan600WholeSeconds) {
  const std::pair<std::chrono::milliseconds, bool> cases[] = {
      {0ms, true},        {599s, true},   {599'999ms, true}, {600s, false},
      {600'001ms, false}, {3600s, false}, {-5s, true},
  };
  for (const auto& [delay, completes] : cases) {
    Fixture f;
    ASSERT_TRUE(f.sign_in.google_sign_in());
    f.now += delay;
    f.sign_in.complete_sign_in("ticket=abc");
    EXPECT_EQ(f.window.events.size(), completes ? 2u : 0u) << delay.count() << " ms";
    // Expired or used, the slot is empty afterwards: a later link does nothing either.
    EXPECT_FALSE(f.pending.get()) << delay.count() << " ms";
    f.sign_in.complete_sign_in("ticket=abc");
    EXPECT_EQ(f.window.events.size(), completes ? 2u : 0u) << delay.count() << " ms";
  }
}

TEST(DesktopSignIn, IgnoredLinksLeaveThePendingVerifier) {
  const std::string ignored[] = {
      "",
      "nothing=here",
      "ticket=a.b",
      "ticket=" + std::string(65, 'a'),
      "ticket=a%2Eb",
      "ticket=%FF",
      "ticket=a+b",
      "ticket=a/b",
      "Ticket=abc",
      "ticket=a.b&ticket=good",  // only the first value counts
      std::string(1 << 20, 'x'),
      "ticket=" + std::string(1 << 20, 'a'),
  };
  Fixture f;
  ASSERT_TRUE(f.sign_in.google_sign_in());
  const std::optional<PendingSignIn> before = f.pending.get();
  for (const std::string& query : ignored) {
    f.sign_in.complete_sign_in(query);
    EXPECT_TRUE(f.window.events.empty()) << query.substr(0, 80);
    ASSERT_TRUE(f.pending.get()) << query.substr(0, 80);
    EXPECT_EQ(f.pending.get()->code_verifier, before->code_verifier);
  }
  // A correct link afterwards still works, with the first ticket value only.
  f.sign_in.complete_sign_in("ticket=good&ticket=other");
  ASSERT_EQ(f.window.events.size(), 2u);
  EXPECT_EQ(f.query_value(f.window.events[0], "ticket"), "good");
  EXPECT_EQ(f.query_value(f.window.events[0], "verifier"), before->code_verifier);
}

TEST(DesktopSignIn, EmptyAnd64CharacterTicketsAreAccepted) {
  for (const std::string& ticket : {std::string(), std::string(64, 'Z')}) {
    Fixture f;
    ASSERT_TRUE(f.sign_in.google_sign_in());
    f.sign_in.complete_sign_in("ticket=" + ticket);
    ASSERT_EQ(f.window.events.size(), 2u) << ticket;
    EXPECT_EQ(f.query_value(f.window.events[0], "ticket"), ticket);
  }
}

TEST(DesktopSignIn, NoPendingSignInMeansNothingHappens) {
  Fixture f;
  f.sign_in.complete_sign_in("ticket=abc");
  EXPECT_TRUE(f.window.events.empty());
}

TEST(DesktopSignIn, ABrowserThatFailsToOpenLeavesTheVerifierPending) {
  Fixture f;
  f.opener.fail = true;
  Result<void> result = f.sign_in.google_sign_in();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Operation not supported");
  ASSERT_TRUE(f.pending.get());
  f.sign_in.complete_sign_in("ticket=abc");
  EXPECT_EQ(f.window.events.size(), 2u);
}

TEST(DesktopSignIn, ARandomSourceFailureStoresNothing) {
  Fixture f;
  ASSERT_TRUE(f.sign_in.google_sign_in());
  const std::string earlier = f.pending.get()->code_verifier;
  f.random.fail = true;
  Result<void> result = f.sign_in.google_sign_in();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message.rfind("OS Error: ", 0), 0u);
  EXPECT_EQ(f.pending.get()->code_verifier, earlier);
  EXPECT_EQ(f.opener.opened.size(), 1u);
}

TEST(SodiumRandom, FillsEveryByte) {
  SodiumRandom random;
  std::array<std::uint8_t, 32> a{};
  std::array<std::uint8_t, 32> b{};
  ASSERT_TRUE(random.fill(a));
  ASSERT_TRUE(random.fill(b));
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tandemo_helper
