#pragma once

// The top-level window that holds a web view, as the system sees it: its styles, how its frame is
// drawn (or not), what shows where the page paints nothing, and who gets the clicks. None of it
// needs the web view, so the same code makes windows a test can look at from another process.

#include <windows.h>

#include <optional>

#include "platform/window_shell.h"

namespace tandemo_helper {

struct HostWindowLook {
  DWORD style = 0;
  DWORD extended_style = 0;
  // No system frame: the client area covers the whole window, so its outer size is its inner one.
  bool frameless = false;
  // DWM draws its drop shadow around the frameless window.
  bool shadow = false;
  // What the page leaves clear shows what lies behind the window.
  bool transparent = false;
  // Shaped as the pill its page draws (`rounded_ends`): nothing of it shows or takes clicks at
  // the corners around the pill.
  bool pill = false;
  bool resizable = false;
  // Held above every other window, also those that become topmost later (a fullscreen
  // program's, say): re-asserted on every change of its place in the stack and on a timer.
  bool keep_on_top = false;
  std::optional<Rgba> background;  // painted before the web view draws
};

HostWindowLook host_window_look(const WindowOptions& options);

// The window rectangle whose client area is `inner`, at `dpi`.
RECT outer_rect(const HostWindowLook& look, RECT inner, UINT dpi);

// What the window gets once it exists, beyond its styles: the composition of its clear pixels,
// the frameless shadow, the layering that lets clicks through, and the exclusion from screen
// capture. Each call's failure leaves the window usable and is not reported, as for every other
// window operation.
void apply_host_window_effects(HWND window, const HostWindowLook& look,
                               const WindowOptions& options);

// Turns the window into an indicator strip at `place` with the strips' native recipe, and has it
// paint its background: the recipe makes the window visible through its style bits alone, which
// asks nothing to paint, so the strip would stay blank until its web view draws. The answer is
// the recipe's: whether the strip lets clicks through.
bool place_indicator_strip(HWND window, const RECT& place);

// The host's own answer to the messages that shape its frame, its background and its place on top;
// nullopt where the default procedure answers.
std::optional<LRESULT> host_window_message(HWND window, const HostWindowLook& look, UINT message,
                                           WPARAM wparam, LPARAM lparam);

// Which part of a frameless window lies under `point` (screen coordinates): a resize border
// `border` pixels deep when the window is resizable, the client area everywhere else.
LRESULT frameless_hit_test(const RECT& window, POINT point, int border, bool resizable);

}  // namespace tandemo_helper
