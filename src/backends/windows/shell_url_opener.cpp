#include "backends/windows/shell_url_opener.h"

// shellapi.h builds on the types of windows.h, so the order matters.
#include <windows.h>

#include <shellapi.h>

#include "backends/windows/wide_text.h"
#include "backends/windows/win32_error.h"

namespace tandemo_helper {

Result<void> ShellUrlOpener::open_url(std::string_view url) {
  const std::wstring target = to_wide(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The call may run on a thread that ends soon after: wait until the handler has the URL.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = nullptr;  // the default verb
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info))
    return make_error(last_error_text());
  return {};
}

}  // namespace tandemo_helper
