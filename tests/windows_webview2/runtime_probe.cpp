// Starts as the Windows program does: without the WebView2 runtime it reports that and ends with
// the program's status for it; with one it prints the runtime's version.

#include <cstdio>

#include "backends/windows/webview2_runtime.h"

int main() {
  const auto runtime = tandemo_helper::installed_webview2_runtime();
  if (!runtime)
    return tandemo_helper::report_missing_webview2_runtime();
  std::printf("%ls\n", runtime->c_str());
  return 0;
}
