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

// Longer requests are refused before they are parsed. The longest honest ones (a notification's
// title and body, remote text, sign-in) stay far below a kilobyte; parsing megabytes a call would
// let a page grow the program by hundreds of megabytes with a few dozen calls.
inline constexpr std::size_t kMaxInvokeRequestBytes = 64 * 1024;

// The refusal of a request over kMaxInvokeRequestBytes.
std::string oversized_request_message();

// `text` is the whole payload with its length; an embedded NUL is refused rather than cut at, and a
// payload over kMaxInvokeRequestBytes is refused unread.
// Errors are the channel's "invalid invoke payload: ..." texts.
Result<InvokeRequest> parse_invoke_request(std::string_view text);

}  // namespace tandemo_helper
