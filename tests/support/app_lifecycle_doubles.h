#pragma once

// Stand-ins for what the application lifecycle asks of the session and of the updater, for tests
// that check the lifecycle alone.

#include "app/app_lifecycle.h"
#include "app/app_state.h"
#include "session/session_state.h"

namespace tandemo_helper::testing {

// end_sharing as far as the state goes: forget the sharing peer, end control, tell the input
// thread that control ended. The indicators and the shortcut come with the session lifecycle.
class StateOnlySessionEnder final : public SessionEnder {
 public:
  explicit StateOnlySessionEnder(AppState& state) : state_(state) {}
  void end_sharing() override {
    state_.session.lock([](SessionState& session) { session.end_all(); });
    (void)state_.input_sender.end_control();
  }

 private:
  AppState& state_;
};

// No update is ever pending.
class NoPendingUpdate final : public InstallOnQuit {
 public:
  bool install_pending_update() override { return false; }
};

}  // namespace tandemo_helper::testing
