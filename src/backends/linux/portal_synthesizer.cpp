#include "backends/linux/portal_synthesizer.h"

#include <gdk/gdk.h>

#include <utility>

#include "backends/linux/input/vk_key_positions.h"
#include "backends/linux/input/vk_keysyms.h"
#include "base/utf8.h"

namespace tandemo_helper {

std::string untypable_text_line(const std::string& missing) {
  return "Remote input: the desktop's keyboard layout has no key for \"" + missing +
         "\"; the text was not typed";
}

PortalSynthesizer::PortalSynthesizer(std::shared_ptr<PortalRemoteDesktop> portal,
                                     std::function<void(const std::string& line)> log)
    : portal_(std::move(portal)), log_(std::move(log)) {}

PortalSynthesizer::~PortalSynthesizer() {
  for (const auto& [key, route] : pressed_)
    (void)send_key(route, false);
}

Result<DisplaySize> PortalSynthesizer::primary_display_size() {
  return portal_->stream_size();
}

Result<void> PortalSynthesizer::move_to_pixel(std::int32_t x, std::int32_t y) {
  return portal_->pointer_to(x, y);
}

Result<void> PortalSynthesizer::press_button(MouseButton button) {
  ++buttons_down_[button];
  return portal_->pointer_button(static_cast<std::int32_t>(evdev_button(button)), true);
}

Result<void> PortalSynthesizer::release_button(MouseButton button) {
  if (auto down = buttons_down_.find(button); down != buttons_down_.end() && --down->second == 0)
    buttons_down_.erase(down);
  return portal_->pointer_button(static_cast<std::int32_t>(evdev_button(button)), false);
}

Result<void> PortalSynthesizer::vertical_wheel(std::int32_t notches) {
  return portal_->pointer_wheel(0, notches);
}

Result<void> PortalSynthesizer::horizontal_wheel(std::int32_t notches) {
  return portal_->pointer_wheel(1, notches);
}

std::optional<PortalSynthesizer::KeyRoute> PortalSynthesizer::route_of(VirtualKey key) const {
  const KeySym symbol = keysym_for_virtual_key(key);
  // A letter is typed by the key that gives it in the desktop's layout, as a local user would
  // find it; every other key is the physical key at its US position.
  if (placement_of_virtual_key(key) == KeyPlacement::kLetter && symbol != NoSymbol &&
      portal_->layout_has(static_cast<std::uint32_t>(symbol)))
    return KeyRoute{true, static_cast<std::uint32_t>(symbol)};
  if (std::optional<int> code = x_keycode_of_virtual_key(key))
    return KeyRoute{false, static_cast<std::uint32_t>(*code - kEvdevOffset)};
  if (symbol != NoSymbol)
    return KeyRoute{true, static_cast<std::uint32_t>(symbol)};
  return std::nullopt;
}

Result<void> PortalSynthesizer::send_key(const KeyRoute& route, bool pressed) {
  if (route.by_symbol)
    return portal_->key_symbol(route.value, pressed);
  return portal_->key_code(static_cast<std::int32_t>(route.value), pressed);
}

Result<void> PortalSynthesizer::press_key(VirtualKey key) {
  const auto held = pressed_.find(key);
  std::optional<KeyRoute> route =
      held != pressed_.end() ? std::optional<KeyRoute>(held->second) : route_of(key);
  if (!route)
    return make_error("no key for this code");
  pressed_[key] = *route;
  return send_key(*route, true);
}

Result<void> PortalSynthesizer::release_key(VirtualKey key) {
  const auto held = pressed_.find(key);
  std::optional<KeyRoute> route =
      held != pressed_.end() ? std::optional<KeyRoute>(held->second) : route_of(key);
  if (held != pressed_.end())
    pressed_.erase(held);
  if (!route)
    return make_error("no key for this code");
  return send_key(*route, false);
}

Result<void> PortalSynthesizer::type_text(std::string_view text) {
  // The portal types by key symbol, and a symbol the desktop's layout lacks is dropped without a
  // word; a text is typed whole or not at all, so that a partial text never stands for it.
  std::vector<std::uint32_t> symbols;
  std::string missing;
  for (char32_t code_point : utf8_to_code_points(text)) {
    const auto symbol = static_cast<std::uint32_t>(gdk_unicode_to_keyval(code_point));
    if (portal_->layout_has(symbol))
      symbols.push_back(symbol);
    else
      append_utf8(missing, code_point);
  }
  if (!missing.empty()) {
    const std::string line = untypable_text_line(missing);
    log_(line);
    return make_error(line);
  }
  for (std::uint32_t symbol : symbols) {
    if (Result<void> sent = portal_->key_symbol(symbol, true); !sent)
      return sent;
    (void)portal_->key_symbol(symbol, false);
  }
  return {};
}

Result<void> PortalSynthesizer::flush() {
  // A session that ended is closed once nothing is held on it any more: the batch that released
  // everything when control ended has been sent by then.
  if (pressed_.empty() && buttons_down_.empty())
    portal_->close_ended_sessions();
  return {};
}

}  // namespace tandemo_helper
