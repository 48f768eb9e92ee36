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

}  // namespace tandemo_helper
