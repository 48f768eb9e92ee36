#!/usr/bin/env python3
"""The Win32 backends under wine, each case observed from outside the code under test: the X
pointer (xdotool), a logging window in another wine process, the registry (wine reg), another
process's output, a fake xdg-open, the arguments a stand-in installer recorded.

    win32_e2e.py PROBE.exe WINEPREFIX CASE

Each case runs on its own Xvfb (no window manager) with its own wine server in WINEPREFIX (made
once, reused); both are ended when the case ends."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_harness import Display, HarnessError, TestFailure, check, stop_process  # noqa: E402
from desktop_harness import wait_until  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run.sh")
TIMEOUT = 120  # seconds for anything to appear: wine starts slowly on a loaded machine


class Probe:
    """One running probe process and the lines it printed so far."""

    def __init__(self, desktop, args, env):
        self.args = args
        self.lines = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen([WINE_RUN, desktop.prefix, desktop.probe] + args,
                                        env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, errors="replace",
                                        start_new_session=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\r\n"))

    def seen(self):
        with self.lock:
            return list(self.lines)

    def wait_for(self, pattern, timeout=TIMEOUT):
        """The first line matching `pattern` (a regular expression)."""
        regex = re.compile(pattern)

        def match():
            return next((line for line in self.seen() if regex.search(line)), None)

        try:
            return wait_until(match, f"{pattern!r} from probe {self.args[0]}", timeout)
        except TestFailure:
            raise TestFailure(f"timed out waiting for {pattern!r} from probe {self.args}; "
                              f"seen: {self.seen()}")

    def finish(self, timeout=TIMEOUT):
        """Waits for the process to end and gives its exit status."""
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TestFailure(f"probe {self.args} did not end; seen: {self.seen()}")
        self.reader.join(5)
        return status


class Desktop:
    """Xvfb, the wine server of the prefix on it, and every probe the case starts."""

    def __init__(self, probe, prefix):
        self.probe = probe
        self.prefix = prefix
        self.folder = tempfile.mkdtemp(prefix="tandemo-win32-")
        self.display = Display(width=1280, height=800, window_manager=False)
        self.env = {**os.environ, "DISPLAY": self.display.name, "WINEPREFIX": prefix,
                    "WINEDEBUG": "-all"}
        self.probes = []

    def start(self, *args, env=None):
        probe = Probe(self, list(args), {**self.env, **(env or {})})
        self.probes.append(probe)
        return probe

    def run(self, *args, env=None):
        """Runs a probe to its end: (exit status, lines)."""
        probe = self.start(*args, env=env)
        status = probe.finish()
        return status, probe.seen()

    def tool(self, argv):
        """A Linux tool on this display, with the prefix's wine."""
        result = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=120)
        return result.stdout

    def wine(self, *args):
        return self.tool(["wine"] + list(args))

    def close(self):
        for probe in self.probes:
            stop_process(probe.process)
        # The wine server this case started (and with it explorer and the tray) ends here.
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=60)
        self.display.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def windows_path(self, unix_path):
        return self.tool(["winepath", "-w", unix_path]).strip()

    def pointer(self):
        out = self.tool(["xdotool", "getmouselocation", "--shell"])
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"])

    def top_windows(self):
        """The visible top-level windows, as another wine process enumerates them."""
        status, lines = self.run("windows")
        check(status == 0, f"window listing failed: {lines}")
        return [parse_window(line) for line in lines if line.startswith("window ")]

    def children(self, title):
        status, lines = self.run("windows", title)
        check(status == 0, f"no window {title!r}: {lines}")
        return [parse_window(line) for line in lines if line.startswith("window ")]


def parse_window(line):
    match = re.match(r"window class=(.*?) rect=(-?\d+),(-?\d+),(-?\d+),(-?\d+) text=(.*)$", line)
    return {"class": match.group(1), "rect": tuple(int(match.group(i)) for i in range(2, 6)),
            "text": match.group(6)}


