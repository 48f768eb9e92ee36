#pragma once

#include <chrono>
#include <string>

namespace tandemo_helper {

// The one sign-in waiting for its link: the PKCE verifier and when it was made, on the
// monotonic clock.
struct PendingSignIn {
  std::string code_verifier;
  std::chrono::steady_clock::time_point created_at;
};

}  // namespace tandemo_helper
