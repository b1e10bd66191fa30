#!/usr/bin/python3
"""What a page gets from the web view on Windows, played by the double (see its README) against
the real veskora-crm.exe under Wine: an element in full screen, a file dropped onto the page,
a first navigation that cannot reach the server, and notifications with their permission.

    features_test.py setup|cleanup|<case> <the options of wv2_test.py>
"""
import sys
import time

import wv2_test
from wv2_test import CONTENT_ADDRESS, IDENTIFIER, Checks, Program, named

VERSION_CALL = {"page": CONTENT_ADDRESS, "command": "plugin:app|version"}
WS_CAPTION, WS_THICKFRAME = 0x00C00000, 0x00040000


def flag(session, name):
    """A file the double waits for (a "wait_for" line): the test's go-ahead."""
    path = session.state / "cases" / f"go-{name}"
    path.unlink(missing_ok=True)
    return path


def wait_count(program, name, count, what, timeout=wv2_test.WAIT):
    program.wait_event(lambda e: len(named(program.events(), name)) >= count, what, timeout)


def window_as_it_was(info):
    return {k: info[k] for k in ("outer", "client", "style", "ex_style", "has_menu", "maximized")}


def case_full_screen(session):
    """An element in full screen fills the monitor with neither frame nor menu bar; the page's
    exitFullscreen() and the Escape key each give the window back exactly as it was, normal and
    maximised."""
    session.set_runtime(True)
    go = [flag(session, f"full-screen-{n}") for n in range(3)]
    requests = [{"wait_for": wv2_test.windows_path(go[0])}, {"fullscreen": True},
                {"wait_for": wv2_test.windows_path(go[1])}, {"fullscreen": False},
                {"wait_for": wv2_test.windows_path(go[2])}, {"fullscreen": True}, VERSION_CALL]
    program = Program(session, "full_screen", requests=requests)
    program.wait_event(lambda e: e.get("event") == "bridge-calls-start", "the page opened")
    session.probe("wait-window", "20000")
    c = Checks()

    def toggled(count):
        wait_count(program, "full-screen", count, f"full screen change {count}")
        time.sleep(0.5)
        return session.probe("window-info")[0]

    def check_full(info, what):
        c.equal(info["outer"], info["monitor"], f"{what}: the window covers its monitor")
        c.equal(info["client"][2:], [info["monitor"][2] - info["monitor"][0],
                                     info["monitor"][3] - info["monitor"][1]],
                f"{what}: the page fills the monitor")
        c.true(not info["style"] & (WS_CAPTION | WS_THICKFRAME), f"{what}: no frame {info}")
        c.true(not info["has_menu"], f"{what}: no menu bar")

    session.probe("move", "37", "21")
    before = window_as_it_was(session.probe("window-info")[0])
    go[0].write_text("go")
    check_full(toggled(1), "normal window")
    go[1].write_text("go")  # the page's exitFullscreen()
    c.equal(window_as_it_was(toggled(2)), before, "given back as it was")
    c.equal(session.probe("read-window")[0]["menus"][0]["text"], "Edit", "the menu bar is back")

    session.probe("maximize", "sleep", "500")
    maximized = window_as_it_was(session.probe("window-info")[0])
    c.true(maximized["maximized"], "the window was maximised")
    go[2].write_text("go")
    check_full(toggled(3), "maximised window")
    session.probe("wait-page-focus", "5000", "key", "escape")
    c.equal(window_as_it_was(toggled(4)), maximized, "Escape gives the maximised window back")
    program.wait_event(lambda e: e.get("event") == "bridge-calls-done", "the end of the calls")
    session.probe("close")
    rc, err = program.finish()
    events = program.events()
    c.equal([e["contains_full_screen_element"] for e in named(events, "full-screen")],
            [True, False, True, False], "the page's full screen, as the engine raised it")
    c.equal(len(named(events, "full-screen-escape")), 1, "the last left by Escape")
    c.equal(wv2_test.answer_of(named(events, "bridge-call")[-1]), ("json", "0.1.1"),
            "the page is answered afterwards")
    c.equal(rc, 0, "exit status")
    c.equal(err, "", "standard error")
    c.done()


