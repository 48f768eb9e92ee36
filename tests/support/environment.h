#pragma once

// Setting and removing this process's environment variables from a test. Values are UTF-8; on
// Windows they are set in the UTF-16 environment, where a program reads them whole.

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "base/utf8.h"

namespace tandemo_helper::test {

#if defined(_WIN32)
// Sets a UTF-16 value as it is, unpaired surrogates included.
inline void set_environment_utf16(const char* name, const std::u16string& value) {
  const std::u16string name16 = utf8_to_utf16_strict(name).value();
  _wputenv_s(std::wstring(name16.begin(), name16.end()).c_str(),
             std::wstring(value.begin(), value.end()).c_str());
}
#endif

inline void set_environment(const char* name, const char* value) {
#if defined(_WIN32)
  const std::optional<std::u16string> wide = utf8_to_utf16_strict(value);
  if (!wide)
    throw std::invalid_argument("the Windows environment holds only well-formed text");
  set_environment_utf16(name, *wide);
#else
  ::setenv(name, value, 1);
#endif
}

inline void unset_environment(const char* name) {
#if defined(_WIN32)
  _putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

}  // namespace tandemo_helper::test
