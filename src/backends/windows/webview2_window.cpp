#include "backends/windows/webview2_window.h"

#include <utility>

#include "backends/windows/host_window.h"
#include "backends/windows/host_window_place.h"
#include "backends/windows/webview2_channel.h"
#include "backends/windows/webview2_events.h"
#include "backends/windows/webview2_shell.h"
#include "backends/windows/webview2_view_setup.h"
#include "backends/windows/wide_text.h"
#include "backends/windows/win32_error.h"

namespace tandemo_helper {
namespace {

// A refused controller is asked for twice more, a moment apart.
constexpr int kControllerAttempts = 3;
constexpr UINT_PTR kControllerRetryTimer = 0x7A4E;
constexpr UINT kControllerRetryDelayMs = 500;

Error hresult_error(const char* what, HRESULT result) {
  return make_error(std::string(what) + ": " + win32_error_text(static_cast<uint32_t>(result)));
}

Error gone() {
  return make_error("the window is gone");
}

// A completion handler whose answer nothing waits for: the API asks for one all the same.
ComRef<ICoreWebView2ExecuteScriptCompletedHandler> script_ran() {
  return com_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      IID_ICoreWebView2ExecuteScriptCompletedHandler,
      [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });
}

}  // namespace

WebView2Window::WebView2Window(WebView2Shell& shell, WindowOptions options)
    : shell_(shell),
      options_(std::move(options)),
      policy_(PageRules{options_.navigation_filter, options_.is_service_url,
                        options_.on_page_load_started},
              options_.content.kind == WindowContent::Kind::kAppPage
                  ? local_page_url(options_.content.location)
                  : options_.content.location),
      scripts_([this](std::string_view script) {
        view_->ExecuteScript(to_wide(script).c_str(), script_ran().get());
      }),
      first_url_(options_.content.kind == WindowContent::Kind::kAppPage
                     ? local_page_url(options_.content.location)
                     : options_.content.location),
      look_(host_window_look(options_)) {}

WebView2Window::~WebView2Window() {
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

double WebView2Window::scale() const {
  const UINT dpi = window_ != nullptr ? GetDpiForWindow(window_) : 0;
  if (dpi != 0)
    return dpi / 96.0;
  const std::optional<Monitor> primary = shell_.primary_monitor();
  return primary ? primary->scale_factor : 1.0;
}

Result<void> WebView2Window::build() {
  // The window's one calling view, which the command channel hands to every call.
  calling_page_ = std::make_shared<CallingPage>(
      options_.label, is_local_page_url, options_.is_service_url,
      [weak = weak_from_this()] {
        if (std::shared_ptr<WebView2Window> dragged = weak.lock()) {
          ReleaseCapture();
          SendMessageW(dragged->window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
        }
      },
      ui_thread_of(shell_));
  policy_.set_calling_page(calling_page_);
  // The frame comes from the system at the scale of the monitor the window opens on.
  const double initial_scale = [&] {
    if (options_.position) {
      POINT at{options_.position->x, options_.position->y};
      return describe_monitor(MonitorFromPoint(at, MONITOR_DEFAULTTOPRIMARY)).scale_factor;
    }
    const std::optional<Monitor> primary = shell_.primary_monitor();
    return primary ? primary->scale_factor : 1.0;
  }();
  Result<HWND> created = create_host_window(look_, options_, initial_scale);
  if (!created)
    return created.error();
  window_ = *created;
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&procedure));
  apply_host_window_effects(window_, look_, options_);
  if (!options_.closable) {
    if (HMENU menu = GetSystemMenu(window_, FALSE))
      EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  }
  // A window to be shown appears once whoever builds it has placed it (the main window is
  // fitted and centred first), unless that caller shows or hides it itself before then.
  if (options_.visible) {
    std::weak_ptr<WebView2Window> weak = weak_from_this();
    (void)shell_.post([weak] {
      if (std::shared_ptr<WebView2Window> window = weak.lock(); window && !window->shown_or_hidden_)
        (void)window->show();
    });
  }
  return request_controller();
}

Result<void> WebView2Window::request_controller() {
  std::weak_ptr<WebView2Window> weak = weak_from_this();
  auto done = com_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [weak](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
        if (std::shared_ptr<WebView2Window> window = weak.lock())
          window->on_controller(result, controller);
        return S_OK;
      });
  view_state_ = ViewState::kWaiting;
  const HRESULT started = shell_.environment()->CreateCoreWebView2Controller(window_, done.get());
  if (FAILED(started)) {
    view_state_ = ViewState::kFailed;
    return hresult_error("cannot create the web view", started);
  }
  return {};
}

