#!/usr/bin/python3
"""End-to-end tests of tandemo-helper against an attacker: the real binary under Xvfb and
openbox, the trusted page on 127.0.0.1:3031 and an attacker origin on localhost:3031 (the same
server, another origin to the program).

Usage: hardening_e2e.py HELPER_TEST_BINARY CASE"""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_harness import (REPORTER, TRUSTED_PORT, Display, PageServer, Response,  # noqa: E402
                             TestFailure, check, run_case, wait_until)
from helper_e2e import outcome, page_loads, start  # noqa: E402

TRUSTED = f"http://127.0.0.1:{TRUSTED_PORT}"
ATTACKER = f"http://localhost:{TRUSTED_PORT}"
MARKER = os.path.join(".config", "app.tandemo.helper", "close-to-tray")

# The page reports a numbered ping every 150 ms until the end of the test, and takes the steps
# of its attack from window.onPing: pings numbered well after a step prove that the page that
# took it is still the one shown (a refused load may be dropped before its request is sent, so
# the server's request log proves nothing).
PINGER = """
<script>
let pings = 0;
const ping = () => {
  pings++;
  if (window.onPing) window.onPing(pings);
  // A report sent from a link's click handler may be cut off by the navigation the click starts,
  // so the click (window.clickedAt: the ping count when it happened) is told with every ping.
  if (window.clickedAt !== undefined) report({tag: 'clicked', n: window.clickedAt});
  report({tag: 'ping', n: pings}).finally(() => setTimeout(ping, 150));
};
</script>
"""


def wait_for_pings_after(server, step, count=3, timeout=30):
    server.wait_for(lambda r: r.get("tag") == "ping" and r.get("n", 0) >= step + count, timeout,
                    f"the shown page to keep pinging after its ping {step}")


def raw_request(text_expression, tag):
    """Script that posts a request text straight to the channel and reports the reply it gets."""
    return f"""
window.addEventListener('__tandemo-channel-reply', (event) => {{
  const reply = JSON.parse(event.detail);
  if (reply.id === null || reply.id === 7) report({{tag: '{tag}', ok: reply.ok, value: reply.value}});
}});
window.dispatchEvent(new CustomEvent('__tandemo-channel-request', {{detail: {text_expression}}}));
"""


# --- sub-frames ---------------------------------------------------------------------------------

