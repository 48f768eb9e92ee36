#!/usr/bin/python3
"""End-to-end tests of remote control through the desktop portal when the desktop around it
misbehaves or changes: the real program on a headless weston (its Wayland backend), with a
stand-in portal (stand_in_portal.py) on the program's session bus, and the chat page's reports.

Usage: portal_e2e.py HELPER_TEST_BINARY CASE"""

import os
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_e2e import Watcher  # noqa: E402
from desktop_harness import TRUSTED_PORT, Helper, check, run_case  # noqa: E402
from session_e2e import APP_PRELUDE, TRUSTED, Chat, wait_until  # noqa: E402
from wayland_e2e import (ALLOWING_PRELUDE, HELPERS, LOGS, REFUSAL, NoXDisplay,  # noqa: E402
                         Service, Weston, app_pages, banner_hint_shown, bus_has_name,
                         show_helper_output)

HERE = os.path.dirname(os.path.abspath(__file__))
WITHDRAWN = "Remote control stopped: the desktop withdrew the peer's input"

# The prompt's paragraph, reported once it has loaded (after the program has set it); then the
# prompt is answered with Allow, again until the program takes it (a script's click is no user's,
# and an allow in the prompt's first second does not count).
NOTE_PRELUDE = APP_PRELUDE + """
if (location.pathname === '/ask.html')
  window.addEventListener('load', () => fetch('http://127.0.0.1:%d/report', {method: 'POST',
      mode: 'no-cors', body: JSON.stringify({tag: 'note',
      text: document.getElementById('note').textContent})}).finally(
      () => setInterval(() => Promise.resolve(window.__tandemoInvoke('answer_ask',
          {allow: true})).catch(() => {}), 200)));
""" % TRUSTED_PORT


class StandInPortal(Service):
    """The stand-in portal on `bus`, behaving as `behaviour` says; its log has a line for each
    call it took and each session it closed."""

    def __init__(self, folder, bus, behaviour="grants", name="portal"):
        env = {key: value for key, value in os.environ.items() if not key.startswith("DBUS_")}
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        super().__init__(folder, name, ["/usr/bin/python3", os.path.join(HERE, "stand_in_portal.py"),
                                        behaviour], env,
                         lambda: bus_has_name(bus, "org.freedesktop.portal.Desktop"),
                         "the stand-in portal")

    def lines(self):
        self.log.flush()
        with open(self.log_path) as f:
            return [line.split() for line in f if line.strip()]

    def calls(self, method):
        return sum(1 for words in self.lines() if words[:2] == ["call", method])


class NameHolder(Service):
    """A client that only owns `name` on `bus`, as a desktop service that runs."""

    def __init__(self, folder, bus, name):
        env = {key: value for key, value in os.environ.items() if not key.startswith("DBUS_")}
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        script = ("from gi.repository import Gio, GLib\n"
                  f"Gio.bus_own_name(Gio.BusType.SESSION, {name!r}, 0, None, None, None)\n"
                  "GLib.MainLoop().run()\n")
        super().__init__(folder, name.rsplit(".", 1)[-1], ["/usr/bin/python3", "-c", script], env,
                         lambda: bus_has_name(bus, name), name)


def start_on_weston(session, binary, prelude=ALLOWING_PRELUDE, debug=False, desktop=None):
    """The program on a headless weston with a bus of its own (where the stand-ins go), its chat
    page loaded, and a tray showing its icon: weston places and stacks the banner itself, so the
    tray's item is the way to stop that the prompt can name there; `desktop` names the desktop
    it runs on (XDG_CURRENT_DESKTOP)."""
    chat = Chat(session)
    weston = session.add(Weston(session.home, debug=debug))
    env = {"TANDEMO_TEST_APP_PAGE_PRELUDE": prelude, "GDK_BACKEND": "wayland",
           "WAYLAND_DISPLAY": weston.socket}
    if desktop:
        env["XDG_CURRENT_DESKTOP"] = desktop
    helper = session.add(Helper(binary, NoXDisplay(), session.home,
                                TRUSTED, env))
    HELPERS.append(helper)
    tray = session.add(Watcher(helper.bus))
    tray.wait_for(lambda line: line.startswith("registered "), "the tray item's registration")
    chat.wait("loaded", timeout=60)
    return chat, helper, weston


def ask(chat, index):
    """The page asks for control; the answer of the `index`th ask (the prompt allows)."""
    chat.run(f"ask('ask{index}', 'Ada')")
    return chat.wait(f"ask{index}", timeout=90)["value"]


def token_file(session):
    """The restore token the program keeps, and the file's permission bits; None without one."""
    path = os.path.join(session.home, ".config", "app.tandemo.helper", "remote-desktop-token")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return f.read(), stat.S_IMODE(os.stat(path).st_mode)


