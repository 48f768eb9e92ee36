#pragma once

// A session lifecycle on the in-memory shell, with a 1920 x 1080 primary monitor and the main
// window. What it does to the windows and to its surroundings goes to `shell.log` in order;
// drain() runs what it posted and takes the log.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "fake_shell.h"
#include "fake_shortcuts.h"
#include "fixed_safety.h"
#include "session/session_lifecycle.h"

namespace tandemo_helper::testing {

struct SessionFixture {
  SessionFixture() {
    shell.primary = Monitor{{0, 0}, {1920, 1080}, 1.0};
    shell.add(kMainWindowLabel);
  }
  SessionSurroundings surroundings() {
    return {[this] {
              when_input_ended = session.get();
              shell.log.push_back("end remote input");
            },
            [this](bool on) { shell.log.push_back(on ? "stop item on" : "stop item off"); },
            [this] { shell.log.push_back("show main window"); }};
  }
  // The user allowed "Ada" `ago`.
  void consent(std::chrono::seconds ago = std::chrono::seconds(1)) {
    session.lock([&](SessionState& s) {
      s.consent_granted_at = now - ago;
      s.consented_name = "Ada";
    });
  }
  std::vector<std::string> drain() {
    shell.run_posted();
    std::vector<std::string> log;
    for (std::string& line : shell.log) {
      if (line != "post")
        log.push_back(line);
    }
    shell.log.clear();
    return log;
  }
  SessionState state() { return session.get(); }

  MonotonicTime now = MonotonicTime(std::chrono::hours(1000));
  std::optional<SessionState> when_input_ended;  // the state as the input thread is told
  FakeShell shell;
  Guarded<SessionState> session;
  FakeShortcuts shortcuts;
  FixedSafety safety;
  LogLines lines;
  std::optional<SessionLifecycle> lifecycle{
      std::in_place,  shell,  session,      shortcuts,
      surroundings(), safety, lines.sink(), [this] { return now; }};
};

}  // namespace tandemo_helper::testing
