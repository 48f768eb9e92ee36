#include "backends/linux/x11_indicator_stack.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "base/handle.h"

namespace tandemo_helper {
namespace {

// How often the windows are raised at most: another client raising over them as often as it
// can gets an answer a few times a second, not a busy loop of both.
constexpr std::chrono::milliseconds kLeastRestackInterval{100};

struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool overlaps(const Area& other) const {
    return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
           other.y < y + height;
  }
};

// Where a root child is, if it is on the screen. Input-only windows count: one over the banner
// would take the clicks meant for its Stop button.
std::optional<Area> shown_area(Display* display, ::Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
    return std::nullopt;
  const int border = attributes.border_width;
  return Area{attributes.x, attributes.y, attributes.width + 2 * border,
              attributes.height + 2 * border};
}

}  // namespace

X11IndicatorStack::~X11IndicatorStack() {
  windows_.clear();
  release(None);
}

void X11IndicatorStack::keep(::Window window) {
  if (window == None || std::find(windows_.begin(), windows_.end(), window) != windows_.end())
    return;
  windows_.push_back(window);
  if (root_ == nullptr) {
    root_ = gdk_get_default_root_window();
    // The root's substructure: every child mapped, moved or restacked, whoever did it.
    root_events_before_ = gdk_window_get_events(root_);
    gdk_window_set_events(root_,
                          static_cast<GdkEventMask>(root_events_before_ | GDK_SUBSTRUCTURE_MASK));
    gdk_window_add_filter(root_, on_root_event, this);
  }
  schedule_check();
}

void X11IndicatorStack::release(::Window window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  if (!windows_.empty() || root_ == nullptr)
    return;
  gdk_window_remove_filter(root_, on_root_event, this);
  gdk_window_set_events(root_, root_events_before_);
  root_ = nullptr;
  if (due_ != 0) {
    g_source_remove(due_);
    due_ = 0;
  }
}

GdkFilterReturn X11IndicatorStack::on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<X11IndicatorStack*>(data);
  switch (static_cast<const XEvent*>(xevent)->type) {
    case MapNotify:
    case ConfigureNotify:
    case CirculateNotify:
    case ReparentNotify:
      self->schedule_check();
      break;
    default:
      break;
  }
  return GDK_FILTER_CONTINUE;
}

void X11IndicatorStack::schedule_check() {
  if (due_ != 0)
    return;
  const auto since = std::chrono::steady_clock::now() - last_restack_;
  const auto wait =
      since >= kLeastRestackInterval
          ? std::chrono::milliseconds(0)
          : std::chrono::duration_cast<std::chrono::milliseconds>(kLeastRestackInterval - since);
  // From the event loop: a burst of root events (a window being dragged) makes one check.
  due_ = g_timeout_add(static_cast<guint>(wait.count()) + 1, on_check_due, this);
}

gboolean X11IndicatorStack::on_check_due(gpointer data) {
  auto* self = static_cast<X11IndicatorStack*>(data);
  self->due_ = 0;
  self->check();
  return G_SOURCE_REMOVE;
}

bool X11IndicatorStack::covered(Display* display, ::Window root) const {
  ::Window root_found = None;
  ::Window parent = None;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root_found, &parent, &children, &count))
    return false;
  Handle<::Window, XFree> owned(children);
  // Bottom to top: a window of another client counts once it lies over a kept one below it.
  std::vector<Area> kept_below;
  for (unsigned int i = 0; i < count; ++i) {
    const bool kept = std::find(windows_.begin(), windows_.end(), children[i]) != windows_.end();
    if (!kept && kept_below.empty())
      continue;
    const std::optional<Area> area = shown_area(display, children[i]);
    if (!area)
      continue;
    if (kept) {
      kept_below.push_back(*area);
    } else if (std::any_of(kept_below.begin(), kept_below.end(),
                           [&](const Area& below) { return below.overlaps(*area); })) {
      return true;
    }
  }
  return false;
}

void X11IndicatorStack::check() {
  if (root_ == nullptr || windows_.empty())
    return;
  GdkDisplay* display = gdk_window_get_display(root_);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  // Windows come and go between the listing and each question about them.
  gdk_x11_display_error_trap_push(display);
  if (covered(xdisplay, GDK_WINDOW_XID(root_))) {
    for (::Window window : windows_)
      XRaiseWindow(xdisplay, window);
    last_restack_ = std::chrono::steady_clock::now();
  }
  gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace tandemo_helper
