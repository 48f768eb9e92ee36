#include "backends/linux/gtk_web_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <cairo.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk-layer-shell/gtk-layer-shell.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "backends/linux/command_channel.h"
#include "backends/linux/display_safety.h"
#include "backends/linux/gtk_monitor.h"
#include "backends/linux/gtk_shell.h"
#include "backends/linux/lean_web_settings.h"
#include "backends/linux/local_scheme.h"
#include "backends/linux/pill_shape.h"
#include "backends/linux/save_dialog.h"
#include "backends/linux/web_view_children.h"
#include "backends/linux/window_activation.h"

namespace tandemo_helper {
namespace {

Error window_gone() {
  return make_error("the window is gone");
}

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition =
      headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  return disposition != nullptr && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

bool on_wayland() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
}

// The monitor the indicators mark: the primary one, or the first where none is primary.
GdkMonitor* primary_gdk_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr)
    return nullptr;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

uint32_t to_physical(int logical, int scale) {
  return logical <= 0 ? 0 : static_cast<uint32_t>(logical) * static_cast<uint32_t>(scale);
}

// Engines give null where they have no URL.
MaybeUrl maybe(const char* url) {
  return url != nullptr ? MaybeUrl(url) : std::nullopt;
}

}  // namespace

GtkWebWindow::GtkWebWindow(GtkShell& shell, WindowOptions options)
    : shell_(shell),
      options_(std::move(options)),
      policy_(PageRules{options_.navigation_filter, options_.is_service_url,
                        options_.on_page_load_started},
              options_.content.kind == WindowContent::Kind::kAppPage
                  ? local_page_url(options_.content.location)
                  : options_.content.location) {}

GtkWebWindow::~GtkWebWindow() {
  leave_indicator_stack();
  if (download_context_ && download_handler_ != 0)
    g_signal_handler_disconnect(download_context_.get(), download_handler_);
  if (content_)
    g_signal_handlers_disconnect_by_data(content_.get(), this);
  if (view_)
    g_signal_handlers_disconnect_by_data(view_.get(), this);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    if (!destroyed_)
      gtk_widget_destroy(window_.get());
  }
}

