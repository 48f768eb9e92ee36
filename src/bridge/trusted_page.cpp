#include "bridge/trusted_page.h"

namespace tandemo_helper {

bool is_trusted_page(std::optional<std::string_view> url, const Url& base_url) {
  if (!url)
    return false;
  Result<Url> parsed = Url::parse(*url);
  return parsed && parsed->same_origin(base_url);
}

}  // namespace tandemo_helper
