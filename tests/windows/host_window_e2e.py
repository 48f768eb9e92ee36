#!/usr/bin/env python3
"""The windows that hold web views, under wine, looked at from outside the process that made
them: their styles, layering, rectangles and hit-test answers as another wine process reads them,
the colour X shows where they stand, and where a click lands.

    host_window_e2e.py WIN32_PROBE.exe HOST_PROBE.exe WINEPREFIX CASE

Wine has no DWM: the shadow and the composition of clear pixels cannot be seen here, only what
the windows are made of for them (a system frame given no room, a cleared background)."""

import os
import re
import sys
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from win32_e2e import Probe, TestFailure, check, run_case, wait_until  # noqa: E402

WS_POPUP = 0x80000000
WS_CAPTION = 0x00C00000
WS_THICKFRAME = 0x00040000
WS_EX_LAYERED = 0x00080000
WS_EX_TRANSPARENT = 0x00000020
WS_EX_NOACTIVATE = 0x08000000
HTCLIENT, HTLEFT, HTTOPLEFT = 1, 10, 13
LWA_ALPHA = 2

SIZE = (300, 200)  # of the client area


def place_of(index):
    """Each kind's client area on a 3 x 2 grid, clear of the others' frames."""
    return (40 + index % 3 * 420, 60 + index // 3 * 360) + SIZE

# kind: (style bits that must be set, style bits that must not be, ex-style bits that must be
# set, layered attributes, whether the client area is the whole window, hit test at the centre,
# the left edge and the top-left corner, the colour X shows in the middle)
KINDS = {
    "framed": (WS_CAPTION | WS_THICKFRAME, WS_POPUP, 0, "none", False,
               (HTCLIENT, HTLEFT, HTTOPLEFT), "1E3CC8"),
    # The consent prompt and the banner: a fixed system frame for DWM's shadow, given no room.
    "frameless": (WS_POPUP | WS_CAPTION, WS_THICKFRAME, 0, "none", True,
                  (HTCLIENT, HTCLIENT, HTCLIENT), "1E3CC8"),
    "frameless-resizable": (WS_POPUP | WS_THICKFRAME, 0, 0, "none", True,
                            (HTCLIENT, HTLEFT, HTTOPLEFT), "1E3CC8"),
    # An indicator strip: no frame at all (no shadow), layered, opaque, clicks pass through.
    "strip": (WS_POPUP, WS_CAPTION | WS_THICKFRAME,
              WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE, f"255/{LWA_ALPHA}", True,
              (HTCLIENT, HTCLIENT, HTCLIENT), "DC2626"),
    # Nothing painted but clear pixels (GDI's black, alpha zero), whatever colour was asked for.
    "transparent": (WS_POPUP, WS_CAPTION | WS_THICKFRAME, 0, "none", True,
                    (HTCLIENT, HTCLIENT, HTCLIENT), "000000"),
    "transparent-click-through": (WS_POPUP, WS_CAPTION | WS_THICKFRAME,
                                  WS_EX_LAYERED | WS_EX_TRANSPARENT, f"255/{LWA_ALPHA}", True,
                                  (HTCLIENT, HTCLIENT, HTCLIENT), "000000"),
}

INSPECTED = re.compile(r"^style 0x([0-9A-F]+) exstyle 0x([0-9A-F]+) layered (\S+) "
                       r"outer (\d+)x(\d+) client (\d+)x(\d+) "
                       r"hit centre (\d+) left (\d+) top-left (\d+)$")


def start_host(desktop, *args):
    """A host-window probe on the case's desktop."""
    probe = Probe(types.SimpleNamespace(prefix=desktop.prefix, probe=HOST_PROBE), list(args),
                  desktop.env)
    desktop.probes.append(probe)
    return probe


def show(desktop, kind, place):
    window = start_host(desktop, "show", kind, *(str(v) for v in place), "300")
    window.wait_for("^ready$")
    return window


def inspect(desktop, title):
    probe = start_host(desktop, "inspect", title)
    status = probe.finish()
    lines = probe.seen()
    check(status == 0 and lines, f"inspecting {title!r} failed: {lines}")
    match = INSPECTED.match(lines[-1])
    check(match, f"unexpected inspection {lines}")
    return match


def colour_at(desktop, x, y):
    out = desktop.tool(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8",
                        "txt:-"])
    match = re.search(r"#([0-9A-Fa-f]{6})", out)
    check(match, f"no colour read at {x},{y}: {out!r}")
    return match.group(1).upper()


