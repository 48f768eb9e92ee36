#include "backends/linux/gtk_host_window.h"

#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk-layer-shell/gtk-layer-shell.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "backends/linux/gtk_monitor.h"
#include "backends/linux/gtk_window_look.h"
#include "backends/linux/indicator_layer_surface.h"
#include "backends/linux/wayland_session.h"
#include "backends/linux/window_activation.h"

namespace tandemo_helper {
namespace {

Error window_gone() {
  return make_error("the window is gone");
}

uint32_t to_physical(int logical, int scale) {
  return logical <= 0 ? 0 : static_cast<uint32_t>(logical) * static_cast<uint32_t>(scale);
}

}  // namespace

GtkHostWindow::GtkHostWindow(const WindowOptions& options, X11IndicatorStack& stack,
                             GtkHostWindowEvents events)
    : options_(options), stack_(stack), events_(std::move(events)) {}

GtkHostWindow::~GtkHostWindow() {
  leave_indicator_stack();
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    if (!destroyed_) {
      if (layered_)
        gtk_widget_hide(window_.get());  // see withdraw()
      gtk_widget_destroy(window_.get());
    }
  }
}

bool GtkHostWindow::indicator() const {
  switch (options_.role) {
    case WindowRole::kIndicatorStrip:
    case WindowRole::kIndicatorBanner:
      return true;
    case WindowRole::kNormal:
    case WindowRole::kPrompt:
      return false;
  }
  return false;
}

bool GtkHostWindow::kept_on_top_by_shell() const {
  GdkDisplay* display = gdk_display_get_default();
  // Not on XWayland: there the compositor, not the X server, decides what is on top.
  return indicator() && display != nullptr && GDK_IS_X11_DISPLAY(display) &&
         !inside_wayland_session();
}

