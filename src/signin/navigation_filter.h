#pragma once

#include <string>
#include <string_view>

#include "url/url.h"

namespace tandemo_helper {

// The main window's navigation filter: the service origin (scheme, host and port, default ports
// filled in), or Google's account sign-in host (exact host text) over HTTPS on the default port.
// Everything else is refused.
class NavigationFilter {
 public:
  NavigationFilter(const Url& base_url, std::string google_sign_in_host);
  bool allow_navigation(std::string_view url) const;

 private:
  Url service_;
  std::string google_sign_in_host_;
};

}  // namespace tandemo_helper
