#pragma once

// A desktop whose safety promises the test sets: every promise holds unless a test says
// otherwise. Log lines the rules write are kept in `lines`.

#include <string>
#include <vector>

#include "platform/desktop_safety.h"
#include "session/safety_rules.h"

namespace tandemo_helper::testing {

class FixedSafety final : public DesktopSafety {
 public:
  SafetyPromises promises() const override { return value; }
  SafetyPromises value{true, true, true};
};

// Collects log lines; the tests read it only once the code under test has finished.
struct LogLines {
  LogLine sink() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
  std::vector<std::string> lines;
};

}  // namespace tandemo_helper::testing
