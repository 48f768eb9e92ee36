#pragma once

// How one argument is written on a Windows command line. Needed wherever a command line is put
// together for a Windows program: the installer's relaunch arguments, a restart, a test's child.

#include <string>
#include <string_view>

namespace tandemo_helper {

// Quotes one argument so that the Windows command-line parser (CommandLineToArgvW and the C
// runtime) reads it back unchanged.
std::string quote_windows_argument(std::string_view argument);

}  // namespace tandemo_helper
