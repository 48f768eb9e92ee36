#!/usr/bin/python3
"""A full-screen native Wayland window (GTK 3 on its Wayland backend) that prints every pointer,
button, key and wheel event it receives, one line each, for end-to-end tests to read:

    ready | size W H | enter X Y | leave | focus | motion X Y [MS] | press B X Y | release B X Y |
    key NAME | keyup NAME | scroll DIRECTION DX DY

With --times, each motion line ends with the wall-clock time in milliseconds at which the event
was handled (for the latency benchmark).
"""

import sys
import time

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def say(*words):
    print(*words, flush=True)


def main():
    window = Gtk.Window(title="tandemo-probe")
    window.add_events(Gdk.EventMask.POINTER_MOTION_MASK | Gdk.EventMask.BUTTON_PRESS_MASK |
                      Gdk.EventMask.BUTTON_RELEASE_MASK | Gdk.EventMask.SCROLL_MASK |
                      Gdk.EventMask.SMOOTH_SCROLL_MASK | Gdk.EventMask.KEY_PRESS_MASK)
    times = "--times" in sys.argv[1:]

    def moved(_, event):
        stamp = [f"{time.time() * 1000:.3f}"] if times else []
        say("motion", round(event.x_root), round(event.y_root), *stamp)
    window.connect("motion-notify-event", moved)
    window.connect("button-press-event", lambda w, e: say("press", e.button, round(e.x_root),
                                                          round(e.y_root)))
    window.connect("button-release-event", lambda w, e: say("release", e.button, round(e.x_root),
                                                            round(e.y_root)))
    window.add_events(Gdk.EventMask.ENTER_NOTIFY_MASK | Gdk.EventMask.LEAVE_NOTIFY_MASK |
                      Gdk.EventMask.FOCUS_CHANGE_MASK)
    window.connect("enter-notify-event", lambda w, e: say("enter", round(e.x_root),
                                                          round(e.y_root)))
    window.connect("leave-notify-event", lambda w, e: say("leave"))
    window.connect("focus-in-event", lambda w, e: say("focus"))
    window.connect("configure-event", lambda w, e: say("size", e.width, e.height))
    window.connect("key-press-event", lambda w, e: say("key", Gdk.keyval_name(e.keyval)))
    window.add_events(Gdk.EventMask.KEY_RELEASE_MASK)
    window.connect("key-release-event", lambda w, e: say("keyup", Gdk.keyval_name(e.keyval)))

    def scrolled(_, event):
        if event.direction == Gdk.ScrollDirection.SMOOTH:
            _, dx, dy = event.get_scroll_deltas()
            say("scroll", "smooth", dx, dy)
        else:
            say("scroll", event.direction.value_nick, 0, 0)
    window.connect("scroll-event", scrolled)

    # Every motion as it comes, not merged into one per frame.
    window.connect("realize", lambda w: w.get_window().set_event_compression(False))
    window.connect("map-event", lambda w, e: say("ready"))
    window.connect("destroy", Gtk.main_quit)
    window.fullscreen()
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    sys.exit(main())
