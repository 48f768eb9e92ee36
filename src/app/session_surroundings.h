#pragma once

// The program's side of the session lifecycle: the tray's stop item and what ending a session
// drives outside the session feature.

#include "app/app_state.h"
#include "platform/window_shell.h"
#include "session/session_lifecycle.h"

namespace tandemo_helper {

// Enables or disables the tray's "Stop screen control" item once the tray has handed it over.
void set_stop_item_enabled(AppState& state, bool enabled);

// What the session lifecycle drives besides its own windows: the input thread, the tray's stop
// item and the main window.
SessionSurroundings session_surroundings(AppState& state, WindowShell& shell);

}  // namespace tandemo_helper
