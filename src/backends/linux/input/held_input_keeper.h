#pragma once

// The keeper of what remote input holds on the X server. XTest presses outlive the client that
// made them: a program killed while the peer holds Shift or a mouse button would leave them down
// for the local user. The keeper is a small process of its own, forked before the program starts
// any thread, that reads the changes of what is held from a socket and, when the program's end of
// the socket closes (the program ended, whichever way), releases what is still held with an X
// connection of its own and exits. It opens no X connection before that, and only when something
// is held.

#include <memory>
#include <string>

#include "input/held_input_reporting.h"

namespace tandemo_helper {

// Forks the keeper and returns the program's end, to give to HeldInputReportingSynthesizer.
// Null when the keeper cannot be started; remote input then works as before, without it.
// `display_name` as XOpenDisplay takes it; empty means $DISPLAY.
std::shared_ptr<HeldInputSink> start_held_input_keeper(const std::string& display_name = {});

}  // namespace tandemo_helper
