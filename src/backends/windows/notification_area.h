#pragma once

// The program's icon in the Windows notification area (Shell_NotifyIconW, version 4) with its
// context menu, and the balloons it shows as notifications (Windows 10 and later show them as
// the program's toasts).

#include <memory>
#include <string>
#include <utility>

#include "platform/notifier.h"
#include "platform/tray.h"

namespace tandemo_helper {

class NotifyIcon;

// The tray of the calling (UI) thread: its events arrive from that thread's message loop.
class NotificationAreaTray final : public TrayFacility {
 public:
  // `product_name` names the icon's hidden message window.
  explicit NotificationAreaTray(std::string product_name)
      : product_name_(std::move(product_name)) {}
  Result<std::unique_ptr<TrayIcon>> create_tray(const TrayIconOptions& options,
                                                TrayEvents& events) override;
  // The icon made last, while it exists.
  NotifyIcon* current_icon() const { return current_; }

 private:
  friend class NotifyIcon;
  std::string product_name_;
  NotifyIcon* current_ = nullptr;
};

// Notifications as balloons of the tray's icon; the icon must exist.
class BalloonNotifier final : public Notifier {
 public:
  explicit BalloonNotifier(const NotificationAreaTray& tray) : tray_(tray) {}
  Result<void> show(const std::string& title, const std::string& body) override;

 private:
  const NotificationAreaTray& tray_;
};

}  // namespace tandemo_helper
