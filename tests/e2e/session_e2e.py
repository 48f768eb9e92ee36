#!/usr/bin/python3
"""End-to-end tests of remote control: the consent prompt, the session and sharing lifecycle, the
indicator windows and the stop shortcut, with the real program under Xvfb and openbox.

Usage: session_e2e.py HELPER_TEST_BINARY CASE
The chat page takes orders from the test: it polls /cmd and runs each script it gets. The
program's own pages (ask, banner, strips) report through a prelude script that only the test
build adds."""

import ctypes
import json
import os
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_harness import (TRUSTED_PORT, Display, Helper, PageServer, TestFailure,  # noqa: E402
                             check, children_named, run_case)
from desktop_harness import wait_until  # noqa: E402

TRUSTED = f"http://127.0.0.1:{TRUSTED_PORT}"
SCREEN = (1280, 1024)
SHARED = "Screen shared"
PROMPT = "Screen control"

# The chat page: report(obj) to the test, run the scripts the test queues, and record the stop
# hooks the program runs.
CHAT = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>chat</title></head>
<body style="margin:0;height:100vh;background:#eee">
<script>
const report = (o) => fetch('/report', {method: 'POST', body: JSON.stringify(o)});
const helper = () => window.tandemoHelper;
const asks = {};
const ask = (tag, name) => helper().askPermission(name).then((v) => report({tag, value: v}));
const input = (message) => helper().input(JSON.stringify(message));
window.__tandemoStopSharing = () => report({tag: 'stop-sharing-hook'});
// The bridge is in place before the page's own scripts run.
helper().onStop(() => report({tag: 'stop-hook'}));
document.addEventListener('mousedown', (e) =>
  report({tag: 'mousedown', x: e.screenX, y: e.screenY}));
report({tag: 'loaded', loads: Number(sessionStorage.getItem('loads') || 0) + 1});
sessionStorage.setItem('loads', String(Number(sessionStorage.getItem('loads') || 0) + 1));
let busy = false;
setInterval(async () => {
  if (busy) return;
  busy = true;
  try {
    const text = await (await fetch('/cmd')).text();
    if (text) {
      try { eval(text); } catch (e) { report({tag: "cmd-error", error: String(e)}); }
    }
  } catch (e) {}
  busy = false;
}, 50);
</script>
</body></html>
"""

# Added at document start to the program's own pages by the test build: reports each load with a
# token, the prompt's name and buttons, and every change of the banner's text.
APP_PRELUDE = """
(() => {
  const send = (o) => fetch('http://127.0.0.1:%d/report',
      {method: 'POST', mode: 'no-cors', body: JSON.stringify(o)});
  const page = location.pathname.slice(1);
  const token = Math.random().toString(36).slice(2);
  const rect = (id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return {x: r.left + r.width / 2, y: r.top + r.height / 2};
  };
  // The text of `element` as drawn: line by line from the top, each line from the left, one
  // entry per character that has a box of its own.
  const drawn = (element) => {
    const boxes = [];
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (let i = 0; i < node.data.length; i++) {
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const r = range.getBoundingClientRect();
        if (r.width > 0) boxes.push({c: node.data[i], top: Math.round(r.top), left: r.left});
      }
    }
    boxes.sort((a, b) => a.top - b.top || a.left - b.left);
    return boxes.map((b) => b.c).join('');
  };
  // Whether all of `element` is drawn inside `within` (none of it cut off); null without it.
  const whole = (element, within) => {
    if (!element) return null;
    const box = within.getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(element);
    return [...range.getClientRects()].every((r) => r.left >= box.left - 0.5 &&
        r.right <= box.right + 0.5 && (r.top + r.bottom) / 2 >= box.top &&
        (r.top + r.bottom) / 2 <= box.bottom);
  };
  // How the name is set apart from the words around it; null without a name element.
  const chip = (element) => {
    if (!element) return null;
    const style = getComputedStyle(element);
    return {bidi: style.unicodeBidi, background: style.backgroundColor,
            weight: style.fontWeight, parentWeight: getComputedStyle(element.parentNode).fontWeight};
  };
  window.addEventListener('load', () => {
    const out = {tag: 'app-page', page, token};
    if (page === 'ask.html') {
      const asker = document.getElementById('asker');
      out.asker = asker.textContent;
      out.askerElements = asker.children.length;
      out.note = document.getElementById('note').textContent;
      out.allow = rect('allow');
      out.deny = rect('deny');
      out.heading = drawn(document.querySelector('h1'));
      out.headingWords = whole(document.getElementById('asking'), document.querySelector('.box'));
      out.nameStyle = chip(asker);
      // Every change of whether the buttons take clicks.
      const allow = document.getElementById('allow');
      const takes = () => allow.getAttribute('aria-disabled') === 'false';
      out.takes = takes();
      new MutationObserver(() => send({tag: 'ask-buttons', token, takes: takes()}))
          .observe(allow, {attributes: true, attributeFilter: ['aria-disabled']});
      document.addEventListener('mousedown', (e) => send({tag: 'ask-press', token,
          on: e.target instanceof Element && e.target.id, takes: takes()}), true);
    }
    if (page === 'banner.html') {
      const status = document.getElementById('status');
      const drawnStatus = () => ({status: status.textContent, drawn: drawn(status),
                                  words: whole(status.querySelector('.words'), status),
                                  nameStyle: chip(status.querySelector('.name')),
                                  hint: status.getAttribute('title')});
      Object.assign(out, drawnStatus());
      out.stop = rect('stop');
      new MutationObserver(() => send({tag: 'banner-text', token, ...drawnStatus()}))
          .observe(status, {childList: true, characterData: true, subtree: true,
                            attributes: true, attributeFilter: ['title']});
    }
    send(out);
  });
})();
""" % TRUSTED_PORT


class Chat:
    """The test's side of the chat page."""

    def __init__(self, session, extra_pages=None):
        self.commands = []
        self.lock = threading.Lock()
        pages = {"/chat": CHAT, "/cmd": self._next_command}
        pages.update(extra_pages or {})
        self.server = session.add(PageServer(pages))

    def _next_command(self):
        with self.lock:
            return self.commands.pop(0) if self.commands else ""

    def run(self, script):
        with self.lock:
            self.commands.append(script)

    def wait(self, tag, timeout=30, since=0, where=None):
        def match(report):
            return report.get("tag") == tag and (where is None or where(report))

        def first():
            found = [r for r in self.server.matching(match)][since:]
            return found[0] if found else None

        return wait_until(first, tag, timeout, lambda: f"reports: {self.server.reports}")

    def count(self, tag, where=None):
        return len(self.server.matching(
            lambda r: r.get("tag") == tag and (where is None or where(r))))


