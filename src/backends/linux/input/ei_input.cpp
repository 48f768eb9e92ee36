#include "backends/linux/input/ei_input.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <string_view>

namespace tandemo_helper {
namespace {

// One wheel step in libei's discrete scroll units.
constexpr std::int32_t kWheelStep = 120;

std::int32_t wheel_units(std::int32_t steps) {
  constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max() / kWheelStep;
  return std::clamp(steps, -kMost, kMost) * kWheelStep;
}

// The keyboard's keymap as key chords; nullopt where it has none that XKB can read.
std::optional<XkbKeyChords> chords_of(ei_device* device) {
  ei_keymap* keymap = ei_device_keyboard_get_keymap(device);
  if (keymap == nullptr || ei_keymap_get_type(keymap) != EI_KEYMAP_TYPE_XKB)
    return std::nullopt;
  const std::size_t size = ei_keymap_get_size(keymap);
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, ei_keymap_get_fd(keymap), 0);
  if (text == MAP_FAILED)
    return std::nullopt;
  Result<XkbKeyChords> chords =
      XkbKeyChords::from_text(std::string_view(static_cast<const char*>(text), size));
  munmap(text, size);
  if (!chords)
    return std::nullopt;
  return std::move(*chords);
}

}  // namespace

Result<std::unique_ptr<EiInput>> EiInput::connect(int fd,
                                                  std::chrono::steady_clock::time_point deadline) {
  ei* context = ei_new_sender(nullptr);
  if (context == nullptr) {
    close(fd);
    return make_error("no libei context");
  }
  std::unique_ptr<EiInput> input(new EiInput(context));
  // libei's own messages are for the developer; errors only.
  ei_log_set_priority(context, EI_LOG_PRIORITY_ERROR);
  ei_configure_name(context, "Tandemo remote control");
  if (ei_setup_backend_fd(context, fd) != 0)
    return make_error("the desktop's input connection could not be set up");
  while (!input->ready()) {
    if (input->disconnected_)
      return make_error("the desktop closed its input connection");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return make_error("the desktop gave no pointer and keyboard in time");
    pollfd socket{ei_get_fd(context), POLLIN, 0};
    if (poll(&socket, 1, static_cast<int>(left.count())) < 0)
      return make_error("the desktop's input connection failed");
    input->dispatch();
  }
  return input;
}

EiInput::~EiInput() {
  for (const Device& device : devices_)
    ei_device_unref(device.device);
}

void EiInput::dispatch() {
  ei_dispatch(context_.get());
  while (ei_event* event = ei_get_event(context_.get())) {
    handle(event);
    ei_event_unref(event);
  }
}

void EiInput::handle(ei_event* event) {
  ei_device* device = ei_event_get_device(event);
  const auto known = std::ranges::find(devices_, device, &Device::device);
  switch (ei_event_get_type(event)) {
    case EI_EVENT_SEAT_ADDED:
      // The desktop offers one seat to a remote-desktop session; devices come once bound.
      ei_seat_bind_capabilities(ei_event_get_seat(event), EI_DEVICE_CAP_POINTER_ABSOLUTE,
                                EI_DEVICE_CAP_BUTTON, EI_DEVICE_CAP_SCROLL, EI_DEVICE_CAP_KEYBOARD,
                                nullptr);
      break;
    case EI_EVENT_DEVICE_ADDED:
      devices_.push_back({ei_device_ref(device), false});
      if (ei_device_has_capability(device, EI_DEVICE_CAP_KEYBOARD))
        chords_ = chords_of(device);
      break;
    case EI_EVENT_DEVICE_RESUMED:
      if (known != devices_.end()) {
        known->resumed = true;
        ei_device_start_emulating(device, ++sequence_);
      }
      break;
    case EI_EVENT_DEVICE_PAUSED:
      if (known != devices_.end())
        known->resumed = false;
      break;
    case EI_EVENT_DEVICE_REMOVED:
      if (known != devices_.end()) {
        if (ei_device_has_capability(device, EI_DEVICE_CAP_KEYBOARD))
          chords_.reset();
        ei_device_unref(known->device);
        devices_.erase(known);
      }
      break;
    case EI_EVENT_KEYBOARD_MODIFIERS:
      group_ = ei_event_keyboard_get_xkb_group(event);
      break;
    case EI_EVENT_DISCONNECT:
      disconnected_ = true;
      break;
    default:
      break;
  }
}

