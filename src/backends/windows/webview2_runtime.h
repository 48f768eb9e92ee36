#pragma once

// The WebView2 runtime shows every window of the program; without it the program cannot start.

#include <optional>
#include <string>

namespace tandemo_helper {

// The version of the WebView2 runtime the loader finds for this user, or nothing when none is
// installed.
std::optional<std::wstring> installed_webview2_runtime();

// Tells the user, in a message box, that the WebView2 runtime is missing and where to get it, and
// returns the status the program ends with. Called before anything else is created, so ending
// then leaves nothing behind.
int report_missing_webview2_runtime();

inline constexpr int kMissingWebView2RuntimeStatus = 3;

}  // namespace tandemo_helper