def centre(rect):
    return (rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2


# --- cases ------------------------------------------------------------------------------------

def case_input(desktop):
    logger = desktop.start("logger", "100", "100", "600", "400", "120")
    logger.wait_for("^ready$")
    status, lines = desktop.run(
        "input", "move", "300", "250", "down", "left", "up", "left", "down", "right", "up",
        "right", "wheel", "1", "hwheel", "-2", "key", "0x41", "down", "key", "0x41", "up",
        "text", "h\u00e9\u20ac\u4e2d")
    check(status == 0 and "done" in lines, f"input failed: {lines}")
    check("display 1280 800" in lines, f"the primary display is the X screen: {lines}")
    check(desktop.pointer() == (300, 250), f"pointer at {desktop.pointer()}, not (300, 250)")
    # In order, in the other process's window; a key press also types its character, and each
    # Unicode character comes as a VK_PACKET press and release (231) before its WM_CHAR.
    expected = ["left down 300 250", "left up 300 250", "right down 300 250", "right up 300 250",
                "wheel -120", "hwheel -240", "keydown 65", "char 97", "keyup 65", "char 104",
                "char 233", "char 8364", "char 20013"]
    logger.wait_for("^char 20013$")
    # Every synthesised event carries the program's mark (the move wine makes when the logger
    # appears under the pointer is not one of them).
    marked = [line for line in logger.seen()
              if " extra " in line and (not line.startswith("move") or "move 300 250" in line)]
    check(marked and all(line.endswith(" extra 100") for line in marked),
          f"events without the mark 100: {[m for m in marked if not m.endswith(' extra 100')]}")
    events = [line.split(" extra ")[0] for line in logger.seen() if not line.startswith("move")]
    events = [line for line in events if line not in ("ready", "keydown 231", "keyup 231")]
    check(events == expected, f"the logging window saw {events}, expected {expected}")
    # The edge pixels of the display are reachable exactly.
    desktop.run("input", "move", "1279", "799")
    check(desktop.pointer() == (1279, 799), f"pointer at {desktop.pointer()}, not (1279, 799)")


def case_input_released(desktop):
    # What the synthesiser still holds when it goes is released, last pressed first.
    logger = desktop.start("logger", "100", "100", "600", "400", "120")
    logger.wait_for("^ready$")
    status, lines = desktop.run("input", "move", "300", "250", "key", "0x10", "down", "key",
                                "0x41", "down", "down", "left")
    check(status == 0 and "done" in lines, f"input failed: {lines}")
    logger.wait_for("^left up 300 250 extra 100$")
    released = [line for line in logger.seen()
                if line.startswith(("keyup", "left up")) and not line.startswith("keyup 231")]
    check(released == ["keyup 65 extra 100", "keyup 16 extra 100", "left up 300 250 extra 100"],
          f"released at shutdown: {released}")


def case_hotkey(desktop):
    holder = desktop.start("hotkey", "120")
    holder.wait_for("^registered$")
    # The key free, then ours: asking took nothing the registration needed.
    check(holder.seen()[:2] == ["can register yes", "can register once ours yes"],
          f"answers: {holder.seen()}")
    # The chord from another process, as a remote user's input would arrive.
    status, lines = desktop.run("input", "key", "0x11", "down", "key", "0x12", "down", "key",
                                "0x53", "down", "key", "0x53", "up", "key", "0x12", "up", "key",
                                "0x11", "up")
    check(status == 0, f"input failed: {lines}")
    holder.wait_for("^shortcut S pressed$")
    # Released keys make no further event, and only Ctrl+Alt+S is the shortcut.
    desktop.run("input", "key", "0x11", "down", "key", "0x53", "down", "key", "0x53", "up",
                "key", "0x11", "up")
    desktop.run("input", "key", "0x11", "down", "key", "0x12", "down", "key", "0x53", "down",
                "key", "0x53", "up", "key", "0x12", "up", "key", "0x11", "up")
    wait_until(lambda: holder.seen().count("shortcut S pressed") == 2,
               "the second press", timeout=TIMEOUT)
    check(holder.seen().count("shortcut S pressed") == 2, f"presses: {holder.seen()}")


def case_hotkey_modifiers(desktop):
    # Other modifiers held down (as a remote user may hold them) do not turn the stop key off.
    holder = desktop.start("hotkey", "120")
    holder.wait_for("^registered$")
    chord = ["key", "0x11", "down", "key", "0x12", "down", "key", "0x53", "down", "key", "0x53",
             "up", "key", "0x12", "up", "key", "0x11", "up"]
    for count, held in enumerate([["0x10"], ["0x5B"], ["0x10", "0x5B"]], start=1):
        press = [a for key in held for a in ("key", key, "down")]
        release = [a for key in reversed(held) for a in ("key", key, "up")]
        status, lines = desktop.run("input", *press, *chord, *release)
        check(status == 0, f"input failed: {lines}")
        wait_until(lambda: holder.seen().count("shortcut S pressed") == count,
                   f"the press with {held} held", timeout=TIMEOUT)
    # Still exactly Ctrl+Alt+S that is reported, and nothing without Ctrl and Alt.
    desktop.run("input", "key", "0x10", "down", "key", "0x12", "down", "key", "0x53", "down",
                "key", "0x53", "up", "key", "0x12", "up", "key", "0x10", "up")
    desktop.run("input", *chord)
    wait_until(lambda: holder.seen().count("shortcut S pressed") == 4,
               "the plain press", timeout=TIMEOUT)
    check(holder.seen().count("shortcut S pressed") == 4, f"presses: {holder.seen()}")


def case_hotkey_taken(desktop):
    holder = desktop.start("hotkey", "120")
    holder.wait_for("^registered$")
    status, lines = desktop.run("hotkey", "5")
    check(status == 1, f"a second registration must fail: {status} {lines}")
    # The prompt names only a stop key it can have: the question is answered from the system.
    check(lines[:1] == ["can register no"], f"asked while another program holds it: {lines}")
    check(any(line.startswith("error register: the shortcut is taken by another program:")
              and line.endswith("(error 1409)") for line in lines), f"error text: {lines}")


def case_single_instance(desktop):
    first = desktop.start("single", "120")
    first.wait_for("^first instance$")
    status, lines = desktop.run("single", "120", "tandemo://login?ticket=a b")
    check(status == 0 and lines == ["handed over"], f"second launch: {status} {lines}")
    line = first.wait_for("^second launch ")
    check(line.endswith("[single] [120] [tandemo://login?ticket=a b]"), f"handed over: {line}")
    check("cwd=" in line and "tandemo-win32-probe.exe]" in line, f"handed over: {line}")
    # A launch without arguments is handed over too.
    status, lines = desktop.run("single", "120")
    check(status == 0 and lines == ["handed over"], f"third launch: {status} {lines}")
    wait_until(lambda: len([x for x in first.seen() if x.startswith("second launch")]) == 2,
               "the third launch", timeout=TIMEOUT)


def reg_values(desktop, key):
    """name -> data of a key's REG_SZ values, as `wine reg query` prints them."""
    out = desktop.wine("reg", "query", key)
    values = {}
    for line in out.splitlines():
        # "    NAME    REG_SZ    DATA": four spaces around the type, DATA possibly empty.
        match = re.match(r"\s+(.+?)    REG_SZ(?:    (.*))?$", line)
        if match:
            values[match.group(1)] = match.group(2) or ""
    return values


def case_scheme_link(desktop):
    status, lines = desktop.run("register-scheme")
    check(status == 0 and lines and lines[0].startswith("registered "), f"register: {lines}")
    executable = lines[0][len("registered "):]
    check(executable == desktop.windows_path(desktop.probe), f"executable {executable}")
    root = r"HKCU\Software\Classes\tandemo"
    check(reg_values(desktop, root) == {"(Default)": "URL:app.tandemo.helper protocol",
                                        "URL Protocol": ""}, reg_values(desktop, root))
    check(reg_values(desktop, root + r"\DefaultIcon") == {"(Default)": executable + ",0"},
          reg_values(desktop, root + r"\DefaultIcon"))
    command = reg_values(desktop, root + r"\shell\open\command")
    check(command == {"(Default)": f'"{executable}" "%1"'}, command)

    # Wine's shell reads schemes from HKLM only. A test-only copy whose command adds the probe's
    # own command name carries a link through the shell to a second launch.
    first = desktop.start("single", "120")
    first.wait_for("^first instance$")
    hklm = r"HKLM\Software\Classes\tandemo"
    desktop.wine("reg", "add", hklm, "/ve", "/d", "URL:app.tandemo.helper protocol", "/f")
    desktop.wine("reg", "add", hklm, "/v", "URL Protocol", "/d", "", "/f")
    desktop.wine("reg", "add", hklm + r"\shell\open\command", "/ve", "/d",
                 f'"{executable}" single 120 "%1"', "/f")
    try:
        status, lines = desktop.run("open-url", "tandemo://login?ticket=T1")
        check(status == 0, f"open-url: {lines}")
        line = first.wait_for("^second launch ")
        check(line.endswith("[tandemo://login?ticket=T1]"), f"the link arrived as {line}")
    finally:
        desktop.wine("reg", "delete", hklm, "/f")


def case_paths(desktop):
    status, lines = desktop.run("paths")
    check(status == 0, f"paths: {lines}")
    roaming = desktop.wine("cmd", "/c", "echo %APPDATA%").strip()
    local = desktop.wine("cmd", "/c", "echo %LOCALAPPDATA%").strip()
    check(lines == [f"config {roaming}\\app.tandemo.helper",
                    f"logs {local}\\app.tandemo.helper\\logs"], f"paths {lines} ({roaming}, {local})")


def case_url_opener(desktop):
    # Wine hands web addresses to xdg-open: a fake one first on PATH records what it got.
    fake = os.path.join(desktop.folder, "bin")
    os.makedirs(fake)
    record = os.path.join(desktop.folder, "opened.txt")
    with open(os.path.join(fake, "xdg-open"), "w") as script:
        script.write(f'#!/bin/sh\nprintf "%s\\n" "$@" > "{record}.part" && mv "{record}.part" "{record}"\n')
    os.chmod(os.path.join(fake, "xdg-open"), 0o755)
    url = "https://accounts.example.test/o/auth?client_id=a&state=b%20c#frag"
    status, lines = desktop.run("open-url", url,
                                env={"PATH": fake + os.pathsep + os.environ["PATH"]})
    check(status == 0 and lines == ["opened"], f"open-url: {status} {lines}")
    wait_until(lambda: os.path.exists(record), "the browser to be started", timeout=TIMEOUT)
    with open(record) as f:
        check(f.read() == url + "\n", "the browser got another URL")


def case_restart(desktop):
    log = os.path.join(desktop.folder, "restart.log")
    log_windows = desktop.windows_path(log)
    first = desktop.start("restart", log_windows, "two words", 'say "hi"')
    check(first.finish() == 0, f"the restarted process ends this one with 0: {first.seen()}")
    wait_until(lambda: os.path.exists(log) and len(open(log).read().splitlines()) == 2,
               "the restarted process", timeout=TIMEOUT)
    lines = open(log).read().splitlines()
    pids = [line.split(" ", 1)[0] for line in lines]
    arguments = [line.split(" ", 2)[2] for line in lines]  # after the pid and the program
    check(pids[0] != pids[1], f"the same process twice: {lines}")
    check(arguments[0] == arguments[1] == f'[restart] [{log_windows}] [two words] [say "hi"]',
          f"arguments changed: {lines}")


def case_builder_thread(desktop):
    status, lines = desktop.run("builder-thread")
    check(status == 0, f"a thread with 6 MiB of stack in use crashed: {status} {lines}")
    match = re.match(r"reserved (\d+) touched pages (\d+)", lines[-1])
    check(match and int(match.group(1)) >= 8 << 20, f"stack: {lines}")
    check(int(match.group(2)) == (6 << 20) // 4096, f"pages: {lines}")


def copy_stand_in(desktop, *parts):
    path = os.path.join(desktop.folder, *parts)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    shutil.copy(desktop.probe, path)
    return path


def recorded(folder):
    record = os.path.join(folder, "recorded-arguments.txt")
    wait_until(lambda: os.path.exists(record) and open(record).read().endswith("\n"),
               "the stand-in installer to run", timeout=TIMEOUT)
    return open(record, encoding="utf-8").read().splitlines()


def case_installer_nsis(desktop):
    installer = copy_stand_in(desktop, "Temp dir", "Tandemo-1.4.16-installer.exe")
    status, lines = desktop.run("install", "nsis", desktop.windows_path(installer))
    check(status == 0 and not lines, f"a started installer ends the program with 0: {status} {lines}")
    lines = recorded(os.path.dirname(installer))
    check(lines[2:] == ["[/P]", "[/UPDATE]", "[/R]", "[/ARGS]", "[--from update]", '[say "hi"]'],
          f"the installer got {lines}")


def case_installer_msi(desktop):
    system_root = os.path.join(desktop.folder, "Windows")
    stand_in = copy_stand_in(desktop, "Windows", "System32", "msiexec.exe")
    package = os.path.join(desktop.folder, "Temp dir", "Tandemo-1.4.16-installer.msi")
    os.makedirs(os.path.dirname(package))
    open(package, "w").close()
    package_windows = desktop.windows_path(package)
    status, lines = desktop.run("install", "msi", package_windows,
                                desktop.windows_path(system_root))
    check(status == 0 and not lines, f"a started installer ends the program with 0: {status} {lines}")
    lines = recorded(os.path.dirname(stand_in))
    check(lines[0].endswith(f' /i "{package_windows}" /passive /promptrestart AUTOLAUNCHAPP=True '
                            'LAUNCHAPPARGS="""--from update"" ""say \\""hi\\"""""'),
          f"msiexec's command line: {lines[0]}")
    check(lines[2:7] == ["[/i]", f"[{package_windows}]", "[/passive]", "[/promptrestart]",
                         "[AUTOLAUNCHAPP=True]"], f"msiexec got {lines}")


def case_strip(desktop):
    logger = desktop.start("logger", "100", "100", "600", "400", "120")
    logger.wait_for("^ready$")
    strip = desktop.start("strip", "100", "300", "600", "40", "120")
    line = strip.wait_for("^strip ")
    check(line == "strip transparent 1 exstyle 0x080800A8 rect 100 300 700 340 visible 1 topmost 1",
          f"the strip is {line}")
    strip.wait_for("^ready$")
    # A click on the strip reaches the window below it, in another process.
    desktop.tool(["xdotool", "mousemove", "400", "320", "click", "1"])
    logger.wait_for("^left down 400 320 extra ")
    logger.wait_for("^left up 400 320 extra ")


def tray_icon_point(desktop):
    window = wait_until(lambda: desktop.display.find_windows("Wine System Tray"),
                        "the Wine System Tray window", timeout=TIMEOUT)[0]
    out = desktop.tool(["xwininfo", "-id", window])
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", out).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", out).group(1))
    return x + 10, y + 10  # the first icon fills the first 20 pixels


