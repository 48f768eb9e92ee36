/*
 * Maps a window's role to its flags with one switch over default options, so a flag that a case
 * does not name keeps its default.
 */
#include "session/window_roles.h"

namespace tandemo_helper {

WindowOptions window_options_for(WindowRole role) {
  WindowOptions options;
  options.role = role;
  switch (role) {
    case WindowRole::kNormal:
      break;
    case WindowRole::kPrompt:
      options.resizable = false;
      options.minimizable = false;
      options.maximizable = false;
      options.decorations = false;
      options.always_on_top = true;
      options.focused = true;
      break;
    case WindowRole::kIndicatorStrip:
      options.decorations = false;
      options.shadow = false;
      options.resizable = false;
      options.always_on_top = true;
      options.all_workspaces = true;
      options.skip_taskbar = true;
      options.focused = false;
      options.focusable = false;
      // Lets clicks reach whatever lies under the strip, which covers part of the user's desktop.
      options.click_through = true;
      options.hidden_from_capture = true;
      break;
    case WindowRole::kIndicatorBanner:
      options.resizable = false;
      options.minimizable = false;
      options.maximizable = false;
      // The banner has to stay up as a way to stop. Unlike a strip it is not made click-through,
      // since its button must take clicks.
      options.closable = false;
      options.decorations = false;
      options.always_on_top = true;
      options.skip_taskbar = true;
      options.focused = false;
      options.hidden_from_capture = true;
      break;
  }
  return options;
}

}  // namespace tandemo_helper
