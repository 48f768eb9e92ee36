#include "backends/linux/gio_url_opener.h"

#include <gio/gio.h>

#include <string>

#include "backends/linux/gobject_ptr.h"

namespace tandemo_helper {

Result<void> GioUrlOpener::open_url(std::string_view url) {
  const std::string text(url);
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &raw)) {
    GErrorPtr error(raw);
    return make_error(error ? error->message : "no application opens " + text);
  }
  return {};
}

}  // namespace tandemo_helper
