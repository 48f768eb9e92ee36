#include "backends/linux/desktop_global_shortcuts.h"

#include "backends/linux/display_safety.h"

namespace tandemo_helper {

Result<void> DesktopGlobalShortcuts::register_shortcut(const Shortcut& shortcut) {
  // Decided at each call: the session is known only once GTK has opened its display.
  if (inside_wayland_session())
    return kde_.register_shortcut(shortcut);
  return x11_.register_shortcut(shortcut);
}

bool DesktopGlobalShortcuts::can_register(const Shortcut& shortcut) {
  if (inside_wayland_session())
    return kde_.can_register(shortcut);
  return x11_.can_register(shortcut);
}

Result<void> DesktopGlobalShortcuts::unregister_shortcut(const Shortcut& shortcut) {
  // Each route changes nothing for a shortcut it does not hold.
  Result<void> x11 = x11_.unregister_shortcut(shortcut);
  Result<void> kde = kde_.unregister_shortcut(shortcut);
  return !x11 ? x11 : kde;
}

}  // namespace tandemo_helper
