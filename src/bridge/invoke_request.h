#pragma once

// The request a page posts through the command channel: a JSON text naming the command and its
// arguments. Parsing refuses whatever could cost more than an honest request ever needs.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tandemo_helper {

struct InvokeRequest {
  std::string command;
  nlohmann::json args;  // an object, or null when the page sent none
};

// Arrays and objects nested deeper than this are refused before anything is built from them:
// no command takes more than two levels, and copying or destroying a value recurses per level.
inline constexpr std::size_t kMaxInvokeNesting = 32;

// `text` is the whole payload with its length; an embedded NUL is refused rather than cut at.
// Errors are the channel's "invalid invoke payload: ..." texts.
Result<InvokeRequest> parse_invoke_request(std::string_view text);

}  // namespace tandemo_helper