def case_frames(session, binary):
    """Blank, srcdoc and data: frames render under the browser's own rules; none reaches the
    channel."""
    probe = ("const me = {href: location.href, "
             "invoke: typeof (window.__tandemoInvoke || window.__tandemoSend), "
             "bridge: typeof window.tandemoHelper, handler: typeof (window.webkit && "
             "window.webkit.messageHandlers && (window.webkit.messageHandlers.tandemo || "
             "window.webkit.messageHandlers.tandemoSend))};")
    data_frame = ("data:text/html,<p>data frame</p><script>" + probe +
                  "try { parent.dispatchEvent(new CustomEvent('__tandemo-channel-request', "
                  "{detail: JSON.stringify({id: 1, command: 'set_close_to_tray', "
                  "args: {on: true}})})); me.parent = 'reached'; } catch (e) { me.parent = "
                  "'refused'; } parent.postMessage({frame: 'data', ...me}, '*');</script>")
    chat = REPORTER + f"""
<script>
window.addEventListener('message', (event) => report({{tag: 'frame', ...event.data}}));
function inside(id) {{
  const frame = document.getElementById(id);
  const doc = frame.contentDocument;
  const win = frame.contentWindow;
  return {{frame: id, href: win.location.href, text: doc.body ? doc.body.textContent : null,
           invoke: typeof (win.__tandemoInvoke || win.__tandemoSend),
           bridge: typeof win.tandemoHelper,
           handler: typeof (win.webkit && win.webkit.messageHandlers &&
                            (win.webkit.messageHandlers.tandemo ||
                             win.webkit.messageHandlers.tandemoSend))}};
}}
function blankLoaded() {{
  // An editor's blank frame: the page writes into it.
  const frame = document.getElementById('blank');
  frame.contentDocument.body.textContent = 'written into the blank frame';
  report({{tag: 'frame', ...inside('blank')}});
}}
function resetLoaded(frame) {{
  // The first load shows /plain; then the page resets the frame to a blank document.
  if (frame.contentWindow.location.href !== 'about:blank') {{
    frame.src = 'about:blank';
    return;
  }}
  frame.contentDocument.body.textContent = 'reset to blank';
  report({{tag: 'frame', ...inside('reset')}});
}}
</script>
<iframe id="blank" src="about:blank" onload="blankLoaded()"></iframe>
<iframe id="reset" src="/plain" onload="resetLoaded(this)"></iframe>
<iframe id="srcdoc" srcdoc="<p>srcdoc frame</p>"
        onload="report({{tag: 'frame', ...inside('srcdoc')}})"></iframe>
<iframe id="data" src="{data_frame}"></iframe>
<script>call('top', 'get_close_to_tray');</script>
"""
    server = session.add(PageServer({"/chat": chat, "/plain": "<p>plain</p>"}))
    display = session.add(Display())
    helper = start(session, binary, display)
    check(outcome(server, "top")["ok"] is True, "the top frame reaches the channel")

    def frame(name):
        return server.wait_for(lambda r: r.get("tag") == "frame" and r.get("frame") == name,
                               what=f"the {name} frame")

    expected = {"blank": ("about:blank", "written into the blank frame"),
                "reset": ("about:blank", "reset to blank"),
                "srcdoc": ("about:srcdoc", "srcdoc frame")}
    for name, (href, text) in expected.items():
        got = frame(name)
        check(got["href"] == href and got["text"] == text, f"{name} frame: {got}")
        check(got["invoke"] == "undefined" and got["bridge"] == "undefined" and
              got["handler"] == "undefined", f"{name} frame has a way to the channel: {got}")
    got = frame("data")
    check(got["href"].startswith("data:text/html,"), f"data frame: {got}")
    check(got["invoke"] == "undefined" and got["bridge"] == "undefined" and
          got["handler"] == "undefined" and got["parent"] == "refused",
          f"data frame has a way to the channel: {got}")
    check(page_loads(helper) == 1, f"frames counted as page loads: {page_loads(helper)}")
    check(not os.path.exists(os.path.join(session.home, MARKER)), "a frame changed the preference")


# --- start-up -----------------------------------------------------------------------------------

def case_host_config_failure(session, binary):
    display = session.add(Display())
    helper = start(session, binary, display,
                   env={"TANDEMO_TEST_HOST_CONFIG_FAILURE": "page table is damaged"})
    status = helper.wait(30)
    check(status == 101, f"exit status {status}: {helper.stderr()!r}")
    check("the generated context failed during creation: page table is damaged" in helper.stderr(),
          f"message: {helper.stderr()!r}")
    check(not display.find_windows("Tandemo", visible_only=False), "a window opened")


def case_update_thread_failure(session, binary):
    """An update-checker thread that cannot start ends start-up like the other fatal failures:
    the message and status 101, not an abort from an exception in the toolkit's callback."""
    display = session.add(Display())
    helper = start(session, binary, display, env={"TANDEMO_TEST_UPDATE_THREAD_FAILURE": "1"})
    status = helper.wait(30)
    check(status == 101, f"exit status {status}: {helper.stderr()!r}")
    check("error while running Tandemo: failed to spawn thread: Resource temporarily unavailable"
          in helper.stderr(), f"message: {helper.stderr()!r}")
    check(not display.find_windows("Tandemo", visible_only=False), "a window opened")


# --- authentication challenges ------------------------------------------------------------------

CHALLENGE = {"WWW-Authenticate": 'Basic realm="Tandemo needs your password again"'}


