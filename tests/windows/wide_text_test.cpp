// Texts cut to the fixed fields of Win32 structures (a balloon's title and body, a tooltip) keep
// whole characters: half of a surrogate pair would show as a replacement mark or break the text.

#include "backends/windows/wide_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tandemo_helper {
namespace {

struct PrefixCase {
  const char* name;
  std::wstring text;
  std::size_t units;
  std::wstring expected;
};

TEST(WidePrefix, CutsBetweenCharacters) {
  const std::wstring face = L"\xD83D\xDE00";  // U+1F600, two units
  const PrefixCase cases[] = {
      {"shorter than the field", L"abc", 5, L"abc"},
      {"exactly the field", L"abcde", 5, L"abcde"},
      {"plain cut", L"abcdef", 5, L"abcde"},
      {"pair ends at the cut", L"abc" + face + L"x", 5, L"abc" + face},
      {"pair straddles the cut", L"abcd" + face, 5, L"abcd"},
      {"only a pair, one unit of room", face, 1, L""},
      {"no room", L"abc", 0, L""},
  };
  for (const PrefixCase& each : cases)
    EXPECT_EQ(wide_prefix(each.text, each.units), each.expected) << each.name;
}

TEST(WidePrefix, BalloonTitleOfEmojiKeepsWholeCharacters) {
  // 80 characters beyond the basic plane: the 63 units a balloon title holds take 31 of them.
  std::string title;
  for (int i = 0; i < 80; ++i)
    title += "\xF0\x9F\x98\x80";
  const std::wstring cut = wide_prefix(to_wide(title), 63);
  EXPECT_EQ(cut.size(), 62u);
  EXPECT_EQ(from_wide(cut), title.substr(0, 31 * 4));
}

}  // namespace
}  // namespace tandemo_helper
