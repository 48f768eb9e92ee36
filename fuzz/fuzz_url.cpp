// The URL parser on any text: it must not crash, and what it accepts must serialise to a text
// that parses again to the same serialisation.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto url = tandemo_helper::Url::parse(input);
  if (!url)
    return 0;
  const std::string href = url->href();
  auto again = tandemo_helper::Url::parse(href);
  if (!again || again->href() != href)
    std::abort();
  return 0;
}