void WebView2Window::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  if (!alive())
    return;
  if (FAILED(result) || controller == nullptr) {
    // The runtime can refuse a controller for a passing reason (it is being updated, or its
    // browser process is busy starting): WebView2 recommends asking again.
    if (++controller_attempts_ < kControllerAttempts &&
        SetTimer(window_, kControllerRetryTimer, kControllerRetryDelayMs, nullptr) != 0) {
      return;
    }
    view_state_ = ViewState::kFailed;
    view_error_ = hresult_error("cannot create the web view", FAILED(result) ? result : E_POINTER);
    return;
  }
  controller_ = ComRef<ICoreWebView2Controller>::retain(controller);
  if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_) {
    controller_.reset();
    view_state_ = ViewState::kFailed;
    view_error_ = make_error("cannot create the web view: the controller has no web view");
    return;
  }
  view_state_ = ViewState::kReady;
  prepare_web_view(controller_.get(), view_.get(), options_);
  fit_view();
  controller_->put_IsVisible(TRUE);

  if (shows_app_page()) {
    const std::wstring filter = to_wide(std::string(kLocalPageOrigin) + "/*");
    view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }
  attach_webview2_events(view_.get(), shared_from_this());
  if (options_.focused && options_.focusable && options_.visible)
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);

  // The page's own scripts first, then the channel's: its invoke function and the relay. Each is
  // in place only once its completion has come back: the first page loads after the last one,
  // so that it never starts without them.
  const std::vector<std::wstring> scripts = document_start_scripts(options_);
  scripts_pending_ = static_cast<int>(scripts.size());
  std::weak_ptr<WebView2Window> weak = weak_from_this();
  const ComRef<ICoreWebView2> view = view_;
  for (const std::wstring& script : scripts) {
    auto added = com_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        [weak, view](HRESULT, LPCWSTR) -> HRESULT {
          std::shared_ptr<WebView2Window> window = weak.lock();
          // An answer for a web view this window no longer has changes nothing.
          if (window && window->view_.get() == view.get())
            window->on_script_added();
          return S_OK;
        });
    if (FAILED(view_->AddScriptToExecuteOnDocumentCreated(script.c_str(), added.get())))
      on_script_added();
  }
}

void WebView2Window::on_script_added() {
  if (scripts_pending_ <= 0 || --scripts_pending_ > 0)
    return;
  navigate(first_url_);
  scripts_ready_ = true;
  for (std::function<void()>& step : std::exchange(waiting_, {}))
    step();
}

void WebView2Window::navigate(const std::string& url) {
  if (view_)
    view_->Navigate(to_wide(url).c_str());
}

void WebView2Window::post_to_page(const std::wstring& text) {
  if (view_)
    view_->PostWebMessageAsString(text.c_str());
}

void WebView2Window::run_when_ready(std::function<void()> step) {
  if (view_ && scripts_ready_)
    return step();
  waiting_.push_back(std::move(step));
}

void WebView2Window::fit_view() {
  if (!controller_ || !alive())
    return;
  RECT client{};
  GetClientRect(window_, &client);
  controller_->put_Bounds(client);
}

LRESULT CALLBACK WebView2Window::procedure(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
  auto* self = reinterpret_cast<WebView2Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr)
    return DefWindowProcW(window, message, wparam, lparam);
  return self->on_message(message, wparam, lparam);
}

