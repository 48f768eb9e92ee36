#pragma once

// The body of show_notification: both texts cleaned, the notification handed to the desktop,
// and the user's attention drawn to the main window when it does not have the focus.

#include <string>

#include "base/result.h"
#include "desktop/desktop_commands.h"
#include "platform/notifier.h"
#include "platform/window_shell.h"

namespace tandemo_helper {

inline constexpr std::size_t kNotificationTitleLimit = 80;
inline constexpr std::size_t kNotificationBodyLimit = 200;

class ChatNotifications final : public NotificationCommands {
 public:
  ChatNotifications(Notifier& notifier, WindowShell& shell) : notifier_(notifier), shell_(shell) {}

  // UI thread; the trust guard is the command's. The failure is the facility's own text.
  Result<void> show_notification(const std::string& title, const std::string& body) override;

 private:
  Notifier& notifier_;
  WindowShell& shell_;
};

}  // namespace tandemo_helper