def case_tray(desktop):
    tray = desktop.start("tray", "120")
    tray.wait_for("^tray ready$")
    x, y = tray_icon_point(desktop)
    desktop.tool(["xdotool", "mousemove", str(x), str(y), "click", "1"])
    tray.wait_for("^icon click left down$")
    tray.wait_for("^icon click left up$")
    desktop.tool(["xdotool", "mousemove", str(x), str(y), "click", "2"])
    tray.wait_for("^icon click middle up$")
    check(not any(line.startswith("menu ") for line in tray.seen()),
          f"no menu without a right click: {tray.seen()}")


def tray_shown(desktop):
    """Whether wine's notification area is on screen: it shows only while it holds an icon."""
    windows = desktop.display.find_windows("Wine System Tray")
    return any("IsViewable" in desktop.tool(["xwininfo", "-id", w]) for w in windows)


def case_tray_exit(desktop):
    # The program's own end of the process takes its icon away first: it is gone while the
    # process is still there (wine, unlike Explorer, also drops the icons of a dead process).
    tray = desktop.start("tray-exit", "3000")
    tray.wait_for("^tray ready$")
    wait_until(lambda: tray_shown(desktop), "the icon", timeout=TIMEOUT)
    tray.wait_for("^ending$")
    wait_until(lambda: not tray_shown(desktop), "the icon to go before the process", timeout=30)
    check(tray.process.poll() is None, f"the process ended first: {tray.seen()}")


