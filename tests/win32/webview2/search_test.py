#!/usr/bin/python3
"""How the real veskora-crm.exe finds and starts the WebView2 runtime under Wine: the double's
runtime installed and registered in the prefix as the runtime's installers do it (runtime.py),
Microsoft's variables and policy keys, and a loader beside the program. Each case checks which
runtime the program started and with what: the double's runtime logs its own path, the flags
it was called with, the user data folder, and the options' browser arguments and target
version.

    search_test.py setup|cleanup|<case> <the options of wv2_test.py>
"""
import sys
from pathlib import Path

import runtime
import wv2_test
from wv2_test import BROWSER_ARGUMENTS, IDENTIFIER, Checks, Program, named, windows_path

TARGET_VERSION = "140.0.3415.0"
MISSING_RUNTIME = ("Failed to setup app: runtime error: Could not find the webview runtime, "
                   "make sure it is installed\n")


def started(session, name, want_folder, want_type, registrations=(), policies=(), env=None,
            prepare=None, loader=False, data_folder=None, arguments=BROWSER_ARGUMENTS):
    """Runs the program with exactly these registrations and policies, and checks that it
    started the runtime in `want_folder` (a Windows path, or a function of the program's
    folder) as `want_type`, opened its page and ended cleanly."""
    session.set_runtimes(registrations, policies)
    program = Program(session, name, env=env, prepare=prepare, loader=loader)
    program.wait_event(lambda e: e.get("event") == "navigation-completed", "a finished navigation")
    session.probe("close")
    rc, err = program.finish()
    events = program.events()
    if callable(want_folder):
        want_folder = want_folder(program.dir)
    local = session.data()["local_app_data"]
    c = Checks()
    created = named(events, "create-environment")
    c.equal(len(created), 1, "environments created")
    if created:
        e = created[0]
        c.equal(e.get("module", "").lower(), runtime.library(want_folder).lower(),
                "the runtime started")
        c.equal(e.get("runtime_type"), want_type, "runtime type")
        c.equal(e.get("check_running_instance"), True, "a running instance may take over")
        c.equal(e.get("user_data_folder"), data_folder or local + "\\" + IDENTIFIER,
                "user data folder")
        c.equal(e.get("browser_arguments"), arguments, "browser arguments")
        c.equal(e.get("target_compatible_browser_version"), TARGET_VERSION, "target version")
        c.equal(e.get("problems"), [], "problems reading the options")
    c.equal(rc, 0, "exit status")
    c.equal(err, "", "standard error")
    return program, c


def dialog_and_101(session, name, registrations=(), env=None):
    """Nothing usable found: the missing-runtime dialog, then status 101."""
    session.set_runtimes(registrations)
    program = Program(session, name, env=env)
    dialog = session.probe("wait-dialog", "Error", "20000")[0]
    rc, err = program.finish()
    c = Checks()
    texts = " ".join(child["text"] for child in dialog["children"])
    c.true("Could not find the WebView2 Runtime." in texts, f"the dialog: {texts!r}")
    c.equal(rc, 101, "exit status")
    c.equal(err, MISSING_RUNTIME, "standard error")
    c.equal(named(program.events(), "create-environment"), [], "no runtime was started")
    c.done()


def case_machine(session):
    """A machine-wide install (HKLM, 32-bit view)."""
    folder = session.runtime_folder("HKLM")
    started(session, "machine", folder, 0, [("HKLM", "stable", folder)])[1].done()


def case_user(session):
    """A per-user install, with Microsoft's variables for the data folder and more browser
    arguments applied on top of the program's own."""
    folder = session.runtime_folder("HKCU")
    data = session.data()["local_app_data"] + "\\override-profile"
    env = {"WEBVIEW2_USER_DATA_FOLDER": data,
           "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS": "--lang=de"}
    started(session, "user", folder, 0, [("HKCU", "stable", folder)], env=env, data_folder=data,
            arguments=BROWSER_ARGUMENTS + " --lang=de")[1].done()


