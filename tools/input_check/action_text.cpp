#include "action_text.h"

#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "input/input_message.h"

namespace tandemo_helper {
namespace {

// Shortest decimal that reads back as the same double, never in exponent form: 0.5, 1, -3.
std::string number(double value) {
  char buf[512];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return ec == std::errc{} ? std::string(buf, end) : std::string("?");
}

std::string mods_suffix(const std::optional<Mods>& mods) {
  if (!mods)
    return "";
  std::string names;
  const std::pair<bool, const char*> flags[] = {
      {mods->ctrl, "ctrl"}, {mods->shift, "shift"}, {mods->alt, "alt"}, {mods->meta, "meta"}};
  for (const auto& [on, name] : flags) {
    if (!on)
      continue;
    if (!names.empty())
      names += ',';
    names += name;
  }
  return " mods=" + (names.empty() ? std::string("none") : names);
}

std::string describe(const MoveAction& a) {
  return "move " + number(a.to.x) + " " + number(a.to.y);
}
std::string describe(const ButtonAction& a) {
  std::string text = (a.down ? "down " : "up ") + std::to_string(static_cast<int>(a.button));
  if (a.position)
    text += " at " + number(a.position->x) + " " + number(a.position->y);
  return text;
}
std::string describe(const WheelAction& a) {
  return "wheel " + std::to_string(a.dx) + " " + std::to_string(a.dy);
}
std::string describe(const KeyAction& a) {
  char code[8];
  std::snprintf(code, sizeof code, "0x%02x", static_cast<unsigned>(a.key));
  return std::string("key ") + code + (a.down ? " down" : " up");
}
std::string describe(const TextAction& a) {
  return "text " + nlohmann::json(a.text).dump(-1, ' ', /*ensure_ascii=*/false);
}
std::string describe(const ReleaseAllAction&) {
  return "release";
}

}  // namespace

std::string describe_input_message(std::string_view text) {
  const auto action = parse_input_message_text(text);
  if (!action)
    return "dropped";
  return std::visit([](const auto& a) { return describe(a); }, *action) +
         mods_suffix(action_mods(*action));
}

}  // namespace tandemo_helper
