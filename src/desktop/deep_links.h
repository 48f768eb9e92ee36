#pragma once

// Second launches and the links they bring: a launch whose only argument is a link of a
// registered scheme becomes one open-URL notification (the text of a JSON array of URLs), and
// the notification's sign-in links go on to the sign-in.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/activation.h"

namespace tandemo_helper {

// The notification text for `command_line` (program path first) when it is a link: exactly two
// elements and an argument that parses as an absolute URL of one of `schemes` (compared after
// parsing, so the scheme's case does not matter). nullopt for every other command line.
std::optional<std::string> open_url_notification(const std::vector<std::string>& command_line,
                                                 std::span<const std::string_view> schemes);

class DeepLinkDispatcher {
 public:
  // `complete_sign_in` receives the query of each sign-in link (the text between "?" and "#").
  using CompleteSignIn = std::function<void(std::string_view query)>;
  using ShowMainWindow = std::function<void(const Activation& activation)>;

  DeepLinkDispatcher(std::vector<std::string_view> schemes, CompleteSignIn complete_sign_in,
                     ShowMainWindow show_main_window);

  // A later launch's command line, on the running instance's UI thread: the link first, then the
  // main window comes to the front whatever the command line was, with the launch's `activation`.
  void on_second_launch(const std::vector<std::string>& command_line, const Activation& activation);

  // An open-URL notification. Anything but a JSON array of absolute URLs is ignored whole; of
  // the URLs, those of the scheme "tandemo" with the host "login" complete a sign-in.
  void open_url_handler(std::string_view notification);

 private:
  std::vector<std::string_view> schemes_;
  CompleteSignIn complete_sign_in_;
  ShowMainWindow show_main_window_;
};

}  // namespace tandemo_helper
