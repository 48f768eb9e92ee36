#include "desktop/tray_menu.h"

#include <string>
#include <utility>

namespace tandemo_helper {

// Keeps the menu's own record of the enabled state before telling the facility, so that a
// failed update never lets a greyed-out item act.
class TrayMenu::StopItem final : public MenuItemHandle {
 public:
  StopItem(TrayIcon& icon, std::shared_ptr<std::atomic<bool>> enabled)
      : icon_(icon), enabled_(std::move(enabled)) {}

  void set_enabled(bool enabled) override {
    enabled_->store(enabled);
    (void)icon_.set_item_enabled(kStopItemId, enabled);
  }

 private:
  TrayIcon& icon_;
  std::shared_ptr<std::atomic<bool>> enabled_;
};

TrayIconOptions tray_icon_options() {
  using Kind = TrayMenuEntry::Kind;
  TrayIconOptions options;
  options.id = "tray";
  options.tooltip = "Tandemo";
  options.menu_on_left_click = false;
  options.menu = {
      {Kind::kItem, std::string(kOpenItemId), "Open Tandemo", true},
      {Kind::kItem, std::string(kStopItemId), "Stop screen control", false},
      {Kind::kSeparator, "", "", true},
      {Kind::kItem, std::string(kQuitItemId), "Quit", true},
  };
  return options;
}

TrayMenu::TrayMenu(TrayActions& actions) : actions_(actions) {}

TrayMenu::~TrayMenu() = default;

Result<std::shared_ptr<MenuItemHandle>> TrayMenu::create(TrayFacility& facility) {
  Result<std::unique_ptr<TrayIcon>> icon = facility.create_tray(tray_icon_options(), *this);
  if (!icon)
    return icon.error();
  icon_ = std::move(*icon);
  stop_enabled_->store(false);
  return std::shared_ptr<MenuItemHandle>(std::make_shared<StopItem>(*icon_, stop_enabled_));
}

void TrayMenu::on_menu_event(std::string_view id, const Activation& activation) {
  if (id == kOpenItemId) {
    actions_.show_main_window(activation);
  } else if (id == kStopItemId) {
    if (stop_enabled_->load())
      actions_.stop_all();
  } else if (id == kQuitItemId) {
    actions_.stop_all();
    actions_.request_quit();
  }
}

void TrayMenu::on_icon_event(const TrayIconEvent& event) {
  if (event.kind == TrayIconEvent::Kind::kClick && event.button == TrayButton::kLeft &&
      event.state == TrayButtonState::kUp) {
    actions_.show_main_window(event.activation);
  }
}

}  // namespace tandemo_helper
