#pragma once

// The operating system's thread support, for tests that run real threads with a stack size, and
// the name a thread shows to debuggers and process tools, read back the operating system's way.

#include <string>
#include <thread>

#if defined(_WIN32)
#include <pthread.h>
#include <windows.h>

#include "backends/windows/win32_threads.h"

namespace tandemo_helper::test {
using NativeThreads = Win32Threads;

inline std::string native_thread_name(std::thread& thread) {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const auto get_description = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  PWSTR wide = nullptr;
  if (!get_description || FAILED(get_description(pthread_gethandle(thread.native_handle()), &wide)))
    return "(unreadable)";
  std::string name;
  for (const wchar_t* c = wide; *c; ++c)
    name += *c < 0x80 ? static_cast<char>(*c) : '?';
  LocalFree(wide);
  return name;
}
}  // namespace tandemo_helper::test
#else
#include <pthread.h>

#include "backends/linux/posix_threads.h"

namespace tandemo_helper::test {
using NativeThreads = PosixThreads;

inline std::string native_thread_name(std::thread& thread) {
  char name[16] = {};
  if (pthread_getname_np(thread.native_handle(), name, sizeof name) != 0)
    return "(unreadable)";
  return name;
}
}  // namespace tandemo_helper::test
#endif
