/*
 * Creates host windows and reads or changes their size and place. Callers give sizes of the client
 * area, as logical units with a scale or as physical pixels, while Win32 takes the outer
 * rectangle, so creation, the minimum size and inner resizing go through outer_rect first. Changes
 * to an existing window leave its stacking order and activation alone.
 */
#include "backends/windows/host_window_place.h"

#include <cmath>
#include <string>

#include "backends/windows/program_icon.h"
#include "backends/windows/wide_text.h"
#include "backends/windows/win32_error.h"

namespace tandemo_helper {
namespace {

constexpr const wchar_t* kWindowClass = L"TandemoWebWindow";

// Wrap the Win32 call directly: the text comes from the thread's last error, which another call in
// between could replace.
Result<void> checked(BOOL ok, const char* what) {
  if (!ok)
    return make_error(std::string(what) + ": " + last_error_text());
  return {};
}

// The lambda runs on the first call only and its outcome is kept, so a failed registration is not
// tried again.
bool register_window_class() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hIcon = program_icon();
    window_class.lpszClassName = kWindowClass;
    return RegisterClassExW(&window_class) != 0;
  }();
  return registered;
}

}  // namespace

// At scale 1.5, an 800 by 600 inner size becomes 1200 by 900 pixels, with the frame measured at
// 144 DPI.
Result<HWND> create_host_window(const HostWindowLook& look, const WindowOptions& options,
                                double scale) {
  if (!register_window_class())
    return make_error("cannot register the window class: " + last_error_text());
  // The inner size is logical; the frame comes from the system at the monitor's scale.
  const RECT frame = outer_rect(look,
                                RECT{0, 0, static_cast<LONG>(std::lround(options.width * scale)),
                                     static_cast<LONG>(std::lround(options.height * scale))},
                                static_cast<UINT>(std::lround(scale * 96)));
  // Without a position the system picks one for an overlapped window; a frameless look is
  // WS_POPUP, for which CW_USEDEFAULT means 0.
  const int x = options.position ? options.position->x : CW_USEDEFAULT;
  const int y = options.position ? options.position->y : CW_USEDEFAULT;
  // The frame is laid around a client area at 0, 0, so its left and top can be negative; the
  // differences give the outer size.
  HWND window =
      CreateWindowExW(look.extended_style, kWindowClass, to_wide(options.title).c_str(), look.style,
                      x, y, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                      GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr)
    return make_error("cannot create the window: " + last_error_text());
  return window;
}

void limit_host_track_size(MINMAXINFO& limits, const HostWindowLook& look,
                           const WindowOptions& options, double scale) {
  // A missing minimum counts as 0 just to measure the frame; its limit then stays as the caller
  // passed it.
  const RECT frame =
      outer_rect(look,
                 RECT{0, 0, static_cast<LONG>(std::lround(options.min_width.value_or(0) * scale)),
                      static_cast<LONG>(std::lround(options.min_height.value_or(0) * scale))},
                 static_cast<UINT>(std::lround(scale * 96)));
  if (options.min_width)
    limits.ptMinTrackSize.x = frame.right - frame.left;
  if (options.min_height)
    limits.ptMinTrackSize.y = frame.bottom - frame.top;
}

Result<PhysicalSize> host_outer_size(HWND window) {
  RECT rect{};
  if (Result<void> ok = checked(GetWindowRect(window, &rect), "GetWindowRect"); !ok)
    return ok.error();
  return PhysicalSize{static_cast<uint32_t>(rect.right - rect.left),
                      static_cast<uint32_t>(rect.bottom - rect.top)};
}

Result<PhysicalSize> host_inner_size(HWND window) {
  RECT rect{};
  if (Result<void> ok = checked(GetClientRect(window, &rect), "GetClientRect"); !ok)
    return ok.error();
  // A client rectangle starts at 0, 0, so its right and bottom are the width and height.
  return PhysicalSize{static_cast<uint32_t>(rect.right), static_cast<uint32_t>(rect.bottom)};
}

Result<void> set_host_inner_size(HWND window, const HostWindowLook& look, PhysicalSize size) {
  const RECT frame =
      outer_rect(look, RECT{0, 0, static_cast<LONG>(size.width), static_cast<LONG>(size.height)},
                 GetDpiForWindow(window));
  // SWP_NOMOVE has the zero position ignored: the top-left corner stays where it is.
  return checked(SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left,
                              frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE),
                 "SetWindowPos");
}

Result<void> set_host_outer_position(HWND window, PhysicalPosition position) {
  return checked(SetWindowPos(window, nullptr, position.x, position.y, 0, 0,
                              SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE),
                 "SetWindowPos");
}

Result<void> set_host_outer_rect(HWND window, const RECT& place) {
  return checked(SetWindowPos(window, nullptr, place.left, place.top, place.right - place.left,
                              place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE),
                 "SetWindowPos");
}

}  // namespace tandemo_helper