void GtkHostWindow::build(GtkWidget* content, GtkApplication* application) {
  content_ = GObjectPtr<GtkWidget>::retain(content);
  layered_ = indicator() && on_wayland_display() && gtk_layer_is_supported();
  // Without the layer shell the indicators go to the compositor's XWayland, as override-redirect
  // windows placed and stacked as they ask.
  if (indicator() && !layered_ && on_wayland_display())
    overlay_ = XWaylandOverlay::hold();
  // XWayland ending takes the window with it.
  if (overlay_) {
    overlay_->when_lost([weak = weak_from_this()] {
      std::shared_ptr<GtkHostWindow> self = weak.lock();
      if (self && self->events_.lost)
        self->events_.lost();
    });
  }

  window_ = GObjectPtr<GtkWidget>::retain(gtk_window_new(
      (unmanaged() && !layered_) || kept_on_top_by_shell() || on_xwayland() ? GTK_WINDOW_POPUP
                                                                            : GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = GTK_WINDOW(window_.get());
  if (on_xwayland())
    gtk_window_set_screen(window, gdk_display_get_default_screen(overlay_->display()));
  if (layered_)
    make_indicator_layer_surface(window);
  // The application's windows are those of its own display (a Wayland application's GTK
  // exports its menus and id on Wayland surfaces only).
  if (!on_xwayland())
    gtk_window_set_application(window, application);
  apply_window_look(window, content, options_, resizable_by_gtk());
  if (options_.position && layered_) {
    place_layer_surface(window, *options_.position, scale());
  } else if (options_.position) {
    const int s = scale();
    gtk_window_move(window, options_.position->x / s, options_.position->y / s);
  }
  gtk_container_add(GTK_CONTAINER(window), content);
  if (options_.click_through) {
    // Kept by GTK and applied whenever the window is realized: no point of it takes input. The
    // content has an X window of its own (a web view has): a child without one would reset the
    // shape of the window it shares when it is realized.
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
}

int GtkHostWindow::scale() const {
  if (window_)
    return std::max(1, gtk_widget_get_scale_factor(window_.get()));
  return 1;
}

Result<void> GtkHostWindow::show() {
  if (!alive())
    return window_gone();
  gtk_widget_show(window_.get());
  return {};
}

Result<void> GtkHostWindow::hide() {
  if (!alive())
    return window_gone();
  gtk_widget_hide(window_.get());
  return {};
}

Result<void> GtkHostWindow::minimize() {
  if (!alive())
    return window_gone();
  gtk_window_iconify(GTK_WINDOW(window_.get()));
  if (on_wayland_display())
    minimized_on_wayland_ = true;
  return {};
}

Result<void> GtkHostWindow::unminimize() {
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

Result<void> GtkHostWindow::activate(const Activation& activation) {
  if (!alive())
    return window_gone();
  present_window(GTK_WINDOW(window_.get()), activation);
  gtk_widget_grab_focus(content_.get());
  return {};
}

Result<void> GtkHostWindow::request_user_attention() {
  if (!alive())
    return window_gone();
  gtk_window_set_urgency_hint(GTK_WINDOW(window_.get()), TRUE);
  return {};
}

// An attention request lasts until the user comes to the window (on Windows the flashing stops
// by itself); X11 keeps the urgency hint until the program takes it back.
void GtkHostWindow::on_active_changed(GtkWindow* window, GParamSpec*, gpointer) {
  if (gtk_window_is_active(window))
    gtk_window_set_urgency_hint(window, FALSE);
}

Result<bool> GtkHostWindow::has_focus() const {
  if (!alive())
    return window_gone();
  // With a window manager, the active state follows the X focus; GTK's FOCUSED state flag does
  // not.
  return gtk_window_is_active(GTK_WINDOW(window_.get())) != FALSE;
}

Result<void> GtkHostWindow::destroy() {
  if (!alive())
    return window_gone();
  if (layered_)
    gtk_widget_hide(window_.get());  // see withdraw()
  gtk_widget_destroy(window_.get());
  return {};
}

Result<void> GtkHostWindow::withdraw() {
  if (!alive())
    return window_gone();
  leave_indicator_stack();
  // Only the X window is withdrawn here: hiding the widgets would first walk the widget tree and
  // tell the web view's process, all before the window leaves the screen. They go with the
  // window's destruction.
  if (layered_) {
    // Except for a layer-shell window: gtk-layer-shell destroys its layer surface when the
    // widget is unmapped, not when only its GdkWindow is hidden, and a surface destroyed before
    // its role object is a protocol error that ends the program's connection on compositors that
    // check it (sway 1.10).
    gtk_widget_hide(window_.get());
  } else if (GdkWindow* surface = gtk_widget_get_window(window_.get())) {
    gdk_window_hide(surface);
  } else {
    gtk_widget_hide(window_.get());
  }
  // The request goes to the X server now, not when the event loop next flushes.
  gdk_display_flush(gtk_widget_get_display(window_.get()));
  return {};
}

bool GtkHostWindow::framed() const {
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

void GtkHostWindow::when_framed(std::function<void()> then) {
  // Mapping and framing happen in the window manager, after the show request; a busy machine
  // may take a while, so the bound is generous. The event loop keeps polling; nothing waits.
  struct Wait {
    std::weak_ptr<GtkHostWindow> window;
    std::function<void()> then;
    std::chrono::steady_clock::time_point deadline;
  };
  auto* wait = new Wait{weak_from_this(), std::move(then),
                        std::chrono::steady_clock::now() + std::chrono::seconds(3)};
  auto poll = [](gpointer data) -> gboolean {
    auto* w = static_cast<Wait*>(data);
    std::shared_ptr<GtkHostWindow> window = w->window.lock();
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

std::optional<FrameExtents> GtkHostWindow::frame_extents() const {
  return x11_frame_extents(gtk_widget_get_window(window_.get()));
}

Result<PhysicalSize> GtkHostWindow::outer_size() const {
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

Result<PhysicalSize> GtkHostWindow::inner_size() const {
  if (!alive())
    return window_gone();
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_.get()), &width, &height);
  return PhysicalSize{to_physical(width, scale()), to_physical(height, scale())};
}

Result<void> GtkHostWindow::set_inner_size(PhysicalSize size) {
  if (!alive())
    return window_gone();
  const int s = scale();
  gtk_window_resize(GTK_WINDOW(window_.get()), std::max(1, static_cast<int>(size.width) / s),
                    std::max(1, static_cast<int>(size.height) / s));
  return {};
}

Result<void> GtkHostWindow::set_outer_position(PhysicalPosition position) {
  if (!alive())
    return window_gone();
  if (layered_) {
    place_layer_surface(GTK_WINDOW(window_.get()), position, scale());
    return {};
  }
  const int s = scale();
  gtk_window_move(GTK_WINDOW(window_.get()), position.x / s, position.y / s);
  return {};
}

Result<void> GtkHostWindow::set_outer_bounds(PhysicalPosition position, PhysicalSize size) {
  if (!alive())
    return window_gone();
  const int s = scale();
  const int width = std::max(1, static_cast<int>(size.width) / s);
  const int height = std::max(1, static_cast<int>(size.height) / s);
  // A layer surface takes the size its content asks for.
  if (!resizable_by_gtk() || layered_)
    gtk_widget_set_size_request(content_.get(), width, height);
  gtk_window_resize(GTK_WINDOW(window_.get()), width, height);
  if (layered_)
    place_layer_surface(GTK_WINDOW(window_.get()), position, s);
  else
    gtk_window_move(GTK_WINDOW(window_.get()), position.x / s, position.y / s);
  return {};
}

Result<bool> GtkHostWindow::passes_clicks_through() const {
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
  return x11_passes_clicks_through(surface, scale());
}

std::optional<Monitor> GtkHostWindow::current_monitor() const {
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

void GtkHostWindow::begin_move_drag() {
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

void GtkHostWindow::leave_indicator_stack() {
  leaving_ = true;
  if (kept_on_top_ == 0)
    return;
  stack_.release(kept_on_top_);
  kept_on_top_ = 0;
}

void GtkHostWindow::on_map(GtkWidget*, gpointer self) {
  static_cast<GtkHostWindow*>(self)->leaving_ = false;
}

void GtkHostWindow::on_unmap(GtkWidget*, gpointer self) {
  static_cast<GtkHostWindow*>(self)->leave_indicator_stack();
}

gboolean GtkHostWindow::on_map_event(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (surface == nullptr || window->leaving_)
    return FALSE;
  window->kept_on_top_ = GDK_WINDOW_XID(surface);
  window->stack_.keep(window->kept_on_top_);
  return FALSE;
}

gboolean GtkHostWindow::on_unmap_event(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  const bool ours = window->leaving_;
  window->leave_indicator_stack();
  // Nothing but the program may take an indicator off the screen.
  if (!ours && window->events_.lost)
    window->events_.lost();
  return FALSE;
}

gboolean GtkHostWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  if (window->options_.on_close_requested)
    return window->options_.on_close_requested();
  return window->options_.closable ? FALSE : TRUE;
}

void GtkHostWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  window->leave_indicator_stack();
  window->destroyed_ = true;
  // The holder may let go of this window in answer; keep it until the handler returns.
  std::shared_ptr<GtkHostWindow> keep = window->shared_from_this();
  if (window->events_.destroyed)
    window->events_.destroyed();
}

void GtkHostWindow::on_realize(GtkWidget* widget, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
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

}  // namespace tandemo_helper
