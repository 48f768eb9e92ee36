#include "backends/windows/win32_threads.h"

#include <windows.h>
// After windows.h: winpthreads hands out the Win32 handle behind a std::thread.
#include <pthread.h>

#include "backends/windows/wide_text.h"
#include "backends/windows/win32_error.h"

namespace tandemo_helper {

void Win32Threads::set_name(std::thread& thread, std::string_view name) {
  // Windows 10 1607 and later; looked up at run time, as mingw's headers do not declare it.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  const HANDLE handle = pthread_gethandle(thread.native_handle());
  if (set_description && handle)
    set_description(handle, to_wide(name).c_str());
}

Result<void> Win32Threads::run_with_stack_size(std::size_t stack_size, std::function<void()> body) {
  // std::thread cannot choose its stack, so this is a Win32 thread of its own. The size is the
  // reservation: pages are committed only as the stack grows into them.
  const HANDLE thread = CreateThread(
      nullptr, stack_size,
      [](void* arg) -> DWORD {
        (*static_cast<std::function<void()>*>(arg))();
        return 0;
      },
      &body, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread)
    return make_error("cannot start thread: " + last_error_text());
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace tandemo_helper