def case_machine_and_user(session):
    """Both installed: the machine-wide one wins."""
    machine, user = session.runtime_folder("HKLM"), session.runtime_folder("HKCU")
    started(session, "machine_and_user", machine, 0,
            [("HKCU", "stable", user), ("HKLM", "stable", machine)])[1].done()


def case_beta_only(session):
    """Only a Beta channel installed: it is found (its version answer, " beta", is checked by
    the backend's own tests)."""
    folder = session.runtime_folder("HKLM", "beta")
    started(session, "beta_only", folder, 0, [("HKLM", "beta", folder)])[1].done()


def case_release_channels(session):
    """WEBVIEW2_RELEASE_CHANNELS=1 passes over the stable runtime for the Beta one."""
    stable, beta = session.runtime_folder("HKLM"), session.runtime_folder("HKLM", "beta")
    started(session, "release_channels", beta, 0,
            [("HKLM", "stable", stable), ("HKLM", "beta", beta)],
            env={"WEBVIEW2_RELEASE_CHANNELS": "1"})[1].done()


def case_release_channels_exclude(session):
    """WEBVIEW2_RELEASE_CHANNELS=0 with only a Beta installed finds nothing."""
    dialog_and_101(session, "release_channels_exclude",
                   [("HKLM", "beta", session.runtime_folder("HKLM", "beta"))],
                   env={"WEBVIEW2_RELEASE_CHANNELS": "0"})


def case_channel_search_kind(session):
    """WEBVIEW2_CHANNEL_SEARCH_KIND=1 looks at the least stable channel first."""
    stable, beta = session.runtime_folder("HKCU"), session.runtime_folder("HKCU", "beta")
    started(session, "channel_search_kind", beta, 0,
            [("HKCU", "stable", stable), ("HKCU", "beta", beta)],
            env={"WEBVIEW2_CHANNEL_SEARCH_KIND": "1"})[1].done()


def case_missing_library(session):
    """A registration whose folder holds no client library is skipped; with nothing else the
    user gets the dialog."""
    gone = runtime.machine_folder("stable", "139.0.3405.9")
    dialog_and_101(session, "missing_library", [("HKLM", "stable", gone)])


def install_beside(session):
    """Puts a runtime into "fixed runtime" beside the program."""
    return lambda folder: runtime.install_files(Path(folder) / "fixed runtime",
                                                session.args.runtime, session.args.browser)


