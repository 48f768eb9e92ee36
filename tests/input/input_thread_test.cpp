#include "input/input_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recording_synthesizer.h"

namespace tandemo_helper {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

std::string move(double x, double y) {
  return R"({"t":"move","x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + "}";
}
std::string key(const char* code, bool down, const char* mods = nullptr) {
  std::string text =
      R"({"t":"key","code":")" + std::string(code) + R"(","down":)" + (down ? "true" : "false");
  if (mods)
    text += std::string(R"(,"mods":)") + mods;
  return text + "}";
}
std::string button(int b, bool down) {
  return R"({"t":")" + std::string(down ? "down" : "up") + R"(","b":)" + std::to_string(b) + "}";
}

// Runs the loop over items that are all waiting before it starts, so they form one batch, then
// lets it drain and end.
Events run_one_batch(const std::vector<std::string>& items, RecordingSynthesizer& synth) {
  InputChannel channel;
  for (const auto& item : items)
    channel.send(item);
  channel.close();
  run_input_loop(channel, synth, 1h);
  return synth.events();
}

Events run_one_batch(const std::vector<std::string>& items) {
  RecordingSynthesizer synth;
  return run_one_batch(items, synth);
}

TEST(InputThread, OfARunOfMovesOnlyTheLastIsPerformed) {
  std::vector<std::string> items;
  for (int i = 1; i <= 50; ++i)
    items.emplace_back(move(i / 100.0, 0));
  items.emplace_back(R"({"t":"down","b":0,"x":1,"y":1})");
  EXPECT_EQ(run_one_batch(items),
            (Events{"move 960 0", "move 1919 1079", "press_button left", "flush"}));
}

TEST(InputThread, MovesSeparatedByAnotherActionAreBothPerformed) {
  EXPECT_EQ(run_one_batch({move(0, 0), R"({"t":"wheel","dx":0,"dy":1})", move(1, 1)}),
            (Events{"move 0 0", "vertical_wheel 1", "move 1919 1079", "flush"}));
  // An invalid message is gone before coalescing, so the moves around it are consecutive.
  EXPECT_EQ(run_one_batch({move(0, 0), "not json", move(1, 1)}),
            (Events{"move 1919 1079", "flush"}));
}

TEST(InputThread, PixelsRoundHalvesAwayFromZero) {
  RecordingSynthesizer synth;
  synth.display = {1920, 1080};
  EXPECT_EQ(run_one_batch({move(0.5, 0.5)}, synth), (Events{"move 960 540", "flush"}));
  RecordingSynthesizer small;
  small.display = {3, 5};  // 0.25 * 2 = 0.5 -> 1; 0.125 * 4 = 0.5 -> 1
  EXPECT_EQ(run_one_batch({R"({"t":"move","x":0.25,"y":0.125})"}, small),
            (Events{"move 1 1", "flush"}));
}

TEST(InputThread, UnreadableDisplaySkipsTheMoveButNotTheButton) {
  RecordingSynthesizer synth;
  synth.display_fails = true;
  EXPECT_EQ(run_one_batch({move(0.5, 0.5), R"({"t":"down","b":2,"x":0.5,"y":0.5})"}, synth),
            (Events{"press_button right", "flush"}));
}

TEST(InputThread, WheelIsVerticalFirst) {
  EXPECT_EQ(run_one_batch({R"({"t":"wheel","dx":2,"dy":-1})", R"({"t":"wheel","dx":0,"dy":0})",
                           R"({"t":"wheel","dx":-3,"dy":0})"}),
            (Events{"vertical_wheel -1", "horizontal_wheel 2", "horizontal_wheel -3", "flush"}));
}

TEST(InputThread, ModifiersReportedUpAreReleasedBeforeTheAction) {
  EXPECT_EQ(run_one_batch({key("ControlLeft", true), key("KeyC", true, R"({"ctrl":false})")}),
            (Events{"press_key 0xa2", "release_key 0xa2", "press_key 0x43", "flush"}));
  // Order: ctrl, shift, alt, meta; within one modifier, the held order.
  EXPECT_EQ(run_one_batch({key("MetaLeft", true), key("ShiftRight", true), key("AltLeft", true),
                           key("ShiftLeft", true), key("ControlRight", true),
                           R"({"t":"wheel","dx":0,"dy":1,"mods":{}})"}),
            (Events{"press_key 0x5b", "press_key 0xa1", "press_key 0x12", "press_key 0xa0",
                    "press_key 0xa3", "release_key 0xa3", "release_key 0xa1", "release_key 0xa0",
                    "release_key 0x12", "release_key 0x5b", "vertical_wheel 1", "flush"}));
}

TEST(InputThread, ModifierStateNeverPressesAndAbsentStateKeepsHeldModifiers) {
  EXPECT_EQ(
      run_one_batch({key("ShiftLeft", true), key("KeyA", true),
                     key("KeyB", true, R"({"shift":true,"ctrl":true})"), R"({"t":"release"})"}),
      (Events{"press_key 0xa0", "press_key 0x41", "press_key 0x42", "release_key 0xa0",
              "release_key 0x41", "release_key 0x42", "flush"}));
}

TEST(InputThread, ASkippedMoveStillSyncsModifiers) {
  EXPECT_EQ(
      run_one_batch({key("AltLeft", true), R"({"t":"move","x":0,"y":0,"mods":{}})", move(1, 1)}),
      (Events{"press_key 0x12", "release_key 0x12", "move 1919 1079", "flush"}));
}

TEST(InputThread, ReleasesOnlyWhatItPressed) {
  EXPECT_EQ(run_one_batch({button(0, false), key("KeyA", false), R"({"t":"release"})"}),
            (Events{"flush"}));
  // Two downs and one up leave one press on record for the final release.
  EXPECT_EQ(run_one_batch({button(0, true), button(0, true), button(0, false), R"({"t":"release"})",
                           button(0, false)}),
            (Events{"press_button left", "press_button left", "release_button left",
                    "release_button left", "flush"}));
}

TEST(InputThread, RepeatedKeyDownActsAsRepeatAndIsHeldOnce) {
  EXPECT_EQ(
      run_one_batch({key("KeyA", true), key("KeyA", true), key("KeyA", false), key("KeyA", false)}),
      (Events{"press_key 0x41", "press_key 0x41", "release_key 0x41", "flush"}));
}

TEST(InputThread, ReleaseAllTakesKeysInOrderThenButtonsOncePerPress) {
  EXPECT_EQ(
      run_one_batch({button(2, true), key("KeyX", true), button(0, true), button(2, true),
                     key("AltLeft", true), R"({"t":"release"})", R"({"t":"release"})"}),
      (Events{"press_button right", "press_key 0x58", "press_button left", "press_button right",
              "press_key 0x12", "release_key 0x58", "release_key 0x12", "release_button right",
              "release_button left", "release_button right", "flush"}));
}

TEST(InputThread, SynthesisErrorsLeaveTheRecordAsIfTheySucceeded) {
  RecordingSynthesizer synth;
  synth.operations_fail = true;
  EXPECT_EQ(run_one_batch({key("KeyQ", true), button(1, true), key("KeyQ", false),
                           R"({"t":"text","s":"hi"})", R"({"t":"release"})"},
                          synth),
            (Events{"press_key 0x51", "press_button middle", "release_key 0x51", "type_text hi",
                    "release_button middle", "flush"}));
}

TEST(InputThread, BatchesEndWhenTheChannelIsEmpty) {
  RecordingSynthesizer synth;
  InputChannel channel;
  std::thread loop([&] { run_input_loop(channel, synth, 1h); });
  channel.send(key("KeyA", true));
  while (synth.events().size() < 2)
    std::this_thread::sleep_for(1ms);
  channel.send(key("KeyA", false));
  channel.send("{}");  // an item without an action: no batch work, no flush
  channel.close();
  loop.join();
  EXPECT_EQ(synth.events(), (Events{"press_key 0x41", "flush", "release_key 0x41", "flush"}));
}

TEST(InputThread, SilenceReleasesWhatIsHeldAndOnlyThen) {
  RecordingSynthesizer synth;
  InputChannel channel;
  // Both presses wait before the loop starts, so they are one batch however the threads run.
  channel.send(key("ShiftLeft", true));
  channel.send(button(0, true));
  std::thread loop([&] { run_input_loop(channel, synth, 50ms); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (synth.events().size() < 6 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  std::this_thread::sleep_for(200ms);  // several more silent periods with nothing held
  channel.close();
  loop.join();
  EXPECT_EQ(synth.events(), (Events{"press_key 0xa0", "press_button left", "flush",
                                    "release_key 0xa0", "release_button left", "flush"}));
}

TEST(InputThread, SilenceWithNothingHeldSendsNothing) {
  RecordingSynthesizer synth;
  InputChannel channel;
  std::thread loop([&] { run_input_loop(channel, synth, 10ms); });
  std::this_thread::sleep_for(100ms);
  channel.close();
  loop.join();
  EXPECT_TRUE(synth.events().empty());
}

TEST(InputThread, LongTextsAreTypedAFewCharactersAtATime) {
  EXPECT_EQ(run_one_batch({R"({"t":"text","s":"abcdefghÄäЖ€ijklmnopq"})"}),
            (Events{"type_text abcdefgh", "type_text ÄäЖ€ijkl", "type_text mnopq", "flush"}));
}

// A synthesiser whose first text waits for the test to let it go, so that the test can end
// control while the thread is in the middle of a batch.
struct GatedSynthesizer : RecordingSynthesizer {
  Result<void> type_text(std::string_view text) override {
    std::unique_lock lock(gate_mutex);
    typing = true;
    typing_changed.notify_all();
    typing_changed.wait(lock, [&] { return open; });
    lock.unlock();
    return RecordingSynthesizer::type_text(text);
  }
  void wait_until_typing() {
    std::unique_lock lock(gate_mutex);
    typing_changed.wait(lock, [&] { return typing; });
  }
  void let_go() {
    std::lock_guard lock(gate_mutex);
    open = true;
    typing_changed.notify_all();
  }
  std::mutex gate_mutex;
  std::condition_variable typing_changed;
  bool typing = false;
  bool open = false;
};

TEST(InputThread, EndOfControlDropsWhatWasSentBeforeItThenReleases) {
  GatedSynthesizer synth;
  InputChannel channel;
  // One batch: a held Shift, a long text the end interrupts, and more behind it.
  for (const std::string& message :
       {key("ShiftLeft", true), std::string(R"({"t":"text","s":"aaaaaaaabbbbbbbbcccc"})"),
        std::string(R"({"t":"text","s":"dd"})"), key("KeyE", true), button(0, true)}) {
    ASSERT_TRUE(channel.send(message));
  }
  std::thread loop([&] { run_input_loop(channel, synth, 1h); });
  synth.wait_until_typing();
  // A backlog still waiting in the channel, as a flooding page leaves it.
  for (int i = 0; i < 1000; ++i)
    channel.send(move(0.5, 0.5));
  const InputGeneration before = channel.generation();
  ASSERT_TRUE(channel.end_control());
  EXPECT_FALSE(channel.send(move(0.1, 0.1), before)) << "admitted before the end, sent after it";
  synth.let_go();
  // Input of the next control session is performed again.
  ASSERT_TRUE(channel.send(key("KeyF", true)));
  channel.close();
  loop.join();
  const Events events = synth.events_without_flushes();
  EXPECT_EQ(events,
            (Events{"press_key 0xa0", "type_text aaaaaaaa", "release_key 0xa0", "press_key 0x46"}));
}

TEST(InputChannel, HoldsABoundedBacklogAndAnEndClearsIt) {
  InputChannel channel;
  std::size_t accepted = 0;
  for (std::size_t i = 0; i < InputChannel::kCapacity + 100; ++i)
    accepted += channel.send(move(0.5, 0.5)) ? 1 : 0;
  EXPECT_EQ(accepted, InputChannel::kCapacity);
  ASSERT_TRUE(channel.end_control());
  EXPECT_TRUE(channel.send(key("KeyA", true)));
  std::vector<QueuedInput> items;
  ASSERT_EQ(channel.receive_batch(0ms, items), InputChannel::Wait::kItem);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].item, std::nullopt);  // the release, in place of the backlog
  EXPECT_EQ(items[1].item, key("KeyA", true));
  EXPECT_TRUE(channel.is_current(items[0].generation) && channel.is_current(items[1].generation));
}

// A synthesiser that asks to be tidied up once, a short while after its first batch.
struct TidyingSynthesizer : RecordingSynthesizer {
  std::optional<std::chrono::milliseconds> tidy_up() override {
    const int call = ++calls;
    return call == 1 ? std::optional(20ms) : std::nullopt;
  }
  std::atomic<int> calls{0};
};

TEST(InputThread, TidiesUpWhenTheSynthesiserAsksEvenWithoutInput) {
  TidyingSynthesizer synth;
  InputChannel channel;
  std::thread loop([&] { run_input_loop(channel, synth, 1h); });
  channel.send(R"({"t":"text","s":"a"})");
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (synth.calls < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(100ms);  // and not again: it asked for nothing more
  channel.close();
  loop.join();
  EXPECT_EQ(synth.calls, 2);
}

}  // namespace
}  // namespace tandemo_helper
