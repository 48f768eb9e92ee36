#pragma once

// Which spare key codes type the characters of a text that the layout lacks. Every mapping change
// makes every client on the display (the window manager first) read the keyboard mapping again.
// So the key codes lent to a text's characters stay lent to them after the text: the next texts
// with the same characters need no change at all, a character new to them takes over the code
// used longest ago, and all changes of one round go out together. Decided from the mapping and
// the codes lent so far alone; the synthesiser makes the changes and types.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "backends/linux/input/x_keymap.h"

namespace tandemo_helper {

// At most this many codes change their symbol in a second (kCodeChangesAtOnce in a burst, and in
// one round of a text): a flood of ever new characters is typed that much slower instead of
// keeping every client busy reading the mapping.
inline constexpr double kCodeChangesPerSecond = 16;
inline constexpr std::size_t kCodeChangesAtOnce = 8;

class CodeChangeBudget {
 public:
  // How long to wait from `now` before `count` more codes may change their symbol; spends them.
  std::chrono::steady_clock::duration spend(std::size_t count,
                                            std::chrono::steady_clock::time_point now);

 private:
  double budget_ = kCodeChangesAtOnce;  // changes that may be made at once now
  std::optional<std::chrono::steady_clock::time_point> at_;
};

// A spare key code lent to a character of a text, kept for the next texts.
struct TextCode {
  unsigned long keysym = 0;
  std::chrono::steady_clock::time_point last_used;
};
using TextCodes = std::map<unsigned char, TextCode>;

// One round of a text: its strokes up to `end`, each with the code it is typed on.
struct TextRound {
  std::size_t end = 0;
  std::vector<unsigned char> codes;                // per stroke; 0: nothing to type it with
  std::map<unsigned char, unsigned long> changes;  // symbols given to codes before typing
  std::vector<unsigned char> used;                 // lent codes the round types with
  // When a code taken over from another character was last typed with.
  std::chrono::steady_clock::time_point newest_evicted =
      std::chrono::steady_clock::time_point::min();
  bool short_of_codes = false;  // a character found no code at all
};

class TextCodeRounds {
 public:
  using CodeTest = std::function<bool(unsigned char code)>;

  // Plans in `map` with the codes `lent` to texts before (updated as codes are lent), leaving
  // alone the codes `lent_to_key` (held keys the layout lacks) and, in every round, the codes of
  // keys the remote side holds (`held`).
  TextCodeRounds(const XKeymap& map, TextCodes& lent, CodeTest lent_to_key, CodeTest held);

  // The round that starts at `strokes[begin]`: the strokes up to the first one for which no code
  // is left, the missing symbols given codes by as few mapping changes as possible.
  TextRound next(const std::vector<Keystroke>& strokes, std::size_t begin);

 private:
  TextCodes& lent_;
  CodeTest held_;
  std::vector<unsigned char> free_codes_;  // without any symbol, and not lent to a held key
  // A few free codes stay for keys the layout lacks, which the controller may press meanwhile.
  std::size_t kept_for_keys_ = 0;
  std::size_t lendable_ = 0;
};

}  // namespace tandemo_helper
