#!/usr/bin/python3
"""End-to-end tests of tandemo-helper: the real binary, real WebKit, under Xvfb and openbox.

Usage: helper_e2e.py HELPER_TEST_BINARY CASE
The binary is tandemo-helper-test (the helper with start-up hooks for tests). Pages report what
they see by POSTing JSON to the test's HTTP server."""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_e2e import Watcher  # noqa: E402
from desktop_harness import (REPORTER, TRUSTED_PORT, Display, Helper, PageServer,  # noqa: E402
                             check, run_case, wait_until)

TRUSTED = f"http://127.0.0.1:{TRUSTED_PORT}"
ACL = "Command {} not allowed by ACL"


READY_COUNTER = ("window.__readyCount = 0;"
                 "window.addEventListener('tandemohelperready', () => window.__readyCount++);")


def outcome(server, tag, timeout=20):
    return server.wait_for(lambda r: r.get("tag") == tag, timeout, f"the outcome of {tag}")


def page_loads(helper):
    """How many page loads of the main window the helper has announced (each ends sharing)."""
    return helper.stderr().count("main window: page load started")


def start(session, binary, display, url=TRUSTED, env=None, home=None):
    return session.add(Helper(binary, display, home or session.home, url, env))


# --- the bridge and the channel -----------------------------------------------------------------

def case_bridge(session, binary):
    chat = REPORTER + """
<script>
const loads = Number(sessionStorage.getItem('loads') || 0) + 1;
sessionStorage.setItem('loads', String(loads));
report({tag: 'loaded-' + loads, version: window.tandemoHelper && window.tandemoHelper.version,
        ready: window.__readyCount, bridgeType: typeof window.tandemoHelper});
call('get-' + loads, 'get_close_to_tray');
if (loads === 1) {
  call('stop', 'stop_session');
  call('answer', 'answer_ask', {allow: true});
  call('unknown', 'no_such_command');
  call('case', 'GET_CLOSE_TO_TRAY');
  call('bad-args', 'get_close_to_tray', 5);
  call('wrong-type', 'set_close_to_tray', {on: 'true'});
  call('missing', 'set_close_to_tray', {});
  // Runs on a worker, which asks the UI thread for the page's address before it answers.
  call('async', 'sharing_ended');
  // Malformed requests straight at the channel: refused, never a crash.
  window.dispatchEvent(new CustomEvent('__tandemo-channel-request', {detail: '{not json'}));
  window.dispatchEvent(new CustomEvent('__tandemo-channel-request', {detail: '[1,2]'}));
  window.dispatchEvent(new CustomEvent('__tandemo-channel-request', {detail: 42}));
  setTimeout(() => location.reload(), 1500);
}
</script>
"""
    server = session.add(PageServer({"/chat": chat}))
    display = session.add(Display())
    helper = start(session, binary, display, env={"TANDEMO_TEST_MAIN_PRELUDE": READY_COUNTER})

    first = server.wait_for(lambda r: r.get("tag") == "loaded-1", what="the first load")
    check(first["version"] == "1.4.15", f"version seen by the page: {first}")
    check(first["ready"] == 1, f"ready event count on the first load: {first}")
    check(outcome(server, "get-1") == {"tag": "get-1", "ok": True, "value": False},
          "get_close_to_tray from the trusted page")
    for tag, command in (("stop", "stop_session"), ("answer", "answer_ask"),
                         ("unknown", "no_such_command"), ("case", "GET_CLOSE_TO_TRAY")):
        got = outcome(server, tag)
        check(got["ok"] is False and got["value"] == ACL.format(command), f"{tag}: {got}")
    bad = outcome(server, "bad-args")
    check(bad["ok"] is False and "args" in bad["value"], f"non-object args: {bad}")
    for tag in ("wrong-type", "missing"):
        got = outcome(server, tag)
        check(got["ok"] is False and
              got["value"].startswith("invalid args `on` for command `set_close_to_tray`: "),
              f"{tag}: {got}")

    got = outcome(server, "async")
    check(got == {"tag": "async", "ok": True, "value": None},
          f"an asynchronous command from the trusted page: {got}")

    second = server.wait_for(lambda r: r.get("tag") == "loaded-2", what="the load after reload")
    check(second["version"] == "1.4.15" and second["ready"] == 1, f"after reload: {second}")
    check(outcome(server, "get-2")["ok"] is True, "the channel works after a reload")
    check(page_loads(helper) == 2, f"page loads announced: {page_loads(helper)}, expected 2")
    check(helper.alive(), "the helper survived malformed calls")


