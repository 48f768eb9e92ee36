/*
 * Drives a compositor's virtual pointer and keyboard over a Wayland connection of its own. Input
 * operations first go through connection(), which returns the live connection or builds one:
 * registry, devices, keymap, then a round trip to confirm them. Their requests are queued, and
 * flush() pushes them out and notices when the compositor has ended the connection. `pressed_` and
 * `buttons_down_` record what is held, for the releases at destruction and for carrying modifiers
 * over to a new keymap; they are emptied with the connection. Held keys also feed a local xkb
 * state, from which the modifiers sent to the compositor are read.
 */
#include "backends/linux/input/wlr_virtual_input.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "backends/linux/input/vk_key_positions.h"
#include "base/utf8.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace tandemo_helper {
namespace {

constexpr auto kRetryInterval = std::chrono::seconds(1);
// One wheel notch, in the units a mouse wheel reports (libinput's 15 degrees).
constexpr double kNotchValue = 15.0;
// The virtual pointer's version 2 maps absolute motion onto one output.
constexpr std::uint32_t kPointerWithOutput = 2;

// The steady clock does not jump when the wall time is set. The cast keeps the low 32 bits, so the
// value wraps to 0 about every 49.7 days.
std::uint32_t now_ms() {
  const auto since_boot = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_boot).count());
}

}  // namespace

// What the registry offers, and the first output's size.
struct VirtualInputGlobals {
  wl_seat* seat = nullptr;
  zwlr_virtual_pointer_manager_v1* pointers = nullptr;
  // The version bound, not the one offered; it decides which create request may be used.
  std::uint32_t pointers_version = 0;
  zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
  wl_output* output = nullptr;
  // In the mode's own pixels, before scale and transform. Both stay 0 until a current mode
  // arrives, and the size checks take that as no output.
  std::int32_t mode_width = 0;
  std::int32_t mode_height = 0;
  // Stays 1 on a version 1 output, which has no scale event. It must never be 0, as logical_size()
  // divides by it.
  std::int32_t scale = 1;
  std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;

  // Has to run before the display is disconnected. The reset at the end makes a second call
  // harmless, as it finds only null pointers.
  void destroy() {
    if (pointers != nullptr)
      zwlr_virtual_pointer_manager_v1_destroy(pointers);
    if (keyboards != nullptr)
      zwp_virtual_keyboard_manager_v1_destroy(keyboards);
    if (output != nullptr)
      wl_output_destroy(output);
    if (seat != nullptr)
      wl_seat_destroy(seat);
    *this = {};
  }
};

namespace {

using Globals = VirtualInputGlobals;

void on_output_geometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t,
                        std::int32_t, std::int32_t, const char*, const char*,
                        std::int32_t transform) {
  static_cast<Globals*>(data)->transform = transform;
}
void on_output_mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                    std::int32_t height, std::int32_t) {
  // An output may announce several modes; only the one marked current describes what it shows.
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0)
    return;
  auto* globals = static_cast<Globals*>(data);
  globals->mode_width = width;
  globals->mode_height = height;
}
void on_output_done(void*, wl_output*) {}
void on_output_scale(void* data, wl_output*, std::int32_t factor) {
  static_cast<Globals*>(data)->scale = factor > 0 ? factor : 1;
}
// Version 4's events, never sent to the version bound here.
void on_output_text(void*, wl_output*, const char*) {}
// The slots follow the protocol's order of events; the last two, name and description, share a
// handler because their signatures match.
const wl_output_listener kOutputListener = {on_output_geometry, on_output_mode, on_output_done,
                                            on_output_scale,    on_output_text, on_output_text};

