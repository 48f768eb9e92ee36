#pragma once

// "Domain to ASCII" of the URL Standard: UTS #46 processing with the flags browsers use
// (non-transitional, CheckBidi and CheckJoiners on, CheckHyphens, UseSTD3ASCIIRules and
// VerifyDnsLength off).

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tandemo_helper::url_detail {

// `domain` is UTF-8 (already percent-decoded). The result is lower-case ASCII and contains no
// forbidden domain code point.
Result<std::string> domain_to_ascii(std::string_view domain);

bool is_forbidden_host_code_point(char32_t c);
bool is_forbidden_domain_code_point(char32_t c);

// The dot-separated labels of a domain, empty ones kept ("a..b" gives "a", "", "b").
std::vector<std::string_view> split_on_dots(std::string_view text);

}  // namespace tandemo_helper::url_detail
