#include "backends/linux/local_scheme.h"

#include <gio/gio.h>

#include <optional>
#include <string>

#include "backends/linux/gobject_ptr.h"

namespace tandemo_helper {
namespace {

void serve_local_page(WebKitURISchemeRequest* request, gpointer loader) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/")
    path = "/index.html";
  std::optional<AppPage> page = (*static_cast<const AppPageLoader*>(loader))(path);
  if (!page) {
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const auto size = static_cast<gint64>(page->bytes.size());
  auto* bytes_owner = new std::string(std::move(page->bytes));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      bytes_owner->data(), bytes_owner->size(),
      [](gpointer owner) { delete static_cast<std::string*>(owner); }, bytes_owner));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  webkit_uri_scheme_request_finish(request, stream.get(), size, page->mime_type.c_str());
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

void register_local_scheme(WebKitWebContext* context, const AppPageLoader& pages) {
  webkit_web_context_register_uri_scheme(context, kLocalScheme, serve_local_page,
                                         const_cast<AppPageLoader*>(&pages), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kLocalScheme);
  webkit_security_manager_register_uri_scheme_as_local(security, kLocalScheme);
}

}  // namespace tandemo_helper
