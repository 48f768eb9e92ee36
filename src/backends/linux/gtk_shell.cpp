#include "backends/linux/gtk_shell.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "backends/linux/descriptor_limit.h"
#include "backends/linux/gtk_monitor.h"
#include "backends/linux/gtk_web_window.h"
#include "backends/linux/gvariant_ptr.h"
#include "backends/linux/local_scheme.h"
#include "backends/linux/own_environment.h"
#include "backends/linux/xwayland_overlay.h"

#if defined(__SANITIZE_THREAD__)
#define TANDEMO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TANDEMO_THREAD_SANITIZER 1
#endif
#endif
#ifdef TANDEMO_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace tandemo_helper {
namespace {

using Task = std::function<void()>;

// GLib hands a posted task to the UI thread under locks of its own, which ThreadSanitizer does
// not see: the post and the run are told to it as the release and the acquire they are.
gpointer hand_over(Task* task) {
#ifdef TANDEMO_THREAD_SANITIZER
  __tsan_release(task);
#endif
  return task;
}

gboolean run_task(gpointer data) {
#ifdef TANDEMO_THREAD_SANITIZER
  __tsan_acquire(data);
#endif
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) {
  delete static_cast<Task*>(data);
}

}  // namespace

GtkShell::GtkShell(const char* application_id, AppPageLoader pages)
    : ui_thread_(std::this_thread::get_id()),
      pages_(std::move(pages)),
      // The environment travels with a later launch's command line for its activation token:
      // GApplication hands over only the X11 startup id by itself.
      application_(GObjectPtr<GtkApplication>::adopt(gtk_application_new(
          application_id, static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                         G_APPLICATION_SEND_ENVIRONMENT)))),
      channel_(std::make_unique<CommandChannel>(*this)) {
  g_signal_connect(application_.get(), "command-line", G_CALLBACK(on_command_line), this);
}

GtkShell::~GtkShell() {
  accepting_tasks_ = false;
  if (retired_source_ != 0)
    g_source_remove(retired_source_);
  retired_.clear();
  windows_.clear();
  g_signal_handlers_disconnect_by_data(application_.get(), this);
}

void GtkShell::set_command_router(CommandRouter& router) {
  channel_->set_router(router);
}

void GtkShell::set_second_launch_handler(SecondLaunchHandler handler) {
  second_launch_ = std::move(handler);
}

void GtkShell::set_web_context_setup(WebContextSetup setup) {
  web_context_setup_ = std::move(setup);
}

Result<int> GtkShell::run(int argc, char** argv, SetupHook setup) {
  // GtkApplication would end the process itself, with its own message and status, when it
  // cannot reach a display; this way the failure is reported like every other start-up error.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = gdk_get_display_arg_name();
    if (display == nullptr)
      display = g_getenv("DISPLAY");
    return make_error(display != nullptr && *display != '\0'
                          ? std::string("cannot open display: ") + display
                          : std::string("cannot open display"));
  }
  // Before WebKit draws anything, which is when it reads them, once. The DMABuf renderer stays on
  // a Wayland display with the layer shell: without it, the banner on the layer shell's overlay
  // surface showed nothing. Where the indicators go to XWayland instead, it goes: with it, the
  // web process of views on the X display beside the Wayland one died at their start
  // (SIGSEGV in WebKit), taking the banner with it.
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default()) || XWaylandOverlay::serves_this_display())
    set_own_environment();
  // WebKit's web context needs the display too.
  WebKitWebContext* context = webkit_web_context_get_default();
  register_local_scheme(context, pages_);
  if (web_context_setup_)
    web_context_setup_(context);
  setup_ = std::move(setup);
  int status = g_application_run(G_APPLICATION(application_.get()), argc, argv);
  accepting_tasks_ = false;
  if (setup_error_)
    return *setup_error_;
  return exit_requested_ ? exit_status_.load() : status;
}

int GtkShell::on_command_line(GApplication* app, GApplicationCommandLine* command_line,
                              gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  if (!self->setup_done_) {
    self->setup_done_ = true;
    Result<void> ready = self->setup_ ? self->setup_(*self) : Result<void>();
    if (!ready) {
      self->setup_error_ = ready.error();
      g_application_quit(app);
      return 1;
    }
    return 0;
  }
  // A later launch of the program: hand its arguments to the running instance.
  if (self->second_launch_) {
    int argc = 0;
    char** argv = g_application_command_line_get_arguments(command_line, &argc);
    std::vector<std::string> arguments(argv, argv + argc);
    g_strfreev(argv);
    self->second_launch_(std::move(arguments), launch_activation(command_line));
  }
  return 0;
}

