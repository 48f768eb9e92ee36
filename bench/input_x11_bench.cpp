// Input on a private Xvfb: how much the channel and the remote-input thread add to a direct XTest
// call (a message sent until the X server has processed the event, beside XTestFakeMotionEvent
// plus XSync on a connection of its own), and a burst of 10,000 moves draining with the pointer
// ending on the last one.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backends/linux/input/xtest_synthesizer.h"
#include "backends/linux/posix_threads.h"
#include "input/input_thread.h"
#include "xvfb_server.h"

namespace tandemo_helper {
namespace {

using Clock = std::chrono::steady_clock;

// Passes everything on and notes when each batch has been synchronised with the server.
class StampingSynthesizer : public Synthesizer {
 public:
  explicit StampingSynthesizer(std::unique_ptr<Synthesizer> inner) : inner_(std::move(inner)) {}

  std::atomic<std::int64_t> last_flush_ns{0};
  std::atomic<std::uint64_t> flushes{0};

  Result<DisplaySize> primary_display_size() override { return inner_->primary_display_size(); }
  Result<void> move_to_pixel(std::int32_t x, std::int32_t y) override {
    return inner_->move_to_pixel(x, y);
  }
  Result<void> press_button(MouseButton b) override { return inner_->press_button(b); }
  Result<void> release_button(MouseButton b) override { return inner_->release_button(b); }
  Result<void> vertical_wheel(std::int32_t n) override { return inner_->vertical_wheel(n); }
  Result<void> horizontal_wheel(std::int32_t n) override { return inner_->horizontal_wheel(n); }
  Result<void> press_key(VirtualKey k) override { return inner_->press_key(k); }
  Result<void> release_key(VirtualKey k) override { return inner_->release_key(k); }
  Result<void> type_text(std::string_view t) override { return inner_->type_text(t); }
  Result<void> flush() override {
    auto result = inner_->flush();  // XSync: the server has processed the batch
    last_flush_ns.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
    flushes.fetch_add(1, std::memory_order_release);
    flushes.notify_all();
    return result;
  }

