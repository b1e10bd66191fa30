"""A menu that a CRM page builds with the client library and installs, as the real GTK menu
bar shows it: its entries, texts, mnemonics, accelerators, check marks and enabled states
read from the accessibility tree the toolkit publishes, chosen with the mouse, the keyboard
and the accelerator, each choice reaching the page; a context menu the page pops up at the
pointer; and events reaching the page's listeners in order."""

import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, page, wait_for  # noqa: E402
from test_path_image import build_client  # noqa: E402

# Runs under the test display's session bus and prints the program's menus: the menu bar
# and any context menu on screen, each node as {role, name, sensitive, checked, keys, box,
# showing, children}. `keys` is the toolkit's "mnemonic;path;accelerator" text.
READER = r"""
import json, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

MENU_ROLES = {"menu", "menu item", "check menu item", "radio menu item", "separator"}

def describe(acc):
    states = acc.get_state_set()
    node = {"role": acc.get_role_name(), "name": acc.get_name(),
            "sensitive": states.contains(Atspi.StateType.SENSITIVE),
            "checked": states.contains(Atspi.StateType.CHECKED),
            "showing": states.contains(Atspi.StateType.SHOWING), "keys": ""}
    action = acc.get_action_iface()
    if action is not None and action.get_n_actions():
        node["keys"] = action.get_key_binding(0) or ""
    component = acc.get_component_iface()
    if component is not None:
        r = component.get_extents(Atspi.CoordType.SCREEN)
        node["box"] = [r.x, r.y, r.width, r.height]
    node["children"] = [describe(acc.get_child_at_index(i)) for i in range(acc.get_child_count())
                        if acc.get_child_at_index(i).get_role_name() in MENU_ROLES]
    return node

def walk(acc, found, depth=0):
    role = acc.get_role_name()
    if role == "menu bar":
        found["bar"] = describe(acc)["children"]
        return
    # A context menu is a menu that no menu item holds.
    if role == "menu" and acc.get_parent() is not None and acc.get_parent().get_role_name() not in (
            "menu bar", "menu"):
        if acc.get_state_set().contains(Atspi.StateType.SHOWING):
            found["popups"].append(describe(acc))
        return
    if depth < 8:
        for i in range(acc.get_child_count()):
            walk(acc.get_child_at_index(i), found, depth + 1)

desktop = Atspi.get_desktop(0)
found = {"bar": None, "popups": []}
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None and app.get_name() == sys.argv[1]:
        walk(app, found)
print(json.dumps(found))
"""

ARTIFACT = os.path.join(harness.ARTIFACTS, "page-menu-open.png")

PAGE = page(
    """
<input id="field" value="record 17" style="width:300px">
<div id="space" style="height:600px"></div>
<script type="module">
import * as c from "/client/index.js";
const chosen = [];
let menu, archive, autoSave;
function choose(id) {
  chosen.push(id);
  after(id).then((extra) => report("chosen", {id, chosen, ...extra}),
                 (error) => report("chosen", {id, chosen, error: String(error)}));
}
// What the page changes when an item is chosen, at once, while its menu is shown.
async function after(id) {
  if (id === "new-record" && chosen.length === 1) {
    await archive.setEnabled(true);
    await archive.setText("&Archive Now");
    await archive.setAccelerator("Ctrl+Shift+A");
  }
  if (id === "auto-save") return {checked: await autoSave.isChecked()};
  if (id === "about") {
    // A new application menu: this window has a menu of its own and keeps it.
    const tools = await c.Menu.new({items: [{text: "&Tools", items: [{text: "Sync"}]}]});
    const replaced = await tools.setAsAppMenu();
    return {replacedEdit: replaced !== null && (await replaced.items()).length === 1};
  }
  return {};
}
try {
  archive = await c.MenuItem.new({id: "archive", text: "&Archive", enabled: false, action: choose});
  menu = await c.Menu.new({items: [
    {text: "&Records", items: [
      {id: "new-record", text: "&New Record", accelerator: "CmdOrCtrl+N", action: choose},
      {id: "auto-save", text: "Auto &Save", checked: true, action: choose},
      archive,
      {item: "Separator"},
      {item: "CloseWindow"},
    ]},
    {text: "&Help", items: [{id: "about", text: "&About Veskora", action: choose}]},
  ]});
  autoSave = await menu.get("auto-save");
  const previous = await menu.setAsWindowMenu();
  const context = await c.Menu.new({items: [
    {id: "ctx-open", text: "Open Record", action: choose},
    {id: "ctx-mark", text: "Mark Done", checked: false, action: choose},
  ]});
  // F4 pops the context menu up at a spot of the page. (A key rather than the right
  // button, whose release belongs to the press that opened the menu.)
  document.addEventListener("keydown", (event) => {
    if (event.key !== "F4") return;
    context.popup({x: 400, y: 300}).then(() => report("popped-up", {}),
                                         (error) => report("popped-up", {error: String(error)}));
  });
  report("menu-ready", {previous, appMenu: true});
} catch (error) {
  report("menu-ready", {error: String(error)});
}
document.getElementById("field").focus();
</script>
"""
)

