"""The web view's persistent profile across runs, and the start-up failures of the real
program: a data folder that cannot be made, and no display."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, page, wait_for  # noqa: E402

STORE_PAGE = page(
    """
<script>
function idb(write) {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open("crm", 1);
    open.onupgradeneeded = () => open.result.createObjectStore("kv");
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const tx = open.result.transaction("kv", write ? "readwrite" : "readonly");
      const store = tx.objectStore("kv");
      const request = write ? store.put("idb-value", "key") : store.get("key");
      tx.oncomplete = () => resolve(write ? "written" : request.result);
      tx.onerror = () => reject(tx.error);
    };
  });
}
window.addEventListener("load", async () => {
  const seen = {cookie: document.cookie, local: localStorage.getItem("crm"),
                indexed: await idb(false).catch(String)};
  if (!seen.local) {
    document.cookie = "session=s3cret; max-age=86400; path=/";
    localStorage.setItem("crm", "local-value");
    await idb(true);
  }
  report("profile", seen);
});
</script>
"""
)


class Profile(GuiTest):
    def test_cookies_and_site_storage_survive_a_restart(self):
        home = self.new_home()
        first = self.launch(STORE_PAGE, home=home)
        seen = self.server.report("profile", where=first.running)
        self.assertEqual((seen["cookie"], seen["local"]), ("", None))
        self.assertEqual(self.close_window(first, self.open_window(first)), 0)

        folder = os.path.join(home, "data", harness.IDENTIFIER)
        self.assertTrue(os.path.isfile(os.path.join(folder, "cookies.sqlite")), os.listdir(folder))
        self.assertTrue(os.path.isdir(os.path.join(home, "cache", harness.IDENTIFIER)))

        self.server.clear()
        second = self.launch(home=home)
        seen = self.server.report("profile", where=second.running)
        self.assertEqual(seen, {"kind": "profile", "cookie": "session=s3cret", "local": "local-value",
                                "indexed": "idb-value"})
        # The cookie went to the server with the page's own request too.
        self.assertIn("session=s3cret", [h.get("Cookie") for path, h in self.server.requests if path == "/"])
        self.assertEqual(self.close_window(second, self.open_window(second)), 0)
        self.assertEqual(second.stderr(), "")


class StartupFailures(GuiTest):
    def test_data_folder_that_cannot_be_created(self):
        home = self.new_home()
        blocker = os.path.join(home, "data-file")
        with open(blocker, "w") as f:
            f.write("a file where the data folder should go")
        program = self.launch(STORE_PAGE, home=home, extra_env={"XDG_DATA_HOME": blocker})
        self.assertEqual(program.wait(30), 101)
        self.assertRegex(program.stderr(), r"^Failed to setup app: runtime error: failed to create the web "
                                           r"view data folder " + blocker + "/" + harness.IDENTIFIER +
                         r": .+\n$")
        self.assertEqual(self.display.windows_named(harness.TITLE), [])
        wait_for("every process of the run to end", lambda: not program.leftover_processes())
        self.assertEqual(self.server.requests, [], "the page was requested although start-up failed")

    def test_no_display(self):
        for name, env, message in (
            ("unset", {}, 'GTK could not open a display: neither DISPLAY nor WAYLAND_DISPLAY is set'),
            ("unreachable", {"DISPLAY": ":9999"}, 'GTK could not open the display ":9999"'),
        ):
            with self.subTest(name):
                program = self.launch(STORE_PAGE, extra_env=env, remove=("WAYLAND_DISPLAY",),
                                      display_env={k: v for k, v in self.display.env.items()
                                                   if k != "DISPLAY"})
                self.assertEqual(program.wait(30), 101)
                self.assertEqual(program.stderr(), f"error while running Veskora CRM: {message}\n")


if __name__ == "__main__":
    harness.main()
