#include "test_hooks.h"

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "backends/linux/gtk_web_window.h"
#include "session/consent_prompt.h"
#include "update_test_hooks.h"

namespace tandemo_helper {
namespace {

const char* policy_name(WebKitHardwareAccelerationPolicy policy) {
  switch (policy) {
    case WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER:
      return "never";
    case WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS:
      return "always";
    default:
      return "on-demand";
  }
}

const char* cache_model_name(WebKitCacheModel model) {
  switch (model) {
    case WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER:
      return "document-viewer";
    case WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER:
      return "document-browser";
    default:
      return "web-browser";
  }
}

// One line per window, read back from its web view and web context as WebKit holds them.
void report_web_settings(GtkShell& shell, const std::vector<std::string>& labels) {
  for (const std::string& label : labels) {
    auto window = std::dynamic_pointer_cast<GtkWebWindow>(shell.window(label));
    if (!window || window->web_view() == nullptr)
      continue;
    WebKitWebView* view = window->web_view();
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    nlohmann::json line = {
        {"label", label},
        {"hardware_acceleration",
         policy_name(webkit_settings_get_hardware_acceleration_policy(settings))},
        {"page_cache", webkit_settings_get_enable_page_cache(settings) != FALSE},
        {"webgl", webkit_settings_get_enable_webgl(settings) != FALSE},
        {"media", webkit_settings_get_enable_media(settings) != FALSE},
        {"webaudio", webkit_settings_get_enable_webaudio(settings) != FALSE},
        {"javascript", webkit_settings_get_enable_javascript(settings) != FALSE},
        {"html5_local_storage", webkit_settings_get_enable_html5_local_storage(settings) != FALSE},
        {"cache_model",
         cache_model_name(webkit_web_context_get_cache_model(webkit_web_view_get_context(view)))},
    };
    std::fprintf(stderr, "web settings: %s\n", line.dump().c_str());
  }
  std::fflush(stderr);
}

}  // namespace

void apply_main_window_test_hooks(WindowOptions& options) {
  // The tests read the main window's address from here when no page can load (no network).
  std::fprintf(stderr, "main window: %s\n", options.content.location.c_str());
  std::fflush(stderr);
  // The tests count the main window's page loads here.
  options.on_page_load_started = [handler = std::move(options.on_page_load_started)] {
    std::fprintf(stderr, "main window: page load started\n");
    std::fflush(stderr);
    if (handler)
      handler();
  };
  // The tests wait for the main window's refused navigations here: a refusal leaves no trace in
  // the page.
  if (options.navigation_filter) {
    options.navigation_filter = [filter =
                                     std::move(options.navigation_filter)](std::string_view url) {
      const bool allowed = filter(url);
      if (!allowed) {
        std::fprintf(stderr, "main window: navigation refused %.*s\n", static_cast<int>(url.size()),
                     url.data());
        std::fflush(stderr);
      }
      return allowed;
    };
  }
  if (const char* prelude = std::getenv("TANDEMO_TEST_MAIN_PRELUDE")) {
    options.top_frame_scripts.insert(options.top_frame_scripts.begin(), prelude);
  }
}

void load_test_web_extensions(WebKitWebContext* context) {
  if (const char* extensions = std::getenv("TANDEMO_TEST_WEB_EXTENSIONS"))
    webkit_web_context_set_web_extensions_directory(context, extensions);
}

void open_test_windows(GtkShell& shell) {
  std::vector<std::string> labels = {kMainWindowLabel};
  const char* text = std::getenv("TANDEMO_TEST_WINDOWS");
  nlohmann::json windows =
      text != nullptr ? nlohmann::json::parse(text, nullptr, false) : nlohmann::json::array();
  if (!windows.is_array()) {
    std::fprintf(stderr, "TANDEMO_TEST_WINDOWS is not a JSON array\n");
    windows = nlohmann::json::array();
  }
  for (const nlohmann::json& entry : windows) {
    WindowOptions options;
    options.label = entry.value("label", "");
    options.content = {WindowContent::Kind::kAppPage, entry.value("page", "/index.html")};
    options.title = options.label;
    options.width = 420;
    options.height = 200;
    options.focused = false;
    if (entry.contains("script"))
      options.top_frame_scripts.push_back(entry.value("script", ""));
    Result<std::shared_ptr<Window>> window = shell.create_window(options);
    if (!window)
      std::fprintf(stderr, "test window: %s\n", window.error().message.c_str());
    labels.push_back(options.label);
  }
  if (std::getenv("TANDEMO_TEST_REPORT_WEB_SETTINGS") != nullptr)
    report_web_settings(shell, labels);
}

namespace {

std::string button_label(GtkDialog* dialog, int response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
  if (button == nullptr || !GTK_IS_BUTTON(button))
    return "";
  const char* label = gtk_button_get_label(GTK_BUTTON(button));
  return label == nullptr ? "" : label;
}

}  // namespace

void apply_update_test_hooks(UpdaterInputs& inputs, UpdateSchedule& schedule,
                             std::vector<std::string>& dpkg_options, std::string& elevate) {
  apply_update_server_test_hooks(inputs, schedule);
  if (auto root = test_variable("TANDEMO_TEST_DPKG_ROOT"))
    dpkg_options.push_back("--root=" + *root);
  if (auto program = test_variable("TANDEMO_TEST_ELEVATE"))
    elevate = *program;
}

UpdateChecker::Spawn update_checker_spawn_for_tests() {
  if (std::getenv("TANDEMO_TEST_UPDATE_THREAD_FAILURE") == nullptr)
    return {};
  return [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
}

void report_message_dialogs(GtkMessageDialogs& dialogs) {
  dialogs.set_shown_observer([](GtkDialog* dialog) {
    GtkMessageType type = GTK_MESSAGE_OTHER;
    gchar* text = nullptr;
    g_object_get(dialog, "message-type", &type, "text", &text, nullptr);
    const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
    const char* accessible_name =
        atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(dialog)));
    nlohmann::json shown = {
        {"title", title == nullptr ? "" : title},
        {"accessible_name", accessible_name == nullptr ? "" : accessible_name},
        {"kind", type == GTK_MESSAGE_INFO ? "info" : "other"},
        {"text", text == nullptr ? "" : text},
        {"buttons",
         {button_label(dialog, GTK_RESPONSE_ACCEPT), button_label(dialog, GTK_RESPONSE_REJECT)}},
        {"transient_for", gtk_window_get_transient_for(GTK_WINDOW(dialog)) == nullptr
                              ? nlohmann::json(nullptr)
                              : nlohmann::json("a window")}};
    g_free(text);
    std::fprintf(stderr, "update dialog: %s\n", shown.dump().c_str());
    std::fflush(stderr);
  });
}

