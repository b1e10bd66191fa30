"""The path, image and resources groups from a CRM page through the real engine, called
with the client library as a page imports it: folders against the XDG environment and the
user-dirs.dirs this test writes, an image made, read back and closed, and the refusals
that follow."""

import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, page  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CLIENT = os.path.join(ROOT, "client")

PIXELS = [255, 0, 0, 255, 0, 128, 255, 64]  # two pixels: opaque red, translucent blue

PAGE = page(
    """
<script type="module">
import * as c from "/client/index.js";
const outcome = (promise) => promise.then((answer) => ({answer: answer ?? null}),
                                          (reason) => ({refused: String(reason)}));
const out = {};
try {
  out.appData = await c.appDataDir();
  out.appLog = await c.appLogDir();
  out.logFile = await c.resolveDirectory(c.BaseDirectory.AppLog, "2026/today.log");
  out.home = await c.homeDir();
  out.desktop = await c.desktopDir();
  out.download = await c.downloadDir();
  out.climbing = await outcome(c.resolveDirectory(c.BaseDirectory.AppData, "../other"));
  out.joined = await c.join("a", "..", "b", "c.txt");
  out.ext = await c.extname(out.logFile);

  const image = await c.Image.new(new Uint8Array(%PIXELS%), 2, 1);
  out.rid = image.rid;
  out.rgba = Array.from(await image.rgba());
  out.size = await image.size();
  out.closed = await outcome(image.close());
  out.sizeAfterClose = await outcome(image.size());
  out.closedAgain = await outcome(image.close());
  out.fromPath = await outcome(c.Image.fromPath("/etc/hostname"));
} catch (error) {
  out.error = String(error);
}
report("path-image", out);
</script>
""".replace("%PIXELS%", json.dumps(PIXELS))
)


def build_client(out_dir):
    """The client library compiled from its sources, as a page would load it."""
    tsc = os.path.join(CLIENT, "node_modules", "typescript", "bin", "tsc")
    if not os.path.exists(tsc):
        raise AssertionError(f"the client library's TypeScript compiler is missing ({tsc}): run npm ci in client/")
    result = subprocess.run(["node", tsc, "-p", os.path.join(CLIENT, "tsconfig.json"), "--outDir", out_dir],
                            capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError(f"the client library does not build: {result.stdout}{result.stderr}")
    return {f"/client/{name}": open(os.path.join(out_dir, name), encoding="utf-8").read()
            for name in os.listdir(out_dir) if name.endswith(".js")}


class PathImage(GuiTest):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory(prefix="veskora-client-") as out:
            cls.client_files = build_client(out)
        super().setUpClass()

    def test_folders_and_an_image_round_trip(self):
        self.server.files.update(self.client_files)
        home = self.new_home()
        config = os.path.join(home, "config")
        os.makedirs(config)
        with open(os.path.join(config, "user-dirs.dirs"), "w", encoding="utf-8") as f:
            f.write('# written by the test\nXDG_DESKTOP_DIR="$HOME/Bureau"\n'
                    'XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n')

        program = self.launch(PAGE, home=home)
        out = self.server.report("path-image", where=program.running)
        window = self.open_window(program)
        self.assertNotIn("error", out)

        app_data = os.path.join(home, "data", harness.IDENTIFIER)
        app_log = os.path.join(app_data, "logs")
        with self.subTest("folders"):
            self.assertEqual(out["appData"], app_data)
            self.assertEqual(out["appLog"], app_log)
            self.assertEqual(out["logFile"], os.path.join(app_log, "2026", "today.log"))
            self.assertEqual(out["home"], home)
            self.assertEqual(out["desktop"], os.path.join(home, "Bureau"))
            self.assertEqual(out["download"], os.path.join(home, "Téléchargements"))
            self.assertEqual(out["climbing"], {"refused": "the path must stay inside the base directory"})
            self.assertEqual(out["joined"], "b/c.txt")
            self.assertEqual(out["ext"], ".log")
            # Named, not made.
            for folder in (app_log, os.path.join(home, "Bureau"), os.path.join(home, "Téléchargements")):
                self.assertFalse(os.path.exists(folder), folder)

        rid = out["rid"]
        with self.subTest("image"):
            self.assertIsInstance(rid, int)
            self.assertEqual(out["rgba"], PIXELS)
            self.assertEqual(out["size"], {"width": 2, "height": 1})
            self.assertEqual(out["closed"], {"answer": None})
            self.assertEqual(out["sizeAfterClose"], {"refused": f"image {rid} not found"})
            self.assertEqual(out["closedAgain"], {"refused": f"resource {rid} not found"})
            self.assertIn("image-format support", out["fromPath"]["refused"])
            self.assertIn("casement", out["fromPath"]["refused"])

        self.assertEqual(self.close_window(program, window), 0)


if __name__ == "__main__":
    harness.main()
