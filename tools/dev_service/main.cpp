// tandemo-dev-service [--port 3031] [--host 127.0.0.1] [--report-page-loads] [--release-dir DIR]
//
// A local stand-in for the chat service. Port 3031 on 127.0.0.1 is the origin the helper trusts
// for local development; --port 0 picks a free port (the listening line names it). --release-dir
// serves a folder written by scripts/release.sh as the update endpoint /downloads/.

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "dev_service.h"

namespace {

constexpr std::string_view kUsage =
    "usage: tandemo-dev-service [--port 3031] [--host 127.0.0.1] [--report-page-loads]\n"
    "                           [--release-dir DIR]\n";

struct Options {
  std::string host = "127.0.0.1";
  int port = 3031;
  bool report_page_loads = false;
  std::optional<std::filesystem::path> release_dir;
};

bool parse_port(std::string_view text, int& port) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  return error == std::errc() && end == text.data() + text.size() && port >= 0 && port <= 65535;
}

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      if (!parse_port(argv[++i], options.port))
        return false;
    } else if (arg == "--host" && i + 1 < argc) {
      options.host = argv[++i];
    } else if (arg == "--release-dir" && i + 1 < argc) {
      options.release_dir = std::filesystem::path(argv[++i]);
    } else if (arg == "--report-page-loads") {
      options.report_page_loads = true;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::cerr << kUsage;
    return 2;
  }

  // The server's worker threads inherit this mask, so only the waiter below sees the signals
  // and can stop the server outside of a signal handler. SIGUSR1 wakes it when listening fails.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  tandemo_helper::dev_service::DevService service(
      [&](std::string_view page) {
        if (!options.report_page_loads)
          return;
        std::printf("page loaded %.*s\n", static_cast<int>(page.size()), page.data());
        std::fflush(stdout);
      },
      options.release_dir);
  httplib::Server server;
  tandemo_helper::dev_service::DevService::use_port_rules(server);
  service.mount(server);

  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port(options.host);
    if (port < 0)
      port = 0;
  } else if (!server.bind_to_port(options.host, port)) {
    port = 0;
  }
  if (port == 0) {
    std::cerr << "tandemo-dev-service: cannot listen on " << options.host << ":" << options.port
              << "\n";
    return 1;
  }
  const bool ipv6 = options.host.find(':') != std::string::npos;
  std::printf("tandemo-dev-service listening on http://%s%s%s:%d\n", ipv6 ? "[" : "",
              options.host.c_str(), ipv6 ? "]" : "", port);
  std::fflush(stdout);

  int received = 0;
  std::thread waiter([&] {
    sigwait(&signals, &received);
    server.stop();
  });
  const bool listened = server.listen_after_bind();
  if (received == 0)
    pthread_kill(waiter.native_handle(), SIGUSR1);
  waiter.join();
  return listened || received == SIGINT || received == SIGTERM ? 0 : 1;
}
