#pragma once

// Remote input through a libei connection (the emulated-input protocol), which a desktop's
// remote-desktop portal hands over as a socket (ConnectToEIS): the compositor gives the program
// input devices of its own, an absolute pointer whose regions are the desktop's monitors (no
// screen stream is needed to place it) and a keyboard that carries the compositor's keymap, and
// takes their events on the socket in the order they are sent, with no round trip per event.
//
// Threads: made and waited for by a worker, then used by the input thread alone; whichever thread
// drops it last ends the connection.

#include <libei.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "backends/linux/input/pointer_regions.h"
#include "backends/linux/input/xkb_key_chords.h"
#include "base/handle.h"
#include "base/result.h"
#include "platform/synthesizer.h"

namespace tandemo_helper {

class EiInput {
 public:
  // Takes over the socket `fd` and waits until the desktop has given a keyboard and an absolute
  // pointer with a region, both ready for events, or until `deadline`.
  static Result<std::unique_ptr<EiInput>> connect(int fd,
                                                  std::chrono::steady_clock::time_point deadline);
  ~EiInput();
  EiInput(const EiInput&) = delete;
  EiInput& operator=(const EiInput&) = delete;

  // The primary display's size in the desktop's logical pixels.
  Result<DisplaySize> primary_display_size();
  // Each sends one event as a frame of its own. Errors: the desktop removed or paused the device,
  // or closed the connection.
  Result<void> pointer_to(std::int32_t x, std::int32_t y);
  Result<void> button(std::uint32_t evdev_button, bool pressed);
  // Whole wheel steps; positive scrolls down and right.
  Result<void> wheel(std::int32_t horizontal, std::int32_t vertical);
  Result<void> key(std::uint32_t evdev_code, bool pressed);

  // The chords of the keyboard's keymap (nullptr where the desktop gave none), in the layout group
  // the desktop reports as the current one.
  const XkbKeyChords* chords();
  std::uint32_t group() const { return group_; }

 private:
  struct Device {
    ei_device* device = nullptr;  // one reference of ours
    bool resumed = false;
  };
  explicit EiInput(ei* context) : context_(context) {}
  // Reads what the desktop sent and applies it (devices added, paused, resumed, removed).
  void dispatch();
  void handle(ei_event* event);
  bool ready() const;
  // A device of this connection with `capability` (one of libei's), ready for events; with
  // `preferred`, that device where it qualifies.
  Result<ei_device*> device_with(ei_device_capability capability,
                                 ei_device* preferred = nullptr) const;
  void frame(ei_device* device);
  std::vector<PointerRegion> regions_of(ei_device* device) const;

  Handle<ei, ei_unref> context_;
  std::vector<Device> devices_;
  std::optional<XkbKeyChords> chords_;
  std::uint32_t group_ = 0;
  std::uint32_t sequence_ = 0;
  bool disconnected_ = false;
};

}  // namespace tandemo_helper
