#pragma once

// The program's own icon: the executable's icon resource 32512. A program built without one has
// no icon, and nothing stands in for it.

#include <windows.h>

namespace tandemo_helper {

inline HICON program_icon() {
  return LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512));
}

}  // namespace tandemo_helper
