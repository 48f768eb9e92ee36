// The URL parser with a base: the input is the base text, a NUL byte and the text to resolve
// against it. What it accepts must parse again, without the base, to the same serialisation.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  const std::size_t split = whole.find('\0');
  if (split == std::string_view::npos)
    return 0;
  auto base = tandemo_helper::Url::parse(whole.substr(0, split));
  if (!base)
    return 0;
  auto url = tandemo_helper::Url::parse(whole.substr(split + 1), &*base);
  if (!url)
    return 0;
  const std::string href = url->href();
  auto again = tandemo_helper::Url::parse(href);
  if (!again || again->href() != href)
    std::abort();
  return 0;
}
