#include "test_hooks.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace tandemo_helper {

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
  if (const char* prelude = std::getenv("TANDEMO_TEST_MAIN_PRELUDE")) {
    options.top_frame_scripts.insert(options.top_frame_scripts.begin(), prelude);
  }
}

void open_test_windows(GtkShell& shell) {
  const char* text = std::getenv("TANDEMO_TEST_WINDOWS");
  if (text == nullptr)
    return;
  nlohmann::json windows = nlohmann::json::parse(text, nullptr, false);
  if (!windows.is_array()) {
    std::fprintf(stderr, "TANDEMO_TEST_WINDOWS is not a JSON array\n");
    return;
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
  }
}

}  // namespace tandemo_helper
