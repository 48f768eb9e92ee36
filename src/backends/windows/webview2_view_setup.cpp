#include "backends/windows/webview2_view_setup.h"

#include <string_view>

#include "backends/windows/webview2_channel.h"
#include "backends/windows/webview2_com.h"
#include "backends/windows/wide_text.h"

namespace tandemo_helper {
namespace {

// Initialization scripts of WebView2 run in every frame: the top frame is picked in the page.
std::wstring top_frame_only(std::string_view script) {
  std::string wrapped = "if (window === window.top) {\n";
  wrapped += script;
  wrapped += "\n}\n";
  return to_wide(wrapped);
}

}  // namespace

void prepare_web_view(ICoreWebView2Controller* controller, ICoreWebView2* view,
                      const WindowOptions& options) {
  if (auto colored = ComRef<ICoreWebView2Controller>::retain(controller)
                         .query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    COREWEBVIEW2_COLOR color{255, 255, 255, 255};
    if (options.transparent)
      color = COREWEBVIEW2_COLOR{0, 0, 0, 0};
    else if (options.background_color)
      color = COREWEBVIEW2_COLOR{options.background_color->alpha, options.background_color->red,
                                 options.background_color->green, options.background_color->blue};
    colored->put_DefaultBackgroundColor(color);
  }
  ComRef<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view->get_Settings(settings.put())) && settings) {
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
  }
}

std::vector<std::wstring> document_start_scripts(const WindowOptions& options) {
  std::vector<std::wstring> scripts;
  for (const std::string& script : options.top_frame_scripts)
    scripts.push_back(top_frame_only(script));
  scripts.push_back(top_frame_only(channel_invoke_script()));
  scripts.push_back(top_frame_only(webview2_relay_script()));
  return scripts;
}

}  // namespace tandemo_helper
