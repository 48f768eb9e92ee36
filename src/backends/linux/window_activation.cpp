#include "backends/linux/window_activation.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include <charconv>
#include <string>

namespace tandemo_helper {
namespace {

uint32_t x11_request_time(GtkWindow* window, const Activation& activation) {
  if (activation.event_time != 0)
    return activation.event_time;
  if (uint32_t launched = startup_id_time(activation.token); launched != 0)
    return launched;
  // The server's clock is later than any user action so far, which is what the program that
  // raises a window on its own means to say. The round trip needs an X window.
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window))
    return GDK_CURRENT_TIME;
  return gdk_x11_get_server_time(gdk_window);
}

}  // namespace

uint32_t startup_id_time(std::string_view startup_id) {
  const size_t marker = startup_id.rfind("_TIME");
  if (marker == std::string_view::npos)
    return 0;
  const std::string_view digits = startup_id.substr(marker + 5);
  uint32_t time = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  if (error != std::errc() || end != digits.data() + digits.size())
    return 0;
  return time;
}

void present_window(GtkWindow* window, const Activation& activation) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (GDK_IS_X11_DISPLAY(display)) {
    gtk_window_present_with_time(window, x11_request_time(window, activation));
    return;
  }
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    // A hidden window is mapped first: the compositor activates only a surface it has mapped.
    if (!gtk_widget_get_visible(GTK_WIDGET(window)))
      gtk_widget_show(GTK_WIDGET(window));
    // GTK's focus request hands the display's startup id to the compositor as the XDG
    // activation token, once.
    if (!activation.token.empty())
      gdk_wayland_display_set_startup_notification_id(display, activation.token.c_str());
  }
  gtk_window_present(window);
}

}  // namespace tandemo_helper