def case_untrusted_page(session, binary):
    """The service on an origin the access rules do not trust, and a cross-origin iframe."""
    # localhost:3031 is the service origin here, but only 127.0.0.1:3031 is a trusted origin.
    chat = REPORTER + """
<script>
call('get', 'get_close_to_tray');
window.tandemoHelper.setCloseToTray(true).then((v) => report({tag: 'set', value: v}));
window.tandemoHelper.askPermission('x').then((v) => report({tag: 'ask', value: v}));
</script>
"""
    server = session.add(PageServer({"/chat": chat}))
    display = session.add(Display())
    start(session, binary, display, url=f"http://localhost:{TRUSTED_PORT}")
    got = outcome(server, "get")
    check(got == {"tag": "get", "ok": False, "value": ACL.format("get_close_to_tray")}, str(got))
    check(outcome(server, "set")["value"] is False, "setCloseToTray must resolve false")
    check(outcome(server, "ask")["value"] is False, "askPermission must resolve false")
    marker = os.path.join(session.home, ".config", "app.tandemo.helper", "close-to-tray")
    check(not os.path.exists(marker), "an untrusted page wrote the preference")


def case_iframe(session, binary):
    frame = """
<script>
const out = {tag: 'frame', invoke: typeof window.__tandemoInvoke,
             bridge: typeof window.tandemoHelper};
try { parent.dispatchEvent(new CustomEvent('__tandemo-channel-request',
        {detail: JSON.stringify({id: 1, command: 'set_close_to_tray', args: {on: true}})}));
      out.parentDispatch = 'allowed'; } catch (e) { out.parentDispatch = 'refused'; }
try { out.parentInvoke = typeof parent.__tandemoInvoke; } catch (e) { out.parentInvoke = 'refused'; }
fetch('http://127.0.0.1:%d/report', {method: 'POST', mode: 'no-cors', body: JSON.stringify(out)});
parent.postMessage('tried', '*');
</script>
""" % TRUSTED_PORT
    # Once the frame has tried, the top frame asks for the preference: a request the frame had
    # got into the channel would have been answered first.
    chat = REPORTER + f"""
<iframe src="http://localhost:{TRUSTED_PORT}/frame"></iframe>
<script>
call('top', 'get_close_to_tray');
window.addEventListener('message', () => call('after', 'get_close_to_tray'));
</script>
"""
    server = session.add(PageServer({"/chat": chat, "/frame": frame}))
    display = session.add(Display())
    start(session, binary, display)
    check(outcome(server, "top")["ok"] is True, "the top frame reaches the channel")
    got = server.wait_for(lambda r: r.get("tag") == "frame", what="the iframe's report")
    check(got["invoke"] == "undefined" and got["bridge"] == "undefined", f"iframe globals: {got}")
    check(got["parentDispatch"] == "refused" and got["parentInvoke"] == "refused",
          f"iframe reached the parent: {got}")
    check(outcome(server, "after") == {"tag": "after", "ok": True, "value": False},
          "the iframe turned the preference on")
    marker = os.path.join(session.home, ".config", "app.tandemo.helper", "close-to-tray")
    check(not os.path.exists(marker), "the iframe changed the preference")


