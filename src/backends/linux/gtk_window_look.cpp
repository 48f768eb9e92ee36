#include "backends/linux/gtk_window_look.h"

#include <string>

#include "backends/linux/gobject_ptr.h"
#include "backends/linux/pill_shape.h"
#include "backends/linux/wayland_session.h"

namespace tandemo_helper {
namespace {

// What shows where the content paints nothing is what lies behind the window. A Wayland
// compositor composites every surface: a pill's window is clear around the pill. X11 may have no
// compositing manager: the window takes the pill's shape instead.
bool see_through(const WindowOptions& options) {
  return options.transparent || (options.rounded_ends && on_wayland_display());
}

void apply_background(GtkWidget* window, const WindowOptions& options) {
  if (see_through(options)) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(window, visual);
    }
    gtk_widget_set_app_paintable(window, TRUE);
    return;
  }
  std::optional<GdkRGBA> colour = content_background(options);
  if (!colour)
    return;
  // The window too, so that no other colour shows while it is resized or before the content
  // draws.
  auto css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  GCharPtr colour_text(gdk_rgba_to_string(&*colour));
  const std::string rule = std::string("window { background-color: ") + colour_text.get() + "; }";
  gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

std::optional<GdkRGBA> content_background(const WindowOptions& options) {
  if (see_through(options))
    return GdkRGBA{0, 0, 0, 0};
  if (!options.background_color)
    return std::nullopt;
  const Rgba& c = *options.background_color;
  return GdkRGBA{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
}

void apply_window_look(GtkWindow* window, GtkWidget* content, const WindowOptions& options,
                       bool resizable_by_gtk) {
  gtk_window_set_title(window, options.title.c_str());
  // Screen readers announce the window by the same name the user reads in its title bar.
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(window)), options.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(options.width),
                              static_cast<int>(options.height));
  // A window GTK may not resize takes its content's requested size, not the default one.
  if (!resizable_by_gtk) {
    gtk_widget_set_size_request(content, static_cast<int>(options.width),
                                static_cast<int>(options.height));
  } else if (options.min_width || options.min_height) {
    gtk_widget_set_size_request(content, static_cast<int>(options.min_width.value_or(-1)),
                                static_cast<int>(options.min_height.value_or(-1)));
  }
  gtk_window_set_resizable(window, resizable_by_gtk);
  gtk_window_set_decorated(window, options.decorations);
  gtk_window_set_deletable(window, options.closable);
  gtk_window_set_keep_above(window, options.always_on_top);
  if (options.all_workspaces)
    gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, options.skip_taskbar);
  gtk_window_set_focus_on_map(window, options.focused && options.focusable);
  gtk_window_set_accept_focus(window, options.focusable);
  gtk_widget_set_can_focus(content, options.focusable);
  if (options.rounded_ends)
    keep_pill_shaped(GTK_WIDGET(window));
  apply_background(GTK_WIDGET(window), options);
  // hidden_from_capture has no counterpart on X11: any client may read the screen there. Nor
  // has `shadow`: frameless windows get none from the window managers this runs under.
}

}  // namespace tandemo_helper
