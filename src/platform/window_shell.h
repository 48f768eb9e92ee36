#pragma once

// The desktop window shell as the portable code sees it: windows found by label, web views,
// monitors and the UI thread. The Linux implementation sits in backends/linux (GTK and
// WebKitGTK); a Windows one (WebView2) implements the same interface.
//
// Threading: every Window method and create_window run on the UI thread only; `post`, `post_after`
// and `exit` may be called from any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/activation.h"

namespace tandemo_helper {

struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

// An opaque or translucent colour, 8 bits per channel.
struct Rgba {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 255;
};

struct Monitor {
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
};

// What a window shows: a remote URL, or a page of the program's own local origin.
struct WindowContent {
  enum class Kind { kRemoteUrl, kAppPage };
  Kind kind = Kind::kAppPage;
  std::string location;  // the URL, or the request path of the embedded page ("/ask.html")
};

// What a window is to the program. The backends choose their native recipe by it (a strip stays
// out of the window manager's hands, the indicators go on the layer shell or the program's own
// stack); the flags below that follow from a role are filled in by `window_options_for` in
// session/window_roles.h, so that no backend has to guess a role from a combination of flags.
enum class WindowRole {
  kNormal,
  kPrompt,           // the consent prompt: on top, framed by its own page, takes the focus
  kIndicatorStrip,   // a red border strip at a screen edge: click-through, never focused
  kIndicatorBanner,  // the banner with the stop button: on top, takes clicks, never the focus
};

// The program's main window, the one that shows the chat service.
inline constexpr const char* kMainWindowLabel = "main";

struct WindowOptions {
  WindowRole role = WindowRole::kNormal;
  std::string label;
  WindowContent content;
  std::string title;
  double width = 800;  // inner size, logical pixels
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<PhysicalPosition> position;  // outer top-left, physical pixels
  bool resizable = true;
  bool decorations = true;
  bool shadow = true;  // the system's drop shadow around a frameless window
  bool transparent = false;
  // Its page draws a pill that fills it (fully rounded ends): nothing of the window shows or
  // takes clicks around the pill.
  bool rounded_ends = false;
  bool always_on_top = false;
  bool all_workspaces = false;  // shown on every virtual desktop
  bool focused = true;          // takes the focus when it appears
  bool focusable = true;        // can take the focus at all
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  std::optional<Rgba> background_color;  // window and web view, before the page paints
  bool skip_taskbar = false;
  bool visible = true;
  bool click_through = false;        // mouse input passes to what lies below
  bool hidden_from_capture = false;  // left out of screenshots and screen sharing
  // Scripts run at document start in the top frame only, before the page's own scripts.
  std::vector<std::string> top_frame_scripts;
  // Main-frame navigations: return false to refuse.
  std::function<bool(std::string_view url)> navigation_filter;
  // Whether a URL is on the service's own origin: only the service's own top-frame loads may
  // ask for credentials or start a download. Unset: nothing may.
  std::function<bool(std::string_view url)> is_service_url;
  // A page starts loading (navigation or reload).
  std::function<void()> on_page_load_started;
  // The user asks to close the window; return true to cancel the close.
  std::function<bool()> on_close_requested;
  // The window no longer shows what it was built to show, and the shell will not bring it back
  // by itself: its page's engine process ended, or something other than the program took the
  // window off the screen. Set, the shell reloads no crashed page in it (that would show it
  // without what its creator put in); the caller decides. UI thread, at most once per window.
  std::function<void()> on_lost;
  // The window's page stopped answering (its engine process hangs): it shows what it showed,
  // but nothing on it works. Set, the shell watches for this while the window lives, ends the
  // hung process and tells the caller, who decides. UI thread, at most once per window.
  std::function<void()> on_unresponsive;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> minimize() = 0;
  virtual Result<void> unminimize() = 0;
  // Brings the window to the front with the keyboard focus, on the program's own account.
  virtual Result<void> set_focus() = 0;
  // The same on behalf of the user action that `activation` stands for, so that the desktop's
  // focus-stealing prevention lets it through. Where the desktop asks for no proof, set_focus.
  virtual Result<void> activate(const Activation& activation) {
    (void)activation;
    return set_focus();
  }
  // The informational form: a short notice (the taskbar button flashes a few times).
  virtual Result<void> request_user_attention() = 0;
  // The critical form, for what waits on the user (the consent prompt): where the desktop has
  // one, it goes on until the window comes to the foreground.
  virtual Result<void> request_critical_attention() { return request_user_attention(); }
  // Whether the window has the keyboard focus; an error when the shell cannot tell.
  virtual Result<bool> has_focus() const = 0;
  // Closes the window without a close request.
  virtual Result<void> destroy() = 0;
  // Closes the window as destroy() does, as far as anyone can see: it leaves the screen at once
  // and its label is free again. What it holds (its web view above all) may be released a little
  // later, when the UI thread has nothing else to do, so that taking several windows off the
  // screen is not held up by tearing each one down.
  virtual Result<void> dismiss() { return destroy(); }
  // Runs `script` in the window's page. A page that has not finished loading (the window's first
  // page above all, right after the window is made) gets it once it has, so that the page's own
  // functions exist; scripts waiting so run in the order they were handed over. A script never
  // runs in another document than the one it was handed to: if that page is replaced before it
  // has loaded, fails to load or loses its engine process, what waited for it is dropped, and
  // whoever keeps state in the page sends it again to the new one (or makes the window anew).
  virtual Result<void> eval(std::string_view script) = 0;
  // Navigates the window's web view to `url` (subject to its navigation filter).
  virtual Result<void> load_url(std::string_view url) = 0;