// Called once for each global the compositor announces. The null checks keep the first of each
// kind and pass over later ones.
void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
  auto* globals = static_cast<Globals*>(data);
  const std::string_view offered(interface);
  if (offered == wl_seat_interface.name && globals->seat == nullptr) {
    globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (offered == zwlr_virtual_pointer_manager_v1_interface.name &&
             globals->pointers == nullptr) {
    // Binding a higher version than the one offered is a protocol error, and this code uses
    // nothing above 2: an offer of 3 binds 2, an offer of 1 binds 1.
    globals->pointers_version = std::min(version, kPointerWithOutput);
    globals->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
        registry, name, &zwlr_virtual_pointer_manager_v1_interface, globals->pointers_version));
  } else if (offered == zwp_virtual_keyboard_manager_v1_interface.name &&
             globals->keyboards == nullptr) {
    globals->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  } else if (offered == wl_output_interface.name && globals->output == nullptr) {
    // The first output stands for the primary display, as the toolkit's first monitor does.
    globals->output = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
    // The output's events write through this pointer for as long as the connection is dispatched,
    // so `globals` must not move. In a Connection it lives on the heap, and handing over the
    // owning unique_ptr leaves its address alone.
    wl_output_add_listener(globals->output, &kOutputListener, globals);
  }
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

// Reads the registry (and the first output's description) of `display` into `globals`.
bool read_globals(wl_display* display, wl_registry*& registry, Globals& globals) {
  // Stored through the reference before anything can fail, so the caller can destroy the registry
  // even when false is returned.
  registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &globals);
  // The second round trip brings the events of the objects bound in the first.
  return wl_display_roundtrip(display) >= 0 && wl_display_roundtrip(display) >= 0;
}

}  // namespace

bool wlr_virtual_input_offered() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr)
    return false;
  wl_registry* registry = nullptr;
  Globals globals;
  const bool read = read_globals(display, registry, globals);
  // An output is not required: without one the keyboard, buttons and wheel still work, and only
  // the display size and pointer motion report errors.
  const bool offered = read && globals.seat != nullptr && globals.pointers != nullptr &&
                       globals.keyboards != nullptr;
  globals.destroy();
  if (registry != nullptr)
    wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return offered;
}

// Everything that lives and dies with one Wayland connection. The pointers start null, so the
// destructor can also clear up a connection that connection() gave up on halfway.
struct WlrVirtualInputSynthesizer::Connection {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  VirtualInputGlobals globals;
  zwlr_virtual_pointer_v1* pointer = nullptr;
  zwp_virtual_keyboard_v1* keyboard = nullptr;
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;  // the modifiers the keyboard's keys make, sent along with them

  ~Connection() {
    if (state != nullptr)
      xkb_state_unref(state);
    if (keymap != nullptr)
      xkb_keymap_unref(keymap);
    if (context != nullptr)
      xkb_context_unref(context);
    // Devices go before their managers, and every proxy before the display. The flush at the end
    // matters: disconnecting does not send what is still queued, such as the releases from the
    // synthesiser's destructor.
    if (pointer != nullptr)
      zwlr_virtual_pointer_v1_destroy(pointer);
    if (keyboard != nullptr)
      zwp_virtual_keyboard_v1_destroy(keyboard);
    globals.destroy();
    if (registry != nullptr)
      wl_registry_destroy(registry);
    if (display != nullptr) {
      wl_display_flush(display);
      wl_display_disconnect(display);
    }
  }

  // A display error is fatal in libwayland and never clears, so a broken connection can only be
  // replaced.
  bool broken() const { return wl_display_get_error(display) != 0; }

  // The size in the layout's units: a 3840x2160 mode at scale 2 gives 1920x1080, and 1080x1920
  // when turned. The odd transforms are the quarter turns, flipped or not. Without a current mode
  // the result is 0 by 0.
  DisplaySize logical_size() const {
    DisplaySize size{globals.mode_width / globals.scale, globals.mode_height / globals.scale};
    // An output turned a quarter shows its mode on its side.
    if (globals.transform % 2 == 1)
      std::swap(size.width, size.height);
    return size;
  }