Result<void> GtkWebWindow::build(WebKitWebView* related) {
  content_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  CommandChannel::install(content_.get());
  for (const std::string& source : options_.top_frame_scripts) {
    Handle<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
  }
  g_signal_connect(content_.get(),
                   (std::string("script-message-with-reply-received::") + kChannelHandler).c_str(),
                   G_CALLBACK(on_script_message), this);
  g_signal_connect(content_.get(),
                   (std::string("script-message-received::") + kSendHandler).c_str(),
                   G_CALLBACK(on_script_send), this);

  // A related view shares its web process: the program's own small pages need only one.
  GtkWidget* view = related != nullptr
                        ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                  "user-content-manager", content_.get(), nullptr))
                        : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                  webkit_web_context_get_default(),
                                                  "user-content-manager", content_.get(), nullptr));
  view_ = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(view));
  if (!view_)
    return make_error("cannot create the web view");
  layered_ = indicator() && on_wayland() && gtk_layer_is_supported();
  // Only the strips go to XWayland: they take no input. mutter keeps an input-only window of
  // its own above the override-redirect windows of its XWayland, so a banner there would be
  // seen but could not be clicked; it stays a Wayland window that the compositor places.
  if (indicator() && unmanaged() && !layered_ && on_wayland())
    overlay_ = XWaylandOverlay::hold();
  on_xwayland_ = overlay_ != nullptr;
  // The web process composites for the program's own (Wayland) display; a view on XWayland is
  // drawn by this process instead.
  if (!shows_app_page() || on_xwayland_)
    apply_lean_web_view_settings(webkit_web_view_get_settings(view_.get()));

  window_ = GObjectPtr<GtkWidget>::retain(
      gtk_window_new((unmanaged() && !layered_) || kept_on_top_by_shell() ? GTK_WINDOW_POPUP
                                                                          : GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = GTK_WINDOW(window_.get());
  if (on_xwayland_)
    gtk_window_set_screen(window, gdk_display_get_default_screen(overlay_->display()));
  if (layered_) {
    // Before the window is realized: the surface gets its layer role instead of xdg-shell's.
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
  // The application's windows are those of its own display (a Wayland application's GTK
  // exports its menus and id on Wayland surfaces only).
  if (!on_xwayland_)
    gtk_window_set_application(window, shell_.application());
  gtk_window_set_title(window, options_.title.c_str());
  // Screen readers announce the window by the same name the user reads in its title bar.
  atk_object_set_name(gtk_widget_get_accessible(window_.get()), options_.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(options_.width),
                              static_cast<int>(options_.height));
  // A window GTK may not resize takes its content's requested size, not the default one.
  if (!resizable_by_gtk()) {
    gtk_widget_set_size_request(view, static_cast<int>(options_.width),
                                static_cast<int>(options_.height));
  } else if (options_.min_width || options_.min_height) {
    gtk_widget_set_size_request(view, static_cast<int>(options_.min_width.value_or(-1)),
                                static_cast<int>(options_.min_height.value_or(-1)));
  }
  gtk_window_set_resizable(window, resizable_by_gtk());
  gtk_window_set_decorated(window, options_.decorations);
  gtk_window_set_deletable(window, options_.closable);
  gtk_window_set_keep_above(window, options_.always_on_top);
  if (options_.all_workspaces)
    gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, options_.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, options_.skip_taskbar);
  gtk_window_set_focus_on_map(window, options_.focused && options_.focusable);
  gtk_window_set_accept_focus(window, options_.focusable);
  gtk_widget_set_can_focus(view, options_.focusable);
  // A Wayland compositor composites every surface: a pill's window is clear around the pill.
  // X11 may have no compositing manager: the window takes the pill's shape instead.
  if (options_.rounded_ends)
    keep_pill_shaped(window_.get());
  if (options_.transparent || (options_.rounded_ends && on_wayland())) {
    GdkScreen* screen = gtk_widget_get_screen(window_.get());
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(window_.get(), visual);
    }
    gtk_widget_set_app_paintable(window_.get(), TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_.get(), &clear);
  } else if (options_.background_color) {
    const Rgba& c = *options_.background_color;
    GdkRGBA colour{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
    webkit_web_view_set_background_color(view_.get(), &colour);
    // The window too, so that no other colour shows while it is resized or before the view draws.
    auto css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    GCharPtr colour_text(gdk_rgba_to_string(&colour));
    const std::string rule = std::string("window { background-color: ") + colour_text.get() + "; }";
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_.get()),
                                   GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  // hidden_from_capture has no counterpart on X11: any client may read the screen there. Nor
  // has `shadow`: frameless windows get none from the window managers this runs under.
  if (options_.position && layered_) {
    place_layer_surface(*options_.position);
  } else if (options_.position) {
    const int s = scale();
    gtk_window_move(window, options_.position->x / s, options_.position->y / s);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  if (options_.click_through) {
    // Kept by GTK and applied whenever the window is realized: no point of it takes input.
    Handle<cairo_region_t, cairo_region_destroy> empty(cairo_region_create());
    gtk_widget_input_shape_combine_region(window_.get(), empty.get());
  }

  g_signal_connect(window_.get(), "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window_.get(), "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_.get(), "realize", G_CALLBACK(on_realize), this);
  g_signal_connect(window_.get(), "notify::is-active", G_CALLBACK(on_active_changed), this);
  if (kept_on_top_by_shell()) {
    // GTK's own map and unmap (the program showing or hiding the window), then the server's.
    g_signal_connect(window_.get(), "map", G_CALLBACK(on_map), this);
    g_signal_connect(window_.get(), "unmap", G_CALLBACK(on_unmap), this);
    g_signal_connect(window_.get(), "map-event", G_CALLBACK(on_map_event), this);
    g_signal_connect(window_.get(), "unmap-event", G_CALLBACK(on_unmap_event), this);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view, "resource-load-started", G_CALLBACK(on_resource_load_started), this);
  g_signal_connect(view, "authenticate", G_CALLBACK(on_authenticate), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  // Downloads are announced by the web context that all views share.
  download_context_ =
      GObjectPtr<WebKitWebContext>::retain(webkit_web_view_get_context(view_.get()));
  download_handler_ = g_signal_connect(download_context_.get(), "download-started",
                                       G_CALLBACK(on_download_started), this);

  const std::string uri = options_.content.kind == WindowContent::Kind::kAppPage
                              ? local_page_url(options_.content.location)
                              : options_.content.location;
  webkit_web_view_load_uri(view_.get(), uri.c_str());

  gtk_widget_show(view);
  if (options_.visible)
    gtk_widget_show(window_.get());
  return {};
}

int GtkWebWindow::scale() const {
  if (window_)
    return std::max(1, gtk_widget_get_scale_factor(window_.get()));
  return 1;
}

Result<void> GtkWebWindow::show() {
  if (!alive())
    return window_gone();
  gtk_widget_show(window_.get());
  return {};
}

Result<void> GtkWebWindow::hide() {
  if (!alive())
    return window_gone();
  gtk_widget_hide(window_.get());
  return {};
}

Result<void> GtkWebWindow::minimize() {
  if (!alive())
    return window_gone();
  gtk_window_iconify(GTK_WINDOW(window_.get()));
  if (on_wayland())
    minimized_on_wayland_ = true;
  return {};
}

Result<void> GtkWebWindow::unminimize() {
  if (!alive())
    return window_gone();
  gtk_window_deiconify(GTK_WINDOW(window_.get()));
  // xdg-shell lets a client minimise its window but not bring it back; mapped afresh, it is a
  // new toplevel that the compositor shows.
  if (minimized_on_wayland_ && gtk_widget_get_mapped(window_.get())) {
    gtk_widget_hide(window_.get());
    gtk_widget_show(window_.get());
  }
  minimized_on_wayland_ = false;
  return {};
}

Result<void> GtkWebWindow::set_focus() {
  return activate(Activation{});
}

Result<void> GtkWebWindow::activate(const Activation& activation) {
  if (!alive())
    return window_gone();
  present_window(GTK_WINDOW(window_.get()), activation);
  gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
  return {};
}

Result<void> GtkWebWindow::request_user_attention() {
  if (!alive())
    return window_gone();
  gtk_window_set_urgency_hint(GTK_WINDOW(window_.get()), TRUE);
  return {};
}

// An attention request lasts until the user comes to the window (on Windows the flashing stops
// by itself); X11 keeps the urgency hint until the program takes it back.
void GtkWebWindow::on_active_changed(GtkWindow* window, GParamSpec*, gpointer) {
  if (gtk_window_is_active(window))
    gtk_window_set_urgency_hint(window, FALSE);
}

Result<bool> GtkWebWindow::has_focus() const {
  if (!alive())
    return window_gone();
  // With a window manager, the active state follows the X focus; GTK's FOCUSED state flag does
  // not.
  return gtk_window_is_active(GTK_WINDOW(window_.get())) != FALSE;
}

Result<void> GtkWebWindow::destroy() {
  if (!alive())
    return window_gone();
  gtk_widget_destroy(window_.get());
  return {};
}

Result<void> GtkWebWindow::dismiss() {
  if (!alive())
    return window_gone();
  leave_indicator_stack();
  // Only the X window is withdrawn here: hiding the widgets would first walk the widget tree and
  // tell the web view's process, all before the window leaves the screen. They go with the
  // window's destruction.
  if (GdkWindow* surface = gtk_widget_get_window(window_.get())) {
    gdk_window_hide(surface);
  } else {
    gtk_widget_hide(window_.get());
  }
  // The request goes to the X server now, not when the event loop next flushes.
  gdk_display_flush(gtk_widget_get_display(window_.get()));
  shell_.retire(shared_from_this());
  return {};
}

Result<void> GtkWebWindow::eval(std::string_view script) {
  if (!alive())
    return window_gone();
  webkit_web_view_evaluate_javascript(view_.get(), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return {};
}

Result<void> GtkWebWindow::load_url(std::string_view url) {
  if (!alive())
    return window_gone();
  const std::string text(url);
  webkit_web_view_load_uri(view_.get(), text.c_str());
  return {};
}

bool GtkWebWindow::framed() const {
  GdkWindow* surface = gtk_widget_get_window(window_.get());
  if (surface == nullptr || (gdk_window_get_state(surface) & GDK_WINDOW_STATE_WITHDRAWN) != 0)
    return false;
  // Without a window manager that reports frames there is no frame to wait for.
  GdkScreen* screen = gtk_widget_get_screen(window_.get());
  const bool frames_reported =
      GDK_IS_X11_SCREEN(screen) && gdk_x11_screen_supports_net_wm_hint(
                                       screen, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"));
  return !options_.decorations || !frames_reported || frame_extents().has_value();
}

void GtkWebWindow::when_framed(std::function<void()> then) {
  // Mapping and framing happen in the window manager, after the show request; a busy machine
  // may take a while, so the bound is generous. The event loop keeps polling; nothing waits.
  struct Wait {
    std::weak_ptr<GtkWebWindow> window;
    std::function<void()> then;
    std::chrono::steady_clock::time_point deadline;
  };
  auto* wait = new Wait{weak_from_this(), std::move(then),
                        std::chrono::steady_clock::now() + std::chrono::seconds(3)};
  auto poll = [](gpointer data) -> gboolean {
    auto* w = static_cast<Wait*>(data);
    std::shared_ptr<GtkWebWindow> window = w->window.lock();
    if (window && window->alive() && !window->framed() &&
        std::chrono::steady_clock::now() < w->deadline) {
      return G_SOURCE_CONTINUE;
    }
    w->then();
    return G_SOURCE_REMOVE;
  };
  if (poll(wait) == G_SOURCE_REMOVE) {
    delete wait;
    return;
  }
  g_timeout_add_full(G_PRIORITY_DEFAULT, 5, poll, wait,
                     [](gpointer data) { delete static_cast<Wait*>(data); });
}

Result<PhysicalSize> GtkWebWindow::outer_size() const {
  if (!alive())
    return window_gone();
  Result<PhysicalSize> inner = inner_size();
  if (!inner)
    return inner;
  // The client size comes from GTK (the size it asked for, even before the X server and the
  // window manager have caught up), the frame from the window manager's own statement, which is
  // in device pixels already.
  FrameExtents frame = frame_extents().value_or(FrameExtents{});
  return PhysicalSize{
      inner->width + static_cast<std::uint32_t>(std::max(0, frame.left + frame.right)),
      inner->height + static_cast<std::uint32_t>(std::max(0, frame.top + frame.bottom))};
}

std::optional<GtkWebWindow::FrameExtents> GtkWebWindow::frame_extents() const {
  GdkWindow* surface = gtk_widget_get_window(window_.get());
  if (surface == nullptr || !GDK_IS_X11_WINDOW(surface))
    return std::nullopt;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(surface));
  Atom property = XInternAtom(display, "_NET_FRAME_EXTENTS", True);
  if (property == None)
    return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, GDK_WINDOW_XID(surface), property, 0, 4, False,
                                        XA_CARDINAL, &type, &format, &count, &remaining, &data);
  Handle<unsigned char, XFree> owned(data);
  if (status != Success || type != XA_CARDINAL || format != 32 || count != 4)
    return std::nullopt;
  // Format-32 properties come back as longs, whatever their size on this machine.
  const auto* values = reinterpret_cast<const long*>(owned.get());
  return FrameExtents{static_cast<int>(values[0]), static_cast<int>(values[1]),
                      static_cast<int>(values[2]), static_cast<int>(values[3])};
}

Result<PhysicalSize> GtkWebWindow::inner_size() const {
  if (!alive())
    return window_gone();
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_.get()), &width, &height);
  return PhysicalSize{to_physical(width, scale()), to_physical(height, scale())};
}

Result<void> GtkWebWindow::set_inner_size(PhysicalSize size) {
  if (!alive())
    return window_gone();
  const int s = scale();
  gtk_window_resize(GTK_WINDOW(window_.get()), std::max(1, static_cast<int>(size.width) / s),
                    std::max(1, static_cast<int>(size.height) / s));
  return {};
}

void GtkWebWindow::place_layer_surface(PhysicalPosition position) {
  GdkRectangle area{};
  if (GdkMonitor* monitor = primary_gdk_monitor())
    gdk_monitor_get_geometry(monitor, &area);
  const int s = scale();
  GtkWindow* window = GTK_WINDOW(window_.get());
  gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, position.x / s - area.x);
  gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, position.y / s - area.y);
}