def portal_said(portal, first):
    """The words after `first` of each line of the stand-in portal's log that begins with it."""
    return [words[1:] for words in portal.lines() if words[0] == first]


def banners(weston):
    return sum("'Screen shared'" in view for view in weston.scene_views())


# --- cases ---------------------------------------------------------------------------------------

def case_portal_gone(session, binary):
    """The portal process leaving the bus in the middle of a control session ends it as the
    desktop's own close does: the log says why, the page's stop hooks run, the banner goes."""
    chat, helper, weston = start_on_weston(session, binary, debug=True)
    portal = session.add(StandInPortal(session.home, helper.bus))
    check(ask(chat, 1) is True, f"askPermission must resolve true: {helper.stderr()[-2000:]}")
    chat.run("helper().sessionStarted('Ada')")
    chat.wait("app-page", timeout=30, where=lambda r: r.get("page") == "banner.html")
    chat.run("input({t: 'move', x: 0.5, y: 0.5})")
    wait_until(lambda: portal.calls("NotifyPointerMotionAbsolute") >= 1,
               "the peer's move reaches the portal", show=portal.lines)
    wait_until(lambda: banners(weston) == 1, "the banner is on the screen",
               show=weston.scene_views)

    portal.stop()
    helper.wait_for_stderr(f"{WITHDRAWN} (the desktop portal went away)", timeout=60)
    chat.wait("stop-hook", timeout=30)
    wait_until(lambda: banners(weston) == 0, "the banner leaves the screen",
               show=weston.scene_views)
    check(helper.stderr().count("Remote control stopped") == 1,
          f"the end was not logged once: {helper.stderr()[-2000:]}")
    check(helper.alive(), "the program ended")


def case_forged_answer(session, binary):
    """Another client on the bus answering the portal's request for it does not start a session:
    only the portal's own answer (here: declined) counts."""
    chat, helper, _ = start_on_weston(session, binary)
    portal = session.add(StandInPortal(session.home, helper.bus, "forged-answer"))
    check(ask(chat, 1) is False, "a forged answer granted remote control")
    check(any(words[0] == "forged" for words in portal.lines()), "no answer was forged")
    helper.wait_for_stderr("Start: declined on the desktop's own prompt")


def case_closed_at_start(session, binary):
    """A session the desktop closes while it starts is not taken for a running one."""
    chat, helper, _ = start_on_weston(session, binary)
    session.add(StandInPortal(session.home, helper.bus, "closes-at-start"))
    check(ask(chat, 1) is False, "a session the desktop closed was taken as granted")
    helper.wait_for_stderr("the desktop closed the session as it started")
    chat.run("helper().sessionStarted('Ada')")
    chat.run("report({tag: 'after-start'})")
    chat.wait("after-start")
    check(chat.count("app-page", lambda r: r.get("page") == "banner.html") == 0,
          "control started on a closed session")


def case_late_close_of_earlier_session(session, binary):
    """The desktop reporting an earlier session closed after a later one has started does not
    end the later one: each session is known by a name of its own."""
    chat, helper, _ = start_on_weston(session, binary)
    portal = session.add(StandInPortal(session.home, helper.bus, "closes-late"))
    check(ask(chat, 1) is True, f"askPermission must resolve true: {helper.stderr()[-2000:]}")
    # The second ask gives the first, unused session back and starts another.
    check(ask(chat, 2) is True, f"askPermission must resolve true: {helper.stderr()[-2000:]}")
    wait_until(lambda: any(words[0] == "closed" for words in portal.lines()),
               "the desktop reports the first session closed", show=portal.lines)
    chat.run("helper().sessionStarted('Ada')")
    chat.wait("app-page", timeout=30, where=lambda r: r.get("page") == "banner.html")
    chat.run("input({t: 'move', x: 0.5, y: 0.5})")
    wait_until(lambda: portal.calls("NotifyPointerMotionAbsolute") >= 1,
               "the peer's move reaches the portal", show=portal.lines)
    check("Remote control stopped" not in helper.stderr(),
          f"the later session was ended: {helper.stderr()[-2000:]}")


def case_portal_comes_later(session, binary):
    """The portal is asked about at each ask: one that starts after the program is used."""
    chat, helper, _ = start_on_weston(session, binary)
    check(ask(chat, 1) is False, "askPermission must resolve false with no portal")
    helper.wait_for_stderr(REFUSAL)
    session.add(StandInPortal(session.home, helper.bus))
    check(ask(chat, 2) is True, f"the portal that came later was not used: "
          f"{helper.stderr()[-2000:]}")


