#pragma once

// The native recipe that turns a plain window into one of the screen-share indicator strips:
// left out of screen captures where the system can do that, a bare popup that is never
// activated, has no taskbar button, lets every click through to what lies below and stays on
// top of other windows, fully opaque, at the strip's place.

#include <windows.h>

namespace tandemo_helper {

// Each call's own failure is ignored, as the recipe asks; the answer is whether the window lets
// clicks through afterwards (WS_EX_TRANSPARENT read back), which is what the strips rely on.
bool apply_indicator_style(HWND window, const RECT& place);

}  // namespace tandemo_helper
