#include "desktop/deep_links.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "url/url.h"

namespace tandemo_helper {

std::optional<std::string> open_url_notification(const std::vector<std::string>& command_line,
                                                 std::span<const std::string_view> schemes) {
  if (command_line.size() != 2)
    return std::nullopt;
  Result<Url> url = Url::parse(command_line[1]);
  if (!url)
    return std::nullopt;
  if (std::find(schemes.begin(), schemes.end(), url->scheme()) == schemes.end())
    return std::nullopt;
  return nlohmann::json::array({url->href()}).dump();
}

DeepLinkDispatcher::DeepLinkDispatcher(std::vector<std::string_view> schemes,
                                       CompleteSignIn complete_sign_in,
                                       ShowMainWindow show_main_window)
    : schemes_(std::move(schemes)),
      complete_sign_in_(std::move(complete_sign_in)),
      show_main_window_(std::move(show_main_window)) {}

void DeepLinkDispatcher::on_second_launch(const std::vector<std::string>& command_line,
                                          const Activation& activation) {
  if (std::optional<std::string> notification = open_url_notification(command_line, schemes_))
    open_url_handler(*notification);
  if (show_main_window_)
    show_main_window_(activation);
}

void DeepLinkDispatcher::open_url_handler(std::string_view notification) {
  nlohmann::json list = nlohmann::json::parse(notification, nullptr, /*allow_exceptions=*/false);
  if (!list.is_array())
    return;
  std::vector<Url> urls;
  urls.reserve(list.size());
  for (const nlohmann::json& entry : list) {
    if (!entry.is_string())
      return;
    Result<Url> url = Url::parse(entry.get_ref<const std::string&>());
    if (!url)
      return;
    urls.push_back(std::move(*url));
  }
  for (const Url& url : urls) {
    if (url.scheme() != "tandemo" || !url.has_host() || url.hostname() != "login")
      continue;
    // search() is "" both without a query and with an empty one; either way there is no ticket.
    std::string search = url.search();
    if (search.empty())
      continue;
    if (complete_sign_in_)
      complete_sign_in_(std::string_view(search).substr(1));
  }
}

}  // namespace tandemo_helper
