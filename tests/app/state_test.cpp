#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "bridge/trusted_page.h"
#include "session/display_name.h"

namespace tandemo_helper {
namespace {

struct NameCase {
  std::string name;
  std::string expected;
};

TEST(SanitizeDisplayName, Cases) {
  const std::string hundred(100, 'a');
  const std::vector<NameCase> cases = {
      {"Ada", "Ada"},
      {hundred, std::string(80, 'a')},
      {"Ada\tLovelace", "AdaLovelace"},
      {"Ada\r\nLovelace", "AdaLovelace"},
      {"", "Someone"},
      {"    ", "Someone"},
      {"\x01\x02\x1f\x7f", "Someone"},
      {" \t \n ", "Someone"},
      {" Al ", " Al "},
      {"\xc2\x85"
       "Al\xc2\x9f",
       "Al"},                       // C1 controls (U+0085, U+009F)
      {"\xe3\x80\x80", "Someone"},  // ideographic space only
      {"J\xc3\xbcrgen \xf0\x9f\x98\x80", "J\xc3\xbcrgen \xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sanitize_display_name(c.name), c.expected) << c.name;
}

// Characters that draw nothing yet change how the text around them reads are dropped, so a name
// can neither turn the program's words after it around nor hide what it is.
TEST(SanitizeDisplayName, DropsBidirectionalAndInvisibleFormatCharacters) {
  const std::vector<NameCase> cases = {
      {"Alice\u202E", "Alice"},                    // right-to-left override
      {"\u202Eretupmoc\u202C", "retupmoc"},        // override, pop
      {"A\u202Al\u202Bi\u202Dc\u202Ee", "Alice"},  // embeddings and overrides
      {"\u2066Al\u2067ic\u2068e\u2069", "Alice"},  // isolates
      {"\u200EAl\u200Fice\u061C", "Alice"},        // marks
      {"Al\u200Bi\u200Cc\u200De", "Alice"},        // zero-width space and joiners
      {"\uFEFFAl\u2060i\u2061c\u2062e\u2063\u2064",
       "Alice"},                                     // BOM, word joiner, invisible operators
      {"Al\u00ADice\u206A\u206F", "Alice"},          // soft hyphen, deprecated format
      {"Alice\uFE0F\U000E0041\U000E007F", "Alice"},  // variation selector, tag characters
      {"Ada\u2028Lovelace\u2029", "AdaLovelace"},    // line and paragraph separators
      {"\u200B\u200B\uFEFF", "Someone"},             // nothing visible is left
      {"\u3164\u115F\uFFA0", "Someone"},             // Hangul fillers
      {"\u2800 \u2800", "Someone"},                  // braille blanks show as spaces
      {"\u05E9\u05DC\u05D5\u05DD", "\u05E9\u05DC\u05D5\u05DD"},  // right-to-left letters stay
      {"Zo\u00EB \u00B7 \u4E2D\u6587", "Zo\u00EB \u00B7 \u4E2D\u6587"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sanitize_display_name(c.name), c.expected) << c.name;
}

TEST(SanitizeDisplayName, InvisibleCharactersDoNotCountTowardTheLimit) {
  std::string name;
  for (int i = 0; i < 85; ++i)
    name += "\u200Bx\u202E";
  EXPECT_EQ(sanitize_display_name(name), std::string(80, 'x'));
}

TEST(SanitizeDisplayName, CountsCharactersNotBytes) {
  std::string name;
  for (int i = 0; i < 90; ++i)
    name += "\xd0\x96";  // Ж, two bytes each
  std::string expected;
  for (int i = 0; i < 80; ++i)
    expected += "\xd0\x96";
  EXPECT_EQ(sanitize_display_name(name), expected);
}

TEST(SanitizeDisplayName, ControlCharactersDoNotCountTowardTheLimit) {
  std::string name;
  for (int i = 0; i < 85; ++i)
    name += "\x01x";
  EXPECT_EQ(sanitize_display_name(name), std::string(80, 'x'));
}

AppState make_state(std::string_view base) {
  return AppState(InputSender{}, *Url::parse(base));
}

TEST(IsTrustedPage, ComparesTheCurrentOriginWithTheBaseOrigin) {
  AppState state(InputSender{}, *Url::parse("https://tandemo.app/app"));
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"https://tandemo.app/chat", true},
      {"https://tandemo.app/other/path?q=1#frag", true},
      {"https://tandemo.app:443/chat", true},
      {"HTTPS://TANDEMO.APP/chat", true},
      {"http://tandemo.app/chat", false},
      {"https://tandemo.app:8443/chat", false},
      {"https://www.tandemo.app/chat", false},
      {"https://accounts.google.com/signin", false},
      {"data:text/html,hello", false},
      {"file:///tmp/x.html", false},
      {"about:blank", false},
      {"not a url", false},
      {std::nullopt, false},  // the view shows no page, or is gone
  };
  for (const auto& [url, trusted] : cases) {
    EXPECT_EQ(is_trusted_page(url, state.base_url), trusted) << url.value_or("<gone>");
  }
}

TEST(IsTrustedPage, LocalDevelopmentBaseWithPort) {
  AppState state = make_state("http://127.0.0.1:3031");
  EXPECT_TRUE(is_trusted_page("http://127.0.0.1:3031/chat", state.base_url));
  EXPECT_FALSE(is_trusted_page("http://127.0.0.1:3030/chat", state.base_url));
  EXPECT_FALSE(is_trusted_page("http://localhost:3031/chat", state.base_url));
}

TEST(AppState, FieldsLockIndependently) {
  AppState state = make_state("https://tandemo.app");
  // Holding one field's lock must not block another field.
  state.session.lock([&](SessionState& session) {
    session.control_active = true;
    state.pending_sign_in.set(PendingSignIn{"verifier", MonotonicTime{}});
    state.close_to_tray = true;
  });
  EXPECT_TRUE(state.session.get().control_active);
  EXPECT_EQ(state.pending_sign_in.take()->code_verifier, "verifier");
  EXPECT_FALSE(state.pending_sign_in.get().has_value());
}

TEST(OneShot, DroppedSenderEndsTheWaitWithoutAnswer) {
  auto [sender, receiver] = OneShot<bool>::make();
  std::thread dropper([s = std::move(sender)]() mutable { s.reset(); });
  EXPECT_EQ(receiver.wait_for(std::chrono::seconds(5)), std::nullopt);
  dropper.join();

  auto [sender2, receiver2] = OneShot<bool>::make();
  sender2->send(true);
  sender2->send(false);  // only the first answer counts
  EXPECT_EQ(receiver2.wait_for(std::chrono::seconds(5)), true);
}

}  // namespace
}  // namespace tandemo_helper
