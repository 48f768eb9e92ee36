#include "app/base_url.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"

namespace tandemo_helper {
Result<Url> resolve_base_url(const std::optional<std::string>& environment_value,
                             std::string_view production_origin) {
  std::string_view text =
      environment_value ? std::string_view(*environment_value) : production_origin;
  while (!text.empty() && text.back() == '/')
    text.remove_suffix(1);
  return Url::parse(text);
}

std::optional<std::string> read_base_url_variable() {
#ifdef _WIN32
  // Windows keeps the environment in UTF-16; its narrow copy is in the ANSI code page, which
  // loses what that page cannot spell (an internationalised host, a path in another script).
  const wchar_t* value = _wgetenv(L"TANDEMO_URL");
  if (value == nullptr)
    return std::nullopt;
  const std::wstring_view wide(value);
  return utf16_to_utf8_strict(std::u16string(wide.begin(), wide.end()));
#else
  const char* value = std::getenv("TANDEMO_URL");
  if (value == nullptr)
    return std::nullopt;
  std::string text(value);
  if (!utf8_is_valid(text))
    return std::nullopt;
  return text;
#endif
}

}  // namespace tandemo_helper