EVENTS_PAGE = page(
    """
<script type="module">
import * as c from "/client/index.js";
const out = {saved: [], routed: [], mine: [], barrier: 0};
const until = (test) => new Promise((resolve) => {
  const poll = () => (test() ? resolve() : setTimeout(poll, 20));
  poll();
});
try {
  const stop = await c.listen("crm:saved", (e) => out.saved.push(e.payload));
  await c.listen("crm:routed", (e) => out.routed.push(e.payload),
                 {target: {kind: "Window", label: "main"}});
  await c.listen("crm:barrier", () => { out.barrier += 1; });
  await c.once("crm:mine", (e) => out.mine.push(e.payload), {target: "main"});
  for (let n = 1; n <= 5; n++) await c.emit("crm:saved", {n});
  await c.emitTo("elsewhere", "crm:routed", "lost");
  await c.emitTo({kind: "Window", label: "main"}, "crm:routed", "found");
  await c.emitTo("main", "crm:mine", "first");
  await c.emitTo("main", "crm:mine", "second");
  await until(() => out.saved.length === 5);
  await stop();
  await c.emit("crm:saved", {n: 6});
  // Deliveries keep their order: once the barrier is in, anything sent before it is too.
  await c.emit("crm:barrier");
  await until(() => out.barrier === 1);
  out.unlistenAgain = await stop().then(() => "quiet", (reason) => String(reason));
  out.badName = await c.emit("crm saved").then(() => "sent", (reason) => String(reason));
} catch (error) {
  out.error = String(error);
}
report("events", out);
</script>
"""
)


def center(node):
    x, y, w, h = node["box"]
    return x + w // 2, y + h // 2


def summary(nodes):
    """The menus as the user reads them: (role, name, enabled, checked, keys, children)."""
    return [(n["role"], n["name"], n["sensitive"], n["checked"], n["keys"], summary(n["children"]))
            for n in nodes]