def case_fixed_relative(session):
    """WEBVIEW2_BROWSER_EXECUTABLE_FOLDER relative to the executable's folder: that folder as a
    fixed-version runtime, before any installed one."""
    started(session, "fixed_relative", lambda d: windows_path(d / "fixed runtime"), 1,
            [("HKLM", "stable", session.runtime_folder("HKLM"))],
            env={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": "fixed runtime"},
            prepare=install_beside(session))[1].done()


def case_fixed_absolute(session):
    """WEBVIEW2_BROWSER_EXECUTABLE_FOLDER as an absolute path, with no runtime registered."""
    folder = session.runtime_folder("HKCU", "beta")
    started(session, "fixed_absolute", folder, 1,
            env={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": folder})[1].done()


def case_policy(session):
    """The BrowserExecutableFolder policy under the executable's name wins over the one for
    every program ("*", here a folder that would be refused) and over the installed runtime."""
    folder = session.runtime_folder("HKLM", "beta")
    policies = [("HKLM", "BrowserExecutableFolder", "veskora-crm.exe", folder),
                ("HKLM", "BrowserExecutableFolder", "*", runtime.edge_browser_folder())]
    started(session, "policy", folder, 1, [("HKCU", "stable", session.runtime_folder("HKCU"))],
            policies)[1].done()


def case_edge_folder_refused(session):
    """A folder of the Edge browser itself is refused as a fixed-version runtime: start-up ends
    with 101 and says why; no runtime is started and the dialog (which would send the user to
    install what is not missing) is not shown."""
    session.set_runtimes([("HKCU", "stable", session.runtime_folder("HKCU"))])
    edge = runtime.edge_browser_folder()
    program = Program(session, "edge_folder_refused",
                      env={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": edge})
    rc, err = program.finish()
    c = Checks()
    c.equal(rc, 101, "exit status")
    c.true(err.startswith("Failed to setup app: runtime error: the folder " + edge),
           f"the message names the folder: {err!r}")
    c.true("belongs to the Edge browser" in err, f"the message says why: {err!r}")
    c.equal(err.count("\n"), 1, "one line on stderr")
    c.equal(named(program.events(), "create-environment"), [], "no runtime was started")
    c.done()


def case_loader_beside(session):
    """With a WebView2Loader.dll beside it the program asks that loader, which finds and starts
    the runtime; what the runtime is given is the same."""
    folder = session.runtime_folder("HKCU")
    program, c = started(session, "loader_beside", folder, 0, [("HKCU", "stable", folder)],
                         loader=True)
    events = program.events()
    loaded = named(events, "loader-loaded")
    c.equal([e["module"].lower() for e in loaded],
            [windows_path(program.dir / "WebView2Loader.dll").lower()], "the loader beside it")
    c.equal(len(named(events, "loader-get-version")), 1, "the runtime check asked the loader")
    asked = named(events, "loader-create-environment")
    c.equal([(e.get("library", "").lower(), e.get("browser_folder")) for e in asked],
            [(runtime.library(folder).lower(), None)], "the loader created the environment")
    c.done()


def case_loader_frees_the_runtime(session):
    """Microsoft's loader frees the runtime's client library as soon as its entry point has
    returned, before the environment exists; the loader double does the same. The library
    keeps itself loaded while it has work, so the program still starts, and both transports
    of the bridge answer."""
    folder = session.runtime_folder("HKCU")
    session.set_runtimes([("HKCU", "stable", folder)])
    requests = [{"page": wv2_test.CONTENT_ADDRESS, "command": "plugin:app|version"},
                {"page": wv2_test.CONTENT_ADDRESS, "command": "plugin:app|version",
                 "transport": "scheme"}]
    program = Program(session, "loader_frees_the_runtime", loader=True, requests=requests)
    program.wait_event(lambda e: e.get("event") == "bridge-calls-done", "the end of the calls",
                       timeout=120)
    session.probe("close")
    rc, err = program.finish()
    events = program.events()
    c = Checks()
    freed = named(events, "loader-freed-runtime")
    c.equal([(e["library"].lower(), e["still_loaded"]) for e in freed],
            [(runtime.library(folder).lower(), True)],
            "the loader freed the library at once, which kept itself loaded")
    c.true(freed and freed[0]["has_dll_can_unload_now"], "the library exports DllCanUnloadNow")
    calls = named(events, "bridge-call")
    c.equal([wv2_test.answer_of(x) for x in calls], [("json", "0.1.1")] * 2,
            "the bridge answered on both transports")
    c.equal(rc, 0, "exit status")
    c.equal(err, "", "standard error")
    c.done()


def case_broken_loader(session):
    """A WebView2Loader.dll beside the program that is no DLL ends start-up with a message
    naming it; the program does not look elsewhere."""
    session.set_runtimes([("HKCU", "stable", session.runtime_folder("HKCU"))])
    program = Program(session, "broken_loader",
                      prepare=lambda d: (d / "WebView2Loader.dll").write_text("not a library"))
    rc, err = program.finish()
    c = Checks()
    c.equal(rc, 101, "exit status")
    prefix = "Failed to setup app: runtime error: failed to load the WebView2 loader "
    c.true(err.startswith(prefix), f"the message: {err!r}")
    c.true(windows_path(program.dir / "WebView2Loader.dll").lower() in err.lower(),
           "the message names the file beside the executable")
    c.true("os error" in err, "the message carries the system error")
    c.equal(err.count("\n"), 1, "one line on stderr")
    c.equal(named(program.events(), "create-environment"), [], "no runtime was started")
    c.done()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    sys.exit(wv2_test.main(CASES))