  // Needs a non-null `state`. The masks are numbered by its keymap, so the compositor must hold
  // the same keymap to read them rightly.
  void send_modifiers() {
    zwp_virtual_keyboard_v1_modifiers(
        keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
        xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
        xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
        xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
  }
};

WlrVirtualInputSynthesizer::WlrVirtualInputSynthesizer() = default;

WlrVirtualInputSynthesizer::~WlrVirtualInputSynthesizer() {
  // On a broken connection the first release would make connection() open a new one, where nothing
  // is held.
  if (connection_ && !connection_->broken()) {
    for (const auto& [key, code] : pressed_)
      (void)send_key(code, false);
    // One release for each recorded press, so a button pressed twice is let go twice.
    for (const auto& [button, presses] : buttons_down_) {
      for (int i = 0; i < presses; ++i)
        (void)send_button(button, false);
    }
  }
}

// The pointer returned is borrowed and ends with drop_connection(), so callers fetch it anew for
// each operation.
Result<WlrVirtualInputSynthesizer::Connection*> WlrVirtualInputSynthesizer::connection() {
  if (connection_ && connection_->broken())
    drop_connection();
  if (connection_)
    return connection_.get();
  const auto now = std::chrono::steady_clock::now();
  // After an attempt at 10.0 s, calls before 11.0 s fail at once instead of connecting again for
  // every input event. Successful attempts count too, so a connection lost within its first second
  // waits out the rest.
  if (last_attempt_ && now - *last_attempt_ < kRetryInterval)
    return make_error("the compositor is not reachable");
  last_attempt_ = now;
  // Held locally until complete: each early return below destroys the partial connection, and
  // `connection_` never points to a half-built one.
  auto made = std::make_unique<Connection>();
  made->display = wl_display_connect(nullptr);
  if (made->display == nullptr)
    return make_error("the compositor is not reachable");
  if (!read_globals(made->display, made->registry, made->globals))
    return make_error("the compositor's registry could not be read");
  Globals& globals = made->globals;
  if (globals.seat == nullptr || globals.pointers == nullptr || globals.keyboards == nullptr)
    return make_error("the compositor offers no virtual pointer and keyboard");
  // The request that ties the pointer to an output exists only from version 2. Otherwise the
  // compositor decides what absolute motion spans.
  made->pointer =
      globals.pointers_version >= kPointerWithOutput && globals.output != nullptr
          ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(
                globals.pointers, globals.seat, globals.output)
          : zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.pointers, globals.seat);
  made->keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.keyboards, globals.seat);
  made->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (made->context == nullptr)
    return make_error("no keyboard context");
  // A key the compositor would refuse before a keymap: the keymap goes first.
  send_keymap(*made);
  // send_keymap() returns nothing; on a new connection a state still null is the sign that it
  // failed.
  if (made->state == nullptr)
    return make_error("the virtual keyboard's keymap does not compile");
  // Errors come back asynchronously, so only a round trip shows whether the devices and the keymap
  // were accepted.
  if (wl_display_roundtrip(made->display) < 0)
    return make_error("the compositor refused the virtual devices");
  connection_ = std::move(made);
  return connection_.get();
}

// Sends no releases. `keymap_` is kept, so keys lent to characters are still lent when the next
// connection sends it.
void WlrVirtualInputSynthesizer::drop_connection() {
  connection_.reset();
  // What the old devices held went with them.
  pressed_.clear();
  buttons_down_.clear();
}

