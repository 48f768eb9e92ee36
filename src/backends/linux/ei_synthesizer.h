#pragma once

// Input synthesis on a Wayland desktop whose remote-desktop session gave the program a libei
// connection (see portal_remote_desktop.h and input/ei_input.h): positions on the compositor's
// own pointer regions, keys as key codes of its keymap, no round trip per event. A session whose
// input goes over D-Bus (a portal without libei) is served by the D-Bus route given here.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "backends/linux/input/ei_input.h"
#include "platform/synthesizer.h"

namespace tandemo_helper {

class EiSynthesizer final : public Synthesizer {
 public:
  // The libei connection of the session input goes to now: null where that session's input goes
  // over D-Bus, an error where there is no session (PortalRemoteDesktop::input_eis).
  using CurrentInput = std::function<Result<std::shared_ptr<EiInput>>()>;

  // `log` gets the characters a text could not be typed with (any thread's log line).
  EiSynthesizer(CurrentInput current, std::unique_ptr<Synthesizer> dbus,
                std::function<void(const std::string& line)> log);
  // Releases the keys this synthesiser still has pressed through libei (buttons are left alone).
  ~EiSynthesizer() override;
  EiSynthesizer(const EiSynthesizer&) = delete;
  EiSynthesizer& operator=(const EiSynthesizer&) = delete;

  Result<DisplaySize> primary_display_size() override;
  Result<void> move_to_pixel(std::int32_t x, std::int32_t y) override;
  Result<void> press_button(MouseButton button) override;
  Result<void> release_button(MouseButton button) override;
  Result<void> vertical_wheel(std::int32_t notches) override;
  Result<void> horizontal_wheel(std::int32_t notches) override;
  Result<void> press_key(VirtualKey key) override;
  Result<void> release_key(VirtualKey key) override;
  Result<void> type_text(std::string_view text) override;
  Result<void> flush() override;

 private:
  // The keys that give a virtual key on the desktop's keyboard, found as the D-Bus route finds
  // them: a letter by the key that types it in the desktop's layout, any other key at its US
  // position, a key no PC keyboard has by its symbol.
  static std::optional<KeyChord> chord_of(EiInput& input, VirtualKey key);
  static Result<void> send(EiInput& input, const KeyChord& chord, bool pressed);

  CurrentInput current_;
  std::unique_ptr<Synthesizer> dbus_;
  std::function<void(const std::string& line)> log_;
  std::map<VirtualKey, KeyChord> pressed_;   // what a key's release must use
  std::map<MouseButton, int> buttons_down_;  // presses not yet released, per button
};

}  // namespace tandemo_helper
