#pragma once

// Input synthesis on a wlroots compositor (sway and others), which has no remote-desktop portal
// but offers its clients a virtual pointer (zwlr_virtual_pointer_manager_v1) and a virtual
// keyboard (zwp_virtual_keyboard_manager_v1). The synthesiser opens its own connection to the
// compositor, lazily on the thread that uses it, and makes one pointer and one keyboard there;
// the keyboard's keymap is the program's own (see virtual_keymap.h). Without the compositor every
// operation reports an error (a new connection is attempted at most once a second), and a
// connection the compositor ended is dropped and made again the same way. The devices go with
// the connection: the compositor lets go of what they held when the program ends.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "backends/linux/input/virtual_keymap.h"
#include "platform/synthesizer.h"

namespace tandemo_helper {

// Whether the compositor named by WAYLAND_DISPLAY offers a seat, the virtual pointer and the
// virtual keyboard (asked on a short connection of its own). Any thread.
bool wlr_virtual_input_offered();

class WlrVirtualInputSynthesizer final : public Synthesizer {
 public:
  WlrVirtualInputSynthesizer();
  // Releases the keys and buttons this synthesiser still has pressed.
  ~WlrVirtualInputSynthesizer() override;
  WlrVirtualInputSynthesizer(const WlrVirtualInputSynthesizer&) = delete;
  WlrVirtualInputSynthesizer& operator=(const WlrVirtualInputSynthesizer&) = delete;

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
  struct Connection;

  Result<Connection*> connection();
  void drop_connection();
  // Sends the keymap as it is now and makes the modifier state follow it.
  void send_keymap(Connection& c);
  Result<void> send_key(std::uint32_t code, bool down);
  Result<void> send_button(MouseButton button, bool down);
  Result<void> wheel(std::uint32_t axis, std::int32_t notches);

  std::unique_ptr<Connection> connection_;
  std::optional<std::chrono::steady_clock::time_point> last_attempt_;
  VirtualKeymap keymap_;
  std::map<VirtualKey, std::uint32_t> pressed_;  // the key code a key's release must use
  std::map<MouseButton, int> buttons_down_;      // presses not yet released, per button
};

}  // namespace tandemo_helper
