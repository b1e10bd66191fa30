#!/usr/bin/python3
"""What the real WebView2 runtime does that a host must cope with, played by the double (see its
README) against the real veskora-crm.exe under Wine: scripts sent while a navigation is on
its way, the window moving under the page's pop-ups, menu keys the page would keep, runtime
processes that fail, and creation that fails while the runtime updates itself.

    behaviour_test.py setup|cleanup|<case> <the options of wv2_test.py>
"""
import json
import sys
import time

import runtime
import wv2_test
from wv2_test import CONTENT_ADDRESS, Checks, Program, named

# A menu bar the page builds: a menu with a mnemonic, and the predefined edit items.
PAGE_MENU = {"kind": "Menu", "handler": 7, "options": {"items": [
    {"text": "&File", "items": [{"id": "refresh", "text": "&Refresh"},
                                {"id": "export", "text": "&Export"}]},
    {"text": "Edit", "items": [{"item": "SelectAll"}, {"item": "Copy"}, {"item": "Paste"}]}]}}
BUILD_PAGE_MENU = [
    {"page": CONTENT_ADDRESS, "command": "plugin:menu|new", "body": json.dumps(PAGE_MENU)},
    {"page": CONTENT_ADDRESS, "command": "plugin:menu|set_as_window_menu",
     "body": '{"rid": $answer[0][0]}'},
]
VERSION_CALL = {"page": CONTENT_ADDRESS, "command": "plugin:app|version"}


def answered(events):
    return [wv2_test.answer_of(c) for c in named(events, "bridge-call")]


def case_script_waits_for_its_document(session):
    """The page's render process exits: the program reloads the page. What the ended page made
    goes with it: its menu stays the window's, but an item chosen while the reload has not yet
    started is delivered to neither the error page nor the reloaded page, whose callbacks are
    not the ended page's."""
    session.set_runtime(True)
    requests = BUILD_PAGE_MENU + [{"process_failed": "render", "hold_next_navigation": True},
                                  VERSION_CALL]
    release = session.state / "cases" / "release-script"
    release.unlink(missing_ok=True)
    program = Program(session, "script_waits_for_its_document", requests=requests,
                      env={"CASEMENT_WV2_DOUBLE_RELEASE": wv2_test.windows_path(release)})
    program.wait_event(lambda e: e.get("event") == "navigation-held", "the reload asked for")
    session.probe("menu-click", "&File", "&Refresh")
    time.sleep(0.5)
    release.write_text("go")
    program.wait_event(lambda e: e.get("event") == "bridge-calls-done", "the end of the calls")
    session.probe("close")
    rc, err = program.finish()
    events = program.events()
    c = Checks()
    c.equal([e["kind"] for e in named(events, "process-failed")], [1], "render process exited")
    c.equal(len(named(events, "reload")), 1, "the page is reloaded")
    documents = named(events, "document-created")
    c.equal([d["uri"] for d in documents], [CONTENT_ADDRESS] * 2, "the page opened twice")
    heard = [e for e in named(events, "execute-script") if "runCallback(7," in e["script"]]
    c.equal(heard, [], "no delivery of the ended page's item")
    c.equal(answered(events)[-1:], [("json", "0.1.1")], "the reloaded page is answered")
    c.equal(rc, 0, "exit status")
    c.equal(err, "", "standard error")
    c.done()


def case_browser_process_exits(session):
    """The browser process exits: a new environment, controller and web view, set up as the
    first (settings, bridge script, transport, data folder, browser arguments) and opening
    the content address again; the page is answered there."""
    session.set_runtime(True)
    program = Program(session, "browser_process_exits",
                      requests=[VERSION_CALL, {"process_failed": "browser"}, VERSION_CALL])
    program.wait_event(lambda e: e.get("event") == "bridge-calls-done", "the end of the calls")
    session.probe("close")
    rc, err = program.finish()
    events = program.events()
    c = Checks()
    created = named(events, "create-environment")
    c.equal(len(created), 2, "environments created")
    if len(created) == 2:
        keys = ("module", "runtime_type", "user_data_folder", "browser_arguments",
                "target_compatible_browser_version")
        c.equal([{k: e.get(k) for k in keys} for e in created[1:]],
                [{k: created[0].get(k) for k in keys}], "the second as the first")
    c.equal(len(named(events, "controller-created")), 2, "controllers")
    scripts = named(events, "add-script")
    c.equal(len(scripts), 2, "the bridge script added to both web views")
    c.true(len({s["script"] for s in scripts}) == 1, "the same bridge script")
    c.equal(wv2_test.filters_of(events), wv2_test.SHELL_FILTERS * 2, "the transport filters on both")
    zoom = [e["value"] for e in named(events, "setting") if e["name"] == "IsZoomControlEnabled"]
    c.equal(zoom, [False, False], "the settings applied to both")
    c.equal([n["uri"] for n in named(events, "navigate")], [CONTENT_ADDRESS] * 2, "navigations")
    c.equal(answered(events), [("json", "0.1.1")] * 2, "answered before and after")
    c.equal(rc, 0, "exit status")
    c.equal(err, "", "standard error")
    c.done()


