#pragma once

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/windows/host_window.h"
#include "backends/windows/webview2_com.h"
#include "page/page_policy.h"
#include "page/page_scripts.h"
#include "platform/window_shell.h"

namespace tandemo_helper {

class WebView2Shell;

// A top-level Win32 window holding one WebView2 controller. The controller arrives
// asynchronously after the window exists: scripts and loads asked for before then wait for it.
// After destroy() every operation fails.
class WebView2Window final : public Window, public std::enable_shared_from_this<WebView2Window> {
 public:
  WebView2Window(WebView2Shell& shell, WindowOptions options);
  ~WebView2Window() override;
  WebView2Window(const WebView2Window&) = delete;
  WebView2Window& operator=(const WebView2Window&) = delete;

  // Makes the native window and asks the environment for its web view.
  Result<void> build();
  // Whether the environment's answer about the web view is still to come (a refused one is
  // asked for again first), and the error when it gave none.
  bool view_pending() const { return alive() && view_state_ == ViewState::kWaiting; }
  std::optional<Error> view_error() const {
    if (view_state_ == ViewState::kFailed)
      return view_error_ ? *view_error_ : make_error("cannot create the web view");
    return std::nullopt;
  }

  const std::string& label() const override { return options_.label; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> minimize() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<void> request_user_attention() override;
  Result<void> request_critical_attention() override;
  Result<bool> has_focus() const override;
  Result<void> destroy() override;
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

  HWND handle() const { return window_; }
  // Posts a channel reply to the top document (UI thread).
  void post_to_page(const std::wstring& text);

  // For the web view's events (webview2_events.h), on the UI thread.
  WebView2Shell& shell() const { return shell_; }
  PagePolicy& policy() { return policy_; }
  PageScripts& scripts() { return scripts_; }
  // The view of this window that calls from its page carry.
  const std::shared_ptr<CallingPage>& calling_page() const { return calling_page_; }
  bool shows_app_page() const { return options_.content.kind == WindowContent::Kind::kAppPage; }
  void navigate(const std::string& url);

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM, LPARAM);
  LRESULT on_message(UINT message, WPARAM, LPARAM);

  // The screen-share strips: the native recipe places them and keeps them click-through.
  bool indicator_strip() const { return options_.role == WindowRole::kIndicatorStrip; }
  bool alive() const { return window_ != nullptr; }
  double scale() const;
  Result<void> request_controller();
  void on_controller(HRESULT result, ICoreWebView2Controller* controller);
  void on_script_added();
  void fit_view();
  void run_when_ready(std::function<void()> step);

  WebView2Shell& shell_;
  WindowOptions options_;
  HWND window_ = nullptr;
  ComRef<ICoreWebView2Controller> controller_;
  ComRef<ICoreWebView2> view_;
  enum class ViewState { kWaiting, kReady, kFailed };
  ViewState view_state_ = ViewState::kWaiting;
  std::optional<Error> view_error_;
  int controller_attempts_ = 0;
  // Initialisation scripts whose completion is still to come; the first page loads after them.
  int scripts_pending_ = 0;
  bool scripts_ready_ = false;
  // Whether the caller has shown or hidden the window since it was built.
  bool shown_or_hidden_ = false;
  // What was asked before the view and its scripts were in place, in order.
  std::vector<std::function<void()>> waiting_;
  PagePolicy policy_;
  // The view of this window that calls from its page carry; made by build().
  std::shared_ptr<CallingPage> calling_page_;
  // What the window's creator asked to run in its page, held until the page has loaded:
  // ExecuteScript runs in the document shown at the time, about:blank before the first page. A
  // page loads only in the view's events, so there is a view whenever a script runs.
  PageScripts scripts_;
  std::string first_url_;
  HostWindowLook look_;
};

}  // namespace tandemo_helper
