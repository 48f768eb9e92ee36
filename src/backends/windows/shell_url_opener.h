#pragma once

#include "platform/url_opener.h"

namespace tandemo_helper {

// Opens a URL with ShellExecuteExW and the default verb: for a web address, the user's default
// browser.
class ShellUrlOpener final : public UrlOpener {
 public:
  Result<void> open_url(std::string_view url) override;
};

}  // namespace tandemo_helper
