#include "app/base_url.h"

#include <cstdint>
#include <cstdlib>

#include "base/utf8.h"

namespace tandemo_helper {
namespace {}  // namespace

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
  if (!utf8_is_valid(text))
    return std::nullopt;
  return text;
}

}  // namespace tandemo_helper
