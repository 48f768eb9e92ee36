#include "bridge/invoke_request.h"

#include <string>
#include <utility>

namespace tandemo_helper {
namespace {

Error invalid(std::string_view why) {
  return make_error("invalid invoke payload: " + std::string(why));
}

}  // namespace

std::string oversized_request_message() {
  return invalid("request over " + std::to_string(kMaxInvokeRequestBytes) + " bytes").message;
}

Result<InvokeRequest> parse_invoke_request(std::string_view text) {
  if (text.size() > kMaxInvokeRequestBytes)
    return make_error(oversized_request_message());
  if (text.find('\0') != std::string_view::npos)
    return invalid("embedded NUL character");

  // The parser itself keeps its levels on the heap; what recurses per level is copying and
  // destroying the tree it builds. So a level too deep is dropped before it is built (the
  // callback's depth counts the levels around the value, 0 for the outer one).
  bool too_deep = false;
  auto limit_depth = [&too_deep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                       event == nlohmann::json::parse_event_t::array_start;
    if (opens && static_cast<std::size_t>(depth) >= kMaxInvokeNesting) {
      too_deep = true;
      return false;
    }
    return true;
  };
  nlohmann::json request = nlohmann::json::parse(text, limit_depth, /*allow_exceptions=*/false);
  if (too_deep)
    return invalid("nested too deeply");
  if (request.is_discarded() || !request.is_object())
    return invalid("expected a JSON object");

  auto command = request.find("command");
  if (command == request.end() || !command->is_string())
    return invalid("missing command name");
  InvokeRequest result{command->get<std::string>(), nullptr};
  if (auto args = request.find("args"); args != request.end())
    result.args = std::move(*args);
  if (!result.args.is_null() && !result.args.is_object())
    return invalid("args must be an object");
  return result;
}

}  // namespace tandemo_helper
