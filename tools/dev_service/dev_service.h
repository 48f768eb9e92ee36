#pragma once

// A local stand-in for the chat service: the playground page that exercises the helper's bridge,
// the simulated sign-in pages, and the update endpoint: quiet, or serving a release folder that
// scripts/release.sh wrote (its latest.json and the files beside it).

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "sign_in_desk.h"

namespace httplib {
class Server;
}

namespace tandemo_helper::dev_service {

class DevService {
 public:
  // Called with the page's path whenever a page reports that it finished loading (benchmarks
  // time the helper's start-up with it).
  using PageLoadedHook = std::function<void(std::string_view path)>;

  explicit DevService(PageLoadedHook on_page_loaded = {},
                      std::optional<std::filesystem::path> release_dir = std::nullopt);

  // Adds every route to the server; the service must outlive it.
  void mount(httplib::Server& server);

  // Sets the server's listening socket up so that a restarted service takes its port again at
  // once, while a second service running beside it is still refused. The library's default,
  // SO_REUSEPORT alone, does the opposite of both: connections it closed keep the port blocked
  // for a minute (TIME_WAIT), and two services could listen on one port.
  static void use_port_rules(httplib::Server& server);

 private:
  SignInDesk desk_;
  PageLoadedHook on_page_loaded_;
  std::optional<std::filesystem::path> release_dir_;
};

}  // namespace tandemo_helper::dev_service