Result<void> GtkWebWindow::set_outer_position(PhysicalPosition position) {
  if (!alive())
    return window_gone();
  if (layered_) {
    place_layer_surface(position);
    return {};
  }
  const int s = scale();
  gtk_window_move(GTK_WINDOW(window_.get()), position.x / s, position.y / s);
  return {};
}

Result<void> GtkWebWindow::set_outer_bounds(PhysicalPosition position, PhysicalSize size) {
  if (!alive())
    return window_gone();
  const int s = scale();
  const int width = std::max(1, static_cast<int>(size.width) / s);
  const int height = std::max(1, static_cast<int>(size.height) / s);
  // A layer surface takes the size its content asks for.
  if (!resizable_by_gtk() || layered_)
    gtk_widget_set_size_request(GTK_WIDGET(view_.get()), width, height);
  gtk_window_resize(GTK_WINDOW(window_.get()), width, height);
  if (layered_)
    place_layer_surface(position);
  else
    gtk_window_move(GTK_WINDOW(window_.get()), position.x / s, position.y / s);
  return {};
}

Result<bool> GtkWebWindow::passes_clicks_through() const {
  if (!alive())
    return window_gone();
  // A Wayland client cannot ask where the compositor routes input; GDK commits the input region
  // it keeps with every frame of the surface, so a mapped layer surface's region is the one set.
  if (layered_) {
    if (!gtk_widget_get_mapped(window_.get()))
      return make_error("the window is not on screen");
    return options_.click_through;
  }
  GdkWindow* surface = gtk_widget_get_window(window_.get());
  if (surface == nullptr || !GDK_IS_X11_WINDOW(surface) || !gtk_widget_get_mapped(window_.get()))
    return make_error("the window is not on screen");
  GdkDisplay* display = gdk_window_get_display(surface);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const ::Window own = GDK_WINDOW_XID(surface);
  XSync(xdisplay, False);

  // The input shape as the server holds it: empty means no point of the window takes input.
  int count = 0;
  int ordering = 0;
  Handle<XRectangle, XFree> rectangles(
      XShapeGetRectangles(xdisplay, own, ShapeInput, &count, &ordering));
  if (count != 0)
    return false;

  // A window manager's frame around the window takes clicks of its own, whatever the window's
  // shape says. Ask the server which top-level window receives input at the window's centre:
  // neither the window nor a frame holding it may be that one.
  int x = 0;
  int y = 0;
  gdk_window_get_origin(surface, &x, &y);
  const int s = scale();
  x = x * s + gdk_window_get_width(surface) * s / 2;
  y = y * s + gdk_window_get_height(surface) * s / 2;
  const ::Window root = DefaultRootWindow(xdisplay);
  ::Window receiver = None;
  int child_x = 0;
  int child_y = 0;
  if (!XTranslateCoordinates(xdisplay, root, root, x, y, &child_x, &child_y, &receiver))
    return make_error("the window is on another screen");
  for (::Window w = own; w != None && w != root;) {
    if (w == receiver)
      return false;
    ::Window parent = None;
    ::Window ignored_root = None;
    ::Window* children = nullptr;
    unsigned int child_count = 0;
    const Status known = XQueryTree(xdisplay, w, &ignored_root, &parent, &children, &child_count);
    Handle<::Window, XFree> owned_children(children);
    if (!known)
      break;
    w = parent;
  }
  return true;
}

