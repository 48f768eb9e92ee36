#include "backends/windows/webview2_shell.h"

#include <shellscalingapi.h>

#include <utility>

#include "backends/windows/webview2_window.h"
#include "backends/windows/win32_error.h"

namespace tandemo_helper {
namespace {

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM found) {
  reinterpret_cast<std::vector<Monitor>*>(found)->push_back(describe_monitor(monitor));
  return TRUE;
}

BOOL CALLBACK hide_thread_window(HWND window, LPARAM) {
  if (IsWindowVisible(window))
    ShowWindow(window, SW_HIDE);
  return TRUE;
}

}  // namespace

Monitor describe_monitor(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  Monitor described;
  if (!GetMonitorInfoW(monitor, &info))
    return described;
  described.position = PhysicalPosition{info.rcMonitor.left, info.rcMonitor.top};
  described.size = PhysicalSize{static_cast<uint32_t>(info.rcMonitor.right - info.rcMonitor.left),
                                static_cast<uint32_t>(info.rcMonitor.bottom - info.rcMonitor.top)};
  UINT dpi_x = 96;
  UINT dpi_y = 96;
  if (SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) && dpi_x != 0)
    described.scale_factor = dpi_x / 96.0;
  return described;
}

WebView2Shell::WebView2Shell(AppPageLoader pages, std::wstring user_data_folder)
    : pages_(std::move(pages)), user_data_folder_(std::move(user_data_folder)) {}

WebView2Shell::~WebView2Shell() {
  for (auto& [label, window] : std::exchange(windows_, {}))
    (void)window->destroy();
}

Result<void> WebView2Shell::start() {
  ui_thread_ = std::this_thread::get_id();
  Result<std::unique_ptr<MessageWindow>> tasks = MessageWindow::create(
      MessageWindow::Kind::kMessageOnly, L"", [this](UINT message, WPARAM wparam, LPARAM lparam) {
        return on_message(message, wparam, lparam);
      });
  if (!tasks)
    return tasks.error();
  tasks_ = std::move(*tasks);

  // The environment answers through the message loop: run it until the answer is in.
  bool answered = false;
  HRESULT outcome = E_FAIL;
  auto done = com_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [&](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        answered = true;
        outcome = result;
        if (SUCCEEDED(result))
          environment_ = ComRef<ICoreWebView2Environment>::retain(environment);
        return S_OK;
      });
  const HRESULT started = CreateCoreWebView2EnvironmentWithOptions(
      nullptr, user_data_folder_.empty() ? nullptr : user_data_folder_.c_str(), nullptr,
      done.get());
  if (FAILED(started)) {
    return make_error("cannot start the WebView2 runtime: " +
                      win32_error_text(static_cast<uint32_t>(started)));
  }
  MSG message;
  while (!answered && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (FAILED(outcome) || !environment_) {
    return make_error("cannot start the WebView2 runtime: " +
                      win32_error_text(static_cast<uint32_t>(outcome)));
  }
  return {};
}

int WebView2Shell::run_loop() {
  const int quit_code = run_message_loop();
  return quit_code != 0 ? quit_code : exit_status_.load();
}

std::shared_ptr<Window> WebView2Shell::window(std::string_view label) {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

Result<std::shared_ptr<Window>> WebView2Shell::create_window(const WindowOptions& options) {
  if (!environment_)
    return make_error("the WebView2 runtime has not started");
  if (windows_.contains(options.label))
    return make_error("a window labelled " + options.label + " already exists");
  auto window = std::make_shared<WebView2Window>(*this, options);
  windows_.emplace(options.label, window);
  if (Result<void> built = window->build(); !built) {
    (void)window->destroy();
    windows_.erase(options.label);
    return built.error();
  }
  return std::shared_ptr<Window>(window);
}

std::optional<Monitor> WebView2Shell::primary_monitor() const {
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (primary == nullptr)
    return std::nullopt;
  return describe_monitor(primary);
}

std::vector<Monitor> WebView2Shell::monitors() const {
  std::vector<Monitor> found;
  EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&found));
  return found;
}

bool WebView2Shell::post(std::function<void()> task) {
  return tasks_ && tasks_->post(std::move(task));
}

bool WebView2Shell::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  // Timers belong to the UI thread's window: they are set there.
  return post([this, delay, task = std::move(task)]() mutable {
    const UINT_PTR id = next_timer_++;
    timers_.emplace(id, std::move(task));
    if (SetTimer(tasks_->handle(), id, static_cast<UINT>(delay.count()), nullptr) == 0)
      timers_.erase(id);
  });
}

std::optional<LRESULT> WebView2Shell::on_message(UINT message, WPARAM wparam, LPARAM) {
  if (message != WM_TIMER)
    return std::nullopt;
  KillTimer(tasks_->handle(), wparam);
  auto found = timers_.find(wparam);
  if (found == timers_.end())
    return 0;
  std::function<void()> task = std::move(found->second);
  timers_.erase(found);
  task();
  return 0;
}

void WebView2Shell::exit(int status) {
  exit_status_ = status;
  if (on_ui_thread()) {
    PostQuitMessage(status);
    return;
  }
  if (!post([status] { PostQuitMessage(status); }))
    ExitProcess(static_cast<UINT>(status));
}

void WebView2Shell::hide_all_windows() {
  // Message boxes included: every top-level window of the UI thread.
  EnumThreadWindows(GetCurrentThreadId(), hide_thread_window, 0);
  GdiFlush();
}

void WebView2Shell::forget_window(const WebView2Window* window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->second.get() == window) {
      windows_.erase(it);
      return;
    }
  }
}

}  // namespace tandemo_helper
