#include "signin/navigation_filter.h"

#include <utility>

namespace tandemo_helper {

NavigationFilter::NavigationFilter(const Url& base_url, std::string google_sign_in_host)
    : service_(base_url), google_sign_in_host_(std::move(google_sign_in_host)) {}

bool NavigationFilter::allow_navigation(std::string_view url) const {
  Result<Url> target = Url::parse(url);
  if (!target)
    return false;
  if (target->same_origin(service_))
    return true;
  // Over plain HTTP or an unusual port anyone on the network path could answer in the sign-in
  // host's name and put content into the main window.
  return target->scheme() == "https" && !target->port_number().has_value() && target->has_host() &&
         target->hostname() == google_sign_in_host_;
}

}  // namespace tandemo_helper