def case_local_pages(session, binary):
    """The embedded pages in windows labelled ask, banner and border-top, through the channel."""
    def probe(label, commands):
        calls = "".join(
            f"window.__tandemoInvoke('{c}', {a}).then("
            f"(v) => send({{tag: '{label}:{c}', ok: true, value: v}}),"
            f"(v) => send({{tag: '{label}:{c}', ok: false, value: v}}));"
            for c, a in commands)
        return ("const send = (o) => fetch('http://127.0.0.1:%d/report', "
                "{method: 'POST', mode: 'no-cors', body: JSON.stringify(o)});"
                "send({tag: '%s:url', value: location.href});"
                "document.addEventListener('DOMContentLoaded', () => { %s });"
                % (TRUSTED_PORT, label, calls))

    windows = [
        {"label": "ask", "page": "/ask.html",
         "script": probe("ask", [("answer_ask", "{allow: false}"), ("stop_session", "null")])},
    ]
    # The banner and the strips are the real ones: the session owns those labels and takes
    # their windows down whenever nothing is shared. The probe joins them as a page prelude. The
    # banner's stop_session really stops, taking every indicator down, so it is sent last: when
    # the banner is told the second peer's name.
    banner_stop = (
        "let indicator; Object.defineProperty(window, '__TANDEMO_INDICATOR', {configurable: true,"
        " get: () => indicator, set: (value) => { indicator = value;"
        " if (value && String(value.text).startsWith('Eve'))"
        " window.__tandemoInvoke('stop_session', null); }});")
    indicators = (
        "if (location.pathname === '/banner.html') {"
        + probe("banner", [("answer_ask", "{allow: true}")]) + banner_stop
        + "} else if (location.pathname === '/border.html') {"
        + probe("border-top", [("start_dragging", "null"), ("stop_session", "null")]) + "}")
    chat = REPORTER + """<script>
call('main:stop_session', 'stop_session');
call('main:answer_ask', 'answer_ask', {allow: true});
call('main:start_dragging', 'start_dragging');
window.tandemoHelper.onStop(() => report({tag: 'stopped'}));
window.tandemoHelper.sharingStarted('Bob');
const waiting = setInterval(async () => {
  if ((await (await fetch('/go')).text()) !== 'go') return;
  clearInterval(waiting);
  window.tandemoHelper.sharingStarted('Eve');
}, 100);
</script>"""
    server = session.add(PageServer({"/chat": chat}))
    display = session.add(Display())
    start(session, binary, display, env={"TANDEMO_TEST_WINDOWS": json.dumps(windows),
                                         "TANDEMO_TEST_APP_PAGE_PRELUDE": indicators})

    url = outcome(server, "ask:url")["value"]
    check(url == "tandemo-app://localhost/ask.html", f"local page address: {url}")

    def reached_handler(tag):
        got = outcome(server, tag)
        # Admitted and answered by the command body (no prompt is open: nothing to answer).
        check(got == {"tag": tag, "ok": True, "value": None}, f"{tag}: {got}")

    def refused(tag, command):
        got = outcome(server, tag)
        check(got == {"tag": tag, "ok": False, "value": ACL.format(command)}, f"{tag}: {got}")

    reached_handler("ask:answer_ask")
    refused("ask:stop_session", "stop_session")
    refused("banner:answer_ask", "answer_ask")
    refused("border-top:start_dragging", "start_dragging")
    refused("border-top:stop_session", "stop_session")
    # The banner's stop_session is admitted: it runs the stop, and the page's stop hooks with it.
    server.pages["/go"] = "go"
    server.wait_for(lambda r: r.get("tag") == "stopped", what="the stop from the banner")
    refused("main:stop_session", "stop_session")
    refused("main:answer_ask", "answer_ask")
    refused("main:start_dragging", "start_dragging")