def case_stop_key_service_gone(session, binary):
    """KDE's shortcut service is asked about at each ask: the prompt names Ctrl+Alt+S while the
    service runs, and not once it has gone."""
    chat, helper, _ = start_on_weston(session, binary, NOTE_PRELUDE)
    service = session.add(NameHolder(session.home, helper.bus, "org.kde.kglobalaccel"))
    portal = session.add(StandInPortal(session.home, helper.bus))
    check(ask(chat, 1) is True, f"askPermission must resolve true: {helper.stderr()[-2000:]} "
          f"{chat.server.reports}")
    first = chat.wait("note")["text"]
    check("Ctrl" in first, f"the prompt does not name the stop key: {first!r}")
    wait_until(lambda: portal.calls("CreateSession") == 1, "the first session")

    service.stop()
    wait_until(lambda: not bus_has_name(helper.bus, "org.kde.kglobalaccel"),
               "the shortcut service leaves the bus")
    check(ask(chat, 2) is True, f"askPermission must resolve true: {helper.stderr()[-2000:]} "
          f"{chat.server.reports}")
    second = chat.wait("note", since=1)["text"]
    check("Ctrl" not in second, f"the prompt names a stop key no service holds: {second!r}")


def case_stop_key_bound_at_once(session, binary):
    """A portal that binds the stop key at once (KDE's does) answers while the banner is still
    loading: the banner hints at the key all the same, and the key's binding goes with the
    sharing."""
    chat, helper, _ = start_on_weston(session, binary)
    portal = session.add(StandInPortal(session.home, helper.bus, "binds-shortcuts"))
    for round_ in ("first", "second"):
        pages = app_pages(chat, "banner.html")
        binds = portal.calls("BindShortcuts")
        chat.run("helper().sharingStarted('Bob')")
        chat.wait("app-page", since=pages, timeout=30,
                  where=lambda r: r.get("page") == "banner.html")
        wait_until(lambda: portal.calls("BindShortcuts") > binds,
                   f"{round_}: the stop key bound on the portal")
        wait_until(lambda: banner_hint_shown(chat, pages),
                   f"{round_}: the banner hints at the stop key the portal bound",
                   timeout=30, show=lambda: [r for r in chat.server.reports
                                             if r.get("tag") in ("app-page", "banner-text")][-3:])
        closed = sum(1 for words in portal.lines() if words[0] == "closed")
        chat.run("helper().sharingEnded()")
        wait_until(lambda: sum(1 for words in portal.lines() if words[0] == "closed") > closed,
                   f"{round_}: the shortcut session closes with the sharing",
                   show=lambda: portal.lines()[-5:])
    check(helper.alive(), "the program ended")


def case_unused_grant_closed(session, binary):
    """A session the desktop granted but the page never started is closed when the consent
    lapses (60 seconds), not kept open until the next ask or the end of the program."""
    chat, helper, _ = start_on_weston(session, binary)
    portal = session.add(StandInPortal(session.home, helper.bus))
    check(ask(chat, 1) is True, f"askPermission must resolve true: {helper.stderr()[-2000:]}")
    sessions = [words[1] for words in portal.lines() if words[0] == "closed"]
    check(not sessions, f"a session closed at once: {portal.lines()}")
    wait_until(lambda: any(words[0] == "close-called" for words in portal.lines()),
               "the program closes the unused session", timeout=120, show=portal.lines)
    check(portal.calls("CreateSession") == 1, f"another session was made: {portal.lines()}")
    # The lapsed consent starts nothing.
    chat.run("helper().sessionStarted('Ada')")
    chat.run("report({tag: 'after-start'})")
    chat.wait("after-start")
    check(chat.count("app-page", lambda r: r.get("page") == "banner.html") == 0,
          "control started on a lapsed consent")
    check(helper.alive(), "the program ended")



TICK_BOX = "Allow Remote Interaction"


