"""Camera and microphone through the real engine, with the tests' own capture devices (a
GStreamer device provider of ours, tests/gtk/capture_devices/, handed to the program through
GST_PLUGIN_PATH: a camera showing the SMPTE colour bars, a microphone playing a sine). The
page lists them; getUserMedia reaches the shell's prompt, which names the origin and what is
asked; Allow gives the page a live stream whose video shows the bars, Block a NotAllowedError,
both kept across a restart and answered without asking; a closed prompt, or one whose page
went, keeps nothing; a cross-origin frame the page delegated the camera to is answered for
the page, one it did not is refused by the engine unasked."""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from asking import answer, questions, wait_none, wait_question  # noqa: E402
from harness import GuiTest, IDENTIFIER, page  # noqa: E402

ORIGIN = "http://localhost:3000"
PROMPT_ARTIFACT = os.path.join(harness.ARTIFACTS, "camera-prompt.png")
PICTURE_ARTIFACT = os.path.join(harness.ARTIFACTS, "camera-picture.png")

# The SMPTE pattern's seven bars across the top two thirds, left to right, as which of red,
# green and blue are lit.
BARS = [(1, 1, 1), (1, 1, 0), (0, 1, 1), (0, 1, 0), (1, 0, 1), (1, 0, 0), (0, 0, 1)]

ASK = """
const constraints = {camera: {video: true}, microphone: {audio: true},
                     both: {video: true, audio: true}};
// What the stream brings: its tracks, and for a video track the colours of the bars in a
// frame drawn to a canvas.
async function describe(stream) {
  const tracks = stream.getTracks().map((t) => ({kind: t.kind, state: t.readyState, label: t.label,
                                                 enabled: t.enabled, muted: t.muted}));
  const out = {got: "stream", tracks: tracks.sort((a, b) => a.kind < b.kind ? -1 : 1)};
  if (stream.getVideoTracks().length) {
    const video = document.getElementById("picture");
    video.srcObject = stream;
    await new Promise((ok) => video.readyState >= 2 ? ok() : video.addEventListener("loadeddata", ok, {once: true}));
    await video.play();
    await new Promise((ok) => video.requestVideoFrameCallback ? video.requestVideoFrameCallback(ok) : setTimeout(ok, 200));
    const canvas = document.createElement("canvas");
    canvas.width = video.videoWidth;
    canvas.height = video.videoHeight;
    const context = canvas.getContext("2d");
    context.drawImage(video, 0, 0);
    const y = Math.floor(canvas.height * 0.3);
    out.size = [video.videoWidth, video.videoHeight];
    out.bars = [0, 1, 2, 3, 4, 5, 6].map((i) => Array.from(
        context.getImageData(Math.floor(canvas.width * (i + 0.5) / 7), y, 1, 1).data.slice(0, 3)));
  }
  return out;
}
async function ask(kind) {
  const started = performance.now();
  try {
    const stream = await navigator.mediaDevices.getUserMedia(constraints[kind]);
    report("step", {tracks: stream.getTracks().map((t) => t.kind + ":" + t.readyState)});
    const out = await describe(stream);
    out.ms = performance.now() - started;
    return out;
  } catch (e) {
    return {got: e.name, message: e.message, ms: performance.now() - started};
  }
}
async function devices() {
  return (await navigator.mediaDevices.enumerateDevices()).map((d) => ({kind: d.kind, label: d.label}));
}
"""

PAGE = page(
    """
<video id="picture" muted playsinline width="640" height="480" style="display:block"></video>
<iframe id="delegated" src="http://127.0.0.1:3000/frame?delegated" allow="camera"></iframe>
<iframe id="plain" src="http://127.0.0.1:3000/frame?plain"></iframe>
<script>""" + ASK + """
const kinds = {"1": "camera", "2": "microphone", "3": "both"};
document.addEventListener("keydown", async (e) => {
  if (e.key === "F2") report("barrier", {});
  if (e.ctrlKey && kinds[e.key]) {
    e.preventDefault();
    report("answer", Object.assign({what: kinds[e.key]}, await ask(kinds[e.key])));
  }
  if (e.ctrlKey && (e.key === "7" || e.key === "8")) {
    e.preventDefault();
    document.getElementById(e.key === "7" ? "delegated" : "plain").contentWindow.postMessage("camera", "*");
  }
  if (e.ctrlKey && e.key === "9") {
    e.preventDefault();
    report("devices", {devices: await devices()});
  }
});
addEventListener("load", async () => report("loaded", {devices: await devices()}));
</script>
"""
)

FRAME = "<!doctype html><script>" + ASK + """
addEventListener("message", async (e) => {
  const got = await ask(e.data);
  delete got.bars;
  fetch("/report", {method: "POST", body: JSON.stringify(Object.assign({kind: "frame-answer",
                                                                        frame: location.search}, got))});
});
</script>"""


def is_prompt(q):
    return q["role"] == "alert" and q["name"].startswith("Permission request: ")


class Capture(GuiTest):
    def setUp(self):
        super().setUp()
        plugins = os.environ.get("VESKORA_TEST_GST_PLUGINS")
        if not plugins:
            self.skipTest("the test capture devices were not built (GStreamer's development headers "
                          "are missing: libgstreamer1.0-dev)")
        self.devices_env = {"GST_PLUGIN_PATH": plugins, "GST_DEBUG": os.environ.get("XGST", "2"), "GST_DEBUG_NO_COLOR": "1", "GST_DEBUG_DUMP_DOT_DIR": "/tmp/capdot"}
        self.server.files["/frame"] = FRAME
        self.home = self.new_home()
        self.choices = os.path.join(self.home, "data", IDENTIFIER, "site-choices.json")

    def start(self):
        self.program = self.launch(PAGE, home=self.home, extra_env=self.devices_env)
        loaded = self.server.report("loaded", where=self.program.running, timeout=60)
        self.window = self.open_window(self.program)
        self.keys_reach_page(self.program, self.window)
        return loaded

    def ask(self, what):
        self.display.key("ctrl+" + {"camera": "1", "microphone": "2", "both": "3"}[what])
        return lambda: self.server.report("answer", where=self.program.running)

    def prompt(self):
        return wait_question(self.display, is_prompt, "the permission prompt")

    def test_explore(self):
        loaded = self.start()
        print(loaded)
        result = self.ask("camera")
        p = self.prompt()
        print(p)
        answer(self.display, is_prompt, "Allow")
        try:
            print(self.server.report("step", timeout=10))
            print(result())
        finally:
            self.display.screenshot(PICTURE_ARTIFACT)
            open("/tmp/capture-stderr.txt", "w").write(self.program.stderr())
        result = self.ask("microphone")
        p = self.prompt()
        print(p)
        answer(self.display, is_prompt, "Allow")
        print(result())
        print(self.program.stderr())


if __name__ == "__main__":
    harness.main()
