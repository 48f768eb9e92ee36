#include "input/held_input_ledger.h"

#include <algorithm>

namespace tandemo_helper {
namespace {

using Kind = HeldInputChange::Kind;

bool known_kind(std::uint8_t kind) {
  return kind >= static_cast<std::uint8_t>(Kind::kKeyDown) &&
         kind <= static_cast<std::uint8_t>(Kind::kButtonUp);
}

}  // namespace

HeldInputRecord encode_held_input_change(const HeldInputChange& change) {
  return {static_cast<std::uint8_t>(change.kind), static_cast<std::uint8_t>(change.code & 0xFF),
          static_cast<std::uint8_t>(change.code >> 8)};
}

bool HeldInputLedger::apply(const HeldInputChange& change) {
  switch (change.kind) {
    case Kind::kKeyDown:
      if (std::ranges::find(keys_, change.code) != keys_.end())
        return false;
      keys_.push_back(change.code);
      return true;
    case Kind::kKeyUp:
      return std::erase(keys_, change.code) > 0;
    case Kind::kButtonDown:
      buttons_.push_back(change.code);
      return true;
    case Kind::kButtonUp: {
      const auto held = std::ranges::find(buttons_, change.code);
      if (held == buttons_.end())
        return false;
      buttons_.erase(held);
      return true;
    }
  }
  return false;
}

std::vector<HeldInputChange> HeldInputLedger::releases() const {
  std::vector<HeldInputChange> out;
  out.reserve(keys_.size() + buttons_.size());
  for (VirtualKey key : keys_)
    out.push_back({Kind::kKeyUp, key});
  for (std::uint16_t button : buttons_)
    out.push_back({Kind::kButtonUp, button});
  return out;
}

void HeldInputDecoder::feed(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) {
    partial_[partial_size_++] = byte;
    if (partial_size_ < kHeldInputRecordSize)
      continue;
    partial_size_ = 0;
    if (!known_kind(partial_[0]))
      continue;
    ledger_.apply({static_cast<Kind>(partial_[0]),
                   static_cast<std::uint16_t>(partial_[1] | (partial_[2] << 8))});
  }
}

}  // namespace tandemo_helper
