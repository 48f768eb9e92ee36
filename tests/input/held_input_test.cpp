#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "input/held_input_ledger.h"
#include "input/held_input_reporting.h"
#include "input/input_thread.h"
#include "recording_synthesizer.h"

namespace tandemo_helper {
namespace {

using namespace std::chrono_literals;
using Kind = HeldInputChange::Kind;
using Changes = std::vector<HeldInputChange>;

constexpr VirtualKey kShiftLeft = 0xA0;
constexpr VirtualKey kKeyA = 0x41;
constexpr std::uint16_t kLeft = 0;
constexpr std::uint16_t kRight = 2;

// The keeper's side, fed the program's bytes in pieces of `piece` bytes, as reads may split them.
class KeeperDouble final : public HeldInputSink {
 public:
  explicit KeeperDouble(std::vector<std::string>* log = nullptr) : log_(log) {}
  void write(std::span<const std::uint8_t> record) override {
    bytes.insert(bytes.end(), record.begin(), record.end());
    ++records;
    if (log_)
      log_->push_back("reported");
  }
  Changes releases_after_reading_in(std::size_t piece) const {
    HeldInputLedger ledger;
    HeldInputDecoder decoder(ledger);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      decoder.feed(
          std::span<const std::uint8_t>(bytes).subspan(at, std::min(piece, bytes.size() - at)));
    }
    return ledger.releases();
  }

  std::vector<std::uint8_t> bytes;
  int records = 0;

 private:
  std::vector<std::string>* log_;
};

// The input thread's own loop over `messages`, through the reporting synthesiser, and what the
// keeper would release if the program ended right after them.
Changes left_held_after(const std::vector<InputItem>& messages, int* records = nullptr) {
  auto keeper = std::make_shared<KeeperDouble>();
  HeldInputReportingSynthesizer synth(std::make_unique<RecordingSynthesizer>(), keeper);
  InputChannel channel;
  for (const auto& message : messages) {
    if (message)
      channel.send(*message);
    else
      channel.end_control();
  }
  channel.close();
  run_input_loop(channel, synth, 1h);
  if (records)
    *records = keeper->records;
  const Changes whole = keeper->releases_after_reading_in(1000);
  EXPECT_EQ(keeper->releases_after_reading_in(1), whole) << "a record split across reads";
  EXPECT_EQ(keeper->releases_after_reading_in(2), whole) << "a record split across reads";
  return whole;
}

TEST(HeldInputKeeper, ReleasesExactlyWhatRemoteInputStillHolds) {
  const std::string shift_down = R"({"t":"key","code":"ShiftLeft","down":true})";
  const std::string left_down = R"({"t":"down","b":0})";
  struct Case {
    const char* what;
    std::vector<InputItem> messages;
    Changes left;
  };
  const std::vector<Case> cases = {
      {"a held key and a held button: the key first, as a release of everything goes",
       {left_down, shift_down},
       {{Kind::kKeyUp, kShiftLeft}, {Kind::kButtonUp, kLeft}}},
      {"key repeat holds the key once",
       {shift_down, shift_down, shift_down},
       {{Kind::kKeyUp, kShiftLeft}}},
      {"a button pressed twice is released twice",
       {left_down, left_down, R"({"t":"down","b":2})"},
       {{Kind::kButtonUp, kLeft}, {Kind::kButtonUp, kLeft}, {Kind::kButtonUp, kRight}}},
      {"released keys and buttons are not held",
       {shift_down, left_down, R"({"t":"key","code":"ShiftLeft","down":false})",
        R"({"t":"up","b":0})"},
       {}},
      {"an up for what remote input never pressed leaves the rest alone",
       {shift_down, R"({"t":"key","code":"KeyA","down":false})", R"({"t":"up","b":2})"},
       {{Kind::kKeyUp, kShiftLeft}}},
      {"a modifier released by a message's mods",
       {R"({"t":"key","code":"ControlLeft","down":true})", shift_down,
        R"({"t":"key","code":"KeyA","down":true,"mods":{"ctrl":false,"shift":true,"alt":false,"meta":false}})"},
       {{Kind::kKeyUp, kShiftLeft}, {Kind::kKeyUp, kKeyA}}},
      {"the end of control releases everything", {shift_down, left_down, InputItem{}}, {}},
      {"typed text holds nothing", {R"({"t":"text","text":"Hello"})"}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(left_held_after(c.messages), c.left) << c.what;
}

TEST(HeldInputKeeper, OnlyChangesAreReported) {
  int records = 0;
  const std::string shift_down = R"({"t":"key","code":"ShiftLeft","down":true})";
  left_held_after({shift_down, shift_down, shift_down, R"({"t":"key","code":"KeyA","down":false})",
                   R"({"t":"move","x":0.5,"y":0.5})", R"({"t":"text","text":"abc"})"},
                  &records);
  EXPECT_EQ(records, 1);
}

TEST(HeldInputKeeper, KnowsOfAPressBeforeItIsMadeAndOfAReleaseOnlyAfter) {
  std::vector<std::string> log;
  auto keeper = std::make_shared<KeeperDouble>(&log);
  class LoggingSynthesizer final : public RecordingSynthesizer {
   public:
    explicit LoggingSynthesizer(std::vector<std::string>& log) : log_(log) {}
    Result<void> press_key(VirtualKey) override { return note("press"); }
    Result<void> release_key(VirtualKey) override { return note("release"); }
    Result<void> press_button(MouseButton) override { return note("press"); }
    Result<void> release_button(MouseButton) override { return note("release"); }

   private:
    Result<void> note(const char* what) {
      log_.push_back(what);
      return {};
    }
    std::vector<std::string>& log_;
  };
  HeldInputReportingSynthesizer synth(std::make_unique<LoggingSynthesizer>(log), keeper);
  (void)synth.press_key(kShiftLeft);
  (void)synth.release_key(kShiftLeft);
  (void)synth.press_button(MouseButton::kLeft);
  (void)synth.release_button(MouseButton::kLeft);
  EXPECT_EQ(log, (std::vector<std::string>{"reported", "press", "release", "reported", "reported",
                                           "press", "release", "reported"}));
}

TEST(HeldInputKeeper, SkipsRecordsOfUnknownKinds) {
  HeldInputLedger ledger;
  HeldInputDecoder decoder(ledger);
  const HeldInputRecord shift = encode_held_input_change({Kind::kKeyDown, kShiftLeft});
  const std::vector<std::uint8_t> bytes = {0, 0xA1, 0, 9, 0xA1, 0, shift[0], shift[1], shift[2]};
  decoder.feed(bytes);
  EXPECT_EQ(ledger.releases(), (Changes{{Kind::kKeyUp, kShiftLeft}}));
}

}  // namespace
}  // namespace tandemo_helper
