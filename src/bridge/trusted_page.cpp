#include "bridge/trusted_page.h"

namespace tandemo_helper {

bool is_trusted_page(const CallingWebView& webview, const Url& base_url) {
  std::optional<std::string> current = webview.current_url();
  if (!current)
    return false;
  Result<Url> url = Url::parse(*current);
  if (!url)
    return false;
  return url->same_origin(base_url);
}

}  // namespace tandemo_helper
