#pragma once

// Remote input inside a Wayland session goes through the compositor's virtual pointer and
// keyboard where it offers them (wlroots), and through the desktop portal elsewhere. The input
// thread gets its synthesiser before the display has been surveyed, so the route is looked up at
// each operation; the survey settles it before any control session can start.

#include <functional>
#include <memory>

#include "platform/synthesizer.h"

namespace tandemo_helper {

class WaylandInputRoute final : public Synthesizer {
 public:
  WaylandInputRoute(std::function<bool()> virtual_input, std::unique_ptr<Synthesizer> compositor,
                    std::unique_ptr<Synthesizer> portal)
      : virtual_input_(std::move(virtual_input)),
        compositor_(std::move(compositor)),
        portal_(std::move(portal)) {}

  Result<DisplaySize> primary_display_size() override { return route().primary_display_size(); }
  Result<void> move_to_pixel(std::int32_t x, std::int32_t y) override {
    return route().move_to_pixel(x, y);
  }
  Result<void> press_button(MouseButton button) override { return route().press_button(button); }
  Result<void> release_button(MouseButton button) override {
    return route().release_button(button);
  }
  Result<void> vertical_wheel(std::int32_t notches) override {
    return route().vertical_wheel(notches);
  }
  Result<void> horizontal_wheel(std::int32_t notches) override {
    return route().horizontal_wheel(notches);
  }
  Result<void> press_key(VirtualKey key) override { return route().press_key(key); }
  Result<void> release_key(VirtualKey key) override { return route().release_key(key); }
  Result<void> type_text(std::string_view text) override { return route().type_text(text); }
  Result<void> flush() override { return route().flush(); }
  std::optional<std::chrono::milliseconds> tidy_up() override { return route().tidy_up(); }

 private:
  Synthesizer& route() { return virtual_input_() ? *compositor_ : *portal_; }

  std::function<bool()> virtual_input_;
  std::unique_ptr<Synthesizer> compositor_;
  std::unique_ptr<Synthesizer> portal_;
};

}  // namespace tandemo_helper
