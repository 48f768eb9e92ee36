#include "backends/linux/x11_raw_keys.h"

#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <utility>

#include "base/handle.h"

namespace tandemo_helper {
namespace {

constexpr int kBeforeListening = 0;

Display* default_xdisplay() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display)
                                                           : nullptr;
}

void free_modifier_map(XModifierKeymap* map) {
  XFreeModifiermap(map);
}

}  // namespace

X11RawKeys::~X11RawKeys() {
  stop();
}

bool X11RawKeys::start(Listener listener) {
  listener_ = std::move(listener);
  if (listening_)
    return true;
  Display* display = default_xdisplay();
  int event = 0;
  int error = 0;
  if (display == nullptr || !XQueryExtension(display, "XInputExtension", &opcode_, &event, &error))
    return false;
  if (!select(true))
    return false;

  // What is down already, and which keys are modifiers.
  held_.clear();
  char keys[32] = {};
  XQueryKeymap(display, keys);
  for (int code = 0; code < 256; ++code) {
    if (keys[code / 8] & (1 << (code % 8)))
      held_[kBeforeListening].insert(static_cast<KeyCode>(code));
  }
  Handle<XModifierKeymap, free_modifier_map> map(XGetModifierMapping(display));
  for (auto& keys_of : modifier_keys_)
    keys_of.clear();
  if (map) {
    for (int modifier = 0; modifier < 8; ++modifier) {
      for (int i = 0; i < map->max_keypermod; ++i) {
        const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
        if (code != 0)
          modifier_keys_[static_cast<std::size_t>(modifier)].push_back(code);
      }
    }
  }
  gdk_window_add_filter(nullptr, on_event, this);
  listening_ = true;
  return true;
}

void X11RawKeys::stop() {
  if (!listening_)
    return;
  listening_ = false;
  gdk_window_remove_filter(nullptr, on_event, this);
  (void)select(false);
  held_.clear();
}

bool X11RawKeys::select(bool on) {
  Display* display = default_xdisplay();
  if (display == nullptr)
    return false;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  if (on) {
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
  }
  // The master keyboards only: each press reaches them once, from whichever device made it.
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof(bits)), bits};
  GdkDisplay* gdk_display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk_display);
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XSync(display, False);
  return gdk_x11_display_error_trap_pop(gdk_display) == 0;
}

bool X11RawKeys::held(KeyCode code) const {
  return std::any_of(held_.begin(), held_.end(),
                     [&](const auto& device) { return device.second.contains(code); });
}

unsigned int X11RawKeys::held_modifiers() const {
  unsigned int mask = 0;
  for (std::size_t modifier = 0; modifier < modifier_keys_.size(); ++modifier) {
    const std::vector<KeyCode>& keys = modifier_keys_[modifier];
    if (std::any_of(keys.begin(), keys.end(), [&](KeyCode code) { return held(code); }))
      mask |= 1u << modifier;
  }
  return mask;
}

GdkFilterReturn X11RawKeys::on_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<X11RawKeys*>(data);
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != GenericEvent)
    return GDK_FILTER_CONTINUE;
  const XGenericEventCookie& cookie = event->xcookie;
  if (cookie.extension != self->opcode_ || cookie.data == nullptr ||
      (cookie.evtype != XI_RawKeyPress && cookie.evtype != XI_RawKeyRelease)) {
    return GDK_FILTER_CONTINUE;
  }
  const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
  if (raw->detail < 0 || raw->detail > 255)
    return GDK_FILTER_CONTINUE;
  const auto code = static_cast<KeyCode>(raw->detail);
  const bool pressed = cookie.evtype == XI_RawKeyPress;
  if (pressed) {
    self->held_[raw->sourceid].insert(code);
  } else {
    // Whoever held it before listening began, it is up now for that device too.
    self->held_[raw->sourceid].erase(code);
    self->held_[kBeforeListening].erase(code);
  }
  // Presses of a key already down count too (auto-repeat among them): from another device, that
  // is a new press the core events never show.
  if (self->listener_)
    self->listener_(code, pressed);
  return GDK_FILTER_CONTINUE;
}

}  // namespace tandemo_helper
