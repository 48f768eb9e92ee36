#pragma once

// Which X key types what, decided from a copy of the server's core keyboard mapping alone: the
// key a virtual key is pressed on, and the keystrokes that type a text. No connection: the
// synthesiser reads the mapping and carries out the choice.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "input/key_names.h"

namespace tandemo_helper {

// The core keyboard mapping: `symbols[(code - min_code) * per_code + column]`.
struct XKeymap {
  int min_code = 0;
  int max_code = 0;
  int per_code = 0;
  std::vector<unsigned long> symbols;
  std::vector<unsigned char> spare_codes;  // key codes without any symbol, highest first

  // The mapping of key codes `min_code` to `max_code` as the server gives it.
  static XKeymap from_table(int min_code, int max_code, int per_code,
                            std::vector<unsigned long> symbols);

  unsigned long symbol(int code, int column) const;
  // The key code carrying `keysym` in `column` (any column when nullopt), or 0.
  unsigned char code_for(unsigned long keysym, std::optional<int> column) const;
  // Whether `code` lies in the mapping and gives any symbol at all.
  bool has_key(int code) const;
};

// How a virtual key is pressed in a keymap: on `code`, or (code 0) on a spare key code lent
// `spare_symbol`.
struct KeyChoice {
  unsigned char code = 0;
  unsigned long spare_symbol = 0;
};

KeyChoice choose_key(VirtualKey key, const XKeymap& map);

// The key symbol of a character: Latin-1 characters have key symbols equal to their code point;
// everything else uses the Unicode key symbol range.
unsigned long keysym_for_char(char32_t cp);

// One character of a text as typed: on the layout's key `code` (with Shift when `shifted`), or
// (code 0) on a spare key code lent `remap_symbol`.
struct Keystroke {
  unsigned char code = 0;
  bool shifted = false;
  unsigned long remap_symbol = 0;

  bool operator==(const Keystroke&) const = default;
};

// The keystrokes that type `text` in `map`. Keys of the mapping type the intended character only
// in the first group and with neither Shift nor Caps Lock in effect (`plain_state`); otherwise,
// and for a key the remote side holds (`held`), the character goes through a spare code.
std::vector<Keystroke> plan_keystrokes(std::u32string_view text, const XKeymap& map,
                                       bool plain_state,
                                       const std::function<bool(unsigned char code)>& held);

}  // namespace tandemo_helper
