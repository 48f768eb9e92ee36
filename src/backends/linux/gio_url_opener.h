#pragma once

// Opens a URL with the user's default handler for its scheme through GIO (for web addresses,
// the default browser of mimeapps.list).

#include "platform/url_opener.h"

namespace tandemo_helper {

class GioUrlOpener final : public UrlOpener {
 public:
  Result<void> open_url(std::string_view url) override;
};

}  // namespace tandemo_helper
