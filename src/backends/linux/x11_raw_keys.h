#pragma once

// Every key press and release of every keyboard, as XInput 2 raw events on the root window.
// They reach this program where core key events do not: a key that one device (remote input's
// XTest keyboard, say) holds down already gives no core event when another device presses it,
// and another client's active grab (a window manager's Alt+Tab, an open menu) takes the core
// events for itself. UI thread.

#include <X11/Xlib.h>
#include <gdk/gdk.h>

#include <array>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace tandemo_helper {

class X11RawKeys {
 public:
  // A key pressed (true) or released (false) by any keyboard; a key held down again, or
  // repeating, is pressed again.
  using Listener = std::function<void(KeyCode code, bool pressed)>;

  X11RawKeys() = default;
  ~X11RawKeys();
  X11RawKeys(const X11RawKeys&) = delete;
  X11RawKeys& operator=(const X11RawKeys&) = delete;

  // Starts listening on the default display; false (and nothing started) where its server has
  // no XInput 2 for this program. Starting again only replaces the listener.
  bool start(Listener listener);
  void stop();
  bool listening() const { return listening_; }
  // The X modifier bits whose keys some keyboard holds down now.
  unsigned int held_modifiers() const;

 private:
  static GdkFilterReturn on_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  bool select(bool on);
  bool held(KeyCode code) const;

  bool listening_ = false;
  int opcode_ = 0;
  Listener listener_;
  // The keys each device holds; device 0 stands for whatever was down before listening began,
  // whoever held it.
  std::map<int, std::set<KeyCode>> held_;
  // The keys of each of the eight modifiers, as the server's modifier mapping gives them.
  std::array<std::vector<KeyCode>, 8> modifier_keys_;
};

}  // namespace tandemo_helper