def case_tray_taskbar_created(desktop):
    # Explorer started again has lost the icons: the program adds its own once more.
    tray = desktop.start("tray", "120")
    tray.wait_for("^tray ready$")
    wait_until(lambda: tray_shown(desktop), "the icon", timeout=TIMEOUT)
    status, lines = desktop.run("tray-delete")
    check(status == 0 and lines == ["deleted"], f"tray-delete: {lines}")
    wait_until(lambda: not tray_shown(desktop), "the icon to be gone", timeout=TIMEOUT)
    status, lines = desktop.run("taskbar-created")
    check(status == 0, f"taskbar-created: {lines}")
    wait_until(lambda: tray_shown(desktop), "the icon to be back", timeout=TIMEOUT)
    x, y = tray_icon_point(desktop)
    desktop.tool(["xdotool", "mousemove", str(x), str(y), "click", "1"])
    tray.wait_for("^icon click left up$")


def open_tray_menu(desktop, tray, point):
    desktop.tool(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", "3"])
    return wait_until(lambda: [w for w in desktop.top_windows() if w["class"] == "#32768"],
                      "the tray menu", timeout=TIMEOUT)[0]


def case_tray_menu(desktop):
    tray = desktop.start("tray", "120")
    tray.wait_for("^tray ready$")
    point = tray_icon_point(desktop)
    open_tray_menu(desktop, tray, point)
    tray.wait_for("^icon click right up$")
    # The second item is disabled: choosing it does nothing. Whatever it did would come before
    # the events of the next choices, which come from the same thread in order.
    desktop.tool(["xdotool", "key", "Down", "Down", "Return"])
    desktop.tool(["xdotool", "key", "Escape"])
    wait_until(lambda: not [w for w in desktop.top_windows() if w["class"] == "#32768"],
               "the menu to close", timeout=TIMEOUT)
    open_tray_menu(desktop, tray, point)
    desktop.tool(["xdotool", "key", "Down", "Return"])
    tray.wait_for("^menu open$")
    open_tray_menu(desktop, tray, point)
    desktop.tool(["xdotool", "key", "Up", "Return"])
    tray.wait_for("^menu quit$")
    check([line for line in tray.seen() if line.startswith("menu ")] == ["menu open", "menu quit"],
          f"menu events: {tray.seen()}")


def case_notification(desktop):
    notifier = desktop.start("notify", "Update ready", "Tandemo 1.4.16 is ready", "120")
    notifier.wait_for("^notified$")
    check(notifier.seen()[0] == "without icon: the notification area has no icon of the program "
          "to show it from", f"without an icon: {notifier.seen()}")
    balloon = wait_until(
        lambda: [w for w in desktop.top_windows() if w["class"] == "tooltips_class32"],
        "the balloon", timeout=TIMEOUT)
    check(balloon, "no balloon")


def case_dialog(desktop):
    dialog = desktop.start("dialog", "Update ready", "Tandemo 1.4.16 is ready.", "Restart now",
                           "Later")
    desktop.display.wait_for_window("Update ready", timeout=TIMEOUT)
    buttons = wait_until(lambda: {w["text"]: w for w in desktop.children("Update ready")
                                  if w["text"] in ("Restart now", "Later")},
                         "the dialog's buttons", timeout=TIMEOUT)
    check(set(buttons) == {"Restart now", "Later"}, f"buttons: {buttons}")
    x, y = centre(buttons["Later"]["rect"])
    desktop.tool(["xdotool", "mousemove", str(x), str(y), "click", "1"])
    dialog.wait_for("^answer negative$")
    check(dialog.finish() == 0, f"dialog: {dialog.seen()}")

    # Return takes the default button, the affirmative one.
    dialog = desktop.start("dialog", "Update ready", "Again.", "Restart now", "Later")
    window = desktop.display.wait_for_window("Update ready", timeout=TIMEOUT)
    desktop.tool(["xdotool", "windowfocus", "--sync", str(window)])
    desktop.tool(["xdotool", "key", "Return"])
    dialog.wait_for("^answer affirmative$")


def prepare_prefix(prefix):
    # The prefix is made once, without a display, by the same runner the unit tests use.
    subprocess.run(["env", "-u", "DISPLAY", WINE_RUN, prefix, "cmd", "/c", "exit"], check=True,
                   capture_output=True, timeout=600)
    # The runner leaves that wine server running, with a desktop of no display; the case's
    # programs need one that starts on the case's own X screen.
    for action in ("-k", "-w"):
        subprocess.run(["wineserver", action], env={**os.environ, "WINEPREFIX": prefix},
                       capture_output=True, timeout=60)


def run_case(probe, prefix, case, cases):
    """Runs cases[case] on a desktop of its own; the exit status for the test."""
    prepare_prefix(prefix)
    desktop = Desktop(probe, prefix)
    try:
        cases[case](desktop)
    except (TestFailure, HarnessError) as failure:
        print(f"FAIL {case}: {failure}")
        return 1
    finally:
        desktop.close()
    print(f"PASS {case}")
    return 0


def main():
    probe, prefix, case = sys.argv[1:4]
    cases = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}
    return run_case(probe, prefix, case, cases)


if __name__ == "__main__":
    sys.exit(main())
