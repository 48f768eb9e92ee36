// Command-channel payloads as any page may post them: parsed, and what is accepted written out
// again, which walks the whole argument tree as every later use of it does.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/invoke_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = tandemo_helper::parse_invoke_request(text);
  if (!request)
    return 0;
  if (!request->args.is_null() && !request->args.is_object())
    std::abort();
  const nlohmann::json copy = request->args;
  (void)copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return 0;
}
