// One update cycle with a 64 MiB package from a loopback server: the memory a pending update
// costs (after the download and at the peak, against the goal of 1.1 × the package: no second
// copy), and the longest gap between the ticks of a stand-in UI thread while the cycle downloads,
// verifies and asks (goal: 16 ms).

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/program_restart.h"
#include "update/base64.h"
#include "update/pending_update_install.h"
#include "update/update_cycle.h"
#include "update/update_facility.h"
#include "update/update_ready_prompt.h"

namespace {

using namespace tandemo_helper;
using Clock = std::chrono::steady_clock;

constexpr size_t kPackageBytes = 64u << 20;

std::string encode(const std::string& text) {
  return base64_encode(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A key pair and a prehashed minisign signature of random package bytes, made with libsodium.
struct Release {
  std::vector<uint8_t> package;
  std::string pubkey;
  std::string signature;

  Release() : package(kPackageBytes) {
    if (sodium_init() < 0)
      std::abort();
    randombytes_buf(package.data(), package.size());
    const std::string header = "!<arch>\ndebian-binary   ";
    std::copy(header.begin(), header.end(), package.begin());
    std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
    std::array<uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
    crypto_sign_keypair(pk.data(), sk.data());
    const uint8_t key_id[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    std::vector<uint8_t> key_line = {'E', 'd'};
    key_line.insert(key_line.end(), key_id, key_id + 8);
    key_line.insert(key_line.end(), pk.begin(), pk.end());
    pubkey = encode("untrusted comment: bench key\n" +
                    base64_encode(key_line.data(), key_line.size()) + "\n");

    std::array<uint8_t, 64> hash{};
    crypto_generichash(hash.data(), hash.size(), package.data(), package.size(), nullptr, 0);
    std::array<uint8_t, 64> sig{};
    crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), sk.data());
    std::vector<uint8_t> sig_line = {'E', 'D'};
    sig_line.insert(sig_line.end(), key_id, key_id + 8);
    sig_line.insert(sig_line.end(), sig.begin(), sig.end());
    const std::string trusted = "timestamp:0\tfile:bench.deb\tversion:1.4.16";
    std::vector<uint8_t> global_message(sig.begin(), sig.end());
    global_message.insert(global_message.end(), trusted.begin(), trusted.end());
    std::array<uint8_t, 64> global{};
    crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(),
                         sk.data());
    signature =
        encode("untrusted comment: bench\n" + base64_encode(sig_line.data(), sig_line.size()) +
               "\ntrusted comment: " + trusted + "\n" + base64_encode(global.data(), 64) + "\n");
  }
};

// Serves the manifest and streams the package from the bytes above, without a copy of its own.
class ReleaseServer {
 public:
  explicit ReleaseServer(const Release& release) {
    server_.Get("/latest.json", [this, &release](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"version":"1.4.16","platforms":{"linux-x86_64-deb":{"url":")" +
                          url("/package.deb") + R"(","signature":")" + release.signature +
                          R"("}}})",
                      "application/json");
    });
    server_.Get("/package.deb", [&release](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(release.package.size(), "application/octet-stream",
                               [&release](size_t offset, size_t length, httplib::DataSink& sink) {
                                 const size_t chunk = std::min<size_t>(length, 256 * 1024);
                                 return sink.write(
                                     reinterpret_cast<const char*>(release.package.data()) + offset,
                                     chunk);
                               });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ReleaseServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Resident and peak resident memory of this process, in bytes.
long long status_bytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) {
      std::istringstream fields(line.substr(std::string(key).size()));
      long long kib = 0;
      fields >> kib;
      return kib * 1024;
    }
  }
  return -1;
}

