"""The CRM unreachable at start on a computer with no network (no default route, as GLib's
network monitor sees it), then the network comes back (an interface with an address and a
default route, which the monitor hears of from the kernel) while the back-off's next try is
far away: the CRM appears at once, not at the next timed try. Likewise when the network comes
back while a try is on its way and that try then fails: the next follows it at once.

The file runs in a network namespace of its own (made here unless it is in one already), as
it adds and removes interfaces and routes."""

import os
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


def own_network_namespace():
    """Runs this file again in a new network namespace unless it is in one of its own; the
    reason it could not, if it could not."""
    if os.environ.get("VESKORA_OWN_NETNS") == "1":
        return None
    if not shutil.which("ip"):
        return "the ip command (iproute2) is not installed"
    try:
        shared = os.stat("/proc/self/ns/net").st_ino == os.stat("/proc/1/ns/net").st_ino
    except OSError:
        shared = True  # cannot tell: the interfaces added must not be the system's
    if not shared:
        return None
    if not shutil.which("unshare"):
        return "the unshare command (util-linux) is not installed"
    env = dict(os.environ, VESKORA_OWN_NETNS="1")
    errors = []
    for unshare in (["unshare", "--net"], ["unshare", "--map-root-user", "--net"]):
        probe = subprocess.run([*unshare, "true"], capture_output=True, text=True)
        if probe.returncode == 0:
            sys.stdout.flush()
            os.execvpe(unshare[0], [*unshare, "--", "sh", "-c", 'ip link set lo up && exec "$0" "$@"',
                                    sys.executable, os.path.abspath(__file__), *sys.argv[1:]], env)
        errors.append(probe.stderr.strip())
    return "cannot make a network namespace of its own: " + "; ".join(errors)


NO_NAMESPACE = own_network_namespace() if __name__ == "__main__" else None

import harness  # noqa: E402
from harness import GuiTest, PageServer, wait_for  # noqa: E402
from test_unreachable import CRM, READ_PAGE, DroppingListener  # noqa: E402

LINK, PEER = "veskora-up0", "veskora-up1"

# What the program's GLib takes for its network monitor, and what the monitor reports.
MONITOR_PROBE = r"""
import gi
from gi.repository import Gio
monitor = Gio.NetworkMonitor.get_default()
print(type(monitor).__gtype__.name, monitor.get_network_available())
"""


def ip(*args):
    return subprocess.run(["ip", *args], capture_output=True, text=True, timeout=10)


def default_routes():
    return (ip("-4", "route", "show", "default").stdout + ip("-6", "route", "show", "default").stdout).strip()


def network_down():
    ip("link", "del", LINK)  # a pair goes as one


def network_up():
    """An interface with an address and a default route: what a connected Wi-Fi gives the
    kernel's routing table. A dummy interface where the kernel has them, else a pair."""
    added = ip("link", "add", LINK, "type", "dummy")
    if added.returncode != 0:
        added = ip("link", "add", LINK, "type", "veth", "peer", "name", PEER)
        if added.returncode != 0:
            return added.stderr.strip()
        ip("link", "set", PEER, "up")
    for args in (("link", "set", LINK, "up"), ("addr", "add", "10.77.0.2/24", "dev", LINK),
                 ("route", "add", "default", "dev", LINK)):
        done = ip(*args)
        if done.returncode != 0:
            return f"ip {' '.join(args)}: {done.stderr.strip()}"
    return None


class HoldingListener(DroppingListener):
    """Holds the CRM's port; closes each connection at once or, while `hold` is set, keeps
    it open with no answer until `release`."""

    def __init__(self, port=3000):
        self.hold = False
        self.held = []
        self.lock = threading.Lock()
        super().__init__(port)

    def serve(self):
        while self.open:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            self.times.append(time.monotonic())
            with self.lock:
                if self.hold:
                    self.held.append(connection)
                    continue
            connection.close()

    def release(self):
        with self.lock:
            self.hold = False
            for connection in self.held:
                connection.close()
            self.held = []


