"""Downloads through the real engine: saved in the download folder beside, never over, a
file of the same name, also when two run at once; no file under the final name after a
failed, cancelled or cut-off download; suggested names that try to leave the folder; and
the notice over the page, read through the accessibility tree, with its progress, its
buttons and what they start."""

import os
import socket
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, page, wait_for  # noqa: E402

ARTIFACT = os.path.join(harness.ARTIFACTS, "download-notice.png")
CSV = "name,stage\nAda Lovelace,interview\nAlan Turing,offer\n" * 50

# Runs under the test display's session bus: the program's download notices as
# [{role, name, description, texts, buttons, progress}], or, given a notice's file name and a
# button's name, presses that button.
READER = r"""
def visible(acc):
    states = acc.get_state_set()
    return states.contains(Atspi.StateType.VISIBLE) and states.contains(Atspi.StateType.SHOWING)

def collect(acc, out, depth=0):
    if depth > 12 or not visible(acc):
        return
    role = acc.get_role_name()
    if role == "label":
        out["texts"].append(acc.get_name())
    elif role == "push button":
        out["buttons"][acc.get_name()] = acc
    elif role == "progress bar":
        out["progress"] = acc.get_value_iface().get_current_value()
    for child in children(acc):
        collect(child, out, depth + 1)

found = []
for app in program_apps():
    for acc in find(app, ("notification", "alert")):
        if visible(acc):
            out = {"role": acc.get_role_name(), "name": acc.get_name(), "description": acc.get_description(),
                   "texts": [], "buttons": {}, "progress": None}
            for child in children(acc):
                collect(child, out)
            found.append(out)
if len(sys.argv) > 2:
    notice = next(n for n in found if n["texts"] and n["texts"][0] == sys.argv[1])
    notice["buttons"][sys.argv[2]].get_action_iface().do_action(0)
    print("{}")
else:
    for n in found:
        n["buttons"] = sorted(n["buttons"])
    print(json.dumps(found))
"""

# Stands in for the desktop's file manager on the session bus and notes the files it is
# asked to show.
FILE_MANAGER = r"""
import sys
from gi.repository import Gio, GLib
XML = '''<node><interface name="org.freedesktop.FileManager1">
<method name="ShowItems"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup" direction="in"/></method>
</interface></node>'''
out = sys.argv[1]
def call(connection, sender, path, interface, method, parameters, invocation):
    with open(out, "a") as f:
        f.write(method + " " + " ".join(parameters.unpack()[0]) + "\n")
    invocation.return_value(None)
def acquired(connection, name):
    connection.register_object("/org/freedesktop/FileManager1",
                               Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], call, None, None)
def owned(connection, name):
    print("ready", flush=True)
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE,
                 acquired, owned, None)
GLib.MainLoop().run()
"""

PAGE = page(
    """
<a id="export" href="/export">Export</a>
<a id="export-again" href="/export?again">Export</a>
<a id="attribute" href="/plain.csv" download="candidates.csv">Export by attribute</a>
<a id="escape" href="/escape">Escape</a>
<a id="broken" href="/broken">Broken</a>
<a id="large" href="/large">Large</a>
<a id="export-window" href="/export" target="_blank">Export in a new window</a>
<script>
const clicks = {"1": ["export"], "2": ["attribute"], "3": ["escape"], "4": ["broken"], "5": ["large"],
                "6": ["export-window"], "7": ["export-again"]};
document.addEventListener("keydown", async (e) => {
  for (const id of clicks[e.key] || []) document.getElementById(id).click();
  if (e.key === "F2") {
    const size = await window.__CASEMENT_INTERNALS__.invoke("plugin:window|inner_size");
    report("barrier", {size, inner: [innerWidth, innerHeight]});
  }
});
report("loaded");
</script>
"""
)

LARGE = 4 * 1024 * 1024


class Gate:
    """Holds a response back after its first part until the test opens it."""

    def __init__(self):
        self.opened = threading.Event()
        self.waiting = 0
        self.lock = threading.Lock()

    def wait(self):
        with self.lock:
            self.waiting += 1
        self.opened.wait(60)


