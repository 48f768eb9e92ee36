#pragma once

// The running executable's full path in its plain form: without the "\\?\" prefix of a verbatim
// path, which command lines and the registry's open commands do not take.

#include <string>

namespace tandemo_helper {

std::wstring running_executable_path();

}  // namespace tandemo_helper