def case_dropped_file(session):
    """A file dropped beside the page's drop zone does not replace the CRM with the file (the
    engine's default navigation to its file:/// address is cancelled); one dropped onto the zone
    reaches the page; the page's own navigations go ahead."""
    session.set_runtime(True)
    cv = r"C:\users\Recruiter\Documents\CV Dana.pdf"
    requests = [{"drop": {"files": [cv], "target": "page"}},
                {"drop": {"files": [cv], "target": "zone"}},
                VERSION_CALL,
                {"page": CONTENT_ADDRESS + "candidates/7", "command": "plugin:app|version"}]
    program = Program(session, "dropped_file", requests=requests)
    program.wait_event(lambda e: e.get("event") == "bridge-calls-done", "the end of the calls")
    session.probe("close")
    rc, err = program.finish()
    events = program.events()
    c = Checks()
    file_uri = "file:///C:/users/Recruiter/Documents/CV%20Dana.pdf"
    c.equal([(d["target"], d["outcome"]) for d in named(events, "drop")],
            [("page", "kept"), ("zone", "page")], "the drops")
    c.equal([n["uri"] for n in named(events, "navigation-cancelled")], [file_uri],
            "the dropped file's navigation is cancelled")
    c.equal([d["uri"] for d in named(events, "document-created")],
            [CONTENT_ADDRESS, CONTENT_ADDRESS + "candidates/7"],
            "the top document never was the file; the page's own navigation went ahead")
    c.equal([e["value"] for e in named(events, "setting") if e["name"] == "AllowExternalDrop"],
            [True], "dropped files reach the page")
    c.equal([wv2_test.answer_of(x) for x in named(events, "bridge-call")],
            [("json", "0.1.1")] * 2, "the CRM answers after the drops")
    c.equal(rc, 0, "exit status")
    c.equal(err, "", "standard error")
    c.done()


def case_unreachable_first_navigation(session):
    """The server cannot be reached at start: the shell tries the content address again by
    itself, 2 then 4 seconds later, and the CRM appears once the server is up; a successful load
    ends the retries, and a failed navigation of the page's own is never retried."""
    session.set_runtime(True)
    reachable = flag(session, "reachable")
    go = flag(session, "page-navigates")
    requests = [VERSION_CALL, {"wait_for": wv2_test.windows_path(go)},
                {"page": CONTENT_ADDRESS + "reports", "command": "plugin:app|version"}]
    program = Program(session, "unreachable_first_navigation", requests=requests, env={
        "CASEMENT_WV2_DOUBLE_UNREACHABLE": "12",  # COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT
        "CASEMENT_WV2_DOUBLE_REACHABLE": wv2_test.windows_path(reachable)})
    wait_count(program, "navigation-failed", 2, "the first retry", timeout=20)
    reachable.write_text("up")
    program.wait_event(lambda e: e.get("event") == "navigation-completed", "the CRM loaded",
                       timeout=20)
    program.wait_event(lambda e: e.get("event") == "bridge-call", "the CRM's first call")
    # The server goes away again; the page's own navigation fails and stays failed.
    reachable.unlink()
    go.write_text("go")
    wait_count(program, "navigation-failed", 3, "the page's failed navigation")
    time.sleep(3.0)
    session.probe("close")
    rc, err = program.finish()
    events = program.events()
    c = Checks()
    host = named(events, "navigate")
    c.equal([n["uri"] for n in host], [CONTENT_ADDRESS] * 3,
            "the content address: the first time and two retries, nothing after")
    if len(host) == 3:
        gaps = [(b["t_ms"] - a["t_ms"]) / 1000 for a, b in zip(host, host[1:])]
        c.true(1.8 <= gaps[0] <= 3.5 and 3.8 <= gaps[1] <= 5.5,
               f"retried after about 2 and then 4 seconds: {gaps}")
    c.equal([f["status"] for f in named(events, "navigation-failed")], [12, 12, 12],
            "failed as the double was told")
    c.equal(wv2_test.answer_of(named(events, "bridge-call")[0]), ("json", "0.1.1"),
            "the CRM appeared by itself and is answered")
    c.equal(rc, 0, "exit status")
    c.equal(err, "", "standard error")
    c.done()


def case_failures_that_waiting_does_not_mend(session):
    """A first navigation that fails for a reason other than an unreachable server (a bad
    certificate, a cancelled navigation) is not tried again."""
    session.set_runtime(True)
    c = Checks()
    for status in (2, 14):  # CERTIFICATE_EXPIRED, OPERATION_CANCELED
        program = Program(session, f"not_retried_{status}",
                          env={"CASEMENT_WV2_DOUBLE_UNREACHABLE": str(status)})
        wait_count(program, "navigation-failed", 1, "the failed navigation")
        time.sleep(3.0)
        session.probe("close")
        rc, err = program.finish()
        events = program.events()
        c.equal(len(named(events, "navigate")), 1, f"status {status}: navigated once only")
        c.equal((rc, err), (0, ""), f"status {status}: a clean end")
    c.done()


