#pragma once

// Global shortcuts on X11. A passive key grab on the root window for each state of the modifiers
// the shortcut does not name (Caps Lock, Num Lock, but also Shift, Super, AltGr) makes the key
// this program's: no other window gets it, whatever else is held down. The presses themselves
// are read from XInput 2's raw key events where the server has them: a shortcut pressed while
// another device holds its key, or while another client grabs the keyboard, gives no core event
// at all. A shortcut fires when its key is pressed with at least its modifiers held. Without
// XInput 2 the grabbed core events fire it.

#include <X11/Xlib.h>
#include <gdk/gdk.h>

#include <vector>

#include "backends/linux/x11_raw_keys.h"
#include "platform/global_shortcut.h"

namespace tandemo_helper {

class X11GlobalShortcuts final : public GlobalShortcuts {
 public:
  explicit X11GlobalShortcuts(ShortcutHandler handler);
  ~X11GlobalShortcuts() override;
  X11GlobalShortcuts(const X11GlobalShortcuts&) = delete;
  X11GlobalShortcuts& operator=(const X11GlobalShortcuts&) = delete;

  Result<void> register_shortcut(const Shortcut& shortcut) override;
  Result<void> unregister_shortcut(const Shortcut& shortcut) override;
  bool can_register(const Shortcut& shortcut) override;

 private:
  struct Grab {
    Shortcut shortcut;
    KeyCode key_code = 0;
    unsigned int modifiers = 0;  // the X modifiers the shortcut names
    bool pressed = false;        // reported pressed from the raw events, not yet released
  };

  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  // The grab a shortcut needs on this display, with the root window's filter in place.
  Result<Grab> grab_for(const Shortcut& shortcut);
  // Grabs the key in every modifier state; false (and nothing left grabbed) when another
  // program holds any of them.
  bool take(const Grab& grab);
  bool holds(const Shortcut& shortcut) const;
  void ungrab(const Grab& grab);
  void on_raw_key(KeyCode code, bool pressed);
  void report(const Shortcut& shortcut, ShortcutState state);

  ShortcutHandler handler_;
  std::vector<Grab> grabs_;
  GdkWindow* root_ = nullptr;  // set once a filter is installed
  // While anything is registered and the server has XInput 2: the presses, from raw events.
  X11RawKeys raw_keys_;
};

}  // namespace tandemo_helper
