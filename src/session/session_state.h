#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tandemo_helper {

using MonotonicTime = std::chrono::steady_clock::time_point;

// A consent is good for a control session that starts within 60 seconds of it, counted in
// whole seconds.
inline constexpr std::chrono::seconds kConsentLifetime{60};
inline bool consent_expired(MonotonicTime granted_at, MonotonicTime now) {
  return std::chrono::duration_cast<std::chrono::seconds>(now - granted_at) >= kConsentLifetime;
}

// Who is watching and who is controlling this computer. Transitions belong to the session
// lifecycle; see AppState for the locking rule.
struct SessionState {
  std::optional<std::string> controller_name;
  std::optional<std::string> sharing_name;
  std::optional<MonotonicTime> consent_granted_at;
  // Whom the user allowed, as the prompt named them (sanitised); it means something only while
  // `consent_granted_at` is present. A control session starts only for this name, so the banner
  // names the peer the user said yes to.
  std::optional<std::string> consented_name;
  bool control_active = false;

  // Control ends: remote input is refused, and no consent is left for another session to take up.
  void end_control() {
    control_active = false;
    consent_granted_at.reset();
    controller_name.reset();
  }
  // Control and sharing end together.
  void end_all() {
    sharing_name.reset();
    end_control();
  }
};

}  // namespace tandemo_helper
