#!/usr/bin/python3
"""Pop-ups of the real veskora-crm.exe under Wine, through the WebView2 double: a page's
window.open opens in a window of the shell's own (class casement-popup), sized and placed by
the request's features and titled by its page; its web view carries the shell's filters (the
shell's hosts, in every form, are answered by the shell, never by a program on the loopback
interface) and its bridge calls are refused as those of a window without a label; pop-ups open
pop-ups; window.close closes one, and so does the user; the shell's own hosts open nowhere; closing the main window
ends the program with 0 while pop-ups are open. A window the page asks to put off every
screen stays on one.

    popups_test.py setup|cleanup|<case> <the options of wv2_test.py>
"""
import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import wv2_test  # noqa: E402
from wv2_test import CONTENT_ADDRESS, Checks, Program, named  # noqa: E402
from wv2_test import answer_of as outcome  # noqa: E402
from wv2_bridge_test import HOSTILE_SHELL_ADDRESSES, SHELL_HOSTS, VERSION, acl  # noqa: E402

POPUP_CLASS = "casement-popup"
SIGN_IN = "https://partner.example/sign-in"


def flag(session, name):
    """A file the double waits for (a "wait_for" line): the test's go-ahead."""
    path = session.state / "cases" / f"go-{name}"
    path.unlink(missing_ok=True)
    return path


def popups(session):
    return session.probe("windows-of-class", POPUP_CLASS)[0]["windows"]


def wait_popups(session, count, what, timeout=20.0):
    end = time.time() + timeout
    while True:
        shown = [w for w in popups(session) if w["visible"]]
        if len(shown) == count or time.time() > end:
            return shown
        time.sleep(0.3)