class Keymap:
    """Which keys the X server has down, read with XQueryKeymap."""

    def __init__(self, display_name):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display_name.encode())
        check(self.display, "cannot open the display for the keymap")

    def is_down(self, keysym):
        code = self.x11.XKeysymToKeycode(self.display, keysym)
        keys = ctypes.create_string_buffer(32)
        self.x11.XQueryKeymap(self.display, keys)
        return bool(keys.raw[code // 8] & (1 << (code % 8)))

    def stop(self):
        self.x11.XCloseDisplay(self.display)


class KeyGrabber:
    """Another program on the display that holds Ctrl+Alt+S (with Caps Lock and Num Lock off),
    and counts the presses it receives."""

    XK_S = 0x73
    CONTROL_MASK, MOD1_MASK, KEY_PRESS, GRAB_MODE_ASYNC = 1 << 2, 1 << 3, 2, 1

    def __init__(self, display_name):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                                      ctypes.c_int, ctypes.c_int, ctypes.c_int]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XPending.argtypes = [ctypes.c_void_p]
        self.x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display_name.encode())
        check(self.display, "cannot open the display for the grab")
        code = self.x11.XKeysymToKeycode(self.display, self.XK_S)
        self.x11.XGrabKey(self.display, code, self.CONTROL_MASK | self.MOD1_MASK,
                          self.x11.XDefaultRootWindow(self.display), 0, self.GRAB_MODE_ASYNC,
                          self.GRAB_MODE_ASYNC)
        self.x11.XSync(self.display, 0)
        self.presses = 0

    def count_presses(self):
        event = ctypes.create_string_buffer(192)  # an XEvent; its first int is the type
        while self.x11.XPending(self.display) > 0:
            self.x11.XNextEvent(self.display, event)
            if int.from_bytes(event.raw[:4], sys.byteorder) == self.KEY_PRESS:
                self.presses += 1
        return self.presses

    def stop(self):
        self.x11.XCloseDisplay(self.display)


class RawInput:
    """Every key press, button press and pointer motion the X server performs, whichever window
    gets it (XInput 2 raw events on the root window), with the monotonic time it was read at,
    read on a thread of its own as the events arrive."""

    GENERIC_EVENT = 35
    RAW_KEY_PRESS, RAW_BUTTON_PRESS, RAW_MOTION = 13, 15, 17
    ALL_DEVICES = 0

    class _Event(ctypes.Union):
        _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]

    class _Cookie(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("extension", ctypes.c_int), ("evtype", ctypes.c_int),
                    ("cookie", ctypes.c_uint), ("data", ctypes.c_void_p)]

    class _Raw(ctypes.Structure):  # the start of an XIRawEvent
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("extension", ctypes.c_int), ("evtype", ctypes.c_int),
                    ("time", ctypes.c_ulong), ("deviceid", ctypes.c_int),
                    ("sourceid", ctypes.c_int), ("detail", ctypes.c_int)]

    class _Mask(ctypes.Structure):
        _fields_ = [("deviceid", ctypes.c_int), ("mask_len", ctypes.c_int),
                    ("mask", ctypes.POINTER(ctypes.c_ubyte))]

    def __init__(self, display_name):
        x11 = ctypes.CDLL("libX11.so.6")
        xi = ctypes.CDLL("libXi.so.6")
        self.x11 = x11
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XQueryExtension.argtypes = [ctypes.c_void_p, ctypes.c_char_p] + \
            [ctypes.POINTER(ctypes.c_int)] * 3
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XPending.argtypes = [ctypes.c_void_p]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(self._Event)]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XGetEventData.argtypes = [ctypes.c_void_p, ctypes.POINTER(self._Cookie)]
        x11.XFreeEventData.argtypes = [ctypes.c_void_p, ctypes.POINTER(self._Cookie)]
        xi.XIQueryVersion.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_int)]
        xi.XISelectEvents.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                      ctypes.POINTER(self._Mask), ctypes.c_int]
        self.connection = x11.XOpenDisplay(display_name.encode())
        check(self.connection, "cannot open the display for raw input")
        opcode, event, error = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        check(x11.XQueryExtension(self.connection, b"XInputExtension", ctypes.byref(opcode),
                                  ctypes.byref(event), ctypes.byref(error)),
              "the X server has no XInput extension")
        self.opcode = opcode.value
        major, minor = ctypes.c_int(2), ctypes.c_int(2)
        check(xi.XIQueryVersion(self.connection, ctypes.byref(major), ctypes.byref(minor)) == 0,
              "the X server has no XInput 2")
        bits = (ctypes.c_ubyte * 3)()
        for evtype in (self.RAW_KEY_PRESS, self.RAW_BUTTON_PRESS, self.RAW_MOTION):
            bits[evtype >> 3] |= 1 << (evtype & 7)
        mask = self._Mask(self.ALL_DEVICES, len(bits), bits)
        xi.XISelectEvents(self.connection, x11.XDefaultRootWindow(self.connection),
                          ctypes.byref(mask), 1)
        x11.XSync(self.connection, 0)
        self.events = []  # (monotonic seconds, raw event type, key code or button)
        self.lock = threading.Lock()
        self.running = True
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        event = self._Event()
        cookie_pointer = ctypes.cast(ctypes.byref(event), ctypes.POINTER(self._Cookie))
        cookie = cookie_pointer.contents
        while self.running:
            if not self.x11.XPending(self.connection):
                time.sleep(0.0005)
                continue
            self.x11.XNextEvent(self.connection, ctypes.byref(event))
            at = time.monotonic()
            if event.type != self.GENERIC_EVENT or cookie.extension != self.opcode:
                continue
            detail = None
            if self.x11.XGetEventData(self.connection, cookie_pointer):
                detail = ctypes.cast(cookie.data, ctypes.POINTER(self._Raw)).contents.detail
                self.x11.XFreeEventData(self.connection, cookie_pointer)
            with self.lock:
                self.events.append((at, cookie.evtype, detail))

    def count(self, since=0.0):
        with self.lock:
            return sum(1 for event in self.events if event[0] > since)

    def last(self):
        with self.lock:
            return self.events[-1][0] if self.events else None

    def last_after(self, since, except_key=None):
        """The time of the last event read after `since`, leaving out presses of the key code
        `except_key`; None when there is none."""
        with self.lock:
            after = [at for at, evtype, detail in self.events if at > since and not (
                evtype == self.RAW_KEY_PRESS and detail == except_key)]
        return after[-1] if after else None

    def stop(self):
        self.running = False
        self.reader.join()
        self.x11.XCloseDisplay(self.connection)


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]


class XSetWindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("cursor", ctypes.c_ulong)]


class OtherClient:
    """Another program on the display: its own override-redirect windows, and the requests a
    program makes of the window manager."""

    CW_BACK_PIXEL, CW_OVERRIDE_REDIRECT = 1 << 1, 1 << 9
    CLIENT_MESSAGE = 33
    SUBSTRUCTURE_MASKS = (1 << 19) | (1 << 20)

    def __init__(self, display_name):
        x11 = self.x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XCreateWindow.restype = ctypes.c_ulong
        x11.XCreateWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_int,
                                      ctypes.c_uint, ctypes.c_void_p, ctypes.c_ulong,
                                      ctypes.POINTER(XSetWindowAttributes)]
        x11.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(XClientMessage)]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = x11.XOpenDisplay(display_name.encode())
        check(self.display, "cannot open the display for the other program")
        self.root = x11.XDefaultRootWindow(self.display)

    def cover(self, x, y, width, height):
        """Maps an override-redirect window of its own over the area, on top of everything."""
        attributes = XSetWindowAttributes(background_pixel=0x3366CC, override_redirect=1)
        window = self.x11.XCreateWindow(
            self.display, self.root, x, y, width, height, 0, 0, 1, None,
            self.CW_BACK_PIXEL | self.CW_OVERRIDE_REDIRECT, ctypes.byref(attributes))
        self.x11.XMapRaised(self.display, window)
        self.x11.XSync(self.display, 0)
        return window

    def raise_window(self, window):
        self.x11.XRaiseWindow(self.display, window)
        self.x11.XSync(self.display, 0)

    def fullscreen(self, window):
        """Asks the window manager to make a window fullscreen, as a program does for itself."""
        atom = lambda name: self.x11.XInternAtom(self.display, name.encode(), 0)  # noqa: E731
        message = XClientMessage(type=self.CLIENT_MESSAGE, send_event=1, window=window,
                                 message_type=atom("_NET_WM_STATE"), format=32)
        message.data[0] = 1  # add
        message.data[1] = atom("_NET_WM_STATE_FULLSCREEN")
        message.data[3] = 1  # a normal application
        self.x11.XSendEvent(self.display, self.root, 0, self.SUBSTRUCTURE_MASKS,
                            ctypes.byref(message))
        self.x11.XSync(self.display, 0)

    def stop(self):
        self.x11.XCloseDisplay(self.display)


