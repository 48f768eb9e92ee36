#pragma once

// The tray facility: one icon with a context menu. The portable side describes the icon and its
// menu; the facility shows them and reports clicks. On Linux a StatusNotifierItem with a
// D-Bus menu, on Windows the notification area.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/activation.h"

namespace tandemo_helper {

struct TrayMenuEntry {
  enum class Kind { kItem, kSeparator };
  Kind kind = Kind::kItem;
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
};

struct TrayIconOptions {
  std::string id;
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;
  bool menu_on_left_click = false;
};

enum class TrayButton { kLeft, kRight, kMiddle };
enum class TrayButtonState { kDown, kUp };

// What happened on the icon. Only clicks carry a meaningful button and state.
struct TrayIconEvent {
  enum class Kind { kClick, kDoubleClick, kEnter, kMove, kLeave };
  Kind kind = Kind::kClick;
  TrayButton button = TrayButton::kLeft;
  TrayButtonState state = TrayButtonState::kUp;
  // What the tray host gave with the click, for a window it brings up.
  Activation activation;
};

// Where the facility reports what the user did; called on the UI thread.
class TrayEvents {
 public:
  virtual ~TrayEvents() = default;
  // The identifier of the chosen menu entry, exactly as the facility received it, and what the
  // tray host gave with the click, for a window it brings up.
  virtual void on_menu_event(std::string_view id, const Activation& activation) = 0;
  virtual void on_icon_event(const TrayIconEvent& event) = 0;
};

// One menu item as the tray hands it out to other code ("Stop screen control" is reached only
// this way). Failures to update the item are the holder's to ignore.
class MenuItemHandle {
 public:
  virtual ~MenuItemHandle() = default;
  virtual void set_enabled(bool enabled) = 0;
};

// The icon once it exists; it lives as long as this object.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual Result<void> set_item_enabled(std::string_view id, bool enabled) = 0;
  // Whether the desktop shows the icon at this moment: a desktop may have no tray at all, or
  // gain or lose one while the program runs. Where the tray is part of the desktop, always.
  virtual bool shown() const { return true; }
};

class TrayFacility {
 public:
  virtual ~TrayFacility() = default;
  // Builds the icon; `events` must outlive it. A failure aborts startup.
  virtual Result<std::unique_ptr<TrayIcon>> create_tray(const TrayIconOptions& options,
                                                        TrayEvents& events) = 0;
};

}  // namespace tandemo_helper