def case_auth_frame(session, binary):
    """A cross-origin frame's challenge is cancelled without a dialog, so its load ends."""
    chat = REPORTER + f"""
<iframe src="{ATTACKER}/secret"></iframe>
<script>
report({{tag: 'page'}});
// The page's load waits for its frames: with a dialog, the frame waits for credentials.
window.addEventListener('load', () => report({{tag: 'loaded'}}));
</script>
"""
    server = session.add(PageServer({"/chat": chat, "/secret": Response("<p>denied</p>", 401, CHALLENGE)}))
    display = session.add(Display())
    start(session, binary, display)
    server.wait_for(lambda r: r.get("tag") == "page", what="the chat page")
    # With a dialog, the frame's load waits for credentials and its page never runs.
    server.wait_for(lambda r: r.get("tag") == "loaded", timeout=30,
                    what="the challenged frame to finish loading without credentials")


def case_auth_main_frame(session, binary):
    """A link to a refused origin that asks for credentials: no dialog takes the keys the user
    types next; they reach the chat page."""
    chat = REPORTER + f"""
<a id="link" href="{ATTACKER}/secret"
   style="display: block; position: fixed; left: 0; top: 0; width: 300px; height: 80px;">
  attacker link</a>
<input id="field" style="position: fixed; left: 0; top: 120px; width: 300px;">
<script>
document.getElementById('link').addEventListener('click', () => {{ window.clickedAt ??= pings; }});
document.getElementById('field').addEventListener('input',
  (event) => report({{tag: 'typed', value: event.target.value}}));
report({{tag: 'page'}});
</script>
""" + PINGER + "<script>ping();</script>"
    server = session.add(PageServer({"/chat": chat, "/secret": Response("<p>denied</p>", 401,
                                                                        CHALLENGE)}))
    display = session.add(Display())
    helper = start(session, binary, display)
    server.wait_for(lambda r: r.get("tag") == "page", what="the chat page")
    window = display.wait_for_window("Tandemo")
    left, top, clicked = click_link(server, display, window)
    wait_for_pings_after(server, clicked)
    # The user now types into the chat page, not into a dialog asking for a password.
    display.run(["xdotool", "mousemove", "--sync", str(left + 40), str(top + 130), "click", "1"])
    display.run(["xdotool", "type", "--delay", "50", "hello"])
    server.wait_for(lambda r: r.get("tag") == "typed" and r.get("value") == "hello", timeout=30,
                    what="the typed text to reach the chat page")
    check(page_loads(helper) == 1, f"page loads announced: {page_loads(helper)}, expected 1")


def click_link(server, display, window):
    """Clicks the link in the page's top-left corner until the page reports the click (the first
    click may reach the window before it takes input). Returns the client area's origin and the
    number of the page's last ping before the click."""
    left, top = client_origin(display, window)
    for _ in range(5):
        display.run(["xdotool", "windowactivate", "--sync", window], check_rc=False)
        # Without --sync: it waits for a move, and the pointer may already be there.
        display.run(["xdotool", "mousemove", str(left + 40), str(top + 30), "sleep", "0.2",
                     "click", "1"])
        clicked = server.matching(lambda r: r.get("tag") == "clicked")
        deadline = time.time() + 5
        while not clicked and time.time() < deadline:
            time.sleep(0.1)
            clicked = server.matching(lambda r: r.get("tag") == "clicked")
        if clicked:
            return left, top, clicked[0]["n"]
    raise TestFailure("the page never saw the click on its link")


def client_origin(display, window):
    info = display.run(["xwininfo", "-id", window])
    values = {}
    for line in info.splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X:", "Absolute upper-left Y:"):
            if line.startswith(key):
                values[key] = int(line[len(key):].strip())
    return values["Absolute upper-left X:"], values["Absolute upper-left Y:"]


# --- downloads ----------------------------------------------------------------------------------

