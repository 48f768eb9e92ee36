#pragma once

// The desktop's commands: a chat notification, and the close-to-tray preference.

#include <string>
#include <vector>

#include "base/result.h"
#include "bridge/command_table.h"

namespace tandemo_helper {

class NotificationCommands {
 public:
  virtual ~NotificationCommands() = default;
  virtual Result<void> show_notification(const std::string& title, const std::string& body) = 0;
};

class CloseToTrayCommands {
 public:
  virtual ~CloseToTrayCommands() = default;
  virtual bool get_close_to_tray() = 0;
  // Stores the preference; failures to write the marker are swallowed.
  virtual void set_close_to_tray(bool on) = 0;
};

// show_notification.
const std::vector<FeatureCommand<NotificationCommands>>& notification_commands();
// get_close_to_tray, set_close_to_tray.
const std::vector<FeatureCommand<CloseToTrayCommands>>& close_to_tray_commands();

}  // namespace tandemo_helper
