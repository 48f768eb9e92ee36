#pragma once

#include <string>

#include "app/app_lifecycle.h"
#include "base/result.h"
#include "platform/window_shell.h"
#include "url/url.h"

namespace tandemo_helper {

// The main window: "main", the base URL joined with "/chat", "Tandemo", 1100 x 760 (at least
// 380 x 560), the bridge script in the top frame, the navigation filter, the page-load handler
// and the close request. Fails with the join error when the base URL cannot take a path (mailto:).
Result<WindowOptions> main_window_options(const Url& base_url, std::string google_sign_in_host,
                                          std::string bridge_script, AppLifecycle& lifecycle);

}  // namespace tandemo_helper
