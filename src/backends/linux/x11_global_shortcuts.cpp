#include "backends/linux/x11_global_shortcuts.h"

#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <utility>

namespace tandemo_helper {
namespace {

constexpr unsigned int kAllModifiers =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

// Every state of the modifiers a shortcut does not name. A passive grab matches one modifier
// state exactly, and the shortcut must work whatever else is down: the lock keys, but also a
// Shift or Super that the user, or remote input, happens to hold. Calls `each` with every
// subset of the other modifier bits.
template <typename Each>
void for_each_other_state(unsigned int named, Each each) {
  const unsigned int others = kAllModifiers & ~named;
  // Walks the subsets of `others` from the full set down to none.
  for (unsigned int state = others;; state = (state - 1) & others) {
    each(named | state);
    if (state == 0)
      break;
  }
}

unsigned int x_modifiers(std::uint32_t modifiers) {
  unsigned int mask = 0;
  if (modifiers & kModifierControl)
    mask |= ControlMask;
  if (modifiers & kModifierAlt)
    mask |= Mod1Mask;
  if (modifiers & kModifierShift)
    mask |= ShiftMask;
  if (modifiers & kModifierSuper)
    mask |= Mod4Mask;
  return mask;
}

GdkDisplay* x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}

}  // namespace

X11GlobalShortcuts::X11GlobalShortcuts(ShortcutHandler handler) : handler_(std::move(handler)) {}

X11GlobalShortcuts::~X11GlobalShortcuts() {
  for (const Grab& grab : grabs_)
    ungrab(grab);
  if (root_ != nullptr)
    gdk_window_remove_filter(root_, on_root_event, this);
}

Result<X11GlobalShortcuts::Grab> X11GlobalShortcuts::grab_for(const Shortcut& shortcut) {
  if (shortcut.key < 'A' || shortcut.key > 'Z')
    return make_error("only letter keys can be global shortcuts");
  GdkDisplay* display = x11_display();
  if (display == nullptr)
    return make_error("global shortcuts need an X11 display");
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const KeySym symbol = XK_a + (shortcut.key - 'A');
  Grab grab{shortcut, XKeysymToKeycode(xdisplay, symbol), x_modifiers(shortcut.modifiers)};
  if (grab.key_code == 0)
    return make_error("the keyboard has no such key");
  if (root_ == nullptr) {
    root_ = gdk_get_default_root_window();
    gdk_window_add_filter(root_, on_root_event, this);
  }
  return grab;
}

bool X11GlobalShortcuts::take(const Grab& grab) {
  GdkDisplay* display = x11_display();
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  // Another program holding the same combination makes the server answer BadAccess; that is
  // its shortcut then, and this program goes on without one.
  gdk_x11_display_error_trap_push(display);
  for_each_other_state(grab.modifiers, [&](unsigned int state) {
    XGrabKey(xdisplay, grab.key_code, state, GDK_WINDOW_XID(root_), True, GrabModeAsync,
             GrabModeAsync);
  });
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    ungrab(grab);
    return false;
  }
  return true;
}

bool X11GlobalShortcuts::holds(const Shortcut& shortcut) const {
  return std::any_of(grabs_.begin(), grabs_.end(),
                     [&](const Grab& g) { return g.shortcut == shortcut; });
}

Result<void> X11GlobalShortcuts::register_shortcut(const Shortcut& shortcut) {
  if (holds(shortcut))
    return {};
  Result<Grab> grab = grab_for(shortcut);
  if (!grab)
    return grab.error();
  if (!take(*grab))
    return make_error("the shortcut is taken by another program");
  grabs_.push_back(*grab);
  (void)raw_keys_.start([this](KeyCode code, bool pressed) { on_raw_key(code, pressed); });
  return {};
}

bool X11GlobalShortcuts::can_register(const Shortcut& shortcut) {
  if (holds(shortcut))
    return true;
  // The server tells whether the key is free only by taking it: taken and given back at once.
  Result<Grab> grab = grab_for(shortcut);
  if (!grab || !take(*grab))
    return false;
  ungrab(*grab);
  return true;
}

Result<void> X11GlobalShortcuts::unregister_shortcut(const Shortcut& shortcut) {
  auto found = std::find_if(grabs_.begin(), grabs_.end(),
                            [&](const Grab& g) { return g.shortcut == shortcut; });
  if (found == grabs_.end())
    return {};
  ungrab(*found);
  grabs_.erase(found);
  if (grabs_.empty())
    raw_keys_.stop();
  return {};
}

void X11GlobalShortcuts::ungrab(const Grab& grab) {
  GdkDisplay* display = x11_display();
  if (display == nullptr || root_ == nullptr)
    return;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  for_each_other_state(grab.modifiers, [&](unsigned int state) {
    XUngrabKey(xdisplay, grab.key_code, state, GDK_WINDOW_XID(root_));
  });
  gdk_x11_display_error_trap_pop_ignored(display);
}

void X11GlobalShortcuts::report(const Shortcut& shortcut, ShortcutState state) {
  if (handler_)
    handler_(shortcut, state);
}

void X11GlobalShortcuts::on_raw_key(KeyCode code, bool pressed) {
  for (Grab& grab : grabs_) {
    if (grab.key_code != code)
      continue;
    const Shortcut shortcut = grab.shortcut;  // the handler may unregister it
    if (pressed && (raw_keys_.held_modifiers() & grab.modifiers) == grab.modifiers) {
      grab.pressed = true;
      report(shortcut, ShortcutState::kPressed);
      return;
    }
    if (!pressed && grab.pressed) {
      grab.pressed = false;
      report(shortcut, ShortcutState::kReleased);
      return;
    }
  }
}

GdkFilterReturn X11GlobalShortcuts::on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<X11GlobalShortcuts*>(data);
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != KeyPress && event->type != KeyRelease)
    return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = event->xkey;
  for (const Grab& grab : self->grabs_) {
    // At least the shortcut's modifiers: others down as well do not make it another key.
    if (key.keycode == grab.key_code && (key.state & grab.modifiers) == grab.modifiers) {
      // The raw events have told of this press already; the grab only keeps it from others.
      if (!self->raw_keys_.listening()) {
        self->report(grab.shortcut,
                     event->type == KeyPress ? ShortcutState::kPressed : ShortcutState::kReleased);
      }
      return GDK_FILTER_REMOVE;
    }
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace tandemo_helper