def case_drag(session, binary):
    """Pressing on the ask page's drag region moves its window through the shell."""
    # The ask page reports when its start_dragging call was answered, read from the channel's
    # own request and reply events.
    watch = ("const send = (o) => fetch('http://127.0.0.1:%d/report', "
             "{method: 'POST', mode: 'no-cors', body: JSON.stringify(o)});"
             "const drags = new Set();"
             "window.addEventListener('__tandemo-channel-request', (e) => {"
             "  const request = JSON.parse(e.detail);"
             "  if (request.command === 'start_dragging') drags.add(request.id); });"
             "window.addEventListener('__tandemo-channel-reply', (e) => {"
             "  const reply = JSON.parse(e.detail);"
             "  if (drags.has(reply.id)) send({tag: 'ask:dragging', ok: reply.ok}); });"
             "window.addEventListener('load', () => send({tag: 'ask:loaded'}));" % TRUSTED_PORT)
    windows = [{"label": "ask", "page": "/ask.html", "script": watch}]
    chat = REPORTER + "<script>report({tag: 'page'});</script>"
    server = session.add(PageServer({"/chat": chat}))
    display = session.add(Display())
    start(session, binary, display, env={"TANDEMO_TEST_WINDOWS": json.dumps(windows)})
    server.wait_for(lambda r: r.get("tag") == "page", what="the chat page")
    server.wait_for(lambda r: r.get("tag") == "ask:loaded", what="the ask page")
    window = display.wait_for_window("ask")
    display.run(["xdotool", "windowactivate", "--sync", window], check_rc=False)
    x, y, _, _ = display.outer_geometry(window)
    inner_x, inner_y = x + 60, y + 60
    client = display.run(["xwininfo", "-id", window])
    for line in client.splitlines():
        if "Absolute upper-left X:" in line:
            inner_x = int(line.split(":")[1]) + 40
        if "Absolute upper-left Y:" in line:
            inner_y = int(line.split(":")[1]) + 30
    display.run(["xdotool", "mousemove", "--sync", str(inner_x), str(inner_y)])
    display.run(["xdotool", "mousedown", "1"])

    def position():
        return display.outer_geometry(window)[:2]

    def moved_by(dx, dy):
        new_x, new_y = position()
        return abs(new_x - x - dx) <= 3 and abs(new_y - y - dy) <= 3

    # The window manager begins its move from wherever the pointer is when it grabs the pointer,
    # so the pointer stays still until the shell has handed the drag over (the page's call is
    # answered after that) and the window manager holds the pointer.
    got = server.wait_for(lambda r: r.get("tag") == "ask:dragging", what="the drag to start")
    check(got["ok"] is True, f"start_dragging from the ask page: {got}")
    wait_until(display.pointer_grabbed, "the window manager to take the pointer", 20)
    for step in range(1, 11):
        display.run(["xdotool", "mousemove", "--sync",
                     str(inner_x + 15 * step), str(inner_y + 10 * step)])
    try:
        wait_until(lambda: moved_by(150, 100), "the window to follow the pointer", 10)
    finally:
        display.run(["xdotool", "mouseup", "1"])
    wait_until(lambda: not display.pointer_grabbed(), "the move to end", 20)
    check(moved_by(150, 100),
          f"the ask window did not stay where it was dropped: {(x, y)} -> {position()}")


def case_navigation(session, binary):
    # The page navigates where the test tells it (one instruction at a time from /next) and
    # reports where it is when told "report". A request cut off by a navigation is asked again.
    chat = REPORTER + """
<script>
const step = new URLSearchParams(location.search).get('step') || 'start';
report({tag: 'page', step, href: location.href});
let done = 0;
const follow = () => fetch('/next?after=' + done).then((r) => r.text()).then((target) => {
  done++;
  if (target === 'report') report({tag: 'stayed', href: location.href});
  else location.href = target;
  follow();
}, follow);
if (step === 'start') follow();
</script>
"""
    server = session.add(PageServer({"/chat": chat}))
    display = session.add(Display())
    helper = start(session, binary, display)
    server.wait_for(lambda r: r.get("tag") == "page" and r.get("step") == "start",
                    what="the chat page")
    for target in (f"http://localhost:{TRUSTED_PORT}/chat?step=foreign",
                   "mailto:someone@example.org"):
        server.instruct(target)
        helper.wait_for_stderr(f"main window: navigation refused {target}\n")
    server.instruct("report")
    stayed = server.wait_for(lambda r: r.get("tag") == "stayed", what="the page to stay")
    check(stayed["href"] == f"{TRUSTED}/chat", f"page after refused navigations: {stayed}")
    check(page_loads(helper) == 1, "a refused navigation counted as a new page (ends sharing)")
    server.instruct("/chat?step=service")
    server.wait_for(lambda r: r.get("tag") == "page" and r.get("step") == "service",
                    what="the allowed navigation")
    check(not server.matching(lambda r: r.get("step") == "foreign"),
          "a page of another origin was shown in the main window")
    # The new page's report and the program's line about its load come by different roads.
    wait_until(lambda: page_loads(helper) >= 2, what="the allowed navigation's page load",
               show=lambda: f"page loads announced: {page_loads(helper)}")
    check(page_loads(helper) == 2, f"page loads announced: {page_loads(helper)}, expected 2")


