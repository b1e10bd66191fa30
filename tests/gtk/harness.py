"""Shared harness of the GUI tests: a private X display with a window manager, the local
HTTP server that plays the CRM on http://localhost:3000/, and the real veskora-crm
program with a private home. Every wait is bounded and says what it waited for."""

import http.server
import json
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

PROGRAM = os.environ.get("VESKORA_CRM", "")
ARTIFACTS = os.environ.get("VESKORA_ARTIFACTS", os.path.join(tempfile.gettempdir(), "veskora-artifacts"))
IDENTIFIER = "com.veskora.desk.crm"
TITLE = "Veskora CRM"


class Timeout(AssertionError):
    pass


def wait_for(what, probe, timeout=20.0, interval=0.05):
    """Polls `probe` until it returns something truthy; fails naming `what`."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            last = probe()
        except Exception as error:  # a probe may fail while the thing it looks at starts
            last = error
        else:
            if last:
                return last
        if time.monotonic() > deadline:
            raise Timeout(f"timed out after {timeout:.0f} s waiting for {what} (last probe: {last!r})")
        time.sleep(interval)


def run(args, env=None, timeout=20, check=True):
    result = subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise AssertionError(f"{args[0]} failed ({result.returncode}): {result.stderr.strip()}")
    return result


# What every accessibility reader starts with: the program's application nodes, and the
# nodes of some roles below a node (not looking inside those).
ACCESSIBILITY_PRELUDE = r"""
import json, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

def program_apps(name="veskora-crm"):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            yield app

def children(acc):
    for i in range(acc.get_child_count()):
        child = acc.get_child_at_index(i)
        if child is not None:
            yield child

def find(acc, roles, depth=0, limit=30):
    if acc.get_role_name() in roles:
        yield acc
    elif depth < limit:
        for child in children(acc):
            yield from find(child, roles, depth + 1, limit)