bool EiInput::ready() const {
  Result<ei_device*> pointer = device_with(EI_DEVICE_CAP_POINTER_ABSOLUTE);
  return pointer && primary_region(regions_of(*pointer)) &&
         device_with(EI_DEVICE_CAP_KEYBOARD).ok();
}

Result<ei_device*> EiInput::device_with(ei_device_capability capability,
                                        ei_device* preferred) const {
  if (disconnected_)
    return make_error("the desktop closed its input connection");
  const auto usable = [&](const Device& device) {
    return device.resumed && ei_device_has_capability(device.device, capability);
  };
  if (const auto chosen = std::ranges::find(devices_, preferred, &Device::device);
      preferred != nullptr && chosen != devices_.end() && usable(*chosen))
    return chosen->device;
  if (const auto found = std::ranges::find_if(devices_, usable); found != devices_.end())
    return found->device;
  return make_error("the desktop offers no device for this input now");
}

std::vector<PointerRegion> EiInput::regions_of(ei_device* device) const {
  std::vector<PointerRegion> regions;
  for (std::size_t i = 0; ei_region* region = ei_device_get_region(device, i); ++i) {
    regions.push_back({ei_region_get_x(region), ei_region_get_y(region),
                       ei_region_get_width(region), ei_region_get_height(region)});
  }
  return regions;
}

void EiInput::frame(ei_device* device) {
  ei_device_frame(device, ei_now(context_.get()));
}

Result<DisplaySize> EiInput::primary_display_size() {
  dispatch();
  Result<ei_device*> pointer = device_with(EI_DEVICE_CAP_POINTER_ABSOLUTE);
  if (!pointer)
    return pointer.error();
  const std::optional<PointerRegion> primary = primary_region(regions_of(*pointer));
  if (!primary)
    return make_error("the desktop's pointer has no region");
  return DisplaySize{static_cast<std::int32_t>(primary->width),
                     static_cast<std::int32_t>(primary->height)};
}

Result<void> EiInput::pointer_to(std::int32_t x, std::int32_t y) {
  dispatch();
  Result<ei_device*> pointer = device_with(EI_DEVICE_CAP_POINTER_ABSOLUTE);
  if (!pointer)
    return pointer.error();
  const std::optional<PointerRegion> primary = primary_region(regions_of(*pointer));
  if (!primary)
    return make_error("the desktop's pointer has no region");
  const RegionPoint point = region_point(*primary, x, y);
  ei_device_pointer_motion_absolute(*pointer, point.x, point.y);
  frame(*pointer);
  return {};
}

Result<void> EiInput::button(std::uint32_t evdev_button, bool pressed) {
  dispatch();
  // On the pointer that moved where one has buttons: its own events keep their order.
  Result<ei_device*> pointer = device_with(EI_DEVICE_CAP_POINTER_ABSOLUTE);
  Result<ei_device*> device = device_with(EI_DEVICE_CAP_BUTTON, pointer ? *pointer : nullptr);
  if (!device)
    return device.error();
  ei_device_button_button(*device, evdev_button, pressed);
  frame(*device);
  return {};
}

Result<void> EiInput::wheel(std::int32_t horizontal, std::int32_t vertical) {
  dispatch();
  Result<ei_device*> pointer = device_with(EI_DEVICE_CAP_POINTER_ABSOLUTE);
  Result<ei_device*> device = device_with(EI_DEVICE_CAP_SCROLL, pointer ? *pointer : nullptr);
  if (!device)
    return device.error();
  ei_device_scroll_discrete(*device, wheel_units(horizontal), wheel_units(vertical));
  frame(*device);
  return {};
}

Result<void> EiInput::key(std::uint32_t evdev_code, bool pressed) {
  dispatch();
  Result<ei_device*> keyboard = device_with(EI_DEVICE_CAP_KEYBOARD);
  if (!keyboard)
    return keyboard.error();
  ei_device_keyboard_key(*keyboard, evdev_code, pressed);
  frame(*keyboard);
  return {};
}

const XkbKeyChords* EiInput::chords() {
  dispatch();
  return chords_ ? &*chords_ : nullptr;
}

}  // namespace tandemo_helper
