#pragma once

// The tray icon "tray" and its menu: "Open Tandemo", "Stop screen control" (disabled until
// something is shared or controlled), a separator and "Quit". The menu's rules live here; the
// tray facility only shows it and reports clicks.

#include <atomic>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "platform/tray.h"

namespace tandemo_helper {

// The procedures the tray reaches; all run on the UI thread.
class TrayActions {
 public:
  virtual ~TrayActions() = default;
  // `activation`: what the tray host gave with the click.
  virtual void show_main_window(const Activation& activation) = 0;
  virtual void stop_all() = 0;
  virtual void request_quit() = 0;
};

inline constexpr std::string_view kOpenItemId = "open";
inline constexpr std::string_view kStopItemId = "stop";
inline constexpr std::string_view kQuitItemId = "quit";

// The icon's identifier, tooltip and the four entries in their initial state.
TrayIconOptions tray_icon_options();

class TrayMenu final : public TrayEvents {
 public:
  explicit TrayMenu(TrayActions& actions);
  ~TrayMenu() override;
  TrayMenu(const TrayMenu&) = delete;
  TrayMenu& operator=(const TrayMenu&) = delete;

  // Builds the icon. The result is the handle of "Stop screen control", the only way other code
  // reaches the menu. A failure is returned as it came (it aborts startup).
  Result<std::shared_ptr<MenuItemHandle>> create(TrayFacility& facility);

  // Whether the icon exists and the desktop shows it.
  bool shown() const { return icon_ && icon_->shown(); }

  void on_menu_event(std::string_view id, const Activation& activation) override;
  void on_icon_event(const TrayIconEvent& event) override;

 private:
  class StopItem;

  TrayActions& actions_;
  std::unique_ptr<TrayIcon> icon_;
  // Read when a click arrives: a host may send clicks for items it shows disabled.
  std::shared_ptr<std::atomic<bool>> stop_enabled_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace tandemo_helper
