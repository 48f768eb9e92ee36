#include "backends/linux/indicator_layer_surface.h"

#include <gtk-layer-shell/gtk-layer-shell.h>

namespace tandemo_helper {

GdkMonitor* primary_gdk_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr)
    return nullptr;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

void make_indicator_layer_surface(GtkWindow* window) {
  // Anchored to the top-left corner, it is placed by its margins; it reserves no space and
  // never takes the keyboard.
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, "tandemo-indicator");
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
  gtk_layer_set_exclusive_zone(window, -1);
  gtk_layer_set_keyboard_interactivity(window, FALSE);
  if (GdkMonitor* monitor = primary_gdk_monitor())
    gtk_layer_set_monitor(window, monitor);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
}

void place_layer_surface(GtkWindow* window, PhysicalPosition position, int scale) {
  GdkRectangle area{};
  if (GdkMonitor* monitor = primary_gdk_monitor())
    gdk_monitor_get_geometry(monitor, &area);
  gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, position.x / scale - area.x);
  gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, position.y / scale - area.y);
}

}  // namespace tandemo_helper
