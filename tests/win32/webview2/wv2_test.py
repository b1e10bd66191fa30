#!/usr/bin/python3
"""The real veskora-crm.exe under Wine, with the WebView2 test double installed as its runtime.

    wv2_test.py setup|cleanup|<case> --state DIR --exe EXE --double DLL --runtime DLL
                --browser EXE --probe EXE --marker TOOL [--double-test EXE] [--dpi N]
                [--screen WxH]

`setup` makes one Wine prefix for the run with ../scaled_prefix.sh (a copy of the shared
prefix, made once when it is missing) at the display scale --dpi (Wine's LogPixels; 96 is
100 %), starts Xvfb (--screen) and openbox on a free display, and puts the double's runtime
files (--runtime, --browser) into the versioned folders where the runtime's installers put
them (runtime.py); `cleanup` stops what setup started and removes the prefix. Every case
copies the program into a folder of its own (with the loader double --double beside it only
where the case says so), registers the runtimes it needs in the prefix's registry, runs the
program and reads what the double logged (one JSON object per line), what the probe saw and
how the program ended.
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import runtime

BROWSER_ARGUMENTS = ("--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                     "--autoplay-policy=no-user-gesture-required")
CONTENT_ADDRESS = "https://app.veskora.com/"
IDENTIFIER = "com.veskora.desk.crm"
WAIT = 30.0
SCALED_PREFIX = Path(__file__).resolve().parent.parent / "scaled_prefix.sh"


class Failure(Exception):
    pass


def windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


class Session:
    def __init__(self, args):
        self.args = args
        self.state = Path(args.state)
        self.prefix = self.state / "prefix"
        self.file = self.state / "session.json"

    # -- the run's prefix and display -------------------------------------------------------
    def base_env(self, prefix):
        env = dict(os.environ)
        env.update(WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        for name in list(env):
            if name.startswith(("CASEMENT_WV2_DOUBLE_", "WEBVIEW2_")):
                env.pop(name)
        return env

    def setup(self):
        self.cleanup(quiet=True)
        self.state.mkdir(parents=True, exist_ok=True)
        # A copy of the shared prefix at the session's scale, set before any program of the
        # session starts (a process reads the scale once).
        env = self.base_env(self.prefix)
        env.pop("DISPLAY", None)
        subprocess.run([str(SCALED_PREFIX), str(self.prefix), str(self.args.dpi)], env=env,
                       check=True, timeout=400, stdout=subprocess.DEVNULL)

        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                 self.args.screen + "x24",
                                 "-nolisten", "tcp"], pass_fds=[write_fd], start_new_session=True,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        display = b""
        deadline = time.time() + 20
        while not display.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            display += chunk
        os.close(read_fd)
        if not display.strip():
            xvfb.kill()
            raise Failure("Xvfb did not start")
        display = ":" + display.decode().strip()
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=display),
                              start_new_session=True, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        self.file.write_text(json.dumps({"display": display, "xvfb": xvfb.pid, "wm": wm.pid,
                                         "dpi": self.args.dpi}))
        time.sleep(1.0)
        # The prefix's wineserver stays up for the whole session (until cleanup's -k), and its
        # desktop process starts now, so that no case's program becomes the parent of either
        # and no case's timing includes them.
        subprocess.run(["wineserver", "-p"], env=self.env_for(display), timeout=60,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        folder = self.probe("known-folder")[0]["local_app_data"]
        data = json.loads(self.file.read_text())
        data["local_app_data"] = folder
        self.file.write_text(json.dumps(data))
        for windows_folder in self.runtime_folders():
            runtime.install_files(self.unix_path(windows_folder), self.args.runtime,
                                  self.args.browser)
        print("session ready on display", display, "prefix", self.prefix)

    def cleanup(self, quiet=False):
        if self.prefix.is_dir():
            subprocess.run(["wineserver", "-k"], env=self.base_env(self.prefix), timeout=60,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.file.exists():
            data = json.loads(self.file.read_text())
            for key in ("wm", "xvfb"):
                try:
                    os.kill(data[key], signal.SIGTERM)
                except ProcessLookupError:
                    pass
            self.file.unlink()
        if self.prefix.is_dir():
            shutil.rmtree(self.prefix, ignore_errors=True)
        if not quiet:
            print("session stopped")

    # -- running things in the prefix -------------------------------------------------------
    def data(self):
        if not self.file.exists():
            raise Failure("no session: run the setup test first")
        return json.loads(self.file.read_text())

    def env_for(self, display):
        env = self.base_env(self.prefix)
        env["DISPLAY"] = display
        return env

    def env(self):
        return self.env_for(self.data()["display"])

    def run(self, command, env=None, timeout=120):
        """Runs a program to its end; its output goes through files, since pipes would stay
        open in any Wine helper process it happened to start."""
        out_path, err_path = self.state / "run.out", self.state / "run.err"
        with open(out_path, "w") as out, open(err_path, "w") as err:
            code = subprocess.run(command, env=env or self.env(), stdout=out, stderr=err,
                                  stdin=subprocess.DEVNULL, timeout=timeout).returncode
        return code, out_path.read_text(errors="replace"), err_path.read_text(errors="replace")

    def probe(self, *commands, check=True):
        code, out, err = self.run(["wine", self.args.probe, *commands])
        lines = [json.loads(l) for l in out.splitlines() if l.startswith("{")]
        errors = [l["error"] for l in lines if "error" in l]
        if check and (errors or code != 0):
            raise Failure(f"probe {' '.join(commands)}: {errors or err.strip()}")
        return lines

    def reg(self, *args):
        self.run(["wine", "reg", *args], timeout=60)

    # -- the runtimes installed in the prefix ------------------------------------------------
    def runtime_folder(self, scope="HKCU", channel="stable", version=runtime.VERSION):
        """The versioned folder where the channel's installer puts a runtime, machine-wide
        (HKLM) or for the user (HKCU)."""
        if scope == "HKLM":
            return runtime.machine_folder(channel, version)
        return runtime.user_folder(self.data()["local_app_data"], channel, version)

    def runtime_folders(self):
        """Every folder setup installs the double into; registrations decide which count."""
        return [self.runtime_folder(scope, channel) for scope in ("HKLM", "HKCU")
                for channel in ("stable", "beta")] + [runtime.edge_browser_folder()]

    def set_runtimes(self, registrations=(), policies=()):
        """Exactly these registrations ((scope, channel, folder)) and policies, nothing else."""
        script = self.state / "runtimes.reg"
        script.write_text(runtime.registry_file(registrations, policies), newline="")
        code, _, err = self.run(["wine", "regedit", "/S", windows_path(script)], timeout=60)
        if code != 0:
            raise Failure(f"regedit failed ({code}): {err.strip()}")

    def set_runtime(self, installed):
        """The usual layout: the stable runtime installed for the user, or no runtime."""
        self.set_runtimes([("HKCU", "stable", self.runtime_folder())] if installed else [])

    def unix_path(self, windows):
        """A C: path of the prefix as a host path."""
        if not windows[:3].upper() == "C:\\":
            raise Failure(f"not on drive C: {windows}")
        return self.prefix / "drive_c" / Path(*windows[3:].split("\\"))


class Program:
    """One run of the program in a folder of its own."""

    def __init__(self, session, name, loader=False, marker=None, requests=None, fail=None,
                 env=None, prepare=None):
        self.session = session
        self.dir = session.state / "cases" / name
        shutil.rmtree(self.dir, ignore_errors=True)
        self.dir.mkdir(parents=True)
        self.exe = self.dir / "veskora-crm.exe"
        shutil.copy2(session.args.exe, self.exe)
        if loader:
            shutil.copy2(session.args.double, self.dir / "WebView2Loader.dll")
        if marker:
            subprocess.run([session.args.marker, "set", str(self.exe), marker], check=True,
                           timeout=60)
        if prepare:
            prepare(self.dir)
        self.log = self.dir / "double.log"
        extra_env = env
        env = session.env()
        env["CASEMENT_WV2_DOUBLE_LOG"] = windows_path(self.log)
        if fail:
            env["CASEMENT_WV2_DOUBLE_FAIL"] = fail
        env.update(extra_env or {})
        if requests is not None:
            request_file = self.dir / "requests.jsonl"
            request_file.write_text("".join(json.dumps(r) + "\n" for r in requests))
            env["CASEMENT_WV2_DOUBLE_REQUESTS"] = windows_path(request_file)
        self.started = time.monotonic()
        self.out_path, self.err_path = self.dir / "stdout.txt", self.dir / "stderr.txt"
        # Run from another folder: nothing may be looked up in the current one.
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.proc = subprocess.Popen(["wine", str(self.exe)], env=env, cwd=session.state,
                                         stdout=out, stderr=err, stdin=subprocess.DEVNULL)

    def events(self):
        if not self.log.exists():
            return []
        # The double may be writing a line right now: only whole lines are read.
        text = self.log.read_text()
        whole = text[:text.rfind("\n") + 1]
        return [json.loads(l) for l in whole.splitlines() if l.strip()]

    def wait_event(self, predicate, what, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for e in self.events():
                if predicate(e):
                    return e
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        self.kill()
        raise Failure(f"the double never logged {what}; log: {self.events()[-5:]}; "
                      f"stderr: {self.err_path.read_text(errors='replace')!r}")

    def finish(self, timeout=WAIT):
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure("the program did not end")
        return self.proc.returncode, self.err_path.read_text(errors="replace")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class Checks:
    def __init__(self):
        self.failed = []

    def equal(self, got, want, what):
        if got != want:
            self.failed.append(f"{what}: got {got!r}, want {want!r}")

    def true(self, cond, what):
        if not cond:
            self.failed.append(what)

    def done(self):
        for f in self.failed:
            print("FAIL:", f)
        if self.failed:
            raise Failure(f"{len(self.failed)} check(s) failed")


def named(events, name):
    return [e for e in events if e.get("event") == name]


# The WebResourceRequested filters the program adds: every form of the shell's own hosts (either
# scheme, a user name, the root's trailing dot, any port), for every kind of sender (uri,
# resource context, request source kinds).
SHELL_FILTERS = [(scheme + user + host + dot + tail, 0, 0xFFFFFFFF)
                 for host in ("ipc.localhost", "casement.localhost")
                 for scheme in ("http://", "https://") for user in ("", "*@")
                 for dot in ("", ".") for tail in ("/*", ":*")]


def filters_of(events):
    return [(f["uri"], f["context"], f.get("source_kinds")) for f in named(events, "add-filter")]


def answer_of(call):
    """What a bridge call's promise gave the page, on either transport: ("json", the parsed
    result), ("bytes", base64), ("rejected", the text), ("failed", ...) when the transport
    failed, or ("none", None) when no answer ever came."""
    got = call.get("outcome") or {}
    kind, body = got.get("kind"), got.get("body")
    if kind == "json" and isinstance(body, str):
        body = json.loads(body)
    return kind, body


def index_of(events, name):
    for i, e in enumerate(events):
        if e.get("event") == name:
            return i
    return -1


# -- cases -------------------------------------------------------------------------------------

# The menu bar as the window shows it: (text, enabled, checked) per item, with its submenu;
# a separator is only that.
EDIT_MENU = [("Edit", True, False, [
    ("Undo\tCtrl+Z", True, False), ("Redo\tCtrl+Y", True, False), ("separator",),
    ("Cu&t\tCtrl+X", True, False), ("&Copy\tCtrl+C", True, False),
    ("&Paste\tCtrl+V", True, False), ("Select &All\tCtrl+A", True, False)])]


def menu_rows(entries):
    out = []
    for e in entries:
        row = ("separator",) if e["separator"] else (e["text"], e["enabled"], e["checked"])
        out.append(row + (menu_rows(e["items"]),) if "items" in e else row)
    return out


def case_startup(session):
    """What the program sets up, as the double recorded it, and a clean close."""
    session.set_runtime(True)
    local = session.data()["local_app_data"]
    data_folder = session.unix_path(local + "\\" + IDENTIFIER)
    shutil.rmtree(data_folder, ignore_errors=True)

    program = Program(session, "startup")
    program.wait_event(lambda e: e.get("event") == "navigation-completed", "a finished navigation")
    session.probe("wait-window", "20000")
    info = session.probe("page-info")[0]
    focus = session.probe("wait-page-focus", "10000")[0]
    resized = session.probe("resize", "1300", "800", "sleep", "500", "page-info")[-1]
    session.probe("close")
    rc, err = program.finish()
    events = program.events()
    c = Checks()

    env = named(events, "create-environment")
    c.equal(len(env), 1, "environments created")
    if env:
        env = env[0]
        c.equal(env.get("browser_arguments"), BROWSER_ARGUMENTS, "browser arguments")
        c.equal(env.get("language"), "", "language")
        # A runtime version of four numbers: the one that goes with SDK 1.0.3415.
        c.equal(env.get("target_compatible_browser_version"), "140.0.3415.0", "target version")
        c.equal(env.get("allow_sso"), False, "single sign-on")
        c.equal(env.get("problems"), [], "problems reading the options")
        # Found by the program's own search: the user's stable runtime, as an installed one.
        c.equal(env.get("module", "").lower(),
                runtime.library(session.runtime_folder()).lower(), "the runtime started")
        c.equal((env.get("runtime_type"), env.get("check_running_instance")), (0, True),
                "runtime type and running-instance check")
        c.equal(env.get("user_data_folder"), local + "\\" + IDENTIFIER, "user data folder")
        c.equal(env.get("user_data_folder_existed"), True, "data folder made before the engine")
    c.true(data_folder.is_dir(), f"{data_folder} exists after the run")

    settings = {e["name"]: e["value"] for e in named(events, "setting")}
    for name, want in (("IsZoomControlEnabled", False), ("AreDevToolsEnabled", False),
                       ("IsScriptEnabled", True), ("IsWebMessageEnabled", True),
                       ("AreDefaultContextMenusEnabled", True)):
        c.equal(settings.get(name), want, f"setting {name}")

    navigations = named(events, "navigate")
    c.equal([n["uri"] for n in navigations], [CONTENT_ADDRESS], "navigations")
    scripts = named(events, "add-script")
    c.equal(len(scripts), 1, "document scripts added")
    if scripts and navigations:
        c.true(index_of(events, "add-script") < index_of(events, "navigate"),
               "the bridge script is added before the navigation")
        c.equal(scripts[0]["navigations_before"], 0, "navigations before the script")
        c.true(scripts[0]["script"].startswith("(function (config) {")
               and "__CASEMENT_INTERNALS__" in scripts[0]["script"], "the script is the bridge")
        documents = named(events, "document-created")
        c.true(documents and scripts[0]["id"] in documents[0]["scripts"],
               "the first document gets the bridge script")

    c.equal(filters_of(events), SHELL_FILTERS, "resource filters")
    handlers = [e["name"] for e in named(events, "handler-added")]
    # New windows are the host's: a window of the engine's own would carry none of its filters.
    for name in ("WebResourceRequested", "WebMessageReceived", "FrameCreated",
                 "NewWindowRequested"):
        c.true(name in handlers, f"a {name} handler")
    c.true("DocumentTitleChanged" not in handlers, "no DocumentTitleChanged handler")

    bounds = named(events, "bounds")
    c.true(bool(bounds), "bounds set")
    first = [e for e in bounds if e["t_ms"] < named(events, "navigation-completed")[0]["t_ms"]]
    if first:
        b = first[-1]["bounds"]
        c.equal([b["left"], b["top"], b["right"], b["bottom"]], info["client"],
                "the web view fills the client area")
    c.equal(info["page"], info["client"], "the page stand-in covers the client area")
    c.true(resized["client"] != info["client"], "the window's client area changed size")
    if bounds:
        b = bounds[-1]["bounds"]
        c.equal([b["left"], b["top"], b["right"], b["bottom"]], resized["client"],
                "the web view follows the resized client area")
    c.equal(resized["page"], resized["client"], "the page stand-in follows the resize")
    c.true(info["visible"], "the page is visible")
    c.true(any(e.get("reason") == 0 for e in named(events, "move-focus")),
           "focus moved in programmatically")
    c.true(focus["focused"], f"the page has the keyboard focus (focus on {focus['focus_class']})")

    c.equal(rc, 0, "exit status after WM_CLOSE")
    c.equal(err, "", "standard error")
    c.true(named(events, "controller-close"), "the controller is closed")
    released = named(events, "controller-released")
    c.true(released and released[0]["closed_before"], "the controller is released after Close")
    unloaded = named(events, "unloaded")
    c.true(unloaded and not any(unloaded[0]["live"].values()),
           f"every engine object released by the end: {unloaded and unloaded[0]['live']}")
    c.done()


def bridge_calls_rows():
    local = CONTENT_ADDRESS
    not_allowed = "Command plugin:app|version not allowed by ACL"
    # (request, fetch outcome, status, body); "rerouted": a document not of the CRM's origin
    # never holds the key the custom scheme needs, so its carrier sends the call as a message,
    # which the host refuses as what the document is.
    return [
        ({"page": local, "command": "plugin:app|version"}, "response", 200, '"0.1.1"'),
        ({"page": local + "candidates/42?tab=notes#top", "command": "plugin:app|version"},
         "response", 200, '"0.1.1"'),
        ({"page": local, "command": "plugin:app|bundle_type"}, "response", 200, "null"),
        ({"page": "http://app.veskora.com/", "command": "plugin:app|version"}, "rerouted", 400,
         not_allowed),
        ({"page": "https://app.veskora.com:8443/", "command": "plugin:app|version"}, "rerouted",
         400, not_allowed),
        ({"page": "https://evil.veskora.com/", "command": "plugin:app|version"}, "rerouted", 400,
         not_allowed),
        ({"page": local, "frame": "https://ads.example.net/frame.html",
          "command": "plugin:app|version"}, "rerouted", 400, not_allowed),
        ({"page": local, "command": "plugin:app|version", "key": "fFzpQ9r+x0Jm!t7a2B.c"},
         "network-error", None, None),
    ]


def case_bridge_calls(session):
    """Bridge calls through the custom scheme, as HTTP: local pages answered, a forged key left
    without an answer the page could read, the CORS preflight; documents of other origins,
    which never hold the key, are refused over their message channel instead."""
    session.set_runtime(True)
    rows = bridge_calls_rows()
    requests = [dict(r, transport="scheme") for r, *_ in rows] + [
        {"page": CONTENT_ADDRESS, "method": "OPTIONS", "command": "plugin:app|version",
         "transport": "scheme"}]
    program = Program(session, "bridge_calls", requests=requests)
    program.wait_event(lambda e: e.get("event") == "bridge-calls-done", "the end of the calls")
    session.probe("close")
    rc, err = program.finish()
    calls = named(program.events(), "bridge-call")
    c = Checks()
    c.equal(len(calls), len(requests), "calls answered or failed")
    for (request, fetch, status, body), call in zip(rows, calls):
        what = f"{request}"
        if fetch == "rerouted":
            c.equal((call.get("rerouted"), call.get("transport"), call.get("holds_key")),
                    (True, "message", False), f"{what}: the carrier's way without the key")
            c.equal(answer_of(call), ("rejected", body), f"{what}: refused")
            c.equal(call.get("request_headers"), None, f"{what}: no custom-scheme request")
            continue
        c.equal(call.get("fetch"), fetch, f"{what}: what the page's fetch gets")
        c.true(call.get("preflight", {}).get("allowed"), f"{what}: preflight allowed")
        if fetch == "response":
            c.equal(call.get("status"), status, f"{what}: status")
            c.equal(call.get("body"), body, f"{what}: body")
        else:
            response = call.get("call", {}).get("response") or {}
            c.equal(response.get("status"), 403, f"{what}: status of the dropped call")
            c.equal(response.get("body"), "", f"{what}: body of the dropped call")
            c.true(not any(h[0].lower().startswith("access-control")
                           for h in response.get("headers", [])), f"{what}: no CORS header")
    if len(calls) == len(requests):
        pre = calls[-1]["preflight"]
        c.true(pre["allowed"], "an OPTIONS preflight is allowed")
        c.equal(pre["response"]["status"], 204, "preflight status")
    # The page's origin, never its address, reaches the host in the Origin header; the carrier
    # names its document.
    headers = [dict(map(tuple, call.get("request_headers", []))) for call in calls]
    c.equal([h.get("Origin") for h in headers[:3] + headers[7:8]],
            ["https://app.veskora.com"] * 4, "Origin headers sent")
    c.true(all(h.get("Casement-Document") for h in headers[:3]),
           "the CRM page's custom-scheme calls name its document")
    c.equal(rc, 0, "exit status")
    c.true("dropped a bridge call" in err, f"the forged key is noted on stderr: {err!r}")
    c.true("fFzpQ9r" not in err, "the forged key is not written out")
    c.done()


def case_bundle_type_msi(session):
    """The packaging-kind answer of an executable the marker tool rewrote."""
    session.set_runtime(True)
    program = Program(session, "bundle_type_msi", marker="MSI",
                      requests=[{"page": CONTENT_ADDRESS, "command": "plugin:app|bundle_type"}])
    program.wait_event(lambda e: e.get("event") == "bridge-calls-done", "the end of the calls")
    session.probe("close")
    rc, _ = program.finish()
    calls = named(program.events(), "bridge-call")
    c = Checks()
    c.equal([answer_of(x) for x in calls], [("json", "msi")], "bundle_type")
    c.equal(rc, 0, "exit status")
    c.done()


def case_edit_menu(session):
    """Edit > Select All, Copy and Paste act on the page stand-in through the real clipboard."""
    session.set_runtime(True)
    program = Program(session, "edit_menu")
    program.wait_event(lambda e: e.get("event") == "navigation-completed", "a finished navigation")
    session.probe("wait-window", "20000")
    c = Checks()
    focus = session.probe("wait-page-focus", "10000")[0]
    c.true(focus["focused"], "the page has the focus")
    # Chosen with the mouse from the menu bar, as a user does.
    steps = session.probe(
        "clip-set", "before", "edit-set", "alpha beta gamma", "edit-select", "0", "0",
        "menu-click", "Edit", "Select &All", "sleep", "500", "edit-get",
        "menu-click", "Edit", "&Copy", "sleep", "500", "clip-get",
        "clip-set", "pasted text", "edit-select", "6", "10",
        "menu-click", "Edit", "&Paste", "sleep", "500", "edit-get")
    gets = [s for s in steps if s.get("cmd") in ("edit-get", "clip-get")]
    c.equal(gets[0]["selection"], [0, 16], "Select All selects the whole text")
    c.equal(gets[1]["text"], "alpha beta gamma", "Copy puts the selection on the clipboard")
    c.equal(gets[2]["text"], "alpha pasted text gamma", "Paste replaces the selection")
    session.probe("close")
    rc, err = program.finish()
    c.equal(rc, 0, "exit status")
    keys = named(program.events(), "accelerator-key")
    c.true(keys and not any(k["handled"] for k in keys),
           "the edit keys reach the page unhandled by the host")
    c.done()


def case_environment_fails(session):
    """An engine that fails after creation was started ends start-up like a failed creation."""
    session.set_runtime(True)
    program = Program(session, "environment_fails", fail="environment")
    rc, err = program.finish()
    c = Checks()
    c.equal(rc, 101, "exit status")
    c.true(err.startswith("Failed to setup app: runtime error: the web view main could not be "
                          "set up: the WebView2 environment could not be created: "),
           f"the message: {err!r}")
    c.equal(err.count("\n"), 1, "one line on stderr")
    c.done()


def case_no_runtime(session):
    """With the loader but no registered runtime: the error dialog, then status 101."""
    session.set_runtime(False)
    program = Program(session, "no_runtime")
    dialog = session.probe("wait-dialog", "Error", "20000")[0]
    rc, err = program.finish()
    c = Checks()
    texts = " ".join(child["text"] for child in dialog["children"])
    c.true("https://developer.microsoft.com/en-us/microsoft-edge/webview2/" in texts,
           f"the dialog links the download page: {texts!r}")
    c.true(not dialog["program_window_visible"], "no half-made window is shown")
    c.equal(rc, 101, "exit status")
    c.equal(err, "Failed to setup app: runtime error: Could not find the webview runtime, "
                 "make sure it is installed\n", "standard error")
    c.equal(named(program.events(), "create-environment"), [], "no environment was made")
    c.done()


def case_window(session):
    """The window as another process sees it, at the session's scale: title, class, style,
    client size and place, icons, the minimum held on resize, and the scale and size the
    page hears through the bridge."""
    session.set_runtime(True)
    dpi = session.data()["dpi"]

    def px(logical):
        return logical * dpi // 96

    requests = [{"page": CONTENT_ADDRESS, "command": "plugin:window|" + name}
                for name in ("scale_factor", "inner_size")]
    program = Program(session, "window", requests=requests)
    program.wait_event(lambda e: e.get("event") == "bridge-calls-done", "the end of the calls")
    session.probe("wait-window", "20000")
    info = session.probe("window-info")[0]
    c = Checks()
    c.equal(info["dpi"], dpi, "the window's scale")
    c.equal(info["title"], "Veskora CRM", "title")
    c.equal(info["class"], "casement-window", "window class")
    c.equal(info["class_style"], 0x0001 | 0x0002, "class style (CS_VREDRAW | CS_HREDRAW)")
    for bit, name in ((0x00C00000, "WS_CAPTION"), (0x00080000, "WS_SYSMENU"),
                      (0x00040000, "WS_THICKFRAME"), (0x00020000, "WS_MINIMIZEBOX"),
                      (0x00010000, "WS_MAXIMIZEBOX")):
        c.true(info["style"] & bit == bit, f"style has {name}")
    c.true(not info["style"] & 0x80000000, "not a pop-up window")
    c.true(not info["ex_style"] & (0x8 | 0x80), "neither topmost nor a tool window")
    c.equal(info["client"], [0, 0, px(1440), px(900)], "client area")
    outer, work = info["outer"], info["work_area"]
    c.true(abs((outer[0] - work[0]) - (work[2] - outer[2])) <= 1,
           f"centred across the work area: window {outer}, work area {work}")
    c.true(abs((outer[1] - work[1]) - (work[3] - outer[3])) <= 1,
           f"centred down the work area: window {outer}, work area {work}")
    reading = session.probe("read-window")[0]
    c.true(reading["process"] != reading["probe_process"], "read inside the program's process")
    c.equal(reading["big_icon"], None, "no big icon")
    small = reading["small_icon"] or {}
    # The default icon at the system's standard icon size, made at the session's scale.
    c.equal((small.get("width"), small.get("height"), small.get("bits")), (px(32), px(32), 32),
            f"the small icon: {reading['small_icon']}")
    c.equal(menu_rows(reading["menus"]), EDIT_MENU, "the menu bar")

    answers = [answer_of(x) for x in named(program.events(), "bridge-call")]
    c.equal(answers, [("json", dpi / 96), ("json", {"width": px(1440), "height": px(900)})],
            "what the page hears")

    extra = [outer[2] - outer[0] - px(1440), outer[3] - outer[1] - px(900)]
    # As dragging the frame inwards, then to a size above the minimum.
    shrunk = session.probe("resize", "300", "200", "window-info")[-1]
    c.equal(shrunk["client"], [0, 0, px(1100), px(700)], "client area at the minimum")
    grown = session.probe("resize", str(px(1300) + extra[0]), str(px(800) + extra[1]),
                          "window-info")[-1]
    c.equal(grown["client"], [0, 0, px(1300), px(800)], "client area above the minimum")
    session.probe("close")
    rc, err = program.finish()
    c.equal(rc, 0, "exit status after WM_CLOSE")
    c.equal(err, "", "standard error")
    c.done()


THEME_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"


def case_queries(session):
    """Every window and web view query from the CRM page against what the system tells
    another process: places, sizes, states, monitors, the pointer and the theme."""
    session.set_runtime(True)
    # A dark system appearance and a known pointer position, set before the program starts.
    session.reg("add", THEME_KEY, "/v", "AppsUseLightTheme", "/t", "REG_DWORD", "/d", "0", "/f")
    cursor = session.probe("set-cursor", "321", "234")[0]["at"]
    window_queries = ["get_all_windows", "scale_factor", "inner_position", "outer_position",
                      "inner_size", "outer_size", "is_fullscreen", "is_minimized",
                      "is_maximized", "is_focused", "is_decorated", "is_resizable",
                      "is_maximizable", "is_minimizable", "is_closable", "is_visible",
                      "is_enabled", "title", "is_always_on_top", "current_monitor",
                      "primary_monitor", "available_monitors", "cursor_position", "theme"]
    requests = [{"page": CONTENT_ADDRESS, "command": "plugin:window|" + q} for q in window_queries]
    requests += [{"page": CONTENT_ADDRESS, "command": "plugin:window|monitor_from_point",
                  "body": json.dumps(point)} for point in ({"x": 10, "y": 10},
                                                            {"x": -50000, "y": -50000})]
    requests += [{"page": CONTENT_ADDRESS, "command": "plugin:webview|" + q}
                 for q in ("get_all_webviews", "webview_position", "webview_size")]
    try:
        program = Program(session, "queries", requests=requests)
        program.wait_event(lambda e: e.get("event") == "bridge-calls-done", "the end of the calls")
        session.probe("wait-window", "20000")
        info = session.probe("window-info")[0]
        state = session.probe("window-state")[0]
        monitors = session.probe("monitors")[0]["monitors"]
        session.probe("close")
        rc, err = program.finish()
    finally:
        session.reg("delete", THEME_KEY, "/v", "AppsUseLightTheme", "/f")
    calls = named(program.events(), "bridge-call")
    c = Checks()
    c.equal([answer_of(x)[0] for x in calls], ["json"] * len(requests), "every query answered")
    if len(calls) != len(requests):
        c.done()
    got = {}
    for request, call in zip(requests, calls):
        name = request["command"].split("|")[1]
        value = answer_of(call)[1]
        got.setdefault(name, []).append(value)
    got = {k: v[0] if len(v) == 1 else v for k, v in got.items()}

    def size(r):
        return {"width": r[2] - r[0], "height": r[3] - r[1]}

    def monitor(m):
        return {"name": m["name"], "position": {"x": m["rect"][0], "y": m["rect"][1]},
                "size": size(m["rect"]),
                "workArea": {"position": {"x": m["work"][0], "y": m["work"][1]},
                             "size": size(m["work"])},
                "scaleFactor": m["dpi"] / 96}

    outer, client = info["outer"], info["client"]
    primary = [monitor(m) for m in monitors if m["primary"]]
    on = [monitor(m) for m in monitors
          if m["rect"][0] <= (outer[0] + outer[2]) // 2 < m["rect"][2]
          and m["rect"][1] <= (outer[1] + outer[3]) // 2 < m["rect"][3]]
    want = {
        "get_all_windows": ["main"], "scale_factor": info["dpi"] / 96,
        "inner_position": {"x": state["client_origin"][0], "y": state["client_origin"][1]},
        "outer_position": {"x": outer[0], "y": outer[1]},
        "inner_size": size(client), "outer_size": size(outer),
        "is_fullscreen": False, "is_minimized": state["minimized"],
        "is_maximized": state["maximized"], "is_focused": state["foreground"],
        "is_decorated": True, "is_resizable": True, "is_maximizable": True,
        "is_minimizable": True, "is_closable": True, "is_visible": state["visible"],
        "is_enabled": state["enabled"], "title": "Veskora CRM", "is_always_on_top": False,
        "current_monitor": on[0] if on else None, "primary_monitor": primary[0] if primary else None,
        "available_monitors": [monitor(m) for m in monitors],
        "cursor_position": {"x": cursor[0], "y": cursor[1]}, "theme": "dark",
        "monitor_from_point": [on[0] if on else None, None],
        "get_all_webviews": [{"windowLabel": "main", "label": "main"}],
        "webview_position": {"x": 0, "y": 0}, "webview_size": size(client),
    }
    for name, value in want.items():
        c.equal(got.get(name), value, name)
    c.true(state["visible"] and state["foreground"], "the window is shown and in front")
    c.equal(rc, 0, "exit status")
    c.equal(err, "", "standard error")
    c.done()


def case_context_menu(session):
    """A context menu the page builds and pops up: answered at once, shown where the page
    asked with its items' texts and states, and a click on an item heard by the page."""
    session.set_runtime(True)
    dpi = session.data()["dpi"]
    menu = {"kind": "Menu", "handler": 7, "options": {"items": [
        {"id": "alpha", "text": "&Alpha"}, {"id": "beta", "text": "Beta", "checked": False},
        {"item": "Separator"}, {"id": "gamma", "text": "Gamma", "enabled": False}]}}
    requests = [
        {"page": CONTENT_ADDRESS, "command": "plugin:menu|new", "body": json.dumps(menu)},
        {"page": CONTENT_ADDRESS, "command": "plugin:menu|popup",
         "body": '{"rid": $answer[0][0], "kind": "Menu", "at": {"x": 40, "y": 30}}'},
    ]
    program = Program(session, "context_menu", requests=requests)
    # The popup call is answered while its menu is open: the page is not held up by it.
    program.wait_event(lambda e: e.get("event") == "bridge-calls-done", "the end of the calls")
    session.probe("wait-window", "20000")
    origin = session.probe("window-state")[0]["client_origin"]
    clicked = session.probe("popup-click", "Beta")[0]
    time.sleep(0.5)
    session.probe("close")
    rc, err = program.finish()
    events = program.events()
    calls = named(events, "bridge-call")
    c = Checks()
    c.equal([answer_of(x) for x in calls][1:], [("json", None)], "the popup call's answer")
    c.equal(answer_of(calls[0])[0] if calls else None, "json", "the menu made")
    c.equal(menu_rows(clicked["popup"]),
            [("&Alpha", True, False), ("Beta", True, False), ("separator",),
             ("Gamma", False, False)], "the context menu's items")
    first = clicked["popup"][0].get("rect", [0, 0, 0, 0])
    want = [origin[0] + 40 * dpi // 96, origin[1] + 30 * dpi // 96]
    # The first item sits inside the menu's border, a few pixels from the corner asked for.
    c.true(0 <= first[0] - want[0] <= 8 and 0 <= first[1] - want[1] <= 8,
           f"the menu opens at the page's point: first item at {first[:2]}, asked {want}")
    heard = [e["script"] for e in named(events, "execute-script") if "runCallback(7," in e["script"]]
    c.equal(len(heard), 1, f"one message on the page's channel: {heard}")
    c.true(heard and '"message":"beta"' in heard[0].replace(" ", ""),
           f"the message names the chosen item: {heard}")
    c.equal(rc, 0, "exit status")
    c.equal(err, "", "standard error")
    c.done()


def case_double_contracts(session):
    """The double's own contracts (GoogleTest, inside this prefix)."""
    folder = session.state / "cases" / "double_contracts"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    env = session.env()
    env["CASEMENT_WV2_DOUBLE_PATH"] = windows_path(session.args.double)
    # The test registers and removes this runtime itself.
    session.set_runtime(False)
    env["CASEMENT_WV2_RUNTIME_FOLDER"] = session.runtime_folder()
    env["CASEMENT_WV2_DOUBLE_LOG"] = windows_path(folder / "double.log")
    code, out, err = session.run(["wine", session.args.double_test], env=env)
    print(out[-4000:])
    if code != 0:
        raise Failure(f"the double's tests failed ({code}): {err[-2000:]}")


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main(cases=None):
    """Runs setup, cleanup or one of `cases` (this module's own by default), as the command
    line says; other driver modules call it with theirs."""
    cases = CASES if cases is None else cases
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["setup", "cleanup", *cases])
    for option in ("state", "exe", "double", "runtime", "browser", "probe", "marker"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--double-test")
    parser.add_argument("--dpi", type=int, default=96)
    parser.add_argument("--screen", default="1920x1080")
    args = parser.parse_args()
    session = Session(args)
    started = time.monotonic()
    try:
        if args.what == "setup":
            session.setup()
        elif args.what == "cleanup":
            session.cleanup()
        else:
            cases[args.what](session)
            print(f"{args.what}: passed in {time.monotonic() - started:.1f} s")
    except (Failure, subprocess.SubprocessError, OSError) as error:
        print(f"{args.what}: {error}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
