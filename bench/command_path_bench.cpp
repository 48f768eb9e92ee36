// One remote-input message on its way through the program, in-process: from the request text a
// page's `__tandemoSend` hands the native side, through the page channel, the access rules, the
// command table and the session check, into the input channel; and the same message on to the
// synthesiser's call on the "remote-input" thread. The window is the main window on the trusted
// origin with control on, as in a control session; the synthesiser does nothing.

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/program_commands.h"
#include "bridge/command_handler.h"
#include "bridge/trusted_page.h"
#include "input/input_thread.h"
#include "page/calling_page.h"
#include "page/page_channel.h"
#include "platform/window_shell.h"

namespace tandemo_helper {
namespace {

constexpr const char* kOrigin = "https://tandemo.app";
constexpr const char* kPage = "https://tandemo.app/chat";
constexpr const char* kMove =
    R"({"command":"send_input","args":{"message":"{\"t\":\"move\",\"x\":0.25,\"y\":0.75}"}})";

// Bodies for the commands a control session does not call here.
class NoBodies final : public ConsentCommands,
                       public SessionCommands,
                       public SignInCommands,
                       public NotificationCommands,
                       public CloseToTrayCommands {
 public:
  bool ask_permission(const std::string&) override { return false; }
  void answer_ask(bool) override {}
  void session_started(const std::string&) override {}
  void session_ended() override {}
  void sharing_started(const std::string&) override {}
  void sharing_ended() override {}
  void stop_session() override {}
  Result<void> google_sign_in() override { return {}; }
  Result<void> show_notification(const std::string&, const std::string&) override { return {}; }
  bool get_close_to_tray() override { return false; }
  void set_close_to_tray(bool) override {}
};

// Counts the moves the input thread performs.
class CountingSynthesizer final : public Synthesizer {
 public:
  Result<DisplaySize> primary_display_size() override { return DisplaySize{1920, 1080}; }
  Result<void> move_to_pixel(std::int32_t, std::int32_t) override {
    moves.fetch_add(1, std::memory_order_release);
    moves.notify_one();
    return {};
  }
  Result<void> press_button(MouseButton) override { return {}; }
  Result<void> release_button(MouseButton) override { return {}; }
  Result<void> vertical_wheel(std::int32_t) override { return {}; }
  Result<void> horizontal_wheel(std::int32_t) override { return {}; }
  Result<void> press_key(VirtualKey) override { return {}; }
  Result<void> release_key(VirtualKey) override { return {}; }
  Result<void> type_text(std::string_view) override { return {}; }
  Result<void> flush() override { return {}; }
  std::atomic<std::uint64_t> moves{0};
};

// The program's command path for the main window, built as the program builds it.
class CommandPath {
 public:
  CommandPath()
      : channel_(std::make_shared<InputChannel>()),
        state_(InputSender(channel_), *Url::parse(kOrigin)),
        rules_(RemoteOrigins{kOrigin, "https://staging.tandemo.app", "http://127.0.0.1:3031"},
               command_access_rules()),
        handler_(
            rules_,
            program_commands(state_, CommandBodies{bodies_, bodies_, bodies_, bodies_, bodies_}),
            runtime_),
        page_(std::make_shared<CallingPage>(
            kMainWindowLabel, [](std::string_view) { return false; },
            [base = state_.base_url](std::string_view url) { return is_trusted_page(url, base); },
            [] {})) {
    // As the window's page policy does once the chat page has committed.
    page_->page_shown(kPage);
    state_.session.lock([](SessionState& s) {
      s.control_active = true;
      s.controller_name = "Ada";
    });
  }

  // One message as a backend's channel delivers it, with the window's one calling view.
  void deliver(std::string_view request) { handle_channel_send(&handler_, request, page_); }

  InputChannel& channel() { return *channel_; }

 private:
  TaskRuntime runtime_;
  NoBodies bodies_;
  std::shared_ptr<InputChannel> channel_;
  AppState state_;
  AccessRules rules_;
  CommandHandler handler_;
  std::shared_ptr<CallingPage> page_;
};

// The UI thread's share: the request text until the message waits in the input channel.
void BM_PageMessageToInputChannel(benchmark::State& state) {
  CommandPath path;
  std::vector<QueuedInput> taken;
  std::size_t queued = 0;
  for (auto _ : state) {
    path.deliver(kMove);
    if (++queued == 1024) {
      state.PauseTiming();
      taken.clear();
      path.channel().receive_batch(std::chrono::milliseconds(0), taken);
      if (taken.size() != queued)
        state.SkipWithError("a message did not reach the input channel");
      queued = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PageMessageToInputChannel);

// The whole way, one message at a time: the request text until the synthesiser moves the pointer.
void BM_PageMessageToSynthesizer(benchmark::State& state) {
  CommandPath path;
  CountingSynthesizer synth;
  std::thread loop([&] { run_input_loop(path.channel(), synth); });
  for (auto _ : state) {
    const std::uint64_t before = synth.moves.load(std::memory_order_acquire);
    path.deliver(kMove);
    for (auto seen = before; seen == before; seen = synth.moves.load(std::memory_order_acquire))
      synth.moves.wait(seen, std::memory_order_acquire);
  }
  path.channel().close();
  loop.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PageMessageToSynthesizer)->UseRealTime();

}  // namespace
}  // namespace tandemo_helper

BENCHMARK_MAIN();
