#pragma once

// The global-shortcut route of the session the program runs in: a key grab on an X11 session;
// KDE's shortcut service on a Wayland session, where an X grab would see only the keys typed
// into XWayland's windows.

#include <string>
#include <utility>

#include "backends/linux/kglobalaccel_shortcuts.h"
#include "backends/linux/x11_global_shortcuts.h"
#include "platform/global_shortcut.h"

namespace tandemo_helper {

class DesktopGlobalShortcuts final : public GlobalShortcuts {
 public:
  DesktopGlobalShortcuts(std::string component, std::string friendly_name,
                         const ShortcutHandler& handler)
      : x11_(handler), kde_(std::move(component), std::move(friendly_name), handler) {}

  Result<void> register_shortcut(const Shortcut& shortcut) override;
  Result<void> unregister_shortcut(const Shortcut& shortcut) override;
  bool can_register(const Shortcut& shortcut) override;

 private:
  X11GlobalShortcuts x11_;
  KGlobalAccelShortcuts kde_;
};

}  // namespace tandemo_helper
