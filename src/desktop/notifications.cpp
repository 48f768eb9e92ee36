#include "desktop/notifications.h"

#include <memory>

#include "desktop/clean_text.h"

namespace tandemo_helper {

Result<void> ChatNotifications::show_notification(const std::string& title,
                                                  const std::string& body) {
  Result<void> shown = notifier_.show(clean_text(title, kNotificationTitleLimit),
                                      clean_text(body, kNotificationBodyLimit));
  if (!shown)
    return shown;
  if (std::shared_ptr<Window> main = shell_.window(kMainWindowLabel)) {
    // A focus state that cannot be read counts as unfocused: better one needless attention
    // request than a missed message.
    Result<bool> focused = main->has_focus();
    if (!focused || !*focused)
      (void)main->request_user_attention();
  }
  return {};
}

}  // namespace tandemo_helper
