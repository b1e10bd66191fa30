"""Desktop notifications through the real engine, against a notification service of the
test's own on the session bus: a page allowed to (answer kept in the profile) shows one with
its title, body and icon; a click on it, as the service reports it, fires the page's onclick
and brings the window to the front; close() takes it off."""

import json
import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, IDENTIFIER, page, wait_for  # noqa: E402

ORIGIN = "http://localhost:3000"
# The desktop's notification service: notes each call in a file (one JSON line), and on
# SIGUSR1 reports a click on the last notification (the default action), as a desktop's does.
SERVICE = r"""
import json, signal, sys
from gi.repository import Gio, GLib
XML = '''<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
<arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
<signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
<signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>'''
out = sys.argv[1]
state = {"last": 0, "connection": None}
def note(entry):
    with open(out, "a") as f:
        f.write(json.dumps(entry) + "\n")
def read(path):
    # The engine hands the page's icon over as a picture file it made: its size and first pixel.
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    try:
        picture = GdkPixbuf.Pixbuf.new_from_file(path)
    except (GLib.Error, TypeError):
        return None
    return [picture.get_width(), picture.get_height(), list(picture.get_pixels()[:3])]
def call(connection, sender, path, interface, method, parameters, invocation):
    if method == "Notify":
        app, replaces, icon, summary, body, actions, hints, timeout = parameters.unpack()
        state["last"] += 1
        note({"method": method, "id": state["last"], "app": app, "icon": icon, "summary": summary,
              "body": body, "actions": actions, "hints": sorted(hints),
              "image": len(hints["image-data"][6]) if "image-data" in hints else 0,
              "image_file": read(hints.get("image-path"))})
        invocation.return_value(GLib.Variant("(u)", (state["last"],)))
    elif method == "CloseNotification":
        note({"method": method, "id": parameters.unpack()[0]})
        connection.emit_signal(sender, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                               "NotificationClosed", GLib.Variant("(uu)", (parameters.unpack()[0], 3)))
        invocation.return_value(None)
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body", "icon-static"],)))
    else:
        invocation.return_value(GLib.Variant("(ssss)", ("test", "test", "1", "1.2")))
def click():
    state["connection"].emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                    "ActionInvoked", GLib.Variant("(us)", (state["last"], "default")))
    state["connection"].emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                    "NotificationClosed", GLib.Variant("(uu)", (state["last"], 2)))
    return True
def acquired(connection, name):
    state["connection"] = connection
    connection.register_object("/org/freedesktop/Notifications",
                               Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], call, None, None)
def owned(connection, name):
    print("ready", flush=True)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, click)
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                 acquired, owned, None)
GLib.MainLoop().run()
"""

# A 16 x 16 red PNG.
ICON = bytes.fromhex(
    "89504e470d0a1a0a0000000d49484452000000100000001008020000009091683600000017494441547801"
    "63f8cfc0400a602aa2014c4434308c1a0000c77bff01f29b86e60000000049454e44ae426082")

PAGE = page(
    """
<script>
let shown = null;
document.addEventListener("keydown", (e) => {
  if (e.key === "F2") report("barrier", {});
  if (e.ctrlKey && e.key === "1") {
    e.preventDefault();
    shown = new Notification("New message", {body: "Ada Lovelace replied to your offer", icon: "/icon.png"});
    shown.onshow = () => report("shown", {});
    shown.onclick = () => report("clicked", {});
    shown.onclose = () => report("closed", {});
  }
  if (e.ctrlKey && e.key === "2") { e.preventDefault(); shown.close(); }
});
addEventListener("load", () => report("loaded", {permission: Notification.permission}));
</script>
"""
)


class Notifications(GuiTest):
    def setUp(self):
        super().setUp()

        def icon(request):
            request.send_response(200)
            request.send_header("Content-Type", "image/png")
            request.send_header("Content-Length", str(len(ICON)))
            request.end_headers()
            request.wfile.write(ICON)
        self.server.handlers["/icon.png"] = icon
        self.home = self.new_home()
        self.calls = os.path.join(self.home, "notify.jsonl")
        self.service = subprocess.Popen(["/usr/bin/python3", "-c", SERVICE, self.calls], env=self.display.env,
                                        stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.service.stdout.close)
        self.addCleanup(self.service.wait)
        self.addCleanup(self.service.terminate)
        self.assertEqual(self.service.stdout.readline().strip(), "ready")

    def recorded(self):
        if not os.path.exists(self.calls):
            return []
        with open(self.calls) as f:
            return [json.loads(line) for line in f]

    def test_an_allowed_page_shows_one_a_click_brings_the_window_and_close_takes_it_off(self):
        choices = os.path.join(self.home, "data", IDENTIFIER, "site-choices.json")
        os.makedirs(os.path.dirname(choices))
        with open(choices, "w") as f:
            json.dump({"version": 1, "permissions": {ORIGIN: {"notifications": "allow"}}, "schemes": {}}, f)
        program = self.launch(PAGE, home=self.home)
        self.assertEqual(self.server.report("loaded", where=program.running)["permission"], "granted")
        window = self.open_window(program)
        self.keys_reach_page(program, window)

        self.display.key("ctrl+1")
        self.server.report("shown", where=program.running)
        notify = wait_for("the service to be asked", lambda: [c for c in self.recorded() if c["method"] == "Notify"])
        self.assertEqual(len(notify), 1)
        self.assertEqual((notify[0]["summary"], notify[0]["body"]),
                         ("New message", "Ada Lovelace replied to your offer"))
        self.assertIn("default", notify[0]["actions"])
        # The page's icon, as the page served it.
        self.assertEqual(notify[0]["image_file"], [16, 16, [255, 0, 0]], notify[0])

        # Another window in front; the user clicks the notification.
        self.display.x("xdotool", "windowminimize", "--sync", str(window))
        wait_for("the window to be away", lambda: self.display.active_window() != window)
        self.service.send_signal(signal.SIGUSR1)
        self.server.report("clicked", where=program.running)
        wait_for("the window to come to the front", lambda: self.display.active_window() == window)

        # Shown again, and taken off by the page.
        self.display.key("ctrl+1")
        self.server.report("shown", where=program.running)
        self.display.key("ctrl+2")
        closed = wait_for("the service to be told", lambda: [c for c in self.recorded()
                                                              if c["method"] == "CloseNotification"])
        self.assertEqual(closed[0]["id"], 2)
        self.assertEqual(self.close_window(program, window), 0)


if __name__ == "__main__":
    harness.main()
