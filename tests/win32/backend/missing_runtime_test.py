"""The real veskora-crm.exe under Wine in a prefix where no WebView2 runtime was ever
registered: it shows its error dialog (title, icon, texts read back by the probe program),
its link opens the download page through the user's https handler (a recorder installed for
the test) while the dialog stays open, and OK, Esc or the close box each end the process with
exit status 101 and exactly the start-up failure on standard error, leaving no window.

Runs its own Xvfb (and openbox, when installed) on a free display and stops them; every Wine
call is bounded in time, and the Wine server is waited for between runs.
"""
import argparse
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RUNTIME_KEYS = [
    r"HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    r"HKLM\SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
]
# The user's own class registration, as Windows reads it, and the machine's, which is where
# Wine's shell looks (its HKEY_CLASSES_ROOT does not merge the user's classes).
HANDLER_KEYS = [r"HKCU\Software\Classes\https\shell\open\command",
                r"HKLM\Software\Classes\https\shell\open\command"]
DOWNLOAD_PAGE = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
# The content as the dialog's link control holds it: the link in task-dialog anchor markup,
# its target and its text both the download page.
CONTENT = ("Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from "
           f'<A HREF="{DOWNLOAD_PAGE}">{DOWNLOAD_PAGE}</A>\n\n'
           "You may have it installed on another user account, but it is not available for this "
           "one.\n")
EXPECTED_STDERR = (b"Failed to setup app: runtime error: "
                   b"Could not find the webview runtime, make sure it is installed\n")

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


def windows_path(path):
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


