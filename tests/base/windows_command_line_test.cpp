#include "base/windows_command_line.h"

#include <gtest/gtest.h>

#include <utility>

namespace tandemo_helper {
namespace {

TEST(WindowsCommandLine, ArgumentsAreQuotedSoTheParserReadsThemBack) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "a\\b"},
      {"dir with space\\", "\"dir with space\\\\\""},
      {"x\\\"y", "\"x\\\\\\\"y\""},
      {"tab\there", "\"tab\there\""},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(quote_windows_argument(in), out) << in;
}

}  // namespace
}  // namespace tandemo_helper
