#pragma once

#include <optional>
#include <string_view>

#include "url/url.h"

namespace tandemo_helper {

// Whether a page at `url` is on the service origin, the origin of `base_url`; a view that shows no
// page (nullopt) is not.
bool is_trusted_page(std::optional<std::string_view> url, const Url& base_url);

}  // namespace tandemo_helper
