// The window contract against the WebView2 shell under wine, with the stand-in WebView2 runtime
// beside the test program: the display's own answers come from Win32 (the window list, its
// visibility and rectangles), not from the shell.

#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "backends/windows/webview2_shell.h"
#include "backends/windows/webview2_window.h"
#include "backends/windows/wide_text.h"
#include "window_contract.h"

namespace tandemo_helper {
namespace {

class WebView2ShellUnderTest final : public ShellUnderTest {
 public:
  explicit WebView2ShellUnderTest(WebView2Shell& shell) : shell_(shell) {}

  WindowShell& shell() override { return shell_; }

  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::optional<SystemWindow> system_window(const std::string& title) override {
    struct Search {
      std::wstring title;
      HWND found = nullptr;
    } search{to_wide(title)};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* wanted = reinterpret_cast<Search*>(data);
          wchar_t text[256] = {};
          GetWindowTextW(window, text, 256);
          if (wanted->title != text)
            return TRUE;
          wanted->found = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr)
      return std::nullopt;
    RECT rect{};
    GetWindowRect(search.found, &rect);
    return SystemWindow{IsWindowVisible(search.found) != FALSE,
                        {rect.left, rect.top},
                        {static_cast<uint32_t>(rect.right - rect.left),
                         static_cast<uint32_t>(rect.bottom - rect.top)}};
  }

  // The stand-in runs no scripts: it tells which it executed in the loaded page, and a call
  // contractMark('m') there is taken as the mark it leaves.
  std::optional<std::string> page_marks(Window& window) override {
    auto* web = dynamic_cast<WebView2Window*>(&window);
    using Query = int (*)(HWND, char*, int);
    auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"WebView2Loader.dll"), "StandInScriptsInPage")));
    if (web == nullptr || query == nullptr)
      return std::nullopt;
    const int length = query(web->handle(), nullptr, 0);
    if (length < 0)
      return std::nullopt;
    std::string scripts(static_cast<std::size_t>(length) + 1, '\0');
    query(web->handle(), scripts.data(), length + 1);
    scripts.resize(static_cast<std::size_t>(length));
    std::string marks;
    constexpr std::string_view kCall = "contractMark('";
    for (std::size_t at = 0; (at = scripts.find(kCall, at)) != std::string::npos;) {
      at += kCall.size();
      const std::size_t end = scripts.find('\'', at);
      if (end == std::string::npos)
        break;
      marks += (marks.empty() ? "" : " ") + scripts.substr(at, end - at);
      at = end;
    }
    return marks;
  }

 private:
  WebView2Shell& shell_;
};

}  // namespace
}  // namespace tandemo_helper

int main(int argc, char** argv) {
  using namespace tandemo_helper;
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests))
    return RUN_ALL_TESTS();
  // WebView2 runs in a single-threaded apartment on its UI thread, as the program's does.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
    std::fprintf(stderr, "cannot enter a COM apartment\n");
    return 1;
  }
  WebView2Shell shell(
      [](std::string_view) {
        return std::optional<AppPage>(AppPage{kContractPage, "text/html"});
      },
      L"");
  if (Result<void> started = shell.start(); !started) {
    std::fprintf(stderr, "the shell did not start: %s\n", started.error().message.c_str());
    return 1;
  }
  WebView2ShellUnderTest under_test(shell);
  set_shell_under_test(&under_test);
  return RUN_ALL_TESTS();
}
