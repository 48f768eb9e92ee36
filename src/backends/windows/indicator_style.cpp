/*
 * Turns an existing window into a topmost, click-through strip that stays out of screen captures
 * and never takes the activation.
 */
#include "backends/windows/indicator_style.h"

namespace tandemo_helper {
namespace {

// Not in every SDK's headers yet: Windows 10 2004 and later.
constexpr DWORD kExcludeFromCapture = 0x11;

}  // namespace

bool apply_indicator_style(HWND window, const RECT& place) {
  SetWindowDisplayAffinity(window, kExcludeFromCapture);
  SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
  // Both style words are replaced whole, not merged. WS_EX_LAYERED must be set before the opacity
  // call below can take effect.
  SetWindowLongPtrW(window, GWL_EXSTYLE,
                    static_cast<LONG_PTR>(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW |
                                          WS_EX_TRANSPARENT | WS_EX_TOPMOST));
  SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
  SetWindowPos(window, HWND_TOPMOST, place.left, place.top, place.right - place.left,
               place.bottom - place.top, SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
  // Read back from the window, since none of the calls above is checked.
  return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0;
}

}  // namespace tandemo_helper
