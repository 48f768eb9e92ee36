#pragma once

#include <optional>
#include <string>

namespace tandemo_helper {

// The web view a command came from, as the window shell describes it to the portable code.
class CallingWebView {
 public:
  virtual ~CallingWebView() = default;
  // The label of the window that holds the view ("main", "ask", ...).
  virtual std::string window_label() const = 0;
  // The view's URL at this moment. Safe from any thread: off the UI thread it waits for the UI
  // thread to answer. nullopt when the view is gone or the shell cannot answer.
  virtual std::optional<std::string> current_url() const = 0;
};

}  // namespace tandemo_helper
