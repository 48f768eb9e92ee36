#pragma once

// Punycode (RFC 3492), the encoding of the part of an A-label after "xn--".

#include <optional>
#include <string>
#include <string_view>

namespace tandemo_helper::url_detail {

// nullopt when `encoded` is not valid Punycode.
std::optional<std::u32string> punycode_decode(std::string_view encoded);

// nullopt only on overflow, which no label of a sane length reaches.
std::optional<std::string> punycode_encode(std::u32string_view code_points);

}  // namespace tandemo_helper::url_detail