def case_pending_navigation(session, binary):
    """While a refused navigation waits for its answer, the page that is shown keeps its rights."""
    # The page's own requests are held back while a navigation is pending, so the outcome is
    # reported once the refused navigation is over and the page is still there.
    chat = REPORTER + f"""
<script>
let during = null;
setTimeout(() => {{ location.href = 'http://localhost:{TRUSTED_PORT}/slow'; }}, 300);
setTimeout(() => window.__tandemoInvoke('set_close_to_tray', {{on: false}}).then(
  (value) => {{ during = {{ok: true, value}}; }}, (value) => {{ during = {{ok: false, value}}; }}),
  1000);
setTimeout(() => report({{tag: 'during', ...during}}), 6000);
</script>
"""
    server = session.add(PageServer({"/chat": chat, "/slow": "<p>foreign</p>"},
                                    delays={"/slow": 4}))
    display = session.add(Display())
    helper = start(session, binary, display)
    got = outcome(server, "during")
    # The refused navigation may be dropped before its request reaches the server.
    check(got == {"tag": "during", "ok": True, "value": None}, f"call during the load: {got}")
    check(page_loads(helper) == 1, f"page loads announced: {page_loads(helper)}, expected 1")


# --- what the chat page needs, beside the lean web settings --------------------------------------

def case_page_storage(session, binary):
    """A WebSocket, local storage, IndexedDB and WebGL work in the main window, and what the page
    stored is there again after a restart."""
    chat = REPORTER + """
<script>
const socket = new WebSocket('ws://' + location.host + '/echo');
socket.onopen = () => socket.send('ping');
socket.onmessage = (event) => { report({tag: 'websocket', value: event.data}); socket.close(); };
socket.onerror = () => report({tag: 'websocket', value: 'error'});

// Drawn without GPU compositing, the page still gets WebGL.
report({tag: 'webgl', value: !!document.createElement('canvas').getContext('webgl')});

report({tag: 'local-storage-before', value: localStorage.getItem('kept')});
localStorage.setItem('kept', 'local value');
report({tag: 'local-storage', value: localStorage.getItem('kept')});

const request = indexedDB.open('tandemo-check', 1);
request.onupgradeneeded = () => request.result.createObjectStore('things');
request.onerror = () => report({tag: 'indexeddb', value: 'error: ' + request.error});
request.onsuccess = () => {
  const db = request.result;
  const read = db.transaction('things').objectStore('things').get('kept');
  read.onsuccess = () => {
    const before = read.result === undefined ? null : read.result;
    const write = db.transaction('things', 'readwrite');
    write.objectStore('things').put({text: 'indexed value'}, 'kept');
    write.oncomplete = () => {
      const check = db.transaction('things').objectStore('things').get('kept');
      check.onsuccess = () => report({tag: 'indexeddb', before, value: check.result});
    };
  };
};
</script>
"""
    server = session.add(PageServer({"/chat": chat}))
    display = session.add(Display())
    helper = start(session, binary, display)
    got = outcome(server, "websocket")
    check(got["value"] == "ping", f"the WebSocket echo: {got}")
    check(outcome(server, "webgl")["value"] is True, "WebGL in the main window")
    check(outcome(server, "local-storage-before")["value"] is None, "local storage starts empty")
    check(outcome(server, "local-storage")["value"] == "local value", "local storage")
    got = outcome(server, "indexeddb")
    check(got["before"] is None and got["value"] == {"text": "indexed value"}, f"IndexedDB: {got}")
    # Quit as a user does, so that the engine writes out what it holds.
    display.close_window(display.wait_for_window("Tandemo"))
    check(helper.wait(20) == 0, f"the helper's exit: {helper.stderr()}")

    with server.cond:
        server.reports.clear()
    start(session, binary, display)
    check(outcome(server, "websocket")["value"] == "ping", "the WebSocket echo after a restart")
    got = outcome(server, "local-storage-before")
    check(got["value"] == "local value", f"local storage after a restart: {got}")
    got = outcome(server, "indexeddb")
    check(got["before"] == {"text": "indexed value"}, f"IndexedDB after a restart: {got}")


