#pragma once

// Which keys type a key symbol in a desktop's XKB keymap: the key and the level modifiers (Shift,
// AltGr, the fifth level's key) held around it. Used where input is given as key codes only, as
// on a libei keyboard, whose keymap is the compositor's own: a character is typed by the keys
// that give it in the layout the desktop uses, as a local user would type it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"

namespace tandemo_helper {

struct KeyChord {
  std::uint32_t key = 0;                 // evdev key code
  std::vector<std::uint32_t> modifiers;  // evdev codes pressed before the key, released after it
  bool operator==(const KeyChord&) const = default;
};

class XkbKeyChords {
 public:
  // A keymap in XKB's text form, as a desktop hands it over (a trailing NUL is allowed).
  static Result<XkbKeyChords> from_text(std::string_view keymap);
  // The keymap of XKB layout names (rules "evdev", model "pc105"), comma-separated for several
  // groups, as the system's XKB data defines them.
  static Result<XkbKeyChords> from_layouts(const std::string& layouts,
                                           const std::string& variants = {});

  // The chord that types `keysym` in layout group `group` (the first group where the keymap has
  // no such group), with the fewest modifiers and the lowest key code among those; nullopt where
  // the group has no key for it.
  std::optional<KeyChord> chord_for(std::uint32_t keysym, std::uint32_t group) const;

 private:
  std::vector<std::unordered_map<std::uint32_t, KeyChord>> groups_;
};

// The key symbol of a Unicode character, as XKB names it.
std::uint32_t keysym_for_code_point(char32_t code_point);

}  // namespace tandemo_helper
