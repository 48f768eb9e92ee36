#pragma once

// What remote input holds pressed, kept by a second process so that it can still be released
// when the program ends without releasing it itself (killed, or aborted by a library). The
// program reports each change as a small fixed-size record; the keeper applies the records in
// order and, at the end, releases what is left.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/synthesizer.h"

namespace tandemo_helper {

struct HeldInputChange {
  enum class Kind : std::uint8_t { kKeyDown = 1, kKeyUp = 2, kButtonDown = 3, kButtonUp = 4 };
  Kind kind = Kind::kKeyDown;
  // A virtual-key code for keys, a MouseButton value for buttons.
  std::uint16_t code = 0;
  bool operator==(const HeldInputChange&) const = default;
};

inline constexpr std::size_t kHeldInputRecordSize = 3;
using HeldInputRecord = std::array<std::uint8_t, kHeldInputRecordSize>;

HeldInputRecord encode_held_input_change(const HeldInputChange& change);

// The keys and buttons held, with the same rules as the input thread's own record: a key is held
// once however often it is pressed, a button once per press, and a release of something not held
// changes nothing.
class HeldInputLedger {
 public:
  // Whether the change altered what is held.
  bool apply(const HeldInputChange& change);
  bool empty() const { return keys_.empty() && buttons_.empty(); }
  // The releases that leave nothing held, in the order the input thread releases everything:
  // the keys oldest first, then each button press oldest first.
  std::vector<HeldInputChange> releases() const;

 private:
  std::vector<VirtualKey> keys_;
  std::vector<std::uint16_t> buttons_;
};

// Turns a byte stream of records into changes applied to a ledger. Reads may split a record;
// the part is kept until the rest arrives. A record of an unknown kind is skipped.
class HeldInputDecoder {
 public:
  explicit HeldInputDecoder(HeldInputLedger& ledger) : ledger_(ledger) {}
  void feed(std::span<const std::uint8_t> bytes);

 private:
  HeldInputLedger& ledger_;
  HeldInputRecord partial_{};
  std::size_t partial_size_ = 0;
};

}  // namespace tandemo_helper
