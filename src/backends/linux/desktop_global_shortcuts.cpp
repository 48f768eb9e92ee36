#include "backends/linux/desktop_global_shortcuts.h"

#include "backends/linux/display_safety.h"

namespace tandemo_helper {

GlobalShortcuts& DesktopGlobalShortcuts::route() {
  // Decided at each call: the session is known only once GTK has opened its display.
  if (!inside_wayland_session())
    return x11_;
  if (SwayIpcShortcuts::available())
    return sway_;
  if (PortalGlobalShortcuts::offered())
    return portal_;
  return kde_;
}

Result<void> DesktopGlobalShortcuts::register_shortcut(const Shortcut& shortcut) {
  GlobalShortcuts& chosen = route();
  // A shortcut held by another route stays with it: never two routes for one key.
  for (GlobalShortcuts* other :
       {static_cast<GlobalShortcuts*>(&x11_), static_cast<GlobalShortcuts*>(&kde_),
        static_cast<GlobalShortcuts*>(&portal_), static_cast<GlobalShortcuts*>(&sway_)}) {
    if (other != &chosen)
      (void)other->unregister_shortcut(shortcut);
  }
  return chosen.register_shortcut(shortcut);
}

bool DesktopGlobalShortcuts::can_register(const Shortcut& shortcut) {
  return route().can_register(shortcut);
}

bool DesktopGlobalShortcuts::answered_later(const Shortcut& shortcut) const {
  return portal_.answered_later(shortcut);
}

Result<void> DesktopGlobalShortcuts::unregister_shortcut(const Shortcut& shortcut) {
  // Each route changes nothing for a shortcut it does not hold.
  Result<void> x11 = x11_.unregister_shortcut(shortcut);
  Result<void> kde = kde_.unregister_shortcut(shortcut);
  const bool through_portal = portal_.holds(shortcut);
  Result<void> portal = portal_.unregister_shortcut(shortcut);
  // KDE keeps what its portal bound after the session closes, under the program's id in its
  // shortcut service: released there, the key is free again for everyone.
  if (through_portal)
    kde_.remove_foreign_actions();
  Result<void> sway = sway_.unregister_shortcut(shortcut);
  return !x11 ? x11 : !kde ? kde : !portal ? portal : sway;
}

}  // namespace tandemo_helper
