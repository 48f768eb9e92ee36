#include "input/input_thread.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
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

// A text is typed a few characters at a time, and the end of control is checked between them:
// a long text must not outlast the stop.
constexpr std::size_t kTextPieceChars = 8;

// The byte length of the first `chars` scalar values of well-formed UTF-8 (all of it if shorter).
std::size_t prefix_bytes(std::string_view text, std::size_t chars) {
  std::size_t bytes = 0;
  for (std::size_t seen = 0; bytes < text.size(); ++bytes) {
    const bool starts_char = (static_cast<unsigned char>(text[bytes]) & 0xC0) != 0x80;
    if (starts_char && seen++ == chars)
      break;
  }
  return bytes;
}

// An action with the control generation its message was admitted under.
struct PendingAction {
  InputAction action;
  InputGeneration generation = 0;
};

// Performs actions and remembers what it pressed. Synthesis errors are deliberately ignored: the
// record is kept as if every operation succeeded, so a later release is still attempted.
class InputExecutor {
 public:
  InputExecutor(Synthesizer& synthesizer, const InputChannel& channel)
      : synth_(synthesizer), channel_(channel) {}

  // Actions admitted under a generation that has ended since are dropped, checked before each
  // one: control ended while the batch was under way, and what remains of it was sent before the
  // end.
  void perform(const std::vector<PendingAction>& actions) {
    for (std::size_t i = 0; i < actions.size(); ++i) {
      generation_ = actions[i].generation;
      if (!channel_.is_current(generation_))
        continue;
      const InputAction& action = actions[i].action;
      if (const auto& mods = action_mods(action))
        sync_modifiers(*mods);
      // Of a run of moves only the last matters; skipping the rest keeps the pointer current
      // when moves arrive faster than they can be performed.
      if (is_move(action) && i + 1 < actions.size() && is_move(actions[i + 1].action))
        continue;
      std::visit([this](const auto& a) { execute(a); }, action);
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

  void execute(const TextAction& action) {
    std::string_view rest = action.text;
    while (!rest.empty() && channel_.is_current(generation_)) {
      const std::size_t piece = prefix_bytes(rest, kTextPieceChars);
      (void)synth_.type_text(rest.substr(0, piece));
      rest.remove_prefix(piece);
    }
  }

  void execute(const ReleaseAllAction&) {
    const auto keys = std::exchange(held_keys_, {});
    const auto buttons = std::exchange(held_buttons_, {});
    for (VirtualKey key : keys)
      (void)synth_.release_key(key);
    for (MouseButton button : buttons)
      (void)synth_.release_button(button);
  }

  Synthesizer& synth_;
  const InputChannel& channel_;
  InputGeneration generation_ = 0;         // of the action being performed
  std::vector<VirtualKey> held_keys_;      // oldest first, each at most once
  std::vector<MouseButton> held_buttons_;  // oldest first, once per press
};

}  // namespace

void run_input_loop(InputChannel& channel, Synthesizer& synthesizer,
                    std::chrono::milliseconds silence_limit) {
  using Clock = std::chrono::steady_clock;
  InputExecutor executor(synthesizer, channel);
  std::vector<QueuedInput> items;
  std::vector<PendingAction> actions;
  Clock::time_point silence_at = Clock::now() + silence_limit;
  std::optional<Clock::time_point> tidy_at;
  const auto tidy_up = [&] {
    const std::optional<std::chrono::milliseconds> again = synthesizer.tidy_up();
    tidy_at = again ? std::optional(Clock::now() + *again) : std::nullopt;
  };
  for (;;) {
    items.clear();
    const Clock::time_point until = tidy_at ? std::min(*tidy_at, silence_at) : silence_at;
    const auto timeout =
        std::max(std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()),
                 std::chrono::milliseconds(0));
    switch (channel.receive_batch(timeout, items)) {
      case InputChannel::Wait::kClosed:
        return;
      case InputChannel::Wait::kTimeout: {
        const Clock::time_point now = Clock::now();
        if (tidy_at && now >= *tidy_at)
          tidy_up();
        if (now >= silence_at) {
          silence_at = now + silence_limit;
          if (executor.holds_anything()) {
            executor.release_all();
            executor.flush();
            tidy_up();
          }
        }
        continue;
      }
      case InputChannel::Wait::kItem:
        break;
    }
    // The silence is counted afresh from every item, valid or not.
    silence_at = Clock::now() + silence_limit;
    actions.clear();
    for (QueuedInput& item : items) {
      if (auto action = parse_input_message(item.item))
        actions.push_back({std::move(*action), item.generation});
    }
    if (actions.empty())
      continue;
    executor.perform(actions);
    executor.flush();
    tidy_up();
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
