#pragma once

// The web view's events for one window: each goes to the page's rules of the window it belongs
// to (page/page_policy.h), and their answer is carried out on the view; the page's messages go to
// the channel. Every handler holds its window weakly: an event that comes after the window has
// gone changes nothing, or refuses what it asks (a sign-in box, a download).

#include <windows.h>

#include <WebView2.h>

#include <memory>
#include <optional>
#include <string>

namespace tandemo_helper {

class WebView2Window;

// Registers the handlers on `view`, the web view `window` has just been given.
void attach_webview2_events(ICoreWebView2* view, const std::shared_ptr<WebView2Window>& window);

// The address the view shows or loads; nullopt where it gives none.
std::optional<std::string> view_source(ICoreWebView2* view);

}  // namespace tandemo_helper