std::optional<Monitor> GtkWebWindow::current_monitor() const {
  if (!alive())
    return std::nullopt;
  GdkWindow* surface = gtk_widget_get_window(window_.get());
  if (surface == nullptr)
    return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
  if (monitor == nullptr)
    return std::nullopt;
  return monitor_from_gdk(monitor);
}

std::optional<std::string> GtkWebWindow::url() const {
  if (!alive())
    return std::nullopt;
  if (policy_.shown_url())
    return policy_.shown_url();
  const char* uri = webkit_web_view_get_uri(view_.get());
  if (uri == nullptr)
    return std::nullopt;
  return std::string(uri);
}

bool GtkWebWindow::kept_on_top_by_shell() const {
  GdkDisplay* display = gdk_display_get_default();
  // Not on XWayland: there the compositor, not the X server, decides what is on top, and a
  // banner out of its hands could not be clicked (see build()).
  return indicator() && display != nullptr && GDK_IS_X11_DISPLAY(display) &&
         !inside_wayland_session();
}

void GtkWebWindow::leave_indicator_stack() {
  leaving_ = true;
  if (kept_on_top_ == 0)
    return;
  shell_.indicator_stack().release(kept_on_top_);
  kept_on_top_ = 0;
}

void GtkWebWindow::report_lost() {
  if (lost_reported_ || !options_.on_lost)
    return;
  lost_reported_ = true;
  // Not from inside the engine's or GDK's handler: the creator may close windows in answer.
  (void)shell_.post([weak = weak_from_this()] {
    std::shared_ptr<GtkWebWindow> window = weak.lock();
    if (!window || !window->alive() || window->shell_.window(window->label()).get() != window.get())
      return;
    window->options_.on_lost();
  });
}

