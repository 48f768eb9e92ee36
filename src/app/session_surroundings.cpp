#include "app/session_surroundings.h"

#include <memory>
#include <optional>

#include "app/app_lifecycle.h"

namespace tandemo_helper {

void set_stop_item_enabled(AppState& state, bool enabled) {
  // The one platform call made under a lock: the item must not change hands in between.
  state.stop_menu_item.lock([enabled](std::shared_ptr<MenuItemHandle>& item) {
    if (item)
      item->set_enabled(enabled);
  });
}

SessionSurroundings session_surroundings(AppState& state, WindowShell& shell) {
  return {
      // Drops what is still waiting or under way, then releases whatever remote input holds.
      [&state] { (void)state.input_sender.end_control(); },
      [&state](bool enabled) { set_stop_item_enabled(state, enabled); },
      [&shell] { show_main_window(shell); },
  };
}

}  // namespace tandemo_helper