void WlrVirtualInputSynthesizer::send_keymap(Connection& c) {
  const std::string& text = keymap_.text();
  // Compiled here first, because the local state must follow the same keymap the compositor gets.
  // If this or the memory file fails, the previous keymap and state stay in place.
  xkb_keymap* compiled = xkb_keymap_new_from_string(
      c.context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (compiled == nullptr)
    return;
  const int fd = memfd_create("tandemo-keymap", MFD_CLOEXEC);
  if (fd < 0) {
    xkb_keymap_unref(compiled);
    return;
  }
  // With its terminating NUL: the compositor reads it as one string.
  const std::size_t size = text.size() + 1;
  std::size_t written = 0;
  // A write may take fewer bytes than asked for, so it goes on from where the last one stopped.
  while (written < size) {
    const ssize_t n = ::write(fd, text.c_str() + written, size - written);
    if (n <= 0)
      break;
    written += static_cast<std::size_t>(n);
  }
  // libwayland duplicates the descriptor when it queues the request, so ours can be closed right
  // away.
  if (written == size)
    zwp_virtual_keyboard_v1_keymap(c.keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(size));
  ::close(fd);
  if (c.state != nullptr)
    xkb_state_unref(c.state);
  if (c.keymap != nullptr)
    xkb_keymap_unref(c.keymap);
  c.keymap = compiled;
  // A new state starts with no modifiers. Without the replay below, a Shift held while type_text()
  // changes the keymap would be lost.
  c.state = xkb_state_new(compiled);
  // The keys still held keep their modifiers under the new keymap.
  for (const auto& [key, code] : pressed_)
    xkb_state_update_key(c.state, code, XKB_KEY_DOWN);
  c.send_modifiers();
}

Result<DisplaySize> WlrVirtualInputSynthesizer::primary_display_size() {
  Result<Connection*> c = connection();
  if (!c)
    return c.error();
  const DisplaySize size = (*c)->logical_size();
  if (size.width <= 0 || size.height <= 0)
    return make_error("the compositor reports no output");
  return size;
}

Result<void> WlrVirtualInputSynthesizer::move_to_pixel(std::int32_t x, std::int32_t y) {
  Result<Connection*> c = connection();
  if (!c)
    return c.error();
  const DisplaySize size = (*c)->logical_size();
  if (size.width <= 0 || size.height <= 0)
    return make_error("the compositor reports no output");
  // On a width of 1920, -5 becomes 0 and 1920 becomes 1919. The check above guarantees an extent
  // of at least 1, without which the upper bound would fall below the lower.
  const auto clamp = [](std::int32_t value, std::int32_t extent) {
    return static_cast<std::uint32_t>(std::clamp(value, 0, extent - 1));
  };
  // The position is sent with its extent, and the compositor scales the ratio: x 960 of 1920 is
  // the middle.
  zwlr_virtual_pointer_v1_motion_absolute(
      (*c)->pointer, now_ms(), clamp(x, size.width), clamp(y, size.height),
      static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height));
  // A frame closes a group of pointer events that belong together; button and wheel events need
  // one as well.
  zwlr_virtual_pointer_v1_frame((*c)->pointer);
  return {};
}

