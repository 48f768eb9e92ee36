#pragma once

// Input synthesis through the desktop portal's remote-desktop session (see
// portal_remote_desktop.h): the route on a Wayland desktop, where XTest reaches only XWayland's
// applications. Without a started session every operation reports an error.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "backends/linux/portal_remote_desktop.h"
#include "platform/synthesizer.h"

namespace tandemo_helper {

// The log line of a text that was not typed because the desktop's keyboard layout has no key for
// the characters `missing`: a text is typed whole or not at all, so that a part never stands for
// it.
std::string untypable_text_line(const std::string& missing);

class PortalSynthesizer final : public Synthesizer {
 public:
  // `log` gets the characters a text could not be typed with (any thread's log line).
  PortalSynthesizer(std::shared_ptr<PortalRemoteDesktop> portal,
                    std::function<void(const std::string& line)> log);
  // Releases the keys this synthesiser still has pressed (mouse buttons are left alone).
  ~PortalSynthesizer() override;
  PortalSynthesizer(const PortalSynthesizer&) = delete;
  PortalSynthesizer& operator=(const PortalSynthesizer&) = delete;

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
  // How a virtual key reaches the desktop: by the physical key's evdev code, or by a key symbol
  // the desktop finds in its layout.
  struct KeyRoute {
    bool by_symbol = false;
    std::uint32_t value = 0;
  };
  std::optional<KeyRoute> route_of(VirtualKey key) const;
  Result<void> send_key(const KeyRoute& route, bool pressed);

  std::shared_ptr<PortalRemoteDesktop> portal_;
  std::function<void(const std::string& line)> log_;
  std::map<VirtualKey, KeyRoute> pressed_;   // what a key's release must use
  std::map<MouseButton, int> buttons_down_;  // presses not yet released, per button
};

}  // namespace tandemo_helper
