#include "app/desktop_integration.h"

#include <memory>
#include <utility>

#include "app/identity.h"

namespace tandemo_helper {

void DesktopIntegration::ProgramActions::show_main_window(const Activation& activation) {
  lifecycle_.show_main_window(activation);
}

void DesktopIntegration::ProgramActions::stop_all() {
  if (stop_all_)
    stop_all_();
}

void DesktopIntegration::ProgramActions::request_quit() {
  lifecycle_.request_quit();
}

void DesktopIntegration::ProgramActions::load_in_main_window(const std::string& url) {
  if (std::shared_ptr<Window> main = shell_.window(kMainWindowLabel))
    (void)main->load_url(url);
}

DesktopIntegration::DesktopIntegration(WindowShell& shell, AppState& state, AppLifecycle& lifecycle,
                                       DesktopFacilities facilities, std::function<void()> stop_all)
    : state_(state),
      facilities_(facilities),
      actions_(shell, lifecycle, std::move(stop_all)),
      sign_in_(state.pending_sign_in, state.base_url, facilities.random, facilities.opener,
               actions_),
      notifications_(facilities.notifier, shell),
      deep_links_(
          {identity::kDeepLinkScheme},
          [this](std::string_view query) { sign_in_.complete_sign_in(query); },
          [this](const Activation& activation) { actions_.show_main_window(activation); }),
      tray_(actions_) {}

void DesktopIntegration::register_deep_link_scheme() {
  (void)facilities_.schemes.register_scheme(identity::kDeepLinkScheme);
}

void DesktopIntegration::on_second_launch(const std::vector<std::string>& command_line,
                                          const Activation& activation) {
  deep_links_.on_second_launch(command_line, activation);
}

Result<void> DesktopIntegration::create_tray() {
  Result<std::shared_ptr<MenuItemHandle>> stop_item = tray_.create(facilities_.tray);
  if (!stop_item)
    return stop_item.error();
  // Replacing the slot's value releases any handle stored before.
  state_.stop_menu_item.set(std::move(*stop_item));
  return {};
}

}  // namespace tandemo_helper
