#pragma once

// A GTK toplevel's name for other processes, in the form the desktop portals take a parent
// window in: "wayland:<handle>" exported through the compositor's xdg-foreign protocol, or
// "x11:<window id in hexadecimal>". A portal's dialog opens over the window so named, as its
// modal child: the desktop places it there and gives it the keyboard.

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace tandemo_helper {

// Calls `done` once on the UI thread with the name of `window`, or with an empty text where it has
// none: not on the screen, or a compositor without xdg-foreign. A Wayland name holds until the
// window is unrealized; it is taken back then. UI thread.
void export_window_handle(GtkWidget* window, std::function<void(std::string handle)> done);

}  // namespace tandemo_helper