  virtual Result<PhysicalSize> outer_size() const = 0;
  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Result<void> set_inner_size(PhysicalSize size) = 0;
  virtual Result<void> set_outer_position(PhysicalPosition position) = 0;
  // Moves and sizes the window's outer frame at once, in physical pixels.
  virtual Result<void> set_outer_bounds(PhysicalPosition, PhysicalSize) {
    return make_error("this window cannot be placed");
  }
  // Whether a click at the window's place goes to what lies below it, as the display server
  // routes input at this moment (not what the window was asked to be).
  virtual Result<bool> passes_clicks_through() const {
    return make_error("this window cannot tell where clicks go");
  }
  // The monitor the window is on, when the shell can tell.
  virtual std::optional<Monitor> current_monitor() const = 0;
  virtual std::optional<std::string> url() const = 0;
  // Runs `then` on the UI thread once the window manager has mapped the window and reported its
  // frame, or at once when there is nothing to wait for; after a few seconds it runs anyway.
  virtual void when_framed(std::function<void()> then) = 0;
  // A name for this window that another process can give the display server, so that a window
  // of its own (a desktop dialog) opens over this one as its parent: "wayland:<handle>" or
  // "x11:<id in hexadecimal>", the form the desktop portals take. `done` gets it once, on the UI
  // thread; empty where the window cannot be named (not on the screen, or the display server
  // names no windows across processes). The name holds while the window is on the screen.
  virtual void export_handle(std::function<void(std::string handle)> done) { done({}); }
};

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  virtual Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  virtual std::vector<Monitor> monitors() const = 0;

  // Runs `task` on the UI thread later. Returns false when it cannot be posted.
  virtual bool post(std::function<void()> task) = 0;
  // Runs `task` on the UI thread once `delay` has passed. The event loop keeps the time, so no
  // thread sleeps for it. Returns false when it cannot be posted.
  virtual bool post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // Ends the event loop and the process with `status`.
  virtual void exit(int status) = 0;
  // Hides every window of the program, message boxes included, and hands that to the display
  // server at once: it takes effect even when the UI thread is busy right after. UI thread.
  virtual void hide_all_windows() = 0;
};

}  // namespace tandemo_helper
