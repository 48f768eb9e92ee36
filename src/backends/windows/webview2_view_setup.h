#pragma once

// What a new web view takes from its window's options before its first page: the colour under
// the page, its settings, and the scripts each document starts with.

#include <windows.h>

#include <WebView2.h>

#include <string>
#include <vector>

#include "platform/window_shell.h"

namespace tandemo_helper {

// The colour shown where the page paints nothing, and no status bar, developer tools or zoom.
void prepare_web_view(ICoreWebView2Controller* controller, ICoreWebView2* view,
                      const WindowOptions& options);

// The scripts each top document starts with, as WebView2 takes them: the page's own first, then
// the channel's (its invoke function and the relay).
std::vector<std::wstring> document_start_scripts(const WindowOptions& options);

}  // namespace tandemo_helper
