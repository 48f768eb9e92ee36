#pragma once

// Global shortcuts on X11: a passive key grab on the root window for each combination of the
// lock modifiers (Caps Lock, Num Lock), so the shortcut works whatever their state, and a GDK
// filter on the root window that turns the grabbed key events into handler calls.

#include <X11/Xlib.h>
#include <gdk/gdk.h>

#include <vector>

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

 private:
  struct Grab {
    Shortcut shortcut;
    KeyCode key_code = 0;
    unsigned int modifiers = 0;  // X modifier mask without the lock bits
  };

  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  void ungrab(const Grab& grab);

  ShortcutHandler handler_;
  std::vector<Grab> grabs_;
  GdkWindow* root_ = nullptr;  // set once a filter is installed
};

}  // namespace tandemo_helper
