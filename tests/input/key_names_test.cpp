#include "input/key_names.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tandemo_helper {
namespace {

TEST(KeyForCode, RuleFamiliesAndExactNames) {
  const std::pair<const char*, std::optional<VirtualKey>> cases[] = {
      // Letters: exactly one capital after "Key"; any other "Key..." name is unknown.
      {"KeyA", 0x41},
      {"KeyZ", 0x5A},
      {"Keya", {}},
      {"KeyAB", {}},
      {"Key", {}},
      {"Key1", {}},
      // Digits, with the number rule's plus sign and leading zeros.
      {"Digit0", 0x30},
      {"Digit9", 0x39},
      {"Digit+7", 0x37},
      {"Digit07", 0x37},
      {"Digit10", {}},
      {"Digit-1", {}},
      {"Digit", {}},
      {"Digit+", {}},
      {"Digit++1", {}},
      {"Digit 1", {}},
      {"Digit1 ", {}},
      // Numpad digits; a non-numeric rest falls through to the exact names.
      {"Numpad0", 0x60},
      {"Numpad5", 0x65},
      {"Numpad09", 0x69},
      {"Numpad10", {}},
      {"Numpad255", {}},
      {"Numpad256", {}},
      {"Numpad", {}},
      {"NumpadAdd", 0x6B},
      {"NumpadEnter", 0x0D},
      {"NumpadEqual", {}},
      {"NumpadComma", {}},
      // Function keys 1..20; values that are not numbers fall through to the table.
      {"F1", 0x70},
      {"F12", 0x7B},
      {"F20", 0x83},
      {"F05", 0x74},
      {"F+5", 0x74},
      {"F0", {}},
      {"F21", {}},
      {"F24", {}},
      {"F", {}},
      {"F256", {}},
      {"Fx", {}},
      {"F00000000000000000000001", 0x70},
      // The exact table, sides kept for Shift and Control only.
      {"Enter", 0x0D},
      {"Tab", 0x09},
      {"Space", 0x20},
      {"Backspace", 0x08},
      {"Escape", 0x1B},
      {"Delete", 0x2E},
      {"Insert", 0x2D},
      {"Home", 0x24},
      {"End", 0x23},
      {"PageUp", 0x21},
      {"PageDown", 0x22},
      {"ArrowLeft", 0x25},
      {"ArrowUp", 0x26},
      {"ArrowRight", 0x27},
      {"ArrowDown", 0x28},
      {"CapsLock", 0x14},
      {"PrintScreen", 0x2C},
      {"ContextMenu", 0x5D},
      {"ShiftLeft", 0xA0},
      {"ShiftRight", 0xA1},
      {"ControlLeft", 0xA2},
      {"ControlRight", 0xA3},
      {"AltLeft", 0x12},
      {"AltRight", 0x12},
      {"MetaLeft", 0x5B},
      {"MetaRight", 0x5B},
      {"NumpadSubtract", 0x6D},
      {"NumpadMultiply", 0x6A},
      {"NumpadDivide", 0x6F},
      {"NumpadDecimal", 0x6E},
      {"Minus", 0xBD},
      {"Equal", 0xBB},
      {"Comma", 0xBC},
      {"Period", 0xBE},
      {"Semicolon", 0xBA},
      {"Slash", 0xBF},
      {"Backquote", 0xC0},
      {"BracketLeft", 0xDB},
      {"Backslash", 0xDC},
      {"BracketRight", 0xDD},
      {"Quote", 0xDE},
      {"IntlBackslash", 0xE2},
      // Everything else.
      {"enter", {}},
      {"ENTER", {}},
      {"Enter ", {}},
      {"NumLock", {}},
      {"ScrollLock", {}},
      {"Pause", {}},
      {"AudioVolumeUp", {}},
      {"", {}},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(key_for_code(name), expected) << name;
  }
}

TEST(KeyForCode, EveryRuleFamilyNameIsKnown) {
  int known = 0;
  for (char c = 'A'; c <= 'Z'; ++c)
    known += key_for_code(std::string("Key") + c).has_value();
  for (int i = 0; i <= 9; ++i) {
    known += key_for_code("Digit" + std::to_string(i)).has_value();
    known += key_for_code("Numpad" + std::to_string(i)).has_value();
  }
  for (int i = 1; i <= 20; ++i)
    known += key_for_code("F" + std::to_string(i)).has_value();
  EXPECT_EQ(known, 66);
}

}  // namespace
}  // namespace tandemo_helper