def case_web_settings(session, binary):
    """The lean settings as WebKit holds them: no page is composited on the GPU, and nothing else
    a page may use is turned off."""
    chat = REPORTER + "<script>report({tag: 'page'});</script>"
    server = session.add(PageServer({"/chat": chat}))
    display = session.add(Display())
    windows = [{"label": label, "page": page} for label, page in
               (("ask", "/ask.html"), ("banner", "/banner.html"), ("border-top", "/border.html"))]
    # With a folder of test web extensions, as the benchmarks give theirs: loading them must not
    # reach WebKit before the program's own environment does.
    extensions = os.path.join(session.home, "web-extensions")
    os.makedirs(extensions, exist_ok=True)
    helper = start(session, binary, display, env={"TANDEMO_TEST_WINDOWS": json.dumps(windows),
                                                  "TANDEMO_TEST_REPORT_WEB_SETTINGS": "1",
                                                  "TANDEMO_TEST_WEB_EXTENSIONS": extensions})
    server.wait_for(lambda r: r.get("tag") == "page", what="the chat page")
    wait_until(lambda: helper.stderr().count("web settings: ") >= 4,
               "the four windows' web settings", 20, show=helper.stderr)
    reported = {}
    for line in helper.stderr().splitlines():
        if line.startswith("web settings: "):
            settings = json.loads(line[len("web settings: "):])
            reported[settings.pop("label")] = settings
    check(sorted(reported) == ["ask", "banner", "border-top", "main"], f"reported: {reported}")

    # The chat page: drawn without GPU compositing, everything else as WebKit sets it.
    main = {"hardware_acceleration": "never", "page_cache": True, "webgl": True, "media": True,
            "webaudio": True, "javascript": True, "html5_local_storage": True,
            "cache_model": "web-browser"}
    check(reported["main"] == main, f"main: {reported['main']}")
    # The program's own pages keep WebKit's defaults; without the DMABuf renderer that the
    # program leaves off, WebKit composites none of them on the GPU either.
    for label in ("ask", "banner", "border-top"):
        check(reported[label] == main, f"{label}: {reported[label]}")


# --- startup ------------------------------------------------------------------------------------

def case_base_url(session, binary):
    display = session.add(Display())
    chat = REPORTER + "<script>report({tag: 'page', href: location.href});</script>"
    server = session.add(PageServer({"/chat": chat}))

    # Unset: the production origin's chat page (it cannot load here; the address is what counts).
    helper = start(session, binary, display, url=None, home=os.path.join(session.home, "unset"))
    helper.wait_for_stderr("main window:")
    check("main window: https://tandemo.app/chat" in helper.stderr(), helper.stderr())
    display.wait_for_window("Tandemo")
    helper.stop()

    # A path with trailing slashes: the service keeps its origin, the window opens /chat.
    helper = start(session, binary, display, url=f"{TRUSTED}/app///",
                   home=os.path.join(session.home, "path"))
    got = server.wait_for(lambda r: r.get("tag") == "page", what="the chat page")
    check(got["href"] == f"{TRUSTED}/chat", f"window address: {got}")
    helper.stop()

    for name, value, message in (
            ("empty", "", "TANDEMO_URL must be a URL"),
            ("not-a-url", "not a url", "TANDEMO_URL must be a URL"),
            ("mailto", "mailto:someone@example.org", "error while running Tandemo")):
        helper = start(session, binary, display, url=value, home=os.path.join(session.home, name))
        status = helper.wait(20)
        check(status == 101, f"{name}: exit status {status}")
        check(message in helper.stderr(), f"{name}: {helper.stderr()!r}")
        check(not display.find_windows("Tandemo", visible_only=False), f"{name}: a window opened")
        helper.stop()

    # No display to open: reported like every other start-up failure, not by GTK on its own.
    class MissingDisplay:
        name = ":999999"
    helper = start(session, binary, MissingDisplay(), home=os.path.join(session.home, "no-display"),
                   env={"GDK_BACKEND": "x11"})
    status = helper.wait(20)
    check(status == 101, f"no display: exit status {status}")
    check("error while running Tandemo: cannot open display: :999999" in helper.stderr(),
          f"no display: {helper.stderr()!r}")
    helper.stop()


