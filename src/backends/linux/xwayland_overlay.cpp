#include "backends/linux/xwayland_overlay.h"

#include <X11/Xlib.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk-layer-shell/gtk-layer-shell.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "backends/linux/input/x_connection_errors.h"
#include "base/log_line.h"

namespace tandemo_helper {
namespace {

// The overlay's connections whose loss has been met (Xlib runs the exit handler on whichever
// thread met it).
std::mutex g_mutex;
std::vector<Display*> g_lost_connections;

// Instead of Xlib's exit: the connection is marked lost, and the next strips open a new one.
void on_connection_lost(Display* connection, void*) {
  bool first = false;
  {
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (std::ranges::find(g_lost_connections, connection) == g_lost_connections.end()) {
      g_lost_connections.push_back(connection);
      first = true;
    }
  }
  if (first) {
    write_log_line("the connection to XWayland was lost; the screen-share strips on it are gone");
  }
}

bool is_lost(Display* connection) {
  const std::lock_guard<std::mutex> lock(g_mutex);
  return std::ranges::find(g_lost_connections, connection) != g_lost_connections.end();
}

GdkDisplay* open_overlay_display() {
  GdkDisplay* main = gdk_display_get_default();
  if (main == nullptr || !GDK_IS_WAYLAND_DISPLAY(main) || gtk_layer_is_supported())
    return nullptr;
  const char* name = g_getenv("DISPLAY");
  if (name == nullptr || *name == '\0')
    return nullptr;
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

std::shared_ptr<XWaylandOverlay> XWaylandOverlay::hold() {
  static std::weak_ptr<XWaylandOverlay> shared;
  std::shared_ptr<XWaylandOverlay> overlay = shared.lock();
  if (overlay && !is_lost(gdk_x11_display_get_xdisplay(overlay->display())))
    return overlay;
  GdkDisplay* display = open_overlay_display();
  if (display == nullptr)
    return nullptr;
  overlay = std::shared_ptr<XWaylandOverlay>(new XWaylandOverlay(display));
  shared = overlay;
  return overlay;
}

XWaylandOverlay::XWaylandOverlay(GdkDisplay* display) : display_(display) {}

XWaylandOverlay::~XWaylandOverlay() {
  gdk_display_close(display_);
}

}  // namespace tandemo_helper
