#pragma once

// Argument extraction for the commands: a page-supplied key must be present with exactly the
// JSON type the command takes; no conversion is done.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tandemo_helper {

// "invalid args `{key}` for command `{command}`: {decoder message}"
Result<std::string> text_argument(const nlohmann::json& args, std::string_view command,
                                  std::string_view key);
Result<bool> bool_argument(const nlohmann::json& args, std::string_view command,
                           std::string_view key);

// The argument types that several features' commands take.
struct NoArguments {
  static Result<NoArguments> decode(const nlohmann::json&, std::string_view) {
    return NoArguments{};
  }
};

// "name": text, the peer's name as the page gives it.
struct PeerName {
  std::string name;
  static Result<PeerName> decode(const nlohmann::json& args, std::string_view command);
};

}  // namespace tandemo_helper