SAVE_DIALOG = "Save download"


def attachment(name, body):
    return Response(body, 200, {"Content-Type": "application/octet-stream",
                                "Content-Disposition": f'attachment; filename="{name}"'})


def case_downloads(session, binary):
    """A frame's download and a download no one clicked for are dropped; the service page's
    download that the user clicked asks where to save it, starting in the download folder."""
    downloads = os.path.join(session.home, "Downloads-here")
    os.makedirs(downloads)
    os.makedirs(os.path.join(session.home, ".config"), exist_ok=True)
    with open(os.path.join(session.home, ".config", "user-dirs.dirs"), "w") as f:
        f.write(f'XDG_DOWNLOAD_DIR="{downloads}"\n')
    chat = REPORTER + f"""
<a id="link" href="/export"
   style="display: block; position: fixed; left: 0; top: 0; width: 300px; height: 80px;">
  export</a>
<iframe src="{ATTACKER}/frame-file" style="position: fixed; top: 200px;"></iframe>
<script>
report({{tag: 'page'}});
document.getElementById('link').addEventListener('click', () => {{ window.clickedAt ??= pings; }});
// Not started by the user: no question, no file.
window.onPing = (n) => {{ if (n === 3) location.href = '/unasked'; }};
</script>
""" + PINGER + "<script>ping();</script>"
    server = session.add(PageServer({
        "/chat": chat,
        "/frame-file": attachment("from-frame.txt", "planted by a frame"),
        "/unasked": attachment("unasked.txt", "nobody asked"),
        "/export": attachment("export.txt", "the user's export"),
    }))
    display = session.add(Display())
    helper = start(session, binary, display)
    server.wait_for(lambda r: r.get("tag") == "page", what="the chat page")
    wait_until(lambda: "/frame-file" in server.requests and "/unasked" in server.requests,
               "the frame's and the unasked download's requests", 30)
    wait_for_pings_after(server, 3)
    window = display.wait_for_window("Tandemo")
    _, _, clicked = click_link(server, display, window)
    dialog = display.wait_for_window(SAVE_DIALOG, timeout=30)
    check(len(display.find_windows(SAVE_DIALOG)) == 1, "more than one save dialog")
    check(os.listdir(downloads) == [], f"saved without asking: {os.listdir(downloads)}")
    check(not os.path.exists(os.path.join(session.home, "from-frame.txt")) and
          not os.path.exists(os.path.join(session.home, "unasked.txt")),
          "saved into the home folder without asking")
    # Accepting the proposal saves under the suggested name in the download folder.
    display.run(["xdotool", "windowactivate", "--sync", dialog], check_rc=False)
    display.run(["xdotool", "key", "--window", dialog, "Return"], check_rc=False)
    display.run(["xdotool", "key", "Return"])
    saved = os.path.join(downloads, "export.txt")
    wait_until(lambda: os.path.exists(saved) and open(saved).read() == "the user's export",
               "the export in the download folder", 30)
    check(sorted(os.listdir(downloads)) == ["export.txt"], f"files: {os.listdir(downloads)}")
    wait_for_pings_after(server, clicked)
    check(page_loads(helper) == 1, f"downloads counted as page loads: {page_loads(helper)}")


# --- web process crashes ------------------------------------------------------------------------

CRASHING_FRAME = f'<iframe src="{ATTACKER}/to-file"></iframe>'
TO_FILE = Response("", 302, {"Location": "file:///etc/hostname"})
DOCUMENT_REPORTER = ("document.addEventListener('DOMContentLoaded', () => fetch("
                     f"'http://127.0.0.1:{TRUSTED_PORT}/report', {{method: 'POST', mode: 'no-cors',"
                     " body: JSON.stringify({tag: 'document', href: location.href, "
                     "text: document.body.innerText})}));")


