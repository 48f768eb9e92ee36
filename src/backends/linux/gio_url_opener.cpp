#include "backends/linux/gio_url_opener.h"

#include <gio/gio.h>

#include <string>

#include "backends/linux/gobject_ptr.h"
#include "backends/linux/own_environment.h"

namespace tandemo_helper {

Result<void> GioUrlOpener::open_url(std::string_view url) {
  const std::string text(url);
  // The browser gets the user's environment, without the settings the program made for itself.
  auto context = GObjectPtr<GAppLaunchContext>::adopt(g_app_launch_context_new());
  for (const char* name : own_variables())
    g_app_launch_context_unsetenv(context.get(), name);
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(text.c_str(), context.get(), &raw)) {
    GErrorPtr error(raw);
    return make_error(error ? error->message : "no application opens " + text);
  }
  return {};
}

}  // namespace tandemo_helper