void GtkWebWindow::on_map(GtkWidget*, gpointer self) {
  static_cast<GtkWebWindow*>(self)->leaving_ = false;
}

void GtkWebWindow::on_unmap(GtkWidget*, gpointer self) {
  static_cast<GtkWebWindow*>(self)->leave_indicator_stack();
}

gboolean GtkWebWindow::on_map_event(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (surface == nullptr || window->leaving_)
    return FALSE;
  window->kept_on_top_ = GDK_WINDOW_XID(surface);
  window->shell_.indicator_stack().keep(window->kept_on_top_);
  return FALSE;
}

gboolean GtkWebWindow::on_unmap_event(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  const bool ours = window->leaving_;
  window->leave_indicator_stack();
  // Nothing but the program may take an indicator off the screen.
  if (!ours)
    window->report_lost();
  return FALSE;
}

void GtkWebWindow::begin_move_drag() {
  if (!alive())
    return;
  GdkDisplay* display = gtk_widget_get_display(window_.get());
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (pointer == nullptr)
    return;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_.get()), GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

gboolean GtkWebWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  if (window->options_.on_close_requested)
    return window->options_.on_close_requested();
  return window->options_.closable ? FALSE : TRUE;
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  window->leave_indicator_stack();
  window->destroyed_ = true;
  // The toplevel's handlers run before its children are destroyed: the view is still whole.
  if (window->view_)
    release_internal_children(GTK_WIDGET(window->view_.get()));
  // The registry may hold the last reference; keep this object until the handler returns.
  std::shared_ptr<GtkWebWindow> keep = window->shared_from_this();
  window->shell_.forget_window(window);
}

