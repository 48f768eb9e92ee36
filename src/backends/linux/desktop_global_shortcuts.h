#pragma once

// The global-shortcut route of the session the program runs in: a key grab on an X11 session.
// On a Wayland session, where an X grab would see only the keys typed into XWayland's windows
// (and newer compositors ignore XWayland's grabs altogether), the desktop portal's shortcuts
// where the portal offers them, else KDE's shortcut service; on sway, which offers neither, a
// binding sway takes over its IPC. The portal comes first where both
// run: KDE keeps the portal's bindings after their session closes, and they would hold the key
// against the service's registration of it. The route is chosen afresh at each registration
// (the desktop's services may come and go), and a shortcut has one route at a time.

#include <optional>
#include <string>
#include <utility>

#include "backends/linux/kglobalaccel_shortcuts.h"
#include "backends/linux/portal_global_shortcuts.h"
#include "backends/linux/sway_ipc_shortcuts.h"
#include "backends/linux/x11_global_shortcuts.h"
#include "platform/global_shortcut.h"

namespace tandemo_helper {

class DesktopGlobalShortcuts final : public GlobalShortcuts {
 public:
  DesktopGlobalShortcuts(std::string component, std::string friendly_name,
                         const ShortcutHandler& handler)
      : x11_(handler),
        kde_(component, std::move(friendly_name), handler),
        portal_(std::move(component), handler),
        sway_(handler) {}

  Result<void> register_shortcut(const Shortcut& shortcut) override;
  Result<void> unregister_shortcut(const Shortcut& shortcut) override;
  bool can_register(const Shortcut& shortcut) override;
  bool answered_later(const Shortcut& shortcut) const override;

 private:
  // The route for a registration now.
  GlobalShortcuts& route();

  X11GlobalShortcuts x11_;
  KGlobalAccelShortcuts kde_;
  PortalGlobalShortcuts portal_;
  SwayIpcShortcuts sway_;
};

}  // namespace tandemo_helper