def case_browser_process_exits_twice(session):
    """A second failure right after the first shows the shell's notice over the window, which
    says what happened, instead of making the web view again; the program keeps running, and
    the notice's Reload makes it anew and opens the page, which is answered there."""
    session.set_runtime(True)
    program = Program(session, "browser_process_exits_twice",
                      requests=[{"process_failed": "browser"}, {"process_failed": "browser"},
                                VERSION_CALL])
    shown = session.probe("wait-window", "30000", "page-notice", "30000", "read")[-1]
    created_at_notice = len(named(program.events(), "create-environment"))
    session.probe("page-notice", "0", "press")
    program.wait_event(lambda e: e.get("event") == "bridge-calls-done", "the end of the calls")
    session.probe("close")
    rc, err = program.finish()
    events = program.events()
    c = Checks()
    texts = [(child["class"].lower(), child["text"]) for child in shown["children"]]
    c.equal(texts, [("static", "The web engine stopped"),
                    ("static", "The engine that shows this page ended twice in a short time, so "
                               "the page was not loaded again. Reload starts the engine and loads "
                               "it once more."),
                    ("button", "Reload")], "the notice's texts")
    c.equal(shown["rect"], shown["client"], "the notice covers the page's area")
    c.equal(created_at_notice, 2, "made again once only before the notice")
    c.equal(len(named(events, "create-environment")), 3, "made again by the notice's Reload")
    c.equal(answered(events), [("json", "0.1.1")], "the page made anew is answered")
    c.equal(rc, 0, "exit status")
    c.equal(err, "", "standard error")
    c.done()


def case_update_during_creation(session):
    """The runtime updates itself while the controller is being made: the creation fails, the
    program starts again from a new environment, whose search finds the new version."""
    old = session.runtime_folder("HKCU", "stable", "140.0.3400.0")
    new = session.runtime_folder("HKCU", "stable")
    runtime.install_files(session.unix_path(old), session.args.runtime, session.args.browser)
    session.set_runtimes([("HKCU", "stable", old)])
    program = Program(session, "update_during_creation",
                      env={"CASEMENT_WV2_DOUBLE_UPDATE": new})
    program.wait_event(lambda e: e.get("event") == "navigation-completed", "a finished navigation")
    session.probe("close")
    rc, err = program.finish()
    events = program.events()
    c = Checks()
    c.equal([e.get("module", "").lower() for e in named(events, "create-environment")],
            [runtime.library(old).lower(), runtime.library(new).lower()],
            "the old runtime, then the new one")
    updated = named(events, "runtime-updated")
    c.equal([(u["from"].lower(), u["to"].lower()) for u in updated],
            [(old.lower(), new.lower())], "the update")
    c.equal(len(named(events, "controller-failed")), 1, "one failed controller")
    c.equal(rc, 0, "exit status")
    c.equal(err, "", "standard error")
    c.done()


def case_creation_retries_are_bounded(session):
    """A controller that cannot be made is tried from a new environment three times in all."""
    session.set_runtime(True)
    program = Program(session, "creation_retries_are_bounded", fail="controller")
    rc, err = program.finish()
    c = Checks()
    c.equal(rc, 101, "exit status")
    c.true(err.startswith("Failed to setup app: runtime error: the web view main could not be set "
                          "up: the WebView2 controller could not be created: "), f"message {err!r}")
    c.equal(len(named(program.events(), "create-environment")), 3, "environments created")
    c.done()


