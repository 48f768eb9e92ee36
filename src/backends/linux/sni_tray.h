#pragma once

// The tray as a StatusNotifierItem: the item object exported with GDBus under the bus name
// org.kde.StatusNotifierItem-<pid>-1, its menu exported with libdbusmenu-glib, and a
// registration with org.kde.StatusNotifierWatcher whenever a watcher (the tray host's side) is
// on the bus, so a host that starts late or restarts still shows the icon.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <vector>

#include "backends/linux/gobject_ptr.h"
#include "platform/tray.h"

namespace tandemo_helper {

class SniTray final : public TrayFacility {
 public:
  // `icons`: the program's icon in its sizes; none means the item has no icon.
  explicit SniTray(std::vector<GObjectPtr<GdkPixbuf>> icons);

  // With no session bus there is nowhere to show an icon and nothing to fail: the icon is
  // inert. On a working bus a failure to export the item is an error.
  Result<std::unique_ptr<TrayIcon>> create_tray(const TrayIconOptions& options,
                                                TrayEvents& events) override;

 private:
  std::vector<GObjectPtr<GdkPixbuf>> icons_;
};

}  // namespace tandemo_helper