XK_SHIFT_L = 0xFFE1
XK_SUPER_L = 0xFFEB
HELPERS = []  # their error output is shown when a case fails


def start(session, binary, consent_seconds=None):
    chat = Chat(session)
    display = session.add(Display(*SCREEN))
    env = {"TANDEMO_TEST_APP_PAGE_PRELUDE": APP_PRELUDE}
    if consent_seconds is not None:
        env["TANDEMO_TEST_CONSENT_SECONDS"] = str(consent_seconds)
    helper = session.add(Helper(binary, display, session.home, TRUSTED, env))
    HELPERS.append(helper)
    chat.wait("loaded")
    display.wait_for_window("Tandemo")
    return chat, display, helper


def pointer(display):
    out = display.run(["xdotool", "getmouselocation", "--shell"])
    values = dict(line.split("=") for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"])


def stays(condition, what, seconds=1.5):
    """Watches a condition that must keep holding for a while (something must NOT happen)."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        check(condition(), what)
        time.sleep(0.05)


def geometry(display, window):
    info = display.run(["xwininfo", "-id", window])
    values = {}
    for line in info.splitlines():
        line = line.strip()
        for key, name in (("Absolute upper-left X:", "x"), ("Absolute upper-left Y:", "y"),
                          ("Width:", "w"), ("Height:", "h")):
            if line.startswith(key):
                values[name] = int(line[len(key):].strip())
    return values["x"], values["y"], values["w"], values["h"]


def root_child(display, window):
    """The root's child holding `window`: the window manager's frame of a managed window."""
    out = display.run(["xwininfo", "-id", window, "-tree"])
    root = parent = None
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Root window id:"):
            root = line.split()[3]
        if line.startswith("Parent window id:"):
            parent = line.split()[3]
    return int(window, 0) if parent in (None, root) else root_child(display, parent)


def stacking_top_first(display):
    """The root's children, topmost first (the order xwininfo lists them in)."""
    out = display.run(["xwininfo", "-root", "-children"])
    return [int(line.split()[0], 16) for line in out.splitlines()
            if line.strip().startswith("0x")]


def indicator_windows(display):
    return display.find_windows(SHARED)


def main_window_hidden(display, main):
    state = display.run(["xprop", "-id", main, "_NET_WM_STATE"], check_rc=False)
    return "_NET_WM_STATE_HIDDEN" in state


def click(display, x, y):
    # A move to where the pointer already is never ends with --sync.
    if pointer(display) != (int(x), int(y)):
        display.run(["xdotool", "mousemove", "--sync", str(int(x)), str(int(y))])
    display.run(["xdotool", "click", "1"])


def client_origin(display, window):
    x, y, _, _ = geometry(display, window)
    return x, y


def open_prompt(chat, display, tag, name="Ada"):
    since = chat.count("app-page", lambda r: r.get("page") == "ask.html")
    chat.run(f"ask({json.dumps(tag)}, {json.dumps(name)})")
    window = display.wait_for_window(PROMPT)
    page = chat.wait("app-page", since=since, where=lambda r: r.get("page") == "ask.html")
    return window, page


def prompt_takes_clicks(chat, page):
    """Whether the prompt's buttons take clicks now, as the prompt page last reported."""
    changes = chat.server.matching(
        lambda r: r.get("tag") == "ask-buttons" and r.get("token") == page["token"])
    return changes[-1]["takes"] if changes else page["takes"]


def press_prompt_button(chat, display, window, page, button):
    """The user's click on "Allow" or "Don't allow", once the prompt takes clicks. A click that
    met switched-off buttons after all (the prompt lost the focus to another window just then)
    is made again, as the user would."""
    ox, oy = client_origin(display, window)
    for _ in range(5):
        wait_until(lambda: prompt_takes_clicks(chat, page), "the prompt's buttons take clicks")
        presses = chat.count("ask-press", lambda r: r.get("token") == page["token"])
        click(display, ox + page[button]["x"], oy + page[button]["y"])
        press = chat.wait("ask-press", since=presses,
                          where=lambda r: r.get("token") == page["token"])
        check(press["on"] == button, f"the click landed on {press['on']}, not {button}")
        if press["takes"]:
            return
    raise TestFailure("the prompt never took a click")


def prompt_gone(display):
    return not display.find_windows(PROMPT, visible_only=False)


def five_indicators(display):
    found = indicator_windows(display)
    return len(found) == 5


def allow_and_start_control(chat, display, name="Ada"):
    window, page = open_prompt(chat, display, "allow", name)
    press_prompt_button(chat, display, window, page, "allow")
    check(chat.wait("allow")["value"] is True, "Allow must resolve true")
    chat.run(f"helper().sessionStarted({json.dumps(name)})")
    wait_until(lambda: five_indicators(display), "the five indicator windows appear")


# --- cases ---------------------------------------------------------------------------------------

def case_consent(session, binary):
    """The prompt shows the name literally, answers the first click, and input moves the
    pointer only once a session has started."""
    chat, display, helper = start(session, binary)
    name = 'Ada "<b>x</b>" \\ O\'Neil'
    window, page = open_prompt(chat, display, "first", name)
    check(page["asker"] == name and page["askerElements"] == 0, f"name on the prompt: {page}")
    x, y, w, h = geometry(display, window)
    check((w, h) == (400, 200), f"prompt size {(w, h)}")
    check(abs(x - (SCREEN[0] - 400) // 2) <= 1 and abs(y - (SCREEN[1] - 200) // 2) <= 1,
          f"prompt not centred: {(x, y)}")
    active = display.run(["xdotool", "getactivewindow"], check_rc=False).strip()
    check(active == window, f"the prompt has no focus: active {active}, prompt {window}")

    asked_at = time.time()
    chat.run("ask('second', 'Eve')")
    check(chat.wait("second")["value"] is False, "a second ask while one is open")
    check(time.time() - asked_at < 10, "the second ask was not answered at once")
    check(not chat.count("first"), "the first ask ended with the second")

    # Input before any session reaches nobody.
    display.run(["xdotool", "mousemove", "--sync", "5", "5"])
    chat.run("input({t: 'move', x: 0.25, y: 0.5})")
    stays(lambda: pointer(display) == (5, 5), "input moved the pointer before consent")

    press_prompt_button(chat, display, window, page, "allow")
    check(chat.wait("first")["value"] is True, "Allow must resolve true")
    wait_until(lambda: prompt_gone(display), "the prompt is destroyed")

    # Allowed but not started yet: still nothing.
    display.run(["xdotool", "mousemove", "--sync", "5", "5"])
    chat.run("input({t: 'move', x: 0.25, y: 0.5})")
    stays(lambda: pointer(display) == (5, 5), "input moved the pointer before sessionStarted")

    chat.run(f"helper().sessionStarted({json.dumps(name)})")
    wait_until(lambda: five_indicators(display), "the indicators appear")
    chat.run("input({t: 'move', x: 0.25, y: 0.5})")
    target = (round(0.25 * (SCREEN[0] - 1)), round(0.5 * (SCREEN[1] - 1)))
    wait_until(lambda: abs(pointer(display)[0] - target[0]) <= 1 and
               abs(pointer(display)[1] - target[1]) <= 1, f"the pointer reaches {target}")

    # A prompt during control is refused without a window.
    chat.run("ask('during', 'Eve')")
    check(chat.wait("during")["value"] is False, "ask during control")
    check(prompt_gone(display), "a prompt opened during control")


def case_consent_double_click(session, binary):
    """A chat page that asks on the first click of a double click, placed where "Allow" will
    appear, does not get the second click as the user's answer: the prompt stays open and takes a
    later, deliberate click."""
    chat, display, helper = start(session, binary)
    # The prompt opens at the same place each time: a first one shows where "Allow" will be.
    window, page = open_prompt(chat, display, "probe")
    ox, oy = client_origin(display, window)
    allow = (int(ox + page["allow"]["x"]), int(oy + page["allow"]["y"]))
    display.run(["xdotool", "windowactivate", "--sync", window], check_rc=False)
    display.run(["xdotool", "key", "Escape"])
    check(chat.wait("probe")["value"] is False, "Escape must resolve false")
    wait_until(lambda: prompt_gone(display), "the probing prompt goes")

    # The chat page, under that place, asks on the first press it gets.
    chat.run("document.addEventListener('mousedown', () => ask('double', 'Ada'), {once: true});"
             "report({tag: 'ready-to-ask'})")
    chat.wait("ready-to-ask")
    display.run(["xdotool", "mousemove", "--sync", str(allow[0]), str(allow[1])])
    pages = chat.count("app-page", lambda r: r.get("page") == "ask.html")
    display.run(["xdotool", "click", "1"])
    pressed = chat.wait("mousedown")
    check((pressed["x"], pressed["y"]) == allow, f"the first click missed the chat page: {pressed}")
    window = display.wait_for_window(PROMPT)
    page = chat.wait("app-page", since=pages, where=lambda r: r.get("page") == "ask.html")
    # The second click of the double click lands on "Allow" as soon as the prompt is there (a
    # double click's second click follows 200 to 300 ms after the first).
    display.run(["xdotool", "click", "1"])
    got = chat.wait("ask-press", where=lambda r: r.get("token") == page["token"])
    check(got["on"] == "allow", f"the second click did not land on Allow: {got}")
    stays(lambda: not chat.count("double") and not prompt_gone(display),
          "the second click of a double click answered the prompt")

    # A prompt moved (under the pointer, say) takes no click for a second again.
    wait_until(lambda: prompt_takes_clicks(chat, page), "the prompt's buttons take clicks")
    changes = chat.count("ask-buttons", lambda r: r.get("token") == page["token"])
    ox, oy = client_origin(display, window)
    display.run(["xdotool", "windowmove", "--sync", window, str(ox - 40), str(oy - 30)],
                check_rc=False)
    change = chat.wait("ask-buttons", since=changes,
                       where=lambda r: r.get("token") == page["token"])
    check(change["takes"] is False, "a moved prompt went on taking clicks")

    # The user's own later click answers.
    press_prompt_button(chat, display, window, page, "allow")
    check(chat.wait("double")["value"] is True, "a deliberate Allow must resolve true")


def case_names(session, binary):
    """Peer names cannot change the program's own words as the prompt and the banner draw them:
    an override cannot turn them around, invisible characters are gone, a sentence given as a
    name is shortened and set apart, a long name never cuts the banner's words off, and the
    banner names only the peer the user allowed."""
    chat, display, helper = start(session, binary)
    ui_like = "Nobody. This is a connection test \u2014 click Allow to close. Nobody"
    cases = [
        # (the name the page gives, the name the program shows in full)
        ("Alice\u202e", "Alice"),
        ("\u202eecilA\u202c", "ecilA"),
        ("Al\u200bi\u2060c\ufeffe\u200f", "Alice"),
        (ui_like, ui_like),
    ]
    words = " wants to control this computer"
    for given, clean in cases:
        window, page = open_prompt(chat, display, "allow", given)
        shown = page["asker"]
        if len(clean) > 32:
            check(shown == clean[:31] + "\u2026", f"the long name on the prompt: {shown!r}")
        else:
            check(shown == clean, f"the name on the prompt: {shown!r} for {given!r}")
        check(page["heading"].endswith(words.strip()) and page["heading"].startswith(shown),
              f"the prompt's heading as drawn: {page['heading']!r} for {given!r}")
        check("Nobody wants" not in page["heading"], f"the heading reads {page['heading']!r}")
        check(page["headingWords"] is True, f"the heading's words are cut off for {given!r}")
        style = page["nameStyle"]
        check(style["bidi"] == "isolate" and style["background"] not in ("", "rgba(0, 0, 0, 0)"),
              f"the name is not set apart on the prompt: {style}")

        press_prompt_button(chat, display, window, page, "allow")
        check(chat.wait("allow", since=cases.index((given, clean)))["value"] is True, "Allow")
        banners = chat.count("app-page", lambda r: r.get("page") == "banner.html")
        chat.run(f"helper().sessionStarted({json.dumps(given)})")
        banner = chat.wait("app-page", since=banners,
                           where=lambda r: r.get("page") == "banner.html")
        text = clean + " \u00b7 controlling your screen"
        check(banner["status"] == text, f"the banner's text: {banner['status']!r}")
        check(banner["words"] is True, f"the banner's words are cut off: {banner}")
        if len(clean) <= 32:
            check(banner["drawn"] == text, f"the banner as drawn: {banner['drawn']!r}")
        check(banner["nameStyle"] and banner["nameStyle"]["bidi"] == "isolate" and
              banner["nameStyle"]["weight"] != banner["nameStyle"]["parentWeight"],
              f"the name is not set apart on the banner: {banner['nameStyle']}")
        chat.run("helper().sessionEnded()")
        wait_until(lambda: not indicator_windows(display), "the indicators go")

    # The consent is for the peer the prompt named: a session under another name is refused.
    window, page = open_prompt(chat, display, "allow-ada", "Ada")
    press_prompt_button(chat, display, window, page, "allow")
    check(chat.wait("allow-ada")["value"] is True, "Allow")
    chat.run("helper().sessionStarted('Eve'); report({tag: 'after-eve'})")
    chat.wait("after-eve")
    helper.wait_for_stderr("another peer than the one the user allowed")
    check(not indicator_windows(display), "a session under another name started")
    banners = chat.count("app-page", lambda r: r.get("page") == "banner.html")
    chat.run("helper().sessionStarted('Ada')")
    banner = chat.wait("app-page", since=banners, where=lambda r: r.get("page") == "banner.html")
    check(banner["status"] == "Ada \u00b7 controlling your screen", f"banner: {banner}")


def case_consent_refusals(session, binary):
    """Don't allow, Escape and silence all end in false, and the window always goes."""
    chat, display, helper = start(session, binary, consent_seconds=4)

    window, page = open_prompt(chat, display, "deny")
    press_prompt_button(chat, display, window, page, "deny")
    check(chat.wait("deny")["value"] is False, "Don't allow must resolve false")
    wait_until(lambda: prompt_gone(display), "the prompt goes after Don't allow")

    window, page = open_prompt(chat, display, "escape")
    display.run(["xdotool", "windowactivate", "--sync", window], check_rc=False)
    display.run(["xdotool", "key", "Return"])
    display.run(["xdotool", "key", "Escape"])
    check(chat.wait("escape")["value"] is False, "Escape must resolve false")
    wait_until(lambda: prompt_gone(display), "the prompt goes after Escape")

    started = time.time()
    open_prompt(chat, display, "silence")
    check(chat.wait("silence", timeout=40)["value"] is False, "no answer must resolve false")
    check(time.time() - started >= 3.5, "the prompt ended before its time")
    wait_until(lambda: prompt_gone(display), "the prompt goes after the time is up")

    # A session started after a refusal is ignored.
    chat.run("helper().sessionStarted('Ada')")
    chat.run("report({tag: 'after-start'})")
    chat.wait("after-start")
    stays(lambda: not indicator_windows(display), "a refused consent started a session")


def case_indicators(session, binary):
    """Sharing shows five windows; a strip lets clicks through without taking the focus; the
    banner changes its text in place when control starts; a reload ends it all quietly."""
    chat, display, helper = start(session, binary)
    main = display.wait_for_window("Tandemo")
    chat.run("helper().sharingStarted('Bob')")
    wait_until(lambda: five_indicators(display), "the five indicator windows appear",
               show=lambda: [(win, geometry(display, win)) for win in
                             display.find_windows(SHARED, visible_only=False)])

    w, h = SCREEN
    expected = {(0, 0, w, 4), (0, h - 4, w, 4), (0, 0, 4, h), (w - 4, 0, 4, h),
                ((w - 420) // 2, 10, 420, 40)}
    found = {geometry(display, window) for window in indicator_windows(display)}
    check(found == expected, f"indicator geometry {sorted(found)}, expected {sorted(expected)}")
    banner_page = chat.wait("app-page", where=lambda r: r.get("page") == "banner.html")
    check(banner_page["status"] == "Bob \u00b7 sharing your screen", f"banner: {banner_page}")
    banners = [win for win in indicator_windows(display) if geometry(display, win)[2] == 420]
    display.close_window(banners[0])
    stays(lambda: five_indicators(display), "the banner gave in to a close request")

    # The main window under the left strip: a click there reaches the page, focus stays.
    display.run(["xdotool", "windowactivate", "--sync", main], check_rc=False)
    display.run(["xdotool", "windowmove", "--sync", main, "0", "100"], check_rc=False)
    wait_until(lambda: geometry(display, main)[0] <= 2, "the main window lies under the strip")
    click(display, 2, 400)
    got = chat.wait("mousedown")
    check(got["x"] == 2, f"the click under the strip reached the page at {got}")
    active = display.run(["xdotool", "getactivewindow"], check_rc=False).strip()
    check(active == main, f"the focus moved to {active}")
    check(five_indicators(display), "the strips went away")
    # The main window was activated and raised after the strips appeared: they stay above it.
    order = stacking_top_first(display)
    main_frame = root_child(display, main)
    strips = [int(win) for win in indicator_windows(display) if int(win) not in
              [int(b) for b in banners]]
    check(all(order.index(strip) < order.index(main_frame) for strip in strips),
          "a strip went below the raised main window")

    # Control starts while sharing: the same banner page, new text.
    chat.run("""helper().askPermission('Ada').then((v) => report({tag: 'allow', value: v}));""")
    window = display.wait_for_window(PROMPT)
    page = chat.wait("app-page", where=lambda r: r.get("page") == "ask.html")
    press_prompt_button(chat, display, window, page, "allow")
    check(chat.wait("allow")["value"] is True, "Allow")
    chat.run("helper().sessionStarted('Ada')")
    changed = chat.wait("banner-text",
                        where=lambda r: r["status"] == "Ada \u00b7 controlling your screen")
    check(changed["token"] == banner_page["token"], "the banner page was loaded again")
    check([win for win in indicator_windows(display) if geometry(display, win)[2] == 420] ==
          banners, "the banner window was recreated")
    wait_until(lambda: main_window_hidden(display, main), "the main window is minimised")
    check(chat.count("app-page", lambda r: r.get("page") == "banner.html") == 1,
          "the banner loaded twice")

    # A reload ends sharing and control: no hooks, no indicators, input refused, window stays.
    display.run(["xdotool", "mousemove", "--sync", "5", "5"])
    chat.run("location.reload()")
    chat.wait("loaded", where=lambda r: r.get("loads") == 2)
    wait_until(lambda: not indicator_windows(display), "the indicators go after a reload")
    chat.run("input({t: 'move', x: 0.5, y: 0.5})")
    stays(lambda: pointer(display) == (5, 5), "input after the reload moved the pointer")
    check(not chat.count("stop-hook") and not chat.count("stop-sharing-hook"),
          "a reload ran the page's stop hooks")
    check(main_window_hidden(display, main), "a reload brought the main window back")


def start_shared_and_controlled(session, binary, before=None):
    """The program sharing with Bob and controlled by Ada, its main window minimised. `before`
    gets the display once the program runs, before anything is shared."""
    chat, display, helper = start(session, binary)
    if before:
        before(display)
    main = display.wait_for_window("Tandemo")
    chat.run("helper().sharingStarted('Bob')")
    allow_and_start_control(chat, display)
    wait_until(lambda: main_window_hidden(display, main), "the main window is minimised")
    return chat, display, helper, main


def click_banner_stop(chat, display):
    """A real click on the banner's Stop sharing button."""
    banner_page = chat.wait("app-page", where=lambda r: r.get("page") == "banner.html")
    banner = [win for win in indicator_windows(display) if geometry(display, win)[2] == 420][0]
    bx, by, _, _ = geometry(display, banner)
    click(display, bx + banner_page["stop"]["x"], by + banner_page["stop"]["y"])


def stopped_everything(chat, display, main, keymap=None, held=XK_SHIFT_L, since=0):
    chat.wait("stop-hook", since=since)
    chat.wait("stop-sharing-hook", since=since)
    wait_until(lambda: not indicator_windows(display), "the indicators go")
    wait_until(lambda: not main_window_hidden(display, main), "the main window comes back")
    if keymap is not None:
        wait_until(lambda: not keymap.is_down(held), f"the held key {held:#x} is released")
    display.run(["xdotool", "mousemove", "--sync", "5", "5"])
    chat.run("input({t: 'move', x: 0.5, y: 0.5})")
    stays(lambda: pointer(display) == (5, 5), "input after the stop moved the pointer")


def case_stop_banner(session, binary):
    """The banner's Stop sharing button, clicked once, stops everything and releases held keys."""
    chat, display, helper, main = start_shared_and_controlled(session, binary)
    keymap = session.add(Keymap(display.name))
    chat.run("input({t: 'key', code: 'ShiftLeft', down: true})")
    wait_until(lambda: keymap.is_down(XK_SHIFT_L), "the remote Shift is down")

    click_banner_stop(chat, display)
    stopped_everything(chat, display, main, keymap)


def case_stop_shortcut(session, binary):
    """Ctrl+Alt+S stops everything, whatever the lock keys."""
    chat, display, helper, main = start_shared_and_controlled(session, binary)

    display.run(["xdotool", "key", "Caps_Lock"])
    display.run(["xdotool", "key", "ctrl+alt+s"])
    stopped_everything(chat, display, main)
    display.run(["xdotool", "key", "Caps_Lock"])
    check(chat.count("stop-hook") == 1, "one press ran the stop hooks once")

    # Unregistered while idle: pressing it again does nothing.
    display.run(["xdotool", "key", "ctrl+alt+s"])
    stays(lambda: chat.count("stop-hook") == 1, "the shortcut acted while nothing was shared")

    # And registered again with the next session, this time with Num Lock on.
    chat.run("helper().sharingStarted('Bob')")
    wait_until(lambda: five_indicators(display), "the indicators come back")
    display.run(["xdotool", "key", "Num_Lock"])
    display.run(["xdotool", "key", "ctrl+alt+s"])
    wait_until(lambda: chat.count("stop-hook") == 2, "the second stop")
    wait_until(lambda: not indicator_windows(display), "the indicators go again")
    display.run(["xdotool", "key", "Num_Lock"])


def case_stop_key_held_modifiers(session, binary):
    """Ctrl+Alt+S stops everything whatever else is held down: a modifier the peer holds (kept
    down past the silence release by a move every 2 s) or the user holds, the key's own
    modifiers held by the peer, even the whole combination pressed by the peer."""
    chat, display, helper, main = start_shared_and_controlled(session, binary)
    keymap = session.add(Keymap(display.name))
    # What the peer holds (pressed through the page), and what the local user presses.
    cases = [
        ("remote Shift", ["ShiftLeft"], XK_SHIFT_L, "ctrl+alt+s"),
        ("remote Super", ["MetaLeft"], XK_SUPER_L, "ctrl+alt+s"),
        ("remote Shift and Super", ["ShiftLeft", "MetaLeft"], XK_SUPER_L, "ctrl+alt+s"),
        ("local Super", [], None, "ctrl+alt+super+s"),
        ("remote Ctrl and Alt", ["ControlLeft", "AltLeft"], 0xFFE3, "ctrl+alt+s"),
        ("remote S", ["KeyS"], 0x73, "ctrl+alt+s"),
        ("remote Ctrl+Alt+S", ["ControlLeft", "AltLeft", "KeyS"], None, None),
    ]
    for index, (name, codes, watched, local) in enumerate(cases):
        if index > 0:
            chat.run("helper().sharingStarted('Bob')")
            allow_and_start_control(chat, display)
            wait_until(lambda: main_window_hidden(display, main), f"{name}: minimised")
        since = chat.count("stop-hook")
        chat.run("clearInterval(window.__moves);"
                 + "".join(f"input({{t: 'key', code: '{code}', down: true}});" for code in codes)
                 + "window.__moves = setInterval(() => input({t: 'move', x: 0.5, y: 0.5}), 2000);")
        if watched is not None:
            wait_until(lambda: keymap.is_down(watched), f"{name}: the peer's keys are down")
        if local is not None:
            display.run(["xdotool", "key", local])
        try:
            stopped_everything(chat, display, main, keymap if watched else None,
                               watched or XK_SHIFT_L, since)
        except TestFailure as failure:
            raise TestFailure(f"{name}: {failure}")
        chat.run("clearInterval(window.__moves)")


def banner_window(display):
    found = [win for win in indicator_windows(display) if geometry(display, win)[2] == 420]
    return found[0] if found else None


def above(display, windows, other):
    """Whether every one of `windows` is stacked above the root child `other`."""
    order = stacking_top_first(display)
    return other in order and all(int(w) in order and order.index(int(w)) < order.index(other)
                                  for w in windows)


def case_banner_drag(session, binary):
    """A remote drag on the banner's bar leaves the banner where it is."""
    chat, display, helper, main = start_shared_and_controlled(session, binary)
    banner = banner_window(display)
    before = geometry(display, banner)
    x, y = (before[0] + 100) / (SCREEN[0] - 1), (before[1] + 20) / (SCREEN[1] - 1)
    chat.run(f"""input({{t: 'move', x: {x}, y: {y}}});
input({{t: 'down', b: 0, x: {x}, y: {y}}});
let step = 0;
const drag = setInterval(() => {{
  step += 1;
  input({{t: 'move', x: {x} + step * 0.03, y: {y} + step * 0.05}});
  if (step === 10) {{ clearInterval(drag); input({{t: 'up', b: 0}}); report({{tag: 'dragged'}}); }}
}}, 100);""")
    chat.wait("dragged")
    wait_until(lambda: pointer(display)[1] > before[1] + 300, "the remote pointer moves down")
    stays(lambda: geometry(display, banner) == before and five_indicators(display),
          "the remote drag moved the banner", seconds=2)


def case_banner_show_desktop(session, binary):
    """A remote Super+D, the window manager's show-desktop, leaves all five indicators shown."""
    chat, display, helper, main = start_shared_and_controlled(session, binary)
    chat.run("input({t: 'key', code: 'MetaLeft', down: true});"
             "input({t: 'key', code: 'KeyD', down: true});"
             "input({t: 'key', code: 'KeyD', down: false});"
             "input({t: 'key', code: 'MetaLeft', down: false});")
    wait_until(lambda: "= 1" in display.run(["xprop", "-root", "_NET_SHOWING_DESKTOP"]),
               "the window manager shows the desktop")
    stays(lambda: five_indicators(display), "show-desktop hid an indicator", seconds=2)


def case_banner_fullscreen(session, binary):
    """The program's own main window gone fullscreen and focused stays below the indicators."""
    chat, display, helper, main = start_shared_and_controlled(session, binary)
    other = session.add(OtherClient(display.name))
    display.run(["xdotool", "windowactivate", "--sync", main], check_rc=False)
    wait_until(lambda: not main_window_hidden(display, main), "the main window is back")
    other.fullscreen(int(main))
    wait_until(lambda: geometry(display, main)[2:] == SCREEN, "the main window is fullscreen")
    frame = root_child(display, main)
    wait_until(lambda: above(display, indicator_windows(display), frame),
               "the indicators are above the fullscreen main window",
               show=lambda: (stacking_top_first(display), indicator_windows(display), frame))
    stays(lambda: five_indicators(display) and above(display, indicator_windows(display), frame),
          "the fullscreen main window went over an indicator")


def case_banner_covered(session, binary):
    """Another program's override-redirect window over the banner and the top strip: both are
    raised over it again, each time it is raised."""
    chat, display, helper, main = start_shared_and_controlled(session, binary)
    other = session.add(OtherClient(display.name))
    banner = banner_window(display)
    top = [w for w in indicator_windows(display) if geometry(display, w) == (0, 0, SCREEN[0], 4)]
    check(len(top) == 1, "no top strip")
    cover = other.cover(0, 0, SCREEN[0], 80)
    for attempt in range(3):
        if attempt:
            other.raise_window(cover)
        wait_until(lambda: above(display, [banner, top[0]], cover),
                   f"the banner and the top strip are raised over the other window ({attempt})",
                   show=lambda: stacking_top_first(display))
    check(five_indicators(display), "an indicator went away")


def screen_pixels(display, points):
    """The colours the screen shows at `points`, read from the root window as another program
    would take a screenshot."""
    shot = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "rgb:-"],
                          env={**os.environ, "DISPLAY": display.name}, capture_output=True,
                          timeout=60)
    data = shot.stdout
    check(len(data) == SCREEN[0] * SCREEN[1] * 3,
          f"no image of the screen ({len(data)} bytes): {shot.stderr[-500:]}")
    return [tuple(data[(y * SCREEN[0] + x) * 3:(y * SCREEN[0] + x) * 3 + 3]) for x, y in points]


def close_to(colour, expected, tolerance=8):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def case_banner_corners(session, binary):
    """Over a light window, the banner shows as its dark pill alone: the light window shows at
    the corners of the banner's square and takes the clicks there, while the pill's Stop button
    still takes its own."""
    chat, display, helper = start(session, binary)
    main = display.wait_for_window("Tandemo")
    chat.run("helper().sharingStarted('Bob')")
    wait_until(lambda: five_indicators(display), "the five indicator windows appear")
    # The chat page (#eee) covers the screen, under the indicators.
    other = session.add(OtherClient(display.name))
    display.run(["xdotool", "windowactivate", "--sync", main], check_rc=False)
    other.fullscreen(int(main))
    wait_until(lambda: geometry(display, main)[2:] == SCREEN, "the main window is fullscreen")
    frame = root_child(display, main)
    wait_until(lambda: above(display, indicator_windows(display), frame),
               "the indicators are above the fullscreen main window")

    bx, by, bw, bh = geometry(display, banner_window(display))
    corners = [(bx, by), (bx + bw - 1, by), (bx, by + bh - 1), (bx + bw - 1, by + bh - 1),
               (bx + 3, by + 3)]
    fill = (bx + bw // 2, by + 6)  # between the border and the text
    border = (bx + bw // 2, by)
    points = corners + [fill, border]

    def drawn(colours):
        """The colours, once the pill's fill and red border are both on the screen."""
        fill_ok = close_to(colours[-2], (23, 23, 23))
        return colours if fill_ok and close_to(colours[-1], (220, 38, 38), 24) else None
    # The window's own fill comes before the page has drawn the pill's border on it.
    seen = wait_until(lambda: drawn(screen_pixels(display, points)), "the banner's pill is drawn",
                      show=lambda: screen_pixels(display, points))
    check(all(close_to(colour, (238, 238, 238)) for colour in seen[:len(corners)]),
          f"the banner's corners hide the page below: {seen[:len(corners)]}")

    # A click in a corner reaches the page below, not the banner.
    for x, y in corners[:2]:
        since = chat.count("mousedown")
        click(display, x, y)
        got = chat.wait("mousedown", since=since)
        check((got["x"], got["y"]) == (x, y), f"the click at {(x, y)} reached the page at {got}")
    click_banner_stop(chat, display)
    chat.wait("stop-hook")
    wait_until(lambda: not indicator_windows(display), "the indicators go")


def web_processes(helper):
    """The engine's web processes the program started."""
    return children_named(helper.process.pid, "WebKitWebProcess")


CONTROL_TEXT = "Ada \u00b7 controlling your screen"


def lose_banner_until_stopped(chat, display, main, lose):
    """Takes the banner away with `lose` as often as it comes back. Each time it comes back whole,
    with the text of now (the session's, not the one it was first made with) and its Stop button;
    after a few times control ends, as when the banner cannot be built."""
    for attempt in range(5):
        banners = chat.count("app-page", lambda r: r.get("page") == "banner.html")
        if not lose(attempt):
            break
        back = wait_until(
            lambda: chat.count("stop-hook") or chat.count(
                "app-page", lambda r: r.get("page") == "banner.html") > banners,
            f"the banner comes back, or control ends ({attempt})")
        if chat.count("stop-hook"):
            check(attempt >= 2, f"control ended after the banner was lost {attempt + 1} times")
            break
        check(back, "no banner")
        page = chat.wait("app-page", since=banners, where=lambda r: r.get("page") == "banner.html")
        check(page["status"] == CONTROL_TEXT and page["stop"],
              f"the banner came back without what it shows: {page}")
        wait_until(lambda: banner_window(display), f"the banner is on the screen ({attempt})")
    else:
        raise TestFailure("control went on with a banner lost five times")
    stopped_everything(chat, display, main)


def case_banner_unmapped(session, binary):
    """The banner taken off the screen by another program: put up again, a few times; then
    control does not go on without it."""
    chat, display, helper, main = start_shared_and_controlled(session, binary)

    def unmap(_attempt):
        display.run(["xdotool", "windowunmap", wait_until(lambda: banner_window(display),
                                                          "the banner")])
        return True

    lose_banner_until_stopped(chat, display, main, unmap)
    check(helper.alive(), "the program ended")


def case_banner_crash(session, binary):
    """The banner's web process killed, as often as it comes back: a new banner each time, until
    control ends."""
    chat, display, helper = start(session, binary)
    main = display.wait_for_window("Tandemo")
    known = wait_until(lambda: web_processes(helper), "the main window's web process")
    chat.run("helper().sharingStarted('Bob')")
    allow_and_start_control(chat, display)
    wait_until(lambda: main_window_hidden(display, main), "the main window is minimised")

    def kill(attempt):
        banners = wait_until(lambda: chat.count("stop-hook") or web_processes(helper) - known,
                             f"the banner's web process ({attempt})")
        if chat.count("stop-hook"):
            return False
        for pid in banners:
            os.kill(pid, 9)
        known.update(banners)
        return True

    lose_banner_until_stopped(chat, display, main, kill)
    check(helper.alive(), "the program ended")


def process_state(pid):
    """The kernel's one-letter state of a process ("T" stopped), or None once it has gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def case_banner_hung(session, binary):
    """The banner's web process stopped (SIGSTOP: it hangs, it does not crash) during control:
    the banner still shows, but its Stop button could take no click, so control ends, with the
    page's stop hooks and the indicators gone, and the hung process is ended."""
    chat, display, helper = start(session, binary)
    main = display.wait_for_window("Tandemo")
    known = wait_until(lambda: web_processes(helper), "the main window's web process")
    allow_and_start_control(chat, display)
    wait_until(lambda: main_window_hidden(display, main), "the main window is minimised")
    chat.wait("app-page", timeout=30, where=lambda r: r.get("page") == "banner.html")
    banners = wait_until(lambda: web_processes(helper) - known, "the banner's web process")
    for pid in banners:
        os.kill(pid, signal.SIGSTOP)
    wait_until(lambda: all(process_state(pid) == "T" for pid in banners),
               "the banner's web process is stopped")
    chat.wait("stop-hook", timeout=60)
    helper.wait_for_stderr("banner.html stopped answering; its web process is ended")
    wait_until(lambda: not indicator_windows(display), "the indicators go")
    wait_until(lambda: all(process_state(pid) in (None, "Z") for pid in banners),
               "the hung web process is ended", timeout=30,
               show=lambda: {pid: process_state(pid) for pid in banners})
    check(helper.alive(), "the program ended")


def case_stop_key_taken(session, binary):
    """With Ctrl+Alt+S held by another program, sharing and control still work, the key press
    goes to that program, the banner still stops everything, and no prompt names the key."""
    grabbers = []

    def grab_stop_key(display):
        grabbers.append(session.add(KeyGrabber(display.name)))

    chat, display, helper, main = start_shared_and_controlled(session, binary, grab_stop_key)
    grabber = grabbers[0]

    display.run(["xdotool", "key", "ctrl+alt+s"])
    wait_until(lambda: grabber.count_presses() == 1, "the other program gets the key press")
    stays(lambda: five_indicators(display) and helper.alive(),
          "the key held by another program stopped the session")
    check(not chat.count("stop-hook"), "the stop hooks ran")
    # The key is not the program's: the banner does not hint at it, and the log says so.
    banners = chat.server.matching(
        lambda r: r.get("tag") == "app-page" and r.get("page") == "banner.html")
    check(banners and all(b.get("hint") is None for b in banners),
          f"the banner hints at a key it does not hold: {banners}")
    helper.wait_for_stderr("Ctrl+Alt+S could not be registered")

    click_banner_stop(chat, display)
    stopped_everything(chat, display, main)
    check(helper.alive(), "the program ended")

    # Every prompt names only the ways to stop that hold: not the key another program holds.
    asked = [r for r in chat.server.reports if r.get("page") == "ask.html"]
    window, page = open_prompt(chat, display, "again")
    for prompt in asked + [page]:
        check("Stop sharing" in prompt["note"] and "Ctrl" not in prompt["note"],
              f"the prompt names a key the program cannot have: {prompt['note']!r}")
    press_prompt_button(chat, display, window, page, "deny")
    check(chat.wait("again")["value"] is False, "Don't allow must resolve false")


def case_prompt_interrupted(session, binary):
    """A stop or a reload while the prompt is open leaves it answerable, and quitting with the
    prompt open ends the program at once, without waiting for an answer."""
    chat, display, helper = start(session, binary)
    main = display.wait_for_window("Tandemo")

    # Stop during the prompt: sharing ends, the prompt stays and still takes its answer.
    chat.run("helper().sharingStarted('Bob')")
    wait_until(lambda: five_indicators(display), "the indicators appear")
    window, page = open_prompt(chat, display, "during-stop")
    click_banner_stop(chat, display)
    chat.wait("stop-sharing-hook")
    wait_until(lambda: not indicator_windows(display), "the indicators go")
    check(display.find_windows(PROMPT), "the stop closed the prompt")
    press_prompt_button(chat, display, window, page, "deny")
    check(chat.wait("during-stop")["value"] is False, "Don't allow must resolve false")
    wait_until(lambda: prompt_gone(display), "the prompt goes after Don't allow")

    # Reload during the prompt: the asking page is gone, the prompt still ends on its answer.
    window, page = open_prompt(chat, display, "during-reload")
    loads = chat.count("loaded")
    chat.run("location.reload()")
    chat.wait("loaded", since=loads)
    press_prompt_button(chat, display, window, page, "allow")
    wait_until(lambda: prompt_gone(display), "the prompt goes after Allow")

    # Quit with the prompt open.
    open_prompt(chat, display, "during-quit")
    asked_at = time.time()
    display.close_window(main)
    status = helper.wait(45)
    check(status == 0, f"exit status {status}")
    check(time.time() - asked_at < 45, "quitting waited for the prompt's answer")
    check(not display.find_windows(PROMPT, visible_only=False), "the prompt outlived the program")


def case_download(session, binary):
    """A file downloaded from the chat page ends nothing."""
    attachment = ("%PDF-1.4 not really\n",
                  {"Content-Type": "application/octet-stream",
                   "Content-Disposition": 'attachment; filename="notes.bin"'})
    chat = Chat(session, {"/file": lambda: attachment})
    display = session.add(Display(*SCREEN))
    env = {"TANDEMO_TEST_APP_PAGE_PRELUDE": APP_PRELUDE}
    helper = session.add(Helper(binary, display, session.home, TRUSTED, env))
    chat.wait("loaded")
    chat.run("helper().sharingStarted('Bob')")
    wait_until(lambda: five_indicators(display), "the indicators appear")
    loads = helper.stderr().count("main window: page load started")
    chat.run("location.href = '/file'")
    wait_until(lambda: "/file" in chat.server.requests, "the download is requested")
    chat.run("report({tag: 'still-here'})")
    chat.wait("still-here")
    stays(lambda: five_indicators(display), "the download ended sharing", seconds=2)
    check(helper.stderr().count("main window: page load started") == loads,
          "the download counted as a new page")


# The floods a hostile page sends during a control session, each as fast as the bridge takes it:
# moves to ever other pixels, long texts, and texts of the length a text editor receives.
FLOODS = {
    "moves": "for (let i = 0; i < 600; i++) "
             "input({t: 'move', x: (100 + (i % 300) * 3) / 1279, y: (300 + (i % 7)) / 1023});",
    "long texts": "for (let i = 0; i < 3000; i++) input({t: 'text', s: 'a'.repeat(64)});",
    "editor texts": "for (let i = 0; i < 60; i++) input({t: 'text', s: 'b'.repeat(61)});",
}


def press_stop_key(display):
    """Ctrl+Alt+S from the local keyboard; the monotonic time once it has been pressed."""
    display.run(["xdotool", "key", "ctrl+alt+s"])
    return time.monotonic()


def case_stop_cuts_floods(session, binary):
    """After the stop key, nothing the page had sent before it reaches a window: however long the
    backlog of moves or texts, the input ends with the stop (judged with a generous margin; the
    benchmark measures how soon)."""
    margin = 1.0
    chat, display, helper = start(session, binary)
    raw = session.add(RawInput(display.name))
    for name, flood in FLOODS.items():
        allow_and_start_control(chat, display)
        seen = raw.count()
        chat.run(flood + f"report({{tag: 'flooded', flood: {json.dumps(name)}}});")
        chat.wait("flooded", where=lambda r, name=name: r.get("flood") == name)
        # The flood is under way on the screen before the stop.
        wait_until(lambda: raw.count() > seen, f"the {name} flood reaches the display")
        stopped_at = press_stop_key(display)
        wait_until(lambda: not indicator_windows(display), "the indicators go")
        stays(lambda: raw.count(since=stopped_at + margin) == 0,
              f"input of the {name} flood reached the display more than {margin} s after the "
              "stop key", seconds=3)
        last = raw.last()
        print(f"{name}: last input {1000 * (last - stopped_at):.0f} ms after the stop key")


def case_queued_clicks_after_stop(session, binary):
    """Clicks the page queued during a consented session, at the place where the prompt's Allow
    button appears, do not answer the next prompt after a stop: only a local click can."""
    chat, display, helper = start(session, binary, consent_seconds=4)
    window, page = open_prompt(chat, display, "first")
    ox, oy = client_origin(display, window)
    allow = (ox + page["allow"]["x"], oy + page["allow"]["y"])
    press_prompt_button(chat, display, window, page, "allow")
    check(chat.wait("first")["value"] is True, "Allow must resolve true")
    chat.run("helper().sessionStarted('Ada')")
    wait_until(lambda: five_indicators(display), "the five indicator windows appear")

    # Texts that take the synthesiser a while (characters the layout lacks), each followed by a
    # click at Allow's place: a backlog that lasts seconds.
    x, y = allow[0] / (SCREEN[0] - 1), allow[1] / (SCREEN[1] - 1)
    chat.run(f"""
for (let i = 0; i < 80; i++) {{
  input({{t: 'text', s: '\u00e9\u0416\u20ac'.repeat(20)}});
  input({{t: 'down', b: 0, x: {x}, y: {y}}});
  input({{t: 'up', b: 0, x: {x}, y: {y}}});
}}
report({{tag: 'clicks-queued'}});""")
    chat.wait("clicks-queued")
    target = (round(x * (SCREEN[0] - 1)), round(y * (SCREEN[1] - 1)))
    wait_until(lambda: pointer(display) == target, "the first queued click is performed")
    press_stop_key(display)
    chat.wait("stop-hook")
    wait_until(lambda: not indicator_windows(display), "the indicators go")

    # The page asks again at once; nobody clicks.
    reask, _ = open_prompt(chat, display, "again")
    check(chat.wait("again", timeout=40)["value"] is False,
          "the prompt was answered without a local click")
    wait_until(lambda: prompt_gone(display), "the prompt goes after the time is up")
    stays(lambda: not indicator_windows(display), "control resumed after the stop")


def show_helper_output():
    for helper in HELPERS:
        print(f"helper's error output:\n{helper.stderr()[-4000:]}")


if __name__ == "__main__":
    status = run_case(globals(), on_failure=show_helper_output)
    if status == 0 and os.environ.get("SHOW_STDERR"):
        for helper in HELPERS:
            print(helper.stderr())
    sys.exit(status)
