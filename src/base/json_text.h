#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tandemo_helper {

// Names an unexpected JSON value the way a typed decoder reports it in its messages:
// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "sequence",
// "map".
std::string describe_json_value(const nlohmann::json& value);

}  // namespace tandemo_helper
