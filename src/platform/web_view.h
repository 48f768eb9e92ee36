#pragma once

#include <string>

namespace tandemo_helper {

// The web view a command came from, as the window shell describes it to the portable code. The
// shell makes one per window and keeps it up to date on the UI thread as the window's page
// changes address, so that a call needs neither a view of its own nor a question to the UI thread.
class CallingWebView {
 public:
  virtual ~CallingWebView() = default;
  // The label of the window that holds the view ("main", "ask", ...).
  virtual const std::string& window_label() const = 0;
  // Whether the page the window shows at this moment is on the service origin: decided when the
  // page's address last changed, and false once the view is gone. Any thread.
  virtual bool trusted() const = 0;
};

}  // namespace tandemo_helper
