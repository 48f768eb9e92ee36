#pragma once

// What a user who allows remote control is promised, and whether this desktop can keep each
// promise. The desktop backend knows (which display server, which input route, which shortcut
// service); the consent and session rules decide what follows from it.

#include <chrono>
#include <functional>
#include <string>

#include "base/result.h"

namespace tandemo_helper {

struct SafetyPromises {
  // Synthesised pointer and key events reach every application of this desktop, not only some.
  bool input_reaches_desktop = false;
  // The edge strips and the banner are shown where they are put, above other windows.
  bool indicators_on_top = false;
  // Ctrl+Alt+S reaches the program whichever window has the keyboard focus.
  bool stop_shortcut = false;
  // Synthesised input reaches the desktop once the desktop grants input to one control session
  // (which it may ask the user about itself); until then `input_reaches_desktop` stays false.
  bool input_on_grant = false;
  // The desktop shows its own screen-sharing indicator while it grants input, and ending the
  // sharing there ends the grant (and with it control).
  bool desktop_indicator = false;
  bool operator==(const SafetyPromises&) const = default;
};

// What the desktop's own question about a grant will be, as far as the desktop tells: the consent
// prompt prepares the user for it.
struct GrantDialog {
  enum class Desktop { kOther, kGnome };
  Desktop desktop = Desktop::kOther;
  // The desktop kept the user's answer to an earlier grant: it lets input in without asking.
  bool answer_kept = false;
  bool operator==(const GrantDialog&) const = default;
};

class DesktopSafety {
 public:
  virtual ~DesktopSafety() = default;
  // The promises that hold now. Any thread; a worker may wait briefly for a desktop that is
  // still being surveyed, the UI thread never does.
  virtual SafetyPromises promises() const = 0;
  // Where `input_on_grant` holds: asks the desktop to let one control session's input in,
  // waiting up to `limit` for its answer. A desktop that asks the user itself opens its question
  // over `parent_window` (a window's exported name, see Window::export_handle; empty: none). A
  // worker that may wait, never the UI thread. Once granted, `input_reaches_desktop` holds until
  // the grant ends.
  virtual Result<void> grant_input(std::chrono::milliseconds limit,
                                   const std::string& parent_window) {
    (void)limit;
    (void)parent_window;
    return make_error("this desktop grants no input");
  }
  // Where `input_on_grant` holds: what the desktop will ask the user when input is granted. Any
  // thread; never waits.
  virtual GrantDialog grant_dialog() const { return {}; }
  // Ends the grant, if any: at once for the promises, and for the desktop once the input thread
  // has released what remote input holds (so it is called before the input thread is told to).
  // UI thread.
  virtual void end_input_grant() {}
  // Where the desktop can withdraw a grant by itself (the user revokes it in the desktop's own
  // controls): `ended` is told why, on the UI thread, once for each running grant the desktop
  // ends. Grants the program ends itself are never reported. Null stops the reports.
  virtual void on_grant_withdrawn(std::function<void(const std::string& reason)> ended) {
    (void)ended;
  }
};

}  // namespace tandemo_helper
