#include "backends/linux/libnotify_notifier.h"

#include <libnotify/notify.h>

#include <string>
#include <utility>

#include "backends/linux/gobject_ptr.h"

namespace tandemo_helper {

LibnotifyNotifier::LibnotifyNotifier(std::string app_name, std::string desktop_entry,
                                     std::string icon)
    : app_name_(std::move(app_name)),
      desktop_entry_(std::move(desktop_entry)),
      icon_(std::move(icon)) {}

LibnotifyNotifier::~LibnotifyNotifier() {
  if (notify_is_initted())
    notify_uninit();
}

namespace {

// Whether the notification server reads the body as markup. A server that does not would show
// escapes as they are, so the body then goes out unchanged.
bool server_reads_body_markup() {
  GList* capabilities = notify_get_server_caps();
  bool markup = false;
  for (GList* entry = capabilities; entry != nullptr; entry = entry->next) {
    if (g_strcmp0(static_cast<const char*>(entry->data), "body-markup") == 0)
      markup = true;
  }
  g_list_free_full(capabilities, g_free);
  return markup;
}

// The body is a peer's chat text: it must show exactly as written, never as markup (a server
// would drop "a<b" and turn an <a href> into a link the user can click).
std::string body_as_text(const std::string& body) {
  if (body.find_first_of("<>&'\"") == std::string::npos || !server_reads_body_markup())
    return body;
  GCharPtr escaped(g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size())));
  return escaped.get();
}

}  // namespace

Result<void> LibnotifyNotifier::show(const std::string& title, const std::string& body) {
  // notify_init only records the name; the server is contacted when a notification is shown,
  // so a server that starts later is still found.
  if (!notify_is_initted() && !notify_init(app_name_.c_str()))
    return make_error("the notification library could not start");
  auto notification = GObjectPtr<NotifyNotification>::adopt(notify_notification_new(
      title.c_str(), body_as_text(body).c_str(), icon_.empty() ? nullptr : icon_.c_str()));
  notify_notification_set_hint(notification.get(), "desktop-entry",
                               g_variant_new_string(desktop_entry_.c_str()));
  GError* raw = nullptr;
  if (!notify_notification_show(notification.get(), &raw)) {
    GErrorPtr error(raw);
    return make_error(error ? error->message : "the notification could not be shown");
  }
  return {};
}

}  // namespace tandemo_helper
