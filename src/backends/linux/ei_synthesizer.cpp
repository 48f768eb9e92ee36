/*
 * Turns pointer, key and text requests into events on the session's libei connection, or hands
 * them to the D-Bus synthesiser. Every request first asks current_ for the route: an error is
 * returned as it stands, null means D-Bus, and anything else is the connection to send on, so a
 * change of session takes effect at the next request. For libei, pressed_ keeps the chord each
 * held key went down with, and its release sends those same codes even if the layout has changed
 * meanwhile. As long as pressed_ or buttons_down_ has an entry, flush() is not passed on to the
 * D-Bus route.
 */
#include "backends/linux/ei_synthesizer.h"

#include <ranges>
#include <utility>
#include <vector>

#include "backends/linux/input/vk_key_positions.h"
#include "backends/linux/input/vk_keysyms.h"
#include "backends/linux/portal_synthesizer.h"
#include "base/utf8.h"

namespace tandemo_helper {

EiSynthesizer::EiSynthesizer(CurrentInput current, std::unique_ptr<Synthesizer> dbus,
                             std::function<void(const std::string& line)> log)
    : current_(std::move(current)), dbus_(std::move(dbus)), log_(std::move(log)) {}

EiSynthesizer::~EiSynthesizer() {
  Result<std::shared_ptr<EiInput>> input = current_();
  // Without a session, or with one that runs over D-Bus, there is no libei connection to release
  // the keys on.
  if (!input || !*input)
    return;
  for (const auto& [key, chord] : pressed_)
    (void)send(**input, chord, false);
}

std::optional<KeyChord> EiSynthesizer::chord_of(EiInput& input, VirtualKey key) {
  const auto symbol = static_cast<std::uint32_t>(keysym_for_virtual_key(key));
  const XkbKeyChords* chords = input.chords();
  if (placement_of_virtual_key(key) == KeyPlacement::kLetter && symbol != NoSymbol &&
      chords != nullptr) {
    // Only a chord without modifiers will do here: a letter the layout lacks, or has only behind a
    // level key, falls through to its US position.
    if (std::optional<KeyChord> chord = chords->chord_for(symbol, input.group());
        chord && chord->modifiers.empty())
      return chord;
  }
  // X key codes lie 8 above the evdev codes libei takes: X code 38 becomes evdev 30.
  if (std::optional<int> code = x_keycode_of_virtual_key(key))
    return KeyChord{static_cast<std::uint32_t>(*code - kEvdevOffset), {}};
  // The last resort may need level keys, so modifiers are accepted here.
  if (symbol != NoSymbol && chords != nullptr)
    return chords->chord_for(symbol, input.group());
  return std::nullopt;
}

Result<void> EiSynthesizer::send(EiInput& input, const KeyChord& chord, bool pressed) {
  // The level keys go down before the key and come up after it.
  if (pressed) {
    for (std::uint32_t modifier : chord.modifiers)
      (void)input.key(modifier, true);
    return input.key(chord.key, true);
  }
  // The modifiers come up even if this release fails, so that none stays down; the caller still
  // gets the key's own result. Shift then AltGr pressed means AltGr then Shift released.
  Result<void> sent = input.key(chord.key, false);
  for (std::uint32_t modifier : std::views::reverse(chord.modifiers))
    (void)input.key(modifier, false);
  return sent;
}

Result<DisplaySize> EiSynthesizer::primary_display_size() {
  Result<std::shared_ptr<EiInput>> input = current_();
  if (!input)
    return input.error();
  if (!*input)
    return dbus_->primary_display_size();
  return (*input)->primary_display_size();
}

Result<void> EiSynthesizer::move_to_pixel(std::int32_t x, std::int32_t y) {
  Result<std::shared_ptr<EiInput>> input = current_();
  if (!input)
    return input.error();
  if (!*input)
    return dbus_->move_to_pixel(x, y);
  return (*input)->pointer_to(x, y);
}

Result<void> EiSynthesizer::press_button(MouseButton button) {
  Result<std::shared_ptr<EiInput>> input = current_();
  if (!input)
    return input.error();
  if (!*input)
    return dbus_->press_button(button);
  // Counted before sending, so a press that fails also holds flush() back until its release.
  ++buttons_down_[button];
  return (*input)->button(evdev_button(button), true);
}

Result<void> EiSynthesizer::release_button(MouseButton button) {
  Result<std::shared_ptr<EiInput>> input = current_();
  if (!input)
    return input.error();
  if (!*input)
    return dbus_->release_button(button);
  // Two presses and one release leave a count of 1; the entry goes at 0, because flush() takes an
  // empty map to mean no button is down. A release with no counted press is still sent.
  if (auto down = buttons_down_.find(button); down != buttons_down_.end() && --down->second == 0)
    buttons_down_.erase(down);
  return (*input)->button(evdev_button(button), false);
}

Result<void> EiSynthesizer::vertical_wheel(std::int32_t notches) {
  Result<std::shared_ptr<EiInput>> input = current_();
  if (!input)
    return input.error();
  if (!*input)
    return dbus_->vertical_wheel(notches);
  return (*input)->wheel(0, notches);
}

Result<void> EiSynthesizer::horizontal_wheel(std::int32_t notches) {
  Result<std::shared_ptr<EiInput>> input = current_();
  if (!input)
    return input.error();
  if (!*input)
    return dbus_->horizontal_wheel(notches);
  return (*input)->wheel(notches, 0);
}

Result<void> EiSynthesizer::press_key(VirtualKey key) {
  Result<std::shared_ptr<EiInput>> input = current_();
  if (!input)
    return input.error();
  if (!*input)
    return dbus_->press_key(key);
  // A repeated press keeps the keys of the first, which its release will use.
  const auto held = pressed_.find(key);
  std::optional<KeyChord> chord =
      held != pressed_.end() ? std::optional<KeyChord>(held->second) : chord_of(**input, key);
  if (!chord)
    return make_error("no key for this code");
  // Recorded before sending, so that even after a press that failed partway, the release or the
  // destructor lets go of the same keys.
  pressed_[key] = *chord;
  return send(**input, *chord, true);
}

Result<void> EiSynthesizer::release_key(VirtualKey key) {
  Result<std::shared_ptr<EiInput>> input = current_();
  if (!input)
    return input.error();
  if (!*input)
    return dbus_->release_key(key);
  const auto held = pressed_.find(key);
  // The chord is copied because erasing the entry destroys the stored one. A release with no
  // recorded press is worked out from the current layout.
  std::optional<KeyChord> chord =
      held != pressed_.end() ? std::optional<KeyChord>(held->second) : chord_of(**input, key);
  if (held != pressed_.end())
    pressed_.erase(held);
  if (!chord)
    return make_error("no key for this code");
  return send(**input, *chord, false);
}

Result<void> EiSynthesizer::type_text(std::string_view text) {
  Result<std::shared_ptr<EiInput>> input = current_();
  if (!input)
    return input.error();
  if (!*input)
    return dbus_->type_text(text);
  // Each character by the keys that type it in the desktop's keymap; a text is typed whole or
  // not at all.
  const XkbKeyChords* chords = (*input)->chords();
  std::vector<KeyChord> typed;
  std::string missing;
  for (char32_t code_point : utf8_to_code_points(text)) {
    std::optional<KeyChord> chord;
    if (chords != nullptr)
      chord = chords->chord_for(keysym_for_code_point(code_point), (*input)->group());
    if (chord)
      typed.push_back(std::move(*chord));
    else
      append_utf8(missing, code_point);
  }
  // Nothing has been sent up to here, so one character without a chord stops the whole text.
  // Without a keymap every character counts as missing, and only an empty text succeeds.
  if (!missing.empty()) {
    const std::string line = untypable_text_line(missing);
    log_(line);
    return make_error(line);
  }
  for (const KeyChord& chord : typed) {
    if (Result<void> sent = send(**input, chord, true); !sent)
      return sent;
    (void)send(**input, chord, false);
  }
  return {};
}

Result<void> EiSynthesizer::flush() {
  // libei sends each event as it is made. A session that ended is closed once neither route
  // holds anything on it: the batch that released everything when control ended is out by then.
  if (!pressed_.empty() || !buttons_down_.empty())
    return {};
  return dbus_->flush();
}

}  // namespace tandemo_helper