class MenuEvents(GuiTest):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory(prefix="veskora-client-") as out:
            cls.client_files = build_client(out)
        super().setUpClass()

    def setUp(self):
        super().setUp()
        self.server.files.update(self.client_files)

    def menus(self):
        result = subprocess.run(["/usr/bin/python3", "-c", READER, "veskora-crm"], env=self.display.env,
                                capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise AssertionError(f"the accessibility reader failed: {result.stderr.strip()}")
        return json.loads(result.stdout)

    def bar_becomes(self, what, expected):
        def probe():
            bar = self.menus()["bar"]
            return bar if bar and summary(bar) == expected else None
        try:
            return wait_for(what, probe, timeout=20)
        except harness.Timeout:
            self.assertEqual(summary(self.menus()["bar"] or []), expected, what)
            raise

    def shown_item(self, path):
        """The menu node at `path` (names from the bar down) once it is on screen."""
        def probe():
            nodes = self.menus()["bar"] or []
            node = None
            for name in path:
                node = next(n for n in nodes if n["name"] == name)
                nodes = node["children"]
            return node if node["showing"] and node["box"][0] >= 0 else None
        return wait_for(f"{' > '.join(path)} on screen", probe)

    def chosen(self, program, count):
        return self.server.report("chosen", where=program.running, match=lambda r: len(r["chosen"]) == count)

    def test_events_reach_their_listeners_in_order(self):
        program = self.launch(EVENTS_PAGE)
        out = self.server.report("events", where=program.running)
        window = self.open_window(program)
        self.assertNotIn("error", out)
        self.assertEqual(out["saved"], [{"n": n} for n in range(1, 6)])
        self.assertEqual(out["routed"], ["found"])
        self.assertEqual(out["mine"], ["first"])
        self.assertEqual(out["unlistenAgain"], "quiet")
        self.assertIn("invalid event name", out["badName"])
        self.assertEqual(self.close_window(program, window), 0)

    def test_the_page_menu_in_the_menu_bar(self):
        program = self.launch(PAGE)
        ready = self.server.report("menu-ready", where=program.running)
        window = self.open_window(program)
        self.assertNotIn("error", ready)
        # The window showed the application's Edit menu, which was no menu of its own.
        self.assertIsNone(ready["previous"])

        MI, CHECK, MENU, SEP = "menu item", "check menu item", "menu", "separator"
        records = [
            (MI, "New Record", True, False, "n;<Alt>r:n;<Primary>n", []),
            (CHECK, "Auto Save", True, True, "s;<Alt>r:s;", []),
            (MI, "Archive", False, False, "", []),
            (SEP, "", True, False, "", []),
            (MI, "Close Window", True, False, "l;<Alt>r:l;", []),
        ]
        help_menu = [(MI, "About Veskora", True, False, "a;<Alt>h:a;", [])]
        bar = lambda records: [(MENU, "Records", True, False, "<Alt>r;<Alt>r;", records),
                               (MENU, "Help", True, False, "<Alt>h;<Alt>h;", help_menu)]
        shown = self.bar_becomes("the page's menu in the menu bar", bar(records))

        # With the mouse: the bar entry, then the item at its place in the drop-down.
        self.display.click(*center(shown[0]))
        new_record = self.shown_item(["Records", "New Record"])
        x, y, width, height = self.display.geometry(window)
        left, right, top, bottom = self.display.frame_extents(window)
        self.display.screenshot(ARTIFACT, crop=(x - left, y - top, width + left + right, height + top + bottom))
        self.display.click(*center(new_record))
        self.assertEqual(self.chosen(program, 1)["chosen"], ["new-record"])

        # The page changed Archive while its menu was installed: the bar shows it at once.
        records[2] = (MI, "Archive Now", True, False, "a;<Alt>r:a;<Primary><Shift>a", [])
        self.bar_becomes("Archive enabled and renamed", bar(records))

        # With the keyboard: F10 opens the first menu, Down enters it, the mnemonic picks
        # Auto Save, and the choice turns its mark over.
        self.display.key("F10")
        self.shown_item(["Records", "New Record"])
        self.display.key("Down", "s")
        report = self.chosen(program, 2)
        self.assertEqual(report["chosen"], ["new-record", "auto-save"])
        self.assertIs(report["checked"], False)
        records[1] = (CHECK, "Auto Save", True, False, "s;<Alt>r:s;", [])
        self.bar_becomes("Auto Save without its mark", bar(records))

        # The accelerator, typed in the page's field, which leaves Ctrl+N to the window.
        menu_bar = height - 900
        self.display.click(x + 100, y + menu_bar + 12)
        self.display.key("ctrl+n")
        self.assertEqual(self.chosen(program, 3)["chosen"], ["new-record", "auto-save", "new-record"])

        self.display.click(*center(shown[1]))
        self.display.click(*center(self.shown_item(["Help", "About Veskora"])))
        report = self.chosen(program, 4)
        self.assertEqual(report["chosen"][-1], "about")
        self.assertIs(report["replacedEdit"], True)
        self.bar_becomes("the window's own menu kept under a new application menu", bar(records))

        # A context menu the page pops up at a spot of its own: the spot is the page's,
        # below the menu bar.
        wait_for("the drop-downs to close", lambda: not any(
            item["showing"] for menu in self.menus()["bar"] for item in menu["children"]))
        self.display.click(x + 100, y + menu_bar + 12)
        self.display.key("F4")
        self.assertEqual(self.server.report("popped-up", where=program.running), {"kind": "popped-up"})
        spot = (x + 400, y + menu_bar + 300)
        popup = wait_for("the page's context menu", lambda: self.menus()["popups"])
        self.assertEqual(summary(popup), [
            (MENU, "", True, False, "", [(MI, "Open Record", True, False, "", []),
                                         (CHECK, "Mark Done", True, False, "", [])])])
        first = popup[0]["children"][0]
        self.assertLessEqual(abs(first["box"][0] - spot[0]), 8, first["box"])
        self.assertLessEqual(abs(first["box"][1] - spot[1]), 8, first["box"])
        self.display.click(*center(first))
        self.assertEqual(self.chosen(program, 5)["chosen"][-1], "ctx-open")

        self.assertEqual(self.close_window(program, window), 0)


if __name__ == "__main__":
    harness.main()
