#include "input/key_names.h"

#include <array>
#include <utility>

namespace tandemo_helper {
namespace {

// "One or more digits, optionally after a single plus sign, with a value that fits in 8 bits".
// Leading zeros are fine, so "07" and "+7" both read as 7.
std::optional<unsigned> small_number(std::string_view text) {
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  if (text.empty())
    return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255)
      return std::nullopt;
  }
  return value;
}

constexpr std::array<std::pair<std::string_view, VirtualKey>, 44> kExactNames{{
    {"Enter", 0x0D},        {"NumpadEnter", 0x0D},    {"Tab", 0x09},
    {"Space", 0x20},        {"Backspace", 0x08},      {"Escape", 0x1B},
    {"Delete", 0x2E},       {"Insert", 0x2D},         {"Home", 0x24},
    {"End", 0x23},          {"PageUp", 0x21},         {"PageDown", 0x22},
    {"ArrowLeft", 0x25},    {"ArrowUp", 0x26},        {"ArrowRight", 0x27},
    {"ArrowDown", 0x28},    {"CapsLock", 0x14},       {"PrintScreen", 0x2C},
    {"ContextMenu", 0x5D},  {"ShiftLeft", 0xA0},      {"ShiftRight", 0xA1},
    {"ControlLeft", 0xA2},  {"ControlRight", 0xA3},   {"AltLeft", 0x12},
    {"AltRight", 0x12},     {"MetaLeft", 0x5B},       {"MetaRight", 0x5B},
    {"NumpadAdd", 0x6B},    {"NumpadSubtract", 0x6D}, {"NumpadMultiply", 0x6A},
    {"NumpadDivide", 0x6F}, {"NumpadDecimal", 0x6E},  {"Minus", 0xBD},
    {"Equal", 0xBB},        {"Comma", 0xBC},          {"Period", 0xBE},
    {"Semicolon", 0xBA},    {"Slash", 0xBF},          {"Backquote", 0xC0},
    {"BracketLeft", 0xDB},  {"Backslash", 0xDC},      {"BracketRight", 0xDD},
    {"Quote", 0xDE},        {"IntlBackslash", 0xE2},
}};

}  // namespace

std::optional<VirtualKey> key_for_code(std::string_view name) {
  if (name.starts_with("Key")) {
    const std::string_view rest = name.substr(3);
    if (rest.size() == 1 && rest[0] >= 'A' && rest[0] <= 'Z') {
      return static_cast<VirtualKey>(rest[0]);
    }
    return std::nullopt;
  }
  if (name.starts_with("Digit")) {
    const auto number = small_number(name.substr(5));
    if (number && *number <= 9)
      return static_cast<VirtualKey>(0x30 + *number);
    return std::nullopt;
  }
  if (name.size() >= 7 && name.starts_with("Numpad")) {
    // A numeric rest decides here; anything else ("Add", "Enter") falls through to the table.
    if (const auto number = small_number(name.substr(6))) {
      if (*number <= 9)
        return static_cast<VirtualKey>(0x60 + *number);
      return std::nullopt;
    }
  }
  if (name.starts_with("F")) {
    if (const auto number = small_number(name.substr(1))) {
      if (*number >= 1 && *number <= 20)
        return static_cast<VirtualKey>(0x70 + *number - 1);
      return std::nullopt;
    }
  }
  for (const auto& [exact, key] : kExactNames) {
    if (name == exact)
      return key;
  }
  return std::nullopt;
}

}  // namespace tandemo_helper