def attachment(name, body, gate=None, first=None, cut=False):
    def handle(request):
        data = body.encode() if isinstance(body, str) else body
        request.send_response(200)
        request.send_header("Content-Type", "text/csv")
        if name is not None:
            request.send_header("Content-Disposition", f'attachment; filename="{name}"')
        request.send_header("Content-Length", str(len(data)))
        request.end_headers()
        split = len(data) // 2 if first is None else first
        request.wfile.write(data[:split])
        request.wfile.flush()
        if gate:
            gate.wait()
        if cut:
            # The connection drops halfway, as a failing server's does.
            request.connection.shutdown(socket.SHUT_RDWR)
            request.close_connection = True
            return
        request.wfile.write(data[split:])
    return handle


class Downloads(GuiTest):
    def setUp(self):
        super().setUp()
        self.gate = Gate()
        self.cut = Gate()
        for gate in (self.gate, self.cut):
            self.addCleanup(gate.opened.set)
        h = self.server.handlers
        h["/export"] = attachment("candidates.csv", CSV, gate=self.gate)
        h["/plain.csv"] = attachment(None, CSV)
        h["/escape"] = attachment("../x.csv", CSV)
        h["/broken"] = attachment("broken.csv", CSV * 20, gate=self.cut, cut=True)
        h["/large"] = attachment("large.bin", bytes(LARGE), gate=self.gate, first=LARGE // 4)
        self.home = self.new_home()
        self.folder = os.path.join(self.home, "Downloads")

    def start(self, extra_env=None):
        self.program = self.launch(PAGE, home=self.home, extra_env=extra_env)
        self.server.report("loaded", where=self.program.running)
        self.window = self.open_window(self.program)
        self.keys_reach_page(self.program)

    def notices(self):
        return self.display.accessibility(READER)

    def notice(self, name, test=lambda n: True, what=None):
        def probe():
            return next((n for n in self.notices() if n["texts"] and n["texts"][0] == name and test(n)), None)
        return wait_for(what or f"the notice of {name}", probe)

    def press(self, name, button):
        self.display.accessibility(READER, name, button)

    def files(self, folder=None):
        return sorted(os.listdir(folder or self.folder))

    def read(self, name):
        with open(os.path.join(self.folder, name)) as f:
            return f.read()

    def test_saved_beside_never_over_and_never_left_half_done(self):
        os.makedirs(self.folder)
        with open(os.path.join(self.folder, "candidates.csv"), "w") as f:
            f.write("the user's own file")
        self.start()

        # Two exports of the same name at once: each holds a name of its own while both run.
        # (A second click on a link before the first one's answer has become a download
        # would cancel the first navigation, as in any browser.)
        self.display.key("1")
        self.notice("candidates (1).csv", lambda n: "Cancel" in n["buttons"])
        self.display.key("7")
        self.notice("candidates (2).csv", lambda n: "Cancel" in n["buttons"])
        self.assertEqual(self.gate.waiting, 2)
        visible = [n for n in self.files() if not n.startswith(".")]
        self.assertEqual(visible, ["candidates (1).csv", "candidates (2).csv", "candidates.csv"])
        self.assertEqual(os.path.getsize(os.path.join(self.folder, "candidates (1).csv")), 0,
                         "a running download's data is under its final name")
        self.gate.opened.set()
        for name in ("candidates (1).csv", "candidates (2).csv"):
            done = self.notice(name, lambda n: n["buttons"] == ["Close", "Open", "Show in Folder"])
            self.assertEqual(done["texts"], [name, "Saved in Downloads"])
            self.assertEqual(done["name"], f"Download: {name}")
            self.assertEqual(done["role"], "notification")

        # The link's own download name, and a name that tries to leave the folder.
        self.display.key("2")
        self.notice("candidates (3).csv", lambda n: "Open" in n["buttons"])
        self.display.key("3")
        self.notice("x.csv", lambda n: "Open" in n["buttons"])

        # A download whose connection drops leaves nothing, and says so.
        self.display.key("4")
        self.notice("broken.csv", lambda n: "Cancel" in n["buttons"])
        self.assertIn("broken.csv", self.files())
        self.cut.opened.set()
        failed = self.notice("broken.csv", lambda n: "Cancel" not in n["buttons"])
        self.assertRegex(failed["texts"][1], r"^Failed: .+")
        self.assertEqual(failed["role"], "alert")
        self.assertEqual(failed["buttons"], ["Close"])

        self.assertEqual(self.files(), ["candidates (1).csv", "candidates (2).csv", "candidates (3).csv",
                                        "candidates.csv", "x.csv"])
        self.assertEqual(self.read("candidates.csv"), "the user's own file")
        for name in ("candidates (1).csv", "candidates (2).csv", "candidates (3).csv", "x.csv"):
            self.assertEqual(self.read(name), CSV, name)
        self.assertFalse(os.path.exists(os.path.join(self.home, "x.csv")))

        # The notices float over the page: the web view keeps its size.
        barrier = self.page_barrier()
        self.assertEqual(barrier["size"], {"width": 1440, "height": 900})
        self.assertEqual(barrier["inner"], [1440, 900])

        # Dismissed, a notice goes.
        self.press("x.csv", "Close")
        wait_for("the notice of x.csv to go", lambda: all(n["texts"][0] != "x.csv" for n in self.notices()))
        self.assertEqual(self.close_window(self.program, self.window), 0)

    def page_barrier(self):
        return self.keys_reach_page(self.program)

    def test_the_notice_shows_progress_cancels_opens_and_shows_the_folder(self):
        record = os.path.join(self.home, "launched.txt")
        applications = os.path.join(self.home, "data", "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "record-open.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Record\nMimeType=application/octet-stream;\n"
                    f"Exec=/bin/sh -c 'echo \"$1\" >> {record}' sh %f\n")
        os.makedirs(os.path.join(self.home, "config"))
        with open(os.path.join(self.home, "config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\napplication/octet-stream=record-open.desktop\n")
        shown = os.path.join(self.home, "shown.txt")
        manager = subprocess.Popen(["/usr/bin/python3", "-c", FILE_MANAGER, shown], env=self.display.env,
                                   stdout=subprocess.PIPE, text=True)
        self.addCleanup(manager.stdout.close)
        self.addCleanup(manager.wait)
        self.addCleanup(manager.terminate)
        self.assertEqual(manager.stdout.readline().strip(), "ready")
        self.start()

        # A quarter in, the notice says how far it is.
        self.display.key("5")
        running = self.notice("large.bin", lambda n: n["progress"] and n["progress"] > 0.2, "the progress")
        self.assertAlmostEqual(running["progress"], 0.25, delta=0.01)
        self.assertEqual(running["texts"][1], "1.0\u00a0MB of 4.2\u00a0MB")
        self.assertEqual(running["buttons"], ["Cancel"])
        x, y, width, height = self.display.geometry(self.window)
        self.display.screenshot(ARTIFACT, crop=(x + width - 520, y + height - 140, 520, 140))

        # Cancelled, it leaves no file at all.
        self.press("large.bin", "Cancel")
        cancelled = self.notice("large.bin", lambda n: n["texts"][1:] == ["Cancelled"])
        self.assertEqual(cancelled["buttons"], ["Close"])
        self.assertEqual(self.files(), [])
        self.press("large.bin", "Close")

        self.gate.opened.set()
        self.display.key("5")
        self.notice("large.bin", lambda n: "Open" in n["buttons"])
        path = os.path.join(self.folder, "large.bin")
        self.assertEqual(os.path.getsize(path), LARGE)
        uri = "file://" + path
        self.press("large.bin", "Show in Folder")
        wait_for("the file manager to be asked", lambda: os.path.exists(shown) and open(shown).read())
        self.assertEqual(open(shown).read(), f"ShowItems {uri}\n")
        self.press("large.bin", "Open")
        wait_for("the file's application to start", lambda: os.path.exists(record) and open(record).read())
        self.assertEqual(open(record).read(), path + "\n")
        self.assertEqual(self.close_window(self.program, self.window), 0)

    def test_the_configured_folder_a_download_only_window_and_an_end_in_the_middle(self):
        config = os.path.join(self.home, "config")
        os.makedirs(config)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n')
        self.folder = os.path.join(self.home, "Téléchargements")
        self.start(extra_env={"XDG_DOWNLOAD_DIR": os.path.join(self.home, "not this one")})

        # A new window whose only page is a download goes again; the notice is in the
        # shell's window. The folder is made when it is first needed.
        self.display.key("6")
        wait_for("the export to be under way", lambda: self.gate.waiting == 1)
        self.notice("candidates.csv", lambda n: "Cancel" in n["buttons"])
        self.assertEqual(len(self.display.x("xdotool", "search", "--onlyvisible", "--class", "veskora-crm",
                                            check=False).split()), 1)
        self.assertFalse(os.path.exists(os.path.join(self.home, "not this one")))

        # The program ends while the download runs: nothing of it stays.
        self.assertEqual(self.close_window(self.program, self.window), 0)
        self.assertEqual(self.files(), [])


if __name__ == "__main__":
    harness.main()
