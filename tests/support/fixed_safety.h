#pragma once

// A desktop whose safety promises the test sets: every promise holds unless a test says
// otherwise. It keeps the listener the program gives it for withdrawn grants, so a test can play
// the desktop that withdraws one. Log lines the rules write are kept in `lines`.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop_safety.h"
#include "session/safety_rules.h"

namespace tandemo_helper::testing {

class FixedSafety final : public DesktopSafety {
 public:
  FixedSafety() = default;
  explicit FixedSafety(SafetyPromises promises) : value(promises) {}
  SafetyPromises promises() const override { return value; }
  GrantDialog grant_dialog() const override { return dialog; }
  void on_grant_withdrawn(std::function<void(const std::string& reason)> ended) override {
    withdrawal_listener = std::move(ended);
  }
  void withdraw(const std::string& reason) const {
    if (withdrawal_listener)
      withdrawal_listener(reason);
  }
  SafetyPromises value{true, true, true};
  GrantDialog dialog;
  std::function<void(const std::string& reason)> withdrawal_listener;
};

// Collects log lines; the tests read it only once the code under test has finished.
struct LogLines {
  LogLine sink() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
  std::vector<std::string> lines;
};

}  // namespace tandemo_helper::testing