// What the launcher gave the later launch to bring a window up with: an XDG activation token
// (Wayland), or else a startup-notification id (X11). The platform data carries what GLib and
// GTK pick up themselves; the environment what they leave out.
Activation GtkShell::launch_activation(GApplicationCommandLine* command_line) {
  Activation activation;
  const GVariantPtr platform_data(g_application_command_line_get_platform_data(command_line));
  auto from_platform_data = [&platform_data](const char* key) -> std::string {
    const char* value = nullptr;
    if (platform_data && g_variant_lookup(platform_data.get(), key, "&s", &value))
      return value;
    return {};
  };
  auto from_environment = [command_line](const char* name) -> std::string {
    const char* value = g_application_command_line_getenv(command_line, name);
    return value != nullptr ? value : "";
  };
  for (std::string candidate :
       {from_platform_data("activation-token"), from_environment("XDG_ACTIVATION_TOKEN"),
        from_platform_data("desktop-startup-id"), from_environment("DESKTOP_STARTUP_ID")}) {
    if (!candidate.empty() && g_utf8_validate(candidate.c_str(), -1, nullptr)) {
      activation.token = std::move(candidate);
      break;
    }
  }
  return activation;
}

std::shared_ptr<Window> GtkShell::window(std::string_view label) {
  auto found = windows_.find(label);
  if (found == windows_.end())
    return nullptr;
  return found->second;
}

WebKitWebView* GtkShell::related_app_page_view() const {
  for (const auto& [label, window] : windows_) {
    if (window->shows_app_page() && window->web_view() != nullptr)
      return window->web_view();
  }
  return nullptr;
}

Result<std::shared_ptr<Window>> GtkShell::create_window(const WindowOptions& options) {
  if (windows_.contains(options.label)) {
    return make_error("a window labelled " + options.label + " already exists");
  }
  // Out of descriptors, WebKit's spawn of a web process aborts the program: the window is
  // refused instead, which its caller handles like any window that cannot be built.
  if (const std::optional<long> spare = free_descriptors();
      spare && *spare < kWebViewDescriptorReserve) {
    return make_error("too few file descriptors left for a web view");
  }
  WebKitWebView* related =
      options.content.kind == WindowContent::Kind::kAppPage ? related_app_page_view() : nullptr;
  auto window = std::make_shared<GtkWebWindow>(*this, options);
  windows_.emplace(options.label, window);
  if (Result<void> built = window->build(related); !built) {
    windows_.erase(options.label);
    return built.error();
  }
  return std::shared_ptr<Window>(window);
}

void GtkShell::forget_window(const GtkWebWindow* window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->second.get() == window) {
      windows_.erase(it);
      return;
    }
  }
}

void GtkShell::retire(std::shared_ptr<GtkWebWindow> window) {
  forget_window(window.get());
  retired_.push_back(std::move(window));
  if (retired_source_ == 0) {
    retired_source_ = g_idle_add_full(G_PRIORITY_LOW, destroy_one_retired, this, nullptr);
  }
}

gboolean GtkShell::destroy_one_retired(gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  if (!self->retired_.empty()) {
    std::shared_ptr<GtkWebWindow> window = std::move(self->retired_.front());
    self->retired_.pop_front();
    (void)window->destroy();
  }
  if (!self->retired_.empty())
    return G_SOURCE_CONTINUE;
  self->retired_source_ = 0;
  return G_SOURCE_REMOVE;
}

std::optional<Monitor> GtkShell::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr)
    return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Without a primary set (a bare X server), the first monitor stands in.
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor == nullptr)
    return std::nullopt;
  return monitor_from_gdk(monitor);
}

std::vector<Monitor> GtkShell::monitors() const {
  std::vector<Monitor> result;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr)
    return result;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    result.push_back(monitor_from_gdk(gdk_display_get_monitor(display, i)));
  }
  return result;
}

bool GtkShell::post(std::function<void()> task) {
  if (!accepting_tasks_)
    return false;
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, hand_over(new Task(std::move(task))), free_task);
  return true;
}

bool GtkShell::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  if (!accepting_tasks_)
    return false;
  const auto milliseconds = static_cast<guint>(std::clamp<std::chrono::milliseconds::rep>(
      delay.count(), 0, std::numeric_limits<guint>::max()));
  g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, run_task,
                     hand_over(new Task(std::move(task))), free_task);
  return true;
}

void GtkShell::exit(int status) {
  exit_status_ = status;
  exit_requested_ = true;
  auto quit = [this] { g_application_quit(G_APPLICATION(application_.get())); };
  if (on_ui_thread()) {
    quit();
  } else {
    (void)post(quit);
  }
}

void GtkShell::hide_all_windows() {
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* entry = toplevels; entry != nullptr; entry = entry->next)
    gtk_widget_hide(GTK_WIDGET(entry->data));
  g_list_free(toplevels);
  // The unmap requests would otherwise wait in the connection's buffer for the event loop.
  if (GdkDisplay* display = gdk_display_get_default())
    gdk_display_flush(display);
}

}  // namespace tandemo_helper
