// Open-URL texts and later launches' command lines as another program may send them: each link
// that gets through is a sign-in link's query, and nothing else reaches the sign-in.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/deep_links.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int shown = 0;
  tandemo_helper::DeepLinkDispatcher dispatcher(
      {"tandemo"},
      [](std::string_view query) {
        if (query.find('#') != std::string_view::npos)
          std::abort();
      },
      [&shown](const tandemo_helper::Activation&) { ++shown; });
  dispatcher.open_url_handler(text);

  // The same bytes as a second launch's arguments, split at NUL bytes.
  std::vector<std::string> command_line{"tandemo-helper"};
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0') {
      command_line.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  dispatcher.on_second_launch(command_line, {});
  if (shown != 1)
    std::abort();
  return 0;
}
