#include "bridge/command_arguments.h"

namespace tandemo_helper {
namespace {

using nlohmann::json;

// Describes an unexpected JSON value the way a typed decoder reports it.
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      return "string " + value.dump();
    case json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

Error argument_error(std::string_view command, std::string_view key, const std::string& message) {
  return make_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                    "`: " + message);
}

// The value under `key`, or the decoder's message for why there is none.
Result<const json*> find_argument(const json& args, std::string_view command,
                                  std::string_view key) {
  if (args.is_null())
    return argument_error(command, key, "missing field `" + std::string(key) + "`");
  if (!args.is_object()) {
    return argument_error(command, key, "invalid type: " + describe(args) + ", expected a map");
  }
  auto it = args.find(key);
  if (it == args.end()) {
    return argument_error(command, key, "missing field `" + std::string(key) + "`");
  }
  return &*it;
}

}  // namespace

Result<std::string> text_argument(const json& args, std::string_view command,
                                  std::string_view key) {
  Result<const json*> value = find_argument(args, command, key);
  if (!value)
    return value.error();
  if (!(*value)->is_string()) {
    return argument_error(command, key,
                          "invalid type: " + describe(**value) + ", expected a string");
  }
  return (*value)->get<std::string>();
}

Result<bool> bool_argument(const json& args, std::string_view command, std::string_view key) {
  Result<const json*> value = find_argument(args, command, key);
  if (!value)
    return value.error();
  if (!(*value)->is_boolean()) {
    return argument_error(command, key,
                          "invalid type: " + describe(**value) + ", expected a boolean");
  }
  return (*value)->get<bool>();
}

}  // namespace tandemo_helper
