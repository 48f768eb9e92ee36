#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "backends/linux/gobject_ptr.h"
#include "backends/linux/gtk_host_window.h"
#include "backends/linux/page_answer_watch.h"
#include "page/page_policy.h"
#include "page/page_scripts.h"
#include "platform/window_shell.h"

namespace tandemo_helper {

class GtkShell;

// A top-level GTK window holding one web view: the native window is a GtkHostWindow, and this
// adapter reports the web engine's signals to the page's rules and does what they say. Lives
// while the shell's registry or a caller holds it; the GTK objects go away with destroy(), after
// which every operation fails.
class GtkWebWindow final : public Window, public std::enable_shared_from_this<GtkWebWindow> {
 public:
  GtkWebWindow(GtkShell& shell, WindowOptions options);
  ~GtkWebWindow() override;
  GtkWebWindow(const GtkWebWindow&) = delete;
  GtkWebWindow& operator=(const GtkWebWindow&) = delete;

  // Builds the widgets; `related` (may be null) shares its web process with the new view.
  Result<void> build(WebKitWebView* related);

  const std::string& label() const override { return options_.label; }
  Result<void> show() override { return host_->show(); }
  Result<void> hide() override { return host_->hide(); }
  Result<void> minimize() override { return host_->minimize(); }
  Result<void> unminimize() override { return host_->unminimize(); }
  Result<void> set_focus() override { return host_->activate(Activation{}); }
  Result<void> activate(const Activation& activation) override {
    return host_->activate(activation);
  }
  Result<void> request_user_attention() override { return host_->request_user_attention(); }
  Result<bool> has_focus() const override { return host_->has_focus(); }
  Result<void> destroy() override { return host_->destroy(); }
  Result<void> dismiss() override;
  Result<void> eval(std::string_view script) override;
  Result<void> load_url(std::string_view url) override;
  Result<PhysicalSize> outer_size() const override { return host_->outer_size(); }
  Result<PhysicalSize> inner_size() const override { return host_->inner_size(); }
  Result<void> set_inner_size(PhysicalSize size) override { return host_->set_inner_size(size); }
  Result<void> set_outer_position(PhysicalPosition position) override {
    return host_->set_outer_position(position);
  }
  Result<void> set_outer_bounds(PhysicalPosition position, PhysicalSize size) override {
    return host_->set_outer_bounds(position, size);
  }
  Result<bool> passes_clicks_through() const override { return host_->passes_clicks_through(); }
  std::optional<Monitor> current_monitor() const override { return host_->current_monitor(); }
  std::optional<std::string> url() const override;
  void when_framed(std::function<void()> then) override { host_->when_framed(std::move(then)); }
  void export_handle(std::function<void(std::string handle)> done) override;

  // Starts moving the window with the pointer (drag regions of the program's own pages).
  void begin_move_drag() { host_->begin_move_drag(); }
  // The view of this window that calls from its page carry; made by build().
  const std::shared_ptr<CallingPage>& calling_page() const { return calling_page_; }
  bool shows_app_page() const { return options_.content.kind == WindowContent::Kind::kAppPage; }
  WebKitWebView* web_view() const { return view_.get(); }

 private:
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

  bool alive() const { return host_->alive(); }
  // The native window is being destroyed: the view's engine children go with it, and the
  // shell's registry forgets this window.
  void on_host_destroyed();
  // Tells the window's creator that it lost the window, once, from the event loop.
  void report_lost();

  GtkShell& shell_;
  WindowOptions options_;
  // The native window around the view. Declared before the view: what the window holds on its
  // display (an indicator's hold on XWayland) goes after the view.
  std::shared_ptr<GtkHostWindow> host_;
  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<WebKitUserContentManager> content_;
  // Where the creator asks: whether the page still answers (gone before the view).
  std::unique_ptr<PageAnswerWatch> answer_watch_;
  // The page's rules; the view only reports its engine's signals to it and does what it says.
  PagePolicy policy_;
  std::shared_ptr<CallingPage> calling_page_;
  // What the window's creator asked to run in its page, held until the page has loaded.
  PageScripts scripts_;
  bool lost_reported_ = false;
  GObjectPtr<WebKitWebContext> download_context_;
  gulong download_handler_ = 0;
};

}  // namespace tandemo_helper
