#pragma once

// Global shortcuts through KDE's shortcut service (org.kde.kglobalaccel on the session bus),
// the route KWin offers Wayland clients: the program registers an action with its key, and the
// service reports each press and release of it as a D-Bus signal.

#include <gio/gio.h>

#include <string>
#include <vector>

#include "backends/linux/gobject_ptr.h"
#include "platform/global_shortcut.h"

namespace tandemo_helper {

class KGlobalAccelShortcuts final : public GlobalShortcuts {
 public:
  // `component` names the program to the service ("app.tandemo.helper"); `friendly_name` is
  // what its settings show ("Tandemo").
  KGlobalAccelShortcuts(std::string component, std::string friendly_name, ShortcutHandler handler);
  ~KGlobalAccelShortcuts() override;
  KGlobalAccelShortcuts(const KGlobalAccelShortcuts&) = delete;
  KGlobalAccelShortcuts& operator=(const KGlobalAccelShortcuts&) = delete;

  // Whether the service runs on the session bus now.
  static bool available();

  Result<void> register_shortcut(const Shortcut& shortcut) override;
  Result<void> unregister_shortcut(const Shortcut& shortcut) override;

  // Removes the component's actions that this object did not register. KDE's portal files the
  // shortcuts it binds for the program under the program's id, this same component, and keeps
  // them after their session closes: their keys stay taken, from everyone and from this
  // service's own registration. Where the service is not running, nothing happens.
  void remove_foreign_actions();

 private:
  struct Registered {
    Shortcut shortcut;
    std::string action;
  };

  Result<GDBusConnection*> bus();
  GVariant* action_id(const std::string& action) const;
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                        GVariant* parameters, gpointer self);

  std::string component_;
  std::string friendly_name_;
  ShortcutHandler handler_;
  GObjectPtr<GDBusConnection> bus_;
  unsigned subscription_ = 0;
  std::vector<Registered> registered_;
};

}  // namespace tandemo_helper
