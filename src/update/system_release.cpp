/*
 * Turns os-release text into a short key by looking up two fields and accepting only Debian with a
 * plain numeric version, so `VERSION_ID="12"` gives "deb12".
 */
#include "update/system_release.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace tandemo_helper {
namespace {

// The value of one `NAME=value` line, without the quotes the format allows around it.
std::optional<std::string_view> field(std::string_view text, std::string_view name) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // The '=' must follow the name directly, so "ID" does not match `ID_LIKE=debian`; the size
    // test keeps that index inside the line.
    if (line.size() <= name.size() || line.substr(0, name.size()) != name ||
        line[name.size()] != '=')
      continue;
    std::string_view value = line.substr(name.size() + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::string debian_release_key(std::string_view os_release) {
  const auto id = field(os_release, "ID");
  const auto version = field(os_release, "VERSION_ID");
  // One to three digits only: "12.5" or a missing version gives the empty key.
  if (!id || *id != "debian" || !version || version->empty() || version->size() > 3 ||
      !std::all_of(version->begin(), version->end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
    return {};
  return "deb" + std::string(*version);
}

}  // namespace tandemo_helper
