#include "platform/linux/local_scheme.h"

#include <gio/gio.h>

#include <optional>
#include <string>

#include "app/embedded_pages.h"
#include "platform/linux/gobject_ptr.h"

namespace tandemo_helper {
namespace {

void serve_local_page(WebKitURISchemeRequest* request, gpointer /*user_data*/) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/")
    path = "/index.html";
  std::optional<std::string> page = load_embedded_page(path);
  if (!page) {
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const auto size = static_cast<gint64>(page->size());
  auto* bytes_owner = new std::string(std::move(*page));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      bytes_owner->data(), bytes_owner->size(),
      [](gpointer owner) { delete static_cast<std::string*>(owner); }, bytes_owner));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  std::string mime(embedded_page_mime_type(path));
  webkit_uri_scheme_request_finish(request, stream.get(), size, mime.c_str());
}

}  // namespace

std::string local_page_url(std::string_view request_path) {
  std::string url = std::string(kLocalScheme) + "://localhost";
  if (request_path.empty() || request_path.front() != '/')
    url += '/';
  url += request_path;
  return url;
}

bool is_local_page_url(std::string_view url) {
  const std::string prefix = std::string(kLocalScheme) + ":";
  return url.size() >= prefix.size() && url.substr(0, prefix.size()) == prefix;
}

void register_local_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kLocalScheme, serve_local_page, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kLocalScheme);
  webkit_security_manager_register_uri_scheme_as_local(security, kLocalScheme);
}

}  // namespace tandemo_helper
