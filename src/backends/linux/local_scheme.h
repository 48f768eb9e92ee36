#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "platform/app_pages.h"

namespace tandemo_helper {

// The program's own origin: the embedded pages are served from memory under this scheme, and a
// page loaded from it is the "local" context of the access rules.
inline constexpr const char* kLocalScheme = "tandemo-app";

// "tandemo-app://localhost/ask.html" for the request path "/ask.html".
std::string local_page_url(std::string_view request_path);

// Whether `url` was served by the program itself.
bool is_local_page_url(std::string_view url);

// Registers the scheme on `context`: paths that `pages` knows get their page, unknown ones a
// not-found error. Remote pages may neither link to nor embed it. `pages` outlives the context.
void register_local_scheme(WebKitWebContext* context, const AppPageLoader& pages);

}  // namespace tandemo_helper
