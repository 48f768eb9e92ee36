#include "app/main_window.h"

#include <memory>
#include <utility>

#include "app/identity.h"
#include "bridge/trusted_page.h"
#include "signin/navigation_filter.h"

namespace tandemo_helper {

Result<WindowOptions> main_window_options(const Url& base_url, std::string google_sign_in_host,
                                          std::string bridge_script, AppLifecycle& lifecycle) {
  Result<Url> chat = base_url.join_path("/chat");
  if (!chat)
    return chat.error();

  WindowOptions options;
  options.label = kMainWindowLabel;
  options.content = {WindowContent::Kind::kRemoteUrl, chat->href()};
  options.title = identity::kProductName;
  options.width = 1100;
  options.height = 760;
  options.min_width = 380;
  options.min_height = 560;
  options.top_frame_scripts.push_back(std::move(bridge_script));
  auto filter = std::make_shared<NavigationFilter>(base_url, std::move(google_sign_in_host));
  options.navigation_filter = [filter](std::string_view url) {
    return filter->allow_navigation(url);
  };
  options.is_service_url = [service = base_url](std::string_view url) {
    return is_trusted_page(url, service);
  };
  options.on_page_load_started = [&lifecycle] { lifecycle.on_main_page_load_started(); };
  options.on_close_requested = [&lifecycle] { return lifecycle.on_main_close_requested(); };
  return options;
}

}  // namespace tandemo_helper
