#pragma once

// The keymap of the program's own virtual keyboard on a wlroots compositor. A virtual keyboard
// brings its keymap along, and applications read its keys with that keymap, not with the local
// user's: the keymap is built here from the keys remote input types. Every virtual key of a PC
// keyboard sits at its US position with what a US layout gives it (letters and Shift as a local
// US keyboard has them); each character of a text gets a key of its own, on one level, so a
// modifier the peer holds cannot change it. The keys lent to characters are kept for later
// texts and given to other characters when they run out, the longest unused first.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/key_names.h"

namespace tandemo_helper {

class VirtualKeymap {
 public:
  // Built from the US layout of the system's keyboard descriptions (xkeyboard-config); keys the
  // descriptions lack get the US symbol of their virtual key.
  VirtualKeymap();

  // The keymap in XKB's text form, for the compositor.
  const std::string& text() const { return text_; }
  // The XKB key code (evdev code + 8) that types `key`, or nothing for a code of no key.
  std::optional<std::uint32_t> code_of_key(VirtualKey key) const;
  // Gives each of `symbols` a key of its own. False when the keymap is unchanged (all had a key
  // already); true when it changed and must be sent again. Symbols beyond the keys there are to
  // lend are left out: `code_of_symbol` then has none for them.
  bool lend_keys(std::span<const std::uint32_t> symbols);
  // The key lent to `symbol`, if any.
  std::optional<std::uint32_t> code_of_symbol(std::uint32_t symbol) const;

 private:
  struct Key {
    std::uint32_t code = 0;
    std::vector<std::uint32_t> symbols;  // by level
  };
  struct LentKey {
    std::uint32_t code = 0;
    std::uint32_t symbol = 0;
    std::uint64_t last_use = 0;
  };
  void write_text();

  std::vector<Key> keys_;                   // the virtual keys', by code
  std::vector<std::uint32_t> spare_codes_;  // codes no virtual key uses, for characters
  std::vector<LentKey> lent_;
  std::uint64_t uses_ = 0;
  std::string text_;
};

}  // namespace tandemo_helper
