/*
 * Runs clean_text over a table of inputs, each with the exact string it must give, and then over
 * one very large input. The table covers two rules that work together: which characters are
 * dropped, and how the remaining ones count towards the limit. Rows with multi-byte letters and
 * ill-formed UTF-8 tie the limit to characters rather than bytes.
 */
#include "desktop/clean_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tandemo_helper {
namespace {

struct CleanCase {
  const char* what;
  std::string text;
  std::size_t limit;
  std::string expected;
};

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += piece;
  return out;
}

TEST(CleanText, KeepsPrintableCharactersUpToTheLimit) {
  // In the row with 50 line breaks before 100 letters, cutting to 80 before cleaning would leave
  // just 30 letters. The literal "a\xff" is closed before "b" because a hex escape would otherwise
  // take the b as a further digit.
  const CleanCase cases[] = {
      {"a title of 100 printable characters", repeat("t", 100), 80, repeat("t", 80)},
      {"a body of 250", repeat("b", 250), 200, repeat("b", 200)},
      {"exactly the limit", repeat("x", 80), 80, repeat("x", 80)},
      {"only control characters", "\x01\x02\n\t\x1f\x7f", 80, ""},
      {"a line break joins the lines", "line one\nline two", 200, "line oneline two"},
      {"tabs and carriage returns", "a\tb\r\nc", 200, "abc"},
      {"C1 controls U+0080 to U+009F", "a\u0080b\u0085c\u009fd", 80, "abcd"},
      {"U+00A0 is kept", "a\u00a0b", 80, "a\u00a0b"},
      {"spaces are not trimmed", "  padded  ", 80, "  padded  "},
      {"empty", "", 80, ""},
      {"a limit of zero", "abc", 0, ""},
      // Characters count, not bytes: 80 two-byte letters stay whole.
      {"two-byte letters", repeat("\u00e9", 100), 80, repeat("\u00e9", 80)},
      {"four-byte emoji", repeat("\U0001F600", 90), 80, repeat("\U0001F600", 80)},
      // Dropped characters do not count towards the limit.
      {"controls before the cut", repeat("\n", 50) + repeat("z", 100), 80, repeat("z", 80)},
      {"ill-formed UTF-8 becomes one replacement each",
       "a\xff"
       "b",
       80, "a\uFFFDb"},
      {"a cut sequence at the end", "ab\xe2\x82", 80, "ab\uFFFD"},
  };
  for (const CleanCase& c : cases)
    EXPECT_EQ(clean_text(c.text, c.limit), c.expected) << c.what;
}

TEST(CleanText, HugeTextsStopAtTheLimit) {
  const std::string huge(4 * 1024 * 1024, 'h');
  EXPECT_EQ(clean_text(huge, 200), std::string(200, 'h'));
}

}  // namespace
}  // namespace tandemo_helper