def case_restore_token_round_trip(session, binary):
    """One desktop question, once: the first session asks to be kept and its restore token goes
    to the configuration folder, readable by the user only; the next session brings it back and
    starts without the desktop's dialog. On GNOME the first prompt says which box to tick there,
    the second, with the answer kept, does not."""
    chat, helper, _ = start_on_weston(session, binary, NOTE_PRELUDE, desktop="GNOME")
    portal = session.add(StandInPortal(session.home, helper.bus, "keeps"))
    check(token_file(session) is None, "a token before any session")
    check(ask(chat, 1) is True, f"askPermission must resolve true: {helper.stderr()[-2000:]}")
    check(TICK_BOX in chat.wait("note")["text"], "the first prompt does not name GNOME's box")
    check(portal_said(portal, "select") == [["-", "persist=2"]],
          f"the first session did not ask to be kept: {portal.lines()}")
    check(portal_said(portal, "dialog") == [[]], f"no dialog the first time: {portal.lines()}")
    token = portal_said(portal, "token")[0][0]
    check(token_file(session) == (token, 0o600),
          f"the token kept: {token_file(session)}, handed out: {token}")

    check(ask(chat, 2) is True, f"askPermission must resolve true: {helper.stderr()[-2000:]}")
    check(TICK_BOX not in chat.wait("note", since=1)["text"],
          "the prompt names GNOME's box though GNOME asks no more")
    check(portal_said(portal, "select")[1:] == [[token, "persist=2"]],
          f"the second session did not bring the token back: {portal.lines()}")
    check(portal_said(portal, "restored") == [[]] and len(portal_said(portal, "dialog")) == 1,
          f"the second session did not start without the dialog: {portal.lines()}")
    check(token_file(session) == (token, 0o600), f"the token kept: {token_file(session)}")


def case_refused_token_dropped(session, binary):
    """A token the desktop no longer takes is not kept: a desktop that forgot it asks again and
    hands out a new one, which replaces it; one whose dialog the user declines leaves no token,
    and the next session brings none (and its prompt names GNOME's box again)."""
    chat, helper, _ = start_on_weston(session, binary, NOTE_PRELUDE, desktop="GNOME")
    portal = session.add(StandInPortal(session.home, helper.bus, "keeps"))
    check(ask(chat, 1) is True, f"askPermission must resolve true: {helper.stderr()[-2000:]}")
    first = portal_said(portal, "token")[0][0]
    check(token_file(session) == (first, 0o600), f"the token kept: {token_file(session)}")

    # The desktop forgot the grant (the user revoked it there): it knows no token of before.
    portal.stop()
    portal = session.add(StandInPortal(session.home, helper.bus, "keeps", name="portal-2"))
    check(ask(chat, 2) is True, f"askPermission must resolve true: {helper.stderr()[-2000:]}")
    check(portal_said(portal, "select") == [[first, "persist=2"]] and
          portal_said(portal, "dialog") == [[]], f"the refused token: {portal.lines()}")
    second = portal_said(portal, "token")[0][0]
    check(second != first and token_file(session) == (second, 0o600),
          f"the new token did not replace the refused one: {token_file(session)}")

    portal.stop()
    portal = session.add(StandInPortal(session.home, helper.bus, "declines", name="portal-3"))
    check(ask(chat, 3) is False, "a declined dialog allowed control")
    check(portal_said(portal, "select") == [[second, "persist=2"]],
          f"the token did not go with the session: {portal.lines()}")
    check(token_file(session) is None, f"a refused token is still kept: {token_file(session)}")
    check(ask(chat, 4) is False, "a declined dialog allowed control")
    check(portal_said(portal, "select")[1:] == [["-", "persist=2"]],
          f"the next session brought a token: {portal.lines()}")
    check(TICK_BOX in chat.wait("note", since=3)["text"],
          "the prompt does not name GNOME's box once the desktop asks again")


def case_refused_input_ends_control(session, binary):
    """A session the desktop started without letting remote input in (GNOME's "Allow Remote
    Interaction" left unticked) ends control at the first refused event, with the reason in the
    log, as the desktop's own close does; its token is not kept, so the next session asks
    again."""
    chat, helper, weston = start_on_weston(session, binary, debug=True)
    portal = session.add(StandInPortal(session.home, helper.bus, "refuses-input"))
    check(ask(chat, 1) is True, f"askPermission must resolve true: {helper.stderr()[-2000:]}")
    check(token_file(session) is not None, "the session's token was not kept")
    chat.run("helper().sessionStarted('Ada')")
    chat.wait("app-page", timeout=30, where=lambda r: r.get("page") == "banner.html")
    wait_until(lambda: banners(weston) == 1, "the banner is on the screen",
               show=weston.scene_views)
    chat.run("input({t: 'move', x: 0.5, y: 0.5})")
    helper.wait_for_stderr(f"{WITHDRAWN} (the desktop's session refuses remote input: Session is "
                           "not allowed to call NotifyPointer methods)", timeout=60)
    chat.wait("stop-hook", timeout=30)
    wait_until(lambda: banners(weston) == 0, "the banner leaves the screen",
               show=weston.scene_views)
    check(helper.stderr().count("Remote control stopped") == 1,
          f"the end was not logged once: {helper.stderr()[-2000:]}")
    check(token_file(session) is None, f"the token of a session without input is still kept: "
          f"{token_file(session)}")
    check(helper.alive(), "the program ended")


if __name__ == "__main__":
    sys.exit(run_case(globals(), on_failure=show_helper_output))