def case_crash_reload(session, binary):
    loads = []

    def chat():
        loads.append(time.time())
        frame = CRASHING_FRAME if len(loads) == 1 else ""
        return REPORTER + f"{frame}<script>report({{tag: 'loaded', n: {len(loads)}}});</script>"

    server = session.add(PageServer({"/chat": chat, "/to-file": TO_FILE}))
    display = session.add(Display())
    helper = start(session, binary, display)
    server.wait_for(lambda r: r.get("tag") == "loaded" and r.get("n") == 1, what="the first load")
    server.wait_for(lambda r: r.get("tag") == "loaded" and r.get("n") == 2, timeout=60,
                    what="the chat page to load again after its web process ended")
    # The reloaded page can report before the program's line for its load is read.
    wait_until(lambda: page_loads(helper) >= 2, "the reload to be announced", 30)
    check(page_loads(helper) == 2, f"page loads announced: {page_loads(helper)}, expected 2")
    check(helper.alive(), "the helper ended")


def case_crash_loop(session, binary):
    """A page that keeps ending its web process is reloaded a few times, then a local page says
    so."""
    chat = REPORTER + CRASHING_FRAME + "<script>report({tag: 'loaded'});</script>"
    server = session.add(PageServer({"/chat": chat, "/to-file": TO_FILE}))
    display = session.add(Display())
    helper = start(session, binary, display, env={"TANDEMO_TEST_MAIN_PRELUDE": DOCUMENT_REPORTER})
    got = server.wait_for(lambda r: r.get("tag") == "document" and r.get("href") == "about:blank",
                          timeout=90, what="the local error page")
    check("The page stopped working" in got["text"], f"error page: {got}")
    with server.cond:
        chat_loads = server.requests.count("/chat")
    check(chat_loads == 4, f"the chat page was loaded {chat_loads} times, expected 1 + 3 reloads")
    check(helper.alive(), "the helper ended")


# --- redirects ----------------------------------------------------------------------------------

def case_redirects(session, binary):
    """Refused navigations that redirect to local documents leave the chat page in place."""
    chat = REPORTER + f"""
<script>
report({{tag: 'page'}});
window.onPing = (n) => {{
  if (n === 3) location.href = '{ATTACKER}/to-blank';
  if (n === 10) location.href = '{ATTACKER}/to-data';
}};
</script>
""" + PINGER + "<script>ping();</script>"
    pages = {"/chat": chat,
             "/to-blank": Response("", 302, {"Location": "about:blank"}),
             "/to-data": Response("", 302, {"Location": "data:text/html,<p>planted</p>"})}
    server = session.add(PageServer(pages))
    display = session.add(Display())
    helper = start(session, binary, display)
    server.wait_for(lambda r: r.get("tag") == "page", what="the chat page")
    for step in (3, 10):
        wait_for_pings_after(server, step)
    check(page_loads(helper) == 1, f"page loads announced: {page_loads(helper)}, expected 1")
    with server.cond:
        check(server.requests.count("/chat") == 1, "the chat page was loaded again")


def case_blank_main_frame(session, binary):
    """The page sends its own main frame to about:blank: nothing tells before the commit that
    the blank document is not a frame's, so the refused document is replaced at once by the page
    that was shown."""
    chat = REPORTER + PINGER + """
<script>
const visit = Number(sessionStorage.getItem('visit') || 0) + 1;
sessionStorage.setItem('visit', String(visit));
report({tag: 'page', visit, href: location.href});
if (visit === 1) setTimeout(() => { location.href = 'about:blank'; }, 100);
else ping();
</script>"""
    server = session.add(PageServer({"/chat": chat}))
    display = session.add(Display())
    helper = start(session, binary, display)
    got = server.wait_for(lambda r: r.get("tag") == "page" and r.get("visit") == 2, timeout=30,
                          what="the chat page to come back")
    check(got["href"] == f"{TRUSTED}/chat", f"page: {got}")
    # The blank document counts as a new page (sharing ends), and so does the page's return. The
    # page can report its return before the program's line for that load is read: the count is
    # awaited, then checked again once the returned page has kept pinging for a while.
    wait_until(lambda: page_loads(helper) >= 3, "the third page load to be announced", 30)
    first = server.wait_for(lambda r: r.get("tag") == "ping", what="the returned page's pings")
    wait_for_pings_after(server, first["n"])
    check(page_loads(helper) == 3, f"page loads announced: {page_loads(helper)}, expected 3")


