#pragma once

// Global shortcuts on sway, through its IPC socket (SWAYSOCK): sway offers Wayland clients no
// shortcut service, but it takes key bindings at run time. The binding's command is sway's `nop`
// with a fixed word of the program's: it runs nothing, no shell and no second launch, and sway
// reports each use of a binding to the clients subscribed to its binding events, which is how the
// press reaches the program. A modifier the peer holds on the program's own virtual keyboard
// does not change what sway's other keyboards match; the variants with Shift and Super are bound
// as well, for a local user's hand that rests on them. The bindings are removed when the
// shortcut is unregistered and when the program ends its use of sway, and made again when a
// reload of sway's configuration drops them.

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backends/linux/gobject_ptr.h"
#include "platform/global_shortcut.h"

namespace tandemo_helper {

class SwayIpcShortcuts final : public GlobalShortcuts {
 public:
  explicit SwayIpcShortcuts(ShortcutHandler handler);
  ~SwayIpcShortcuts() override;
  SwayIpcShortcuts(const SwayIpcShortcuts&) = delete;
  SwayIpcShortcuts& operator=(const SwayIpcShortcuts&) = delete;

  // Whether sway's IPC socket is named and answers now.
  static bool available();

  Result<void> register_shortcut(const Shortcut& shortcut) override;
  Result<void> unregister_shortcut(const Shortcut& shortcut) override;
  bool can_register(const Shortcut& shortcut) override;

 private:
  struct Registered {
    Shortcut shortcut;
    std::string word;  // the nop command's argument that names this shortcut
  };

  Result<void> run_commands(const std::vector<std::string>& commands);
  Result<void> listen();
  void stop_listening();
  void read_events();
  void on_binding(const std::string& command);
  // Makes the bindings again after sway dropped them with a reload of its configuration.
  void bind_again();
  static gboolean on_readable(GSocket* socket, GIOCondition condition, gpointer self);

  ShortcutHandler handler_;
  std::vector<Registered> registered_;
  GObjectPtr<GSocketConnection> events_;  // subscribed to binding events while anything is bound
  GSource* events_source_ = nullptr;
  std::string pending_;  // bytes of an event not read whole yet
};

// The bindsym key names of a shortcut's key combinations: the shortcut's modifiers, alone and
// with Shift, Super or both added ("Ctrl+Mod1+s", "Ctrl+Mod1+Shift+s", ...). Empty for a
// shortcut that is not a letter.
std::vector<std::string> sway_key_combinations(const Shortcut& shortcut);

}  // namespace tandemo_helper
