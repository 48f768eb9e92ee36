#include "backends/windows/win32_error.h"

#include <windows.h>

#include <system_error>

namespace tandemo_helper {

std::string win32_error_text(std::uint32_t code) {
  std::string text = std::system_category().message(static_cast<int>(code));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
    text.pop_back();
  return text + " (error " + std::to_string(code) + ")";
}

std::string last_error_text() {
  return win32_error_text(GetLastError());
}

}  // namespace tandemo_helper