def case_invalid_state_is_not_retried(session):
    """HRESULT_FROM_WIN32(ERROR_INVALID_STATE) (options that differ from a running browser
    process's) is not mended by a new environment: no retry."""
    session.set_runtime(True)
    program = Program(session, "invalid_state_is_not_retried", fail="controller-invalid-state")
    rc, err = program.finish()
    c = Checks()
    c.equal(rc, 101, "exit status")
    c.true("the WebView2 controller could not be created: " in err, f"message {err!r}")
    c.equal(len(named(program.events(), "create-environment")), 1, "environments created")
    c.done()


def case_pop_ups_follow_the_window(session):
    """The page's drop-down list opens where the window is now, after it was moved."""
    session.set_runtime(True)
    program = Program(session, "pop_ups_follow_the_window")
    program.wait_event(lambda e: e.get("event") == "navigation-completed", "a finished navigation")
    session.probe("wait-window", "20000")
    c = Checks()
    c.true(session.probe("wait-page-focus", "10000")[0]["focused"], "the page has the focus")
    origin = session.probe("move", "150", "90")[-1]["client_origin"]
    opened = session.probe("sleep", "300", "key", "f4", "drop-down", "5000")[-1]
    c.true(opened["shown"], "the drop-down list opened")
    c.equal(opened["rect"][:2], [origin[0] + 24, origin[1] + 32],
            "the list opens under the page's field where the window is now")
    session.probe("key", "f4", "close")
    rc, err = program.finish()
    c.equal(rc, 0, "exit status")
    c.equal(err, "", "standard error")
    c.done()


def wait_popup(session, timeout=5.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        popup = session.probe("read-window")[0]["popup"]
        if popup:
            return [item["text"] for item in popup]
        time.sleep(0.2)
    return None


def case_menu_keys(session):
    """With the focus in the page: F10 and Alt with a menu's letter open the window's menus,
    Alt+Space its window menu, each closing with Esc and handing the focus back to the page;
    Alt with another letter stays the page's; the edit items' own keys still act once."""
    session.set_runtime(True)
    program = Program(session, "menu_keys", requests=BUILD_PAGE_MENU)
    program.wait_event(lambda e: e.get("event") == "bridge-calls-done", "the end of the calls")
    session.probe("wait-window", "20000")
    c = Checks()

    def focus_back(what):
        c.true(session.probe("wait-page-focus", "5000")[0]["focused"],
               f"the page has the focus again after {what}")

    def leave_menus(what):
        # Esc closes an open menu first, then leaves the menu bar, as the system has it.
        for _ in range(3):
            if session.probe("key", "escape", "wait-menu-mode", "1500", "0")[-1]["reached"]:
                break
        else:
            c.true(False, f"Esc leaves the menus opened by {what}")
        focus_back(what)

    focus_back("start")
    entered = session.probe("key", "f10", "wait-menu-mode", "3000", "1")[-1]
    c.true(entered["reached"] and entered["owner_is_window"], f"F10: the menu bar {entered}")
    leave_menus("F10")

    session.probe("key", "alt+space")
    system = wait_popup(session)
    c.true(system is not None and any("Close" in t for t in system),
           f"Alt+Space: the window menu {system}")
    leave_menus("Alt+Space")

    session.probe("key", "alt+f")
    file_menu = wait_popup(session)
    c.equal(file_menu, ["&Refresh", "&Export"], "Alt+F: the File menu")
    leave_menus("Alt+F")

    kept = session.probe("key", "alt+x", "wait-menu-mode", "1000", "1")[-1]
    c.true(not kept["reached"], "Alt+X opens no menu: no menu has that letter")

    steps = session.probe("edit-set", "alpha beta", "edit-select", "0", "0", "key", "ctrl+a",
                          "key", "ctrl+c", "sleep", "300", "clip-get", "key", "end",
                          "key", "ctrl+v", "sleep", "300", "edit-get")
    clip = [s["text"] for s in steps if s.get("cmd") == "clip-get"]
    text = [s["text"] for s in steps if s.get("cmd") == "edit-get"]
    c.equal(clip, ["alpha beta"], "Ctrl+A, Ctrl+C: copied")
    c.equal(text, ["alpha betaalpha beta"], "Ctrl+V pastes once")
    session.probe("close")
    rc, err = program.finish()
    events = program.events()
    c.true(any(e["key"] == ord("X") for e in named(events, "page-took-key")),
           "the page got Alt+X")
    c.equal(rc, 0, "exit status")
    c.equal(err, "", "standard error")
    c.done()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    sys.exit(wv2_test.main(CASES))
