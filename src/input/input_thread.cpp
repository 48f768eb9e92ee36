#include "input/input_thread.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

namespace tandemo_helper {
namespace {

// Nearest integer with halves away from zero, saturated into 32 bits (NaN gives 0).
std::int32_t to_pixel(double value) {
  if (std::isnan(value))
    return 0;
  const double rounded = std::round(value);
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(rounded);
}

bool is_move(const InputAction& action) {
  return std::holds_alternative<MoveAction>(action);
}

// Performs actions and remembers what it pressed. Synthesis errors are deliberately ignored: the
// record is kept as if every operation succeeded, so a later release is still attempted.
class InputExecutor {
 public:
  explicit InputExecutor(Synthesizer& synthesizer) : synth_(synthesizer) {}

  void perform(const std::vector<InputAction>& actions) {
    for (std::size_t i = 0; i < actions.size(); ++i) {
      if (const auto& mods = action_mods(actions[i]))
        sync_modifiers(*mods);
      // Of a run of moves only the last matters; skipping the rest keeps the pointer current
      // when moves arrive faster than they can be performed.
      if (is_move(actions[i]) && i + 1 < actions.size() && is_move(actions[i + 1]))
        continue;
      std::visit([this](const auto& action) { execute(action); }, actions[i]);
    }
  }

  bool holds_anything() const { return !held_keys_.empty() || !held_buttons_.empty(); }

  void release_all() { execute(ReleaseAllAction{}); }

  void flush() { (void)synth_.flush(); }

 private:
  void sync_modifiers(const Mods& mods) {
    static constexpr VirtualKey kCtrlKeys[] = {kVkLeftControl, kVkRightControl, kVkControl};
    static constexpr VirtualKey kShiftKeys[] = {kVkLeftShift, kVkRightShift, kVkShift};
    static constexpr VirtualKey kAltKeys[] = {kVkMenu};
    static constexpr VirtualKey kMetaKeys[] = {kVkLeftWin};
    if (!mods.ctrl)
      release_held_among(kCtrlKeys);
    if (!mods.shift)
      release_held_among(kShiftKeys);
    if (!mods.alt)
      release_held_among(kAltKeys);
    if (!mods.meta)
      release_held_among(kMetaKeys);
  }

  template <std::size_t N>
  void release_held_among(const VirtualKey (&keys)[N]) {
    const auto belongs = [&](VirtualKey held) {
      return std::ranges::find(keys, held) != std::end(keys);
    };
    for (VirtualKey held : held_keys_) {
      if (belongs(held))
        (void)synth_.release_key(held);
    }
    std::erase_if(held_keys_, belongs);
  }

  void move_to(const Point& point) {
    const auto size = synth_.primary_display_size();
    if (!size || size->width <= 0 || size->height <= 0)
      return;
    (void)synth_.move_to_pixel(to_pixel(point.x * (size->width - 1.0)),
                               to_pixel(point.y * (size->height - 1.0)));
  }

  void execute(const MoveAction& action) { move_to(action.to); }

  void execute(const ButtonAction& action) {
    if (action.position)
      move_to(*action.position);
    if (action.down) {
      held_buttons_.push_back(action.button);
      (void)synth_.press_button(action.button);
      return;
    }
    const auto held = std::ranges::find(held_buttons_, action.button);
    if (held == held_buttons_.end())
      return;  // never release a button the local user holds
    held_buttons_.erase(held);
    (void)synth_.release_button(action.button);
  }

  void execute(const WheelAction& action) {
    if (action.dy != 0)
      (void)synth_.vertical_wheel(action.dy);
    if (action.dx != 0)
      (void)synth_.horizontal_wheel(action.dx);
  }

  void execute(const KeyAction& action) {
    const auto held = std::ranges::find(held_keys_, action.key);
    if (action.down) {
      if (held == held_keys_.end())
        held_keys_.push_back(action.key);
      (void)synth_.press_key(action.key);  // a repeated down acts as key repeat
      return;
    }
    if (held == held_keys_.end())
      return;  // never release a key the local user holds
    held_keys_.erase(held);
    (void)synth_.release_key(action.key);
  }

  void execute(const TextAction& action) { (void)synth_.type_text(action.text); }

  void execute(const ReleaseAllAction&) {
    const auto keys = std::exchange(held_keys_, {});
    const auto buttons = std::exchange(held_buttons_, {});
    for (VirtualKey key : keys)
      (void)synth_.release_key(key);
    for (MouseButton button : buttons)
      (void)synth_.release_button(button);
  }

  Synthesizer& synth_;
  std::vector<VirtualKey> held_keys_;      // oldest first, each at most once
  std::vector<MouseButton> held_buttons_;  // oldest first, once per press
};

}  // namespace

void run_input_loop(InputChannel& channel, Synthesizer& synthesizer,
                    std::chrono::milliseconds silence_limit) {
  InputExecutor executor(synthesizer);
  std::vector<InputItem> items;
  std::vector<InputAction> actions;
  for (;;) {
    items.clear();
    switch (channel.receive_batch(silence_limit, items)) {
      case InputChannel::Wait::kClosed:
        return;
      case InputChannel::Wait::kTimeout:
        if (executor.holds_anything()) {
          executor.release_all();
          executor.flush();
        }
        continue;
      case InputChannel::Wait::kItem:
        break;
    }
    actions.clear();
    for (const InputItem& item : items) {
      if (auto action = parse_input_message(item))
        actions.push_back(std::move(*action));
    }
    if (actions.empty())
      continue;
    executor.perform(actions);
    executor.flush();
  }
}

Result<std::thread> start_input_thread(std::shared_ptr<InputChannel> channel,
                                       std::unique_ptr<Synthesizer> synthesizer,
                                       ThreadSupport& threads) {
  if (!channel || !synthesizer)
    return make_error("input thread");
  try {
    std::thread thread([channel = std::move(channel), synth = std::move(synthesizer)] {
      run_input_loop(*channel, *synth);
    });
    // Named from here so the name is in place before anyone can look at the thread.
    threads.set_name(thread, "remote-input");
    return thread;
  } catch (const std::system_error&) {
    return make_error("input thread");
  }
}

}  // namespace tandemo_helper