"""


class Display:
    """Xvfb on a free display number, with openbox managing its windows."""

    def __init__(self, width=1920, height=1200):
        self.width, self.height = width, height
        self.processes = []
        self.env = None
        self.bus_pid = None
        self.runtime = None

    def start(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.width}x{self.height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_end)
        self.processes.append(xvfb)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or xvfb.poll() is not None:
                os.close(read_end)
                self.stop()
                raise Timeout("Xvfb did not report its display number")
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("WAYLAND_DISPLAY", "GDK_SCALE", "GDK_DPI_SCALE", "DBUS_SESSION_BUS_ADDRESS")}
        self.env["DISPLAY"] = ":" + number.decode().strip()
        # A runtime folder of its own: the accessibility bus names its socket after the
        # display number, which the displays of other network namespaces share, and one
        # run's bus going would take another run's socket with it.
        self.runtime = tempfile.mkdtemp(prefix="veskora-display-")
        self.env["XDG_RUNTIME_DIR"] = self.runtime
        # A session bus of its own, as a desktop session has: without one GLib would start
        # one for the X display, and the accessibility services with it, that outlive the run.
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=self.env, capture_output=True, text=True, timeout=20)
        lines = bus.stdout.split()
        if bus.returncode != 0 or len(lines) < 2:
            self.stop()
            raise AssertionError(f"cannot start a session bus: {bus.stderr.strip()}")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = lines[0]
        self.bus_pid = int(lines[1])
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
        self.processes.append(wm)
        wait_for("openbox to manage the screen", lambda: "window id #" in run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, check=False).stdout)
        return self

    def stop(self):
        if self.bus_pid:
            try:
                os.kill(self.bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.bus_pid = None
        for p in reversed(self.processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        self.processes = []
        if getattr(self, "runtime", None):
            shutil.rmtree(self.runtime, ignore_errors=True)
            self.runtime = None

    # X helpers, all against this display.
    def x(self, *args, check=True, timeout=20):
        return run(list(args), env=self.env, check=check, timeout=timeout).stdout

    def windows_named(self, name):
        out = self.x("xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(name)}$", check=False)
        return [int(w) for w in out.split()]

    def window(self, name=TITLE, timeout=30):
        found = wait_for(f"a visible window named {name!r}", lambda: self.windows_named(name), timeout)
        if len(found) != 1:
            raise AssertionError(f"expected one window named {name!r}, found {len(found)}")
        return found[0]

    def geometry(self, window):
        """The client area's position on the screen and its size, as the X server has it."""
        out = self.x("xwininfo", "-id", str(window))
        value = lambda label: int(re.search(label + r":\s+(-?\d+)", out).group(1))
        return (value("Absolute upper-left X"), value("Absolute upper-left Y"),
                value("Width"), value("Height"))

    def frame_extents(self, window):
        out = self.x("xprop", "-id", str(window), "_NET_FRAME_EXTENTS")
        numbers = [int(n) for n in re.findall(r"-?\d+", out.split("=", 1)[-1])]
        if len(numbers) != 4:
            raise AssertionError(f"no frame extents on window {window}: {out.strip()}")
        return tuple(numbers)  # left, right, top, bottom

    def normal_hints(self, window):
        out = self.x("xprop", "-id", str(window), "WM_NORMAL_HINTS")
        hints = {}
        for key, pattern in (("min", r"minimum size: (\d+) by (\d+)"),
                             ("max", r"maximum size: (\d+) by (\d+)"),
                             ("gravity", r"window gravity: (\w+)")):
            m = re.search(pattern, out)
            if m:
                hints[key] = m.group(1) if key == "gravity" else (int(m.group(1)), int(m.group(2)))
        return hints

    def exists(self, window):
        return run(["xwininfo", "-id", str(window)], env=self.env, check=False).returncode == 0

    def active_window(self):
        out = self.x("xdotool", "getactivewindow", check=False).strip()
        return int(out) if out.isdigit() else None

    def prop(self, window, name):
        return self.x("xprop", "-id", str(window), name)

    def key(self, *keys):
        self.x("xdotool", "key", "--clearmodifiers", *keys)

    def click(self, x, y, button=1):
        self.x("xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button))

    def clipboard(self):
        result = run(["xclip", "-o", "-selection", "clipboard"], env=self.env, check=False, timeout=10)
        return result.stdout if result.returncode == 0 else None

    def set_clipboard(self, text):
        # xclip stays behind as the selection's owner until someone else takes it.
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text, text=True, env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10, check=True)
        wait_for("the clipboard to hold the test text", lambda: self.clipboard() == text)

    def accessibility(self, script, *args):
        """Runs `script` under this display's session bus, after ACCESSIBILITY_PRELUDE, with
        Debian's Python (which has the accessibility bindings), and returns the JSON it printed."""
        result = subprocess.run(["/usr/bin/python3", "-c", ACCESSIBILITY_PRELUDE + script, *args], env=self.env,
                                capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise AssertionError(f"the accessibility reader failed: {result.stderr.strip()}")
        return json.loads(result.stdout)

    def screenshot(self, path, crop=None):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        args = ["import", "-window", "root"]
        if crop:
            x, y, w, h = crop
            args += ["-crop", f"{w}x{h}+{max(0, x)}+{max(0, y)}", "+repage"]
        self.x(*args, path)
        return path


class PageServer:
    """The CRM's place: serves the page a test sets on http://localhost:3000/ (both
    loopback addresses) and collects what the page reports back."""

    def __init__(self, port=3000):
        self.port = port
        self.page = "<!doctype html><title>empty</title>"
        self.files = {}
        # Paths answered by a function of the request handler, for responses that are no
        # plain page: redirects, downloads, bodies sent slowly or cut off.
        self.handlers = {}
        # Response headers by path, as a site sends them: a policy, isolation headers.
        self.headers = {}
        self.reports = queue.Queue()
        self.requests = []
        self.servers = []

    def handler(self):
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                owner.requests.append((self.path, dict(self.headers)))
                path = self.path.split("?", 1)[0]
                if path in owner.handlers:
                    owner.handlers[path](self)
                    return
                body = owner.page if path == "/" else owner.files.get(path)
                if body is None:
                    self.send_error(404)
                    return
                data = body.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8" if not path.endswith(".js")
                                 else "text/javascript")
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                for name, value in owner.headers.get(path, {}).items():
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(data)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", 0))
                data = self.rfile.read(length)
                if self.path.startswith("/report"):
                    owner.reports.put(json.loads(data))
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *args):
                pass

        return Handler

    class QuietServer(http.server.ThreadingHTTPServer):
        daemon_threads = True
        allow_reuse_address = True

        def handle_error(self, request, client_address):
            pass  # the engine may drop a connection it no longer needs

    def start(self):
        handler = self.handler()
        families = [("127.0.0.1", socket.AF_INET)]
        # A server on a port of the system's choice is reached by its IPv4 address only.
        if socket.has_ipv6 and self.port != 0:
            families.append(("::1", socket.AF_INET6))
        for host, family in families:
            server_class = type("Server", (self.QuietServer,), {"address_family": family})
            # Another program on this machine may hold the port for a while: wait for it.
            deadline = time.monotonic() + 120
            while True:
                try:
                    server = server_class((host, self.port), handler)
                    break
                except OSError as error:
                    if family == socket.AF_INET6 and error.errno in (97, 99):  # no IPv6 loopback
                        server = None
                        break
                    if error.errno != 98 or time.monotonic() > deadline:
                        self.stop()
                        raise AssertionError(f"cannot serve on {host} port {self.port}: {error}")
                    time.sleep(0.5)
            if server is None:
                continue
            if self.port == 0:
                self.port = server.server_address[1]
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.servers.append(server)
        return self

    def stop(self):
        for s in self.servers:
            s.shutdown()
            s.server_close()
        self.servers = []

    def clear(self):
        while not self.reports.empty():
            self.reports.get_nowait()
        self.requests.clear()

    def report(self, kind, timeout=30, where=None, match=None):
        """The next report of `kind` that satisfies `match` (earlier ones of that kind are
        passed over; reports of other kinds are kept for later)."""
        deadline = time.monotonic() + timeout
        kept = []
        try:
            while True:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Timeout(f"timed out after {timeout:.0f} s waiting for the page to report {kind!r}"
                                  f" (other reports: {kept})")
                try:
                    item = self.reports.get(timeout=min(left, 0.5))
                except queue.Empty:
                    if where and not where():
                        raise AssertionError(f"the program ended while waiting for {kind!r} (reports: {kept})")
                    continue
                if item.get("kind") == kind:
                    if match is None or match(item):
                        return item
                    continue
                kept.append(item)
        finally:
            for item in kept:
                self.reports.put(item)


