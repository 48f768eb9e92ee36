#include "backends/windows/host_window.h"

#include <dwmapi.h>

#include "backends/windows/indicator_style.h"

namespace tandemo_helper {
namespace {

// The timer that puts a keep-on-top window back at the top of the stack, and its period.
constexpr UINT_PTR kKeepOnTopTimer = 0x7A4D;
constexpr UINT kKeepOnTopPeriodMs = 250;

bool foreign_window_above(HWND window) {
  for (HWND above = GetWindow(window, GW_HWNDPREV); above != nullptr;
       above = GetWindow(above, GW_HWNDPREV)) {
    DWORD process = 0;
    GetWindowThreadProcessId(above, &process);
    if (process != GetCurrentProcessId() && IsWindowVisible(above))
      return true;
  }
  return false;
}

constexpr DWORD kExcludeFromCapture = 0x11;  // WDA_EXCLUDEFROMCAPTURE, Windows 10 2004 and later

// DWM draws a frameless window's shadow only while a sliver of its frame reaches into the client
// area; one pixel on each side, under the page, is enough.
constexpr MARGINS kShadowMargins{1, 1, 1, 1};

bool has_system_frame(const HostWindowLook& look) {
  return (look.style & (WS_THICKFRAME | WS_CAPTION)) != 0;
}

// The depth of the resize border the system would give the window at its DPI.
int resize_border(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  return GetSystemMetricsForDpi(SM_CXFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
}

void compose(HWND window, const HostWindowLook& look) {
  if (look.transparent) {
    // Blur behind an empty region blurs nothing but has DWM honour the alpha of what the window
    // paints: the cleared background, and the web view's own clear pixels above it, show the
    // desktop. A layered window would not do: its surface leaves out the web view's child window.
    HRGN nowhere = CreateRectRgn(0, 0, -1, -1);
    DWM_BLURBEHIND blur{};
    blur.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
    blur.fEnable = TRUE;
    blur.hRgnBlur = nowhere;
    DwmEnableBlurBehindWindow(window, &blur);
    DeleteObject(nowhere);
  }
  if (look.shadow)
    DwmExtendFrameIntoClientArea(window, &kShadowMargins);
}

// The window's region: its rectangle with ends rounded by half its shorter side. The region's
// right and bottom edges lie outside it, hence one more pixel each way.
void shape_as_pill(HWND window) {
  RECT place{};
  if (!GetWindowRect(window, &place))
    return;
  const int width = place.right - place.left;
  const int height = place.bottom - place.top;
  const int diameter = width < height ? width : height;
  HRGN region = CreateRoundRectRgn(0, 0, width + 1, height + 1, diameter, diameter);
  // The system owns a region it was given.
  if (region != nullptr && !SetWindowRgn(window, region, TRUE))
    DeleteObject(region);
}

}  // namespace

HostWindowLook host_window_look(const WindowOptions& options) {
  HostWindowLook look;
  look.frameless = !options.decorations;
  look.transparent = options.transparent;
  look.pill = options.rounded_ends;
  look.resizable = options.resizable;
  if (!options.transparent)
    look.background = options.background_color;
  // A shadow would outline the whole rectangle of a window whose page leaves most of it clear,
  // or that is cut to a pill.
  look.shadow = look.frameless && options.shadow && !options.transparent && !look.pill;

  if (look.frameless) {
    look.style = WS_POPUP | WS_CLIPCHILDREN;
    // The shadow comes with a system frame, which WM_NCCALCSIZE then takes away again: a thick
    // one where the user may resize the window, a fixed one elsewhere.
    if (look.shadow)
      look.style |= options.resizable ? WS_THICKFRAME : WS_CAPTION;
  } else {
    look.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    if (options.resizable)
      look.style |= WS_THICKFRAME;
  }
  if (options.minimizable && !look.frameless)
    look.style |= WS_MINIMIZEBOX;
  if (options.maximizable && options.resizable && !look.frameless)
    look.style |= WS_MAXIMIZEBOX;

  if (options.always_on_top) {
    look.extended_style |= WS_EX_TOPMOST;
    look.keep_on_top = true;
  }
  if (options.skip_taskbar)
    look.extended_style |= WS_EX_TOOLWINDOW;
  if (!options.focusable)
    look.extended_style |= WS_EX_NOACTIVATE;
  if (options.click_through)
    look.extended_style |= WS_EX_LAYERED | WS_EX_TRANSPARENT;
  // Shown on every virtual desktop (`all_workspaces`): Windows offers applications no public
  // call for it (only the user can pin a window to all desktops), so a window stays on the
  // desktop it was made on.
  return look;
}

RECT outer_rect(const HostWindowLook& look, RECT inner, UINT dpi) {
  if (look.frameless)
    return inner;
  AdjustWindowRectExForDpi(&inner, look.style, FALSE, look.extended_style, dpi);
  return inner;
}

void apply_host_window_effects(HWND window, const HostWindowLook& look,
                               const WindowOptions& options) {
  if (look.keep_on_top)
    SetTimer(window, kKeepOnTopTimer, kKeepOnTopPeriodMs, nullptr);
  // A layered window is invisible until it has its attributes: fully opaque, as a whole.
  if (options.click_through)
    SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
  compose(window, look);
  if (look.pill)
    shape_as_pill(window);
  // The window procedure that removes the frame came after the window's first WM_NCCALCSIZE.
  if (has_system_frame(look) && look.frameless) {
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (options.hidden_from_capture)
    SetWindowDisplayAffinity(window, kExcludeFromCapture);
}

bool place_indicator_strip(HWND window, const RECT& place) {
  const bool click_through = apply_indicator_style(window, place);
  InvalidateRect(window, nullptr, TRUE);
  return click_through;
}

std::optional<LRESULT> host_window_message(HWND window, const HostWindowLook& look, UINT message,
                                           WPARAM wparam, LPARAM lparam) {
  const bool framed_frameless = look.frameless && has_system_frame(look);
  switch (message) {
    case WM_WINDOWPOSCHANGING: {
      // Whoever moves the window in the stack (the window manager, another program, a peer
      // driving the keyboard), it stays at the top.
      auto* place = reinterpret_cast<WINDOWPOS*>(lparam);
      if (look.keep_on_top && !(place->flags & SWP_NOZORDER))
        place->hwndInsertAfter = HWND_TOPMOST;
      return std::nullopt;
    }
    case WM_TIMER:
      if (wparam != kKeepOnTopTimer)
        return std::nullopt;
      // A window of another program made topmost after this one stands above it: this one goes
      // back on top (the program's own windows keep the order it gave them).
      if (IsWindowVisible(window) && foreign_window_above(window)) {
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
      }
      return 0;
    case WM_NCCALCSIZE:
      if (!framed_frameless || wparam == FALSE)
        return std::nullopt;
      // The client area takes the whole window. A maximized window reaches past the monitor
      // by its resize border: that much is kept off the client area.
      if (IsZoomed(window)) {
        auto* sizes = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
        const int border = resize_border(window);
        InflateRect(&sizes->rgrc[0], -border, -border);
      }
      return 0;
    case WM_NCHITTEST: {
      if (!framed_frameless)
        return std::nullopt;
      RECT place{};
      GetWindowRect(window, &place);
      const POINT point{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
      return frameless_hit_test(place, point, resize_border(window),
                                look.resizable && !IsZoomed(window));
    }
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(window, &client);
      auto* context = reinterpret_cast<HDC>(wparam);
      if (look.transparent) {
        // GDI's black is all zero, alpha too: nothing but what lies behind the window.
        FillRect(context, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        return 1;
      }
      if (!look.background)
        return std::nullopt;
      // The window's own colour shows until the web view paints.
      HBRUSH brush = CreateSolidBrush(
          RGB(look.background->red, look.background->green, look.background->blue));
      FillRect(context, &client, brush);
      DeleteObject(brush);
      return 1;
    }
    case WM_SIZE:
      if (look.pill)
        shape_as_pill(window);
      return std::nullopt;
    case WM_DWMCOMPOSITIONCHANGED:
      // DWM forgets what was asked of it when composition restarts.
      compose(window, look);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

LRESULT frameless_hit_test(const RECT& window, POINT point, int border, bool resizable) {
  if (!PtInRect(&window, point))
    return HTNOWHERE;
  if (!resizable)
    return HTCLIENT;
  const bool left = point.x < window.left + border;
  const bool right = point.x >= window.right - border;
  const bool top = point.y < window.top + border;
  const bool bottom = point.y >= window.bottom - border;
  if (top)
    return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
  if (bottom)
    return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
  if (left)
    return HTLEFT;
  if (right)
    return HTRIGHT;
  return HTCLIENT;
}

}  // namespace tandemo_helper