class NetworkBack(GuiTest):
    @classmethod
    def setUpClass(cls):
        cls.display = harness.Display(*cls.screen).start()
        cls.server = PageServer()  # started by each test, late

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()

    def setUp(self):
        super().setUp()
        if NO_NAMESPACE:
            self.skipTest(NO_NAMESPACE)
        if default_routes():
            self.skipTest("this network namespace has a default route, so the network cannot be taken "
                          f"away: {default_routes()}")
        # Whether interfaces can be added here at all (CAP_NET_ADMIN in the namespace).
        failed = network_up()
        network_down()
        if failed:
            self.skipTest(f"cannot add a network interface here (CAP_NET_ADMIN?): {failed}")
        self.assertEqual(default_routes(), "")
        self.env = {}
        kind, available = self.monitor()
        if kind != "GNetworkMonitorNetlink":
            # Another monitor (a network manager's, on the system bus) reports another
            # namespace's network: the kernel's routes of this one are the test's.
            self.env["GIO_USE_NETWORK_MONITOR"] = "netlink"
            kind, available = self.monitor()
        self.assertEqual(kind, "GNetworkMonitorNetlink", "GLib's netlink network monitor is not available")
        self.assertEqual(available, "False", "the network monitor reports a network without a default route")

    def tearDown(self):
        super().tearDown()
        self.server.stop()
        network_down()

    def monitor(self):
        env = dict(self.display.env, **self.env)
        out = harness.run(["/usr/bin/python3", "-c", MONITOR_PROBE], env=env).stdout.split()
        return out[0], out[1]

    def shell_page(self):
        texts = [t for _, t in self.display.accessibility(READ_PAGE)]
        return texts if any("cannot be reached" in t for t in texts) else None

    def start_unreachable(self, listener, tries):
        """The program with the server's port held by `listener` and no network; back once
        the shell's page is up and `tries` loads (the first and the retries) were made."""
        program = self.launch(CRM, extra_env=self.env)
        window = self.open_window(program)
        wait_for("the shell's page for an unreachable CRM", self.shell_page, 30)
        wait_for(f"{tries} tries", lambda: len(listener.attempts()) >= tries, 40)
        return program, window

    def test_network_back_brings_the_crm_at_once(self):
        listener = HoldingListener()
        try:
            # Tries at 0, 2, 6 and 14 s: the next is due 16 s after the fourth.
            program, window = self.start_unreachable(listener, 4)
            fourth = listener.attempts()[3]
        finally:
            listener.close()
        # The server up, and nothing asks for it before the network is back.
        self.server.start()
        time.sleep(1)
        self.assertEqual(self.server.requests, [])
        up = time.monotonic()
        self.assertIsNone(network_up())
        loaded = self.server.report("loaded", timeout=15, where=program.running)
        came = time.monotonic() - up
        self.assertEqual(loaded["url"], "http://localhost:3000/")
        self.assertLess(came, 5, "the CRM came with a timed try, not when the network came back")
        self.assertLess(time.monotonic(), fourth + 16 - 2)
        self.assertIn(f'= "{harness.TITLE}"', self.display.prop(window, "_NET_WM_NAME"))
        # One load, and no more tries after it.
        time.sleep(3)
        self.assertEqual([path for path, _ in self.server.requests if path == "/"], ["/"])
        self.assertTrue(program.running())

    def test_network_back_during_a_try(self):
        listener = HoldingListener()
        try:
            # Tries at 0, 2 and 6 s; the fourth, due at 14 s, is held with no answer.
            program, window = self.start_unreachable(listener, 3)
            listener.hold = True
            wait_for("the held try", lambda: listener.held, 15)
            time.sleep(0.5)
            self.assertIsNone(network_up())
            # The monitor's news reaches the program while the try is still on its way.
            time.sleep(1.5)
            self.assertTrue(program.running())
        finally:
            # The port free and the server up before the held try fails ...
            listener.close()  # the listening socket only: the held try stays
            self.server.start()
            released = time.monotonic()
            listener.release()
        # ... so that the try after it, at once rather than 16 s later, brings the CRM.
        loaded = self.server.report("loaded", timeout=20, where=program.running)
        self.assertEqual(loaded["url"], "http://localhost:3000/")
        self.assertLess(time.monotonic() - released, 5, "the try after the held one waited for its time")
        self.assertIn(f'= "{harness.TITLE}"', self.display.prop(window, "_NET_WM_NAME"))

    def test_a_name_not_found_with_a_network(self):
        # With a network (a default route; its name server out of reach), a name that cannot
        # be looked up is put down to the name, not to a missing network. The CRM's own name
        # (localhost) is never looked up, so the name is a proxy server's.
        self.assertIsNone(network_up())
        self.assertEqual(self.monitor()[1], "True")
        program = self.launch(CRM, extra_env=dict(self.env, http_proxy="http://proxy.invalid:3128"),
                              remove=("no_proxy", "NO_PROXY", "HTTP_PROXY", "all_proxy", "ALL_PROXY"))
        self.open_window(program)
        joined = "\n".join(wait_for("the shell's page for a proxy whose name is not found", self.shell_page, 40))
        self.assertIn("The name of the proxy server proxy.invalid could not be", joined)
        self.assertNotIn("not connected", joined)


if __name__ == "__main__":
    harness.main()
