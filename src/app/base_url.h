#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace tandemo_helper {

// The service base URL: the value of TANDEMO_URL when it is set and valid UTF-8, otherwise the
// production origin; every trailing "/" removed, then parsed as an absolute URL. The error is the
// parser's text.
Result<Url> resolve_base_url(const std::optional<std::string>& environment_value,
                             std::string_view production_origin);

// The environment variable as resolve_base_url wants it, in UTF-8: nullopt when it is absent or
// not well-formed text (bytes that are not UTF-8; on Windows, an unpaired UTF-16 surrogate); the
// default applies in both cases.
std::optional<std::string> read_base_url_variable();

}  // namespace tandemo_helper
