#pragma once

// WebKitGTK with GTK 3 gives every web view an internal child of its own, a text view that
// translates key bindings into editing commands. Nothing takes that child off again: GTK's
// container destroy passes over internal children, and the web view's dispose only forgets its
// pointer. Each web view torn down so leaves the text view behind (about 18 KiB with its buffer,
// layout and style), which a program that opens windows for every session sees as steady growth.

#include <gtk/gtk.h>

#include <vector>

namespace tandemo_helper {

// The children a container keeps for itself: those its full walk reaches and its ordinary walk
// does not.
std::vector<GtkWidget*> internal_children(GtkWidget* view);

// Takes the view's internal children off it, so that they go now rather than never. For a web
// view about to be destroyed: the engine no longer translates its key bindings afterwards.
void release_internal_children(GtkWidget* view);

}  // namespace tandemo_helper
