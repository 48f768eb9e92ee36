#include "app/base_url.h"

#include <cstdint>
#include <cstdlib>

namespace tandemo_helper {
namespace {

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<uint8_t>(text[i]);
    std::size_t extra = 0;
    uint32_t min = 0;
    uint32_t code = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if ((byte & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, code = byte & 0x1Fu;
    } else if ((byte & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, code = byte & 0x0Fu;
    } else if ((byte & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, code = byte & 0x07u;
    } else {
      return false;
    }
    if (i + extra >= text.size())
      return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80)
        return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not Unicode text.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

Result<Url> resolve_base_url(const std::optional<std::string>& environment_value,
                             std::string_view production_origin) {
  std::string_view text =
      environment_value ? std::string_view(*environment_value) : production_origin;
  while (!text.empty() && text.back() == '/')
    text.remove_suffix(1);
  return Url::parse(text);
}

std::optional<std::string> read_base_url_variable() {
  const char* value = std::getenv("TANDEMO_URL");
  if (value == nullptr)
    return std::nullopt;
  std::string text(value);
  if (!is_valid_utf8(text))
    return std::nullopt;
  return text;
}

}  // namespace tandemo_helper
