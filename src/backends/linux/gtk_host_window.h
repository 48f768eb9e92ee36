#pragma once

// The top-level GTK window that holds a web view, as the desktop sees it: a toplevel or a popup,
// an overlay surface of the layer shell or a strip on XWayland, its frame, size and place, the
// indicators kept on top of an X11 desktop, and who gets the clicks. None of it needs the web
// view: it holds any widget, so tests make these windows on an X server without a web engine.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>

#include "backends/linux/gobject_ptr.h"
#include "backends/linux/x11_indicator_stack.h"
#include "backends/linux/x11_window_state.h"
#include "backends/linux/xwayland_overlay.h"
#include "platform/window_shell.h"

namespace tandemo_helper {

// What the window's holder hears from it. UI thread, from GTK's handlers.
struct GtkHostWindowEvents {
  // The window is being destroyed, by the program or by GTK; its content is still whole.
  std::function<void()> destroyed;
  // Something other than the program took an indicator off the screen (XWayland ending takes
  // those on it).
  std::function<void()> lost;
};

// Lives while its holder keeps it (in a shared pointer: the waits for its frame hold it weakly);
// the GTK window goes away with destroy(), after which every operation fails.
class GtkHostWindow final : public std::enable_shared_from_this<GtkHostWindow> {
 public:
  // `options` and `stack` outlive the window.
  GtkHostWindow(const WindowOptions& options, X11IndicatorStack& stack, GtkHostWindowEvents events);
  ~GtkHostWindow();
  GtkHostWindow(const GtkHostWindow&) = delete;
  GtkHostWindow& operator=(const GtkHostWindow&) = delete;

  // Makes the window around `content`, of `application` (may be null), neither of them shown.
  // The content has an X window of its own, as a web view has.
  void build(GtkWidget* content, GtkApplication* application);

  bool alive() const { return window_ && !destroyed_; }
  GtkWindow* gtk_window() const { return window_ ? GTK_WINDOW(window_.get()) : nullptr; }
  // An indicator on the compositor's XWayland, where the compositor has no layer shell.
  bool on_xwayland() const { return overlay_ != nullptr; }

  Result<void> show();
  Result<void> hide();
  Result<void> minimize();
  Result<void> unminimize();
  Result<void> activate(const Activation& activation);
  Result<void> request_user_attention();
  Result<bool> has_focus() const;
  Result<void> destroy();
  // Takes the window off the screen at once, leaving its widgets to be destroyed later.
  Result<void> withdraw();
  Result<PhysicalSize> outer_size() const;
  Result<PhysicalSize> inner_size() const;
  Result<void> set_inner_size(PhysicalSize size);
  Result<void> set_outer_position(PhysicalPosition position);
  Result<void> set_outer_bounds(PhysicalPosition position, PhysicalSize size);
  Result<bool> passes_clicks_through() const;
  std::optional<Monitor> current_monitor() const;
  void when_framed(std::function<void()> then);
  // Starts moving the window with the pointer (drag regions of the program's own pages).
  void begin_move_drag();

 private:
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static void on_active_changed(GtkWindow*, GParamSpec*, gpointer self);
  static void on_map(GtkWidget*, gpointer self);
  static void on_unmap(GtkWidget*, gpointer self);
  static gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_unmap_event(GtkWidget*, GdkEvent*, gpointer self);

  // The indicator strips (click-through, never focused) stay out of the window manager's hands:
  // a managed window sits in a frame that keeps taking clicks. Nothing else keeps them above other
  // windows, but openbox stacks every window it manages below its own, which stays below windows
  // it does not manage.
  bool unmanaged() const { return options_.role == WindowRole::kIndicatorStrip; }
  // The screen-share indicators, strips and banner: always on top, out of the taskbar, without a
  // frame. A Wayland compositor places toplevels itself and stacks later ones above them, so
  // where it offers the layer shell they become overlay surfaces instead.
  bool indicator() const;
  // The indicators on an X11 desktop stay out of the window manager's hands altogether: a
  // managed window can be dragged away, hidden by show-desktop or covered by a fullscreen
  // window. As override-redirect windows they are stacked by the program alone, kept above
  // every other window by the indicator stack.
  bool kept_on_top_by_shell() const;
  // Stops keeping the window on top (it leaves the screen on the program's own account).
  void leave_indicator_stack();
  // Whether GTK sizes the window by its default size and resize requests. The user's resizing
  // is the window manager's business, and unmanaged windows have none.
  bool resizable_by_gtk() const { return options_.resizable || unmanaged(); }
  std::optional<FrameExtents> frame_extents() const;
  int scale() const;
  // Waits (briefly) until the window manager has framed a window that is being shown, so that
  // the outer size includes the decorations.
  bool framed() const;

  const WindowOptions& options_;
  X11IndicatorStack& stack_;
  GtkHostWindowEvents events_;
  // An indicator's hold on XWayland's display, released after the window on it (declared
  // first).
  std::shared_ptr<XWaylandOverlay> overlay_;
  GObjectPtr<GtkWidget> window_;
  GObjectPtr<GtkWidget> content_;
  bool destroyed_ = false;
  // An overlay surface of the layer shell rather than a toplevel or popup window.
  bool layered_ = false;
  // Minimised by the program on Wayland, where GTK learns nothing of the window's state and
  // xdg-shell offers no way back from minimised.
  bool minimized_on_wayland_ = false;
  // An indicator in the indicator stack: its X window.
  unsigned long kept_on_top_ = 0;
  // The program itself is taking the window off the screen (GTK unmapped it, or it is being
  // withdrawn): an unmap from the server is no loss then.
  bool leaving_ = false;
};

}  // namespace tandemo_helper