LRESULT WebView2Window::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  if (std::optional<LRESULT> answer = host_window_message(window_, look_, message, wparam, lparam))
    return *answer;
  switch (message) {
    case WM_TIMER:
      if (wparam != kControllerRetryTimer)
        break;
      KillTimer(window_, kControllerRetryTimer);
      if (Result<void> asked = request_controller(); !asked)
        view_error_ = asked.error();
      return 0;
    case WM_SIZE:
      fit_view();
      break;
    case WM_MOVE:
    case WM_MOVING:
      if (controller_)
        controller_->NotifyParentWindowPositionChanged();
      break;
    case WM_SETFOCUS:
      if (controller_ && options_.focusable)
        controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      break;
    case WM_MOUSEACTIVATE:
      if (!options_.focusable)
        return MA_NOACTIVATE;
      break;
    case WM_GETMINMAXINFO:
      limit_host_track_size(*reinterpret_cast<MINMAXINFO*>(lparam), look_, options_, scale());
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:
      if (!options_.closable)
        return 0;
      if (options_.on_close_requested && options_.on_close_requested())
        return 0;
      (void)destroy();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

Result<void> WebView2Window::show() {
  if (!alive())
    return gone();
  // A strip's recipe has shown it already, exactly as it should be: nothing is added to it.
  if (indicator_strip() && IsWindowVisible(window_))
    return {};
  shown_or_hidden_ = true;
  const bool activate = options_.focused && options_.focusable;
  ShowWindow(window_, activate ? SW_SHOW : SW_SHOWNOACTIVATE);
  if (options_.always_on_top)
    SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return {};
}

Result<void> WebView2Window::hide() {
  if (!alive())
    return gone();
  shown_or_hidden_ = true;
  ShowWindow(window_, SW_HIDE);
  return {};
}

Result<void> WebView2Window::minimize() {
  if (!alive())
    return gone();
  ShowWindow(window_, SW_MINIMIZE);
  return {};
}

Result<void> WebView2Window::unminimize() {
  if (!alive())
    return gone();
  if (IsIconic(window_))
    ShowWindow(window_, SW_RESTORE);
  return {};
}

Result<void> WebView2Window::set_focus() {
  if (!alive())
    return gone();
  if (!options_.focusable)
    return make_error("the window cannot take the focus");
  SetForegroundWindow(window_);
  if (controller_)
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return {};
}

Result<void> WebView2Window::request_user_attention() {
  if (!alive())
    return gone();
  // The informational form: the taskbar button flashes four times.
  FLASHWINFO flash{sizeof(flash), window_, FLASHW_TRAY, 4, 0};
  FlashWindowEx(&flash);
  return {};
}

Result<void> WebView2Window::request_critical_attention() {
  if (!alive())
    return gone();
  // The critical form: the taskbar button and the caption flash until the window comes to the
  // foreground.
  FLASHWINFO flash{sizeof(flash), window_, FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
  FlashWindowEx(&flash);
  return {};
}

Result<bool> WebView2Window::has_focus() const {
  if (!alive())
    return gone();
  return GetForegroundWindow() == window_;
}

Result<void> WebView2Window::destroy() {
  if (!alive())
    return gone();
  // The registry may hold the last reference: keep this object until the end of the call.
  std::shared_ptr<WebView2Window> keep = shared_from_this();
  if (controller_)
    controller_->Close();
  controller_.reset();
  view_.reset();
  waiting_.clear();
  HWND window = std::exchange(window_, nullptr);
  policy_.window_gone();
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
  shell_.forget_window(this);
  return {};
}

Result<void> WebView2Window::eval(std::string_view script) {
  if (!alive())
    return gone();
  scripts_.eval(script);
  return {};
}

Result<void> WebView2Window::load_url(std::string_view url) {
  if (!alive())
    return gone();
  run_when_ready([this, target = std::string(url)] { navigate(target); });
  return {};
}

Result<PhysicalSize> WebView2Window::outer_size() const {
  if (!alive())
    return gone();
  return host_outer_size(window_);
}

Result<PhysicalSize> WebView2Window::inner_size() const {
  if (!alive())
    return gone();
  return host_inner_size(window_);
}

Result<void> WebView2Window::set_inner_size(PhysicalSize size) {
  if (!alive())
    return gone();
  return set_host_inner_size(window_, look_, size);
}

Result<void> WebView2Window::set_outer_position(PhysicalPosition position) {
  if (!alive())
    return gone();
  return set_host_outer_position(window_, position);
}

Result<void> WebView2Window::set_outer_bounds(PhysicalPosition position, PhysicalSize size) {
  if (!alive())
    return gone();
  const RECT place{position.x, position.y, position.x + static_cast<LONG>(size.width),
                   position.y + static_cast<LONG>(size.height)};
  if (indicator_strip()) {
    // The strip's own recipe places it; whether it lets clicks through is read back later.
    (void)place_indicator_strip(window_, place);
    return {};
  }
  return set_host_outer_rect(window_, place);
}

Result<bool> WebView2Window::passes_clicks_through() const {
  if (!alive())
    return gone();
  return (GetWindowLongPtrW(window_, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0;
}

std::optional<Monitor> WebView2Window::current_monitor() const {
  if (!alive())
    return std::nullopt;
  HMONITOR monitor = MonitorFromWindow(window_, MONITOR_DEFAULTTONULL);
  if (monitor == nullptr)
    return std::nullopt;
  return describe_monitor(monitor);
}

std::optional<std::string> WebView2Window::url() const {
  if (!alive())
    return std::nullopt;
  if (policy_.shown_url())
    return policy_.shown_url();
  return view_source(view_.get());
}

void WebView2Window::when_framed(std::function<void()> then) {
  // Win32 knows the frame as soon as the window exists: what needs it runs now, before the
  // window is first shown.
  then();
}

}  // namespace tandemo_helper