def fit_case(session, binary, width, height, fitted):
    """Waits until `fitted(outer, inner)` holds for the main window (the window manager applies
    moves and resizes asynchronously); fails with the last geometry seen when it never does."""
    chat = REPORTER + "<script>report({tag: 'page'});</script>"
    server = session.add(PageServer({"/chat": chat}))
    display = session.add(Display(width, height))
    start(session, binary, display)
    server.wait_for(lambda r: r.get("tag") == "page", what="the chat page")
    window = display.wait_for_window("Tandemo")
    seen = []

    def geometry_fitted():
        seen[:] = [display.outer_geometry(window), display.inner_size(window)]
        return fitted(*seen)

    wait_until(geometry_fitted, f"the main window fitted to a {width}x{height} screen", 5,
               show=lambda: f"outer {seen[0]}, inner {seen[1]}")


def case_fit_small_screen(session, binary):
    # Lower than the window, wider than it: fitted and at the edge vertically, centred across.
    def fitted(outer, inner):
        x, y, w, h = outer
        return (y, h) == (0, 600) and inner[0] == 1100 and abs(x - (1280 - w) // 2) <= 1

    fit_case(session, binary, 1280, 600, fitted)


def case_fit_large_screen(session, binary):
    def fitted(outer, inner):
        x, y, w, h = outer
        return inner == (1100, 760) and abs(x - (1920 - w) // 2) <= 1 and \
            abs(y - (1200 - h) // 2) <= 1

    fit_case(session, binary, 1920, 1200, fitted)


# --- closing and close-to-tray ------------------------------------------------------------------

def case_close_quits(session, binary):
    chat = REPORTER + "<script>report({tag: 'page'});</script>"
    server = session.add(PageServer({"/chat": chat}))
    display = session.add(Display())
    helper = start(session, binary, display)
    server.wait_for(lambda r: r.get("tag") == "page", what="the chat page")
    window = display.wait_for_window("Tandemo")
    display.close_window(window)
    closed_at = time.time()
    status = helper.wait(10)
    elapsed = time.time() - closed_at
    check(status == 0, f"exit status {status}: {helper.stderr()}")
    check(0.4 <= elapsed <= 3.0, f"quit took {elapsed:.2f} s")


def case_close_to_tray(session, binary):
    # The page turns the preference on when it finds it off, and off again when it finds it on.
    chat = REPORTER + """
<script>
window.__tandemoClosing = () => {
  report({tag: 'closing'});
  // Asked once a quit would long have ended the program: only a running program answers.
  setTimeout(() => call('after-close', 'get_close_to_tray'), 1500);
};
window.tandemoHelper.getCloseToTray().then((on) => {
  report({tag: 'initial', value: on});
  window.tandemoHelper.setCloseToTray(!on).then((v) => report({tag: 'set-' + !on, value: v}));
});
</script>
"""
    server = session.add(PageServer({"/chat": chat}))
    display = session.add(Display())
    marker = os.path.join(session.home, ".config", "app.tandemo.helper", "close-to-tray")

    helper = start(session, binary, display)
    # A tray host shows the icon that brings a hidden window back.
    watcher = session.add(Watcher(helper.bus))
    watcher.wait_for(lambda line: line == "answered host True", "the tray host's answer")
    check(outcome(server, "initial")["value"] is False, "fresh start: close-to-tray is off")
    check(outcome(server, "set-true")["value"] is True, "setCloseToTray(true)")
    with open(marker, "rb") as f:
        check(f.read() == b"1", "the marker must hold exactly 1")

    window = display.wait_for_window("Tandemo")
    display.close_window(window)
    server.wait_for(lambda r: r.get("tag") == "closing", what="the page's closing hook")
    wait_until(lambda: not display.find_windows("Tandemo"), "closing to hide the window", 10)
    check(outcome(server, "after-close") == {"tag": "after-close", "ok": True, "value": True},
          "the helper must keep running after a close")
    check(helper.alive(), "the helper must keep running after a close")
    check(display.find_windows("Tandemo", visible_only=False), "the window must only be hidden")
    helper.stop()

    # A restart reads the preference back; turning it off removes the file.
    with server.cond:
        server.reports.clear()
    start(session, binary, display)
    check(outcome(server, "initial")["value"] is True, "the preference after a restart")
    check(outcome(server, "set-false")["value"] is True, "setCloseToTray(false)")
    check(not os.path.exists(marker), "turning it off must remove the file")


if __name__ == "__main__":
    sys.exit(run_case(globals()))
