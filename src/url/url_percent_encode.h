#pragma once

// The percent-encode sets of the URL Standard and the percent-decoding that host parsing needs.

#include <string>
#include <string_view>

namespace tandemo_helper::url_detail {

// Each set contains the one before it, except special-query, which adds "'" to query, and
// fragment, which branches off C0 control.
enum class EncodeSet {
  kC0Control,
  kFragment,
  kQuery,
  kSpecialQuery,
  kPath,
  kUserinfo,
  kComponent,
};

// Whether the (ASCII) byte must be percent-encoded in `set`. Bytes of non-ASCII code points
// are always encoded.
bool must_encode(unsigned char byte, EncodeSet set);

// Appends the UTF-8 bytes of `text`, each byte in `set` written as "%XX" (upper-case hex).
void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set);

// Replaces every "%XX" with its byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace tandemo_helper::url_detail
