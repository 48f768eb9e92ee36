#include "backends/linux/xwayland_overlay.h"

#include <X11/Xlib.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk-layer-shell/gtk-layer-shell.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backends/linux/input/x_connection_errors.h"
#include "base/log_line.h"

namespace tandemo_helper {
namespace {

// The overlay's connections whose loss has been met (Xlib runs the exit handler on whichever
// thread met it).
std::mutex g_mutex;
std::vector<Display*> g_lost_connections;

// The display of the overlay being held, if any. UI thread.
std::weak_ptr<XWaylandOverlay> g_held;

// Draws nothing more on a lost display's windows: Xlib takes no drawing request on a lost
// connection (cairo's XRender calls then end the process), and a web view, the banner's above
// all, draws whenever its page changes. No request goes to the server for this.
void stop_drawing(GdkDisplay* display) {
  GList* windows = gdk_screen_get_toplevel_windows(gdk_display_get_default_screen(display));
  for (GList* item = windows; item != nullptr; item = item->next)
    gdk_window_freeze_updates(GDK_WINDOW(item->data));
  g_list_free(windows);
}

gboolean announce_loss(gpointer connection) {
  std::shared_ptr<XWaylandOverlay> overlay = g_held.lock();
  if (overlay && gdk_x11_display_get_xdisplay(overlay->display()) == connection)
    overlay->announce_loss();
  return G_SOURCE_REMOVE;
}

// Instead of Xlib's exit: the connection is marked lost, and the next indicators open a new one;
// the windows on it draw no more and hear of their loss from the event loop.
void on_connection_lost(Display* connection, void*) {
  bool first = false;
  {
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (std::ranges::find(g_lost_connections, connection) == g_lost_connections.end()) {
      g_lost_connections.push_back(connection);
      first = true;
    }
  }
  if (!first)
    return;
  write_log_line(
      "the connection to XWayland was lost; the screen-share indicators on it are "
      "gone");
  // GDK meets the loss on the UI thread, which reads its displays' connections.
  if (std::shared_ptr<XWaylandOverlay> overlay = g_held.lock();
      overlay && gdk_x11_display_get_xdisplay(overlay->display()) == connection) {
    stop_drawing(overlay->display());
  }
  g_idle_add_full(G_PRIORITY_HIGH, announce_loss, connection, nullptr);
}

bool is_lost(Display* connection) {
  const std::lock_guard<std::mutex> lock(g_mutex);
  return std::ranges::find(g_lost_connections, connection) != g_lost_connections.end();
}

GdkDisplay* open_overlay_display() {
  if (!XWaylandOverlay::serves_this_display())
    return nullptr;
  const char* name = g_getenv("DISPLAY");
  // GDK tries the backends GDK_BACKEND allows, so a program held to Wayland opens none here.
  GdkDisplay* display = gdk_display_open(name);
  if (display != nullptr && !GDK_IS_X11_DISPLAY(display)) {
    gdk_display_close(display);
    display = nullptr;
  }
  if (display == nullptr) {
    write_log_line("no X display \"" + std::string(name) +
                   "\" for the screen-share strips; they are not shown");
    return nullptr;
  }
  Display* connection = gdk_x11_display_get_xdisplay(display);
  {
    const std::lock_guard<std::mutex> lock(g_mutex);
    std::erase(g_lost_connections, connection);
  }
  // Registered for good: GDK closes the connection itself once the last reference to the
  // display goes, which may be after the overlay. GDK's error traps need the protocol errors.
  keep_process_on_x_errors(connection, XProtocolErrors::kPassedOn, on_connection_lost, nullptr);
  return display;
}

}  // namespace

bool XWaylandOverlay::serves_this_display() {
  GdkDisplay* main = gdk_display_get_default();
  if (main == nullptr || !GDK_IS_WAYLAND_DISPLAY(main) || gtk_layer_is_supported())
    return false;
  const char* name = g_getenv("DISPLAY");
  return name != nullptr && *name != '\0';
}

std::shared_ptr<XWaylandOverlay> XWaylandOverlay::hold() {
  std::shared_ptr<XWaylandOverlay> overlay = g_held.lock();
  if (overlay && !is_lost(gdk_x11_display_get_xdisplay(overlay->display())))
    return overlay;
  GdkDisplay* display = open_overlay_display();
  if (display == nullptr)
    return nullptr;
  overlay = std::shared_ptr<XWaylandOverlay>(new XWaylandOverlay(display));
  g_held = overlay;
  return overlay;
}

bool XWaylandOverlay::keeps_indicators_on_top() {
  std::shared_ptr<XWaylandOverlay> overlay = hold();
  if (!overlay)
    return false;
  const std::string_view name =
      gdk_x11_screen_get_window_manager_name(gdk_display_get_default_screen(overlay->display()));
  return name.starts_with("GNOME Shell") || name.starts_with("Mutter");
}

XWaylandOverlay::XWaylandOverlay(GdkDisplay* display) : display_(display) {}

void XWaylandOverlay::when_lost(std::function<void()> lost) {
  lost_.push_back(std::move(lost));
}

void XWaylandOverlay::announce_loss() {
  // Called once, with the list taken first: a window told may open the next overlay.
  std::vector<std::function<void()>> told = std::exchange(lost_, {});
  for (const std::function<void()>& lost : told)
    lost();
}

XWaylandOverlay::~XWaylandOverlay() {
  gdk_display_close(display_);
}

}  // namespace tandemo_helper