 private:
  std::unique_ptr<Synthesizer> inner_;
};

struct Fixture {
  std::unique_ptr<XvfbServer> server;
  Display* direct = nullptr;    // for the direct XTest calls
  Display* observer = nullptr;  // reads the pointer back
  std::shared_ptr<InputChannel> channel;
  StampingSynthesizer* synth = nullptr;  // owned by the input thread
  std::thread thread;
};
Fixture* fixture = nullptr;

std::string move_message(int px, int py) {
  // Pixel centres of a 1280x720 screen as fractions: x / (W - 1) maps back onto px exactly.
  return R"({"t":"move","x":)" + std::to_string(px / 1279.0) + R"(,"y":)" +
         std::to_string(py / 719.0) + "}";
}

std::pair<int, int> pointer(Display* display) {
  Window root, child;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned mask = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &x, &y,
                &mask);
  return {root_x, root_y};
}

// Waits for the next batch the input thread completes; returns when it was synchronised.
Clock::time_point wait_for_flush(std::uint64_t flushes_before) {
  for (auto seen = flushes_before; seen == flushes_before;
       seen = fixture->synth->flushes.load(std::memory_order_acquire)) {
    fixture->synth->flushes.wait(seen, std::memory_order_acquire);
  }
  return Clock::time_point(Clock::duration(fixture->synth->last_flush_ns.load()));
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Alternates a direct call and a message through the pipeline, so both see the same load.
void BM_PipelineAgainstDirectXTest(benchmark::State& state) {
  std::vector<double> direct_us, pipeline_us;
  int step = 0;
  for (auto _ : state) {
    ++step;
    const int px = 100 + step % 1000, py = 100 + step % 500;

    const auto direct_start = Clock::now();
    XTestFakeMotionEvent(fixture->direct, DefaultScreen(fixture->direct), px, py, 0);
    XSync(fixture->direct, False);
    direct_us.push_back(
        std::chrono::duration<double, std::micro>(Clock::now() - direct_start).count());

    const std::string message = move_message(px + 1, py + 1);
    const auto flushes = fixture->synth->flushes.load(std::memory_order_acquire);
    const auto pipeline_start = Clock::now();
    fixture->channel->send(message);
    const auto synced = wait_for_flush(flushes);
    pipeline_us.push_back(
        std::chrono::duration<double, std::micro>(synced - pipeline_start).count());
  }
  if (pointer(fixture->observer) != std::make_pair(100 + step % 1000 + 1, 100 + step % 500 + 1)) {
    state.SkipWithError("the pointer is not where the last message put it");
  }
  const double direct = median(direct_us), pipeline = median(pipeline_us);
  state.counters["direct_us"] = direct;
  state.counters["pipeline_us"] = pipeline;
  state.counters["ratio"] = direct > 0 ? pipeline / direct : 0;
  state.counters["added_fraction"] = direct > 0 ? (pipeline - direct) / direct : 0;
}
// A fixed sample keeps the medians meaningful even in a brief run.
BENCHMARK(BM_PipelineAgainstDirectXTest)->UseRealTime()->Iterations(2000);

// 10,000 moves sent as fast as possible; done when the pointer rests on the last one.
void BM_BurstOfMoves(benchmark::State& state) {
  constexpr int kMoves = 10000;
  std::vector<std::string> messages;
  for (int i = 0; i < kMoves; ++i)
    messages.push_back(move_message(i % 1280, (i / 1280) * 10 % 720));
  const auto last = std::make_pair((kMoves - 1) % 1280, ((kMoves - 1) / 1280) * 10 % 720);
  std::uint64_t batches = 0;
  bool landed = true;
  for (auto _ : state) {
    state.PauseTiming();
    // Start away from the last target, with the thread idle.
    const auto flushes = fixture->synth->flushes.load(std::memory_order_acquire);
    fixture->channel->send(move_message(0, 0));
    wait_for_flush(flushes);
    const auto before = fixture->synth->flushes.load(std::memory_order_acquire);
    state.ResumeTiming();

    for (const auto& m : messages)
      fixture->channel->send(m);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (pointer(fixture->observer) != last && Clock::now() < deadline) {
    }
    landed = landed && pointer(fixture->observer) == last;

    state.PauseTiming();
    // Let the thread finish whatever it still holds so rounds do not overlap.
    fixture->channel->send(R"({"t":"release"})");
    const auto settled = fixture->synth->flushes.load(std::memory_order_acquire);
    wait_for_flush(settled);
    batches += fixture->synth->flushes.load() - before - 1;
    state.ResumeTiming();
  }
  if (!landed)
    state.SkipWithError("the pointer did not end on the last move");
  state.counters["moves"] = kMoves;
  state.counters["landed_on_last"] = landed ? 1 : 0;
  state.counters["batches_per_burst"] =
      benchmark::Counter(static_cast<double>(batches) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations() * kMoves);
}
BENCHMARK(BM_BurstOfMoves)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

bool set_up() {
  auto server = XvfbServer::start("1280x720x24");
  if (!server) {
    std::fprintf(stderr, "Xvfb did not start: %s\n", server.error().message.c_str());
    return false;
  }
  fixture = new Fixture;
  fixture->server = std::move(*server);
  fixture->direct = XOpenDisplay(fixture->server->display().c_str());
  fixture->observer = XOpenDisplay(fixture->server->display().c_str());
  if (!fixture->direct || !fixture->observer)
    return false;
  fixture->channel = std::make_shared<InputChannel>();
  auto synth = std::make_unique<StampingSynthesizer>(
      std::make_unique<XTestSynthesizer>(fixture->server->display()));
  fixture->synth = synth.get();
  PosixThreads threads;
  auto thread = start_input_thread(fixture->channel, std::move(synth), threads);
  if (!thread)
    return false;
  fixture->thread = std::move(*thread);
  // The synthesiser connects on first use; keep that out of the measurements.
  const auto flushes = fixture->synth->flushes.load(std::memory_order_acquire);
  fixture->channel->send(move_message(0, 0));
  wait_for_flush(flushes);
  return true;
}

void tear_down() {
  if (!fixture)
    return;
  if (fixture->channel)
    fixture->channel->close();
  if (fixture->thread.joinable())
    fixture->thread.join();
  if (fixture->direct)
    XCloseDisplay(fixture->direct);
  if (fixture->observer)
    XCloseDisplay(fixture->observer);
  delete fixture;  // stops Xvfb
  fixture = nullptr;
}

}  // namespace
}  // namespace tandemo_helper

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  if (!tandemo_helper::set_up()) {
    tandemo_helper::tear_down();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tandemo_helper::tear_down();
  return 0;
}
