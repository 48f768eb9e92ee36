#include "backends/linux/input/xtest_connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>

#include <utility>
#include <vector>

#include "backends/linux/input/x_connection_errors.h"

namespace tandemo_helper {
namespace {

using namespace std::chrono_literals;

// After a failed attempt to reach the display, operations fail fast for this long.
constexpr auto kReconnectInterval = 1s;

Error no_display() {
  return make_error("no X display");
}

}  // namespace

XTestConnection::XTestConnection(std::string display_name)
    : display_name_(std::move(display_name)) {}

XTestConnection::~XTestConnection() {
  if (!display_)
    return;
  forget_x_connection(display_);
  if (!lost_)
    XCloseDisplay(display_);
}

void XTestConnection::on_lost(Display*, void* self) {
  // Returning (instead of exiting, Xlib's default) leaves the connection unusable but the
  // process alive; the next operation notices and reconnects.
  static_cast<XTestConnection*>(self)->lost_ = true;
}

Result<Display*> XTestConnection::open() {
  if (display_)
    return display_;
  const auto now = std::chrono::steady_clock::now();
  if (last_attempt_ && now - *last_attempt_ < kReconnectInterval)
    return no_display();
  last_attempt_ = now;
  Display* display = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
  if (!display)
    return no_display();
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(display);
    return make_error("the X server has no XTest extension");
  }
  // Errors on this synthesiser's own connections must not end the process: an X protocol error
  // now and then (an output unplugged between two RandR requests) is expected, and a server
  // that goes away only makes synthesis fail.
  keep_process_on_x_errors(display, XProtocolErrors::kDropped, &XTestConnection::on_lost, this);

  int randr_error_base = 0;
  has_randr_ = XRRQueryExtension(display, &randr_event_base_, &randr_error_base) &&
               XRRQueryVersion(display, &major, &minor) && (major > 1 || minor >= 3);
  if (has_randr_) {
    XRRSelectInput(display, DefaultRootWindow(display),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  }
  display_ = display;
  lost_ = false;
  return display_;
}

void XTestConnection::drop() {
  forget_x_connection(display_);
  display_ = nullptr;
  lost_ = false;
}

XTestConnection::ServerChanges XTestConnection::read_changes(bool read_connection) {
  ServerChanges changes;
  // Right after a round trip everything the server sent before its reply is already queued, so
  // the queue alone is enough there. Otherwise one poll() of the socket decides whether Xlib
  // needs to read at all: asking Xlib directly costs a flush and a read attempt on every move.
  const int mode = read_connection && socket_has_input() ? QueuedAfterReading : QueuedAlready;
  while (!lost_ && XEventsQueued(display_, mode) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      changes.keyboard = true;
    } else if (has_randr_ && (event.type == randr_event_base_ + RRScreenChangeNotify ||
                              event.type == randr_event_base_ + RRNotify)) {
      XRRUpdateConfiguration(&event);
      changes.screens = true;
    }
  }
  return changes;
}

ScreenArea XTestConnection::read_primary_area() {
  std::optional<ScreenArea> found;
  if (has_randr_) {
    const Window root = DefaultRootWindow(display_);
    const RROutput primary = XRRGetOutputPrimary(display_, root);
    XRRScreenResources* resources =
        primary != None ? XRRGetScreenResourcesCurrent(display_, root) : nullptr;
    if (resources) {
      if (XRROutputInfo* output = XRRGetOutputInfo(display_, resources, primary)) {
        if (output->crtc != None) {
          if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, resources, output->crtc)) {
            found = ScreenArea{crtc->x, crtc->y, static_cast<std::int32_t>(crtc->width),
                               static_cast<std::int32_t>(crtc->height)};
            XRRFreeCrtcInfo(crtc);
          }
        }
        XRRFreeOutputInfo(output);
      }
      XRRFreeScreenResources(resources);
    }
  }
  if (!found || found->width <= 0 || found->height <= 0) {
    // No primary output (or no RandR): the whole X screen stands for the primary display.
    const int screen = DefaultScreen(display_);
    found = ScreenArea{0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
  }
  return *found;
}

Result<XKeymap> XTestConnection::read_keymap() {
  int min_code = 0;
  int max_code = 0;
  int per_code = 0;
  XDisplayKeycodes(display_, &min_code, &max_code);
  const int count = max_code - min_code + 1;
  KeySym* symbols = XGetKeyboardMapping(display_, static_cast<KeyCode>(min_code), count, &per_code);
  if (!symbols || count <= 0 || per_code <= 0) {
    if (symbols)
      XFree(symbols);
    return make_error("no keyboard mapping");
  }
  std::vector<unsigned long> table(symbols, symbols + static_cast<std::size_t>(count) * per_code);
  XFree(symbols);
  return XKeymap::from_table(min_code, max_code, per_code, std::move(table));
}

bool XTestConnection::socket_has_input() const {
  pollfd socket{ConnectionNumber(display_), POLLIN, 0};
  return ::poll(&socket, 1, 0) != 0;
}

}  // namespace tandemo_helper