// Only sends; press_button() and release_button() keep the count.
Result<void> WlrVirtualInputSynthesizer::send_button(MouseButton button, bool down) {
  Result<Connection*> c = connection();
  if (!c)
    return c.error();
  zwlr_virtual_pointer_v1_button(
      (*c)->pointer, now_ms(), evdev_button(button),
      down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame((*c)->pointer);
  return {};
}

Result<void> WlrVirtualInputSynthesizer::press_button(MouseButton button) {
  Result<void> sent = send_button(button, true);
  // Counted only once sent, so a failed press leaves nothing to release later.
  if (sent)
    ++buttons_down_[button];
  return sent;
}

Result<void> WlrVirtualInputSynthesizer::release_button(MouseButton button) {
  // A count of 2 drops to 1 and stays, a count of 1 is erased. A release without a recorded press
  // is still sent.
  if (auto down = buttons_down_.find(button); down != buttons_down_.end() && --down->second == 0)
    buttons_down_.erase(down);
  return send_button(button, false);
}

Result<void> WlrVirtualInputSynthesizer::wheel(std::uint32_t axis, std::int32_t notches) {
  Result<Connection*> c = connection();
  if (!c)
    return c.error();
  zwlr_virtual_pointer_v1* pointer = (*c)->pointer;
  zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
  // Carries the distance and the notch count together: 2 notches give 30.0 and 2, -1 gives -15.0
  // and -1.
  zwlr_virtual_pointer_v1_axis_discrete(pointer, now_ms(), axis,
                                        wl_fixed_from_double(kNotchValue * notches), notches);
  zwlr_virtual_pointer_v1_frame(pointer);
  return {};
}

Result<void> WlrVirtualInputSynthesizer::vertical_wheel(std::int32_t notches) {
  return wheel(WL_POINTER_AXIS_VERTICAL_SCROLL, notches);
}

Result<void> WlrVirtualInputSynthesizer::horizontal_wheel(std::int32_t notches) {
  return wheel(WL_POINTER_AXIS_HORIZONTAL_SCROLL, notches);
}

Result<void> WlrVirtualInputSynthesizer::send_key(std::uint32_t code, bool down) {
  Result<Connection*> c = connection();
  if (!c)
    return c.error();
  // The protocol takes evdev codes while xkb and `pressed_` use codes 8 higher: 38 is sent as 30.
  zwp_virtual_keyboard_v1_key(
      (*c)->keyboard, now_ms(), code - kEvdevOffset,
      down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  // The compositor takes a virtual keyboard's modifiers from the client, not from its keys.
  const xkb_state_component changed =
      xkb_state_update_key((*c)->state, code, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  // An ordinary letter changes neither, so no modifiers follow it; pressing Shift does, and they
  // go out right after the key.
  if ((changed & (XKB_STATE_MODS_EFFECTIVE | XKB_STATE_LAYOUT_EFFECTIVE)) != 0)
    (*c)->send_modifiers();
  return {};
}

Result<void> WlrVirtualInputSynthesizer::press_key(VirtualKey key) {
  const auto held = pressed_.find(key);
  // The code is copied out of the map because send_key() may drop a broken connection, which
  // empties `pressed_`. A repeated press reuses the code already held.
  const std::optional<std::uint32_t> code =
      held != pressed_.end() ? std::optional(held->second) : keymap_.code_of_key(key);
  if (!code)
    return make_error("no key for this code");
  Result<void> sent = send_key(*code, true);
  if (sent)
    pressed_[key] = *code;
  return sent;
}

Result<void> WlrVirtualInputSynthesizer::release_key(VirtualKey key) {
  const auto held = pressed_.find(key);
  const std::optional<std::uint32_t> code =
      held != pressed_.end() ? std::optional(held->second) : keymap_.code_of_key(key);
  // Forgotten before sending, so a release that fails is not repeated at destruction or replayed
  // as held into a new keymap.
  if (held != pressed_.end())
    pressed_.erase(held);
  if (!code)
    return make_error("no key for this code");
  return send_key(*code, false);
}

Result<void> WlrVirtualInputSynthesizer::type_text(std::string_view text) {
  Result<Connection*> c = connection();
  if (!c)
    return c.error();
  std::vector<std::uint32_t> symbols;
  for (char32_t code_point : utf8_to_code_points(text)) {
    // Characters without a key symbol are left out, and the rest of the text is still typed.
    const xkb_keysym_t symbol = xkb_utf32_to_keysym(code_point);
    if (symbol != XKB_KEY_NoSymbol)
      symbols.push_back(symbol);
  }
  // The compositor handles requests in order, so the new keymap must precede the keys that rely on
  // it. Lending for the whole text at once means at most one keymap per call.
  if (keymap_.lend_keys(symbols))
    send_keymap(**c);
  // Repeated characters share a key: both l's of "hello" press the same one, one after the other.
  for (std::uint32_t symbol : symbols) {
    const std::optional<std::uint32_t> code = keymap_.code_of_symbol(symbol);
    if (!code)
      continue;
    // Sent directly, not through send_key(): each press is released at once, so nothing needs
    // recording in `pressed_` or the local state.
    zwp_virtual_keyboard_v1_key((*c)->keyboard, now_ms(), *code - kEvdevOffset,
                                WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_key((*c)->keyboard, now_ms(), *code - kEvdevOffset,
                                WL_KEYBOARD_KEY_STATE_RELEASED);
  }
  return {};
}

Result<void> WlrVirtualInputSynthesizer::flush() {
  // Does not connect, since without a connection nothing is queued.
  if (!connection_)
    return make_error("the compositor is not reachable");
  wl_display* display = connection_->display;
  // Sends what is queued, and reads what the compositor said meanwhile (an error ends the
  // connection) without waiting for it.
  while (wl_display_prepare_read(display) != 0)
    wl_display_dispatch_pending(display);
  wl_display_flush(display);
  pollfd ready{wl_display_get_fd(display), POLLIN, 0};
  // A successful prepare_read must be followed by either a read or a cancel. The zero timeout of
  // the poll keeps this from blocking when nothing has arrived.
  if (::poll(&ready, 1, 0) > 0)
    wl_display_read_events(display);
  else
    wl_display_cancel_read(display);
  // Runs the handlers for what was read, so a changed mode or scale reaches logical_size() here.
  wl_display_dispatch_pending(display);
  if (connection_->broken()) {
    drop_connection();
    return make_error("the compositor ended the virtual devices");
  }
  return {};
}

}  // namespace tandemo_helper
