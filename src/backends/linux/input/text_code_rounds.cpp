#include "backends/linux/input/text_code_rounds.h"

#include <algorithm>
#include <utility>

namespace tandemo_helper {

std::chrono::steady_clock::duration CodeChangeBudget::spend(
    std::size_t count, std::chrono::steady_clock::time_point now) {
  using Seconds = std::chrono::duration<double>;
  if (at_) {
    const double earned = Seconds(now - *at_).count() * kCodeChangesPerSecond;
    budget_ = std::min(budget_ + earned, static_cast<double>(kCodeChangesAtOnce));
  }
  at_ = now;
  std::chrono::steady_clock::duration wait{};
  const double missing = static_cast<double>(count) - budget_;
  if (missing > 0) {
    wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        Seconds(missing / kCodeChangesPerSecond));
    budget_ += missing;
    at_ = now + wait;
  }
  budget_ -= static_cast<double>(count);
  return wait;
}

TextCodeRounds::TextCodeRounds(const XKeymap& map, TextCodes& lent, CodeTest lent_to_key,
                               CodeTest held)
    : lent_(lent), held_(std::move(held)) {
  // Codes lent to text earlier that the server no longer shows with their symbol (the local user
  // or another program changed the mapping since) are not ours any more.
  std::erase_if(lent_, [&](const auto& code) {
    return code.first < map.min_code || code.first > map.max_code ||
           map.symbol(code.first, 0) != code.second.keysym;
  });
  for (unsigned char spare : map.spare_codes) {
    if (!lent_to_key(spare))
      free_codes_.push_back(spare);
  }
  kept_for_keys_ = std::min<std::size_t>(4, free_codes_.size() / 2);
  lendable_ = free_codes_.size() - kept_for_keys_ + lent_.size();
}

TextRound TextCodeRounds::next(const std::vector<Keystroke>& strokes, std::size_t begin) {
  TextRound round;
  std::size_t end = begin;
  for (; end < strokes.size(); ++end) {
    const Keystroke& stroke = strokes[end];
    if (round.changes.size() == kCodeChangesAtOnce)
      break;
    if (stroke.code != 0) {
      // The layout's key, or a code lent to this character earlier and found in the mapping.
      round.codes.push_back(stroke.code);
      if (lent_.contains(stroke.code))
        round.used.push_back(stroke.code);
      continue;
    }
    const auto carrying = std::ranges::find_if(
        lent_, [&](const auto& code) { return code.second.keysym == stroke.remap_symbol; });
    if (carrying != lent_.end()) {
      round.codes.push_back(carrying->first);
      round.used.push_back(carrying->first);
      continue;
    }
    if (lendable_ == 0) {
      round.codes.push_back(0);  // nothing to type it with
      round.short_of_codes = true;
      continue;
    }
    unsigned char code = 0;
    if (free_codes_.size() > kept_for_keys_) {
      // Highest first: the top of the range is where layouts leave long runs of unused codes.
      code = free_codes_.front();
      free_codes_.erase(free_codes_.begin());
    } else {
      // The code of another character, used longest ago, not in this round and not held.
      auto oldest = lent_.end();
      for (auto lent = lent_.begin(); lent != lent_.end(); ++lent) {
        if (std::ranges::find(round.used, lent->first) == round.used.end() && !held_(lent->first) &&
            (oldest == lent_.end() || lent->second.last_used < oldest->second.last_used)) {
          oldest = lent;
        }
      }
      if (oldest == lent_.end())
        break;  // every code is in this round: type what is ready, then the next round
      code = oldest->first;
      round.newest_evicted = std::max(round.newest_evicted, oldest->second.last_used);
    }
    lent_[code] = {stroke.remap_symbol, {}};
    round.changes[code] = stroke.remap_symbol;
    round.codes.push_back(code);
    round.used.push_back(code);
  }
  round.end = end;
  return round;
}

}  // namespace tandemo_helper