def case_popups(session):
    session.set_runtime(True)
    local = CONTENT_ADDRESS
    go = [flag(session, f"popups-{n}") for n in range(2)]
    frames = [{"view": 1, "frame": {"id": f"h{n}", "address": address}, "network": "hostile",
               "command": VERSION} for n, address in enumerate(HOSTILE_SHELL_ADDRESSES)]
    requests = [
        # 0: a sign-in page of a partner, in a window of the size and place it asks for.
        {"page": local, "popup": SIGN_IN, "title": "Partner sign-in",
         "features": {"left": 140, "top": 90, "width": 480, "height": 360}},
        # 1: its bridge calls carry no label: refused as any unnamed window's.
        {"view": 1, "command": VERSION},
        # 2, 3: a print preview of the CRM's own origin, without features: the opener's size.
        # The same call the CRM's window is answered is refused there.
        {"page": local, "popup": local + "print/42", "title": "Print preview"},
        {"view": 2, "command": VERSION},
        # 4: a pop-up opens a pop-up, which takes its opener's size.
        {"view": 1, "popup": "https://partner.example/step-2"},
        # 5: a page that asks for a place far off every screen: the window stays in reach.
        {"page": local, "popup": "https://partner.example/far", "title": "Far away",
         "features": {"left": 60000, "top": 60000, "width": 300, "height": 200}},
        # 6: the shell's own host from a pop-up opens nowhere.
        {"view": 1, "popup": HOSTILE_SHELL_ADDRESSES[1], "network": "hostile"},
    ] + frames + [
        {"page": local, "command": VERSION},
        {"wait_for": wv2_test.windows_path(go[0])},
        # window.close() in the first pop-up.
        {"view": 1, "window_close": True},
        {"wait_for": wv2_test.windows_path(go[1])},
        {"view": 1, "command": VERSION},
        # A blank pop-up the CRM writes into (a print preview): its opener's origin, no label.
        {"page": local, "popup": "about:blank"},
        {"view": 5, "command": VERSION},
        # The pop-up's pop-up sent to the shell's hosts: the shell answers, no page runs there.
        {"view": 3, "page": HOSTILE_SHELL_ADDRESSES[0], "network": "hostile", "command": VERSION},
        {"view": 3, "page": HOSTILE_SHELL_ADDRESSES[4], "network": "hostile", "command": VERSION},
        {"page": local, "command": VERSION},
    ]
    program = Program(session, "popups", requests=requests)
    c = Checks()
    def line_done(index):
        return lambda e: e.get("event") == "bridge-calls-done" or (
            e.get("event") == "bridge-call" and e.get("index") == index)

    before_wait = requests.index({"wait_for": wv2_test.windows_path(go[0])}) - 1
    program.wait_event(line_done(before_wait), "the calls before the first go-ahead", timeout=120)
    main = session.probe("window-info")[0]
    shown = wait_popups(session, 4, "four pop-ups")
    by_title = {w["title"]: w for w in shown}
    c.equal(sorted(by_title), sorted(["Partner sign-in", "Print preview", "Far away",
                                      "https://partner.example/step-2"]),
            "the pop-ups' titles (a page without a title shows its address)")
    sign_in = by_title.get("Partner sign-in", {})
    c.equal(sign_in.get("client", [0, 0, 0, 0])[2:], [480, 360], "the size the page asked for")
    c.equal(sign_in.get("outer", [0, 0])[:2], [140, 90], "the place the page asked for")
    preview = by_title.get("Print preview", {})
    c.equal(preview.get("client", [0, 0, 0, 0])[2:], main["client"][2:],
            "without features: the opener's size")
    step = by_title.get("https://partner.example/step-2", {})
    c.equal(step.get("client", [0, 0, 0, 0])[2:], [480, 360], "a pop-up's pop-up: its opener's size")
    far = by_title.get("Far away", {})
    work = main["work_area"]
    outer = far.get("outer", [0, 0, 0, 0])
    c.true(work[0] <= outer[0] and work[1] <= outer[1] and outer[2] <= work[2] and
           outer[3] <= work[3], f"a window asked to be off screen stays on it: {outer} in {work}")
    c.equal(far.get("client", [0, 0, 0, 0])[2:], [300, 200], "and keeps its size")
    c.true(all(not w["has_menu"] and w["owner"] == 0 for w in shown),
           f"no menu, a top-level window of its own: {shown}")
    # A look at the screen as a user has it, when asked for (CASEMENT_SCREENSHOT_DIR).
    if os.environ.get("CASEMENT_SCREENSHOT_DIR"):
        subprocess.run(["import", "-window", "root",
                        str(Path(os.environ["CASEMENT_SCREENSHOT_DIR"]) / "popups.png")],
                       env=session.env(), check=False)
    go[0].touch()

    program.wait_event(line_done(before_wait + 2), "window.close", timeout=60)
    left = wait_popups(session, 3, "three pop-ups after window.close")
    c.equal(sorted(w["title"] for w in left),
            sorted(["Print preview", "Far away", "https://partner.example/step-2"]),
            "window.close closed the sign-in window only")
    # The user closes the print preview; the CRM's window and the other pop-ups stay.
    session.probe("close-window", POPUP_CLASS, "Print preview")
    left = wait_popups(session, 2, "two pop-ups after the user closed one")
    c.equal(sorted(w["title"] for w in left), sorted(["Far away", "https://partner.example/step-2"]),
            "the user closed the print preview")
    c.equal(session.probe("window-info")[0]["title"], main["title"], "the CRM's window stays")
    go[1].touch()
    program.wait_event(lambda e: e.get("event") == "bridge-calls-done", "the end of the calls",
                       timeout=60)
    # The main window goes while two pop-ups are open: the program ends, with 0.
    session.probe("close")
    rc, err = program.finish()
    c.equal(rc, 0, "exit status with pop-ups open")
    events = program.events()
    calls = named(events, "bridge-call")
    played = [r for r in requests if "wait_for" not in r]
    c.equal(len(calls), len(played), "every request line was played")
    if len(calls) != len(played):
        c.done()
    windows = [(n, (x.get("popup") or {}).get("window")) for n, x in enumerate(calls)
               if "popup" in x.get("desc", {})]
    blank = len(calls) - 5
    c.equal(windows, [(0, "host"), (2, "host"), (4, "host"), (5, "host"), (6, "none"),
                      (blank, "host")],
            "which pop-ups opened in a window of ours")
    for n in (0, 2, 4, 5, blank):
        popup = calls[n]["popup"]
        c.equal(popup.get("refused"), None, f"line {n}: the engine took the host's web view")
        c.true(popup.get("filters", 0) >= 32, f"line {n}: the shell's filters on the pop-up's "
               f"web view, added after it became the new window ({popup.get('filters')})")
        c.equal(popup.get("scripts"), True, f"line {n}: the pop-up's page runs with the bridge")
        c.equal(popup.get("window_label", "absent"), None,
                f"line {n}: the bridge script tells the pop-up's page of no window label")
    c.equal([e["filters_dropped"] for e in named(events, "new-window-set")], [0, 0, 0, 0, 0],
            "no filter added before the web view became the new window")
    c.true(all(e["scripts"] >= 1 for e in named(events, "new-window-set")),
           "the bridge script was added before the web view became the new window")
    c.equal(outcome(calls[1]), ("rejected", acl(VERSION)), "a partner's pop-up calls the bridge")
    c.equal(outcome(calls[3]), ("rejected", acl(VERSION)),
            "a pop-up at the CRM's own origin calls the bridge")
    for n, call in enumerate(calls[7:7 + len(frames)]):
        docs = call.get("documents") or [{}]
        c.equal(docs[-1].get("from"), "shell", f"{HOSTILE_SHELL_ADDRESSES[n]} in a pop-up's frame")
        c.equal(outcome(call)[0], "none", f"{HOSTILE_SHELL_ADDRESSES[n]}: no page script")
    c.equal(outcome(calls[7 + len(frames)]), ("json", "0.1.1"), "the CRM's window meanwhile")
    for call in calls[-3:-1]:
        docs = call.get("documents") or [{}]
        what = f"{call['desc']['page']} as a pop-up's top document"
        c.equal(docs[-1].get("from"), "shell", f"{what}: who served it")
        c.equal(outcome(call)[0], "none", f"{what}: no page script")
    c.equal(outcome(calls[-4]), ("rejected", acl(VERSION)), "a blank pop-up calls the bridge")
    closing = calls[-7]
    c.equal((closing.get("window_close") or {}).get("handlers"), 1,
            "window.close reaches the host's handler")
    c.equal(calls[-6].get("error"), "the line's web view is closed", "the closed pop-up's web view")
    c.equal(outcome(calls[-1]), ("json", "0.1.1"), "the CRM's window at the end")
    reached = [n["uri"] for n in named(events, "network-request")
               if n["host"].rstrip(".") in SHELL_HOSTS]
    c.equal(reached, [], "requests for the shell's hosts that reached the network")
    c.equal([x["index"] for x in calls if x.get("key_visible")], [],
            "lines where a page script could read the bridge key")
    c.done()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    sys.exit(wv2_test.main(CASES))
