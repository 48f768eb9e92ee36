#include "backends/linux/input/x_keymap.h"

#include <X11/X.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <utility>

#include "backends/linux/input/vk_key_positions.h"
#include "backends/linux/input/vk_keysyms.h"

namespace tandemo_helper {

XKeymap XKeymap::from_table(int min_code, int max_code, int per_code,
                            std::vector<unsigned long> symbols) {
  XKeymap map;
  map.min_code = min_code;
  map.max_code = max_code;
  map.per_code = per_code;
  map.symbols = std::move(symbols);
  for (int code = map.max_code; code >= map.min_code; --code) {
    bool empty = true;
    for (int c = 0; c < map.per_code && empty; ++c)
      empty = map.symbol(code, c) == NoSymbol;
    if (empty)
      map.spare_codes.push_back(static_cast<unsigned char>(code));
  }
  return map;
}

unsigned long XKeymap::symbol(int code, int column) const {
  return symbols[static_cast<std::size_t>((code - min_code) * per_code + column)];
}

unsigned char XKeymap::code_for(unsigned long keysym, std::optional<int> column) const {
  // Lower columns first, like XKeysymToKeycode: the unshifted key wins.
  for (int c = column.value_or(0); c < (column ? *column + 1 : per_code); ++c) {
    for (int code = min_code; code <= max_code; ++code) {
      if (symbol(code, c) == keysym)
        return static_cast<unsigned char>(code);
    }
  }
  return 0;
}

bool XKeymap::has_key(int code) const {
  if (code < min_code || code > max_code)
    return false;
  for (int c = 0; c < per_code; ++c) {
    if (symbol(code, c) != NoSymbol)
      return true;
  }
  return false;
}

KeyChoice choose_key(VirtualKey key, const XKeymap& map) {
  const KeySym us_symbol = keysym_for_virtual_key(key);
  const std::optional<int> position = x_keycode_of_virtual_key(key);
  const bool has_position = position && map.has_key(*position);
  const auto on_position = [&] { return KeyChoice{static_cast<unsigned char>(*position), 0}; };
  const auto first_level_code = [&map](KeySym symbol) -> unsigned char {
    return symbol == NoSymbol ? 0 : map.code_for(symbol, 0);
  };
  switch (placement_of_virtual_key(key)) {
    case KeyPlacement::kLetter:
      // Letters follow the layout: on AZERTY, KeyA types "a" wherever that key is. A layout
      // without Latin letters types what its key at the US position gives, as Windows does.
      if (const unsigned char code = first_level_code(us_symbol))
        return {code, 0};
      if (has_position)
        return on_position();
      break;
    case KeyPlacement::kPhysical:
      if (has_position)
        return on_position();
      if (const unsigned char code = first_level_code(us_symbol))
        return {code, 0};
      break;
    case KeyPlacement::kKeypadSymbol: {
      // Only a key that gives the symbol on its first level types it whatever NumLock says;
      // keypads give their digits on the second level. The layout still decides the symbol
      // (a comma for the decimal key on many European layouts).
      KeySym symbol = us_symbol;
      if (has_position && IsKeypadKey(map.symbol(*position, 1)))
        symbol = map.symbol(*position, 1);
      if (const unsigned char code = first_level_code(symbol))
        return {code, 0};
      return {0, symbol};
    }
    case KeyPlacement::kSymbol:
      if (const unsigned char code = first_level_code(us_symbol))
        return {code, 0};
      break;
  }
  return {0, us_symbol};
}

unsigned long keysym_for_char(char32_t cp) {
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF))
    return cp;
  return 0x01000000 | cp;
}

std::vector<Keystroke> plan_keystrokes(std::u32string_view text, const XKeymap& map,
                                       bool plain_state,
                                       const std::function<bool(unsigned char code)>& held) {
  const unsigned char shift_code = map.code_for(XK_Shift_L, std::nullopt);
  std::vector<Keystroke> strokes;
  strokes.reserve(text.size());
  for (char32_t cp : text) {
    const KeySym keysym = keysym_for_char(cp);
    Keystroke stroke{0, false, keysym};
    if (plain_state) {
      // A key the remote side holds keeps being held: its character goes through a spare code.
      if (const unsigned char code = map.code_for(keysym, 0); code && !held(code)) {
        stroke = Keystroke{code, false, NoSymbol};
      } else if (const unsigned char shifted = map.code_for(keysym, 1);
                 !code && shifted && shift_code && !held(shifted)) {
        stroke = Keystroke{shifted, true, NoSymbol};
      }
    }
    strokes.push_back(stroke);
  }
  return strokes;
}

}  // namespace tandemo_helper