void GtkWebWindow::on_realize(GtkWidget* widget, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (surface == nullptr)
    return;
  const WindowOptions& o = window->options_;
  if (!o.minimizable || !o.maximizable || !o.closable || !o.resizable) {
    int functions = GDK_FUNC_MOVE;
    if (o.resizable)
      functions |= GDK_FUNC_RESIZE;
    if (o.minimizable)
      functions |= GDK_FUNC_MINIMIZE;
    if (o.maximizable)
      functions |= GDK_FUNC_MAXIMIZE;
    if (o.closable)
      functions |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(surface, static_cast<GdkWMFunction>(functions));
  }
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    switch (window->policy_.navigation(maybe(uri),
                                       webkit_navigation_action_is_user_gesture(action) != FALSE,
                                       webkit_navigation_action_is_redirect(action) != FALSE)) {
      case NavigationAnswer::kEngineDefault:
        return FALSE;
      case NavigationAnswer::kAllow:
        webkit_policy_decision_use(decision);
        return TRUE;
      case NavigationAnswer::kRefuse:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    const bool download =
        is_attachment(response) ||
        !webkit_response_policy_decision_is_mime_type_supported(response_decision);
    const bool main_frame =
        webkit_response_policy_decision_is_main_frame_main_resource(response_decision) != FALSE;
    const char* uri = main_frame ? webkit_uri_response_get_uri(response) : nullptr;
    switch (window->policy_.response(maybe(uri), main_frame, download)) {
      case ResponseAnswer::kEngineDefault:
        return FALSE;
      case ResponseAnswer::kRefuse:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case ResponseAnswer::kDownload:
        webkit_policy_decision_download(decision);
        return TRUE;
    }
  }
  return FALSE;
}

