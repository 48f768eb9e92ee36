#pragma once

// Notifications through org.freedesktop.Notifications with libnotify, under the application
// name "Tandemo", with the program's icon and the desktop-entry hint naming its desktop file so
// that the desktop attributes them to the program.

#include <string>

#include "platform/notifier.h"

namespace tandemo_helper {

class LibnotifyNotifier final : public Notifier {
 public:
  // `icon`: an icon name or an absolute file path; empty for none.
  LibnotifyNotifier(std::string app_name, std::string desktop_entry, std::string icon);
  ~LibnotifyNotifier() override;
  LibnotifyNotifier(const LibnotifyNotifier&) = delete;
  LibnotifyNotifier& operator=(const LibnotifyNotifier&) = delete;

  Result<void> show(const std::string& title, const std::string& body) override;

 private:
  std::string app_name_;
  std::string desktop_entry_;
  std::string icon_;
};

}  // namespace tandemo_helper
