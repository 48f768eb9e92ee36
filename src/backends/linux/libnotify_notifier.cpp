#include "backends/linux/libnotify_notifier.h"

#include <libnotify/notify.h>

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

Result<void> LibnotifyNotifier::show(const std::string& title, const std::string& body) {
  // notify_init only records the name; the server is contacted when a notification is shown,
  // so a server that starts later is still found.
  if (!notify_is_initted() && !notify_init(app_name_.c_str()))
    return make_error("the notification library could not start");
  auto notification = GObjectPtr<NotifyNotification>::adopt(notify_notification_new(
      title.c_str(), body.c_str(), icon_.empty() ? nullptr : icon_.c_str()));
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
