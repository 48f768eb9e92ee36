#pragma once

// The window shell on Win32 and WebView2: one WebView2 environment for the whole program, windows
// found by label, monitors with their effective scale, and the UI thread's task queue (a message
// window of the thread that runs the message loop).

#include <windows.h>

#include <WebView2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backends/windows/message_window.h"
#include "backends/windows/webview2_com.h"
#include "platform/app_pages.h"
#include "platform/command_router.h"
#include "platform/window_shell.h"

namespace tandemo_helper {

class WebView2Window;

class WebView2Shell final : public WindowShell {
 public:
  WebView2Shell(AppPageLoader pages, std::wstring user_data_folder);
  ~WebView2Shell() override;
  WebView2Shell(const WebView2Shell&) = delete;
  WebView2Shell& operator=(const WebView2Shell&) = delete;

  // Makes the task queue and the WebView2 environment, waiting for the environment on the
  // calling thread, which becomes the UI thread.
  Result<void> start();
  // The message loop until exit(); returns the exit status.
  int run_loop();

  void set_command_router(CommandRouter& router) { router_ = &router; }
  CommandRouter* router() const { return router_; }

  std::shared_ptr<Window> window(std::string_view label) override;
  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override;
  std::optional<Monitor> primary_monitor() const override;
  std::vector<Monitor> monitors() const override;
  bool post(std::function<void()> task) override;
  bool post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  void exit(int status) override;
  void hide_all_windows() override;

  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }
  ICoreWebView2Environment* environment() const { return environment_.get(); }
  const AppPageLoader& pages() const { return pages_; }
  // The window is gone: its label is free again.
  void forget_window(const WebView2Window* window);
  // A web view reports that the environment's browser process has ended.
  void browser_process_exited();
  // What ends the program when the shell cannot go on (its message, for the user).
  void set_fatal_error_handler(std::function<void(const std::string&)> handler) {
    on_fatal_error_ = std::move(handler);
  }

 private:
  std::optional<LRESULT> on_message(UINT message, WPARAM, LPARAM);
  // Runs this thread's messages until the environment has answered for the window's web view.
  void wait_for_view(const WebView2Window& window);
  bool held_while_waiting(const MSG& message) const;

  const AppPageLoader pages_;
  const std::wstring user_data_folder_;
  std::thread::id ui_thread_;
  std::unique_ptr<MessageWindow> tasks_;
  ComRef<ICoreWebView2Environment> environment_;
  CommandRouter* router_ = nullptr;
  std::atomic<int> exit_status_{0};
  std::map<std::string, std::shared_ptr<WebView2Window>, std::less<>> windows_;
  UINT_PTR next_timer_ = 1;
  std::map<UINT_PTR, std::function<void()>> timers_;
  std::function<void(const std::string&)> on_fatal_error_;
  bool browser_gone_ = false;
};

// The monitor a monitor handle names, with its effective scale.
Monitor describe_monitor(HMONITOR monitor);

}  // namespace tandemo_helper