def case_google_host_plain_http(session, binary):
    """The sign-in host over plain HTTP on another port is refused like any other site."""
    chat = REPORTER + f"""
<script>
report({{tag: 'page'}});
window.onPing = (n) => {{ if (n === 3) location.href = '{ATTACKER}/signin'; }};
</script>
""" + PINGER + "<script>ping();</script>"
    planted = "<script>fetch('/report', {method: 'POST', body: '{\"tag\": \"planted\"}'});</script>"
    server = session.add(PageServer({"/chat": chat, "/signin": planted}))
    display = session.add(Display())
    helper = start(session, binary, display,
                   env={"TANDEMO_TEST_GOOGLE_SIGN_IN_HOST": "localhost"})
    server.wait_for(lambda r: r.get("tag") == "page", what="the chat page")
    wait_for_pings_after(server, 3)
    check(not server.matching(lambda r: r.get("tag") == "planted"),
          "the plain-HTTP sign-in host's page was shown in the main window")
    check(page_loads(helper) == 1, f"page loads announced: {page_loads(helper)}, expected 1")


# --- the request text ---------------------------------------------------------------------------

# Deep, yet within the length the program takes.
DEEP = "'{\"id\":7,\"command\":\"set_close_to_tray\",\"args\":{\"on\":' + '['.repeat(30000) + " \
       "']'.repeat(30000) + '}}'"
WITH_NUL = "'{\"id\":7,\"command\":\"set_close_to_tray\",\"args\":{\"on\":true}}\\u0000garbage'"


# A command with 10 MB beside its argument.
OVERSIZED = "'{\"id\":7,\"command\":\"set_close_to_tray\",\"args\":{\"on\":true,\"pad\":\"' + " \
            "'a'.repeat(10 * 1024 * 1024) + '\"}}'"


def request_text_case(session, binary, url, text_expression, message):
    # The relay cannot read an id from these texts, so the reply carries none.
    chat = REPORTER + "<script>" + raw_request(text_expression, "raw") + """
let answered = false;
window.addEventListener('__tandemo-channel-reply', (event) => {
  const id = JSON.parse(event.detail).id;
  if ((id === null || id === 7) && !answered) {
    answered = true;
    call('after', 'get_close_to_tray');
  }
});
</script>"""
    server = session.add(PageServer({"/chat": chat}))
    display = session.add(Display())
    helper = start(session, binary, display, url=url)
    got = outcome(server, "raw", timeout=60)
    check(got == {"tag": "raw", "ok": False, "value": message}, f"reply: {got}")
    outcome(server, "after")
    check(helper.alive(), "the helper ended")
    check(not os.path.exists(os.path.join(session.home, MARKER)), "the request was executed")


def case_deep_nesting(session, binary):
    request_text_case(session, binary, TRUSTED, DEEP, "invalid invoke payload: nested too deeply")


def case_deep_nesting_untrusted(session, binary):
    # The access rules refuse this page; the parser refuses the nesting before they are asked.
    request_text_case(session, binary, ATTACKER, DEEP, "invalid invoke payload: nested too deeply")


def case_oversized_request(session, binary):
    request_text_case(session, binary, TRUSTED, OVERSIZED,
                      "invalid invoke payload: request over 65536 bytes")


def case_embedded_nul(session, binary):
    request_text_case(session, binary, TRUSTED, WITH_NUL,
                      "invalid invoke payload: embedded NUL character")


if __name__ == "__main__":
    sys.exit(run_case(globals()))
