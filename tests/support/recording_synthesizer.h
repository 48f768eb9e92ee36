/*
 * Turns each input operation into text and hands it to record(), which appends it under the mutex
 * and then answers with success or, if operations_fail is set, an error. primary_display_size()
 * answers from the public fields and leaves no line. events() copies the list under the same
 * mutex, so a test can read it while another thread records. The mutex guards the event list
 * alone, so set the public fields before other threads use the object.
 */
#pragma once

// A synthesiser that writes down every operation as a short line ("press_key 0xa0",
// "move 960 540", "flush") so that tests can compare whole sequences.

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "input/input_message.h"
#include "platform/synthesizer.h"

namespace tandemo_helper {

class RecordingSynthesizer : public Synthesizer {
 public:
  DisplaySize display{1920, 1080};
  bool display_fails = false;    // primary_display_size reports an error
  bool operations_fail = false;  // every other operation reports an error (and is still recorded)

  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The events without the per-batch "flush" markers.
  std::vector<std::string> events_without_flushes() const {
    std::vector<std::string> out;
    // The loop walks the copy events() returned, so the lock is already released here and
    // recording can continue.
    for (auto& e : events()) {
      if (e != "flush")
        out.push_back(e);
    }
    return out;
  }

  Result<DisplaySize> primary_display_size() override {
    if (display_fails)
      return make_error("no display");
    return display;
  }
  Result<void> move_to_pixel(std::int32_t x, std::int32_t y) override {
    return record("move " + std::to_string(x) + " " + std::to_string(y));
  }
  Result<void> press_button(MouseButton b) override { return record("press_button " + name(b)); }
  Result<void> release_button(MouseButton b) override {
    return record("release_button " + name(b));
  }
  Result<void> vertical_wheel(std::int32_t n) override {
    return record("vertical_wheel " + std::to_string(n));
  }
  Result<void> horizontal_wheel(std::int32_t n) override {
    return record("horizontal_wheel " + std::to_string(n));
  }
  Result<void> press_key(VirtualKey key) override { return record("press_key " + hex(key)); }
  Result<void> release_key(VirtualKey key) override { return record("release_key " + hex(key)); }
  Result<void> type_text(std::string_view text) override {
    return record("type_text " + std::string(text));
  }
  Result<void> flush() override { return record("flush"); }

 private:
  static std::string name(MouseButton b) {
    switch (b) {
      case MouseButton::kLeft:
        return "left";
      case MouseButton::kMiddle:
        return "middle";
      case MouseButton::kRight:
        return "right";
    }
    // Reached for a value outside the enumerators, so that the line is still recorded.
    return "?";
  }
  static std::string hex(VirtualKey key) {
    // Two digits at least: key 8 gives "0x08" and 160 gives "0xa0". Eight bytes hold the prefix,
    // five digits and the terminator; snprintf cuts off anything longer.
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02x", static_cast<unsigned>(key));
    return buf;
  }
  Result<void> record(std::string event) {
    std::lock_guard lock(mutex_);
    // Appending comes before the failure check, so a test can also see what was attempted after a
    // refusal.
    events_.push_back(std::move(event));
    if (operations_fail)
      return make_error("refused");
    return {};
  }

  // Mutable so that the const events() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

}  // namespace tandemo_helper