std::function<HostConfig()> host_config_builder_for_tests() {
  const char* failure = std::getenv("TANDEMO_TEST_HOST_CONFIG_FAILURE");
  const char* sign_in_host = std::getenv("TANDEMO_TEST_GOOGLE_SIGN_IN_HOST");
  return [failure = std::string(failure != nullptr ? failure : ""),
          sign_in_host = std::string(sign_in_host != nullptr ? sign_in_host : "")]() {
    if (!failure.empty())
      throw std::runtime_error(failure);
    HostConfig config = build_host_config();
    if (!sign_in_host.empty())
      config.google_sign_in_host = sign_in_host;
    return config;
  };
}

std::chrono::milliseconds consent_answer_time() {
  const char* text = std::getenv("TANDEMO_TEST_CONSENT_SECONDS");
  if (text == nullptr)
    return kConsentAnswerTime;
  return std::chrono::seconds(std::strtol(text, nullptr, 10));
}

bool portal_input_over_dbus() {
  const char* route = std::getenv("TANDEMO_TEST_PORTAL_INPUT");
  return route != nullptr && std::string_view(route) == "dbus";
}

AppPagePreludeShell::AppPagePreludeShell(WindowShell& shell) : shell_(shell) {
  if (const char* prelude = std::getenv("TANDEMO_TEST_APP_PAGE_PRELUDE"))
    prelude_ = prelude;
}

Result<std::shared_ptr<Window>> AppPagePreludeShell::create_window(const WindowOptions& options) {
  if (prelude_.empty() || options.content.kind != WindowContent::Kind::kAppPage)
    return shell_.create_window(options);
  WindowOptions with_prelude = options;
  with_prelude.top_frame_scripts.insert(with_prelude.top_frame_scripts.begin(), prelude_);
  return shell_.create_window(with_prelude);
}

}  // namespace tandemo_helper
