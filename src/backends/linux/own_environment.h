#pragma once

// Settings the program gives WebKit through its own environment, the only way WebKit takes them,
// and keeps from the programs it starts: the user's browser, above all, must run as the user's
// environment says.
//
// The renderer, on X11: the program's web views composite nothing there (the chat page draws
// without hardware acceleration, and its own small pages need none), yet WebKit's DMABuf renderer
// would bring up EGL in this process while the first page waits for it: with Mesa's software
// rasteriser, its JIT and a thread per core, that is the largest part of the start-up.

#include <string_view>
#include <vector>

namespace tandemo_helper {

// Sets the program's variables where the user's environment does not set them already. Call
// before WebKit draws its first page.
void set_own_environment();

// The names of the variables that set_own_environment added; those the user set stay the user's.
std::vector<const char*> own_variables();

// Whether an environment entry ("NAME=value") is one that set_own_environment added.
bool is_own_environment_entry(std::string_view entry);

// Takes the program's variables out of this process's environment again, before this process
// becomes another one (which sets them again if it is the program itself).
void clear_own_environment();

}  // namespace tandemo_helper
