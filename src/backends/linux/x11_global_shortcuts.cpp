#include "backends/linux/x11_global_shortcuts.h"

#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <utility>

namespace tandemo_helper {
namespace {

// Caps Lock and Num Lock (Mod2 on every common layout) do not change what the user pressed.
constexpr unsigned int kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned int kCountedModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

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

Result<void> X11GlobalShortcuts::register_shortcut(const Shortcut& shortcut) {
  if (std::any_of(grabs_.begin(), grabs_.end(),
                  [&](const Grab& g) { return g.shortcut == shortcut; })) {
    return {};
  }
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
  // Another program holding the same combination makes the server answer BadAccess; that is
  // its shortcut then, and this program goes on without one.
  gdk_x11_display_error_trap_push(display);
  for (unsigned int lock : kLockVariants) {
    XGrabKey(xdisplay, grab.key_code, grab.modifiers | lock, GDK_WINDOW_XID(root_), True,
             GrabModeAsync, GrabModeAsync);
  }
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    ungrab(grab);
    return make_error("the shortcut is taken by another program");
  }
  grabs_.push_back(grab);
  return {};
}

Result<void> X11GlobalShortcuts::unregister_shortcut(const Shortcut& shortcut) {
  auto found = std::find_if(grabs_.begin(), grabs_.end(),
                            [&](const Grab& g) { return g.shortcut == shortcut; });
  if (found == grabs_.end())
    return {};
  ungrab(*found);
  grabs_.erase(found);
  return {};
}

void X11GlobalShortcuts::ungrab(const Grab& grab) {
  GdkDisplay* display = x11_display();
  if (display == nullptr || root_ == nullptr)
    return;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  for (unsigned int lock : kLockVariants)
    XUngrabKey(xdisplay, grab.key_code, grab.modifiers | lock, GDK_WINDOW_XID(root_));
  gdk_x11_display_error_trap_pop_ignored(display);
}

GdkFilterReturn X11GlobalShortcuts::on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<X11GlobalShortcuts*>(data);
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != KeyPress && event->type != KeyRelease)
    return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = event->xkey;
  for (const Grab& grab : self->grabs_) {
    if (key.keycode == grab.key_code && (key.state & kCountedModifiers) == grab.modifiers) {
      const Shortcut shortcut = grab.shortcut;  // the handler may unregister it
      if (self->handler_) {
        self->handler_(
            shortcut, event->type == KeyPress ? ShortcutState::kPressed : ShortcutState::kReleased);
      }
      return GDK_FILTER_REMOVE;
    }
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace tandemo_helper
