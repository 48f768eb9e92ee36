#pragma once

// Making a host window and moving it: its window class, its first frame at the scale of the
// monitor it opens on, and its size and place as the system holds them. Each failure comes back
// with the system's reason.

#include <windows.h>

#include "backends/windows/host_window.h"
#include "platform/window_shell.h"

namespace tandemo_helper {

// A new, hidden host window for `options` with `look`, its inner size at `scale` (the scale of
// the monitor it opens on). Its procedure is the default one until the caller sets its own.
Result<HWND> create_host_window(const HostWindowLook& look, const WindowOptions& options,
                                double scale);

// The smallest outer size the user may drag the window to: its least inner size, at `scale`.
void limit_host_track_size(MINMAXINFO& limits, const HostWindowLook& look,
                           const WindowOptions& options, double scale);

Result<PhysicalSize> host_outer_size(HWND window);
Result<PhysicalSize> host_inner_size(HWND window);
Result<void> set_host_inner_size(HWND window, const HostWindowLook& look, PhysicalSize size);
Result<void> set_host_outer_position(HWND window, PhysicalPosition position);
Result<void> set_host_outer_rect(HWND window, const RECT& place);

}  // namespace tandemo_helper
