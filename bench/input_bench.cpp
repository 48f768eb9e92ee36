// Input messages: parse throughput on a realistic mix, and the remote-input thread's cost per
// message with a synthesiser that does nothing.

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "input/input_message.h"
#include "input/input_thread.h"
#include "input_messages.h"

namespace tandemo_helper {
namespace {

void BM_ParseInputMessages(benchmark::State& state) {
  const auto messages = realistic_input_messages();
  std::size_t bytes = 0;
  for (const auto& m : messages)
    bytes += m.size();
  for (auto _ : state) {
    for (const auto& m : messages)
      benchmark::DoNotOptimize(parse_input_message_text(m));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * messages.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ParseInputMessages);

// Does nothing, but says when the text that ends each round has gone by.
class NoopSynthesizer : public Synthesizer {
 public:
  std::atomic<std::uint64_t> texts{0};

  Result<DisplaySize> primary_display_size() override { return DisplaySize{1920, 1080}; }
  Result<void> move_to_pixel(std::int32_t, std::int32_t) override { return {}; }
  Result<void> press_button(MouseButton) override { return {}; }
  Result<void> release_button(MouseButton) override { return {}; }
  Result<void> vertical_wheel(std::int32_t) override { return {}; }
  Result<void> horizontal_wheel(std::int32_t) override { return {}; }
  Result<void> press_key(VirtualKey) override { return {}; }
  Result<void> release_key(VirtualKey) override { return {}; }
  Result<void> type_text(std::string_view) override {
    texts.fetch_add(1, std::memory_order_release);
    texts.notify_one();
    return {};
  }
  Result<void> flush() override {
    flushes.fetch_add(1, std::memory_order_release);
    flushes.notify_one();
    return {};
  }
  std::atomic<std::uint64_t> flushes{0};
};

void BM_InputThreadPerMessage(benchmark::State& state) {
  auto messages = realistic_input_messages();
  std::erase_if(messages, [](const std::string& m) { return m.find(R"("text")") != m.npos; });
  NoopSynthesizer synth;
  InputChannel channel;
  std::thread loop([&] { run_input_loop(channel, synth); });
  const std::string end_of_round = R"({"t":"text","s":"."})";
  for (auto _ : state) {
    const auto before = synth.texts.load(std::memory_order_acquire);
    for (const auto& m : messages)
      channel.send(m);
    channel.send(end_of_round);
    for (auto seen = before; seen == before; seen = synth.texts.load(std::memory_order_acquire)) {
      synth.texts.wait(seen, std::memory_order_acquire);
    }
  }
  channel.close();
  loop.join();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (messages.size() + 1)));
}
BENCHMARK(BM_InputThreadPerMessage)->UseRealTime();

// One move at a time, from the send until the thread has finished its batch: the hand-over
// between threads that the pipeline adds to a synthesis call.
void BM_InputThreadHandoff(benchmark::State& state) {
  NoopSynthesizer synth;
  InputChannel channel;
  std::thread loop([&] { run_input_loop(channel, synth); });
  const std::string message = R"({"t":"move","x":0.25,"y":0.75})";
  for (auto _ : state) {
    const auto before = synth.flushes.load(std::memory_order_acquire);
    channel.send(message);
    for (auto seen = before; seen == before; seen = synth.flushes.load(std::memory_order_acquire)) {
      synth.flushes.wait(seen, std::memory_order_acquire);
    }
  }
  channel.close();
  loop.join();
}
BENCHMARK(BM_InputThreadHandoff)->UseRealTime();

}  // namespace
}  // namespace tandemo_helper

BENCHMARK_MAIN();
