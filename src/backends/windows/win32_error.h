#pragma once

// The system's own text for a Win32 error code, the form every Windows backend reports errors in.

#include <cstdint>
#include <string>

namespace tandemo_helper {

// "<text> (error <code>)" for `code`.
std::string win32_error_text(std::uint32_t code);
// The same for GetLastError() as it is now.
std::string last_error_text();

}  // namespace tandemo_helper
