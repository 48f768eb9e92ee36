#pragma once

// Which safety promises hold on the display GTK opened. On an X11 display the program's XTest
// input, override-redirect strips and key grab all act on the whole desktop. On a Wayland
// display XTest reaches only the applications running on XWayland, the compositor places
// popup windows itself (or not at all), and an X key grab sees only keys sent to X windows. The
// same holds for GDK's X11 backend when the X server is a Wayland compositor's XWayland. There,
// input reaches the desktop through the desktop portal's remote-desktop session where the
// desktop offers one, granted per control session, or through the compositor's own virtual
// pointer and keyboard where it offers those (wlroots: sway and others), for which the program's
// own consent prompt is the only consent.

#include <gdk/gdk.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "backends/linux/portal_remote_desktop.h"
#include "backends/linux/wayland_session.h"
#include "platform/desktop_safety.h"

namespace tandemo_helper {

class DisplaySafety final : public DesktopSafety {
 public:
  explicit DisplaySafety(std::shared_ptr<PortalRemoteDesktop> portal);

  // UI thread, once GTK has opened its display.
  void survey();
  SafetyPromises promises() const override;
  Result<void> grant_input(std::chrono::milliseconds limit,
                           const std::string& parent_window) override;
  // The desktop from XDG_CURRENT_DESKTOP, as the portal picks its backend by it.
  GrantDialog grant_dialog() const override;
  void end_input_grant() override;
  void on_grant_withdrawn(std::function<void(const std::string& reason)> ended) override;
  // Whether remote input goes through the compositor's virtual pointer and keyboard. Known once
  // survey() ran.
  bool uses_virtual_input() const;

 private:
  // Tells the portal which key symbols the display's keyboard layout has. UI thread.
  void read_layout();
  static void on_keys_changed(GdkKeymap* keymap, gpointer self);

  std::shared_ptr<PortalRemoteDesktop> portal_;
  mutable std::mutex mutex_;
  // Nothing holds until the display is known; a worker's reading of the promises updates what
  // the desktop's services offer.
  mutable SafetyPromises promises_;
  bool wayland_session_ = false;
  bool virtual_input_ = false;
  std::thread::id ui_thread_;
  std::function<void(const std::string& reason)> grant_withdrawn_;  // UI thread
};

}  // namespace tandemo_helper
