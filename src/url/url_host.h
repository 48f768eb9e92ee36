#pragma once

// The URL Standard's host parser: domains (through domain to ASCII), IPv4 addresses in every
// form browsers accept, bracketed IPv6 addresses and the opaque hosts of non-special URLs.

#include <string>
#include <string_view>

#include "base/result.h"

namespace tandemo_helper::url_detail {

// `input` is UTF-8. The result is the host's serialisation (IPv6 in brackets).
Result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace tandemo_helper::url_detail
