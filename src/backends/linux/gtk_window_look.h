#pragma once

// How a GTK window holding a web view shows itself, from its options: title, sizes, the hints the
// window manager reads, focus, shape and what shows where the page paints nothing. Set once,
// before the window is realized.

#include <gtk/gtk.h>

#include <optional>

#include "platform/window_shell.h"

namespace tandemo_helper {

// `resizable_by_gtk`: whether GTK sizes the window by its default size and resize requests, or
// the window takes its content's requested size.
void apply_window_look(GtkWindow* window, GtkWidget* content, const WindowOptions& options,
                       bool resizable_by_gtk);

// What the content paints where its page paints nothing: clear, the background colour, or
// (nullopt) its own default.
std::optional<GdkRGBA> content_background(const WindowOptions& options);

}  // namespace tandemo_helper
