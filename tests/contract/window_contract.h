#pragma once

// What every window shell does with its windows, written once and run against each backend's
// shell on a real display (GTK and WebKitGTK under Xvfb, Win32 and the WebView2 stand-in under
// wine). A backend's test program hands the suite its shell, a way to turn the shell's event
// loop, and what the display server itself says of a window, found by its title, so that a shell
// cannot pass by agreeing with itself.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/window_shell.h"

namespace tandemo_helper {

// A top-level window as the display server has it.
struct SystemWindow {
  bool viewable = false;  // mapped, and so on the screen
  PhysicalPosition position;
  PhysicalSize size;
};

class ShellUnderTest {
 public:
  virtual ~ShellUnderTest() = default;
  virtual WindowShell& shell() = 0;
  // Turns the shell's event loop until `done` holds or `timeout` has passed; whether it holds.
  virtual bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) = 0;
  // The program's top-level window with this title, nullopt when the display server has none.
  virtual std::optional<SystemWindow> system_window(const std::string& title) = 0;
  // The marks that scripts have left with contractMark() in the window's page, in order and
  // separated by spaces, as the page itself has them; nullopt while the window shows no such page.
  virtual std::optional<std::string> page_marks(Window& window) = 0;
};

// The shell the contract's cases run against; set by the backend's test program before they run.
void set_shell_under_test(ShellUnderTest* shell);

// The one page the contract's windows show. Its own function keeps the marks scripts leave.
inline constexpr const char* kContractPage =
    "<!doctype html><title>contract</title>"
    "<script>var contractMarks = []; function contractMark(mark) { contractMarks.push(mark); }"
    "</script><body style=\"background:#1e3cc8\"></body>";

}  // namespace tandemo_helper
