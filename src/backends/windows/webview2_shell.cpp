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
  Result<void> built = window->build();
  if (built)
    wait_for_view(*window);
  if (!built || window->view_error()) {
    const Error error = built ? *window->view_error() : built.error();
    (void)window->destroy();
    windows_.erase(options.label);
    return error;
  }
  return std::shared_ptr<Window>(window);
}

bool WebView2Shell::held_while_waiting(const MSG& message) const {
  if (message.hwnd == nullptr)
    return false;
  wchar_t name[64] = {};
  GetClassNameW(message.hwnd, name, 64);
  // The program's own work (its tasks and timers, the tray, hot keys, other launches) and what
  // the user does to its windows wait: nothing of the program runs inside the building of a
  // window. Posted input to a web window would reach the program's handlers (a close click).
  if (std::wstring_view(name) == L"TandemoMessageWindow")
    return true;
  return std::wstring_view(name) == L"TandemoWebWindow" &&
         ((message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST) ||
          (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) ||
          (message.message >= WM_NCMOUSEMOVE && message.message <= WM_NCXBUTTONDBLCLK) ||
          message.message == WM_CLOSE || message.message == WM_SYSCOMMAND);
}

void WebView2Shell::wait_for_view(const WebView2Window& window) {
  // The environment answers through this thread's messages. Until it has, the rest of the
  // program's messages are set aside and posted again, in their order, afterwards.
  std::vector<MSG> held;
  std::optional<int> quit;
  MSG message;
  while (window.view_pending()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      quit = got == 0 ? static_cast<int>(message.wParam) : 1;
      break;
    }
    if (held_while_waiting(message)) {
      held.push_back(message);
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  for (const MSG& again : held)
    PostMessageW(again.hwnd, again.message, again.wParam, again.lParam);
  if (quit)
    PostQuitMessage(*quit);
}

void WebView2Shell::browser_process_exited() {
  if (browser_gone_)
    return;
  browser_gone_ = true;
  // Every web view went with the browser process, the safety windows' too: nothing the program
  // shows works any more, and control must not go on without them. The program ends with its
  // error, as when its windows cannot be built at the start.
  hide_all_windows();
  const std::string message =
      "error while running Tandemo: the WebView2 browser process ended; start Tandemo again";
  if (on_fatal_error_)
    on_fatal_error_(message);
  else
    exit(1);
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
