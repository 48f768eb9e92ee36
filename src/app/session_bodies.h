#pragma once

// The consent and session commands, and the program's ways of ending a session, bound to the
// session feature.

#include <string>

#include "app/app_lifecycle.h"
#include "app/app_state.h"
#include "session/consent_prompt.h"
#include "session/session_commands.h"
#include "session/session_lifecycle.h"

namespace tandemo_helper {

class SessionBodies final : public ConsentCommands, public SessionCommands, public SessionEnder {
 public:
  SessionBodies(ConsentPrompt& consent, SessionLifecycle& lifecycle)
      : consent_(consent), lifecycle_(lifecycle) {}

  bool ask_permission(const std::string& name) override { return consent_.ask_permission(name); }
  void answer_ask(bool allow) override { consent_.answer_ask(allow); }
  void session_started(const std::string& name) override { lifecycle_.session_started(name); }
  void session_ended() override { lifecycle_.session_ended(); }
  void sharing_started(const std::string& name) override { lifecycle_.sharing_started(name); }
  void sharing_ended() override { lifecycle_.sharing_ended(); }
  void stop_session() override { lifecycle_.stop_session(); }
  void end_sharing() override { lifecycle_.end_sharing(); }

 private:
  ConsentPrompt& consent_;
  SessionLifecycle& lifecycle_;
};

// Enables or disables the tray's "Stop screen control" item once the tray has handed it over.
void set_stop_item_enabled(AppState& state, bool enabled);

// What the session lifecycle drives besides its own windows: the input thread, the tray's stop
// item and the main window.
SessionSurroundings session_surroundings(AppState& state, WindowShell& shell);

}  // namespace tandemo_helper