def case_notifications(session):
    """Notification.requestPermission() asks in the shell's own prompt naming the origin; Allow
    and Block are kept in the profile across a restart, with no second prompt; another kind of
    request is left to the engine's prompt; an allowed notification is shown by the engine's
    display, a click on it brings the window back to the front, and close() removes it."""
    session.set_runtime(True)
    local = session.data()["local_app_data"]
    saved = session.unix_path(local + "\\" + IDENTIFIER) / "CasementDoublePermissions.json"
    saved.unlink(missing_ok=True)
    other = "https://video.example/room/1"
    go = flag(session, "notification-clicked")
    requests = [
        {"permission": "notifications"},
        {"permission": "notifications", "origin": other},
        {"permission": "camera", "default_answer": "allow"},
        {"notification": {"title": "New message", "body": "Dana replied", "tag": "m1"}},
        {"wait_for": wv2_test.windows_path(go)},
        {"notification": {"title": "Interview at 3", "body": "Room 2", "tag": "m2"}},
        {"notification_close": "m2"},
        {"notification": {"title": "From a stranger"}, "origin": other},
        VERSION_CALL]
    program = Program(session, "notifications", requests=requests)
    c = Checks()
    first = session.probe("dialog-click", "Veskora CRM", "Allow", "20000")[0]
    texts = " ".join(child["text"] for child in first["children"])
    c.true("https://app.veskora.com" in texts and "notifications" in texts,
           f"the prompt names the origin and what it asks: {texts!r}")
    c.true(first["owned_by_program_window"], "the prompt belongs to the program's window")
    second = session.probe("dialog-click", "Veskora CRM", "Block", "20000")[0]
    c.true("https://video.example" in " ".join(ch["text"] for ch in second["children"]),
           "the second prompt names the frame's origin")
    program.wait_event(lambda e: e.get("event") == "notification", "the notification shown")
    session.probe("minimize", "sleep", "500")
    clicked = session.probe("click-window", "CasementWebView2DoubleNotification", "5000")[0]
    c.equal(clicked["text"], "New message", "the engine's display shows the title")
    program.wait_event(lambda e: e.get("event") == "notification-click", "the click")
    time.sleep(0.5)
    state = session.probe("window-state")[0]
    c.true(not state["minimized"] and state["foreground"],
           f"the click brought the window to the front: {state}")
    go.write_text("go")
    program.wait_event(lambda e: e.get("event") == "bridge-calls-done", "the end of the calls")
    session.probe("close")
    rc, err = program.finish()
    events = program.events()
    asked = named(events, "permission-request")
    c.equal([(a["kind"], a["origin"], a["event_raised"], a.get("deferred"), a.get("state"),
              a.get("saves_in_profile"), a["result"]) for a in asked],
            [("notifications", "https://app.veskora.com", True, True, "allow", True, "granted"),
             ("notifications", "https://video.example", True, True, "deny", True, "denied"),
             ("camera", "https://app.veskora.com", True, False, "default", True, "granted")],
            "the requests and their answers")
    c.equal([(p["kind"], p["answer"]) for p in named(events, "default-prompt")],
            [("camera", "allow")], "the camera is the engine's prompt's")
    shown = named(events, "notification")
    c.equal([(n["notification"]["title"], n["outcome"]) for n in shown],
            [("New message", "shown"), ("Interview at 3", "shown"), ("From a stranger", "error")],
            "what the engine's display showed")
    c.equal([(n["tag"], n["reason"]) for n in named(events, "notification-closed")],
            [("m1", "clicked"), ("m2", "page")], "closed by the click and by close()")
    c.equal(rc, 0, "exit status")
    c.equal(err, "", "standard error")

    # Started again: the answers are the profile's; nobody is asked.
    again = Program(session, "notifications_again", requests=[
        {"permission": "notifications"}, {"permission": "notifications", "origin": other},
        {"notification": {"title": "Welcome back"}}, VERSION_CALL])
    again.wait_event(lambda e: e.get("event") == "bridge-calls-done", "the end of the calls")
    session.probe("close")
    rc, err = again.finish()
    events = again.events()
    c.equal([(a["origin"], a["event_raised"], a["result"])
             for a in named(events, "permission-request")],
            [("https://app.veskora.com", False, "granted"),
             ("https://video.example", False, "denied")], "the saved answers after a restart")
    c.equal([n["outcome"] for n in named(events, "notification")], ["shown"],
            "allowed notifications are shown after a restart")
    c.equal(rc, 0, "exit status after the restart")
    c.done()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    sys.exit(wv2_test.main(CASES))