void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The UI thread's stand-in: runs posted tasks and ticks every millisecond, keeping the longest
// gap between two ticks.
class TickingUiThread {
 public:
  TickingUiThread()
      : thread_([this] {
          auto last = Clock::now();
          while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::deque<std::function<void()>> tasks;
            {
              std::lock_guard lock(mutex_);
              tasks.swap(tasks_);
            }
            for (auto& task : tasks)
              task();
            const auto now = Clock::now();
            longest_ = std::max(longest_.load(), now - last);
            last = now;
          }
        }) {}
  ~TickingUiThread() {
    stop_ = true;
    thread_.join();
  }
  bool post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    return true;
  }
  double longest_gap_ms() const {
    return std::chrono::duration<double, std::milli>(longest_.load()).count();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::atomic<bool> stop_{false};
  std::atomic<Clock::duration> longest_{Clock::duration::zero()};
  std::thread thread_;
};

struct LaterDialogs final : MessageDialogs {
  void show(const MessageDialogRequest&, Answer answer) override {
    resident_at_question = status_bytes("VmRSS:");
    answer(false);
  }
  long long resident_at_question = 0;
};

// The package is recognised as installable, so it is offered; the dialog answers "Later" and
// nothing is ever launched.
struct NoLauncher final : InstallerLauncher {
  Result<void> can_launch(InstallerKind) const override { return {}; }
  Result<void> launch(const InstallCommand&) override { return make_error("bench"); }
};

struct NoRestart final : ProgramRestart {
  Error restart() override { return make_error("bench"); }
};

void BM_UpdateCycle64MiBPendingMemoryAndUiGaps(benchmark::State& state) {
  static Release* release = new Release();
  ReleaseServer server(*release);

  UpdaterInputs inputs;
  inputs.settings.endpoints = {server.url("/latest.json")};
  inputs.settings.pubkey = release->pubkey;
  inputs.settings.dangerous_insecure_transport_protocol = true;
  inputs.settings.user_agent = "tandemo-helper-updater/bench";
  inputs.current_version = "1.4.15";
  inputs.app_name = "Tandemo";
  inputs.args = {"tandemo-helper"};
  // Nothing is installed here (the launcher refuses); the updater only needs to know the path.
  inputs.executable = "/usr/bin/tandemo-helper";
  inputs.identity = BuildIdentity{"linux", "x86_64", "deb"};
  NoLauncher launcher;
  ServerUpdateFacility facility(inputs, launcher);
  NoRestart restart;
  std::vector<std::string> log;

  double after_ratio = 0, peak_ratio = 0, longest_gap = 0;
  for (auto _ : state) {
    PendingUpdateSlot pending;
    PendingUpdateInstall install(pending, facility, restart, [](std::string_view) {});
    LaterDialogs dialogs;
    TickingUiThread ui;
    DialogUpdatePrompt prompt(
        [&ui](std::function<void()> task) { return ui.post(std::move(task)); }, dialogs, "1.4.15");
    log.clear();
    UpdateCycle cycle({facility, pending, [] { return false; }, prompt, install,
                       [&log](std::string_view line) { log.emplace_back(line); }});

    const long long before = status_bytes("VmRSS:");
    reset_peak();
    cycle.run();
    const long long peak = status_bytes("VmHWM:");
    if (!pending.get()) {
      state.SkipWithError(log.empty() ? "nothing pending" : log.back().c_str());
      break;
    }
    after_ratio = static_cast<double>(dialogs.resident_at_question - before) / kPackageBytes;
    peak_ratio = static_cast<double>(peak - before) / kPackageBytes;
    longest_gap = std::max(longest_gap, ui.longest_gap_ms());
  }
  state.counters["pending_extra_x_package"] = after_ratio;
  state.counters["peak_extra_x_package"] = peak_ratio;
  state.counters["ui_longest_gap_ms"] = longest_gap;
}

// The same stand-in UI thread with nothing else running, for as long as a cycle takes: the gaps the
// machine's scheduler alone causes, to read the cycle's figure against.
void BM_IdleUiGapsForComparison(benchmark::State& state) {
  double longest_gap = 0;
  for (auto _ : state) {
    TickingUiThread ui;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    longest_gap = std::max(longest_gap, ui.longest_gap_ms());
  }
  state.counters["ui_longest_gap_ms"] = longest_gap;
}

BENCHMARK(BM_UpdateCycle64MiBPendingMemoryAndUiGaps)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IdleUiGapsForComparison)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
