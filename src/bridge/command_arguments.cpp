#include "bridge/command_arguments.h"

#include "base/json_text.h"

namespace tandemo_helper {
namespace {

using nlohmann::json;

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
    return argument_error(command, key,
                          "invalid type: " + describe_json_value(args) + ", expected a map");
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
                          "invalid type: " + describe_json_value(**value) + ", expected a string");
  }
  return (*value)->get<std::string>();
}

Result<bool> bool_argument(const json& args, std::string_view command, std::string_view key) {
  Result<const json*> value = find_argument(args, command, key);
  if (!value)
    return value.error();
  if (!(*value)->is_boolean()) {
    return argument_error(command, key,
                          "invalid type: " + describe_json_value(**value) + ", expected a boolean");
  }
  return (*value)->get<bool>();
}

Result<PeerName> PeerName::decode(const nlohmann::json& args, std::string_view command) {
  Result<std::string> name = text_argument(args, command, "name");
  if (!name)
    return name.error();
  return PeerName{std::move(*name)};
}

}  // namespace tandemo_helper
