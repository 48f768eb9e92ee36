#pragma once

// The pages of ui/, compiled in with Brotli and served on the program's local origin.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/embedded_file.h"
#include "platform/app_pages.h"

namespace tandemo_helper {

std::span<const EmbeddedFile> embedded_pages();

// The decompressed page for a request path such as "/ask.html"; nullopt for an unknown path.
std::optional<std::string> load_embedded_page(std::string_view request_path);

// A MIME type for the request path's extension.
std::string_view embedded_page_mime_type(std::string_view request_path);

// The page with its MIME type, as the window shell serves it (an AppPageLoader).
std::optional<AppPage> load_app_page(std::string_view request_path);

}  // namespace tandemo_helper