void GtkWebWindow::on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource,
                                            WebKitURIRequest* request, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  if (resource != webkit_web_view_get_main_resource(view))
    return;
  if (window->policy_.stop_main_load(maybe(webkit_uri_request_get_uri(request))))
    webkit_web_view_stop_loading(view);
}

void GtkWebWindow::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  if (webkit_download_get_web_view(download) != window->view_.get())
    return;
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  if (!window->policy_.download_started(maybe(uri))) {
    // Nothing the user asked for: links with a download attribute, frames, scripts.
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
}

gboolean GtkWebWindow::on_decide_destination(WebKitDownload* download, char* suggested_name,
                                             gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  g_signal_handlers_disconnect_by_data(download, self);
  ask_where_to_save(download, window->alive() ? GTK_WINDOW(window->window_.get()) : nullptr,
                    suggested_name);
  return TRUE;
}

gboolean GtkWebWindow::on_authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request,
                                       gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  AuthChallenge challenge;
  challenge.for_proxy = webkit_authentication_request_is_for_proxy(request) != FALSE;
  WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request);
  GCharPtr origin_text(origin != nullptr ? webkit_security_origin_to_string(origin) : nullptr);
  if (origin != nullptr)
    webkit_security_origin_unref(origin);
  if (origin_text)
    challenge.origin = std::string(origin_text.get());
  challenge.loading_url = maybe(webkit_web_view_get_uri(view));
  if (window->policy_.answers_challenge(challenge))
    return FALSE;
  webkit_authentication_request_cancel(request);
  return TRUE;
}

void GtkWebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                             gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  if (!window->alive())
    return;
  if (window->options_.on_lost) {
    // A page loaded afresh would lack what its creator has put in since; the creator decides.
    window->report_lost();
    return;
  }
  CrashAnswer answer = window->policy_.crashed(std::chrono::steady_clock::now());
  if (answer.give_up) {
    // The page keeps taking its process down: stop here with a page of our own.
    const std::string html(kPageFailedHtml);
    webkit_web_view_load_html(window->view_.get(), html.c_str(), nullptr);
    return;
  }
  webkit_web_view_load_uri(window->view_.get(), answer.url.c_str());
}

void GtkWebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      window->policy_.load_started();
      break;
    case WEBKIT_LOAD_COMMITTED:
      if (std::optional<std::string> instead =
              window->policy_.load_committed(maybe(webkit_web_view_get_uri(view)))) {
        webkit_web_view_load_uri(view, instead->c_str());
      }
      break;
    case WEBKIT_LOAD_FINISHED:
      window->policy_.load_finished();
      break;
    default:
      break;
  }
}

void GtkWebWindow::on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer self) {
  static_cast<GtkWebWindow*>(self)->policy_.address_changed(maybe(webkit_web_view_get_uri(view)));
}

gboolean GtkWebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                                      gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  // A response turned into a download, or a load cancelled or dropped by policy.
  const bool dropped =
      error != nullptr &&
      (g_error_matches(error, WEBKIT_POLICY_ERROR,
                       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
       g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
       g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER));
  return window->policy_.load_failed(maybe(uri), dropped) ? FALSE : TRUE;
}

gboolean GtkWebWindow::on_script_message(WebKitUserContentManager*, JSCValue* payload,
                                         WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  window->shell_.channel().on_message(*window, payload, reply);
  return TRUE;
}

void GtkWebWindow::on_script_send(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                  gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  window->shell_.channel().on_send(*window, webkit_javascript_result_get_js_value(result));
}

}  // namespace tandemo_helper
