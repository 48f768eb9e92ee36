#pragma once

// The window shell on GTK 3 and WebKitGTK: one GtkApplication (the application identifier, with
// G_APPLICATION_HANDLES_COMMAND_LINE so that a second launch can hand its command line to the
// running instance), windows found by label, and the UI thread's task queue.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backends/linux/command_channel.h"
#include "backends/linux/gobject_ptr.h"
#include "backends/linux/x11_indicator_stack.h"
#include "platform/app_pages.h"
#include "platform/window_shell.h"

namespace tandemo_helper {

class GtkWebWindow;

class GtkShell final : public WindowShell {
 public:
  // Called once on the UI thread in the first instance, before the event loop serves anything
  // else. An error ends the process with "error while running Tandemo".
  using SetupHook = std::function<Result<void>(GtkShell& shell)>;
  // A later launch's arguments, delivered to the running instance (UI thread), with the
  // launch's startup id or activation token.
  using SecondLaunchHandler =
      std::function<void(std::vector<std::string> arguments, Activation activation)>;
  // Given WebKit's default web context before the first web view is made.
  using WebContextSetup = std::function<void(WebKitWebContext* context)>;

  GtkShell(const char* application_id, AppPageLoader pages);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Where admitted command calls go; set before run().
  void set_command_router(CommandRouter& router);
  void set_second_launch_handler(SecondLaunchHandler handler);
  // Set before run(). The context must not be reached any earlier: WebKit settles how it draws
  // when the context is made, from the environment as it is then.
  void set_web_context_setup(WebContextSetup setup);

  // Runs the event loop until exit(); returns the exit status, or the setup hook's error.
  Result<int> run(int argc, char** argv, SetupHook setup);

  std::shared_ptr<Window> window(std::string_view label) override;
  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override;
  std::optional<Monitor> primary_monitor() const override;
  std::vector<Monitor> monitors() const override;
  bool post(std::function<void()> task) override;
  bool post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  void exit(int status) override;
  void hide_all_windows() override;

  GtkApplication* application() const { return application_.get(); }
  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }
  CommandChannel& channel() { return *channel_; }
  // Keeps the indicators on top of an X11 desktop.
  X11IndicatorStack& indicator_stack() { return indicator_stack_; }
  void forget_window(const GtkWebWindow* window);
  // Takes a dismissed window out of the registry at once and destroys it once the event loop is
  // idle, one window per idle turn.
  void retire(std::shared_ptr<GtkWebWindow> window);

 private:
  static int on_command_line(GApplication* app, GApplicationCommandLine* command_line,
                             gpointer self);
  static Activation launch_activation(GApplicationCommandLine* command_line);
  WebKitWebView* related_app_page_view() const;
  static gboolean destroy_one_retired(gpointer self);

  std::thread::id ui_thread_;
  const AppPageLoader pages_;
  GObjectPtr<GtkApplication> application_;
  std::unique_ptr<CommandChannel> channel_;
  X11IndicatorStack indicator_stack_;  // before the windows, which release into it as they go
  SetupHook setup_;
  SecondLaunchHandler second_launch_;
  WebContextSetup web_context_setup_;
  bool setup_done_ = false;
  std::optional<Error> setup_error_;
  std::atomic<bool> exit_requested_{false};
  std::atomic<bool> accepting_tasks_{true};
  std::atomic<int> exit_status_{0};
  std::map<std::string, std::shared_ptr<GtkWebWindow>, std::less<>> windows_;
  std::deque<std::shared_ptr<GtkWebWindow>> retired_;
  guint retired_source_ = 0;
};

}  // namespace tandemo_helper
