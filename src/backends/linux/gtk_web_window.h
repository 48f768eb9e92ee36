#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "backends/linux/gobject_ptr.h"
#include "backends/linux/xwayland_overlay.h"
#include "page/page_policy.h"
#include "platform/window_shell.h"

namespace tandemo_helper {

class GtkShell;

// A top-level GTK window holding one web view. Lives while the shell's registry or a caller holds
// it; the GTK objects go away with destroy(), after which every operation fails.
class GtkWebWindow final : public Window, public std::enable_shared_from_this<GtkWebWindow> {
 public:
  GtkWebWindow(GtkShell& shell, WindowOptions options);
  ~GtkWebWindow() override;
  GtkWebWindow(const GtkWebWindow&) = delete;
  GtkWebWindow& operator=(const GtkWebWindow&) = delete;

  // Builds the widgets; `related` (may be null) shares its web process with the new view.
  Result<void> build(WebKitWebView* related);

  const std::string& label() const override { return options_.label; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> minimize() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<void> activate(const Activation& activation) override;
  Result<void> request_user_attention() override;
  Result<bool> has_focus() const override;
  Result<void> destroy() override;
  Result<void> dismiss() override;
  Result<void> eval(std::string_view script) override;
  Result<void> load_url(std::string_view url) override;
  Result<PhysicalSize> outer_size() const override;
  Result<PhysicalSize> inner_size() const override;
  Result<void> set_inner_size(PhysicalSize size) override;
  Result<void> set_outer_position(PhysicalPosition position) override;
  Result<void> set_outer_bounds(PhysicalPosition position, PhysicalSize size) override;
  Result<bool> passes_clicks_through() const override;
  std::optional<Monitor> current_monitor() const override;
  std::optional<std::string> url() const override;
  void when_framed(std::function<void()> then) override;

  // Starts moving the window with the pointer (drag regions of the program's own pages).
  void begin_move_drag();
  bool shows_app_page() const { return options_.content.kind == WindowContent::Kind::kAppPage; }
  WebKitWebView* web_view() const { return view_.get(); }

 private:
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static void on_active_changed(GtkWindow*, GParamSpec*, gpointer self);
  static void on_map(GtkWidget*, gpointer self);
  static void on_unmap(GtkWidget*, gpointer self);
  static gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_unmap_event(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_uri_changed(WebKitWebView*, GParamSpec*, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError*,
                                 gpointer self);
  static void on_resource_load_started(WebKitWebView*, WebKitWebResource*, WebKitURIRequest*,
                                       gpointer self);
  static gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest*, gpointer self);
  static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer self);
  static gboolean on_decide_destination(WebKitDownload*, char* suggested_name, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                    gpointer self);
  static void on_script_send(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);

  struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
  };

  bool alive() const { return window_ && !destroyed_; }
  // The indicator strips (click-through, never focused) stay out of the window manager's hands:
  // a managed window sits in a frame that keeps taking clicks. Nothing else keeps them above other
  // windows, but openbox stacks every window it manages below its own, which stays below windows
  // it does not manage.
  bool unmanaged() const { return options_.role == WindowRole::kIndicatorStrip; }
  // The screen-share indicators, strips and banner: always on top, out of the taskbar, without a
  // frame. A Wayland compositor places toplevels itself and stacks later ones above them, so
  // where it offers the layer shell they become overlay surfaces instead.
  bool indicator() const {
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
  // The indicators on an X11 desktop stay out of the window manager's hands altogether: a
  // managed window can be dragged away, hidden by show-desktop or covered by a fullscreen
  // window. As override-redirect windows they are stacked by the program alone, kept above
  // every other window by the shell's indicator stack.
  bool kept_on_top_by_shell() const;
  // Stops keeping the window on top (it leaves the screen on the program's own account).
  void leave_indicator_stack();
  // Tells the window's creator that it lost the window, once, from the event loop.
  void report_lost();
  // Moves a layer-shell surface: its margins from the primary monitor's top-left corner.
  void place_layer_surface(PhysicalPosition position);
  // Whether GTK sizes the window by its default size and resize requests. The user's resizing
  // is the window manager's business, and unmanaged windows have none.
  bool resizable_by_gtk() const { return options_.resizable || unmanaged(); }
  // The window manager's frame around the client area (_NET_FRAME_EXTENTS), once it has said.
  std::optional<FrameExtents> frame_extents() const;
  int scale() const;
  // Waits (briefly) until the window manager has framed a window that is being shown, so that
  // the outer size includes the decorations.
  bool framed() const;

  GtkShell& shell_;
  WindowOptions options_;
  // A strip's hold on XWayland's display, released after the window on it (declared first).
  std::shared_ptr<XWaylandOverlay> overlay_;
  GObjectPtr<GtkWidget> window_;
  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<WebKitUserContentManager> content_;
  bool destroyed_ = false;
  // The page's rules; the view only reports its engine's signals to it and does what it says.
  PagePolicy policy_;
  // An overlay surface of the layer shell rather than a toplevel or popup window.
  bool layered_ = false;
  // A strip on the compositor's XWayland, where the compositor has no layer shell.
  bool on_xwayland_ = false;
  // Minimised by the program on Wayland, where GTK learns nothing of the window's state and
  // xdg-shell offers no way back from minimised.
  bool minimized_on_wayland_ = false;
  // An indicator in the shell's indicator stack: its X window.
  unsigned long kept_on_top_ = 0;
  // The program itself is taking the window off the screen (GTK unmapped it, or it is being
  // dismissed): an unmap from the server is no loss then.
  bool leaving_ = false;
  bool lost_reported_ = false;
  GObjectPtr<WebKitWebContext> download_context_;
  gulong download_handler_ = 0;
};

}  // namespace tandemo_helper
