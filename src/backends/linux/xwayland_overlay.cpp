#include "backends/linux/xwayland_overlay.h"

#include <X11/Xlib.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk-layer-shell/gtk-layer-shell.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace tandemo_helper {
namespace {

// Xlib's I/O error handler is one for the whole process and runs on whichever thread meets the
// error; GDK's, installed when GDK opens its first X display, ends the process. Ours lets the
// overlay's connections go and passes every other connection's error on.
std::mutex g_mutex;
std::vector<Display*> g_overlay_connections;
std::vector<Display*> g_lost_connections;
XIOErrorHandler g_previous_io_error_handler = nullptr;
std::once_flag g_handler_installed;

bool is_overlay(Display* connection) {
  return std::ranges::find(g_overlay_connections, connection) != g_overlay_connections.end();
}

// For an overlay connection this returns, and Xlib goes on to the connection's exit handler.
int on_io_error(Display* connection) {
  XIOErrorHandler previous = nullptr;
  {
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (is_overlay(connection))
      return 0;
    previous = g_previous_io_error_handler;
  }
  return previous != nullptr ? previous(connection) : 0;
}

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
    std::fprintf(stderr,
                 "tandemo-helper: the connection to XWayland was lost; the screen-share strips "
                 "on it are gone\n");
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
    std::fprintf(stderr,
                 "tandemo-helper: no X display \"%s\" for the screen-share strips; they are "
                 "not shown\n",
                 name);
    return nullptr;
  }
  // After GDK's first X display, which installs GDK's handler: ours goes in front of it.
  std::call_once(g_handler_installed, [] {
    XIOErrorHandler previous = XSetIOErrorHandler(on_io_error);
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_previous_io_error_handler = previous;
  });
  Display* connection = gdk_x11_display_get_xdisplay(display);
  {
    // Kept for good: GDK closes the connection itself once the last reference to the display
    // goes, which may be after the overlay.
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (!is_overlay(connection))
      g_overlay_connections.push_back(connection);
    std::erase(g_lost_connections, connection);
  }
  XSetIOErrorExitHandler(connection, on_connection_lost, nullptr);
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
