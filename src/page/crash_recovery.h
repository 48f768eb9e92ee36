#pragma once

// What happens when the engine's process for a page ends: the page is loaded again, unless it has
// already been reloaded that way three times within the last minute; then a plain page of the
// program's own says it stopped working, so that a page that keeps crashing cannot keep the
// window reloading forever.

#include <chrono>
#include <cstddef>
#include <deque>
#include <string_view>

namespace tandemo_helper {

inline constexpr std::size_t kMaxQuickRecoveries = 3;
inline constexpr std::chrono::seconds kRecoveryWindow{60};

// The page shown once reloading has been given up.
extern const std::string_view kPageFailedHtml;

class CrashRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  // True: reload the page (and this reload is counted). False: give up and show kPageFailedHtml.
  bool may_reload(Clock::time_point now);

 private:
  std::deque<Clock::time_point> reloads_;
};

}  // namespace tandemo_helper
