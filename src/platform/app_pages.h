#pragma once

// The program's own pages (consent prompt, banner, edge strips) as the window shell serves them
// on its local origin, and the names the program goes by on the desktop. The program hands both
// to the backend that builds its desktop.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tandemo_helper {

struct AppPage {
  std::string bytes;
  std::string mime_type;
};

// The page for a request path such as "/ask.html"; nullopt for a path the program does not serve.
using AppPageLoader = std::function<std::optional<AppPage>(std::string_view request_path)>;

struct ProgramIdentity {
  std::string product_name;    // shown as the notifications' and the scheme handler's name
  std::string app_identifier;  // the desktop's identifier; also names the per-user folders
};

}  // namespace tandemo_helper
