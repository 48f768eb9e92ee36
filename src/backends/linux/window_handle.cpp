#include "backends/linux/window_handle.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace tandemo_helper {
namespace {

constexpr const char* kExportsKey = "tandemo-window-exports";
constexpr const char* kWatchedKey = "tandemo-window-exports-watched";
constexpr const char* kForeignKey = "tandemo-xdg-foreign";

void note_global(void* found, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, "zxdg_exporter_v2") == 0 ||
      std::strcmp(interface, "zxdg_exporter_v1") == 0)
    *static_cast<bool*>(found) = true;
}

void forget_global(void*, wl_registry*, uint32_t) {}

// Whether the compositor offers xdg-foreign. GDK tells only by a warning on the program's error
// output, for every export it cannot make; the compositor's globals are read here instead, on a
// queue of their own (GDK's events stay where they are), once per display.
bool compositor_names_windows(GdkDisplay* display) {
  if (void* known = g_object_get_data(G_OBJECT(display), kForeignKey))
    return GPOINTER_TO_INT(known) == 2;
  wl_display* server = gdk_wayland_display_get_wl_display(display);
  wl_event_queue* queue = wl_display_create_queue(server);
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(server));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
  wl_registry* registry = wl_display_get_registry(wrapper);
  static const wl_registry_listener listener = {note_global, forget_global};
  bool found = false;
  wl_registry_add_listener(registry, &listener, &found);
  const bool answered = wl_display_roundtrip_queue(server, queue) >= 0;
  wl_registry_destroy(registry);
  wl_proxy_wrapper_destroy(wrapper);
  wl_event_queue_destroy(queue);
  // An unanswered question is asked again next time.
  if (answered)
    g_object_set_data(G_OBJECT(display), kForeignKey, GINT_TO_POINTER(found ? 2 : 1));
  return answered && found;
}

struct Export {
  std::function<void(std::string)> done;
};

void on_exported(GdkWindow*, const char* handle, gpointer data) {
  auto* exported = static_cast<Export*>(data);
  if (exported->done)
    std::exchange(exported->done, nullptr)(std::string("wayland:") + handle);
}

void on_export_dropped(gpointer data) {
  // Taken back before the compositor named it: no name, but an answer all the same.
  auto* exported = static_cast<Export*>(data);
  if (exported->done)
    exported->done({});
  delete exported;
}

// GDK counts exports per window and keeps each until it is taken back as often: all go before the
// window's surface does.
void on_unrealize(GtkWidget* widget, gpointer) {
  GdkWindow* window = gtk_widget_get_window(widget);
  const int exports = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kExportsKey));
  for (int i = 0; window != nullptr && i < exports; ++i)
    gdk_wayland_window_unexport_handle(window);
  g_object_set_data(G_OBJECT(widget), kExportsKey, nullptr);
}

}  // namespace

void export_window_handle(GtkWidget* widget, std::function<void(std::string)> done) {
  GdkWindow* window = gtk_widget_get_mapped(widget) ? gtk_widget_get_window(widget) : nullptr;
  if (window == nullptr) {
    done({});
    return;
  }
  GdkDisplay* display = gdk_window_get_display(window);
  if (GDK_IS_X11_DISPLAY(display)) {
    char name[32];
    std::snprintf(name, sizeof name, "x11:%lx", gdk_x11_window_get_xid(window));
    done(name);
    return;
  }
  if (!GDK_IS_WAYLAND_DISPLAY(display) || !compositor_names_windows(display)) {
    done({});
    return;
  }
  auto* exported = new Export{std::move(done)};
  if (!gdk_wayland_window_export_handle(window, on_exported, exported, on_export_dropped)) {
    on_export_dropped(exported);
    return;
  }
  if (g_object_get_data(G_OBJECT(widget), kWatchedKey) == nullptr) {
    g_signal_connect(widget, "unrealize", G_CALLBACK(on_unrealize), nullptr);
    g_object_set_data(G_OBJECT(widget), kWatchedKey, GINT_TO_POINTER(1));
  }
  const int exports = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kExportsKey));
  g_object_set_data(G_OBJECT(widget), kExportsKey, GINT_TO_POINTER(exports + 1));
}

}  // namespace tandemo_helper
