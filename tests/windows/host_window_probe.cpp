// The windows that hold web views, made by the shell's own host-window code without a web view
// (wine has no WebView2 runtime), for host_window_e2e.py, which looks at them from another
// process:
//
//   show KIND X Y W H SECONDS   a window of one kind of options, at that client place; prints
//                               "ready" once it is shown
//   inspect TITLE               styles, layering, rectangles and hit-test answers of the window
//                               with that title, as another process sees them
//
// The kinds are the options the program's windows use: "framed" (the main window), "frameless"
// (the consent prompt), "banner" (frameless and kept on top), "frameless-resizable", "strip" (an
// indicator strip, with
// its native recipe), "transparent" and "transparent-click-through".

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "backends/windows/host_window.h"
#include "backends/windows/message_window.h"
#include "backends/windows/wide_text.h"

namespace tandemo_helper {
namespace {

void say(const std::string& line) {
  std::cout << line << std::endl;  // flushed: the script reads lines as they come
}

std::string hex(LONG_PTR value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

std::optional<WindowOptions> options_of(const std::string& kind) {
  WindowOptions options;
  options.title = "Tandemo host " + kind;
  options.background_color = Rgba{30, 60, 200, 255};
  if (kind == "framed")
    return options;
  options.decorations = false;
  options.resizable = false;
  options.minimizable = false;
  options.maximizable = false;
  if (kind == "frameless")
    return options;
  if (kind == "frameless-resizable") {
    options.resizable = true;
    return options;
  }
  if (kind == "strip") {
    options.shadow = false;
    options.always_on_top = true;
    options.skip_taskbar = true;
    options.focused = false;
    options.focusable = false;
    options.click_through = true;
    options.hidden_from_capture = true;
    options.background_color = Rgba{220, 38, 38, 255};
    return options;
  }
  if (kind == "banner") {
    options.rounded_ends = true;
    options.always_on_top = true;
    options.skip_taskbar = true;
    options.closable = false;
    return options;
  }
  options.transparent = true;
  if (kind == "transparent")
    return options;
  if (kind == "transparent-click-through") {
    options.click_through = true;
    return options;
  }
  return std::nullopt;
}

HostWindowLook look;

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (std::optional<LRESULT> answer = host_window_message(window, look, message, wparam, lparam))
    return *answer;
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int show(const std::string& kind, char** place_args) {
  const std::optional<WindowOptions> options = options_of(kind);
  if (!options) {
    say("unknown kind " + kind);
    return 2;
  }
  look = host_window_look(*options);
  const int x = std::atoi(place_args[0]);
  const int y = std::atoi(place_args[1]);
  const RECT inner{x, y, x + std::atoi(place_args[2]), y + std::atoi(place_args[3])};

  // As the shell does it: a class with the default procedure, the window, then its own procedure
  // and the effects.
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  window_class.lpszClassName = L"TandemoHostProbe";
  RegisterClassExW(&window_class);
  const RECT outer = outer_rect(look, inner, 96);
  HWND window = CreateWindowExW(look.extended_style, window_class.lpszClassName,
                                to_wide(options->title).c_str(), look.style, outer.left, outer.top,
                                outer.right - outer.left, outer.bottom - outer.top, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) {
    say("error cannot create the window");
    return 1;
  }
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&procedure));
  apply_host_window_effects(window, look, *options);
  if (kind == "strip") {
    place_indicator_strip(window, inner);
  } else {
    ShowWindow(window, options->focusable ? SW_SHOW : SW_SHOWNOACTIVATE);
  }
  UpdateWindow(window);
  say("ready");
  SetTimer(nullptr, 0, static_cast<UINT>(std::atoi(place_args[4])) * 1000,
           [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(0); });
  return run_message_loop();
}

LRESULT hit_test(HWND window, int x, int y) {
  return SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y));
}

int inspect(const std::string& title) {
  HWND window = FindWindowW(nullptr, to_wide(title).c_str());
  if (window == nullptr) {
    say("no window");
    return 1;
  }
  RECT outer{};
  RECT client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  std::string layered = "none";
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  if (GetLayeredWindowAttributes(window, &key, &alpha, &flags))
    layered = std::to_string(alpha) + "/" + std::to_string(flags);
  const int middle_y = (outer.top + outer.bottom) / 2;
  say("style " + hex(GetWindowLongPtrW(window, GWL_STYLE)) + " exstyle " +
      hex(GetWindowLongPtrW(window, GWL_EXSTYLE)) + " layered " + layered + " outer " +
      std::to_string(outer.right - outer.left) + "x" + std::to_string(outer.bottom - outer.top) +
      " client " + std::to_string(client.right) + "x" + std::to_string(client.bottom) +
      " hit centre " + std::to_string(hit_test(window, (outer.left + outer.right) / 2, middle_y)) +
      " left " + std::to_string(hit_test(window, outer.left + 1, middle_y)) + " top-left " +
      std::to_string(hit_test(window, outer.left + 1, outer.top + 1)));
  return 0;
}

}  // namespace
}  // namespace tandemo_helper

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "show" && argc == 8)
    return tandemo_helper::show(argv[2], argv + 3);
  if (command == "inspect" && argc == 3)
    return tandemo_helper::inspect(argv[2]);
  tandemo_helper::say("usage: tandemo-host-window-probe show KIND X Y W H SECONDS | inspect TITLE");
  return 2;
}
