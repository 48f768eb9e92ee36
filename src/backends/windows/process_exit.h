#pragma once

// The one way the Windows program ends its own process: what must not outlive it on the desktop
// (the notification-area icon above all, which the shell would otherwise keep until the pointer
// passes over it) is taken away first, then the process ends at once, without static destructors
// or exit handlers running under threads that may still be busy.

#include <functional>

namespace tandemo_helper {

// Runs `clean_up` (on the calling thread) before the process ends through end_process or
// run_exit_clean_ups. Each clean-up runs at most once.
void add_exit_clean_up(std::function<void()> clean_up);

// The clean-ups, newest first; later calls run nothing more.
void run_exit_clean_ups();

[[noreturn]] void end_process(int status);

}  // namespace tandemo_helper