def case_styles(desktop):
    # A root colour no window paints: a window that showed nothing would read as this one.
    desktop.tool(["xsetroot", "-solid", "#2E8B57"])
    check(colour_at(desktop, 5, 5) == "2E8B57", "the root window keeps its own colour")
    problems = []
    for index, (kind, expected) in enumerate(KINDS.items()):
        set_bits, unset_bits, ex_bits, layered, whole, hits, colour = expected
        place = place_of(index)
        show(desktop, kind, place)
        found = inspect(desktop, f"Tandemo host {kind}")
        style, ex_style = int(found.group(1), 16), int(found.group(2), 16)
        outer = (int(found.group(4)), int(found.group(5)))
        client = (int(found.group(6)), int(found.group(7)))
        seen_hits = tuple(int(found.group(i)) for i in (8, 9, 10))
        if style & set_bits != set_bits or style & unset_bits:
            problems.append(f"{kind}: style {style:#010x}")
        if ex_style & ex_bits != ex_bits:
            problems.append(f"{kind}: extended style {ex_style:#010x}")
        if found.group(3) != layered:
            problems.append(f"{kind}: layered {found.group(3)}, expected {layered}")
        if client != SIZE:
            problems.append(f"{kind}: client area {client}, expected {SIZE}")
        if whole != (outer == client) or (not whole and not outer > client):
            problems.append(f"{kind}: outer {outer} for the client area {client}")
        if seen_hits != hits:
            problems.append(f"{kind}: hit tests {seen_hits}, expected {hits}")
        # The client area stands at its place whatever frame surrounds it. Wine may paint a
        # moment after the window is shown.
        seen = []

        def painted():
            seen.append(colour_at(desktop, place[0] + SIZE[0] // 2, place[1] + SIZE[1] // 2))
            return seen[-1] == colour

        try:
            wait_until(painted, f"{kind} painted", timeout=30)
        except TestFailure:
            problems.append(f"{kind}: colour #{seen[-1]}, expected #{colour}")
    check(not problems, "; ".join(problems))


def case_click_through(desktop):
    # A transparent, click-through window over a window of another process: the click lands on
    # the one below.
    logger = desktop.start("logger", "100", "100", "600", "400", "300")
    logger.wait_for("^ready$")
    show(desktop, "transparent-click-through", (150, 150, 400, 200))
    desktop.tool(["xdotool", "mousemove", "350", "250", "click", "1"])
    logger.wait_for("^left down 350 250 extra ")
    logger.wait_for("^left up 350 250 extra ")


def case_pill(desktop):
    # The banner, cut to its pill: over a window of another process, that window shows at the
    # corners of the banner's rectangle and takes the clicks there.
    logger = desktop.start("logger", "100", "100", "600", "400", "300")
    logger.wait_for("^ready$")
    below = colour_at(desktop, 120, 120)
    left, top, width, height = 150, 150, 300, 44
    show(desktop, "banner", (left, top, width, height))
    wait_until(lambda: colour_at(desktop, left + width // 2, top + height // 2) == "1E3CC8",
               "the banner painted", timeout=30)
    corners = [(left, top), (left + width - 1, top), (left, top + height - 1),
               (left + width - 1, top + height - 1)]
    seen = [colour_at(desktop, x, y) for x, y in corners]
    check(all(colour == below for colour in seen),
          f"the banner's corners show {seen}, not the window below (#{below})")
    # The middle of its rounded end is part of it.
    check(colour_at(desktop, left + 1, top + height // 2) == "1E3CC8", "the pill's end is cut")
    desktop.tool(["xdotool", "mousemove", str(left + 1), str(top + 1), "click", "1"])
    logger.wait_for(f"^left down {left + 1} {top + 1} extra ")


def case_kept_on_top(desktop):
    # A banner stays above a fullscreen window that another program makes topmost after it.
    show(desktop, "banner", (500, 20, 280, 44))
    cover = desktop.start("cover", "0", "0", "1280", "800", "300")
    cover.wait_for("^ready$")

    def banner_first():
        order = [w["text"] for w in desktop.top_windows()
                 if w["text"] in ("Tandemo host banner", "Tandemo cover")]
        return order == ["Tandemo host banner", "Tandemo cover"]

    wait_until(banner_first, "the banner back above the covering window", timeout=30)


if __name__ == "__main__":
    WIN32_PROBE, HOST_PROBE, PREFIX, CASE = sys.argv[1:5]
    cases = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}
    if CASE not in cases:
        raise TestFailure(f"no case {CASE}")
    sys.exit(run_case(WIN32_PROBE, PREFIX, CASE, cases))
