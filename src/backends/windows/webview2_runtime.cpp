#include <windows.h>

#include <WebView2.h>

#include "backends/windows/webview2_runtime.h"

namespace tandemo_helper {

std::optional<std::wstring> installed_webview2_runtime() {
  LPWSTR version = nullptr;
  const HRESULT result = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
  if (FAILED(result) || version == nullptr)
    return std::nullopt;
  std::wstring text(version);
  CoTaskMemFree(version);
  return text;
}

int report_missing_webview2_runtime() {
  MessageBoxW(nullptr,
              L"Tandemo needs the Microsoft Edge WebView2 Runtime, which is not installed on this "
              L"computer.\n\n"
              L"Install the Evergreen WebView2 Runtime from "
              L"https://developer.microsoft.com/microsoft-edge/webview2/ and start Tandemo again.",
              L"Tandemo", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  return kMissingWebView2RuntimeStatus;
}

}  // namespace tandemo_helper