# The page side of every test page: report(kind, data) posts to the server.
PAGE_HELPERS = """
<script>
function report(kind, data) {
  return fetch("/report", {method: "POST", body: JSON.stringify(Object.assign({kind}, data || {}))});
}
window.addEventListener("error", (e) => report("page-error", {message: String(e.message)}));
</script>
"""


def page(body, head=""):
    return f"<!doctype html><html><head><meta charset='utf-8'><title>Test page</title>{PAGE_HELPERS}{head}</head><body>{body}</body></html>"


class Program:
    """One run of the real veskora-crm with a private home."""

    def __init__(self, display_env, home, extra_env=None, remove=()):
        env = dict(display_env) if display_env is not None else {k: v for k, v in os.environ.items()}
        env.update({
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
        })
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        env.update(extra_env or {})
        for name in remove:
            env.pop(name, None)
        self.home = home
        self.env = env
        self.err_path = os.path.join(home, "stderr.txt")
        self.out_path = os.path.join(home, "stdout.txt")
        self.process = None

    def start(self):
        if not PROGRAM or not os.access(PROGRAM, os.X_OK):
            raise AssertionError(f"VESKORA_CRM does not name the built program: {PROGRAM!r}")
        self.started = time.monotonic()
        with open(self.err_path, "wb") as err, open(self.out_path, "wb") as out:
            self.process = subprocess.Popen([PROGRAM], env=self.env, stdout=out, stderr=err,
                                            start_new_session=True)
        return self

    def running(self):
        return self.process is not None and self.process.poll() is None

    def wait(self, timeout=30):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Timeout(f"the program did not end within {timeout} s")

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def leftover_processes(self):
        """Processes still alive that carry this run's private home: the program and the
        engine processes it started."""
        marker = f"HOME={self.home}".encode() + b"\0"
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    environ = f.read()
                with open(f"/proc/{pid}/stat") as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
            except OSError:
                continue
            if marker in environ + b"\0" and state != "Z":
                found.append(int(pid))
        return found

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
                self.process.wait(10)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(self.process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.process.wait()
        for pid in self.leftover_processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


class GuiTest(unittest.TestCase):
    """A display and the page server for the whole class; a fresh home per test."""

    screen = (1920, 1200)
    scale = 1

    @classmethod
    def setUpClass(cls):
        cls.display = Display(*cls.screen).start()
        try:
            cls.server = PageServer().start()
        except BaseException:
            cls.display.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.display.stop()

    def setUp(self):
        self.homes = []
        self.programs = []
        self.server.clear()

    def tearDown(self):
        for p in self.programs:
            p.stop()
        for h in self.homes:
            shutil.rmtree(h, ignore_errors=True)

    def new_home(self):
        home = tempfile.mkdtemp(prefix="veskora-gui-")
        self.homes.append(home)
        return home

    def launch(self, body=None, home=None, extra_env=None, remove=(), display_env=None):
        if body is not None:
            self.server.page = body
        env = dict(extra_env or {})
        if self.scale != 1:
            env.setdefault("GDK_SCALE", str(self.scale))
        program = Program(self.display.env if display_env is None else display_env,
                          home or self.new_home(), env, remove)
        self.programs.append(program)
        return program.start()

    def open_window(self, program):
        window = self.display.window()
        self.assertTrue(program.running(), "the program ended while its window was expected")
        return window

    def keys_reach_page(self, program, window=None):
        """Waits until typed keys reach the page: the page answers F2 with a "barrier" report.
        Keys go to the page once the window manager has given its window the focus."""
        if window is not None:
            self.display.x("xdotool", "windowactivate", "--sync", str(window), check=False)

        def barrier():
            self.display.key("F2")
            return self.server.report("barrier", timeout=2, where=program.running)
        return wait_for("typed keys to reach the page", barrier)

    def close_window(self, program, window):
        # The window manager's close command (openbox binds it to Alt+F4), as a user gives it.
        # The key closes the window that has the focus. On a loaded machine the window manager
        # may not have given it to this one yet; then the key closed nothing, and it is given
        # again. A window that had the focus and stays open is a fault of the program's.
        # A window manager slowed by a busy machine can also lose one key while the window
        # has the focus, so the key is given twice before the program is blamed.
        deadline = time.monotonic() + 45
        ignored = 0
        while self.display.exists(window):
            if time.monotonic() > deadline:
                raise Timeout("the window never had the focus for the close command")
            self.display.x("xdotool", "windowactivate", "--sync", str(window), check=False)
            if self.display.active_window() != window:
                time.sleep(0.2)
                continue
            self.display.key("alt+F4")
            try:
                wait_for("the window to close", lambda: not self.display.exists(window), 10)
            except Timeout:
                if self.display.active_window() == window:
                    ignored += 1
                    if ignored == 2:
                        raise AssertionError("the window had the focus and stayed open after the close "
                                             "command, given twice")
        try:
            status = program.wait(30)
        except Timeout:
            raise Timeout(f"the window closed but the program did not end within 30 s; its standard "
                          f"error:\n{program.stderr()}")
        wait_for("the engine processes of the run to end", lambda: not program.leftover_processes(), 20)
        return status


def main():
    unittest.main(verbosity=2)