class Display:
    """A private X server (and window manager) on the first free display number."""

    def __init__(self):
        self.processes = []
        for number in range(140, 200):
            if not os.path.exists(f"/tmp/.X{number}-lock") and \
                    not os.path.exists(f"/tmp/.X11-unix/X{number}"):
                break
        else:
            raise RuntimeError("no free X display")
        self.name = f":{number}"
        self.processes.append(subprocess.Popen(
            ["Xvfb", self.name, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        socket = pathlib.Path(f"/tmp/.X11-unix/X{number}")
        deadline = time.time() + 20
        while not socket.exists():
            if time.time() > deadline or self.processes[0].poll() is not None:
                raise RuntimeError("Xvfb did not start")
            time.sleep(0.1)
        if shutil.which("openbox"):
            self.processes.append(subprocess.Popen(
                ["openbox"], env=dict(os.environ, DISPLAY=self.name),
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            time.sleep(0.5)

    def stop(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait(5)


class Wine:
    def __init__(self, prefix, display):
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith("WEBVIEW2_") and k != "WINEPREFIX"}
        self.env.update(WINEPREFIX=str(prefix), WINEDEBUG="-all", DISPLAY=display,
                        WINEDLLOVERRIDES="mscoree,mshtml=")

    def server(self):
        """Starts the Wine server with no pipes of ours: a server started by a `wine` whose
        output we read would hold the pipes open, and the read would never end. It stays
        five seconds after its last process, so that settle() returns."""
        subprocess.run(["wineserver", "-p5"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    def run(self, *args, timeout=60):
        """Output goes through files: helper processes that Wine starts may inherit the
        handles, and a pipe would then not end when the program does."""
        self.server()
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            process = subprocess.run(["wine", *args], env=self.env, stdout=out, stderr=err,
                                     stdin=subprocess.DEVNULL, timeout=timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(process.args, process.returncode, out.read(),
                                               err.read())

    def start(self, *args, stderr):
        self.server()
        return subprocess.Popen(["wine", *args], env=self.env, stdout=subprocess.DEVNULL,
                                stderr=stderr, stdin=subprocess.DEVNULL, start_new_session=True)

    def settle(self):
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=120)

    def kill(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)


def dump(wine, probe, timeout_ms=30000):
    result = wine.run(probe, "dump", str(timeout_ms), timeout=timeout_ms / 1000 + 30)
    if result.returncode != 0:
        return None
    return json.loads(result.stdout.decode("utf-8"))


def check_dialog(dialog, label):
    check(dialog["title"] == "Error", f"{label}: title is {dialog['title']!r}")
    check(not dialog["owner"], f"{label}: the dialog has an owner window")
    children = [c for c in dialog["children"] if c["visible"]]
    buttons = [c for c in children if c["class"] == "Button"]
    check([(b["id"], b["text"]) for b in buttons] == [(1, "OK")],
          f"{label}: buttons are {[(b['id'], b['text']) for b in buttons]} (OK only)")
    icons = [c for c in children if "icon" in c]
    check(len(icons) == 1 and icons[0]["icon"], f"{label}: one icon expected, got {icons}")
    if icons:
        check(icons[0]["red_share"] > 0.15,
              f"{label}: the icon is not the red error icon ({icons[0]['red_share']})")
    links = [c for c in children if c["class"] == "SysLink"]
    check(len(links) == 1, f"{label}: one link text expected, got {len(links)}")
    if links:
        check(links[0]["text"] == CONTENT, f"{label}: content reads {links[0]['text']!r}")
    # No main instruction, footer, expanded text, radio buttons or verification box: the
    # content is the only text.
    texts = [c for c in children if c["text"] and c["class"] not in ("Button", "SysLink")]
    check(not texts, f"{label}: other texts shown: {texts}")


def scenario(wine, args, action, recorded):
    label = f"[{action}]"
    print(label, "starting the program", flush=True)
    recorded.unlink(missing_ok=True)
    stderr_file = tempfile.TemporaryFile()
    program = wine.start(args.program, stderr=stderr_file)
    try:
        dialog = dump(wine, args.probe)
        if not check(dialog is not None, f"{label}: no dialog appeared"):
            return
        check_dialog(dialog, label)
        shown = json.loads(wine.run(args.probe, "windows", "casement-window").stdout)
        check(shown == [], f"{label}: a shell window is visible behind the dialog: {shown}")
        if action == "link":
            check(wine.run(args.probe, "link").returncode == 0, f"{label}: no link to click")
            deadline = time.time() + 30
            while not recorded.exists() and time.time() < deadline:
                time.sleep(0.2)
            opened = recorded.read_text().strip() if recorded.exists() else ""
            check(opened.strip('"') == DOWNLOAD_PAGE,
                  f"{label}: the https handler was given {opened!r}")
            time.sleep(0.5)
            check(program.poll() is None, f"{label}: the program ended after the link")
            again = dump(wine, args.probe, 5000)
            check(again is not None, f"{label}: the dialog closed after the link")
            action = "ok"
        check(wine.run(args.probe, action).returncode == 0, f"{label}: {action} found no dialog")
        program.wait(timeout=60)
        stderr_file.seek(0)
        stderr = stderr_file.read()
        check(program.returncode == 101, f"{label}: exit status {program.returncode}")
        check(stderr == EXPECTED_STDERR, f"{label}: standard error was {stderr!r}")
    finally:
        stderr_file.close()
        if program.poll() is None:
            os.killpg(program.pid, signal.SIGKILL)
            program.wait(10)
            wine.kill()
        wine.settle()
    left = json.loads(wine.run(args.probe, "windows", "casement-window").stdout)
    check(left == [], f"{label}: windows left: {left}")
    wine.settle()


def main():
    parser = argparse.ArgumentParser()
    for option in ("program", "probe", "recorder", "prefix", "work"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    started = time.time()
    work = pathlib.Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    recorder = work / "recorder.exe"
    shutil.copy(args.recorder, recorder)
    recorded = work / "opened.txt"

    display = Display()
    try:
        wine = Wine(args.prefix, display.name)
        if not pathlib.Path(args.prefix).exists():
            wine.server()
            subprocess.run(["wineboot", "--init"], env=wine.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
            wine.settle()
        for key in RUNTIME_KEYS:
            found = wine.run("reg", "query", key)
            if not check(found.returncode != 0, f"the test prefix has a runtime at {key}"):
                return 1
        command = f'"{windows_path(recorder)}" "%1"'
        for key in HANDLER_KEYS:
            added = wine.run("reg", "add", key, "/ve", "/d", command, "/f")
            if not check(added.returncode == 0, f"cannot register the https handler: {added.stderr}"):
                return 1
        wine.settle()
        for action in ("ok", "escape", "close", "link"):
            scenario(wine, args, action, recorded)
    finally:
        display.stop()
    print(f"{4 - len({f.split(']')[0] for f in failures if f.startswith('[')})} of 4 "
          f"scenarios clean, {len(failures)} failed checks, {time.time() - started:.0f} s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
